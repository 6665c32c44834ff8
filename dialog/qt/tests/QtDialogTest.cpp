// The Linux window of the repair dialog through real mouse clicks and
// rendered images, under Qt's offscreen platform.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QFileDialog>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <climits>
#include <chrono>
#include <thread>

#include "CheckListCtrl.h"
#include "QtDialogTestSupport.h"

namespace {

using m4qttest::CQtDialogFixture;

class QtDialogTest : public CQtDialogFixture {};

// The colour of candidates nearest to pixel.
QColor Nearest(const QColor& pixel, const QColor (&candidates)[4]) {
  QColor best;
  int bestDistance = INT_MAX;
  for (const QColor& candidate : candidates) {
    const int dr = pixel.red() - candidate.red();
    const int dg = pixel.green() - candidate.green();
    const int db = pixel.blue() - candidate.blue();
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

// Each language module's form: the caption, every control found by its id
// as the kind the dialog needs, the list wide enough for its three columns.
TEST_F(QtDialogTest, EveryLanguagesFormHasTheControlsOfTheDialog) {
  struct {
    const char* szModule;
    const char* szCaption;
    const char* szBrowse;
  } cases[] = {{"zel4enu", "Mendora4 Index Repair", "Browse..."},
               {"zel4deu", "Mendora4 Indexreparatur", "Durchsuchen..."},
               {"zel4jpn", "Mendora4 インデックス修復", "参照..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szModule);
    plat::CResourceModule* module =
        plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/" + c.szModule + plat::kModuleSuffix);
    ASSERT_NE(module, nullptr);
    SetResourceModule(module);
    std::string error;
    std::unique_ptr<CQtDlgWindow> window = LoadDialogForm(error);
    SetResourceModule(m_pModule);
    plat::FreeResourceModule(module);
    ASSERT_NE(window, nullptr) << error;
    EXPECT_EQ(window->windowTitle().toStdString(), c.szCaption);
    CQtDlgView view(*window);
    EXPECT_NE(qobject_cast<QTreeWidget*>(view.Control(IDC_LIST_DATE)), nullptr);
    EXPECT_NE(qobject_cast<QLabel*>(view.Control(IDC_STATIC_FOLDER)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(view.Control(IDC_CHK_DELETE)), nullptr);
    EXPECT_NE(qobject_cast<QCheckBox*>(view.Control(IDC_CHK_AUTOEXIT)), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(view.Control(IDC_COMBO_CAMERA)), nullptr);
    auto* start = qobject_cast<QPushButton*>(view.Control(IDC_BTN_START));
    auto* browse = qobject_cast<QPushButton*>(view.Control(IDC_BTN_BROWSE));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(browse, nullptr);
    EXPECT_FALSE(start->isDefault()) << "Enter does nothing";
    EXPECT_FALSE(browse->isDefault());
    // The option's whole text fits its box.
    auto* deleteBox = qobject_cast<QCheckBox*>(view.Control(IDC_CHK_DELETE));
    EXPECT_LE(deleteBox->sizeHint().width(), deleteBox->width()) << deleteBox->text().toStdString();
    EXPECT_EQ(browse->text().toStdString(), c.szBrowse);
    EXPECT_EQ(view.Control(IDC_LIST_DATE)->objectName().toStdString(), "ctl1000");
    EXPECT_GE(view.Control(IDC_LIST_DATE)->width(), 100 + 200 + 267);
    EXPECT_TRUE(window->rect().contains(view.Control(IDC_BTN_START)->geometry()));
  }
}

// The header box and the rows' boxes, clicked with the mouse.
TEST_F(QtDialogTest, TheHeaderBoxAndTheRowBoxesFollowEachOther) {
  GenerateStore(3);
  Open();
  ASSERT_EQ(View().GetItemCount(), 3);
  EXPECT_EQ(View().GetItemText(0, 0), "2017/ 1/15");
  EXPECT_EQ(View().GetItemText(2, 1), "0 %");
  constexpr int kTick = CHECK_TICKED;
  constexpr int kClear = CHECK_CLEARED;
  struct {
    const char* szStep;
    int nRow;  // -1: the header box
    std::vector<int> arChecks;
    int nHeader;
  } steps[] = {
      {"clearing one row clears the header", 1, {kTick, kClear, kTick}, kClear},
      {"ticking it again ticks the header", 1, {kTick, kTick, kTick}, kTick},
      {"one row cleared", 0, {kClear, kTick, kTick}, kClear},
      {"the header box ticks every row", -1, {kTick, kTick, kTick}, kTick},
      {"a second click clears every row", -1, {kClear, kClear, kClear}, kClear},
      {"one row ticked, the header stays cleared", 2, {kClear, kClear, kTick}, kClear},
  };
  EXPECT_EQ(Checks(), (std::vector<int>{kTick, kTick, kTick}));
  EXPECT_EQ(View().GetHeaderCheck(), kTick);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.szStep);
    if (step.nRow < 0) ClickHeaderBox();
    else ClickRowBox(step.nRow);
    EXPECT_EQ(Checks(), step.arChecks);
    EXPECT_EQ(View().GetHeaderCheck(), step.nHeader);
  }
  // A click on another section of the header changes nothing.
  const QHeaderView* header = View().Header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 20, header->height() / 2));
  EXPECT_EQ(Checks(), (std::vector<int>{kClear, kClear, kTick}));
}

// During a run the rows keep the ticks of its start, whatever is clicked.
TEST_F(QtDialogTest, ClicksDuringARunAreUndone) {
  GenerateStore(3);
  Open();
  ClickRowBox(1);
  // The worker waits at its first file until the test lets it go on.
  std::atomic<bool> atFile{false};
  std::atomic<bool> release{false};
  Dlg().m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    if (point != ECancelPoint::BeforeFile || atFile.exchange(true)) return;
    for (int i = 0; i < 4000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ClickControl(IDC_BTN_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return atFile.load(); }, 20000));
  EXPECT_EQ(View().Control(IDC_BTN_START)->property("text").toString().toStdString(), LoadStringAnsi(65));
  EXPECT_FALSE(View().Control(IDC_BTN_BROWSE)->isEnabled());
  EXPECT_FALSE(View().Control(IDC_COMBO_CAMERA)->isEnabled());

