#include "RecoverProcess.h"

#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "DayRebuild.h"
#include "FrameProbe.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"

namespace {

std::string ReplaceFirst(const std::string& format, const std::string& argument, std::string_view conversions) {
  std::string out;
  bool bUsed = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (!bUsed && conversions.find(next) != std::string_view::npos) {
      out += argument;
      bUsed = true;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The names the extended-file search gives that are extended files: two
// characters between the last "_" and ".zel".
bool IsExtendedFileName(const std::string& name) {
  return plat::MatchPattern(name, "??_*_??.zel") && name.size() >= 7 && name[name.size() - 7] == '_';
}

std::string DayText(int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", day);
  return buffer;
}


}  // namespace

std::string FormatStatusNumber(const std::string& format, int number) {
  return ReplaceFirst(format, std::to_string(number), "diu");
}

std::string FormatStatusText(const std::string& format, const std::string& text) {
  return ReplaceFirst(format, text, "sS");
}

unsigned DiskFailureDetail(int err) {
  if (plat::IsDiskFullError(err)) return IDS_DETAIL_DISK_FULL;
  if (plat::IsReadOnlyError(err)) return IDS_DETAIL_READ_ONLY;
  return IDS_DETAIL_DISK_ERROR;
}

CRecoverProcess::CRecoverProcess(plat::CFileSystem& fileSystem)
    : m_dbManager(fileSystem),
      m_recordFile(fileSystem),
      m_fileCache(m_recordFile.m_fileCache),
      m_nState(RECOVER_RUNNING),
      m_nDBItem(-1),
      m_bRunning(false),
      m_bRunBegun(false) {}

unsigned int CRecoverProcess::RecoverThread(void* parameter) {
  static_cast<CRecoverProcess*>(parameter)->DoRecover();
  return 0;
}

CRecordFileOps& CRecoverProcess::Files() { return m_recordFile; }

// ---------------------------------------------------------------- starting and stopping a run

bool CRecoverProcess::SetRepairFolder(const std::string& folder) {
  if (m_bRunning) return false;
  m_strRepairFolder = folder;
  m_recordFile.m_strRepairFolder = folder;
  return true;
}

bool CRecoverProcess::SetItems(CItemInfoArray items) {
  if (m_bRunning) return false;
  std::lock_guard<std::mutex> lock(m_mtxItem);
  m_arItem = std::move(items);
  return true;
}

int CRecoverProcess::GetItemCount() const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  return static_cast<int>(m_arItem.size());
}

void CRecoverProcess::ClearDone() {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  for (auto& item : m_arItem) item.bDone = 0;
}

bool CRecoverProcess::BeginRun(const std::string& folder, const std::vector<int>& select,
                               const _struct_run_options& options) {
  if (!SetRepairFolder(folder)) return false;
  const int count = GetItemCount();
  m_arSelect.clear();
  for (int index : select) {
    if (index >= 0 && index < count) m_arSelect.push_back(index);
  }
  m_runOptions = options;
  m_nState = RECOVER_RUNNING;
  m_dbManager.m_nState = DBSTATE_RUNNING;
  m_bRunBegun = true;
  return true;
}

bool CRecoverProcess::RequestCancel() {
  if (!m_bRunBegun) {
    m_nState = RECOVER_FINISHED;
    m_dbManager.m_nState = DBSTATE_FINISHED;
    return false;
  }
  int running = RECOVER_RUNNING;
  const bool bAsked = m_nState.compare_exchange_strong(running, RECOVER_CANCEL);
  running = DBSTATE_RUNNING;
  m_dbManager.m_nState.compare_exchange_strong(running, DBSTATE_CANCEL);
  return bAsked;
}

void CRecoverProcess::EndRun() {
  m_bRunning = false;
  m_dbManager.m_nState = DBSTATE_FINISHED;
  m_nState = RECOVER_FINISHED;
  m_bRunBegun = false;
}

int CRecoverProcess::GetResolutionInfo(const _struct_cnt_info& record, int day) {
  return ::GetResolutionInfo(Files(), record, day);
}

// ---------------------------------------------------------------- day records

_struct_item_info CRecoverProcess::GetItem(int index) const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  _struct_item_info item = m_arItem[static_cast<size_t>(index)];
  if (index == m_nDBItem) item.nPercent = m_dbManager.m_nProgress;
  return item;
}

