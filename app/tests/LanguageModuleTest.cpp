// Choice and loading of the language module: registry values, locale, the
// client window, program and install folders, fallbacks, log lines and the
// message.
//
// The user's locale: on Linux the environment of this process; a Windows
// process takes its locale (and ANSI code page) from the environment it was
// started with, so the cases of other locales run in further CTest tests of
// the Windows build, one per locale.
#include <algorithm>
#include <filesystem>

#include "AppTestSupport.h"
#include "Recover.h"

namespace {

using m4apptest::CScopedEnv;
using m4apptest::Module;

// Checks which language module is chosen, what is corrected in the registry, and what is logged
// and shown. A table row describes registry values, locale, client window and module files; the
// fixture builds these in a sandbox, LoadLanguageModule runs once, and the test reads back the
// module's string 52, the registry, the log and the captured message box. The later tests exercise
// the lookups, the four-byte registry read, the string and resource loading and the generated
// resource script directly. The language table and the current resource module are shared by the
// process, so tests that change them put them back.
const std::string kEnu = Module("zel4enu");
const std::string kDeu = Module("zel4deu");
const std::string kJpn = Module("zel4jpn");

struct _struct_lang_case {
  const char* szName;
  // registry
  bool bKey;
  // Without a value nothing is written, which is a different case from writing 0: the first logs
  // 1091, the second 1095.
  std::optional<uint32_t> language;
  std::optional<uint32_t> languageClient;
  bool bInstallLocation;  // "InstallLocation" = the sandbox's install folder
  // surroundings
  bool bClientWindow;
  const char* szLocale;   // LC_ALL
  // The two names may differ: the German module placed as zel4nld makes "Datum" the proof that the
  // file chosen by locale was loaded, although no Dutch module is built for it.
  std::vector<std::pair<std::string, std::string>> arProgModules;  // (built module, file name)
  std::vector<std::pair<std::string, std::string>> arInstModules;
  // expected
  const char* szString52;              // string 52 of the loaded module; null: none loaded
  // The value of "Language" after the load; without one, the test expects that reading it fails.
  std::optional<uint32_t> languageAfter;
  // Compared as a whole and in order, so an empty list demands that nothing was logged.
  std::vector<std::string> arLog;      // "TYPE message"
  // Compared with the text of the captured message boxes, in the form "caption: text" and a line
  // end.
  std::string strMessage;              // standard error
};

// Has to stand after kEnu and before kCases: objects at namespace scope in one source file are
// initialised in the order of their definitions, and kCases copies this string.
const std::string kLoadFailMessage =
    "Mendora4: Failed to load language dll file.Check the language dll file. (" + kEnu + ")\n";

// Language 12 takes the module from the locale. With ja_JP that is zel4jpn, which has code 1 in
// the table, so 1 is written back. With nl_NL the name is not in the table: if the file loads, 12
// stays; if not, English is loaded and 2 is written. A client window makes LanguageClient decide,
// but the correction still goes to Language. The English fallback counts only beside the program,
// and without InstallLocation a module not found there ends the load with no fallback.
const std::vector<_struct_lang_case> kCases = {
    {"LanguageMissingKeyPresent", true, std::nullopt, std::nullopt, true, false, "C", {{kEnu, kEnu}}, {},
     "Date", 2u, {"INF {1091}Read err and Create Regkey Language. (default Lang Code)"}, ""},
    {"German", true, 4u, std::nullopt, true, false, "ja_JP.UTF-8", {{kEnu, kEnu}, {kDeu, kDeu}}, {},
     "Datum", 4u, {}, ""},
    {"AutomaticKnownLocale", true, 12u, std::nullopt, true, false, "ja_JP.UTF-8", {{kEnu, kEnu}, {kJpn, kJpn}}, {},
     "日付", 1u, {"INF {1094}Change Regkey Language.[(999)->Language Code = 1]"}, ""},
    {"AutomaticUnknownLocaleModuleMissing", true, 12u, std::nullopt, true, false, "nl_NL.UTF-8",
     {{kEnu, kEnu}}, {},
     "Date", 2u,
     {"ERR {3010}Failed to load " + Module("zel4nld"), "INF {1095}Dll Load Err! Change Regkey Language.[(12) ->(2)]"}, ""},
    {"AutomaticUnknownLocaleModulePresent", true, 12u, std::nullopt, true, false, "nl_NL.UTF-8",
     {{kEnu, kEnu}, {kDeu, Module("zel4nld")}}, {}, "Datum", 12u, {}, ""},
    {"AutomaticUnknownLocaleInInstallFolder", true, 12u, std::nullopt, true, false, "nl_BE",
     {{kEnu, kEnu}}, {{kDeu, Module("zel4nlb")}}, "Datum", 12u, {}, ""},
    {"Value999", true, 999u, std::nullopt, true, false, "C", {{kEnu, kEnu}, {kDeu, kDeu}}, {},
     "Date", 2u, {"ERR {3010}Failed to load ", "INF {1095}Dll Load Err! Change Regkey Language.[(999) ->(2)]"}, ""},
    {"Value0", true, 0u, std::nullopt, true, false, "C", {{kEnu, kEnu}}, {},
     "Date", 2u, {"INF {1095}Dll Load Err! Change Regkey Language.[(0) ->(2)]"}, ""},
    {"Value14", true, 14u, std::nullopt, true, false, "C", {{kEnu, kEnu}}, {},
     "Date", 2u, {"ERR {3010}Failed to load ", "INF {1095}Dll Load Err! Change Regkey Language.[(14) ->(2)]"}, ""},
    {"ClientWindowDecides", true, 4u, 1u, true, true, "C", {{kEnu, kEnu}, {kDeu, kDeu}, {kJpn, kJpn}}, {},
     "日付", 4u, {}, ""},
    {"ClientWindowCorrectionGoesToLanguage", true, 4u, 999u, true, true, "C", {{kEnu, kEnu}, {kDeu, kDeu}}, {},
     "Date", 2u, {"ERR {3010}Failed to load ", "INF {1095}Dll Load Err! Change Regkey Language.[(999) ->(2)]"}, ""},
    {"ClientValueMissing", true, 4u, std::nullopt, true, true, "C", {{kEnu, kEnu}, {kDeu, kDeu}}, {},
     "Date", 2u, {"INF {1091}Read err and Create Regkey Language. (default Lang Code)"}, ""},
    {"NoClientWindowLanguageDecides", true, 4u, 1u, true, false, "C", {{kEnu, kEnu}, {kDeu, kDeu}}, {},
     "Datum", 4u, {}, ""},
    {"ModuleOnlyInInstallFolder", true, 4u, std::nullopt, true, false, "C", {{kEnu, kEnu}}, {{kDeu, kDeu}},
     "Datum", 4u, {}, ""},
    {"EnglishOnlyInInstallFolderIsNotFallback", true, 4u, std::nullopt, true, false, "C", {}, {{kEnu, kEnu}},
     nullptr, 2u,
     {"ERR {3010}Failed to load " + kDeu, "INF {1095}Dll Load Err! Change Regkey Language.[(4) ->(2)]",
      "ERR {3010}Failed to load " + kEnu},
     kLoadFailMessage},
    {"EnglishMissingToo", true, 4u, std::nullopt, true, false, "C", {}, {}, nullptr, 2u,
     {"ERR {3010}Failed to load " + kDeu, "INF {1095}Dll Load Err! Change Regkey Language.[(4) ->(2)]",
      "ERR {3010}Failed to load " + kEnu},
     kLoadFailMessage},
    {"NotAModule", true, 4u, std::nullopt, true, false, "C", {{kEnu, kEnu}, {"Mendora4-text", kDeu}}, {},
     "Date", 2u,
     {"ERR {3010}Failed to load " + kDeu, "INF {1095}Dll Load Err! Change Regkey Language.[(4) ->(2)]"}, ""},
    {"NoKey", false, std::nullopt, std::nullopt, false, false, "C", {{kEnu, kEnu}}, {}, nullptr, std::nullopt, {},
     ""},
    {"NoInstallLocationNoFallback", true, 4u, std::nullopt, false, false, "C", {{kEnu, kEnu}}, {}, nullptr, 4u, {},
     ""},
    {"NoInstallLocationEarlierFlagsKept", true, 12u, std::nullopt, false, false, "ja_JP", {{kEnu, kEnu}}, {},
     nullptr, 1u, {"INF {1094}Change Regkey Language.[(999)->Language Code = 1]"}, ""},
};

void PrintTo(const _struct_lang_case& c, std::ostream* os) { *os << c.szName; }

// The abbreviation of the locales of the table.
std::string AbbreviationOf(const std::string& locale) {
  // rfind with position 0 can only match at the start, so this is a prefix test: "ja_JP" and
  // "ja_JP.UTF-8" both give JPN. Locales not listed here, such as "C", count as ENU.
  if (locale.rfind("ja_JP", 0) == 0) return "JPN";
  if (locale.rfind("nl_NL", 0) == 0) return "NLD";
  if (locale.rfind("nl_BE", 0) == 0) return "NLB";
  return "ENU";
}

class LanguageModuleTest : public testing::TestWithParam<_struct_lang_case> {
 protected:
  // LC_MESSAGES and LANG are removed so that the LC_ALL set from the row is the one locale
  // variable of the three left to decide.
  void SetUp() override {
    m4test::MakeFolders(m_sandbox.Root() + "/run");
    m_env.Set("XDG_RUNTIME_DIR", m_sandbox.Root() + "/run");
    m_env.Set("LC_MESSAGES", std::nullopt);
    m_env.Set("LANG", std::nullopt);
    ResetAutomaticRow();
  }
  void TearDown() override { ResetAutomaticRow(); }
  // The table is global and its automatic row can take on a module name found by locale. Emptying
  // it before and after a row keeps that name from reaching the next row, and
  // LookupsByCodeAndName, which expects an empty name for code 12.
  static void ResetAutomaticRow() {
    // The table has no stored length; a row with code 0 ends it.
    for (_struct_lang_module* row = g_arLangModule; row->nLangCode != 0; ++row) {
      if (row->nLangCode == kLangAutomatic) row->szModuleName[0] = '\0';
    }
  }
  std::string InstallFolder() const { return m_sandbox.Root() + "/install/"; }

