#include "RecoverProcess.h"

#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

std::string DayText(int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", day);
  return buffer;
}


// The recording files of a day in the order the walk takes them: camera by
// camera, hour by hour, by name; the first file of each recording marked.
// Only lists; runs beside the walk.
_struct_prefetch_list ListDayRecordFiles(const std::string& cameraFolder, const std::string& repairFolder, int day) {
  _struct_prefetch_list list;
  std::vector<int> cameras;
  if (GetNumericFolderList(cameras, cameraFolder, "?????") != 0) return list;
  std::vector<int> hours;
  CSortStringArray names;
  for (int camera : cameras) {
    if (GetNumericFolderList(hours, GetRecordPath(repairFolder, day, camera, -1, -1, ""), "??") != 0) continue;
    std::unordered_set<std::string> recordings;
    for (int hour : hours) {
      if (FindFileList(GetRecordPath(repairFolder, day, camera, hour, -1, ""), "??_*.zel", names) != 0) continue;
      for (const std::string& name : names) {
        _struct_cnt_info record;
        if (GetRecIDandMinFromFile(record, name) != 0) continue;
        list.arPath.push_back(GetRecordPath(repairFolder, day, camera, hour, record.minute, record.rec_id));
        list.arWithValue.push_back(recordings.insert(record.rec_id).second ? 1 : 0);
      }
    }
  }
  return list;
}

// The resolution code of a JPEG recording file, from its header as read
// ahead (a decode of its first picture); -1 for other codecs and for a
// picture the JPEG library has a message about (written where the walk
// decodes it).
int PrefetchedResolution(const std::string&, const _struct_file_region& region, plat::CPlatformFile& file) {
  if (region.llBytes < kFileHeaderBytes) return -1;
  _struct_file_header header;
  DecodeFileHeader(region.bytes.data(), header);
  return GetJpegResolutionOfOpenFileSilently(file, header);
}

}  // namespace

std::string FormatStatusNumber(const std::string& format, int number) {
  return ReplaceFirst(format, std::to_string(number), "diu");
}

std::string FormatStatusText(const std::string& format, const std::string& text) {
  return ReplaceFirst(format, text, "sS");
}

CRecoverProcess::CRecoverProcess()
    : m_nState(RECOVER_RUNNING),
      m_nDBItem(-1),
      m_bDeleteUnregistered(false),
      m_bRunning(false),
      m_fileCache(m_recordFile.m_fileCache) {}

unsigned int CRecoverProcess::RecoverThread(void* parameter) {
  static_cast<CRecoverProcess*>(parameter)->DoRecover();
  return 0;
}

CRecordFileOps& CRecoverProcess::Files() {
  if (m_recordFile.m_strRepairFolder != m_strRepairFolder) m_recordFile.m_strRepairFolder = m_strRepairFolder;
  return m_recordFile;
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
  std::string address = plat::GetProfileString(MakeCameraSection(camera), "Address", "", g_strConfigPath);
  // The suite reads the value into a 260-byte buffer.
  if (address.size() > 259) address.resize(259);
  return !address.empty();
}

// ---------------------------------------------------------------- outcome

void CRecoverProcess::WriteMainKey(const char* key, const std::string& value, const char* failText) {
  if (!plat::WriteProfileString("MAIN", key, value, g_strConfigPath)) WRITE_LOG(m_log, LOG_INF, -1, "%s", failText);
}

namespace {
constexpr const char* kRepairDateWriteError = "{1022}OnInitDialog() Repair Date Write Error. ";
}  // namespace

