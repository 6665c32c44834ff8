// mendora4-cli: the headless front end of the index repair.
//
//   mendora4-cli rebuild [--folder DIR] [--day YYYYMMDD]... [--delete-unregistered] [--close-recorder]
//                        [--dry-run] [--quarantine DIR] [--wait SECONDS] [--config FILE]
//   mendora4-cli list [--folder DIR] [--config FILE]
//   mendora4-cli verify [--folder DIR] [--day YYYYMMDD]... [--json] [--config FILE]
//
// Installed beside Mendora4: the settings file, the language modules, the
// log folder and the index mirror folder are all found from its own folder,
// and a rebuild holds the same single-instance lock, so the two never run
// together; list and verify only read and run beside either.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <filesystem>
#include <set>
#include <string>
#include <chrono>
#include <future>
#include <vector>

#include "CliCommands.h"
#include "CliStore.h"
#include "LanguageModule.h"
#include "LogWriter.h"
#include "PlatConsole.h"
#include "PlatResource.h"
#include "PlatShell.h"
#include "PlatUtf8Path.h"
#include "Platform.h"
#include "AppOptions.h"
#include "RecoverCommon.h"
#include "PlatLinks.h"
#include "RcvDataBaseManager.h"
#include "ResourceText.h"
#include "DryRunGuard.h"
#include "RebuildReport.h"
#include "RecoverProcess.h"
#include "LogLocation.h"
#include "RunRecord.h"
#include "RecorderPrograms.h"
#include "ProgressReport.h"
#include "RunView.h"
#include "InstanceLock.h"
#include "VerifyCommand.h"
#include "VersionText.h"

