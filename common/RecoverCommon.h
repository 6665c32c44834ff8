// The suite's settings file and the recording store: paths, listings, names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "IndexRecords.h"
#include "LogWriter.h"
#include "PlatFileSystem.h"

// ---------------------------------------------------------------- settings file

using CConfigSection = std::map<std::string, std::string>;
using CConfigMap = std::map<std::string, CConfigSection>;

// Full path of the settings file; empty until SetConfigPath.
extern std::string g_strConfigPath;
// Camera part of the settings file: section -> key -> value (byte-wise order).
extern CConfigMap g_mapConfig;
// The log writer of this module.
CLogWriter& GetCommonLog();

void SetConfigPath(const std::string& path);
// The largest settings file read: the suite's own holds a few kilobytes, and
// every key read or written goes through the whole file.
inline constexpr int64_t kSettingsFileMaxBytes = 4 * 1024 * 1024;
// "" when the file at path is at most kSettingsFileMaxBytes long, absent or
// of a size that cannot be read; else "is <N> bytes long, more than the
// <kSettingsFileMaxBytes> bytes a settings file may have".
std::string SettingsFileSizeProblem(const std::string& path);
// 0 when read to the end or absent; -1 when it cannot be opened or read, or
// is longer than kSettingsFileMaxBytes (logged, {3036}; the model is left
// as it was).
int load_config();
std::string GetConfigValue(const std::string& section, const std::string& key,
                           const std::string& defaultValue);
// Appends the camera sections of the model, in the model's order.
void GetCameraSectionList(std::vector<std::string>& list);
bool IsCameraSection(const std::string& name);
// Why the settings file at path cannot tell registered cameras from the
// others, which every deletion of unregistered cameras' recordings needs:
// "was not found", "cannot be read: <system message>" or "has no camera
// sections" (none of the camera list's sections, see GetCameraSectionList),
// or SettingsFileSizeProblem's text for a file too long to be read.
// "" when it can: the file reads to its end and has a camera section.
// Reads the file itself; the model g_mapConfig is neither used nor changed.
std::string CameraSettingsProblem(const std::string& path);
std::string MakeCameraSection(int camera);
// Without leading and trailing spaces, tabs, CR and LF.
std::string TrimText(const std::string& text);

// ---------------------------------------------------------------- store

// A name list sorted byte-wise ascending.
using CSortStringArray = std::vector<std::string>;

// Every path of the store below saveFolder (see the store layout):
// day < 0: the save folder; camera < 0: day folder; hour < 0: camera folder;
// minute >= 0 with a recording id: recording file; otherwise: hour folder.
std::string GetRecordPath(const std::string& saveFolder, int day, int camera, int hour, int minute,
                          const std::string& recId);

// Names of the recording files of an hour folder, extended files among them.
inline constexpr const char* kRecordFilePattern = "??_*.zel";
// Names of the extended files of an hour folder.
inline constexpr const char* kExtendedFilePattern = "??_*_??.zel";
// True for a name (no folder) of the store's recording files: one
// kRecordFilePattern matches that does not begin with a dot (the hidden
// working copies of a repair or join do).
bool IsRecordFileName(const std::string& name);

// Names of the day folders of a save folder (or of an index mirror folder):
// "zel_" and eight characters, matched as the system's search matches.
inline constexpr const char* kDayFolderPattern = "zel_????????";
// True for a name (no folder) of a day folder: kDayFolderPattern matches and
// the eight characters after "zel_" are digits.
bool IsDayFolderName(const std::string& name);
// The day (YYYYMMDD) a day folder name stands for; the name passes
// IsDayFolderName.
int DayOfFolderName(const std::string& name);

// The index database files of a day, in its day folder (see GetRecordPath):
// the live database "<day>.db", the new one "<day>_new.db" beside it, the
// backup "<day>_bak.db", and the copy a swap makes before its rename,
// ".<day>_swap.tmp" (hidden from the store's listings, and not a ".db" name).
struct _struct_day_db_paths {
  std::string strLive;
  std::string strNew;
  std::string strBackup;
  std::string strSwap;
};
_struct_day_db_paths GetDayDbPaths(const std::string& dayFolder, int day);

// True when the listed entry of folder is a regular file or a folder: the
// only entries the store's listings give. A link (whatever it names) or a
// FIFO, socket or device is left out, and logged once ({1300}, {1301}).
bool IsStoreEntry(const std::string& folder, const plat::_struct_find_entry& entry);

// Names in folder matching pattern (all when empty), without names starting
// with a dot and without the entries IsStoreEntry leaves out, sorted
// byte-wise. -1 when the search finds nothing at all. The folder is listed
// through fileSystem.
int FindFileList(const std::string& folder, const std::string& pattern, CSortStringArray& list,
                 plat::CFileSystem& fileSystem);
// The numeric names of FindFileList as numbers, ascending.
int GetNumericFolderList(std::vector<int>& list, const std::string& folder, const std::string& pattern,
                         plat::CFileSystem& fileSystem);
// The days of the day folders of saveFolder (IsDayFolderName), ascending; a
// day whose folder name appears in two letter cases is listed twice. -1
// (and no days) when the search finds nothing at all.
int GetDayList(const std::string& saveFolder, std::vector<int>& days, plat::CFileSystem& fileSystem);

// A search of the names of a folder, listed through a file system at its
// start. The search is null when nothing (more) is found; FindNextName
// closes it at the end. pEntry, when given, receives the whole entry.
struct _struct_name_search;
_struct_name_search* FindFirstName(const std::string& folder, const std::string& pattern, std::string& name,
                                   plat::CFileSystem& fileSystem, plat::_struct_find_entry* pEntry = nullptr);
_struct_name_search* FindNextName(_struct_name_search* search, std::string& name,
                                  plat::_struct_find_entry* pEntry = nullptr);
void CloseNameSearch(_struct_name_search* search);

// Names not starting with a dot, without the entries IsStoreEntry leaves
// out, in the system's order, listed through fileSystem.
void ListNames(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
               plat::CFileSystem& fileSystem);
// The names of the day folders of folder (IsDayFolderName), in the system's order.
void GetDayFolderList(const std::string& folder, std::vector<std::string>& list, plat::CFileSystem& fileSystem);
// True when the newest day folder has its live index database.
bool IsIndexPresent(const std::string& folder, plat::CFileSystem& fileSystem);
// The hour folders and file-name minutes of a day that name a time of it:
// hour 0 to 23, minute 0 to 59. A file elsewhere is no recording of the
// day's clock: the walk leaves it alone.
inline bool IsHourOfDay(int hour) { return hour >= 0 && hour <= 23; }
inline bool IsMinuteOfHour(int minute) { return minute >= 0 && minute <= 59; }
// Minute and recording id from a recording (or extended) file name.
int GetRecIDandMinFromFile(_struct_cnt_info& record, const std::string& fileName);
// Creates every missing folder of path up to its last separator, through
// fileSystem (a folder that is there already is not touched). 0 or -1.
int MakeParentFolders(const std::string& path, plat::CFileSystem& fileSystem);

// The mirror folder that holds the index databases of saveFolder below the
// program folder (programFolder ends in the separator).
std::string GetIndexMirrorFolder(const std::string& programFolder, const std::string& saveFolder);
// The save folder whose mirror is mirrorFolder; empty when it is none.
std::string GetSaveFolderFromMirror(const std::string& programFolder, const std::string& mirrorFolder);
