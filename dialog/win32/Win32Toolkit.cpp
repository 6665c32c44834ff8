// The Windows toolkit of Mendora4: the common controls the dialog uses, and
// the dialog itself for start-up to run.
#include "DialogToolkit.h"
#include "Recover.h"
#include "Win32RecoverDlg.h"

void PrepareDialogToolkit(CRecoverApp& app, int&, char**) {
  // The day list and its header.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  app.SetDialogFactory(
      [](CRecoverApp&) -> std::unique_ptr<IRecoverDialog> { return std::make_unique<CWin32RecoverDlg>(); });
}
