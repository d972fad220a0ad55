// The normal mixture routines: normal_mixture_compute (preparation, then
// evaluation or the quantile solver) on up to 16 components in every mode,
// then again on the prepared record with a new point or probability, and
// log_add. The record and each of its three arrays lie between guard zones.
//
// Input: the component count selector, the mode and state of each call, the
// initial flags, a pattern seed, then x, p, q and the components (weight,
// mean, standard deviation) as shaped doubles, then the second call's values.
//
// Checks: only the documented return codes (0, 1, 1000 and the preparation's
// n + i, 2n + i, 10n); the record's members and arrays are the only storage
// written; a failed preparation leaves `flags` unchanged and a successful one
// sets MIXTURE_PREPARED; the quantile modes leave the means in ascending
// order; faults are documented codes; every call ends (the fuzzer's timeout).
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/mixture_quantile.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int MAX_COMPONENTS = 16;

int32_t mode_of(uint8_t b) {
  switch (b % 6) {
    case 0: return MIXTURE_EVALUATE;
    case 1: return MIXTURE_QUANTILE_LOWER;
    case 2: return MIXTURE_QUANTILE_UPPER;
    case 3: return 6;                               // both quantile bits: the solver refuses it
    case 4: return MIXTURE_QUANTILE_LOWER | 1 | 8;  // bits the routines do not test
    default: return static_cast<int32_t>(b) << 20;
  }
}

// A probability strictly between 0 and 1 (the solver does not screen them),
// from tiny tails to within an ulp of 1.
double probability(reader& in) {
  const uint8_t kind = in.byte();
  const uint32_t m = in.u32();
  double p = (static_cast<double>(m) + 0.5) * 0x1p-32;  // in (0, 1)
  if (kind % 4 == 1) {
    for (int i = 0; i < kind / 4; ++i) p *= 0x1p-16;  // far lower tail, down to 2^-1024
    if (!(p > 0.0)) p = 0x1p-1074;
  } else if (kind % 4 == 2) {
    p = 1.0 - p * 0x1p-20;
  }
  return p;
}

bool valid_code(int rc, int32_t n) {
  if (rc == 0 || rc == 1 || rc == 1000) return true;
  if (n > 0 && rc >= n && rc < 3 * n) return true;  // n + i, 2n + i
  return rc == 10 * n;
}

struct mixture_blocks {
  guarded_block record;
  guarded_block weights;
  guarded_block means;
  guarded_block sds;
  mixture_blocks(int n, uint8_t seed)
      : record(sizeof(normal_mixture), seed),
        weights(8 * static_cast<size_t>(n), static_cast<uint8_t>(seed + 1)),
        means(8 * static_cast<size_t>(n), static_cast<uint8_t>(seed + 2)),
        sds(8 * static_cast<size_t>(n), static_cast<uint8_t>(seed + 3)) {}
  normal_mixture* r() { return record.as<normal_mixture>(); }
  bool intact() const { return record.intact() && weights.intact() && means.intact() && sds.intact(); }
};

// One call of normal_mixture_compute with the checks that hold for every call.
int compute(mixture_blocks& m, int32_t n, const char* which) {
  normal_mixture* r = m.r();
  const int32_t flags_before = r->flags;
  double* const arrays[3] = {r->weights, r->means, r->sds};
  int rc = -12345;
  outcome out;
  {
    armed zones(m.record, m.weights, m.means, m.sds);
    out = guarded([&] { rc = normal_mixture_compute(r); });
  }
  if (!m.intact()) fail("%s call: a guard zone changed", which);
  if (r->weights != arrays[0] || r->means != arrays[1] || r->sds != arrays[2])
    fail("%s call: an array pointer changed", which);
  if (r->count != n) fail("%s call: count changed", which);
  if (out.faulted) {
    if (!documented_fault(out.code)) fail("%s call: fault code 0x%08X", which, out.code);
    return -1;
  }
  if (!valid_code(rc, n)) fail("%s call: return code %d for %d components", which, rc, n);
  // With one component the preparation's code n + i = 1 is also the
  // solver's 1: then it is not known which of the two ended the call.
  const bool preparation_error = rc != 0 && rc != 1 && rc != 1000;
  const bool prepared = rc == 0 || rc == 1000 || (rc == 1 && n != 1);
  if (preparation_error && r->flags != flags_before) fail("%s call: flags changed by an error %d", which, rc);
  if (prepared && n > 0 && (r->flags & MIXTURE_PREPARED) == 0) fail("%s call: not marked prepared", which);
  if (prepared && n > 0 && (r->mode & 6) != 0 && (flags_before & MIXTURE_PREPARED) == 0) {
    for (int i = 1; i < n; ++i) {
      if (r->means[i - 1] > r->means[i]) fail("%s call: means not ascending at %d", which, i);
    }
  }
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint8_t count_byte = in.byte();
  // -2 .. 16 components; a negative count is an error of the preparation.
  const int32_t n = static_cast<int32_t>(count_byte % (MAX_COMPONENTS + 3)) - 2;
  const int32_t mode = mode_of(in.byte());
  const int32_t state = static_cast<int32_t>(in.byte() % 5);  // 0 and 4 hold no stage
  const uint8_t seed = in.byte();
  const int stored = n > 0 ? n : 0;

  mixture_blocks m(stored, seed);
  normal_mixture* r = m.r();
  r->flags = 0;
  r->mode = mode;
  r->state = state;
  r->x = in.shaped_double();
  r->target = in.shaped_double();
  r->p = probability(in);
  r->q = probability(in);
  r->count = n;
  r->weights = m.weights.as<double>();
  r->means = m.means.as<double>();
  r->sds = m.sds.as<double>();
  r->log_cdf = r->log_sf = r->log_pdf = 0.0;
  for (int i = 0; i < stored; ++i) {
    // Weights and standard deviations mostly positive, so the routines get
    // past the preparation; the shaped doubles supply the rest.
    const uint8_t sign = in.byte();
    const double w = in.shaped_double();
    r->weights[i] = (sign & 1) ? w : (w < 0.0 ? -w : w);
    r->means[i] = in.shaped_double();
    const double s = in.shaped_double();
    r->sds[i] = (sign & 2) ? s : (s < 0.0 ? -s : s);
  }

  const int rc = compute(m, n, "first");

  // The prepared record again, as a caller reuses it: a new point, another
  // mode, another probability.
  if (rc == 0 || rc == 1 || rc == 1000) {
    r->mode = mode_of(in.byte());
    r->state = static_cast<int32_t>(in.byte() % 5);
    r->x = in.shaped_double();
    r->p = probability(in);
    r->q = probability(in);
    compute(m, n, "second");
  }

  // log_add on two of the input's values.
  const double a = in.shaped_double();
  const double b = in.shaped_double();
  double sum = 0.0;
  const outcome out = guarded([&] { sum = log_add(a, b); });
  if (out.faulted && !documented_fault(out.code)) fail("log_add: fault code 0x%08X", out.code);
  if (!out.faulted && !is_nan(a) && !is_nan(b) && !is_nan(sum) && (sum < a || sum < b)) {
    fail("log_add(%a, %a) = %a is below an operand", a, b, sum);
  }
  return 0;
}
