// Reading ahead: the header regions of the files a caller is about to
// examine, read in the caller's order by a pool of reader threads while the
// caller works on the files before them. Opening and reading a small file
// costs more in the system than in this program, and a disk or a network
// store serves many requests at once: the readers keep many of them in
// flight, the caller takes the regions one by one in its own order.
//
// The readers only read; every file a reader opened is closed again before
// the caller can see its region. A region is handed over once at most, and
// only while the caller has not gone past its file: a file the caller goes
// back to (after a repair, say) is read anew, as is one the caller gives up.
// Of each region the readers keep the header, the tables and the extension
// block, and of its list the paths in one buffer, so that they can run far
// ahead in little memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform.h"

class CRegionReader;

// What the header, table and extension-block reads of a file use, read
// together with the file's size: its first bytes (the header and the tables,
// as far as the header region holds them) and a run of its bytes from the
// extension block on (the end of the header region, and for a JPEG file read
// with its first picture, that picture when it starts right after the
// region). The zeros between the tables and the extension block are not
// read.
struct _struct_file_region {
  std::string path;  // the file's path where the region waits to be used
  std::vector<uint8_t> bytes;
  int64_t llBytes = 0;  // bytes[0, llBytes) are the file's first bytes
  int64_t llFileSize = -1;
  int64_t llTailAt = -1;  // tail holds the file's bytes from here on; -1: no tail
  std::vector<uint8_t> tail;
  // The value the reading ahead worked out from this same read of the file
  // (see CPrefetchValue); -1: none, as for every region read otherwise.
  int nValue = -1;
};

// The length of the first read of a file's region when nothing better is
// known (a page: the header and the tables of a short recording).
inline constexpr int64_t kRegionFirstRead = 4096;
// The longest first picture a region is read with; a longer one is read from
// the file by whoever needs it.
inline constexpr int64_t kRegionMaxPicture = 1 << 20;

// Reads the region of an open file. The region then holds the file's size
// (from the open) and, as the file holds them: its first llGuess bytes (at
// least kRegionFirstRead, at most kMaxHeaderSize, no further than the file
// goes) in one read; the rest of its header and tables up to the end of the
// header region in a second read when they reach further; and, unless the
// first bytes hold them already, the last 36 bytes of the header region
// (extension block and sum) in one more read, which for bFirstPicture and a
// JPEG file whose first video entry starts at offset 0 (and is at most
// kRegionMaxPicture long) runs on to the end of that entry's data. Nothing
// is reported: every byte held is the file's byte at that place, and where
// the file ends early or a read fails or comes short the region holds less
// (nothing of a file that cannot be read, no tail for a file that ends
// before its extension block), never other bytes; a reader of it
// (CRegionReader) reads the rest from the file. llGuess becomes the length
// of this file's header and tables within its header region, rounded up to
// whole kRegionFirstRead, when its header size is a valid one. The region
// has no value.
void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess,
                    bool bFirstPicture = false);
// The part of a region read by ReadFileRegion that the header, table and
// extension-block reads use: the header and tables from the start, and the
// extension block and sum as the tail when the region holds them whole (the
// path and value are left as they are).
void KeepHeaderTablesAndExtension(const _struct_file_region& full, _struct_file_region& kept);

// One file to read ahead; for one marked, a value is worked out from the
// file beside its region (by the reader, from what it read).
struct _struct_prefetch_file {
  std::string path;
  bool bWithValue = false;
};
// The files to read ahead, in the caller's order. A day's list holds some
// 100,000 paths that all begin with the day's folder: that part is kept once,
// and the rest of each path end to end in one buffer.
class CPrefetchList {
 public:
  CPrefetchList() = default;
  CPrefetchList(std::initializer_list<_struct_prefetch_file> files);
  // Appends path. A path that would make the rests pass 4 GiB together is not
  // taken (the caller reads that file itself).
  void Add(std::string_view path, bool bWithValue);
  size_t Size() const { return m_arEntry.size(); }
  // The part every path of the list begins with.
  const std::string& Prefix() const { return m_strPrefix; }
  // What follows Prefix() in path index; valid until the next Add.
  std::string_view Rest(size_t index) const;
  std::string Path(size_t index) const;
  bool WithValue(size_t index) const { return m_arEntry[index].bWithValue; }

 private:
  struct _struct_entry {
    uint32_t nEnd = 0;  // the rest ends here in m_strRests and starts where the one before it ends
    bool bWithValue = false;
  };
  std::string m_strPrefix;
  std::string m_strRests;
  std::vector<_struct_entry> m_arEntry;
};
// The value of a file from its path, its region as read (with the first
// picture of a JPEG file, see ReadFileRegion) and a reader of the file that
// serves what the region holds from memory and the rest from the file, still
// open for reading; negative: none. Runs on the reader's thread, so it must
// only read.
using CPrefetchValue =
    std::function<int(const std::string& path, const _struct_file_region& region, CRegionReader& reader)>;

