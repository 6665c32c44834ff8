// The one seam between the portable core and the operating system.
//
// Everything the core needs from the system goes through the functions of
// namespace plat, in the core's own vocabulary. There is one implementation per
// system (posix/, win32/), chosen at build time. Names avoid the Win32 macro
// names (CopyFile, DeleteFile, ...) so that <windows.h> can sit beside them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

namespace plat {

// ---------------------------------------------------------------- paths

#ifdef _WIN32
inline constexpr char kPathSep = '\\';
inline constexpr const char* kModuleSuffix = ".dll";
inline constexpr const char* kExeSuffix = ".exe";
#else
inline constexpr char kPathSep = '/';
inline constexpr const char* kModuleSuffix = ".so";
inline constexpr const char* kExeSuffix = "";
#endif

// Full path of the running program file ("" when it cannot be read).
std::string GetModuleFilePath();
// Folder of the running program, ending in the separator.
std::string GetProgramFolder();
// Tests point the program path elsewhere; an empty optional restores the real one.
void SetModuleFilePathOverride(std::optional<std::string> path);

// The folder part of path including its last separator ("" when there is none).
std::string FolderOf(const std::string& path);
// The last component of path.
std::string NameOf(const std::string& path);
// a + separator + b, without doubling a separator already at the end of a.
std::string JoinPath(const std::string& a, const std::string& b);
// The part of path after folder and one separator ("a/b" for folder "/s" and
// path "/s/a/b"); "" when path is folder itself or lies elsewhere. The names
// are compared byte for byte, as the run spells them: no case folding, no
// resolving of links or "..".
std::string PathBelow(const std::string& folder, const std::string& path);

// Windows: every "\" from the second character on becomes "/", worked on
// the UTF-16 form so that a 0x5C trail byte of a double-byte character
// stays. Elsewhere the path as it is.
std::string NormaliseSeparators(const std::string& path);

// The mirror folder that holds the index databases of saveFolder below the
// program folder (programFolder ends in the separator). Windows: the
// program folder + "index\" + the drive letter + the save folder without
// "X:"; elsewhere the program folder + "/index" + the absolute save folder.
std::string IndexMirrorFolder(const std::string& programFolder, const std::string& saveFolder);
// The save folder whose mirror is mirrorFolder (the reverse of
// IndexMirrorFolder); empty when it is none.
std::string SaveFolderOfMirror(const std::string& programFolder, const std::string& mirrorFolder);

// ---------------------------------------------------------------- errors

// System error codes are the platform's own (errno, or GetLastError()).
int LastError();
bool IsNotFoundError(int err);       // no such file or path
bool IsAlreadyExistsError(int err);  // the file or folder already exists
// A rename that would cross file systems (EXDEV / ERROR_NOT_SAME_DEVICE):
// the file has to be copied instead.
bool IsCrossDeviceError(int err);
bool IsSharingError(int err);        // another writer holds the file
// The error of an open refused because the path is no regular file (a FIFO,
// socket or device): the same code on every system, outside the system's
// own codes; ErrorText names it.
int NotRegularFileError();
bool IsNotRegularFileError(int err);
std::string ErrorText(int err);      // the system's message for err ("" when none)
int ToRuntimeErrno(int err);         // the C runtime's errno for a system error

// ---------------------------------------------------------------- listing

// What a path itself is, its last component not followed.
enum class EEntryKind {
  Missing = 0,  // nothing of that name (or it cannot be read)
  Regular = 1,  // a regular file: the only kind a recording file or a database can be
  Folder = 2,   // a folder
  Link = 3,     // a symbolic link (Windows: a symbolic link or a junction), whatever it names
  Other = 4,    // a FIFO, socket or device: never opened by the core
};

// One entry of a folder listing.
struct _struct_find_entry {
  std::string strName;
  bool bFolder = false;  // it leads to a folder (a link to a folder counts)
  EEntryKind nKind = EEntryKind::Regular;  // what the entry itself is (a link is Link)
};

// Equal texts, ASCII letter case ignored.
bool EqualNoCase(const std::string& a, const std::string& b);

// The wildcard match of the Windows file search: "?" is exactly one character,
// "*" any run, ASCII letter case ignored, "*.*" matches every name.
bool MatchPattern(const std::string& name, const std::string& pattern);

#ifndef M4_FILES_THROUGH_SEAM
// An open folder search. FindFirst takes folder + separator + pattern, as the
// Windows file search does. The "." and ".." entries take part in the match.
class CFindHandle;
CFindHandle* FindFirst(const std::string& searchPath, _struct_find_entry& entry);
bool FindNext(CFindHandle* handle, _struct_find_entry& entry);
void FindClose(CFindHandle* handle);

// Every entry matching folder + separator + pattern, in the system's order.
// Returns false when nothing at all was found (also for a missing folder).
bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<_struct_find_entry>& entries);
#endif

// ---------------------------------------------------------------- status

enum class EPathKind { Error = -1, Missing = 0, File = 1, Folder = 2 };

