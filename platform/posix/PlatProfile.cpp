// Linux: our own profile (ini) file functions with the observable results of
// GetPrivateProfileString, GetPrivateProfileInt and WritePrivateProfileString.
#include <cstdint>
#include <mutex>

#include "PlatTextFile.h"
#include "Platform.h"

namespace plat {

namespace {

std::mutex g_profileMutex;  // one writer of a profile file at a time in this process

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The section named by a header line, or false when the line is no header.
bool SectionOf(const std::string& trimmed, std::string& name) {
  if (trimmed.empty() || trimmed[0] != '[') return false;
  size_t close = trimmed.find(']');
  name = TrimBlanks(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Splits a key line into key and value; bHasValue is false without "=".
void KeyOf(const std::string& trimmed, std::string& key, std::string& value, bool& bHasValue) {
  size_t eq = trimmed.find('=');
  bHasValue = eq != std::string::npos;
  key = TrimBlanks(trimmed.substr(0, eq));
  value = bHasValue ? TrimBlanks(trimmed.substr(eq + 1)) : std::string();
}

}  // namespace

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& file) {
  std::string def = defaultValue;
  while (!def.empty() && def.back() == ' ') def.pop_back();
  std::string content;
  if (!posix::ReadWholeFile(file, content)) return def;
  bool inSection = false;
  bool sectionSeen = false;
  for (const std::string& raw : posix::SplitLines(content)) {
    std::string line = TrimBlanks(raw);
    if (line.empty()) continue;
    std::string name;
    if (SectionOf(line, name)) {
      // Only the first section of a name is searched.
      if (inSection) break;
      inSection = !sectionSeen && EqualNoCase(name, TrimBlanks(section));
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    std::string k, v;
    bool hasValue;
    KeyOf(line, k, v, hasValue);
    if (!EqualNoCase(k, TrimBlanks(key))) continue;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return def;
}

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue,
                  const std::string& file) {
  std::string text = GetProfileString(section, key, "", file);
  if (text.empty()) return defaultValue;
  // As RtlUnicodeStringToInteger with base 0: blanks, a sign, an optional
  // "0x", "0o" or "0b" prefix, then digits up to the first that does not fit.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0') {
    char p = text[i + 1];
    if (p == 'x') base = 16;
    else if (p == 'o') base = 8;
    else if (p == 'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
    if (digit >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file) {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  std::string content;
  bool missing = false;
  if (!posix::ReadWholeFile(file, content, &missing) && !missing) return false;
  std::vector<std::string> lines = posix::SplitLines(content);
  const std::string wantSection = TrimBlanks(section);
  const std::string wantKey = TrimBlanks(key);

  long sectionLine = -1;  // header of the first matching section
  long lastContent = -1;  // last non-blank line inside it
  long keyLine = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = TrimBlanks(lines[i]);
    std::string name;
    if (SectionOf(line, name)) {
      if (sectionLine >= 0) break;
      if (EqualNoCase(name, wantSection)) {
        sectionLine = static_cast<long>(i);
        lastContent = sectionLine;
      }
      continue;
    }
    if (sectionLine < 0 || line.empty()) continue;
    lastContent = static_cast<long>(i);
    std::string k, v;
    bool hasValue;
    KeyOf(line, k, v, hasValue);
    if (EqualNoCase(k, wantKey)) {
      keyLine = static_cast<long>(i);
      break;
    }
  }

  if (keyLine >= 0) {
    std::string k, v;
    bool hasValue;
    KeyOf(TrimBlanks(lines[static_cast<size_t>(keyLine)]), k, v, hasValue);
    lines[static_cast<size_t>(keyLine)] = k + "=" + value;
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + lastContent + 1, wantKey + "=" + value);
  } else {
    lines.push_back("[" + wantSection + "]");
    lines.push_back(wantKey + "=" + value);
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return posix::ReplaceFileAtomically(file, out);
}

}  // namespace plat
