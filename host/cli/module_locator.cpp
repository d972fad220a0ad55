/*
 * Decides which module file to use and opens it. locate_module() tries the sources in a fixed
 * order and stops at the first that applies, recording both the path and the reason in a
 * module_location. open_located_module() passes that path on to the host for loading, and the
 * option helpers supply the value that comes first in the order.
 */
#include "host/cli/module_locator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/dynlib.h"
#include "host/system_io.h"

namespace zbk::cli {

namespace {

constexpr const char* MODULE_OPTION = "--module";

}  // namespace

int match_module_option(int argc, char** argv, int i, const char** value) {
  return match_value_option(argc, argv, i, MODULE_OPTION, value);
}

cli_option module_path_option(const char** value) {
  cli_option o{MODULE_OPTION};
  o.take = take_text;
  o.target = value;
  o.needs = "a path";
  return o;
}

bool locate_module(const char* option, module_location& out, std::string& error) {
  if (option != nullptr) {
    out = {option, MODULE_FROM_OPTION};
    return true;
  }
  std::string env;
  // A variable set to the empty string counts as unset, and the search goes on.
  if (host::environment_value("ZOBEKRUN_MODULE", env) && !env.empty()) {
    out = {env, MODULE_FROM_ENVIRONMENT};
    return true;
  }
  const std::string program = host::executable_path();
  if (program.empty()) {
    error = "cannot find the module: no --module, no ZOBEKRUN_MODULE, and the program's own location is unknown";
    return false;
  }
  namespace fs = std::filesystem;
  const fs::path dir = host::utf8_path(program).parent_path();
  // The ".." is folded in the text alone, so /opt/bin with ../lib/zobekrun gives a path under
  // /opt/lib/zobekrun; symbolic links are not consulted.
  const fs::path installed = (dir / ZBK_MODULE_DIR_FROM_BIN / host::dynlib_module_file_name()).lexically_normal();
  const fs::path beside = dir / host::dynlib_module_file_name();
  // With an error code the file tests do not throw on a file system error: they return false and
  // the search moves on.
  std::error_code ec;
  if (fs::is_regular_file(installed, ec)) {
    out = {host::path_utf8(installed), MODULE_FROM_INSTALLED};
    return true;
  }
  if (fs::is_regular_file(beside, ec)) {
    out = {host::path_utf8(beside), MODULE_FROM_BUILD_TREE};
    return true;
  }
  error = "cannot find the module: no --module, no ZOBEKRUN_MODULE, and no file at " + host::path_utf8(installed) +
          " or " + host::path_utf8(beside);
  return false;
}

bool open_located_module(const char* option, host::reference_host& host, host::module_file& m, module_location& where,
                         std::string& error, bool announce) {
  if (!locate_module(option, where, error)) return false;
  // Printed before the load, so the chosen path is known even when opening it fails.
  if (announce) std::fprintf(stderr, "zobekrun: module %s (%s)\n", where.path.c_str(), where.source.c_str());
  return host::open_module(m, where.path, host, error);
}

}  // namespace zbk::cli
