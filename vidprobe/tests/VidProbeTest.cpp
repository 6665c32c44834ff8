// The stream-information library on its own: real encoder configurations,
// configurations built field by field, and damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "VidProbe.h"

namespace {

using CBytes = std::vector<uint8_t>;

// One call's return value together with the block it filled. The block starts zeroed, so a field
// the library does not write reads as 0 in the tests.
struct _struct_probe_result {
  int nResult = -1;
  uint8_t arInfo[VIDPROBE_INFO_SIZE] = {};
  // Two-byte fields are stored low byte first: bytes 0x80, 0x07 give 0x80 | 0x0700 = 0x0780, which
  // is 1920.
  unsigned Word(int offset) const { return arInfo[offset] | (arInfo[offset + 1] << 8); }
  unsigned Width() const { return Word(VIDPROBE_OFS_WIDTH); }
  unsigned Height() const { return Word(VIDPROBE_OFS_HEIGHT); }
};

// Calls the library on a heap copy of exactly the given bytes, so that the
// sanitizer build sees any read past the end.
_struct_probe_result Probe(const CBytes& bytes) {
  _struct_probe_result result;
  // An empty input still gets a one-byte buffer, while the length handed to the library stays 0.
  // For other inputs the allocation ends exactly at the last byte.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  result.nResult = gGetStreamInfo(copy.get(), static_cast<int>(bytes.size()), result.arInfo);
  return result;
}

// A path that cannot be opened gives an empty vector rather than an error, because the iterator
// over a failed stream is at its end from the start.
CBytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return CBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 32 bytes a recording file header holds: cut, or padded with zeros.
CBytes AsHeaderField(CBytes bytes) {
  bytes.resize(32, 0);
  return bytes;
}

// Writes MPEG-4 headers bit by bit.
class CBitWriter {
 public:
  // Writes the low bits of value, highest first: Put(5, 3) appends 1, 0, 1. Bits above the given
  // count are dropped, so a field that is too wide is cut without a warning.
  void Put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // Zero means the last byte is full or there is none yet, so a fresh zero byte is added.
      // Because it starts as zero, only the 1 bits have to be set below.
      if (m_nBit == 0) {
        m_arBytes.push_back(0);
      }
      if ((value >> i) & 1u) {
        m_arBytes.back() |= static_cast<uint8_t>(0x80u >> m_nBit);
      }
      m_nBit = (m_nBit + 1) % 8;
    }
  }
  // next_start_code(): a 0 bit, then 1 bits up to the byte boundary.
  void Align() {
    // The 0 bit is written even on a byte boundary, where the result is a whole stuffing byte,
    // 0x7F. In the middle of a byte it fills only the rest: after six bits it adds 0 and 1.
    Put(0, 1);
    while (m_nBit != 0) {
      Put(1, 1);
    }
  }
  void StartCode(uint8_t code) {
    // Start codes must begin on a byte boundary. The test on m_nBit keeps an earlier Align() from
    // being followed by an extra 0x7F byte.
    if (m_nBit != 0) {
      Align();
    }
    // The four bytes go straight into the vector, which is right only because m_nBit is 0 here,
    // and it stays 0 for the next Put.
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) {
      m_arBytes.push_back(b);
    }
  }
  const CBytes& Bytes() const { return m_arBytes; }
  size_t BitCount() const { return m_arBytes.size() * 8 - (m_nBit ? 8 - m_nBit : 0); }

 private:
  CBytes m_arBytes;
  // Bits already used in the last byte, 0 to 7.
  int m_nBit = 0;
};

