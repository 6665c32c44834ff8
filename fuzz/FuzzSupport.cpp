/*
 * Holds the file helpers behind the fuzz targets. The folder is a function's static object, so the
 * first call makes it and its destructor removes it with all its content at a normal exit.
 */
#include "FuzzSupport.h"

#include <filesystem>

#include "Platform.h"

namespace m4fuzz {

namespace {

class CScratchFolder {
 public:
  CScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
    // The thread id in the name keeps fuzzers that run side by side out of each other's files.
    m_strRoot = (base / ("m4fuzz-" + std::to_string(plat::GetThreadIdValue()))).string();
    fs::create_directories(m_strRoot, ec);
  }
  ~CScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_strRoot, ec);
  }
  const std::string& Root() const { return m_strRoot; }

 private:
  std::string m_strRoot;
};

}  // namespace

const std::string& ScratchFolder() {
  static CScratchFolder folder;
  return folder.Root();
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  plat::CPlatformFile file;
  if (file.Open(path, plat::EOpenMode::CreateReadWrite) != 0) return false;
  return file.Write(data, static_cast<int64_t>(size));
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  return WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadBytes(const std::string& path, bool* bRead) {
  if (bRead) *bRead = false;
  plat::CPlatformFile file;
  if (file.Open(path, plat::EOpenMode::Read) != 0) return {};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int64_t count = file.Read(buffer, sizeof buffer);
    // An error halfway drops the part already read and leaves bRead false; a caller that passes no
    // bRead cannot tell this from an empty file.
    if (count < 0) return {};
    if (count == 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  if (bRead) *bRead = true;
  return bytes;
}

}  // namespace m4fuzz