  const std::vector<int> atStart = {CHECK_TICKED, CHECK_CLEARED, CHECK_TICKED};
  for (int row : {0, 1, 2}) {
    SCOPED_TRACE(row);
    ClickRowBox(row);
    EXPECT_EQ(Checks(), atStart);
    EXPECT_EQ(View().GetHeaderCheck(), CHECK_CLEARED);
  }
  ClickHeaderBox();
  EXPECT_EQ(Checks(), atStart);
  EXPECT_EQ(View().GetHeaderCheck(), CHECK_CLEARED) << "the header shows whether every row is ticked";

  // The close box cancels the run and keeps the window; the lock ends with
  // the run.
  m_pDialog->Window().close();
  EXPECT_TRUE(m_pDialog->Window().isVisible());
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().m_bNowDoing; }, 30000));
  EXPECT_TRUE(m_pDialog->Window().isVisible());
  EXPECT_EQ(View().Control(IDC_BTN_START)->property("text").toString().toStdString(), LoadStringAnsi(64));
  EXPECT_TRUE(View().Control(IDC_BTN_BROWSE)->isEnabled());
  ClickRowBox(1);
  EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
  EXPECT_EQ(View().GetHeaderCheck(), CHECK_TICKED);
}

// Enter, the OK command, does nothing: it neither starts a run nor cancels
// the running one, wherever the focus is in the dialog's set-up.
TEST_F(QtDialogTest, EnterNeitherStartsNorCancelsARun) {
  GenerateStore(1);
  Open();
  QApplication::setActiveWindow(&m_pDialog->Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m_pDialog->Window()));
  List()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->hasFocus(); }, 5000));
  auto pressEnter = [&] {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(List(), key);
      QTest::keyClick(&m_pDialog->Window(), key);
    }
    QCoreApplication::processEvents();
  };
  pressEnter();
  EXPECT_FALSE(Dlg().m_bNowDoing) << "no run started";
  EXPECT_TRUE(m_pDialog->Window().isVisible());

  // The worker waits at its first file until the test lets it go on.
  std::atomic<bool> atFile{false};
  std::atomic<bool> release{false};
  Dlg().m_process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    if (point != ECancelPoint::BeforeFile || atFile.exchange(true)) return;
    for (int i = 0; i < 4000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ClickControl(IDC_BTN_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return atFile.load(); }, 20000));
  ASSERT_TRUE(List()->hasFocus()) << "the start gives the list the focus";
  pressEnter();
  EXPECT_TRUE(Dlg().m_bNowDoing);
  EXPECT_EQ(Dlg().m_process.GetRunState(), RECOVER_RUNNING) << "no cancel requested";
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().m_bNowDoing && !g_bSecondPass; }, 60000));
  EXPECT_EQ(View().GetItemText(0, 1), "100 %");
}

