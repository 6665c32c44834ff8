#include "RcvDbSupport.h"

#include "PlatUtf8Path.h"

namespace rcvdb {

// Every database file is opened here. SQLite takes paths as UTF-8, which is
// the system's code page on Linux; on Windows paths are in the ANSI code page
// and are converted. A path without a UTF-8 form is not opened (SQLite would
// take "" for a private temporary database).
int OpenSqlite(const std::string& path, int flags, sqlite3** db, plat::CFileSystem& fileSystem) {
  const std::string utf8 = plat::PathToUtf8(path);
  const char* vfs = SeamVfsName(fileSystem);
  if (utf8.empty() || !vfs) {
    *db = nullptr;
    return SQLITE_CANTOPEN;
  }
  // Each connection lives inside one call on one thread: no locking needed.
  return sqlite3_open_v2(utf8.c_str(), db, flags | SQLITE_OPEN_NOMUTEX, vfs);
}

// A text column (NULL reads as empty).
std::string ColumnText(sqlite3_stmt* st, int col) {
  const unsigned char* text = sqlite3_column_text(st, col);
  if (!text) return std::string();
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
    const bool bLittle = *reinterpret_cast<const uint8_t*>(&one) == 1;
    native = encoding == (bLittle ? "UTF-16le" : "UTF-16be");
  }
  sqlite3_finalize(st);
  return native;
}

// ColumnText for a database whose texts are native UTF-16: a text of ASCII
// characters is taken as it is stored; any other value as ColumnText reads it.
std::string ColumnTextOfUtf16(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) == SQLITE_TEXT) {
    const auto* units = static_cast<const char16_t*>(sqlite3_column_text16(st, col));
    if (units) {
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
      if (bAscii) return text;
    }
  }
  return ColumnText(st, col);
}

// The value a bound integer parameter would compare equal to: integers, and
// reals without a fraction. False for any other value.
bool ColumnKeyInteger(sqlite3_stmt* st, int col, int64_t& value) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: value = sqlite3_column_int64(st, col); return true;
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st, col);
      if (d < -9.2e18 || d > 9.2e18) return false;
      value = static_cast<int64_t>(d);
      return static_cast<double>(value) == d;
    }
    default: return false;
  }
}

// The value a bound text parameter would compare equal to.
bool ColumnKeyText(sqlite3_stmt* st, int col, std::string& value, bool bNativeUtf16) {
  if (sqlite3_column_type(st, col) != SQLITE_TEXT) return false;
  value = bNativeUtf16 ? ColumnTextOfUtf16(st, col) : ColumnText(st, col);
  return true;
}

// The 17 columns of the idx column list, in its order.
void ReadIdxColumns(sqlite3_stmt* st, _struct_idx_info& r, bool bNativeUtf16) {
  auto text = [st, bNativeUtf16](int col) { return bNativeUtf16 ? ColumnTextOfUtf16(st, col) : ColumnText(st, col); };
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



std::string InsertStatement(const char* table, const std::string& columns, const std::string& placeholders) {
  return std::string("INSERT INTO ") + table + " (" + columns + ") " + "VALUES" + " (" + placeholders + ");";
}

// ---------------------------------------------------------------- log lines

void LogOpenFailure(CLogWriter& log, int rc, int nDate) {
  WRITE_LOG(log, LOG_ERR, -1, "{3101}sqlite3_open16() [err:%d][date:%d]", rc, nDate);
}

void LogPrepareFailure(CLogWriter& log, int rc, int nDate) {
  WRITE_LOG(log, LOG_ERR, -1, "{3102}sqlite3_prepare() [err:%d][date:%d]", rc, nDate);
}

void LogStepFailure(CLogWriter& log, int rc, int nDate) {
  WRITE_LOG(log, LOG_ERR, -1, "{3104}sqlite3_step() [err:%d][date:%d]", rc, nDate);
}

void LogFinalizeFailure(CLogWriter& log, int nDate) {
  WRITE_LOG(log, LOG_ERR, -1, "{3106}sqlite3_finalize() [date:%d]", nDate);
}

void LogCloseFailure(CLogWriter& log, int nDate) { WRITE_LOG(log, LOG_ERR, -1, "{3107}sqlite3_close() [date:%d]", nDate); }

// ---------------------------------------------------------------- connection

CDbConnection::CDbConnection(const std::function<int(sqlite3**)>& fnOpen, CLogWriter* pLog, int nDate)
    : m_pLog(pLog), m_nDate(nDate) {
  m_nOpenRc = fnOpen(&m_pDb);
  if (m_nOpenRc != SQLITE_OK && m_pLog) LogOpenFailure(*m_pLog, m_nOpenRc, m_nDate);
}

int CDbConnection::Close() {
  if (m_bClosed) return m_nCloseRc;
  m_bClosed = true;
  // A connection that never opened is only let go: its failure is told.
  if (!IsOpen()) {
    sqlite3_close(m_pDb);
    return m_nCloseRc;
  }
  m_nCloseRc = sqlite3_close(m_pDb);
  if (m_nCloseRc != SQLITE_OK && m_pLog) LogCloseFailure(*m_pLog, m_nDate);
  return m_nCloseRc;
}

// ---------------------------------------------------------------- statement

CDbStatement::CDbStatement(sqlite3* db, const std::string& sql, CLogWriter* pLog, int nDate)
    : m_pLog(pLog), m_nDate(nDate) {
  m_nPrepareRc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_pStmt, nullptr);
  if (m_nPrepareRc != SQLITE_OK && m_pLog) LogPrepareFailure(*m_pLog, m_nPrepareRc, m_nDate);
}

void CDbStatement::BindText(int col, const std::string& text) {
  sqlite3_bind_text(m_pStmt, col, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void CDbStatement::BindInt(int col, int value) { sqlite3_bind_int(m_pStmt, col, value); }

bool CDbStatement::NextRow() {
  const int rc = sqlite3_step(m_pStmt);
  if (rc == SQLITE_ROW) return true;
  m_nStepRc = rc;
  if (rc != SQLITE_DONE && m_pLog) LogStepFailure(*m_pLog, rc, m_nDate);
  return false;
}

void CDbStatement::Reset() { sqlite3_reset(m_pStmt); }

int CDbStatement::Run() {
  m_nStepRc = sqlite3_step(m_pStmt);
  if (m_nStepRc != SQLITE_DONE && m_pLog) LogStepFailure(*m_pLog, m_nStepRc, m_nDate);
  return m_nStepRc;
}

int CDbStatement::Finalize() {
  if (m_bFinalized) return m_nFinalizeRc;
  m_bFinalized = true;
  m_nFinalizeRc = sqlite3_finalize(m_pStmt);
  m_pStmt = nullptr;
  if (m_nFinalizeRc != SQLITE_OK && m_pLog) LogFinalizeFailure(*m_pLog, m_nDate);
  return m_nFinalizeRc;
}

}  // namespace rcvdb
