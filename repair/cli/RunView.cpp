#include "RunView.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "PlatConsole.h"
#include "PlatShell.h"
#include "RebuildReport.h"

namespace m4cli {

namespace {

// Progress: on a terminal one live line, redrawn from the day records every
// poll; otherwise one line whenever the driver changes a day's status.
class CProgressView {
 public:
  explicit CProgressView(bool bTerminal) : m_bTerminal(bTerminal) {}

  // Worker thread: every replacement of a day record.
  void OnItemStored(const _struct_item_info& item) {
    if (m_bTerminal) return;
    std::lock_guard<std::mutex> lock(m_mtx);
    std::string& last = m_mapStatus[item.nDate];
    if (item.strStatus == last) return;
    last = item.strStatus;
    std::printf("%s %3d %%  %s\n", DayLabel(item.nDate).c_str(), item.nPercent, item.strStatus.c_str());
    std::fflush(stdout);
  }

  // Main thread: the live line.
  void Show(const CRecoverProcess& process) {
    if (!m_bTerminal) return;
    for (int index : process.GetSelect()) {
      const _struct_item_info item = process.GetItem(index);
      auto& last = m_mapShown[index];
      if (item.strStatus == last.strStatus && item.nPercent == last.nPercent) continue;
      last = item;
      if (m_nLiveDay != item.nDate && m_nLiveDay != 0) std::printf("\n");
      m_nLiveDay = item.nDate;
      std::printf("\r%s %3d %%  %s\x1b[K", DayLabel(item.nDate).c_str(), item.nPercent, item.strStatus.c_str());
    }
    std::fflush(stdout);
  }
  void End() {
    if (m_bTerminal && m_nLiveDay != 0) std::printf("\n");
    m_nLiveDay = 0;
    std::fflush(stdout);
  }

 private:
  bool m_bTerminal;
  int m_nLiveDay = 0;
  std::map<int, _struct_item_info> m_mapShown;
  std::mutex m_mtx;
  std::map<int, std::string> m_mapStatus;
};

}  // namespace

int RunProcess(CRecoverProcess& process, CLogWriter& log) {
  plat::InstallStopRequestHandler();
  CProgressView view(plat::IsStdoutTerminal());
  process.m_fnItemStored = [&view](int, const _struct_item_info& item) { view.OnItemStored(item); };
  std::future<int> worker = std::async(std::launch::async, [&process] { return process.DoRecover(); });
  bool bCancelAsked = false;
  // A stop request is looked at every 10 ms, the live line redrawn every
  // 100 ms; the run's end is seen as it comes.
  for (int tick = 0; worker.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++tick) {
    if (tick % 10 == 0) view.Show(process);
    if (!bCancelAsked && plat::IsStopRequested()) {
      bCancelAsked = true;
      WRITE_LOG(log, LOG_INF, -1, "{1001}Cancel Recover");
      // The worker runs (or is about to): it stops at its next cancel point.
      // A run that has just ended keeps its state.
      process.RequestCancel();
      view.End();
      std::fprintf(stderr, "%s: stopping at the next cancel point; the day's old index comes back\n", kProgram);
    }
  }
  const int result = worker.get();
  view.Show(process);
  view.End();
  return result;
}

}  // namespace m4cli
