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
#include "RebuildCommand.h"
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

int RunList(const std::string& folder, int repairDate, bool bJson, const std::string& version) {
  const std::vector<int> days = ListDays(folder);
  const std::string base = IndexBaseFolder(folder);
  m4cli::CJsonLines json(bJson ? m4cli::MachineOutput() : stdout, bJson);
  m4cli::CJson start = m4cli::Event("start");
  start["command"] = "list";
  start["version"] = version;
  m4cli::PutPath(start, "folder", folder);
  m4cli::PutPath(start, "index_folder", base);
  start["days"] = m4cli::CJson::array();
  for (int day : days) start["days"].push_back(m4cli::DayText(day));
  json.Write(start);
  std::printf("folder: %s\nindex databases below: %s\n", folder.c_str(), base.c_str());
  if (days.empty()) std::printf("no day folders (zel_YYYYMMDD)\n");
  if (!days.empty())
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
    long long cntRows = -1, idxRows = -1;
    if (live) {
      cntRows = CountRows(db.strLive, EIndexTable::Cnt);
      idxRows = CountRows(db.strLive, EIndexTable::Idx);
    }
    const std::string cnt = live ? rows(cntRows) : "-", idx = live ? rows(idxRows) : "-";
    std::printf("%-10s  %-4s  %-3s  %-6s  %10s  %10s%s\n", DayLabel(day).c_str(), live ? "yes" : "no",
                fresh ? "yes" : "no", backup ? "yes" : "no", cnt.c_str(), idx.c_str(),
                day == repairDate ? LoadStringAnsi(IDS_UNFINISHED_REPAIR).c_str() : "");
    m4cli::CJson listed = m4cli::Event("listed");
    listed["day"] = m4cli::DayText(day);
    listed["live"] = live;
    listed["new"] = fresh;
    listed["backup"] = backup;
    listed["cnt_rows"] = cntRows >= 0 ? m4cli::CJson(cntRows) : m4cli::CJson(nullptr);
    listed["idx_rows"] = idxRows >= 0 ? m4cli::CJson(idxRows) : m4cli::CJson(nullptr);
    listed["unfinished_repair"] = day == repairDate;
    json.Write(listed);
  }
  std::fflush(stdout);
  m4cli::CJson summary = m4cli::Event("summary");
  summary["exit"] = EXIT_DONE;
  json.Write(summary);
  return EXIT_DONE;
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
  if (!commands.pList->parsed()) {
    // The log (and the journal beside it) of this user, before the rebuild's first line.
    if (const std::string where = ChooseLogFolder(log.LogFolder()); !where.empty()) Error(where);
    // --resume without --folder: the folder of the stopped run.
    if (options.bResume && !options.bFolderGiven) options.strFolder = m4cli::ResumeFolder(log.LogFolder());
  }
  int repairDate = 0;
  const std::string folder = ChooseFolder(options.strFolder, repairDate);
  int status = EXIT_USAGE;
  std::string restart;
  if (!folder.empty() && commands.pList->parsed()) {
    status = RunList(folder, repairDate, options.bJson, version);
  } else if (!folder.empty()) {
    std::string message;
    const bool bRefused = RefuseBesideRecorder(options.bCloseRecorder, log, message, restart);
    if (!message.empty()) Error(message);
    if (bRefused) {
      status = EXIT_RECORDER_RUNNING;
    } else if (m4cli::PrepareQuarantine(options, folder)) {
      status = m4cli::RunRebuild(options, folder, log, version);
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
