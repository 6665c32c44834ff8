// Per-file information: times, counts, the next minute's file, extractors.
#include <climits>

#include "RecFileTestUtil.h"
#include "RecoverCommon.h"

using namespace rftest;

namespace {

constexpr int kDay = 20170117;

FILETIME64 T(int hour, int minute, int second, int ms = 0) {
  return MakeFileTime(2017, 1, 17, hour, minute, second, ms);
}

class FileInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pOps = std::make_unique<CRecordFileOps>(plat::SystemFileSystem());
    m_pOps->m_strRepairFolder = m_sandbox.Root() + "/store";
  }
  _struct_cnt_info Record(int hour, int minute, const std::string& recId = "R", int camera = 3) {
    _struct_cnt_info r;
    r.rec_id = recId;
    r.cam_id = camera;
    r.hour = hour;
    r.minute = minute;
    return r;
  }
  std::string PathOf(const _struct_cnt_info& r) { return m_pOps->GetRecordFilePath(kDay, r); }
  void Write(const CZelBuilder& b, const _struct_cnt_info& r) {
    m4test::MakeFolders(plat::FolderOf(PathOf(r)));
    ASSERT_EQ(b.Write(PathOf(r)), 0);
  }
  std::string LogText() {
    const std::string folder = m_sandbox.ProgramFolder() + "logs/recover/";
    std::string all;
    for (const auto& name : m4test::SortedNames(folder)) all += m4test::ReadFile(folder + name);
    return all;
  }

  m4test::CSandbox m_sandbox;
  std::unique_ptr<CRecordFileOps> m_pOps;
};

}  // namespace

TEST_F(FileInfo, JpegTimesAndCount) {
  CZelBuilder b(kCodecJpeg);
  for (int ms : {100, 600, 1100}) b.AddFrame(MakeJpegFrame(32, 24, 70, static_cast<uint32_t>(ms)), T(10, 15, ms / 1000, ms % 1000));
  b.m_header.start_time = T(10, 15, 0, 50);
  b.m_header.end_time = T(10, 15, 2);
  const auto r0 = Record(10, 15);
  Write(b, r0);
  _struct_cnt_info r = r0;
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, r), 0);
  EXPECT_EQ(r.start_time, 101500100);
  EXPECT_EQ(r.end_time, 101501100);
  EXPECT_EQ(r.img, 3);
  EXPECT_EQ(r.size, b.CompleteSize());
  EXPECT_EQ(LogText().find("{1013}"), std::string::npos);

  // Sound inside the window widens the times; sound outside it does not.
  b.AddSound(std::string(100, 's'), T(10, 15, 0, 40));  // before the header's start
  b.AddSound(std::string(100, 's'), T(10, 15, 0, 60));
  b.AddSound(std::string(100, 's'), T(10, 15, 1, 900));
  b.AddSound(std::string(100, 's'), T(10, 15, 2, 500));
  Write(b, r0);
  m_pOps->ClearFileCache();
  std::string start, end, total;
  ASSERT_EQ(m_pOps->GetDataInfo(PathOf(r0), "20170117101500000", "20170117101559999", start, end, total), 0);
  EXPECT_EQ(start, "20170117101500060");  // the header's start bounds the window
  EXPECT_EQ(end, "20170117101501900");
  EXPECT_EQ(total, "3");
}

TEST_F(FileInfo, JpegEntriesOutsideTheWindow) {
  // All entries after end_time: first is found, last is not.
  CZelBuilder late(kCodecJpeg);
  for (int i = 0; i < 3; ++i) late.AddFrame(MakeJpegFrame(32, 24, 70, static_cast<uint32_t>(i)), T(10, 15, 10 + i));
  late.m_header.start_time = T(10, 15, 1);
  late.m_header.end_time = T(10, 15, 5);
  auto r = Record(10, 15);
  Write(late, r);
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, r), 0);
  EXPECT_EQ(r.img, 0);
  EXPECT_EQ(r.start_time, 101510000);
  EXPECT_EQ(r.end_time, 101505000);

  // A window that ends before it starts, with an entry between its ends: a
  // negative total, which is not a number.
  CZelBuilder gap(kCodecJpeg);
  for (auto t : {T(10, 14, 57), T(10, 14, 59), T(10, 15, 1)}) gap.AddFrame(MakeJpegFrame(32, 24), t);
  gap.m_header.start_time = T(10, 14, 57);
  gap.m_header.end_time = T(10, 14, 58);
  auto r2 = Record(10, 15, "G");
  Write(gap, r2);
  EXPECT_EQ(m_pOps->GetCNTInfo(kDay, r2), -4);
}

