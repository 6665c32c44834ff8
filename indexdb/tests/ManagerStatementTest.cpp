// The connection and statement types the manager's rooms share: the log line
// of each failed call, written once and in the order of the calls, and no line
// at all without a log.
#include <functional>

#include "ManagerTestUtil.h"
#include "RcvDbSupport.h"

namespace m4test {
namespace {

using rcvdb::CDbConnection;
using rcvdb::CDbStatement;

// abs() of the least 64-bit integer fails at the step, not at the prepare.
constexpr const char* kFailsAtStep = "SELECT abs(-9223372036854775808);";

class CDbStatementTest : public CManagerTest {
 protected:
  CDbStatementTest() { MakeDayDataBase(Live()); }

  static std::function<int(sqlite3**)> Opener(const std::string& path) {
    return [path](sqlite3** db) { return rcvdb::OpenSqlite(path, SQLITE_OPEN_READONLY, db, plat::SystemFileSystem()); };
  }
};

TEST_F(CDbStatementTest, AFailedStepWritesTheStepLineThenTheFinalizeLineAndTheConnectionClosesCleanly) {
  {
    CDbConnection db(Opener(Live()), &m_db->m_log, kDay);
    ASSERT_TRUE(db.IsOpen());
    CDbStatement st(db.Get(), kFailsAtStep, &m_db->m_log, kDay);
    ASSERT_TRUE(st.IsPrepared());
    EXPECT_FALSE(st.NextRow());
    EXPECT_EQ(st.StepRc(), SQLITE_ERROR);
    // Finalized as it goes, before its connection: no close line follows.
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3104}sqlite3_step() [err:1][date:20170117]",
                                             "ERR {3106}sqlite3_finalize() [date:20170117]"}));
}

TEST_F(CDbStatementTest, FinalizeAndCloseReportTheirFailureOnceHoweverOftenTheyAreCalled) {
  {
    CDbConnection db(Opener(Live()), &m_db->m_log, kDay);
    CDbStatement st(db.Get(), kFailsAtStep, &m_db->m_log, kDay);
    EXPECT_FALSE(st.NextRow());
    EXPECT_EQ(st.Finalize(), SQLITE_ERROR);
    EXPECT_EQ(st.Finalize(), SQLITE_ERROR);
    // A statement not of these types keeps the connection from closing.
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.Get(), "SELECT 1;", -1, &raw, nullptr), SQLITE_OK);
    EXPECT_EQ(db.Close(), SQLITE_BUSY);
    EXPECT_EQ(db.Close(), SQLITE_BUSY);
    sqlite3_finalize(raw);
    EXPECT_EQ(sqlite3_close(db.Get()), SQLITE_OK);
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3104}sqlite3_step() [err:1][date:20170117]",
                                             "ERR {3106}sqlite3_finalize() [date:20170117]",
                                             "ERR {3107}sqlite3_close() [date:20170117]"}));
}

TEST_F(CDbStatementTest, OpenAndPrepareFailuresWriteTheirLinesAndNothingElse) {
  {
    CDbConnection missing(Opener(m_strFolder + "/none.db"), &m_db->m_log, kDay);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.OpenRc(), SQLITE_CANTOPEN);
    CDbConnection db(Opener(Live()), &m_db->m_log, kDay);
    CDbStatement st(db.Get(), "SELECT nothing FROM nowhere;", &m_db->m_log, kDay);
    EXPECT_FALSE(st.IsPrepared());
    EXPECT_EQ(st.PrepareRc(), SQLITE_ERROR);
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"ERR {3101}sqlite3_open16() [err:14][date:20170117]",
                                             "ERR {3102}sqlite3_prepare() [err:1][date:20170117]"}));
}

TEST_F(CDbStatementTest, WithoutALogEveryFailureOnlyKeepsItsCode) {
  {
    CDbConnection missing(Opener(m_strFolder + "/none.db"), nullptr, kDay);
    EXPECT_EQ(missing.OpenRc(), SQLITE_CANTOPEN);
    CDbConnection db(Opener(Live()), nullptr, kDay);
    CDbStatement bad(db.Get(), "SELECT nothing FROM nowhere;", nullptr, kDay);
    EXPECT_EQ(bad.PrepareRc(), SQLITE_ERROR);
    CDbStatement st(db.Get(), kFailsAtStep, nullptr, kDay);
    EXPECT_FALSE(st.NextRow());
    EXPECT_EQ(st.StepRc(), SQLITE_ERROR);
    EXPECT_EQ(st.Finalize(), SQLITE_ERROR);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.Get(), "SELECT 1;", -1, &raw, nullptr), SQLITE_OK);
    EXPECT_EQ(db.Close(), SQLITE_BUSY);
    sqlite3_finalize(raw);
    sqlite3_close(db.Get());
  }
  EXPECT_EQ(Log(), std::vector<std::string>{});
}

}  // namespace
}  // namespace m4test
