// Linux: who holds a named mutex's lock file, from the system's lock table.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "PlatShell.h"
#include "PlatTextFile.h"

namespace plat {

namespace {

// The process holding a whole-file lock on the file (device, inode) in the
// text of /proc/locks ("1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode>
// 0 EOF"; waiters are marked "->"); 0 when none. A line of another device
// counts only when no line of this device names the inode (a stacked file
// system may report its own device).
long HolderOf(const std::string& table, dev_t device, ino_t inode) {
  long sameInode = 0;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, place;
    long pid = 0;
    if (!(words >> number >> kind) || kind == "->" || !(words >> mode >> access >> pid >> place)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(place.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3 || node != inode || pid <= 0) continue;
    if (major == major(device) && minor == minor(device)) return pid;
    if (sameInode == 0) sameInode = pid;
  }
  return sameInode;
}

}  // namespace

std::string NamedMutexHolder(const std::string& name) {
  const std::string path = NamedMutexLocation(name);
  struct stat status;
  if (path.empty() || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::string table;
  if (!posix::ReadWholeFile("/proc/locks", table)) return {};
  const long pid = HolderOf(table, status.st_dev, status.st_ino);
  if (pid <= 0) return {};
  std::string program;
  posix::ReadWholeFile("/proc/" + std::to_string(pid) + "/comm", program);
  while (!program.empty() && (program.back() == '\n' || program.back() == '\r')) program.pop_back();
  const std::string process = "process " + std::to_string(pid);
  return program.empty() ? process : program + " (" + process + ")";
}

}  // namespace plat
