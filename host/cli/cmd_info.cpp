// zobekrun info: the module as the host sees it, one "key: value" per line.
//
// Texts are printed in double quotes, with a quote, a backslash and any byte
// outside printable ASCII written as \xNN. Addresses inside the module are
// printed as offsets from its load address ("module+0x3dc0"), which do not
// change from run to run.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/cli/commands.h"
#include "host/cli/design_options.h"
#include "host/cli/module_locator.h"
#include "host/cli/record_output.h"
#include "host/cli/number_text.h"
#include "host/dynlib.h"
#include "host/reference_host.h"
#include "platform/daxpy.h"

namespace zbk::cli {

namespace {

// Where the "key: value" lines go: standard output, or for --format csv or
// json a temporary file whose lines become records at the end. Null for
// standard output, looked up when written (--crlf puts its own stream there).
std::FILE* info_file = nullptr;
// The choice is made at each call, so setting info_file in cmd_info redirects all the printing
// helpers at once without passing a stream through them.
std::FILE* info_stream() { return info_file != nullptr ? info_file : stdout; }

constexpr const char* INFO_USAGE =
    "usage: zobekrun info [--format text|csv|json] [--module PATH]\n"
    "\n"
    "Where the user guide is, and the module as a host sees it. The first line,\n"
    "tool.user_guide, names the installed user guide (guide/guide.md, beside\n"
    "the README and the licence; in the Windows archive, beside bin). Then the\n"
    "tool loads the module file, binds it with a reference host context, and\n"
    "prints what the host sees: every field of the image information, the\n"
    "module record, every slot of the version record, the DAXPY routine in use,\n"
    "and the function catalogue. One \"key: value\" per line; texts quoted,\n"
    "addresses inside the module as offsets from its load address. The module's\n"
    "records give the release in the host's four-character form\n"
    "(image.short_release: 1.00 for the tool's 1.0.0, as zobekrun --version\n"
    "shows both). With --format csv or json: the same pairs as records with\n"
    "the fields key and value.\n"
    "\n"
    "options:\n"
    "  --format F      text (default), csv or json\n";

// Turns a pointer into text that can be compared between runs. A null pointer gives "null", one
// inside the loaded module gives its offset, and anything else gives the raw address with a
// remark. The pointer is never dereferenced, so any value may be passed. The longest result, 16
// hex digits with the remark, takes 40 bytes with its terminator and fits the 48 of text.
std::string address(const host::module_file& m, const void* p) {
  char text[48];
  uintptr_t offset = 0;
  if (p == nullptr) return "null";
  if (host::module_contains(m, p, &offset)) {
    std::snprintf(text, sizeof text, "module+0x%" PRIxPTR, offset);
  } else {
    std::snprintf(text, sizeof text, "0x%" PRIxPTR " (outside the module)", reinterpret_cast<uintptr_t>(p));
  }
  return text;
}

// A NUL-terminated text that the module points to: read only when it lies in
// a readable segment of the module, and at most `limit` characters of it,
// never past the segment's end.
std::string module_text(const host::module_file& m, const char* p, size_t limit = 256) {
  if (p == nullptr) return "null";
  const size_t readable = host::module_readable_bytes(m, p);
  // A pointer without readable bytes behind it is shown as an address instead of being followed,
  // so a slot that holds no text still produces a line.
  if (readable == 0) return address(m, p);
  return host::quoted_field(p, readable < limit ? readable : limit);
}

// "2026-12-22 16:22:57 UTC", by integer arithmetic (proleptic Gregorian).
std::string utc_text(int64_t t) {
  // Division truncates toward zero, so a time before 1970 needs the correction below. For t = -1
  // it gives days 0 and secs -1, which become days -1 and secs 86399, that is 1969-12-31 23:59:59.
  int64_t days = t / 86400;
  int64_t secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // From here days are counted from 1 March of year 0, so that a leap day is the last day of its
  // year. For t = 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day
  // 1, month 1 and year 369 + 1600 + 1 = 1970.
  const int64_t z = days + 719468;
  // An era is 400 years or 146097 days. Subtracting 146096 from a negative z makes the division
  // round down: z = -1 gives era -1, and doe then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year and
  // need the added 1.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64 " UTC", year, month,
                day, secs / 3600, secs % 3600 / 60, secs % 60);
  return text;
}

void line(const char* key, const std::string& value) { std::fprintf(info_stream(), "%s: %s\n", key, value.c_str()); }

void line_u(const char* key, uint64_t value) { std::fprintf(info_stream(), "%s: %" PRIu64 "\n", key, value); }

void print_image(const host::module_file& m) {
  // Dereferenced without a test, so this must run after open_module has succeeded, as info_lines
  // does.
  const image_information& im = *m.image;
  line("image.address", address(m, &im));
  line("image.tag", host::quoted_field(im.tag, sizeof im.tag));
  std::fprintf(info_stream(), "image.magic: 0x%08" PRIX32 "\n", im.magic);
  line_u("image.field_28", im.field_28);
  line("image.short_release", host::quoted_field(im.short_release, sizeof im.short_release));
  line("image.long_release", host::quoted_field(im.long_release, sizeof im.long_release));
  line("image.build_date", host::quoted_field(im.build_date, sizeof im.build_date));
  line("image.module_list", address(m, im.module_list));
  line("image.copyright", module_text(m, im.copyright));
  line("image.level", host::quoted_field(im.level, sizeof im.level));
}

void print_record(const host::module_file& m) {
  const module_record& r = *m.record;
  // The count is a literal: module_file gives one record pointer, and the fields below are read
  // from that one.
  line_u("record.count", 1);
  line("record.address", address(m, &r));
  line_u("record.field_0", r.field_0);
  std::fprintf(info_stream(), "record.field_2: 0x%04X\n", static_cast<unsigned>(r.field_2));
  line_u("record.field_4", r.field_4);
  line_u("record.field_8", r.field_8);
  line("record.name", host::quoted_field(r.name, sizeof r.name));
  line("record.catalogue", address(m, reinterpret_cast<const void*>(r.catalogue)));
  line_u("record.field_32", r.field_32);
  line_u("record.field_36", r.field_36);
  line_u("record.field_40", r.field_40);
  line_u("record.field_44", r.field_44);
}

void print_version(const host::module_file& m, const version_record& v, int64_t rc) {
  std::fprintf(info_stream(), "version.rc: %" PRId64 "\n", rc);
  uint64_t slots[VERSION_SLOTS];
  // Copying the record into an array of 64-bit words lets the loop treat each slot by number
  // without breaking the aliasing rules. The record must be at least VERSION_SLOTS times 8 bytes
  // long, and the build time's slot number must match the position of v.build_time.
  std::memcpy(slots, &v, sizeof slots);
  for (int i = 0; i < VERSION_SLOTS; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "version.slot_%02d", i);
    if (i == VERSION_SLOT_BUILD_TIME) {
      std::fprintf(info_stream(), "%s: %" PRId64 "\n", key, v.build_time);
      line("version.build_time_utc", utc_text(v.build_time));
    } else {
      // The other slots are taken as possible text pointers. module_text decides whether to read
      // them: zero prints as "null", and a value that is not a readable module address prints as
      // an address.
      line(key, module_text(m, reinterpret_cast<const char*>(slots[i])));
    }
  }
}

