// The whole run's progress as mendora4-cli shows it, fed by the driver's
// hooks (a day starts, a file is done, a day ends) and shown by the thread
// that waits for the run:
// - on a terminal, one line redrawn in place: day n of m, files done of the
//   total, percent, files per second, elapsed time, time left and the day's
//   status;
// - elsewhere (a pipe, a file), the same as one line with the local date and
//   time in front, the first at once, then at most one every 10 s, and the
//   last;
// - with --json, "progress" events: the first at once, then at most one a
//   second and one at each day's end, and the last.
// Quiet: no lines (the events stay). The counts come from CRunProgress:
// they never go backwards, and 100 % is shown once, when the run finished.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "JsonEvents.h"
#include "RecoverProcess.h"
#include "RunProgress.h"

namespace m4cli {

// One chosen day of a run: its number and how many recording files its
// listing found.
struct _struct_progress_day {
  int nDay = 0;
  int64_t llFiles = 0;
};

class CProgressReport {
 public:
  // days: the run's chosen days by their day record index. bTerminal: the
  // human line is redrawn in place. bQuiet: no human line at all.
  CProgressReport(const std::map<int, _struct_progress_day>& days, CJsonLines& json, bool bTerminal, bool bQuiet);
  // The files of the run's days as their listings count them.
  int64_t FilesTotal() const;

  // Worker thread (the driver's hooks).
  void DayStarted(int index);
  void FileDone();
  void DayEnded();

  // Waiting thread: the line and the event when due (call it often; it
  // writes only what is due). process gives the current day's status.
  void Show(const CRecoverProcess& process);
  // The run ended: the last line and event (100 % when bFinished: every
  // chosen day ended), the terminal line closed. Once.
  void End(bool bFinished);
  // The line of a stop request: the live line is closed first.
  void CloseLine();
  // "H:MM:SS" of the run so far.
  std::string ElapsedText() const;

 private:
  static int64_t NowMs();
  void WriteEvent(const _struct_progress_view& view);
  std::string LineText(const _struct_progress_view& view) const;

  std::map<int, _struct_progress_day> m_mapDays;
  CJsonLines& m_json;
  bool m_bTerminal;
  bool m_bQuiet;
  mutable std::mutex m_mtx;
  CRunProgress m_progress;          // guarded by m_mtx
  int m_nIndex = -1;                // the current day's record; guarded by m_mtx
  bool m_bDayEndedUnshown = false;  // a day ended since the last event; guarded by m_mtx
  // Waiting thread only.
  CProgressThrottle m_lineThrottle{10000};
  CProgressThrottle m_eventThrottle{1000};
  std::string m_strShown;  // the terminal line as last drawn
  bool m_bLineOpen = false;
  bool m_bEnded = false;
};

// The chosen days of process (after BeginRun) by their day record index,
// each with the recording files its folders below saveFolder hold now, as
// the walk lists them, listed through fileSystem.
std::map<int, _struct_progress_day> ListProgressDays(const CRecoverProcess& process, plat::CFileSystem& fileSystem,
                                                     const std::string& saveFolder);
// "H:MM:SS" of milliseconds.
std::string DurationText(int64_t milliseconds);

}  // namespace m4cli
