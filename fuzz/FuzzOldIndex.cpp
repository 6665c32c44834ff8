/*
 * Runs the input through CRcvDataBaseManager as the index of one fixed day. MakeOldIndex first
 * turns the bytes into a database file; InitializeDataBase then works on the folder that holds it.
 * Only when that gives 0 does CheckReads compare repeated reads, and the same rows go on to the
 * insert and the merge. Each step runs only while no rule is broken, so the text returned names
 * the first one. The day's files are removed before and after, because all inputs share one
 * folder.
 */
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "PlatUtf8Path.h"
#include "Platform.h"
#include "RcvDataBaseManager.h"

namespace {

constexpr int kDay = 20170117;
constexpr int kScriptLengthLimit = 1 << 22;   // bytes of one value a script may make
constexpr int kScriptSteps = 2000000;         // virtual machine steps a script may take
const char kSqliteHeader[] = "SQLite format 3";  // with its zero byte: 16 bytes

// The old index the input describes: the bytes of a database file as they
// are, or else SQL run on a fresh database (hostile schemas, types and sizes).
void MakeOldIndex(const std::string& path, const uint8_t* data, size_t size) {
  // The size is tested first, so memcmp does not read past a short input. The comparison includes
  // the header's zero byte: the 15 letters alone, without it, are run as SQL.
  if (size >= sizeof kSqliteHeader && std::memcmp(data, kSqliteHeader, sizeof kSqliteHeader) == 0) {
    m4fuzz::WriteBytes(path, data, size);
    return;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(plat::PathToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    // These limits bound what one script can cost: a value ends at 4194304 bytes, ATTACH fails
    // with none allowed, and the handler's return of 1 interrupts the running statement the first
    // time it is called.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kScriptLengthLimit);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_progress_handler(db, kScriptSteps, [](void*) { return 1; }, nullptr);
    const std::string script(reinterpret_cast<const char*>(data), size);
    // The script ends at the input's first zero byte, since sqlite3_exec takes a C string. It also
    // stops at the first failing statement; what was committed before that stays and is the old
    // index under test, so the result is not looked at.
    sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
  }
  // Closing is needed after a failed open too, as SQLite usually hands out a handle even then; a
  // null one does nothing.
  sqlite3_close(db);
}

// SQLite's side files go along with the databases: a journal left from one input could otherwise
// be applied to the next one's database.
void RemoveDayFiles(const std::string& folder) {
  for (const char* name : {"20170117.db", "20170117_new.db", "20170117_bak.db"}) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      plat::FileRemove(folder + plat::kPathSep + name + suffix);
  }
}

CCntInfoArray Minutes() {
  CCntInfoArray rows;
  for (int camera = 1; camera <= 2; ++camera) {
    for (int minute = 0; minute < 3; ++minute) {
      _struct_cnt_info row;
      row.rec_id = camera == 1 ? "R1" : "20170117090000";
      row.cam_id = camera;
      row.hour = 9;
      row.minute = minute;
      // Times are written as HHMMSSmmm: minute 2 gives 90200000 to 90259999, which is 09:02:00.000
      // to 09:02:59.999.
      row.start_time = 90000000 + minute * 100000;
      row.end_time = 90059999 + minute * 100000;
      row.size = 1000;
      row.img = 30;
      row.reserve01 = "keep";
      rows.push_back(row);
    }
  }
  return rows;
}

// The old values read twice give the same; a failed read leaves the rows as
// they were; reading never changes the old index.
std::string CheckReads(CRcvDataBaseManager& manager, CCntInfoArray& rows) {
  const std::string backup = m4fuzz::ReadBytes(manager.m_strBakDBPath);
  // Copied before the first read, so that both reads start from the same rows.
  CCntInfoArray again = rows;
  const int first = manager.GetCntReserveFromOldDB(rows);
  const int second = manager.GetCntReserveFromOldDB(again);
  if (first != 0 && first != -1 && first != kOldValuesUnreadable)
    return "GetCntReserveFromOldDB gave " + std::to_string(first);
  if (first != second) return "two reads of the old values disagree";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].reserve01 != again[i].reserve01) return "two reads of the old values gave different values";
    if (first != 0 && rows[i].reserve01 != "keep") return "a failed read of the old values changed a row";
  }
  _struct_idx_info record;
  record.rec_id = "R1";
  record.cam_id = 1;
  const int idx = manager.GetIdxInfoFromOldDB(record);
  if (idx > 0 || idx < -4) return "GetIdxInfoFromOldDB gave " + std::to_string(idx);
  if (m4fuzz::ReadBytes(manager.m_strBakDBPath) != backup) return "reading the old index changed it";
  return {};
}

}  // namespace

std::string FuzzOldIndexInput(const uint8_t* data, size_t size) {
  const std::string folder = m4fuzz::ScratchFolder() + plat::kPathSep + "zel_20170117";
  if (plat::FolderCreate(folder) != 0 && !plat::PathExists(folder)) return {};
  RemoveDayFiles(folder);
  const std::string live = folder + plat::kPathSep + "20170117.db";
  MakeOldIndex(live, data, size);
  // Read back from the disk, because after a script the file's bytes are SQLite's and not the
  // input's.
  const std::string original = m4fuzz::ReadBytes(live);

  CRcvDataBaseManager manager(plat::SystemFileSystem());
  manager.m_log.m_strModulePath.clear();  // no log files
  std::string broken;
  const int init = manager.InitializeDataBase(kDay, folder);
  if (init == kOldValuesUnreadable) {
    if (m4fuzz::ReadBytes(live) != original) broken = "an old index kept as unreadable was changed";
  } else if (init == 0) {
    CCntInfoArray rows = Minutes();
    broken = CheckReads(manager, rows);
    if (broken.empty() && manager.InsertCNTArray(rows) == 0) {
      const int merged = manager.GetIdxAndInsert(CRecordingValuesMap());
      if (merged != 0 && merged != -1 && merged != kOldValuesUnreadable)
        broken = "GetIdxAndInsert gave " + std::to_string(merged);
    }
    manager.CancelDataBase();
  }
  RemoveDayFiles(folder);
  return broken;
}
