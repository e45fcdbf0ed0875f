// The MINPACK-1 routines: the least-squares and nonlinear-equation test
// problems of Moré, Garbow and Hillstrom from their standard starting points,
// the building blocks checked against direct computations, bad input and a
// function that stops the solve.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/minpack/minpack.h"

using namespace vorxNG::minpack;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kTol = std::sqrt(epsmch);

// ---------------------------------------------------------------------------
// Least-squares test problems. Each gives its residuals and its Jacobian
// (column-major, leading dimension ld).

using ResidualFn = void (*)(int m, int n, const double* x, double* f);
using JacobianFn = void (*)(int m, int n, const double* x, double* J, int ld);

struct LsqProblem {
  const char* name;
  int m, n;
  std::vector<double> x0;
  ResidualFn res;
  JacobianFn jac;
  double fnorm;   // published norm of the residuals at the solution reached
  double relTol;  // relative tolerance on fnorm (absolute when fnorm is 0)
  // The info codes that end a solve from the standard start. Powell's
  // singular function converges only linearly to its zero residual, so
  // neither ftol nor xtol ends it.
  std::vector<int> infos = {1, 2, 3, 4};
  // lmdif pays n extra evaluations per Jacobian; some problems need more
  // than the default budget of 200*(n+1).
  int difMaxfev = 0;
  // Watson's function from x0 = 0: once x1 is rounding noise the
  // forward-difference step eps*|x1| is far below the resolution of the
  // residuals, the x1 column comes out wrong and lmdif settles elsewhere.
  bool differencesReach = true;
};

inline double& J_(double* J, int ld, int i, int j) { return J[i + j * ld]; }

void rosenbrockF(int, int, const double* x, double* f)
{
  f[0] = 10.0 * (x[1] - x[0] * x[0]);
  f[1] = 1.0 - x[0];
}
void rosenbrockJ(int, int, const double* x, double* J, int ld)
{
  J_(J, ld, 0, 0) = -20.0 * x[0];
  J_(J, ld, 0, 1) = 10.0;
  J_(J, ld, 1, 0) = -1.0;
  J_(J, ld, 1, 1) = 0.0;
}

void freudensteinRothF(int, int, const double* x, double* f)
{
  f[0] = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  f[1] = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
}
void freudensteinRothJ(int, int, const double* x, double* J, int ld)
{
  J_(J, ld, 0, 0) = 1.0;
  J_(J, ld, 0, 1) = x[1] * (10.0 - 3.0 * x[1]) - 2.0;
  J_(J, ld, 1, 0) = 1.0;
  J_(J, ld, 1, 1) = x[1] * (2.0 + 3.0 * x[1]) - 14.0;
}

void powellSingularF(int, int, const double* x, double* f)
{
  f[0] = x[0] + 10.0 * x[1];
  f[1] = std::sqrt(5.0) * (x[2] - x[3]);
  f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
  f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}
void powellSingularJ(int, int, const double* x, double* J, int ld)
{
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) J_(J, ld, i, j) = 0.0;
  J_(J, ld, 0, 0) = 1.0;
  J_(J, ld, 0, 1) = 10.0;
  J_(J, ld, 1, 2) = std::sqrt(5.0);
  J_(J, ld, 1, 3) = -std::sqrt(5.0);
  J_(J, ld, 2, 1) = 2.0 * (x[1] - 2.0 * x[2]);
  J_(J, ld, 2, 2) = -4.0 * (x[1] - 2.0 * x[2]);
  J_(J, ld, 3, 0) = 2.0 * std::sqrt(10.0) * (x[0] - x[3]);
  J_(J, ld, 3, 3) = -2.0 * std::sqrt(10.0) * (x[0] - x[3]);
}

const double kBardY[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                           0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
void bardF(int, int, const double* x, double* f)
{
  for (int i = 0; i < 15; ++i) {
    const double u = i + 1, v = 15 - i, w = u < v ? u : v;
    f[i] = kBardY[i] - (x[0] + u / (v * x[1] + w * x[2]));
  }
}
void bardJ(int, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < 15; ++i) {
    const double u = i + 1, v = 15 - i, w = u < v ? u : v;
    const double d = v * x[1] + w * x[2];
    J_(J, ld, i, 0) = -1.0;
    J_(J, ld, i, 1) = u * v / (d * d);
    J_(J, ld, i, 2) = u * w / (d * d);
  }
}

const double kMeyerY[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                            8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
void meyerF(int, int, const double* x, double* f)
{
  for (int i = 0; i < 16; ++i) {
    const double t = 45.0 + 5.0 * (i + 1);
    f[i] = x[0] * std::exp(x[1] / (t + x[2])) - kMeyerY[i];
  }
}
void meyerJ(int, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < 16; ++i) {
    const double t = 45.0 + 5.0 * (i + 1);
    const double d = t + x[2];
    const double e = std::exp(x[1] / d);
    J_(J, ld, i, 0) = e;
    J_(J, ld, i, 1) = x[0] * e / d;
    J_(J, ld, i, 2) = -x[0] * e * x[1] / (d * d);
  }
}

void helicalValleyF(int, int, const double* x, double* f)
{
  double theta;
  if (x[0] > 0.0)
    theta = std::atan(x[1] / x[0]) / (2.0 * kPi);
  else if (x[0] < 0.0)
    theta = std::atan(x[1] / x[0]) / (2.0 * kPi) + 0.5;
  else
    theta = x[1] >= 0.0 ? 0.25 : -0.25;
  f[0] = 10.0 * (x[2] - 10.0 * theta);
  f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  f[2] = x[2];
}
void helicalValleyJ(int, int, const double* x, double* J, int ld)
{
  const double r2 = x[0] * x[0] + x[1] * x[1];
  const double r = std::sqrt(r2);
  const double c = 100.0 / (2.0 * kPi * r2);
  J_(J, ld, 0, 0) = c * x[1];
  J_(J, ld, 0, 1) = -c * x[0];
  J_(J, ld, 0, 2) = 10.0;
  J_(J, ld, 1, 0) = 10.0 * x[0] / r;
  J_(J, ld, 1, 1) = 10.0 * x[1] / r;
  J_(J, ld, 1, 2) = 0.0;
  J_(J, ld, 2, 0) = 0.0;
  J_(J, ld, 2, 1) = 0.0;
  J_(J, ld, 2, 2) = 1.0;
}

void box3dF(int m, int, const double* x, double* f)
{
  for (int i = 0; i < m; ++i) {
    const double t = 0.1 * (i + 1);
    f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
  }
}
void box3dJ(int m, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < m; ++i) {
    const double t = 0.1 * (i + 1);
    J_(J, ld, i, 0) = -t * std::exp(-t * x[0]);
    J_(J, ld, i, 1) = t * std::exp(-t * x[1]);
    J_(J, ld, i, 2) = -(std::exp(-t) - std::exp(-10.0 * t));
  }
}

const double kKowalikY[11] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                              0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
const double kKowalikU[11] = {4.0,   2.0,   1.0,    0.5,    0.25,  0.167,
                              0.125, 0.1,   0.0833, 0.0714, 0.0625};
void kowalikOsborneF(int, int, const double* x, double* f)
{
  for (int i = 0; i < 11; ++i) {
    const double u = kKowalikU[i];
    f[i] = kKowalikY[i] - x[0] * u * (u + x[1]) / (u * (u + x[2]) + x[3]);
  }
}
void kowalikOsborneJ(int, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < 11; ++i) {
    const double u = kKowalikU[i];
    const double num = u * (u + x[1]);
    const double den = u * (u + x[2]) + x[3];
    J_(J, ld, i, 0) = -num / den;
    J_(J, ld, i, 1) = -x[0] * u / den;
    J_(J, ld, i, 2) = x[0] * num * u / (den * den);
    J_(J, ld, i, 3) = x[0] * num / (den * den);
  }
}

void jennrichSampsonF(int m, int, const double* x, double* f)
{
  for (int i = 0; i < m; ++i) {
    const double k = i + 1;
    f[i] = 2.0 + 2.0 * k - (std::exp(k * x[0]) + std::exp(k * x[1]));
  }
}
void jennrichSampsonJ(int m, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < m; ++i) {
    const double k = i + 1;
    J_(J, ld, i, 0) = -k * std::exp(k * x[0]);
    J_(J, ld, i, 1) = -k * std::exp(k * x[1]);
  }
}

const double kOsborne1Y[33] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
                               0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
                               0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
                               0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
void osborne1F(int, int, const double* x, double* f)
{
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    f[i] = kOsborne1Y[i] - (x[0] + x[1] * std::exp(-t * x[3]) + x[2] * std::exp(-t * x[4]));
  }
}
void osborne1J(int, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    const double e4 = std::exp(-t * x[3]), e5 = std::exp(-t * x[4]);
    J_(J, ld, i, 0) = -1.0;
    J_(J, ld, i, 1) = -e4;
    J_(J, ld, i, 2) = -e5;
    J_(J, ld, i, 3) = t * x[1] * e4;
    J_(J, ld, i, 4) = t * x[2] * e5;
  }
}

void brownDennisF(int m, int, const double* x, double* f)
{
  for (int i = 0; i < m; ++i) {
    const double t = (i + 1) / 5.0;
    const double a = x[0] + t * x[1] - std::exp(t);
    const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
    f[i] = a * a + b * b;
  }
}
void brownDennisJ(int m, int, const double* x, double* J, int ld)
{
  for (int i = 0; i < m; ++i) {
    const double t = (i + 1) / 5.0;
    const double a = x[0] + t * x[1] - std::exp(t);
    const double b = x[2] + x[3] * std::sin(t) - std::cos(t);
    J_(J, ld, i, 0) = 2.0 * a;
    J_(J, ld, i, 1) = 2.0 * a * t;
    J_(J, ld, i, 2) = 2.0 * b;
    J_(J, ld, i, 3) = 2.0 * b * std::sin(t);
  }
}

void watsonF(int, int n, const double* x, double* f)
{
  for (int i = 0; i < 29; ++i) {
    const double t = (i + 1) / 29.0;
    double s1 = 0.0, dx = 1.0;
    for (int j = 1; j < n; ++j) {
      s1 += j * dx * x[j];
      dx *= t;
    }
    double s2 = 0.0;
    dx = 1.0;
    for (int j = 0; j < n; ++j) {
      s2 += dx * x[j];
      dx *= t;
    }
    f[i] = s1 - s2 * s2 - 1.0;
  }
  f[29] = x[0];
  f[30] = x[1] - x[0] * x[0] - 1.0;
}
void watsonJ(int m, int n, const double* x, double* J, int ld)
{
  for (int i = 0; i < 29; ++i) {
    const double t = (i + 1) / 29.0;
    double s2 = 0.0, dx = 1.0;
    for (int j = 0; j < n; ++j) {
      s2 += dx * x[j];
      dx *= t;
    }
    double tj = 1.0;  // t^j
    for (int j = 0; j < n; ++j) {
      const double dpoly = j == 0 ? 0.0 : j * tj / t;  // d s1 / d x_j = j t^(j-1)
      J_(J, ld, i, j) = dpoly - 2.0 * s2 * tj;
      tj *= t;
    }
  }
  for (int j = 0; j < n; ++j) J_(J, ld, 29, j) = J_(J, ld, 30, j) = 0.0;
  J_(J, ld, 29, 0) = 1.0;
  J_(J, ld, 30, 0) = -2.0 * x[0];
  J_(J, ld, 30, 1) = 1.0;
  (void)m;
}

