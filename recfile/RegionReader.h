// Reads of a recording file served from bytes already read of it (from its
// start, and a region's tail) where one of them covers the whole range, and
// from the open file otherwise, so that a caller gets exactly what the file
// itself would return. Given a path, the reader opens the file only when the
// bytes do not cover a read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Platform.h"
#include "RegionPrefetch.h"

class CRegionReader {
 public:
  CRegionReader(plat::CPlatformFile& file, const uint8_t* pBytes, int64_t llBytes)
      : m_file(file), m_pBytes(pBytes), m_llBytes(llBytes) {}
  // A region with its tail. With a path, a read beyond both opens the file
  // (when it is not open) through fileSystem.
  CRegionReader(plat::CPlatformFile& file, const _struct_file_region& region)
      : m_file(file),
        m_pBytes(region.bytes.data()),
        m_llBytes(region.llBytes),
        m_llTailAt(region.llTailAt),
        m_pTail(region.tail.data()),
        m_llTail(static_cast<int64_t>(region.tail.size())),
        m_llFileSize(region.llFileSize) {}
  CRegionReader(plat::CPlatformFile& file, const _struct_file_region& region, const std::string& path,
                plat::CFileSystem& fileSystem)
      : CRegionReader(file, region) {
    m_pPath = &path;
    m_pFileSystem = &fileSystem;
  }

  // The file's size: the one read with the region, else the open file's
  // (-1 when neither is known).
  int64_t Size() {
    if (m_llFileSize >= 0) return m_llFileSize;
    return m_file.IsOpen() ? m_file.Size() : -1;
  }

  // Bytes read (fewer at the end of the file), or -1 on an error.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t length) {
    if (offset >= 0 && length >= 0 && offset <= m_llBytes && length <= m_llBytes - offset) {
      if (length > 0) std::memcpy(buffer, m_pBytes + offset, static_cast<size_t>(length));
      return length;
    }
    if (m_llTailAt >= 0 && offset >= m_llTailAt && length >= 0 && offset - m_llTailAt <= m_llTail &&
        length <= m_llTail - (offset - m_llTailAt)) {
      if (length > 0) std::memcpy(buffer, m_pTail + (offset - m_llTailAt), static_cast<size_t>(length));
      return length;
    }
    if (m_pPath && !m_file.IsOpen() && m_file.Open(*m_pPath, plat::EOpenMode::Read, *m_pFileSystem) != 0) return -1;
    return m_file.ReadAt(offset, buffer, length);
  }

 private:
  plat::CPlatformFile& m_file;
  const std::string* m_pPath = nullptr;
  plat::CFileSystem* m_pFileSystem = nullptr;
  const uint8_t* m_pBytes;
  int64_t m_llBytes;
  int64_t m_llTailAt = -1;
  const uint8_t* m_pTail = nullptr;
  int64_t m_llTail = 0;
  int64_t m_llFileSize = -1;
};
