// mendora4-cli run as a child process from a program folder of its own, with
// the registry, runtime folder and lock folder in a temporary folder (on
// Windows the registry is the suite's own key, removed again after each test).
#ifdef _WIN32
#include "TestWinHeaders.h"
#else
#include <sys/types.h>
#include <unistd.h>
#endif
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "CliFixture.h"
#include "PlatShell.h"
#include "RecordFileFormat.h"
#include "RepairTestUtil.h"
#include "TestProcess.h"

using namespace m4repairtest;

namespace {

class CliTest : public CCliFixture {};

}  // namespace

// A whole rebuild as a user runs it: the folder from the settings file,
// progress lines, the summary, the settings keys; then chosen days, the
// delete option, and the listing.
TEST_F(CliTest, RebuildsTheSettingsFolderAndReports) {
  const _struct_store_manifest manifest = Generate(2, 4, 5, 0.2, 0.2);
  const std::string oldDay2 = DumpDb(DayDb(kDay2));

  _struct_cli_result r = Run({"rebuild", "--day", std::to_string(kDay1)});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strErr, "");
  // Piped: the whole run's progress, the last line at 100 %.
  EXPECT_TRUE(std::regex_search(r.strOut, std::regex(R"(  day 1/1 2017/01/17  (\d+)/\1 files  100 %)"))) << r.strOut;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
  EXPECT_EQ(SummaryResult(r.strOut, kDay2), "");
  const int rows1 = Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb");
  EXPECT_NE(r.strOut.find("\ntotal       " + std::string(8 - std::to_string(rows1).size(), ' ') + std::to_string(rows1)),
            std::string::npos)
      << r.strOut;
  EXPECT_EQ(DumpDb(DayDb(kDay2)), oldDay2);
  EXPECT_EQ(Setting("RepairFolder"), Store());
  EXPECT_EQ(Setting("RepairDate"), "RepairOK");
  EXPECT_EQ(Setting("PortableDBImportDisable"), "1");
  EXPECT_EQ(Setting("AutoRepairFailCounter"), "0");
  EXPECT_FALSE(m4test::SortedNames(m_strProg + "/logs/recover").empty());

  // The second day with the delete option: camera 4 has no address.
  int camera4 = 0;
  for (const auto& f : manifest.arFile) camera4 += f.nDay == kDay2 && f.nCamera == 4 && plat::PathExists(f.strPath);
  ASSERT_GT(camera4, 0);
  r = Run({"rebuild", "--folder", Store(), "--day", std::to_string(kDay2), "--delete-unregistered"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  for (const auto& f : manifest.arFile)
    if (f.nDay == kDay2 && f.nCamera == 4) {
      EXPECT_FALSE(plat::PathExists(f.strPath)) << f.strPath;
    }
  EXPECT_EQ(Count(DayDb(kDay2), "SELECT count(*) FROM cnt_tb WHERE cam_id=4"), 0);
  EXPECT_GT(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb WHERE cam_id=4"), 0);

  r = Run({"list"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  for (int day : {kDay1, kDay2}) {
    char line[128];
    std::snprintf(line, sizeof line, "%04d/%02d/%02d  yes   no   no      %10d  %10d", day / 10000, day / 100 % 100,
                  day % 100, Count(DayDb(day), "SELECT count(*) FROM cnt_tb"),
                  Count(DayDb(day), "SELECT count(*) FROM idx_tb"));
    EXPECT_NE(r.strOut.find(line), std::string::npos) << line << "\n" << r.strOut;
  }
}

TEST_F(CliTest, UsageErrorsHelpAndVersion) {
  Generate(1, 1, 2, 0, 0);
  m4test::MakeFolders(m_temp / "empty");
  struct {
    std::vector<std::string> args;
    int nExit;
    const char* out;  // in standard output
    const char* err;  // in standard error
    const char* notOut = nullptr;  // not in standard output
  } const cases[] = {
      {{}, 2, "", "A subcommand is required"},
      {{"repair"}, 2, "", "unknown subcommand \"repair\"; the subcommands are rebuild, list and verify"},
      {{"rebuild", "--folder", ""}, 2, "", "an empty one is refused"},
      {{"list", "--folder", ""}, 2, "", "an empty one is refused"},
      {{"rebuild", "--day", "2017011"}, 2, "", "YYYYMMDD"},
      {{"rebuild", "--day", "20170230"}, 2, "", "YYYYMMDD"},
      {{"rebuild", "--day", "20170120"}, 2, "", "no day folder zel_20170120"},
      {{"rebuild", "--folder", m_temp / "missing"}, 2, "", "does not exist or is not a folder"},
      {{"rebuild", "--folder", m_temp / "empty"}, 2, "", "no day folders"},
      {{"list", "--folder", m_temp / "empty"}, 0, "no day folders", ""},
      {{"rebuild", "--frob"}, 2, "", "--frob"},
      {{"--help"}, 0, "4 no language module could be loaded", ""},
      {{"rebuild", "--help"}, 0, "1 a day failed", ""},
      {{"list", "--help"}, 0, "0 listed, 2 usage error", "", "a day failed"},
      {{"--version"}, 0, "mendora4-cli 4.5.0.0", ""},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    _struct_cli_result r = Run(c.args);
    EXPECT_EQ(r.nExit, c.nExit) << r.strOut << r.strErr;
    EXPECT_NE(r.strOut.find(c.out), std::string::npos) << r.strOut;
    EXPECT_NE(r.strErr.find(c.err), std::string::npos) << r.strErr;
    if (c.notOut) {
      EXPECT_EQ(r.strOut.find(c.notOut), std::string::npos) << r.strOut;
    }
  }
  EXPECT_EQ(Setting("PortableDBImportDisable"), "<none>");
  EXPECT_EQ(Setting("RepairDate"), "<none>");
}

// A fresh install: no language setting at all, only our English module.
TEST_F(CliTest, FreshInstallUsesEnglishAndSaysSoOnce) {
  Generate(1, 1, 2, 0, 0);
  SetLanguage(std::nullopt);
  _struct_cli_result r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  const std::string said = "mendora4-cli: the language setting of the recorder suite was not found; using English (zel4enu" +
                           std::string(plat::kModuleSuffix) + ").\n  The setting is the value \"Language\" ";
  EXPECT_EQ(r.strErr.rfind(said, 0), 0u) << r.strErr;
  EXPECT_EQ(r.strErr.find("language setting", said.size()), std::string::npos) << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
#ifndef _WIN32
  // Where the setting lives, and a command that sets it: after running it,
  // nothing more is said.
  const std::string file = m_temp / "config/Quillmark/ZEL4.reg";
  EXPECT_NE(r.strErr.find(" in " + file + "; to set it: "), std::string::npos) << r.strErr;
  std::string command = r.strErr.substr(r.strErr.find("to set it: ") + 11);
  command = command.substr(0, command.rfind(" (2 is English)"));
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  r = Run({"list"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(r.strErr, "");
#endif
}

// The programs of a machine-wide install read the suite's settings for every
// user where the user has none of their own.
TEST_F(CliTest, TakesTheLanguageFromTheSettingsOfEveryUser) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux: the settings of every user are a file under XDG_CONFIG_DIRS";
#else
  Generate(1, 1, 2, 0, 0);
  SetLanguage(std::nullopt);
  m4test::WriteFile(m_temp / "xdg/Quillmark/ZEL4.reg",
                    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\n"
                    "\"InstallLocation\"=\"" + m_strProg + "/\"\n\"Language\"=dword:00000002\n");
  _struct_cli_result r = Run({"list"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_EQ(r.strErr, "");
  EXPECT_FALSE(plat::PathExists(m_temp / "config/Quillmark/ZEL4.reg"));
#endif
}

// Without a language module the run ends at once with a status of its own.
TEST_F(CliTest, AMissingLanguageModuleHasItsOwnStatus) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's module search reaches the build's modules through the PATH the tests run with";
#endif
  Generate(1, 1, 2, 0, 0);
  std::filesystem::remove(m_strProg + "/zel4enu" + plat::kModuleSuffix);
  for (std::optional<uint32_t> language : {std::optional<uint32_t>(2), std::optional<uint32_t>()}) {
    SetLanguage(language);
    _struct_cli_result r = Run({"rebuild"});
    EXPECT_EQ(r.nExit, 4) << r.strErr;
    EXPECT_NE(r.strErr.find("no language module could be loaded"), std::string::npos) << r.strErr;
  }
  EXPECT_EQ(Setting("RepairDate"), "<none>");
}

// A program folder without a settings file: said at the start, and so is
// the file the rebuild creates; the delete option, which needs the file's
// cameras, is refused before anything is touched.
TEST_F(CliTest, AMissingSettingsFileIsSaid) {
  const _struct_store_manifest manifest = Generate(1, 2, 2, 0, 0);
  std::filesystem::remove(Config());
  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--delete-unregistered"});
  EXPECT_EQ(r.nExit, 2) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("--delete-unregistered needs the cameras of the settings file " + Config()),
            std::string::npos)
      << r.strErr;
  for (const auto& f : manifest.arFile) EXPECT_TRUE(plat::PathExists(f.strPath)) << f.strPath;
  EXPECT_FALSE(plat::PathExists(Config()));

  // Without --folder the program folder is listed, which holds no days.
  r = Run({"list"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_NE(r.strOut.find("no day folders"), std::string::npos) << r.strOut;
  EXPECT_NE(r.strErr.find("the settings file " + Config() + " was not found"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("give the save folder with --folder"), std::string::npos) << r.strErr;

  r = Run({"rebuild", "--folder", Store()});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("the settings file " + Config() + " was not found"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("the settings file " + Config() + " was created to record this repair"), std::string::npos)
      << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
}

// A settings file without camera sections would make every camera count as
// unregistered: the delete option is refused, with the reason on standard
// error and in the log, and nothing is touched.
TEST_F(CliTest, TheDeleteOptionIsRefusedWhenTheSettingsNameNoCamera) {
  const _struct_store_manifest manifest = Generate(1, 2, 2, 0, 0);
  m4test::WriteFile(Config(), "[MAIN]\r\nSaveFolder=" + Store() + "\r\n");
  const std::string oldDay = DumpDb(DayDb(kDay1));
  _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--delete-unregistered"});
  EXPECT_EQ(r.nExit, 2) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("--delete-unregistered needs the cameras of the settings file " + Config() +
                          ", which has no camera sections: every camera would count as unregistered; nothing was "
                          "done"),
            std::string::npos)
      << r.strErr;
  for (const auto& f : manifest.arFile) EXPECT_TRUE(plat::PathExists(f.strPath)) << f.strPath;
  EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDay);
  std::string log;
  for (const std::string& name : m4test::SortedNames(m_strProg + "/logs/recover"))
    log += m4test::ReadFile(m_strProg + "/logs/recover/" + name);
  EXPECT_NE(log.find("{3034}DeleteData() Not Done: the settings file " + Config() + " has no camera sections"),
            std::string::npos)
      << log;
}

// A rebuild beside a running recorder could cut a recording it still
// writes: refused while one of the recorder programs runs, naming it; with
// --close-recorder they are closed, the rebuild runs, and the recorder (the
// viewer) is started again at the end.
TEST_F(CliTest, RefusesToRunBesideTheRecorderUnlessToldToCloseIt) {
  const _struct_store_manifest manifest = Generate(1, 2, 2, 0.5, 0);
  const std::string oldDay = DumpDb(DayDb(kDay1));
  std::map<std::string, std::unique_ptr<m4test::CChildProcess>> recorders;
  auto record = [&](const std::string& name) { return m4test::ReadFile(m_strProg + "/" + name + ".record"); };
  for (const std::string name : {"zelcore4", "zel4"}) {
    const std::string program = m_strProg + "/" + name + plat::kExeSuffix;
    CopyBuilt(M4_TEST_STANDIN, program);
    recorders[name] = std::make_unique<m4test::CChildProcess>();
    ASSERT_TRUE(recorders[name]->Start(program, {}, m_mapEnv, m_temp / (name + ".stderr")));
    if (!WaitForText(m_strProg + "/" + name + ".record", "ready " + name, 20000))
      GTEST_SKIP() << "the recorder stand-in cannot own its window here";
  }

  _struct_cli_result r = Run({"rebuild", "--folder", Store()});
  EXPECT_EQ(r.nExit, 5) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("the recorder program zelcore4, zel4 is running"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("--close-recorder"), std::string::npos) << r.strErr;
  EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDay);
  for (const auto& f : manifest.arFile) EXPECT_TRUE(plat::PathExists(f.strPath)) << f.strPath;
  EXPECT_TRUE(recorders["zelcore4"]->Running());
  EXPECT_TRUE(recorders["zel4"]->Running());
  EXPECT_EQ(Run({"list"}).nExit, 0) << "listing changes nothing: it runs beside the recorder";

  r = Run({"rebuild", "--folder", Store(), "--close-recorder"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
  // It says what it closed and what it started again.
  EXPECT_NE(r.strErr.find("closed the recorder program zelcore4, zel4 for the rebuild; zel4 is started again"),
            std::string::npos)
      << r.strErr;
  EXPECT_NE(r.strErr.find("started the recorder program " + m_strProg + plat::kPathSep + "zel4" + plat::kExeSuffix +
                          " again"),
            std::string::npos)
      << r.strErr;
  for (const std::string name : {"zelcore4", "zel4"}) {
    EXPECT_EQ(recorders[name]->Wait(10000), 0) << name;
    EXPECT_NE(record(name).find("WM_DESTROY " + name), std::string::npos) << record(name);
  }
  // The viewer is started again, as the dialog does at its end; the core is not.
  const std::string started = "ready zel4 ";
  EXPECT_TRUE(WaitForText(m_strProg + "/zel4.record", started, 20000));
  const size_t first = record("zel4").find(started);
  EXPECT_TRUE(WaitForText(m_strProg + "/zel4.record", "\n" + started, 20000) &&
              record("zel4").find(started, first + 1) != std::string::npos)
      << record("zel4");
  EXPECT_EQ(record("zelcore4").find("ready zelcore4", record("zelcore4").find("WM_DESTROY")), std::string::npos);
  // The started viewer is ended again through its window.
  const std::map<std::string, std::string> saved = m4test::CurrentEnvironment();
  m4test::SetEnvironmentValue("XDG_RUNTIME_DIR", m_temp / "run");
  const plat::WindowId viewer = plat::FindSuiteWindow(kViewerWindowClass, std::string(kViewerWindowTitle));
  if (viewer) plat::DestroySuiteWindow(viewer);
  if (saved.count("XDG_RUNTIME_DIR")) m4test::SetEnvironmentValue("XDG_RUNTIME_DIR", saved.at("XDG_RUNTIME_DIR"));
  else m4test::UnsetEnvironmentValue("XDG_RUNTIME_DIR");
  EXPECT_NE(viewer, 0u);
}

// A recorder that --close-recorder closed and cannot start again is not
// recording: the rebuild's own outcome gives way to a status of its own.
TEST_F(CliTest, ARecorderThatCannotBeStartedAgainEndsWithItsOwnStatus) {
  Generate(1, 1, 2, 0, 0);
  std::map<std::string, std::unique_ptr<m4test::CChildProcess>> recorders;
  for (const std::string name : {"zelcore4", "zel4"}) {
    const std::string program = m_strProg + "/" + name + plat::kExeSuffix;
    CopyBuilt(M4_TEST_STANDIN, program);
    recorders[name] = std::make_unique<m4test::CChildProcess>();
    ASSERT_TRUE(recorders[name]->Start(program, {}, m_mapEnv, m_temp / (name + ".stderr")));
    if (!WaitForText(m_strProg + "/" + name + ".record", "ready " + name, 20000))
      GTEST_SKIP() << "the recorder stand-in cannot own its window here";
    // Its program file goes away while it runs (an update, a removed package).
    std::error_code error;
    std::filesystem::rename(program, program + ".moved", error);
    ASSERT_FALSE(error) << error.message();
  }
  const _struct_cli_result r = Run({"rebuild", "--folder", Store(), "--close-recorder"});
  EXPECT_EQ(r.nExit, 7) << r.strOut << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done") << "the rebuild itself went well";
  for (const std::string name : {"zelcore4", "zel4"}) EXPECT_EQ(recorders[name]->Wait(10000), 0) << name;
  EXPECT_NE(r.strErr.find("closed the recorder program zelcore4, zel4"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("zel4" + std::string(plat::kExeSuffix) + " cannot be started again"), std::string::npos)
      << r.strErr;
  EXPECT_NE(r.strErr.find("the recorder is not running"), std::string::npos) << r.strErr;
}

TEST_F(CliTest, RefusesToRunBesideAnotherInstance) {
  Generate(1, 1, 2, 0, 0);
  plat::CNamedMutex* mutex = HoldLock();
  ASSERT_NE(mutex, nullptr);
  _struct_cli_result r = Run({"rebuild"});
  plat::NamedMutexRelease(mutex);
  EXPECT_EQ(r.nExit, 3);
  EXPECT_NE(r.strErr.find("running"), std::string::npos) << r.strErr;
  // The lock is named: the file another program holds (Linux), the mutex (Windows).
  const std::string lock = plat::kPathSep == '/' ? m_temp / "lock/QuillmarkMendora4Mutex.lock" : kGlobalMutexName;
  EXPECT_NE(r.strErr.find("(it holds " + lock), std::string::npos) << r.strErr;
  EXPECT_EQ(Setting("RepairDate"), "<none>");
  EXPECT_EQ(Run({"list"}).nExit, 0);
}

#ifndef _WIN32
TEST_F(CliTest, ADayOnAFullDiskFailsWithStatusOneAndKeepsEverything) {
  const struct {
    const char* name;
    bool bIndexElsewhere;  // the index in the mirror folder: the join is the first step to need room
    int64_t llFree;
  } places[] = {{"join", true, 0}, {"backup of the old index", false, 64 * 1024}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    m4test::RemoveTree(Store());
    CSmallFileSystem disk(m_temp / "small", "8m");
    if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    Generate(1, 2, 3, 0, 0.3);
    const std::string store = m_temp / "small/store";
    std::filesystem::copy(Store(), store, std::filesystem::copy_options::recursive);
    const auto files = [&store] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(store)) names.push_back(entry.path());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::string dayFile = "/zel_" + std::to_string(kDay1) + "/" + std::to_string(kDay1) + ".db";
    std::string live = store + dayFile;
    if (place.bIndexElsewhere) {
      const std::string mirror = GetIndexMirrorFolder(m_strProg + "/", store) + dayFile;
      m4test::MakeFolders(plat::FolderOf(mirror));
      std::filesystem::copy_file(live, mirror);
      std::filesystem::remove(live);
      live = mirror;
    } else {
      // An old index whose backup needs more room than is left, while a new
      // database would still fit: the backup is the step the full disk stops.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE pad(x); INSERT INTO pad VALUES (zeroblob(262144));", nullptr,
                             nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }
    const std::string oldIndex = DumpDb(live);
    ASSERT_GT(Count(live, "SELECT count(*) FROM cnt_tb WHERE reserve01<>''"), 0);
    const auto before = files();
    disk.FillLeaving(place.llFree);
    _struct_cli_result r = Run({"rebuild", "--folder", store});
    EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
    EXPECT_EQ(SummaryResult(r.strOut, kDay1),
              "Failed: the disk is full; every recording file and the old index were kept");
    EXPECT_NE(r.strErr.find("2017/01/17: Failed: the disk is full"), std::string::npos) << r.strErr;
    EXPECT_EQ(files(), before);
    EXPECT_EQ(DumpDb(live), oldIndex);
  }
}
#endif

TEST_F(CliTest, ADayThatFailsGivesStatusOne) {
  Generate(2, 2, 2, 0, 0);
  const std::string camera = Store() + "/zel_" + std::to_string(kDay1) + "/00002";
  m4test::RemoveTree(camera);
  m4test::WriteFile(camera, "x");
  _struct_cli_result r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Failed: a camera folder cannot be read");
  EXPECT_EQ(SummaryResult(r.strOut, kDay2), "Done");
  // The failed day is named with its status and the log that tells the step.
  const std::string said = "mendora4-cli: 2017/01/17: Failed: a camera folder cannot be read; the cause is not known; "
                           "details in the log " + m_strProg + plat::kPathSep + "logs" + plat::kPathSep + "recover" +
                           plat::kPathSep + "recover_log_";
  EXPECT_EQ(r.strErr.rfind(said, 0), 0u) << r.strErr;
  const size_t at = r.strErr.find("details in the log ") + 19;
  const std::string logFile = r.strErr.substr(at, r.strErr.find('\n', at) - at);
  EXPECT_NE(m4test::ReadFile(logFile).find("{3002}GetRecordedList()"), std::string::npos) << logFile;
}

// Damaged pictures: what the JPEG library says of them stays off the terminal
// and goes to the log, with the recording file it was said of.
TEST_F(CliTest, JpegLibraryMessagesGoToTheLogNotTheTerminal) {
  const _struct_store_manifest manifest = Generate(1, 3, 2, 0, 0);
  std::set<std::string> damaged;
  for (const auto& f : manifest.arFile) {
    if (f.nCodec != kCodecJpeg || !plat::PathExists(f.strPath)) continue;
    // The first picture keeps its start-of-image marker; what follows is noise.
    std::string bytes = m4test::ReadFile(f.strPath);
    _struct_file_header header;
    DecodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), header);
    _struct_video_entry entry;
    DecodeVideoEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + kFileHeaderBytes, entry);
    const size_t start = header.header_size + static_cast<size_t>(entry.offset);
    ASSERT_LT(start + 64, bytes.size()) << f.strPath;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start) + 2, bytes.begin() + static_cast<std::ptrdiff_t>(start) + 64,
              '\x5a');
    m4test::WriteFile(f.strPath, bytes);
    damaged.insert(f.strPath);
  }
  ASSERT_FALSE(damaged.empty());

  _struct_cli_result r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(r.strErr, "");
  EXPECT_EQ(r.strOut.find("JPEG"), std::string::npos) << r.strOut;
  std::string log;
  for (const std::string& name : m4test::SortedNames(m_strProg + "/logs/recover"))
    log += m4test::ReadFile(m_strProg + "/logs/recover/" + name);
  size_t lines = 0;
  for (size_t at = log.find("{1200}JPEG library: "); at != std::string::npos;
       at = log.find("{1200}JPEG library: ", at + 1)) {
    ++lines;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const size_t path = line.find("[path:");
    ASSERT_NE(path, std::string::npos) << line;
    const std::string file = line.substr(path + 6, line.find(']', path) - path - 6);
    EXPECT_TRUE(damaged.count(file)) << line;
  }
  EXPECT_GT(lines, 0u) << log;
}

// A day whose index folder cannot be written: the cause is named.
TEST_F(CliTest, AFailedDayNamesTheCause) {
#ifdef _WIN32
  GTEST_SKIP() << "a read-only folder attribute does not keep files out on Windows";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root writes in read-only folders";
  Generate(1, 1, 2, 0, 0);
  const std::string day = Store() + "/zel_" + std::to_string(kDay1);
  std::filesystem::permissions(day, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  _struct_cli_result r = Run({"rebuild"});
  std::filesystem::permissions(day, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(r.nExit, 1) << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("cause: no file can be made in " + day + ": Permission denied; details in the log "),
            std::string::npos)
      << r.strErr;
#endif
}

// Ctrl-C, SIGTERM or SIGHUP (the SSH session dropped) during a run: the day
// being rebuilt gets its old index back, later days are not touched, no
// end-of-run key is written, nothing of the stopped change is left behind,
// and the program says what it had already changed and that a new run
// completes the days.
class CliStopTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliStopTest, StopsAtTheNextCancelPoint) {
#ifdef _WIN32
  GTEST_SKIP() << "Ctrl-C reaches a Windows program only through a console it shares with the sender "
                  "(GenerateConsoleCtrlEvent); the tests run without a console";
#else
  Generate(5, 6, 30, 0.05, 0.1);
  const int days[] = {kDay1, kDay2, kDay3, kDay3 + 1, kDay3 + 2};
  std::map<int, std::string> old;
  for (int day : days) old[day] = DumpDb(DayDb(day));
  // Once the first day has ended; the human text is on standard error then.
  ASSERT_TRUE(Start({"rebuild", "--json"}));
  ASSERT_TRUE(WaitForText(OutFile(), "\"event\":\"day\"", 60000));
  kill(static_cast<pid_t>(m_pChild->Id()), GetParam());
  _struct_cli_result r = Finish();
  r.strOut = r.strErr;
  EXPECT_EQ(r.nExit, 128 + GetParam()) << "128 + the signal's number, as a shell reports it\n" << r.strOut << r.strErr;
  EXPECT_NE(r.strErr.find("stopping at the next cancel point"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("stopped: "), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("a new rebuild of them completes them"), std::string::npos) << r.strErr;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Store())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name[0], '.') << "a hidden copy of a stopped change: " << entry.path();
    EXPECT_EQ(name.find("_new.db"), std::string::npos) << entry.path();
    EXPECT_EQ(name.find("_bak.db"), std::string::npos) << entry.path();
  }
  int cancelled = 0;
  bool bAfter = false;
  for (int day : days) {
    SCOPED_TRACE(day);
    const std::string result = SummaryResult(r.strOut, day);
    if (bAfter) {
      EXPECT_EQ(result, "not started");
    }
    if (result == "Cancelled") {
      ++cancelled;
      bAfter = true;
    }
    if (result != "Done") {
      EXPECT_EQ(DumpDb(DayDb(day)), old[day]);
    }
  }
  EXPECT_EQ(cancelled, 1) << r.strOut;
  EXPECT_EQ(Setting("RepairDate"), "RepairOK");
  EXPECT_EQ(Setting("PortableDBImportDisable"), "<none>");
  EXPECT_EQ(Setting("AutoRepairFailCounter"), "<none>");
#endif
}

