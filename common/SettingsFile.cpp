/*
 * Passes single key reads and writes to the platform's profile functions with the object's own
 * path, and answers for itself when that path is empty.
 */
#include "SettingsFile.h"

#include "Platform.h"
#include "RecoverCommon.h"

CSettingsFile CSettingsFile::Program() { return CSettingsFile(g_strConfigPath); }

std::string CSettingsFile::GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& defaultValue) const {
  if (IsNone()) return defaultValue;
  return plat::GetProfileString(section, key, defaultValue, m_strPath);
}

bool CSettingsFile::WriteProfileString(const std::string& section, const std::string& key,
                                       const std::string& value) const {
  if (IsNone()) return false;
  return plat::WriteProfileString(section, key, value, m_strPath);
}

// Without the leading :: the name would find this member, which takes no path, and not compile.
std::string CSettingsFile::CameraSettingsProblem() const { return ::CameraSettingsProblem(m_strPath); }
