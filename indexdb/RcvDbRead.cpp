// Reading the new and the old day's databases: the recording list and its
// sums, the old idx_tb rows and the old reserve01 values.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"
#include "RecoverCommon.h"

using namespace rcvdb;

// ================================================================ reading

int CRcvDataBaseManager::GetDateFromRecID(const std::string& recId) {
  int value = 0;
  for (size_t i = 0; i < recId.size() && i < 8; ++i) {
    char c = recId[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool CRcvDataBaseManager::IsHexText(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

int CRcvDataBaseManager::GetRecIDArrayFromNewDB(CIdxInfoArray& list) {
  sqlite3* db = nullptr;
  int rc = OpenNewDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  int result = 0;
  static const char kSql[] = "SELECT DISTINCT rec_id,cam_id FROM cnt_tb ORDER BY rec_id,cam_id;";
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", rc, m_nDate);
    result = -1;
  } else {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      _struct_idx_info record;
      ClearIdxInfo(record);
      record.rec_id = ColumnText(st, 0);
      record.cam_id = sqlite3_column_int(st, 1);
      list.push_back(std::move(record));
    }
    if (rc != SQLITE_DONE) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, m_nDate);
      result = -1;
    }
    if (sqlite3_finalize(st) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  }
  CloseDataBase(db);
  return result;
}

int CRcvDataBaseManager::GetIdxInfoFromNewDB(_struct_idx_info& record) {
  sqlite3* db = nullptr;
  int rc = OpenNewDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  int result = 0;
  static const char kSql[] =
      "SELECT MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb WHERE rec_id=? AND cam_id=?;";
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", rc, m_nDate);
    result = -1;
  } else {
    sqlite3_bind_text(st, 1, record.rec_id.data(), static_cast<int>(record.rec_id.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, record.cam_id);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      record.start_time = sqlite3_column_int(st, 0);
      record.end_time = sqlite3_column_int(st, 1);
      record.rec_size = sqlite3_column_int64(st, 2);
      record.img_total = sqlite3_column_int(st, 3);
    }
    if (rc != SQLITE_DONE) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, m_nDate);
      result = -1;
    }
    if (sqlite3_finalize(st) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  }
  CloseDataBase(db);
  return result;
}

int CRcvDataBaseManager::GetIdxInfoFromOldDB(_struct_idx_info& record) {
  sqlite3* db = nullptr;
  int rc = OpenOldDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return -2;
  }
  int result = -1;
  const std::string sql = "SELECT " + GetIdxColumns() + " FROM idx_tb WHERE rec_id=? AND cam_id=?;";
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", rc, m_nDate);
    CloseDataBase(db);
    return -3;
  }
  // The key is copied: the row read overwrites the record.
  const std::string recId = record.rec_id;
  sqlite3_bind_text(st, 1, recId.data(), static_cast<int>(recId.size()), SQLITE_STATIC);
  sqlite3_bind_int(st, 2, record.cam_id);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    result = 0;
    ReadIdxColumns(st, record);
  }
  if (rc != SQLITE_DONE) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, m_nDate);
    result = -4;
  }
  if (sqlite3_finalize(st) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  CloseDataBase(db);
  return result;
}

CRcvDataBaseManager::_struct_reserve_read CRcvDataBaseManager::ReadCntReserve(const std::string& bakPath,
                                                                               plat::CFileSystem& fileSystem) {
  // Every minute value of the old cnt_tb, read in one pass: the first
  // non-NULL reserve01 of each minute in table order, as a lookup of that
  // minute alone finds it. Read-only: a missing backup is never created.
  _struct_reserve_read read;
  sqlite3* db = nullptr;
  read.nOpenRc = OpenSqlite(bakPath, SQLITE_OPEN_READONLY, &db, fileSystem);
  if (read.nOpenRc != SQLITE_OK) {
    sqlite3_close(db);
    return read;
  }
  static const char kSql[] = "SELECT rec_id,cam_id,hour,minute,reserve01 FROM cnt_tb WHERE reserve01 IS NOT NULL;";
  sqlite3_stmt* st = nullptr;
  read.nPrepareRc = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr);
  if (read.nPrepareRc != SQLITE_OK) {
    read.nCloseRc = sqlite3_close(db);
    return read;
  }
  const bool bNative = IsNativeUtf16(db);
  _struct_minute_key key;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (!ColumnKeyText(st, 0, key.rec_id, bNative) || !ColumnKeyInteger(st, 1, key.cam_id) ||
        !ColumnKeyInteger(st, 2, key.hour) || !ColumnKeyInteger(st, 3, key.minute))
      continue;
    auto [it, bNew] = read.map.try_emplace(std::move(key));
    if (bNew) it->second = bNative ? ColumnTextOfUtf16(st, 4) : ColumnText(st, 4);
  }
  if (rc != SQLITE_DONE) read.nStepErr = rc;
  read.nFinalizeRc = sqlite3_finalize(st);
  read.nCloseRc = sqlite3_close(db);
  return read;
}