  // "Mendora4-text" is not a built file but a marker: it puts plain text under a module's name, so
  // that the file exists yet cannot be loaded.
  void Place(const std::string& folder, const std::pair<std::string, std::string>& module) {
    if (module.first == "Mendora4-text") {
      m4test::WriteFile(folder + module.second, "not a module\n");
    } else {
      m4apptest::CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/" + module.first, folder + module.second);
    }
  }

  // Members are destroyed in reverse order, so the environment is restored while the sandbox
  // folder it pointed into still exists.
  m4test::CSandbox m_sandbox;
  CScopedEnv m_env;
};

TEST_P(LanguageModuleTest, LoadsReportsAndCorrects) {
  const _struct_lang_case& c = GetParam();
  m_env.Set("LC_ALL", c.szLocale);
  // Only rows with the automatic code depend on the locale. An optional without a value compares
  // unequal to the code, so a missing value does not lead to a skip. The check comes before the
  // registry and the files are touched.
  if (c.language == static_cast<uint32_t>(kLangAutomatic) || c.languageClient == static_cast<uint32_t>(kLangAutomatic)) {
    std::string abbreviation;
    plat::GetUserLocaleAbbreviation(abbreviation);
    if (abbreviation != AbbreviationOf(c.szLocale)) {
      GTEST_SKIP() << "needs the user locale " << c.szLocale << " (this process has " << abbreviation
                   << "); runs in the CTest test of that locale";
    }
  }
  if (c.bKey) {
    plat::RegSetString("ProductName", "Orvanta");  // the key exists whatever else is set
    if (c.language) plat::RegSetDword("Language", *c.language);
    if (c.languageClient) plat::RegSetDword("LanguageClient", *c.languageClient);
    if (c.bInstallLocation) plat::RegSetString("InstallLocation", InstallFolder());
  }
  for (const auto& m : c.arProgModules) Place(m_sandbox.ProgramFolder(), m);
  m4test::MakeFolders(InstallFolder());
  for (const auto& m : c.arInstModules) Place(InstallFolder(), m);
  // Kept outside the block below so that the window exists during the whole load; it is created
  // only in rows that ask for it.
  std::optional<m4apptest::CSuiteWindow> client;
  if (c.bClientWindow) {
    if (!m4apptest::CanOwnWindows()) GTEST_SKIP() << "this system cannot create windows (no display driver)";
    client.emplace(kClientWindowClass, "client");
    ASSERT_TRUE(client->Exists());
  }

  plat::CResourceModule* module = nullptr;
  std::string message;
  {
    // The capture is made before the app so that a failure message is recorded and does not wait
    // for a user. Its text is copied out before the block ends, because it goes with the object.
    m4apptest::CMessageBoxCapture boxes;
    CRecoverApp app;
    // The method returns the module without storing it in m_hLangModule, so the app's destructor
    // does not free it. It stays usable after the block and the test has to free it itself.
    module = app.LoadLanguageModule();
    message = boxes.Text();
  }
  client.reset();

  // String 52 tells the modules apart: "Date" is English, "Datum" German and "日付" Japanese.
  if (c.szString52) {
    ASSERT_NE(module, nullptr);
    std::u16string text;
    EXPECT_TRUE(plat::LoadResourceString(module, 52, text));
    EXPECT_EQ(m4apptest::Utf8(text), c.szString52);
  } else {
    EXPECT_EQ(module, nullptr);
  }
  plat::FreeResourceModule(module);

  plat::_struct_reg_value value;
  if (c.languageAfter) {
    ASSERT_EQ(plat::RegQueryValue("Language", value), plat::kRegOk);
    EXPECT_EQ(value.nType, plat::ERegType::Dword);
    EXPECT_EQ(value.dwValue, *c.languageAfter);
  } else {
    EXPECT_NE(plat::RegQueryValue("Language", value), plat::kRegOk);
  }
  if (c.languageClient) {
    ASSERT_EQ(plat::RegQueryValue("LanguageClient", value), plat::kRegOk);
    EXPECT_EQ(value.dwValue, *c.languageClient) << "corrections never go to LanguageClient";
  }
  if (!c.bKey) {
    EXPECT_EQ(plat::RegKeyExists(), plat::kRegNoKey) << "nothing is written without the key";
  }
  EXPECT_EQ(m4apptest::ReadLogMessages(m_sandbox.ProgramFolder()), c.arLog);
  EXPECT_EQ(message, c.strMessage);
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, LanguageModuleTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<_struct_lang_case>& info) { return info.param.szName; });

