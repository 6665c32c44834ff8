#include "DayRebuild.h"

#include "FrameProbe.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "RecoverProcess.h"
#include "RegionReader.h"

namespace {

// The resolution code of a JPEG recording file, from its header as read
// ahead (a decode of its first picture); -1 for other codecs and for a
// picture the JPEG library has a message about (written where the walk
// decodes it).
int PrefetchedResolution(const std::string&, const _struct_file_region& region, CRegionReader& reader) {
  if (region.llBytes < kFileHeaderBytes) return -1;
  _struct_file_header header;
  DecodeFileHeader(region.bytes.data(), header);
  return GetJpegResolutionOfOpenFileSilently(reader, header);
}

}  // namespace

CDayRebuild::CDayRebuild(CRecoverProcess& process, int day, const std::string& saveFolder)
    : m_process(process), m_nDay(day) {
  // The files of this day are stamped as they are first read.
  m_process.Files().ForgetReads();
  // Beside the start of the day's database, which touches no recording file.
  plat::CFileSystem& fileSystem = m_process.Files().FileSystem();
  m_futStart = std::async(std::launch::async, [&fileSystem, saveFolder, day] {
    _struct_day_start start;
    start.listing = ListDayFolder(fileSystem, saveFolder, day);
    start.prefetch = std::make_unique<CRegionPrefetch>(fileSystem, PrefetchListOf(start.listing, saveFolder, day),
                                                       PrefetchedResolution);
    return start;
  });
}

CDayRebuild::~CDayRebuild() { EndWalk(); }

void CDayRebuild::TakeStart() {
  if (!m_futStart.valid()) return;
  _struct_day_start start = m_futStart.get();
  m_listing = std::move(start.listing);
  m_process.Files().StartPrefetch(std::move(start.prefetch));
}

EDayWalk CDayRebuild::Walk(int index, _struct_item_info& item, _struct_run_summary& summary, unsigned& nFailDetail) {
  const EDayWalk result = WalkCameras(index, item, summary, nFailDetail);
  EndWalk();
  return result;
}

void CDayRebuild::EndWalk() {
  m_process.m_recordFile.StopPrefetch();
  m_process.m_recordFile.ForgetReads();
  m_listing = _struct_day_listing{};
  m_arListed = CCntInfoArray{};
  m_arRows = CCntInfoArray{};
  m_setRecordings = {};
}

EDayWalk CDayRebuild::WalkCameras(int index, _struct_item_info& item, _struct_run_summary& summary,
                                  unsigned& nFailDetail) {
  TakeStart();
  if (m_listing.nResult != 0) {
    WRITE_LOG(m_process.m_log, LOG_ERR, -1, "{3001}GetNumericFolderList() [err:%d][date:%d]", m_listing.nResult,
              m_nDay);
    nFailDetail = IDS_DETAIL_DAY_FOLDER;
    return EDayWalk::Failed;
  }
  if (m_listing.arCamera.empty()) {
    WRITE_LOG(m_process.m_log, LOG_INF, -1, "{1004}arCamID is Empty [date:%d]", m_nDay);
    return EDayWalk::NoCamera;
  }
  for (const _struct_camera_listing& camera : m_listing.arCamera) {
    switch (WalkCamera(camera, index, item, summary, nFailDetail)) {
      case EStep::Next: break;
      case EStep::Failed: return EDayWalk::Failed;
      case EStep::Cancelled: return EDayWalk::Cancelled;
    }
  }
  return EDayWalk::Walked;
}

CDayRebuild::EStep CDayRebuild::WalkCamera(const _struct_camera_listing& listing, int index,
                                           _struct_item_info& item, _struct_run_summary& summary,
                                           unsigned& nFailDetail) {
  const EStep step = WalkCameraFiles(listing, index, item, summary, nFailDetail);
  CRecordFileOps& files = m_process.Files();
  files.ForgetReadsUnder(GetRecordPath(files.m_strRepairFolder, m_nDay, listing.nCamera, -1, -1, ""));
  return step;
}

