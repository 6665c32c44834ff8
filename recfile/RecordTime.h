// Time forms of recording files: FILETIME values, calendar times and the
// 17-character time texts YYYYMMDDhhmmssmmm. The arithmetic is our own and the
// same on every system; no time-zone conversion is ever applied.
#pragma once

#include <cstdint>
#include <string>

#include "Platform.h"
#include "RecordFileFormat.h"

// A calendar time with the fields of a SYSTEMTIME.
using SYSTEMTIME64 = plat::_struct_local_time;

inline constexpr uint64_t kFileTimeTicksPerMs = 10000;

// False for values of 2^63 and above, which have no calendar time.
bool FileTimeToSystemTime(FILETIME64 fileTime, SYSTEMTIME64& systemTime);
// False when a field is out of range (years 1601 to 30827; the day of the week is ignored).
bool SystemTimeToFileTime(const SYSTEMTIME64& systemTime, FILETIME64& fileTime);

// YYYYMMDDhhmmssmmm, zero-padded.
std::string SystemTimeToText(const SYSTEMTIME64& systemTime);
// The time text of a FILETIME; empty when it has no calendar time.
std::string FileTimeToText(FILETIME64 fileTime);
// The same texts written into a buffer, ended by a NUL; the length is returned.
inline constexpr size_t kTimeTextBuffer = 64;
size_t FormatSystemTime(const SYSTEMTIME64& systemTime, char (&text)[kTimeTextBuffer]);
size_t FormatFileTime(FILETIME64 fileTime, char (&text)[kTimeTextBuffer]);
// Characters 0-3, 4-5, 6-7, 8-9, 10-11, 12-13 and 14-16 as year, month, day,
// hour, minute, second and milliseconds. False when the text is too short, a
// part is not decimal, or the time is not a valid calendar time.
bool TextToFileTime(const std::string& text, FILETIME64& fileTime);
// fileTime + milliseconds x 10000, modulo 2^64.
FILETIME64 AddMilliseconds(FILETIME64 fileTime, int32_t milliseconds);
