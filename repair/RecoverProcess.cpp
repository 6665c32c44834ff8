/*
 * Rebuilds the chosen days one after another on a worker thread and keeps the state through which
 * other threads watch and stop the run. BeginRun filters the selection against the day records, so
 * SetItems has to come first; DoRecover then walks the selection, and RecoverDay gives each day to
 * a CDayRebuild, which calls back through CDayLink to store records, check for a cancel and ask
 * about cameras. Day records, summaries and refusals are shared under m_mtxItem, while the run
 * states are atomics.
 */
#include "RecoverProcess.h"

#include "CameraRegister.h"

#include <climits>
#include <cstdio>

#include "AppOptions.h"
#include "DayRebuild.h"
#include "FrameProbe.h"
#include "IndexMirror.h"
#include "Platform.h"
#include "RecoverCommon.h"
#include "ResourceText.h"

// m_fileCache is a reference into m_recordFile, so it has to stay declared after it. The state
// word starts as running although no run exists; m_bRunBegun is what tells RequestCancel the
// difference.
CRecoverProcess::CRecoverProcess(plat::CFileSystem& fileSystem)
    : m_dbManager(fileSystem),
      m_recordFile(fileSystem),
      m_fileCache(m_recordFile.m_fileCache),
      m_nState(RECOVER_RUNNING),
      m_nDBItem(-1),
      m_bRunning(false),
      m_bRunBegun(false) {}

unsigned int CRecoverProcess::RecoverThread(void* parameter) {
  // The driver's result is dropped here: a cancelled run also makes the thread return 0.
  static_cast<CRecoverProcess*>(parameter)->DoRecover();
  return 0;
}

// ---------------------------------------------------------------- starting and stopping a run

bool CRecoverProcess::SetRepairFolder(const std::string& folder) {
  if (m_bRunning) return false;
  m_strRepairFolder = folder;
  // The file operations keep their own copy of the folder, so both have to change together.
  m_recordFile.m_strRepairFolder = folder;
  return true;
}

bool CRecoverProcess::SetItems(CItemInfoArray items) {
  // The running driver uses indices into this array, so it must not be replaced under it.
  if (m_bRunning) return false;
  std::lock_guard<std::mutex> lock(m_mtxItem);
  m_arItem = std::move(items);
  return true;
}

int CRecoverProcess::GetItemCount() const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  return static_cast<int>(m_arItem.size());
}

void CRecoverProcess::ClearDone() {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  for (auto& item : m_arItem) item.bDone = 0;
}

bool CRecoverProcess::BeginRun(const std::string& folder, const std::vector<int>& select,
                               const _struct_run_options& options) {
  // Comes first because it refuses while the driver runs; the selection and options below are then
  // left untouched.
  if (!SetRepairFolder(folder)) return false;
  const int count = GetItemCount();
  m_arSelect.clear();
  for (int index : select) {
    // Order and duplicates are kept: with 3 day records, {2, 5, 0, -1} becomes {2, 0}. DoRecover
    // uses these indices without another range check.
    if (index >= 0 && index < count) m_arSelect.push_back(index);
  }
  m_runOptions = options;
  m_nState = RECOVER_RUNNING;
  m_dbManager.m_nState = DBSTATE_RUNNING;
  // Set after both state words, since RequestCancel overwrites them with finished while no run is
  // begun.
  m_bRunBegun = true;
  return true;
}

bool CRecoverProcess::RequestCancel() {
  if (!m_bRunBegun) {
    m_nState = RECOVER_FINISHED;
    m_dbManager.m_nState = DBSTATE_FINISHED;
    return false;
  }
  int running = RECOVER_RUNNING;
  const bool bAsked = m_nState.compare_exchange_strong(running, RECOVER_CANCEL);
  // A failed exchange leaves the value it found in running, and the database manager has its own
  // constants, so the expected value is set afresh. A second request in the same run finds the
  // cancel state already there and returns false.
  running = DBSTATE_RUNNING;
  m_dbManager.m_nState.compare_exchange_strong(running, DBSTATE_CANCEL);
  return bAsked;
}

void CRecoverProcess::EndRun() {
  // Cleared before the state reads finished, so an owner that polls for the end can then call
  // SetItems or BeginRun without being refused.
  m_bRunning = false;
  m_dbManager.m_nState = DBSTATE_FINISHED;
  m_nState = RECOVER_FINISHED;
  m_bRunBegun = false;
}

int CRecoverProcess::GetResolutionInfo(const _struct_cnt_info& record, int day) {
  // The leading :: is needed, as the member's own name hides the free function.
  return ::GetResolutionInfo(m_recordFile, record, day);
}

