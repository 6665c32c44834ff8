// What the driver keeps safe from the world around it: no deletion of
// unregistered cameras' recordings while the settings file names no camera,
// and no change of a recording file that another program still writes.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "RepairTestUtil.h"

using namespace m4repairtest;

namespace {

constexpr int kDay1 = 20170117;

class RecoverSafeguardTest : public CRepairFixture {};

}  // namespace

// Without a settings file that names cameras every camera would count as
// unregistered: the delete option then deletes nothing, says why in the log
// and in DeleteRefusal, and the day is indexed as without the option.
TEST_F(RecoverSafeguardTest, TheDeleteOptionDeletesNothingWhenTheSettingsNameNoCamera) {
  struct {
    const char* name;
    const char* problem;
    std::function<void(const std::string&)> fnMake;  // makes the settings file at the path
  } const cases[] = {
      {"no settings file", "was not found", [](const std::string& path) { std::filesystem::remove(path); }},
      {"no camera sections", "has no camera sections",
       [](const std::string& path) {
         m4test::WriteFile(path, "[MAIN]\r\nSaveFolder=/x\r\n[CAMERA_00000]\r\nAddress=1.2.3.4\r\n");
       }},
      {"a folder in its place", "cannot be read",
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directories(path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Store());
    std::filesystem::remove_all(m_sandbox.ProgramFolder() + "logs");
    std::filesystem::remove_all(g_strConfigPath);
    _struct_store_options o = Options();
    o.nDays = 1;
    const _struct_store_manifest manifest = Generate(o);
    c.fnMake(g_strConfigPath);

    CRecoverProcess process(plat::SystemFileSystem());
    Prepare(process, {kDay1}, RunOptions(true));
    ASSERT_EQ(process.DoRecover(), 0);
    for (const auto& f : manifest.arFile) EXPECT_TRUE(plat::PathExists(f.strPath)) << f.strPath;
    EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb"), static_cast<int>(manifest.arFile.size()));
    EXPECT_EQ(process.GetSummary(0).nFilesDeleted, 0);
    EXPECT_FALSE(process.GetItem(0).bDeleteDone);
    EXPECT_TRUE(process.GetItem(0).bDone);
    const std::string refusal = "the settings file " + g_strConfigPath + " " + c.problem;
    EXPECT_EQ(process.DeleteRefusal().rfind(refusal, 0), 0u) << process.DeleteRefusal();
    const std::string log = LogText();
    const size_t at = log.find("{3034}DeleteData() Not Done: " + refusal);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("{3034}", at + 1), std::string::npos) << "once a run";
  }
}

namespace {

// Appends bytes to one file, as another program that writes it would, right
// before the first call of the repair that would change it.
class CWriterBeforeChange : public plat::CFileSystem {
 public:
  CWriterBeforeChange(std::string path, std::string bytes) : m_strPath(std::move(path)), m_strBytes(std::move(bytes)) {}
  int Perform(const plat::_struct_fs_call& call, const plat::CFsRawCall& raw) override {
    // Called from the reading threads too; only the repair changes files.
    if (plat::IsChangingCall(call) && call.pPath && *call.pPath == m_strPath && !m_bDone.exchange(true)) {
      std::ofstream(m_strPath, std::ios::binary | std::ios::app) << m_strBytes;
    }
    return raw();
  }
  bool Done() const { return m_bDone; }

 private:
  std::string m_strPath;
  std::string m_strBytes;
  std::atomic<bool> m_bDone{false};
};

}  // namespace

