// Windows: program path, errors, listing, file status and file operations.
#include "WinHeaders.h"

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <mutex>

#include "PlatSystem.h"
#include "Platform.h"

namespace plat {

// Empty on failure and also when the path does not fit: a cut path makes the call return the
// buffer size, so n >= MAX_PATH is never taken for a whole path.
std::string sys::ModuleFilePath() {
  char buffer[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::string() : std::string(buffer, n);
}

// Works on UTF-16 because in a double-byte ANSI code page the second byte of a character can equal
// a backslash; replacing byte by byte would damage such names. A path that cannot be converted, or
// needs more than 1024 units, comes back unchanged.
std::string NormaliseSeparators(const std::string& path) {
  wchar_t wide[1025] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 1024);
  if (n <= 0) return path;
  // Starting at 1 keeps a leading backslash: "\a\b" becomes "\a/b". For an empty path wide[1] is
  // still zero from the initialiser, so the loop ends at once.
  for (int i = 1; wide[i]; ++i) {
    if (wide[i] == L'\\') wide[i] = L'/';
  }
  char narrow[1025] = {};
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 1024, nullptr, nullptr) <= 0) return path;
  return narrow;
}

// Expects programFolder to end in a backslash. With "C:\Prog\" the save folder "D:\Rec\" gives
// "C:\Prog\index\D\Rec\"; SaveFolderOfMirror turns that back.
std::string IndexMirrorFolder(const std::string& programFolder, const std::string& saveFolder) {
  // C:\Prog\ + index\ + drive letter + the save folder without "X:".
  if (saveFolder.empty()) return programFolder + "index\\";
  // The size test guards substr(2), which throws on a one-character string; "D" and "D:" both end
  // in "index\D".
  return programFolder + "index\\" + saveFolder.substr(0, 1) + (saveFolder.size() > 2 ? saveFolder.substr(2) : "");
}

// Puts the colon back after the drive letter: below "C:\Prog\index\" the rest "D\Rec\" becomes
// "D:\Rec\". The index folder itself, or a path outside it, gives an empty string.
std::string SaveFolderOfMirror(const std::string& programFolder, const std::string& mirrorFolder) {
  const std::string base = programFolder + "index\\";
  if (mirrorFolder.size() <= base.size() || !plat::EqualNoCase(mirrorFolder.substr(0, base.size()), base))
    return {};
  std::string rest = mirrorFolder.substr(base.size());
  return rest.substr(0, 1) + ":" + rest.substr(1);
}

// Call it straight after the failed operation; another Windows call in between may replace the
// code.
int LastError() { return static_cast<int>(GetLastError()); }
// Windows tells a missing last name from a missing folder on the way to it; both count as not
// found.
bool IsNotFoundError(int err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }
bool IsAlreadyExistsError(int err) { return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS; }
bool IsCrossDeviceError(int err) { return err == ERROR_NOT_SAME_DEVICE; }
bool IsSharingError(int err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }
int NotFoundError() { return ERROR_FILE_NOT_FOUND; }
int DiskFullError() { return ERROR_DISK_FULL; }
int IoError() { return ERROR_WRITE_FAULT; }
int CrossDeviceError() { return ERROR_NOT_SAME_DEVICE; }
int BusyError() { return ERROR_BUSY; }
bool IsDiskFullError(int err) { return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL; }
int ReadOnlyError() { return ERROR_WRITE_PROTECT; }
// Changing a file that carries the read-only attribute fails with ERROR_ACCESS_DENIED, so that
// code has to count here. A refusal through permissions gives the same code and counts too.
bool IsReadOnlyError(int err) { return err == ERROR_WRITE_PROTECT || err == ERROR_ACCESS_DENIED; }

int ToRuntimeErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EACCES;  // access denied, sharing and lock violations, and the rest
  }
}

// The system allocates the text, hence the LocalFree. IGNORE_INSERTS is needed because no
// arguments are passed for placeholders such as %1. An unknown code gives an empty string.
std::string sys::ErrorText(int err) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  return result;
}

// ---------------------------------------------------------------- listing

class CFindHandle {
 public:
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
};

// What a path with these attributes (and reparse tag) is: a symbolic link
// or a junction is a link; other reparse points (deduplicated or cloud
// files) are the files or folders they stand for; a device is no file.
static EEntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  // This test comes first because a junction or a link to a folder also has the directory bit and
  // would otherwise be taken for a plain folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT))
    return EEntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EEntryKind::Other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EEntryKind::Folder : EEntryKind::Regular;
}

