/*
 * Copies the attribute bits of one file onto another, read-only included, and returns 0 or the
 * Windows error code.
 */
#include "PlatFileMode.h"

#include "WinHeaders.h"

namespace plat {

int CopyFileMode(const std::string& source, const std::string& target) {
  const DWORD attributes = GetFileAttributesA(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  return SetFileAttributesA(target.c_str(), attributes) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace plat
