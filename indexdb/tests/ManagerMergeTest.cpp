// Building the per-recording rows: values carried over from the old day or
// taken from the recording files, the minute values, cancel checks and order.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "ManagerTestUtil.h"

namespace m4test {
namespace {

using ::testing::ElementsAre;

// Checks how the new day's recording rows come about: InsertCNTArray stores minute rows, and
// GetIdxAndInsert adds them up per recording and camera, then fills the other columns from the old
// day's backup or from what the recording files told. CMergeTest sets up an old database, runs
// this sequence and returns the resulting row as text. Further tests cover row order, unreadable
// sums, cancelling and progress. CReserveTest does the same for the reserve text of old minutes,
// with and without prefetching. The order matters: initialize first, then the minute rows, then
// the merge.
const char* const kRec = "20170117090000000";

TEST(ManagerHelpers, GetDateFromRecIDAndIsHexText) {
  // Reads at most eight leading digits and stops at the first other character: "201701x7" gives
  // 201701 and "123456789" gives 12345678. Blanks and signs are not skipped, so " 2017" and
  // "-2017" give 0.
  const std::pair<std::string, int> dates[] = {
      {"20170117090000000", 20170117}, {"2017011", 2017011}, {"201701x7", 201701}, {"x20170117", 0},
      {"", 0},                         {" 2017", 0},         {"-2017", 0},         {"123456789", 12345678},
  };
  for (const auto& [text, value] : dates) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CRcvDataBaseManager::GetDateFromRecID(text), value);
  }
  // Empty text counts as valid, lower-case digits do not. The merge cases below depend on both: an
  // empty keyword is kept and '0A1b' is dropped.
  const std::pair<std::string, bool> hex[] = {{"", true},     {"0123456789ABCDEF", true}, {"0A1b", false},
                                              {"0A1B", true}, {"G", false},               {"0A 1", false}};
  for (const auto& [text, value] : hex) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CRcvDataBaseManager::IsHexText(text), value);
  }
}

// Columns compared in the merge table, in this order.
const char* const kMergeColumns =
    "active_flg,format,interval,rec_trigger,rec_mode,keyword1,keyword2,sound,resolution,quality,date,start_time,"
    "end_time,rec_size,img_total";

// The old row that matches the files exactly: two minutes of 1000 bytes and
// 30 images each, 09:00:00.000 to 09:01:59.999.
std::string OldRow(const std::string& changes = "") {
  // Times are written as hour, minute, second and milliseconds in one number, so 90159999 is
  // 09:01:59.999.
  std::string row =
      "active_flg=1,format=2,interval=1000,rec_trigger=8,rec_mode=4,keyword1='0A1B',keyword2='',sound=1,"
      "resolution=40,quality=12,date=20170117,start_time=90000000,end_time=90159999,rec_size=2000,img_total=60";
  // The changes may name a column that is already in the list. SQLite uses the rightmost
  // assignment to a column in an UPDATE, so "interval=400" at the end wins over "interval=1000".
  return changes.empty() ? row : row + "," + changes;
}

// Build reads just the old rows and the flag. Tests that compare the result themselves leave the
// name and the expected text empty.
struct _struct_merge_case {
  const char* name;
  std::vector<std::string> oldRows;  // UPDATE assignments of each old row; none: no old row
  bool bNoOldDataBase;
  std::string expected;  // the new row's kMergeColumns, joined by ","
};

