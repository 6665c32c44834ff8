// Linux: UTF-8 text, the locale from the environment, resources and versions
// in named ELF sections.
#include "PlatResource.h"

#include <cstdlib>
#include <map>

#include "PlatElf.h"
#include "PlatTextFile.h"
#include "Platform.h"

namespace plat {

// ---------------------------------------------------------------- text

std::u16string AnsiToWide(const std::string& text) {
  // Decodes UTF-8 by hand: the lead byte gives the length and its payload bits, and each following
  // byte adds six more. E2 82 AC starts with 2, becomes 0x82, then 0x20AC. Malformed input never
  // fails the call; it shows up as U+FFFD in the result.
  std::u16string out;
  // The byte count is an upper limit for the UTF-16 units: one to three bytes give one unit, four
  // bytes give two, and a bad byte gives one.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    uint32_t cp = 0;
    size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
      min = 0x10000;
    }
    // A len of 0 means the byte can't start a sequence, such as a stray continuation byte. The
    // length is checked against the end before the loop reads any following byte.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
    }
    // min is the smallest code point that needs this length, so overlong forms are rejected: C0 80
    // decodes to 0, below 0x80. Surrogate values and those above 0x10FFFF are not valid in UTF-8
    // either.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Only one byte is skipped, so a valid character right after a damaged lead byte is still
      // decoded. A sequence cut short after E2 82 therefore gives two replacement characters.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string WideToAnsi(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate is joined only with a low one directly after it: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. The extra increment steps over the low half, which would otherwise
    // be taken for a lone surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // An unpaired surrogate has no UTF-8 form, so it is replaced and the original unit can't be
      // recovered by converting back.
      out += '?';
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // The lead byte carries the top bits and each later byte six bits: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// ---------------------------------------------------------------- locale

namespace {

// Windows abbreviated language names by language and territory. A language
// alone stands for its first row.
struct _struct_locale_abbrev {
  const char* szLocale;
  const char* szAbbrev;
};

constexpr _struct_locale_abbrev kLocaleAbbrevs[] = {
    {"en_US", "ENU"}, {"en_GB", "ENG"}, {"en_AU", "ENA"}, {"en_CA", "ENC"}, {"en_NZ", "ENZ"},
    {"en_IE", "ENI"}, {"en_ZA", "ENS"}, {"en_IN", "ENN"},
    {"fr_FR", "FRA"}, {"fr_BE", "FRB"}, {"fr_CA", "FRC"}, {"fr_CH", "FRS"}, {"fr_LU", "FRL"},
    {"de_DE", "DEU"}, {"de_CH", "DES"}, {"de_AT", "DEA"}, {"de_LU", "DEL"}, {"de_LI", "DEC"},
    {"it_IT", "ITA"}, {"it_CH", "ITS"},
    {"es_ES", "ESN"}, {"es_MX", "ESM"}, {"es_AR", "ESS"}, {"es_CO", "ESO"}, {"es_CL", "ESL"},
    {"es_US", "EST"},
    {"ru_RU", "RUS"},
    {"zh_CN", "CHS"}, {"zh_SG", "ZHI"}, {"zh_TW", "CHT"}, {"zh_HK", "ZHH"}, {"zh_MO", "ZHM"},
    {"ko_KR", "KOR"},
    {"ja_JP", "JPN"},
    {"da_DK", "DAN"},
    {"sv_SE", "SVE"}, {"sv_FI", "SVF"},
    {"pt_BR", "PTB"}, {"pt_PT", "PTG"},
    {"nl_NL", "NLD"}, {"nl_BE", "NLB"},
    {"nb_NO", "NOR"}, {"nn_NO", "NON"}, {"no_NO", "NOR"},
    {"fi_FI", "FIN"}, {"pl_PL", "PLK"}, {"cs_CZ", "CSY"}, {"sk_SK", "SKY"}, {"hu_HU", "HUN"},
    {"tr_TR", "TRK"}, {"el_GR", "ELL"}, {"uk_UA", "UKR"}, {"ro_RO", "ROM"}, {"bg_BG", "BGR"},
    {"hr_HR", "HRV"}, {"sl_SI", "SLV"}, {"et_EE", "ETI"}, {"lv_LV", "LVI"}, {"lt_LT", "LTH"},
    {"th_TH", "THA"}, {"vi_VN", "VIT"}, {"id_ID", "IND"}, {"he_IL", "HEB"}, {"ar_SA", "ARA"},
};

std::string LocaleSetting() {
  // The first variable that is set and not empty wins, in the order POSIX gives for messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

// Reduces the setting to language and territory, then prefers an exact row over the language's
// first row. "de_AT.UTF-8" gives DEA; "de_BE" has no row and gives DEU. The comparison is
// case-sensitive, and the result stays empty when false is returned.
bool GetUserLocaleAbbreviation(std::string& abbreviation) {
  abbreviation.clear();
  std::string setting = LocaleSetting();
  size_t cut = setting.find_first_of(".@");
  if (cut != std::string::npos) setting.resize(cut);
  if (setting == "C" || setting == "POSIX") setting = "en_US";
  std::string language = setting.substr(0, setting.find('_'));
  if (language.empty()) return false;
  const char* languageOnly = nullptr;
  for (const auto& row : kLocaleAbbrevs) {
    std::string locale = row.szLocale;
    if (locale == setting) {
      abbreviation = row.szAbbrev;
      return true;
    }
    // The search goes on after a language match, because the exact row may come later: for "pt_PT"
    // the row of "pt_BR" is met first.
    if (!languageOnly && locale.compare(0, locale.find('_'), language) == 0 &&
        locale.find('_') == language.size()) {
      languageOnly = row.szAbbrev;
    }
  }
  if (!languageOnly) return false;
  abbreviation = languageOnly;
  return true;
}

// ---------------------------------------------------------------- resource modules

namespace {
constexpr const char* kResPrefix = ".m4res.";

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept. Before a character other than
    // n, r or t the backslash is dropped, so a doubled one yields a single one.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += c; break;
    }
  }
  return out;
}
}  // namespace

