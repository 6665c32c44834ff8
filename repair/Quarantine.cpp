/*
 * Moves files from one root into a parallel folder tree without replacing anything there, trying
 * numbered names until one is free or already holds the same bytes. Move builds the folders and
 * probes the names; a rename finishes the job on one file system, while a cross-device error sends
 * the file through CopyIn and then RemoveMoved. Completed moves are appended to a list under a
 * mutex, which Moved copies out.
 */
#include "Quarantine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "PlatFileMode.h"
#include "Platform.h"
#include "RecordFileReplace.h"

namespace {

// More names than this taken for one file: the folder is not ours to fill.
constexpr int kMaxCandidates = 10000;

// Creates folder unless it is one already: 0 or the system error.
int EnsureFolder(const std::string& folder, plat::CFileSystem& fileSystem) {
  if (plat::GetPathKind(folder) == plat::EPathKind::Folder) return 0;
  const int err = fileSystem.CreateFolder(folder);
  // The folder may appear between the check and the call, so an already-exists error counts as
  // success, but only if a folder stands there; a plain file of that name stays an error.
  if (err != 0 && !(plat::IsAlreadyExistsError(err) && plat::GetPathKind(folder) == plat::EPathKind::Folder))
    return err;
  return 0;
}

}  // namespace

bool HaveSameBytes(const std::string& first, const std::string& second, plat::CFileSystem& fileSystem) {
  plat::CPlatformFile one;
  plat::CPlatformFile other;
  if (one.Open(first, plat::EOpenMode::Read, fileSystem) != 0) return false;
  if (other.Open(second, plat::EOpenMode::Read, fileSystem) != 0) return false;
  const int64_t size = one.Size();
  // With equal sizes settled first, both files end at the same offset in the loop; two empty files
  // are equal without a read.
  if (size < 0 || size != other.Size()) return false;
  std::vector<char> bufferOne(64 * 1024);
  std::vector<char> bufferOther(bufferOne.size());
  for (int64_t done = 0; done < size;) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(bufferOne.size()), size - done);
    // A short read counts as a difference, since Move removes the store's file on a true result. A
    // file of 150000 bytes is read as 65536, 65536 and 18928.
    if (one.Read(bufferOne.data(), want) != want || other.Read(bufferOther.data(), want) != want) return false;
    if (!std::equal(bufferOne.begin(), bufferOne.begin() + want, bufferOther.begin())) return false;
    done += want;
  }
  return true;
}

CQuarantine::CQuarantine(std::string storeRoot, std::string folder)
    : m_strStoreRoot(std::move(storeRoot)), m_strFolder(std::move(folder)) {}

std::string CQuarantine::IncomingFolder() const { return plat::JoinPath(m_strFolder, ".incoming"); }

std::string CQuarantine::Candidate(const std::string& relativePath, int n) const {
  std::string path = plat::JoinPath(m_strFolder, relativePath);
  if (n == 0) return path;
  const size_t nameStart = path.size() - plat::NameOf(path).size();
  size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the file name marks no extension, so the number goes
  // to the end: with n = 1, "a.b/name" gives "a.b/name~1" and ".x" gives ".x~1".
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "~" + std::to_string(n) + path.substr(dot);
}

std::string CQuarantine::FreeTarget(const std::string& relativePath) const {
  for (int n = 0; n < kMaxCandidates; ++n) {
    const std::string target = Candidate(relativePath, n);
    // Nothing reserves the name, and Move may settle on an earlier, taken one whose bytes match.
    // An empty result means that all candidates are taken.
    if (plat::GetEntryKind(target) == plat::EEntryKind::Missing) return target;
  }
  return {};
}

int CQuarantine::MakeFolders(const std::string& relativePath, plat::CFileSystem& fileSystem) const {
  std::string folder = m_strFolder;
  std::string rest = relativePath;
  // Each pass creates one folder below the last and leaves the file name in rest: "1/05/x.zel"
  // makes "1", then "1/05".
  for (size_t sep = rest.find_first_of("/\\"); sep != std::string::npos; sep = rest.find_first_of("/\\")) {
    folder = plat::JoinPath(folder, rest.substr(0, sep));
    rest = rest.substr(sep + 1);
    if (const int err = EnsureFolder(folder, fileSystem); err != 0) return err;
  }
  return 0;
}

