/*
 * Loads the camera part of the settings file into a global map, and turns the recording store's
 * folders into paths, names and sorted lists. SetConfigPath has to come before load_config, which
 * fills g_mapConfig for GetConfigValue and GetCameraSectionList. No lock guards the path or the
 * map, so threads must keep loading apart from lookups. CameraSettingsProblem parses its file
 * afresh with the same reader and leaves the map alone. On the store side FindFileList and
 * ListNames filter what the given file system lists, and the day and number lists build on those
 * two.
 */
#include "RecoverCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "Platform.h"

std::string g_strConfigPath;
CConfigMap g_mapConfig;

CLogWriter& GetCommonLog() {
  // Built on the first call, so it can be used whatever the order in which other globals are
  // initialised.
  static CLogWriter log;
  return log;
}

// ---------------------------------------------------------------- settings file

void SetConfigPath(const std::string& path) { g_strConfigPath = path; }

std::string TrimText(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  // Blank text has no first character to keep and ends here; below, both positions are valid. For
  // " AB" and a CR LF, b is 1 and e is 2, which gives "AB".
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

namespace {

// Reads a file as the C runtime's text mode does: CR LF becomes LF and a
// byte 0x1A ends the file. Lines come in pieces of at most 9215 bytes.
class CTextModeReader {
 public:
  explicit CTextModeReader(plat::CPlatformFile& file) : m_file(file) {}
  // False at the end of the file or on an error (see Failed).
  bool ReadLine(std::string& line) {
    line.clear();
    while (line.size() < kLineMax) {
      int c = Get();
      // A last line without LF is still handed over; the next call then finds nothing and returns
      // false. A line longer than kLineMax comes back as several pieces, each of which the callers
      // parse as a line of its own.
      if (c < 0) return !line.empty();
      line += static_cast<char>(c);
      if (c == '\n') break;
    }
    return true;
  }
  bool Failed() const { return m_bError; }

 private:
  static constexpr size_t kLineMax = 9215;
  int RawGet() {
    if (m_nPos == m_nLen) {
      if (m_bEnd) return -1;
      int64_t n = m_file.Read(m_buffer, sizeof m_buffer);
      if (n < 0) m_bError = true;
      if (n <= 0) {
        m_bEnd = true;
        return -1;
      }
      m_nLen = static_cast<size_t>(n);
      m_nPos = 0;
    }
    // The cast keeps bytes from 0x80 up positive. As a signed char, 0xFF would become -1 and pass
    // for the end of the file.
    return static_cast<unsigned char>(m_buffer[m_nPos++]);
  }
  int Get() {
    if (m_bEnd && m_nPos == m_nLen) return -1;
    int c = RawGet();
    if (c == 0x1A) {
      // Both settings are needed: moving m_nPos drops the rest of the buffer, and m_bEnd stops
      // RawGet from filling it again.
      m_bEnd = true;
      m_nPos = m_nLen;
      return -1;
    }
    if (c == '\r') {
      int next = RawGet();
      if (next == '\n') return '\n';
      // Stepping back puts the byte read ahead back for the next call. This also holds when that
      // byte came from a refill, because RawGet has then just moved m_nPos from 0 to 1.
      if (next >= 0) --m_nPos;  // a lone CR stays
      else if (!m_bError) return '\r';
    }
    return c;
  }
  plat::CPlatformFile& m_file;
  char m_buffer[8192];
  size_t m_nPos = 0;
  size_t m_nLen = 0;
  bool m_bEnd = false;
  bool m_bError = false;
};

}  // namespace

std::string SettingsFileSizeProblem(const std::string& path) {
  if (path.empty()) return {};
  const plat::_struct_file_status status = plat::GetFileStatus(path);
  // A file of exactly 4194304 bytes passes and one of 4194305 does not. Whatever is not a plain
  // file passes too, and is left for the caller's open to report.
  if (status.nKind != plat::EPathKind::File || status.llSize <= kSettingsFileMaxBytes) return {};
  return "is " + std::to_string(status.llSize) + " bytes long, more than the " + std::to_string(kSettingsFileMaxBytes) +
         " bytes a settings file may have";
}

// Replaces the model with the file's three camera keys. The size check and the open come before
// the map is cleared, so a file that is too long, absent or cannot be opened leaves the earlier
// settings in force. A read error later on returns -1 with the lines read up to then already in
// the map.
int load_config() {
  if (const std::string problem = SettingsFileSizeProblem(g_strConfigPath); !problem.empty()) {
    WRITE_LOG(GetCommonLog(), LOG_ERR, -1, "{3036}load_config() Not Read: the settings file %s %s",
              g_strConfigPath.c_str(), problem.c_str());
    return -1;
  }
  plat::CPlatformFile file;
  // An empty path counts as an absent file, so a program without a settings file gets 0 and not an
  // error.
  int err = g_strConfigPath.empty() ? ENOENT
                                     : plat::ToRuntimeErrno(file.Open(g_strConfigPath, plat::EOpenMode::Read,
                                                                      plat::SystemFileSystem()));
  if (err != 0) {
    WRITE_LOG(GetCommonLog(), LOG_INF, -1, "{1020}load_config() File Open Error. (errno:%d)", err);
    return err == ENOENT ? 0 : -1;
  }
  const int64_t length = file.Size();
  // An empty file has no range to lock. The length is taken once because the unlock below must
  // name the same range as the lock.
  const bool locked = length > 0 && file.LockRange(0, length);

  g_mapConfig.clear();
  std::string section = "MAIN";
  CTextModeReader reader(file);
  std::string raw;
  while (reader.ReadLine(raw)) {
    std::string line = TrimText(raw);
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      if (close != std::string::npos) {
        // For "[CAMERA_00001] x" close is 13, so 12 characters from position 1 are the name and
        // the text after the bracket is ignored. A line with "[" but no "]" falls through and is
        // tried as a key.
        section = line.substr(1, close - 1);
        continue;
      }
    }
    if (line.empty() || line == "=") continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimText(line.substr(0, eq));
    // Other keys are dropped. A section enters the map only with its first kept key, so a bare
    // header leaves no trace in it. Only the first "=" splits the line, so a value may contain
    // more of them, and a repeated key keeps its last value.
    if (key == "CameraName" || key == "CamSaveFolder" || key == "SaveFolder")
      g_mapConfig[section][key] = TrimText(line.substr(eq + 1));
  }
  if (locked) file.UnlockRange(0, length);
  return reader.Failed() ? -1 : 0;
}

