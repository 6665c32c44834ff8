// The database file lifecycle: the backup, the fresh new database, the swap
// of the new database into the live name and the way back.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"
#include "RecoverCommon.h"

using namespace rcvdb;

namespace {

const char* SwapStepName(ESwapStep step) {
  switch (step) {
    case ESwapStep::SettleLive: return "settle";
    case ESwapStep::CopyBeside: return "copy";
    case ESwapStep::FlushCopy: return "flush";
    case ESwapStep::CheckCopy: return "check";
    case ESwapStep::RenameOverLive: return "rename";
    case ESwapStep::FlushFolder: return "flushfolder";
    case ESwapStep::RemoveBackup: return "removebackup";
    case ESwapStep::RemoveNew: return "removenew";
  }
  return "";
}


}  // namespace

// ================================================================ file lifecycle

std::string CRcvDataBaseManager::GetSwapPath() const { return m_strSwapPath; }

ESwapHookAction CRcvDataBaseManager::Hook(ESwapStep step) {
  return m_fnSwapHook ? m_fnSwapHook(step) : ESwapHookAction::Continue;
}

void CRcvDataBaseManager::RemoveDataBaseFiles(const std::string& path, bool bMakeWritable) {
  if (plat::PathExists(path)) {
    if (bMakeWritable) m_fileSystem.SetReadOnly(path, false);
    m_fileSystem.Remove(path);
  }
  for (const char* suffix : kJournalSuffixes) {
    if (plat::PathExists(path + suffix)) m_fileSystem.Remove(path + suffix);
  }
}

int CRcvDataBaseManager::BackupLiveDataBase() {
  m_nDiskError = 0;
  if (!m_bLiveExisted) return SQLITE_CANTOPEN;
  // A leftover backup gives way to the live database's current content.
  RemoveDataBaseFiles(m_strBakDBPath, true);

  // Through SQLite: a writer's lock is waited for, and a journal left by a
  // crashed writer is rolled back first, so the copy holds committed content.
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  int rc = OpenSqlite(m_strDBPath, SQLITE_OPEN_READWRITE, &src, m_fileSystem);
  if (rc == SQLITE_OK) rc = OpenSqlite(m_strBakDBPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &dst, m_fileSystem);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(src, kSharedBusyTimeoutMs);
    sqlite3_busy_timeout(dst, kSharedBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
    rc = backup ? SQLITE_BUSY : sqlite3_errcode(dst);
    if (backup) {
      for (int attempt = 0; attempt < kSharedBusyAttempts; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
      }
      const int finished = sqlite3_backup_finish(backup);
      rc = rc == SQLITE_DONE ? finished : rc;
    }
    // The backup is read like any database of ours: with a rollback journal.
    if (rc == SQLITE_OK) rc = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
  }
  sqlite3_close(dst);
  sqlite3_close(src);
  m_nDiskError = TakeLastFailedFileError();
  // Only on the disk is it a backup.
  if (rc == SQLITE_OK) {
    m_nDiskError = m_fileSystem.SyncFile(m_strBakDBPath);
    if (m_nDiskError != 0) rc = SQLITE_IOERR_FSYNC;
  }
  if (rc != SQLITE_OK) RemoveDataBaseFiles(m_strBakDBPath, true);
  return rc;
}

