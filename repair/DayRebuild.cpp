#include "DayRebuild.h"

#include <cstdio>

#include "CameraRegister.h"
#include "FrameProbe.h"
#include "Platform.h"
#include "RecoverCommon.h"
#include "RegionReader.h"
#include "ResourceText.h"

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

std::string DayText(int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", day);
  return buffer;
}

}  // namespace

CDayRebuild::CDayRebuild(const _struct_day_run& run, int index, const _struct_item_info& item)
    : m_run(run), m_nDay(item.nDate), m_nIndex(index), m_item(item) {}

CDayRebuild::CDayRebuild(const _struct_day_run& run, int day) : m_run(run), m_nDay(day) {}

CDayRebuild::~CDayRebuild() { EndWalk(); }

// ---------------------------------------------------------------- the day

EDayOutcome CDayRebuild::Rebuild(const std::string& saveFolder, const std::string& baseFolder) {
  m_summary.bVisited = 1;
  Publish();
  // The day's files are read ahead from here until the walk ends.
  StartListing(saveFolder);
  CRcvDataBaseManager& db = m_run.dbManager;
  const int rc = db.InitializeDataBase(m_nDay, GetRecordPath(baseFolder, m_nDay, -1, -1, -1, ""));
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, -1, "{3000}InitializeDataBase() [err:%d][date:%d]", rc, m_nDay);
    const unsigned detail = rc == kOldValuesUnreadable ? IDS_DETAIL_OLD_INDEX_UNREADABLE : IDS_DETAIL_INIT_DATABASE;
    // Where a step of the day's databases failed on the disk, its cause is the detail.
    return Fail(db.DiskError() != 0 ? DiskFailureDetail(db.DiskError()) : detail);
  }
  // The old values carried over are read beside the walk.
  db.PrefetchCntReserve();
  WriteRepairDate(DayText(m_nDay));

  switch (Walk()) {
    case EDayWalk::Walked: break;
    case EDayWalk::Failed: return Fail(m_nFailDetail);
    case EDayWalk::Cancelled: return Cancel();
    case EDayWalk::NoCamera:
      db.DeleteDataBaseAll();
      m_item.bDone = 1;
      SetProgress(100, LoadStringAnsi(IDS_STATUS_FINISHED));
      WriteRepairDate("RepairOK");
      return EDayOutcome::Finished;
  }
  return WriteRecordings();
}

EDayOutcome CDayRebuild::WriteRecordings() {
  CRcvDataBaseManager& db = m_run.dbManager;
  SetProgress(0, LoadStringAnsi(IDS_STATUS_WRITING_INDEX));
  m_run.link.SetDatabaseItem(m_nIndex);
  // GetIdxAndInsert looks for a cancel request itself.
  m_run.link.IsCancelPoint(ECancelPoint::DatabasePhase, -1);
  int rc = db.GetIdxAndInsert();
  m_run.link.SetDatabaseItem(-1);
  WriteRepairDate("RepairOK");
  if (rc == 2) return Cancel();
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, -1, "{3005}GetIdxAndInsert() [err:%d][date:%d]", rc, m_nDay);
    return Fail(rc == kOldValuesUnreadable ? IDS_DETAIL_OLD_INDEX_UNREADABLE : IDS_DETAIL_INSERT_RECORDINGS);
  }
  rc = db.FinalizeDataBase();
  if (rc != 0) {
    // The new database could not take the live name: the old one stays.
    WRITE_LOG(m_run.log, LOG_ERR, -1, "{3007}FinalizeDataBase() [err:%d][date:%d]", rc, m_nDay);
    return Fail(db.DiskError() != 0 ? DiskFailureDetail(db.DiskError()) : IDS_DETAIL_INSERT_RECORDINGS);
  }
  m_item.bDone = 1;
  SetProgress(100, LoadStringAnsi(IDS_STATUS_FINISHED));
  return EDayOutcome::Finished;
}

EDayOutcome CDayRebuild::Fail(unsigned detail) {
  m_nFailDetail = detail;
  Publish();
  return EDayOutcome::Failed;
}

EDayOutcome CDayRebuild::Cancel() {
  Publish();
  return EDayOutcome::Cancelled;
}

