// A C++ program on the installed zobekrun library: the run length of one EWMA
// chart, bit for bit what the module's EWMAARL gives, and a normal quantile.
//
//   consumer [DELTA LAMBDA K]        (default: 0 0.1 2.7)
//
// Prints "arl VALUE BITS" and "quantile VALUE BITS"; exit status 0, or 1 when
// the run length has no value (its status is printed).
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zobekrun/zobekrun.h"

int main(int argc, char** argv) {
  double delta = 0.0, lambda = 0.1, k = 2.7;
  if (argc == 4) {
    delta = std::strtod(argv[1], nullptr);
    lambda = std::strtod(argv[2], nullptr);
    k = std::strtod(argv[3], nullptr);
  }

  double arl = 0.0;
  const zbk::ewma_arl_status status = zbk::ewma_arl_value(delta, lambda, k, &arl);
  if (status != zbk::EWMA_ARL_OK) {
    std::printf("arl none status %d\n", static_cast<int>(status));
    return 1;
  }
  std::printf("arl %.17g 0x%016" PRIX64 "\n", arl, std::bit_cast<uint64_t>(arl));

  const double z = zbk::normal_quantile(0.975);
  std::printf("quantile %.17g 0x%016" PRIX64 "\n", z, std::bit_cast<uint64_t>(z));
  return 0;
}
