// The gate of recording-file changes: every call that changes a file names
// the files it changes before it is made; reads, listings and syncs pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform.h"
#include "RecordFileGate.h"
#include "TestSupport.h"

namespace {

struct _struct_gate_case {
  const char* name;
  std::vector<std::string> arReleased;  // names, in the order they were released
};

TEST(RecordFileGate, EveryChangeReleasesTheFilesItChangesBeforeItIsMade) {
  m4test::CTempFolder temp;
  const std::string a = temp / "a.zel";
  const std::string b = temp / "b.zel";
  m4test::WriteFile(a, "aaaa");
  m4test::WriteFile(b, "bbbb");

  std::vector<std::string> released;
  bool bExistedAtRelease = false;
  CRecordFileGate gate(plat::SystemFileSystem(), [&](const std::string& path) {
    released.push_back(plat::NameOf(path));
    bExistedAtRelease = plat::PathExists(path);
  });
  auto run = [&](auto call) {
    released.clear();
    call();
    return released;
  };

  plat::CPlatformFile file;
  std::vector<plat::_struct_find_entry> entries;
  std::string tempPath;
  const std::vector<std::pair<_struct_gate_case, std::function<void()>>> cases = {
      {{"open for reading", {}}, [&] { ASSERT_EQ(file.Open(a, plat::EOpenMode::Read, gate), 0); }},
      {{"read", {}}, [&] { char c; ASSERT_EQ(file.ReadAt(0, &c, 1), 1); }},
      {{"open for writing", {"a.zel"}}, [&] { ASSERT_EQ(file.Open(a, plat::EOpenMode::ReadWrite, gate), 0); }},
      {{"write", {"a.zel"}}, [&] { ASSERT_TRUE(file.WriteAt(0, "A", 1)); }},
      {{"truncate", {"a.zel"}}, [&] { ASSERT_TRUE(file.Truncate(3)); }},
      {{"sync of the file", {}}, [&] { ASSERT_TRUE(file.Sync()); file.Close(); }},
      {{"copy", {"a.zel", "c.zel"}}, [&] { ASSERT_EQ(gate.Copy(a, temp / "c.zel"), 0); }},
      {{"rename", {"c.zel", "b.zel"}}, [&] { ASSERT_EQ(gate.Rename(temp / "c.zel", b), 0); }},
      {{"listing", {}}, [&] { ASSERT_EQ(gate.List(temp.Path(), "*.zel", entries), 0); }},
      {{"sync of the folder", {}}, [&] { ASSERT_EQ(gate.SyncFolder(temp.Path()), 0); }},
      {{"removal", {"b.zel"}}, [&] { ASSERT_EQ(gate.Remove(b), 0); }},
  };
  for (const auto& [expected, call] : cases) {
    EXPECT_EQ(run(call), expected.arReleased) << expected.name;
  }
  // The removal released the file while it was still there.
  EXPECT_TRUE(bExistedAtRelease);
  EXPECT_EQ(m4test::ReadFile(a), "Aaa");
  EXPECT_FALSE(plat::PathExists(b));
}

// Another program's write after the gate's first read of a file moves its
// size or modification time away from the stamp: every change of the file
// is then refused without being made, and the refusal is heard of. The
// gate's own changes stamp the file anew; ForgetReads starts over.
TEST(RecordFileGate, RefusesChangesOfAFileAnotherProgramWroteSinceItWasRead) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<void(const std::string&)> fnOther;  // what another program does to the file
    bool bRefused;
  } cases[] = {
      {"nobody else wrote to it", [](const std::string&) {}, false},
      {"it was appended to", [](const std::string& path) { m4test::WriteFile(path, m4test::ReadFile(path) + "+"); },
       true},
      {"the same length was written later",
       [](const std::string& path) {
         m4test::WriteFile(path, "wxyz");
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
       },
       true},
      {"it was removed", [](const std::string& path) { fs::remove(path); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::CTempFolder temp;
    const std::string path = temp / "a.zel";
    m4test::WriteFile(path, "aaaa");
    std::vector<std::string> refused;
    CRecordFileGate gate(
        plat::SystemFileSystem(), [](const std::string&) {},
        [&](const std::string& changed, plat::EFsCall kind) {
          refused.push_back(plat::NameOf(changed) + " " + plat::FsCallName(kind));
        });
    plat::CPlatformFile file;
    ASSERT_EQ(file.Open(path, plat::EOpenMode::Read, gate), 0);
    file.Close();
    c.fnOther(path);
    const bool bThere = plat::PathExists(path);
    const std::string bytes = bThere ? m4test::ReadFile(path) : "";
    EXPECT_EQ(gate.HasChangedSinceRead(path), c.bRefused);

    const int opened = file.Open(path, plat::EOpenMode::ReadWrite, gate);
    if (c.bRefused) {
      EXPECT_EQ(opened, plat::BusyError());
      EXPECT_EQ(gate.Remove(path), plat::BusyError());
      // A rename onto the name overwrites what the other program wrote; onto
      // a name it removed, nothing.
      const std::string other = temp / "other.zel";
      m4test::WriteFile(other, "oooo");
      EXPECT_EQ(gate.Rename(other, path), bThere ? plat::BusyError() : 0);
      if (!bThere) fs::remove(path);
      std::vector<std::string> expected = {"a.zel open", "a.zel remove"};
      if (bThere) expected.push_back("a.zel rename");
      EXPECT_EQ(refused, expected);
      EXPECT_EQ(plat::PathExists(path), bThere);
      if (bThere) {
        EXPECT_EQ(m4test::ReadFile(path), bytes);
      }
      // A day later, the file is read anew before it is changed.
      gate.ForgetReads();
      if (!bThere) continue;
      ASSERT_EQ(file.Open(path, plat::EOpenMode::Read, gate), 0);
    }
    ASSERT_EQ(file.Open(path, plat::EOpenMode::ReadWrite, gate), 0);
    EXPECT_TRUE(file.WriteAt(4, "bb", 2));
    EXPECT_TRUE(file.Truncate(5));
    file.Close();
    EXPECT_FALSE(gate.HasChangedSinceRead(path)) << "its own changes";
    EXPECT_EQ(gate.Remove(path), 0);
    EXPECT_EQ(refused.size(), c.bRefused ? 3u : 0u);  // a file that was removed stays so
  }
}

// Once a camera's walk is over, the stamps of its files are forgotten: files
// below that folder are checked again only after their next read; every other
// file, a neighbour whose name begins like the folder among them, keeps its stamp.
TEST(RecordFileGate, ForgettingAFoldersReadsKeepsTheStampsOfEveryOtherFile) {
  m4test::CTempFolder temp;
  const std::string camera = temp / "00001";
  // Spelt as the store's paths are, with the system's separator.
  auto file = [](const std::string& folder, const char* hour, const char* name) {
    return plat::JoinPath(plat::JoinPath(folder, hour), name);
  };
  const std::string files[] = {file(camera, "05", "05_1.zel"), file(camera, "06", "06_1.zel"),
                               file(temp / "000010", "05", "05_1.zel"), file(temp / "00002", "05", "05_1.zel")};
  CRecordFileGate gate(plat::SystemFileSystem(), [](const std::string&) {});
  for (const std::string& path : files) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    m4test::WriteFile(path, "aaaa");
    plat::CPlatformFile file;
    ASSERT_EQ(file.Open(path, plat::EOpenMode::Read, gate), 0);
    file.Close();
    m4test::WriteFile(path, "aaaa+");  // another program appends to each
  }
  gate.ForgetReadsUnder(camera);
  const bool expected[] = {false, false, true, true};
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(gate.HasChangedSinceRead(files[i]), expected[i]);
  }
}

}  // namespace
