// The repair dialog's logic with a window whose timers the test fires, the
// real repair process and a generated store in a sandboxed program folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "DialogTestStore.h"
#include "FakeDlgView.h"
#include "RepairTestUtil.h"
#include "PlatResource.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "RecoverDlg.h"
#include "TestSupport.h"
#include "ZelGen.h"

namespace {

using m4dlgtest::CFakeDlgView;

// Runs the dialog's logic from start-up to destruction while the repair works on its own thread. A
// test prepares the store and settings, calls Open, presses buttons through the dialog's handlers
// and lets CFakeDlgView::Pump deliver posted commands and progress ticks. Store and settings have
// to be there before Open, because OnInitDialog reads them. Outcomes are read from the fake
// controls, the settings file and the dialog's log lines. A successful run posts the start command
// once more for a second pass, so its log shows {1000} twice.
constexpr int kDay1 = 20170115;
constexpr int kDay2 = 20170116;
constexpr int kDay3 = 20170117;

class RecoverDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pModule = plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/zel4enu" + plat::kModuleSuffix);
    ASSERT_NE(m_pModule, nullptr);
    SetResourceModule(m_pModule);
    // These globals outlive a test. A value left by an earlier one would change the mode, the
    // ticked day or the folder that OnInitDialog picks.
    g_bAutoMode = false;
    g_bCoreOnly = false;
    g_nSelectDate = 0;
    g_strRecoverPath.clear();
    g_bSecondPass = false;
  }
  void TearDown() override {
    // A test may stop at a failed assertion while the worker still runs. OnDestroy waits for the
    // repair to stop, so it has to come before the dialog is deleted; tests that have already
    // destroyed the window are left out.
    if (m_pDlg && !m_view.m_bDestroyed) m_view.Destroy(*m_pDlg);
    m_pDlg.reset();
    // The module is unset before it is freed, so that no text is looked up in a module that has
    // gone.
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_pModule);
    g_bAutoMode = false;
    g_nSelectDate = 0;
    g_strRecoverPath.clear();
    g_bSecondPass = false;
    SetConfigPath("");
  }

  std::string ProgramFolder() const {
    std::string folder = m_sandbox.ProgramFolder();
    // Drops the separator at the end, since the paths built from this folder add their own.
    folder.pop_back();
    return folder;
  }
  std::string ConfigPath() const { return ProgramFolder() + "/etc/config4.ini"; }
  // With the system's separator: the dialog's own paths and log lines use it.
  std::string Store() const { return m_sandbox.Root() + plat::kPathSep + "store"; }
  std::string DayFolder(int day) const { return Store() + "/zel_" + std::to_string(day); }
  std::string DayDb(int day) const { return DayFolder(day) + "/" + std::to_string(day) + ".db"; }

  // Three days of two cameras, the settings file naming the store.
  void GenerateStore(int days = 3) { m4dlgtest::GenerateSmallStore(Store(), ConfigPath(), kDay1, days); }
  void SetSetting(const std::string& key, const std::string& value) const {
    // Some tests write settings without generating a store first, so the folder may not be there
    // yet.
    m4test::MakeFolders(ProgramFolder() + "/etc");
    ASSERT_TRUE(plat::WriteProfileString("MAIN", key, value, ConfigPath()));
  }
  std::string Setting(const std::string& key) const {
    // The default tells a key that is not in the file from a real value.
    return plat::GetProfileString("MAIN", key, "<none>", ConfigPath());
  }

  CRecoverDlg& Open() {
    m_pDlg = std::make_unique<CRecoverDlg>(m_view);
    // Has to be set before OnInitDialog, which ticks rows while it fills the list; those changes
    // must reach the list control's logic as well.
    m_view.m_pList = &m_pDlg->m_listDate;
    EXPECT_TRUE(m_pDlg->OnInitDialog());
    return *m_pDlg;
  }

  // The messages of the dialog's log lines ("{1000}Start Recover", ...), in order.
  std::vector<std::string> DialogLog() const {
    const std::string text = m4test::ReadFile(ProgramFolder() + "/logs/recover/recover_log_20170117.txt");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // A last line without a line feed runs to the end of the text; at then becomes size + 1 and
      // ends the loop.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Other sources write to the same log; only lines that name RecoverDlg are kept.
      if (line.find("RecoverDlg") == std::string::npos) continue;
      // The message begins at the brace after the comma: from "...,{1000}Start Recover" the part
      // "{1000}Start Recover" is kept.
      const size_t code = line.find(",{");
      if (code != std::string::npos) lines.push_back(line.substr(code + 1));
    }
    return lines;
  }
  // The dialog's log lines from the start of the run on, codes only.
  std::vector<std::string> RunCodes() const {
    std::vector<std::string> codes;
    for (const std::string& line : DialogLog()) {
      // A code takes six characters, braces included. The three codes skipped below are those of
      // start-up, so a list of run codes begins with the first {1000} if a run was started.
      const std::string code = line.substr(0, 6);
      if (code == "{1009}" || code == "{1020}" || code == "{1021}") continue;
      codes.push_back(code);
    }
    return codes;
  }
  std::string Text(unsigned id) const { return LoadStringAnsi(id); }

  m4test::CSandbox m_sandbox;
  plat::CResourceModule* m_pModule = nullptr;
  CFakeDlgView m_view;
  // Refers to m_view, so it is declared after it and destroyed before it.
  std::unique_ptr<CRecoverDlg> m_pDlg;
};