_struct_run_summary CRecoverProcess::GetSummary(int index) const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  if (index < 0 || static_cast<size_t>(index) >= m_arSummary.size()) return {};
  return m_arSummary[static_cast<size_t>(index)];
}

void CRecoverProcess::ResetItems() {
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  std::lock_guard<std::mutex> lock(m_mtxItem);
  for (auto& item : m_arItem) {
    if (item.bDone) continue;
    item.nPercent = 0;
    item.strStatus = waiting;
  }
}

void CRecoverProcess::StoreItem(int index, const _struct_item_info& record, const _struct_run_summary* summary) {
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    m_arItem[static_cast<size_t>(index)] = record;
    if (summary && static_cast<size_t>(index) < m_arSummary.size())
      m_arSummary[static_cast<size_t>(index)] = *summary;
  }
  if (m_fnItemStored) m_fnItemStored(index, record);
}

bool CRecoverProcess::IsCameraRegistered(int camera) {
  std::string address = m_runOptions.settingsFile.GetProfileString(MakeCameraSection(camera), "Address", "");
  // The suite reads the value into a 260-byte buffer.
  if (address.size() > 259) address.resize(259);
  return !address.empty();
}

bool CRecoverProcess::MayDeleteUnregistered() {
  const CSettingsFile& settings = m_runOptions.settingsFile;
  const std::string problem = settings.CameraSettingsProblem();
  if (problem.empty()) return true;
  const std::string refusal = "the settings file " + settings.Path() + " " + problem;
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    if (!m_strDeleteRefusal.empty()) return false;
    m_strDeleteRefusal = refusal;
  }
  WRITE_LOG(m_log, LOG_ERR, -1,
            "{3034}DeleteData() Not Done: %s; every camera would count as unregistered, nothing is deleted",
            refusal.c_str());
  return false;
}

std::string CRecoverProcess::DeleteRefusal() const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  return m_strDeleteRefusal;
}

// ---------------------------------------------------------------- outcome

void CRecoverProcess::WriteMainKey(const char* key, const std::string& value, const char* failText) {
  if (!m_runOptions.settingsFile.WriteProfileString("MAIN", key, value)) WRITE_LOG(m_log, LOG_INF, -1, "%s", failText);
}

namespace {
constexpr const char* kRepairDateWriteError = "{1022}OnInitDialog() Repair Date Write Error. ";
}  // namespace