TEST_F(FileInfo, SingleGroupEntry) {
  CZelBuilder b(kCodecH264);
  b.AddFrame(MakeH264Group(30, 40), T(8, 0, 30), 29);
  b.m_header.start_time = T(8, 0, 30);
  b.m_header.end_time = T(8, 0, 31);
  auto r = Record(8, 0);
  Write(b, r);
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, r), 0);
  EXPECT_EQ(r.start_time, 80030000);
  EXPECT_EQ(r.end_time, 80030999);
  EXPECT_EQ(r.img, 30);
}

TEST_F(FileInfo, GroupWindowRounding) {
  // The window starts 510 ms after a 30-picture entry: the start is the next
  // picture, 533 ms after the entry. The window ends 999 ms after the last
  // entry in it, which rounds to the entry's full second.
  CZelBuilder b(kCodecMpeg4);
  const FILETIME64 times[] = {T(10, 14, 58), T(10, 14, 59), T(10, 14, 59, 490), T(10, 15, 0, 800),
                              T(10, 15, 59), T(10, 16, 0, 500)};
  const int extras[] = {0, 0, 29, 0, 29, 0};
  for (int i = 0; i < 6; ++i) b.AddFrame(MakeMpeg4Frame(100, static_cast<uint32_t>(i)), times[i], extras[i]);
  b.m_header.start_time = T(10, 14, 58);
  b.m_header.end_time = T(10, 16, 0, 500);
  auto r = Record(10, 15);
  Write(b, r);
  std::string start, end, total;
  ASSERT_EQ(m_pOps->GetDataInfo(PathOf(r), "20170117101500000", "20170117101559999", start, end, total), 0);
  EXPECT_EQ(start, "20170117101500023");
  EXPECT_EQ(end, "20170117101600000");
  // From 00.023: entry 2's pictures at 59.490 + k*1000/30 ms (the 1310 ms gap cut
  // to 1000) for k 16 to 29, entry 3, and entry 4's 30 pictures up to 00.000.
  EXPECT_EQ(total, std::to_string(14 + 1 + 30));

  // The first entry holds the window start: the header's start_time is the start.
  b.m_header.start_time = T(10, 15, 0, 200);
  b.m_arFrame[0].time = T(10, 14, 59, 900);
  b.m_arFrame[1].time = T(10, 15, 0, 300);
  b.m_arFrame[2].time = T(10, 15, 0, 400);
  Write(b, r);
  m_pOps->ClearFileCache();
  ASSERT_EQ(m_pOps->GetDataInfo(PathOf(r), "20170117101500000", "20170117101559999", start, end, total), 0);
  EXPECT_EQ(start, "20170117101500200");
}

TEST_F(FileInfo, EntryInterval) {
  const FILETIME64 last = T(10, 15, 59, 300);
  const CVideoTable table = {{0, 1, T(10, 15, 58, 0), {}, 0}, {1, 1, T(10, 15, 58, 600), {}, 0},
                             {2, 1, T(10, 15, 58, 700), {}, 0}, {3, 1, last, {}, 0}};
  struct Case {
    int index;
    std::string nextFirst;
    int expected;
  } cases[] = {
      {0, "", 600},                      // to the next entry
      {1, "", 500},                      // 100 ms is raised to 500
      {2, "", 600},
      {3, "", 1000},                     // no next file
      {3, "20170117101600000", 700},     // second 59: the next minute's first entry
      {3, "20170117101600600", 1000},    // 1300 ms cut to 1000
      {3, "20170117101559500", 500},     // 200 ms raised to 500
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SCOPED_TRACE(c.nextFirst);
    EXPECT_EQ(CRecordFileOps::GetEntryInterval(table, 4, c.index, c.nextFirst), c.expected);
  }
  // Below second 59 the next file is not consulted.
  const CVideoTable early = {{0, 1, T(10, 15, 58, 0), {}, 0}};
  EXPECT_EQ(CRecordFileOps::GetEntryInterval(early, 1, 0, "20170117101558300"), 1000);
}