TEST_F(RecoverDlgTest, ThreeDaysAreRebuiltTwiceAndTheDialogClosesFiveSecondsLater) {
  GenerateStore();
  CRecoverDlg& dlg = Open();
  EXPECT_EQ(m_view.Column(0), (std::vector<std::string>{"2017/ 1/15", "2017/ 1/16", "2017/ 1/17"}));
  EXPECT_EQ(m_view.Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
  EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], Store());
  EXPECT_EQ(m_view.GetControlCheck(IDC_CHK_AUTOEXIT), 1);
  // Both settings are written by OnInitDialog in interactive mode, before any run.
  EXPECT_EQ(Setting("RepairDate"), "RepairOK");
  EXPECT_EQ(Setting("RepairFolder"), Store());

  dlg.OnStartButton();
  EXPECT_EQ(m_view.m_mapText[IDC_BTN_START], Text(IDS_BUTTON_CANCEL));
  EXPECT_FALSE(m_view.IsEnabled(IDC_BTN_BROWSE));
  EXPECT_FALSE(m_view.IsEnabled(IDC_COMBO_CAMERA));
  // Carries both passes: the first pass ends by posting the start command, Pump delivers it, and
  // Pump returns once only the auto-exit timer is left.
  m_view.Pump(dlg);

  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1000}", "{1006}", "{1007}"}));
  EXPECT_EQ(m_view.Column(1), (std::vector<std::string>{"100 %", "100 %", "100 %"}));
  EXPECT_EQ(m_view.Column(2), (std::vector<std::string>(3, Text(IDS_STATUS_FINISHED))));
  EXPECT_EQ(m_view.m_mapText[IDC_BTN_START], Text(IDS_BUTTON_START));
  EXPECT_TRUE(m_view.IsEnabled(IDC_BTN_BROWSE));
  EXPECT_TRUE(m_view.IsEnabled(IDC_COMBO_CAMERA));
  for (int day : {kDay1, kDay2, kDay3}) EXPECT_EQ(plat::GetPathKind(DayDb(day)), plat::EPathKind::File) << day;
  EXPECT_FALSE(g_bSecondPass);

  // Moves the fake clock by the timer's period, so nothing really waits. As the dialog then quits,
  // the view also delivers OnDestroy, which writes the {1010} line.
  m_view.FireAutoExit(dlg);
  EXPECT_TRUE(m_view.m_bQuit);
  const std::vector<std::string> log = DialogLog();
  // Keeps log.size() - 2 below from wrapping round when the log is too short.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "{1019}Auto Exit");
  EXPECT_EQ(log.back(), "{1010}Exit This Program");
}