void linearFullRankF(int m, int n, const double* x, double* f)
{
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += x[j];
  const double temp = 2.0 * sum / m + 1.0;
  for (int i = 0; i < m; ++i) f[i] = (i < n ? x[i] : 0.0) - temp;
}
void linearFullRankJ(int m, int n, const double*, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) J_(J, ld, i, j) = (i == j ? 1.0 : 0.0) - 2.0 / m;
}

void linearRank1F(int m, int n, const double* x, double* f)
{
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += (j + 1) * x[j];
  for (int i = 0; i < m; ++i) f[i] = (i + 1) * sum - 1.0;
}
void linearRank1J(int m, int n, const double*, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) J_(J, ld, i, j) = (i + 1.0) * (j + 1.0);
}

const std::vector<LsqProblem>& lsqProblems()
{
  static const std::vector<LsqProblem> problems = {
      {"Rosenbrock", 2, 2, {-1.2, 1.0}, rosenbrockF, rosenbrockJ, 0.0, 1e-10},
      {"FreudensteinRoth", 2, 2, {0.5, -2.0}, freudensteinRothF, freudensteinRothJ,
       6.9988751744895, 1e-8},
      {"PowellSingular", 4, 4, {3.0, -1.0, 0.0, 1.0}, powellSingularF, powellSingularJ, 0.0, 1e-20,
       {5, 8}},
      {"Bard", 15, 3, {1.0, 1.0, 1.0}, bardF, bardJ, 9.0635960260773e-2, 1e-7},
      {"Meyer", 16, 3, {0.02, 4000.0, 250.0}, meyerF, meyerJ, 9.3779451295588, 1e-7},
      {"HelicalValley", 3, 3, {-1.0, 0.0, 0.0}, helicalValleyF, helicalValleyJ, 0.0, 1e-10},
      {"Box3D", 10, 3, {0.0, 10.0, 20.0}, box3dF, box3dJ, 0.0, 1e-10},
      {"KowalikOsborne", 11, 4, {0.25, 0.39, 0.415, 0.39}, kowalikOsborneF, kowalikOsborneJ,
       1.7535837721129e-2, 1e-7},
      {"JennrichSampson", 10, 2, {0.3, 0.4}, jennrichSampsonF, jennrichSampsonJ,
       1.1151779e1, 1e-7},
      {"Osborne1", 33, 5, {0.5, 1.5, -1.0, 0.01, 0.02}, osborne1F, osborne1J,
       7.3924926e-3, 1e-6},
      {"BrownDennis", 20, 4, {25.0, 5.0, -5.0, -1.0}, brownDennisF, brownDennisJ,
       2.9295428e2, 1e-7, {1, 2, 3, 4}, 2000},
      {"Watson6", 31, 6, {0, 0, 0, 0, 0, 0}, watsonF, watsonJ, 4.7829594e-2, 1e-7, {1, 2, 3, 4},
       0, false},
      {"LinearFullRank", 10, 5, {1, 1, 1, 1, 1}, linearFullRankF, linearFullRankJ,
       2.2360679774998, 1e-10},
      {"LinearRank1", 10, 5, {1, 1, 1, 1, 1}, linearRank1F, linearRank1J,
       1.4638501094228, 1e-9},
  };
  return problems;
}

// The problem the callbacks below evaluate, and what they were asked.
struct CallLog {
  const LsqProblem* problem = nullptr;
  int calls[4] = {0, 0, 0, 0};  // by iflag 0, 1, 2, 3+ (lmstr rows)
  int stopAtCall = -1;          // set iflag to stopValue on this call (0-based)
  int stopValue = -7;
  int totalCalls = 0;
  std::vector<double> lastPrintX;
  std::vector<double> scratch;  // a full Jacobian for lmstr's rows
};
CallLog g;

void logCall(int* iflag, int n, const double* x)
{
  g.calls[*iflag >= 3 ? 3 : *iflag] += 1;
  if (*iflag == 0 && n > 0) g.lastPrintX.assign(x, x + n);
}
bool maybeStop(int* iflag)
{
  const bool stop = g.totalCalls == g.stopAtCall;
  g.totalCalls += 1;
  if (stop) *iflag = g.stopValue;
  return stop;
}

int lsqDif(const int* m, const int* n, const double* x, double* fvec, int* iflag)
{
  logCall(iflag, *n, x);
  if (maybeStop(iflag) || *iflag == 0) return 0;
  g.problem->res(*m, *n, x, fvec);
  return 0;
}

int lsqDer(const int* m, const int* n, const double* x, double* fvec, double* fjac,
           const int* ldfjac, int* iflag)
{
  logCall(iflag, *n, x);
  if (maybeStop(iflag) || *iflag == 0) return 0;
  if (*iflag == 1)
    g.problem->res(*m, *n, x, fvec);
  else
    g.problem->jac(*m, *n, x, fjac, *ldfjac);
  return 0;
}

int lsqStr(const int* m, const int* n, const double* x, double* fvec, double* fjrow, int* iflag)
{
  logCall(iflag, *n, x);
  if (maybeStop(iflag) || *iflag == 0) return 0;
  if (*iflag == 1) {
    g.problem->res(*m, *n, x, fvec);
    return 0;
  }
  const int row = *iflag - 2;
  if (row == 0) {
    g.scratch.assign(static_cast<size_t>(*m) * *n, 0.0);
    g.problem->jac(*m, *n, x, g.scratch.data(), *m);
  }
  for (int j = 0; j < *n; ++j) fjrow[j] = g.scratch[row + static_cast<size_t>(j) * *m];
  return 0;
}

void resetLog(const LsqProblem* p)
{
  g = CallLog();
  g.problem = p;
}

// Work arrays for one least-squares solve.
struct LsqWork {
  int m, n, ldfjac;
  std::vector<double> x, fvec, fjac, diag, qtf, wa1, wa2, wa3, wa4;
  std::vector<int> ipvt;
  int info = -99, nfev = -99, njev = -99;
  LsqWork(int m_, int n_, const std::vector<double>& x0, int ld = 0)
      : m(m_), n(n_), ldfjac(ld ? ld : m_), x(x0), fvec(m_ > 0 ? m_ : 1, 0.0),
        fjac(static_cast<size_t>((ld ? ld : m_) > 0 ? (ld ? ld : m_) : 1) * (n_ > 0 ? n_ : 1), 0.0),
        diag(n_ > 0 ? n_ : 1, 1.0), qtf(n_ > 0 ? n_ : 1), wa1(n_ > 0 ? n_ : 1),
        wa2(n_ > 0 ? n_ : 1), wa3(n_ > 0 ? n_ : 1), wa4(m_ > 0 ? m_ : 1), ipvt(n_ > 0 ? n_ : 1)
  {
    if (x.empty()) x.assign(1, 0.0);
  }
  double fnorm() const { return enorm(m, fvec.data()); }
};

struct LsqOptions {
  double ftol = kTol, xtol = kTol, gtol = 0.0;
  int maxfev = -1;  // -1: 100*(n+1) for lmder and lmstr, 200*(n+1) for lmdif
  double epsfcn = 0.0;
  int mode = 1;
  double factor = 100.0;
  int nprint = 0;
};

enum class Solver { Der, Dif, Str };
const char* solverName(Solver s) { return s == Solver::Der ? "lmder" : s == Solver::Dif ? "lmdif" : "lmstr"; }

void runLsq(Solver s, LsqWork& w, const LsqOptions& o = LsqOptions())
{
  const int maxfev = o.maxfev >= 0 ? o.maxfev : (s == Solver::Dif ? 200 : 100) * (w.n + 1);
  switch (s) {
    case Solver::Der:
      lmder(lsqDer, w.m, w.n, w.x.data(), w.fvec.data(), w.fjac.data(), w.ldfjac, o.ftol, o.xtol,
            o.gtol, maxfev, w.diag.data(), o.mode, o.factor, o.nprint, &w.info, &w.nfev, &w.njev,
            w.ipvt.data(), w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data());
      break;
    case Solver::Dif:
      lmdif(lsqDif, w.m, w.n, w.x.data(), w.fvec.data(), o.ftol, o.xtol, o.gtol, maxfev,
            o.epsfcn, w.diag.data(), o.mode, o.factor, o.nprint, &w.info, &w.nfev, w.fjac.data(),
            w.ldfjac, w.ipvt.data(), w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(),
            w.wa4.data());
      break;
    case Solver::Str:
      lmstr(lsqStr, w.m, w.n, w.x.data(), w.fvec.data(), w.fjac.data(), w.ldfjac, o.ftol, o.xtol,
            o.gtol, maxfev, w.diag.data(), o.mode, o.factor, o.nprint, &w.info, &w.nfev, &w.njev,
            w.ipvt.data(), w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data());
      break;
  }
}

void expectNorm(double got, const LsqProblem& p)
{
  if (p.fnorm == 0.0)
    EXPECT_LE(got, p.relTol) << p.name;
  else
    EXPECT_NEAR(got, p.fnorm, p.relTol * p.fnorm) << p.name;
}

// ---------------------------------------------------------------------------
// Constants and the Euclidean norm.

TEST(MinpackConstants, BitPatterns)
{
  auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
  };
  EXPECT_EQ(bits(rdwarf), 0x3BE6A09E667F3BCCull);
  EXPECT_EQ(bits(rgiant), 0x43E6A09E667F3BCDull);
  EXPECT_EQ(epsmch, 2.220446049250313e-16);
  EXPECT_EQ(dwarf, 2.2250738585072014e-308);
  EXPECT_EQ(giant, 1.7976931348623157e308);
}

struct EnormCase {
  const char* name;
  std::vector<double> x;
  double expected;
};

TEST(MinpackEnorm, HugeTinyAndMixedComponents)
{
  const double s2 = std::sqrt(2.0);
  const std::vector<EnormCase> cases = {
      {"empty", {}, 0.0},
      {"zeros", {0.0, 0.0, 0.0}, 0.0},
      {"3-4-5", {3.0, -4.0}, 5.0},
      {"huge pair", {1e300, -1e300}, s2 * 1e300},
      {"huge and ordinary", {1e300, 1.0, 1e299}, std::sqrt(1.01) * 1e300},
      {"near the largest double", {1.2e308, -1.2e308}, 1.2e308 * s2},
      {"many huge", std::vector<double>(100, 1e306), 1e307},
      {"tiny pair", {1e-300, 1e-300}, s2 * 1e-300},
      {"tiny growing", {1e-310, 3e-300, 4e-300}, 5e-300},
      {"subnormals", {4.9406564584124654e-324 * 3, 4.9406564584124654e-324 * 4},
       4.9406564584124654e-324 * 5},
      {"ordinary beats tiny", {1e-25, 3.0, 4.0}, 5.0},
      {"tiny beside small intermediate", {3e-20, 1e-19}, std::sqrt(9e-40 + 1e-38)},
      {"all three ranges", {1e25, 1.0, 1e-25}, 1e25},
      {"at rdwarf", {rdwarf, rdwarf}, rdwarf * s2},
      {"at rgiant", {rgiant, 0.0}, rgiant},
  };
  for (const EnormCase& c : cases) {
    const double got = enorm(static_cast<int>(c.x.size()), c.x.data());
    EXPECT_TRUE(std::isfinite(got)) << c.name;
    if (c.expected == 0.0)
      EXPECT_EQ(got, 0.0) << c.name;
    else
      EXPECT_NEAR(got, c.expected, 1e-14 * c.expected) << c.name;
  }
}

