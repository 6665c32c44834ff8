#include "Recover.h"

#include "Platform.h"

#ifndef M4_LAUNCH_TOKEN
#error "M4_LAUNCH_TOKEN is set by the build"
#endif

const char g_szLaunchToken[] = M4_LAUNCH_TOKEN;
static_assert(sizeof g_szLaunchToken == 21, "the launch token has 20 characters");

// Until the language module names it, the application is called after its program file.
CRecoverApp::CRecoverApp() : m_strAppName(GetProgramName()) {}

CRecoverApp::~CRecoverApp() {
  if (m_hLangModule) {
    if (GetResourceModule() == m_hLangModule) SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
  }
}

plat::CResourceModule* CRecoverApp::LoadLanguageModule() { return ::LoadLanguageModule(m_log, m_strAppName); }

void CRecoverApp::CloseSuiteWindow(const char* className, const char* title) {
  const plat::WindowId window = plat::FindSuiteWindow(className, std::string(title));
  if (!window) return;
  // A recorder that does not answer must not hold up the repair.
  if (!plat::DestroySuiteWindow(window, kCloseWindowWaitMs))
    WRITE_LOG(m_log, LOG_ERR, -1, "{3015}InitInstance() The window [%s] did not close within %d s", title,
              kCloseWindowWaitMs / 1000);
}

bool CRecoverApp::InitInstance() {
  // Common controls: list view, tree view, bars, tab, up-down, progress, hot key, animate.
  plat::InitCommonControlClasses(0xFF);

  m_hLangModule = LoadLanguageModule();
  if (!m_hLangModule) return false;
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

  // Shut the recorder's windows; the viewer stays open in automatic mode.
  CloseSuiteWindow(kCoreWindowClass, kCoreWindowTitle);
  if (!g_bAutoMode) CloseSuiteWindow(kViewerWindowClass, kViewerWindowTitle);

  m_strRegistryKey = "Zel4_Recover";
  plat::KeepSystemAwake();

  std::unique_ptr<IRecoverDialog> dialog;
  if (m_fnDialogFactory) dialog = m_fnDialogFactory(*this);
  if (dialog) {
    m_pMainWnd = dialog.get();
    dialog->DoModal();
  } else {
    WRITE_LOG(m_log, LOG_INF, -1, "{0000}InitInstance() no repair dialog in this program");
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
