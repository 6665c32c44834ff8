// Windows: local clock, standard-time zone offset, thread id.
#include "WinHeaders.h"

#include "PlatSystem.h"
#include "Platform.h"

namespace plat {

_struct_local_time sys::LocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  _struct_local_time t;
  t.nYear = st.wYear;
  t.nMonth = st.wMonth;
  t.nDayOfWeek = st.wDayOfWeek;
  t.nDay = st.wDay;
  t.nHour = st.wHour;
  t.nMinute = st.wMinute;
  t.nSecond = st.wSecond;
  t.nMilliseconds = st.wMilliseconds;
  return t;
}

bool sys::StandardZoneOffset(int& seconds) {
  TIME_ZONE_INFORMATION tzi;
  if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return false;
  // Bias is UTC minus local time in minutes; the standard bias applies outside daylight time.
  seconds = static_cast<int>(tzi.Bias + tzi.StandardBias) * 60;
  return true;
}

uint64_t GetThreadIdValue() { return GetCurrentThreadId(); }

namespace sys {
void Sleep(int ms) { ::Sleep(static_cast<DWORD>(ms)); }
}  // namespace sys

}  // namespace plat
