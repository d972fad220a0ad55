#include "charts/run_length.h"

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr int64_t UPTO = 3000;

struct rl_fixture : ::testing::Test {
  std::vector<double> work =
      std::vector<double>(static_cast<size_t>(rl_distribution_work_doubles(0, UPTO) + rl_quantile_work_doubles(0, 8)));
  int64_t size() const { return static_cast<int64_t>(work.size()); }
};

using RunLength = rl_fixture;

ewma_chart_options chart(int32_t sided, double zr, double z0, bool steady = false) {
  ewma_chart_options c;
  c.sided = sided;
  c.barrier = zr;
  c.head_start = z0;
  c.steady_state = steady;
  return c;
}

// tests/data/ewma_rl_reference.txt (tools/ewma_rl_reference.py): a
// Markov-chain approximation with Richardson extrapolation, each value with
// its own absolute error estimate.
struct reference_row {
  int32_t sided;
  double lambda, k, zr, z0, delta;
  std::string quantity;
  double arg, value, err;
};

std::vector<reference_row> load_reference() {
  std::vector<reference_row> rows;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/ewma_rl_reference.txt", "r");
  if (f == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    char sided[16], quantity[16], arg[32];
    unsigned long long u[6];
    double err = 0.0;
    if (std::sscanf(line, "%15s %llx %llx %llx %llx %llx %15s %31s %llx %lf", sided, &u[0], &u[1], &u[2], &u[3], &u[4],
                    quantity, arg, &u[5], &err) != 10) {
      continue;
    }
    reference_row r;
    r.sided = std::strcmp(sided, "two") == 0 ? EWMA_TWO_SIDED : EWMA_UPPER;
    r.lambda = from_bits(u[0]);
    r.k = from_bits(u[1]);
    r.zr = from_bits(u[2]);
    r.z0 = from_bits(u[3]);
    r.delta = from_bits(u[4]);
    r.quantity = quantity;
    r.arg = r.quantity == "q" ? from_bits(std::strtoull(arg, nullptr, 16)) : std::strtod(arg, nullptr);
    r.value = from_bits(u[5]);
    r.err = err;
    rows.push_back(r);
  }
  std::fclose(f);
  return rows;
}

// The reference's error estimates are themselves estimates (the change from
// one Richardson level fewer, which leaves out rounding: the Shewhart rows
// have an estimate of 0): a value agrees when within four of them, plus the
// library's own accuracy, plus rounding at 1e-12 relative.
bool agrees(double ours, double ours_err, double ref, double ref_err) {
  return std::fabs(ours - ref) <= 4.0 * ref_err + ours_err + 1e-12 * (1.0 + std::fabs(ref));
}

