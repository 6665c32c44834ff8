/*
 * Polls a named mutex until this process gets it, the wait runs out or the system reports another
 * error. One loop covers both the plain try and the wait. The holder's name is looked up afresh
 * for each message, since another process may have taken the lock meanwhile.
 */
#include "InstanceLock.h"

#include <chrono>
#include <string>
#include <thread>

#include "Platform.h"
#include "RebuildReport.h"
#include "AppOptions.h"
#include "ResourceText.h"

namespace m4cli {

namespace {

// How often a waiting run tries the lock again.
constexpr std::chrono::milliseconds kRetryInterval(200);

// "the lock <place>, held by <holder>": the holder where it can be learned.
std::string Held(const std::string& name) {
  const std::string holder = plat::NamedMutexHolder(name);
  return plat::NamedMutexLocation(name) + (holder.empty() ? std::string() : ", held by " + holder);
}

}  // namespace

bool TakeInstanceLock(int nWaitSeconds, plat::CNamedMutex*& handle) {
  const std::string name = plat::SystemHasGlobalNamespace() ? kGlobalMutexName : kMutexName;
  // The steady clock keeps the wait's length right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nWaitSeconds);
  bool bWaitSaid = false;
  for (;;) {
    const int rc = plat::NamedMutexCreate(name, handle);
    if (rc == plat::kMutexOk) return true;
    if (rc != plat::kMutexAlreadyExists) {
      Error("the single-instance lock " + plat::NamedMutexLocation(name) + " cannot be taken: " + plat::ErrorText(rc));
      return false;
    }
    // Checked after the try, so a wait of 0 still makes one attempt, then fails without the
    // waiting message or a sleep.
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!bWaitSaid) {
      Error("Mendora4 or another mendora4-cli is running (it holds " + Held(name) + "); waiting up to " +
            std::to_string(nWaitSeconds) + " s for it to end");
      bWaitSaid = true;
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
  Error("Mendora4 or another mendora4-cli is running (it holds " + Held(name) + "); try again when it has ended" +
        (nWaitSeconds > 0 ? " (waited " + std::to_string(nWaitSeconds) + " s)" : ", or wait for it with --wait SECONDS"));
  return false;
}

}  // namespace m4cli
