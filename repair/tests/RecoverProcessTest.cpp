// The repair driver on generated stores: what happens to the files, the index
// databases, the day records and the settings file.
#include <set>
#include <thread>

#include "RecordFileOps.h"
#include "RepairTestUtil.h"
#include "ZelWriter.h"

using namespace m4repairtest;

namespace {

constexpr int kDay1 = 20170117;
constexpr int kDay2 = 20170118;

bool IsRepairable(EZelDamage d) { return d != EZelDamage::None && d != EZelDamage::Hopeless && d != EZelDamage::Unreadable; }

class RecoverProcessTest : public CRepairFixture {};

}  // namespace

// Damaged files repaired in place or deleted, extended files joined, and what
// only the old database knew carried over; the end-of-run keys of an
// interactive run.
TEST_F(RecoverProcessTest, RebuildsDaysRepairingJoiningAndCarryingOver) {
  _struct_store_options o = Options();
  o.dDamagedShare = 0.3;
  o.dExtendedShare = 0.2;
  const _struct_store_manifest manifest = Generate(o);
  SetSetting("AutoRepairFailDate", "20161231235959");
  SetSetting("AutoRepairFailCounter", "4");
  // What the old databases knew.
  std::map<std::string, std::string> oldNotes;  // camera/hour/minute -> reserve01
  std::map<std::string, std::string> oldKeywords;  // camera/rec_id -> keyword1 of a valid row
  for (int day : {kDay1, kDay2}) {
    for (const auto& r : Query(DayDb(day), "SELECT cam_id, hour, minute, reserve01 FROM cnt_tb"))
      oldNotes[r[0] + "/" + r[1] + "/" + r[2]] = r[3];
    for (const auto& r : Query(DayDb(day), "SELECT cam_id, rec_id, keyword1 FROM idx_tb WHERE quality = 12"))
      oldKeywords[r[0] + "/" + r[1]] = r[2];
  }

  CRecoverProcess process;
  Prepare(process, {kDay1, kDay2});
  EXPECT_EQ(process.DoRecover(), 0);

  // Every kind of damage and a split file occur.
  std::set<EZelDamage> kinds;
  int expectDeleted = 0, expectRepaired = 0, expectJoined = 0;
  std::map<int, int> expectRows;
  CRecordFileOps files;
  for (const auto& f : manifest.arFile) {
    SCOPED_TRACE(f.strPath + " " + ZelDamageName(f.nDamage));
    kinds.insert(f.nDamage);
    const std::string db = DayDb(f.nDay);
    const std::string where = " WHERE cam_id=" + std::to_string(f.nCamera) + " AND hour=" + std::to_string(f.nHour) +
                              " AND minute=" + std::to_string(f.nMinute);
    if (f.nDamage == EZelDamage::Hopeless || f.nDamage == EZelDamage::Unreadable) {
      EXPECT_FALSE(plat::PathExists(f.strPath));
      EXPECT_EQ(Count(db, "SELECT count(*) FROM cnt_tb" + where), 0);
      ++expectDeleted;
      continue;
    }
    ++expectRows[f.nDay];
    ASSERT_TRUE(plat::PathExists(f.strPath));
    EXPECT_EQ(files.CheckRecordFile(f.strPath), 0);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM cnt_tb" + where + " AND rec_id='" + f.strRecId + "'"), 1);
    if (IsRepairable(f.nDamage) && f.nDamage != EZelDamage::WrongCheckSum) ++expectRepaired;
    if (f.bExtended) {
      ++expectJoined;
      std::string ext = f.strPath.substr(0, f.strPath.size() - 4) + "_01.zel";
      EXPECT_FALSE(plat::PathExists(ext));
      _struct_file_header header;
      ASSERT_EQ(files.ReadFileHeader(f.strPath, header), 0);
      EXPECT_EQ(static_cast<int>(header.video_count), f.nFrames);
    }
    // The note that only the old database knew.
    auto note = oldNotes.find(std::to_string(f.nCamera) + "/" + std::to_string(f.nHour) + "/" +
                              std::to_string(f.nMinute));
    ASSERT_NE(note, oldNotes.end());
    CRows row = Query(db, "SELECT reserve01 FROM cnt_tb" + where);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0], note->second);
  }
  for (EZelDamage d : {EZelDamage::EndTimeMissing, EZelDamage::CutShort, EZelDamage::FramesMoved,
                       EZelDamage::TrailingBytes, EZelDamage::FramesExchanged, EZelDamage::WrongCheckSum,
                       EZelDamage::Hopeless, EZelDamage::Unreadable})
    EXPECT_TRUE(kinds.count(d)) << ZelDamageName(d);
  EXPECT_GT(expectJoined, 0);

  // Keywords of valid old rows survive.
  int carried = 0;
  for (const auto& [key, keyword] : oldKeywords) {
    size_t slash = key.find('/');
    for (int day : {kDay1, kDay2}) {
      CRows r = Query(DayDb(day), "SELECT keyword1 FROM idx_tb WHERE cam_id=" + key.substr(0, slash) +
                                      " AND rec_id='" + key.substr(slash + 1) + "'");
      if (r.empty()) continue;
      EXPECT_EQ(r[0][0], keyword) << key;
      ++carried;
    }
  }
  EXPECT_GT(carried, 0);

  _struct_run_summary total;
  for (int i = 0; i < 2; ++i) {
    const int day = i == 0 ? kDay1 : kDay2;
    _struct_item_info item = process.GetItem(i);
    EXPECT_EQ(item.nPercent, 100);
    EXPECT_EQ(item.strStatus, Finished());
    EXPECT_TRUE(item.bDone);
    EXPECT_FALSE(plat::PathExists(Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + "_new.db"));
    EXPECT_FALSE(plat::PathExists(Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + "_bak.db"));
    _struct_run_summary s = process.GetSummary(i);
    EXPECT_EQ(s.nFilesIndexed, expectRows[day]);
    EXPECT_EQ(s.nFilesIndexed, Count(DayDb(day), "SELECT count(*) FROM cnt_tb"));
    EXPECT_EQ(s.nRecordings, Count(DayDb(day), "SELECT count(*) FROM idx_tb"));
    total.nFilesDeleted += s.nFilesDeleted;
    total.nFilesRepaired += s.nFilesRepaired;
    total.nFilesJoined += s.nFilesJoined;
  }
  EXPECT_EQ(total.nFilesDeleted, expectDeleted);
  EXPECT_EQ(total.nFilesRepaired, expectRepaired);
  EXPECT_EQ(total.nFilesJoined, expectJoined);

  EXPECT_EQ(Setting("RepairDate"), "RepairOK");
  EXPECT_EQ(Setting("AutoRepairFailDate"), "");
  EXPECT_EQ(Setting("AutoRepairFailCounter"), "0");
  EXPECT_EQ(Setting("PortableDBImportDisable"), "1");
  EXPECT_FALSE(process.IsRunning());
  EXPECT_EQ(process.GetRunState(), RECOVER_FINISHED);
  EXPECT_EQ(process.m_dbManager.m_nState, DBSTATE_FINISHED);
}