bool CRcvDataBaseManager::SettleLiveDataBase() {
  // A journal beside the live name must not outlive the swap: it would be
  // rolled back into the database that takes the name.
  const std::string& live = m_strDBPath;
  auto journalPresent = [&live] {
    return plat::PathExists(live + "-journal") || plat::PathExists(live + "-wal");
  };
  if (plat::PathExists(live) && journalPresent()) {
    // Resolve it as SQLite does for any reader: a hot journal is rolled
    // back, a write-ahead log is checkpointed when the connection closes.
    sqlite3* db = nullptr;
    bool bRead = OpenSqlite(live, SQLITE_OPEN_READWRITE, &db, m_fileSystem) == SQLITE_OK;
    if (bRead) {
      sqlite3_busy_timeout(db, kSharedBusyTimeoutMs);
      bRead = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    // A journal that SQLite could not resolve may hold the live database's
    // last committed state: keep it, and the live database with it.
    if (!bRead && journalPresent()) return false;
  }
  // What is left is no longer needed by the live database.
  for (const char* suffix : kJournalSuffixes) {
    if (plat::PathExists(live + suffix) && m_fileSystem.Remove(live + suffix) != 0) return false;
  }
  return true;
}

bool CRcvDataBaseManager::CheckIntegrity(const std::string& path, int& err) {
  sqlite3* db = nullptr;
  err = OpenSqlite(path, SQLITE_OPEN_READONLY, &db, m_fileSystem);
  bool ok = false;
  if (err == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    err = sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr);
    if (err == SQLITE_OK) {
      err = sqlite3_step(st);
      if (err == SQLITE_ROW) {
        ok = ColumnText(st, 0) == "ok" && sqlite3_step(st) == SQLITE_DONE;
        err = ok ? SQLITE_OK : SQLITE_CORRUPT;
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return ok;
}

int CRcvDataBaseManager::ReplaceLiveDataBase(const std::string& source, bool bCheck, const char* operation) {
  // The live database is replaced in one rename by a flushed, complete copy:
  // at every moment the live name holds either the old or the new database.
  const std::string swap = GetSwapPath();
  ESwapStep step = ESwapStep::SettleLive;
  int err = 0;
  auto fail = [&]() {
    if (plat::PathExists(swap)) m_fileSystem.Remove(swap);
    WRITE_LOG(m_log, LOG_ERR, -1, "{3113}%s() DBfile swap error. [step:%s][err:%d][path:%s]", operation,
              SwapStepName(step), err, m_strDBPath.c_str());
    return -1;
  };
  auto run = [&](ESwapStep next, const std::function<int()>& action) -> int {
    step = next;
    ESwapHookAction act = Hook(step);
    if (act == ESwapHookAction::Stop) return 2;
    err = act == ESwapHookAction::Fail ? -1 : action();
    // The file steps give the system's error (the check gives SQLite's).
    const bool bFileStep = next == ESwapStep::CopyBeside || next == ESwapStep::FlushCopy ||
                           next == ESwapStep::RenameOverLive || next == ESwapStep::FlushFolder;
    if (err > 0 && bFileStep) m_nDiskError = err;
    return err == 0 ? 0 : 1;
  };
  const ESwapStep steps[] = {ESwapStep::SettleLive, ESwapStep::CopyBeside, ESwapStep::FlushCopy,
                             ESwapStep::CheckCopy, ESwapStep::RenameOverLive, ESwapStep::FlushFolder};
  for (ESwapStep next : steps) {
    if (next == ESwapStep::CheckCopy && !bCheck) continue;
    int r = run(next, [&]() -> int {
      switch (next) {
        case ESwapStep::SettleLive: return SettleLiveDataBase() ? 0 : -1;
        case ESwapStep::CopyBeside:
          if (plat::PathExists(swap)) m_fileSystem.Remove(swap);
          return m_fileSystem.Copy(source, swap, true);
        case ESwapStep::FlushCopy: return m_fileSystem.SyncFile(swap);
        case ESwapStep::CheckCopy: {
          int rc = 0;
          if (CheckIntegrity(swap, rc)) return 0;
          WRITE_LOG(m_log, LOG_ERR, -1, "{3112}IntegrityCheck() [err:%d][date:%d]", rc, m_nDate);
          return rc != 0 ? rc : -1;
        }
        case ESwapStep::RenameOverLive: return m_fileSystem.Rename(swap, m_strDBPath);
        case ESwapStep::FlushFolder: return m_fileSystem.SyncFolder(plat::FolderOf(m_strDBPath));
        default: return 0;
      }
    });
    if (r == 2) return 2;
    if (r == 1) return fail();
  }
  return 0;
}

int CRcvDataBaseManager::InitializeDataBase(int date, const std::string& folder) {
  JoinReserveRead();  // the backup is not read while it changes
  m_nDate = date;
  _struct_day_db_paths paths = GetDayDbPaths(folder, date);
  m_strDBPath = std::move(paths.strLive);
  m_strNewDBPath = std::move(paths.strNew);
  m_strBakDBPath = std::move(paths.strBackup);
  m_strSwapPath = std::move(paths.strSwap);
  m_bDeletedAll = false;
  m_bLeftAlone = false;
  m_bReserveLoaded = false;
  m_reserveValues = CMinuteValueTable{};
  *m_pDay = _struct_day_map{};

  if (MakeParentFolders(m_strDBPath, m_fileSystem) != 0)
    WRITE_LOG(m_log, LOG_ERR, -1, "{3011}_mkdir() Error [path:%s]", m_strDBPath.c_str());

  // A FIFO, socket or device under one of the day's database names is left
  // alone, and so is the day: none of them can be read, replaced or removed.
  for (const std::string& path : {m_strDBPath, m_strNewDBPath, m_strBakDBPath, GetSwapPath()}) {
    const plat::_struct_file_status status = plat::GetFileStatus(path);
    if (status.nKind != plat::EPathKind::File || status.bRegular) continue;
    WRITE_LOG(m_log, LOG_ERR, -1, "{3302}InitializeDataBase() Not A Regular File, Day Left Alone [path:%s]",
              path.c_str());
    m_bLeftAlone = true;
    return -1;
  }

  // A copy left by an interrupted swap is never the live database.
  if (plat::PathExists(GetSwapPath())) {
    const int err = m_fileSystem.Remove(GetSwapPath());
    WRITE_LOG(m_log, LOG_INF, -1, "{1303}InitializeDataBase() Leftover Of A Stopped Swap [err:%d][path:%s]", err,
              GetSwapPath().c_str());
  }

  m_bLiveExisted = plat::PathExists(m_strDBPath);
  m_nDiskError = 0;
  TakeLastFailedFileError();  // only the backup's own failures count
  const int backupRc = BackupLiveDataBase();
  m_bBackupMade = backupRc == SQLITE_OK;
  if (!m_bBackupMade) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3012} DBfile copy error. [backupFile:%s]", m_strBakDBPath.c_str());
    // A live file that is no database holds no values; any other live
    // database keeps them, and stays as it is.
    if (m_bLiveExisted && backupRc != SQLITE_NOTADB) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3130}InitializeDataBase() The old index is kept [err:%d][syserr:%d][date:%d]",
                backupRc, m_nDiskError, m_nDate);
      m_pDay->bSumsValid = false;
      return kOldValuesUnreadable;
    }
  }

  if (plat::PathExists(m_strNewDBPath) && m_fileSystem.Remove(m_strNewDBPath) != 0)
    WRITE_LOG(m_log, LOG_ERR, -1, "{3013} DBfile delete error. [TmpFile:%s]", m_strNewDBPath.c_str());
  // A stale journal would be rolled back into the fresh database.
  for (const char* suffix : kJournalSuffixes) {
    if (plat::PathExists(m_strNewDBPath + suffix)) m_fileSystem.Remove(m_strNewDBPath + suffix);
  }

  bool bFresh = !plat::PathExists(m_strNewDBPath);
  for (const char* suffix : kJournalSuffixes) bFresh = bFresh && !plat::PathExists(m_strNewDBPath + suffix);

  TakeLastFailedFileError();
  int rc = CreateTables();
  // A new database the disk refused: the cause is the disk's.
  m_nDiskError = rc != 0 ? TakeLastFailedFileError() : 0;
  m_pDay->bSumsValid = bFresh && rc == 0 && m_bCntTableCreated;
  WRITE_LOG(m_log, LOG_INF, -1, "{1105}InitializeDataBase() [date:%d]", m_nDate);
  return rc;
}