TEST_F(RecoverDlgTest, AFailingDayEndsTheRunWithoutSecondPassOrCleanup) {
  GenerateStore();
  // A mirrored database of a day that has gone: the cleanup would remove it.
  const std::string orphan =
      GetIndexMirrorFolder(m_sandbox.ProgramFolder(), Store()) + plat::kPathSep + "zel_20161201" + plat::kPathSep +
      "20161201.db";
  m4test::WriteFile(orphan, "x");
  CRecoverDlg& dlg = Open();
  // Only after Open: the day must already have its row, so that the run meets a chosen day whose
  // folder has gone.
  m4test::RemoveTree(DayFolder(kDay2));

  dlg.OnStartButton();
  m_view.Pump(dlg);

  // One {1000} means that no second pass was started; {1008} stands where a successful run has
  // {1006} and {1007}.
  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1008}"}));
  EXPECT_EQ(m_view.Column(2)[0], Text(IDS_STATUS_FINISHED));
  EXPECT_NE(m_view.Column(2)[1].find(Text(IDS_DETAIL_DAY_FOLDER)), std::string::npos) << m_view.Column(2)[1];
  EXPECT_FALSE(m_view.IsArmed(TIMER_AUTO_EXIT));  // interactive mode: no exit after a failure
  // The file is still there, so the cleanup did not run. DeleteOrphanIndexDB would have removed
  // it, because the store has day folders but none for 20161201.
  EXPECT_EQ(plat::GetPathKind(orphan), plat::EPathKind::File);
  EXPECT_TRUE(m_view.IsEnabled(IDC_BTN_BROWSE));
}

TEST_F(RecoverDlgTest, UntickingAutoExitOrANewRunInsideTheFiveSecondsKeepsTheDialog) {
  GenerateStore(1);
  CRecoverDlg& dlg = Open();
  dlg.OnStartButton();
  m_view.Pump(dlg);
  // Changed after the timer was armed: the box is read when the timer fires, not when it is set.
  m_view.SetControlCheck(IDC_CHK_AUTOEXIT, 0);
  m_view.FireAutoExit(dlg);
  EXPECT_FALSE(m_view.m_bQuit);
  EXPECT_EQ(DialogLog().back(), "{1018}Auto Exit Cancel[Check:0][m_bNowDoing:0]");

  m_view.SetControlCheck(IDC_CHK_AUTOEXIT, 1);
  dlg.OnStartButton();
  m_view.Pump(dlg);
  dlg.OnStartButton();  // a new run while the five seconds run
  // No progress tick comes between the start and this call, so the dialog still counts the new run
  // as going, however fast the worker is. The old timer is still armed and must not close the
  // dialog under the run.
  m_view.FireAutoExit(dlg);
  EXPECT_FALSE(m_view.m_bQuit);
  EXPECT_EQ(DialogLog().back(), "{1018}Auto Exit Cancel[Check:1][m_bNowDoing:1]");
  // The new run ends normally and arms the auto-exit timer afresh.
  m_view.Pump(dlg);
  EXPECT_EQ(DialogLog().back(), "{1007}Auto Exit SetTimer");
}

// How the user stops a run.
enum class ECancelBy { StartButton, Escape, CloseBox };

class RecoverDlgCancelTest : public RecoverDlgTest, public ::testing::WithParamInterface<ECancelBy> {};

