// The test file system that forgets what was not synced, on real folders:
// each case changes files through it, cuts the power and looks at what the
// disk holds when it comes back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "PlatFileSystem.h"
#include "Platform.h"
#include "PowerCutFileSystem.h"
#include "TestSupport.h"

namespace {

using m4test::CPowerCutFileSystem;

// Writes bytes to a new or existing file through fileSystem.
void WriteThrough(plat::CFileSystem& fileSystem, const std::string& path, const std::string& bytes, bool bSync) {
  plat::CPlatformFile file;
  ASSERT_EQ(file.Open(path, plat::EOpenMode::CreateReadWrite, fileSystem), 0);
  ASSERT_TRUE(file.Write(bytes.data(), static_cast<int64_t>(bytes.size())));
  if (bSync) {
    ASSERT_TRUE(file.Sync());
  }
  file.Close();
}

// Every file below folder (relative path -> bytes).
std::map<std::string, std::string> Files(const std::string& folder, const std::string& below = "") {
  std::map<std::string, std::string> files;
  for (const std::string& name : m4test::SortedNames(folder + below)) {
    const std::string relative = below + "/" + name;
    if (plat::GetPathKind(folder + relative) == plat::EPathKind::Folder) {
      files[relative + "/"] = "";
      for (const auto& entry : Files(folder, relative)) files.insert(entry);
    } else {
      files[relative] = m4test::ReadFile(folder + relative);
    }
  }
  return files;
}

struct _struct_cut_case {
  const char* name;
  // Changes made through the file system before the power goes.
  std::function<void(plat::CFileSystem&, const std::string&)> fnChange;
  std::map<std::string, std::string> mapAfter;  // the folder when the power is back
};

// Before each case the folder holds "old.txt" (durable, as it was there
// before the first change).
const _struct_cut_case kCutCases[] = {
    {"AWriteWithoutSyncIsGone",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/old.txt", "changed", false);
     },
     {{"/old.txt", "old"}}},
    {"ASyncedWriteStays",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/old.txt", "changed", true);
     },
     {{"/old.txt", "changed"}}},
    {"ANewSyncedFileIsGoneWithoutAFolderSync",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/new.txt", "new", true);
     },
     {{"/old.txt", "old"}}},
    {"ANewFileWhoseFolderWasSyncedButNotItselfIsEmpty",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/new.txt", "new", false);
       fileSystem.SyncFolder(folder);
     },
     {{"/new.txt", ""}, {"/old.txt", "old"}}},
    {"ASyncedFileAndFolderStay",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/new.txt", "new", true);
       fileSystem.SyncFolder(folder);
     },
     {{"/new.txt", "new"}, {"/old.txt", "old"}}},
    {"ARenameWithoutAFolderSyncIsUndone",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       fileSystem.Rename(folder + "/old.txt", folder + "/renamed.txt");
     },
     {{"/old.txt", "old"}}},
    {"ARenameWithAFolderSyncStays",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       fileSystem.Rename(folder + "/old.txt", folder + "/renamed.txt");
       fileSystem.SyncFolder(folder);
     },
     {{"/renamed.txt", "old"}}},
    {"ARemovalWithoutAFolderSyncIsUndone",
     [](plat::CFileSystem& fileSystem, const std::string& folder) { fileSystem.Remove(folder + "/old.txt"); },
     {{"/old.txt", "old"}}},
    {"AReplacingRenameOfAnUnsyncedCopyLeavesAnEmptyFile",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       WriteThrough(fileSystem, folder + "/copy.txt", "copy", false);
       fileSystem.Rename(folder + "/copy.txt", folder + "/old.txt");
       fileSystem.SyncFolder(folder);
     },
     {{"/old.txt", ""}}},
    {"AMoveToAnotherFolderNeedsBothFoldersSynced",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       fileSystem.CreateFolder(folder + "/other");
       fileSystem.SyncFolder(folder);
       fileSystem.Rename(folder + "/old.txt", folder + "/other/old.txt");
       fileSystem.SyncFolder(folder);  // the source's folder only: the file is nowhere
     },
     {{"/other/", ""}}},
    {"ANewFolderWithoutASyncOfItsParentIsGoneWithItsFiles",
     [](plat::CFileSystem& fileSystem, const std::string& folder) {
       fileSystem.CreateFolder(folder + "/other");
       WriteThrough(fileSystem, folder + "/other/new.txt", "new", true);
       fileSystem.SyncFolder(folder + "/other");
     },
     {{"/old.txt", "old"}}},
};

class PowerCutFileSystemTest : public ::testing::TestWithParam<_struct_cut_case> {};

TEST_P(PowerCutFileSystemTest, KeepsOnlyWhatWasSynced) {
  m4test::CTempFolder temp;
  const std::string folder = temp / "data";
  m4test::WriteFile(folder + "/old.txt", "old");
  CPowerCutFileSystem fileSystem;
  GetParam().fnChange(fileSystem, folder);
  // The power goes at the next write, which never happens.
  fileSystem.CutAt(plat::EFsCall::Write, fileSystem.Count(plat::EFsCall::Write) + 1);
  plat::CPlatformFile file;
  ASSERT_EQ(file.Open(folder + "/late.txt", plat::EOpenMode::CreateReadWrite, fileSystem), 0);
  EXPECT_FALSE(file.Write("late", 4));
  file.Close();
  EXPECT_TRUE(fileSystem.IsCut());
  fileSystem.RestorePower();
  EXPECT_EQ(Files(folder), GetParam().mapAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutFileSystemTest, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<_struct_cut_case>& info) { return info.param.name; });

// Once the power is gone every call fails without reaching the disk, reads
// too; once it is back, calls reach the disk again and count as durable.
TEST(PowerCutFileSystem, NothingReachesTheDiskWhileThePowerIsOff) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "a.txt", "a");
  CPowerCutFileSystem fileSystem;
  fileSystem.CutAt(plat::EFsCall::Rename, 1);
  EXPECT_NE(fileSystem.Rename(temp / "a.txt", temp / "b.txt"), 0);
  EXPECT_TRUE(fileSystem.IsCut());
  plat::CPlatformFile file;
  EXPECT_NE(file.Open(temp / "a.txt", plat::EOpenMode::Read, fileSystem), 0);
  EXPECT_NE(fileSystem.Remove(temp / "a.txt"), 0);
  EXPECT_EQ(m4test::ReadFile(temp / "a.txt"), "a");
  fileSystem.RestorePower();
  EXPECT_FALSE(fileSystem.IsCut());
  EXPECT_EQ(fileSystem.Rename(temp / "a.txt", temp / "b.txt"), 0);
  EXPECT_EQ(m4test::SortedNames(temp.Path()), std::vector<std::string>{"b.txt"});
}

}  // namespace
