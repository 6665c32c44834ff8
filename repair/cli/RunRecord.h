// The record of a rebuild: what it was asked to do, every change it made to
// a recording file, and how it ended, written as lines of the program's log
// (codes 1400 to 1409) and, with --json, as JSON Lines events on standard
// output. The log lines are the evidence of the run: an operator finds
// there which recordings were repaired, joined, deleted or moved to the
// quarantine, why, and where they went.
//
//   {1400}Run Start [folder:%s][days:%s][options:%s][user:%s][version:%s]
//   {1401}File Repaired [path:%s][reason:%s]
//   {1402}File Joined [path:%s][into:%s][reason:%s]
//   {1403}File Deleted [path:%s][reason:%s]
//   {1404}File Quarantined [path:%s][to:%s][reason:%s]
//   {1405}Run End [exit:%d][done:%d][failed:%d][cancelled:%d][not started:%d]
//         [repaired:%d][joined:%d][deleted:%d][quarantined:%d][elapsed:%.1f s]
// A dry run logs what it would do with "Would Be" in place of "File"
// ("{1403}Would Be Deleted ..."), with the paths of the store, not of its copy.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "JsonEvents.h"
#include "LogWriter.h"
#include "Quarantine.h"
#include "RecoverProcess.h"

namespace m4cli {

// What a run was asked to do.
struct _struct_run_request {
  std::string strFolder;       // the save folder
  std::vector<int> arDays;     // the chosen days
  bool bDryRun = false;
  bool bDeleteUnregistered = false;
  bool bCloseRecorder = false;
  std::string strQuarantine;   // "" without
  std::string strVersion;
  bool bResume = false;        // --resume: the days left by a stopped run
  std::vector<int> arSkipped;  // --resume: the days the stopped run had done
};

// The counts of a run's changes of recording files.
struct _struct_change_counts {
  int nRepaired = 0;
  int nJoined = 0;
  int nDeleted = 0;
  int nQuarantined = 0;
};

class CRunRecord {
 public:
  // workFolder is the folder the run works on: the store, or a dry run's
  // copy of it (whose paths are told as the store's). pQuarantine: where
  // removed files go (or would go), null without.
  CRunRecord(CLogWriter& log, CJsonLines& json, const _struct_run_request& request, const std::string& workFolder,
             const CQuarantine* pQuarantine);
  // The start line and event; the log file and the files of the run's days
  // (filesTotal, as their listings count them) are named in the event.
  void Start(int64_t filesTotal);
  // Worker thread: one change of a recording file (CRecoverProcess::m_fnFileAction).
  void OnFileAction(const _struct_file_action& action);
  // Worker thread: the day event of the day record index, as the day ended
  // (CRecoverProcess::m_fnDayEnded).
  void OnDayEnded(const CRecoverProcess& process, int index, EDayOutcome outcome);
  // The end: the end line and the summary event with the exit status.
  void End(const CRecoverProcess& process, bool bStopped, int exitStatus);
  _struct_change_counts Counts() const;

 private:
  std::string StorePath(const std::string& workPath) const;
  std::string OptionsText() const;
  CLogWriter& m_log;
  CJsonLines& m_json;
  _struct_run_request m_request;
  std::string m_strWorkFolder;
  const CQuarantine* m_pQuarantine;
  std::chrono::steady_clock::time_point m_start;
  mutable std::mutex m_mtx;
  _struct_change_counts m_counts;  // guarded by m_mtx
  size_t m_nQuarantineSeen = 0;     // moves of the quarantine told so far; guarded by m_mtx
};

// The user the program runs as ("" when it cannot be told).
std::string UserName();

}  // namespace m4cli
