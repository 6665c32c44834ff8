// The byte layout, the one-file cache and the completeness check.
#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "RecFileTestUtil.h"
#include "RegionReader.h"

using namespace rftest;

namespace {

// The single letter before the extension matters: the cache test swaps it for lower case to get a
// path that differs in nothing but case.
std::string Path(const m4test::CTempFolder& temp) { return temp / "10_R.zel"; }

// Reads the four bytes at pos with the lowest first. There is no bounds check, so pos + 4 must lie
// within b.
uint32_t U32At(const std::string& b, size_t pos) { return GetLe32(reinterpret_cast<const uint8_t*>(b.data()) + pos); }

// Width and height of a JPEG picture as libjpeg reads them.
bool JpegSize(const std::string& jpeg, int& width, int& height) {
  // Only the markers up to the start of the scan are parsed and no pixels are decoded, so a true
  // result says that the header is sound, not the picture data.
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager has to be set before jpeg_create_decompress, which already reports its own
  // errors through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from the string's memory without a copy, so jpeg must stay unchanged
  // until the object is destroyed.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

TEST(RecordFileLayout, FieldsAreLittleEndianAtTheirOffsets) {
  CZelBuilder b = MakeJpegRecording(3, 2);
  b.m_nFirstVideoOffset = 0;
  // Odd values go into the reserved bytes so that the checks below, and the round trip at the end,
  // notice a codec that drops or zeroes them.
  b.m_header.reserved1[0] = 0xA1;
  b.m_header.reserved2[3] = 0xB2;
  b.m_arFrame[1].extra_pictures = 7;
  b.m_arFrame[1].reserved[2] = 0xC3;
  const std::string bytes = b.Build();
  const int64_t L = 65536;
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), b.CompleteSize());
  EXPECT_EQ(U32At(bytes, 0), 65536u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 0xA1);
  EXPECT_EQ(U32At(bytes, 8), static_cast<uint32_t>(b.m_header.start_time));
  // The 64-bit time is stored low half first: bits 0 to 31 at byte 8, bits 32 to 63 at byte 12.
  EXPECT_EQ(U32At(bytes, 12), static_cast<uint32_t>(b.m_header.start_time >> 32));
  EXPECT_EQ(static_cast<uint8_t>(bytes[27]), 0xB2);
  // The two counts are the last fields before the video table, which therefore starts at 68
  // whatever the codec.
  EXPECT_EQ(U32At(bytes, 60), 3u);
  EXPECT_EQ(U32At(bytes, 64), 2u);
  // Second video entry at 68 + 24.
  EXPECT_EQ(U32At(bytes, 92), static_cast<uint32_t>(b.m_arFrame[0].data->size()));
  // A video entry is 24 bytes: offset at +0, length at +4, reserved bytes from +16 and the extra
  // pictures at +20. The offset of entry 1 equals the length of frame 0 because the first offset
  // is 0.
  EXPECT_EQ(U32At(bytes, 96), static_cast<uint32_t>(b.m_arFrame[1].data->size()));
  EXPECT_EQ(static_cast<uint8_t>(bytes[92 + 18]), 0xC3);
  EXPECT_EQ(U32At(bytes, 92 + 20), 7u);
  // Audio table after the three video entries, then the data sizes.
  EXPECT_EQ(U32At(bytes, 68 + 72 + 20), 320u);
  // Three video entries take 72 bytes, so the audio table starts at 140. Its entries are 20 bytes,
  // which puts the second one's offset at 160, and 320 is the length of the block before it. Two
  // entries end at 180, where the video length stands, followed at 184 by the audio length of 2 *
  // 320 = 640.
  EXPECT_EQ(U32At(bytes, 68 + 72 + 40), static_cast<uint32_t>(b.VideoLength()));
  EXPECT_EQ(U32At(bytes, 68 + 72 + 44), 640u);
  // Extension block and checksum at the end of the region.
  EXPECT_EQ(static_cast<uint8_t>(bytes[L - 36]), 2);
  // The extension block takes the last 36 bytes of the region, 65500 to 65535, with the checksum
  // in its final four. The sum therefore covers the 65532 bytes in front of it.
  EXPECT_EQ(static_cast<uint8_t>(bytes[L - 33]), 3);
  EXPECT_EQ(U32At(bytes, L - 4), ByteSum(reinterpret_cast<const uint8_t*>(bytes.data()), L - 4));
  // Frames start at L + offset with their markers.
  EXPECT_EQ(bytes.substr(b.FrameFilePos(2), 2), "\xFF\xD8");

