// The steps of a day's rebuild on the recording files of one camera: the
// recorded file list with the joins of the extended files, reading a file,
// removing an unusable one, keeping one another program changes, deleting
// an unregistered camera's files, and the account of each change.
#include "DayRebuild.h"

#include "Platform.h"
#include "RecoverCommon.h"

namespace {

// The names the extended-file search gives that are extended files: two
// characters between the last "_" and ".zel".
bool IsExtendedFileName(const std::string& name) {
  return plat::MatchPattern(name, "??_*_??.zel") && name.size() >= 7 && name[name.size() - 7] == '_';
}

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

int CDayRebuild::GetRecordedList(CCntInfoArray& list, const _struct_camera_listing& listing) {
  list.clear();
  if (listing.nResult != 0) return -1;
  CRecordFileOps& files = m_run.recordFile;
  const int camera = listing.nCamera;
  CSortStringArray relisted;
  for (const _struct_hour_listing& hour : listing.arHour) {
    const std::string folder = GetRecordPath(m_run.strRepairFolder, m_nDay, camera, hour.nHour, -1, "");
    if (!IsHourOfDay(hour.nHour)) {
      WRITE_LOG(m_run.log, LOG_INF, camera, "{1304}GetRecordedList() Hour Folder Out Of Range Left Alone [path:%s]",
                folder.c_str());
      continue;
    }
    files.m_nLogCamera = camera;
    files.RemoveLeftoverCopies(folder);
    files.m_nLogCamera = -1;
    const CSortStringArray* names = &hour.arName;
    // Extended files first, so that the main files listed below are joined.
    const CSortStringArray extended = ExtendedNamesOf(hour.arName);
    if (!extended.empty()) {
      WRITE_LOG(m_run.log, LOG_INF, camera, "{1016}ExtendedFileFound [nExtFileNum:%d]",
                static_cast<int>(extended.size()));
      for (const std::string& name : extended) {
        // A change the disk failed stops the camera, and the day with it.
        if (JoinExtendedFile(camera, hour.nHour, folder, name) != 0) return kRecordFileDiskFailed;
        m_run.link.FileDone();
      }
      // The joins changed the folder: its files as they are now.
      if (FindFileList(folder, kRecordFilePattern, relisted, files.FileSystem()) != 0) relisted.clear();
      names = &relisted;
    }
    for (const std::string& name : *names) {
      _struct_cnt_info record;
      const int rc = GetRecIDandMinFromFile(record, name);
      if (rc != 0) {
        WRITE_LOG(m_run.log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc,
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

int CDayRebuild::JoinExtendedFile(int camera, int hour, const std::string& folder, const std::string& name) {
  if (!IsExtendedFileName(name)) return 0;
  std::string extPath = plat::JoinPath(folder, name);
  _struct_cnt_info record;
  int rc = GetRecIDandMinFromFile(record, name);
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, -1, "{3006}Call: GetRecIDandMinFromFile() Error [err:%d][path:%s]", rc,
              name.c_str());
    return 0;
  }
  if (!IsMinuteOfHour(record.minute)) {
    LogMinuteLeftAlone(camera, extPath);
    return 0;
  }
  const std::string baseId = record.rec_id.size() >= 3 ? record.rec_id.substr(0, record.rec_id.size() - 3) : "";
  const std::string mainPath = GetRecordPath(m_run.strRepairFolder, m_nDay, camera, hour, record.minute, baseId);
  record.cam_id = camera;
  record.hour = hour;
  // The main name taken by a link, a FIFO or a folder: nothing joins into it.
  const plat::EEntryKind mainKind = plat::GetEntryKind(mainPath);
  if (mainKind != plat::EEntryKind::Missing && mainKind != plat::EEntryKind::Regular) {
    WRITE_LOG(m_run.log, LOG_INF, camera,
              "{1306}GetRecordedList() Main File Not A File, Both Left Alone [path:%s][ext_path:%s]", mainPath.c_str(),
              extPath.c_str());
    return 0;
  }
  switch (ReadJoinParts(camera, record, extPath, mainPath, baseId)) {
    case EJoinParts::Join: break;
    case EJoinParts::LeaveAlone: return 0;
    case EJoinParts::DiskFailed: return kRecordFileDiskFailed;
  }

  CRecordFileOps& files = m_run.recordFile;
  files.m_nLogCamera = camera;  // the join's own log lines carry the camera too
  rc = files.UniteZelData(mainPath, extPath);
  files.m_nLogCamera = -1;
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3008}Call: UniteZelData() Error [err:%d][path:%s][ext_path:%s]", rc,
              mainPath.c_str(), extPath.c_str());
    if (rc != kRecordFileDiskFailed && !CRecordFileOps::IsPathExist(extPath)) {
      TellAction(EFileAction::JoinFailed, extPath, mainPath,
                 "cannot be joined: the main name keeps the file with more pictures, the other is removed");
    }
    return rc == kRecordFileDiskFailed ? rc : 0;
  }
  TellAction(EFileAction::Joined, extPath, mainPath, "extended file of the same recording");
  ++m_summary.nFilesJoined;
  WRITE_LOG(m_run.log, LOG_INF, camera, "{1015}Call: UniteZelData() [path:%s][ext_path:%s]", mainPath.c_str(),
            extPath.c_str());
  return 0;
}

CDayRebuild::EJoinParts CDayRebuild::ReadJoinParts(int camera, _struct_cnt_info& record, const std::string& extPath,
                                                   const std::string& mainPath, const std::string& baseId) {
  CRecordFileOps& files = m_run.recordFile;
  int rc = ReadRecordFile(record, extPath);
  // An extended file that another program still writes is not joined.
  if (rc != 0 && KeepChangingFile(camera, rc, extPath)) return EJoinParts::LeaveAlone;
  // A file whose repair failed on the disk is kept, and so is the day's old
  // index: the day stops here.
  if (CRecordFileOps::IsUnusable(rc) && RemoveUnusable(extPath, rc) == 0) ++m_summary.nFilesDeleted;
  if (rc != 0) {
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, extPath.c_str());
  }
  if (rc == kRecordFileDiskFailed) return EJoinParts::DiskFailed;
  std::string extCopy = extPath;  // IsPathExist may drop a trailing separator
  if (!CRecordFileOps::IsPathExist(extCopy)) return EJoinParts::LeaveAlone;
  if (files.CopyRecordFileIfMissing(extPath, mainPath) != 0) return EJoinParts::DiskFailed;

