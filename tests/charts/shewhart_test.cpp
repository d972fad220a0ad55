#include "charts/shewhart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "numeric/normal_cdf.h"

namespace zbk {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

uint32_t rules_of(const char* digits) {
  uint32_t r = 0;
  for (const char* p = digits; *p != '\0'; ++p) r |= 1u << (*p - '1');
  return r;
}

shewhart_chart chart(const char* rules, double c = 3.0, bool steady = false) {
  shewhart_chart ch;
  ch.rules = rules_of(rules);
  ch.limit = c;
  ch.steady_state = steady;
  return ch;
}

// Work for every call of the family on the largest chain.
struct shewhart_fixture : ::testing::Test {
  std::vector<double> work = std::vector<double>(static_cast<size_t>(arl_work_doubles(chart("1234"), rl_accuracy{})));
  int64_t size() const { return static_cast<int64_t>(work.size()); }

  chart_arl_result arl_of(const shewhart_chart& ch, double delta, const rl_accuracy& acc = rl_accuracy{}) {
    chart_arl_result r;
    arl(ch, delta, acc, work.data(), size(), &r);
    return r;
  }
};

using Shewhart = shewhart_fixture;

// tests/data/runs_rules_reference.txt (tools/runs_rules_reference.py): an
// absorbing chain on the raw window of the last points, a different state
// set from the library's minimal one, with its own error per value.
struct reference_row {
  std::string rules;
  double c, delta;
  std::string quantity;
  double arg, value, err;
};

std::vector<reference_row> load_reference() {
  std::vector<reference_row> rows;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/runs_rules_reference.txt", "r");
  if (f == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    char rules[8], quantity[8], arg[32];
    unsigned long long u[3];
    double err = 0.0;
    if (std::sscanf(line, "%7s %llx %llx %7s %31s %llx %lf", rules, &u[0], &u[1], quantity, arg, &u[2], &err) != 7) {
      continue;
    }
    reference_row r;
    r.rules = rules;
    r.c = from_bits(u[0]);
    r.delta = from_bits(u[1]);
    r.quantity = quantity;
    r.arg = r.quantity == "q" ? from_bits(std::strtoull(arg, nullptr, 16)) : std::strtod(arg, nullptr);
    r.value = from_bits(u[2]);
    r.err = err;
    rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

TEST_F(Shewhart, EveryQuantityAgreesWithTheIndependentReference) {
  const auto rows = load_reference();
  ASSERT_GT(rows.size(), 2000u);
  using key = std::tuple<std::string, double, double>;
  constexpr int64_t UPTO = 1000;
  std::map<key, std::vector<double>> survival;
  std::map<key, rl_distribution_result> dist;
  std::vector<double> dwork(static_cast<size_t>(rl_distribution_work_doubles(chart("1234"), rl_accuracy{}, UPTO)));
  double worst_arl = 0.0;  // relative
  double worst_sf = 0.0;   // absolute
  int tails = 0;
  int checked[3] = {0, 0, 0};
  for (const reference_row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rules << " c " << r.c << " delta " << r.delta << " " << r.quantity << " "
                                    << r.arg);
    const shewhart_chart ch = chart(r.rules.c_str(), r.c);
    const key id{r.rules, r.c, r.delta};
    if (r.quantity == "arl") {
      const chart_arl_result a = arl_of(ch, r.delta);
      ASSERT_EQ(a.status, ARL_ENGINE_OK);
      const double dev = std::fabs(a.arl - r.value) / r.value;
      EXPECT_LE(dev, a.error + r.err) << a.arl << " vs " << r.value;
      EXPECT_LT(a.error, 1e-13);
      worst_arl = dev > worst_arl ? dev : worst_arl;
      ++checked[0];
    } else if (r.quantity == "sf") {
      auto it = survival.find(id);
      if (it == survival.end()) {
        std::vector<double> s(UPTO);
        rl_distribution_result d;
        ASSERT_EQ(rl_distribution(ch, r.delta, rl_accuracy{}, UPTO, s.data(), nullptr, dwork.data(),
                                  static_cast<int64_t>(dwork.size()), &d),
                  ARL_ENGINE_OK);
        if (d.tail_from > 0) ++tails;
        it = survival.emplace(id, s).first;
        dist.emplace(id, d);
      }
      const double ours = it->second[static_cast<size_t>(r.arg) - 1];
      const double dev = std::fabs(ours - r.value);
      EXPECT_LE(dev, dist[id].error + r.err + 1e-16) << ours << " vs " << r.value;
      worst_sf = dev > worst_sf ? dev : worst_sf;
      ++checked[1];
    } else {
      int64_t q = 0;
      double margin = 0.0;
      double level_error = 0.0;
      rl_quantile_result qr;
      ASSERT_EQ(rl_quantiles(ch, r.delta, rl_accuracy{}, &r.arg, 1, &q, &margin, &level_error, work.data(), size(),
                             &qr),
                ARL_ENGINE_OK);
      EXPECT_EQ(static_cast<double>(q), r.value);
      // The reference's margin, measured on its survival and printed to two
      // digits, is the same distance (but for q = 1, where it counts the
      // distance from P(RL <= 0) = 0 too).
      if (q > 1) {
        EXPECT_NEAR(margin, r.err, 0.05 * r.err + level_error);
      }
      EXPECT_LT(level_error, margin);  // every reference quantile is certain here
      ++checked[2];
    }
  }
  EXPECT_EQ(checked[0], 135);
  EXPECT_EQ(checked[1], 135 * 13);
  EXPECT_EQ(checked[2], 135 * 3);
  EXPECT_GT(tails, 50);  // most distributions up to 1000 end on the geometric tail
  std::printf("largest deviation from the reference: ARL %.2e relative, P(RL > n) %.2e absolute\n", worst_arl,
              worst_sf);
}

// The published in-control ARLs at c = 3, to their printed digits.
TEST_F(Shewhart, PublishedInControlRunLengths) {
  const struct {
    const char* rules;
    double arl;
  } cases[] = {{"1", 370.40}, {"12", 225.44}, {"13", 166.05}, {"14", 152.73}, {"1234", 91.75}};
  for (const auto& c : cases) {
    const chart_arl_result r = arl_of(chart(c.rules), 0.0);
    ASSERT_EQ(r.status, ARL_ENGINE_OK) << c.rules;
    EXPECT_NEAR(r.arl, c.arl, 0.005) << c.rules;
  }
}

// The minimal chain's states by rule set (the result's nodes), and the
// rule-1 chart's closed form 1 / (Phi(delta - c) + Phi(-delta - c)), out
// to the widest limits, where the ARL is 1.09e307.
TEST_F(Shewhart, StatesAndTheClosedFormOfRuleOne) {
  const struct {
    const char* rules;
    int32_t states;
  } sets[] = {{"1", 1},    {"2", 7},    {"3", 29},   {"4", 15},   {"12", 7},    {"13", 29},   {"14", 15},  {"23", 71},
              {"24", 43},  {"34", 109}, {"123", 71}, {"124", 43}, {"134", 109}, {"234", 215}, {"1234", 215}};
  for (const auto& s : sets) EXPECT_EQ(arl_of(chart(s.rules), 0.5).nodes, s.states) << s.rules;
  for (double c : {0.001, 1.0, 3.0, 10.0, 37.5}) {
    for (double delta : {0.0, 0.7, -2.5, 40.0}) {
      const chart_arl_result r = arl_of(chart("1", c), delta);
      ASSERT_EQ(r.status, ARL_ENGINE_OK) << c << " " << delta;
      const double closed = 1.0 / (normal_cdf(delta - c) + normal_cdf(-delta - c));
      EXPECT_LE(std::fabs(r.arl - closed), 4e-16 * closed + r.error * closed) << c << " " << delta;
    }
  }
  // The eight-in-a-row rule alone at delta = 0 is 2^8 - 1 = 255.
  const chart_arl_result r4 = arl_of(chart("4"), 0.0);
  EXPECT_NEAR(r4.arl, 255.0, 255.0 * r4.error);
}

// In control, the steady state is the quasi-stationary start: its run length
// is geometric, P(RL > n) = rho^n, and its ARL 1/(1 - rho), with rho from
// the zero-state chain's tail (the right Perron vector, the other side of
// the eigenproblem). Rule 1 has no memory: steady state = zero state.
TEST_F(Shewhart, SteadyStateInControlIsGeometric) {
  std::vector<double> s(50);
  for (const char* rules : {"1", "2", "34", "1234"}) {
    SCOPED_TRACE(rules);
    rl_distribution_result zero;
    ASSERT_EQ(rl_distribution(chart(rules), 0.0, rl_accuracy{}, 50, s.data(), nullptr, work.data(), size(), &zero),
              ARL_ENGINE_OK);
    const chart_arl_result ss = arl_of(chart(rules, 3.0, true), 0.0);
    ASSERT_EQ(ss.status, ARL_ENGINE_OK);
    EXPECT_NEAR(ss.arl * (1.0 - zero.rho), 1.0, 1e-12);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(chart(rules, 3.0, true), 0.0, rl_accuracy{}, 50, s.data(), nullptr, work.data(), size(),
                              &d),
              ARL_ENGINE_OK);
    EXPECT_NEAR(d.mean, ss.arl, 1e-12 * ss.arl);
    for (int n = 1; n <= 50; ++n) EXPECT_NEAR(s[n - 1], std::pow(zero.rho, n), 1e-12) << n;
  }
  EXPECT_NEAR(arl_of(chart("1", 3.0, true), 1.3).arl, arl_of(chart("1"), 1.3).arl, 1e-13 * arl_of(chart("1"), 1.3).arl);
  // Out of control the steady state is shorter than the zero state for the
  // runs rules (the history is already under way).
  EXPECT_LT(arl_of(chart("1234", 3.0, true), 1.0).arl, arl_of(chart("1234"), 1.0).arl);
}

// The distribution: S non-increasing, F non-decreasing, both in [0, 1],
// S + F = 1, and the sum of the survival (through the geometric tail) the
// ARL, on long and short run lengths alike.
TEST_F(Shewhart, DistributionIsMonotoneAndSumsToTheArl) {
  constexpr int64_t UPTO = 20000;
  std::vector<double> s(UPTO);
  std::vector<double> f(UPTO);
  const struct {
    const char* rules;
    double c, delta;
  } cases[] = {{"1234", 3.0, 0.0}, {"234", 3.0, 1.0}, {"3", 3.0, 0.0}, {"24", 2.5, -0.5}, {"4", 3.0, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " " << c.c << " " << c.delta);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(chart(c.rules, c.c), c.delta, rl_accuracy{}, UPTO, s.data(), f.data(), work.data(),
                              size(), &d),
              ARL_ENGINE_OK);
    const chart_arl_result a = arl_of(chart(c.rules, c.c), c.delta);
    EXPECT_EQ(d.mean, a.arl);
    double sum = 1.0;
    for (int64_t n = 0; n < UPTO; ++n) {
      ASSERT_GE(s[n], 0.0);
      ASSERT_LE(f[n], 1.0);
      if (n > 0) {
        ASSERT_LE(s[n], s[n - 1]) << n;
        ASSERT_GE(f[n], f[n - 1]) << n;
      }
      EXPECT_NEAR(s[n] + f[n], 1.0, 1e-14) << n;
      sum += s[n];
    }
    EXPECT_NEAR(sum, a.arl, 1e-11 * a.arl);
  }
  // A small P(RL <= n) keeps its relative accuracy: the first point signals
  // with probability 2 Phi(-c) for rule 1, and with none for rule 4 before
  // the eighth point.
  rl_distribution_result d;
  ASSERT_EQ(rl_distribution(chart("14", 6.0), 0.0, rl_accuracy{}, 8, s.data(), f.data(), work.data(), size(), &d),
            ARL_ENGINE_OK);
  EXPECT_NEAR(f[0], 2.0 * normal_cdf(-6.0), 1e-14 * f[0]);
  ASSERT_EQ(rl_distribution(chart("4"), 0.0, rl_accuracy{}, 8, s.data(), f.data(), work.data(), size(), &d),
            ARL_ENGINE_OK);
  EXPECT_EQ(f[6], 0.0);
  EXPECT_NEAR(f[7], 1.0 / 128.0, 1e-16);
}