TEST_F(RunLength, EveryQuantityAgreesWithTheIndependentReference) {
  const auto rows = load_reference();
  ASSERT_GT(rows.size(), 1000u);
  // One distribution and one set of quantiles per design.
  using key = std::tuple<int32_t, double, double, double, double, double>;
  std::map<key, std::vector<double>> survival;
  std::map<key, rl_distribution_result> dist;
  int checked_q = 0;
  int checked_cdf = 0;
  int checked_long = 0;
  int checked_mean = 0;
  for (const reference_row& r : rows) {
    const key id{r.sided, r.lambda, r.k, r.zr, r.z0, r.delta};
    const ewma_chart_options c = chart(r.sided, r.zr, r.z0);
    SCOPED_TRACE(testing::Message() << r.quantity << " " << r.arg << " sided " << r.sided << " lambda " << r.lambda
                                    << " k " << r.k << " zr " << r.zr << " z0 " << r.z0 << " delta " << r.delta);
    rl_accuracy acc;
    if (r.quantity == "arl" || r.quantity == "ssarl") {
      const ewma_chart_options cc = r.quantity == "arl" ? c : chart(r.sided, r.zr, 0.0, true);
      chart_arl_result out;
      ASSERT_EQ(chart_arl(r.delta, r.lambda, r.k, cc, acc, work.data(), size(), &out), ARL_ENGINE_OK);
      EXPECT_LE(out.error, acc.eps);
      EXPECT_PRED4(agrees, out.arl, out.arl * out.error, r.value, r.err) << out.arl << " vs " << r.value;
    } else if (r.quantity == "mean") {
      // Run lengths of billions: the distribution's mean keeps its relative
      // accuracy.
      double s[1];
      rl_distribution_result d;
      ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, c, acc, 1, s, work.data(), size(), &d), ARL_ENGINE_OK);
      EXPECT_LE(d.mean_error, 1e-12);
      EXPECT_PRED4(agrees, d.mean, d.mean * d.mean_error, r.value, r.err) << d.mean << " vs " << r.value;
      ++checked_mean;
    } else if (r.quantity == "cdf" || (r.quantity == "sf" && r.arg > UPTO)) {
      // Far out in the run length (the geometric tail), and small P(RL <= n)
      // to its relative accuracy.
      const auto n = static_cast<int64_t>(r.arg);
      std::vector<double> s(static_cast<size_t>(n)), below(static_cast<size_t>(n));
      std::vector<double> w(static_cast<size_t>(rl_distribution_work_doubles(0, n)));
      rl_distribution_result d;
      ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, c, acc, n, s.data(), below.data(), w.data(),
                                static_cast<int64_t>(w.size()), &d),
                ARL_ENGINE_OK);
      if (r.quantity == "cdf") {
        EXPECT_LE(std::fabs(below[n - 1] - r.value), 1e-12 * r.value) << below[n - 1] << " vs " << r.value;
        ++checked_cdf;
      } else {
        EXPECT_GT(d.tail_from, 0);
        EXPECT_PRED4(agrees, s[n - 1], d.error, r.value, r.err) << s[n - 1] << " vs " << r.value;
        ++checked_long;
      }
    } else if (r.quantity == "sf") {
      if (survival.count(id) == 0) {
        std::vector<double> s(UPTO);
        rl_distribution_result d;
        ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, c, acc, UPTO, s.data(), work.data(), size(), &d),
                  ARL_ENGINE_OK);
        survival[id] = s;
        dist[id] = d;
      }
      const auto n = static_cast<size_t>(r.arg);
      EXPECT_PRED4(agrees, survival[id][n - 1], dist[id].error, r.value, r.err)
          << survival[id][n - 1] << " vs " << r.value;
    } else if (r.quantity == "q") {
      int64_t q = 0;
      double margin = 0.0;
      rl_quantile_result out;
      ASSERT_EQ(rl_quantiles(r.delta, r.lambda, r.k, c, acc, &r.arg, 1, &q, &margin, work.data(), size(), &out),
                ARL_ENGINE_OK);
      // Where both sides are sure of the integer, it is the same integer.
      if (margin > out.error && r.err > 1e-7) {
        EXPECT_EQ(static_cast<double>(q), r.value) << "margins " << margin << " " << r.err;
        ++checked_q;
      }
    }
  }
  EXPECT_GT(checked_q, 100);
  EXPECT_GE(checked_cdf, 20);
  EXPECT_GE(checked_long, 4);
  EXPECT_GE(checked_mean, 2);
}

TEST_F(RunLength, TheArlsEstimateBoundsTheErrorAtEveryAccuracy) {
  // The one-sided, head-start and steady-state rows of the reference at
  // every accuracy from 1e-5 to 1e-12: each value within eps, and its
  // estimate at least the true error where the reference's own error leaves
  // one to measure (the engine's values are mostly far better than eps,
  // closer to the reference than its own error).
  const auto rows = load_reference();
  ASSERT_GT(rows.size(), 1000u);
  for (const reference_row& r : rows) {
    if (r.quantity != "arl" && r.quantity != "ssarl") continue;
    // At lambda = 1 the reference's Nystrom solution is off from the closed
    // form 1/Phi(delta - k) by up to 1.6e-13, beyond its own estimate (the
    // engine's values there are the closed form's to 1e-16).
    if (r.lambda == 1.0) continue;
    const ewma_chart_options c = r.quantity == "arl" ? chart(r.sided, r.zr, r.z0) : chart(r.sided, r.zr, 0.0, true);
    for (const double eps : {1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12}) {
      SCOPED_TRACE(testing::Message() << r.quantity << " sided " << r.sided << " lambda " << r.lambda << " k " << r.k
                                      << " zr " << r.zr << " z0 " << r.z0 << " delta " << r.delta << " eps " << eps);
      rl_accuracy acc;
      acc.eps = eps;
      chart_arl_result out;
      const int32_t status = chart_arl(r.delta, r.lambda, r.k, c, acc, work.data(), size(), &out);
      if (status == ARL_ENGINE_IMPRECISE) continue;  // the accuracy beyond what this run length allows
      ASSERT_EQ(status, ARL_ENGINE_OK);
      const double error = std::fabs(out.arl - r.value) / r.value;
      EXPECT_LE(error, eps + 4.0 * r.err / r.value) << out.arl << " vs " << r.value;
      if (error > 4.0 * r.err / r.value + 1e-15) {
        EXPECT_LE(error, out.error) << out.arl << " vs " << r.value;
      }
    }
  }
}

