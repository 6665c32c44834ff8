// Linux: symbolic links and file identity.
#include "PlatLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "PlatSystem.h"

namespace plat {

namespace {
// "dir/link/" would make the system follow the link; the link itself is "dir/link".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

ELinkKind GetLinkKind(const std::string& strPath) {
  std::string path = WithoutTrailingSeparators(strPath);
  struct stat st;
  // lstat looks at the link itself, where stat would report its target. An empty path counts as no
  // link, while "/" survives the trimming as it is.
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return ELinkKind::None;
  }
  // stat follows the link, so a failure here means the target can't be reached, whether it is gone
  // or the links form a loop.
  if (stat(path.c_str(), &st) != 0) return ELinkKind::Broken;
  return S_ISDIR(st.st_mode) ? ELinkKind::Folder : ELinkKind::File;
}

int LinkRemove(const std::string& strPath) {
  std::string path = WithoutTrailingSeparators(strPath);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  // unlink would delete an ordinary file just as readily, so anything but a link is refused first.
  if (!S_ISLNK(st.st_mode)) return EINVAL;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
    return false;
  }
  // Inode numbers are unique only within one device, so both must agree. As stat follows links, a
  // link and its target count as the same file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace sys {

std::filesystem::path ComparablePath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  if (!error) return resolved;
  fs::path absolute = fs::absolute(fs::path(path), error);
  return error ? fs::path(path).lexically_normal() : absolute.lexically_normal();
}

}  // namespace sys

}  // namespace plat
