// What mendora4-cli prints about a rebuild beside its progress: the summary
// table, the failed days with their causes, the file-by-file report of a
// dry run and the list of a quarantine; and the scratch copy a dry run
// works on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogWriter.h"
#include "PlatFileSystem.h"
#include "Quarantine.h"
#include "ScratchOnlyFileSystem.h"
#include "RecoverProcess.h"

namespace m4cli {

constexpr const char* kProgram = "mendora4-cli";

// "mendora4-cli: text" on standard error.
void Error(const std::string& text);
// "YYYY/MM/DD".
std::string DayLabel(int day);
// The folder that holds the index databases of saveFolder, as the repair
// chooses it in interactive mode.
std::string IndexBaseFolder(const std::string& saveFolder);

// The summary table of the chosen days (bStopped: the run was stopped).
void PrintSummary(const CRecoverProcess& process, bool bStopped);
// One message per failed day: its status, the cause where a look at the
// day's index folder below indexBase tells it (bProbe), and the log.
void ReportFailedDays(const CRecoverProcess& process, const std::string& indexBase, bool bProbe,
                      const CLogWriter& log);

// The scratch copy of a dry run, in a new folder of the system's temporary
// folder (TMPDIR on Linux): the chosen day folders of the store with the
// index databases the real rebuild would read (the save folder's, or the
// index mirror folder's), and a copy of the settings file, which the run
// is given (its options' settings file) to read and write instead of the
// real one. Removed with the object.
class CDryRunScratch {
 public:
  // "" when made; else why not (nothing is left behind then).
  std::string Make(const std::string& saveFolder, const std::vector<int>& days);
  ~CDryRunScratch();
  // The save folder of the copy.
  const std::string& StoreFolder() const { return m_strStore; }
  // The copy of the settings file (made only where the real one is a file).
  const std::string& SettingsFile() const { return m_strSettings; }

 private:
  std::string m_strRoot;
  std::string m_strStore;
  std::string m_strSettings;
};

// The file-by-file account of a run (CRecoverProcess::m_fnFileAction):
// what was repaired, joined and deleted, with the reasons.
class CFileActionReport {
 public:
  // Worker thread: one action.
  void Add(const _struct_file_action& action);
  // Per chosen day: what would be repaired, joined and deleted, with paths
  // below storeFolder (the folder the run worked on), and the index counts
  // of the summary. With a quarantine, where each removed file would go.
  void PrintDryRun(const CRecoverProcess& process, const std::string& storeFolder,
                   const CQuarantine* pQuarantine) const;

 private:
  mutable std::mutex m_mtx;
  std::vector<_struct_file_action> m_arAction;  // guarded by m_mtx
};

// The quarantine's list: every file moved, where it was and where it is.
void PrintQuarantined(const CQuarantine& quarantine);

}  // namespace m4cli
