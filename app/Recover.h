// The application object of Mendora4: start-up, command line, single
// instance, the language module as the source of every resource. The
// process-wide options it sets and the texts it loads are appbase/'s
// (AppOptions.h, ResourceText.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppOptions.h"
#include "LanguageModule.h"
#include "LogWriter.h"
#include "PlatResource.h"
#include "PlatShell.h"
#include "ResourceText.h"
#include "VersionText.h"

// ---------------------------------------------------------------- start-up

// The text the recorder suite passes as the only plain argument (20 characters,
// fixed when the program is built).
extern const char g_szLaunchToken[];

// String identifiers of the language module used here.
enum : unsigned { IDS_NO_LAUNCH_TOKEN = 58, IDS_PROGRAM_TITLE = 77 };

// ---------------------------------------------------------------- command line

// The command-line parser: a flag is an argument beginning with "/" or "-"
// and reaches ParseParam without that character; any other argument is a
// plain argument, and each one replaces the one stored before.
class CMyCommandLineInfo {
 public:
  virtual ~CMyCommandLineInfo() = default;
  virtual void ParseParam(const char* pszParam, bool bFlag, bool bLast);

  std::string m_strFileName;  // the last plain argument
};

// Hands every argument (without the program name) to info.ParseParam.
void ParseCommandLine(const std::vector<std::string>& arArgs, CMyCommandLineInfo& info);

// ---------------------------------------------------------------- the dialog seam

// The repair dialog as start-up sees it: constructed and prepared before the
// recorder's windows are closed, then made the main window and run modally.
class IRecoverDialog {
 public:
  virtual ~IRecoverDialog() = default;
  // Makes what showing the dialog needs (a display to show it on, its window
  // from the language module) without showing it. False, with the reason in
  // reason, when it cannot be shown.
  virtual bool Prepare(std::string& reason) = 0;
  // Shows the dialog and returns when it has closed; the dialog releases
  // g_hMutex and starts the recorder program while it is destroyed. -1 when
  // its window could not be made after all: nothing was shown or destroyed.
  virtual int DoModal() = 0;
};

class CRecoverApp;
using RecoverDialogFactory = std::function<std::unique_ptr<IRecoverDialog>(CRecoverApp& app)>;

// ---------------------------------------------------------------- application

class CRecoverApp {
 public:
  CRecoverApp();
  ~CRecoverApp();
  CRecoverApp(const CRecoverApp&) = delete;
  CRecoverApp& operator=(const CRecoverApp&) = delete;

  // The whole start-up and the dialog; always returns false, so the program
  // ends without a message loop of its own.
  bool InitInstance();

  // Chooses, loads and reports the language module; null when there is none.
  plat::CResourceModule* LoadLanguageModule();

  // The dialog that step "run the dialog" constructs. Without one, start-up
  // logs that the dialog is missing and ends there.
  void SetDialogFactory(RecoverDialogFactory factory) { m_fnDialogFactory = std::move(factory); }

  CLogWriter m_log;                         // source module Recover
  // Where the recorder programs that start-up closed are started from when
  // the dialog cannot run: the program's own folder (ending in a separator).
  std::string m_strProgramFolder;
  plat::CResourceModule* m_hLangModule = nullptr;
  std::vector<std::string> m_arArgs;        // the command line, without the program name
  std::string m_strAppName;                 // caption of message boxes; string 77 after start-up
  std::string m_strRegistryKey;             // the profile's registry key
  IRecoverDialog* m_pMainWnd = nullptr;     // the dialog while it runs

 private:
  // Sends the suite's window WM_DESTROY, if there is one, with a bound.
  // True when there was one.
  bool CloseSuiteWindow(const char* className, const char* title);
  // Says why start-up ends without a language module, where the message
  // box of the language module's load has not said it already.
  void ReportNoLanguageModule();
  // The dialog made and prepared, or null after saying why it cannot be shown.
  std::unique_ptr<IRecoverDialog> PrepareDialog();
  // Starts again the recorder programs of titles (their program files are
  // named after their windows' titles) after saying why.
  void RestartClosedPrograms(const std::vector<std::string>& arTitles);
  // The message on standard error (one line) and, after szLogPrefix (its
  // event code and where it happened), in the log (ERR).
  void ReportError(const char* szLogPrefix, const std::string& strMessage);

  RecoverDialogFactory m_fnDialogFactory;
  bool m_bLanguageFailureShown = false;  // the load failure of English was shown
};