// Space ticks or clears the current row whichever of its cells is current,
// as the system's list view does.
TEST_F(QtDialogTest, SpaceTicksTheCurrentRowFromAnyColumn) {
  GenerateStore(3);
  Open();
  QApplication::setActiveWindow(&m_pDialog->Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m_pDialog->Window()));
  List()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->hasFocus(); }, 5000));
  for (int column : {0, 1, 2}) {
    SCOPED_TRACE(column);
    List()->setCurrentIndex(List()->model()->index(1, column));
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_CLEARED, CHECK_TICKED}));
    EXPECT_EQ(View().GetHeaderCheck(), CHECK_CLEARED);
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_EQ(Checks(), (std::vector<int>{CHECK_TICKED, CHECK_TICKED, CHECK_TICKED}));
    EXPECT_EQ(View().GetHeaderCheck(), CHECK_TICKED);
  }
}

// The automatic exit's timer is a precise one: a coarse timer may expire up
// to 5 % early.
TEST_F(QtDialogTest, TheAutomaticExitRunsOnAPreciseTimerOfFiveSeconds) {
  GenerateStore(1);
  Open();
  ClickControl(IDC_BTN_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg().m_bNowDoing && !g_bSecondPass; }, 60000));
  const QTimer* timer = View().Timer(TIMER_AUTO_EXIT);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(timer->interval(), 5000);
  EXPECT_TRUE(timer->isActive());
  EXPECT_LE(timer->remainingTime(), 5000);
  EXPECT_EQ(View().Timer(TIMER_PROGRESS)->timerType(), Qt::PreciseTimer);
}

// The list as Windows shows it: grid lines between the cells, the date to the
// left after the row's box, with room on both sides, the bar filled with the
// highlight colour of the palette.
TEST_F(QtDialogTest, TheListHasGridLinesTheDateOnTheLeftAndBarsInTheHighlightColour) {
  GenerateStore(3);
  Open();
  List()->clearSelection();
  List()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  const _struct_bar_colors& colors = View().Delegate()->Colors();
  EXPECT_TRUE(View().Delegate()->GridLines());
  ASSERT_NE(colors.clrGrid, colors.clrTextBk);
  EXPECT_EQ(colors.clrHotLight, List()->palette().color(QPalette::Active, QPalette::Highlight));
  EXPECT_NE(colors.clrHotLight, QColor(0, 0, 255)) << "not pure blue";
  View().SetItemText(0, 1, PercentText(50));

  const QImage image = List()->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      const QRect cell = CellRect(row, column);
      EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), colors.clrGrid) << "the line on the right";
      EXPECT_EQ(image.pixelColor(cell.center().x(), cell.bottom()), colors.clrGrid) << "the line below";
    }
  }
  // The date: left-aligned in list and header, its text clear of the box
  // before it and of the line after it.
  EXPECT_EQ(List()->topLevelItem(0)->textAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(List()->headerItem()->textAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  const QRect date = CellRect(0, 0);
  int textRight = -1;
  for (int x = date.left(); x < date.right(); ++x) {
    for (int y = date.top() + 1; y < date.bottom() - 1; ++y) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.lightness() < 96) textRight = std::max(textRight, x);
    }
  }
  ASSERT_GE(textRight, 0) << "the box and the date are drawn";
  EXPECT_GE(date.right() - textRight, 4) << "room between the date and the line after it";
}

