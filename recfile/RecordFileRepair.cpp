// Repair of a recording file in place: end time, index cut short, index
// rebuilt from the frame markers, file size and checksum.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "RecordFileOps.h"
#include "RecordFileReplace.h"

namespace {

constexpr int64_t kMoveChunk = 1 << 20;
// The scan buffer: a constant size whatever the file's.
constexpr int64_t kScanBuffer = 1 << 20;

enum class EMarkerKind { Jpeg, Mpeg4, H264 };

bool EntryTimeValid(FILETIME64 time) {
  SYSTEMTIME64 st;
  return FileTimeToSystemTime(time, st) && st.nYear >= 2001 && st.nYear <= 2999;
}

bool ReadMatches(plat::CPlatformFile& file, int64_t position, const uint8_t* marker, int length) {
  uint8_t bytes[8];
  if (position < 0 || file.ReadAt(position, bytes, length) != length) return false;
  return std::memcmp(bytes, marker, static_cast<size_t>(length)) == 0;
}

int CheckFrames(const CVideoTable& table, _struct_file_header& header, int64_t size, plat::CPlatformFile& file,
                EMarkerKind kind) {
  static const uint8_t kSoi[] = {0xFF, 0xD8};
  static const uint8_t kEoi[] = {0xFF, 0xD9};
  static const uint8_t kVop[] = {0x00, 0x00, 0x01, 0xB6};
  static const uint8_t kAud[] = {0x00, 0x00, 0x01, 0x09};
  const int64_t L = header.header_size;
  const int count = std::min(header.video_count, static_cast<int32_t>(table.size()));
  for (int i = 0; i < count; ++i) {
    const int64_t start = L + table[i].offset;
    if (start + table[i].length > size) {
      if (i == 0) return -1;
      header.video_count = i;
      return -2;
    }
    bool ok = false;
    switch (kind) {
      case EMarkerKind::Jpeg:
        ok = ReadMatches(file, start, kSoi, 2) && ReadMatches(file, start + table[i].length - 2, kEoi, 2);
        break;
      case EMarkerKind::Mpeg4: ok = ReadMatches(file, start, kVop, 4); break;
      case EMarkerKind::H264: ok = ReadMatches(file, start, kAud, 4); break;
    }
    if (!ok) return -3;
  }
  return 0;
}

// The scan's window on the data area: buffer[0, llLength) holds the file's
// bytes from llStart on.
struct _struct_scan_window {
  std::vector<uint8_t> buffer;
  int64_t llStart = 0;
  int64_t llLength = 0;

  // Makes the window hold [p, p + markerLength). The bytes already read from
  // p on stay, and so does an open candidate (from start) that fits in half
  // the buffer, so that its move needs no second read. (Moves only ever
  // write below the open candidate, so the kept bytes still match the file.)
  // False when the file cannot give those bytes.
  bool Hold(plat::CPlatformFile& file, int64_t p, int64_t markerLength, int64_t start, int64_t fileSize) {
    if (p >= llStart && p + markerLength <= llStart + llLength) return true;
    const int64_t bufferEnd = llStart + llLength;
    const int64_t half = static_cast<int64_t>(buffer.size()) / 2;
    int64_t keepFrom = p;
    if (start >= llStart && start < p && p - start <= half) keepFrom = start;
    const int64_t kept = keepFrom >= llStart && keepFrom < bufferEnd ? bufferEnd - keepFrom : 0;
    if (kept > 0) std::memmove(buffer.data(), buffer.data() + (keepFrom - llStart), static_cast<size_t>(kept));
    llStart = kept > 0 ? keepFrom : p;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer.size()) - kept, fileSize - (llStart + kept));
    const int64_t got = want > 0 ? file.ReadAt(llStart + kept, buffer.data() + kept, want) : 0;
    if (got < 0) return false;
    llLength = kept + got;
    return llStart + llLength >= p + markerLength;
  }
};

// What opens an entry: a codec's start marker (for JPEG the first byte of
// the start and end markers, which the scan tells apart by the second byte).
struct _struct_entry_marker {
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  uint8_t first_byte = 0;
};

_struct_entry_marker EntryMarkerOf(EMarkerKind kind) {
  static const uint8_t kVop[] = {0x00, 0x00, 0x01, 0xB6};
  static const uint8_t kAud[] = {0x00, 0x00, 0x01, 0x09, 0x10};
  _struct_entry_marker marker;
  marker.bytes = kind == EMarkerKind::Mpeg4 ? kVop : kAud;
  marker.length = kind == EMarkerKind::Jpeg ? 2 : (kind == EMarkerKind::Mpeg4 ? 4 : 5);
  marker.first_byte = kind == EMarkerKind::Jpeg ? 0xFF : 0x00;
  return marker;
}

