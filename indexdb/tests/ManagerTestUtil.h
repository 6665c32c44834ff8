// Shared pieces of the index database manager tests: a sandboxed day folder,
// real SQLite databases, and the manager's log lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RcvDataBaseManager.h"
#include "TestSupport.h"

namespace m4test {

constexpr int kDay = 20170117;

// One result row; NULL reads as "<NULL>".
using CRow = std::vector<std::string>;
inline const char* const kNull = "<NULL>";

// Runs sql on an existing database (never creating it) and returns its rows.
inline std::vector<CRow> Query(const std::string& path, const std::string& sql) {
  std::vector<CRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      CRow row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : kNull);
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Runs statements on a database, creating it when missing.
inline void Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// A day database as the recorder keeps it: both tables, UTF-16le, 4096-byte pages.
inline void MakeDayDataBase(const std::string& path) {
  MakeFolders(plat::FolderOf(path));
  Exec(path, "PRAGMA encoding='UTF-16le'; PRAGMA page_size=4096;" + GetIdxCreateStatement() +
                 GetCntCreateStatement());
}

// SQL text literal.
inline std::string Lit(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The rec_ids of idx_tb in row order, joined by ",": tells databases apart.
inline std::string IdxRecIds(const std::string& path) {
  std::string out;
  for (const auto& row : Query(path, "SELECT rec_id FROM idx_tb ORDER BY idx_id;")) {
    out += (out.empty() ? "" : ",") + row[0];
  }
  return out;
}

// A database holding one idx_tb row named marker (and one cnt_tb row).
inline void MakeMarkedDataBase(const std::string& path, const std::string& marker) {
  MakeDayDataBase(path);
  Exec(path, "INSERT INTO idx_tb (rec_id,active_flg,cam_id) VALUES (" + Lit(marker) + ",1,1);"
             "INSERT INTO cnt_tb (rec_id,cam_id,hour,minute,reserve01) VALUES (" + Lit(marker) + ",1,9,0,'');");
}

inline bool IntegrityOk(const std::string& path) {
  auto rows = Query(path, "PRAGMA integrity_check;");
  return rows.size() == 1 && rows[0][0] == "ok";
}

// A manager in a sandbox whose day folder is <root>/store/zel_20170117.
class CManagerTest : public ::testing::Test {
 protected:
  CManagerTest() : m_strFolder(m_sandbox.Root() + "/store/zel_20170117") { NewManager(); }

  // A fresh manager, as the next run of the program would have.
  void NewManager() { m_db = std::make_unique<CRcvDataBaseManager>(plat::SystemFileSystem()); }

  // The manager names its files with the system's separator.
  std::string Live() const { return m_strFolder + plat::kPathSep + "20170117.db"; }
  std::string New() const { return m_strFolder + plat::kPathSep + "20170117_new.db"; }
  std::string Bak() const { return m_strFolder + plat::kPathSep + "20170117_bak.db"; }
  std::vector<std::string> Files() const { return SortedNames(m_strFolder); }

  // The manager's log lines, as "TYPE message".
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(m_sandbox.ProgramFolder() + "logs/recover/recover_log_20170117.txt");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      // The manager's own lines: those written from a source file of indexdb/.
      if (line.find(",./indexdb/") == std::string::npos && line.find(",.\\indexdb\\") == std::string::npos) continue;
      // stamp,TYPE,thread,source(line),message
      size_t c1 = line.find(',');
      size_t c2 = line.find(',', c1 + 1);
      size_t c3 = line.find(',', c2 + 1);
      size_t c4 = line.find(',', c3 + 1);
      lines.push_back(line.substr(c1 + 1, c2 - c1 - 1) + " " + line.substr(c4 + 1));
    }
    return lines;
  }
  void ClearLog() const { plat::FileRemove(m_sandbox.ProgramFolder() + "logs/recover/recover_log_20170117.txt"); }

  // Minute rows of one recording: minutes 0..count-1 of hour 9.
  static CCntInfoArray Minutes(const std::string& recId, int camera, int count, int64_t size = 1000, int img = 30) {
    CCntInfoArray rows;
    for (int m = 0; m < count; ++m) {
      _struct_cnt_info r;
      r.rec_id = recId;
      r.cam_id = camera;
      r.hour = 9;
      r.minute = m;
      r.start_time = 90000000 + m * 100000;
      r.end_time = 90059999 + m * 100000;
      r.size = size;
      r.img = img;
      rows.push_back(r);
    }
    return rows;
  }

  CSandbox m_sandbox;
  std::string m_strFolder;
  std::unique_ptr<CRcvDataBaseManager> m_db;
};

}  // namespace m4test