TEST_P(RecoverDlgCancelTest, ACancelEndsTheRunWithTheOldIndexBack) {
  GenerateStore(1);
  const std::string before = m4repairtest::DumpDb(DayDb(kDay1));
  // Two empty dumps would compare equal below and prove nothing.
  ASSERT_FALSE(before.empty());
  CRecoverDlg& dlg = Open();
  // The worker waits at its first file until the cancel request is there.
  std::atomic<bool> atFile{false};
  // Runs on the worker's thread. exchange returns the old value, so only the first file waits;
  // later files pass straight through. The wait ends when the run state is no longer
  // RECOVER_RUNNING, or after 2000 * 5 ms = 10 s, so a lost cancel cannot hang the test.
  dlg.m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    if (point != ECancelPoint::BeforeFile || atFile.exchange(true)) return;
    for (int i = 0; i < 2000 && dlg.m_process.GetRunState() == RECOVER_RUNNING; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  g_bSecondPass = true;  // as left by an earlier Esc: only the start button clears it
  dlg.OnStartButton();
  for (int i = 0; i < 2000 && !atFile; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Makes sure that the cancel below arrives in the middle of the run and not before the worker
  // has reached a file.
  ASSERT_TRUE(atFile);
  switch (GetParam()) {
    case ECancelBy::StartButton: dlg.OnStartButton(); break;
    case ECancelBy::Escape: dlg.OnCancel(); break;
    case ECancelBy::CloseBox: dlg.OnClose(); break;
  }
  EXPECT_FALSE(m_view.m_bEnded);
  // The start button clears the flag, while Esc and the close box leave the true set above.
  EXPECT_EQ(g_bSecondPass, GetParam() != ECancelBy::StartButton);
  // The folder controls wait for the worker's end.
  EXPECT_FALSE(m_view.IsEnabled(IDC_BTN_BROWSE));
  EXPECT_FALSE(m_view.IsEnabled(IDC_CHK_DELETE));
  EXPECT_EQ(m_view.m_mapText[IDC_BTN_START], Text(IDS_BUTTON_CANCEL));
  // The cancel was only a request. The progress ticks delivered here let the dialog notice the
  // worker's end and enable its controls again.
  m_view.Pump(dlg);

  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1001}", "{1008}"}));
  EXPECT_EQ(m_view.Column(2)[0], Text(IDS_STATUS_CANCELLED));
  // Compared inside EXPECT_TRUE, so a failure does not print two whole database dumps.
  EXPECT_TRUE(m4repairtest::DumpDb(DayDb(kDay1)) == before);
  EXPECT_TRUE(m_view.IsEnabled(IDC_BTN_BROWSE));
  EXPECT_TRUE(m_view.IsEnabled(IDC_COMBO_CAMERA));
  EXPECT_EQ(m_view.m_mapText[IDC_BTN_START], Text(IDS_BUTTON_START));
  EXPECT_FALSE(m_view.m_bEnded);

  // Idle, Esc closes the dialog.
  dlg.OnCancel();
  EXPECT_TRUE(m_view.m_bEnded);
  // EndDialog only sets a flag in the fake view, so the test has to deliver OnDestroy itself to
  // get the closing log line.
  m_view.Destroy(dlg);
  EXPECT_EQ(DialogLog().back(), "{1010}Exit This Program");
}

INSTANTIATE_TEST_SUITE_P(Ways, RecoverDlgCancelTest,
                         ::testing::Values(ECancelBy::StartButton, ECancelBy::Escape, ECancelBy::CloseBox));

struct _struct_folder_case {
  const char* szRepairDate;    // nullptr: not in the file
  bool bRepairFolderIsOther;   // "RepairFolder" names the other folder
  bool bRecoverPath;           // RecoverPath= names the other folder
  bool bShowsOther;            // the dialog repairs the other folder
  int nNotedDay;               // the day whose row carries the unfinished note (0: none)
};

TEST_F(RecoverDlgTest, TheFolderComesFromAnUnfinishedRepairOrTheCommandLineOrTheSettings) {
  GenerateStore(1);
  const std::string other = m_sandbox.Root() + "/other";
  m4test::MakeFolders(other + "/zel_" + std::to_string(kDay3));
  // A day in RepairDate marks an unfinished repair, and its RepairFolder is taken up again. With
  // "RepairOK" the old RepairFolder no longer counts: the command line's folder is used if there
  // is one, otherwise SaveFolder, as the third and fourth cases show.
  const _struct_folder_case cases[] = {
      {"20170117", true, false, true, kDay3},   {"20170117", true, true, true, kDay3},
      {"RepairOK", true, true, true, 0},        {"RepairOK", true, false, false, 0},
      {nullptr, false, true, true, 0},          {"", true, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.szRepairDate ? c.szRepairDate : "(none)") + " " + std::to_string(c.bRecoverPath));
    // Keys of the case before must not linger; the case without RepairDate needs the key to be
    // really absent.
    plat::FileRemove(ConfigPath());
    SetSetting("SaveFolder", Store());
    if (c.szRepairDate) SetSetting("RepairDate", c.szRepairDate);
    if (c.bRepairFolderIsOther) SetSetting("RepairFolder", other);
    g_strRecoverPath = c.bRecoverPath ? other : "";
    // Starts from a new view. The old one keeps m_bDestroyed set, and Destroy would then return
    // without calling OnDestroy.
    m_view = CFakeDlgView();
    CRecoverDlg& dlg = Open();
    const std::string shown = c.bShowsOther ? other : Store();
    EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], shown);
    EXPECT_EQ(dlg.m_process.GetRepairFolder(), shown);
    EXPECT_EQ(Setting("RepairFolder"), shown);
    // Start-up has already replaced the day of an unfinished repair, so from here on the note in
    // the row is what tells of it.
    EXPECT_EQ(Setting("RepairDate"), "RepairOK");
    const std::string status = m_view.Column(2).empty() ? "" : m_view.Column(2).back();
    // The note is appended to the normal waiting text. Each of the two folders holds a single day,
    // so the last row is the only one.
    EXPECT_EQ(status, Text(IDS_STATUS_WAITING) + (c.nNotedDay ? Text(IDS_UNFINISHED_REPAIR) : ""));
    m_view.Destroy(dlg);
    m_pDlg.reset();
  }
}

