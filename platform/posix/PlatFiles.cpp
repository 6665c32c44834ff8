// Linux: program path, errors, listing, file status and file operations.
#include "PlatSystem.h"
#include "Platform.h"

#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

// Reads the link the kernel keeps to the running program and resolves it. When realpath fails, for
// instance because the program file has been deleted meanwhile, the link's own text is returned.
std::string sys::ModuleFilePath() {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no final zero; the buffer has one byte more than it may fill.
  buffer[n] = '\0';
  char resolved[PATH_MAX + 1];
  if (realpath(buffer, resolved) != nullptr) return resolved;
  return std::string(buffer, static_cast<size_t>(n));
}

// Separators are single bytes in UTF-8: nothing to normalise.
std::string NormaliseSeparators(const std::string& path) { return path; }

std::string IndexMirrorFolder(const std::string& programFolder, const std::string& saveFolder) {
  // /opt/prog/ + index + the absolute save folder.
  std::string base = programFolder;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // No separator is added, so saveFolder has to begin with "/": "/opt/prog/" and "/srv/rec" give
  // "/opt/prog/index/srv/rec".
  return base + "/index" + saveFolder;
}

std::string SaveFolderOfMirror(const std::string& programFolder, const std::string& mirrorFolder) {
  std::string base = programFolder;
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += "/index";
  // A "/" must follow the base, so that "/opt/prog/indexes/a" is not taken for a mirror. The base
  // itself names no save folder and gives "".
  if (mirrorFolder.size() <= base.size() || mirrorFolder.compare(0, base.size(), base) != 0 ||
      mirrorFolder[base.size()] != '/')
    return {};
  return mirrorFolder.substr(base.size());
}

