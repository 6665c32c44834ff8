// The access mode of a file, for a file that takes another one's place.
#pragma once

#include <string>

namespace plat {

// Gives target the access mode of source (Linux: the permission bits;
// Windows: the file attributes). 0 or a system error code.
int CopyFileMode(const std::string& source, const std::string& target);

}  // namespace plat