// The delete option removes the files of cameras without "Address" and marks
// the day; a done day is skipped unless the option still has to treat it.
TEST_F(RecoverProcessTest, DeletesUnregisteredCamerasOnlyWithTheOption) {
  _struct_store_options o = Options();
  o.nDays = 1;
  const _struct_store_manifest manifest = Generate(o);
  ASSERT_EQ(manifest.arUnregistered, std::vector<int>{4});
  auto filesOf = [&](int camera) {
    int n = 0;
    for (const auto& f : manifest.arFile) n += f.nCamera == camera && plat::PathExists(f.strPath) ? 1 : 0;
    return n;
  };
  const int perCamera = filesOf(4);
  ASSERT_GT(perCamera, 0);

  CRecoverProcess process;
  Prepare(process, {kDay1});
  ASSERT_EQ(process.DoRecover(), 0);
  EXPECT_EQ(filesOf(4), perCamera);
  EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb WHERE cam_id=4"), perCamera);
  EXPECT_FALSE(process.GetItem(0).bDeleteDone);

  struct {
    bool bOption;
    bool bVisited;
  } const runs[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::to_string(run.bOption) + " " + std::to_string(run.bVisited));
    ASSERT_TRUE(process.BeginRun(Store(), {0}, RunOptions(run.bOption)));
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_EQ(process.GetSummary(0).bVisited, run.bVisited);
    if (run.bVisited) {
      EXPECT_EQ(process.GetSummary(0).nFilesDeleted, perCamera);
      EXPECT_TRUE(process.GetItem(0).bDeleteDone);
    }
  }
  EXPECT_EQ(filesOf(4), 0);
  EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb WHERE cam_id=4"), 0);
  EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM idx_tb WHERE cam_id=4"), 0);
  EXPECT_EQ(filesOf(1), perCamera);
  EXPECT_EQ(Count(DayDb(kDay1), "SELECT count(*) FROM cnt_tb WHERE cam_id=1"), perCamera);
}

