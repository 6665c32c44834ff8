// Joining an extended recording file into its main file.
#include <algorithm>
#include <climits>
#include <vector>

#include "PlatFileMode.h"
#include "RecordFileOps.h"
#include "RecordFileReplace.h"
#include "RecoverCommon.h"

namespace {

constexpr int64_t kCopyChunk = 1 << 20;

// The join's own log lines of a failure that keeps both files.
constexpr const char* kJoinReplaceError = "{3009}UniteZelData() Replace Error";
constexpr const char* kJoinDiskError = "{3030}UniteZelData() Disk Error";

struct _struct_join_input {
  plat::CPlatformFile file;
  _struct_file_header header;
  CVideoTable video;
  CAudioTable audio;
  int64_t videoLength = 0;  // offset + length of the last video entry
};

// 0 when path can be opened for writing, else the system error.
int OpenForWritingError(plat::CFileSystem& fileSystem, const std::string& path) {
  plat::CPlatformFile file;
  return file.Open(path, plat::EOpenMode::ReadWrite, fileSystem);
}

// The header of a join input; false when it cannot be read.
bool ReadJoinHeader(_struct_join_input& input) {
  uint8_t headerBytes[kFileHeaderBytes];
  if (input.file.ReadAt(0, headerBytes, kFileHeaderBytes) != kFileHeaderBytes) return false;
  DecodeFileHeader(headerBytes, input.header);
  return true;
}

// Entries of a join input that decide which file is kept after a failure.
// Counts the file cannot hold describe no entries at all.
int64_t EntryTotal(_struct_join_input& input) {
  const _struct_file_header& h = input.header;
  if (h.video_count < 0 || h.audio_count < 0) return 0;
  const int64_t size = input.file.Size();
  const int64_t tables = kFileHeaderBytes + static_cast<int64_t>(h.video_count) * kVideoEntryBytes +
                         static_cast<int64_t>(h.audio_count) * kAudioEntryBytes;
  if (size < 0 || tables > size) return 0;
  return static_cast<int64_t>(h.video_count) + h.audio_count;
}

// Both tables of a join input; false when they cannot be read or the file
// cannot hold the tables its header claims.
bool ReadJoinTables(_struct_join_input& input) {
  if (input.header.video_count < 0 || input.header.audio_count < 0) return false;
  const int64_t videoBytes = static_cast<int64_t>(input.header.video_count) * kVideoEntryBytes;
  const int64_t audioBytes = static_cast<int64_t>(input.header.audio_count) * kAudioEntryBytes;
  const int64_t size = input.file.Size();
  if (size < 0 || kFileHeaderBytes + videoBytes + audioBytes > size) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(videoBytes + audioBytes));
  if (input.file.ReadAt(kFileHeaderBytes, bytes.data(), videoBytes + audioBytes) != videoBytes + audioBytes) {
    return false;
  }
  input.video.resize(static_cast<size_t>(input.header.video_count));
  for (size_t i = 0; i < input.video.size(); ++i) DecodeVideoEntry(bytes.data() + i * kVideoEntryBytes, input.video[i]);
  input.audio.resize(static_cast<size_t>(input.header.audio_count));
  for (size_t i = 0; i < input.audio.size(); ++i) {
    DecodeAudioEntry(bytes.data() + videoBytes + i * kAudioEntryBytes, input.audio[i]);
  }
  if (!input.video.empty()) input.videoLength = EntryEnd(input.video.back().offset, input.video.back().length);
  return true;
}

