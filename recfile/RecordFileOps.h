// Recording files: the one-file cache, checking, per-file information, repair
// and the joining of extended files.
//
// CRecordFileOps holds the one recording file whose header and tables are in
// memory, the save folder that record paths are built on, and its own log
// writer. The repair-process object owns one and forwards to it under the same
// operation names. Every operation opens the files it needs and closes them
// before it returns; only the cache lives on between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IndexRecords.h"
#include "LogWriter.h"
#include "Platform.h"
#include "RecordFileFormat.h"
#include "RecordFileGate.h"
#include "RecordInfoRecords.h"
#include "RecordTime.h"
#include "RegionPrefetch.h"

// The one recording file whose header and tables are held in memory.
struct _struct_file_cache {
  int fd = -1;        // always -1 between operations
  std::string path;   // exact, case-sensitive key; empty when nothing is cached
  _struct_file_header header;
  _struct_ext_info ext;
  std::optional<CVideoTable> video_table;  // absent until loaded
  std::optional<CAudioTable> audio_table;  // absent until loaded, and when audio_count is 0
  int64_t video_table_size = 0;            // bytes reserved for each table (multiples of 1024)
  int64_t audio_table_size = 0;
  // The value the reading ahead worked out for this file from the very read
  // its header came from; -1: none. Filled and emptied with the rest.
  int read_ahead_value = -1;
};

class CWorkingCopy;

class CRecordFileOps {
 public:
  // Every recording file is opened, changed and removed through
  // fileSystem, which must outlive this object.
  explicit CRecordFileOps(plat::CFileSystem& fileSystem);
  // The gate through which this object reaches its files (for reads of
  // the same files by others).
  plat::CFileSystem& FileSystem() { return m_gate; }

  // Save folder on which every record path is built (GetRecordPath).
  std::string m_strRepairFolder;
  _struct_file_cache m_fileCache;
  CLogWriter m_log;
  // Camera written in the log lines of the join (-1: none).
  int m_nLogCamera = -1;

  // Empties the cache: tables released, path cleared.
  void ClearFileCache();
  // The caller will take these files in this order (GetCNTInfo of each):
  // their header regions are read ahead by a second thread, which only reads
  // and closes each file before its region is used. A file is read anew when
  // it is gone back to, or once a repair or join of this object changed it.
  // StopPrefetch ends the reading ahead (so does the next StartPrefetch).
  void StartPrefetch(const std::vector<std::string>& paths);
  // The same for the files of list; the second thread works out the value
  // fnValue gives of the files the list marks, which comes into the cache
  // with the file's header (ReadAheadValue).
  void StartPrefetch(CPrefetchList list, CPrefetchValue fnValue);
  // The same for reading ahead that was started elsewhere (with its list,
  // reading through FileSystem()): from here on, this object is its only
  // user.
  void StartPrefetch(std::unique_ptr<CRegionPrefetch> prefetch);
  void StopPrefetch();
  // ---- changes of a recording file by the caller. Every change of a file
  // goes through one of these or through this object's repair and join; all
  // of them reach the disk through the gate, which gives up the file's
  // read-ahead region first (the second thread has the file closed by then).
  // Removes path: 0, or the platform's failure code. A link or a FIFO,
  // socket or device of that name is left alone (logged, {3301}): the
  // NotRegularFileError.
  int RemoveRecordFile(const std::string& path);
  // Copies source to destination when nothing of that name exists (a link
  // counts, even one naming nothing). 0, or kRecordFileDiskFailed when the copy
  // failed (what it wrote of destination is removed again).
  int CopyRecordFileIfMissing(const std::string& source, const std::string& destination);
  // The system error of the last change that gave kRecordFileDiskFailed (0
  // when the system gave none).
  int LastDiskError() const { return m_nDiskError; }
  // True when another program changed path (its size or modification time)
  // after this object first read it: the gate refuses every change of it
  // (logged), and the caller leaves the file for the next run.
  bool HasChangedSinceRead(const std::string& path) const { return m_gate.HasChangedSinceRead(path); }
  // Forgets what was read: the files of the next day are stamped as they are read.
  void ForgetReads() { m_gate.ForgetReads(); }
  // Forgets what was read of the files below folder (a camera's, once its walk is over).
  void ForgetReadsUnder(const std::string& folder) { m_gate.ForgetReadsUnder(folder); }
  // The removal of recording files (see CRecordFileGate::SetRemoval), and
  // the first error it gave since the last call (0 when none).
  void SetRemoval(CRecordFileGate::CRemoval fnRemoval) { m_gate.SetRemoval(std::move(fnRemoval)); }
  int TakeRemovalFailure() { return m_gate.TakeRemovalFailure(); }
  // The value the second thread worked out for path, when the cache holds
  // path's header from that same read of the file and this object has changed
  // nothing of the file since; -1 otherwise.
  int ReadAheadValue(const std::string& path) const;
  // How many of the listed files the second thread is past (0 when none).
  size_t PrefetchReadSoFar() { return m_prefetch ? m_prefetch->ReadSoFar() : 0; }
  // Path of a record's file below m_strRepairFolder; the text stays valid
  // until the next call.
  const std::string& GetRecordFilePath(int day, const _struct_cnt_info& record) const;

