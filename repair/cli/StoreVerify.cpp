/*
 * Compares a day's index rows with the recording files on the disk and lists the files that are
 * out of step. VerifyDay reads the rows into a map keyed by path, lists the day's files, and takes
 * a file's row out of the map when it meets the file; the rows left at the end have no file. Both
 * sides build their paths with GetRecordPath, and a match needs the two strings to be equal to the
 * letter.
 */
#include "StoreVerify.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "DayListing.h"
#include "IndexCheck.h"
#include "Platform.h"
#include "RecordFileOps.h"
#include "RecoverCommon.h"

const char* DriftName(EDrift drift) {
  switch (drift) {
    case EDrift::MissingFile: return "missing";
    case EDrift::SizeDiffers: return "size";
    case EDrift::NoRow: return "unindexed";
    case EDrift::Damaged: return "damaged";
    case EDrift::Extended: return "extended";
  }
  // Reached only by a value outside the enum. With no default case, a compiler can warn when a new
  // drift has no name.
  return "";
}

bool IsDayBeingRecorded(int day, int today, bool bRecorderRuns, int64_t llNewestModified, int64_t llNow) {
  // The age test is strict: a change exactly 10 minutes old no longer counts, while a time later
  // than llNow does, as the difference is negative.
  return day == today && (bRecorderRuns || llNow - llNewestModified < kRecordingChangeAge);
}

int _struct_day_verify::Count(EDrift drift) const {
  return static_cast<int>(
      std::count_if(arFile.begin(), arFile.end(), [drift](const _struct_verify_file& file) { return file.nDrift == drift; }));
}

namespace {

// A day's index rows: the path each names, with the size it says.
using CRowSizeMap = std::unordered_map<std::string, int64_t>;

// Opens the day's index read-only, runs the quick check and reads the rows
// of cnt_tb into rows. False (day.nIndex and strIndexProblem set) when the
// index is missing or cannot be read.
bool ReadIndexRows(plat::CFileSystem& fileSystem, const _struct_verify_context& context, _struct_day_verify& day,
                   CRowSizeMap& rows) {
  const plat::_struct_file_status status = plat::GetFileStatus(day.strIndexPath);
  if (status.nKind != plat::EPathKind::File || !status.bRegular) {
    day.nIndex = EDayIndex::Missing;
    return false;
  }
  const std::string problem =
      ReadCheckedCntRows(day.strIndexPath, fileSystem, [&](const _struct_cnt_row_size& row) {
        // When two rows name the same path, emplace keeps the first size, yet nRows counts both.
        rows.emplace(GetRecordPath(context.strSaveFolder, day.nDay, row.nCamera, row.nHour, row.nMinute, row.strRecId),
                     row.llSize);
        ++day.nRows;
      });
  if (problem.empty()) return true;
  // Rows taken before the problem showed stay in the map, and VerifyDay still compares them.
  day.nIndex = EDayIndex::Unreadable;
  day.strIndexProblem = problem;
  return false;
}

// One listed recording file of the day's clock.
struct _struct_listed_file {
  std::string strPath;
  int nCamera = 0;
  bool bExtended = false;
};

// The recording files of the day as the rebuild's walk takes them.
std::vector<_struct_listed_file> ListFiles(plat::CFileSystem& fileSystem, const _struct_verify_context& context,
                                           int day) {
  std::vector<_struct_listed_file> files;
  const _struct_day_listing listing = ListDayFolder(fileSystem, context.strSaveFolder, day);
  for (const _struct_camera_listing& camera : listing.arCamera) {
    for (const _struct_hour_listing& hour : camera.arHour) {
      if (!IsHourOfDay(hour.nHour)) continue;  // left alone by the rebuild
      // Worked out from all names of the hour together; the binary search below needs this list
      // sorted.
      const CSortStringArray extended = ExtendedNamesOf(hour.arName);
      const std::string folder = GetRecordPath(context.strSaveFolder, day, camera.nCamera, hour.nHour, -1, "");
      for (const std::string& name : hour.arName) {
        _struct_cnt_info record;
        if (GetRecIDandMinFromFile(record, name) != 0 || !IsMinuteOfHour(record.minute)) continue;
        const bool bExtended = std::binary_search(extended.begin(), extended.end(), name);
        files.push_back({folder + plat::kPathSep + name, camera.nCamera, bExtended});
      }
    }
  }
  return files;
}

// Whether each camera is registered, asked once per camera.
class CRegisteredCameras {
 public:
  // Keeps a reference, so the function handed in must live longer than this object.
  explicit CRegisteredCameras(const std::function<bool(int)>& fnIsRegistered) : m_fnIsRegistered(fnIsRegistered) {}
  bool IsKnown() const { return static_cast<bool>(m_fnIsRegistered); }
  bool IsRegistered(int camera) {
    // When nothing can tell, each camera passes as registered: nUnregistered stays 0 and
    // bCamerasKnown says why.
    if (!m_fnIsRegistered) return true;
    // The true is a placeholder, overwritten at once for a new camera; a camera met before skips
    // the call.
    auto [at, bNew] = m_mapRegistered.emplace(camera, true);
    if (bNew) at->second = m_fnIsRegistered(camera);
    return at->second;
  }

