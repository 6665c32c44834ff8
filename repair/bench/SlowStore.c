/* A slow store for the benchmark: a pass-through FUSE file system that shows
 * the folder SOURCE at MOUNTPOINT and makes every request wait the given
 * time before it is served, serving up to THREADS requests at once -- what a
 * network store or a busy disk does to a program that reads many small files.
 *
 *   slow-store --latency MS [--threads N] SOURCE MOUNTPOINT
 *
 * Runs in the foreground until the mount is taken away (fusermount3 -u
 * MOUNTPOINT) or it gets SIGINT/SIGTERM. Every request the kernel sends
 * (lookup, getattr, open, read, write, readdir, release, ...) waits MS
 * milliseconds in its own thread, then is passed on to SOURCE. As a network
 * file system does (the Linux SMB client's default), the kernel keeps names
 * and attributes for 1 s and file contents not across opens (each open drops
 * the file's cached pages): a program that starts more than a second after
 * the last one pays the wait for every request it makes, whatever ran
 * before it; SOURCE itself is served from the machine's page cache.
 * N defaults to 64. Built by scripts/bench-rebuild.sh with the system
 * compiler and libfuse3. */
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct slow_store {
  char source[PATH_MAX];
  long latency_us;
};

static struct slow_store g_store;

/* How long the kernel keeps a name or a file's attributes it was told. */
static const double kCacheSeconds = 1.0;

static void Wait(void) {
  if (g_store.latency_us <= 0) return;
  struct timespec pause = {g_store.latency_us / 1000000, (g_store.latency_us % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

/* The path below SOURCE; -ENAMETOOLONG when it does not fit. */
static int SourcePath(const char* path, char* out) {
  int length = snprintf(out, PATH_MAX, "%s%s", g_store.source, path);
  return length < 0 || length >= PATH_MAX ? -ENAMETOOLONG : 0;
}

#define WITH_SOURCE(path, name)        \
  char name[PATH_MAX];                 \
  Wait();                              \
  if (SourcePath(path, name) != 0) return -ENAMETOOLONG

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  cfg->entry_timeout = kCacheSeconds;
  cfg->attr_timeout = kCacheSeconds;
  cfg->negative_timeout = 0;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->use_ino = 1;
  cfg->hard_remove = 1;  /* an open file that is removed goes at once (no .fuse_hidden copies) */
  conn->max_background = 64;
  conn->congestion_threshold = 48;
  return NULL;
}

static int GetAttr(const char* path, struct stat* info, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return fstat((int)file->fh, info) == 0 ? 0 : -errno;
  char source[PATH_MAX];
  if (SourcePath(path, source) != 0) return -ENAMETOOLONG;
  return lstat(source, info) == 0 ? 0 : -errno;
}

static int ReadLink(const char* path, char* buffer, size_t size) {
  WITH_SOURCE(path, source);
  ssize_t length = readlink(source, buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* file,
                   enum fuse_readdir_flags flags) {
  (void)offset, (void)file, (void)flags;
  WITH_SOURCE(path, source);
  DIR* folder = opendir(source);
  if (folder == NULL) return -errno;
  struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_ino = entry->d_ino;
    info.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &info, 0, 0) != 0) break;
  }
  closedir(folder);
  return 0;
}

static int MakeDir(const char* path, mode_t mode) {
  WITH_SOURCE(path, source);
  return mkdir(source, mode) == 0 ? 0 : -errno;
}

static int Unlink(const char* path) {
  WITH_SOURCE(path, source);
  return unlink(source) == 0 ? 0 : -errno;
}

static int RemoveDir(const char* path) {
  WITH_SOURCE(path, source);
  return rmdir(source) == 0 ? 0 : -errno;
}

static int SymLink(const char* target, const char* path) {
  WITH_SOURCE(path, source);
  return symlink(target, source) == 0 ? 0 : -errno;
}

static int Rename(const char* from, const char* to, unsigned int flags) {
  char source[PATH_MAX], destination[PATH_MAX];
  Wait();
  if (SourcePath(from, source) != 0 || SourcePath(to, destination) != 0) return -ENAMETOOLONG;
  return renameat2(AT_FDCWD, source, AT_FDCWD, destination, flags) == 0 ? 0 : -errno;
}

static int Link(const char* from, const char* to) {
  char source[PATH_MAX], destination[PATH_MAX];
  Wait();
  if (SourcePath(from, source) != 0 || SourcePath(to, destination) != 0) return -ENAMETOOLONG;
  return link(source, destination) == 0 ? 0 : -errno;
}

static int ChangeMode(const char* path, mode_t mode, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return fchmod((int)file->fh, mode) == 0 ? 0 : -errno;
  char source[PATH_MAX];
  if (SourcePath(path, source) != 0) return -ENAMETOOLONG;
  return chmod(source, mode) == 0 ? 0 : -errno;
}

