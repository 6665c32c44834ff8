// Mendora4: rebuilds the per-day index databases of a recording store.
#include "DialogToolkit.h"
#include "Recover.h"

CRecoverApp theApp;

int main(int argc, char** argv) {
  theApp.m_arArgs.assign(argv + 1, argv + argc);
  PrepareDialogToolkit(theApp, argc, argv);
  theApp.InitInstance();
  return 0;
}
