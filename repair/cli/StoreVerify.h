// verify: whether each day's index is in step with the recording files on
// the disk, found without changing anything anywhere. Every file of the
// store and of the index databases is reached through a CReadOnlyFileSystem
// (the index is opened read-only through it); nothing is written, no
// settings key, no log line, no lock file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PlatFileSystem.h"

// What is out of step in one file of a day.
enum class EDrift {
  MissingFile,   // an index row whose file is not there
  SizeDiffers,   // an index row whose file has another size than the row says
  NoRow,         // a main recording file without its index row
  Damaged,       // a recording file the rebuild would repair, or delete as unusable
  Extended,      // an extended file waiting to be joined into its main file
};
// "missing", "size", "unindexed", "damaged", "extended".
const char* DriftName(EDrift drift);

struct _struct_verify_file {
  EDrift nDrift = EDrift::NoRow;
  std::string strPath;       // the file (for a row: where its file belongs)
  int64_t llRowSize = -1;    // the size the row says (-1: no row)
  int64_t llFileSize = -1;   // the size on the disk (-1: no file)
};

// How a day's index stands.
enum class EDayIndex {
  Present,     // the index database is there and passes SQLite's quick check
  Missing,     // no index database (or not a regular file)
  Unreadable,  // it cannot be opened or read, or fails the quick check
};

struct _struct_day_verify {
  int nDay = 0;
  EDayIndex nIndex = EDayIndex::Present;
  std::string strIndexPath;
  std::string strIndexProblem;     // Unreadable: what SQLite said
  bool bRecording = false;         // the recorder is writing this day: drift is expected, not reported as such
  int nRows = 0;                   // index rows (cnt_tb)
  int nFiles = 0;                  // recording files of the day's clock (extended ones among them)
  int nUnregistered = 0;           // files of cameras without "Address" in the settings file
  bool bCamerasKnown = true;       // the settings file tells registered cameras from the others
  std::vector<_struct_verify_file> arFile;  // every file out of step, in the walk's order
  // Files of arFile with drift.
  int Count(EDrift drift) const;
  // As a rebuild leaves the day: the index is there and readable, and no
  // file is out of step; or the day has no recording file and no index (a
  // rebuild removes the index of a day without cameras).
  bool IsInStep() const {
    if (nIndex == EDayIndex::Missing && nFiles == 0 && arFile.empty()) return true;
    return nIndex == EDayIndex::Present && arFile.empty();
  }
};

// What the look at a day is given besides its folders.
struct _struct_verify_context {
  std::string strSaveFolder;   // where the recording files are
  std::string strIndexBase;    // where the index databases are (the save folder or its mirror)
  // Whether a camera has an "Address" (asked once per camera); empty when
  // the settings file cannot tell (bCamerasKnown false then).
  std::function<bool(int)> fnIsRegistered;
  // True when the recorder may be writing day (today's day while a recorder
  // program runs); the newest modification among the day's files, in
  // FILETIME units, is given. Empty: never.
  std::function<bool(int day, int64_t llNewestModified)> fnIsRecording;
};

// A file of the day changed this recently (FILETIME units, 10 minutes):
// the recorder may be writing the day even where its window is not seen.
inline constexpr int64_t kRecordingChangeAge = 10LL * 60 * 10000000;
// Whether the recorder is taken to be writing day: it is today's day (today,
// YYYYMMDD, local) and a recorder program runs or a file of the day changed
// within kRecordingChangeAge before now (both FILETIME).
bool IsDayBeingRecorded(int day, int today, bool bRecorderRuns, int64_t llNewestModified, int64_t llNow);

// Looks at one day through fileSystem (which should be a CReadOnlyFileSystem):
// its index database exists and passes SQLite's quick check; every row of
// cnt_tb names a file that exists with the row's size; every main recording
// file of the day's clock (hours 0 to 23, minutes 0 to 59, as the rebuild
// walks them) has its row and passes the rebuild's completeness check;
// extended files and files of unregistered cameras are counted. Each
// recording file is read as far as the rebuild's check reads it, once.
_struct_day_verify VerifyDay(plat::CFileSystem& fileSystem, const _struct_verify_context& context, int day);
