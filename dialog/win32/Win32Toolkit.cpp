// The Win32 window of the repair dialog (not there yet: start-up ends after
// logging that the program has no dialog).
#include "DialogToolkit.h"
#include "Recover.h"

void PrepareDialogToolkit(CRecoverApp&, int&, char**) {}