  record.rec_id = baseId;
  rc = ReadRecordFile(record, mainPath);
  if (rc != 0 && KeepChangingFile(camera, rc, mainPath)) return EJoinParts::LeaveAlone;
  if (rc != 0) {
    if (CRecordFileOps::IsUnusable(rc)) RemoveUnusable(mainPath, rc);
    WRITE_LOG(m_run.log, LOG_ERR, camera, "{3003}Call: GetCNTInfo() Error [err:%d][path:%s]", rc, mainPath.c_str());
    if (rc == kRecordFileDiskFailed) return EJoinParts::DiskFailed;
  }
  if (files.CopyRecordFileIfMissing(extPath, mainPath) != 0) return EJoinParts::DiskFailed;
  return EJoinParts::Join;
}

int CDayRebuild::DeleteData(int camera, const CCntInfoArray& list) {
  for (const auto& record : list) {
    const std::string path =
        GetRecordPath(m_run.strRepairFolder, m_nDay, camera, record.hour, record.minute, record.rec_id);
    if (m_run.recordFile.RemoveRecordFile(path) == 0) {
      TellAction(EFileAction::Deleted, path, {},
                 "camera " + std::to_string(camera) + " has no \"Address\" in the settings file (--delete-unregistered)");
    }
  }
  return 0;
}

int CDayRebuild::ReadRecordFile(_struct_cnt_info& record, const std::string& path) {
  CRecordFileOps& files = m_run.recordFile;
  const int rc = files.GetCNTInfo(m_nDay, record);
  // The completeness check made before any repair: a damaged file that
  // gives its row was repaired.
  if (rc == 0 && files.GetCNTCheckResult() != 0) {
    TellAction(EFileAction::Repaired, path, {},
               "damaged but repairable (check result " + std::to_string(files.GetCNTCheckResult()) + ")");
  }
  return rc;
}

int CDayRebuild::RemoveUnusable(const std::string& path, int rc) {
  const int err = m_run.recordFile.RemoveRecordFile(path);
  if (err == 0) TellAction(EFileAction::Deleted, path, {}, UnusableReason(rc));
  return err;
}

bool CDayRebuild::KeepChangingFile(int camera, int rc, const std::string& path) {
  if (!m_run.recordFile.HasChangedSinceRead(path)) return false;
  WRITE_LOG(m_run.log, LOG_ERR, camera,
            "{3036}Call: GetCNTInfo() Error [err:%d][path:%s]: another program writes the file; kept for the next run",
            rc, path.c_str());
  return true;
}

void CDayRebuild::TellAction(EFileAction action, const std::string& path, const std::string& mainPath,
                             const std::string& reason) {
  m_run.link.TellAction({action, m_nDay, path, mainPath, reason});
}

void CDayRebuild::LogMinuteLeftAlone(int camera, const std::string& path) {
  WRITE_LOG(m_run.log, LOG_INF, camera, "{1305}GetRecordedList() Minute Out Of Range Left Alone [path:%s]",
            path.c_str());
}