TEST_F(FileInfo, NextMinuteFileAndItsInterval) {
  // Two 10-picture entries; the last lies in second 59 and, with the next
  // minute's file starting 700 ms later, spreads its pictures over 700 ms.
  CZelBuilder b(kCodecH264);
  b.AddFrame(MakeH264Group(10, 30, 1), T(10, 15, 58, 300), 9);
  b.AddFrame(MakeH264Group(10, 30, 2), T(10, 15, 59, 300), 9);
  b.m_header.start_time = T(10, 15, 58, 300);
  b.m_header.end_time = T(10, 15, 59, 990);
  auto r = Record(10, 15);
  Write(b, r);
  CZelBuilder next(kCodecH264);
  next.AddFrame(MakeH264Group(1, 30), T(10, 16, 0, 0), 0);
  next.SetTimesFromFrames();
  auto rn = Record(10, 16);

  struct Case {
    const char* name;
    int nextSize;  // -1: no file; 0: empty file; 1: the file
    int expectedImg;
  } cases[] = {{"NoNextFile", -1, 17}, {"EmptyNextFile", 0, 17}, {"NextFile", 1, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m4test::RemoveTree(PathOf(rn));
    if (c.nextSize == 0) m4test::WriteFile(PathOf(rn), "");
    if (c.nextSize == 1) Write(next, rn);
    m_pOps->ClearFileCache();
    _struct_cnt_info got = r;
    ASSERT_EQ(m_pOps->GetCNTInfo(kDay, got), 0);
    EXPECT_EQ(got.img, c.expectedImg);
    EXPECT_EQ(CRecordFileOps::GetNextMinuteFile(PathOf(r)).empty(), c.nextSize != 1);
  }
  EXPECT_EQ(CRecordFileOps::GetFirstZeroSecondTime(PathOf(rn), false, plat::SystemFileSystem()), "20170117101600000");
  EXPECT_EQ(CRecordFileOps::GetFirstZeroSecondTime(PathOf(r), false, plat::SystemFileSystem()), "");
  EXPECT_EQ(CRecordFileOps::GetFirstZeroSecondTime("", false, plat::SystemFileSystem()), "");
}

// The next minute's file, read for the picture count, serves the header read
// of that file when it comes next, as in the driver's walk over the minutes;
// anything else in between gives that read up, and the file is read anew.
TEST_F(FileInfo, NextMinuteReadServesOnlyTheFollowingHeaderRead) {
  CZelBuilder b(kCodecH264);
  b.AddFrame(MakeH264Group(10, 30, 1), T(10, 15, 58, 300), 9);
  b.AddFrame(MakeH264Group(10, 30, 2), T(10, 15, 59, 300), 9);
  b.SetTimesFromFrames();
  const auto r = Record(10, 15);
  Write(b, r);
  CZelBuilder next(kCodecH264);
  next.AddFrame(MakeH264Group(5, 30, 3), T(10, 16, 0, 0), 4);
  next.AddFrame(MakeH264Group(5, 30, 4), T(10, 16, 1, 0), 4);
  next.SetTimesFromFrames();
  const auto rn = Record(10, 16);
  Write(next, rn);
  CZelBuilder changed(kCodecH264);
  changed.AddFrame(MakeH264Group(5, 30, 5), T(10, 16, 7, 0), 4);
  changed.SetTimesFromFrames();
  const auto other = Record(11, 30, "Q");
  Write(MakeJpegRecording(2), other);

  // In the driver's order the results are those of a fresh look at each file.
  _struct_cnt_info got = r;
  _struct_cnt_info gotNext = rn;
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, got), 0);
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, gotNext), 0);
  CRecordFileOps fresh(plat::SystemFileSystem());
  fresh.m_strRepairFolder = m_pOps->m_strRepairFolder;
  _struct_cnt_info freshFirst = r;
  _struct_cnt_info freshNext = rn;
  ASSERT_EQ(fresh.GetCNTInfo(kDay, freshFirst), 0);
  fresh.ClearFileCache();
  ASSERT_EQ(fresh.GetCNTInfo(kDay, freshNext), 0);
  EXPECT_EQ(got.img, freshFirst.img);
  EXPECT_EQ(got.end_time, freshFirst.end_time);
  EXPECT_EQ(gotNext.start_time, freshNext.start_time);
  EXPECT_EQ(gotNext.end_time, freshNext.end_time);
  EXPECT_EQ(gotNext.img, freshNext.img);
  EXPECT_EQ(gotNext.size, freshNext.size);

  const char* const kBetween[] = {"EmptiedCache", "OtherHeaderRead"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(kBetween[i]);
    Write(next, rn);
    m_pOps->ClearFileCache();
    got = r;
    ASSERT_EQ(m_pOps->GetCNTInfo(kDay, got), 0);
    Write(changed, rn);
    _struct_file_header h;
    if (i == 0) {
      m_pOps->ClearFileCache();
    } else {
      ASSERT_EQ(m_pOps->ReadFileHeader(PathOf(other), h), 0);
    }
    ASSERT_EQ(m_pOps->ReadFileHeader(PathOf(rn), h), 0);
    EXPECT_EQ(h.start_time, T(10, 16, 7, 0));
    ASSERT_EQ(m_pOps->ReadFileIndex(PathOf(rn)), 0);
    EXPECT_EQ(m_pOps->m_fileCache.video_table->size(), 1u);
  }
}