// A run length of 1e140 (rule 3 alone at the widest limits): the ARL and the
// tail's ratio keep their relative accuracy, and a quantile far out costs no
// more than the ARL.
TEST_F(Shewhart, LongRunLengths) {
  const shewhart_chart ch = chart("3", 37.5);
  const chart_arl_result a = arl_of(ch, 0.0);
  ASSERT_EQ(a.status, ARL_ENGINE_OK);
  EXPECT_GT(a.arl, 1e100);
  EXPECT_LT(a.error, 1e-10);
  const double alpha[] = {0.5};
  int64_t q = 0;
  double margin = 0.0;
  double level_error = 0.0;
  rl_quantile_result qr;
  ASSERT_EQ(rl_quantiles(ch, 0.0, rl_accuracy{}, alpha, 1, &q, &margin, &level_error, work.data(), size(), &qr),
            ARL_ENGINE_UNUSABLE);  // the median is beyond 2^52 points
  const shewhart_chart shorter = chart("13", 6.0);
  const chart_arl_result b = arl_of(shorter, 0.0);
  ASSERT_EQ(b.status, ARL_ENGINE_OK);
  ASSERT_EQ(rl_quantiles(shorter, 0.0, rl_accuracy{}, alpha, 1, &q, &margin, &level_error, work.data(), size(), &qr),
            ARL_ENGINE_OK);
  // Nearly geometric: the median about ARL ln 2.
  EXPECT_NEAR(static_cast<double>(q), b.arl * std::log(2.0), 10.0 + 1e-9 * b.arl);
}

