// lin_solve and lin_logdet on orders 1 to 32 (and the refused orders), every
// mode, and a solve-only call after each successful factorisation, with every
// array between guard zones.
//
// Input: the order selector, the number of right-hand sides, the mode of the
// first call and of the solve-only call, a pattern seed, then the matrix and
// right-hand sides as shaped doubles (zeros once the input runs out).
//
// Checks: only documented result codes (LIN_OK, LIN_ZERO_ROW,
// LIN_SMALL_PIVOT, LIN_SMALL_LAST_PIVOT; LIN_DET_OVERFLOW in determinant mode
// only; LIN_BAD_ORDER exactly for a refused order, which touches nothing but
// B's determinant); B unchanged on a failed factorisation (0.0 in determinant
// mode) and the overflow value with LIN_DET_OVERFLOW; lin_logdet's failure
// record, its sign +-1 on success, and x_scratch and rhs_copy never touched by
// it; a solve-only call after a factorisation returns LIN_OK; no byte outside
// the arrays changes; faults are documented codes.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "numeric/lin_logdet.h"
#include "numeric/lin_solve.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int32_t MAX_FUZZ_ORDER = 32;
constexpr uint64_t LOGDET_FAILED_LOG = 0xFFFFB20000000000u;

// Orders beyond the admissible range, each refused with nothing touched.
constexpr int32_t REFUSED_ORDERS[] = {0, -1, LIN_MAX_ORDER + 1, INT32_MIN};

// The mode of a solve-only call: 1, or any value other than 0 and 2.
int32_t solve_only_mode(uint8_t b) {
  switch (b % 4) {
    case 0: return LIN_SOLVE_ONLY;
    case 1: return 3;
    case 2: return -7;
    default: return static_cast<int32_t>(static_cast<uint32_t>(b) * 16777259u);  // wraps: any bits
  }
}

bool is_factorising(int32_t mode) { return mode == LIN_FACTOR_SOLVE || mode == LIN_DETERMINANT; }

void check_fault(const outcome& out, const char* what) {
  if (out.faulted && !documented_fault(out.code)) fail("%s: fault code 0x%08X", what, out.code);
}

void check_blocks(const char* what, guarded_block& a, guarded_block& b, guarded_block& work) {
  if (!a.intact() || !b.intact() || !work.intact()) fail("%s: a guard zone changed", what);
}

// A refused order: LIN_BAD_ORDER, nothing read or written but B's
// determinant in mode 2; a solve-only call with n <= 0 is a successful no-op.
// lin_logdet refuses all of them.
void refused_order(int32_t n, int32_t nrhs, int32_t mode, uint8_t seed) {
  guarded_block a(8 * 4, seed);
  guarded_block b(8 * 4, static_cast<uint8_t>(seed + 1));
  guarded_block work(28 * 4, static_cast<uint8_t>(seed + 2));
  const std::vector<unsigned char> a0(a.data(), a.data() + a.size());
  const std::vector<unsigned char> b0(b.data(), b.data() + b.size());
  const std::vector<unsigned char> w0(work.data(), work.data() + work.size());
  int32_t rc = 99;
  outcome out;
  {
    armed zones(a, b, work);
    out = guarded([&] { rc = lin_solve(a.as<double>(), b.as<double>(), n, nrhs, work.data(), mode); });
  }
  if (out.faulted) fail("order %d: fault 0x%08X", n, out.code);
  check_blocks("refused order", a, b, work);
  // An order above LIN_MAX_ORDER is refused in every mode (with or without
  // right-hand sides); below 1 only by the factorising modes.
  const bool no_op_solve = !is_factorising(mode) && n <= 0;
  if (rc != (no_op_solve ? LIN_OK : LIN_BAD_ORDER)) fail("order %d mode %d nrhs %d: result %d", n, mode, nrhs, rc);
  if (std::memcmp(a.data(), a0.data(), a0.size()) != 0) fail("order %d: A written", n);
  if (std::memcmp(work.data(), w0.data(), w0.size()) != 0) fail("order %d: work area written", n);
  if (mode == LIN_DETERMINANT) {
    if (bits_of(*b.as<double>()) != 0) fail("order %d: determinant not 0.0", n);
    if (std::memcmp(b.data() + 8, b0.data() + 8, b0.size() - 8) != 0)
      fail("order %d: B written past the determinant", n);
  } else if (std::memcmp(b.data(), b0.data(), b0.size()) != 0) {
    fail("order %d: B written", n);
  }

  logdet_result r{};
  rc = 99;
  {
    armed zones(a, work);
    out = guarded([&] { rc = lin_logdet(a.as<double>(), &r, n, work.data()); });
  }
  if (out.faulted) fail("logdet order %d: fault 0x%08X", n, out.code);
  if (rc != LIN_BAD_ORDER) fail("logdet order %d: result %d", n, rc);
  if (bits_of(r.sign) != 0 || bits_of(r.log_abs_det) != LOGDET_FAILED_LOG)
    fail("logdet order %d: not the failure record", n);
  if (std::memcmp(a.data(), a0.data(), a0.size()) != 0 || std::memcmp(work.data(), w0.data(), w0.size()) != 0) {
    fail("logdet order %d: A or the work area written", n);
  }
}