int CRecoverProcess::SetCancelState(int index, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = LoadStringAnsi(IDS_STATUS_CANCELLED);
  StoreItem(index, record);
  m_bRunning = false;
  m_dbManager.m_nState = DBSTATE_FINISHED;
  m_nState = RECOVER_FINISHED;
  WRITE_LOG(m_log, LOG_INF, -1, "{1011}SetCancelState");
  if (!g_bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

int CRecoverProcess::SetFailedState(int index, const std::string& detail, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = FormatStatusText(LoadStringAnsi(IDS_STATUS_FAILED), detail);
  StoreItem(index, record);
  WRITE_LOG(m_log, LOG_INF, -1, "{1012}SetFailedState");
  if (!g_bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

void CRecoverProcess::RecordRunEnd() {
  if (!g_bAutoMode) {
    WriteMainKey("AutoRepairFailDate", "", kRepairDateWriteError);
    WriteMainKey("AutoRepairFailCounter", "0", "{1023}OnInitDialog() AutoRepair Fail Counter Write Error. ");
  } else {
    const plat::_struct_local_time now = plat::GetLocalTimeNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.nYear % 10000, now.nMonth % 100,
                  now.nDay % 100, now.nHour % 100, now.nMinute % 100, now.nSecond % 100);
    WriteMainKey("AutoRepairFailDate", stamp, "{1024}OnInitDialog() AutoRepairFail Date Write Error. ");
    std::string stored = plat::GetProfileString("MAIN", "AutoRepairFailCounter", "0", g_strConfigPath);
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

int CRecoverProcess::DoRecover() {
  m_bRunning = true;
  const std::string saveFolder = GetRecordPath(m_strRepairFolder, -1, -1, -1, -1, "");
  const std::string mirrorFolder = GetIndexMirrorFolder(plat::GetProgramFolder(), saveFolder);
  std::string baseFolder;
  if (g_bAutoMode) {
    baseFolder = mirrorFolder;
  } else if (IsIndexPresent(saveFolder)) {
    baseFolder = saveFolder;
  } else if (IsIndexPresent(mirrorFolder)) {
    baseFolder = mirrorFolder;
  } else {
    baseFolder = saveFolder;
  }
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    m_arSummary.assign(m_arItem.size(), _struct_run_summary());
  }

  CRecordingValuesMap values;
  std::vector<int> arCamID;
  CCntInfoArray arCNT;
  CCntInfoArray arCNTInfo;

  for (size_t i = 0; i < m_arSelect.size(); ++i) {
    const int index = m_arSelect[i];
    _struct_item_info item;
    {
      std::lock_guard<std::mutex> lock(m_mtxItem);
      item = m_arItem[static_cast<size_t>(index)];
    }
    const int day = item.nDate;
    values.clear();

    if (item.bDone && (item.bDeleteDone || !m_bDeleteUnregistered)) continue;

    _struct_run_summary summary;
    summary.bVisited = 1;
    StoreItem(index, item, &summary);
    auto failDay = [&](unsigned detail) {
      StoreItem(index, item, &summary);
      SetFailedState(index, LoadStringAnsi(detail), item);
    };
    auto cancelDay = [&]() {
      StoreItem(index, item, &summary);
      SetCancelState(index, item);
      WRITE_LOG(m_log, LOG_INF, -1, "{1002}Recover Cancel Return");
      return 2;
    };

    // The header regions of the day's recording files are read ahead, in the
    // order they are taken below, by a second thread that lists the day the
    // way the walk below does and only reads; whatever changes or removes a
    // file here releases it first.
    struct CPrefetchScope {
      CRecordFileOps& files;
      ~CPrefetchScope() { files.StopPrefetch(); }
    } prefetch{Files()};
    prefetch.files.StartPrefetch([cameraFolder = GetRecordPath(saveFolder, day, -1, -1, -1, ""),
                                  repairFolder = prefetch.files.m_strRepairFolder, day] {
      return ListDayRecordFiles(cameraFolder, repairFolder, day);
    }, PrefetchedResolution);

    int rc = m_dbManager.InitializeDataBase(day, GetRecordPath(baseFolder, day, -1, -1, -1, ""));
    if (rc != 0) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3000}InitializeDataBase() [err:%d][date:%d]", rc, day);
      failDay(IDS_DETAIL_INIT_DATABASE);
      continue;
    }
    // The old values carried over are read beside the walk.
    m_dbManager.PrefetchCntReserve();
    if (!g_bAutoMode) WriteMainKey("RepairDate", DayText(day), kRepairDateWriteError);

    rc = GetNumericFolderList(arCamID, GetRecordPath(saveFolder, day, -1, -1, -1, ""), "?????");
    if (rc != 0) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3001}GetNumericFolderList() [err:%d][date:%d]", rc, day);
      failDay(IDS_DETAIL_DAY_FOLDER);
      continue;
    }
    if (arCamID.empty()) {
      WRITE_LOG(m_log, LOG_INF, -1, "{1004}arCamID is Empty [date:%d]", day);
      m_dbManager.DeleteDataBaseAll();
      item.nPercent = 100;
      item.strStatus = LoadStringAnsi(IDS_STATUS_FINISHED);
      item.bDone = 1;
      StoreItem(index, item, &summary);
      if (!g_bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
      continue;
    }

    std::unordered_set<_struct_recording_key, _struct_recording_key_hash> recordings;
    bool bDayFailed = false;
    for (int camera : arCamID) {
      if (IsCancelPoint(ECancelPoint::BeforeCamera, camera)) return cancelDay();
      item.nPercent = 0;
      item.strStatus = FormatStatusNumber(LoadStringAnsi(IDS_STATUS_CAMERA), camera);
      StoreItem(index, item, &summary);

      const int joinedBefore = m_nJoined;
      const int deletedBefore = m_nDeleted;
      rc = GetRecordedList(arCNT, day, camera);
      summary.nFilesJoined += m_nJoined - joinedBefore;
      summary.nFilesDeleted += m_nDeleted - deletedBefore;
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, camera, "{3002}GetRecordedList() [err:%d][date:%d]", rc, day);
        failDay(IDS_DETAIL_CAMERA_FOLDER);
        bDayFailed = true;
        break;
      }
      if (arCNT.empty()) {
        WRITE_LOG(m_log, LOG_INF, camera, "{1005}arCNT is Empty [date:%d]", day);
        continue;
      }
      if (m_bDeleteUnregistered) {
        item.bDeleteDone = 1;
        StoreItem(index, item, &summary);
        if (!IsCameraRegistered(camera)) {
          DeleteData(camera, day, arCNT);
          summary.nFilesDeleted += static_cast<int>(arCNT.size());
          StoreItem(index, item, &summary);
          WRITE_LOG(m_log, LOG_INF, camera, "{1003}DeleteData() [date:%d]", day);
          continue;
        }
      }

      arCNTInfo.clear();
      const size_t n = arCNT.size();
      for (size_t j = 0; j < n; ++j) {
        if (IsCancelPoint(ECancelPoint::BeforeFile, camera)) return cancelDay();
        _struct_cnt_info record = arCNT[j];
        CRecordFileOps& files = Files();
        const std::string path = files.GetRecordFilePath(day, record);
        rc = files.GetCNTInfo(day, record);
        // Only to count repairs: the completeness check that GetCNTInfo made
        // before any repair (no second look at the file).
        const bool bDamaged = files.GetCNTCheckResult() != 0;
        if (rc != 0) {
          files.ReleasePrefetched(path);
          plat::FileRemove(path);
          ++summary.nFilesDeleted;
          WRITE_LOG(m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, path.c_str());
          continue;
        }
        if (bDamaged) ++summary.nFilesRepaired;

        // The first file of a recording that gives a value decides it.
        _struct_recording_values& recording = values[_struct_recording_key{record.cam_id, record.rec_id}];
        if (!recording.IsComplete()) {
          if (!recording.sound && files.GetSoundInfo(record, day) == 1) recording.sound = true;
          // A JPEG decode: only where the result is kept.
          if (!recording.resolution) recording.resolution = ::GetResolutionInfo(files, record, day);
          if (!recording.starting_type) {
            const int value = files.GetStartingTypeInfo(record, day);
            if (value >= 0) recording.starting_type = static_cast<uint8_t>(value);
          }
          if (!recording.recording_type) {
            const int value = files.GetRecordingTypeInfo(record, day);
            if (value >= 0) recording.recording_type = static_cast<uint8_t>(value);
          }
          if (!recording.quality) {
            const int value = files.GetImageQualityInfo(record, day);
            if (value >= 0) recording.quality = static_cast<uint8_t>(value);
          }
        }

        arCNTInfo.push_back(std::move(record));
        item.nPercent = static_cast<int>(100 * (j + 1) / n);
        StoreItem(index, item, &summary);
      }

      if (!arCNTInfo.empty()) {
        if (IsCancelPoint(ECancelPoint::BeforeInsert, camera)) return cancelDay();
        m_dbManager.GetCntReserveFromOldDB(arCNTInfo);
        rc = m_dbManager.InsertCNTArray(arCNTInfo);
        if (rc != 0) {
          WRITE_LOG(m_log, LOG_ERR, camera, "{3004}InsertCNTArray() [err:%d][date:%d]", rc, day);
          failDay(IDS_DETAIL_INSERT_FILES);
          bDayFailed = true;
          break;
        }
        summary.nFilesIndexed += static_cast<int>(arCNTInfo.size());
        for (const auto& record : arCNTInfo) recordings.insert(_struct_recording_key{record.cam_id, record.rec_id});
        summary.nRecordings = static_cast<int>(recordings.size());
        StoreItem(index, item, &summary);
      }
    }
    if (bDayFailed) continue;

    item.nPercent = 0;
    item.strStatus = LoadStringAnsi(IDS_STATUS_WRITING_INDEX);
    StoreItem(index, item, &summary);
    if (m_fnCancelPointHook) m_fnCancelPointHook(ECancelPoint::DatabasePhase, -1);
    m_nDBItem = index;
    rc = m_dbManager.GetIdxAndInsert(values);
    m_nDBItem = -1;
    if (!g_bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);

    if (rc == 0) {
      const int finalized = m_dbManager.FinalizeDataBase();
      if (finalized != 0) {
        // The new database could not take the live name: the old one stays.
        WRITE_LOG(m_log, LOG_ERR, -1, "{3007}FinalizeDataBase() [err:%d][date:%d]", finalized, day);
        failDay(IDS_DETAIL_INSERT_RECORDINGS);
        continue;
      }
      item.nPercent = 100;
      item.strStatus = LoadStringAnsi(IDS_STATUS_FINISHED);
      item.bDone = 1;
      StoreItem(index, item, &summary);
    } else if (rc == 2) {
      return cancelDay();
    } else {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3005}GetIdxAndInsert() [err:%d][date:%d]", rc, day);
      failDay(IDS_DETAIL_INSERT_RECORDINGS);
    }
  }

  RecordRunEnd();
  m_bRunning = false;
  m_dbManager.m_nState = DBSTATE_FINISHED;
  m_nState = RECOVER_FINISHED;
  return 0;
}

