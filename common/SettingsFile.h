// The suite's settings file (config4.ini) as an object: its path, and the
// single key reads and writes of the profile functions on it. A repair run
// holds one, so that what it reads and records goes to the file its starter
// chose: the program's, or the copy a dry run works on.
#pragma once

#include <string>
#include <utility>

class CSettingsFile {
 public:
  // No file: every read gives its default, every write fails.
  CSettingsFile() = default;
  explicit CSettingsFile(std::string path) : m_strPath(std::move(path)) {}
  // The program's settings file: g_strConfigPath as it is at the call.
  static CSettingsFile Program();

  const std::string& Path() const { return m_strPath; }
  // No file (an empty path).
  bool IsNone() const { return m_strPath.empty(); }

  // The value of key in section (plat::GetProfileString); defaultValue when
  // there is no file, or the file, the section or the key is missing.
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const;
  // Replaces the first matching key or adds it, creating the section and
  // the file as needed (plat::WriteProfileString). False when the file
  // cannot be written, and always without a file.
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) const;
  // Why the file cannot tell registered cameras from the others
  // (::CameraSettingsProblem of its path); "" when it can.
  std::string CameraSettingsProblem() const;

 private:
  std::string m_strPath;
};
