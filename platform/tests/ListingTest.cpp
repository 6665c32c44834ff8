// The folder listing with the wildcard matching of the Windows file search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "Platform.h"
#include "PlatFileSystem.h"
#include "TestSupport.h"

namespace {

// Checks the folder listing and its wildcard match first, then the calls on single files: status,
// copy, rename, temporary names and open handles. Names lists through ListFolder and sorts the
// result, so expectations do not hang on the order the system returns; the optional found receives
// ListFolder's own result, which tells a failed search apart from the names. Tests that touch the
// disk work in a temporary folder of their own and read results back by name or through a handle.
// The file calls return 0 for success and an error code otherwise, while the handle's Write and
// Truncate return true for success.
std::vector<std::string> Names(const std::string& folder, const std::string& pattern, bool* found = nullptr) {
  std::vector<plat::_struct_find_entry> entries;
  bool ok = plat::ListFolder(folder, pattern, entries);
  if (found) *found = ok;
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.strName);
  std::sort(names.begin(), names.end());
  return names;
}

using V = std::vector<std::string>;

struct _struct_match_case {
  const char* name;
  const char* pattern;
  bool match;
};

}  // namespace

TEST(Listing, MatchPatternTable) {
  // "noext" matches "*.*" only because MatchPattern accepts that pattern outright; the general
  // match would demand a dot. In "axxbxxc" against "a*b*c" the second star replaces the first as
  // the place to resume from. "41_R.zel" fails because "41_" uses up its single underscore and the
  // pattern needs a second one. Case folding covers A to Z alone, so the last row differs at its
  // second byte.
  const _struct_match_case cases[] = {
      {"abc", "abc", true},           {"ABC", "abc", true},          {"abc", "a?c", true},
      {"ac", "a?c", false},           {"abbc", "a?c", false},        {"abc", "*", true},
      {"", "*", true},                {"noext", "*.*", true},        {"a.b.c", "*.c", true},
      {"a.b.c", "*.b", false},        {"zel_20170117", "zel_????????", true},
      {"zel_2017011", "zel_????????", false},                        {"zel_201701170", "zel_????????", false},
      {"41_R_01.zel", "??_*_??.zel", true},                          {"41_R.zel", "??_*_??.zel", false},
      {"recover_log_20170117.txt", "recover_log_*.txt", true},       {"recover_log_x.txt.bak", "recover_log_*.txt", false},
      {"x*y", "x*y", true},           {"axxbxxc", "a*b*c", true},    {"axxbxx", "a*b*c", false},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9*", true},  // bytes beyond ASCII compare as they are
      {"\xc3\x89T\xc3\x89", "\xc3\xa9*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(plat::MatchPattern(c.name, c.pattern), c.match);
  }
}

TEST(Listing, DotEntriesTakePartInTheMatch) {
  m4test::CTempFolder tmp;
  bool found = false;
  EXPECT_EQ(Names(tmp.Path(), "*", &found), (V{".", ".."}));
  EXPECT_TRUE(found);
  // Each "?" takes exactly one character, so "." is too short here and ".." too long for the
  // single "?" below.
  EXPECT_EQ(Names(tmp.Path(), "??"), (V{".."}));
  EXPECT_EQ(Names(tmp.Path(), "?"), (V{"."}));
  EXPECT_EQ(Names(tmp.Path(), "?????", &found), V{});
  // A search without a match reports false, the same as a missing folder does; callers cannot tell
  // the two apart by this result.
  EXPECT_FALSE(found);
}

TEST(Listing, FilesAndFoldersMissingFolderAndFileAsFolder) {
  m4test::CTempFolder tmp;
  m4test::WriteFile(tmp / "a/One.TXT", "1");
  m4test::WriteFile(tmp / "a/two.txt", "2");
  m4test::MakeFolders(tmp / "a/sub.txt");
  // The match ignores case, and a folder is matched by its name like a file. The sort compares
  // bytes, so the capital "O" comes before the small letters.
  EXPECT_EQ(Names(tmp / "a", "*.txt"), (V{"One.TXT", "sub.txt", "two.txt"}));

  std::vector<plat::_struct_find_entry> entries;
  ASSERT_TRUE(plat::ListFolder(tmp / "a", "sub*", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].bFolder);

  // Starts as true so that the false expected below has to come from the call.
  bool found = true;
  EXPECT_EQ(Names(tmp / "missing", "*", &found), V{});
  EXPECT_FALSE(found);
  // A file given as the folder fails just as a missing folder does.
  EXPECT_EQ(Names(tmp / "a/two.txt", "*", &found), V{});
  EXPECT_FALSE(found);
}

TEST(Listing, FindFirstNextWalksEveryMatchOnce) {
  m4test::CTempFolder tmp;
  for (int i = 0; i < 50; ++i) m4test::WriteFile(tmp / ("f" + std::to_string(i)), "");
  plat::_struct_find_entry e;
  plat::CFindHandle* h = plat::FindFirst(plat::JoinPath(tmp.Path(), "f*"), e);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> seen;
  // FindFirst has already filled e with the first match, so the entry is taken before FindNext is
  // asked; a plain while loop would lose it.
  do {
    seen.push_back(e.strName);
  } while (plat::FindNext(h, e));
  plat::FindClose(h);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.size(), 50u);
  // unique only finds equal neighbours, which is why the names are sorted first; it returns the
  // end when there are no duplicates.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

namespace {

// The system clock now as a FILETIME (100 ns steps since 1601).
int64_t FileTimeNow() {
  // Microseconds times ten are steps of 100 ns, and the constant moves the starting point from the
  // clock's 1970 back to 1601.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count() * 10 +
         116444736000000000LL;
}

}  // namespace

// The modification time is a FILETIME of the system's clock: a file just
// written carries the time of its writing (between the clock's readings
// before and after, give or take the file system's coarser step), and a
// write of the same length moves it on.
TEST(FileOps, StatusGivesTheModificationTimeAsAFileTime) {
  // File systems keep times in steps of up to 2 s (FAT); Linux stamps
  // files with a clock that lags the system clock by up to a tick.
  constexpr int64_t kStampStep = 2LL * 10000000;
  m4test::CTempFolder tmp;
  const std::string path = tmp / "m.bin";
  const int64_t before = FileTimeNow();
  m4test::WriteFile(path, "first");
  const int64_t after = FileTimeNow();
  const plat::_struct_file_status first = plat::GetFileStatus(path);
  // The two clock readings enclose the write, and the allowance of 20,000,000 steps, which is 2 s,
  // widens the range on both sides.
  EXPECT_GE(first.llModified, before - kStampStep) << first.llModified << " " << before;
  EXPECT_LE(first.llModified, after + kStampStep) << first.llModified << " " << after;
  // The first write dated an hour back, so that the next one is later
  // however little time passes.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  const plat::_struct_file_status dated = plat::GetFileStatus(path);
  EXPECT_LT(dated.llModified, first.llModified);
  m4test::WriteFile(path, "later");
  const plat::_struct_file_status later = plat::GetFileStatus(path);
  // Both texts have five bytes, so the size cannot reveal the second write and only the time can.
  EXPECT_EQ(later.llSize, first.llSize);
  EXPECT_GT(later.llModified, dated.llModified);
  // A missing file reports time 0 and not an error.
  EXPECT_EQ(plat::GetFileStatus(tmp / "nope").llModified, 0);
}

TEST(FileOps, StatusCopyRenameReadOnlyAndTempFiles) {
  m4test::CTempFolder tmp;
  const std::string a = tmp / "a.bin";
  const std::string b = tmp / "b.bin";
  m4test::WriteFile(a, std::string(3 << 20, 'x'));  // larger than one copy chunk
  EXPECT_EQ(plat::GetPathKind(a), plat::EPathKind::File);
  EXPECT_EQ(plat::GetPathKind(tmp.Path()), plat::EPathKind::Folder);
  EXPECT_EQ(plat::GetPathKind(tmp / "nope"), plat::EPathKind::Missing);
  // A path that goes on below a file counts as missing.
  EXPECT_EQ(plat::GetPathKind(tmp / "a.bin/below"), plat::EPathKind::Missing);

  EXPECT_EQ(plat::FileCopy(a, b), 0);
  EXPECT_EQ(m4test::ReadFile(b), m4test::ReadFile(a));
  EXPECT_NE(plat::FileCopy(a, b, false), 0);  // no replacing unless asked
  EXPECT_NE(plat::FileCopy(tmp / "nope", b), 0);

  EXPECT_EQ(plat::SetReadOnly(b, true), 0);
  EXPECT_TRUE(plat::GetFileStatus(b).bReadOnly);
  // Cleared again because b is rewritten and renamed further down.
  EXPECT_EQ(plat::SetReadOnly(b, false), 0);
  EXPECT_FALSE(plat::GetFileStatus(b).bReadOnly);

  m4test::WriteFile(b, "new");
  // FileRename replaces an existing target: a held 3 MiB and now holds the three bytes of b.
  EXPECT_EQ(plat::FileRename(b, a), 0);
  EXPECT_EQ(m4test::ReadFile(a), "new");
  EXPECT_FALSE(plat::PathExists(b));

  std::string t1, t2;
  EXPECT_EQ(plat::MakeTempFile(tmp.Path(), ".tmp", t1), 0);
  EXPECT_EQ(plat::MakeTempFile(tmp.Path(), ".tmp", t2), 0);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(plat::FolderOf(t1), plat::FolderOf(a));
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(plat::NameOf(t1).rfind(".tm", 0), 0u);  // Windows keeps three characters of the prefix

  EXPECT_EQ(plat::FolderCreate(tmp / "d"), 0);
  EXPECT_TRUE(plat::IsAlreadyExistsError(plat::FolderCreate(tmp / "d")));
  EXPECT_EQ(plat::FolderRemove(tmp / "d"), 0);
}

// A rename that never replaces: an existing target (a file, or a link that
// names nothing) keeps its bytes and the source stays; a free name is taken.
TEST(FileOps, RenameNoReplaceKeepsAnExistingTarget) {
  m4test::CTempFolder tmp;
  const std::string source = tmp / "source.zel";
  const std::string taken = tmp / "taken.zel";
  m4test::WriteFile(source, "source");
  m4test::WriteFile(taken, "taken");
  EXPECT_TRUE(plat::IsAlreadyExistsError(plat::FileRenameNoReplace(source, taken)));
  EXPECT_EQ(m4test::ReadFile(taken), "taken");
  EXPECT_EQ(m4test::ReadFile(source), "source");
#ifndef _WIN32
  const std::string dangling = tmp / "dangling.zel";
  // The link names nothing, so a check that follows links would take the name for free; the rename
  // must see the link itself and leave it in place.
  ASSERT_EQ(symlink((tmp / "nothing").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(plat::IsAlreadyExistsError(plat::FileRenameNoReplace(source, dangling)));
  EXPECT_EQ(plat::GetEntryKind(dangling), plat::EEntryKind::Link);
  EXPECT_EQ(m4test::ReadFile(source), "source");
#endif
  const std::string free = tmp / "free.zel";
  EXPECT_EQ(plat::FileRenameNoReplace(source, free), 0);
  EXPECT_EQ(m4test::ReadFile(free), "source");
  EXPECT_FALSE(plat::PathExists(source));
  EXPECT_FALSE(plat::IsCrossDeviceError(0));
  EXPECT_TRUE(plat::IsCrossDeviceError(plat::CrossDeviceError()));
}

TEST(FileOps, PlatformFileLargeOffsetsAndAppend) {
  m4test::CTempFolder tmp;
  const std::string path = tmp / "sparse.bin";
  plat::CPlatformFile f;
  ASSERT_EQ(f.Open(path, plat::EOpenMode::CreateReadWrite), 0);
  // 4294967306; cut to 32 bits it would be 10, and the size expected below would come out wrong.
  const int64_t far = (int64_t{1} << 32) + 10;  // beyond 32-bit offsets
  ASSERT_TRUE(f.WriteAt(far, "abc", 3));
  EXPECT_EQ(f.Size(), far + 3);
  char buf[3] = {};
  EXPECT_EQ(f.ReadAt(far, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_TRUE(f.Truncate(5));
  EXPECT_EQ(f.Size(), 5);
  f.Close();

  const std::string log = tmp / "log.txt";
  plat::CPlatformFile w1;
  ASSERT_EQ(w1.Open(log, plat::EOpenMode::AppendDenyWrite), 0);
  EXPECT_TRUE(w1.Write("one\n", 4));
  w1.Close();
  // The first open had to create the log, this one finds it; the mode keeps what is there and
  // writes after it.
  ASSERT_EQ(w1.Open(log, plat::EOpenMode::AppendDenyWrite), 0);
  EXPECT_TRUE(w1.Write("two\n", 4));
  w1.Close();
  EXPECT_EQ(m4test::ReadFile(log), "one\ntwo\n");
  EXPECT_NE(plat::CPlatformFile().Open(tmp / "missing", plat::EOpenMode::Read), 0);
}

// The size a handle gives follows that handle's own writes in every mode.
TEST(FileOps, PlatformFileSizeFollowsItsOwnWrites) {
  m4test::CTempFolder tmp;
  const std::string path = tmp / "size.bin";
  m4test::WriteFile(path, "12345");
  plat::CPlatformFile f;
  ASSERT_EQ(f.Open(path, plat::EOpenMode::Read), 0);
  EXPECT_EQ(f.Size(), 5);
  char buf[2] = {};
  EXPECT_EQ(f.Read(buf, 2), 2);
  EXPECT_EQ(f.Size(), 5);

  // The object is still open from the Read above; Open on it again must succeed and give the
  // handle the new mode.
  ASSERT_EQ(f.Open(path, plat::EOpenMode::ReadWrite), 0);
  EXPECT_EQ(f.Size(), 5);
  // A fresh handle writes from offset 0, so "ab" covers "12" and the size stays 5.
  EXPECT_TRUE(f.Write("ab", 2));
  EXPECT_EQ(f.Size(), 5);
  // Starts exactly at the old end, so the file grows to 5 + 3 = 8 bytes.
  EXPECT_TRUE(f.WriteAt(5, "xyz", 3));
  EXPECT_EQ(f.Size(), 8);
  EXPECT_TRUE(f.Truncate(2));
  EXPECT_EQ(f.Size(), 2);
  ASSERT_EQ(f.Open(path, plat::EOpenMode::Read), 0);
  EXPECT_EQ(f.Size(), 2);

  // This mode empties an existing file, hence size 0 right after the open.
  ASSERT_EQ(f.Open(path, plat::EOpenMode::CreateReadWrite), 0);
  EXPECT_EQ(f.Size(), 0);
  EXPECT_TRUE(f.Write("abc", 3));
  EXPECT_EQ(f.Size(), 3);
  f.Close();
  // A closed handle answers -1, which keeps it distinct from an empty file.
  EXPECT_EQ(f.Size(), -1);

  ASSERT_EQ(f.Open(path, plat::EOpenMode::AppendDenyWrite), 0);
  // The append handle counts the bytes already there, so two more make 5.
  EXPECT_EQ(f.Size(), 3);
  EXPECT_TRUE(f.Write("de", 2));
  EXPECT_EQ(f.Size(), 5);
  f.Close();
  EXPECT_EQ(m4test::ReadFile(path), "abcde");
}