// Under the module control state (overflow, division by zero and invalid
// operations trap), across the domain's corners: no fault, and every call
// ends with a value or a status that says why not.
TEST_F(Shewhart, TheDomainsCornersRunWithoutAFault) {
  std::vector<double> s(20);
  std::vector<double> f(20);
  const double alpha[] = {0.01, 0.5, 0.999};
  int64_t q[3];
  double margin[3];
  double level_error[3];
  int calls = 0;
  int valued = 0;
  for (const char* rules : {"1", "2", "3", "4", "24", "1234"}) {
    for (double c : {1e-300, 0.01, 3.0, 20.0, SHEWHART_MAX_LIMIT}) {
      for (double delta : {0.0, 1e-300, -0.5, 40.0, -1024.0, 1024.0}) {
        for (bool steady : {false, true}) {
          SCOPED_TRACE(testing::Message() << rules << " c " << c << " delta " << delta << " steady " << steady);
          const shewhart_chart ch = chart(rules, c, steady);
          chart_arl_result a{};
          rl_distribution_result d{};
          rl_quantile_result qr{};
          const host::guarded_outcome g = host::run_guarded_fn([&] {
            arl(ch, delta, rl_accuracy{}, work.data(), size(), &a);
            rl_distribution(ch, delta, rl_accuracy{}, 20, s.data(), f.data(), work.data(), size(), &d);
            rl_quantiles(ch, delta, rl_accuracy{}, alpha, 3, q, margin, level_error, work.data(), size(), &qr);
          });
          ASSERT_FALSE(g.faulted) << std::hex << g.code;
          // Limits of 1e-300 leave the in-control chain all but periodic (a
          // point beyond 2c/3 nearly every time, the sides alternating, the
          // other states 1e-300 likely): its stationary iteration may not
          // settle, and says so.
          const bool degenerate = steady && c < 1e-100;
          for (int32_t status : {a.status, d.status, qr.status}) {
            EXPECT_TRUE(status == ARL_ENGINE_OK || status == ARL_ENGINE_IMPRECISE || status == ARL_ENGINE_UNUSABLE ||
                        (degenerate && status == ARL_ENGINE_NOT_CONVERGED))
                << status;
          }
          calls += 3;
          if (a.status == ARL_ENGINE_OK) {
            ++valued;
            EXPECT_TRUE(a.arl >= 1.0 && a.arl < INF) << a.arl;
          }
          if (d.status == ARL_ENGINE_OK) {
            ++valued;
            if (a.status == ARL_ENGINE_OK) {
              EXPECT_NEAR(d.mean, a.arl, 1e-12 * a.arl);
            }
            for (int n = 0; n < 20; ++n) EXPECT_TRUE(s[n] >= 0.0 && s[n] <= 1.0 && f[n] >= 0.0 && f[n] <= 1.0);
          }
          if (qr.status == ARL_ENGINE_OK) {
            ++valued;
            EXPECT_TRUE(q[0] >= 1 && q[0] <= q[1] && q[1] <= q[2]);
          }
        }
      }
    }
  }
  EXPECT_GT(valued, calls * 3 / 4);
}

