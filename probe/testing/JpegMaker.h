// JPEG pictures made with libjpeg's compressor, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace m4test {

struct _struct_jpeg_make {
  int nWidth = 320;
  int nHeight = 240;
  // 1 greyscale, 3 colour (YCbCr, or RGB with bRgbColorSpace), 4 CMYK
  int nComponents = 3;
  bool bRgbColorSpace = false;
  int nQuality = 75;
  // sampling factors of the luma component; the chroma components are 1 x 1
  int nHSamp = 2;
  int nVSamp = 2;
  bool bProgressive = false;
  int nRestartRows = 0;  // restart interval in MCU rows, 0 none
  // colour of a pixel (R, G, B); nullptr: a textured test pattern
  std::function<void(int x, int y, uint8_t* rgb)> fnPixel;
};

std::vector<uint8_t> MakeJpeg(const _struct_jpeg_make& make);

// The JFIF colour conversion, for expected values.
void RgbToYCbCr(const uint8_t* rgb, int& y, int& cb, int& cr);

}  // namespace m4test
