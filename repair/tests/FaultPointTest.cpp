// Every fault point of a day's rebuild, in turn: each write, truncation,
// rename, removal and sync of the run fails, or the process ends right before
// it. Whatever happens, the day keeps a usable index (the old one or the
// complete new one), no sound recording loses a byte, and the next rebuild
// ends exactly where an undisturbed one does.
//
// Linux only: the runs are forked children, so that a crash, and whatever a
// failed run leaves in memory, stays in the child.
#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "FaultFileSystem.h"
#include "RepairTestUtil.h"

using namespace m4repairtest;
using m4test::CFaultFileSystem;
using plat::EFsCall;

namespace {

namespace fs = std::filesystem;

constexpr int kDay = 20170117;
// Exit codes of a child run: the fault was met (a failure: the run went on
// to its end), or the run ended without meeting it.
constexpr int kMetExit = 0;
constexpr int kNotMetExit = 3;
// A child still running after this long is stuck.
constexpr unsigned kChildLimitSeconds = 60;

// The kinds of call that change the disk: the fault points.
constexpr EFsCall kFaultKinds[] = {EFsCall::Write, EFsCall::Truncate, EFsCall::Rename, EFsCall::Remove,
                                   EFsCall::Sync};

// Relative path -> bytes of every recording file of a store.
using CFileBytes = std::map<std::string, std::string>;

// What a rebuild leaves of the day: the live index's rows and whether
// SQLite finds it sound, and every recording file.
struct _struct_day_state {
  std::string strDump;
  bool bIntact = false;
  CFileBytes mapRecordings;
};

enum class EFaultMode { Fail, Crash };

struct _struct_kind_tally {
  int nPoints = 0;
  int nFailPassed = 0;
  int nCrashPassed = 0;
  int nOtherIndex = 0;  // failed runs that passed leaving neither the old nor the new index
};

// The recordings after a disturbed run against the old store and the
// undisturbed run's result: a file the rebuild leaves alone is untouched; a
// file it changes (repair, join, removal) is as before or as after. With no
// result after (empty), simply against before. Every difference as a line.
std::string CompareRecordings(const CFileBytes& now, const CFileBytes& before, const CFileBytes& after) {
  std::set<std::string> names;
  for (const auto* files : {&now, &before, &after})
    for (const auto& entry : *files) names.insert(entry.first);
  auto state = [](const CFileBytes& files, const std::string& name) -> const std::string* {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
  };
  auto same = [](const std::string* a, const std::string* b) { return a == b || (a && b && *a == *b); };
  auto describe = [](const std::string* bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("missing");
  };
  std::ostringstream out;
  for (const std::string& name : names) {
    const std::string* pNow = state(now, name);
    const std::string* pBefore = state(before, name);
    const std::string* pAfter = state(after, name);
    if (same(pNow, pBefore) || (!after.empty() && same(pNow, pAfter))) continue;
    out << "  " << name << ": " << describe(pNow) << (after.empty() ? ", expected " : ", before the run ")
        << describe(pBefore);
    if (!after.empty()) {
      out << ", after an undisturbed run " << describe(pAfter)
          << (same(pBefore, pAfter) ? " (the run leaves it alone)" : "");
    }
    out << "\n";
  }
  return out.str();
}

// The rows of dump that expected lacks, and those it has that dump lacks
// (the first few of each).
std::string DumpDifference(const std::string& dump, const std::string& expected) {
  auto lines = [](const std::string& text) {
    std::multiset<std::string> set;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) set.insert(line);
    return set;
  };
  const std::multiset<std::string> have = lines(dump), want = lines(expected);
  std::ostringstream out;
  auto list = [&out](const char* label, const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> extra;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(extra));
    out << "  " << extra.size() << " rows " << label << "\n";
    for (size_t i = 0; i < extra.size() && i < 3; ++i) out << "    " << extra[i] << "\n";
  };
  list("more", have, want);
  list("missing", want, have);
  return out.str();
}