int CRecoverProcess::SetCancelState(int index, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = LoadStringAnsi(IDS_STATUS_CANCELLED);
  StoreItem(index, record);
  EndRun();
  WRITE_LOG(m_log, LOG_INF, -1, "{1011}SetCancelState");
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

int CRecoverProcess::SetFailedState(int index, const std::string& detail, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = FormatStatusText(LoadStringAnsi(IDS_STATUS_FAILED), detail);
  StoreItem(index, record);
  WRITE_LOG(m_log, LOG_INF, -1, "{1012}SetFailedState");
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

void CRecoverProcess::RecordRunEnd() {
  if (!m_runOptions.bAutoMode) {
    WriteMainKey("AutoRepairFailDate", "", kRepairDateWriteError);
    WriteMainKey("AutoRepairFailCounter", "0", "{1023}OnInitDialog() AutoRepair Fail Counter Write Error. ");
  } else {
    const plat::_struct_local_time now = plat::GetLocalTimeNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.nYear % 10000, now.nMonth % 100,
                  now.nDay % 100, now.nHour % 100, now.nMinute % 100, now.nSecond % 100);
    WriteMainKey("AutoRepairFailDate", stamp, "{1024}OnInitDialog() AutoRepairFail Date Write Error. ");
    std::string stored = m_runOptions.settingsFile.GetProfileString("MAIN", "AutoRepairFailCounter", "0");
    if (stored.size() > 255) stored.resize(255);
    // Leading digits as a decimal number (a text that is no number is 0); the
    // count stops at the largest int rather than wrapping to a negative one.
    long long counter = 0;
    size_t i = 0;
    while (i < stored.size() && (stored[i] == ' ' || stored[i] == '\t')) ++i;
    bool bNegative = false;
    if (i < stored.size() && (stored[i] == '+' || stored[i] == '-')) bNegative = stored[i++] == '-';
    for (; i < stored.size() && stored[i] >= '0' && stored[i] <= '9' && counter <= INT_MAX; ++i)
      counter = counter * 10 + (stored[i] - '0');
    if (bNegative) counter = -counter;
    if (counter > INT_MAX) counter = INT_MAX;
    if (counter < INT_MAX) ++counter;
    WriteMainKey("AutoRepairFailCounter", std::to_string(counter),
                 "{1023}OnInitDialog() AutoRepair Fail Counter Write Error. ");
  }
  WriteMainKey("PortableDBImportDisable", "1", "{1022}OnInitDialog() Protable DB Import Disable, write error.");
}

// ---------------------------------------------------------------- the driver

bool CRecoverProcess::IsCancelPoint(ECancelPoint point, int camera) {
  if (m_fnCancelPointHook) m_fnCancelPointHook(point, camera);
  return m_nState == RECOVER_CANCEL;
}

std::string CRecoverProcess::ChooseIndexBaseFolder(const std::string& saveFolder) const {
  const std::string mirrorFolder = GetIndexMirrorFolder(plat::GetProgramFolder(), saveFolder);
  if (m_runOptions.bAutoMode) return mirrorFolder;
  if (IsIndexPresent(saveFolder)) return saveFolder;
  if (IsIndexPresent(mirrorFolder)) return mirrorFolder;
  return saveFolder;
}

int CRecoverProcess::DoRecover() {
  m_bRunning = true;
  m_bRunBegun = true;
  const std::string saveFolder = GetRecordPath(m_strRepairFolder, -1, -1, -1, -1, "");
  const std::string baseFolder = ChooseIndexBaseFolder(saveFolder);
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    m_arSummary.assign(m_arItem.size(), _struct_run_summary());
    m_strDeleteRefusal.clear();
  }
  // Looked at before the run writes its first key: a missing settings file
  // is named as such (the run creates one without cameras).
  if (m_runOptions.bDeleteUnregistered) MayDeleteUnregistered();

  for (size_t i = 0; i < m_arSelect.size(); ++i) {
    const int index = m_arSelect[i];
    _struct_item_info item;
    {
      std::lock_guard<std::mutex> lock(m_mtxItem);
      item = m_arItem[static_cast<size_t>(index)];
    }
    if (item.bDone && (item.bDeleteDone || !m_runOptions.bDeleteUnregistered)) continue;
    if (RecoverDay(index, item, saveFolder, baseFolder) == 2) return 2;
  }

  RecordRunEnd();
  EndRun();
  return 0;
}

