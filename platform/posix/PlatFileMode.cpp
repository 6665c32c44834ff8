/*
 * Gives target the permission bits of source, including set-id and sticky bits; returns 0 or
 * errno.
 */
#include "PlatFileMode.h"

#include <sys/stat.h>

#include <cerrno>

namespace plat {

int CopyFileMode(const std::string& source, const std::string& target) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return errno;
  return chmod(target.c_str(), st.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace plat
