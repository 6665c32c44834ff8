/*
 * Builds one text line per log call and appends it to a file named for the current local day,
 * deleting surplus older day files on the way. WriteLog filters by level and formats the caller's
 * arguments, FormatLine adds time, zone, type, thread and source, and AppendLogLine picks the
 * folder, prunes and writes. The log folder and the all-off switch are shared by every writer in
 * the process, while the level and module path belong to each object. An empty module path turns
 * file output off, even after SetLogFolder. The append mutex is taken before the folder mutex, an
 * order that must stay.
 */
#include "LogWriter.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// With the CR LF that WriteLog adds, a written line is at most 1022 bytes.
constexpr size_t kMaxLine = 1020;       // characters before the CR LF
constexpr size_t kMaxSourcePath = 255;
constexpr int kCollisionRetries = 200;  // another process's write: up to about 2 s
constexpr int kCollisionWaitMs = 10;

// One writer at a time in this process: the lines of two threads never collide.
std::mutex g_appendMutex;

// The folder of SetLogFolder ("" for the program folder's), guarded by
// g_folderMutex; and SetAllOff.
std::mutex g_folderMutex;
std::string g_strLogFolder;
// Atomic because AppendLogLine reads it before taking a lock.
std::atomic<bool> g_bAllOff{false};

const char* TypeTag(int type) {
  switch (type) {
    case LOG_INF: return "INF";
    case LOG_WRN: return "WRN";
    case LOG_ERR: return "ERR";
    case LOG_MNT: return "MNT";
    case LOG_DBG: return "DBG";
    default: return "---";
  }
}

// Zero padding gives eight digits, so 7 March 2024 becomes 20240307 and comparing two such numbers
// compares their dates.
std::string DateNumberText(const plat::_struct_local_time& t) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", t.nYear % 10000, t.nMonth % 100, t.nDay % 100);
  return buffer;
}

// Removes every occurrence of part from text.
void EraseAll(std::string& text, const std::string& part) {
  // An empty part would be found at position 0 forever, and the loop would never end.
  if (part.empty()) return;
  for (size_t pos; (pos = text.find(part)) != std::string::npos;) text.erase(pos, part.size());
}

}  // namespace

// An empty text passes, so ToNumber turns it into 0 rather than -1.
bool IsDigitString(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns -1 for text with a non-digit. Larger values stop at INT_MAX; the test after each digit
// also keeps the long long from overflowing on long input.
int ToNumber(const std::string& text) {
  if (!IsDigitString(text)) return -1;
  long long value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

CLogWriter::CLogWriter() : m_strPrefix("recover_log_"), m_strExtension("txt"), m_nLogLevel(1) {
  m_strModulePath = plat::GetModuleFilePath();
  if (m_strModulePath.size() > 260) m_strModulePath.resize(260);
  // A path that is not an existing file is cleared, which the other methods take as the sign to
  // write nothing.
  if (plat::GetPathKind(m_strModulePath) != plat::EPathKind::File) m_strModulePath.clear();
  plat::_struct_reg_value value;
  // Only a DWORD from 0 to 4 replaces the default level of 1; 0 silences WriteLog.
  if (plat::RegQueryValue("LOG_LEVEL", value) == plat::kRegOk && value.nType == plat::ERegType::Dword &&
      value.dwValue <= 4) {
    m_nLogLevel = static_cast<int>(value.dwValue);
  }
}

std::string CLogWriter::FormatLine(const char* sourceFile, int line, int type, int camera, int timer,
                                   const std::string& message, bool bMessageOk) const {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  plat::_struct_local_time now = plat::GetLocalTimeNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%s/%02d/%04d %02d:%02d:%02d.%03d",
                kMonths[(now.nMonth >= 1 && now.nMonth <= 12) ? now.nMonth - 1 : 0], now.nDay % 100,
                now.nYear % 10000, now.nHour % 100, now.nMinute % 100, now.nSecond % 100,
                now.nMilliseconds % 1000);

  char sign = '+';
  int hours = 0;
  int minutes = 0;
  int offset = 0;
  if (plat::GetStandardZoneOffset(offset)) {
    // A positive offset is printed with a minus: 18000 seconds gives -05:00, and -19800 gives
    // +05:30.
    sign = offset > 0 ? '-' : '+';
    int absolute = offset < 0 ? -offset : offset;
    hours = absolute / 3600;
    minutes = (absolute % 3600) / 60;
  }

  std::string source = sourceFile ? sourceFile : "";
  if (source.size() > kMaxSourcePath) source.resize(kMaxSourcePath);
  // The build names the file with "/"; the log shows the system's separator.
  if (plat::kPathSep != '/') {
    for (char& c : source) {
      if (c == '/') c = plat::kPathSep;
    }
  }

  // The fixed parts around the source path need about 70 characters, so 128 spare ones hold them
  // and the terminating null.
  std::vector<char> head(source.size() + 128);
  std::snprintf(head.data(), head.size(), "%s%c%02d:%02d,%s,0x%llX,%s(%d),", stamp, sign, hours % 100,
                minutes, TypeTag(type), static_cast<unsigned long long>(plat::GetThreadIdValue()),
                source.c_str(), line);
  // The message is appended as it is, not passed through a format again, so percent signs in it
  // stay literal.
  std::string text = head.data();
  text += message;
  if (bMessageOk && camera >= 0) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "[CAMERA_%05d]", camera);
    text += tag;
    if (timer >= 0) {
      std::snprintf(tag, sizeof tag, "[TIMER_%02d]", timer);
      text += tag;
    }
  }
  // A line longer than the limit is cut; it stays one line.
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  return text;
}

