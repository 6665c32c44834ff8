#include "RegionPrefetch.h"

#include <algorithm>

#include "RecordFileFormat.h"
#include "RegionReader.h"

namespace {

// Where the header and the tables of a file end (past the header region
// when the counts say so; negative counts hold no entries).
int64_t TablesEnd(const _struct_file_header& header) {
  return kFileHeaderBytes + std::max<int64_t>(header.video_count, 0) * kVideoEntryBytes +
         std::max<int64_t>(header.audio_count, 0) * kAudioEntryBytes;
}

int64_t RoundUpToRead(int64_t bytes) { return (bytes + kRegionFirstRead - 1) / kRegionFirstRead * kRegionFirstRead; }

// The end of the bytes the tail read covers: the end of the header region,
// or the end of the first picture of a JPEG file when it is asked for and
// starts right there (its entry is in the head). The file's size caps it.
int64_t TailEnd(const _struct_file_region& region, const _struct_file_header& header, bool bFirstPicture) {
  const int64_t headerSize = header.header_size;
  int64_t end = headerSize;
  if (bFirstPicture && header.codec == kCodecJpeg && header.video_count >= 1 &&
      region.llBytes >= kFileHeaderBytes + kVideoEntryBytes) {
    _struct_video_entry entry;
    DecodeVideoEntry(region.bytes.data() + kFileHeaderBytes, entry);
    if (entry.offset == 0 && entry.length > 0 && entry.length <= kRegionMaxPicture) end = headerSize + entry.length;
  }
  return std::min(end, region.llFileSize);
}

// Reads the tail of a region whose head is read: from the extension block on
// to TailEnd, unless the head holds all of it already or the file ends before
// the block.
void ReadRegionTail(plat::CPlatformFile& file, _struct_file_region& region, const _struct_file_header& header,
                    bool bFirstPicture) {
  const int64_t headerSize = header.header_size;
  if (headerSize < kExtInfoFromEnd) return;
  const int64_t from = headerSize - kExtInfoFromEnd;
  const int64_t end = TailEnd(region, header, bFirstPicture);
  if (from >= end || end <= region.llBytes) return;
  region.tail.resize(static_cast<size_t>(end - from));
  const int64_t got = file.ReadAt(from, region.tail.data(), end - from);
  if (got <= 0) {
    region.tail.clear();
    return;
  }
  region.tail.resize(static_cast<size_t>(got));
  region.llTailAt = from;
}

}  // namespace

void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess, bool bFirstPicture) {
  region.llFileSize = file.Size();
  region.llBytes = 0;
  region.llTailAt = -1;
  region.tail.clear();
  region.nValue = -1;
  if (region.bytes.size() < kMaxHeaderSize) region.bytes.resize(kMaxHeaderSize);
  if (region.llFileSize <= 0) return;
  const int64_t guess = std::clamp<int64_t>(llGuess, kRegionFirstRead, kMaxHeaderSize);
  const int64_t first = std::min<int64_t>(region.llFileSize, guess);
  const int64_t got = file.ReadAt(0, region.bytes.data(), first);
  if (got <= 0) return;
  region.llBytes = got;
  if (got < kFileHeaderBytes) return;
  _struct_file_header header;
  DecodeFileHeader(region.bytes.data(), header);
  // The tables as far as the header region holds them; what lies beyond it
  // is read from the file when asked for.
  const int64_t regionEnd =
      std::min<int64_t>(region.llFileSize, std::min<int64_t>(header.header_size, kMaxHeaderSize));
  const int64_t tablesEnd = std::min(regionEnd, TablesEnd(header));
  if (tablesEnd > got && got == first) {
    const int64_t more = file.ReadAt(got, region.bytes.data() + got, tablesEnd - got);
    if (more > 0) region.llBytes += more;
  }
  ReadRegionTail(file, region, header, bFirstPicture);
  if (header.header_size >= static_cast<uint32_t>(kFileHeaderBytes) && header.header_size <= kMaxHeaderSize) {
    llGuess = RoundUpToRead(std::min<int64_t>(TablesEnd(header), header.header_size));
  }
}

