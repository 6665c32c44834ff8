// A damaged recording whose repair cannot write it (the disk is full) keeps
// its frames: it is not deleted, the day keeps its old index, and the next
// rebuild repairs and indexes it.
#include "FaultFileSystem.h"
#include "RecordFileReplace.h"
#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay = 20170117;

class RepairWriteFailureTest : public CRepairFixture {};

}  // namespace

TEST_F(RepairWriteFailureTest, ARecordingWhoseRepairCannotWriteItIsKeptAndTheOldIndexStays) {
  _struct_store_options o = Options();
  o.nDays = 1;
  o.nCameras = 2;
  o.nUnregistered = 0;
  o.dDamagedShare = 0.5;
  Generate(o);
  const std::string oldIndex = DumpDb(DayDb(kDay));

  // The first truncation of the run is the repair of a damaged file.
  m4test::CFaultFileSystem fileSystem;
  fileSystem.TraceKinds({plat::EFsCall::Truncate});
  fileSystem.FailAt(plat::EFsCall::Truncate, 1, plat::DiskFullError());
  CRecoverProcess process(fileSystem);
  Prepare(process, {kDay});
  EXPECT_EQ(process.DoRecover(), 0);
  ASSERT_TRUE(fileSystem.FaultHit());
  // The repair works on a hidden copy beside the file, named as the system
  // names a temporary file for the file's prefix.
  const std::string copy = fileSystem.Trace().at(0).strPath;
  std::string recording;
  for (const std::string& name : m4test::SortedNames(plat::FolderOf(copy))) {
    if (name[0] != '.' && plat::IsTempFileName(plat::NameOf(copy), HiddenTempPrefix(name))) {
      recording = plat::JoinPath(plat::FolderOf(copy), name);
      break;
    }
  }
  ASSERT_EQ(recording.substr(recording.size() - 4), ".zel") << copy;

  EXPECT_TRUE(plat::PathExists(recording));
  EXPECT_FALSE(plat::PathExists(copy));
  EXPECT_EQ(process.GetItem(0).strStatus, Failed(IDS_DETAIL_DISK_FULL));
  EXPECT_FALSE(process.GetItem(0).bDone);
  EXPECT_EQ(DumpDb(DayDb(kDay)), oldIndex);

  CRecoverProcess next(plat::SystemFileSystem());
  Prepare(next, {kDay});
  EXPECT_EQ(next.DoRecover(), 0);
  EXPECT_EQ(next.GetItem(0).strStatus, Finished());
  EXPECT_EQ(CRecordFileOps(plat::SystemFileSystem()).CheckRecordFile(recording), 0);
  const std::string name = plat::NameOf(recording);
  EXPECT_EQ(Count(DayDb(kDay), "SELECT count(*) FROM cnt_tb WHERE rec_id='" +
                                   name.substr(3, name.size() - 7) + "' AND minute=" + name.substr(0, 2)),
            1);
}
