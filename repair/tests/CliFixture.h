// The fixture of the tests that run mendora4-cli as a child process from a
// program folder of its own, with the registry, runtime folder and lock
// folder in a temporary folder (on Windows the registry is the suite's own
// key, removed again after each test).
#pragma once

#ifdef _WIN32
#include "TestWinHeaders.h"
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RepairTestUtil.h"
#include "TestProcess.h"

namespace m4repairtest {

constexpr int kDay1 = 20170117;
constexpr int kDay2 = 20170118;
constexpr int kDay3 = 20170119;

// Copies a built file.
inline void CopyBuilt(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Waits until file holds text; false after timeoutMs.
[[maybe_unused]] inline bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m4test::ReadFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct _struct_cli_result {
  int nExit = -1;
  std::string strOut;
  std::string strErr;
};

class CCliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strProg = m_temp / "prog";
    CopyBuilt(M4_TEST_CLI, m_strProg + "/mendora4-cli" + plat::kExeSuffix);
    for (const std::string module : {"zel4enu", "vidprobe"}) {
      const std::string name = module + plat::kModuleSuffix;
      if (module == "zel4enu" || plat::kPathSep == '\\')  // vidprobe.dll is imported from the program folder
        CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/" + name, m_strProg + "/" + name);
    }
    m4test::MakeFolders(m_temp / "config/Quillmark");
    m4test::MakeFolders(m_temp / "run");
    m4test::MakeFolders(m_temp / "lock");
    m4test::MakeFolders(m_temp / "home");
#ifdef _WIN32
    // The registry is the child's own; everything else of the environment stays.
    m_mapEnv = m4test::CurrentEnvironment();
#endif
    for (const auto& [name, value] : std::map<std::string, std::string>{{"XDG_CONFIG_HOME", m_temp / "config"},
                                                                         {"XDG_CONFIG_DIRS", m_temp / "xdg"},
                                                                         {"XDG_RUNTIME_DIR", m_temp / "run"},
                                                                         {"M4_LOCK_DIR", m_temp / "lock"},
                                                                         {"HOME", m_temp / "home"},
                                                                         {"LANG", "C"},
                                                                         {"TZ", "UTC"}})
      m_mapEnv[name] = value;
    SetLanguage(2);
  }
  void TearDown() override { SetLanguage(std::nullopt); }

  // The suite's registry key with the value Language, or no key at all.
  void SetLanguage(std::optional<uint32_t> language) {
#ifdef _WIN32
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillmark\\ZEL4");
    if (language) {
      ASSERT_EQ(plat::RegSetDword("Language", *language), 0);
    }
#else
    std::filesystem::remove(m_temp / "config/Quillmark/ZEL4.reg");
    if (language) {
      char value[64];
      std::snprintf(value, sizeof value, "\"Language\"=dword:%08x\r\n", static_cast<unsigned>(*language));
      m4test::WriteFile(m_temp / "config/Quillmark/ZEL4.reg",
                        std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n") +
                            value);
    }
#endif
  }

  std::string Store() const { return m_temp / "store"; }
  std::string Config() const { return m_strProg + "/etc/config4.ini"; }
  std::string DayDb(int day) const {
    return Store() + "/zel_" + std::to_string(day) + "/" + std::to_string(day) + ".db";
  }
  std::string Setting(const std::string& key) const {
    return plat::GetProfileString("MAIN", key, "<none>", Config());
  }

  _struct_store_manifest Generate(int days, int cameras, int minutes, double damaged, double extended) {
    _struct_store_options o;
    o.strSaveFolder = Store();
    o.strConfigPath = Config();
    o.nSeed = 5;
    o.nDays = days;
    o.nCameras = cameras;
    o.nHours = 2;
    o.nMinutesPerHour = minutes;
    o.nJpegWidth = 64;
    o.nJpegHeight = 48;
    o.dDamagedShare = damaged;
    o.dExtendedShare = extended;
    _struct_store_manifest manifest;
    std::string error;
    EXPECT_EQ(GenerateStore(o, manifest, error), 0) << error;
    return manifest;
  }

  // Takes the lock as Mendora4 holds it, in the child's lock folder (Linux).
  plat::CNamedMutex* HoldLock() {
    const std::map<std::string, std::string> saved = m4test::CurrentEnvironment();
    m4test::SetEnvironmentValue("M4_LOCK_DIR", m_temp / "lock");
    plat::CNamedMutex* mutex = nullptr;
    const int rc = plat::NamedMutexCreate(plat::SystemHasGlobalNamespace() ? kGlobalMutexName : kMutexName, mutex);
    if (saved.count("M4_LOCK_DIR")) m4test::SetEnvironmentValue("M4_LOCK_DIR", saved.at("M4_LOCK_DIR"));
    else m4test::UnsetEnvironmentValue("M4_LOCK_DIR");
    EXPECT_EQ(rc, plat::kMutexOk);
    return mutex;
  }

  // Starts mendora4-cli with args; false when it cannot be started.
  bool Start(const std::vector<std::string>& args) {
    std::filesystem::remove(OutFile());
    std::filesystem::remove(ErrFile());
    m_pChild = std::make_unique<m4test::CChildProcess>();
    return m_pChild->Start(m_strProg + "/mendora4-cli" + plat::kExeSuffix, args, m_mapEnv, ErrFile(), OutFile());
  }
  // Waits for the child; its output with "\n" line ends (a Windows program
  // writes "\r\n" to a file in text mode).
  _struct_cli_result Finish() {
    _struct_cli_result r;
    r.nExit = m_pChild->Wait(120000);
    m_pChild.reset();
    r.strOut = WithoutCarriageReturns(m4test::ReadFile(OutFile()));
    r.strErr = WithoutCarriageReturns(m4test::ReadFile(ErrFile()));
    return r;
  }
  _struct_cli_result Run(const std::vector<std::string>& args) {
    if (!Start(args)) {
      ADD_FAILURE() << "mendora4-cli cannot be started";
      return {};
    }
    return Finish();
  }
  static std::string WithoutCarriageReturns(std::string text) {
    if (plat::kPathSep == '\\') std::erase(text, '\r');
    return text;
  }

  std::string OutFile() const { return m_temp / "out.txt"; }
  std::string ErrFile() const { return m_temp / "err.txt"; }

  // Result column of a day's summary line ("" when there is none).
  static std::string SummaryResult(const std::string& out, int day) {
    char label[16];
    std::snprintf(label, sizeof label, "%04d/%02d/%02d", day / 10000, day / 100 % 100, day % 100);
    size_t at = out.find("\nsummary\n");
    if (at == std::string::npos) return {};
    at = out.find(std::string("\n") + label, at);
    if (at == std::string::npos) return {};
    std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    // day, five counts, then the result text
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < 6; ++i) in >> word;
    std::string rest;
    std::getline(in, rest);
    return rest.substr(rest.find_first_not_of(' '));
  }

  m4test::CTempFolder m_temp;
  std::string m_strProg;
  std::map<std::string, std::string> m_mapEnv;
  std::unique_ptr<m4test::CChildProcess> m_pChild;
};

}  // namespace m4repairtest
