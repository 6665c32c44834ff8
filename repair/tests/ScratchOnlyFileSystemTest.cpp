// The file system of the dry run: a rebuild through it changes nothing
// outside its one folder, whatever it is given to work on.
#include <filesystem>
#include <map>

#include "RepairTestUtil.h"
#include "ScratchOnlyFileSystem.h"

using namespace m4repairtest;
namespace fs = std::filesystem;

namespace {

constexpr int kDay = 20170117;

// Every entry below root by relative path: its mode, and a file's bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string text = std::to_string(static_cast<int>(entry.symlink_status().permissions()));
    if (entry.is_regular_file()) text += m4test::ReadFile(entry.path().string());
    entries[fs::relative(entry.path(), root).generic_string()] = text;
  }
  return entries;
}

class ScratchOnlyFileSystemTest : public CRepairFixture {};

}  // namespace

// A rebuild of a store with damaged, split and unregistered-camera files,
// through a file system that may change another folder only: every change
// is refused (the first one named), the store and its index stay byte for
// byte, and the day fails instead of changing anything.
TEST_F(ScratchOnlyFileSystemTest, ARebuildThroughItChangesNothingOutsideItsFolder) {
  _struct_store_options options = Options();
  options.nDays = 1;
  options.dDamagedShare = 0.3;
  options.dExtendedShare = 0.3;
  Generate(options);
  const auto before = Snapshot(Store());
  const std::string scratch = m_sandbox.Root() + "/scratch";
  fs::create_directories(scratch);

  CScratchOnlyFileSystem fileSystem(scratch);
  CRecoverProcess process(fileSystem);
  Prepare(process, {kDay}, RunOptions(true));
  process.DoRecover();
  EXPECT_EQ(Snapshot(Store()), before);
  EXPECT_EQ(plat::NormaliseSeparators(fileSystem.FirstRefused()).rfind(plat::NormaliseSeparators(Store()), 0), 0u)
      << fileSystem.FirstRefused();
  EXPECT_FALSE(process.GetItem(0).bDone);
  EXPECT_TRUE(fs::is_empty(scratch));
}

// Inside is below the folder, and stays below it: the folder's own entry,
// a neighbour sharing its name's start, and a ".." step out are outside.
TEST_F(ScratchOnlyFileSystemTest, OnlyPathsBelowItsFolderMayChange) {
  const std::string root = m_sandbox.Root();
  const std::string scratch = root + "/scratch";
  m4test::MakeFolders(scratch + "/day");
  m4test::MakeFolders(root + "/scratch2");
  CScratchOnlyFileSystem fileSystem(scratch);
  const std::string sep(1, plat::kPathSep);
  const struct {
    std::string path;
    bool bAllowed;
  } cases[] = {
      {scratch + sep + "day" + sep + "made", true},
      {scratch + sep + "day..x", true},
      {scratch, false},
      {root + sep + "scratch2" + sep + "made", false},
      {scratch + sep + ".." + sep + "scratch2" + sep + "made", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const int err = fileSystem.CreateFolder(c.path);
    EXPECT_EQ(err == 0, c.bAllowed) << err;
    // The folder itself is there already; every other one only when made.
    if (c.path != scratch) {
      EXPECT_EQ(plat::GetPathKind(c.path) == plat::EPathKind::Folder, c.bAllowed);
    }
  }
}
