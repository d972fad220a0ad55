// A C++ program on the installed reference host's guarded calls: the library
// under the module's fault convention, without meeting a trap.
//
//   guarded
//
// Prints "ok STATUS VALUE_BITS" for an ordinary design, "fault STATUS CODE"
// for a design whose run length overflows, "caught CODE" for the same with
// an exception asked for, and "mxcsr SAME" (1 when this thread's control
// state is what it set before, 0 otherwise).
#include <xmmintrin.h>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <zobekrun/host/guarded.h>

int main() {
  const unsigned int mine = 0x1F80;  // the default: everything masked
  _mm_setcsr(mine);
  const double huge = std::numeric_limits<double>::max();

  const zbk::guarded_arl ok = zbk::ewma_arl_24(0.0, 0.1, 2.7);
  std::printf("ok %d 0x%016" PRIX64 "\n", static_cast<int>(ok.status), std::bit_cast<uint64_t>(ok.value));

  const zbk::guarded_arl bad = zbk::ewma_arl_24(huge, 0.5, 3.0);
  std::printf("fault %d 0x%08" PRIX32 "\n", static_cast<int>(bad.status), bad.fault);

  try {
    zbk::ewma_arl_24(huge, 0.5, 3.0, zbk::fault_policy::exception);
    std::printf("caught none\n");
  } catch (const zbk::floating_point_fault& e) {
    std::printf("caught 0x%08" PRIX32 "\n", e.code());
  }
  std::printf("mxcsr %d\n", (_mm_getcsr() & ~0x3Fu) == mine ? 1 : 0);
  return 0;
}
