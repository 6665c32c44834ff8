// The manager of one day's index database: builds a new database beside the
// live one, carries over what only the old database knew, and swaps the new
// database in (or puts the old one back).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "IndexRecords.h"
#include "LogWriter.h"
#include "MinuteValueTable.h"
#include "PlatFileSystem.h"
#include "RecordInfoRecords.h"

struct sqlite3;
struct sqlite3_stmt;
namespace rcvdb {
class CDbConnection;
}

// The result of InitializeDataBase, GetCntReserveFromOldDB and
// GetIdxAndInsert when the day has an index whose values (reserve01, the
// idx_tb values) cannot be backed up or read, for another reason than its
// not being a database: nothing of it was read into the new database, which
// must not replace it.
inline constexpr int kOldValuesUnreadable = -2;

// Run states shared with the dialog and the driver.
enum : int { DBSTATE_RUNNING = 0, DBSTATE_CANCEL = 1, DBSTATE_FINISHED = 2 };

// The steps of replacing the live database (FinalizeDataBase, CancelDataBase).
enum class ESwapStep : int {
  SettleLive = 1,      // a journal beside the live database is resolved and removed
  CopyBeside = 2,      // the source is copied beside the live database
  FlushCopy = 3,       // the copy is flushed to the disk
  CheckCopy = 4,       // the copy passes the integrity check (new database only)
  RenameOverLive = 5,  // the copy takes the live name in one step
  FlushFolder = 6,     // the folder entry is flushed to the disk
  RemoveBackup = 7,    // the backup is removed
  RemoveNew = 8,       // the new database is removed
};

// What a test hook asks of the swap before a step.
enum class ESwapHookAction : int {
  Continue,  // go on
  Fail,      // the step fails (it is not done)
  Stop,      // stop here, as a crash would: nothing more is done or logged
};

// The two tables of a day's index database.
enum class EIndexTable { Cnt, Idx };

// The rows of a table of the index database at path, opened read-only
// through fileSystem (only a regular file is opened: a FIFO of that name never
// blocks); -1 when it cannot be read.
long long CountIndexTableRows(const std::string& path, EIndexTable table, plat::CFileSystem& fileSystem);

class CRcvDataBaseManager {
 public:
  // Every file of the day's databases is read, written, copied, renamed and
  // removed through fileSystem, which must outlive the manager.
  explicit CRcvDataBaseManager(plat::CFileSystem& fileSystem);
  virtual ~CRcvDataBaseManager();
  CRcvDataBaseManager(const CRcvDataBaseManager&) = delete;
  CRcvDataBaseManager& operator=(const CRcvDataBaseManager&) = delete;

  // ---------------------------------------------------------------- writing

  // Runs sql on db up to nAttempts times with the busy timeout nBusyTimeoutMs;
  // the SQLite result of the last attempt.
  int SqlExec(sqlite3* db, const std::string& sql, int nAttempts, int nBusyTimeoutMs);
  // 0 or the SQLite result of the open or of the statement.
  int CreateIdxTable();
  int CreateCntTable();
  // idx_tb, then cnt_tb: 0 or the first failing result.
  int CreateTables();
  // Inserts every record in one transaction. 0 when every row was written and
  // committed, -1 otherwise.
  int InsertCNTArray(const CCntInfoArray& arCNT);
  // As InsertCNTArray; -1 at once for an empty array.
  int InsertIDXArray(const CIdxInfoArray& arIDX);

  // ---------------------------------------------------------------- reading and merging

  // Builds and inserts the day's idx_tb rows with the values of mapValues
  // (in place of those kept). 0 done (also for a day without rows, whose
  // databases are then all removed), -1 the recording list could not be read
  // or the rows could not be inserted, kOldValuesUnreadable (no row
  // inserted), 2 a cancel was seen.
  int GetIdxAndInsert(const CRecordingValuesMap& mapValues);
  // The same with the values as five arrays (of several elements of one
  // recording in an array, the first counts).
  int GetIdxAndInsert(const CResolutionInfoArray& arResolution, const CStartingTypeInfoArray& arStartingType,
                      const CRecIDInfoArray& arRecID, const CRecordingTypeInfoArray& arRecordingType,
                      const CImageQualityInfoArray& arImageQuality);
  // What the recording files tell of the day's recordings, kept from
  // InitializeDataBase to the end of the day (FinalizeDataBase,
  // CancelDataBase): fnUpdate is handed the values of the recording key (all
  // empty the first time) to fill in.
  void UpdateRecordingValues(const _struct_recording_key& key,
                             const std::function<void(_struct_recording_values&)>& fnUpdate);
  // The recordings whose values were updated this day.
  size_t RecordingCount() const;
  // GetIdxAndInsert with the values kept this day.
  int GetIdxAndInsert();
  // The distinct recordings (rec_id, cam_id) of the new cnt_tb, ordered. 0 or -1.
  int GetRecIDArrayFromNewDB(CIdxInfoArray& list);
  // start_time, end_time, rec_size, img_total of one recording from the new cnt_tb. 0 or -1.
  int GetIdxInfoFromNewDB(_struct_idx_info& record);
  // Every column of the old idx_tb row of one recording: 0 found, -1 none,
  // -2 no backup, -3 query not prepared, -4 reading failed.
  int GetIdxInfoFromOldDB(_struct_idx_info& record);
  // reserve01 of each minute record from the old cnt_tb. 0, -1 when the day
  // has no readable backup (no old index, or one without values), or
  // kOldValuesUnreadable.
  int GetCntReserveFromOldDB(CCntInfoArray& arCNT);
  // The value of the leading digits of the first eight characters (0 without any).
  static int GetDateFromRecID(const std::string& recId);
  // Only "0" to "9" and "A" to "F" (empty: true).
  static bool IsHexText(const std::string& text);

