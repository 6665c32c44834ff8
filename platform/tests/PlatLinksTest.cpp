// Links inside folder trees and file identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "PlatLinks.h"
#include "Platform.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(PlatLinks, KindRemoveAndIdentity) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "dir/file.txt", "F");
  // Wine makes no symbolic links (its CreateSymbolicLink makes nothing, and
  // the C++ runtime of mingw-w64 does not offer them); there the cases of
  // links do not run. On Linux they must be made.
  std::error_code linkError;
  fs::create_symlink("dir/file.txt", temp / "tofile", linkError);
  if (!linkError) fs::create_symlink("dir", temp / "todir", linkError);
  if (!linkError) fs::create_symlink("missing", temp / "broken", linkError);
  if (!linkError) fs::create_symlink("self", temp / "self", linkError);
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
#endif
  const bool bLinks = !linkError;
  fs::create_hard_link(temp / "dir/file.txt", temp / "hard.txt");
  m4test::WriteFile(temp / "twin.txt", "F");

  struct {
    const char* szPath;
    plat::ELinkKind nKind;
  } kinds[] = {
      {"dir", plat::ELinkKind::None},       {"dir/file.txt", plat::ELinkKind::None},
      {"nothing", plat::ELinkKind::None},   {"hard.txt", plat::ELinkKind::None},
      {"tofile", plat::ELinkKind::File},    {"todir", plat::ELinkKind::Folder},
      {"todir/", plat::ELinkKind::Folder},  {"broken", plat::ELinkKind::Broken},
      {"self", plat::ELinkKind::Broken},
  };
  for (const auto& k : kinds) {
    if (!bLinks && k.nKind != plat::ELinkKind::None) continue;
    EXPECT_EQ(plat::GetLinkKind(temp / k.szPath), k.nKind) << k.szPath;
  }

  EXPECT_TRUE(plat::IsSameFile(temp / "dir/file.txt", temp / "hard.txt"));
  EXPECT_FALSE(plat::IsSameFile(temp / "dir/file.txt", temp / "twin.txt"));
  // Only a link is removed, never what it names.
  EXPECT_NE(plat::LinkRemove(temp / "twin.txt"), 0);
  EXPECT_TRUE(plat::PathExists(temp / "twin.txt"));
  if (!bLinks) {
    GTEST_SKIP() << "symbolic links cannot be made here (" << linkError.message()
                 << "): only the cases without links ran";
  }

  EXPECT_TRUE(plat::IsSameFile(temp / "dir/file.txt", temp / "tofile"));
  EXPECT_TRUE(plat::IsSameFile(temp / "dir", temp / "todir/"));
  EXPECT_FALSE(plat::IsSameFile(temp / "broken", temp / "broken"));

  EXPECT_EQ(plat::LinkRemove(temp / "todir/"), 0);
  EXPECT_EQ(plat::LinkRemove(temp / "tofile"), 0);
  EXPECT_EQ(plat::LinkRemove(temp / "broken"), 0);
  EXPECT_EQ(m4test::SortedNames(temp.Path()),
            (std::vector<std::string>{"dir", "hard.txt", "self", "twin.txt"}));
  EXPECT_EQ(m4test::ReadFile(temp / "dir/file.txt"), "F");
}

// One place has many spellings: nesting is decided on the places the system
// reaches, not on the texts.
TEST(PlatLinks, SameOrInsideComparesPlacesNotTexts) {
  m4test::CTempFolder temp;
  m4test::MakeFolders(temp / "a/hlp/sub");
  m4test::MakeFolders(temp / "a/hlp2");
  std::error_code linkError;
  fs::create_symlink("a/hlp/sub", temp / "tosub", linkError);
  if (!linkError) fs::create_symlink("a", temp / "toa", linkError);
  if (!linkError) fs::create_symlink("loop", temp / "loop", linkError);
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
#endif
  const std::string sep(1, plat::kPathSep);
  struct {
    const char* szInner;
    const char* szOuter;
    bool bInside;
    bool bNeedsLinks;
  } const cases[] = {
      {"a/hlp", "a/hlp", true, false},
      {"a/hlp/", "a/hlp", true, false},
      {"a/hlp", "a/hlp//", true, false},
      {"a/hlp/sub", "a/hlp", true, false},
      {"a/hlp/sub/new/deeper", "a/hlp", true, false},  // not there yet
      {"a/hlp", "a/hlp/sub", false, false},
      {"a/hlp2", "a/hlp", false, false},  // a name that merely begins alike
      {"a/hlp", "a/hlp2", false, false},
      {"a/x/../hlp/sub", "a/./hlp", true, false},
      {"a/hlp/sub/..", "a/hlp", true, false},
      {"a/hlp/..", "a/hlp", false, false},
      {"tosub/new", "a/hlp", true, true},  // a link into the tree
      {"a/hlp", "toa", true, true},
      {"toa/hlp2", "a/hlp", false, true},
      {"loop/x", "loop", true, true},  // unresolvable: the written form
  };
  for (const auto& place : cases) {
    if (place.bNeedsLinks && linkError) continue;
    std::string inner = temp / place.szInner;
    std::string outer = temp / place.szOuter;
    for (std::string* path : {&inner, &outer}) {
      for (char& chPath : *path) {
        if (chPath == '/') chPath = plat::kPathSep;
      }
    }
    EXPECT_EQ(plat::IsSameOrInside(inner, outer), place.bInside) << place.szInner << " in " << place.szOuter;
  }
#ifdef _WIN32
  // Windows names compare without letter case.
  EXPECT_TRUE(plat::IsSameOrInside(temp / "A\\HLP\\Sub", temp / "a\\hlp"));
#else
  EXPECT_FALSE(plat::IsSameOrInside(temp / "A/HLP/sub", temp / "a/hlp"));
#endif
  // A relative path is taken from the current folder.
  const fs::path previous = fs::current_path();
  fs::current_path(temp.Path());
  EXPECT_TRUE(plat::IsSameOrInside("a" + sep + "hlp" + sep + "sub", temp / "a"));
  EXPECT_FALSE(plat::IsSameOrInside("a", temp / "a" + sep + "hlp"));
  fs::current_path(previous);
  EXPECT_FALSE(plat::IsSameOrInside(temp / "a", ""));
}

}  // namespace
