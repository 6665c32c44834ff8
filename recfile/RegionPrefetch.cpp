#include "RegionPrefetch.h"

#include <algorithm>

#include "RecordFileFormat.h"

void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess) {
  region.llFileSize = file.Size();
  region.llBytes = 0;
  region.llTailAt = -1;
  region.tail.clear();
  if (region.bytes.size() < kMaxHeaderSize) region.bytes.resize(kMaxHeaderSize);
  if (region.llFileSize <= 0) return;
  const int64_t first = std::min<int64_t>(region.llFileSize, llGuess);
  const int64_t got = file.ReadAt(0, region.bytes.data(), first);
  if (got <= 0) return;
  region.llBytes = got;
  if (got < kFileHeaderBytes) return;
  // The header region holds the header, the tables and the extension block;
  // the bytes of any longer one are read from the file when asked for.
  const int64_t headerSize = GetLe32(region.bytes.data());
  const int64_t want = std::min<int64_t>(region.llFileSize, std::min<int64_t>(headerSize, kMaxHeaderSize));
  if (want > got && got == first) {
    const int64_t more = file.ReadAt(got, region.bytes.data() + got, want - got);
    if (more > 0) region.llBytes += more;
  }
  if (headerSize >= kFileHeaderBytes && headerSize <= kMaxHeaderSize) llGuess = headerSize;
}

void KeepHeaderTablesAndExtension(const _struct_file_region& full, _struct_file_region& kept) {
  kept.llFileSize = full.llFileSize;
  kept.llTailAt = -1;
  kept.tail.clear();
  int64_t head = full.llBytes;
  if (full.llBytes >= kFileHeaderBytes) {
    _struct_file_header header;
    DecodeFileHeader(full.bytes.data(), header);
    const int64_t tables = kFileHeaderBytes +
                           std::max<int64_t>(header.video_count, 0) * kVideoEntryBytes +
                           std::max<int64_t>(header.audio_count, 0) * kAudioEntryBytes;
    head = std::min(full.llBytes, tables);
    // The end of the header region: the extension block and the sum.
    const int64_t end = header.header_size;
    if (end >= kExtInfoFromEnd && end <= full.llBytes) {
      if (end - kExtInfoFromEnd >= head) {
        kept.llTailAt = end - kExtInfoFromEnd;
        kept.tail.assign(full.bytes.begin() + kept.llTailAt, full.bytes.begin() + end);
      } else {
        head = std::max(head, end);
      }
    }
  }
  kept.bytes.assign(full.bytes.begin(), full.bytes.begin() + head);
  kept.llBytes = head;
}

CRegionPrefetch::CRegionPrefetch(std::vector<std::string> paths, size_t nAhead, int64_t llMaxBytes)
    : CRegionPrefetch(
          [list = std::move(paths)]() mutable {
            _struct_prefetch_list result;
            result.arPath = std::move(list);
            return result;
          },
          {}, nAhead, llMaxBytes) {}

CRegionPrefetch::CRegionPrefetch(CPrefetchLister lister, CPrefetchValue fnValue, size_t nAhead, int64_t llMaxBytes)
    : m_fnLister(std::move(lister)),
      m_fnValue(std::move(fnValue)),
      m_nAhead(std::max<size_t>(nAhead, 1)),
      m_llMaxBytes(std::max<int64_t>(llMaxBytes, 1)) {
  m_thread = std::thread(&CRegionPrefetch::Run, this);
}

CRegionPrefetch::~CRegionPrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cvReader.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

size_t CRegionPrefetch::IndexOf(const std::string& path, bool bArrival) {
  // Until the list is there the caller reads every file itself; the reader
  // starts after the last file the caller came to.
  if (!m_bListed) {
    if (bArrival) {
      m_strArrivedUnlisted = path;
    } else {
      m_arForgottenUnlisted.push_back(path);
    }
    return kNone;
  }
  // The caller goes through the list in order: mostly the file just before
  // the base, at it or after it.
  for (size_t i = m_nBase > 0 ? m_nBase - 1 : 0; i < m_nBase + 2 && i < m_arPath.size(); ++i) {
    if (m_arPath[i] == path) return i;
  }
  const auto it = m_mapIndex.find(path);
  return it == m_mapIndex.end() ? kNone : it->second;
}