// ---------------------------------------------------------------- day records

_struct_item_info CRecoverProcess::GetItem(int index) const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  _struct_item_info item = m_arItem[static_cast<size_t>(index)];
  // Only the copy gets the live progress; the stored record keeps its percent until the next
  // StoreItem.
  if (index == m_nDBItem) item.nPercent = m_dbManager.m_nProgress;
  return item;
}

_struct_run_summary CRecoverProcess::GetSummary(int index) const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  // The summaries get their size when DoRecover starts, so before a first run even a valid day
  // index falls outside them and yields an empty summary.
  if (index < 0 || static_cast<size_t>(index) >= m_arSummary.size()) return {};
  return m_arSummary[static_cast<size_t>(index)];
}

void CRecoverProcess::ResetItems() {
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  std::lock_guard<std::mutex> lock(m_mtxItem);
  for (auto& item : m_arItem) {
    if (item.bDone) continue;
    item.nPercent = 0;
    item.strStatus = waiting;
  }
}

void CRecoverProcess::StoreItem(int index, const _struct_item_info& record, const _struct_run_summary* summary) {
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    m_arItem[static_cast<size_t>(index)] = record;
    // SetCancelState and SetFailedState pass no summary, which keeps the one stored last for the
    // day.
    if (summary && static_cast<size_t>(index) < m_arSummary.size())
      m_arSummary[static_cast<size_t>(index)] = *summary;
  }
  // Called after the lock is released, so the callback may call GetItem; m_mtxItem is not
  // recursive and would otherwise block the worker on itself.
  if (m_fnItemStored) m_fnItemStored(index, record);
}

bool CRecoverProcess::IsCameraRegistered(int camera) {
  std::string address = m_runOptions.settingsFile.GetProfileString(MakeCameraSection(camera), "Address", "");
  // The suite reads the value into a 260-byte buffer.
  if (address.size() > 259) address.resize(259);
  return !address.empty();
}

_struct_camera_registration CRecoverProcess::CameraRegistration(int camera) const {
  return ReadCameraRegistration(m_runOptions.settingsFile.Path(), camera);
}

bool CRecoverProcess::MayDeleteUnregistered() {
  const CSettingsFile& settings = m_runOptions.settingsFile;
  const std::string problem = settings.CameraSettingsProblem();
  if (problem.empty()) return true;
  const std::string refusal = "the settings file " + settings.Path() + " " + problem;
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    // The stored text doubles as the mark that the refusal was logged. Test and assignment share
    // one lock, so two callers cannot both log it; DoRecover clears it for the next run.
    if (!m_strDeleteRefusal.empty()) return false;
    m_strDeleteRefusal = refusal;
  }
  WRITE_LOG(m_log, LOG_ERR, -1,
            "{3034}DeleteData() Not Done: %s; every camera would count as unregistered, nothing is deleted",
            refusal.c_str());
  return false;
}

std::string CRecoverProcess::DeleteRefusal() const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  return m_strDeleteRefusal;
}

void CRecoverProcess::RefuseDeleteOfCamera(int camera, int day, const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    // emplace leaves an existing entry alone, so a camera refused on two days is logged twice but
    // keeps the reason of the first day.
    m_mapCameraRefusal.emplace(camera, reason);
  }
  WRITE_LOG(m_log, LOG_ERR, camera, "{3035}DeleteData() Not Done: %s; the camera's recordings are kept [date:%d]",
            reason.c_str(), day);
}

std::map<int, std::string> CRecoverProcess::CameraDeleteRefusals() const {
  std::lock_guard<std::mutex> lock(m_mtxItem);
  return m_mapCameraRefusal;
}

// ---------------------------------------------------------------- outcome

void CRecoverProcess::WriteMainKey(const char* key, const std::string& value, const char* failText) {
  ::WriteMainKey(m_runOptions.settingsFile, m_log, key, value, failText);
}

