// The row writer: connections, statements run with their retries, the tables
// created, and rows inserted in one transaction, with their log lines.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"
#include "RecoverCommon.h"

using namespace rcvdb;

CRcvDataBaseManager::CRcvDataBaseManager(plat::CFileSystem& fileSystem)
    : m_nProgress(0),
      m_nState(DBSTATE_RUNNING),
      m_bCntTableCreated(false),
      m_bIdxTableCreated(false),
      m_nDate(0),
      m_fileSystem(fileSystem),
      m_pDay(std::make_unique<_struct_day_map>()),
      m_bLiveExisted(true),
      m_bBackupMade(false),
      m_nDiskError(0),
      m_bDeletedAll(false),
      m_bReserveLoaded(false),
      m_nReserveStepErr(0),
      m_nReserveFinalizeErr(0) {}

CRcvDataBaseManager::~CRcvDataBaseManager() = default;

// ================================================================ connections

int CRcvDataBaseManager::OpenNewDataBase(sqlite3** db) {
  *db = nullptr;
  int rc = OpenSqlite(m_strNewDBPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db, m_fileSystem);
  if (rc != SQLITE_OK) {
    // SQLite usually leaves a handle even when the open fails, and it leaks unless it is closed;
    // closing null does nothing.
    sqlite3_close(*db);
    *db = nullptr;
    return rc;
  }
  // A database created here stores its texts as UTF-16le; for an existing
  // database this does nothing.
  sqlite3_exec(*db, "PRAGMA encoding='UTF-16le';", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

int CRcvDataBaseManager::OpenOldDataBase(sqlite3** db) {
  // Read-only: a missing backup is never created.
  *db = nullptr;
  int rc = OpenSqlite(m_strBakDBPath, SQLITE_OPEN_READONLY, db, m_fileSystem);
  if (rc != SQLITE_OK) {
    sqlite3_close(*db);
    *db = nullptr;
  }
  return rc;
}

// CDbConnection cannot be copied, so the returned connection is built directly in the caller's
// variable.
CDbConnection CRcvDataBaseManager::ConnectNew(bool bLogged) {
  return CDbConnection([this](sqlite3** db) { return OpenNewDataBase(db); }, bLogged ? &m_log : nullptr, m_nDate);
}

CDbConnection CRcvDataBaseManager::ConnectOld(bool bLogged) {
  return CDbConnection([this](sqlite3** db) { return OpenOldDataBase(db); }, bLogged ? &m_log : nullptr, m_nDate);
}

// ================================================================ writing

int CRcvDataBaseManager::SqlExec(sqlite3* db, const std::string& sql, int nAttempts, int nBusyTimeoutMs) {
  std::string text;
  if (sql.find("CREATE TABLE ") != std::string::npos) {
    text = "PRAGMA page_size=4096; PRAGMA synchronous=OFF;" + sql;
  } else if (sql.find("COMMIT;") != std::string::npos) {
    text = sql;
  } else {
    text = "PRAGMA synchronous=OFF;" + sql;
  }
  // Without this a count of 0 would skip the loop and return SQLITE_OK for a statement that never
  // ran.
  if (nAttempts < 1) nAttempts = 1;
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < nAttempts; ++attempt) {
    // A timeout of 0 turns waiting for locks off. The setting stays on the connection, so once
    // InsertRows has run BEGIN with 0, its row inserts do not wait either.
    sqlite3_busy_timeout(db, nBusyTimeoutMs);
    rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return rc;
  }
  WRITE_LOG(m_log, LOG_WRN, -1, "{2100}sqlite3_exec() Retry [err:%d][times:%d][date:%d]", rc, nAttempts - 1,
            m_nDate);
  return rc;
}

int CRcvDataBaseManager::CreateIdxTable() {
  CDbConnection db = ConnectNew(true);
  if (!db.IsOpen()) return db.OpenRc();
  // Ten attempts that each wait up to 10000 ms for a lock: a database locked throughout holds the
  // caller for about 100 seconds.
  const int rc = SqlExec(db.Get(), GetIdxCreateStatement(), 10, 10000);
  if (rc == SQLITE_OK) WRITE_LOG(m_log, LOG_INF, -1, "{1100}CreateIdxTable OK [date:%d]", m_nDate);
  return rc;
}

int CRcvDataBaseManager::CreateCntTable() {
  CDbConnection db = ConnectNew(true);
  if (!db.IsOpen()) return db.OpenRc();
  const int rc = SqlExec(db.Get(), GetCntCreateStatement(), 10, 10000);
  if (rc == SQLITE_OK) WRITE_LOG(m_log, LOG_INF, -1, "{1101}CreateCntTable OK [date:%d]", m_nDate);
  return rc;
}

int CRcvDataBaseManager::CreateTables() {
  int rc = CreateIdxTable();
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3108}CreateIdxTable() [err:%d][date:%d]", rc, m_nDate);
    m_bIdxTableCreated = false;
    return rc;
  }
  m_bIdxTableCreated = true;
  rc = CreateCntTable();
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3100}CreateCntTable() [err:%d][date:%d]", rc, m_nDate);
    m_bCntTableCreated = false;
  } else {
    m_bCntTableCreated = true;
  }
  return rc;
}