// The three calls of the family under the module control state, the
// distribution of 20 values with P(RL <= n), the quantiles at three levels.
struct guarded_calls {
  host::guarded_outcome g;
  chart_arl_result a{};
  rl_distribution_result d{};
  rl_quantile_result q{};
  int32_t a_status = -1, d_status = -1, q_status = -1;  // as returned
};

guarded_calls call_guarded(const shewhart_chart& ch, double delta, const rl_accuracy& acc, std::vector<double>& work,
                           const double* alpha = nullptr) {
  static const double levels[] = {0.01, 0.5, 0.999};
  if (alpha == nullptr) alpha = levels;
  guarded_calls c;
  double s[20];
  double f[20];
  int64_t q[3];
  double margin[3];
  double level_error[3];
  const int64_t n = static_cast<int64_t>(work.size());
  c.g = host::run_guarded_fn([&] {
    c.a_status = arl(ch, delta, acc, work.data(), n, &c.a);
    c.d_status = rl_distribution(ch, delta, acc, 20, s, f, work.data(), n, &c.d);
    c.q_status = rl_quantiles(ch, delta, acc, alpha, 3, q, margin, level_error, work.data(), n, &c.q);
  });
  return c;
}

// Infinities and NaNs, signalling ones too, among the arguments: refused
// with BAD_ARGUMENT by a test of the bit pattern, which cannot fault where
// invalid operations trap, and NaNs in the results.
TEST_F(Shewhart, NonNumbersAreRefusedWithoutAFault) {
  const double snan = from_bits(0x7FF0000000000001);
  const double snan_negative = from_bits(0xFFF0001999999904);
  rl_accuracy base;
  const auto eps = [](double e) {
    rl_accuracy a;
    a.eps = e;
    return a;
  };
  const struct {
    const char* what;
    double c, delta;
    rl_accuracy acc;
    double alpha;  // the middle level
    bool quantiles_only;
  } cases[] = {
      {"infinite limit", INF, 0.0, base, 0.5, false},
      {"negative infinite limit", -INF, 0.0, base, 0.5, false},
      {"signalling NaN limit", snan, 0.0, base, 0.5, false},
      {"negative signalling NaN limit", snan_negative, 0.0, base, 0.5, false},
      {"quiet NaN limit", NaN, 0.0, base, 0.5, false},
      {"infinite delta", 3.0, INF, base, 0.5, false},
      {"negative infinite delta", 3.0, -INF, base, 0.5, false},
      {"signalling NaN delta", 3.0, snan, base, 0.5, false},
      {"infinite eps", 3.0, 0.0, eps(INF), 0.5, false},
      {"signalling NaN eps", 3.0, 0.0, eps(snan), 0.5, false},
      {"signalling NaN level", 3.0, 0.0, base, snan, true},
      {"infinite level", 3.0, 0.0, base, INF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* rules : {"1", "1234"}) {
      const double alpha[] = {0.01, c.alpha, 0.999};
      const guarded_calls r = call_guarded(chart(rules, c.c), c.delta, c.acc, work, alpha);
      ASSERT_FALSE(r.g.faulted) << rules << " " << std::hex << r.g.code;
      const int32_t refused = ARL_ENGINE_BAD_ARGUMENT;
      EXPECT_EQ(r.q_status, refused) << rules;
      EXPECT_EQ(r.q.status, refused) << rules;
      EXPECT_TRUE(std::isnan(r.q.rho));
      if (c.quantiles_only) {
        EXPECT_EQ(r.a_status, ARL_ENGINE_OK);
        EXPECT_EQ(r.d_status, ARL_ENGINE_OK);
        continue;
      }
      EXPECT_EQ(r.a_status, refused) << rules;
      EXPECT_EQ(r.d_status, refused) << rules;
      EXPECT_TRUE(std::isnan(r.a.arl));
      EXPECT_TRUE(std::isnan(r.d.mean) && std::isnan(r.d.rho));
    }
  }
}