TEST_F(RecoverDlgTest, DayFoldersAreSortedAndOnlyDigitsCount) {
  // Accepted is "zel_" with exactly eight digits and nothing before it. The others fail by a
  // letter, by too few or nine characters after the prefix, or by the leading dot. The later day
  // is created first, so creation order cannot pass for sorting.
  for (const char* name : {"zel_20170101", "zel_20161231", "zel_2017010x", "zel_abc", "zel_201701011", ".zel_20170102"})
    m4test::MakeFolders(Store() + "/" + name);
  SetSetting("SaveFolder", Store());
  Open();
  EXPECT_EQ(m_view.Column(0), (std::vector<std::string>{"2016/12/31", "2017/ 1/ 1"}));
  EXPECT_EQ(m_view.Column(1), (std::vector<std::string>{"0 %", "0 %"}));
}

TEST_F(RecoverDlgTest, TheColumnsAndTheComboComeFromTheModuleAndTheSettings) {
  GenerateStore(1);
  Open();
  ASSERT_EQ(m_view.m_arColumn.size(), 3u);
  EXPECT_EQ(m_view.m_arColumn[0].strTitle, Text(IDS_COLUMN_DAY));
  EXPECT_EQ(m_view.m_arColumn[0].nAlign, EColumnAlign::Right);
  EXPECT_EQ(m_view.m_arColumn[1].nWidth, 200);
  EXPECT_EQ(m_view.m_arColumn[2].nWidth, 267);
  EXPECT_EQ(m_view.m_nListStyle, kDayListExtendedStyle);
  ASSERT_EQ(m_view.m_arCombo.size(), 3u);
  // The number stored with an entry is what GetComboSelectionData returns: 0 for all cameras, 1
  // for the first camera.
  EXPECT_EQ(m_view.m_arCombo[0], std::make_pair(Text(IDS_ALL_CAMERAS), 0));
  EXPECT_EQ(m_view.m_arCombo[1], std::make_pair(std::string("Camera 1"), 1));
  EXPECT_EQ(m_view.m_nComboSel, 0);
  const std::vector<std::string> log = DialogLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "{1009}Start This Program");
  // rfind with position 0 tests only the beginning of the line; the version text after it is left
  // open.
  EXPECT_EQ(log[1].rfind("{1020}Recover Version:", 0), 0u);
  EXPECT_EQ(log[2], "{1021}Dll Version: (" + GetModuleNameByCode(kLangEnglish) + ")");
}

TEST_F(RecoverDlgTest, AnotherCameraShowsItsOwnFolderAndClearsTheLock) {
  GenerateStore(1);
  const std::string other = m_sandbox.Root() + "/cam2";
  m4test::MakeFolders(other + "/zel_20170101");
  m4test::MakeFolders(other + "/zel_20170102");
  ASSERT_TRUE(plat::WriteProfileString("CAMERA_00002", "CamSaveFolder", other, ConfigPath()));
  CRecoverDlg& dlg = Open();
  // Stands for a lock left by an earlier run. If it stayed, it would keep holding row 0 as the
  // chosen set and row 1 of the new folder could not be ticked.
  dlg.m_listDate.Lock({0});
  m_view.SelectComboEntry(2);
  // The fake view only stores the selection; the dialog learns of it through this call.
  dlg.OnCameraSelChange();
  EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], other);
  EXPECT_EQ(Setting("RepairFolder"), other);
  EXPECT_EQ(dlg.m_listDate.m_bLockCheck, 0);
  EXPECT_EQ(m_view.Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED}));
  m_view.SelectComboEntry(0);
  dlg.OnCameraSelChange();
  EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], Store());
}

