// A disk that fails a day's rebuild: every write, sync, rename and copy of a
// join and of the old index's backup is failed in turn (through the file
// system the repair holds), and on a small file system that is really full.
// Nothing is lost: every recording file stays as it was, the old index stays
// live with all its values, and the day fails naming the cause.
#include <algorithm>
#include <filesystem>
#include <map>

#include "FailingFileSystem.h"
#include "RepairTestUtil.h"


using namespace m4repairtest;

namespace {

constexpr int kDay = 20170117;

// Every file below folder with its bytes, by path relative to it; of the
// day's databases only the names (a database put back from its backup holds
// the same rows in other bytes).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        path.find(".db") == std::string::npos ? m4test::ReadFile(path) : "";
  }
  return files;
}

// The paths whose bytes differ between two snapshots (or that only one has).
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : a) {
    auto other = b.find(path);
    if (other == b.end() || other->second != bytes) paths.push_back(path);
  }
  for (const auto& [path, bytes] : b)
    if (!a.count(path)) paths.push_back(path);
  return paths;
}

void CopyTree(const std::string& from, const std::string& to) {
  m4test::RemoveTree(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// A path with "/" for every separator, as the tests write them.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsBackupFile(const plat::_struct_fs_call& call) {
  return call.pPath && call.pPath->find("_bak.db") != std::string::npos;
}

enum class EFaultPlace { Join, Backup };

struct _struct_fault_case {
  const char* name;
  EFaultPlace place;  // whose writing calls are failed in turn
  int (*error)();     // with this system error
  unsigned detail;    // the day's failure detail
};

class DiskFailureTest : public CRepairFixture {
 protected:
  // One day, one camera, one hour: the first seed whose store has exactly one
  // split recording file, with its old index (reserve01 notes, keywords).
  void SetUp() override {
    CRepairFixture::SetUp();
    _struct_store_options o = Options();
    o.strSaveFolder = Pristine();
    o.nDays = 1;
    o.nCameras = 1;
    o.nUnregistered = 0;
    o.nHours = 1;
    o.nMinutesPerHour = 4;
    o.dExtendedShare = 0.3;
    for (o.nSeed = 1; o.nSeed < 100; ++o.nSeed) {
      m4test::RemoveTree(Pristine());
      const _struct_store_manifest manifest = Generate(o);
      int extended = 0;
      for (const auto& file : manifest.arFile) extended += file.bExtended ? 1 : 0;
      if (extended == 1) break;
    }
    m_mapPristine = Snapshot(Pristine());
    for (const auto& [path, bytes] : m_mapPristine) {
      if (path.size() > 7 && path[path.size() - 7] == '_' && path.find(".zel") != std::string::npos) {
        m_strExtended = path;
        m_strMain = path.substr(0, path.size() - 7) + ".zel";
      }
    }
    ASSERT_TRUE(m_mapPristine.count(m_strMain));
    m_strOldDump = DumpDb(Pristine() + "/zel_20170117/20170117.db");
    ASSERT_GT(Count(Pristine() + "/zel_20170117/20170117.db", "SELECT count(*) FROM cnt_tb WHERE reserve01<>''"), 0);
    ASSERT_GT(Count(Pristine() + "/zel_20170117/20170117.db", "SELECT count(*) FROM idx_tb WHERE keyword1<>''"), 0);
  }

  std::string Pristine() const { return m_sandbox.Root() + "/pristine"; }
  // A call of the join: on a file of the split file's hour folder, or on the folder.
  bool IsJoinCall(const plat::_struct_fs_call& call) const {
    const std::string hourFolder = Slashed(Store() + "/" + m_strMain.substr(0, m_strMain.rfind('/')));
    return call.pPath && Slashed(*call.pPath).compare(0, hourFolder.size(), hourFolder) == 0;
  }

  // The day rebuilt from the pristine store through fileSystem.
  _struct_item_info Rebuild(plat::CFileSystem& fileSystem) {
    CopyTree(Pristine(), Store());
    CRecoverProcess process(fileSystem);
    Prepare(process, {kDay});
    EXPECT_EQ(process.DoRecover(), 0);
    return process.GetItem(0);
  }

  // Nothing lost: every file as it was (no file more or less), the old
  // index live and whole.
  void ExpectStoreAsItWas() {
    EXPECT_EQ(Differences(Snapshot(Store()), m_mapPristine), std::vector<std::string>{});
    EXPECT_EQ(DumpDb(DayDb(kDay)), m_strOldDump);
    EXPECT_EQ(Query(DayDb(kDay), "PRAGMA integrity_check"), CRows{{"ok"}});
  }

  std::map<std::string, std::string> m_mapPristine;
  std::string m_strOldDump;
  std::string m_strExtended;  // the split file's parts, relative to the store
  std::string m_strMain;
};

}  // namespace

