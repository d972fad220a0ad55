// The argument checks the eval families share: one wording of a wrong
// argument count in every family, whatever the count.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/cli/eval_registry.h"

namespace zbk::cli {
namespace {

// The four families are searched in turn and the first entry of that name wins; an unknown name
// gives null. The pointer is used after the loops end, so each family must hand out entries that
// outlive the call.
const eval_entry* find(const char* name) {
  for (auto family : {eval_entries_numeric, eval_entries_linear, eval_entries_normal, eval_entries_module})
    for (const eval_entry& e : family())
      if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// The needed count often depends on n. For vec_dot it is 1 + 2n: n = 0 needs 1, which must read "1
// argument" in the singular, and n = 2 needs 5.
TEST(EvalArgs, AWrongCountReadsTheSameInEveryFamily) {
  struct row {
    const char* name;
    std::vector<double> args;
    const char* error;
  };
  const row rows[] = {
      {"num_exp", {1, 2}, "expected 1 argument (x), got 2"},
      {"num_exp", {}, "expected 1 argument (x), got 0"},
      {"scale_pow2", {1}, "expected 2 arguments (x n), got 1"},
      {"ewma_arl", {0, 0.5}, "expected 3 arguments (delta lambda k), got 2"},
      {"mills_ratio", {}, "takes 1 argument (x), got 0"},
      {"num_pow", {1, 2, 3}, "takes 2 arguments (x y), got 3"},
      {"normal_mixture", {0}, "takes at least 5 arguments (mode n x p q w0 .. m0 .. s0 ..), got 1"},
      {"normal_mixture", {0, 1, 0, 0, 0}, "with n = 1 takes 8 arguments (mode n x p q w0 .. m0 .. s0 ..), got 5"},
      {"vec_dot", {0, 1}, "vec_dot: expected 1 argument (n, then n x values and n y values), got 2"},
      {"vec_dot", {2, 1, 2, 3}, "vec_dot: expected 5 arguments (n, then n x values and n y values), got 4"},
      {"lin_logdet", {2, 1, 2, 3}, "lin_logdet: expected 5 arguments (n, then the n*n entries of A), got 4"},
      {"lin_solve",
       {2, 1, 1, 4, 1, 2},
       "lin_solve: expected 4 arguments (mode n nrhs, the n*n entries of A, and at most one starting value of the "
       "determinant), got 6"},
  };
  for (const row& r : rows) {
    const eval_entry* e = find(r.name);
    ASSERT_NE(e, nullptr) << r.name;
    eval_call call;
    call.args = r.args;
    // Keeps one spelling for each value, so a check that looks at the text finds as many items as
    // in args.
    call.text.assign(r.args.size(), "0");
    EXPECT_FALSE(e->check(call)) << r.name;
    // The whole message is compared, so a changed word or plural fails here.
    EXPECT_EQ(call.error, r.error);
  }
}

// Both bounds are inclusive, and minus zero counts as the whole number 0. The last rows step just
// past the int32 range and then to infinity and NaN.
TEST(EvalArgs, WholeNumbers) {
  struct row {
    double v;
    int64_t lo, hi;
    bool whole;
  };
  const row rows[] = {
      {3, 0, 5, true},
      {0, 0, 5, true},
      {5, 0, 5, true},
      {-0.0, 0, 5, true},
      {6, 0, 5, false},
      {-1, 0, 5, false},
      {2.5, 0, 5, false},
      {0x1p-1074, 0, 5, false},  // the least subnormal
      {-2147483648.0, INT32_MIN, INT32_MAX, true},
      {2147483648.0, INT32_MIN, INT32_MAX, false},
      {__builtin_inf(), INT32_MIN, INT32_MAX, false},
      {__builtin_nan(""), INT32_MIN, INT32_MAX, false},
  };
  for (const row& r : rows) {
    // No accepted row yields -7, so finding it afterwards shows that a refused value left the
    // output untouched.
    int64_t out = -7;
    EXPECT_EQ(eval_whole_number(r.v, r.lo, r.hi, &out), r.whole) << r.v;
    // The cast is evaluated for accepted rows alone; converting infinity or NaN to an integer
    // would be undefined.
    EXPECT_EQ(out, r.whole ? static_cast<int64_t>(r.v) : -7) << r.v;
  }
}

}  // namespace
}  // namespace zbk::cli
