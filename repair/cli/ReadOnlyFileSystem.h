// A file system that changes nothing: every call that would change a file
// or a folder entry (an open for writing, a write, a rename, a removal, a
// folder made, ...) is refused with a read-only error before it reaches the
// system; reads, listings and status calls go through. A look at the store
// (verify) reaches its files only through one, so that no step of it, now
// or later, can change the store.
#pragma once

#include <mutex>
#include <string>

#include "PlatFileSystem.h"

class CReadOnlyFileSystem final : public plat::CFileSystem {
 public:
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override;
  // The first path whose change was refused ("" when none was).
  std::string FirstRefused() const;

 private:
  mutable std::mutex m_mtx;
  std::string m_strRefused;  // guarded by m_mtx
};
