// The records of a repair run that its starters and its days share: the
// day records and their summaries, the run's options and state words, the
// status strings, the account of a changed file, the cancel points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LogWriter.h"
#include "SettingsFile.h"

// One day of the day list.
struct _struct_item_info {
  int nDate = 0;           // YYYYMMDD
  int nPercent = 0;        // 0 to 100
  std::string strStatus;   // status text
  uint8_t bDone = 0;       // the day was rebuilt completely
  uint8_t bDeleteDone = 0; // the day was treated with the delete option
};
using CItemInfoArray = std::vector<_struct_item_info>;

// What a run did to one day, kept beside its day record.
struct _struct_run_summary {
  int nFilesIndexed = 0;    // per-file rows written
  int nFilesRepaired = 0;   // damaged files repaired in place
  int nFilesDeleted = 0;    // files deleted: unreadable, or of unregistered cameras
  int nFilesJoined = 0;     // extended files joined into their main files
  int nRecordings = 0;      // recordings (camera and recording id) indexed
  uint8_t bVisited = 0;     // the run worked on the day (not skipped)
};
using CRunSummaryArray = std::vector<_struct_run_summary>;

// Run states, the same words as the database manager's.
enum : int { RECOVER_RUNNING = 0, RECOVER_CANCEL = 1, RECOVER_FINISHED = 2 };

// Status string identifiers of the language module.
enum : unsigned {
  IDS_STATUS_WAITING = 59,
  IDS_STATUS_WRITING_INDEX = 60,
  IDS_STATUS_FINISHED = 61,
  IDS_STATUS_CANCELLED = 63,
  IDS_DETAIL_DAY_FOLDER = 66,
  IDS_STATUS_CAMERA = 67,
  IDS_DETAIL_CAMERA_FOLDER = 68,
  IDS_STATUS_FAILED = 70,
  IDS_DETAIL_INIT_DATABASE = 72,
  IDS_DETAIL_INSERT_FILES = 73,
  IDS_DETAIL_INSERT_RECORDINGS = 74,
  IDS_DETAIL_DISK_FULL = 90,
  IDS_DETAIL_READ_ONLY = 91,
  IDS_DETAIL_DISK_ERROR = 92,
  IDS_DETAIL_OLD_INDEX_UNREADABLE = 93,
};

// The failure detail of a day whose files or databases could not be changed
// for the system error err: the disk is full, it is read-only, or it failed.
unsigned DiskFailureDetail(int err);

// What a run did to one recording file, as a report of the run tells it.
enum class EFileAction {
  Repaired,    // a damaged file repaired in place
  Joined,      // an extended file joined into its main file (and removed)
  JoinFailed,  // an extended file that could not be joined: the main name
               // keeps the file with more pictures, the other is removed
  Deleted,     // removed: unusable, or of an unregistered camera
};
struct _struct_file_action {
  EFileAction nAction = EFileAction::Deleted;
  int nDay = 0;
  std::string strPath;       // the file
  std::string strMainPath;   // Joined, JoinFailed: the main file
  std::string strReason;     // why, in words
};

// What a run is asked to do besides its folder and its days (BeginRun).
struct _struct_run_options {
  bool bDeleteUnregistered = false;  // recordings of cameras without "Address" are deleted
  bool bAutoMode = false;            // automatic mode: the index below the mirror folder, "RepairDate"
                                     // never written, the automatic-run keys at the end
  CSettingsFile settingsFile;        // where the cameras are read and the outcome recorded
};

// The places where the driver looks for a cancel request.
enum class ECancelPoint : int {
  BeforeCamera = 1,   // before each camera
  BeforeFile = 2,     // before each recording file
  BeforeInsert = 3,   // before the per-file rows of a camera are written
  DatabasePhase = 4,  // the per-recording rows (GetIdxAndInsert checks on its own)
};

// A status text with one number: the first "%d" (or "%i", "%u") takes the
// number, "%%" gives "%"; every other conversion is kept as written, so a
// text from a language module can never read beyond its argument.
std::string FormatStatusNumber(const std::string& format, int number);
// The same with one text: the first "%s" takes it.
std::string FormatStatusText(const std::string& format, const std::string& text);

// The log line of a failed write of "RepairDate" (and of the cleared
// "AutoRepairFailDate").
inline constexpr const char* kRepairDateWriteError = "{1022}OnInitDialog() Repair Date Write Error. ";
// Writes key of section "MAIN" of settings; logs failText (INF, camera -1)
// through log when the write fails.
void WriteMainKey(const CSettingsFile& settings, CLogWriter& log, const char* key, const std::string& value,
                  const char* failText);
