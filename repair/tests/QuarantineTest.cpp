// The quarantine in-process: the recording files' gate hands every removal
// of a recording file to CQuarantine::Move, which renames, or copies where
// the quarantine folder is on another file system; a move that fails keeps
// the file in the store and fails the day as the disk's failure. Our own
// leftover copies are no recordings: they are removed as before.
#include <filesystem>
#include <map>
#include <set>

#include "Quarantine.h"
#include "RecordFileReplace.h"
#include "RepairTestUtil.h"

using namespace m4repairtest;
namespace fs = std::filesystem;

namespace {

constexpr int kDay = 20170117;
constexpr int kUnregistered = 4;  // the last camera of Options() has no address

bool IsBelow(const std::string* path, const std::string& folder) { return path && path->rfind(folder, 0) == 0; }

// A disk on which the quarantine folder fails: each call of a chosen kind
// whose target lies below the folder fails with the chosen error (and does
// nothing); every other call is performed. A rename within the folder is
// one on its own file system: only a rename into it from outside fails.
class CQuarantineDisk final : public plat::CFileSystem {
 public:
  CQuarantineDisk(std::string folder, std::map<plat::EFsCall, int> faults)
      : m_strFolder(std::move(folder)), m_mapFault(std::move(faults)) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    const std::string* target = call.pOtherPath ? call.pOtherPath : call.pPath;
    const auto fault = m_mapFault.find(call.nKind);
    const bool bWithin = call.nKind == plat::EFsCall::Rename && IsBelow(call.pPath, m_strFolder);
    if (fault != m_mapFault.end() && IsBelow(target, m_strFolder) && !bWithin) return fault->second;
    return raw();
  }

 private:
  std::string m_strFolder;
  std::map<plat::EFsCall, int> m_mapFault;
};

// The recording files below folder, by path relative to it, with their bytes.
std::map<std::string, std::string> Recordings(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".zel")
      files[fs::relative(entry.path(), folder).generic_string()] = m4test::ReadFile(entry.path().string());
  }
  return files;
}

class QuarantineTest : public CRepairFixture {
 protected:
  std::string Folder() const { return m_sandbox.Root() + "/quarantine"; }
  // The files of the unregistered camera, relative to the store.
  std::map<std::string, std::string> UnregisteredFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : Recordings(Store())) {
      if (path.find("/0000" + std::to_string(kUnregistered) + "/") != std::string::npos) files[path] = bytes;
    }
    return files;
  }
  // One day rebuilt with the delete option, the removals going to the quarantine.
  _struct_item_info Rebuild(plat::CFileSystem& fileSystem, CQuarantine& quarantine) {
    CRecoverProcess process(fileSystem);
    Prepare(process, {kDay}, RunOptions(true));
    process.m_recordFile.SetRemoval([&quarantine](const std::string& path, plat::CFileSystem& inner) {
      return quarantine.Move(path, inner);
    });
    process.DoRecover();
    return process.GetItem(0);
  }
};

}  // namespace

