/*
 * Turns one fuzzing input into calls of the frame-probing code and aborts when a result breaks a
 * rule. The lowest bit of the first byte picks the configuration or the JPEG path, and the bytes
 * after it are the payload. On the JPEG path the probe's shortcut is held against the code that a
 * full decode leads to.
 */
#include "ProbeFuzz.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FrameProbe.h"
#include "JpegFrame.h"
#include "ResolutionCode.h"
#include "VidProbe.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void FuzzConfiguration(const uint8_t* data, size_t size) {
  unsigned char info[VIDPROBE_INFO_SIZE] = {};
  // The length is passed as an int, so a larger size is clamped rather than turning negative.
  const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  const int result = gGetStreamInfo(data, length, info);
  Check(result >= VIDPROBE_OK && result <= VIDPROBE_MALFORMED);
  if (result == VIDPROBE_OK) {
    // Low byte first: 0x80 0x07 gives 0x0780, which is 1920.
    const unsigned width = info[VIDPROBE_OFS_WIDTH] | (info[VIDPROBE_OFS_WIDTH + 1] << 8);
    const unsigned height = info[VIDPROBE_OFS_HEIGHT] | (info[VIDPROBE_OFS_HEIGHT + 1] << 8);
    Check(width >= 1 && width <= 8191 && height >= 1 && height <= 8191);
  }
  // As a recording file holds it: the first 32 bytes, zero-padded.
  uint8_t field[32] = {};
  std::memcpy(field, data, size < sizeof(field) ? size : sizeof(field));
  const int code = GetMpeg4ConfigResolutionCode(field, sizeof(field));
  Check(code >= 0 && code <= 82);
}

void FuzzJpeg(uint8_t options, const uint8_t* data, size_t size) {
  // The code used by the probe against the code of the full decode.
  _struct_jpeg_frame full;
  full.data = data;
  full.data_size = size;
  // A failed decode has to lead to the code of 640 x 480, the probe's fallback.
  const int expected =
      DecodeJpegFrame(full) == 0 ? GetResolutionCode(full.width, full.height) : GetResolutionCode(640, 480);
  Check(GetJpegFrameResolutionCode(data, size) == expected);
  if (full.image) {
    Check(full.height % 2 == 0);
    // The chroma width rounds up: 5 x 4 takes 20 + 2 * 3 * 2 = 32 bytes.
    Check(full.image_size == static_cast<size_t>(full.width) * full.height +
                                 2 * static_cast<size_t>((full.width + 1) / 2) * (full.height / 2));
  }
  // The other decoding options.
  if (options & 0x0E) {
    _struct_jpeg_frame frame;
    frame.data = data;
    frame.data_size = size;
    // At least one of these three bits is set here; 0x25 gives scale_denom 2 and gray 1.
    frame.scale_denom = (options >> 1) & 0x07;
    frame.full_quality = (options >> 4) & 1;
    frame.gray = (options >> 5) & 1;
    frame.no_dither = (options >> 6) & 1;
    DecodeJpegFrame(frame);
  }
}

}  // namespace

int ProbeFuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // Exact copies, so that a read past the end is seen by the sanitizers.
  const size_t length = size - 1;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[length > 0 ? length : 1]);
  std::memcpy(payload.get(), data + 1, length);
  if ((data[0] & 1) == 0) {
    FuzzConfiguration(payload.get(), length);
  } else {
    FuzzJpeg(data[0], payload.get(), length);
  }
  return 0;
}
