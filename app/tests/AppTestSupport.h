// Helpers of the start-up tests: environment scopes, log lines, the real
// programs run as child processes in a temporary folder, the recorder's
// windows.
#pragma once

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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlatShell.h"
#include "TestProcess.h"
#include "TestSupport.h"

namespace m4apptest {

// Sets environment variables for the life of the object, restoring them after.
class CScopedEnv {
 public:
  CScopedEnv() = default;
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;
  ~CScopedEnv() {
    for (auto it = m_arSaved.rbegin(); it != m_arSaved.rend(); ++it) {
      if (it->second) m4test::SetEnvironmentValue(it->first, *it->second);
      else m4test::UnsetEnvironmentValue(it->first);
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    m_arSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) m4test::SetEnvironmentValue(name, *value);
    else m4test::UnsetEnvironmentValue(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_arSaved;
};

// A module file name of the language table in this system's form: "zel4enu"
// gives zel4enu.dll on Windows and zel4enu.so on Linux.
inline std::string Module(const std::string& stem) { return stem + plat::kModuleSuffix; }

// "TYPE message" of every line of the program folder's log files, in order.
inline std::vector<std::string> ReadLogMessages(const std::string& programFolder) {
  std::vector<std::string> lines;
  std::string folder = programFolder + "logs" + plat::kPathSep + "recover";
  for (const std::string& name : m4test::SortedNames(folder)) {
    std::string text = m4test::ReadFile(folder + plat::kPathSep + name);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 2;
      // stamp,TYPE,thread,source(line),message
      size_t c1 = line.find(',');
      size_t c2 = line.find(',', c1 + 1);
      size_t c3 = line.find(',', c2 + 1);
      size_t c4 = line.find(',', c3 + 1);
      if (c4 == std::string::npos) continue;
      lines.push_back(line.substr(c1 + 1, c2 - c1 - 1) + " " + line.substr(c4 + 1));
    }
  }
  return lines;
}

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
inline std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Message boxes of this process, for the life of the object: each one is
// recorded as "caption: text\n" (UTF-8) and returns at once.
class CMessageBoxCapture {
 public:
  CMessageBoxCapture() {
    plat::SetMessageBoxHandler([this](const std::u16string& text, const std::u16string& caption) {
      m_strText += Utf8(caption) + ": " + Utf8(text) + "\n";
    });
  }
  ~CMessageBoxCapture() { plat::SetMessageBoxHandler(nullptr); }
  CMessageBoxCapture(const CMessageBoxCapture&) = delete;
  CMessageBoxCapture& operator=(const CMessageBoxCapture&) = delete;
  const std::string& Text() const { return m_strText; }

