// DecodeJpegFrame, the resolution codes and the JPEG code of one picture,
// on pictures made with libjpeg's compressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FrameProbe.h"
#include "JpegFrame.h"
#include "JpegMaker.h"
#include "ResolutionCode.h"

namespace {

using CBytes = std::vector<uint8_t>;
using m4test::_struct_jpeg_make;
using m4test::MakeJpeg;

_struct_jpeg_make Make(int width, int height) {
  _struct_jpeg_make make;
  make.nWidth = width;
  make.nHeight = height;
  return make;
}

// Decodes a heap copy of exactly the given bytes, so that the sanitizer
// build sees any read past the end.
int Decode(const CBytes& bytes, _struct_jpeg_frame& frame) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  frame.data = copy.get();
  frame.data_size = bytes.size();
  const int result = DecodeJpegFrame(frame);
  frame.data = nullptr;
  return result;
}

// The code the full decode gives: the decoded size, or 640 x 480 after a failure.
int FullDecodeCode(const CBytes& bytes) {
  _struct_jpeg_frame frame;
  return Decode(bytes, frame) == 0 ? GetResolutionCode(frame.width, frame.height) : GetResolutionCode(640, 480);
}

size_t FindMarker(const CBytes& bytes, uint8_t marker) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) {
      return i;
    }
  }
  return bytes.size();
}

// Writes another size into the frame header (SOF0 or SOF2).
CBytes WithAnnouncedSize(CBytes bytes, int width, int height) {
  size_t sof = FindMarker(bytes, 0xC0);
  if (sof == bytes.size()) {
    sof = FindMarker(bytes, 0xC2);
  }
  bytes.at(sof + 5) = static_cast<uint8_t>(height >> 8);
  bytes.at(sof + 6) = static_cast<uint8_t>(height);
  bytes.at(sof + 7) = static_cast<uint8_t>(width >> 8);
  bytes.at(sof + 8) = static_cast<uint8_t>(width);
  return bytes;
}

CBytes Cut(const CBytes& bytes, size_t length) { return CBytes(bytes.begin(), bytes.begin() + static_cast<long>(length)); }

struct _struct_decode_case {
  std::string strName;
  CBytes arBytes;
  int nResult;
  int nWidth, nHeight;            // decoded
  int nImageWidth, nImageHeight;  // announced
};

std::vector<_struct_decode_case> DecodeCases() {
  const CBytes hd = MakeJpeg(Make(1280, 720));
  const CBytes small = MakeJpeg(Make(320, 240));
  auto with = [](_struct_jpeg_make make, auto change) {
    change(make);
    return MakeJpeg(make);
  };
  return {
      {"1280x720", hd, 0, 1280, 720, 1280, 720},
      {"720x483 loses its last row", MakeJpeg(Make(720, 483)), 0, 720, 482, 720, 483},
      {"odd width 4:2:2", with(Make(321, 241), [](auto& m) { m.nVSamp = 1; }), 0, 321, 240, 321, 241},
      {"4:4:4", with(Make(64, 48), [](auto& m) { m.nHSamp = m.nVSamp = 1; }), 0, 64, 48, 64, 48},
      {"progressive", with(Make(1920, 1080), [](auto& m) { m.bProgressive = true; }), 0, 1920, 1080, 1920, 1080},
      {"restart markers", with(Make(352, 288), [](auto& m) { m.nRestartRows = 1; }), 0, 352, 288, 352, 288},
      {"one row", MakeJpeg(Make(16, 1)), 0, 16, 0, 16, 1},
      {"cut in half: the library warns and finishes", Cut(hd, hd.size() / 2), 0, 1280, 720, 1280, 720},
      {"cut right after the scan header", Cut(small, FindMarker(small, 0xDA) + 14), 0, 320, 240, 320, 240},
      {"greyscale cannot become YCbCr", with(Make(1280, 720), [](auto& m) { m.nComponents = 1; }), -1, 0, 0, 0, 0},
      {"RGB-coded colour", with(Make(64, 48), [](auto& m) { m.bRgbColorSpace = true; }), -1, 0, 0, 0, 0},
      {"CMYK", with(Make(64, 48), [](auto& m) { m.nComponents = 4; }), -1, 0, 0, 0, 0},
      {"empty", {}, -1, 0, 0, 0, 0},
      {"cut before the frame header", Cut(small, FindMarker(small, 0xC0)), -1, 0, 0, 0, 0},
      {"not a JPEG", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, -1, 0, 0, 0, 0},
      {"announces 60000 x 60000", WithAnnouncedSize(small, 60000, 60000), -1, 0, 0, 0, 0},
      {"progressive, announces 30000 x 30000",
       WithAnnouncedSize(with(Make(64, 48), [](auto& m) { m.bProgressive = true; }), 30000, 30000), -1, 0, 0, 0, 0},
  };
}

}  // namespace

