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

struct command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

constexpr command commands[] = {
    {"info", zbk::cli::cmd_info, "load and bind the module; show its identity records and catalogue"},
    {"arl", zbk::cli::cmd_arl, "one EWMAARL evaluation: zobekrun arl DELTA LAMBDA K; a CUSUM, Shewhart ARL (--chart)"},
    {"batch", zbk::cli::cmd_batch,
     "the run lengths of many designs, one per CSV line delta,lambda,k; CUSUM, Shewhart (--chart)"},
    {"table", zbk::cli::cmd_table, "a table of run lengths for charts with an in-control ARL near 500"},
    {"design", zbk::cli::cmd_design,
     "the limit k (CUSUM h, Shewhart c) for a target in-control run length; the best weight for a shift"},
    {"profile", zbk::cli::cmd_profile,
     "run length against shift for several designs, or charts compared at one in-control ARL"},
    {"plot", zbk::cli::cmd_plot, "the profile as an SVG picture: zobekrun plot ... -o FILE.svg"},
    {"eval", zbk::cli::cmd_eval, "one library routine, for checking numbers by hand"},
    {"rl-dist", zbk::cli::cmd_rl_dist, "the run-length distribution or its quantiles, with their accuracy"},
};

void usage(FILE* out) {
  std::fputs(
      "usage: zobekrun COMMAND [OPTION ...] [ARG ...]\n"
      "       zobekrun COMMAND --help\n"
      "\n"
      "The host tool of the zobekrun function module: it loads the module file,\n"
      "binds it, and calls it the way a host does.\n"
      "\n"
      "commands:\n",
      out);
  for (const command& c : commands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
  std::fputs(
      "\n"
      "Commands that load the module take --module PATH; without it they use\n"
      "$ZOBEKRUN_MODULE, then " ZBK_MODULE_DIR_FROM_BIN "/" ZBK_MODULE_FILE_NAME
      " relative to the\n"
      "program (the installed library directory), then " ZBK_MODULE_FILE_NAME
      " beside the\n"
      "program (a build tree, or the Windows archive).\n"
      "\n"
      "The user guide, README and licence are installed in " ZBK_DOC_DIR_FROM_BIN
      "\n"
      "relative to the program (zobekrun info shows the full path); the manual\n"
      "page is zobekrun(1).\n"
      "\n"
      "options:\n"
      "  --help       this text\n"
      "  --version    the tool's release and build (commit, build instant)\n"
      "  --crlf       (with any command, anywhere before --) end the lines of\n"
      "               standard output with CR LF instead of LF\n",
      out);
}

// Takes every --crlf out of the words before a "--", and says whether there was one.
bool take_crlf(std::vector<char*>& argv) {
  bool crlf = false;
  for (size_t i = 1; i + 1 < argv.size();) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--crlf") == 0) {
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
    std::printf("zobekrun %s\n", ZBK_ID_SHORT_RELEASE);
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
        char help[] = "--help";
        char* args[] = {argv[2], help, nullptr};
        return c.run(2, args);
      }
    }
    std::fprintf(stderr, "zobekrun: unknown command '%s' (see zobekrun --help)\n", argv[2]);
    return 2;
  }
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
  if (take_crlf(args) && !zbk::host::use_crlf_output()) {
    std::fputs("zobekrun: --crlf: standard output cannot be switched to CR LF line ends\n", stderr);
    return 2;
  }
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  const int status = run_command(argc, argv);
  if (status != 0) return status;
  std::string who = "zobekrun";
  if (argc >= 2 && argv[1][0] != '-') who += std::string(" ") + argv[1];
  return zbk::cli::finish_output(who.c_str(), status);
}
