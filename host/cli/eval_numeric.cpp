// eval entries of the scalar kernels: the exponential, the power-of-two
// scaling, the normal distribution function and the error functions.
#include <cstdint>

#include "host/cli/eval_registry.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"

namespace zbk::cli {

namespace {

bool check_x(eval_call& call) { return eval_expect_count(call, 1, "x"); }

template <double (*F)(double)>
void run_x(eval_call& call) {
  call.put(F(call.args[0]));
}

bool check_scale_pow2(eval_call& call) {
  if (!eval_expect_count(call, 2, "x n")) return false;
  int64_t n = 0;
  if (!eval_integer_arg(call, 1, "n", INT32_MIN, INT32_MAX, n)) return false;
  call.iscratch.assign(1, static_cast<int32_t>(n));
  return true;
}

void run_scale_pow2(eval_call& call) { call.put(scale_pow2(call.args[0], call.iscratch[0])); }

constexpr eval_entry ENTRIES[] = {
    {"num_exp", "x", check_x, run_x<num_exp>},       {"scale_pow2", "x n", check_scale_pow2, run_scale_pow2},
    {"normal_cdf", "x", check_x, run_x<normal_cdf>}, {"num_erf", "x", check_x, run_x<num_erf>},
    {"num_erfc", "x", check_x, run_x<num_erfc>},
};

}  // namespace

std::span<const eval_entry> eval_entries_numeric() { return ENTRIES; }

}  // namespace zbk::cli