// The header reaches the list's right edge, as the list's own header does:
// the room after the last section is drawn as an empty section, not left
// blank; the title of the first column follows its box.
TEST_F(QtDialogTest, TheHeaderSpansTheWholeListAndTheFirstTitleFollowsItsBox) {
  GenerateStore(1);
  Open();
  CCheckHeaderView* header = View().Header();
  ASSERT_LT(header->length(), header->viewport()->width()) << "the sections end before the list does";
  const QImage image = header->viewport()->grab().toImage();
  const int lastEnd = header->sectionViewportPosition(2) + header->sectionSize(2);
  for (int y = 2; y < image.height() - 2; ++y) {
    EXPECT_EQ(image.pixelColor(image.width() - 3, y), image.pixelColor(lastEnd - 4, y)) << y;
  }
  // The title of column 0 is drawn after the box, not under it.
  const QRect box = header->BoxRect();
  const int titleLeft = header->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, header);
  EXPECT_LE(box.right(), titleLeft + header->sectionViewportPosition(0) + 4);
  EXPECT_FALSE(List()->headerItem()->icon(0).isNull()) << "the room kept for the box";
}

// The percent cells as drawn: the split point and the two text colours.
TEST_F(QtDialogTest, PercentCellsAreDrawnAsBarsWithTheTextInTwoColours) {
  GenerateStore(3);
  Open();
  const int percents[] = {0, 45, 100};
  for (int row = 0; row < 3; ++row) View().SetItemText(row, 1, PercentText(percents[row]));
  View().SetItemText(0, 2, "Done");
  List()->clearSelection();
  const _struct_bar_colors& colors = View().Delegate()->Colors();
  const QColor distinct[] = {colors.clrText, colors.clrTextBk, colors.clrHotLight, colors.clrFace};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) ASSERT_NE(distinct[i], distinct[j]) << "the palette's colours differ";

  const QImage image = List()->viewport()->grab().toImage();
  const qreal scale = image.devicePixelRatio();
  ASSERT_EQ(scale, 1.0);
  auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(percents[row]);
    const QRect cell = CellRect(row, 1);
    const _struct_progress_cell layout =
        LayoutProgressCell({cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()},
                           View().GetItemText(row, 1));
    ASSERT_TRUE(layout.bBar);
    const _struct_rect& bar = layout.rcBar;
    EXPECT_EQ(layout.nSplit, bar.nLeft + (bar.Width() * percents[row] + 50) / 100);
    const int middle = (bar.nTop + bar.nBottom) / 2;
    // The frame in the text colour, the cell around it in the window colour.
    EXPECT_EQ(at(layout.rcFrame.nLeft, middle), colors.clrText);
    EXPECT_EQ(at(cell.left(), middle), colors.clrTextBk);
    // Filled up to the split point: every column of the bar shows its fill
    // colour between the glyphs, and never the other one.
    for (int x = bar.nLeft; x < bar.nRight; ++x) {
      int hot = 0, face = 0;
      for (int y = bar.nTop; y < bar.nBottom; ++y) {
        hot += at(x, y) == colors.clrHotLight;
        face += at(x, y) == colors.clrFace;
      }
      const bool filled = x < layout.nSplit;
      ASSERT_TRUE(filled ? hot > 0 && face == 0 : face > 0 && hot == 0)
          << "x " << x - bar.nLeft << " of " << bar.Width() << " split " << layout.nSplit - bar.nLeft;
    }
    // The text: window colour over the filled part only, text colour over the
    // empty part only (each pixel taken as the nearest of the four colours:
    // the glyphs' edges are blended into the fill).
    int windowOnFilled = 0, textOnFilled = 0, windowOnEmpty = 0, textOnEmpty = 0;
    for (int y = bar.nTop; y < bar.nBottom; ++y) {
      for (int x = bar.nLeft; x < bar.nRight; ++x) {
        const QColor nearest = Nearest(at(x, y), distinct);
        const bool filled = x < layout.nSplit;
        if (nearest == colors.clrTextBk) ++(filled ? windowOnFilled : windowOnEmpty);
        if (nearest == colors.clrText) ++(filled ? textOnFilled : textOnEmpty);
      }
    }
    EXPECT_EQ(textOnFilled, 0);
    EXPECT_EQ(windowOnEmpty, 0);
    EXPECT_EQ(windowOnFilled > 0, percents[row] > 0);
    EXPECT_EQ(textOnEmpty > 0, percents[row] < 100);
  }
  // A cell whose text does not end in "%" is drawn as text, without a bar.
  const QRect status = CellRect(0, 2);
  int hot = 0;
  for (int x = status.left(); x <= status.right(); ++x)
    hot += image.pixelColor(x, status.center().y()) == colors.clrHotLight;
  EXPECT_EQ(hot, 0);
}

