// Shared fixtures of the recording-file tests.
#pragma once

#include <string>

#include "RecordFileOps.h"
#include "TestSupport.h"
#include "ZelWriter.h"

namespace rftest {

// Time of second s (and ms) of 2017-01-17 10:15.
inline FILETIME64 At(int second, int ms = 0) { return MakeFileTime(2017, 1, 17, 10, 15, second, ms); }

inline std::string ReadTestData(const std::string& name) {
  return m4test::ReadFile(std::string(M4_RECFILE_TESTDATA) + "/" + name);
}

// A JPEG recording of frames pictures, one every 500 ms from second 0.1, with
// sounds blocks of 320 bytes at the same times.
inline CZelBuilder MakeJpegRecording(int frames, int sounds = 0, int width = 64, int height = 48) {
  CZelBuilder builder(kCodecJpeg);
  for (int i = 0; i < frames; ++i) {
    builder.AddFrame(MakeJpegFrame(width, height, 70, static_cast<uint32_t>(i)), At(0, 100) + i * 5000000ULL);
  }
  for (int i = 0; i < sounds; ++i) {
    builder.AddSound(std::string(320, static_cast<char>('a' + i % 26)), At(0, 100) + i * 5000000ULL);
  }
  builder.SetTimesFromFrames();
  builder.SetExtInfo(2, 1, 2, 3);
  return builder;
}

// A recording of a group codec (MPEG-4 or H.264): one entry a second from
// second 0, each a group of pictures pictures.
inline CZelBuilder MakeGroupRecording(uint8_t codec, int entries, int pictures = 1, int sounds = 0) {
  CZelBuilder builder(codec);
  for (int i = 0; i < entries; ++i) {
    const uint32_t seed = static_cast<uint32_t>(i);
    std::string data = codec == kCodecMpeg4 ? MakeMpeg4Frame(400 + 37 * static_cast<size_t>(i), seed)
                                            : MakeH264Group(pictures, 120 + 11 * static_cast<size_t>(i), seed);
    builder.AddFrame(std::move(data), At(i), pictures - 1);
  }
  for (int i = 0; i < sounds; ++i) builder.AddSound(std::string(160, 's'), At(i, 500));
  builder.SetTimesFromFrames();
  if (codec != kCodecMpeg4) builder.SetPictureSize(1920, 1080);
  return builder;
}

}  // namespace rftest
