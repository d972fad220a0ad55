/*
 * Turns the chart options of a command into a grid of average run lengths, one cell for each
 * design and shift, and prints it. parse_profile_options fills the options and makes one chart per
 * option group; run_profile_command opens the module if the 24-node rule is asked for and has
 * compute_profile find the unknown limits and evaluate the cells. The writers and
 * report_failed_cells then read the finished grid. Two pairs of lists run in step throughout:
 * o.groups with o.charts, and grid.charts with grid.in_control.
 */
#include "host/cli/profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/chart_arguments.h"
#include "host/cli/design_search.h"
#include "host/cli/module_locator.h"
#include "host/cli/progress_line.h"
#include "host/system_io.h"

namespace zbk::cli {

namespace {

bool is_option(const char* word) { return dashed_word(word); }

}  // namespace

// Thirteen shifts, from 0 to 0.25 * 12 = 3. Quarters are exact in binary, so 0 and 3 are met
// exactly, and report_failed_cells can look for 0.0 by equality.
std::vector<double> default_shifts() {
  std::vector<double> s;
  for (int i = 0; i <= 12; ++i) s.push_back(0.25 * i);
  return s;
}

// The default given for --shifts is the list of default_shifts written out, so the two change
// together.
const char* const PROFILE_OPTIONS_HELP =
    "  --lambda L[,L...] --k K[,K...]  EWMA designs by weight L and limit width K\n"
    "                  (lists of the same length pair up; one value of either goes\n"
    "                  with every value of the other; repeatable)\n"
    "  --design L:K[,L:K...]  the same designs as pairs (the words L:K after the\n"
    "                  options are designs too); for --chart cusum K:H, reference\n"
    "                  value and decision interval\n"
    "  --arl0 A        with --lambda alone: designs whose in-control run length\n"
    "                  is A, k found for each weight as by zobekrun design\n"
    "  --shifts S      FROM:TO:STEP (TO included) or D[,D...]; default 0:3:0.25\n"
    "  --rule R        accurate (default: the accurate engine) or 24 (the\n"
    "                  module's 24-node rule, EWMAARL; its accuracy is then\n"
    "                  measured against the accurate engine)\n"
    "  --quiet         no warning of 24-node values off by more than 1e-6\n"
    "  --exact         run lengths with 17 significant digits (default: 10 in\n"
    "                  text, the shortest that read back in CSV and JSON)\n";

const char* const FORMAT_OPTION_HELP =
    "  --format F      text (default), csv or json: one record per result\n"
    "  --na TEXT       the text of a missing number in CSV (default: empty)\n";

const char* const TERMS_HELP =
    "What the output says:\n"
    "  rel_err         how accurate the run length is, relative to its size: for\n"
    "                  the accurate engine its own error estimate, for a 24-node\n"
    "                  value its measured deviation from the accurate value\n"
    "  nodes           the points of the quadrature rule the value was computed on\n"
    "  accurate engine the default: the rule is grown (nodes doubled) until its\n"
    "                  error estimate meets the accuracy asked for (--accuracy,\n"
    "                  1e-10 relative by default)\n"
    "  24-node rule    the module's fixed rule (EWMAARL, --rule 24): fast, the\n"
    "                  value a host gets, but off by up to about 10 % for small\n"
    "                  lambda; a value more than 1e-6 off is flagged on standard\n"
    "                  error\n"
    "  status          ok, or why a value is missing (also said on standard error)\n";

const char* const CHART_COMPARISON_HELP =
    "  --chart F       the chart: ewma (default), cusum or shewhart; a second\n"
    "                  --chart starts another chart to compare, the chart options\n"
    "                  after it (up to the next --chart) its own\n"
    "  --reference K[,K...] --interval H[,H...]  CUSUM designs by reference value\n"
    "                  K and decision interval H (paired as --lambda and --k);\n"
    "                  --reference alone with --arl0: h found for each K\n"
    "  --rules R --limit C  Shewhart: the runs rules as digits (default 1; 1234\n"
    "                  all four) and the limits +-C (default 3); with --arl0 and\n"
    "                  no --limit the limit c is found\n";

// The entries point into `o`, which must stay in place while the table is used, and o.groups must
// already hold its first group. The chart options offered are those of `family`; a command's own
// `extra` options come last.
std::vector<cli_option> profile_option_table(profile_options& o, chart_family family, bool with_output,
                                             std::span<const cli_option> extra) {
  std::vector<cli_option> t = {
      {"--help", &o.help, true},
      {"-h", &o.help, true},
      {"--exact", &o.exact},
      {"--arl0", nullptr, false, take_target_arl, &o.arl0, TARGET_ARL_NEEDS},
      {"--shifts", nullptr, false, take_shifts, &o.shifts, SHIFTS_NEEDS},
      {"--rule", nullptr, false, take_rule, &o.rule, RULE_NEEDS},
      {"--quiet", &o.quiet},
      {"--format", nullptr, false, take_format, &o.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &o.na, MISSING_TEXT_NEEDS},
      module_path_option(&o.module),
  };
  const auto sampling = sampling_option_entries(&o.sampling);
  t.insert(t.end(), sampling.begin(), sampling.end());
  const std::vector<cli_option> chart = chart_group_entries(o.groups[0], family, true, true);
  t.insert(t.end(), chart.begin(), chart.end());
  if (with_output) t.push_back({"-o", nullptr, false, take_text, &o.output, "a file name"});
  t.insert(t.end(), extra.begin(), extra.end());
  return t;
}

// A true result with o.help set means that parsing stopped there: o.charts is not filled and
// nothing has been checked, so a caller looks at o.help first. False comes with the reason already
// told for the checks made here. The steps build on each other: words, then charts, then paired
// lists, then checks.
bool parse_profile_options(const char* command, int argc, char** argv, profile_options& o, bool with_output,
                           std::span<const cli_option> extra) {
  const chart_command_line line = split_chart_groups(argc, argv);
  // The first chart's family is needed before its options can be read, since it decides which of
  // them the table holds.
  const chart_family first = line.families[0];
  const std::vector<cli_option> table = profile_option_table(o, first, with_output, extra);
  const command_syntax syntax{command, table, is_option, 1000000, "too many designs"};
  std::vector<char*> words = line.main;
  if (!parse_command_line(static_cast<int>(words.size()), words.data(), syntax, o.arguments)) return false;
  if (o.help) return true;
  // The table built above refers to o.groups[0], so it has done its work before the list of groups
  // is handed on to take further charts.
  if (!parse_further_charts(command, line, o.groups, true)) return false;
  for (const char* word : o.arguments) {
    const char* why = nullptr;
    // Words left over from the main part belong to the first chart and are read by its family:
    // 0.5:5 is K:H when that chart is a CUSUM.
    if (!take_family_design(first, word, o.groups[0].designs, &why)) {
      std::fprintf(stderr, "zobekrun %s: '%s' is not %s\n", command, escaped_text(word).c_str(), why);
      return false;
    }
  }
  // An option of another family is refused by name before anything is made of it.
  if (!finish_chart_options(command, o)) return false;
  // Lists given for both parameters become designs here. What remains in g.lambdas or g.references
  // afterwards has no partner, and the checks below rely on that.
  for (chart_group& g : o.groups) {
    if (!pair_design_lists(command, g, o.arl0 > 0.0)) return false;
  }
  // A design given by both parameters is checked against its family's
  // domain here, once, rather than cell by cell, in the words arl uses.
  for (size_t i = 0; i < o.groups.size(); ++i) {
    // The index `i` serves both lists because finish_chart_options has made one chart per group,
    // in order. The design's two values are put on a copy, which leaves the group's own chart as
    // the base for compute_profile. An empty text means that the domain holds.
    for (const chart_design& d : o.groups[i].designs) {
      any_chart c = o.charts[i];
      set_optimised(c, d.optimised);
      set_solved(c, d.solved);
      const std::string why = domain_fault(c, 0.0);
      if (!why.empty()) {
        std::fprintf(stderr, "zobekrun %s: %s: %s\n", command, chart_title(c).c_str(), why.c_str());
        return false;
      }
    }
  }
  bool any_optimised = false;
  for (const chart_group& g : o.groups) {
    // A value still in these lists waits for its second parameter to be found from --arl0.
    const bool optimised = !g.lambdas.empty() || !g.references.empty();
    // A family without an optimised parameter (Shewhart) is designed by
    // --arl0 alone unless its --limit gives the solved one.
    const bool by_arl0_alone = optimised_parameter(g.family).name == nullptr && !g.limit_given;
    // One such group is enough for --arl0 to have a use: an EWMA given by --design may stand
    // beside a chart whose limit is searched for.
    any_optimised = any_optimised || optimised || by_arl0_alone;
    // Written as a negation so that whatever is not above zero, a NaN included, counts as no
    // target.
    if (!g.lambdas.empty() && !(o.arl0 > 0.0)) {
      std::fprintf(stderr,
                   "zobekrun %s: --lambda needs --k K (designs by weight and limit width) or --arl0 A (k found for "
                   "each weight)\n",
                   command);
      return false;
    }
    if (!g.references.empty() && !(o.arl0 > 0.0)) {
      std::fprintf(stderr,
                   "zobekrun %s: --reference needs --interval H (designs by reference value and decision interval) "
                   "or --arl0 A (h found for each reference value)\n",
                   command);
      return false;
    }
    // Told inside the loop, before the general test below: a lone Shewhart chart with both options
    // has any_optimised false, and would otherwise be told that it needs --lambda.
    if (optimised_parameter(g.family).name == nullptr && g.limit_given && o.arl0 > 0.0) {
      std::fprintf(stderr, "zobekrun %s: --limit and --arl0 exclude each other for a Shewhart chart (--arl0 finds c)\n",
                   command);
      return false;
    }
  }
  // Reached, for example, by --arl0 with nothing but complete L:K designs: no group has a
  // parameter left to find.
  if (o.arl0 > 0.0 && !any_optimised) {
    std::fprintf(stderr, "zobekrun %s: --arl0 needs --lambda (the weights of its designs)\n", command);
    return false;
  }
  return true;
}

// Rebuilds o.charts from the groups, one for each and in the same order, which later code needs in
// order to index both alike. A false result may leave the list partly filled.
bool finish_chart_options(const char* command, profile_options& o) {
  o.charts.clear();
  for (const chart_group& g : o.groups) {
    any_chart c;
    if (!chart_of_group(command, g, &c)) return false;
    o.charts.push_back(c);
  }
  // One accuracy serves the whole run, that of the first group; there must be at least one.
  o.eps = o.groups[0].shape.accuracy;
  if (o.rule == arl_rule::RULE_24) {
    for (const any_chart& c : o.charts) {
      // The family is tested before the shape, so a CUSUM is refused by its name and not for
      // options that belong to an EWMA.
      if (c.family != chart_family::EWMA) {
        std::fprintf(stderr,
                     "zobekrun %s: --rule 24 is the host's two-sided zero-state EWMA chart: it takes no --chart %s\n",
                     command, family_option_word(c.family));
        return false;
      }
      if (!is_module_chart(c)) {
        std::fprintf(stderr,
                     "zobekrun %s: --rule 24 is the host's two-sided zero-state chart: it takes no --sided upper or "
                     "lower, --head-start or --steady-state\n",
                     command);
        return false;
      }
    }
  }
  return true;
}

// Empty for the chart that the module itself computes; write_profile_text takes that as its cue
// for the plain "two-sided EWMA charts" heading.
std::string chart_words(const any_chart& c) {
  if (is_module_chart(c)) return "";
  return shape_words(c);
}

// Decides more than wording: for a single EWMA group compute_profile skips the separate in-control
// values, and the printed columns are named by lambda and k instead of by number.
bool is_ewma_profile(const profile_options& o) {
  return o.groups.size() == 1 && o.groups[0].family == chart_family::EWMA;
}

// An empty grid counts as complete, as all_of is true of no cells.
bool profile_grid::complete() const {
  return std::ranges::all_of(cells, [](const arl_cell& c) { return c.ok; });
}

// Works in three passes: the charts with their parameters, their in-control values, then the
// cells. It returns false at the first design that cannot be found, with the grid half made, so
// the grid is for use after true alone. A cell that cannot be computed does not end the run; it is
// stored with its reason.
bool compute_profile(const char* command, const profile_options& o, arl_evaluator& eval, profile_grid& grid) {
  std::string label = std::string("zobekrun ") + command;
  progress_line progress(label.c_str(), "run lengths");
  grid.ewma_only = is_ewma_profile(o);
  grid.rule = o.rule;
  grid.sampling = o.sampling;
  grid.shifts = o.shifts;
  grid.charts.clear();
  grid.in_control.clear();
  for (size_t i = 0; i < o.groups.size(); ++i) {
    const chart_group& g = o.groups[i];
    const any_chart& base = o.charts[i];
    // Complete designs go first, then those found from --arl0, so the numbers [1], [2] of the
    // output follow this order within each group.
    for (const chart_design& d : g.designs) {
      any_chart c = base;
      set_optimised(c, d.optimised);
      set_solved(c, d.solved);
      grid.charts.push_back(c);
      // An empty cell keeps the two lists in step, and its unset `ok` tells the second pass that
      // the value is still to be computed.
      grid.in_control.emplace_back();
    }
    if (!(o.arl0 > 0.0)) {
      // A Shewhart chart without --arl0 is the one of its --limit (or c = 3).
      if (optimised_parameter(g.family).name == nullptr) {
        grid.charts.push_back(base);
        grid.in_control.emplace_back();
      }
      continue;
    }
    const chart_parameter opt = optimised_parameter(g.family);
    std::vector<double> optimised = optimised_values(g);
    // A family without such a parameter still needs one search for its limit; the single value
    // makes the loop below run once.
    if (opt.name == nullptr) optimised = {0.0};
    for (double x : optimised) {
      any_chart c = base;
      set_optimised(c, x);
      const parameter_design d = design_for_arl0(eval, c, o.arl0);
      progress.update(eval.evaluations());
      if (!d.found) {
        // Takes the progress line away before the message is printed, so that the two do not run
        // together.
        progress.clear();
        if (grid.ewma_only) {
          std::fprintf(stderr, "zobekrun %s: %s = %.10g: %s\n", command, opt.name, x, d.why.c_str());
        } else if (opt.name != nullptr) {
          std::fprintf(stderr, "zobekrun %s: %s %s = %.10g: %s\n", command, family_title(g.family), opt.name, x,
                       d.why.c_str());
        } else {
          std::fprintf(stderr, "zobekrun %s: %s rules %s: %s\n", command, family_title(g.family),
                       chart_rules_text(c).c_str(), d.why.c_str());
        }
        return false;
      }
      set_solved(c, d.x);
      grid.charts.push_back(c);
      // The search has already computed the run length at the value it found, so the second pass
      // has no need to evaluate it again.
      grid.in_control.push_back(d.at_value);
    }
  }
  // A comparison states each chart's in-control run length; a design given
  // by its parameters has it computed here.
  if (!grid.ewma_only) {
    for (size_t i = 0; i < grid.charts.size(); ++i) {
      // Values brought along by the search are kept. One that fails here stays not ok, and the
      // chart list prints it as missing.
      if (grid.in_control[i].ok) continue;
      grid.in_control[i] = eval.evaluate(grid.charts[i], 0.0);
      progress.update(eval.evaluations());
    }
  }
  grid.cells.clear();
  grid.cells.reserve(grid.charts.size() * grid.shifts.size());
  for (const any_chart& c : grid.charts) {
    // The shifts run fastest, and readers of the grid depend on it: with 13 shifts, chart 1 and
    // shift 2, both counted from 0, are cell 1 * 13 + 2 = 15.
    for (double shift : grid.shifts) {
      // The engine gets the shift of the plotted statistic, while grid.shifts keeps the values as
      // they were given, which is what the output shows.
      grid.cells.push_back(eval.evaluate(c, statistic_shift(shift, o.sampling)));
      progress.update(eval.evaluations());
    }
  }
  progress.clear();
  return true;
}

namespace {

output_column number_column(const char* name) { return {name, column_kind::NUMBER}; }

// The kind of a chart column (any_chart.h chart_columns) in the records.
column_kind chart_column_kind(std::string_view name) {
  if (name == "sided" || name == "rules") return column_kind::TEXT;
  if (name == "steady_state") return column_kind::INTEGER;
  return column_kind::NUMBER;
}

// The digits of a computed value: the shortest that read back, or 17.
int value_digits(bool exact) { return exact ? 17 : NUMBER_SHORTEST; }

}  // namespace

// The columns keep their own copies of the names. The returned list goes to write_chart_fields for
// each record, so that the fields come in the order declared here.
std::vector<std::string_view> add_chart_columns(std::vector<output_column>& columns,
                                                const std::vector<any_chart>& charts) {
  std::vector<std::string_view> names = chart_columns(charts);
  columns.push_back({"chart", column_kind::TEXT});
  for (const std::string_view name : names) columns.push_back({std::string(name), chart_column_kind(name)});
  return names;
}

// Writes exactly one field for the family and one for each name, whatever the chart has: a column
// that does not apply to it is written as missing, which keeps records of different families
// aligned. `blank` names one column to leave empty; null leaves none.
void write_chart_fields(record_output& out, const any_chart& c, const std::vector<std::string_view>& chart_columns,
                        const char* blank) {
  out.text(family_option_word(c.family));
  for (const std::string_view name : chart_columns) {
    // The null test comes first because a string_view cannot be compared with a null pointer.
    const chart_field_value v = blank != nullptr && name == blank ? chart_field_value{} : chart_column(c, name);
    switch (v.kind) {
      case chart_field_value::NONE: out.missing(); break;
      case chart_field_value::FLAG: out.integer(v.flag ? 1 : 0); break;
      case chart_field_value::WORD: out.text(v.text); break;
      // The value arrives as text and is read back, so that the record writer can format it like
      // other numbers.
      case chart_field_value::NUMBER: out.number(std::strtod(v.text.c_str(), nullptr)); break;
    }
  }
}

// Writes one record for each chart and shift. The calls in the loop must match the columns
// declared above them in order and number, so a failed cell still writes a field in each place,
// and the ats column depends on the same has_time() test in both parts.
void write_profile_records(FILE* out, const profile_grid& g, output_format format, const char* na, bool exact) {
  std::vector<output_column> columns;
  const std::vector<std::string_view> chart_names = add_chart_columns(columns, g.charts);
  columns.push_back({"subgroup", column_kind::INTEGER});
  for (const char* name : {"delta", "arl"}) columns.push_back(number_column(name));
  if (g.sampling.has_time()) columns.push_back(number_column("ats"));
  columns.push_back(number_column("rel_err"));
  columns.push_back({"nodes", column_kind::INTEGER});
  columns.push_back({"rule", column_kind::TEXT});
  columns.push_back({"status", column_kind::TEXT});
  // The columns are moved away here and are not to be used below.
  record_output r(out, format, std::move(columns), na);
  const int digits = value_digits(exact);
  for (size_t i = 0; i < g.charts.size(); ++i) {
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      write_chart_fields(r, g.charts[i], chart_names);
      r.integer(g.sampling.subgroup);
      r.number(g.shifts[j]);
      if (c.ok) {
        r.number(c.arl, digits);
      } else {
        r.missing();
      }
      if (g.sampling.has_time()) {
        if (c.ok) {
          r.number(time_to_signal(c.arl, g.sampling), digits);
        } else {
          r.missing();
        }
      }
      if (c.ok) {
        r.number(c.rel_err);  // a NaN (not measured) is missing
      } else {
        r.missing();
      }
      // A failed cell may have got as far as a rule; its size is then still worth stating.
      if (c.ok || c.n > 0) {
        r.integer(c.n);
      } else {
        r.missing();
      }
      r.text(g.rule == arl_rule::RULE_24 ? "24" : "accurate");
      // The cell's own status goes first; without one the word follows from whether there is a
      // value.
      r.text(c.status.empty() ? (c.ok ? STATUS_OK : "missing") : c.status);
    }
  }
  r.finish();
}

