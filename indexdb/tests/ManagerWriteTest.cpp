// Writing a day's new database: the file and its tables, the inserts and
// their failures, and how SqlExec runs its texts.
#include "ManagerTestUtil.h"
#include "PlatResource.h"

namespace m4test {
namespace {

using ::testing::ElementsAre;

// Each test starts from a day folder where InitializeDataBase has just made the new database. The
// call stands in SetUp because a fatal assertion there keeps the test body from running on a
// half-made database.
class CWriteTest : public CManagerTest {
 protected:
  void SetUp() override { ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0); }
};

// SQLite keeps the CREATE text without its closing semicolon, so the expected text is cut by one
// character. Rows come in creation order: sqlite_sequence stands second because SQLite adds it
// with the first AUTOINCREMENT table.
TEST_F(CWriteTest, NewDatabaseHasExactlyTheSchema) {
  auto master = Query(New(), "SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY rowid;");
  auto noSemicolon = [](std::string s) { return s.substr(0, s.size() - 1); };
  ASSERT_EQ(master.size(), 3u);
  EXPECT_EQ(master[0], (CRow{"table", "idx_tb", "idx_tb", noSemicolon(GetIdxCreateStatement())}));
  EXPECT_EQ(master[1], (CRow{"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"}));
  EXPECT_EQ(master[2], (CRow{"table", "cnt_tb", "cnt_tb", noSemicolon(GetCntCreateStatement())}));
  EXPECT_EQ(Query(New(), "PRAGMA page_size;")[0][0], "4096");
  EXPECT_EQ(Query(New(), "PRAGMA encoding;")[0][0], "UTF-16le");
  // The sandbox has no live database to back up, so the copy fails. That is logged as an error,
  // yet initialization goes on, makes both tables and returns 0.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "ERR {3012} DBfile copy error. [backupFile:" + Bak() + "]",
                       "INF {1100}CreateIdxTable OK [date:20170117]",
                       "INF {1101}CreateCntTable OK [date:20170117]",
                       "INF {1105}InitializeDataBase() [date:20170117]",
                   }));
}

// Paths come in the system's code page (on Windows the ANSI one); the
// database is made under the folder so named, not under another name.
TEST_F(CManagerTest, FolderNameOutsideAscii) {
  const std::u16string wide = u"\u00e9t\u00e9";
  const std::string name = plat::WideToAnsi(wide);
  // Converting there and back shows whether the code page can hold the name. If it cannot, the
  // folder would get other characters and the test would prove nothing.
  if (plat::AnsiToWide(name) != wide) GTEST_SKIP() << "the code page has no form of the folder name";
  const std::string folder = m_sandbox.Root() + plat::kPathSep + name + plat::kPathSep + "zel_20170117";
  m_db = std::make_unique<CRcvDataBaseManager>(plat::SystemFileSystem());
  ASSERT_EQ(m_db->InitializeDataBase(kDay, folder), 0);
  EXPECT_TRUE(plat::PathExists(folder + plat::kPathSep + "20170117_new.db"));
}