TEST(MinpackEnorm, AgreesWithTheDirectSumOnOrdinaryValues)
{
  std::vector<double> x;
  double sum = 0.0;
  for (int i = 0; i < 200; ++i) {
    x.push_back(std::sin(0.37 * i) * std::pow(10.0, (i % 17) - 8));
    sum += x.back() * x.back();
  }
  EXPECT_NEAR(enorm(200, x.data()), std::sqrt(sum), 1e-14 * std::sqrt(sum));
}

// ---------------------------------------------------------------------------
// QR factorisation, Q formation and the least-squares solve with a diagonal.

// Q (m x m) from qrfac's output, via qform on a copy.
std::vector<double> formQ(int m, int n, const std::vector<double>& a, int lda)
{
  std::vector<double> q(static_cast<size_t>(m) * m, 0.0), wa(m);
  for (int j = 0; j < n && j < m; ++j)
    for (int i = 0; i < m; ++i) q[i + j * m] = a[i + j * lda];
  qform(m, n < m ? n : m, q.data(), m, wa.data());
  return q;
}

TEST(MinpackQrfac, PivotingOnARankDeficientMatrix)
{
  // Columns: c0, c1, c2 = c0 + 2*c1, c3 = 0.5*c1 (rank 2), and one of larger
  // norm than the rest.
  const int m = 5, n = 4;
  std::vector<double> a0(m * n);
  for (int i = 0; i < m; ++i) {
    const double c0 = 1.0 + i, c1 = std::cos(1.3 * i);
    a0[i + 0 * m] = c0;
    a0[i + 1 * m] = c1;
    a0[i + 2 * m] = c0 + 2.0 * c1;
    a0[i + 3 * m] = 0.5 * c1;
  }
  std::vector<double> a = a0, rdiag(n), acnorm(n), wa(n);
  std::vector<int> ipvt(n, -1);
  qrfac(m, n, a.data(), m, 1, ipvt.data(), rdiag.data(), acnorm.data(), wa.data());

  // A permutation, the largest column first.
  std::vector<int> seen(n, 0);
  for (int j = 0; j < n; ++j) {
    ASSERT_GE(ipvt[j], 0);
    ASSERT_LT(ipvt[j], n);
    seen[ipvt[j]] += 1;
  }
  for (int j = 0; j < n; ++j) EXPECT_EQ(seen[j], 1);
  EXPECT_EQ(ipvt[0], 2);
  for (int j = 0; j < n; ++j)
    EXPECT_NEAR(acnorm[j], enorm(m, a0.data() + j * m), 1e-14 * acnorm[j]);

  // |R's diagonal| does not increase; rank 2 leaves the last two at zero.
  for (int j = 1; j < n; ++j) EXPECT_LE(std::fabs(rdiag[j]), std::fabs(rdiag[j - 1]) * (1 + 1e-12));
  EXPECT_GT(std::fabs(rdiag[1]), 1e-3);
  EXPECT_LT(std::fabs(rdiag[2]), 1e-12 * std::fabs(rdiag[0]));
  EXPECT_LT(std::fabs(rdiag[3]), 1e-12 * std::fabs(rdiag[0]));

  // Q*R reproduces A*P.
  const std::vector<double> q = formQ(m, n, a, m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int k = 0; k <= j && k < m; ++k) {
        const double rkj = k == j ? rdiag[j] : a[k + j * m];
        s += q[i + k * m] * rkj;
      }
      EXPECT_NEAR(s, a0[i + ipvt[j] * m], 1e-12) << i << "," << j;
    }
  // Q is orthogonal.
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) {
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += q[i + j * m] * q[i + k * m];
      EXPECT_NEAR(s, j == k ? 1.0 : 0.0, 1e-13);
    }
}

TEST(MinpackQrfac, EqualNormsPivotOnTheLowerIndexAndNoPivotingKeepsOrder)
{
  // Columns 1 and 2 have equal norm, larger than column 0.
  const int m = 3, n = 3;
  const double a0[9] = {1, 0, 0, 0, 2, 0, 0, 0, -2};
  std::vector<double> a(a0, a0 + 9), rdiag(n), acnorm(n), wa(n);
  std::vector<int> ipvt(n, -1);
  qrfac(m, n, a.data(), m, 1, ipvt.data(), rdiag.data(), acnorm.data(), wa.data());
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(ipvt[1], 2);
  EXPECT_EQ(ipvt[2], 0);

  // Without pivoting ipvt is left alone and R's diagonal follows the columns.
  std::vector<double> b(a0, a0 + 9);
  int untouched[3] = {42, 42, 42};
  qrfac(m, n, b.data(), m, 0, untouched, rdiag.data(), acnorm.data(), wa.data());
  EXPECT_EQ(untouched[0], 42);
  EXPECT_EQ(std::fabs(rdiag[0]), 1.0);
  EXPECT_EQ(std::fabs(rdiag[1]), 2.0);
  EXPECT_EQ(std::fabs(rdiag[2]), 2.0);
}

TEST(MinpackQrfac, WideMatrixFactorsItsLeadingRows)
{
  // m < n: only min(m, n) Householder steps; Q*R still reproduces A*P.
  const int m = 2, n = 3;
  const double a0[6] = {1, 2, 3, -1, 0.5, 4};
  std::vector<double> a(a0, a0 + 6), rdiag(n), acnorm(n), wa(n);
  std::vector<int> ipvt(n);
  qrfac(m, n, a.data(), m, 1, ipvt.data(), rdiag.data(), acnorm.data(), wa.data());
  const std::vector<double> q = formQ(m, n, a, m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int k = 0; k <= j && k < m; ++k) s += q[i + k * m] * (k == j ? rdiag[j] : a[k + j * m]);
      EXPECT_NEAR(s, a0[i + ipvt[j] * m], 1e-13);
    }
}

// Solves (A^T A + D^2) x = A^T b by Gaussian elimination, for comparison.
std::vector<double> normalEquations(int m, int n, const std::vector<double>& A,
                                    const std::vector<double>& b, const std::vector<double>& d)
{
  std::vector<double> M(n * n), rhs(n);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += A[i + j * m] * A[i + k * m];
      M[j + k * n] = s + (j == k ? d[j] * d[j] : 0.0);
    }
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += A[i + j * m] * b[i];
    rhs[j] = s;
  }
  for (int c = 0; c < n; ++c)
    for (int r = c + 1; r < n; ++r) {
      const double f = M[r + c * n] / M[c + c * n];
      for (int k = c; k < n; ++k) M[r + k * n] -= f * M[c + k * n];
      rhs[r] -= f * rhs[c];
    }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = rhs[r];
    for (int k = r + 1; k < n; ++k) s -= M[r + k * n] * x[k];
    x[r] = s / M[r + r * n];
  }
  return x;
}

// A factored test matrix: qrfac with pivoting, R's diagonal put back, Q^T b.
struct Factored {
  int m, n;
  std::vector<double> A, b, r, qtb;
  std::vector<int> ipvt;
};
Factored factor(int m, int n, const std::vector<double>& A, const std::vector<double>& b)
{
  Factored f{m, n, A, b, A, std::vector<double>(n), std::vector<int>(n)};
  std::vector<double> rdiag(n), acnorm(n), wa(n);
  qrfac(m, n, f.r.data(), m, 1, f.ipvt.data(), rdiag.data(), acnorm.data(), wa.data());
  std::vector<double> qb = b;
  for (int j = 0; j < n; ++j) {
    const double ajj = f.r[j + j * m];
    if (ajj != 0.0) {
      double s = 0.0;
      for (int i = j; i < m; ++i) s += f.r[i + j * m] * qb[i];
      const double t = -s / ajj;
      for (int i = j; i < m; ++i) qb[i] += f.r[i + j * m] * t;
    }
    f.r[j + j * m] = rdiag[j];
    f.qtb[j] = qb[j];
  }
  return f;
}

Factored sampleFactored()
{
  const int m = 6, n = 4;
  std::vector<double> A(m * n), b(m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) A[i + j * m] = std::cos(0.7 * i + 1.9 * j) + (i == j ? 2.0 : 0.0);
  for (int i = 0; i < m; ++i) b[i] = 1.0 + 0.3 * i * i;
  return factor(m, n, A, b);
}

TEST(MinpackQrsolv, MatchesTheRegularisedNormalEquations)
{
  Factored f = sampleFactored();
  const std::vector<double> d = {0.5, 0.0, 2.0, 1.5};
  std::vector<double> x(f.n), sdiag(f.n), wa(f.n);
  std::vector<double> rBefore = f.r;
  qrsolv(f.n, f.r.data(), f.m, f.ipvt.data(), d.data(), f.qtb.data(), x.data(), sdiag.data(),
         wa.data());
  const std::vector<double> expect = normalEquations(f.m, f.n, f.A, f.b, d);
  for (int j = 0; j < f.n; ++j) EXPECT_NEAR(x[j], expect[j], 1e-10 * (1 + std::fabs(expect[j])));
  // The upper triangle of r, diagonal included, is unchanged.
  for (int j = 0; j < f.n; ++j)
    for (int i = 0; i <= j; ++i) EXPECT_EQ(f.r[i + j * f.m], rBefore[i + j * f.m]);
}

TEST(MinpackLmpar, GaussNewtonStepInsideTheRegionGivesParZero)
{
  Factored f = sampleFactored();
  std::vector<double> diag(f.n, 1.0), x(f.n), sdiag(f.n), wa1(f.n), wa2(f.n);
  double par = 3.0;
  lmpar(f.n, f.r.data(), f.m, f.ipvt.data(), diag.data(), f.qtb.data(), 1e6, &par, x.data(),
        sdiag.data(), wa1.data(), wa2.data());
  EXPECT_EQ(par, 0.0);
  const std::vector<double> gn = normalEquations(f.m, f.n, f.A, f.b, std::vector<double>(f.n, 0.0));
  for (int j = 0; j < f.n; ++j) EXPECT_NEAR(x[j], gn[j], 1e-10 * (1 + std::fabs(gn[j])));
}

TEST(MinpackLmpar, StepOnTheBoundarySolvesTheDampedSystem)
{
  const std::vector<double> diag = {1.0, 2.0, 0.5, 1.0};
  for (double delta : {1e-3, 0.1, 0.5}) {
    Factored f = sampleFactored();
    std::vector<double> x(f.n), sdiag(f.n), wa1(f.n), wa2(f.n);
    double par = 0.0;
    lmpar(f.n, f.r.data(), f.m, f.ipvt.data(), diag.data(), f.qtb.data(), delta, &par, x.data(),
          sdiag.data(), wa1.data(), wa2.data());
    ASSERT_GT(par, 0.0) << delta;
    std::vector<double> dx(f.n);
    for (int j = 0; j < f.n; ++j) dx[j] = diag[j] * x[j];
    EXPECT_LE(std::fabs(enorm(f.n, dx.data()) - delta), 0.1 * delta) << delta;
    std::vector<double> d(f.n);
    for (int j = 0; j < f.n; ++j) d[j] = std::sqrt(par) * diag[j];
    const std::vector<double> expect = normalEquations(f.m, f.n, f.A, f.b, d);
    for (int j = 0; j < f.n; ++j)
      EXPECT_NEAR(x[j], expect[j], 1e-9 * (1 + std::fabs(expect[j]))) << delta;
  }
}

