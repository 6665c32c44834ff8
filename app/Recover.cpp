#include "Recover.h"

#include <atomic>
#include <cstdio>

#include "Platform.h"

#ifndef M4_LAUNCH_TOKEN
#error "M4_LAUNCH_TOKEN is set by the build"
#endif

bool g_bAutoMode = false;
bool g_bCoreOnly = false;
int g_nSelectDate = 0;
std::string g_strRecoverPath;
plat::CNamedMutex* g_hMutex = nullptr;

const char g_szLaunchToken[] = M4_LAUNCH_TOKEN;
static_assert(sizeof g_szLaunchToken == 21, "the launch token has 20 characters");

namespace {

std::atomic<plat::CResourceModule*> g_pResourceModule{nullptr};

constexpr size_t kMaxAnsiString = 511;  // a 512-byte buffer with its terminating zero

// Length of the UTF-16 character that starts at text[i] (a surrogate pair is one).
size_t CharLength(const std::u16string& text, size_t i) {
  return (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF)
             ? 2
             : 1;
}

}  // namespace

void SetResourceModule(plat::CResourceModule* module) { g_pResourceModule = module; }
plat::CResourceModule* GetResourceModule() { return g_pResourceModule; }

std::string LoadStringAnsi(unsigned id) {
  std::u16string wide;
  if (!plat::LoadResourceString(GetResourceModule(), id, wide)) return {};
  std::string text = plat::WideToAnsi(wide);
  if (text.size() <= kMaxAnsiString) return text;
  // Too long for the buffer: keep the whole characters that fit.
  text.clear();
  for (size_t i = 0; i < wide.size();) {
    size_t n = CharLength(wide, i);
    std::string part = plat::WideToAnsi(wide.substr(i, n));
    if (text.size() + part.size() > kMaxAnsiString) break;
    text += part;
    i += n;
  }
  return text;
}

std::u16string FormatWithText(const std::u16string& format, const std::u16string& argument) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else if (format[i + 1] == u's' || format[i + 1] == u'S') {
      out += argument;
      ++i;
    } else if (format[i + 1] == u'l' && i + 2 < format.size() && format[i + 2] == u's') {
      out += argument;
      i += 2;
    } else {
      out += format[i];
    }
  }
  return out;
}

CRecoverApp::CRecoverApp() {
  // Until the language module names it, the application is called after its program file.
  std::string name = plat::NameOf(plat::GetModuleFilePath());
  size_t dot = name.rfind('.');
  m_strAppName = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (m_strAppName.empty()) m_strAppName = "Mendora4";
  m_strProgramFolder = plat::GetProgramFolder();
}

CRecoverApp::~CRecoverApp() {
  if (m_hLangModule) {
    if (GetResourceModule() == m_hLangModule) SetResourceModule(nullptr);
    plat::FreeResourceModule(m_hLangModule);
    m_hLangModule = nullptr;
  }
}

plat::CResourceModule* CRecoverApp::LoadLanguageModule() {
  _struct_language_info info;
  plat::CResourceModule* module = SelectLanguageModule(info);
  if (info.nReadError) {
    WriteLanguageCode(kLangEnglish);
    WRITE_LOG(m_log, LOG_INF, -1, "{1091}Read err and Create Regkey Language. (default Lang Code)");
  }
  if (info.nLocaleCode) {
    WriteLanguageCode(info.nLocaleCode);
    WRITE_LOG(m_log, LOG_INF, -1, "{1094}Change Regkey Language.[(999)->Language Code = %d]", info.nLocaleCode);
  }
  if (info.nFailedCode) {
    WRITE_LOG(m_log, LOG_ERR, -1, "{3010}Failed to load %s", GetModuleNameByCode(info.nFailedCode).c_str());
  }
  if (info.nFallbackCode) {
    WriteLanguageCode(kLangEnglish);
    WRITE_LOG(m_log, LOG_INF, -1, "{1095}Dll Load Err! Change Regkey Language.[(%d) ->(%d)]", info.nFailedCode,
              kLangEnglish);
  }
  if (info.nDefaultFailed) {
    std::string english = GetModuleNameByCode(kLangEnglish);
    WRITE_LOG(m_log, LOG_ERR, -1, "{3010}Failed to load %s", english.c_str());
    m_bLanguageFailureShown = true;
    plat::ShowMessageBox(
        plat::AnsiToWide("Failed to load language dll file.Check the language dll file. (" + english + ")"),
        plat::AnsiToWide(m_strAppName));
  }
  return module;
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
