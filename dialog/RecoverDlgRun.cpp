// The repair dialog's run control: start, progress poll, cancel, the
// automatic second pass, the orphaned mirror databases, the automatic exit,
// and the end of the dialog.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform.h"
#include "PlatLinks.h"
#include "PlatShell.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "RecoverDlg.h"

namespace {

// Drives a repair from start to end and closes the dialog. StartRecover hands the ticked rows to
// m_process and starts the worker; from then on a 100 ms timer polls the process, copies changes
// to the list and, once the worker is joined, leads to FinishRun or EndCancelledRun. The first
// complete run posts a second start, and only the second one removes orphaned databases and arms
// the automatic exit. m_bNowDoing tells the handlers whether a click or a close means cancel, and
// it stays set until the worker has ended.
constexpr int kProgressPeriodMs = 100;
constexpr int kAutoExitDelayMs = 5000;
constexpr int kEmptyStartQuitDelayMs = 3000;
constexpr int kExitWorkerStillRunning = 1;

// True when the save folder is there and holds at least one day folder: an
// unmounted store shows at most an empty mount point.
bool IsStorePresent(const std::string& saveFolder) {
  if (plat::GetPathKind(saveFolder) != plat::EPathKind::Folder) return false;
  std::vector<std::string> days;
  GetDayFolderList(saveFolder, days);
  return !days.empty();
}

bool IsDayFolderName(const std::string& name) {
  // Twelve characters are "zel_" plus an eight-digit day, as in "zel_20240305".
  return name.size() == 12 && name.compare(0, 4, "zel_") == 0 && IsDigitString(name.substr(4));
}

std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() == plat::kPathSep) path.pop_back();
  return path;
}

}  // namespace

// ---------------------------------------------------------------- worker

CRecoverWorker::~CRecoverWorker() {
  // Also true when no thread was ever started or it was joined before, so the usual destruction
  // passes here.
  if (WaitFor(0)) return;
  // The thread still uses objects that are about to go: end the program
  // here rather than let it work on freed memory.
  std::_Exit(kExitWorkerStillRunning);
}

bool CRecoverWorker::Start(CRecoverProcess& process) {
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (m_thread.joinable()) return false;
  // Must be cleared before the thread exists: a leftover true would make the new run look ended,
  // and clearing it later could wipe out the thread's own signal.
  m_bEnded = false;
  // The thread holds references to this object and to process, so both must outlive it.
  m_thread = std::thread([this, &process] {
    CRecoverProcess::RecoverThread(&process);
    // Set as the thread's last step; whoever sees it true can join without a noticeable wait.
    m_bEnded = true;
  });
  return true;
}

