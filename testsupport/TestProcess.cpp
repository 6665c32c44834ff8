/*
 * Starts a child process with its own environment and output files, polls it until it ends or a
 * deadline passes, and kills it in the latter case. The methods are written once for Windows and
 * once for Linux, and do nothing useful until Start has succeeded. On Windows the process handle
 * carries the state, and Wait also answers the child's message boxes. On Linux an ended child can
 * be collected only once, so Wait, Running and Kill share m_bEnded and m_nExitCode to remember the
 * result.
 */
#include "TestProcess.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include "TestWinHeaders.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace m4test {

#ifdef _WIN32

namespace {

// One argument in the form the C runtime's command-line parser splits back.
std::string QuoteArgument(const std::string& arg) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special to the parser only before a quote. There each is doubled and one
    // more escapes the quote, so one backslash and a quote become three backslashes and a quote;
    // before any other character they stay as they are.
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled: an argument ending in one ends
  // in two, then the quote.
  out.append(slashes * 2, '\\');
  return out + "\"";
}

std::string Utf8Of(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminating zero, so 1 means empty text and 0 a failed conversion. The
  // zero is cut off again below.
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

struct _struct_box_search {
  DWORD dwProcessId;
  std::string* pText;
};

// Returning FALSE ends the enumeration once the text is found. Text beyond 2047 characters is cut
// off.
BOOL CALLBACK FindBoxText(HWND child, LPARAM param) {
  // The message text is the static control 0xFFFF of the box.
  if (GetDlgCtrlID(child) == 0xFFFF) {
    wchar_t text[2048] = {};
    GetWindowTextW(child, text, 2048);
    *reinterpret_cast<std::string*>(param) = Utf8Of(text);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<_struct_box_search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // TRUE means go on with the next window, so every box of the child is handled in one pass.
  if (pid != search->dwProcessId) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  wchar_t caption[512] = {};
  GetWindowTextW(window, caption, 512);
  // A message box has its text in static 0xFFFF; another dialog of the
  // child is not a message box and is left alone.
  if (!GetDlgItem(window, 0xFFFF)) return TRUE;
  std::string text;
  EnumChildWindows(window, FindBoxText, reinterpret_cast<LPARAM>(&text));
  *search->pText += Utf8Of(caption) + ": " + text + "\n";
  // The OK button; the box ends its loop and the window goes.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

}  // namespace

CChildProcess::~CChildProcess() {
  if (m_hProcess) {
    // Closing the handle does not end the process, so a child still running is killed first.
    if (Running()) Kill();
    CloseHandle(static_cast<HANDLE>(m_hProcess));
  }
}

bool CChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& stderrFile,
                          const std::string& stdoutFile) {
  std::string commandLine = QuoteArgument(program);
  for (const std::string& a : args) commandLine += " " + QuoteArgument(a);
  std::string block;
  // Each entry ends in a zero and one more zero ends the block: A=1 and B=2 give "A=1\0B=2\0\0".
  // For an empty map the string's own terminator supplies the second zero.
  for (const auto& [k, v] : env) block += k + "=" + v + '\0';
  block += '\0';

  // The child can use the output handles only if they are inheritable.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // A child that has just ended may still hold the same output file for a
  // moment (its deletion then pends): the file is opened again shortly after.
  auto open = [&inherit](const std::string& path, DWORD access, DWORD disposition) {
    HANDLE h = INVALID_HANDLE_VALUE;
    // Tries for about two seconds (100 times 20 ms), and only for the two errors a file still in
    // use can cause; others end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      const DWORD error = GetLastError();
      if (h != INVALID_HANDLE_VALUE || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) break;
      Sleep(20);
    }
    return h;
  };
  // Opened for appending, so earlier error output stays, while the standard output file below
  // starts empty.
  HANDLE err = open(stderrFile, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (err == INVALID_HANDLE_VALUE) return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!stdoutFile.empty()) {
    out = open(stdoutFile, GENERIC_WRITE, CREATE_ALWAYS);
    if (out == INVALID_HANDLE_VALUE) {
      CloseHandle(err);
      return false;
    }
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  BOOL ok = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, block.data(), nullptr,
                           &startup, &process);
  // The child has its own inherited copies, so these are closed whether or not it started. Without
  // stdoutFile, out is this process's own standard output and must stay open.
  CloseHandle(err);
  if (!stdoutFile.empty()) CloseHandle(out);
  if (!ok) return false;
  CloseHandle(process.hThread);
  m_hProcess = process.hProcess;
  m_nId = process.dwProcessId;
  return true;
}

