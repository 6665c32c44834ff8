/*
 * Fills one value into a status text without printf, maps a system error to a detail string
 * identifier, and writes a MAIN setting, logging when that fails.
 */
#include "RunRecords.h"

#include <string_view>

#include "Platform.h"

namespace {

// The argument goes straight to the output and is not scanned again, so a '%' inside it stays.
// With 7, "%d of %d, 5%%" becomes "7 of %d, 5%".
std::string ReplaceFirst(const std::string& format, const std::string& argument, std::string_view conversions) {
  std::string out;
  bool bUsed = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (!bUsed && conversions.find(next) != std::string_view::npos) {
      out += argument;
      bUsed = true;
      ++i;
    } else {
      // Only the '%' is copied here; the next pass copies the character after it.
      out += format[i];
    }
  }
  return out;
}

}  // namespace

std::string FormatStatusNumber(const std::string& format, int number) {
  return ReplaceFirst(format, std::to_string(number), "diu");
}

std::string FormatStatusText(const std::string& format, const std::string& text) {
  return ReplaceFirst(format, text, "sS");
}

unsigned DiskFailureDetail(int err) {
  if (plat::IsDiskFullError(err)) return IDS_DETAIL_DISK_FULL;
  if (plat::IsReadOnlyError(err)) return IDS_DETAIL_READ_ONLY;
  return IDS_DETAIL_DISK_ERROR;
}

void WriteMainKey(const CSettingsFile& settings, CLogWriter& log, const char* key, const std::string& value,
                  const char* failText) {
  if (!settings.WriteProfileString("MAIN", key, value)) WRITE_LOG(log, LOG_INF, -1, "%s", failText);
}
