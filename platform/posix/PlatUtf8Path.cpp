#include "PlatUtf8Path.h"

namespace plat {

// The code page is UTF-8: bytes stay as they are, also those that are not
// UTF-8, which SQLite passes on to the system unchanged.
std::string PathToUtf8(const std::string& path) { return path; }

}  // namespace plat
