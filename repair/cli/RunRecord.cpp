/*
 * Tells the story of one rebuild as log lines and JSON events; the end of a day gets an event
 * only. Start tells the request, OnFileAction each changed file, and End the totals. Paths of
 * changed files go through StorePath first, so a run on a copy still reports the store's paths.
 * The file counts are gathered in OnFileAction under the mutex and read back by End through
 * Counts, while the day counts are worked out from the process at the end.
 */
#include "RunRecord.h"

#include <cstdlib>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "Platform.h"
#include "ResourceText.h"

namespace m4cli {

std::string UserName() {
  // The first variable that is set and not empty wins; an empty one is passed over like a missing
  // one.
  for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
#ifndef _WIN32
  // Started without a login's environment (a service, cron): the account
  // the program runs as.
  if (const passwd* account = getpwuid(geteuid()); account && account->pw_name) return account->pw_name;
#endif
  return {};
}

// The request is copied, but the log, the JSON writer and the quarantine are only referred to and
// must outlive this object. The elapsed time told by End counts from here, not from Start.
CRunRecord::CRunRecord(CLogWriter& log, CJsonLines& json, const _struct_run_request& request,
                       const std::string& workFolder, const CQuarantine* pQuarantine)
    : m_log(log), m_json(json), m_request(request), m_strWorkFolder(workFolder), m_pQuarantine(pQuarantine),
      m_start(std::chrono::steady_clock::now()) {}

std::string CRunRecord::StorePath(const std::string& workPath) const {
  const std::string below = plat::PathBelow(m_strWorkFolder, workPath);
  // A path that is not below the work folder comes back unchanged. Otherwise the front is swapped:
  // with work folder /tmp/w and store /store, /tmp/w/a/b becomes /store/a/b.
  if (m_strWorkFolder == m_request.strFolder || below.empty()) return workPath;
  return m_request.strFolder + plat::kPathSep + below;
}

std::string CRunRecord::OptionsText() const {
  std::string text;
  auto add = [&text](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
  if (m_request.bResume) add("--resume");
  if (m_request.bDryRun) add("--dry-run");
  if (m_request.bDeleteUnregistered) add("--delete-unregistered");
  if (m_request.bCloseRecorder) add("--close-recorder");
  if (!m_request.strQuarantine.empty()) add("--quarantine " + m_request.strQuarantine);
  return text;
}

void CRunRecord::Start(int64_t filesTotal) {
  std::string days;
  CJson dayList = CJson::array();
  for (int day : m_request.arDays) {
    days += (days.empty() ? "" : ",") + DayText(day);
    dayList.push_back(DayText(day));
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1400}Run Start [folder:%s][days:%s][options:%s][user:%s][version:%s]",
            m_request.strFolder.c_str(), days.c_str(), OptionsText().c_str(), UserName().c_str(),
            m_request.strVersion.c_str());
  CJson event = Event("start");
  event["command"] = "rebuild";
  event["version"] = m_request.strVersion;
  PutPath(event, "folder", m_request.strFolder);
  event["days"] = dayList;
  // The skipped_days key is there only for a resumed run, where it may be an empty list; its
  // absence means that --resume was not given.
  if (m_request.bResume) {
    CJson skipped = CJson::array();
    for (int day : m_request.arSkipped) skipped.push_back(DayText(day));
    event["skipped_days"] = skipped;
  }
  CJson options = CJson::object();
  options["dry_run"] = m_request.bDryRun;
  options["delete_unregistered"] = m_request.bDeleteUnregistered;
  options["close_recorder"] = m_request.bCloseRecorder;
  if (m_request.bResume) options["resume"] = true;
  // Without a quarantine the key stays and holds null, so a reader finds it in each start event.
  if (m_request.strQuarantine.empty()) {
    options["quarantine"] = nullptr;
  } else {
    PutPath(options, "quarantine", m_request.strQuarantine);
  }
  event["options"] = options;
  event["user"] = UserName();
  const std::string logFile = m_log.TodayFilePath();
  if (logFile.empty()) {
    event["log"] = nullptr;
  } else {
    PutPath(event, "log", logFile);
  }
  event["files_total"] = filesTotal;
  m_json.Write(event);
}

void CRunRecord::OnFileAction(const _struct_file_action& action) {
  const std::string path = StorePath(action.strPath);
  const std::string mainPath = StorePath(action.strMainPath);
  const char* verb = m_request.bDryRun ? "Would Be" : "File";
  CJson event = Event("file");
  event["day"] = DayText(action.nDay);
  PutPath(event, "path", path);
  // Held to the end of the method, so that the counts, the position in the quarantine's moves and
  // the written lines of one action stay together, even when Counts is called from another thread.
  std::lock_guard<std::mutex> lock(m_mtx);
  // A removed file went to the quarantine when it holds a new move of it.
  std::string target;
  const bool bRemoved = action.nAction == EFileAction::Deleted || action.nAction == EFileAction::JoinFailed ||
                        action.nAction == EFileAction::Joined;
  if (m_pQuarantine && bRemoved) {
    if (m_request.bDryRun) {
      // A dry run moves nothing, so the quarantine is asked for the target instead. The cut relies
      // on path being the store folder, one separator and the rest: with store /store, /store/a/b
      // gives a/b.
      target = m_pQuarantine->FreeTarget(path.substr(m_request.strFolder.size() + 1));
    } else {
      const std::vector<_struct_quarantined> moved = m_pQuarantine->Moved();
      // Only moves added since the last look are compared, so an older move of the same path is
      // not taken for this one. The comparison uses the action's own path, not the one mapped by
      // StorePath.
      for (size_t i = m_nQuarantineSeen; i < moved.size(); ++i) {
        if (moved[i].strStorePath == action.strPath) target = moved[i].strQuarantinePath;
      }
      // Moves that matched nothing are passed over for good as well.
      m_nQuarantineSeen = moved.size();
    }
  }
  switch (action.nAction) {
    case EFileAction::Repaired:
      ++m_counts.nRepaired;
      event["action"] = "repaired";
      WRITE_LOG(m_log, LOG_INF, -1, "{1401}%s Repaired [path:%s][reason:%s]", verb, path.c_str(), action.strReason.c_str());
      break;
    case EFileAction::Joined:
      ++m_counts.nJoined;
      event["action"] = "joined";
      PutPath(event, "main", mainPath);
      WRITE_LOG(m_log, LOG_INF, -1, "{1402}%s Joined [path:%s][into:%s][reason:%s]", verb, path.c_str(),
                mainPath.c_str(), action.strReason.c_str());
      break;
    case EFileAction::JoinFailed:
    case EFileAction::Deleted:
      // A failed join is told as a removal, by where the file went, and only the added main path
      // sets it apart from a plain deletion.
      if (!target.empty()) {
        ++m_counts.nQuarantined;
        event["action"] = "quarantined";
        PutPath(event, "to", target);
        WRITE_LOG(m_log, LOG_INF, -1, "{1404}%s Quarantined [path:%s][to:%s][reason:%s]", verb, path.c_str(),
                  target.c_str(), action.strReason.c_str());
      } else {
        ++m_counts.nDeleted;
        event["action"] = "deleted";
        WRITE_LOG(m_log, LOG_INF, -1, "{1403}%s Deleted [path:%s][reason:%s]", verb, path.c_str(),
                  action.strReason.c_str());
      }
      if (action.nAction == EFileAction::JoinFailed) PutPath(event, "main", mainPath);
      break;
  }
  // A joined file that was also moved keeps the action "joined" but raises both nJoined and
  // nQuarantined, so the counts can add up to more than the number of files.
  if (action.nAction == EFileAction::Joined && !target.empty()) {
    ++m_counts.nQuarantined;
    PutPath(event, "to", target);
  }
  event["reason"] = action.strReason;
  if (m_request.bDryRun) event["would"] = true;
  m_json.Write(event);
}

_struct_change_counts CRunRecord::Counts() const {
  // The mutex is not recursive: a method that already holds it must read m_counts directly instead
  // of calling this one.
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_counts;
}

void CRunRecord::OnDayEnded(const CRecoverProcess& process, int index, EDayOutcome outcome) {
  const _struct_item_info item = process.GetItem(index);
  const _struct_run_summary summary = process.GetSummary(index);
  CJson event = Event("day");
  event["day"] = DayText(item.nDate);
  // The item's done flag outranks the outcome, which only tells cancelled days from failed ones.
  event["result"] = item.bDone ? "done" : outcome == EDayOutcome::Cancelled ? "cancelled" : "failed";
  event["detail"] = item.strStatus;
  event["rows"] = summary.nFilesIndexed;
  event["recordings"] = summary.nRecordings;
  event["repaired"] = summary.nFilesRepaired;
  event["joined"] = summary.nFilesJoined;
  event["deleted"] = summary.nFilesDeleted;
  m_json.Write(event);
}

void CRunRecord::End(const CRecoverProcess& process, bool bStopped, int exitStatus) {
  // The loop below sorts days by their status text, so these must be the very strings that the
  // process puts into strStatus.
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  const std::string cancelled = LoadStringAnsi(IDS_STATUS_CANCELLED);
  int done = 0, failed = 0, stopped = 0, notStarted = 0, rows = 0, recordings = 0;
  for (int index : process.GetSelect()) {
    const _struct_item_info item = process.GetItem(index);
    const _struct_run_summary summary = process.GetSummary(index);
    // The first test that fits decides. With five days chosen and a stop during the third, this
    // gives 2 done, 1 cancelled and 2 not started. Days not started add nothing to rows and
    // recordings, while failed and cancelled ones do. Without a stop, a day still waiting counts
    // as failed.
    if (item.bDone) {
      ++done;
    } else if (bStopped && !summary.bVisited) {
      ++notStarted;
      continue;
    } else if (item.strStatus == cancelled || (bStopped && item.strStatus == waiting)) {
      ++stopped;
    } else {
      ++failed;
    }
    rows += summary.nFilesIndexed;
    recordings += summary.nRecordings;
  }
  // These come from the actions told to OnFileAction, not from the day summaries added up above.
  const _struct_change_counts counts = Counts();
  const double elapsed = Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_start).count());
  WRITE_LOG(m_log, LOG_INF, -1,
            "{1405}Run End [exit:%d][done:%d][failed:%d][cancelled:%d][not started:%d][repaired:%d][joined:%d]"
            "[deleted:%d][quarantined:%d][elapsed:%.1f s]",
            exitStatus, done, failed, stopped, notStarted, counts.nRepaired, counts.nJoined, counts.nDeleted,
            counts.nQuarantined, elapsed);
  CJson summary = Event("summary");
  summary["exit"] = exitStatus;
  summary["elapsed_s"] = elapsed;
  summary["days_done"] = done;
  summary["days_failed"] = failed;
  summary["days_cancelled"] = stopped;
  summary["days_not_started"] = notStarted;
  summary["repaired"] = counts.nRepaired;
  summary["joined"] = counts.nJoined;
  summary["deleted"] = counts.nDeleted;
  summary["quarantined"] = counts.nQuarantined;
  summary["rows"] = rows;
  summary["recordings"] = recordings;
  const std::string logFile = m_log.TodayFilePath();
  if (logFile.empty()) {
    summary["log"] = nullptr;
  } else {
    PutPath(summary, "log", logFile);
  }
  m_json.Write(summary);
}

}  // namespace m4cli
