#include "host/cli/profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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
    "                  words L:K after the options are designs too)\n"
    "  --arl0 A        with --lambda: designs whose in-control run length is A\n"
    "  --lambda L[,L...]  the weights of those designs (k found as by design;\n"
    "                  repeatable)\n"
    "  --shifts S      FROM:TO:STEP (TO included) or D[,D...]; default 0:3:0.25\n"
    "  --rule R        accurate (the n-node engine) or 24 (EWMAARL through the\n"
    "                  module; its accuracy is then measured against the engine)\n"
    "  --exact         run lengths with 17 significant digits (default 10)\n";

std::vector<cli_option> profile_option_table(profile_options& o, bool with_output) {
  std::vector<cli_option> t = {
      {"--help", &o.help, true},
      {"-h", &o.help, true},
      {"--exact", &o.exact},
      {"--design", nullptr, false, take_designs, &o.designs, DESIGNS_NEEDS, true},
      {"--arl0", nullptr, false, take_target_arl, &o.arl0, TARGET_ARL_NEEDS},
      {"--lambda", nullptr, false, take_lambdas, &o.lambdas, LAMBDAS_NEEDS, true},
      {"--shifts", nullptr, false, take_shifts, &o.shifts, SHIFTS_NEEDS},
      {"--rule", nullptr, false, take_rule, &o.rule, RULE_NEEDS},
      {"--format", nullptr, false, take_format, &o.format, FORMAT_NEEDS},
      {"--na", nullptr, false, take_missing_text, &o.na, MISSING_TEXT_NEEDS},
      module_path_option(&o.module),
  };
  const chart_option_table chart = chart_option_entries(&o.chart_values);
  t.insert(t.end(), chart.entries.begin(), chart.entries.end());
  if (with_output) t.push_back({"-o", nullptr, false, take_text, &o.output, "a file name"});
  return t;
}

bool parse_profile_options(const char* command, int argc, char** argv, profile_options& o, bool with_output) {
  const std::vector<cli_option> table = profile_option_table(o, with_output);
  const command_syntax syntax{command, table, is_option, 1000000, "too many designs"};
  if (!parse_command_line(argc, argv, syntax, o.arguments)) return false;
  if (o.help) return true;
  for (const char* word : o.arguments) {
    if (!take_designs(word, &o.designs)) {
      std::fprintf(stderr, "zobekrun %s: '%s' is not a design L:K (0 < L <= 1, 0 < K <= 1024)\n", command,
                   escaped_text(word).c_str());
      return false;
    }
  }
  if (!o.lambdas.empty() && !(o.arl0 > 0.0)) {
    std::fprintf(stderr, "zobekrun %s: --lambda needs --arl0 (the in-control run length of its designs)\n", command);
    return false;
  }
  if (o.arl0 > 0.0 && o.lambdas.empty()) {
    std::fprintf(stderr, "zobekrun %s: --arl0 needs --lambda (the weights of its designs)\n", command);
    return false;
  }
  return finish_chart_options(command, o);
}

bool finish_chart_options(const char* command, profile_options& o) {
  if (!chart_options_from(command, o.chart_values, &o.chart)) return false;
  o.eps = o.chart_values.accuracy;
  if (o.rule == arl_rule::RULE_24 && !chart_is_default(o.chart)) {
    std::fprintf(stderr,
                 "zobekrun %s: --rule 24 is the host's two-sided zero-state chart: it takes no --sided upper or "
                 "lower, --head-start or --steady-state\n",
                 command);
    return false;
  }
  return true;
}

std::string chart_words(const ewma_chart_options& c) {
  if (chart_is_default(c)) return "";
  char text[160];
  describe_chart(c, text, sizeof text);
  return text;
}

bool profile_grid::complete() const {
  return std::ranges::all_of(cells, [](const arl_cell& c) { return c.ok; });
}

bool compute_profile(const char* command, const profile_options& o, arl_evaluator& eval, profile_grid& grid) {
  std::string label = std::string("zobekrun ") + command;
  progress_line progress(label.c_str(), "run lengths");
  grid.chart = o.chart;
  grid.designs = o.designs;
  grid.shifts = o.shifts;
  for (double lambda : o.lambdas) {
    const k_design d = find_k(eval, lambda, o.arl0);
    progress.update(eval.evaluations());
    if (!d.found) {
      progress.clear();
      std::fprintf(stderr, "zobekrun %s: lambda = %.10g: %s\n", command, lambda, d.why.c_str());
      return false;
    }
    grid.designs.push_back({lambda, d.k});
  }
  grid.cells.clear();
  grid.cells.reserve(grid.designs.size() * grid.shifts.size());
  for (const chart_design& d : grid.designs) {
    for (double shift : grid.shifts) {
      grid.cells.push_back(eval.evaluate(shift, d.lambda, d.k, o.measure));
      progress.update(eval.evaluations());
    }
  }
  progress.clear();
  return true;
}

std::string shortest(double x) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

std::string run_length_text(double x, bool exact) {
  char text[64];
  std::snprintf(text, sizeof text, exact ? "%.17g" : "%.10g", x);
  return text;
}

std::string rel_err_text(double x, const char* na) {
  if (std::isnan(x)) return na;
  char text[64];
  std::snprintf(text, sizeof text, "%.2e", x);
  return text;
}

namespace {

const char* sided_name(int32_t sided) { return sided == EWMA_UPPER ? "upper" : sided == EWMA_LOWER ? "lower" : "two"; }

}  // namespace

