// The repair dialog: set-up, the day list and the choice of the folder.
#include "RecoverDlg.h"

#include <cstdio>
#include <cstdlib>

#include "LanguageModule.h"
#include "Platform.h"
#include "Recover.h"
#include "RecoverCommon.h"
#include "VersionText.h"

// Gets the repair dialog ready: reads the settings, picks the folder to repair and turns its day
// folders into rows sorted by date. OnInitDialog works in a fixed order, settings path, save
// folder, repair folder, columns, day list, ticks, because each step uses what came before.
// BuildDayList hands one vector to both m_arItemInfo and m_process, so a row number means the same
// day in the list, the copy and the process. The camera box and the folder picker both end in
// ChangeRepairFolder, which rebuilds the rows for the new folder.
bool g_bSecondPass = false;

namespace {

constexpr const char* kRepairFolderWriteError = "{1021}OnInitDialog() Repair Folder Name Write Error. ";
constexpr size_t kProfileValueMax = 259;  // the suite reads values into 260-byte buffers
constexpr size_t kRepairPathMax = 128;

// A "MAIN" value of the settings file as the suite reads it.
std::string ReadMainKey(const char* key, const std::string& defaultValue) {
  std::string value = plat::GetProfileString("MAIN", key, defaultValue, g_strConfigPath);
  // A longer value is cut to its first 259 characters, not rejected.
  if (value.size() > kProfileValueMax) value.resize(kProfileValueMax);
  return value;
}

std::string DayText(int day) {
  char text[48];
  // Splits a yyyymmdd number by division: 20240305 gives 2024, then 305 / 100 = 3, then 5, shown
  // as "2024/ 3/ 5". The padding is a blank, not a zero, and DayFromListText has to read this text
  // back.
  std::snprintf(text, sizeof text, "%4d/%2d/%2d", day / 10000, day % 10000 / 100, day % 100);
  return text;
}

}  // namespace

std::string PercentText(int percent) {
  char text[24];
  std::snprintf(text, sizeof text, "%d %%", percent);
  return text;
}

std::string FormatInserts(const std::string& format, const std::vector<std::string>& inserts) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" that ends the format has no character to select an insert, so it is copied like
    // ordinary text.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
    } else if (format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (format[i + 1] >= '1' && format[i + 1] <= '9') {
      size_t n = static_cast<size_t>(format[i + 1] - '0');
      ++i;
      // A second digit belongs to the number, so "%12" is insert 12 and not insert 1 followed by
      // "2".
      if (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') n = n * 10 + (format[++i] - '0');
      if (n <= inserts.size()) out += inserts[n - 1];
    } else {
      // For "%0" or "%d" only the "%" is copied here; the next turn of the loop copies the
      // character after it.
      out += format[i];
    }
  }
  return out;
}

CRecoverDlg::CRecoverDlg(IRecoverDlgView& view) : m_listDate(view), m_view(view) {}

CRecoverDlg::~CRecoverDlg() = default;

// ---------------------------------------------------------------- set-up

void CRecoverDlg::FillCameraCombo() {
  m_view.AddComboEntry(LoadStringAnsi(IDS_ALL_CAMERAS), 0);
  std::vector<std::string> sections;
  GetCameraSectionList(sections);
  for (const std::string& section : sections) {
    // The camera number is what follows the first seven characters of the section name. A name
    // without such a tail yields 0, the same data as the "all cameras" entry.
    const std::string number = section.size() > 7 ? section.substr(7) : std::string();
    m_view.AddComboEntry(GetConfigValue(section, "CameraName", ""), std::atoi(number.c_str()));
  }
  m_view.SelectComboEntry(0);
}

std::string CRecoverDlg::ChooseRepairFolder() {
  const std::string repairDate = ReadMainKey("RepairDate", "");
  if (IsDigitString(repairDate)) m_nRepairDate = ToNumber(repairDate);
  // A positive day marks a repair that did not finish, and its own folder is taken up again before
  // g_strRecoverPath is considered. With no such day, g_strRecoverPath wins over the common save
  // folder.
  if (m_nRepairDate > 0) {
    std::string folder = ReadMainKey("RepairFolder", m_strSaveFolder);
    return folder.empty() ? m_strSaveFolder : folder;
  }
  return g_strRecoverPath.empty() ? m_strSaveFolder : g_strRecoverPath;
}