// Returns 0 only when each row was stepped to its end and, inside a transaction, the commit
// succeeded; otherwise -1. A failed row does not stop the later ones, so -1 can leave part of the
// rows in the table.
int CRcvDataBaseManager::InsertRows(bool bIdx, size_t nCount,
                                    const std::function<void(sqlite3_stmt*, size_t)>& bind) {
  const std::string sql = bIdx ? InsertStatement("idx_tb", GetIdxColumns(), GetIdxPlaceholders())
                               : InsertStatement("cnt_tb", GetCntColumns(), GetCntPlaceholders());
  bool& bCreated = bIdx ? m_bIdxTableCreated : m_bCntTableCreated;
  if (!bCreated) {
    // A failed creation is only logged and the insert goes on; if the table is really missing, the
    // prepare below fails and gives -1.
    int rc = bIdx ? CreateIdxTable() : CreateCntTable();
    if (rc != 0) {
      if (bIdx) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3108}CreateIdxTable() [err:%d][date:%d]", rc, m_nDate);
      } else {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3100}CreateCntTable() [err:%d][date:%d]", rc, m_nDate);
      }
    } else {
      bCreated = true;
    }
  }

  // An uncommitted transaction is rolled back when the connection closes.
  CDbConnection db = ConnectNew(true);
  if (!db.IsOpen()) return -1;
  CDbStatement st(db.Get(), sql, &m_log, m_nDate);
  if (!st.IsPrepared()) return -1;
  int result = 0;
  int rc = SqlExec(db.Get(), "BEGIN;", 1, 0);
  const bool bInTransaction = rc == SQLITE_OK;
  if (!bInTransaction) WRITE_LOG(m_log, LOG_ERR, -1, "{3103}SqlExec(BEGIN) [err:%d][date:%d]", rc, m_nDate);
  for (size_t i = 0; i < nCount; ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st.Reset();
    bind(st.Get(), i);
    // A row missing: the caller must not take the table as complete.
    if (st.Run() != SQLITE_DONE) result = -1;
  }
  // Sent even after a failed BEGIN: it then fails too, as no transaction is open, and is logged
  // without changing the result.
  rc = SqlExec(db.Get(), "COMMIT;", 1, 0);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3105}SqlExec(COMMIT) [err:%d][date:%d]", rc, m_nDate);
    // Without a transaction each row was committed as it was stepped.
    if (bInTransaction) result = -1;
  }
  return result;
}

int CRcvDataBaseManager::InsertCNTArray(const CCntInfoArray& arCNT) {
  // Holds the converted texts, which SQLite does not copy, so it has to outlive the steps in
  // InsertRows.
  CTextBinder texts;
  const int rc = InsertRows(false, arCNT.size(), [&arCNT, &texts](sqlite3_stmt* st, size_t i) {
    const _struct_cnt_info& r = arCNT[i];
    texts.Bind(st, 1, r.rec_id);
    sqlite3_bind_int(st, 2, r.cam_id);
    sqlite3_bind_int(st, 3, r.hour);
    sqlite3_bind_int(st, 4, r.minute);
    sqlite3_bind_int(st, 5, r.start_time);
    sqlite3_bind_int(st, 6, r.end_time);
    sqlite3_bind_int64(st, 7, r.size);
    sqlite3_bind_int(st, 8, r.img);
    texts.Bind(st, 9, r.reserve01);
  });
  // The sums must match the table exactly. After -1 some rows may be stored and others not, so the
  // sums are given up.
  if (rc == 0) {
    m_pDay->Add(arCNT);
  } else {
    m_pDay->bSumsValid = false;
  }
  return rc;
}

int CRcvDataBaseManager::InsertIDXArray(const CIdxInfoArray& arIDX) {
  // Unlike in InsertCNTArray, an empty list is an error here, found before a table is created.
  if (arIDX.empty()) return -1;
  CTextBinder texts;
  return InsertRows(true, arIDX.size(), [&arIDX, &texts](sqlite3_stmt* st, size_t i) { BindIdxRow(st, arIDX[i], texts); });
}

// The numbers are places in the column list of the INSERT, counted from 1, and have to follow a
// change of its order. A text with non-ASCII characters is bound straight from r, so r has to stay
// alive and unchanged until the step.
void rcvdb::BindIdxRow(sqlite3_stmt* st, const _struct_idx_info& r, CTextBinder& texts) {
  texts.Bind(st, 1, r.rec_id);
  sqlite3_bind_int(st, 2, r.active_flg);
  sqlite3_bind_int(st, 3, r.cam_id);
  sqlite3_bind_int(st, 4, r.format);
  sqlite3_bind_int(st, 5, r.date);
  sqlite3_bind_int(st, 6, r.start_time);
  sqlite3_bind_int(st, 7, r.end_time);
  sqlite3_bind_int(st, 8, r.rec_trigger);
  sqlite3_bind_int(st, 9, r.rec_mode);
  texts.Bind(st, 10, r.keyword1);
  texts.Bind(st, 11, r.keyword2);
  sqlite3_bind_int64(st, 12, r.rec_size);
  sqlite3_bind_int(st, 13, r.sound);
  sqlite3_bind_int(st, 14, r.resolution);
  sqlite3_bind_int(st, 15, r.quality);
  sqlite3_bind_int(st, 16, r.img_total);
  sqlite3_bind_int(st, 17, r.interval);
}
