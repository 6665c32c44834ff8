// Linux: SIGINT, SIGTERM and SIGHUP (a terminal or SSH session gone) set a
// flag that the program polls.
#include "PlatConsole.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace plat {

namespace {

std::atomic<int> g_nStopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

std::atomic<int> g_nStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free signal number");

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  g_nStopSignal.compare_exchange_strong(none, signal);
  g_nStopRequests.fetch_add(1);
}

}  // namespace

void InstallStopRequestHandler() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A pipe whose reader went with the session: writes fail, the run goes on to its stop.
  signal(SIGPIPE, SIG_IGN);
}

bool IsStopRequested() { return g_nStopRequests.load() > 0; }
int GetStopRequestCount() { return g_nStopRequests.load(); }
int GetStopSignal() { return g_nStopSignal.load(); }

bool IsStdoutTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool IsStderrTerminal() { return isatty(STDERR_FILENO) == 1; }

std::FILE* DivertStdoutToStderr() {
  std::fflush(stdout);
  const int copy = dup(STDOUT_FILENO);
  if (copy < 0) return nullptr;
  std::FILE* out = fdopen(copy, "w");
  if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (out) std::fclose(out);
    else close(copy);
    return nullptr;
  }
  return out;
}

}  // namespace plat
