// Per-file information: times, size and picture count of a recording file,
// and the descriptive values of its recording.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "RecordFileOps.h"
#include "RegionReader.h"

namespace {

// Pictures of a group entry. A count outside the valid range cannot describe
// the entry; it counts as a single picture rather than driving the arithmetic.
int64_t PicturesOf(const _struct_video_entry& entry) {
  if (entry.extra_pictures < 0 || entry.extra_pictures > kMaxExtraPictures) return 1;
  return static_cast<int64_t>(entry.extra_pictures) + 1;
}

// Time texts of FILETIMEs; a time without a calendar form marks the result bad.
class CTimeTexts {
 public:
  std::string Text(FILETIME64 time) { char buffer[kTimeTextBuffer]; return std::string(View(time, buffer)); }
  std::string_view View(FILETIME64 time, char (&buffer)[kTimeTextBuffer]) {
    if (FormatFileTime(time, buffer) == 0) m_bBad = true;
    return buffer;
  }
  bool Bad() const { return m_bBad; }

 private:
  bool m_bBad = false;
};

// Sound blocks widen the covered time: a block's time before startText or
// after endText moves that end. With bWindow only the blocks inside the
// window [windowStart, windowEnd] count.
void WidenBySound(const CAudioTable& audio, bool bWindow, FILETIME64 windowStart, FILETIME64 windowEnd,
                  CTimeTexts& texts, std::string& startText, std::string& endText) {
  char buffer[kTimeTextBuffer];
  for (int j = static_cast<int>(audio.size()) - 1; j >= 0; --j) {
    if (bWindow && audio[j].time < windowStart) continue;
    const std::string_view text = texts.View(audio[j].time, buffer);
    if (text < startText) startText.assign(text);
  }
  for (const auto& block : audio) {
    if (bWindow && block.time > windowEnd) continue;
    const std::string_view text = texts.View(block.time, buffer);
    if (text > endText) endText.assign(text);
  }
}

bool IsSeparator(char c) { return c == '/' || c == plat::kPathSep; }

// The window's first and last picture times of a JPEG file (one picture an
// entry): last - first + 1 of their indices (as it is, even where the
// window lies between two pictures), nothing when there is no first or no
// last picture.
std::optional<int> JpegWindowTexts(const CVideoTable& V, FILETIME64 S, FILETIME64 T, CTimeTexts& texts,
                                   std::string& startText, std::string& endText) {
  const int N = static_cast<int>(V.size());
  int first = -1;
  for (int i = 0; i < N; ++i) {
    if (V[i].time >= S) {
      first = i;
      break;
    }
  }
  if (first >= 0) startText = texts.Text(V[first].time);
  int last = -1;
  for (int i = N - 1; i >= 0; --i) {
    if (V[i].time <= T) {
      last = i;
      break;
    }
  }
  if (last >= 0) endText = texts.Text(V[last].time);
  if (first < 0 || last < 0) return std::nullopt;
  return last - first + 1;
}

// The window's first and last picture times of a group codec's file with
// at least two entries: S and T are the window, inside the file's times.
void GroupWindowTexts(const CVideoTable& V, const _struct_file_header& header, FILETIME64 S, FILETIME64 T,
                      CTimeTexts& texts, std::string& startText, std::string& endText) {
  const int N = static_cast<int>(V.size());
  if (V[0].time <= S && S < V[1].time) {
    startText = texts.Text(header.start_time);
  } else {
    for (int i = 0; i + 1 < N; ++i) {
      if (!(V[i].time <= S && S < V[i + 1].time)) continue;
      const uint64_t d = (S - V[i].time) / kFileTimeTicksPerMs;
      if (d > 1000) {
        startText = texts.Text(V[i + 1].time);
      } else {
        const int64_t n = PicturesOf(V[i]);
        int64_t q = (n * static_cast<int64_t>(d)) / 1000;
        if ((q * 1000) / n != static_cast<int64_t>(d)) ++q;
        startText = texts.Text(AddMilliseconds(V[i].time, static_cast<int32_t>((q * 1000) / n)));
      }
      break;
    }
  }
  if (V[N - 1].time <= T) {
    endText = texts.Text(header.end_time);
  } else {
    for (int i = 0; i + 1 < N; ++i) {
      if (!(V[i].time <= T && T < V[i + 1].time)) continue;
      const uint64_t d = (T - V[i].time) / kFileTimeTicksPerMs;
      const uint64_t n = static_cast<uint64_t>(PicturesOf(V[i]));
      const uint64_t P = n * d;
      uint64_t q = P / 1000;
      if (static_cast<int32_t>(static_cast<uint32_t>(P / 100)) % 10 > 4) ++q;
      endText = texts.Text(AddMilliseconds(V[i].time, static_cast<int32_t>(static_cast<uint32_t>((q * 1000) / n))));
      break;
    }
  }
}

// The pictures of the file's entries whose times fall within [S2, T2].
int64_t CountPicturesBetween(const CVideoTable& V, const std::string& nextFirst, FILETIME64 S2, FILETIME64 T2) {
  const int N = static_cast<int>(V.size());
  int64_t count = 0;
  for (int i = 0; i < N; ++i) {
    const int64_t interval = CRecordFileOps::GetEntryInterval(V, N, i, nextFirst);
    const int64_t n = PicturesOf(V[i]);
    for (int64_t k = 0; k < n; ++k) {
      const FILETIME64 time = AddMilliseconds(V[i].time, static_cast<int32_t>((k * interval) / n));
      if (S2 <= time && time <= T2) ++count;
    }
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------- GetCNTInfo

int CRecordFileOps::GetCNTInfo(int day, _struct_cnt_info& record) {
  const std::string path = GetRecordFilePath(day, record);
  // A file read ahead is closed again before anything here touches it. Its
  // region waits as the next minute's region does (the header read below
  // takes it); one the last file's picture count took is waiting already.
  if (m_prefetch && m_nextRegion.path != path && !TakePrefetched(path, m_nextRegion)) m_nextRegion.path.clear();
  char tag[48];
  std::snprintf(tag, sizeof tag, "%d%02d%02d", day, record.hour, record.minute);
  const std::string windowStart = std::string(tag) + "00000";
  const std::string windowEnd = std::string(tag) + "59999";

  std::string startText;
  std::string endText;
  std::string imageTotal;
  m_nLastCheck = 1;
  int r = GetDataInfo(path, windowStart, windowEnd, startText, endText, imageTotal);
  m_nCNTCheck = m_nLastCheck;
  if (r == -2) {
    WRITE_LOG(m_log, LOG_INF, record.cam_id, "{1013}Call: GetDataInfo() Error [err:%d][path:%s]", r, path.c_str());
    return -1;
  }
  if (r != 0) {
    WRITE_LOG(m_log, LOG_INF, record.cam_id, "{1013}Call: GetDataInfo() Error [err:%d][path:%s]", r, path.c_str());
    const int repaired = ReconstructZel(record, day);
    if (repaired != 0) {
      WRITE_LOG(m_log, LOG_INF, record.cam_id, "{1014}Call: ReconstructZel() Error [err:%d][path:%s]", repaired,
                path.c_str());
      return repaired == kRepairNotWritten ? kRepairNotWritten : -1;
    }
    WRITE_LOG(m_log, LOG_INF, record.cam_id, "{1017}Call: ReconstructZel() [path:%s]", path.c_str());
    r = GetDataInfo(path, windowStart, windowEnd, startText, endText, imageTotal);
    if (r != 0) {
      WRITE_LOG(m_log, LOG_INF, record.cam_id, "{1013}Call: GetDataInfo() Error [err:%d][path:%s]", r,
                path.c_str());
      return -1;
    }
  }

  const std::string startNumber = startText.size() > 8 ? startText.substr(8, 9) : std::string();
  if (!IsDigitString(startNumber)) return -2;
  record.start_time = ToNumber(startNumber);
  const std::string endNumber = endText.size() > 8 ? endText.substr(8, 9) : std::string();
  if (!IsDigitString(endNumber)) return -3;
  record.end_time = ToNumber(endNumber);
  if (!IsDigitString(imageTotal)) return -4;
  record.img = ToNumber(imageTotal);
  // The check that passed just read the file from the disk: its size is current.
  if (m_llCheckedSize >= 0) {
    record.size = m_llCheckedSize;
    return 0;
  }
  const plat::_struct_file_status status = plat::GetFileStatus(path);
  record.size = status.nKind == plat::EPathKind::File ? status.llSize : -1;
  return 0;
}

// ---------------------------------------------------------------- GetDataInfo

int CRecordFileOps::GetDataInfo(const std::string& path, const std::string& windowStart,
                                const std::string& windowEnd, std::string& startText, std::string& endText,
                                std::string& imageTotal) {
  // A window that is no calendar time (an hour folder above 23, say) cannot
  // be placed in any file; the file is left alone, not repaired.
  FILETIME64 S = 0;
  FILETIME64 T = 0;
  if (!TextToFileTime(windowStart, S) || !TextToFileTime(windowEnd, T)) return -2;
  const int checked = CheckRecordFile(path);
  if (checked < 0) return checked;
  imageTotal.clear();
  startText = windowStart;
  endText = windowEnd;
  _struct_file_header header;
  if (ReadFileHeader(path, header) != 0) return -1;
  CTimeTexts texts;
  if (S < header.start_time) {
    S = header.start_time;
    startText = texts.Text(header.start_time);
  }
  if (T > header.end_time) {
    T = header.end_time;
    endText = texts.Text(header.end_time);
  }
  if (ReadFileIndex(path) != 0) return -1;
  const CVideoTable& V = *m_fileCache.video_table;
  static const CAudioTable kNoAudio;
  const CAudioTable& A = m_fileCache.audio_table ? *m_fileCache.audio_table : kNoAudio;
  const int N = static_cast<int>(V.size());

  // Sound blocks inside the window widen the covered time.
  auto widenBySound = [&](bool bWindow) { WidenBySound(A, bWindow, S, T, texts, startText, endText); };

  if (header.codec == kCodecJpeg) {
    const std::optional<int> pictures = JpegWindowTexts(V, S, T, texts, startText, endText);
    widenBySound(true);
    if (texts.Bad()) return -1;
    if (pictures) imageTotal = std::to_string(*pictures);
    return 0;
  }

  // Group codecs: every entry holds extra_pictures + 1 pictures.
  if (N == 1) {
    startText = texts.Text(V[0].time);
    endText = PicturesOf(V[0]) == 1 ? startText : texts.Text(AddMilliseconds(V[0].time, 999));
    widenBySound(false);
    if (texts.Bad()) return -1;
    imageTotal = std::to_string(PicturesOf(V[0]));
    return 0;
  }

  GroupWindowTexts(V, header, S, T, texts, startText, endText);
  widenBySound(true);
  if (texts.Bad()) return -1;

  const std::string nextFirst = GetNextMinuteFirstTime(path);
  FILETIME64 S2 = 0;
  FILETIME64 T2 = 0;
  if (!TextToFileTime(startText, S2) || !TextToFileTime(endText, T2)) return -1;
  const int64_t count = CountPicturesBetween(V, nextFirst, S2, T2);
  imageTotal = std::to_string(count);
  return 0;
}

// ---------------------------------------------------------------- helpers

int CRecordFileOps::GetEntryInterval(const CVideoTable& table, int count, int index, const std::string& nextFirst) {
  if (index < 0 || count > static_cast<int>(table.size()) || index >= count) return 1000;
  FILETIME64 next = 0;
  if (index < count - 1) {
    next = table[index + 1].time;
  } else {
    SYSTEMTIME64 st;
    if (!FileTimeToSystemTime(table[index].time, st) || st.nSecond < 59 || nextFirst.empty()) return 1000;
    if (!TextToFileTime(nextFirst, next)) return 1000;
  }
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>((next - table[index].time) / kFileTimeTicksPerMs));
  if (d > 1000) return 1000;
  if (d < 500) return 500;
  return d;
}

namespace {

// The path of the next minute's file of the same recording, whether or not it
// exists. *pHourEnd (when asked for) is the place of the "/" after the hour.
std::string NextMinuteCandidate(const std::string& path, size_t* pHourEnd = nullptr) {
  std::string drive;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    drive = path.substr(0, 2);
    pos = 2;
  }
  size_t nameStart = pos;
  for (size_t i = pos; i < path.size(); ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  const std::string folder = path.substr(pos, nameStart - pos);
  std::string name = path.substr(nameStart);
  std::string extension;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    extension = name.substr(dot);
    name.resize(dot);
  }
  if (folder.size() < 3 || name.size() < 3) return std::string();
  int hour = ToNumber(folder.substr(folder.size() - 3, 2));
  int minute = ToNumber(name.substr(0, 2));
  if (hour < 0 || minute < 0) return std::string();
  if (hour == 23 && minute == 59) return std::string();
  if (++minute == 60) {
    minute = 0;
    ++hour;
  }
  char parts[32];
  std::snprintf(parts, sizeof parts, "%02d/%02d_", hour % 100, minute);
  if (pHourEnd) *pHourEnd = drive.size() + folder.size() - 3 + 2;
  return drive + folder.substr(0, folder.size() - 3) + parts + name.substr(3) + extension;
}

// Entries are read in chunks of this many.
constexpr int64_t kZeroSecondChunk = 256;

// The first entry time with second 0 of an open file, as text.
std::string FindFirstZeroSecondTime(CRegionReader& file, bool bAudio) {
  uint8_t headerBytes[kFileHeaderBytes];
  if (file.ReadAt(0, headerBytes, kFileHeaderBytes) != kFileHeaderBytes) return std::string();
  _struct_file_header header;
  DecodeFileHeader(headerBytes, header);
  const int entryBytes = bAudio ? kAudioEntryBytes : kVideoEntryBytes;
  const int64_t count = bAudio ? header.audio_count : header.video_count;
  const int64_t start = bAudio ? kFileHeaderBytes + static_cast<int64_t>(header.video_count) * kVideoEntryBytes
                               : kFileHeaderBytes;
  if (start < 0) return std::string();
  // Entries are taken in turn until one has second 0 or the file ends.
  constexpr int64_t kChunk = kZeroSecondChunk;
  std::vector<uint8_t> buffer(static_cast<size_t>(kChunk * entryBytes));
  for (int64_t done = 0; done < count;) {
    const int64_t want = std::min(kChunk, count - done);
    const int64_t got = file.ReadAt(start + done * entryBytes, buffer.data(), want * entryBytes);
    if (got <= 0) return std::string();
    const int64_t entries = got / entryBytes;
    for (int64_t i = 0; i < entries; ++i) {
      FILETIME64 time = 0;
      if (bAudio) {
        _struct_audio_entry e;
        DecodeAudioEntry(buffer.data() + i * entryBytes, e);
        time = e.time;
      } else {
        _struct_video_entry e;
        DecodeVideoEntry(buffer.data() + i * entryBytes, e);
        time = e.time;
      }
      SYSTEMTIME64 st;
      if (FileTimeToSystemTime(time, st) && st.nSecond == 0) return SystemTimeToText(st);
    }
    if (got < want * entryBytes) return std::string();
    done += want;
  }
  return std::string();
}

}  // namespace

std::string CRecordFileOps::GetNextMinuteFile(const std::string& path) {
  const std::string candidate = NextMinuteCandidate(path);
  if (candidate.empty()) return std::string();
  const plat::_struct_file_status status = plat::GetFileStatus(candidate);
  if (status.nKind == plat::EPathKind::File && status.llSize >= 1) return candidate;
  return std::string();
}

std::string CRecordFileOps::GetFirstZeroSecondTime(const std::string& path, bool bAudio,
                                                   plat::CFileSystem& fileSystem) {
  if (path.empty()) return std::string();
  plat::CPlatformFile file;
  if (file.Open(path, plat::EOpenMode::Read, fileSystem) != 0) return std::string();
  CRegionReader reader(file, nullptr, 0);
  return FindFirstZeroSecondTime(reader, bAudio);
}

std::string CRecordFileOps::GetNextMinuteFirstTime(const std::string& path) {
  m_nextRegion.path.clear();
  size_t hourEnd = 0;
  const std::string candidate = NextMinuteCandidate(path, &hourEnd);
  if (candidate.empty()) return std::string();
  // Opening refuses a folder; an empty file is no next file.
  // The driver's next header read is this file's, named the way record paths
  // are built; a region read ahead goes by that name too.
  std::string recordPath = candidate;
  recordPath[hourEnd] = plat::kPathSep;
  plat::CPlatformFile file;
  if (TakePrefetched(recordPath, m_nextRegion)) {
    // Read ahead as below; further bytes come from the file, opened for them.
    if (m_nextRegion.llFileSize < 1) return std::string();
    CRegionReader reader(file, m_nextRegion, candidate, m_gate);
    const std::string first = FindFirstZeroSecondTime(reader, false);
    m_nextRegion.path = std::move(recordPath);
    return first;
  }
  // A link in the place of the file or of its hour folder is left alone,
  // as the walk leaves it.
  std::string hourFolder = candidate.substr(0, hourEnd);
  if (plat::GetEntryKind(candidate) != plat::EEntryKind::Regular ||
      plat::GetEntryKind(hourFolder) != plat::EEntryKind::Folder)
    return std::string();
  if (file.Open(candidate, plat::EOpenMode::Read, m_gate) != 0) return std::string();
  const int64_t size = file.Size();
  if (size < 1) return std::string();
  // The file's header region, read as the header read would read it: the
  // first video entries lie in it.
  ReadRegion(file, m_nextRegion);
  CRegionReader reader(file, m_nextRegion);
  const std::string first = FindFirstZeroSecondTime(reader, false);
  m_nextRegion.path = std::move(recordPath);
  return first;
}

// ---------------------------------------------------------------- extractors

int CRecordFileOps::GetSoundInfo(const _struct_cnt_info& record, int day) {
  _struct_file_header header;
  if (ReadFileHeader(GetRecordFilePath(day, record), header) != 0) return 0;
  return header.audio_count >= 1 ? 1 : 0;
}

int CRecordFileOps::ExtractExtByte(const _struct_cnt_info& record, int day, int which) {
  _struct_file_header header;
  _struct_ext_info ext;
  if (ReadFileHeader(GetRecordFilePath(day, record), header, &ext) != 0) return -1;
  if (ext.version < 2) return -1;
  if (which == 1) return ext.starting_type;
  if (which == 2) return ext.recording_type;
  return ext.quality;
}

int CRecordFileOps::GetStartingTypeInfo(const _struct_cnt_info& record, int day) {
  return ExtractExtByte(record, day, 1);
}

int CRecordFileOps::GetRecordingTypeInfo(const _struct_cnt_info& record, int day) {
  return ExtractExtByte(record, day, 2);
}

int CRecordFileOps::GetImageQualityInfo(const _struct_cnt_info& record, int day) {
  return ExtractExtByte(record, day, 3);
}

// ---------------------------------------------------------------- IsPathExist

namespace {

// A trailing separator that is not the trail byte of a double-byte character.
bool EndsWithDroppableSeparator(const std::string& s) {
  if (s.size() < 2 || !IsSeparator(s.back())) return false;
  // Where "\\" separates, a double-byte character may end in that byte.
  if (plat::kPathSep == '\\' && s.back() == '\\') {
    const unsigned char lead = static_cast<unsigned char>(s[s.size() - 2]);
    if ((lead >= 0x80 && lead <= 0x9F) || lead >= 0xE0) return false;
  }
  return true;
}

bool StatusReadable(const std::string& s) {
  const plat::EPathKind kind = plat::GetPathKind(s);
  return kind == plat::EPathKind::File || kind == plat::EPathKind::Folder;
}

}  // namespace

bool CRecordFileOps::IsPathExist(std::string& path) {
  std::string s = path;
  if (EndsWithDroppableSeparator(s)) s.pop_back();
  if (!StatusReadable(s)) {
    if (!s.empty() && IsSeparator(s.back())) return false;
    s += plat::kPathSep;
    if (!StatusReadable(s)) return false;
  }
  if (EndsWithDroppableSeparator(s)) s.pop_back();
  path = s;
  return true;
}