 private:
  const std::function<bool(int)>& m_fnIsRegistered;
  std::map<int, bool> m_mapRegistered;
};

}  // namespace

_struct_day_verify VerifyDay(plat::CFileSystem& fileSystem, const _struct_verify_context& context, int day) {
  _struct_day_verify result;
  result.nDay = day;
  result.strIndexPath = plat::JoinPath(GetRecordPath(context.strIndexBase, day, -1, -1, -1, ""), std::to_string(day) + ".db");
  CRowSizeMap rows;
  // The result can be ignored: without an index the map is empty, and each main file that passes
  // the check is told as NoRow.
  ReadIndexRows(fileSystem, context, result, rows);

  const std::vector<_struct_listed_file> files = ListFiles(fileSystem, context, day);
  result.nFiles = static_cast<int>(files.size());
  CRegisteredCameras cameras(context.fnIsRegistered);
  result.bCamerasKnown = cameras.IsKnown();
  // The main files are read as the rebuild reads them: their header regions
  // ahead, in the walk's order.
  std::vector<std::string> mainPaths;
  for (const _struct_listed_file& file : files) {
    if (!file.bExtended) mainPaths.push_back(file.strPath);
  }
  CRecordFileOps recordFiles(fileSystem);
  recordFiles.m_strRepairFolder = context.strSaveFolder;
  recordFiles.StartPrefetch(mainPaths);
  int64_t newest = 0;
  for (const _struct_listed_file& file : files) {
    if (!cameras.IsRegistered(file.nCamera)) ++result.nUnregistered;
    const plat::_struct_file_status status = plat::GetFileStatus(file.strPath);
    newest = std::max(newest, status.llModified);
    const int64_t size = status.nKind == plat::EPathKind::File ? status.llSize : -1;
    const auto row = rows.find(file.strPath);
    const bool bHasRow = row != rows.end();
    const int64_t rowSize = bHasRow ? row->second : -1;
    // Erasing makes the iterator invalid, so the size is copied first.
    if (bHasRow) rows.erase(row);
    // A file gets at most one drift, and the first test that fits decides: a damaged file of the
    // wrong size is told as Damaged only. A sound main file of 4096 bytes whose row says 4000
    // becomes SizeDiffers with both numbers.
    if (file.bExtended) {
      result.arFile.push_back({EDrift::Extended, file.strPath, rowSize, size});
    } else if (recordFiles.CheckRecordFile(file.strPath) != 0) {
      result.arFile.push_back({EDrift::Damaged, file.strPath, rowSize, size});
    } else if (!bHasRow) {
      result.arFile.push_back({EDrift::NoRow, file.strPath, -1, size});
    } else if (rowSize != size) {
      result.arFile.push_back({EDrift::SizeDiffers, file.strPath, rowSize, size});
    }
  }
  recordFiles.StopPrefetch();
  recordFiles.ClearFileCache();
  for (const auto& [path, rowSize] : rows) result.arFile.push_back({EDrift::MissingFile, path, rowSize, -1});
  // The leftover rows come out of a hash map in no fixed order; sorting by path makes the list
  // repeatable and puts them among the other files.
  std::sort(result.arFile.begin(), result.arFile.end(),
            [](const _struct_verify_file& a, const _struct_verify_file& b) { return a.strPath < b.strPath; });
  // Asked after the loop because newest is complete only then; it is 0 for a day without files.
  result.bRecording = context.fnIsRecording && context.fnIsRecording(day, newest);
  return result;
}
