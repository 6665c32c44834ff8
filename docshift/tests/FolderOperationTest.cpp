// The folder operations' small helpers and the results the program itself
// does not show (it ends with 0 whatever the outcome).
#include "FolderOperation.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

const std::string kSep(1, plat::kPathSep);

// Paths in the tests are written with "/"; the system's separator replaces it.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = plat::kPathSep;
  }
  return path;
}

TEST(FolderOperationHelpers, AddSlashAndLastFolderName) {
  struct {
    const char* szIn;
    const char* szOut;
  } slashes[] = {{"", "/"}, {"a", "a/"}, {"a/", "a/"}, {"/x/hlp", "/x/hlp/"}};
  for (const auto& s : slashes) {
    std::string path = P(s.szIn);
    CFolderOperation::AddSlash(path);
    EXPECT_EQ(path, P(s.szOut)) << s.szIn;
  }

  struct {
    const char* szPath;
    const char* szName;
  } names[] = {{"/x/hlp/*.*", "hlp"}, {"hlp/*.*", "hlp"}, {"/*.*", ""}, {"*.*", ""}, {"/x//*.*", ""}};
  for (const auto& n : names) {
    EXPECT_EQ(CFolderOperation::GetLastFolderName(P(n.szPath)), n.szName) << n.szPath;
  }
}

#ifdef _WIN32
TEST(FolderOperationDoubleByte, TrailBytesAreNoSeparators) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  // Shift-JIS "so" and "hyo": their second byte is 0x5C, the byte of "\\".
  const std::string so = "\x83\x5c";
  const std::string hyo = "\x95\x5c";
  std::string path = "C:\\x\\" + so;
  CFolderOperation::AddSlash(path);
  EXPECT_EQ(path, "C:\\x\\" + so + "\\");
  CFolderOperation::AddSlash(path);
  EXPECT_EQ(path, "C:\\x\\" + so + "\\");
  EXPECT_EQ(CFolderOperation::GetLastFolderName("C:\\" + hyo + "\\" + so + "\\*.*"), so);
  EXPECT_EQ(CFolderOperation::GetLastFolderName(hyo + "\\*.*"), hyo);

  // A help folder whose name ends in such a character, copied and moved whole.
  m4test::CTempFolder temp;
  const std::string src = temp.Path() + "\\src";
  const std::string help = src + "\\" + so;
  const std::string dst = temp.Path() + "\\dst";
  ASSERT_EQ(plat::FolderCreate(src), 0);
  ASSERT_EQ(plat::FolderCreate(help), 0);
  ASSERT_EQ(plat::FolderCreate(dst), 0);
  FILE* f = std::fopen((help + "\\" + hyo + ".txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("help", f);
  std::fclose(f);
  EXPECT_TRUE(CFolderOperation::IsParentFolder(help, src));
  EXPECT_FALSE(CFolderOperation::IsParentFolder(help, src + "\\" + "\x83"));
  CFolderOperation op;
  EXPECT_TRUE(op.Copy(help, dst)) << op.m_strError;
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::file_size(fs::path(temp.Path()) / "dst" / u8"ソ" / u8"表.txt"), 4u);
  EXPECT_TRUE(op.Move(help, temp.Path())) << op.m_strError;
  EXPECT_TRUE(fs::is_regular_file(fs::path(temp.Path()) / u8"ソ" / u8"表.txt"));
  EXPECT_FALSE(fs::exists(fs::path(temp.Path()) / "src" / u8"ソ"));
}
#endif