// The numbers in brackets are those of the column headings in write_profile_text and of the
// messages in report_failed_cells. The in-control value is printed in the short form even when
// --exact applies to the table.
void write_chart_list(FILE* out, const profile_grid& g) {
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const arl_cell& a = g.in_control[i];
    std::fprintf(out, "  [%zu] %s, ARL(0) = %s\n", i + 1, chart_title(g.charts[i]).c_str(),
                 a.ok ? run_length_text(a.arl, false).c_str() : "missing");
  }
}

// Each part opens with "; " because it continues a sentence within parentheses: subgroups of 5
// give "; the chart plots means of subgroups of 5". With single observations and no time the
// result is empty.
std::string sampling_words(const sampling_values& v) {
  std::string words;
  if (v.subgroup > 1) words += "; the chart plots means of subgroups of " + std::to_string(v.subgroup);
  if (v.has_time()) words += "; ATS: the average time to signal, " + significant_text(v.interval, 10) + " x ARL";
  return words;
}

// Prints a row for each shift and a group of columns for each chart, so the grid is walked across
// its storage order: `i` is still the chart, but it runs in the inner loop.
void write_profile_text(FILE* out, const profile_grid& g, bool exact, const char* rule_words) {
  const int arl_width = exact ? 24 : 17;
  const bool time = g.sampling.has_time();
  // The width of one chart's group of columns: the run length, then a space and 9 characters of
  // rel_err, then a space and the ATS if there is one. In the short form that is 17 + 10 = 27, or
  // 45 with the ATS. The formats below must change along with this sum.
  const int cell_width = arl_width + 10 + (time ? arl_width + 1 : 0);
  const std::string legend = "(shift of the mean in standard deviations" + sampling_words(g.sampling) +
                             "; rel_err: the relative accuracy of each value)\n\n";
  if (!g.ewma_only) {
    std::fprintf(out, "Average run lengths of %zu chart%s, %s\n", g.charts.size(), g.charts.size() == 1 ? "" : "s",
                 rule_words);
    std::fputs(legend.c_str(), out);
    write_chart_list(out, g);
    std::fputs("\n", out);
  } else {
    // One chart can speak for all of them, as a grid of this kind comes from one group and so has
    // one shape. The test for an empty list guards front(), which needs an element.
    const std::string chart = g.charts.empty() ? "" : chart_words(g.charts.front());
    if (chart.empty()) {
      std::fprintf(out, "Average run lengths of two-sided EWMA charts, %s\n", rule_words);
    } else {
      std::fprintf(out, "Average run lengths of EWMA charts (%s), %s\n", chart.c_str(), rule_words);
    }
    std::fputs(legend.c_str(), out);
  }
  std::fprintf(out, "%8s", "");
  for (size_t i = 0; i < g.charts.size(); ++i) {
    char label[96];
    if (g.ewma_only) {
      std::snprintf(label, sizeof label, "lambda=%.10g k=%.10g", g.charts[i].ewma.lambda, g.charts[i].ewma.k);
    } else {
      std::snprintf(label, sizeof label, "[%zu] %s", i + 1, family_title(g.charts[i].family));
    }
    std::fprintf(out, "  %*s", cell_width, label);
  }
  std::fprintf(out, "\n%8s", "shift");
  for (size_t i = 0; i < g.charts.size(); ++i) {
    std::fprintf(out, "  %*s", arl_width, "ARL");
    if (time) std::fprintf(out, " %*s", arl_width, "ATS");
    std::fprintf(out, " %9s", "rel_err");
  }
  std::fputs("\n", out);
  for (size_t j = 0; j < g.shifts.size(); ++j) {
    std::fprintf(out, "%8.4g", g.shifts[j]);
    for (size_t i = 0; i < g.charts.size(); ++i) {
      const arl_cell& c = g.at(i, j);
      // A fault is told apart from a value that is merely missing; the reason itself goes to
      // standard error through report_failed_cells.
      const std::string arl_text = c.ok ? run_length_text(c.arl, exact) : c.faulted ? "fault" : "missing";
      std::fprintf(out, "  %*s", arl_width, arl_text.c_str());
      if (time) {
        const std::string ats = c.ok ? run_length_text(time_to_signal(c.arl, g.sampling), exact) : "missing";
        std::fprintf(out, " %*s", arl_width, ats.c_str());
      }
      const std::string err = c.ok ? rel_err_text(c.rel_err, "unknown") : "";
      std::fprintf(out, " %9s", err.c_str());
    }
    std::fputs("\n", out);
  }
}

