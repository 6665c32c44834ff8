#include "RunView.h"

#include <chrono>
#include <cstdio>
#include <future>

#include "PlatConsole.h"
#include "PlatShell.h"
#include "RebuildReport.h"

namespace m4cli {

int RunProcess(CRecoverProcess& process, CLogWriter& log, CProgressReport& progress) {
  plat::InstallStopRequestHandler();
  std::future<int> worker = std::async(std::launch::async, [&process] { return process.DoRecover(); });
  bool bCancelAsked = false;
  // A stop request is looked at every 10 ms, the progress every 100 ms; the
  // run's end is seen as it comes.
  for (int tick = 0; worker.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++tick) {
    if (tick % 10 == 0) progress.Show(process);
    if (!bCancelAsked && plat::IsStopRequested()) {
      bCancelAsked = true;
      WRITE_LOG(log, LOG_INF, -1, "{1001}Cancel Recover");
      // The worker runs (or is about to): it stops at its next cancel point.
      // A run that has just ended keeps its state.
      process.RequestCancel();
      progress.CloseLine();
      std::fprintf(stderr, "%s: stopping at the next cancel point; the day's old index comes back\n", kProgram);
    }
  }
  const int result = worker.get();
  progress.End(result != 2);
  return result;
}

}  // namespace m4cli