int CRcvDataBaseManager::FinalizeDataBase() {
  JoinReserveRead();  // the backup is not read while it changes
  m_nDiskError = 0;
  int result = 0;
  if (!plat::PathExists(m_strNewDBPath)) {
    // After DeleteDataBaseAll the day has no database, as intended.
    if (!m_bDeletedAll) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3113}FinalizeDataBase() DBfile swap error. [step:%s][err:%d][path:%s]",
                "copy", -1, m_strNewDBPath.c_str());
      result = -1;
    }
  } else {
    int rc = ReplaceLiveDataBase(m_strNewDBPath, true, "FinalizeDataBase");
    if (rc == 2) return -1;
    if (rc != 0) {
      result = -1;
    } else {
      if (!RemoveSwapLeftovers()) return -1;
    }
  }
  m_bReserveLoaded = false;
  m_reserveValues = CMinuteValueTable{};
  *m_pDay = _struct_day_map{};
  WRITE_LOG(m_log, LOG_INF, -1, "{1104}FinalizeDataBase() [date:%d]", m_nDate);
  return result;
}

bool CRcvDataBaseManager::RemoveSwapLeftovers() {
  if (Hook(ESwapStep::RemoveBackup) == ESwapHookAction::Stop) return false;
  RemoveDataBaseFiles(m_strBakDBPath, true);
  if (Hook(ESwapStep::RemoveNew) == ESwapHookAction::Stop) return false;
  RemoveDataBaseFiles(m_strNewDBPath, false);
  if (plat::PathExists(m_strBakDBPath) || plat::PathExists(m_strNewDBPath))
    WRITE_LOG(m_log, LOG_ERR, -1, "{3114} DBfile delete error. [date:%d]", m_nDate);
  return true;
}

