// The repair-process object: the driver that rebuilds the chosen days' index
// databases from the recording files, the day records it reports into, the
// outcome it records in the settings file, and the recording-file and probing
// operations it runs (forwarded to CRecordFileOps and GetResolutionInfo under
// the same names).
//
// One object lives as long as its owner (the dialog, or the command line).
// Every starter runs it the same way: the day records (SetItems), then
// BeginRun with the folder, the chosen days and the run's options, then
// DoRecover on a worker thread of its choice (RecoverThread). While the
// worker runs the owner polls the day records through GetItem and the run
// state through GetRunState, and asks for a stop with RequestCancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DayListing.h"
#include "IndexRecords.h"
#include "LogWriter.h"
#include "RcvDataBaseManager.h"
#include "RecordFileOps.h"
#include "RecordInfoRecords.h"
#include "SettingsFile.h"

// One day of the day list.
struct _struct_item_info {
  int nDate = 0;           // YYYYMMDD
  int nPercent = 0;        // 0 to 100
  std::string strStatus;   // status text
  uint8_t bDone = 0;       // the day was rebuilt completely
  uint8_t bDeleteDone = 0; // the day was treated with the delete option
};
using CItemInfoArray = std::vector<_struct_item_info>;

// What a run did to one day, kept beside its day record.
struct _struct_run_summary {
  int nFilesIndexed = 0;    // per-file rows written
  int nFilesRepaired = 0;   // damaged files repaired in place
  int nFilesDeleted = 0;    // files deleted: unreadable, or of unregistered cameras
  int nFilesJoined = 0;     // extended files joined into their main files
  int nRecordings = 0;      // recordings (camera and recording id) indexed
  uint8_t bVisited = 0;     // the run worked on the day (not skipped)
};
using CRunSummaryArray = std::vector<_struct_run_summary>;

// Run states, the same words as the database manager's.
enum : int { RECOVER_RUNNING = 0, RECOVER_CANCEL = 1, RECOVER_FINISHED = 2 };

// Status string identifiers of the language module.
enum : unsigned {
  IDS_STATUS_WAITING = 59,
  IDS_STATUS_WRITING_INDEX = 60,
  IDS_STATUS_FINISHED = 61,
  IDS_STATUS_CANCELLED = 63,
  IDS_DETAIL_DAY_FOLDER = 66,
  IDS_STATUS_CAMERA = 67,
  IDS_DETAIL_CAMERA_FOLDER = 68,
  IDS_STATUS_FAILED = 70,
  IDS_DETAIL_INIT_DATABASE = 72,
  IDS_DETAIL_INSERT_FILES = 73,
  IDS_DETAIL_INSERT_RECORDINGS = 74,
  IDS_DETAIL_DISK_FULL = 90,
  IDS_DETAIL_READ_ONLY = 91,
  IDS_DETAIL_DISK_ERROR = 92,
  IDS_DETAIL_OLD_INDEX_UNREADABLE = 93,
};

// The failure detail of a day whose files or databases could not be changed
// for the system error err: the disk is full, it is read-only, or it failed.
unsigned DiskFailureDetail(int err);

// What a run did to one recording file, as a report of the run tells it.
enum class EFileAction {
  Repaired,    // a damaged file repaired in place
  Joined,      // an extended file joined into its main file (and removed)
  JoinFailed,  // an extended file that could not be joined: the main name
               // keeps the file with more pictures, the other is removed
  Deleted,     // removed: unusable, or of an unregistered camera
};
struct _struct_file_action {
  EFileAction nAction = EFileAction::Deleted;
  int nDay = 0;
  std::string strPath;       // the file
  std::string strMainPath;   // Joined, JoinFailed: the main file
  std::string strReason;     // why, in words
};