TEST(FolderOperationHelpers, IsParentFolder) {
  m4test::CTempFolder temp;
  const std::string x = temp / "x";
  m4test::MakeFolders(x + "/hlp");
  m4test::WriteFile(x + "/file", "F");

  EXPECT_TRUE(CFolderOperation::IsParentFolder(x + P("/hlp"), x));
  EXPECT_FALSE(CFolderOperation::IsParentFolder(x + P("/hlp"), x + kSep));
  // Letter case is ignored.
  std::string upper = x;
  upper.back() = 'X';
  EXPECT_TRUE(CFolderOperation::IsParentFolder(x + P("/hlp"), upper));
  // Only a folder counts as the source.
  EXPECT_FALSE(CFolderOperation::IsParentFolder(x + P("/file"), x));
  EXPECT_FALSE(CFolderOperation::IsParentFolder(x + P("/missing"), x));
}

TEST(FolderOperationHelpers, SetDepthLimit) {
  struct {
    const char* szSource;
    const char* szDestination;
    int nLimit;
  } cases[] = {
      {"/a/hlp", "/a/hlp/sub/", 2},
      {"/a/hlp", "/a/hlp/sub", 1},
      {"/a/hlp", "/a/hlp/", 1},
      {"/a/hlp", "/a/hlp", 0},
      {"/a/hlp/", "/a/hlp/sub/deep/", 2},
      {"/a/hlp", "/b/", -1},
      {"/a/hlp", "/A/HLP/sub/", -1},  // compared with case
      // Only a whole path lies around another: "/a/hlp2" is not inside "/a/hlp".
      {"/a/hlp", "/a/hlp2/", -1},
      {"/a/hlp", "/a/hlpx/hlp/", -1},
      // The source's text elsewhere in the destination is no nesting.
      {"/a/ds2/hlp", "/a/m/a/ds2/hlp/", -1},
      {"/a/hlp", "/b/a/hlp/sub/", -1},
      {"hlp", "x/hlp/", -1},
  };
  for (const auto& c : cases) {
    CFolderOperation operation;
    operation.SetDepthLimit(P(c.szSource), P(c.szDestination));
    EXPECT_EQ(operation.m_nDepthLimit, c.nLimit) << c.szSource << " in " << c.szDestination;
  }
}