namespace {

// The bytes [from, from + length) of the file as the region holds them in
// one piece (its head or its tail); null when it does not.
const uint8_t* RegionBytesAt(const _struct_file_region& region, int64_t from, int64_t length) {
  if (from >= 0 && from + length <= region.llBytes) return region.bytes.data() + from;
  const int64_t tailLength = static_cast<int64_t>(region.tail.size());
  if (region.llTailAt >= 0 && from >= region.llTailAt && from + length <= region.llTailAt + tailLength) {
    return region.tail.data() + (from - region.llTailAt);
  }
  return nullptr;
}

// What KeepHeaderTablesAndExtension keeps of a region, in one buffer: the
// head (llHead bytes: the header and the tables as far as the region holds
// them), then the tail from the file's byte llTailAt on (the extension block
// and the sum), when the region holds all of it (-1: none). The buffer's
// memory is used again where it can be.
void PackHeaderTablesAndExtension(const _struct_file_region& full, std::vector<uint8_t>& data, int64_t& llHead,
                                  int64_t& llTailAt) {
  llTailAt = -1;
  int64_t head = full.llBytes;
  const uint8_t* pTail = nullptr;
  int64_t end = -1;
  if (full.llBytes >= kFileHeaderBytes) {
    _struct_file_header header;
    DecodeFileHeader(full.bytes.data(), header);
    head = std::min(full.llBytes, TablesEnd(header));
    // The end of the header region: the extension block and the sum.
    end = header.header_size;
    if (end >= kExtInfoFromEnd) pTail = RegionBytesAt(full, end - kExtInfoFromEnd, kExtInfoFromEnd);
    if (pTail && end - kExtInfoFromEnd < head) {
      // The tables reach into the block: the head runs on to the region's end.
      head = std::max(head, std::min(end, full.llBytes));
      if (end <= head) pTail = nullptr;
    }
  }
  data.clear();
  data.insert(data.end(), full.bytes.begin(), full.bytes.begin() + head);
  if (pTail) {
    llTailAt = end - kExtInfoFromEnd;
    data.insert(data.end(), pTail, pTail + kExtInfoFromEnd);
  }
  llHead = head;
}

}  // namespace

void KeepHeaderTablesAndExtension(const _struct_file_region& full, _struct_file_region& kept) {
  std::vector<uint8_t> data;
  int64_t head = 0;
  PackHeaderTablesAndExtension(full, data, head, kept.llTailAt);
  kept.llFileSize = full.llFileSize;
  kept.bytes.assign(data.begin(), data.begin() + head);
  kept.llBytes = head;
  kept.tail.assign(data.begin() + head, data.end());
}

CPrefetchList::CPrefetchList(std::initializer_list<_struct_prefetch_file> files) {
  for (const _struct_prefetch_file& file : files) Add(file.path, file.bWithValue);
}

void CPrefetchList::Add(std::string_view path, bool bWithValue) {
  if (m_arEntry.empty()) m_strPrefix.assign(path);
  const size_t common = static_cast<size_t>(
      std::mismatch(m_strPrefix.begin(), m_strPrefix.end(), path.begin(), path.end()).first - m_strPrefix.begin());
  const std::string_view lost = std::string_view(m_strPrefix).substr(common);
  const uint64_t restsAfter =
      m_strRests.size() + uint64_t{lost.size()} * m_arEntry.size() + (path.size() - common);
  if (restsAfter > UINT32_MAX) return;
  if (!lost.empty()) {
    // The common part shrinks: what it loses goes in front of every rest so far.
    std::string rests;
    rests.reserve(static_cast<size_t>(restsAfter));
    uint32_t begin = 0;
    for (_struct_entry& entry : m_arEntry) {
      rests.append(lost).append(m_strRests, begin, entry.nEnd - begin);
      begin = entry.nEnd;
      entry.nEnd = static_cast<uint32_t>(rests.size());
    }
    m_strRests.swap(rests);
    m_strPrefix.resize(common);
  }
  m_strRests.append(path.substr(common));
  m_arEntry.push_back(_struct_entry{static_cast<uint32_t>(m_strRests.size()), bWithValue});
}

