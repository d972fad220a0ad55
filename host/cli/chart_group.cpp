/*
 * Sorts the words of a command line into one list per chart, builds the option table that reads
 * each list into a chart_group, and turns a filled group into a chart record. split_chart_groups
 * has to run first, because what --design accepts is fixed when a table is built and so needs the
 * family read ahead. The tables hold pointers into their group, which must not move until parsing
 * is over. Options of other families are read like the rest and refused only in chart_of_group,
 * once the whole group is known. What differs between families in designs and optimised parameters
 * sits in one family_group each, found through group_of.
 */
#include "host/cli/chart_group.h"

#include <cstdio>
#include <cstring>

namespace zbk::cli {

namespace {

// The chart options, and whether each takes a value.
struct group_option {
  const char* name;
  bool value;
};
// Decides which words follow a later --chart into its own list. --accuracy is not here, so it
// stays with the command's words wherever it stands, and parse_further_charts builds its tables
// without it.
constexpr group_option GROUP_OPTIONS[] = {
    {"--chart", true}, {"--lambda", true}, {"--k", true},       {"--design", true},     {"--reference", true},
    {"--interval", true}, {"--rules", true}, {"--limit", true}, {"--sided", true}, {"--barrier", true},
    {"--head-start", true}, {"--steady-state", false},
};

// How many words the chart option at argv[i] takes (0: none of them).
int chart_option_words(int argc, char** argv, int i) {
  for (const group_option& o : GROUP_OPTIONS) {
    const size_t n = std::strlen(o.name);
    // A matching prefix is not yet a match: --lambda-range begins with --lambda, but the character
    // after it is neither the end nor '=', so the loop goes on and the word stays with the
    // command.
    if (std::strncmp(argv[i], o.name, n) != 0) continue;
    // An option that is the last word counts as 1 even if it needs a value, so that the caller's
    // copy loop cannot run past argc.
    if (argv[i][n] == '\0') return o.value && i + 1 < argc ? 2 : 1;
    if (argv[i][n] == '=' && o.value) return 1;
  }
  return 0;
}

// The family named at argv[i] ("--chart F" or "--chart=F"); EWMA when none.
chart_family named_family(int argc, char** argv, int i) {
  const char* value = nullptr;
  if (std::strcmp(argv[i], "--chart") == 0) {
    if (i + 1 < argc) value = argv[i + 1];
  } else {
    value = argv[i] + std::strlen("--chart=");
  }
  chart_family f = chart_family::EWMA;
  // A name that does not exist is passed over here, since the --chart words stay in their list and
  // take_family reads them again during the parse.
  if (value != nullptr) (void)take_family(value, &f);
  return f;
}

bool is_chart_word(const char* word) {
  return std::strcmp(word, "--chart") == 0 || std::strncmp(word, "--chart=", 8) == 0;
}

// An array and not a literal, because the word lists hold char* and a string literal does not
// convert to that. It has static storage, so the lists may keep pointing at it.
char program_stand_in[] = "zobekrun";

// --design of a Shewhart chart: refused, naming what it takes.
bool take_no_designs(const char*, void*) {
  refuse_value("a Shewhart chart is given by --rules and --limit");
  return false;
}

bool is_option(const char* word) { return dashed_word(word); }

// --rules and --limit, remembered as given.
bool take_group_rules(const char* value, void* target) {
  auto* g = static_cast<chart_group*>(target);
  if (!take_rules(value, &g->rules)) return false;
  // The default rules can also be typed out, so only this flag tells chart_of_group that an EWMA
  // or CUSUM chart was given --rules.
  g->rules_given = true;
  return true;
}

bool take_group_limit(const char* value, void* target) {
  auto* g = static_cast<chart_group*>(target);
  if (!take_limit(value, &g->limit)) return false;
  g->limit_given = true;
  return true;
}

// Says that `option` belongs to another family; false.
bool foreign(const char* command, const char* option, const char* family, chart_family given) {
  std::fprintf(stderr, "zobekrun %s: %s is an option of --chart %s, not of --chart %s\n", command, option, family,
               family_option_word(given));
  return false;
}

// What the options of each family's group are: the option that gives the
// optimised parameter's values (and its usage in a message), where they are
// kept, the range a search for the best of them runs over, and what --design
// takes (and what a word that is no design is).
struct family_group {
  const char* optimised_option;
  const char* optimised_usage;
  // Pointers to members, so that one constant record serves whichever chart_group or
  // optimised_ranges it is applied to (g.*optimised_values). Null for a family without an
  // optimised parameter, which the accessors test before applying them.
  std::vector<double> chart_group::*optimised_values;
  number_range optimised_ranges::*range;
  bool (*take_design)(const char*, void*);  // null: the family has no designs
  const char* designs_needs;
  const char* not_a_design;
};

constexpr family_group EWMA_GROUP = {"--lambda",
                                     "--lambda L[,L...]",
                                     &chart_group::lambdas,
                                     &optimised_ranges::lambda,
                                     take_designs,
                                     DESIGNS_NEEDS,
                                     "a design L:K (0 < L <= 1, 0 < K <= 1024)"};
constexpr family_group CUSUM_GROUP = {"--reference",
                                      "--reference K[,K...]",
                                      &chart_group::references,
                                      &optimised_ranges::reference,
                                      take_cusum_designs,
                                      CUSUM_DESIGNS_NEEDS,
                                      "a design K:H (0 <= K <= 1024, 0 < H <= 1024)"};
constexpr family_group SHEWHART_GROUP = {nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         "no designs",
                                         "an option: a Shewhart chart is given by --rules and --limit"};

const family_group& group_of(chart_family f) {
  switch (f) {
    case chart_family::CUSUM: return CUSUM_GROUP;
    case chart_family::SHEWHART: return SHEWHART_GROUP;
    case chart_family::EWMA: break;
  }
  return EWMA_GROUP;
}

}  // namespace

const char* const CHART_FAMILY_HELP =
    "  --chart F       the chart: ewma (default), cusum or shewhart\n"
    "  --rules R       Shewhart: the runs rules as digits, any of 1234 (default\n"
    "                  1): 1 one point beyond C; 2 two of three in a row beyond\n"
    "                  2C/3 on one side; 3 four of five beyond C/3 on one side;\n"
    "                  4 eight in a row on one side of the centre line\n"
    "  --limit C       Shewhart: the control limits at +-C standard deviations\n"
    "                  (default 3)\n";

const char* const FAMILY_SHAPE_HELP =
    "For a CUSUM chart --sided is upper by default (two: an upper and a lower\n"
    "chart with the same K and H, combined by the standard relations, exact\n"
    "while H <= 2K), --head-start S starts the statistic at S (fast initial\n"
    "response, 0 <= S < H), and --steady-state is for one side; --barrier is\n"
    "EWMA's alone. A Shewhart chart takes --steady-state alone.\n";

chart_command_line split_chart_groups(int argc, char** argv) {
  chart_command_line line;
  line.main.push_back(argc > 0 ? argv[0] : program_stand_in);
  // The first chart has its family before any --chart is seen; the first --chart replaces this
  // entry and later ones append. Hence families[i + 1] belongs to charts[i].
  line.families.push_back(chart_family::EWMA);
  int charts = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    // The "--" itself is passed on too, and from there on even --chart is an ordinary word of the
    // command.
    if (!options_end && std::strcmp(argv[i], "--") == 0) options_end = true;
    if (options_end) {
      line.main.push_back(argv[i]);
      continue;
    }
    if (is_chart_word(argv[i])) {
      ++charts;
      if (charts == 1) {
        line.families[0] = named_family(argc, argv, i);
      } else {
        line.families.push_back(named_family(argc, argv, i));
        line.charts.emplace_back(1, program_stand_in);
      }
    }
    const int words = chart_option_words(argc, argv, i);
    // With "--chart ewma --lambda 0.1 --chart cusum --reference 0.5 --arl0 370", main gets --chart
    // ewma --lambda 0.1 --arl0 370 and charts[0] gets --chart cusum --reference 0.5. The reference
    // is taken after the emplace_back above, which may move the lists.
    std::vector<char*>& to = charts >= 2 && words > 0 ? line.charts.back() : line.main;
    const int taken = words > 0 ? words : 1;
    for (int j = 0; j < taken; ++j) to.push_back(argv[i + j]);
    // Skips the value just copied, so a value is not itself examined as an option; the loop's ++i
    // accounts for the option word.
    i += taken - 1;
  }
  return line;
}

