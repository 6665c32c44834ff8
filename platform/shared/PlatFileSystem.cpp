// The file system seam: every member passes its system call through Perform;
// an open file sends its own calls through the file system that opened it.
#include "PlatFileSystem.h"

#include "Platform.h"

namespace plat {

const char* FsCallName(EFsCall kind) {
  switch (kind) {
    case EFsCall::Open: return "open";
    case EFsCall::Read: return "read";
    case EFsCall::Write: return "write";
    case EFsCall::Truncate: return "truncate";
    case EFsCall::Sync: return "sync";
    case EFsCall::Rename: return "rename";
    case EFsCall::Remove: return "remove";
    case EFsCall::Copy: return "copy";
    case EFsCall::List: return "list";
    case EFsCall::MakeTemp: return "make-temp";
    case EFsCall::SetReadOnly: return "set-read-only";
    case EFsCall::CreateFolder: return "create-folder";
    case EFsCall::RemoveFolder: return "remove-folder";
  }
  return "?";
}

// A slot is null where nothing changes. A copy leaves its source alone, so just the target in slot
// 1 is given; a rename changes both names; other kinds give pPath in slot 0. The kind is not
// tested for being a change at all: a Read also yields its path, so IsChangingCall has to answer
// that.
std::array<const std::string*, 2> ChangedPaths(const _struct_fs_call& call) {
  const bool bCopy = call.nKind == EFsCall::Copy;
  return {bCopy ? nullptr : call.pPath, bCopy || call.nKind == EFsCall::Rename ? call.pOtherPath : nullptr};
}

// Opening counts as a change only when the file is opened for writing. Sync counts as none, since
// it adds no new content.
bool IsChangingCall(const _struct_fs_call& call) {
  switch (call.nKind) {
    case EFsCall::Open: return call.bForWriting;
    case EFsCall::Write:
    case EFsCall::Truncate:
    case EFsCall::Rename:
    case EFsCall::Remove:
    case EFsCall::Copy:
    case EFsCall::MakeTemp:
    case EFsCall::SetReadOnly:
    case EFsCall::CreateFolder:
    case EFsCall::RemoveFolder: return true;
    case EFsCall::Read:
    case EFsCall::Sync:
    case EFsCall::List: return false;
  }
  // A value outside the enum is treated as a change, the more cautious answer.
  return true;
}

CFileSystem& SystemFileSystem() {
  static CFileSystem system;
  return system;
}

// The record describes the call and the lambda carries it out. The record holds the address of the
// caller's string, so it must not be kept after the call returns.
int CFileSystem::Remove(const std::string& path) {
  return Perform({EFsCall::Remove, &path}, [&] { return FileRemove(path); });
}

int CFileSystem::Rename(const std::string& src, const std::string& dst) {
  return Perform({EFsCall::Rename, &src, &dst}, [&] { return FileRename(src, dst); });
}

// Reported as a plain Rename; the record does not show that an existing target is to be kept.
int CFileSystem::RenameNoReplace(const std::string& src, const std::string& dst) {
  return Perform({EFsCall::Rename, &src, &dst}, [&] { return FileRenameNoReplace(src, dst); });
}

int CFileSystem::Copy(const std::string& src, const std::string& dst, bool bReplace) {
  return Perform({EFsCall::Copy, &src, &dst}, [&] { return FileCopy(src, dst, bReplace); });
}

int CFileSystem::SyncFile(const std::string& path) {
  return Perform({EFsCall::Sync, &path}, [&] { return FileSync(path); });
}

int CFileSystem::SyncFolder(const std::string& folder) {
  return Perform({EFsCall::Sync, &folder}, [&] { return FolderSync(folder); });
}

// The record names the folder, because the new file's path is not known until the call has run.
int CFileSystem::MakeTemp(const std::string& folder, const std::string& prefix, std::string& path) {
  return Perform({EFsCall::MakeTemp, &folder}, [&] { return MakeTempFile(folder, prefix, path); });
}

int CFileSystem::SetReadOnly(const std::string& path, bool bReadOnly) {
  // Without plat:: the name would find this member and call itself without end.
  return Perform({EFsCall::SetReadOnly, &path}, [&] { return plat::SetReadOnly(path, bReadOnly); });
}

int CFileSystem::CreateFolder(const std::string& path) {
  return Perform({EFsCall::CreateFolder, &path}, [&] { return FolderCreate(path); });
}

int CFileSystem::RemoveFolder(const std::string& path) {
  return Perform({EFsCall::RemoveFolder, &path}, [&] { return FolderRemove(path); });
}

int CFileSystem::List(const std::string& folder, const std::string& pattern,
                      std::vector<_struct_find_entry>& entries) {
  // ListFolder tells only success or failure, so every failure comes back as NotFoundError.
  return Perform({EFsCall::List, &folder}, [&] {
    entries.clear();
    return ListFolder(folder, pattern, entries) ? 0 : NotFoundError();
  });
}

// ---------------------------------------------------------------- open files

CPlatformFile::~CPlatformFile() { Close(); }

// The file keeps a pointer to fileSystem until Close, so that object must outlive the open file. A
// failed open ends closed with an empty path, and its error is only returned, not stored in
// m_nLastError.
int CPlatformFile::Open(const std::string& path, EOpenMode mode, CFileSystem& fileSystem) {
  std::string strPath = path;  // path may be this file's own Path()
  Close();
  m_strPath = std::move(strPath);
  const bool bForWriting = mode != EOpenMode::Read;
  _struct_file_status opened;
  // The record points at m_strPath, which therefore has to be set before this call.
  const int err = fileSystem.Perform({EFsCall::Open, &m_strPath, nullptr, bForWriting, &opened},
                                     [&] { return SysOpen(m_strPath, mode, opened); });
  if (err != 0) {
    Close();
    return err;
  }
  m_pFileSystem = &fileSystem;
  m_nLastError = 0;
  return 0;
}

// Also runs on a file that was never opened, from Open and the destructor, so SysClose has to
// accept that state.
void CPlatformFile::Close() {
  SysClose();
  m_pFileSystem = nullptr;
  m_strPath.clear();
}

// A closed file has no file system and fails with NotFoundError. m_nLastError keeps the latest
// failure through later successes until the next successful Open.
int CPlatformFile::Through(EFsCall kind, const CFsRawCall& raw) {
  const int err = m_pFileSystem ? m_pFileSystem->Perform({kind, &m_strPath}, raw) : NotFoundError();
  if (err != 0) m_nLastError = err;
  return err;
}

// Returns the bytes read, 0 at the end of the file or -1 on failure. The -1 given to SysRead means
// no offset, which is why ReadAt turns negative offsets away first.
int64_t CPlatformFile::Read(void* buffer, int64_t length) {
  int64_t llDone = 0;
  return Through(EFsCall::Read, [&] { return SysRead(-1, buffer, length, llDone); }) == 0 ? llDone : -1;
}

int64_t CPlatformFile::ReadAt(int64_t offset, void* buffer, int64_t length) {
  if (offset < 0) return -1;
  int64_t llDone = 0;
  return Through(EFsCall::Read, [&] { return SysRead(offset, buffer, length, llDone); }) == 0 ? llDone : -1;
}

bool CPlatformFile::Write(const void* buffer, int64_t length) {
  // Reset before the write, so the old value is gone even when the write fails partway.
  m_llSize = -1;
  return Through(EFsCall::Write, [&] { return SysWrite(-1, buffer, length); }) == 0;
}

bool CPlatformFile::WriteAt(int64_t offset, const void* buffer, int64_t length) {
  if (offset < 0) return false;
  m_llSize = -1;
  return Through(EFsCall::Write, [&] { return SysWrite(offset, buffer, length); }) == 0;
}

bool CPlatformFile::Truncate(int64_t length) {
  m_llSize = -1;
  return Through(EFsCall::Truncate, [&] { return SysTruncate(length); }) == 0;
}

bool CPlatformFile::Sync() { return Through(EFsCall::Sync, [&] { return SysSync(); }) == 0; }

}  // namespace plat
