#include "FrameProbe.h"

#include "JpegFrame.h"
#include "ResolutionCode.h"

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

}  // namespace

int GetJpegFrameResolutionCode(const uint8_t* data, size_t size) {
  // At full size the decoded width is the announced one and the decoded
  // height the announced one rounded down to even. When that size has no
  // code, a successful decode gives 0, and so does a failed one (640 x 480).
  int announcedWidth = 0;
  int announcedHeight = 0;
  if (ReadJpegFrameSize(data, size, announcedWidth, announcedHeight) != 0 ||
      GetResolutionCode(announcedWidth, announcedHeight & ~1) == 0) {
    return 0;
  }
  _struct_jpeg_frame frame;
  frame.data = data;
  frame.data_size = size;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  if (DecodeJpegFrame(frame) == 0) {
    width = frame.width;
    height = frame.height;
  }
  return GetResolutionCode(width, height);
}