std::vector<cli_option> chart_group_entries(chart_group& g, chart_family family, bool with_designs,
                                            bool with_accuracy) {
  std::vector<cli_option> t = {
      {"--chart", nullptr, false, take_family, &g.family, FAMILY_NEEDS},
      {"--lambda", nullptr, false, take_lambdas, &g.lambdas, LAMBDAS_NEEDS, true},
      {"--k", nullptr, false, take_widths, &g.ks, K_VALUES_NEEDS, true},
      {"--reference", nullptr, false, take_references, &g.references, REFERENCES_NEEDS, true},
      {"--interval", nullptr, false, take_widths, &g.intervals, INTERVALS_NEEDS, true},
      {"--rules", nullptr, false, take_group_rules, &g, RULES_NEEDS},
      {"--limit", nullptr, false, take_group_limit, &g, LIMIT_NEEDS},
  };
  if (with_designs) {
    const family_group& f = group_of(family);
    if (f.take_design != nullptr) {
      t.push_back({"--design", nullptr, false, f.take_design, &g.designs, f.designs_needs, true});
    } else {
      // --design stays in the table for a family without designs, so that it is refused with the
      // reason and not as an unknown option.
      t.push_back({"--design", nullptr, false, take_no_designs, nullptr, f.designs_needs, true});
    }
  }
  const chart_option_table shape = chart_option_entries(&g.shape);
  // --accuracy is the last entry of chart_option_entries, and stopping one short of the end leaves
  // it out. A new entry there must go before it.
  t.insert(t.end(), shape.entries.begin(), shape.entries.end() - (with_accuracy ? 0 : 1));
  return t;
}

