/*
 * Turns the frames, sounds and header fields set on a builder into the bytes of one recording
 * file. Build and Write run the same Emit and differ only in the sink, which collects into a
 * string or writes to disk. Emit puts out the header region with its tables, then the video data,
 * the audio data and the trailing bytes. Table entries describe the undamaged layout unless an
 * entry overrides its own offset or length. The damage settings change only the data put out
 * later, so tables and data can disagree on purpose.
 */
#include "ZelWriter.h"

#include <algorithm>
#include <cstring>

#include "Platform.h"
#include "RecordTime.h"

FILETIME64 MakeFileTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  SYSTEMTIME64 st;
  st.nYear = year;
  st.nMonth = month;
  st.nDay = day;
  st.nHour = hour;
  st.nMinute = minute;
  st.nSecond = second;
  st.nMilliseconds = milliseconds;
  FILETIME64 ft = 0;
  return SystemTimeToFileTime(st, ft) ? ft : 0;
}

// ---------------------------------------------------------------- output

class CZelBuilder::CSink {
 public:
  // Either target may be null. A negative cut means the output has no size limit.
  CSink(std::string* text, plat::CPlatformFile* file, int64_t cut) : m_pText(text), m_pFile(file), m_llCut(cut) {}

  void Put(const void* data, int64_t length) {
    // Trims the piece to what is left before the cut: with a cut of 100 and 90 bytes already put,
    // a 25-byte piece shrinks to 10 and later pieces to nothing.
    if (m_llCut >= 0) length = std::min(length, std::max<int64_t>(0, m_llCut - m_llPos));
    if (length <= 0) return;
    const char* p = static_cast<const char*>(data);
    if (m_pText) m_pText->append(p, static_cast<size_t>(length));
    if (m_pFile) {
      m_buffer.insert(m_buffer.end(), p, p + length);
      // Small pieces are gathered until at least 1 MiB is waiting, so a file gets few large
      // writes. Whatever is left stays in the buffer until the final Flush.
      if (m_buffer.size() >= (1u << 20)) Flush();
    }
    m_llPos += length;
  }
  void PutZeros(int64_t length) {
    static const char kZeros[4096] = {};
    while (length > 0) {
      const int64_t n = std::min<int64_t>(length, sizeof kZeros);
      Put(kZeros, n);
      length -= n;
    }
  }
  void Flush() {
    if (m_pFile && !m_buffer.empty()) {
      // A failed write is remembered in m_bOk and the output goes on, so Ok gives the final answer
      // only after the last Flush.
      if (!m_pFile->Write(m_buffer.data(), static_cast<int64_t>(m_buffer.size()))) m_bOk = false;
      m_buffer.clear();
    }
  }
  bool Ok() const { return m_bOk; }

 private:
  std::string* m_pText;
  plat::CPlatformFile* m_pFile;
  int64_t m_llCut;
  // Counts the bytes accepted so far, including those still waiting in m_buffer; the cut is
  // measured against it.
  int64_t m_llPos = 0;
  std::vector<char> m_buffer;
  bool m_bOk = true;
};

// ---------------------------------------------------------------- builder

CZelBuilder::CZelBuilder(uint8_t codec) {
  m_header.codec = codec;
  m_header.header_size = HeaderSizeForCodec(codec);
}

_struct_zel_frame& CZelBuilder::AddFrame(std::string data, FILETIME64 time, int32_t extraPictures) {
  return AddFrame(std::make_shared<const std::string>(std::move(data)), time, extraPictures);
}

_struct_zel_frame& CZelBuilder::AddFrame(std::shared_ptr<const std::string> data, FILETIME64 time,
                                         int32_t extraPictures) {
  _struct_zel_frame frame;
  frame.data = std::move(data);
  frame.time = time;
  frame.extra_pictures = extraPictures;
  m_arFrame.push_back(std::move(frame));
  // The reference points into m_arFrame, so a later AddFrame may move the elements and invalidate
  // it. Set overrides on it before adding the next frame.
  return m_arFrame.back();
}

