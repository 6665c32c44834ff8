// The one-file cache and the completeness check of recording files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "RecordFileOps.h"
#include "RecoverCommon.h"
#include "RegionReader.h"

namespace {

int64_t RoundUp1024(int64_t bytes) { return (bytes + 1023) / 1024 * 1024; }

}  // namespace

CRecordFileOps::CRecordFileOps(plat::CFileSystem& fileSystem)
    : m_gate(
          fileSystem, [this](const std::string& path) { ReleasePrefetched(path); },
          [this](const std::string& path, plat::EFsCall kind) {
            WRITE_LOG(m_log, LOG_ERR, m_nLogCamera,
                      "{3035}The file changed since it was read (another program writes it): not changed "
                      "[call:%s][path:%s]",
                      plat::FsCallName(kind), path.c_str());
          }) {}

void CRecordFileOps::ClearFileCache() {
  m_nextRegion.path.clear();
  m_fileCache.fd = -1;
  m_fileCache.path.clear();
  m_fileCache.header = _struct_file_header();
  m_fileCache.ext = _struct_ext_info();
  m_fileCache.video_table.reset();
  m_fileCache.audio_table.reset();
  m_fileCache.video_table_size = 0;
  m_fileCache.audio_table_size = 0;
  m_fileCache.read_ahead_value = -1;
}

const std::string& CRecordFileOps::GetRecordFilePath(int day, const _struct_cnt_info& record) const {
  _struct_path_memo& memo = m_pathMemo;
  if (memo.day != day || memo.cam_id != record.cam_id || memo.hour != record.hour || memo.minute != record.minute ||
      memo.rec_id != record.rec_id || memo.folder != m_strRepairFolder || day < 0) {
    memo.path = GetRecordPath(m_strRepairFolder, day, record.cam_id, record.hour, record.minute, record.rec_id);
    memo.folder = m_strRepairFolder;
    memo.day = day;
    memo.cam_id = record.cam_id;
    memo.hour = record.hour;
    memo.minute = record.minute;
    memo.rec_id = record.rec_id;
  }
  return memo.path;
}

int CRecordFileOps::ReadFileHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext) {
  return LoadHeader(path, header, ext, nullptr);
}

void CRecordFileOps::ReadRegion(plat::CPlatformFile& file, _struct_region& region) {
  ReadFileRegion(file, region, m_llRegionGuess);
}

void CRecordFileOps::StartPrefetch(const std::vector<std::string>& paths) {
  StopPrefetch();
  m_prefetch = std::make_unique<CRegionPrefetch>(m_gate, paths);
}

void CRecordFileOps::StartPrefetch(CPrefetchList list, CPrefetchValue fnValue) {
  StopPrefetch();
  m_prefetch = std::make_unique<CRegionPrefetch>(m_gate, std::move(list), std::move(fnValue));
}

void CRecordFileOps::StartPrefetch(std::unique_ptr<CRegionPrefetch> prefetch) {
  StopPrefetch();
  m_prefetch = std::move(prefetch);
}

void CRecordFileOps::StopPrefetch() { m_prefetch.reset(); }

int CRecordFileOps::ReadAheadValue(const std::string& path) const {
  if (m_fileCache.path.empty() || m_fileCache.path != path) return -1;
  return m_fileCache.read_ahead_value;
}

bool CRecordFileOps::TakePrefetched(const std::string& path, _struct_region& region) {
  return m_prefetch && m_prefetch->Take(path, region);
}

void CRecordFileOps::ReleasePrefetched(const std::string& path) {
  if (m_prefetch) m_prefetch->Forget(path);
  if (m_fileCache.path == path) m_fileCache.read_ahead_value = -1;
}

int CRecordFileOps::RemoveRecordFile(const std::string& path) {
  const plat::EEntryKind kind = plat::GetEntryKind(path);
  if (kind == plat::EEntryKind::Link || kind == plat::EEntryKind::Other) {
    WRITE_LOG(m_log, LOG_ERR, m_nLogCamera, "{3301}RemoveRecordFile() Not A Recording File, Left Alone [path:%s]",
              path.c_str());
    return plat::NotRegularFileError();
  }
  return m_gate.Remove(path);
}

int CRecordFileOps::CopyRecordFileIfMissing(const std::string& source, const std::string& destination) {
  // A link of that name (even one naming nothing) is no missing file.
  if (plat::GetEntryKind(destination) != plat::EEntryKind::Missing) return 0;
  const int err = m_gate.Copy(source, destination, true);
  if (err == 0) return 0;
  // The file did not exist: what the copy left of it is only a part of source.
  m_gate.Remove(destination);
  m_nDiskError = err;
  return kRecordFileDiskFailed;
}


