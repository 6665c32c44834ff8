// The suite's registry key: values keep their type; writes create the key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "Platform.h"
#include "TestSupport.h"

TEST(Registry, MissingKeyThenTypedValues) {
  m4test::CSandbox box;
  plat::_struct_reg_value v;
  EXPECT_EQ(plat::RegKeyExists(), plat::kRegNoKey);
  EXPECT_EQ(plat::RegQueryValue("Language", v), plat::kRegNoKey);

  ASSERT_EQ(plat::RegSetDword("Language", 2), 0);
  EXPECT_EQ(plat::RegKeyExists(), plat::kRegOk);
  ASSERT_EQ(plat::RegQueryValue("language", v), plat::kRegOk);  // names ignore case
  EXPECT_EQ(v.nType, plat::ERegType::Dword);
  EXPECT_EQ(v.dwValue, 2u);
  EXPECT_EQ(plat::RegQueryValue("InstallLocation", v), plat::kRegNoValue);

  ASSERT_EQ(plat::RegSetString("InstallLocation", "C:\\Program Files\\\"Z\"\\"), 0);
  ASSERT_EQ(plat::RegQueryValue("InstallLocation", v), plat::kRegOk);
  EXPECT_EQ(v.nType, plat::ERegType::String);
  EXPECT_EQ(v.strValue, "C:\\Program Files\\\"Z\"\\");

  ASSERT_EQ(plat::RegSetDword("Language", 0xFFFFFFFFu), 0);  // replaced in place
  ASSERT_EQ(plat::RegQueryValue("Language", v), plat::kRegOk);
  EXPECT_EQ(v.dwValue, 0xFFFFFFFFu);
#ifndef _WIN32
  std::string text = m4test::ReadFile(box.RegistryFile());
  EXPECT_NE(text.find("\"Language\"=dword:ffffffff\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\"Language\"", text.find("\"Language\"") + 1), std::string::npos);
#endif
}

#ifndef _WIN32
// On Linux the key is a file in the syntax of a regedit export.
TEST(Registry, ReadsAHandWrittenExport) {
  m4test::CSandbox box;
  m4test::WriteFile(box.RegistryFile(),
                    "Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\n"
                    "\"Language\"=\"12\"\n"
                    "\"LOG_LEVEL\"=dword:00000003\n"
                    "\"Blob\"=hex:01,02\n"
                    "\"Broken\"=dword:xyz\n");
  plat::_struct_reg_value v;
  ASSERT_EQ(plat::RegQueryValue("Language", v), plat::kRegOk);
  EXPECT_EQ(v.nType, plat::ERegType::String);  // a string, so not a DWORD
  ASSERT_EQ(plat::RegQueryValue("LOG_LEVEL", v), plat::kRegOk);
  EXPECT_EQ(v.nType, plat::ERegType::Dword);
  EXPECT_EQ(v.dwValue, 3u);
  ASSERT_EQ(plat::RegQueryValue("Blob", v), plat::kRegOk);
  EXPECT_EQ(v.nType, plat::ERegType::Binary);
  EXPECT_EQ(plat::RegQueryValue("Broken", v), plat::kRegNoValue);
}
#endif

#ifndef _WIN32
namespace {

std::string Export(const std::string& values) {
  return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quillmark\\ZEL4]\r\n" + values;
}

// "-" missing, "dword:N", or the string's text.
std::string Shown(const std::string& name) {
  plat::_struct_reg_value v;
  const int rc = plat::RegQueryValue(name, v);
  if (rc == plat::kRegNoKey) return "no key";
  if (rc != plat::kRegOk) return "-";
  if (v.nType == plat::ERegType::Dword) return "dword:" + std::to_string(v.dwValue);
  return v.strValue;
}

}  // namespace

