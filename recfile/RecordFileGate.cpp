// The gate of every change of a recording file: read-ahead release and the
// refusal of changes to files another program changed since they were read.
#include "RecordFileGate.h"

#include "Platform.h"
#include "RecoverCommon.h"

namespace {

// The file's stamp values now; false when it is no file.
bool CurrentStamp(const std::string& path, int64_t& llSize, int64_t& llModified) {
  const plat::_struct_file_status status = plat::GetFileStatus(path);
  if (status.nKind != plat::EPathKind::File) return false;
  llSize = status.llSize;
  llModified = status.llModified;
  return true;
}

// The stamp values of the file an open just opened: as the open gave them,
// else the file's now; false when it is no file.
bool OpenedStamp(const plat::_struct_fs_call& call, int64_t& llSize, int64_t& llModified) {
  if (!call.pOpened || call.pOpened->nKind != plat::EPathKind::File) {
    return CurrentStamp(*call.pPath, llSize, llModified);
  }
  llSize = call.pOpened->llSize;
  llModified = call.pOpened->llModified;
  return true;
}

}  // namespace

int CRecordFileGate::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  if (!plat::IsChangingCall(call)) {
    const int err = m_inner.Perform(call, raw);
    // Stamped after the open and before anything is read: a write of
    // another program that the reads may see already differs from it.
    if (err == 0 && call.nKind == plat::EFsCall::Open && call.pPath && !IsStamped(*call.pPath)) {
      _struct_file_stamp stamp;
      if (OpenedStamp(call, stamp.llSize, stamp.llModified)) {
        std::lock_guard<std::mutex> lock(m_mtxStamp);
        m_mapStamp.try_emplace(*call.pPath, stamp);
      }
    }
    return err;
  }
  const std::array<const std::string*, 2> changed = plat::ChangedPaths(call);
  for (const std::string* path : changed) {
    if (!path || !HasChangedSinceRead(*path)) continue;
    // A copy or rename onto a name that no file holds now overwrites nothing.
    if (path == call.pOtherPath && !plat::PathExists(*path)) continue;
    if (m_fnRefused) m_fnRefused(*path, call.nKind);
    return plat::BusyError();
  }
  if (call.pPath) m_fnRelease(*call.pPath);
  if (call.pOtherPath) m_fnRelease(*call.pOtherPath);
  const bool bOwnRemoval =
      m_fnRemoval && call.nKind == plat::EFsCall::Remove && call.pPath && IsRecordFileName(plat::NameOf(*call.pPath));
  const int err = bOwnRemoval ? m_fnRemoval(*call.pPath, m_inner) : m_inner.Perform(call, raw);
  if (bOwnRemoval && err != 0) {
    std::lock_guard<std::mutex> lock(m_mtxRemoval);
    if (m_nRemovalError == 0) m_nRemovalError = err;
  }
  // An open for writing changes no byte (the recording files are opened
  // without truncation): the stamp stays, so a write of another program
  // between it and the first write is still seen.
  if (call.nKind != plat::EFsCall::Open) {
    for (const std::string* path : changed) {
      if (path) Restamp(*path);
    }
  }
  return err;
}

bool CRecordFileGate::HasChangedSinceRead(const std::string& path) const {
  _struct_file_stamp stamp;
  {
    std::lock_guard<std::mutex> lock(m_mtxStamp);
    const auto it = m_mapStamp.find(path);
    if (it == m_mapStamp.end()) return false;
    stamp = it->second;
  }
  int64_t llSize = 0;
  int64_t llModified = 0;
  return !CurrentStamp(path, llSize, llModified) || llSize != stamp.llSize || llModified != stamp.llModified;
}

bool CRecordFileGate::IsStamped(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_mtxStamp);
  return m_mapStamp.count(path) != 0;
}

void CRecordFileGate::Restamp(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mtxStamp);
  const auto it = m_mapStamp.find(path);
  if (it == m_mapStamp.end()) return;
  if (!CurrentStamp(path, it->second.llSize, it->second.llModified)) m_mapStamp.erase(it);
}

void CRecordFileGate::ForgetReads() {
  std::lock_guard<std::mutex> lock(m_mtxStamp);
  m_mapStamp.clear();
}

void CRecordFileGate::ForgetReadsUnder(const std::string& folder) {
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != plat::kPathSep) prefix += plat::kPathSep;
  std::lock_guard<std::mutex> lock(m_mtxStamp);
  std::erase_if(m_mapStamp, [&prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

int CRecordFileGate::TakeRemovalFailure() {
  std::lock_guard<std::mutex> lock(m_mtxRemoval);
  return std::exchange(m_nRemovalError, 0);
}
