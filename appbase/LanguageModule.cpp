/*
 * Picks the language module from a stored code and repairs that code when it does not lead to a
 * module. SelectLanguageModule reads the registry, turns the code into a file name through
 * g_arLangModule and tries the bare name, then the install folder, then English, recording each
 * turn in _struct_language_info. LoadLanguageModule runs it first and then acts on that record, so
 * the registry writes and log lines stay out of the choice itself. The table is shared and
 * writable: an automatic choice fills in row 12, which later name lookups read.
 */
#include "LanguageModule.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "PlatCodePage.h"
#include "PlatShell.h"
#include "Platform.h"

#ifdef _WIN32
#define M4_MODULE(name) name ".dll"
#else
#define M4_MODULE(name) name ".so"
#endif

// Lookups scan from the top and stop at the row with code 0, so a row placed after it would not be
// found. Row 12 starts with empty names because its module depends on the user's locale.
_struct_lang_module g_arLangModule[] = {
    {2, M4_MODULE("zel4enu"), M4_MODULE("zelcore4enu")},
    {8, M4_MODULE("zel4fra"), M4_MODULE("zelcore4fra")},
    {4, M4_MODULE("zel4deu"), M4_MODULE("zelcore4deu")},
    {5, M4_MODULE("zel4ita"), M4_MODULE("zelcore4ita")},
    {3, M4_MODULE("zel4esn"), M4_MODULE("zelcore4esn")},
    {9, M4_MODULE("zel4rus"), M4_MODULE("zelcore4rus")},
    {7, M4_MODULE("zel4chs"), M4_MODULE("zelcore4chs")},
    {6, M4_MODULE("zel4kor"), M4_MODULE("zelcore4kor")},
    {1, M4_MODULE("zel4jpn"), M4_MODULE("zelcore4jpn")},
    {10, M4_MODULE("zel4dan"), M4_MODULE("zelcore4dan")},
    {11, M4_MODULE("zel4sve"), M4_MODULE("zelcore4sve")},
    {12, "", ""},
    {13, M4_MODULE("zel4ptb"), M4_MODULE("zelcore4ptb")},
    {0, "", ""},
};

namespace {

constexpr uint32_t kErrorMoreData = 234;  // ERROR_MORE_DATA: the data does not fit the buffer
constexpr size_t kInstallLocationBuffer = 260;

// The stored bytes of a value as the registry holds them.
std::vector<unsigned char> StoredBytes(const plat::_struct_reg_value& value) {
  std::vector<unsigned char> bytes;
  switch (value.nType) {
    case plat::ERegType::Dword:
      // Low byte first, the order ReadRegistryValue reassembles: 2 becomes 02 00 00 00.
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value.dwValue >> (8 * i)));
      break;
    case plat::ERegType::String:
      bytes.assign(value.strValue.begin(), value.strValue.end());
      // The terminating zero counts as stored data, so a text of three characters fills the
      // four-byte buffer and one of four no longer fits.
      bytes.push_back(0);
      break;
    default: {
      // Linux keeps other types in regedit's text form "hex:01,02" (or
      // "hex(n):..."); Windows hands over the raw bytes.
      size_t colon = value.strValue.find(':');
      // Data without the "hex" prefix or without a colon is taken as raw bytes. An empty value
      // ends up here too and yields no bytes, which read as 0.
      if (value.strValue.compare(0, 3, "hex") != 0 || colon == std::string::npos) {
        bytes.assign(value.strValue.begin(), value.strValue.end());
        break;
      }
      std::string rest = value.strValue.substr(colon + 1);
      for (size_t pos = 0; pos < rest.size();) {
        size_t comma = rest.find(',', pos);
        std::string hex = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Empty items between commas are skipped, so a trailing comma adds no byte.
        // "hex:02,00,00,00" gives 02 00 00 00, read back as 2.
        if (!hex.empty()) bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.c_str(), nullptr, 16)));
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
      break;
    }
  }
  return bytes;
}

}  // namespace

std::string GetLanguageValueName() {
  return plat::FindSuiteWindow(kClientWindowClass, std::nullopt) != 0 ? kValueLanguageClient : kValueLanguage;
}

uint32_t ReadRegistryValue(const std::string& name, int& nReadError) {
  plat::_struct_reg_value value;
  int status = plat::RegQueryValue(name, value);
  // A missing key is a normal first start and not an error: the caller sees code 0 with nReadError
  // unchanged.
  if (status == plat::kRegNoKey) return 0;
  if (status != plat::kRegOk) {
    nReadError = status;
    return 0;
  }
  // The value is read into a four-byte buffer; its type is not examined.
  std::vector<unsigned char> bytes = StoredBytes(value);
  // More than four bytes is reported as an error and not cut, so part of a longer value cannot
  // pass for a language code.
  if (bytes.size() > 4) {
    nReadError = static_cast<int>(kErrorMoreData);
    return 0;
  }
  uint32_t dw = 0;
  // Bytes that are not there count as zero high bytes. A String value "2" is the bytes 32 00 and
  // reads as 50, not 2.
  for (size_t i = 0; i < bytes.size(); ++i) dw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return dw;
}

bool WriteLanguageCode(int code) { return plat::RegSetDword(kValueLanguage, static_cast<uint32_t>(code)) == 0; }