int CRecoverProcess::RecoverDay(int index, _struct_item_info& item, const std::string& saveFolder,
                                const std::string& baseFolder) {
  const int day = item.nDate;
  _struct_run_summary summary;
  summary.bVisited = 1;
  StoreItem(index, item, &summary);
  auto failDay = [&](unsigned detail) {
    StoreItem(index, item, &summary);
    SetFailedState(index, LoadStringAnsi(detail), item);
    return 0;
  };
  auto cancelDay = [&]() {
    StoreItem(index, item, &summary);
    SetCancelState(index, item);
    WRITE_LOG(m_log, LOG_INF, -1, "{1002}Recover Cancel Return");
    return 2;
  };
  auto finishDay = [&]() {
    item.nPercent = 100;
    item.strStatus = LoadStringAnsi(IDS_STATUS_FINISHED);
    item.bDone = 1;
    StoreItem(index, item, &summary);
  };

  // The day's files are read ahead from here until the day is left.
  CDayRebuild rebuild(*this, day, saveFolder);
  // Where a step of the day's databases failed on the disk, its cause is
  // the day's failure detail.
  auto databaseDetail = [this](unsigned detail) {
    return m_dbManager.DiskError() != 0 ? DiskFailureDetail(m_dbManager.DiskError()) : detail;
  };
  int rc = m_dbManager.InitializeDataBase(day, GetRecordPath(baseFolder, day, -1, -1, -1, ""));
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3000}InitializeDataBase() [err:%d][date:%d]", rc, day);
    return failDay(databaseDetail(rc == kOldValuesUnreadable ? IDS_DETAIL_OLD_INDEX_UNREADABLE
                                                             : IDS_DETAIL_INIT_DATABASE));
  }
  // The old values carried over are read beside the walk.
  m_dbManager.PrefetchCntReserve();
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", DayText(day), kRepairDateWriteError);

  unsigned detail = 0;
  switch (rebuild.Walk(index, item, summary, detail)) {
    case EDayWalk::Walked: break;
    case EDayWalk::Failed: return failDay(detail);
    case EDayWalk::Cancelled: return cancelDay();
    case EDayWalk::NoCamera:
      m_dbManager.DeleteDataBaseAll();
      finishDay();
      if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
      return 0;
  }

  item.nPercent = 0;
  item.strStatus = LoadStringAnsi(IDS_STATUS_WRITING_INDEX);
  StoreItem(index, item, &summary);
  m_nDBItem = index;
  if (m_fnCancelPointHook) m_fnCancelPointHook(ECancelPoint::DatabasePhase, -1);
  rc = m_dbManager.GetIdxAndInsert(rebuild.Values());
  m_nDBItem = -1;
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  if (rc == 2) return cancelDay();
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3005}GetIdxAndInsert() [err:%d][date:%d]", rc, day);
    return failDay(rc == kOldValuesUnreadable ? IDS_DETAIL_OLD_INDEX_UNREADABLE : IDS_DETAIL_INSERT_RECORDINGS);
  }
  rc = m_dbManager.FinalizeDataBase();
  if (rc != 0) {
    // The new database could not take the live name: the old one stays.
    WRITE_LOG(m_log, LOG_ERR, -1, "{3007}FinalizeDataBase() [err:%d][date:%d]", rc, day);
    return failDay(databaseDetail(IDS_DETAIL_INSERT_RECORDINGS));
  }
  finishDay();
  return 0;
}

// ---------------------------------------------------------------- files of a camera

int CRecoverProcess::GetRecordedList(CCntInfoArray& list, int day, int camera) {
  return GetRecordedList(list, day, ListCameraFolder(Files().FileSystem(), m_strRepairFolder, day, camera));
}