static void ToEntry(const WIN32_FIND_DATAA& data, _struct_find_entry& entry) {
  entry.strName = data.cFileName;
  // Follows the directory bit alone, so a link to a folder has bFolder true and nKind Link. Code
  // that walks into folders must look at nKind to stay out of links.
  entry.bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // dwReserved0 holds the reparse tag of a reparse point.
  entry.nKind = KindOf(data.dwFileAttributes, data.dwReserved0);
}

// The first match is already in entry on return, so callers use it before they call FindNext. The
// handle belongs to the caller and goes back through FindClose; nullptr means that there was no
// match or that the search failed.
CFindHandle* FindFirst(const std::string& searchPath, _struct_find_entry& entry) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(searchPath.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  ToEntry(data, entry);
  auto* handle = new CFindHandle;
  handle->m_hFind = h;
  return handle;
}

// False at the end of the listing as well as on an error; entry is then left as it was.
bool FindNext(CFindHandle* handle, _struct_find_entry& entry) {
  WIN32_FIND_DATAA data;
  if (!handle || !FindNextFileA(handle->m_hFind, &data)) return false;
  ToEntry(data, entry);
  return true;
}

void FindClose(CFindHandle* handle) {
  if (!handle) return;
  // The leading :: picks the Windows function; inside this namespace the plain name finds the
  // function being defined here.
  if (handle->m_hFind != INVALID_HANDLE_VALUE) ::FindClose(handle->m_hFind);
  delete handle;
}

// ---------------------------------------------------------------- status

bool MayChange(const std::string& path) {
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Only files are judged by the read-only attribute: on a folder Windows does not take it as a
  // ban on changing the contents.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  // A file system mounted read-only refuses changes whatever the attributes say. If the volume
  // cannot be queried, the answer stays true, so true is no promise that a write will succeed.
  char volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (GetVolumePathNameA(path.c_str(), volume, MAX_PATH) &&
      GetVolumeInformationA(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME))
    return false;
  return true;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

void ReleaseFreeMemory() { _heapmin(); }

// Being refused access still proves that the process exists, so that case counts as alive.
bool IsProcessAlive(long processId) {
  if (processId <= 0) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process object outlives its process while someone holds a handle to it, so opening it proves
  // nothing. It becomes signalled at exit; a wait of 0 ms that times out means still running.
  const bool bAlive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return bAlive;
}

_struct_file_status GetFileStatus(const std::string& path) {
  _struct_file_status status;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    // An empty path is reported as not found without asking Windows, as no call has set an error
    // code for it. nError is filled for Missing and Error alike.
    int err = path.empty() ? ERROR_FILE_NOT_FOUND : static_cast<int>(GetLastError());
    status.nKind = IsNotFoundError(err) ? EPathKind::Missing : EPathKind::Error;
    status.nError = err;
    return status;
  }
  status.nKind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EPathKind::Folder : EPathKind::File;
  status.llSize = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  status.bReadOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A FILETIME counts steps of 100 ns since 1601. The halves are joined as unsigned values so that
  // the shift cannot touch a sign bit.
  status.llModified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                           data.ftLastWriteTime.dwLowDateTime);
  // These are the attributes of the path itself, so a symbolic link to a file counts as regular
  // here; GetEntryKind is what tells links apart.
  status.bRegular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return status;
}

EEntryKind GetEntryKind(const std::string& path) {
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EEntryKind::Missing;
  DWORD reparseTag = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The tag comes with the entry's find data (a folder's own path, without a wildcard).
    WIN32_FIND_DATAA data;
    // FindFirstFileA fails on a path that ends in a separator, so those are taken off first. The
    // limit of 3 leaves a root such as "C:\" whole.
    std::string name = path;
    while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    HANDLE h = FindFirstFileA(name.c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
      reparseTag = data.dwReserved0;
      ::FindClose(h);
    } else {
      reparseTag = IO_REPARSE_TAG_SYMLINK;  // unknown: taken as a link, left alone
    }
  }
  return KindOf(attributes, reparseTag);
}

// Wrap the Windows call directly in the argument, so that nothing runs between its failure and
// GetLastError.
static int Result(BOOL ok) { return ok ? 0 : static_cast<int>(GetLastError()); }