// Fields of a video object layer header.
struct _struct_layer_fields {
  unsigned nObjectType = 1;
  int nVerid = -1;  // -1: no is_object_layer_identifier
  // The value 15 makes BuildConfig write the two pixel aspect bytes below; with other values they
  // are not written.
  unsigned nAspect = 1;
  unsigned nParWidth = 0, nParHeight = 0;
  bool bVolControl = false;
  unsigned nChroma = 1;
  bool bLowDelay = true;
  // Takes effect only together with bVolControl, since the VBV fields lie inside that optional
  // part.
  bool bVbv = false;
  // 0 is the rectangular shape, the one whose layout BuildConfig follows. Other values change just
  // these two bits, not the fields after them.
  unsigned nShape = 0;
  unsigned nResolution = 25;
  bool bFixedRate = false;
  unsigned nFixedIncrement = 0;
  unsigned nWidth = 352, nHeight = 288;
  // Counted from 0 in the order of writing, so an index moves with the optional parts: marker 0
  // follows the shape in a plain layer, but the first 15 VBV bits when bVbv is in effect. The
  // default -1 matches no marker, so they are all written as 1.
  int nZeroMarker = -1;  // index of the marker bit written as 0
};

// Visual object sequence (profile 8), visual object (video), video object
// start code and the layer, as an encoder writes them. Sets *pnMarkerCount
// to the number of marker bits of the layer.
CBytes BuildConfig(const _struct_layer_fields& f, int* pnMarkerCount = nullptr, bool bSequence = true,
                   bool bVisualObject = true) {
  CBitWriter w;
  int markers = 0;
  // Compares the index before raising it, so after the layer is written the counter equals the
  // number of markers, zeroed one included.
  auto marker = [&] { w.Put(markers++ == f.nZeroMarker ? 0 : 1, 1); };
  if (bSequence) {
    w.StartCode(0xB0);
    w.Put(0x08, 8);
  }
  if (bVisualObject) {
    w.StartCode(0xB5);
    w.Put(0, 1);  // no visual object identifier
    w.Put(1, 4);  // video
    w.Put(0, 1);  // no video signal type
    // The six bits 0, 0001, 0 are filled up with 0 and 1 to 00001001, the byte 0x09 that
    // OtherInputsAreUnknown looks for and changes.
    w.Align();
    w.StartCode(0x00);
  }
  w.StartCode(0x20);
  w.Put(0, 1);
  w.Put(f.nObjectType, 8);
  w.Put(f.nVerid >= 0 ? 1 : 0, 1);
  // Four bits of version and three of priority, present only when announced by the bit before.
  // Without them LayerFieldsBuiltByHand expects version 1 to be reported.
  if (f.nVerid >= 0) {
    w.Put(f.nVerid, 4);
    w.Put(1, 3);
  }
  w.Put(f.nAspect, 4);
  if (f.nAspect == 15) {
    w.Put(f.nParWidth, 8);
    w.Put(f.nParHeight, 8);
  }
  w.Put(f.bVolControl ? 1 : 0, 1);
  if (f.bVolControl) {
    w.Put(f.nChroma, 2);
    w.Put(f.bLowDelay ? 1 : 0, 1);
    w.Put(f.bVbv ? 1 : 0, 1);
    if (f.bVbv) {
      // Bit rate, buffer size and occupancy are each split in two halves. Markers separate the
      // pieces except between the 3-bit and the 11-bit one, which gives five markers in 79 bits.
      w.Put(0x1234, 15);
      marker();
      w.Put(0x0567, 15);
      marker();
      w.Put(0x0100, 15);
      marker();
      w.Put(5, 3);
      w.Put(0x123, 11);
      marker();
      w.Put(0x0321, 15);
      marker();
    }
  }
  w.Put(f.nShape, 2);
  marker();
  w.Put(f.nResolution, 16);
  marker();
  w.Put(f.bFixedRate ? 1 : 0, 1);
  if (f.bFixedRate) {
    // The increment takes the fewest bits, from 1 to 16, whose power of two reaches the
    // resolution: 25 needs 5 bits (32), 30000 needs 15 (32768), 65535 needs 16, and 1 still takes
    // one bit. A reader using another width would find width and height shifted.
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < f.nResolution) {
      ++bits;
    }
    w.Put(f.nFixedIncrement, bits);
  }
  marker();
  // Thirteen bits hold at most 8191; a larger width or height would lose its upper bits here.
  w.Put(f.nWidth, 13);
  marker();
  w.Put(f.nHeight, 13);
  marker();
  w.Put(0, 1);  // interlaced
  w.Put(1, 1);  // obmc_disable
  w.Align();
  if (pnMarkerCount) {
    *pnMarkerCount = markers;
  }
  return w.Bytes();
}