void print_daxpy() {
  line("daxpy.name", platform_daxpy_name());
  line("daxpy.rounding", platform_daxpy_rounding() == DAXPY_FUSED ? "fused (one rounding)" : "two roundings");
}

void print_catalogue(const host::module_file& m, const host::catalogue_view& c) {
  // The two blocks are described in words and not by address, because host allocations may lie
  // elsewhere on each run.
  line("catalogue.descriptor_block", c.descriptor_block == nullptr ? "none" : "allocated by the host");
  line("catalogue.entry_block", c.entry_block == nullptr ? "none" : "allocated by the host");
  std::fprintf(info_stream(), "catalogue.count: %" PRId32 "\n", c.count);
  for (size_t i = 0; i < c.functions.size(); ++i) {
    const host::function_info& f = c.functions[i];
    char key[64];
    // Both lambdas capture by reference and share the key buffer, which put rewrites for each
    // field. With i = 0 and field "name" the key is "catalogue.function_0.name".
    auto put = [&](const char* field, const std::string& value) {
      std::snprintf(key, sizeof key, "catalogue.function_%zu.%s", i, field);
      line(key, value);
    };
    auto put_hex = [&](const char* field, uint32_t value) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%02" PRIX32, value);
      put(field, text);
    };
    put("name", host::quoted_field(f.name.c_str(), f.name.size()));
    put("descriptor", address(m, f.descriptor));
    put("count_24", std::to_string(f.count_24));
    put("count_26", std::to_string(f.count_26));
    put_hex("letter_28", f.letter_28);
    put("field_32", std::to_string(f.field_32));
    put_hex("letter_36", f.letter_36);
    put("entry", address(m, reinterpret_cast<const void*>(f.entry)));
  }
}