  _struct_file_header h;
  // Decoding and encoding again must give the same bytes, reserved ones included, since a header
  // that is rewritten would otherwise lose what it does not understand.
  DecodeFileHeader(reinterpret_cast<const uint8_t*>(bytes.data()), h);
  uint8_t again[kFileHeaderBytes];
  EncodeFileHeader(h, again);
  EXPECT_EQ(0, std::memcmp(again, bytes.data(), kFileHeaderBytes));
}

TEST(RecordFileLayout, WriterMakesRealFramesOfEveryCodec) {
  int w = 0, h = 0;
  const std::string big = MakeJpegFrame(1920, 1080, 80, 1);
  ASSERT_TRUE(JpegSize(big, w, h));
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(big.substr(big.size() - 2), "\xFF\xD9");
  // 70001 bytes are more than one JPEG marker segment can hold, as its length field has 16 bits.
  // The padded picture must still parse with its size unchanged.
  const std::string padded = PadJpegToLength(big, big.size() + 70001);
  EXPECT_EQ(padded.size(), big.size() + 70001);
  ASSERT_TRUE(JpegSize(padded, w, h));
  EXPECT_EQ(w, 1920);

  const std::string vop = MakeMpeg4Frame(300, 4);
  EXPECT_EQ(vop.size(), 300u);
  EXPECT_EQ(vop.find(kMpeg4VopMarker), 0u);
  // The explicit length is needed because the literal begins with a zero byte: built from a plain
  // C string it would be empty, and the search would find it at position 1. No second start code
  // may occur in a frame, or a scan for markers would cut it in two.
  EXPECT_EQ(vop.find(std::string("\0\0\1", 3), 1), std::string::npos);
  const std::string group = MakeH264Group(3, 100, 2);
  EXPECT_EQ(group.size(), 300u);
  // Three pictures of 100 bytes make one group. Only the first carries the intra marker, so a
  // split at that marker keeps the group whole, while the picture at byte 100 opens with a
  // different delimiter.
  EXPECT_EQ(group.find(kH264IntraAudMarker), 0u);
  EXPECT_EQ(group.find(kH264IntraAudMarker, 1), std::string::npos);
  EXPECT_EQ(group.find(std::string("\0\0\1\x09\x30", 5)), 100u);

  // Real streams made by an encoder split at their markers.
  std::string config;
  // What stands before the first frame marker is not a frame and comes back through config.
  const auto vops = SplitElementaryStream(ReadTestData("stream.m4v"), kMpeg4VopMarker, &config);
  EXPECT_EQ(vops.size(), 8u);
  EXPECT_EQ(config.substr(0, 4), std::string("\0\0\1\xB0", 4));
  const auto gops = SplitElementaryStream(ReadTestData("stream.h264"), kH264IntraAudMarker);
  EXPECT_EQ(gops.size(), 2u);

  CZelBuilder b(kCodecMpeg4);
  b.SetCodecConfig(config);
  for (size_t i = 0; i < vops.size(); ++i) b.AddFrame(vops[i], At(static_cast<int>(i)));
  b.SetTimesFromFrames();
  const std::string bytes = b.Build();
  EXPECT_EQ(U32At(bytes, 0), 4096u);
  // The 32 bytes from 28 to 59 depend on the codec: MPEG-4 keeps the start of its configuration
  // there, H.264 its width and height in the first eight.
  EXPECT_EQ(bytes.substr(28, 32), config.substr(0, 32));
  CZelBuilder h264(kCodecH264);
  h264.SetPictureSize(1280, 720);
  const std::string hb = h264.Build();
  EXPECT_EQ(U32At(hb, 28), 1280u);
  EXPECT_EQ(U32At(hb, 32), 720u);
}

// One way to spoil a complete recording. The damage function changes the builder before the file
// is written, and expected is the code that the check must return for the result.
struct CheckCase {
  const char* name;
  std::function<void(CZelBuilder&)> damage;
  int expected;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckRecordFileCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckRecordFileCases, Classifies) {
  m4test::CTempFolder temp;
  // The damage functions index frames up to 2 and sounds up to 1, so the recording needs at least
  // three frames and two sounds.
  CZelBuilder b = MakeJpegRecording(4, 2);
  GetParam().damage(b);
  ASSERT_EQ(b.Write(Path(temp)), 0);
  CRecordFileOps ops(plat::SystemFileSystem());
  EXPECT_EQ(ops.CheckRecordFile(Path(temp)), GetParam().expected);
}

