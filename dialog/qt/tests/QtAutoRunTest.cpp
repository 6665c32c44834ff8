// The real Mendora4 started by a headless recorder: automatic mode with a
// day, no display, run from a program folder of its own with the recorder's
// stand-in beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"
#include "RepairTestUtil.h"
#include "TestProcess.h"
#include "TestSupport.h"
#include "ZelGen.h"

namespace {

constexpr int kDay1 = 20170117;
constexpr int kDay2 = 20170118;
const std::string kToken = M4_TEST_LAUNCH_TOKEN;

void CopyBuilt(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

class QtAutoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strProg = m_temp / "prog";
    CopyBuilt(M4_TEST_PROGRAM, m_strProg + "/Mendora4");
    CopyBuilt(M4_TEST_CLI, m_strProg + "/mendora4-cli");
    CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/zel4enu.so", m_strProg + "/zel4enu.so");
    // The recorder's viewer, which Mendora4 starts when it ends.
    CopyBuilt(M4_TEST_STANDIN, m_strProg + "/zel4");
    for (const char* folder : {"config/Quillmark", "run", "lock", "home"}) m4test::MakeFolders(m_temp / folder);
    chmod((m_temp / "run").c_str(), 0700);
    m4test::WriteFile(m_temp / "config/Quillmark/ZEL4.reg",
                      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n"
                      "\"Language\"=dword:00000002\r\n");
    // No display: nothing of the test's own desktop reaches the programs.
    const char* path = std::getenv("PATH");
    m_mapEnv = {{"PATH", path ? path : "/usr/bin:/bin"},
                {"HOME", m_temp / "home"},
                {"XDG_CONFIG_HOME", m_temp / "config"},
                {"XDG_RUNTIME_DIR", m_temp / "run"},
                {"M4_LOCK_DIR", m_temp / "lock"},
                {"LC_ALL", "C"},
                {"TZ", "UTC"}};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep)) m_mapEnv[keep] = value;
    }
  }
  void TearDown() override {
    // The stand-in waits for WM_DESTROY; end it.
    const std::string record = m4test::ReadFile(m_strProg + "/zel4.record");
    const size_t ready = record.find("ready zel4 ");
    if (ready != std::string::npos) kill(static_cast<pid_t>(std::atol(record.c_str() + ready + 11)), SIGTERM);
  }

  std::string Store() const { return m_temp / "store"; }
  std::string DayDb(int day) const {
    return Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + ".db";
  }
  // Automatic mode keeps the index in the program's mirror of the store.
  std::string MirrorDb(int day) const {
    return m_strProg + "/index" + Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + ".db";
  }

  // The same store every time: two days, old index databases, some damage.
  void Generate() {
    m4test::RemoveTree(Store());
    m4test::RemoveTree(m_strProg + "/index");
    _struct_store_options options;
    options.strSaveFolder = Store();
    options.strConfigPath = m_strProg + "/etc/config4.ini";
    options.nSeed = 11;
    options.nFirstDay = kDay1;
    options.nDays = 2;
    options.nCameras = 2;
    options.nHours = 1;
    options.nMinutesPerHour = 3;
    options.nJpegWidth = 64;
    options.nJpegHeight = 48;
    options.dDamagedShare = 0.2;
    options.dExtendedShare = 0.2;
    _struct_store_manifest manifest;
    std::string error;
    ASSERT_EQ(GenerateStore(options, manifest, error), 0) << error;
  }

  int Run(const std::string& program, const std::vector<std::string>& args, int timeoutMs, std::string& err) {
    const std::string errFile = m_temp / ("stderr-" + std::to_string(m_nRuns++));
    m4test::CChildProcess child;
    if (!child.Start(m_strProg + "/" + program, args, m_mapEnv, errFile, m_temp / "stdout")) return -2;
    const int status = child.Wait(timeoutMs);
    err = m4test::ReadFile(errFile);
    return status;
  }

  // The codes of the dialog's log lines, in order.
  std::vector<std::string> DialogCodes() const {
    std::vector<std::string> codes;
    const std::string folder = m_strProg + "/logs/recover";
    for (const std::string& name : m4test::SortedNames(folder)) {
      const std::string text = m4test::ReadFile(folder + "/" + name);
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t code = line.find(",{");
        if (line.find("RecoverDlg") != std::string::npos && code != std::string::npos)
          codes.push_back(line.substr(code + 1, 6));
      }
    }
    return codes;
  }

  m4test::CTempFolder m_temp;
  std::string m_strProg;
  std::map<std::string, std::string> m_mapEnv;
  int m_nRuns = 0;
};

TEST_F(QtAutoRunTest, AHeadlessAutomaticRunRebuildsTheDayEndsByItselfAndStartsTheRecorder) {
  // What the command line makes of the day.
  Generate();
  const std::string oldDay2 = m4repairtest::DumpDb(DayDb(kDay2));
  std::string err;
  ASSERT_EQ(Run("mendora4-cli", {"rebuild", "--day", std::to_string(kDay1)}, 120000, err), 0) << err;
  const std::string rebuilt = m4repairtest::DumpDb(DayDb(kDay1));
  ASSERT_FALSE(rebuilt.empty());
  m4test::RemoveTree(m_strProg + "/logs");

  // The same store again, repaired by Mendora4 as the recorder starts it;
  // the recorder keeps the old index of automatic mode in the mirror.
  Generate();
  for (int day : {kDay1, kDay2}) {
    m4test::MakeFolders(std::filesystem::path(MirrorDb(day)).parent_path().string());
    std::filesystem::copy_file(DayDb(day), MirrorDb(day));
  }
  ASSERT_NE(m4repairtest::DumpDb(MirrorDb(kDay1)), rebuilt) << "the store starts with its old index";
  EXPECT_EQ(Run("Mendora4", {kToken, "/automode", "/d" + std::to_string(kDay1)}, 120000, err), 0);
  EXPECT_EQ(err, "");

  EXPECT_TRUE(m4repairtest::DumpDb(MirrorDb(kDay1)) == rebuilt) << "the same database as the command line makes";
  EXPECT_TRUE(m4repairtest::DumpDb(MirrorDb(kDay2)) == oldDay2) << "only the day asked for";
  EXPECT_EQ(DialogCodes(), (std::vector<std::string>{"{1009}", "{1020}", "{1021}", "{1000}", "{1000}", "{1006}",
                                                     "{1007}", "{1019}", "{1010}"}));
  // The recorder's viewer was started from the program folder at the end.
  bool started = false;
  for (int i = 0; i < 1000 && !started; ++i) {
    started = m4test::ReadFile(m_strProg + "/zel4.record").find("ready zel4 ") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started);
}

TEST_F(QtAutoRunTest, WithoutADisplayTheInteractiveDialogSaysSoAndEnds) {
  Generate();
  const std::string before = m4repairtest::DumpDb(DayDb(kDay1));
  std::string err;
  EXPECT_EQ(Run("Mendora4", {kToken}, 30000, err), 0);
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_TRUE(m4repairtest::DumpDb(DayDb(kDay1)) == before);
  EXPECT_TRUE(DialogCodes().empty());
}

}  // namespace
