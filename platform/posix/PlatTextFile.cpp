/*
 * Reads small text files whole, cuts text into lines and writes files back so that a failed write
 * leaves the old one in place. Disk access goes through CPlatformFile and the Platform.h file
 * calls, whose error codes become plain true or false here. Splitting works on text alone and
 * touches no file.
 */
#include "PlatTextFile.h"

#include "Platform.h"

#include <sys/stat.h>

namespace plat::posix {

bool ReadWholeFile(const std::string& path, std::string& content, bool* bMissing) {
  content.clear();
  if (bMissing) *bMissing = false;
  CPlatformFile file;
  int err = file.Open(path, EOpenMode::Read);
  if (err != 0) {
    if (bMissing) *bMissing = IsNotFoundError(err);
    return false;
  }
  char buffer[65536];
  for (;;) {
    int64_t n = file.Read(buffer, sizeof buffer);
    // A failure midway leaves the part already read in content, with bMissing still false.
    if (n < 0) return false;
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  std::string folder = FolderOf(path);
  std::string temp;
  // The temporary file shares the target's folder because a rename cannot cross file systems.
  if (MakeTempFile(folder.empty() ? std::string(".") : folder, "." + NameOf(path) + ".", temp) != 0)
    return false;
  CPlatformFile file;
  bool ok = file.Open(temp, EOpenMode::CreateReadWrite) == 0 &&
            file.Write(content.data(), static_cast<int64_t>(content.size())) && file.Sync();
  file.Close();
  if (ok) {
    // A read-only file is not replaced; otherwise keep its permissions.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if ((st.st_mode & S_IWUSR) == 0) ok = false;
      else chmod(temp.c_str(), st.st_mode & 07777);
    } else {
      chmod(temp.c_str(), 0644);
    }
  }
  if (!ok || FileRename(temp, path) != 0) {
    FileRemove(temp);
    return false;
  }
  FolderSync(folder);
  return true;
}

// "a\r\n\r\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace plat::posix
