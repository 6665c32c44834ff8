// One fuzzing input for the two outside-input paths of frame probing: MPEG-4
// decoder configurations (to gGetStreamInfo) and JPEG pictures (to
// DecodeJpegFrame). The first byte chooses the path and the decoding options;
// the rest is the configuration or the picture.
//
//   first byte even: configuration bytes; odd: a JPEG picture.
//
// Aborts when a check fails: a configuration read as valid without a picture
// size, or the JPEG code with its size check giving another code than the
// full decode.
#pragma once

#include <cstddef>
#include <cstdint>

int ProbeFuzzOne(const uint8_t* data, size_t size);
