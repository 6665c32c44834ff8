// m4rescomp: turns a resource source (.m4res) into a language module.
//
//   m4rescomp module  <source.m4res> <out.c>    C file whose arrays sit in named
//                                                ELF sections (the Linux module)
//   m4rescomp version <source.m4res> <out.c>    only the version section, for
//                                                a program file
//   m4rescomp rc      <source.m4res> <out.rc>   Windows resource script; the
//                                                icon and bitmap files are
//                                                written beside it
//
// The resource source is UTF-8 text, one statement a line, "#" starts a
// comment line, texts in double quotes with the escapes \" \\ \n \r \t:
//
//   INCLUDE "common.m4res"          another source, relative to this one
//   LANGUAGE 0409 04b0              translation: language id, code page (hex)
//   NOTRANSLATION                   leave "\VarFileInfo\Translation" out
//   FILETYPE APP                    a program file (default: DLL)
//   VERSION 4.5.0.0                 file and product version
//   PRIVATEBUILD "text"             optional private-build note
//   VALUE "Name" "text"             further version strings
//   STRINGTABLE                     string table, one "id "text"" a line
//     52 "Date"
//   END
//   ICON 130                        an icon drawn as pixel rows (16 x 16;
//     PALETTE . transparent         written at 16 and 32 pixels)
//     PALETTE K 000000
//     ROW "....KKKK........"
//   END
//   BITMAP 129                      a bitmap drawn the same way, any size
//     ...
//   END
//   DIALOG 102 0 0 400 240          dialog layout (see M4ResDialog.h)
//     ...
//   END
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "M4ResDialog.h"

namespace fs = std::filesystem;

namespace {

struct _struct_image {
  unsigned nId = 0;
  std::map<char, int64_t> mapPalette;  // colour 0xRRGGBB, -1 transparent
  std::vector<std::string> arRows;
};

struct _struct_resources {
  uint16_t wLanguage = 0x0409;
  uint16_t wCodePage = 0x04b0;
  bool bLanguageSet = false;
  bool bNoTranslation = false;
  bool bProgram = false;
  std::string strVersion;
  std::vector<std::pair<std::string, std::string>> arValues;  // version strings
  std::map<unsigned, std::string> mapStrings;
  std::vector<_struct_image> arIcons;
  std::vector<_struct_image> arBitmaps;
  std::vector<_struct_dialog> arDialogs;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "m4rescomp: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

// Splits a statement into words; quoted texts become one word, unescaped.
std::vector<std::string> Words(const std::string& line, const std::string& where) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          word += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        } else {
          word += c;
        }
      }
      if (!closed) Fail(where, "unterminated text");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

unsigned ParseNumber(const std::string& text, const std::string& where, int base = 10) {
  char* end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, base);
  if (text.empty() || *end != '\0' || n > 65535) Fail(where, "bad number \"" + text + "\"");
  return static_cast<unsigned>(n);
}

// The block a source file is in, and the image an ICON or BITMAP block fills.
enum class ESourceBlock { None, Strings, Image, Dialog };
struct _struct_source_state {
  ESourceBlock block = ESourceBlock::None;
  _struct_image image;
  bool bIcon = false;
};

void ReadSource(const fs::path& file, _struct_resources& res, int depth = 0);

// The END of an image: every row as long as the first, every colour in the
// palette, an icon 16 x 16.
void CheckImage(const _struct_image& image, bool bIcon, const std::string& where) {
  if (image.arRows.empty()) Fail(where, "image without rows");
  for (const std::string& row : image.arRows) {
    if (row.size() != image.arRows[0].size()) Fail(where, "rows of different lengths");
    for (char c : row) {
      if (!image.mapPalette.count(c)) Fail(where, std::string("colour not in the palette: ") + c);
    }
  }
  if (bIcon && (image.arRows.size() != 16 || image.arRows[0].size() != 16)) Fail(where, "an icon is 16 x 16");
}