// ---------------------------------------------------------------- files of a camera

int CRecoverProcess::GetRecordedList(CCntInfoArray& list, int day, int camera) {
  list.clear();
  CRecordFileOps& files = Files();
  std::vector<int> hours;
  if (GetNumericFolderList(hours, GetRecordPath(m_strRepairFolder, day, camera, -1, -1, ""), "??") != 0) return -1;

  CSortStringArray names;
  for (int hour : hours) {
    const std::string folder = GetRecordPath(m_strRepairFolder, day, camera, hour, -1, "");

    // Extended files first, so that the main files listed below are joined.
    if (FindFileList(folder, "??_*_??.zel", names) != 0) names.clear();
    if (!names.empty())
      WRITE_LOG(m_log, LOG_INF, camera, "{1016}ExtendedFileFound [nExtFileNum:%d]", static_cast<int>(names.size()));
    for (const std::string& name : names) {
      if (name.size() < 7 || name[name.size() - 7] != '_') continue;
      std::string extPath = plat::JoinPath(folder, name);
      _struct_cnt_info record;
      int rc = GetRecIDandMinFromFile(record, name);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc,
                  name.c_str());
        continue;
      }
      const std::string baseId = record.rec_id.size() >= 3 ? record.rec_id.substr(0, record.rec_id.size() - 3) : "";
      std::string mainPath = GetRecordPath(m_strRepairFolder, day, camera, hour, record.minute, baseId);
      record.cam_id = camera;
      record.hour = hour;

      rc = files.GetCNTInfo(day, record);
      if (rc != 0) {
        files.ReleasePrefetched(extPath);
        plat::FileRemove(extPath);
        ++m_nDeleted;
        WRITE_LOG(m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, extPath.c_str());
      }
      if (!IsPathExist(extPath)) continue;
      files.ReleasePrefetched(mainPath);
      if (!IsPathExist(mainPath)) plat::FileCopy(extPath, mainPath, true);

      record.rec_id = baseId;
      rc = files.GetCNTInfo(day, record);
      if (rc != 0) {
        files.ReleasePrefetched(mainPath);
        plat::FileRemove(mainPath);
        WRITE_LOG(m_log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc,
                  mainPath.c_str());
      }
      if (!IsPathExist(mainPath)) plat::FileCopy(extPath, mainPath, true);

      files.m_nLogCamera = camera;  // the join's own log lines carry the camera too
      rc = files.UniteZelData(mainPath, extPath);
      files.m_nLogCamera = -1;
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, camera, "{3008}Call: UniteZelData() Error [err:%d][path:%s][ext_path:%s]", rc,
                  mainPath.c_str(), extPath.c_str());
      } else {
        ++m_nJoined;
        WRITE_LOG(m_log, LOG_INF, camera, "{1015}Call: UniteZelData() [path:%s][ext_path:%s]", mainPath.c_str(),
                  extPath.c_str());
      }
    }

    if (FindFileList(folder, "??_*.zel", names) != 0 || names.empty()) continue;
    for (const std::string& name : names) {
      _struct_cnt_info record;
      int rc = GetRecIDandMinFromFile(record, name);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc,
                  name.c_str());
        continue;
      }
      record.cam_id = camera;
      record.hour = hour;
      list.push_back(std::move(record));
    }
  }
  return 0;
}

int CRecoverProcess::DeleteData(int camera, int day, const CCntInfoArray& list) {
  for (const auto& record : list) {
    const std::string path = GetRecordPath(m_strRepairFolder, day, camera, record.hour, record.minute, record.rec_id);
    Files().ReleasePrefetched(path);
    plat::FileRemove(path);
  }
  return 0;
}