TEST_F(DiskFailureTest, EveryFailedWriteOfAJoinOrTheBackupKeepsEveryFileAndTheOldIndex) {
  const _struct_fault_case cases[] = {
      {"join, disk full", EFaultPlace::Join, plat::DiskFullError, IDS_DETAIL_DISK_FULL},
      {"join, read-only", EFaultPlace::Join, plat::ReadOnlyError, IDS_DETAIL_READ_ONLY},
      {"join, input/output error", EFaultPlace::Join, plat::IoError, IDS_DETAIL_DISK_ERROR},
      {"backup, disk full", EFaultPlace::Backup, plat::DiskFullError, IDS_DETAIL_DISK_FULL},
      {"backup, read-only", EFaultPlace::Backup, plat::ReadOnlyError, IDS_DETAIL_READ_ONLY},
      {"backup, input/output error", EFaultPlace::Backup, plat::IoError, IDS_DETAIL_DISK_ERROR},
  };
  int points = 0;
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    m4test::CFailingFileSystem fileSystem(plat::SystemFileSystem(), [this, &fault](const plat::_struct_fs_call& call) {
      return m4test::CFailingFileSystem::IsWritingCall(call) &&
             (fault.place == EFaultPlace::Join ? IsJoinCall(call) : IsBackupFile(call));
    });
    // Without a failure the day is rebuilt: the points of this kind are counted.
    ASSERT_EQ(Rebuild(fileSystem).strStatus, Finished());
    const std::string joined = m4test::ReadFile(Store() + "/" + m_strMain);
    const int count = fileSystem.Calls();
    ASSERT_GT(count, 0);
    for (int point = 1; point <= count; ++point) {
      fileSystem.FailAt(point, fault.error());
      const _struct_item_info item = Rebuild(fileSystem);
      SCOPED_TRACE(fileSystem.Failed());
      ASSERT_FALSE(fileSystem.Failed().empty());
      EXPECT_EQ(item.strStatus, Failed(fault.detail));
      EXPECT_FALSE(item.bDone);
      const std::string hourFolder = Store() + "/" + m_strMain.substr(0, m_strMain.rfind('/') + 1);
      if (Slashed(fileSystem.Failed()) == Slashed("sync " + hourFolder)) {
        // The joined file has its name already, but that is not yet on the
        // disk: the extended file stays beside it.
        auto expected = m_mapPristine;
        expected[m_strMain] = joined;
        EXPECT_EQ(Differences(Snapshot(Store()), expected), std::vector<std::string>{});
        EXPECT_EQ(DumpDb(DayDb(kDay)), m_strOldDump);
      } else {
        ExpectStoreAsItWas();
      }
      if (HasFailure()) return;
    }
    std::printf("%s: %d points failed in turn\n", fault.name, count);
    points += count;
  }
  std::printf("%d fault points failed in turn\n", points);
}

