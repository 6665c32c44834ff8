// mendora4-cli verify as an operator runs it every night: whether each day's
// index is in step with the disk, changing nothing anywhere.
#include <filesystem>
#include <map>
#include <string>

#include "CliFixture.h"
#include "EventsCheck.h"
#include "RepairTestUtil.h"
#include "StoreVerify.h"

using namespace m4repairtest;

namespace {

namespace fs = std::filesystem;

// Every file below a folder with its bytes and modification time.
using CTreeState = std::map<std::string, std::pair<std::string, fs::file_time_type>>;

CTreeState TreeState(const std::string& folder) {
  CTreeState state;
  if (!fs::exists(folder)) return state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      state[entry.path().string()] = {m4test::ReadFile(entry.path().string()), entry.last_write_time()};
    else
      state[entry.path().string() + "/"] = {"", entry.last_write_time()};
  }
  return state;
}

// Runs a changing statement on db; true when it ran.
bool Exec(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  const bool bOk = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                   sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(h) == 1;
  sqlite3_close(h);
  return bOk;
}

class VerifyCliTest : public CCliFixture {
 protected:
  // The whole temporary folder but the child's output: store, program folder
  // with settings and logs, lock and runtime folders.
  CTreeState Everything() {
    CTreeState state = TreeState(m_temp / "");
    state.erase(OutFile());
    state.erase(ErrFile());
    return state;
  }
  std::string Hour(const _struct_generated_file& file) const { return fs::path(file.strPath).parent_path().string(); }
  // A generated file that is complete, of the day, with no extended part.
  const _struct_generated_file& PlainFile(const _struct_store_manifest& manifest, int day, int skip) const {
    for (const auto& file : manifest.arFile) {
      if (file.nDay == day && file.nDamage == EZelDamage::None && !file.bExtended && skip-- == 0) return file;
    }
    ADD_FAILURE() << "no such file";
    return manifest.arFile.front();
  }
};

}  // namespace

// Before a rebuild the generated store is out of step (damaged and split
// files); after it every day is in step. Neither look changes a byte or a
// time of anything: store, settings file, logs, lock folder.
TEST_F(VerifyCliTest, FindsEveryDayInStepAfterARebuildAndChangesNothing) {
  Generate(2, 3, 4, 0.2, 0.2);
  CTreeState before = Everything();
  _struct_cli_result r = Run({"verify"});
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  EXPECT_NE(r.strOut.find("2017/01/17  drifted: "), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("damaged file"), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("waiting to be joined"), std::string::npos) << r.strOut;
  EXPECT_TRUE(Everything() == before) << "verify changed something";

  ASSERT_EQ(Run({"rebuild"}).nExit, 0);
  before = Everything();
  r = Run({"verify", "--folder", Store()});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strErr, "");
  for (const std::string label : {"2017/01/17", "2017/01/18"})
    EXPECT_NE(r.strOut.find(label + "  in step ("), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("2 days in step, 0 drifted, 0 being recorded"), std::string::npos) << r.strOut;
  EXPECT_TRUE(Everything() == before) << "verify changed something";
}

