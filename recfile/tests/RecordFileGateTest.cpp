// The gate of recording-file changes: every call that changes a file names
// the files it changes before it is made; reads, listings and syncs pass.
#include <gtest/gtest.h>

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

}  // namespace
