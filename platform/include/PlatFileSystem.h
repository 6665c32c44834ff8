// The file system as an object: the seam through which the repair reaches
// the disk.
//
// Every file operation of the day's rebuild (open, read, write, truncate,
// sync, rename, remove, copy, list, ...) is a member of a CFileSystem that
// the core holds, and each member passes through the one virtual Perform
// with a description of the call and the system call that does it. The
// system file system just performs the call; a wrapper may count calls,
// fail the Nth of a kind with an error of its choice, or stop the process
// there. A file opened through a file system (CPlatformFile::Open) sends its
// own reads, writes, truncations and syncs through the same object.
//
// The results follow one convention: 0, or the system's error code
// (plat::LastError's kind: errno, or GetLastError()).
//
// The core libraries are built with M4_FILES_THROUGH_SEAM: for them the
// free functions of Platform.h that change or list files, and opening a
// CPlatformFile without naming a file system, do not exist.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {

enum class EOpenMode;
struct _struct_find_entry;
struct _struct_file_status;
class CPlatformFile;

// What a call of the seam does.
enum class EFsCall {
  Open,          // a file opened (CPlatformFile::Open)
  Read,          // bytes read from an open file
  Write,         // bytes written to an open file
  Truncate,      // an open file's length set
  Sync,          // a file, or a folder's entries, flushed to the disk
  Rename,        // a file renamed (replacing the target)
  Remove,        // a file removed
  Copy,          // a file's bytes copied to another file
  List,          // a folder's entries listed
  MakeTemp,      // an empty, uniquely named file created
  SetReadOnly,   // a file's write permission changed
  CreateFolder,  // a folder created
  RemoveFolder,  // an empty folder removed
};
inline constexpr int kFsCallKinds = static_cast<int>(EFsCall::RemoveFolder) + 1;
// "write", "rename", ... (for messages of tests and tools).
const char* FsCallName(EFsCall kind);

// One call of the seam: its kind and the path it concerns (for a rename or
// a copy the source; pOtherPath the target).
struct _struct_fs_call {
  EFsCall nKind;
  const std::string* pPath = nullptr;
  const std::string* pOtherPath = nullptr;
  bool bForWriting = false;  // Open: the file is opened for writing
  // Open: once the call succeeded, the status of the file it opened where
  // the system gives one with its open (nKind File); otherwise nKind Missing.
  _struct_file_status* pOpened = nullptr;
};

// True when the call changes a file or a folder entry (an open for
// writing counts, reads, listings and syncs do not).
bool IsChangingCall(const _struct_fs_call& call);
// The paths a changing call changes: a copy only its target, a rename its
// source and its target, every other call its path; nullptr where there is
// none.
std::array<const std::string*, 2> ChangedPaths(const _struct_fs_call& call);

// The system call behind a seam call, by reference (it lives as long as
// the call that gives it): 0 or a system error code.
class CFsRawCall {
 public:
  template <class TFunction>
    requires(!std::is_same_v<std::decay_t<TFunction>, CFsRawCall>)
  CFsRawCall(TFunction&& function)  // NOLINT: converts from any callable
      : m_pFunction(const_cast<void*>(static_cast<const void*>(&function))),
        m_pInvoke([](void* pFunction) { return (*static_cast<std::remove_reference_t<TFunction>*>(pFunction))(); }) {}
  int operator()() const { return m_pInvoke(m_pFunction); }

 private:
  void* m_pFunction;
  int (*m_pInvoke)(void*);
};

class CFileSystem {
 public:
  CFileSystem() = default;
  virtual ~CFileSystem() = default;
  CFileSystem(const CFileSystem&) = delete;
  CFileSystem& operator=(const CFileSystem&) = delete;

  // Every call passes here; raw does the work on the system. The system
  // file system returns raw(); a wrapper may return an error of its own
  // without calling raw (the call then did nothing), or end the process.
  virtual int Perform(const _struct_fs_call& /*call*/, const CFsRawCall& raw) { return raw(); }

  // Removes a file. A missing file is a not-found error.
  int Remove(const std::string& path);
  // Renames src to dst in one step, replacing dst (same file system).
  int Rename(const std::string& src, const std::string& dst);
  // Renames src to dst in one step only when nothing is named dst (see
  // FileRenameNoReplace: an already-exists or a cross-device error, and
  // nothing changed). A seam call of the kind Rename.
  int RenameNoReplace(const std::string& src, const std::string& dst);
  // Copies a file's bytes, replacing dst when bReplace is set; not flushed.
  int Copy(const std::string& src, const std::string& dst, bool bReplace = true);
  // Flushes a file, or a folder's entries, to the disk.
  int SyncFile(const std::string& path);
  int SyncFolder(const std::string& folder);
  // Creates an empty, uniquely named file in folder whose name begins with
  // prefix (on Windows with its first three characters only); path names it.
  int MakeTemp(const std::string& folder, const std::string& prefix, std::string& path);
  // Read-only: the owner has no write bit. Making writable gives owner read and write.
  int SetReadOnly(const std::string& path, bool bReadOnly);
  int CreateFolder(const std::string& path);
  // Removes an empty folder; a folder with entries stays (the system's error).
  int RemoveFolder(const std::string& path);
  // Every entry of folder matching pattern (the Windows wildcard match, see
  // MatchPattern), in the system's order. 0 with at least one entry; a
  // not-found error when nothing matched, also for a missing or unreadable
  // folder (as ListFolder, which tells these apart no better).
  int List(const std::string& folder, const std::string& pattern, std::vector<_struct_find_entry>& entries);
};

// True when name (no folder) is one that MakeTemp can give for prefix:
// Linux prefix and six characters of mkstemp (letters and digits); Windows
// the first three characters of prefix, one to four hexadecimal digits and
// ".tmp" (GetTempFileName). False for every other name.
bool IsTempFileName(const std::string& name, const std::string& prefix);

// The file system of the machine, performing every call as it comes.
CFileSystem& SystemFileSystem();

// The system error codes a wrapper gives when it fails a call, and the
// test of a result for them.
int NotFoundError();  // ENOENT / ERROR_FILE_NOT_FOUND
int DiskFullError();  // ENOSPC / ERROR_DISK_FULL
int IoError();        // EIO / ERROR_WRITE_FAULT
int ReadOnlyError();  // EROFS / ERROR_WRITE_PROTECT
int CrossDeviceError();  // EXDEV / ERROR_NOT_SAME_DEVICE: a rename to another file system
// EBUSY / ERROR_BUSY: a wrapper refuses a change of a file that another
// program is changing (its size or modification time moved since it was read).
int BusyError();
// A full disk or quota (ENOSPC, EDQUOT / ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL).
bool IsDiskFullError(int err);
// A file system, folder or file that may not be written (EROFS, EACCES,
// EPERM / ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED).
bool IsReadOnlyError(int err);

}  // namespace plat