// A run length is at least 1. Where nearly every point signals at once the
// label probabilities' rounding may add up to more than 1 and the solve
// give 1 - 2^-53: the ARL and the distribution's mean are then 1, within
// their error estimates of the exact value just above 1.
TEST_F(Shewhart, RunLengthsAreAtLeastOne) {
  const struct {
    const char* rules;
    double c, delta;
    bool steady;
  } cases[] = {
      {"123", 0x1.cdfd7d701cap-328, -0x1.626f7afdp+1, false},
      {"1", 1e-300, 5.0, false},
      {"1", 1e-300, 5.0, true},
      {"1", 1e-99, 5.0, false},
      {"1", 1e-99, -5.0, false},
      {"14", 1e-300, 5.0, false},
      {"1234", 1e-300, -3.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " c " << c.c << " delta " << c.delta << " steady " << c.steady);
    const guarded_calls r = call_guarded(chart(c.rules, c.c, c.steady), c.delta, rl_accuracy{}, work);
    ASSERT_FALSE(r.g.faulted) << std::hex << r.g.code;
    ASSERT_EQ(r.a.status, ARL_ENGINE_OK);
    EXPECT_GE(r.a.arl, 1.0) << std::hexfloat << r.a.arl;
    EXPECT_LE(r.a.arl - 1.0, r.a.error);
    ASSERT_EQ(r.d.status, ARL_ENGINE_OK);
    EXPECT_GE(r.d.mean, 1.0) << std::hexfloat << r.d.mean;
  }
}