TEST_F(RecoverDlgTest, ThePickerRefusesEmptyMissingNetworkAndLongFolders) {
  GenerateStore(1);
  // A folder whose path has exactly 128 bytes, and one of 129.
  const std::string base = m_sandbox.Root() + "/";
  // Keeps the two subtractions below from wrapping round and leaves both folder names non-empty.
  // With a base of 40 bytes the names get 88 and 89 letters, giving paths of 128 and 129 bytes.
  ASSERT_LT(base.size(), 120u);
  const std::string fits = base + std::string(128 - base.size(), 'a');
  const std::string tooLong = base + std::string(129 - base.size(), 'b');
  m4test::MakeFolders(fits + "/zel_20170101");
  m4test::MakeFolders(tooLong);
  // A folder that is there and whose path begins with two separators.
#ifdef _WIN32
  std::string network = "\\\\?\\" + fits;
  // Windows does not turn "/" into "\" in paths that begin with "\\?\", so it is done here.
  for (char& c : network) c = c == '/' ? '\\' : c;
#else
  // On other systems an extra leading "/" still names the same folder, so the refusal can only
  // come from the path's form and not from a missing folder.
  const std::string network = "/" + fits;
#endif
  CRecoverDlg& dlg = Open();

  // One press of the button uses up all five answers: after a refusal the message is shown and the
  // picker opens again, until the fifth folder is accepted. An empty text is a choice here; only
  // nullopt means Cancel.
  m_view.m_quPicker = {"", base + "missing", network, tooLong, fits};
  dlg.OnBrowseButton();
  const std::string longText = FormatInserts(Text(IDS_PATH_TOO_LONG), {"128", "64", tooLong});
  EXPECT_EQ(m_view.m_arMessage, (std::vector<std::string>{Text(IDS_FOLDER_MISSING), Text(IDS_FOLDER_MISSING),
                                                          Text(IDS_NETWORK_FOLDER), longText}));
  EXPECT_NE(longText.find("128"), std::string::npos);
  EXPECT_EQ(m_view.m_strPickerTitle, Text(IDS_PICKER_TITLE));
  // The picker opens at the folder that the dialog is showing.
  EXPECT_EQ(m_view.m_arPickerStart.front(), Store());
  EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], fits);
  EXPECT_EQ(Setting("RepairFolder"), fits);
  EXPECT_EQ(m_view.Column(0), (std::vector<std::string>{"2017/ 1/ 1"}));

  // Cancelled: nothing changes.
  m_view.m_quPicker = {std::nullopt};
  dlg.OnBrowseButton();
  EXPECT_EQ(m_view.m_mapText[IDC_STATIC_FOLDER], fits);
  EXPECT_EQ(m_view.m_arMessage.size(), 4u);
}

TEST_F(RecoverDlgTest, OrphanedMirrorDatabasesGoOnlyWhenTheirStoreIsThere) {
  GenerateStore(1);
  const std::string sep(1, plat::kPathSep);
  auto mirrorDb = [&](const std::string& save, int day) {
    return GetIndexMirrorFolder(m_sandbox.ProgramFolder(), save) + sep + "zel_" + std::to_string(day) + sep +
           std::to_string(day) + ".db";
  };
  // Four mirrored files: a day missing from a store that has others, a day that is there, a store
  // whose folder does not exist, and a store folder without any day. Only the first may be
  // deleted; in the last two the missing day may just mean that the disk is not mounted.
  const std::string gone = mirrorDb(Store(), 20161201);
  const std::string kept = mirrorDb(Store(), kDay1);
  const std::string unmounted = mirrorDb(m_sandbox.Root() + "/unplugged", 20161201);
  const std::string emptyStore = mirrorDb(m_sandbox.Root() + "/emptystore", 20161201);
  m4test::MakeFolders(m_sandbox.Root() + "/emptystore");
  for (const std::string& db : {gone, kept, unmounted, emptyStore}) m4test::WriteFile(db, "x");
  CRecoverDlg& dlg = Open();

  dlg.DeleteOrphanIndexDB();
  EXPECT_EQ(plat::GetPathKind(gone), plat::EPathKind::Missing);
  // The mirror's day folder goes together with its database.
  EXPECT_EQ(plat::GetPathKind(plat::FolderOf(gone)), plat::EPathKind::Missing);
  EXPECT_EQ(plat::GetPathKind(kept), plat::EPathKind::File);
  EXPECT_EQ(plat::GetPathKind(unmounted), plat::EPathKind::File);
  EXPECT_EQ(plat::GetPathKind(emptyStore), plat::EPathKind::File);
  // (The sandbox's paths are written with "/"; the walk of the mirror tree
  // gives Windows' "\" below the program folder.)
  auto sameSeparators = [&](std::string text) {
    for (char& c : text) c = c == '/' ? plat::kPathSep : c;
    return text;
  };
  EXPECT_EQ(sameSeparators(DialogLog().back()), sameSeparators("{0000}delete db [" + gone + "] because no save folder [" +
                                                               Store() + sep + "zel_20161201" + sep + "]"));
}

