// Small helpers for the text files that stand in for Windows facilities.
#pragma once

#include <string>
#include <vector>

namespace plat::posix {

// Reads a whole file. False when it cannot be opened or read; bMissing tells
// whether it did not exist.
bool ReadWholeFile(const std::string& path, std::string& content, bool* bMissing = nullptr);
// Writes content to a temporary file beside path, flushes it and renames it
// over path, so readers see the old or the new content, never a mix.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);
// Splits text into lines at LF, dropping a CR before each LF. The last line
// is kept even without a line end.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace plat::posix
