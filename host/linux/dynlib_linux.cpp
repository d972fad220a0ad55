// Dynamic libraries on Linux: dlopen, dlsym, and the link map for the image range.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/dynlib.h"

namespace zbk::host {

namespace {

// The machine this host runs on; a module file must be built for it.
#if defined(__x86_64__)
constexpr uint16_t HOST_MACHINE = EM_X86_64;
#else
#error "the reference host runs on x86-64 only"
#endif

std::string machine_name(uint16_t machine) {
  switch (machine) {
    case EM_386: return "x86 (32-bit)";
    case EM_ARM: return "ARM (32-bit)";
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "s390";
    case EM_RISCV: return "RISC-V";
    default: return "machine number " + std::to_string(machine);
  }
}

// pread may deliver fewer bytes than asked for, so the loop continues from where it stopped and
// retries after an interrupting signal. End of file counts as failure, which also keeps the loop
// from running forever.
bool read_exactly(int fd, void* out, size_t size, off_t at) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// The checks on an open file of `size` bytes.
bool check_elf(int fd, uint64_t size, std::string& error) {
  if (size == 0) {
    error = "empty file, not a module file";
    return false;
  }
  unsigned char ident[EI_NIDENT] = {};
  // Only the four magic bytes are read at first, so a short file of another kind is reported as no
  // library, and "truncated" is kept for files that do start as ELF.
  if (size < SELFMAG || !read_exactly(fd, ident, SELFMAG, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    error = "not a shared library (no ELF header)";
    return false;
  }
  Elf64_Ehdr header;
  if (size < sizeof header || !read_exactly(fd, &header, sizeof header, 0)) {
    error = "truncated: " + std::to_string(size) + " bytes, shorter than an ELF header";
    return false;
  }
  // The identification bytes lie at the same place in every ELF file. Class and byte order are
  // therefore checked before the wider fields, whose layout and meaning depend on them.
  if (header.e_ident[EI_CLASS] != ELFCLASS64) {
    error = header.e_ident[EI_CLASS] == ELFCLASS32 ? "a 32-bit ELF file; this host loads 64-bit modules only"
                                                   : "an ELF file of unknown class";
    return false;
  }
  if (header.e_ident[EI_DATA] != ELFDATA2LSB) {
    error = "a big-endian ELF file; this host loads little-endian modules only";
    return false;
  }
  if (header.e_type != ET_DYN) {
    error = "an ELF file of type " + std::to_string(header.e_type) + ", not a shared object";
    return false;
  }
  if (header.e_machine != HOST_MACHINE) {
    error = "built for " + machine_name(header.e_machine) + ", but this host runs on " + machine_name(HOST_MACHINE);
    return false;
  }
  // The table is read below as an array of Elf64_Phdr, so the entry size must match exactly.
  // PN_XNUM is no count but a mark that the real number is stored elsewhere.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
    error = "the ELF header describes no usable program header table";
    return false;
  }
  const uint64_t table_bytes = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  // Comparing with the space left, instead of adding offset and length, avoids a sum that wraps
  // around for huge offsets; the first test keeps the subtraction from going below zero. With 1000
  // bytes, offset 900 and two entries of 56 bytes, 112 exceeds the remaining 100 and the file is
  // truncated.
  if (header.e_phoff > size || table_bytes > size - header.e_phoff) {
    error = "truncated: the program header table ends past the end of the file (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read_exactly(fd, segments.data(), table_bytes, static_cast<off_t>(header.e_phoff))) {
    error = "the program header table cannot be read";
    return false;
  }
  int loadable = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& s = segments[i];
    if (s.p_type != PT_LOAD) continue;
    // Counts loadable segments only, so the number in the message is not the index in the program
    // header table.
    ++loadable;
    // p_filesz is what counts here, not p_memsz: memory beyond the file bytes is zero-filled and
    // needs nothing from the file.
    if (s.p_offset > size || s.p_filesz > size - s.p_offset) {
      error = "truncated: loadable segment " + std::to_string(loadable) + " (file bytes " + std::to_string(s.p_offset) +
              " to " + std::to_string(s.p_offset + s.p_filesz) + ") ends past the end of the file (" +
              std::to_string(size) + " bytes)";
      return false;
    }
  }
  if (loadable == 0) {
    error = "an ELF file without loadable segments";
    return false;
  }
  return true;
}

}  // namespace