// What a run is asked to do besides its folder and its days (BeginRun).
struct _struct_run_options {
  bool bDeleteUnregistered = false;  // recordings of cameras without "Address" are deleted
  bool bAutoMode = false;            // automatic mode: the index below the mirror folder, "RepairDate"
                                     // never written, the automatic-run keys at the end
  CSettingsFile settingsFile;        // where the cameras are read and the outcome recorded
};

// The places where the driver looks for a cancel request.
enum class ECancelPoint : int {
  BeforeCamera = 1,   // before each camera
  BeforeFile = 2,     // before each recording file
  BeforeInsert = 3,   // before the per-file rows of a camera are written
  DatabasePhase = 4,  // the per-recording rows (GetIdxAndInsert checks on its own)
};

class CRecoverProcess {
 public:
  // Every file of the store and of the index databases is listed, read,
  // written, renamed and removed through fileSystem, which must outlive the
  // process object.
  explicit CRecoverProcess(plat::CFileSystem& fileSystem = plat::SystemFileSystem());
  ~CRecoverProcess() = default;
  CRecoverProcess(const CRecoverProcess&) = delete;
  CRecoverProcess& operator=(const CRecoverProcess&) = delete;

  // ---------------------------------------------------------------- outside a run

  // The save folder, for the day list and for the recording-file operations
  // (handed to them here, once). False, and nothing changed, while the
  // driver runs.
  bool SetRepairFolder(const std::string& folder);
  const std::string& GetRepairFolder() const { return m_strRepairFolder; }
  // Replaces the day records: one per day of the folder. False, and nothing
  // changed, while the driver runs.
  bool SetItems(CItemInfoArray items);
  int GetItemCount() const;
  // bDone of every day record cleared: the next run redoes every chosen day.
  void ClearDone();

  // ---------------------------------------------------------------- starting and stopping a run

  // Prepares one run: SetRepairFolder(folder), the chosen days select
  // (indices into the day records in processing order; indices outside them
  // are dropped), the options, and both state words (this one's and the
  // database manager's) running. The caller then runs DoRecover on a thread
  // of its choice (RecoverThread). False, and nothing changed, while the
  // driver runs.
  bool BeginRun(const std::string& folder, const std::vector<int>& select, const _struct_run_options& options);
  // The one way to ask a run to stop. After BeginRun each state word goes
  // from running to cancel requested, by compare-and-swap: a run that has
  // just ended keeps "finished", so a poll always sees the end. The driver
  // stops at its next cancel point. Without a run begun both words become
  // finished. Atomic words only (no lock, no log line): safe from any thread
  // and from a loop that polls a signal-driven stop flag. True when a
  // request was made.
  bool RequestCancel();
  // A stop has been asked for and the driver has not yet stopped.
  bool IsCancelRequested() const { return m_nState.load() == RECOVER_CANCEL; }
  // RECOVER_RUNNING, RECOVER_CANCEL or RECOVER_FINISHED.
  int GetRunState() const { return m_nState.load(); }
  // The driver is running (from the start of DoRecover until it ends).
  bool IsRunning() const { return m_bRunning.load(); }
  // The chosen days of the run begun last, in processing order.
  const std::vector<int>& GetSelect() const { return m_arSelect; }
  // The options of the run begun last.
  const _struct_run_options& GetRunOptions() const { return m_runOptions; }

  // ---------------------------------------------------------------- the run

  // Worker-thread procedure: parameter is the CRecoverProcess. Runs DoRecover; 0.
  static unsigned int RecoverThread(void* parameter);
  // The driver, after BeginRun. 0 when every chosen day was visited, 2 when
  // it stopped on a cancel request.
  int DoRecover();

  // A copy of the day record index (within the day records); in the
  // database phase of that day its percent is the database manager's
  // progress.
  _struct_item_info GetItem(int index) const;
  // Days not done: 0 percent and the waiting text.
  void ResetItems();
  // The run summary of m_arItem[index] (all zero before the day was visited).
  _struct_run_summary GetSummary(int index) const;
  // True when the camera's section in the settings file has an "Address".
  bool IsCameraRegistered(int camera);
  // Whether the delete option may delete now: only while the settings file
  // tells registered cameras from the others (CameraSettingsProblem). When it
  // cannot, nothing is deleted; the first refusal of a run is logged and kept
  // (DeleteRefusal).
  bool MayDeleteUnregistered();
  // Why the delete option deleted nothing in the last run ("" when it was
  // not refused): "the settings file <path> <problem>".
  std::string DeleteRefusal() const;

