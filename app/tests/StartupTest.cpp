// Start-up as a whole: the real Mendora4 run as a child process in a
// temporary program folder, with stand-ins for the recorder's programs, and
// InitInstance in this process with a dialog of the test's own.
//
// Windows: the programs read the registry key of the suite itself, and a
// message box is read and closed by the test; Linux: the key is the sandbox's
// file, and a message box is a line on standard error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "Recover.h"

namespace {

using m4apptest::CScopedEnv;
using m4apptest::CStandins;
using m4apptest::Module;

const std::string kToken = M4_TEST_LAUNCH_TOKEN;

// A program folder with Mendora4, the language modules and the stand-ins;
// registry, window announcements and the lock file in the same temporary root.
class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!m4apptest::CanOwnWindows()) GTEST_SKIP() << "this system cannot create windows (no display driver)";
    m_mapEnv = m4apptest::ChildEnvironment(m_sandbox.Root());
#ifdef _WIN32
    // Mendora4 reads the suite's own key; it belongs to this test.
    plat::SetRegistryOverride(std::nullopt);
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillmark\\ZEL4");
#else
    plat::SetRegistryOverride(m_sandbox.Root() + "/config/Quillmark/ZEL4.reg");
#endif
    m_strProgram = m_sandbox.ProgramFolder() + "Mendora4" + plat::kExeSuffix;
    m4apptest::CopyBuilt(M4_TEST_PROGRAM, m_strProgram);
    for (const std::string& module : {Module("zel4enu"), Module("zel4deu"), Module("zel4jpn")}) {
      m4apptest::CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/" + module, m_sandbox.ProgramFolder() + module);
    }
#ifdef _WIN32
    // The repair the dialog runs reads streams through vidprobe.dll, which
    // lies beside the program.
    m4apptest::CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/vidprobe.dll", m_sandbox.ProgramFolder() + "vidprobe.dll");