void CRcvDataBaseManager::PrefetchCntReserve() {
  JoinReserveRead();
  m_futReserve = std::async(std::launch::async, &CRcvDataBaseManager::ReadCntReserve, m_strBakDBPath,
                            std::ref(m_fileSystem));
}

void CRcvDataBaseManager::JoinReserveRead() {
  if (m_futReserve.valid()) m_futReserve.get();
}

CRcvDataBaseManager::EOldReadStart CRcvDataBaseManager::LogOldReadStart(int nOpenRc, int nPrepareRc,
                                                                         int nCloseRc) {
  if (nOpenRc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", nOpenRc, m_nDate);
    return EOldReadStart::OpenFailed;
  }
  if (nPrepareRc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", nPrepareRc, m_nDate);
    if (nCloseRc != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
    return EOldReadStart::PrepareFailed;
  }
  return EOldReadStart::Started;
}

int CRcvDataBaseManager::LoadCntReserve() {
  _struct_reserve_read read = m_futReserve.valid() ? m_futReserve.get() : ReadCntReserve(m_strBakDBPath, m_fileSystem);
  if (LogOldReadStart(read.nOpenRc, read.nPrepareRc, read.nCloseRc) != EOldReadStart::Started) return -1;
  m_mapReserve = std::move(read.map);
  m_nReserveStepErr = read.nStepErr;
  m_nReserveFinalizeErr = read.nFinalizeRc;
  if (read.nCloseRc != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
  m_bReserveLoaded = true;
  return 0;
}

int CRcvDataBaseManager::GetCntReserveFromOldDB(CCntInfoArray& arCNT) {
  if (!m_bReserveLoaded) {
    if (arCNT.empty()) {
      // Nothing to look up: only the backup's presence is checked.
      sqlite3* db = nullptr;
      int rc = OpenOldDataBase(&db);
      if (rc != SQLITE_OK) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
        return -1;
      }
      CloseDataBase(db);
      return 0;
    }
    if (LoadCntReserve() != 0) return -1;
  }
  _struct_minute_key key;
  for (auto& record : arCNT) {
    key.rec_id = record.rec_id;
    key.cam_id = record.cam_id;
    key.hour = record.hour;
    key.minute = record.minute;
    auto it = m_mapReserve.find(key);
    if (it != m_mapReserve.end()) {
      record.reserve01 = it->second;
    } else if (m_nReserveFinalizeErr != SQLITE_OK) {
      // The reading stopped on an error before any value of this minute.
      WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
    }
  }
  return 0;
}

bool CRcvDataBaseManager::LoadNewAggregates(_struct_new_aggregates& aggregates) {
  sqlite3* db = nullptr;
  if (OpenNewDataBase(&db) != SQLITE_OK) return false;
  static const char kSql[] =
      "SELECT rec_id,cam_id,MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb GROUP BY rec_id,cam_id;";
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      _struct_new_aggregates::_struct_values values;
      values.start_time = sqlite3_column_int(st, 2);
      values.end_time = sqlite3_column_int(st, 3);
      values.rec_size = sqlite3_column_int64(st, 4);
      values.img_total = sqlite3_column_int(st, 5);
      aggregates.map.emplace(_struct_rec_key{ColumnText(st, 0), sqlite3_column_int(st, 1)}, values);
    }
    ok = rc == SQLITE_DONE;
    if (sqlite3_finalize(st) != SQLITE_OK) ok = false;
  }
  if (sqlite3_close(db) != SQLITE_OK) ok = false;
  return ok;
}

void CRcvDataBaseManager::LoadOldIdxRows(_struct_old_idx_rows& rows) {
  sqlite3* db = nullptr;
  int rc = OpenOldDataBase(&db);
  if (rc != SQLITE_OK) {
    rows.nOpenErr = rc;
    return;
  }
  const std::string sql = "SELECT " + GetIdxColumns() + " FROM idx_tb;";
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    rows.nPrepareErr = rc;
    rows.nCloseErr = sqlite3_close(db);
    return;
  }
  const bool bNative = IsNativeUtf16(db);
  _struct_rec_key key;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int64_t camera = 0;
    if (!ColumnKeyText(st, 0, key.rec_id, bNative) || !ColumnKeyInteger(st, 2, camera)) continue;
    key.cam_id = camera;
    _struct_idx_info row;
    ReadIdxColumns(st, row, bNative);
    rows.map.insert_or_assign(key, std::move(row));
  }
  if (rc != SQLITE_DONE) rows.nStepErr = rc;
  rows.nFinalizeErr = sqlite3_finalize(st);
  rows.nCloseErr = sqlite3_close(db);
}

