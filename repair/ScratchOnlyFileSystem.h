// A file system that can change one folder only: the dry run's rebuild
// works on a copy of the store through it, so that no step of the rebuild,
// whatever path it is given, can change a file outside the copy.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "PlatFileSystem.h"

// A file system that performs every call on the system's, except that it
// refuses (with a read-only error, and keeps the path) every call that
// changes a file or folder entry outside one folder: the dry run's
// rebuild can change its scratch copy only, whatever step tries more.
class CScratchOnlyFileSystem final : public plat::CFileSystem {
 public:
  explicit CScratchOnlyFileSystem(const std::string& folder);
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override;
  // The first path whose change was refused ("" when none was).
  std::string FirstRefused() const;

 private:
  bool IsInside(const std::string* path) const;
  std::string m_strPrefix;
  mutable std::mutex m_mtx;
  std::string m_strRefused;  // guarded by m_mtx
};

