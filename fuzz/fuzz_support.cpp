#include "fuzz/fuzz_support.h"

#include "numeric/gauss_legendre.h"

#include <unistd.h>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "charts/arl_engine.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ZBK_FUZZ_POISON 1
#endif
#endif

namespace zbk::fuzz {

namespace {

// The state of the call in progress on this thread. Kept in static storage,
// not on the caller's stack, so what the handler records is read back from
// memory after the jump.
struct call_state {
  sigjmp_buf jump;
  bool active = false;
  bool resume_raised = false;
  outcome result;
};
thread_local call_state state;

void on_sigfpe(int, siginfo_t* info, void*) {
  const uint32_t code = fault_code_from_signal(info);
  if (!state.active) {
    static const char message[] = "fuzz: SIGFPE outside a guarded call\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    std::abort();
  }
  if (state.resume_raised && fault_is_raised(info)) {
    if (state.result.resumed++ == 0) state.result.first_resumed = code;
    return;  // fault_raise returns and the routine goes on
  }
  state.result.faulted = true;
  state.result.code = code;
  state.result.trap = !fault_is_raised(info);
  siglongjmp(state.jump, 1);
}

}  // namespace

void install_fault_fixture() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_sigfpe;
  // SA_NODEFER: SIGFPE stays unblocked after the jump, with no signal mask
  // to restore on every call.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGFPE, &action, nullptr) != 0) fail("cannot install the SIGFPE handler");
  installed = true;
}

outcome call_guarded(void (*fn)(void*), void* context, bool resume_raised) {
  install_fault_fixture();
  state.result = outcome{};
  state.resume_raised = resume_raised;
  if (sigsetjmp(state.jump, 0) == 0) {
    state.active = true;
    mxcsr_write(MXCSR_MODULE_STATE);
    fn(context);
  }
  // After a jump out of the handler MXCSR is the handler's default; after a
  // normal return it is whatever the routine left. Either way the checks run
  // with every exception masked.
  mxcsr_write(MXCSR_ALL_MASKED);
  state.active = false;
  return state.result;
}

bool documented_fault(uint32_t code) {
  switch (code) {
    case FAULT_FLT_DIVIDE_BY_ZERO:
    case FAULT_FLT_INVALID_OPERATION:
    case FAULT_FLT_OVERFLOW:
    case FAULT_FLT_UNDERFLOW:  // the logarithm's raise for a negative argument
    case FAULT_POW_DOMAIN: return true;
    default: return false;
  }
}

void fail(const char* format, ...) {
  std::fputs("fuzz: broken contract: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

double reader::shaped_double() {
  const uint8_t kind = byte();
  const int8_t mantissa = static_cast<int8_t>(byte());
  double d;
  if (kind < 192) {
    // A small integer times 2^e, e in -16 .. 15.
    d = static_cast<double>(mantissa);
    const int e = (kind % 32) - 16;
    for (int i = 0; i < e; ++i) d *= 2.0;
    for (int i = 0; i > e; --i) d *= 0.5;
  } else if (kind < 216) {
    d = 0.0;
  } else if (kind < 232) {
    // Huge or tiny normal magnitudes, 2^(+-(300 .. 1015)).
    uint64_t e = 300 + (static_cast<uint64_t>(static_cast<uint8_t>(mantissa)) * 7) % 716;
    uint64_t bits = ((kind & 1) ? 1023 + e : 1023 - e) << 52;
    bits |= static_cast<uint64_t>(static_cast<uint8_t>(mantissa)) << 44;
    if (kind & 2) bits |= 0x8000000000000000u;
    std::memcpy(&d, &bits, 8);
  } else if (kind < 248) {
    // Subnormals.
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint8_t>(mantissa)) << (kind % 44)) | 1u;
    if (kind & 1) bits |= 0x8000000000000000u;
    std::memcpy(&d, &bits, 8);
  } else {
    // Infinities, NaNs and the host's missing values: the raw next eight bytes
    // with all exponent bits set.
    uint64_t bits = u64() | 0x7FF0000000000000u;
    if (kind & 1) bits |= 0x8000000000000000u;
    std::memcpy(&d, &bits, 8);
  }
  return d;
}