// A day that fails keeps its old database and bDone false; the next day is
// still rebuilt and the run counts as completed.
TEST_F(RecoverProcessTest, FailedDayKeepsItsOldDatabaseAndTheNextDayIsRebuilt) {
  struct _struct_case {
    const char* name;
    unsigned detail;
  } const cases[] = {
      {"camera folder cannot be listed", IDS_DETAIL_CAMERA_FOLDER},
      {"new database cannot take the live name", IDS_DETAIL_INSERT_RECORDINGS},
      {"day folder missing", IDS_DETAIL_DAY_FOLDER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::RemoveTree(Store());
    Generate(Options());
    const std::string dayFolder = Store() + "/zel_" + std::to_string(kDay1);
    CRecoverProcess process;
    Prepare(process, {kDay1, kDay2});
    if (c.detail == IDS_DETAIL_CAMERA_FOLDER) {
      // A file where the folder of camera 2 was: the day lists it, the camera cannot be listed.
      m4test::RemoveTree(dayFolder + "/00002");
      m4test::WriteFile(dayFolder + "/00002", "x");
    } else if (c.detail == IDS_DETAIL_INSERT_RECORDINGS) {
      // The first swap of the day (its FinalizeDataBase) fails; the put-back succeeds.
      process.m_dbManager.m_fnSwapHook = [&process, failed = false](ESwapStep step) mutable {
        if (step != ESwapStep::RenameOverLive || process.m_dbManager.m_nDate != kDay1 || failed)
          return ESwapHookAction::Continue;
        failed = true;
        return ESwapHookAction::Fail;
      };
    } else {
      // Only the database is left of the day: the recording files are gone.
      for (const std::string& name : m4test::SortedNames(dayFolder))
        if (name.find(".db") == std::string::npos) m4test::RemoveTree(dayFolder + "/" + name);
    }
    const std::string oldDb = DumpDb(DayDb(kDay1));
    ASSERT_FALSE(oldDb.empty());

    ASSERT_EQ(process.DoRecover(), 0);
    _struct_item_info failed = process.GetItem(0);
    EXPECT_EQ(failed.strStatus, Failed(c.detail));
    EXPECT_EQ(failed.nPercent, 0);
    EXPECT_FALSE(failed.bDone);
    EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDb);
    EXPECT_FALSE(plat::PathExists(dayFolder + "/" + std::to_string(kDay1) + "_bak.db"));

    _struct_item_info next = process.GetItem(1);
    EXPECT_TRUE(next.bDone);
    EXPECT_EQ(next.strStatus, Finished());
    EXPECT_GT(Count(DayDb(kDay2), "SELECT count(*) FROM idx_tb"), 0);
    EXPECT_EQ(Setting("RepairDate"), "RepairOK");
    EXPECT_EQ(Setting("PortableDBImportDisable"), "1");
    EXPECT_EQ(Setting("AutoRepairFailCounter"), "0");
  }
}

// A cancel at each kind of cancel point: the day's old database comes back,
// the later day is not touched and none of the end-of-run keys is written.
class RecoverCancelTest : public CRepairFixture, public ::testing::WithParamInterface<ECancelPoint> {};

