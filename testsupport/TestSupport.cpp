/*
 * Gives tests isolated surroundings: uniquely named temporary folders, small file helpers, and a
 * sandbox that redirects process-wide state. The sandbox builds its temporary folder first, then
 * points the program path, registry, clock and zone at fixed test values through the platform
 * library's overrides. Its destructor clears those overrides while the folder still exists; the
 * folder member goes last and takes the tree with it. Because the overrides belong to the whole
 * process and are cleared, not put back to earlier values, sandboxes cannot be nested.
 */
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace m4test {

// create_directory returns true only when it made the folder itself, so a name that is already
// taken leads to another attempt with a new counter value.
CTempFolder::CTempFolder() {
  static std::atomic<int> counter{0};
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    fs::path p = base / ("m4test-" + std::to_string(plat::GetThreadIdValue()) + "-" +
                         std::to_string(counter++) + "-" + std::to_string(attempt));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      m_strPath = p.string();
      return;
    }
  }
}

CTempFolder::~CTempFolder() { RemoveTree(m_strPath); }

std::string CTempFolder::operator/(const std::string& name) const {
  return (fs::path(m_strPath) / name).string();
}

void MakeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) MakeFolders(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Read-only files and folders must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Done before the iterator steps on, so a folder is opened up before the walk enters it. The
    // increment sets ec anew, so a failed change here does not end the loop.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  }
  fs::remove_all(path, ec);
}

std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened yields the end iterator, hence an empty list.
  for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned AnsiCodePage() {
#ifdef _WIN32
  return GetACP();
#else
  return 65001;
#endif
}

CSandbox::CSandbox() {
  MakeFolders(m_temp / "prog");
  plat::SetModuleFilePathOverride(m_temp / "prog/Mendora4");
  WriteFile(m_temp / "prog/Mendora4", "");
#ifdef _WIN32
  // A key of our own below HKEY_CURRENT_USER, removed again at the end.
  m_strRegKey = "SOFTWARE\\Quillmark\\Test\\" + plat::NameOf(m_temp.Path());
  plat::SetRegistryOverride(m_strRegKey);
#else
  plat::SetRegistryOverride(m_temp / "ZEL4.reg");
  // The machine's own settings for every user stay out of the tests.
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) m_strOldConfigDirs = dirs;
  setenv("XDG_CONFIG_DIRS", (m_temp / "xdg").c_str(), 1);
#endif
  SetClock(2017, 1, 17, 9, 5, 3, 45);
  // Seconds count west of Greenwich, so nine hours east is negative.
  SetZone(-9 * 3600);
}

CSandbox::~CSandbox() {
#ifdef _WIN32
  RegDeleteTreeA(HKEY_CURRENT_USER, m_strRegKey.c_str());
#else
  // An unset variable and an empty one are kept apart: only a value seen at construction is
  // written back.
  if (m_strOldConfigDirs) setenv("XDG_CONFIG_DIRS", m_strOldConfigDirs->c_str(), 1);
  else unsetenv("XDG_CONFIG_DIRS");
#endif
  plat::SetModuleFilePathOverride(std::nullopt);
  plat::SetRegistryOverride(std::nullopt);
  plat::SetClockOverride(nullptr);
  plat::SetZoneOverride(std::nullopt);
}

std::string CSandbox::ProgramFolder() const { return (m_temp / "prog") + plat::kPathSep; }
std::string CSandbox::RegistryFile() const { return m_temp / "ZEL4.reg"; }
std::string CSandbox::SystemRegistryFile() const { return m_temp / "xdg/Quillmark/ZEL4.reg"; }

void CSandbox::SetClock(int year, int month, int day, int hour, int minute, int second, int ms) {
  plat::_struct_local_time t;
  t.nYear = year;
  t.nMonth = month;
  t.nDay = day;
  t.nHour = hour;
  t.nMinute = minute;
  t.nSecond = second;
  t.nMilliseconds = ms;
  // Day of the week by Sakamoto's method.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = month < 3 ? year - 1 : year;
  // January and February count to the year before. For 2017-01-17: (2016 + 504 - 20 + 5 + 0 + 17)
  // % 7 = 2, a Tuesday, with Sunday as 0.
  t.nDayOfWeek = (y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7;
  plat::SetClockOverride([t] { return t; });
}

void CSandbox::SetZone(int secondsWest) { plat::SetZoneOverride(secondsWest); }

}  // namespace m4test