// The table as the rebuild goes: entries [0, placed) are matched, their data
// packed from the data area's start up to write_pos; matching goes on from
// the entry next_free among the first count.
struct _struct_rebuilt_entries {
  int64_t data_start = 0;
  int count = 0;
  int64_t write_pos = 0;
  int placed = 0;
  int next_free = 0;
};

// Places a candidate [start, start + length) as the next entry when its
// length matches a free table entry. -1 when data failed to move.
int PlaceCandidate(plat::CPlatformFile& file, CVideoTable& table, const _struct_scan_window& window,
                   _struct_rebuilt_entries& rebuilt, int64_t start, int64_t length, bool& bMatched) {
  bMatched = false;
  if (length < 1 || rebuilt.write_pos + length > INT32_MAX) return 0;
  int match = rebuilt.next_free;
  while (match < rebuilt.count && table[match].length != length) ++match;
  if (match >= rebuilt.count) return 0;
  if (match != rebuilt.placed) table[rebuilt.placed] = table[match];
  const int64_t destination = rebuilt.data_start + rebuilt.write_pos;
  if (start != destination) {
    // Data already in the scan buffer is written from there; data that
    // begins before the buffer is read again from the file.
    if (start >= window.llStart && start + length <= window.llStart + window.llLength) {
      if (!file.WriteAt(destination, window.buffer.data() + (start - window.llStart), length)) return -1;
    } else if (CRecordFileOps::MoveFileData(file, destination, start, length) != 0) {
      return -1;
    }
  }
  table[rebuilt.placed].offset = static_cast<int32_t>(rebuilt.write_pos);
  rebuilt.write_pos += length;
  ++rebuilt.placed;
  rebuilt.next_free = match + 1;
  bMatched = true;
  return 0;
}

// The index rebuild: scans the data area for entry markers, matches each
// candidate's length against the table from the first free entry on, and
// moves the matched data into a gap-free sequence.
int RebuildIndex(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table, EMarkerKind kind) {
  const int64_t headerSize = header.header_size;
  const int64_t fileSize = file.Size();
  if (fileSize < 0) return -1;
  _struct_rebuilt_entries rebuilt;
  rebuilt.data_start = headerSize;
  rebuilt.count = std::min(header.video_count, static_cast<int32_t>(table.size()));
  const _struct_entry_marker marker = EntryMarkerOf(kind);

  _struct_scan_window window;
  window.buffer.resize(static_cast<size_t>(std::clamp<int64_t>(fileSize - headerSize, 16, kScanBuffer)));
  window.llStart = headerSize;
  int64_t start = -1;  // the open candidate, or -1

  int64_t position = headerSize;  // next position to examine
  while (position + marker.length <= fileSize) {
    if (!window.Hold(file, position, marker.length, start, fileSize)) break;
    const uint8_t* base = window.buffer.data();
    const int64_t searchFrom = position - window.llStart;
    // positions whose marker fits in the buffer
    const int64_t searchEnd = window.llLength - marker.length + 1;
    const void* hit = std::memchr(base + searchFrom, marker.first_byte, static_cast<size_t>(searchEnd - searchFrom));
    if (!hit) {
      position = window.llStart + searchEnd;
      continue;
    }
    const int64_t at = static_cast<const uint8_t*>(hit) - base;
    const int64_t found = window.llStart + at;
    position = found + 1;
    bool bMatched = false;
    if (kind == EMarkerKind::Jpeg) {
      if (base[at + 1] == 0xD8) {
        start = found;
      } else if (base[at + 1] == 0xD9 && start >= 0) {
        if (PlaceCandidate(file, table, window, rebuilt, start, found + 2 - start, bMatched) != 0) return -1;
        start = -1;
        if (bMatched) position = found + 2;
      }
    } else if (std::memcmp(base + at, marker.bytes, static_cast<size_t>(marker.length)) == 0) {
      if (start >= 0 && PlaceCandidate(file, table, window, rebuilt, start, found - start, bMatched) != 0) return -1;
      start = found;
    }
  }
  if (rebuilt.placed == 0) return -1;
  header.video_count = rebuilt.placed;
  table.resize(static_cast<size_t>(rebuilt.placed));
  if (!file.Truncate(headerSize + rebuilt.write_pos)) return -1;
  return 0;
}