TEST(DecodeJpegFrame, TableOfPictures) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.strName);
    _struct_jpeg_frame frame;
    ASSERT_EQ(Decode(c.arBytes, frame), c.nResult);
    if (c.nResult != 0) {
      EXPECT_EQ(frame.image, nullptr);
      EXPECT_EQ(frame.image_size, 0u);
      continue;
    }
    EXPECT_EQ(frame.width, c.nWidth);
    EXPECT_EQ(frame.height, c.nHeight);
    EXPECT_EQ(frame.image_width, c.nImageWidth);
    EXPECT_EQ(frame.image_height, c.nImageHeight);
    const size_t chroma = static_cast<size_t>((c.nWidth + 1) / 2) * static_cast<size_t>(c.nHeight / 2);
    EXPECT_EQ(frame.image_size, static_cast<size_t>(c.nWidth) * c.nHeight + 2 * chroma);
    EXPECT_TRUE(frame.image != nullptr);
  }
}

// Without an image kept, every picture decodes to the same result and size.
TEST(DecodeJpegFrame, WithoutImageSameResultAndSize) {
  for (const auto& c : DecodeCases()) {
    SCOPED_TRACE(c.strName);
    _struct_jpeg_frame frame;
    frame.no_image = 1;
    ASSERT_EQ(Decode(c.arBytes, frame), c.nResult);
    EXPECT_EQ(frame.image, nullptr);
    EXPECT_EQ(frame.image_size, 0u);
    if (c.nResult != 0) continue;
    EXPECT_EQ(frame.width, c.nWidth);
    EXPECT_EQ(frame.height, c.nHeight);
    EXPECT_EQ(frame.image_width, c.nImageWidth);
    EXPECT_EQ(frame.image_height, c.nImageHeight);
  }
}

// Flat 8 x 8 tiles of known colours at the best quality and without chroma
// subsampling decode to the colours' YCbCr values; the odd width makes the
// last chroma column one pixel wide.
TEST(DecodeJpegFrame, PlanesHoldLumaAndTwoByTwoChromaMeans) {
  const uint8_t colours[][3] = {{255, 0, 0}, {0, 200, 40}, {20, 30, 230}, {240, 240, 20}, {128, 128, 128}};
  auto tile = [&](int x, int y) { return colours[(x / 8 + 2 * (y / 8)) % 5]; };
  _struct_jpeg_make make = Make(41, 24);
  make.nQuality = 100;
  make.nHSamp = make.nVSamp = 1;
  make.fnPixel = [&](int x, int y, uint8_t* rgb) { std::copy(tile(x, y), tile(x, y) + 3, rgb); };
  const CBytes bytes = MakeJpeg(make);

  for (int gray : {0, 1}) {
    SCOPED_TRACE(gray ? "gray" : "colour");
    _struct_jpeg_frame frame;
    frame.full_quality = 1;
    frame.gray = gray;
    ASSERT_EQ(Decode(bytes, frame), 0);
    ASSERT_EQ(frame.width, 41);
    ASSERT_EQ(frame.height, 24);
    const int cw = 21;
    const uint8_t* yPlane = frame.image.get();
    const uint8_t* cbPlane = yPlane + 41 * 24;
    const uint8_t* crPlane = cbPlane + cw * 12;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 41; ++x) {
        int ey, ecb, ecr;
        m4test::RgbToYCbCr(tile(x, y), ey, ecb, ecr);
        ASSERT_NEAR(yPlane[y * 41 + x], ey, 2) << x << "," << y;
        if (x % 2 == 0 && y % 2 == 0) {
          ASSERT_NEAR(cbPlane[(y / 2) * cw + x / 2], gray ? 128 : ecb, 2) << x << "," << y;
          ASSERT_NEAR(crPlane[(y / 2) * cw + x / 2], gray ? 128 : ecr, 2) << x << "," << y;
        }
      }
    }
  }
}

