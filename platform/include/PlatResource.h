// Texts in the system's code page and UTF-16, the user's locale, language
// resource modules and version resources.
//
// Windows: WideCharToMultiByte / MultiByteToWideChar on the ANSI code page,
// GetLocaleInfo, LoadLibraryEx as a data file with LoadString / FindResource,
// GetFileVersionInfo / VerQueryValue.
// Linux: UTF-8 is the code page; the locale comes from the environment;
// resources and versions sit in named ELF sections of a file, read without
// loading it (see below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ---------------------------------------------------------------- text

// The system code page (UTF-8 on Linux) to UTF-16. Bytes that do not form a
// character become U+FFFD.
std::u16string AnsiToWide(const std::string& text);
// UTF-16 to the system code page. Characters without a form there (on Linux
// only unpaired surrogates) become the converter's default character "?".
std::string WideToAnsi(const std::u16string& text);

// ---------------------------------------------------------------- locale

// The user default locale's abbreviated language name (LOCALE_SABBREVLANGNAME,
// three upper-case letters such as "JPN", "ENU", "PTB"). False when the locale
// cannot be read.
//
// Linux: the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty,
// "language_TERRITORY.codeset@modifier". "C" and "POSIX", and no setting at
// all, are English (United States). A language without a Windows abbreviation
// of ours cannot be read.
bool GetUserLocaleAbbreviation(std::string& abbreviation);

// ---------------------------------------------------------------- resource modules

// A language resource module loaded as data: none of its code ever runs.
//
// Linux: an ELF file (built as a shared object) whose resources sit in
// sections named
//   .m4res.strings        the string table: lines "id=text", UTF-8, with the
//                          escapes \\ \n \r \t
//   .m4res.icon.<id>      an icon file (.ico)
//   .m4res.bitmap.<id>    a bitmap file (.bmp)
//   .m4res.dialog.<id>    a dialog template
//   .m4res.version        the version resource (see CVersionResource)
// A file is a module when it is an ELF file with at least one .m4res section.
class CResourceModule;

// Icon is an icon as a whole (Linux: the .ico file; Windows: the icon
// directory, RT_GROUP_ICON); IconImage is one image of an icon by the id the
// directory gives it (Windows RT_ICON; Linux modules have none).
enum class EResourceKind { Icon, Bitmap, Dialog, IconImage };

// Loads a module. A bare file name (no separator) is looked for by the
// system's module search: on Windows the standard one, beginning with the
// program's folder; on Linux the program's folder only. Any other name is a
// path. Null when the file is missing or not a module.
CResourceModule* LoadResourceModule(const std::string& name);
void FreeResourceModule(CResourceModule* module);

// String id of the module's string table; false (and an empty text) when the
// module has no such string.
bool LoadResourceString(const CResourceModule* module, unsigned id, std::u16string& text);
// The bytes of a resource: Linux the whole .ico / .bmp file and the dialog
// template as stored; Windows the resource data as FindResource gives it.
bool LoadResourceData(const CResourceModule* module, EResourceKind kind, unsigned id, std::string& bytes);

// ---------------------------------------------------------------- version resources

// One (language id, code page) pair of "\VarFileInfo\Translation".
struct _struct_translation {
  std::uint16_t wLanguage = 0;
  std::uint16_t wCodePage = 0;
};

// A file's version resource, read from the file without loading it.
//
// Linux: the section .m4res.version of an ELF file holds lines
// "query path=value" in the terms of VerQueryValue, UTF-8:
//   \=4.5.0.0                                  fixed file version
//   \VarFileInfo\Translation=0409 04b0         pairs, four hex digits each
//   \StringFileInfo\040904b0\PrivateBuild=test string values
class CVersionResource {
 public:
  // The file version as two words, most significant first.
  bool QueryFileVersion(std::uint32_t& dwVersionMS, std::uint32_t& dwVersionLS) const;
  // "\VarFileInfo\Translation"; false when the resource has none.
  bool QueryTranslations(std::vector<_struct_translation>& translations) const;
  // A string value by its full query path ("\StringFileInfo\040904b0\PrivateBuild"),
  // compared without regard to ASCII case. False when missing.
  bool QueryString(const std::string& subBlock, std::string& value) const;

  std::string m_strBlock;  // the resource as read from the file
};

// The size of path's version resource in bytes; 0 when it has none or
// cannot be read.
std::uint32_t GetVersionResourceSize(const std::string& path);
// Reads path's version resource. False when it has none or cannot be read.
bool ReadVersionResource(const std::string& path, CVersionResource& resource);

}  // namespace plat
