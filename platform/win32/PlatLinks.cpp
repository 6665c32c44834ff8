// Windows: links are reparse points (symbolic links and junctions).
#include "PlatLinks.h"

#include "PlatCodePage.h"

#include "WinHeaders.h"

namespace plat {

namespace {
std::string WithoutTrailingSeparator(std::string path) {
  // A 0x5C second byte of a double-byte character is not a separator.
  while (path.size() > 3 && (EndsWithAnsiChar(path, '\\') || path.back() == '/')) path.pop_back();
  return path;
}
}  // namespace

ELinkKind GetLinkKind(const std::string& path) {
  const std::string p = WithoutTrailingSeparator(path);
  DWORD attributes = GetFileAttributesA(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ELinkKind::None;
  // A junction or a directory link is a folder link whatever it names.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ELinkKind::Folder;
  HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ELinkKind::Broken;
  CloseHandle(h);
  return ELinkKind::File;
}

int LinkRemove(const std::string& path) {
  const std::string p = WithoutTrailingSeparator(path);
  DWORD attributes = GetFileAttributesA(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  // What is not a link is never removed here.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_NOT_A_REPARSE_POINT;
  // RemoveDirectory and DeleteFile remove the reparse point, never its target.
  BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(p.c_str()) : DeleteFileA(p.c_str());
  return ok ? 0 : static_cast<int>(GetLastError());
}

bool IsSameFile(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace plat
