/*
 * Writes the fuzz input to a scratch file, loads it as a resource module and reads its strings,
 * data resources and version information. The check functions return an empty string when all
 * holds, or else a sentence naming the broken rule, which the entry point passes to its caller.
 * Many reads only have to survive the input, so their results are dropped.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "PlatResource.h"
#include "Platform.h"

namespace {

// String ids of the program's texts, and a few beyond them.
constexpr unsigned kLastStringId = 200;
const unsigned kDataIds[] = {0, 102, 128, 129, 130, 131, 65535};

// A text the module gives survives the trip to the code page and back.
std::string CheckStrings(const plat::CResourceModule* module) {
  for (unsigned id = 0; id <= kLastStringId; ++id) {
    std::u16string text;
    const bool bFound = plat::LoadResourceString(module, id, text);
    if (!bFound && !text.empty()) return "string " + std::to_string(id) + " is missing but not empty";
    if (plat::AnsiToWide(plat::WideToAnsi(text)) != text)
      return "string " + std::to_string(id) + " changes on its way to the code page and back";
  }
  // Far beyond the ids above, the second too large for 16 bits; the outcome is ignored.
  for (unsigned id : {65535u, 4294967295u}) {
    std::u16string text;
    plat::LoadResourceString(module, id, text);
  }
  return {};
}

std::string CheckVersion(const std::string& path) {
  const uint32_t size = plat::GetVersionResourceSize(path);
  plat::CVersionResource resource;
  const bool bRead = plat::ReadVersionResource(path, resource);
  // A size of zero must go with a failed read, and any other size with a successful one.
  if (bRead != (size > 0)) return "the version resource's size and its reading disagree";
  if (!bRead) return {};
  uint32_t most = 0;
  uint32_t least = 0;
  resource.QueryFileVersion(most, least);
  std::vector<plat::_struct_translation> translations;
  resource.QueryTranslations(translations);
  std::string value;
  for (const auto& translation : translations) {
    // With four hex digits per number the path takes 36 characters and its terminator.
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\FileVersion", translation.wLanguage,
                  translation.wCodePage);
    resource.QueryString(block, value);
  }
  resource.QueryString("\\StringFileInfo\\040904b0\\PrivateBuild", value);
  return {};
}

}  // namespace

std::string FuzzLanguageModuleInput(const uint8_t* data, size_t size) {
  const std::string path = m4fuzz::ScratchFolder() + plat::kPathSep + "zel4fuzz" + plat::kModuleSuffix;
  if (!m4fuzz::WriteBytes(path, data, size)) return {};
  std::string broken;
  if (plat::CResourceModule* module = plat::LoadResourceModule(path)) {
    broken = CheckStrings(module);
    std::string bytes;
    for (unsigned id : kDataIds) {
      for (plat::EResourceKind kind : {plat::EResourceKind::Icon, plat::EResourceKind::Bitmap,
                                       plat::EResourceKind::Dialog, plat::EResourceKind::IconImage}) {
        plat::LoadResourceData(module, kind, id, bytes);
      }
    }
    plat::FreeResourceModule(module);
  }
  // Runs even if the module did not load, as it works from the path; an earlier finding is kept.
  if (broken.empty()) broken = CheckVersion(path);
  plat::FileRemove(path);
  return broken;
}