// Every entry of the tables can be placed: offsets not negative, lengths
// positive, times valid, picture counts in range.
bool AreEntriesUsable(const CVideoTable& video, const std::optional<CAudioTable>& audio) {
  for (const auto& e : video) {
    if (e.offset < 0 || e.length < 1 || !EntryTimeValid(e.time) || e.extra_pictures < 0 ||
        e.extra_pictures > kMaxExtraPictures) {
      return false;
    }
  }
  if (audio) {
    for (const auto& e : *audio) {
      if (e.offset < 0 || e.length < 1 || !EntryTimeValid(e.time)) return false;
    }
  }
  return true;
}

// The header region written anew (L bytes): the header, the
// tables and, with sound (audio not null), the data sizes; zero bytes after.
bool WriteRepairedRegion(plat::CPlatformFile& file, const _struct_file_header& header, const CVideoTable& video,
                         const CAudioTable* audio, int64_t L, int64_t V, int64_t A) {
  std::vector<uint8_t> region(static_cast<size_t>(L));
  EncodeTables(header, video, audio, V, A, region.data());
  return file.WriteAt(0, region.data(), L);
}

// The frames checked against the markers of the file's codec (see
// CheckFrames); a codec without markers to check counts as sound (0).
int CheckFramesOfCodec(const CVideoTable& video, _struct_file_header& header, int64_t size,
                       plat::CPlatformFile& file) {
  switch (header.codec) {
    case kCodecJpeg: return CRecordFileOps::CheckJpegFrames(video, header, size, file);
    case kCodecMpeg4: return CRecordFileOps::CheckMpeg4Frames(video, header, size, file);
    case kCodecH264:
    case kCodecH264Alt: return CRecordFileOps::CheckH264Frames(video, header, size, file);
    default: return 0;
  }
}

// The index rebuilt from the markers of the file's codec; -1 for a codec
// without markers.
int RebuildIndexOfCodec(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& video) {
  int rebuilt = -1;
  if (header.codec == kCodecJpeg) rebuilt = CRecordFileOps::RebuildJpegIndex(file, header, video);
  if (header.codec == kCodecMpeg4) rebuilt = CRecordFileOps::RebuildMpeg4Index(file, header, video);
  if (header.codec == kCodecH264 || header.codec == kCodecH264Alt) {
    rebuilt = CRecordFileOps::RebuildH264Index(file, header, video);
  }
  return rebuilt;
}

// The rewritten tables fit in front of the extension block; longer tables
// would overwrite the checksum or the frames themselves.
bool TablesFitRegion(size_t videoCount, int64_t audioCount, int64_t headerSize) {
  const int64_t tablesEnd = kFileHeaderBytes + static_cast<int64_t>(videoCount) * kVideoEntryBytes +
                            audioCount * kAudioEntryBytes + (audioCount >= 1 ? kDataSizeBytes : 0);
  return tablesEnd <= headerSize - kExtInfoFromEnd;
}

// The file cut or grown to the end of its data (header region, video data,
// sound data). With bBlankSound the sound data is gone: zero bytes take its
// place (set by cutting the file at the end of the video data and growing it
// again).
bool FitFileToData(plat::CPlatformFile& file, int64_t headerSize, int64_t videoSize, int64_t audioSize,
                   bool bBlankSound) {
  if (bBlankSound &&
      (!file.Truncate(headerSize + videoSize) || !file.Truncate(headerSize + videoSize + audioSize))) {
    return false;
  }
  const int64_t current = file.Size();
  if (current < 0) return false;
  return current == headerSize + videoSize + audioSize || file.Truncate(headerSize + videoSize + audioSize);
}

}  // namespace

int CRecordFileOps::CheckJpegFrames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                                    plat::CPlatformFile& file) {
  return CheckFrames(table, header, size, file, EMarkerKind::Jpeg);
}

int CRecordFileOps::CheckMpeg4Frames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                                     plat::CPlatformFile& file) {
  return CheckFrames(table, header, size, file, EMarkerKind::Mpeg4);
}

int CRecordFileOps::CheckH264Frames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                                    plat::CPlatformFile& file) {
  return CheckFrames(table, header, size, file, EMarkerKind::H264);
}

int CRecordFileOps::RebuildJpegIndex(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table) {
  return RebuildIndex(file, header, table, EMarkerKind::Jpeg);
}

int CRecordFileOps::RebuildMpeg4Index(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table) {
  return RebuildIndex(file, header, table, EMarkerKind::Mpeg4);
}