std::string GetConfigValue(const std::string& section, const std::string& key,
                           const std::string& defaultValue) {
  // Looks up with find because operator[] would add an empty section to the model for each unknown
  // name asked for.
  auto s = g_mapConfig.find(section);
  if (s == g_mapConfig.end()) return defaultValue;
  auto k = s->second.find(key);
  return k == s->second.end() ? defaultValue : k->second;
}

bool IsCameraSection(const std::string& name) {
  return name.rfind("CAMERA_", 0) == 0 && IsDigitString(name.substr(7));
}

std::string MakeCameraSection(int camera) {
  if (camera < 0) camera = 0;
  char buffer[32];
  // The remainder keeps the name at five digits: camera 7 gives CAMERA_00007, and 123456 gives
  // CAMERA_23456.
  std::snprintf(buffer, sizeof buffer, "CAMERA_%05d", camera % 100000);
  return buffer;
}

void GetCameraSectionList(std::vector<std::string>& list) {
  const std::string skip0 = MakeCameraSection(0);
  const std::string skip65535 = MakeCameraSection(65535);
  for (const auto& [name, keys] : g_mapConfig) {
    if (IsCameraSection(name) && name != skip0 && name != skip65535) list.push_back(name);
  }
}

std::string CameraSettingsProblem(const std::string& path) {
  if (std::string problem = SettingsFileSizeProblem(path); !problem.empty()) return problem;
  plat::CPlatformFile file;
  const int err =
      path.empty() ? plat::NotFoundError() : file.Open(path, plat::EOpenMode::Read, plat::SystemFileSystem());
  if (err != 0) return plat::IsNotFoundError(err) ? "was not found" : "cannot be read: " + plat::ErrorText(err);
  const std::string skip0 = MakeCameraSection(0);
  const std::string skip65535 = MakeCameraSection(65535);
  bool bCameraFound = false;
  CTextModeReader reader(file);
  std::string raw;
  // Stops at the first header that counts, since one camera section settles the answer.
  while (!bCameraFound && reader.ReadLine(raw)) {
    // Section headers as load_config reads them.
    const std::string line = TrimText(raw);
    const size_t close = line.find(']');
    if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
    const std::string name = line.substr(1, close - 1);
    bCameraFound = IsCameraSection(name) && name != skip0 && name != skip65535;
  }
  // Tested before the result, so that a read that broke off is not reported as a file without
  // camera sections.
  if (reader.Failed()) return "cannot be read: " + plat::ErrorText(file.LastError());
  return bCameraFound ? std::string() : "has no camera sections";
}

