// Guarded calls for C++ programs (host/guarded.h), on the reference
// host's fault guard: a process-wide handler, per-thread frames, the caller's
// MXCSR restored after every call. The library's routines are reached
// through their installed declarations, which the api test holds to the
// project's own.
#include "host/guarded.h"

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "host/fault_guard.h"
#include "zobekrun/missing_value.h"

namespace zbk {

namespace {

std::string fault_text(uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "floating-point fault 0x%08X in a guarded call", static_cast<unsigned>(code));
  return text;
}

}  // namespace

floating_point_fault::floating_point_fault(uint32_t code) : std::runtime_error(fault_text(code)), code_(code) {}

uint32_t floating_point_fault::code() const noexcept { return code_; }

void throw_floating_point_fault(uint32_t code) { throw floating_point_fault(code); }

guarded_outcome_code run_with_fault_guard(void (*fn)(void*), void* context) {
  const host::guarded_outcome out = host::run_guarded(fn, context);
  return {out.faulted, out.code};
}

guarded_arl ewma_arl_24(double delta, double lambda, double k, fault_policy policy) {
  guarded_arl r{EWMA_ARL_OK, 0, std::bit_cast<double>(MISSING_ORDINARY)};
  double arl = 0.0;
  ewma_arl_status status = EWMA_ARL_OK;
  const guarded_outcome_code out = with_fault_guard([&] { status = ewma_arl_value(delta, lambda, k, &arl); }, policy);
  if (out.faulted) {
    r.status = GUARDED_FAULT;
    r.fault = out.code;
    return r;
  }
  r.status = status;
  if (status == EWMA_ARL_OK) r.value = arl;
  return r;
}

guarded_accurate_arl accurate_arl(double delta, double lambda, double k, double z0, double eps, fault_policy policy) {
  std::vector<double> work(static_cast<size_t>(accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES)));
  accurate_arl_result result{};
  int32_t status = ARL_ENGINE_OK;
  const guarded_outcome_code out = with_fault_guard(
      [&] {
        status = accurate_arl(delta, lambda, k, z0, eps, 0, ACCURATE_ARL_MAX_NODES, work.data(),
                              static_cast<int64_t>(work.size()), &result);
      },
      policy);
  const double nan = std::bit_cast<double>(UINT64_C(0x7FF8000000000000));
  if (out.faulted) return {GUARDED_FAULT, out.code, nan, nan, 0};
  return {status, 0, result.arl, result.error, result.nodes};
}

}  // namespace zbk