double design_double(reader& in, double lo, double hi) {
  const uint8_t kind = in.byte();
  const double t = static_cast<double>(in.u32()) * 0x1p-32;  // in [0, 1)
  switch (kind % 16) {
    case 0: return in.bits_double();
    case 1: return in.shaped_double();
    case 2: return lo;
    case 3: return hi;
    default: return lo + (hi - lo) * t;
  }
}

double design_weight(reader& in) {
  const uint8_t kind = in.byte();
  const double t = static_cast<double>(in.u32()) * 0x1p-32;
  switch (kind % 16) {
    case 0: return in.bits_double();
    case 1: return in.shaped_double();
    case 2: return 1.0;
    case 3: return 0x1p-20;
    case 4: return 1.0 + t * 0x1p-40;                                       // just above 1
    case 5: return 0x1p-20 * (1.0 - t * 0x1p-20);                           // just below the least
    case 6: return 1.0 - (static_cast<double>(kind >> 4) + 1.0) * 0x1p-53;  // within ulps of 1
    default: return std::exp2(-20.0 * t);
  }
}

double design_eps(reader& in) {
  const uint8_t kind = in.byte();
  const double t = static_cast<double>(in.u16()) / 65535.0;
  if (kind % 8 == 0) return in.bits_double();
  if (kind % 8 == 1) return (kind & 8) ? 1e-15 : 1.0 - 0x1p-53;
  // The refined solves' floor, and the double just below it.
  if (kind % 8 == 2 && (kind & 8) != 0)
    return (kind & 16) ? ACCURATE_ARL_MIN_EPS : std::nextafter(ACCURATE_ARL_MIN_EPS, 0.0);
  return std::pow(10.0, -2.0 - 13.0 * t);
}

int64_t short_area(int64_t need, uint8_t shape) { return need <= 0x10000 ? need - 1 - (shape >> 3) : 1024 + shape; }

void check_engine_call(const outcome& out, int32_t status, uint32_t allowed, int32_t expected, const char* which) {
  if (out.faulted) fail("%s: fault 0x%08X (%s)", which, out.code, out.trap ? "trap" : "raised");
  if (status < 0 || status > 31 || (allowed & status_bit(status)) == 0) fail("%s: status %d", which, status);
  const bool refused = status == ARL_ENGINE_BAD_ARGUMENT || status == ARL_ENGINE_BAD_NODES ||
                       status == ARL_ENGINE_SMALL_WORK || status == ARL_ENGINE_BELOW_FLOOR;
  if (expected != ARL_ENGINE_OK && status != expected) fail("%s: status %d where %d is due", which, status, expected);
  if (expected == ARL_ENGINE_OK && refused) fail("%s: refused (%d) arguments inside the domains", which, status);
}

guarded_block::guarded_block(size_t bytes, uint8_t seed)
    : storage_(new unsigned char[bytes + 2 * GUARD]), bytes_(bytes), seed_(seed) {
  for (size_t i = 0; i < bytes + 2 * GUARD; ++i) storage_[i] = pattern(i);
}

guarded_block::~guarded_block() {
  disarm();
  delete[] storage_;
}

void guarded_block::arm() {
#if defined(ZBK_FUZZ_POISON)
  if (!armed_) {
    ASAN_POISON_MEMORY_REGION(storage_, GUARD);
    ASAN_POISON_MEMORY_REGION(storage_ + GUARD + bytes_, GUARD);
  }
#endif
  armed_ = true;
}

void guarded_block::disarm() {
#if defined(ZBK_FUZZ_POISON)
  if (armed_) ASAN_UNPOISON_MEMORY_REGION(storage_, bytes_ + 2 * GUARD);
#endif
  armed_ = false;
}

bool guarded_block::intact() const {
  for (size_t i = 0; i < GUARD; ++i) {
    if (storage_[i] != pattern(i)) return false;
    if (storage_[GUARD + bytes_ + i] != pattern(GUARD + bytes_ + i)) return false;
  }
  return true;
}

bool whole_rule(int32_t nodes, int32_t panels, int32_t atom, int32_t largest) {
  if (panels != 1 || nodes > largest) return false;
  const int32_t order = nodes - atom;
  for (const int32_t tabulated : GL_TABULATED) {
    if (tabulated == order) return order >= 8 && order % 2 == 0;
  }
  return false;
}

}  // namespace zbk::fuzz

// libFuzzer's start-up hook, the same for every target (each links this
// file): the SIGFPE fixture is in place before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zbk::fuzz::install_fault_fixture();
  return 0;
}