int CRcvDataBaseManager::CancelDataBase() {
  JoinReserveRead();  // the backup is not read while it changes
  m_nDiskError = 0;
  if (m_bLeftAlone) return 0;
  int result = 0;
  bool bKeep = false;
  if (plat::PathExists(m_strBakDBPath)) {
    int rc = ReplaceLiveDataBase(m_strBakDBPath, false, "CancelDataBase");
    if (rc == 2) return -1;
    if (rc != 0) {
      result = -1;
      bKeep = true;
    }
  } else if (!m_bLiveExisted) {
    // The day had no database: nothing of this repair stays live.
    RemoveDataBaseFiles(m_strDBPath, true);
    if (plat::PathExists(m_strDBPath)) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3114} DBfile delete error. [date:%d]", m_nDate);
      result = -1;
    }
  }
  // Otherwise there is no backup, and the live database was never touched.
  if (!bKeep) {
    if (!RemoveSwapLeftovers()) return -1;
  }
  m_bReserveLoaded = false;
  m_reserveValues = CMinuteValueTable{};
  *m_pDay = _struct_day_map{};
  WRITE_LOG(m_log, LOG_INF, -1, "{1103}CancelDataBase() [date:%d]", m_nDate);
  return result;
}

int CRcvDataBaseManager::DeleteDataBaseAll() {
  JoinReserveRead();  // the backup is not read while it changes
  RemoveDataBaseFiles(m_strDBPath, false);
  RemoveDataBaseFiles(m_strNewDBPath, false);
  RemoveDataBaseFiles(m_strBakDBPath, true);
  if (plat::PathExists(GetSwapPath())) m_fileSystem.Remove(GetSwapPath());
  m_bDeletedAll = true;
  m_pDay->bSumsValid = false;
  m_bReserveLoaded = false;
  m_reserveValues = CMinuteValueTable{};
  WRITE_LOG(m_log, LOG_INF, -1, "{1102}DeleteDataBaseAll() [date:%d]", m_nDate);
  return 0;
}