TEST_P(RecoverCancelTest, RestoresTheOldDatabaseAndWritesNoEndOfRunKeys) {
  _struct_store_options o = Options();
  o.dExtendedShare = 0.2;
  Generate(o);
  SetSetting("AutoRepairFailDate", "20161231235959");
  SetSetting("AutoRepairFailCounter", "4");
  const std::string oldDb1 = DumpDb(DayDb(kDay1));
  const std::string oldDb2 = DumpDb(DayDb(kDay2));

  CRecoverProcess process;
  Prepare(process, {kDay1, kDay2});
  const ECancelPoint point = GetParam();
  int seen = 0;
  process.m_fnCancelPointHook = [&](ECancelPoint p, int camera) {
    // The second camera, its third file, its rows, or the database phase.
    if (p != point) return;
    if (point != ECancelPoint::DatabasePhase && camera != 2) return;
    if (++seen == (point == ECancelPoint::BeforeFile ? 3 : 1)) {
      EXPECT_TRUE(process.RequestCancel());
    }
  };
  EXPECT_EQ(process.DoRecover(), 2);

  _struct_item_info cancelled = process.GetItem(0);
  EXPECT_EQ(cancelled.strStatus, LoadStringAnsi(IDS_STATUS_CANCELLED));
  EXPECT_EQ(cancelled.nPercent, 0);
  EXPECT_FALSE(cancelled.bDone);
  EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDb1);
  EXPECT_EQ(m4test::SortedNames(Store() + "/zel_" + std::to_string(kDay1)).size(), 5u);  // 4 cameras + the db
  _struct_item_info later = process.GetItem(1);
  EXPECT_EQ(later.strStatus, LoadStringAnsi(IDS_STATUS_WAITING));
  EXPECT_FALSE(process.GetSummary(1).bVisited);
  EXPECT_EQ(DumpDb(DayDb(kDay2)), oldDb2);

  EXPECT_EQ(Setting("RepairDate"), "RepairOK");
  EXPECT_EQ(Setting("AutoRepairFailDate"), "20161231235959");
  EXPECT_EQ(Setting("AutoRepairFailCounter"), "4");
  EXPECT_EQ(Setting("PortableDBImportDisable"), "<none>");
  EXPECT_FALSE(process.IsRunning());
  EXPECT_EQ(process.GetRunState(), RECOVER_FINISHED);
  EXPECT_EQ(process.m_dbManager.m_nState, DBSTATE_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(EachPoint, RecoverCancelTest,
                         ::testing::Values(ECancelPoint::BeforeCamera, ECancelPoint::BeforeFile,
                                           ECancelPoint::BeforeInsert, ECancelPoint::DatabasePhase),
                         [](const auto& info) {
                           switch (info.param) {
                             case ECancelPoint::BeforeCamera: return Str("BeforeCamera");
                             case ECancelPoint::BeforeFile: return Str("BeforeFile");
                             case ECancelPoint::BeforeInsert: return Str("BeforeInsert");
                             default: return Str("DatabasePhase");
                           }
                         });

// Automatic mode: the index goes below the mirror folder, "RepairDate" is
// left alone, the time is stamped and the counter counts on.
TEST_F(RecoverProcessTest, AutomaticModeKeys) {
  struct {
    const char* stored;  // nullptr: no key
    const char* expected;
  } const cases[] = {{"9", "10"}, {"10", "11"}, {nullptr, "1"}, {"abc", "1"}, {"2147483647", "2147483647"}};
  _struct_store_options o = Options();
  o.nDays = 1;
  Generate(o);
  const std::string oldDb = DumpDb(DayDb(kDay1));
  const std::string mirrorDb = MirrorDb(kDay1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    SetSetting("RepairDate", "20170101");
    if (c.stored) {
      SetSetting("AutoRepairFailCounter", c.stored);
    } else {
      // No key at all.
      std::string text = m4test::ReadFile(g_strConfigPath);
      size_t at = text.find("AutoRepairFailCounter=");
      if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
      m4test::WriteFile(g_strConfigPath, text);
      ASSERT_EQ(Setting("AutoRepairFailCounter"), "<none>");
    }
    CRecoverProcess process;
    Prepare(process, {kDay1}, RunOptions(false, true));
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_TRUE(process.GetItem(0).bDone);
    EXPECT_EQ(Setting("AutoRepairFailCounter"), c.expected);
    EXPECT_EQ(Setting("AutoRepairFailDate"), "20170117090503");
    EXPECT_EQ(Setting("RepairDate"), "20170101");
    EXPECT_EQ(Setting("PortableDBImportDisable"), "1");
    EXPECT_GT(Count(mirrorDb, "SELECT count(*) FROM idx_tb"), 0);
    EXPECT_EQ(DumpDb(DayDb(kDay1)), oldDb);
  }
}

// Percent after each file whose information was read; the database phase
// shows the manager's progress through GetItem.
TEST_F(RecoverProcessTest, ProgressOfACameraWithAnUnreadableFile) {
  _struct_store_options o = Options();
  o.nDays = 1;
  o.nCameras = 1;
  o.nUnregistered = 0;
  o.nHours = 1;
  o.nMinutesPerHour = 3;
  const _struct_store_manifest manifest = Generate(o);
  ASSERT_EQ(manifest.arFile.size(), 3u);
  m4test::WriteFile(manifest.arFile[1].strPath, std::string(30, 'x'));

  CRecoverProcess process;
  Prepare(process, {kDay1});
  std::vector<int> percents;
  int databasePhasePercent = -1;
  process.m_fnCancelPointHook = [&](ECancelPoint point, int) {
    percents.push_back(process.GetItem(0).nPercent);
    if (point != ECancelPoint::DatabasePhase) return;
    // In the database phase the day's percent is the database manager's.
    process.m_dbManager.m_nProgress = 42;
    databasePhasePercent = process.GetItem(0).nPercent;
    process.m_dbManager.m_nProgress = 0;
  };
  ASSERT_EQ(process.DoRecover(), 0);
  // before camera, before files 1 to 3, before the rows, the database phase
  EXPECT_EQ(percents, (std::vector<int>{0, 0, 33, 33, 100, 0}));
  EXPECT_FALSE(plat::PathExists(manifest.arFile[1].strPath));
  EXPECT_EQ(process.GetSummary(0).nFilesDeleted, 1);

  EXPECT_EQ(databasePhasePercent, 42);
  EXPECT_EQ(process.GetItem(0).nPercent, 100);
}

// Days without cameras finish with their databases removed; records that are
// not done are reset for a new run.
TEST_F(RecoverProcessTest, DayWithoutCamerasAndResetItems) {
  _struct_store_options o = Options();
  o.nDays = 1;
  Generate(o);
  const std::string dayFolder = Store() + "/zel_" + std::to_string(kDay1);
  for (const std::string& name : m4test::SortedNames(dayFolder))
    if (name.find(".db") == std::string::npos) m4test::RemoveTree(dayFolder + "/" + name);
  m4test::MakeFolders(dayFolder + "/abcde");

  CRecoverProcess process;
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  ASSERT_TRUE(process.SetItems({{kDay1, 0, waiting, 0, 0}, {kDay2, 50, "earlier", 0, 0}}));
  ASSERT_TRUE(process.BeginRun(Store(), {0}, RunOptions()));
  ASSERT_EQ(process.DoRecover(), 0);
  _struct_item_info item = process.GetItem(0);
  EXPECT_EQ(item.nPercent, 100);
  EXPECT_EQ(item.strStatus, Finished());
  EXPECT_TRUE(item.bDone);
  EXPECT_FALSE(plat::PathExists(DayDb(kDay1)));

  process.ResetItems();
  EXPECT_EQ(process.GetItem(0).strStatus, Finished());
  EXPECT_EQ(process.GetItem(1).strStatus, LoadStringAnsi(IDS_STATUS_WAITING));
  EXPECT_EQ(process.GetItem(1).nPercent, 0);
}

// Record copies never see a half-replaced record while the worker runs.
TEST_F(RecoverProcessTest, RecordCopiesDuringARunAreWhole) {
  _struct_store_options o = Options();
  o.nDays = 1;
  Generate(o);
  CRecoverProcess process;
  Prepare(process, {kDay1});
  std::set<std::string> allowed = {LoadStringAnsi(IDS_STATUS_WAITING), LoadStringAnsi(IDS_STATUS_WRITING_INDEX),
                                   Finished()};
  for (int camera = 1; camera <= 4; ++camera)
    allowed.insert(FormatStatusNumber(LoadStringAnsi(IDS_STATUS_CAMERA), camera));
  std::thread worker(CRecoverProcess::RecoverThread, &process);
  int copies = 0;
  while (process.GetRunState() != RECOVER_FINISHED || copies == 0) {
    _struct_item_info item = process.GetItem(0);
    EXPECT_TRUE(allowed.count(item.strStatus)) << item.strStatus;
    EXPECT_TRUE(item.nPercent >= 0 && item.nPercent <= 100);
    EXPECT_EQ(item.nDate, kDay1);
    ++copies;
  }
  worker.join();
  EXPECT_TRUE(process.GetItem(0).bDone);
}

TEST(RecoverProcessFormat, StatusTextsTakeOnlyTheirOneArgument) {
  struct {
    const char* format;
    const char* number;
    const char* text;
  } const cases[] = {
      {"Camera %d...", "Camera 7...", "Camera %d..."},
      {"Failed: %s", "Failed: %s", "Failed: disk"},
      {"%s %s %d %n %x 100%%", "%s %s 7 %n %x 100%", "disk %s %d %n %x 100%"},
      {"no argument %", "no argument %", "no argument %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatStatusNumber(c.format, 7), c.number);
    EXPECT_EQ(FormatStatusText(c.format, "disk"), c.text);
  }
}

// The file list of a camera: numeric two-character hours only, extended files
// joined (a lone one becomes its main file, an unreadable one is deleted),
// names parsed as the listing finds them. The same from a listing of the
// camera made before the joins as from the camera listed then.
TEST_F(RecoverProcessTest, RecordedListOfACamera) {
  const std::string camera = Store() + "/zel_" + std::to_string(kDay1) + "/00001";
  auto recording = [](int hour, int minute) {
    CZelBuilder b(kCodecJpeg);
    for (int k = 0; k < 4; ++k)
      b.AddFrame(MakeJpegFrame(32, 24, 70, static_cast<uint32_t>(k)), MakeFileTime(2017, 1, 17, hour, minute, k * 10));
    b.SetTimesFromFrames();
    b.SetExtInfo(2, 1, 2, 3);
    return b;
  };
  CRecoverProcess process;
  process.SetRepairFolder(Store());
  CCntInfoArray list;
  for (const bool bListedFirst : {false, true}) {
    SCOPED_TRACE(bListedFirst ? "listed first" : "listed by the call");
    m4test::RemoveTree(camera);
    m4test::MakeFolders(camera + "/00");
    m4test::MakeFolders(camera + "/07");
    m4test::MakeFolders(camera + "/x9");
    ASSERT_EQ(recording(0, 41).Write(camera + "/00/41_R_01.zel"), 0);
    ASSERT_EQ(recording(0, 42).Write(camera + "/00/42_S_1.zel"), 0);
    ASSERT_EQ(recording(0, 43).Write(camera + "/00/43_.zel"), 0);
    ASSERT_EQ(recording(0, 44).Write(camera + "/00/44_T.ZEL"), 0);
    m4test::WriteFile(camera + "/00/45_U_02.zel", std::string(30, 'x'));
    ASSERT_EQ(recording(7, 10).Write(camera + "/07/10_V.zel"), 0);
    ASSERT_EQ(recording(9, 10).Write(camera + "/x9/10_W.zel"), 0);

    const _struct_camera_listing listing = ListCameraFolder(plat::SystemFileSystem(), Store(), kDay1, 1);
    ASSERT_EQ(bListedFirst ? process.GetRecordedList(list, kDay1, listing) : process.GetRecordedList(list, kDay1, 1),
              0);
    std::vector<std::string> got;
    for (const auto& r : list)
      got.push_back(std::to_string(r.cam_id) + "/" + std::to_string(r.hour) + "/" + std::to_string(r.minute) + "/" +
                    r.rec_id);
    EXPECT_EQ(got, (std::vector<std::string>{"1/0/41/R", "1/0/42/S_1", "1/0/43/", "1/7/10/V"}));
    EXPECT_EQ(m4test::SortedNames(camera + "/00"),
              (std::vector<std::string>{"41_R.zel", "42_S_1.zel", "43_.zel", "44_T.ZEL"}));
    CRecordFileOps files;
    _struct_file_header header;
    ASSERT_EQ(files.ReadFileHeader(camera + "/00/41_R.zel", header), 0);
    EXPECT_EQ(header.video_count, 4);
  }

  EXPECT_EQ(process.GetRecordedList(list, kDay1, 2), -1);
  EXPECT_TRUE(list.empty());
  CCntInfoArray gone = {list.empty() ? _struct_cnt_info{"R", 1, 0, 41} : list[0]};
  EXPECT_EQ(process.DeleteData(1, kDay1, gone), 0);
  EXPECT_FALSE(plat::PathExists(camera + "/00/41_R.zel"));
  EXPECT_EQ(process.DeleteData(1, kDay1, gone), 0);
}

// The extended files of an hour taken from its listing of recording files are
// those a listing of extended files finds, in the same order.
TEST_F(RecoverProcessTest, ExtendedNamesFromTheListingAreThoseAListingFinds) {
  const std::string hour = Store() + "/zel_" + std::to_string(kDay1) + "/00001/00";
  m4test::MakeFolders(hour);
  for (const char* name : {"41_R_01.zel", "41_R.zel", "42_S_1.zel", "4_R_01.zel", "43_A_B_CD.zel", "44_X_01.ZEL",
                           "45__01.zel", "46_R_001.zel", "47_R_01.zel.zel", "48_R_01.zelx", "ab_c_de.zel",
                           "49_R_0.zel", "_0_R_01.zel", ".5_R_01.zel", "50_R_01.zel~"}) {
    m4test::WriteFile(hour + "/" + name, "");
  }
  CSortStringArray names;
  ASSERT_EQ(FindFileList(hour, kRecordFilePattern, names), 0);
  CSortStringArray extended;
  ASSERT_EQ(FindFileList(hour, kExtendedFilePattern, extended), 0);
  EXPECT_EQ(ExtendedNamesOf(names), extended);
  EXPECT_EQ(extended.size(), 6u);
  const _struct_camera_listing listing = ListCameraFolder(plat::SystemFileSystem(), Store(), kDay1, 1);
  ASSERT_EQ(listing.arHour.size(), 1u);
  EXPECT_EQ(listing.arHour[0].arName, names);
}

// Interactive mode keeps using the mirror folder once the index lives there,
// and the save folder when it holds the newest day's index.
TEST_F(RecoverProcessTest, IndexBaseFolderOfAnInteractiveRun) {
  _struct_store_options o = Options();
  o.nDays = 1;
  o.bOldIndex = false;
  Generate(o);
  const std::string mirrorDb = MirrorDb(kDay1);
  struct {
    bool bAuto;
    bool bMirror;  // the run writes below the mirror folder
  } const runs[] = {{false, false}, {true, true}};
  // First without any index: the save folder. Then an automatic run builds
  // the mirror; after the save folder's index is removed, interactive runs use the mirror.
  for (const auto& run : runs) {
    CRecoverProcess process;
    Prepare(process, {kDay1}, RunOptions(false, run.bAuto));
    ASSERT_EQ(process.DoRecover(), 0);
    EXPECT_EQ(plat::PathExists(mirrorDb), run.bMirror);
    EXPECT_TRUE(plat::PathExists(DayDb(kDay1)));
  }
  ASSERT_EQ(plat::FileRemove(DayDb(kDay1)), 0);
  ASSERT_EQ(plat::FileRemove(mirrorDb), 0);
  m4test::WriteFile(mirrorDb, "");  // the newest day's index is present below the mirror only
  CRecoverProcess process;
  Prepare(process, {kDay1});
  ASSERT_EQ(process.DoRecover(), 0);
  EXPECT_FALSE(plat::PathExists(DayDb(kDay1)));
  EXPECT_GT(Count(mirrorDb, "SELECT count(*) FROM cnt_tb"), 0);
}
