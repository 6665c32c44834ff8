/*
 * Converts times between three forms: counts of 100 ns ticks since 1601-01-01, calendar fields,
 * and decimal texts. The calendar fields sit in the middle: a text is parsed into fields, which
 * are range-checked and turned into ticks, and ticks are split into fields before they are
 * printed. Both directions go through a day number relative to 1970, shifted by a constant to the
 * 1601 start. The functions share no mutable state, so they can be called in any order.
 */
#include "RecordTime.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr uint64_t kTicksPerDay = 86400ULL * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year: 2024-02-29
  // belongs to year 2023 here.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives 0, February 29 gives 337 + 29 - 1 = 365.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days; 719468 is the day number of 1970-01-01 counted from 0000-03-01, so
  // that date yields 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing. On the last day of an era, 146096,
  // they give 145999 / 365 = 399; without the last term it would be year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0: day 306 gives 10, which becomes January 1 below.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// The caller makes sure that text reaches pos + count. Signs and blanks are refused; on false,
// value holds the digits read so far.
bool ParseDecimal(const std::string& text, size_t pos, size_t count, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool FileTimeToSystemTime(FILETIME64 fileTime, SYSTEMTIME64& st) {
  if (fileTime >= 0x8000000000000000ULL) return false;
  const uint64_t days = fileTime / kTicksPerDay;
  uint64_t rest = fileTime % kTicksPerDay;
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(static_cast<int64_t>(days) - kDays1601To1970, year, month, day);
  st.nYear = static_cast<int>(year);
  st.nMonth = static_cast<int>(month);
  st.nDay = static_cast<int>(day);
  st.nDayOfWeek = static_cast<int>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.nHour = static_cast<int>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st.nMinute = static_cast<int>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st.nSecond = static_cast<int>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  // Ticks below a millisecond are dropped: 19999 ticks give 1 ms.
  st.nMilliseconds = static_cast<int>(rest / kFileTimeTicksPerMs);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME64& st, FILETIME64& fileTime) {
  // The month is checked before DaysInMonth uses it as a table index. 2^63 ticks fall in year
  // 30828, so what passes here also converts back.
  if (st.nYear < 1601 || st.nYear > 30827 || st.nMonth < 1 || st.nMonth > 12 || st.nDay < 1 ||
      st.nDay > DaysInMonth(st.nYear, st.nMonth) || st.nHour < 0 || st.nHour > 23 || st.nMinute < 0 ||
      st.nMinute > 59 || st.nSecond < 0 || st.nSecond > 59 || st.nMilliseconds < 0 ||
      st.nMilliseconds > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(st.nYear, static_cast<unsigned>(st.nMonth), static_cast<unsigned>(st.nDay)) +
                       kDays1601To1970;
  const uint64_t seconds = static_cast<uint64_t>(st.nHour) * 3600 + static_cast<uint64_t>(st.nMinute) * 60 +
                           static_cast<uint64_t>(st.nSecond);
  fileTime = static_cast<uint64_t>(days) * kTicksPerDay + seconds * kTicksPerSecond +
             static_cast<uint64_t>(st.nMilliseconds) * kFileTimeTicksPerMs;
  return true;
}

namespace {

// value as exactly width decimal digits; false when it needs more, or is negative.
bool PutDigits(char*& out, int value, int width) {
  // Digits are filled in from the right, 7 in width 3 becoming 007; out moves on only on success.
  if (value < 0) return false;
  char* end = out + width;
  for (char* p = end; p != out;) {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  if (value != 0) return false;
  out = end;
  return true;
}

}  // namespace

size_t FormatSystemTime(const SYSTEMTIME64& st, char (&text)[kTimeTextBuffer]) {
  // The common case digit by digit; any field wider than its place as printf writes it.
  char* p = text;
  if (PutDigits(p, st.nYear, 4) && PutDigits(p, st.nMonth, 2) && PutDigits(p, st.nDay, 2) &&
      PutDigits(p, st.nHour, 2) && PutDigits(p, st.nMinute, 2) && PutDigits(p, st.nSecond, 2) &&
      PutDigits(p, st.nMilliseconds, 3)) {
    *p = '\0';
    return static_cast<size_t>(p - text);
  }
  // Starts again from the beginning of text, over whatever the failed attempt left there.
  const int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", st.nYear, st.nMonth, st.nDay,
                              st.nHour, st.nMinute, st.nSecond, st.nMilliseconds);
  // snprintf returns the length it wanted, which seven wide fields can push past the buffer, hence
  // the cap.
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
}

size_t FormatFileTime(FILETIME64 fileTime, char (&text)[kTimeTextBuffer]) {
  SYSTEMTIME64 st;
  if (!FileTimeToSystemTime(fileTime, st)) {
    text[0] = '\0';
    return 0;
  }
  return FormatSystemTime(st, text);
}

std::string SystemTimeToText(const SYSTEMTIME64& st) {
  char text[kTimeTextBuffer];
  const size_t length = FormatSystemTime(st, text);
  return std::string(text, length);
}

std::string FileTimeToText(FILETIME64 fileTime) {
  char text[kTimeTextBuffer];
  const size_t length = FormatFileTime(fileTime, text);
  return std::string(text, length);
}

bool TextToFileTime(const std::string& text, FILETIME64& fileTime) {
  // Characters after the 17th are ignored.
  if (text.size() < 17) return false;
  SYSTEMTIME64 st;
  if (!ParseDecimal(text, 0, 4, st.nYear) || !ParseDecimal(text, 4, 2, st.nMonth) ||
      !ParseDecimal(text, 6, 2, st.nDay) || !ParseDecimal(text, 8, 2, st.nHour) ||
      !ParseDecimal(text, 10, 2, st.nMinute) || !ParseDecimal(text, 12, 2, st.nSecond) ||
      !ParseDecimal(text, 14, 3, st.nMilliseconds)) {
    return false;
  }
  return SystemTimeToFileTime(st, fileTime);
}

FILETIME64 AddMilliseconds(FILETIME64 fileTime, int32_t milliseconds) {
  // Widened before multiplying, as the product can exceed 32 bits. A negative value wraps to a
  // subtraction: -1 takes off 10000 ticks.
  return fileTime + static_cast<uint64_t>(static_cast<int64_t>(milliseconds) * 10000);
}
