// The observations of `zobekrun monitor`: one column of a CSV file with a
// header, or one number a line, from a file or standard input, and the
// points the chart plots (the observations, or the means of subgroups).
//
// The input. A first line that is not a number (nor a missing field) is a
// header: its names are the columns, the one named by --column is read (a
// header of one column needs no --column). Otherwise every line is one
// observation. A field is a decimal (number_text.h); a missing field is an
// empty one (also an empty line, or a row without the column), NA, N/A,
// NaN, null (in either case) or a host missing value (".", ".A" to ".Z",
// "._", ".-"): it is skipped and reported, never read as a number. Anything
// else is an error that names the line. Fields may be quoted ("..." with ""
// for a quote), as CSV writers do.
//
// Subgroups. --subgroup N: consecutive groups of N observations (by their
// position in the column, missing ones included); --group NAME: consecutive
// rows with the same value in the column NAME, every group as large as the
// first. A group with a missing observation is left out (reported), and so
// are the observations after the last whole group of --subgroup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbk::cli {

struct monitor_input_options {
  const char* path = nullptr;    // null or "-": standard input
  const char* column = nullptr;  // --column NAME
  const char* group = nullptr;   // --group NAME
  int32_t subgroup = 1;          // --subgroup N
};

struct monitor_data {
  std::string column;            // the column's name ("" for numbers without a header)
  int32_t size = 1;              // observations a point
  std::vector<double> values;    // the points: observations or subgroup means
  std::vector<int64_t> index;    // each point's number: the observation's (from 1) or the group's
  std::vector<double> raw;       // subgroups: each point's observations, size per point, in order
  std::vector<int64_t> missing;  // the lines of missing fields
  int64_t dropped_groups = 0;    // groups left out for a missing observation
  int64_t left_over = 0;         // --subgroup: observations after the last whole group
};

// Reads the input; false with `why` (a message after "zobekrun monitor: ")
// for a file that cannot be read, a column not there, a field that is not a
// number (with its line) or groups of different sizes.
bool read_monitor_data(const monitor_input_options& o, monitor_data& d, std::string& why);

}  // namespace zbk::cli
