// A file system that fails one chosen call of those a filter picks.
//
// Every call the filter accepts is counted (from 1, on any thread); the one
// whose number was chosen with FailAt is not made and gives the chosen
// system error. A run without a chosen call counts the points a test can
// then fail one by one. Every other call is passed on to the inner file
// system.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

namespace m4test {

class CFailingFileSystem final : public plat::CFileSystem {
 public:
  using CFilter = std::function<bool(const plat::_struct_fs_call&)>;
  CFailingFileSystem(plat::CFileSystem& inner, CFilter filter) : m_inner(inner), m_fnFilter(std::move(filter)) {}

  // Fails the nth accepted call from now on (0: none) with err; the count starts again.
  void FailAt(int n, int err) {
    std::lock_guard<std::mutex> lock(m_mtx);
    m_nFailAt = n;
    m_nError = err;
    m_nCalls = 0;
    m_arKind.clear();
    m_strFailed.clear();
  }
  // Accepted calls since the last FailAt.
  int Calls() const { return m_nCalls; }
  // Their kinds, in call order.
  std::vector<plat::EFsCall> Kinds() const {
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_arKind;
  }
  // "write /path" of the call that was failed ("" while none was).
  std::string Failed() const {
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_strFailed;
  }

  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    if (!m_fnFilter(call)) return m_inner.Perform(call, raw);
    {
      std::lock_guard<std::mutex> lock(m_mtx);
      m_arKind.push_back(call.nKind);
      if (++m_nCalls == m_nFailAt) {
        m_strFailed = std::string(plat::FsCallName(call.nKind)) + " " + (call.pPath ? *call.pPath : "");
        return m_nError;
      }
    }
    return m_inner.Perform(call, raw);
  }

  // The calls that change a file or make it durable: an open for writing,
  // a write, truncation, sync, rename, copy or the making of a file.
  static bool IsWritingCall(const plat::_struct_fs_call& call) {
    switch (call.nKind) {
      case plat::EFsCall::Open: return call.bForWriting;
      case plat::EFsCall::Write:
      case plat::EFsCall::Truncate:
      case plat::EFsCall::Sync:
      case plat::EFsCall::Rename:
      case plat::EFsCall::Copy:
      case plat::EFsCall::MakeTemp: return true;
      default: return false;
    }
  }

 private:
  plat::CFileSystem& m_inner;
  CFilter m_fnFilter;
  mutable std::mutex m_mtx;
  int m_nFailAt = 0;
  int m_nError = 0;
  std::atomic<int> m_nCalls{0};
  std::string m_strFailed;
  std::vector<plat::EFsCall> m_arKind;
};

}  // namespace m4test