// rho and its bracket lie in [0, 1], also for chains that signal at once,
// where rho is 0 to rounding (the bracket 1 - d +- its error would reach
// below 0). For rule 1 alone rho is exactly 1 - 1/ARL.
TEST_F(Shewhart, RhoAndItsBracketLieInZeroToOne) {
  const struct {
    const char* rules;
    double c, delta;
    bool steady;
  } cases[] = {
      {"13", 0x1.56e1fc2f8f359p-997, 1.0, false},
      {"13", 0x0.0004008p-1022, 1.0, true},
      {"1", 1e-300, 0.0, false},
      {"1", 1e-300, -2.77, true},
      {"1", 3.0, 0.0, false},
      {"1", 0.5, 1.0, false},
      {"1234", 1e-300, 40.0, false},
      {"1234", 3.0, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " c " << c.c << " delta " << c.delta << " steady " << c.steady);
    const guarded_calls r = call_guarded(chart(c.rules, c.c, c.steady), c.delta, rl_accuracy{}, work);
    ASSERT_FALSE(r.g.faulted) << std::hex << r.g.code;
    ASSERT_EQ(r.d.status, ARL_ENGINE_OK);
    const rl_distribution_result& d = r.d;
    EXPECT_TRUE(0.0 <= d.rho_lo && d.rho_lo <= d.rho && d.rho <= d.rho_hi && d.rho_hi <= 1.0)
        << std::hexfloat << d.rho << " in [" << d.rho_lo << ", " << d.rho_hi << "]";
    if (std::strcmp(c.rules, "1") == 0) {
      ASSERT_EQ(r.a.status, ARL_ENGINE_OK);
      const double exact = 1.0 - 1.0 / r.a.arl;
      EXPECT_TRUE(d.rho_lo <= exact && exact <= d.rho_hi) << std::hexfloat << exact;
    }
    ASSERT_EQ(r.q.status, ARL_ENGINE_OK);
    EXPECT_TRUE(r.q.rho >= 0.0 && r.q.rho <= 1.0) << r.q.rho;
  }
}