void CDayRebuild::SetProgress(int percent, const std::string& status) {
  m_item.nPercent = percent;
  m_item.strStatus = status;
  Publish();
}

void CDayRebuild::Publish() {
  if (m_nIndex >= 0) m_run.link.StoreItem(m_nIndex, m_item, m_summary);
}

void CDayRebuild::WriteRepairDate(const std::string& value) {
  if (!m_run.options.bAutoMode)
    WriteMainKey(m_run.options.settingsFile, m_run.log, "RepairDate", value, kRepairDateWriteError);
}

void CDayRebuild::StartListing(const std::string& saveFolder) {
  // The files of this day are stamped as they are first read.
  m_run.recordFile.ForgetReads();
  // Beside the start of the day's database, which touches no recording file.
  plat::CFileSystem& fileSystem = m_run.recordFile.FileSystem();
  const int day = m_nDay;
  m_futStart = std::async(std::launch::async, [&fileSystem, saveFolder, day] {
    _struct_day_start start;
    start.listing = ListDayFolder(fileSystem, saveFolder, day);
    start.prefetch = std::make_unique<CRegionPrefetch>(fileSystem, PrefetchListOf(start.listing, saveFolder, day),
                                                       PrefetchedResolution);
    return start;
  });
}

void CDayRebuild::TakeStart() {
  if (!m_futStart.valid()) return;
  _struct_day_start start = m_futStart.get();
  m_listing = std::move(start.listing);
  m_run.recordFile.StartPrefetch(std::move(start.prefetch));
}

// ---------------------------------------------------------------- the walk

CDayRebuild::EDayWalk CDayRebuild::Walk() {
  const EDayWalk result = WalkCameras();
  EndWalk();
  return result;
}

void CDayRebuild::EndWalk() {
  // A start not taken (the day failed before its walk): its reading ahead ends here.
  if (m_futStart.valid()) m_futStart.get();
  m_run.recordFile.StopPrefetch();
  m_run.recordFile.ForgetReads();
  m_listing = _struct_day_listing{};
  m_arListed = CCntInfoArray{};
  m_arRows = CCntInfoArray{};
}

CDayRebuild::EDayWalk CDayRebuild::WalkCameras() {
  TakeStart();
  if (m_listing.nResult != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, -1, "{3001}GetNumericFolderList() [err:%d][date:%d]", m_listing.nResult, m_nDay);
    m_nFailDetail = IDS_DETAIL_DAY_FOLDER;
    return EDayWalk::Failed;
  }
  if (m_listing.arCamera.empty()) {
    WRITE_LOG(m_run.log, LOG_INF, -1, "{1004}arCamID is Empty [date:%d]", m_nDay);
    return EDayWalk::NoCamera;
  }
  for (const _struct_camera_listing& camera : m_listing.arCamera) {
    switch (WalkCamera(camera)) {
      case EStep::Next: break;
      case EStep::Failed: return EDayWalk::Failed;
      case EStep::Cancelled: return EDayWalk::Cancelled;
    }
  }
  return EDayWalk::Walked;
}

CDayRebuild::EStep CDayRebuild::WalkCamera(const _struct_camera_listing& listing) {
  const EStep step = WalkCameraFiles(listing);
  m_run.recordFile.ForgetReadsUnder(GetRecordPath(m_run.strRepairFolder, m_nDay, listing.nCamera, -1, -1, ""));
  return step;
}

