// The repair dialog as start-up runs it on Linux: the window of dialog 102
// from the language module, its view and the dialog's logic.
#pragma once

#include <memory>
#include <string>

#include "QtDlgView.h"
#include "Recover.h"

class CQtRecoverDialog : public IRecoverDialog {
 public:
  CQtRecoverDialog() = default;
  ~CQtRecoverDialog() override;

  // Without a display only the automatic mode runs (on Qt's offscreen
  // platform); then Create. False, with the reason, when it cannot be shown.
  bool Prepare(std::string& reason) override;
  // Loads the window and makes its view and logic; false (and a reason in
  // error) when the form cannot be loaded. The window is not shown yet.
  bool Create(std::string& error);
  // Initialises the dialog (icon, OnInitDialog) and shows it without a loop
  // of its own.
  void Show();
  // Create (unless prepared), Show, the dialog's loop until the logic ends
  // it, then the end of the window (OnDestroy). -1 when the form cannot be
  // loaded.
  int DoModal() override;
  // The end of the window: OnDestroy, once.
  void Destroy();

  CQtDlgView& View() { return *m_pView; }
  CRecoverDlg& Dialog() { return *m_pDlg; }
  CQtDlgWindow& Window() { return *m_pWindow; }

 private:
  std::unique_ptr<CQtDlgWindow> m_pWindow;
  std::unique_ptr<CQtDlgView> m_pView;
  std::unique_ptr<CRecoverDlg> m_pDlg;
  bool m_bDestroyed = false;
};

// Why an interactive start where there is no display shows no dialog.
inline constexpr const char* kNoDisplayReason =
    "no display to show the repair dialog on (DISPLAY and WAYLAND_DISPLAY are not set); "
    "without one only /automode runs";