// Nearly every column gets its own value, so two binds in swapped order show up in the rows read
// back. The typeof columns tell an empty text from NULL, which a plain reading of the value might
// blur.
TEST_F(CWriteTest, RowsAreBoundInColumnOrderAndEmptyTextsStayText) {
  _struct_cnt_info cnt;
  cnt.rec_id = "20170117090000123";
  cnt.cam_id = 7;
  cnt.hour = 9;
  cnt.minute = 12;
  cnt.start_time = 91200125;
  cnt.end_time = 91259875;
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so a size narrowed to 32
  // bits on its way would read back changed.
  cnt.size = 5000000000LL;
  cnt.img = 1799;
  cnt.reserve01 = "";
  _struct_cnt_info withReserve = cnt;
  withReserve.minute = 13;
  // The quote must arrive as it is: it would end the literal early if the value were pasted into
  // the SQL text.
  withReserve.reserve01 = "R'1";
  ASSERT_EQ(m_db->InsertCNTArray({cnt, withReserve}), 0);

  _struct_idx_info idx;
  idx.rec_id = "20170117090000123";
  idx.active_flg = 0x21;
  idx.cam_id = 7;
  idx.format = 2;
  idx.date = 20170117;
  idx.start_time = 91200125;
  idx.end_time = 91359875;
  idx.rec_trigger = 16;
  idx.rec_mode = 4;
  idx.keyword1 = "";
  idx.keyword2 = "ABC";
  idx.rec_size = 10000000000LL;
  idx.sound = 1;
  idx.resolution = 82;
  idx.quality = 13;
  idx.img_total = 3598;
  idx.interval = 333;
  ASSERT_EQ(m_db->InsertIDXArray({idx}), 0);

  EXPECT_THAT(Query(New(), "SELECT cnt_id,rec_id,cam_id,hour,minute,start_time,end_time,size,img,reserve01,"
                           "typeof(reserve01) FROM cnt_tb ORDER BY cnt_id;"),
              ElementsAre(CRow{"1", "20170117090000123", "7", "9", "12", "91200125", "91259875", "5000000000",
                               "1799", "", "text"},
                          CRow{"2", "20170117090000123", "7", "9", "13", "91200125", "91259875", "5000000000",
                               "1799", "R'1", "text"}));
  EXPECT_THAT(Query(New(), "SELECT idx_id," + GetIdxColumns() + ",typeof(keyword1) FROM idx_tb;"),
              ElementsAre(CRow{"1", "20170117090000123", "33", "7", "2", "20170117", "91200125", "91359875", "16",
                               "4", "", "ABC", "10000000000", "1", "82", "13", "3598", "333", "text"}));
  // Columns never written stay NULL.
  std::string nulls;
  // Builds "reserve02 IS NULL AND ... AND reserve10 IS NULL", with a zero put before the one-digit
  // numbers. reserve01 is left out because the cnt_tb insert writes it; the idx_tb query below
  // adds it by itself.
  for (int i = 2; i <= 10; ++i) nulls += std::string(nulls.empty() ? "" : " AND ") + "reserve" + (i < 10 ? "0" : "") + std::to_string(i) + " IS NULL";
  EXPECT_EQ(Query(New(), "SELECT count(*) FROM cnt_tb WHERE " + nulls)[0][0], "2");
  EXPECT_EQ(Query(New(), "SELECT count(*) FROM idx_tb WHERE reserve01 IS NULL AND " + nulls)[0][0], "1");
}

// The two inserts answer an empty array differently: 0 for minutes, -1 for recordings. The file is
// removed between the calls, so that one made by the second call would be noticed.
TEST_F(CWriteTest, EmptyArrays) {
  EXPECT_EQ(m_db->InsertCNTArray({}), 0);
  plat::FileRemove(New());
  EXPECT_EQ(m_db->InsertIDXArray({}), -1);
  EXPECT_FALSE(plat::PathExists(New())) << "an empty idx array must not touch the database";
}

// RAISE(ABORT) undoes only the refused statement and leaves the transaction open, so minutes 0, 2,
// 3 and 4 are still committed. A result of -1 therefore does not mean that nothing was written.
// Error 19 is SQLITE_CONSTRAINT.
TEST_F(CWriteTest, ARowThatFailsIsReportedAndTheOthersAreKept) {
  // The database refuses the second of five rows.
  Exec(New(), "CREATE TRIGGER refuse BEFORE INSERT ON cnt_tb WHEN NEW.minute=1 BEGIN SELECT RAISE(ABORT,'no'); END;");
  // Drops the lines written by SetUp, so that the log compared below holds those of the insert
  // alone.
  ClearLog();
  EXPECT_EQ(m_db->InsertCNTArray(Minutes("20170117090000000", 1, 5)), -1);
  EXPECT_EQ(Query(New(), "SELECT group_concat(minute) FROM cnt_tb;")[0][0], "0,2,3,4");
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3104}sqlite3_step() [err:19][date:20170117]"}));
}

