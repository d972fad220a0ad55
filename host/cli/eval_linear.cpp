// `zobekrun eval` entries of the linear-algebra family:
//   vec_dot n x0 .. x(n-1) y0 .. y(n-1)          -> the dot product
//   lin_solve mode n nrhs a00 a01 .. [b00 ..]     -> code, then B after the call
//   lin_logdet n a00 a01 ..                       -> code, sign, log_abs_det
// lin_solve takes modes 0 (factorise and solve) and 2 (determinant). B starts
// as the given values, or zeros when none are given: in mode 0 the n*nrhs
// values row-major (element (i, d) at i*nrhs + d), in mode 2 the one double
// that receives the determinant. Mode 0 prints the n*nrhs values of B as they
// stand after the call (unchanged on a failure code), mode 2 the determinant.
//
// check() validates everything and sizes the scratch storage; run() keeps no
// object with a destructor, since a fault leaves it by a jump.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/cli/eval_registry.h"
#include "numeric/lin_logdet.h"
#include "numeric/lin_solve.h"
#include "numeric/vec.h"

namespace zbk::cli {

namespace {

// Largest B that mode 0 fills with zeros when no right-hand side is given:
// no more entries than a line could give.
constexpr int64_t EVAL_ZERO_RHS_MAX = static_cast<int64_t>(EVAL_LINE_LIMIT / 2);

// Doubles that hold a lin_work area of order n (28*n bytes, 8-byte aligned).
int64_t work_doubles(int64_t n) { return (lin_work_bytes(static_cast<int32_t>(n)) + 7) / 8; }

bool fail(eval_call& call, const std::string& message) {
  call.error = message;
  return false;
}

// ---- vec_dot ---------------------------------------------------------------

bool vec_dot_check(eval_call& call) {
  const size_t count = call.args.size();
  if (count < 1) return fail(call, "vec_dot: missing n");
  int64_t n = 0;
  if (!eval_whole_number(call.args[0], 0, INT32_MAX, &n))
    return fail(call, "vec_dot: n must be a whole number from 0 to 2147483647");
  if (static_cast<int64_t>(count) != 1 + 2 * n)
    return eval_count_error(call, "vec_dot: expected", static_cast<size_t>(1 + 2 * n),
                            "n, then n x values and n y values");
  return true;
}

void vec_dot_run(eval_call& call) {
  const int64_t n = static_cast<int64_t>(call.args[0]);
  const double* x = call.args.data() + 1;
  call.put(vec_dot(x, x + n, n));
}

// ---- lin_solve -------------------------------------------------------------

// Scratch layout: A (n*n), B (at least one double), then the work area.
bool lin_solve_check(eval_call& call) {
  const size_t count = call.args.size();
  if (count < 3) return fail(call, "lin_solve: expected mode n nrhs a00 .. [b00 ..]");
  int64_t mode = 0, n = 0, nrhs = 0;
  if (!eval_whole_number(call.args[0], 0, 2, &mode) || mode == LIN_SOLVE_ONLY)
    return fail(call, "lin_solve: mode must be 0 (factorise and solve) or 2 (determinant)");
  if (!eval_whole_number(call.args[1], 1, LIN_MAX_ORDER, &n))
    return fail(call, "lin_solve: n must be a whole number from 1 to " + std::to_string(LIN_MAX_ORDER));
  if (!eval_whole_number(call.args[2], INT32_MIN, INT32_MAX, &nrhs))
    return fail(call, "lin_solve: nrhs must be a whole number of the 32-bit range");
  const int64_t matrix = n * n;
  const int64_t given = static_cast<int64_t>(count) - 3 - matrix;
  int64_t b_size = 1;
  if (mode == LIN_DETERMINANT) {
    if (given != 0 && given != 1)
      return eval_count_error(call, "lin_solve: expected", static_cast<size_t>(3 + matrix),
                              "mode n nrhs, the n*n entries of A, and at most one starting value of the determinant");
  } else {
    const int64_t rhs = nrhs > 0 ? n * nrhs : 0;
    if (given != 0 && given != rhs)
      return eval_count_error(call, "lin_solve: expected", static_cast<size_t>(3 + matrix + rhs),
                              "mode n nrhs, the n*n entries of A, then none or all n*nrhs entries of B");
    if (given == 0 && rhs > EVAL_ZERO_RHS_MAX)
      return fail(call, "lin_solve: n*nrhs is too large for a B of zeros (more than " +
                            std::to_string(EVAL_ZERO_RHS_MAX) + " entries); give the entries of B");
    if (rhs > 0) b_size = rhs;
  }
  call.scratch.assign(static_cast<size_t>(matrix + b_size + work_doubles(n)), 0.0);
  return true;
}

void lin_solve_run(eval_call& call) {
  const int32_t mode = static_cast<int32_t>(call.args[0]);
  const int32_t n = static_cast<int32_t>(call.args[1]);
  const int32_t nrhs = static_cast<int32_t>(call.args[2]);
  const int64_t matrix = static_cast<int64_t>(n) * n;
  const int64_t given = static_cast<int64_t>(call.args.size()) - 3 - matrix;
  double* a = call.scratch.data();
  const int64_t rhs = (mode == LIN_DETERMINANT) ? 1 : (nrhs > 0 ? static_cast<int64_t>(n) * nrhs : 0);
  double* b = a + matrix;
  void* work = b + (rhs > 0 ? rhs : 1);
  std::memcpy(a, call.args.data() + 3, sizeof(double) * static_cast<size_t>(matrix));
  if (given > 0) std::memcpy(b, call.args.data() + 3 + matrix, sizeof(double) * static_cast<size_t>(given));
  call.put_int(lin_solve(a, b, n, nrhs, work, mode));
  for (int64_t i = 0; i < rhs; ++i) call.put(b[i]);
}

// ---- lin_logdet ------------------------------------------------------------

bool lin_logdet_check(eval_call& call) {
  const size_t count = call.args.size();
  if (count < 1) return fail(call, "lin_logdet: missing n");
  int64_t n = 0;
  if (!eval_whole_number(call.args[0], 1, LIN_MAX_ORDER, &n))
    return fail(call, "lin_logdet: n must be a whole number from 1 to " + std::to_string(LIN_MAX_ORDER));
  if (static_cast<int64_t>(count) != 1 + n * n)
    return eval_count_error(call, "lin_logdet: expected", static_cast<size_t>(1 + n * n),
                            "n, then the n*n entries of A");
  call.scratch.assign(static_cast<size_t>(n * n + work_doubles(n)), 0.0);
  return true;
}

void lin_logdet_run(eval_call& call) {
  const int32_t n = static_cast<int32_t>(call.args[0]);
  const int64_t matrix = static_cast<int64_t>(n) * n;
  double* a = call.scratch.data();
  std::memcpy(a, call.args.data() + 1, sizeof(double) * static_cast<size_t>(matrix));
  logdet_result result{};
  const int32_t code = lin_logdet(a, &result, n, a + matrix);
  call.put_int(code);
  call.put(result.sign);
  call.put(result.log_abs_det);
}

constexpr eval_entry entries[] = {
    {"vec_dot", "n x0 .. y0 ..", vec_dot_check, vec_dot_run},
    {"lin_solve", "mode n nrhs a00 a01 .. [b00 ..]", lin_solve_check, lin_solve_run},
    {"lin_logdet", "n a00 a01 ..", lin_logdet_check, lin_logdet_run},
};

}  // namespace

std::span<const eval_entry> eval_entries_linear() { return entries; }

}  // namespace zbk::cli
