// A C++ program on the installed zobekrun library: the run length of one EWMA
// chart as the module's EWMAARL gives it (24 nodes, bit for bit), the same
// chart's run length to a relative accuracy of 1e-10, and a normal quantile.
//
//   consumer [DELTA LAMBDA K]        (default: 0 0.1 2.7)
//
// Prints "arl VALUE BITS", "accurate VALUE NODES ERROR" and "quantile VALUE
// BITS"; exit status 0, or 1 when a run length has no value (its status is
// printed).
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <zobekrun/zobekrun.h>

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

  // The accurate engine: the caller owns its work area, sized by the query.
  std::vector<double> work(static_cast<size_t>(zbk::accurate_arl_work_doubles(zbk::ACCURATE_ARL_MAX_NODES)));
  zbk::accurate_arl_result accurate{};
  const int32_t engine_status = zbk::accurate_arl(delta, lambda, k, 0.0, 1e-10, 0, zbk::ACCURATE_ARL_MAX_NODES,
                                                  work.data(), static_cast<int64_t>(work.size()), &accurate);
  if (engine_status != zbk::ARL_ENGINE_OK) {
    std::printf("accurate none status %d\n", static_cast<int>(engine_status));
    return 1;
  }
  std::printf("accurate %.17g %d %.3g\n", accurate.arl, static_cast<int>(accurate.nodes), accurate.error);

  const double z = zbk::normal_quantile(0.975);
  std::printf("quantile %.17g 0x%016" PRIX64 "\n", z, std::bit_cast<uint64_t>(z));
  return 0;
}
