// The day's three database files: backup, swap, restore and removal, with
// leftovers, read-only files, journals, locks, failures and crashes.

#include "ManagerTestUtil.h"

namespace m4test {
namespace {

// Drives one day's repair on disk: InitializeDataBase backs up a live database and starts an empty
// new one, Build fills it, and FinalizeDataBase, CancelDataBase or DeleteDataBaseAll, picked by
// this enum, closes the day. Databases carry a marker as recording id, such as "OLD" or "NEW", so
// a test can tell by content which one ended up under which name. The tests then compare the
// folder listing, the live content and, in places, the log. Failures and crashes come from
// m_fnSwapHook, which sees a swap step before it runs, or from files, journals and locks planted
// on disk.
enum class EClose { Finalize, Cancel, DeleteAll };

// The flags describe the folder before InitializeDataBase, the strings what must be found
// afterwards. bReadOnlyBak has an effect only together with bLeftoverBak.
struct _struct_lifecycle_case {
  const char* name;
  bool bLive;              // the live database exists (marked "OLD")
  bool bLeftoverBak;       // a backup of an earlier run (marked "LEFT")
  bool bReadOnlyBak;       // ... and it is read-only
  bool bLeftoverNew;       // a new database of an earlier run, with a journal
  EClose close;
  std::string expectedBak;   // content of the backup after InitializeDataBase ("" none)
  std::string expectedLive;  // content of the live database at the end ("" none)
};

class CLifecycleTest : public CManagerTest {
 protected:
  // Must be the same name the manager copies to before its rename. The tests plant a file or a
  // folder here, and with another name they would no longer disturb the swap.
  std::string Swap() const { return m_strFolder + "/.20170117_swap.tmp"; }

  // Fills the new database as a build would: one recording named "NEW".
  void Build() {
    // A failed ASSERT leaves just this helper, not the calling test, so a caller goes on to its
    // own checks after a failed build.
    ASSERT_EQ(m_db->InsertCNTArray(Minutes("NEW", 1, 1)), 0);
    ASSERT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
  }

  // The live database, or "" when there is none; checked for integrity.
  std::string LiveContent() {
    // Uses EXPECT because ASSERT needs a function that returns void.
    if (!plat::PathExists(Live())) return "";
    EXPECT_TRUE(IntegrityOk(Live()));
    return IdxRecIds(Live());
  }

  // A live database with a hot journal, as a writer that crashed in the
  // middle of a transaction leaves it: the file holds uncommitted pages that
  // only the journal can undo. The committed content is "OLD".
  void MakeLiveWithHotJournal() {
    // The transaction runs on a separate file, so the open connection keeps its locks there and
    // not on the live name. An earlier call in the same test may have left this file, hence the
    // removal first.
    std::string work = m_sandbox.Root() + "/work.db";
    RemoveDataBase(work);
    MakeMarkedDataBase(work, "OLD");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // With a cache of one page SQLite has to write changed pages to the file before the commit.
    // 3000 rows of more than 200 bytes come to over 600 KB, so the spill is certain, and the
    // transaction is left open on purpose.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA cache_size=1; BEGIN;"
                           "UPDATE idx_tb SET rec_id='TORN';"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                           "INSERT INTO cnt_tb (rec_id,cam_id,hour,minute,reserve01) "
                           "SELECT 'TORN'||i,1,9,0,printf('%.200c','x') FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The crash: the files as they are now, journal included.
    MakeFolders(m_strFolder);
    // Without a journal on disk the copies below would not be a crashed state, and the tests using
    // them would prove nothing.
    ASSERT_TRUE(plat::PathExists(work + "-journal"));
    // Both files are copied while the transaction is still open. A rollback or commit before this
    // point would remove the journal and settle the pages.
    ASSERT_EQ(plat::FileCopy(work, Live()), 0);
    ASSERT_EQ(plat::FileCopy(work + "-journal", Live() + "-journal"), 0);
    // Undoes the change in the work file alone. That file then holds the committed content again
    // and serves as the reference for the comparison below.
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The live file alone is not the committed database.
    EXPECT_NE(ReadFile(Live()), ReadFile(work));
  }

