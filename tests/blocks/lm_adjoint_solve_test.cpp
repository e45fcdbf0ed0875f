// The minimum-norm solve behind the least-squares block's reverse: J^T w =
// xbar on J's numerical rank, against solutions worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blocks/solver_blocks.h"

using namespace vorxNG;

namespace {

std::vector<double> solve(int nx, int ny, const std::vector<double>& J,
                          const std::vector<double>& xbar)
{
  std::vector<double> w(size_t(ny), 99.0), work(lmSolveWorkDoubles(size_t(nx), size_t(ny)));
  std::vector<int> iwork(lmSolveWorkInts(size_t(ny)));
  lmImplicitAdjointSolve(nx, ny, J.data(), xbar.data(), w.data(), work.data(), iwork.data());
  return w;
}

TEST(LMAdjointSolve, MinimumNormSolutionsOfKnownSystems)
{
  struct Case {
    const char* what;
    int nx, ny;
    std::vector<double> J, xbar, w;  // J row after row
  } const cases[] = {
      // square, full rank: w = J^-T xbar. J = [[2, 1], [0, 3]], J^T = [[2, 0], [1, 3]].
      {"square", 2, 2, {2, 1, 0, 3}, {4, 5}, {2, 1}},
      // one parameter, two residuals: J^T = [3 4], min-norm w = xbar * J / |J|^2
      {"tall", 1, 2, {3, 4}, {5}, {0.6, 0.8}},
      // two identical parameters: rank 1, J^T w = (2, 2) with columns
      // (1, 1) each: w = (1, 1)
      {"rank one", 2, 2, {1, 1, 1, 1}, {2, 2}, {1, 1}},
      // a zero Jacobian passes nothing
      {"zero", 2, 3, {0, 0, 0, 0, 0, 0}, {1, -1}, {0, 0, 0}},
      // pivoting: the larger column first. J^T = [[0, 1, 0], [5, 0, 0]]
      {"pivoted", 2, 3, {0, 5, 1, 0, 0, 0}, {2, 10}, {2, 2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> w = solve(c.nx, c.ny, c.J, c.xbar);
    for (int k = 0; k < c.ny; ++k)
      EXPECT_NEAR(w[size_t(k)], c.w[size_t(k)], 1e-14) << c.what << " w" << k;
  }
}

TEST(LMAdjointSolve, PivotedQRKeepsTheColumnNormsAndPermutation)
{
  // columns (0, 1), (3, 4), (1, 0): the largest norm goes first.
  double a[6] = {0, 1, 3, 4, 1, 0};
  int ipvt[3];
  double rdiag[3], wa[3];
  EXPECT_EQ(pivotedQR(2, 3, a, ipvt, rdiag, wa), 2);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_NEAR(std::fabs(rdiag[0]), 5.0, 1e-15);
  // |det| of the leading 2 x 2 of A P equals |rdiag0 * rdiag1|
  EXPECT_NEAR(std::fabs(rdiag[0] * rdiag[1]), ipvt[1] == 0 ? 3.0 : 4.0, 1e-14);
}

}  // namespace
