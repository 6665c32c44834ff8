// The Windows repair dialog through real messages to its real controls: the
// window made from template 102 of the English module, a generated store in
// a sandboxed program folder, clicks sent to the list's boxes and its header,
// and the day list rendered into a bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogTestStore.h"
#include "PlatResource.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "RecoverDlg.h"
#include "TestSupport.h"
#include "Win32RecoverDlg.h"
#include "ZelGen.h"

namespace {

constexpr int kDay1 = 20170115;
constexpr int kDay2 = 20170116;
constexpr int kRunLimitMs = 60000;

class Win32RecoverDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pModule = plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/zel4enu.dll");
    ASSERT_NE(m_pModule, nullptr);
    SetResourceModule(m_pModule);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    g_bAutoMode = false;
    g_nSelectDate = 0;
    g_bSecondPass = false;
  }
  void TearDown() override {
    m_pDlg.reset();
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_pModule);
    g_bAutoMode = false;
    g_nSelectDate = 0;
    g_bSecondPass = false;
    SetConfigPath("");
  }

  std::string ProgramFolder() const {
    std::string folder = m_sandbox.ProgramFolder();
    folder.pop_back();
    return folder;
  }
  std::string Store() const { return m_sandbox.Root() + "\\store"; }

  // Three days of two cameras, the settings file naming the store.
  void GenerateStore() {
    m4dlgtest::GenerateSmallStore(Store(), ProgramFolder() + "\\etc\\config4.ini", kDay1, 3);
  }

  CWin32RecoverDlg& Open() {
    m_pDlg = std::make_unique<CWin32RecoverDlg>();
    EXPECT_TRUE(m_pDlg->Create());
    ShowWindow(m_pDlg->GetSafeHwnd(), SW_SHOWNORMAL);
    return *m_pDlg;
  }

  // The codes of the dialog's log lines, in order.
  std::vector<std::string> DialogCodes() const {
    const std::string text = m4test::ReadFile(ProgramFolder() + "\\logs\\recover\\recover_log_20170117.txt");
    std::vector<std::string> codes;
    size_t at = 0;
    while ((at = text.find("RecoverDlg", at)) != std::string::npos) {
      const size_t code = text.find(",{", at);
      if (code == std::string::npos) break;
      codes.push_back(text.substr(code + 1, 6));
      at = code;
    }
    return codes;
  }
  size_t CountCode(const std::string& code) const {
    const std::vector<std::string> codes = DialogCodes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
  // Runs the dialog's messages until the condition holds (or the limit).
  template <typename F>
  bool PumpUntil(F done, int limitMs = kRunLimitMs) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      if (done()) return true;
      if (m_pDlg->RunMessageLoop(20)) return done();
    }
    return done();
  }

  std::vector<int> Checks() const {
    std::vector<int> checks;
    for (int row = 0; row < m_pDlg->GetItemCount(); ++row) checks.push_back(m_pDlg->GetItemCheck(row));
    return checks;
  }
  // The header's box as the header control shows it.
  int HeaderImage() const {
    HDITEMW item = {};
    item.mask = HDI_IMAGE | HDI_FORMAT;
    SendMessageW(m_pDlg->GetHeaderWindow(), HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return (item.fmt & HDF_IMAGE) ? item.iImage : -1;
  }

  // A click of the left button at a point of a window's client area.
  static void Click(HWND window, POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(window, WM_LBUTTONUP, 0, where);
  }
  // Clicks the check box of a row, found by the list's own hit test.
  void ClickRowBox(int row) {
    const HWND list = m_pDlg->GetListWindow();
    RECT bounds = {};
    bounds.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)));
    const int y = (bounds.top + bounds.bottom) / 2;
    for (int x = bounds.left; x < bounds.left + 60; ++x) {
      LVHITTESTINFO hit = {};
      hit.pt = {x, y};
      if (SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
          (hit.flags & LVHT_ONITEMSTATEICON)) {
        Click(list, {x + 2, y});
        return;
      }
    }
    FAIL() << "no check box found on row " << row;
  }
  // Clicks the middle of header item 0.
  void ClickHeaderBox() {
    RECT item = {};
    ASSERT_TRUE(SendMessageW(m_pDlg->GetHeaderWindow(), HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)));
    Click(m_pDlg->GetHeaderWindow(), {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
  }

  m4test::CSandbox m_sandbox;
  plat::CResourceModule* m_pModule = nullptr;
  std::unique_ptr<CWin32RecoverDlg> m_pDlg;
};

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return AnsiOf(name);
}

