// zobekrun arl: one EWMAARL evaluation through the module's catalogue entry.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ewma/ewma_arl.h"
#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "host/cli/output_check.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

// Exit statuses.
constexpr int EXIT_ARL_OK = 0;
constexpr int EXIT_ARL_OTHER = 1;
constexpr int EXIT_ARL_USAGE = 2;
constexpr int EXIT_ARL_MISSING = 3;
constexpr int EXIT_ARL_INVALID = 4;
constexpr int EXIT_ARL_FAULT = 5;

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun arl [--exact] [--module PATH] [--] DELTA LAMBDA K\n"
      "\n"
      "One EWMAARL evaluation through the module's catalogue, as a host makes it:\n"
      "the average run length of a two-sided EWMA chart with weight LAMBDA and\n"
      "limits K asymptotic standard deviations wide, for a mean shift DELTA.\n"
      "\n"
      "Each argument is a decimal, 0x and 16 hex digits (a bit pattern), or a\n"
      "host missing value (., .A to .Z, ._, .-). Negative numbers are arguments;\n"
      "-- ends the options.\n"
      "\n"
      "Prints the run length (10 significant digits), or for a failed call the\n"
      "return code and what was wrong, on standard output.\n"
      "\n"
      "options:\n"
      "  --exact         print the run length with 17 digits and its bit pattern\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
  std::fputs(
      "\n"
      "exit status: 0 RC_OK, 3 RC_MISSING, 4 RC_INVALID_ARG, 5 a floating-point\n"
      "fault, 2 a usage error, 1 any other error (for example the module cannot\n"
      "be loaded)\n",
      out);
}

// A token that starts like a negative number is an argument, not an option.
bool looks_negative_number(const char* s) {
  return s[0] == '-' && (s[1] == '.' || (s[1] >= '0' && s[1] <= '9'));
}

bool is_option(const char* word) { return dashed_word(word) && !looks_negative_number(word); }

struct arl_options {
  bool help = false;
  bool exact = false;
  const char* module = nullptr;
  std::vector<const char*> arguments;
};

// Reads the command line into `opts`; false after saying what is wrong.
bool parse_arl_options(int argc, char** argv, arl_options& opts) {
  const cli_option options[] = {
      {"--help", &opts.help, true},
      {"-h", &opts.help, true},
      {"--exact", &opts.exact},
      module_path_option(&opts.module),
  };
  const command_syntax syntax{"arl", options, is_option, 3, "too many arguments: expected DELTA LAMBDA K"};
  return parse_command_line(argc, argv, syntax, opts.arguments);
}

// The bit patterns of DELTA LAMBDA K; false after saying which is not one.
bool read_arguments(const std::vector<const char*>& words, uint64_t bits[3]) {
  if (words.size() != 3) {
    std::fputs("zobekrun arl: expected three arguments: DELTA LAMBDA K (see zobekrun arl --help)\n", stderr);
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    std::string why;
    if (!parse_arl_field(trim_blanks(words[i]), &bits[i], &why)) {
      std::fprintf(stderr, "zobekrun arl: argument %d (%s): %s\n", i + 1, ARL_ARG_NAMES[i], why.c_str());
      return false;
    }
  }
  return true;
}

// Why a call that returned RC_MISSING has no value.
const char* missing_reason(const uint64_t bits[3], int* slot) {
  for (int i = 0; i < 3; ++i) {
    if (exponent_all_ones(bits[i])) {
      *slot = i + 1;
      return nullptr;
    }
  }
  *slot = 0;
  const double lambda = from_bits(bits[1]);
  if (lambda == 1.0 || std::fabs(1.0 - lambda) < ARL_TOL) {
    return "P(|X - delta| > k) is too small for a Shewhart run length (k is too wide)";
  }
  return "the 24-node integral-equation rule yields no usable run length for these arguments";
}

// Prints what the call gave and returns the exit status for it.
int report_outcome(const host::call_outcome& out, const uint64_t bits[3], bool exact) {
  if (out.faulted) {
    const char* name = fault_name(out.fault_code);
    std::printf("fault 0x%08" PRIX32 " (%s): the computation failed for these arguments\n", out.fault_code,
                name != nullptr ? name : "unknown fault");
    return EXIT_ARL_FAULT;
  }
  if (!out.frame_intact || !out.args_intact) {
    std::fprintf(stderr, "zobekrun arl: the module damaged the call frame (byte %d)\n", out.damaged_offset);
    return EXIT_ARL_OTHER;
  }
  const uint64_t result = as_bits(out.result);
  switch (out.rc) {
    case RC_OK:
      if (exact) {
        std::printf("%.17g 0x%016" PRIX64 "\n", out.result, result);
      } else {
        std::printf("%.10g\n", out.result);
      }
      return EXIT_ARL_OK;
    case RC_MISSING: {
      int slot = 0;
      const char* reason = missing_reason(bits, &slot);
      if (slot > 0) {
        std::printf("RC_MISSING (%" PRId64 "): argument %d (%s) is missing\n", out.rc, slot, ARL_ARG_NAMES[slot - 1]);
      } else {
        std::printf("RC_MISSING (%" PRId64 "): %s\n", out.rc, reason);
      }
      return EXIT_ARL_MISSING;
    }
    case RC_INVALID_ARG:
      if (out.flagged_slot >= 1 && out.flagged_slot <= 3) {
        std::printf("RC_INVALID_ARG (%" PRId64 "): argument %d (%s) is out of its domain: %s\n", out.rc,
                    out.flagged_slot, ARL_ARG_NAMES[out.flagged_slot - 1], domain_rule(out.flagged_slot));
      } else {
        std::printf("RC_INVALID_ARG (%" PRId64 "): no argument was flagged\n", out.rc);
      }
      return EXIT_ARL_INVALID;
    default:
      std::fprintf(stderr, "zobekrun arl: unknown return code %" PRId64 "\n", out.rc);
      return EXIT_ARL_OTHER;
  }
}

}  // namespace

int cmd_arl(int argc, char** argv) {
  arl_options opts;
  if (!parse_arl_options(argc, argv, opts)) return EXIT_ARL_USAGE;
  if (opts.help) {
    usage(stdout);
    return EXIT_ARL_OK;
  }
  uint64_t bits[3];
  if (!read_arguments(opts.arguments, bits)) return EXIT_ARL_USAGE;

  ewmaarl_session session;
  std::string error;
  if (!open_ewmaarl(opts.module, session, error)) {
    std::fprintf(stderr, "zobekrun arl: %s\n", error.c_str());
    return EXIT_ARL_OTHER;
  }
  const double args[3] = {from_bits(bits[0]), from_bits(bits[1]), from_bits(bits[2])};
  const int status = report_outcome(host::call_function(session.entry, args, 3), bits, opts.exact);
  return finish_output("zobekrun arl", status);
}

}  // namespace zbk::cli