// What Copy, Move and Delete report, which the program does not show.
TEST(FolderOperationResults, ErrorsAreReported) {
  m4test::CTempFolder temp;
  const std::string src = temp / P("src/hlp");
  const std::string app = temp / "app";
  m4test::WriteFile(src + P("/a.txt"), "A");
  m4test::MakeFolders(app);
  m4test::WriteFile(temp / "file.txt", "F");
  std::error_code linkError;
  std::filesystem::create_symlink("loop", temp / "loop", linkError);  // a link naming itself
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
#endif

  {
    SCOPED_TRACE("missing source");
    CFolderOperation operation;
    EXPECT_FALSE(operation.Copy(temp / "nothing", app));
    EXPECT_EQ(operation.m_strError, (temp / "nothing") + " not found");
    EXPECT_EQ(operation.m_dwError, 0u);
  }
  {
    SCOPED_TRACE("missing destination");
    CFolderOperation operation;
    EXPECT_FALSE(operation.Move(src, temp / "nowhere"));
    EXPECT_EQ(operation.m_strError, (temp / "nowhere") + " not found");
    EXPECT_EQ(m4test::ReadFile(src + P("/a.txt")), "A");
  }
  {
    SCOPED_TRACE("folder onto a file");
    CFolderOperation operation;
    EXPECT_FALSE(operation.Copy(src, temp / "file.txt"));
    EXPECT_EQ(operation.m_strError, "Wrong operation");
    EXPECT_EQ(operation.m_dwError, 0u);
  }
  if (!linkError) {
    SCOPED_TRACE("unreadable source is a failure, not a copy of nothing");
    CFolderOperation operation;
    EXPECT_EQ(CFolderOperation::GetPathType(temp / "loop"), CFolderOperation::kPathError);
    EXPECT_FALSE(operation.Copy(temp / "loop", app));
    EXPECT_NE(operation.m_dwError, 0u);
  }
  {
    SCOPED_TRACE("delete of a missing folder");
    CFolderOperation operation;
    EXPECT_FALSE(operation.Delete(app + P("/hlp")));
    EXPECT_TRUE(plat::IsNotFoundError(static_cast<int>(operation.m_dwError)));
    EXPECT_EQ(operation.m_strError, plat::ErrorText(static_cast<int>(operation.m_dwError)));
  }
  {
    SCOPED_TRACE("a copy into the source's own subfolder is refused");
    CFolderOperation operation;
    m4test::MakeFolders(src + P("/in"));
    EXPECT_FALSE(operation.Copy(src, temp / P("src/hlp/in/")));
    EXPECT_EQ(operation.m_nDepthLimit, -1);
    EXPECT_EQ(operation.m_dwError, 0u);
    EXPECT_FALSE(plat::PathExists(temp / P("src/hlp/in/hlp")));
  }
  {
    SCOPED_TRACE("a system error names its path");
    CFolderOperation operation;
    m4test::MakeFolders(app + P("/hlp/a.txt"));  // a folder where the file goes
    EXPECT_FALSE(operation.Copy(src, app));
    EXPECT_NE(operation.m_dwError, 0u);
    EXPECT_EQ(operation.m_strErrorPath, src + P("/a.txt -> ") + app + P("/hlp/a.txt"));
    EXPECT_EQ(operation.ErrorMessage().rfind(operation.m_strErrorPath + ": ", 0), 0u) << operation.ErrorMessage();
    EXPECT_GT(operation.ErrorMessage().size(), operation.m_strErrorPath.size() + 2);
    EXPECT_NE(operation.ErrorMessage().back(), '\n');
    m4test::RemoveTree(app + P("/hlp"));
  }
  {
    SCOPED_TRACE("a file into a folder, then moved onto a file");
    CFolderOperation operation;
    EXPECT_TRUE(operation.Copy(temp / "file.txt", app));
    EXPECT_EQ(m4test::ReadFile(app + P("/file.txt")), "F");
    m4test::WriteFile(app + P("/other.txt"), "old");
    EXPECT_TRUE(operation.Move(app + P("/file.txt"), app + P("/other.txt")));
    EXPECT_EQ(m4test::ReadFile(app + P("/other.txt")), "F");
    EXPECT_FALSE(plat::PathExists(app + P("/file.txt")));
  }
  if (linkError) {
    GTEST_SKIP() << "symbolic links cannot be made here (" << linkError.message()
                 << "): the case of an unreadable source did not run";
  }
}

// The entries below root, with the files' contents, sorted.
std::vector<std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> arEntries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string strEntry = entry.path().lexically_relative(root).generic_string();
    if (entry.is_regular_file()) strEntry += "=" + m4test::ReadFile(entry.path().string());
    arEntries.push_back(strEntry);
  }
  std::sort(arEntries.begin(), arEntries.end());
  return arEntries;
}

