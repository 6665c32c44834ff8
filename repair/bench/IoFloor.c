/* The I/O floor of a rebuild: the least a program can do to look at every
 * recording file of a store. It walks the store in name order and, for each
 * .zel file, opens it, reads its first bytes with one read call and closes
 * it. Nothing is decoded, nothing is written.
 *
 *   io-floor [--bytes N | --header-region] STORE   read (default: 8192 bytes)
 *   io-floor --evict STORE                          drop the store's pages
 *
 * --header-region reads the 68-byte file header, then the header region it
 * declares (at most 64 KiB) from offset 0: two read calls per file.
 * --evict asks the kernel to drop every file of the store from the page cache
 * (posix_fadvise DONTNEED); folder and inode caches are not touched.
 * Prints "files=F bytes=B" on standard output; exit 0 when every file was read.
 * Built by scripts/bench-rebuild.sh with the system compiler. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxRegion = 65536, kFileHeaderBytes = 68 };
enum floor_mode { kModeFirstBytes, kModeHeaderRegion, kModeEvict };

struct floor_run {
  enum floor_mode mode;
  size_t first_bytes;
  unsigned char* buffer;
  long long files;
  long long bytes;
  int failures;
};

static int HasZelSuffix(const char* name) {
  size_t length = strlen(name);
  return length > 4 && strcmp(name + length - 4, ".zel") == 0;
}

static void ReadOneFile(struct floor_run* run, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) { run->failures++; return; }
  ssize_t got;
  if (run->mode == kModeFirstBytes) {
    got = read(fd, run->buffer, run->first_bytes);
  } else {
    got = pread(fd, run->buffer, kFileHeaderBytes, 0);
    if (got == kFileHeaderBytes) {
      uint32_t size = (uint32_t)run->buffer[0] | (uint32_t)run->buffer[1] << 8 |
                      (uint32_t)run->buffer[2] << 16 | (uint32_t)run->buffer[3] << 24;
      if (size > kMaxRegion) size = kMaxRegion;
      got = pread(fd, run->buffer, size, 0);
    }
  }
  if (got < 0) run->failures++; else run->bytes += got;
  run->files++;
  close(fd);
}

static void EvictOneFile(struct floor_run* run, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) { run->failures++; return; }
  if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) run->failures++;
  run->files++;
  close(fd);
}

/* Visits folder's entries in name order: sub-folders recursively, files by mode. */
static void Walk(struct floor_run* run, const char* folder) {
  struct dirent** entries = NULL;
  int count = scandir(folder, &entries, NULL, alphasort);
  if (count < 0) { fprintf(stderr, "io-floor: %s: %s\n", folder, strerror(errno)); run->failures++; return; }
  for (int index = 0; index < count; ++index) {
    const char* name = entries[index]->d_name;
    char path[4096];
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) { free(entries[index]); continue; }
    snprintf(path, sizeof path, "%s/%s", folder, name);
    struct stat info;
    if (lstat(path, &info) == 0) {
      if (S_ISDIR(info.st_mode)) Walk(run, path);
      else if (S_ISREG(info.st_mode) && run->mode == kModeEvict) EvictOneFile(run, path);
      else if (S_ISREG(info.st_mode) && HasZelSuffix(name)) ReadOneFile(run, path);
    }
    free(entries[index]);
  }
  free(entries);
}

int main(int argc, char** argv) {
  struct floor_run run = {kModeFirstBytes, 8192, NULL, 0, 0, 0};
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "--bytes") == 0 && arg + 1 < argc) {
    run.first_bytes = (size_t)strtoul(argv[arg + 1], NULL, 10);
    arg += 2;
  } else if (arg < argc && strcmp(argv[arg], "--header-region") == 0) {
    run.mode = kModeHeaderRegion;
    arg++;
  } else if (arg < argc && strcmp(argv[arg], "--evict") == 0) {
    run.mode = kModeEvict;
    arg++;
  }
  if (arg + 1 != argc || run.first_bytes == 0 || run.first_bytes > kMaxRegion) {
    fprintf(stderr, "usage: io-floor [--bytes N (1..65536) | --header-region | --evict] STORE\n");
    return 2;
  }
  run.buffer = malloc(kMaxRegion);
  if (run.buffer == NULL) return 1;
  Walk(&run, argv[arg]);
  free(run.buffer);
  printf("files=%lld bytes=%lld\n", run.files, run.bytes);
  return run.failures == 0 ? 0 : 1;
}