// A recording file that another program still writes: its end holds bytes
// its tables do not list yet (a repair would cut them), and it grows again
// between the read and the repair. It is left as it is and logged, and the
// day keeps its old index (a new one without the file would drop what only
// the old one knows of it; none names a size the file does not have). The
// next run, when the writer is done, repairs and indexes it.
TEST_F(RecoverSafeguardTest, AFileAnotherProgramWritesIsLeftForTheNextRun) {
  _struct_store_options o = Options();
  o.nDays = 1;
  const _struct_store_manifest manifest = Generate(o);
  const _struct_generated_file& live = manifest.arFile.front();
  const std::string original = m4test::ReadFile(live.strPath);
  const std::string firstPart(1000, '\x5A');
  const std::string secondPart(500, '\x5B');
  std::ofstream(live.strPath, std::ios::binary | std::ios::app) << firstPart;
  const std::string rowOfLive = "SELECT size FROM cnt_tb WHERE cam_id=" + std::to_string(live.nCamera) +
                                " AND hour=" + std::to_string(live.nHour) + " AND minute=" +
                                std::to_string(live.nMinute) + " AND rec_id='" + live.strRecId + "'";
  const int files = static_cast<int>(manifest.arFile.size());

  const std::string oldIndex = DumpDb(DayDb(kDay1));
  ASSERT_NE(oldIndex, "");
  CWriterBeforeChange writer(live.strPath, secondPart);
  {
    CRecoverProcess process(writer);
    Prepare(process, {kDay1});
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_TRUE(writer.Done());
    EXPECT_FALSE(process.GetItem(0).bDone);
    EXPECT_EQ(process.GetItem(0).strStatus, Failed(IDS_DETAIL_INSERT_FILES));
    EXPECT_EQ(process.GetSummary(0).nFilesDeleted, 0);
  }
  EXPECT_TRUE(m4test::ReadFile(live.strPath) == original + firstPart + secondPart) << "the file was changed";
  EXPECT_EQ(DumpDb(DayDb(kDay1)), oldIndex);
  const std::string log = LogText();
  const size_t refused = log.find("{3035}The file changed since it was read (another program writes it): not changed");
  EXPECT_NE(refused, std::string::npos) << log;
  EXPECT_NE(log.find("[path:" + live.strPath + "]", refused), std::string::npos) << log;
  EXPECT_NE(log.find("[path:" + live.strPath + "]: another program writes the file; kept for the next run"),
            std::string::npos)
      << log;

  // The writer is done: the next run cuts what the tables do not list.
  CRecoverProcess process(plat::SystemFileSystem());
  Prepare(process, {kDay1});
  ASSERT_EQ(process.DoRecover(), 0);
  EXPECT_TRUE(m4test::ReadFile(live.strPath) == original);
  EXPECT_EQ(Query(DayDb(kDay1), rowOfLive), (CRows{{std::to_string(original.size())}}));
  EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb"), files);
}

// A camera or hour folder that another program renames away after the day
// was listed (before the camera is walked, or while its files are read)
// fails the day: the old index stays whole. With the folder back, the next
// run gives the full result.
TEST_F(RecoverSafeguardTest, AFolderThatGoesAwayDuringTheRunFailsTheDay) {
  struct {
    const char* name;
    ECancelPoint point;
    int nHour;  // -1: the camera's folder goes
  } const cases[] = {
      {"the camera's folder, before its walk", ECancelPoint::BeforeCamera, -1},
      {"an hour's folder, while its files are read", ECancelPoint::BeforeFile, 9},
  };
  constexpr int kCamera = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::RemoveTree(Store());
    _struct_store_options o = Options();
    o.nDays = 1;
    o.dDamagedShare = 0;
    o.dExtendedShare = 0;
    const _struct_store_manifest manifest = Generate(o);
    const std::string oldDb = DumpDb(DayDb(kDay1));
    ASSERT_FALSE(oldDb.empty());
    const std::string folder = GetRecordPath(Store(), kDay1, kCamera, c.nHour, -1, "");
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;

    CRecoverProcess process(plat::SystemFileSystem());
    Prepare(process, {kDay1});
    std::atomic<bool> bMoved{false};
    process.m_fnCancelPointHook = [&](ECancelPoint point, int camera) {
      if (point != c.point || camera != kCamera || bMoved.exchange(true)) return;
      std::filesystem::rename(folder, folder + ".away");
    };
    ASSERT_EQ(process.DoRecover(), 0);
    ASSERT_TRUE(bMoved);
    EXPECT_EQ(process.GetItem(0).strStatus, Failed(IDS_DETAIL_CAMERA_FOLDER));
    EXPECT_FALSE(process.GetItem(0).bDone);
    EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDb);
    EXPECT_NE(LogText().find("{3039}"), std::string::npos);

    std::filesystem::rename(folder + ".away", folder);
    CRecoverProcess next(plat::SystemFileSystem());
    Prepare(next, {kDay1});
    ASSERT_EQ(next.DoRecover(), 0);
    EXPECT_TRUE(next.GetItem(0).bDone);
    EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb"), static_cast<int>(manifest.arFile.size()));
  }
}
