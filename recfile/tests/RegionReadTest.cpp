// Reading a file's region: what the region holds is the file's own bytes, and
// every read that the header, table and extension-block reads and the first
// picture's decode make of a file is answered from it as a read of the whole
// header region (and of the file) answers it, in few read calls.
#include <algorithm>
#include <functional>

#include "FaultFileSystem.h"
#include "RecFileTestUtil.h"
#include "RegionPrefetch.h"
#include "RegionReader.h"

using namespace rftest;

namespace {

// One file: how it is made, and the read calls of its region from a first
// read on (without and with the first picture), then of a read with the
// length the first one left for the next file.
struct _struct_region_case {
  const char* name;
  std::function<std::string()> make;
  int nReads;
  int nReadsWithPicture;
  int nReadsAgain;
};

template <typename Change>
std::function<std::string()> Made(CZelBuilder builder, Change change) {
  return [builder, change]() mutable {
    change(builder);
    return builder.Build();
  };
}

const _struct_region_case kRegionCases[] = {
    // Head and tail; the picture comes with the tail.
    {"JpegWithSound", Made(MakeJpegRecording(6, 3), [](CZelBuilder&) {}), 2, 2, 2},
    // The whole header region lies in the first read.
    {"Mpeg4", Made(MakeGroupRecording(kCodecMpeg4, 5, 1, 2), [](CZelBuilder&) {}), 1, 1, 1},
    {"H264", Made(MakeGroupRecording(kCodecH264, 3, 4), [](CZelBuilder&) {}), 2, 2, 2},
    {"JpegFirstPictureNotAdjacent",
     Made(MakeJpegRecording(3), [](CZelBuilder& b) { b.m_nFirstVideoOffset = 700; }), 2, 2, 2},
    // 400 entries: the tables reach past the first read (once).
    {"JpegTablesPastTheFirstRead", Made(MakeJpegRecording(400, 5), [](CZelBuilder&) {}), 3, 3, 2},
    // The counts promise tables past the end of the header region.
    {"H264TablesPastTheHeaderRegion",
     Made(MakeGroupRecording(kCodecH264, 3), [](CZelBuilder& b) { b.m_optVideoCount = 2000; }), 2, 2, 1},
    {"JpegShorterThanItsHeaderRegion", Made(MakeJpegRecording(3), [](CZelBuilder& b) { b.m_llCutSize = 3000; }), 1,
     1, 1},
    {"H264CutInsideTheExtensionBlock",
     Made(MakeGroupRecording(kCodecH264, 3), [](CZelBuilder& b) { b.m_llCutSize = 0x4000 - 10; }), 2, 2, 2},
    {"JpegCutInsideTheFirstPicture",
     Made(MakeJpegRecording(3), [](CZelBuilder& b) { b.m_llCutSize = 0x10000 + 100; }), 2, 2, 2},
    {"JpegDamagedAndUnfinished",
     Made(MakeJpegRecording(4, 2),
          [](CZelBuilder& b) {
            b.m_arDamaged = {0, 2};
            b.m_header.end_time = 0;
            b.m_strTrailing = "trailing";
          }),
     2, 2, 2},
    {"Mpeg4WithTheJpegHeaderSize",
     Made(MakeGroupRecording(kCodecMpeg4, 2), [](CZelBuilder& b) { b.m_header.header_size = 0x10000; }), 2, 2, 2},
    {"JpegHeaderSizeBeyondEveryCodecs",
     Made(MakeJpegRecording(2), [](CZelBuilder& b) { b.m_header.header_size = 0x20000; }), 2, 2, 2},
    {"UnknownCodec", Made(MakeGroupRecording(kCodecH264, 2), [](CZelBuilder& b) { b.m_header.codec = 7; }), 2, 2, 2},
    {"TooShortForAHeader", [] { return std::string(40, 'x'); }, 1, 1, 1},
    {"Empty", [] { return std::string(); }, 0, 0, 0},
};

// A range of the file that a reader of the region asks for.
struct _struct_range {
  int64_t llFrom;
  int64_t llLength;
};

// What the header, table and extension-block reads take of a file, as the
// whole file tells it: the header, the tables as far as the header region
// holds them, the extension block, and with bPicture the first picture of a
// JPEG file when it starts right after the header region.
std::vector<_struct_range> RangesAskedFor(const std::string& whole, bool bPicture) {
  std::vector<_struct_range> ranges = {{0, kFileHeaderBytes}};
  if (whole.size() < static_cast<size_t>(kFileHeaderBytes)) return ranges;
  _struct_file_header header;
  DecodeFileHeader(reinterpret_cast<const uint8_t*>(whole.data()), header);
  const int64_t headerSize = header.header_size;
  const int64_t videoBytes = std::max(header.video_count, 0) * int64_t{kVideoEntryBytes};
  const int64_t audioBytes = std::max(header.audio_count, 0) * int64_t{kAudioEntryBytes};
  const int64_t inRegion = std::min<int64_t>(headerSize, kMaxHeaderSize);
  if (kFileHeaderBytes + videoBytes <= inRegion) ranges.push_back({kFileHeaderBytes, videoBytes});
  if (kFileHeaderBytes + videoBytes + audioBytes <= inRegion) {
    ranges.push_back({kFileHeaderBytes + videoBytes, audioBytes});
  }
  if (headerSize >= kExtInfoFromEnd) ranges.push_back({headerSize - kExtInfoFromEnd, kExtInfoBytes});
  if (bPicture && header.codec == kCodecJpeg && header.video_count >= 1 &&
      whole.size() >= static_cast<size_t>(kFileHeaderBytes + kVideoEntryBytes)) {
    _struct_video_entry first;
    DecodeVideoEntry(reinterpret_cast<const uint8_t*>(whole.data()) + kFileHeaderBytes, first);
    const int64_t end = std::min<int64_t>(headerSize + first.length, static_cast<int64_t>(whole.size()));
    if (first.offset == 0 && end > headerSize) ranges.push_back({headerSize, end - headerSize});
  }
  return ranges;
}

// The region of a read of the whole header region (as far as the file goes).
_struct_file_region WholeRegionRead(const std::string& whole) {
  _struct_file_region region;
  region.llFileSize = static_cast<int64_t>(whole.size());
  region.llBytes = std::min<int64_t>(region.llFileSize, kMaxHeaderSize);
  region.bytes.assign(whole.begin(), whole.begin() + region.llBytes);
  return region;
}

std::string Held(const std::vector<uint8_t>& bytes, int64_t length) {
  return std::string(bytes.begin(), bytes.begin() + length);
}

}  // namespace