TEST_F(RunLength, TheDistributionsMeanIsTheArl) {
  // Zero state, head start, steady state; two-sided, upper and lower; small
  // and large weights, in control and shifted.
  struct row {
    double delta, lambda, k;
    ewma_chart_options c;
  };
  const row rows[] = {
      {0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0)}, {1.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0, true)},
      {0.0, 0.01, 3.5, chart(EWMA_TWO_SIDED, 0, 0)},        {-0.5, 0.05, 2.6, chart(EWMA_TWO_SIDED, 0, 1.3)},
      {0.5, 0.2, 3.0, chart(EWMA_UPPER, -0.7, 0.0)},        {0.0, 0.2, 3.0, chart(EWMA_UPPER, 0.0, 1.5, false)},
      {-1.0, 0.3, 2.5, chart(EWMA_LOWER, 0.4, -1.0)},       {0.0, 0.5, 3.2, chart(EWMA_LOWER, 0.0, 0.0, true)},
      {2.0, 1.0, 3.0, chart(EWMA_TWO_SIDED, 0, 0)},         {3.0, 0.02, 2.0, chart(EWMA_UPPER, 0, 0)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.delta << " " << r.lambda << " " << r.k << " sided " << r.c.sided);
    rl_accuracy acc;
    chart_arl_result a;
    ASSERT_EQ(chart_arl(r.delta, r.lambda, r.k, r.c, acc, work.data(), size(), &a), ARL_ENGINE_OK);
    std::vector<double> s(100);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, r.c, acc, 100, s.data(), work.data(), size(), &d), ARL_ENGINE_OK);
    EXPECT_LE(std::fabs(d.mean - a.arl) / a.arl, a.error + d.mean_error + 2 * acc.eps) << d.mean << " " << a.arl;
    // A survival function: from at most 1, decreasing (to rounding), and
    // the tail's ratio inside its bracket.
    EXPECT_LE(s[0], 1.0);
    for (size_t n = 1; n < s.size(); ++n) EXPECT_LE(s[n], s[n - 1] + 0x1p-50) << n;
    if (d.rho_lo == d.rho_lo) {
      EXPECT_LE(d.rho_lo, d.rho);
      EXPECT_LE(d.rho, d.rho_hi);
    }
  }
}

TEST_F(RunLength, QuantilesAreMonotoneAndMatchTheSurvivalFunction) {
  const double alpha[] = {0.01, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99};
  struct row {
    double delta, lambda, k;
    ewma_chart_options c;
  };
  const row rows[] = {
      {0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0)},
      {1.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0, true)},
      {0.25, 0.05, 3.0, chart(EWMA_UPPER, -0.5, 1.0)},
      {3.0, 0.5, 2.0, chart(EWMA_TWO_SIDED, 0, 0)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.delta << " " << r.lambda << " " << r.k);
    rl_accuracy acc;
    int64_t q[8];
    double margin[8];
    rl_quantile_result out;
    ASSERT_EQ(rl_quantiles(r.delta, r.lambda, r.k, r.c, acc, alpha, 8, q, margin, work.data(), size(), &out),
              ARL_ENGINE_OK);
    std::vector<double> s(UPTO);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, r.c, acc, UPTO, s.data(), work.data(), size(), &d),
              ARL_ENGINE_OK);
    for (int i = 0; i < 8; ++i) {
      EXPECT_GE(q[i], 1);
      if (i > 0) {
        EXPECT_LE(q[i - 1], q[i]);
      }
      if (q[i] <= UPTO) {  // P(RL <= q) >= alpha > P(RL <= q - 1)
        EXPECT_LE(s[q[i] - 1], 1.0 - alpha[i] + d.error);
        if (q[i] >= 2) {
          EXPECT_GT(s[q[i] - 2], 1.0 - alpha[i] - d.error);
        }
      }
    }
  }
}

TEST_F(RunLength, ShewhartChartIsGeometric) {
  // lambda = 1: every step signals with p = Phi(delta - k) + Phi(-k - delta)
  // (two-sided), whatever the start; P(RL > n) = (1 - p)^n.
  const double k = 3.0, delta = 1.0;
  const double p = normal_cdf(delta - k) + normal_cdf(-k - delta);
  rl_accuracy acc;
  for (const ewma_chart_options& c : {chart(EWMA_TWO_SIDED, 0, 0), chart(EWMA_TWO_SIDED, 0, 0, true)}) {
    chart_arl_result a;
    ASSERT_EQ(chart_arl(delta, 1.0, k, c, acc, work.data(), size(), &a), ARL_ENGINE_OK);
    EXPECT_NEAR(a.arl, 1.0 / p, 1e-10 / p);
    std::vector<double> s(200);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(delta, 1.0, k, c, acc, 200, s.data(), work.data(), size(), &d), ARL_ENGINE_OK);
    for (int n = 1; n <= 200; n += 37) EXPECT_NEAR(s[n - 1], std::pow(1.0 - p, n), 1e-10) << n;
  }
}

