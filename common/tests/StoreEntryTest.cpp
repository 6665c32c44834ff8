// The store's listings give regular files and folders only: links (to a
// file, a folder or nothing) and FIFOs named like days, cameras, hours or
// recording files are left out of every listing the walk and the day
// lists use.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "RecoverCommon.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(StoreEntry, ListingsLeaveOutLinksAndFifos) {
  m4test::CTempFolder temp;
  m4test::CTempFolder outside;
  m4test::WriteFile(temp / "zel_20170117/00001/09/00_R.zel", "R");
  m4test::WriteFile(outside / "zel_20170118/00001/09/00_S.zel", "S");
  std::error_code ec;
  fs::create_symlink(outside / "zel_20170118", temp / "zel_20170118", ec);
  if (!ec) fs::create_symlink(outside / "zel_20170118/00001", temp / "zel_20170117/00002", ec);
  if (!ec) fs::create_symlink(outside / "zel_20170118/00001/09", temp / "zel_20170117/00001/10", ec);
  if (!ec) fs::create_symlink(outside / "zel_20170118/00001/09/00_S.zel", temp / "zel_20170117/00001/09/01_S.zel", ec);
  if (!ec) fs::create_symlink("missing", temp / "zel_20170117/00001/09/02_T.zel", ec);
#ifdef _WIN32
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
#else
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(mkfifo((temp / "zel_20170119").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((temp / "zel_20170117/00001/09/03_U.zel").c_str(), 0666), 0);
#endif

  std::vector<std::string> days;
  GetDayFolderList(temp.Path(), days, plat::SystemFileSystem());
  EXPECT_EQ(days, std::vector<std::string>{"zel_20170117"});
  CSortStringArray names;
  ASSERT_EQ(FindFileList(temp.Path(), "zel_????????", names, plat::SystemFileSystem()), 0);
  EXPECT_EQ(names, CSortStringArray{"zel_20170117"});
  std::vector<int> numbers;
  ASSERT_EQ(GetNumericFolderList(numbers, temp / "zel_20170117", "?????", plat::SystemFileSystem()), 0);
  EXPECT_EQ(numbers, std::vector<int>{1});
  ASSERT_EQ(GetNumericFolderList(numbers, temp / "zel_20170117/00001", "??", plat::SystemFileSystem()), 0);
  EXPECT_EQ(numbers, std::vector<int>{9});
  ASSERT_EQ(FindFileList(temp / "zel_20170117/00001/09", "??_*.zel", names, plat::SystemFileSystem()), 0);
  EXPECT_EQ(names, CSortStringArray{"00_R.zel"});
  // The newest day that is a folder of the store decides.
  EXPECT_FALSE(IsIndexPresent(temp.Path(), plat::SystemFileSystem()));
  m4test::WriteFile(temp / "zel_20170117/20170117.db", "");
  EXPECT_TRUE(IsIndexPresent(temp.Path(), plat::SystemFileSystem()));
}

}  // namespace
