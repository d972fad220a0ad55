// The eval entries of the normal-distribution routines, called the way the
// driver calls them: check outside the guard, run under it.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "host/cli/eval_registry.h"
#include "host/fault_guard.h"
#include "platform/fault.h"
#include "support/bits.h"

namespace zbk::cli {
namespace {

// Gives null for an unknown name, which evaluate turns into a test failure.
const eval_entry* find(const char* name) {
  for (const auto& e : eval_entries_normal()) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

// The outcome means something only when accepted is true; otherwise it is a default value and
// nothing was run.
struct eval_result {
  bool accepted;
  host::guarded_outcome outcome;
};

// The caller owns the call, so it can read error and out afterwards and use the same object again.
// Old outputs are cleared here, but an old error message is not.
eval_result evaluate(eval_call& call, const char* name, std::initializer_list<double> args, bool resume = false) {
  const eval_entry* e = find(name);
  EXPECT_NE(e, nullptr) << name;
  if (e == nullptr) return {false, {}};
  call.args.assign(args.begin(), args.end());
  call.out.clear();
  // Room is set aside before the guard, so the vector need not grow under it; the longest output
  // here is 13 values.
  call.out.reserve(64);
  if (!e->check(call)) return {false, {}};
  auto outcome = host::run_guarded_fn([&] { e->run(call); }, resume);
  return {true, outcome};
}

// A wrong kind ends this helper alone, before the wrong field is read; the calling test goes on.
void expect_double(const eval_value& v, uint64_t bits) {
  ASSERT_EQ(v.kind, eval_value::DOUBLE);
  EXPECT_BITS(v.d, bits);
}

void expect_int(const eval_value& v, int64_t i) {
  ASSERT_EQ(v.kind, eval_value::INTEGER);
  EXPECT_EQ(v.i, i);
}

// The count for normal_mixture is 5 + 3n, so n = 2 needs 11 and the row with 10 is one short. The
// rows with a fractional mode or n have 8 values, right for n = 1, so it is not a short list that
// gets them refused.
TEST(EvalNormal, ArgumentCountsAreCheckedBeforeAnyEvaluation) {
  struct count_case {
    const char* name;
    std::initializer_list<double> args;
  } rejected[] = {
      {"mills_ratio", {}},
      {"num_log1p", {1, 2}},
      {"normal_log_tails", {}},
      {"normal_quantile", {0.1, 0.2}},
      {"normal_cdf_difference", {1, 2}},
      {"inverse_gaussian_cdf", {1}},
      {"num_pow", {1, 2, 3}},
      {"normal_mixture", {0, 1, 0, 0.5, 0.5}},                 // n = 1 needs 8
      {"normal_mixture", {0, 2, 0, 0.5, 0.5, 1, 1, 0, 1, 1}},  // one short
      {"normal_mixture", {0.5, 1, 0, 0.5, 0.5, 1, 0, 1}},      // mode not whole
      {"normal_mixture", {0, 1.5, 0, 0.5, 0.5, 1, 0, 1}},      // n not whole
  };
  for (const auto& c : rejected) {
    // A new call for each row, so a message left by an earlier row cannot satisfy the error check.
    eval_call call;
    EXPECT_FALSE(evaluate(call, c.name, c.args).accepted) << c.name;
    EXPECT_FALSE(call.error.empty()) << c.name;
    EXPECT_TRUE(call.out.empty()) << c.name;
  }
}

TEST(EvalNormal, ScalarRoutines) {
  eval_call call;
  ASSERT_TRUE(evaluate(call, "mills_ratio", {1e10}).accepted);
  ASSERT_EQ(call.out.size(), 2u);
  expect_int(call.out[0], 0);
  expect_double(call.out[1], 0x3DDB7CDFD9D7BDBB);

  // At 40 the lower tail is so near 1 that its log is minus zero. The log of the upper tail is
  // about -40*40/2 - log(40*sqrt(2*pi)) = -804.6, so a bound is enough for it.
  ASSERT_TRUE(evaluate(call, "normal_log_tails", {40}).accepted);
  ASSERT_EQ(call.out.size(), 4u);
  expect_int(call.out[0], 0);
  expect_double(call.out[1], 0x8000000000000000);
  ASSERT_EQ(call.out[2].kind, eval_value::DOUBLE);
  EXPECT_LT(call.out[2].d, -804.0);
  expect_double(call.out[3], 0xC0890759FC721930);

  // Probability 0 gives a finite quantile, about -37.64, not minus infinity.
  ASSERT_TRUE(evaluate(call, "normal_quantile", {0}).accepted);
  ASSERT_EQ(call.out.size(), 1u);
  expect_double(call.out[0], 0xC042D1F5A274FA04);
  // The sign of a zero argument must survive.
  ASSERT_TRUE(evaluate(call, "num_log1p", {-0.0}).accepted);
  expect_double(call.out[0], 0x8000000000000000);
  ASSERT_TRUE(evaluate(call, "normal_cdf_difference", {1.5, 1.5, 0}).accepted);
  expect_double(call.out[0], 0x0000000000000000);
  ASSERT_TRUE(evaluate(call, "inverse_gaussian_cdf", {0.5, 0}).accepted);
  expect_double(call.out[0], 0x3FF0000000000000);
  ASSERT_TRUE(evaluate(call, "num_pow", {2, 10}).accepted);
  expect_double(call.out[0], 0x4090000000000000);
}

// A negative base with a fractional exponent raises the domain fault. Resumed, the routine goes on
// and returns the largest finite double.
TEST(EvalNormal, ResumedRaiseShowsTheValueAfterIt) {
  eval_call call;
  auto r = evaluate(call, "num_pow", {-2, 0.5}, true);
  ASSERT_TRUE(r.accepted);
  EXPECT_FALSE(r.outcome.faulted);
  // The count is checked first because the next line reads the first recorded code.
  ASSERT_EQ(r.outcome.resumed, 1);
  EXPECT_EQ(r.outcome.resumed_codes[0], FAULT_POW_DOMAIN);
  ASSERT_EQ(call.out.size(), 1u);
  expect_double(call.out[0], 0x7FEFFFFFFFFFFFFF);
  // Without resuming, the raise ends the call with nothing printed.
  r = evaluate(call, "num_pow", {-2, 0.5});
  EXPECT_TRUE(r.outcome.faulted);
  EXPECT_EQ(r.outcome.code, FAULT_POW_DOMAIN);
  // The value from the resumed run was cleared by evaluate, so an empty list shows that this run
  // put out nothing.
  EXPECT_TRUE(call.out.empty());
}

TEST(EvalNormal, MixtureOnAFreshRecord) {
  eval_call call;
  // Quantile mode: the arrays come back normalised and sorted by mean.
  ASSERT_TRUE(evaluate(call, "normal_mixture", {2, 2, 0, 0.5, 0, 3, 1, 7, -1, 2, 0.5}).accepted);
  // Seven fixed values come first, then the n weights, n means and n deviations: 7 + 3*2 = 13.
  ASSERT_EQ(call.out.size(), 7u + 6u);
  expect_int(call.out[0], 0);
  expect_int(call.out[2], 2);  // the target lies between the two means
  // Weights 3 and 1 become 0.75 and 0.25. Sorting the means 7 and -1 swaps the components, and the
  // weights and deviations move along with their means.
  const double expected_arrays[6] = {0.25, 0.75, -1, 7, 0.5, 2};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(call.out[7 + i].kind, eval_value::DOUBLE);
    EXPECT_EQ(call.out[7 + i].d, expected_arrays[i]) << i;
  }
  // Evaluation mode: code, then x, state and target as they stand.
  ASSERT_TRUE(evaluate(call, "normal_mixture", {0, 1, 0, 0, 0, 1, 0, 1}).accepted);
  ASSERT_EQ(call.out.size(), 7u + 3u);
  expect_int(call.out[0], 0);
  expect_double(call.out[1], 0x0000000000000000);
  expect_int(call.out[2], 0);
  // This is -log(sqrt(2*pi)), about -0.9189, the log density of the standard normal at 0.
  expect_double(call.out[6], 0xBFED67F1C864BEB5);
  // Error codes pass through; a negative n takes no arrays.
  ASSERT_TRUE(evaluate(call, "normal_mixture", {0, 3, 0, 0, 0, 1, -1, 2, 0, 0, 0, 1, 1, 1}).accepted);
  // The weights are 1, -1 and 2; the bad one is reported through the code, not by refusing the
  // arguments.
  expect_int(call.out[0], 4);
  ASSERT_TRUE(evaluate(call, "normal_mixture", {0, -2, 0, 0, 0}).accepted);
  // With n = -2 the five leading arguments suffice, and no arrays follow the seven fixed values.
  ASSERT_EQ(call.out.size(), 7u);
  expect_int(call.out[0], -20);
}

}  // namespace
}  // namespace zbk::cli