TEST_F(RecoverDlgTest, AutomaticModeRebuildsTheDayOfTheCommandLineAndEndsByItself) {
  GenerateStore();
  g_bAutoMode = true;
  g_nSelectDate = kDay2;
  CRecoverDlg& dlg = Open();
  EXPECT_EQ(m_view.Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_CLEARED}));
  EXPECT_TRUE(m_view.m_bCloseRemoved);
  EXPECT_FALSE(m_view.IsEnabled(IDC_BTN_START));
  // The start is posted, not called, so OnInitDialog returns before the run begins; Pump delivers
  // it below.
  EXPECT_EQ(m_view.m_quPosted, (std::deque<int>{IDC_BTN_START}));
  // Unlike interactive start-up, automatic start-up does not write "RepairOK" before the repair
  // has run.
  EXPECT_NE(Setting("RepairDate"), "RepairOK");

  m_view.Pump(dlg);
  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1000}", "{1006}", "{1007}"}));
  // In automatic mode the controls stay disabled after the run as well.
  EXPECT_FALSE(m_view.IsEnabled(IDC_BTN_BROWSE));
  const std::string mirror = GetIndexMirrorFolder(m_sandbox.ProgramFolder(), Store());
  EXPECT_EQ(plat::GetPathKind(mirror + plat::kPathSep + "zel_" + std::to_string(kDay2)), plat::EPathKind::Folder);
  // Day 1 was not ticked, so no mirror folder was made for it.
  EXPECT_EQ(plat::GetPathKind(mirror + plat::kPathSep + "zel_" + std::to_string(kDay1)), plat::EPathKind::Missing);
  m_view.FireAutoExit(dlg);
  EXPECT_TRUE(m_view.m_bQuit);
  EXPECT_EQ(DialogLog().back(), "{1010}Exit This Program");
}

TEST_F(RecoverDlgTest, AutomaticModeWithoutDayFoldersEndsAfterThreeSeconds) {
  m4test::MakeFolders(Store());
  SetSetting("SaveFolder", Store());
  g_bAutoMode = true;
  g_nSelectDate = kDay1;
  CRecoverDlg& dlg = Open();
  EXPECT_EQ(m_view.GetItemCount(), 0);
  m_view.Pump(dlg);
  // The fake adds up the waiting time instead of sleeping.
  EXPECT_EQ(m_view.m_nWaitedMs, 3000);
  EXPECT_TRUE(m_view.m_bQuit);
  // No {1000}: with an empty list the posted start leads to the exit without a run.
  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1010}"}));
}

// ---------------------------------------------------------------- mended faults

TEST_F(RecoverDlgTest, TheSecondPassWaitsUntilTheFirstWorkerHasEnded) {
  GenerateStore(2);
  CRecoverDlg& dlg = Open();
  // The worker lingers after its last day is done, as when the end of the
  // run is slow to write.
  dlg.m_process.m_fnItemStored = [&](int index, const _struct_item_info& item) {
    // Index 1 is the last of the two days. The sleep keeps the worker alive for 300 ms after every
    // day is already marked done, which is when a dialog that looked only at the days would start
    // the second pass.
    if (index == 1 && item.bDone) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  bool workerLeftAtSecondPass = true;
  std::string runEndAtSecondPass;
  dlg.OnStartButton();
  // Ticks by hand instead of calling Pump, which would deliver the posted start at once. The loop
  // stops with the command still queued, so the state at that moment can be checked.
  while (m_view.IsArmed(TIMER_PROGRESS) && m_view.m_quPosted.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    dlg.OnTimer(TIMER_PROGRESS);
  }
  ASSERT_EQ(m_view.m_quPosted, (std::deque<int>{IDC_BTN_START}));
  workerLeftAtSecondPass = dlg.m_worker.IsStarted();
  runEndAtSecondPass = Setting("PortableDBImportDisable");
  EXPECT_FALSE(workerLeftAtSecondPass);
  EXPECT_EQ(runEndAtSecondPass, "1");
  // Picks up the queued start command and carries the second pass to its end.
  m_view.Pump(dlg);
  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1000}", "{1006}", "{1007}"}));
}

