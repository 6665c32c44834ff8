// Pieces the fuzz targets share: a scratch folder per process and whole-file
// reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace m4fuzz {

// The scratch folder of this process (in memory where the system offers a
// memory file system), created on first use and removed at exit. Ends
// without a separator.
const std::string& ScratchFolder();

// Replaces path's content with size bytes of data. False when it cannot.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);
bool WriteBytes(const std::string& path, const std::string& bytes);
// The whole content of path; "" when it cannot be read (bRead tells).
std::string ReadBytes(const std::string& path, bool* bRead = nullptr);

}  // namespace m4fuzz