  // ---- file format and cache
  // 0 or -1. ext may be null.
  int ReadFileHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext = nullptr);
  // 0, -1 (a table cannot be read) or -2 (header unreadable, no video entries).
  int ReadFileIndex(const std::string& path);
  // 0 complete; -1 unreadable; -2 cannot be made complete; -3 repairable.
  int CheckRecordFile(const std::string& path);
  // The completeness check of the file that the last GetCNTInfo examined, as
  // it found the file before any repair (1 when no check was made).
  int GetCNTCheckResult() const { return m_nCNTCheck; }
  // Sum of the header region's bytes into its last four bytes; 0 or -1.
  static int WriteHeaderCheckSum(plat::CPlatformFile& file);

  // ---- per-file information
  static constexpr int kRepairNotWritten = -5;
  // 0; -1 unusable; -2/-3/-4 start, end or image total not numeric;
  // kRepairNotWritten: the damaged file could not be repaired for a failed
  // open, read, write or truncation of it (the file is to be kept).
  int GetCNTInfo(int day, _struct_cnt_info& record);
  // Whether a result of GetCNTInfo condemns the file (it is then deleted):
  // every failure but a repair that could not write it.
  static bool IsUnusable(int cntInfoResult) { return cntInfoResult != 0 && cntInfoResult != kRepairNotWritten; }
  int GetDataInfo(const std::string& path, const std::string& windowStart, const std::string& windowEnd,
                  std::string& startText, std::string& endText, std::string& imageTotal);
  // 1 when the file has audio entries, else 0.
  int GetSoundInfo(const _struct_cnt_info& record, int day);
  // 0 to 255, or -1 when the extension block is missing or carries nothing.
  int GetStartingTypeInfo(const _struct_cnt_info& record, int day);
  int GetRecordingTypeInfo(const _struct_cnt_info& record, int day);
  int GetImageQualityInfo(const _struct_cnt_info& record, int day);

  static std::string GetNextMinuteFile(const std::string& path);
  static std::string GetFirstZeroSecondTime(const std::string& path, bool bAudio, plat::CFileSystem& fileSystem);
  // Duration of entry index in milliseconds, 500 to 1000.
  static int GetEntryInterval(const CVideoTable& table, int count, int index, const std::string& nextFirst);

  // ---- repair
  // 0 repaired, -1 failed (the file cannot be made complete), or
  // kRepairNotWritten: opening, reading, writing or truncating the file or
  // its working copy failed (the disk is full, say), and the file is as it
  // was. The repair is made on a hidden copy that takes the file's name in
  // one step once it is complete, so a stop at any point leaves the file
  // as it was or wholly repaired. Empties the cache before returning.
  int ReconstructZel(const _struct_cnt_info& record, int day);
  // 0; -1 first entry beyond the end; -2 entries from videoCount on beyond the
  // end (header.video_count lowered); -3 an entry lacks its marker.
  static int CheckJpegFrames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                             plat::CPlatformFile& file);
  static int CheckMpeg4Frames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                              plat::CPlatformFile& file);
  static int CheckH264Frames(const CVideoTable& table, _struct_file_header& header, int64_t size,
                             plat::CPlatformFile& file);
  // 0 (table, video_count and file rewritten) or -1.
  static int RebuildJpegIndex(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table);
  static int RebuildMpeg4Index(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table);
  static int RebuildH264Index(plat::CPlatformFile& file, _struct_file_header& header, CVideoTable& table);
  // Moves length bytes from source down to destination; keeps the file position.
  static int MoveFileData(plat::CPlatformFile& file, int64_t destination, int64_t source, int64_t length);

  // ---- joining
  // 0 joined (extended file deleted); -1 the files cannot be joined (the
  // main name keeps the file with more entries, the extended file is
  // deleted); kRecordFileDiskFailed: both files are kept as they were. A
  // main file that cannot be opened for writing (held by another program,
  // read-only, no regular file) is no join: both files are kept as they
  // are ({3300}).
  int UniteZelData(const std::string& mainPath, const std::string& extPath);
  // Removes the hidden copies a repair or a join left in folder when it
  // was stopped (a kill, a power cut): regular files named as MakeTemp
  // names them for a recording file beside them (HiddenTempPrefix; Linux
  // ".<name>.XXXXXX"). Each is logged ({1302}); nothing else is touched.
  // The number removed.
  int RemoveLeftoverCopies(const std::string& folder);
  static int CopyFileData(int64_t length, plat::CPlatformFile& destination, int64_t destinationOffset,
                          plat::CPlatformFile& source, int64_t sourceOffset);
  // True when a file or folder of that name exists; then path loses a trailing separator.
  static bool IsPathExist(std::string& path);

 private:
  class CJoin;  // one UniteZelData
  // Every file call of this object; a change of a file gives up what was
  // read ahead of it (ReleasePrefetched) before it is made.
  CRecordFileGate m_gate;
  int ExtractExtByte(const _struct_cnt_info& record, int day, int which);
  // The repair of the file at path on copy, which it opens: 0, -1, or
  // kRepairNotWritten when the copy cannot be made.
  int RepairCopy(const std::string& path, CWorkingCopy& copy);

  // The path GetRecordFilePath built last, with what it was built from: the
  // driver and every extractor ask for the same file's path in turn.
  struct _struct_path_memo {
    std::string folder;
    int day = -1;
    int cam_id = 0;
    int hour = 0;
    int minute = 0;
    std::string rec_id;
    std::string path;
  };
  mutable _struct_path_memo m_pathMemo;
  // ReadFileHeader and ReadFileIndex; *pFromDisk tells whether the header was
  // read from the disk in this call (else it came from the cache).
  int LoadHeader(const std::string& path, _struct_file_header& header, _struct_ext_info* ext, bool* pFromDisk);
  int LoadIndex(const std::string& path, const _struct_file_header& header, bool bFromDisk);
  // GetFirstZeroSecondTime(GetNextMinuteFile(path), false, m_gate) with one open.
  std::string GetNextMinuteFirstTime(const std::string& path);

  using _struct_region = _struct_file_region;
  // Reads the region of an open file (ReadFileRegion): its first bytes as
  // long as the last file's header and tables were, more when this file's
  // tables reach further, and the end of its header region.
  void ReadRegion(plat::CPlatformFile& file, _struct_region& region);
  // Takes the next minute's region for the header read of path when it was
  // read for that very path and holds the header and extension block; the
  // waiting region is given up either way.
  bool TakeNextRegion(const std::string& path);
  // Takes path's region from the reading ahead when it holds the header and
  // extension block (the same rule as for the next minute's region).
  bool TakePrefetchedRegion(const std::string& path, _struct_region& region);
  // The files given to StartPrefetch, read ahead; null when none are.
  std::unique_ptr<CRegionPrefetch> m_prefetch;
  // Takes path's region (with its value) from the reading ahead.
  bool TakePrefetched(const std::string& path, _struct_region& region);
  // Before a change of path (called by the gate only): its region, when
  // read ahead, is given up, the second thread has the file closed, and a
  // value read ahead for it is gone.
  void ReleasePrefetched(const std::string& path);

  // The region of the file whose header was read last from the disk. Only
  // the operation that made the read uses it, so no later change of the file
  // goes unseen.
  _struct_region m_region;
  // The region of the next minute's file, read for the picture count of the
  // minute before it. The driver reads that file next: its header read takes
  // the region instead of opening the file a second time. Any other header
  // read from the disk, and emptying the cache (as every repair and join
  // does), gives it up, so it never outlives a change this program makes.
  _struct_region m_nextRegion;
  int64_t m_llRegionGuess = kRegionFirstRead;
  // Size of the file found by the last CheckRecordFile when that check read
  // the file from the disk; -1 otherwise.
  int64_t m_llCheckedSize = -1;
  int m_nLastCheck = 1;
  int m_nCNTCheck = 1;
  int m_nDiskError = 0;  // see LastDiskError
};

// The result of a change of a recording file (ReconstructZel, UniteZelData,
// CopyRecordFileIfMissing, and GetCNTInfo through its repair) that failed on
// the disk: a read, write, truncation, sync, rename, copy or the opening for
// writing failed. The change was given up with nothing deleted (a join keeps
// both of its files), and LastDiskError() gives the system error.
inline constexpr int kRecordFileDiskFailed = CRecordFileOps::kRepairNotWritten;