int GetLocaleModuleName(std::string& name) {
  name.clear();
  std::string abbreviation;
  if (!plat::GetUserLocaleAbbreviation(abbreviation)) return 0;
  for (char& c : abbreviation) {
    // Only A to Z are changed, independent of the C locale. GetCodeByModuleName compares exactly,
    // so "JPN" has to become "jpn" to match its row.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  name = "zel4" + abbreviation + plat::kModuleSuffix;
  return 1;
}

std::string GetModuleNameByCode(int code) {
  for (const _struct_lang_module* row = g_arLangModule; row->nLangCode != 0; ++row) {
    if (row->nLangCode == code) return row->szModuleName;
  }
  return {};
}

int GetCodeByModuleName(const std::string& name) {
  for (const _struct_lang_module* row = g_arLangModule; row->nLangCode != 0; ++row) {
    // An empty name equals the still unfilled row 12 and so gives 12, the same answer as no match.
    if (name == row->szModuleName) return row->nLangCode;
  }
  return kLangAutomatic;
}

plat::CResourceModule* SelectLanguageModule(_struct_language_info& info) {
  // Clears what an earlier call left, since LoadLanguageModule treats every non-zero field as
  // something to act on.
  info = _struct_language_info{};
  std::string name;

  int nReadError = 0;
  int code = static_cast<int>(ReadRegistryValue(GetLanguageValueName(), nReadError));
  if (nReadError != 0) {
    code = kLangEnglish;
    info.nReadError = 2;
  }

  // Other codes, such as 0 from a missing key, leave name empty and skip the first load.
  if (code >= 1 && code <= 13) {
    if (code == kLangAutomatic) {
      GetLocaleModuleName(name);
      code = GetCodeByModuleName(name);
      // A matched locale replaces 12 by the concrete code, which LoadLanguageModule then stores.
      // With no matching row the code stays 12 and the locale's own module name is still tried.
      if (code != kLangAutomatic) info.nLocaleCode = code;
      info.nLangCode = code;
      for (_struct_lang_module* row = g_arLangModule; row->nLangCode != 0; ++row) {
        if (row->nLangCode == kLangAutomatic) {
          // Filled in so that GetModuleNameByCode(12) can name the module in the log should
          // loading fail.
          std::snprintf(row->szModuleName, sizeof row->szModuleName, "%s", name.c_str());
        }
      }
    } else {
      info.nLangCode = code;
      name = GetModuleNameByCode(code);
    }
    if (plat::CResourceModule* module = plat::LoadResourceModule(name)) return module;
  }

  // The install folder is the second place a module is looked for.
  plat::_struct_reg_value location;
  // The + 1 counts the terminating zero, so the longest folder text accepted is 259 bytes.
  if (plat::RegQueryValue(kValueInstallLocation, location) != plat::kRegOk ||
      location.nType != plat::ERegType::String || location.strValue.size() + 1 > kInstallLocationBuffer) {
    return nullptr;
  }
  std::string path = location.strValue;
  // (A 0x5C second byte of a double-byte character does not end the text in "\\".)
  if (!path.empty() && !plat::EndsWithAnsiChar(path, plat::kPathSep)) path += plat::kPathSep;
  path += name;
  // With an empty name the path would be the folder itself, so no load is tried.
  if (!name.empty()) {
    if (plat::CResourceModule* module = plat::LoadResourceModule(path)) return module;
  }

  // nFailedCode takes the code after the locale was resolved. It is 0 when nothing was stored, and
  // then the caller logs no failed module but still stores English.
  info.nFailedCode = code;
  info.nFallbackCode = kLangEnglish;
  info.nLangCode = kLangEnglish;
  plat::CResourceModule* module = plat::LoadResourceModule(GetModuleNameByCode(kLangEnglish));
  if (!module) info.nDefaultFailed = 2;
  return module;
}

std::string GetProgramName() {
  std::string name = plat::NameOf(plat::GetModuleFilePath());
  // Only the last extension goes: "a.b.exe" gives "a.b". A dot in first place is kept, so ".name"
  // does not become empty.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name = name.substr(0, dot);
  return name.empty() ? "Mendora4" : name;
}

plat::CResourceModule* LoadLanguageModule(CLogWriter& log, const std::string& strAppName, bool* pbFailureShown) {
  _struct_language_info info;
  plat::CResourceModule* module = SelectLanguageModule(info);
  // The blocks follow the order of events, and each may write "Language" again. The fallback comes
  // after the locale, so English remains stored when the locale's module could not be loaded.
  if (info.nReadError) {
    WriteLanguageCode(kLangEnglish);
    WRITE_LOG(log, LOG_INF, -1, "{1091}Read err and Create Regkey Language. (default Lang Code)");
  }
  if (info.nLocaleCode) {
    WriteLanguageCode(info.nLocaleCode);
    WRITE_LOG(log, LOG_INF, -1, "{1094}Change Regkey Language.[(999)->Language Code = %d]", info.nLocaleCode);
  }
  if (info.nFailedCode) {
    WRITE_LOG(log, LOG_ERR, -1, "{3010}Failed to load %s", GetModuleNameByCode(info.nFailedCode).c_str());
  }
  if (info.nFallbackCode) {
    WriteLanguageCode(kLangEnglish);
    WRITE_LOG(log, LOG_INF, -1, "{1095}Dll Load Err! Change Regkey Language.[(%d) ->(%d)]", info.nFailedCode,
              kLangEnglish);
  }
  if (info.nDefaultFailed) {
    std::string english = GetModuleNameByCode(kLangEnglish);
    WRITE_LOG(log, LOG_ERR, -1, "{3010}Failed to load %s", english.c_str());
    // The text is built in and not a string resource, because at this point there is no language
    // module to load one from.
    plat::ShowMessageBox(
        plat::AnsiToWide("Failed to load language dll file.Check the language dll file. (" + english + ")"),
        plat::AnsiToWide(strAppName));
    // Set on failure but not cleared otherwise, so the caller has to initialise the flag.
    if (pbFailureShown) *pbFailureShown = true;
  }
  return module;
}
