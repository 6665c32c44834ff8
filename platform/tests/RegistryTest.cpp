// The suite's registry key: values keep their type; writes create the key.
#include <gtest/gtest.h>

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
