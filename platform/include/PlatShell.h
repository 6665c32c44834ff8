// What the application shell takes from the system: the single-instance
// mutex, the suite's top-level windows, keeping the machine awake, starting a
// program, and the message box.
//
// Windows: CreateMutex, FindWindow / SendMessage(WM_DESTROY),
// SetThreadExecutionState, CreateProcess, MessageBoxW.
// Linux: a lock file, window announcement files, a systemd-logind inhibitor,
// posix_spawn and standard error (see each function).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat {

// ---------------------------------------------------------------- named mutex

// A named mutex shared by every process of the machine ("Global\" names) or of
// the user's session (other names).
//
// Linux: an exclusive, non-blocking flock on a lock file named after the part
// of the name behind "Global\" plus ".lock". "Global\" names lock a file in
// /tmp, other names one in ${XDG_RUNTIME_DIR:-/tmp}. When the environment
// variable M4_LOCK_DIR is set and not empty, both kinds of lock file are made
// in that folder instead (tests use it to stay off the machine's /tmp). The
// lock goes with the process: it is released when the process ends, however
// it ends, and is not inherited by programs started from it.
class CNamedMutex;

inline constexpr int kMutexOk = 0;
inline constexpr int kMutexAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

// True when mutex names may use the "Global\" namespace (Windows 2000 and
// later; always on Linux).
bool SystemHasGlobalNamespace();
// Creates the mutex, owned by the calling thread. Returns kMutexOk with a
// handle; kMutexAlreadyExists when another holder has it (handle null); or
// another non-zero system error (handle null).
int NamedMutexCreate(const std::string& name, CNamedMutex*& handle);
// Releases and closes the mutex. Null is ignored.
void NamedMutexRelease(CNamedMutex* handle);
// For messages: where the mutex of that name lives. Linux: the path of its
// lock file ("" for a name that cannot have one); Windows: the name itself.
std::string NamedMutexLocation(const std::string& name);
// For messages: who holds the mutex of that name, "<program> (process <id>)"
// or "process <id>" when the program cannot be learned; "" when nobody holds
// it or the holder cannot be learned. Linux: from the system's lock table
// (/proc/locks, every user's locks) and the holder's /proc entry, whichever
// user it runs as; Windows: always "" (a mutex does not name its owner).
std::string NamedMutexHolder(const std::string& name);

// ---------------------------------------------------------------- suite windows

// A top-level window of the recorder suite. 0 is no window.
// Windows: the HWND. Linux: the id of the process that announced it.
using WindowId = std::uint64_t;

// Finds a top-level window of class className; with a title, only one with
// exactly that title.
//
// Linux: each program of the suite announces its top-level windows as files
// in ${XDG_RUNTIME_DIR:-/tmp}/zel4-windows/ holding class, title and process
// id. A window is found when a file of the calling user names that class (and
// title) and its process is still alive (the same process, not a later one
// that reuses its id).
WindowId FindSuiteWindow(const std::string& className, const std::optional<std::string>& title);

// Sends the window WM_DESTROY (wParam 0, lParam 0) and returns when it has
// been handled, or after at most waitMs. Windows: a window whose program does
// not answer messages is given up at once. Linux: SIGTERM to the announcing
// process, then a wait for it to end. True when the message was handled
// (Windows) or the process has ended (Linux); false when the wait ran out.
bool DestroySuiteWindow(WindowId window, int waitMs = 10000);

// Announces a top-level window of this process, so that FindSuiteWindow of
// another process sees it (Linux). Windows programs create the real window
// instead; there it returns null. Withdraw removes the announcement.
class CWindowAnnouncement;
CWindowAnnouncement* AnnounceWindow(const std::string& className, const std::string& title);
void WithdrawWindow(CWindowAnnouncement* announcement);

// ---------------------------------------------------------------- machine

// Registers the common-control window classes named by the ICC_* bits
// (Windows); nothing on Linux.
void InitCommonControlClasses(std::uint32_t classes);

// Keeps the machine from sleeping while this program runs
// (ES_CONTINUOUS | ES_SYSTEM_REQUIRED). Nothing on Linux.
void KeepSystemAwake();

// Keeps the machine from going to sleep for the life of the object (a
// repair run). Linux: a systemd-logind "sleep" inhibitor (who "Mendora4",
// why, mode "block") taken over the system bus, held until destruction; where
// the bus or logind cannot be reached, or logind refuses, nothing is held and
// nothing is reported (IsHeld false). The call waits at most 5 s for logind.
// Windows: nothing (the whole program keeps the machine awake through
// KeepSystemAwake).
class CSleepInhibitor {
 public:
  explicit CSleepInhibitor(const std::string& why);
  ~CSleepInhibitor();
  CSleepInhibitor(const CSleepInhibitor&) = delete;
  CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;
  // True when the system holds the inhibitor.
  bool IsHeld() const { return m_nHandle >= 0; }

 private:
  int m_nHandle = -1;  // Linux: the file descriptor logind handed out
};

// Starts the program file path as a new process without arguments, with this
// process's environment and current folder, inheriting no handles. Does not
// wait for it. 0 or a system error.
int StartProgram(const std::string& path);

// ---------------------------------------------------------------- message box

// A message box with one OK button and no owner window; returns when the user
// has closed it. Without a display (Linux, until a toolkit registers itself)
// the caption and text go to standard error as one line "caption: text".
void ShowMessageBox(const std::u16string& text, const std::u16string& caption);
// A user-interface toolkit shows message boxes itself; an empty function
// restores the default.
using MessageBoxHandler = std::function<void(const std::u16string& text, const std::u16string& caption)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace plat
