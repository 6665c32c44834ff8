// Frame data of each codec for recording files.
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "ZelWriter.h"

// Builds synthetic frames for JPEG, MPEG-4 and H.264 and cuts a byte stream back into frames. JPEG
// frames are real pictures encoded by libjpeg, and the other JPEG functions only insert segments
// behind the first two bytes. MPEG-4 and H.264 frames are a marker and a few header bytes followed
// by non-zero filler, so a search for the marker finds frame starts only. Filler and picture noise
// come from a seeded generator, so equal arguments give equal filler.
const std::string kJpegStartMarker("\xFF\xD8", 2);
// The explicit length matters: built from a plain C string, the marker would end at its first zero
// byte and be empty.
const std::string kMpeg4VopMarker("\x00\x00\x01\xB6", 4);
const std::string kH264AudMarker("\x00\x00\x01\x09", 4);
const std::string kH264IntraAudMarker("\x00\x00\x01\x09\x10", 5);

namespace {

// A small deterministic generator (xorshift), the same on every system.
class CByteSource {
 public:
  explicit CByteSource(uint32_t seed) : m_nState(seed * 2654435761u + 0x9E3779B9u) {
    // Zero is a fixed point of the shifts and xors below: the generator would return 0 for ever.
    if (m_nState == 0) m_nState = 1;
  }
  uint32_t Next() {
    m_nState ^= m_nState << 13;
    m_nState ^= m_nState >> 17;
    m_nState ^= m_nState << 5;
    return m_nState;
  }
  // A byte that is never 0, so no start code (00 00 01) can form.
  char NonZeroByte() { return static_cast<char>(1 + Next() % 255); }

 private:
  uint32_t m_nState;
};

// The big-endian length counts its own two bytes but not the marker, so 6 payload bytes give 00
// 08. Sixteen bits limit the payload to 65533 bytes.
std::string MakeSegment(uint8_t marker, const std::string& payload) {
  std::string segment;
  segment += '\xFF';
  segment += static_cast<char>(marker);
  const size_t length = payload.size() + 2;
  segment += static_cast<char>((length >> 8) & 0xFF);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  return segment;
}

// The JPEG with segments inserted right after its SOI.
std::string InsertAfterSoi(const std::string& jpeg, const std::string& segments) {
  if (jpeg.size() < 2) return jpeg;
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

}  // namespace

std::string MakeJpegFrame(int width, int height, int quality, uint32_t seed) {
  if (width < 1 || height < 1) return std::string();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // With a null buffer libjpeg allocates the memory itself. Pointer and size are final only after
  // jpeg_finish_compress, and the caller must free the buffer.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  CByteSource noise(seed);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned y = cinfo.next_scanline;
    for (int x = 0; x < width; ++x) {
      const uint32_t n = noise.Next();
      row[static_cast<size_t>(x) * 3 + 0] = static_cast<JSAMPLE>((x * 255 / width + seed * 37) & 0xFF);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<JSAMPLE>((y * 255 / static_cast<unsigned>(height)) & 0xFF);
      // Blue is a checkerboard of 8-pixel squares plus noise of 0 to 15, at most 215, so it never
      // wraps.
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<JSAMPLE>((((x / 8 + y / 8 + seed) & 1) ? 200 : 40) + (n & 15));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string jpeg(reinterpret_cast<const char*>(out), outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return jpeg;
}

std::string AddJpegComment(const std::string& jpeg, const std::string& comment) {
  constexpr size_t kMaxPayload = 65533;
  std::string segments;
  size_t pos = 0;
  // The body runs at least once, so an empty comment still gives one segment. 70000 bytes become
  // segments of 65533 and 4467.
  do {
    const size_t n = std::min(kMaxPayload, comment.size() - pos);
    segments += MakeSegment(0xFE, comment.substr(pos, n));
    pos += n;
  } while (pos < comment.size());
  return InsertAfterSoi(jpeg, segments);
}

std::string PadJpegToLength(const std::string& jpeg, size_t length) {
  constexpr size_t kMaxSegment = 65537;  // marker, length and 65533 payload bytes
  // The smallest segment takes 4 bytes, so a smaller gap can't be filled and the picture comes
  // back unchanged.
  if (length < jpeg.size() + 4) return jpeg;
  size_t missing = length - jpeg.size();
  std::string segments;
  while (missing > 0) {
    // With 65539 bytes missing, a full segment would leave 2; taking 65533 instead leaves 6,
    // enough for another segment.
    size_t segment = std::min(missing, kMaxSegment);
    // Never leave a remainder too small for a segment of its own.
    if (missing - segment > 0 && missing - segment < 4) segment -= 4;
    segments += MakeSegment(0xFE, std::string(segment - 4, 'p'));
    missing -= segment;
  }
  return InsertAfterSoi(jpeg, segments);
}

std::string EmbedJpegThumbnail(const std::string& jpeg, const std::string& thumbnail) {
  return InsertAfterSoi(jpeg, MakeSegment(0xE1, std::string("Exif\0\0", 6) + thumbnail));
}

std::string MakeMpeg4Frame(size_t length, uint32_t seed) {
  std::string frame = kMpeg4VopMarker;
  CByteSource source(seed);
  frame += static_cast<char>(0x10 | (seed & 0x3F));  // vop_coding_type and a few bits
  while (frame.size() < length) frame += source.NonZeroByte();
  // A length below 5 still gives the marker and the byte after it.
  frame.resize(std::max(length, kMpeg4VopMarker.size() + 1));
  return frame;
}

std::string MakeH264Frame(size_t length, uint32_t seed, bool bIntra) {
  std::string frame = kH264AudMarker;
  frame += bIntra ? '\x10' : '\x30';
  // A slice NAL header after its own start code, then payload.
  frame += std::string("\x00\x00\x01", 3);
  // NAL type 5 (IDR slice) or 1 (non-IDR slice), matching the delimiter byte above.
  frame += bIntra ? '\x65' : '\x41';
  CByteSource source(seed);
  while (frame.size() < length) frame += source.NonZeroByte();
  frame.resize(std::max(length, static_cast<size_t>(9)));
  return frame;
}

std::string MakeH264Group(int pictures, size_t bytesPerPicture, uint32_t seed) {
  std::string group;
  for (int k = 0; k < pictures; ++k) {
    // Only the first picture is intra, and each gets its own seed: seed 2 gives 262, 263 and so
    // on.
    group += MakeH264Frame(bytesPerPicture, seed * 131 + static_cast<uint32_t>(k), k == 0);
  }
  return group;
}

// Each frame runs from its marker up to the next one or the end. Without a marker the result is
// empty and lead receives the whole stream. The marker must not be empty, or the search would
// never advance.
std::vector<std::string> SplitElementaryStream(const std::string& stream, const std::string& marker,
                                               std::string* lead) {
  std::vector<std::string> frames;
  size_t pos = stream.find(marker);
  if (lead) *lead = stream.substr(0, pos == std::string::npos ? stream.size() : pos);
  while (pos != std::string::npos) {
    const size_t next = stream.find(marker, pos + marker.size());
    frames.push_back(stream.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    pos = next;
  }
  return frames;
}
