/*
 * Keeps a model of the durable state beside the real disk and rewrites the disk from it when the
 * power returns. Perform has Follow record the folders of a changing call before the call is made,
 * and AfterChange update the model once it succeeded. Files go by id: m_mapPathId gives the id a
 * path has now, m_arDurable the last synced content of an id, and a folder's mapDurable the ids
 * its durable names stand for. Keeping names apart from content lets a rename and a file's sync
 * become durable independently.
 */
#include "PowerCutFileSystem.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace m4test {

namespace {

// One spelling per path: separators folded, no trailing separator.
std::string Normal(const std::string& path) {
  // Paths are map keys compared as text, so "/a//b" and "/a/b/" must both become "/a/b". The size
  // test below keeps the root "/" from ending up empty.
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && (normal.back() == '/' || normal.back() == '\\')) normal.pop_back();
  return normal;
}

std::string ParentOf(const std::string& path) { return Normal(fs::path(path).parent_path().string()); }
std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }
std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// No value means the file could not be opened, which callers tell apart from an empty file.
std::optional<std::string> Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes bytes to path unless it holds them already (its time stays then).
void Put(const std::string& path, const std::string& bytes) {
  if (Content(path) == bytes) return;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names of folder on the disk: true for a folder.
std::map<std::string, bool> Entries(const std::string& folder) {
  std::map<std::string, bool> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries[it->path().filename().string()] = it->is_directory(error);
  }
  return entries;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void CPowerCutFileSystem::CutAt(plat::EFsCall kind, int nth) {
  m_nCutNth = nth;
  m_nCutKind = static_cast<int>(kind);
}

// The content stays unset until Cut reads it. RestorePower unsets it again but keeps the path, so
// one request holds for later cuts as well.
void CPowerCutFileSystem::KeepAsAtCut(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_mapKept[path] = std::nullopt;
}

void CPowerCutFileSystem::CutNow() { Cut(); }

void CPowerCutFileSystem::Cut() {
  // Takes the mutex itself, so it must be called without it, as Perform does. A second cut returns
  // early and leaves the contents saved by the first.
  std::lock_guard<std::mutex> lock(m_mtx);
  if (m_bCut) return;
  for (auto& [path, content] : m_mapKept) content = Content(path);
  m_bCut = true;
}

// An id is an index into m_arDurable, so it is never negative and cannot be mistaken for
// kFolderEntry.
int CPowerCutFileSystem::NewId(std::optional<std::string> durable) {
  m_arDurable.push_back(std::move(durable));
  return static_cast<int>(m_arDurable.size()) - 1;
}

std::vector<std::string> CPowerCutFileSystem::FoldersOf(const plat::_struct_fs_call& call, bool bFolderSync) {
  std::vector<std::string> folders;
  // Here the path is the folder itself; for other calls the folder is the one that holds the name.
  // A rename of /a/x to /b/y gives /a and /b.
  if (call.nKind == plat::EFsCall::MakeTemp || bFolderSync) {
    folders.push_back(Normal(*call.pPath));
  } else if (call.pPath) {
    folders.push_back(ParentOf(*call.pPath));
  }
  if (call.pOtherPath) folders.push_back(ParentOf(*call.pOtherPath));
  return folders;
}

void CPowerCutFileSystem::Follow(const std::string& folder) {
  // Must run before the call changes the disk, as whatever is found here counts as durable. A
  // folder made in the run already has an entry from Reconcile, so it returns here and its files
  // are not taken for durable.
  if (m_mapFolder.count(folder) != 0) return;
  _struct_folder& state = m_mapFolder[folder];
  for (const auto& [name, bFolder] : Entries(folder)) {
    const std::string path = Join(folder, name);
    if (bFolder) {
      state.mapDurable[name] = kFolderEntry;
      state.setFolder.insert(name);
      continue;
    }
    const int id = NewId(Content(path));
    state.mapDurable[name] = id;
    m_mapPathId[path] = id;
  }
}

void CPowerCutFileSystem::Reconcile(const std::string& folder) {
  const std::map<std::string, bool> entries = Entries(folder);
  // The prefix ends in a separator, so "/a/" does not match "/ab". The map is sorted, so the paths
  // below the folder lie together from lower_bound on.
  const std::string prefix = Join(folder, "");
  for (auto it = m_mapPathId.lower_bound(prefix); it != m_mapPathId.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    const std::string name = it->first.substr(prefix.size());
    // Deeper paths share the prefix: "/a/b/x" leaves "b/x" under "/a/" and is left to the
    // Reconcile of its own folder.
    const bool bHere = name.find_first_of("/\\") == std::string::npos;
    if (bHere && (entries.count(name) == 0 || entries.at(name))) {
      it = m_mapPathId.erase(it);
    } else {
      ++it;
    }
  }
  _struct_folder& state = m_mapFolder[folder];
  for (const auto& [name, bFolder] : entries) {
    const std::string path = Join(folder, name);
    if (bFolder) {
      // A folder not seen before was made now: nothing in it is durable.
      if (state.setFolder.insert(name).second) m_mapFolder[path].bMadeInRun = true;
    } else if (m_mapPathId.count(path) == 0) {
      // A file that appeared since the last look has no durable content until it is synced.
      m_mapPathId[path] = NewId(std::nullopt);
    }
  }
}

void CPowerCutFileSystem::AfterChange(const plat::_struct_fs_call& call, bool bFolderSync) {
  // The id moves to the new path before Reconcile runs; otherwise Reconcile would drop the source
  // and give the target a new id without content. If a synced file with id 5 is renamed over a
  // durable name with id 2, the path now has id 5, but the folder's durable name stays at 2 until
  // the folder is synced.
  if (call.nKind == plat::EFsCall::Rename) {
    const std::string src = Normal(*call.pPath);
    auto it = m_mapPathId.find(src);
    if (it != m_mapPathId.end()) {
      const int id = it->second;
      m_mapPathId.erase(it);
      m_mapPathId[Normal(*call.pOtherPath)] = id;
    }
  }
  for (const std::string& folder : FoldersOf(call, bFolderSync)) Reconcile(folder);
  if (call.nKind != plat::EFsCall::Sync) return;
  if (bFolderSync) {
    const std::string folder = Normal(*call.pPath);
    _struct_folder& state = m_mapFolder[folder];
    state.mapDurable.clear();
    for (const auto& [name, bFolder] : Entries(folder)) {
      const std::string path = Join(folder, name);
      // Relies on the Reconcile above, which gave an id to each file it listed; at would throw for
      // a path without one.
      state.mapDurable[name] = bFolder ? kFolderEntry : m_mapPathId.at(path);
    }
    return;
  }
  const std::string path = Normal(*call.pPath);
  auto it = m_mapPathId.find(path);
  if (it == m_mapPathId.end()) return;
  // The content is stored under the id, so a file synced under a temporary name keeps it through a
  // rename.
  m_arDurable[static_cast<size_t>(it->second)] = Content(path);
  if (EndsWith(path, "-journal")) m_mapFolder[ParentOf(path)].mapDurable[NameOf(path)] = it->second;
}

int CPowerCutFileSystem::Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) {
  if (m_bCut) return plat::IoError();
  const int nth = ++m_arCount[static_cast<size_t>(call.nKind)];
  if (static_cast<int>(call.nKind) == m_nCutKind && nth == m_nCutNth) {
    Cut();
    return plat::IoError();
  }
  const bool bSync = call.nKind == plat::EFsCall::Sync;
  if (!bSync && !plat::IsChangingCall(call)) return m_inner.Perform(call, raw);
  // Held across the inner call, so no other change or sync can slip in between Follow, the call
  // and AfterChange.
  std::lock_guard<std::mutex> lock(m_mtx);
  const bool bFolderSync = bSync && IsFolder(*call.pPath);
  for (const std::string& folder : FoldersOf(call, bFolderSync)) Follow(folder);
  const int err = bSync ? 0 : m_inner.Perform(call, raw);
  if (err == 0) AfterChange(call, bFolderSync);
  return err;
}

