// Windows: links are reparse points (symbolic links and junctions).
#include "PlatLinks.h"

#include <filesystem>
#include <vector>

#include "PlatCodePage.h"
#include "PlatResource.h"
#include "PlatSystem.h"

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

namespace sys {

namespace {

// The system's final path of an existing file or folder, links and junctions
// followed, without the "\\?\" prefix; "" when it cannot be opened.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE hFile = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return {};
  std::wstring final(MAX_PATH, L'\0');
  const DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD nLength = GetFinalPathNameByHandleW(hFile, final.data(), static_cast<DWORD>(final.size()), kFlags);
  if (nLength >= final.size()) {
    final.resize(nLength);
    nLength = GetFinalPathNameByHandleW(hFile, final.data(), static_cast<DWORD>(final.size()), kFlags);
  }
  CloseHandle(hFile);
  if (nLength == 0 || nLength >= final.size()) return {};
  final.resize(nLength);
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
  if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
  return final;
}

// Windows resolves "." and ".." in the written path itself, before any link.
std::wstring FullPath(const std::wstring& path) {
  DWORD nLength = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (nLength == 0) return path;
  std::wstring full(nLength, L'\0');
  nLength = GetFullPathNameW(path.c_str(), nLength, full.data(), nullptr);
  if (nLength == 0 || nLength >= full.size()) return path;
  full.resize(nLength);
  return full;
}

}  // namespace

std::filesystem::path ComparablePath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  const std::u16string wide = AnsiToWide(path);
  fs::path existing(FullPath(std::wstring(wide.begin(), wide.end())));
  // The longest part that exists is resolved by the system; the rest stays as written.
  std::vector<fs::path> arRest;
  std::wstring resolved = FinalPath(existing.native());
  while (resolved.empty() && existing.has_relative_path()) {
    if (!existing.filename().empty()) arRest.push_back(existing.filename());
    existing = existing.parent_path();
    resolved = FinalPath(existing.native());
  }
  fs::path result = resolved.empty() ? existing : fs::path(resolved);
  for (auto it = arRest.rbegin(); it != arRest.rend(); ++it) result /= *it;
  // Names compare without letter case.
  std::wstring text = result.native();
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return fs::path(text);
}

}  // namespace sys

}  // namespace plat