// Each kind of drift a hand (or a fault) makes is named, per file, in the
// text and in the JSON Lines, which pass their schema; a day without drift
// beside it stays in step, and --day looks at the named days only.
TEST_F(VerifyCliTest, NamesEachFileRemovedTruncatedAddedOrMisindexed) {
  const _struct_store_manifest manifest = Generate(2, 2, 5, 0, 0);
  ASSERT_EQ(Run({"rebuild"}).nExit, 0);
  const _struct_generated_file& removed = PlainFile(manifest, kDay1, 0);
  const _struct_generated_file& truncated = PlainFile(manifest, kDay1, 1);
  const _struct_generated_file& resized = PlainFile(manifest, kDay1, 2);
  const _struct_generated_file& source = PlainFile(manifest, kDay1, 3);
  const std::string added = plat::JoinPath(Hour(source), "59_ADDEDBYHAND.zel");
  const std::string extended = source.strPath.substr(0, source.strPath.size() - 4) + "_01.zel";
  fs::remove(removed.strPath);
  fs::resize_file(truncated.strPath, fs::file_size(truncated.strPath) / 2);
  fs::copy_file(source.strPath, added);
  fs::copy_file(source.strPath, extended);
  EXPECT_TRUE(Exec(DayDb(kDay1), "UPDATE cnt_tb SET size = size + 1 WHERE cam_id = " + std::to_string(resized.nCamera) +
                          " AND hour = " + std::to_string(resized.nHour) + " AND minute = " +
                          std::to_string(resized.nMinute) + " AND rec_id = '" + resized.strRecId + "'"));

  _struct_cli_result r = Run({"verify"});
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  EXPECT_NE(r.strOut.find("2017/01/18  in step ("), std::string::npos) << r.strOut;
  const std::map<std::string, std::string> expected = {{removed.strPath, "missing"},
                                                       {truncated.strPath, "damaged"},
                                                       {resized.strPath, "size"},
                                                       {added, "unindexed"},
                                                       {extended, "extended"}};
  const std::string base = Store() + plat::kPathSep;
  for (const auto& [path, drift] : expected) {
    char kind[16];
    std::snprintf(kind, sizeof kind, "%-10s", drift.c_str());
    EXPECT_NE(r.strOut.find("  " + std::string(kind) + " " + path.substr(base.size())), std::string::npos)
        << drift << "\n" << r.strOut;
  }

  r = Run({"verify", "--json", "--day", std::to_string(kDay1)});
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  EXPECT_NE(r.strErr.find("2017/01/17  drifted: "), std::string::npos) << r.strErr;
  const CEvents events = ParseEvents(r.strOut);
  std::map<std::string, std::string> named;
  for (const auto& event : EventsNamed(events, "file")) named[event["path"]] = event["drift"];
  EXPECT_EQ(named, expected);
  const CEvents days = EventsNamed(events, "day");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0]["day"], "20170117");
  EXPECT_EQ(days[0]["result"], "drifted");
  EXPECT_EQ(days[0]["missing"], 1);
  EXPECT_EQ(days[0]["unindexed"], 1);
  EXPECT_EQ(events.back()["exit"], 1);

  // A rebuild brings it back in step.
  ASSERT_EQ(Run({"rebuild", "--day", std::to_string(kDay1)}).nExit, 0);
  r = Run({"verify", "--json"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_TRUE(EventsNamed(ParseEvents(r.strOut), "file").empty()) << r.strOut;
}

// A day without its index, and one whose index is no database: drift, with
// what is wrong; a day folder without cameras and without an index is as a
// rebuild leaves it.
TEST_F(VerifyCliTest, TellsAMissingOrUnreadableIndex) {
  Generate(3, 1, 2, 0, 0);
  ASSERT_EQ(Run({"rebuild"}).nExit, 0);
  fs::remove(DayDb(kDay1));
  m4test::WriteFile(DayDb(kDay2), std::string(4096, 'x'));
  m4test::MakeFolders(Store() + "/zel_20170120");
  const _struct_cli_result r = Run({"verify"});
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  // The paths as the system spells them (backslashes on Windows).
  const std::string db1 = fs::path(DayDb(kDay1)).make_preferred().string();
  const std::string db2 = fs::path(DayDb(kDay2)).make_preferred().string();
  EXPECT_NE(r.strOut.find("2017/01/17  drifted: no index database " + db1), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("2017/01/18  drifted: the index database " + db2), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("2017/01/19  in step"), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find("2017/01/20  in step (0 files, 0 rows)"), std::string::npos) << r.strOut;
}

// Usage: a day without a folder, an empty --config.
TEST_F(VerifyCliTest, RefusesADayWithoutItsFolder) {
  Generate(1, 1, 1, 0, 0);
  EXPECT_EQ(Run({"verify", "--day", "20200101"}).nExit, 2);
  EXPECT_EQ(Run({"verify", "--config", ""}).nExit, 2);
}

// The day the recorder writes is today's, while a recorder program runs or
// one of its files changed in the last ten minutes; no other day is.
TEST(VerifyRuleTest, TakesTodayAsRecordedWhileTheRecorderRunsOrItsFilesChange) {
  constexpr int64_t kMinute = 60LL * 10000000;
  const int64_t now = 1000 * kMinute;
  struct _struct_case {
    const char* szName;
    int nDay;
    bool bRecorder;
    int64_t llNewest;
    bool bRecorded;
  };
  const _struct_case cases[] = {
      {"today, recorder runs, old files", 20170117, true, 0, true},
      {"today, no recorder, a file changed a minute ago", 20170117, false, now - kMinute, true},
      {"today, no recorder, files 10 minutes old", 20170117, false, now - 10 * kMinute, false},
      {"yesterday, recorder runs", 20170116, true, now, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDayBeingRecorded(c.nDay, 20170117, c.bRecorder, c.llNewest, now), c.bRecorded) << c.szName;
}