int CRecordFileOps::RebuildH264Index(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table) {
  return RebuildIndex(file, header, table, EMarkerKind::H264);
}

int CRecordFileOps::MoveFileData(plat::CPlatformFile& file, int64_t destination, int64_t source, int64_t length) {
  if (length < 0 || destination < 0 || source < 0) return -1;
  if (length == 0 || destination == source) return 0;
  // The block moves in pieces of bounded size; pieces go in the order that
  // never overwrites source bytes not yet moved.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(length, kMoveChunk)));
  const bool bForward = destination < source;
  for (int64_t done = 0; done < length;) {
    const int64_t n = std::min<int64_t>(kMoveChunk, length - done);
    const int64_t piece = bForward ? done : length - done - n;
    if (file.ReadAt(source + piece, buffer.data(), n) != n) return -1;
    if (!file.WriteAt(destination + piece, buffer.data(), n)) return -1;
    done += n;
  }
  return 0;
}

int CRecordFileOps::ReconstructZel(const _struct_cnt_info& record, int day) {
  const std::string path = GetRecordFilePath(day, record);
  CWorkingCopy copy(m_gate, path);
  m_nDiskError = 0;
  const int rc = RepairCopy(path, copy);
  // A failed call on the copy says nothing about the file's frames.
  if (rc == -1 && copy.File().LastError() != 0) m_nDiskError = copy.File().LastError();
  if (rc != 0) return m_nDiskError != 0 ? kRepairNotWritten : rc;
  m_nDiskError = copy.Commit();
  return m_nDiskError == 0 ? 0 : kRepairNotWritten;
}

int CRecordFileOps::RepairCopy(const std::string& path, CWorkingCopy& copy) {
  const plat::_struct_file_status status = plat::GetFileStatus(path);
  if (status.nKind != plat::EPathKind::File) return -1;
  const int64_t size = status.llSize;

  // The tables change, so the cache never outlives the repair.
  struct CCacheRelease {
    CRecordFileOps* pOps;
    ~CCacheRelease() { pOps->ClearFileCache(); }
  } release{this};

  _struct_file_header header;
  if (ReadFileHeader(path, header) != 0 || ReadFileIndex(path) != 0) return -1;
  // The region is rewritten below with header_size zero bytes: only a region
  // of the size the codec requires is ever written.
  if (header.header_size != HeaderSizeForCodec(header.codec)) return -1;
  if (const int err = copy.Open(); err != 0) {
    m_nDiskError = err;
    return kRepairNotWritten;
  }
  plat::CPlatformFile& file = copy.File();

  CVideoTable& video = *m_fileCache.video_table;
  header.video_count = static_cast<int32_t>(video.size());
  if (!AreEntriesUsable(video, m_fileCache.audio_table)) return -1;
  const int64_t audioCount = m_fileCache.audio_table ? static_cast<int64_t>(m_fileCache.audio_table->size()) : 0;
  const int64_t L = header.header_size;
  bool bHeaderChanged = false;
  bool bBlankSound = false;
  if (header.end_time == 0) {
    header.end_time = video.back().time;
    bHeaderChanged = true;
  }

  const int checked = CheckFramesOfCodec(video, header, size, file);
  if (checked == -1) return -1;
  if (checked == -2) video.resize(static_cast<size_t>(header.video_count));

  if ((bHeaderChanged || checked == -2 || checked == -3) && !TablesFitRegion(video.size(), audioCount, L)) return -1;
  if (checked == -2) {
    bHeaderChanged = true;
    bBlankSound = true;
  } else if (checked == -3) {
    if (RebuildIndexOfCodec(file, header, video) != 0) return -1;
    bHeaderChanged = true;
    bBlankSound = true;
  }
  const int64_t V = EntryEnd(video.back().offset, video.back().length);
  const int64_t A = audioCount >= 1
                        ? EntryEnd(m_fileCache.audio_table->back().offset, m_fileCache.audio_table->back().length)
                        : 0;
  if (!FitFileToData(file, L, V, A, bBlankSound && audioCount >= 1)) return -1;

  if (bHeaderChanged) {
    if (header.start_time < video.front().time) header.start_time = video.front().time;
    if (header.end_time > video.back().time) header.end_time = video.back().time;
    if (!WriteRepairedRegion(file, header, video, audioCount >= 1 ? &*m_fileCache.audio_table : nullptr, L, V, A))
      return -1;
  }
  return WriteHeaderCheckSum(file) == 0 ? 0 : -1;
}