// The settings of every user of the machine fill in what the user's own file
// lacks, value by value; the user's file wins where it has the value.
TEST(Registry, SystemWideValuesFillInWhatTheUsersFileLacks) {
  struct {
    const char* name;
    const char* user;    // nullptr: no user file
    const char* system;  // nullptr: no system-wide file
    const char* language;
    const char* location;
    bool bKey;
  } const cases[] = {
      {"neither file", nullptr, nullptr, "no key", "no key", false},
      {"only the system file", nullptr, "\"Language\"=dword:00000002\r\n\"InstallLocation\"=\"/opt/mendora4/bin/\"\r\n",
       "dword:2", "/opt/mendora4/bin/", true},
      {"user wins value by value", "\"Language\"=dword:00000004\r\n",
       "\"Language\"=dword:00000002\r\n\"InstallLocation\"=\"/opt/mendora4/bin/\"\r\n", "dword:4", "/opt/mendora4/bin/",
       true},
      {"a user's string beats a system DWORD", "\"language\"=\"12\"\r\n", "\"Language\"=dword:00000002\r\n", "12", "-",
       true},
      {"missing in both", "\"LOG_LEVEL\"=dword:00000001\r\n", "\"SourceDir\"=\"/media/\"\r\n", "-", "-", true},
      {"only the user file", "\"InstallLocation\"=\"/home/u/zel4/\"\r\n", nullptr, "-", "/home/u/zel4/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::CSandbox box;
    if (c.user) m4test::WriteFile(box.RegistryFile(), Export(c.user));
    if (c.system) m4test::WriteFile(box.SystemRegistryFile(), Export(c.system));
    EXPECT_EQ(plat::RegKeyExists() == plat::kRegOk, c.bKey);
    EXPECT_EQ(Shown("Language"), c.language);
    EXPECT_EQ(Shown("InstallLocation"), c.location);
  }
}

// A write lands in the user's file alone: the system-wide file stays as it
// is, and none of its values is copied into the user's file.
TEST(Registry, WritesGoToTheUsersFileOnly) {
  m4test::CSandbox box;
  const std::string system = Export("\"Language\"=dword:00000002\r\n\"InstallLocation\"=\"/opt/mendora4/bin/\"\r\n");
  m4test::WriteFile(box.SystemRegistryFile(), system);
  ASSERT_EQ(plat::RegSetDword("Language", 4), 0);
  EXPECT_EQ(m4test::ReadFile(box.SystemRegistryFile()), system);
  EXPECT_EQ(m4test::ReadFile(box.RegistryFile()), Export("\"Language\"=dword:00000004\r\n"));
  EXPECT_EQ(Shown("Language"), "dword:4");
  EXPECT_EQ(Shown("InstallLocation"), "/opt/mendora4/bin/");
}

// XDG_CONFIG_DIRS is a list: the first folder that holds the file counts;
// folders that are not absolute do not.
TEST(Registry, TheFirstSystemWideFileOfTheListCounts) {
  m4test::CSandbox box;
  m4test::CTempFolder dirs;
  m4test::WriteFile(dirs / "second/Quillmark/ZEL4.reg", Export("\"Language\"=dword:00000008\r\n"));
  m4test::WriteFile(dirs / "third/Quillmark/ZEL4.reg", Export("\"Language\"=dword:00000003\r\n"));
  const std::string list = "relative:" + (dirs / "first") + "::" + (dirs / "second") + ":" + (dirs / "third");
  setenv("XDG_CONFIG_DIRS", list.c_str(), 1);
  EXPECT_EQ(Shown("Language"), "dword:8");
  // Run from the folder that holds "relative/Quillmark/ZEL4.reg": still skipped.
  m4test::WriteFile(dirs / "relative/Quillmark/ZEL4.reg", Export("\"Language\"=dword:00000001\r\n"));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dirs.Path());
  EXPECT_EQ(Shown("Language"), "dword:8");
  std::filesystem::current_path(cwd);
}

// A user's file that exists but cannot be read is never replaced by a write
// (its other values would be lost); reads fall back to the system-wide file.
TEST(Registry, AnUnreadableUsersFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  m4test::CSandbox box;
  m4test::WriteFile(box.RegistryFile(), Export("\"InstallLocation\"=\"/home/u/zel4/\"\r\n"));
  m4test::WriteFile(box.SystemRegistryFile(), Export("\"Language\"=dword:00000002\r\n"));
  std::filesystem::permissions(box.RegistryFile(), std::filesystem::perms::none);
  EXPECT_EQ(Shown("Language"), "dword:2");
  EXPECT_NE(plat::RegSetDword("Language", 4), 0);
  std::filesystem::permissions(box.RegistryFile(), std::filesystem::perms::owner_read);
  EXPECT_EQ(m4test::ReadFile(box.RegistryFile()), Export("\"InstallLocation\"=\"/home/u/zel4/\"\r\n"));
}

// The hint for a user names the file and gives a command that really sets
// the value.
TEST(Registry, TheHowToCommandSetsTheValue) {
  m4test::CSandbox box;
  const std::string hint = plat::RegDwordHowTo("Language", 2);
  EXPECT_NE(hint.find("\"Language\" in " + box.RegistryFile()), std::string::npos) << hint;
  const std::string command = hint.substr(hint.find("to set it: ") + 11);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(Shown("Language"), "dword:2");
}
#endif
