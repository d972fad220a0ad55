// The CUSUM chart against the independent Markov-chain references of
// tools/cusum_reference.py and tools/cusum_two_sided_reference.py, its
// published values, and its domain.
#include "charts/cusum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// The rounding of the comparison itself, relative to the value.
constexpr double SLACK = 0x1p-50;

// One line of tests/data/cusum_reference.txt.
struct ref_line {
  int32_t sided;
  double k, h, s, delta;
  std::string quantity;  // arl sf q ssarl
  double arg;            // sf: N; q: alpha
  double value;
  double err;  // absolute; for q the distance of the level from the survival at q and q - 1
};

int32_t side_of(const char* word) {
  if (std::strcmp(word, "upper") == 0) return CHART_UPPER;
  if (std::strcmp(word, "lower") == 0) return CHART_LOWER;
  return CHART_TWO_SIDED;
}

std::vector<ref_line> load_reference() {
  std::vector<ref_line> rows;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/cusum_reference.txt", "r");
  if (f == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    char side[16];
    char quantity[16];
    char arg[32];
    unsigned long long u[5];
    double err = 0.0;
    if (std::sscanf(line, "%15s %llx %llx %llx %llx %15s %31s %llx %lf", side, &u[0], &u[1], &u[2], &u[3], quantity,
                    arg, &u[4], &err) != 9) {
      continue;
    }
    ref_line r;
    r.sided = side_of(side);
    r.k = from_bits(u[0]);
    r.h = from_bits(u[1]);
    r.s = from_bits(u[2]);
    r.delta = from_bits(u[3]);
    r.quantity = quantity;
    r.arg = r.quantity == "q" ? from_bits(std::strtoull(arg, nullptr, 16)) : std::strtod(arg, nullptr);
    r.value = from_bits(u[4]);
    r.err = err;
    rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

cusum_chart chart_of(const ref_line& r) {
  cusum_chart c;
  c.k = r.k;
  c.h = r.h;
  c.sided = r.sided;
  c.head_start = r.s;
  c.steady_state = r.quantity == "ssarl";
  return c;
}

struct cusum_fixture : ::testing::Test {
  static const std::vector<ref_line>& reference() {
    static const std::vector<ref_line> rows = load_reference();
    return rows;
  }
  rl_accuracy acc;
  std::vector<double> work;
  cusum_fixture() {
    acc.eps = 1e-12;
    work.resize(static_cast<size_t>(rl_distribution_work_doubles(cusum_chart{}, acc, 4096)));
  }
  int64_t size() const { return static_cast<int64_t>(work.size()); }
  chart_arl_result arl_of(const cusum_chart& c, double delta, const rl_accuracy& a) {
    chart_arl_result r{};
    arl(c, delta, a, work.data(), size(), &r);
    return r;
  }
};

using Cusum = cusum_fixture;

// The run lengths (zero state, head start, steady state, two-sided by the
// relations) within the reference's own error (an error bound, checked
// against a 45-digit Nystrom solution by tools/cusum_nystrom_check.py) and
// the engine's estimate.
TEST_F(Cusum, RunLengthsAgreeWithTheMarkovChainReference) {
  const auto& rows = reference();
  ASSERT_GT(rows.size(), 3000u);
  int32_t checked = 0;
  double worst = 0.0;
  std::string worst_line;
  for (const ref_line& r : rows) {
    if (r.quantity != "arl" && r.quantity != "ssarl") continue;
    SCOPED_TRACE(std::to_string(r.sided) + " k " + std::to_string(r.k) + " h " + std::to_string(r.h) + " s " +
                 std::to_string(r.s) + " delta " + std::to_string(r.delta) + " " + r.quantity);
    // The accuracy asked for is one the solve's rounding allows (it grows
    // with the run length: ACCURATE_ARL_ROUNDING_PER_RUN a unit of it).
    rl_accuracy a = acc;
    const double floor = 4.0 * ACCURATE_ARL_ROUNDING_PER_RUN * r.value;
    if (floor > a.eps) a.eps = floor;
    const chart_arl_result got = arl_of(chart_of(r), r.delta, a);
    EXPECT_EQ(got.status, ARL_ENGINE_OK);
    if (got.status != ARL_ENGINE_OK) continue;
    const double allowed = r.err + (got.error + SLACK) * got.arl;
    EXPECT_LE(std::fabs(got.arl - r.value), allowed);
    const double dev = std::fabs(got.arl - r.value) / allowed;
    if (dev > worst) {
      worst = dev;
      worst_line = r.quantity + " side " + std::to_string(r.sided) + " k " + std::to_string(r.k) + " h " +
                   std::to_string(r.h) + " s " + std::to_string(r.s) + " delta " + std::to_string(r.delta) + " value " +
                   std::to_string(r.value);
    }
    ++checked;
  }
  EXPECT_GT(checked, 500);
  std::printf("run lengths: %d values, largest deviation %.3g of the allowed (%s)\n", checked, worst,
              worst_line.c_str());
}

// P(RL > n) at the reference's n, one distribution per design.
TEST_F(Cusum, SurvivalAgreesWithTheMarkovChainReference) {
  const auto& rows = reference();
  std::map<std::tuple<int32_t, double, double, double, double>, std::vector<const ref_line*>> designs;
  for (const ref_line& r : rows) {
    if (r.quantity == "sf") designs[{r.sided, r.k, r.h, r.s, r.delta}].push_back(&r);
  }
  ASSERT_GT(designs.size(), 20u);
  double worst = 0.0;
  int32_t checked = 0;
  std::vector<double> survival;
  std::vector<double> distribution;
  for (const auto& [key, lines] : designs) {
    int64_t upto = 1;
    for (const ref_line* r : lines) upto = static_cast<int64_t>(r->arg) > upto ? static_cast<int64_t>(r->arg) : upto;
    ASSERT_LE(upto, 4096);
    survival.assign(static_cast<size_t>(upto), NaN);
    distribution.assign(static_cast<size_t>(upto), NaN);
    rl_distribution_result res{};
    const cusum_chart c = chart_of(*lines[0]);
    SCOPED_TRACE("k " + std::to_string(c.k) + " h " + std::to_string(c.h) + " s " + std::to_string(c.head_start) +
                 " delta " + std::to_string(lines[0]->delta));
    ASSERT_EQ(
        rl_distribution(c, lines[0]->delta, acc, upto, survival.data(), distribution.data(), work.data(), size(), &res),
        ARL_ENGINE_OK);
    for (const ref_line* r : lines) {
      const auto n = static_cast<size_t>(r->arg);
      EXPECT_LE(std::fabs(survival[n - 1] - r->value), r->err + res.error + SLACK) << "n " << n;
      if (std::fabs(survival[n - 1] - r->value) > worst) worst = std::fabs(survival[n - 1] - r->value);
      ++checked;
    }
  }
  std::printf("survival: %d values, largest absolute deviation %.3g\n", checked, worst);
}

// The quantiles equal the reference's wherever its margin exceeds both
// errors (the engine's level error and the reference's survival error).
TEST_F(Cusum, QuantilesAgreeWithTheMarkovChainReference) {
  const auto& rows = reference();
  std::map<std::tuple<int32_t, double, double, double, double>, std::vector<const ref_line*>> designs;
  std::map<std::tuple<int32_t, double, double, double, double>, double> sf_error;
  for (const ref_line& r : rows) {
    const auto key = std::make_tuple(r.sided, r.k, r.h, r.s, r.delta);
    if (r.quantity == "q") designs[key].push_back(&r);
    if (r.quantity == "sf" && r.err > sf_error[key]) sf_error[key] = r.err;
  }
  ASSERT_GT(designs.size(), 20u);
  int32_t compared = 0;
  for (const auto& [key, lines] : designs) {
    std::vector<double> alpha;
    for (const ref_line* r : lines) alpha.push_back(r->arg);
    const auto count = static_cast<int32_t>(alpha.size());
    std::vector<int64_t> q(alpha.size(), -1);
    std::vector<double> margin(alpha.size(), NaN);
    std::vector<double> level_error(alpha.size(), NaN);
    ASSERT_LE(rl_quantile_work_doubles(cusum_chart{}, acc, count), size());
    rl_quantile_result res{};
    const cusum_chart c = chart_of(*lines[0]);
    SCOPED_TRACE("k " + std::to_string(c.k) + " h " + std::to_string(c.h) + " s " + std::to_string(c.head_start) +
                 " delta " + std::to_string(lines[0]->delta));
    ASSERT_EQ(rl_quantiles(c, lines[0]->delta, acc, alpha.data(), count, q.data(), margin.data(), level_error.data(),
                           work.data(), size(), &res),
              ARL_ENGINE_OK);
    const double ref_error = sf_error.count(key) != 0 ? sf_error.at(key) : 1e-9;
    for (int32_t i = 0; i < count; ++i) {
      const ref_line& r = *lines[static_cast<size_t>(i)];
      if (r.err > level_error[static_cast<size_t>(i)] + SLACK && r.err > ref_error) {
        EXPECT_EQ(q[static_cast<size_t>(i)], static_cast<int64_t>(r.value)) << "alpha " << r.arg;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
  std::printf("quantiles: %d compared\n", compared);
}

// The exact two-sided scheme (a chain on both statistics) against the
// relations (k = 0.25, h = 8, delta = 2 from h/2 takes the far side from its
// excursions, its run length from zero beyond 4e15): where they are exact (zero start and a head start of h/2 here)
// the relation's value is the exact one within the chain's error; beyond (a
// head start of 3h/4) the relation is what the field's tables use, and it
// equals the one-sided references' relation value.
TEST_F(Cusum, TwoSidedRelationsAgainstTheExactScheme) {
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/cusum_two_sided_reference.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int32_t exact_checked = 0;
  int32_t relation_checked = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    unsigned long long u[6];
    double exact_err = 0.0;
    double rel_diff = 0.0;
    if (std::sscanf(line, "%llx %llx %llx %llx %llx %lf %llx %lf", &u[0], &u[1], &u[2], &u[3], &u[4], &exact_err, &u[5],
                    &rel_diff) != 8) {
      continue;
    }
    cusum_chart c;
    c.k = from_bits(u[0]);
    c.h = from_bits(u[1]);
    c.head_start = from_bits(u[2]);
    c.sided = CHART_TWO_SIDED;
    const double delta = from_bits(u[3]);
    const double exact = from_bits(u[4]);
    const double relation = from_bits(u[5]);
    SCOPED_TRACE(line);
    const chart_arl_result got = arl_of(c, delta, acc);
    ASSERT_EQ(got.status, ARL_ENGINE_OK);
    // The relation column is made as the two-sided lines of
    // tools/cusum_reference.py are, whose stated errors are below 4.1e-12
    // relative for run lengths below 1e5.
    EXPECT_LE(std::fabs(got.arl - relation), (4.1e-12 + got.error + SLACK) * got.arl);
    ++relation_checked;
    if (c.head_start <= 0.5 * c.h) {
      EXPECT_LE(std::fabs(got.arl - exact), exact_err + (got.error + SLACK) * got.arl);
      ++exact_checked;
    } else {
      EXPECT_GT(std::fabs(got.arl - exact), exact_err + got.error * got.arl);  // the relation is not the scheme here
    }
  }
  std::fclose(f);
  EXPECT_GT(exact_checked, 20);
  EXPECT_GT(relation_checked, 30);
}

// Published values (k = 0.5), one-sided upper and two-sided zero state.
TEST_F(Cusum, PublishedRunLengths) {
  struct row {
    double h, delta;
    int32_t sided;
    double arl;
  };
  const row rows[] = {
      {4.0, 0.0, CHART_UPPER, 335.3675776}, {4.0, 0.0, CHART_TWO_SIDED, 167.6837888},
      {5.0, 0.0, CHART_UPPER, 930.8870121}, {4.0, 1.0, CHART_UPPER, 8.38320213},
      {5.0, 1.0, CHART_UPPER, 10.3759753},  {4.0, -1.0, CHART_LOWER, 8.38320213},
  };
  for (const row& r : rows) {
    cusum_chart c;
    c.k = 0.5;
    c.h = r.h;
    c.sided = r.sided;
    const chart_arl_result got = arl_of(c, r.delta, acc);
    ASSERT_EQ(got.status, ARL_ENGINE_OK);
    EXPECT_NEAR(got.arl, r.arl, 6e-10 * r.arl) << "h " << r.h << " delta " << r.delta;
  }
}

// Arguments outside the domain are a status, never a number, for every
// quantity; the two-sided chart has no distribution, quantiles or steady
// state.
TEST_F(Cusum, DomainAndStatuses) {
  struct row {
    const char* what;
    double k, h, s, delta;
    int32_t sided;
    bool steady;
    int32_t arl_status;
    int32_t dist_status;
  };
  constexpr int32_t OK = ARL_ENGINE_OK;
  constexpr int32_t BAD = ARL_ENGINE_BAD_ARGUMENT;
  const row rows[] = {
      {"k = 0", 0.0, 4.0, 0.0, 0.0, CHART_UPPER, false, OK, OK},
      {"k < 0", -0x1p-1074, 4.0, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"k beyond 1024", 1024.5, 4.0, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"k NaN", NaN, 4.0, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"h = 0", 0.5, 0.0, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"h beyond 1024", 0.5, 1024.5, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"h infinite", 0.5, INF, 0.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"head start h", 0.5, 4.0, 4.0, 0.0, CHART_UPPER, false, BAD, BAD},
      {"head start below 0", 0.5, 4.0, -0.5, 0.0, CHART_LOWER, false, BAD, BAD},
      {"head start just below h", 0.5, 4.0, 3.999, 0.0, CHART_UPPER, false, OK, OK},
      {"delta beyond 1024", 0.5, 4.0, 0.0, -1024.5, CHART_LOWER, false, BAD, BAD},
      {"delta NaN", 0.5, 4.0, 0.0, NaN, CHART_TWO_SIDED, false, BAD, BAD},
      {"steady state with a head start", 0.5, 4.0, 1.0, 0.0, CHART_UPPER, true, BAD, BAD},
      {"no such side", 0.5, 4.0, 0.0, 0.0, 3, false, BAD, BAD},
      {"two-sided", 0.5, 4.0, 0.0, 0.0, CHART_TWO_SIDED, false, OK, BAD},
      {"two-sided steady state", 0.5, 4.0, 0.0, 0.0, CHART_TWO_SIDED, true, BAD, BAD},
      {"two-sided h > 2k, head start", 0.25, 8.0, 4.0, 0.5, CHART_TWO_SIDED, false, OK, BAD},
      {"small h", 0.5, 0x1p-20, 0.0, 0.0, CHART_UPPER, false, OK, OK},
  };
  std::vector<double> survival(8, NaN);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    cusum_chart c;
    c.k = r.k;
    c.h = r.h;
    c.head_start = r.s;
    c.sided = r.sided;
    c.steady_state = r.steady;
    const chart_arl_result got = arl_of(c, r.delta, acc);
    EXPECT_EQ(got.status, r.arl_status);
    if (r.arl_status == OK) {
      EXPECT_GE(got.arl, 1.0);
      EXPECT_LE(got.error, acc.eps);
    } else {
      EXPECT_TRUE(std::isnan(got.arl));
    }
    rl_distribution_result d{};
    EXPECT_EQ(rl_distribution(c, r.delta, acc, 8, survival.data(), nullptr, work.data(), size(), &d), r.dist_status);
    int64_t q = 0;
    double margin = NaN;
    const double alpha = 0.5;
    rl_quantile_result qr{};
    EXPECT_EQ(rl_quantiles(c, r.delta, acc, &alpha, 1, &q, &margin, nullptr, work.data(), size(), &qr), r.dist_status);
  }
}

// Under the module control state (overflow, division by zero and invalid
// operations trap): the two-sided chart at shifts whose far side never
// signals in any double's count, its step's tail Phi(-|delta| - k) below
// 2^-1020 or underflowed to 0 (|delta| + k beyond 37.5 and 38.5), runs
// without a fault and is its near side's chart, bit for bit.
TEST_F(Cusum, TwoSidedFarShiftsRunWithoutAFault) {
  struct row {
    double k, h, delta;
  };
  const row rows[] = {
      {0.5, 4.0, 40.0},
      {0.5, 4.0, -40.0},
      {0.0, 4.0, 37.6},
      {0.5, 4.0, 37.2},
      {0x1.ae147ae147ae1p-2, 0x1.56e1fc2f8f359p-997, -512.0},
      {0.0, 0x1p-1000, 1024.0},
      {1024.0, 4.0, -1024.0},
      {1024.0, 4.0, 1024.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "k " << r.k << " h " << r.h << " delta " << r.delta);
    cusum_chart two;
    two.k = r.k;
    two.h = r.h;
    two.sided = CHART_TWO_SIDED;
    cusum_chart near = two;
    near.sided = r.delta >= 0.0 ? CHART_UPPER : CHART_LOWER;
    chart_arl_result got{};
    chart_arl_result side{};
    const host::guarded_outcome g = host::run_guarded_fn([&] {
      arl(two, r.delta, acc, work.data(), size(), &got);
      arl(near, r.delta, acc, work.data(), size(), &side);
    });
    ASSERT_FALSE(g.faulted) << std::hex << g.code;
    ASSERT_EQ(side.status, ARL_ENGINE_OK);
    EXPECT_EQ(got.status, ARL_ENGINE_OK);
    EXPECT_EQ(as_bits(got.arl), as_bits(side.arl));
    EXPECT_LE(got.error, acc.eps);
  }
}

// Where the relation's error stays beyond eps after the second, finer pass
// (here a side's solve fails in it, its rounding beyond the finer eps), the
// call is IMPRECISE and keeps no value: the first pass's ARL does not stay
// in the record, and its error is the relation's, beyond eps.
TEST_F(Cusum, TwoSidedImpreciseKeepsNoValue) {
  struct row {
    const char* what;
    double k, h, s, delta, eps;
    int32_t start_panels, max_nodes;
  };
  // (Accuracies finer than the double kernel takes: the long double solve's
  // rounding is what exceeds eps.)
  const row rows[] = {
      {"zero start", 1.5, 0x1.ff7d7d7cp+2, 0.0, -0x1.2cdcd2bp-2, 0x1.90c9c79e7a27p-31, 0, 141},
      {"head start", 0x1.50fe7e49p+0, 0x1.53535352p+2, 0x1.03cbc67d7ab2cp+0, 0.0, 0x1.c0ec1989287e7p-41, 5, 123},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    cusum_chart c;
    c.k = r.k;
    c.h = r.h;
    c.head_start = r.s;
    c.sided = CHART_TWO_SIDED;
    rl_accuracy a;
    a.eps = r.eps;
    a.start_panels = r.start_panels;
    a.max_nodes = r.max_nodes;
    chart_arl_result got{};
    const host::guarded_outcome g =
        host::run_guarded_fn([&] { arl(c, r.delta, a, work.data(), arl_work_doubles(c, a), &got); });
    ASSERT_FALSE(g.faulted) << std::hex << g.code;
    EXPECT_EQ(got.status, ARL_ENGINE_IMPRECISE) << got.error << " " << got.nodes;
    EXPECT_TRUE(std::isnan(got.arl)) << got.arl;
    EXPECT_GT(got.error, a.eps);
    EXPECT_TRUE(std::isfinite(got.error));
  }
}

// A work area one double short is refused before any work.
TEST_F(Cusum, SmallWork) {
  cusum_chart c;
  c.sided = CHART_TWO_SIDED;
  chart_arl_result r{};
  EXPECT_EQ(arl(c, 0.0, acc, work.data(), arl_work_doubles(c, acc) - 1, &r), ARL_ENGINE_SMALL_WORK);
  EXPECT_TRUE(std::isnan(r.arl));
}

}  // namespace
}  // namespace zbk