// A solve-only call with fresh right-hand sides on a factorisation in a/work.
void solve_again(int32_t n, guarded_block& a, guarded_block& work, reader& in, int32_t mode, uint8_t seed) {
  const int32_t nrhs = 1 + in.byte() % 3;
  guarded_block b(8 * static_cast<size_t>(n) * nrhs, seed);
  for (int32_t i = 0; i < n * nrhs; ++i) b.as<double>()[i] = in.shaped_double();
  int32_t rc = 99;
  outcome out;
  {
    armed zones(a, b, work);
    out = guarded([&] { rc = lin_solve(a.as<double>(), b.as<double>(), n, nrhs, work.data(), mode); });
  }
  check_fault(out, "solve-only");
  check_blocks("solve-only", a, b, work);
  if (!out.faulted && rc != LIN_OK) fail("solve-only after a factorisation: result %d", rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint8_t order_byte = in.byte();
  const int32_t nrhs = static_cast<int32_t>(in.byte() % 6) - 1;  // -1 .. 4
  // A solve-only call needs a factorisation made before it: the first call
  // factorises, the later ones solve only.
  const int32_t mode = in.byte() % 2 == 0 ? LIN_FACTOR_SOLVE : LIN_DETERMINANT;
  const int32_t later_mode = solve_only_mode(in.byte());
  const uint8_t seed = in.byte();

  if (order_byte >= 250) {
    const int32_t any_mode = (seed & 1) == 0 ? mode : later_mode;
    refused_order(REFUSED_ORDERS[order_byte - 250 < 4 ? order_byte - 250 : 0], nrhs, any_mode, seed);
    return 0;
  }
  const int32_t n = 1 + order_byte % MAX_FUZZ_ORDER;
  const size_t nn = static_cast<size_t>(n) * n;
  const int32_t columns = nrhs > 0 ? nrhs : 1;

  guarded_block a(8 * nn, seed);
  guarded_block b(8 * static_cast<size_t>(n) * columns, static_cast<uint8_t>(seed + 1));
  guarded_block work(static_cast<size_t>(lin_work_bytes(n)), static_cast<uint8_t>(seed + 2));
  for (size_t i = 0; i < nn; ++i) a.as<double>()[i] = in.shaped_double();
  for (size_t i = 0; i < static_cast<size_t>(n) * columns; ++i) b.as<double>()[i] = in.shaped_double();
  const std::vector<double> a_in(a.as<double>(), a.as<double>() + nn);
  const std::vector<unsigned char> b_in(b.data(), b.data() + b.size());

  // The first call, in the chosen mode.
  int32_t rc = 99;
  outcome out;
  {
    armed zones(a, b, work);
    out = guarded([&] { rc = lin_solve(a.as<double>(), b.as<double>(), n, nrhs, work.data(), mode); });
  }
  check_fault(out, "lin_solve");
  check_blocks("lin_solve", a, b, work);
  if (!out.faulted) {
    {
      const bool ok = rc == LIN_OK || (mode == LIN_DETERMINANT && rc == LIN_DET_OVERFLOW);
      const bool failed = rc == LIN_ZERO_ROW || rc == LIN_SMALL_PIVOT || rc == LIN_SMALL_LAST_PIVOT;
      if (!ok && !failed) fail("lin_solve mode %d order %d: result %d", mode, n, rc);
      if (mode == LIN_DETERMINANT) {
        const uint64_t det = bits_of(*b.as<double>());
        if (failed && det != 0) fail("determinant 0x%016llX after result %d", (unsigned long long)det, rc);
        if (rc == LIN_DET_OVERFLOW && det != bits_of(LIN_DET_OVERFLOW_VALUE)) fail("overflow value not reported");
        if (std::memcmp(b.data() + 8, b_in.data() + 8, b_in.size() - 8) != 0) fail("B written past the determinant");
      } else if (failed && std::memcmp(b.data(), b_in.data(), b_in.size()) != 0) {
        fail("B changed after result %d", rc);
      }
      if (ok) solve_again(n, a, work, in, later_mode, static_cast<uint8_t>(seed + 3));
    }
  }

  // The log-determinant of the same matrix, with x_scratch and rhs_copy
  // filled with a pattern that must survive.
  guarded_block a2(8 * nn, static_cast<uint8_t>(seed + 4));
  guarded_block work2(static_cast<size_t>(lin_work_bytes(n)), static_cast<uint8_t>(seed + 5));
  std::memcpy(a2.data(), a_in.data(), 8 * nn);
  const std::vector<unsigned char> scratch_in(work2.data(), work2.data() + 16 * static_cast<size_t>(n));
  logdet_result r{};
  r.sign = 12345.0;
  {
    armed zones(a2, work2);
    out = guarded([&] { rc = lin_logdet(a2.as<double>(), &r, n, work2.data()); });
  }
  check_fault(out, "lin_logdet");
  if (!a2.intact() || !work2.intact()) fail("lin_logdet: a guard zone changed");
  if (std::memcmp(work2.data(), scratch_in.data(), scratch_in.size()) != 0)
    fail("lin_logdet touched x_scratch or rhs_copy");
  if (out.faulted) return 0;
  if (rc == LIN_OK) {
    if (r.sign != 1.0 && r.sign != -1.0) fail("lin_logdet sign %a", r.sign);
    solve_again(n, a2, work2, in, later_mode, static_cast<uint8_t>(seed + 6));
  } else if (rc == LIN_ZERO_ROW || rc == LIN_SMALL_PIVOT || rc == LIN_SMALL_LAST_PIVOT) {
    if (bits_of(r.sign) != 0 || bits_of(r.log_abs_det) != LOGDET_FAILED_LOG) fail("lin_logdet: not the failure record");
  } else {
    fail("lin_logdet order %d: result %d", n, rc);
  }
  return 0;
}