// ---------------------------------------------------------------- store

namespace {

// value zero-padded to width digits, as "%0<width>d" writes it.
void AppendPadded(std::string& out, int value, int width) {
  char buffer[16];
  int limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (value >= 0 && value < limit) {
    for (int i = width - 1; i >= 0; --i) {
      buffer[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out.append(buffer, static_cast<size_t>(width));
    return;
  }
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out += buffer;
}

}  // namespace

// Builds the path level by level and returns at the first negative part. Day 20240131, camera 3,
// hour 5, minute 7 and id "AB" give zel_20240131, 00003, 05 and 07_AB.zel below the save folder.
std::string GetRecordPath(const std::string& saveFolder, int day, int camera, int hour, int minute,
                          const std::string& recId) {
  if (day < 0) return saveFolder;
  const char s = plat::kPathSep;
  std::string path;
  // The fixed parts of a full path take 30 characters, so 32 plus the two strings normally avoids
  // a second allocation.
  path.reserve(saveFolder.size() + 32 + recId.size());
  path += saveFolder;
  path += s;
  path += "zel_";
  AppendPadded(path, day, 8);
  if (camera < 0) return path;
  path += s;
  AppendPadded(path, camera, 5);
  if (hour < 0) return path;
  path += s;
  AppendPadded(path, hour, 2);
  if (minute >= 0 && !recId.empty()) {
    path += s;
    AppendPadded(path, minute, 2);
    path += '_';
    path += recId;
    path += ".zel";
  }
  return path;
}

namespace {

// The entries the store's listings left out, each logged once per process.
class CLeftAloneLog {
 public:
  void Note(const std::string& folder, const plat::_struct_find_entry& entry) {
    const std::string path = plat::JoinPath(folder, entry.strName);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // insert tells whether the path is new, so test and entry are one step under the lock. The
      // lock ends before the log is written, which keeps other threads from waiting on that
      // output.
      if (!m_setLogged.insert(path).second) return;
    }
    if (entry.nKind == plat::EEntryKind::Link) {
      WRITE_LOG(GetCommonLog(), LOG_INF, -1, "{1300}FindFileList() Link Left Alone [path:%s]", path.c_str());
    } else {
      WRITE_LOG(GetCommonLog(), LOG_INF, -1, "{1301}FindFileList() Not A File Or Folder Left Alone [path:%s]",
                path.c_str());
    }
  }

 private:
  std::mutex m_mutex;
  std::set<std::string> m_setLogged;
};

CLeftAloneLog& LeftAloneLog() {
  static CLeftAloneLog log;
  return log;
}

}  // namespace

bool IsStoreEntry(const std::string& folder, const plat::_struct_find_entry& entry) {
  if (entry.nKind == plat::EEntryKind::Regular || entry.nKind == plat::EEntryKind::Folder) return true;
  LeftAloneLog().Note(folder, entry);
  return false;
}

int FindFileList(const std::string& folder, const std::string& pattern, CSortStringArray& list,
                 plat::CFileSystem& fileSystem) {
  list.clear();
  std::vector<plat::_struct_find_entry> entries;
  if (fileSystem.List(folder, pattern.empty() ? "*" : pattern, entries) != 0) return -1;
  for (const auto& e : entries) {
    // Dot names are dropped before IsStoreEntry is asked, so a hidden link is never logged. When
    // the filter removes every entry, the result is 0 with an empty list, not -1.
    if (!e.strName.empty() && e.strName[0] != '.' && IsStoreEntry(folder, e)) list.push_back(e.strName);
  }
  std::sort(list.begin(), list.end());
  return 0;
}

int GetNumericFolderList(std::vector<int>& list, const std::string& folder, const std::string& pattern,
                         plat::CFileSystem& fileSystem) {
  list.clear();
  CSortStringArray names;
  if (FindFileList(folder, pattern, names, fileSystem) == -1) return -1;
  for (const auto& name : names) {
    if (!IsDigitString(name)) continue;
    int value = ToNumber(name);
    // A new value goes in front of the equal ones already present.
    list.insert(std::lower_bound(list.begin(), list.end(), value), value);
  }
  return 0;
}

bool IsDayFolderName(const std::string& name) {
  return name.size() == 12 && plat::MatchPattern(name, kDayFolderPattern) && IsDigitString(name.substr(4));
}

// The name must have passed IsDayFolderName: substr throws on a name shorter than four characters.
int DayOfFolderName(const std::string& name) { return ToNumber(name.substr(4)); }

int GetDayList(const std::string& saveFolder, std::vector<int>& days, plat::CFileSystem& fileSystem) {
  days.clear();
  CSortStringArray names;
  if (FindFileList(saveFolder, kDayFolderPattern, names, fileSystem) != 0) return -1;
  for (const std::string& name : names) {
    if (!IsDayFolderName(name)) continue;
    const int day = DayOfFolderName(name);
    // Placed by day and not by name, because a prefix in another letter case would sort apart from
    // the rest.
    days.insert(std::lower_bound(days.begin(), days.end(), day), day);
  }
  return 0;
}

_struct_day_db_paths GetDayDbPaths(const std::string& dayFolder, int day) {
  const std::string base = dayFolder + plat::kPathSep + std::to_string(day);
  // The values fill the struct by position, so their order must follow its fields: live, new,
  // backup, swap.
  return {base + ".db", base + "_new.db", base + "_bak.db",
          dayFolder + plat::kPathSep + "." + std::to_string(day) + "_swap.tmp"};
}

// A snapshot of one listing, with nNext as the position of the next entry to give. Later changes
// to the folder do not show in it.
struct _struct_name_search {
  std::vector<plat::_struct_find_entry> entries;
  size_t nNext = 0;
};

namespace {

// The next entry of a search, or null (and the search closed) at its end.
_struct_name_search* TakeNextName(_struct_name_search* search, std::string& name, plat::_struct_find_entry* pEntry) {
  if (search->nNext == search->entries.size()) {
    // The search is freed here, so a caller must go on with the returned pointer and drop its old
    // one. name and pEntry keep their last values.
    CloseNameSearch(search);
    return nullptr;
  }
  const plat::_struct_find_entry& entry = search->entries[search->nNext++];
  name = entry.strName;
  if (pEntry) *pEntry = entry;
  return search;
}

}  // namespace

_struct_name_search* FindFirstName(const std::string& folder, const std::string& pattern, std::string& name,
                                   plat::CFileSystem& fileSystem, plat::_struct_find_entry* pEntry) {
  auto* search = new _struct_name_search;
  // A failed listing is treated as an empty one: TakeNextName then frees the search and returns
  // null, so callers cannot tell the two apart.
  if (fileSystem.List(folder, pattern.empty() ? "*" : pattern, search->entries) != 0) search->entries.clear();
  return TakeNextName(search, name, pEntry);
}

_struct_name_search* FindNextName(_struct_name_search* search, std::string& name, plat::_struct_find_entry* pEntry) {
  if (!search) return nullptr;
  return TakeNextName(search, name, pEntry);
}

// Only for a search given up before its end; one that has returned null is already freed. Null is
// accepted.
void CloseNameSearch(_struct_name_search* search) { delete search; }

void ListNames(const std::string& folder, const std::string& pattern, std::vector<std::string>& list,
               plat::CFileSystem& fileSystem) {
  list.clear();
  std::string name;
  plat::_struct_find_entry entry;
  for (_struct_name_search* s = FindFirstName(folder, pattern, name, fileSystem, &entry); s;
       s = FindNextName(s, name, &entry)) {
    if (!name.empty() && name[0] != '.' && IsStoreEntry(folder, entry)) list.push_back(name);
  }
}

void GetDayFolderList(const std::string& folder, std::vector<std::string>& list, plat::CFileSystem& fileSystem) {
  ListNames(folder, kDayFolderPattern, list, fileSystem);
  // The pattern lets any eight characters follow the prefix, so names such as "zel_backup01" are
  // taken out here.
  list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& n) { return !IsDayFolderName(n); }),
             list.end());
}