int CRecoverProcess::SetCancelState(int index, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = LoadStringAnsi(IDS_STATUS_CANCELLED);
  // The record is stored before EndRun, so whoever sees the run finished also finds the day marked
  // as cancelled. EndRun belongs here because DoRecover returns at once on a cancel and does not
  // reach its own call.
  StoreItem(index, record);
  EndRun();
  WRITE_LOG(m_log, LOG_INF, -1, "{1011}SetCancelState");
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

int CRecoverProcess::SetFailedState(int index, const std::string& detail, _struct_item_info& record) {
  m_dbManager.CancelDataBase();
  record.nPercent = 0;
  record.strStatus = FormatStatusText(LoadStringAnsi(IDS_STATUS_FAILED), detail);
  // There is no EndRun after this, unlike for a cancel: a failed day does not stop the driver,
  // which goes on to the next one.
  StoreItem(index, record);
  WRITE_LOG(m_log, LOG_INF, -1, "{1012}SetFailedState");
  if (!m_runOptions.bAutoMode) WriteMainKey("RepairDate", "RepairOK", kRepairDateWriteError);
  return 0;
}

void CRecoverProcess::RecordRunEnd() {
  // A manual run resets the date and the counter; an automatic run stamps the current time and
  // adds one to the counter, also when some of its days failed. A cancelled run does not get here.
  if (!m_runOptions.bAutoMode) {
    WriteMainKey("AutoRepairFailDate", "", kRepairDateWriteError);
    WriteMainKey("AutoRepairFailCounter", "0", "{1023}OnInitDialog() AutoRepair Fail Counter Write Error. ");
  } else {
    const plat::_struct_local_time now = plat::GetLocalTimeNow();
    char stamp[32];
    // The remainders hold each field to its printed width, so the stamp is 14 digits and fits the
    // buffer.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.nYear % 10000, now.nMonth % 100,
                  now.nDay % 100, now.nHour % 100, now.nMinute % 100, now.nSecond % 100);
    WriteMainKey("AutoRepairFailDate", stamp, "{1024}OnInitDialog() AutoRepairFail Date Write Error. ");
    std::string stored = m_runOptions.settingsFile.GetProfileString("MAIN", "AutoRepairFailCounter", "0");
    if (stored.size() > 255) stored.resize(255);
    // Leading digits as a decimal number (a text that is no number is 0); the
    // count stops at the largest int rather than wrapping to a negative one.
    long long counter = 0;
    size_t i = 0;
    while (i < stored.size() && (stored[i] == ' ' || stored[i] == '\t')) ++i;
    bool bNegative = false;
    if (i < stored.size() && (stored[i] == '+' || stored[i] == '-')) bNegative = stored[i++] == '-';
    // The loop stops as soon as the value passes INT_MAX, so it cannot overflow a long long. "12x"
    // is read as 12 and stored as 13, "-5" becomes -4, and "99999999999" is cut to 2147483647 and
    // stays there.
    for (; i < stored.size() && stored[i] >= '0' && stored[i] <= '9' && counter <= INT_MAX; ++i)
      counter = counter * 10 + (stored[i] - '0');
    if (bNegative) counter = -counter;
    if (counter > INT_MAX) counter = INT_MAX;
    if (counter < INT_MAX) ++counter;
    WriteMainKey("AutoRepairFailCounter", std::to_string(counter),
                 "{1023}OnInitDialog() AutoRepair Fail Counter Write Error. ");
  }
  WriteMainKey("PortableDBImportDisable", "1", "{1022}OnInitDialog() Protable DB Import Disable, write error.");
}

// ---------------------------------------------------------------- the driver

// ---------------------------------------------------------------- the days' link

class CRecoverProcess::CDayLink final : public CDayRunLink {
 public:
  // Holds only a reference, so a link must not outlive its process object; the methods here make
  // one on the stack for a single day or call.
  explicit CDayLink(CRecoverProcess& process) : m_process(process) {}
  void StoreItem(int index, const _struct_item_info& item, const _struct_run_summary& summary) override {
    m_process.StoreItem(index, item, &summary);
  }
  bool IsCancelPoint(ECancelPoint point, int camera) override { return m_process.IsCancelPoint(point, camera); }
  bool MayDeleteUnregistered() override { return m_process.MayDeleteUnregistered(); }
  _struct_camera_registration CameraRegistration(int camera) override { return m_process.CameraRegistration(camera); }
  void RefuseDeleteOfCamera(int camera, int day, const std::string& reason) override {
    m_process.RefuseDeleteOfCamera(camera, day, reason);
  }
  // While the index is set, GetItem shows the database manager's progress for that day; -1 ends
  // this.
  void SetDatabaseItem(int index) override { m_process.m_nDBItem = index; }
  void TellAction(const _struct_file_action& action) override {
    // The callbacks are optional, and calling an empty std::function throws.
    if (m_process.m_fnFileAction) m_process.m_fnFileAction(action);
  }
  void FileDone() override {
    if (m_process.m_fnFileDone) m_process.m_fnFileDone();
  }

 private:
  CRecoverProcess& m_process;
};