_struct_zel_sound& CZelBuilder::AddSound(std::string data, FILETIME64 time) {
  _struct_zel_sound sound;
  sound.data = std::make_shared<const std::string>(std::move(data));
  sound.time = time;
  m_arSound.push_back(std::move(sound));
  return m_arSound.back();
}

void CZelBuilder::SetCodecConfig(const std::string& bytes) {
  // Clearing first keeps bytes of a longer earlier configuration from surviving behind a shorter
  // new one.
  std::memset(m_header.codec_config, 0, sizeof m_header.codec_config);
  std::memcpy(m_header.codec_config, bytes.data(), std::min(bytes.size(), sizeof m_header.codec_config));
}

void CZelBuilder::SetPictureSize(uint32_t width, uint32_t height) {
  // Overwrites only the first 8 bytes of codec_config, so a SetCodecConfig call made afterwards
  // wipes the picture size.
  PutLe32(m_header.codec_config, width);
  PutLe32(m_header.codec_config + 4, height);
}

void CZelBuilder::SetExtInfo(uint8_t version, uint8_t startingType, uint8_t recordingType, uint8_t quality) {
  m_ext.version = version;
  m_ext.starting_type = startingType;
  m_ext.recording_type = recordingType;
  m_ext.quality = quality;
}

void CZelBuilder::SetTimesFromFrames() {
  if (m_arFrame.empty()) return;
  m_header.start_time = m_arFrame.front().time;
  m_header.end_time = m_arFrame.back().time;
}

int64_t CZelBuilder::VideoLength() const {
  int64_t length = m_nFirstVideoOffset;
  for (const auto& f : m_arFrame) length += static_cast<int64_t>(f.data->size());
  return length;
}

int64_t CZelBuilder::AudioLength() const {
  // Without sounds the audio area is empty even if m_nFirstAudioOffset is set, matching Emit,
  // which then skips those zeros. VideoLength counts its first offset even without frames.
  if (m_arSound.empty()) return 0;
  int64_t length = m_nFirstAudioOffset;
  for (const auto& s : m_arSound) length += static_cast<int64_t>(s.data->size());
  return length;
}

int64_t CZelBuilder::FrameOffset(size_t index) const {
  int64_t offset = m_nFirstVideoOffset;
  // An index past the last frame stops at the end of the video data and so gives VideoLength.
  for (size_t i = 0; i < index && i < m_arFrame.size(); ++i) offset += static_cast<int64_t>(m_arFrame[i].data->size());
  return offset;
}

