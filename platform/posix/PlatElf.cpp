/*
 * Finds the sections of an ELF file whose names start with a given prefix and copies out their
 * bytes, using plain file reads. ReadElfSections checks the identification bytes, picks the 32-bit
 * or 64-bit layout for ReadTable, and then looks names up in the string table section that the
 * header points at. Table, name and section ranges are tested against the file's size before
 * memory is sized from them.
 */
#include "PlatElf.h"

#include <elf.h>

#include <cstring>

#include "Platform.h"

namespace plat::posix {

namespace {

// Reads exactly length bytes at offset; false on a short read.
bool ReadExact(CPlatformFile& file, uint64_t offset, void* buffer, uint64_t length) {
  if (length == 0) return true;
  return file.ReadAt(static_cast<int64_t>(offset), buffer, static_cast<int64_t>(length)) ==
         static_cast<int64_t>(length);
}

// The fields of Elf32_Shdr and Elf64_Shdr that the search needs, widened to 64 bits so that the
// code after ReadTable is the same for both classes.
struct _struct_section {
  uint32_t dwName = 0;
  uint32_t dwType = 0;
  uint64_t llOffset = 0;
  uint64_t llSize = 0;
};

template <typename Ehdr, typename Shdr>
bool ReadTable(CPlatformFile& file, int64_t fileSize, std::vector<_struct_section>& table, uint16_t& strIndex) {
  Ehdr header;
  if (!ReadExact(file, 0, &header, sizeof header)) return false;
  // The table is read straight into an array of Shdr, so the file's entry size must equal the
  // structure's.
  if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 || header.e_shnum == SHN_UNDEF) return false;
  // Subtracting from the file size cannot overflow, as adding to e_shoff could. With 1000 bytes,
  // e_shoff 900 and two 64-byte entries, 128 is more than the 100 left and the table is refused.
  if (header.e_shoff > static_cast<uint64_t>(fileSize) ||
      static_cast<uint64_t>(header.e_shnum) * sizeof(Shdr) > static_cast<uint64_t>(fileSize) - header.e_shoff)
    return false;
  std::vector<Shdr> raw(header.e_shnum);
  if (!ReadExact(file, header.e_shoff, raw.data(), raw.size() * sizeof(Shdr))) return false;
  for (const Shdr& s : raw) {
    _struct_section section;
    section.dwName = s.sh_name;
    section.dwType = s.sh_type;
    section.llOffset = s.sh_offset;
    section.llSize = s.sh_size;
    table.push_back(section);
  }
  strIndex = header.e_shstrndx;
  // The caller indexes the table with strIndex unchecked, so it must be in range here.
  return strIndex < table.size();
}

bool InFile(const _struct_section& s, int64_t fileSize) {
  return s.llOffset <= static_cast<uint64_t>(fileSize) && s.llSize <= static_cast<uint64_t>(fileSize) - s.llOffset;
}

}  // namespace

bool ReadElfSections(const std::string& path, const std::string& prefix,
                     std::vector<std::pair<std::string, std::string>>& sections) {
  sections.clear();
  CPlatformFile file;
  if (file.Open(path, EOpenMode::Read) != 0) return false;
  const int64_t fileSize = file.Size();
  unsigned char ident[EI_NIDENT];
  if (fileSize < static_cast<int64_t>(sizeof ident) || !ReadExact(file, 0, ident, sizeof ident)) return false;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Header fields are used without swapping bytes, so only the machine's own byte order is
  // accepted.
  if (ident[EI_DATA] != ELFDATA2LSB) return false;
#else
  if (ident[EI_DATA] != ELFDATA2MSB) return false;
#endif
  std::vector<_struct_section> table;
  uint16_t strIndex = 0;
  bool ok = false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    ok = ReadTable<Elf64_Ehdr, Elf64_Shdr>(file, fileSize, table, strIndex);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    ok = ReadTable<Elf32_Ehdr, Elf32_Shdr>(file, fileSize, table, strIndex);
  }
  if (!ok) return false;

  const _struct_section& names = table[strIndex];
  if (names.dwType != SHT_STRTAB || !InFile(names, fileSize)) return false;
  std::string nameTable(names.llSize, '\0');
  if (!ReadExact(file, names.llOffset, nameTable.data(), names.llSize)) return false;

  for (const _struct_section& s : table) {
    // A name offset outside the table skips that section only. A name without its final zero ends
    // at the one std::string keeps behind its data.
    if (s.dwName >= nameTable.size()) continue;
    std::string name(nameTable.c_str() + s.dwName);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string bytes;
    // A SHT_NOBITS section takes no room in the file; it is returned with empty bytes.
    if (s.dwType != SHT_NOBITS) {
      if (!InFile(s, fileSize)) return false;
      bytes.resize(s.llSize);
      if (!ReadExact(file, s.llOffset, bytes.data(), s.llSize)) return false;
    }
    sections.emplace_back(std::move(name), std::move(bytes));
  }
  return true;
}

}  // namespace plat::posix
