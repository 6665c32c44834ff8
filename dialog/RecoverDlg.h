// The repair dialog: the days of one save folder with their check boxes and
// progress, the choice of the folder (by camera or with the folder picker),
// and the run control: start, progress poll, cancel, the automatic second
// pass, the removal of orphaned mirror databases, the automatic exit and the
// restart of the recorder program when the dialog is destroyed.
//
// The logic is written once; each toolkit gives it a window through
// IRecoverDlgView and forwards the window's events to the handlers below.
// Every member runs on the user-interface thread; the repair itself runs on
// one worker thread at a time (CRecoverWorker).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CheckListCtrl.h"
#include "LogWriter.h"
#include "PlatShell.h"
#include "RecoverDlgView.h"
#include "RecoverProcess.h"

// The automatic repetition of the current run has been started (user-interface
// thread only).
extern bool g_bSecondPass;

// String identifiers of the language module used by the dialog.
enum : unsigned {
  IDS_COLUMN_DAY = 52,
  IDS_COLUMN_PERCENT = 53,
  IDS_COLUMN_STATUS = 54,
  IDS_PICKER_TITLE = 55,
  IDS_NETWORK_FOLDER = 56,
  IDS_FOLDER_MISSING = 57,
  IDS_BUTTON_START = 64,
  IDS_BUTTON_CANCEL = 65,
  IDS_UNFINISHED_REPAIR = 71,
  IDS_PATH_TOO_LONG = 75,
  IDS_ALL_CAMERAS = 728,
};

// The worker thread of a run. At most one runs; a new one can start only
// after the previous one has been joined, and the object is never destroyed
// while its thread still uses the process object: when a thread is still
// running at destruction, the program ends there (the thread dies with it).
class CRecoverWorker {
 public:
  CRecoverWorker() = default;
  ~CRecoverWorker();
  CRecoverWorker(const CRecoverWorker&) = delete;
  CRecoverWorker& operator=(const CRecoverWorker&) = delete;

  // Starts RecoverThread on process. The previous thread must have been joined
  // (Join or WaitFor); false otherwise, and nothing is started.
  bool Start(CRecoverProcess& process);
  // A thread was started and has not been joined yet.
  bool IsStarted() const { return m_thread.joinable(); }
  // A started thread is still running (it may be about to return).
  bool IsActive() const { return m_thread.joinable() && !m_bEnded.load(); }
  // Waits at most milliseconds for the thread to end and joins it. True when
  // no thread is left.
  bool WaitFor(int milliseconds);
  // Joins the thread if it has ended. True when no thread is left.
  bool JoinIfEnded() { return WaitFor(0); }

 private:
  std::thread m_thread;
  std::atomic<bool> m_bEnded{false};
};

class CRecoverDlg {
 public:
  explicit CRecoverDlg(IRecoverDlgView& view);
  ~CRecoverDlg();
  CRecoverDlg(const CRecoverDlg&) = delete;
  CRecoverDlg& operator=(const CRecoverDlg&) = delete;

  // ---------------------------------------------------------------- events of the window
  // The view has created its controls (and set the icon and the list font).
  bool OnInitDialog();
  void OnStartButton();       // 1002 clicked (also posted)
  void OnBrowseButton();      // 1248 clicked
  void OnCameraSelChange();   // 1701 selection changed
  void OnTimer(unsigned id);
  void OnClose();             // the close box
  void OnCancel();            // the cancel command (Esc)
  void OnOK() {}              // the OK command (Enter): nothing
  void OnDestroy();           // the window is being destroyed
  // Notifications of the list and its header.
  void OnListItemChanged(unsigned changedMask) { m_listDate.OnItemChanged(changedMask); }
  void OnHeaderItemClicked(int item) { m_listDate.m_checkHead.OnItemClicked(item); }

  // ---------------------------------------------------------------- operations
  int BuildDayList();
  int ShowDayList();
  int BrowseFolder(std::string& folder);
  void StartRecover();
  void ResetDayRows();
  void UpdateStartButton();
  void RequestCancel();
  void DeleteOrphanIndexDB();

  // ---------------------------------------------------------------- members
  CCheckListCtrl m_listDate;
  std::vector<_struct_item_info> m_arItemInfo;  // the day records as the list last showed them
  uint8_t m_bNowDoing = 0;                       // a run is in progress
  CRecoverProcess m_process{plat::SystemFileSystem()};
  std::string m_strSaveFolder;  // the common save folder
  int m_nRepairDate = 0;        // day of an unfinished earlier repair
  CLogWriter m_log;             // source module RecoverDlg
  std::string m_strExeFolder;   // folder of the program file, without a trailing separator
  CRecoverWorker m_worker;
  // Keeps the machine awake while a run is in progress.
  std::unique_ptr<plat::CSleepInhibitor> m_pSleepInhibitor;
  // How long the destruction of the window waits for a running repair to
  // stop at its next cancel point.
  int m_nStopWaitMs = 30000;

 private:
  void ChangeRepairFolder(const std::string& folder);
  void FillCameraCombo();
  std::string ChooseRepairFolder();
  void LogModuleVersions();
  void OnProgressTimer();
  void OnAutoExitTimer();
  void ArmAutoExit();
  bool IsAutoExitDue();
  void FinishRun();
  void EndCancelledRun();
  bool MatchRowsToDayList(const std::vector<int>& previousDays);
  void StopWorkerForDestroy();
  void StartRecorderProgram();
  bool IsAcceptableFolder(std::string& folder);

  IRecoverDlgView& m_view;
  // When the automatic exit is due (the view's clock).
  std::chrono::steady_clock::time_point m_tpAutoExitDeadline{};
};

// "%d %%" of a percent, as the list shows it.
std::string PercentText(int percent);

// A text in the system's message-insert notation: %1 to %99 take the inserts
// in order (a missing one gives nothing), "%%" gives "%"; any other "%" stays.
std::string FormatInserts(const std::string& format, const std::vector<std::string>& inserts);
