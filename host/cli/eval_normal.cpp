// `zobekrun eval` entries of the normal-distribution routines and the power
// function. Each entry prints the routine's result code (where it has one)
// and then its results; an output the routine leaves untouched prints as
// untouched.
#include <cstdint>
#include <string>

#include "host/cli/eval_registry.h"
#include "numeric/bits.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "numeric/pow.h"

namespace zbk::cli {

namespace {

// A NaN pattern no routine writes, to tell untouched outputs from results.
constexpr uint64_t UNTOUCHED_BITS = UINT64_C(0x7FFCE5E7E5E7E5E7);

void put_output(eval_call& call, double v) {
  if (as_bits(v) == UNTOUCHED_BITS) {
    call.put_untouched();
  } else {
    call.put(v);
  }
}

bool takes(eval_call& call, size_t n, const char* names) { return eval_expect_count(call, n, names, "takes"); }

// A whole number that fits a signed 32-bit integer.
bool whole_int32(double v) {
  int64_t whole = 0;
  return eval_whole_number(v, INT32_MIN, INT32_MAX, &whole);
}

bool check_x(eval_call& call) { return takes(call, 1, "x"); }
bool check_p(eval_call& call) { return takes(call, 1, "p"); }
bool check_xs(eval_call& call) { return takes(call, 2, "x s"); }
bool check_xy(eval_call& call) { return takes(call, 2, "x y"); }
bool check_abc(eval_call& call) { return takes(call, 3, "a b c"); }

void run_mills_ratio(eval_call& call) {
  double result = from_bits(UNTOUCHED_BITS);
  call.put_int(mills_ratio(call.args[0], &result));
  put_output(call, result);
}

void run_num_log1p(eval_call& call) { call.put(num_log1p(call.args[0])); }

void run_normal_log_tails(eval_call& call) {
  double lower = from_bits(UNTOUCHED_BITS), upper = lower, density = lower;
  call.put_int(normal_log_tails(call.args[0], &lower, &upper, &density));
  put_output(call, lower);
  put_output(call, upper);
  put_output(call, density);
}

void run_normal_quantile(eval_call& call) { call.put(normal_quantile(call.args[0])); }

void run_normal_cdf_difference(eval_call& call) {
  call.put(normal_cdf_difference(call.args[0], call.args[1], call.args[2]));
}

void run_inverse_gaussian_cdf(eval_call& call) { call.put(inverse_gaussian_cdf(call.args[0], call.args[1])); }

void run_num_pow(eval_call& call) { call.put(num_pow(call.args[0], call.args[1])); }

// normal_mixture mode n x p q w0 .. w(n-1) m0 .. s0 ..: the arrays go to
// scratch, sized here, outside the guard.
bool check_normal_mixture(eval_call& call) {
  const char* usage = "mode n x p q w0 .. m0 .. s0 ..";
  if (call.args.size() < 5) return eval_count_error(call, "takes at least", 5, usage);
  if (!whole_int32(call.args[0])) {
    call.error = "mode must be a whole number of the signed 32-bit range";
    return false;
  }
  if (!whole_int32(call.args[1])) {
    call.error = "n must be a whole number of the signed 32-bit range";
    return false;
  }
  // A negative n is passed on (its error code is 10 n) with no arrays.
  const int64_t n = static_cast<int64_t>(call.args[1]);
  const size_t arrays = n > 0 ? static_cast<size_t>(3 * n) : 0;
  if (call.args.size() != 5 + arrays) {
    return eval_count_error(call, "with n = " + std::to_string(n) + " takes", 5 + arrays, usage);
  }
  call.scratch.assign(arrays, 0.0);
  for (size_t i = 0; i < arrays; ++i) call.scratch[i] = call.args[5 + i];
  return true;
}

void run_normal_mixture(eval_call& call) {
  const int32_t n = static_cast<int32_t>(call.args[1]);
  const int32_t stored = n > 0 ? n : 0;
  double* base = call.scratch.data();
  normal_mixture r{};
  r.flags = 0;
  r.mode = static_cast<int32_t>(call.args[0]);
  r.x = call.args[2];
  r.p = call.args[3];
  r.q = call.args[4];
  r.count = n;
  r.weights = base;
  r.means = base + stored;
  r.sds = base + 2 * stored;
  call.put_int(normal_mixture_compute(&r));
  call.put(r.x);
  call.put_int(r.state);
  call.put(r.target);
  call.put(r.log_cdf);
  call.put(r.log_sf);
  call.put(r.log_pdf);
  for (int32_t i = 0; i < 3 * stored; ++i) call.put(base[i]);
}

const eval_entry entries[] = {
    {"mills_ratio", "x", check_x, run_mills_ratio},
    {"num_log1p", "x", check_x, run_num_log1p},
    {"normal_log_tails", "x", check_x, run_normal_log_tails},
    {"normal_quantile", "p", check_p, run_normal_quantile},
    {"normal_cdf_difference", "a b c", check_abc, run_normal_cdf_difference},
    {"inverse_gaussian_cdf", "x s", check_xs, run_inverse_gaussian_cdf},
    {"num_pow", "x y", check_xy, run_num_pow},
    {"normal_mixture", "mode n x p q w0 .. m0 .. s0 ..", check_normal_mixture, run_normal_mixture},
};

}  // namespace

std::span<const eval_entry> eval_entries_normal() { return entries; }

}  // namespace zbk::cli