// Where the user guide of an installation holding this program lies: the
// file itself, guide/guide.md in the documentation folder (beside the README
// and the licence), or in the Windows archive guide/guide.md beside bin/.
std::string installed_user_guide() {
  const std::string program = host::executable_path();
  const char* guide = ZBK_DOC_DIR_FROM_BIN "/guide/guide.md";
  // Without the program's own path there is nothing to resolve against, so the relative path
  // itself is returned with a remark.
  if (program.empty()) return std::string(guide) + " (relative to the program, which could not find its own place)";
  const std::filesystem::path bin = std::filesystem::path(program).parent_path();
  // Normalising works on the text alone and removes the ".." steps: a program in /opt/z/bin with
  // the archive layout gives /opt/z/guide/guide.md. Symbolic links are not resolved.
  const std::filesystem::path file = (bin / guide).lexically_normal();
  const std::filesystem::path archive_file = (bin / ".." / "guide" / "guide.md").lexically_normal();
  std::error_code ec;
  // The overload with an error code returns false for a path that cannot be examined, where the
  // other one would throw. The installed layout is tried before the archive's, and if neither file
  // exists the installed path is returned with a remark.
  if (std::filesystem::is_regular_file(file, ec)) return file.string();
  if (std::filesystem::is_regular_file(archive_file, ec)) return archive_file.string();
  return file.string() + " (not there: not an installed program)";
}

}  // namespace

namespace {

// Declared ahead because cmd_info calls it before its definition. Both unnamed namespace blocks
// are the same namespace within this source, so this names the function defined at the end.
int info_lines(const char* module_option);

// The collected "key: value" lines of `lines` as records key,value.
void write_records(std::FILE* lines, output_format format) {
  std::fflush(lines);
  std::rewind(lines);
  record_output out(stdout, format, {{"key", column_kind::TEXT}, {"value", column_kind::TEXT}});
  std::string text;
  int c;
  // Characters gather in text until a newline completes a pair. A last line without its newline
  // would be dropped, so whatever prints through info_stream must end its lines.
  while ((c = std::fgetc(lines)) != EOF) {
    if (c != '\n') {
      text += static_cast<char>(c);
      continue;
    }
    // The split is at the first ": ", so a value may contain that sequence itself. The line
    // image.level: "a: b" gives the key image.level and the value "a: b", its printed quotes
    // included. A line without a separator becomes a key with an empty value.
    const size_t colon = text.find(": ");
    out.text(colon == std::string::npos ? text : text.substr(0, colon));
    out.text(colon == std::string::npos ? std::string() : text.substr(colon + 2));
    text.clear();
  }
  out.finish();
}

}  // namespace