  // The side files have to go with the database: SQLite would apply a journal left behind to the
  // next file of that name. Results are ignored, since some of these files usually do not exist.
  static void RemoveDataBase(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) plat::FileRemove(path + suffix);
  }
};

TEST_F(CLifecycleTest, EveryStateOfTheDayFiles) {
  // With a live database, its content replaces a leftover backup, even a read-only one:
  // "leftovers, cancelled" ends with "OLD", not "LEFT". Without one, the leftover is the last
  // known state and is kept, so "leftover backup only, cancelled" brings "LEFT" back as the live
  // database.
  const _struct_lifecycle_case cases[] = {
      {"first repair, finalised", false, false, false, false, EClose::Finalize, "", "NEW"},
      {"first repair, cancelled", false, false, false, false, EClose::Cancel, "", ""},
      {"first repair, emptied", false, false, false, false, EClose::DeleteAll, "", ""},
      {"repair, finalised", true, false, false, false, EClose::Finalize, "OLD", "NEW"},
      {"repair, cancelled", true, false, false, false, EClose::Cancel, "OLD", "OLD"},
      {"repair, emptied", true, false, false, false, EClose::DeleteAll, "OLD", ""},
      {"leftovers, finalised", true, true, true, true, EClose::Finalize, "OLD", "NEW"},
      {"leftovers, cancelled", true, true, true, true, EClose::Cancel, "OLD", "OLD"},
      {"leftovers, emptied", true, true, true, true, EClose::DeleteAll, "OLD", ""},
      {"leftover backup only, finalised", false, true, false, true, EClose::Finalize, "LEFT", "NEW"},
      {"leftover backup only, cancelled", false, true, true, false, EClose::Cancel, "LEFT", "LEFT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(m_strFolder);
    NewManager();
    // Cases without a live database or leftovers still need the folder for the planted swap file.
    MakeFolders(m_strFolder);
    if (c.bLive) MakeMarkedDataBase(Live(), "OLD");
    if (c.bLeftoverBak) {
      MakeMarkedDataBase(Bak(), "LEFT");
      // Set after the backup is filled, because a read-only file could not be written any more.
      if (c.bReadOnlyBak) plat::SetReadOnly(Bak(), true);
    }
    if (c.bLeftoverNew) {
      MakeMarkedDataBase(New(), "STALE");
      // The stale journal must be gone before the new database is opened, or SQLite would take it
      // as belonging to the new file.
      WriteFile(New() + "-journal", std::string(2048, 'j'));
    }
    WriteFile(Swap(), "half a copy");

    ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    EXPECT_FALSE(plat::PathExists(Swap()));
    EXPECT_FALSE(plat::PathExists(New() + "-journal"));
    // An empty result shows that the "STALE" rows are gone and that the day starts without
    // recordings.
    EXPECT_EQ(IdxRecIds(New()), "");
    // The existence check keeps a first repair, which has no backup, from being read as a
    // database.
    EXPECT_EQ(plat::PathExists(Bak()) ? IdxRecIds(Bak()) : "", c.expectedBak);
    // Initializing must leave the live database as it was; the swap comes with the closing call.
    EXPECT_EQ(LiveContent(), c.bLive ? "OLD" : "");
    Build();

    int rc = c.close == EClose::Finalize ? m_db->FinalizeDataBase()
             : c.close == EClose::Cancel ? m_db->CancelDataBase()
                                         : m_db->DeleteDataBaseAll();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(LiveContent(), c.expectedLive);
    // After a closing that succeeds no backup, new database, journal or swap copy may remain: the
    // folder holds the live file or nothing.
    EXPECT_EQ(Files(), c.expectedLive.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"20170117.db"});
  }
}

TEST_F(CLifecycleTest, RepairingTheSameDayTwiceBacksUpTheFirstResult) {
  MakeMarkedDataBase(Live(), "OLD");
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  Build();
  ASSERT_EQ(m_db->FinalizeDataBase(), 0);
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  // The second run backs up what is live at that moment, which is the first run's "NEW". "OLD" is
  // gone for good, and the cancel below returns to "NEW".
  EXPECT_EQ(IdxRecIds(Bak()), "NEW");
  ClearLog();
  ASSERT_EQ(m_db->CancelDataBase(), 0);
  EXPECT_EQ(LiveContent(), "NEW");
  EXPECT_EQ(Log(), (std::vector<std::string>{"INF {1103}CancelDataBase() [date:20170117]"}));
}

TEST_F(CLifecycleTest, AHotJournalIsRolledBackBeforeTheBackup) {
  MakeLiveWithHotJournal();
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  // Copying the live file by itself would have carried the torn pages along. The journal has to be
  // applied first, which brings "OLD" back.
  EXPECT_TRUE(IntegrityOk(Bak()));
  EXPECT_EQ(IdxRecIds(Bak()), "OLD");
  // The one committed minute row is left; the 3000 rows of the crashed writer are not.
  EXPECT_EQ(Query(Bak(), "SELECT count(*) FROM cnt_tb;")[0][0], "1");
  Build();
  ASSERT_EQ(m_db->FinalizeDataBase(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
  EXPECT_EQ(LiveContent(), "NEW");
}

TEST_F(CLifecycleTest, AWriteAheadLogIsTakenIntoTheBackup) {
  // A writer in WAL mode stops with its commits still in the log.
  std::string work = m_sandbox.Root() + "/wal.db";
  MakeMarkedDataBase(work, "OLD");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(work.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Automatic checkpoints are off, so the update stays in the log while the main file still says
  // "OLD".
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "UPDATE idx_tb SET rec_id='WAL';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  MakeFolders(m_strFolder);
  // The copies are taken before the writer closes, because closing the last connection moves the
  // log into the database and deletes it. The -shm file is not needed, as SQLite rebuilds it from
  // the log.
  ASSERT_EQ(plat::FileCopy(work, Live()), 0);
  ASSERT_EQ(plat::FileCopy(work + "-wal", Live() + "-wal"), 0);
  sqlite3_close(writer);

  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  // "WAL" can come only from the log, so this proves that it was read as well as the main file.
  EXPECT_EQ(IdxRecIds(Bak()), "WAL");
  // The journal mode is stored in the database file. A backup still in WAL mode would bring that
  // mode back to the live name on a restore.
  EXPECT_EQ(Query(Bak(), "PRAGMA journal_mode;")[0][0], "delete");
  Build();
  ASSERT_EQ(m_db->CancelDataBase(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
  EXPECT_EQ(LiveContent(), "WAL");
}

TEST_F(CLifecycleTest, NoJournalOfTheLiveNameSurvivesTheSwap) {
  for (EClose close : {EClose::Finalize, EClose::Cancel}) {
    SCOPED_TRACE(close == EClose::Finalize ? "finalize" : "cancel");
    RemoveTree(m_strFolder);
    NewManager();
    MakeMarkedDataBase(Live(), "OLD");
    ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    Build();
    // A writer crashes on the live database while the day is being built.
    MakeLiveWithHotJournal();
    // The planted journal belongs to the file that is being replaced. The cancel restores the
    // backup taken before the crash, so "OLD" is expected there.
    ASSERT_EQ(close == EClose::Finalize ? m_db->FinalizeDataBase() : m_db->CancelDataBase(), 0);
    EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
    // Opening it would have rolled a surviving journal into it.
    EXPECT_EQ(LiveContent(), close == EClose::Finalize ? "NEW" : "OLD");
    // Both "NEW" and "OLD" hold one minute row; a higher count would mean that rows of the crashed
    // writer came through.
    EXPECT_EQ(Query(Live(), "SELECT count(*) FROM cnt_tb;")[0][0], "1");
  }
}

TEST_F(CLifecycleTest, TheBackupWaitsForAWriterAndTakesItsCommittedContent) {
  MakeMarkedDataBase(Live(), "OLD");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Live().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading too, so the backup cannot get
  // past this lock before the commit.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE idx_tb SET rec_id='OLD2';", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The writer commits the moment the repair, refused, starts to wait.
  int nWaits = 0;
  // No SQLite result code, so the check below also notices when the commit was not run at all.
  int nCommit = -100;
  // Stands in for the manager's sleep. The commit runs on the first wait alone, since a second
  // COMMIT would fail without a transaction and overwrite the result.
  plat::SetSleepOverride([&](int) {
    if (nWaits++ == 0) nCommit = sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
  });
  const int rc = m_db->InitializeDataBase(kDay, m_strFolder);
  // The override refers to local variables and to the writer, so it is taken out before the writer
  // is closed.
  plat::SetSleepOverride({});
  sqlite3_close(writer);
  EXPECT_GE(nWaits, 1) << "the backup did not wait for the writer";
  EXPECT_EQ(nCommit, SQLITE_OK);
  EXPECT_EQ(rc, 0);
  // "OLD2" shows that the backup read the database after the commit and not the state before it.
  EXPECT_EQ(IdxRecIds(Bak()), "OLD2");
}

TEST_F(CLifecycleTest, ACorruptNewDatabaseNeverGoesLive) {
  MakeMarkedDataBase(Live(), "OLD");
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  // 40 recordings of 50 minutes give 2000 rows, enough to fill the pages that are damaged below.
  CCntInfoArray many;
  for (int i = 0; i < 40; ++i) {
    auto rows = Minutes("NEW" + std::to_string(i), 1, 50);
    many.insert(many.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(m_db->InsertCNTArray(many), 0);
  ASSERT_EQ(m_db->GetIdxAndInsert({}, {}, {}, {}, {}), 0);
  // Damage a table page in the middle of the file.
  std::string bytes = ReadFile(New());
  ASSERT_GT(bytes.size(), 6u * 4096);
  // With pages of 4096 bytes this overwrites bytes 16384 to 16447, the header of the fifth page.
  // The file header stays intact, so the file still opens and the damage shows up in the integrity
  // check.
  for (size_t i = 4 * 4096; i < 4 * 4096 + 64; ++i) bytes[i] = '\x5a';
  WriteFile(New(), bytes);
  ClearLog();
  EXPECT_EQ(m_db->FinalizeDataBase(), -1);
  EXPECT_EQ(LiveContent(), "OLD");
  // The check comes before any change to the live name, so the three files stay as they were and
  // no swap copy is left.
  EXPECT_EQ(Files(), (std::vector<std::string>{"20170117.db", "20170117_bak.db", "20170117_new.db"}));
  auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  // Error 11 is SQLITE_CORRUPT. The closing message at the end of the log is written even though
  // the call failed.
  EXPECT_EQ(log[0], "ERR {3112}IntegrityCheck() [err:11][date:20170117]");
  EXPECT_EQ(log[1], "ERR {3113}FinalizeDataBase() DBfile swap error. [step:check][err:11][path:" + Live() + "]");
  EXPECT_EQ(log[2], "INF {1104}FinalizeDataBase() [date:20170117]");
  // The driver then fails the day.
  EXPECT_EQ(m_db->CancelDataBase(), 0);
  EXPECT_EQ(LiveContent(), "OLD");
  EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
}

TEST_F(CLifecycleTest, ACopyThatCannotBeWrittenKeepsEverything) {
  MakeMarkedDataBase(Live(), "OLD");
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  Build();
  // Something the copy cannot replace sits where it would go.
  MakeFolders(Swap());
  // The finalize stops at the copy, before the rename, and so has nothing to undo.
  EXPECT_EQ(m_db->FinalizeDataBase(), -1);
  EXPECT_EQ(LiveContent(), "OLD");
  EXPECT_TRUE(plat::PathExists(Bak()));
  EXPECT_TRUE(plat::PathExists(New()));
  // The restore goes through the same swap name and fails in the same way. It must not remove the
  // backup then, as a later attempt depends on it.
  EXPECT_EQ(m_db->CancelDataBase(), -1);
  EXPECT_EQ(LiveContent(), "OLD");
  EXPECT_TRUE(plat::PathExists(Bak()));
  plat::FolderRemove(Swap());
  // A failed cancel can be repeated: once the obstacle is gone the same call finishes the day.
  EXPECT_EQ(m_db->CancelDataBase(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
  EXPECT_EQ(LiveContent(), "OLD");
}

TEST_F(CLifecycleTest, AFailedCommitEndsWithTheOldDatabase) {
  MakeMarkedDataBase(Live(), "OLD");
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(New().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // BEGIN alone takes no lock; the SELECT takes the shared lock and the open transaction holds it,
  // which keeps the manager's insert from being committed.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM cnt_tb;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(m_db->InsertCNTArray(Minutes("NEW", 1, 3)), -1);
  // Releases the lock before the cancel, which has to remove this database.
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  // The driver fails the day.
  EXPECT_EQ(m_db->CancelDataBase(), 0);
  EXPECT_EQ(LiveContent(), "OLD");
}

TEST_F(CLifecycleTest, AFailingSwapStepKeepsBackupAndNewDatabase) {
  // The two removal steps are absent, because a failure there would not leave the three files
  // expected below.
  const ESwapStep steps[] = {ESwapStep::SettleLive,     ESwapStep::CopyBeside, ESwapStep::FlushCopy,
                             ESwapStep::CheckCopy,      ESwapStep::RenameOverLive, ESwapStep::FlushFolder};
  for (ESwapStep failing : steps) {
    SCOPED_TRACE(static_cast<int>(failing));
    RemoveTree(m_strFolder);
    NewManager();
    MakeMarkedDataBase(Live(), "OLD");
    ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
    Build();
    // Fail reports the step as failed, so the manager runs its own error path; Stop in the next
    // test imitates a crash.
    m_db->m_fnSwapHook = [failing](ESwapStep step) {
      return step == failing ? ESwapHookAction::Fail : ESwapHookAction::Continue;
    };
    EXPECT_EQ(m_db->FinalizeDataBase(), -1);
    // Failing the folder flush comes after the rename.
    EXPECT_EQ(LiveContent(), failing == ESwapStep::FlushFolder ? "NEW" : "OLD");
    // The backup is still there even when the new database is already live after a failed folder
    // flush. That is what lets the cancel bring "OLD" back.
    EXPECT_EQ(Files(), (std::vector<std::string>{"20170117.db", "20170117_bak.db", "20170117_new.db"}));
    // The driver fails the day: the old database comes back.
    m_db->m_fnSwapHook = nullptr;
    EXPECT_EQ(m_db->CancelDataBase(), 0);
    EXPECT_EQ(LiveContent(), "OLD");
    EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
  }
}

TEST_F(CLifecycleTest, ACrashBetweenAnyTwoStepsLeavesALiveDatabase) {
  const ESwapStep steps[] = {ESwapStep::SettleLive,     ESwapStep::CopyBeside,  ESwapStep::FlushCopy,
                             ESwapStep::CheckCopy,      ESwapStep::RenameOverLive, ESwapStep::FlushFolder,
                             ESwapStep::RemoveBackup,   ESwapStep::RemoveNew};
  for (EClose close : {EClose::Finalize, EClose::Cancel}) {
    for (ESwapStep stopBefore : steps) {
      if (close == EClose::Cancel && stopBefore == ESwapStep::CheckCopy) continue;  // no check on restore
      // Relies on ESwapStep being declared in the order the steps run. A finalize stopped before
      // RenameOverLive leaves "OLD" live; stopped before FlushFolder, the next step, it leaves
      // "NEW".
      const bool bNewLive = close == EClose::Finalize && stopBefore > ESwapStep::RenameOverLive;
      SCOPED_TRACE(std::string(close == EClose::Finalize ? "finalize" : "cancel") + ", crash before step " +
                   std::to_string(static_cast<int>(stopBefore)));
      RemoveTree(m_strFolder);
      NewManager();
      MakeMarkedDataBase(Live(), "OLD");
      ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
      Build();
      // Shows that the chosen step was reached; the result -1 alone could also come from an
      // earlier failure.
      bool stopped = false;
      m_db->m_fnSwapHook = [&](ESwapStep step) {
        if (step == stopBefore) stopped = true;
        return step == stopBefore ? ESwapHookAction::Stop : ESwapHookAction::Continue;
      };
      EXPECT_EQ(close == EClose::Finalize ? m_db->FinalizeDataBase() : m_db->CancelDataBase(), -1);
      EXPECT_TRUE(stopped);
      EXPECT_EQ(LiveContent(), bNewLive ? "NEW" : "OLD");

      // The next run finds the day as the crash left it and repairs it again.
      NewManager();
      // Recovery needs no knowledge of where the crash happened: initializing clears the leftovers
      // and takes a fresh backup of whatever is live.
      ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
      EXPECT_FALSE(plat::PathExists(Swap()));
      EXPECT_EQ(IdxRecIds(Bak()), bNewLive ? "NEW" : "OLD");
      // Cancelling the second run must give back the state after the crash, so the interrupted day
      // loses nothing more.
      ASSERT_EQ(m_db->CancelDataBase(), 0);
      EXPECT_EQ(LiveContent(), bNewLive ? "NEW" : "OLD");
      EXPECT_EQ(Files(), std::vector<std::string>{"20170117.db"});
    }
  }
}

TEST_F(CLifecycleTest, ClosingMessages) {
  ASSERT_EQ(m_db->InitializeDataBase(kDay, m_strFolder), 0);
  Build();
  ClearLog();
  ASSERT_EQ(m_db->FinalizeDataBase(), 0);
  // Closing again after a finalize is allowed, and the date is still known for the message. Both
  // calls log one line and no error, although there was no old database.
  ASSERT_EQ(m_db->DeleteDataBaseAll(), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"INF {1104}FinalizeDataBase() [date:20170117]",
                                             "INF {1102}DeleteDataBaseAll() [date:20170117]"}));
}

}  // namespace
}  // namespace m4test