void write_profile_csv(FILE* out, const profile_grid& g, const char* na, bool exact) {
  const bool with_chart = !chart_is_default(g.chart);
  std::string chart_fields;
  if (with_chart) {
    const ewma_chart_options& c = g.chart;
    chart_fields = std::string(",") + sided_name(c.sided) + "," +
                   (c.sided == EWMA_TWO_SIDED ? std::string(na) : shortest(c.barrier)) + "," + shortest(c.head_start) +
                   "," + (c.steady_state ? "1" : "0");
  }
  std::fputs(with_chart ? "lambda,k,sided,barrier,head_start,steady_state,delta,arl,rel_err,n\n"
                        : "lambda,k,delta,arl,rel_err,n\n",
             out);
  for (size_t i = 0; i < g.designs.size(); ++i) {
    const std::string lambda = shortest(g.designs[i].lambda), k = shortest(g.designs[i].k) + chart_fields;
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      const std::string arl = c.ok ? run_length_text(c.arl, exact) : na;
      const std::string err = c.ok ? rel_err_text(c.rel_err, na) : na;
      const std::string n = c.ok || c.n > 0 ? std::to_string(c.n) : na;
      std::fprintf(out, "%s,%s,%s,%s,%s,%s\n", lambda.c_str(), k.c_str(), shortest(g.shifts[j]).c_str(), arl.c_str(),
                   err.c_str(), n.c_str());
    }
  }
}

void write_profile_json(FILE* out, const profile_grid& g, bool exact) {
  std::string chart_fields;
  if (!chart_is_default(g.chart)) {
    const ewma_chart_options& c = g.chart;
    chart_fields = std::string(",\"sided\":\"") + sided_name(c.sided) +
                   "\",\"barrier\":" + (c.sided == EWMA_TWO_SIDED ? std::string("null") : shortest(c.barrier)) +
                   ",\"head_start\":" + shortest(c.head_start) +
                   ",\"steady_state\":" + (c.steady_state ? "true" : "false");
  }
  std::fputs("[", out);
  for (size_t i = 0; i < g.designs.size(); ++i) {
    std::fprintf(out, "%s\n  {\"lambda\":%s,\"k\":%s%s,\"points\":[", i == 0 ? "" : ",",
                 shortest(g.designs[i].lambda).c_str(), shortest(g.designs[i].k).c_str(), chart_fields.c_str());
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      const std::string arl = c.ok ? run_length_text(c.arl, exact) : "null";
      const std::string err = c.ok ? rel_err_text(c.rel_err, "null") : "null";
      const std::string n = c.ok || c.n > 0 ? std::to_string(c.n) : "null";
      std::fprintf(out, "%s\n    {\"delta\":%s,\"arl\":%s,\"rel_err\":%s,\"n\":%s}", j == 0 ? "" : ",",
                   shortest(g.shifts[j]).c_str(), arl.c_str(), err.c_str(), n.c_str());
    }
    std::fputs("]}", out);
  }
  std::fputs("\n]\n", out);
}

void write_profile_text(FILE* out, const profile_grid& g, bool exact, const char* rule_words) {
  const int arl_width = exact ? 24 : 17;
  const int cell_width = arl_width + 10;
  const std::string chart = chart_words(g.chart);
  if (chart.empty()) {
    std::fprintf(out, "Average run lengths of two-sided EWMA charts, %s\n", rule_words);
  } else {
    std::fprintf(out, "Average run lengths of EWMA charts (%s), %s\n", chart.c_str(), rule_words);
  }
  std::fprintf(out, "(shift of the mean in standard deviations; rel_err: the accuracy of each value)\n\n");
  std::fprintf(out, "%8s", "");
  for (const chart_design& d : g.designs) {
    char label[96];
    std::snprintf(label, sizeof label, "lambda=%.10g k=%.10g", d.lambda, d.k);
    std::fprintf(out, "  %*s", cell_width, label);
  }
  std::fprintf(out, "\n%8s", "shift");
  for (size_t i = 0; i < g.designs.size(); ++i) std::fprintf(out, "  %*s %9s", arl_width, "ARL", "rel_err");
  std::fputs("\n", out);
  for (size_t j = 0; j < g.shifts.size(); ++j) {
    std::fprintf(out, "%8.4g", g.shifts[j]);
    for (size_t i = 0; i < g.designs.size(); ++i) {
      const arl_cell& c = g.at(i, j);
      const std::string arl = c.ok ? run_length_text(c.arl, exact) : ".";
      const std::string err = c.ok ? rel_err_text(c.rel_err, ".") : ".";
      std::fprintf(out, "  %*s %9s", arl_width, arl.c_str(), err.c_str());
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

int run_profile_command(const char* command, profile_options& o, ewmaarl_session& session, profile_grid& grid) {
  if (grid.designs.empty() && o.designs.empty() && o.lambdas.empty()) {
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
  arl_evaluator eval(o.rule, o.eps, entry, o.chart);
  if (!compute_profile(command, o, eval, grid)) return 1;
  return 0;
}

void report_failed_cells(const char* command, const profile_grid& g) {
  for (size_t i = 0; i < g.designs.size(); ++i) {
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      if (!c.ok) {
        std::fprintf(stderr, "zobekrun %s: lambda = %.10g, k = %.10g, shift %.10g: %s\n", command, g.designs[i].lambda,
                     g.designs[i].k, g.shifts[j], c.why.c_str());
      }
    }
  }
}

}  // namespace zbk::cli
