// The day list's boxes, the header box and the check lock, through a list
// that reports every real change of a row as the list control does; the
// layout of a percent cell; the insert notation of the messages.
#include <gtest/gtest.h>

#include "CheckListCtrl.h"
#include "FakeDlgView.h"
#include "RecoverDlg.h"

namespace {

using m4dlgtest::CFakeDlgView;

// Drives the day list's check logic against an in-memory window. A simulated click goes through
// SetItemCheck, which reports back to the list through OnItemChanged; there the header box is
// brought up to date and, under a lock, the click is undone. The fixture links view and list
// before it inserts its three rows. The plain tests at the end call free functions and need no
// window.
class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this link SetItemCheck would change a row silently, and neither the header box nor
    // the lock would react to ClickRow.
    m_view.m_pList = &m_list;
    m_list.InitCheckHeader();
    for (const char* day : {"2017/ 1/15", "2017/ 1/16", "2017/ 1/17"}) m_view.InsertItem(m_view.GetItemCount(), day);
  }
  std::vector<int> Checked() const {
    std::vector<int> rows;
    m_list.GetCheckedItems(rows);
    return rows;
  }

  CFakeDlgView m_view;
  // Holds a reference to m_view, so it has to be declared after it.
  CCheckListCtrl m_list{m_view};
};

const std::vector<int> kAllTicked = {CHECK_TICKED, CHECK_TICKED, CHECK_TICKED};
const std::vector<int> kAllCleared = {CHECK_CLEARED, CHECK_CLEARED, CHECK_CLEARED};

TEST_F(CheckListTest, TheHeaderBoxTicksEveryRowThenClearsEveryRow) {
  m_list.CheckAllItems();
  // Leaves a mixed list: the next header click must tick the two remaining rows' neighbour too,
  // not clear the list.
  m_view.ClickRow(1);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);

  m_list.m_checkHead.OnItemClicked(0);
  EXPECT_EQ(m_view.Checks(), kAllTicked);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_TICKED);

  m_list.m_checkHead.OnItemClicked(0);
  EXPECT_EQ(m_view.Checks(), kAllCleared);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);

  m_list.m_checkHead.OnItemClicked(1);  // another column's header: nothing
  EXPECT_EQ(m_view.Checks(), kAllCleared);
}

TEST_F(CheckListTest, TheHeaderBoxFollowsTheRows) {
  m_list.CheckAllItems();
  m_view.ClickRow(2);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);
  EXPECT_EQ(Checked(), (std::vector<int>{0, 1}));
  m_view.ClickRow(2);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_TICKED);
}

TEST_F(CheckListTest, TheLockKeepsTheRowsOfTheRunsStart) {
  m_list.CheckAllItems();
  m_view.ClickRow(0);
  m_list.Lock(Checked());  // rows 1 and 2

  m_view.ClickRow(1);
  EXPECT_EQ(Checked(), (std::vector<int>{1, 2}));
  m_view.ClickRow(0);
  EXPECT_EQ(Checked(), (std::vector<int>{1, 2}));
  m_list.m_checkHead.OnItemClicked(0);
  EXPECT_EQ(Checked(), (std::vector<int>{1, 2}));
  // Clicked twice because the header box alternates: one click tries to tick the unlocked row 0,
  // the other to clear the locked rows 1 and 2.
  m_list.m_checkHead.OnItemClicked(0);
  EXPECT_EQ(Checked(), (std::vector<int>{1, 2}));
  // The header ends showing whether every row is ticked.
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);

  m_list.Unlock();
  m_view.ClickRow(1);
  EXPECT_EQ(Checked(), (std::vector<int>{2}));
}

TEST_F(CheckListTest, TheDayOfTheCommandLineIsTickedAndShown) {
  m_list.CheckSelectDate(20170116);
  EXPECT_EQ(m_view.Checks(), (std::vector<int>{CHECK_CLEARED, CHECK_TICKED, CHECK_CLEARED}));
  EXPECT_EQ(m_view.m_arVisible, (std::vector<int>{1}));
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);

  CFakeDlgView single;
  CCheckListCtrl list(single);
  single.m_pList = &list;
  list.InitCheckHeader();
  single.InsertItem(0, "2017/ 1/17");
  list.CheckSelectDate(20170117);
  EXPECT_EQ(single.GetHeaderCheck(), CHECK_TICKED);

  // No row can report a change here, so the header state has to come from the list's own calls.
  CFakeDlgView empty;
  CCheckListCtrl emptyList(empty);
  emptyList.InitCheckHeader();
  emptyList.CheckSelectDate(20170117);
  EXPECT_EQ(empty.GetHeaderCheck(), CHECK_TICKED);  // 0 of 0 rows
}