// The focused list paints the percent cell of its selected row in the
// highlight colour around the bar.
TEST_F(QtDialogTest, TheSelectedRowOfTheFocusedListIsHighlightedAroundTheBar) {
  GenerateStore(1);
  Open();
  QApplication::setActiveWindow(&m_pDialog->Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&m_pDialog->Window()));
  List()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return List()->hasFocus(); }, 5000));
  // Selected without being the current item, so that no focus frame is
  // drawn over the row.
  List()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  List()->topLevelItem(0)->setSelected(true);
  const QRect cell = CellRect(0, 1);
  QImage image = List()->viewport()->grab().toImage();
  EXPECT_EQ(image.pixelColor(cell.left(), cell.center().y()), View().Delegate()->Colors().clrHiLight);
  // Without the focus the cell is the window colour again.
  View().Control(IDC_CHK_DELETE)->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !List()->hasFocus(); }, 5000));
  image = List()->viewport()->grab().toImage();
  EXPECT_EQ(image.pixelColor(cell.left(), cell.center().y()), View().Delegate()->Colors().clrTextBk);
}

// The folder picker is titled with string 55; what it returns is refused
// with a message and the picker opens again, until a folder is acceptable
// or the picker is cancelled.
TEST_F(QtDialogTest, ThePickersRefusalsAndTheAcceptedFolder) {
  GenerateStore(1);
  Open();
  const std::string base = m_sandbox.Root() + "/picked";
  // Folders whose paths are 128 and 129 bytes long, with a day folder each.
  auto folderOfLength = [&](size_t length) {
    std::string path = base + "/" + std::string(length - base.size() - 1, 'a');
    m4test::MakeFolders(path + "/zel_20170301");
    return path;
  };
  const std::string ok128 = folderOfLength(128);
  const std::string long129 = folderOfLength(129);
  ASSERT_EQ(ok128.size(), 128u);

  m_quPicker = {std::string(), base + "/missing", "/" + Store(), long129, std::nullopt};
  ClickControl(IDC_BTN_BROWSE);
  EXPECT_EQ(m_arMessage, (std::vector<std::string>{
                             LoadStringAnsi(57), LoadStringAnsi(57), LoadStringAnsi(56),
                             FormatInserts(LoadStringAnsi(75), {"128", "64", long129})}));
  EXPECT_EQ(m_arPickerTitle, std::vector<std::string>(5, LoadStringAnsi(55)));
  EXPECT_EQ(View().Control(IDC_STATIC_FOLDER)->property("text").toString().toStdString(), Store())
      << "a cancelled picker changes nothing";
  EXPECT_EQ(View().GetItemCount(), 1);

  m_arMessage.clear();
  m_quPicker = {ok128};
  ClickControl(IDC_BTN_BROWSE);
  EXPECT_TRUE(m_arMessage.empty());
  EXPECT_EQ(View().Control(IDC_STATIC_FOLDER)->property("text").toString().toStdString(), ok128);
  ASSERT_EQ(View().GetItemCount(), 1);
  EXPECT_EQ(View().GetItemText(0, 0), "2017/ 3/ 1");
  EXPECT_EQ(Checks(), std::vector<int>{CHECK_TICKED});
  EXPECT_EQ(qobject_cast<QComboBox*>(View().Control(IDC_COMBO_CAMERA))->currentIndex(), 0);
}

