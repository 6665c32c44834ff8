/*
 * Gives each call that passes the filter two numbers, one within its kind and one in the total,
 * then hands it to the inner file system or applies the armed fault. FailAt and CrashAt both go
 * through Arm, which stores the fault as kind, number and error; Perform compares its fresh
 * numbers with these. The numbers come from atomic increments, so no two racing threads can both
 * match.
 */
#include "FaultFileSystem.h"

#include <cstdlib>

namespace m4test {

// The old fault is switched off first and the new one on last, so the counts and the fault's
// details are in place before Perform can see it. The trace and the traced kinds survive arming.
void CFaultFileSystem::Arm(EFault fault, int kind, int nth, int err) {
  m_nFault = EFault::None;
  m_bHit = false;
  for (auto& count : m_arCount) count = 0;
  m_nCalls = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxTrace);
    m_strFailed.clear();
  }
  m_nFaultKind = kind;
  m_nFaultNth = nth;
  m_nFaultError = err;
  m_nFault = fault;
}

void CFaultFileSystem::FailAt(plat::EFsCall kind, int nth, int err) {
  Arm(EFault::Fail, static_cast<int>(kind), nth, err);
}

void CFaultFileSystem::FailAt(int nth, int err) { Arm(nth > 0 ? EFault::Fail : EFault::None, kAnyKind, nth, err); }

void CFaultFileSystem::CrashAt(plat::EFsCall kind, int nth) { Arm(EFault::Crash, static_cast<int>(kind), nth, 0); }

void CFaultFileSystem::TraceKinds(const std::vector<plat::EFsCall>& kinds) {
  for (plat::EFsCall kind : kinds) m_arTraced[Index(kind)] = true;
}

std::vector<_struct_traced_call> CFaultFileSystem::Trace() const {
  std::lock_guard<std::mutex> lock(m_mtxTrace);
  return m_arTrace;
}

std::string CFaultFileSystem::Failed() const {
  std::lock_guard<std::mutex> lock(m_mtxTrace);
  return m_strFailed;
}

bool CFaultFileSystem::IsWritingCall(const plat::_struct_fs_call& call) {
  switch (call.nKind) {
    case plat::EFsCall::Open: return call.bForWriting;
    case plat::EFsCall::Write:
    case plat::EFsCall::Truncate:
    case plat::EFsCall::Sync:
    case plat::EFsCall::Rename:
    case plat::EFsCall::Copy:
    case plat::EFsCall::MakeTemp: return true;
    default: return false;
  }
}

int CFaultFileSystem::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  if (m_fnFilter && !m_fnFilter(call)) return m_inner.Perform(call, raw);
  // After an open and two writes, the second write has nth 2 and nCall 3: FailAt(Write, 2, err)
  // and FailAt(3, err) pick the same call.
  const int nth = ++m_arCount[Index(call.nKind)];
  const int nCall = ++m_nCalls;
  // Tracing comes before the fault check, so a failed call is in the trace too.
  if (m_arTraced[Index(call.nKind)]) {
    std::lock_guard<std::mutex> lock(m_mtxTrace);
    m_arTrace.push_back({call.nKind, nth, call.pPath ? *call.pPath : std::string()});
  }
  const EFault fault = m_nFault.load();
  const bool bAnyKind = m_nFaultKind == kAnyKind;
  if (fault != EFault::None && (bAnyKind || static_cast<int>(call.nKind) == m_nFaultKind) &&
      (bAnyKind ? nCall : nth) == m_nFaultNth) {
    if (fault == EFault::Crash) std::_Exit(kCrashExitCode);
    {
      std::lock_guard<std::mutex> lock(m_mtxTrace);
      m_strFailed = std::string(plat::FsCallName(call.nKind)) + " " + (call.pPath ? *call.pPath : "");
    }
    m_bHit = true;
    return m_nFaultError;
  }
  if (call.nKind == plat::EFsCall::Sync && m_bSkipSyncs) return 0;
  return m_inner.Perform(call, raw);
}

}  // namespace m4test
