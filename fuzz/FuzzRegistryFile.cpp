/*
 * Uses the input as the registry file and checks that writing one value disturbs no other.
 * SetRegistryOverride directs plat's registry calls to that file, so it has to come before the
 * first read and be undone before returning. CheckWrite takes a picture of all known values,
 * writes one and compares them again, first for a number and then for a text.
 */
#include <cstdlib>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "Platform.h"

namespace {

// The values the suite's programs read.
const char* const kNames[] = {"Language", "LanguageClient", "InstallLocation", "SourceDir", "LOG_LEVEL"};

struct _struct_read_value {
  int nResult = 0;
  plat::_struct_reg_value value;

  // Two failed reads with the same result are equal whatever their value holds, so a value that
  // was missing before and after a write counts as kept.
  bool operator==(const _struct_read_value& other) const {
    if (nResult != other.nResult) return false;
    if (nResult != plat::kRegOk) return true;
    return value.nType == other.value.nType && value.dwValue == other.value.dwValue &&
           value.strValue == other.value.strValue;
  }
};

_struct_read_value Read(const std::string& name) {
  _struct_read_value read;
  read.nResult = plat::RegQueryValue(name, read.value);
  return read;
}

// A write of one value keeps every other value as it was read.
std::string CheckWrite(const std::string& written, const plat::_struct_reg_value& value) {
  std::map<std::string, _struct_read_value> before;
  for (const char* name : kNames) before[name] = Read(name);
  const int rc = value.nType == plat::ERegType::Dword ? plat::RegSetDword(written, value.dwValue)
                                                       : plat::RegSetString(written, value.strValue);
  // A refused write is no finding; the input may be a file that cannot be written to.
  if (rc != 0) return {};
  for (const char* name : kNames) {
    const _struct_read_value after = Read(name);
    if (name == written) {
      // nResult stays 0 here, so a written value that can no longer be read is unequal as well.
      _struct_read_value expected;
      expected.value = value;
      if (!(after == expected)) return "the value " + written + " does not read back as written";
    } else if (!(after == before[name])) {
      return "writing " + written + " changed the value " + name;
    }
  }
  return {};
}

}  // namespace

std::string FuzzRegistryFileInput(const uint8_t* data, size_t size) {
  const std::string path = m4fuzz::ScratchFolder() + "/ZEL4.reg";
  // No settings of every user from the machine: only the input counts.
  static const bool bIsolated = setenv("XDG_CONFIG_DIRS", (m4fuzz::ScratchFolder() + "/none").c_str(), 1) == 0;
  // Without the isolation the machine's own settings could mix with the input, so nothing is
  // tested then.
  if (!bIsolated || !m4fuzz::WriteBytes(path, data, size)) return {};
  plat::SetRegistryOverride(path);

  plat::_struct_reg_value language;
  language.nType = plat::ERegType::Dword;
  language.dwValue = 2;
  std::string broken = CheckWrite("Language", language);
  if (broken.empty()) {
    // The install folder written back as it was read, as a correction would.
    const _struct_read_value install = Read("InstallLocation");
    plat::_struct_reg_value folder;
    folder.nType = plat::ERegType::String;
    // An input without a readable text here still gets a write, with a fixed folder in its place.
    folder.strValue = install.value.nType == plat::ERegType::String ? install.value.strValue : "/opt/zel4/";
    broken = CheckWrite("InstallLocation", folder);
  }
  plat::SetRegistryOverride(std::nullopt);
  plat::FileRemove(path);
  return broken;
}
