// <windows.h> with the common controls and the shell, for the Windows dialog:
// the platform library's header (without the macros whose names our
// interfaces use), and without MessageBox, which names a member of the
// dialog's view.
#pragma once

#include "WinHeaders.h"

#include <commctrl.h>
#include <shlobj.h>

#undef MessageBox
#undef GetObject
#undef DrawText

// Texts of the dialog's interface (the ANSI code page) as UTF-16 for the
// wide Win32 calls, and back.
std::wstring WideOf(const std::string& text);
std::string AnsiOf(const wchar_t* text);