// Builds a day from one recording on camera 1, so a test has to describe only the old rows and the
// values from the files.
class CMergeTest : public CManagerTest {
 protected:
  // Builds the day: the old database (if any) with its rows, the files' two
  // minute rows, then GetIdxAndInsert with the given inputs.
  int Build(const _struct_merge_case& c, const CResolutionInfoArray& res = {},
            const CStartingTypeInfoArray& start = {}, const CRecIDInfoArray& sound = {},
            const CRecordingTypeInfoArray& mode = {}, const CImageQualityInfoArray& quality = {}) {
    // When the flag is set the live name is not touched, so a test can also put a database of its
    // own there beforehand.
    if (!c.bNoOldDataBase) {
      MakeDayDataBase(Live());
      for (const auto& assignments : c.oldRows) {
        Exec(Live(), "INSERT INTO idx_tb (rec_id,cam_id) VALUES (" + Lit(kRec) + ",1);");
        // The highest idx_id is the row just inserted. Several old rows therefore keep their own
        // values and the order of the list.
        Exec(Live(), "UPDATE idx_tb SET " + assignments + " WHERE idx_id=(SELECT max(idx_id) FROM idx_tb);");
      }
    }
    EXPECT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    EXPECT_EQ(m_db->InsertCNTArray(Minutes(kRec, 1, 2)), 0);
    // Drops the messages of the setup, so that Log() afterwards holds those of the merge alone.
    ClearLog();
    return m_db->GetIdxAndInsert(res, start, sound, mode, quality);
  }
  std::string NewRow() {
    auto rows = Query(New(), std::string("SELECT ") + kMergeColumns + " FROM idx_tb;");
    // Returns the row count as text instead of failing here, so the comparison in the test shows
    // how many rows there were.
    if (rows.size() != 1) return "rows:" + std::to_string(rows.size());
    std::string out;
    for (const auto& v : rows[0]) out += (out.empty() ? "" : ",") + v;
    return out;
  }
};