// Every file the rebuild removes is below the quarantine with its bytes, at
// its path below the store; the leftover of a stopped repair is removed as
// before, not kept as a recording.
TEST_F(QuarantineTest, RemovedRecordingsGoToTheQuarantineAndOurLeftoversAreRemoved) {
  _struct_store_options options = Options();
  options.nDays = 1;
  Generate(options);
  const std::string hour = GetRecordPath(Store(), kDay, 1, 9, -1, "");
  const std::string name = m4test::SortedNames(hour).front();
  std::string leftover;
  ASSERT_EQ(plat::SystemFileSystem().MakeTemp(hour, HiddenTempPrefix(name), leftover), 0);
  const auto removed = UnregisteredFiles();
  ASSERT_FALSE(removed.empty());

  fs::create_directories(Folder());
  CQuarantine quarantine(Store(), Folder());
  EXPECT_EQ(Rebuild(plat::SystemFileSystem(), quarantine).strStatus, Finished());
  EXPECT_TRUE(UnregisteredFiles().empty());
  EXPECT_EQ(Recordings(Folder()), removed);
  EXPECT_EQ(quarantine.Moved().size(), removed.size());
  EXPECT_FALSE(fs::exists(leftover));
  for (const auto& entry : fs::recursive_directory_iterator(Folder()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Where the quarantine is on another file system (the rename gives the
// cross-device error), each file is copied, synced and then removed; where
// a step of that fails, or the rename fails otherwise, the file stays in
// the store, nothing of it is left in the quarantine, and the day fails
// naming the disk's failure.
TEST_F(QuarantineTest, AMoveAcrossFileSystemsCopiesAndAFailedMoveKeepsTheFile) {
  const struct {
    const char* name;
    std::map<plat::EFsCall, int> faults;
    unsigned detail;  // 0: the day is done
  } cases[] = {
      {"another file system", {{plat::EFsCall::Rename, plat::CrossDeviceError()}}, 0},
      {"its copy finds the disk full",
       {{plat::EFsCall::Rename, plat::CrossDeviceError()}, {plat::EFsCall::Copy, plat::DiskFullError()}},
       IDS_DETAIL_DISK_FULL},
      {"its copy cannot be synced",
       {{plat::EFsCall::Rename, plat::CrossDeviceError()}, {plat::EFsCall::Sync, plat::IoError()}},
       IDS_DETAIL_DISK_ERROR},
      {"the rename is refused", {{plat::EFsCall::Rename, plat::ReadOnlyError()}}, IDS_DETAIL_READ_ONLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::RemoveTree(Store());
    m4test::RemoveTree(Folder());
    _struct_store_options options = Options();
    options.nDays = 1;
    Generate(options);
    const auto files = UnregisteredFiles();
    ASSERT_FALSE(files.empty());
    fs::create_directories(Folder());
    CQuarantine quarantine(Store(), Folder());
    CQuarantineDisk disk(Folder(), c.faults);
    const _struct_item_info item = Rebuild(disk, quarantine);
    if (c.detail == 0) {
      EXPECT_EQ(item.strStatus, Finished());
      EXPECT_EQ(Recordings(Folder()), files);
      EXPECT_TRUE(UnregisteredFiles().empty());
      continue;
    }
    EXPECT_EQ(item.strStatus, Failed(c.detail));
    EXPECT_EQ(UnregisteredFiles(), files);
    EXPECT_TRUE(Recordings(Folder()).empty());
    EXPECT_TRUE(quarantine.Moved().empty());
    EXPECT_NE(LogText().find("{3038}"), std::string::npos);
  }
}

// An unusable file that the disk will not remove stays in the store and is
// not counted as deleted; one that goes is.
TEST_F(QuarantineTest, AnUnusableFileIsCountedAsDeletedOnlyWhenItIsGone) {
  for (const bool bRemovable : {true, false}) {
    SCOPED_TRACE(bRemovable ? "removable" : "kept by the disk");
    m4test::RemoveTree(Store());
    _struct_store_options options = Options();
    options.nDays = 1;
    options.dExtendedShare = 0;
    options.dDamagedShare = 0;
    Generate(options);
    const std::string hour = GetRecordPath(Store(), kDay, 1, 9, -1, "");
    const std::string path = hour + "/" + m4test::SortedNames(hour).front();
    m4test::WriteFile(path, "no recording");
    CQuarantineDisk disk(Store(), bRemovable ? std::map<plat::EFsCall, int>{}
                                             : std::map<plat::EFsCall, int>{{plat::EFsCall::Remove, plat::ReadOnlyError()}});
    CRecoverProcess process(disk);
    Prepare(process, {kDay});
    process.DoRecover();
    EXPECT_EQ(process.GetSummary(0).nFilesDeleted, bRemovable ? 1 : 0);
    EXPECT_EQ(fs::exists(path), !bRemovable);
  }
}

namespace {

// The quarantine folder on another file system, where the program is killed
// at its nKillAt-th call of the seam: that call and every later one do
// nothing (a killed program does nothing more), except that a copy killed
// midway leaves the first half of its bytes in its target.
class CKilledDisk final : public plat::CFileSystem {
 public:
  CKilledDisk(std::string folder, int nKillAt) : m_strFolder(std::move(folder)), m_nKillAt(nKillAt) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    if (m_bKilled || ++m_nCalls == m_nKillAt) return Die(call);
    const bool bInto = IsBelow(call.pOtherPath, m_strFolder) && !IsBelow(call.pPath, m_strFolder);
    if (call.nKind == plat::EFsCall::Rename && bInto) return plat::CrossDeviceError();
    return raw();
  }
  bool Killed() const { return m_bKilled; }

 private:
  int Die(const plat::_struct_fs_call& call) {
    if (!m_bKilled && call.nKind == plat::EFsCall::Copy && call.pOtherPath) {
      const std::string bytes = m4test::ReadFile(*call.pPath);
      m4test::WriteFile(*call.pOtherPath, bytes.substr(0, bytes.size() / 2));
    }
    m_bKilled = true;
    return plat::IoError();
  }
  std::string m_strFolder;
  int m_nKillAt;
  int m_nCalls = 0;
  bool m_bKilled = false;
};

// Every entry below folder, by path relative to it.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.insert(fs::relative(entry.path(), folder).generic_string());
  return entries;
}

}  // namespace

// A move to another file system killed at any of its steps, then the move
// of the next run: the recording is in the quarantine once, under its own
// name and with all its bytes, and gone from the store; no partial copy
// ever holds a recording's name, and the temporary copy a kill left is
// removed.
TEST_F(QuarantineTest, AMoveKilledAtAnyStepEndsWithTheFileOnceInTheQuarantineAfterTheNextRun) {
  const std::string storeFile = GetRecordPath(Store(), kDay, 1, 9, 12, "345");
  const std::string relative = fs::relative(storeFile, Store()).generic_string();
  const std::string bytes(100000, 'r');
  for (int nKillAt = 1;; ++nKillAt) {
    SCOPED_TRACE("killed at call " + std::to_string(nKillAt));
    m4test::RemoveTree(Store());
    m4test::RemoveTree(Folder());
    m4test::MakeFolders(plat::FolderOf(storeFile));
    m4test::WriteFile(storeFile, bytes);
    fs::create_directories(Folder());
    CKilledDisk killed(Folder(), nKillAt);
    CQuarantine(Store(), Folder()).Move(storeFile, killed);
    const bool bKilled = killed.Killed();
    if (fs::exists(Folder() + "/" + relative)) {
      EXPECT_EQ(m4test::ReadFile(Folder() + "/" + relative), bytes);
    }

    CKilledDisk nextRun(Folder(), 0);
    CQuarantine next(Store(), Folder());
    next.RemoveLeftovers(nextRun);
    if (fs::exists(storeFile)) {
      EXPECT_EQ(next.Move(storeFile, nextRun), 0);
    }
    EXPECT_FALSE(fs::exists(storeFile));
    EXPECT_EQ(m4test::ReadFile(Folder() + "/" + relative), bytes);
    // Besides the recording, its folders and the (empty) folder of the copies.
    std::set<std::string> expected = {".incoming", relative};
    for (fs::path folder = fs::path(relative).parent_path(); !folder.empty(); folder = folder.parent_path())
      expected.insert(folder.generic_string());
    std::set<std::string> entries = Entries(Folder());
    if (!fs::exists(Folder() + "/.incoming")) entries.insert(".incoming");
    EXPECT_EQ(entries, expected);
    if (!bKilled) break;
  }
}