TEST_F(FileInfo, NextMinuteFileNames) {
  auto r = Record(9, 59, "R_01");
  const std::string path = PathOf(r);
  // The hour and the name are joined with "/" whatever the system's separator.
  const std::string expected =
      GetRecordPath(m_pOps->m_strRepairFolder, kDay, 3, -1, -1, "") + plat::kPathSep + "10/00_R_01.zel";
  EXPECT_EQ(CRecordFileOps::GetNextMinuteFile(path), "");
  m4test::WriteFile(expected, "x");
  EXPECT_EQ(CRecordFileOps::GetNextMinuteFile(path), expected);
  // 23:59 looks for nothing, even when a file of minute 00 of hour 24 exists.
  m4test::WriteFile(GetRecordPath(m_pOps->m_strRepairFolder, kDay, 3, 24, 0, "R"), "x");
  EXPECT_EQ(CRecordFileOps::GetNextMinuteFile(PathOf(Record(23, 59))), "");
  EXPECT_EQ(CRecordFileOps::GetNextMinuteFile("x"), "");
}

TEST_F(FileInfo, RepairsThenReadsAgain) {
  CZelBuilder b = MakeJpegRecording(5, 2);
  b.m_header.end_time = 0;
  auto r = Record(10, 15);
  Write(b, r);
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, r), 0);
  EXPECT_EQ(r.end_time, 101502100);
  EXPECT_EQ(r.img, 5);
  const std::string log = LogText();
  EXPECT_NE(log.find("{1013}Call: GetDataInfo() Error [err:-3][path:" + PathOf(r) + "][CAMERA_00003]"),
            std::string::npos);
  EXPECT_NE(log.find("{1017}Call: ReconstructZel() [path:" + PathOf(r) + "]"), std::string::npos);
}

TEST_F(FileInfo, UnrepairableFilesAreLeftAlone) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    int hour;
    const char* logged;
  } cases[] = {{"WrongHeaderSize", 16384, 10, "{1013}Call: GetDataInfo() Error [err:-2]"},
               {"HourOutsideTheDay", 65536, 24, "{1013}Call: GetDataInfo() Error [err:-2]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CZelBuilder b = MakeJpegRecording(3);
    b.m_header.header_size = c.headerSize;
    b.m_header.end_time = 0;
    auto r = Record(c.hour, 15, c.name);
    Write(b, r);
    const std::string before = m4test::ReadFile(PathOf(r));
    EXPECT_EQ(m_pOps->GetCNTInfo(kDay, r), -1);
    EXPECT_TRUE(m4test::ReadFile(PathOf(r)) == before);
    EXPECT_NE(LogText().find(c.logged), std::string::npos);
    EXPECT_EQ(LogText().find("{1017}"), std::string::npos);
  }
  // A header claiming 500 million entries in a small file: unreadable, and the
  // repair cannot read it either.
  CZelBuilder huge = MakeJpegRecording(3);
  huge.m_optVideoCount = 500000000;
  auto r = Record(10, 16);
  Write(huge, r);
  EXPECT_EQ(m_pOps->GetCNTInfo(kDay, r), -1);
  EXPECT_NE(LogText().find("{1014}Call: ReconstructZel() Error [err:-1]"), std::string::npos);
}

