// Every fault point of a day's rebuild, in turn: each write, truncation,
// rename, removal and sync of the run fails, or the process ends right before
// it. Whatever happens, the day keeps a usable index (the old one or the
// complete new one), no sound recording loses a byte, and the next rebuild
// ends exactly where an undisturbed one does.
//
// One case per kind of call and way of faulting it, so that the cases run
// side by side; each tries every point of its kind (a sample in a sanitizer
// build, see PointSample.h).
//
// Linux only: the runs are forked children, so that a crash, and whatever a
// failed run leaves in memory, stays in the child. The thread sanitizer does
// not follow a fork, so its build leaves the cases out.
#if !defined(_WIN32) && !defined(M4_THREAD_SANITIZER_BUILD)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "DayFaultFixture.h"
#include "FaultFileSystem.h"
#include "PointSample.h"

using namespace m4repairtest;
using m4test::CFaultFileSystem;
using plat::EFsCall;

namespace {

// Exit codes of a child run: the fault was met (a failure: the run went on
// to its end), or the run ended without meeting it.
constexpr int kMetExit = 0;
constexpr int kNotMetExit = 3;
// A child still running after this long is stuck.
constexpr unsigned kChildLimitSeconds = 120;

enum class EFaultMode { Fail, Crash };

// The kinds of call that change the disk (the fault points), and the ways a
// point is faulted.
constexpr EFsCall kFaultKinds[] = {EFsCall::Write, EFsCall::Truncate, EFsCall::Rename, EFsCall::Remove,
                                   EFsCall::Sync};
constexpr EFaultMode kFaultModes[] = {EFaultMode::Fail, EFaultMode::Crash};

class FaultPointTest : public CDayFaultFixture, public ::testing::WithParamInterface<std::tuple<EFsCall, EFaultMode>> {
 protected:
  void SetUp() override {
    CDayFaultFixture::SetUp();
    if (HasFatalFailure()) return;
    const _struct_store_manifest manifest = GenerateDay();
    ASSERT_TRUE(TakeOldDay(manifest));
    // The undisturbed run, its points traced.
    CFaultFileSystem counting;
    counting.SkipSyncs();
    counting.TraceKinds({std::begin(kFaultKinds), std::end(kFaultKinds)});
    Rebuild(counting);
    ASSERT_TRUE(TakeReference());
    for (const auto& call : counting.Trace()) {
      std::vector<std::string>& paths = m_mapPointPath[call.nKind];
      paths.resize(std::max(paths.size(), static_cast<size_t>(call.nNth)));
      paths[static_cast<size_t>(call.nNth - 1)] = call.strPath;
    }
  }

  // Points of kind in the undisturbed run.
  int Points(EFsCall kind) const {
    auto it = m_mapPointPath.find(kind);
    return it == m_mapPointPath.end() ? 0 : static_cast<int>(it->second.size());
  }
  const std::string& PointPath(EFsCall kind, int nth) const {
    return m_mapPointPath.at(kind)[static_cast<size_t>(nth - 1)];
  }

  // The day rebuilt in a forked child with a fault at the nth call of kind.
  // "" when the fault was met as asked, else what happened instead.
  std::string RebuildInChild(EFaultMode mode, EFsCall kind, int nth) const {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
      alarm(kChildLimitSeconds);
      CFaultFileSystem fileSystem;
      fileSystem.SkipSyncs();
      if (mode == EFaultMode::Crash) fileSystem.CrashAt(kind, nth);
      else fileSystem.FailAt(kind, nth, kind == EFsCall::Write ? plat::DiskFullError() : plat::IoError());
      Rebuild(fileSystem);
      _exit(fileSystem.FaultHit() ? kMetExit : kNotMetExit);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "lost the child";
    if (WIFSIGNALED(status)) return "the run ended on signal " + std::to_string(WTERMSIG(status));
    const int expected = mode == EFaultMode::Crash ? m4test::kCrashExitCode : kMetExit;
    if (WEXITSTATUS(status) == expected) return "";
    if (WEXITSTATUS(status) == kNotMetExit) return "the run ended before the call";
    return "the run ended with " + std::to_string(WEXITSTATUS(status));
  }

  // One disturbed run from the generated store, and the rebuild after it.
  // True when everything held; bOtherIndex tells a failed run that left a
  // sound index other than the old or the new one.
  bool CheckPoint(EFaultMode mode, EFsCall kind, int nth, bool& bOtherIndex) {
    Restore();
    const std::string met = RebuildInChild(mode, kind, nth);
    EXPECT_EQ(met, "") << "the fault was not met";
    const _struct_day_state now = State();
    // A run that ended part-way leaves the old index or the complete new
    // one. A run that met a failed call went on to its end and may index
    // what it then found (a split file it could not join, say): any sound
    // index, as long as the next rebuild below ends as an undisturbed one
    // (so nothing only the old index knew was lost on the way).
    bool ok = CheckDisturbedRun(now, mode == EFaultMode::Crash);
    bOtherIndex = !IsOldOrNew(now);

    // The next rebuild mends what the disturbed one left.
    CFaultFileSystem undisturbed;
    undisturbed.SkipSyncs();
    Rebuild(undisturbed);
    ok = CheckFollowingRun(State()) && ok;
    return met.empty() && ok;
  }

  // Path of each fault point in the undisturbed run: kind -> paths by number.
  std::map<EFsCall, std::vector<std::string>> m_mapPointPath;
};

std::string CaseName(const ::testing::TestParamInfo<FaultPointTest::ParamType>& info) {
  std::string kind = plat::FsCallName(std::get<0>(info.param));
  kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  return kind + (std::get<1>(info.param) == EFaultMode::Crash ? "Crashes" : "Fails");
}

}  // namespace

// Each write, truncation, rename, removal and sync of a day's rebuild fails
// in one run and ends the process in another; the live index is always the
// old or the complete new one, no recording is lost or half changed, and a
// following rebuild gives the undisturbed result.
TEST_P(FaultPointTest, EveryCallOfItsKindCanFailOrCrashWithoutLosingAnIndexOrARecording) {
  const auto [kind, mode] = GetParam();
  const m4test::_struct_point_sample sample = m4test::SamplePoints(Points(kind));
  int nPassed = 0, nOtherIndex = 0;
  for (int nth : sample.arPoint) {
    SCOPED_TRACE(std::string(plat::FsCallName(kind)) + " #" + std::to_string(nth) + " (" + PointPath(kind, nth) +
                 ")" + (mode == EFaultMode::Crash ? " crashed" : " failed"));
    bool bOtherIndex = false;
    if (!CheckPoint(mode, kind, nth, bOtherIndex)) continue;
    ++nPassed;
    nOtherIndex += bOtherIndex ? 1 : 0;
  }
  const std::string line = std::to_string(Points(kind)) + " points, tried " + sample.Describe() + ": " +
                           std::to_string(nPassed) + " of " + std::to_string(sample.arPoint.size()) + " runs passed (" +
                           std::to_string(nOtherIndex) + " left another sound index)";
  std::printf("fault points of kind %-8s %s: %s\n", plat::FsCallName(kind),
              mode == EFaultMode::Crash ? "crashed" : "failed", line.c_str());
  RecordProperty("fault_points", line);
  if (kind == EFsCall::Write || kind == EFsCall::Rename || kind == EFsCall::Sync) {
    EXPECT_GT(Points(kind), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, FaultPointTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultKinds), ::testing::ValuesIn(kFaultModes)),
                         CaseName);

#endif  // !_WIN32 && !M4_THREAD_SANITIZER_BUILD