  // ---------------------------------------------------------------- file lifecycle

  // Sets the day's paths below folder, backs up the live database and creates
  // a fresh new database. The result of CreateTables, or
  // kOldValuesUnreadable when the live database could not be backed up
  // (then no new database is made).
  int InitializeDataBase(int date, const std::string& folder);
  // Makes the new database the live one. 0, or -1 when the new database could
  // not replace the live one (the backup and the new database are then kept).
  int FinalizeDataBase();
  // Puts the backup back as the live database. 0, or -1 when it could not
  // (the backup and the new database are then kept).
  int CancelDataBase();
  // Removes the live, new and backup databases of the day. 0.
  int DeleteDataBaseAll();
  // The system error of the file call that made the last InitializeDataBase,
  // FinalizeDataBase or CancelDataBase fail (0 when none failed, or the
  // failure was not the disk's).
  int DiskError() const { return m_nDiskError; }

  // ---------------------------------------------------------------- state

  std::atomic<int> m_nProgress;  // percent done of GetIdxAndInsert
  std::string m_strDBPath;
  std::string m_strNewDBPath;
  std::string m_strBakDBPath;
  std::string m_strSwapPath;  // see GetSwapPath
  std::atomic<int> m_nState;  // DBSTATE_*
  bool m_bCntTableCreated;
  bool m_bIdxTableCreated;
  CLogWriter m_log;
  int m_nDate;

  // Test hook: called before each step of a swap; Stop before step N is a
  // crash right after step N-1. Empty in normal use.
  std::function<ESwapHookAction(ESwapStep)> m_fnSwapHook;

  // The path a swap copies to before the rename (beside the live database;
  // empty before the first InitializeDataBase).
  std::string GetSwapPath() const;

  // Starts reading the old day's reserve01 values (from the backup that
  // InitializeDataBase made) on a thread of its own, for the first
  // GetCntReserveFromOldDB that needs them; its log lines are written there,
  // as when it reads them itself. Whatever changes the backup waits for the
  // reading to end.
  void PrefetchCntReserve();

 protected:
  // A cancel check of GetIdxAndInsert (two per recording).
  virtual bool IsCancelRequested() { return m_nState == DBSTATE_CANCEL; }

 private:
  plat::CFileSystem& m_fileSystem;
  struct _struct_new_recording;
  struct _struct_day_map;
  struct _struct_old_read;
  struct _struct_old_idx_values;
  struct _struct_day_recordings;

