// One day of a repair run: the day's rebuild from its new database to the
// swap, with the walk over the day's recording files and every step the walk
// takes on a file (the recorded file list of a camera with the joins of its
// extended files, reading a file, removing an unusable one, keeping one that
// another program changes, deleting an unregistered camera's files, telling
// the run what was changed), and the reading ahead of the files' header
// regions that serves it.
//
// A CDayRebuild lives for one day of CRecoverProcess::DoRecover and holds
// the day's state: its record and summary, the failure detail, the values of
// its recordings. Rebuild lists the day's folders once (beside the start of
// the day's database); that listing is both the list the reading ahead works
// through and the walk's list of cameras, hours and files (an hour with
// extended files is listed again after their joins). It starts the reading
// ahead then and ends it when the walk ends; every file of the day it
// removes or copies goes through CRecordFileOps's change operations, which
// give up the file's read-ahead region first.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "CameraRegister.h"
#include "DayListing.h"
#include "IndexRecords.h"
#include "LogWriter.h"
#include "RcvDataBaseManager.h"
#include "RecordFileOps.h"
#include "RecordInfoRecords.h"
#include "RunRecords.h"

// What a day's rebuild asks of the run it belongs to. CRecoverProcess
// answers for its runs; each call is made on the worker thread.
class CDayRunLink {
 public:
  // The day record index and its summary replaced, as one step against the
  // copies the owner makes of them.
  virtual void StoreItem(int index, const _struct_item_info& item, const _struct_run_summary& summary) = 0;
  // A cancel point (camera -1 in the database phase): true when a stop was asked for.
  virtual bool IsCancelPoint(ECancelPoint point, int camera) = 0;
  // Whether the delete option may delete now (the settings file names cameras).
  virtual bool MayDeleteUnregistered() = 0;
  // What the settings file says of the camera: registered, unregistered, or
  // nothing clear (then the delete option leaves its recordings alone).
  virtual _struct_camera_registration CameraRegistration(int camera) = 0;
  // The delete option leaves the camera's recordings of day alone, for reason.
  virtual void RefuseDeleteOfCamera(int camera, int day, const std::string& reason) = 0;
  // From here the day record index shows the database manager's progress
  // as its percent (-1: no day does).
  virtual void SetDatabaseItem(int index) = 0;
  // A recording file the run repaired, joined or removed, right after the change.
  virtual void TellAction(const _struct_file_action& action) = 0;
  // The walk is through with one more of the day's listed recording files.
  virtual void FileDone() = 0;

 protected:
  ~CDayRunLink() = default;
};

// What a day's rebuild works with: the run's objects, lent for the day.
struct _struct_day_run {
  CDayRunLink& link;
  const std::string& strRepairFolder;  // the save folder, as the run was given it
  CRecordFileOps& recordFile;      // the recording files below it
  CRcvDataBaseManager& dbManager;  // the day's index databases
  CLogWriter& log;                 // the run's log (source module RecoverProcess)
  const _struct_run_options& options;
};

// How a day's rebuild ended.
enum class EDayOutcome {
  Finished,   // the new index is in place, or the day has no camera (its databases removed)
  Failed,     // a step failed (logged); FailDetail says which, or the cause on the disk
  Cancelled,  // a cancel request was seen
};

class CDayRebuild {
 public:
  // A chosen day of a run: the day record index, whose working copy is item.
  CDayRebuild(const _struct_day_run& run, int index, const _struct_item_info& item);
  // The steps of one day outside a run's walk (the forwarders of
  // CRecoverProcess): no record is published.
  CDayRebuild(const _struct_day_run& run, int day);
  // Ends the reading ahead (waiting for a listing still being made).
  ~CDayRebuild();
  CDayRebuild(const CDayRebuild&) = delete;
  CDayRebuild& operator=(const CDayRebuild&) = delete;

  // The day's rebuild: its files read from saveFolder, its new index made
  // below baseFolder and swapped in. Publishes the record and the summary as
  // it goes, and once more before it returns Failed or Cancelled; ending a
  // failed or cancelled day (the old index back) is the caller's.
  EDayOutcome Rebuild(const std::string& saveFolder, const std::string& baseFolder);
  // The day's record and summary as the rebuild left them.
  const _struct_item_info& Item() const { return m_item; }
  const _struct_run_summary& Summary() const { return m_summary; }
  // The status detail string of a Failed day.
  unsigned FailDetail() const { return m_nFailDetail; }

  // The main recording files of a camera from its folders as listing found
  // them, after joining its extended files (see
  // CRecoverProcess::GetRecordedList). -1 when the camera folder could not
  // be listed; kRecordFileDiskFailed when a change of a file failed on the
  // disk; else 0.
  int GetRecordedList(CCntInfoArray& list, const _struct_camera_listing& listing);
  // Deletes every file of list (camera's files of the day). 0.
  int DeleteData(int camera, const CCntInfoArray& list);

