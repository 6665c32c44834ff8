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
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "PlatFileSystem.h"

class CRecordFileGate final : public plat::CFileSystem {
 public:
  using CRelease = std::function<void(const std::string& path)>;
  CRecordFileGate(plat::CFileSystem& inner, CRelease fnRelease) : m_inner(inner), m_fnRelease(std::move(fnRelease)) {}

  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    if (plat::IsChangingCall(call)) {
      if (call.pPath) m_fnRelease(*call.pPath);
      if (call.pOtherPath) m_fnRelease(*call.pOtherPath);
    }
    return m_inner.Perform(call, raw);
  }

 private:
  plat::CFileSystem& m_inner;
  CRelease m_fnRelease;
};