namespace {

// A region that holds the whole header and the extension block.
bool HoldsHeaderRegion(const _struct_file_region& region) {
  if (region.llFileSize < 0 || region.llBytes < kFileHeaderBytes) return false;
  const int64_t headerSize = GetLe32(region.bytes.data());
  if (headerSize < kExtInfoFromEnd) return false;
  if (headerSize <= region.llBytes) return true;
  // The end of the header region kept apart from its start.
  return region.llTailAt >= 0 && region.llTailAt <= headerSize - kExtInfoFromEnd &&
         headerSize <= region.llTailAt + static_cast<int64_t>(region.tail.size());
}

}  // namespace

bool CRecordFileOps::TakePrefetchedRegion(const std::string& path, _struct_region& region) {
  if (!TakePrefetched(path, region)) return false;
  if (HoldsHeaderRegion(region)) return true;
  region.path.clear();
  return false;
}

bool CRecordFileOps::TakeNextRegion(const std::string& path) {
  if (m_nextRegion.path.empty()) return false;
  bool bTaken = false;
  if (m_nextRegion.path == path && HoldsHeaderRegion(m_nextRegion)) {
    std::swap(m_region, m_nextRegion);
    bTaken = true;
  }
  m_nextRegion.path.clear();
  return bTaken;
}

int CRecordFileOps::LoadHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext,
                               bool* pFromDisk) {
  if (pFromDisk) *pFromDisk = false;
  if (!m_fileCache.path.empty() && path == m_fileCache.path) {
    header = m_fileCache.header;
    if (ext) *ext = m_fileCache.ext;
    return 0;
  }
  // The file's region: its header and tables and the end of its header
  // region with the extension block. Whatever else is asked for is read from
  // the file. The next minute's region, when it waits for this file, holds
  // all of that already, and so does a region read ahead.
  plat::CPlatformFile file;
  if (!TakeNextRegion(path) && !TakePrefetchedRegion(path, m_region)) {
    if (file.Open(path, plat::EOpenMode::Read, m_gate) != 0) return -1;
    ReadRegion(file, m_region);
  }
  CRegionReader reader(file, m_region);
  uint8_t headerBytes[kFileHeaderBytes];
  if (reader.ReadAt(0, headerBytes, kFileHeaderBytes) != kFileHeaderBytes) return -1;
  _struct_file_header readHeader;
  DecodeFileHeader(headerBytes, readHeader);
  // A header region too small to hold its extension block has none to read.
  if (readHeader.header_size < static_cast<uint32_t>(kExtInfoFromEnd)) return -1;
  uint8_t extBytes[kExtInfoBytes];
  if (reader.ReadAt(static_cast<int64_t>(readHeader.header_size) - kExtInfoFromEnd, extBytes, kExtInfoBytes) !=
      kExtInfoBytes) {
    return -1;
  }
  file.Close();
  ClearFileCache();
  m_fileCache.path = path;
  m_fileCache.header = readHeader;
  DecodeExtInfo(extBytes, m_fileCache.ext);
  m_fileCache.read_ahead_value = m_region.nValue;
  header = m_fileCache.header;
  if (ext) *ext = m_fileCache.ext;
  if (pFromDisk) *pFromDisk = true;
  return 0;
}

int CRecordFileOps::ReadFileIndex(const std::string& path) {
  _struct_file_header header;
  bool bFromDisk = false;
  if (LoadHeader(path, header, nullptr, &bFromDisk) != 0) return -2;
  return LoadIndex(path, header, bFromDisk);
}