TEST_F(RunLength, ProbabilitiesStayInTheUnitIntervalAndInOrder) {
  // Charts whose first steps sit at the rounding of 1 (P(RL <= 1) far below
  // 2^-53, a start row summing to a hair above 1), long run lengths, the
  // closed form: S in [0, 1] non-increasing, F in [0, 1] non-decreasing, and
  // F + S = 1 to the accuracy.
  struct row {
    double delta, lambda, k;
    ewma_chart_options c;
  };
  const row rows[] = {
      {0.0, 0.1, 4.5, chart(EWMA_TWO_SIDED, 0, 0)},
      {0.0, 0.5, 5.0, chart(EWMA_TWO_SIDED, 0, 0)},
      {-2.4995, 0.21883, 1e-289, chart(EWMA_UPPER, -3.8749, 0)},
      {0.0, 1.0, 5.0, chart(EWMA_TWO_SIDED, 0, 0)},
      {3.0, 0.5, 2.0, chart(EWMA_TWO_SIDED, 0, 0)},
      {0.0, 0.05, 3.0, chart(EWMA_UPPER, -1, 0, true)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.delta << " " << r.lambda << " " << r.k);
    std::vector<double> s(UPTO), below(UPTO);
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, r.c, rl_accuracy{}, UPTO, s.data(), below.data(), work.data(),
                              size(), &d),
              ARL_ENGINE_OK);
    for (int64_t n = 0; n < UPTO; ++n) {
      ASSERT_GE(s[n], 0.0) << n;
      ASSERT_LE(s[n], n == 0 ? 1.0 : s[n - 1]) << n;
      ASSERT_LE(below[n], 1.0) << n;
      ASSERT_GE(below[n], n == 0 ? 0.0 : below[n - 1]) << n;
      ASSERT_NEAR(below[n] + s[n], 1.0, d.error + 1e-14) << n;
    }
    EXPECT_GT(below[0], 0.0);
  }
}

TEST_F(RunLength, LongComputationsAreWatchedAndLimited) {
  // The monitor sees the work and can stop it; a work limit gives its own
  // status; neither leaves a number behind.
  struct counter {
    int calls = 0;
    int stop_at = 0;
  };
  rl_monitor m;
  m.proceed = [](void* context, int32_t nodes, int64_t) {
    auto* c = static_cast<counter*>(context);
    ++c->calls;
    return nodes > 0 && c->calls != c->stop_at;
  };
  const double alpha = 0.5;
  for (int stop_at : {0, 2}) {
    counter c;
    c.stop_at = stop_at;
    m.context = &c;
    rl_accuracy acc;
    acc.monitor = &m;
    std::vector<double> s(UPTO);
    rl_distribution_result d;
    const int32_t got =
        rl_distribution(0.0, 0.01, 3.0, chart(EWMA_TWO_SIDED, 0, 0), acc, UPTO, s.data(), work.data(), size(), &d);
    EXPECT_GT(c.calls, stop_at == 0 ? 0 : 1);
    EXPECT_EQ(got, stop_at == 0 ? ARL_ENGINE_OK : RL_STOPPED);
    EXPECT_EQ(d.status, got);
  }
  rl_accuracy acc;
  acc.max_work = int64_t{1} << 20;
  std::vector<double> s(UPTO);
  rl_distribution_result d;
  EXPECT_EQ(rl_distribution(0.0, 0.01, 3.0, chart(EWMA_TWO_SIDED, 0, 0), acc, UPTO, s.data(), work.data(), size(), &d),
            RL_WORK_LIMIT);
  EXPECT_NE(d.mean, d.mean);
  int64_t q = 0;
  double margin = 0.0;
  rl_quantile_result qr;
  EXPECT_EQ(
      rl_quantiles(0.0, 0.01, 3.0, chart(EWMA_TWO_SIDED, 0, 0), acc, &alpha, 1, &q, &margin, work.data(), size(), &qr),
      RL_WORK_LIMIT);
}

