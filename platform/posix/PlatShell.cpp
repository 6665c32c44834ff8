// Linux: the single-instance lock file, window announcement files,
// posix_spawn and the message text on standard error.
#include "PlatShell.h"
#include "PlatSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "PlatResource.h"
#include "PlatTextFile.h"
#include "Platform.h"

extern char** environ;

namespace plat {

namespace {

// How long the start of a run waits for logind to answer.
constexpr uint64_t kInhibitCallTimeoutUs = 5'000'000;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::string(value) : fallback;
}

// Creates one folder level; an existing folder is fine.
bool EnsureFolder(const std::string& folder, mode_t mode) {
  if (mkdir(folder.c_str(), mode) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------- named mutex

class CNamedMutex {
 public:
  int m_nFd = -1;
};

bool SystemHasGlobalNamespace() { return true; }

std::string NamedMutexLocation(const std::string& name) {
  static const std::string kGlobal = "Global\\";
  static const std::string kLocal = "Local\\";
  bool bGlobal = name.compare(0, kGlobal.size(), kGlobal) == 0;
  std::string base = bGlobal ? name.substr(kGlobal.size())
                             : (name.compare(0, kLocal.size(), kLocal) == 0 ? name.substr(kLocal.size()) : name);
  if (base.empty() || base.find('/') != std::string::npos || base.find('\\') != std::string::npos) return {};

  std::string folder = EnvOr("M4_LOCK_DIR", "");
  if (folder.empty()) {
    if (bGlobal) {
      folder = "/tmp";
    } else {
      folder = EnvOr("XDG_RUNTIME_DIR", "");
      // Without a runtime folder the session's lock lives in /tmp, kept
      // apart from other users' by the user id.
      if (folder.empty()) {
        folder = "/tmp";
        base += "-" + std::to_string(getuid());
      }
    }
  }
  return folder + "/" + base + ".lock";
}

int NamedMutexCreate(const std::string& name, CNamedMutex*& handle) {
  handle = nullptr;
  const bool bGlobal = name.rfind("Global\\", 0) == 0;
  const std::string path = NamedMutexLocation(name);
  if (path.empty()) return EINVAL;
  // Never follow a link planted in a shared folder; every user may lock a
  // global name, so the file is made writable for all.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (bGlobal) fchmod(fd, 0666);  // fails harmlessly on another user's file
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? kMutexAlreadyExists : err;
  }
  handle = new CNamedMutex;
  handle->m_nFd = fd;
  return kMutexOk;
}

void NamedMutexRelease(CNamedMutex* handle) {
  if (!handle) return;
  flock(handle->m_nFd, LOCK_UN);
  close(handle->m_nFd);
  delete handle;
}

// ---------------------------------------------------------------- suite windows

namespace {

std::string WindowFolder() { return EnvOr("XDG_RUNTIME_DIR", "/tmp") + "/zel4-windows"; }

// The start time of a live process (field 22 of /proc/<pid>/stat), or -1
// when it has ended or is a zombie waiting to be reaped.
long long ProcessStartTime(pid_t pid) {
  if (pid <= 0) return -1;
  std::string stat;
  if (!posix::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) {
    // Without /proc, existence is all we can tell.
    return (kill(pid, 0) == 0 || errno == EPERM) ? 0 : -1;
  }
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return -1;
  char state = stat[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return -1;
  // Fields after the name: state is field 3, start time field 22.
  size_t pos = close + 2;
  for (int field = 3; field < 22; ++field) {
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return -1;
    ++pos;
  }
  return std::atoll(stat.c_str() + pos);
}

struct _struct_announce {
  std::string strClass;
  std::string strTitle;
  pid_t nPid = 0;
  long long llStart = -1;
};

bool ParseAnnouncement(const std::string& text, _struct_announce& out) {
  bool bClass = false, bTitle = false, bPid = false;
  for (const std::string& line : posix::SplitLines(text)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "class") {
      out.strClass = value;
      bClass = true;
    } else if (key == "title") {
      out.strTitle = value;
      bTitle = true;
    } else if (key == "pid") {
      out.nPid = static_cast<pid_t>(std::atol(value.c_str()));
      bPid = out.nPid > 0;
    } else if (key == "start") {
      out.llStart = std::atoll(value.c_str());
    }
  }
  return bClass && bTitle && bPid;
}

std::atomic<int> g_announceCounter{0};

}  // namespace

class CWindowAnnouncement {
 public:
  std::string m_strPath;
};

WindowId FindSuiteWindow(const std::string& className, const std::optional<std::string>& title) {
  std::string folder = WindowFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  WindowId found = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // Only the calling user's own announcements count.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    std::string text;
    _struct_announce a;
    if (!posix::ReadWholeFile(path, text) || !ParseAnnouncement(text, a)) continue;
    if (a.strClass != className || (title && a.strTitle != *title)) continue;
    long long start = ProcessStartTime(a.nPid);
    if (start < 0 || (a.llStart >= 0 && start != 0 && start != a.llStart)) continue;
    found = static_cast<WindowId>(a.nPid);
    break;
  }
  closedir(dir);
  return found;
}

bool DestroySuiteWindow(WindowId window, int waitMs) {
  pid_t pid = static_cast<pid_t>(window);
  if (pid <= 0 || pid == getpid()) return false;
  long long start = ProcessStartTime(pid);
  if (start < 0) return true;
  if (kill(pid, SIGTERM) != 0) return errno == ESRCH;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    long long now = ProcessStartTime(pid);
    if (now < 0 || (start != 0 && now != start)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

CWindowAnnouncement* AnnounceWindow(const std::string& className, const std::string& title) {
  if (className.find('\n') != std::string::npos || title.find('\n') != std::string::npos) return nullptr;
  std::string runtime = EnvOr("XDG_RUNTIME_DIR", "/tmp");
  std::string folder = runtime + "/zel4-windows";
  if (!EnsureFolder(folder, 0700)) return nullptr;
  pid_t pid = getpid();
  std::string path = folder + "/" + std::to_string(pid) + "-" + std::to_string(g_announceCounter++) + ".win";
  std::string text = "class=" + className + "\ntitle=" + title + "\npid=" + std::to_string(pid) +
                     "\nstart=" + std::to_string(ProcessStartTime(pid)) + "\n";
  if (!posix::ReplaceFileAtomically(path, text)) return nullptr;
  auto* announcement = new CWindowAnnouncement;
  announcement->m_strPath = path;
  return announcement;
}

void WithdrawWindow(CWindowAnnouncement* announcement) {
  if (!announcement) return;
  unlink(announcement->m_strPath.c_str());
  delete announcement;
}

// ---------------------------------------------------------------- machine

void InitCommonControlClasses(uint32_t) {}

void KeepSystemAwake() {}

// logind hands out the inhibitor as a file descriptor; it holds as long as
// the descriptor is open.
CSleepInhibitor::CSleepInhibitor(const std::string& why) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, written without its C compound literal
  if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit") >= 0 &&
      sd_bus_message_append(call, "ssss", "sleep", "Mendora4", why.c_str(), "block") >= 0 &&
      sd_bus_call(bus, call, kInhibitCallTimeoutUs, &error, &reply) >= 0) {
    int fd = -1;
    // The descriptor belongs to the reply: keep a copy of our own.
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) m_nHandle = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
}
CSleepInhibitor::~CSleepInhibitor() {
  if (m_nHandle >= 0) close(m_nHandle);
}

int StartProgram(const std::string& path) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
}

// ---------------------------------------------------------------- message box

void sys::ShowMessage(const std::u16string& text, const std::u16string& caption) {
  std::string line = WideToAnsi(caption);
  if (!line.empty()) line += ": ";
  line += WideToAnsi(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace plat