// A folder copied or moved onto itself, into its own tree or around it would
// copy its own copies, and a move would then delete them with the source:
// refused before anything changes. A source merely inside the destination,
// beside the folder its copy makes, is no nesting.
TEST(FolderOperationResults, NestedFoldersAreRefusedUntouched) {
  struct {
    const char* szSource;
    const char* szDestination;
    bool bMove;
    const char* szErrorStart;  // "" for a copy that goes ahead
  } const cases[] = {
      {"src/hlp", "src/hlp/in", true, "the destination "},
      {"src/hlp", "src/hlp/in/", false, "the destination "},
      {"src/hlp", "src/hlp/", true, "the destination "},
      {"src/hlp", "src/hlp/in/../", true, "the destination "},
      {"src/hlp", "src/./", true, "the destination "},
      {"src/hlp/in/hlp", "src", true, "the source "},
      {"src/hlp/in/hlp", "src/hlp/in/../..", false, "the source "},
      {"src/hlp/in", "src", false, ""},
      {"src/hlp/in", "app", true, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.bMove ? "move " : "copy ") + test.szSource + " into " + test.szDestination);
    m4test::CTempFolder temp;
    m4test::WriteFile(temp / P("src/hlp/a.txt"), "A");
    m4test::WriteFile(temp / P("src/hlp/in/b.txt"), "B");
    m4test::WriteFile(temp / P("src/hlp/in/hlp/c.txt"), "C");
    m4test::MakeFolders(temp / "app");
    const std::vector<std::string> arBefore = TreeOf(temp.Path());

    CFolderOperation operation;
    const std::string strSource = temp / P(test.szSource);
    const std::string strDestination = temp / P(test.szDestination);
    const bool bResult =
        test.bMove ? operation.Move(strSource, strDestination) : operation.Copy(strSource, strDestination);
    if (*test.szErrorStart == '\0') {
      EXPECT_TRUE(bResult) << operation.ErrorMessage();
      EXPECT_NE(TreeOf(temp.Path()), arBefore);
      continue;
    }
    EXPECT_FALSE(bResult);
    EXPECT_EQ(operation.m_dwError, 0u);
    EXPECT_EQ(operation.m_strError.rfind(test.szErrorStart, 0), 0u) << operation.m_strError;
    EXPECT_EQ(TreeOf(temp.Path()), arBefore);
  }
}

// A move whose destination holds the source's path in its own (not at its
// start) copies the whole tree, however deep, before the source goes.
TEST(FolderOperationResults, AMoveCopiesEveryLevelWhereverTheSourcesTextOccurs) {
  m4test::CTempFolder temp;
  const std::string strSource = temp / P("ds2/hlp");
  const std::string strDestination = temp / "m" + temp.Path() + P("/ds2/hlp/");
  const std::vector<std::string> arFiles = {"a.txt",         "b.txt",           "1/c.txt",
                                            "1/2/d.txt",     "1/2/3/e.txt",     "1/2/3/4/f.txt",
                                            "1/2/3/4/5/g.txt", "1/2/3/4/5/6/h.txt", "x/i.txt",
                                            "x/y/j.txt",     "x/y/z/k.txt",     "w/l.txt"};
  for (const std::string& strFile : arFiles) m4test::WriteFile(strSource + kSep + P(strFile), strFile);
  m4test::MakeFolders(strDestination);

  CFolderOperation operation;
  EXPECT_TRUE(operation.Move(strSource, strDestination)) << operation.ErrorMessage();
  for (const std::string& strFile : arFiles) {
    EXPECT_EQ(m4test::ReadFile(strDestination + P("hlp/") + P(strFile)), strFile);
  }
  EXPECT_FALSE(plat::PathExists(strSource));
}

// A move whose copy left an entry out (here a link to a folder, which a copy
// never enters) keeps the source tree with what was not copied, and says so.
TEST(FolderOperationResults, AMoveThatLeftAnEntryOutKeepsItsSource) {
  m4test::CTempFolder temp;
  const std::string strSource = temp / P("src/hlp");
  m4test::WriteFile(strSource + P("/a.txt"), "A");
  m4test::WriteFile(temp / P("out/b.txt"), "B");
  m4test::MakeFolders(temp / "app");
  std::error_code linkError;
  std::filesystem::create_directory_symlink(temp / "out", strSource + P("/linked"), linkError);
  if (linkError) GTEST_SKIP() << "symbolic links cannot be made here: " << linkError.message();

  CFolderOperation operation;
  EXPECT_FALSE(operation.Move(strSource, temp / "app"));
  EXPECT_EQ(operation.m_strError, "the source " + strSource + " is kept: its copy left out 1 entries (links to "
                                  "folders, or folders beyond the depth limit)");
  EXPECT_EQ(m4test::ReadFile(temp / P("app/hlp/a.txt")), "A");
  EXPECT_TRUE(std::filesystem::is_symlink(strSource + P("/linked")));
  EXPECT_EQ(m4test::ReadFile(temp / P("out/b.txt")), "B");
}

}  // namespace