struct _struct_config_file {
  std::string strName;
  unsigned nWidth = 0, nHeight = 0;
  CBytes arBytes;
};

// Every configuration made by tests/data/make_configs.sh.
std::vector<_struct_config_file> EncoderConfigs() {
  std::vector<_struct_config_file> files;
  // The expected picture size comes from the file name: mpeg4_720x480_par.cfg gives 720 and 480,
  // and the suffix is optional. Names that do not match as a whole are skipped.
  const std::regex pattern(R"(mpeg4_(\d+)x(\d+)(_\w+)?\.cfg)");
  for (const auto& entry : std::filesystem::directory_iterator(VIDPROBE_TEST_DATA)) {
    std::smatch m;
    // The name needs its own variable because the match results point into this string and are
    // read after the match.
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, pattern)) {
      files.push_back({name, static_cast<unsigned>(std::stoul(m[1])), static_cast<unsigned>(std::stoul(m[2])),
                       ReadBytes(entry.path())});
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.strName < b.strName; });
  return files;
}

// Loads the directory once, on the first call, and keeps it for the whole run, so returned
// references stay valid. An unknown name records a failure and yields an entry with no bytes, and
// the calling test goes on.
const _struct_config_file& EncoderConfig(const std::string& name) {
  static const std::vector<_struct_config_file> files = EncoderConfigs();
  for (const auto& file : files) {
    if (file.strName == name) {
      return file;
    }
  }
  ADD_FAILURE() << "missing test input " << name;
  static const _struct_config_file empty;
  return empty;
}

// Gives the offset of the first zero of the start code, or the size of the input when the code is
// absent. The bound is written as i + 3 because size() - 3 would wrap around for inputs shorter
// than three bytes.
size_t FindCode(const CBytes& bytes, uint8_t code) {
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) {
      return i;
    }
  }
  return bytes.size();
}

}  // namespace

TEST(VidProbe, EncoderConfigurationsGiveTheirPictureSize) {
  const auto files = EncoderConfigs();
  // Without a minimum count, an empty data directory would let the loop pass without checking
  // anything.
  ASSERT_GE(files.size(), 15u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.strName);
    // Each file is tried whole and as the 32-byte field, so neither the cut nor the zero padding
    // may change the result.
    for (const CBytes& bytes : {file.arBytes, AsHeaderField(file.arBytes)}) {
      const auto r = Probe(bytes);
      ASSERT_EQ(r.nResult, VIDPROBE_OK);
      EXPECT_EQ(r.Width(), file.nWidth);
      EXPECT_EQ(r.Height(), file.nHeight);
      EXPECT_EQ(r.arInfo[VIDPROBE_OFS_VISUAL_OBJECT_TYPE], 1);
      // The mask keeps the four flags expected of every file. Low delay lies outside it, because
      // it differs between the files.
      EXPECT_EQ(r.arInfo[VIDPROBE_OFS_FLAGS] & 0x0F,
                VIDPROBE_FLAG_SEQUENCE | VIDPROBE_FLAG_VISUAL_OBJECT | VIDPROBE_FLAG_VIDEO_OBJECT |
                    VIDPROBE_FLAG_VOL_CONTROL);
      EXPECT_EQ(r.arInfo[VIDPROBE_OFS_CHROMA_FORMAT], 1);
      EXPECT_EQ(r.arInfo[18], 0);
      EXPECT_EQ(r.arInfo[19], 0);
    }
  }
}

