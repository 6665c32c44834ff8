#include "FaultFileSystem.h"

#include <cstdlib>

namespace m4test {

void CFaultFileSystem::Arm(EFault fault, plat::EFsCall kind, int nth, int err) {
  m_nFault = EFault::None;
  m_bHit = false;
  m_nFaultKind = static_cast<int>(kind);
  m_nFaultNth = nth;
  m_nFaultError = err;
  m_nFault = fault;
}

void CFaultFileSystem::FailAt(plat::EFsCall kind, int nth, int err) { Arm(EFault::Fail, kind, nth, err); }

void CFaultFileSystem::CrashAt(plat::EFsCall kind, int nth) { Arm(EFault::Crash, kind, nth, 0); }

void CFaultFileSystem::TraceKinds(const std::vector<plat::EFsCall>& kinds) {
  for (plat::EFsCall kind : kinds) m_arTraced[Index(kind)] = true;
}

std::vector<_struct_traced_call> CFaultFileSystem::Trace() const {
  std::lock_guard<std::mutex> lock(m_mtxTrace);
  return m_arTrace;
}

int CFaultFileSystem::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  const int nth = ++m_arCount[Index(call.nKind)];
  if (m_arTraced[Index(call.nKind)]) {
    std::lock_guard<std::mutex> lock(m_mtxTrace);
    m_arTrace.push_back({call.nKind, nth, call.pPath ? *call.pPath : std::string()});
  }
  const EFault fault = m_nFault.load();
  if (fault != EFault::None && static_cast<int>(call.nKind) == m_nFaultKind && nth == m_nFaultNth) {
    if (fault == EFault::Crash) std::_Exit(kCrashExitCode);
    m_bHit = true;
    return m_nFaultError;
  }
  if (call.nKind == plat::EFsCall::Sync && m_bSkipSyncs) return 0;
  return m_inner.Perform(call, raw);
}

}  // namespace m4test
