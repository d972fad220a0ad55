// What arl and rl-dist share about the chart they are given: its parameters
// in either form, the shifts, the domain of each argument in words, and the
// chart's columns in their CSV and JSON records.
//
// The two forms of a chart's parameters:
//   positional  DELTA LAMBDA K (EWMA), DELTA K H (CUSUM), DELTA (Shewhart,
//               its limit and rules by --limit and --rules); with --shifts
//               the DELTA is left out;
//   named       --lambda L --k K (EWMA), --reference K --interval H (CUSUM),
//               then DELTA alone, or nothing with --shifts.
// An argument is a decimal, 0x and 16 hex digits (a bit pattern) or a host
// missing value (arl_common.h); a named value is a decimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/any_chart.h"
#include "host/cli/chart_group.h"
#include "host/cli/options.h"
#include "host/cli/record_output.h"
#include "host/cli/sampling_options.h"

namespace zbk::cli {

// --shifts S in place of DELTA (take_shifts of design_options.h).
struct shift_option {
  std::vector<double> values;
  bool given = false;
  const std::vector<double>* if_given() const { return given ? &values : nullptr; }
};
cli_option shifts_option(shift_option* s);

// The chart's parameters after DELTA (family_traits::arguments of them) and
// the shifts, as bit patterns (a host missing value kept as it is).
struct chart_values {
  uint64_t parameters[MAX_CHART_ARGUMENTS - 1] = {0, 0};
  std::vector<uint64_t> shifts;
  std::vector<std::string> shift_words;  // how each shift was written, for messages
  bool named = false;                    // the parameters came from --lambda/--k or --reference/--interval
};

// Reads the parameters and the shifts from the group's named options, the
// command's arguments (`words`) and `shifts` (--shifts; null when not
// given); false after saying on standard error what is wrong
// ("zobekrun COMMAND: ...").
bool read_chart_values(const char* command, const chart_group& g, const std::vector<const char*>& words,
                       const std::vector<double>* shifts, chart_values& out);

// The name of argument i (0: delta) of the family's positional form, as a
// message names it, and the first missing value among the parameters
// (-1: none; 0 the first parameter after delta).
const char* argument_name(chart_family f, size_t i);
int missing_parameter(const any_chart& c, const chart_values& v);

// The domain of the arguments as the engine has it, argument by argument:
// empty when the chart and the shift are inside it, otherwise the first
// argument outside, in words: "lambda needs 2^-20 <= lambda <= 1, not 0",
// "delta needs -1024 <= delta <= 1024, not 2000", "--head-start needs
// -k <= Z0 <= k (-3 to 3 here), not 4".
std::string domain_fault(const any_chart& c, double delta);

// domain_fault, and for a subgroup of N the shift the plotted mean sees,
// delta * sqrt(N), within the engine's 1024 too.
std::string shift_domain_fault(const any_chart& c, double delta, const sampling_values& sampling);

// The chart's columns, in order: chart, sided, its parameters (EWMA lambda,
// k, barrier; CUSUM reference, h; Shewhart rules, limit), head_start (the
// families that have one), steady_state, subgroup; and their fields.
std::vector<output_column> chart_columns(chart_family f);
void write_chart_fields(record_output& out, const any_chart& c, int32_t subgroup);

// "two", "upper", "lower": the sided column.
const char* sided_word(const any_chart& c);

}  // namespace zbk::cli
