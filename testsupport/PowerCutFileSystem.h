// A file system for tests that forgets what was not synced: it cuts the
// power at a chosen call, and when the power comes back the disk holds only
// what a sync made durable.
//
// It wraps another file system (the machine's by default) and passes the
// calls on to it; the disk changes as usual while the power is on. Beside
// that it keeps what is durable, from the first change in each folder on:
// - a file's content is durable as of its last sync (a file that was never
//   synced has no durable content: a durable name of it is an empty file);
//   the files a folder held when first changed are durable as they were;
// - a folder's names are durable as of its last folder sync: a new name
//   (a made file, a rename's target, a new folder) and the loss of a name
//   (a removal, a rename's source) count only after it. A rename between
//   two folders is two changes, each durable with its own folder's sync;
// - a folder made during the run exists after the cut only when its name
//   is durable in its parent and the parent exists;
// - a sync of a SQLite journal (a name ending in "-journal") also makes the
//   journal's name durable: SQLite's own file layer syncs the folder of a
//   new journal, beside the seam.
// Syncs themselves do not reach the disk (the file system keeps what they
// made durable), and files changed outside the seam are not followed (see
// KeepAsAtCut).
//
// CutAt chooses the call at which the power goes: that call does not happen,
// and it and every call after it (reads and listings too) fail with an
// input/output error without reaching the disk, as on a machine whose disk
// is gone. RestorePower then puts the disk in the state a power cut leaves
// in every folder the run changed: each durable name with its durable
// content, every other name gone; from then on every call reaches the disk
// again and all of it counts as durable. Safe from several threads.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

namespace m4test {

class CPowerCutFileSystem final : public plat::CFileSystem {
 public:
  explicit CPowerCutFileSystem(plat::CFileSystem& inner = plat::SystemFileSystem()) : m_inner(inner) {}

  // The power goes right before the nth call (1-based) of kind.
  void CutAt(plat::EFsCall kind, int nth);
  // The power goes now (after the last call: what the run left unsynced
  // at its end is lost as well).
  void CutNow();
  // True once the power is gone.
  bool IsCut() const { return m_bCut.load(); }
  // Calls of kind seen while the power was on, the one it went at included.
  int Count(plat::EFsCall kind) const { return m_arCount[static_cast<size_t>(kind)].load(); }
  // A file the program changes outside the seam, making it durable on its
  // own: RestorePower gives it the content it had when the power went (or
  // removes it, when it was missing then).
  void KeepAsAtCut(const std::string& path);
  // The disk as a power cut at this moment leaves it (see above); then the
  // power is on again, nothing is chosen, every count starts again.
  void RestorePower();

  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override;

 private:
  // The durable names of a folder: name -> file id, or kFolderEntry.
  struct _struct_folder {
    std::map<std::string, int> mapDurable;
    std::set<std::string> setFolder;  // its folders seen so far
    bool bMadeInRun = false;  // made by a call seen here
  };
  static constexpr int kFolderEntry = -1;

  void Cut();
  // The folders a changing call changes (or a sync makes durable).
  static std::vector<std::string> FoldersOf(const plat::_struct_fs_call& call, bool bFolderSync);
  // Starts following folder: its present files and folders are durable.
  void Follow(const std::string& folder);
  // Gives each name of folder on the disk an id, forgets names gone.
  void Reconcile(const std::string& folder);
  void AfterChange(const plat::_struct_fs_call& call, bool bFolderSync);
  bool IsDurableFolder(const std::string& folder) const;
  void RevertFolder(const std::string& folder, const _struct_folder& state);
  int NewId(std::optional<std::string> durable);

  plat::CFileSystem& m_inner;
  std::array<std::atomic<int>, plat::kFsCallKinds> m_arCount{};
  std::atomic<bool> m_bCut{false};
  std::atomic<int> m_nCutKind{-1};
  std::atomic<int> m_nCutNth{0};
  mutable std::mutex m_mtx;  // guards everything below
  std::map<std::string, _struct_folder> m_mapFolder;
  std::map<std::string, int> m_mapPathId;  // the present files of the followed folders
  std::vector<std::optional<std::string>> m_arDurable;  // by id
  std::map<std::string, std::optional<std::string>> m_mapKept;  // KeepAsAtCut: path -> content at the cut
};

}  // namespace m4test