_struct_day_run CRecoverProcess::DayRun(CDayRunLink& link) {
  // The list fills the struct by position, so its order has to follow that of the struct's
  // members.
  return {link, m_strRepairFolder, m_recordFile, m_dbManager, m_log, m_runOptions};
}

bool CRecoverProcess::IsCancelPoint(ECancelPoint point, int camera) {
  // The hook runs before the state is read, so a cancel requested inside it takes effect at this
  // same point.
  if (m_fnCancelPointHook) m_fnCancelPointHook(point, camera);
  return m_nState == RECOVER_CANCEL;
}

std::string CRecoverProcess::ChooseIndexBaseFolder(const std::string& saveFolder) {
  return GetIndexBaseFolder(plat::GetProgramFolder(), saveFolder, m_runOptions.bAutoMode, m_recordFile.FileSystem());
}

int CRecoverProcess::DoRecover() {
  m_bRunning = true;
  // Set here as well as in BeginRun, so that RequestCancel makes a real request even when
  // DoRecover is called directly.
  m_bRunBegun = true;
  const std::string saveFolder = GetRecordPath(m_strRepairFolder, -1, -1, -1, -1, "");
  const std::string baseFolder = ChooseIndexBaseFolder(saveFolder);
  {
    std::lock_guard<std::mutex> lock(m_mtxItem);
    // One empty summary per day record; without this size StoreItem would drop the summaries it is
    // given.
    m_arSummary.assign(m_arItem.size(), _struct_run_summary());
    m_strDeleteRefusal.clear();
    m_mapCameraRefusal.clear();
  }
  // Looked at before the run writes its first key: a missing settings file
  // is named as such (the run creates one without cameras).
  if (m_runOptions.bDeleteUnregistered) MayDeleteUnregistered();

  for (size_t i = 0; i < m_arSelect.size(); ++i) {
    const int index = m_arSelect[i];
    _struct_item_info item;
    {
      std::lock_guard<std::mutex> lock(m_mtxItem);
      // The day is worked on as a copy without holding the lock; other threads see changes only
      // through StoreItem.
      item = m_arItem[static_cast<size_t>(index)];
    }
    // A finished day is visited again only if the delete option is on and its deletion is still
    // open: with bDone set and bDeleteDone clear, it is skipped without the option and visited
    // with it.
    if (item.bDone && (item.bDeleteDone || !m_runOptions.bDeleteUnregistered)) continue;
    if (RecoverDay(index, item, saveFolder, baseFolder) == 2) return 2;
  }

  // Written before EndRun, so the outcome keys have been dealt with by the time a poll sees the
  // run finished.
  RecordRunEnd();
  EndRun();
  return 0;
}

int CRecoverProcess::RecoverDay(int index, _struct_item_info& item, const std::string& saveFolder,
                                const std::string& baseFolder) {
  // Declared before day, so that it is destroyed after the rebuild that uses it.
  CDayLink link(*this);
  CDayRebuild day(DayRun(link), index, item);
  if (m_fnDayStarted) m_fnDayStarted(index);
  const EDayOutcome outcome = day.Rebuild(saveFolder, baseFolder);
  // Taken back before the outcome is handled, so that a failed or cancelled ending changes the
  // record as the rebuild left it, not the one from before the day.
  item = day.Item();
  switch (outcome) {
    case EDayOutcome::Finished: break;
    case EDayOutcome::Failed: SetFailedState(index, LoadStringAnsi(day.FailDetail()), item); break;
    case EDayOutcome::Cancelled:
      SetCancelState(index, item);
      WRITE_LOG(m_log, LOG_INF, -1, "{1002}Recover Cancel Return");
      break;
  }
  // On a cancel, SetCancelState has already ended the run, so this callback then sees the state as
  // finished.
  if (m_fnDayEnded) m_fnDayEnded(index, outcome);
  return outcome == EDayOutcome::Cancelled ? 2 : 0;
}

// ---------------------------------------------------------------- files of a camera

int CRecoverProcess::GetRecordedList(CCntInfoArray& list, int day, int camera) {
  return GetRecordedList(list, day, ListCameraFolder(m_recordFile.FileSystem(), m_strRepairFolder, day, camera));
}

int CRecoverProcess::GetRecordedList(CCntInfoArray& list, int day, const _struct_camera_listing& listing) {
  CDayLink link(*this);
  // A rebuild object made for this one call, with the day but without a day record.
  return CDayRebuild(DayRun(link), day).GetRecordedList(list, listing);
}

int CRecoverProcess::DeleteData(int camera, int day, const CCntInfoArray& list) {
  CDayLink link(*this);
  return CDayRebuild(DayRun(link), day).DeleteData(camera, list);
}
