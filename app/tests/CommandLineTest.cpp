// The command-line rules: flag prefixes, first test wins, the last plain
// argument, and the launch token.
#include <climits>

#include "Recover.h"
#include "TestSupport.h"

namespace {

// Runs the command-line parser over a table of argument lists and compares what it leaves behind.
// For each row the fixture puts the four process-wide options at known values, the parser fills
// them and a fresh CMyCommandLineInfo, and the test compares the options and the stored plain
// argument with the row. Whether the token is accepted is worked out with the same string
// comparison that InitInstance makes, so no start-up runs here.
const std::string kToken = M4_TEST_LAUNCH_TOKEN;

// The token with the letter case of every letter swapped.
std::string SwappedCase(std::string text) {
  // Characters other than ASCII letters stay as they are. The row TokenInOtherCase needs a token
  // with at least one letter; otherwise the swapped text would equal the token and be accepted.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct _struct_cmd_case {
  const char* szName;
  std::vector<std::string> arArgs;
  // The marker separates two outcomes: 0 means that a day flag matched but had no digits, 12345
  // that no day flag matched.
  int nDate;              // g_nSelectDate after parsing (12345 before)
  bool bAuto;
  bool bCore;
  std::string strPath;    // g_strRecoverPath after parsing ("unset" before)
  std::string strFile;    // the stored plain argument
  bool bTokenAccepted;
};

// "/delete" and "/dautomode" both begin with "d", so DecimalValue gets "elete" and "automode",
// finds no digits and gives 0, and the automode test is not reached. For "/d +20170117x" it skips
// the blank, takes the sign and stops at "x".
const std::vector<_struct_cmd_case> kCases = {
    {"NoArguments", {}, 12345, false, false, "unset", "", false},
    {"TokenOnly", {kToken}, 12345, false, false, "unset", kToken, true},
    {"TokenThenFlags", {kToken, "/automode", "/coreonly"}, 12345, true, true, "unset", kToken, true},
    {"DashEqualsSlash", {"-automode", kToken, "-coreonly"}, 12345, true, true, "unset", kToken, true},
    {"FlagPrefixIsEnough", {"/automodeX", "/coreonlyfoo", kToken}, 12345, true, true, "unset", kToken, true},
    {"FlagsAreCaseSensitive", {"/Automode", "/COREONLY", "/D20170117", kToken}, 12345, false, false, "unset", kToken,
     true},
    {"Day", {"/d20170117", kToken}, 20170117, false, false, "unset", kToken, true},
    {"DayLeadingBlankAndSign", {"/d +20170117x", kToken}, 20170117, false, false, "unset", kToken, true},
    {"DayWithoutDigits", {"/dx", kToken}, 0, false, false, "unset", kToken, true},
    {"DeleteIsADay", {"/delete", kToken}, 0, false, false, "unset", kToken, true},
    {"DayTestComesFirst", {"/dautomode", kToken}, 0, false, false, "unset", kToken, true},
    {"DayOverflowClamped", {"/d99999999999"}, INT_MAX, false, false, "unset", "", false},
    {"RecoverPath", {"/RecoverPath=/srv/rec 1", kToken}, 12345, false, false, "/srv/rec 1", kToken, true},
    {"EmptyRecoverPath", {kToken, "/RecoverPath="}, 12345, false, false, "", kToken, true},
    {"RecoverPathCaseSensitive", {"/recoverpath=/x", kToken}, 12345, false, false, "unset", kToken, true},
    {"UnknownFlagIgnored", {"/help", "-x", "-", kToken}, 12345, false, false, "unset", kToken, true},
    {"TokenTwice", {kToken, kToken}, 12345, false, false, "unset", kToken, true},
    {"TokenAfterOtherPlainArgument", {"other", kToken}, 12345, false, false, "unset", kToken, true},
    {"PlainArgumentAfterToken", {kToken, "other"}, 12345, false, false, "unset", "other", false},
    {"AutomodeWithoutPrefixIsPlain", {kToken, "automode"}, 12345, false, false, "unset", "automode", false},
    {"TokenInOtherCase", {SwappedCase(kToken)}, 12345, false, false, "unset", SwappedCase(kToken), false},
    {"TokenWithMore", {kToken + "x"}, 12345, false, false, "unset", kToken + "x", false},
    {"TokenAsFlag", {"/" + kToken}, 12345, false, false, "unset", "", false},
};

// Googletest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const _struct_cmd_case& c, std::ostream* os) { *os << c.szName; }

class CommandLineTest : public testing::TestWithParam<_struct_cmd_case> {
 protected:
  // The parser only sets options and does not reset them, so without this a true left by one row
  // would carry over to the next.
  void SetUp() override {
    g_bAutoMode = false;
    g_bCoreOnly = false;
    g_nSelectDate = 12345;
    g_strRecoverPath = "unset";
  }
  void TearDown() override {
    g_bAutoMode = false;
    g_bCoreOnly = false;
    g_nSelectDate = 0;
    g_strRecoverPath.clear();
  }
};

TEST_P(CommandLineTest, FlagsAndPlainArgument) {
  const _struct_cmd_case& c = GetParam();
  CMyCommandLineInfo info;
  ParseCommandLine(c.arArgs, info);
  EXPECT_EQ(g_nSelectDate, c.nDate);
  EXPECT_EQ(g_bAutoMode, c.bAuto);
  EXPECT_EQ(g_bCoreOnly, c.bCore);
  EXPECT_EQ(g_strRecoverPath, c.strPath);
  EXPECT_EQ(info.m_strFileName, c.strFile);
  EXPECT_EQ(info.m_strFileName == g_szLaunchToken, c.bTokenAccepted);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<_struct_cmd_case>& info) { return info.param.szName; });

// The program and the test get the token through two separate macros; if the build gave them
// different values, the token rows of the table would fail too.
TEST(LaunchToken, IsTheBuildSetting) {
  EXPECT_EQ(std::string(g_szLaunchToken), kToken);
  EXPECT_EQ(kToken.size(), 20u);
}

}  // namespace
