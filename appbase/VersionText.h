// The version text of a program or module file, for the log.
#pragma once

#include <cstdint>
#include <string>

// "%u.%u.%u.%u" of the four 16-bit parts of the file version, followed by
// "(note)" when the private-build note is not empty; at most 255 characters.
std::string FormatVersionText(uint32_t dwVersionMS, uint32_t dwVersionLS, const std::string& strPrivateBuild);

// The version text of the file at path. text is left as it was when the file
// has no readable version resource.
void GetVersionText(const std::string& path, std::string& text);
