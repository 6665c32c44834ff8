// The one gate of every change of a recording file.
//
// CRecordFileOps reaches the disk only through its gate: a file system that
// passes every call on to the one the repair holds and, before any call that
// changes a file (an open for writing, a write, truncation, rename, removal,
// copy or mode change), hands the paths it changes to the release function
// first. CRecordFileOps releases there what it read ahead of the path, so
// the reading thread never holds a region of a file, or the file itself,
// across a change of it; no step of the repair can change a file without
// passing here.
//
// The gate also keeps another program's work safe: the first open of a file
// for reading stamps the file with its size and modification time, and a
// change of a stamped file whose size or modification time differ from its
// stamp (another program wrote to it since it was read) is refused: the
// call is not made, the refusal function hears of it, and the call returns
// plat::BusyError() (a copy or rename onto a name that no file holds any
// more is let through). The gate's own changes stamp the file anew. Stamps last
// until ForgetReads (the repair forgets them at the end of each day) or
// ForgetReadsUnder (the day's walk forgets a camera's once it has left it).
//
// The removal of a recording file (a name of the store's recording files;
// not one of the hidden working copies, whose names begin with a dot) is
// the gate's removal function when one is set: a quarantine moves the file
// out of the store there instead of removing it. Its failure is kept for
// the caller (TakeRemovalFailure), who fails the day: the file stays.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "PlatFileSystem.h"

class CRecordFileGate final : public plat::CFileSystem {
 public:
  using CRelease = std::function<void(const std::string& path)>;
  // A change of path refused because another program changed the file.
  using CRefused = std::function<void(const std::string& path, plat::EFsCall kind)>;
  // Removes the recording file path through inner in a way of its own: 0,
  // or a system error with the file still in its place.
  using CRemoval = std::function<int(const std::string& path, plat::CFileSystem& inner)>;
  CRecordFileGate(plat::CFileSystem& inner, CRelease fnRelease, CRefused fnRefused = {})
      : m_inner(inner), m_fnRelease(std::move(fnRelease)), m_fnRefused(std::move(fnRefused)) {}

  // Every later removal of a recording file goes to fnRemoval (empty: the
  // file system's own removal). Set before the run, not during it.
  void SetRemoval(CRemoval fnRemoval) { m_fnRemoval = std::move(fnRemoval); }
  // The first error of the removal function since the last call (0 when
  // none failed); the next call gives 0 again.
  int TakeRemovalFailure();

  // Safe from several threads (the reading ahead opens files through it).
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override;

  // True when path is stamped and its size or modification time now differ
  // from the stamp (also when it is gone or cannot be looked at).
  bool HasChangedSinceRead(const std::string& path) const;
  // Forgets every stamp: each file is stamped again at its next open for reading.
  void ForgetReads();
  // Forgets the stamps of the files below folder (at any depth; folder itself
  // and names that merely begin like it keep theirs): a change of such a file
  // is then checked again only after its next open for reading.
  void ForgetReadsUnder(const std::string& folder);

 private:
  struct _struct_file_stamp {
    int64_t llSize = 0;
    int64_t llModified = 0;
  };
  bool IsStamped(const std::string& path) const;
  // After this gate's own change: a stamped path is stamped anew (forgotten when it is gone).
  void Restamp(const std::string& path);

  plat::CFileSystem& m_inner;
  CRelease m_fnRelease;
  CRefused m_fnRefused;
  CRemoval m_fnRemoval;
  std::mutex m_mtxRemoval;
  int m_nRemovalError = 0;  // guarded by m_mtxRemoval
  mutable std::mutex m_mtxStamp;
  std::unordered_map<std::string, _struct_file_stamp> m_mapStamp;
};
