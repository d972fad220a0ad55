#include "host/cli/profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "host/cli/arl_common.h"
#include "host/cli/design_search.h"
#include "host/cli/module_locator.h"
#include "host/cli/progress_line.h"
#include "host/system_io.h"

namespace zbk::cli {

namespace {

bool is_option(const char* word) { return dashed_word(word); }

}  // namespace

std::vector<double> default_shifts() {
  std::vector<double> s;
  for (int i = 0; i <= 12; ++i) s.push_back(0.25 * i);
  return s;
}

const char* const PROFILE_OPTIONS_HELP =
    "  --design L:K[,L:K...]  designs by weight and limit width (repeatable; the\n"
    "                  words L:K after the options are designs too); for\n"
    "                  --chart cusum K:H, reference value and decision interval\n"
    "  --arl0 A        with --lambda: designs whose in-control run length is A\n"
    "  --lambda L[,L...]  the weights of those designs (k found as by design;\n"
    "                  repeatable)\n"
    "  --shifts S      FROM:TO:STEP (TO included) or D[,D...]; default 0:3:0.25\n"
    "  --rule R        accurate (the n-node engine) or 24 (EWMAARL through the\n"
    "                  module; its accuracy is then measured against the engine)\n"
    "  --exact         run lengths with 17 significant digits (default 10)\n";

const char* const CHART_COMPARISON_HELP =
    "  --chart F       the chart: ewma (default), cusum or shewhart; a second\n"
    "                  --chart starts another chart to compare, the chart options\n"
    "                  after it (up to the next --chart) its own\n"
    "  --reference K[,K...]  CUSUM: reference values k; with --arl0 the decision\n"
    "                  interval h of each is found (repeatable)\n"
    "  --rules R       Shewhart: the runs rules as digits (default 1; 1234 all\n"
    "                  four); with --arl0 the limit c is found\n"
    "  --limit C       Shewhart: the limits +-C (default 3)\n";

namespace {

// `take` for --rule that notes it was given (table's default is the module's).
bool take_rule_given(const char* value, void* target) {
  auto* o = static_cast<profile_options*>(target);
  if (!take_rule(value, &o->rule)) return false;
  o->rule_given = true;
  return true;
}

}  // namespace

std::vector<cli_option> profile_option_table(profile_options& o, chart_family family, bool with_output,
                                             std::span<const cli_option> extra) {
  std::vector<cli_option> t = {
      {"--help", &o.help, true},
      {"-h", &o.help, true},
      {"--exact", &o.exact},
      {"--arl0", nullptr, false, take_target_arl, &o.arl0, TARGET_ARL_NEEDS},
      {"--shifts", nullptr, false, take_shifts, &o.shifts, SHIFTS_NEEDS},
      {"--rule", nullptr, false, take_rule_given, &o, RULE_NEEDS},
      {"--format", nullptr, false, take_format, &o.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &o.na, MISSING_TEXT_NEEDS},
      module_path_option(&o.module),
  };
  const std::vector<cli_option> chart = chart_group_entries(o.groups[0], family, true, true);
  t.insert(t.end(), chart.begin(), chart.end());
  if (with_output) t.push_back({"-o", nullptr, false, take_text, &o.output, "a file name"});
  t.insert(t.end(), extra.begin(), extra.end());
  return t;
}

bool parse_profile_options(const char* command, int argc, char** argv, profile_options& o, bool with_output,
                           std::span<const cli_option> extra) {
  const chart_command_line line = split_chart_groups(argc, argv);
  const chart_family first = line.families[0];
  const std::vector<cli_option> table = profile_option_table(o, first, with_output, extra);
  const command_syntax syntax{command, table, is_option, 1000000, "too many designs"};
  std::vector<char*> words = line.main;
  if (!parse_command_line(static_cast<int>(words.size()), words.data(), syntax, o.arguments)) return false;
  if (o.help) return true;
  if (!parse_further_charts(command, line, o.groups, true)) return false;
  for (const char* word : o.arguments) {
    const char* why = nullptr;
    if (!take_family_design(first, word, o.groups[0].designs, &why)) {
      std::fprintf(stderr, "zobekrun %s: '%s' is not %s\n", command, escaped_text(word).c_str(), why);
      return false;
    }
  }
  bool any_optimised = false;
  for (const chart_group& g : o.groups) {
    const bool optimised = !g.lambdas.empty() || !g.references.empty();
    // A family without an optimised parameter (Shewhart) is designed by
    // --arl0 alone unless its --limit gives the solved one.
    const bool by_arl0_alone = optimised_parameter(g.family).name == nullptr && !g.limit_given;
    any_optimised = any_optimised || optimised || by_arl0_alone;
    if (!g.lambdas.empty() && !(o.arl0 > 0.0)) {
      std::fprintf(stderr, "zobekrun %s: --lambda needs --arl0 (the in-control run length of its designs)\n", command);
      return false;
    }
    if (!g.references.empty() && !(o.arl0 > 0.0)) {
      std::fprintf(stderr,
                   "zobekrun %s: --reference needs --arl0 (the in-control run length of its designs; --design K:H "
                   "gives a CUSUM chart by both parameters)\n",
                   command);
      return false;
    }
    if (optimised_parameter(g.family).name == nullptr && g.limit_given && o.arl0 > 0.0) {
      std::fprintf(stderr, "zobekrun %s: --limit and --arl0 exclude each other for a Shewhart chart (--arl0 finds c)\n",
                   command);
      return false;
    }
  }
  if (o.arl0 > 0.0 && !any_optimised) {
    std::fprintf(stderr, "zobekrun %s: --arl0 needs --lambda (the weights of its designs)\n", command);
    return false;
  }
  return finish_chart_options(command, o);
}

bool finish_chart_options(const char* command, profile_options& o) {
  o.charts.clear();
  for (const chart_group& g : o.groups) {
    any_chart c;
    if (!chart_of_group(command, g, &c)) return false;
    o.charts.push_back(c);
  }
  o.eps = o.groups[0].shape.accuracy;
  if (o.rule == arl_rule::RULE_24 && o.rule_24_by_default && !o.rule_given) {
    for (const any_chart& c : o.charts) {
      if (c.family != chart_family::EWMA) o.rule = arl_rule::ACCURATE;
    }
  }
  if (o.rule == arl_rule::RULE_24) {
    for (const any_chart& c : o.charts) {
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

std::string chart_words(const any_chart& c) {
  if (is_module_chart(c)) return "";
  return shape_words(c);
}

bool is_ewma_profile(const profile_options& o) {
  return o.groups.size() == 1 && o.groups[0].family == chart_family::EWMA;
}

bool profile_grid::complete() const {
  return std::ranges::all_of(cells, [](const arl_cell& c) { return c.ok; });
}

bool compute_profile(const char* command, const profile_options& o, arl_evaluator& eval, profile_grid& grid) {
  std::string label = std::string("zobekrun ") + command;
  progress_line progress(label.c_str(), "run lengths");
  grid.ewma_only = is_ewma_profile(o);
  grid.shifts = o.shifts;
  grid.charts.clear();
  grid.in_control.clear();
  for (size_t i = 0; i < o.groups.size(); ++i) {
    const chart_group& g = o.groups[i];
    const any_chart& base = o.charts[i];
    for (const chart_design& d : g.designs) {
      any_chart c = base;
      set_optimised(c, d.optimised);
      set_solved(c, d.solved);
      grid.charts.push_back(c);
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
    if (opt.name == nullptr) optimised = {0.0};
    for (double x : optimised) {
      any_chart c = base;
      set_optimised(c, x);
      const parameter_design d = design_for_arl0(eval, c, o.arl0);
      progress.update(eval.evaluations());
      if (!d.found) {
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
      grid.in_control.push_back(d.at_value);
    }
  }
  // A comparison states each chart's in-control run length; a design given
  // by its parameters has it computed here.
  if (!grid.ewma_only) {
    for (size_t i = 0; i < grid.charts.size(); ++i) {
      if (grid.in_control[i].ok) continue;
      grid.in_control[i] = eval.evaluate(grid.charts[i], 0.0, false);
      progress.update(eval.evaluations());
    }
  }
  grid.cells.clear();
  grid.cells.reserve(grid.charts.size() * grid.shifts.size());
  for (const any_chart& c : grid.charts) {
    for (double shift : grid.shifts) {
      grid.cells.push_back(eval.evaluate(c, shift, o.measure));
      progress.update(eval.evaluations());
    }
  }
  progress.clear();
  return true;
}

namespace {

// The chart's fields `names` in CSV, each after a comma (`na` for one that
// is not the chart's).
std::string csv_fields(const any_chart& s, std::span<const std::string_view> names, const char* na) {
  std::string f;
  for (const std::string_view name : names) {
    const chart_field_value v = chart_field(s, name);
    f += ',';
    switch (v.kind) {
      case chart_field_value::NONE: f += na; break;
      case chart_field_value::FLAG: f += v.flag ? "1" : "0"; break;
      case chart_field_value::NUMBER:
      case chart_field_value::WORD: f += v.text; break;
    }
  }
  return f;
}

// The same as JSON members (null for a field that is not the chart's).
std::string json_fields(const any_chart& s, std::span<const std::string_view> names) {
  std::string f;
  for (const std::string_view name : names) {
    const chart_field_value v = chart_field(s, name);
    f += ",\"" + std::string(name) + "\":";
    switch (v.kind) {
      case chart_field_value::NONE: f += "null"; break;
      case chart_field_value::FLAG: f += v.flag ? "true" : "false"; break;
      case chart_field_value::NUMBER: f += v.text; break;
      case chart_field_value::WORD: f += "\"" + v.text + "\""; break;
    }
  }
  return f;
}

// The EWMA profile's chart fields: lambda and k, and for a chart other than
// the module's its shape (the barrier null or `na` for a two-sided chart).
std::vector<std::string_view> ewma_field_names(const any_chart& s) {
  if (is_module_chart(s)) return {"lambda", "k"};
  return {"lambda", "k", "sided", "barrier", "head_start", "steady_state"};
}

// The chart fields of a comparison's CSV, after the family.
constexpr std::string_view COMPARISON_CSV_FIELDS[] = {"sided", "lambda",  "k",          "h",           "c",
                                                      "rules", "barrier", "head_start", "steady_state"};

// A comparison's CSV fields of one chart, up to arl0.
std::string comparison_fields_csv(const any_chart& s, const arl_cell& arl0, const char* na, bool exact) {
  return family_option_word(s.family) + csv_fields(s, COMPARISON_CSV_FIELDS, na) + "," +
         (arl0.ok ? run_length_text(arl0.arl, exact) : std::string(na));
}

// A comparison's JSON members of one chart, up to "arl0".
std::string comparison_fields_json(const any_chart& s, const arl_cell& arl0, bool exact) {
  return std::string("\"chart\":\"") + family_option_word(s.family) + "\"" + json_fields(s, chart_json_fields(s)) +
         ",\"arl0\":" + (arl0.ok ? run_length_text(arl0.arl, exact) : "null");
}

}  // namespace

void write_profile_csv(FILE* out, const profile_grid& g, const char* na, bool exact) {
  const bool with_chart = g.ewma_only && !g.charts.empty() && !is_module_chart(g.charts.front());
  if (!g.ewma_only) {
    std::fputs("chart,sided,lambda,k,h,c,rules,barrier,head_start,steady_state,arl0,delta,arl,rel_err,n\n", out);
  } else {
    std::fputs(with_chart ? "lambda,k,sided,barrier,head_start,steady_state,delta,arl,rel_err,n\n"
                          : "lambda,k,delta,arl,rel_err,n\n",
               out);
  }
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const any_chart& s = g.charts[i];
    const std::string fields = g.ewma_only ? csv_fields(s, ewma_field_names(s), na).substr(1)
                                           : comparison_fields_csv(s, g.in_control[i], na, exact);
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      const std::string arl_text = c.ok ? run_length_text(c.arl, exact) : na;
      const std::string err = c.ok ? rel_err_text(c.rel_err, na) : na;
      const std::string n = c.ok || c.n > 0 ? std::to_string(c.n) : na;
      std::fprintf(out, "%s,%s,%s,%s,%s\n", fields.c_str(), shortest(g.shifts[j]).c_str(), arl_text.c_str(),
                   err.c_str(), n.c_str());
    }
  }
}

void write_profile_json(FILE* out, const profile_grid& g, bool exact) {
  std::fputs("[", out);
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const any_chart& s = g.charts[i];
    std::string fields;
    if (g.ewma_only) {
      fields = json_fields(s, ewma_field_names(s)).substr(1);
    } else {
      fields = comparison_fields_json(s, g.in_control[i], exact);
    }
    std::fprintf(out, "%s\n  {%s,\"points\":[", i == 0 ? "" : ",", fields.c_str());
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      const std::string arl_text = c.ok ? run_length_text(c.arl, exact) : "null";
      const std::string err = c.ok ? rel_err_text(c.rel_err, "null") : "null";
      const std::string n = c.ok || c.n > 0 ? std::to_string(c.n) : "null";
      std::fprintf(out, "%s\n    {\"delta\":%s,\"arl\":%s,\"rel_err\":%s,\"n\":%s}", j == 0 ? "" : ",",
                   shortest(g.shifts[j]).c_str(), arl_text.c_str(), err.c_str(), n.c_str());
    }
    std::fputs("]}", out);
  }
  std::fputs("\n]\n", out);
}

void write_chart_list(FILE* out, const profile_grid& g) {
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const arl_cell& a = g.in_control[i];
    std::fprintf(out, "  [%zu] %s, ARL(0) = %s\n", i + 1, chart_title(g.charts[i]).c_str(),
                 a.ok ? run_length_text(a.arl, false).c_str() : ".");
  }
}

void write_profile_text(FILE* out, const profile_grid& g, bool exact, const char* rule_words) {
  const int arl_width = exact ? 24 : 17;
  const int cell_width = arl_width + 10;
  if (!g.ewma_only) {
    std::fprintf(out, "Average run lengths of %zu chart%s, %s\n", g.charts.size(), g.charts.size() == 1 ? "" : "s",
                 rule_words);
    std::fprintf(out, "(shift of the mean in standard deviations; rel_err: the accuracy of each value)\n\n");
    write_chart_list(out, g);
    std::fputs("\n", out);
  } else {
    const std::string chart = g.charts.empty() ? "" : chart_words(g.charts.front());
    if (chart.empty()) {
      std::fprintf(out, "Average run lengths of two-sided EWMA charts, %s\n", rule_words);
    } else {
      std::fprintf(out, "Average run lengths of EWMA charts (%s), %s\n", chart.c_str(), rule_words);
    }
    std::fprintf(out, "(shift of the mean in standard deviations; rel_err: the accuracy of each value)\n\n");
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
  for (size_t i = 0; i < g.charts.size(); ++i) std::fprintf(out, "  %*s %9s", arl_width, "ARL", "rel_err");
  std::fputs("\n", out);
  for (size_t j = 0; j < g.shifts.size(); ++j) {
    std::fprintf(out, "%8.4g", g.shifts[j]);
    for (size_t i = 0; i < g.charts.size(); ++i) {
      const arl_cell& c = g.at(i, j);
      const std::string arl_text = c.ok ? run_length_text(c.arl, exact) : ".";
      const std::string err = c.ok ? rel_err_text(c.rel_err, ".") : ".";
      std::fprintf(out, "  %*s %9s", arl_width, arl_text.c_str(), err.c_str());
    }
    std::fputs("\n", out);
  }
}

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

int run_profile_command(const char* command, const profile_options& o, ewmaarl_session& session, profile_grid& grid) {
  bool any = false;
  for (const chart_group& g : o.groups) {
    any = any || !g.designs.empty() || !g.lambdas.empty() || !g.references.empty() ||
          optimised_parameter(g.family).name == nullptr;
  }
  if (!any) {
    std::fprintf(stderr, "zobekrun %s: no designs: give --design L:K or --arl0 A --lambda L (see zobekrun %s --help)\n",
                 command, command);
    return 2;
  }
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

void report_failed_cells(const char* command, const profile_grid& g) {
  for (size_t i = 0; i < g.charts.size(); ++i) {
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      if (c.ok) continue;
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