TEST(MinpackLmpar, SingularTriangleUsesTheLeadingColumns)
{
  // A rank-deficient matrix: qrfac leaves exact zeros at the end of R's
  // diagonal, and the step stays finite.
  const int m = 4, n = 3;
  std::vector<double> A = {1, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 1}, b = {1, 0, 2, 1};
  Factored f = factor(m, n, A, b);
  EXPECT_EQ(f.r[2 + 2 * m], 0.0);
  std::vector<double> diag = {1.0, 1.0, 1.0}, x(n), sdiag(n), wa1(n), wa2(n);
  double par = 0.0;
  lmpar(n, f.r.data(), m, f.ipvt.data(), diag.data(), f.qtb.data(), 1e3, &par, x.data(),
        sdiag.data(), wa1.data(), wa2.data());
  EXPECT_EQ(par, 0.0);
  for (double v : x) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(x[1], 0.0);  // the zero column gets no step
}

// ---------------------------------------------------------------------------
// The least-squares test problems through lmder, lmdif and lmstr.

TEST(MinpackLeastSquares, PublishedProblemsFromTheStandardStart)
{
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    for (const LsqProblem& p : lsqProblems()) {
      if (s == Solver::Dif && !p.differencesReach) continue;
      resetLog(&p);
      LsqWork w(p.m, p.n, p.x0, s == Solver::Str ? p.n : 0);
      LsqOptions o;
      if (s == Solver::Dif && p.difMaxfev) o.maxfev = p.difMaxfev;
      runLsq(s, w, o);
      SCOPED_TRACE(std::string(solverName(s)) + " " + p.name);
      EXPECT_NE(std::find(p.infos.begin(), p.infos.end(), w.info), p.infos.end()) << w.info;
      expectNorm(w.fnorm(), p);
      // fvec holds the residuals at the returned x.
      std::vector<double> f(p.m);
      p.res(p.m, p.n, w.x.data(), f.data());
      for (int i = 0; i < p.m; ++i) EXPECT_EQ(f[i], w.fvec[i]);
      // nfev counts the residual calls (and lmdif's differences).
      const int residualCalls = g.calls[1] + (s == Solver::Dif ? g.calls[2] : 0);
      EXPECT_EQ(w.nfev, residualCalls);
      if (s == Solver::Der) EXPECT_EQ(w.njev, g.calls[2]);
      if (s == Solver::Str) EXPECT_EQ(static_cast<long>(w.njev) * p.m, g.calls[2] + g.calls[3]);
      EXPECT_EQ(g.calls[0], 0);
    }
  }
}

TEST(MinpackLeastSquares, LmderTakesTheMinpackPath)
{
  // Residual and Jacobian evaluations of MINPACK-1's iteration from the
  // standard starts (factor 100, ftol = xtol = sqrt(epsmch), gtol 0). The
  // step-bound and Levenberg-Marquardt parameter rules decide the path, so a
  // change to any of them shows here even where the minimum is still found.
  // The long paths (Meyer, Brown-Dennis, Powell singular) are left out: one
  // ulp in a library exponential may move them.
  struct Counts {
    const char* name;
    int nfev, njev, info;
  };
  const std::vector<Counts> expected = {
      {"Rosenbrock", 21, 16, 4},      {"FreudensteinRoth", 14, 8, 1}, {"Bard", 6, 5, 1},
      {"HelicalValley", 11, 8, 2},    {"Box3D", 7, 6, 2},             {"KowalikOsborne", 18, 16, 1},
      {"JennrichSampson", 21, 12, 1}, {"Osborne1", 18, 15, 1},        {"Watson6", 8, 7, 1},
      {"LinearFullRank", 3, 2, 3},    {"LinearRank1", 3, 2, 1},
  };
  for (const Counts& c : expected)
    for (const LsqProblem& p : lsqProblems()) {
      if (std::strcmp(p.name, c.name) != 0) continue;
      resetLog(&p);
      LsqWork w(p.m, p.n, p.x0);
      runLsq(Solver::Der, w);
      EXPECT_EQ(w.nfev, c.nfev) << c.name;
      EXPECT_EQ(w.njev, c.njev) << c.name;
      EXPECT_EQ(w.info, c.info) << c.name;
    }
}

TEST(MinpackLeastSquares, KnownMinimisersAreReached)
{
  struct Minimiser {
    const char* name;
    std::vector<double> x;
    double tol;
  };
  const std::vector<Minimiser> expected = {
      {"Rosenbrock", {1.0, 1.0}, 1e-8},
      {"HelicalValley", {1.0, 0.0, 0.0}, 1e-8},
      {"Box3D", {1.0, 10.0, 1.0}, 1e-6},
      {"Bard", {8.2410559e-2, 1.1330361, 2.3436950}, 1e-6},
      // Flat minima: ftol fixes the sum of squares, x only to about sqrt(ftol).
      {"KowalikOsborne", {0.19280693, 0.19128233, 0.12305650, 0.13606233}, 1e-4},
      {"JennrichSampson", {0.25782521, 0.25782521}, 1e-4},
      {"Meyer", {5.6096365e-3, 6181.3463, 345.22363}, 1e-6},
  };
  for (const Minimiser& e : expected)
    for (const LsqProblem& p : lsqProblems()) {
      if (std::strcmp(p.name, e.name) != 0) continue;
      resetLog(&p);
      LsqWork w(p.m, p.n, p.x0);
      runLsq(Solver::Der, w);
      for (int j = 0; j < p.n; ++j)
        EXPECT_NEAR(w.x[j], e.x[j], e.tol * (1 + std::fabs(e.x[j]))) << e.name << " x" << j;
    }
}

TEST(MinpackLeastSquares, ScaledStartsAndModeTwo)
{
  // The published runs also start at 10 x0 for these; mode 2 with unit
  // scaling solves the well-scaled ones too.
  struct Run {
    const char* name;
    double scale;
    int mode;
  };
  const std::vector<Run> runs = {{"Rosenbrock", 10.0, 1},  {"HelicalValley", 10.0, 1},
                                 {"LinearFullRank", 10.0, 1}, {"Rosenbrock", 1.0, 2},
                                 {"Bard", 1.0, 2},        {"LinearRank1", 1.0, 2}};
  for (const Run& r : runs)
    for (const LsqProblem& p : lsqProblems()) {
      if (std::strcmp(p.name, r.name) != 0) continue;
      std::vector<double> x0 = p.x0;
      for (double& v : x0) v *= r.scale;
      for (Solver s : {Solver::Der, Solver::Dif}) {
        resetLog(&p);
        LsqWork w(p.m, p.n, x0);
        LsqOptions o;
        o.mode = r.mode;
        o.factor = r.mode == 2 ? 1.0 : 100.0;
        runLsq(s, w, o);
        SCOPED_TRACE(std::string(solverName(s)) + " " + p.name);
        EXPECT_GE(w.info, 1);
        EXPECT_LE(w.info, 4);
        expectNorm(w.fnorm(), p);
        if (r.mode == 2)
          for (int j = 0; j < p.n; ++j) EXPECT_EQ(w.diag[j], 1.0);
      }
    }
}

TEST(MinpackLeastSquares, LeadingDimensionAboveTheRowCount)
{
  // Padding rows in fjac change nothing but where the columns start.
  const LsqProblem& p = lsqProblems()[3];  // Bard
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    const int ld = s == Solver::Str ? p.n : p.m;
    resetLog(&p);
    LsqWork tight(p.m, p.n, p.x0, ld);
    runLsq(s, tight);
    resetLog(&p);
    LsqWork padded(p.m, p.n, p.x0, ld + 3);
    for (double& v : padded.fjac) v = std::nan("");
    runLsq(s, padded);
    SCOPED_TRACE(solverName(s));
    EXPECT_EQ(padded.info, tight.info);
    EXPECT_EQ(padded.nfev, tight.nfev);
    EXPECT_EQ(padded.x, tight.x);
    EXPECT_EQ(padded.fvec, tight.fvec);
  }
}

TEST(MinpackLeastSquares, NanToleranceIsNotImproperInput)
{
  // A NaN ftol passes the input tests; only the ftol test never holds.
  const LsqProblem& p = lsqProblems()[0];
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&p);
    LsqWork w(p.m, p.n, p.x0, s == Solver::Str ? p.n : 0);
    LsqOptions o;
    o.ftol = std::nan("");
    runLsq(s, w, o);
    SCOPED_TRACE(solverName(s));
    EXPECT_NE(w.info, 0);
    EXPECT_NE(w.info, 1);
    EXPECT_NE(w.info, 3);
    EXPECT_LE(w.fnorm(), 1e-10);
  }
}

// A problem whose residuals are already zero at the start.
void zeroF(int m, int n, const double* x, double* f)
{
  for (int i = 0; i < m; ++i) f[i] = x[i % n] - 2.0;
}
void zeroJ(int m, int n, const double*, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) J[i + j * ld] = i % n == j ? 1.0 : 0.0;
}
const LsqProblem kZeroStart = {"ZeroStart", 4, 2, {2.0, 2.0}, zeroF, zeroJ, 0.0, 0.0};

// Rosenbrock whose first trial point gives NaN residuals; the trial points
// are kept.
int nanTrialCalls = 0;
std::vector<std::vector<double>> trialPoints;
void nanOnceF(int m, int n, const double* x, double* f)
{
  rosenbrockF(m, n, x, f);
  const bool start = x[0] == -1.2 && x[1] == 1.0;
  if (start) return;
  trialPoints.emplace_back(x, x + n);
  if (nanTrialCalls++ == 0) f[1] = std::nan("");
}
const LsqProblem kNanOnce = {"NanOnce", 2, 2, {-1.2, 1.0}, nanOnceF, rosenbrockJ, 0.0, 1e-10};

TEST(MinpackLeastSquares, NanTrialResidualsCountAsAFailedStep)
{
  // lmder only: a difference pass would see the NaN instead of the trial.
  // Stopped after the second trial, the NaN point has not been accepted, and
  // the second trial step is shorter than the first.
  resetLog(&kNanOnce);
  nanTrialCalls = 0;
  trialPoints.clear();
  g.stopAtCall = 4;  // start, Jacobian, NaN trial, second trial, then stop
  LsqWork stopped(2, 2, kNanOnce.x0);
  runLsq(Solver::Der, stopped);
  EXPECT_EQ(stopped.info, -7);
  ASSERT_EQ(trialPoints.size(), 2u);
  EXPECT_TRUE(stopped.x == kNanOnce.x0 || stopped.x == trialPoints[1]);
  EXPECT_FALSE(stopped.x == trialPoints[0]);
  std::vector<double> f(2);
  rosenbrockF(2, 2, stopped.x.data(), f.data());
  EXPECT_EQ(stopped.fvec, f);
  auto dist = [](const std::vector<double>& p) { return std::hypot(p[0] + 1.2, p[1] - 1.0); };
  EXPECT_LT(dist(trialPoints[1]), dist(trialPoints[0]));

  // Left to run, the solve recovers and converges.
  resetLog(&kNanOnce);
  nanTrialCalls = 0;
  LsqWork w(2, 2, kNanOnce.x0);
  runLsq(Solver::Der, w);
  EXPECT_GE(w.info, 1);
  EXPECT_LE(w.info, 4);
  EXPECT_LE(w.fnorm(), 1e-10);
  EXPECT_NEAR(w.x[0], 1.0, 1e-8);
}