std::string_view CPrefetchList::Rest(size_t index) const {
  const uint32_t begin = index == 0 ? 0 : m_arEntry[index - 1].nEnd;
  return std::string_view(m_strRests).substr(begin, m_arEntry[index].nEnd - begin);
}

std::string CPrefetchList::Path(size_t index) const {
  const std::string_view rest = Rest(index);
  std::string path;
  path.reserve(m_strPrefix.size() + rest.size());
  path.append(m_strPrefix).append(rest);
  return path;
}

namespace {

CPrefetchList WithoutValues(const std::vector<std::string>& paths) {
  CPrefetchList list;
  for (const std::string& path : paths) list.Add(path, false);
  return list;
}

}  // namespace

CRegionPrefetch::CRegionPrefetch(plat::CFileSystem& fileSystem, const std::vector<std::string>& paths, size_t nAhead,
                                 int64_t llMaxBytes, size_t nReaders)
    : CRegionPrefetch(fileSystem, WithoutValues(paths), {}, nAhead, llMaxBytes, nReaders) {}

CRegionPrefetch::CRegionPrefetch(plat::CFileSystem& fileSystem, CPrefetchList list, CPrefetchValue fnValue,
                                 size_t nAhead, int64_t llMaxBytes, size_t nReaders)
    : m_fileSystem(fileSystem),
      m_fnValue(std::move(fnValue)),
      m_list(std::move(list)),
      m_nAhead(std::max<size_t>(nAhead, 1)),
      m_llMaxBytes(std::max<int64_t>(llMaxBytes, 1)) {
  // Beyond what a day holds: the rest is left to the caller.
  m_nCount = std::min<size_t>(m_list.Size(), UINT32_MAX / 4);
  const size_t count = m_nCount;
  // The index of each path by its hash; a path listed twice is found at its
  // first place.
  size_t buckets = 16;
  while (buckets < 2 * count) buckets *= 2;
  m_arHash.assign(buckets, 0);
  for (size_t i = 0; i < count; ++i) {
    uint32_t& entry = m_arHash[Bucket(m_list.Rest(i))];
    if (entry == 0) entry = static_cast<uint32_t>(i + 1);
  }
  m_arState = std::make_unique<std::atomic<uint8_t>[]>(count);
  for (size_t i = 0; i < count; ++i) m_arState[i].store(kPending, std::memory_order_relaxed);
  // A slot for each file the readers may be ahead by, used in turn.
  m_arSlot.resize(std::max<size_t>(std::min(count, m_nAhead), 1));
  m_arGivenUp.assign(count, 0);
  // No more readers than files: a short list needs no crowd.
  const size_t readers = std::clamp<size_t>(std::min(nReaders, count), 1, kMaxReaders);
  m_arThread.reserve(readers);
  for (size_t i = 0; i < readers; ++i) m_arThread.emplace_back(&CRegionPrefetch::Run, this);
}

CRegionPrefetch::~CRegionPrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cvReader.notify_all();
  for (std::thread& thread : m_arThread) {
    if (thread.joinable()) thread.join();
  }
}

size_t CRegionPrefetch::Bucket(std::string_view rest) const {
  const size_t mask = m_arHash.size() - 1;
  size_t h = std::hash<std::string_view>()(rest) & mask;
  while (m_arHash[h] != 0 && m_list.Rest(m_arHash[h] - 1) != rest) h = (h + 1) & mask;
  return h;
}