  // End the day m_arItem[index] as cancelled (and the run with it) or failed.
  int SetCancelState(int index, _struct_item_info& record);
  int SetFailedState(int index, const std::string& detail, _struct_item_info& record);

  // ---------------------------------------------------------------- files of a camera

  // The main recording files of camera on day, after joining its extended
  // files. -1 when the camera folder cannot be listed; kRecordFileDiskFailed
  // when a change of a file failed on the disk (every file is kept, and the
  // camera's other files are left alone; m_recordFile.LastDiskError() names
  // the error); else 0. Hour folders above 23 and files whose minute is
  // above 59 are left alone (logged); the leftovers of stopped joins are
  // removed first.
  int GetRecordedList(CCntInfoArray& list, int day, int camera);
  // The same from the camera's folders as listing found them: an hour folder
  // with extended files is listed again after their joins.
  int GetRecordedList(CCntInfoArray& list, int day, const _struct_camera_listing& listing);
  // Deletes every file of list. 0.
  int DeleteData(int camera, int day, const CCntInfoArray& list);
  // After GetCNTInfo failed with rc on path: true when another program
  // changed the file since it was read, which then is neither deleted nor
  // indexed but left for the next run (logged).
  bool KeepChangingFile(CRecordFileOps& files, int camera, int rc, const std::string& path);

  // ---------------------------------------------------------------- recording files and probing

