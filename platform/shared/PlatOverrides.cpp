// Program path, clock, zone, waits and message box: each asks the system unless a
// test has put its own answer in place. The same on every system; only the
// system call differs (PlatSystem.h).
#include <mutex>

#include "PlatShell.h"
#include "PlatSystem.h"
#include "Platform.h"

namespace plat {

namespace {
// Guards the five overrides below. It is held just long enough to copy or replace one, never
// during a system call or a callback.
std::mutex g_overrideMutex;
std::optional<std::string> g_moduleOverride;
std::function<_struct_local_time()> g_clock;
std::optional<int> g_zone;
MessageBoxHandler g_messageHandler;
std::function<void(int)> g_sleep;
}  // namespace

std::string GetModuleFilePath() {
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // Returned as a copy, so a later override cannot change the caller's string.
    if (g_moduleOverride) return *g_moduleOverride;
  }
  return sys::ModuleFilePath();
}

void SetModuleFilePathOverride(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_moduleOverride = std::move(path);
}

// The function is copied under the lock and called after it is released. A clock that itself sets
// an override would otherwise block on the mutex its own thread holds.
_struct_local_time GetLocalTimeNow() {
  std::function<_struct_local_time()> clock;
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    clock = g_clock;
  }
  return clock ? clock() : sys::LocalTimeNow();
}

bool GetStandardZoneOffset(int& seconds) {
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // Tests whether a value is present, so an override of 0 counts too.
    if (g_zone) {
      seconds = *g_zone;
      return true;
    }
  }
  return sys::StandardZoneOffset(seconds);
}

// An empty function brings the system clock back.
void SetClockOverride(std::function<_struct_local_time()> clock) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_clock = std::move(clock);
}

void SleepMilliseconds(int ms) {
  std::function<void(int)> wait;
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    wait = g_sleep;
  }
  // With an override in place no real waiting happens here; the function alone decides what ms
  // means.
  if (wait) {
    wait(ms);
    return;
  }
  sys::Sleep(ms);
}

void SetSleepOverride(std::function<void(int)> wait) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_sleep = std::move(wait);
}

// std::nullopt hands the question back to the system.
void SetZoneOverride(std::optional<int> seconds) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_zone = seconds;
}

void ShowMessageBox(const std::u16string& text, const std::u16string& caption) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    handler = g_messageHandler;
  }
  if (handler) {
    handler(text, caption);
    return;
  }
  sys::ShowMessage(text, caption);
}

// An empty handler restores the system's message output. A message already being handled finishes
// with the handler it copied.
void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_messageHandler = std::move(handler);
}

}  // namespace plat
