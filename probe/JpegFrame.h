// Decoding of one JPEG picture held in memory into planar YUV 4:2:0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// In/out record of DecodeJpegFrame.
struct _struct_jpeg_frame {
  // in: the compressed picture
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  // out: Y plane of width x height bytes, then the Cb plane and the Cr plane,
  // each of ceil(width / 2) x height / 2 bytes; empty after a failure
  std::unique_ptr<uint8_t[]> image;
  size_t image_size = 0;
  int width = 0;         // decoded width in pixels
  int height = 0;        // decoded height, rounded down to an even number
  int image_width = 0;   // width written in the JPEG header
  int image_height = 0;  // height written in the JPEG header
  // in: decoding options
  int scale_denom = 0;   // above 1: decode at 1/scale_denom of the size
  int full_quality = 0;  // 1: the library's default settings; otherwise the fast ones
  int gray = 0;          // 1: both chroma planes are 128
  int no_dither = 0;     // 1: dithering off
  int no_image = 0;      // 1: every row is decoded as usual, but no image is kept
  // 1 (with the fast settings): the outcome of the full-size decode, found at
  // 1/8 of the size. The same header and scan bytes are read and every
  // coefficient of them is entropy-decoded, so the same errors and warnings
  // arise; only the inverse transform and upsampling work on 1/64 of the
  // pixels. width and height are those of the full-size decode; no image.
  int outcome_only = 0;
  // out: the library's warnings (corrupt data, a cut-off picture)
  int warnings = 0;
};

// Largest decoded picture, in pixels, for which DecodeJpegFrame reserves an
// image (8192 x 8192). A header may announce up to 65500 x 65500 pixels; a
// picture above this counts as one for which no memory is left.
inline constexpr uint64_t kMaxJpegFramePixels = 8192ull * 8192ull;
// Memory the JPEG library may take for its own work (a progressive picture
// keeps all its coefficients), beyond which decoding fails.
inline constexpr long kMaxJpegLibraryMemory = 384L * 1024 * 1024;

// 0 decoded; -1 the JPEG library reported an error, or no memory was left
// for the picture. Warnings of the library (a cut-off picture, corrupt data)
// do not stop decoding. The library's messages go to its standard output
// routine, unless a CJpegMessageCounter or CJpegMessageRoute takes them.
int DecodeJpegFrame(_struct_jpeg_frame& frame);

// The size the header of a JPEG picture announces, read with the same memory
// source as DecodeJpegFrame. 0, or -1 when the header cannot be read.
int ReadJpegFrameSize(const uint8_t* data, size_t size, int& width, int& height);

// While one lives, the JPEG library's messages on this thread (which it
// otherwise writes to standard error) are only counted.
class CJpegMessageCounter {
 public:
  CJpegMessageCounter();
  ~CJpegMessageCounter();
  CJpegMessageCounter(const CJpegMessageCounter&) = delete;
  CJpegMessageCounter& operator=(const CJpegMessageCounter&) = delete;
  int Count() const { return m_nCount; }

 private:
  int m_nCount = 0;
  int* m_pOuter;
};

// While one lives, the JPEG library's messages on this thread (which it
// otherwise writes to standard error) are handed to fnMessage as the
// library's text, one call per message. A CJpegMessageCounter on the same
// thread takes precedence while it lives.
class CJpegMessageRoute {
 public:
  explicit CJpegMessageRoute(std::function<void(const char*)> fnMessage);
  ~CJpegMessageRoute();
  CJpegMessageRoute(const CJpegMessageRoute&) = delete;
  CJpegMessageRoute& operator=(const CJpegMessageRoute&) = delete;

 private:
  std::function<void(const char*)> m_fnMessage;
  const std::function<void(const char*)>* m_pOuter;
};
