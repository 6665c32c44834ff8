// <windows.h> for tests that call Win32 directly, without the macros whose
// names the platform interface uses. Windows only.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef GetProfileString
#undef GetProfileInt
#undef WriteProfileString
#undef RegQueryValue
#undef FindFirst
#undef FindNext
#endif