 private:
  enum class EStep { Next, Failed, Cancelled };
  // GetCNTInfo of one listed file and the values of its recording.
  enum class EFileRead {
    Read,        // the file gives a row
    Removed,     // the file was unusable, and removed
    DiskFailed,  // its repair failed on the disk: kept, and the day stops
    Changing,    // another program writes it: kept, and the day stops
  };
  // What the listing thread makes: the day's listing and the reading ahead
  // of its files, made beside the start of the day's database.
  struct _struct_day_start {
    _struct_day_listing listing;
    std::unique_ptr<CRegionPrefetch> prefetch;
  };

  // ---- the day (DayRebuild.cpp)
  // Starts listing the day's folders and reading their files ahead.
  void StartListing(const std::string& saveFolder);
  // Waits for the listing and hands the reading ahead to the recording files (once).
  void TakeStart();
  // The per-recording rows, then the swap.
  EDayOutcome WriteRecordings();
  EDayOutcome Fail(unsigned detail);
  EDayOutcome Cancel();
  // The day's percent and status, published.
  void SetProgress(int percent, const std::string& status);
  void Publish();
  // "RepairDate" of the settings file, unless in automatic mode.
  void WriteRepairDate(const std::string& value);

  // ---- the walk (DayRebuild.cpp)
  enum class EDayWalk { Walked, NoCamera, Failed, Cancelled };
  EDayWalk Walk();
  EDayWalk WalkCameras();
  // Ends the reading ahead and gives up what only the walk used.
  void EndWalk();
  // WalkCameraFiles, after which the stamps of the camera's files are
  // forgotten: no later step of the day changes them.
  EStep WalkCamera(const _struct_camera_listing& listing);
  EStep WalkCameraFiles(const _struct_camera_listing& listing);
  // True when the camera's folder, or one of its hour folders, listed when
  // the day started is no folder any more (renamed or removed by another
  // program): logged, and the failure detail set.
  bool FolderGone(const _struct_camera_listing& listing);
  // The delete option on an unregistered camera: its files deleted (Next),
  // or the day failed. bDeleted false when the camera's files are indexed.
  EStep DeleteIfUnregistered(int camera, bool& bDeleted);
  // Reads every listed file of the camera into m_arRows.
  EStep ReadCameraFiles(int camera);
  // The camera's minute rows into the new database.
  EStep InsertCameraRows(int camera);
  EFileRead ReadFile(int camera, _struct_cnt_info& record);
  // The values of the file's recording that no earlier file of it gave, kept
  // by the database manager.
  void GatherValues(const _struct_cnt_info& record);
  // True when a removal of a recording file failed since the last look (a
  // quarantine that could not move it: the file is kept): logged, and the
  // failure detail names the disk's failure.
  bool RemovalFailed(int camera);

  // ---- the steps on a camera's files (DayRebuildFiles.cpp)
  // Joins the extended file name of the hour folder into its main file. 0,
  // or kRecordFileDiskFailed when a change of a file failed on the disk
  // (every file kept).
  int JoinExtendedFile(int camera, int hour, const std::string& folder, const std::string& name);
  // How the reading of a join's two files ended.
  enum class EJoinParts {
    Join,        // both read (or repaired, or the main file made): join them
    LeaveAlone,  // another program writes one, or the extended file is gone
    DiskFailed,  // a change of a file failed on the disk (every file kept)
  };
  // The join's reading of the extended file record (its path extPath), then
  // of its main file mainPath under the recording id baseId; an unusable
  // one is removed, a missing main file made from the extended file.
  EJoinParts ReadJoinParts(int camera, _struct_cnt_info& record, const std::string& extPath,
                           const std::string& mainPath, const std::string& baseId);
  // GetCNTInfo of the file at path, telling the run of a repair it made.
  int ReadRecordFile(_struct_cnt_info& record, const std::string& path);
  // Removes the unusable file at path (GetCNTInfo gave rc): 0 or the removal's error.
  int RemoveUnusable(const std::string& path, int rc);
  // After GetCNTInfo failed with rc on path: true when another program
  // changed the file since it was read, which then is neither deleted nor
  // indexed but left for the next run (logged).
  bool KeepChangingFile(int camera, int rc, const std::string& path);
  void TellAction(EFileAction action, const std::string& path, const std::string& mainPath,
                  const std::string& reason);
  // A recording file whose name's minute is no minute of an hour is left alone: logged.
  void LogMinuteLeftAlone(int camera, const std::string& path);

  _struct_day_run m_run;
  int m_nDay;
  int m_nIndex = -1;            // the day record; -1 outside a run's walk
  _struct_item_info m_item;     // its working copy
  _struct_run_summary m_summary;
  unsigned m_nFailDetail = 0;   // status detail string of a failed day
  std::future<_struct_day_start> m_futStart;
  // The day's folders as listed when the day started: the walk and the
  // reading ahead take the same files in the same order.
  _struct_day_listing m_listing;
  CCntInfoArray m_arListed;  // the files of the camera being walked
  CCntInfoArray m_arRows;    // its minute rows
};