// The codes go from fine to unreadable. 0 is complete. -3 is a consistent index whose end time is
// zero or whose size disagrees with the file. -2 is a header or table that contradicts itself, or
// a file with nothing after its header region. -1 is a file whose header, extension block or
// tables cannot be read. Offsets are judged from the first entry on, so a table starting at 40
// still passes, but a later gap does not.
const CheckCase kCheckCases[] = {
    {"Complete", [](CZelBuilder&) {}, 0},
    {"CompleteWithoutSound", [](CZelBuilder& b) { b.m_arSound.clear(); }, 0},
    {"FirstOffsetNotZero", [](CZelBuilder& b) { b.m_nFirstVideoOffset = 40; }, 0},
    {"FirstAudioOffsetNotZero", [](CZelBuilder& b) { b.m_nFirstAudioOffset = 12; }, 0},
    {"WrongCheckSumIsIgnored", [](CZelBuilder& b) { b.m_bWriteCheckSum = false; }, 0},
    {"OtherCodecWithItsHeaderSize",
     [](CZelBuilder& b) {
       // Header sizes go by codec: 65536 for JPEG, 4096 for MPEG-4 and 16384 for the others, so an
       // unknown codec passes with 16384.
       b.m_header.codec = 7;
       b.m_header.header_size = 16384;
     },
     0},
    {"EndTimeZero", [](CZelBuilder& b) { b.m_header.end_time = 0; }, -3},
    {"TrailingBytes", [](CZelBuilder& b) { b.m_strTrailing = std::string(12, 'x'); }, -3},
    {"CutInTheSound", [](CZelBuilder& b) { b.m_llCutSize = b.CompleteSize() - 100; }, -3},
    {"CutInTheVideo", [](CZelBuilder& b) { b.m_llCutSize = b.FrameFilePos(2) + 10; }, -3},
    {"Mpeg4HeaderSizeOfJpeg",
     [](CZelBuilder& b) {
       b.m_header.codec = 1;
       b.m_header.header_size = 65536;
     },
     -2},
    {"JpegHeaderSizeOfOthers", [](CZelBuilder& b) { b.m_header.header_size = 16384; }, -2},
    {"NoVideoEntries", [](CZelBuilder& b) { b.m_optVideoCount = 0; }, -2},
    {"NegativeVideoCount", [](CZelBuilder& b) { b.m_optVideoCount = -5; }, -2},
    {"VideoNotContiguous", [](CZelBuilder& b) { b.m_arFrame[2].table_offset = 3; }, -2},
    {"AudioNotContiguous", [](CZelBuilder& b) { b.m_arSound[1].table_offset = 1; }, -2},
    {"OverflowingEntryIsNotContiguous",
     [](CZelBuilder& b) {
       // Offset plus length is 2 * 2147483632 = 4294967264, which wraps to -32 in 32 bits, exactly
       // the next entry's offset. Only a sum taken in a wider type sees that the entries do not
       // join.
       b.m_arFrame[0].table_offset = 0x7FFFFFF0;
       b.m_arFrame[0].table_length = 0x7FFFFFF0;
       b.m_arFrame[1].table_offset = -32;
     },
     -2},
    {"OnlyTheHeaderRegion", [](CZelBuilder& b) { b.m_llCutSize = 65536; }, -2},
    {"ShortHeader", [](CZelBuilder& b) { b.m_llCutSize = 60; }, -1},
    {"ExtensionBlockMissing", [](CZelBuilder& b) { b.m_llCutSize = 65000; }, -1},
    {"HeaderSizeBelowExtensionBlock", [](CZelBuilder& b) { b.m_header.header_size = 20; }, -1},
    {"VideoTableBeyondTheFile", [](CZelBuilder& b) { b.m_optVideoCount = 500000000; }, -1},
    {"AudioTableBeyondTheFile", [](CZelBuilder& b) { b.m_optAudioCount = 400000000; }, -1},
};

// The case names become part of the test names, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, CheckRecordFileCases, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(CheckRecordFile, MissingFileIsUnreadable) {
  m4test::CTempFolder temp;
  CRecordFileOps ops(plat::SystemFileSystem());
  EXPECT_EQ(ops.CheckRecordFile(Path(temp)), -1);
  // ReadFileIndex tells two failures apart: -2 when the header cannot be read, -1 when the header
  // is there but the tables are not.
  EXPECT_EQ(ops.ReadFileIndex(Path(temp)), -2);
}