void CRecoverDlg::LogModuleVersions() {
  std::string version;
  GetVersionText(plat::GetModuleFilePath(), version);
  WRITE_LOG(m_log, LOG_INF, -1, "{1020}Recover Version:%s", version.c_str());

  // The module of the language setting, as start-up chose it; always the
  // file in the program folder.
  int readError = 0;
  const std::string valueName = GetLanguageValueName();
  int code = static_cast<int>(ReadRegistryValue(valueName, readError));
  // Without a readable value, or without the registry key itself, the version logged is that of
  // the English module.
  if (readError != 0 || plat::RegKeyExists() != plat::kRegOk) code = kLangEnglish;
  const std::string module = GetModuleNameByCode(code);
  std::string moduleVersion;
  GetVersionText(m_strExeFolder + plat::kPathSep + module, moduleVersion);
  WRITE_LOG(m_log, LOG_INF, -1, "{1021}Dll Version:%s (%s)", moduleVersion.c_str(), module.c_str());
}

bool CRecoverDlg::OnInitDialog() {
  m_strExeFolder = plat::FolderOf(plat::GetModuleFilePath());
  // Drops the separator that FolderOf leaves at the end; the paths built from m_strExeFolder add
  // their own.
  if (!m_strExeFolder.empty()) m_strExeFolder.pop_back();
  // Must come before load_config and the first ReadMainKey, which read from the path set here.
  SetConfigPath(m_strExeFolder + "/etc/config4.ini");
  load_config();

  FillCameraCombo();
  m_strSaveFolder = ReadMainKey("SaveFolder", m_strExeFolder);
  const std::string folder = ChooseRepairFolder();
  if (!plat::WriteProfileString("MAIN", "RepairFolder", folder, g_strConfigPath))
    WRITE_LOG(m_log, LOG_INF, -1, "%s", kRepairFolderWriteError);
  m_process.SetRepairFolder(folder);
  m_view.SetControlText(IDC_STATIC_FOLDER, folder);

  m_view.InsertColumn(0, LoadStringAnsi(IDS_COLUMN_DAY), EColumnAlign::Right, 100);
  m_view.InsertColumn(1, LoadStringAnsi(IDS_COLUMN_PERCENT), EColumnAlign::Left, 200);
  m_view.InsertColumn(2, LoadStringAnsi(IDS_COLUMN_STATUS), EColumnAlign::Left, 267);
  m_view.AddListExtendedStyle(kDayListExtendedStyle);
  // The header box sits in column 0, so the columns have to be there first.
  m_listDate.InitCheckHeader();

  BuildDayList();
  if (m_process.GetItemCount() > 0) {
    ShowDayList();
    if (g_bAutoMode) {
      m_listDate.CheckSelectDate(g_nSelectDate);
    } else {
      m_listDate.CheckAllItems();
    }
  }
  m_view.SetControlCheck(IDC_CHK_AUTOEXIT, 1);

  if (!g_bAutoMode) {
    // Replaces the day of the unfinished repair with a text that is not a number, so the next
    // start does not resume it. ChooseRepairFolder has already copied the day to m_nRepairDate, so
    // this session can still mark its row. Automatic mode leaves the entry alone.
    if (!plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", g_strConfigPath))
      WRITE_LOG(m_log, LOG_INF, -1, "{1022}OnInitDialog() Repair Date Write Error. ");
  } else {
    m_view.DisableAllControls();
    m_view.RemoveCloseCommand();
    // The start is posted, not called, so it runs from the message loop after this handler has
    // returned and the set-up is complete.
    m_view.PostCommand(IDC_BTN_START);
  }
  WRITE_LOG(m_log, LOG_INF, -1, "{1009}Start This Program");
  LogModuleVersions();
  return true;
}

// ---------------------------------------------------------------- day list

int CRecoverDlg::BuildDayList() {
  // Reads the day folders of the current repair folder anew. When the search fails, both the copy
  // and the process are left with an empty list and the result is -1, so rows of an earlier folder
  // cannot be used by a later run.
  m_arItemInfo.clear();
  std::vector<_struct_item_info> days;
  const std::string folder = GetRecordPath(m_process.GetRepairFolder(), -1, -1, -1, -1, "");
  CSortStringArray names;
  if (FindFileList(folder, "zel_????????", names) != 0) {
    m_process.SetItems({});
    return -1;
  }
  const std::string waiting = LoadStringAnsi(IDS_STATUS_WAITING);
  for (const std::string& name : names) {
    // The day is the last eight characters: "zel_20240305" gives 20240305. The pattern accepts any
    // eight characters there, so names that are not all digits are dropped next.
    const std::string digits = name.size() >= 8 ? name.substr(name.size() - 8) : name;
    if (!IsDigitString(digits)) continue;
    _struct_item_info item;
    item.nDate = ToNumber(digits);
    item.strStatus = waiting;
    // Inserting before the first day that is not smaller keeps the vector ascending, whatever
    // order the search returns.
    auto at = days.begin();
    while (at != days.end() && at->nDate < item.nDate) ++at;
    days.insert(at, item);
  }
  m_arItemInfo = days;
  m_process.SetItems(days);
  return 0;
}

int CRecoverDlg::ShowDayList() {
  const std::string unfinished = LoadStringAnsi(IDS_UNFINISHED_REPAIR);
  for (int row = 0; row < m_process.GetItemCount(); ++row) {
    const _struct_item_info item = m_process.GetItem(row);
    m_view.InsertItem(row, DayText(item.nDate));
    m_view.SetItemText(row, 1, PercentText(item.nPercent));
    // The remark about the unfinished repair goes only into the cell, not into strStatus.
    // ResetDayRows therefore removes it as soon as a run is started.
    m_view.SetItemText(row, 2, item.strStatus + (item.nDate == m_nRepairDate ? unfinished : std::string()));
  }
  return 0;
}

// ---------------------------------------------------------------- folder

void CRecoverDlg::ChangeRepairFolder(const std::string& folder) {
  m_view.SetControlText(IDC_STATIC_FOLDER, folder);
  // BuildDayList asks the process for its folder, so this has to be set before the list is
  // rebuilt.
  m_process.SetRepairFolder(folder);
  if (!plat::WriteProfileString("MAIN", "RepairFolder", folder, g_strConfigPath))
    WRITE_LOG(m_log, LOG_INF, -1, "%s", kRepairFolderWriteError);
  // The rows of another folder: no lock of an earlier run applies to them.
  m_listDate.Unlock();
  m_listDate.m_arLockCheck.clear();
  // ShowDayList only inserts rows, so the old ones must be gone first; with an empty folder the
  // list then simply stays empty.
  m_view.DeleteAllItems();
  BuildDayList();
  if (m_process.GetItemCount() > 0) ShowDayList();
  m_listDate.CheckAllItems();
}

void CRecoverDlg::OnCameraSelChange() {
  if (m_worker.IsStarted()) return;  // the controls are disabled until the worker has ended
  const int camera = m_view.GetComboSelectionData();
  // Entry 0 stands for all cameras and keeps the common save folder, which is also the default for
  // a camera without a CamSaveFolder of its own.
  std::string folder = m_strSaveFolder;
  if (camera != 0) {
    folder = GetConfigValue(MakeCameraSection(camera), "CamSaveFolder", m_strSaveFolder);
    if (folder.size() > kProfileValueMax) folder.resize(kProfileValueMax);
  }
  ChangeRepairFolder(folder);
}

int CRecoverDlg::BrowseFolder(std::string& folder) {
  return m_view.BrowseFolder(LoadStringAnsi(IDS_PICKER_TITLE), folder) ? 0 : -1;
}

bool CRecoverDlg::IsAcceptableFolder(std::string& folder) {
  unsigned message = 0;
  if (folder.empty() || !CRecoverProcess::IsPathExist(folder)) {
    message = IDS_FOLDER_MISSING;
  } else if (folder.size() >= 2 && folder[0] == plat::kPathSep && folder[1] == plat::kPathSep) {
    // Two leading separators mark a network path, such as one that begins with a server name.
    message = IDS_NETWORK_FOLDER;
  } else if (folder.size() > kRepairPathMax) {
    // The "128" in the message repeats kRepairPathMax as text; change both together. A path of
    // exactly 128 characters is still accepted.
    m_view.MessageBox(FormatInserts(LoadStringAnsi(IDS_PATH_TOO_LONG), {"128", "64", folder}));
    return false;
  }
  if (message != 0) m_view.MessageBox(LoadStringAnsi(message));
  return message == 0;
}

void CRecoverDlg::OnBrowseButton() {
  if (m_worker.IsStarted()) return;  // the controls are disabled until the worker has ended
  std::string folder = m_process.GetRepairFolder();
  for (;;) {
    // Works on a local copy, so cancelling leaves the current folder as it was. After a refused
    // choice the picker opens again at that choice.
    if (BrowseFolder(folder) != 0) return;
    if (IsAcceptableFolder(folder)) break;
  }
  // A folder picked by hand belongs to no camera entry, so the box goes back to the first one.
  m_view.SelectComboEntry(0);
  ChangeRepairFolder(folder);
}
