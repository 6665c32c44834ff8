// Windows: the suite's key HKEY_CURRENT_USER "SOFTWARE\Quillmark\ZEL4".
// Tests point it at another key below HKEY_CURRENT_USER.
#include "WinHeaders.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Platform.h"

namespace plat {

namespace {
// Guards g_regOverride and is held across a whole registry access. It is not recursive, so a
// function that holds it must not call another one here that locks it.
std::mutex g_regMutex;
std::optional<std::string> g_regOverride;

// Call with g_regMutex held, as it reads the override.
std::string KeyPath() { return g_regOverride ? *g_regOverride : "SOFTWARE\\Quillmark\\ZEL4"; }

// Creates the key when it is missing, so the first write needs no preparation. Returns 0 or the
// system's error code.
int SetValue(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  HKEY key;
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  rc = RegSetValueExA(key, name.c_str(), 0, type, data, size);
  RegCloseKey(key);
  return static_cast<int>(rc);
}
}  // namespace

int RegKeyExists() {
  std::lock_guard<std::mutex> lock(g_regMutex);
  HKEY key;
  // Any failure to open, not just a missing key, gives kRegNoKey.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return kRegNoKey;
  RegCloseKey(key);
  return kRegOk;
}

// On failure value keeps its old content, because it is only reset after both reads have
// succeeded.
int RegQueryValue(const std::string& name, _struct_reg_value& value) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return kRegNoKey;
  DWORD type = 0;
  DWORD size = 0;
  // The first call has no buffer and only learns the size; the second fills a buffer of that size.
  // A value that grows in between makes the second call fail, and its code is returned.
  LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (rc == ERROR_SUCCESS && size > 0)
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  value = _struct_reg_value{};
  if (type == REG_DWORD && size == 4) {
    value.nType = ERegType::Dword;
    std::memcpy(&value.dwValue, data.data(), 4);
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    value.nType = ERegType::String;
    // Taking the text up to the first zero drops the stored terminator, which size counts; "abc"
    // is stored as 4 bytes and read back as 3.
    value.strValue = data.c_str();
  } else {
    value.nType = ERegType::Binary;
    // Other types, and a REG_DWORD that is not 4 bytes long, keep their bytes unchanged, zeros
    // included.
    value.strValue = data;
  }
  return kRegOk;
}

int RegSetDword(const std::string& name, uint32_t dw) {
  DWORD v = dw;
  return SetValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

int RegSetString(const std::string& name, const std::string& s) {
  // The size of a REG_SZ value includes its terminating zero, hence the + 1.
  return SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()), static_cast<DWORD>(s.size() + 1));
}

std::string RegDwordHowTo(const std::string& name, uint32_t value) {
  std::string key;
  {
    // The lock is held only while the key path is copied; the text is put together from the copy.
    std::lock_guard<std::mutex> lock(g_regMutex);
    key = KeyPath();
  }
  return "the value \"" + name + "\" of the registry key HKEY_CURRENT_USER\\" + key +
         "; to set it: reg add \"HKCU\\" + key + "\" /v " + name + " /t REG_DWORD /d " + std::to_string(value) +
         " /f";
}

// An empty optional brings back the built-in key.
void SetRegistryOverride(std::optional<std::string> location) {
  std::lock_guard<std::mutex> lock(g_regMutex);
  g_regOverride = std::move(location);
}

}  // namespace plat
