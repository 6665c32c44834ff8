/* Runs a command as a child process and writes what it cost to a file:
 *
 *   run-measured RESULT_FILE COMMAND [ARG...]
 *
 * RESULT_FILE gets one line of key=value fields: wall_ms (fork to reaping),
 * user_ms, sys_ms, maxrss_kb (peak resident memory of the child), and the
 * child's read counters from /proc/<pid>/io, taken after it has exited and
 * before it is reaped: rchar (bytes asked for by read calls), syscr (read
 * calls), read_bytes (bytes fetched from the storage device). The exit status
 * is the command's (128 + signal when it was killed, 127 when it could not
 * be started). threads is the most threads the child was seen running at
 * once (its status looked at every 2 ms while it runs; 0 when never seen).
 * Built by scripts/bench-rebuild.sh with the system compiler. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct io_counters {
  long long rchar;
  long long syscr;
  long long read_bytes;
};

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

static double TimevalMs(struct timeval value) { return value.tv_sec * 1000.0 + value.tv_usec / 1000.0; }

/* Reads the counters of an exited, not yet reaped child; -1 for each one missing. */
static struct io_counters ReadIo(pid_t pid) {
  struct io_counters counters = {-1, -1, -1};
  char path[64], key[64];
  long long value;
  snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return counters;
  while (fscanf(file, "%63[^:]: %lld\n", key, &value) == 2) {
    if (strcmp(key, "rchar") == 0) counters.rchar = value;
    else if (strcmp(key, "syscr") == 0) counters.syscr = value;
    else if (strcmp(key, "read_bytes") == 0) counters.read_bytes = value;
  }
  fclose(file);
  return counters;
}

/* The child's current number of threads (0 when its status cannot be read). */
static int ReadThreads(pid_t pid) {
  char path[64], line[256];
  int threads = 0;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* file = fopen(path, "r");
  if (file == NULL) return 0;
  while (fgets(line, sizeof line, file) != NULL) {
    if (sscanf(line, "Threads: %d", &threads) == 1) break;
  }
  fclose(file);
  return threads;
}

/* Waits until the child has exited (not reaping it), looking at its number
 * of threads every 2 ms meanwhile; the most seen. */
static int WaitCountingThreads(pid_t pid) {
  int most = 0;
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  for (;;) {
    int threads = ReadThreads(pid);
    if (threads > most) most = threads;
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid) break;
    if (pidfd >= 0) {
      struct pollfd ready = {pidfd, POLLIN, 0};
      poll(&ready, 1, 2);
    } else {
      struct timespec pause = {0, 2000000};
      nanosleep(&pause, NULL);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return most;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run-measured RESULT_FILE COMMAND [ARG...]\n");
    return 2;
  }
  const double start = NowMs();
  pid_t pid = fork();
  if (pid < 0) { perror("run-measured: fork"); return 127; }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "run-measured: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  const int threads = WaitCountingThreads(pid);
  struct io_counters counters = ReadIo(pid);
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) { perror("run-measured: wait4"); return 127; }
  }
  const double wall = NowMs() - start;
  FILE* result = fopen(argv[1], "w");
  if (result == NULL) { perror(argv[1]); return 127; }
  fprintf(result, "wall_ms=%.3f user_ms=%.3f sys_ms=%.3f maxrss_kb=%ld rchar=%lld syscr=%lld read_bytes=%lld threads=%d\n",
          wall, TimevalMs(usage.ru_utime), TimevalMs(usage.ru_stime), usage.ru_maxrss, counters.rchar,
          counters.syscr, counters.read_bytes, threads);
  fclose(result);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
