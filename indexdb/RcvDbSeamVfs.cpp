// SQLite's files through the file system the database manager holds: a VFS
// that wraps the system's own (its locking, paths and time stay as they are)
// and passes every open, read, write, truncation, sync and removal of a
// database or journal file through CFileSystem::Perform. A call the file
// system fails reaches SQLite as the I/O error of its kind (SQLITE_FULL for
// a full disk), as a failing system call would.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform.h"
#include "RcvDbSupport.h"

namespace rcvdb {
namespace {

struct _struct_seam_vfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* pReal = nullptr;
  plat::CFileSystem* pFileSystem = nullptr;
  std::string strName;
};

// An open file: ours first, the real VFS's file right behind it.
struct _struct_seam_file {
  sqlite3_file base;
  plat::CFileSystem* pFileSystem;
  sqlite3_vfs* pReal;  // the real VFS, for the system error of a failure
  std::string* pPath;  // owned; the name SQLite opened
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

_struct_seam_vfs& Seam(sqlite3_vfs* vfs) { return *static_cast<_struct_seam_vfs*>(vfs->pAppData); }
_struct_seam_file& File(sqlite3_file* file) { return *reinterpret_cast<_struct_seam_file*>(file); }

// The system error of the last call of this thread that failed (see
// LastFailedFileError).
thread_local int t_nLastFailedError = 0;

// A SQLite result of the real VFS as a system error code for the file
// system (0 for the results that are no failure of the call): the system's
// own error where the real VFS tells it.
int SystemErrorOf(int rc, sqlite3_vfs* real) {
  if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) return 0;
  if (rc == SQLITE_FULL) return plat::DiskFullError();
  const int err = real && real->xGetLastError ? real->xGetLastError(real, 0, nullptr) : 0;
  return err != 0 ? err : plat::IoError();
}

// Performs a call of kind through the file system; SQLite's own result when
// the call was made, else the I/O error failIo (or SQLITE_FULL).
template <class TCall>
int ThroughSeam(_struct_seam_file& file, plat::EFsCall kind, int failIo, TCall&& call) {
  int rc = SQLITE_OK;
  bool bCalled = false;
  const int err = file.pFileSystem->Perform({kind, file.pPath}, [&] {
    bCalled = true;
    rc = call();
    return SystemErrorOf(rc, file.pReal);
  });
  if (err != 0) t_nLastFailedError = err;
  if (bCalled || err == 0) return rc;
  return plat::IsDiskFullError(err) ? SQLITE_FULL : failIo;
}

int Close(sqlite3_file* file) {
  _struct_seam_file& seam = File(file);
  const int rc = seam.Real()->pMethods ? seam.Real()->pMethods->xClose(seam.Real()) : SQLITE_OK;
  delete seam.pPath;
  seam.pPath = nullptr;
  return rc;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  _struct_seam_file& seam = File(file);
  return ThroughSeam(seam, plat::EFsCall::Read, SQLITE_IOERR_READ,
                     [&] { return seam.Real()->pMethods->xRead(seam.Real(), buffer, amount, offset); });
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  _struct_seam_file& seam = File(file);
  return ThroughSeam(seam, plat::EFsCall::Write, SQLITE_IOERR_WRITE,
                     [&] { return seam.Real()->pMethods->xWrite(seam.Real(), buffer, amount, offset); });
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  _struct_seam_file& seam = File(file);
  return ThroughSeam(seam, plat::EFsCall::Truncate, SQLITE_IOERR_TRUNCATE,
                     [&] { return seam.Real()->pMethods->xTruncate(seam.Real(), size); });
}

int Sync(sqlite3_file* file, int flags) {
  _struct_seam_file& seam = File(file);
  return ThroughSeam(seam, plat::EFsCall::Sync, SQLITE_IOERR_FSYNC,
                     [&] { return seam.Real()->pMethods->xSync(seam.Real(), flags); });
}

// The calls that change nothing on the disk go straight to the real file.
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return File(file).Real()->pMethods->xFileSize(File(file).Real(), size);
}
int Lock(sqlite3_file* file, int level) { return File(file).Real()->pMethods->xLock(File(file).Real(), level); }
int Unlock(sqlite3_file* file, int level) {
  return File(file).Real()->pMethods->xUnlock(File(file).Real(), level);
}
int CheckReservedLock(sqlite3_file* file, int* result) {
  return File(file).Real()->pMethods->xCheckReservedLock(File(file).Real(), result);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
  return File(file).Real()->pMethods->xFileControl(File(file).Real(), op, arg);
}
int SectorSize(sqlite3_file* file) { return File(file).Real()->pMethods->xSectorSize(File(file).Real()); }
int DeviceCharacteristics(sqlite3_file* file) {
  return File(file).Real()->pMethods->xDeviceCharacteristics(File(file).Real());
}

// The shared memory of a write-ahead log (a live database a writer left
// in that mode) is the real file's; its log and database pages are written
// through the calls above.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return File(file).Real()->pMethods->xShmMap(File(file).Real(), region, size, extend, memory);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return File(file).Real()->pMethods->xShmLock(File(file).Real(), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) { File(file).Real()->pMethods->xShmBarrier(File(file).Real()); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return File(file).Real()->pMethods->xShmUnmap(File(file).Real(), deleteFlag);
}