CDayRebuild::EStep CDayRebuild::WalkCameraFiles(const _struct_camera_listing& listing) {
  const int camera = listing.nCamera;
  if (m_run.link.IsCancelPoint(ECancelPoint::BeforeCamera, camera)) return EStep::Cancelled;
  SetProgress(0, FormatStatusNumber(LoadStringAnsi(IDS_STATUS_CAMERA), camera));

  if (FolderGone(listing)) return EStep::Failed;
  const int rc = GetRecordedList(m_arListed, listing);
  if (RemovalFailed(camera)) return EStep::Failed;
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3002}GetRecordedList() [err:%d][date:%d]", rc, m_nDay);
    m_nFailDetail = rc == kRecordFileDiskFailed ? DiskFailureDetail(m_run.recordFile.LastDiskError())
                                                : IDS_DETAIL_CAMERA_FOLDER;
    return EStep::Failed;
  }
  if (m_arListed.empty()) {
    WRITE_LOG(m_run.log, LOG_INF, camera, "{1005}arCNT is Empty [date:%d]", m_nDay);
    return EStep::Next;
  }
  bool bDeleted = false;
  if (DeleteIfUnregistered(camera, bDeleted) == EStep::Failed) return EStep::Failed;
  if (bDeleted) return EStep::Next;
  const EStep read = ReadCameraFiles(camera);
  // Files of a folder that went while they were read are no unusable files:
  // the day keeps its old index rather than lose their rows.
  if (read == EStep::Next && FolderGone(listing)) return EStep::Failed;
  if (read != EStep::Next || m_arRows.empty()) return read;
  return InsertCameraRows(camera);
}

bool CDayRebuild::FolderGone(const _struct_camera_listing& listing) {
  // Only what the listing found as folders: the camera's folder when its
  // hours were listed, an hour's folder when its files were.
  if (listing.nResult != 0) return false;
  std::vector<std::string> folders = {GetRecordPath(m_run.strRepairFolder, m_nDay, listing.nCamera, -1, -1, "")};
  for (const _struct_hour_listing& hour : listing.arHour) {
    if (!hour.arName.empty())
      folders.push_back(GetRecordPath(m_run.strRepairFolder, m_nDay, listing.nCamera, hour.nHour, -1, ""));
  }
  for (const std::string& folder : folders) {
    if (plat::GetEntryKind(folder) == plat::EEntryKind::Folder) continue;
    WRITE_LOG(m_run.log, LOG_ERR, listing.nCamera,
              "{3039}GetRecordedList() Folder Gone During The Run [date:%d][path:%s]: the day keeps its old index",
              m_nDay, folder.c_str());
    m_nFailDetail = IDS_DETAIL_CAMERA_FOLDER;
    return true;
  }
  return false;
}

CDayRebuild::EStep CDayRebuild::DeleteIfUnregistered(int camera, bool& bDeleted) {
  bDeleted = false;
  // The delete option deletes only while the settings file names cameras:
  // without them every camera would count as unregistered.
  if (!m_run.options.bDeleteUnregistered || !m_run.link.MayDeleteUnregistered()) return EStep::Next;
  m_item.bDeleteDone = 1;
  Publish();
  const _struct_camera_registration registration = m_run.link.CameraRegistration(camera);
  if (registration.nState == ECameraRegistration::Unknown)
    m_run.link.RefuseDeleteOfCamera(camera, m_nDay, registration.strReason);
  if (registration.nState != ECameraRegistration::Unregistered) return EStep::Next;
  DeleteData(camera, m_arListed);
  for (size_t j = 0; j < m_arListed.size(); ++j) m_run.link.FileDone();
  if (RemovalFailed(camera)) return EStep::Failed;
  m_summary.nFilesDeleted += static_cast<int>(m_arListed.size());
  Publish();
  WRITE_LOG(m_run.log, LOG_INF, camera, "{1003}DeleteData() [date:%d]", m_nDay);
  bDeleted = true;
  return EStep::Next;
}

CDayRebuild::EStep CDayRebuild::ReadCameraFiles(int camera) {
  m_arRows.clear();
  const size_t count = m_arListed.size();
  for (size_t j = 0; j < count; ++j) {
    if (m_run.link.IsCancelPoint(ECancelPoint::BeforeFile, camera)) return EStep::Cancelled;
    _struct_cnt_info record = m_arListed[j];
    const EFileRead read = ReadFile(camera, record);
    m_run.link.FileDone();
    if (RemovalFailed(camera)) return EStep::Failed;
    if (read == EFileRead::DiskFailed) {
      m_nFailDetail = DiskFailureDetail(m_run.recordFile.LastDiskError());
      return EStep::Failed;
    }
    if (read == EFileRead::Changing) {
      // An index without the file would drop what only the old index knows of it.
      m_nFailDetail = IDS_DETAIL_INSERT_FILES;
      return EStep::Failed;
    }
    if (read == EFileRead::Removed) continue;
    m_arRows.push_back(std::move(record));
    m_item.nPercent = static_cast<int>(100 * (j + 1) / count);
    Publish();
  }
  return EStep::Next;
}