TEST(VidProbe, EncoderVariantsFillTheOtherFields) {
  auto probe = [](const std::string& name) { return Probe(EncoderConfig(name).arBytes); };
  const auto plain = probe("mpeg4_320x240.cfg");
  EXPECT_EQ(plain.arInfo[VIDPROBE_OFS_PROFILE_LEVEL], 1);
  EXPECT_EQ(plain.arInfo[VIDPROBE_OFS_OBJECT_TYPE], 1);
  EXPECT_TRUE(plain.arInfo[VIDPROBE_OFS_FLAGS] & VIDPROBE_FLAG_LOW_DELAY);
  EXPECT_EQ(plain.Word(VIDPROBE_OFS_TIME_RESOLUTION), 1u);
  EXPECT_EQ(plain.arInfo[VIDPROBE_OFS_ASPECT_RATIO_INFO], 1);
  EXPECT_EQ(plain.arInfo[VIDPROBE_OFS_LAYER_VERID], 1);

  const auto par = probe("mpeg4_720x480_par.cfg");
  // Value 15 announces an explicit pixel aspect ratio. With 32:27, 720 pixels show as about 853
  // wide, which over 480 lines is 16:9.
  EXPECT_EQ(par.arInfo[VIDPROBE_OFS_ASPECT_RATIO_INFO], 15);
  EXPECT_EQ(par.arInfo[VIDPROBE_OFS_PAR_WIDTH], 32);
  EXPECT_EQ(par.arInfo[VIDPROBE_OFS_PAR_HEIGHT], 27);

  EXPECT_EQ(probe("mpeg4_640x480_ntsc.cfg").Word(VIDPROBE_OFS_TIME_RESOLUTION), 30000u);
  // B-frames need reordering before display, so such a stream cannot claim low delay.
  EXPECT_FALSE(probe("mpeg4_352x288_bframes.cfg").arInfo[VIDPROBE_OFS_FLAGS] & VIDPROBE_FLAG_LOW_DELAY);
  // ffmpeg marks its advanced-simple layers with verid 5.
  EXPECT_EQ(probe("mpeg4_1280x720_qpel.cfg").arInfo[VIDPROBE_OFS_LAYER_VERID], 5);
  // 0x11 is the advanced simple object type; 0xF5 below is level 5 of the matching profile.
  EXPECT_EQ(probe("mpeg4_1280x720_qpel.cfg").arInfo[VIDPROBE_OFS_OBJECT_TYPE], 0x11);
  EXPECT_EQ(probe("mpeg4_1920x1080_asp.cfg").arInfo[VIDPROBE_OFS_PROFILE_LEVEL], 0xF5);
}

