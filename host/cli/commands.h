// The commands of the zobekrun tool. Each gets the arguments from its own
// name on: argv[0] is the command name ("eval"), argv[1] its first argument.
// Each returns the process exit status.
#pragma once

namespace zbk::cli {

int cmd_info(int argc, char** argv);
int cmd_eval(int argc, char** argv);
int cmd_arl(int argc, char** argv);
int cmd_batch(int argc, char** argv);

}  // namespace zbk::cli