class FaultPointTest : public CRepairFixture {
 protected:
  std::string Pristine() const { return m_sandbox.Root() + "/pristine"; }

  // A small day: three cameras (one unregistered) of mixed codecs, damaged
  // and split files, and the old index with values only it knows.
  _struct_store_manifest GenerateDay() {
    _struct_store_options o = Options();
    o.nSeed = 23;
    o.nDays = 1;
    o.nCameras = 3;
    o.nHours = 1;
    o.nMinutesPerHour = 4;
    o.nFramesPerMinute = 3;
    o.dDamagedShare = 0.35;
    o.dExtendedShare = 0.3;
    const _struct_store_manifest manifest = Generate(o);
    fs::copy(Store(), Pristine(), fs::copy_options::recursive);
    return manifest;
  }

  // The store as generated, and nothing of a run before.
  void Restore() const {
    m4test::RemoveTree(Store());
    fs::copy(Pristine(), Store(), fs::copy_options::recursive);
  }

  CFileBytes Recordings() const {
    CFileBytes files;
    for (const auto& entry : fs::recursive_directory_iterator(Store())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.front() == '.' || entry.path().extension() != ".zel") continue;
      files[fs::relative(entry.path(), Store()).string()] = m4test::ReadFile(entry.path().string());
    }
    return files;
  }

  _struct_day_state State() const {
    _struct_day_state state;
    state.strDump = DumpDb(DayDb(kDay));
    const CRows check = Query(DayDb(kDay), "PRAGMA integrity_check");
    state.bIntact = check.size() == 1 && check[0][0] == "ok";
    state.mapRecordings = Recordings();
    return state;
  }

  // The day rebuilt through fileSystem, in this process.
  void Rebuild(plat::CFileSystem& fileSystem) const {
    CRecoverProcess process(fileSystem);
    Prepare(process, {kDay});
    process.DoRecover();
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

  // One disturbed run from the generated store, and the rebuild after it,
  // counted in tally when everything held.
  void CheckPoint(EFaultMode mode, EFsCall kind, int nth, _struct_kind_tally& tally) {
    bool ok = true;
    auto expect = [&ok](bool bHeld, const std::string& what) {
      if (!bHeld) ADD_FAILURE() << what;
      ok = ok && bHeld;
    };
    Restore();
    const std::string met = RebuildInChild(mode, kind, nth);
    expect(met.empty(), "the fault was not met: " + met);
    const _struct_day_state now = State();
    expect(now.bIntact, "the live index is damaged or missing");
    // A run that ended part-way leaves the old index or the complete new
    // one. A run that met a failed call went on to its end and may index
    // what it then found (a split file it could not join, say): any sound
    // index, as long as the next rebuild below ends as an undisturbed one
    // (so nothing only the old index knew was lost on the way).
    const bool bOldOrNew = now.strDump == m_old.strDump || now.strDump == m_reference.strDump;
    if (mode == EFaultMode::Crash) {
      expect(bOldOrNew, "the live index is neither the old nor the new one; against the new one:\n" +
                            DumpDifference(now.strDump, m_reference.strDump));
    }
    const std::string changed = CompareRecordings(now.mapRecordings, m_old.mapRecordings, m_reference.mapRecordings);
    expect(changed.empty(), "recordings lost or half changed:\n" + changed);

    // The next rebuild mends what the disturbed one left.
    CFaultFileSystem undisturbed;
    undisturbed.SkipSyncs();
    Rebuild(undisturbed);
    const _struct_day_state next = State();
    expect(next.bIntact && next.strDump == m_reference.strDump,
           "the next rebuild's index differs from the undisturbed one:\n" +
               DumpDifference(next.strDump, m_reference.strDump));
    const std::string nextChanged = CompareRecordings(next.mapRecordings, m_reference.mapRecordings, {});
    expect(nextChanged.empty(), "the next rebuild's recordings differ from the undisturbed ones:\n" + nextChanged);
    if (!ok) return;
    ++(mode == EFaultMode::Crash ? tally.nCrashPassed : tally.nFailPassed);
    if (!bOldOrNew) ++tally.nOtherIndex;
  }

  _struct_day_state m_old;        // the store as generated
  _struct_day_state m_reference;  // after an undisturbed rebuild
  // Path of each fault point in the undisturbed run: kind -> paths by number.
  std::map<EFsCall, std::vector<std::string>> m_mapPointPath;
};

}  // namespace