class CRegionPrefetch {
 public:
  // Starts reading paths in order with nReaders threads (at least one), at
  // most nAhead files and about llMaxBytes of kept regions beyond the
  // caller. The readers open and read the files through fileSystem, which
  // must outlive this object.
  CRegionPrefetch(plat::CFileSystem& fileSystem, const std::vector<std::string>& paths,
                  size_t nAhead = kDefaultAhead, int64_t llMaxBytes = kDefaultMaxBytes,
                  size_t nReaders = kDefaultReaders);
  // The same for the files of list; fnValue (may be empty) gives the values
  // of the files marked in it, and must be safe to call from several
  // threads at once.
  CRegionPrefetch(plat::CFileSystem& fileSystem, CPrefetchList list, CPrefetchValue fnValue,
                  size_t nAhead = kDefaultAhead, int64_t llMaxBytes = kDefaultMaxBytes,
                  size_t nReaders = kDefaultReaders);
  static constexpr size_t kDefaultAhead = 8192;
  static constexpr int64_t kDefaultMaxBytes = 4 << 20;
  // Reads in flight: what a disk's queue or a network store serves at once.
  static constexpr size_t kDefaultReaders = 32;
  static constexpr size_t kMaxReaders = 256;
  ~CRegionPrefetch();
  CRegionPrefetch(const CRegionPrefetch&) = delete;
  CRegionPrefetch& operator=(const CRegionPrefetch&) = delete;

  // The caller has come to path: the files before it are given up, and no
  // reader is at this file when this returns. When no reader has got to it
  // yet, the caller reads it itself (the readers skip it).
  void Settle(const std::string& path);
  // Copies path's region into region when it was read and neither taken nor
  // given up before; the files before path are given up. False otherwise
  // (the caller reads the file itself), region then unchanged. The buffer of
  // region keeps at least the size it had. The region's value is the file's
  // value, or -1 when it has none.
  bool Take(const std::string& path, _struct_file_region& region);
  // The caller is about to change path: its region, when still waiting, is
  // given up, and no reader is at the file when this returns.
  void Forget(const std::string& path);
  // How many files of the list, from its start, the readers are past (read,
  // or skipped because the caller gave them up).
  size_t ReadSoFar();

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Where a file of the list stands with the readers.
  enum : uint8_t {
    kPending = 0,   // no reader has taken it (yet)
    kReading = 1,   // a reader has it open
    kFinished = 2,  // a reader is done with it (its region, if kept, in its slot)
  };
  // A file's kept region: its head (header and tables) and its tail in one
  // buffer.
  struct _struct_slot {
    std::vector<uint8_t> data;
    int64_t llHead = 0;
    int64_t llFileSize = -1;
    int64_t llTailAt = -1;
    int nValue = -1;
    bool bRead = false;
    size_t nIndex = kNone;  // the file whose region it holds (when bRead)
  };
  // The slot of file index, in a ring of as many slots as the readers may be
  // files ahead; it holds that file's region only when its nIndex says so.
  _struct_slot& SlotOf(size_t index) { return m_arSlot[index % m_arSlot.size()]; }
  // The listed files the readers take.
  size_t PathCount() const { return m_nCount; }
  uint8_t StateOf(size_t index) const { return m_arState[index].load(std::memory_order_acquire); }
  // The bucket of a path's rest in m_arHash (open addressing: a power of two
  // in size, 1 + the index of a path, 0 for empty): the one that holds it,
  // or the empty one where it would go.
  size_t Bucket(std::string_view rest) const;
  // Index of path in the list (its first place), or kNone.
  size_t IndexOf(const std::string& path) const;
  // Waits while a reader is at file index.
  void WaitWhileReading(std::unique_lock<std::mutex>& lock, size_t index);
  // The caller has come to file index: the files before it are given up;
  // when no reader has got to it, so is index itself (the caller reads it).
  // True when its region waits in its slot.
  bool Arrive(std::unique_lock<std::mutex>& lock, size_t index);
  void MoveBase(size_t base);
  // Releases the kept region of a finished file.
  void Release(size_t index);
  bool HasRoom(size_t index) const;

  // ---- the readers' threads
  void Run();
  // The next file that this reader reads (marked kReading), once there is
  // room for it; kNone at the end of the list or on stop.
  size_t NextToRead(std::unique_lock<std::mutex>& lock);
  // Reads file index with the mutex released and keeps its region in its
  // slot unless the caller gave the file up meanwhile.
  void ReadAndKeep(std::unique_lock<std::mutex>& lock, size_t index, _struct_file_region& full,
                   int64_t& llGuess);
  // Reads the file's region into read (kept part, size and value); false when
  // the file cannot be opened. Touches nothing shared.
  bool ReadSlot(size_t index, _struct_file_region& full, int64_t& llGuess, _struct_slot& read) const;

  // Fixed from the constructor on.
  plat::CFileSystem& m_fileSystem;
  CPrefetchValue m_fnValue;
  CPrefetchList m_list;
  size_t m_nCount = 0;                 // the first files of m_list, those the readers take
  std::vector<uint32_t> m_arHash;      // per bucket: 1 + index of a path, 0 empty
  // Per file, written under the mutex; the caller also looks without it
  // while it waits for a reader.
  std::unique_ptr<std::atomic<uint8_t>[]> m_arState;
  // Under the mutex.
  std::vector<_struct_slot> m_arSlot;  // the ring of slots
  std::vector<uint8_t> m_arGivenUp;    // per path: changed by the caller, or left to it
  size_t m_nAhead;
  int64_t m_llMaxBytes;
  int64_t m_llKept = 0;  // bytes of the regions waiting in slots
  std::vector<std::vector<uint8_t>> m_arFree;  // released buffers, for the readers to fill again
  std::mutex m_mutex;
  std::condition_variable m_cvCaller;  // a reader finished a file
  std::condition_variable m_cvReader;  // room again, or stop
  size_t m_nNext = 0;    // the next file a reader takes (files before it are taken or skipped)
  size_t m_nPassed = 0;  // ReadSoFar's answer so far
  size_t m_nBase = 0;    // files before this one are given up by the caller
  size_t m_nReadersWaiting = 0;
  bool m_bCallerWaits = false;
  bool m_bStop = false;
  std::vector<std::thread> m_arThread;
};