void CZelBuilder::Emit(CSink& sink) const {
  const int64_t regionSize = m_header.header_size;
  std::vector<uint8_t> region(static_cast<size_t>(std::max<int64_t>(regionSize, 0)));
  // Starts as zeroed room for the fixed header; the table entries are appended behind it.
  std::vector<uint8_t> tables(static_cast<size_t>(kFileHeaderBytes));

  _struct_file_header header = m_header;
  header.video_count = m_optVideoCount.value_or(static_cast<int32_t>(m_arFrame.size()));
  header.audio_count = m_optAudioCount.value_or(static_cast<int32_t>(m_arSound.size()));
  EncodeFileHeader(header, tables.data());

  int64_t offset = m_nFirstVideoOffset;
  for (const auto& f : m_arFrame) {
    _struct_video_entry e;
    e.offset = f.table_offset.value_or(static_cast<int32_t>(offset));
    e.length = f.table_length.value_or(static_cast<int32_t>(f.data->size()));
    e.time = f.time;
    std::memcpy(e.reserved, f.reserved, 4);
    e.extra_pictures = f.extra_pictures;
    uint8_t bytes[kVideoEntryBytes];
    EncodeVideoEntry(e, bytes);
    tables.insert(tables.end(), bytes, bytes + kVideoEntryBytes);
    // Advances by the real data size even when the entry overrides its values, so one false entry
    // does not shift the next. Frames of 100, 50 and 30 bytes get offsets 0, 100 and 150 whatever
    // length the second claims.
    offset += static_cast<int64_t>(f.data->size());
  }
  offset = m_nFirstAudioOffset;
  for (const auto& s : m_arSound) {
    _struct_audio_entry e;
    e.offset = s.table_offset.value_or(static_cast<int32_t>(offset));
    e.length = s.table_length.value_or(static_cast<int32_t>(s.data->size()));
    e.time = s.time;
    std::memcpy(e.reserved, s.reserved, 4);
    uint8_t bytes[kAudioEntryBytes];
    EncodeAudioEntry(e, bytes);
    tables.insert(tables.end(), bytes, bytes + kAudioEntryBytes);
    offset += static_cast<int64_t>(s.data->size());
  }
  if (m_bWriteDataSize) {
    _struct_data_size size;
    size.video_size = static_cast<int32_t>(VideoLength());
    size.audio_size = static_cast<int32_t>(AudioLength());
    uint8_t bytes[kDataSizeBytes];
    EncodeDataSize(size, bytes);
    tables.insert(tables.end(), bytes, bytes + kDataSizeBytes);
  }
  // Copies no more than the region holds, so tables that outgrow header_size are cut off and the
  // video data still begins exactly at header_size.
  std::memcpy(region.data(), tables.data(), std::min(tables.size(), region.size()));
  if (regionSize >= kFileHeaderBytes) {
    // Placed by distance from the end of the region and written after the tables, so it wins where
    // the two overlap.
    EncodeExtInfo(m_ext, region.data() + regionSize - kExtInfoFromEnd);
    if (m_bWriteCheckSum) {
      // The sum covers every region byte in front of its own slot, so it has to be computed after
      // all the other region bytes are final.
      PutLe32(region.data() + regionSize - kCheckSumBytes,
              ByteSum(region.data(), static_cast<size_t>(regionSize - kCheckSumBytes)));
    }
  }
  sink.Put(region.data(), static_cast<int64_t>(region.size()));

  // Video data area.
  sink.PutZeros(m_nFirstVideoOffset);
  sink.Put(m_strDataLead.data(), static_cast<int64_t>(m_strDataLead.size()));
  std::vector<size_t> order = m_arDataOrder;
  // m_arDataOrder counts only when it has one element per frame; otherwise table order is used.
  // Its elements must be valid frame indices.
  if (order.size() != m_arFrame.size()) {
    order.resize(m_arFrame.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  }
  for (size_t i : order) {
    const std::string& data = *m_arFrame[i].data;
    // Damage takes precedence over shortening. The filler has the frame's full length, so the
    // frames behind it keep their places.
    if (std::find(m_arDamaged.begin(), m_arDamaged.end(), i) != m_arDamaged.end()) {
      const std::string junk(data.size(), '\x55');
      sink.Put(junk.data(), static_cast<int64_t>(junk.size()));
    } else {
      size_t length = data.size();
      for (const auto& cut : m_arShortened) {
        // Several cuts of one frame add up and stop at zero: 100 bytes with cuts of 30 and 90 go
        // to 70, then 0. The frames behind it move forward by the bytes lost.
        if (cut.first == i) length -= std::min(length, cut.second);
      }
      sink.Put(data.data(), static_cast<int64_t>(length));
    }
  }
  // Audio data area.
  if (!m_arSound.empty()) sink.PutZeros(m_nFirstAudioOffset);
  for (const auto& s : m_arSound) sink.Put(s.data->data(), static_cast<int64_t>(s.data->size()));
  sink.Put(m_strTrailing.data(), static_cast<int64_t>(m_strTrailing.size()));
  sink.Flush();
}

std::string CZelBuilder::Build() const {
  std::string bytes;
  CSink sink(&bytes, nullptr, m_llCutSize);
  Emit(sink);
  return bytes;
}

int CZelBuilder::Write(const std::string& path) const {
  plat::CPlatformFile file;
  if (file.Open(path, plat::EOpenMode::CreateReadWrite) != 0) return -1;
  CSink sink(nullptr, &file, m_llCutSize);
  Emit(sink);
  // Emit has flushed the sink by now, so this also covers a failure in the last write.
  return sink.Ok() ? 0 : -1;
}
