// The repair dialog's window as its logic sees it: the rows and cells of the
// day list with their check states, the other controls by their ids, timers,
// posted commands, the message box and the folder picker.
//
// One implementation per user-interface toolkit (Win32 on Windows, Qt 6 on
// Linux), and a fake in the tests. Texts are in the system code page (UTF-8
// on Linux). Every call runs on the user-interface thread.
#pragma once

#include <chrono>
#include <string>

// Resources of the language module used by the dialog.
enum : unsigned { IDD_RECOVER_DIALOG = 102, IDB_CHECKBOXES = 129, IDI_RECOVER = 130 };

// Controls of dialog template 102.
enum : int {
  IDC_LIST_DATE = 1000,      // day list, report style
  IDC_BTN_START = 1002,      // start, or cancel the running repair
  IDC_STATIC_FOLDER = 1004,  // the folder being repaired
  IDC_CHK_DELETE = 1006,     // delete the recordings of unregistered cameras
  IDC_CHK_AUTOEXIT = 1007,   // close by itself after the run
  IDC_BTN_BROWSE = 1248,     // folder picker
  IDC_COMBO_CAMERA = 1701,   // all cameras, then one entry per camera section
};

// Timers of the dialog window.
enum : unsigned { TIMER_PROGRESS = 100, TIMER_AUTO_EXIT = 101 };

// State images of a row and of the header box.
enum : int { CHECK_NONE = 0, CHECK_CLEARED = 1, CHECK_TICKED = 2 };

// The changed-field bit of a list notification that names a state change only.
inline constexpr unsigned kListChangedState = 0x0008;  // LVIF_STATE

// Extended styles of the day list: grid lines, check boxes, full-row select.
inline constexpr unsigned kListGridLines = 0x01;  // LVS_EX_GRIDLINES
inline constexpr unsigned kDayListExtendedStyle = 0x25;

enum class EColumnAlign { Left, Right };

struct _struct_rect {
  int nLeft = 0;
  int nTop = 0;
  int nRight = 0;
  int nBottom = 0;
  int Width() const { return nRight - nLeft; }
  int Height() const { return nBottom - nTop; }
};

// The day list as the check-list logic needs it.
class ICheckListView {
 public:
  virtual ~ICheckListView() = default;

  virtual int GetItemCount() const = 0;
  // The row's state image: CHECK_CLEARED, CHECK_TICKED (CHECK_NONE for a row
  // out of range).
  virtual int GetItemCheck(int row) const = 0;
  // Sets the row's state image. When the image really changes, the view
  // reports it to the logic as a state change (OnItemChanged with
  // kListChangedState) before it returns, as the list control does.
  virtual void SetItemCheck(int row, int image) = 0;
  virtual int GetHeaderCheck() const = 0;
  virtual void SetHeaderCheck(int image) = 0;
  // Installs the header box of column 0 (image list from bitmap 129), showing
  // CHECK_CLEARED.
  virtual void InstallHeaderCheck() = 0;
  virtual std::string GetItemText(int row, int column) const = 0;
  // Scrolls the row into view, wholly visible.
  virtual void EnsureVisible(int row) = 0;
};

class IRecoverDlgView : public ICheckListView {
 public:
  // ---------------------------------------------------------------- day list
  virtual void InsertColumn(int column, const std::string& title, EColumnAlign align, int width) = 0;
  virtual void AddListExtendedStyle(unsigned style) = 0;
  // Inserts a row before row (at the end when row is the count) with the
  // column 0 text; the row starts with CHECK_CLEARED.
  virtual void InsertItem(int row, const std::string& text) = 0;
  virtual void SetItemText(int row, int column, const std::string& text) = 0;
  virtual void DeleteAllItems() = 0;
  virtual void FocusList() = 0;

  // ---------------------------------------------------------------- other controls
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  // Check boxes: 0 cleared, 1 ticked.
  virtual int GetControlCheck(int id) const = 0;
  virtual void SetControlCheck(int id, int check) = 0;
  // Every child window of the dialog disabled.
  virtual void DisableAllControls() = 0;
  // The Close command leaves the window menu (automatic mode).
  virtual void RemoveCloseCommand() = 0;
  // The camera combo box keeps its entries in the order they are added.
  virtual void AddComboEntry(const std::string& text, int data) = 0;
  virtual void SelectComboEntry(int index) = 0;
  // Item data of the selected entry (0 when none is selected).
  virtual int GetComboSelectionData() const = 0;

  // ---------------------------------------------------------------- window
  // A one-shot or periodic timer of the window; its expiry reaches the logic
  // as OnTimer(id) until KillTimer. Setting a running timer restarts it.
  virtual void SetTimer(unsigned id, int milliseconds) = 0;
  virtual void KillTimer(unsigned id) = 0;
  // The clock the window's timers run by (monotonic).
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  // Posts a click of control id to the window: it reaches the logic from the
  // message loop, after the current handler has returned.
  virtual void PostCommand(int id) = 0;
  // Posts the quit message: the dialog's loop ends and the window is
  // destroyed (OnDestroy).
  virtual void PostQuit() = 0;
  // Closes the dialog as the framework does on Cancel (the window is
  // destroyed: OnDestroy).
  virtual void EndDialog() = 0;
  // Blocks the user-interface thread.
  virtual void WaitMilliseconds(int milliseconds) = 0;

  // ---------------------------------------------------------------- boxes
  // A message box owned by the dialog, with one OK button and the program
  // title as caption; returns when the user has closed it.
  virtual void MessageBox(const std::string& text) = 0;
  // The folder picker titled title, starting at folder. True with the chosen
  // folder's path in folder; false (folder unchanged) when cancelled.
  virtual bool BrowseFolder(const std::string& title, std::string& folder) = 0;
};