TEST_F(FileInfo, Extractors) {
  CZelBuilder b = MakeJpegRecording(2, 1);
  b.SetExtInfo(2, 4, 5, 12);
  auto r = Record(10, 15);
  Write(b, r);
  ASSERT_EQ(m_pOps->GetCNTInfo(kDay, r), 0);
  // Served by the cache after GetCNTInfo: no disk access.
  m4test::RemoveTree(PathOf(r));
  EXPECT_EQ(m_pOps->GetSoundInfo(r, kDay), 1);
  EXPECT_EQ(m_pOps->GetStartingTypeInfo(r, kDay), 4);
  EXPECT_EQ(m_pOps->GetRecordingTypeInfo(r, kDay), 5);
  EXPECT_EQ(m_pOps->GetImageQualityInfo(r, kDay), 12);

  b.SetExtInfo(1, 4, 5, 12);
  b.m_arSound.clear();
  auto r2 = Record(10, 16);
  Write(b, r2);
  EXPECT_EQ(m_pOps->GetSoundInfo(r2, kDay), 0);
  EXPECT_EQ(m_pOps->GetStartingTypeInfo(r2, kDay), -1);
  EXPECT_EQ(m_pOps->GetRecordingTypeInfo(r2, kDay), -1);
  EXPECT_EQ(m_pOps->GetImageQualityInfo(r2, kDay), -1);
  b.SetExtInfo(2, 255, 0, 0);
  Write(b, r2);
  m_pOps->ClearFileCache();
  EXPECT_EQ(m_pOps->GetStartingTypeInfo(r2, kDay), 255);
  auto missing = Record(11, 0);
  EXPECT_EQ(m_pOps->GetSoundInfo(missing, kDay), 0);
  EXPECT_EQ(m_pOps->GetImageQualityInfo(missing, kDay), -1);
}

TEST(RecordTime, TextsAndFileTimes) {
  SYSTEMTIME64 st;
  st.nYear = 2017;
  st.nMonth = 1;
  st.nDay = 17;
  st.nHour = 13;
  st.nMinute = 5;
  st.nSecond = 7;
  st.nMilliseconds = 250;
  EXPECT_EQ(SystemTimeToText(st), "20170117130507250");
  FILETIME64 ft = 0;
  ASSERT_TRUE(TextToFileTime("20170117130507250", ft));
  EXPECT_EQ(ft, 131291319072500000ULL);  // the Windows value for this calendar time
  EXPECT_EQ(FileTimeToText(ft), "20170117130507250");
  EXPECT_EQ(FileTimeToText(AddMilliseconds(ft, -7251)), "20170117130459999");
  EXPECT_EQ(FileTimeToText(AddMilliseconds(ft, 86400000)), "20170118130507250");
  EXPECT_EQ(FileTimeToText(0), "16010101000000000");
  const std::string last = FileTimeToText(0x7FFFFFFFFFFFFFFFULL);  // a five-digit year
  EXPECT_EQ(last.size(), 18u);
  EXPECT_EQ(last.rfind("30828", 0), 0u);
  EXPECT_EQ(FileTimeToText(0x8000000000000000ULL), "");
  // Fields wider than their places, or negative, are written as printf writes them.
  SYSTEMTIME64 wide = st;
  wide.nMonth = 123;
  wide.nMilliseconds = -5;
  EXPECT_EQ(SystemTimeToText(wide), "201712317130507-05");
  // Seven of the widest numbers are cut to 63 characters.
  wide = {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN};
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "-2147483648";
  EXPECT_EQ(SystemTimeToText(wide), seven.substr(0, 63));
  ASSERT_TRUE(TextToFileTime("20160229235959999", ft));
  EXPECT_EQ(FileTimeToText(AddMilliseconds(ft, 1)), "20160301000000000");
  EXPECT_TRUE(FileTimeToSystemTime(ft, st));
  EXPECT_EQ(st.nDayOfWeek, 1);  // a Monday
  for (const char* bad : {"20170229000000000", "20172417000000000", "2017011724000000", "2017011724000000x",
                          "20170117240000000", "2017011710x000000", "16000101000000000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TextToFileTime(bad, ft));
  }
  EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ULL, st));
  EXPECT_EQ(FileTimeToText(0x8000000000000000ULL), "");
}

