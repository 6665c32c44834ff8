// Path helpers, the wildcard match, and what is built on the system calls:
// the same on every system.
#include "Platform.h"

#include "PlatCodePage.h"
#include "PlatSystem.h"

namespace plat {

// Separators are whole characters: the second byte of a double-byte
// character of the code page is never one, whatever its value.
static const char* const kSeparators = kPathSep == '/' ? "/" : "\\/";

std::string FolderOf(const std::string& path) {
  size_t pos = FindLastAnsiCharOf(path, kSeparators);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string NameOf(const std::string& path) {
  size_t pos = FindLastAnsiCharOf(path, kSeparators);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (EndsWithAnsiChar(a, kPathSep) || EndsWithAnsiChar(a, '/')) return a + b;
  return a + kPathSep + b;
}

std::string PathBelow(const std::string& folder, const std::string& path) {
  const std::string prefix = folder + kPathSep;
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
}

static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

static bool MatchFrom(const char* name, const char* pat) {
  // Iterative glob with one backtrack point for the last "*".
  const char* starPat = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pat == '*') {
      starPat = ++pat;
      starName = name;
      continue;
    }
    if (*pat && (*pat == '?' || AsciiLower(*pat) == AsciiLower(*name))) {
      ++pat;
      ++name;
      continue;
    }
    if (!starPat) return false;
    pat = starPat;
    name = ++starName;
  }
  while (*pat == '*') ++pat;
  return *pat == '\0';
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool MatchPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  return MatchFrom(name.c_str(), pattern.c_str());
}

// ---------------------------------------------------------------- errors

// Bit 29 marks a code of an application on Windows; no errno comes near it.
static constexpr int kNotRegularFile = 0x20000001;

int NotRegularFileError() { return kNotRegularFile; }
bool IsNotRegularFileError(int err) { return err == kNotRegularFile; }

std::string ErrorText(int err) {
  if (IsNotRegularFileError(err)) return "not a regular file (a FIFO, socket or device)";
  return sys::ErrorText(err);
}

// ---------------------------------------------------------------- built on the system calls

std::string GetProgramFolder() { return FolderOf(GetModuleFilePath()); }

bool ListFolder(const std::string& folder, const std::string& pattern, std::vector<_struct_find_entry>& entries) {
  entries.clear();
  _struct_find_entry entry;
  CFindHandle* h = FindFirst(JoinPath(folder, pattern), entry);
  if (!h) return false;
  do {
    entries.push_back(entry);
  } while (FindNext(h, entry));
  FindClose(h);
  return true;
}

EPathKind GetPathKind(const std::string& path) { return GetFileStatus(path).nKind; }

bool PathExists(const std::string& path) {
  EPathKind kind = GetPathKind(path);
  return kind == EPathKind::File || kind == EPathKind::Folder;
}

}  // namespace plat