#ifdef _WIN32
TEST(LanguageModuleDoubleByte, InstallFolderEndingInATrailByte) {
  // In a single-byte code page the two bytes would be two characters, the second a real backslash,
  // and the folder name would end in a separator after all.
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  m4test::CSandbox sandbox;
  CScopedEnv env;
  // Shift-JIS "so": its second byte is 0x5C, the byte of "\\", yet the
  // folder's name does not end in a separator.
  const std::string install = sandbox.Root() + "\\\x83\x5c";
  ASSERT_EQ(plat::FolderCreate(install), 0);
  ASSERT_EQ(plat::FileCopy(std::string(M4_TEST_MODULE_DIR) + "\\" + kEnu, sandbox.ProgramFolder() + kEnu), 0);
  // German lies only in the install folder and English only beside the program. If the last byte
  // were taken for a separator, the folder and file names would be joined without one, the module
  // would not be found, and the result would be "Date" with log lines.
  ASSERT_EQ(plat::FileCopy(std::string(M4_TEST_MODULE_DIR) + "\\" + kDeu, install + "\\" + kDeu), 0);
  plat::RegSetDword("Language", 4);
  plat::RegSetString("InstallLocation", install);
  plat::CResourceModule* module = nullptr;
  {
    m4apptest::CMessageBoxCapture boxes;
    CRecoverApp app;
    module = app.LoadLanguageModule();
    EXPECT_EQ(boxes.Text(), "");
  }
  ASSERT_NE(module, nullptr);
  std::u16string text;
  EXPECT_TRUE(plat::LoadResourceString(module, 52, text));
  EXPECT_EQ(m4apptest::Utf8(text), "Datum") << "the module of the install folder";
  plat::FreeResourceModule(module);
  EXPECT_EQ(m4apptest::ReadLogMessages(sandbox.ProgramFolder()), std::vector<std::string>{});
}
#endif

