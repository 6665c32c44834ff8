// Shared pieces of the repair tests: a sandboxed program folder with the
// English language module, generated stores, and small SQLite readers.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "Platform.h"
#include "PlatResource.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "RecoverProcess.h"
#include "TestSupport.h"
#include "ZelGen.h"

namespace m4repairtest {

using CRows = std::vector<std::vector<std::string>>;

// Every row of a query on a database opened read-only ({} when it cannot be read).
inline CRows Query(const std::string& db, const std::string& sql) {
  CRows rows;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

inline int Count(const std::string& db, const std::string& sql) {
  CRows rows = Query(db, sql);
  return rows.empty() ? -1 : std::stoi(rows[0][0]);
}

inline std::string Str(const char* text) { return text; }

// Every row of both tables as text, in a fixed order ("" when the database
// cannot be read): equal dumps mean equal contents.
inline std::string DumpDb(const std::string& db) {
  std::string out;
  for (const char* sql : {"SELECT * FROM cnt_tb ORDER BY cnt_id", "SELECT * FROM idx_tb ORDER BY idx_id"}) {
    for (const auto& row : Query(db, sql)) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
    out += "--\n";
  }
  return Query(db, "SELECT count(*) FROM sqlite_master").empty() ? "" : out;
}

// The program folder, registry and clock of a sandbox, the English language
// module as the resource module, and the settings file below the program
// folder. Interactive mode unless a test says otherwise.
class CRepairFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pModule = plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/zel4enu" + plat::kModuleSuffix);
    ASSERT_NE(m_pModule, nullptr);
    SetResourceModule(m_pModule);
    std::string exe = m_sandbox.ProgramFolder();
    exe.pop_back();
    SetConfigPath(exe + "/etc/config4.ini");
    g_bAutoMode = false;
  }
  void TearDown() override {
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_pModule);
    g_bAutoMode = false;
    SetConfigPath("");
  }

  std::string Store() const { return m_sandbox.Root() + "/store"; }
  std::string DayDb(int day) const {
    return Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + ".db";
  }
  // The day's database below the index mirror folder of the store (its
  // layout differs between Windows and Linux).
  std::string MirrorDb(int day) const {
    return GetIndexMirrorFolder(m_sandbox.ProgramFolder(), Store()) + "/zel_" + std::to_string(day) + "/" +
           std::to_string(day) + ".db";
  }

  // A small store: two days of four cameras (the last one unregistered).
  _struct_store_options Options() const {
    _struct_store_options o;
    o.strSaveFolder = Store();
    o.strConfigPath = g_strConfigPath;
    o.nSeed = 11;
    o.nDays = 2;
    o.nCameras = 4;
    o.nHours = 2;
    o.nMinutesPerHour = 5;
    o.nFramesPerMinute = 6;
    o.nJpegWidth = 64;
    o.nJpegHeight = 48;
    o.dDamagedShare = 0.0;
    o.dExtendedShare = 0.0;
    return o;
  }
  _struct_store_manifest Generate(const _struct_store_options& o) {
    _struct_store_manifest manifest;
    std::string error;
    EXPECT_EQ(GenerateStore(o, manifest, error), 0) << error;
    return manifest;
  }

  // The options of a run on the sandbox's settings file.
  static _struct_run_options RunOptions(bool bDeleteUnregistered = false, bool bAutoMode = false) {
    _struct_run_options options;
    options.bDeleteUnregistered = bDeleteUnregistered;
    options.bAutoMode = bAutoMode;
    options.settingsFile = CSettingsFile::Program();
    return options;
  }
  // The day records of the store as the dialog makes them, and a run begun
  // on the store with every day chosen.
  void Prepare(CRecoverProcess& process, const std::vector<int>& days,
               const _struct_run_options& options = RunOptions()) const {
    CItemInfoArray items;
    std::vector<int> select;
    for (int day : days) {
      select.push_back(static_cast<int>(items.size()));
      items.push_back({day, 0, LoadStringAnsi(IDS_STATUS_WAITING), 0, 0});
    }
    ASSERT_TRUE(process.SetItems(std::move(items)));
    ASSERT_TRUE(process.BeginRun(Store(), select, options));
  }

  std::string Setting(const std::string& key) const {
    return plat::GetProfileString("MAIN", key, "<none>", g_strConfigPath);
  }
  void SetSetting(const std::string& key, const std::string& value) const {
    ASSERT_TRUE(plat::WriteProfileString("MAIN", key, value, g_strConfigPath));
  }

  // Every log file of the program folder, one after the other.
  std::string LogText() const {
    const std::string folder = m_sandbox.ProgramFolder() + "logs/recover";
    std::string text;
    for (const std::string& name : m4test::SortedNames(folder)) text += m4test::ReadFile(folder + "/" + name);
    return text;
  }

  std::string Finished() const { return LoadStringAnsi(IDS_STATUS_FINISHED); }
  std::string Failed(unsigned detail) const {
    return FormatStatusText(LoadStringAnsi(IDS_STATUS_FAILED), LoadStringAnsi(detail));
  }

  m4test::CSandbox m_sandbox;
  plat::CResourceModule* m_pModule = nullptr;
};

#ifndef _WIN32
// A tmpfs of its own below the sandbox, unmounted at the end; empty when
// this process may not mount one (not root, no permission).
class CSmallFileSystem {
 public:
  CSmallFileSystem(const std::string& folder, const std::string& size) : m_strFolder(folder) {
    m4test::MakeFolders(folder);
    if (geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) m_bMounted = true;
  }
  ~CSmallFileSystem() {
    if (m_bMounted) umount2(m_strFolder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_bMounted; }
  // Fills the file system up to llFree bytes left (in the file "filler").
  void FillLeaving(int64_t llFree) {
    const std::string filler = m_strFolder + "/filler";
    std::string block(1 << 16, 'f');
    plat::CPlatformFile file;
    ASSERT_EQ(file.Open(filler, plat::EOpenMode::CreateReadWrite), 0);
    for (;;) {
      const int64_t left = static_cast<int64_t>(std::filesystem::space(m_strFolder).available);
      if (left <= llFree) break;
      const int64_t chunk = std::min<int64_t>(static_cast<int64_t>(block.size()), left - llFree);
      if (!file.Write(block.data(), chunk)) break;
    }
  }

 private:
  std::string m_strFolder;
  bool m_bMounted = false;
};

#endif

}  // namespace m4repairtest
