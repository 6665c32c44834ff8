#include "RebuildReport.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>

#include "DryRunGuard.h"
#include "IndexMirror.h"
#include "PlatConsole.h"
#include "PlatLinks.h"
#include "PlatUtf8Path.h"
#include "Platform.h"
#include "ResourceText.h"
#include "RecoverCommon.h"

namespace m4cli {

void Error(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

std::string DayLabel(int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", day / 10000, day / 100 % 100, day % 100);
  return buffer;
}

// The folder that holds the index databases of saveFolder, as the repair
// chooses it in interactive mode.
std::string IndexBaseFolder(const std::string& saveFolder) {
  return GetIndexBaseFolder(plat::GetProgramFolder(), saveFolder, false, plat::SystemFileSystem());
}

namespace {

// The result column of a day: a day that a stop left untouched reads "not
// started" rather than the waiting status it kept.
std::string ResultText(const _struct_item_info& item, bool bStopped) {
  if (bStopped && !item.bDone && item.nPercent == 0 && item.strStatus == LoadStringAnsi(IDS_STATUS_WAITING))
    return "not started";
  return item.strStatus;
}

}  // namespace

void PrintSummary(const CRecoverProcess& process, bool bStopped) {
  std::printf("\nsummary\n%-10s  %8s  %8s  %8s  %8s  %10s  %s\n", "day", "indexed", "repaired", "deleted", "joined",
              "recordings", "result");
  _struct_run_summary total;
  for (int index : process.GetSelect()) {
    const _struct_item_info item = process.GetItem(index);
    const _struct_run_summary s = process.GetSummary(index);
    std::printf("%-10s  %8d  %8d  %8d  %8d  %10d  %s\n", DayLabel(item.nDate).c_str(), s.nFilesIndexed,
                s.nFilesRepaired, s.nFilesDeleted, s.nFilesJoined, s.nRecordings, ResultText(item, bStopped).c_str());
    total.nFilesIndexed += s.nFilesIndexed;
    total.nFilesRepaired += s.nFilesRepaired;
    total.nFilesDeleted += s.nFilesDeleted;
    total.nFilesJoined += s.nFilesJoined;
    total.nRecordings += s.nRecordings;
  }
  std::printf("%-10s  %8d  %8d  %8d  %8d  %10d\n", "total", total.nFilesIndexed, total.nFilesRepaired,
              total.nFilesDeleted, total.nFilesJoined, total.nRecordings);
  std::fflush(stdout);
  for (const auto& [camera, reason] : process.CameraDeleteRefusals())
    Error("--delete-unregistered deleted nothing of camera " + std::to_string(camera) + ": " + reason);
}

void PrintStopAccount(const CRecoverProcess& process) {
  _struct_run_summary changed;
  int notDone = 0;
  for (int index : process.GetSelect()) {
    const _struct_run_summary s = process.GetSummary(index);
    changed.nFilesRepaired += s.nFilesRepaired;
    changed.nFilesDeleted += s.nFilesDeleted;
    changed.nFilesJoined += s.nFilesJoined;
    if (!process.GetItem(index).bDone) ++notDone;
  }
  const int total = changed.nFilesRepaired + changed.nFilesDeleted + changed.nFilesJoined;
  if (total == 0) {
    std::fprintf(stderr, "stopped: no recording file was changed before the stop.\n");
  } else {
    std::fprintf(stderr,
                 "stopped: %d recording file(s) had already been changed on disk before the stop and stay so: "
                 "%d repaired, %d joined, %d deleted (or moved to the quarantine).\n",
                 total, changed.nFilesRepaired, changed.nFilesJoined, changed.nFilesDeleted);
  }
  std::fprintf(stderr,
               "the stopped day keeps its old index; %d chosen day(s) are not done, and a new rebuild of them "
               "completes them.\n",
               notDone);
}

namespace {

// True when another connection holds a lock on the database at path that
// keeps a writer out. Nothing is changed: the probing transaction is rolled back.
bool IsDatabaseLocked(const std::string& path) {
  if (plat::GetPathKind(path) != plat::EPathKind::File) return false;
  const std::string utf8 = plat::PathToUtf8(path);
  sqlite3* h = nullptr;
  bool bLocked = false;
  if (!utf8.empty() && sqlite3_open_v2(utf8.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bLocked = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (rc == SQLITE_OK) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close(h);
  return bLocked;
}

// Why a day's index could not be written, as far as a look at the day's
// index folder tells: the folder is missing, no file can be made in it
// (read-only, no permission, path too long), writing fails (disk full), or
// its database is locked by another program. "" when none of these holds.
std::string FailureCause(const std::string& indexBase, int day) {
  const std::string dayFolder = GetRecordPath(indexBase, day, -1, -1, -1, "");
  const plat::EPathKind kind = plat::GetPathKind(dayFolder);
  if (kind == plat::EPathKind::Missing) return "the folder " + dayFolder + " does not exist";
  if (kind != plat::EPathKind::Folder) return dayFolder + " is not a folder";
  std::string temp;
  if (const int err = plat::MakeTempFile(dayFolder, "m4check", temp); err != 0)
    return "no file can be made in " + dayFolder + ": " + plat::ErrorText(err);
  int writeError = 0;
  {
    // Room for the start of a day's new database.
    const std::vector<char> block(1 << 20, 0);
    plat::CPlatformFile file;
    if (file.Open(temp, plat::EOpenMode::ReadWrite) == 0 &&
        (!file.Write(block.data(), static_cast<int64_t>(block.size())) || !file.Sync()))
      writeError = plat::LastError();
  }
  plat::FileRemove(temp);
  if (writeError != 0) return "writing in " + dayFolder + " fails: " + plat::ErrorText(writeError);
  const std::string db = GetDayDbPaths(dayFolder, day).strLive;
  if (IsDatabaseLocked(db)) return "the index database " + db + " is locked by another program";
  return {};
}

}  // namespace

// One message per failed day: its status, the cause where it can be told,
// and the log that holds the failing step.
void ReportFailedDays(const CRecoverProcess& process, const std::string& indexBase, bool bProbe,
                      const CLogWriter& log) {
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  const std::string cancelled = LoadStringAnsi(IDS_STATUS_CANCELLED);
  const std::string failed = LoadStringAnsi(IDS_STATUS_FAILED);
  const std::string logFile = log.TodayFilePath();
  const std::string logText = plat::GetPathKind(logFile) == plat::EPathKind::File
                                  ? "the log " + logFile
                                  : "no log (it cannot be written to " + plat::FolderOf(logFile) + ")";
  for (int index : process.GetSelect()) {
    const _struct_item_info item = process.GetItem(index);
    if (item.bDone || item.strStatus == waiting || item.strStatus == cancelled) continue;
    const std::string cause = bProbe ? FailureCause(indexBase, item.nDate) : std::string();
    // A status that names the disk's failure is its own cause.
    bool bCauseInStatus = false;
    for (unsigned detail : {IDS_DETAIL_DISK_FULL, IDS_DETAIL_READ_ONLY, IDS_DETAIL_DISK_ERROR,
                            IDS_DETAIL_OLD_INDEX_UNREADABLE})
      bCauseInStatus = bCauseInStatus || item.strStatus == FormatStatusText(failed, LoadStringAnsi(detail));
    std::string causeText = "cause: " + cause + "; ";
    if (cause.empty()) causeText = bCauseInStatus ? "" : "the cause is not known; ";
    Error(DayLabel(item.nDate) + ": " + item.strStatus + "; " + causeText + "details in " + logText);
  }
}


// ---------------------------------------------------------------- the dry run's scratch copy

namespace {

namespace fs = std::filesystem;

// Copies the folder source to target (which it creates): folders, regular
// files with their bytes, modes and times, links as links (the walk leaves
// them alone, never following them; where the system refuses to make one
// it is left out); a FIFO, socket or device, which the walk leaves alone
// too, is left out. In the day folder (bDayFolder) a link to a file, an
// index database the rebuild reads through its link, is copied as the file
// it names: no write of the rebuild can reach through a link out of the
// copy. Throws fs::filesystem_error.
void CopyTree(const fs::path& source, const fs::path& target, bool bDayFolder) {
  fs::create_directory(target);
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    // A stop request ends the copy; the copy made so far is removed with the scratch.
    if (plat::IsStopRequested())
      throw fs::filesystem_error("stopped by a request", source, std::make_error_code(std::errc::interrupted));
    const fs::path to = target / entry.path().filename();
    std::error_code ec;
    fs::file_status status = entry.symlink_status();
    if (bDayFolder && fs::is_symlink(status) && fs::is_regular_file(fs::status(entry.path(), ec))) {
      status = fs::status(entry.path());
    }
    if (fs::is_directory(status)) {
      CopyTree(entry.path(), to, false);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(entry.path(), to);
      fs::last_write_time(to, fs::last_write_time(entry.path()));
      fs::permissions(to, status.permissions());
    } else if (fs::is_symlink(status)) {
      fs::copy_symlink(entry.path(), to, ec);
    }
  }
  // A folder's time and mode are kept where the system lets them be set
  // (Windows sets no folder's time this way); the walk reads neither.
  std::error_code ec;
  fs::last_write_time(target, fs::last_write_time(source, ec), ec);
  fs::permissions(target, fs::status(source, ec).permissions(), ec);
}

// The files directly in source (index databases, their backups and swap
// files; a link as the file it names) copied into target, which exists.
void CopyFilesOf(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    const fs::file_status status = fs::status(entry.path(), ec);
    if (!fs::is_regular_file(status)) continue;
    fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
    fs::permissions(target / entry.path().filename(), status.permissions());
  }
}

// Bytes of the regular files below folder (links and other entries, which
// the copy makes no file of, count nothing; a link in a day folder to a file
// counts as that file).
uintmax_t BytesBelow(const fs::path& folder, bool bDayFolder) {
  std::error_code ec;
  uintmax_t bytes = 0;
  if (!fs::is_directory(folder, ec)) return 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    fs::file_status status = entry.symlink_status(ec);
    if (bDayFolder && fs::is_symlink(status) && fs::is_regular_file(fs::status(entry.path(), ec))) {
      status = fs::status(entry.path(), ec);
    }
    if (fs::is_directory(status)) bytes += BytesBelow(entry.path(), false);
    if (!fs::is_regular_file(status)) continue;
    const uintmax_t size = fs::file_size(entry.path(), ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

// What the temporary folder's file system keeps free beside the copy: the
// copy must never fill the disk that the recorder or the system writes to.
constexpr uintmax_t kScratchReserve = 64ull << 20;

std::string Megabytes(uintmax_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// "" when the temporary folder has room for a copy of bytes and its reserve beside it.
std::string RoomProblem(uintmax_t bytes) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};  // named when the copy is made
  const fs::space_info space = fs::space(temp, ec);
  if (ec || space.available >= bytes + kScratchReserve) return {};
  return "the dry run's copy of the chosen days needs " + Megabytes(bytes) + " in " + temp.string() + ", which has " +
         Megabytes(space.available) + " free, and leaves at least " + Megabytes(kScratchReserve) +
         " free there; nothing was copied or changed (TMPDIR names another folder)";
}

// A new folder "mendora4-dryrun-<process id>-XXXXXXXX" in the system's temporary folder.
fs::path MakeScratchRoot() {
  std::random_device random;
  const fs::path temp = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ScratchFolderName(static_cast<unsigned>(random()));
    if (fs::create_directory(temp / name)) return temp / name;
  }
  throw fs::filesystem_error("no new folder can be made", temp, std::make_error_code(std::errc::file_exists));
}

}  // namespace

std::string CDryRunScratch::Make(const std::string& saveFolder, const std::vector<int>& days) {
  const std::string indexBase = IndexBaseFolder(saveFolder);
  uintmax_t bytes = 0;
  for (int day : days) {
    bytes += BytesBelow(GetRecordPath(saveFolder, day, -1, -1, -1, ""), true);
    if (indexBase != saveFolder) bytes += BytesBelow(GetRecordPath(indexBase, day, -1, -1, -1, ""), true);
  }
  if (std::string problem = RoomProblem(bytes); !problem.empty()) return problem;
  try {
    const fs::path root = MakeScratchRoot();
    m_strRoot = root.string();
    m_strStore = (root / "store").string();
    fs::create_directory(m_strStore);
    for (int day : days) {
      const std::string target = GetRecordPath(m_strStore, day, -1, -1, -1, "");
      // Where the index lives elsewhere, the save folder's own database
      // files are none of the rebuild's business.
      CopyTree(GetRecordPath(saveFolder, day, -1, -1, -1, ""), target, true);
      if (indexBase != saveFolder) {
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
          if (!entry.is_directory()) files.push_back(entry.path());
        }
        for (const fs::path& file : files) fs::remove(file);
        CopyFilesOf(GetRecordPath(indexBase, day, -1, -1, -1, ""), target);
      }
    }
    m_strSettings = (root / "config4.ini").string();
    std::error_code ec;
    if (fs::is_regular_file(g_strConfigPath, ec)) fs::copy_file(g_strConfigPath, m_strSettings);
  } catch (const fs::filesystem_error& e) {
    const std::string where = m_strRoot;
    if (!m_strRoot.empty()) {
      std::error_code ec;
      fs::remove_all(m_strRoot, ec);
      m_strRoot.clear();
    }
    if (plat::IsStopRequested()) return "the dry run was stopped while it copied the chosen days; its copy is removed";
    return "the dry run's copy of the chosen days cannot be made" + (where.empty() ? "" : " in " + where) + ": " +
           e.what() + " (the copy needs the space of the chosen days in the temporary folder; TMPDIR names another)";
  }
  return {};
}

CDryRunScratch::~CDryRunScratch() {
  if (m_strRoot.empty()) return;
  std::error_code ec;
  fs::remove_all(m_strRoot, ec);
  if (ec) Error("the dry run's copy " + m_strRoot + " could not be removed: " + ec.message());
}

// ---------------------------------------------------------------- the reports

void CFileActionReport::Add(const _struct_file_action& action) {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_arAction.push_back(action);
}

std::vector<_struct_file_action> CFileActionReport::Actions() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_arAction;
}

