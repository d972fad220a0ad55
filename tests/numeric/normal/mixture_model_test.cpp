// The normal mixture routines against an independent model of them
// (tools/mixture_model.py, table tests/data/mixture_model_table.txt): error
// codes, normalisation and sorting, evaluation, and the quantile solver in both
// modes, with mixtures of narrow components on which the cubic step gives up.
//
// Everything passes through the platform log. Each case lists the distinct
// arguments the model gave its log and a digest of the log's results on the
// machine that generated the table. Where this platform's log gives the same
// results on all of them, the module must repeat the model's computation
// step by step: every output must agree bit for bit. Elsewhere (the last bit
// of a log can differ: glibc's FMA variant, Windows' own log):
// - codes, flags, stages, faults and the arrays after the call (the
//   permutation, and the weights, which are plain quotients) must match
//   exactly;
// - log_cdf, log_sf, log_pdf and target within LOG_TOL * (|expected| + 1).
//   Each of these is a log_add sum of terms lw + log Phi(h) (or the like),
//   every term a sum of at most three logarithms, each within an ulp of its
//   result; log_add, num_log1p and num_exp pass an absolute error on with a
//   factor of at most 1, and a term t below the sum s contributes
//   |t| e^(t - s) <= |s| + 1 times its relative error. With up to 7
//   components that is below 21 ulps of |s| + 1; LOG_TOL allows 32.
// - x of a quantile within 2e-5: both runs stop once two iterates are within
//   the tolerance 1e-5 of each other and v is within 1e-5 of the target. After
//   a 1-ulp difference the solver may take a different path to the same root,
//   and each end point lies within about 1e-5 of it. Where F is flat to within
//   1e-5 (distant components) any point of the stretch is an answer: a row
//   whose x differs by more is accepted when the model's x is an answer for
//   the module's evaluation too. The three results must then belong to the
//   module's own x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "numeric/normal/mixture.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

constexpr double LOG_TOL = 32.0 * 0x1p-52;
constexpr double X_TOL = 2e-5;
constexpr double SOLVER_TOL = 1e-5;

struct model_row {
  std::string label;
  int32_t flags = 0, mode = 0, count = 0;
  double x = 0, p = 0, q = 0;
  std::vector<double> arrays;  // weights, means, sds
  bool faults = false;
  uint32_t fault_code = 0;
  int code = 0;
  int32_t flags_after = 0, state = 0;
  double x_after = 0, target = 0, log_cdf = 0, log_sf = 0, log_pdf = 0;
  std::vector<double> arrays_after;
  std::vector<double> log_arguments;
  uint64_t log_digest = 0;
};

// FNV-1a, 64 bits, over the little-endian bytes of the doubles' patterns.
uint64_t fnv1a64(const std::vector<double>& values) {
  uint64_t h = UINT64_C(0xCBF29CE484222325);
  for (double v : values) {
    const uint64_t b = as_bits(v);
    for (int i = 0; i < 8; ++i) {
      h = (h ^ ((b >> (8 * i)) & 0xFF)) * UINT64_C(0x100000001B3);
    }
  }
  return h;
}

// True when this platform's log gives the model's results on the row's arguments.
bool same_logs(const model_row& row) {
  std::vector<double> results;
  for (double a : row.log_arguments) results.push_back(platform_log(a));
  return fnv1a64(results) == row.log_digest;
}

double hex_double(const std::string& word) { return from_bits(std::strtoull(word.c_str(), nullptr, 16)); }

std::vector<model_row> read_table() {
  std::vector<model_row> rows;
  std::ifstream in(std::string(ZBK_TEST_DATA_DIR) + "/mixture_model_table.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream words(line);
    std::string w;
    model_row r;
    words >> w >> r.label >> r.flags >> r.mode >> r.count;
    words >> w, r.x = hex_double(w);
    words >> w, r.p = hex_double(w);
    words >> w, r.q = hex_double(w);
    const int32_t stored = r.count > 0 ? 3 * r.count : 0;
    for (int32_t i = 0; i < stored; ++i) words >> w, r.arrays.push_back(hex_double(w));
    words >> w;  // =>
    EXPECT_EQ(w, "=>") << r.label;
    words >> w;
    if (w == "fault") {
      r.faults = true;
      words >> w;
      r.fault_code = static_cast<uint32_t>(std::strtoul(w.c_str(), nullptr, 16));
    } else {
      r.code = std::atoi(w.c_str());
      words >> r.flags_after;
      words >> w, r.x_after = hex_double(w);
      words >> r.state;
      words >> w, r.target = hex_double(w);
      words >> w, r.log_cdf = hex_double(w);
      words >> w, r.log_sf = hex_double(w);
      words >> w, r.log_pdf = hex_double(w);
      for (int32_t i = 0; i < stored; ++i) words >> w, r.arrays_after.push_back(hex_double(w));
    }
    EXPECT_FALSE(words.fail()) << r.label;
    // The log line that follows the case.
    std::getline(in, line);
    std::istringstream logs(line);
    size_t count = 0;
    logs >> w >> count;
    EXPECT_EQ(w, "logs") << r.label;
    for (size_t i = 0; i < count; ++i) logs >> w, r.log_arguments.push_back(hex_double(w));
    logs >> w;
    r.log_digest = std::strtoull(w.c_str(), nullptr, 16);
    EXPECT_FALSE(logs.fail()) << r.label;
    rows.push_back(r);
  }
  return rows;
}