TEST(FileCache, ServesTheCachedFileAndKeysOnTheExactPath) {
  m4test::CTempFolder temp;
  CZelBuilder b = MakeJpegRecording(3, 2);
  ASSERT_EQ(b.Write(Path(temp)), 0);
  CRecordFileOps ops(plat::SystemFileSystem());
  _struct_file_header h;
  _struct_ext_info ext;
  ASSERT_EQ(ops.ReadFileHeader(Path(temp), h, &ext), 0);
  EXPECT_EQ(h.video_count, 3);
  EXPECT_EQ(ext.quality, 3);
  // Reading a header caches no tables; they come only with ReadFileIndex.
  EXPECT_FALSE(ops.m_fileCache.video_table.has_value());
  ASSERT_EQ(ops.ReadFileIndex(Path(temp)), 0);
  ASSERT_TRUE(ops.m_fileCache.video_table.has_value());
  ASSERT_EQ(ops.m_fileCache.video_table->size(), 3u);
  EXPECT_EQ((*ops.m_fileCache.video_table)[2].offset, b.FrameOffset(2));
  EXPECT_EQ((*ops.m_fileCache.video_table)[2].time, b.m_arFrame[2].time);
  ASSERT_EQ(ops.m_fileCache.audio_table->size(), 2u);
  EXPECT_EQ(ops.m_fileCache.video_table_size % 1024, 0);
  // No descriptor stays open behind the cached file, so the header served after the removal below
  // can come only from memory.
  EXPECT_EQ(ops.m_fileCache.fd, -1);

  // With the file gone, the cached file is still served without the disk...
  m4test::RemoveTree(Path(temp));
  EXPECT_EQ(ops.ReadFileHeader(Path(temp), h), 0);
  EXPECT_EQ(ops.CheckRecordFile(Path(temp)), -1);  // the size comes from the disk
  // ...but a path differing in letter case is another file.
  std::string upper = Path(temp);
  // In "10_R.zel" the fifth character from the end is the R.
  upper.replace(upper.size() - 5, 1, "r");
  EXPECT_EQ(ops.ReadFileHeader(upper, h), -1);
  EXPECT_EQ(ops.m_fileCache.path, Path(temp));  // a failed read leaves the cache as it was
  ops.ClearFileCache();
  EXPECT_EQ(ops.ReadFileHeader(Path(temp), h), -1);
}

TEST(FileCache, AnotherFileReplacesTheTables) {
  m4test::CTempFolder temp;
  ASSERT_EQ(MakeJpegRecording(3, 2).Write(temp / "a.zel"), 0);
  ASSERT_EQ(MakeJpegRecording(5).Write(temp / "b.zel"), 0);
  CRecordFileOps ops(plat::SystemFileSystem());
  ASSERT_EQ(ops.ReadFileIndex(temp / "a.zel"), 0);
  _struct_file_header h;
  ASSERT_EQ(ops.ReadFileHeader(temp / "b.zel", h), 0);
  // A new header drops both tables of the former file at once, so entries of one file are never
  // paired with the header of another.
  EXPECT_FALSE(ops.m_fileCache.video_table.has_value());
  EXPECT_FALSE(ops.m_fileCache.audio_table.has_value());
  ASSERT_EQ(ops.ReadFileIndex(temp / "b.zel"), 0);
  EXPECT_EQ(ops.m_fileCache.video_table->size(), 5u);
  // A file without sound leaves the audio table unset rather than empty, so has_value must be
  // asked before it is used.
  EXPECT_FALSE(ops.m_fileCache.audio_table.has_value());
}

