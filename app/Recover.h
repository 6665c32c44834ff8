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

// The repair dialog as start-up sees it: constructed, made the main window
// and run modally. DoModal returns when the dialog has closed; the dialog
// releases g_hMutex and starts the recorder program while it is destroyed.
class IRecoverDialog {
 public:
  virtual ~IRecoverDialog() = default;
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
  plat::CResourceModule* m_hLangModule = nullptr;
  std::vector<std::string> m_arArgs;        // the command line, without the program name
  std::string m_strAppName;                 // caption of message boxes; string 77 after start-up
  std::string m_strRegistryKey;             // the profile's registry key
  IRecoverDialog* m_pMainWnd = nullptr;     // the dialog while it runs

 private:
  // Sends the suite's window WM_DESTROY, if there is one, with a bound.
  void CloseSuiteWindow(const char* className, const char* title);

  RecoverDialogFactory m_fnDialogFactory;
};
