// The user-interface toolkit of Mendora4: Win32 on Windows, Qt 6 on Linux.
// Each toolkit's folder implements this one call.
#pragma once

class CRecoverApp;

// Sets up the toolkit for the program's start-up (the message boxes of
// start-up go through it from here on) and gives the application the
// factory of the repair dialog. argc and argv are the program's own.
void PrepareDialogToolkit(CRecoverApp& app, int& argc, char** argv);
