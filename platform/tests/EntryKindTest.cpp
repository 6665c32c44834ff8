// What an entry of a folder is, links not followed; opens that take only
// regular files and never wait; the names of temporary files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "Platform.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Every kind of entry a folder can hold, listed and asked about one by one.
TEST(EntryKind, ListingAndStatusTellLinksAndFifosFromFilesAndFolders) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "folder/file.zel", "F");
  std::map<std::string, plat::EEntryKind> expected = {{"file.zel", plat::EEntryKind::Regular},
                                                       {"folder", plat::EEntryKind::Folder}};
  m4test::WriteFile(temp / "file.zel", "F");
  std::error_code linkError;
  fs::create_symlink("file.zel", temp / "tofile.zel", linkError);
  if (!linkError) fs::create_symlink("folder", temp / "tofolder", linkError);
  if (!linkError) fs::create_symlink("missing", temp / "broken.zel", linkError);
  if (!linkError) {
    expected["tofile.zel"] = plat::EEntryKind::Link;
    expected["tofolder"] = plat::EEntryKind::Link;
    expected["broken.zel"] = plat::EEntryKind::Link;
  }
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
  ASSERT_EQ(mkfifo((temp / "fifo.zel").c_str(), 0666), 0);
  expected["fifo.zel"] = plat::EEntryKind::Other;
#endif

  std::vector<plat::_struct_find_entry> entries;
  ASSERT_EQ(plat::SystemFileSystem().List(temp.Path(), "*", entries), 0);
  std::map<std::string, plat::EEntryKind> listed;
  for (const auto& entry : entries) {
    if (entry.strName != "." && entry.strName != "..") listed[entry.strName] = entry.nKind;
    if (entry.strName == "tofolder") {
      EXPECT_TRUE(entry.bFolder);
    }
  }
  EXPECT_EQ(listed, expected);
  for (const auto& [name, kind] : expected) EXPECT_EQ(plat::GetEntryKind(temp / name), kind) << name;
  EXPECT_EQ(plat::GetEntryKind(temp / "nothing"), plat::EEntryKind::Missing);
}

#ifndef _WIN32
// A call still waiting after this long waits for the FIFO's other end (a
// guard against a stuck test, no bound of the call's speed).
constexpr int kStuckSeconds = 60;

// Opens fifo in mode on a thread of its own; its result, or a failure of
// the test when it waits (the FIFO is then given a writer so that it ends).
int OpenWithoutWaiting(const std::string& fifo, plat::EOpenMode mode) {
  auto opened = std::async(std::launch::async, [&] {
    plat::CPlatformFile file;
    return file.Open(fifo, mode);
  });
  const bool bWaited = opened.wait_for(std::chrono::seconds(kStuckSeconds)) != std::future_status::ready;
  EXPECT_FALSE(bWaited) << "the open waits for the FIFO's other end";
  while (opened.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  return opened.get();
}
#endif

// A FIFO in every open mode, a folder and a link: only regular files open
// (links to them too); the rest fails at once with its own error and stays.
TEST(EntryKind, OpenTakesOnlyRegularFilesAndNeverWaits) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "file.zel", "0123456789");
  m4test::MakeFolders(temp / "folder");
  plat::CPlatformFile file;
  EXPECT_EQ(file.Open(temp / "file.zel", plat::EOpenMode::Read), 0);
  EXPECT_EQ(file.Size(), 10);
  file.Close();
  EXPECT_NE(file.Open(temp / "folder", plat::EOpenMode::Read), 0);
  EXPECT_FALSE(file.IsOpen());
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on this system";
#else
  fs::create_symlink("file.zel", temp / "link.zel");
  EXPECT_EQ(file.Open(temp / "link.zel", plat::EOpenMode::Read), 0);
  file.Close();
  const std::string fifo = temp / "fifo.zel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  for (plat::EOpenMode mode : {plat::EOpenMode::Read, plat::EOpenMode::ReadWrite, plat::EOpenMode::CreateReadWrite,
                               plat::EOpenMode::AppendDenyWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const int err = OpenWithoutWaiting(fifo, mode);
    EXPECT_NE(err, 0);
    // Without a reader the system refuses a writer before we look.
    if (mode == plat::EOpenMode::Read || mode == plat::EOpenMode::ReadWrite) {
      EXPECT_TRUE(plat::IsNotRegularFileError(err)) << err << " " << plat::ErrorText(err);
      EXPECT_EQ(plat::ErrorText(err), "not a regular file (a FIFO, socket or device)");
    }
    EXPECT_EQ(plat::GetEntryKind(fifo), plat::EEntryKind::Other);
  }
  // A copy from a FIFO neither waits nor makes its target.
  auto copied = std::async(std::launch::async, [&] { return plat::FileCopy(fifo, temp / "copy.zel"); });
  ASSERT_EQ(copied.wait_for(std::chrono::seconds(kStuckSeconds)), std::future_status::ready)
      << "the copy waits for the FIFO's other end";
  EXPECT_TRUE(plat::IsNotRegularFileError(copied.get()));
  EXPECT_FALSE(plat::PathExists(temp / "copy.zel"));
#endif
}

// The names MakeTemp gives are told from every other name.
TEST(EntryKind, TemporaryNamesAreThoseMakeTempGives) {
  m4test::CTempFolder temp;
  std::string made;
  ASSERT_EQ(plat::SystemFileSystem().MakeTemp(temp.Path(), ".05_R.zel.", made), 0);
  EXPECT_TRUE(plat::IsTempFileName(plat::NameOf(made), ".05_R.zel.")) << made;
  EXPECT_FALSE(plat::IsTempFileName(plat::NameOf(made) + "x", ".05_R.zel."));
  EXPECT_FALSE(plat::IsTempFileName("05_R.zel", ".05_R.zel."));
#ifndef _WIN32
  const struct {
    const char* szName;
    bool bTemp;
  } cases[] = {
      {".05_R.zel.Ab12Cd", true},  {".05_R.zel.000000", true},   {".05_R.zel.Ab12C", false},
      {".05_R.zel.Ab12Cde", false}, {".05_R.zel.Ab-2Cd", false}, {".05_R.zel.Ab12C.", false},
      {".05_R.zelXAb12Cd", false}, {".06_R.zel.Ab12Cd", false},  {"05_R.zel.Ab12Cd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsTempFileName(c.szName, ".05_R.zel."), c.bTemp) << c.szName;
#endif
}

}  // namespace
