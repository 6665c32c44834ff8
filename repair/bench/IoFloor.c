/* The I/O floor of a rebuild: the least a program can do to look at every
 * recording file of a store. It lists the store's folders in name order,
 * then, for each .zel file, opens it, reads its status (fstat: its size),
 * reads its first bytes with one read call and closes it. Nothing is
 * decoded, nothing is written.
 *
 *   io-floor [--threads N] [--bytes N | --header-region] STORE
 *   io-floor --evict STORE     drop the store's pages
 *
 * --threads N reads the files with N threads at once, each taking the next
 * file of the list (N reads in flight: what a disk or a network store can
 * serve together); default 1, one file after another in name order.
 * --bytes N reads the first N bytes (default 8192). --header-region reads
 * the 68-byte file header, then the header region it declares (at most
 * 64 KiB) from offset 0: two read calls per file.
 * --evict asks the kernel to drop every file of the store from the page cache
 * (posix_fadvise DONTNEED); folder and inode caches are not touched.
 * Prints "files=F bytes=B threads=N" on standard output; exit 0 when every
 * file was read. Built by scripts/bench-rebuild.sh with the system compiler. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxRegion = 65536, kFileHeaderBytes = 68, kMaxThreads = 256 };
enum floor_mode { kModeFirstBytes, kModeHeaderRegion, kModeEvict };

/* The files to read, in name order. */
struct file_list {
  char** paths;
  size_t count;
  size_t capacity;
};

struct floor_run {
  enum floor_mode mode;
  size_t first_bytes;
  struct file_list list;
  atomic_size_t next;  /* the next file of the list a thread takes */
  atomic_llong bytes;
  atomic_int failures;
};

static int HasZelSuffix(const char* name) {
  size_t length = strlen(name);
  return length > 4 && strcmp(name + length - 4, ".zel") == 0;
}

static void AddPath(struct floor_run* run, const char* path) {
  struct file_list* list = &run->list;
  if (list->count == list->capacity) {
    size_t capacity = list->capacity ? 2 * list->capacity : 4096;
    char** paths = realloc(list->paths, capacity * sizeof *paths);
    if (paths == NULL) { run->failures++; return; }
    list->paths = paths;
    list->capacity = capacity;
  }
  char* copy = strdup(path);
  if (copy == NULL) { run->failures++; return; }
  list->paths[list->count++] = copy;
}

static void ReadOneFile(struct floor_run* run, const char* path, unsigned char* buffer) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) { run->failures++; return; }
  struct stat info;
  ssize_t got = -1;
  if (fstat(fd, &info) != 0) {
    got = -1;
  } else if (run->mode == kModeFirstBytes) {
    got = read(fd, buffer, run->first_bytes);
  } else {
    got = pread(fd, buffer, kFileHeaderBytes, 0);
    if (got == kFileHeaderBytes) {
      uint32_t size = (uint32_t)buffer[0] | (uint32_t)buffer[1] << 8 | (uint32_t)buffer[2] << 16 |
                      (uint32_t)buffer[3] << 24;
      if (size > kMaxRegion) size = kMaxRegion;
      got = pread(fd, buffer, size, 0);
    }
  }
  if (got < 0) run->failures++; else run->bytes += got;
  close(fd);
}

static void EvictOneFile(struct floor_run* run, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) { run->failures++; return; }
  if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) run->failures++;
  close(fd);
}

/* Lists folder's entries in name order: sub-folders recursively; regular
 * files (every one for --evict, else the .zel ones) into the run's list. */
static void Walk(struct floor_run* run, const char* folder) {
  struct dirent** entries = NULL;
  int count = scandir(folder, &entries, NULL, alphasort);
  if (count < 0) { fprintf(stderr, "io-floor: %s: %s\n", folder, strerror(errno)); run->failures++; return; }
  for (int index = 0; index < count; ++index) {
    const char* name = entries[index]->d_name;
    unsigned char type = entries[index]->d_type;
    char path[4096];
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) { free(entries[index]); continue; }
    snprintf(path, sizeof path, "%s/%s", folder, name);
    struct stat info;
    if (type == DT_UNKNOWN && lstat(path, &info) == 0) {
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) Walk(run, path);
    else if (type == DT_REG && (run->mode == kModeEvict || HasZelSuffix(name))) AddPath(run, path);
    free(entries[index]);
  }
  free(entries);
}

static void* ReadFiles(void* argument) {
  struct floor_run* run = argument;
  unsigned char* buffer = malloc(kMaxRegion);
  if (buffer == NULL) { run->failures++; return NULL; }
  for (;;) {
    size_t index = atomic_fetch_add(&run->next, 1);
    if (index >= run->list.count) break;
    if (run->mode == kModeEvict) EvictOneFile(run, run->list.paths[index]);
    else ReadOneFile(run, run->list.paths[index], buffer);
  }
  free(buffer);
  return NULL;
}

static int Usage(void) {
  fprintf(stderr, "usage: io-floor [--threads N (1..%d)] [--bytes N (1..65536) | --header-region] STORE\n"
                  "       io-floor --evict STORE\n", kMaxThreads);
  return 2;
}

int main(int argc, char** argv) {
  struct floor_run run;
  memset(&run, 0, sizeof run);
  run.mode = kModeFirstBytes;
  run.first_bytes = 8192;
  long threads = 1;
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (strcmp(argv[arg], "--threads") == 0 && arg + 1 < argc) threads = strtol(argv[++arg], NULL, 10);
    else if (strcmp(argv[arg], "--bytes") == 0 && arg + 1 < argc) run.first_bytes = strtoul(argv[++arg], NULL, 10);
    else if (strcmp(argv[arg], "--header-region") == 0) run.mode = kModeHeaderRegion;
    else if (strcmp(argv[arg], "--evict") == 0) run.mode = kModeEvict;
    else return Usage();
  }
  if (arg + 1 != argc || run.first_bytes == 0 || run.first_bytes > kMaxRegion || threads < 1 ||
      threads > kMaxThreads) {
    return Usage();
  }
  Walk(&run, argv[arg]);
  pthread_t thread[kMaxThreads];
  long started = 0;
  for (; started < threads - 1; ++started) {
    if (pthread_create(&thread[started], NULL, ReadFiles, &run) != 0) break;
  }
  ReadFiles(&run);
  for (long index = 0; index < started; ++index) pthread_join(thread[index], NULL);
  printf("files=%zu bytes=%lld threads=%ld\n", run.list.count, (long long)run.bytes, started + 1);
  for (size_t index = 0; index < run.list.count; ++index) free(run.list.paths[index]);
  free(run.list.paths);
  return run.failures == 0 ? 0 : 1;
}
