// Reading named sections of an ELF file without loading it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat::posix {

// The sections of the ELF file at path whose names begin with prefix, as
// (name, bytes) in file order. False when the file cannot be read or is not a
// well-formed ELF file of this machine's byte order.
bool ReadElfSections(const std::string& path, const std::string& prefix,
                     std::vector<std::pair<std::string, std::string>>& sections);

}  // namespace plat::posix
