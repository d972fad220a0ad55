// zobekrun: the command-line tool on the reference host.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/output_check.h"
#include "host/system_io.h"
#include "zobekrun_build_info.h"
#include "zobekrun_identity.h"

namespace {

// One row of the subcommand table. `run` gets the words from the command name on, so its argv[0]
// is the command and not the program; a nonzero return becomes the exit status unchanged.
struct command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// Dispatch, `help NAME` and the usage text all walk this table, so a new row makes a command known
// to all three. The usage text lists the rows in this order.
constexpr command commands[] = {
    {"design", zbk::cli::cmd_design, "the limits for a wanted in-control ARL (EWMA k, CUSUM h, Shewhart c)"},
    {"profile", zbk::cli::cmd_profile, "how fast a design detects a shift: its ARL against the shift"},
    {"plot", zbk::cli::cmd_plot, "a profile as a picture for a report: plot ... -o FILE.svg, .png or .pdf"},
    {"rl-dist", zbk::cli::cmd_rl_dist, "the run-length distribution or quantiles: the chance of a signal by n"},
    {"arl", zbk::cli::cmd_arl, "the ARL of one chart at one shift: EWMA, CUSUM or Shewhart (--chart)"},
    {"batch", zbk::cli::cmd_batch, "the ARLs of many designs, one CSV line each (delta,lambda,k), fast"},
    {"table", zbk::cli::cmd_table, "ARLs against the shift for standard charts with an ARL0 near 500"},
    {"eval", zbk::cli::cmd_eval, "one routine of the numerical library, for checking numbers by hand"},
    {"info", zbk::cli::cmd_info, "the module as a host sees it: identity records, function catalogue"},
    {"monitor", zbk::cli::cmd_monitor, "a chart run on data: its statistic, limits and signals, or its picture"},
};

// The two text blocks go through fputs, which interprets no format, so the "10 %" in the first
// prints as written; only the table rows between them are formatted.
void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun COMMAND [OPTION ...] [ARG ...]\n"
      "       zobekrun COMMAND --help\n"
      "\n"
      "zobekrun answers the questions of a control-chart designer, for EWMA,\n"
      "CUSUM and Shewhart charts (with runs rules) of normally distributed\n"
      "observations: which chart, with which limits, gives the wanted in-control\n"
      "average run length (ARL0); how fast it detects a shift of the mean; how\n"
      "likely a false alarm is within the first n samples. Every value comes with\n"
      "its accuracy: the accurate engine (an n-node rule grown until its error\n"
      "estimate meets 1e-10 relative, --accuracy EPS) is the default; --rule 24\n"
      "asks for the module's fixed 24-node value (fast, and for small weights off\n"
      "by up to about 10 %), checked against the accurate one.\n"
      "\n"
      "commands:\n",
      out);
  // Seven columns fit the longest names in the table (profile, rl-dist, monitor); a longer name
  // would push its summary out of line.
  for (const command& c : commands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
  std::fputs(
      "\n"
      "examples:\n"
      "  zobekrun design --arl0 370 --lambda 0.1            EWMA limit k for ARL0 370\n"
      "  zobekrun profile --design 0.1:2.701 --shifts 0:2:0.25  its ARL by shift\n"
      "  zobekrun plot --design 0.1:2.701 -o profile.svg    the same as a picture\n"
      "  zobekrun profile --design 0.1:2.701 --format csv   the same as CSV\n"
      "  zobekrun rl-dist --quantile 0.5,0.9 1 0.1 2.701    run-length quantiles\n"
      "\n"
      "The user guide (how to choose a chart, a glossary of the terms) is\n"
      "guide/guide.md in " ZBK_DOC_DIR_FROM_BIN
      " relative to the program,\n"
      "beside the README and the licence (zobekrun info shows the full path);\n"
      "the manual page is zobekrun(1).\n"
      "\n"
      "options:\n"
      "  --help       this text\n"
      "  --version    the tool's release and build (commit, build instant)\n"
      "  --crlf       (with any command, anywhere before --) end the lines of\n"
      "               standard output with CR LF instead of LF\n"
      "\n"
      "The module: zobekrun is built around a function module that a host\n"
      "statistical system loads, " ZBK_MODULE_FILE_NAME
      ", whose one function, EWMAARL, gives\n"
      "the 24-node ARL of a two-sided EWMA chart to the bit on every machine;\n"
      "the tool loads it, binds it and calls it the way a host does. Commands that\n"
      "load the module take --module PATH; without it they use $ZOBEKRUN_MODULE,\n"
      "then " ZBK_MODULE_DIR_FROM_BIN "/" ZBK_MODULE_FILE_NAME
      " relative to the program (the installed\n"
      "library directory), then " ZBK_MODULE_FILE_NAME
      " beside the program (a build tree, or\n"
      "the Windows archive).\n",
      out);
}

