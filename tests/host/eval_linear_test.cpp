/*
 * Checks the eval entries for the dot product, the linear solver and the log determinant by
 * calling them in this process, without starting the tool. Each table row goes through evaluate,
 * which looks up the entry, lets its check accept or refuse the arguments, and runs it under the
 * fault guard only once they are accepted. One table holds refused argument lists with part of the
 * message each must give. The other holds accepted lists with the output values in order, where
 * doubles are compared by bit pattern so that signed zeros and NaN patterns count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/cli/eval_registry.h"
#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk::cli {
namespace {

const eval_entry* find_entry(const char* name) {
  for (const eval_entry& e : eval_entries_linear())
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// Runs one entry as the driver does: check outside the guard, run under it.
struct evaluated {
  // When false, error holds the reason and out is empty; when true, error is empty.
  bool accepted;
  std::string error;
  std::vector<eval_value> out;
};

evaluated evaluate(const char* name, std::vector<double> args) {
  const eval_entry* entry = find_entry(name);
  EXPECT_NE(entry, nullptr) << name;
  // An EXPECT failure does not leave the function, so this return keeps a null entry from being
  // used below.
  if (entry == nullptr) return {false, "no entry", {}};
  eval_call call;
  call.args = std::move(args);
  if (!entry->check(call)) return {false, call.error, {}};
  auto outcome = host::run_guarded_fn([&] { entry->run(call); });
  // A fault fails the test but still returns as accepted, with whatever values were put out before
  // it.
  EXPECT_FALSE(outcome.faulted) << name;
  return {true, "", call.out};
}

// NaN compares false with everything, so a range check that looks only for values too low or too
// high would let it through.
const double NAN_Q = std::numeric_limits<double>::quiet_NaN();

// Counts follow from the leading numbers: mode 0 with n = 2 and nrhs = 1 takes 3 + 4 + 2 = 9. The
// limit on n is the largest whose square fits an int32: 46340 squared is 2147395600, while 46341
// squared is 2147488281. The row with nrhs 100000000 has a valid count for a B left out, and is
// refused for the size of that B.
TEST(EvalLinear, RejectsMalformedArgumentLists) {
  struct bad_case {
    const char* name;
    std::vector<double> args;
    const char* message_part;
  } cases[] = {
      {"vec_dot", {}, "missing n"},
      {"vec_dot", {2, 1, 2, 3}, "expected 5 arguments"},
      {"vec_dot", {0, 1}, "expected 1 argument ("},
      {"vec_dot", {1.5, 1, 2}, "whole number"},
      {"vec_dot", {-1}, "whole number"},
      {"vec_dot", {NAN_Q, 1, 2}, "whole number"},
      {"lin_solve", {0, 1}, "expected mode n nrhs"},
      {"lin_solve", {1, 1, 1, 2, 3}, "mode must be 0"},
      {"lin_solve", {3, 1, 1, 2, 3}, "mode must be 0"},
      {"lin_solve", {0.5, 1, 1, 2, 3}, "mode must be 0"},
      {"lin_solve", {NAN_Q, 1, 1, 2, 3}, "mode must be 0"},
      {"lin_solve", {0, 0, 1}, "n must be a whole number from 1 to 46340"},
      {"lin_solve", {0, 46341, 1}, "n must be a whole number from 1 to 46340"},
      {"lin_solve", {0, 2.5, 1, 1, 2, 3, 4}, "n must be"},
      {"lin_solve", {0, 1, 0.5, 2, 3}, "nrhs must be"},
      {"lin_solve", {0, 2, 1, 1, 2, 3}, "expected 9 arguments"},
      {"lin_solve", {0, 2, 1, 1, 2, 3, 4, 5}, "expected 9 arguments"},
      {"lin_solve", {0, 1, 2, 4, 1}, "expected 6 arguments"},
      {"lin_solve", {2, 1, 1, 4, 1, 2}, "expected 4 arguments"},
      {"lin_solve", {0, 1, 100000000, 4}, "too large"},
      {"lin_logdet", {}, "missing n"},
      {"lin_logdet", {0}, "n must be a whole number from 1 to 46340"},
      {"lin_logdet", {2, 1, 2, 3}, "expected 5 arguments"},
  };
  for (const auto& c : cases) {
    const evaluated e = evaluate(c.name, c.args);
    EXPECT_FALSE(e.accepted) << c.name << " " << c.message_part;
    EXPECT_NE(e.error.find(c.message_part), std::string::npos) << c.name << ": " << e.error;
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the routine's name.
    EXPECT_EQ(e.error.rfind(c.name, 0), 0u) << e.error;
  }
}

// An expected output value: an integer or a double's bit pattern.
struct want {
  // Selects the field that counts: i when true, bits when false.
  bool integer;
  int64_t i;
  uint64_t bits;
};
want I(int64_t v) { return {true, v, 0}; }
want D(uint64_t bits) { return {false, 0, bits}; }

// Matrices are given and printed row by row. With A = (1, 0), (2, 1) and B = (1, 3), (4, 8), the
// first row of X is 1 3 and the second is 4 - 2*1 = 2 and 8 - 2*3 = 2. The singular matrix (1, 2),
// (2, 4) gives code 3. In mode 2 the nrhs of 7 adds nothing to the count, and the starting value 5
// is replaced by 0.
TEST(EvalLinear, PrintsTheResultsOfEachRoutine) {
  struct run_case {
    const char* what;
    const char* name;
    std::vector<double> args;
    std::vector<want> out;
  } cases[] = {
      {"dot of (1, 2, 3) and (4, 5, 6)", "vec_dot", {3, 1, 2, 3, 4, 5, 6}, {D(0x4040000000000000)}},  // 32
      {"empty dot", "vec_dot", {0}, {D(0x0000000000000000)}},
      {"solve (1, 0), (2, 1) for (1, 4)",
       "lin_solve",
       {0, 2, 1, 1, 0, 2, 1, 1, 4},
       {I(0), D(0x3FF0000000000000), D(0x4000000000000000)}},  // 1, 2
      {"two right-hand sides",
       "lin_solve",
       {0, 2, 2, 1, 0, 2, 1, 1, 3, 4, 8},
       {I(0), D(0x3FF0000000000000), D(0x4008000000000000), D(0x4000000000000000), D(0x4000000000000000)}},  // 1 3; 2 2
      {"no B given: zeros", "lin_solve", {0, 2, 1, 1, 0, 2, 1}, {I(0), D(0), D(0)}},
      {"nrhs 0: the code alone", "lin_solve", {0, 2, 0, 1, 0, 2, 1}, {I(0)}},
      {"a failure leaves B as given",
       "lin_solve",
       {0, 2, 1, 1, 2, 2, 4, 5, 6},
       {I(3), D(0x4014000000000000), D(0x4018000000000000)}},
      {"determinant of the permutation matrix", "lin_solve", {2, 2, 1, 0, 1, 1, 0}, {I(0), D(0xBFF0000000000000)}},
      {"determinant with its starting value overwritten",
       "lin_solve",
       {2, 2, 7, 1, 2, 2, 4, 5},
       {I(3), D(0x0000000000000000)}},
      {"determinant overflow", "lin_solve", {2, 2, 1, 1e200, 0, 0, 1e-200}, {I(100), D(0x7FEFFFFFFFFFFFFF)}},
      {"logdet failure record", "lin_logdet", {2, 1, 2, 2, 4}, {I(3), D(0x0000000000000000), D(0xFFFFB20000000000)}},
      {"logdet of the permutation matrix",
       "lin_logdet",
       {2, 0, 1, 1, 0},
       {I(0), D(0xBFF0000000000000), D(0x0000000000000000)}},
      {"logdet of -3", "lin_logdet", {1, -3}, {I(0), D(0xBFF0000000000000), D(as_bits(platform_log(3.0)))}},
  };
  for (const auto& c : cases) {
    const evaluated e = evaluate(c.name, c.args);
    ASSERT_TRUE(e.accepted) << c.what << ": " << e.error;
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected size.
    ASSERT_EQ(e.out.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < c.out.size(); ++i) {
      if (c.out[i].integer) {
        // The kind is checked too, since an integer code and a double of equal value are different
        // results.
        EXPECT_EQ(e.out[i].kind, eval_value::INTEGER) << c.what << " value " << i;
        EXPECT_EQ(e.out[i].i, c.out[i].i) << c.what << " value " << i;
      } else {
        EXPECT_EQ(e.out[i].kind, eval_value::DOUBLE) << c.what << " value " << i;
        EXPECT_BITS(e.out[i].d, c.out[i].bits) << c.what << " value " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zbk::cli
