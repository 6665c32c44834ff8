// The changes of recording files by the caller never reach through a link
// or into a FIFO: a link or FIFO named like a recording file is not
// removed, and no copy is made through a link that names nothing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "RecordFileOps.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(RecordFileLeftAlone, LinksAndFifosAreNeitherRemovedNorWrittenThrough) {
  m4test::CTempFolder temp;
  m4test::CTempFolder outside;
  m4test::WriteFile(outside / "00_R.zel", "outside");
  m4test::WriteFile(temp / "source.zel", "source");
  std::error_code ec;
  fs::create_symlink(outside / "00_R.zel", temp / "00_R.zel", ec);
  if (!ec) fs::create_symlink(outside / "01_R.zel", temp / "01_R.zel", ec);  // names nothing yet
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  CRecordFileOps ops(plat::SystemFileSystem());

  EXPECT_TRUE(plat::IsNotRegularFileError(ops.RemoveRecordFile(temp / "00_R.zel")));
  EXPECT_TRUE(fs::is_symlink(temp / "00_R.zel"));
  EXPECT_EQ(m4test::ReadFile(outside / "00_R.zel"), "outside");

  ops.CopyRecordFileIfMissing(temp / "source.zel", temp / "01_R.zel");
  EXPECT_FALSE(fs::exists(outside / "01_R.zel"));
  EXPECT_TRUE(fs::is_symlink(temp / "01_R.zel"));

#ifndef _WIN32
  ASSERT_EQ(mkfifo((temp / "02_R.zel").c_str(), 0666), 0);
  EXPECT_TRUE(plat::IsNotRegularFileError(ops.RemoveRecordFile(temp / "02_R.zel")));
  EXPECT_EQ(fs::symlink_status(temp / "02_R.zel").type(), fs::file_type::fifo);
#endif
  // A regular file is removed as before.
  EXPECT_EQ(ops.RemoveRecordFile(temp / "source.zel"), 0);
  EXPECT_FALSE(fs::exists(temp / "source.zel"));
}

}  // namespace