TEST_F(DiskFailureTest, AnOldIndexWhoseValuesCannotBeReadStaysLive) {
  // Every read of the backup in turn: the backup itself, the minute notes
  // read beside the walk, the recordings' values read at the end.
  m4test::CFailingFileSystem fileSystem(plat::SystemFileSystem(), [](const plat::_struct_fs_call& call) {
    return call.nKind == plat::EFsCall::Read && IsBackupFile(call);
  });
  ASSERT_EQ(Rebuild(fileSystem).strStatus, Finished());
  const int count = fileSystem.Calls();
  ASSERT_GT(count, 0);
  // The recording files as the day left them: joined, once the walk is past.
  const auto rebuilt = Snapshot(Store());
  for (int point = 1; point <= count; ++point) {
    fileSystem.FailAt(point, plat::IoError());
    const _struct_item_info item = Rebuild(fileSystem);
    SCOPED_TRACE(fileSystem.Failed());
    ASSERT_FALSE(fileSystem.Failed().empty());
    EXPECT_TRUE(item.strStatus == Failed(IDS_DETAIL_OLD_INDEX_UNREADABLE) ||
                item.strStatus == Failed(IDS_DETAIL_DISK_ERROR))
        << item.strStatus;
    const auto now = Snapshot(Store());
    EXPECT_TRUE(Differences(now, m_mapPristine).empty() || Differences(now, rebuilt).empty())
        << Differences(now, m_mapPristine).size();
    EXPECT_EQ(DumpDb(DayDb(kDay)), m_strOldDump);
    EXPECT_EQ(Query(DayDb(kDay), "PRAGMA integrity_check"), CRows{{"ok"}});
    if (HasFailure()) return;
  }
  std::printf("%d reads of the backup failed in turn\n", count);
}

TEST_F(DiskFailureTest, ALiveFileThatIsNoDatabaseIsStillReplaced) {
  CopyTree(Pristine(), Store());
  m4test::WriteFile(DayDb(kDay), std::string(4096, 'x'));
  CRecoverProcess process;
  Prepare(process, {kDay});
  ASSERT_EQ(process.DoRecover(), 0);
  EXPECT_EQ(process.GetItem(0).strStatus, Finished());
  EXPECT_GT(Count(DayDb(kDay), "SELECT count(*) FROM idx_tb"), 0);
}

#ifndef _WIN32

TEST_F(DiskFailureTest, AFullDiskDuringAJoinOrTheBackupLosesNothing) {
  // No room left: the join's copy, or the backup of the old index, is the
  // first step that needs some.
  const struct {
    const char* name;
    bool bDropSplitFile;  // no join: the backup is the first thing to need room
    int64_t llFree;
  } cases[] = {{"join", false, 0}, {"backup", true, 0}};
  for (const auto& place : cases) {
    SCOPED_TRACE(place.name);
    m4repairtest::CSmallFileSystem disk(m_sandbox.Root() + "/small", "4m");
    if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string store = m_sandbox.Root() + "/small/store";
    CopyTree(Pristine(), store);
    const std::string liveDb = store + "/zel_20170117/20170117.db";
    std::string indexDb = liveDb;
    if (place.bDropSplitFile) {
      m4test::RemoveTree(store + "/" + m_strExtended);
    } else {
      // The index lies in the mirror folder on another disk: the join is the
      // first step that needs room on the full one.
      indexDb = GetIndexMirrorFolder(m_sandbox.ProgramFolder(), store) + "/zel_20170117/20170117.db";
      m4test::MakeFolders(plat::FolderOf(indexDb));
      std::filesystem::copy_file(liveDb, indexDb);
      std::filesystem::remove(liveDb);
    }
    const auto before = Snapshot(store);
    const std::string oldDump = DumpDb(indexDb);
    disk.FillLeaving(place.llFree);

    CRecoverProcess process;
    process.SetItems({{kDay, 0, LoadStringAnsi(IDS_STATUS_WAITING), 0, 0}});
    process.BeginRun(store, {0}, RunOptions());
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_EQ(process.GetItem(0).strStatus, Failed(IDS_DETAIL_DISK_FULL));
    m4test::RemoveTree(m_sandbox.Root() + "/small/filler");
    EXPECT_EQ(Differences(Snapshot(store), before), std::vector<std::string>{});
    EXPECT_EQ(DumpDb(indexDb), oldDump);
    EXPECT_EQ(Query(indexDb, "PRAGMA integrity_check"), CRows{{"ok"}});
  }
}
#endif