// Version 2: no memory mapping, so that every byte SQLite reads or writes
// of a file passes through the calls above.
const sqlite3_io_methods kSeamMethods = {
    2,        Close,     Read,       Write,   Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap,
};
// A real file without shared memory gets the version it has.
const sqlite3_io_methods kSeamMethodsWithoutShm = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  _struct_seam_vfs& seamVfs = Seam(vfs);
  _struct_seam_file& seam = File(file);
  seam.base.pMethods = nullptr;
  seam.Real()->pMethods = nullptr;
  seam.pFileSystem = seamVfs.pFileSystem;
  seam.pReal = seamVfs.pReal;
  seam.pPath = new std::string(name ? name : "");
  const bool bForWriting = (flags & SQLITE_OPEN_READWRITE) != 0;
  int rc = SQLITE_OK;
  const int err = seamVfs.pFileSystem->Perform({plat::EFsCall::Open, seam.pPath, nullptr, bForWriting}, [&] {
    // Only a regular file is a database or a journal: a FIFO would block
    // the open, a device would be written.
    const plat::_struct_file_status status = plat::GetFileStatus(*seam.pPath);
    if (status.nKind == plat::EPathKind::File && !status.bRegular) {
      rc = SQLITE_CANTOPEN;
      return plat::NotRegularFileError();
    }
    rc = seamVfs.pReal->xOpen(seamVfs.pReal, name, seam.Real(), flags, outFlags);
    return rc == SQLITE_OK ? 0 : SystemErrorOf(rc, seamVfs.pReal);
  });
  if (err != 0) t_nLastFailedError = err;
  if (err != 0 && rc == SQLITE_OK) rc = SQLITE_CANTOPEN;
  if (rc != SQLITE_OK) {
    if (seam.Real()->pMethods) seam.Real()->pMethods->xClose(seam.Real());
    delete seam.pPath;
    seam.pPath = nullptr;
    return rc;
  }
  seam.base.pMethods = seam.Real()->pMethods->iVersion >= 2 ? &kSeamMethods : &kSeamMethodsWithoutShm;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  _struct_seam_vfs& seamVfs = Seam(vfs);
  const std::string path = name ? name : "";
  int rc = SQLITE_OK;
  bool bCalled = false;
  const int err = seamVfs.pFileSystem->Perform({plat::EFsCall::Remove, &path}, [&] {
    bCalled = true;
    rc = seamVfs.pReal->xDelete(seamVfs.pReal, name, syncDir);
    return rc == SQLITE_OK || rc == SQLITE_IOERR_DELETE_NOENT ? 0 : SystemErrorOf(rc, seamVfs.pReal);
  });
  if (err != 0) t_nLastFailedError = err;
  return bCalled || err == 0 ? rc : SQLITE_IOERR_DELETE;
}

// The rest is the real VFS's own.
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return Seam(vfs).pReal->xAccess(Seam(vfs).pReal, name, flags, result);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Seam(vfs).pReal->xFullPathname(Seam(vfs).pReal, name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Seam(vfs).pReal->xDlOpen(Seam(vfs).pReal, name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { Seam(vfs).pReal->xDlError(Seam(vfs).pReal, size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return Seam(vfs).pReal->xDlSym(Seam(vfs).pReal, handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) { Seam(vfs).pReal->xDlClose(Seam(vfs).pReal, handle); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Seam(vfs).pReal->xRandomness(Seam(vfs).pReal, size, out);
}
// SQLite's waits (for a lock another connection holds) are the platform's
// waits, in whole milliseconds, so that a test sees the moment one starts.
int Sleep(sqlite3_vfs* /*vfs*/, int microseconds) {
  const int ms = (microseconds + 999) / 1000;
  plat::SleepMilliseconds(ms);
  return ms * 1000;
}
int CurrentTime(sqlite3_vfs* vfs, double* now) { return Seam(vfs).pReal->xCurrentTime(Seam(vfs).pReal, now); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return Seam(vfs).pReal->xGetLastError ? Seam(vfs).pReal->xGetLastError(Seam(vfs).pReal, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return Seam(vfs).pReal->xCurrentTimeInt64(Seam(vfs).pReal, now);
}

std::unique_ptr<_struct_seam_vfs> MakeSeamVfs(sqlite3_vfs* real, plat::CFileSystem& fileSystem, int number) {
  auto seam = std::make_unique<_struct_seam_vfs>();
  seam->pReal = real;
  seam->pFileSystem = &fileSystem;
  seam->strName = "m4seam" + std::to_string(number);
  sqlite3_vfs& vfs = seam->vfs;
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(_struct_seam_file)) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = seam->strName.c_str();
  vfs.pAppData = seam.get();
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xDlOpen = DlOpen;
  vfs.xDlError = DlError;
  vfs.xDlSym = DlSym;
  vfs.xDlClose = DlClose;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  return seam;
}

}  // namespace

int TakeLastFailedFileError() {
  const int err = t_nLastFailedError;
  t_nLastFailedError = 0;
  return err;
}

// One VFS per file system, registered at its first use and kept for the
// life of the process (a file system that goes and another that comes at
// the same address use it again, rightly).
const char* SeamVfsName(plat::CFileSystem& fileSystem) {
  static std::mutex mutex;
  static std::map<plat::CFileSystem*, std::unique_ptr<_struct_seam_vfs>> registered;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = registered.find(&fileSystem);
  if (found != registered.end()) return found->second->strName.c_str();
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (!real) return nullptr;
  auto seam = MakeSeamVfs(real, fileSystem, static_cast<int>(registered.size()));
  if (sqlite3_vfs_register(&seam->vfs, 0) != SQLITE_OK) return nullptr;
  return registered.emplace(&fileSystem, std::move(seam)).first->second->strName.c_str();
}

}  // namespace rcvdb
