// Windows: the console control handler sets a flag that the program polls.
#include "PlatConsole.h"

#include <io.h>
#include <stdio.h>

#include <atomic>

#include "WinHeaders.h"

namespace plat {

namespace {

std::atomic<int> g_nStopRequests{0};

BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_nStopRequests.fetch_add(1);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopRequestHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool IsStopRequested() { return g_nStopRequests.load() > 0; }
int GetStopRequestCount() { return g_nStopRequests.load(); }

bool IsStdoutTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace plat
