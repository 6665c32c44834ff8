// A window for the dialog's logic that keeps its controls in memory and
// whose timers and posted commands the test delivers: the list reports every
// real change of a row's box to the logic, as the list control does.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecoverDlg.h"

namespace m4dlgtest {

struct _struct_fake_row {
  std::vector<std::string> arText = std::vector<std::string>(3);
  int nCheck = CHECK_CLEARED;
};

class CFakeDlgView : public IRecoverDlgView {
 public:
  // ---------------------------------------------------------------- ICheckListView
  int GetItemCount() const override { return static_cast<int>(m_arRow.size()); }
  int GetItemCheck(int row) const override { return InRange(row) ? m_arRow[static_cast<size_t>(row)].nCheck : 0; }
  void SetItemCheck(int row, int image) override {
    if (!InRange(row) || m_arRow[static_cast<size_t>(row)].nCheck == image) return;
    m_arRow[static_cast<size_t>(row)].nCheck = image;
    if (m_pList) m_pList->OnItemChanged(kListChangedState);
  }
  int GetHeaderCheck() const override { return m_nHeader; }
  void SetHeaderCheck(int image) override { m_nHeader = image; }
  void InstallHeaderCheck() override { ++m_nHeaderInstalls; }
  std::string GetItemText(int row, int column) const override {
    return InRange(row) ? m_arRow[static_cast<size_t>(row)].arText[static_cast<size_t>(column)] : std::string();
  }
  void EnsureVisible(int row) override { m_arVisible.push_back(row); }

  // ---------------------------------------------------------------- IRecoverDlgView
  void InsertColumn(int column, const std::string& title, EColumnAlign align, int width) override {
    m_arColumn.push_back({column, title, align, width});
  }
  void AddListExtendedStyle(unsigned style) override { m_nListStyle |= style; }
  void InsertItem(int row, const std::string& text) override {
    _struct_fake_row added;
    added.arText[0] = text;
    m_arRow.insert(m_arRow.begin() + row, added);
  }
  void SetItemText(int row, int column, const std::string& text) override {
    if (InRange(row)) m_arRow[static_cast<size_t>(row)].arText[static_cast<size_t>(column)] = text;
  }
  void DeleteAllItems() override { m_arRow.clear(); }
  void FocusList() override {}
  void SetControlText(int id, const std::string& text) override { m_mapText[id] = text; }
  void EnableControl(int id, bool enable) override { m_mapEnabled[id] = enable; }
  int GetControlCheck(int id) const override {
    auto it = m_mapCheck.find(id);
    return it == m_mapCheck.end() ? 0 : it->second;
  }
  void SetControlCheck(int id, int check) override { m_mapCheck[id] = check; }
  void DisableAllControls() override {
    for (int id : {IDC_LIST_DATE, IDC_BTN_START, IDC_STATIC_FOLDER, IDC_CHK_DELETE, IDC_CHK_AUTOEXIT, IDC_BTN_BROWSE,
                   IDC_COMBO_CAMERA})
      m_mapEnabled[id] = false;
  }
  void RemoveCloseCommand() override { m_bCloseRemoved = true; }
  void AddComboEntry(const std::string& text, int data) override { m_arCombo.emplace_back(text, data); }
  void SelectComboEntry(int index) override { m_nComboSel = index; }
  int GetComboSelectionData() const override {
    return m_nComboSel >= 0 && m_nComboSel < static_cast<int>(m_arCombo.size())
               ? m_arCombo[static_cast<size_t>(m_nComboSel)].second
               : 0;
  }
  void SetTimer(unsigned id, int milliseconds) override { m_mapTimer[id] = milliseconds; }
  // The timers' clock stands still until the test moves it.
  std::chrono::steady_clock::time_point Now() const override { return m_tpNow; }
  void KillTimer(unsigned id) override { m_mapTimer.erase(id); }
  void PostCommand(int id) override { m_quPosted.push_back(id); }
  void PostQuit() override { m_bQuit = true; }
  void EndDialog() override { m_bEnded = true; }
  void WaitMilliseconds(int milliseconds) override { m_nWaitedMs += milliseconds; }
  void MessageBox(const std::string& text) override { m_arMessage.push_back(text); }
  bool BrowseFolder(const std::string& title, std::string& folder) override {
    m_strPickerTitle = title;
    m_arPickerStart.push_back(folder);
    if (m_quPicker.empty() || !m_quPicker.front()) {
      if (!m_quPicker.empty()) m_quPicker.pop_front();
      return false;
    }
    folder = *m_quPicker.front();
    m_quPicker.pop_front();
    return true;
  }

