/*
 * Picks the folder a save folder's index databases live in, and clears mirror databases whose day
 * has left the store. The clean-up walks the mirror tree first, then works back from each database
 * path to its day name and save folder. It removes a file only after the save folder has proved
 * present and the day folder missing.
 */
#include "IndexMirror.h"

#include <vector>

#include "Platform.h"
#include "PlatLinks.h"
#include "RecoverCommon.h"

std::string GetIndexBaseFolder(const std::string& programFolder, const std::string& saveFolder, bool bAutoMode,
                               plat::CFileSystem& fileSystem) {
  const std::string mirrorFolder = GetIndexMirrorFolder(programFolder, saveFolder);
  if (bAutoMode) return mirrorFolder;
  if (IsIndexPresent(saveFolder, fileSystem)) return saveFolder;
  if (IsIndexPresent(mirrorFolder, fileSystem)) return mirrorFolder;
  return saveFolder;
}

namespace {

// True when the save folder is there and holds at least one day folder: an
// unmounted store shows at most an empty mount point.
bool IsStorePresent(const std::string& saveFolder, plat::CFileSystem& fileSystem) {
  if (plat::GetPathKind(saveFolder) != plat::EPathKind::Folder) return false;
  std::vector<std::string> days;
  GetDayFolderList(saveFolder, days, fileSystem);
  return !days.empty();
}

std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() == plat::kPathSep) path.pop_back();
  return path;
}

// Every ".db" file below folder, not through links.
void CollectIndexDBFiles(const std::string& folder, std::vector<std::string>& paths, plat::CFileSystem& fileSystem) {
  std::vector<plat::_struct_find_entry> entries;
  if (fileSystem.List(folder, "*", entries) != 0) return;
  for (const plat::_struct_find_entry& entry : entries) {
    if (entry.strName == "." || entry.strName == "..") continue;
    const std::string path = folder + plat::kPathSep + entry.strName;
    // Never leave the mirror tree through a link.
    if (plat::GetLinkKind(path) != plat::ELinkKind::None) continue;
    const plat::EPathKind kind = plat::GetPathKind(path);
    if (kind == plat::EPathKind::Folder) {
      CollectIndexDBFiles(path, paths, fileSystem);
    } else if (kind == plat::EPathKind::File) {
      const size_t dot = entry.strName.rfind('.');
      // Compares from the last dot, so "20240131_new.db" is taken and "20240131.db.tmp" is not.
      if (dot != std::string::npos && entry.strName.compare(dot, std::string::npos, ".db") == 0) paths.push_back(path);
    }
  }
}

}  // namespace

void DeleteOrphanIndexDB(const std::string& programFolder, plat::CFileSystem& fileSystem,
                         const COrphanHandler& fnRemoving) {
  const std::string root = programFolder + "index";
  const plat::EPathKind rootKind = plat::GetPathKind(root);
  if (rootKind == plat::EPathKind::Missing || rootKind == plat::EPathKind::Error) return;
  std::vector<std::string> paths;
  // The whole tree is collected before the first removal, so no folder changes while it is being
  // listed.
  CollectIndexDBFiles(root, paths, fileSystem);
  for (const std::string& db : paths) {
    const std::string mirrorDay = WithoutTrailingSeparator(plat::FolderOf(db));
    const std::string dayName = plat::NameOf(mirrorDay);
    if (!IsDayFolderName(dayName)) continue;
    const std::string saveFolder =
        GetSaveFolderFromMirror(programFolder, WithoutTrailingSeparator(plat::FolderOf(mirrorDay)));
    // With the store unmounted each of its days would look missing, and its whole mirror would be
    // deleted.
    if (saveFolder.empty() || !IsStorePresent(saveFolder, fileSystem)) continue;
    const std::string dayFolder = saveFolder + plat::kPathSep + dayName;
    // Only a definite Missing counts. A day folder whose state cannot be read gives another kind,
    // and its database stays.
    if (plat::GetPathKind(dayFolder) != plat::EPathKind::Missing) continue;
    fnRemoving(db, dayFolder);
    fileSystem.Remove(db);
    // With 20240131.db and 20240131_bak.db in one folder, the first pass leaves the folder in
    // place and the second can remove it.
    fileSystem.RemoveFolder(mirrorDay);
  }
}
