// Linux: local clock, standard-time zone offset, thread id.
#include "Platform.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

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
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm tmLocal;
  localtime_r(&seconds, &tmLocal);
  _struct_local_time t;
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

bool GetStandardZoneOffset(int& seconds) {
  std::lock_guard<std::mutex> lock(g_timeMutex);
  if (g_zone) {
    seconds = *g_zone;
    return true;
  }
  tzset();
  seconds = static_cast<int>(timezone);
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

uint64_t GetThreadIdValue() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void SleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace plat