// Code 12 doubles as the answer for a name that is not in the table, so callers cannot tell
// "automatic" from "unknown" by the code alone. In the other direction an empty name stands for
// three cases: the automatic row, the end row 0 and the unused code 14.
TEST(LanguageTable, LookupsByCodeAndName) {
  EXPECT_EQ(GetModuleNameByCode(2), kEnu);
  EXPECT_EQ(GetModuleNameByCode(13), Module("zel4ptb"));
  EXPECT_EQ(GetModuleNameByCode(12), "");
  EXPECT_EQ(GetModuleNameByCode(0), "");
  EXPECT_EQ(GetModuleNameByCode(14), "");
  EXPECT_EQ(GetCodeByModuleName(kJpn), 1);
  EXPECT_EQ(GetCodeByModuleName(Module("zel4sve")), 11);
  EXPECT_EQ(GetCodeByModuleName(Module("ZEL4JPN")), 12) << "the comparison is case-sensitive";
  EXPECT_EQ(GetCodeByModuleName(std::string("zel4jpn") + (plat::kModuleSuffix == std::string(".so") ? ".dll" : ".so")),
            12) << "the other system's suffix";
  EXPECT_EQ(GetCodeByModuleName(""), 12) << "an empty name does not match row 12";
}

#ifdef _WIN32
TEST(LanguageTable, LocaleModuleNameOfTheProcess) {
  // The locale this process was started with.
  std::string abbreviation;
  ASSERT_TRUE(plat::GetUserLocaleAbbreviation(abbreviation));
  std::string name;
  EXPECT_EQ(GetLocaleModuleName(name), 1);
  const std::map<std::string, std::string> expected = {
      {"ENU", "zel4enu.dll"}, {"JPN", "zel4jpn.dll"}, {"NLD", "zel4nld.dll"}, {"NLB", "zel4nlb.dll"}};
  // This has to come before the lookup below, since at() throws for a key that is not in the map.
  if (!expected.count(abbreviation)) GTEST_SKIP() << "a locale outside this test: " << abbreviation;
  EXPECT_EQ(name, expected.at(abbreviation));
}
#else
// LC_ALL outranks the other two variables and is therefore removed. LC_MESSAGES outranks LANG, so
// pt_BR gives zel4ptb although LANG names German. With xx_YY the result is 0 and an emptied name:
// LANG still says de_DE but is not tried next.
TEST(LanguageTable, LocaleModuleName) {
  CScopedEnv env;
  env.Set("LC_ALL", std::nullopt);
  env.Set("LC_MESSAGES", "pt_BR.UTF-8");
  env.Set("LANG", "de_DE.UTF-8");
  std::string name;
  EXPECT_EQ(GetLocaleModuleName(name), 1);
  EXPECT_EQ(name, "zel4ptb.so");
  env.Set("LC_MESSAGES", "xx_YY");
  EXPECT_EQ(GetLocaleModuleName(name), 0);
  EXPECT_EQ(name, "");
}
#endif