TEST_F(CheckListTest, TheHeaderBoxIsInstalledOnce) {
  // SetUp has already made the first call; this second one must not install the box again.
  m_list.InitCheckHeader();
  EXPECT_EQ(m_view.m_nHeaderInstalls, 1);
  EXPECT_EQ(m_view.GetHeaderCheck(), CHECK_CLEARED);
}

TEST(DayFromListText, ReadsTheDaysOfTheListsOwnTexts) {
  EXPECT_EQ(DayFromListText("2017/ 1/ 1"), 20170101);
  EXPECT_EQ(DayFromListText("2016/12/31"), 20161231);
  // The value is year * 10000 + month * 100 + day, and parts that are not there count as 0.
  EXPECT_EQ(DayFromListText("2017"), 20170000);
}

struct _struct_bar_case {
  const char* szText;
  bool bBar;
  int nSplit;
};

TEST(ProgressCell, TheSplitPointFollowsThePercent) {
  const _struct_rect cell{10, 20, 210, 38};
  // The cell is 200 wide. The frame loses 2 on each side and the bar 1 more, giving 13 to 207, a
  // width of 194. 45 % of 194 is 87.3, rounded to 87, so the split lies at 13 + 87 = 100.
  const _struct_bar_case cases[] = {
      {"0 %", true, 13}, {"45 %", true, 13 + 87}, {"100 %", true, 207}, {"Done", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    const _struct_progress_cell layout = LayoutProgressCell(cell, c.szText);
    EXPECT_EQ(layout.bBar, c.bBar) << c.szText;
    if (!c.bBar) continue;
    EXPECT_EQ(layout.rcFrame.nLeft, 12);
    EXPECT_EQ(layout.rcFrame.nTop, 21);
    EXPECT_EQ(layout.rcFrame.nRight, 208);
    EXPECT_EQ(layout.rcFrame.nBottom, 37);
    EXPECT_EQ(layout.rcBar.nLeft, 13);
    EXPECT_EQ(layout.rcBar.nRight, 207);
    EXPECT_EQ(layout.nSplit, c.nSplit) << c.szText;
    EXPECT_EQ(layout.FilledPart().Width() + layout.EmptyPart().Width(), layout.rcBar.Width());
  }
}

TEST(MulDivRound, RoundsHalfAwayFromZeroAndRefusesZero) {
  EXPECT_EQ(MulDivRound(45, 194, 100), 87);
  EXPECT_EQ(MulDivRound(1, 1, 2), 1);
  EXPECT_EQ(MulDivRound(-1, 1, 2), -1);
  EXPECT_EQ(MulDivRound(50, 3, 100), 2);
  // A zero divisor gives -1, and so does a quotient too large for an int; -1 is also a real
  // result, as for -1 * 1 / 2 above.
  EXPECT_EQ(MulDivRound(1, 1, 0), -1);
  EXPECT_EQ(MulDivRound(2000000000, 2000000000, 1), -1);
}

TEST(FormatInserts, FillsNumberedInsertsInAnyOrder) {
  EXPECT_EQ(FormatInserts("at most %1 bytes (%2).\n%3", {"128", "64", "/x"}), "at most 128 bytes (64).\n/x");
  // Inserts count from 1. "%%" gives one percent sign, "%4" has no fourth insert and gives
  // nothing, and a lone "%" at the end stays.
  EXPECT_EQ(FormatInserts("%3-%1 %% %4 %", {"a", "b", "c"}), "c-a %  %");
  // Both digits belong to the number; read as "%1" followed by "2" it would give "12".
  EXPECT_EQ(FormatInserts("%12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "twelve"}), "twelve");
}

}  // namespace
