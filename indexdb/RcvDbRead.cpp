// Reading the new and the old day's databases: the recording list and its
// sums, the old idx_tb rows and the old reserve01 values.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"
#include "RcvDataBaseManager.h"
#include "RcvDbSupport.h"
#include "RecoverCommon.h"

using namespace rcvdb;

// ================================================================ reading

int CRcvDataBaseManager::GetDateFromRecID(const std::string& recId) {
  // Reads at most eight leading digits and stops at the first other character: "20240131xyz" gives
  // 20240131, "2024-01" gives 2024, and an empty id gives 0. Eight digits cannot overflow the int.
  int value = 0;
  for (size_t i = 0; i < recId.size() && i < 8; ++i) {
    char c = recId[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Only uppercase A to F count as hex digits. An empty text is accepted, and the length need not be
// even.
bool CRcvDataBaseManager::IsHexText(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The last resort of TakeRecordingList: only the keys are listed, without sums. On -1 the list may
// already hold the rows read before the error.
int CRcvDataBaseManager::GetRecIDArrayFromNewDB(CIdxInfoArray& list) {
  CDbConnection db = ConnectNew(true);
  if (!db.IsOpen()) return -1;
  CDbStatement st(db.Get(), "SELECT DISTINCT rec_id,cam_id FROM cnt_tb ORDER BY rec_id,cam_id;", &m_log, m_nDate);
  if (!st.IsPrepared()) return -1;
  while (st.NextRow()) {
    _struct_idx_info record;
    ClearIdxInfo(record);
    record.rec_id = ColumnText(st.Get(), 0);
    record.cam_id = sqlite3_column_int(st.Get(), 1);
    list.push_back(std::move(record));
  }
  // NextRow ends the loop on an error as well as at the end of the rows, so only the step code
  // tells a complete list from a cut one.
  return st.StepRc() == SQLITE_DONE ? 0 : -1;
}

// The caller sets rec_id and cam_id; the sums are filled in. An aggregate without GROUP BY gives
// one row even when nothing matches, with NULLs that read as 0, so an unknown recording returns 0
// with zero sums rather than an error.
int CRcvDataBaseManager::GetIdxInfoFromNewDB(_struct_idx_info& record) {
  CDbConnection db = ConnectNew(true);
  if (!db.IsOpen()) return -1;
  CDbStatement st(db.Get(),
                  "SELECT MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb WHERE rec_id=? AND cam_id=?;",
                  &m_log, m_nDate);
  if (!st.IsPrepared()) return -1;
  st.BindText(1, record.rec_id);
  st.BindInt(2, record.cam_id);
  while (st.NextRow()) {
    record.start_time = sqlite3_column_int(st.Get(), 0);
    record.end_time = sqlite3_column_int(st.Get(), 1);
    record.rec_size = sqlite3_column_int64(st.Get(), 2);
    record.img_total = sqlite3_column_int(st.Get(), 3);
  }
  return st.StepRc() == SQLITE_DONE ? 0 : -1;
}

// Scans the whole old idx_tb for one recording, without stopping at a match, so the last matching
// row counts, as it does in KeepOldRow. The wanted key is built first because record is
// overwritten during the scan.
int CRcvDataBaseManager::GetIdxInfoFromOldDB(_struct_idx_info& record) {
  _struct_old_read read;
  const _struct_recording_key wanted{record.cam_id, record.rec_id};
  bool bFound = false;
  ReadOldIdxRows(read, [&](const _struct_recording_key& key, sqlite3_stmt* st, bool bNative) {
    if (key != wanted) return;
    ReadIdxColumns(st, record, bNative);
    bFound = true;
  });
  return OldRowResult(read, bFound, true);
}

// Uses only its arguments and no members of the manager, so it can run on another thread while the
// manager goes on. Failures come back as codes in the result.
CRcvDataBaseManager::_struct_reserve_read CRcvDataBaseManager::ReadCntReserve(const std::string& bakPath,
                                                                               plat::CFileSystem& fileSystem) {
  // Every minute value of the old cnt_tb, read in one pass: the first
  // non-NULL reserve01 of each minute in table order, as a lookup of that
  // minute alone finds it. Read-only: a missing backup is never created.
  // Silent (it runs ahead on a thread of its own): the codes are kept for
  // LoadCntReserve to report.
  _struct_reserve_read read;
  CDbConnection db([&bakPath, &fileSystem](sqlite3** handle) {
                     return OpenSqlite(bakPath, SQLITE_OPEN_READONLY, handle, fileSystem);
                   },
                   nullptr, 0);
  read.nOpenRc = db.OpenRc();
  if (!db.IsOpen()) return read;
  CDbStatement st(db.Get(), "SELECT rec_id,cam_id,hour,minute,reserve01 FROM cnt_tb WHERE reserve01 IS NOT NULL;",
                  nullptr, 0);
  read.nPrepareRc = st.PrepareRc();
  if (!st.IsPrepared()) {
    // Closed by hand to keep the close code, which LogOldReadStart reports after the prepare
    // failure.
    read.nCloseRc = db.Close();
    return read;
  }
  const bool bNative = IsNativeUtf16(db.Get());
  _struct_minute_key key;
  while (st.NextRow()) {
    sqlite3_stmt* row = st.Get();
    if (!ColumnKeyText(row, 0, key.rec_id, bNative) || !ColumnKeyInteger(row, 1, key.cam_id) ||
        !ColumnKeyInteger(row, 2, key.hour) || !ColumnKeyInteger(row, 3, key.minute))
      continue;
    read.values.Add(key, bNative ? ColumnTextOfUtf16(row, 4) : ColumnText(row, 4));
  }
  // The table is sealed even after a step error, so the values read up to then remain usable;
  // LoadCntReserve decides whether such a partial table is accepted.
  read.values.Seal();
  if (st.StepRc() != SQLITE_DONE) read.nStepErr = st.StepRc();
  // The statement is finalized before the connection is closed, since sqlite3_close refuses with
  // SQLITE_BUSY while a statement is still open.
  read.nFinalizeRc = st.Finalize();
  read.nCloseRc = db.Close();
  return read;
}

// Any earlier read is waited for first. std::async copies the path, so a later change of
// m_strBakDBPath does not reach the thread, but m_fileSystem is passed by reference and must
// outlive the read. The backup must not change until JoinReserveRead or LoadCntReserve has taken
// the result.
void CRcvDataBaseManager::PrefetchCntReserve() {
  JoinReserveRead();
  m_futReserve = std::async(std::launch::async, &CRcvDataBaseManager::ReadCntReserve, m_strBakDBPath,
                            std::ref(m_fileSystem));
}

void CRcvDataBaseManager::JoinReserveRead() {
  // get() waits for the thread, discards its table and leaves the future invalid, so a later
  // LoadCntReserve reads the backup afresh. Calling get() on an invalid future is undefined, hence
  // the test.
  if (m_futReserve.valid()) m_futReserve.get();
}

void CRcvDataBaseManager::DropCntReserve() {
  JoinReserveRead();
  m_bReserveLoaded = false;
  m_reserveValues = CMinuteValueTable{};
}

// Logs the first failure and classifies it. When the read did start, the close code is left to the
// caller, which logs it after its own step and finalize messages.
CRcvDataBaseManager::EOldReadStart CRcvDataBaseManager::LogOldReadStart(int nOpenRc, int nPrepareRc,
                                                                         int nCloseRc) {
  if (nOpenRc != SQLITE_OK) {
    LogOpenFailure(m_log, nOpenRc, m_nDate);
    return EOldReadStart::OpenFailed;
  }
  if (nPrepareRc != SQLITE_OK) {
    LogPrepareFailure(m_log, nPrepareRc, m_nDate);
    if (nCloseRc != SQLITE_OK) LogCloseFailure(m_log, m_nDate);
    return EOldReadStart::PrepareFailed;
  }
  return EOldReadStart::Started;
}

// Decides whether an error means lost values. The caller's fallback is returned where nothing is
// lost: with a backup made, SQLITE_BUSY gives kOldValuesUnreadable, while SQLITE_NOTADB gives the
// fallback. SQLITE_ERROR gives the fallback only from a prepare; from a step it counts as lost
// values.
int CRcvDataBaseManager::OldReadResult(int rc, bool bPrepare, int fallback) const {
  // Values are lost only where the day had an old index and it was backed
  // up; a table it lacks holds none (a prepare's SQLITE_ERROR).
  if (!m_bBackupMade || rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_NOTADB) return fallback;
  if (bPrepare && rc == SQLITE_ERROR) return fallback;
  return kOldValuesUnreadable;
}

int CRcvDataBaseManager::LoadCntReserve() {
  // A running prefetch is waited for and its result taken; otherwise the same read is done here on
  // the calling thread.
  _struct_reserve_read read =
      m_futReserve.valid() ? m_futReserve.get() : ReadCntReserve(m_strBakDBPath, m_fileSystem);
  switch (LogOldReadStart(read.nOpenRc, read.nPrepareRc, read.nCloseRc)) {
    case EOldReadStart::OpenFailed: return OldReadResult(read.nOpenRc, false, -1);
    case EOldReadStart::PrepareFailed: return OldReadResult(read.nPrepareRc, true, -1);
    case EOldReadStart::Started: break;
  }
  if (OldReadResult(read.nStepErr, false, 0) != 0) {
    LogStepFailure(m_log, read.nStepErr, m_nDate);
    return kOldValuesUnreadable;
  }
  // Reached with a step error only if OldReadResult found nothing to lose; the table may then be
  // partial. The finalize code is kept because GetCntReserveFromOldDB logs it for each minute it
  // finds no value for.
  m_reserveValues = std::move(read.values);
  m_nReserveStepErr = read.nStepErr;
  m_nReserveFinalizeErr = read.nFinalizeRc;
  if (read.nCloseRc != SQLITE_OK) LogCloseFailure(m_log, m_nDate);
  m_bReserveLoaded = true;
  return 0;
}

// The first call with records loads the whole table, and later calls only look up in memory until
// DropCntReserve or a lifecycle step clears it. A minute without an old value keeps the reserve01
// it came with, and the result is still 0.
int CRcvDataBaseManager::GetCntReserveFromOldDB(CCntInfoArray& arCNT) {
  if (!m_bReserveLoaded) {
    if (arCNT.empty()) {
      // Nothing to look up: only the backup's presence is checked.
      CDbConnection db = ConnectOld(true);
      return db.IsOpen() ? 0 : -1;
    }
    if (const int rc = LoadCntReserve(); rc != 0) return rc;
  }
  _struct_minute_key key;
  for (auto& record : arCNT) {
    key.rec_id = record.rec_id;
    key.cam_id = record.cam_id;
    key.hour = record.hour;
    key.minute = record.minute;
    if (const auto value = m_reserveValues.Find(key)) {
      record.reserve01 = *value;
    } else if (m_nReserveFinalizeErr != SQLITE_OK) {
      // The reading stopped on an error before any value of this minute.
      LogFinalizeFailure(m_log, m_nDate);
    }
  }
  return 0;
}

// Fills the sums of recordings already listed. The sums are gathered aside in arRead and copied
// only once the step, finalize and close have all succeeded, so a failed read leaves no partial
// sums behind.
bool CRcvDataBaseManager::LoadNewAggregates(_struct_day_recordings& day) {
  CDbConnection db = ConnectNew(false);
  if (!db.IsOpen()) return false;
  CDbStatement st(
      db.Get(),
      "SELECT rec_id,cam_id,MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb GROUP BY rec_id,cam_id;",
      nullptr, m_nDate);
  if (!st.IsPrepared()) return false;
  struct _struct_sums {
    int32_t start_time, end_time;
    int64_t size, img;
  };
  std::vector<std::pair<_struct_new_recording*, _struct_sums>> arRead;
  _struct_recording_key key;
  while (st.NextRow()) {
    sqlite3_stmt* row = st.Get();
    key.cam_id = sqlite3_column_int(row, 1);
    key.rec_id = ColumnText(row, 0);
    auto it = day.map.find(key);
    if (it == day.map.end() || !it->second.bListed) continue;
    const _struct_sums sums{sqlite3_column_int(row, 2), sqlite3_column_int(row, 3), sqlite3_column_int64(row, 4),
                            sqlite3_column_int(row, 5)};
    // Of several groups that read as one recording, the first counts.
    if (!it->second.bSums) arRead.emplace_back(&it->second, sums);
    // During the loop the flag only means that a group was seen for this recording. The final loop
    // sets it to the real outcome, back to false if the read failed.
    it->second.bSums = true;
  }
  // Each result has its own variable so that finalize and close run even when reading failed; a
  // single && chain would skip them.
  const bool bAllRead = st.StepRc() == SQLITE_DONE;
  const bool bFinalized = st.Finalize() == SQLITE_OK;
  const bool bClosed = db.Close() == SQLITE_OK;
  const bool bRead = bAllRead && bFinalized && bClosed;
  for (auto& [recording, sums] : arRead) {
    recording->bSums = bRead;
    if (!bRead) continue;
    recording->start_time = sums.start_time;
    recording->end_time = sums.end_time;
    recording->size = sums.size;
    recording->img = sums.img;
  }
  return bRead;
}

// Calls fnRow for each row with a usable key while the statement is open, so the callback must
// copy what it needs from st. Nothing is logged here: the codes go into read, for OldReadResult
// and OldRowResult to judge.
void CRcvDataBaseManager::ReadOldIdxRows(
    _struct_old_read& read, const std::function<void(const _struct_recording_key&, sqlite3_stmt*, bool)>& fnRow) {
  CDbConnection db = ConnectOld(false);
  if (!db.IsOpen()) {
    read.nOpenErr = db.OpenRc();
    return;
  }
  CDbStatement st(db.Get(), "SELECT " + GetIdxColumns() + " FROM idx_tb;", nullptr, m_nDate);
  if (!st.IsPrepared()) {
    read.nPrepareErr = st.PrepareRc();
    read.nCloseErr = db.Close();
    return;
  }
  const bool bNative = IsNativeUtf16(db.Get());
  _struct_recording_key key;
  while (st.NextRow()) {
    int64_t camera = 0;
    // Relies on GetIdxColumns listing rec_id first and the camera third; reordering those columns
    // would break this test and the key.
    if (!ColumnKeyText(st.Get(), 0, key.rec_id, bNative) || !ColumnKeyInteger(st.Get(), 2, camera)) continue;
    // A camera beyond 32 bits is no recording's: no lookup can ask for it.
    if (camera < INT32_MIN || camera > INT32_MAX) continue;
    key.cam_id = static_cast<int32_t>(camera);
    fnRow(key, st.Get(), bNative);
  }
  if (st.StepRc() != SQLITE_DONE) read.nStepErr = st.StepRc();
  read.nFinalizeErr = st.Finalize();
  read.nCloseErr = db.Close();
}

// Returns 0 for a row found, -1 for none, -2 for an open failure, -3 for a prepare failure and -4
// for a step error. A step error overrides a found row; finalize and close failures are only
// logged and do not change the result.
int CRcvDataBaseManager::OldRowResult(const _struct_old_read& read, bool bFound, bool bLogged) {
  // Answers and logs as GetIdxInfoFromOldDB reading on its own would.
  if (bLogged) {
    switch (LogOldReadStart(read.nOpenErr, read.nPrepareErr, read.nCloseErr)) {
      case EOldReadStart::OpenFailed: return -2;
      case EOldReadStart::PrepareFailed: return -3;
      case EOldReadStart::Started: break;
    }
  } else if (read.nOpenErr != SQLITE_OK) {
    return -2;
  } else if (read.nPrepareErr != SQLITE_OK) {
    return -3;
  }
  int result = bFound ? 0 : -1;
  if (read.nStepErr != SQLITE_OK) {
    if (bLogged) LogStepFailure(m_log, read.nStepErr, m_nDate);
    result = -4;
  }
  if (bLogged && read.nFinalizeErr != SQLITE_OK) LogFinalizeFailure(m_log, m_nDate);
  if (bLogged && read.nCloseErr != SQLITE_OK) LogCloseFailure(m_log, m_nDate);
  return result;
}

// Keeps the old row in compact form: the numbers in arOld, both keywords back to back in
// strOldTexts. A second row for the same recording reuses its slot, so the last one counts, and
// the earlier keywords stay in the string unused.
void CRcvDataBaseManager::_struct_day_recordings::KeepOldRow(_struct_new_recording& recording,
                                                             const _struct_idx_info& row) {
  if (recording.nOldRow == _struct_new_recording::kNoOldRow) {
    recording.nOldRow = static_cast<uint32_t>(arOld.size());
    arOld.emplace_back();
  }
  _struct_old_idx_values& old = arOld[recording.nOldRow];
  old.active_flg = row.active_flg;
  old.format = row.format;
  old.date = row.date;
  old.start_time = row.start_time;
  old.end_time = row.end_time;
  old.interval = row.interval;
  old.rec_trigger = row.rec_trigger;
  old.rec_mode = row.rec_mode;
  old.resolution = row.resolution;
  old.quality = row.quality;
  old.sound = row.sound;
  old.img_total = row.img_total;
  old.rec_size = row.rec_size;
  // Must be taken before the keywords are appended. With 10 characters stored and keywords of 4
  // and 2, the offset is 10, and OldRow reads 4 characters at 10 and 2 at 14.
  old.nKeywordsAt = strOldTexts.size();
  old.nKeyword1Length = static_cast<uint32_t>(row.keyword1.size());
  old.nKeyword2Length = static_cast<uint32_t>(row.keyword2.size());
  strOldTexts += row.keyword1;
  strOldTexts += row.keyword2;
}

// The reverse of KeepOldRow; a field added to one must be added to the other. The recording's id
// and camera are not restored, and without an old row the target is left untouched.
bool CRcvDataBaseManager::_struct_day_recordings::OldRow(const _struct_new_recording& recording,
                                                         _struct_idx_info& row) const {
  if (recording.nOldRow == _struct_new_recording::kNoOldRow) return false;
  const _struct_old_idx_values& old = arOld[recording.nOldRow];
  row.active_flg = old.active_flg;
  row.format = old.format;
  row.date = old.date;
  row.start_time = old.start_time;
  row.end_time = old.end_time;
  row.interval = old.interval;
  row.rec_trigger = old.rec_trigger;
  row.rec_mode = old.rec_mode;
  row.resolution = old.resolution;
  row.quality = old.quality;
  row.sound = old.sound;
  row.img_total = old.img_total;
  row.rec_size = old.rec_size;
  row.keyword1.assign(strOldTexts, old.nKeywordsAt, old.nKeyword1Length);
  row.keyword2.assign(strOldTexts, old.nKeywordsAt + old.nKeyword1Length, old.nKeyword2Length);
  return true;
}


// ================================================================ one reading of the new cnt_tb

int CRcvDataBaseManager::TakeRecordingList(_struct_day_recordings& day) {
  // Three ways, cheapest first: the sums kept in memory, one grouped query, then a plain key list
  // with the sums read separately. Unlist runs between them because a failed attempt may have left
  // recordings marked as listed.
  if (TakeRecordingListOfInserted(day)) return 0;
  m_pDay->Unlist();
  if (ReadRecordingList(day)) return 0;
  m_pDay->Unlist();
  day.order.clear();
  CIdxInfoArray list;
  if (GetRecIDArrayFromNewDB(list) != 0) return -1;
  for (_struct_idx_info& record : list) {
    // try_emplace keeps an existing entry, and with it the values that came from the recording
    // files.
    auto it = day.map.try_emplace(_struct_recording_key{record.cam_id, std::move(record.rec_id)}).first;
    if (!it->second.bListed) it->second.ListWithoutSums();
    day.order.push_back(&*it);
  }
  // A failure here is not passed on: recordings left without sums are queried one by one in
  // CheckIdxRows.
  if (!day.order.empty()) LoadNewAggregates(day);
  return 0;
}

bool CRcvDataBaseManager::ReadRecordingList(_struct_day_recordings& day) {
  CDbConnection db = ConnectNew(false);
  if (!db.IsOpen()) return false;
  CDbStatement st(db.Get(),
                  "SELECT rec_id,cam_id,MIN(start_time),MAX(end_time),SUM(size),SUM(img) FROM cnt_tb "
                  "GROUP BY rec_id,cam_id ORDER BY rec_id,cam_id;",
                  nullptr, m_nDate);
  if (!st.IsPrepared()) return false;
  const bool bNative = IsNativeUtf16(db.Get());
  while (st.NextRow()) {
    sqlite3_stmt* row = st.Get();
    _struct_recording_key key{sqlite3_column_int(row, 1), bNative ? ColumnTextOfUtf16(row, 0) : ColumnText(row, 0)};
    auto it = day.map.try_emplace(std::move(key)).first;
    _struct_new_recording& sums = it->second;
    // Of several groups that read as one recording, the first counts.
    if (!sums.bListed) {
      sums.ListWithoutSums();
      sums.bSums = true;
      sums.start_time = sqlite3_column_int(row, 2);
      sums.end_time = sqlite3_column_int(row, 3);
      sums.size = sqlite3_column_int64(row, 4);
      sums.img = sqlite3_column_int(row, 5);
    }
    day.order.push_back(&*it);
  }
  const bool bAllRead = st.StepRc() == SQLITE_DONE;
  const bool bFinalized = st.Finalize() == SQLITE_OK;
  // Close stands first in the chain so that it runs whatever the other results are. On false, the
  // entries and order filled so far are cleared by TakeRecordingList.
  return db.Close() == SQLITE_OK && bAllRead && bFinalized;
}

bool CRcvDataBaseManager::TakeRecordingListOfInserted(_struct_day_recordings& day) {
  if (!m_pDay->bSumsValid) return false;
  // Taken: a later list of the day is read from the database.
  m_pDay->bSumsValid = false;
  // GROUP BY rec_id,cam_id ORDER BY rec_id,cam_id: the recordings in byte
  // order of their ids, then by camera.
  day.order.reserve(day.map.size());
  for (auto& entry : day.map) {
    if (!entry.second.bListed) continue;
    // The index belongs to the arOld of one merge; a value left from an earlier merge would point
    // into the wrong list.
    entry.second.nOldRow = _struct_new_recording::kNoOldRow;
    day.order.push_back(&entry);
  }
  // std::string::compare orders by unsigned bytes, as SQLite's default collation does, so "A10"
  // comes before "A9". Only the pointers are sorted; the map entries stay in place.
  std::sort(day.order.begin(), day.order.end(), [](const auto* a, const auto* b) {
    const int c = a->first.rec_id.compare(b->first.rec_id);
    return c != 0 ? c < 0 : a->first.cam_id < b->first.cam_id;
  });
  return true;
}

// Creates the entry if the recording is new and counts it only the first time, so nWithValues
// equals the number of entries with bValues set. An entry made here is not listed, so it gets no
// row unless the new database names the recording too.
void CRcvDataBaseManager::UpdateRecordingValues(const _struct_recording_key& key,
                                                const std::function<void(_struct_recording_values&)>& fnUpdate) {
  _struct_new_recording& recording = m_pDay->map.try_emplace(key).first->second;
  if (!recording.bValues) ++m_pDay->nWithValues;
  recording.bValues = true;
  fnUpdate(recording.values);
}

size_t CRcvDataBaseManager::RecordingCount() const { return m_pDay->nWithValues; }


// ================================================================ counting

long long CountIndexTableRows(const std::string& path, EIndexTable table, plat::CFileSystem& fileSystem) {
  // Any failure leaves -1, so 0 means a table that was read and is empty. Finalize and close also
  // run after a failure; SQLite ignores null handles in both.
  sqlite3* handle = nullptr;
  long long count = -1;
  if (OpenSqlite(path, SQLITE_OPEN_READONLY, &handle, fileSystem) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const char* sql = table == EIndexTable::Cnt ? "SELECT count(*) FROM cnt_tb" : "SELECT count(*) FROM idx_tb";
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(handle);
  return count;
}