// Holds copies of everything read from the file, so lookups don't touch the file again.
// LoadResourceModule allocates it, and the caller must release it with FreeResourceModule.
class CResourceModule {
 public:
  std::map<unsigned, std::string> m_mapStrings;                // UTF-8
  std::map<std::string, std::string> m_mapSections;            // name after the prefix -> bytes
};

CResourceModule* LoadResourceModule(const std::string& name) {
  if (name.empty()) return nullptr;
  std::string path = name;
  // A name without a slash is looked up in the program's folder. Nothing is inserted between the
  // two, so the folder has to end in a separator.
  if (name.find('/') == std::string::npos) path = GetProgramFolder() + name;
  if (GetPathKind(path) != EPathKind::File) return nullptr;
  std::vector<std::pair<std::string, std::string>> sections;
  // A file without a single section under the prefix is treated as no resource module, so a
  // returned module has at least one section.
  if (!posix::ReadElfSections(path, kResPrefix, sections) || sections.empty()) return nullptr;
  auto* module = new CResourceModule;
  for (auto& [sectionName, bytes] : sections) {
    std::string key = sectionName.substr(std::char_traits<char>::length(kResPrefix));
    if (key == "strings") {
      for (const std::string& line : posix::SplitLines(bytes)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string id = line.substr(0, eq);
        // Checking for digits and length first keeps std::stoul from throwing. Lines with other
        // ids are skipped, and when an id occurs twice the later line wins.
        if (id.find_first_not_of("0123456789") != std::string::npos || id.size() > 5) continue;
        module->m_mapStrings[static_cast<unsigned>(std::stoul(id))] = Unescape(line.substr(eq + 1));
      }
    }
    // This move must come after the strings are parsed, since it takes the bytes away from the
    // loop's variable.
    module->m_mapSections[key] = std::move(bytes);
  }
  return module;
}

void FreeResourceModule(CResourceModule* module) { delete module; }

// An id that is absent returns false, while one stored with an empty text returns true; text is
// empty in both cases.
bool LoadResourceString(const CResourceModule* module, unsigned id, std::u16string& text) {
  text.clear();
  if (!module) return false;
  auto it = module->m_mapStrings.find(id);
  if (it == module->m_mapStrings.end()) return false;
  text = AnsiToWide(it->second);
  return true;
}

bool LoadResourceData(const CResourceModule* module, EResourceKind kind, unsigned id, std::string& bytes) {
  bytes.clear();
  if (!module) return false;
  if (kind == EResourceKind::IconImage) return false;  // icons are stored whole
  const char* kindName = kind == EResourceKind::Icon ? "icon." : kind == EResourceKind::Bitmap ? "bitmap." : "dialog.";
  // The key is the section name without its prefix, so icon 3 is looked up as "icon.3" and comes
  // from the section ".m4res.icon.3".
  auto it = module->m_mapSections.find(kindName + std::to_string(id));
  if (it == module->m_mapSections.end()) return false;
  bytes = it->second;
  return true;
}

// ---------------------------------------------------------------- version resources