TEST(DecodeJpegFrame, ScaleAppliesOnlyToTheFastSettings) {
  const CBytes bytes = MakeJpeg(Make(1280, 720));
  struct {
    int nDenom, nFullQuality, nNoDither;
    int nWidth, nHeight;
  } cases[] = {
      {0, 0, 0, 1280, 720}, {2, 0, 0, 640, 360}, {4, 0, 1, 320, 180},
      {8, 0, 0, 160, 90},   {8, 1, 0, 1280, 720}, {1, 0, 0, 1280, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "1/" << c.nDenom << " full " << c.nFullQuality);
    _struct_jpeg_frame frame;
    frame.scale_denom = c.nDenom;
    frame.full_quality = c.nFullQuality;
    frame.no_dither = c.nNoDither;
    ASSERT_EQ(Decode(bytes, frame), 0);
    EXPECT_EQ(frame.width, c.nWidth);
    EXPECT_EQ(frame.height, c.nHeight);
    EXPECT_EQ(frame.image_width, 1280);
    EXPECT_EQ(frame.image_height, 720);
  }
}

TEST(ResolutionCode, KnownSizesAndEveryCodeOnce) {
  EXPECT_EQ(GetResolutionCode(1920, 1080), 18);
  EXPECT_EQ(GetResolutionCode(1280, 720), 28);
  EXPECT_EQ(GetResolutionCode(720, 483), 44);
  EXPECT_EQ(GetResolutionCode(720, 482), 0);
  EXPECT_EQ(GetResolutionCode(2816, 2816), 73);
  EXPECT_EQ(GetResolutionCode(320, 320), 82);
  EXPECT_EQ(GetResolutionCode(640, 480), 0);
  EXPECT_EQ(GetResolutionCode(480, 640), 0);
  EXPECT_EQ(GetResolutionCode(0, 0), 0);
  EXPECT_EQ(GetResolutionCode(-320, 240), 0);
  // Every code from 1 to 82 belongs to exactly one size.
  std::multiset<int> codes;
  for (int w = 0; w <= 8192; w += 2) {
    for (int h : {90, 96, 120, 144, 180, 200, 240, 288, 300, 320, 350, 360, 400, 480, 483, 486, 540, 576, 600, 624,
                  640, 720, 750, 768, 800, 864, 870, 900, 960, 1024, 1050, 1080, 1152, 1200, 1280, 1440, 1536, 1600,
                  1728, 1920, 2048, 2160, 2400, 2816, 2880, 2992, 3000, 4320}) {
      if (const int code = GetResolutionCode(w, h)) {
        codes.insert(code);
      }
    }
  }
  EXPECT_EQ(codes.size(), 82u);
  EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).size(), 82u);
  EXPECT_EQ(*codes.begin(), 1);
  EXPECT_EQ(*codes.rbegin(), 82);
}