// A negative time waits without limit, and 0 looks once and returns at once. The end flag is
// tested before the deadline, so a thread that has already ended is joined even with 0. The
// caller's thread is blocked meanwhile.
bool CRecoverWorker::WaitFor(int milliseconds) {
  if (!m_thread.joinable()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!m_bEnded.load()) {
    if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_thread.join();
  return true;
}

// ---------------------------------------------------------------- start and cancel

void CRecoverDlg::OnStartButton() {
  m_view.FocusList();
  if (m_bNowDoing) {
    RequestCancel();
    // A cancelled second pass must not count for the next start, which begins again with a first
    // pass.
    g_bSecondPass = false;
  } else {
    StartRecover();
  }
}

void CRecoverDlg::UpdateStartButton() {
  m_view.SetControlText(IDC_BTN_START, LoadStringAnsi(m_bNowDoing ? IDS_BUTTON_CANCEL : IDS_BUTTON_START));
}

// Puts the rows back to their starting values in the process and on screen. It runs only when no
// worker is left, since it changes the items the worker would be writing.
void CRecoverDlg::ResetDayRows() {
  m_process.ResetItems();
  for (int row = 0; row < m_process.GetItemCount(); ++row) {
    const _struct_item_info item = m_process.GetItem(row);
    m_view.SetItemText(row, 1, PercentText(item.nPercent));
    m_view.SetItemText(row, 2, item.strStatus);
  }
  m_process.ClearDone();
}

void CRecoverDlg::StartRecover() {
  // A new run never overlaps the previous worker, which may still be
  // writing the end of its run.
  m_worker.WaitFor(-1);
  ResetDayRows();
  std::vector<int> rows;
  m_listDate.GetCheckedItems(rows);
  // The ticked rows are stored before the lock is switched on further down, so the lock has the
  // set of this run and not that of an earlier one.
  m_listDate.m_arLockCheck = rows;
  if (rows.empty()) {
    // Nobody is there to tick a day in automatic mode, so the program pauses for three seconds and
    // quits; otherwise the dialog just stays idle.
    if (g_bAutoMode) {
      m_view.WaitMilliseconds(kEmptyStartQuitDelayMs);
      m_view.PostQuit();
    }
    return;
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1000}Start Recover");

  _struct_run_options options;
  options.bDeleteUnregistered = m_view.GetControlCheck(IDC_CHK_DELETE) == 1;
  options.bAutoMode = g_bAutoMode;
  options.settingsFile = CSettingsFile::Program();
  // The worker receives nothing but the process object, so folder, rows and options must be in it
  // before the thread starts.
  m_process.BeginRun(m_process.GetRepairFolder(), rows, options);
  // Set before UpdateStartButton, which picks the button's caption from it.
  m_bNowDoing = 1;
  m_listDate.m_bLockCheck = 1;

  UpdateStartButton();
  m_view.EnableControl(IDC_BTN_BROWSE, false);
  m_view.EnableControl(IDC_CHK_DELETE, false);
  m_view.SetTimer(TIMER_PROGRESS, kProgressPeriodMs);
  m_view.EnableControl(IDC_COMBO_CAMERA, false);
  if (!m_pSleepInhibitor) m_pSleepInhibitor = std::make_unique<plat::CSleepInhibitor>("Rebuilding the recording index");
  m_worker.Start(m_process);
}

void CRecoverDlg::RequestCancel() {
  WRITE_LOG(m_log, LOG_INF, -1, "{1001}Cancel Recover");
  // A driver that has just ended keeps its "finished": the poll sees the end.
  m_process.RequestCancel();
  // The folder controls come back when the worker has ended (progress poll).
}

void CRecoverDlg::OnClose() {
  // During a run the close box only asks for a cancel and the window stays open; it closes on a
  // later request, once the run has ended.
  if (m_bNowDoing) {
    RequestCancel();
  } else {
    m_view.EndDialog();
  }
}

void CRecoverDlg::OnCancel() { OnClose(); }

// ---------------------------------------------------------------- progress

void CRecoverDlg::OnTimer(unsigned id) {
  if (id == TIMER_PROGRESS) {
    OnProgressTimer();
  } else if (id == TIMER_AUTO_EXIT) {
    OnAutoExitTimer();
  }
}

void CRecoverDlg::OnProgressTimer() {
  // The timer is stopped while the poll works and is set again only on the paths where the run
  // goes on.
  m_view.KillTimer(TIMER_PROGRESS);
  bool allDone = true;
  // Read before the rows: if the driver finishes during the loop, the old state sends this call to
  // another poll. Read afterwards, "finished" could meet rows seen as undone, and a complete run
  // would be taken for a cancelled one.
  const int state = m_process.GetRunState();
  for (int index : m_process.GetSelect()) {
    const _struct_item_info live = m_process.GetItem(index);
    // The row number fits m_arItemInfo because BuildDayList filled it and the process from the
    // same vector.
    _struct_item_info& shown = m_arItemInfo[static_cast<size_t>(index)];
    if (live.nPercent != shown.nPercent || live.strStatus != shown.strStatus) {
      m_view.SetItemText(index, 1, PercentText(live.nPercent));
      m_view.SetItemText(index, 2, live.strStatus);
      shown = live;
      m_view.EnsureVisible(index);
    }
    if (!live.bDone) allDone = false;
  }
  // The run is over only when its worker has ended: it still writes the
  // outcome of the run after the last day.
  if ((allDone || state == RECOVER_FINISHED) && !m_worker.JoinIfEnded()) {
    m_view.SetTimer(TIMER_PROGRESS, kProgressPeriodMs);
    return;
  }
  // Tested before the state, so a cancel that arrives after the last day is done still counts as a
  // complete run.
  if (allDone) {
    FinishRun();
  } else if (state == RECOVER_FINISHED) {
    EndCancelledRun();
  } else {
    m_view.SetTimer(TIMER_PROGRESS, kProgressPeriodMs);
  }
}

// Compares the day list with the rows on screen by count and by date, and redraws only when they
// differ; true means it did. The ticks are carried over by date, since row numbers shift: if day 6
// appears between ticked days 5 and 7, day 7 moves from row 1 to row 2 and keeps its tick, while
// day 6 stays cleared.
bool CRecoverDlg::MatchRowsToDayList(const std::vector<int>& previousDays) {
  std::vector<_struct_item_info> days;
  for (int row = 0; row < m_process.GetItemCount(); ++row) days.push_back(m_process.GetItem(row));
  bool same = days.size() == static_cast<size_t>(m_view.GetItemCount());
  for (size_t i = 0; same && i < days.size(); ++i) {
    same = DayFromListText(m_view.GetItemText(static_cast<int>(i), 0)) == days[i].nDate;
  }
  if (same) return false;
  // Days came or went: show the new list with the same days ticked.
  m_view.DeleteAllItems();
  ShowDayList();
  for (size_t i = 0; i < days.size(); ++i) {
    bool ticked = false;
    for (int day : previousDays) ticked = ticked || day == days[i].nDate;
    m_view.SetItemCheck(static_cast<int>(i), ticked ? CHECK_TICKED : CHECK_CLEARED);
  }
  return true;
}

void CRecoverDlg::FinishRun() {
  // Cleared first, because the start posted below would otherwise be taken as a cancel by
  // OnStartButton.
  m_bNowDoing = 0;
  m_pSleepInhibitor.reset();
  m_listDate.Unlock();
  UpdateStartButton();
  if (!g_bSecondPass) {
    g_bSecondPass = true;
    std::vector<int> rows;
    std::vector<int> tickedDays;
    m_listDate.GetCheckedItems(rows);
    // Dates are collected before the list is rebuilt, while the row numbers still match the rows
    // on screen.
    for (int row : rows) tickedDays.push_back(DayFromListText(m_view.GetItemText(row, 0)));
    BuildDayList();
    MatchRowsToDayList(tickedDays);
    // The folder controls stay disabled between the two passes, as this return skips the code that
    // enables them.
    m_view.PostCommand(IDC_BTN_START);
    return;
  }
  g_bSecondPass = false;
  DeleteOrphanIndexDB();
  if (!g_bAutoMode) {
    m_view.EnableControl(IDC_BTN_BROWSE, true);
    m_view.EnableControl(IDC_CHK_DELETE, true);
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1006}Recover Done");
  if (m_view.GetControlCheck(IDC_CHK_AUTOEXIT) == 1) {
    WRITE_LOG(m_log, LOG_INF, -1, "{1007}Auto Exit SetTimer");
    // Leaves the user five seconds to clear the check box, which is read again when the timer
    // expires.
    m_view.SetTimer(TIMER_AUTO_EXIT, kAutoExitDelayMs);
  }
  if (!g_bAutoMode) m_view.EnableControl(IDC_COMBO_CAMERA, true);
}

// Ends a run that stopped before all its days were done: no second pass follows and no orphaned
// databases are removed.
void CRecoverDlg::EndCancelledRun() {
  m_bNowDoing = 0;
  m_pSleepInhibitor.reset();
  m_listDate.Unlock();
  UpdateStartButton();
  if (!g_bAutoMode) {
    m_view.EnableControl(IDC_BTN_BROWSE, true);
    m_view.EnableControl(IDC_CHK_DELETE, true);
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1008}Cancel Done");
  if (g_bAutoMode) m_view.SetTimer(TIMER_AUTO_EXIT, kAutoExitDelayMs);
  m_view.EnableControl(IDC_COMBO_CAMERA, true);
}

void CRecoverDlg::OnAutoExitTimer() {
  m_view.KillTimer(TIMER_AUTO_EXIT);
  const int check = m_view.GetControlCheck(IDC_CHK_AUTOEXIT);
  // Both conditions are tested again, as the box may have been cleared or a new run started since
  // the timer was set.
  if (check == 1 && !m_bNowDoing) {
    WRITE_LOG(m_log, LOG_INF, -1, "{1019}Auto Exit");
    m_view.PostQuit();
  } else {
    WRITE_LOG(m_log, LOG_INF, -1, "{1018}Auto Exit Cancel[Check:%d][m_bNowDoing:%d]", check, m_bNowDoing ? 1 : 0);
  }
}

// ---------------------------------------------------------------- end of the dialog

void CRecoverDlg::StopWorkerForDestroy() {
  // No running thread means there is nothing to wait for; one that has just ended is still joined,
  // so that IsStarted is false afterwards.
  if (!m_worker.IsActive()) {
    m_worker.JoinIfEnded();
    return;
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1025}OnDestroy() Waiting for the repair to stop");
  if (m_worker.WaitFor(m_nStopWaitMs)) WRITE_LOG(m_log, LOG_INF, -1, "{1026}OnDestroy() The repair has stopped");
}

void CRecoverDlg::StartRecorderProgram() {
  const std::string program = m_strExeFolder + plat::kPathSep + (g_bCoreOnly ? "zelcore4" : "zel4") + plat::kExeSuffix;
  plat::StartProgram(program);  // a failed start is not reported
}

void CRecoverDlg::OnDestroy() {
  // The cancel comes before the wait, otherwise the worker would have no reason to stop within
  // m_nStopWaitMs.
  if (m_bNowDoing) RequestCancel();
  StopWorkerForDestroy();
  plat::NamedMutexRelease(g_hMutex);
  g_hMutex = nullptr;
  StartRecorderProgram();
  WRITE_LOG(m_log, LOG_INF, -1, "{1010}Exit This Program");
  if (m_worker.IsStarted()) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3014}OnDestroy() The repair did not stop within %d s; the program ends now",
              m_nStopWaitMs / 1000);
    // Returning would let the dialog and its process object be destroyed under the running thread.
    // _Exit runs no destructors, so whatever must still happen, such as the log line, has to come
    // before it.
    std::_Exit(kExitWorkerStillRunning);
  }
}

