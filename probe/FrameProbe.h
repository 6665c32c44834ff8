// Frame probing: the picture size of a recording file as a resolution code.
#pragma once

#include <cstddef>
#include <cstdint>

// The resolution code of one JPEG picture: the size DecodeJpegFrame decodes
// (fast settings, full size), or 640 x 480 when it cannot decode the picture.
// A picture whose announced size has no code is not decoded, since either
// way its code is 0.
int GetJpegFrameResolutionCode(const uint8_t* data, size_t size);
