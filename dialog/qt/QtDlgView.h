// The repair dialog's window in Qt 6 Widgets: the form of dialog 102 from
// the language module, its controls found by their ids, driven by the
// dialog's logic through IRecoverDlgView.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "RecoverDlg.h"

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CCheckHeaderView;
class CProgressDelegate;

// The dialog window: the close box and Esc go to the logic instead of
// closing the window; only the logic ends it.
class CQtDlgWindow : public QDialog {
 public:
  explicit CQtDlgWindow(QWidget* parent = nullptr) : QDialog(parent) {}
  // Receives the close box and the cancel command (Esc).
  std::function<void()> m_fnClose;
  std::function<void()> m_fnCancel;
  bool m_bCloseRemoved = false;
  // Ends exec() with code.
  void EndModal(int code) { QDialog::done(code); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override {}
};

// Loads the form of dialog 102 from the current resource module; null (and
// a reason in error) when the module has none or it cannot be read.
std::unique_ptr<CQtDlgWindow> LoadDialogForm(std::string& error);

class CQtDlgView : public IRecoverDlgView {
 public:
  // The window's controls are looked up once here.
  explicit CQtDlgView(CQtDlgWindow& window);
  ~CQtDlgView() override;
  CQtDlgView(const CQtDlgView&) = delete;
  CQtDlgView& operator=(const CQtDlgView&) = delete;

  // The logic the window's events go to.
  void Attach(CRecoverDlg* dlg) { m_pDlg = dlg; }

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

  // ---------------------------------------------------------------- parts
  // The message box and the folder picker; by default a QMessageBox with one
  // OK button and string 77 as caption, and a directory chooser.
  std::function<void(const std::string& text)> m_fnMessageBox;
  std::function<bool(const std::string& title, std::string& folder)> m_fnPicker;

  CQtDlgWindow& Window() { return m_window; }
  QTreeWidget* List() const { return m_pList; }
  CCheckHeaderView* Header() const { return m_pHeader; }
  CProgressDelegate* Delegate() const { return m_pDelegate; }
  // The window's timer of id; null before it was first set.
  const QTimer* Timer(unsigned id) const;
  QWidget* Control(int id) const;

 private:
  void ConnectControls();
  void OnCommand(int id);
  QTreeWidgetItem* Item(int row) const;

  CQtDlgWindow& m_window;
  CRecoverDlg* m_pDlg = nullptr;
  QTreeWidget* m_pList = nullptr;
  CCheckHeaderView* m_pHeader = nullptr;
  CProgressDelegate* m_pDelegate = nullptr;
  std::map<int, QPointer<QWidget>> m_mapControl;
  std::map<unsigned, QTimer*> m_mapTimer;
  std::map<int, Qt::Alignment> m_mapColumnAlign;
};