TEST_F(CMergeTest, OldRowsAreCarriedOverOnlyWhenTrustworthy) {
  // active_flg 1 marks a row taken over unchanged. Where the expected text is "33" +
  // kept.substr(1), the other columns are the same and just this first value differs.
  const std::string kept = "1,2,1000,8,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60";
  // The defaults when there is no old row and the files told nothing. 33 is 1 plus the mark 0x20;
  // the last five columns still come from the minute rows.
  const std::string fromFiles = "33,0,0,1,1,,,0,1,1,20170117,90000000,90159999,2000,60";
  // An old value out of range is replaced by its default and the row gets the mark 0x20, while the
  // other old values stay: interval 400 gives interval 0 and flag 33, but format 2 is kept. A
  // difference in date, end time, size or images also sets the mark, and the totals of the minute
  // rows win, so an old rec_size of 1999 becomes 2000. Of the old flags 0x20 survives and 0x40
  // does not: 33 stays 33, 65 becomes 1.
  const _struct_merge_case cases[] = {
      {"unchanged and valid", {OldRow()}, false, kept},
      {"interval 400", {OldRow("interval=400")}, false, "33,2,0,8,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"lower-case keyword", {OldRow("keyword1='0A1b'")}, false, "33,2,1000,8,4,,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"keyword of 160", {OldRow("keyword2='" + std::string(160, 'F') + "'")}, false,
       "1,2,1000,8,4,0A1B," + std::string(160, 'F') + ",1,40,12,20170117,90000000,90159999,2000,60"},
      {"keyword of 161", {OldRow("keyword2='" + std::string(161, 'F') + "'")}, false,
       "33,2,1000,8,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"NULL keyword", {OldRow("keyword1=NULL")}, false, "1,2,1000,8,4,,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"old mark 0x20", {OldRow("active_flg=33")}, false, "33" + kept.substr(1)},
      {"other old bits dropped", {OldRow("active_flg=65")}, false, kept},
      {"size differs", {OldRow("rec_size=1999")}, false, "33" + kept.substr(1)},
      {"end time differs", {OldRow("end_time=90159998")}, false, "33" + kept.substr(1)},
      {"images differ", {OldRow("img_total=61")}, false, "33" + kept.substr(1)},
      {"date differs", {OldRow("date=20170118")}, false, "33" + kept.substr(1)},
      {"format 3", {OldRow("format=3")}, false, "33,0,1000,8,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"trigger 2048", {OldRow("rec_trigger=2048")}, false, "33,2,1000,1,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"trigger 3", {OldRow("rec_trigger=3")}, false, "33,2,1000,1,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"trigger 1024", {OldRow("rec_trigger=1024")}, false, "1,2,1000,1024,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"mode 128", {OldRow("rec_mode=128")}, false, "33,2,1000,8,1,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"sound 2", {OldRow("sound=2")}, false, "33,2,1000,8,4,0A1B,,0,40,12,20170117,90000000,90159999,2000,60"},
      {"resolution 83", {OldRow("resolution=83")}, false, "33,2,1000,8,4,0A1B,,1,1,12,20170117,90000000,90159999,2000,60"},
      {"resolution 0", {OldRow("resolution=0")}, false, "1,2,1000,8,4,0A1B,,1,0,12,20170117,90000000,90159999,2000,60"},
      {"quality 5", {OldRow("quality=5")}, false, "33,2,1000,8,4,0A1B,,1,40,1,20170117,90000000,90159999,2000,60"},
      {"quality 19", {OldRow("quality=19")}, false, "1,2,1000,8,4,0A1B,,1,40,19,20170117,90000000,90159999,2000,60"},
      {"several old rows: the last wins", {OldRow("format=9"), OldRow("format=1")}, false,
       "1,1,1000,8,4,0A1B,,1,40,12,20170117,90000000,90159999,2000,60"},
      {"old row of another camera", {OldRow("cam_id=2")}, false, fromFiles},
      {"no old row", {}, false, fromFiles},
      {"no old database", {}, true, fromFiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and manager per case, or the backup and rows of the case before would take
    // part in the merge.
    RemoveTree(m_strFolder);
    NewManager();
    EXPECT_EQ(Build(c), 0);
    EXPECT_EQ(NewRow(), c.expected);
  }
}

TEST_F(CMergeTest, ValuesFromTheFilesUseTheFirstMatch) {
  const _struct_merge_case noOld{"", {}, false, ""};
  // The id and the camera must both match: the entry for camera 2 is passed over, and of the two
  // for camera 1 the first wins, giving 5.
  const CResolutionInfoArray res = {{kRec, 2, 70}, {kRec, 1, 5}, {kRec, 1, 6}};
  // The first entry belongs to another recording. The value is a bit number: 3 gives 1 << 3 = 8 as
  // the trigger, and the 4 after it is not used.
  const CStartingTypeInfoArray start = {{"20170117090000001", 1, 9}, {kRec, 1, 3}, {kRec, 1, 4}};
  // Being in this list is what sets sound to 1; the entry holds no value.
  const CRecIDInfoArray sound = {{kRec, 1}};
  // Also a bit number: 0 gives 1 << 0 = 1.
  const CRecordingTypeInfoArray mode = {{kRec, 1, 0}};
  const CImageQualityInfoArray quality = {{kRec, 1, 12}};
  EXPECT_EQ(Build(noOld, res, start, sound, mode, quality), 0);
  EXPECT_EQ(NewRow(), "33,0,0,8,1,,,1,5,12,20170117,90000000,90159999,2000,60");
  // -1 means that the old database could be read but has no row for this recording. It is logged
  // as information, not as an error.
  EXPECT_EQ(Log(), (std::vector<std::string>{"INF {1106}GetIdxInfoFromOldDB() [err:-1][date:20170117]"}));

  // Shift counts are taken modulo 32.
  RemoveTree(m_strFolder);
  NewManager();
  // 33 modulo 32 is 1, so the trigger is 1 << 1 = 2. Bit 31 is the sign bit of a 32-bit number, so
  // the mode is stored as -2147483648.
  EXPECT_EQ(Build(noOld, {}, {{kRec, 1, 33}}, {}, {{kRec, 1, 31}}, {}), 0);
  EXPECT_EQ(NewRow(), "33,0,0,2,-2147483648,,,0,1,1,20170117,90000000,90159999,2000,60");
}

TEST_F(CMergeTest, ValuesKeptDuringTheDayGoIntoItsRowsAndEndWithIt) {
  // A walk keeps the values file by file; a recording whose files gave none
  // and one that has values but no minute row.
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  const std::string other = "20170117091000000";
  // The function passed in works on the stored values of this recording on camera 1, so repeated
  // calls add to the same entry.
  auto keep = [this](const std::string& rec, const std::function<void(_struct_recording_values&)>& fill) {
    m_db->UpdateRecordingValues(_struct_recording_key{1, rec}, fill);
  };
  keep(kRec, [](_struct_recording_values& values) { values.resolution = 5; });
  keep(kRec, [](_struct_recording_values& values) {
    EXPECT_EQ(values.resolution, 5) << "a later file of the recording sees what the first told";
    values.quality = 12;
  });
  // A fill that changes nothing still creates the entry, which is why three recordings are counted
  // below.
  keep(other, [](_struct_recording_values&) {});
  keep("20170117092000000", [](_struct_recording_values& values) { values.sound = true; });
  EXPECT_EQ(m_db->RecordingCount(), 3u);
  ASSERT_EQ(m_db->InsertCNTArray(Minutes(kRec, 1, 2)), 0);
  ASSERT_EQ(m_db->InsertCNTArray(Minutes(other, 1, 1)), 0);
  // Without arguments the merge takes the values kept by UpdateRecordingValues instead of lists
  // from the caller.
  ASSERT_EQ(m_db->GetIdxAndInsert(), 0);
  // The minute rows decide which recordings get a row: the third one has a value but no minutes
  // and does not appear. The second has minutes but no values and gets the defaults.
  EXPECT_THAT(Query(New(), "SELECT rec_id,resolution,quality,sound,active_flg FROM idx_tb ORDER BY idx_id;"),
              ElementsAre(CRow{kRec, "5", "12", "0", "33"}, CRow{other, "1", "1", "0", "33"}));
  ASSERT_EQ(m_db->FinalizeDataBase(), 0);
  // The kept values must end with the day, or the next one would start with entries of this one.
  EXPECT_EQ(m_db->RecordingCount(), 0u);
}

TEST_F(CMergeTest, OldDatabaseMissingOrWithoutTablesIsReportedPerRecording) {
  const _struct_merge_case noDb{"", {}, true, ""};
  EXPECT_EQ(Build(noDb), 0);
  // Error 14 is SQLITE_CANTOPEN, as there was nothing to back up. The merge reports -2 for a
  // backup that cannot be opened and still succeeds with the values from the files.
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3101}sqlite3_open16() [err:14][date:20170117]",
                                             "INF {1106}GetIdxInfoFromOldDB() [err:-2][date:20170117]"}));
  EXPECT_FALSE(plat::PathExists(Bak())) << "reading must not create the backup";

  RemoveTree(m_strFolder);
  NewManager();
  MakeFolders(m_strFolder);
  Exec(Live(), "CREATE TABLE other (a);");
  // The case says that there is no old database, so that Build leaves the one without tables in
  // place.
  EXPECT_EQ(Build(noDb), 0);
  // Here the backup opens but the query cannot be prepared, which is reported as -3.
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3102}sqlite3_prepare() [err:1][date:20170117]",
                                             "INF {1106}GetIdxInfoFromOldDB() [err:-3][date:20170117]"}));
  EXPECT_EQ(NewRow(), "33,0,0,1,1,,,0,1,1,20170117,90000000,90159999,2000,60");
}