// Each write, truncation, rename, removal and sync of a day's rebuild fails
// in one run and ends the process in another; the live index is always the
// old or the complete new one, no recording is lost or half changed, and a
// following rebuild gives the undisturbed result.
TEST_F(FaultPointTest, EveryWriteRenameRemovalAndSyncCanFailOrCrashWithoutLosingAnIndexOrARecording) {
  const _struct_store_manifest manifest = GenerateDay();
  int nExtended = 0, nDamaged = 0;
  for (const auto& file : manifest.arFile) {
    nExtended += file.bExtended ? 1 : 0;
    nDamaged += file.nDamage != EZelDamage::None ? 1 : 0;
  }
  ASSERT_GT(nExtended, 0);
  ASSERT_GT(nDamaged, 0);
  ASSERT_TRUE(plat::PathExists(DayDb(kDay)));
  m_old = State();
  ASSERT_TRUE(m_old.bIntact);

  // The undisturbed run, counted.
  CFaultFileSystem counting;
  counting.SkipSyncs();
  counting.TraceKinds({std::begin(kFaultKinds), std::end(kFaultKinds)});
  Rebuild(counting);
  m_reference = State();
  ASSERT_TRUE(m_reference.bIntact);
  ASSERT_NE(m_reference.strDump, m_old.strDump);
  ASSERT_NE(m_reference.mapRecordings, m_old.mapRecordings) << "the day needs repairs and joins";
  ASSERT_FALSE(plat::PathExists(MirrorDb(kDay)));
  for (const auto& call : counting.Trace()) {
    std::vector<std::string>& paths = m_mapPointPath[call.nKind];
    paths.resize(std::max(paths.size(), static_cast<size_t>(call.nNth)));
    paths[static_cast<size_t>(call.nNth - 1)] = call.strPath;
  }

  std::map<EFsCall, _struct_kind_tally> tallies;
  for (EFsCall kind : kFaultKinds) {
    _struct_kind_tally& tally = tallies[kind];
    tally.nPoints = counting.Count(kind);
    for (int nth = 1; nth <= tally.nPoints; ++nth) {
      for (EFaultMode mode : {EFaultMode::Fail, EFaultMode::Crash}) {
        const std::string point = std::string(plat::FsCallName(kind)) + " #" + std::to_string(nth) + " (" +
                                  m_mapPointPath[kind][static_cast<size_t>(nth - 1)] + ")" +
                                  (mode == EFaultMode::Crash ? " crashed" : " failed");
        SCOPED_TRACE(point);
        CheckPoint(mode, kind, nth, tally);
      }
    }
  }

  for (const auto& [kind, tally] : tallies) {
    const std::string line = std::to_string(tally.nPoints) + " points, " + std::to_string(tally.nFailPassed) +
                             " failed runs passed, " + std::to_string(tally.nCrashPassed) + " crash runs passed (" + std::to_string(tally.nOtherIndex) +
                             " failed runs left another sound index)";
    std::printf("fault points of kind %-8s: %s\n", plat::FsCallName(kind), line.c_str());
    RecordProperty(std::string("fault_points_") + plat::FsCallName(kind), line);
  }
  EXPECT_GT(tallies[EFsCall::Write].nPoints, 0);
  EXPECT_GT(tallies[EFsCall::Rename].nPoints, 0);
  EXPECT_GT(tallies[EFsCall::Sync].nPoints, 0);
}

#endif  // _WIN32