TEST_F(RunLength, QuantileMarginsAreHonest) {
  // q = 1 is certain however small alpha is (P(RL <= 0) = 0 exactly); a
  // level placed on P(RL <= n) itself is uncertain, and said to be.
  rl_accuracy acc;
  const double tiny = 1e-12;
  int64_t q = 0;
  double margin = 0.0;
  rl_quantile_result qr;
  ASSERT_EQ(rl_quantiles(0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0), acc, &tiny, 1, &q, &margin, work.data(),
                         size(), &qr),
            ARL_ENGINE_OK);
  EXPECT_EQ(q, 1);
  EXPECT_GT(margin, qr.error);
  std::vector<double> s(100), below(100);
  rl_distribution_result d;
  ASSERT_EQ(rl_distribution(0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0), acc, 100, s.data(), below.data(),
                            work.data(), size(), &d),
            ARL_ENGINE_OK);
  const double on = below[40];
  ASSERT_EQ(rl_quantiles(0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0, 0), acc, &on, 1, &q, &margin, work.data(),
                         size(), &qr),
            ARL_ENGINE_OK);
  EXPECT_TRUE(q == 41 || q == 42) << q;
  EXPECT_LE(margin, qr.error + d.error);
  // Levels far apart, each judged by its own error: the far level's, in the
  // geometric tail at P(RL > n) = 1e-6, is far below the median's, and its
  // quantile is certain though the median's error exceeds its margin.
  const double levels[] = {0.5, 0.999999};
  int64_t qs[2];
  double ms[2], es[2];
  ASSERT_EQ(
      rl_quantiles(0.0, 0.5, 5.0, chart(EWMA_TWO_SIDED, 0, 0), acc, levels, 2, qs, ms, es, work.data(), size(), &qr),
      ARL_ENGINE_OK);
  EXPECT_EQ(qr.error, std::max(es[0], es[1]));
  EXPECT_LT(es[1], 1e-3 * es[0]);
  EXPECT_GT(ms[1], es[1]);
  EXPECT_LT(ms[1], qr.error);
}

TEST_F(RunLength, ZeroStateTwoSidedIsTheEngine) {
  const double designs[][3] = {{0, 0.1, 2.7}, {1, 0.03, 2.437}, {0.5, 0.5, 3.2}, {0, 0.01, 2.75}};
  for (const auto& d : designs) {
    for (double z0 : {0.0, 0.5}) {
      accurate_arl_result e;
      ASSERT_EQ(accurate_arl(d[0], d[1], d[2], z0, 1e-10, 0, 0, work.data(), size(), &e), ARL_ENGINE_OK);
      chart_arl_result a;
      ASSERT_EQ(chart_arl(d[0], d[1], d[2], chart(EWMA_TWO_SIDED, 0, z0), rl_accuracy{}, work.data(), size(), &a),
                ARL_ENGINE_OK);
      EXPECT_NEAR(a.arl, e.arl, 2e-10 * e.arl) << d[1] << " " << d[2] << " " << z0;
    }
  }
}

// tests/data/ewma_long_arl_reference.txt (tools/ewma_long_arl_reference.py):
// in-control run lengths from 1e3 to 2e8 of two-sided and upper charts
// (zero state, head starts, steady state) from a 40-digit Nystrom solution.
TEST_F(RunLength, LongRunLengthsMeetTheAccuracyAndTheEstimateBoundsTheError) {
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/ewma_long_arl_reference.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int compared = 0;
  double longest = 0.0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char sided[8];
    char quantity[8];
    unsigned long long u[5];
    if (std::sscanf(line, "%7s %llx %llx %llx %llx %7s %llx", sided, &u[0], &u[1], &u[2], &u[3], quantity, &u[4]) !=
        7) {
      continue;
    }
    const bool steady = std::strcmp(quantity, "ssarl") == 0;
    const ewma_chart_options c =
        chart(std::strcmp(sided, "upper") == 0 ? EWMA_UPPER : EWMA_TWO_SIDED, from_bits(u[2]), from_bits(u[3]), steady);
    const double ref = from_bits(u[4]);
    SCOPED_TRACE(line);
    chart_arl_result a;
    const int32_t st = chart_arl(0.0, from_bits(u[0]), from_bits(u[1]), c, rl_accuracy{}, work.data(), size(), &a);
    if (ref > 2.2e8) {  // the rounding alone beyond 1e-10
      EXPECT_EQ(st, ARL_ENGINE_IMPRECISE);
      continue;
    }
    ASSERT_EQ(st, ARL_ENGINE_OK);
    EXPECT_LE(a.error, 1e-10);
    EXPECT_LE(std::fabs(a.arl - ref) / ref, a.error) << a.arl;
    longest = std::fmax(longest, ref);
    ++compared;
  }
  std::fclose(f);
  EXPECT_GE(compared, 40);
  EXPECT_GT(longest, 1.8e8);
  // Finer than the floor: refused at once.
  chart_arl_result a;
  rl_accuracy fine;
  fine.eps = 1e-15;
  EXPECT_EQ(chart_arl(0.0, 0.3, 3.0, chart(EWMA_UPPER, 0, 0), fine, work.data(), size(), &a), ARL_ENGINE_BELOW_FLOOR);
  EXPECT_EQ(a.nodes, 0);
}