bool CPowerCutFileSystem::IsDurableFolder(const std::string& folder) const {
  auto it = m_mapFolder.find(folder);
  // Climbs until it meets a folder the run did not make. If /t existed and /t/a and /t/a/b were
  // made, a sync of /t/a alone saves neither: the name a is not durable in /t yet, so b fails with
  // it.
  if (it == m_mapFolder.end() || !it->second.bMadeInRun) return true;
  const std::string parent = ParentOf(folder);
  auto parentState = m_mapFolder.find(parent);
  if (parentState == m_mapFolder.end()) return false;
  auto entry = parentState->second.mapDurable.find(NameOf(folder));
  return entry != parentState->second.mapDurable.end() && entry->second == kFolderEntry && IsDurableFolder(parent);
}

void CPowerCutFileSystem::RevertFolder(const std::string& folder, const _struct_folder& state) {
  for (const auto& [name, bFolder] : Entries(folder)) {
    auto durable = state.mapDurable.find(name);
    // A name that changed between file and folder is not kept either; it has to go before the loop
    // below can put back the durable kind.
    const bool bKept = durable != state.mapDurable.end() && (durable->second == kFolderEntry) == bFolder;
    if (!bKept) RemoveTree(Join(folder, name));
  }
  for (const auto& [name, id] : state.mapDurable) {
    const std::string path = Join(folder, name);
    if (id == kFolderEntry) {
      // Brings back a removed folder, still empty; if it was followed too, its files return when
      // RestorePower's loop reaches it.
      MakeFolders(path);
    } else {
      Put(path, m_arDurable[static_cast<size_t>(id)].value_or(std::string()));
    }
  }
}

void CPowerCutFileSystem::RestorePower() {
  std::lock_guard<std::mutex> lock(m_mtx);
  if (m_bCut) {
    // Parents come before their folders in the map's order.
    for (const auto& [folder, state] : m_mapFolder) {
      if (!IsDurableFolder(folder)) {
        RemoveTree(folder);
      } else if (IsFolder(folder)) {
        RevertFolder(folder, state);
      }
    }
    // Done after the folders, since RevertFolder may have removed or overwritten these files.
    for (const auto& [path, content] : m_mapKept) {
      if (content) {
        Put(path, *content);
      } else {
        std::error_code error;
        fs::remove(path, error);
      }
    }
  }
  // The model is dropped even when no cut took place: the disk as it is now becomes the new
  // starting point.
  m_mapFolder.clear();
  m_mapPathId.clear();
  m_arDurable.clear();
  for (auto& [path, content] : m_mapKept) content.reset();
  for (auto& count : m_arCount) count = 0;
  m_nCutKind = -1;
  m_nCutNth = 0;
  m_bCut = false;
}

}  // namespace m4test