size_t CRegionPrefetch::IndexOf(const std::string& path) const {
  if (path.compare(0, m_list.Prefix().size(), m_list.Prefix()) != 0) return kNone;
  const std::string_view rest = std::string_view(path).substr(m_list.Prefix().size());
  // The caller goes through the list in order: mostly the file just before
  // the base, at it or after it.
  for (size_t i = m_nBase > 0 ? m_nBase - 1 : 0; i < m_nBase + 2 && i < PathCount(); ++i) {
    if (m_list.Rest(i) == rest) return i;
  }
  const uint32_t entry = m_arHash[Bucket(rest)];
  return entry == 0 ? kNone : entry - 1;
}

namespace {

// A few cycles' pause while waiting for the other thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Pauses spent waiting for a reader to finish a file before sleeping on it:
// a file in the page cache takes it some microseconds, less than putting a
// thread to sleep and waking it again costs.
constexpr int kSpinPauses = 4000;

}  // namespace

void CRegionPrefetch::WaitWhileReading(std::unique_lock<std::mutex>& lock, size_t index) {
  if (StateOf(index) != kReading) return;
  lock.unlock();
  for (int i = 0; i < kSpinPauses && StateOf(index) == kReading; ++i) CpuRelax();
  lock.lock();
  while (StateOf(index) == kReading) {
    m_bCallerWaits = true;
    m_cvCaller.wait(lock);
  }
  m_bCallerWaits = false;
}

void CRegionPrefetch::Release(size_t index) {
  _struct_slot& slot = SlotOf(index);
  if (!slot.bRead || slot.nIndex != index) return;
  m_llKept -= static_cast<int64_t>(slot.data.size());
  slot.bRead = false;
  // A reader fills the buffer again.
  m_arFree.push_back(std::move(slot.data));
  slot.data = {};
}

bool CRegionPrefetch::HasRoom(size_t index) const {
  return index < m_nBase + m_nAhead && m_llKept < m_llMaxBytes;
}

void CRegionPrefetch::MoveBase(size_t base) {
  if (base <= m_nBase) return;
  // Only finished files have a region to release; one being read is dropped
  // by its reader.
  for (size_t i = m_nBase; i < base && i < PathCount(); ++i) {
    if (StateOf(i) == kFinished) Release(i);
  }
  m_nBase = base;
  // The readers go on once there is room for a batch again, not file by file.
  if (m_nReadersWaiting > 0 && m_nNext + m_nAhead / 2 < m_nBase + m_nAhead && m_llKept <= m_llMaxBytes / 2) {
    m_cvReader.notify_all();
  }
}

bool CRegionPrefetch::Arrive(std::unique_lock<std::mutex>& lock, size_t index) {
  WaitWhileReading(lock, index);
  if (index < m_nBase) return false;
  if (StateOf(index) == kFinished) {
    MoveBase(index);
    const _struct_slot& slot = SlotOf(index);
    return slot.bRead && slot.nIndex == index && !m_arGivenUp[index];
  }
  // No reader has got to it: the caller takes this file itself.
  MoveBase(index + 1);
  return false;
}

void CRegionPrefetch::Settle(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(path);
  if (index == kNone) return;
  Arrive(lock, index);
}

void CRegionPrefetch::Forget(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(path);
  if (index == kNone) return;
  m_arGivenUp[index] = 1;
  WaitWhileReading(lock, index);
  if (StateOf(index) == kFinished) Release(index);
}

size_t CRegionPrefetch::ReadSoFar() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A file no reader will take (the caller went past it or gave it up) counts
  // as passed, unless a reader has it open.
  while (m_nPassed < PathCount()) {
    const uint8_t state = StateOf(m_nPassed);
    const bool bSkipped = state == kPending && (m_nPassed < m_nBase || m_arGivenUp[m_nPassed]);
    if (state != kFinished && !bSkipped) break;
    ++m_nPassed;
  }
  return m_nPassed;
}