TEST(RegistryValue, ReadIntoFourBytesWhateverTheType) {
  m4test::CSandbox sandbox;
  int err = 0;
  EXPECT_EQ(ReadRegistryValue("Language", err), 0u);
  EXPECT_EQ(err, 0) << "no key: the read error is left as it was";

  // Three bytes fit into the four and the missing one counts as 0. Read with the lowest byte
  // first, 31 32 00 gives 0x00003231.
  plat::RegSetString("Language", "12");  // "12" and its zero: bytes 31 32 00
  EXPECT_EQ(ReadRegistryValue("Language", err), 0x3231u);
  EXPECT_EQ(err, 0);
  plat::RegSetString("Language", "1234");  // five bytes do not fit
  EXPECT_EQ(ReadRegistryValue("Language", err), 0u);
  EXPECT_NE(err, 0);

  // The failed read above left an error in err, and a read does not necessarily clear it, as the
  // first check shows; it is reset so that the next result is its own.
  err = 0;
  EXPECT_EQ(ReadRegistryValue("Missing", err), 0u);
  // The key exists by now, since RegSetString made it, so a missing value is an error here, unlike
  // the missing key at the start.
  EXPECT_EQ(err, plat::kRegNoValue);

  // Replaces the text stored above with a number, so the same read now gives 7.
  EXPECT_TRUE(WriteLanguageCode(7));
  err = 0;
  EXPECT_EQ(ReadRegistryValue("Language", err), 7u);
  EXPECT_EQ(err, 0);
}

