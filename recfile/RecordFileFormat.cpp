/*
 * Converts the records of a recording file between stored bytes and structs, each field at a fixed
 * offset. Each encoder uses the same offsets as its decoder, so decoding and encoding again gives
 * back the same bytes, reserved ones included. Integers pass through GetLe32 and PutLe32, on which
 * the 64-bit and signed forms are built. Decoded values are handed on as stored, even a negative
 * count, and callers supply buffers of the full record size.
 */
#include "RecordFileFormat.h"

#include <cstring>

// Every value other than the two tested, unknown codecs included, gets 0x4000, so a result does
// not prove the codec valid.
uint32_t HeaderSizeForCodec(uint8_t codec) {
  if (codec == kCodecJpeg) return 0x10000;
  if (codec == kCodecMpeg4) return 0x1000;
  return 0x4000;
}

uint32_t GetLe32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a high p[3] would be
  // shifted into the sign bit. Bytes 00 40 00 00 give 0x4000.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetLe64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}

void PutLe32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void PutLe64(uint8_t* p, uint64_t value) {
  PutLe32(p, static_cast<uint32_t>(value));
  PutLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Keeps the bit pattern: FF FF FF FF reads as -1.
static int32_t GetLeS32(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }
static void PutLeS32(uint8_t* p, int32_t value) { PutLe32(p, static_cast<uint32_t>(value)); }

void DecodeFileHeader(const uint8_t* p, _struct_file_header& h) {
  h.header_size = GetLe32(p + 0);
  h.codec = p[4];
  std::memcpy(h.reserved1, p + 5, 3);
  h.start_time = GetLe64(p + 8);
  h.end_time = GetLe64(p + 16);
  std::memcpy(h.reserved2, p + 24, 4);
  std::memcpy(h.codec_config, p + 28, 32);
  h.video_count = GetLeS32(p + 60);
  h.audio_count = GetLeS32(p + 64);
}

void EncodeFileHeader(const _struct_file_header& h, uint8_t* p) {
  PutLe32(p + 0, h.header_size);
  p[4] = h.codec;
  std::memcpy(p + 5, h.reserved1, 3);
  PutLe64(p + 8, h.start_time);
  PutLe64(p + 16, h.end_time);
  std::memcpy(p + 24, h.reserved2, 4);
  std::memcpy(p + 28, h.codec_config, 32);
  PutLeS32(p + 60, h.video_count);
  PutLeS32(p + 64, h.audio_count);
}

void DecodeVideoEntry(const uint8_t* p, _struct_video_entry& e) {
  e.offset = GetLeS32(p + 0);
  e.length = GetLeS32(p + 4);
  e.time = GetLe64(p + 8);
  std::memcpy(e.reserved, p + 16, 4);
  e.extra_pictures = GetLeS32(p + 20);
}

void EncodeVideoEntry(const _struct_video_entry& e, uint8_t* p) {
  PutLeS32(p + 0, e.offset);
  PutLeS32(p + 4, e.length);
  PutLe64(p + 8, e.time);
  std::memcpy(p + 16, e.reserved, 4);
  PutLeS32(p + 20, e.extra_pictures);
}

void DecodeAudioEntry(const uint8_t* p, _struct_audio_entry& e) {
  e.offset = GetLeS32(p + 0);
  e.length = GetLeS32(p + 4);
  e.time = GetLe64(p + 8);
  std::memcpy(e.reserved, p + 16, 4);
}

// The record ends after 20 bytes, while the struct may be padded in memory, so step by
// kAudioEntryBytes, not sizeof.
void EncodeAudioEntry(const _struct_audio_entry& e, uint8_t* p) {
  PutLeS32(p + 0, e.offset);
  PutLeS32(p + 4, e.length);
  PutLe64(p + 8, e.time);
  std::memcpy(p + 16, e.reserved, 4);
}

void DecodeDataSize(const uint8_t* p, _struct_data_size& s) {
  s.video_size = GetLeS32(p);
  s.audio_size = GetLeS32(p + 4);
}

void EncodeDataSize(const _struct_data_size& s, uint8_t* p) {
  PutLeS32(p, s.video_size);
  PutLeS32(p + 4, s.audio_size);
}

int64_t EncodedTablesBytes(const CVideoTable& video, const CAudioTable* audio) {
  // Widened before multiplying, so large tables cannot overflow int. With 60 entries in both
  // tables: 68 + 1440 + 1200 + 8 = 2716.
  int64_t bytes = kFileHeaderBytes + static_cast<int64_t>(video.size()) * kVideoEntryBytes;
  if (audio) bytes += static_cast<int64_t>(audio->size()) * kAudioEntryBytes + kDataSizeBytes;
  return bytes;
}

void EncodeTables(const _struct_file_header& header, const CVideoTable& video, const CAudioTable* audio,
                  int64_t videoSize, int64_t audioSize, uint8_t* p) {
  // The counts come from header, not from the tables; they must match, as readers find the audio
  // table by video_count.
  EncodeFileHeader(header, p);
  p += kFileHeaderBytes;
  for (const auto& entry : video) {
    EncodeVideoEntry(entry, p);
    p += kVideoEntryBytes;
  }
  // Null ends the output here; an empty audio table still gets its data sizes written.
  if (!audio) return;
  for (const auto& entry : *audio) {
    EncodeAudioEntry(entry, p);
    p += kAudioEntryBytes;
  }
  _struct_data_size dataSize;
  // The stored fields are 32 bits wide, so both sizes must fit int32_t.
  dataSize.video_size = static_cast<int32_t>(videoSize);
  dataSize.audio_size = static_cast<int32_t>(audioSize);
  EncodeDataSize(dataSize, p);
}

void DecodeExtInfo(const uint8_t* p, _struct_ext_info& e) {
  e.version = p[0];
  e.starting_type = p[1];
  e.recording_type = p[2];
  e.quality = p[3];
  std::memcpy(e.reserved, p + 4, 28);
}

void EncodeExtInfo(const _struct_ext_info& e, uint8_t* p) {
  p[0] = e.version;
  p[1] = e.starting_type;
  p[2] = e.recording_type;
  p[3] = e.quality;
  std::memcpy(p + 4, e.reserved, 28);
}

// Passing an earlier result as sum continues it over the next piece of data.
uint32_t ByteSum(const uint8_t* p, size_t length, uint32_t sum) {
  for (size_t i = 0; i < length; ++i) sum += p[i];
  return sum;
}
