/*
 * Turns a weight and a target run length into fractional grid coordinates and interpolates k^2
 * there, along lambda in four rows and then across them. Two further interpolations just off in y
 * give the slope. The caller's outputs are written only when all three succeed.
 */
#include "host/cli/design_start.h"

#include <cmath>

namespace zbk::cli {

namespace {

constexpr double LAMBDA_LOG2_FIRST = -10.0;
constexpr double LAMBDA_STEPS_PER_OCTAVE = 4.0;
constexpr int LAMBDA_POINTS = 25;
constexpr double ARL_LOG2_FIRST = 4.0;
constexpr double ARL_STEPS_PER_OCTAVE = 2.0;
constexpr int ARL_POINTS = 37;

constexpr double K_SQUARED[ARL_POINTS][LAMBDA_POINTS] = {
#include "host/cli/design_start_table.inc"
};

// The cubic through v[0..3] at -1, 0, 1, 2, at t.
double lagrange(double t, const double* v) {
  const double w0 = -t * (t - 1.0) * (t - 2.0) / 6.0;
  const double w1 = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
  const double w2 = -(t + 1.0) * t * (t - 2.0) / 2.0;
  const double w3 = (t + 1.0) * t * (t - 1.0) / 6.0;
  return w0 * v[0] + w1 * v[1] + w2 * v[2] + w3 * v[3];
}

// k^2 at the grid coordinates (x, y); false where a point around it has no
// design.
bool k_squared(double x, double y, double* u) {
  int i = static_cast<int>(std::floor(x));
  int j = static_cast<int>(std::floor(y));
  // Keeps the 4 x 4 block inside the table: x = 24 gives i = 22, columns 21 to 24 and t = 2.
  i = i < 1 ? 1 : i > LAMBDA_POINTS - 3 ? LAMBDA_POINTS - 3 : i;
  j = j < 1 ? 1 : j > ARL_POINTS - 3 ? ARL_POINTS - 3 : j;
  double columns[4];
  for (int r = 0; r < 4; ++r) {
    const double* row = &K_SQUARED[j - 1 + r][i - 1];
    for (int c = 0; c < 4; ++c) {
      if (!(row[c] > 0.0)) return false;
    }
    columns[r] = lagrange(x - i, row);
  }
  *u = lagrange(y - j, columns);
  return *u > 0.0;
}

}  // namespace

bool tabled_ewma_start(double lambda, double arl0, double* k, double* slope) {
  if (!(lambda > 0.0) || !(arl0 > 0.0)) return false;
  // Lambda 0.01 and arl0 370 give x near 13.42 and y near 9.06.
  const double x = (std::log2(lambda) - LAMBDA_LOG2_FIRST) * LAMBDA_STEPS_PER_OCTAVE;
  const double y = (std::log2(arl0) - ARL_LOG2_FIRST) * ARL_STEPS_PER_OCTAVE;
  if (!(x >= 0.0 && x <= LAMBDA_POINTS - 1.0 && y >= 0.0 && y <= ARL_POINTS - 1.0)) return false;
  // The slope from the interpolant a hundredth of a step either side in y.
  constexpr double H = 0.01;
  double u = 0.0, below = 0.0, above = 0.0;
  // At the edges in y, one offset point extrapolates the edge cubic by H.
  if (!k_squared(x, y, &u) || !k_squared(x, y - H, &below) || !k_squared(x, y + H, &above)) return false;
  // Steps per octave over ln 2 turns a slope per grid step into one per natural log of A.
  const double per_log_arl = (above - below) / (2.0 * H) * ARL_STEPS_PER_OCTAVE / std::log(2.0);
  if (!(per_log_arl > 0.0)) return false;
  *k = std::sqrt(u);
  *slope = 1.0 / per_log_arl;
  return true;
}

}  // namespace zbk::cli