// A statement inside an ICON or BITMAP block: PALETTE, ROW or END.
void ReadImageStatement(const std::vector<std::string>& w, const std::string& where, _struct_source_state& state,
                        _struct_resources& res) {
  const std::string& key = w[0];
  _struct_image& image = state.image;
  if (key == "END") {
    CheckImage(image, state.bIcon, where);
    (state.bIcon ? res.arIcons : res.arBitmaps).push_back(image);
    state.block = ESourceBlock::None;
  } else if (key == "PALETTE" && w.size() == 3 && w[1].size() == 1) {
    image.mapPalette[w[1][0]] = w[2] == "transparent" ? -1 : ParseNumber(w[2].substr(0, 2), where, 16) << 16 |
                                                                  ParseNumber(w[2].substr(2, 2), where, 16) << 8 |
                                                                  ParseNumber(w[2].substr(4), where, 16);
    if (w[2] != "transparent" && w[2].size() != 6) Fail(where, "colour is RRGGBB");
  } else if (key == "ROW" && w.size() == 2) {
    image.arRows.push_back(w[1]);
  } else {
    Fail(where, "expected PALETTE, ROW or END");
  }
}

// A VERSION of four dot-separated numbers.
void ReadVersion(const std::string& text, const std::string& where, _struct_resources& res) {
  res.strVersion = text;
  int parts = 0;
  std::stringstream ss(text);
  for (std::string part; std::getline(ss, part, '.');) {
    ParseNumber(part, where);
    ++parts;
  }
  if (parts != 4) Fail(where, "a version has four parts");
}

// A statement outside any block; one that opens a block sets state.
void ReadTopStatement(const fs::path& file, const std::vector<std::string>& w, const std::string& where,
                      _struct_source_state& state, _struct_resources& res, int depth) {
  const std::string& key = w[0];
  if (key == "INCLUDE" && w.size() == 2) {
    ReadSource(file.parent_path() / w[1], res, depth + 1);
  } else if (key == "LANGUAGE" && w.size() == 3) {
    res.wLanguage = static_cast<uint16_t>(ParseNumber(w[1], where, 16));
    res.wCodePage = static_cast<uint16_t>(ParseNumber(w[2], where, 16));
    res.bLanguageSet = true;
  } else if (key == "FILETYPE" && w.size() == 2 && (w[1] == "APP" || w[1] == "DLL")) {
    res.bProgram = w[1] == "APP";
  } else if (key == "NOTRANSLATION" && w.size() == 1) {
    res.bNoTranslation = true;
  } else if (key == "VERSION" && w.size() == 2) {
    ReadVersion(w[1], where, res);
  } else if (key == "PRIVATEBUILD" && w.size() == 2) {
    res.arValues.emplace_back("PrivateBuild", w[1]);
  } else if (key == "VALUE" && w.size() == 3) {
    res.arValues.emplace_back(w[1], w[2]);
  } else if (key == "STRINGTABLE" && w.size() == 1) {
    state.block = ESourceBlock::Strings;
  } else if ((key == "ICON" || key == "BITMAP") && w.size() == 2) {
    state.image = _struct_image();
    state.image.nId = ParseNumber(w[1], where);
    state.bIcon = key == "ICON";
    state.block = ESourceBlock::Image;
  } else if (key == "DIALOG") {
    res.arDialogs.push_back(ParseDialogHead(w, where));
    state.block = ESourceBlock::Dialog;
  } else {
    Fail(where, "unknown statement \"" + key + "\"");
  }
}

void ReadSource(const fs::path& file, _struct_resources& res, int depth) {
  if (depth > 8) Fail(file.string(), "INCLUDE nested too deeply");
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file.string(), "cannot be read");
  std::string line;
  int lineNo = 0;
  _struct_source_state state;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = file.string() + ":" + std::to_string(lineNo);
    std::vector<std::string> w = Words(line, where);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& key = w[0];
    switch (state.block) {
      case ESourceBlock::Dialog:
        if (key == "END") {
          state.block = ESourceBlock::None;
        } else {
          ParseDialogStatement(w, where, res.arDialogs.back());
        }
        break;
      case ESourceBlock::Strings:
        if (key == "END") {
          state.block = ESourceBlock::None;
        } else {
          if (w.size() != 2) Fail(where, "expected: id \"text\"");
          res.mapStrings[ParseNumber(key, where)] = w[1];
        }
        break;
      case ESourceBlock::Image: ReadImageStatement(w, where, state, res); break;
      case ESourceBlock::None: ReadTopStatement(file, w, where, state, res, depth); break;
    }
  }
  if (state.block != ESourceBlock::None) Fail(file.string(), "block without END");
}

