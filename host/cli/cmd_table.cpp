// zobekrun table: a table of EWMA run lengths through the module's catalogue,
// for charts whose in-control run length is near 500, at shifts from 0 to 3.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/commands.h"
#include "host/cli/module_locator.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

struct chart {
  double lambda;
  double k;
};

// k for each weight chosen so that the in-control run length is near 500.
constexpr chart CHARTS[] = {{0.05, 2.615}, {0.1, 2.814}, {0.2, 2.962}, {0.5, 3.071}, {1.0, 3.090}};
constexpr double SHIFTS[] = {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun table [--module PATH]\n"
      "\n"
      "Prints the average run lengths of two-sided EWMA charts for individual\n"
      "observations (weight lambda, limits k asymptotic standard deviations wide),\n"
      "each evaluated by EWMAARL through the module's catalogue, for shifts of\n"
      "the mean from 0 to 3 standard deviations. The limits are chosen so that\n"
      "every chart has an in-control run length near 500; lambda = 1 is the\n"
      "Shewhart chart.\n"
      "\n"
      "options:\n",
      out);
  std::fputs(MODULE_OPTION_HELP, out);
}

}  // namespace

int cmd_table(int argc, char** argv) {
  const char* module_option = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
    const int taken = match_module_option(argc, argv, i, &module_option);
    if (taken <= 0) {
      std::fprintf(stderr, taken < 0 ? "zobekrun table: --module needs a path\n"
                                     : "zobekrun table: unexpected argument '%s' (see zobekrun table --help)\n",
                   argv[i]);
      return 2;
    }
    i += taken - 1;
  }
  ewmaarl_session session;
  std::string error;
  if (!open_ewmaarl(module_option, session, error)) {
    std::fprintf(stderr, "zobekrun table: %s\n", error.c_str());
    return 1;
  }
  std::printf("Average run lengths of two-sided EWMA charts, from EWMAARL in %s\n", session.module.path.c_str());
  std::printf("(shift of the mean in standard deviations; lambda = 1 is the Shewhart chart)\n\n");
  char label[32];
  std::printf("%8s", "shift");
  for (const chart& c : CHARTS) {
    std::snprintf(label, sizeof label, "lambda=%g", c.lambda);
    std::printf("%13s", label);
  }
  std::printf("\n%8s", "");
  for (const chart& c : CHARTS) {
    std::snprintf(label, sizeof label, "k=%.3f", c.k);
    std::printf("%13s", label);
  }
  std::printf("\n");
  bool failed = false;
  for (double shift : SHIFTS) {
    std::printf("%8.2f", shift);
    for (const chart& c : CHARTS) {
      const double args[3] = {shift, c.lambda, c.k};
      const host::call_outcome out = host::call_function(session.entry, args, 3);
      if (out.faulted) {
        std::printf("  %11s", "fault");
        failed = true;
      } else if (out.rc != RC_OK || exponent_all_ones(as_bits(out.result))) {
        std::printf("  %11s", ".");
        failed = true;
      } else {
        std::printf("  %11.2f", out.result);
      }
    }
    std::printf("\n");
  }
  return failed ? 1 : 0;
}

}  // namespace zbk::cli
