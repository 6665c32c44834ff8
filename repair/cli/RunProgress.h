// The progress of a whole run as an operator reads it: day n of m, files
// done of the total, files per second, elapsed time and an estimate of the
// time left. Pure: the caller tells every event with the time it happened
// (milliseconds of a steady clock), so the rules are tested with a table
// of events and times.
#pragma once

#include <cstdint>

// One look at the run's progress.
struct _struct_progress_view {
  int nDay = 0;              // the day being worked on (YYYYMMDD), 0 before the first
  int nDaysDone = 0;         // days ended (done, failed or skipped), of
  int nDaysTotal = 0;        //   the days of this run
  int64_t llFilesDone = 0;   // recording files walked, of
  int64_t llFilesTotal = 0;  //   the files of this run's days
  int nPercent = 0;          // 0 to 100
  double dFilesPerSecond = 0;
  int64_t llElapsedMs = 0;
  int64_t llEtaMs = -1;      // time left; -1 while it cannot be estimated
  bool bFinished = false;
};

// Contract:
// - Counts never go backwards: nDaysDone, llFilesDone and nPercent of a
//   later view are never below those of an earlier one.
// - llFilesDone never exceeds llFilesTotal: a day that turns out to hold
//   more files than its listing said raises the total.
// - nPercent is files done of the total, rounded down, and stays below 100
//   until Finish; Finish makes it 100 (and so does it only once: a view
//   after Finish is the same). A run of no files is at 0 until Finish.
// - An ended day counts all its files as done, whatever the walk reached
//   (a failed day stops early): the rest of the run is what is left.
// - The rate is files done per second of elapsed time since Start. The time
//   left is known once at least one file is done and a second has passed
//   (-1 before), 0 at Finish. Until a day with files has ended it is the
//   files left at that rate; from then on the larger of that and the pace of
//   the ended days (their files over the time to the last day's end, which
//   holds the writing of their indexes, not only their walks) applied to the
//   files left after them, less the time since the last day's end.
// - Times before the last one given are taken as the last one.
class CRunProgress {
 public:
  // The run starts at nowMs with the days of this run (those left to do)
  // and their files as their listings count them.
  void Start(int64_t nowMs, int daysTotal, int64_t filesTotal);
  // Work on day starts, with its listed files.
  void StartDay(int64_t nowMs, int day, int64_t dayFiles);
  // One more file of the current day was walked.
  void FileDone(int64_t nowMs);
  // The current day ended (in any way).
  void EndDay(int64_t nowMs);
  // The run ended.
  void Finish(int64_t nowMs);
  _struct_progress_view View(int64_t nowMs) const;

 private:
  int64_t Clamp(int64_t nowMs);
  // The percent of the counts now, never below an earlier one (a grown total
  // lowers the share, not what was shown).
  void KeepPercent();
  int64_t m_llStartMs = 0;
  int64_t m_llLastMs = 0;
  int m_nDay = 0;
  int m_nDaysDone = 0;
  int m_nDaysTotal = 0;
  int64_t m_llFilesDone = 0;
  int64_t m_llFilesTotal = 0;
  int64_t m_llDayFiles = 0;      // listed files of the current day
  int64_t m_llDayDone = 0;       // walked files of the current day
  int m_nPercentShown = 0;
  int64_t m_llFilesAtDayEnd = 0;  // files done when the last day ended
  int64_t m_llDayEndMs = 0;       // when it ended
  bool m_bFinished = false;
};

// When a line of progress is written where no line can be redrawn (a pipe,
// a file): the first at once, later ones at least intervalMs apart, and the
// last always.
class CProgressThrottle {
 public:
  explicit CProgressThrottle(int64_t intervalMs) : m_llIntervalMs(intervalMs) {}
  // True when a line is due at nowMs (and then counts as written).
  bool IsDue(int64_t nowMs);

 private:
  int64_t m_llIntervalMs;
  int64_t m_llLastMs = 0;
  bool m_bWritten = false;
};