TEST(IsPathExist, DropsTheTrailingSeparator) {
  m4test::CTempFolder temp;
  m4test::WriteFile(temp / "f.zel", "x");
  std::string folder = temp.Path() + "/";
  EXPECT_TRUE(CRecordFileOps::IsPathExist(folder));
  EXPECT_EQ(folder, temp.Path());
  std::string file = temp / "f.zel";
  EXPECT_TRUE(CRecordFileOps::IsPathExist(file));
  EXPECT_EQ(file, temp / "f.zel");
  std::string missing = temp / "g.zel";
  EXPECT_FALSE(CRecordFileOps::IsPathExist(missing));
  EXPECT_EQ(missing, temp / "g.zel");
  std::string fileWithSeparator = temp / "f.zel/";
  EXPECT_TRUE(CRecordFileOps::IsPathExist(fileWithSeparator));
  EXPECT_EQ(fileWithSeparator, temp / "f.zel");
}

#ifdef _WIN32
TEST(IsPathExistDoubleByte, TrailByteOfTheLastCharacterStays) {
  if (m4test::AnsiCodePage() != 932) GTEST_SKIP() << m4test::kNeedsCodePage932;
  m4test::CTempFolder temp;
  // Shift-JIS "so" and "hyo" end in the byte of "\\".
  for (const std::string& name : {std::string("\x83\x5c"), std::string("\x95\x5c")}) {
    const std::string folder = temp.Path() + "\\" + name;
    ASSERT_EQ(plat::FolderCreate(folder), 0);
    std::string path = folder;
    EXPECT_TRUE(CRecordFileOps::IsPathExist(path));
    EXPECT_EQ(path, folder);
    path = folder + "\\";
    EXPECT_TRUE(CRecordFileOps::IsPathExist(path));
    EXPECT_EQ(path, folder) << "the separator after the character goes";
  }
}
#endif

TEST_F(FileInfo, GroupSoundWidening) {
  // One entry: every sound block counts, inside the window or not.
  CZelBuilder one(kCodecH264);
  one.AddFrame(MakeH264Group(5, 40), T(10, 15, 20), 4);
  one.AddSound(std::string(50, 's'), T(10, 15, 19, 500));
  one.AddSound(std::string(50, 's'), T(10, 16, 3));
  one.m_header.start_time = T(10, 15, 19);
  one.m_header.end_time = T(10, 15, 21);
  auto r = Record(10, 15);
  Write(one, r);
  std::string start, end, total;
  ASSERT_EQ(m_pOps->GetDataInfo(PathOf(r), "20170117101500000", "20170117101559999", start, end, total), 0);
  EXPECT_EQ(start, "20170117101519500");
  EXPECT_EQ(end, "20170117101603000");
  EXPECT_EQ(total, "5");

  // Several entries: only sound inside the window widens the times. The
  // window starts more than a second after the second entry, so the start is
  // the third entry's time, which a sound block before it lowers.
  CZelBuilder two(kCodecH264);
  two.AddFrame(MakeH264Group(1, 40, 1), T(10, 14, 50), 0);
  two.AddFrame(MakeH264Group(1, 40, 4), T(10, 14, 55), 0);
  two.AddFrame(MakeH264Group(1, 40, 2), T(10, 15, 10), 0);
  two.AddFrame(MakeH264Group(1, 40, 3), T(10, 15, 11), 0);
  two.AddSound(std::string(50, 's'), T(10, 14, 59));
  two.AddSound(std::string(50, 's'), T(10, 15, 5));
  two.AddSound(std::string(50, 's'), T(10, 16, 3));
  two.m_header.start_time = T(10, 14, 50);
  two.m_header.end_time = T(10, 15, 11);
  Write(two, r);
  m_pOps->ClearFileCache();
  ASSERT_EQ(m_pOps->GetDataInfo(PathOf(r), "20170117101500000", "20170117101559999", start, end, total), 0);
  EXPECT_EQ(start, "20170117101505000");
  EXPECT_EQ(end, "20170117101511000");
  EXPECT_EQ(total, "2");
}