TEST_F(RunLength, MirrorImagesGiveTheSameBits) {
  // The lower chart is the upper chart mirrored, and the two-sided chart is
  // even in (delta, z0): the same computation, so the same bits.
  rl_accuracy acc;
  chart_arl_result up, down, pos, neg;
  ASSERT_EQ(chart_arl(0.7, 0.15, 2.9, chart(EWMA_UPPER, -0.4, 0.8), acc, work.data(), size(), &up), ARL_ENGINE_OK);
  ASSERT_EQ(chart_arl(-0.7, 0.15, 2.9, chart(EWMA_LOWER, 0.4, -0.8), acc, work.data(), size(), &down), ARL_ENGINE_OK);
  EXPECT_EQ(as_bits(up.arl), as_bits(down.arl));
  ASSERT_EQ(chart_arl(0.7, 0.15, 2.9, chart(EWMA_TWO_SIDED, 0, 0.8), acc, work.data(), size(), &pos), ARL_ENGINE_OK);
  ASSERT_EQ(chart_arl(-0.7, 0.15, 2.9, chart(EWMA_TWO_SIDED, 0, -0.8), acc, work.data(), size(), &neg), ARL_ENGINE_OK);
  EXPECT_EQ(as_bits(pos.arl), as_bits(neg.arl));
  // A shift away from the limit lengthens the one-sided run length; so does
  // a barrier further down; a head start shortens it.
  chart_arl_result away, deeper, start;
  ASSERT_EQ(chart_arl(-0.7, 0.15, 2.9, chart(EWMA_UPPER, -0.4, 0.8), acc, work.data(), size(), &away), ARL_ENGINE_OK);
  ASSERT_EQ(chart_arl(0.7, 0.15, 2.9, chart(EWMA_UPPER, -2.0, 0.8), acc, work.data(), size(), &deeper), ARL_ENGINE_OK);
  ASSERT_EQ(chart_arl(0.7, 0.15, 2.9, chart(EWMA_UPPER, -0.4, 0.0), acc, work.data(), size(), &start), ARL_ENGINE_OK);
  EXPECT_GT(away.arl, up.arl);
  EXPECT_GT(deeper.arl, up.arl);
  EXPECT_GT(start.arl, up.arl);
}

TEST_F(RunLength, ArlIncreasesInKForARootFinder) {
  // What a search for k calls: the ARL over k for fixed options, each call
  // started from the previous rule's panels halved; increasing, and the hint
  // changes no value beyond the accuracy.
  for (const ewma_chart_options& c :
       {chart(EWMA_UPPER, -0.5, 0.0, true), chart(EWMA_LOWER, 0.0, -1.0), chart(EWMA_TWO_SIDED, 0, 0, true)}) {
    double last = 0.0;
    int32_t panels = 0;
    for (double k = 2.0; k <= 3.5; k += 0.25) {
      rl_accuracy hinted;
      hinted.start_panels = panels / 2;
      chart_arl_result a, fresh;
      ASSERT_EQ(chart_arl(0.0, 0.05, k, c, hinted, work.data(), size(), &a), ARL_ENGINE_OK);
      ASSERT_EQ(chart_arl(0.0, 0.05, k, c, rl_accuracy{}, work.data(), size(), &fresh), ARL_ENGINE_OK);
      EXPECT_NEAR(a.arl, fresh.arl, 2e-10 * fresh.arl) << k;
      EXPECT_GT(a.arl, last) << k;
      last = a.arl;
      panels = a.panels;
    }
  }
}

