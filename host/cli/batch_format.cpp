// The write stage of zobekrun batch: CSV rows on standard output, messages for
// malformed lines on standard error.
#include <cinttypes>
#include <cstdio>

#include "host/cli/batch.h"
#include "numeric/bits.h"

namespace zbk::cli {

void append_row(std::string& out, const batch_record& r, bool exact) {
  char buf[96];
  for (int i = 0; i < 3; ++i) {
    out += r.fields[i];
    out += ',';
  }
  const uint64_t result = as_bits(r.out.result);
  if (r.out.faulted || exponent_all_ones(result)) {
    out += '.';
  } else {
    std::snprintf(buf, sizeof buf, exact ? "%.17g" : "%.10g", r.out.result);
    out += buf;
  }
  if (r.out.faulted) {
    std::snprintf(buf, sizeof buf, ",fault,%d,0x%08" PRIX32 "\n", r.out.flagged_slot, r.out.fault_code);
  } else {
    std::snprintf(buf, sizeof buf, ",%" PRId64 ",%d,\n", r.out.rc, r.out.flagged_slot);
  }
  out += buf;
}

void write_chunk(std::span<const batch_record> records, bool exact, const char* input_name, progress_line& shown,
                 std::string& out, batch_run& run) {
  out.clear();
  for (const batch_record& r : records) {
    if (!r.malformed) {
      append_row(out, r, exact);
      continue;
    }
    // Keep the order of output and messages for a reader of both streams.
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
    std::fflush(stdout);
    shown.clear();
    std::fprintf(stderr, "zobekrun batch: %s: line %lld: %s\n", input_name, r.line, r.error.c_str());
    ++run.malformed;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace zbk::cli
