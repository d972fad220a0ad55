// The subcommands of the zobekrun tool. Each receives its own arguments with
// argv[0] the command's name ("info", ...), and returns the exit status.
// Each answers --help with its usage on standard output and status 0.
#pragma once

namespace zbk::cli {

int cmd_info(int argc, char** argv);
int cmd_eval(int argc, char** argv);
int cmd_arl(int argc, char** argv);
int cmd_batch(int argc, char** argv);
int cmd_table(int argc, char** argv);
int cmd_design(int argc, char** argv);
int cmd_profile(int argc, char** argv);
int cmd_plot(int argc, char** argv);
int cmd_rl_dist(int argc, char** argv);
int cmd_monitor(int argc, char** argv);

}  // namespace zbk::cli