int CRecordFileOps::LoadIndex(const std::string& path, const _struct_file_header& header, bool bFromDisk) {
  if (m_fileCache.video_table) return 0;
  if (header.video_count < 1) return -2;

  // The tables must lie inside the file: a count the file cannot hold is an
  // unreadable table, found before anything is reserved.
  const int64_t videoBytes = static_cast<int64_t>(header.video_count) * kVideoEntryBytes;
  const int64_t audioBytes =
      header.audio_count >= 1 ? static_cast<int64_t>(header.audio_count) * kAudioEntryBytes : 0;
  std::vector<uint8_t> videoBuffer;
  std::vector<uint8_t> audioBuffer;
  const uint8_t* pVideo = nullptr;
  const uint8_t* pAudio = nullptr;
  if (bFromDisk && m_region.llFileSize >= 0 && kFileHeaderBytes + videoBytes + audioBytes <= m_region.llBytes) {
    // The header was read from the disk in this same operation, and the tables
    // came with it: the file's size and bytes are those of that read.
    pVideo = m_region.bytes.data() + kFileHeaderBytes;
    pAudio = pVideo + videoBytes;
  } else {
    plat::CPlatformFile file;
    if (file.Open(path, plat::EOpenMode::Read, m_gate) != 0) return -1;
    const int64_t fileSize = file.Size();
    if (fileSize < 0 || kFileHeaderBytes + videoBytes + audioBytes > fileSize) return -1;

    videoBuffer.resize(static_cast<size_t>(RoundUp1024(videoBytes)));
    if (file.ReadAt(kFileHeaderBytes, videoBuffer.data(), videoBytes) != videoBytes) return -1;
    if (audioBytes > 0) {
      audioBuffer.resize(static_cast<size_t>(RoundUp1024(audioBytes)));
      if (file.ReadAt(kFileHeaderBytes + videoBytes, audioBuffer.data(), audioBytes) != audioBytes) return -1;
    }
    file.Close();
    pVideo = videoBuffer.data();
    pAudio = audioBuffer.data();
  }

  // Each table is held with the size reserved for it, a multiple of 1024 bytes.
  CVideoTable video(static_cast<size_t>(header.video_count));
  for (size_t i = 0; i < video.size(); ++i) DecodeVideoEntry(pVideo + i * kVideoEntryBytes, video[i]);
  m_fileCache.video_table = std::move(video);
  m_fileCache.video_table_size = RoundUp1024(videoBytes);
  if (audioBytes > 0) {
    CAudioTable audio(static_cast<size_t>(header.audio_count));
    for (size_t i = 0; i < audio.size(); ++i) DecodeAudioEntry(pAudio + i * kAudioEntryBytes, audio[i]);
    m_fileCache.audio_table = std::move(audio);
    m_fileCache.audio_table_size = RoundUp1024(audioBytes);
  }
  return 0;
}

int CRecordFileOps::CheckRecordFile(const std::string& path) {
  m_llCheckedSize = -1;
  int64_t checkedSize = -1;
  auto check = [&]() -> int {
    _struct_file_header header;
    bool bFromDisk = false;
    if (LoadHeader(path, header, nullptr, &bFromDisk) != 0) return -1;
    if (header.header_size != HeaderSizeForCodec(header.codec)) return -2;
    const int r = LoadIndex(path, header, bFromDisk);
    if (r < 0) return r;

    const CVideoTable& video = *m_fileCache.video_table;
    for (size_t i = 0; i + 1 < video.size(); ++i) {
      if (EntryEnd(video[i].offset, video[i].length) != video[i + 1].offset) return -2;
    }
    const int64_t videoLength = EntryEnd(video.back().offset, video.back().length);
    int64_t audioLength = 0;
    if (m_fileCache.audio_table && !m_fileCache.audio_table->empty()) {
      const CAudioTable& audio = *m_fileCache.audio_table;
      for (size_t i = 0; i + 1 < audio.size(); ++i) {
        if (EntryEnd(audio[i].offset, audio[i].length) != audio[i + 1].offset) return -2;
      }
      audioLength = EntryEnd(audio.back().offset, audio.back().length);
    }

    // The size comes from the disk: from the read just made, or else asked anew.
    int64_t fileSize = -1;
    if (bFromDisk && m_region.llFileSize >= 0) {
      fileSize = m_region.llFileSize;
      checkedSize = fileSize;
    } else {
      const plat::_struct_file_status status = plat::GetFileStatus(path);
      if (status.nKind != plat::EPathKind::File) return -1;
      fileSize = status.llSize;
    }
    const int64_t headerSize = header.header_size;
    if (fileSize <= headerSize) return -2;
    if (fileSize != headerSize + videoLength + audioLength) return -3;
    if (header.end_time == 0) return -3;
    return 0;
  };
  m_nLastCheck = check();
  m_llCheckedSize = checkedSize;
  return m_nLastCheck;
}

int CRecordFileOps::WriteHeaderCheckSum(plat::CPlatformFile& file) {
  uint8_t headerBytes[kFileHeaderBytes];
  if (file.ReadAt(0, headerBytes, kFileHeaderBytes) != kFileHeaderBytes) return -1;
  _struct_file_header header;
  DecodeFileHeader(headerBytes, header);
  // Only header regions of a known size are summed: never a size taken blindly from the file.
  const uint32_t regionSize = header.header_size;
  if (regionSize < static_cast<uint32_t>(kFileHeaderBytes) || regionSize > kMaxHeaderSize) return -1;
  const int64_t sumLength = static_cast<int64_t>(regionSize) - kCheckSumBytes;
  std::vector<uint8_t> region(static_cast<size_t>(sumLength));
  if (file.ReadAt(0, region.data(), sumLength) != sumLength) return -1;
  uint8_t sumBytes[kCheckSumBytes];
  PutLe32(sumBytes, ByteSum(region.data(), region.size()));
  if (!file.WriteAt(sumLength, sumBytes, kCheckSumBytes)) return -1;
  return 0;
}