namespace {

// A few cycles' pause while waiting for the other thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Pauses spent waiting for the reader to finish a file before sleeping on it:
// a file takes it some microseconds, less than putting a thread to sleep and
// waking it again costs.
constexpr int kSpinPauses = 4000;

// Files after its own that the caller reads itself when it caught up with
// the reader.
constexpr size_t kCallerShare = 4;

}  // namespace

void CRegionPrefetch::WaitWhileReading(std::unique_lock<std::mutex>& lock, size_t index) {
  if (m_nReading.load(std::memory_order_relaxed) != index) return;
  lock.unlock();
  for (int i = 0; i < kSpinPauses && m_nReading.load(std::memory_order_relaxed) == index; ++i) CpuRelax();
  lock.lock();
  while (m_nReading == index) {
    m_bCallerWaits = true;
    m_cvCaller.wait(lock);
  }
  m_bCallerWaits = false;
}

void CRegionPrefetch::Release(size_t index) {
  _struct_slot& slot = m_arSlot[index];
  if (!slot.bRead) return;
  m_llKept -= static_cast<int64_t>(slot.region.bytes.size() + slot.region.tail.size());
  slot.bRead = false;
  // Freed by the reader, outside the lock.
  m_arGarbage.push_back(std::move(slot.region.bytes));
  m_arGarbage.push_back(std::move(slot.region.tail));
  slot.region.bytes = {};
  slot.region.tail = {};
}

bool CRegionPrefetch::HasRoom(size_t index) const {
  return index < m_nBase + m_nAhead && m_llKept < m_llMaxBytes;
}

void CRegionPrefetch::MoveBase(size_t base) {
  if (base <= m_nBase) return;
  // Only finished files have a region to release; the one being read is
  // dropped by the reader itself.
  for (size_t i = m_nBase; i < base && i < m_nDone; ++i) Release(i);
  m_nBase = base;
  // The reader goes on once there is room for a batch again, not file by file.
  if (m_bReaderWaits && m_nDone + m_nAhead / 2 < m_nBase + m_nAhead && m_llKept <= m_llMaxBytes / 2) {
    m_cvReader.notify_one();
  }
}

bool CRegionPrefetch::Arrive(std::unique_lock<std::mutex>& lock, size_t index) {
  if (index < m_nBase) {
    WaitWhileReading(lock, index);
    return false;
  }
  // The caller caught up with the reader: the files after this one are left
  // to the caller, so that the two share the reading instead of one waiting.
  if (m_nReading.load(std::memory_order_relaxed) == index) {
    for (size_t i = index + 1; i <= index + kCallerShare && i < m_arPath.size(); ++i) m_arGivenUp[i] = 1;
  }
  WaitWhileReading(lock, index);
  if (m_nDone > index) {
    MoveBase(index);
    return m_arSlot[index].bRead && !m_arGivenUp[index];
  }
  // The reader is behind: the caller takes this file itself.
  MoveBase(index + 1);
  return false;
}

void CRegionPrefetch::Settle(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(path, true);
  if (index == kNone) return;
  Arrive(lock, index);
}

void CRegionPrefetch::Forget(const std::string& path) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // A file not listed yet is given up once it is.
  const size_t index = IndexOf(path, false);
  if (index == kNone) return;
  m_arGivenUp[index] = 1;
  WaitWhileReading(lock, index);
  if (index < m_nDone) Release(index);
}

size_t CRegionPrefetch::ReadSoFar() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nDone;
}