// Three residuals in x0 only; x1 has a zero Jacobian column.
void zeroColumnF(int, int, const double* x, double* f)
{
  f[0] = x[0] - 1.0;
  f[1] = 2.0 * (x[0] - 1.0) + 0.5;
  f[2] = x[0] * x[0] - 1.0;
}
void zeroColumnJ(int, int, const double* x, double* J, int ld)
{
  J[0] = 1.0;
  J[1] = 2.0;
  J[2] = 2.0 * x[0];
  J[ld] = J[ld + 1] = J[ld + 2] = 0.0;
}
const LsqProblem kZeroColumn = {"ZeroColumn", 3, 2, {3.0, 5.0}, zeroColumnF, zeroColumnJ, 0.0, 0.0};

TEST(MinpackLeastSquares, ZeroJacobianColumnGetsUnitScaleAndNoStep)
{
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&kZeroColumn);
    LsqWork w(3, 2, kZeroColumn.x0, s == Solver::Str ? 2 : 0);
    runLsq(s, w);
    SCOPED_TRACE(solverName(s));
    EXPECT_GE(w.info, 1);
    EXPECT_LE(w.info, 4);
    EXPECT_EQ(w.diag[1], 1.0);
    EXPECT_EQ(w.x[1], 5.0);
    // The one-variable least-squares solution: 5(x-1) + 1 + 2x(x^2-1) = 0.
    const double x = w.x[0];
    EXPECT_NEAR(5.0 * (x - 1.0) + 1.0 + 2.0 * x * (x * x - 1.0), 0.0, 1e-5);
  }
}

// One equation in one unknown, solved from x = 0.
void oneF(int, int, const double* x, double* f) { f[0] = x[0] * x[0] * x[0] - 8.0; }
void oneJ(int, int, const double* x, double* J, int) { J[0] = 3.0 * x[0] * x[0]; }
const LsqProblem kOne = {"Cube", 1, 1, {0.5}, oneF, oneJ, 0.0, 0.0};

TEST(MinpackLeastSquares, OneByOneProblem)
{
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&kOne);
    LsqWork w(1, 1, kOne.x0);
    runLsq(s, w);
    SCOPED_TRACE(solverName(s));
    EXPECT_GE(w.info, 1);
    EXPECT_LE(w.info, 4);
    EXPECT_NEAR(w.x[0], 2.0, 1e-8);
  }
}

TEST(MinpackLeastSquares, ZeroResidualsAtTheStartEndWithInfoFour)
{
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&kZeroStart);
    LsqWork w(4, 2, kZeroStart.x0);
    runLsq(s, w);
    SCOPED_TRACE(solverName(s));
    EXPECT_EQ(w.info, 4);
    EXPECT_EQ(w.nfev, s == Solver::Dif ? 1 + 2 : 1);
    if (s != Solver::Dif) EXPECT_EQ(w.njev, 1);
    EXPECT_EQ(w.x[0], 2.0);
    EXPECT_EQ(w.x[1], 2.0);
  }
}

TEST(MinpackLeastSquares, MaxfevOneStopsAfterOneTrialWithInfoFive)
{
  const LsqProblem& p = lsqProblems()[0];  // Rosenbrock
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&p);
    LsqWork w(p.m, p.n, p.x0, s == Solver::Str ? p.n : 0);
    LsqOptions o;
    o.maxfev = 1;
    runLsq(s, w, o);
    SCOPED_TRACE(solverName(s));
    EXPECT_EQ(w.info, 5);
    EXPECT_EQ(w.nfev, s == Solver::Dif ? 1 + p.n + 1 : 2);
  }
}

TEST(MinpackLeastSquares, PrintCallsFollowNprintAndEndTheSolve)
{
  const LsqProblem& p = lsqProblems()[0];
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    resetLog(&p);
    LsqWork w(p.m, p.n, p.x0, s == Solver::Str ? p.n : 0);
    LsqOptions o;
    o.nprint = 3;
    runLsq(s, w, o);
    SCOPED_TRACE(solverName(s));
    EXPECT_GE(w.info, 1);
    // At least the first iteration's and the final print call; never one
    // per Jacobian (Rosenbrock takes many Jacobians).
    const int jacobians = s == Solver::Der || s == Solver::Str ? w.njev : (g.calls[2] / p.n);
    EXPECT_GE(g.calls[0], 2);
    EXPECT_LE(g.calls[0], jacobians / 3 + 2);
    ASSERT_EQ(g.lastPrintX.size(), 2u);
    EXPECT_EQ(g.lastPrintX[0], w.x[0]);
    EXPECT_EQ(g.lastPrintX[1], w.x[1]);
  }
}

TEST(MinpackLeastSquares, EpsfcnSetsTheDifferenceStep)
{
  // One Jacobian from fdjac2 of a linear function: exact for any step, and
  // the perturbed points it asks for show the step.
  static std::vector<double> asked;
  struct Local {
    static int fcn(const int* m, const int*, const double* x, double* fvec, int*)
    {
      asked.push_back(x[0]);
      asked.push_back(x[1]);
      for (int i = 0; i < *m; ++i) fvec[i] = (i + 1) * x[0] - x[1];
      return 0;
    }
  };
  for (double epsfcn : {0.0, 1e-6}) {
    asked.clear();
    double x[2] = {0.5, 0.0}, fvec[3], fjac[6], wa[3];
    const int m = 3;
    Local::fcn(&m, nullptr, x, fvec, nullptr);
    asked.clear();
    int iflag = 2;
    fdjac2(Local::fcn, 3, 2, x, fvec, fjac, 3, &iflag, epsfcn, wa);
    const double eps = std::sqrt(epsfcn > epsmch ? epsfcn : epsmch);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], 0.5 + eps * 0.5);
    EXPECT_EQ(asked[1], 0.0);
    EXPECT_EQ(asked[2], 0.5);
    EXPECT_EQ(asked[3], eps);
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], 0.0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(fjac[i], i + 1.0, 1e-6 * (i + 1));
      EXPECT_NEAR(fjac[3 + i], -1.0, 1e-6);
    }
  }
}

// ---------------------------------------------------------------------------
// Improper input and a function that asks to stop.

struct BadInput {
  const char* name;
  int m, n, ldfjac;
  LsqOptions o;
  bool diagZero;
};

std::vector<BadInput> badInputs(bool rowsOnly)
{
  auto opt = [](auto set) {
    LsqOptions o;
    set(o);
    return o;
  };
  const LsqOptions plain = opt([](LsqOptions&) {});
  std::vector<BadInput> v = {
      {"n zero", 4, 0, 4, plain, false},
      {"n negative", 4, -1, 4, plain, false},
      {"m below n", 1, 2, 2, plain, false},
      {"ftol negative", 4, 2, 4, opt([](LsqOptions& o) { o.ftol = -1e-9; }), false},
      {"xtol negative", 4, 2, 4, opt([](LsqOptions& o) { o.xtol = -1e-9; }), false},
      {"gtol negative", 4, 2, 4, opt([](LsqOptions& o) { o.gtol = -1e-9; }), false},
      {"maxfev zero", 4, 2, 4, opt([](LsqOptions& o) { o.maxfev = 0; }), false},
      {"factor zero", 4, 2, 4, opt([](LsqOptions& o) { o.factor = 0.0; }), false},
      {"mode 2 with a zero diag", 4, 2, 4, opt([](LsqOptions& o) { o.mode = 2; }), true},
  };
  // lmder and lmdif need ldfjac >= m, lmstr ldfjac >= n.
  if (rowsOnly)
    v.push_back({"ldfjac below n", 4, 2, 1, plain, false});
  else
    v.push_back({"ldfjac below m", 4, 2, 3, plain, false});
  return v;
}

TEST(MinpackLeastSquares, ImproperInputReturnsInfoZeroUntouched)
{
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    for (const BadInput& b : badInputs(s == Solver::Str)) {
      for (int nprint : {0, 2}) {
        resetLog(&kZeroStart);
        const int n = b.n > 0 ? b.n : 1;
        LsqWork w(b.m, n, std::vector<double>(n, 7.0), b.ldfjac > 0 ? b.ldfjac : 1);
        w.n = b.n;
        for (double& f : w.fvec) f = -3.0;
        if (b.diagZero) w.diag[1] = 0.0;
        LsqOptions o = b.o;
        o.nprint = nprint;
        runLsq(s, w, o);
        SCOPED_TRACE(std::string(solverName(s)) + " " + b.name);
        EXPECT_EQ(w.info, 0);
        EXPECT_EQ(w.nfev, 0);
        if (s != Solver::Dif) EXPECT_EQ(w.njev, 0);
        for (int j = 0; j < n; ++j) EXPECT_EQ(w.x[j], 7.0);
        for (double f : w.fvec) EXPECT_EQ(f, -3.0);
        EXPECT_EQ(g.calls[1] + g.calls[2] + g.calls[3], 0);
        EXPECT_EQ(g.calls[0], nprint > 0 ? 1 : 0);
      }
    }
  }
}

struct StopCase {
  const char* name;
  int stopAtCall;  // 0-based count of the function's calls
};