// Where inverse iteration does not close the bracket (the eigenvalues all
// near 0, or several of the largest modulus: a chain that signals within a
// few points almost surely) the distribution and the quantiles still hold
// rho in a bracket, the one that every step of the iteration keeps, here
// within 1e-6 of 0.
TEST_F(Shewhart, RhoIsBracketedWhereTheIterationDoesNotClose) {
  const struct {
    const char* rules;
    double c, delta;
    bool steady;
  } cases[] = {
      {"24", 6.0, -616.0, true},
      {"24", 6.0, -616.0, false},
      {"2", 1e-300, 0.0, false},
      {"2", 1e-99, 1.0, false},
      {"2", 1e-300, 1024.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " c " << c.c << " delta " << c.delta << " steady " << c.steady);
    const guarded_calls r = call_guarded(chart(c.rules, c.c, c.steady), c.delta, rl_accuracy{}, work);
    ASSERT_FALSE(r.g.faulted) << std::hex << r.g.code;
    ASSERT_EQ(r.d.status, ARL_ENGINE_OK);
    const rl_distribution_result& d = r.d;
    EXPECT_TRUE(0.0 <= d.rho_lo && d.rho_lo <= d.rho && d.rho <= d.rho_hi && d.rho_hi <= 1e-6)
        << std::hexfloat << d.rho << " in [" << d.rho_lo << ", " << d.rho_hi << "]";
    ASSERT_EQ(r.q.status, ARL_ENGINE_OK);
    EXPECT_TRUE(r.q.rho >= 0.0 && r.q.rho <= 1e-6) << r.q.rho;
  }
}

// An error bound beyond eps: IMPRECISE with that bound in the result and,
// as for every status but OK, NaNs for the values.
TEST_F(Shewhart, ImpreciseLeavesNaNs) {
  rl_accuracy fine;
  fine.eps = 1e-14;  // the labels' error bound alone, 1.3e-14, exceeds it
  const guarded_calls r = call_guarded(chart("1234"), 0.0, fine, work);
  ASSERT_FALSE(r.g.faulted);
  ASSERT_EQ(r.a.status, ARL_ENGINE_IMPRECISE);
  EXPECT_TRUE(std::isnan(r.a.arl));
  EXPECT_GT(r.a.error, fine.eps);
  ASSERT_EQ(r.d.status, ARL_ENGINE_IMPRECISE);
  EXPECT_GT(r.d.error, fine.eps);
  for (double v : {r.d.mean, r.d.mean_error, r.d.rho, r.d.rho_lo, r.d.rho_hi}) EXPECT_TRUE(std::isnan(v)) << v;
  EXPECT_EQ(r.d.tail_from, 0);
  ASSERT_EQ(r.q.status, ARL_ENGINE_IMPRECISE);
  EXPECT_GT(r.q.error, fine.eps);
  EXPECT_TRUE(std::isnan(r.q.rho));
}

bool stop_at_once(void*, int32_t, int64_t) { return false; }

