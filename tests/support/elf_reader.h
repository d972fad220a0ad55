// Test helper: the symbol tables and load segments of a 64-bit ELF file,
// read from the file itself.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zbk::test {

struct elf_symbol {
  std::string name;
  uint64_t value;
  uint64_t size;
  unsigned bind;
  unsigned type;
  // The raw st_shndx: SHN_UNDEF (0) marks a symbol the file refers to but does not define.
  uint16_t section;
};

struct elf_segment {
  uint32_t type;
  uint32_t flags;
  uint64_t vaddr;
  uint64_t memsz;
};

struct elf_file {
  // Check this first: segments, and even some symbols, may already be filled in when a later table
  // fails.
  std::string error;  // empty when the file was read
  std::vector<elf_symbol> dynsym;
  std::vector<elf_symbol> symtab;
  std::vector<elf_segment> segments;

  // Searches symtab alone, so a stripped file gives null even for names in dynsym. The first match
  // wins where local symbols share a name, and the pointer lives only as long as the unchanged
  // vector.
  const elf_symbol* find(const std::string& name) const {
    for (const elf_symbol& s : symtab)
      if (s.name == name) return &s;
    return nullptr;
  }
  // The load segment holding the address (relative to the load address).
  const elf_segment* segment_of(uint64_t vaddr, uint32_t type = PT_LOAD) const {
    // The end is exclusive: a segment at 0x1000 with memsz 0x200 holds 0x11FF but not 0x1200.
    // Using memsz includes zero-filled data that has no bytes in the file.
    for (const elf_segment& s : segments)
      if (s.type == type && vaddr >= s.vaddr && vaddr < s.vaddr + s.memsz) return &s;
    return nullptr;
  }
};

inline elf_file read_elf(const std::string& path) {
  elf_file out;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened yields no bytes and ends here too. The size test comes first, so
  // the reads after it stay inside the buffer.
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    out.error = "not a 64-bit ELF file";
    return out;
  }
  // Subtracting instead of adding keeps a huge size from wrapping: offset 16 with size 2^64 - 1
  // would add up to 15 and pass. The first test keeps the subtraction itself from wrapping.
  auto in_file = [&](uint64_t offset, uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (!in_file(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)) ||
      !in_file(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr))) {
    out.error = "headers outside the file";
    return out;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), bytes.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    out.segments.push_back({ph.p_type, ph.p_flags, ph.p_vaddr, ph.p_memsz});
  }
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_SYMTAB) continue;
    // For a symbol table, sh_link is the index of the section holding its names; an index out of
    // range skips the table without an error.
    if (sh.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[sh.sh_link];
    if (!in_file(sh.sh_offset, sh.sh_size) || !in_file(strings.sh_offset, strings.sh_size)) {
      out.error = "symbol table outside the file";
      return out;
    }
    auto& table = sh.sh_type == SHT_DYNSYM ? out.dynsym : out.symtab;
    // A partial last entry is dropped: with 24-byte entries, a size of 50 gives those at 0 and 24.
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, bytes.data() + sh.sh_offset + off, sizeof sym);
      std::string name;
      // A name offset past the string table leaves the name empty, and strnlen stops at the
      // table's end if the last string has no terminator.
      if (sym.st_name < strings.sh_size) {
        const char* p = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + sym.st_name);
        name.assign(p, strnlen(p, strings.sh_size - sym.st_name));
      }
      table.push_back(
          {name, sym.st_value, sym.st_size, ELF64_ST_BIND(sym.st_info), ELF64_ST_TYPE(sym.st_info), sym.st_shndx});
    }
  }
  return out;
}

}  // namespace zbk::test
