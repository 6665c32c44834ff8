/*
 * Checks how the store's tree is named, listed and created, using real temporary folders. A
 * recording's path runs from the day folder through camera and hour to a file named by minute and
 * recording id; GetRecordPath builds it and GetRecIDandMinFromFile takes the file name apart
 * again. The listing functions get the file system as an argument and share a convention: old
 * content of the result is dropped, even when the folder is missing. The remaining tests cover the
 * index check on the newest day, the making of parent folders and the mapping between a store and
 * its index mirror.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "RecoverCommon.h"
#include "TestSupport.h"

using V = std::vector<std::string>;

namespace {
// A path written with "/" in the system's separator.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = plat::kPathSep;
  }
  return path;
}
}  // namespace

// The path ends at the first level whose number is negative, whatever follows it: with day -1 the
// camera, hour and minute are ignored. The file name needs both a minute and a non-empty id,
// otherwise the path stops at the hour folder.
TEST(RecordPath, EachLevel) {
  const std::string s = P("/rec");
  EXPECT_EQ(GetRecordPath(s, -1, 3, 9, 41, "R"), P("/rec"));
  EXPECT_EQ(GetRecordPath(s, 20170117, -1, 9, 41, "R"), P("/rec/zel_20170117"));
  EXPECT_EQ(GetRecordPath(s, 20170117, 3, -1, 41, "R"), P("/rec/zel_20170117/00003"));
  EXPECT_EQ(GetRecordPath(s, 20170117, 3, 9, 41, ""), P("/rec/zel_20170117/00003/09"));
  EXPECT_EQ(GetRecordPath(s, 20170117, 3, 9, -1, "R"), P("/rec/zel_20170117/00003/09"));
  EXPECT_EQ(GetRecordPath(s, 20170117, 3, 9, 41, "20170117R"), P("/rec/zel_20170117/00003/09/41_20170117R.zel"));
  // Numbers are padded with zeros to 8, 5, 2 and 2 places, so day 170117 becomes 00170117 and
  // minute 5 becomes 05.
  EXPECT_EQ(GetRecordPath(s, 170117, 12345, 23, 5, "x"), P("/rec/zel_00170117/12345/23/05_x.zel"));
  // Numbers wider than their places are written whole.
  EXPECT_EQ(GetRecordPath(s, 123456789, 123456, 100, 160, "y"), P("/rec/zel_123456789/123456/100/160_y.zel"));
  // Zero is a value like any other and does not end the path.
  EXPECT_EQ(GetRecordPath(s, 0, 0, 0, 0, "z"), P("/rec/zel_00000000/00000/00/00_z.zel"));
}

TEST(StoreListing, FindFileListOrderAndDots) {
  m4test::CTempFolder tmp;
  CSortStringArray list = {"stale"};
  m4test::MakeFolders(tmp / "empty");
  // An empty folder succeeds with no names, a missing one gives -1; the list is empty after both,
  // so only the return value tells them apart.
  EXPECT_EQ(FindFileList(tmp / "empty", "*", list, plat::SystemFileSystem()), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(FindFileList(tmp / "missing", "*", list, plat::SystemFileSystem()), -1);
  EXPECT_TRUE(list.empty());

  for (const char* n : {"b", "C", "a", "10", "9", ".hidden", "_x"}) m4test::WriteFile(tmp / (std::string("f/") + n), "");
  EXPECT_EQ(FindFileList(tmp / "f", "", list, plat::SystemFileSystem()), 0);
  // The order is by character code: digits, capitals, underscore, small letters. "10" comes before
  // "9" because names are compared as text. An empty pattern matches everything, and dot names are
  // still dropped.
  EXPECT_EQ(list, (V{"10", "9", "C", "_x", "a", "b"}));
  EXPECT_EQ(FindFileList(tmp / "f", "?", list, plat::SystemFileSystem()), 0);
  EXPECT_EQ(list, (V{"9", "C", "a", "b"}));
  EXPECT_EQ(FindFileList(tmp / "f", ".*", list, plat::SystemFileSystem()), 0);  // only dot names match: none kept
  EXPECT_TRUE(list.empty());
}

TEST(StoreListing, NumericFolderList) {
  m4test::CTempFolder tmp;
  for (const char* n : {"00010", "00002", "abc01", "2", "0"}) m4test::MakeFolders(tmp / n);
  std::vector<int> list = {99};
  EXPECT_EQ(GetNumericFolderList(list, tmp.Path(), "*", plat::SystemFileSystem()), 0);
  // "00002" and "2" are different folders with the same number, and both are kept. "abc01" is no
  // number and is left out, and the order is numeric.
  EXPECT_EQ(list, (std::vector<int>{0, 2, 2, 10}));
  EXPECT_EQ(GetNumericFolderList(list, tmp / "missing", "*", plat::SystemFileSystem()), -1);
  EXPECT_TRUE(list.empty());
}

TEST(StoreListing, DayFoldersAndListNames) {
  m4test::CTempFolder tmp;
  for (const char* n : {"zel_20170117", "zel_20170118", "zel_2017011x", "zel_201701", "zel_201701170", "ZEL_20170119",
                        "other"})
    m4test::MakeFolders(tmp / n);
  V days = {"stale"};
  GetDayFolderList(tmp.Path(), days, plat::SystemFileSystem());
  // Sorted here so that the check does not depend on the order in which the folders are listed.
  // "ZEL_" then comes first, as capitals sort before small letters.
  std::sort(days.begin(), days.end());
  EXPECT_EQ(days, (V{"ZEL_20170119", "zel_20170117", "zel_20170118"}));
  // There is no return value, so a missing folder shows only as an empty list.
  GetDayFolderList(tmp / "missing", days, plat::SystemFileSystem());
  EXPECT_TRUE(days.empty());

  V names;
  ListNames(tmp.Path(), "", names, plat::SystemFileSystem());
  EXPECT_EQ(names.size(), 7u);  // no dot entries
}

TEST(StoreListing, FindFirstNextNameWalksAndCloses) {
  m4test::CTempFolder tmp;
  m4test::WriteFile(tmp / "a.zel", "");
  std::string name;
  std::vector<std::string> seen;
  // The search has to be carried on with the pointer from the latest call. The loop ends when
  // FindNextName returns null, and the caller does nothing further to finish the search.
  for (_struct_name_search* s = FindFirstName(tmp.Path(), "*.zel", name, plat::SystemFileSystem()); s; s = FindNextName(s, name))
    seen.push_back(name);
  EXPECT_EQ(seen, (V{"a.zel"}));
  EXPECT_EQ(FindFirstName(tmp / "missing", "", name, plat::SystemFileSystem()), nullptr);
}

TEST(StoreIndex, OnlyTheNewestDayCounts) {
  m4test::CTempFolder tmp;
  EXPECT_FALSE(IsIndexPresent(tmp.Path(), plat::SystemFileSystem()));
  m4test::WriteFile(tmp / "zel_20170116/20170116.db", "");
  EXPECT_TRUE(IsIndexPresent(tmp.Path(), plat::SystemFileSystem()));
  m4test::MakeFolders(tmp / "zel_20170117");
  // The new day has a folder but no database, and that alone turns the answer to false.
  EXPECT_FALSE(IsIndexPresent(tmp.Path(), plat::SystemFileSystem()));  // an older day's index alone is not enough
  m4test::WriteFile(tmp / "zel_20170117/20170117.db", "");
  EXPECT_TRUE(IsIndexPresent(tmp.Path(), plat::SystemFileSystem()));
}

// A name is two digits, an underscore, the id and ".zel" in small letters. The id ends at the
// first ".zel", so "41_a.zel.zel" gives "a", and it may be empty.
TEST(StoreNames, FileNameParser) {
  struct {
    const char* name;
    int result;
    // Set as soon as the two digits are read: "41R.zel" fails with -1 but leaves 41 here, while
    // "4x_R.zel" leaves 0. Callers must go by the result, not by the minute.
    int minute;
    const char* recId;
  } cases[] = {
      {"41_20170117R.zel", 0, 41, "20170117R"}, {"41_.zel", 0, 41, ""},     {"41_R_01.zel", 0, 41, "R_01"},
      {"4x_R.zel", -1, 0, ""},                  {"41R.zel", -1, 41, ""},    {"41_R.ZEL", -1, 41, ""},
      {"41.zel_", -1, 41, ""},                  {"4", -1, 0, ""},           {"", -1, 0, ""},
      {"41_a.zel.zel", 0, 41, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _struct_cnt_info rec;
    // Old values are put in first to show that the parser resets the whole record, also for names
    // it rejects.
    rec.cam_id = 5;
    rec.size = 9;
    rec.reserve01 = "old";
    EXPECT_EQ(GetRecIDandMinFromFile(rec, c.name), c.result);
    EXPECT_EQ(rec.minute, c.minute);
    EXPECT_EQ(rec.rec_id, c.recId);
    EXPECT_EQ(rec.cam_id, 0);
    EXPECT_EQ(rec.size, 0);
    EXPECT_EQ(rec.reserve01, "");
  }
}

TEST(StoreFolders, MakeParentFolders) {
  m4test::CTempFolder tmp;
  const std::string db = tmp / "prog/index/rec/zel_20170117/20170117.db";
  // Everything above the last separator is created, several levels at once. The last part is taken
  // as a file name and is not created.
  EXPECT_EQ(MakeParentFolders(db, plat::SystemFileSystem()), 0);
  EXPECT_EQ(plat::GetPathKind(tmp / "prog/index/rec/zel_20170117"), plat::EPathKind::Folder);
  EXPECT_FALSE(plat::PathExists(db));
  EXPECT_EQ(MakeParentFolders(db, plat::SystemFileSystem()), 0);  // existing tree
  m4test::WriteFile(tmp / "file", "");
  // A regular file stands where a folder is needed, so the tree cannot be made.
  EXPECT_EQ(MakeParentFolders(tmp / "file/below/x.db", plat::SystemFileSystem()), -1);
}

#ifdef _WIN32
TEST(StoreFoldersDoubleByte, MakeParentFoldersKeepsTrailBytes) {
  // The bytes below form these characters only in code page 932; under another one the folder
  // names would be different.
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  // Shift-JIS "so" and "hyo": their second byte is 0x5C, the byte of "\\".
  const std::string so = "\x83\x5c";
  const std::string hyo = "\x95\x5c";
  m4test::CTempFolder tmp;
  const std::string db = tmp.Path() + "\\index\\" + so + "\\" + hyo + "\\zel_20170117\\20170117.db";
  EXPECT_EQ(MakeParentFolders(db, plat::SystemFileSystem()), 0);
  namespace fs = std::filesystem;
  const fs::path index = fs::path(tmp.Path()) / "index";
  // Looked up by Unicode name, independently of the byte strings used to create the folders.
  // Cutting the path at each 0x5C byte would have split both characters and given other folders.
  EXPECT_TRUE(fs::is_directory(index / u8"ソ" / u8"表" / "zel_20170117"));
  EXPECT_FALSE(fs::exists(index / u8"ソ" / u8"表" / "zel_20170117" / "20170117.db"));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(index)) {
    ++entries;
    EXPECT_EQ(e.path().filename(), fs::path(u8"ソ")) << "no folder of the lead byte alone";
  }
  EXPECT_EQ(entries, 1u);
}
#endif

TEST(StoreFolders, IndexMirrorFolderRoundTrip) {
#ifdef _WIN32
  // The colon of the drive cannot be part of a folder name, so "D:" becomes the folder "D"; the
  // way back puts the colon in again.
  EXPECT_EQ(GetIndexMirrorFolder("C:\\Prog\\", "D:\\Rec"), "C:\\Prog\\index\\D\\Rec");
  EXPECT_EQ(GetSaveFolderFromMirror("C:\\Prog\\", "C:\\Prog\\index\\D\\Rec"), "D:\\Rec");
  EXPECT_EQ(GetSaveFolderFromMirror("C:\\Prog\\", "C:\\Elsewhere"), "");
#else
  EXPECT_EQ(GetIndexMirrorFolder("/opt/zel4/", "/srv/rec"), "/opt/zel4/index/srv/rec");
  EXPECT_EQ(GetSaveFolderFromMirror("/opt/zel4/", "/opt/zel4/index/srv/rec"), "/srv/rec");
  // "indexes" begins with the same letters as "index" but is another folder, so whole path parts
  // must match. A path outside the mirror gives an empty string.
  EXPECT_EQ(GetSaveFolderFromMirror("/opt/zel4/", "/opt/zel4/indexes/srv"), "");
  EXPECT_EQ(GetSaveFolderFromMirror("/opt/zel4/", "/elsewhere"), "");
#endif
}
