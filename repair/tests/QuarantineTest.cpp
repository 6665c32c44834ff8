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

// A disk on which the quarantine folder fails: each call of a chosen kind
// whose target lies below the folder fails with the chosen error (and does
// nothing); every other call is performed.
class CQuarantineDisk final : public plat::CFileSystem {
 public:
  CQuarantineDisk(std::string folder, std::map<plat::EFsCall, int> faults)
      : m_strFolder(std::move(folder)), m_mapFault(std::move(faults)) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    const std::string* target = call.pOtherPath ? call.pOtherPath : call.pPath;
    const auto fault = m_mapFault.find(call.nKind);
    if (fault != m_mapFault.end() && target && target->rfind(m_strFolder, 0) == 0) return fault->second;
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