int FolderCreate(const std::string& path) { return Result(CreateDirectoryA(path.c_str(), nullptr)); }
int FolderRemove(const std::string& path) { return Result(RemoveDirectoryA(path.c_str())); }
int FileRemove(const std::string& path) { return Result(DeleteFileA(path.c_str())); }
int FileCopy(const std::string& src, const std::string& dst, bool bReplace) {
  // The last argument of CopyFileA means "fail if dst exists", the reverse of bReplace.
  return Result(CopyFileA(src.c_str(), dst.c_str(), bReplace ? FALSE : TRUE));
}
// An existing dst is replaced. Write-through makes the call return only after the move has reached
// the disk, which FolderSync relies on.
int FileRename(const std::string& src, const std::string& dst) {
  return Result(MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}
// Without MOVEFILE_REPLACE_EXISTING an existing dst fails the move, and
// without MOVEFILE_COPY_ALLOWED another volume gives ERROR_NOT_SAME_DEVICE.
int FileRenameNoReplace(const std::string& src, const std::string& dst) {
  return Result(MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH));
}

int SetReadOnly(const std::string& path, bool bReadOnly) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  if (bReadOnly) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Clearing the bit on a file with no other attribute leaves 0; "no attributes" is written as
    // FILE_ATTRIBUTE_NORMAL.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  }
  return Result(SetFileAttributesA(path.c_str(), attributes));
}

int FileSync(const std::string& path) {
  // FlushFileBuffers needs write access, so a read-only file fails here. The wide sharing lets
  // other handles stay open, but one that denies writing, as AppendDenyWrite does, still makes
  // this open fail.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  // Taken before CloseHandle, which may change the last error.
  int err = Result(FlushFileBuffers(h));
  CloseHandle(h);
  return err;
}

// Folder entries are made durable by MoveFileEx with MOVEFILE_WRITE_THROUGH.
int FolderSync(const std::string&) { return 0; }

int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path) {
  char buffer[MAX_PATH + 1] = {};
  // With 0 as the number, Windows picks a free name and also creates the empty file, so the name
  // is reserved and the caller has a file to remove. On failure path is unchanged.
  if (!GetTempFileNameA(folder.c_str(), prefix.c_str(), 0, buffer)) return static_cast<int>(GetLastError());
  path = buffer;
  return 0;
}

bool IsTempFileName(const std::string& name, const std::string& prefix) {
  // GetTempFileName: up to three characters of the prefix, up to four
  // hexadecimal digits, ".tmp".
  const std::string head = prefix.substr(0, 3);
  // One to four digits plus ".tmp" make 5 to 8 characters after the head: for "abc" that allows
  // "abc1.tmp" (8) up to "abc1F2A.tmp" (11).
  if (name.size() < head.size() + 5 || name.size() > head.size() + 8) return false;
  if (!EqualNoCase(name.substr(0, head.size()), head) || !EqualNoCase(name.substr(name.size() - 4), ".tmp"))
    return false;
  for (size_t i = head.size(); i < name.size() - 4; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- files

int CPlatformFile::SysOpen(const std::string& path, EOpenMode mode, _struct_file_status&) {
  DWORD access = GENERIC_READ;
  // Without FILE_SHARE_DELETE nobody can delete or rename the file while it is open here.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case EOpenMode::Read: break;
    case EOpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case EOpenMode::CreateReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      // An existing file is emptied by the open itself.
      disposition = CREATE_ALWAYS;
      break;
    case EOpenMode::AppendDenyWrite:
      access = GENERIC_WRITE;
      // Others may read, but a second open for writing fails with a sharing violation, and this
      // open fails if a writer is already there.
      share = FILE_SHARE_READ;
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  // A pipe, console or device opened by name is no file of the disk.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return NotRegularFileError();
  }
  // Closed is stored as null, while CreateFileA reports failure as INVALID_HANDLE_VALUE; that
  // value must never get here, or IsOpen would be true. An earlier handle would be overwritten,
  // not closed.
  m_hFile = h;
  if (mode == EOpenMode::AppendDenyWrite) {
    LARGE_INTEGER zero{};
    // The position is set to the end once, at opening; later writes with a negative offset go on
    // from there.
    SetFilePointerEx(h, zero, nullptr, FILE_END);
  }
  return 0;
}

// May be called again on a closed file. Resetting m_llSize keeps the next file from inheriting
// this one's size.
void CPlatformFile::SysClose() {
  if (m_hFile) CloseHandle(static_cast<HANDLE>(m_hFile));
  m_hFile = nullptr;
  m_llSize = -1;
}

bool CPlatformFile::IsOpen() const { return m_hFile != nullptr; }

// A negative offset reads at the current position and moves it on. Otherwise the position is
// saved, moved and put back, so two threads must not use the same object at once.
int CPlatformFile::SysRead(int64_t offset, void* buffer, int64_t length, int64_t& llDone) {
  llDone = 0;
  if (!m_hFile || length < 0) return ERROR_INVALID_HANDLE;
  const int64_t keep = offset < 0 ? -1 : Tell();
  if (offset >= 0 && (keep < 0 || !Seek(offset))) return static_cast<int>(GetLastError());
  int err = 0;
  auto* p = static_cast<char*>(buffer);
  while (llDone < length) {
    // ReadFile takes a 32-bit length, so a long read goes in pieces of at most 1 GiB; 2.5 GiB
    // takes three rounds.
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(length - llDone, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(m_hFile), p + llDone, chunk, &got, nullptr)) {
      err = static_cast<int>(GetLastError());
      break;
    }
    // End of file is no error: the result is 0 with llDone below length, so callers must compare
    // the two.
    if (got == 0) break;
    llDone += got;
  }
  if (keep >= 0) Seek(keep);
  return err;
}