#ifdef _WIN32
constexpr int kHangUp = -1;  // no such signal: the case is skipped anyway
#else
constexpr int kHangUp = SIGHUP;
#endif
INSTANTIATE_TEST_SUITE_P(Signals, CliStopTest, ::testing::Values(SIGINT, SIGTERM, kHangUp), [](const auto& info) {
  return info.param == SIGINT ? Str("SIGINT") : info.param == SIGTERM ? Str("SIGTERM") : Str("SIGHUP");
});

// The folder as the dialog chooses it: an unfinished repair's folder first.
TEST_F(CliTest, TakesUpTheFolderOfAnUnfinishedRepair) {
  Generate(1, 1, 2, 0, 0);
  ASSERT_TRUE(plat::WriteProfileString("MAIN", "SaveFolder", m_temp / "elsewhere", Config()));
  ASSERT_TRUE(plat::WriteProfileString("MAIN", "RepairDate", std::to_string(kDay1), Config()));
  ASSERT_TRUE(plat::WriteProfileString("MAIN", "RepairFolder", Store(), Config()));
  _struct_cli_result r = Run({"list"});
  EXPECT_EQ(r.nExit, 0) << r.strErr;
  EXPECT_NE(r.strOut.find("folder: " + Store() + "\n"), std::string::npos) << r.strOut;
  EXPECT_NE(r.strOut.find(" (unfinished repair)\n"), std::string::npos) << r.strOut;
  EXPECT_EQ(Setting("RepairDate"), std::to_string(kDay1));

  r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 0) << r.strOut << r.strErr;
  EXPECT_EQ(SummaryResult(r.strOut, kDay1), "Done");
  EXPECT_EQ(Setting("RepairDate"), "RepairOK");

  // Without an unfinished repair the save folder is taken, and it is missing.
  r = Run({"rebuild"});
  EXPECT_EQ(r.nExit, 2);
  EXPECT_NE(r.strErr.find("elsewhere\" does not exist"), std::string::npos) << r.strErr;
}
