#include "RebuildCommand.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "CliStore.h"
#include "DryRunGuard.h"
#include "JsonEvents.h"
#include "PlatConsole.h"
#include "PlatLinks.h"
#include "PlatShell.h"
#include "Platform.h"
#include "ProgressReport.h"
#include "RebuildReport.h"
#include "RecoverCommon.h"
#include "RecoverProcess.h"
#include "ResourceText.h"
#include "RunJournal.h"
#include "RunRecord.h"
#include "RunView.h"

namespace m4cli {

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

namespace {

// The exit status of a run ended by a stop request: as a shell reports a
// program the signal ended (Ctrl-C's where the system names none).
int StopStatus() { return EXIT_SIGNAL_BASE + (plat::GetStopSignal() > 0 ? plat::GetStopSignal() : 2); }

// "YYYY/MM/DD, YYYY/MM/DD, ...".
std::string DayLabels(const std::vector<int>& days) {
  std::string text;
  for (int day : days) text += (text.empty() ? "" : ", ") + DayLabel(day);
  return text;
}

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char text[32] = "";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

// Before a dry run copies anything: stop requests are taken from now on (a
// stop during the copy removes it), a temporary folder inside the store is
// refused, and the copies of dry runs that were ended before they could
// remove them are removed (and said unless bQuiet). EXIT_DONE to go on.
int PrepareDryRun(const std::string& folder, bool bQuiet) {
  plat::InstallStopRequestHandler();
  if (const std::string problem = TempFolderInsideStoreProblem(folder); !problem.empty()) {
    Error(problem);
    return EXIT_DRY_RUN_NOT_RUN;
  }
  std::vector<std::string> problems;
  for (const std::string& removed : RemoveStoppedDryRunCopies(problems)) {
    if (!bQuiet) std::printf("dry run: removed %s, the copy of a dry run that was stopped\n", removed.c_str());
  }
  for (const std::string& problem : problems)
    Error("the copy of a dry run that was stopped cannot be removed: " + problem);
  return EXIT_DONE;
}

// After a dry run: the days the real run would fail because this user may
// not change a place it must change, said on standard error. False when there is one.
bool ReportDaysThisUserCannotChange(const CRecoverProcess& process, const CFileActionReport& report,
                                    const std::string& workFolder, const std::string& folder) {
  const std::map<int, std::string> days =
      DaysThisUserCannotChange(process, report.Actions(), workFolder, folder, IndexBaseFolder(folder));
  for (const auto& [day, place] : days) {
    Error("day " + std::to_string(day) + " would fail in the real rebuild: " + place +
          " cannot be changed by this user (a read-only file system, or no write permission)");
  }
  return days.empty();
}

// The day records of process, one per day of days; the indices of those of
// chosenDays (ascending) are the run's chosen days.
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

// The end of every run names its log.
void PrintLogPath(const CLogWriter& log) {
  const std::string file = log.TodayFilePath();
  if (plat::GetPathKind(file) == plat::EPathKind::File) {
    std::printf("log: %s\n", file.c_str());
  } else {
    std::printf("log: none (%s cannot be written)\n", file.c_str());
  }
}

// The days of a run and its journal.
struct _struct_run_days {
  std::vector<int> arChosen;   // the days this run rebuilds, ascending
  std::vector<int> arSkipped;  // --resume: the days the stopped run had done
  _struct_run_journal journal;  // what the journal of this run starts as
};

// --resume: the days the journal's run had not done, with its options
// (into options); false after saying why the journal is refused (it stays).
bool ResumeDays(_struct_cli_options& options, const std::string& folder, const std::vector<int>& days,
                const CRunJournalFile& journalFile, _struct_run_days& run) {
  const std::string refused = "--resume: the journal of a stopped rebuild " + journalFile.Path();
  if (!journalFile.Exists()) {
    Error("--resume: there is no journal of a stopped rebuild (" + journalFile.Path() +
          "): the last rebuild ended by itself, or none ran; nothing was done");
    return false;
  }
  std::string problem;
  if (!journalFile.Read(run.journal, problem)) {
    Error(refused + " is refused: " + problem + ". Nothing was done and the journal is kept; a rebuild without "
          "--resume rebuilds the chosen days and replaces it");
    return false;
  }
  if (run.journal.strFolder != folder) {
    Error(refused + " is refused: it is of the save folder " + run.journal.strFolder + ", not of " + folder +
          ". Nothing was done and the journal is kept; resume it with --folder " + run.journal.strFolder);
    return false;
  }
  for (int day : DaysLeft(run.journal)) {
    if (!std::binary_search(days.begin(), days.end(), day)) {
      Error(refused + " is refused: its day " + DayText(day) + " has no folder in " + folder +
            " any more. Nothing was done and the journal is kept");
      return false;
    }
    run.arChosen.push_back(day);
  }
  std::sort(run.arChosen.begin(), run.arChosen.end());
  run.arSkipped = run.journal.arDone;
  options.bDeleteUnregistered = run.journal.bDeleteUnregistered;
  options.strQuarantine = run.journal.strQuarantine;
  return PrepareQuarantine(options, folder);
}

// A journal found by a run without --resume: said, with what --resume does.
void TellJournalFound(const CRunJournalFile& journalFile, bool bDryRun) {
  _struct_run_journal journal;
  std::string problem;
  const std::string replaced = bDryRun ? "" : "; this rebuild replaces it";
  if (!journalFile.Read(journal, problem)) {
    Error("the journal of a stopped rebuild " + journalFile.Path() + " cannot be used (" + problem + ")" + replaced);
    return;
  }
  Error("a rebuild of " + journal.strFolder + " begun " + journal.strStarted + " was stopped with " +
        std::to_string(journal.arDone.size()) + " of " + std::to_string(journal.arDays.size()) +
        " day(s) done: \"" + kProgram + " rebuild --resume\" goes on with the days it had not done (" +
        DayLabels(DaysLeft(journal)) + ")" + replaced);
}

// The days of the run: --day, or every day; with --resume those the journal
// left. EXIT_DONE to go on.
int ChooseRunDays(_struct_cli_options& options, const std::string& folder, const CRunJournalFile& journalFile,
                  _struct_run_days& run) {
  const std::vector<int> days = ListDays(folder);
  if (days.empty()) {
    Error("no day folders (zel_YYYYMMDD) in \"" + folder + "\"");
    return EXIT_USAGE;
  }
  if (options.bResume) return ResumeDays(options, folder, days, journalFile, run) ? EXIT_DONE : EXIT_USAGE;
  if (!ChooseDays(options.arDays, folder, days, run.arChosen)) return EXIT_USAGE;
  if (journalFile.Exists()) TellJournalFound(journalFile, options.bDryRun);
  run.journal.strFolder = folder;
  run.journal.arDays = run.arChosen;
  run.journal.bDeleteUnregistered = options.bDeleteUnregistered;
  run.journal.strQuarantine = options.strQuarantine;
  return EXIT_DONE;
}

// One rebuild run. A dry run works on a scratch copy of the chosen days (see
// CDryRunScratch) through a file system that can change nothing else; the
// real run on the store, with the quarantine as the removal of its
// recording files, and a journal of the days done.
class CRebuildRun {
 public:
  CRebuildRun(const _struct_cli_options& options, const std::string& folder, CLogWriter& log,
              const std::string& version, _struct_run_days& days, CRunJournalFile& journalFile)
      : m_options(options), m_strFolder(folder), m_log(log), m_strVersion(version), m_days(days),
        m_journalFile(journalFile) {}
  // The dry run's copy, or the real run's settings keys and journal. EXIT_DONE to go on.
  int Prepare();
  // The run and its report: the exit status.
  int Run();