TEST(MinpackLeastSquares, NegativeIflagStopsTheSolve)
{
  const LsqProblem& p = lsqProblems()[3];  // Bard, m = 15, n = 3
  const std::vector<StopCase> cases = {{"first call", 0}, {"first Jacobian", 1},
                                       {"inside the difference pass", 2}, {"later", 9}};
  for (Solver s : {Solver::Der, Solver::Dif, Solver::Str}) {
    for (const StopCase& c : cases) {
      resetLog(&p);
      g.stopAtCall = c.stopAtCall;
      g.stopValue = -7;
      LsqWork w(p.m, p.n, p.x0, s == Solver::Str ? p.n : 0);
      LsqOptions o;
      o.nprint = 1;
      runLsq(s, w, o);
      SCOPED_TRACE(std::string(solverName(s)) + " " + c.name);
      EXPECT_EQ(w.info, -7);
      EXPECT_EQ(g.totalCalls, c.stopAtCall + 2);  // the stop and the final print call
      std::vector<double> f(p.m);
      if (c.stopAtCall == 0) {
        EXPECT_EQ(w.nfev, 1);
        if (s != Solver::Dif) EXPECT_EQ(w.njev, 0);
        for (int j = 0; j < p.n; ++j) EXPECT_EQ(w.x[j], p.x0[j]);
      } else if (!(s == Solver::Dif && c.stopAtCall <= p.n)) {
        // fvec matches x: the residuals of the last accepted point.
        p.res(p.m, p.n, w.x.data(), f.data());
        for (int i = 0; i < p.m; ++i) EXPECT_EQ(f[i], w.fvec[i]);
      }
      if (s == Solver::Dif && c.stopAtCall == 2) {
        // Stopped on the second column: it stays perturbed, and nfev counts
        // the whole difference pass.
        EXPECT_EQ(w.nfev, 1 + p.n);
        EXPECT_EQ(w.x[0], p.x0[0]);
        EXPECT_GT(w.x[1], p.x0[1]);
      }
      if (s == Solver::Der && c.stopAtCall == 1) EXPECT_EQ(w.njev, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Jacobian row accumulation, derivative check.

TEST(MinpackRwupdt, RowsAccumulateTheNormalMatrix)
{
  const int m = 7, n = 3;
  std::vector<double> A(m * n), b(m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) A[i + j * m] = std::sin(1.0 + i * 0.8 + j * 2.1);
  for (int i = 0; i < m; ++i) b[i] = 0.5 * i - 1.0;
  std::vector<double> r(n * n, 0.0), qtb(n, 0.0), cs(n), sn(n), row(n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) row[j] = A[i + j * m];
    double alpha = b[i];
    rwupdt(n, r.data(), n, row.data(), qtb.data(), &alpha, cs.data(), sn.data());
  }
  // R^T R = A^T A and R^T qtb = A^T b.
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) {
      double s = 0.0, t = 0.0;
      for (int i = 0; i <= j && i <= k; ++i) s += r[i + j * n] * r[i + k * n];
      for (int i = 0; i < m; ++i) t += A[i + j * m] * A[i + k * m];
      EXPECT_NEAR(s, t, 1e-12);
    }
  for (int j = 0; j < n; ++j) {
    double s = 0.0, t = 0.0;
    for (int i = 0; i <= j; ++i) s += r[i + j * n] * qtb[i];
    for (int i = 0; i < m; ++i) t += A[i + j * m] * b[i];
    EXPECT_NEAR(s, t, 1e-12);
  }
}

TEST(MinpackLmstr, ManyRowsInAThreeByThreeTriangle)
{
  // m = 1000 residuals of an exponential fit; fjac is only 3 x 3.
  struct Fit {
    static int fcn(const int* m, const int*, const double* x, double* fvec, double* fjrow,
                   int* iflag)
    {
      g.calls[*iflag >= 3 ? 3 : *iflag] += 1;
      if (*iflag == 0) return 0;
      if (*iflag == 1) {
        for (int i = 0; i < *m; ++i) {
          const double t = i / 100.0;
          fvec[i] = x[0] * std::exp(-x[1] * t) + x[2] - (3.0 * std::exp(-0.5 * t) + 1.0);
        }
        return 0;
      }
      const double t = (*iflag - 2) / 100.0;
      fjrow[0] = std::exp(-x[1] * t);
      fjrow[1] = -x[0] * t * std::exp(-x[1] * t);
      fjrow[2] = 1.0;
      g.totalCalls = *iflag;  // last row index seen, plus 2
      return 0;
    }
  };
  g = CallLog();
  const int m = 1000, n = 3;
  std::vector<double> x = {1.0, 1.0, 0.0}, fvec(m), fjac(9), diag(n), qtf(n), wa1(n), wa2(n),
                      wa3(n), wa4(m);
  std::vector<int> ipvt(n);
  int info, nfev, njev;
  lmstr(Fit::fcn, m, n, x.data(), fvec.data(), fjac.data(), 3, kTol, kTol, 0.0, 400, diag.data(),
        1, 100.0, 0, &info, &nfev, &njev, ipvt.data(), qtf.data(), wa1.data(), wa2.data(),
        wa3.data(), wa4.data());
  EXPECT_GE(info, 1);
  EXPECT_LE(info, 4);
  EXPECT_NEAR(x[0], 3.0, 1e-8);
  EXPECT_NEAR(x[1], 0.5, 1e-8);
  EXPECT_NEAR(x[2], 1.0, 1e-8);
  EXPECT_LT(enorm(m, fvec.data()), 1e-9);
  EXPECT_EQ(g.calls[2] + g.calls[3], njev * m);
  EXPECT_EQ(g.totalCalls, m + 1);
  EXPECT_EQ(nfev, g.calls[1]);
}

TEST(MinpackChkder, GradesCorrectAndWrongRows)
{
  const LsqProblem& p = lsqProblems()[3];  // Bard
  const std::vector<double> x = {0.7, 1.3, 2.1};
  std::vector<double> fvec(p.m), fvecp(p.m), fjac(p.m * p.n), xp(p.n), err(p.m);
  p.res(p.m, p.n, x.data(), fvec.data());
  p.jac(p.m, p.n, x.data(), fjac.data(), p.m);
  // Rows 4 and 9 wrong by far more than their residuals can explain.
  fjac[4 + 1 * p.m] += 100.0 * std::fabs(fvec[4]) / x[1];
  fjac[9 + 2 * p.m] -= 100.0 * std::fabs(fvec[9]) / x[2];
  chkder(p.m, p.n, x.data(), fvec.data(), fjac.data(), p.m, xp.data(), fvecp.data(), 1,
         err.data());
  for (int j = 0; j < p.n; ++j) EXPECT_EQ(xp[j], x[j] + 0x1p-26 * std::fabs(x[j]));
  p.res(p.m, p.n, xp.data(), fvecp.data());
  chkder(p.m, p.n, x.data(), fvec.data(), fjac.data(), p.m, xp.data(), fvecp.data(), 2,
         err.data());
  for (int i = 0; i < p.m; ++i) {
    if (i == 4 || i == 9)
      EXPECT_EQ(err[i], 0.0) << i;
    else
      EXPECT_GT(err[i], 0.5) << i;
  }
}

TEST(MinpackChkder, ModeOneStepsAndZeroResiduals)
{
  const double x[3] = {0.0, 0.5, -4.0};
  double xp[3];
  chkder(1, 3, x, nullptr, nullptr, 1, xp, nullptr, 1, nullptr);
  EXPECT_EQ(xp[0], 0x1p-26);
  EXPECT_EQ(xp[1], 0.5 * (1.0 + 0x1p-26));
  EXPECT_EQ(xp[2], -4.0 + 4.0 * 0x1p-26);

  // A zero residual grades its row 0 whatever the Jacobian.
  const double fvec[2] = {0.0, 1.0}, fvecp[2] = {0.1, 1.0 + 0x1p-26};
  const double fjac[2] = {1.0, 1.0};
  double err[2] = {-1, -1};
  const double x1[1] = {1.0};
  double xp1[1] = {1.0 + 0x1p-26};
  chkder(2, 1, x1, fvec, fjac, 2, xp1, fvecp, 2, err);
  EXPECT_EQ(err[0], 0.0);
  EXPECT_GT(err[1], 0.5);
  // Mode 2 with m = 0 writes nothing.
  double untouched = 5.0;
  chkder(0, 1, x1, fvec, fjac, 1, xp1, fvecp, 2, &untouched);
  EXPECT_EQ(untouched, 5.0);
}

// ---------------------------------------------------------------------------
// Dogleg, rank-one update and rotations.

TEST(MinpackDogleg, GaussNewtonInsideAndBoundaryOutside)
{
  // R = [[2, 1, 0], [0, 1, 0.5], [0, 0, 4]] packed row after row.
  const int n = 3;
  const double r[6] = {2, 1, 0, 1, 0.5, 4};
  const double qtb[3] = {1.0, -2.0, 3.0};
  const double diag[3] = {1.0, 2.0, 0.5};
  double x[3], wa1[3], wa2[3];
  // Gauss-Newton: back substitution.
  const double x2 = 3.0 / 4.0, x1 = -2.0 - 0.5 * x2, x0 = (1.0 - x1) / 2.0;
  dogleg(n, r, diag, qtb, 100.0, x, wa1, wa2);
  EXPECT_NEAR(x[0], x0, 1e-15);
  EXPECT_NEAR(x[1], x1, 1e-15);
  EXPECT_NEAR(x[2], x2, 1e-15);
  for (double delta : {1e-3, 0.5, 2.0}) {
    dogleg(n, r, diag, qtb, delta, x, wa1, wa2);
    double dx[3];
    for (int j = 0; j < n; ++j) dx[j] = diag[j] * x[j];
    EXPECT_NEAR(enorm(n, dx), delta, 1e-12 * delta) << delta;
  }
  // A zero on R's diagonal is replaced by epsmch times its column's
  // largest element, or by epsmch when the whole column is zero; the step
  // stays finite.
  const double rs[6] = {2, 1, 0, 0, 0.5, 4};
  dogleg(n, rs, diag, qtb, 1e30, x, wa1, wa2);
  EXPECT_NEAR(x[1], (-2.0 - 0.5 * x2) / epsmch, 1e-14 * std::fabs(x[1]));
  const double rz[6] = {2, 0, 0, 0, 0.5, 4};
  dogleg(n, rz, diag, qtb, 1e30, x, wa1, wa2);
  EXPECT_NEAR(x[1], (-2.0 - 0.5 * x2) / epsmch, 1e-14 * std::fabs(x[1]));
  for (const double* rr : {rs, rz}) {
    dogleg(n, rr, diag, qtb, 100.0, x, wa1, wa2);
    for (double v : x) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(MinpackR1updt, RotationsRestoreTheLowerTrapezoid)
{
  // S (m x n lower trapezoid) + u v^T, times the Q that r1mpyq applies,
  // gives the updated S.
  for (int n : {1, 2, 4}) {
    const int m = 5;
    std::vector<double> S(m * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < m; ++i) S[i + j * m] = std::cos(0.9 * i - 0.4 * j) + (i == j ? 2.0 : 0.0);
    std::vector<double> u(m), v(n);
    for (int i = 0; i < m; ++i) u[i] = 0.3 * i - 0.5;
    for (int j = 0; j < n; ++j) v[j] = 1.0 - 0.7 * j;
    std::vector<double> packed;
    for (int j = 0; j < n; ++j)
      for (int i = j; i < m; ++i) packed.push_back(S[i + j * m]);
    std::vector<double> A(m * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) A[i + j * m] = S[i + j * m] + u[i] * v[j];
    std::vector<double> w(m), vv = v;
    int sing = -1;
    r1updt(m, n, packed.data(), u.data(), vv.data(), w.data(), &sing);
    EXPECT_EQ(sing, 0);
    r1mpyq(m, n, A.data(), m, vv.data(), w.data());
    size_t l = 0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < j; ++i) EXPECT_NEAR(A[i + j * m], 0.0, 1e-13) << n;
      for (int i = j; i < m; ++i) EXPECT_NEAR(A[i + j * m], packed[l++], 1e-13) << n;
    }
  }
}

TEST(MinpackR1mpyq, SingleColumnIsLeftAlone)
{
  double a[3] = {1, 2, 3};
  const double v[1] = {0.5}, w[1] = {0.25};
  r1mpyq(3, 1, a, 3, v, w);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 2.0);
  EXPECT_EQ(a[2], 3.0);
}

// ---------------------------------------------------------------------------
// Nonlinear systems through hybrd and hybrj.

using SystemFn = void (*)(int n, const double* x, double* f);
using SystemJac = void (*)(int n, const double* x, double* J, int ld);

struct SysProblem {
  const char* name;
  int n;
  std::vector<double> x0;
  SystemFn f;
  SystemJac jac;
  int ml, mu;  // band of the Jacobian for hybrd
};

void sysRosenbrock(int, const double* x, double* f) { rosenbrockF(2, 2, x, f); }
void sysRosenbrockJ(int, const double* x, double* J, int ld) { rosenbrockJ(2, 2, x, J, ld); }
void sysHelical(int, const double* x, double* f) { helicalValleyF(3, 3, x, f); }
void sysHelicalJ(int, const double* x, double* J, int ld) { helicalValleyJ(3, 3, x, J, ld); }

void powellBadlyScaledF(int, const double* x, double* f)
{
  f[0] = 1e4 * x[0] * x[1] - 1.0;
  f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
}
void powellBadlyScaledJ(int, const double* x, double* J, int ld)
{
  J[0] = 1e4 * x[1];
  J[ld] = 1e4 * x[0];
  J[1] = -std::exp(-x[0]);
  J[1 + ld] = -std::exp(-x[1]);
}

void discreteBoundaryF(int n, const double* x, double* f)
{
  const double h = 1.0 / (n + 1);
  for (int i = 0; i < n; ++i) {
    const double t = (i + 1) * h;
    const double xm = i > 0 ? x[i - 1] : 0.0, xp = i + 1 < n ? x[i + 1] : 0.0;
    const double c = x[i] + t + 1.0;
    f[i] = 2.0 * x[i] - xm - xp + h * h * c * c * c / 2.0;
  }
}
void discreteBoundaryJ(int n, const double* x, double* J, int ld)
{
  const double h = 1.0 / (n + 1);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) J[i + j * ld] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = (i + 1) * h;
    const double c = x[i] + t + 1.0;
    J[i + i * ld] = 2.0 + 1.5 * h * h * c * c;
    if (i > 0) J[i + (i - 1) * ld] = -1.0;
    if (i + 1 < n) J[i + (i + 1) * ld] = -1.0;
  }
}
std::vector<double> discreteBoundaryStart(int n)
{
  std::vector<double> x(n);
  const double h = 1.0 / (n + 1);
  for (int i = 0; i < n; ++i) {
    const double t = (i + 1) * h;
    x[i] = t * (t - 1.0);
  }
  return x;
}

