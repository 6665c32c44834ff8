/*
 * Refuses changing calls under the lock and passes the others, unlocked, to the system's file
 * system.
 */
#include "ReadOnlyFileSystem.h"

int CReadOnlyFileSystem::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  if (plat::IsChangingCall(call)) {
    std::lock_guard<std::mutex> lock(m_mtx);
    // A call without a path is refused too, but leaves nothing recorded.
    if (m_strRefused.empty() && call.pPath) m_strRefused = *call.pPath;
    return plat::ReadOnlyError();
  }
  return plat::SystemFileSystem().Perform(call, raw);
}

std::string CReadOnlyFileSystem::FirstRefused() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_strRefused;
}
