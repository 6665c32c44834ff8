// A stand-in for one of the recorder suite's programs, for tests only.
//
// Its role comes from its file name: "zel4" is the viewer (window class
// VQ-TRV40_UI, title "zel4"), "zelcore4" the core (VQ-TRV40_CORE, "zelcore4"),
// "zel4client" the client window (VQ-TRV40_UI_CLIENT, "zel4client"). It
// announces its window, then waits; WM_DESTROY (SIGTERM on Linux) ends it. It
// appends what happened to the file named by M4_STANDIN_RECORD, else to
// <its name>.record beside it:
//   ready <name> <pid>        the window is announced
//   WM_DESTROY <name> <pid>   the window was destroyed; the program ends
//   timeout <name> <pid>      nobody ended it within 120 seconds
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "PlatShell.h"
#include "Platform.h"

namespace {

volatile sig_atomic_t g_bDestroyed = 0;

void OnTerminate(int) { g_bDestroyed = 1; }

void Record(const std::string& file, const std::string& what, const std::string& name) {
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%s %s %ld\n", what.c_str(), name.c_str(), static_cast<long>(getpid()));
    std::fclose(f);
  }
}

}  // namespace

int main(int, char** argv) {
  std::string name = plat::NameOf(argv[0]);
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
  const char* env = std::getenv("M4_STANDIN_RECORD");
  std::string record = (env && *env) ? env : plat::GetProgramFolder() + name + ".record";

  struct sigaction action = {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old);

  plat::CWindowAnnouncement* window = plat::AnnounceWindow(cls, name);
  if (!window) return 3;
  Record(record, "ready", name);

  // Wait for SIGTERM, woken each second so that a forgotten stand-in ends by itself.
  signal(SIGALRM, [](int) {});
  std::time_t deadline = std::time(nullptr) + 120;
  while (!g_bDestroyed && std::time(nullptr) < deadline) {
    alarm(1);
    sigsuspend(&old);
  }
  plat::WithdrawWindow(window);
  Record(record, g_bDestroyed ? "WM_DESTROY" : "timeout", name);
  return 0;
}
