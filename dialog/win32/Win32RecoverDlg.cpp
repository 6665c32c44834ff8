// The Windows repair dialog: the window, its message loop, the events it
// forwards to the logic, and the controls other than the day list.
#include "Win32RecoverDlg.h"

#include <cstring>
#include <vector>

#include "PlatResource.h"

namespace {

// Posted by PostQuit: the message loop ends and the window is destroyed.
constexpr UINT kMsgEndLoop = WM_APP + 1;

// Longest path the folder picker hands back, in UTF-16 units.
constexpr size_t kPickerPathMax = MAX_PATH;

// data is the lParam of BROWSEINFOW, here the start path. TRUE in wParam tells the picker that it
// is a string and not an item id list.
int CALLBACK BrowseCallback(HWND picker, UINT message, LPARAM, LPARAM data) {
  // The picker opens on the start folder.
  if (message == BFFM_INITIALIZED && data) SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

// wchar_t has 16 bits on Windows, so the units are copied one to one and surrogate pairs survive.
std::wstring WideOf(const std::string& text) {
  const std::u16string wide = plat::AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// A null pointer gives an empty string.
std::string AnsiOf(const wchar_t* text) {
  return text ? plat::WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text))) : std::string();
}

// The logic gets a reference to this view while no window exists yet. The system colours are read
// here for the progress bars that DrawProgressCell paints.
CWin32RecoverDlg::CWin32RecoverDlg() : m_pLogic(std::make_unique<CRecoverDlg>(*this)) {
  m_colours.clrText = GetSysColor(COLOR_WINDOWTEXT);
  m_colours.clrTextBk = GetSysColor(COLOR_WINDOW);
  m_colours.clrHiLight = GetSysColor(COLOR_HIGHLIGHT);
  m_colours.clrHotLight = GetSysColor(COLOR_HOTLIGHT);
  m_colours.clrFace = GetSysColor(COLOR_BTNFACE);
}

CWin32RecoverDlg::~CWin32RecoverDlg() {
  // The window goes first: it still uses the icons and the image list, and its WM_DESTROY still
  // calls the logic, which is released after this body.
  Destroy();
  if (m_hImgCheck) ImageList_Destroy(m_hImgCheck);
  if (m_hIcon) DestroyIcon(m_hIcon);
  if (m_hSmallIcon) DestroyIcon(m_hSmallIcon);
}

// ---------------------------------------------------------------- running the dialog