TEST(ResourceStrings, LoadStringAnsiFromTheCurrentModule) {
  m4test::CSandbox sandbox;
  m4apptest::CopyBuilt(std::string(M4_TEST_MODULE_DIR) + "/" + kJpn, sandbox.ProgramFolder() + kJpn);
  plat::CResourceModule* module = plat::LoadResourceModule(kJpn);
  ASSERT_NE(module, nullptr);
  // LoadStringAnsi takes no module argument and reads from the one given to SetResourceModule;
  // loading a module does not by itself make it current.
  EXPECT_EQ(LoadStringAnsi(52), "") << "no module yet";
  SetResourceModule(module);
  const std::string string75 =
      "パスが長すぎます。%1 バイト (全角 %2 文字) 以内のフォルダーを選択してください。\n%3";
#ifdef _WIN32
  if (GetACP() == 932) {
    EXPECT_EQ(LoadStringAnsi(52), "\x93\xfa\x95\x74") << "Shift-JIS";
    // Converted back to UTF-16 and then to UTF-8, because the source text is UTF-8 while
    // LoadStringAnsi returns bytes of the ANSI code page.
    EXPECT_EQ(m4apptest::Utf8(plat::AnsiToWide(LoadStringAnsi(75))), string75);
  } else {
    EXPECT_EQ(LoadStringAnsi(52), "??") << "characters without a form in code page " << GetACP();
  }
#else
  EXPECT_EQ(LoadStringAnsi(52), "日付");
  EXPECT_EQ(LoadStringAnsi(75), string75);
#endif
  EXPECT_EQ(LoadStringAnsi(62), "") << "a missing string";
  std::string bytes;
  EXPECT_TRUE(plat::LoadResourceData(module, plat::EResourceKind::Icon, 130, bytes));
  // The length 4 is needed: the literal begins with a zero byte, and without a length the expected
  // string would be empty.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));
  EXPECT_TRUE(plat::LoadResourceData(module, plat::EResourceKind::Bitmap, 129, bytes));
#ifdef _WIN32
  // A bitmap resource is the file without its file header: it begins with
  // the size of the BITMAPINFOHEADER.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x28\0\0\0", 4));
#else
  EXPECT_EQ(bytes.substr(0, 2), "BM");
#endif
#ifdef _WIN32
  // Template 102 is a DIALOGEX resource: version 1, signature 0xFFFF.
  EXPECT_TRUE(plat::LoadResourceData(module, plat::EResourceKind::Dialog, 102, bytes));
  EXPECT_EQ(bytes.substr(0, 4), std::string("\1\0\xff\xff", 4));
#else
  // The dialog's layout is a Qt Designer form.
  EXPECT_TRUE(plat::LoadResourceData(module, plat::EResourceKind::Dialog, 102, bytes));
  EXPECT_NE(bytes.find("<ui version=\"4.0\">"), std::string::npos);
#endif
  // The module is withdrawn before it is freed, in the order InitInstance uses, so that no later
  // string load reaches a freed module.
  SetResourceModule(nullptr);
  plat::FreeResourceModule(module);
}

// The limit is 511 bytes, not characters, and a character that would cross it is left out whole.
// The text may therefore end a little short of the limit, but it still converts back without a
// broken last character.
TEST(ResourceStrings, LongTextIsCutAtACharacterThatFits) {
  m4test::CSandbox sandbox;
  m4apptest::CopyBuilt(M4_TEST_LONG_STRINGS, sandbox.ProgramFolder() + Module("zel4tst"));
  plat::CResourceModule* module = plat::LoadResourceModule(Module("zel4tst"));
  ASSERT_NE(module, nullptr);
  SetResourceModule(module);
  std::string ascii = LoadStringAnsi(1);  // 600 letters
  EXPECT_EQ(ascii, std::string(511, 'a'));
  std::string kana = LoadStringAnsi(2);   // 200 hiragana
#ifdef _WIN32
  std::string moreKana = LoadStringAnsi(4);  // 300 hiragana
  if (GetACP() == 932) {
    EXPECT_EQ(kana.size(), 400u) << "two bytes each: all fit";
    EXPECT_EQ(plat::AnsiToWide(kana), std::u16string(200, u'あ'));
    // 255 characters take 510 bytes; one more would need 512.
    EXPECT_EQ(moreKana.size(), 510u) << "255 fit; half of the 256th would not";
    EXPECT_EQ(plat::AnsiToWide(moreKana), std::u16string(255, u'あ'));
  } else {
    // Each character without a form becomes a single "?", so 200 and 300 of them stay below the
    // limit and nothing is cut.
    EXPECT_EQ(kana, std::string(200, '?')) << "no form in code page " << GetACP();
    EXPECT_EQ(moreKana, std::string(300, '?'));
  }
#else
  // 170 characters take 510 bytes; the 171st would need 513. The text of 300 characters is cut at
  // the same place, so it gives the same result as this one.
  EXPECT_EQ(kana.size(), 510u) << "three bytes each in UTF-8: 170 fit";
  EXPECT_EQ(plat::AnsiToWide(kana), std::u16string(170, u'あ'));
  EXPECT_EQ(LoadStringAnsi(4), kana);
#endif
  EXPECT_EQ(LoadStringAnsi(3), std::string(511, 'b')) << "exactly 511 bytes fit";
  SetResourceModule(nullptr);
  plat::FreeResourceModule(module);
}