// Merges two tables in time order (ties: the main entry, the extended one
// dropped), handing each taken entry and the input it comes from to take.
template <typename Entry, typename Take>
bool MergeByTime(const std::vector<Entry>& main, const std::vector<Entry>& ext, Take take) {
  size_t i = 0;
  size_t j = 0;
  while (i < main.size() && j < ext.size()) {
    if (main[i].time == ext[j].time) {
      if (!take(main[i], 0)) return false;
      ++i;
      ++j;
    } else if (main[i].time < ext[j].time) {
      if (!take(main[i++], 0)) return false;
    } else {
      if (!take(ext[j++], 1)) return false;
    }
  }
  for (; i < main.size(); ++i) {
    if (!take(main[i], 0)) return false;
  }
  for (; j < ext.size(); ++j) {
    if (!take(ext[j], 1)) return false;
  }
  return true;
}

// The frames of both inputs, by time, into the joined file's data area
// (from L on): video first, then audio, each with its table. False when a
// copy fails or the data would outgrow 32-bit offsets.
bool CopyJoinedData(_struct_join_input (&inputs)[2], int64_t L, plat::CPlatformFile& temp, CVideoTable& video,
                    CAudioTable& audio, int64_t& Vj, int64_t& Aj) {
  int64_t sum = 0;
  const bool bVideoOk = MergeByTime(inputs[0].video, inputs[1].video, [&](const _struct_video_entry& e, int from) {
    if (sum + std::max<int64_t>(e.length, 0) > INT32_MAX) return false;
    if (CRecordFileOps::CopyFileData(e.length, temp, L + sum, inputs[from].file, L + e.offset) != 0) return false;
    _struct_video_entry joined = e;
    joined.offset = static_cast<int32_t>(sum);
    video.push_back(joined);
    sum += e.length;
    return true;
  });
  if (!bVideoOk) return false;
  Vj = video.empty() ? 0 : EntryEnd(video.back().offset, video.back().length);

  sum = 0;
  const bool bAudioOk = MergeByTime(inputs[0].audio, inputs[1].audio, [&](const _struct_audio_entry& e, int from) {
    if (sum + std::max<int64_t>(e.length, 0) > INT32_MAX) return false;
    const int64_t source = L + inputs[from].videoLength + e.offset;
    if (CRecordFileOps::CopyFileData(e.length, temp, L + Vj + sum, inputs[from].file, source) != 0) return false;
    _struct_audio_entry joined = e;
    joined.offset = static_cast<int32_t>(sum);
    audio.push_back(joined);
    sum += e.length;
    return true;
  });
  if (!bAudioOk) return false;
  Aj = audio.empty() ? 0 : EntryEnd(audio.back().offset, audio.back().length);
  return true;
}

// The joined file's header, tables and data sizes at its start, its header
// region made whole. False when the tables do not fit in front of the
// extension block or a write fails.
bool WriteJoinedTables(plat::CPlatformFile& temp, const _struct_file_header& H3, const CVideoTable& video,
                       const CAudioTable& audio, int64_t L, int64_t Vj, int64_t Aj) {
  const int64_t tablesEnd = EncodedTablesBytes(video, &audio);
  if (tablesEnd > L - kExtInfoFromEnd) return false;
  std::vector<uint8_t> tables(static_cast<size_t>(tablesEnd));
  EncodeTables(H3, video, &audio, Vj, Aj, tables.data());
  if (!temp.WriteAt(0, tables.data(), tablesEnd)) return false;
  // The region is whole even when no data follows it.
  return temp.Size() >= L || temp.Truncate(L);
}

// Headers and tables of both inputs (opened for reading), with their entry
// totals (set once the headers are read, for the choice after a failure).
// False when a file cannot be read or holds less than its header claims.
bool ReadJoinInputs(_struct_join_input (&inputs)[2], int64_t& mainTotal, int64_t& extTotal) {
  if (!ReadJoinHeader(inputs[0]) || !ReadJoinHeader(inputs[1])) return false;
  mainTotal = EntryTotal(inputs[0]);
  extTotal = EntryTotal(inputs[1]);
  return ReadJoinTables(inputs[0]) && ReadJoinTables(inputs[1]);
}

