// The run-length library finds the conditional stationary distribution by
// inverse iteration with a bracket of the eigenvalue, and the geometric tail
// by the bracket of the survival ratios. Here both are checked against a
// general eigensolver (Eigen's, Debian libeigen3-dev) on the same kernel
// matrices, over designs from small to large weights and both chart kinds:
// the steady-state run lengths agree to rounding, and the solver's largest
// eigenvalue lies in the library's bracket.
#include <gtest/gtest.h>

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Eigenvalues>

#include <cmath>
#include <vector>

#include "charts/run_length.h"

namespace zbk {
namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// K of the chart on the rule of `panels` panels of `order` nodes.
Matrix kernel(double delta, double lambda, double k, const ewma_chart_options& c, int32_t panels,
              int32_t order = ACCURATE_ARL_ORDER) {
  const int32_t m = ewma_chart_states(c, panels, order);
  Matrix kmat(m, m);
  std::vector<double> start(m), x(m), base(2 * order + m);
  EXPECT_EQ(ewma_chart_kernel(delta, lambda, k, c, panels, order, kmat.data(), start.data(), x.data(), base.data()),
            ARL_ENGINE_OK);
  return kmat;
}

// The eigenvector of the largest eigenvalue of a (real for these matrices).
double largest(const Matrix& a, Eigen::VectorXd* vector) {
  Eigen::EigenSolver<Matrix> solver(a);
  EXPECT_EQ(solver.info(), Eigen::Success);
  Eigen::Index top = 0;
  for (Eigen::Index i = 1; i < solver.eigenvalues().size(); ++i) {
    if (solver.eigenvalues()[i].real() > solver.eigenvalues()[top].real()) top = i;
  }
  if (vector != nullptr) *vector = solver.eigenvectors().col(top).real().cwiseAbs();
  return solver.eigenvalues()[top].real();
}

TEST(RunLengthEigen, StationaryDistributionAndTailAgreeWithAGeneralEigensolver) {
  struct row {
    double delta, lambda, k;
    int32_t sided;
    double zr;
  };
  const row rows[] = {
      {1.0, 0.1, 2.701046151, EWMA_TWO_SIDED, 0.0}, {0.5, 0.03, 2.437, EWMA_TWO_SIDED, 0.0},
      {2.0, 0.5, 3.0, EWMA_TWO_SIDED, 0.0},         {1.0, 0.1, 3.0, EWMA_UPPER, -1.0},
      {0.25, 0.05, 2.5, EWMA_UPPER, 0.0},           {0.0, 0.2, 3.5, EWMA_UPPER, -0.3},
  };
  std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(0, 10)));
  const auto size = static_cast<int64_t>(work.size());
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.delta << " " << r.lambda << " " << r.k << " sided " << r.sided);
    ewma_chart_options c;
    c.sided = r.sided;
    c.barrier = r.zr;
    c.steady_state = true;
    chart_arl_result a;
    ASSERT_EQ(chart_arl(r.delta, r.lambda, r.k, c, rl_accuracy{}, work.data(), size, &a), ARL_ENGINE_OK);

    // On the rule that gave the value (panels of 12, or one rule over the
    // whole interval): u from the solver, L from a dense LU.
    const int32_t order = a.panels == 1 ? a.nodes - (r.sided == EWMA_TWO_SIDED ? 0 : 1) : ACCURATE_ARL_ORDER;
    const Matrix k0 = kernel(0.0, r.lambda, r.k, c, a.panels, order);
    Eigen::VectorXd u;
    largest(k0.transpose(), &u);
    const Matrix kd = kernel(r.delta, r.lambda, r.k, c, a.panels, order);
    const Eigen::Index m = kd.rows();
    const Eigen::VectorXd l = (Matrix::Identity(m, m) - kd).partialPivLu().solve(Eigen::VectorXd::Ones(m));
    const double steady = u.dot(l) / u.sum();
    EXPECT_NEAR(a.arl, steady, 1e-11 * steady);

    // The tail's ratio on the distribution's last rule.
    double s[10];
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(r.delta, r.lambda, r.k, c, rl_accuracy{}, 10, s, work.data(), size, &d), ARL_ENGINE_OK);
    const double rho = largest(kernel(r.delta, r.lambda, r.k, c, d.panels), nullptr);
    EXPECT_NEAR(d.rho, rho, (d.rho_hi - d.rho_lo) + 1e-14);
  }
}

}  // namespace
}  // namespace zbk