// Arguments outside the domain, the accuracy's floor, the work area, the
// work limit and the monitor.
TEST_F(Shewhart, DomainAndStatuses) {
  rl_accuracy fine;
  fine.eps = 1e-14;
  rl_accuracy floor;
  floor.eps = 5e-15;
  rl_accuracy too_fine;
  too_fine.eps = 1e-16;
  rl_accuracy coarse;
  coarse.eps = 1.0;
  rl_accuracy nan_eps;
  nan_eps.eps = NaN;
  const struct {
    uint32_t rules;
    double c, delta;
    rl_accuracy acc;
    int32_t status;
    int32_t quantile_status = -1;  // the median's, where it differs
  } cases[] = {
      {15u, 3.0, 0.0, rl_accuracy{}, ARL_ENGINE_OK},
      {0u, 3.0, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {16u, 3.0, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {17u, 3.0, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 0.0, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, -3.0, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, NaN, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, INF, 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      // The median of 1.09e307 points is beyond 2^52.
      {1u, SHEWHART_MAX_LIMIT, 0.0, rl_accuracy{}, ARL_ENGINE_OK, ARL_ENGINE_UNUSABLE},
      {15u, SHEWHART_MAX_LIMIT, 0.0, rl_accuracy{}, ARL_ENGINE_OK},
      {15u, std::nextafter(SHEWHART_MAX_LIMIT, INF), 0.0, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 1e-300, 0.0, rl_accuracy{}, ARL_ENGINE_OK},
      {15u, 3.0, 1024.0, rl_accuracy{}, ARL_ENGINE_OK},
      {15u, 3.0, -1024.0, rl_accuracy{}, ARL_ENGINE_OK},
      {8u, 3.0, 1024.0, rl_accuracy{}, ARL_ENGINE_OK},
      {15u, 3.0, std::nextafter(1024.0, INF), rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 3.0, NaN, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 3.0, -INF, rl_accuracy{}, ARL_ENGINE_BAD_ARGUMENT},
      {1u, 1.0, 0.0, fine, ARL_ENGINE_OK},
      // The labels' error bound alone, 1.3e-14, exceeds it.
      {15u, 3.0, 0.0, fine, ARL_ENGINE_IMPRECISE},
      {15u, 3.0, 0.0, floor, ARL_ENGINE_BELOW_FLOOR},
      {15u, 3.0, 0.0, too_fine, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 3.0, 0.0, coarse, ARL_ENGINE_BAD_ARGUMENT},
      {15u, 3.0, 0.0, nan_eps, ARL_ENGINE_BAD_ARGUMENT},
  };
  std::vector<double> s(10);
  const double alpha[] = {0.5};
  int64_t q = 0;
  double margin = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " c " << c.c << " delta " << c.delta << " eps " << c.acc.eps);
    shewhart_chart ch;
    ch.rules = c.rules;
    ch.limit = c.c;
    chart_arl_result a;
    EXPECT_EQ(arl(ch, c.delta, c.acc, work.data(), size(), &a), c.status);
    EXPECT_EQ(a.status, c.status);
    if (c.status == ARL_ENGINE_OK) {
      EXPECT_TRUE(std::isfinite(a.arl) && a.arl >= 1.0);
    } else {
      EXPECT_TRUE(std::isnan(a.arl));
    }
    rl_distribution_result d;
    EXPECT_EQ(rl_distribution(ch, c.delta, c.acc, 10, s.data(), nullptr, work.data(), size(), &d), c.status);
    rl_quantile_result qr;
    EXPECT_EQ(rl_quantiles(ch, c.delta, c.acc, alpha, 1, &q, &margin, nullptr, work.data(), size(), &qr),
              c.quantile_status < 0 ? c.status : c.quantile_status);
  }
  // The queries refuse what has no chain.
  EXPECT_EQ(arl_work_doubles(chart("1234"), rl_accuracy{}), arl_work_doubles(chart("234"), rl_accuracy{}));
  shewhart_chart none;
  none.rules = 0;
  EXPECT_EQ(arl_work_doubles(none, rl_accuracy{}), -1);
  EXPECT_EQ(rl_distribution_work_doubles(chart("1"), rl_accuracy{}, 0), -1);
  EXPECT_EQ(rl_quantile_work_doubles(chart("1"), rl_accuracy{}, 0), -1);
  // The work area, one double short.
  const int64_t need = arl_work_doubles(chart("1234"), rl_accuracy{});
  chart_arl_result a;
  EXPECT_EQ(arl(chart("1234"), 0.0, rl_accuracy{}, work.data(), need - 1, &a), ARL_ENGINE_SMALL_WORK);
  EXPECT_EQ(arl(chart("1234"), 0.0, rl_accuracy{}, work.data(), need, &a), ARL_ENGINE_OK);
  // Levels and lengths outside (0, 1) and 1 .. 2^40.
  rl_distribution_result d;
  EXPECT_EQ(rl_distribution(chart("12"), 0.0, rl_accuracy{}, 0, s.data(), nullptr, work.data(), size(), &d),
            ARL_ENGINE_BAD_ARGUMENT);
  rl_quantile_result qr;
  for (double bad : {0.0, 1.0, -0.5, NaN}) {
    EXPECT_EQ(rl_quantiles(chart("12"), 0.0, rl_accuracy{}, &bad, 1, &q, &margin, nullptr, work.data(), size(), &qr),
              ARL_ENGINE_BAD_ARGUMENT)
        << bad;
  }
  // The work limit and the monitor.
  rl_accuracy limited;
  limited.max_work = 1000;
  EXPECT_EQ(rl_distribution(chart("1234"), 0.0, limited, 10, s.data(), nullptr, work.data(), size(), &d),
            RL_WORK_LIMIT);
  rl_monitor stop;
  stop.proceed = stop_at_once;
  rl_accuracy watched;
  watched.monitor = &stop;
  // The monitor is first asked after RL_MONITOR_WORK multiply-adds: well
  // within two million values, most of them on the geometric tail.
  std::vector<double> longer(2000000);
  EXPECT_EQ(rl_distribution(chart("1234"), 0.0, watched, 2000000, longer.data(), nullptr, work.data(), size(), &d),
            RL_STOPPED);
}

}  // namespace
}  // namespace zbk