bool IsIndexPresent(const std::string& folder, plat::CFileSystem& fileSystem) {
  std::vector<std::string> days;
  GetDayFolderList(folder, days, fileSystem);
  if (days.empty()) return false;
  // Eight digits of fixed width sort by text as they do by date, so the last name is the newest
  // day. Older days are not looked at, even if they have a database.
  std::sort(days.begin(), days.end());
  const std::string& newest = days.back();
  return plat::PathExists(GetDayDbPaths(plat::JoinPath(folder, newest), DayOfFolderName(newest)).strLive);
}

// Splits at the first underscore: "07_AB_01.zel" gives minute 7 and id "AB_01". The minute is not
// checked against 59. On a -1 for a missing underscore or ".zel" the minute is already set, so the
// record is to be used only after 0.
int GetRecIDandMinFromFile(_struct_cnt_info& record, const std::string& fileName) {
  ClearCntInfo(record);
  if (fileName.size() < 2 || !IsDigitString(fileName.substr(0, 2))) return -1;
  record.minute = ToNumber(fileName.substr(0, 2));
  size_t underscore = fileName.find('_');
  size_t ext = fileName.find(".zel");
  if (underscore == std::string::npos || ext == std::string::npos || ext < underscore + 1) return -1;
  record.rec_id = fileName.substr(underscore + 1, ext - underscore - 1);
  return 0;
}

