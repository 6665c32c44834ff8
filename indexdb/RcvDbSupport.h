// What the rooms of the database manager share: SQLite connections opened
// one way, column reads and binds, maps by recording, and the records
// the reading and the merging hand each other. Only for indexdb/'s own files.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "IndexRecords.h"
#include "PlatFileSystem.h"
#include "RcvDataBaseManager.h"
#include "RecordInfoRecords.h"

namespace rcvdb {

// Files SQLite may keep beside a database.
inline const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

constexpr int kSharedBusyAttempts = 10;
constexpr int kSharedBusyTimeoutMs = 10000;

constexpr int kMaxKeywordLength = 160;

// Every database file is opened here. SQLite takes paths as UTF-8, which is
// the system's code page on Linux; on Windows paths are in the ANSI code page
// and are converted. A path without a UTF-8 form is not opened (SQLite would
// take "" for a private temporary database): SQLITE_CANTOPEN, *db null.
// Its file calls go through fileSystem (see SeamVfsName).
int OpenSqlite(const std::string& path, int flags, sqlite3** db, plat::CFileSystem& fileSystem);
// The name of the SQLite VFS whose files go through fileSystem, registered
// at the first call for it (null when SQLite cannot register it).
const char* SeamVfsName(plat::CFileSystem& fileSystem);
// The system error of the last file call that failed on this thread through
// any of these VFSs since the last take (0 when none did); taking it clears it.
int TakeLastFailedFileError();

template <typename T>
using CRecKeyMap = std::unordered_map<_struct_recording_key, T, _struct_recording_key_hash>;

// A text column (NULL reads as empty).
std::string ColumnText(sqlite3_stmt* st, int col);
// True when the database of the connection keeps its texts as UTF-16 in the
// machine's byte order (as ours do): such a text can be read without a
// conversion.
bool IsNativeUtf16(sqlite3* db);
// ColumnText for a database whose texts are native UTF-16.
std::string ColumnTextOfUtf16(sqlite3_stmt* st, int col);
// The value a bound integer parameter would compare equal to: integers, and
// reals without a fraction. False for any other value.
bool ColumnKeyInteger(sqlite3_stmt* st, int col, int64_t& value);
// The value a bound text parameter would compare equal to.
bool ColumnKeyText(sqlite3_stmt* st, int col, std::string& value, bool bNativeUtf16 = false);
// The 17 columns of the idx column list, in its order.
void ReadIdxColumns(sqlite3_stmt* st, _struct_idx_info& r, bool bNativeUtf16 = false);
// "INSERT INTO table (columns) VALUES (placeholders);"
std::string InsertStatement(const char* table, const std::string& columns, const std::string& placeholders);

// The log line of each failed database call, naming the day nDate. Every
// line of these calls is written here, also where a call made ahead is
// reported later.
void LogOpenFailure(CLogWriter& log, int rc, int nDate);
void LogPrepareFailure(CLogWriter& log, int rc, int nDate);
void LogStepFailure(CLogWriter& log, int rc, int nDate);
void LogFinalizeFailure(CLogWriter& log, int nDate);
void LogCloseFailure(CLogWriter& log, int nDate);

// A connection of the manager, closed when it goes (or by Close). With a log
// (pLog not null) a failure writes its line, naming the day nDate:
// "{3101}sqlite3_open16() [err:%d][date:%d]" when it cannot be opened,
// "{3107}sqlite3_close() [date:%d]" when it cannot be closed. Without a log
// only the result codes are kept, for the caller to report.
class CDbConnection {
 public:
  // fnOpen is one of the manager's opens: the result code, the handle left
  // null after a failure (a handle it leaves is closed all the same).
  CDbConnection(const std::function<int(sqlite3**)>& fnOpen, CLogWriter* pLog, int nDate);
  ~CDbConnection() { Close(); }
  CDbConnection(const CDbConnection&) = delete;
  CDbConnection& operator=(const CDbConnection&) = delete;

  bool IsOpen() const { return m_nOpenRc == SQLITE_OK; }
  int OpenRc() const { return m_nOpenRc; }
  sqlite3* Get() const { return m_pDb; }
  // Closes once: SQLITE_OK, or the error of the close (logged); later calls
  // give the same result. A statement of the connection still alive makes
  // the close fail (SQLITE_BUSY, logged): a statement declared after its
  // connection is finalized before it.
  int Close();

