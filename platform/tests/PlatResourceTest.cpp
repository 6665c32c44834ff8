// Text conversion, the locale abbreviation and reading resources from files.
// Linux first; the Windows side (ANSI code pages, PE files) at the end.
#ifndef _WIN32
#include <cstdlib>

#include "PlatResource.h"
#include "TestSupport.h"

namespace {

// The sample mixes one-, three- and four-byte UTF-8 sequences. The four-byte one becomes a
// surrogate pair in UTF-16, so the round trip also shows that pairs are split and joined again.
TEST(TextConversion, Utf8AndUtf16) {
  const std::string text = "Datum \xe6\x97\xa5\xe4\xbb\x98 \xf0\x9f\x93\xb7";  // 日付 and a camera emoji
  std::u16string wide = plat::AnsiToWide(text);
  EXPECT_EQ(wide, u"Datum \u65e5\u4ed8 \U0001F4F7");
  EXPECT_EQ(plat::WideToAnsi(wide), text);
  // Each byte that cannot be decoded gives its own U+FFFD: 0xFF gives one, and the cut-off
  // sequence E6 97 gives two, not one for the pair. The literal is split after \xff because the
  // hex escape would otherwise take the letter b as a further digit.
  EXPECT_EQ(plat::AnsiToWide("a\xff" "b\xe6\x97"), u"a\uFFFDb\uFFFD\uFFFD") << "broken bytes";
  // C0 AF would decode to U+002F, the slash, in more bytes than it needs. It must count as broken
  // bytes, not as a second spelling of the slash.
  EXPECT_EQ(plat::AnsiToWide("\xc0\xaf"), u"\uFFFD\uFFFD") << "overlong form";
  EXPECT_EQ(plat::WideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b") << "unpaired surrogate";
}

// In the first three fields null means that the variable is unset, which is a different case from
// an empty string.
struct _struct_locale_case {
  const char* szAll;
  const char* szMessages;
  const char* szLang;
  const char* szExpected;  // null: cannot be read
};

// The rows fix the order LC_ALL, LC_MESSAGES, LANG, where an empty value counts as not set: ""
// with de_CH.UTF-8 and ja_JP gives DES. The character set and the @ modifier play no part, a
// language alone is enough (ja gives JPN), and pt_AO falls back to PTB. C, POSIX and a wholly
// unset environment give ENU, while an unknown or missing language fails.
TEST(LocaleAbbreviation, FromTheEnvironment) {
  const _struct_locale_case cases[] = {
      {"ja_JP.UTF-8", nullptr, nullptr, "JPN"}, {"en_US.UTF-8", nullptr, nullptr, "ENU"},
      {"pt_BR.UTF-8", nullptr, nullptr, "PTB"}, {"fr_FR", nullptr, nullptr, "FRA"},
      {"de_DE@euro", nullptr, nullptr, "DEU"},  {"it_IT", nullptr, nullptr, "ITA"},
      {"es_ES.UTF-8", nullptr, nullptr, "ESN"}, {"ru_RU.KOI8-R", nullptr, nullptr, "RUS"},
      {"zh_CN.GB18030", nullptr, nullptr, "CHS"}, {"ko_KR.eucKR", nullptr, nullptr, "KOR"},
      {"da_DK", nullptr, nullptr, "DAN"},       {"sv_SE", nullptr, nullptr, "SVE"},
      {"zh_TW", nullptr, nullptr, "CHT"},       {"en_GB", nullptr, nullptr, "ENG"},
      {"nl_NL", nullptr, nullptr, "NLD"},       {"pt_PT", nullptr, nullptr, "PTG"},
      {"ja", nullptr, nullptr, "JPN"},          {"pt_AO", nullptr, nullptr, "PTB"},
      {"C", nullptr, nullptr, "ENU"},           {"POSIX", nullptr, nullptr, "ENU"},
      {"C.UTF-8", nullptr, nullptr, "ENU"},     {nullptr, nullptr, nullptr, "ENU"},
      {"xx_YY", nullptr, nullptr, nullptr},     {"_US", nullptr, nullptr, nullptr},
      {"", "de_CH.UTF-8", "ja_JP", "DES"},      {nullptr, nullptr, "ja_JP.UTF-8", "JPN"},
      {"fr_CA", "de_DE", "ja_JP", "FRC"},
  };
  // The order must match that of values in the loop below, as both are walked with one index.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  // Kept apart from the text, since a variable that was set but empty must come back empty and not
  // unset.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const auto& c : cases) {
    const char* values[] = {c.szAll, c.szMessages, c.szLang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    // A null pointer must not reach std::string, so unset variables get a text of their own.
    SCOPED_TRACE(std::string(c.szAll ? c.szAll : "(unset)") + " / " + (c.szMessages ? c.szMessages : "(unset)") +
                 " / " + (c.szLang ? c.szLang : "(unset)"));
    // Filled beforehand so that the failing rows show that the call clears the result and does not
    // merely leave it alone.
    std::string abbreviation = "junk";
    EXPECT_EQ(plat::GetUserLocaleAbbreviation(abbreviation), c.szExpected != nullptr);
    EXPECT_EQ(abbreviation, c.szExpected ? c.szExpected : "");
  }
  // The environment belongs to the whole process, so later tests would see the last row. The loop
  // above uses only EXPECT, which does not return early, so a failed row still gets here.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST(ResourceFiles, OnlyElfFilesWithResourcesAreModules) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "text.so", "not a module");
  // Only the four bytes of the ELF signature, with no header after them: the signature alone must
  // not make a module.
  m4test::WriteFile(temp / "short.so", "\x7f" "ELF");
  m4test::WriteFile(temp / "empty.so", "");
  for (const char* name : {"text.so", "short.so", "empty.so", "missing.so"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plat::LoadResourceModule(temp / name), nullptr);
    EXPECT_EQ(plat::GetVersionResourceSize(temp / name), 0u);
  }
  // An ELF file without resources: this test program.
  std::string self = plat::GetModuleFilePath();
  EXPECT_EQ(plat::LoadResourceModule(self), nullptr);
  EXPECT_EQ(plat::GetVersionResourceSize(self), 0u);
  plat::CVersionResource resource;
  EXPECT_FALSE(plat::ReadVersionResource(self, resource));
  EXPECT_EQ(plat::LoadResourceModule(""), nullptr);
}

TEST(VersionResource, Queries) {
  plat::CVersionResource resource;
  // The block is plain text with one key=value entry on each line, and a line break inside a value
  // is written as a backslash and n. Filling it directly tests the queries without a module.
  resource.m_strBlock =
      "\\=4.5.0.12\n\\VarFileInfo\\Translation=0411 04b0 0409 04e4\n"
      "\\StringFileInfo\\041104b0\\PrivateBuild=line\\none\n";
  uint32_t ms = 0, ls = 0;
  ASSERT_TRUE(resource.QueryFileVersion(ms, ls));
  // Two 16-bit parts share each number: 4.5 gives 4 << 16 | 5 = 0x00040005, and 0.12 gives
  // 0x0000000C.
  EXPECT_EQ(ms, 0x00040005u);
  EXPECT_EQ(ls, 0x0000000Cu);
  std::vector<plat::_struct_translation> translations;
  ASSERT_TRUE(resource.QueryTranslations(translations));
  ASSERT_EQ(translations.size(), 2u);
  EXPECT_EQ(translations[0].wLanguage, 0x0411);
  EXPECT_EQ(translations[0].wCodePage, 0x04b0);
  EXPECT_EQ(translations[1].wCodePage, 0x04e4);
  std::string value;
  // Keys are found without regard to letter case, and the written \n in the value comes back as a
  // real line break.
  EXPECT_TRUE(resource.QueryString("\\STRINGFILEINFO\\041104B0\\privatebuild", value));
  EXPECT_EQ(value, "line\none");
  // The language of the second translation with the code page of the first: the block has no such
  // entry, and no neighbouring one is taken instead.
  EXPECT_FALSE(resource.QueryString("\\StringFileInfo\\040904b0\\PrivateBuild", value));
  EXPECT_FALSE(resource.QueryString("\\", value)) << "only string values";

  // Too few parts, too many, a part above 65535, a letter, an empty part, and no entry at all.
  // None of these blocks has a translation entry either, so that query must fail as well.
  for (const char* bad : {"\\=4.5.0\n", "\\=4.5.0.0.1\n", "\\=4.70000.0.0\n", "\\=4.x.0.0\n", "\\=4..0.0\n", ""}) {
    resource.m_strBlock = bad;
    EXPECT_FALSE(resource.QueryFileVersion(ms, ls)) << bad;
    EXPECT_FALSE(resource.QueryTranslations(translations)) << bad;
  }
}

}  // namespace

#else  // _WIN32

#include "PlatResource.h"
#include "TestSupport.h"

namespace {

// Byte 0x80 is the euro sign in code page 1252 but a control character in Latin-1, so a plain
// widening of bytes would fail here.
TEST(TextConversion, WesternCodePage) {
  if (m4test::AnsiCodePage() != 1252) GTEST_SKIP() << "for code page 1252, this process has " << m4test::AnsiCodePage();
  EXPECT_EQ(plat::AnsiToWide("Datum \xe4\x80"), u"Datum \u00e4\u20ac");
  EXPECT_EQ(plat::WideToAnsi(u"Datum \u00e4\u20ac"), "Datum \xe4\x80");
  EXPECT_EQ(plat::WideToAnsi(u"\u65e5\u4ed8"), "??") << "no form in this code page: the default character";
  EXPECT_EQ(plat::WideToAnsi(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b") << "unpaired surrogate";
}

TEST(TextConversionDoubleByte, ShiftJis) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  EXPECT_EQ(plat::AnsiToWide("\x93\xfa\x95\x74"), u"\u65e5\u4ed8");
  // 0x5C is also the single-byte backslash, so the second bytes must be taken as part of their
  // characters.
  EXPECT_EQ(plat::WideToAnsi(u"\u30bd\u8868"), "\x83\x5c\x95\x5c") << "trail bytes 0x5C";
  EXPECT_EQ(plat::AnsiToWide("\xb1"), u"\uff71") << "half-width katakana: one byte";
  // Without a form in code page 932: the converter's best fit where it has
  // one, else its default character.
  EXPECT_EQ(plat::WideToAnsi(u"\u00e4"), "a");
  EXPECT_EQ(plat::WideToAnsi(u"\U0001F4F7"), "??") << "one default character for each half of a pair";
}

TEST(ResourceFiles, PeFilesAreModules) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "text.dll", "not a module");
  m4test::WriteFile(temp / "short.dll", "MZ");
  m4test::WriteFile(temp / "empty.dll", "");
  for (const char* name : {"text.dll", "short.dll", "empty.dll", "missing.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(plat::LoadResourceModule(temp / name), nullptr);
    EXPECT_EQ(plat::GetVersionResourceSize(temp / name), 0u);
  }
  // This test program: a program file without a version resource, yet (unlike
  // an ELF file without resources on Linux) a module to load as data.
  std::string self = plat::GetModuleFilePath();
  plat::CResourceModule* module = plat::LoadResourceModule(self);
  EXPECT_NE(module, nullptr);
  std::u16string text;
  EXPECT_FALSE(plat::LoadResourceString(module, 52, text));
  // The caller owns a loaded module and gives it back, also when the string was not found.
  plat::FreeResourceModule(module);
  EXPECT_EQ(plat::GetVersionResourceSize(self), 0u);
  plat::CVersionResource resource;
  EXPECT_FALSE(plat::ReadVersionResource(self, resource));
  EXPECT_EQ(plat::LoadResourceModule(""), nullptr);
}

}  // namespace

#endif  // _WIN32
