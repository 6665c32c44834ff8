// The bare system calls behind the facilities whose test overrides live in
// PlatOverrides.cpp. One definition per system (posix/ or win32/); only the
// platform library includes this header.
#pragma once

#include <filesystem>
#include <string>

#include "Platform.h"

namespace plat::sys {

// Full path of the running program, "" when the system cannot tell.
std::string ModuleFilePath();

// The local wall clock.
_struct_local_time LocalTimeNow();
// Waits ms milliseconds.
void Sleep(int ms);

// Seconds to add to local standard time to get UTC; false when unknown.
bool StandardZoneOffset(int& seconds);

// The system's own message for a system error code ("" when none).
std::string ErrorText(int err);

// The system's own message box (or its stand-in on systems without one).
void ShowMessage(const std::u16string& text, const std::u16string& caption);

// path as the system reaches it, for comparing places (IsSameOrInside):
// absolute, "." and ".." resolved, the links of its existing part followed,
// in a spelling where one place has one text (Windows: upper case). Falls
// back to the absolute written form when the existing part cannot be resolved.
std::filesystem::path ComparablePath(const std::string& path);

}  // namespace plat::sys