int CQuarantine::CopyIn(const std::string& path, const std::string& relativePath, int n, std::string& target,
                        plat::CFileSystem& fileSystem) const {
  const std::string incoming = IncomingFolder();
  int err = EnsureFolder(incoming, fileSystem);
  std::string tempPath;
  if (err == 0) err = fileSystem.MakeTemp(incoming, HiddenTempPrefix(plat::NameOf(path)), tempPath);
  if (err != 0) return err;
  err = fileSystem.Copy(path, tempPath, true);
  // The copy keeps the file's access mode.
  if (err == 0) err = plat::CopyFileMode(path, tempPath);
  // Synced before the rename, so that the final name cannot reach the disk ahead of the bytes.
  if (err == 0) err = fileSystem.SyncFile(tempPath);
  for (; err == 0 && n < kMaxCandidates; ++n) {
    target = Candidate(relativePath, n);
    if (plat::GetEntryKind(target) != plat::EEntryKind::Missing) continue;
    err = fileSystem.RenameNoReplace(tempPath, target);
    // Another writer took the name after the check above; the temporary copy is still there, so
    // the next number is tried.
    if (plat::IsAlreadyExistsError(err)) {
      err = 0;
      continue;
    }
    if (err != 0) break;
    // The copy's name on the disk before the store's file may go.
    return fileSystem.SyncFolder(plat::FolderOf(target));
  }
  // Reached when a step failed or the names ran out; in the second case err is still 0 and is
  // reported as a full disk.
  RemoveTempFile(fileSystem, tempPath);
  return err != 0 ? err : plat::DiskFullError();
}

int CQuarantine::RemoveMoved(const std::string& path, const std::string& target, plat::CFileSystem& fileSystem) {
  // A failed removal leaves the file in both places: nothing is lost.
  if (const int err = fileSystem.Remove(path); err != 0) return err;
  fileSystem.SyncFolder(plat::FolderOf(path));
  std::lock_guard<std::mutex> lock(m_mtxMoved);
  m_arMoved.push_back({path, target});
  return 0;
}

int CQuarantine::Move(const std::string& path, plat::CFileSystem& fileSystem) {
  // The separator belongs to the prefix, so "/store2/x" does not pass as a file below "/store".
  const std::string prefix = m_strStoreRoot + plat::kPathSep;
  if (path.compare(0, prefix.size(), prefix) != 0) return plat::NotFoundError();
  const std::string relativePath = path.substr(prefix.size());
  if (const int err = MakeFolders(relativePath, fileSystem); err != 0) return err;
  for (int n = 0; n < kMaxCandidates; ++n) {
    std::string target = Candidate(relativePath, n);
    const plat::EEntryKind kind = plat::GetEntryKind(target);
    if (kind == plat::EEntryKind::Regular && HaveSameBytes(path, target, fileSystem))
      return RemoveMoved(path, target, fileSystem);
    if (kind != plat::EEntryKind::Missing) continue;
    int err = fileSystem.RenameNoReplace(path, target);
    if (plat::IsAlreadyExistsError(err)) continue;
    if (plat::IsCrossDeviceError(err)) {
      // Names below n were already examined here, so CopyIn starts at n; it sets target to the
      // name it finally took.
      err = CopyIn(path, relativePath, n, target, fileSystem);
      return err != 0 ? err : RemoveMoved(path, target, fileSystem);
    }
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

std::vector<std::string> CQuarantine::RemoveLeftovers(plat::CFileSystem& fileSystem) const {
  std::vector<std::string> removed;
  std::vector<plat::_struct_find_entry> entries;
  const std::string incoming = IncomingFolder();
  if (fileSystem.List(incoming, "*", entries) != 0) return removed;
  for (const plat::_struct_find_entry& entry : entries) {
    if (entry.nKind != plat::EEntryKind::Regular || entry.strName.empty() || entry.strName[0] != '.') continue;
    const std::string path = plat::JoinPath(incoming, entry.strName);
    RemoveTempFile(fileSystem, path);
    // The entry is looked up again because only its absence shows that the removal worked.
    if (plat::GetEntryKind(path) == plat::EEntryKind::Missing) removed.push_back(path);
  }
  return removed;
}

std::vector<_struct_quarantined> CQuarantine::Moved() const {
  std::lock_guard<std::mutex> lock(m_mtxMoved);
  return m_arMoved;
}