bool CRegionPrefetch::Take(const std::string& path, _struct_file_region& region) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(path);
  if (index == kNone) return false;
  if (!Arrive(lock, index)) return false;
  const _struct_slot& kept = SlotOf(index);
  const size_t head = static_cast<size_t>(kept.llHead);
  if (region.bytes.size() < head) region.bytes.resize(std::max<size_t>(head, kMaxHeaderSize));
  std::copy(kept.data.begin(), kept.data.begin() + static_cast<std::ptrdiff_t>(head), region.bytes.begin());
  region.llBytes = kept.llHead;
  region.llFileSize = kept.llFileSize;
  region.path = m_list.Path(index);
  region.llTailAt = kept.llTailAt;
  region.tail.assign(kept.data.begin() + static_cast<std::ptrdiff_t>(head), kept.data.end());
  region.nValue = kept.nValue;
  Release(index);
  MoveBase(index + 1);
  return true;
}

void CRegionPrefetch::Run() {
  _struct_file_region full;
  int64_t llGuess = kRegionFirstRead;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (size_t index = NextToRead(lock); index != kNone; index = NextToRead(lock)) {
    ReadAndKeep(lock, index, full, llGuess);
  }
  if (m_bCallerWaits) m_cvCaller.notify_all();
}

size_t CRegionPrefetch::NextToRead(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (m_bStop) return kNone;
    // Files the caller went past or gave up are skipped.
    m_nNext = std::max(m_nNext, m_nBase);
    while (m_nNext < PathCount() && m_arGivenUp[m_nNext]) ++m_nNext;
    if (m_nNext >= PathCount()) return kNone;
    if (HasRoom(m_nNext)) {
      const size_t index = m_nNext++;
      m_arState[index].store(kReading, std::memory_order_release);
      return index;
    }
    ++m_nReadersWaiting;
    m_cvReader.wait(lock);
    --m_nReadersWaiting;
  }
}

void CRegionPrefetch::ReadAndKeep(std::unique_lock<std::mutex>& lock, size_t index, _struct_file_region& full,
                                  int64_t& llGuess) {
  // While the file is kReading no caller looks at slot index, and the file is
  // this reader's alone.
  _struct_slot read;
  if (!m_arFree.empty()) {
    read.data = std::move(m_arFree.back());
    m_arFree.pop_back();
  }
  lock.unlock();
  const bool bRead = ReadSlot(index, full, llGuess, read);
  lock.lock();
  if (bRead && index >= m_nBase && !m_arGivenUp[index]) {
    m_llKept += static_cast<int64_t>(read.data.size());
    read.bRead = true;
    read.nIndex = index;
    // The readers are never a whole ring of slots ahead of the caller; were
    // they so, the older region would be given up, never handed over as
    // this one.
    _struct_slot& slot = SlotOf(index);
    if (slot.bRead) Release(slot.nIndex);
    slot = std::move(read);
  } else if (read.data.capacity() > 0) {
    m_arFree.push_back(std::move(read.data));
  }
  m_arState[index].store(kFinished, std::memory_order_release);
  if (m_bCallerWaits) m_cvCaller.notify_all();
}

bool CRegionPrefetch::ReadSlot(size_t index, _struct_file_region& full, int64_t& llGuess, _struct_slot& read) const {
  plat::CPlatformFile file;
  const std::string path = m_list.Path(index);
  if (file.Open(path, plat::EOpenMode::Read, m_fileSystem) != 0) return false;
  const bool bWithValue = m_fnValue && m_list.WithValue(index);
  ReadFileRegion(file, full, llGuess, bWithValue);
  PackHeaderTablesAndExtension(full, read.data, read.llHead, read.llTailAt);
  read.llFileSize = full.llFileSize;
  if (bWithValue) {
    CRegionReader reader(file, full);
    read.nValue = m_fnValue(path, full, reader);
  }
  return true;
}