  int OpenNewDataBase(sqlite3** db);
  int OpenOldDataBase(sqlite3** db);
  // Connections through OpenNewDataBase and OpenOldDataBase; with bLogged
  // their failures write their log lines (rcvdb::CDbConnection).
  rcvdb::CDbConnection ConnectNew(bool bLogged);
  rcvdb::CDbConnection ConnectOld(bool bLogged);
  // Inserts nCount rows into idx_tb (bIdx) or cnt_tb in one transaction,
  // bind binding row i for i = 0 to nCount - 1 in this order; 0 when every
  // row was written and committed, -1 otherwise (logged).
  int InsertRows(bool bIdx, size_t nCount, const std::function<void(sqlite3_stmt*, size_t)>& bind);
  // How a read of the old database made ahead of its use got started, with
  // the log lines its caller writes where the read would have been made.
  enum class EOldReadStart { Started, OpenFailed, PrepareFailed };
  EOldReadStart LogOldReadStart(int nOpenRc, int nPrepareRc, int nCloseRc);
  int LoadCntReserve();
  // One reading of the backup's reserve01 values, with the result of each step.
  struct _struct_reserve_read {
    int nOpenRc = 0;
    int nPrepareRc = 0;
    int nStepErr = 0;  // a step that failed (0 none)
    int nFinalizeRc = 0;
    int nCloseRc = 0;
    CMinuteValueTable values;  // sealed
  };
  static _struct_reserve_read ReadCntReserve(const std::string& bakPath, plat::CFileSystem& fileSystem);
  // Waits for a reading started by PrefetchCntReserve and drops it.
  void JoinReserveRead();
  // The aggregates of every recording of the new cnt_tb into the recordings
  // of day it holds: false (none taken) when they could not all be read.
  bool LoadNewAggregates(_struct_day_recordings& day);
  // The recordings of the new cnt_tb in order, each with its aggregates,
  // from one query; false when that query does not get through.
  bool ReadRecordingList(_struct_day_recordings& day);
  // The recordings of the new cnt_tb in the order of their idx_tb rows, with
  // their aggregates where they can be had at once (else GetIdxAndInsert
  // reads them with GetIdxInfoFromNewDB): 0, or -1 when the list could not
  // be read. Made from the rows inserted this day where they are known to
  // be exactly the rows of the new cnt_tb (their order and sums worked out
  // without a query), else from one query, else as GetRecIDArrayFromNewDB and
  // a reading of every aggregate.
  int TakeRecordingList(_struct_day_recordings& day);
  bool TakeRecordingListOfInserted(_struct_day_recordings& day);
  // Every row of the old idx_tb, in table order, handed to fnRow with its key
  // (rows whose key no lookup can ask for are skipped); how the reading went
  // into read. Silent: OldRowResult reports it.
  void ReadOldIdxRows(_struct_old_read& read,
                      const std::function<void(const _struct_recording_key&, sqlite3_stmt*, bool)>& fnRow);
  // The result of GetIdxInfoFromOldDB for a recording whose old row was
  // (bFound) or was not found by a reading that went as read; with bLogged
  // the log lines of its failures are written, as a reading of its own writes them.
  int OldRowResult(const _struct_old_read& read, bool bFound, bool bLogged);
  // The idx_tb row of the day's recording at position i of its order: its
  // key, date and aggregates sums, merged with its old row and its kept
  // values (MergeIdxRow). Writes no log line.
  void BuildIdxRow(const _struct_day_recordings& day, size_t i, const _struct_new_recording& sums,
                   _struct_idx_info& row, _struct_idx_info& old);
  // What GetIdxAndInsert does for each recording of day before any row is
  // written: the cancel checks, the aggregates not known at once read into
  // arFetched (by position; sized only then, bSums false for a recording
  // left out), the log lines. The number of rows to write, or kCancelled.
  static constexpr size_t kCancelled = SIZE_MAX;
  size_t CheckIdxRows(const _struct_day_recordings& day, std::vector<_struct_new_recording>& arFetched);
  // Waits for a reading of the old minute values and gives them up; a later
  // GetCntReserveFromOldDB reads them again.
  void DropCntReserve();
  // SQLITE_OK, or the SQLite result of the failed step (the backup removed).
  int BackupLiveDataBase();
  // kOldValuesUnreadable when a read of the backup ended on rc for a reason
  // that loses the old values (bPrepare: rc is a prepare's), else fallback.
  int OldReadResult(int rc, bool bPrepare, int fallback) const;
  bool SettleLiveDataBase();
  int ReplaceLiveDataBase(const std::string& source, bool bCheck, const char* operation);
  bool CheckIntegrity(const std::string& path, int& err);
  void RemoveDataBaseFiles(const std::string& path, bool bMakeWritable);
  // Removes the backup and the new database once the live one is settled,
  // logging what is left. False when a test hook stopped it on the way.
  bool RemoveSwapLeftovers();
  ESwapHookAction Hook(ESwapStep step);

  // The day's recordings: their values, and the rows of the new cnt_tb
  // added up as they are inserted.
  std::unique_ptr<_struct_day_map> m_pDay;
  bool m_bLiveExisted;   // the live database existed when the day was initialised
  bool m_bBackupMade;    // ... and the backup of it was made
  int m_nDiskError;      // see DiskError
  bool m_bDeletedAll;    // DeleteDataBaseAll ran for the day
  // InitializeDataBase found a database name of the day taken by no regular
  // file: the day's files are left as they are, and a cancel undoes nothing.
  bool m_bLeftAlone = false;

  // reserve01 of the old day, read once per day.
  bool m_bReserveLoaded;
  int m_nReserveStepErr;      // a step that failed while reading (0 none)
  int m_nReserveFinalizeErr;  // the result of finalizing that read
  CMinuteValueTable m_reserveValues;
  std::future<_struct_reserve_read> m_futReserve;  // started by PrefetchCntReserve
};
