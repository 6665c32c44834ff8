// The quarantine of a rebuild: the recording files the rebuild removes are
// moved into a folder outside the store instead, each below the path it had
// below the store's root (<day folder>/<camera>/<hour>/<name>).
//
// CQuarantine::Move is the removal function of the recording files' gate
// (CRecordFileGate::SetRemoval): it moves by a rename that never replaces
// an existing name where the folder is on the store's file system, and by
// a copy (never replacing either), a sync of the copy and of its folder,
// and then the removal of the original where it is not. A name that is
// taken in the quarantine folder is never overwritten: the file takes the
// first free name of <name>, <stem>~1.zel, <stem>~2.zel, ... A move that
// fails leaves the file in the store (a copy it made is removed again).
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
  // with the file still in the store.
  int Move(const std::string& path, plat::CFileSystem& fileSystem);
  // The path the file relativePath (below the store's root) would take if
  // it were moved now: the first free name. Nothing is made.
  std::string FreeTarget(const std::string& relativePath) const;
  // The files moved so far, in order.
  std::vector<_struct_quarantined> Moved() const;
  const std::string& Folder() const { return m_strFolder; }

  // The quarantine name number n of relativePath: n = 0 the path itself,
  // else "~n" before the extension of its name.
  std::string Candidate(const std::string& relativePath, int n) const;

 private:
  // Creates the folders of relativePath's folder below the quarantine folder,
  // each made durable in its parent (a folder sync) before the next.
  int MakeFolders(const std::string& relativePath, plat::CFileSystem& fileSystem) const;
  // Copies path to target (never replacing), syncs the copy and its folder,
  // and removes path. An already-exists error means target was taken.
  static int MoveByCopy(const std::string& path, const std::string& target, plat::CFileSystem& fileSystem);

  std::string m_strStoreRoot;
  std::string m_strFolder;
  mutable std::mutex m_mtxMoved;
  std::vector<_struct_quarantined> m_arMoved;  // guarded by m_mtxMoved
};