// ---------------------------------------------------------------- images

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

int64_t PixelAt(const _struct_image& img, size_t x, size_t y, int scale) {
  return img.mapPalette.at(img.arRows[y / scale][x / scale]);
}

// A 24-bit bottom-up .bmp file; transparent pixels take the mask colour magenta.
std::string MakeBitmap(const _struct_image& img) {
  const uint32_t width = static_cast<uint32_t>(img.arRows[0].size());
  const uint32_t height = static_cast<uint32_t>(img.arRows.size());
  const uint32_t stride = (width * 3 + 3) & ~3u;
  std::string pixels;
  for (uint32_t y = height; y-- > 0;) {
    std::string row;
    for (uint32_t x = 0; x < width; ++x) {
      int64_t c = PixelAt(img, x, y, 1);
      if (c < 0) c = 0xFF00FF;
      row += static_cast<char>(c & 0xFF);
      row += static_cast<char>((c >> 8) & 0xFF);
      row += static_cast<char>((c >> 16) & 0xFF);
    }
    row.resize(stride, '\0');
    pixels += row;
  }
  std::string out = "BM";
  Put32(out, 14 + 40 + static_cast<uint32_t>(pixels.size()));
  Put32(out, 0);
  Put32(out, 14 + 40);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  return out + pixels;
}