void broydenTridiagonalF(int n, const double* x, double* f)
{
  for (int i = 0; i < n; ++i) {
    const double xm = i > 0 ? x[i - 1] : 0.0, xp = i + 1 < n ? x[i + 1] : 0.0;
    f[i] = (3.0 - 2.0 * x[i]) * x[i] - xm - 2.0 * xp + 1.0;
  }
}
void broydenTridiagonalJ(int n, const double* x, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) J[i + j * ld] = 0.0;
  for (int i = 0; i < n; ++i) {
    J[i + i * ld] = 3.0 - 4.0 * x[i];
    if (i > 0) J[i + (i - 1) * ld] = -1.0;
    if (i + 1 < n) J[i + (i + 1) * ld] = -2.0;
  }
}

void broydenBandedF(int n, const double* x, double* f)
{
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = (i - 5 > 0 ? i - 5 : 0); j <= (i + 1 < n - 1 ? i + 1 : n - 1); ++j)
      if (j != i) s += x[j] * (1.0 + x[j]);
    f[i] = x[i] * (2.0 + 5.0 * x[i] * x[i]) + 1.0 - s;
  }
}
void broydenBandedJ(int n, const double* x, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) J[i + j * ld] = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = (i - 5 > 0 ? i - 5 : 0); j <= (i + 1 < n - 1 ? i + 1 : n - 1); ++j)
      if (j != i) J[i + j * ld] = -(1.0 + 2.0 * x[j]);
    J[i + i * ld] = 2.0 + 15.0 * x[i] * x[i];
  }
}

const std::vector<SysProblem>& sysProblems()
{
  static const std::vector<SysProblem> problems = {
      {"Rosenbrock", 2, {-1.2, 1.0}, sysRosenbrock, sysRosenbrockJ, 1, 1},
      {"HelicalValley", 3, {-1.0, 0.0, 0.0}, sysHelical, sysHelicalJ, 2, 2},
      {"PowellBadlyScaled", 2, {0.0, 1.0}, powellBadlyScaledF, powellBadlyScaledJ, 1, 1},
      {"DiscreteBoundary10", 10, discreteBoundaryStart(10), discreteBoundaryF, discreteBoundaryJ,
       1, 1},
      {"BroydenTridiagonal10", 10, std::vector<double>(10, -1.0), broydenTridiagonalF,
       broydenTridiagonalJ, 1, 1},
      {"BroydenBanded10", 10, std::vector<double>(10, -1.0), broydenBandedF, broydenBandedJ, 5, 1},
  };
  return problems;
}

struct SysLog {
  const SysProblem* problem = nullptr;
  int calls[3] = {0, 0, 0};
  int totalCalls = 0;
  int stopAtCall = -1;
};
SysLog gs;

bool sysStop(int* iflag)
{
  gs.calls[*iflag] += 1;
  const bool stop = gs.totalCalls == gs.stopAtCall;
  gs.totalCalls += 1;
  if (stop) *iflag = -3;
  return stop || *iflag == 0;
}
int sysD(const int* n, const double* x, double* fvec, int* iflag)
{
  if (sysStop(iflag)) return 0;
  gs.problem->f(*n, x, fvec);
  return 0;
}
int sysJ(const int* n, const double* x, double* fvec, double* fjac, const int* ldfjac, int* iflag)
{
  if (sysStop(iflag)) return 0;
  if (*iflag == 1)
    gs.problem->f(*n, x, fvec);
  else
    gs.problem->jac(*n, x, fjac, *ldfjac);
  return 0;
}

struct SysWork {
  int n, ldfjac, lr;
  std::vector<double> x, fvec, fjac, diag, r, qtf, wa1, wa2, wa3, wa4;
  int info = -99, nfev = -99, njev = -99;
  SysWork(int n_, const std::vector<double>& x0)
      : n(n_), ldfjac(n_), lr(n_ * (n_ + 1) / 2), x(x0), fvec(n_), fjac(n_ * n_),
        diag(n_, 1.0), r(lr), qtf(n_), wa1(n_), wa2(n_), wa3(n_), wa4(n_)
  {
  }
  double fnorm() const { return enorm(n, fvec.data()); }
};

enum class Hyb { D, DBanded, J };
const char* hybName(Hyb h) { return h == Hyb::D ? "hybrd" : h == Hyb::DBanded ? "hybrd banded" : "hybrj"; }

void runHyb(Hyb h, const SysProblem& p, SysWork& w, int maxfev = 0, int nprint = 0,
            int lrOverride = -1)
{
  const int lr = lrOverride >= 0 ? lrOverride : w.lr;
  if (h == Hyb::J) {
    hybrj(sysJ, w.n, w.x.data(), w.fvec.data(), w.fjac.data(), w.ldfjac, kTol,
          maxfev ? maxfev : 100 * (w.n + 1), w.diag.data(), 1, 100.0, nprint, &w.info, &w.nfev,
          &w.njev, w.r.data(), lr, w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(),
          w.wa4.data());
  } else {
    const int ml = h == Hyb::DBanded ? p.ml : w.n - 1, mu = h == Hyb::DBanded ? p.mu : w.n - 1;
    hybrd(sysD, w.n, w.x.data(), w.fvec.data(), kTol, maxfev ? maxfev : 200 * (w.n + 1), ml, mu,
          0.0, w.diag.data(), 1, 100.0, nprint, &w.info, &w.nfev, w.fjac.data(), w.ldfjac,
          w.r.data(), lr, w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data());
  }
}

TEST(MinpackHybrid, StandardSystemsReachARoot)
{
  for (Hyb h : {Hyb::D, Hyb::DBanded, Hyb::J}) {
    for (const SysProblem& p : sysProblems()) {
      gs = SysLog();
      gs.problem = &p;
      SysWork w(p.n, p.x0);
      runHyb(h, p, w);
      SCOPED_TRACE(std::string(hybName(h)) + " " + p.name);
      // xtol = sqrt(epsmch) ends the solve once the iterates agree to about
      // eight digits.
      EXPECT_EQ(w.info, 1);
      EXPECT_LT(w.fnorm(), 1e-7);
      std::vector<double> f(p.n);
      p.f(p.n, w.x.data(), f.data());
      for (int i = 0; i < p.n; ++i) EXPECT_EQ(f[i], w.fvec[i]);
      if (h == Hyb::J) {
        EXPECT_EQ(w.nfev, gs.calls[1]);
        EXPECT_EQ(w.njev, gs.calls[2]);
      } else {
        EXPECT_EQ(w.nfev, gs.calls[1] + gs.calls[2]);
      }
      // On return fjac holds an orthogonal Q.
      for (int j = 0; j < p.n; ++j)
        for (int k = 0; k < p.n; ++k) {
          double s = 0.0;
          for (int i = 0; i < p.n; ++i) s += w.fjac[i + j * p.n] * w.fjac[i + k * p.n];
          EXPECT_NEAR(s, j == k ? 1.0 : 0.0, 1e-10);
        }
    }
  }
}

TEST(MinpackHybrid, KnownRoots)
{
  struct Root {
    const char* name;
    std::vector<double> x;
  };
  const std::vector<Root> roots = {{"Rosenbrock", {1.0, 1.0}},
                                   {"HelicalValley", {1.0, 0.0, 0.0}},
                                   {"PowellBadlyScaled", {1.098159329699759e-5, 9.106146739866169}}};
  for (const Root& root : roots)
    for (const SysProblem& p : sysProblems()) {
      if (std::strcmp(p.name, root.name) != 0) continue;
      for (Hyb h : {Hyb::D, Hyb::J}) {
        gs = SysLog();
        gs.problem = &p;
        SysWork w(p.n, p.x0);
        runHyb(h, p, w);
        for (int j = 0; j < p.n; ++j)
          EXPECT_NEAR(w.x[j], root.x[j], 1e-7 * (1 + std::fabs(root.x[j])))
              << hybName(h) << " " << p.name << " x" << j;
      }
    }
}

// A diagonal system: its band is ml = mu = 0.
void diagonalF(int n, const double* x, double* f)
{
  for (int i = 0; i < n; ++i) f[i] = x[i] * x[i] - (i + 1.0);
}
void diagonalJ(int n, const double* x, double* J, int ld)
{
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) J[i + j * ld] = i == j ? 2.0 * x[i] : 0.0;
}
const SysProblem kDiagonal = {"Diagonal5", 5, {1, 1, 1, 1, 1}, diagonalF, diagonalJ, 0, 0};

TEST(MinpackHybrid, BandedDifferencesCostOneCallPerGroup)
{
  gs = SysLog();
  gs.problem = &kDiagonal;
  SysWork w(5, kDiagonal.x0);
  runHyb(Hyb::DBanded, kDiagonal, w);
  EXPECT_EQ(w.info, 1);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w.x[i], std::sqrt(i + 1.0), 1e-9);
  // One call per Jacobian with every component perturbed at once.
  EXPECT_GE(gs.calls[2], 1);
  EXPECT_EQ(w.nfev, gs.calls[1] + gs.calls[2]);

  // fdjac1 directly: banded and dense give the same diagonal Jacobian.
  double x[5] = {1, 2, 3, 4, 5}, fvec[5], fjacB[25], fjacD[25], wa1[5], wa2[5];
  diagonalF(5, x, fvec);
  gs = SysLog();
  gs.problem = &kDiagonal;
  int iflag = 2;
  fdjac1(sysD, 5, x, fvec, fjacB, 5, &iflag, 0, 0, 0.0, wa1, wa2);
  EXPECT_EQ(gs.calls[2], 1);
  fdjac1(sysD, 5, x, fvec, fjacD, 5, &iflag, 4, 4, 0.0, wa1, wa2);
  EXPECT_EQ(gs.calls[2], 1 + 5);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(x[j], j + 1.0);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(fjacB[i + 5 * j], i == j ? 2.0 * x[i] : 0.0, 1e-6);
      if (i != j) EXPECT_EQ(fjacB[i + 5 * j], 0.0);
      EXPECT_NEAR(fjacD[i + 5 * j], fjacB[i + 5 * j], 1e-6);
    }
  }
}