void CLogWriter::WriteLog(const char* sourceFile, int line, int level, int type, int camera, int timer,
                          const char* format, ...) {
  if (m_nLogLevel == 0 || level > m_nLogLevel) return;
  std::string message;
  bool ok = false;
  if (format) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the second pass reads
    // the original.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n >= 0) {
      std::vector<char> buffer(static_cast<size_t>(n) + 1);
      std::vsnprintf(buffer.data(), buffer.size(), format, args);
      message.assign(buffer.data(), static_cast<size_t>(n));
      ok = true;
    }
    va_end(args);
  }
  // With a null format or a formatting error the line is still written, with an empty message and
  // without camera and timer tags.
  AppendLogLine(FormatLine(sourceFile, line, type, camera, timer, message, ok) + "\r\n");
}

std::string CLogWriter::TodayFilePath() const {
  if (m_strModulePath.empty()) return {};
  return FilePathOn(plat::GetLocalTimeNow());
}

std::string CLogWriter::LogFolder() const {
  if (m_strModulePath.empty()) return {};
  {
    // The lock ends with this block. AppendLogLine reaches this point holding the append mutex.
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_strLogFolder.empty()) return g_strLogFolder;
  }
  return plat::FolderOf(m_strModulePath) + "logs" + plat::kPathSep + "recover" + plat::kPathSep;
}

void CLogWriter::SetLogFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_strLogFolder = folder;
  // File names are joined directly to the folder, so it must end in a separator. An empty folder
  // stays empty and selects the default again.
  if (!g_strLogFolder.empty() && g_strLogFolder.back() != plat::kPathSep && g_strLogFolder.back() != '/')
    g_strLogFolder += plat::kPathSep;
}

void CLogWriter::SetAllOff(bool bOff) { g_bAllOff = bOff; }

std::string CLogWriter::FilePathOn(const plat::_struct_local_time& day) const {
  return LogFolder() + m_strPrefix + DateNumberText(day) + "." + m_strExtension;
}

void CLogWriter::AppendLogLine(const std::string& line) {
  if (line.empty() || m_strModulePath.empty() || g_bAllOff) return;
  // Held through pruning and the retry waits, so other threads' lines queue behind a blocked file.
  std::lock_guard<std::mutex> lock(g_appendMutex);

  const std::string folder = LogFolder();
  const std::string logs = plat::FolderOf(m_strModulePath) + "logs" + plat::kPathSep;
  // The program folder's log folder is made when missing (SetLogFolder's by its caller).
  if (folder == logs + "recover" + plat::kPathSep) {
    if (!plat::PathExists(logs)) plat::FolderCreate(logs);
    if (!plat::PathExists(folder)) plat::FolderCreate(folder);
  }

  plat::_struct_local_time now = plat::GetLocalTimeNow();
  // Runs before the open, so today's file may not exist yet; the pruning allows for that.
  DeleteOldLogFiles(folder, now);

  const std::string path = FilePathOn(now);
  plat::CPlatformFile file;
  for (int attempt = 0;; ++attempt) {
    int err = file.Open(path, plat::EOpenMode::AppendDenyWrite);
    if (err == 0) break;
    // Another process is writing: wait for it briefly. Any other failure
    // means the folder cannot be written, and the line is dropped.
    if (!plat::IsSharingError(err) || attempt >= kCollisionRetries) return;
    plat::SleepMilliseconds(kCollisionWaitMs);
  }
  file.Write(line.data(), static_cast<int64_t>(line.size()));
  file.Close();
}

void CLogWriter::DeleteOldLogFiles(const std::string& folder, const plat::_struct_local_time& now) {
  const int today = ToNumber(DateNumberText(now));
  bool todayExists = false;
  std::vector<int> numbers;  // descending; equal values keep their arrival order
  std::vector<plat::_struct_find_entry> entries;
  plat::ListFolder(folder, m_strPrefix + "*." + m_strExtension, entries);
  for (const auto& entry : entries) {
    if (entry.bFolder) continue;
    std::string rest = entry.strName;
    EraseAll(rest, m_strPrefix);
    EraseAll(rest, "." + m_strExtension);
    int n = ToNumber(rest);
    if (n == today) todayExists = true;
    // Insertion keeps the newest number first, so the entries past the keep count are the oldest.
    auto pos = numbers.begin();
    while (pos != numbers.end() && *pos >= n) ++pos;
    numbers.insert(pos, n);
  }

  std::string config = plat::FolderOf(m_strModulePath) + "etc/config4.ini";
  int keep = plat::GetProfileInt("MAIN", "LogFileMax", 30, config);
  auto remove = [&](int n) {
    char name[64];
    std::snprintf(name, sizeof name, "%08d.", n);
    plat::FileRemove(folder + m_strPrefix + name + m_strExtension);
  };
  if (keep < 1) {
    // Only today's file is kept.
    for (int n : numbers) {
      if (n != today) remove(n);
    }
    return;
  }
  // Leaves room for the file about to be created: with a limit of 30 and no file for today, 29
  // older ones stay. A limit of 1 becomes 0 and removes all listed ones.
  if (!todayExists) keep -= 1;
  for (size_t i = static_cast<size_t>(keep); i < numbers.size(); ++i) remove(numbers[i]);
}