// `session` is read for the 24-node rule alone, and must then be one that run_profile_command has
// opened; for the accurate engine it may be null.
std::string rule_words(const profile_options& o, const ewmaarl_session* session, bool file_name_only) {
  if (o.rule == arl_rule::RULE_24) {
    const std::string& path = session->module.path;
    const std::string name = file_name_only ? host::path_utf8(host::utf8_path(path).filename()) : path;
    return "from EWMAARL (24 nodes) in " + escaped_text(name);
  }
  char text[96];
  std::snprintf(text, sizeof text, "from the accurate engine (relative accuracy %.3g)", o.eps);
  return text;
}

// Returns an exit status: 2 for a command line without designs, 1 when the module cannot be opened
// or a design cannot be found, else 0. Cells without a value do not change that 0, so a caller
// that minds them asks grid.complete(). The session belongs to the caller, and rule_words reads
// the module's path from it afterwards.
int run_profile_command(const char* command, const profile_options& o, ewmaarl_session& session, profile_grid& grid) {
  bool any = false;
  for (const chart_group& g : o.groups) {
    // A Shewhart chart counts as a design by itself, since compute_profile takes its --limit, the
    // default limit, or one found from --arl0.
    any = any || !g.designs.empty() || !g.lambdas.empty() || !g.references.empty() ||
          optimised_parameter(g.family).name == nullptr;
  }
  if (!any) {
    std::fprintf(stderr,
                 "zobekrun %s: no designs: give --lambda L --k K, --design L:K or --arl0 A --lambda L (see zobekrun "
                 "%s --help)\n",
                 command, command);
    return 2;
  }
  // Stays null for the accurate engine, which then runs without any module being opened.
  catalogue_function entry = nullptr;
  if (o.rule == arl_rule::RULE_24) {
    std::string error;
    if (!open_ewmaarl(o.module, session, error)) {
      std::fprintf(stderr, "zobekrun %s: %s\n", command, error.c_str());
      return 1;
    }
    entry = session.entry;
  }
  arl_evaluator eval(o.rule, o.eps, entry);
  if (!compute_profile(command, o, eval, grid)) return 1;
  return 0;
}