namespace {

using m4cli::DayLabel;
using m4cli::Error;
using m4cli::IndexBaseFolder;
using m4cli::kProgram;

using namespace m4cli;  // the exit statuses and the options

constexpr unsigned IDS_UNFINISHED_REPAIR = 71;

// The program folder without its trailing separator.
std::string ExeFolder() {
  std::string folder = plat::GetProgramFolder();
  while (folder.size() > 1 && folder.back() == plat::kPathSep) folder.pop_back();
  return folder;
}

// ---------------------------------------------------------------- start-up

// The language module as Mendora4 chooses it. Where the suite's language
// setting is missing (a fresh install), the English module of our own folder.
plat::CResourceModule* LoadLanguage(CLogWriter& log) {
  plat::_struct_reg_value value;
  const int status = plat::RegQueryValue(GetLanguageValueName(), value);
  const bool bMissing = status == plat::kRegNoKey || status == plat::kRegNoValue;
  plat::CResourceModule* module = LoadLanguageModule(log, GetProgramName());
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

// ---------------------------------------------------------------- list

long long CountRows(const std::string& db, EIndexTable table) {
  // A FIFO of that name never blocks the listing (regular files only).
  return CountIndexTableRows(db, table, plat::SystemFileSystem());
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
    const _struct_day_db_paths db = GetDayDbPaths(dayFolder, day);
    const plat::_struct_file_status status = plat::GetFileStatus(db.strLive);
    const bool live = status.nKind == plat::EPathKind::File && status.bRegular;
    if (status.nKind == plat::EPathKind::File && !live) Error(db.strLive + ": not a regular file, left alone");
    const bool fresh = plat::PathExists(db.strNew);
    const bool backup = plat::PathExists(db.strBackup);
    std::string cnt = "-", idx = "-";
    if (live) {
      cnt = rows(CountRows(db.strLive, EIndexTable::Cnt));
      idx = rows(CountRows(db.strLive, EIndexTable::Idx));
    }
    std::printf("%-10s  %-4s  %-3s  %-6s  %10s  %10s%s\n", DayLabel(day).c_str(), live ? "yes" : "no",
                fresh ? "yes" : "no", backup ? "yes" : "no", cnt.c_str(), idx.c_str(),
                day == repairDate ? LoadStringAnsi(IDS_UNFINISHED_REPAIR).c_str() : "");
  }
  return EXIT_DONE;
}

// ---------------------------------------------------------------- rebuild

// The exit status of a run ended by a stop request: as a shell reports a
// program the signal ended (Ctrl-C's where the system names none).
int StopStatus() { return EXIT_SIGNAL_BASE + (plat::GetStopSignal() > 0 ? plat::GetStopSignal() : 2); }

// Before a dry run copies anything: stop requests are taken from now on (a
// stop during the copy removes it), a temporary folder inside the store is
// refused, and the copies of dry runs that were ended before they could
// remove them are removed (and said). EXIT_DONE to go on.
int PrepareDryRun(const std::string& folder) {
  plat::InstallStopRequestHandler();
  if (const std::string problem = m4cli::TempFolderInsideStoreProblem(folder); !problem.empty()) {
    Error(problem);
    return EXIT_DRY_RUN_NOT_RUN;
  }
  std::vector<std::string> problems;
  for (const std::string& removed : m4cli::RemoveStoppedDryRunCopies(problems))
    std::printf("dry run: removed %s, the copy of a dry run that was stopped\n", removed.c_str());
  for (const std::string& problem : problems)
    Error("the copy of a dry run that was stopped cannot be removed: " + problem);
  return EXIT_DONE;
}

// After a dry run: the days the real run would fail because this user may
// not change a place it must change, said on standard error. False when there is one.
bool ReportDaysThisUserCannotChange(const CRecoverProcess& process, const m4cli::CFileActionReport& report,
                                    const std::string& workFolder, const std::string& folder) {
  const std::map<int, std::string> days =
      m4cli::DaysThisUserCannotChange(process, report.Actions(), workFolder, folder, IndexBaseFolder(folder));
  for (const auto& [day, place] : days) {
    Error("day " + std::to_string(day) + " would fail in the real rebuild: " + place +
          " cannot be changed by this user (a read-only file system, or no write permission)");
  }
  return days.empty();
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

// Where --json writes: the standard output as it was when the program
// started; the first call turns the program's standard output to its
// standard error, where the human text then goes.
std::FILE* MachineOutput() {
  static std::FILE* const kOut = plat::DivertStdoutToStderr();
  return kOut ? kOut : stdout;
}

// The end of every run names its log.
void PrintLogPath(const CLogWriter& log) {
  const std::string file = log.TodayFilePath();
  if (plat::GetPathKind(file) == plat::EPathKind::File) {
    std::printf("log: %s\n", file.c_str());
  } else {
    std::printf("log: none (%s cannot be written)\n", file.c_str());
  }
}

// A dry run works on a scratch copy of the chosen days (see CDryRunScratch)
// through a file system that can change nothing else; the real run on the
// store, with the quarantine as the removal of its recording files.
int RunRebuild(const _struct_cli_options& options, const std::string& folder, CLogWriter& log,
               const std::string& version) {
  const std::vector<int> days = ListDays(folder);
  if (days.empty()) {
    Error("no day folders (zel_YYYYMMDD) in \"" + folder + "\"");
    return EXIT_USAGE;
  }
  std::vector<int> chosenDays;
  if (!ChooseDays(options.arDays, folder, days, chosenDays)) return EXIT_USAGE;

  std::unique_ptr<m4cli::CDryRunScratch> scratch;
  if (options.bDryRun) {
    if (const int status = PrepareDryRun(folder); status != EXIT_DONE) return status;
    scratch = std::make_unique<m4cli::CDryRunScratch>();
    if (const std::string problem = scratch->Make(folder, chosenDays); !problem.empty()) {
      Error(problem);
      return plat::IsStopRequested() ? StopStatus() : EXIT_DRY_RUN_NOT_RUN;
    }
  } else {
    // As the dialog does at its start: the folder being repaired is recorded,
    // and an earlier unfinished repair is taken up by this run.
    if (!plat::WriteProfileString("MAIN", "RepairFolder", folder, g_strConfigPath)) {
      WRITE_LOG(log, LOG_INF, -1, "{1021}OnInitDialog() Repair Folder Name Write Error. ");
      Error("the settings file " + g_strConfigPath + " cannot be written: this repair's keys (RepairFolder, "
            "RepairDate, the end-of-run keys) are not recorded there");
    }
    if (!plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", g_strConfigPath))
      WRITE_LOG(log, LOG_INF, -1, "{1022}OnInitDialog() Repair Date Write Error. ");
  }
  const std::string workFolder = scratch ? scratch->StoreFolder() : folder;
  CScratchOnlyFileSystem scratchOnly(workFolder);
  plat::CFileSystem& fileSystem = scratch ? static_cast<plat::CFileSystem&>(scratchOnly) : plat::SystemFileSystem();
  CRecoverProcess process(fileSystem);
  _struct_run_options runOptions;
  runOptions.bDeleteUnregistered = options.bDeleteUnregistered;
  // A dry run reads and records into its copy of the settings file.
  runOptions.settingsFile = scratch ? CSettingsFile(scratch->SettingsFile()) : CSettingsFile::Program();
  process.BeginRun(workFolder, SetUpDays(process, days, chosenDays), runOptions);
  std::unique_ptr<CQuarantine> quarantine;
  if (!options.strQuarantine.empty()) quarantine = std::make_unique<CQuarantine>(folder, options.strQuarantine);
  m4cli::CJsonLines json(options.bJson ? MachineOutput() : stdout, options.bJson);
  const m4cli::_struct_run_request request{folder,         chosenDays, options.bDryRun, options.bDeleteUnregistered,
                                           options.bCloseRecorder, options.strQuarantine, version};
  m4cli::CRunRecord record(log, json, request, workFolder, quarantine.get());
  m4cli::CProgressReport progress(
      m4cli::ListProgressDays(process, fileSystem, GetRecordPath(workFolder, -1, -1, -1, -1, "")), json,
      plat::IsStdoutTerminal(), false);
  process.m_fnDayStarted = [&progress](int index) { progress.DayStarted(index); };
  process.m_fnFileDone = [&progress] { progress.FileDone(); };
  process.m_fnDayEnded = [&progress, &record, &process](int index, EDayOutcome outcome) {
    record.OnDayEnded(process, index, outcome);
    progress.DayEnded();
  };
  m4cli::CFileActionReport report;
  process.m_fnFileAction = [&report, &record](const _struct_file_action& action) {
    report.Add(action);
    record.OnFileAction(action);
  };
  if (quarantine && !scratch) {
    process.m_recordFile.SetRemoval([&quarantine](const std::string& path, plat::CFileSystem& fileSystem) {
      return quarantine->Move(path, fileSystem);
    });
    for (const std::string& leftover : quarantine->RemoveLeftovers(plat::SystemFileSystem())) {
      std::printf("quarantine: removed %s, the temporary copy of a move that was stopped\n", leftover.c_str());
      WRITE_LOG(log, LOG_INF, -1, "{1307}Quarantine Leftover Of A Stopped Move Removed [path:%s]", leftover.c_str());
    }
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
  record.Start(progress.FilesTotal());
  if (plat::GetPathKind(log.TodayFilePath()) != plat::EPathKind::File)
    Error("the log " + log.TodayFilePath() + " cannot be written; the log lines of this run are lost");
  const int result = RunProcess(process, log, progress);
  m4cli::PrintSummary(process, result == 2);
  std::printf("elapsed %s\n", progress.ElapsedText().c_str());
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
  if (scratch && !ReportDaysThisUserCannotChange(process, report, workFolder, folder)) bAllDone = false;
  if (scratch) std::printf("dry run: nothing was changed in %s or in the settings file\n", folder.c_str());
  const int status = result == 2 ? StopStatus() : bAllDone ? EXIT_DONE : EXIT_DAY_FAILED;
  WRITE_LOG(log, LOG_INF, -1, result != 2 && bAllDone ? "{1006}Recover Done" : "{1008}Cancel Done");
  if (result == 2 && !scratch) m4cli::PrintStopAccount(process);
  record.End(process, result == 2, status);
  PrintLogPath(log);
  return status;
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

// --config FILE made absolute, else the program folder's settings file.
std::string SettingsPath(const _struct_cli_options& options) {
  if (options.strConfig.empty()) return ExeFolder() + "/etc/config4.ini";
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(options.strConfig, ec).lexically_normal().string();
  return ec ? options.strConfig : absolute;
}

// verify: a look that changes nothing anywhere, so no log line, no lock
// file and no settings key; it needs no language module.
int Verify(const _struct_cli_options& options, const std::string& version) {
  CLogWriter::SetAllOff(true);
  int repairDate = 0;
  const std::string folder = ChooseFolder(options.strFolder, repairDate);
  if (folder.empty()) return EXIT_USAGE;
  return RunVerify(folder, options.arDays, options.bJson, version);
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

  // Settings file and log, as Mendora4 finds them (or the settings file named).
  SetConfigPath(SettingsPath(options));
  if (const std::string problem = SettingsFileSizeProblem(g_strConfigPath); !problem.empty()) {
    Error("the settings file " + g_strConfigPath + " " + problem + "; nothing was done");
    return EXIT_USAGE;
  }
  if (commands.pVerify->parsed()) return Verify(options, version);
  const bool bNoSettings = plat::GetPathKind(g_strConfigPath) != plat::EPathKind::File;
  CLogWriter log;
  if (options.bDeleteUnregistered && RefuseDeleteWithoutCameras(log)) return EXIT_USAGE;
  load_config();

  plat::CResourceModule* module = LoadLanguage(log);
  if (!module) {
    Error("no language module could be loaded (looked for " + GetModuleNameByCode(kLangEnglish) + " in " +
          ExeFolder() + ")");
    return EXIT_NO_LANGUAGE;
  }
  // Freed when main returns (after it stopped being the resource module).
  const std::unique_ptr<plat::CResourceModule, void (*)(plat::CResourceModule*)> languageModule(
      module, &plat::FreeResourceModule);
  SetResourceModule(module);

  // list only reads: it runs beside a rebuild.
  if (!commands.pList->parsed() && !m4cli::TakeInstanceLock(options.nWaitSeconds, g_hMutex)) return EXIT_OTHER_INSTANCE;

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
      if (const std::string where = ChooseLogFolder(log.LogFolder()); !where.empty()) Error(where);
      status = RunRebuild(options, folder, log, version);
    }
  }
  if (bNoSettings && plat::GetPathKind(g_strConfigPath) == plat::EPathKind::File) {
    Error("the settings file " + g_strConfigPath + " was created to record this repair");
  }
  plat::NamedMutexRelease(g_hMutex);
  g_hMutex = nullptr;
  // A recorder left stopped stops recording: that outweighs every other outcome.
  std::string restarted;
  if (!StartRecorderAgain(ExeFolder(), restart, log, restarted)) status = EXIT_RECORDER_NOT_RESTARTED;
  if (!restarted.empty()) Error(restarted);
  SetResourceModule(nullptr);
  return status;
}
