// A stand-in for one of the recorder suite's programs, for tests only.
//
// Its role comes from its file name: "zel4" is the viewer (window class
// VQ-TRV40_UI, title "zel4"), "zelcore4" the core (VQ-TRV40_CORE, "zelcore4"),
// "zel4client" the client window (VQ-TRV40_UI_CLIENT, "zel4client"). It
// owns that top-level window, then waits; WM_DESTROY ends it. It appends what
// happened to the file named by M4_STANDIN_RECORD, else to <its name>.record
// beside it:
//   ready <name> <pid>        the window exists
//   WM_DESTROY <name> <pid>   the window received WM_DESTROY; the program ends
//   timeout <name> <pid>      nobody ended it within 120 seconds
//
// Windows: a real window of the class and title with a message loop.
// Linux: the window is announced through the platform layer, and WM_DESTROY
// arrives as SIGTERM.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "PlatShell.h"
#include "Platform.h"

namespace {

std::string g_strRecord;
std::string g_strName;

long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

void Record(const std::string& what) {
  if (FILE* f = std::fopen(g_strRecord.c_str(), "a")) {
    std::fprintf(f, "%s %s %ld\n", what.c_str(), g_strName.c_str(), ProcessId());
    std::fclose(f);
  }
}

constexpr int kLifetimeSeconds = 120;

#ifdef _WIN32

bool g_bDestroyed = false;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Sent by another program (or by the system when the window goes): the
    // program ends.
    if (!g_bDestroyed) {
      g_bDestroyed = true;
      Record("WM_DESTROY");
    }
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER) {
    Record("timeout");
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int RunWindow(const std::string& cls) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassA(&wc)) return 3;
  HWND hwnd = CreateWindowA(cls.c_str(), g_strName.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 200, 100,
                            nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 3;
  // A forgotten stand-in ends by itself.
  SetTimer(hwnd, 1, kLifetimeSeconds * 1000, nullptr);
  Record("ready");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

#else

volatile sig_atomic_t g_bDestroyed = 0;

void OnTerminate(int) { g_bDestroyed = 1; }

int RunWindow(const std::string& cls) {
  struct sigaction action = {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  plat::CWindowAnnouncement* window = plat::AnnounceWindow(cls, g_strName);
  if (!window) return 3;
  Record("ready");

  // Wait for SIGTERM, woken each second so that a forgotten stand-in ends by itself.
  signal(SIGALRM, [](int) {});
  std::time_t deadline = std::time(nullptr) + kLifetimeSeconds;
  while (!g_bDestroyed && std::time(nullptr) < deadline) {
    alarm(1);
    sigsuspend(&old);
  }
  plat::WithdrawWindow(window);
  Record(g_bDestroyed ? "WM_DESTROY" : "timeout");
  return 0;
}

#endif

}  // namespace

int main(int, char**) {
  // The role is the program file's name without ".exe".
  std::string name = plat::NameOf(plat::GetModuleFilePath());
  const std::string suffix = plat::kExeSuffix;
  if (!suffix.empty() && name.size() > suffix.size() &&
      plat::EqualNoCase(name.substr(name.size() - suffix.size()), suffix)) {
    name.resize(name.size() - suffix.size());
  }
  std::string cls;
  if (name == "zel4") {
    cls = "VQ-TRV40_UI";
  } else if (name == "zelcore4") {
    cls = "VQ-TRV40_CORE";
  } else if (name == "zel4client") {
    cls = "VQ-TRV40_UI_CLIENT";
  } else {
    std::fprintf(stderr, "recorder stand-in: unknown role %s\n", name.c_str());
    return 2;
  }
  g_strName = name;
  const char* env = std::getenv("M4_STANDIN_RECORD");
  g_strRecord = (env && *env) ? env : plat::GetProgramFolder() + name + ".record";
  return RunWindow(cls);
}