TEST(VidProbe, ReadsFromTheFirstHeaderPresent) {
  const CBytes& full = EncoderConfig("mpeg4_1920x1080.cfg").arBytes;
  // Parsing may start at any of the four headers. The flags must name just the headers met before
  // the layer, so cutting one off the front clears its flag.
  struct {
    uint8_t nFirstCode;
    uint8_t nFlags;
  } cases[] = {
      {0xB0, VIDPROBE_FLAG_SEQUENCE | VIDPROBE_FLAG_VISUAL_OBJECT | VIDPROBE_FLAG_VIDEO_OBJECT},
      {0xB5, VIDPROBE_FLAG_VISUAL_OBJECT | VIDPROBE_FLAG_VIDEO_OBJECT},
      {0x00, VIDPROBE_FLAG_VIDEO_OBJECT},
      {0x20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from code " << std::hex << int{c.nFirstCode});
    const size_t start = FindCode(full, c.nFirstCode);
    ASSERT_LT(start, full.size());
    // Two more zeros in front of the start code must not matter; the input then begins 00 00 00 00
    // 01.
    for (size_t zeros : {0, 2}) {
      CBytes bytes(zeros, 0);
      bytes.insert(bytes.end(), full.begin() + static_cast<long>(start), full.end());
      const auto r = Probe(bytes);
      ASSERT_EQ(r.nResult, VIDPROBE_OK);
      EXPECT_EQ(r.Width(), 1920u);
      EXPECT_EQ(r.Height(), 1080u);
      EXPECT_EQ(r.arInfo[VIDPROBE_OFS_FLAGS] & 0x07, c.nFlags);
    }
  }
  // The video object start code may be left out; user data may stand between headers.
  _struct_layer_fields f;
  CBytes noVideoObject = BuildConfig(f);
  const size_t vo = FindCode(noVideoObject, 0x00);
  // Removes exactly the four bytes of the video object start code, leaving the visual object
  // directly before the layer.
  noVideoObject.erase(noVideoObject.begin() + static_cast<long>(vo), noVideoObject.begin() + static_cast<long>(vo) + 4);
  EXPECT_EQ(Probe(noVideoObject).nResult, VIDPROBE_OK);
  CBytes withUserData = {0, 0, 1, 0xB2, 'L', 'a', 'v', 'c'};
  const CBytes plain = BuildConfig(f);
  withUserData.insert(withUserData.end(), plain.begin(), plain.end());
  const size_t layer = FindCode(withUserData, 0x20);
  // This user data ends in three zeros that run into the 00 00 01 of the layer, so the start code
  // must be found after a run of five zeros.
  withUserData.insert(withUserData.begin() + static_cast<long>(layer), {0, 0, 1, 0xB2, 'x', 0, 0, 0});
  const auto r = Probe(withUserData);
  ASSERT_EQ(r.nResult, VIDPROBE_OK);
  EXPECT_EQ(r.Width(), 352u);
}

TEST(VidProbe, LayerFieldsBuiltByHand) {
  // The three fixed-rate rows make the increment 15, 1 and 16 bits wide. A wrong width in the
  // library would show up as a wrong size, since width and height follow the increment.
  struct {
    const char* pszName;
    _struct_layer_fields f;
  } cases[] = {
      {"plain", {}},
      {"vbv and chroma", [] { _struct_layer_fields f; f.bVolControl = true; f.bVbv = true; f.bLowDelay = false; f.nChroma = 1; return f; }()},
      {"fixed rate 30000", [] { _struct_layer_fields f; f.nResolution = 30000; f.bFixedRate = true; f.nFixedIncrement = 1001; return f; }()},
      {"fixed rate 1", [] { _struct_layer_fields f; f.nResolution = 1; f.bFixedRate = true; f.nFixedIncrement = 1; return f; }()},
      {"fixed rate 65535", [] { _struct_layer_fields f; f.nResolution = 65535; f.bFixedRate = true; f.nFixedIncrement = 40000; return f; }()},
      {"layer verid 2", [] { _struct_layer_fields f; f.nVerid = 2; return f; }()},
      {"largest size", [] { _struct_layer_fields f; f.nWidth = 8191; f.nHeight = 8191; return f; }()},
      {"object type 17", [] { _struct_layer_fields f; f.nObjectType = 0x11; return f; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const auto r = Probe(BuildConfig(c.f));
    ASSERT_EQ(r.nResult, VIDPROBE_OK);
    EXPECT_EQ(r.Width(), c.f.nWidth);
    EXPECT_EQ(r.Height(), c.f.nHeight);
    EXPECT_EQ(r.Word(VIDPROBE_OFS_TIME_RESOLUTION), c.f.nResolution);
    // Without a fixed rate the increment is not in the stream and must be reported as 0.
    EXPECT_EQ(r.Word(VIDPROBE_OFS_FIXED_TIME_INCREMENT), c.f.bFixedRate ? c.f.nFixedIncrement : 0u);
    EXPECT_EQ(r.arInfo[VIDPROBE_OFS_OBJECT_TYPE], c.f.nObjectType);
    EXPECT_EQ(r.arInfo[VIDPROBE_OFS_LAYER_VERID], c.f.nVerid >= 0 ? c.f.nVerid : 1);
    EXPECT_EQ(bool(r.arInfo[VIDPROBE_OFS_FLAGS] & VIDPROBE_FLAG_VBV), c.f.bVbv);
    EXPECT_EQ(bool(r.arInfo[VIDPROBE_OFS_FLAGS] & VIDPROBE_FLAG_FIXED_RATE), c.f.bFixedRate);
  }
}

TEST(VidProbe, EveryCutBeforeTheHeightIsTruncated) {
  for (const char* name : {"mpeg4_1920x1080.cfg", "mpeg4_720x480_par.cfg", "mpeg4_177x97.cfg"}) {
    SCOPED_TRACE(name);
    const CBytes& full = EncoderConfig(name).arBytes;
    size_t shortest = 0;
    // Runs up to and including the full length, so the uncut file is tested too.
    for (size_t n = 0; n <= full.size(); ++n) {
      const CBytes cut(full.begin(), full.begin() + static_cast<long>(n));
      const int result = Probe(cut).nResult;
      if (result == VIDPROBE_OK) {
        // Keeps the first length that succeeds. Once it is set, a failure at a greater length
        // breaks the rule that more bytes never hurt.
        shortest = shortest ? shortest : n;
      } else {
        SCOPED_TRACE(n);
        EXPECT_EQ(shortest, 0u) << "a longer cut failed after a shorter one succeeded";
        // Fewer than four bytes cannot hold a whole start code, so the format is still unknown;
        // from four on, the input is recognised but incomplete.
        EXPECT_EQ(result, n < 4 ? VIDPROBE_UNKNOWN : VIDPROBE_TRUNCATED);
      }
    }
    // The size must fit into the 32 bytes of a recording file header.
    EXPECT_GT(shortest, FindCode(full, 0x20) + 4);
    EXPECT_LE(shortest, 32u);
  }
}

TEST(VidProbe, DamagedConfigurationsAreMalformed) {
  int markers = 0;
  _struct_layer_fields all;
  all.bVolControl = true;
  all.bVbv = true;
  all.bFixedRate = true;
  BuildConfig(all, &markers);
  // Five markers belong to the VBV part and five to the rest of the layer. The count guards the
  // loop below against a change in BuildConfig that drops some.
  ASSERT_EQ(markers, 10);
  for (int i = 0; i < markers; ++i) {
    SCOPED_TRACE(testing::Message() << "marker " << i);
    _struct_layer_fields f = all;
    f.nZeroMarker = i;
    EXPECT_EQ(Probe(BuildConfig(f)).nResult, VIDPROBE_MALFORMED);
  }
  auto with = [](auto change) {
    _struct_layer_fields f;
    change(f);
    return BuildConfig(f);
  };
  const CBytes good = BuildConfig({});
  const size_t layer = FindCode(good, 0x20);
  // Four bytes of start code and one of profile. The next piece runs from there to the layer and
  // so includes the video object start code.
  const CBytes sequence(good.begin(), good.begin() + 5);
  const CBytes visual(good.begin() + 5, good.begin() + static_cast<long>(layer));
  const CBytes layerOnly(good.begin() + static_cast<long>(layer), good.end());
  auto join = [](std::initializer_list<CBytes> parts) {
    CBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const CBytes gov = {0, 0, 1, 0xB3, 0x00, 0x10, 0x07};
  // Zero values, headers out of order, and a layer that ends too early. In the last row nine bytes
  // leave 40 bits after the start code; the width begins after 37, so only 3 of its 13 bits are
  // there. As another start code follows, more input could not complete it, hence malformed and
  // not truncated.
  struct {
    const char* pszName;
    CBytes bytes;
  } cases[] = {
      {"width 0", with([](auto& f) { f.nWidth = 0; })},
      {"height 0", with([](auto& f) { f.nHeight = 0; })},
      {"time resolution 0", with([](auto& f) { f.nResolution = 0; })},
      {"visual object before sequence", join({visual, sequence, layerOnly})},
      {"sequence straight to layer", join({sequence, layerOnly})},
      {"two sequences", join({sequence, sequence, visual, layerOnly})},
      {"group of pictures before the layer", join({sequence, visual, gov, layerOnly})},
      {"layer cut short by the next start code", join({CBytes(layerOnly.begin(), layerOnly.begin() + 9), gov})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(Probe(c.bytes).nResult, VIDPROBE_MALFORMED);
  }
}

TEST(VidProbe, OtherInputsAreUnknown) {
  auto with = [](auto change) {
    _struct_layer_fields f;
    change(f);
    return BuildConfig(f);
  };
  // The visual object payload byte: no identifier, type 1, no signal type, stuffing.
  CBytes stillTexture = BuildConfig({});
  // Pins the position, 5 bytes of sequence and 4 of start code, before the byte is overwritten.
  // 0x11 is 0 0010 0 01, the same layout with type 2.
  ASSERT_EQ(stillTexture[9], 0x09);
  stillTexture[9] = 0x11;  // visual_object_type 2, still texture
  CBytes studio = BuildConfig({});
  // Byte 4 is the profile byte right after the sequence start code.
  studio[4] = 0xE1;
  // These are well-formed data of another kind or of an unsupported kind, as opposed to damaged
  // ones. A group of pictures on its own is unknown, while the same bytes after the headers are
  // malformed in the test above. Text in front makes the input unknown even though a start code
  // follows.
  struct {
    const char* pszName;
    CBytes bytes;
  } cases[] = {
      {"empty", {}},
      {"zeros", CBytes(32, 0)},
      {"H.264 parameter set", {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0xC8}},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}},
      {"text before the start code", {'x', 0, 0, 1, 0xB0, 0x01}},
      {"group of pictures", {0, 0, 1, 0xB3, 0x00, 0x10, 0x07}},
      {"still texture object", stillTexture},
      {"studio profile", studio},
      {"studio object type", with([](auto& f) { f.nObjectType = 0x0F; })},
      {"binary shape", with([](auto& f) { f.nShape = 1; })},
      {"grey-scale shape", with([](auto& f) { f.nShape = 3; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(Probe(c.bytes).nResult, VIDPROBE_UNKNOWN);
  }
}

TEST(VidProbe, FailureLeavesTheResultBlockAndArgumentsAreChecked) {
  const CBytes good = EncoderConfig("mpeg4_320x240.cfg").arBytes;
  uint8_t info[VIDPROBE_INFO_SIZE];
  // The fill pattern makes a partial write visible: a failed call must leave each byte at 0xAB.
  std::fill(std::begin(info), std::end(info), 0xAB);
  EXPECT_EQ(gGetStreamInfo(good.data(), 20, info), VIDPROBE_TRUNCATED);
  EXPECT_TRUE(std::all_of(std::begin(info), std::end(info), [](uint8_t b) { return b == 0xAB; }));
  // Each of these calls spoils one argument: null input, negative length, null result block.
  EXPECT_EQ(gGetStreamInfo(nullptr, 32, info), VIDPROBE_BAD_ARGS);
  EXPECT_EQ(gGetStreamInfo(good.data(), -1, info), VIDPROBE_BAD_ARGS);
  EXPECT_EQ(gGetStreamInfo(good.data(), 32, nullptr), VIDPROBE_BAD_ARGS);
}

// Every single-bit change of real configurations: no read outside the
// bytes (the sanitizer build checks), and a success always has a size.
TEST(VidProbe, BitFlipsNeverReadOutside) {
  for (const char* name : {"mpeg4_1920x1080.cfg", "mpeg4_720x480_par.cfg", "mpeg4_352x288_bframes.cfg"}) {
    SCOPED_TRACE(name);
    const CBytes field = AsHeaderField(EncoderConfig(name).arBytes);
    // Bit 0 is the highest bit of the first byte; bit 10, for example, is mask 0x20 in byte 1. The
    // 32-byte field gives 256 variants for each file.
    for (size_t bit = 0; bit < field.size() * 8; ++bit) {
      CBytes bytes = field;
      bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      const auto r = Probe(bytes);
      // A flipped bit may turn the input into any of the ordinary outcomes, so only the range of
      // the code is checked.
      ASSERT_GE(r.nResult, VIDPROBE_OK);
      ASSERT_LE(r.nResult, VIDPROBE_MALFORMED);
      if (r.nResult == VIDPROBE_OK) {
        ASSERT_GT(r.Width(), 0u);
        ASSERT_GT(r.Height(), 0u);
        // The size fields are 13 bits wide, so a value of 8192 or more could not have come from
        // them.
        ASSERT_LT(r.Width(), 8192u);
        ASSERT_LT(r.Height(), 8192u);
      }
    }
  }
}
