// Windows: the console control handler sets a flag that the program polls.
#include "PlatConsole.h"

#include <io.h>
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <cstdio>

#include "WinHeaders.h"

namespace plat {

namespace {

std::atomic<int> g_nStopRequests{0};
std::atomic<int> g_nStopSignal{0};

// The signal a control event stands for; 0 for one that is no stop request.
int SignalOf(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT: return SIGTERM;
    default: return 0;
  }
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  const int signal = SignalOf(type);
  if (signal == 0) return FALSE;
  int none = 0;
  g_nStopSignal.compare_exchange_strong(none, signal);
  g_nStopRequests.fetch_add(1);
  return TRUE;
}

}  // namespace

void InstallStopRequestHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool IsStopRequested() { return g_nStopRequests.load() > 0; }
int GetStopRequestCount() { return g_nStopRequests.load(); }
int GetStopSignal() { return g_nStopSignal.load(); }

bool IsStdoutTerminal() { return _isatty(_fileno(stdout)) != 0; }
bool IsStderrTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::FILE* DivertStdoutToStderr() {
  std::fflush(stdout);
  const int copy = _dup(_fileno(stdout));
  if (copy < 0) return nullptr;
  // Binary: each line ends in "\n" alone, as on Linux.
  std::FILE* out = _fdopen(copy, "wb");
  if (!out || _dup2(_fileno(stderr), _fileno(stdout)) < 0) {
    if (out) std::fclose(out);
    else _close(copy);
    return nullptr;
  }
  return out;
}

}  // namespace plat
