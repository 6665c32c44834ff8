// The suite's registry key and the choice of the language module.
#pragma once

#include <cstdint>
#include <string>

#include "LogWriter.h"
#include "PlatResource.h"

// One row of the language table.
struct _struct_lang_module {
  int nLangCode;
  char szModuleName[32];
  char szCoreModuleName[32];
};

// The language table, in lookup order, ended by a row with code 0. Row 12's
// module name is filled in when the automatic choice is made.
extern _struct_lang_module g_arLangModule[];

// What SelectLanguageModule found; every field 0 when nothing happened.
struct _struct_language_info {
  int nLangCode;       // the code finally in effect
  int nReadError;      // 2: the key opened but the value could not be read
  int nLocaleCode;     // the user's locale matched this row (automatic choice)
  int nFailedCode;     // the code whose module failed to load (0: none)
  int nFallbackCode;   // 2: English was taken instead
  int nDefaultFailed;  // 2: English failed as well
};

inline constexpr int kLangEnglish = 2;
inline constexpr int kLangAutomatic = 12;
inline constexpr const char* kClientWindowClass = "VQ-TRV40_UI_CLIENT";
inline constexpr const char* kValueLanguage = "Language";
inline constexpr const char* kValueLanguageClient = "LanguageClient";
inline constexpr const char* kValueInstallLocation = "InstallLocation";

// "LanguageClient" while a window of the suite's client exists, else "Language".
std::string GetLanguageValueName();

// The DWORD stored under value name, read into four bytes whatever its type.
// 0 when the key cannot be opened (nReadError untouched) or the value cannot be
// read (nReadError set to the non-zero status of the query).
uint32_t ReadRegistryValue(const std::string& name, int& nReadError);
// Stores code as "Language" (DWORD), creating the key. True on success.
bool WriteLanguageCode(int code);
// "zel4" + the user locale's abbreviated language name in lower case + the
// module suffix. 1, or 0 with an empty name when the locale cannot be read.
int GetLocaleModuleName(std::string& name);
// The module name of the row with code, or "".
std::string GetModuleNameByCode(int code);
// The code of the first row whose module name equals name exactly, else 12.
int GetCodeByModuleName(const std::string& name);

// Chooses and loads the language module; never writes the registry.
plat::CResourceModule* SelectLanguageModule(_struct_language_info& info);

// SelectLanguageModule, and what it found acted on and logged to log: the
// registry value "Language" corrected ({1091}, {1094}, {1095}), each module
// that failed named ({3010}), and when English failed too a message box with
// the caption strAppName (then *pbFailureShown, where given, is set). The
// module, or null when there is none.
plat::CResourceModule* LoadLanguageModule(CLogWriter& log, const std::string& strAppName,
                                          bool* pbFailureShown = nullptr);

// The name of the running program file without its extension ("Mendora4"
// when it cannot be read).
std::string GetProgramName();
