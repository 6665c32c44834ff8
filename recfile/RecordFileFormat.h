// Byte layout of a recording file (.zel) and its little-endian encoding.
//
// A file is a header region of header_size bytes (68-byte file header, video
// table, audio table, optional data-size block, extension block and checksum at
// its end), followed by the video data area and the audio data area. Every
// field is read and written byte by byte in little-endian order, so neither the
// host's byte order nor its struct packing matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sizes of the stored records.
inline constexpr int kFileHeaderBytes = 68;
inline constexpr int kVideoEntryBytes = 24;
inline constexpr int kAudioEntryBytes = 20;
inline constexpr int kDataSizeBytes = 8;
inline constexpr int kExtInfoBytes = 32;
inline constexpr int kCheckSumBytes = 4;
// The extension block starts this many bytes before the end of the header region.
inline constexpr int kExtInfoFromEnd = 36;
// The largest header region of any codec.
inline constexpr uint32_t kMaxHeaderSize = 0x10000;

// Codec values.
inline constexpr uint8_t kCodecJpeg = 0;
inline constexpr uint8_t kCodecMpeg4 = 1;
inline constexpr uint8_t kCodecH264 = 2;
inline constexpr uint8_t kCodecH264Alt = 3;

// Valid range of a video entry's extra_pictures.
inline constexpr int32_t kMaxExtraPictures = 99;

// A FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 on the local clock.
using FILETIME64 = uint64_t;

struct _struct_file_header {
  uint32_t header_size = 0;
  uint8_t codec = 0;
  uint8_t reserved1[3] = {};
  FILETIME64 start_time = 0;
  FILETIME64 end_time = 0;
  uint8_t reserved2[4] = {};
  uint8_t codec_config[32] = {};
  int32_t video_count = 0;
  int32_t audio_count = 0;
};

struct _struct_video_entry {
  int32_t offset = 0;
  int32_t length = 0;
  FILETIME64 time = 0;
  uint8_t reserved[4] = {};
  int32_t extra_pictures = 0;
};

struct _struct_audio_entry {
  int32_t offset = 0;
  int32_t length = 0;
  FILETIME64 time = 0;
  uint8_t reserved[4] = {};
};

struct _struct_data_size {
  int32_t video_size = 0;
  int32_t audio_size = 0;
};

struct _struct_ext_info {
  uint8_t version = 0;
  uint8_t starting_type = 0;
  uint8_t recording_type = 0;
  uint8_t quality = 0;
  uint8_t reserved[28] = {};
};

// The header_size a codec requires: 65536 for JPEG, 4096 for MPEG-4, 16384 otherwise.
uint32_t HeaderSizeForCodec(uint8_t codec);

// Decoders read exactly the record's stored size from p; encoders write it to p.
void DecodeFileHeader(const uint8_t* p, _struct_file_header& header);
void EncodeFileHeader(const _struct_file_header& header, uint8_t* p);
void DecodeVideoEntry(const uint8_t* p, _struct_video_entry& entry);
void EncodeVideoEntry(const _struct_video_entry& entry, uint8_t* p);
void DecodeAudioEntry(const uint8_t* p, _struct_audio_entry& entry);
void EncodeAudioEntry(const _struct_audio_entry& entry, uint8_t* p);
void DecodeDataSize(const uint8_t* p, _struct_data_size& size);
void EncodeDataSize(const _struct_data_size& size, uint8_t* p);
void DecodeExtInfo(const uint8_t* p, _struct_ext_info& ext);
void EncodeExtInfo(const _struct_ext_info& ext, uint8_t* p);

using CVideoTable = std::vector<_struct_video_entry>;
using CAudioTable = std::vector<_struct_audio_entry>;

// The bytes of the start of a header region: the header, the video table
// and, with sound (audio not null), the audio table and the data sizes
// videoSize and audioSize, one after the other.
int64_t EncodedTablesBytes(const CVideoTable& video, const CAudioTable* audio);
// Writes them to p, which holds at least EncodedTablesBytes(video, audio) bytes.
void EncodeTables(const _struct_file_header& header, const CVideoTable& video, const CAudioTable* audio,
                  int64_t videoSize, int64_t audioSize, uint8_t* p);

// Little-endian primitives.
uint32_t GetLe32(const uint8_t* p);
uint64_t GetLe64(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t value);
void PutLe64(uint8_t* p, uint64_t value);

// Sum modulo 2^32 of the bytes, each taken as an unsigned 8-bit value.
uint32_t ByteSum(const uint8_t* p, size_t length, uint32_t start = 0);

// End of an entry's data (offset + length) without overflow.
inline int64_t EntryEnd(int32_t offset, int32_t length) {
  return static_cast<int64_t>(offset) + static_cast<int64_t>(length);
}
