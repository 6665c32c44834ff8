// <windows.h> for tests that call Win32 directly: the platform library's own
// header, without the macros whose names the platform interface uses.
// Windows only.
#pragma once

#ifdef _WIN32
#include "WinHeaders.h"
#endif
