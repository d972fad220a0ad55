// The module file as a host meets it: loading, resolving the two exports,
// binding through mcn_main and walking the identity records, reading the
// version record.
#include "host/module_file_checks.h"
#include "host/reference_host.h"
#include "host/system_io.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fault.h"

namespace zbk::host {

namespace detail {

std::string problem(const module_file& m, const std::string& what) { return "module file '" + m.path + "': " + what; }

std::string fault_text(uint32_t code) {
  char buffer[64];
  const char* name = fault_name(code);
  std::snprintf(buffer, sizeof buffer, "0x%08X (%s)", static_cast<unsigned>(code), name ? name : "unknown");
  return buffer;
}

bool range_in_module(const module_file& m, const void* start, size_t size) {
  return (dynlib_segment_access(m.lib, start, size) & DYNLIB_READ) != 0;
}

bool code_in_module(const module_file& m, const void* address) {
  return (dynlib_segment_access(m.lib, address, 1) & DYNLIB_EXECUTE) != 0;
}

}  // namespace detail

using detail::aligned;
using detail::code_in_module;
using detail::fault_text;
using detail::problem;
using detail::range_in_module;

namespace {

// Entries 0 to 63 are read at most, the closing null among them; a list without a null by then is
// refused before entry 64 is touched.
constexpr int MODULE_LIST_LIMIT = 64;

}  // namespace

// Makes a fixed-size field printable: it stops at the first zero byte or at size, so the field
// needs no terminator. Quotes, backslashes and bytes outside 0x20 to 0x7E become hex escapes: the
// bytes 41 0A 22 come out as "A\x0A\x22".
std::string quoted_field(const char* field, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + "\"";
}

bool module_contains(const module_file& m, const void* address, uintptr_t* offset) {
  return dynlib_contains(m.lib, address, offset);
}

// Probes one byte and hands back the count left from that address, or 0 when the address is not
// readable, so a caller can bound a read with the result.
size_t module_readable_bytes(const module_file& m, const void* address) {
  size_t remaining = 0;
  return (dynlib_segment_access(m.lib, address, 1, &remaining) & DYNLIB_READ) != 0 ? remaining : 0;
}

// Any earlier library is closed first, and the pointers into it are cleared before the first check
// can fail, so a failed load leaves none of them dangling. On success host, image and record are
// still null until bind_module.
bool load_module(module_file& m, const std::string& path, std::string& error) {
  dynlib_close(m.lib);
  m.path = path;
  m.mcn_main = nullptr;
  m.qzvercn1 = nullptr;
  m.host = nullptr;
  m.image = nullptr;
  m.record = nullptr;
  // Passing an error code keeps a failed lookup from throwing; a path that does not exist becomes
  // a status that the next test refuses.
  std::error_code ec;
  const auto status = std::filesystem::status(utf8_path(path), ec);
  if (!std::filesystem::exists(status)) {
    error = problem(m, "no such file");
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = problem(m, "is a directory, not a module file");
    return false;
  }
  // Opening a FIFO can block until a writer appears, and a device or socket is no library, so
  // these are refused before the file is opened.
  if (!std::filesystem::is_regular_file(status)) {
    const char* kind = std::filesystem::is_fifo(status)             ? " (a FIFO)"
                       : std::filesystem::is_character_file(status) ? " (a character device)"
                       : std::filesystem::is_block_file(status)     ? " (a block device)"
                       : std::filesystem::is_socket(status)         ? " (a socket)"
                                                                    : "";
    error = problem(m, std::string("not a regular file") + kind + ", not a module file");
    return false;
  }
  std::string why;
  if (!dynlib_check_file(path, why)) {
    error = problem(m, why);
    return false;
  }
  if (!dynlib_open(m.lib, path, why)) {
    error = problem(m, "not a loadable library (" + why + ")");
    return false;
  }
  m.mcn_main = reinterpret_cast<mcn_main_fn>(dynlib_symbol(m.lib, "mcn_main"));
  m.qzvercn1 = reinterpret_cast<qzvercn1_fn>(dynlib_symbol(m.lib, "qzvercn1"));
  const char* missing = m.mcn_main == nullptr ? "mcn_main" : m.qzvercn1 == nullptr ? "qzvercn1" : nullptr;
  if (missing != nullptr) {
    error = problem(m, std::string("not a zobekrun module: missing export '") + missing + "'");
    // The entry pointers lead into the library being closed, so they go back to null with it;
    // bind_module and read_version take null as not loaded.
    dynlib_close(m.lib);
    m.mcn_main = nullptr;
    m.qzvercn1 = nullptr;
    return false;
  }
  // A symbol can name data as well as a function, so finding the name is not enough: both
  // addresses must be executable before anything calls them.
  const char* not_code = !code_in_module(m, reinterpret_cast<const void*>(m.mcn_main))   ? "mcn_main"
                         : !code_in_module(m, reinterpret_cast<const void*>(m.qzvercn1)) ? "qzvercn1"
                                                                                         : nullptr;
  if (not_code != nullptr) {
    error = problem(m, std::string("the export '") + not_code + "' is not code of the module");
    dynlib_close(m.lib);
    m.mcn_main = nullptr;
    m.qzvercn1 = nullptr;
    return false;
  }
  return true;
}

// Needs a successful load_module. Each pointer from the module is tested for range, then
// alignment, before it is read through, and the three binding fields are filled only at the end,
// so a failure leaves the module loaded but unbound.
bool bind_module(module_file& m, reference_host& host, std::string& error) {
  m.host = nullptr;
  m.image = nullptr;
  m.record = nullptr;
  if (m.mcn_main == nullptr) {
    error = problem(m, "not loaded");
    return false;
  }
  const image_information* image = nullptr;
  host_context* context = host.context();
  const mcn_main_fn entry = m.mcn_main;
  const guarded_outcome fault = module_call([&] { image = entry(context, 0); });
  if (fault.faulted) {
    error = problem(m, "mcn_main raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  if (image == nullptr) {
    error = problem(m, "mcn_main returned null");
    return false;
  }
  if (!range_in_module(m, image, sizeof(image_information))) {
    error = problem(m, "mcn_main returned a pointer outside the module");
    return false;
  }
  if (!aligned(image, alignof(image_information))) {
    error = problem(m, "mcn_main returned a misaligned pointer");
    return false;
  }
  // The expected tag is padded with zeros to the width of the field, so leftover bytes after the
  // text count as a mismatch too.
  char expected_tag[sizeof image->tag] = {};
  std::memcpy(expected_tag, IMAGE_TAG, sizeof IMAGE_TAG);
  if (std::memcmp(image->tag, expected_tag, sizeof expected_tag) != 0) {
    error = problem(m, "wrong tag in the image information: " + quoted_field(image->tag, sizeof image->tag) +
                           ", expected \"" + IMAGE_TAG + "\"");
    return false;
  }
  if (image->magic != IMAGE_MAGIC) {
    char text[96];
    std::snprintf(text, sizeof text, "wrong magic number 0x%08X in the image information, expected 0x%08X",
                  static_cast<unsigned>(image->magic), static_cast<unsigned>(IMAGE_MAGIC));
    error = problem(m, text);
    return false;
  }
  const module_record* const* list = image->module_list;
  if (list == nullptr) {
    error = problem(m, "the image information has no module list");
    return false;
  }
  int count = 0;
  // Entry address first, then the record it names: neither is read until it has passed. With one
  // record, entry 0 holds it and entry 1 is null, so the loop ends with count at 1.
  for (;; ++count) {
    if (count == MODULE_LIST_LIMIT) {
      error = problem(m, "the module list has no end within " + std::to_string(MODULE_LIST_LIMIT) + " entries");
      return false;
    }
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of one entry, a pointer
    if (!range_in_module(m, list + count, sizeof *list)) {
      error = problem(m, "the module list lies outside the module");
      return false;
    }
    if (!aligned(list + count, alignof(const module_record*))) {
      error = problem(m, "the module list is misaligned");
      return false;
    }
    const module_record* record = list[count];
    if (record == nullptr) break;
    if (!range_in_module(m, record, sizeof(module_record))) {
      error = problem(m, "module record " + std::to_string(count) + " lies outside the module");
      return false;
    }
    if (!aligned(record, alignof(module_record))) {
      error = problem(m, "module record " + std::to_string(count) + " is misaligned");
      return false;
    }
  }
  if (count != 1) {
    error = problem(m, "not exactly one module record (found " + std::to_string(count) + ")");
    return false;
  }
  // A null query is accepted and means there is no catalogue to ask; a non-null one must be
  // executable, because it is there to be called.
  const catalogue_query_fn query = list[0]->catalogue;
  if (query != nullptr && !code_in_module(m, reinterpret_cast<const void*>(query))) {
    error = problem(m, "the module record's catalogue query is not code of the module");
    return false;
  }
  m.host = &host;
  m.image = image;
  m.record = list[0];
  return true;
}

bool open_module(module_file& m, const std::string& path, reference_host& host, std::string& error) {
  return load_module(m, path, error) && bind_module(m, host, error);
}

// Works after load_module alone, without binding. out and rc are written only on success, so a
// fault leaves the caller's values as they were.
bool read_version(const module_file& m, version_record& out, int64_t& rc, std::string& error) {
  if (m.qzvercn1 == nullptr) {
    error = problem(m, "not loaded");
    return false;
  }
  // Zeroed first, so that bytes the module does not fill read as zero rather than as stack
  // leftovers.
  alignas(8) unsigned char buffer[VERSION_RECORD_SIZE];
  std::memset(buffer, 0, sizeof buffer);
  int64_t result = 0;
  const qzvercn1_fn entry = m.qzvercn1;
  const guarded_outcome fault = module_call([&] { result = entry(buffer); });
  if (fault.faulted) {
    error = problem(m, "qzvercn1 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  std::memcpy(&out, buffer, sizeof out);
  rc = result;
  return true;
}

}  // namespace zbk::host