int CRcvDataBaseManager::FindOldIdxRow(const _struct_old_idx_rows& rows, _struct_idx_info& record) {
  // Answers and logs as GetIdxInfoFromOldDB would for this recording.
  switch (LogOldReadStart(rows.nOpenErr, rows.nPrepareErr, rows.nCloseErr)) {
    case EOldReadStart::OpenFailed: return -2;
    case EOldReadStart::PrepareFailed: return -3;
    case EOldReadStart::Started: break;
  }
  int result = -1;
  auto it = rows.map.find(_struct_rec_key{record.rec_id, record.cam_id});
  if (it != rows.map.end()) {
    record = it->second;
    result = 0;
  }
  if (rows.nStepErr != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rows.nStepErr, m_nDate);
    result = -4;
  }
  if (rows.nFinalizeErr != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  if (rows.nCloseErr != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
  return result;
}


// ================================================================ one reading of the new cnt_tb

int CRcvDataBaseManager::TakeRecordingList(CIdxInfoArray& list) {
  // The recordings in order, each with its aggregates, from one query; when
  // that query does not get through, the list is read on its own as before.
  m_pNewAggregates.reset();
  if (TakeRecordingListOfInserted(list)) return 0;
  auto aggregates = std::make_shared<_struct_new_aggregates>();
  sqlite3* db = nullptr;
  bool ok = OpenNewDataBase(&db) == SQLITE_OK;
  if (ok) {
    static const char kSql[] =
        "SELECT rec_id,cam_id,MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb GROUP BY rec_id,cam_id "
        "ORDER BY rec_id,cam_id;";
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
      const bool bNative = IsNativeUtf16(db);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        _struct_idx_info record;
        ClearIdxInfo(record);
        record.rec_id = bNative ? ColumnTextOfUtf16(st, 0) : ColumnText(st, 0);
        record.cam_id = sqlite3_column_int(st, 1);
        _struct_new_aggregates::_struct_values values;
        values.start_time = sqlite3_column_int(st, 2);
        values.end_time = sqlite3_column_int(st, 3);
        values.rec_size = sqlite3_column_int64(st, 4);
        values.img_total = sqlite3_column_int(st, 5);
        aggregates->map.emplace(_struct_rec_key{record.rec_id, record.cam_id}, values);
        list.push_back(std::move(record));
      }
      ok = rc == SQLITE_DONE;
      if (sqlite3_finalize(st) != SQLITE_OK) ok = false;
    }
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
  }
  if (ok) {
    m_pNewAggregates = std::move(aggregates);
    return 0;
  }
  list.clear();
  return GetRecIDArrayFromNewDB(list);
}

bool CRcvDataBaseManager::TakeRecordingListOfInserted(CIdxInfoArray& list) {
  if (!m_pInserted || !m_pInserted->bValid) return false;
  // GROUP BY rec_id,cam_id ORDER BY rec_id,cam_id: the recordings in byte
  // order of their ids, then by camera.
  using CEntry = CRecKeyMap<_struct_inserted_rows::_struct_sums>::value_type;
  std::vector<const CEntry*> order;
  order.reserve(m_pInserted->map.size());
  for (const CEntry& entry : m_pInserted->map) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](const CEntry* a, const CEntry* b) {
    const int c = a->first.rec_id.compare(b->first.rec_id);
    return c != 0 ? c < 0 : a->first.cam_id < b->first.cam_id;
  });
  auto aggregates = std::make_shared<_struct_new_aggregates>();
  aggregates->map.reserve(order.size());
  list.reserve(list.size() + order.size());
  for (const CEntry* entry : order) {
    _struct_idx_info record;
    ClearIdxInfo(record);
    record.rec_id = entry->first.rec_id;
    record.cam_id = static_cast<int>(entry->first.cam_id);
    _struct_new_aggregates::_struct_values values;
    values.start_time = entry->second.start_time;
    values.end_time = entry->second.end_time;
    values.rec_size = entry->second.size;
    values.img_total = static_cast<int32_t>(entry->second.img);  // as sqlite3_column_int gives it
    aggregates->map.emplace(entry->first, values);
    list.push_back(std::move(record));
  }
  m_pNewAggregates = std::move(aggregates);
  return true;
}

bool CRcvDataBaseManager::TakeNewAggregates(_struct_new_aggregates& aggregates) {
  if (!m_pNewAggregates) return LoadNewAggregates(aggregates);
  aggregates = std::move(*m_pNewAggregates);
  m_pNewAggregates.reset();
  return true;
}