// A value read ahead comes into the cache with the header of the same read and
// goes with it: it is never given for another file, nor for its own file once
// this object has joined or repaired it.
TEST(FileCache, ValueReadAheadGoesOnlyWithTheHeaderOfItsRead) {
  m4test::CTempFolder temp;
  CRecordFileOps ops(plat::SystemFileSystem());
  ops.m_strRepairFolder = temp.Path();
  constexpr int kDay = 20170117;
  auto record = [](int minute, const char* recId) {
    _struct_cnt_info r;
    r.cam_id = 3;
    r.hour = 10;
    r.minute = minute;
    r.rec_id = recId;
    return r;
  };
  const _struct_cnt_info first = record(15, "A");
  const _struct_cnt_info joined = record(16, "B");
  const _struct_cnt_info damaged = record(17, "C");
  const _struct_cnt_info unmarked = record(18, "D");
  const std::string firstPath = ops.GetRecordFilePath(kDay, first);
  const std::string joinedPath = ops.GetRecordFilePath(kDay, joined);
  const std::string damagedPath = ops.GetRecordFilePath(kDay, damaged);
  const std::string unmarkedPath = ops.GetRecordFilePath(kDay, unmarked);
  // The same minute as the file it is joined to, with a suffix on the record id.
  const std::string extPath = ops.GetRecordFilePath(kDay, record(16, "B_01"));
  m4test::MakeFolders(plat::FolderOf(firstPath));
  ASSERT_EQ(MakeJpegRecording(2).Write(firstPath), 0);
  ASSERT_EQ(MakeJpegRecording(3).Write(joinedPath), 0);
  ASSERT_EQ(MakeJpegRecording(3).Write(extPath), 0);
  CZelBuilder trailing = MakeJpegRecording(4);
  trailing.m_strTrailing = std::string(9, 't');
  ASSERT_EQ(trailing.Write(damagedPath), 0);
  ASSERT_EQ(MakeJpegRecording(5).Write(unmarkedPath), 0);
  // The value of a file: its size as read.
  ops.StartPrefetch(CPrefetchList{{firstPath, true}, {joinedPath, true}, {damagedPath, true}, {unmarkedPath, false}},
                    [](const std::string&, const _struct_file_region& region, CRegionReader&) {
                      // The size serves as the value because it differs from -1 and can be
                      // compared with the file on the disk.
                      return static_cast<int>(region.llFileSize);
                    });
  // The files are read in the background. All four must be in before the checks start; the wait
  // gives up after 10000 rounds of a millisecond, and the assert then fails the test instead of
  // letting it hang.
  for (int i = 0; i < 10000 && ops.PrefetchReadSoFar() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(ops.PrefetchReadSoFar(), 4u);
  auto sizeOf = [](const std::string& path) { return static_cast<int>(m4test::ReadFile(path).size()); };
  _struct_file_header header;

  ASSERT_EQ(ops.ReadFileHeader(firstPath, header), 0);
  EXPECT_EQ(ops.ReadAheadValue(firstPath), sizeOf(firstPath));
  // This value has been read ahead too, but it is given out only once its own file's header is in
  // the cache.
  EXPECT_EQ(ops.ReadAheadValue(joinedPath), -1);
  ASSERT_EQ(ops.ReadFileHeader(joinedPath, header), 0);
  EXPECT_EQ(ops.ReadAheadValue(joinedPath), sizeOf(joinedPath));
  EXPECT_EQ(ops.ReadAheadValue(firstPath), -1);  // the cache holds another file now
  ASSERT_EQ(ops.UniteZelData(joinedPath, extPath), 0);
  EXPECT_EQ(ops.ReadAheadValue(joinedPath), -1);
  // Reading the joined file's header again does not bring back the old value, which describes the
  // file before the join.
  ASSERT_EQ(ops.ReadFileHeader(joinedPath, header), 0);
  EXPECT_EQ(ops.ReadAheadValue(joinedPath), -1);

  // The check loads the header into the cache as ReadFileHeader does, so the value comes with it
  // although the nine trailing bytes make the result -3.
  ASSERT_EQ(ops.CheckRecordFile(damagedPath), -3);
  EXPECT_EQ(ops.ReadAheadValue(damagedPath), sizeOf(damagedPath));
  ASSERT_EQ(ops.ReconstructZel(damaged, kDay), 0);
  ASSERT_EQ(ops.CheckRecordFile(damagedPath), 0);
  EXPECT_EQ(ops.ReadAheadValue(damagedPath), -1);

  ASSERT_EQ(ops.ReadFileHeader(unmarkedPath, header), 0);
  // Its list entry has false, so the file is read ahead but no value is worked out for it.
  EXPECT_EQ(ops.ReadAheadValue(unmarkedPath), -1);
  ops.StopPrefetch();
}

TEST(WriteHeaderCheckSum, SumsTheRegionAndRefusesUnknownSizes) {
  m4test::CTempFolder temp;
  CZelBuilder b = MakeJpegRecording(2, 1);
  b.m_bWriteCheckSum = false;
  ASSERT_EQ(b.Write(Path(temp)), 0);
  {
    // The inner scope closes the file before it is read back.
    plat::CPlatformFile file;
    ASSERT_EQ(file.Open(Path(temp), plat::EOpenMode::ReadWrite), 0);
    EXPECT_EQ(CRecordFileOps::WriteHeaderCheckSum(file), 0);
  }
  const std::string bytes = m4test::ReadFile(Path(temp));
  EXPECT_EQ(U32At(bytes, 65532), ByteSum(reinterpret_cast<const uint8_t*>(bytes.data()), 65532));
  // Equality with a file built with its checksum shows that nothing but those four bytes was
  // changed.
  EXPECT_EQ(bytes, MakeJpegRecording(2, 1).Build());

  // None of these is the header size of a codec; the last one is -1 when taken as signed.
  for (uint32_t size : {0u, 60u, 65537u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    std::string raw = MakeJpegRecording(1).Build();
    PutLe32(reinterpret_cast<uint8_t*>(raw.data()), size);
    m4test::WriteFile(Path(temp), raw);
    plat::CPlatformFile file;
    ASSERT_EQ(file.Open(Path(temp), plat::EOpenMode::ReadWrite), 0);
    EXPECT_EQ(CRecordFileOps::WriteHeaderCheckSum(file), -1);
  }
  // Five bytes hold a size field but no header region behind it.
  m4test::WriteFile(Path(temp), "short");
  plat::CPlatformFile file;
  ASSERT_EQ(file.Open(Path(temp), plat::EOpenMode::ReadWrite), 0);
  EXPECT_EQ(CRecordFileOps::WriteHeaderCheckSum(file), -1);
}

// The tables come with the header's read only within one call: tables asked
// for later are read from the file as it is then, and tables reaching beyond
// the header region are read from the file itself.
TEST(FileCache, TablesAreReadFromTheFileAsItIsWhenAskedFor) {
  m4test::CTempFolder temp;
  ASSERT_EQ(MakeJpegRecording(3, 2).Write(Path(temp)), 0);
  CRecordFileOps ops(plat::SystemFileSystem());
  _struct_file_header h;
  ASSERT_EQ(ops.ReadFileHeader(Path(temp), h), 0);
  // The file changes under the cached header: its entries are read anew.
  CZelBuilder changed = MakeJpegRecording(3, 2);
  // The counts stay the same, so the cached header still fits the file and only the entry's time
  // tells an old read from a new one.
  changed.m_arFrame[2].time = At(40);
  ASSERT_EQ(changed.Write(Path(temp)), 0);
  ASSERT_EQ(ops.ReadFileIndex(Path(temp)), 0);
  EXPECT_EQ((*ops.m_fileCache.video_table)[2].time, At(40));
  // Gone after its header was read: its tables cannot be read.
  ops.ClearFileCache();
  ASSERT_EQ(ops.ReadFileHeader(Path(temp), h), 0);
  m4test::RemoveTree(Path(temp));
  // The header still comes from the cache, so the failure is that of the tables, -1 and not -2.
  EXPECT_EQ(ops.ReadFileIndex(Path(temp)), -1);
  EXPECT_FALSE(ops.m_fileCache.video_table.has_value());

  // A count reaching past the 64 KiB region, in a file long enough to hold it.
  struct Case {
    int32_t nCount;
    int nFrames;
    int expected;
  };
  // 2800 entries end at 68 + 2800 * 24 = 67268, 1732 bytes past the region: the data of 40 frames
  // reaches that far, that of one does not. 2727 entries end at 65516 and are the most that fit in
  // the region.
  for (const Case& c : {Case{2800, 40, 0}, Case{2800, 1, -1}, Case{2727, 40, 0}}) {
    SCOPED_TRACE(c.nCount);
    CZelBuilder b = MakeJpegRecording(c.nFrames);
    // Only the stored count changes, so entries beyond the real frames are whatever bytes lie
    // there. The expected values are thus decoded from the built file, not taken from the frames.
    b.m_optVideoCount = c.nCount;
    const std::string bytes = b.Build();
    ASSERT_EQ(b.Write(Path(temp)), 0);
    // The path is the same in each case, so a new object is needed to keep the previous case's
    // cache out.
    CRecordFileOps fresh(plat::SystemFileSystem());
    EXPECT_EQ(fresh.ReadFileIndex(Path(temp)), c.expected);
    if (c.expected != 0) continue;
    ASSERT_EQ(fresh.m_fileCache.video_table->size(), static_cast<size_t>(c.nCount));
    _struct_video_entry last;
    DecodeVideoEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + 68 + (c.nCount - 1) * 24, last);
    EXPECT_EQ(fresh.m_fileCache.video_table->back().time, last.time);
    EXPECT_EQ(fresh.m_fileCache.video_table->back().offset, last.offset);
  }
}