int cmd_info(int argc, char** argv) {
  const char* module_option = nullptr;
  output_format format = output_format::TEXT;
  bool format_given = false;
  // The loop has no step of its own: each branch advances i by the number of words its option
  // used. Arguments are handled from left to right, so --help answers at once unless an earlier
  // word was already rejected.
  for (int i = 1; i < argc;) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s%s", INFO_USAGE, MODULE_OPTION_HELP);
      return 0;
    }
    const char* format_text = nullptr;
    const int format_words = match_value_option(argc, argv, i, "--format", &format_text);
    if (format_words != 0) {
      // The test for a repeated option comes before take_format, so a second --format is refused
      // before it is parsed and the message can add that it is given once.
      if (format_words < 0 || format_given || !take_format(format_text, &format)) {
        std::fprintf(stderr, "zobekrun info: --format needs %s%s\n", FORMAT_NEEDS,
                     format_given ? " and is given once" : "");
        return 2;
      }
      format_given = true;
      i += format_words;
      continue;
    }
    // match_module_option overwrites module_option, so the earlier value is kept here to detect a
    // second --module and to name both paths in the message.
    const char* earlier = module_option;
    const int taken = match_module_option(argc, argv, i, &module_option);
    if (taken > 0 && earlier != nullptr) {
      std::fprintf(stderr, "zobekrun info: --module is given twice ('%s', then '%s'); it takes one value\n",
                   escaped_text(earlier).c_str(), escaped_text(module_option).c_str());
      return 2;
    }
    if (taken < 0) {
      std::fputs("zobekrun info: --module needs a path\n", stderr);
      return 2;
    }
    if (taken == 0) {
      std::fprintf(stderr, "zobekrun info: unexpected argument '%s' (see zobekrun info --help)\n",
                   escaped_text(argv[i]).c_str());
      return 2;
    }
    i += taken;
  }
  if (format == output_format::TEXT) return info_lines(module_option);
  std::FILE* lines = std::tmpfile();
  if (lines == nullptr) {
    std::fputs("zobekrun info: no temporary file for the records\n", stderr);
    return 1;
  }
  info_file = lines;
  const int status = info_lines(module_option);
  info_file = nullptr;
  // The records are written whatever the status, so after a failure the pairs gathered up to that
  // point still appear, as they would in text format, and the status still reports the failure.
  write_records(lines, format);
  (void)std::fclose(lines);  // a temporary file, read to its end already
  return status;
}

namespace {

int info_lines(const char* module_option) {
  // Printed before the module is looked for, so the guide's place is shown even when no module can
  // be found or loaded.
  line("tool.user_guide", installed_user_guide());
  // Declared before m, so it is destroyed after it: the module is opened with this host context,
  // which therefore outlives it.
  host::reference_host host;
  host::module_file m;
  module_location where;
  std::string error;
  if (!locate_module(module_option, where, error)) {
    std::fprintf(stderr, "zobekrun info: %s\n", error.c_str());
    return 1;
  }
  line("module.path", where.path);
  line("module.source", where.source);
  if (!host::open_module(m, where.path, host, error)) {
    // The lines so far are flushed before the message, so that on a shared terminal or log the
    // error follows the output it refers to.
    std::fflush(info_stream());
    std::fprintf(stderr, "zobekrun info: %s\n", error.c_str());
    return 1;
  }
  print_image(m);
  print_record(m);
  version_record version;
  int64_t rc = 0;
  if (!host::read_version(m, version, rc, error)) {
    std::fflush(info_stream());
    std::fprintf(stderr, "zobekrun info: %s\n", error.c_str());
    return 1;
  }
  print_version(m, version, rc);
  print_daxpy();
  host::catalogue_view catalogue;
  // The result is kept instead of returning at once, so that the flush below serves both outcomes
  // before an error is printed.
  const bool catalogue_ok = host::read_catalogue(m, catalogue, error);
  if (catalogue_ok) print_catalogue(m, catalogue);
  std::fflush(info_stream());
  if (!catalogue_ok) {
    std::fprintf(stderr, "zobekrun info: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace zbk::cli
