// Linux: local clock, standard-time zone offset, thread id.
#include "PlatSystem.h"
#include "Platform.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace plat {

// One clock reading supplies both the seconds and the milliseconds, so the two cannot disagree
// when a second turns over.
_struct_local_time sys::LocalTimeNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm tmLocal;
  localtime_r(&seconds, &tmLocal);
  _struct_local_time t;
  // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  t.nYear = tmLocal.tm_year + 1900;
  t.nMonth = tmLocal.tm_mon + 1;
  t.nDayOfWeek = tmLocal.tm_wday;
  t.nDay = tmLocal.tm_mday;
  t.nHour = tmLocal.tm_hour;
  t.nMinute = tmLocal.tm_min;
  t.nSecond = tmLocal.tm_sec;
  t.nMilliseconds = static_cast<int>(tv.tv_usec / 1000);
  return t;
}

// Seconds count westward from UTC, without summer time: UTC+1 gives -3600. tzset must run first
// because it fills timezone.
bool sys::StandardZoneOffset(int& seconds) {
  tzset();
  seconds = static_cast<int>(timezone);
  return true;
}

uint64_t GetThreadIdValue() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

namespace sys {
void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace sys

}  // namespace plat
