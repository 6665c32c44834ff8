// GetResolutionInfo on real recording files of every codec in a store of
// their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FrameProbe.h"
#include "JpegMaker.h"
#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "RegionReader.h"
#include "ResolutionCode.h"
#include "TestSupport.h"
#include "ZelWriter.h"

namespace {

constexpr int kDay = 20170117;

FILETIME64 At(int second) { return MakeFileTime(2017, 1, 17, 10, 15, second); }

std::string Jpeg(int width, int height, int components = 3) {
  m4test::_struct_jpeg_make make;
  make.nWidth = width;
  make.nHeight = height;
  make.nComponents = components;
  const auto bytes = m4test::MakeJpeg(make);
  return std::string(bytes.begin(), bytes.end());
}

std::string EncoderConfig(const std::string& name) {
  std::ifstream in(std::string(VIDPROBE_TEST_DATA) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// A JPEG recording whose first frame is first, followed by two ordinary ones.
CZelBuilder JpegRecording(const std::string& first) {
  CZelBuilder builder(kCodecJpeg);
  builder.AddFrame(first, At(0));
  builder.AddFrame(Jpeg(64, 48), At(1));
  builder.AddFrame(Jpeg(64, 48), At(2));
  builder.SetTimesFromFrames();
  return builder;
}

// An MPEG-4 or H.264 recording of two groups.
CZelBuilder GroupRecording(uint8_t codec) {
  CZelBuilder builder(codec);
  for (int i = 0; i < 2; ++i) {
    builder.AddFrame(codec == kCodecMpeg4 ? MakeMpeg4Frame(300, i) : MakeH264Group(3, 100, i), At(i), 2);
  }
  builder.SetTimesFromFrames();
  return builder;
}

CZelBuilder Mpeg4Recording(const std::string& config) {
  CZelBuilder builder = GroupRecording(kCodecMpeg4);
  builder.SetCodecConfig(config.substr(0, 32));
  return builder;
}

CZelBuilder SizedRecording(uint8_t codec, uint32_t width, uint32_t height) {
  CZelBuilder builder = GroupRecording(codec);
  builder.SetPictureSize(width, height);
  return builder;
}

class GetResolutionInfoTest : public testing::Test {
 protected:
  GetResolutionInfoTest() {
    m_files.m_strRepairFolder = m_sandbox.Root() + "/store";
    m_record.rec_id = "R0001";
    m_record.cam_id = 3;
    m_record.hour = 10;
    m_record.minute = 15;
  }
  std::string RecordPath() const { return m_files.GetRecordFilePath(kDay, m_record); }
  void Write(const CZelBuilder& builder) {
    m_files.ClearFileCache();
    MakeParentFolders(RecordPath(), plat::SystemFileSystem());
    ASSERT_EQ(builder.Write(RecordPath()), 0);
  }
  int Probe() { return GetResolutionInfo(m_files, m_record, kDay); }

  m4test::CSandbox m_sandbox;
  CRecordFileOps m_files{plat::SystemFileSystem()};
  _struct_cnt_info m_record;
};

}  // namespace

TEST_F(GetResolutionInfoTest, EveryCodecPath) {
  const std::string hd = Jpeg(1280, 720);
  struct {
    const char* pszName;
    CZelBuilder builder;
    int nCode;
  } cases[] = {
      // JPEG: the first picture decoded
      {"JPEG 1280x720", JpegRecording(hd), 28},
      {"JPEG 1920x1080", JpegRecording(Jpeg(1920, 1080)), 18},
      {"JPEG 720x483 decodes as 720x482", JpegRecording(Jpeg(720, 483)), 0},
      {"JPEG 1280x721 decodes as 1280x720", JpegRecording(Jpeg(1280, 721)), 28},
      {"JPEG 640x480", JpegRecording(Jpeg(640, 480)), 0},
      {"JPEG greyscale", JpegRecording(Jpeg(320, 240, 1)), 0},
      {"JPEG first frame cut short", JpegRecording(hd.substr(0, hd.size() / 3)), 28},
      {"JPEG empty first frame", JpegRecording(""), 0},
      {"JPEG first frame not a picture", JpegRecording(MakeMpeg4Frame(400)), 0},
      // MPEG-4: the stream information of the configuration
      {"MPEG-4 1920x1080", Mpeg4Recording(EncoderConfig("mpeg4_1920x1080.cfg")), 18},
      {"MPEG-4 320x240", Mpeg4Recording(EncoderConfig("mpeg4_320x240.cfg")), 1},
      {"MPEG-4 720x483 keeps its odd height", Mpeg4Recording(EncoderConfig("mpeg4_720x483.cfg")), 44},
      {"MPEG-4 extended aspect 720x480", Mpeg4Recording(EncoderConfig("mpeg4_720x480_par.cfg")), 45},
      {"MPEG-4 odd size 177x97", Mpeg4Recording(EncoderConfig("mpeg4_177x97.cfg")), 0},
      {"MPEG-4 640x480", Mpeg4Recording(EncoderConfig("mpeg4_640x480.cfg")), 0},
      {"MPEG-4 configuration cut inside the layer", Mpeg4Recording(EncoderConfig("mpeg4_1920x1080.cfg").substr(0, 24)), 0},
      {"MPEG-4 without configuration", GroupRecording(kCodecMpeg4), 0},
      // H.264 and the other codecs below 128: the size in codec_config
      {"H.264 1920x1080", SizedRecording(kCodecH264, 1920, 1080), 18},
      {"H.264 2816x2816", SizedRecording(kCodecH264, 2816, 2816), 73},
      {"H.264 720x483", SizedRecording(kCodecH264, 720, 483), 44},
      {"codec 3 1280x720", SizedRecording(kCodecH264Alt, 1280, 720), 28},
      {"codec 127 320x240", SizedRecording(127, 320, 240), 1},
      {"H.264 width beyond int", SizedRecording(kCodecH264, 0x80000000u + 1920, 1080), 0},
      // codecs 128 and above
      {"codec 128", SizedRecording(128, 1920, 1080), 0},
      {"codec 200", SizedRecording(200, 1920, 1080), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Write(c.builder);
    EXPECT_EQ(Probe(), c.nCode);
  }
}

TEST_F(GetResolutionInfoTest, FirstJpegFrameIsFoundAndBounded) {
  const std::string hd = Jpeg(1280, 720);
  struct {
    const char* pszName;
    std::function<void(CZelBuilder&)> fnChange;
    int nCode;
  } cases[] = {
      // The first entry's offset counts: the picture is read where the table puts it.
      {"first offset 4096", [](CZelBuilder& b) { b.m_nFirstVideoOffset = 4096; }, 28},
      {"file cut inside the first picture", [&](CZelBuilder& b) { b.m_llCutSize = b.HeaderSize() + hd.size() / 2; }, 28},
      {"file ends with its header region", [](CZelBuilder& b) { b.m_llCutSize = b.HeaderSize(); }, 0},
      {"entry length beyond the file", [](CZelBuilder& b) { b.m_arFrame[0].table_length = 0x7FFFFFF0; }, 28},
      {"negative entry length", [](CZelBuilder& b) { b.m_arFrame[0].table_length = -5; }, 0},
      {"negative entry offset", [](CZelBuilder& b) { b.m_arFrame[0].table_offset = -4096; }, 0},
      {"entry offset beyond the file", [](CZelBuilder& b) { b.m_arFrame[0].table_offset = 0x7FFF0000; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CZelBuilder builder = JpegRecording(hd);
    c.fnChange(builder);
    Write(builder);
    EXPECT_EQ(Probe(), c.nCode);
  }
}

// What the JPEG library says about a first picture goes to the log, one line
// per message with the recording file's path, and never to standard error.
TEST_F(GetResolutionInfoTest, JpegLibraryMessagesGoToTheLogWithTheFilesPath) {
  const std::string hd = Jpeg(1280, 720);
  const std::string log = m_sandbox.ProgramFolder() + "logs/recover/recover_log_20170117.txt";
  struct {
    const char* pszName;
    std::string strFirst;
    const char* pszMessage;  // nullptr: the library says nothing
  } const cases[] = {
      {"first frame cut short", hd.substr(0, hd.size() / 3), "Premature end of JPEG file"},
      {"empty first frame", "", "Empty input file"},
      {"first frame not a picture", MakeMpeg4Frame(400), "Not a JPEG file"},
      {"a sound picture", hd, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::filesystem::remove(log);
    Write(JpegRecording(c.strFirst));
    testing::internal::CaptureStderr();
    Probe();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string lines = m4test::ReadFile(log);
    if (!c.pszMessage) {
      EXPECT_EQ(lines.find("JPEG library"), std::string::npos) << lines;
      continue;
    }
    const size_t at = lines.find(std::string("{1200}JPEG library: ") + c.pszMessage);
    ASSERT_NE(at, std::string::npos) << lines;
    const std::string line = lines.substr(at, lines.find("\r\n", at) - at);
    EXPECT_NE(line.find("[path:" + RecordPath() + "][CAMERA_00003]"), std::string::npos) << line;
    EXPECT_NE(lines.rfind(",INF,", at), std::string::npos) << lines;
  }
}

TEST_F(GetResolutionInfoTest, UnreadableFilesGiveZero) {
  EXPECT_EQ(Probe(), 0);  // no file
  MakeParentFolders(RecordPath(), plat::SystemFileSystem());
  m4test::WriteFile(RecordPath(), std::string(40, '\0'));  // shorter than a header
  EXPECT_EQ(Probe(), 0);
  // A JPEG file cut right after its 68-byte header: the first entry cannot be read.
  CZelBuilder builder = JpegRecording(Jpeg(1280, 720));
  builder.m_llCutSize = 68 + 10;
  Write(builder);
  ASSERT_EQ(m4test::ReadFile(RecordPath()).size(), 78u);
  EXPECT_EQ(Probe(), 0);  // the extension block cannot be read
  // With the header in the cache, the first entry still cannot be read.
  _struct_file_header header;
  DecodeFileHeader(reinterpret_cast<const uint8_t*>(builder.Build().data()), header);
  m_files.m_fileCache.path = RecordPath();
  m_files.m_fileCache.header = header;
  EXPECT_EQ(Probe(), 0);
}

// The header comes from the cache of the recording-file object: the MPEG-4
// and H.264 paths read nothing else, so they answer even for a file that has
// gone since the header was cached.
TEST_F(GetResolutionInfoTest, HeaderComesFromTheCache) {
  Write(SizedRecording(kCodecH264, 1920, 1080));
  _struct_file_header header;
  ASSERT_EQ(m_files.ReadFileHeader(RecordPath(), header), 0);
  ASSERT_EQ(plat::FileRemove(RecordPath()), 0);
  EXPECT_EQ(Probe(), 18);

  Write(JpegRecording(Jpeg(1280, 720)));
  ASSERT_EQ(m_files.ReadFileHeader(RecordPath(), header), 0);
  ASSERT_EQ(plat::FileRemove(RecordPath()), 0);
  EXPECT_EQ(Probe(), 0);  // the JPEG path needs the file's first picture
}

// Read ahead, the code of a JPEG recording's first file is worked out beside
// the reading from the same read; once this object has repaired the file, the
// code of the repaired file counts.
TEST_F(GetResolutionInfoTest, CodeReadAheadHoldsOnlyWhileTheFileIsUnchanged) {
  auto readAhead = [this] {
    m_files.StartPrefetch(
        CPrefetchList{{RecordPath(), true}},
        [](const std::string&, const _struct_file_region& region, CRegionReader& reader) {
          _struct_file_header header;
          DecodeFileHeader(region.bytes.data(), header);
          return GetJpegResolutionOfOpenFileSilently(reader, header);
        });
    // The file is read ahead before the walk comes to it.
    for (int i = 0; i < 10000 && m_files.PrefetchReadSoFar() < 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m_files.PrefetchReadSoFar(), 1u);
  };
  // Sound: the code read ahead is the code (here even once the file is gone,
  // which a fresh look would answer with 0).
  Write(JpegRecording(Jpeg(1280, 720)));
  readAhead();
  _struct_cnt_info record = m_record;
  ASSERT_EQ(m_files.GetCNTInfo(kDay, record), 0);
  ASSERT_EQ(plat::FileRemove(RecordPath()), 0);
  EXPECT_EQ(Probe(), GetResolutionCode(1280, 720));
  m_files.StopPrefetch();

  // Its pictures moved behind a lead: read ahead, the first entry points into
  // the lead (no picture); the check repairs the file, and the first picture
  // is found again.
  CZelBuilder moved = JpegRecording(Jpeg(1280, 720));
  moved.m_strDataLead = std::string(1000, 'j');
  m_files.ForgetReads();  // a new file under the same name, not a file another program changes
  Write(moved);
  readAhead();
  record = m_record;
  ASSERT_EQ(m_files.GetCNTInfo(kDay, record), 0);
  EXPECT_NE(m_files.GetCNTCheckResult(), 0);
  EXPECT_EQ(Probe(), GetResolutionCode(1280, 720));
  m_files.StopPrefetch();
}