 private:
  sqlite3* m_pDb = nullptr;
  CLogWriter* m_pLog;
  int m_nDate;
  int m_nOpenRc = SQLITE_OK;
  int m_nCloseRc = SQLITE_OK;
  bool m_bClosed = false;
};

// One prepared statement of a connection, finalized when it goes (or by
// Finalize). With a log (pLog not null) a failure writes its line, naming the
// day nDate: "{3102}sqlite3_prepare() [err:%d][date:%d]" when it cannot be
// prepared, "{3104}sqlite3_step() [err:%d][date:%d]" when a step ends in an
// error, "{3106}sqlite3_finalize() [date:%d]" when finalizing fails. Without
// a log only the result codes are kept. Declared after its connection, it
// goes before it.
class CDbStatement {
 public:
  CDbStatement(sqlite3* db, const std::string& sql, CLogWriter* pLog, int nDate);
  ~CDbStatement() { Finalize(); }
  CDbStatement(const CDbStatement&) = delete;
  CDbStatement& operator=(const CDbStatement&) = delete;

  bool IsPrepared() const { return m_nPrepareRc == SQLITE_OK; }
  int PrepareRc() const { return m_nPrepareRc; }
  sqlite3_stmt* Get() const { return m_pStmt; }
  // Binds a text as it is, not copied: it must live until the last step.
  void BindText(int col, const std::string& text);
  void BindInt(int col, int value);
  // Steps once: true for a row. At the end StepRc() holds SQLITE_DONE, or
  // the error that ended the rows (logged).
  bool NextRow();
  int StepRc() const { return m_nStepRc; }
  // Resets the statement for new bindings of a statement that gives no rows.
  void Reset();
  // Steps a statement that gives no rows once: SQLITE_DONE, or the result
  // of the step (logged).
  int Run();
  // Finalizes once: SQLITE_OK, or the error (logged); later calls give the
  // same result.
  int Finalize();

 private:
  sqlite3_stmt* m_pStmt = nullptr;
  CLogWriter* m_pLog;
  int m_nDate;
  int m_nPrepareRc = SQLITE_OK;
  int m_nStepRc = SQLITE_OK;
  int m_nFinalizeRc = SQLITE_OK;
  bool m_bFinalized = false;
};

// Binds texts to an insert into a database whose texts are native UTF-16:
// a text of ASCII characters as UTF-16 (what SQLite would store for it
// anyway, without its conversion), any other as the UTF-8 text it is.
// Each column has its own buffer, which never moves: a bound text stays
// valid until the next Bind of the same column.
class CTextBinder {
 public:
  void Bind(sqlite3_stmt* st, int col, const std::string& text) {
    if (col < 0 || col >= kColumns) {
      sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      return;
    }
    std::u16string& units = m_arUnits[col];
    units.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return;
      }
      units[i] = static_cast<char16_t>(c);
    }
    sqlite3_bind_text16(st, col, units.data(), static_cast<int>(units.size() * 2), SQLITE_STATIC);
  }

 private:
  static constexpr int kColumns = 32;
  std::u16string m_arUnits[kColumns];
};

// Binds the 17 columns of an idx_tb row to the insert statement st.
void BindIdxRow(sqlite3_stmt* st, const _struct_idx_info& row, CTextBinder& texts);

}  // namespace rcvdb

// One recording of the day: what its files told, whether the new cnt_tb
// holds rows of it (bListed) with their aggregates (MIN(start_time),
// MAX(end_time), SUM(size), SUM(img); bSums: known, else to be read on their
// own), and where the old day's row of it is kept (_struct_day_recordings).
struct CRcvDataBaseManager::_struct_new_recording {
  static constexpr uint32_t kNoOldRow = UINT32_MAX;
  _struct_recording_values values;
  bool bValues = false;  // values were kept for it
  bool bListed = false;
  bool bSums = true;
  int32_t start_time = 0;  // MIN
  int32_t end_time = 0;    // MAX
  int64_t size = 0;        // SUM
  int64_t img = 0;         // SUM; the row keeps its low 32 bits, as sqlite3_column_int gives it
  uint32_t nOldRow = kNoOldRow;

