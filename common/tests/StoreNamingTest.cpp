// The store's names in one place: day folders, a day's database files, the
// folder that holds the index databases, and the removal of orphaned mirror
// databases through the file system seam.
#include <gtest/gtest.h>

#include "FaultFileSystem.h"
#include "IndexMirror.h"
#include "RecoverCommon.h"
#include "TestSupport.h"

namespace {

using m4test::CFaultFileSystem;
using plat::EFsCall;

// Lets the expected paths be written once for both separators. The path is taken by value, so the
// caller's string stays as it is.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = plat::kPathSep;
  }
  return path;
}

// A day folder's name is "zel_" in either case followed by exactly eight digits. One digit more or
// less, a letter among them or another fourth character rules it out.
TEST(StoreNames, DayFolderNamesAndTheirDays) {
  const struct {
    const char* szName;
    bool bDayFolder;
    // Compared only where bDayFolder is true. Leading zeros are lost: "zel_00170117" gives 170117.
    int nDay;
  } cases[] = {
      {"zel_20170117", true, 20170117}, {"ZEL_20170117", true, 20170117}, {"zel_00170117", true, 170117},
      {"zel_2017011x", false, 0},       {"zel_201701", false, 0},         {"zel_201701170", false, 0},
      {"zelx20170117", false, 0},       {".zel_2017011", false, 0},       {"20170117", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(IsDayFolderName(c.szName), c.bDayFolder);
    if (c.bDayFolder) {
      EXPECT_EQ(DayOfFolderName(c.szName), c.nDay);
    }
  }
}

TEST(StoreNames, ADaysDatabaseFilesLieInItsFolder) {
  const _struct_day_db_paths paths = GetDayDbPaths(P("/rec/zel_20170117"), 20170117);
  EXPECT_EQ(paths.strLive, P("/rec/zel_20170117/20170117.db"));
  EXPECT_EQ(paths.strNew, P("/rec/zel_20170117/20170117_new.db"));
  EXPECT_EQ(paths.strBackup, P("/rec/zel_20170117/20170117_bak.db"));
  // Unlike the other three, this name starts with a dot, and FindFileList leaves such names out.
  EXPECT_EQ(paths.strSwap, P("/rec/zel_20170117/.20170117_swap.tmp"));
  // The name of the database is the day in decimal, whatever the folder's digits.
  EXPECT_EQ(GetDayDbPaths(P("/rec/zel_00170117"), 170117).strLive, P("/rec/zel_00170117/170117.db"));
}

TEST(StoreListing, TheDayListIsAscendingAndListedThroughTheFileSystem) {
  m4test::CTempFolder tmp;
  for (const char* name : {"zel_20170118", "zel_20170117", "zel_2017011x", "zel_201701", "other"})
    m4test::MakeFolders(tmp / name);
  CFaultFileSystem fileSystem;
  // The entry 1 must be gone afterwards, which shows that the list is replaced and not added to.
  std::vector<int> days = {1};
  EXPECT_EQ(GetDayList(tmp.Path(), days, fileSystem), 0);
  EXPECT_EQ(days, (std::vector<int>{20170117, 20170118}));
  // The whole day list costs a single listing call.
  EXPECT_EQ(fileSystem.Count(EFsCall::List), 1);
  EXPECT_EQ(GetDayList(tmp / "missing", days, fileSystem), -1);
  EXPECT_TRUE(days.empty());

  // A listing the file system fails finds nothing.
  CFaultFileSystem failing;
  failing.FailAt(EFsCall::List, 1, plat::IoError());
  std::string name;
  // A failed listing gives a null search, just as a missing folder does, so the caller cannot tell
  // the two apart.
  EXPECT_EQ(FindFirstName(tmp.Path(), "zel_*", name, failing), nullptr);
  EXPECT_TRUE(failing.FaultHit());
  EXPECT_FALSE(IsIndexPresent(tmp.Path(), failing));
}

TEST(IndexMirror, TheIndexBaseIsTheFolderWhoseNewestDayHasItsDatabase) {
  m4test::CTempFolder tmp;
  const std::string program = tmp / "prog" + std::string(1, plat::kPathSep);
  const std::string save = tmp / "store";
  const std::string mirror = GetIndexMirrorFolder(program, save);
  m4test::MakeFolders(save + P("/zel_20170117"));
  // Asks anew on each call, because the files written between the checks change the answer.
  auto base = [&](bool bAutoMode) { return GetIndexBaseFolder(program, save, bAutoMode, plat::SystemFileSystem()); };

  // Automatic mode picks the mirror without needing an index there: at this point not even the
  // mirror folder has been made.
  EXPECT_EQ(base(true), mirror);
  EXPECT_EQ(base(false), save);  // no index anywhere
  m4test::WriteFile(mirror + P("/zel_20170117/20170117.db"), "");
  EXPECT_EQ(base(false), mirror);
  m4test::WriteFile(save + P("/zel_20170117/20170117.db"), "");
  // With an index in both places, the store's own comes before the mirror's outside automatic
  // mode.
  EXPECT_EQ(base(false), save);
  EXPECT_EQ(base(true), mirror);
}

// The store has a folder for 20170117 only, so the mirror's database of 20170101 has no day behind
// it and is the orphan.
TEST(IndexMirror, OrphanedDatabasesAreRemovedThroughTheFileSystem) {
  m4test::CTempFolder tmp;
  const std::string program = tmp / "prog" + std::string(1, plat::kPathSep);
  const std::string save = tmp / "store";
  m4test::MakeFolders(save + P("/zel_20170117"));
  const std::string mirror = GetIndexMirrorFolder(program, save);
  const std::string orphan = mirror + P("/zel_20170101/20170101.db");
  const std::string kept = mirror + P("/zel_20170117/20170117.db");
  m4test::WriteFile(orphan, "x");
  m4test::WriteFile(kept, "x");
  std::vector<std::string> told;
  // Records the database in the mirror together with the day folder it would belong to in the
  // store, which is the folder that does not exist.
  auto tell = [&told](const std::string& db, const std::string& dayFolder) { told.push_back(db + " " + dayFolder); };

  // A removal the file system refuses leaves the file.
  CFaultFileSystem failing;
  failing.FailAt(EFsCall::Remove, 1, plat::IoError());
  DeleteOrphanIndexDB(program, failing, tell);
  EXPECT_TRUE(failing.FaultHit());
  EXPECT_TRUE(plat::PathExists(orphan));
  // The orphan is reported even though its removal failed, and the kept database is not reported
  // at all.
  EXPECT_EQ(told, (std::vector<std::string>{orphan + " " + save + P("/zel_20170101")}));

  CFaultFileSystem fileSystem;
  DeleteOrphanIndexDB(program, fileSystem, tell);
  EXPECT_EQ(fileSystem.Count(EFsCall::Remove), 1);
  // The day folder of the orphan goes as well, so no empty folder is left in the mirror.
  EXPECT_EQ(fileSystem.Count(EFsCall::RemoveFolder), 1);
  EXPECT_FALSE(plat::PathExists(orphan));
  EXPECT_FALSE(plat::PathExists(plat::FolderOf(orphan)));
  EXPECT_TRUE(plat::PathExists(kept));
}

}  // namespace