int CRecoverProcess::GetRecordedList(CCntInfoArray& list, int day, const _struct_camera_listing& listing) {
  list.clear();
  if (listing.nResult != 0) return -1;
  const int camera = listing.nCamera;
  CSortStringArray relisted;
  for (const _struct_hour_listing& hour : listing.arHour) {
    const std::string folder = GetRecordPath(m_strRepairFolder, day, camera, hour.nHour, -1, "");
    if (!IsHourOfDay(hour.nHour)) {
      WRITE_LOG(m_log, LOG_INF, camera, "{1304}GetRecordedList() Hour Folder Out Of Range Left Alone [path:%s]",
                folder.c_str());
      continue;
    }
    Files().m_nLogCamera = camera;
    Files().RemoveLeftoverCopies(folder);
    Files().m_nLogCamera = -1;
    const CSortStringArray* names = &hour.arName;
    // Extended files first, so that the main files listed below are joined.
    const CSortStringArray extended = ExtendedNamesOf(hour.arName);
    if (!extended.empty()) {
      WRITE_LOG(m_log, LOG_INF, camera, "{1016}ExtendedFileFound [nExtFileNum:%d]",
                static_cast<int>(extended.size()));
      for (const std::string& name : extended) {
        // A change the disk failed stops the camera, and the day with it.
        if (JoinExtendedFile(day, camera, hour.nHour, folder, name) != 0) return kRecordFileDiskFailed;
      }
      // The joins changed the folder: its files as they are now.
      if (FindFileList(folder, kRecordFilePattern, relisted, Files().FileSystem()) != 0) relisted.clear();
      names = &relisted;
    }
    for (const std::string& name : *names) {
      _struct_cnt_info record;
      int rc = GetRecIDandMinFromFile(record, name);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc,
                  name.c_str());
        continue;
      }
      // An extended file still here was kept apart by its join or its
      // repair (logged there): no main file of its own.
      if (IsExtendedFileName(name)) continue;
      if (!IsMinuteOfHour(record.minute)) {
        LogMinuteLeftAlone(camera, plat::JoinPath(folder, name));
        continue;
      }
      record.cam_id = camera;
      record.hour = hour.nHour;
      list.push_back(std::move(record));
    }
  }
  return 0;
}

void CRecoverProcess::LogMinuteLeftAlone(int camera, const std::string& path) {
  WRITE_LOG(m_log, LOG_INF, camera, "{1305}GetRecordedList() Minute Out Of Range Left Alone [path:%s]", path.c_str());
}

bool CRecoverProcess::KeepChangingFile(CRecordFileOps& files, int camera, int rc, const std::string& path) {
  if (!files.HasChangedSinceRead(path)) return false;
  WRITE_LOG(m_log, LOG_ERR, camera,
            "{3036}Call: GetCNTInfo() Error [err:%d][path:%s]: another program writes the file; kept for the next run",
            rc, path.c_str());
  return true;
}