// The joined file's header: the main file's, with the counts of the joined
// tables and the time span of both files.
_struct_file_header JoinedHeader(const _struct_file_header& mainHeader, const _struct_file_header& extHeader,
                                 const CVideoTable& video, const CAudioTable& audio) {
  _struct_file_header joined = mainHeader;
  joined.video_count = static_cast<int32_t>(video.size());
  joined.audio_count = static_cast<int32_t>(audio.size());
  joined.start_time = std::min(mainHeader.start_time, extHeader.start_time);
  joined.end_time = std::max(mainHeader.end_time, extHeader.end_time);
  return joined;
}

// After a join that failed on its files' content: when the extended file
// holds more, it takes the main name, and is kept when that fails, so that
// its frames exist somewhere; otherwise it is removed. 0, or the system
// error of the replacement.
int SettleFailedJoin(plat::CFileSystem& fileSystem, const std::string& mainPath, const std::string& extPath,
                     bool bExtendedHoldsMore) {
  if (!bExtendedHoldsMore) {
    fileSystem.Remove(extPath);
    return 0;
  }
  const int err = ReplaceByCopy(fileSystem, extPath, mainPath);
  if (err == 0) fileSystem.Remove(extPath);
  return err;
}

// The first system error met on the join's files, 0 when none failed: then
// a failure lies in the files' content.
int DiskErrorOf(const plat::CPlatformFile& temp, const _struct_join_input (&inputs)[2]) {
  if (temp.LastError() != 0) return temp.LastError();
  for (const auto& input : inputs) {
    if (input.file.LastError() != 0) return input.file.LastError();
  }
  return 0;
}

}  // namespace

int CRecordFileOps::CopyFileData(int64_t length, plat::CPlatformFile& destination, int64_t destinationOffset,
                                 plat::CPlatformFile& source, int64_t sourceOffset) {
  if (length < 0 || destinationOffset < 0 || sourceOffset < 0) return -1;
  // A block the source cannot hold is a short read, found before any buffer is reserved.
  const int64_t sourceSize = source.Size();
  if (sourceSize < 0 || sourceOffset > sourceSize || length > sourceSize - sourceOffset) return -1;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max<int64_t>(length, 1), kCopyChunk)));
  for (int64_t done = 0; done < length;) {
    const int64_t n = std::min(kCopyChunk, length - done);
    if (source.ReadAt(sourceOffset + done, buffer.data(), n) != n) return -1;
    if (!destination.WriteAt(destinationOffset + done, buffer.data(), n)) return -1;
    done += n;
  }
  return 0;
}

// One join of an extended file into its main file: its files, what was read
// of them, and the ways it ends.
class CRecordFileOps::CJoin {
 public:
  CJoin(CRecordFileOps& ops, const std::string& mainPath, const std::string& extPath)
      : m_ops(ops), m_strMain(mainPath), m_strExt(extPath) {
    m_nTempErr = MakeHiddenTempBeside(ops.m_gate, mainPath, m_strTemp);
  }

  // UniteZelData's result.
  int Run();

 private:
  // The joined file, written completely beside the main file and on the
  // disk; 0, or the result of the failure that stopped it.
  int WriteJoinedFile();
  // The joined file takes the main name in one step; until then both inputs
  // stay untouched, and they are kept when the replacement fails.
  int ReplaceMainFile();

  // Closed before anything is deleted: Windows does not delete an open file.
  void CloseAll() {
    for (auto& input : m_arInputs) input.file.Close();
    m_temp.Close();
  }
  void RemoveTemp() {
    if (m_nTempErr == 0) RemoveTempFile(m_ops.m_gate, m_strTemp);
  }
  // Another program writes one of the inputs: what was read of it is not
  // what it holds, so neither file is replaced or removed (the gate refuses
  // that too), and the join is left for a later run.
  bool IsInputChanging() const { return m_ops.HasChangedSinceRead(m_strMain) || m_ops.HasChangedSinceRead(m_strExt); }
  int InputChanging();
  // A failure of the disk (not of the files' content): both files stay as
  // they are, for a run on a disk that works.
  int DiskFailure(int err, const char* text);
  // A failure of the files' content (or of the disk, found out here).
  int Failure();
  // The main file cannot be opened for writing for another reason than the disk's.
  int MainNotWritable(int err);

