/*
 * Turns a path in the ANSI code page into UTF-8 by way of UTF-16, as Windows has no direct
 * conversion; an empty result stands for both an empty path and a failed conversion.
 */
#include "PlatUtf8Path.h"

#include "WinHeaders.h"

namespace plat {

std::string PathToUtf8(const std::string& path) {
  if (path.empty()) return std::string();
  // MB_ERR_INVALID_CHARS makes invalid bytes fail instead of being replaced.
  const int nWide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                        nullptr, 0);
  if (nWide <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(nWide), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), nWide);
  const int nUtf8 = WideCharToMultiByte(CP_UTF8, 0, wide.data(), nWide, nullptr, 0, nullptr, nullptr);
  if (nUtf8 <= 0) return std::string();
  std::string utf8(static_cast<size_t>(nUtf8), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), nWide, utf8.data(), nUtf8, nullptr, nullptr);
  return utf8;
}

}  // namespace plat