bool same_bits(double a, double b) { return as_bits(a) == as_bits(b); }

bool log_close(double got, double want) {
  if (same_bits(got, want)) return true;
  return std::fabs(got - want) <= LOG_TOL * (std::fabs(want) + 1.0);
}

// The record as the table starts it: state 0, target and results +0.
struct record {
  std::vector<double> arrays;
  normal_mixture r{};

  explicit record(const model_row& row) : arrays(row.arrays) {
    const int32_t stored = row.count > 0 ? row.count : 0;
    r.flags = row.flags;
    r.mode = row.mode;
    r.x = row.x;
    r.p = row.p;
    r.q = row.q;
    r.count = row.count;
    r.weights = arrays.data();
    r.means = arrays.data() + stored;
    r.sds = arrays.data() + 2 * stored;
  }
};

// v of the record's stage at x, from a fresh evaluation of the prepared record.
double stage_value_at(const normal_mixture& prepared, int32_t state, double x) {
  normal_mixture again = prepared;
  again.x = x;
  if (normal_mixture_eval(&again) != 0) return NAN;
  return state == 3 ? again.log_sf : again.log_cdf;
}

TEST(NormalMixtureModel, AgreesWithTheIndependentModel) {
  const std::vector<model_row> rows = read_table();
  ASSERT_FALSE(rows.empty()) << "no table at " << ZBK_TEST_DATA_DIR;
  int bit_for_bit = 0, other_paths = 0, logs_agree = 0;
  for (const model_row& row : rows) {
    SCOPED_TRACE(row.label);
    const bool strict = same_logs(row);
    logs_agree += strict;
    record rec(row);
    int code = -1;
    const auto outcome = run_guarded_fn([&] { code = normal_mixture_compute(&rec.r); });
    if (row.faults) {
      EXPECT_TRUE(outcome.faulted);
      EXPECT_EQ(outcome.code, row.fault_code);
      if (outcome.faulted && outcome.code == row.fault_code) ++bit_for_bit;
      continue;
    }
    ASSERT_FALSE(outcome.faulted) << "fault 0x" << std::hex << outcome.code;
    const normal_mixture& r = rec.r;
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(r.flags, row.flags_after);
    EXPECT_EQ(r.state, row.state);
    ASSERT_EQ(rec.arrays.size(), row.arrays_after.size());
    for (size_t i = 0; i < rec.arrays.size(); ++i) {
      EXPECT_EQ(test::hex(rec.arrays[i]), test::hex(row.arrays_after[i])) << "array element " << i;
    }
    EXPECT_PRED2(log_close, r.target, row.target);

    bool exact = same_bits(r.x, row.x_after) && same_bits(r.target, row.target) && same_bits(r.log_cdf, row.log_cdf) &&
                 same_bits(r.log_sf, row.log_sf) && same_bits(r.log_pdf, row.log_pdf);
    const bool solved = (row.mode & 6) != 0 && row.state != 0;
    if (!solved || same_bits(r.x, row.x_after)) {
      EXPECT_EQ(test::hex(r.x), test::hex(row.x_after));
      EXPECT_PRED2(log_close, r.log_cdf, row.log_cdf);
      EXPECT_PRED2(log_close, r.log_sf, row.log_sf);
      EXPECT_PRED2(log_close, r.log_pdf, row.log_pdf);
    } else {
      exact = false;
      ++other_paths;
      if (std::fabs(r.x - row.x_after) > X_TOL) {
        // Both points must be answers: the model's x by the module's
        // evaluation, and the module's own.
        ASSERT_EQ(code, 0) << "x " << r.x << ", model " << row.x_after;
        EXPECT_LT(std::fabs(stage_value_at(r, r.state, row.x_after) - r.target), SOLVER_TOL);
        EXPECT_LT(std::fabs(stage_value_at(r, r.state, r.x) - r.target), SOLVER_TOL);
      }
      // The results belong to the module's own x.
      normal_mixture again = r;
      ASSERT_EQ(normal_mixture_eval(&again), 0);
      EXPECT_EQ(test::hex(again.log_cdf), test::hex(r.log_cdf));
      EXPECT_EQ(test::hex(again.log_sf), test::hex(r.log_sf));
      EXPECT_EQ(test::hex(again.log_pdf), test::hex(r.log_pdf));
    }
    if (strict) {
      EXPECT_TRUE(exact) << "the logs agree, so every output must: x " << test::hex(r.x) << " target "
                         << test::hex(r.target) << " log_cdf " << test::hex(r.log_cdf) << " log_sf "
                         << test::hex(r.log_sf) << " log_pdf " << test::hex(r.log_pdf);
    }
    if (exact) ++bit_for_bit;
  }
  std::printf(
      "[ model    ] %zu rows: the platform log agrees on all arguments of %d, %d agree bit for bit, "
      "%d quantiles took another path\n",
      rows.size(), logs_agree, bit_for_bit, other_paths);
}

}  // namespace
}  // namespace zbk
