/*
 * Rebuilds one day's SQLite index in a file beside the live one and then swaps it in.
 * InitializeDataBase sets the paths, backs up the live file and creates empty tables.
 * InsertCNTArray fills cnt_tb, and GetIdxAndInsert derives the idx_tb rows from it, together with
 * the old rows in the backup. FinalizeDataBase then renames a checked copy over the live name,
 * while CancelDataBase puts the backup back. The calls must come in that order, since they work on
 * the same three files; connections are opened and closed within a single call.
 */
#include "RcvDataBaseManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "PlatUtf8Path.h"
#include "Platform.h"
#include "RecoverCommon.h"

namespace {

// Files SQLite may keep beside a database.
const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// How often the copy of the live database into the backup is tried while a lock is in the way.
// Each try may wait kSharedBusyTimeoutMs, so 10 tries of 10000 ms give up after about 100 seconds.
constexpr int kSharedBusyAttempts = 10;
constexpr int kSharedBusyTimeoutMs = 10000;

// Counted in bytes: a keyword of 160 hex digits is taken over from the old index, one of 161 is
// dropped and its row marked.
constexpr int kMaxKeywordLength = 160;

// Every database file is opened here. SQLite takes paths as UTF-8, which is
// the system's code page on Linux; on Windows paths are in the ANSI code page
// and are converted. A path without a UTF-8 form is not opened (SQLite would
// take "" for a private temporary database).
int OpenSqlite(const std::string& path, int flags, sqlite3** db) {
  const std::string utf8 = plat::PathToUtf8(path);
  if (utf8.empty()) {
    *db = nullptr;
    // The handle is null here. Callers pass it to sqlite3_close all the same, which does nothing
    // for a null handle.
    return SQLITE_CANTOPEN;
  }
  // Each connection lives inside one call on one thread: no locking needed.
  return sqlite3_open_v2(utf8.c_str(), db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
}

// One recording: recording id and camera.
struct _struct_rec_key {
  std::string rec_id;
  // 64 bits wide because the old database's camera column is read that way: a number beyond 32
  // bits stays a key of its own and is not cut down to some other camera's number.
  int64_t cam_id = 0;
  bool operator==(const _struct_rec_key&) const = default;
};

struct _struct_rec_key_hash {
  size_t operator()(const _struct_rec_key& key) const {
    size_t h = std::hash<std::string>()(key.rec_id);
    // Both fields that operator== compares enter the hash, so equal keys give equal hashes. The
    // camera is mixed with shifted parts of the id's hash, which spreads the cameras of one
    // recording id over the buckets.
    return h ^ (std::hash<int64_t>()(key.cam_id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

template <typename T>
using CRecKeyMap = std::unordered_map<_struct_rec_key, T, _struct_rec_key_hash>;

// The index of the first element of each recording in an input array.
template <typename TArray>
CRecKeyMap<size_t> IndexFirstMatches(const TArray& array) {
  CRecKeyMap<size_t> map;
  map.reserve(array.size());
  // emplace leaves an existing key alone, so the lowest index stays: recordings A, B, A at 0, 1, 2
  // give A = 0 and B = 1.
  for (size_t i = 0; i < array.size(); ++i) map.emplace(_struct_rec_key{array[i].rec_id, array[i].cam_id}, i);
  return map;
}

// A text column (NULL reads as empty).
std::string ColumnText(sqlite3_stmt* st, int col) {
  const unsigned char* text = sqlite3_column_text(st, col);
  if (!text) return std::string();
  // The length is asked for after the text: sqlite3_column_text may first convert the value, and
  // sqlite3_column_bytes then counts the UTF-8 bytes of the result. Building the string by length
  // also keeps a zero byte inside the text.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

// True when the database of the connection keeps its texts as UTF-16 in the
// machine's byte order (as ours do): such a text can be read without a
// conversion.
bool IsNativeUtf16(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool native = false;
  if (sqlite3_prepare_v2(db, "PRAGMA encoding;", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const std::string encoding = ColumnText(st, 0);
    const uint16_t one = 1;
    // The number 1 in two bytes has its low byte first on a little-endian machine, which decides
    // which of SQLite's two UTF-16 names counts as native.
    const bool bLittle = *reinterpret_cast<const uint8_t*>(&one) == 1;
    native = encoding == (bLittle ? "UTF-16le" : "UTF-16be");
  }
  // After a failed prepare the statement is null, which sqlite3_finalize accepts. The answer is
  // then false, and the callers read their texts the general way through ColumnText.
  sqlite3_finalize(st);
  return native;
}

// ColumnText for a database whose texts are native UTF-16: a text of ASCII
// characters is taken as it is stored; any other value as ColumnText reads it.
std::string ColumnTextOfUtf16(sqlite3_stmt* st, int col) {
  // Only a stored text takes the short way. For NULL, numbers and blobs the result has to be what
  // ColumnText makes of them.
  if (sqlite3_column_type(st, col) == SQLITE_TEXT) {
    const auto* units = static_cast<const char16_t*>(sqlite3_column_text16(st, col));
    if (units) {
      // sqlite3_column_bytes16 counts bytes, two for each unit: "cam1" gives 8, so n is 4.
      const size_t n = static_cast<size_t>(sqlite3_column_bytes16(st, col)) / 2;
      std::string text(n, '\0');
      bool bAscii = true;
      for (size_t i = 0; i < n; ++i) {
        if (units[i] >= 0x80) {
          bAscii = false;
          break;
        }
        text[i] = static_cast<char>(units[i]);
      }
      // A single unit of 0x80 or more discards the partly filled text, and SQLite converts the
      // whole value below.
      if (bAscii) return text;
    }
  }
  return ColumnText(st, col);
}

// Binds texts to an insert into a database whose texts are native UTF-16:
// a text of ASCII characters as UTF-16 (what SQLite would store for it
// anyway, without its conversion), any other as the UTF-8 text it is.
// Each column has its own buffer, which never moves: a bound text stays
// valid until the next Bind of the same column.
class CTextBinder {
 public:
  void Bind(sqlite3_stmt* st, int col, const std::string& text) {
    // A column without a buffer gets the caller's own string. SQLITE_STATIC means SQLite keeps
    // only the pointer, so that string has to stay unchanged until the row has been stepped.
    if (col < 0 || col >= kColumns) {
      sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      return;
    }
    std::u16string& units = m_arUnits[col];
    // This overwrites the buffer bound for the previous row. InsertRows has reset the statement by
    // then, so SQLite is not reading from it.
    units.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        // The half-filled buffer is left unbound, and the parameter points to the caller's text
        // instead.
        sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return;
      }
      units[i] = static_cast<char16_t>(c);
    }
    // The length is given in bytes, not characters: a 14-character id is bound with 28.
    sqlite3_bind_text16(st, col, units.data(), static_cast<int>(units.size() * 2), SQLITE_STATIC);
  }

 private:
  // Parameters count from 1, so slot 0 stays idle. The highest text parameter bound in this code
  // is 11, keyword2 of idx_tb.
  static constexpr int kColumns = 32;
  std::u16string m_arUnits[kColumns];
};

// The value a bound integer parameter would compare equal to: integers, and
// reals without a fraction. False for any other value.
bool ColumnKeyInteger(sqlite3_stmt* st, int col, int64_t& value) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: value = sqlite3_column_int64(st, col); return true;
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, col);
      // int64_t ends near 9.22e18, and casting a double beyond its range is undefined in C++, so
      // such values are turned away before the cast.
      if (d < -9.2e18 || d > 9.2e18) return false;
      value = static_cast<int64_t>(d);
      // The cast cuts off a fraction, so converting back shows whether there was one: 12.0 gives
      // 12 and passes, 12.5 also gives 12 and fails.
      return static_cast<double>(value) == d;
    }
    default: return false;
  }
}

// The value a bound text parameter would compare equal to.
bool ColumnKeyText(sqlite3_stmt* st, int col, std::string& value, bool bNativeUtf16 = false) {
  // On false the value keeps what it held before, here the id of an earlier row, so a caller has
  // to skip the row.
  if (sqlite3_column_type(st, col) != SQLITE_TEXT) return false;
  value = bNativeUtf16 ? ColumnTextOfUtf16(st, col) : ColumnText(st, col);
  return true;
}

// The 17 columns of the idx column list, in its order.
void ReadIdxColumns(sqlite3_stmt* st, _struct_idx_info& r, bool bNativeUtf16 = false) {
  auto text = [st, bNativeUtf16](int col) { return bNativeUtf16 ? ColumnTextOfUtf16(st, col) : ColumnText(st, col); };
  // Result columns count from 0 and parameters from 1: keyword1 is column 9 here and parameter 10
  // in InsertIDXArray. A change to the column list has to be followed in both places. A NULL in a
  // number column reads as 0.
  r.rec_id = text(0);
  r.active_flg = sqlite3_column_int(st, 1);
  r.cam_id = sqlite3_column_int(st, 2);
  r.format = sqlite3_column_int(st, 3);
  r.date = sqlite3_column_int(st, 4);
  r.start_time = sqlite3_column_int(st, 5);
  r.end_time = sqlite3_column_int(st, 6);
  r.rec_trigger = sqlite3_column_int(st, 7);
  r.rec_mode = sqlite3_column_int(st, 8);
  r.keyword1 = text(9);
  r.keyword2 = text(10);
  r.rec_size = sqlite3_column_int64(st, 11);
  r.sound = sqlite3_column_int(st, 12);
  r.resolution = sqlite3_column_int(st, 13);
  r.quality = sqlite3_column_int(st, 14);
  r.img_total = sqlite3_column_int(st, 15);
  r.interval = sqlite3_column_int(st, 16);
}

// value & (value - 1) clears the lowest set bit, so only a single bit leaves 0: 64 & 63 is 0,
// while 6 & 5 is 4. Testing for at least 1 first keeps value - 1 from overflowing.
bool IsSingleBit(int value, int highest) { return value >= 1 && value <= highest && (value & (value - 1)) == 0; }

// These checks decide which fields of an old idx_tb row GetIdxAndInsert takes over. A value
// outside them leaves the new row's field as ClearIdxInfo set it and gets the row marked.
bool IsValidSound(int v) { return v == 0 || v == 1; }
bool IsValidFormat(int v) { return v >= 0 && v <= 2; }
bool IsValidQuality(int v) { return (v >= 0 && v <= 2) || (v >= 10 && v <= 19); }
bool IsValidResolution(int v) { return v >= 0 && v <= 82; }
bool IsValidInterval(int v) {
  // A fixed set and not a range: 250 passes, 251 does not.
  static const int kIntervals[] = {0,     200,   250,    333,    500,    1000,    2000,    5000,
                                   10000, 30000, 60000, 120000, 300000, 600000, 1800000, 3600000};
  for (int i : kIntervals) {
    if (v == i) return true;
  }
  return false;
}
// Accepts 1, 2, 4 and so on up to 64, which are the results of ShiftedBit for 0 to 6.
bool IsValidRecMode(int v) { return IsSingleBit(v, 64); }
// One bit from 1 to 1024, that is ShiftedBit for 0 to 10.
bool IsValidRecTrigger(int v) { return IsSingleBit(v, 1024); }

// The three parts are joined as they come, without quoting. Row values do not pass through here;
// they are bound to the placeholders later.
std::string InsertStatement(const char* table, const std::string& columns, const std::string& placeholders) {
  return std::string("INSERT INTO ") + table + " (" + columns + ") " + "VALUES" + " (" + placeholders + ");";
}

// 1 shifted left by count, the count taken modulo 32.
int32_t ShiftedBit(unsigned count) { return static_cast<int32_t>(1u << (count % 32u)); }

// Gives the word written as the step in the {3113} log line, so that a failed swap shows how far
// it got.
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
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace

// Aggregates of every recording of the new cnt_tb.
struct CRcvDataBaseManager::_struct_new_aggregates {
  // The widths match how the query results are read: the size as 64 bits, the image total as 32.
  struct _struct_values {
    int32_t start_time = 0;
    int32_t end_time = 0;
    int64_t rec_size = 0;
    int32_t img_total = 0;
  };
  CRecKeyMap<_struct_values> map;
};

// The rows this manager inserted into a new cnt_tb it created empty, added up
// per recording. bValid: the table holds exactly these rows, each recording
// id is plain ASCII (so that SQLite's byte order of the stored text is the
// order of these strings) and no sum went beyond 64 bits.
struct CRcvDataBaseManager::_struct_inserted_rows {
  // The sums are kept at 64 bits, as SQLite's SUM keeps them. The image sum is narrowed only when
  // TakeRecordingListOfInserted hands it on.
  struct _struct_sums {
    int32_t start_time = 0;  // MIN
    int32_t end_time = 0;    // MAX
    int64_t size = 0;        // SUM
    int64_t img = 0;         // SUM
  };
  bool bValid = true;
  CRecKeyMap<_struct_sums> map;

  void Add(const CCntInfoArray& rows) {
    for (const _struct_cnt_info& r : rows) {
      // Once false, bValid stays false for the rest of this object's life, and TakeRecordingList
      // goes back to asking the database.
      if (!bValid) return;
      for (const char c : r.rec_id) {
        const auto u = static_cast<unsigned char>(c);
        // The row still enters the map after this, which does no harm: with bValid false the map
        // is not used.
        if (u == 0 || u >= 0x80) bValid = false;
      }
      auto [it, bNew] = map.try_emplace(_struct_rec_key{r.rec_id, r.cam_id});
      _struct_sums& sums = it->second;
      // The first row of a recording sets the values outright. Taking the minimum against the zero
      // of a fresh entry would leave start_time at 0 for any positive time.
      if (bNew) {
        sums.start_time = r.start_time;
        sums.end_time = r.end_time;
        sums.size = r.size;
        sums.img = r.img;
        continue;
      }
      sums.start_time = std::min<int32_t>(sums.start_time, r.start_time);
      sums.end_time = std::max<int32_t>(sums.end_time, r.end_time);
      // The builtin returns true when the sum does not fit. SQLite's SUM reports an error in that
      // case, so the sums are given up and the outcome is left to the query.
      if (__builtin_add_overflow(sums.size, static_cast<int64_t>(r.size), &sums.size) ||
          __builtin_add_overflow(sums.img, static_cast<int64_t>(r.img), &sums.img))
        bValid = false;
    }
  }
};

// The old idx_tb, read once, and how that reading went: every recording's
// lookup reports what a lookup of its own would have met.
struct CRcvDataBaseManager::_struct_old_idx_rows {
  // The codes are kept instead of logged, 0 meaning no error, because FindOldIdxRow reports them
  // again for each recording it is asked for.
  int nOpenErr = 0;
  int nPrepareErr = 0;
  int nStepErr = 0;
  int nFinalizeErr = 0;
  int nCloseErr = 0;
  CRecKeyMap<_struct_idx_info> map;  // the last row of each recording
};

size_t CRcvDataBaseManager::_struct_minute_key_hash::operator()(const _struct_minute_key& key) const {
  size_t h = std::hash<std::string>()(key.rec_id);
  // Each step works on the hash so far, so order counts: hour 3, minute 5 is mixed differently
  // from hour 5, minute 3.
  auto mix = [&h](int64_t v) { h ^= std::hash<int64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(key.cam_id);
  mix(key.hour);
  mix(key.minute);
  return h;
}

// m_bLiveExisted starts as true so that CancelDataBase, called before InitializeDataBase, does not
// take the day for one without a database and go on to remove the live file.
CRcvDataBaseManager::CRcvDataBaseManager()
    : m_nProgress(0),
      m_nState(DBSTATE_RUNNING),
      m_bCntTableCreated(false),
      m_bIdxTableCreated(false),
      m_nDate(0),
      m_bLiveExisted(true),
      m_bDeletedAll(false),
      m_bReserveLoaded(false),
      m_nReserveStepErr(0),
      m_nReserveFinalizeErr(0) {}

// ================================================================ connections

int CRcvDataBaseManager::OpenNewDataBase(sqlite3** db) {
  *db = nullptr;
  // A missing new database is created here, even for a caller that only wants to read. Its query
  // then fails at the prepare, because the empty file has no cnt_tb.
  int rc = OpenSqlite(m_strNewDBPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 usually hands out a handle even when it fails, and that handle has to be
    // closed to free its memory.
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
  int rc = OpenSqlite(m_strBakDBPath, SQLITE_OPEN_READONLY, db);
  if (rc != SQLITE_OK) {
    // Closed here for the same reason as in OpenNewDataBase, so callers have nothing to close
    // after an error.
    sqlite3_close(*db);
    *db = nullptr;
  }
  return rc;
}

void CRcvDataBaseManager::CloseDataBase(sqlite3* db) {
  // sqlite3_close refuses while a statement of the connection is still open, so callers finalize
  // theirs first. A refusal is logged and does not change the caller's result.
  if (sqlite3_close(db) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
}

// ================================================================ writing

int CRcvDataBaseManager::SqlExec(sqlite3* db, const std::string& sql, int nAttempts, int nBusyTimeoutMs) {
  std::string text;
  if (sql.find("CREATE TABLE ") != std::string::npos) {
    // The page size can only be set while the database file is still empty, so it goes in front of
    // the CREATE TABLE. For the second table in the same file it has no effect.
    text = "PRAGMA page_size=4096; PRAGMA synchronous=OFF;" + sql;
  } else if (sql.find("COMMIT;") != std::string::npos) {
    // COMMIT goes out alone because SQLite refuses to change synchronous inside a transaction.
    // That error would end the text before COMMIT was reached.
    text = sql;
  } else {
    // synchronous belongs to the connection and not to the file, so it is set again for each text.
    // In front of BEGIN it still runs outside the transaction. With it off SQLite does not wait
    // for the disk; ReplaceLiveDataBase flushes the finished copy before it goes live.
    text = "PRAGMA synchronous=OFF;" + sql;
  }
  // With no attempt at all the loop would be skipped and SQLITE_OK returned for a statement that
  // did not run.
  if (nAttempts < 1) nAttempts = 1;
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < nAttempts; ++attempt) {
    // Bounds the wait of one attempt: 10 attempts of 10000 ms, as for creating a table, can take
    // about 100 seconds. A timeout of 0, as for BEGIN and COMMIT, turns waiting off.
    sqlite3_busy_timeout(db, nBusyTimeoutMs);
    rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return rc;
  }
  // Reached only when every attempt failed. The logged times are the repeats after the first
  // attempt: 9 for 10 attempts.
  WRITE_LOG(m_log, LOG_WRN, -1, "{2100}sqlite3_exec() Retry [err:%d][times:%d][date:%d]", rc, nAttempts - 1,
            m_nDate);
  return rc;
}

int CRcvDataBaseManager::CreateIdxTable() {
  sqlite3* db = nullptr;
  int rc = OpenNewDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return rc;
  }
  rc = SqlExec(db, GetIdxCreateStatement(), 10, 10000);
  if (rc == SQLITE_OK) WRITE_LOG(m_log, LOG_INF, -1, "{1100}CreateIdxTable OK [date:%d]", m_nDate);
  CloseDataBase(db);
  return rc;
}

int CRcvDataBaseManager::CreateCntTable() {
  sqlite3* db = nullptr;
  int rc = OpenNewDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return rc;
  }
  rc = SqlExec(db, GetCntCreateStatement(), 10, 10000);
  if (rc == SQLITE_OK) WRITE_LOG(m_log, LOG_INF, -1, "{1101}CreateCntTable OK [date:%d]", m_nDate);
  CloseDataBase(db);
  return rc;
}

int CRcvDataBaseManager::CreateTables() {
  int rc = CreateIdxTable();
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3108}CreateIdxTable() [err:%d][date:%d]", rc, m_nDate);
    m_bIdxTableCreated = false;
    return rc;
  }
  // These flags let InsertRows create a missing table itself before the first insert.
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

int CRcvDataBaseManager::InsertRows(bool bIdx, size_t nCount,
                                    const std::function<void(sqlite3_stmt*, size_t)>& bind) {
  const std::string sql = bIdx ? InsertStatement("idx_tb", GetIdxColumns(), GetIdxPlaceholders())
                               : InsertStatement("cnt_tb", GetCntColumns(), GetCntPlaceholders());
  // A reference to the member, so that a table created below is remembered for the next insert.
  bool& bCreated = bIdx ? m_bIdxTableCreated : m_bCntTableCreated;
  if (!bCreated) {
    // A failure is only logged at this point. If the table really is missing, the prepare of the
    // INSERT below fails and the call returns -1.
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

  sqlite3* db = nullptr;
  int rc = OpenNewDataBase(&db);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  int result = 0;
  sqlite3_stmt* st = nullptr;
  // Prepared before BEGIN, so a missing table or column ends the call with no transaction open.
  rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", rc, m_nDate);
    result = -1;
  } else {
    // One transaction holds all rows; otherwise SQLite would commit each insert separately, which
    // is far slower. If BEGIN fails the rows are still inserted, each with its own commit.
    rc = SqlExec(db, "BEGIN;", 1, 0);
    // Remembered for the COMMIT, which also fails when no transaction was opened and then says
    // nothing about the rows.
    const bool bInTransaction = rc == SQLITE_OK;
    if (!bInTransaction) WRITE_LOG(m_log, LOG_ERR, -1, "{3103}SqlExec(BEGIN) [err:%d][date:%d]", rc, m_nDate);
    for (size_t i = 0; i < nCount; ++i) {
      // A reset keeps the earlier bindings, so bind has to set every parameter, or a row would
      // inherit a value from the row before it. The reset may repeat the last step's error, which
      // has been logged already.
      sqlite3_reset(st);
      bind(st, i);
      rc = sqlite3_step(st);
      // The loop goes on after a failed row: later rows are still tried and logged, but the result
      // stays -1.
      if (rc != SQLITE_DONE) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, m_nDate);
        // The row is missing: the caller must not take the table as complete.
        result = -1;
      }
    }
    rc = SqlExec(db, "COMMIT;", 1, 0);
    if (rc != SQLITE_OK) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3105}SqlExec(COMMIT) [err:%d][date:%d]", rc, m_nDate);
      // Without a transaction each row was committed as it was stepped.
      if (bInTransaction) result = -1;
    }
    // sqlite3_finalize repeats the error of the last step, so a failed last row appears in the log
    // a second time. The result is not changed here.
    if (sqlite3_finalize(st) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  }
  // An uncommitted transaction is rolled back here.
  CloseDataBase(db);
  return result;
}