CDayRebuild::EStep CDayRebuild::WalkCameraFiles(const _struct_camera_listing& listing, int index,
                                                _struct_item_info& item, _struct_run_summary& summary,
                                                unsigned& nFailDetail) {
  CRecoverProcess& process = m_process;
  const int camera = listing.nCamera;
  if (process.IsCancelPoint(ECancelPoint::BeforeCamera, camera)) return EStep::Cancelled;
  item.nPercent = 0;
  item.strStatus = FormatStatusNumber(LoadStringAnsi(IDS_STATUS_CAMERA), camera);
  process.StoreItem(index, item, &summary);

  const int joinedBefore = process.m_nJoined;
  const int deletedBefore = process.m_nDeleted;
  int rc = process.GetRecordedList(m_arListed, m_nDay, listing);
  summary.nFilesJoined += process.m_nJoined - joinedBefore;
  summary.nFilesDeleted += process.m_nDeleted - deletedBefore;
  if (RemovalFailed(camera, nFailDetail)) return EStep::Failed;
  if (rc != 0) {
    WRITE_LOG(process.m_log, LOG_ERR, camera, "{3002}GetRecordedList() [err:%d][date:%d]", rc, m_nDay);
    nFailDetail = rc == kRecordFileDiskFailed ? DiskFailureDetail(process.m_recordFile.LastDiskError())
                                              : IDS_DETAIL_CAMERA_FOLDER;
    return EStep::Failed;
  }
  if (m_arListed.empty()) {
    WRITE_LOG(process.m_log, LOG_INF, camera, "{1005}arCNT is Empty [date:%d]", m_nDay);
    return EStep::Next;
  }
  // The delete option deletes only while the settings file names cameras:
  // without them every camera would count as unregistered.
  if (process.m_runOptions.bDeleteUnregistered && process.MayDeleteUnregistered()) {
    item.bDeleteDone = 1;
    process.StoreItem(index, item, &summary);
    if (!process.IsCameraRegistered(camera)) {
      process.DeleteData(camera, m_nDay, m_arListed);
      if (RemovalFailed(camera, nFailDetail)) return EStep::Failed;
      summary.nFilesDeleted += static_cast<int>(m_arListed.size());
      process.StoreItem(index, item, &summary);
      WRITE_LOG(process.m_log, LOG_INF, camera, "{1003}DeleteData() [date:%d]", m_nDay);
      return EStep::Next;
    }
  }

  m_arRows.clear();
  const size_t count = m_arListed.size();
  for (size_t j = 0; j < count; ++j) {
    if (process.IsCancelPoint(ECancelPoint::BeforeFile, camera)) return EStep::Cancelled;
    _struct_cnt_info record = m_arListed[j];
    const EFileRead read = ReadFile(camera, record, summary);
    if (RemovalFailed(camera, nFailDetail)) return EStep::Failed;
    if (read == EFileRead::DiskFailed) {
      nFailDetail = DiskFailureDetail(process.m_recordFile.LastDiskError());
      return EStep::Failed;
    }
    if (read == EFileRead::Changing) {
      // An index without the file would drop what only the old index knows of it.
      nFailDetail = IDS_DETAIL_INSERT_FILES;
      return EStep::Failed;
    }
    if (read == EFileRead::Removed) continue;
    m_arRows.push_back(std::move(record));
    item.nPercent = static_cast<int>(100 * (j + 1) / count);
    process.StoreItem(index, item, &summary);
  }
  if (m_arRows.empty()) return EStep::Next;

  if (process.IsCancelPoint(ECancelPoint::BeforeInsert, camera)) return EStep::Cancelled;
  if (process.m_dbManager.GetCntReserveFromOldDB(m_arRows) == kOldValuesUnreadable) {
    // The old index holds values that would be lost with it: it stays.
    WRITE_LOG(process.m_log, LOG_ERR, camera, "{3031}GetCntReserveFromOldDB() [err:%d][date:%d]",
              kOldValuesUnreadable, m_nDay);
    nFailDetail = IDS_DETAIL_OLD_INDEX_UNREADABLE;
    return EStep::Failed;
  }
  rc = process.m_dbManager.InsertCNTArray(m_arRows);
  if (rc != 0) {
    WRITE_LOG(process.m_log, LOG_ERR, camera, "{3004}InsertCNTArray() [err:%d][date:%d]", rc, m_nDay);
    nFailDetail = IDS_DETAIL_INSERT_FILES;
    return EStep::Failed;
  }
  summary.nFilesIndexed += static_cast<int>(m_arRows.size());
  for (const auto& row : m_arRows) m_setRecordings.insert(_struct_recording_key{row.cam_id, row.rec_id});
  summary.nRecordings = static_cast<int>(m_setRecordings.size());
  process.StoreItem(index, item, &summary);
  return EStep::Next;
}