bool CWin32RecoverDlg::Prepare(std::string& reason) {
  // A loaded template is kept, so a caller may run Prepare early to learn the reason of a failure,
  // and Create then reuses the data.
  if (!m_arTemplate.empty()) return true;
  std::string layout;
  if (!plat::LoadResourceData(GetResourceModule(), plat::EResourceKind::Dialog, IDD_RECOVER_DIALOG, layout) ||
      layout.empty()) {
    reason = "the language module has no dialog 102";
    return false;
  }
  // The template is copied into a buffer of DWORDs: it must be aligned so.
  m_arTemplate.assign((layout.size() + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  // The size was rounded up to whole DWORDs, for example 10 bytes to (10 + 3) / 4 = 3, so the copy
  // fits and the rest stays zero.
  std::memcpy(m_arTemplate.data(), layout.data(), layout.size());
  return true;
}

// Does nothing if the window exists. The new window is not shown here; DoModal does that.
bool CWin32RecoverDlg::Create() {
  if (m_hWnd) return true;
  std::string reason;
  if (!Prepare(reason)) return false;
  m_bEndLoop = false;
  HWND window =
      CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(m_arTemplate.data()),
                                 nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  // OnInitDialog sets m_hWnd during the call above, and WM_NCDESTROY clears it. The comparison
  // therefore also fails for a window that was destroyed during its own initialisation.
  return window != nullptr && m_hWnd == window;
}

// Returns -1 if the window cannot be created, otherwise IDCANCEL however the dialog was ended.
int CWin32RecoverDlg::DoModal() {
  if (!Create()) return -1;
  ShowWindow(m_hWnd, SW_SHOWNORMAL);
  SetForegroundWindow(m_hWnd);
  RunMessageLoop();
  return IDCANCEL;
}

// A negative time runs until the dialog ends. Otherwise false means that the time is up and the
// window lives on, so the caller may call again; true means that the loop has ended and the window
// is destroyed.
bool CWin32RecoverDlg::RunMessageLoop(int milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
  while (!m_bEndLoop && m_hWnd) {
    MSG msg;
    // The deadline is tested when the queue is empty, so waiting messages are handled first. With
    // 0 milliseconds the queue is emptied and false returned, unless a message ends the dialog.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DWORD wait = INFINITE;
      if (milliseconds >= 0) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        wait = static_cast<DWORD>(deadline - now);
      }
      // With no handles to wait for, this sleeps until input arrives or the rest of the time has
      // passed; the loop then looks at the queue again.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
      continue;
    }
    // PeekMessageW hands out WM_QUIT like any other message, so the loop has to recognise it
    // itself.
    if (msg.message == WM_QUIT) {
      m_bEndLoop = true;
      break;
    }
    // Handles the dialog's keys such as Tab, Enter and Esc. A message it has processed must not be
    // dispatched a second time.
    if (!IsDialogMessageW(m_hWnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  Destroy();
  return true;
}

// DestroyWindow delivers WM_DESTROY and WM_NCDESTROY before it returns, and the latter clears
// m_hWnd, so a second call does nothing.
void CWin32RecoverDlg::Destroy() {
  if (m_hWnd) DestroyWindow(m_hWnd);
}

// Create passes the object as the parameter of WM_INITDIALOG, where it is stored in the window.
// Messages that arrive before that, or after WM_NCDESTROY has cleared it, find null and get the
// default handling.
INT_PTR CALLBACK CWin32RecoverDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CWin32RecoverDlg*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return self->OnInitDialog(hwnd);
  }
  auto* self = reinterpret_cast<CWin32RecoverDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CWin32RecoverDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure's return value just says whether the message was handled. The real
      // answer goes into DWLP_MSGRESULT; without it the custom draw answers would be lost.
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, OnNotify(*reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_TIMER:
      m_pLogic->OnTimer(static_cast<unsigned>(wParam));
      return TRUE;
    case WM_CLOSE:
      // The logic decides what closing means; TRUE keeps the default handling away.
      m_pLogic->OnClose();
      return TRUE;
    case WM_QUERYDRAGICON:
      // One of the few messages whose answer a dialog procedure returns directly.
      return reinterpret_cast<INT_PTR>(m_hIcon);
    case kMsgEndLoop:
      m_bEndLoop = true;
      return TRUE;
    case WM_DESTROY:
      // The child windows still exist at this point, so the logic can still reach its controls.
      OnDestroyWindow();
      return FALSE;
    case WM_NCDESTROY:
      // The last message of the window: the handles are dropped so that nothing uses them
      // afterwards, and a running loop stops.
      SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
      m_hWnd = m_hList = m_hHeader = nullptr;
      m_bEndLoop = true;
      return FALSE;
    default:
      return FALSE;
  }
}

// The window and list handles, the subclassing and the icons are in place before the logic's own
// initialisation, which works through them.
BOOL CWin32RecoverDlg::OnInitDialog(HWND hwnd) {
  m_hWnd = hwnd;
  m_hList = Control(IDC_LIST_DATE);
  m_hHeader = reinterpret_cast<HWND>(SendMessageW(m_hList, LVM_GETHEADER, 0, 0));
  // The list's header reports its clicks to the list: the list is subclassed
  // to pass them on.
  SetPropW(m_hList, L"M4RecoverDlg", this);
  // The property with the object is set before the procedure is exchanged, so ListProc finds it
  // from its first message on. The old procedure is kept because ListProc passes messages on to
  // it.
  m_pfnListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(m_hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWin32RecoverDlg::ListProc)));
  LoadIcons();
  SendMessageW(m_hList, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  // TRUE lets the dialog manager set the initial focus; FALSE leaves it where the logic has put
  // it.
  return m_pLogic->OnInitDialog() ? TRUE : FALSE;
}

// OK and Cancel are taken with any notification code, as Enter and Esc produce them too. The other
// controls also report events such as focus changes, hence the test of the code.
void CWin32RecoverDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDOK:
      m_pLogic->OnOK();
      break;
    case IDCANCEL:
      m_pLogic->OnCancel();
      break;
    case IDC_BTN_START:
      if (code == BN_CLICKED) m_pLogic->OnStartButton();
      break;
    case IDC_BTN_BROWSE:
      if (code == BN_CLICKED) m_pLogic->OnBrowseButton();
      break;
    case IDC_COMBO_CAMERA:
      if (code == CBN_SELCHANGE) m_pLogic->OnCameraSelChange();
      break;
    default:
      break;
  }
}

LRESULT CWin32RecoverDlg::OnNotify(const NMHDR& header) {
  // The null test matters before the list handle is set, when a header without a sender would
  // otherwise match.
  if (header.hwndFrom != m_hList || !m_hList) return 0;
  if (header.code == LVN_ITEMCHANGED) {
    // uChanged tells the logic which attributes changed, so it can separate state changes from
    // text changes.
    m_pLogic->OnListItemChanged(reinterpret_cast<const NMLISTVIEW&>(header).uChanged);
    return 0;
  }
  if (header.code == NM_CUSTOMDRAW) {
    return OnListCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header)));
  }
  return 0;
}

// The header is a child of the list, so its notifications reach the list's procedure and not the
// dialog's. Header clicks go to the logic and end here; the remaining messages go to the list's
// original procedure.
LRESULT CALLBACK CWin32RecoverDlg::ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CWin32RecoverDlg*>(GetPropW(hwnd, L"M4RecoverDlg"));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  const WNDPROC original = self->m_pfnListProc;
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The header may send the wide or the ANSI code; iItem has the same place in both structures.
    if (header->hwndFrom == self->m_hHeader && (header->code == HDN_ITEMCLICKW || header->code == HDN_ITEMCLICKA)) {
      self->m_pLogic->OnHeaderItemClicked(reinterpret_cast<const NMHEADERW*>(lParam)->iItem);
      return 0;
    }
  } else if (message == WM_NCDESTROY) {
    // The original procedure and the property are restored on the list's last message, which is
    // still passed on below through the local copy of the pointer.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(hwnd, L"M4RecoverDlg");
  }
  return CallWindowProcW(original, hwnd, message, wParam, lParam);
}