#endif
    plat::RegSetDword("Language", 2);
    // This process looks for windows and takes the lock where its children do.
    for (const char* name : {"XDG_RUNTIME_DIR", "M4_LOCK_DIR", "LC_ALL"}) m_env.Set(name, m_mapEnv.at(name));
  }
  void TearDown() override {
    plat::NamedMutexRelease(g_hMutex);  // what the end of the process does
    g_hMutex = nullptr;
    g_bAutoMode = false;
    g_bCoreOnly = false;
    g_nSelectDate = 0;
    g_strRecoverPath.clear();
#ifdef _WIN32
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillmark\\ZEL4");
#endif
  }

  // Runs Mendora4 with args; its exit status, and its standard error followed
  // by the message boxes it showed.
  int RunProgram(const std::vector<std::string>& args, std::string& err) {
    std::string errFile = m_sandbox.Root() + "/stderr-" + std::to_string(m_nRuns++);
    m4test::CChildProcess child;
    if (!child.Start(m_strProgram, args, m_mapEnv, errFile)) return -2;
#ifdef _WIN32
    // The repair dialog of an accepted start is closed by its close box as
    // soon as it shows.
    std::atomic<bool> waited{false};
    std::thread closer([&] {
      while (!waited) {
        m4apptest::CloseRepairDialog(child.Id());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    int status = child.Wait();
    waited = true;
    closer.join();
#else
    int status = child.Wait();
#endif
    err = m4test::ReadFile(errFile) + child.MessageBoxes();
    return status;
  }
  bool MutexMade() const { return m4apptest::MutexMade(m_mapEnv.at("M4_LOCK_DIR"), kGlobalMutexName); }

  std::vector<std::string> Log() const { return m4apptest::ReadLogMessages(m_sandbox.ProgramFolder()); }

  m4test::CSandbox m_sandbox;
  CScopedEnv m_env;
  std::map<std::string, std::string> m_mapEnv;
  std::string m_strProgram;
  int m_nRuns = 0;
};

#ifdef _WIN32
const std::string kNoDialogError;
#else
// The children have no display: an interactive start shows no dialog, and
// leaves the recorder's windows as they are.
const std::string kNoDialogMessage =
    "The repair dialog cannot be shown: no display to show the repair dialog on (DISPLAY and WAYLAND_DISPLAY are "
    "not set); without one only /automode runs; the recorder's windows were left open";
const std::string kNoDialogError = "Mendora4: " + kNoDialogMessage + "\n";
#endif

// The log of an accepted start in an empty program folder after start-up's
// own lines: the repair dialog's, shown and closed at once, with the module
// of the language setting (Windows); the missing dialog elsewhere.
std::vector<std::string> DialogLines(const std::string& module) {
#ifdef _WIN32
  return {"INF {1020}load_config() File Open Error. (errno:2)",
          "INF {1021}OnInitDialog() Repair Folder Name Write Error. ",
          "INF {1022}OnInitDialog() Repair Date Write Error. ",
          "INF {1009}Start This Program",
          "INF {1020}Recover Version:4.5.0.0",
          "INF {1021}Dll Version:4.5.0.0 (" + module + ")",
          "INF {1010}Exit This Program"};
#else
  (void)module;
  return {"ERR {3016}InitInstance() " + kNoDialogMessage};
#endif
}

// Program folder + name of a stand-in that was started again ("ready" twice
// in its record), closed again so that no window is left.
bool StartedAtExit(CStandins& standins, const std::string& name, const char* windowClass) {
  bool started = false;
  for (int i = 0; i < 200 && !started; ++i) {
    const std::string text = standins.RecordText(name);
    const size_t first = text.find("ready " + name);
    started = first != std::string::npos && text.find("ready " + name, first + 1) != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (const plat::WindowId window = plat::FindSuiteWindow(windowClass, name)) plat::DestroySuiteWindow(window);
  return started;
}

TEST_F(StartupTest, WithoutTheTokenShowsString58AndLeavesTheWindows) {
  CStandins standins(m_sandbox.ProgramFolder(), m_mapEnv);
  ASSERT_TRUE(standins.Start("zelcore4"));
  ASSERT_TRUE(standins.Start("zel4"));
  const std::string english =
      "Mendora4 Index Repair: This program cannot be started on its own. Start it from Orvanta Ver.4.\n";
  struct {
    std::vector<std::string> arArgs;
    uint32_t dwLanguage;
    std::string strMessage;
  } cases[] = {
      {{}, 2, english},
      {{"/automode", "/coreonly"}, 2, english},
      {{kToken, "other"}, 2, english},
      {{"/" + kToken}, 2, english},
      {{kToken + " "}, 2, english},
      {{}, 4,
       "Mendora4 Indexreparatur: Dieses Programm kann nicht allein gestartet werden. Starten Sie es aus Orvanta "
       "Ver.4.\n"},
      {{}, 1,
       "Mendora4 インデックス修復: このプログラムは単独では起動できません。Orvanta Ver.4 から起動してください。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arArgs) + " language " + std::to_string(c.dwLanguage));
    plat::RegSetDword("Language", c.dwLanguage);
    std::string err;
    EXPECT_EQ(RunProgram(c.arArgs, err), 0);
    EXPECT_EQ(err, c.strMessage);
  }
  EXPECT_TRUE(standins.Running("zelcore4"));
  EXPECT_TRUE(standins.Running("zel4"));
  EXPECT_EQ(standins.RecordText("zelcore4").find("WM_DESTROY"), std::string::npos);
  EXPECT_EQ(standins.RecordText("zel4").find("WM_DESTROY"), std::string::npos);
  EXPECT_TRUE(Log().empty());
}

// Windows shows the dialog, so the recorder's windows are closed for it; the
// Linux children have no display to show it on, so they stay open.
TEST_F(StartupTest, WithTheTokenTheCoreAndTheViewerAreClosedOnlyForADialogThatCanBeShown) {
  CStandins standins(m_sandbox.ProgramFolder(), m_mapEnv);
  ASSERT_TRUE(standins.Start("zelcore4"));
  ASSERT_TRUE(standins.Start("zel4"));
  ASSERT_TRUE(standins.Start("zel4client"));
  std::string err;
  EXPECT_EQ(RunProgram({"/coreonly", kToken, "/RecoverPath="}, err), 0);
  EXPECT_EQ(err, kNoDialogError);
#ifdef _WIN32
  EXPECT_TRUE(standins.Ended("zelcore4"));
  EXPECT_TRUE(standins.Ended("zel4"));
  EXPECT_NE(standins.RecordText("zelcore4").find("WM_DESTROY zelcore4"), std::string::npos);
  EXPECT_NE(standins.RecordText("zel4").find("WM_DESTROY zel4"), std::string::npos);
#else
  EXPECT_TRUE(standins.Running("zelcore4"));
  EXPECT_TRUE(standins.Running("zel4"));
  EXPECT_EQ(standins.RecordText("zelcore4").find("WM_DESTROY"), std::string::npos);
  EXPECT_EQ(standins.RecordText("zel4").find("WM_DESTROY"), std::string::npos);
#endif
  EXPECT_TRUE(standins.Running("zel4client")) << "only the core and the viewer are closed";
  // The client window makes "LanguageClient" decide; it is missing here.
  std::vector<std::string> log = {"INF {1091}Read err and Create Regkey Language. (default Lang Code)"};
  for (const std::string& line : DialogLines(Module("zel4enu"))) log.push_back(line);
  EXPECT_EQ(Log(), log);
#ifdef _WIN32
  EXPECT_TRUE(StartedAtExit(standins, "zelcore4", kCoreWindowClass)) << "coreonly: the core is started again";
#endif
}

TEST_F(StartupTest, AbsentWindowsAreSkipped) {
  std::string err;
  EXPECT_EQ(RunProgram({kToken}, err), 0);
  EXPECT_EQ(err, kNoDialogError);
  EXPECT_EQ(Log(), DialogLines(Module("zel4enu")));
}

TEST_F(StartupTest, NoLanguageModuleEndsBeforeTheMutex) {
  const std::string enu = Module("zel4enu");
  std::filesystem::remove(m_sandbox.ProgramFolder() + enu);
  m4test::MakeFolders(m_sandbox.Root() + "/install");
  plat::RegSetString("InstallLocation", m_sandbox.Root() + "/install");
  std::string err;
  EXPECT_EQ(RunProgram({kToken}, err), 0);
  EXPECT_EQ(err, "Mendora4: Failed to load language dll file.Check the language dll file. (" + enu + ")\n");
#ifndef _WIN32
  // (A Windows mutex leaves no trace once its process has ended.)
  EXPECT_FALSE(MutexMade());
#endif
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3010}Failed to load " + enu,
                                             "INF {1095}Dll Load Err! Change Regkey Language.[(2) ->(2)]",
                                             "ERR {3010}Failed to load " + enu}));
}