void CChildProcess::CloseMessageBoxes() {
  _struct_box_search search = {static_cast<DWORD>(m_nId), &m_strMessageBoxes};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
}

int CChildProcess::Wait(int timeoutMs) {
  if (!m_hProcess) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (WaitForSingleObject(static_cast<HANDLE>(m_hProcess), 10) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(static_cast<HANDLE>(m_hProcess), &code);
      return static_cast<int>(code);
    }
    // A child showing a box waits for an answer and would not end by itself, so boxes are closed
    // on each round of about 10 ms.
    CloseMessageBoxes();
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      return -1;
    }
  }
}

bool CChildProcess::Running() {
  return m_hProcess && WaitForSingleObject(static_cast<HANDLE>(m_hProcess), 0) == WAIT_TIMEOUT;
}

void CChildProcess::Kill() {
  if (!m_hProcess) return;
  // TerminateProcess does not wait for the end, so up to 10 seconds are allowed for the child to
  // be gone on return.
  TerminateProcess(static_cast<HANDLE>(m_hProcess), 1);
  WaitForSingleObject(static_cast<HANDLE>(m_hProcess), 10000);
}

std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  char* block = GetEnvironmentStringsA();
  if (!block) return env;
  // Each entry ends in a zero and an empty one ends the block.
  for (const char* p = block; *p; p += std::char_traits<char>::length(p) + 1) {
    std::string var = p;
    size_t eq = var.find('=', 1);  // "=C:=C:\..." entries begin with "="
    if (var[0] == '=' || eq == std::string::npos) continue;
    env[var.substr(0, eq)] = var.substr(eq + 1);
  }
  FreeEnvironmentStringsA(block);
  return env;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  // The C runtime keeps its own copy of the environment, which getenv reads, while
  // CurrentEnvironment reads the process's block; both are set.
  _putenv_s(name.c_str(), value.c_str());
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void UnsetEnvironmentValue(const std::string& name) {
  // An empty value makes _putenv_s remove the variable.
  _putenv_s(name.c_str(), "");
  SetEnvironmentVariableA(name.c_str(), nullptr);
}

#else  // Linux

CChildProcess::~CChildProcess() {
  // Running also collects a child that has ended, so none is left behind as a zombie.
  if (m_nId != 0 && Running()) Kill();
}

bool CChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& stderrFile,
                          const std::string& stdoutFile) {
  // argv and envp point into these strings, so each store is filled completely before its pointers
  // are taken, and lives until posix_spawn returns.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened in the child, so this process's own descriptors do not change. Without
  // stdoutFile the child shares its standard output.
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  m_nId = static_cast<std::uint64_t>(pid);
  m_bEnded = false;
  return true;
}

void CChildProcess::CloseMessageBoxes() {}

int CChildProcess::Wait(int timeoutMs) {
  if (m_nId == 0) return -1;
  // The child may have been collected by Running or Kill already; waitpid would then fail, so the
  // stored code is returned.
  if (m_bEnded) return m_nExitCode;
  const pid_t pid = static_cast<pid_t>(m_nId);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      m_bEnded = true;
      // A child that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
      m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return m_nExitCode;
    }
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool CChildProcess::Running() {
  if (m_nId == 0 || m_bEnded) return false;
  int status = 0;
  pid_t r = waitpid(static_cast<pid_t>(m_nId), &status, WNOHANG);
  if (r == 0) return true;
  // This waitpid has used up the child's status, so it is stored for a later Wait.
  m_bEnded = true;
  m_nExitCode = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

void CChildProcess::Kill() {
  // Once the child is collected the system may give its pid to another process, which must not get
  // the signal.
  if (m_nId == 0 || m_bEnded) return;
  kill(static_cast<pid_t>(m_nId), SIGKILL);
  int status = 0;
  // Blocks until the child is collected; SIGKILL cannot be caught or ignored.
  waitpid(static_cast<pid_t>(m_nId), &status, 0);
  m_bEnded = true;
  m_nExitCode = -1;
}

std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    // Splits at the first "=", so "A=b=c" gives A the value "b=c".
    size_t eq = var.find('=');
    if (eq != std::string::npos) env[var.substr(0, eq)] = var.substr(eq + 1);
  }
  return env;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironmentValue(const std::string& name) { unsetenv(name.c_str()); }

#endif

}  // namespace m4test