TEST(RegionRead, HoldsOnlyTheFilesBytesAndAnswersEveryHeaderReadAsTheWholeRegionDoes) {
  m4test::CTempFolder temp;
  for (const _struct_region_case& c : kRegionCases) {
    const std::string path = temp / (std::string(c.name) + ".zel");
    m4test::WriteFile(path, c.make());
    const std::string whole = m4test::ReadFile(path);
    for (bool bPicture : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bPicture ? " with the first picture" : ""));
      int64_t guess = kRegionFirstRead;
      for (int round = 0; round < 2; ++round) {
        m4test::CFaultFileSystem counted;
        plat::CPlatformFile file;
        ASSERT_EQ(file.Open(path, plat::EOpenMode::Read, counted), 0);
        _struct_file_region region;
        ReadFileRegion(file, region, guess, bPicture);
        EXPECT_EQ(counted.Count(plat::EFsCall::Read),
                  round == 1 ? c.nReadsAgain : (bPicture ? c.nReadsWithPicture : c.nReads));

        // Nothing but the file's own bytes.
        EXPECT_EQ(region.llFileSize, static_cast<int64_t>(whole.size()));
        ASSERT_LE(region.llBytes, static_cast<int64_t>(whole.size()));
        EXPECT_TRUE(Held(region.bytes, region.llBytes) == whole.substr(0, static_cast<size_t>(region.llBytes)));
        if (region.llTailAt >= 0) {
          EXPECT_TRUE(Held(region.tail, static_cast<int64_t>(region.tail.size())) ==
                      whole.substr(static_cast<size_t>(region.llTailAt), region.tail.size()));
        } else {
          EXPECT_TRUE(region.tail.empty());
        }

        // Every range asked for that the file holds whole comes from memory
        // (the reader's file is closed, so a read of it fails) as the file
        // holds it; the reader passes the rest to the file.
        plat::CPlatformFile closed;
        CRegionReader memory(closed, region);
        CRegionReader reader(file, region);
        EXPECT_EQ(reader.Size(), static_cast<int64_t>(whole.size()));
        for (const _struct_range& range : RangesAskedFor(whole, bPicture)) {
          SCOPED_TRACE(range.llFrom);
          const bool bInFile = range.llFrom + range.llLength <= static_cast<int64_t>(whole.size());
          const std::string expected =
              bInFile ? whole.substr(static_cast<size_t>(range.llFrom), static_cast<size_t>(range.llLength))
                      : std::string();
          std::string got(static_cast<size_t>(range.llLength), '\0');
          const int64_t fromMemory = memory.ReadAt(range.llFrom, got.data(), range.llLength);
          if (bInFile) {
            EXPECT_EQ(fromMemory, range.llLength);
            EXPECT_TRUE(got == expected);
          }
          const int64_t read = reader.ReadAt(range.llFrom, got.data(), range.llLength);
          if (bInFile) {
            EXPECT_TRUE(got == expected);
          } else {
            EXPECT_LT(read, range.llLength);
          }
        }

        // What a reader ahead keeps of it answers the header, table and
        // extension-block reads as what it kept of the whole header region
        // did (or better: a region longer than any codec's was never read
        // whole).
        _struct_file_region kept;
        _struct_file_region keptOfWhole;
        KeepHeaderTablesAndExtension(region, kept);
        KeepHeaderTablesAndExtension(WholeRegionRead(whole), keptOfWhole);
        CRegionReader keptReader(closed, kept);
        CRegionReader keptOfWholeReader(closed, keptOfWhole);
        for (const _struct_range& range : RangesAskedFor(whole, false)) {
          SCOPED_TRACE(range.llFrom);
          std::string got(static_cast<size_t>(range.llLength), '\0');
          std::string gotOfWhole = got;
          const int64_t fromKept = keptReader.ReadAt(range.llFrom, got.data(), range.llLength);
          const int64_t fromKeptOfWhole = keptOfWholeReader.ReadAt(range.llFrom, gotOfWhole.data(), range.llLength);
          if (fromKeptOfWhole == range.llLength) {
            EXPECT_EQ(fromKept, range.llLength);
            EXPECT_TRUE(got == gotOfWhole);
          } else if (fromKept == range.llLength) {
            EXPECT_GT(GetLe32(reinterpret_cast<const uint8_t*>(whole.data())), kMaxHeaderSize);
            EXPECT_TRUE(got == whole.substr(static_cast<size_t>(range.llFrom), got.size()));
          }
        }
      }
    }
  }
}