// With the files read ahead in the driver's order, every file gives what a
// fresh look at it gives: files the walk repairs, one repaired and one joined
// by this object before their turn, and group files whose count needs the
// next minute's file.
TEST_F(FileInfo, ReadAheadWalkGivesWhatAFreshLookGives) {
  auto make = [](int minute, std::initializer_list<int> seconds) {
    const bool bGroup = minute < 15;
    CZelBuilder b(bGroup ? kCodecH264 : kCodecJpeg);
    for (int second : seconds) {
      const uint32_t seed = static_cast<uint32_t>(minute * 100 + second);
      if (bGroup) {
        b.AddFrame(MakeH264Group(5, 30, seed), T(10, minute, second, 200), 4);
      } else {
        b.AddFrame(MakeJpegFrame(32, 24, 70, seed), T(10, minute, second, 200));
      }
    }
    b.SetTimesFromFrames();
    return b;
  };
  std::vector<_struct_cnt_info> records;
  std::vector<CZelBuilder> builders;
  for (int minute = 10; minute < 20; ++minute) {
    CZelBuilder b = minute == 13 ? make(minute, {0, 10}) : make(minute, {0, 30, 59});
    if (minute == 12 || minute == 17) b.m_strTrailing = std::string(9, 't');
    if (minute == 18) b.m_header.end_time = 0;
    records.push_back(Record(10, minute, minute < 15 ? "G" : "J"));
    builders.push_back(std::move(b));
  }
  const CZelBuilder extension = make(13, {30, 59});
  struct _struct_walk {
    std::vector<_struct_cnt_info> got;
    std::vector<int> checks;
    std::vector<std::string> bytes;
  };
  auto walk = [&](CRecordFileOps& ops, bool bReadAhead) {
    for (size_t i = 0; i < records.size(); ++i) {
      m4test::MakeFolders(plat::FolderOf(ops.GetRecordFilePath(kDay, records[i])));
      EXPECT_EQ(builders[i].Write(ops.GetRecordFilePath(kDay, records[i])), 0);
    }
    const std::string extPath = ops.GetRecordFilePath(kDay, Record(10, 13, "G_01"));
    EXPECT_EQ(extension.Write(extPath), 0);
    std::vector<std::string> paths;
    for (const auto& r : records) paths.push_back(ops.GetRecordFilePath(kDay, r));
    if (bReadAhead) ops.StartPrefetch(paths);
    _struct_walk w;
    for (size_t i = 0; i < records.size(); ++i) {
      if (!bReadAhead) ops.ClearFileCache();
      _struct_cnt_info r = records[i];
      EXPECT_EQ(ops.GetCNTInfo(kDay, r), 0);
      w.got.push_back(r);
      w.checks.push_back(ops.GetCNTCheckResult());
      // Minute 13 is joined at minute 11, minute 18 repaired at minute 16.
      if (i == 1) {
        EXPECT_EQ(ops.UniteZelData(paths[3], extPath), 0);
      }
      if (i == 6) {
        EXPECT_EQ(ops.ReconstructZel(records[8], kDay), 0);
      }
    }
    ops.StopPrefetch();
    for (const auto& path : paths) w.bytes.push_back(m4test::ReadFile(path));
    return w;
  };
  const _struct_walk ahead = walk(*m_pOps, true);
  CRecordFileOps fresh(plat::SystemFileSystem());
  fresh.m_strRepairFolder = m_sandbox.Root() + "/fresh";
  const _struct_walk alone = walk(fresh, false);
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].minute);
    EXPECT_EQ(ahead.got[i].start_time, alone.got[i].start_time);
    EXPECT_EQ(ahead.got[i].end_time, alone.got[i].end_time);
    EXPECT_EQ(ahead.got[i].img, alone.got[i].img);
    EXPECT_EQ(ahead.got[i].size, alone.got[i].size);
    EXPECT_EQ(ahead.checks[i], alone.checks[i]);
    EXPECT_TRUE(ahead.bytes[i] == alone.bytes[i]);
  }
  // The walk repaired minutes 12 and 17; 18 was sound by its turn, and 13
  // holds the joined pictures.
  EXPECT_EQ(ahead.checks, (std::vector<int>{0, 0, -3, 0, 0, 0, 0, -3, 0, 0}));
  EXPECT_EQ(ahead.got[3].end_time, 101359200);
}