// Takes every --crlf out of the words before a "--", and says whether there was one.
bool take_crlf(std::vector<char*>& argv) {
  bool crlf = false;
  // Index 0 is the program name. The last element is not an argument either (main counts argc as
  // the size less one), so the loop must stop before it reaches strcmp. Writing the test as i + 1
  // < size also keeps an empty vector from wrapping around.
  for (size_t i = 1; i + 1 < argv.size();) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--crlf") == 0) {
      // Erasing moves the next word into slot i, so i advances only in the other branch; that way
      // two --crlf in a row are both removed.
      argv.erase(argv.begin() + static_cast<std::ptrdiff_t>(i));
      crlf = true;
    } else {
      ++i;
    }
  }
  return crlf;
}

// Runs the command named on the command line and returns its exit status.
int run_command(int argc, char** argv) {
  // A missing command is a usage error: the text goes to standard error with status 2, while a
  // requested --help prints it to standard output with status 0.
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (std::strcmp(name, "--version") == 0) {
    std::printf("zobekrun %s\n", ZBK_VERSION);
    std::printf("module release: %s\n", ZBK_ID_SHORT_RELEASE);
    std::printf("commit: %s\n", ZBK_BUILD_COMMIT);
    std::printf("built: %s (%s)\n", ZBK_BUILD_INSTANT, ZBK_BUILD_INSTANT_SOURCE);
    return 0;
  }
  if (std::strcmp(name, "help") == 0) {
    if (argc < 3) {
      usage(stdout);
      return 0;
    }
    for (const command& c : commands) {
      if (std::strcmp(argv[2], c.name) == 0) {
        // `help arl` runs as `arl --help`, with an argument list built here: two words and a
        // closing null. The option needs a writable array because `run` takes char**, which a
        // string literal cannot supply.
        char help[] = "--help";
        char* args[] = {argv[2], help, nullptr};
        return c.run(2, args);
      }
    }
    std::fprintf(stderr, "zobekrun: unknown command '%s' (see zobekrun --help)\n", argv[2]);
    return 2;
  }
  // The program name is dropped from the list: for `zobekrun arl 1 0.1 2.7`, argc is 5 and the
  // command gets 4 words, the first being "arl".
  for (const command& c : commands) {
    if (std::strcmp(name, c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "zobekrun: unknown command '%s' (see zobekrun --help)\n", name);
  return 2;
}

}  // namespace

// Every text inside the tool is UTF-8, and the streams carry bytes as
// written, on every system. A command that succeeded but whose output could
// not be written fails. (A command that failed has said why itself; batch,
// eval and arl check their output themselves.)
int main(int argc, char** argv) {
  std::vector<std::string> words;
  std::vector<char*> args;
  zbk::host::program_arguments(argc, argv, words, args);
  zbk::host::prepare_standard_streams();
  // The switch is tried only when the option was given, and before run_command, so that even the
  // usage text gets the wanted line ends.
  if (take_crlf(args) && !zbk::host::use_crlf_output()) {
    std::fputs("zobekrun: --crlf: standard output cannot be switched to CR LF line ends\n", stderr);
    return 2;
  }
  // Count and pointer are taken only now because take_crlf may have shortened args. From here on
  // argv points into the vector's storage, so args must not be resized while the command runs.
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  const int status = run_command(argc, argv);
  if (status != 0) return status;
  std::string who = "zobekrun";
  // `who` becomes "zobekrun arl" after that command, but stays "zobekrun" after an option such as
  // --version, which names no command.
  if (argc >= 2 && argv[1][0] != '-') who += std::string(" ") + argv[1];
  return zbk::cli::finish_output(who.c_str(), status);
}