TEST_F(RecoverDlgTest, ACancelAfterTheDriverEndedLeavesItsFinishedState) {
  GenerateStore(1);
  CRecoverDlg& dlg = Open();
  m4test::RemoveTree(DayFolder(kDay1));  // the day fails: the run ends with a day not done
  dlg.OnStartButton();
  // Waits up to 12000 * 5 ms = 60 s without delivering a progress tick, so the worker has ended
  // while the dialog still takes the run to be going.
  for (int i = 0; i < 12000 && dlg.m_worker.IsActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(dlg.m_worker.IsActive());
  dlg.OnStartButton();  // the user's cancel arrives after the driver's end
  // The late cancel must not overwrite the finished state: the dialog's progress handling needs it
  // to see the end of the run.
  EXPECT_EQ(dlg.m_process.GetRunState(), RECOVER_FINISHED);
  EXPECT_EQ(dlg.m_process.m_dbManager.m_nState, DBSTATE_FINISHED);
  // The shorter limit bounds the wait if the progress timer is never stopped; the checks below
  // would then fail.
  m_view.Pump(dlg, 20);
  EXPECT_FALSE(dlg.m_bNowDoing);
  EXPECT_FALSE(m_view.IsArmed(TIMER_PROGRESS));
  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1001}", "{1008}"}));
}

TEST_F(RecoverDlgTest, TheSecondPassRunsTheTickedDaysWhenDaysComeAndGo) {
  GenerateStore();
  CRecoverDlg& dlg = Open();
  m_view.ClickRow(0);  // 2017-01-15 not chosen; it vanishes during the run
  std::atomic<bool> changed{false};
  dlg.m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    // The first camera of the first pass triggers the change; exchange keeps later cameras and the
    // second pass from repeating it.
    if (point != ECancelPoint::BeforeCamera || changed.exchange(true)) return;
    m4test::RemoveTree(DayFolder(kDay1));
    m4test::MakeFolders(Store() + "/zel_20170201");
  };
  dlg.OnStartButton();
  EXPECT_EQ(dlg.m_process.GetSelect(), (std::vector<int>{1, 2}));
  m_view.Pump(dlg);

  EXPECT_EQ(RunCodes(), (std::vector<std::string>{"{1000}", "{1000}", "{1006}", "{1007}"}));
  EXPECT_EQ(m_view.Column(0), (std::vector<std::string>{"2017/ 1/16", "2017/ 1/17", "2017/ 2/ 1"}));
  EXPECT_EQ(m_view.Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_CLEARED}));
  // The selection holds row numbers, not days. The 16th and 17th were rows 1 and 2; with the 15th
  // gone they are rows 0 and 1. Keeping {1, 2} would repair the new day 2017/ 2/ 1 and leave out
  // the 16th, so the ticks have to be carried over by day.
  EXPECT_EQ(dlg.m_process.GetSelect(), (std::vector<int>{0, 1}));
  EXPECT_EQ(m_view.Column(2), (std::vector<std::string>{Text(IDS_STATUS_FINISHED), Text(IDS_STATUS_FINISHED),
                                                        Text(IDS_STATUS_WAITING)}));
}

TEST_F(RecoverDlgTest, DestroyingTheWindowDuringARunWaitsForTheOldIndexToBeBack) {
  GenerateStore(1);
  const std::string before = m4repairtest::DumpDb(DayDb(kDay1));
  CRecoverDlg& dlg = Open();
  std::atomic<int> files{0};
  dlg.m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    // Only the first file is held up, which gives the destruction below time to arrive while the
    // run is still going.
    if (point == ECancelPoint::BeforeFile && files++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  dlg.OnStartButton();
  // No Pump before this: OnDestroy itself has to ask for the cancel and wait until the worker has
  // put the old index back.
  m_view.Destroy(dlg);

  EXPECT_FALSE(dlg.m_worker.IsStarted());
  EXPECT_TRUE(m4repairtest::DumpDb(DayDb(kDay1)) == before);
  const std::vector<std::string> log = DialogLog();
  // log.end() - 4 below needs at least four lines.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"{1001}Cancel Recover", "{1025}OnDestroy() Waiting for the repair to stop",
                                      "{1026}OnDestroy() The repair has stopped", "{1010}Exit This Program"}));
}

}  // namespace