TEST(MinpackHybrid, BandedDifferencesMatchTheJacobian)
{
  struct Band {
    const char* name;
    int ml, mu, callsPerJacobian;
  };
  // The Broyden banded Jacobian has five subdiagonals and one
  // superdiagonal; a band given the wrong way round loses entries.
  const std::vector<Band> bands = {{"BroydenTridiagonal10", 1, 1, 3},
                                   {"BroydenBanded10", 5, 1, 7},
                                   {"DiscreteBoundary10", 1, 1, 3},
                                   {"BroydenBanded10", 9, 9, 10}};
  for (const Band& b : bands)
    for (const SysProblem& p : sysProblems()) {
      if (std::strcmp(p.name, b.name) != 0) continue;
      std::vector<double> x = p.x0, fvec(p.n), fjac(p.n * p.n), J(p.n * p.n), wa1(p.n), wa2(p.n);
      for (int i = 0; i < p.n; ++i) x[i] += 0.05 * i;
      const std::vector<double> x0 = x;
      p.f(p.n, x.data(), fvec.data());
      p.jac(p.n, x.data(), J.data(), p.n);
      gs = SysLog();
      gs.problem = &p;
      int iflag = 2;
      fdjac1(sysD, p.n, x.data(), fvec.data(), fjac.data(), p.n, &iflag, b.ml, b.mu, 0.0,
             wa1.data(), wa2.data());
      SCOPED_TRACE(std::string(b.name) + " ml " + std::to_string(b.ml));
      EXPECT_EQ(gs.calls[2], b.callsPerJacobian);
      EXPECT_EQ(x, x0);
      for (int k = 0; k < p.n * p.n; ++k) EXPECT_NEAR(fjac[k], J[k], 1e-6 * (1 + std::fabs(J[k])));
    }
}

// f(x) = x^2 - 1 per component; its trial values can be spoiled.
int spoiledTrials = 0;
std::vector<int> iflagSequence;
int spoilableJ(const int* n, const double* x, double* fvec, double* fjac, const int* ld,
               int* iflag)
{
  iflagSequence.push_back(*iflag);
  if (*iflag == 2) {
    for (int j = 0; j < *n; ++j)
      for (int i = 0; i < *n; ++i) fjac[i + j * *ld] = i == j ? 2.0 * x[i] : 0.0;
  } else if (*iflag == 1) {
    const bool trial = iflagSequence.size() > 1;
    for (int i = 0; i < *n; ++i) fvec[i] = x[i] * x[i] - 1.0;
    if (trial && spoiledTrials > 0) {
      for (int i = 0; i < *n; ++i) fvec[i] = 1e3;
      spoiledTrials -= 1;
    }
  }
  return 0;
}

TEST(MinpackHybrid, TwoFailedStepsForceANewJacobian)
{
  // Successful trials are followed by Broyden updates and more trials; the
  // second failure in a row (two spoiled trials) brings a fresh Jacobian.
  struct Case {
    int spoiled;
    std::vector<int> start;  // the first iflag values
  };
  const std::vector<Case> cases = {{0, {1, 2, 1, 1, 1}}, {2, {1, 2, 1, 1, 2, 1}}};
  for (const Case& c : cases) {
    spoiledTrials = c.spoiled;
    iflagSequence.clear();
    SysWork w(3, {2.0, 3.0, 0.5});
    hybrj(spoilableJ, 3, w.x.data(), w.fvec.data(), w.fjac.data(), 3, kTol, 300, w.diag.data(),
          1, 100.0, 0, &w.info, &w.nfev, &w.njev, w.r.data(), w.lr, w.qtf.data(), w.wa1.data(),
          w.wa2.data(), w.wa3.data(), w.wa4.data());
    SCOPED_TRACE(c.spoiled);
    ASSERT_GE(iflagSequence.size(), c.start.size());
    EXPECT_EQ(std::vector<int>(iflagSequence.begin(), iflagSequence.begin() + c.start.size()),
              c.start);
    EXPECT_EQ(w.info, 1);
    for (double v : w.x) EXPECT_NEAR(v, 1.0, 1e-8);
  }
}

TEST(MinpackHybrid, SystemWithoutARootReportsNoProgress)
{
  // x^2 + 1 = 0 has no real root: the iterates settle at 0, the minimiser
  // of |f|, and the solve ends for lack of progress.
  static const SysProblem noRoot = {
      "NoRoot", 1, {3.0}, [](int, const double* x, double* f) { f[0] = x[0] * x[0] + 1.0; },
      [](int, const double* x, double* J, int) { J[0] = 2.0 * x[0]; }, 0, 0};
  for (Hyb h : {Hyb::D, Hyb::J}) {
    gs = SysLog();
    gs.problem = &noRoot;
    SysWork w(1, noRoot.x0);
    runHyb(h, noRoot, w);
    SCOPED_TRACE(hybName(h));
    EXPECT_TRUE(w.info == 4 || w.info == 5) << w.info;
    EXPECT_LT(std::fabs(w.x[0]), 1e-2);
  }
}

TEST(MinpackHybrid, StartAtARootEndsAfterOneTrial)
{
  // x = (1, 1, 1) is an exact root of f_i = x_i^2 - 1.
  static const SysProblem ones = {
      "Ones", 3, {1, 1, 1},
      [](int n, const double* x, double* f) {
        for (int i = 0; i < n; ++i) f[i] = x[i] * x[i] - 1.0;
      },
      [](int n, const double* x, double* J, int ld) {
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) J[i + j * ld] = i == j ? 2.0 * x[i] : 0.0;
      },
      0, 0};
  for (Hyb h : {Hyb::D, Hyb::DBanded, Hyb::J}) {
    gs = SysLog();
    gs.problem = &ones;
    SysWork w(3, ones.x0);
    runHyb(h, ones, w);
    SCOPED_TRACE(hybName(h));
    EXPECT_EQ(w.info, 1);
    EXPECT_EQ(gs.calls[1], 2);  // start and one trial
    const int jacCalls = h == Hyb::J ? 1 : h == Hyb::D ? 3 : 1;
    EXPECT_EQ(gs.calls[2], jacCalls);
    EXPECT_EQ(w.nfev, h == Hyb::J ? 2 : 2 + jacCalls);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(w.x[j], 1.0);
  }
}

TEST(MinpackHybrid, ImproperInputReturnsInfoZero)
{
  struct Bad {
    const char* name;
    int n;
    double xtol;
    int maxfev, ml, mu;
    double factor;
    int ldfjacDelta, lrDelta;
    bool diagZero;
  };
  const std::vector<Bad> bads = {
      {"n zero", 0, 0.0, 100, 1, 1, 100.0, 0, 0, false},
      {"xtol negative", 3, -1.0, 100, 1, 1, 100.0, 0, 0, false},
      {"maxfev zero", 3, 0.0, 0, 1, 1, 100.0, 0, 0, false},
      {"ml negative", 3, 0.0, 100, -1, 1, 100.0, 0, 0, false},
      {"mu negative", 3, 0.0, 100, 1, -1, 100.0, 0, 0, false},
      {"factor zero", 3, 0.0, 100, 1, 1, 0.0, 0, 0, false},
      {"ldfjac below n", 3, 0.0, 100, 1, 1, 100.0, -1, 0, false},
      {"lr one short", 3, 0.0, 100, 1, 1, 100.0, 0, -1, false},
      {"mode 2 with a zero diag", 3, 0.0, 100, 1, 1, 100.0, 0, 0, true},
  };
  const SysProblem& p = sysProblems()[1];
  for (const Bad& b : bads) {
    for (bool jac : {false, true}) {
      if (jac && (b.ml < 0 || b.mu < 0)) continue;  // hybrj has no band
      for (int nprint : {0, 1}) {
        gs = SysLog();
        gs.problem = &p;
        SysWork w(3, {5.0, 5.0, 5.0});
        for (double& f : w.fvec) f = -3.0;
        if (b.diagZero) w.diag[2] = 0.0;
        const int mode = b.diagZero ? 2 : 1;
        const int ld = 3 + b.ldfjacDelta, lr = 6 + b.lrDelta;
        if (jac)
          hybrj(sysJ, b.n, w.x.data(), w.fvec.data(), w.fjac.data(), ld, b.xtol, b.maxfev,
                w.diag.data(), mode, b.factor, nprint, &w.info, &w.nfev, &w.njev, w.r.data(), lr,
                w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data());
        else
          hybrd(sysD, b.n, w.x.data(), w.fvec.data(), b.xtol, b.maxfev, b.ml, b.mu, 0.0,
                w.diag.data(), mode, b.factor, nprint, &w.info, &w.nfev, w.fjac.data(), ld,
                w.r.data(), lr, w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(),
                w.wa4.data());
        SCOPED_TRACE(std::string(jac ? "hybrj " : "hybrd ") + b.name);
        EXPECT_EQ(w.info, 0);
        EXPECT_EQ(w.nfev, 0);
        if (jac) EXPECT_EQ(w.njev, 0);
        for (double v : w.x) EXPECT_EQ(v, 5.0);
        for (double f : w.fvec) EXPECT_EQ(f, -3.0);
        EXPECT_EQ(gs.calls[1] + gs.calls[2], 0);
        EXPECT_EQ(gs.calls[0], nprint);
      }
    }
  }
}

TEST(MinpackHybrid, NegativeIflagStopsTheSolve)
{
  const SysProblem& p = sysProblems()[3];  // discrete boundary value, n = 10
  for (Hyb h : {Hyb::D, Hyb::DBanded, Hyb::J}) {
    for (int stopAt : {0, 1, 2, 6}) {
      gs = SysLog();
      gs.problem = &p;
      gs.stopAtCall = stopAt;
      SysWork w(p.n, p.x0);
      runHyb(h, p, w, 0, 1);
      SCOPED_TRACE(std::string(hybName(h)) + " stop at " + std::to_string(stopAt));
      EXPECT_EQ(w.info, -3);
      EXPECT_EQ(gs.totalCalls, stopAt + 2);
      if (stopAt == 0) EXPECT_EQ(w.nfev, 1);
      if (stopAt == 1 && h == Hyb::DBanded) {
        // Stopped inside the first banded group: nfev counts the whole pass
        // of msum = 3 calls and the group's components stay perturbed.
        EXPECT_EQ(w.nfev, 1 + 3);
        EXPECT_NE(w.x[0], p.x0[0]);
        EXPECT_EQ(w.x[1], p.x0[1]);
        EXPECT_NE(w.x[3], p.x0[3]);
      }
      if (stopAt == 1 && h == Hyb::J) EXPECT_EQ(w.njev, 1);
    }
  }
}

TEST(MinpackHybrid, MaxfevEndsWithInfoTwo)
{
  const SysProblem& p = sysProblems()[1];  // helical valley
  for (Hyb h : {Hyb::D, Hyb::J}) {
    gs = SysLog();
    gs.problem = &p;
    SysWork w(p.n, p.x0);
    runHyb(h, p, w, 6);
    SCOPED_TRACE(hybName(h));
    EXPECT_EQ(w.info, 2);
    EXPECT_GE(w.nfev, 6);
  }
}

TEST(MinpackQform, BuildsTheOrthogonalFactor)
{
  // qform on qrfac's output without pivoting: Q*R = A, Q^T Q = I, and the
  // trailing columns of a tall matrix complete the basis.
  const int m = 5, n = 3;
  std::vector<double> A(m * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) A[i + j * m] = 1.0 / (i + j + 1.0);
  std::vector<double> a = A, rdiag(n), acnorm(n), wa(n);
  qrfac(m, n, a.data(), m, 0, nullptr, rdiag.data(), acnorm.data(), wa.data());
  std::vector<double> q(m * m, 0.0), wq(m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) q[i + j * m] = a[i + j * m];
  qform(m, n, q.data(), m, wq.data());
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) {
      double s = 0.0;
      for (int i = 0; i < m; ++i) s += q[i + j * m] * q[i + k * m];
      EXPECT_NEAR(s, j == k ? 1.0 : 0.0, 1e-13);
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += q[i + k * m] * (k == j ? rdiag[j] : a[k + j * m]);
      EXPECT_NEAR(s, A[i + j * m], 1e-13);
    }
}

}  // namespace