struct _struct_file_status {
  EPathKind nKind = EPathKind::Missing;
  int64_t llSize = 0;
  bool bReadOnly = false;
  bool bRegular = false;  // File that is a regular file (not a FIFO, socket or device)
  int nError = 0;  // system error when nKind is Error or Missing
  // Last modification of the file's bytes, in 100-nanosecond units since
  // 1601-01-01 UTC (a FILETIME); 0 when nKind is Error or Missing.
  int64_t llModified = 0;
};

// The status of path, following links. On success nKind is File or Folder
// and llSize, bReadOnly and llModified are the system's values at the call.
// llModified has the file system's own resolution (the system clock's tick,
// a few milliseconds, on Linux; 100 ns on NTFS): a write by any program
// moves it on, unless it falls in the same tick as the one before. On
// failure nKind is Missing (not found) or Error, with nError set, and the
// other values are 0.
_struct_file_status GetFileStatus(const std::string& path);
// What path itself is (lstat; Windows: its attributes); a link is Link.
EEntryKind GetEntryKind(const std::string& path);
EPathKind GetPathKind(const std::string& path);
bool PathExists(const std::string& path);
// True when this user may change what path names: write the file, or make
// and remove names in the folder. Nothing is changed to find out. Linux:
// access() for writing (and, for a folder, searching), so false also on a
// read-only file system. Windows: false for a file or a folder on a
// read-only volume and for a file with the read-only attribute (its access
// lists are not looked at); a missing path is false on both.
bool MayChange(const std::string& path);
// This process's identifier.
long CurrentProcessId();
// True while a process with the identifier runs (also one of another user);
// false once it has ended, or for an identifier no process has.
bool IsProcessAlive(long processId);
// Gives the memory the C runtime's heaps hold free (left by what was freed,
// on any thread) back to the system, so that it no longer counts for this
// process. Nothing that is in use moves; best effort.
void ReleaseFreeMemory();

#ifndef M4_FILES_THROUGH_SEAM
// The operations below return 0 or a system error code. They are the
// system's own calls, as SystemFileSystem() performs them; the core makes
// its changes through the CFileSystem it holds instead.
int FolderCreate(const std::string& path);
int FolderRemove(const std::string& path);
int FileRemove(const std::string& path);
// Copies a file's bytes, replacing dst when bReplace is set. The copy is not
// flushed; FileSync it when it must survive a power cut.
int FileCopy(const std::string& src, const std::string& dst, bool bReplace = true);
// Renames src to dst in one step, replacing dst (same file system).
int FileRename(const std::string& src, const std::string& dst);
// Renames src to dst in one step only when no entry named dst exists: an
// existing dst (even a link naming nothing) is never replaced, the call
// fails with an already-exists error (IsAlreadyExistsError) and src stays.
// Across file systems it fails with a cross-device error (IsCrossDeviceError)
// and nothing is changed.
int FileRenameNoReplace(const std::string& src, const std::string& dst);
// Read-only: the owner has no write bit. Making writable gives owner read and write.
int SetReadOnly(const std::string& path, bool bReadOnly);
// Flushes a file, or a folder's entries, to the disk.
int FileSync(const std::string& path);
int FolderSync(const std::string& folder);
// Creates an empty, uniquely named file in folder whose name begins with
// prefix (on Windows with its first three characters only).
int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path);
#endif

// ---------------------------------------------------------------- files

enum class EOpenMode {
  Read,             // existing file, reading
  ReadWrite,        // existing file, reading and writing
  CreateReadWrite,  // create or truncate, reading and writing
  AppendDenyWrite,  // create if missing, never truncate, writes go to the end;
                    // fails with a sharing error while another writer holds it
};

// A file opened through a file system (the seam), with 64-bit offsets. Its
// reads, writes, truncations and syncs go through the file system that
// opened it; seeking, the size and the range locks go to the system directly.
class CPlatformFile {
 public:
  CPlatformFile() = default;
  ~CPlatformFile();
  CPlatformFile(const CPlatformFile&) = delete;
  CPlatformFile& operator=(const CPlatformFile&) = delete;

  // 0 or a system error code. A file open before is closed first. Only a
  // regular file opens: anything else (a FIFO, socket or device) fails
  // with NotRegularFileError(), a folder with the system's error, and the
  // open never waits (a FIFO without a writer does not block it).
  int Open(const std::string& path, EOpenMode mode, CFileSystem& fileSystem);
#ifndef M4_FILES_THROUGH_SEAM
  int Open(const std::string& path, EOpenMode mode) { return Open(path, mode, SystemFileSystem()); }
#endif
  void Close();
  bool IsOpen() const;
  // The path it was opened with ("" when closed).
  const std::string& Path() const { return m_strPath; }
  // The system error of the last failed read, write, truncation or sync (0: none failed).
  int LastError() const { return m_nLastError; }

