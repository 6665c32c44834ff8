#include "Quarantine.h"

#include <utility>

#include "PlatFileMode.h"
#include "Platform.h"

namespace {

// More names than this taken for one file: the folder is not ours to fill.
constexpr int kMaxCandidates = 10000;

}  // namespace

CQuarantine::CQuarantine(std::string storeRoot, std::string folder)
    : m_strStoreRoot(std::move(storeRoot)), m_strFolder(std::move(folder)) {}

std::string CQuarantine::Candidate(const std::string& relativePath, int n) const {
  std::string path = plat::JoinPath(m_strFolder, relativePath);
  if (n == 0) return path;
  const size_t nameStart = path.size() - plat::NameOf(path).size();
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "~" + std::to_string(n) + path.substr(dot);
}

std::string CQuarantine::FreeTarget(const std::string& relativePath) const {
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string target = Candidate(relativePath, n);
    if (plat::GetEntryKind(target) == plat::EEntryKind::Missing) return target;
  }
  return {};
}

int CQuarantine::MakeFolders(const std::string& relativePath, plat::CFileSystem& fileSystem) const {
  std::string folder = m_strFolder;
  std::string rest = relativePath;
  for (size_t sep = rest.find_first_of("/\\"); sep != std::string::npos; sep = rest.find_first_of("/\\")) {
    folder = plat::JoinPath(folder, rest.substr(0, sep));
    rest = rest.substr(sep + 1);
    if (plat::GetPathKind(folder) == plat::EPathKind::Folder) continue;
    int err = fileSystem.CreateFolder(folder);
    if (err != 0 && !(plat::IsAlreadyExistsError(err) && plat::GetPathKind(folder) == plat::EPathKind::Folder))
      return err;
    // The new folder's name on the disk before anything is moved into it:
    // else a power cut could take the folder, and the moved file with it.
    err = fileSystem.SyncFolder(plat::FolderOf(folder));
    if (err != 0) return err;
  }
  return 0;
}

int CQuarantine::MoveByCopy(const std::string& path, const std::string& target, plat::CFileSystem& fileSystem) {
  int err = fileSystem.Copy(path, target, false);
  // Taken by another file: nothing of ours was made.
  if (plat::IsAlreadyExistsError(err)) return err;
  // The copy keeps the file's access mode.
  if (err == 0) err = plat::CopyFileMode(path, target);
  if (err == 0) err = fileSystem.SyncFile(target);
  if (err == 0) err = fileSystem.SyncFolder(plat::FolderOf(target));
  if (err != 0) {
    // What the copy made of target is ours (an exclusive create): the
    // original stays in the store.
    fileSystem.Remove(target);
    return err;
  }
  // A failed removal leaves the file in both places: nothing is lost.
  return fileSystem.Remove(path);
}

int CQuarantine::Move(const std::string& path, plat::CFileSystem& fileSystem) {
  const std::string prefix = m_strStoreRoot + plat::kPathSep;
  if (path.compare(0, prefix.size(), prefix) != 0) return plat::NotFoundError();
  const std::string relativePath = path.substr(prefix.size());
  if (const int err = MakeFolders(relativePath, fileSystem); err != 0) return err;
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string target = Candidate(relativePath, n);
    if (plat::GetEntryKind(target) != plat::EEntryKind::Missing) continue;
    int err = fileSystem.RenameNoReplace(path, target);
    if (plat::IsCrossDeviceError(err)) err = MoveByCopy(path, target, fileSystem);
    if (plat::IsAlreadyExistsError(err)) continue;
    if (err != 0) return err;
    // The new name on the disk before the store's entry is known gone.
    fileSystem.SyncFolder(plat::FolderOf(target));
    fileSystem.SyncFolder(plat::FolderOf(path));
    std::lock_guard<std::mutex> lock(m_mtxMoved);
    m_arMoved.push_back({path, target});
    return 0;
  }
  return plat::DiskFullError();
}

std::vector<_struct_quarantined> CQuarantine::Moved() const {
  std::lock_guard<std::mutex> lock(m_mtxMoved);
  return m_arMoved;
}