std::vector<cli_option> chart_argument_entries(chart_group& g, chart_family family) {
  std::vector<cli_option> t = chart_group_entries(g, family, false, true);
  // Works on the full table of the family, without --design and with --accuracy. The four
  // parameter options go for every family, --rules and --limit for EWMA alone.
  std::erase_if(t, [family](const cli_option& o) {
    return std::strcmp(o.name, "--lambda") == 0 || std::strcmp(o.name, "--reference") == 0 ||
           std::strcmp(o.name, "--k") == 0 || std::strcmp(o.name, "--interval") == 0 ||
           (family == chart_family::EWMA &&
            (std::strcmp(o.name, "--rules") == 0 || std::strcmp(o.name, "--limit") == 0));
  });
  return t;
}

bool parse_further_charts(const char* command, const chart_command_line& line, std::vector<chart_group>& groups,
                          bool with_designs) {
  // Sized once before the loop, since each table points into its element of groups. A table built
  // earlier on groups[0] would be left dangling if this reallocates. groups[0] itself is not
  // parsed here.
  groups.resize(line.charts.size() + 1);
  for (size_t i = 0; i < line.charts.size(); ++i) {
    chart_group& g = groups[i + 1];
    const std::vector<cli_option> table = chart_group_entries(g, line.families[i + 1], with_designs, false);
    const command_syntax syntax{command, table, is_option, 0, "a chart takes no arguments"};
    // A copy, because the line is const and the parser wants a plain char**.
    std::vector<char*> words = line.charts[i];
    std::vector<const char*> arguments;
    if (!parse_command_line(static_cast<int>(words.size()), words.data(), syntax, arguments)) return false;
  }
  return true;
}

const char* optimised_option(chart_family f) { return group_of(f).optimised_option; }

const char* optimised_usage(chart_family f) { return group_of(f).optimised_usage; }

const std::vector<double>& optimised_values(const chart_group& g) {
  // Static, so that the reference returned for a family without an optimised parameter outlives
  // the call.
  static const std::vector<double> none;
  const family_group& f = group_of(g.family);
  return f.optimised_values != nullptr ? g.*f.optimised_values : none;
}

const number_range& optimised_range(const optimised_ranges& r, chart_family f) {
  const family_group& group = group_of(f);
  // Shewhart has no range; the lambda range is returned only because a reference must refer to
  // something. A null optimised_option tells this case apart.
  return group.range != nullptr ? r.*group.range : r.lambda;
}

std::vector<cli_option> optimised_range_entries(optimised_ranges& r) {
  return {
      {"--lambda-range", nullptr, false, take_lambda_range, &r.lambda, LAMBDA_RANGE_NEEDS},
      {"--reference-range", nullptr, false, take_reference_range, &r.reference, REFERENCE_RANGE_NEEDS},
  };
}