// The flag keeps the logic's OnDestroy from running twice.
void CWin32RecoverDlg::OnDestroyWindow() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  m_pLogic->OnDestroy();
}

// ---------------------------------------------------------------- other controls

void CWin32RecoverDlg::SetControlText(int id, const std::string& text) {
  SetWindowTextW(Control(id), WideOf(text).c_str());
}

void CWin32RecoverDlg::EnableControl(int id, bool enable) { EnableWindow(Control(id), enable ? TRUE : FALSE); }

// The indeterminate state counts as not checked.
int CWin32RecoverDlg::GetControlCheck(int id) const {
  return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void CWin32RecoverDlg::SetControlCheck(int id, int check) {
  SendMessageW(Control(id), BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CWin32RecoverDlg::DisableAllControls() {
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    EnableWindow(child, FALSE);
}

void CWin32RecoverDlg::RemoveCloseCommand() {
  // FALSE gives the window's own copy of the system menu, which may be changed. Without SC_CLOSE
  // the close button in the title bar is disabled as well.
  if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
}

void CWin32RecoverDlg::AddComboEntry(const std::string& text, int data) {
  const HWND combo = Control(IDC_COMBO_CAMERA);
  const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(text).c_str()));
  // The data goes to the index the combo box reported, which in a sorted box need not be the last.
  // Errors are negative and leave nothing to attach.
  if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

// Index -1 clears the selection.
void CWin32RecoverDlg::SelectComboEntry(int index) {
  SendMessageW(Control(IDC_COMBO_CAMERA), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CWin32RecoverDlg::GetComboSelectionData() const {
  const HWND combo = Control(IDC_COMBO_CAMERA);
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // No selection gives 0, the same as an entry whose data is 0.
  if (index == CB_ERR) return 0;
  return static_cast<int>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// ---------------------------------------------------------------- window

void CWin32RecoverDlg::SetTimer(unsigned id, int milliseconds) {
  ::SetTimer(m_hWnd, id, static_cast<UINT>(milliseconds), nullptr);
}

// The leading :: selects the Win32 function; the bare name would call this method again.
void CWin32RecoverDlg::KillTimer(unsigned id) { ::KillTimer(m_hWnd, id); }

// Imitates a button click. As the message is posted, OnCommand runs later from the message loop,
// after the caller has returned.
void CWin32RecoverDlg::PostCommand(int id) {
  PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
}

// Goes through the queue, so messages posted earlier are still handled, whereas EndDialog sets the
// flag at once.
void CWin32RecoverDlg::PostQuit() { PostMessageW(m_hWnd, kMsgEndLoop, 0, 0); }

void CWin32RecoverDlg::EndDialog() {
  m_bEndLoop = true;
  PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes a loop that waits
}

// Blocks the thread: no message is handled and nothing repaints meanwhile. The time must not be
// negative, as -1 would become INFINITE.
void CWin32RecoverDlg::WaitMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

// ---------------------------------------------------------------- boxes

void CWin32RecoverDlg::MessageBox(const std::string& text) {
  std::u16string caption;
  plat::LoadResourceString(GetResourceModule(), IDS_PROGRAM_TITLE, caption);
  const std::wstring wideCaption(caption.begin(), caption.end());
  // The box runs its own message loop, so timers of the dialog can still reach the logic while it
  // is open.
  MessageBoxW(m_hWnd, WideOf(text).c_str(), wideCaption.c_str(), MB_OK);
}

// folder is the start folder on entry and the chosen one on return. If the user cancels, the
// result is false and folder is unchanged.
bool CWin32RecoverDlg::BrowseFolder(const std::string& title, std::string& folder) {
  // The shell's picker wants COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Both strings are kept in locals because info holds bare pointers to them until the picker
  // returns.
  const std::wstring wideTitle = WideOf(title);
  const std::wstring start = WideOf(folder);
  wchar_t name[kPickerPathMax] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.pidlRoot = nullptr;  // the desktop
  info.pszDisplayName = name;
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  bool ok = false;
  if (chosen) {
    wchar_t path[kPickerPathMax] = {};
    if (SHGetPathFromIDListW(chosen, path)) {
      std::string ansi = AnsiOf(path);
      // In a double-byte code page the ANSI text can be longer than the wide one: 150 two-byte
      // characters make 300 bytes, which are cut to 259.
      if (ansi.size() >= kPickerPathMax) ansi.resize(kPickerPathMax - 1);  // a 260-byte buffer
      folder = ansi;
    } else {
      folder.clear();  // not a file-system folder: refused as empty
    }
    // The picker hands over ownership of the item id list.
    CoTaskMemFree(chosen);
    ok = true;
  }
  // Each successful CoInitializeEx, also one that found COM already initialised, needs its
  // counterpart; a failed one must not have it.
  if (SUCCEEDED(com)) CoUninitialize();
  return ok;
}