// One 32-bit icon image with its AND mask, scale times the drawn size.
std::string MakeIconImage(const _struct_image& img, int scale) {
  const uint32_t size = 16 * scale;
  std::string out;
  Put32(out, 40);
  Put32(out, size);
  Put32(out, size * 2);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  const uint32_t maskStride = ((size + 31) / 32) * 4;
  Put32(out, size * size * 4 + maskStride * size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (uint32_t y = size; y-- > 0;) {
    for (uint32_t x = 0; x < size; ++x) {
      int64_t c = PixelAt(img, x, y, scale);
      out += static_cast<char>(c < 0 ? 0 : c & 0xFF);
      out += static_cast<char>(c < 0 ? 0 : (c >> 8) & 0xFF);
      out += static_cast<char>(c < 0 ? 0 : (c >> 16) & 0xFF);
      out += static_cast<char>(c < 0 ? 0 : 0xFF);
    }
  }
  for (uint32_t y = size; y-- > 0;) {
    std::string row(maskStride, '\0');
    for (uint32_t x = 0; x < size; ++x) {
      if (PixelAt(img, x, y, scale) < 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

std::string MakeIcon(const _struct_image& img) {
  std::vector<std::string> images = {MakeIconImage(img, 1), MakeIconImage(img, 2)};
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out += static_cast<char>(16 << i);
    out += static_cast<char>(16 << i);
    out += '\0';
    out += '\0';
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

// ---------------------------------------------------------------- outputs

std::string EscapeLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string Hex4(uint16_t v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04x", v);
  return buffer;
}

std::string VersionBlock(const _struct_resources& res) {
  std::string block = "\\=" + res.strVersion + "\n";
  if (!res.bNoTranslation) block += "\\VarFileInfo\\Translation=" + Hex4(res.wLanguage) + " " + Hex4(res.wCodePage) + "\n";
  std::string prefix = "\\StringFileInfo\\" + Hex4(res.wLanguage) + Hex4(res.wCodePage) + "\\";
  block += prefix + "FileVersion=" + res.strVersion + "\n";
  block += prefix + "ProductVersion=" + res.strVersion + "\n";
  for (const auto& [name, value] : res.arValues) block += prefix + name + "=" + EscapeLine(value) + "\n";
  return block;
}

void AppendSection(std::string& out, const std::string& section, const std::string& bytes) {
  if (bytes.empty()) return;
  std::string symbol = "m4res";
  for (char c : section) symbol += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  out += "__attribute__((section(\"" + section + "\"), used, aligned(1)))\nstatic const unsigned char " + symbol +
         "[" + std::to_string(bytes.size()) + "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\n ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  out += "\n};\n";
}

std::string MakeModuleC(const _struct_resources& res, bool bVersionOnly, const std::string& source) {
  std::string out = "/* Generated by m4rescomp from " + source + "; do not edit. */\n";
  if (!bVersionOnly) {
    std::string table;
    for (const auto& [id, text] : res.mapStrings) table += std::to_string(id) + "=" + EscapeLine(text) + "\n";
    AppendSection(out, ".m4res.strings", table);
    for (const auto& icon : res.arIcons) AppendSection(out, ".m4res.icon." + std::to_string(icon.nId), MakeIcon(icon));
    for (const auto& bmp : res.arBitmaps)
      AppendSection(out, ".m4res.bitmap." + std::to_string(bmp.nId), MakeBitmap(bmp));
    for (const auto& dialog : res.arDialogs)
      AppendSection(out, ".m4res.dialog." + std::to_string(dialog.nId), MakeUiDialog(dialog));
  }
  if (!res.strVersion.empty()) AppendSection(out, ".m4res.version", VersionBlock(res));
  return out;
}

// The resource script; image files are written beside it as <stem>_<id>.ico / .bmp.
std::string MakeRc(const _struct_resources& res, const fs::path& outFile) {
  std::string stem = outFile.stem().string();
  std::string out = "// Generated by m4rescomp; do not edit.\n#pragma code_page(65001)\n#include <windows.h>\n\n";
  char lang[64];
  std::snprintf(lang, sizeof lang, "LANGUAGE 0x%02x, 0x%02x\n\n", res.wLanguage & 0x3FF, res.wLanguage >> 10);
  out += lang;
  for (const auto& icon : res.arIcons) {
    std::string name = stem + "_" + std::to_string(icon.nId) + ".ico";
    std::ofstream(outFile.parent_path() / name, std::ios::binary) << MakeIcon(icon);
    out += std::to_string(icon.nId) + " ICON " + RcQuote(name) + "\n";
  }
  for (const auto& bmp : res.arBitmaps) {
    std::string name = stem + "_" + std::to_string(bmp.nId) + ".bmp";
    std::ofstream(outFile.parent_path() / name, std::ios::binary) << MakeBitmap(bmp);
    out += std::to_string(bmp.nId) + " BITMAP " + RcQuote(name) + "\n";
  }
  for (const auto& dialog : res.arDialogs) out += "\n" + MakeRcDialog(dialog);
  if (!res.mapStrings.empty()) {
    out += "\nSTRINGTABLE\nBEGIN\n";
    for (const auto& [id, text] : res.mapStrings) out += "  " + std::to_string(id) + ", " + RcQuote(text) + "\n";
    out += "END\n";
  }
  if (!res.strVersion.empty()) {
    std::string commas = res.strVersion;
    for (char& c : commas) {
      if (c == '.') c = ',';
    }
    std::string block = Hex4(res.wLanguage) + Hex4(res.wCodePage);
    out += "\nVS_VERSION_INFO VERSIONINFO\n FILEVERSION " + commas + "\n PRODUCTVERSION " + commas +
           "\n FILEFLAGSMASK 0x3fL\n FILEFLAGS 0x0L\n FILEOS VOS_NT_WINDOWS32\n FILETYPE " +
           (res.bProgram ? "VFT_APP" : "VFT_DLL") + "\n FILESUBTYPE 0x0L\n"
           "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"" + block + "\"\n    BEGIN\n";
    out += "      VALUE \"FileVersion\", " + RcQuote(res.strVersion) + "\n";
    out += "      VALUE \"ProductVersion\", " + RcQuote(res.strVersion) + "\n";
    for (const auto& [name, value] : res.arValues) out += "      VALUE " + RcQuote(name) + ", " + RcQuote(value) + "\n";
    out += "    END\n  END\n";
    if (!res.bNoTranslation) {
      char pair[64];
      std::snprintf(pair, sizeof pair, "0x%x, %u", res.wLanguage, res.wCodePage);
      out += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " + std::string(pair) + "\n  END\n";
    }
    out += "END\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: m4rescomp module|version|rc <source.m4res> <output>\n");
    return 2;
  }
  std::string mode = argv[1];
  _struct_resources res;
  ReadSource(argv[2], res);
  std::string text;
  if (mode == "module" || mode == "version") {
    text = MakeModuleC(res, mode == "version", fs::path(argv[2]).filename().string());
  } else if (mode == "rc") {
    text = MakeRc(res, argv[3]);
  } else {
    Fail(mode, "unknown mode");
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
