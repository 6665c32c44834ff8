// The day list's check boxes: a box per row, a box in the header of column 0
// that ticks or clears every row, the lock that keeps the rows of a running
// repair as they were at its start, and the layout of the percent cells that
// are drawn as progress bars. The toolkit's list control draws and reports;
// this class decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecoverDlgView.h"

class CCheckListCtrl;

// The header of the list: a click on its item 0 toggles every row.
class CCheckHeadCtrl {
 public:
  explicit CCheckHeadCtrl(CCheckListCtrl& list) : m_list(list) {}
  // A click on header item item.
  void OnItemClicked(int item);

 private:
  CCheckListCtrl& m_list;
};

class CCheckListCtrl {
 public:
  explicit CCheckListCtrl(ICheckListView& view) : m_checkHead(*this), m_view(view) {}
  CCheckListCtrl(const CCheckListCtrl&) = delete;
  CCheckListCtrl& operator=(const CCheckListCtrl&) = delete;

  // Installs the header box once (later calls do nothing). 1.
  int InitCheckHeader();
  // Ticks the header box and every row. 0.
  int CheckAllItems();
  // The rows whose box is not cleared, ascending.
  void GetCheckedItems(std::vector<int>& rows) const;
  // Ticks the rows whose date (column 0, "%4d/%2d/%2d") is selectDate and
  // scrolls each into view; the header box is ticked when that is every row. 0.
  int CheckSelectDate(int selectDate);
  // A list notification whose changed fields are changedMask.
  void OnItemChanged(unsigned changedMask);

  // The check lock of a running repair: while set, any change of the rows is
  // undone to m_arLockCheck.
  void Lock(const std::vector<int>& rows);
  void Unlock();

  bool m_bInit = false;
  CCheckHeadCtrl m_checkHead;
  std::vector<int> m_arLockCheck;  // rows checked when the running repair started
  uint8_t m_bLockCheck = 0;

 private:
  friend class CCheckHeadCtrl;
  void SetAllRows(int image);

  ICheckListView& m_view;
};

// The drawing of a percent cell: a one-pixel frame, inside it the bar area
// split into a filled part (left of nSplit) and an empty part, and the text
// centred over the bar area, drawn once clipped to each part.
struct _struct_progress_cell {
  bool bBar = false;    // the text ends in "%": draw a bar, else the list draws the cell
  _struct_rect rcFrame; // the frame rectangle
  _struct_rect rcBar;   // the bar area, inside the frame
  int nSplit = 0;       // x of the split point
  _struct_rect FilledPart() const { return {rcBar.nLeft, rcBar.nTop, nSplit, rcBar.nBottom}; }
  _struct_rect EmptyPart() const { return {nSplit, rcBar.nTop, rcBar.nRight, rcBar.nBottom}; }
};

// The layout of a cell with rectangle cell and text.
_struct_progress_cell LayoutProgressCell(const _struct_rect& cell, const std::string& text);

// number * numerator / denominator rounded half away from zero, computed in
// 64 bits (MulDiv); -1 when denominator is 0.
int MulDivRound(int number, int numerator, int denominator);

// The day of a column 0 text written with "%4d/%2d/%2d".
int DayFromListText(const std::string& text);