static int ChangeOwner(const char* path, uid_t user, gid_t group, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return fchown((int)file->fh, user, group) == 0 ? 0 : -errno;
  char source[PATH_MAX];
  if (SourcePath(path, source) != 0) return -ENAMETOOLONG;
  return lchown(source, user, group) == 0 ? 0 : -errno;
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return ftruncate((int)file->fh, size) == 0 ? 0 : -errno;
  char source[PATH_MAX];
  if (SourcePath(path, source) != 0) return -ENAMETOOLONG;
  return truncate(source, size) == 0 ? 0 : -errno;
}

static int SetTimes(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
  Wait();
  if (file != NULL) return futimens((int)file->fh, times) == 0 ? 0 : -errno;
  char source[PATH_MAX];
  if (SourcePath(path, source) != 0) return -ENAMETOOLONG;
  return utimensat(AT_FDCWD, source, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int Open(const char* path, struct fuse_file_info* file) {
  WITH_SOURCE(path, source);
  int fd = open(source, file->flags);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* file) {
  WITH_SOURCE(path, source);
  int fd = open(source, file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
  (void)path;
  Wait();
  ssize_t got = pread((int)file->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int Write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
  (void)path;
  Wait();
  ssize_t put = pwrite((int)file->fh, buffer, size, offset);
  return put < 0 ? -errno : (int)put;
}

static int StatFs(const char* path, struct statvfs* info) {
  WITH_SOURCE(path, source);
  return statvfs(source, info) == 0 ? 0 : -errno;
}

static int Flush(const char* path, struct fuse_file_info* file) {
  (void)path, (void)file;
  Wait();
  return 0;
}

static int Release(const char* path, struct fuse_file_info* file) {
  (void)path;
  Wait();
  close((int)file->fh);
  return 0;
}

static int FSync(const char* path, int data_only, struct fuse_file_info* file) {
  (void)path;
  Wait();
  int result = data_only ? fdatasync((int)file->fh) : fsync((int)file->fh);
  return result == 0 ? 0 : -errno;
}

static int Access(const char* path, int mask) {
  WITH_SOURCE(path, source);
  return access(source, mask) == 0 ? 0 : -errno;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .readlink = ReadLink,
    .mkdir = MakeDir,
    .unlink = Unlink,
    .rmdir = RemoveDir,
    .symlink = SymLink,
    .rename = Rename,
    .link = Link,
    .chmod = ChangeMode,
    .chown = ChangeOwner,
    .truncate = Truncate,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .flush = Flush,
    .release = Release,
    .fsync = FSync,
    .readdir = ReadDir,
    .init = Init,
    .access = Access,
    .create = Create,
    .utimens = SetTimes,
};

static int Usage(void) {
  fprintf(stderr, "usage: slow-store --latency MS [--threads N] SOURCE MOUNTPOINT\n");
  return 2;
}

int main(int argc, char** argv) {
  double latency_ms = -1;
  long threads = 64;
  int arg = 1;
  for (; arg + 1 < argc && strncmp(argv[arg], "--", 2) == 0; arg += 2) {
    if (strcmp(argv[arg], "--latency") == 0) latency_ms = strtod(argv[arg + 1], NULL);
    else if (strcmp(argv[arg], "--threads") == 0) threads = strtol(argv[arg + 1], NULL, 10);
    else return Usage();
  }
  if (arg + 2 != argc || latency_ms < 0 || latency_ms > 10000 || threads < 1 || threads > 1024) return Usage();
  if (realpath(argv[arg], g_store.source) == NULL) {
    fprintf(stderr, "slow-store: %s: %s\n", argv[arg], strerror(errno));
    return 1;
  }
  if (strcmp(g_store.source, "/") == 0) g_store.source[0] = '\0';
  g_store.latency_us = (long)(latency_ms * 1000.0 + 0.5);

  char* fuse_argv[] = {argv[0], "-o", "fsname=slow-store,default_permissions", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse* fuse = fuse_new(&args, &kOperations, sizeof kOperations, NULL);
  if (fuse == NULL) return 1;
  int status = 1;
  if (fuse_mount(fuse, argv[arg + 1]) == 0) {
    if (fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
      struct fuse_loop_config* config = fuse_loop_cfg_create();
      fuse_loop_cfg_set_max_threads(config, (unsigned int)threads);
      fuse_loop_cfg_set_idle_threads(config, (unsigned int)threads);
      status = fuse_loop_mt(fuse, config) == 0 ? 0 : 1;
      fuse_loop_cfg_destroy(config);
      fuse_remove_signal_handlers(fuse_get_session(fuse));
    }
    fuse_unmount(fuse);
  }
  fuse_destroy(fuse);
  return status;
}