int CRcvDataBaseManager::InsertCNTArray(const CCntInfoArray& arCNT) {
  // Declared outside the lambda because SQLite holds pointers into its buffers until each row has
  // been stepped. It also lets the rows share the buffers' memory.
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
  // The sums must match the table exactly. After a failure it is not known which rows got in, so
  // they are dropped and TakeRecordingList reads the table instead.
  if (m_pInserted) {
    if (rc == 0) {
      m_pInserted->Add(arCNT);
    } else {
      m_pInserted.reset();
    }
  }
  return rc;
}

int CRcvDataBaseManager::InsertIDXArray(const CIdxInfoArray& arIDX) {
  // An empty list is an error here, while InsertCNTArray accepts one. GetIdxAndInsert gets here
  // with an empty list when none of its recordings yielded a row.
  if (arIDX.empty()) return -1;
  CTextBinder texts;
  return InsertRows(true, arIDX.size(), [&arIDX, &texts](sqlite3_stmt* st, size_t i) {
    const _struct_idx_info& r = arIDX[i];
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
  });
}

// ================================================================ reading

int CRcvDataBaseManager::GetDateFromRecID(const std::string& recId) {
  // Reads at most eight leading digits and stops at the first other character: "20240131A5" gives
  // 20240131, "12AB" gives 12 and "X1" gives 0. Eight digits reach 99999999 at most, which fits an
  // int.
  int value = 0;
  for (size_t i = 0; i < recId.size() && i < 8; ++i) {
    char c = recId[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool CRcvDataBaseManager::IsHexText(const std::string& text) {
  // Only capital letters count: "0AF3" passes, "0af3" does not. An empty text passes too, so an
  // empty keyword does not get its row marked.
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
  // The last resort of TakeRecordingList, when its grouped query failed. It gives ids and cameras
  // without sums, appended to whatever the list already holds.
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
    // Recordings read before the error stay in the list, so a caller must go by the result and not
    // by whether the list is filled.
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
    // The id is bound by pointer. That holds because the loop below writes only the number fields
    // of the record and leaves rec_id alone.
    sqlite3_bind_text(st, 1, record.rec_id.data(), static_cast<int>(record.rec_id.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, record.cam_id);
    // An aggregate without GROUP BY gives one row even when nothing matches. Its values are then
    // NULL and read as 0, so an unknown recording returns 0 with zero times and sizes.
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
  // Stays -1 when the recording has no row. The other failures have codes of their own: -2 for
  // opening, -3 for preparing and -4 for an error while reading.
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
  // An error outweighs a row already found. The record may have been overwritten by that row, so
  // it should not be used after -4.
  if (rc != SQLITE_DONE) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, m_nDate);
    result = -4;
  }
  if (sqlite3_finalize(st) != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  CloseDataBase(db);
  return result;
}

// Also runs on the thread that PrefetchCntReserve starts. It therefore works on its argument and
// local values alone, and hands errors back as codes for LoadCntReserve to log.
CRcvDataBaseManager::_struct_reserve_read CRcvDataBaseManager::ReadCntReserve(const std::string& bakPath) {
  // Every minute value of the old cnt_tb, read in one pass: the first
  // non-NULL reserve01 of each minute in table order, as a lookup of that
  // minute alone finds it. Read-only: a missing backup is never created.
  _struct_reserve_read read;
  sqlite3* db = nullptr;
  read.nOpenRc = OpenSqlite(bakPath, SQLITE_OPEN_READONLY, &db);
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
    // Lookups use a text id and whole numbers, so a row with other kinds of values could not be
    // found and is passed over. The key may be half filled then; the next row sets it from the
    // start.
    if (!ColumnKeyText(st, 0, key.rec_id, bNative) || !ColumnKeyInteger(st, 1, key.cam_id) ||
        !ColumnKeyInteger(st, 2, key.hour) || !ColumnKeyInteger(st, 3, key.minute))
      continue;
    // try_emplace moves the key only when it inserts, so the first row of a minute wins and later
    // ones leave its value alone. The key is filled anew for the next row in either case.
    auto [it, bNew] = read.map.try_emplace(std::move(key));
    if (bNew) it->second = bNative ? ColumnTextOfUtf16(st, 4) : ColumnText(st, 4);
  }
  // Values read before the error are kept and returned together with the code.
  if (rc != SQLITE_DONE) read.nStepErr = rc;
  read.nFinalizeRc = sqlite3_finalize(st);
  read.nCloseRc = sqlite3_close(db);
  return read;
}

void CRcvDataBaseManager::PrefetchCntReserve() {
  // There is only one future, so an earlier reading is waited for and its result discarded.
  JoinReserveRead();
  // std::async copies the path into the task, so a later change of m_strBakDBPath does not reach a
  // reading under way.
  m_futReserve = std::async(std::launch::async, &CRcvDataBaseManager::ReadCntReserve, m_strBakDBPath);
}

void CRcvDataBaseManager::JoinReserveRead() {
  // get waits until the reading has ended, and with it the use of the backup file. It also leaves
  // the future invalid, so a later LoadCntReserve reads the file afresh instead of taking an
  // outdated result.
  if (m_futReserve.valid()) m_futReserve.get();
}

// Shared by LoadCntReserve and FindOldIdxRow, which both report a reading done earlier. The
// messages come out in the order a direct open and prepare would have given them.
CRcvDataBaseManager::EOldReadStart CRcvDataBaseManager::LogOldReadStart(int nOpenRc, int nPrepareRc,
                                                                         int nCloseRc) {
  if (nOpenRc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", nOpenRc, m_nDate);
    return EOldReadStart::OpenFailed;
  }
  if (nPrepareRc != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", nPrepareRc, m_nDate);
    // A close error is logged here only after a failed prepare. When the reading did start, the
    // caller logs it after its own messages.
    if (nCloseRc != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
    return EOldReadStart::PrepareFailed;
  }
  return EOldReadStart::Started;
}

int CRcvDataBaseManager::LoadCntReserve() {
  // Takes the result of PrefetchCntReserve, waiting for it if needed, or reads the backup on the
  // calling thread when nothing was started.
  _struct_reserve_read read = m_futReserve.valid() ? m_futReserve.get() : ReadCntReserve(m_strBakDBPath);
  // m_bReserveLoaded stays false after a failure, so the next call tries again. The future has
  // been used up by then, and that try reads the file directly.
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
  // One key object serves all records, which lets its string reuse its memory. All four fields are
  // set for each record, so nothing carries over.
  for (auto& record : arCNT) {
    key.rec_id = record.rec_id;
    key.cam_id = record.cam_id;
    key.hour = record.hour;
    key.minute = record.minute;
    // A minute without an old value keeps its reserve01 as it came in, and the call still returns
    // 0. The read error is repeated only for minutes that were not found, as a value found before
    // the error is good.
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
  // TakeNewAggregates comes here when TakeRecordingList could not supply the sums along with its
  // list.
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
    // Only a reading that reached the end counts. On false GetIdxAndInsert ignores the partly
    // filled map and asks for each recording separately.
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
    // Column 2 is the camera in the idx column list. Rows whose id is not text or whose camera is
    // not a whole number match no recording and are skipped.
    if (!ColumnKeyText(st, 0, key.rec_id, bNative) || !ColumnKeyInteger(st, 2, camera)) continue;
    key.cam_id = camera;
    _struct_idx_info row;
    ReadIdxColumns(st, row, bNative);
    // Overwrites an earlier row of the same recording, so the last in reading order stays, just as
    // the loop in GetIdxInfoFromOldDB leaves the last row in its record.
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
    // Replaces the whole record, its key fields included, which are equal to the ones searched
    // for.
    record = it->second;
    result = 0;
  }
  // A read error turns the answer into -4 for every recording, even one whose row was found,
  // because it is unknown which rows were missed.
  if (rows.nStepErr != SQLITE_OK) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rows.nStepErr, m_nDate);
    result = -4;
  }
  if (rows.nFinalizeErr != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", m_nDate);
  if (rows.nCloseErr != SQLITE_OK) WRITE_LOG(m_log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", m_nDate);
  return result;
}

// Returns 0 when done, 2 when cancelled and -1 when the list or the insert failed. Times and sizes
// come from the new cnt_tb; the settings come from the old idx_tb row if there is one, otherwise
// from the five arrays. Bit 0x20 of active_flg marks rows that had no usable old row or did not
// agree with it.
int CRcvDataBaseManager::GetIdxAndInsert(const CResolutionInfoArray& arResolution,
                                         const CStartingTypeInfoArray& arStartingType,
                                         const CRecIDInfoArray& arRecID,
                                         const CRecordingTypeInfoArray& arRecordingType,
                                         const CImageQualityInfoArray& arImageQuality) {
  m_nProgress = 0;
  CIdxInfoArray list;
  int rc = TakeRecordingList(list);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3109}GetRecIDArrayFromNewDB() [err:%d][date:%d]", rc, m_nDate);
    return -1;
  }
  if (list.empty()) {
    // With no recording left the live, new and backup files are all removed. FinalizeDataBase then
    // finds no new database and does not count that as an error.
    DeleteDataBaseAll();
    return 0;
  }

  // Each database is read once; every recording then looks its values up.
  _struct_new_aggregates aggregates;
  // When this is false the loop does not look into the map and runs one query for each recording
  // instead.
  const bool bAggregates = TakeNewAggregates(aggregates);
  _struct_old_idx_rows oldRows;
  LoadOldIdxRows(oldRows);
  // Each array is walked once here, so the loop below finds a recording by hash instead of
  // searching five arrays every time.
  const auto soundMatches = IndexFirstMatches(arRecID);
  const auto resolutionMatches = IndexFirstMatches(arResolution);
  const auto startingMatches = IndexFirstMatches(arStartingType);
  const auto recordingMatches = IndexFirstMatches(arRecordingType);
  const auto qualityMatches = IndexFirstMatches(arImageQuality);

  CIdxInfoArray output;
  output.reserve(list.size());
  const size_t n = list.size();
  _struct_idx_info row;
  _struct_idx_info old;
  for (size_t i = 0; i < n; ++i) {
    // The rows are collected in output and inserted after the loop, so cancelling here leaves
    // idx_tb without rows from this call.
    if (IsCancelRequested()) return 2;
    // row is reused, so whatever the previous recording left in it has to go first; several fields
    // below are set only under a condition.
    ClearIdxInfo(row);
    row.rec_id = list[i].rec_id;
    row.cam_id = list[i].cam_id;
    row.date = GetDateFromRecID(row.rec_id);
    row.active_flg = 1;
    const _struct_rec_key key{row.rec_id, row.cam_id};

    auto agg = bAggregates ? aggregates.map.find(key) : aggregates.map.end();
    if (agg != aggregates.map.end()) {
      row.start_time = agg->second.start_time;
      row.end_time = agg->second.end_time;
      row.rec_size = agg->second.rec_size;
      row.img_total = agg->second.img_total;
    } else {
      rc = GetIdxInfoFromNewDB(row);
      if (rc != 0) {
        WRITE_LOG(m_log, LOG_ERR, -1, "{3110}GetIdxInfoFromNewDB() [err:%d][date:%d]", rc, m_nDate);
        // The recording gets no idx_tb row, and the progress does not move for it. The remaining
        // recordings are still worked on.
        continue;
      }
    }
    if (IsCancelRequested()) return 2;

    // old is not cleared: with result 0 all its fields are replaced, and with any other result
    // none of them is read.
    old.rec_id = row.rec_id;
    old.cam_id = row.cam_id;
    rc = FindOldIdxRow(oldRows, old);
    // A missing old row and a failed reading of the backup are treated alike: the settings then
    // come from the arrays.
    if (rc != 0) {
      WRITE_LOG(m_log, LOG_INF, -1, "{1106}GetIdxInfoFromOldDB() [err:%d][date:%d]", rc, m_nDate);
      // Being listed in arRecID is enough to set the sound; no value of the element is read.
      if (soundMatches.count(key)) row.sound = 1;
      if (auto it = resolutionMatches.find(key); it != resolutionMatches.end())
        row.resolution = arResolution[it->second].resolution;
      // The array holds a bit number and the column holds the bit: type 3 becomes 8. A type of 33
      // would become 2, as the count is taken modulo 32.
      if (auto it = startingMatches.find(key); it != startingMatches.end())
        row.rec_trigger = ShiftedBit(arStartingType[it->second].starting_type);
      if (auto it = recordingMatches.find(key); it != recordingMatches.end())
        row.rec_mode = ShiftedBit(arRecordingType[it->second].recording_type);
      if (auto it = qualityMatches.find(key); it != qualityMatches.end())
        row.quality = arImageQuality[it->second].quality;
      // Set without a condition, since there is no old row to confirm the values.
      row.active_flg |= 0x20;
    } else {
      // The old numbers are only compared and not taken over: with an old rec_size of 5000 and a
      // new sum of 5200 the row keeps 5200 and is marked. A mark the old row already carried is
      // passed on.
      bool bMark = row.date != old.date || row.start_time != old.start_time || row.end_time != old.end_time ||
                   row.rec_size != old.rec_size || row.img_total != old.img_total || (old.active_flg & 0x20) != 0;
      // An old value that fails its check leaves the field as ClearIdxInfo set it. bMark is
      // captured by reference, so one bad field is enough to mark the whole row.
      auto take = [&bMark](int32_t& field, int32_t value, bool bValid) {
        if (bValid) {
          field = value;
        } else {
          bMark = true;
        }
      };
      take(row.sound, old.sound, IsValidSound(old.sound));
      take(row.format, old.format, IsValidFormat(old.format));
      take(row.quality, old.quality, IsValidQuality(old.quality));
      take(row.resolution, old.resolution, IsValidResolution(old.resolution));
      take(row.interval, old.interval, IsValidInterval(old.interval));
      take(row.rec_mode, old.rec_mode, IsValidRecMode(old.rec_mode));
      take(row.rec_trigger, old.rec_trigger, IsValidRecTrigger(old.rec_trigger));
      auto takeKeyword = [&bMark](std::string& field, const std::string& value) {
        if (IsHexText(value) && value.size() <= static_cast<size_t>(kMaxKeywordLength)) {
          field = value;
        } else {
          bMark = true;
        }
      };
      takeKeyword(row.keyword1, old.keyword1);
      takeKeyword(row.keyword2, old.keyword2);
      // The bit is added to the 1 set above, so a marked row has an active_flg of 0x21.
      if (bMark) row.active_flg |= 0x20;
    }
    output.push_back(row);
    // Multiplied before dividing, as whole-number division would otherwise give 0 until the last
    // recording: the third of 7 gives 300 / 7 = 42, the seventh gives 100.
    m_nProgress = static_cast<int>((i + 1) * 100 / n);
  }

  rc = InsertIDXArray(output);
  if (rc != 0) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3111}InsertIDXArray() [err:%d][date:%d]", rc, m_nDate);
    // The new database lacks rows: it must not replace the live one.
    return -1;
  }
  return 0;
}