 private:
  void SetUpProcess();
  void SetUpHooks();
  void Announce();
  // The day record index ended: its day is journaled when it was done.
  void JournalDay(int index);
  // The reports after the run; the exit status.
  int Report(int result);
  bool IsQuiet() const { return m_options.bQuiet; }

  const _struct_cli_options& m_options;
  std::string m_strFolder;
  CLogWriter& m_log;
  std::string m_strVersion;
  _struct_run_days& m_days;
  CRunJournalFile& m_journalFile;
  bool m_bJournal = false;  // the journal is written (a real run whose journal could be made)
  std::unique_ptr<CDryRunScratch> m_pScratch;
  std::string m_strWorkFolder;
  std::unique_ptr<CScratchOnlyFileSystem> m_pScratchOnly;
  std::unique_ptr<CRecoverProcess> m_pProcess;
  std::unique_ptr<CQuarantine> m_pQuarantine;
  std::unique_ptr<CJsonLines> m_pJson;
  std::unique_ptr<CRunRecord> m_pRecord;
  std::unique_ptr<CProgressReport> m_pProgress;
  CFileActionReport m_report;
};

int CRebuildRun::Prepare() {
  if (m_options.bDryRun) {
    if (const int status = PrepareDryRun(m_strFolder, IsQuiet()); status != EXIT_DONE) return status;
    m_pScratch = std::make_unique<CDryRunScratch>();
    if (const std::string problem = m_pScratch->Make(m_strFolder, m_days.arChosen); !problem.empty()) {
      Error(problem);
      return plat::IsStopRequested() ? StopStatus() : EXIT_DRY_RUN_NOT_RUN;
    }
    m_strWorkFolder = m_pScratch->StoreFolder();
    return EXIT_DONE;
  }
  m_strWorkFolder = m_strFolder;
  // As the dialog does at its start: the folder being repaired is recorded,
  // and an earlier unfinished repair is taken up by this run.
  if (!plat::WriteProfileString("MAIN", "RepairFolder", m_strFolder, g_strConfigPath)) {
    WRITE_LOG(m_log, LOG_INF, -1, "{1021}OnInitDialog() Repair Folder Name Write Error. ");
    Error("the settings file " + g_strConfigPath + " cannot be written: this repair's keys (RepairFolder, "
          "RepairDate, the end-of-run keys) are not recorded there");
  }
  if (!plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", g_strConfigPath))
    WRITE_LOG(m_log, LOG_INF, -1, "{1022}OnInitDialog() Repair Date Write Error. ");
  if (m_options.bResume) {
    if (!IsQuiet()) {
      std::printf("resuming the rebuild of %s begun %s: skipping the %zu day(s) it had done%s%s\n",
                  m_strFolder.c_str(), m_days.journal.strStarted.c_str(), m_days.arSkipped.size(),
                  m_days.arSkipped.empty() ? "" : ": ", DayLabels(m_days.arSkipped).c_str());
    }
  } else {
    m_days.journal.strStarted = LocalTimeNow();
  }
  const std::string problem = m_journalFile.Write(m_days.journal);
  m_bJournal = problem.empty();
  if (!m_bJournal) Error("the journal of this run: " + problem + "; a stopped run cannot be resumed with --resume");
  return EXIT_DONE;
}

void CRebuildRun::SetUpProcess() {
  m_pScratchOnly = std::make_unique<CScratchOnlyFileSystem>(m_strWorkFolder);
  plat::CFileSystem& fileSystem =
      m_pScratch ? static_cast<plat::CFileSystem&>(*m_pScratchOnly) : plat::SystemFileSystem();
  m_pProcess = std::make_unique<CRecoverProcess>(fileSystem);
  _struct_run_options runOptions;
  runOptions.bDeleteUnregistered = m_options.bDeleteUnregistered;
  // A dry run reads and records into its copy of the settings file.
  runOptions.settingsFile = m_pScratch ? CSettingsFile(m_pScratch->SettingsFile()) : CSettingsFile::Program();
  m_pProcess->BeginRun(m_strWorkFolder, SetUpDays(*m_pProcess, ListDays(m_strFolder), m_days.arChosen),
                       runOptions);
  if (!m_options.strQuarantine.empty())
    m_pQuarantine = std::make_unique<CQuarantine>(m_strFolder, m_options.strQuarantine);
  m_pJson = std::make_unique<CJsonLines>(m_options.bJson ? MachineOutput() : stdout, m_options.bJson);
  _struct_run_request request{m_strFolder,           m_days.arChosen,         m_options.bDryRun,
                              m_options.bDeleteUnregistered, m_options.bCloseRecorder, m_options.strQuarantine,
                              m_strVersion};
  request.bResume = m_options.bResume;
  request.arSkipped = m_days.arSkipped;
  m_pRecord = std::make_unique<CRunRecord>(m_log, *m_pJson, request, m_strWorkFolder, m_pQuarantine.get());
  m_pProgress = std::make_unique<CProgressReport>(
      ListProgressDays(*m_pProcess, fileSystem, GetRecordPath(m_strWorkFolder, -1, -1, -1, -1, "")), *m_pJson,
      plat::IsStdoutTerminal(), IsQuiet());
}

void CRebuildRun::SetUpHooks() {
  CRecoverProcess& process = *m_pProcess;
  CProgressReport& progress = *m_pProgress;
  CRunRecord& record = *m_pRecord;
  process.m_fnDayStarted = [&progress](int index) { progress.DayStarted(index); };
  process.m_fnFileDone = [&progress] { progress.FileDone(); };
  process.m_fnDayEnded = [this, &progress, &record, &process](int index, EDayOutcome outcome) {
    // The journal first: a day told as done is one a resumed run skips.
    JournalDay(index);
    record.OnDayEnded(process, index, outcome);
    progress.DayEnded();
  };
  process.m_fnFileAction = [this, &record](const _struct_file_action& action) {
    m_report.Add(action);
    record.OnFileAction(action);
  };
  if (m_pQuarantine && !m_pScratch) {
    CQuarantine& quarantine = *m_pQuarantine;
    process.m_recordFile.SetRemoval([&quarantine](const std::string& path, plat::CFileSystem& fileSystem) {
      return quarantine.Move(path, fileSystem);
    });
    for (const std::string& leftover : quarantine.RemoveLeftovers(plat::SystemFileSystem())) {
      if (!IsQuiet())
        std::printf("quarantine: removed %s, the temporary copy of a move that was stopped\n", leftover.c_str());
      WRITE_LOG(m_log, LOG_INF, -1, "{1307}Quarantine Leftover Of A Stopped Move Removed [path:%s]", leftover.c_str());
    }
  }
}

void CRebuildRun::JournalDay(int index) {
  if (!m_bJournal) return;
  const _struct_item_info item = m_pProcess->GetItem(index);
  if (!item.bDone) return;
  m_days.journal.arDone.push_back(item.nDate);
  if (const std::string problem = m_journalFile.Write(m_days.journal); !problem.empty())
    Error("the journal of this run: " + problem);
}

void CRebuildRun::Announce() {
  const size_t count = m_pProcess->GetSelect().size();
  if (m_pScratch) {
    if (!IsQuiet()) {
      std::printf("dry run: nothing is changed in %s or in the settings file; the %zu chosen day(s) are copied to "
                  "%s and rebuilt there\n",
                  m_strFolder.c_str(), count, plat::FolderOf(m_strWorkFolder).c_str());
    }
    WRITE_LOG(m_log, LOG_INF, -1, "{1029}Dry Run [path:%s][copy:%s]", m_strFolder.c_str(), m_strWorkFolder.c_str());
  } else if (!IsQuiet()) {
    std::printf("rebuilding %zu day(s) of %s\n", count, m_strFolder.c_str());
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1000}Start Recover");
  m_pRecord->Start(m_pProgress->FilesTotal());
  if (plat::GetPathKind(m_log.TodayFilePath()) != plat::EPathKind::File)
    Error("the log " + m_log.TodayFilePath() + " cannot be written; the log lines of this run are lost");
}

int CRebuildRun::Run() {
  SetUpProcess();
  SetUpHooks();
  Announce();
  return Report(RunProcess(*m_pProcess, m_log, *m_pProgress));
}

int CRebuildRun::Report(int result) {
  const CRecoverProcess& process = *m_pProcess;
  const bool bStopped = result == 2;
  PrintSummary(process, bStopped);
  std::printf("elapsed %s\n", m_pProgress->ElapsedText().c_str());
  if (m_pScratch && !IsQuiet()) m_report.PrintDryRun(process, m_strWorkFolder, m_pQuarantine.get());
  if (m_pQuarantine && !m_pScratch && !IsQuiet()) PrintQuarantined(*m_pQuarantine);
  // A dry run's failed day is told from its copy: no look at the store's folders.
  ReportFailedDays(process, IndexBaseFolder(m_strFolder), !m_pScratch, m_log);
  if (const std::string refusal = process.DeleteRefusal(); !refusal.empty())
    Error("--delete-unregistered deleted nothing: " + refusal + "; every camera would have counted as unregistered");

  bool bAllDone = true;
  for (int index : process.GetSelect()) bAllDone = bAllDone && process.GetItem(index).bDone;
  if (const std::string refused = m_pScratchOnly->FirstRefused(); m_pScratch && !refused.empty()) {
    Error("the dry run was kept from changing " + refused + ", outside its copy; its report is not to be trusted");
    bAllDone = false;
  }
  if (m_pScratch && !ReportDaysThisUserCannotChange(process, m_report, m_strWorkFolder, m_strFolder)) bAllDone = false;
  if (m_pScratch) std::printf("dry run: nothing was changed in %s or in the settings file\n", m_strFolder.c_str());
  const int status = bStopped ? StopStatus() : bAllDone ? EXIT_DONE : EXIT_DAY_FAILED;
  WRITE_LOG(m_log, LOG_INF, -1, !bStopped && bAllDone ? "{1006}Recover Done" : "{1008}Cancel Done");
  if (bStopped && !m_pScratch) {
    PrintStopAccount(process);
    if (m_bJournal)
      Error("\"" + std::string(kProgram) + " rebuild --resume\" goes on with the days not done (journal " +
            m_journalFile.Path() + ")");
  } else if (m_bJournal) {
    // The run ended by itself: nothing is left to resume.
    if (const std::string problem = m_journalFile.Remove(); !problem.empty()) Error("the journal of this run: " + problem);
  }
  m_pRecord->End(process, bStopped, status);
  PrintLogPath(m_log);
  return status;
}

}  // namespace

std::string ResumeFolder(const std::string& logFolder) {
  const CRunJournalFile journalFile(logFolder, plat::SystemFileSystem());
  _struct_run_journal journal;
  std::string problem;
  return journalFile.Exists() && journalFile.Read(journal, problem) ? journal.strFolder : std::string();
}

int RunRebuild(_struct_cli_options& options, const std::string& folder, CLogWriter& log, const std::string& version) {
  // With --json every human line goes to standard error from the first.
  if (options.bJson) MachineOutput();
  CRunJournalFile journalFile(log.LogFolder(), plat::SystemFileSystem());
  _struct_run_days days;
  if (const int status = ChooseRunDays(options, folder, journalFile, days); status != EXIT_DONE) return status;
  CRebuildRun run(options, folder, log, version, days, journalFile);
  if (const int status = run.Prepare(); status != EXIT_DONE) return status;
  return run.Run();
}

}  // namespace m4cli
