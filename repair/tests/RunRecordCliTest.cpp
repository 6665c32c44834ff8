// The record of a rebuild: every recording file it changed or removed is
// named, with what was done and why, in the JSON Lines of --json and in the
// program's log; the run's start and end are logged; the log is named at
// the end of every run.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "CliFixture.h"
#include "EventsCheck.h"
#include "LogLocation.h"

using namespace m4repairtest;

namespace {

namespace fs = std::filesystem;

// Every recording file below folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> RecordingFiles(const std::string& folder) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".zel")
      files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
  }
  return files;
}

class RunRecordCliTest : public CCliFixture {
 protected:
  std::string Log() {
    std::string log;
    for (const std::string& name : m4test::SortedNames(m_strProg + "/logs/recover"))
      log += m4test::ReadFile(m_strProg + "/logs/recover/" + name);
    return log;
  }
};

}  // namespace

TEST_F(RunRecordCliTest, NamesEveryFileGoneOrChangedInTheJsonLinesAndTheLog) {
  Generate(2, 4, 5, 0.2, 0.2);
  const auto before = RecordingFiles(Store());

  // The dry run says the same as it would do, of the store's paths.
  _struct_cli_result dry = Run({"rebuild", "--json", "--dry-run", "--delete-unregistered"});
  EXPECT_EQ(dry.nExit, 0) << dry.strOut << dry.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  std::map<std::string, std::string> wouldDo;
  for (const auto& event : EventsNamed(ParseEvents(dry.strOut), "file")) {
    EXPECT_EQ(event.value("would", false), true) << event.dump();
    wouldDo[event["path"]] = event["action"];
  }
  EXPECT_TRUE(RecordingFiles(Store()) == before) << "the dry run changed the store";

  _struct_cli_result r = Run({"rebuild", "--json", "--delete-unregistered"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  // The human text went to standard error, ending with the log's path.
  EXPECT_NE(r.strErr.find("\nsummary\n"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("log: " + m_strProg), std::string::npos) << r.strErr;
  const CEvents events = ParseEvents(r.strOut);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.back()["event"], "summary");
  EXPECT_EQ(events.back()["exit"], 0);
  EXPECT_EQ(EventsNamed(events, "day").size(), 2u);

  const auto after = RecordingFiles(Store());
  std::set<std::string> told;
  std::map<std::string, std::string> done;
  const std::string log = Log();
  for (const auto& event : EventsNamed(events, "file")) {
    const std::string path = event["path"];
    told.insert(path);
    if (event.contains("main")) told.insert(std::string(event["main"]));
    done[path] = event["action"];
    EXPECT_FALSE(std::string(event["reason"]).empty()) << event.dump();
    EXPECT_NE(log.find("[path:" + path + "]"), std::string::npos) << path;
  }
  int changed = 0;
  for (const auto& [path, state] : before) {
    const auto now = after.find(path);
    if (now != after.end() && now->second == state) continue;
    ++changed;
    EXPECT_TRUE(told.count(path)) << "changed or removed without a word: " << path;
  }
  EXPECT_GT(changed, 0);
  std::set<std::string> actions;
  for (const auto& [path, action] : done) actions.insert(action);
  EXPECT_EQ(actions, (std::set<std::string>{"repaired", "joined", "deleted"}));
  EXPECT_EQ(wouldDo, done) << "the dry run said other than the run did";
  EXPECT_NE(log.find("{1400}Run Start [folder:" + Store() + "][days:20170117,20170118][options:--delete-unregistered]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("{1405}Run End [exit:0][done:2][failed:0][cancelled:0][not started:0]"), std::string::npos) << log;
}

// With a quarantine each removed file is told with where it went.
TEST_F(RunRecordCliTest, TellsWhereEachQuarantinedFileWent) {
  Generate(1, 2, 5, 0.5, 0.3);
  const std::string quarantine = m_temp / "quarantine";
  _struct_cli_result r = Run({"rebuild", "--json", "--quarantine", quarantine});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SchemaFaults(OutFile()), "");
  int moved = 0;
  for (const auto& event : EventsNamed(ParseEvents(r.strOut), "file")) {
    if (!event.contains("to")) continue;
    ++moved;
    EXPECT_TRUE(plat::PathExists(event["to"])) << event.dump();
    EXPECT_FALSE(plat::PathExists(event["path"])) << event.dump();
  }
  EXPECT_GT(moved, 0);
  EXPECT_NE(Log().find("{1404}File Quarantined [path:"), std::string::npos);
}

// A user who cannot write the program folder's log folder (here: "logs" is
// a file) is told so at the start, and the run's log goes to the user's
// state folder, named there and at the end.
TEST_F(RunRecordCliTest, LogsBelowTheUsersStateFolderWhereTheProgramFoldersCannotBeWritten) {
  Generate(1, 1, 2, 0, 0);
  m4test::WriteFile(m_strProg + "/logs", "not a folder");
  const std::string state = m_temp / "state";
#ifdef _WIN32
  m_mapEnv["LOCALAPPDATA"] = state;
  const std::string folder = state + "\\Mendora4\\logs";
#else
  m_mapEnv["XDG_STATE_HOME"] = state;
  const std::string folder = state + "/mendora4/logs";
#endif
  const _struct_cli_result r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("cannot be written by this user; this run's log goes to " + folder), std::string::npos)
      << r.strErr;
  const std::vector<std::string> names = m4test::SortedNames(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(r.strOut.find("log: " + plat::JoinPath(folder, names[0])), std::string::npos) << r.strOut;
  EXPECT_NE(m4test::ReadFile(plat::JoinPath(folder, names[0])).find("{1405}Run End [exit:0]"), std::string::npos);
}

TEST(LogLocationTest, TakesTheUsersStateFolderFromTheEnvironment) {
  struct _struct_case {
    std::map<std::string, std::string> mapEnv;
    std::string strFolder;
  };
#ifdef _WIN32
  const _struct_case cases[] = {{{{"LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local"}}, "C:\\Users\\op\\AppData\\Local\\Mendora4\\logs"},
                                {{}, ""}};
#else
  const _struct_case cases[] = {
      {{{"XDG_STATE_HOME", "/var/state"}, {"HOME", "/home/op"}}, "/var/state/mendora4/logs"},
      {{{"XDG_STATE_HOME", "relative"}, {"HOME", "/home/op"}}, "/home/op/.local/state/mendora4/logs"},
      {{{"HOME", "/home/op"}}, "/home/op/.local/state/mendora4/logs"},
      {{}, ""},
  };
#endif
  for (const auto& c : cases) {
    const std::string folder = m4cli::UserLogFolder([&c](const char* name) {
      const auto at = c.mapEnv.find(name);
      return at == c.mapEnv.end() ? std::string() : at->second;
    });
    EXPECT_EQ(folder, c.strFolder);
  }
}