// errno holds only until a later call changes it, so ask right after the failure.
int LastError() { return errno; }
// ENOTDIR means that a component in the middle of the path is not a folder, so nothing can exist
// under that name.
bool IsNotFoundError(int err) { return err == ENOENT || err == ENOTDIR; }
bool IsAlreadyExistsError(int err) { return err == EEXIST; }
bool IsCrossDeviceError(int err) { return err == EXDEV; }
// This is what the non-blocking flock in SysOpen reports while another opening holds the lock.
bool IsSharingError(int err) { return err == EWOULDBLOCK || err == EAGAIN; }
int ToRuntimeErrno(int err) { return err; }
int NotFoundError() { return ENOENT; }
int DiskFullError() { return ENOSPC; }
int IoError() { return EIO; }
int CrossDeviceError() { return EXDEV; }
int BusyError() { return EBUSY; }
// A used-up quota counts as a full disk.
bool IsDiskFullError(int err) { return err == ENOSPC || err == EDQUOT; }
int ReadOnlyError() { return EROFS; }
// Missing permission counts as read-only too, not just a read-only file system.
bool IsReadOnlyError(int err) { return err == EROFS || err == EACCES || err == EPERM; }
std::string sys::ErrorText(int err) {
  char buffer[256];
  // The GNU strerror_r may return a constant text and leave buffer untouched, so the returned
  // pointer is used and not buffer.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

// ---------------------------------------------------------------- listing

class CFindHandle {
 public:
  // Owned by the handle; FindClose closes it.
  DIR* m_pDir = nullptr;
  std::string m_strPattern;
  int m_nDots = 0;  // "." and ".." come first, as on Windows
};

// Moves the search on to the next matching name. The two dot entries are handed out first, counted
// by m_nDots, and then the names readdir gives. False means the listing has ended, and entry is
// then left as it was.
static bool NextMatch(CFindHandle* h, _struct_find_entry& entry) {
  while (h->m_nDots < 2) {
    const char* name = h->m_nDots == 0 ? "." : "..";
    ++h->m_nDots;
    if (MatchPattern(name, h->m_strPattern)) {
      entry.strName = name;
      entry.bFolder = true;
      entry.nKind = EEntryKind::Folder;
      return true;
    }
  }
  while (dirent* d = readdir(h->m_pDir)) {
    // Already offered to the pattern above; without this they would be reported twice.
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    if (!MatchPattern(d->d_name, h->m_strPattern)) continue;
    entry.strName = d->d_name;
    unsigned char type = d->d_type;
    struct stat st;
    // Some file systems do not give the type with the name, so it is asked for here without
    // following a link. DT_FIFO stands for every remaining type, as they all become Other. If the
    // call fails, the type stays unknown and becomes Other as well.
    if (type == DT_UNKNOWN && fstatat(dirfd(h->m_pDir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
    entry.nKind = type == DT_REG   ? EEntryKind::Regular
                  : type == DT_DIR ? EEntryKind::Folder
                  : type == DT_LNK ? EEntryKind::Link
                                   : EEntryKind::Other;
    // Only here is the link followed: nKind stays Link, while bFolder tells whether it leads to a
    // folder. A link naming nothing gives false.
    if (type == DT_LNK) {
      entry.bFolder = fstatat(dirfd(h->m_pDir), d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    } else {
      entry.bFolder = type == DT_DIR;
    }
    return true;
  }
  return false;
}

CFindHandle* FindFirst(const std::string& searchPath, _struct_find_entry& entry) {
  std::string folder = FolderOf(searchPath);
  std::string pattern = NameOf(searchPath);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return nullptr;
  auto* h = new CFindHandle;
  h->m_pDir = dir;
  h->m_strPattern = pattern;
  // With no match the caller gets no handle to close, so the folder is closed here.
  if (!NextMatch(h, entry)) {
    FindClose(h);
    return nullptr;
  }
  return h;
}

bool FindNext(CFindHandle* handle, _struct_find_entry& entry) {
  return handle != nullptr && NextMatch(handle, entry);
}

void FindClose(CFindHandle* handle) {
  if (!handle) return;
  if (handle->m_pDir) closedir(handle->m_pDir);
  delete handle;
}

// ---------------------------------------------------------------- status

namespace {

// The status a stat call gave.
_struct_file_status StatusOf(const struct stat& st) {
  _struct_file_status status;
  // Everything that is not a folder counts as File, also a FIFO or device; bRegular tells them
  // apart.
  status.nKind = S_ISDIR(st.st_mode) ? EPathKind::Folder : EPathKind::File;
  status.llSize = static_cast<int64_t>(st.st_size);
  // Looks at the owner's write bit alone, the one SetReadOnly clears and sets. Whether this user
  // may write is answered by MayChange.
  status.bReadOnly = (st.st_mode & S_IWUSR) == 0;
  // Seconds from 1601 to 1970, in 100-nanosecond units.
  constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
  // One second and 500 nanoseconds after the start of 1970 gives 116444736000000000 + 10000000 +
  // 5.
  status.llModified = kUnixEpochTicks + static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 +
                      static_cast<int64_t>(st.st_mtim.tv_nsec) / 100;
  status.bRegular = S_ISREG(st.st_mode);
  return status;
}

}  // namespace

bool MayChange(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  // access() judges by the real user and group, not the effective ones. Making or removing names
  // in a folder needs the search bit besides the write bit.
  return access(path.c_str(), S_ISDIR(status.st_mode) ? (W_OK | X_OK) : W_OK) == 0;
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

void ReleaseFreeMemory() {
#ifdef __GLIBC__
  // Every arena, also those of threads that have ended, and the free pages
  // inside them, not only at their tops.
  malloc_trim(0);
#endif
}

bool IsProcessAlive(long processId) {
  // To kill, zero and negative numbers name process groups, so they would not ask about a single
  // process.
  if (processId <= 0) return false;
  // No signal is sent; a process of another user answers EPERM.
  return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

_struct_file_status GetFileStatus(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    _struct_file_status status;
    // For an empty path stat was not called, and errno would be left over from something else.
    int err = path.empty() ? ENOENT : errno;
    status.nKind = IsNotFoundError(err) ? EPathKind::Missing : EPathKind::Error;
    status.nError = err;
    return status;
  }
  return StatusOf(st);
}

// Uses lstat, so a link naming nothing is still Link. Any failure of the call gives Missing.
EEntryKind GetEntryKind(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return EEntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EEntryKind::Regular;
  if (S_ISDIR(st.st_mode)) return EEntryKind::Folder;
  return S_ISLNK(st.st_mode) ? EEntryKind::Link : EEntryKind::Other;
}

// Opens path without waiting (O_NONBLOCK: a FIFO without its other end does
// not block) and keeps it only when it is a regular file; the descriptor
// then blocks again as usual. st is its status. A descriptor, or -1 with
// err set (EISDIR for a folder, NotRegularFileError() for the rest).
static int OpenRegular(const std::string& path, int flags, struct stat& st, int& err) {
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal. The mode 0666 matters
  // only with O_CREAT and is reduced by the umask.
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // Asks about the open descriptor and not the path, so the file checked is the very file that is
  // kept, even if the name is changed meanwhile.
  const bool bStat = fstat(fd, &st) == 0;
  if (!bStat || !S_ISREG(st.st_mode)) {
    // errno is read before close, which may change it.
    err = !bStat ? errno : S_ISDIR(st.st_mode) ? EISDIR : NotRegularFileError();
    close(fd);
    return -1;
  }
  // Blocking again from here on (the creation and access bits of flags are
  // not taken by F_SETFL; O_APPEND is kept).
  if (fcntl(fd, F_SETFL, flags) != 0) {
    err = errno;
    close(fd);
    return -1;
  }
  err = 0;
  return fd;
}

int FolderCreate(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }
// rmdir removes only an empty folder.
int FolderRemove(const std::string& path) { return rmdir(path.c_str()) == 0 ? 0 : errno; }
int FileRemove(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }

// Copies the bytes in pieces of 1 MiB. The permission bits of src are not carried over, and after
// an error dst stays with whatever was written so far. The first error is the one returned.
int FileCopy(const std::string& src, const std::string& dst, bool bReplace) {
  struct stat st;
  int err = 0;
  int in = OpenRegular(src, O_RDONLY, st, err);
  if (in < 0) return err;
  // With O_EXCL an existing dst fails with EEXIST and is not truncated.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (bReplace ? 0 : O_EXCL);
  int out = open(dst.c_str(), flags, 0666);
  if (out < 0) {
    err = errno;
    close(in);
    return err;
  }
  static constexpr size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = read(in, buffer.data(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // write may take less than asked: if it takes 4096 of 1048576 bytes, the next round starts at
    // byte 4096. An interrupted call is repeated.
    while (done < n) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  // Some file systems report a failed write only at close, so its result counts, unless an earlier
  // error is already known.
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  return err;
}

int FileRename(const std::string& src, const std::string& dst) {
  return rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
}

int FileRenameNoReplace(const std::string& src, const std::string& dst) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // A file system without the flag: a hard link, which never replaces
  // either, and then the old name goes.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // Fails with EEXIST when dst exists and with EXDEV across file systems, as the header promises.
  // For a moment the file has both names.
  if (link(src.c_str(), dst.c_str()) != 0) return errno;
  // If the old name cannot be removed, the new one is taken back, so that src is again the only
  // name of the two. The error is saved first because the second unlink may change errno.
  if (unlink(src.c_str()) != 0) {
    const int err = errno;
    unlink(dst.c_str());
    return err;
  }
  return 0;
}

int SetReadOnly(const std::string& path, bool bReadOnly) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  // Going back does not restore every bit: 0664 becomes 0444 when made read-only and 0644 when
  // made writable again.
  mode = bReadOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                   : (mode | S_IRUSR | S_IWUSR);
  return chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

// fsync flushes what the file holds in the cache, whichever descriptor wrote it, so a fresh
// read-only descriptor is enough.
static int SyncPath(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

int FileSync(const std::string& path) { return SyncPath(path, O_RDONLY); }
int FolderSync(const std::string& folder) {
  // An empty folder, as FolderOf gives for a bare file name, means the current one.
  return SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

int MakeTempFile(const std::string& folder, const std::string& prefix, std::string& path) {
  std::string templ = JoinPath(folder, prefix + "XXXXXX");
  // mkstemp writes the name it chose over the six X's, so it needs a writable copy with a final
  // zero.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) return errno;
  // Only the name is wanted; the empty file stays on disk and is the caller's to remove.
  close(fd);
  path = buffer.data();
  return 0;
}

// Recognises the names MakeTempFile can produce: the prefix and exactly six ASCII letters or
// digits. For the prefix "tmp", "tmpa1B2c3" fits, while "tmpa1B2" is too short and "tmpa1B2.3" has
// a wrong character.
bool IsTempFileName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- files

int CPlatformFile::SysOpen(const std::string& path, EOpenMode mode, _struct_file_status& opened) {
  int flags = 0;
  switch (mode) {
    case EOpenMode::Read: flags |= O_RDONLY; break;
    case EOpenMode::ReadWrite: flags |= O_RDWR; break;
    case EOpenMode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // O_APPEND makes the system put each write at the current end; without O_TRUNC, what is there
    // stays.
    case EOpenMode::AppendDenyWrite: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  struct stat st;
  int err = 0;
  const int fd = OpenRegular(path, flags, st, err);
  if (fd < 0) return err;
  // The lock is advisory: it keeps out others that also ask for a flock, as this mode does, but
  // not plain readers or writers. LOCK_NB makes a held lock fail at once with a code
  // IsSharingError knows.
  if (mode == EOpenMode::AppendDenyWrite && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    close(fd);
    return err;
  }
  // The members change only once nothing can fail any more, so a failed open leaves the object
  // closed.
  m_nFd = fd;
  opened = StatusOf(st);
  // The status just read gives the size of a file opened as it stands.
  const bool bKeepsSize = mode == EOpenMode::Read || mode == EOpenMode::ReadWrite;
  // In the other modes Size() asks the system at its first call.
  m_llSize = bKeepsSize ? static_cast<int64_t>(st.st_size) : -1;
  return 0;
}

void CPlatformFile::SysClose() {
  if (m_nFd >= 0) close(m_nFd);  // also releases a flock
  // Resetting both members makes a second close harmless and forgets the old file's size.
  m_nFd = -1;
  m_llSize = -1;
}

bool CPlatformFile::IsOpen() const { return m_nFd >= 0; }

// Reads until length bytes are there or the file ends. Asking for 100 bytes of a 60-byte file
// gives 60, then 0, and returns success with llDone 60. After an error llDone still tells how much
// arrived before it.
int CPlatformFile::SysRead(int64_t offset, void* buffer, int64_t length, int64_t& llDone) {
  llDone = 0;
  // The length is turned into an unsigned size below, where a negative one would become huge.
  if (m_nFd < 0 || length < 0) return EBADF;
  auto* p = static_cast<char*>(buffer);
  while (llDone < length) {
    const size_t chunk = static_cast<size_t>(length - llDone);
    ssize_t n = offset < 0 ? read(m_nFd, p + llDone, chunk) : pread(m_nFd, p + llDone, chunk, offset + llDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    llDone += n;
  }
  return 0;
}

// Repeats short and interrupted writes until everything is written. On an error part of the data
// may already be in the file, and the amount is not reported.
int CPlatformFile::SysWrite(int64_t offset, const void* buffer, int64_t length) {
  if (m_nFd < 0 || length < 0) return EBADF;
  int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < length) {
    const size_t chunk = static_cast<size_t>(length - done);
    ssize_t n = offset < 0 ? write(m_nFd, p + done, chunk) : pwrite(m_nFd, p + done, chunk, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += n;
  }
  return 0;
}

bool CPlatformFile::Seek(int64_t offset) {
  return m_nFd >= 0 && offset >= 0 && lseek(m_nFd, offset, SEEK_SET) == offset;
}

int64_t CPlatformFile::Tell() { return m_nFd >= 0 ? lseek(m_nFd, 0, SEEK_CUR) : -1; }

int64_t CPlatformFile::Size() {
  if (m_nFd < 0) return -1;
  // A known size is returned without asking again, so growth caused by another program is not seen
  // until m_llSize is set back to -1.
  if (m_llSize >= 0) return m_llSize;
  struct stat st;
  if (fstat(m_nFd, &st) != 0) return -1;
  m_llSize = static_cast<int64_t>(st.st_size);
  return m_llSize;
}

int CPlatformFile::SysTruncate(int64_t length) {
  if (m_nFd < 0 || length < 0) return EBADF;
  return ftruncate(m_nFd, length) == 0 ? 0 : errno;
}

int CPlatformFile::SysSync() {
  if (m_nFd < 0) return EBADF;
  return fsync(m_nFd) == 0 ? 0 : errno;
}

// F_SETLK never waits; the waiting is done by the loop. Ten tries mean nine pauses of a second, as
// none follows the last try. Such locks belong to the process, and closing any of its descriptors
// for the same file drops them.
bool CPlatformFile::LockRange(int64_t offset, int64_t length, int nTries) {
  if (m_nFd < 0) return false;
  for (int i = 0; i < nTries; ++i) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (fcntl(m_nFd, F_SETLK, &fl) == 0) return true;
    if (i + 1 < nTries) SleepMilliseconds(1000);
  }
  return false;
}

void CPlatformFile::UnlockRange(int64_t offset, int64_t length) {
  if (m_nFd < 0) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  // Give the same range as to LockRange, since a smaller one would leave the rest locked. The
  // result is not looked at.
  fcntl(m_nFd, F_SETLK, &fl);
}

}  // namespace plat