TEST_F(CWriteTest, AFailedCommitIsReported) {
  // Another reader holds the new database: the commit cannot take its lock.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(New().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT * FROM sqlite_master;", -1, &st, nullptr), SQLITE_OK);
  // A statement stopped on a row keeps its shared lock. The writer can still collect its rows, but
  // the commit needs the exclusive lock and gets SQLITE_BUSY, which is 5.
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  ClearLog();
  EXPECT_EQ(m_db->InsertCNTArray(Minutes("20170117090000000", 1, 3)), -1);
  // The statement goes first, as sqlite3_close refuses a connection that still has one. The count
  // below then shows that none of the three rows stayed after the failed commit.
  sqlite3_finalize(st);
  sqlite3_close(reader);
  EXPECT_EQ(Query(New(), "SELECT count(*) FROM cnt_tb;")[0][0], "0");
  EXPECT_EQ(Log(), (std::vector<std::string>{"WRN {2100}sqlite3_exec() Retry [err:5][times:0][date:20170117]",
                                             "ERR {3105}SqlExec(COMMIT) [err:5][date:20170117]"}));
}

// SetUp has already made idx_tb, so repeating the statement cannot help. The retries share one
// warning that carries their count, times:9, while the failed COMMIT above stops at times:0.
TEST_F(CWriteTest, CreateFailingEveryAttemptLogsOneRetryLine) {
  ClearLog();
  EXPECT_EQ(m_db->CreateIdxTable(), SQLITE_ERROR);  // the table exists
  EXPECT_EQ(Log(), (std::vector<std::string>{"WRN {2100}sqlite3_exec() Retry [err:1][times:9][date:20170117]"}));
}

TEST_F(CWriteTest, MissingTableIsCreatedBeforeInserting) {
  Exec(New(), "DROP TABLE cnt_tb;");
  // The table was dropped through another connection, which the manager does not notice, so its
  // flag is cleared by hand. The insert then makes the table and sets the flag again.
  m_db->m_bCntTableCreated = false;
  EXPECT_EQ(m_db->InsertCNTArray(Minutes("20170117090000000", 1, 2)), 0);
  EXPECT_EQ(Query(New(), "SELECT count(*) FROM cnt_tb;")[0][0], "2");
  EXPECT_TRUE(m_db->m_bCntTableCreated);
}