  CRecordFileOps& m_ops;
  const std::string& m_strMain;
  const std::string& m_strExt;
  std::string m_strTemp;
  int m_nTempErr = 0;
  _struct_join_input m_arInputs[2];
  int64_t m_llMainTotal = 0;
  int64_t m_llExtTotal = 0;
  plat::CPlatformFile m_temp;
};

int CRecordFileOps::CJoin::InputChanging() {
  CloseAll();
  WRITE_LOG(m_ops.m_log, LOG_ERR, m_ops.m_nLogCamera,
            "{3009}UniteZelData() Replace Error [err:%d][path:%s][ext_path:%s]", plat::BusyError(), m_strMain.c_str(),
            m_strExt.c_str());
  RemoveTemp();
  m_ops.ClearFileCache();
  return -1;
}

int CRecordFileOps::CJoin::DiskFailure(int err, const char* text) {
  if (IsInputChanging()) return InputChanging();
  CloseAll();
  WRITE_LOG(m_ops.m_log, LOG_ERR, m_ops.m_nLogCamera, "%s [err:%d][path:%s][ext_path:%s]", text, err,
            m_strMain.c_str(), m_strExt.c_str());
  RemoveTemp();
  m_ops.ClearFileCache();
  m_ops.m_nDiskError = err;
  return kRecordFileDiskFailed;
}

int CRecordFileOps::CJoin::Failure() {
  if (IsInputChanging()) return InputChanging();
  if (const int err = DiskErrorOf(m_temp, m_arInputs); err != 0) return DiskFailure(err, kJoinDiskError);
  CloseAll();
  const int err = SettleFailedJoin(m_ops.m_gate, m_strMain, m_strExt, m_llExtTotal > m_llMainTotal);
  RemoveTemp();
  if (err != 0) return DiskFailure(err, kJoinReplaceError);
  m_ops.ClearFileCache();
  return -1;
}

int CRecordFileOps::CJoin::MainNotWritable(int err) {
  // A disk that cannot be written fails the join as below.
  if (plat::IsDiskFullError(err) || plat::IsReadOnlyError(err) || err == plat::IoError())
    return DiskFailure(err, kJoinReplaceError);
  WRITE_LOG(m_ops.m_log, LOG_ERR, m_ops.m_nLogCamera,
            "{3300}UniteZelData() Main File Not Writable, Both Kept [err:%d][path:%s][ext_path:%s]", err,
            m_strMain.c_str(), m_strExt.c_str());
  RemoveTemp();
  m_ops.ClearFileCache();
  return -1;
}

int CRecordFileOps::CJoin::Run() {
  // The joined file takes the main file's place: a main file that another
  // program holds keeps it, and the extended file stays as the only place of
  // its frames.
  if (const int err = OpenForWritingError(m_ops.m_gate, m_strMain); err != 0) return MainNotWritable(err);
  if (m_nTempErr != 0) return DiskFailure(m_nTempErr, kJoinDiskError);
  if (const int result = WriteJoinedFile(); result != 0) return result;
  CloseAll();
  if (IsInputChanging()) return InputChanging();
  return ReplaceMainFile();
}

