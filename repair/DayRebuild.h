// One day of a repair run: the walk over the day's recording files, from the
// camera folders to the minute rows written per camera, with the reading
// ahead of the files' header regions that serves it.
//
// A CDayRebuild lives for one day of CRecoverProcess::DoRecover. When it is
// made it lists the day's folders once (beside the start of the day's
// database); that listing is both the list the reading ahead works through
// and the walk's list of cameras, hours and files (an hour with extended
// files is listed again after their joins). It starts the reading ahead
// then and ends it when it goes; every file of the day it removes or copies
// goes through CRecordFileOps's change operations, which give up the file's
// read-ahead region first. Its result is the day's per-recording values (the
// minute rows are in the new database by then).
#pragma once

#include <future>
#include <memory>
#include <string>
#include <unordered_set>

#include "DayListing.h"
#include "IndexRecords.h"
#include "RecordInfoRecords.h"

class CRecoverProcess;
struct _struct_item_info;
struct _struct_run_summary;

// How a day's walk ended.
enum class EDayWalk {
  Walked,     // every camera walked: the per-recording rows come next
  NoCamera,   // the day folder holds no camera folder
  Failed,     // a day-level step failed (logged; the detail string says which
              // step, or the cause when a file could not be changed)
  Cancelled,  // a cancel request was seen
};

class CDayRebuild {
 public:
  // Starts listing the day's folders and then reading its recording files
  // ahead, in the walk's order, on a thread of their own; Walk waits for the
  // listing.
  CDayRebuild(CRecoverProcess& process, int day, const std::string& saveFolder);
  // Ends the reading ahead.
  ~CDayRebuild();
  CDayRebuild(const CDayRebuild&) = delete;
  CDayRebuild& operator=(const CDayRebuild&) = delete;

  // Walks the day's cameras: joins, checks, repairs and reads every recording
  // file and writes each camera's minute rows, publishing item and summary
  // as it goes. On Failed, nFailDetail is the status detail string. However
  // it ends, the reading ahead ends with it and what only the walk needs (the
  // listing, the stamps of the files read) is given up; Values() stays.
  EDayWalk Walk(int index, _struct_item_info& item, _struct_run_summary& summary, unsigned& nFailDetail);
  // The per-recording values gathered by Walk.
  const CRecordingValuesMap& Values() const { return m_mapValues; }

 private:
  enum class EStep { Next, Failed, Cancelled };
  // What the constructor starts: the day's listing and the reading ahead of
  // its files, made beside the caller's start of the day's database.
  struct _struct_day_start {
    _struct_day_listing listing;
    std::unique_ptr<CRegionPrefetch> prefetch;
  };
  // Waits for the listing and hands the reading ahead to the recording-file
  // object (once).
  void TakeStart();
  EDayWalk WalkCameras(int index, _struct_item_info& item, _struct_run_summary& summary, unsigned& nFailDetail);
  // Ends the reading ahead and gives up what only the walk used.
  void EndWalk();
  // WalkCameraFiles, after which the stamps of the camera's files are
  // forgotten: no later step of the day changes them.
  EStep WalkCamera(const _struct_camera_listing& listing, int index, _struct_item_info& item,
                   _struct_run_summary& summary, unsigned& nFailDetail);
  EStep WalkCameraFiles(const _struct_camera_listing& listing, int index, _struct_item_info& item,
                   _struct_run_summary& summary, unsigned& nFailDetail);
  // GetCNTInfo of one listed file and the values of its recording.
  enum class EFileRead {
    Read,        // the file gives a row
    Removed,     // the file was unusable, and removed
    DiskFailed,  // its repair failed on the disk: kept, and the day stops
    Changing,    // another program writes it: kept, and the day stops
  };
  EFileRead ReadFile(int camera, _struct_cnt_info& record, _struct_run_summary& summary);
  void GatherValues(const _struct_cnt_info& record);
  // True when a removal of a recording file failed since the last look (a
  // quarantine that could not move it: the file is kept): logged, and
  // nFailDetail names the disk's failure.
  bool RemovalFailed(int camera, unsigned& nFailDetail);

  CRecoverProcess& m_process;
  int m_nDay;
  std::future<_struct_day_start> m_futStart;
  // The day's folders as listed when the day started: the walk and the
  // reading ahead take the same files in the same order.
  _struct_day_listing m_listing;
  CRecordingValuesMap m_mapValues;
  CCntInfoArray m_arListed;  // the files of the camera being walked
  CCntInfoArray m_arRows;    // its minute rows
  std::unordered_set<_struct_recording_key, _struct_recording_key_hash> m_setRecordings;  // rows written
};
