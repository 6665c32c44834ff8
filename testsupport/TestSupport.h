// Helpers for tests: every test works in a temporary folder of its own and
// never touches the build tree, the user's home, or the machine's clock and zone.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace m4test {

// A fresh temporary folder, removed with everything in it at destruction.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;
  const std::string& Path() const { return m_strPath; }
  // Path of a name inside the folder (the name may hold "/" for sub-folders).
  std::string operator/(const std::string& name) const;

 private:
  std::string m_strPath;
};

// Writes bytes to a file, creating its folders.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of a file ("" when missing).
std::string ReadFile(const std::string& path);
// Creates a folder and every folder above it.
void MakeFolders(const std::string& path);
// Removes a tree.
void RemoveTree(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> SortedNames(const std::string& folder);

// The system's ANSI code page: GetACP() on Windows, 65001 (UTF-8) on Linux.
unsigned AnsiCodePage();
// Why a case of the double-byte rules did not run in this process.
inline constexpr const char* kNeedsCodePage932 =
    "needs the ANSI code page 932; in the Windows build it runs in the CTest test <program>_cp932";

// Points the program path, the registry and the clock into a temporary
// folder for the life of the object: the program is <tmp>/prog/Mendora4,
// the registry file <tmp>/ZEL4.reg (absent until written), on Linux the
// system-wide registry folders (XDG_CONFIG_DIRS) <tmp>/xdg, the clock fixed
// at 2017-01-17 09:05:03.045 local, zone UTC+9.
class CSandbox {
 public:
  CSandbox();
  ~CSandbox();
  const std::string& Root() const { return m_temp.Path(); }
  std::string ProgramFolder() const;  // ends in the separator
  std::string RegistryFile() const;  // Linux: the file that holds the key
  // Linux: the system-wide file that stands in for /etc/xdg/Quillmark/ZEL4.reg.
  std::string SystemRegistryFile() const;
  void SetClock(int year, int month, int day, int hour, int minute, int second, int ms);
  void SetZone(int secondsWest);

 private:
  CTempFolder m_temp;
  std::string m_strRegKey;
  std::optional<std::string> m_strOldConfigDirs;  // XDG_CONFIG_DIRS before
};

}  // namespace m4test