  // Bytes read (0 at the end), or -1 on an error.
  int64_t Read(void* buffer, int64_t length);
  // Reads at offset without moving the file position.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t length);
  // True when all bytes were written.
  bool Write(const void* buffer, int64_t length);
  bool WriteAt(int64_t offset, const void* buffer, int64_t length);
  bool Seek(int64_t offset);
  int64_t Tell();
  // The file's size, asked of the system once per opening and kept up to date
  // with this handle's own writes (a write or truncation makes the next call
  // ask again). -1 on an error.
  int64_t Size();
  bool Truncate(int64_t length);
  bool Sync();
  // Blocking byte-range lock against other processes: tries nTries times,
  // one second apart. True when the lock was taken.
  bool LockRange(int64_t offset, int64_t length, int nTries = 10);
  void UnlockRange(int64_t offset, int64_t length);

 private:
  // The system's own calls (posix/, win32/), which the file system performs:
  // 0 or a system error code. An offset of -1 reads or writes at the file
  // position and moves it.
  friend class CFileSystem;
  // opened: the status of the file opened, where the system's open gives
  // it (Linux); left as it is otherwise.
  int SysOpen(const std::string& path, EOpenMode mode, _struct_file_status& opened);
  void SysClose();
  int SysRead(int64_t offset, void* buffer, int64_t length, int64_t& llDone);
  int SysWrite(int64_t offset, const void* buffer, int64_t length);
  int SysTruncate(int64_t length);
  int SysSync();
  // Through the file system, remembering a failure.
  int Through(EFsCall kind, const CFsRawCall& raw);

#ifdef _WIN32
  void* m_hFile = nullptr;
#else
  int m_nFd = -1;
#endif
  int64_t m_llSize = -1;  // -1: not known, ask the system
  CFileSystem* m_pFileSystem = nullptr;
  std::string m_strPath;
  int m_nLastError = 0;
};

// ---------------------------------------------------------------- registry

// The suite's registry key HKEY_CURRENT_USER "SOFTWARE\Quillmark\ZEL4".
//
// Linux: the key is the user's file ${XDG_CONFIG_HOME:-$HOME/.config}/Quillmark/ZEL4.reg
// (a regedit export) together with the settings of every user of the
// machine, the first Quillmark/ZEL4.reg under ${XDG_CONFIG_DIRS:-/etc/xdg}.
// The key exists when either file exists; a value is read from the user's
// file, and from the system-wide file only where the user's file lacks it (or
// cannot be read); writes go to the user's file only, replacing it
// atomically, and fail without touching it when it exists but cannot be read.
enum class ERegType { None = 0, String = 1, Binary = 3, Dword = 4 };

struct _struct_reg_value {
  ERegType nType = ERegType::None;
  uint32_t dwValue = 0;
  std::string strValue;
};

inline constexpr int kRegOk = 0;
inline constexpr int kRegNoKey = -1;    // the key cannot be opened
inline constexpr int kRegNoValue = 2;   // the value is missing (ERROR_FILE_NOT_FOUND)

// kRegOk, kRegNoKey, or another non-zero status of the query.
int RegKeyExists();
int RegQueryValue(const std::string& name, _struct_reg_value& value);
// Write a value, creating the key when missing. 0 or non-zero on failure.
int RegSetDword(const std::string& name, uint32_t value);
int RegSetString(const std::string& name, const std::string& value);
// For a message to the user: where the value name lives and a command that
// sets it to the DWORD value (Windows: reg add; Linux: a line appended to the
// user's file).
std::string RegDwordHowTo(const std::string& name, uint32_t value);
// Tests keep the key in a file of their own (Linux: the user's file; the
// system-wide one still comes from XDG_CONFIG_DIRS) or a key of their own
// (Windows).
void SetRegistryOverride(std::optional<std::string> location);

// ---------------------------------------------------------------- profile files

// GetPrivateProfileString: section and key compared without ASCII case, blanks
// trimmed, a value in matching quotes loses them, the first match wins.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& file);
// GetPrivateProfileInt.
int GetProfileInt(const std::string& section, const std::string& key, int defaultValue,
                  const std::string& file);
// WritePrivateProfileString: replaces the first matching key, or adds it,
// creating section and file as needed. False when the file cannot be written.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file);

// ---------------------------------------------------------------- time

// A local calendar time to the millisecond (the fields of a SYSTEMTIME).
struct _struct_local_time {
  int nYear = 1601;
  int nMonth = 1;      // 1 to 12
  int nDayOfWeek = 0;  // 0 Sunday
  int nDay = 1;
  int nHour = 0;
  int nMinute = 0;
  int nSecond = 0;
  int nMilliseconds = 0;
};

_struct_local_time GetLocalTimeNow();
// Seconds of UTC minus local standard time (daylight saving not applied);
// false when the zone cannot be read.
bool GetStandardZoneOffset(int& seconds);
// Tests fix the clock and the zone; an empty function / optional restores them.
void SetClockOverride(std::function<_struct_local_time()> clock);
void SetZoneOverride(std::optional<int> seconds);

uint64_t GetThreadIdValue();
// Waits ms milliseconds, or calls the test's wait instead (see SetSleepOverride).
void SleepMilliseconds(int ms);
// Tests replace every wait of SleepMilliseconds with wait (on any thread;
// it is called with the milliseconds asked), to act at the moment a caller
// starts to wait instead of after a guessed time; an empty function
// restores the real wait.
void SetSleepOverride(std::function<void(int)> wait);

}  // namespace plat