  // Out of the list, without aggregates or an old row (its values stay).
  void Unlist() {
    bListed = false;
    bSums = false;
    start_time = end_time = 0;
    size = img = 0;
    nOldRow = kNoOldRow;
  }
  // In the list, its aggregates to be read on their own.
  void ListWithoutSums() {
    Unlist();
    bListed = true;
  }
};

// The recordings of the day as this manager learns them, each held once: the
// values their files told (UpdateRecordingValues), and the rows it inserted
// into a new cnt_tb it created empty, added up. bSumsValid: the table holds
// exactly these rows (the listed recordings), each recording id is plain
// ASCII (so that SQLite's byte order of the stored text is the order of
// these strings) and no sum went beyond 64 bits.
struct CRcvDataBaseManager::_struct_day_map {
  bool bSumsValid = false;
  size_t nWithValues = 0;
  rcvdb::CRecKeyMap<_struct_new_recording> map;

  void Add(const CCntInfoArray& rows) {
    for (const _struct_cnt_info& r : rows) {
      if (!bSumsValid) return;
      for (const char c : r.rec_id) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || u >= 0x80) bSumsValid = false;
      }
      _struct_new_recording& sums = map.try_emplace(_struct_recording_key{r.cam_id, r.rec_id}).first->second;
      if (!sums.bListed) {
        sums.bListed = true;
        sums.bSums = true;
        sums.start_time = r.start_time;
        sums.end_time = r.end_time;
        sums.size = r.size;
        sums.img = r.img;
        continue;
      }
      sums.start_time = std::min<int32_t>(sums.start_time, r.start_time);
      sums.end_time = std::max<int32_t>(sums.end_time, r.end_time);
      if (__builtin_add_overflow(sums.size, static_cast<int64_t>(r.size), &sums.size) ||
          __builtin_add_overflow(sums.img, static_cast<int64_t>(r.img), &sums.img))
        bSumsValid = false;
    }
  }
  // Lists no recording (the values stay): the list is read from the database.
  void Unlist() {
    bSumsValid = false;
    for (auto& entry : map) entry.second.Unlist();
  }
};

// How a reading of the old idx_tb went: every recording's lookup reports what
// a lookup of its own would have met.
struct CRcvDataBaseManager::_struct_old_read {
  int nOpenErr = 0;
  int nPrepareErr = 0;
  int nStepErr = 0;
  int nFinalizeErr = 0;
  int nCloseErr = 0;
};

// What the merge takes of an old idx_tb row beside its key. The keywords are
// kept in the text store of the day's recordings, one after the other.
struct CRcvDataBaseManager::_struct_old_idx_values {
  int32_t active_flg = 0;
  int32_t format = 0;
  int32_t date = 0;
  int32_t start_time = 0;
  int32_t end_time = 0;
  int32_t interval = 0;
  int32_t rec_trigger = 0;
  int32_t rec_mode = 0;
  int32_t resolution = 0;
  int32_t quality = 0;
  int32_t sound = 0;
  int32_t img_total = 0;
  int64_t rec_size = 0;
  size_t nKeywordsAt = 0;  // keyword1, then keyword2, in the text store
  uint32_t nKeyword1Length = 0;
  uint32_t nKeyword2Length = 0;
};

// The day's recordings as GetIdxAndInsert works through them: the listed
// ones of the day's map in the order of their idx_tb rows (a recording the
// new cnt_tb holds under two keys that read the same comes twice), and the
// old day's idx_tb rows of these recordings (the last one of each; rows of
// other recordings are not kept).
struct CRcvDataBaseManager::_struct_day_recordings {
  using CMap = rcvdb::CRecKeyMap<_struct_new_recording>;
  CMap& map;
  std::vector<const CMap::value_type*> order;
  _struct_old_read old;
  std::vector<_struct_old_idx_values> arOld;
  std::string strOldTexts;  // the keywords of arOld

  // Keeps row as the old row of recording (an element of map), in place of
  // an earlier one.
  void KeepOldRow(_struct_new_recording& recording, const _struct_idx_info& row);
  // The old row of a recording into row (its key untouched): false when it has none.
  bool OldRow(const _struct_new_recording& recording, _struct_idx_info& row) const;
};
