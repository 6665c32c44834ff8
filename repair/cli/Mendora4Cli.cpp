// mendora4-cli: the headless front end of the index repair.
//
//   mendora4-cli rebuild [--folder DIR] [--day YYYYMMDD]... [--delete-unregistered] [--close-recorder]
//                        [--dry-run] [--quarantine DIR]
//   mendora4-cli list [--folder DIR]
//
// Installed beside Mendora4: the settings file, the language modules, the
// log folder and the index mirror folder are all found from its own folder,
// and it holds the same single-instance lock, so the two never run together.
#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "LanguageModule.h"
#include "LogWriter.h"
#include "PlatResource.h"
#include "PlatShell.h"
#include "PlatUtf8Path.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "PlatLinks.h"
#include "RcvDbSupport.h"
#include "RebuildReport.h"
#include "RecoverProcess.h"
#include "RecorderPrograms.h"
#include "RunProgress.h"
#include "VersionText.h"

namespace {

using m4cli::DayLabel;
using m4cli::Error;
using m4cli::IndexBaseFolder;
using m4cli::kProgram;
using m4cli::RunProcess;

// Exit statuses.
enum : int {
  EXIT_DONE = 0,
  EXIT_DAY_FAILED = 1,
  EXIT_USAGE = 2,
  EXIT_OTHER_INSTANCE = 3,
  EXIT_NO_LANGUAGE = 4,
  EXIT_RECORDER_RUNNING = 5,
  EXIT_CANCELLED = 130
};

constexpr unsigned IDS_UNFINISHED_REPAIR = 71;

struct _struct_cli_options {
  std::string strFolder;
  bool bFolderGiven = false;
  std::vector<std::string> arDays;
  bool bDeleteUnregistered = false;
  bool bCloseRecorder = false;
  bool bDryRun = false;
  std::string strQuarantine;  // absolute once checked; "" without --quarantine
};

// "YYYYMMDD" of a calendar day.
bool ParseDay(const std::string& text, int& day) {
  if (text.size() != 8 || !IsDigitString(text)) return false;
  day = ToNumber(text);
  const int y = day / 10000, m = day / 100 % 100, d = day % 100;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1601 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// The program folder without its trailing separator.
std::string ExeFolder() {
  std::string folder = plat::GetProgramFolder();
  while (folder.size() > 1 && folder.back() == plat::kPathSep) folder.pop_back();
  return folder;
}

// ---------------------------------------------------------------- start-up

// The language module as Mendora4 chooses it. Where the suite's language
// setting is missing (a fresh install), the English module of our own folder.
plat::CResourceModule* LoadLanguage(CRecoverApp& app) {
  plat::_struct_reg_value value;
  const int status = plat::RegQueryValue(GetLanguageValueName(), value);
  const bool bMissing = status == plat::kRegNoKey || status == plat::kRegNoValue;
  plat::CResourceModule* module = app.LoadLanguageModule();
  if (!module && bMissing) module = plat::LoadResourceModule(GetModuleNameByCode(kLangEnglish));
  if (bMissing && module) {
    Error("the language setting of the recorder suite was not found; using English (" +
          GetModuleNameByCode(kLangEnglish) + ").\n  The setting is " +
          plat::RegDwordHowTo(GetLanguageValueName(), kLangEnglish) + " (2 is English).");
  }
  return module;
}

// The folder to work on: --folder, else as the dialog chooses it (the folder
// of an unfinished repair, else the save folder, else the program folder).
// "" with a message when it is no folder.
std::string ChooseFolder(const std::string& given, int& repairDate) {
  // given is empty only when --folder was not given (main refuses --folder "").
  const std::string exeFolder = ExeFolder();
  const std::string saveFolder = plat::GetProfileString("MAIN", "SaveFolder", exeFolder, g_strConfigPath);
  repairDate = 0;
  const std::string date = plat::GetProfileString("MAIN", "RepairDate", "", g_strConfigPath);
  if (IsDigitString(date)) repairDate = ToNumber(date);
  std::string folder = given;
  if (folder.empty()) {
    if (repairDate > 0) {
      folder = plat::GetProfileString("MAIN", "RepairFolder", saveFolder, g_strConfigPath);
      if (folder.empty()) folder = saveFolder;
    } else {
      folder = saveFolder;
    }
  }
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec || folder.empty()) {
    Error("not a folder: \"" + folder + "\"");
    return {};
  }
  while (absolute.size() > 1 && absolute.back() == plat::kPathSep) absolute.pop_back();
  if (plat::GetPathKind(absolute) != plat::EPathKind::Folder) {
    Error("the folder \"" + absolute + "\" does not exist or is not a folder" +
          (given.empty() ? " (taken from the settings file " + g_strConfigPath + "; give one with --folder)" : ""));
    return {};
  }
  return absolute;
}

// The day folders of folder as the dialog lists them, ascending.
std::vector<int> ListDays(const std::string& folder) {
  std::vector<int> days;
  CSortStringArray names;
  if (FindFileList(folder, "zel_????????", names) != 0) return days;
  for (const std::string& name : names) {
    if (name.size() < 8) continue;
    const std::string digits = name.substr(name.size() - 8);
    if (!IsDigitString(digits)) continue;
    const int day = ToNumber(digits);
    days.insert(std::lower_bound(days.begin(), days.end(), day), day);
  }
  return days;
}

// ---------------------------------------------------------------- list

// Rows of a table of a database opened read-only; -1 when it cannot be read.
long long CountRows(const std::string& db, const char* table) {
  sqlite3* h = nullptr;
  long long n = -1;
  // Through the file system's SQLite files, which open regular files only:
  // a FIFO of that name never blocks the listing.
  if (rcvdb::OpenSqlite(db, SQLITE_OPEN_READONLY, &h, plat::SystemFileSystem()) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return n;
}

int RunList(const std::string& folder, int repairDate) {
  const std::vector<int> days = ListDays(folder);
  const std::string base = IndexBaseFolder(folder);
  std::printf("folder: %s\nindex databases below: %s\n", folder.c_str(), base.c_str());
  if (days.empty()) {
    std::printf("no day folders (zel_YYYYMMDD)\n");
    return EXIT_DONE;
  }
  std::printf("%-10s  %-4s  %-3s  %-6s  %10s  %10s\n", "day", "live", "new", "backup", "cnt_tb", "idx_tb");
  auto rows = [](long long n) { return n < 0 ? std::string("?") : std::to_string(n); };
  for (int day : days) {
    const std::string dayFolder = GetRecordPath(base, day, -1, -1, -1, "");
    const std::string stem = plat::JoinPath(dayFolder, std::to_string(day));
    const plat::_struct_file_status status = plat::GetFileStatus(stem + ".db");
    const bool live = status.nKind == plat::EPathKind::File && status.bRegular;
    if (status.nKind == plat::EPathKind::File && !live) Error(stem + ".db: not a regular file, left alone");
    const bool fresh = plat::PathExists(stem + "_new.db");
    const bool backup = plat::PathExists(stem + "_bak.db");
    std::string cnt = "-", idx = "-";
    if (live) {
      cnt = rows(CountRows(stem + ".db", "cnt_tb"));
      idx = rows(CountRows(stem + ".db", "idx_tb"));
    }
    std::printf("%-10s  %-4s  %-3s  %-6s  %10s  %10s%s\n", DayLabel(day).c_str(), live ? "yes" : "no",
                fresh ? "yes" : "no", backup ? "yes" : "no", cnt.c_str(), idx.c_str(),
                day == repairDate ? LoadStringAnsi(IDS_UNFINISHED_REPAIR).c_str() : "");
  }
  return EXIT_DONE;
}

// ---------------------------------------------------------------- rebuild

// The days of folder to rebuild (every day of days when none are chosen);
// false after saying which chosen day has no folder.
bool ChooseDays(const _struct_cli_options& options, const std::string& folder, const std::vector<int>& days,
                std::vector<int>& chosenDays) {
  std::set<int> chosen;
  for (const std::string& text : options.arDays) {
    int day = 0;
    ParseDay(text, day);
    if (!std::binary_search(days.begin(), days.end(), day)) {
      Error("no day folder zel_" + text + " in \"" + folder + "\"");
      return false;
    }
    chosen.insert(day);
  }
  for (int day : days) {
    if (chosen.empty() || chosen.count(day)) chosenDays.push_back(day);
  }
  return true;
}

// The day records of process, one per day of days; the indices of those of
// chosenDays are the run's chosen days.
std::vector<int> SetUpDays(CRecoverProcess& process, const std::vector<int>& days,
                           const std::vector<int>& chosenDays) {
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  CItemInfoArray items;
  std::vector<int> select;
  for (int day : days) {
    if (std::binary_search(chosenDays.begin(), chosenDays.end(), day)) select.push_back(static_cast<int>(items.size()));
    items.push_back({day, 0, waiting, 0, 0});
  }
  process.SetItems(std::move(items));
  return select;
}

// A dry run works on a scratch copy of the chosen days (see CDryRunScratch)
// through a file system that can change nothing else; the real run on the
// store, with the quarantine as the removal of its recording files.
int RunRebuild(const _struct_cli_options& options, const std::string& folder, CLogWriter& log) {
  const std::vector<int> days = ListDays(folder);
  if (days.empty()) {
    Error("no day folders (zel_YYYYMMDD) in \"" + folder + "\"");
    return EXIT_USAGE;
  }
  std::vector<int> chosenDays;
  if (!ChooseDays(options, folder, days, chosenDays)) return EXIT_USAGE;

  std::unique_ptr<m4cli::CDryRunScratch> scratch;
  if (options.bDryRun) {
    scratch = std::make_unique<m4cli::CDryRunScratch>();
    if (const std::string problem = scratch->Make(folder, chosenDays); !problem.empty()) {
      Error(problem);
      return EXIT_DAY_FAILED;
    }
  } else {
    // As the dialog does at its start: the folder being repaired is recorded,
    // and an earlier unfinished repair is taken up by this run.
    if (!plat::WriteProfileString("MAIN", "RepairFolder", folder, g_strConfigPath))
      WRITE_LOG(log, LOG_INF, -1, "{1021}OnInitDialog() Repair Folder Name Write Error. ");
    if (!plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", g_strConfigPath))
      WRITE_LOG(log, LOG_INF, -1, "{1022}OnInitDialog() Repair Date Write Error. ");
  }
  const std::string workFolder = scratch ? scratch->StoreFolder() : folder;
  CScratchOnlyFileSystem scratchOnly(workFolder);
  CRecoverProcess process(scratch ? static_cast<plat::CFileSystem&>(scratchOnly) : plat::SystemFileSystem());
  _struct_run_options runOptions;
  runOptions.bDeleteUnregistered = options.bDeleteUnregistered;
  // A dry run reads and records into its copy of the settings file.
  runOptions.settingsFile = scratch ? CSettingsFile(scratch->SettingsFile()) : CSettingsFile::Program();
  process.BeginRun(workFolder, SetUpDays(process, days, chosenDays), runOptions);
  m4cli::CFileActionReport report;
  process.m_fnFileAction = [&report](const _struct_file_action& action) { report.Add(action); };
  std::unique_ptr<CQuarantine> quarantine;
  if (!options.strQuarantine.empty()) quarantine = std::make_unique<CQuarantine>(folder, options.strQuarantine);
  if (quarantine && !scratch) {
    process.m_recordFile.SetRemoval([&quarantine](const std::string& path, plat::CFileSystem& fileSystem) {
      return quarantine->Move(path, fileSystem);
    });
  }

  if (scratch) {
    std::printf("dry run: nothing is changed in %s or in the settings file; the %zu chosen day(s) are copied to %s "
                "and rebuilt there\n",
                folder.c_str(), process.GetSelect().size(), plat::FolderOf(workFolder).c_str());
    WRITE_LOG(log, LOG_INF, -1, "{1029}Dry Run [path:%s][copy:%s]", folder.c_str(), workFolder.c_str());
  } else {
    std::printf("rebuilding %zu day(s) of %s\n", process.GetSelect().size(), folder.c_str());
  }
  WRITE_LOG(log, LOG_INF, -1, "{1000}Start Recover");
  if (plat::GetPathKind(log.TodayFilePath()) != plat::EPathKind::File)
    Error("the log " + log.TodayFilePath() + " cannot be written; the log lines of this run are lost");
  const int result = RunProcess(process, log);
  m4cli::PrintSummary(process, result == 2);
  if (scratch) report.PrintDryRun(process, workFolder, quarantine.get());
  if (quarantine && !scratch) m4cli::PrintQuarantined(*quarantine);
  // A dry run's failed day is told from its copy: no look at the store's folders.
  m4cli::ReportFailedDays(process, IndexBaseFolder(folder), !scratch, log);
  if (const std::string refusal = process.DeleteRefusal(); !refusal.empty())
    Error("--delete-unregistered deleted nothing: " + refusal + "; every camera would have counted as unregistered");

  bool bAllDone = true;
  for (int index : process.GetSelect()) bAllDone = bAllDone && process.GetItem(index).bDone;
  if (const std::string refused = scratchOnly.FirstRefused(); scratch && !refused.empty()) {
    Error("the dry run was kept from changing " + refused + ", outside its copy; its report is not to be trusted");
    bAllDone = false;
  }
  if (scratch) std::printf("dry run: nothing was changed in %s or in the settings file\n", folder.c_str());
  if (result == 2) {
    WRITE_LOG(log, LOG_INF, -1, "{1008}Cancel Done");
    return EXIT_CANCELLED;
  }
  WRITE_LOG(log, LOG_INF, -1, bAllDone ? "{1006}Recover Done" : "{1008}Cancel Done");
  return bAllDone ? EXIT_DONE : EXIT_DAY_FAILED;
}

// --quarantine DIR: made absolute, refused inside the save folder (the walk
// would take its files for the store's), and created unless it is a dry
// run. False after saying why it cannot be used.
bool PrepareQuarantine(_struct_cli_options& options, const std::string& folder) {
  if (options.strQuarantine.empty()) return true;
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(options.strQuarantine, ec).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == plat::kPathSep) absolute.pop_back();
  if (ec) {
    Error("--quarantine: not a folder: \"" + options.strQuarantine + "\"");
    return false;
  }
  if (plat::IsSameOrInside(absolute, folder)) {
    Error("--quarantine " + absolute + " lies inside the save folder " + folder +
          ", whose walk would take its files for recordings; choose a folder outside it");
    return false;
  }
  const plat::EPathKind kind = plat::GetPathKind(absolute);
  if (kind != plat::EPathKind::Folder && kind != plat::EPathKind::Missing) {
    Error("--quarantine " + absolute + " is not a folder");
    return false;
  }
  if (kind == plat::EPathKind::Missing && !options.bDryRun) {
    std::filesystem::create_directories(absolute, ec);
    if (ec) {
      Error("--quarantine " + absolute + " cannot be made: " + ec.message());
      return false;
    }
  }
  options.strQuarantine = absolute;
  return true;
}

// The delete option needs the settings file's cameras: without them every
// camera would count as unregistered. True after saying why it is refused
// (standard error and the log).
bool RefuseDeleteWithoutCameras(CLogWriter& log) {
  const std::string problem = CameraSettingsProblem(g_strConfigPath);
  if (problem.empty()) return false;
  Error("--delete-unregistered needs the cameras of the settings file " + g_strConfigPath + ", which " + problem +
        ": every camera would count as unregistered; nothing was done");
  WRITE_LOG(log, LOG_ERR, -1,
            "{3034}DeleteData() Not Done: the settings file %s %s; every camera would count as unregistered, "
            "nothing is deleted",
            g_strConfigPath.c_str(), problem.c_str());
  return true;
}

// Statuses and their meaning, for the help of each subcommand.
constexpr const char* kExitShared =
    "2 usage error,\n3 Mendora4 or another mendora4-cli is running (or the lock cannot be taken),\n"
    "4 no language module could be loaded";

// An unknown word where the subcommand belongs: true after saying so.
bool RefuseUnknownSubcommand(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  const std::string word = argv[1];
  if (word == "rebuild" || word == "list") return false;
  Error("unknown subcommand \"" + word + "\"; the subcommands are rebuild and list (see " + kProgram + " --help)");
  return true;
}

// The subcommands, their options and the help's exit statuses.
struct _struct_cli_commands {
  CLI::App* pRebuild = nullptr;
  CLI::App* pList = nullptr;
  CLI::Option* pRebuildFolder = nullptr;
  CLI::Option* pListFolder = nullptr;
  CLI::Option* pQuarantine = nullptr;
};

_struct_cli_commands DefineCommands(CLI::App& app, _struct_cli_options& options) {
  CLI::App* rebuild = app.add_subcommand("rebuild", "Rebuild the index of the chosen days (default: every day)");
  CLI::Option* rebuildFolder =
      rebuild
          ->add_option("--folder", options.strFolder,
                       "Save folder to repair (default: the folder of an unfinished repair, else \"SaveFolder\" of "
                       "the settings file, else the program folder)")
          ->type_name("DIR");
  rebuild
      ->add_option("--day", options.arDays, "A day to rebuild, YYYYMMDD; repeat for more days (default: every day)")
      ->type_name("YYYYMMDD")
      ->check([](const std::string& text) {
        int day = 0;
        return ParseDay(text, day) ? std::string() : "not a day in the form YYYYMMDD: " + text;
      });
  rebuild->add_flag("--delete-unregistered", options.bDeleteUnregistered,
                    "Delete the recordings of cameras that have no \"Address\" in the settings file (refused, nothing "
                    "done, when the settings file is missing, unreadable or without camera sections)");
  rebuild->add_flag("--dry-run", options.bDryRun,
                    "Change nothing: rebuild a copy of the chosen days in the temporary folder (TMPDIR) and print per "
                    "day what would be repaired, joined and deleted, with the reasons, and the index it would write; "
                    "the store and the settings file stay as they are, the log gets the run's lines");
  rebuild
      ->add_option("--quarantine", options.strQuarantine,
                   "Move the recording files the rebuild deletes into DIR (created when missing; outside the save "
                   "folder) below their path in the save folder, never overwriting a file there (a taken name gets "
                   "~1, ~2, ... before .zel), and list them at the end; with --dry-run, say where each would go")
      ->type_name("DIR");
  rebuild->add_flag("--close-recorder", options.bCloseRecorder,
                    "Close the recorder programs (zelcore4, zel4) as Mendora4 does and start the recorder again at "
                    "the end (without it, a rebuild is refused while one runs)");
  rebuild->footer(std::string("Exit status: 0 every chosen day was rebuilt (--dry-run: would be),\n1 a day failed "
                              "and kept its old index (also when the disk is full or read-only: no recording file is "
                              "deleted then; with --quarantine also when a file could not be moved: it stays), ") +
                  kExitShared + ",\n5 a recorder program runs (see --close-recorder), 130 stopped by Ctrl-C or SIGTERM.");
  CLI::App* list = app.add_subcommand("list", "List the day folders and the state of their index databases");
  CLI::Option* listFolder =
      list->add_option("--folder", options.strFolder, "Save folder to list (default: as for rebuild)")->type_name("DIR");
  list->footer(std::string("Exit status: 0 listed, ") + kExitShared + ".");
  // Set after the subcommands, which would otherwise show it as their own.
  app.footer(std::string("Exit status: 0 done, 1 a day failed (rebuild), ") + kExitShared +
             ",\n5 a recorder program runs (rebuild), 130 stopped by Ctrl-C or SIGTERM (rebuild).");
  return {rebuild, list, rebuildFolder, listFolder, rebuild->get_option("--quarantine")};
}

// Options that parse but cannot be carried out together (said on standard
// error); sets bFolderGiven.
bool RefuseOptionsThatCannotGoTogether(const _struct_cli_commands& commands, _struct_cli_options& options) {
  if (options.bDryRun && options.bCloseRecorder) {
    Error("--dry-run changes nothing and closes no program: leave out --close-recorder");
    return true;
  }
  if (commands.pQuarantine->count() > 0 && options.strQuarantine.empty()) {
    Error("--quarantine needs a folder; an empty one is refused");
    return true;
  }
  options.bFolderGiven = commands.pRebuildFolder->count() > 0 || commands.pListFolder->count() > 0;
  if (options.bFolderGiven && options.strFolder.empty()) {
    Error("--folder needs a folder; an empty one is refused (leave --folder out to use the settings' folder)");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string version = "unknown";
  GetVersionText(plat::GetModuleFilePath(), version);

  CLI::App app{"Rebuilds the per-day index databases of a recording store from its recording files, as\n"
               "Mendora4 does: damaged files are repaired in place (or deleted when they cannot be),\n"
               "split files are joined, and each day's new index replaces the old one only when it is\n"
               "complete. Settings, language modules and logs are found beside this program.",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + version, "Show the version and exit");
  app.require_subcommand(1);

  _struct_cli_options options;
  const _struct_cli_commands commands = DefineCommands(app, options);
  if (RefuseUnknownSubcommand(argc, argv)) return EXIT_USAGE;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? EXIT_DONE : EXIT_USAGE;
  }
  if (RefuseOptionsThatCannotGoTogether(commands, options)) return EXIT_USAGE;

  // Settings file and log, as Mendora4 finds them.
  SetConfigPath(ExeFolder() + "/etc/config4.ini");
  const bool bNoSettings = plat::GetPathKind(g_strConfigPath) != plat::EPathKind::File;
  CLogWriter log;
  if (options.bDeleteUnregistered && RefuseDeleteWithoutCameras(log)) return EXIT_USAGE;
  load_config();

  CRecoverApp shell;
  plat::CResourceModule* module = LoadLanguage(shell);
  if (!module) {
    Error("no language module could be loaded (looked for " + GetModuleNameByCode(kLangEnglish) + " in " +
          ExeFolder() + ")");
    return EXIT_NO_LANGUAGE;
  }
  shell.m_hLangModule = module;
  SetResourceModule(module);

  const std::string mutexName = plat::SystemHasGlobalNamespace() ? kGlobalMutexName : kMutexName;
  const int rc = plat::NamedMutexCreate(mutexName, g_hMutex);
  if (rc == plat::kMutexAlreadyExists) {
    Error("Mendora4 or another mendora4-cli is running (it holds " + plat::NamedMutexLocation(mutexName) +
          "); try again when it has ended");
    return EXIT_OTHER_INSTANCE;
  }
  if (rc != plat::kMutexOk) {
    Error("the single-instance lock " + plat::NamedMutexLocation(mutexName) + " cannot be taken: " +
          plat::ErrorText(rc));
    return EXIT_OTHER_INSTANCE;
  }

  if (bNoSettings) {
    Error("the settings file " + g_strConfigPath + " was not found: no save folder and no camera settings are known" +
          (options.bFolderGiven ? "" : " (give the save folder with --folder)"));
  }
  int repairDate = 0;
  const std::string folder = ChooseFolder(options.strFolder, repairDate);
  int status = EXIT_USAGE;
  std::string restart;
  if (!folder.empty() && commands.pList->parsed()) {
    status = RunList(folder, repairDate);
  } else if (!folder.empty()) {
    std::string message;
    const bool bRefused = RefuseBesideRecorder(options.bCloseRecorder, log, message, restart);
    if (!message.empty()) Error(message);
    if (bRefused) {
      status = EXIT_RECORDER_RUNNING;
    } else if (PrepareQuarantine(options, folder)) {
      status = RunRebuild(options, folder, log);
    }
  }
  if (bNoSettings && plat::GetPathKind(g_strConfigPath) == plat::EPathKind::File) {
    Error("the settings file " + g_strConfigPath + " was created to record this repair");
  }
  plat::NamedMutexRelease(g_hMutex);
  g_hMutex = nullptr;
  if (const std::string message = StartRecorderAgain(ExeFolder(), restart, log); !message.empty()) Error(message);
  SetResourceModule(nullptr);
  return status;
}
