/*
 * Reads a file's version resource and writes it as one line of text. GetVersionText collects the
 * numbers and the optional note, and FormatVersionText joins and limits them.
 */
#include "VersionText.h"

#include <cstdio>
#include <vector>

#include "PlatResource.h"

namespace {
constexpr size_t kMaxVersionText = 255;
}

std::string FormatVersionText(uint32_t dwVersionMS, uint32_t dwVersionLS, const std::string& strPrivateBuild) {
  char buffer[64];
  // The high half of each word comes first: 0x00040005 gives "4.5".
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", dwVersionMS >> 16, dwVersionMS & 0xFFFF, dwVersionLS >> 16,
                dwVersionLS & 0xFFFF);
  std::string text = buffer;
  if (!strPrivateBuild.empty()) text += "(" + strPrivateBuild + ")";
  // The cut applies to the whole text, so a long note loses its closing parenthesis.
  if (text.size() > kMaxVersionText) text.resize(kMaxVersionText);
  return text;
}

void GetVersionText(const std::string& path, std::string& text) {
  if (plat::GetVersionResourceSize(path) == 0) return;
  plat::CVersionResource resource;
  if (!plat::ReadVersionResource(path, resource)) return;

  std::string privateBuild;
  std::vector<plat::_struct_translation> translations;
  if (resource.QueryTranslations(translations) && !translations.empty()) {
    char key[64];
    // Language and code page form one eight-digit key: 0x0411 and 0x03a4 give "041103a4".
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%08x\\PrivateBuild",
                  (static_cast<unsigned>(translations[0].wLanguage) << 16) | translations[0].wCodePage);
    if (resource.QueryString(key, privateBuild) && privateBuild.size() > kMaxVersionText) {
      privateBuild.resize(kMaxVersionText);
    }
  }

  uint32_t ms = 0;
  uint32_t ls = 0;
  // The caller's text is assigned only here, so every earlier failure leaves it unchanged.
  if (resource.QueryFileVersion(ms, ls)) text = FormatVersionText(ms, ls, privateBuild);
}