TEST_F(RunLength, RefusedArgumentsAreStatuses) {
  struct row {
    double delta, lambda, k;
    ewma_chart_options c;
    double eps;
    int32_t max_nodes;
    int32_t status;
  };
  const int32_t BAD = ARL_ENGINE_BAD_ARGUMENT;
  const row rows[] = {
      {NaN, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, 0, BAD},
      {0, 0.1, INF, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, 0, BAD},
      {1025, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, 0, BAD},
      {0, 0, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, 0, BAD},
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 3.01), 1e-10, 0, BAD},       // start beyond the limit
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, -0.5, 0), 1e-10, 0, BAD},       // barrier on a two-sided chart
      {0, 0.1, 3, chart(EWMA_UPPER, 0.5, 0.5), 1e-10, 0, BAD},          // upper barrier above 0
      {0, 0.1, 3, chart(EWMA_UPPER, -1.0, -1.5), 1e-10, 0, BAD},        // start below the barrier
      {0, 0.1, 3, chart(EWMA_LOWER, -0.5, 0), 1e-10, 0, BAD},           // lower barrier below 0
      {0, 0.1, 3, chart(EWMA_LOWER, 0.0, -3.5), 1e-10, 0, BAD},         // start beyond the lower limit
      {0, 0.1, 3, chart(3, 0.0, 0.0), 1e-10, 0, BAD},                   // no such chart
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0.5, true), 1e-10, 0, BAD},  // head start and steady state
      {0, 0.1, 3, chart(EWMA_UPPER, NaN, 0), 1e-10, 0, BAD},
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-16, 0, BAD},
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), NaN, 0, BAD},
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, 12, ARL_ENGINE_BAD_NODES},
      {0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-10, ARL_ENGINE_MAX_NODES + 1, ARL_ENGINE_BAD_NODES},
      // A rule too small to agree to eps: non-convergence, never a number.
      {0, 0.001, 3, chart(EWMA_TWO_SIDED, 0, 0), 1e-12, 48, ARL_ENGINE_NOT_CONVERGED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.delta << " " << r.lambda << " " << r.k << " sided " << r.c.sided << " zr "
                                    << r.c.barrier << " z0 " << r.c.head_start << " eps " << r.eps);
    rl_accuracy acc;
    acc.eps = r.eps;
    acc.max_nodes = r.max_nodes;
    chart_arl_result a;
    EXPECT_EQ(chart_arl(r.delta, r.lambda, r.k, r.c, acc, work.data(), size(), &a), r.status);
    EXPECT_EQ(a.status, r.status);
    EXPECT_TRUE(std::isnan(a.arl));
    double s[10];
    rl_distribution_result d;
    EXPECT_EQ(rl_distribution(r.delta, r.lambda, r.k, r.c, acc, 10, s, work.data(), size(), &d), r.status);
    EXPECT_TRUE(std::isnan(d.mean));
    const double alpha = 0.5;
    int64_t q = -7;
    double margin = 0;
    rl_quantile_result qr;
    EXPECT_EQ(rl_quantiles(r.delta, r.lambda, r.k, r.c, acc, &alpha, 1, &q, &margin, work.data(), size(), &qr),
              r.status);
  }
  // Work areas and counts.
  rl_accuracy acc;
  chart_arl_result a;
  EXPECT_EQ(chart_arl(0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), acc, work.data(), chart_arl_work_doubles(0) - 1, &a),
            ARL_ENGINE_SMALL_WORK);
  double s[4];
  rl_distribution_result d;
  EXPECT_EQ(rl_distribution(0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), acc, 4, s, work.data(),
                            rl_distribution_work_doubles(0, 4) - 1, &d),
            ARL_ENGINE_SMALL_WORK);
  EXPECT_EQ(rl_distribution(0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), acc, 0, s, work.data(), size(), &d),
            ARL_ENGINE_BAD_ARGUMENT);
  int64_t q;
  double margin;
  rl_quantile_result qr;
  for (double alpha : {0.0, 1.0, NaN}) {
    EXPECT_EQ(
        rl_quantiles(0, 0.1, 3, chart(EWMA_TWO_SIDED, 0, 0), acc, &alpha, 1, &q, &margin, work.data(), size(), &qr),
        ARL_ENGINE_BAD_ARGUMENT);
  }
}

TEST_F(RunLength, TooCoarseARuleEndsItsIterationBeforeOverflow) {
  // lambda = 2^-20 against limits only 0.141 wide: even the largest rule has
  // panels of some 23 kernel widths, its rows sum far beyond 1 and the
  // survival vector grows each step. Every rule is found unusable and the
  // call ends without a value, at once and without a fault (the iteration
  // went on until an overflow trapped).
  rl_accuracy acc;
  double s[5];
  rl_distribution_result d{};
  int64_t q = 0;
  double margin = 0;
  rl_quantile_result qr{};
  const double alpha = 0.5;
  const ewma_chart_options c = chart(EWMA_UPPER, -3.84, 0);
  const host::guarded_outcome g = host::run_guarded_fn([&] {
    rl_distribution(3.57e-265, ARL_ENGINE_MIN_LAMBDA, 0.141, c, acc, 5, s, work.data(), size(), &d);
    rl_quantiles(3.57e-265, ARL_ENGINE_MIN_LAMBDA, 0.141, c, acc, &alpha, 1, &q, &margin, work.data(), size(), &qr);
  });
  EXPECT_FALSE(g.faulted) << std::hex << g.code;
  EXPECT_EQ(d.status, ARL_ENGINE_NOT_CONVERGED);
  EXPECT_EQ(qr.status, ARL_ENGINE_NOT_CONVERGED);
  EXPECT_TRUE(std::isnan(d.mean));
}