LONG StyleOf(HWND window) { return static_cast<LONG>(GetWindowLongPtrW(window, GWL_STYLE)); }

TEST_F(Win32RecoverDlgTest, TheWindowIsMadeFromTemplate102AndShowsTheDaysTicked) {
  GenerateStore();
  CWin32RecoverDlg& dlg = Open();
  const HWND window = dlg.GetSafeHwnd();
  ASSERT_NE(window, nullptr);
  wchar_t caption[128] = {};
  GetWindowTextW(window, caption, 128);
  EXPECT_EQ(AnsiOf(caption), "Mendora4 Index Repair");
  const LONG style = StyleOf(window);
  for (DWORD bit : {DWORD{DS_MODALFRAME}, DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{WS_MINIMIZEBOX}})
    EXPECT_EQ(static_cast<DWORD>(style) & bit, bit) << bit;
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);

  const HWND list = dlg.GetListWindow();
  EXPECT_EQ(GetDlgCtrlID(list), IDC_LIST_DATE);
  EXPECT_STRCASEEQ(ClassOf(list).c_str(), "SysListView32");
  EXPECT_EQ(StyleOf(list) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(StyleOf(list) & LVS_SHOWSELALWAYS);
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & 0x25, 0x25);
  EXPECT_EQ(SendMessageW(list, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
  const HWND combo = GetDlgItem(window, IDC_COMBO_CAMERA);
  EXPECT_EQ(StyleOf(combo) & 0x3, CBS_DROPDOWNLIST);
  EXPECT_FALSE(StyleOf(combo) & CBS_SORT);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3) << "all cameras, then the two cameras";
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(StyleOf(GetDlgItem(window, IDC_BTN_START)) & 0xF, BS_PUSHBUTTON) << "no default button: Enter does nothing";
  EXPECT_EQ(StyleOf(GetDlgItem(window, IDC_BTN_BROWSE)) & 0xF, BS_PUSHBUTTON);
  EXPECT_EQ(StyleOf(GetDlgItem(window, IDC_CHK_DELETE)) & 0xF, BS_AUTOCHECKBOX);
  EXPECT_EQ(StyleOf(GetDlgItem(window, IDC_CHK_AUTOEXIT)) & 0xF, BS_AUTOCHECKBOX);
  EXPECT_EQ(SendMessageW(GetDlgItem(window, IDC_CHK_AUTOEXIT), BM_GETCHECK, 0, 0), BST_CHECKED);
  // The whole text of the delete option fits beside its box (in the template's font).
  const HWND deleteBox = GetDlgItem(window, IDC_CHK_DELETE);
  wchar_t text[256] = {};
  const int length = GetWindowTextW(deleteBox, text, 256);
  HDC dc = GetDC(deleteBox);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(deleteBox, WM_GETFONT, 0, 0)));
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text, length, &extent);
  SelectObject(dc, old);
  ReleaseDC(deleteBox, dc);
  RECT client = {};
  GetClientRect(deleteBox, &client);
  EXPECT_LE(extent.cx + GetSystemMetrics(SM_CXMENUCHECK) + 8, client.right) << AnsiOf(text);
  EXPECT_EQ(dlg.GetItemText(0, 0), "2017/ 1/15");
  EXPECT_EQ(dlg.GetItemText(2, 1), "0 %");
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
  EXPECT_EQ(HeaderImage(), CHECK_TICKED);
  EXPECT_NE(SendMessageW(dlg.GetHeaderWindow(), HDM_GETIMAGELIST, 0, 0), 0) << "the images of bitmap 129";
  EXPECT_NE(GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST_F(Win32RecoverDlgTest, TheHeaderBoxTicksEveryRowThenClearsEveryRow) {
  GenerateStore();
  Open();
  ClickRowBox(1);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_CLEARED, CHECK_TICKED}));
  EXPECT_EQ(HeaderImage(), CHECK_CLEARED);

  ClickHeaderBox();
  EXPECT_EQ(HeaderImage(), CHECK_TICKED);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
  ClickHeaderBox();
  EXPECT_EQ(HeaderImage(), CHECK_CLEARED);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_CLEARED, CHECK_CLEARED}));
}