int CRecordFileOps::CJoin::WriteJoinedFile() {
  for (int i = 0; i < 2; ++i) {
    const int err = m_arInputs[i].file.Open(i == 0 ? m_strMain : m_strExt, plat::EOpenMode::Read, m_ops.m_gate);
    if (err != 0) return DiskFailure(err, kJoinDiskError);
  }
  if (!ReadJoinInputs(m_arInputs, m_llMainTotal, m_llExtTotal)) return Failure();

  const _struct_file_header& H1 = m_arInputs[0].header;
  const _struct_file_header& H2 = m_arInputs[1].header;
  const int64_t L = H1.header_size;
  // Both files' data is addressed with the main file's header size, which
  // must be the one its codec requires and the extended file's as well.
  if (H1.header_size != HeaderSizeForCodec(H1.codec) || H2.header_size != H1.header_size) return Failure();
  if (const int err = m_temp.Open(m_strTemp, plat::EOpenMode::ReadWrite, m_ops.m_gate); err != 0)
    return DiskFailure(err, kJoinDiskError);

  CVideoTable video;
  CAudioTable audio;
  int64_t Vj = 0;
  int64_t Aj = 0;
  if (!CopyJoinedData(m_arInputs, L, m_temp, video, audio, Vj, Aj)) return Failure();
  if (!WriteJoinedTables(m_temp, JoinedHeader(H1, H2, video, audio), video, audio, L, Vj, Aj)) return Failure();
  // A joined file is whole only with its checksum, and only on the disk.
  if (WriteHeaderCheckSum(m_temp) != 0 || !m_temp.Sync()) {
    return DiskFailure(m_temp.LastError() != 0 ? m_temp.LastError() : plat::IoError(), kJoinDiskError);
  }
  return 0;
}

int CRecordFileOps::CJoin::ReplaceMainFile() {
  // The joined file keeps the main file's access mode.
  int err = plat::CopyFileMode(m_strMain, m_strTemp);
  if (err == 0) err = m_ops.m_gate.Rename(m_strTemp, m_strMain);
  if (err != 0) return DiskFailure(err, kJoinReplaceError);
  // The extended file goes only once the joined file's name is on the disk.
  err = m_ops.m_gate.SyncFolder(plat::FolderOf(m_strMain));
  if (err != 0) {
    m_ops.m_nDiskError = err;
    WRITE_LOG(m_ops.m_log, LOG_ERR, m_ops.m_nLogCamera, "%s [err:%d][path:%s][ext_path:%s]", kJoinDiskError, err,
              m_strMain.c_str(), m_strExt.c_str());
    m_ops.ClearFileCache();
    return kRecordFileDiskFailed;
  }
  m_ops.m_gate.Remove(m_strExt);
  m_ops.ClearFileCache();
  return 0;
}

int CRecordFileOps::UniteZelData(const std::string& mainPath, const std::string& extPath) {
  return CJoin(*this, mainPath, extPath).Run();
}

int CRecordFileOps::RemoveLeftoverCopies(const std::string& folder) {
  std::vector<plat::_struct_find_entry> entries;
  if (m_gate.List(folder, "*", entries) != 0) return 0;
  std::vector<std::string> mainNames;
  for (const auto& entry : entries) {
    if (entry.nKind == plat::EEntryKind::Regular && IsRecordFileName(entry.strName)) mainNames.push_back(entry.strName);
  }
  int removed = 0;
  for (const auto& entry : entries) {
    if (entry.nKind != plat::EEntryKind::Regular || entry.strName[0] != '.') continue;
    const bool bOurs = std::any_of(mainNames.begin(), mainNames.end(), [&](const std::string& mainName) {
      return plat::IsTempFileName(entry.strName, HiddenTempPrefix(mainName));
    });
    if (!bOurs) continue;
    const std::string path = plat::JoinPath(folder, entry.strName);
    // It may have taken over a read-only mode (Windows deletes no read-only file).
    m_gate.SetReadOnly(path, false);
    const int err = RemoveRecordFile(path);
    if (err == 0) ++removed;
    WRITE_LOG(m_log, LOG_INF, m_nLogCamera, "{1302}RemoveLeftoverCopies() Leftover Of A Stopped Change [err:%d][path:%s]",
              err, path.c_str());
  }
  return removed;
}
