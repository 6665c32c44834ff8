// Separators in texts of the system code page: the second byte of a
// double-byte character is never a separator, whatever its value.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatCodePage.h"
#include "Platform.h"
#include "TestSupport.h"

namespace {

// Runs the separator searches and the path helpers over plain ASCII, UTF-8 and double-byte text.
// The two characters below carry 0x5C as their second byte, so the expected results depend on the
// code page of the process: under 1252 that byte separates, under 932 it belongs to the character.
// The Windows tests ask for the code page first and skip when it is another one, so one process
// runs either the 1252 test or the 932 tests.
constexpr size_t npos = std::string::npos;

// Shift-JIS characters whose second byte is 0x5C, the byte of "\".
const std::string kSo = "\x83\x5c";   // katakana so
const std::string kHyo = "\x95\x5c";  // kanji hyo ("table")

TEST(CodePage, SeparatorsOfPlainText) {
  EXPECT_EQ(plat::FindLastAnsiChar("a\\b\\c", '\\'), 3u);
  EXPECT_EQ(plat::FindLastAnsiChar("abc", '\\'), npos);
  EXPECT_EQ(plat::FindLastAnsiChar("", '\\'), npos);
  // Any character of the set counts and the last one wins: "/" stands at offset 1, "\" at offset
  // 3.
  EXPECT_EQ(plat::FindLastAnsiCharOf("a/b\\c", "\\/"), 3u);
  EXPECT_EQ(plat::FindLastAnsiCharOf("a/b\\c/", "\\/"), 5u);
  EXPECT_TRUE(plat::EndsWithAnsiChar("a\\", '\\'));
  EXPECT_FALSE(plat::EndsWithAnsiChar("a", '\\'));
  EXPECT_FALSE(plat::EndsWithAnsiChar("", '\\'));
  EXPECT_EQ(plat::CountAnsiChar("\\a\\b\\", '\\'), 3u);
  const std::string sep(1, plat::kPathSep);
  EXPECT_EQ(plat::FolderOf("x" + sep + "y" + sep + "z.txt"), "x" + sep + "y" + sep);
  EXPECT_EQ(plat::NameOf("x" + sep + "y" + sep + "z.txt"), "z.txt");
  // A separator already at the end of the first part is not doubled.
  EXPECT_EQ(plat::JoinPath("x" + sep, "y"), "x" + sep + "y");
  EXPECT_EQ(plat::JoinPath("x", "y"), "x" + sep + "y");
}

#ifndef _WIN32
TEST(CodePage, Utf8HasNoDoubleByteRules) {
  // Visits the 128 values from 0x80 to 0xFF whether char is signed or not, since both ways the
  // increment ends at zero.
  for (char c = '\x80'; c != '\0'; ++c) EXPECT_FALSE(plat::IsAnsiLeadByte(c));
  EXPECT_EQ(plat::NameOf("/srv/日本/表示.txt"), "表示.txt");
  EXPECT_EQ(plat::FolderOf("/srv/日本/表示.txt"), "/srv/日本/");
}
#endif

#ifdef _WIN32
TEST(CodePage, SingleByteCodePageHasNoLeadBytes) {
  if (m4test::AnsiCodePage() != 1252) GTEST_SKIP() << "for code page 1252, this process has " << m4test::AnsiCodePage();
  // In Western code pages 0x83 is a character of its own, so the "\" after it separates.
  EXPECT_FALSE(plat::IsAnsiLeadByte('\x83'));
  // The second byte of kSo is the last separator here, so nothing is left for the name.
  EXPECT_EQ(plat::NameOf("C:\\x\\" + kSo), "");
  EXPECT_TRUE(plat::EndsWithAnsiChar("C:\\x\\" + kSo, '\\'));
}
#endif

#ifdef _WIN32
struct _struct_dbcs_case {
  const char* szName;
  std::string strText;
  // A byte offset from zero, not a count of characters.
  size_t nLastSeparator;
  bool bEndsWithSeparator;
  size_t nSeparators;
};

TEST(CodePageDoubleByte, TrailByteIsNoSeparator) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  EXPECT_TRUE(plat::IsAnsiLeadByte('\x83'));
  EXPECT_TRUE(plat::IsAnsiLeadByte('\xe0'));
  EXPECT_FALSE(plat::IsAnsiLeadByte('\x5c'));
  // 0xB1 has its high bit set and still stands alone, so a high bit does not make a lead byte.
  EXPECT_FALSE(plat::IsAnsiLeadByte('\xb1')) << "half-width katakana are single bytes";
  // In "EndsInSo" the bytes at offsets 2 and 4 are separators and the 0x5C at offset 6 belongs to
  // kSo, hence 4, false and 2. In "LeadByteCutOff" the text ends before a second byte comes, and
  // the search must still find offset 2.
  const _struct_dbcs_case cases[] = {
      {"EndsInSo", "C:\\x\\" + kSo, 4, false, 2},
      {"SoThenSeparator", "C:\\x\\" + kSo + "\\", 7, true, 3},
      {"TwoHyo", "C:\\" + kHyo + kHyo, 2, false, 1},
      {"SoInTheMiddle", "C:\\" + kSo + "\\a", 5, false, 2},
      {"HalfWidthKanaThenSeparator", "C:\\\xb1\\", 4, true, 2},
      {"LeadByteCutOff", "C:\\a\x83", 2, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(plat::FindLastAnsiChar(c.strText, '\\'), c.nLastSeparator);
    EXPECT_EQ(plat::EndsWithAnsiChar(c.strText, '\\'), c.bEndsWithSeparator);
    EXPECT_EQ(plat::CountAnsiChar(c.strText, '\\'), c.nSeparators);
  }
}

TEST(CodePageDoubleByte, PathsKeepTrailBytes) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  const std::string folder = "C:\\x\\" + kSo;
  EXPECT_EQ(plat::FolderOf(folder), "C:\\x\\");
  EXPECT_EQ(plat::NameOf(folder), kSo);
  EXPECT_EQ(plat::NameOf(folder + "\\" + kHyo + ".txt"), kHyo + ".txt");
  EXPECT_EQ(plat::FolderOf(folder + "\\" + kHyo + ".txt"), folder + "\\");
  // The folder's last byte equals "\" yet separates nothing, so JoinPath must add one; a plain
  // byte comparison would give the folder's text followed directly by "y".
  EXPECT_EQ(plat::JoinPath(folder, "y"), folder + "\\y");
  EXPECT_EQ(plat::JoinPath(folder + "\\", "y"), folder + "\\y");
  // Every "\" from the second character on becomes "/", but not a trail byte.
  EXPECT_EQ(plat::NormaliseSeparators("\\\\srv\\" + kSo + "\\" + kHyo), "\\/srv/" + kSo + "/" + kHyo);
}

TEST(CodePageDoubleByte, FoldersNamedWithTrailBytes) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  m4test::CTempFolder temp;
  const std::string folder = temp.Path() + "\\" + kSo;
  ASSERT_EQ(plat::FolderCreate(folder), 0);
  EXPECT_EQ(plat::GetPathKind(folder), plat::EPathKind::Folder);
  EXPECT_EQ(plat::GetPathKind(folder + "\\"), plat::EPathKind::Folder);
  // The C runtime's narrow names are in the ANSI code page too.
  FILE* f = std::fopen(plat::JoinPath(folder, kHyo + ".txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::vector<plat::_struct_find_entry> entries;
  // ListFolder joins folder and pattern itself, so this also needs the separator after the trail
  // byte; without it the search would run in the parent folder.
  ASSERT_TRUE(plat::ListFolder(folder, "*.txt", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strName, kHyo + ".txt");
  // The same names as the system's UTF-16 forms.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(temp.Path()) / u8"ソ" / u8"表.txt"));
}
#endif

}  // namespace