// `quiet` silences the accuracy warnings and nothing else: a missing value is reported either way.
void report_failed_cells(const char* command, const profile_grid& g, bool quiet) {
  // The 24-node values' warnings first, then what is missing.
  if (!quiet && g.rule == arl_rule::RULE_24) {
    const bool zero_shift = std::ranges::find(g.shifts, 0.0) != g.shifts.end();
    for (size_t i = 0; i < g.charts.size(); ++i) {
      // A comparison's ARL(0) is printed too; where 0 is a shift its cell says the same.
      if (!g.ewma_only && !zero_shift && i < g.in_control.size()) {
        // The text is printed as it comes, so an empty one leaves no trace.
        std::fputs(rule_24_warning(command, g.charts[i], 0.0, g.in_control[i]).c_str(), stderr);
      }
      for (size_t j = 0; j < g.shifts.size(); ++j) {
        // The same conversion as in compute_profile, so that the warning speaks of the shift at
        // which the cell was evaluated. The messages on missing cells below give the shift as the
        // user wrote it.
        const double delta = statistic_shift(g.shifts[j], g.sampling);
        std::fputs(rule_24_warning(command, g.charts[i], delta, g.at(i, j)).c_str(), stderr);
      }
    }
  }
  for (size_t i = 0; i < g.charts.size(); ++i) {
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      if (c.ok) continue;
      // A lone EWMA group names its design by lambda and k, like its column heading; a comparison
      // uses the chart's number and title, so that the message can be matched to the table.
      if (g.ewma_only) {
        std::fprintf(stderr, "zobekrun %s: lambda = %.10g, k = %.10g, shift %.10g: %s\n", command,
                     g.charts[i].ewma.lambda, g.charts[i].ewma.k, g.shifts[j], c.why.c_str());
      } else {
        std::fprintf(stderr, "zobekrun %s: [%zu] %s, shift %.10g: %s\n", command, i + 1,
                     chart_title(g.charts[i]).c_str(), g.shifts[j], c.why.c_str());
      }
    }
  }
}

}  // namespace zbk::cli
