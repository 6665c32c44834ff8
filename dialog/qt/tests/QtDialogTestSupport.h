// The Qt dialog under test: Qt's offscreen platform, the English language
// module as the resource module, a sandboxed program folder with a generated
// store, and the real window of dialog 102 with a scripted folder picker and
// recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DialogTestStore.h"
#include "PlatResource.h"
#include "Platform.h"
#include "QtDayList.h"
#include "QtRecoverDialog.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "TestSupport.h"
#include "ZelGen.h"

namespace m4qttest {

constexpr int kDay1 = 20170115;

// One application object for the whole test program, on the offscreen
// platform whatever display the test is started on.
inline void EnsureApplication() {
  if (QApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "dialog_qt_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

class CQtDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    m_pModule = plat::LoadResourceModule(std::string(M4_TEST_MODULE_DIR) + "/zel4enu" + plat::kModuleSuffix);
    ASSERT_NE(m_pModule, nullptr);
    SetResourceModule(m_pModule);
    g_bAutoMode = false;
    g_nSelectDate = 0;
    g_strRecoverPath.clear();
    g_bSecondPass = false;
  }
  void TearDown() override {
    m_pDialog.reset();
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_pModule);
    g_bSecondPass = false;
    SetConfigPath("");
  }

  std::string ProgramFolder() const {
    std::string folder = m_sandbox.ProgramFolder();
    folder.pop_back();
    return folder;
  }
  std::string Store() const { return m_sandbox.Root() + "/store"; }

  void GenerateStore(int days) {
    m4dlgtest::GenerateSmallStore(Store(), ProgramFolder() + "/etc/config4.ini", kDay1, days);
  }

  // The dialog as start-up shows it, with the picker and the message box of
  // the test.
  void Open() {
    m_pDialog = std::make_unique<CQtRecoverDialog>();
    std::string error;
    ASSERT_TRUE(m_pDialog->Create(error)) << error;
    m_fnDefaultMessageBox = View().m_fnMessageBox;
    m_fnDefaultPicker = View().m_fnPicker;
    View().m_fnMessageBox = [this](const std::string& text) { m_arMessage.push_back(text); };
    View().m_fnPicker = [this](const std::string& title, std::string& folder) {
      m_arPickerTitle.push_back(title);
      if (m_quPicker.empty() || !m_quPicker.front()) {
        if (!m_quPicker.empty()) m_quPicker.pop_front();
        return false;
      }
      folder = *m_quPicker.front();
      m_quPicker.pop_front();
      return true;
    };
    m_pDialog->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_pDialog->Window()));
  }

  CQtDlgView& View() { return m_pDialog->View(); }
  CRecoverDlg& Dlg() { return m_pDialog->Dialog(); }
  QTreeWidget* List() { return View().List(); }

  std::vector<int> Checks() {
    std::vector<int> checks;
    for (int row = 0; row < View().GetItemCount(); ++row) checks.push_back(View().GetItemCheck(row));
    return checks;
  }
  QRect CellRect(int row, int column) { return List()->visualRect(List()->model()->index(row, column)); }

  // A click on the check box of a row, where the list's style draws it.
  void ClickRowBox(int row) {
    QStyleOptionViewItem option;
    option.initFrom(List()->viewport());
    option.rect = CellRect(row, 0);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = List()->topLevelItem(row)->text(0);
    option.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    const QRect box = List()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, List());
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, box.center());
  }
  void ClickHeaderBox() {
    QTest::mouseClick(View().Header()->viewport(), Qt::LeftButton, {}, View().Header()->BoxRect().center());
  }
  void ClickControl(int id) {
    QWidget* control = View().Control(id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton);
  }

  m4test::CSandbox m_sandbox;
  plat::CResourceModule* m_pModule = nullptr;
  std::unique_ptr<CQtRecoverDialog> m_pDialog;
  std::vector<std::string> m_arMessage;
  std::vector<std::string> m_arPickerTitle;
  // What the picker returns, in turn: a folder, or nothing for Cancel (also
  // when the list has run out).
  std::deque<std::optional<std::string>> m_quPicker;
  // The window's own message box and picker.
  std::function<void(const std::string&)> m_fnDefaultMessageBox;
  std::function<bool(const std::string&, std::string&)> m_fnDefaultPicker;
};

}  // namespace m4qttest