bool IsRecordFileName(const std::string& name) {
  return !name.empty() && name[0] != '.' && plat::MatchPattern(name, kRecordFilePattern);
}

int MakeParentFolders(const std::string& path, plat::CFileSystem& fileSystem) {
  // A 0x5C trail byte is never a separator in the normalised path.
  const std::string p = plat::NormaliseSeparators(path);
  // Starts at 1 to pass over a leading separator. For "/a/b/c.db" it creates "/a" and then "/a/b";
  // the last name has no separator after it and is not created.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    std::string folder = p.substr(0, i);
    if (folder.size() == 2 && folder[1] == ':' &&
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')))
      continue;
    if (plat::GetPathKind(folder) == plat::EPathKind::Folder) continue;
    int err = fileSystem.CreateFolder(folder);
    // Another process may create the folder between the check and the call, so "already exists" is
    // no failure.
    if (err != 0 && !plat::IsAlreadyExistsError(err)) return -1;
  }
  return 0;
}

std::string GetIndexMirrorFolder(const std::string& programFolder, const std::string& saveFolder) {
  return plat::IndexMirrorFolder(programFolder, saveFolder);
}

// The way back from GetIndexMirrorFolder. DeleteOrphanIndexDB relies on the two agreeing, so a
// change to one mapping needs the same change in the other.
std::string GetSaveFolderFromMirror(const std::string& programFolder, const std::string& mirrorFolder) {
  return plat::SaveFolderOfMirror(programFolder, mirrorFolder);
}
