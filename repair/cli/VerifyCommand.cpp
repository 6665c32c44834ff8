/*
 * Checks chosen day folders against their index databases and reports each one as in step, drifted
 * or being recorded. The run picks the days, fills one context with the folders and two callbacks,
 * then passes that context and a shared read-only file system to VerifyDay for each day. Every
 * result goes to two writers: PrintDay for people and WriteDayEvents for JSON Lines. The tallies
 * kept along the way decide the exit status, which is also written into the closing summary event.
 */
#include "VerifyCommand.h"

#include <chrono>
#include <cstdio>

#include "CliCommands.h"
#include "CliStore.h"
#include "JsonEvents.h"
#include "Platform.h"
#include "PlatShell.h"
#include "ReadOnlyFileSystem.h"
#include "RebuildReport.h"
#include "AppOptions.h"
#include "ResourceText.h"
#include "RecoverCommon.h"
#include "StoreVerify.h"

namespace m4cli {

namespace {

// Shifts the system clock's microseconds from the 1970 epoch to the 1601 one (11644473600 seconds
// earlier), then multiplies by 10 to get the 100-nanosecond units of a Windows FILETIME.
int64_t FiletimeNow() {
  const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return (since1970.count() + 11644473600LL * 1000000) * 10;
}

// Packs the local date into one decimal number, so that 17 January 2017 becomes 20170117, the form
// of the digits in a day folder's name.
int TodayNumber() {
  const plat::_struct_local_time now = plat::GetLocalTimeNow();
  return now.nYear * 10000 + now.nMonth * 100 + now.nDay;
}

// Either window is enough: a viewer without the core, or the core without its viewer, counts as a
// running recorder.
bool IsRecorderRunning() {
  return plat::FindSuiteWindow(kCoreWindowClass, std::string(kCoreWindowTitle)) != plat::WindowId() ||
         plat::FindSuiteWindow(kViewerWindowClass, std::string(kViewerWindowTitle)) != plat::WindowId();
}

// path below folder, as the text report shows it.
std::string Below(const std::string& folder, const std::string& path) {
  // An empty result falls back to the whole path, so a report line still names its file.
  const std::string below = plat::PathBelow(folder, path);
  return below.empty() ? path : below;
}

std::string Plural(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "in_step", "drifted" or "recording".
const char* ResultName(const _struct_day_verify& day) {
  // Recording is tested first, so a day still being written is not called drifted even while its
  // index lags behind.
  if (day.bRecording) return "recording";
  return day.IsInStep() ? "in_step" : "drifted";
}

// An index problem is assigned first and the counts are appended after it, so a missing database
// with three unindexed files reads "no index database <path>, 3 files without their rows".
std::string DriftText(const _struct_day_verify& day) {
  std::string text;
  auto add = [&text](int count, const std::string& words) {
    // Zero counts add nothing, and the comma depends on whether any text came before.
    if (count > 0) text += (text.empty() ? "" : ", ") + words;
  };
  if (day.nIndex == EDayIndex::Missing) text = "no index database " + day.strIndexPath;
  if (day.nIndex == EDayIndex::Unreadable) text = "the index database " + day.strIndexPath + " " + day.strIndexProblem;
  const int missing = day.Count(EDrift::MissingFile), size = day.Count(EDrift::SizeDiffers);
  const int unindexed = day.Count(EDrift::NoRow), damaged = day.Count(EDrift::Damaged);
  const int extended = day.Count(EDrift::Extended);
  add(missing, Plural(missing, "row without its file", "rows without their files"));
  add(size, Plural(size, "file of another size than its row", "files of another size than their rows"));
  add(unindexed, Plural(unindexed, "file without its row", "files without their rows"));
  add(damaged, Plural(damaged, "damaged file", "damaged files"));
  add(extended, Plural(extended, "extended file waiting to be joined", "extended files waiting to be joined"));
  return text;
}

// Only the two kinds that involve a row's size get a suffix; for the others the buffer stays an
// empty string.
std::string FileText(const std::string& folder, const _struct_verify_file& file) {
  char line[64] = "";
  if (file.nDrift == EDrift::MissingFile) std::snprintf(line, sizeof line, " (its row says %lld bytes)", static_cast<long long>(file.llRowSize));
  if (file.nDrift == EDrift::SizeDiffers)
    std::snprintf(line, sizeof line, " (row %lld bytes, file %lld bytes)", static_cast<long long>(file.llRowSize),
                  static_cast<long long>(file.llFileSize));
  char kind[16];
  // Pads the drift name to 10 columns so that the paths line up.
  std::snprintf(kind, sizeof kind, "%-10s", DriftName(file.nDrift));
  return "  " + std::string(kind) + " " + Below(folder, file.strPath) + line;
}

// Files are listed for drifted days only; the other two outcomes return after one line.
void PrintDay(std::FILE* out, const std::string& folder, const _struct_day_verify& day) {
  std::string counts = Plural(day.nFiles, "file", "files") + ", " + Plural(day.nRows, "row", "rows");
  if (day.nUnregistered > 0) counts += ", " + Plural(day.nUnregistered, "file", "files") + " of cameras without \"Address\"";
  if (day.bRecording) {
    std::fprintf(out, "%s  being recorded: the recorder writes this day, whose index follows it (%s%s)\n",
                 DayLabel(day.nDay).c_str(), counts.c_str(), day.IsInStep() ? "" : "; not in step now");
    return;
  }
  if (day.IsInStep()) {
    std::fprintf(out, "%s  in step (%s)\n", DayLabel(day.nDay).c_str(), counts.c_str());
    return;
  }
  std::fprintf(out, "%s  drifted: %s (%s)\n", DayLabel(day.nDay).c_str(), DriftText(day).c_str(), counts.c_str());
  for (const _struct_verify_file& file : day.arFile) std::fprintf(out, "%s\n", FileText(folder, file).c_str());
}

// A day's file events come before its day event. Unlike the text report, they are also written for
// a day being recorded.
void WriteDayEvents(CJsonLines& json, const _struct_day_verify& day) {
  for (const _struct_verify_file& file : day.arFile) {
    CJson event = Event("file");
    event["day"] = DayText(day.nDay);
    PutPath(event, "path", file.strPath);
    event["drift"] = DriftName(file.nDrift);
    // A negative size marks one that does not exist and leaves the key out, while a size of 0 is
    // still written.
    if (file.llRowSize >= 0) event["row_size"] = file.llRowSize;
    if (file.llFileSize >= 0) event["file_size"] = file.llFileSize;
    json.Write(event);
  }
  CJson event = Event("day");
  event["day"] = DayText(day.nDay);
  event["result"] = ResultName(day);
  event["index"] = day.nIndex == EDayIndex::Present ? "present" : day.nIndex == EDayIndex::Missing ? "missing" : "unreadable";
  if (!day.strIndexProblem.empty()) event["detail"] = day.strIndexProblem;
  event["rows"] = day.nRows;
  event["files"] = day.nFiles;
  // Each kind is written even when its count is 0, so readers find the same keys in every day
  // event.
  for (EDrift drift : {EDrift::MissingFile, EDrift::SizeDiffers, EDrift::NoRow, EDrift::Damaged, EDrift::Extended})
    event[DriftName(drift)] = day.Count(drift);
  if (day.bCamerasKnown) {
    event["unregistered"] = day.nUnregistered;
  } else {
    // Null keeps "cameras not known" apart from a true count of 0.
    event["unregistered"] = nullptr;
  }
  json.Write(event);
}

}  // namespace

int RunVerify(const std::string& folder, const std::vector<std::string>& dayTexts, bool bJson,
              const std::string& version) {
  const auto start = std::chrono::steady_clock::now();
  CJsonLines json(stdout, bJson);
  // With --json the human text moves to standard error, leaving standard output to the events.
  std::FILE* text = bJson ? stderr : stdout;
  const std::vector<int> days = ListDays(folder);
  std::vector<int> chosen;
  // Leaves before the start event, so a usage error produces neither a start nor a summary event
  // here.
  if (!ChooseDays(dayTexts, folder, days, chosen)) return EXIT_USAGE;

  _struct_verify_context context;
  context.strSaveFolder = folder;
  context.strIndexBase = IndexBaseFolder(folder);
  // The callback is set only when the settings have no problem. Without readable settings each
  // lookup would give the empty default, and every camera would look unregistered.
  if (CameraSettingsProblem(g_strConfigPath).empty()) {
    context.fnIsRegistered = [](int camera) {
      return !plat::GetProfileString(MakeCameraSection(camera), "Address", "", g_strConfigPath).empty();
    };
  }
  // Date, recorder state and time are read once and captured by value, so all days are judged
  // against the same moment even if the run passes midnight.
  const int today = TodayNumber();
  const bool bRecorder = IsRecorderRunning();
  const int64_t now = FiletimeNow();
  context.fnIsRecording = [today, bRecorder, now](int day, int64_t newest) {
    return IsDayBeingRecorded(day, today, bRecorder, newest, now);
  };

  CJson startEvent = Event("start");
  startEvent["command"] = "verify";
  startEvent["version"] = version;
  PutPath(startEvent, "folder", folder);
  PutPath(startEvent, "index_folder", context.strIndexBase);
  startEvent["days"] = CJson::array();
  for (int day : chosen) startEvent["days"].push_back(DayText(day));
  json.Write(startEvent);
  std::fprintf(text, "folder: %s\nindex databases below: %s\n", folder.c_str(), context.strIndexBase.c_str());
  if (chosen.empty()) std::fprintf(text, "no day folders (zel_YYYYMMDD)\n");

  // One instance serves all days, so the check after the loop covers the whole run.
  CReadOnlyFileSystem readOnly;
  int inStep = 0, drifted = 0, recording = 0;
  for (int day : chosen) {
    // Each day raises exactly one of the three counters, with recording taking precedence over in
    // step and drifted.
    const _struct_day_verify result = VerifyDay(readOnly, context, day);
    (result.bRecording ? recording : result.IsInStep() ? inStep : drifted)++;
    PrintDay(text, folder, result);
    WriteDayEvents(json, result);
  }
  std::fflush(text);
  // Days being recorded do not affect the status: three in step and one recording still give
  // EXIT_DONE, as does an empty choice.
  const int status = drifted > 0 ? EXIT_DAY_FAILED : EXIT_DONE;
  std::fprintf(text, "%s in step, %d drifted, %d being recorded\n", Plural(inStep, "day", "days").c_str(), drifted,
               recording);
  if (drifted > 0) std::fprintf(text, "a rebuild of the drifted days brings their index in step: %s rebuild --day ...\n", kProgram);
  CJson summary = Event("summary");
  summary["exit"] = status;
  summary["days_in_step"] = inStep;
  summary["days_drifted"] = drifted;
  summary["days_recording"] = recording;
  // Measured on the steady clock, so a change of the system time cannot distort it.
  summary["elapsed_s"] = Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  json.Write(summary);
  // Reported after the summary; the exit status stays the one already written there.
  if (const std::string refused = readOnly.FirstRefused(); !refused.empty())
    Error("a change of " + refused + " was asked and refused: verify changes nothing");
  return status;
}

}  // namespace m4cli
