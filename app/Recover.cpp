#include "Recover.h"

#include <cstdio>

#include "Platform.h"

#ifndef M4_LAUNCH_TOKEN
#error "M4_LAUNCH_TOKEN is set by the build"
#endif

const char g_szLaunchToken[] = M4_LAUNCH_TOKEN;
static_assert(sizeof g_szLaunchToken == 21, "the launch token has 20 characters");

// Until the language module names it, the application is called after its program file.
CRecoverApp::CRecoverApp() : m_strAppName(GetProgramName()) { m_strProgramFolder = plat::GetProgramFolder(); }

CRecoverApp::~CRecoverApp() {
  if (m_hLangModule) {
    if (GetResourceModule() == m_hLangModule) SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
  }
}

plat::CResourceModule* CRecoverApp::LoadLanguageModule() {
  return ::LoadLanguageModule(m_log, m_strAppName, &m_bLanguageFailureShown);
}

bool CRecoverApp::CloseSuiteWindow(const char* className, const char* title) {
  const plat::WindowId window = plat::FindSuiteWindow(className, std::string(title));
  if (!window) return false;
  // A recorder that does not answer must not hold up the repair.
  if (!plat::DestroySuiteWindow(window, kCloseWindowWaitMs))
    WRITE_LOG(m_log, LOG_ERR, -1, "{3015}InitInstance() The window [%s] did not close within %d s", title,
              kCloseWindowWaitMs / 1000);
  return true;
}

void CRecoverApp::ReportError(const char* szLogPrefix, const std::string& strMessage) {
  WRITE_LOG(m_log, LOG_ERR, -1, "%s%s", szLogPrefix, strMessage.c_str());
  std::fprintf(stderr, "Mendora4: %s\n", strMessage.c_str());
  std::fflush(stderr);
}

void CRecoverApp::ReportNoLanguageModule() {
  plat::_struct_reg_value value;
  if (plat::RegQueryValue(GetLanguageValueName(), value) == plat::kRegNoKey) {
    ReportError("{3017}LoadLanguageModule() ", "No language module: the registry key of the recorder suite does not "
                          "exist (it names the language and the install folder)");
    return;
  }
  // A failed English module has been logged and shown already.
  if (m_bLanguageFailureShown) return;
  ReportError("{3017}LoadLanguageModule() ", "No language module: the chosen module is not beside the program and "
                        "\"InstallLocation\" of the registry key is missing or unreadable");
}

std::unique_ptr<IRecoverDialog> CRecoverApp::PrepareDialog() {
  std::unique_ptr<IRecoverDialog> dialog;
  if (m_fnDialogFactory) dialog = m_fnDialogFactory(*this);
  std::string reason = "no repair dialog in this program";
  if (dialog && dialog->Prepare(reason)) return dialog;
  ReportError("{3016}InitInstance() ", "The repair dialog cannot be shown: " + reason +
                            "; the recorder's windows were left open");
  return nullptr;
}

void CRecoverApp::RestartClosedPrograms(const std::vector<std::string>& arTitles) {
  ReportError("{3018}InitInstance() ", "The repair dialog could not be made; the recorder programs closed at "
                        "start-up are started again");
  for (const std::string& title : arTitles) {
    const std::string program = m_strProgramFolder + title + plat::kExeSuffix;
    const int err = plat::StartProgram(program);
    if (err == 0) {
      WRITE_LOG(m_log, LOG_INF, -1, "{1028}InitInstance() The recorder program [%s] started again", program.c_str());
    } else {
      ReportError("{3037}InitInstance() ",
                  "The recorder program [" + program + "] cannot be started [err:" + std::to_string(err) + "]");
    }
  }
}

bool CRecoverApp::InitInstance() {
  // Common controls: list view, tree view, bars, tab, up-down, progress, hot key, animate.
  plat::InitCommonControlClasses(0xFF);

  m_hLangModule = LoadLanguageModule();
  if (!m_hLangModule) {
    ReportNoLanguageModule();
    return false;
  }
  SetResourceModule(m_hLangModule);

  // One copy per machine where the system has a global namespace.
  int err = plat::NamedMutexCreate(plat::SystemHasGlobalNamespace() ? kGlobalMutexName : kMutexName, g_hMutex);
  if (err != plat::kMutexOk) {
    // Another copy runs, or the mutex cannot be made: end silently.
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
    return false;
  }

  CMyCommandLineInfo cmdInfo;
  ParseCommandLine(m_arArgs, cmdInfo);

  m_strAppName = LoadStringAnsi(IDS_PROGRAM_TITLE);

  if (cmdInfo.m_strFileName != g_szLaunchToken) {
    std::u16string format;
    std::u16string caption;
    plat::LoadResourceString(m_hLangModule, IDS_NO_LAUNCH_TOKEN, format);
    plat::LoadResourceString(m_hLangModule, IDS_PROGRAM_TITLE, caption);
    plat::ShowMessageBox(FormatWithText(format, plat::AnsiToWide(kProductName)), caption);
    // The mutex stays held until the process ends.
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
    return false;
  }

  // The recorder's windows are closed only for a dialog that can be shown:
  // a recorder left stopped stops recording.
  std::unique_ptr<IRecoverDialog> dialog = PrepareDialog();
  std::vector<std::string> closed;
  if (dialog) {
    // Shut the recorder's windows; the viewer stays open in automatic mode.
    if (CloseSuiteWindow(kCoreWindowClass, kCoreWindowTitle)) closed.push_back(kCoreWindowTitle);
    if (!g_bAutoMode && CloseSuiteWindow(kViewerWindowClass, kViewerWindowTitle)) closed.push_back(kViewerWindowTitle);

    m_strRegistryKey = "Zel4_Recover";
    plat::KeepSystemAwake();

    m_pMainWnd = dialog.get();
    if (dialog->DoModal() < 0) RestartClosedPrograms(closed);
  }

  if (m_hLangModule) {
    SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
  }
  m_pMainWnd = nullptr;
  dialog.reset();
  return false;
}
