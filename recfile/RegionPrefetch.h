// Reading ahead: the header regions of the files a caller is about to
// examine, read in the caller's order by a second thread while the caller
// works on the files before them. Opening and reading a small file costs
// more in the system than in this program, so the two overlap.
//
// The reader only reads; every file it opened is closed again before the
// caller can see its region. A region is handed over once at most, and only
// while the caller has not gone past its file: a file the caller goes back
// to (after a repair, say) is read anew, as is one the caller gives up.
// Of each region the reader keeps the header, the tables and the extension
// block, so that it can run far ahead in little memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"

// The leading bytes of a file (its header region, as far as the file
// reaches) and the file's size, read together; possibly a further run of the
// file's bytes (the end of the header region, with the extension block).
struct _struct_file_region {
  std::string path;  // the file's path where the region waits to be used
  std::vector<uint8_t> bytes;
  int64_t llBytes = 0;  // bytes[0, llBytes) are the file's first bytes
  int64_t llFileSize = -1;
  int64_t llTailAt = -1;  // tail holds the file's bytes from here on; -1: no tail
  std::vector<uint8_t> tail;
};

// Reads the region of an open file: one read of llGuess bytes (the length of
// the last header region), a second one when this file's region is longer.
// llGuess becomes this file's region length when that is a valid one.
void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess);
// The part of a region read by ReadFileRegion that the header, table and
// extension-block reads use: the header and tables from the start, and the
// end of the header region as the tail (the path is left as it is).
void KeepHeaderTablesAndExtension(const _struct_file_region& full, _struct_file_region& kept);

// The files to read ahead in order and, for those marked, a value worked out
// from the file beside its region (by the reader, from what it read).
struct _struct_prefetch_list {
  std::vector<std::string> arPath;
  std::vector<uint8_t> arWithValue;  // per path; empty: for none
};
using CPrefetchLister = std::function<_struct_prefetch_list()>;
// The value of a file from its path, its whole region as read and the file
// still open for reading; negative: none. Runs on the reader's thread, so it
// must only read.
using CPrefetchValue =
    std::function<int(const std::string& path, const _struct_file_region& region, plat::CPlatformFile& file)>;

class CRegionPrefetch {
 public:
  // Starts reading paths in order, at most nAhead files and about
  // llMaxBytes of kept regions beyond the caller.
  // The reader opens and reads the files through fileSystem, which must
  // outlive this object.
  CRegionPrefetch(plat::CFileSystem& fileSystem, std::vector<std::string> paths, size_t nAhead = kDefaultAhead,
                  int64_t llMaxBytes = kDefaultMaxBytes);
  // The same for the paths lister gives; the reader calls it first (it must
  // only read what it lists); until it has the list, the caller reads every
  // file itself, and the reader starts after the last one. fnValue
  // (may be empty) gives the values of the files marked in the list.
  CRegionPrefetch(plat::CFileSystem& fileSystem, CPrefetchLister lister, CPrefetchValue fnValue = {},
                  size_t nAhead = kDefaultAhead, int64_t llMaxBytes = kDefaultMaxBytes);
  static constexpr size_t kDefaultAhead = 8192;
  static constexpr int64_t kDefaultMaxBytes = 16 << 20;
  ~CRegionPrefetch();
  CRegionPrefetch(const CRegionPrefetch&) = delete;
  CRegionPrefetch& operator=(const CRegionPrefetch&) = delete;

  // The caller has come to path: the files before it are given up, and the
  // reader is not at this file when this returns. When the reader has not
  // got to it yet, the caller reads it itself (the reader skips it).
  void Settle(const std::string& path);
  // Copies path's region into region when it was read and neither taken nor
  // given up before; the files before path are given up. False otherwise
  // (the caller reads the file itself), region then unchanged. The buffer of
  // region keeps at least the size it had.
  // *pValue (when given) becomes the file's value, or -1 when it has none.
  bool Take(const std::string& path, _struct_file_region& region, int* pValue = nullptr);
  // The caller is about to change path: its region, when still waiting, is
  // given up, and the reader is not at the file when this returns.
  void Forget(const std::string& path);
  // How many files of the list the reader is past (read or skipped).
  size_t ReadSoFar();

 private:
  // A file's kept region: its head (header and tables) and its tail in one
  // buffer.
  struct _struct_slot {
    std::vector<uint8_t> data;
    int64_t llHead = 0;
    int64_t llFileSize = -1;
    int64_t llTailAt = -1;
    int nValue = -1;
    bool bRead = false;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Index of path, or kNone when it is not in the list or the list is not
  // there yet (then a caller's arrival at path is noted).
  size_t IndexOf(const std::string& path, bool bArrival);
  // Index of path in the list, or kNone; the list must be there.
  size_t Find(const std::string& path) const;
  // Waits while the reader is at file index.
  void WaitWhileReading(std::unique_lock<std::mutex>& lock, size_t index);
  // The caller has come to file index: the files before it are given up;
  // when the reader has not got to it, so is index itself (the caller reads
  // it). True when its region waits in its slot.
  bool Arrive(std::unique_lock<std::mutex>& lock, size_t index);
  void MoveBase(size_t base);
  // Releases the kept region of a finished file.
  void Release(size_t index);
  bool HasRoom(size_t index) const;
  void Run();

  plat::CFileSystem& m_fileSystem;
  CPrefetchLister m_fnLister;
  CPrefetchValue m_fnValue;
  std::vector<uint8_t> m_arWithValue;
  bool m_bListed = false;  // the members below are sized (then fixed) with the list
  std::string m_strArrivedUnlisted;  // the last file the caller came to before the list
  std::vector<std::string> m_arForgottenUnlisted;  // files the caller changed before the list
  std::vector<std::string> m_arPath;
  std::vector<uint32_t> m_arHash;  // open addressing: 1 + index of a path, 0 empty
  std::vector<_struct_slot> m_arSlot;  // one per path
  std::vector<uint8_t> m_arGivenUp;    // per path: changed by the caller, or left to it
  size_t m_nAhead;
  int64_t m_llMaxBytes;
  int64_t m_llKept = 0;  // bytes of the regions waiting in slots
  std::vector<std::vector<uint8_t>> m_arFree;  // released buffers, for the reader to fill again
  std::mutex m_mutex;
  std::condition_variable m_cvCaller;  // the reader finished a file, or the list
  std::condition_variable m_cvReader;  // room again, or stop
  size_t m_nDone = 0;                      // the reader is past every file before this one
  std::atomic<size_t> m_nReading{kNone};  // the file the reader has open (set under the mutex)
  size_t m_nBase = 0;                      // files before this one are given up by the caller
  bool m_bCallerWaits = false;
  bool m_bReaderWaits = false;
  bool m_bStop = false;
  std::thread m_thread;
};
