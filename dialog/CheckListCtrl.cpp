/*
 * Decides what the day list's check boxes show; the view behind m_view only stores and draws them.
 * Clicks on the header and the programmatic ticking write rows and header through the view, and
 * change notifications come back through OnItemChanged, which first restores locked rows and then
 * derives the header box from the rows. The box images in the view are the only record of what is
 * ticked. The free functions at the end do the date parsing, rounding and geometry without
 * touching the list.
 */
#include "CheckListCtrl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

void CCheckHeadCtrl::OnItemClicked(int item) {
  if (item != 0) return;
  // The header's own image decides, not the rows: if only some rows are ticked and the header is
  // cleared, a click ticks them all.
  const int image = m_list.m_view.GetHeaderCheck() == CHECK_CLEARED ? CHECK_TICKED : CHECK_CLEARED;
  m_list.m_view.SetHeaderCheck(image);
  m_list.SetAllRows(image);
}

int CCheckListCtrl::InitCheckHeader() {
  if (m_bInit) return 1;
  m_view.InstallHeaderCheck();
  m_view.SetHeaderCheck(CHECK_CLEARED);
  // OnItemChanged leaves the header box alone until this is set, so it comes after the box is
  // installed.
  m_bInit = true;
  return 1;
}

void CCheckListCtrl::SetAllRows(int image) {
  for (int row = 0; row < m_view.GetItemCount(); ++row) m_view.SetItemCheck(row, image);
}

int CCheckListCtrl::CheckAllItems() {
  m_view.SetHeaderCheck(CHECK_TICKED);
  SetAllRows(CHECK_TICKED);
  return 0;
}

void CCheckListCtrl::GetCheckedItems(std::vector<int>& rows) const {
  rows.clear();
  for (int row = 0; row < m_view.GetItemCount(); ++row) {
    if (m_view.GetItemCheck(row) != CHECK_CLEARED) rows.push_back(row);
  }
}

// Example: "2017/ 1/17" gives 2017 * 10000, then " 1/17" from offset 5 adds 100 and "17" from
// offset 8 adds 17, in all 20170117. Nothing is validated, and an empty text gives 0.
int DayFromListText(const std::string& text) {
  // "%4d/%2d/%2d": the year, then the month from the sixth character and the
  // day from the ninth; atoi skips the blanks that "%2d" leaves.
  const char* p = text.c_str();
  int day = std::atoi(p) * 10000;
  // The length checks keep p + 5 and p + 8 inside the text when it is short.
  if (text.size() > 5) day += std::atoi(p + 5) * 100;
  if (text.size() > 8) day += std::atoi(p + 8);
  return day;
}

// Only adds ticks: rows of other dates keep theirs, and the header is not cleared when some rows
// do not match.
int CCheckListCtrl::CheckSelectDate(int selectDate) {
  int ticked = 0;
  const int count = m_view.GetItemCount();
  for (int row = 0; row < count; ++row) {
    std::string text = m_view.GetItemText(row, 0);
    if (text.size() > 255) text.resize(255);
    if (DayFromListText(text) != selectDate) continue;
    m_view.SetItemCheck(row, CHECK_TICKED);
    ++ticked;
    m_view.EnsureVisible(row);
  }
  if (ticked == count) m_view.SetHeaderCheck(CHECK_TICKED);
  return 0;
}

void CCheckListCtrl::Lock(const std::vector<int>& rows) {
  // The rows are stored before the flag is set, so the lock never works with an older list.
  m_arLockCheck = rows;
  m_bLockCheck = 1;
}

void CCheckListCtrl::Unlock() { m_bLockCheck = 0; }

void CCheckListCtrl::OnItemChanged(unsigned changedMask) {
  if (m_bLockCheck) {
    std::vector<int> checked;
    GetCheckedItems(checked);
    // Only the counts are compared: a change always alters the count first.
    if (checked.size() != m_arLockCheck.size()) {
      // Example: with rows 0 and 2 locked, ticking row 1 makes three against two, and this loop
      // clears row 1 again.
      for (int row = 0; row < m_view.GetItemCount(); ++row) {
        const bool locked = std::find(m_arLockCheck.begin(), m_arLockCheck.end(), row) != m_arLockCheck.end();
        m_view.SetItemCheck(row, locked ? CHECK_TICKED : CHECK_CLEARED);
      }
    }
  }
  // Runs after the lock has restored the rows, so the header reflects the restored state. A list
  // without rows has no cleared one and gets a ticked header.
  if (m_bInit && changedMask == kListChangedState) {
    bool anyCleared = false;
    for (int row = 0; row < m_view.GetItemCount() && !anyCleared; ++row)
      anyCleared = m_view.GetItemCheck(row) == CHECK_CLEARED;
    m_view.SetHeaderCheck(anyCleared ? CHECK_CLEARED : CHECK_TICKED);
  }
}

int MulDivRound(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  // Rounding is done on the magnitude and the sign put back afterwards, because integer division
  // cuts towards zero. Example: 33 * 50 / 100 is (1650 + 50) / 100 = 17, and -33 gives -17.
  const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
  const long long result = negative ? -magnitude : magnitude;
  // A result that does not fit an int also gives -1, which is a possible true result too.
  if (result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

_struct_progress_cell LayoutProgressCell(const _struct_rect& cell, const std::string& text) {
  _struct_progress_cell layout;
  // The test for empty text comes first, since back() must not be called on an empty string.
  layout.bBar = !text.empty() && text.back() == '%';
  if (!layout.bBar) return layout;
  layout.rcFrame = {cell.nLeft + 2, cell.nTop + 1, cell.nRight - 2, cell.nBottom - 1};
  layout.rcBar = {layout.rcFrame.nLeft + 1, layout.rcFrame.nTop + 1, layout.rcFrame.nRight - 1,
                  layout.rcFrame.nBottom - 1};
  // atoi stops at the percent sign. Example: for a cell starting at x 0 the bar area starts at 3;
  // if it is 100 wide, "45%" puts the split at 48.
  layout.nSplit = layout.rcBar.nLeft + MulDivRound(std::atoi(text.c_str()), layout.rcBar.Width(), 100);
  return layout;
}
