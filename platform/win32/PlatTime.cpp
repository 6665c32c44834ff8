// Windows: local clock, standard-time zone offset, thread id.
#include "WinHeaders.h"

#include <mutex>

#include "Platform.h"

namespace plat {

namespace {
std::mutex g_timeMutex;
std::function<_struct_local_time()> g_clock;
std::optional<int> g_zone;
}  // namespace

_struct_local_time GetLocalTimeNow() {
  {
    std::lock_guard<std::mutex> lock(g_timeMutex);
    if (g_clock) return g_clock();
  }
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

bool GetStandardZoneOffset(int& seconds) {
  {
    std::lock_guard<std::mutex> lock(g_timeMutex);
    if (g_zone) {
      seconds = *g_zone;
      return true;
    }
  }
  TIME_ZONE_INFORMATION tzi;
  if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID) return false;
  // Bias is UTC minus local time in minutes; the standard bias applies outside daylight time.
  seconds = static_cast<int>(tzi.Bias + tzi.StandardBias) * 60;
  return true;
}

void SetClockOverride(std::function<_struct_local_time()> clock) {
  std::lock_guard<std::mutex> lock(g_timeMutex);
  g_clock = std::move(clock);
}

void SetZoneOverride(std::optional<int> seconds) {
  std::lock_guard<std::mutex> lock(g_timeMutex);
  g_zone = seconds;
}

uint64_t GetThreadIdValue() { return GetCurrentThreadId(); }

void SleepMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace plat