TEST_F(CMergeTest, SingleRecordReadersMatchTheMerge) {
  const _struct_merge_case old{"", {OldRow("format=9"), OldRow("format=1")}, false, ""};
  EXPECT_EQ(Build(old), 0);
  _struct_idx_info record;
  record.rec_id = kRec;
  record.cam_id = 1;
  // Fills the times, the size and the picture count from the minute rows; the id and the camera
  // set above are the key.
  EXPECT_EQ(m_db->GetIdxInfoFromNewDB(record), 0);
  EXPECT_EQ(record.start_time, 90000000);
  EXPECT_EQ(record.end_time, 90159999);
  EXPECT_EQ(record.rec_size, 2000);
  EXPECT_EQ(record.img_total, 60);
  // Of the two old rows the later one, with format 1, is returned, as in the merge.
  EXPECT_EQ(m_db->GetIdxInfoFromOldDB(record), 0);
  EXPECT_EQ(record.format, 1);
  EXPECT_EQ(record.keyword1, "0A1B");
  // The camera is part of the key, so the same id on camera 2 finds no row.
  record.cam_id = 2;
  EXPECT_EQ(m_db->GetIdxInfoFromOldDB(record), -1);
  CIdxInfoArray list;
  EXPECT_EQ(m_db->GetRecIDArrayFromNewDB(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rec_id, kRec);
}

TEST_F(CMergeTest, RowsFollowRecordingThenCameraOrder) {
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  // Cameras and recordings go in out of order, so sorted rows below cannot simply reflect the
  // order of the inserts. The minute count is 1 + camera: two minutes of 30 images give 60 for
  // camera 1, four give 120 for camera 3.
  for (int camera : {3, 1}) {
    for (const char* rec : {"20170117100000000", "20170117090000000", "20170117093000000"}) {
      ASSERT_EQ(m_db->InsertCNTArray(Minutes(rec, camera, 1 + camera)), 0);
    }
  }
  ASSERT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
  EXPECT_THAT(Query(New(), "SELECT rec_id,cam_id,img_total FROM idx_tb ORDER BY idx_id;"),
              ElementsAre(CRow{"20170117090000000", "1", "60"}, CRow{"20170117090000000", "3", "120"},
                          CRow{"20170117093000000", "1", "60"}, CRow{"20170117093000000", "3", "120"},
                          CRow{"20170117100000000", "1", "60"}, CRow{"20170117100000000", "3", "120"}));
  EXPECT_EQ(m_db->m_nProgress, 100);
}

TEST_F(CMergeTest, RecordingRowsHoldWhatTheMinuteRowsAddUpTo) {
  // Ids whose byte order differs from their number order, an empty id, case,
  // a recording spread over several inserts and cameras, minutes out of time
  // order, and picture sums beyond 32 bits; the second day has an id outside
  // ASCII as well.
  for (const std::string extraId : {"", "\xC3\xA9t\xC3\xA9"}) {
    SCOPED_TRACE(extraId);
    RemoveTree(m_strFolder);
    NewManager();
    ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    std::vector<std::string> ids = {"9", "10", "1", "", "a", "A", "1 ", kRec};
    if (!extraId.empty()) ids.push_back(extraId);
    int n = 0;
    for (int round = 0; round < 2; ++round) {
      for (int camera : {10, 2, 1}) {
        CCntInfoArray rows;
        for (const std::string& id : ids) {
          // The counter also moves on for a skipped entry. Both rounds skip the same pairs, since
          // a round has 24 or 27 entries and both divide by 3.
          if ((n++ % 3) == 0) continue;  // some recordings miss some cameras
          CCntInfoArray minutes = Minutes(id, camera, 1 + n % 3, 1000 + n, n % 4 == 0 ? 2000000000 : 30 + n);
          // The first round leaves the times alone. The second moves starts back and some ends
          // forward, so the earliest start and latest end must be found across separate inserts.
          for (auto& r : minutes) r.start_time -= round * 7 * n, r.end_time += (n % 5) * round;
          rows.insert(rows.end(), minutes.begin(), minutes.end());
        }
        ASSERT_EQ(m_db->InsertCNTArray(rows), 0);
      }
    }
    ASSERT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
    // SQLite computes the reference from the same minute rows. Its text order puts "10" before
    // "9", while the cameras sort as numbers: 1, 2, 10.
    std::vector<CRow> expected = Query(New(),
                                       "SELECT rec_id,cam_id,MIN(start_time),MAX(end_time),SUM(size),SUM(img) "
                                       "FROM cnt_tb GROUP BY rec_id,cam_id ORDER BY rec_id,cam_id;");
    // The picture total is kept in 32 bits.
    for (CRow& row : expected) row[5] = std::to_string(static_cast<int32_t>(std::stoll(row[5])));
    EXPECT_EQ(Query(New(), "SELECT rec_id,cam_id,start_time,end_time,rec_size,img_total FROM idx_tb ORDER BY idx_id;"),
              expected);
    // Guards against a comparison of nearly empty lists: 8 ids on 3 cameras are 24 pairs, less a
    // third skipped gives 16; with 9 ids it is 18.
    EXPECT_GT(expected.size(), 15u);
  }
}

TEST_F(CMergeTest, ARecordingWhoseAggregatesCannotBeReadIsLeftOut) {
  // Ten recordings; the sizes of one overflow their sum.
  for (int failing : {9, 0}) {
    SCOPED_TRACE(failing);
    RemoveTree(m_strFolder);
    NewManager();
    ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    for (int r = 0; r < 10; ++r) {
      const std::string rec = "2017011709" + std::to_string(r) + "000000";
      // Two minutes of INT64_MAX bytes exceed 64 bits, and SQLite's SUM over integers then raises
      // an error instead of wrapping round.
      ASSERT_EQ(m_db->InsertCNTArray(Minutes(rec, 1, 2, r == failing ? INT64_MAX : 1000)), 0);
    }
    ClearLog();
    // One unreadable recording does not fail the day; the other nine are written.
    ASSERT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
    EXPECT_EQ(Query(New(), "SELECT count(*) FROM idx_tb;")[0][0], "9");
    // A recording that is left out does not move the progress on. If it is the last of ten the
    // value stays at 90; if it is the first, the later ones still bring it to 100.
    EXPECT_EQ(m_db->m_nProgress, failing == 9 ? 90 : 100);
    auto log = Log();
    auto at = std::find(log.begin(), log.end(), "ERR {3110}GetIdxInfoFromNewDB() [err:-1][date:20170117]");
    ASSERT_NE(at, log.end());
    // The failed step and the statement's finalize are logged just before the message of the
    // reader, in this order.
    EXPECT_EQ(*(at - 2), "ERR {3104}sqlite3_step() [err:1][date:20170117]");
    EXPECT_EQ(*(at - 1), "ERR {3106}sqlite3_finalize() [date:20170117]");
  }
}

TEST_F(CMergeTest, ADayWithoutMinuteRowsLeavesNoDatabase) {
  MakeMarkedDataBase(Live(), "OLD");
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  EXPECT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
  // Without minute rows the merge succeeds but removes the files of the day, the old live database
  // included.
  EXPECT_EQ(Files(), std::vector<std::string>{});
  // The caller may still finalize as usual: the call returns 0 and does not create a database.
  EXPECT_EQ(m_db->FinalizeDataBase(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(CMergeTest, AFailedInsertFailsTheDay) {
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  ASSERT_EQ(m_db->InsertCNTArray(Minutes(kRec, 1, 2)), 0);
  // The trigger lets the minute rows be read and added up as usual, so the failure arises when the
  // recording rows are written.
  Exec(New(), "CREATE TRIGGER refuse BEFORE INSERT ON idx_tb BEGIN SELECT RAISE(ABORT,'no'); END;");
  ClearLog();
  EXPECT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), -1);
  EXPECT_EQ(Log().back(), "ERR {3111}InsertIDXArray() [err:-1][date:20170117]");
}

// Counts the cancel checks and asks for a stop at one of them.
class CCancellingManager : public CRcvDataBaseManager {
 public:
  CCancellingManager() : CRcvDataBaseManager(plat::SystemFileSystem()) {}
  int m_nCancelAt = 0;  // 1-based check that sees the request; 0 never
  int m_nChecks = 0;
  std::vector<int> m_arProgress;  // m_nProgress at each check

 protected:
  // Notes the progress before a stop is requested, then lets the base class answer from the
  // changed state, so its own cancel logic is what gets tested.
  bool IsCancelRequested() override {
    ++m_nChecks;
    m_arProgress.push_back(m_nProgress);
    if (m_nChecks == m_nCancelAt) m_nState = DBSTATE_CANCEL;
    return CRcvDataBaseManager::IsCancelRequested();
  }
};

TEST_F(CMergeTest, CancelChecksComeTwicePerRecording) {
  // Three recordings: checks before each recording and after its aggregates.
  for (int cancelAt = 0; cancelAt <= 6; ++cancelAt) {
    SCOPED_TRACE(cancelAt);
    RemoveTree(m_strFolder);
    CCancellingManager manager;
    manager.m_nCancelAt = cancelAt;
    ASSERT_EQ(manager.InitializeDataBase(kDay, m_strFolder), 0);
    for (const char* rec : {"20170117090000000", "20170117091000000", "20170117092000000"}) {
      ASSERT_EQ(manager.InsertCNTArray(Minutes(rec, 1, 2)), 0);
    }
    int rc = manager.GetIdxAndInsert({}, {}, {}, {}, {});
    if (cancelAt == 0) {
      EXPECT_EQ(rc, 0);
      // The progress is a whole percentage of finished recordings: 1 of 3 gives 33 and 2 of 3 give
      // 66. Both checks of a recording see the same value, as it moves on after the second.
      EXPECT_EQ(manager.m_arProgress, (std::vector<int>{0, 0, 33, 33, 66, 66}));
      EXPECT_EQ(Query(New(), "SELECT count(*) FROM idx_tb;")[0][0], "3");
    } else {
      EXPECT_EQ(rc, 2);
      // The merge ends at the check that sees the request and does not ask again.
      EXPECT_EQ(manager.m_nChecks, cancelAt);
      // No recording row remains, even when the stop comes at the sixth check with two recordings
      // already merged. The six minute rows stay.
      EXPECT_EQ(Query(New(), "SELECT count(*) FROM idx_tb;")[0][0], "0");
      EXPECT_EQ(Query(New(), "SELECT count(*) FROM cnt_tb;")[0][0], "6");
    }
  }
}

// The old values read on the spot, or beside the caller from the start of
// the day: the same values and the same log lines.
class CReserveTest : public CMergeTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Prefetching starts after a successful initialize, because the values come from the backup
  // which that call makes.
  int Initialize() {
    const int rc = m_db->InitializeDataBase(kDay, m_strFolder);
    if (rc == 0 && GetParam()) m_db->PrefetchCntReserve();
    return rc;
  }
};

INSTANTIATE_TEST_SUITE_P(ReadBeside, CReserveTest, ::testing::Bool());

TEST_P(CReserveTest, ReserveValuesComeFromTheFirstNonNullOldMinute) {
  MakeDayDataBase(Live());
  // The key is recording, camera, hour and minute. The rows for 9:02 each differ from R1 on camera
  // 1 in one part of it, so a lookup that ignored this part would pick up a wrong text.
  Exec(Live(),
       "INSERT INTO cnt_tb (rec_id,cam_id,hour,minute,reserve01) VALUES "
       "('R1',1,9,0,NULL),('R1',1,9,0,'X'),('R1',1,9,0,'Y'),"  // NULL then X: X
       "('R1',1,9,1,''),"                                      // empty text is a value
       "('R1',2,9,2,'cam2'),('R1',1,10,2,'hour10'),('R2',1,9,2,'R2'),"
       "('R1',1,9,3,NULL);");
  ASSERT_EQ(Initialize(), 0);
  CCntInfoArray minutes = Minutes("R1", 1, 5);
  // A text that is not in the old data shows which minutes the lookup left alone.
  for (auto& m : minutes) m.reserve01 = "keep";
  ClearLog();
  EXPECT_EQ(m_db->GetCntReserveFromOldDB(minutes), 0);
  std::vector<std::string> values;
  for (const auto& m : minutes) values.push_back(m.reserve01);
  // 9:00 skips the NULL and takes "X" before "Y"; 9:01 takes the empty text. 9:02 has rows for
  // other keys, 9:03 has just a NULL and 9:04 has no row, so these three keep their text.
  EXPECT_EQ(values, (std::vector<std::string>{"X", "", "keep", "keep", "keep"}));

  // A second camera of the same day uses the same old day.
  CCntInfoArray camera2 = Minutes("R1", 2, 3);
  EXPECT_EQ(m_db->GetCntReserveFromOldDB(camera2), 0);
  // Index 2 is 9:02, where camera 2 has its old row.
  EXPECT_EQ(camera2[2].reserve01, "cam2");
  EXPECT_EQ(Log(), std::vector<std::string>{});

  // The next day reads its own backup.
  Exec(Live(), "UPDATE cnt_tb SET reserve01='Z' WHERE reserve01='X';");
  // Initializing again makes a new backup from the changed live database. Values remembered from
  // the day before would still give "X".
  ASSERT_EQ(Initialize(), 0);
  minutes = Minutes("R1", 1, 1);
  EXPECT_EQ(m_db->GetCntReserveFromOldDB(minutes), 0);
  EXPECT_EQ(minutes[0].reserve01, "Z");
}

TEST_P(CReserveTest, ReserveLookupWithoutAUsableBackup) {
  ASSERT_EQ(Initialize(), 0);  // no old database
  CCntInfoArray minutes = Minutes("R1", 1, 2);
  ClearLog();
  // The lookup reports the failure and leaves the minutes as they are.
  EXPECT_EQ(m_db->GetCntReserveFromOldDB(minutes), -1);
  EXPECT_EQ(minutes[0].reserve01, "");
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3101}sqlite3_open16() [err:14][date:20170117]"}));
  EXPECT_FALSE(plat::PathExists(Bak()));

  // Puts a backup without the table in place after the first failure. The different error below
  // shows that the lookup tries again and does not remember the earlier result.
  Exec(Bak(), "CREATE TABLE other (a);");
  ClearLog();
  EXPECT_EQ(m_db->GetCntReserveFromOldDB(minutes), -1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3102}sqlite3_prepare() [err:1][date:20170117]"}));
}

}  // namespace
}  // namespace m4test
