// The plain least-squares solve: MINPACK-1 test problems to their known
// sums of squares, the minimum-norm answer of a rank-deficient fit, nested
// solves, and the arguments it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vorxNG/apiNG"

namespace {

struct Problem {
  const char* name;
  int m, n;
  std::vector<double> x0;
  double ssq;  // the sum of squares at the solution the solver reaches
  CVORXNG_LMResidualFn fn;
};

int rosenbrock(void*, int, int, const double* x, double* f)
{
  f[0] = 10.0 * (x[1] - x[0] * x[0]);
  f[1] = 1.0 - x[0];
  return 0;
}

int freudensteinRoth(void*, int, int, const double* x, double* f)
{
  f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
  return 0;
}

const double kBardY[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                           0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
int bard(void*, int, int, const double* x, double* f)
{
  for (int i = 0; i < 15; ++i) {
    double u = i + 1, v = 15 - i, w = std::fmin(u, v);
    f[i] = kBardY[i] - (x[0] + u / (x[1] * v + x[2] * w));
  }
  return 0;
}

// Linear: f_i = x0 + x1 - c_i, a Jacobian of rank 1: every x with
// x0 + x1 = 2 fits equally well.
int rankDeficient(void*, int, int, const double* x, double* f)
{
  const double c[3] = {1.0, 2.0, 3.0};
  for (int i = 0; i < 3; ++i) f[i] = x[0] + x[1] - c[i];
  return 0;
}

double sumSquares(const double* f, int m)
{
  double s = 0;
  for (int i = 0; i < m; ++i) s += f[i] * f[i];
  return s;
}

const double kTol = 1.4901161193847656e-08;  // sqrt(machine epsilon)

TEST(LMSolve, TestProblemsReachTheirKnownSumsOfSquares)
{
  const Problem problems[] = {
      {"Rosenbrock", 2, 2, {-1.2, 1.0}, 0.0, rosenbrock},
      {"Freudenstein-Roth", 2, 2, {0.5, -2.0}, 48.98425367924, freudensteinRoth},
      {"Bard", 15, 3, {1.0, 1.0, 1.0}, 8.214877306578e-03, bard},
      {"rank-deficient", 3, 2, {0.0, 0.0}, 2.0, rankDeficient},
  };
  for (const Problem& p : problems) {
    std::vector<double> x = p.x0, f(size_t(p.m), 0.0);
    int nfev = -1, njev = -1, info = -1;
    ASSERT_EQ(CVORXNG_Ctl_LMSolveD(p.fn, nullptr, p.m, p.n, x.data(), 2000, f.data(), &nfev, kTol,
                                   kTol, 0.0, &njev, &info),
              1)
        << p.name;
    EXPECT_GE(info, 1) << p.name;
    EXPECT_LE(info, 4) << p.name;
    EXPECT_GT(nfev, 0) << p.name;
    EXPECT_EQ(njev, 0) << p.name;
    EXPECT_NEAR(sumSquares(f.data(), p.m), p.ssq, 1e-8 * (1.0 + p.ssq)) << p.name;
    // fvec holds the residuals at the returned x.
    std::vector<double> g(size_t(p.m));
    p.fn(nullptr, p.m, p.n, x.data(), g.data());
    for (int i = 0; i < p.m; ++i) EXPECT_EQ(f[size_t(i)], g[size_t(i)]) << p.name;
  }
}

TEST(LMSolve, ARankDeficientFitEndsOnTheLineOfBestFits)
{
  double x[2] = {0.0, 0.0};
  int info = 0;
  ASSERT_EQ(CVORXNG_Ctl_LMSolveD(rankDeficient, nullptr, 3, 2, x, 400, nullptr, nullptr, kTol,
                                 kTol, 0.0, nullptr, &info),
            1);
  EXPECT_GE(info, 1);
  EXPECT_NEAR(x[0] + x[1], 2.0, 1e-12);
  EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
}

// A residual whose every evaluation runs another solve on the same thread:
// the inner one finds s = sqrt(c) for f = s^2 - c, the outer fits x to it.
struct Nested {
  int inner = 0;
};
int innerSqrt(void* data, int, int, const double* s, double* f)
{
  f[0] = s[0] * s[0] - *static_cast<double*>(data);
  return 0;
}
int outer(void* data, int, int, const double* x, double* f)
{
  ++static_cast<Nested*>(data)->inner;
  double c = 9.0, s = 1.0;
  int info = 0;
  if (CVORXNG_Ctl_LMSolveD(innerSqrt, &c, 1, 1, &s, 200, nullptr, nullptr, 1e-14, 1e-14, 0.0,
                           nullptr, &info) != 1)
    return -5;
  f[0] = x[0] - s;
  return 0;
}

TEST(LMSolve, SolvesNestOnOneThread)
{
  Nested nd;
  double x = 0.0;
  int info = 0;
  ASSERT_EQ(CVORXNG_Ctl_LMSolveD(outer, &nd, 1, 1, &x, 200, nullptr, nullptr, kTol, kTol, 0.0,
                                 nullptr, &info),
            1);
  EXPECT_GE(info, 1);
  EXPECT_NEAR(x, 3.0, 1e-7);
  EXPECT_GT(nd.inner, 0);
}

int stopAtOnce(void*, int, int, const double*, double* f)
{
  f[0] = 1.0;
  return -7;
}

TEST(LMSolve, RefusedArgumentsAndStoppedSolves)
{
  double x[2] = {0.25, 0.5};
  int info = 99, nfev = 99, njev = 99;
  // Bad arguments: nothing runs, nothing is written.
  struct Bad {
    CVORXNG_LMResidualFn fn;
    int m, n;
    double* x;
  } const bad[] = {{rosenbrock, 0, 2, x}, {rosenbrock, 2, 0, x}, {nullptr, 2, 2, x},
                   {rosenbrock, 2, 2, nullptr}};
  for (const Bad& b : bad) {
    EXPECT_EQ(CVORXNG_Ctl_LMSolveD(b.fn, nullptr, b.m, b.n, b.x, 100, nullptr, &nfev, kTol, kTol,
                                   0.0, &njev, &info),
              0);
    EXPECT_EQ(info, 99);
    EXPECT_EQ(nfev, 99);
  }
  // Inputs the solver refuses: it runs with info 0 and leaves x.
  struct Refused {
    int m, n, maxfev;
    double ftol;
  } const refused[] = {{1, 2, 100, kTol}, {2, 2, 0, kTol}, {2, 2, 100, -1.0}};
  for (const Refused& r : refused) {
    x[0] = 0.25;
    x[1] = 0.5;
    EXPECT_EQ(CVORXNG_Ctl_LMSolveD(rosenbrock, nullptr, r.m, r.n, x, r.maxfev, nullptr, &nfev,
                                   r.ftol, kTol, 0.0, &njev, &info),
              1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(njev, 0);
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(x[1], 0.5);
  }
  // A negative return stops the solve and becomes info.
  double s = 2.0;
  EXPECT_EQ(CVORXNG_Ctl_LMSolveD(stopAtOnce, nullptr, 1, 1, &s, 100, nullptr, &nfev, kTol, kTol,
                                 0.0, nullptr, &info),
            1);
  EXPECT_EQ(info, -7);
  EXPECT_EQ(s, 2.0);
  // m = n = 1 is a valid problem.
  double c = 2.0, r = 1.0;
  EXPECT_EQ(CVORXNG_Ctl_LMSolveD(innerSqrt, &c, 1, 1, &r, 200, nullptr, nullptr, 1e-14, 1e-14,
                                 0.0, nullptr, &info),
            1);
  EXPECT_NEAR(r, std::sqrt(2.0), 1e-10);
}

}  // namespace
