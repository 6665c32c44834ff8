// The quarantine of a rebuild: the recording files the rebuild removes are
// moved into a folder outside the store instead, each below the path it had
// below the store's root (<day folder>/<camera>/<hour>/<name>).
//
// CQuarantine::Move is the removal function of the recording files' gate
// (CRecordFileGate::SetRemoval): it moves by a rename that never replaces
// an existing name where the folder is on the store's file system. Where it
// is not, the file is copied under a hidden temporary name into the
// quarantine's own folder ".incoming", the copy is synced, renamed into its
// place (never replacing) and its folder synced, and only then is the
// store's file removed. So a move stopped at any point (a kill, a power
// cut) leaves under a recording's name in the quarantine only a complete
// copy; a move that finds such a copy equal to the store's file removes the
// store's file instead of copying it again, and the temporary copies that
// stopped moves left are removed by RemoveLeftovers.
//
// A name that is taken in the quarantine folder by another file is never
// overwritten: the file takes the first free name of <name>, <stem>~1.zel,
// <stem>~2.zel, ... A move that fails leaves the file in the store (a copy
// it made is removed again).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

// One file moved: where it was, and where it is now.
struct _struct_quarantined {
  std::string strStorePath;
  std::string strQuarantinePath;
};

class CQuarantine {
 public:
  // Files below storeRoot are moved below folder (both absolute, without a
  // trailing separator; folder is not inside the store).
  CQuarantine(std::string storeRoot, std::string folder);

  // Moves path, a file below the store's root, into the quarantine folder
  // through fileSystem: 0, or the system error of the step that failed,
  // with the file still in the store. Where a name of the file's candidates
  // already holds a copy with the same bytes, the store's file is removed
  // and that name counts as where it went.
  int Move(const std::string& path, plat::CFileSystem& fileSystem);
  // Removes, through fileSystem, the temporary copies that moves stopped
  // before their end left in the quarantine's ".incoming" folder. The paths
  // removed (none when the folder is missing); a copy that cannot be removed
  // is not named and stays.
  std::vector<std::string> RemoveLeftovers(plat::CFileSystem& fileSystem) const;
  // The path the file relativePath (below the store's root) would take if
  // it were moved now: the first free name. Nothing is made.
  std::string FreeTarget(const std::string& relativePath) const;
  // The files moved so far, in order.
  std::vector<_struct_quarantined> Moved() const;
  const std::string& Folder() const { return m_strFolder; }
  // The folder of the temporary copies: <folder>/.incoming.
  std::string IncomingFolder() const;

  // The quarantine name number n of relativePath: n = 0 the path itself,
  // else "~n" before the extension of its name.
  std::string Candidate(const std::string& relativePath, int n) const;

 private:
  // Creates the folders of relativePath's folder below the quarantine folder.
  int MakeFolders(const std::string& relativePath, plat::CFileSystem& fileSystem) const;
  // Copies path under a temporary name into the incoming folder, syncs the
  // copy and renames it to the first free candidate of relativePath from n
  // on, syncing that folder. 0 with target naming the copy, or the error
  // (the temporary copy removed again).
  int CopyIn(const std::string& path, const std::string& relativePath, int n, std::string& target,
             plat::CFileSystem& fileSystem) const;
  // Removes the store's file path now that a copy is in place, and records the move.
  int RemoveMoved(const std::string& path, const std::string& target, plat::CFileSystem& fileSystem);

  std::string m_strStoreRoot;
  std::string m_strFolder;
  mutable std::mutex m_mtxMoved;
  std::vector<_struct_quarantined> m_arMoved;  // guarded by m_mtxMoved
};

// True when the regular files at first and second have the same bytes,
// read through fileSystem; false when they differ or one cannot be read.
bool HaveSameBytes(const std::string& first, const std::string& second, plat::CFileSystem& fileSystem);
