// The double-byte rules of the system code page, for texts and paths held as
// bytes of that code page.
//
// Windows: the ANSI code page. In a double-byte code page such as 932
// (Shift-JIS) a lead byte and the byte after it form one character, and that
// second byte may be 0x5C, the byte of "\": such a byte is part of the
// character, never a separator. Linux: UTF-8, where every byte of a
// multi-byte character is 0x80 or above, so the rules change nothing there.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// True when c begins a double-byte character of the system code page
// (IsDBCSLeadByte). Always false on Linux.
bool IsAnsiLeadByte(char c);

// Position of the last character ch of text that is a character of its own
// (not the second byte of a double-byte character); npos when there is none.
// With a text of several characters in chars: the last of any of them.
std::size_t FindLastAnsiChar(const std::string& text, char ch);
std::size_t FindLastAnsiCharOf(const std::string& text, const char* chars);

// True when the last character of text is ch.
bool EndsWithAnsiChar(const std::string& text, char ch);

// How many characters ch text holds.
std::size_t CountAnsiChar(const std::string& text, char ch);

}  // namespace plat
