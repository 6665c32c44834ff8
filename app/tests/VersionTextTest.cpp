// Version texts of our program and module files.
#include "Recover.h"
#include "TestSupport.h"

namespace {

TEST(FormatVersionText, PartsAndPrivateBuild) {
  EXPECT_EQ(FormatVersionText(0x00040005, 0x00000000, ""), "4.5.0.0");
  EXPECT_EQ(FormatVersionText(0x00040005, 0x00000000, "test"), "4.5.0.0(test)");
  EXPECT_EQ(FormatVersionText(0xFFFF0001, 0x0002FFFE, ""), "65535.1.2.65534");
  std::string text = FormatVersionText(0x00040005, 0, std::string(300, 'x'));
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 9), "4.5.0.0(x");
}

struct _struct_version_case {
  const char* szName;
  std::string strPath;
  std::string strExpected;  // the text after GetVersionText of an empty text
};

std::vector<_struct_version_case> Cases() {
  return {
      {"Program", M4_TEST_PROGRAM, "4.5.0.0"},
      {"LanguageModule", std::string(M4_TEST_MODULE_DIR) + "/zel4jpn" + plat::kModuleSuffix, "4.5.0.0"},
      {"PrivateBuild", M4_TEST_VERSION_PRIVATE, "4.5.0.0(test)"},
      // The note is looked up under the first translation (041103a4).
      {"PrivateBuildOfAnotherTranslation", M4_TEST_VERSION_OTHER_TRANSLATION, "4.5.1.2(jp build)"},
      {"NoTranslationNoPrivateBuild", M4_TEST_VERSION_NO_TRANSLATION, "4.5.0.0"},
      {"NoVersion", M4_TEST_VERSION_NONE, ""},
      {"NotAProgramFile", M4_TEST_PLAIN_FILE, ""},
      {"Missing", std::string(M4_TEST_MODULE_DIR) + "/no-such-file", ""},
      {"Folder", M4_TEST_MODULE_DIR, ""},
  };
}

void PrintTo(const _struct_version_case& c, std::ostream* os) { *os << c.szName; }

class VersionTextTest : public testing::TestWithParam<_struct_version_case> {};

TEST_P(VersionTextTest, FromTheFile) {
  std::string text;
  GetVersionText(GetParam().strPath, text);
  EXPECT_EQ(text, GetParam().strExpected);
  // Without a version resource the caller's text stays as it was.
  text = "kept";
  GetVersionText(GetParam().strPath, text);
  EXPECT_EQ(text, GetParam().strExpected.empty() ? "kept" : GetParam().strExpected);
}

INSTANTIATE_TEST_SUITE_P(Files, VersionTextTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<_struct_version_case>& info) { return info.param.szName; });

TEST(VersionText, TruncatedFileGivesNothing) {
  // The program's first 4 KiB: its headers, but neither an ELF file's section
  // table (at its end) nor a Windows program's resource section.
  m4test::CTempFolder temp;
  std::string bytes = m4test::ReadFile(M4_TEST_PROGRAM);
  ASSERT_GT(bytes.size(), 65536u);
  std::string cut = temp / "cut";
  m4test::WriteFile(cut, bytes.substr(0, 4096));
  std::string text;
  GetVersionText(cut, text);
  EXPECT_EQ(text, "");
}

}  // namespace