TEST(ResourceScript, TheWindowsFormOfAModule) {
  // The generator's resource script for the English module, as the Windows build compiles it.
  std::string rc = m4test::ReadFile(M4_TEST_RC_SAMPLE);
  // The indentation and the line end belong to the text searched for, so an entry with something
  // added after it does not match.
  for (const char* line : {"LANGUAGE 0x09, 0x01\n", "130 ICON \"zel4enu_130.ico\"\n", "129 BITMAP \"zel4enu_129.bmp\"\n",
                           "  52, \"Date\"\n", "  58, \"This program cannot be started on its own. Start it from %s.\"\n",
                           "  75, \"The path is too long. Choose a folder whose path has at most %1 bytes (%2 double-byte "
                           "characters).\\n%3\"\n",
                           " FILEVERSION 4,5,0,0\n", " FILETYPE VFT_DLL\n", "    BLOCK \"040904b0\"\n",
                           "    VALUE \"Translation\", 0x409, 1200\n"}) {
    EXPECT_NE(rc.find(line), std::string::npos) << line;
  }
  std::string folder = plat::FolderOf(M4_TEST_RC_SAMPLE);
  std::string bmp = m4test::ReadFile(folder + "zel4enu_129.bmp");
  // 54 is the 14-byte file header plus the 40-byte info header. A row takes 48 * 3 = 144 bytes,
  // already a multiple of 4, so there is no padding: 54 + 144 * 16 = 2358.
  ASSERT_EQ(bmp.size(), 54u + 48 * 3 * 16) << "48 x 16 pixels, 24 bits";
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Image 0 is all mask colour; image 1 has the box's grey frame at (2, 2).
  auto pixel = [&](int x, int y) { return bmp.substr(54 + (15 - y) * 48 * 3 + x * 3, 3); };
  EXPECT_EQ(pixel(5, 5), std::string("\xff\x00\xff", 3));
  // The three images lie side by side, 16 pixels wide each, so 16 and 32 are the left edges of
  // images 1 and 2.
  EXPECT_EQ(pixel(16 + 2, 2), std::string("\x80\x80\x80", 3));
  EXPECT_EQ(pixel(16 + 11, 5), std::string("\xff\xff\xff", 3)) << "cleared box";
  EXPECT_EQ(pixel(32 + 11, 5), std::string("\x00\x00\x00", 3)) << "ticked box";
  std::string ico = m4test::ReadFile(folder + "zel4enu_130.ico");
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\2\0", 6)) << "an icon file with two images";
}

TEST(ResourceStrings, FormatWithText) {
  EXPECT_EQ(FormatWithText(u"Start it from %s.", u"Orvanta Ver.4"), u"Start it from Orvanta Ver.4.");
  // "%%" becomes one percent sign, and both string conversions receive the same text, however
  // often one occurs.
  EXPECT_EQ(FormatWithText(u"100%% %ls %S", u"x"), u"100% x x");
  // A single "%" at the end of the format has no conversion letter after it and is copied as it
  // is.
  EXPECT_EQ(FormatWithText(u"%d and %", u"x"), u"%d and %") << "other conversions stay as written";
}

}  // namespace
