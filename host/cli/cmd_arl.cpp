// zobekrun arl: one EWMAARL evaluation through the module's catalogue entry.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ewma/ewma_arl.h"
#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

constexpr const char* ARG_NAMES[3] = {"delta", "lambda", "k"};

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

}  // namespace

int cmd_arl(int argc, char** argv) {
  bool exact = false;
  const char* module_option = nullptr;
  const char* positional[3];
  int count = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_done && a[0] == '-' && a[1] != '\0' && !looks_negative_number(a)) {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
        continue;
      }
      if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        usage(stdout);
        return EXIT_ARL_OK;
      }
      if (std::strcmp(a, "--exact") == 0) {
        exact = true;
        continue;
      }
      const int taken = match_module_option(argc, argv, i, &module_option);
      if (taken < 0) {
        std::fputs("zobekrun arl: --module needs a path\n", stderr);
        return EXIT_ARL_USAGE;
      }
      if (taken > 0) {
        i += taken - 1;
        continue;
      }
      std::fprintf(stderr, "zobekrun arl: unknown option '%s' (see zobekrun arl --help)\n", a);
      return EXIT_ARL_USAGE;
    }
    if (count == 3) {
      std::fputs("zobekrun arl: too many arguments: expected DELTA LAMBDA K\n", stderr);
      return EXIT_ARL_USAGE;
    }
    positional[count++] = a;
  }
  if (count != 3) {
    std::fputs("zobekrun arl: expected three arguments: DELTA LAMBDA K (see zobekrun arl --help)\n", stderr);
    return EXIT_ARL_USAGE;
  }
  uint64_t bits[3];
  for (int i = 0; i < 3; ++i) {
    std::string why;
    if (!parse_arl_field(trim_blanks(positional[i]), &bits[i], &why)) {
      std::fprintf(stderr, "zobekrun arl: argument %d (%s): %s\n", i + 1, ARG_NAMES[i], why.c_str());
      return EXIT_ARL_USAGE;
    }
  }

  ewmaarl_session session;
  std::string error;
  if (!open_ewmaarl(module_option, session, error)) {
    std::fprintf(stderr, "zobekrun arl: %s\n", error.c_str());
    return EXIT_ARL_OTHER;
  }
  const double args[3] = {from_bits(bits[0]), from_bits(bits[1]), from_bits(bits[2])};
  const host::call_outcome out = host::call_function(session.entry, args, 3);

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
        std::printf("RC_MISSING (%" PRId64 "): argument %d (%s) is missing\n", out.rc, slot, ARG_NAMES[slot - 1]);
      } else {
        std::printf("RC_MISSING (%" PRId64 "): %s\n", out.rc, reason);
      }
      return EXIT_ARL_MISSING;
    }
    case RC_INVALID_ARG:
      if (out.flagged_slot >= 1 && out.flagged_slot <= 3) {
        std::printf("RC_INVALID_ARG (%" PRId64 "): argument %d (%s) is out of its domain: %s\n", out.rc,
                    out.flagged_slot, ARG_NAMES[out.flagged_slot - 1], domain_rule(out.flagged_slot));
      } else {
        std::printf("RC_INVALID_ARG (%" PRId64 "): no argument was flagged\n", out.rc);
      }
      return EXIT_ARL_INVALID;
    default:
      std::fprintf(stderr, "zobekrun arl: unknown return code %" PRId64 "\n", out.rc);
      return EXIT_ARL_OTHER;
  }
}

}  // namespace zbk::cli
