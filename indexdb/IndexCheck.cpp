/*
 * Reads the size rows of a day's index, but only after SQLite's quick check has passed, so no row
 * of a database that fails it reaches the caller. Each stage returns its problem as text, and an
 * empty result means that all rows were delivered.
 */
#include "IndexCheck.h"

#include <sqlite3.h>

#include "RcvDbSupport.h"

namespace {

// SQLite's quick check of db: "ok" when it passed, else its findings ("" when
// the check could not run at all).
std::string QuickCheck(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  std::string check;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) check += (check.empty() ? "" : "; ") + rcvdb::ColumnText(st, 0);
  }
  sqlite3_finalize(st);
  return check;
}

std::string ReadRows(sqlite3* db, const std::function<void(const _struct_cnt_row_size&)>& fnRow) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT rec_id, cam_id, hour, minute, size FROM cnt_tb;", -1, &st, nullptr);
  if (rc != SQLITE_OK) return std::string("its table cnt_tb cannot be read: ") + sqlite3_errmsg(db);
  // One row object serves the whole loop, so fnRow must copy what it wants to keep.
  _struct_cnt_row_size row;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    row.strRecId = rcvdb::ColumnText(st, 0);
    row.nCamera = sqlite3_column_int(st, 1);
    row.nHour = sqlite3_column_int(st, 2);
    row.nMinute = sqlite3_column_int(st, 3);
    row.llSize = sqlite3_column_int64(st, 4);
    fnRow(row);
  }
  sqlite3_finalize(st);
  // Rows read before an error have already gone to fnRow, so the caller has to discard them when
  // the text is not empty.
  return rc == SQLITE_DONE ? std::string() : std::string("its table cnt_tb cannot be read: ") + sqlite3_errmsg(db);
}

}  // namespace

std::string ReadCheckedCntRows(const std::string& path, plat::CFileSystem& fileSystem,
                               const std::function<void(const _struct_cnt_row_size&)>& fnRow) {
  sqlite3* db = nullptr;
  const int rc = rcvdb::OpenSqlite(path, SQLITE_OPEN_READONLY, &db, fileSystem);
  std::string problem;
  if (rc != SQLITE_OK) {
    // The text comes from the code alone, as there may be no usable handle after a failed open.
    problem = std::string("cannot be opened: ") + sqlite3_errstr(rc);
  } else {
    // The recorder may hold the day's index for a moment while it writes.
    sqlite3_busy_timeout(db, rcvdb::kSharedBusyTimeoutMs);
    const std::string check = QuickCheck(db);
    if (check != "ok")
      problem = "fails SQLite's quick check: " + (check.empty() ? std::string(sqlite3_errmsg(db)) : check);
    else
      problem = ReadRows(db, fnRow);
  }
  sqlite3_close(db);
  return problem;
}
