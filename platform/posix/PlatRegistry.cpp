// Linux: the suite's registry key is a per-user text file in the syntax of a
// regedit export:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\Quillmark\ZEL4]
//   "Language"=dword:00000002
//   "InstallLocation"="/opt/zel4/"
// Values keep their type. The key exists when the file exists.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "PlatTextFile.h"
#include "Platform.h"

namespace plat {

namespace {
std::mutex g_regMutex;
std::optional<std::string> g_regOverride;
constexpr const char* kKeyHeader = "[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]";

std::string RegistryFilePath() {
  if (g_regOverride) return *g_regOverride;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/Quillmark/ZEL4.reg";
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

using ValueMap = std::map<std::string, _struct_reg_value>;

// Reads the key's values in file order (names as written). False when the
// key (file) cannot be opened.
bool LoadKey(std::vector<std::pair<std::string, _struct_reg_value>>& values) {
  std::string content;
  if (!posix::ReadWholeFile(RegistryFilePath(), content)) return false;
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

int StoreValue(const std::string& name, const _struct_reg_value& value) {
  std::vector<std::pair<std::string, _struct_reg_value>> values;
  LoadKey(values);  // a missing key is created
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
  return PathExists(RegistryFilePath()) ? kRegOk : kRegNoKey;
}

int RegQueryValue(const std::string& name, _struct_reg_value& value) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  std::vector<std::pair<std::string, _struct_reg_value>> values;
  if (!LoadKey(values)) return kRegNoKey;
  for (const auto& [n, v] : values) {
    if (EqualNoCase(n, name)) {
      value = v;
      return kRegOk;
    }
  }
  return kRegNoValue;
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