// Choosing a camera in the combo box shows the days of its save folder.
TEST_F(QtDialogTest, ACameraChosenInTheComboBoxShowsItsFolder) {
  GenerateStore(3);
  const std::string other = m_sandbox.Root() + "/camera2";
  m4test::MakeFolders(other + "/zel_20170401");
  ASSERT_TRUE(plat::WriteProfileString("CAMERA_00002", "CamSaveFolder", other, ProgramFolder() + "/etc/config4.ini"));
  Open();
  auto* combo = qobject_cast<QComboBox*>(View().Control(IDC_COMBO_CAMERA));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0).toStdString(), LoadStringAnsi(IDS_ALL_CAMERAS));
  EXPECT_EQ(combo->itemText(2).toStdString(), "Camera 2");
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(View().Control(IDC_STATIC_FOLDER)->property("text").toString().toStdString(), other);
  ASSERT_EQ(View().GetItemCount(), 1);
  EXPECT_EQ(View().GetItemText(0, 0), "2017/ 4/ 1");
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(View().Control(IDC_STATIC_FOLDER)->property("text").toString().toStdString(), Store())
      << "camera 1 saves into the common folder";
  EXPECT_EQ(View().GetItemCount(), 3);
}

// The window's own boxes: the message box has one OK button and the
// program's title; the folder picker is a directory chooser titled with
// string 55 that starts at the folder, and cancelling it keeps the folder.
TEST_F(QtDialogTest, TheMessageBoxAndThePickerOfTheWindow) {
  GenerateStore(1);
  Open();
  EXPECT_FALSE(m_pDialog->Window().windowIcon().isNull()) << "icon 130 of the module";
  std::string title;
  std::vector<std::string> buttons;
  std::string text;
  // Reads the modal box that the call below opens, then closes it.
  auto inspect = [&](auto close) {
    QTimer::singleShot(50, [&, close] {
      QWidget* modal = nullptr;
      for (int i = 0; i < 100 && !modal; ++i) {
        modal = QApplication::activeModalWidget();
        if (!modal) QTest::qWait(20);
      }
      if (!modal) return;
      title = modal->windowTitle().toStdString();
      for (auto* button : modal->findChildren<QAbstractButton*>()) {
        if (button->isVisible()) buttons.push_back(button->text().remove('&').toStdString());
      }
      if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text().toStdString();
      if (auto* chooser = qobject_cast<QFileDialog*>(modal)) text = chooser->directory().absolutePath().toStdString();
      close(modal);
    });
  };
  inspect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
  m_fnDefaultMessageBox("The folder is gone.");
  EXPECT_EQ(title, LoadStringAnsi(IDS_PROGRAM_TITLE));
  EXPECT_EQ(text, "The folder is gone.");
  EXPECT_EQ(buttons, std::vector<std::string>{"OK"});

  title.clear();
  inspect([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  std::string folder = Store();
  EXPECT_FALSE(m_fnDefaultPicker(LoadStringAnsi(IDS_PICKER_TITLE), folder));
  EXPECT_EQ(title, LoadStringAnsi(IDS_PICKER_TITLE));
  EXPECT_EQ(text, Store()) << "the chooser starts at the folder";
  EXPECT_EQ(folder, Store());
}

// Esc and the close box go to the dialog: while idle they end it, once.
TEST_F(QtDialogTest, EscapeEndsTheIdleDialogAndItIsDestroyedOnce) {
  GenerateStore(1);
  Open();
  QTimer::singleShot(0, &m_pDialog->Window(), [&] {
    QTest::keyClick(&m_pDialog->Window(), Qt::Key_Escape);
  });
  m_pDialog->Window().exec();
  EXPECT_FALSE(m_pDialog->Window().isVisible());
  m_pDialog->Destroy();
  m_pDialog->Destroy();
  const std::string log = m4test::ReadFile(ProgramFolder() + "/logs/recover/" +
                                           m4test::SortedNames(ProgramFolder() + "/logs/recover").front());
  size_t count = 0;
  for (size_t at = log.find("{1010}"); at != std::string::npos; at = log.find("{1010}", at + 1)) ++count;
  EXPECT_EQ(count, 1u);
}

}  // namespace