// Treats offset and position as SysRead does, but a short write is an error: 0 means that all
// length bytes were taken.
int CPlatformFile::SysWrite(int64_t offset, const void* buffer, int64_t length) {
  if (!m_hFile || length < 0) return ERROR_INVALID_HANDLE;
  const int64_t keep = offset < 0 ? -1 : Tell();
  if (offset >= 0 && (keep < 0 || !Seek(offset))) return static_cast<int>(GetLastError());
  int err = 0;
  int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < length) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(length - done, 1 << 30));
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(m_hFile), p + done, chunk, &put, nullptr) || put == 0) {
      err = static_cast<int>(GetLastError());
      // A call that succeeds but writes nothing may leave no error code; without this line the
      // short write would be returned as success.
      if (err == 0) err = ERROR_WRITE_FAULT;
      break;
    }
    done += put;
  }
  if (keep >= 0) Seek(keep);
  return err;
}

// A position past the end is accepted and does not grow the file by itself; SysTruncate uses this
// to lengthen one.
bool CPlatformFile::Seek(int64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = offset;
  return m_hFile && offset >= 0 && SetFilePointerEx(static_cast<HANDLE>(m_hFile), li, nullptr, FILE_BEGIN);
}

int64_t CPlatformFile::Tell() {
  LARGE_INTEGER zero{}, pos{};
  if (!m_hFile || !SetFilePointerEx(static_cast<HANDLE>(m_hFile), zero, &pos, FILE_CURRENT)) return -1;
  return pos.QuadPart;
}

int64_t CPlatformFile::Size() {
  if (!m_hFile) return -1;
  // The first answer is kept, with -1 for not asked yet; an empty file is kept as 0.
  if (m_llSize >= 0) return m_llSize;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(static_cast<HANDLE>(m_hFile), &size)) return -1;
  m_llSize = size.QuadPart;
  return m_llSize;
}

int CPlatformFile::SysTruncate(int64_t length) {
  if (!m_hFile || length < 0) return ERROR_INVALID_HANDLE;
  const int64_t keep = Tell();
  // SetEndOfFile cuts or extends the file at the current position, so that has to move to length
  // first.
  if (keep < 0 || !Seek(length)) return static_cast<int>(GetLastError());
  const int err = SetEndOfFile(static_cast<HANDLE>(m_hFile)) ? 0 : static_cast<int>(GetLastError());
  // Goes back to the old position, but not past the new end: from 100 after a cut to 40 it lands
  // on 40, from 10 it stays at 10.
  Seek(std::min(keep, length));
  return err;
}

int CPlatformFile::SysSync() {
  if (!m_hFile) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(static_cast<HANDLE>(m_hFile)) ? 0 : static_cast<int>(GetLastError());
}

// LockFile does not wait, so a taken range is tried again after a second. Three tries sleep twice,
// about 2 seconds in all; there is no sleep after the last, and nTries of 0 gives false. Whatever
// the reason for a failure, it is retried.
bool CPlatformFile::LockRange(int64_t offset, int64_t length, int nTries) {
  if (!m_hFile) return false;
  for (int i = 0; i < nTries; ++i) {
    if (LockFile(static_cast<HANDLE>(m_hFile), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                 static_cast<DWORD>(length), static_cast<DWORD>(length >> 32)))
      return true;
    if (i + 1 < nTries) Sleep(1000);
  }
  return false;
}

// Offset and length must be exactly those given to LockRange; Windows does not release part of a
// locked range.
void CPlatformFile::UnlockRange(int64_t offset, int64_t length) {
  if (!m_hFile) return;
  UnlockFile(static_cast<HANDLE>(m_hFile), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
             static_cast<DWORD>(length), static_cast<DWORD>(length >> 32));
}

}  // namespace plat