int CRecoverProcess::JoinExtendedFile(int day, int camera, int hour, const std::string& folder,
                                      const std::string& name) {
  if (!IsExtendedFileName(name)) return 0;
  CRecordFileOps& files = Files();
  std::string extPath = plat::JoinPath(folder, name);
  _struct_cnt_info record;
  int rc = GetRecIDandMinFromFile(record, name);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc, name.c_str());
    return 0;
  }
  if (!IsMinuteOfHour(record.minute)) {
    LogMinuteLeftAlone(camera, extPath);
    return 0;
  }
  const std::string baseId = record.rec_id.size() >= 3 ? record.rec_id.substr(0, record.rec_id.size() - 3) : "";
  std::string mainPath = GetRecordPath(m_strRepairFolder, day, camera, hour, record.minute, baseId);
  record.cam_id = camera;
  record.hour = hour;
  // The main name taken by a link, a FIFO or a folder: nothing joins into it.
  const plat::EEntryKind mainKind = plat::GetEntryKind(mainPath);
  if (mainKind != plat::EEntryKind::Missing && mainKind != plat::EEntryKind::Regular) {
    WRITE_LOG(m_log, LOG_INF, camera,
              "{1306}GetRecordedList() Main File Not A File, Both Left Alone [path:%s][ext_path:%s]", mainPath.c_str(),
              extPath.c_str());
    return 0;
  }

  rc = ReadRecordFile(day, record, extPath);
  // An extended file that another program still writes is not joined.
  if (rc != 0 && KeepChangingFile(files, camera, rc, extPath)) return 0;
  // A file whose repair failed on the disk is kept, and so is the day's old
  // index: the day stops here.
  if (CRecordFileOps::IsUnusable(rc) && RemoveUnusable(day, extPath, rc) == 0) ++m_nDeleted;
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, extPath.c_str());
  }
  if (rc == kRecordFileDiskFailed) return rc;
  if (!IsPathExist(extPath)) return 0;
  if (files.CopyRecordFileIfMissing(extPath, mainPath) != 0) return kRecordFileDiskFailed;

  record.rec_id = baseId;
  rc = ReadRecordFile(day, record, mainPath);
  if (rc != 0 && KeepChangingFile(files, camera, rc, mainPath)) return 0;
  if (rc != 0) {
    if (CRecordFileOps::IsUnusable(rc)) RemoveUnusable(day, mainPath, rc);
    WRITE_LOG(m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, mainPath.c_str());
    if (rc == kRecordFileDiskFailed) return rc;
  }
  if (files.CopyRecordFileIfMissing(extPath, mainPath) != 0) return kRecordFileDiskFailed;

  files.m_nLogCamera = camera;  // the join's own log lines carry the camera too
  rc = files.UniteZelData(mainPath, extPath);
  files.m_nLogCamera = -1;
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, camera, "{3008}Call: UniteZelData() Error [err:%d][path:%s][ext_path:%s]", rc,
              mainPath.c_str(), extPath.c_str());
    if (rc != kRecordFileDiskFailed && !IsPathExist(extPath)) {
      TellAction(EFileAction::JoinFailed, day, extPath, mainPath,
                 "cannot be joined: the main name keeps the file with more pictures, the other is removed");
    }
    return rc == kRecordFileDiskFailed ? rc : 0;
  }
  TellAction(EFileAction::Joined, day, extPath, mainPath, "extended file of the same recording");
  ++m_nJoined;
  WRITE_LOG(m_log, LOG_INF, camera, "{1015}Call: UniteZelData() [path:%s][ext_path:%s]", mainPath.c_str(),
            extPath.c_str());
  return 0;
}

int CRecoverProcess::DeleteData(int camera, int day, const CCntInfoArray& list) {
  for (const auto& record : list) {
    const std::string path = GetRecordPath(m_strRepairFolder, day, camera, record.hour, record.minute, record.rec_id);
    if (Files().RemoveRecordFile(path) == 0) {
      TellAction(EFileAction::Deleted, day, path, {},
                 "camera " + std::to_string(camera) + " has no \"Address\" in the settings file (--delete-unregistered)");
    }
  }
  return 0;
}

int CRecoverProcess::ReadRecordFile(int day, _struct_cnt_info& record, const std::string& path) {
  CRecordFileOps& files = Files();
  const int rc = files.GetCNTInfo(day, record);
  // The completeness check made before any repair: a damaged file that
  // gives its row was repaired.
  if (rc == 0 && files.GetCNTCheckResult() != 0) {
    TellAction(EFileAction::Repaired, day, path, {},
               "damaged but repairable (check result " + std::to_string(files.GetCNTCheckResult()) + ")");
  }
  return rc;
}

namespace {

// Why GetCNTInfo's result rc condemns a file, in words.
std::string UnusableReason(int rc) {
  switch (rc) {
    case -2: return "unusable: its start time cannot be read";
    case -3: return "unusable: its end time cannot be read";
    case -4: return "unusable: its picture count cannot be read";
    default: return "unusable: it cannot be read or made complete (result " + std::to_string(rc) + ")";
  }
}

}  // namespace

int CRecoverProcess::RemoveUnusable(int day, const std::string& path, int rc) {
  const int err = Files().RemoveRecordFile(path);
  if (err == 0) TellAction(EFileAction::Deleted, day, path, {}, UnusableReason(rc));
  return err;
}

void CRecoverProcess::TellAction(EFileAction action, int day, const std::string& path, const std::string& mainPath,
                                 const std::string& reason) {
  if (m_fnFileAction) m_fnFileAction({action, day, path, mainPath, reason});
}
