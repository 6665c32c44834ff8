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
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DayListing.h"
#include "DayRebuild.h"
#include "IndexRecords.h"
#include "LogWriter.h"
#include "RcvDataBaseManager.h"
#include "RecordFileOps.h"
#include "RecordInfoRecords.h"
#include "RunRecords.h"
#include "SettingsFile.h"

class CRecoverProcess {
 public:
  // Every file of the store and of the index databases is listed, read,
  // written, renamed and removed through fileSystem, which must outlive the
  // process object.
  explicit CRecoverProcess(plat::CFileSystem& fileSystem);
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
  // What the run's settings file says of the camera (see ReadCameraRegistration).
  _struct_camera_registration CameraRegistration(int camera) const;
  // Whether the delete option may delete now: only while the settings file
  // tells registered cameras from the others (CameraSettingsProblem). When it
  // cannot, nothing is deleted; the first refusal of a run is logged and kept
  // (DeleteRefusal).
  bool MayDeleteUnregistered();
  // Why the delete option deleted nothing in the last run ("" when it was
  // not refused): "the settings file <path> <problem>".
  std::string DeleteRefusal() const;
  // The delete option leaves camera's recordings alone: the settings file
  // does not say one thing about it (reason, see GetCameraRegistration).
  // Logged once per camera and day ({3035}); kept once per camera
  // (CameraDeleteRefusals).
  void RefuseDeleteOfCamera(int camera, int day, const std::string& reason);
  // The cameras whose recordings the delete option left alone in the last
  // run, ascending, with the first reason of each.
  std::map<int, std::string> CameraDeleteRefusals() const;

  // End the day m_arItem[index] as cancelled (and the run with it) or failed.
  int SetCancelState(int index, _struct_item_info& record);
  int SetFailedState(int index, const std::string& detail, _struct_item_info& record);

  // ---------------------------------------------------------------- files of a camera
  // (the steps of a day's rebuild, CDayRebuild, on the run's save folder)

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

  // ---------------------------------------------------------------- recording files and probing

  int ReadFileHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext = nullptr) {
    return m_recordFile.ReadFileHeader(path, header, ext);
  }
  int ReadFileIndex(const std::string& path) { return m_recordFile.ReadFileIndex(path); }
  int CheckRecordFile(const std::string& path) { return m_recordFile.CheckRecordFile(path); }
  int GetCNTInfo(int day, _struct_cnt_info& record) { return m_recordFile.GetCNTInfo(day, record); }
  int GetDataInfo(const std::string& path, const std::string& windowStart, const std::string& windowEnd,
                  std::string& startText, std::string& endText, std::string& imageTotal) {
    return m_recordFile.GetDataInfo(path, windowStart, windowEnd, startText, endText, imageTotal);
  }
  int GetSoundInfo(const _struct_cnt_info& record, int day) { return m_recordFile.GetSoundInfo(record, day); }
  int GetResolutionInfo(const _struct_cnt_info& record, int day);
  int GetStartingTypeInfo(const _struct_cnt_info& record, int day) {
    return m_recordFile.GetStartingTypeInfo(record, day);
  }
  int GetRecordingTypeInfo(const _struct_cnt_info& record, int day) {
    return m_recordFile.GetRecordingTypeInfo(record, day);
  }
  int GetImageQualityInfo(const _struct_cnt_info& record, int day) {
    return m_recordFile.GetImageQualityInfo(record, day);
  }
  int ReconstructZel(const _struct_cnt_info& record, int day) { return m_recordFile.ReconstructZel(record, day); }
  int UniteZelData(const std::string& mainPath, const std::string& extPath) {
    return m_recordFile.UniteZelData(mainPath, extPath);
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

  // Called on the worker thread as the run goes through its chosen days (a
  // front end that shows the whole run's progress uses them): a day starts
  // (its day record index); the walk is through with one more of the day's
  // listed recording files (read, removed as unusable, joined into its main
  // file, or deleted with its unregistered camera); a day ended (its index
  // and how), after its record was stored. Empty in normal use; set before
  // the run.
  std::function<void(int)> m_fnDayStarted;
  std::function<void()> m_fnFileDone;
  std::function<void(int, EDayOutcome)> m_fnDayEnded;

  // Test hook: called right before each cancel check with the point and the
  // camera (-1 in the database phase). Empty in normal use.
  std::function<void(ECancelPoint, int)> m_fnCancelPointHook;

 private:
  // What the run's days ask of it (CDayRunLink), answered from this object.
  class CDayLink;
  // The run's own state, written only through the calls above.
  std::string m_strRepairFolder;  // save folder being repaired
  CItemInfoArray m_arItem;        // one record per day of the folder; guarded by m_mtxItem
  std::vector<int> m_arSelect;    // indices into m_arItem of the chosen days, in order
  std::atomic<int> m_nState;      // RECOVER_*
  std::atomic<int> m_nDBItem;     // index of the day in GetIdxAndInsert, else -1
  std::atomic<bool> m_bRunning;   // the driver is running
  std::atomic<bool> m_bRunBegun;  // from BeginRun until the driver ends
  // The options of the run begun last: the delete option, the automatic
  // mode and the settings file.
  _struct_run_options m_runOptions;

  // The folder whose index databases the run rebuilds: the save folder or
  // its mirror folder.
  std::string ChooseIndexBaseFolder(const std::string& saveFolder);
  // One chosen day of DoRecover: 0 done or failed (the run goes on), 2
  // cancelled (the run ends).
  int RecoverDay(int index, _struct_item_info& item, const std::string& saveFolder, const std::string& baseFolder);
  // What a day's rebuild works with, lent from this object.
  _struct_day_run DayRun(CDayRunLink& link);
  // The driver has ended (finished, or stopped on a cancel request): both
  // state words finished.
  void EndRun();
  // Replaces m_arItem[index] (and its summary) as one step against GetItem.
  void StoreItem(int index, const _struct_item_info& record, const _struct_run_summary* summary = nullptr);
  bool IsCancelPoint(ECancelPoint point, int camera);
  // "MAIN" key of the settings file; logs failText (INF) when the write fails.
  void WriteMainKey(const char* key, const std::string& value, const char* failText);
  void RecordRunEnd();

  mutable std::mutex m_mtxItem;  // guards m_arItem and m_arSummary records against GetItem
  std::string m_strDeleteRefusal;  // see DeleteRefusal; guarded by m_mtxItem
  std::map<int, std::string> m_mapCameraRefusal;  // see CameraDeleteRefusals; guarded by m_mtxItem
};