namespace {
constexpr const char* kVersionSection = ".m4res.version";

// The value of the line whose query path equals subBlock (ASCII case ignored).
bool FindVersionLine(const std::string& block, const std::string& subBlock, std::string& value) {
  for (const std::string& line : posix::SplitLines(block)) {
    // The split is at the first "=", so a value may contain further ones. The first matching line
    // decides.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(line.substr(0, eq), subBlock)) {
      value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

bool ParseHex16(const std::string& text, uint16_t& value) {
  // Exactly four hex digits always fit 16 bits, and the character check shuts out the blanks,
  // signs and "0x" that strtoul would accept.
  if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  value = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}
}  // namespace

bool CVersionResource::QueryFileVersion(uint32_t& dwVersionMS, uint32_t& dwVersionLS) const {
  std::string value;
  if (!FindVersionLine(m_strBlock, "\\", value)) return false;
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = value.find('.', pos);
    std::string part = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // The limit of five digits keeps strtoul from overflowing; the next check then narrows the
    // part to 16 bits.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long n = std::strtoul(part.c_str(), nullptr, 10);
    if (n > 0xFFFF) return false;
    parts[i] = static_cast<uint32_t>(n);
    // A dot must follow each of the first three parts and not the fourth, so both "1.2.3" and
    // "1.2.3.4.5" are refused.
    if ((i < 3) != (end != std::string::npos)) return false;
    pos = end + 1;
  }
  dwVersionMS = (parts[0] << 16) | parts[1];
  dwVersionLS = (parts[2] << 16) | parts[3];
  return true;
}

// The value is a list of hex words separated by blanks, read as pairs of language and code page:
// "0409 04B0 0407 04B0" gives two translations. Repeated blanks are ignored.
bool CVersionResource::QueryTranslations(std::vector<_struct_translation>& translations) const {
  translations.clear();
  std::string value;
  if (!FindVersionLine(m_strBlock, "\\VarFileInfo\\Translation", value)) return false;
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = value.find(' ', pos);
    if (end == std::string::npos) end = value.size();
    if (end > pos) words.push_back(value.substr(pos, end - pos));
    pos = end + 1;
  }
  // An even count is what makes reading words[i + 1] below stay in range.
  if (words.empty() || words.size() % 2 != 0) return false;
  for (size_t i = 0; i < words.size(); i += 2) {
    _struct_translation t;
    if (!ParseHex16(words[i], t.wLanguage) || !ParseHex16(words[i + 1], t.wCodePage)) return false;
    translations.push_back(t);
  }
  return true;
}

bool CVersionResource::QueryString(const std::string& subBlock, std::string& value) const {
  // 16 is the length of the prefix including both backslashes. Requiring it keeps the version and
  // translation lines from being returned as strings.
  if (subBlock.size() < 16 || !EqualNoCase(subBlock.substr(0, 16), "\\StringFileInfo\\")) return false;
  std::string raw;
  if (!FindVersionLine(m_strBlock, subBlock, raw)) return false;
  // Only string values are unescaped, which lets one line of the block hold a text with line
  // breaks.
  value = Unescape(raw);
  return true;
}

namespace {

// The bytes of the first non-empty version section of the file at path;
// false when it has none (or is no ELF file we can read). The size and the
// reading of the version resource both take this one.
bool ReadVersionSection(const std::string& path, std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> sections;
  if (!posix::ReadElfSections(path, kVersionSection, sections)) return false;
  for (auto& [name, content] : sections) {
    // The section reader is also used with a bare prefix in LoadResourceModule, so the full name
    // is compared here.
    if (name == kVersionSection && !content.empty()) {
      bytes = std::move(content);
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns 0 when there is no version section. Trailing zero bytes are counted, so the size can
// exceed the block that ReadVersionResource keeps.
uint32_t GetVersionResourceSize(const std::string& path) {
  std::string bytes;
  return ReadVersionSection(path, bytes) ? static_cast<uint32_t>(bytes.size()) : 0;
}

bool ReadVersionResource(const std::string& path, CVersionResource& resource) {
  resource.m_strBlock.clear();
  // The block is cleared beforehand, so a failed read doesn't leave the lines of an earlier file
  // to be queried. Trailing zeros are removed below because they could otherwise cling to the last
  // value and fail its digit checks.
  if (!ReadVersionSection(path, resource.m_strBlock)) return false;
  // A C array in a section may carry a terminating zero.
  while (!resource.m_strBlock.empty() && resource.m_strBlock.back() == '\0') resource.m_strBlock.pop_back();
  return true;
}

}  // namespace plat
