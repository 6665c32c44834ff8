// The repair dialog's window on Windows: a dialog made from template 102 of
// the language module, with the day list (a report-style list view with check
// boxes, a check box in its header and percent cells drawn as bars), the
// folder controls, the shell's folder picker and the window's timers.
//
// The window forwards its events to CRecoverDlg and gives it the controls
// through IRecoverDlgView. Texts cross that interface in the ANSI code page;
// the window itself works in UTF-16.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Recover.h"
#include "RecoverDlg.h"
#include "Win32Gui.h"

// The colours of the day list's percent cells, read once when the window is
// made (a later change of the system colours is not followed).
struct _struct_list_colours {
  COLORREF clrText = 0;     // COLOR_WINDOWTEXT: text over the empty part
  COLORREF clrTextBk = 0;   // COLOR_WINDOW: cell background, text over the filled part
  COLORREF clrHiLight = 0;  // COLOR_HIGHLIGHT: background of a selected row of the focused list
  COLORREF clrHotLight = 0; // COLOR_HOTLIGHT: the filled part
  COLORREF clrFace = 0;     // COLOR_BTNFACE: the empty part
};

class CWin32RecoverDlg : public IRecoverDlgView, public IRecoverDialog {
 public:
  CWin32RecoverDlg();
  ~CWin32RecoverDlg() override;
  CWin32RecoverDlg(const CWin32RecoverDlg&) = delete;
  CWin32RecoverDlg& operator=(const CWin32RecoverDlg&) = delete;

  // ---------------------------------------------------------------- running the dialog
  // Reads template 102 of the current resource module; false, with the
  // reason, when it has none.
  bool Prepare(std::string& reason) override;
  // Makes the window from template 102 (read now unless prepared) and runs
  // the logic's initialisation. False when the template is missing or the
  // window cannot be made.
  bool Create();
  // Create, show, then the message loop until the dialog ends; the window is
  // destroyed on the way out. -1 when the window could not be made.
  int DoModal() override;
  // Runs the message loop until the dialog ends (PostQuit, EndDialog, a quit
  // message) or, with a limit, until milliseconds have passed. Returns true
  // when the dialog has ended; the window is then destroyed.
  bool RunMessageLoop(int milliseconds = -1);
  // Destroys the window if it still exists (OnDestroy runs once).
  void Destroy();

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetListWindow() const { return m_hList; }
  HWND GetHeaderWindow() const { return m_hHeader; }
  CRecoverDlg& Logic() { return *m_pLogic; }
  const _struct_list_colours& Colours() const { return m_colours; }
  bool HasEnded() const { return m_bEndLoop; }

  // ---------------------------------------------------------------- ICheckListView
  int GetItemCount() const override;
  int GetItemCheck(int row) const override;
  void SetItemCheck(int row, int image) override;
  int GetHeaderCheck() const override;
  void SetHeaderCheck(int image) override;
  void InstallHeaderCheck() override;
  std::string GetItemText(int row, int column) const override;
  void EnsureVisible(int row) override;

  // ---------------------------------------------------------------- IRecoverDlgView
  void InsertColumn(int column, const std::string& title, EColumnAlign align, int width) override;
  void AddListExtendedStyle(unsigned style) override;
  void InsertItem(int row, const std::string& text) override;
  void SetItemText(int row, int column, const std::string& text) override;
  void DeleteAllItems() override;
  void FocusList() override;
  void SetControlText(int id, const std::string& text) override;
  void EnableControl(int id, bool enable) override;
  int GetControlCheck(int id) const override;
  void SetControlCheck(int id, int check) override;
  void DisableAllControls() override;
  void RemoveCloseCommand() override;
  void AddComboEntry(const std::string& text, int data) override;
  void SelectComboEntry(int index) override;
  int GetComboSelectionData() const override;
  void SetTimer(unsigned id, int milliseconds) override;
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  void KillTimer(unsigned id) override;
  void PostCommand(int id) override;
  void PostQuit() override;
  void EndDialog() override;
  void WaitMilliseconds(int milliseconds) override;
  void MessageBox(const std::string& text) override;
  bool BrowseFolder(const std::string& title, std::string& folder) override;

  // The rectangle of a cell of the day list (client coordinates): a
  // sub-item other than 0 its own bounds; sub-item 0 the row's bounds, up to
  // the left edge of sub-item 1 when there is more than one column.
  bool GetCellRect(int subItem, int row, RECT& rect) const;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog(HWND hwnd);
  void OnCommand(int id, int code);
  LRESULT OnNotify(const NMHDR& header);
  void OnDestroyWindow();
  LRESULT OnListCustomDraw(NMLVCUSTOMDRAW& draw);
  void DrawProgressCell(HDC dc, int row, int subItem, const std::string& text);
  void LoadIcons();
  HWND Control(int id) const { return GetDlgItem(m_hWnd, id); }

  std::unique_ptr<CRecoverDlg> m_pLogic;
  std::vector<DWORD> m_arTemplate;  // template 102, aligned as a template must be
  HWND m_hWnd = nullptr;
  HWND m_hList = nullptr;
  HWND m_hHeader = nullptr;
  WNDPROC m_pfnListProc = nullptr;  // the list view's own window procedure
  HIMAGELIST m_hImgCheck = nullptr; // header check images from bitmap 129
  HICON m_hIcon = nullptr;          // icon 130, big
  HICON m_hSmallIcon = nullptr;     // icon 130, small
  _struct_list_colours m_colours;
  bool m_bEndLoop = false;          // the message loop ends
  bool m_bDestroyed = false;        // OnDestroy has run
};