  int ReadFileHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext = nullptr) {
    return Files().ReadFileHeader(path, header, ext);
  }
  int ReadFileIndex(const std::string& path) { return Files().ReadFileIndex(path); }
  int CheckRecordFile(const std::string& path) { return Files().CheckRecordFile(path); }
  int GetCNTInfo(int day, _struct_cnt_info& record) { return Files().GetCNTInfo(day, record); }
  int GetDataInfo(const std::string& path, const std::string& windowStart, const std::string& windowEnd,
                  std::string& startText, std::string& endText, std::string& imageTotal) {
    return Files().GetDataInfo(path, windowStart, windowEnd, startText, endText, imageTotal);
  }
  int GetSoundInfo(const _struct_cnt_info& record, int day) { return Files().GetSoundInfo(record, day); }
  int GetResolutionInfo(const _struct_cnt_info& record, int day);
  int GetStartingTypeInfo(const _struct_cnt_info& record, int day) {
    return Files().GetStartingTypeInfo(record, day);
  }
  int GetRecordingTypeInfo(const _struct_cnt_info& record, int day) {
    return Files().GetRecordingTypeInfo(record, day);
  }
  int GetImageQualityInfo(const _struct_cnt_info& record, int day) {
    return Files().GetImageQualityInfo(record, day);
  }
  int ReconstructZel(const _struct_cnt_info& record, int day) { return Files().ReconstructZel(record, day); }
  int UniteZelData(const std::string& mainPath, const std::string& extPath) {
    return Files().UniteZelData(mainPath, extPath);
  }
  static bool IsPathExist(std::string& path) { return CRecordFileOps::IsPathExist(path); }

  // ---------------------------------------------------------------- members

  CRcvDataBaseManager m_dbManager;
  CLogWriter m_log;               // source module RecoverProcess
  CRecordFileOps m_recordFile;    // the recording files, with the one-file cache
  _struct_file_cache& m_fileCache;

  // Beside m_arItem, one per day record (resized at the start of each run).
  CRunSummaryArray m_arSummary;

  // Called on the worker thread after each replacement of a day record, with
  // its index and the new record (a front end that shows every change of
  // status uses it). Empty in normal use; set before the run.
  std::function<void(int, const _struct_item_info&)> m_fnItemStored;

  // Called on the worker thread for each recording file the run repaired,
  // joined or removed, right after the change (for a report of the run).
  // Empty in normal use; set before the run.
  std::function<void(const _struct_file_action&)> m_fnFileAction;

  // Test hook: called right before each cancel check with the point and the
  // camera (-1 in the database phase). Empty in normal use.
  std::function<void(ECancelPoint, int)> m_fnCancelPointHook;

 private:
  friend class CDayRebuild;  // the walk of one day of DoRecover
  // The run's own state, written only through the calls above.
  std::string m_strRepairFolder;  // save folder being repaired
  CItemInfoArray m_arItem;        // one record per day of the folder; guarded by m_mtxItem
  std::vector<int> m_arSelect;    // indices into m_arItem of the chosen days, in order
  std::atomic<int> m_nState;      // RECOVER_*
  std::atomic<int> m_nDBItem;     // index of the day in GetIdxAndInsert, else -1
  std::atomic<bool> m_bRunning;   // the driver is running
  std::atomic<bool> m_bRunBegun;  // from BeginRun until the driver ends
  // The options of the run begun last: the delete option (the Part's
  // m_bDeleteUnregistered), the automatic mode and the settings file.
  _struct_run_options m_runOptions;

  // The folder whose index databases the run rebuilds: the save folder or
  // its mirror folder.
  std::string ChooseIndexBaseFolder(const std::string& saveFolder) const;
  // One chosen day of DoRecover: 0 done or failed (the run goes on), 2
  // cancelled (the run ends).
  int RecoverDay(int index, _struct_item_info& item, const std::string& saveFolder, const std::string& baseFolder);
  CRecordFileOps& Files();
  // The driver has ended (finished, or stopped on a cancel request): both
  // state words finished.
  void EndRun();
  // Replaces m_arItem[index] (and its summary) as one step against GetItem.
  void StoreItem(int index, const _struct_item_info& record, const _struct_run_summary* summary = nullptr);
  bool IsCancelPoint(ECancelPoint point, int camera);
  // "MAIN" key of the settings file; logs failText (INF) when the write fails.
  void WriteMainKey(const char* key, const std::string& value, const char* failText);
  void RecordRunEnd();

  // Joins the extended file name of the hour folder into its main file. 0,
  // or kRecordFileDiskFailed when a change of a file failed on the disk
  // (every file kept).
  int JoinExtendedFile(int day, int camera, int hour, const std::string& folder, const std::string& name);
  // GetCNTInfo of the file at path, telling m_fnFileAction of a repair it made.
  int ReadRecordFile(int day, _struct_cnt_info& record, const std::string& path);
  // Removes the unusable file at path (GetCNTInfo gave rc): 0 or the removal's error.
  int RemoveUnusable(int day, const std::string& path, int rc);
  void TellAction(EFileAction action, int day, const std::string& path, const std::string& mainPath,
                  const std::string& reason);
  // A recording file whose name's minute is no minute of an hour is left alone: logged.
  void LogMinuteLeftAlone(int camera, const std::string& path);

  mutable std::mutex m_mtxItem;  // guards m_arItem and m_arSummary records against GetItem
  int m_nJoined = 0;   // extended files joined by GetRecordedList (worker only)
  int m_nDeleted = 0;  // extended files deleted by GetRecordedList (worker only)
  std::string m_strDeleteRefusal;  // see DeleteRefusal; guarded by m_mtxItem
};

// A status text with one number: the first "%d" (or "%i", "%u") takes the
// number, "%%" gives "%"; every other conversion is kept as written, so a
// text from a language module can never read beyond its argument.
std::string FormatStatusNumber(const std::string& format, int number);
// The same with one text: the first "%s" takes it.
std::string FormatStatusText(const std::string& format, const std::string& text);