// The JPEG code skips the decode for sizes without a code and finds the
// outcome of the others at 1/8 of the size; it must give the code of the
// full decode for every picture, damaged ones included, and the reduced
// decode must meet the same warnings (they reach the library's output).
TEST(JpegFrameResolutionCode, SameCodeAsTheFullDecode) {
  std::vector<CBytes> inputs;
  for (const auto& c : DecodeCases()) {
    inputs.push_back(c.arBytes);
  }
  inputs.push_back(MakeJpeg(Make(640, 480)));
  inputs.push_back(MakeJpeg(Make(1920, 1080)));
  inputs.push_back(MakeJpeg(Make(720, 486)));
  inputs.push_back(MakeJpeg(Make(1281, 720)));
  // An odd height is decoded one row lower, into a size of the table.
  inputs.push_back(MakeJpeg(Make(1280, 721)));
  // Greyscale in a size of the table: decoding fails, and the code is 0.
  _struct_jpeg_make grey = Make(320, 240);
  grey.nComponents = 1;
  inputs.push_back(MakeJpeg(grey));
  // Cuts and byte changes of small pictures of a listed size: 4:2:0, and
  // 4:4:4, 4:2:2 and progressive ones of an odd height, where the full
  // decode leaves the last row of MCUs unread; with restart markers.
  std::vector<CBytes> smalls;
  smalls.push_back(MakeJpeg(Make(160, 120)));
  for (int variant = 0; variant < 4; ++variant) {
    _struct_jpeg_make make = Make(160, 121);
    make.nHSamp = variant == 1 ? 2 : 1;
    make.nVSamp = 1;
    make.bProgressive = variant == 2;
    make.nRestartRows = variant == 3 ? 2 : 0;
    smalls.push_back(MakeJpeg(make));
  }
  for (size_t k = 0; k < smalls.size(); ++k) {
    // Every header byte of the first; the others differ in their scans.
    const CBytes& small = smalls[k];
    const size_t scan = FindMarker(small, 0xDA) + 14;
    const size_t headerStep = k == 0 ? 1 : 7;
    for (size_t n = 0; n <= small.size(); n += n < scan ? 3 * headerStep : 29) {
      inputs.push_back(Cut(small, n));
    }
    for (size_t i = 0; i < small.size(); i += i < scan ? headerStep : 23) {
      for (uint8_t value : {uint8_t{0xFF}, uint8_t(small[i] ^ 0x11)}) {
        CBytes changed = small;
        changed[i] = value;
        inputs.push_back(changed);
      }
    }
  }
  std::set<int> warned;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    _struct_jpeg_frame full;
    full.no_image = 1;
    const int fullResult = Decode(inputs[i], full);
    _struct_jpeg_frame reduced;
    reduced.outcome_only = 1;
    ASSERT_EQ(Decode(inputs[i], reduced), fullResult);
    ASSERT_EQ(reduced.warnings, full.warnings);
    EXPECT_FALSE(reduced.image);
    if (fullResult == 0) {
      ASSERT_EQ(reduced.width, full.width);
      ASSERT_EQ(reduced.height, full.height);
    }
    warned.insert(full.warnings > 0 ? 1 : 0);
  }
  EXPECT_EQ(warned.size(), 2u);
  std::set<int> seen;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const CBytes& bytes = inputs[i];
    const int expected = FullDecodeCode(bytes);
    seen.insert(expected);
    ASSERT_EQ(GetJpegFrameResolutionCode(bytes.empty() ? nullptr : bytes.data(), bytes.size()), expected);
  }
  // The inputs reach both decoded codes and failures.
  EXPECT_TRUE(seen.count(0));
  EXPECT_TRUE(seen.count(2));
  EXPECT_TRUE(seen.count(28));
  EXPECT_TRUE(seen.count(18));
}

// The library's messages go to standard error, except on a thread where a
// counter lives: there they are only counted (nested counters count apart).
TEST(JpegMessageCounter, CountsInsteadOfWritingOnItsThread) {
  const std::vector<uint8_t> notJpeg(64, 0x5a);
  _struct_jpeg_frame frame;
  frame.data = notJpeg.data();
  frame.data_size = notJpeg.size();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DecodeJpegFrame(frame), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a JPEG file"), std::string::npos);

  testing::internal::CaptureStderr();
  {
    CJpegMessageCounter outer;
    EXPECT_EQ(DecodeJpegFrame(frame), -1);
    {
      CJpegMessageCounter inner;
      int width = 0;
      int height = 0;
      EXPECT_EQ(ReadJpegFrameSize(notJpeg.data(), notJpeg.size(), width, height), -1);
      EXPECT_EQ(inner.Count(), 1);
    }
    EXPECT_EQ(outer.Count(), 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