CDayRebuild::EFileRead CDayRebuild::ReadFile(int camera, _struct_cnt_info& record, _struct_run_summary& summary) {
  CRecordFileOps& files = m_process.Files();
  const std::string path = files.GetRecordFilePath(m_nDay, record);
  const int rc = m_process.ReadRecordFile(m_nDay, record, path);
  // Only to count repairs: the completeness check that GetCNTInfo made
  // before any repair (no second look at the file).
  const bool bDamaged = files.GetCNTCheckResult() != 0;
  // A file another program writes is kept as it is, and so is the day's old index.
  if (rc != 0 && m_process.KeepChangingFile(files, camera, rc, path)) return EFileRead::Changing;
  if (!CRecordFileOps::IsUnusable(rc) && rc != 0) {
    // A file whose repair could not write it keeps its frames for the next run.
    WRITE_LOG(m_process.m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc,
              path.c_str());
    return EFileRead::DiskFailed;
  }
  if (rc != 0) {
    // A file the disk would not remove (or the quarantine could not take) is no deleted file.
    if (m_process.RemoveUnusable(m_nDay, path, rc) == 0) ++summary.nFilesDeleted;
    WRITE_LOG(m_process.m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc,
              path.c_str());
    return EFileRead::Removed;
  }
  if (bDamaged) ++summary.nFilesRepaired;
  GatherValues(record);
  return EFileRead::Read;
}

void CDayRebuild::GatherValues(const _struct_cnt_info& record) {
  CRecordFileOps& files = m_process.Files();
  // The first file of a recording that gives a value decides it.
  _struct_recording_values& values = m_mapValues[_struct_recording_key{record.cam_id, record.rec_id}];
  if (values.IsComplete()) return;
  if (!values.sound && files.GetSoundInfo(record, m_nDay) == 1) values.sound = true;
  // A JPEG decode: only where the result is kept.
  if (!values.resolution) values.resolution = ::GetResolutionInfo(files, record, m_nDay);
  if (!values.starting_type) {
    const int value = files.GetStartingTypeInfo(record, m_nDay);
    if (value >= 0) values.starting_type = static_cast<uint8_t>(value);
  }
  if (!values.recording_type) {
    const int value = files.GetRecordingTypeInfo(record, m_nDay);
    if (value >= 0) values.recording_type = static_cast<uint8_t>(value);
  }
  if (!values.quality) {
    const int value = files.GetImageQualityInfo(record, m_nDay);
    if (value >= 0) values.quality = static_cast<uint8_t>(value);
  }
}

bool CDayRebuild::RemovalFailed(int camera, unsigned& nFailDetail) {
  const int err = m_process.Files().TakeRemovalFailure();
  if (err == 0) return false;
  WRITE_LOG(m_process.m_log, LOG_ERR, camera,
            "{3038}RemoveRecordFile() Not Moved To The Quarantine, Kept [err:%d][date:%d]", err, m_nDay);
  nFailDetail = DiskFailureDetail(err);
  return true;
}