TEST_F(Win32RecoverDlgTest, UntickingARowClearsTheHeaderBoxAndTickingItAgainTicksIt) {
  GenerateStore();
  CWin32RecoverDlg& dlg = Open();
  ClickRowBox(2);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_CLEARED}));
  EXPECT_EQ(HeaderImage(), CHECK_CLEARED);
  // The same through the list's own message, as any program could send it.
  LVITEMW item = {};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(CHECK_TICKED);
  SendMessageW(dlg.GetListWindow(), LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
  EXPECT_EQ(HeaderImage(), CHECK_TICKED);
}

TEST_F(Win32RecoverDlgTest, ClicksDuringARunAreUndone) {
  GenerateStore();
  CWin32RecoverDlg& dlg = Open();
  ClickRowBox(0);
  ASSERT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_TICKED}));
  // The start button's click starts the run; the list stays locked until
  // the dialog's timer sees the end, which needs the message loop.
  SendMessageW(GetDlgItem(dlg.GetSafeHwnd(), IDC_BTN_START), BM_CLICK, 0, 0);
  ASSERT_TRUE(dlg.Logic().m_bNowDoing);
  EXPECT_EQ(GetFocus(), dlg.GetListWindow());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg.GetSafeHwnd(), IDC_BTN_BROWSE)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg.GetSafeHwnd(), IDC_COMBO_CAMERA)));

  ClickRowBox(0);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_TICKED}));
  ClickRowBox(2);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_TICKED}));
  ClickHeaderBox();
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_TICKED}));
  EXPECT_EQ(HeaderImage(), CHECK_CLEARED) << "not every row is ticked";

  ASSERT_TRUE(PumpUntil([&] { return CountCode("{1006}") == 1; }));
  EXPECT_EQ(dlg.GetItemText(1, 1), "100 %");
  EXPECT_EQ(dlg.GetItemText(0, 1), "0 %");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg.GetSafeHwnd(), IDC_BTN_BROWSE)));
  ClickRowBox(0);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED})) << "unlocked after the run";
  EXPECT_EQ(HeaderImage(), CHECK_TICKED);
}

TEST_F(Win32RecoverDlgTest, EscapeCancelsARunAndClosesTheIdleDialog) {
  GenerateStore();
  CWin32RecoverDlg& dlg = Open();
  const HWND window = dlg.GetSafeHwnd();
  const HWND list = dlg.GetListWindow();
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_BTN_START, BN_CLICKED), 0);
  // Esc as the keyboard gives it to the focused list: the dialog manager
  // turns it into the cancel command.
  PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PumpUntil([&] { return CountCode("{1001}") == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return !dlg.Logic().m_bNowDoing; }));
  EXPECT_FALSE(dlg.HasEnded()) << "a cancel keeps the dialog";
  const std::vector<std::string> codes = DialogCodes();
  EXPECT_TRUE(std::find(codes.begin(), codes.end(), "{1006}") != codes.end() ||
              std::find(codes.begin(), codes.end(), "{1008}") != codes.end());

  PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PumpUntil([&] { return dlg.HasEnded(); }, 5000));
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr) << "the window is destroyed";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CountCode("{1010}"), 1u);
  m_pDlg.reset();
  EXPECT_EQ(CountCode("{1010}"), 1u) << "the end is handled once";
}

// Enter, as the keyboard gives it to the focused list: the dialog manager
// turns it into the default button's command, and without a default button
// into the OK command, which does nothing. It neither starts a run nor
// cancels the running one.
TEST_F(Win32RecoverDlgTest, EnterNeitherStartsNorCancelsARun) {
  GenerateStore();
  CWin32RecoverDlg& dlg = Open();
  const HWND list = dlg.GetListWindow();
  SetFocus(list);
  EXPECT_NE(LOWORD(SendMessageW(dlg.GetSafeHwnd(), DM_GETDEFID, 0, 0)), IDC_BTN_START) << "not the default";
  // Each key is handled before the loop, which runs every queued message,
  // looks at its time limit.
  auto pressEnter = [&] {
    PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(list, WM_KEYUP, VK_RETURN, 0xC0000000);
    dlg.RunMessageLoop(20);
  };
  pressEnter();
  EXPECT_FALSE(dlg.Logic().m_bNowDoing) << "no run started";
  EXPECT_EQ(CountCode("{1000}"), 0u);

  // The worker waits at its first file until the test lets it go on.
  std::atomic<bool> atFile{false};
  std::atomic<bool> release{false};
  dlg.Logic().m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    if (point != ECancelPoint::BeforeFile || atFile.exchange(true)) return;
    for (int i = 0; i < 4000 && !release; ++i) Sleep(5);
  };
  SendMessageW(GetDlgItem(dlg.GetSafeHwnd(), IDC_BTN_START), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return atFile.load(); }));
  ASSERT_EQ(GetFocus(), list);
  pressEnter();
  EXPECT_TRUE(dlg.Logic().m_bNowDoing);
  EXPECT_EQ(dlg.Logic().m_process.GetRunState(), RECOVER_RUNNING) << "no cancel requested";
  EXPECT_EQ(CountCode("{1001}"), 0u);
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return CountCode("{1006}") == 1; }));
  EXPECT_FALSE(dlg.HasEnded());
}

