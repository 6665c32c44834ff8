// Paths for libraries that take file names as UTF-8 (SQLite).
#pragma once

#include <string>

namespace plat {

// path, given in the system's code page, as UTF-8. Linux: UTF-8 is the code
// page and path is returned as it is. Windows: from the ANSI code page through
// UTF-16; "" when path is not a text of the code page.
std::string PathToUtf8(const std::string& path);

}  // namespace plat