TEST_F(RunLength, NodesThatHaveDiedOutLeaveTheRatioBracket) {
  // A chart shifted 4 away from its limit on rules far too coarse for a
  // weight of 6e-6: the survival vector falls below 2^-574, where the floor
  // of the ratio bracket underflows to 0, with some of its entries at 0
  // already. Those are left out of the bracket, not divided by.
  const double lambda = 0x1.93320ae445a6cp-18;  // 6.0e-06
  const double k = 0x1.22a00003p+1;             // 2.27
  const double eps = 0x1.28151641afd03p-20;     // 1.1e-06
  for (const int32_t max_nodes : {13, 49}) {
    for (const int32_t sided : {EWMA_UPPER, EWMA_LOWER}) {
      rl_accuracy acc;
      acc.eps = eps;
      acc.max_nodes = max_nodes;
      double s[252];
      rl_distribution_result d{};
      const double delta = sided == EWMA_UPPER ? 0x1.fffffffcp+1 : -0x1.fffffffcp+1;
      const host::guarded_outcome g = host::run_guarded_fn(
          [&] { rl_distribution(delta, lambda, k, chart(sided, 0, 0), acc, 252, s, work.data(), size(), &d); });
      EXPECT_FALSE(g.faulted) << std::hex << g.code << std::dec << " max_nodes " << max_nodes << " sided " << sided;
    }
  }
}

TEST_F(RunLength, AGrowingWalkEndsBeforeItsRatiosOverflow) {
  // Limits 1.8e-5 wide for a weight of 2.3e-6, a barrier at -4: on these
  // rules the survival vector grows each step, and its ratios to the Perron
  // vector (whose entries go down to 2^-500) overflowed before its growth
  // reached the bound that ends the walk. Every rule is unusable, and the
  // call ends at the largest one, without a fault.
  const double delta = 0x1.ae05fffffp-1018;     // 6.0e-307
  const double lambda = 0x1.306fe0a31b715p-19;  // 2.3e-06
  const double k = 0x1.26p-16;                  // 1.8e-05
  const double barrier = -0x1.ffff619p+1;       // -4.0
  rl_accuracy acc;
  acc.eps = 0x1.a4911cfe54e25p-30;  // 1.5e-09
  acc.start_panels = 4;
  acc.max_nodes = 150;
  acc.max_work = int64_t{1} << 26;
  double s[239];
  rl_distribution_result d{};
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { rl_distribution(delta, lambda, k, chart(EWMA_UPPER, barrier, 0), acc, 239, s, work.data(), size(), &d); });
  EXPECT_FALSE(g.faulted) << std::hex << g.code;
  EXPECT_EQ(d.status, ARL_ENGINE_NOT_CONVERGED);
  EXPECT_TRUE(std::isnan(d.mean));
}

TEST_F(RunLength, NoFaultUnderTheModuleControlState) {
  // The extremes of the domains, run as a host runs the module (invalid
  // operation, division by zero and overflow trapping).
  struct row {
    double delta, lambda, k;
    ewma_chart_options c;
  };
  const row rows[] = {
      {0, 0.001, ARL_ENGINE_MAX_K, chart(EWMA_TWO_SIDED, 0, 0, true)},
      {ARL_ENGINE_MAX_SHIFT, 0.05, 3, chart(EWMA_TWO_SIDED, 0, -3)},
      {-ARL_ENGINE_MAX_SHIFT, 0.05, 3, chart(EWMA_UPPER, -ARL_ENGINE_MAX_K, 3)},
      {ARL_ENGINE_MAX_SHIFT, 1.0, ARL_ENGINE_MAX_K, chart(EWMA_UPPER, 0, 0, true)},
      {0, 1.0, 0x1p-1074, chart(EWMA_TWO_SIDED, 0, 0, true)},
      {0, 0.999, 8, chart(EWMA_LOWER, 0, 0, true)},
      {5, ARL_ENGINE_MIN_LAMBDA, 3, chart(EWMA_UPPER, 0, 0)},
      {3.57e-265, ARL_ENGINE_MIN_LAMBDA, 0.141, chart(EWMA_UPPER, -3.84, 0)},
      {-2.4995, 0.21883, 1e-289, chart(EWMA_UPPER, -3.8749, 0)},
  };
  for (const row& r : rows) {
    const double alpha[] = {0.5, 0.999999};
    int64_t q[2];
    double margin[2];
    chart_arl_result a;
    double s[50];
    rl_distribution_result d;
    rl_quantile_result qr;
    rl_accuracy acc;
    acc.max_nodes = 400;
    const host::guarded_outcome g = host::run_guarded_fn([&] {
      chart_arl(r.delta, r.lambda, r.k, r.c, acc, work.data(), size(), &a);
      rl_distribution(r.delta, r.lambda, r.k, r.c, acc, 50, s, work.data(), size(), &d);
      rl_quantiles(r.delta, r.lambda, r.k, r.c, acc, alpha, 2, q, margin, work.data(), size(), &qr);
    });
    EXPECT_FALSE(g.faulted) << std::hex << g.code << std::dec << " " << r.delta << " " << r.lambda << " " << r.k;
    if (a.status == ARL_ENGINE_OK) {
      EXPECT_GE(a.arl, 1.0);
    }
    if (d.status == ARL_ENGINE_OK) {
      EXPECT_GE(d.mean, 1.0);
    }
  }
}

}  // namespace
}  // namespace zbk