namespace {

// path below folder ("" for a path elsewhere, which the run never gives).
std::string Below(const std::string& folder, const std::string& path) {
  const std::string below = plat::PathBelow(folder, path);
  return below.empty() ? path : below;
}

}  // namespace

void CFileActionReport::PrintDryRun(const CRecoverProcess& process, const std::string& storeFolder,
                                    const CQuarantine* pQuarantine) const {
  std::vector<_struct_file_action> actions;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    actions = m_arAction;
  }
  auto moved = [&](const std::string& path) {
    return pQuarantine ? "; would be moved to " + pQuarantine->FreeTarget(Below(storeFolder, path)) : std::string();
  };
  std::printf("\nwhat the rebuild would do (paths below the save folder)\n");
  for (int index : process.GetSelect()) {
    const _struct_item_info item = process.GetItem(index);
    const _struct_run_summary summary = process.GetSummary(index);
    std::printf("%s  result of the rebuild: %s\n", DayLabel(item.nDate).c_str(), item.strStatus.c_str());
    for (const _struct_file_action& action : actions) {
      if (action.nDay != item.nDate) continue;
      const std::string path = Below(storeFolder, action.strPath);
      const std::string mainPath = Below(storeFolder, action.strMainPath);
      switch (action.nAction) {
        case EFileAction::Repaired:
          std::printf("  repair  %s: %s\n", path.c_str(), action.strReason.c_str());
          break;
        case EFileAction::Joined:
          std::printf("  join    %s into %s: %s%s\n", path.c_str(), mainPath.c_str(), action.strReason.c_str(),
                      moved(action.strPath).c_str());
          break;
        case EFileAction::JoinFailed:
          std::printf("  delete  %s (with %s): %s%s\n", path.c_str(), mainPath.c_str(), action.strReason.c_str(),
                      moved(action.strPath).c_str());
          break;
        case EFileAction::Deleted:
          std::printf("  delete  %s: %s%s\n", path.c_str(), action.strReason.c_str(), moved(action.strPath).c_str());
          break;
      }
    }
    if (item.bDone) {
      std::printf("  index   %d rows, %d recordings\n", summary.nFilesIndexed, summary.nRecordings);
    } else if (summary.bVisited) {
      std::printf("  index   none: the day would fail and keep its old index\n");
    }
  }
}

void PrintQuarantined(const CQuarantine& quarantine) {
  const std::vector<_struct_quarantined> moved = quarantine.Moved();
  std::printf("\nquarantine: %zu file(s) moved to %s\n", moved.size(), quarantine.Folder().c_str());
  for (const _struct_quarantined& file : moved)
    std::printf("  %s -> %s\n", file.strStorePath.c_str(), file.strQuarantinePath.c_str());
}

}  // namespace m4cli