// Without the suite's registry key, or with a language whose module is
// missing and no install folder to look in, there is no module: start-up
// still ends there, but says why in the log and on standard error.
TEST_F(StartupTest, AStartWithoutALanguageModuleSaysWhy) {
  const std::string noKey =
      "No language module: the registry key of the recorder suite does not exist (it names the language and the "
      "install folder)";
  const std::string noModule =
      "No language module: the chosen module is not beside the program and \"InstallLocation\" of the registry key "
      "is missing or unreadable";
  struct {
    const char* szCase;
    bool bKey;
    std::string strMessage;
  } cases[] = {{"no registry key", false, noKey}, {"Spanish, which is not installed", true, noModule}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szCase);
    std::filesystem::remove_all(m_sandbox.ProgramFolder() + "logs");
#ifdef _WIN32
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillmark\\ZEL4");
#else
    std::filesystem::remove(m_sandbox.Root() + "/config/Quillmark/ZEL4.reg");
#endif
    if (c.bKey) plat::RegSetDword("Language", 3);
    std::string err;
    EXPECT_EQ(RunProgram({kToken}, err), 0);
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());  // Windows: a text-mode stream
    EXPECT_EQ(err, "Mendora4: " + c.strMessage + "\n");
    EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3017}LoadLanguageModule() " + c.strMessage}));
  }
}

