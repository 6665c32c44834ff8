// Linux: the suite's registry key is a per-user text file in the syntax of a
// regedit export:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Quillmark\ZEL4]
//   "Language"=dword:00000002
//   "InstallLocation"="/opt/zel4/"
// Values keep their type. The user's file is
// ${XDG_CONFIG_HOME:-$HOME/.config}/Quillmark/ZEL4.reg; a value it lacks comes
// from the first Quillmark/ZEL4.reg under ${XDG_CONFIG_DIRS:-/etc/xdg}, the
// settings of every user of the machine. The key exists when either file
// exists. Writes go to the user's file only.
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
#include <mutex>

#include "PlatTextFile.h"
#include "Platform.h"

namespace plat {

namespace {
std::mutex g_regMutex;
std::optional<std::string> g_regOverride;
constexpr const char* kKeyHeader = "[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]";

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::string RegistryFilePath() {
  if (g_regOverride) return *g_regOverride;
  return EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", "") + "/.config") + "/Quillmark/ZEL4.reg";
}

// The first system-wide file that exists, "" when there is none. Folders of
// the list that are not absolute are skipped, as the XDG rules say.
std::string SystemFilePath() {
  const std::string folders = EnvOr("XDG_CONFIG_DIRS", "/etc/xdg");
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      const std::string path = JoinPath(folder, "Quillmark/ZEL4.reg");
      if (GetPathKind(path) == EPathKind::File) return path;
    }
    start = end + 1;
  }
  return {};
}

// Parses a quoted regedit string starting at text[pos] == '"'. Returns the
// position after the closing quote, or npos.
size_t ParseQuoted(const std::string& text, size_t pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else if (c == '"') {
      return i + 1;
    } else {
      out += c;
    }
  }
  return std::string::npos;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

using CValueList = std::vector<std::pair<std::string, _struct_reg_value>>;

// Reads the values of the file at path in file order (names as written).
// False when the file cannot be read; bMissing tells whether it is absent.
bool LoadKey(const std::string& path, CValueList& values, bool* bMissing = nullptr) {
  std::string content;
  if (!posix::ReadWholeFile(path, content, bMissing)) return false;
  for (const std::string& line : posix::SplitLines(content)) {
    if (line.empty() || line[0] != '"') continue;
    std::string name;
    size_t pos = ParseQuoted(line, 0, name);
    if (pos == std::string::npos || pos >= line.size() || line[pos] != '=') continue;
    std::string data = line.substr(pos + 1);
    _struct_reg_value value;
    if (!data.empty() && data[0] == '"') {
      if (ParseQuoted(data, 0, value.strValue) == std::string::npos) continue;
      value.nType = ERegType::String;
    } else if (data.rfind("dword:", 0) == 0) {
      std::string hex = data.substr(6);
      char* end = nullptr;
      unsigned long v = std::strtoul(hex.c_str(), &end, 16);
      if (hex.empty() || hex.size() > 8 || *end != '\0') continue;
      value.nType = ERegType::Dword;
      value.dwValue = static_cast<uint32_t>(v);
    } else {
      value.nType = ERegType::Binary;
      value.strValue = data;
    }
    values.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// The first value of that name in values; null when there is none.
const _struct_reg_value* FindValue(const CValueList& values, const std::string& name) {
  for (const auto& [n, v] : values) {
    if (EqualNoCase(n, name)) return &v;
  }
  return nullptr;
}

int StoreValue(const std::string& name, const _struct_reg_value& value) {
  CValueList values;
  bool bMissing = false;
  // A missing file is created; one that exists but cannot be read is never
  // replaced, which would lose its other values.
  if (!LoadKey(RegistryFilePath(), values, &bMissing) && !bMissing) return -1;
  bool replaced = false;
  for (auto& [n, v] : values) {
    if (EqualNoCase(n, name)) {
      v = value;
      replaced = true;
      break;
    }
  }
  if (!replaced) values.emplace_back(name, value);
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  text += kKeyHeader;
  text += "\r\n";
  for (const auto& [n, v] : values) {
    text += Quote(n) + "=";
    if (v.nType == ERegType::String) {
      text += Quote(v.strValue);
    } else if (v.nType == ERegType::Dword) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "dword:%08x", v.dwValue);
      text += hex;
    } else {
      text += v.strValue;
    }
    text += "\r\n";
  }
  std::string path = RegistryFilePath();
  std::string folder = FolderOf(path);
  // Create the folders above the file as regedit would create the key.
  for (size_t i = 1; i < folder.size(); ++i) {
    if (folder[i] == '/') FolderCreate(folder.substr(0, i));
  }
  return posix::ReplaceFileAtomically(path, text) ? 0 : -1;
}
}  // namespace

int RegKeyExists() {
  std::lock_guard<std::mutex> lock(g_regMutex);
  return PathExists(RegistryFilePath()) || !SystemFilePath().empty() ? kRegOk : kRegNoKey;
}

int RegQueryValue(const std::string& name, _struct_reg_value& value) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  bool bKey = false;
  for (const std::string& path : {RegistryFilePath(), SystemFilePath()}) {
    CValueList values;
    if (path.empty() || !LoadKey(path, values)) continue;
    bKey = true;
    if (const _struct_reg_value* found = FindValue(values, name)) {
      value = *found;
      return kRegOk;
    }
  }
  return bKey ? kRegNoValue : kRegNoKey;
}

std::string RegDwordHowTo(const std::string& name, uint32_t dw) {
  std::string user;
  std::string system;
  {
    std::lock_guard<std::mutex> lock(g_regMutex);
    user = RegistryFilePath();
    system = SystemFilePath();
  }
  auto shellQuoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  char line[64];
  std::snprintf(line, sizeof line, "=dword:%08x", dw);
  std::string text = "the value " + Quote(name) + " in " + user;
  if (!system.empty()) text += " (values it lacks come from " + system + ")";
  return text + "; to set it: mkdir -p " + shellQuoted(FolderOf(user)) + " && echo " +
         shellQuoted(Quote(name) + line) + " >> " + shellQuoted(user);
}

int RegSetDword(const std::string& name, uint32_t dw) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  _struct_reg_value value;
  value.nType = ERegType::Dword;
  value.dwValue = dw;
  return StoreValue(name, value);
}

int RegSetString(const std::string& name, const std::string& s) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  _struct_reg_value value;
  value.nType = ERegType::String;
  value.strValue = s;
  return StoreValue(name, value);
}

void SetRegistryOverride(std::optional<std::string> location) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  g_regOverride = std::move(location);
}

}  // namespace plat