// The statements SqlExec hands to SQLite, one per element.
std::vector<std::string> g_traced;
// For SQLITE_TRACE_STMT the third argument is the prepared statement that starts to run. A text of
// several statements thus gives one element for each, in running order.
int TraceStatement(unsigned, void*, void* stmt, void*) {
  g_traced.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

// COMMIT goes out bare because SQLite refuses to change synchronous inside a transaction. The page
// size is set only ahead of CREATE, since it has to be known before the database gets its first
// page.
TEST_F(CWriteTest, SqlExecPrefixesItsTexts) {
  struct _struct_case {
    std::string sql;
    std::vector<std::string> statements;
  };
  // The order matters because the cases share one connection: COMMIT ends the transaction that
  // BEGIN opened, and DELETE needs the table t1 made just before it.
  const _struct_case cases[] = {
      {"BEGIN;", {"PRAGMA synchronous=OFF;", "BEGIN;"}},
      {"COMMIT;", {"COMMIT;"}},
      {"CREATE TABLE t1 (a INTEGER);",
       {"PRAGMA page_size=4096;", "PRAGMA synchronous=OFF;", "CREATE TABLE t1 (a INTEGER);"}},
      {"DELETE FROM t1;", {"PRAGMA synchronous=OFF;", "DELETE FROM t1;"}},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, TraceStatement, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The list is global and the callback only appends, so without this a case would also see the
    // statements of the earlier ones.
    g_traced.clear();
    EXPECT_EQ(m_db->SqlExec(db, c.sql, 1, 0), SQLITE_OK);
    EXPECT_EQ(g_traced, c.statements);
  }
  sqlite3_close(db);
}


// Texts are written and read back as SQLite converts them between UTF-8 and
// the database's UTF-16, whatever their bytes: ASCII, other UTF-8, bytes
// that are no UTF-8, empty.
TEST_F(CWriteTest, TextsOfAnyBytesAreStoredAndReadAsSqliteConvertsThem) {
  const std::vector<std::string> texts = {"20170117090000123", "", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "\xFF\xFE x", "A\x80", "R'1 \x7F"};
  CCntInfoArray minutes;
  CIdxInfoArray recordings;
  for (size_t i = 0; i < texts.size(); ++i) {
    _struct_cnt_info cnt;
    cnt.rec_id = texts[i];
    cnt.cam_id = 1;
    cnt.hour = 9;
    // The index serves as the minute, which gives each row a key of its own, 0 to 6, even if two
    // recording ids became equal in conversion.
    cnt.minute = static_cast<int>(i);
    cnt.reserve01 = texts[i];
    minutes.push_back(cnt);
    _struct_idx_info idx;
    idx.rec_id = texts[i];
    idx.keyword1 = texts[i];
    // Takes the list from its end: row 0 pairs texts[0] with texts[6]. Swapped keyword columns
    // would show in each row but the middle one, where both are texts[3].
    idx.keyword2 = texts[texts.size() - 1 - i];
    recordings.push_back(idx);
  }
  ASSERT_EQ(m_db->InsertCNTArray(minutes), 0);
  ASSERT_EQ(m_db->InsertIDXArray(recordings), 0);

  // The same values bound as UTF-8 texts, by SQLite alone.
  const std::string reference = m_sandbox.Root() + plat::kPathSep + "reference.db";
  MakeDayDataBase(reference);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(reference.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* cnt = nullptr;
  sqlite3_stmt* idx = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO cnt_tb (rec_id,reserve01) VALUES (?,?);", -1, &cnt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO idx_tb (rec_id,keyword1,keyword2) VALUES (?,?,?);", -1, &idx, nullptr),
            SQLITE_OK);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& other = texts[texts.size() - 1 - i];
    // A statement that has been stepped takes no new bindings until it is reset. On the first
    // round the reset does nothing.
    sqlite3_reset(cnt);
    // SQLITE_STATIC makes no copy, which holds here because texts outlives both statements.
    sqlite3_bind_text(cnt, 1, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    sqlite3_bind_text(cnt, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(cnt), SQLITE_DONE);
    sqlite3_reset(idx);
    sqlite3_bind_text(idx, 1, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    sqlite3_bind_text(idx, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    sqlite3_bind_text(idx, 3, other.data(), static_cast<int>(other.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(idx), SQLITE_DONE);
  }
  sqlite3_finalize(cnt);
  sqlite3_finalize(idx);
  sqlite3_close(db);
  // hex() turns the values into plain digits, so they are compared byte by byte, including bytes
  // that are no valid text.
  const std::string cntSql = "SELECT typeof(rec_id),hex(rec_id),hex(reserve01) FROM cnt_tb ORDER BY cnt_id;";
  const std::string idxSql = "SELECT typeof(keyword1),hex(rec_id),hex(keyword1),hex(keyword2) FROM idx_tb ORDER BY idx_id;";
  EXPECT_EQ(Query(New(), cntSql), Query(reference, cntSql));
  EXPECT_EQ(Query(New(), idxSql), Query(reference, idxSql));

  // Read back from the day's old database as SQLite's UTF-8 reading gives
  // them: a minute whose recording id does not read back as it was written
  // finds no old value.
  const auto expected = Query(reference, "SELECT rec_id,reserve01 FROM cnt_tb ORDER BY cnt_id;");
  // The database just written becomes the live one, and initializing again lets the manager treat
  // it as the day's old database.
  ASSERT_EQ(plat::FileCopy(New(), Live(), true), 0);
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  CCntInfoArray again = minutes;
  // A marker that is none of the stored texts: a minute without an old value must keep it.
  for (auto& m : again) m.reserve01 = "none";
  ASSERT_EQ(m_db->GetCntReserveFromOldDB(again), 0);
  int found = 0;
  for (size_t i = 0; i < again.size(); ++i) {
    SCOPED_TRACE(i);
    const bool bSameKey = expected[i][0] == texts[i];
    EXPECT_EQ(again[i].reserve01, bSameKey ? expected[i][1] : "none");
    found += bSameKey ? 1 : 0;
  }
  // The five well-formed texts read back unchanged. The lower bound keeps the loop from passing
  // with every minute left at "none".
  EXPECT_GE(found, 4);
}

}  // namespace
}  // namespace m4test