// ================================================================ file lifecycle

std::string CRcvDataBaseManager::GetSwapPath() const {
  // Hidden from the store's listings, and not a ".db" name.
  return plat::FolderOf(m_strDBPath) + "." + std::to_string(m_nDate) + "_swap.tmp";
}

ESwapHookAction CRcvDataBaseManager::Hook(ESwapStep step) {
  return m_fnSwapHook ? m_fnSwapHook(step) : ESwapHookAction::Continue;
}

void CRcvDataBaseManager::RemoveDataBaseFiles(const std::string& path, bool bMakeWritable) {
  if (plat::PathExists(path)) {
    // A file marked read-only cannot be deleted on Windows, so the mark is lifted first where the
    // caller asks for it.
    if (bMakeWritable) plat::SetReadOnly(path, false);
    // The outcome is not reported. Callers that depend on it look with PathExists afterwards.
    plat::FileRemove(path);
  }
  // Done even when the database itself is absent: a leftover journal could otherwise be applied to
  // the next file that gets this name.
  for (const char* suffix : kJournalSuffixes) {
    if (plat::PathExists(path + suffix)) plat::FileRemove(path + suffix);
  }
}

bool CRcvDataBaseManager::BackupLiveDataBase() {
  if (!m_bLiveExisted) return false;
  // A leftover backup gives way to the live database's current content.
  RemoveDataBaseFiles(m_strBakDBPath, true);

  // Through SQLite: a writer's lock is waited for, and a journal left by a
  // crashed writer is rolled back first, so the copy holds committed content.
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  // The live database is opened for writing because rolling back a journal changes it, but without
  // the create flag, so a missing file does not turn into an empty database. The backup is opened
  // only if that worked.
  bool ok = OpenSqlite(m_strDBPath, SQLITE_OPEN_READWRITE, &src) == SQLITE_OK &&
            OpenSqlite(m_strBakDBPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &dst) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(src, kSharedBusyTimeoutMs);
    sqlite3_busy_timeout(dst, kSharedBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
    ok = backup != nullptr;
    if (ok) {
      int rc = SQLITE_BUSY;
      for (int attempt = 0; attempt < kSharedBusyAttempts; ++attempt) {
        // -1 copies all remaining pages in one step, which ends with SQLITE_DONE. Only a busy or
        // locked database is worth another try; any other result ends the loop.
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
      }
      // sqlite3_backup_finish stands first so that it runs after a failed step too: it frees the
      // backup object, which has to happen before the connections are closed.
      ok = sqlite3_backup_finish(backup) == SQLITE_OK && rc == SQLITE_DONE;
    }
    // The backup is read like any database of ours: with a rollback journal.
    if (ok) ok = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Runs on success and failure alike. A connection that was not opened is null here, which
  // sqlite3_close accepts.
  sqlite3_close(dst);
  sqlite3_close(src);
  // An incomplete backup must not stay behind, because CancelDataBase takes any file with this
  // name as the content to restore.
  if (!ok) RemoveDataBaseFiles(m_strBakDBPath, true);
  return ok;
}

bool CRcvDataBaseManager::SettleLiveDataBase() {
  // A journal beside the live name must not outlive the swap: it would be
  // rolled back into the database that takes the name.
  const std::string& live = m_strDBPath;
  // The -shm file is not asked for: it is only an index into the write-ahead log and holds no
  // content of its own.
  auto journalPresent = [&live] {
    return plat::PathExists(live + "-journal") || plat::PathExists(live + "-wal");
  };
  if (plat::PathExists(live) && journalPresent()) {
    // Resolve it as SQLite does for any reader: a hot journal is rolled
    // back, a write-ahead log is checkpointed when the connection closes.
    sqlite3* db = nullptr;
    bool bRead = OpenSqlite(live, SQLITE_OPEN_READWRITE, &db) == SQLITE_OK;
    if (bRead) {
      sqlite3_busy_timeout(db, kSharedBusyTimeoutMs);
      // Opening alone does not yet read the file. This first query makes SQLite look at the
      // journal and resolve it.
      bRead = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    // A journal that SQLite could not resolve may hold the live database's
    // last committed state: keep it, and the live database with it.
    if (!bRead && journalPresent()) return false;
  }
  // What is left is no longer needed by the live database.
  for (const char* suffix : kJournalSuffixes) {
    // A side file that cannot be removed ends the swap before anything has been copied, and the
    // live database stays in place.
    if (plat::PathExists(live + suffix) && plat::FileRemove(live + suffix) != 0) return false;
  }
  return true;
}

bool CRcvDataBaseManager::CheckIntegrity(const std::string& path, int& err) {
  sqlite3* db = nullptr;
  err = OpenSqlite(path, SQLITE_OPEN_READONLY, &db);
  bool ok = false;
  if (err == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    err = sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr);
    if (err == SQLITE_OK) {
      err = sqlite3_step(st);
      if (err == SQLITE_ROW) {
        // A sound database answers with the single row "ok" and then the end. Otherwise the first
        // row describes a problem.
        ok = ColumnText(st, 0) == "ok" && sqlite3_step(st) == SQLITE_DONE;
        // The step's own code would be SQLITE_ROW, which says nothing about the outcome, so a
        // failed check is reported as SQLITE_CORRUPT.
        err = ok ? SQLITE_OK : SQLITE_CORRUPT;
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return ok;
}

// Returns 0 when the live database was replaced, -1 when a step failed and 2 when the hook stopped
// it. The source is copied and not moved, so the caller still has it after a failure. Copying,
// flushing and checking all work on the swap file; the live name is not given to it until they
// have passed.
int CRcvDataBaseManager::ReplaceLiveDataBase(const std::string& source, bool bCheck, const char* operation) {
  // The live database is replaced in one rename by a flushed, complete copy:
  // at every moment the live name holds either the old or the new database.
  const std::string swap = GetSwapPath();
  // step and err are shared with the two lambdas below, so that fail can log the step reached and
  // its code.
  ESwapStep step = ESwapStep::SettleLive;
  int err = 0;
  auto fail = [&]() {
    // After the rename the swap name no longer exists. If only the folder flush fails there is
    // nothing to remove, and the live name already holds the new content although -1 is returned.
    if (plat::PathExists(swap)) plat::FileRemove(swap);
    WRITE_LOG(m_log, LOG_ERR, -1, "{3113}%s() DBfile swap error. [step:%s][err:%d][path:%s]", operation,
              SwapStepName(step), err, m_strDBPath.c_str());
    return -1;
  };
  auto run = [&](ESwapStep next, const std::function<int()>& action) -> int {
    step = next;
    ESwapHookAction act = Hook(step);
    // Stop returns without cleaning up, which leaves the files as they would be if the process had
    // ended at this step. InitializeDataBase later removes a swap file left that way.
    if (act == ESwapHookAction::Stop) return 2;
    // Fail skips the action and counts as its failure, so the normal error path runs.
    err = act == ESwapHookAction::Fail ? -1 : action();
    return err == 0 ? 0 : 1;
  };
  const ESwapStep steps[] = {ESwapStep::SettleLive, ESwapStep::CopyBeside, ESwapStep::FlushCopy,
                             ESwapStep::CheckCopy, ESwapStep::RenameOverLive, ESwapStep::FlushFolder};
  for (ESwapStep next : steps) {
    // CancelDataBase passes false, so a backup is put back even if the live database it was copied
    // from would not pass the check.
    if (next == ESwapStep::CheckCopy && !bCheck) continue;
    int r = run(next, [&]() -> int {
      switch (next) {
        case ESwapStep::SettleLive: return SettleLiveDataBase() ? 0 : -1;
        case ESwapStep::CopyBeside:
          if (plat::PathExists(swap)) plat::FileRemove(swap);
          return plat::FileCopy(source, swap, true);
        case ESwapStep::FlushCopy: return plat::FileSync(swap);
        case ESwapStep::CheckCopy: {
          int rc = 0;
          if (CheckIntegrity(swap, rc)) return 0;
          WRITE_LOG(m_log, LOG_ERR, -1, "{3112}IntegrityCheck() [err:%d][date:%d]", rc, m_nDate);
          // A code of 0 would look like success to run, so a failed check without a code becomes
          // -1.
          return rc != 0 ? rc : -1;
        }
        case ESwapStep::RenameOverLive: return plat::FileRename(swap, m_strDBPath);
        // The rename changes an entry of the folder, not the file, and on Linux that entry needs a
        // flush of its own to survive a power failure.
        case ESwapStep::FlushFolder: return plat::FolderSync(plat::FolderOf(m_strDBPath));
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
  // The three names differ only in their ending: for 20240131 they are 20240131.db,
  // 20240131_new.db and 20240131_bak.db in the same folder.
  const std::string base = folder + plat::kPathSep + std::to_string(date);
  m_strDBPath = base + ".db";
  m_strNewDBPath = base + "_new.db";
  m_strBakDBPath = base + "_bak.db";
  m_bDeletedAll = false;
  m_bReserveLoaded = false;
  m_mapReserve.clear();

  if (MakeParentFolders(m_strDBPath) != 0)
    WRITE_LOG(m_log, LOG_ERR, -1, "{3011}_mkdir() Error [path:%s]", m_strDBPath.c_str());

  // A copy left by an interrupted swap is never the live database.
  if (plat::PathExists(GetSwapPath())) plat::FileRemove(GetSwapPath());

  // Noted before this repair creates anything. CancelDataBase uses it to tell a day that had no
  // database from one whose backup could not be made.
  m_bLiveExisted = plat::PathExists(m_strDBPath);
  if (!BackupLiveDataBase())
    WRITE_LOG(m_log, LOG_ERR, -1, "{3012} DBfile copy error. [backupFile:%s]", m_strBakDBPath.c_str());

  if (plat::PathExists(m_strNewDBPath) && plat::FileRemove(m_strNewDBPath) != 0)
    WRITE_LOG(m_log, LOG_ERR, -1, "{3013} DBfile delete error. [TmpFile:%s]", m_strNewDBPath.c_str());
  // A stale journal would be rolled back into the fresh database.
  for (const char* suffix : kJournalSuffixes) {
    if (plat::PathExists(m_strNewDBPath + suffix)) plat::FileRemove(m_strNewDBPath + suffix);
  }

  // Looked up before CreateTables, which creates the file. If an old file could not be removed,
  // the table might hold rows that the sums in m_pInserted would not include.
  bool bFresh = !plat::PathExists(m_strNewDBPath);
  for (const char* suffix : kJournalSuffixes) bFresh = bFresh && !plat::PathExists(m_strNewDBPath + suffix);

  int rc = CreateTables();
  // Sums of an earlier day are dropped in any case. New ones are started only for a cnt_tb known
  // to be empty; without them the recordings are read from the table.
  m_pInserted.reset();
  if (bFresh && rc == 0 && m_bCntTableCreated) m_pInserted = std::make_shared<_struct_inserted_rows>();
  WRITE_LOG(m_log, LOG_INF, -1, "{1105}InitializeDataBase() [date:%d]", m_nDate);
  return rc;
}

int CRcvDataBaseManager::FinalizeDataBase() {
  JoinReserveRead();  // the backup is not read while it changes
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
    // Stopped by the hook: nothing is removed or logged, so the backup and the new database stay
    // where they are.
    if (rc == 2) return -1;
    // After a failed swap both files are kept, and CancelDataBase can still restore the backup.
    if (rc != 0) {
      result = -1;
    } else {
      if (Hook(ESwapStep::RemoveBackup) == ESwapHookAction::Stop) return -1;
      // The backup goes only after the swap has succeeded, and before the new file. If the run
      // ends between the two, only the new file is left, which the next InitializeDataBase for
      // this day deletes.
      RemoveDataBaseFiles(m_strBakDBPath, true);
      if (Hook(ESwapStep::RemoveNew) == ESwapHookAction::Stop) return -1;
      RemoveDataBaseFiles(m_strNewDBPath, false);
      if (plat::PathExists(m_strBakDBPath) || plat::PathExists(m_strNewDBPath))
        WRITE_LOG(m_log, LOG_ERR, -1, "{3114} DBfile delete error. [date:%d]", m_nDate);
    }
  }
  // The values came from a backup that may be gone now, so they must not answer a later lookup.
  m_bReserveLoaded = false;
  m_mapReserve.clear();
  WRITE_LOG(m_log, LOG_INF, -1, "{1104}FinalizeDataBase() [date:%d]", m_nDate);
  return result;
}

int CRcvDataBaseManager::CancelDataBase() {
  JoinReserveRead();  // the backup is not read while it changes
  int result = 0;
  bool bKeep = false;
  // A backup means the live content can be put back, whether or not FinalizeDataBase got as far as
  // its rename.
  if (plat::PathExists(m_strBakDBPath)) {
    int rc = ReplaceLiveDataBase(m_strBakDBPath, false, "CancelDataBase");
    if (rc == 2) return -1;
    if (rc != 0) {
      result = -1;
      // After a failed restore the backup may be the only complete copy of the old index, so the
      // cleanup below is skipped.
      bKeep = true;
    }
  } else if (!m_bLiveExisted) {
    // The day had no database: nothing of this repair stays live.
    RemoveDataBaseFiles(m_strDBPath, true);
    // RemoveDataBaseFiles does not report a failure, so the result is taken from what is still
    // there.
    if (plat::PathExists(m_strDBPath)) {
      WRITE_LOG(m_log, LOG_ERR, -1, "{3114} DBfile delete error. [date:%d]", m_nDate);
      result = -1;
    }
  }
  // Otherwise there is no backup, and the live database was never touched.
  if (!bKeep) {
    if (Hook(ESwapStep::RemoveBackup) == ESwapHookAction::Stop) return -1;
    RemoveDataBaseFiles(m_strBakDBPath, true);
    if (Hook(ESwapStep::RemoveNew) == ESwapHookAction::Stop) return -1;
    RemoveDataBaseFiles(m_strNewDBPath, false);
    if (plat::PathExists(m_strBakDBPath) || plat::PathExists(m_strNewDBPath))
      WRITE_LOG(m_log, LOG_ERR, -1, "{3114} DBfile delete error. [date:%d]", m_nDate);
  }
  m_bReserveLoaded = false;
  m_mapReserve.clear();
  WRITE_LOG(m_log, LOG_INF, -1, "{1103}CancelDataBase() [date:%d]", m_nDate);
  return result;
}

int CRcvDataBaseManager::DeleteDataBaseAll() {
  JoinReserveRead();  // the backup is not read while it changes
  // The journals go along with each database, so nothing can be rolled back into a file that later
  // takes one of these names.
  RemoveDataBaseFiles(m_strDBPath, false);
  RemoveDataBaseFiles(m_strNewDBPath, false);
  RemoveDataBaseFiles(m_strBakDBPath, true);
  if (plat::PathExists(GetSwapPath())) plat::FileRemove(GetSwapPath());
  m_bDeletedAll = true;
  // The sums describe a table that no longer exists.
  m_pInserted.reset();
  m_bReserveLoaded = false;
  m_mapReserve.clear();
  WRITE_LOG(m_log, LOG_INF, -1, "{1102}DeleteDataBaseAll() [date:%d]", m_nDate);
  return 0;
}

// ================================================================ one reading of the new cnt_tb

int CRcvDataBaseManager::TakeRecordingList(CIdxInfoArray& list) {
  // The recordings in order, each with its aggregates, from one query; when
  // that query does not get through, the list is read on its own as before.
  m_pNewAggregates.reset();
  // The cheapest way comes first: sums added up while inserting, then one grouped query, and last
  // the plain list, after which GetIdxAndInsert has to get the sums separately.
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
        // The id is copied into the key here, before the next line moves the record away.
        aggregates->map.emplace(_struct_rec_key{record.rec_id, record.cam_id}, values);
        list.push_back(std::move(record));
      }
      ok = rc == SQLITE_DONE;
      if (sqlite3_finalize(st) != SQLITE_OK) ok = false;
    }
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
  }
  if (ok) {
    // Handed over only after the query ended cleanly, so TakeNewAggregates does not receive a
    // partial map.
    m_pNewAggregates = std::move(aggregates);
    return 0;
  }
  // GetRecIDArrayFromNewDB appends, so recordings from the broken-off query would otherwise be
  // listed twice.
  list.clear();
  return GetRecIDArrayFromNewDB(list);
}

bool CRcvDataBaseManager::TakeRecordingListOfInserted(CIdxInfoArray& list) {
  // Without complete sums the caller goes on to the query; the list has not been touched yet.
  if (!m_pInserted || !m_pInserted->bValid) return false;
  // GROUP BY rec_id,cam_id ORDER BY rec_id,cam_id: the recordings in byte
  // order of their ids, then by camera.
  using CEntry = CRecKeyMap<_struct_inserted_rows::_struct_sums>::value_type;
  // The hash map has no order of its own, so pointers to its entries are sorted instead of copies.
  // They hold because the map is not changed while they are in use.
  std::vector<const CEntry*> order;
  order.reserve(m_pInserted->map.size());
  for (const CEntry& entry : m_pInserted->map) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](const CEntry* a, const CEntry* b) {
    // A shorter id comes before a longer one that starts with it, so "A1" precedes "A10". Cameras
    // of one id go by number, 2 before 10.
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
  // No sums are waiting when TakeRecordingList had to fall back to the plain list.
  if (!m_pNewAggregates) return LoadNewAggregates(aggregates);
  aggregates = std::move(*m_pNewAggregates);
  // The sums are used once. Rows inserted later would make them outdated, so they are not kept for
  // another call.
  m_pNewAggregates.reset();
  return true;
}
