// The double-byte rules on top of the system's lead-byte test.
#include "PlatCodePage.h"

#include <cstring>

namespace plat {

namespace {

// Calls f(position) for every character that begins at that byte.
template <typename F>
void ForEachCharStart(const std::string& text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    f(i);
    if (IsAnsiLeadByte(text[i]) && i + 1 < text.size()) ++i;
  }
}

}  // namespace

std::size_t FindLastAnsiCharOf(const std::string& text, const char* chars) {
  std::size_t found = std::string::npos;
  ForEachCharStart(text, [&](std::size_t i) {
    if (text[i] != '\0' && std::strchr(chars, text[i])) found = i;
  });
  return found;
}

std::size_t FindLastAnsiChar(const std::string& text, char ch) {
  const char chars[2] = {ch, '\0'};
  return FindLastAnsiCharOf(text, chars);
}

bool EndsWithAnsiChar(const std::string& text, char ch) {
  return !text.empty() && text.back() == ch && FindLastAnsiChar(text, ch) == text.size() - 1;
}

std::size_t CountAnsiChar(const std::string& text, char ch) {
  std::size_t n = 0;
  ForEachCharStart(text, [&](std::size_t i) {
    if (text[i] == ch) ++n;
  });
  return n;
}

}  // namespace plat
