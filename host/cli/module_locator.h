// Which module file a subcommand loads.
//
// In this order: the --module PATH option; the environment variable
// ZOBEKRUN_MODULE; the installed location relative to the program
// (<program dir>/ZBK_MODULE_DIR_FROM_BIN/zobekrun.so: the configured library
// directory's zobekrun/ relative to the configured bin/, ../lib/zobekrun by
// default); the build tree, where the
// module lies beside the program (<program dir>/zobekrun.so). An option or
// variable is taken as given, even if the file is missing (loading then says
// so); the two locations are taken only when a file is there.
#pragma once

#include <string>

#include "host/cli/options.h"
#include "host/reference_host.h"
#include "zobekrun_build_info.h"

namespace zbk::cli {

struct module_location {
  std::string path;
  std::string source;  // how it was found: one of the MODULE_FROM_* texts
};

inline constexpr const char* MODULE_FROM_OPTION = "--module";
inline constexpr const char* MODULE_FROM_ENVIRONMENT = "ZOBEKRUN_MODULE";
inline constexpr const char* MODULE_FROM_INSTALLED = "installed beside the program";
inline constexpr const char* MODULE_FROM_BUILD_TREE = "build tree beside the program";

// The text for usage messages.
inline constexpr const char* MODULE_OPTION_HELP =
    "  --module PATH   the module file; without it: $ZOBEKRUN_MODULE, then\n"
    "                  " ZBK_MODULE_DIR_FROM_BIN "/" ZBK_MODULE_FILE_NAME
    " relative to the\n"
    "                  program (the installed library directory), then\n"
    "                  " ZBK_MODULE_FILE_NAME " beside the program\n";

// Recognises "--module PATH" and "--module=PATH" at argv[i]. Returns the
// number of arguments taken (0: not this option), or -1 when the path is
// missing. Sets *value to the path.
int match_module_option(int argc, char** argv, int i, const char** value);

// The same option as an entry of a command's option table.
cli_option module_path_option(const char** value);

// Finds the module file; `option` is the --module value or null. False with
// the places tried in `error` when none has a file.
bool locate_module(const char* option, module_location& out, std::string& error);

// Locates, loads and binds the module with `host`. With `announce`, says on
// standard error which file it uses and why.
bool open_located_module(const char* option, host::reference_host& host, host::module_file& m, module_location& where,
                         std::string& error, bool announce);

}  // namespace zbk::cli
