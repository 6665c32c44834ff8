#include "RegionPrefetch.h"

#include <algorithm>

#include "RecordFileFormat.h"

void ReadFileRegion(plat::CPlatformFile& file, _struct_file_region& region, int64_t& llGuess) {
  region.llFileSize = file.Size();
  region.llBytes = 0;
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

CRegionPrefetch::CRegionPrefetch(std::vector<std::string> paths, size_t nAhead)
    : m_arPath(std::move(paths)), m_arSlot(std::max<size_t>(nAhead, 1)), m_arGivenUp(m_arPath.size(), 0) {
  m_mapIndex.reserve(m_arPath.size());
  for (size_t i = 0; i < m_arPath.size(); ++i) m_mapIndex.emplace(m_arPath[i], i);
  m_thread = std::thread(&CRegionPrefetch::Run, this);
}

CRegionPrefetch::~CRegionPrefetch() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cvChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

int64_t CRegionPrefetch::IndexOf(const std::string& path) const {
  const auto it = m_mapIndex.find(path);
  return it == m_mapIndex.end() ? -1 : static_cast<int64_t>(it->second);
}

void CRegionPrefetch::WaitFor(std::unique_lock<std::mutex>& lock, size_t index) {
  if (index > m_nBase) {
    m_nBase = index;
    m_cvChanged.notify_all();
  }
  m_cvChanged.wait(lock, [&] { return m_nDone > index || m_bStop; });
}

void CRegionPrefetch::Settle(const std::string& path) {
  const int64_t index = IndexOf(path);
  if (index < 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (static_cast<size_t>(index) < m_nBase) return;
  WaitFor(lock, static_cast<size_t>(index));
}

void CRegionPrefetch::Forget(const std::string& path) {
  const int64_t index = IndexOf(path);
  if (index < 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_arGivenUp[static_cast<size_t>(index)] = 1;
  // The reader may be at this very file; the caller's change comes after it.
  // A file beyond the reader's reach is skipped when the reader gets there.
  m_cvChanged.wait(lock, [&] {
    return m_nDone > static_cast<size_t>(index) || m_bStop || static_cast<size_t>(index) >= m_nBase + m_arSlot.size();
  });
}

bool CRegionPrefetch::Take(const std::string& path, _struct_file_region& region) {
  const int64_t found = IndexOf(path);
  if (found < 0) return false;
  const size_t index = static_cast<size_t>(found);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (index < m_nBase || m_arGivenUp[index]) return false;
  WaitFor(lock, index);
  if (m_nDone <= index) return false;  // stopped
  _struct_slot& slot = m_arSlot[index % m_arSlot.size()];
  const bool bRead = slot.bRead;
  if (bRead) std::swap(slot.region, region);
  slot.bRead = false;
  m_nBase = index + 1;
  m_cvChanged.notify_all();
  return bRead;
}

void CRegionPrefetch::Run() {
  int64_t llGuess = kMaxHeaderSize;
  for (size_t i = 0; i < m_arPath.size(); ++i) {
    bool bSkip = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cvChanged.wait(lock, [&] { return m_bStop || i < m_nBase + m_arSlot.size(); });
      if (m_bStop) return;
      bSkip = i < m_nBase || m_arGivenUp[i];
    }
    // The slot of file i is the caller's only once m_nDone passes i.
    _struct_slot& slot = m_arSlot[i % m_arSlot.size()];
    slot.bRead = false;
    if (!bSkip) {
      plat::CPlatformFile file;
      if (file.Open(m_arPath[i], plat::EOpenMode::Read) == 0) {
        ReadFileRegion(file, slot.region, llGuess);
        slot.region.path = m_arPath[i];
        slot.bRead = true;
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_nDone = i + 1;
    }
    m_cvChanged.notify_all();
  }
}