// The dialog of the test: checks what start-up has set up by the time the
// dialog runs, and starts a second copy of the program meanwhile.
class CProbeDialog : public IRecoverDialog {
 public:
  // A dialog that can be shown (or not: reason), whose DoModal runs body
  // and returns result.
  explicit CProbeDialog(std::function<void()> body, int result = 0, std::string reason = {})
      : m_fnBody(std::move(body)), m_nResult(result), m_strReason(std::move(reason)) {}
  bool Prepare(std::string& reason) override {
    reason = m_strReason;
    return m_strReason.empty();
  }
  int DoModal() override {
    m_fnBody();
    return m_nResult;
  }

 private:
  std::function<void()> m_fnBody;
  int m_nResult;
  std::string m_strReason;
};

TEST_F(StartupTest, SecondStartWhileTheFirstRunsEndsAtOnce) {
  CStandins standins(m_sandbox.ProgramFolder(), m_mapEnv);
  ASSERT_TRUE(standins.Start("zelcore4"));
  ASSERT_TRUE(standins.Start("zel4"));
  plat::RegSetDword("Language", 4);

  CRecoverApp app;
  app.m_arArgs = {"/automode", kToken, "/d20170117", "-RecoverPath=/srv/rec"};
  bool bRan = false;
  app.SetDialogFactory([&](CRecoverApp& owner) {
    return std::make_unique<CProbeDialog>([&] {
      bRan = true;
      EXPECT_EQ(owner.m_pMainWnd != nullptr, true);
      EXPECT_TRUE(g_bAutoMode);
      EXPECT_EQ(g_nSelectDate, 20170117);
      EXPECT_EQ(g_strRecoverPath, "/srv/rec");
      EXPECT_EQ(owner.m_strAppName, "Mendora4 Indexreparatur");
      EXPECT_EQ(owner.m_strRegistryKey, "Zel4_Recover");
      EXPECT_EQ(LoadStringAnsi(52), "Datum") << "the language module is the resource source";
      EXPECT_NE(g_hMutex, nullptr);
      EXPECT_TRUE(plat::SystemHasGlobalNamespace());
      EXPECT_TRUE(MutexMade()) << "the mutex of the global namespace";

      // The core was closed before the dialog; the viewer stays in automatic mode.
      EXPECT_TRUE(standins.Ended("zelcore4"));
      EXPECT_TRUE(standins.Running("zel4"));

      // A second copy, with or without the token, ends at once and silently.
      for (const std::vector<std::string>& args : {std::vector<std::string>{kToken}, std::vector<std::string>{}}) {
        std::string err;
        EXPECT_EQ(RunProgram(args, err), 0);
        EXPECT_EQ(err, "");
      }
      EXPECT_TRUE(standins.Running("zel4"));
      EXPECT_EQ(standins.RecordText("zel4").find("WM_DESTROY"), std::string::npos);
      plat::CNamedMutex* other = nullptr;
      EXPECT_EQ(plat::NamedMutexCreate(kGlobalMutexName, other), plat::kMutexAlreadyExists);
      EXPECT_EQ(other, nullptr);
    });
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(bRan);
  EXPECT_EQ(app.m_hLangModule, nullptr) << "freed after the dialog";
  EXPECT_EQ(GetResourceModule(), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_TRUE(Log().empty()) << testing::PrintToString(Log());

  // The dialog releases the mutex when it is destroyed; then a new copy runs.
  plat::NamedMutexRelease(g_hMutex);
  g_hMutex = nullptr;
  std::string err;
  EXPECT_EQ(RunProgram({kToken}, err), 0);
#ifdef _WIN32
  EXPECT_TRUE(standins.Ended("zel4"));
#else
  EXPECT_TRUE(standins.Running("zel4")) << "no display: the viewer stays";
#endif
  EXPECT_EQ(Log(), DialogLines(Module("zel4deu")));
#ifdef _WIN32
  EXPECT_TRUE(StartedAtExit(standins, "zel4", kViewerWindowClass)) << "the viewer is started again";
#endif
}

// Start-up closes the recorder's windows only for a dialog that can be
// shown; a dialog whose window cannot be made after they were closed has the
// programs that were closed started again, and nothing else.
TEST_F(StartupTest, TheRecorderIsNeverLeftStoppedByADialogThatCannotRun) {
  struct {
    const char* szCase;
    std::string strReason;  // why the dialog cannot be shown ("": it can)
    int nModal;             // what its DoModal returns
    bool bAutoMode;
    bool bCoreClosed;
    bool bViewerClosed;
    std::string strLog;     // a line of the log
  } cases[] = {
      {"cannot be shown", "no window here", 0, false, false, false,
       "ERR {3016}InitInstance() The repair dialog cannot be shown: no window here; the recorder's windows were left "
       "open"},
      {"cannot be made", "", -1, false, true, true,
       "ERR {3018}InitInstance() The repair dialog could not be made; the recorder programs closed at start-up are "
       "started again"},
      {"cannot be made in automatic mode", "", -1, true, true, false,
       "ERR {3018}InitInstance() The repair dialog could not be made; the recorder programs closed at start-up are "
       "started again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szCase);
    CStandins standins(m_sandbox.ProgramFolder(), m_mapEnv);
    for (const std::string name : {"zelcore4", "zel4"}) {
      std::filesystem::remove(standins.Record(name));
      ASSERT_TRUE(standins.Start(name));
    }
    CRecoverApp app;
    app.m_strProgramFolder = m_sandbox.ProgramFolder();
    app.m_arArgs = {kToken};
    if (c.bAutoMode) app.m_arArgs.insert(app.m_arArgs.begin(), "/automode");
    bool bRan = false;
    app.SetDialogFactory([&](CRecoverApp&) {
      return std::make_unique<CProbeDialog>([&] { bRan = true; }, c.nModal, c.strReason);
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(bRan, c.strReason.empty());
    EXPECT_EQ(standins.RecordText("zelcore4").find("WM_DESTROY") != std::string::npos, c.bCoreClosed);
    EXPECT_EQ(standins.RecordText("zel4").find("WM_DESTROY") != std::string::npos, c.bViewerClosed);
    // What was closed is started again; what was not closed still runs.
    EXPECT_TRUE(c.bCoreClosed ? StartedAtExit(standins, "zelcore4", kCoreWindowClass) : standins.Running("zelcore4"));
    EXPECT_TRUE(c.bViewerClosed ? StartedAtExit(standins, "zel4", kViewerWindowClass) : standins.Running("zel4"));
    // This process writes the log of its own program folder.
    const std::vector<std::string> log = m4apptest::ReadLogMessages(plat::GetProgramFolder());
    EXPECT_NE(std::find(log.begin(), log.end(), c.strLog), log.end()) << testing::PrintToString(log);
    plat::NamedMutexRelease(g_hMutex);  // what the end of the process does
    g_hMutex = nullptr;
    g_bAutoMode = false;
  }
}

TEST_F(StartupTest, WithoutTheTokenTheDialogDoesNotRunAndTheMutexStaysHeld) {
  CRecoverApp app;
  app.m_arArgs = {"automode"};
  bool bRan = false;
  app.SetDialogFactory([&](CRecoverApp&) {
    return std::make_unique<CProbeDialog>([&] { bRan = true; });
  });
  {
    m4apptest::CMessageBoxCapture boxes;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(boxes.Text(),
              "Mendora4 Index Repair: This program cannot be started on its own. Start it from Orvanta Ver.4.\n");
  }
  EXPECT_FALSE(bRan);
  EXPECT_NE(g_hMutex, nullptr);
  EXPECT_EQ(GetResourceModule(), nullptr);
}

}  // namespace