bool CRegionPrefetch::Take(const std::string& path, _struct_file_region& region, int* pValue) {
  if (pValue) *pValue = -1;
  std::unique_lock<std::mutex> lock(m_mutex);
  const size_t index = IndexOf(path, true);
  if (index == kNone) return false;
  if (!Arrive(lock, index)) return false;
  if (pValue) *pValue = m_arSlot[index].nValue;
  const _struct_file_region& kept = m_arSlot[index].region;
  const size_t head = static_cast<size_t>(kept.llBytes);
  if (region.bytes.size() < head) region.bytes.resize(std::max<size_t>(head, kMaxHeaderSize));
  std::copy(kept.bytes.begin(), kept.bytes.begin() + static_cast<std::ptrdiff_t>(head), region.bytes.begin());
  region.llBytes = kept.llBytes;
  region.llFileSize = kept.llFileSize;
  region.path = m_arPath[index];
  region.llTailAt = kept.llTailAt;
  region.tail.assign(kept.tail.begin(), kept.tail.end());
  Release(index);
  MoveBase(index + 1);
  return true;
}

void CRegionPrefetch::Run() {
  {
    _struct_prefetch_list list = m_fnLister();
    std::vector<std::string> paths = std::move(list.arPath);
    list.arWithValue.resize(paths.size(), 0);
    std::unordered_map<std::string, size_t> index;
    index.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) index.emplace(paths[i], i);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arSlot.resize(paths.size());
    m_arGivenUp.assign(paths.size(), 0);
    m_arPath = std::move(paths);
    m_arWithValue = std::move(list.arWithValue);
    m_mapIndex = std::move(index);
    // The caller went on meanwhile: the files up to where it came are its own.
    if (!m_strArrivedUnlisted.empty()) {
      const auto it = m_mapIndex.find(m_strArrivedUnlisted);
      if (it != m_mapIndex.end()) m_nBase = it->second + 1;
    }
    // So are the files it changed meanwhile.
    for (const std::string& forgotten : m_arForgottenUnlisted) {
      const auto it = m_mapIndex.find(forgotten);
      if (it != m_mapIndex.end()) m_arGivenUp[it->second] = 1;
    }
    m_arForgottenUnlisted.clear();
    m_bListed = true;
  }
  _struct_file_region full;
  int64_t llGuess = kMaxHeaderSize;
  const size_t n = m_arPath.size();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < n;) {
    if (i < m_nBase) i = m_nBase;  // given up by the caller: skipped
    if (i >= n) break;
    if (m_arGivenUp[i]) {
      ++i;
      continue;
    }
    while (!m_bStop && !HasRoom(i)) {
      m_bReaderWaits = true;
      m_cvReader.wait(lock);
    }
    m_bReaderWaits = false;
    if (m_bStop) break;
    if (i < m_nBase || m_arGivenUp[i]) continue;
    // Until m_nDone passes i no caller looks at slot i, and the file is the
    // reader's alone.
    m_nReading = i;
    m_nDone = i;
    std::vector<std::vector<uint8_t>> garbage;
    garbage.swap(m_arGarbage);
    lock.unlock();
    garbage.clear();
    _struct_slot& slot = m_arSlot[i];
    bool bRead = false;
    slot.nValue = -1;
    {
      plat::CPlatformFile file;
      if (file.Open(m_arPath[i], plat::EOpenMode::Read) == 0) {
        ReadFileRegion(file, full, llGuess);
        bRead = true;
        KeepHeaderTablesAndExtension(full, slot.region);
        if (m_fnValue && m_arWithValue[i]) slot.nValue = m_fnValue(m_arPath[i], full, file);
      }
    }
    lock.lock();
    m_nReading = kNone;
    if (bRead) {
      if (i < m_nBase || m_arGivenUp[i]) {
        std::vector<uint8_t>().swap(slot.region.bytes);
        std::vector<uint8_t>().swap(slot.region.tail);
      } else {
        slot.bRead = true;
        m_llKept += static_cast<int64_t>(slot.region.bytes.size() + slot.region.tail.size());
      }
    }
    m_nDone = ++i;
    if (m_bCallerWaits) m_cvCaller.notify_one();
  }
  m_nReading = kNone;
  m_nDone = n;
  if (m_bCallerWaits) m_cvCaller.notify_one();
}