CDayRebuild::EStep CDayRebuild::InsertCameraRows(int camera) {
  if (m_run.link.IsCancelPoint(ECancelPoint::BeforeInsert, camera)) return EStep::Cancelled;
  CRcvDataBaseManager& db = m_run.dbManager;
  if (db.GetCntReserveFromOldDB(m_arRows) == kOldValuesUnreadable) {
    // The old index holds values that would be lost with it: it stays.
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3031}GetCntReserveFromOldDB() [err:%d][date:%d]", kOldValuesUnreadable,
              m_nDay);
    m_nFailDetail = IDS_DETAIL_OLD_INDEX_UNREADABLE;
    return EStep::Failed;
  }
  const int rc = db.InsertCNTArray(m_arRows);
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3004}InsertCNTArray() [err:%d][date:%d]", rc, m_nDay);
    m_nFailDetail = IDS_DETAIL_INSERT_FILES;
    return EStep::Failed;
  }
  m_summary.nFilesIndexed += static_cast<int>(m_arRows.size());
  // Every file read so far gave its values, and its row is in now: the
  // recordings of the values are those of the rows written.
  m_summary.nRecordings = static_cast<int>(db.RecordingCount());
  Publish();
  return EStep::Next;
}

CDayRebuild::EFileRead CDayRebuild::ReadFile(int camera, _struct_cnt_info& record) {
  CRecordFileOps& files = m_run.recordFile;
  const std::string path = files.GetRecordFilePath(m_nDay, record);
  const int rc = ReadRecordFile(record, path);
  // Only to count repairs: the completeness check that GetCNTInfo made
  // before any repair (no second look at the file).
  const bool bDamaged = files.GetCNTCheckResult() != 0;
  // A file another program writes is kept as it is, and so is the day's old index.
  if (rc != 0 && KeepChangingFile(camera, rc, path)) return EFileRead::Changing;
  if (!CRecordFileOps::IsUnusable(rc) && rc != 0) {
    // A file whose repair could not write it keeps its frames for the next run.
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, path.c_str());
    return EFileRead::DiskFailed;
  }
  if (rc != 0) {
    // A file the disk would not remove (or the quarantine could not take) is no deleted file.
    if (RemoveUnusable(path, rc) == 0) ++m_summary.nFilesDeleted;
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, path.c_str());
    return EFileRead::Removed;
  }
  if (bDamaged) ++m_summary.nFilesRepaired;
  GatherValues(record);
  return EFileRead::Read;
}

void CDayRebuild::GatherValues(const _struct_cnt_info& record) {
  CRecordFileOps& files = m_run.recordFile;
  const int day = m_nDay;
  // The first file of a recording that gives a value decides it.
  m_run.dbManager.UpdateRecordingValues(
      _struct_recording_key{record.cam_id, record.rec_id}, [&files, &record, day](_struct_recording_values& values) {
        if (values.IsComplete()) return;
        if (!values.sound && files.GetSoundInfo(record, day) == 1) values.sound = true;
        // A JPEG decode: only where the result is kept.
        if (!values.resolution) values.resolution = ::GetResolutionInfo(files, record, day);
        if (!values.starting_type) {
          const int value = files.GetStartingTypeInfo(record, day);
          if (value >= 0) values.starting_type = static_cast<uint8_t>(value);
        }
        if (!values.recording_type) {
          const int value = files.GetRecordingTypeInfo(record, day);
          if (value >= 0) values.recording_type = static_cast<uint8_t>(value);
        }
        if (!values.quality) {
          const int value = files.GetImageQualityInfo(record, day);
          if (value >= 0) values.quality = static_cast<uint8_t>(value);
        }
      });
}

bool CDayRebuild::RemovalFailed(int camera) {
  const int err = m_run.recordFile.TakeRemovalFailure();
  if (err == 0) return false;
  WRITE_LOG(m_run.log, LOG_ERR, camera, "{3038}RemoveRecordFile() Not Moved To The Quarantine, Kept [err:%d][date:%d]",
            err, m_nDay);
  m_nFailDetail = DiskFailureDetail(err);
  return true;
}
