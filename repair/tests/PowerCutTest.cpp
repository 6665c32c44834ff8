// A power cut at every point of a day's rebuild: before each write,
// truncation, sync, rename and removal in turn, and right after the run's
// end, the power goes, and the disk keeps only what was synced
// (CPowerCutFileSystem). Then a following rebuild.
// Whatever happened, the day's live index is sound and exactly the old or
// the complete new one, every recording is the original or the repaired or
// joined one (never shorter, never a mix, never gone while its frames are
// nowhere else), and the following rebuild ends exactly where an undisturbed
// one does, the settings it writes included. The same with a quarantine
// folder beside the store, into which the removed recordings move.
//
// The run goes on in-process after the cut, every call failing as on a
// machine whose disk is gone; what it does then never reaches the disk.
// One case per kind of call and store, so that the cases run side by side;
// each tries every point of its kind (a sample in a sanitizer build).
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "DayFaultFixture.h"
#include "FaultFileSystem.h"
#include "PointSample.h"
#include "PowerCutFileSystem.h"
#include "Quarantine.h"

using namespace m4repairtest;
using plat::EFsCall;

namespace {

// The day as it is, or with the delete option and a quarantine folder.
enum class EStore { Plain, Quarantine };

constexpr EFsCall kCutKinds[] = {EFsCall::Write, EFsCall::Truncate, EFsCall::Rename, EFsCall::Remove,
                                 EFsCall::Sync};
constexpr EStore kStores[] = {EStore::Plain, EStore::Quarantine};

class PowerCutTest : public CDayFaultFixture, public ::testing::WithParamInterface<std::tuple<EFsCall, EStore>> {
 protected:
  void SetUp() override {
    CDayFaultFixture::SetUp();
    if (HasFatalFailure()) return;
    const _struct_store_manifest manifest = GenerateDay();
    m_strPristineSettings = m4test::ReadFile(g_strConfigPath);
    ASSERT_TRUE(TakeOldDay(manifest));
    if (WithQuarantine()) m4test::MakeFolders(QuarantineFolder());
    m4test::CFaultFileSystem counting;
    counting.SkipSyncs();
    RebuildDay(counting);
    ASSERT_TRUE(TakeReference());
    m_nPoints = counting.Count(std::get<0>(GetParam()));
    m_strReferenceSettings = m4test::ReadFile(g_strConfigPath);
    m_mapReferenceQuarantine = Quarantined();
    m_mapAlsoSound = m_mapReferenceQuarantine;
  }

  bool WithQuarantine() const { return std::get<1>(GetParam()) == EStore::Quarantine; }
  std::string QuarantineFolder() const { return m_sandbox.Root() + "/quarantine"; }

  // The day rebuilt through fileSystem, the removals going to the
  // quarantine folder in the quarantine's case.
  void RebuildDay(plat::CFileSystem& fileSystem) const {
    CRecoverProcess process(fileSystem);
    Prepare(process, {kFaultDay}, RunOptions(WithQuarantine()));
    CQuarantine quarantine(Store(), QuarantineFolder());
    if (WithQuarantine()) {
      process.m_recordFile.SetRemoval(
          [&quarantine](const std::string& path, plat::CFileSystem& inner) { return quarantine.Move(path, inner); });
    }
    process.DoRecover();
  }

  // The store, the settings and the quarantine folder as generated.
  void RestoreAll() const {
    Restore();
    m4test::WriteFile(g_strConfigPath, m_strPristineSettings);
    m4test::RemoveTree(QuarantineFolder());
    if (WithQuarantine()) m4test::MakeFolders(QuarantineFolder());
  }