// ---------------------------------------------------------------- orphaned mirror databases

void CRecoverDlg::CollectIndexDBFiles(const std::string& folder, std::vector<std::string>& paths) {
  std::vector<plat::_struct_find_entry> entries;
  if (!plat::ListFolder(folder, "*", entries)) return;
  for (const plat::_struct_find_entry& entry : entries) {
    // Following "." or ".." would make the recursion go round without end.
    if (entry.strName == "." || entry.strName == "..") continue;
    const std::string path = folder + plat::kPathSep + entry.strName;
    // Never leave the mirror tree through a link.
    if (plat::GetLinkKind(path) != plat::ELinkKind::None) continue;
    const plat::EPathKind kind = plat::GetPathKind(path);
    if (kind == plat::EPathKind::Folder) {
      CollectIndexDBFiles(path, paths);
    } else if (kind == plat::EPathKind::File) {
      const size_t dot = entry.strName.rfind('.');
      // Only the part from the last dot counts, in lower case: "a.db" is taken, "a.db.bak" and
      // "a.DB" are not.
      if (dot != std::string::npos && entry.strName.compare(dot, std::string::npos, ".db") == 0) paths.push_back(path);
    }
  }
}

void CRecoverDlg::DeleteOrphanIndexDB() {
  const std::string programFolder = plat::GetProgramFolder();
  const std::string root = programFolder + "index";
  const plat::EPathKind rootKind = plat::GetPathKind(root);
  if (rootKind == plat::EPathKind::Missing || rootKind == plat::EPathKind::Error) return;
  std::vector<std::string> paths;
  // The paths are gathered completely before the first removal, so the walk does not run over a
  // tree that is changing.
  CollectIndexDBFiles(root, paths);
  for (const std::string& db : paths) {
    // For a file in ".../zel_20240305" this is the day folder in the mirror. The separator is cut
    // off so that NameOf gives "zel_20240305" and the next FolderOf goes up one level.
    const std::string mirrorDay = WithoutTrailingSeparator(plat::FolderOf(db));
    const std::string dayName = plat::NameOf(mirrorDay);
    if (!IsDayFolderName(dayName)) continue;
    const std::string saveFolder =
        GetSaveFolderFromMirror(programFolder, WithoutTrailingSeparator(plat::FolderOf(mirrorDay)));
    // If the store is not mounted, every day would look missing and good databases would be
    // deleted; such entries are left alone.
    if (saveFolder.empty() || !IsStorePresent(saveFolder)) continue;
    const std::string dayFolder = saveFolder + plat::kPathSep + dayName;
    // Only a day folder known to be missing makes the database an orphan; a path that could not be
    // examined keeps it.
    if (plat::GetPathKind(dayFolder) != plat::EPathKind::Missing) continue;
    WRITE_LOG(m_log, LOG_INF, -1, "{0000}delete db [%s] because no save folder [%s%c]", db.c_str(), dayFolder.c_str(),
              plat::kPathSep);
    plat::FileRemove(db);
    plat::FolderRemove(mirrorDay);
  }
}
