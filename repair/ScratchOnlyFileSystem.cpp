/*
 * Checks the paths of each changing call before handing it to the system's file system; one path
 * that IsInside rejects refuses the whole call.
 */
#include "ScratchOnlyFileSystem.h"

#include "Platform.h"

CScratchOnlyFileSystem::CScratchOnlyFileSystem(const std::string& folder) : m_strPrefix(folder + plat::kPathSep) {}

int CScratchOnlyFileSystem::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  if (plat::IsChangingCall(call)) {
    for (const std::string* path : plat::ChangedPaths(call)) {
      if (!path || IsInside(path)) continue;
      // Locked only for a refusal, so calls that pass do not wait here.
      std::lock_guard<std::mutex> lock(m_mtx);
      if (m_strRefused.empty()) m_strRefused = *path;
      return plat::ReadOnlyError();
    }
  }
  return plat::SystemFileSystem().Perform(call, raw);
}

bool CScratchOnlyFileSystem::IsInside(const std::string* path) const {
  // No ".." step leads out of the folder again.
  const std::string up = std::string(1, plat::kPathSep) + "..";
  const size_t at = path->find(up);
  const bool bUp = at != std::string::npos && (at + up.size() == path->size() || (*path)[at + up.size()] == plat::kPathSep);
  // The prefix ends in a separator: for folder /tmp/a, both /tmp/ab/x and /tmp/a itself count as
  // outside.
  return path->size() > m_strPrefix.size() && path->compare(0, m_strPrefix.size(), m_strPrefix) == 0 && !bUp;
}

std::string CScratchOnlyFileSystem::FirstRefused() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_strRefused;
}

