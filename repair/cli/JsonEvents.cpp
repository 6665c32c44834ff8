/*
 * Builds the events as JSON objects and writes them one per line. A caller starts with Event,
 * fills the object, using PutPath for paths because their bytes may not be UTF-8, and hands it to
 * CJsonLines::Write. MachineOutput supplies the stream and keeps human text out of it.
 */
#include "JsonEvents.h"

#include <cmath>

#include "PlatConsole.h"
#include "PlatUtf8Path.h"
#include "Platform.h"

namespace m4cli {

void CJsonLines::Write(const CJson& event) {
  if (!m_bEnabled) return;
  // Every text was put in as UTF-8; a byte that is none is replaced rather
  // than ending the run.
  const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The line is already complete, newline included, so the lock covers just the output and lines
  // of several threads cannot mix.
  std::lock_guard<std::mutex> lock(m_mtx);
  std::fwrite(line.data(), 1, line.size(), m_pOut);
  std::fflush(m_pOut);
}

std::FILE* MachineOutput() {
  // A static local is initialised once, so later calls return the same stream and do not divert
  // again.
  static std::FILE* const kOut = plat::DivertStdoutToStderr();
  return kOut ? kOut : stdout;
}

CJson Event(const char* name) {
  CJson event = CJson::object();
  event["event"] = name;
  return event;
}

namespace {

// True when text is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, minimum = 0x10000, value = lead & 0x07;
    } else {
      return false;
    }
    // The last byte needed is at i + more, so this check keeps the loop below inside the text.
    if (i + static_cast<size_t>(more) >= text.size()) return false;  // cut short
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 AF gives 0x2F,
    // below the minimum 0x80, so it fails; E2 82 AC gives 0x20AC and passes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

}  // namespace

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

void PutPath(CJson& object, const std::string& key, const std::string& path) {
  // Windows: the ANSI code page through UTF-16; Linux: the bytes themselves.
  const std::string utf8 = plat::PathToUtf8(path);
  // An empty result for a path that is not empty means the conversion failed.
  const bool bText = (!utf8.empty() || path.empty()) && IsUtf8(utf8);
  object[key] = bText ? utf8 : path;
  if (!bText) object[key + "_hex"] = Hex(path);
}

std::string DayText(int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08d", day);
  return buffer;
}

double Seconds(long long milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

}  // namespace m4cli
