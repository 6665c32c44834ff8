// The profile (ini) file functions. The same table runs against the real
// Windows functions in the Windows build, so it checks only what both show.
#include <gtest/gtest.h>

#include "Platform.h"
#include "TestSupport.h"

namespace {

const char* const kIni =
    "; settings\r\n"
    "Top=before any section\r\n"
    "[MAIN]\r\n"
    "SaveFolder = D:\\Rec \r\n"
    "LogFileMax=7\r\n"
    "  Spaced  =  padded value  \r\n"
    "Quoted=\"in quotes\"\r\n"
    "Single='single'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "Eq=a=b\r\n"
    "Neg=-12\r\n"
    "Hex=0x1F\r\n"
    "Junk=42abc\r\n"
    "Word=abc\r\n"
    "[camera_00001]\r\n"
    "Address=10.0.0.1\r\n"
    "[Main]\r\n"
    "Later=in a second MAIN\r\n";

struct _struct_get_case {
  const char* section;
  const char* key;
  const char* def;
  const char* expected;
};

struct _struct_int_case {
  const char* key;
  int def;
  int expected;
};

}  // namespace

TEST(Profile, GetStringTable) {
  m4test::CTempFolder tmp;
  const std::string ini = tmp / "config4.ini";
  m4test::WriteFile(ini, kIni);
  const _struct_get_case cases[] = {
      {"MAIN", "SaveFolder", "", "D:\\Rec"},      // blanks around name and value trimmed
      {"main", "savefolder", "", "D:\\Rec"},      // ASCII case ignored
      {" MAIN ", " SaveFolder ", "", "D:\\Rec"},  // blanks around the asked names too
      {"MAIN", "Spaced", "", "padded value"},
      {"MAIN", "Quoted", "", "in quotes"},        // matching quotes dropped
      {"MAIN", "Single", "", "single"},
      {"MAIN", "Half", "", "\"open"},             // a lone quote stays
      {"MAIN", "Empty", "dflt", ""},              // present but empty: empty
      {"MAIN", "Dup", "", "first"},               // the first match wins
      {"MAIN", "Eq", "", "a=b"},
      {"MAIN", "Missing", "dflt", "dflt"},
      {"MAIN", "Missing", "dflt  ", "dflt"},      // trailing blanks of the default dropped
      {"CAMERA_00001", "Address", "", "10.0.0.1"},
      {"NOSECTION", "Address", "x", "x"},
      {"MAIN", "Top", "x", "x"},                  // lines before any section are no key of MAIN
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(plat::GetProfileString(c.section, c.key, c.def, ini), c.expected);
  }
  EXPECT_EQ(plat::GetProfileString("MAIN", "Key", "d", tmp / "absent.ini"), "d");
}

TEST(Profile, GetIntTable) {
  m4test::CTempFolder tmp;
  const std::string ini = tmp / "config4.ini";
  m4test::WriteFile(ini, kIni);
  const _struct_int_case cases[] = {
      {"LogFileMax", 30, 7}, {"Missing", 30, 30}, {"Empty", 30, 30}, {"Neg", 0, -12},
      {"Hex", 0, 31},        {"Junk", 0, 42},     {"Word", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(plat::GetProfileInt("MAIN", c.key, c.def, ini), c.expected);
  }
  EXPECT_EQ(plat::GetProfileInt("MAIN", "LogFileMax", 30, tmp / "absent.ini"), 30);
}

TEST(Profile, WriteReplacesFirstMatchAddsAndKeepsOtherLines) {
  m4test::CTempFolder tmp;
  const std::string ini = tmp / "config4.ini";
  m4test::WriteFile(ini, kIni);

  EXPECT_TRUE(plat::WriteProfileString("main", "dup", "third", ini));
  EXPECT_EQ(plat::GetProfileString("MAIN", "Dup", "", ini), "third");
  EXPECT_TRUE(plat::WriteProfileString("MAIN", "RepairDate", "20170117", ini));
  EXPECT_EQ(plat::GetProfileString("MAIN", "RepairDate", "", ini), "20170117");
  EXPECT_TRUE(plat::WriteProfileString("NEW", "Key", "v", ini));
  EXPECT_EQ(plat::GetProfileString("NEW", "Key", "", ini), "v");
  EXPECT_TRUE(plat::WriteProfileString("MAIN", "Empty", "", ini));
  EXPECT_EQ(plat::GetProfileString("MAIN", "Empty", "d", ini), "");

  // Every other key is still there with its value.
  EXPECT_EQ(plat::GetProfileString("MAIN", "SaveFolder", "", ini), "D:\\Rec");
  EXPECT_EQ(plat::GetProfileString("CAMERA_00001", "Address", "", ini), "10.0.0.1");
  EXPECT_EQ(plat::GetProfileString("MAIN", "LogFileMax", "", ini), "7");
  const std::string text = m4test::ReadFile(ini);
  EXPECT_NE(text.find("; settings"), std::string::npos);
  EXPECT_NE(text.find("Dup=second"), std::string::npos);
  EXPECT_NE(text.find("Later=in a second MAIN"), std::string::npos);
}

TEST(Profile, WriteCreatesTheFileAndFailsWhereItCannot) {
  m4test::CTempFolder tmp;
  const std::string ini = tmp / "new.ini";
  EXPECT_TRUE(plat::WriteProfileString("MAIN", "RepairDate", "RepairOK", ini));
  EXPECT_EQ(plat::GetProfileString("MAIN", "RepairDate", "", ini), "RepairOK");
  EXPECT_FALSE(plat::WriteProfileString("MAIN", "Key", "v", tmp / "no/such/folder/x.ini"));
#ifndef _WIN32  // wine run as root does not enforce the read-only attribute
  ASSERT_EQ(plat::SetReadOnly(ini, true), 0);
  EXPECT_FALSE(plat::WriteProfileString("MAIN", "RepairDate", "x", ini));
  EXPECT_EQ(plat::GetProfileString("MAIN", "RepairDate", "", ini), "RepairOK");
#endif
}