  // ---------------------------------------------------------------- the test's side
  bool IsEnabled(int id) const {
    auto it = m_mapEnabled.find(id);
    return it == m_mapEnabled.end() || it->second;
  }
  bool IsArmed(unsigned id) const { return m_mapTimer.count(id) != 0; }
  // Delivers what the message loop would: posted commands, then the
  // progress timer (after a short real pause: the worker runs for real).
  // Returns when the loop would end (quit or end of the dialog: the window is
  // destroyed), or when only the auto-exit timer or nothing is left.
  void Pump(CRecoverDlg& dlg, int maxSeconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    while (!m_bQuit && !m_bEnded && std::chrono::steady_clock::now() < deadline) {
      if (!m_quPosted.empty()) {
        const int id = m_quPosted.front();
        m_quPosted.pop_front();
        if (id == IDC_BTN_START) dlg.OnStartButton();
      } else if (IsArmed(TIMER_PROGRESS)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dlg.OnTimer(TIMER_PROGRESS);
      } else {
        return;
      }
    }
    if (m_bQuit || m_bEnded) Destroy(dlg);
  }
  // Fires the auto-exit timer as its time runs out: the clock moves on by
  // the timer's period, less earlyMs for a timer that expires early.
  void FireAutoExit(CRecoverDlg& dlg, int earlyMs = 0) {
    ASSERT_TRUE(IsArmed(TIMER_AUTO_EXIT));
    m_tpNow += std::chrono::milliseconds(m_mapTimer[TIMER_AUTO_EXIT] - earlyMs);
    dlg.OnTimer(TIMER_AUTO_EXIT);
    if (m_bQuit || m_bEnded) Destroy(dlg);
  }
  void Destroy(CRecoverDlg& dlg) {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    dlg.OnDestroy();
  }
  // Checks or clears a row as a click would.
  void ClickRow(int row) { SetItemCheck(row, GetItemCheck(row) == CHECK_TICKED ? CHECK_CLEARED : CHECK_TICKED); }
  std::vector<int> Checks() const {
    std::vector<int> checks;
    for (const auto& row : m_arRow) checks.push_back(row.nCheck);
    return checks;
  }
  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (const auto& row : m_arRow) texts.push_back(row.arText[static_cast<size_t>(column)]);
    return texts;
  }

  struct _struct_column {
    int nColumn;
    std::string strTitle;
    EColumnAlign nAlign;
    int nWidth;
  };

  CCheckListCtrl* m_pList = nullptr;  // told of every real change of a row's box
  std::vector<_struct_fake_row> m_arRow;
  int m_nHeader = CHECK_NONE;
  int m_nHeaderInstalls = 0;
  std::vector<_struct_column> m_arColumn;
  unsigned m_nListStyle = 0;
  std::vector<int> m_arVisible;
  std::map<int, std::string> m_mapText;
  std::map<int, bool> m_mapEnabled;
  std::map<int, int> m_mapCheck;
  bool m_bCloseRemoved = false;
  std::vector<std::pair<std::string, int>> m_arCombo;
  int m_nComboSel = -1;
  std::map<unsigned, int> m_mapTimer;
  std::chrono::steady_clock::time_point m_tpNow{};
  std::deque<int> m_quPosted;
  bool m_bQuit = false;
  bool m_bEnded = false;
  bool m_bDestroyed = false;
  int m_nWaitedMs = 0;
  std::vector<std::string> m_arMessage;
  // What the picker returns, in turn: a folder, or nothing for Cancel (also
  // when the list has run out).
  std::deque<std::optional<std::string>> m_quPicker;
  std::string m_strPickerTitle;
  std::vector<std::string> m_arPickerStart;

 private:
  bool InRange(int row) const { return row >= 0 && row < static_cast<int>(m_arRow.size()); }
};

}  // namespace m4dlgtest
