/*
 * Turns the events of a run into the counts, percent, rate and time left that View hands out.
 * Start resets everything, each day is then bracketed by StartDay and EndDay with FileDone in
 * between, and Finish closes the run. The events after Start pass their times through Clamp, so
 * the run's clock never goes back. The throttle at the end keeps its own time and shares nothing
 * with the run.
 */
#include "RunProgress.h"

#include <algorithm>

int64_t CRunProgress::Clamp(int64_t nowMs) {
  m_llLastMs = std::max(m_llLastMs, nowMs);
  return m_llLastMs;
}

void CRunProgress::Start(int64_t nowMs, int daysTotal, int64_t filesTotal) {
  *this = CRunProgress();
  m_llStartMs = nowMs;
  m_llLastMs = nowMs;
  m_nDaysTotal = std::max(daysTotal, 0);
  m_llFilesTotal = std::max<int64_t>(filesTotal, 0);
}

void CRunProgress::StartDay(int64_t nowMs, int day, int64_t dayFiles) {
  Clamp(nowMs);
  m_nDay = day;
  m_llDayFiles = std::max<int64_t>(dayFiles, 0);
  m_llDayDone = 0;
}

void CRunProgress::FileDone(int64_t nowMs) {
  Clamp(nowMs);
  ++m_llDayDone;
  ++m_llFilesDone;
  // A day with more files than its listing said: the total grows with it.
  m_llFilesTotal = std::max(m_llFilesTotal, m_llFilesDone);
  KeepPercent();
}

void CRunProgress::EndDay(int64_t nowMs) {
  Clamp(nowMs);
  // The files of the day the walk did not reach are done with it.
  if (m_llDayDone < m_llDayFiles) m_llFilesDone += m_llDayFiles - m_llDayDone;
  m_llFilesTotal = std::max(m_llFilesTotal, m_llFilesDone);
  m_llDayFiles = 0;
  m_llDayDone = 0;
  ++m_nDaysDone;
  m_nDaysTotal = std::max(m_nDaysTotal, m_nDaysDone);
  // View takes the pace of the ended days from these two, so the count is stored after the
  // unreached files were added.
  m_llFilesAtDayEnd = m_llFilesDone;
  m_llDayEndMs = m_llLastMs;
  KeepPercent();
}

void CRunProgress::KeepPercent() {
  // 199 of 200 files give 99, and 200 of 200 are held at 99 too.
  const int64_t percent = m_llFilesTotal > 0 ? m_llFilesDone * 100 / m_llFilesTotal : 0;
  m_nPercentShown = static_cast<int>(std::min<int64_t>(std::max<int64_t>(percent, m_nPercentShown), 99));
}

void CRunProgress::Finish(int64_t nowMs) {
  Clamp(nowMs);
  m_bFinished = true;
}

_struct_progress_view CRunProgress::View(int64_t nowMs) const {
  _struct_progress_view view;
  const int64_t now = std::max(m_llLastMs, nowMs);
  view.nDay = m_nDay;
  view.nDaysDone = m_nDaysDone;
  view.nDaysTotal = m_nDaysTotal;
  view.llFilesDone = m_llFilesDone;
  view.llFilesTotal = m_llFilesTotal;
  view.llElapsedMs = now - m_llStartMs;
  view.bFinished = m_bFinished;
  if (m_bFinished) {
    view.nPercent = 100;
    view.llEtaMs = 0;
  } else {
    view.nPercent = m_nPercentShown;
  }
  if (view.llElapsedMs > 0) view.dFilesPerSecond = static_cast<double>(m_llFilesDone) * 1000.0 / view.llElapsedMs;
  if (!m_bFinished && m_llFilesDone > 0 && view.llElapsedMs >= 1000) {
    const double left = static_cast<double>(m_llFilesTotal - m_llFilesDone);
    view.llEtaMs = static_cast<int64_t>(left * static_cast<double>(view.llElapsedMs) / static_cast<double>(m_llFilesDone));
    if (m_llFilesAtDayEnd > 0 && m_llDayEndMs > m_llStartMs) {
      const double pace = static_cast<double>(m_llDayEndMs - m_llStartMs) / static_cast<double>(m_llFilesAtDayEnd);
      const double afterDays = static_cast<double>(m_llFilesTotal - m_llFilesAtDayEnd) * pace;
      // Say 40 of 100 files were done when a day ended at 80 s: 2 s each, so 120 s for the other
      // 60. At 90 s with 50 done, the rate says 90 s and this says 110 s, which is shown.
      const int64_t byDays = static_cast<int64_t>(afterDays) - (now - m_llDayEndMs);
      view.llEtaMs = std::max(view.llEtaMs, byDays);
    }
  }
  return view;
}

bool CProgressThrottle::IsDue(int64_t nowMs) {
  // A refused call leaves the last time alone, so frequent calls cannot put off the next line.
  if (m_bWritten && nowMs - m_llLastMs < m_llIntervalMs) return false;
  m_bWritten = true;
  m_llLastMs = nowMs;
  return true;
}
