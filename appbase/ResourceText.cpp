/*
 * Holds the pointer to the current resource module and turns its strings into text for display.
 * SetResourceModule has to run before LoadStringAnsi can find a string in that module.
 * FormatWithText works on its arguments alone and does not touch the module.
 */
#include "ResourceText.h"

#include <atomic>

namespace {

// Atomic covers the pointer only; the module has to outlive its use here.
std::atomic<plat::CResourceModule*> g_pResourceModule{nullptr};

constexpr size_t kMaxAnsiString = 511;  // a 512-byte buffer with its terminating zero

// Length of the UTF-16 character that starts at text[i] (a surrogate pair is one).
size_t CharLength(const std::u16string& text, size_t i) {
  return (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF)
             ? 2
             : 1;
}

}  // namespace

void SetResourceModule(plat::CResourceModule* module) { g_pResourceModule = module; }
plat::CResourceModule* GetResourceModule() { return g_pResourceModule; }

std::string LoadStringAnsi(unsigned id) {
  std::u16string wide;
  if (!plat::LoadResourceString(GetResourceModule(), id, wide)) return {};
  std::string text = plat::WideToAnsi(wide);
  if (text.size() <= kMaxAnsiString) return text;
  // Too long for the buffer: keep the whole characters that fit.
  text.clear();
  // Converting one character at a time shows how many bytes each takes. With 510 bytes used, a
  // double-byte character would reach 512, so the text ends at 510.
  for (size_t i = 0; i < wide.size();) {
    size_t n = CharLength(wide, i);
    std::string part = plat::WideToAnsi(wide.substr(i, n));
    if (text.size() + part.size() > kMaxAnsiString) break;
    text += part;
    i += n;
  }
  return text;
}

std::u16string FormatWithText(const std::u16string& format, const std::u16string& argument) {
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" at the very end has no conversion letter and is copied.
    if (format[i] != u'%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else if (format[i + 1] == u's' || format[i + 1] == u'S') {
      // The argument is appended without being scanned, so a "%" inside it stays as it is.
      out += argument;
      ++i;
    } else if (format[i + 1] == u'l' && i + 2 < format.size() && format[i + 2] == u's') {
      out += argument;
      i += 2;
    } else {
      // Only the "%" is copied here; the next pass copies the letter, so "%d" comes out whole.
      out += format[i];
    }
  }
  return out;
}

