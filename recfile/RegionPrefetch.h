// Reading ahead: the header regions of the files a caller is about to
// examine, read in the caller's order by a second thread while the caller
// works on the files before them. Opening and reading a small file costs
// more in the system than in this program, so the two overlap.
//
// The reader only reads; every file it opened is closed again before the
// caller can see its region. A region is handed over once at most, and only
// while the caller has not gone past its file: a file the caller goes back
// to (after a repair, say) is read anew, as is one the caller gives up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform.h"

// The leading bytes of a file (its header region, as far as the file
// reaches) and the file's size, read together.
struct _struct_file_region {
  std::string path;  // the file's path where the region waits to be used
  std::vector<uint8_t> bytes;
  int64_t llBytes = 0;
  int64_t llFileSize = -1;
};

// Reads the region of an open file: one read of llGuess bytes (the length of
// the last header region), a second one when this file's region is longer.
// llGuess becomes this file's region length when that is a valid one.
void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess);

class CRegionPrefetch {
 public:
  // Starts reading paths in order, at most nAhead files beyond the caller.
  explicit CRegionPrefetch(std::vector<std::string> paths, size_t nAhead = kDefaultAhead);
  // The same for the paths lister gives; the reader calls it first (it must
  // only read what it lists), and the caller waits for the list.
  explicit CRegionPrefetch(std::function<std::vector<std::string>()> lister, size_t nAhead = kDefaultAhead);
  static constexpr size_t kDefaultAhead = 64;
  ~CRegionPrefetch();
  CRegionPrefetch(const CRegionPrefetch&) = delete;
  CRegionPrefetch& operator=(const CRegionPrefetch&) = delete;

  // The caller has come to path: the files before it are given up, and the
  // reader is not at this file when this returns. When the reader has not
  // got to it yet, the caller reads it itself (the reader skips it).
  void Settle(const std::string& path);
  // Hands path's region over into region (swapped, so buffers are reused)
  // when it was read and neither taken nor given up before; the files before
  // path are given up. False otherwise (the caller reads the file itself),
  // region then unchanged.
  bool Take(const std::string& path, _struct_file_region& region);
  // The caller is about to change path: its region, when still waiting, is
  // given up, and the reader is not at the file when this returns.
  void Forget(const std::string& path);
  // How many files of the list the reader is past (read or skipped).
  size_t ReadSoFar();

 private:
  struct _struct_slot {
    _struct_file_region region;
    size_t nIndex = 0;
    bool bRead = false;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Index of path, or kNone when it is not in the list; waits for the list.
  size_t IndexOf(std::unique_lock<std::mutex>& lock, const std::string& path);
  // Waits while the reader is at file index.
  void WaitWhileReading(std::unique_lock<std::mutex>& lock, size_t index);
  // The caller has come to file index: the files before it are given up;
  // when the reader has not got to it, so is index itself (the caller reads
  // it). True when its region waits in its slot.
  bool Arrive(std::unique_lock<std::mutex>& lock, size_t index);
  void MoveBase(size_t base);
  void Run();

  std::function<std::vector<std::string>()> m_fnLister;
  bool m_bListed = false;  // m_arPath and m_mapIndex are complete (then fixed)
  std::vector<std::string> m_arPath;
  std::unordered_map<std::string, size_t> m_mapIndex;
  std::vector<_struct_slot> m_arSlot;  // ring of nAhead slots
  std::vector<uint8_t> m_arGivenUp;    // per path: changed by the caller, or left to it
  std::mutex m_mutex;
  std::condition_variable m_cvCaller;  // the reader finished a file
  std::condition_variable m_cvReader;  // room in the ring, or stop
  size_t m_nDone = 0;         // the reader is past every file before this one
  std::atomic<size_t> m_nReading{kNone};  // the file the reader has open (set under the mutex)
  size_t m_nBase = 0;         // files before this one are given up by the caller
  bool m_bCallerWaits = false;
  bool m_bReaderWaits = false;
  bool m_bStop = false;
  std::thread m_thread;
};