  // The recording files of the quarantine folder: relative path -> bytes.
  CFileBytes Quarantined() const {
    namespace fs = std::filesystem;
    CFileBytes files;
    std::error_code error;
    if (!fs::exists(QuarantineFolder(), error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(QuarantineFolder())) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), QuarantineFolder()).generic_string()] =
            m4test::ReadFile(entry.path().string());
      }
    }
    return files;
  }

  // Every recording of the generated store that is not in the store is in
  // the quarantine (under any free name) with its bytes, or with those the
  // undisturbed run moved there (a split file's part is repaired before it
  // is joined and moved); true when so.
  bool CheckNoneLost(const CFileBytes& store, const std::string& when) const {
    if (!WithQuarantine()) return true;
    std::set<std::string> kept;
    for (const auto& entry : Quarantined()) kept.insert(entry.second);
    bool ok = true;
    for (const auto& [name, bytes] : m_old.mapRecordings) {
      auto moved = m_mapReferenceQuarantine.find(name);
      if (store.count(name) != 0 || kept.count(bytes) != 0) continue;
      if (moved != m_mapReferenceQuarantine.end() && kept.count(moved->second) != 0) continue;
      ADD_FAILURE() << when << ": " << name << " is neither in the store nor in the quarantine";
      ok = false;
    }
    return ok;
  }

  // One run cut at the nth call of kind (0: right after the run's end)
  // from the generated day, the power back, and the rebuild after it. True
  // when everything held.
  bool CheckPoint(EFsCall kind, int nth) {
    RestoreAll();
    m4test::CPowerCutFileSystem fileSystem;
    fileSystem.KeepAsAtCut(g_strConfigPath);
    if (nth > 0) fileSystem.CutAt(kind, nth);
    RebuildDay(fileSystem);
    if (nth == 0) fileSystem.CutNow();
    const bool bCut = fileSystem.IsCut();
    EXPECT_TRUE(bCut) << "the run ended before the call";
    fileSystem.RestorePower();
    const _struct_day_state now = State();
    bool ok = CheckDisturbedRun(now, true);
    ok = CheckNoneLost(now.mapRecordings, "after the cut") && ok;

    m4test::CFaultFileSystem undisturbed;
    undisturbed.SkipSyncs();
    RebuildDay(undisturbed);
    const _struct_day_state next = State();
    ok = CheckFollowingRun(next) && ok;
    ok = CheckNoneLost(next.mapRecordings, "after the next rebuild") && ok;
    const std::string settings = m4test::ReadFile(g_strConfigPath);
    EXPECT_EQ(settings, m_strReferenceSettings) << "the settings after the next rebuild";
    return bCut && ok && settings == m_strReferenceSettings;
  }

  int m_nPoints = 0;  // calls of the case's kind in the undisturbed run
  std::string m_strPristineSettings;
  std::string m_strReferenceSettings;
  CFileBytes m_mapReferenceQuarantine;  // the quarantine after the undisturbed run
};

std::string CaseName(const ::testing::TestParamInfo<PowerCutTest::ParamType>& info) {
  std::string kind = plat::FsCallName(std::get<0>(info.param));
  kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  return std::string("At") + kind + (std::get<1>(info.param) == EStore::Quarantine ? "WithAQuarantine" : "");
}

}  // namespace

TEST_P(PowerCutTest, EveryCallOfItsKindCanLoseThePowerWithoutLosingAnIndexOrARecording) {
  const EFsCall kind = std::get<0>(GetParam());
  const m4test::_struct_point_sample sample = m4test::SamplePoints(m_nPoints);
  int nPassed = 0;
  for (int nth : sample.arPoint) {
    SCOPED_TRACE(std::string("power cut at ") + plat::FsCallName(kind) + " #" + std::to_string(nth));
    nPassed += CheckPoint(kind, nth) ? 1 : 0;
  }
  // The case of the syncs also cuts the power right after the run's end:
  // what the run left unsynced is lost then too.
  if (kind == EFsCall::Sync) {
    SCOPED_TRACE("power cut after the run's end");
    EXPECT_TRUE(CheckPoint(kind, 0));
  }
  std::printf("power cuts at %-8s%s: %d points, tried %s: %d of %zu runs passed\n", plat::FsCallName(kind),
              WithQuarantine() ? " (quarantine)" : "", m_nPoints, sample.Describe().c_str(), nPassed,
              sample.arPoint.size());
  if (kind != EFsCall::Truncate) {
    EXPECT_GT(m_nPoints, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, PowerCutTest,
                         ::testing::Combine(::testing::ValuesIn(kCutKinds), ::testing::ValuesIn(kStores)), CaseName);