bool take_family_design(chart_family f, const char* word, std::vector<chart_design>& designs, const char** why) {
  const family_group& group = group_of(f);
  *why = group.not_a_design;
  // The null test comes first, so a Shewhart word is refused without a call. The reason is set
  // beforehand even when the word is taken, and means something only on false.
  return group.take_design != nullptr && group.take_design(word, &designs);
}

// `out` is written only when every check has passed. Neither --k nor --interval reaches the record
// here, so the solved parameter keeps the record's default. With several faults, the first check
// in the family's order is the one reported.
bool chart_of_group(const char* command, const chart_group& g, any_chart* out) {
  const chart_option_values& v = g.shape;
  any_chart c;
  c.family = g.family;
  switch (g.family) {
    case chart_family::EWMA: {
      if (!g.references.empty()) return foreign(command, "--reference", "cusum", g.family);
      if (!g.intervals.empty()) return foreign(command, "--interval", "cusum", g.family);
      if (g.rules_given) return foreign(command, "--rules", "shewhart", g.family);
      if (g.limit_given) return foreign(command, "--limit", "shewhart", g.family);
      ewma_chart_options o;
      if (!chart_options_from(command, v, &o)) return false;
      c.ewma.sided = o.sided;
      c.ewma.barrier = o.barrier;
      c.ewma.head_start = o.head_start;
      c.ewma.steady_state = o.steady_state;
      break;
    }
    case chart_family::CUSUM:
      if (!g.lambdas.empty()) return foreign(command, "--lambda", "ewma", g.family);
      if (!g.ks.empty()) return foreign(command, "--k", "ewma", g.family);
      if (v.barrier_given) return foreign(command, "--barrier", "ewma", g.family);
      if (g.rules_given) return foreign(command, "--rules", "shewhart", g.family);
      if (g.limit_given) return foreign(command, "--limit", "shewhart", g.family);
      // This repeats a check of chart_options_from, which only EWMA charts go through. A head
      // start of 0 counts as none, so --head-start 0 with --steady-state passes.
      if (v.steady_state && v.head_start != 0.0) {
        std::fprintf(stderr, "zobekrun %s: --head-start and --steady-state exclude each other\n", command);
        return false;
      }
      // The stored side is two-sided when --sided was not given, hence the flag. take_sided stores
      // EWMA_* constants that are read here as CHART_*, so the two sets must keep equal values.
      c.cusum.sided = v.sided_given ? v.sided : CHART_UPPER;
      if (c.cusum.sided == CHART_TWO_SIDED && v.steady_state) {
        std::fprintf(stderr,
                     "zobekrun %s: the two-sided CUSUM chart has no steady state here (--sided upper or lower)\n",
                     command);
        return false;
      }
      c.cusum.head_start = v.head_start;
      c.cusum.steady_state = v.steady_state;
      // Only the first value of a list enters the record, so --reference 0.5,1 gives k = 0.5; with
      // no value the record's default stays.
      if (!g.references.empty()) c.cusum.k = g.references.front();
      break;
    case chart_family::SHEWHART:
      if (!g.lambdas.empty()) return foreign(command, "--lambda", "ewma", g.family);
      if (!g.references.empty()) return foreign(command, "--reference", "cusum", g.family);
      if (!g.ks.empty()) return foreign(command, "--k", "ewma", g.family);
      if (!g.intervals.empty()) return foreign(command, "--interval", "cusum", g.family);
      if (v.sided_given) {
        std::fprintf(stderr, "zobekrun %s: a Shewhart chart has both limits: it takes no --sided\n", command);
        return false;
      }
      if (v.barrier_given) return foreign(command, "--barrier", "ewma", g.family);
      if (v.head_start != 0.0) {
        std::fprintf(stderr, "zobekrun %s: a Shewhart chart has no head start\n", command);
        return false;
      }
      // Copied without looking at the flags, since the group already starts with the family's
      // defaults.
      c.shewhart.rules = g.rules;
      c.shewhart.limit = g.limit;
      c.shewhart.steady_state = v.steady_state;
      break;
  }
  if (g.family == chart_family::EWMA && !g.lambdas.empty()) c.ewma.lambda = g.lambdas.front();
  *out = c;
  return true;
}

}  // namespace zbk::cli