 private:
  std::string m_strText;
};

// Copies a built file, keeping its permissions.
inline void CopyBuilt(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

#ifndef _WIN32
// The exit status of a child started with posix_spawn, waiting at most
// timeoutMs; -1 when it still runs (it is then killed) or did not exit normally.
inline int WaitExit(pid_t pid, int timeoutMs = 30000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
#endif

// Waits until file holds text; false after timeoutMs.
inline bool WaitForText(const std::string& file, const std::string& text, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m4test::ReadFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The recorder stand-ins, started from copies named after their roles in
// folder; every one still running is killed at the end.
class CStandins {
 public:
  CStandins(std::string folder, std::map<std::string, std::string> env)
      : m_strFolder(std::move(folder)), m_mapEnv(std::move(env)) {}
  CStandins(const CStandins&) = delete;
  CStandins& operator=(const CStandins&) = delete;
  // Starts the stand-in of role name and waits for its window. False on failure.
  bool Start(const std::string& name) {
    std::string program = m_strFolder + name + plat::kExeSuffix;
    CopyBuilt(M4_TEST_STANDIN, program);
    auto child = std::make_unique<m4test::CChildProcess>();
    if (!child->Start(program, {}, m_mapEnv, m_strFolder + name + ".stderr")) return false;
    m_mapChildren[name] = std::move(child);
    return WaitForText(Record(name), "ready " + name);
  }
  std::string Record(const std::string& name) const { return m_strFolder + name + ".record"; }
  std::string RecordText(const std::string& name) const { return m4test::ReadFile(Record(name)); }
  bool Running(const std::string& name) { return m_mapChildren.at(name)->Running(); }
  // Waits for the stand-in to end; true when it ended within the time.
  bool Ended(const std::string& name) { return m_mapChildren.at(name)->Wait(10000) == 0; }

 private:
  std::string m_strFolder;
  std::map<std::string, std::string> m_mapEnv;
  std::map<std::string, std::unique_ptr<m4test::CChildProcess>> m_mapChildren;
};

#ifdef _WIN32
// Closes the repair dialog of a child process with its close box, as a user
// would; message boxes are left to the child's waiter. True when one was found.
inline bool CloseRepairDialog(uint64_t processId) {
  struct _struct_dialog_search {
    DWORD dwProcessId;
    bool bFound;
  } search = {static_cast<DWORD>(processId), false};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* found = reinterpret_cast<_struct_dialog_search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        char cls[64] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (pid == found->dwProcessId && std::string(cls) == "#32770" && IsWindowVisible(window) &&
            GetDlgItem(window, 1000) && !GetDlgItem(window, 0xFFFF)) {
          PostMessageA(window, WM_CLOSE, 0, 0);
          found->bFound = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.bFound;
}
#endif

// The environment of the programs run by a test: every per-user folder in
// root. Windows keeps this process's environment, but the module search path
// holds the system folders only, so that a language module is found where
// the test put it or not at all.
inline std::map<std::string, std::string> ChildEnvironment(const std::string& root) {
  std::map<std::string, std::string> env;
#ifdef _WIN32
  env = m4test::CurrentEnvironment();
  char system[MAX_PATH] = {};
  char windows[MAX_PATH] = {};
  GetSystemDirectoryA(system, MAX_PATH);
  GetWindowsDirectoryA(windows, MAX_PATH);
  for (auto it = env.begin(); it != env.end();) {
    if (plat::EqualNoCase(it->first, "PATH") || plat::EqualNoCase(it->first, "WINEPATH")) it = env.erase(it);
    else ++it;
  }
  env["PATH"] = std::string(system) + ";" + windows;
#else
  const char* path = std::getenv("PATH");
  env["PATH"] = path ? path : "/usr/bin:/bin";
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
#endif
  env["HOME"] = root + "/home";
  env["XDG_RUNTIME_DIR"] = root + "/run";
  env["XDG_CONFIG_HOME"] = root + "/config";
  env["XDG_CONFIG_DIRS"] = root + "/xdg";  // not the machine's /etc/xdg
  env["M4_LOCK_DIR"] = root + "/lock";
  env["LC_ALL"] = "C";
  m4test::MakeFolders(root + "/home");
  m4test::MakeFolders(root + "/run");
  m4test::MakeFolders(root + "/lock");
  m4test::MakeFolders(root + "/config/Quillmark");
  return env;
}

// A top-level window of the suite owned by this process, for as long as the
// object lives: a real window on Windows, an announcement on Linux.
class CSuiteWindow {
 public:
  CSuiteWindow(const std::string& className, const std::string& title) {
#ifdef _WIN32
    m_strClass = className;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = m_strClass.c_str();
    RegisterClassA(&wc);
    m_hWnd = CreateWindowA(m_strClass.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
#else
    m_pAnnouncement = plat::AnnounceWindow(className, title);
#endif
  }
  ~CSuiteWindow() {
#ifdef _WIN32
    if (m_hWnd) DestroyWindow(m_hWnd);
    UnregisterClassA(m_strClass.c_str(), GetModuleHandleA(nullptr));
#else
    plat::WithdrawWindow(m_pAnnouncement);
#endif
  }
  CSuiteWindow(const CSuiteWindow&) = delete;
  CSuiteWindow& operator=(const CSuiteWindow&) = delete;
  bool Exists() const {
#ifdef _WIN32
    return m_hWnd != nullptr;
#else
    return m_pAnnouncement != nullptr;
#endif
  }

 private:
#ifdef _WIN32
  std::string m_strClass;
  HWND m_hWnd = nullptr;
#else
  plat::CWindowAnnouncement* m_pAnnouncement = nullptr;
#endif
};

// Whether this process can own a top-level window. wine without a display
// needs its null graphics driver for that (HKCU\Software\Wine\Drivers,
// Graphics = "null"); Linux announces windows and always can.
inline bool CanOwnWindows() {
  static const bool bCan = [] {
    CSuiteWindow probe("M4_TEST_PROBE", "probe");
    return probe.Exists();
  }();
  return bCan;
}

// Whether the named mutex was made. Windows: some process holds it now.
// Linux: its lock file has been made in lockDir (the file stays after the holder).
inline bool MutexMade(const std::string& lockDir, const std::string& name) {
#ifdef _WIN32
  (void)lockDir;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
#else
  return plat::PathExists(lockDir + "/" + name.substr(name.rfind('\\') + 1) + ".lock");
#endif
}

}  // namespace m4apptest