TEST_F(Win32RecoverDlgTest, AutomaticModeDisablesTheControlsRunsTheDayAndEndsByItself) {
  GenerateStore();
  g_bAutoMode = true;
  g_nSelectDate = kDay2;
  CWin32RecoverDlg& dlg = Open();
  const HWND window = dlg.GetSafeHwnd();
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_CLEARED}));
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    EXPECT_FALSE(IsWindowEnabled(child)) << GetDlgCtrlID(child);
  EXPECT_EQ(GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));

  EXPECT_TRUE(dlg.RunMessageLoop(kRunLimitMs)) << "the dialog ends by itself";
  EXPECT_FALSE(IsWindow(window));
  const std::vector<std::string> codes = DialogCodes();
  EXPECT_EQ(codes, (std::vector<std::string>{"{1009}", "{1020}", "{1021}", "{1000}", "{1000}", "{1006}", "{1007}",
                                             "{1019}", "{1010}"}));
  const std::string mirror = GetIndexMirrorFolder(m_sandbox.ProgramFolder(), Store());
  EXPECT_EQ(plat::GetPathKind(mirror + "\\zel_" + std::to_string(kDay2) + "\\" + std::to_string(kDay2) + ".db"),
            plat::EPathKind::File);
  EXPECT_EQ(plat::GetPathKind(mirror + "\\zel_" + std::to_string(kDay1)), plat::EPathKind::Missing);
}

// The shell's folder picker, answered from another thread as a user would:
// it is owned by the dialog, shows the title it was given, opens on the
// start folder, and gives that folder back on OK.
struct _struct_picker_answer {
  HWND hDialog = nullptr;
  UINT nButton = IDOK;
  std::string strTitleSeen;
  bool bAnswered = false;
};

BOOL CALLBACK FindPickerTitle(HWND child, LPARAM param) {
  auto* answer = reinterpret_cast<_struct_picker_answer*>(param);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  const std::string seen = AnsiOf(text);
  if (seen.find("save folder") != std::string::npos) answer->strTitleSeen = seen;
  return TRUE;
}

BOOL CALLBACK AnswerPicker(HWND window, LPARAM param) {
  auto* answer = reinterpret_cast<_struct_picker_answer*>(param);
  if (GetWindow(window, GW_OWNER) != answer->hDialog || !IsWindowVisible(window)) return TRUE;
  EnumChildWindows(window, FindPickerTitle, param);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer->nButton, BN_CLICKED), 0);
  answer->bAnswered = true;
  return FALSE;
}

TEST_F(Win32RecoverDlgTest, TheFolderPickerOpensOnTheStartFolderAndGivesItBack) {
  CWin32RecoverDlg& dlg = Open();
  for (UINT button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    _struct_picker_answer answer;
    answer.hDialog = dlg.GetSafeHwnd();
    answer.nButton = button;
    std::atomic<bool> done{false};
    std::thread user([&] {
      // Waits for the picker, then answers it once its start folder is selected.
      for (int i = 0; i < 400 && !done && !answer.bAnswered; ++i) {
        Sleep(50);
        if (i >= 10) EnumWindows(AnswerPicker, reinterpret_cast<LPARAM>(&answer));
      }
    });
    // The Windows folder as start: wine's picker selects a folder just below
    // a drive, but opens no deeper one.
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string start = windows;
    std::string folder = start;
    const bool chosen = dlg.BrowseFolder(LoadStringAnsi(IDS_PICKER_TITLE), folder);
    done = true;
    user.join();
    EXPECT_TRUE(answer.bAnswered);
    EXPECT_EQ(answer.strTitleSeen, "Choose the save folder to repair.");
    EXPECT_EQ(chosen, button == IDOK);
    EXPECT_TRUE(plat::EqualNoCase(folder, start)) << folder;
  }
}

}  // namespace
