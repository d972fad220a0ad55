// The 24-point Gauss-Legendre table: the first twelve nodes and weights as
// decimals with 15 places (each the double nearest to the decimal shown), the
// second half built from them by mirroring. Constant-initialised data.
#include "ewma/gl24_table.h"

namespace zbk {

namespace {

constexpr std::array<double, GL24_COUNT / 2> HALF_NODES = {
    0.995187219997021, 0.974728555971310, 0.938274552002733, 0.886415527004401, 0.820001985973903, 0.740124191578554,
    0.648093651936976, 0.545421471388840, 0.433793507626045, 0.315042679696163, 0.191118867473616, 0.064056892862606,
};

constexpr std::array<double, GL24_COUNT / 2> HALF_WEIGHTS = {
    0.012341229799987, 0.028531388628934, 0.044277438817420, 0.059298584915437, 0.073346481411080, 0.086190161531953,
    0.097618652104114, 0.107444270115966, 0.115505668053726, 0.121670472927803, 0.125837456346828, 0.127938195346752,
};

// Entries 0..11 as given; entry j of the second half is sign * entry 23 - j.
constexpr std::array<double, GL24_COUNT> mirrored(const std::array<double, GL24_COUNT / 2>& half, double sign) {
  std::array<double, GL24_COUNT> full{};
  for (int j = 0; j < GL24_COUNT / 2; ++j) {
    full[j] = half[j];
    full[GL24_COUNT - 1 - j] = sign * half[j];
  }
  return full;
}

}  // namespace

constinit const std::array<double, GL24_COUNT> GL24_NODES = mirrored(HALF_NODES, -1.0);
constinit const std::array<double, GL24_COUNT> GL24_WEIGHTS = mirrored(HALF_WEIGHTS, 1.0);

}  // namespace zbk