bool dynlib_check_file(const std::string& path, std::string& error) {
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  struct stat st;
  bool ok = false;
  // Asking the descriptor rather than the path ensures that type and size belong to the same file
  // whose bytes are read next.
  if (fstat(fd, &st) != 0) {
    error = std::string("cannot be examined (") + std::strerror(errno) + ")";
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else {
    ok = check_elf(fd, static_cast<uint64_t>(st.st_size), error);
  }
  close(fd);
  return ok;
}

bool dynlib_open(dynlib& lib, const std::string& path, std::string& error) {
  // The library held before is released even if the new one cannot be opened, so after a failure
  // `lib` is empty.
  dynlib_close(lib);
  // A name without a slash would be searched for along the library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // Discards an older error, so that the text fetched below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here instead of at its first call. RTLD_LOCAL keeps
  // the module's symbols from resolving references in libraries loaded later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "unknown dlopen failure";
    return false;
  }
  lib.handle = handle;
  return true;
}

void* dynlib_symbol(const dynlib& lib, const char* name) {
  if (lib.handle == nullptr) return nullptr;
  // dlsym on a handle also searches the library's dependencies, so the address may lie in another
  // image; dynlib_contains tells the two apart.
  return dlsym(lib.handle, name);
}

void dynlib_close(dynlib& lib) {
  // dlclose gives up one reference; the image can stay mapped while others hold it. Clearing the
  // handle makes a second close harmless.
  if (lib.handle != nullptr) dlclose(lib.handle);
  lib.handle = nullptr;
}

bool dynlib_contains(const dynlib& lib, const void* address, uintptr_t* offset) {
  if (lib.handle == nullptr || address == nullptr) return false;
  // dladdr1 succeeds for an address in any loaded object, so its link map is compared with the one
  // behind our handle.
  link_map* own = nullptr;
  if (dlinfo(lib.handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return false;
  Dl_info info;
  void* extra = nullptr;
  if (dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0) return false;
  if (static_cast<link_map*>(extra) != own) return false;
  // l_addr is the difference between the addresses in the ELF file and those in memory, so the
  // offset can be compared with the file's symbol values.
  if (offset != nullptr) *offset = reinterpret_cast<uintptr_t>(address) - own->l_addr;
  return true;
}

namespace {

// Carries the question into the dl_iterate_phdr callback and the answer back: the first four
// fields are input, access and remaining are output. An access of 0 means that no segment held the
// range.
struct segment_query {
  uintptr_t base;
  const char* name;
  uintptr_t start;
  uintptr_t end;  // one past the last byte
  int access;
  size_t remaining;
};

int find_segment(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<segment_query*>(data);
  // Returning 0 moves on to the next loaded object. Base and name must both match the link map's
  // values.
  if (info->dlpi_addr != q->base || info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, q->name) != 0) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + p.p_vaddr;
    // The lower bound is tested first, so the differences after it cannot wrap. For a segment at
    // 0x1000 of 0x200 bytes, 16 bytes from 0x11F0 fit exactly and leave remaining at 16, while 17
    // bytes do not.
    if (q->start < start || q->start - start >= p.p_memsz || q->end - start > p.p_memsz) continue;
    q->access = ((p.p_flags & PF_R) != 0 ? DYNLIB_READ : 0) | ((p.p_flags & PF_W) != 0 ? DYNLIB_WRITE : 0) |
                ((p.p_flags & PF_X) != 0 ? DYNLIB_EXECUTE : 0);
    q->remaining = static_cast<size_t>(p.p_memsz - (q->start - start));
    break;
  }
  // A nonzero result stops the iteration: the library was found, whether or not a segment held the
  // range.
  return 1;
}

}  // namespace

int dynlib_segment_access(const dynlib& lib, const void* address, size_t size, size_t* remaining) {
  if (lib.handle == nullptr || address == nullptr) return 0;
  link_map* own = nullptr;
  if (dlinfo(lib.handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr || own->l_name == nullptr) return 0;
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const size_t length = size != 0 ? size : 1;
  // A range that wraps past the top of the address space has an end below its start and would
  // mislead the bounds test.
  if (start + length < start) return 0;
  segment_query q{own->l_addr, own->l_name, start, start + length, 0, 0};
  dl_iterate_phdr(find_segment, &q);
  // `remaining` is left untouched when the result is 0, so a caller must look at the result first.
  if (q.access != 0 && remaining != nullptr) *remaining = q.remaining;
  return q.access;
}

const char* dynlib_module_file_name() { return "zobekrun.so"; }

std::string executable_path() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace zbk::host
