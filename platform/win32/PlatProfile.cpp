// Windows: the system's profile (ini) file functions.
#include "WinHeaders.h"

#include <vector>

#include "Platform.h"

namespace plat {

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             const std::string& file) {
  std::vector<char> buffer(32768);
  // The returned count leaves out the terminating zero, so it is the exact text length. A value
  // too long for the 32768-byte buffer comes back cut to 32767 characters.
  DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), file.c_str());
  return std::string(buffer.data(), n);
}

// The system call returns an unsigned number; the cast turns it back, so a default of -1 arrives
// as -1.
int GetProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& file) {
  return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

// An empty value still writes the key, since only a null pointer would delete it.
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

}  // namespace plat
