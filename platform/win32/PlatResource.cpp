// Windows: the ANSI code page, GetLocaleInfo, language modules loaded as
// data files, and version resources.
#include "WinHeaders.h"

#include "PlatResource.h"
#include "PlatSystem.h"
#include "Platform.h"

namespace plat {

// Converts in two passes, the first to count the units and the second to write them. The length is
// passed explicitly, so no terminator is counted and embedded zeros survive. The cast to wchar_t
// holds because it is 16 bits wide on Windows, like char16_t.
std::u16string AnsiToWide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

// The reverse of AnsiToWide, in the same two passes. Characters the ANSI code page lacks are
// replaced, so a round trip can change the text.
std::string WideToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Gives the short Windows language name, such as ENU for English (United States). On failure the
// abbreviation is left empty.
bool GetUserLocaleAbbreviation(std::string& abbreviation) {
  abbreviation.clear();
  char buffer[32] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buffer, sizeof buffer) == 0) return false;
  abbreviation = buffer;
  return true;
}

// Owns one loaded module: LoadResourceModule creates it and FreeResourceModule must release it.
class CResourceModule {
 public:
  HMODULE m_hModule = nullptr;
};

namespace {

// True while tests point the program path away from the running file.
bool ProgramPathMoved() { return GetModuleFilePath() != sys::ModuleFilePath(); }

}  // namespace

CResourceModule* LoadResourceModule(const std::string& name) {
  if (name.empty()) return nullptr;
  // A bare name goes through the standard module search, which begins with
  // the program's folder. While tests have moved the program path, that
  // folder is the whole search, as on Linux.
  std::string file = name;
  if (name.find_first_of("\\/:") == std::string::npos && ProgramPathMoved()) file = GetProgramFolder() + name;
  // Loaded as a data file, the module's resources can be read but none of its code runs, not even
  // DllMain.
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return nullptr;
  auto* resource = new CResourceModule;
  resource->m_hModule = module;
  return resource;
}

void FreeResourceModule(CResourceModule* module) {
  if (!module) return;
  FreeLibrary(module->m_hModule);
  delete module;
}

bool LoadResourceString(const CResourceModule* module, unsigned id, std::u16string& text) {
  text.clear();
  if (!module) return false;
  const wchar_t* data = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource itself in data and
  // returns its length. That text is not zero-terminated, so it is copied by length. An empty
  // string entry counts as not found.
  int n = LoadStringW(module->m_hModule, id, reinterpret_cast<LPWSTR>(&data), 0);
  if (n <= 0 || !data) return false;
  text.assign(reinterpret_cast<const char16_t*>(data), static_cast<size_t>(n));
  return true;
}

// Copies the raw resource, so bytes stays valid after the module is freed. A kind other than the
// three named ones is looked up as a dialog.
bool LoadResourceData(const CResourceModule* module, EResourceKind kind, unsigned id, std::string& bytes) {
  bytes.clear();
  if (!module) return false;
  LPCSTR type = kind == EResourceKind::Icon        ? MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */
                : kind == EResourceKind::IconImage ? MAKEINTRESOURCEA(3)  /* RT_ICON */
                : kind == EResourceKind::Bitmap    ? MAKEINTRESOURCEA(2)  /* RT_BITMAP */
                                                   : MAKEINTRESOURCEA(5) /* RT_DIALOG */;
  HRSRC found = FindResourceA(module->m_hModule, MAKEINTRESOURCEA(id), type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module->m_hModule, found);
  // LockResource only yields a pointer into the loaded module; there is nothing to unlock or free.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  bytes.assign(static_cast<const char*>(data), SizeofResource(module->m_hModule, found));
  return true;
}

bool CVersionResource::QueryFileVersion(uint32_t& dwVersionMS, uint32_t& dwVersionLS) const {
  void* data = nullptr;
  UINT length = 0;
  if (m_strBlock.empty() || !VerQueryValueA(const_cast<char*>(m_strBlock.data()), "\\", &data, &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
  dwVersionMS = fixed->dwFileVersionMS;
  dwVersionLS = fixed->dwFileVersionLS;
  return true;
}

bool CVersionResource::QueryTranslations(std::vector<_struct_translation>& translations) const {
  translations.clear();
  void* data = nullptr;
  UINT length = 0;
  if (m_strBlock.empty() ||
      !VerQueryValueA(const_cast<char*>(m_strBlock.data()), "\\VarFileInfo\\Translation", &data, &length)) {
    return false;
  }
  const auto* words = static_cast<const WORD*>(data);
  // The length is in bytes and each entry is two words, language then code page. 8 bytes are 4
  // words and give two entries; 6 bytes are 3 words and give one, the odd word being ignored.
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    translations.push_back({words[i], words[i + 1]});
  }
  return !translations.empty();
}

// The path in subBlock carries the language and code page in hex, as in
// \StringFileInfo\040904B0\ProductName.
bool CVersionResource::QueryString(const std::string& subBlock, std::string& value) const {
  void* data = nullptr;
  UINT length = 0;
  if (m_strBlock.empty() || !VerQueryValueA(const_cast<char*>(m_strBlock.data()), subBlock.c_str(), &data, &length) ||
      !data) {
    return false;
  }
  value = static_cast<const char*>(data);
  return true;
}

// Gives 0 when the file has no version resource or cannot be read.
uint32_t GetVersionResourceSize(const std::string& path) {
  DWORD handle = 0;
  return GetFileVersionInfoSizeA(path.c_str(), &handle);
}

bool ReadVersionResource(const std::string& path, CVersionResource& resource) {
  // Cleared first and filled only after a complete read, so after a failure the block is empty and
  // the queries return false.
  resource.m_strBlock.clear();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  std::string block(size, '\0');
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return false;
  resource.m_strBlock = std::move(block);
  return true;
}

}  // namespace plat
