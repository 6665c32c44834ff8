// A file system for tests that counts the calls of each kind and can make
// one of them fail, or end the process just before it (a simulated crash).
//
// It wraps another file system (the machine's by default) and passes every
// call it does not fault on to it. A filter may narrow the calls it sees:
// only those are counted, traced and faulted (every call by default).
// Counting is safe from several threads (a reading-ahead thread opens and
// reads beside the walk). The fault is chosen before the run; arming it
// while calls are under way is not supported. Arming starts every count
// again.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

namespace m4test {

// The exit code of a process that CFaultFileSystem ended at its crash point.
inline constexpr int kCrashExitCode = 86;

// One call seen while tracing: its kind, its number among the calls of that
// kind (1-based) and the path it concerned.
struct _struct_traced_call {
  plat::EFsCall nKind = plat::EFsCall::Open;
  int nNth = 0;
  std::string strPath;
};

class CFaultFileSystem : public plat::CFileSystem {
 public:
  using CFilter = std::function<bool(const plat::_struct_fs_call&)>;
  explicit CFaultFileSystem(plat::CFileSystem& inner = plat::SystemFileSystem(), CFilter filter = {})
      : m_inner(inner), m_fnFilter(std::move(filter)) {}

  // The nth call (1-based) of kind returns err without reaching the inner
  // file system: it does nothing. Replaces a fault chosen before.
  void FailAt(plat::EFsCall kind, int nth, int err);
  // The nth call (1-based) of any kind returns err, as above; 0: none.
  // A run without a fault counts the points (Calls) a test can then fail
  // one by one.
  void FailAt(int nth, int err);
  // The process ends with kCrashExitCode (std::_Exit: no clean-up, no
  // buffers flushed) right before the nth call of kind would happen. Meant
  // for a forked child. Replaces a fault chosen before.
  void CrashAt(plat::EFsCall kind, int nth);
  // Syncs succeed at once without reaching the disk (they are counted and
  // can be faulted as before). What a process that ends loses does not
  // depend on them, and a test with many runs spares the disk's time.
  void SkipSyncs() { m_bSkipSyncs = true; }
  // Records every call of these kinds from now on (see Trace).
  void TraceKinds(const std::vector<plat::EFsCall>& kinds);

  // Calls of kind seen so far, the faulted one included.
  int Count(plat::EFsCall kind) const { return m_arCount[Index(kind)].load(); }
  // Calls of every kind seen so far.
  int Calls() const { return m_nCalls.load(); }
  // True once the chosen call was failed.
  bool FaultHit() const { return m_bHit.load(); }
  // "write /path" of the call that was failed ("" while none was).
  std::string Failed() const;
  // The traced calls in the order they came.
  std::vector<_struct_traced_call> Trace() const;

  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override;

  // The calls that change a file or make it durable (a filter for the
  // constructor): an open for writing, a write, truncation, sync, rename,
  // copy or the making of a file.
  static bool IsWritingCall(const plat::_struct_fs_call& call);

 private:
  enum class EFault { None, Fail, Crash };
  static size_t Index(plat::EFsCall kind) { return static_cast<size_t>(kind); }
  void Arm(EFault fault, int kind, int nth, int err);

  // The kind m_nFaultKind of a fault at the nth call of any kind.
  static constexpr int kAnyKind = -1;

  plat::CFileSystem& m_inner;
  CFilter m_fnFilter;
  std::array<std::atomic<int>, plat::kFsCallKinds> m_arCount{};
  std::atomic<int> m_nCalls{0};
  std::atomic<EFault> m_nFault{EFault::None};
  std::atomic<int> m_nFaultKind{0};
  std::atomic<int> m_nFaultNth{0};
  std::atomic<int> m_nFaultError{0};
  std::atomic<bool> m_bHit{false};
  std::atomic<bool> m_bSkipSyncs{false};
  std::array<std::atomic<bool>, plat::kFsCallKinds> m_arTraced{};
  mutable std::mutex m_mtxTrace;  // guards m_arTrace and m_strFailed
  std::vector<_struct_traced_call> m_arTrace;
  std::string m_strFailed;
};

}  // namespace m4test
