// The backup of a day's old index, which the values only it knows are
// carried over from: without it a sound old index stays live, and an
// unreadable one is still rebuilt.
#include "FaultFileSystem.h"
#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay = 20170117;

class OldIndexBackupTest : public CRepairFixture {};

}  // namespace

TEST_F(OldIndexBackupTest, ASoundOldIndexThatCannotBeBackedUpStaysLiveAndAnUnreadableOneIsRebuilt) {
  struct _struct_case {
    const char* szName;
    bool bUnreadableOldIndex;  // the old index is no database at all
    bool bBackupFails;         // the disk is full at the first write (the backup's)
    bool bRebuilt;
  };
  const _struct_case cases[] = {
      {"sound old index, disk full", false, true, false},
      {"unreadable old index", true, false, true},
  };
  for (const _struct_case& row : cases) {
    SCOPED_TRACE(row.szName);
    m4test::RemoveTree(Store());
    _struct_store_options o = Options();
    o.nDays = 1;
    Generate(o);
    if (row.bUnreadableOldIndex) m4test::WriteFile(DayDb(kDay), std::string(4096, 'x'));
    const std::string oldBytes = m4test::ReadFile(DayDb(kDay));

    m4test::CFaultFileSystem fileSystem;
    if (row.bBackupFails) fileSystem.FailAt(plat::EFsCall::Write, 1, plat::DiskFullError());
    CRecoverProcess process(fileSystem);
    Prepare(process, {kDay});
    EXPECT_EQ(process.DoRecover(), 0);
    EXPECT_EQ(fileSystem.FaultHit(), row.bBackupFails);

    const _struct_item_info item = process.GetItem(0);
    EXPECT_EQ(static_cast<bool>(item.bDone), row.bRebuilt);
    if (row.bRebuilt) {
      EXPECT_EQ(item.strStatus, Finished());
      EXPECT_GT(Count(DayDb(kDay), "SELECT count(*) FROM cnt_tb"), 0);
    } else {
      EXPECT_EQ(item.strStatus, Failed(IDS_DETAIL_INIT_DATABASE));
      EXPECT_TRUE(m4test::ReadFile(DayDb(kDay)) == oldBytes) << "the old index was replaced";
    }
    const std::string dayFolder = plat::FolderOf(DayDb(kDay));
    EXPECT_FALSE(plat::PathExists(dayFolder + std::to_string(kDay) + "_bak.db"));
    EXPECT_FALSE(plat::PathExists(dayFolder + std::to_string(kDay) + "_new.db"));
  }
}
