// Writes the seed inputs of the recording-file fuzz target into a folder:
// small files of every codec, whole and with each damage the repair handles.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ZelWriter.h"

namespace {

// The same day, hour and minute as the record that the recording-file target stores its input
// under.
FILETIME64 At(int second, int ms = 0) { return MakeFileTime(2017, 1, 17, 10, 15, second, ms); }

// Pictures lie at 100 ms and sounds at 300 ms of each second, so they alternate: Jpeg(3, 2) has
// pictures at 0.1, 1.1 and 2.1 s and sounds at 0.3 and 1.3 s. The times are set once all frames
// are in, because they come from them.
CZelBuilder Jpeg(int frames, int sounds) {
  CZelBuilder b(kCodecJpeg);
  for (int i = 0; i < frames; ++i) b.AddFrame(MakeJpegFrame(16, 8, 50, static_cast<uint32_t>(i)), At(i, 100));
  for (int i = 0; i < sounds; ++i) b.AddSound(std::string(24, 's'), At(i, 300));
  b.SetTimesFromFrames();
  b.SetExtInfo(2, 1, 2, 3);
  return b;
}

// Entries are ten seconds apart and the last one falls on second 59: four entries give 29, 39, 49
// and 59. Six is the most that fits, starting at 9; a seventh would start at second -1. For MPEG-4
// the picture count does not shape the frame data, so callers pass 1.
CZelBuilder Group(uint8_t codec, int entries, int pictures, int sounds) {
  CZelBuilder b(codec);
  for (int i = 0; i < entries; ++i) {
    const uint32_t seed = static_cast<uint32_t>(i);
    b.AddFrame(codec == kCodecMpeg4 ? MakeMpeg4Frame(30 + 3 * static_cast<size_t>(i), seed)
                                    : MakeH264Group(pictures, 12 + static_cast<size_t>(i), seed),
               At(i * 10 + 59 - entries * 10 + 10), pictures - 1);
  }
  for (int i = 0; i < sounds; ++i) b.AddSound(std::string(10, 'a'), At(i, 500));
  b.SetTimesFromFrames();
  if (codec != kCodecMpeg4) b.SetPictureSize(64, 48);
  return b;
}

// Holds a function rather than a finished builder, so each file is only built when main comes to
// it.
struct _struct_seed {
  const char* name;
  std::function<CZelBuilder()> make;
};

// Every seed file: its name and how it is made.
std::vector<_struct_seed> Seeds() {
  return {
      {"jpeg_complete", [] { return Jpeg(3, 2); }},
      {"jpeg_end_time_zero",
       [] {
         CZelBuilder b = Jpeg(3, 1);
         // Has to follow Jpeg, which sets the times from the frames and would overwrite the zero.
         b.m_header.end_time = 0;
         return b;
       }},
      {"jpeg_cut_in_frame",
       [] {
         CZelBuilder b = Jpeg(4, 2);
         // Ends the file 20 bytes after the start of the third of four frames, so that this
         // picture is only there in part.
         b.m_llCutSize = b.FrameFilePos(2) + 20;
         return b;
       }},
      {"jpeg_frames_moved",
       [] {
         CZelBuilder b = Jpeg(3, 1);
         b.m_strDataLead = "junk";
         // The third picture's data comes before the second's, so the order in the file is no
         // longer the order of the times.
         b.m_arDataOrder = {0, 2, 1};
         return b;
       }},
      {"jpeg_thumbnail",
       [] {
         CZelBuilder b = Jpeg(2, 0);
         // The picture carries a whole smaller JPEG inside, so a search for picture starts also
         // meets one that is not a frame of its own.
         b.m_arFrame[1].data = std::make_shared<const std::string>(
             EmbedJpegThumbnail(MakeJpegFrame(16, 8, 50, 5), MakeJpegFrame(8, 8, 30, 6)));
         b.m_arDamaged = {0};
         return b;
       }},
      {"mpeg4_complete", [] { return Group(kCodecMpeg4, 4, 1, 2); }},
      {"mpeg4_shortened",
       [] {
         CZelBuilder b = Group(kCodecMpeg4, 5, 1, 1);
         b.m_arShortened = {{2, 7}};
         return b;
       }},
      {"h264_groups", [] { return Group(kCodecH264, 3, 3, 0); }},
      {"h264_shortened_sound",
       [] {
         CZelBuilder b = Group(kCodecH264Alt, 4, 2, 2);
         b.m_arShortened = {{1, 5}};
         b.m_header.end_time = 0;
         return b;
       }},
      {"h264_single_group", [] { return Group(kCodecH264, 1, 30, 1); }},
      {"other_codec_trailing",
       [] {
         CZelBuilder b = Group(kCodecH264, 2, 1, 0);
         // Only the header's codec changes; the frames stay the H.264 groups they were built as.
         b.m_header.codec = 7;
         b.m_strTrailing = "tail";
         return b;
       }},
      // Frame probing: a first picture of a size with a resolution code, and
      // the first 32 bytes of an ffmpeg-made MPEG-4 configuration (320 x 240).
      {"jpeg_probe_160x120",
       [] {
         CZelBuilder b(kCodecJpeg);
         for (int i = 0; i < 2; ++i) b.AddFrame(MakeJpegFrame(160, 120, 30, static_cast<uint32_t>(i)), At(i, 100));
         b.SetTimesFromFrames();
         return b;
       }},
      {"mpeg4_probe_config",
       [] {
         CZelBuilder b = Group(kCodecMpeg4, 2, 1, 0);
         // The length must be given: the bytes begin with a zero, where std::string would
         // otherwise end and stay empty.
         b.SetCodecConfig(std::string("\x00\x00\x01\xB0\x01\x00\x00\x01\xB5\x89\x13\x00\x00\x01\x00\x00"
                                      "\x00\x01\x20\x00\xC4\x8D\x88\x00\x0D\x0A\x04\x1E\x14\x43\x00\x00",
                                      32));
         return b;
       }},
      {"mpeg4_sound_tail_missing",
       [] {
         CZelBuilder b = Group(kCodecMpeg4, 2, 1, 3);
         // Worked out from the builder's own size, so the cut stays six bytes from the end if the
         // frames change.
         b.m_llCutSize = b.CompleteSize() - 6;
         return b;
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  for (const auto& seed : Seeds()) {
    // The first file that cannot be written ends the run with 1; those written before it stay.
    if (seed.make().Write(folder + "/" + seed.name + ".zel") != 0) {
      std::fprintf(stderr, "cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
