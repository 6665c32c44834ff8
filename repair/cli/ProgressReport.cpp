/*
 * Turns the rebuild's day and file notices into a progress line for people and progress events for
 * scripts. DayStarted, FileDone and DayEnded only update the shared counters under m_mtx. Show,
 * called repeatedly, copies a view of them under the same lock and prints after releasing it, so
 * slow output does not hold up the work. End writes the last state once, and Show then does
 * nothing more.
 */
#include "ProgressReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "DayListing.h"
#include "RebuildReport.h"

namespace m4cli {

std::string DurationText(int64_t milliseconds) {
  // Negative times count as 0 and parts of a second are cut off: 3725999 ms becomes 3725 s, shown
  // as 1:02:05.
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

std::map<int, _struct_progress_day> ListProgressDays(const CRecoverProcess& process, plat::CFileSystem& fileSystem,
                                                     const std::string& saveFolder) {
  std::map<int, _struct_progress_day> days;
  for (int index : process.GetSelect()) {
    // The key is the day's index in the process, not its date. The entry is made before the files
    // are counted, so a day without files still counts in the number of days.
    _struct_progress_day& day = days[index];
    day.nDay = process.GetItem(index).nDate;
    const _struct_day_listing listing = ListDayFolder(fileSystem, saveFolder, day.nDay);
    for (const _struct_camera_listing& camera : listing.arCamera) {
      for (const _struct_hour_listing& hour : camera.arHour) day.llFiles += static_cast<int64_t>(hour.arName.size());
    }
  }
  return days;
}

namespace {

// The local date and time of now, "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);  // the waiting thread only
  char text[32] = "";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

}  // namespace

CProgressReport::CProgressReport(const std::map<int, _struct_progress_day>& days, CJsonLines& json, bool bTerminal,
                                 bool bQuiet)
    : m_mapDays(days), m_json(json), m_bTerminal(bTerminal), m_bQuiet(bQuiet) {
  // FilesTotal reads m_mapDays, which the initialiser list has already set.
  m_progress.Start(NowMs(), static_cast<int>(days.size()), FilesTotal());
}

int64_t CProgressReport::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t CProgressReport::FilesTotal() const {
  int64_t total = 0;
  for (const auto& [index, day] : m_mapDays) total += day.llFiles;
  return total;
}

void CProgressReport::DayStarted(int index) {
  const auto found = m_mapDays.find(index);
  // An index that was not listed gets a default day instead of failing.
  const _struct_progress_day day = found == m_mapDays.end() ? _struct_progress_day() : found->second;
  std::lock_guard<std::mutex> lock(m_mtx);
  m_nIndex = index;
  m_progress.StartDay(NowMs(), day.nDay, day.llFiles);
}

void CProgressReport::FileDone() {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_progress.FileDone(NowMs());
}

void CProgressReport::DayEnded() {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_progress.EndDay(NowMs());
  // Makes the next Show write an event even when the throttle is not due. Two days ending between
  // two calls of Show share one event.
  m_bDayEndedUnshown = true;
}

std::string CProgressReport::LineText(const _struct_progress_view& view) const {
  // Counts the day in work as well: with 2 of 5 days done this is 3, and 5 once finished. The
  // minimum keeps it at 5 between the end of the last day and Finish.
  const int dayNumber = std::min(view.nDaysDone + (view.bFinished ? 0 : 1), view.nDaysTotal);
  // Before a day has started, the first listed day stands in.
  const int day = view.nDay != 0 ? view.nDay : (m_mapDays.empty() ? 0 : m_mapDays.begin()->second.nDay);
  char text[256];
  std::snprintf(text, sizeof text, "day %d/%d %s  %lld/%lld files  %3d %%  %.1f files/s  elapsed %s  left %s",
                dayNumber, view.nDaysTotal, day != 0 ? DayLabel(day).c_str() : "-",
                static_cast<long long>(view.llFilesDone), static_cast<long long>(view.llFilesTotal), view.nPercent,
                view.dFilesPerSecond, DurationText(view.llElapsedMs).c_str(),
                view.llEtaMs < 0 ? "?" : DurationText(view.llEtaMs).c_str());
  return text;
}

void CProgressReport::WriteEvent(const _struct_progress_view& view) {
  const int day = view.nDay != 0 ? view.nDay : (m_mapDays.empty() ? 0 : m_mapDays.begin()->second.nDay);
  CJson event = Event("progress");
  event["day"] = DayText(day);
  event["days_done"] = view.nDaysDone;
  event["days_total"] = view.nDaysTotal;
  event["files_done"] = view.llFilesDone;
  event["files_total"] = view.llFilesTotal;
  event["percent"] = view.nPercent;
  // Cuts the rate to one decimal without rounding: 12.37 becomes 123, then 12.3.
  event["files_per_s"] = static_cast<double>(static_cast<int64_t>(view.dFilesPerSecond * 10.0)) / 10.0;
  event["elapsed_s"] = Seconds(view.llElapsedMs);
  // A negative value means the time left is not known; scripts get null, where the text line shows
  // "?".
  if (view.llEtaMs < 0) {
    event["eta_s"] = nullptr;
  } else {
    event["eta_s"] = Seconds(view.llEtaMs);
  }
  m_json.Write(event);
}

void CProgressReport::Show(const CRecoverProcess& process) {
  if (m_bEnded) return;
  const int64_t now = NowMs();
  _struct_progress_view view;
  bool bDayEnded = false;
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    view = m_progress.View(now);
    bDayEnded = m_bDayEndedUnshown;
    // Cleared under the same lock that read it, so a day ending just after this keeps its flag for
    // the next call.
    m_bDayEndedUnshown = false;
    index = m_nIndex;
  }
  // IsDue stands first, so the throttle is asked on each call, also when a day's end already
  // forces the event.
  if ((m_eventThrottle.IsDue(now) || bDayEnded) && m_json.IsEnabled()) WriteEvent(view);
  if (m_bQuiet) return;
  if (!m_bTerminal) {
    if (m_lineThrottle.IsDue(now)) {
      std::printf("%s  %s\n", LocalTimeText().c_str(), LineText(view).c_str());
      std::fflush(stdout);
    }
    return;
  }
  std::string line = LineText(view);
  if (index >= 0) line += "  " + process.GetItem(index).strStatus;
  // An unchanged line is not redrawn, unless CloseLine has ended it since; then it must be printed
  // again. m_strShown and m_bLineOpen are used without the lock, so Show, CloseLine and End belong
  // on one thread.
  if (line == m_strShown && m_bLineOpen) return;
  m_strShown = line;
  m_bLineOpen = true;
  // The carriage return goes back to the line's start and the escape sequence clears what a longer
  // earlier text left behind.
  std::printf("\r%s\x1b[K", line.c_str());
  std::fflush(stdout);
}

void CProgressReport::CloseLine() {
  // Ends the open terminal line so that other text starts on a line of its own.
  if (m_bLineOpen) std::printf("\n");
  m_bLineOpen = false;
  std::fflush(stdout);
}

void CProgressReport::End(bool bFinished) {
  if (m_bEnded) return;
  m_bEnded = true;
  const int64_t now = NowMs();
  _struct_progress_view view;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    // A run that was stopped skips Finish, so its last line shows how far it got.
    if (bFinished) m_progress.Finish(now);
    view = m_progress.View(now);
  }
  // Both throttles are passed by here, so the final state is written however recent the last
  // output was.
  if (m_json.IsEnabled()) WriteEvent(view);
  if (m_bQuiet) return;
  if (m_bTerminal) {
    std::printf("\r%s\x1b[K\n", LineText(view).c_str());
  } else {
    std::printf("%s  %s\n", LocalTimeText().c_str(), LineText(view).c_str());
  }
  m_bLineOpen = false;
  std::fflush(stdout);
}

std::string CProgressReport::ElapsedText() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return DurationText(m_progress.View(NowMs()).llElapsedMs);
}

}  // namespace m4cli
