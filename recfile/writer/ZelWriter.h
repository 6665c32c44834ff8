// Builds recording files (.zel) of every codec, whole or damaged on purpose.
//
// CZelBuilder lays out a header region, a video table and an audio table in
// front of the frame and sound data, exactly as the recorder does, and can
// break each rule that the check and the repair know about: a wrong header
// size, lying counts or table entries, frames that sit elsewhere than their
// table says (moved, exchanged, damaged), a file cut short or carrying
// trailing bytes, a missing end time.
//
// The frame makers produce data with the markers each codec's entries carry:
// real JPEG pictures compressed with libjpeg, MPEG-4 VOPs (00 00 01 B6) and
// H.264 access units that begin with an access-unit delimiter (00 00 01 09,
// then 10 for an intra picture, 30 otherwise), or the frames of a real
// elementary stream split at those markers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RecordFileFormat.h"

// ---------------------------------------------------------------- times

// A FILETIME from calendar fields (no time-zone conversion); 0 when invalid.
FILETIME64 MakeFileTime(int year, int month, int day, int hour, int minute, int second, int milliseconds = 0);

// ---------------------------------------------------------------- frames

// A JPEG picture of width x height compressed with libjpeg at quality (1 to
// 100). The seed varies the picture content, so that frames differ.
std::string MakeJpegFrame(int width, int height, int quality = 75, uint32_t seed = 0);
// The JPEG with a comment segment (FF FE) inserted after its SOI: the same
// picture with other bytes. Comments longer than one segment are split.
std::string AddJpegComment(const std::string& jpeg, const std::string& comment);
// The JPEG grown to exactly length bytes with comment segments (length must be
// at least the JPEG's size + 4; a shorter request returns the JPEG unchanged).
std::string PadJpegToLength(const std::string& jpeg, size_t length);
// The JPEG with another JPEG embedded in an APP1 segment after its SOI, as an
// Exif thumbnail is: the data then holds a second FF D8 before its own FF D9.
std::string EmbedJpegThumbnail(const std::string& jpeg, const std::string& thumbnail);

// An MPEG-4 VOP of exactly length bytes (at least 5): 00 00 01 B6, then
// payload without any further start code.
std::string MakeMpeg4Frame(size_t length, uint32_t seed = 0);
// An H.264 access unit of exactly length bytes (at least 6): the delimiter
// 00 00 01 09 10 (intra) or 00 00 01 09 30, then payload without start codes.
std::string MakeH264Frame(size_t length, uint32_t seed = 0, bool bIntra = true);
// A group of pictures as one entry's data: an intra access unit followed by
// pictures - 1 further ones, each bytesPerPicture long.
std::string MakeH264Group(int pictures, size_t bytesPerPicture, uint32_t seed = 0);

// Splits an elementary stream at every occurrence of marker. The bytes in front
// of the first marker (a stream's configuration) go to lead when given.
std::vector<std::string> SplitElementaryStream(const std::string& stream, const std::string& marker,
                                               std::string* lead = nullptr);

// Markers that begin an entry's data.
extern const std::string kJpegStartMarker;   // FF D8
extern const std::string kMpeg4VopMarker;    // 00 00 01 B6
extern const std::string kH264AudMarker;     // 00 00 01 09
extern const std::string kH264IntraAudMarker;  // 00 00 01 09 10

// ---------------------------------------------------------------- files

struct _struct_zel_frame {
  std::shared_ptr<const std::string> data;
  FILETIME64 time = 0;
  int32_t extra_pictures = 0;
  uint8_t reserved[4] = {};
  // When set, the table says this instead of the real place or length.
  std::optional<int32_t> table_offset;
  std::optional<int32_t> table_length;
};

struct _struct_zel_sound {
  std::shared_ptr<const std::string> data;
  FILETIME64 time = 0;
  uint8_t reserved[4] = {};
  std::optional<int32_t> table_offset;
  std::optional<int32_t> table_length;
};

class CZelBuilder {
 public:
  // header_size is the one the codec requires; every other header field is 0.
  explicit CZelBuilder(uint8_t codec = kCodecJpeg);

  // start_time, end_time, codec_config and the uninterpreted bytes are the
  // caller's; header_size may be changed (the layout then follows it). The
  // counts are written from the frames and sounds unless overridden below.
  _struct_file_header m_header;
  _struct_ext_info m_ext;
  std::vector<_struct_zel_frame> m_arFrame;
  std::vector<_struct_zel_sound> m_arSound;

  int32_t m_nFirstVideoOffset = 0;  // offset of the first video entry (its bytes are zeros)
  int32_t m_nFirstAudioOffset = 0;
  bool m_bWriteDataSize = true;     // the data-size block after the tables
  bool m_bWriteCheckSum = true;
  std::optional<int32_t> m_optVideoCount;  // counts written into the header instead of the real ones
  std::optional<int32_t> m_optAudioCount;

  // Damage of the data area.
  std::string m_strDataLead;          // bytes in front of the first frame: every frame sits later than its table says
  std::vector<size_t> m_arDataOrder;  // order of the frames' data (default: table order)
  std::vector<size_t> m_arDamaged;    // frames whose data is replaced by marker-free bytes of equal length
  std::vector<std::pair<size_t, size_t>> m_arShortened;  // frame and bytes lost from the end of its data
  int64_t m_llCutSize = -1;           // the file ends here (cut short)
  std::string m_strTrailing;          // bytes after the end of the data

  _struct_zel_frame& AddFrame(std::string data, FILETIME64 time, int32_t extraPictures = 0);
  _struct_zel_frame& AddFrame(std::shared_ptr<const std::string> data, FILETIME64 time, int32_t extraPictures = 0);
  _struct_zel_sound& AddSound(std::string data, FILETIME64 time);

  // Up to 32 bytes of codec_config (the rest zero).
  void SetCodecConfig(const std::string& bytes);
  // Picture width and height in codec_config (codecs 2 to 127).
  void SetPictureSize(uint32_t width, uint32_t height);
  void SetExtInfo(uint8_t version, uint8_t startingType, uint8_t recordingType, uint8_t quality);
  // start_time = first frame's time, end_time = last frame's time.
  void SetTimesFromFrames();

  // Layout of the undamaged file.
  int64_t HeaderSize() const { return m_header.header_size; }
  int64_t VideoLength() const;  // V: first offset + all frame lengths
  int64_t AudioLength() const;  // A
  int64_t FrameOffset(size_t index) const;  // table offset of a frame (real place when undamaged)
  int64_t FrameFilePos(size_t index) const { return HeaderSize() + FrameOffset(index); }
  int64_t CompleteSize() const { return HeaderSize() + VideoLength() + AudioLength(); }

  // The whole file as bytes.
  std::string Build() const;
  // Writes the file, streaming the data; 0, or -1 when it cannot be written.
  int Write(const std::string& path) const;

 private:
  class CSink;
  void Emit(CSink& sink) const;
};
