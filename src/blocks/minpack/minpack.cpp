#include "blocks/minpack/minpack.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace minpack {

namespace {

constexpr double p1 = 0.1;
constexpr double p5 = 0.5;
constexpr double p25 = 0.25;
constexpr double p75 = 0.75;
constexpr double p001 = 1.0e-3;
constexpr double p0001 = 1.0e-4;
constexpr double p05 = 0.05;

inline double dmax(double a, double b) { return a < b ? b : a; }
inline double dmin(double a, double b) { return b < a ? b : a; }

// Element (i, j) of a column-major matrix with leading dimension ld.
inline size_t at(int i, int j, int ld)
{
  return static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(ld);
}

// Element (i, j), i <= j, of an n x n upper triangle packed row after row;
// the same index is element (j, i) of a lower triangle packed column after
// column.
inline size_t packedUpper(int i, int j, int n)
{
  const size_t ii = static_cast<size_t>(i);
  return ii * (2 * static_cast<size_t>(n) - ii + 1) / 2 + static_cast<size_t>(j - i);
}

// Element (i, j), i >= j, of an m x n lower trapezoid packed column after
// column.
inline size_t packedLower(int i, int j, int m)
{
  const size_t jj = static_cast<size_t>(j);
  return jj * (2 * static_cast<size_t>(m) - jj + 1) / 2 + static_cast<size_t>(i - j);
}

// A Givens rotation that eliminates b against a: cos*a + sin*b replaces a.
// tau encodes the rotation for r1mpyq.
inline void givens(double a, double b, double* cs, double* sn, double* tau)
{
  if (std::fabs(a) < std::fabs(b)) {
    const double cotan = a / b;
    *sn = p5 / std::sqrt(p25 + p25 * (cotan * cotan));
    *cs = *sn * cotan;
    *tau = 1.0;
    if (std::fabs(*cs) * giant > 1.0) *tau = 1.0 / *cs;
  } else {
    const double tan = b / a;
    *cs = p5 / std::sqrt(p25 + p25 * (tan * tan));
    *sn = *cs * tan;
    *tau = *sn;
  }
}

// Cosine and sine of a rotation encoded by r1updt.
inline void decodeRotation(double v, double* cs, double* sn)
{
  if (std::fabs(v) > 1.0) {
    *cs = 1.0 / v;
    *sn = std::sqrt(1.0 - *cs * *cs);
  } else {
    *sn = v;
    *cs = std::sqrt(1.0 - *sn * *sn);
  }
}

enum class LmKind { Dif, Der, Str };

struct LmFunction {
  LmKind kind;
  LmdifFcn dif;
  LmderFcn der;
  LmstrFcn str;
  int m, n, ldfjac;
  double* fjac;  // handed to an lmder function with every call
  double* fjrow;  // handed to an lmstr function with every call

  // A residual, print or (lmstr) row call at x.
  void call(const double* x, double* fvec, int* iflag)
  {
    // The function sees copies of the counts, refreshed for every call.
    int mArg = m, nArg = n, ldArg = ldfjac;
    switch (kind) {
      case LmKind::Dif: dif(&mArg, &nArg, x, fvec, iflag); break;
      case LmKind::Der: der(&mArg, &nArg, x, fvec, fjac, &ldArg, iflag); break;
      case LmKind::Str: str(&mArg, &nArg, x, fvec, fjrow, iflag); break;
    }
  }
};

struct LmArgs {
  int m, n;
  double* x;
  double* fvec;
  double* fjac;
  int ldfjac;
  double ftol, xtol, gtol;
  int maxfev;
  double epsfcn;
  double* diag;
  int mode;
  double factor;
  int nprint;
  int* info;
  int* nfev;
  int* njev;  // null for lmdif
  int* ipvt;
  double* qtf;
  double *wa1, *wa2, *wa3, *wa4;
};

// The Levenberg-Marquardt iteration of lmdif, lmder and lmstr up to
// termination; every early exit returns with iflag as the last call left it.
void lmIterate(LmFunction& f, const LmArgs& a, int& iflag)
{
  const int m = a.m, n = a.n, ldfjac = a.ldfjac;
  double* const x = a.x;
  double* const fvec = a.fvec;
  double* const fjac = a.fjac;
  double* const diag = a.diag;
  int* const ipvt = a.ipvt;
  double* const qtf = a.qtf;
  double* const wa1 = a.wa1;
  double* const wa2 = a.wa2;
  double* const wa3 = a.wa3;
  double* const wa4 = a.wa4;
  const bool str = f.kind == LmKind::Str;

  const int minLd = str ? n : m;
  if (n < 1 || m < n || ldfjac < minLd || a.ftol < 0.0 || a.xtol < 0.0 || a.gtol < 0.0 ||
      a.maxfev < 1 || a.factor <= 0.0)
    return;
  if (a.mode == 2)
    for (int j = 0; j < n; ++j)
      if (diag[j] <= 0.0) return;

  iflag = 1;
  f.call(x, fvec, &iflag);
  *a.nfev = 1;
  if (iflag < 0) return;
  double fnorm = enorm(m, fvec);

  double par = 0.0;
  int iter = 1;
  double delta = 0.0;
  double xnorm = 0.0;

  for (;;) {  // outer loop: one Jacobian per pass
    if (str && a.nprint > 0) {
      iflag = 0;
      if ((iter - 1) % a.nprint == 0) f.call(x, fvec, &iflag);
      if (iflag < 0) return;
    }

    switch (f.kind) {
      case LmKind::Dif:
        iflag = 2;
        fdjac2(f.dif, m, n, x, fvec, fjac, ldfjac, &iflag, a.epsfcn, wa4);
        *a.nfev += n;
        if (iflag < 0) return;
        break;
      case LmKind::Der: {
        int mArg = m, nArg = n, ldArg = ldfjac;
        iflag = 2;
        f.der(&mArg, &nArg, x, fvec, fjac, &ldArg, &iflag);
        *a.njev += 1;
        if (iflag < 0) return;
        break;
      }
      case LmKind::Str:
        // Rows of the Jacobian one at a time into the n x n triangle.
        for (int j = 0; j < n; ++j) {
          qtf[j] = 0.0;
          for (int i = 0; i < n; ++i) fjac[at(i, j, ldfjac)] = 0.0;
        }
        iflag = 2;
        for (int i = 0; i < m; ++i) {
          f.call(x, fvec, &iflag);
          if (iflag < 0) return;
          double temp = fvec[i];
          rwupdt(n, fjac, ldfjac, wa3, qtf, &temp, wa1, wa2);
          if (i + 1 < m) iflag += 1;
        }
        *a.njev += 1;
        break;
    }

    if (!str && a.nprint > 0) {
      iflag = 0;
      if ((iter - 1) % a.nprint == 0) f.call(x, fvec, &iflag);
      if (iflag < 0) return;
    }

    if (!str) {
      qrfac(m, n, fjac, ldfjac, 1, ipvt, wa1, wa2, wa3);
    } else {
      // A singular triangle is factored again with pivoting.
      bool sing = false;
      for (int j = 0; j < n; ++j) {
        if (fjac[at(j, j, ldfjac)] == 0.0) sing = true;
        ipvt[j] = j;
        wa2[j] = enorm(j + 1, fjac + at(0, j, ldfjac));
      }
      if (sing) {
        qrfac(n, n, fjac, ldfjac, 1, ipvt, wa1, wa2, wa3);
        for (int j = 0; j < n; ++j) {
          if (fjac[at(j, j, ldfjac)] != 0.0) {
            double sum = 0.0;
            for (int i = j; i < n; ++i) sum += fjac[at(i, j, ldfjac)] * qtf[i];
            const double temp = -sum / fjac[at(j, j, ldfjac)];
            for (int i = j; i < n; ++i) qtf[i] += fjac[at(i, j, ldfjac)] * temp;
          }
          fjac[at(j, j, ldfjac)] = wa1[j];
        }
      }
    }

    // On the first iteration scale by the column norms and set the step
    // bound.
    if (iter == 1) {
      if (a.mode != 2)
        for (int j = 0; j < n; ++j) diag[j] = wa2[j] == 0.0 ? 1.0 : wa2[j];
      for (int j = 0; j < n; ++j) wa3[j] = diag[j] * x[j];
      xnorm = enorm(n, wa3);
      delta = a.factor * xnorm;
      if (delta == 0.0) delta = a.factor;
    }

    // Q^T*fvec into qtf.
    if (!str) {
      for (int i = 0; i < m; ++i) wa4[i] = fvec[i];
      for (int j = 0; j < n; ++j) {
        const double fjj = fjac[at(j, j, ldfjac)];
        if (fjj != 0.0) {
          double sum = 0.0;
          for (int i = j; i < m; ++i) sum += fjac[at(i, j, ldfjac)] * wa4[i];
          const double temp = -sum / fjj;
          for (int i = j; i < m; ++i) wa4[i] += fjac[at(i, j, ldfjac)] * temp;
        }
        fjac[at(j, j, ldfjac)] = wa1[j];
        qtf[j] = wa4[j];
      }
    }

    // Norm of the scaled gradient.
    double gnorm = 0.0;
    if (fnorm != 0.0) {
      for (int j = 0; j < n; ++j) {
        const int l = ipvt[j];
        if (wa2[l] != 0.0) {
          double sum = 0.0;
          for (int i = 0; i <= j; ++i) sum += fjac[at(i, j, ldfjac)] * (qtf[i] / fnorm);
          gnorm = dmax(gnorm, std::fabs(sum / wa2[l]));
        }
      }
    }
    if (gnorm <= a.gtol) {
      *a.info = 4;
      return;
    }

    if (a.mode != 2)
      for (int j = 0; j < n; ++j) diag[j] = dmax(diag[j], wa2[j]);

    for (;;) {  // inner loop: one trial step per pass
      lmpar(n, fjac, ldfjac, ipvt, diag, qtf, delta, &par, wa1, wa2, wa3, wa4);

      for (int j = 0; j < n; ++j) {
        wa1[j] = -wa1[j];
        wa2[j] = x[j] + wa1[j];
        wa3[j] = diag[j] * wa1[j];
      }
      const double pnorm = enorm(n, wa3);
      if (iter == 1) delta = dmin(delta, pnorm);

      iflag = 1;
      f.call(wa2, wa4, &iflag);
      *a.nfev += 1;
      if (iflag < 0) return;
      const double fnorm1 = enorm(m, wa4);

      // Actual reduction.
      double actred = -1.0;
      if (p1 * fnorm1 < fnorm) {
        const double q = fnorm1 / fnorm;
        actred = 1.0 - q * q;
      }

      // Predicted reduction and the scaled directional derivative.
      for (int j = 0; j < n; ++j) {
        wa3[j] = 0.0;
        const double temp = wa1[ipvt[j]];
        for (int i = 0; i <= j; ++i) wa3[i] += fjac[at(i, j, ldfjac)] * temp;
      }
      const double temp1 = enorm(n, wa3) / fnorm;
      const double temp2 = (std::sqrt(par) * pnorm) / fnorm;
      const double prered = temp1 * temp1 + temp2 * temp2 / p5;
      const double dirder = -(temp1 * temp1 + temp2 * temp2);
      double ratio = 0.0;
      if (prered != 0.0) ratio = actred / prered;

      // Update the step bound.
      if (ratio <= p25) {
        double temp = actred >= 0.0 ? p5 : p5 * dirder / (dirder + p5 * actred);
        if (p1 * fnorm1 >= fnorm || temp < p1) temp = p1;
        delta = temp * dmin(delta, pnorm / p1);
        par = par / temp;
      } else if (par == 0.0 || ratio >= p75) {
        delta = pnorm / p5;
        par = p5 * par;
      }

      // A successful step moves x.
      if (ratio >= p0001) {
        for (int j = 0; j < n; ++j) {
          x[j] = wa2[j];
          wa2[j] = diag[j] * x[j];
        }
        for (int i = 0; i < m; ++i) fvec[i] = wa4[i];
        xnorm = enorm(n, wa2);
        fnorm = fnorm1;
        iter += 1;
      }

      // Convergence.
      if (std::fabs(actred) <= a.ftol && prered <= a.ftol && p5 * ratio <= 1.0) *a.info = 1;
      if (delta <= a.xtol * xnorm) *a.info = 2;
      if (std::fabs(actred) <= a.ftol && prered <= a.ftol && p5 * ratio <= 1.0 && *a.info == 2)
        *a.info = 3;
      if (*a.info != 0) return;

      // Tolerances too stringent, or out of evaluations.
      if (*a.nfev >= a.maxfev) *a.info = 5;
      if (std::fabs(actred) <= epsmch && prered <= epsmch && p5 * ratio <= 1.0) *a.info = 6;
      if (delta <= epsmch * xnorm) *a.info = 7;
      if (gnorm <= epsmch) *a.info = 8;
      if (*a.info != 0) return;

      if (!(ratio < p0001)) break;
    }
  }
}

void lmDrive(LmFunction& f, const LmArgs& a)
{
  int iflag = 0;
  *a.info = 0;
  *a.nfev = 0;
  if (a.njev) *a.njev = 0;
  lmIterate(f, a, iflag);
  if (iflag < 0) *a.info = iflag;
  iflag = 0;
  if (a.nprint > 0) f.call(a.x, a.fvec, &iflag);
}

struct HybFunction {
  HybrdFcn d;
  HybrjFcn j;
  int n, ldfjac;
  double* fjac;

  void call(const double* x, double* fvec, int* iflag)
  {
    int nArg = n, ldArg = ldfjac;
    if (d)
      d(&nArg, x, fvec, iflag);
    else
      j(&nArg, x, fvec, fjac, &ldArg, iflag);
  }
};

struct HybArgs {
  int n;
  double* x;
  double* fvec;
  double xtol;
  int maxfev;
  int ml, mu;
  double epsfcn;
  double* diag;
  int mode;
  double factor;
  int nprint;
  int* info;
  int* nfev;
  int* njev;  // null for hybrd
  double* fjac;
  int ldfjac;
  double* r;
  int lr;
  double* qtf;
  double *wa1, *wa2, *wa3, *wa4;
};

// Powell's hybrid iteration of hybrd and hybrj up to termination.
void hybIterate(HybFunction& f, const HybArgs& a, int& iflag)
{
  const int n = a.n, ldfjac = a.ldfjac;
  double* const x = a.x;
  double* const fvec = a.fvec;
  double* const fjac = a.fjac;
  double* const diag = a.diag;
  double* const r = a.r;
  double* const qtf = a.qtf;
  double* const wa1 = a.wa1;
  double* const wa2 = a.wa2;
  double* const wa3 = a.wa3;
  double* const wa4 = a.wa4;
  const bool dif = f.d != nullptr;

  if (n < 1 || ldfjac < n || a.xtol < 0.0 || a.maxfev < 1 || a.factor <= 0.0) return;
  if (dif && (a.ml < 0 || a.mu < 0)) return;
  if (static_cast<int64_t>(a.lr) < static_cast<int64_t>(n) * (static_cast<int64_t>(n) + 1) / 2)
    return;
  if (a.mode == 2)
    for (int j = 0; j < n; ++j)
      if (diag[j] <= 0.0) return;

  iflag = 1;
  f.call(x, fvec, &iflag);
  *a.nfev = 1;
  if (iflag < 0) return;
  double fnorm = enorm(n, fvec);

  int msum = n;
  if (dif) {
    const int64_t band = static_cast<int64_t>(a.ml) + a.mu + 1;
    if (band < n) msum = static_cast<int>(band);
  }

  int iter = 1;
  int ncsuc = 0, ncfail = 0, nslow1 = 0, nslow2 = 0;
  double delta = 0.0;
  double xnorm = 0.0;

  for (;;) {  // outer loop: one Jacobian per pass
    bool jeval = true;

    iflag = 2;
    if (dif) {
      fdjac1(f.d, n, x, fvec, fjac, ldfjac, &iflag, a.ml, a.mu, a.epsfcn, wa1, wa2);
      *a.nfev += msum;
    } else {
      int nArg = n, ldArg = ldfjac;
      f.j(&nArg, x, fvec, fjac, &ldArg, &iflag);
      *a.njev += 1;
    }
    if (iflag < 0) return;

    qrfac(n, n, fjac, ldfjac, 0, nullptr, wa1, wa2, wa3);

    if (iter == 1) {
      if (a.mode != 2)
        for (int j = 0; j < n; ++j) diag[j] = wa2[j] == 0.0 ? 1.0 : wa2[j];
      for (int j = 0; j < n; ++j) wa3[j] = diag[j] * x[j];
      xnorm = enorm(n, wa3);
      delta = a.factor * xnorm;
      if (delta == 0.0) delta = a.factor;
    }

    // Q^T*fvec into qtf.
    for (int i = 0; i < n; ++i) qtf[i] = fvec[i];
    for (int j = 0; j < n; ++j) {
      const double fjj = fjac[at(j, j, ldfjac)];
      if (fjj != 0.0) {
        double sum = 0.0;
        for (int i = j; i < n; ++i) sum += fjac[at(i, j, ldfjac)] * qtf[i];
        const double temp = -sum / fjj;
        for (int i = j; i < n; ++i) qtf[i] += fjac[at(i, j, ldfjac)] * temp;
      }
    }

    // R into the packed triangle, then Q into fjac.
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < j; ++i) r[packedUpper(i, j, n)] = fjac[at(i, j, ldfjac)];
      r[packedUpper(j, j, n)] = wa1[j];
    }
    qform(n, n, fjac, ldfjac, wa1);

    if (a.mode != 2)
      for (int j = 0; j < n; ++j) diag[j] = dmax(diag[j], wa2[j]);

    for (;;) {  // inner loop: one trial step per pass
      if (a.nprint > 0) {
        iflag = 0;
        if ((iter - 1) % a.nprint == 0) f.call(x, fvec, &iflag);
        if (iflag < 0) return;
      }

      dogleg(n, r, diag, qtf, delta, wa1, wa2, wa3);
      for (int j = 0; j < n; ++j) {
        wa1[j] = -wa1[j];
        wa2[j] = x[j] + wa1[j];
        wa3[j] = diag[j] * wa1[j];
      }
      const double pnorm = enorm(n, wa3);
      if (iter == 1) delta = dmin(delta, pnorm);

      iflag = 1;
      f.call(wa2, wa4, &iflag);
      *a.nfev += 1;
      if (iflag < 0) return;
      const double fnorm1 = enorm(n, wa4);

      double actred = -1.0;
      if (fnorm1 < fnorm) {
        const double q = fnorm1 / fnorm;
        actred = 1.0 - q * q;
      }

      // Predicted reduction.
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = i; j < n; ++j) sum += r[packedUpper(i, j, n)] * wa1[j];
        wa3[i] = qtf[i] + sum;
      }
      const double temp = enorm(n, wa3);
      double prered = 0.0;
      if (temp < fnorm) {
        const double q = temp / fnorm;
        prered = 1.0 - q * q;
      }
      double ratio = 0.0;
      if (prered > 0.0) ratio = actred / prered;

      // Update the step bound.
      if (ratio < p1) {
        ncsuc = 0;
        ncfail += 1;
        delta = p5 * delta;
      } else {
        ncfail = 0;
        ncsuc += 1;
        if (ratio >= p5 || ncsuc > 1) delta = dmax(delta, pnorm / p5);
        if (std::fabs(ratio - 1.0) <= p1) delta = pnorm / p5;
      }

      // A successful step moves x.
      if (ratio >= p0001) {
        for (int j = 0; j < n; ++j) {
          x[j] = wa2[j];
          wa2[j] = diag[j] * x[j];
          fvec[j] = wa4[j];
        }
        xnorm = enorm(n, wa2);
        fnorm = fnorm1;
        iter += 1;
      }

      // Progress counters.
      nslow1 = actred >= p001 ? 0 : nslow1 + 1;
      if (jeval) nslow2 += 1;
      if (actred >= p1) nslow2 = 0;

      if (delta <= a.xtol * xnorm || fnorm == 0.0) *a.info = 1;
      if (*a.info != 0) return;

      if (*a.nfev >= a.maxfev) *a.info = 2;
      if (p1 * dmax(p1 * delta, pnorm) <= epsmch * xnorm) *a.info = 3;
      if (nslow2 == 5) *a.info = 4;
      if (nslow1 == 10) *a.info = 5;
      if (*a.info != 0) return;

      // Two failures in a row: a new Jacobian.
      if (ncfail == 2) break;

      // Broyden rank-one update of R and Q^T*fvec.
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += fjac[at(i, j, ldfjac)] * wa4[i];
        wa2[j] = (sum - wa3[j]) / pnorm;
        wa1[j] = diag[j] * ((diag[j] * wa1[j]) / pnorm);
        if (ratio >= p0001) qtf[j] = sum;
      }
      int sing = 0;
      r1updt(n, n, r, wa1, wa2, wa3, &sing);
      r1mpyq(n, n, fjac, ldfjac, wa2, wa3);
      r1mpyq(1, n, qtf, 1, wa2, wa3);
      jeval = false;
    }
  }
}

void hybDrive(HybFunction& f, const HybArgs& a)
{
  int iflag = 0;
  *a.info = 0;
  *a.nfev = 0;
  if (a.njev) *a.njev = 0;
  hybIterate(f, a, iflag);
  if (iflag < 0) *a.info = iflag;
  iflag = 0;
  if (a.nprint > 0) f.call(a.x, a.fvec, &iflag);
}

}  // namespace

double enorm(int n, const double* x)
{
  if (n < 1) return 0.0;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, x1max = 0.0, x3max = 0.0;
  const double agiant = rgiant / static_cast<double>(n);
  for (int i = 0; i < n; ++i) {
    const double xabs = std::fabs(x[i]);
    if (xabs > rdwarf && xabs < agiant) {
      s2 += xabs * xabs;
    } else if (xabs <= rdwarf) {
      if (xabs > x3max) {
        const double q = x3max / xabs;
        s3 = 1.0 + s3 * (q * q);
        x3max = xabs;
      } else if (xabs != 0.0) {
        const double q = xabs / x3max;
        s3 += q * q;
      }
    } else {
      if (xabs > x1max) {
        const double q = x1max / xabs;
        s1 = 1.0 + s1 * (q * q);
        x1max = xabs;
      } else {
        const double q = xabs / x1max;
        s1 += q * q;
      }
    }
  }
  if (s1 != 0.0) return x1max * std::sqrt(s1 + (s2 / x1max) / x1max);
  if (s2 != 0.0) {
    if (s2 >= x3max) return std::sqrt(s2 * (1.0 + (x3max / s2) * (x3max * s3)));
    return std::sqrt(x3max * ((s2 / x3max) + (x3max * s3)));
  }
  return x3max * std::sqrt(s3);
}

void qrfac(int m, int n, double* a, int lda, int pivot, int* ipvt, double* rdiag,
           double* acnorm, double* wa)
{
  for (int j = 0; j < n; ++j) {
    acnorm[j] = enorm(m, a + at(0, j, lda));
    rdiag[j] = acnorm[j];
    wa[j] = rdiag[j];
    if (pivot) ipvt[j] = j;
  }

  const int minmn = m < n ? m : n;
  for (int j = 0; j < minmn; ++j) {
    if (pivot) {
      // The column of largest remaining norm to the pivot position.
      int kmax = j;
      for (int k = j; k < n; ++k)
        if (rdiag[k] > rdiag[kmax]) kmax = k;
      if (kmax != j) {
        for (int i = 0; i < m; ++i) {
          const double temp = a[at(i, j, lda)];
          a[at(i, j, lda)] = a[at(i, kmax, lda)];
          a[at(i, kmax, lda)] = temp;
        }
        rdiag[kmax] = rdiag[j];
        wa[kmax] = wa[j];
        const int k = ipvt[j];
        ipvt[j] = ipvt[kmax];
        ipvt[kmax] = k;
      }
    }

    // The Householder transformation that reduces column j to a multiple of
    // the j-th unit vector.
    double ajnorm = enorm(m - j, a + at(j, j, lda));
    if (ajnorm != 0.0) {
      if (a[at(j, j, lda)] < 0.0) ajnorm = -ajnorm;
      for (int i = j; i < m; ++i) a[at(i, j, lda)] /= ajnorm;
      a[at(j, j, lda)] += 1.0;

      // Applied to the remaining columns, whose norms are downdated.
      for (int k = j + 1; k < n; ++k) {
        double sum = 0.0;
        for (int i = j; i < m; ++i) sum += a[at(i, j, lda)] * a[at(i, k, lda)];
        const double temp = sum / a[at(j, j, lda)];
        for (int i = j; i < m; ++i) a[at(i, k, lda)] -= temp * a[at(i, j, lda)];
        if (pivot && rdiag[k] != 0.0) {
          const double t = a[at(j, k, lda)] / rdiag[k];
          rdiag[k] *= std::sqrt(dmax(0.0, 1.0 - t * t));
          const double q = rdiag[k] / wa[k];
          if (p05 * (q * q) <= epsmch) {
            rdiag[k] = j + 1 < m ? enorm(m - j - 1, a + at(j + 1, k, lda)) : 0.0;
            wa[k] = rdiag[k];
          }
        }
      }
    }
    rdiag[j] = -ajnorm;
  }
}

void qrsolv(int n, double* r, int ldr, const int* ipvt, const double* diag,
            const double* qtb, double* x, double* sdiag, double* wa)
{
  // Copy R and Q^T*b, saving the diagonal of R in x.
  for (int j = 0; j < n; ++j) {
    for (int i = j + 1; i < n; ++i) r[at(i, j, ldr)] = r[at(j, i, ldr)];
    x[j] = r[at(j, j, ldr)];
    wa[j] = qtb[j];
  }

  // Eliminate the diagonal matrix D by Givens rotations.
  for (int j = 0; j < n; ++j) {
    const int l = ipvt[j];
    if (diag[l] != 0.0) {
      for (int k = j; k < n; ++k) sdiag[k] = 0.0;
      sdiag[j] = diag[l];
      double qtbpj = 0.0;
      for (int k = j; k < n; ++k) {
        if (sdiag[k] == 0.0) continue;
        double cs, sn;
        const double rkk = r[at(k, k, ldr)];
        if (std::fabs(rkk) < std::fabs(sdiag[k])) {
          const double cotan = rkk / sdiag[k];
          sn = p5 / std::sqrt(p25 + p25 * (cotan * cotan));
          cs = sn * cotan;
        } else {
          const double tan = sdiag[k] / rkk;
          cs = p5 / std::sqrt(p25 + p25 * (tan * tan));
          sn = cs * tan;
        }
        r[at(k, k, ldr)] = cs * rkk + sn * sdiag[k];
        const double temp = cs * wa[k] + sn * qtbpj;
        qtbpj = -sn * wa[k] + cs * qtbpj;
        wa[k] = temp;
        for (int i = k + 1; i < n; ++i) {
          const double t = cs * r[at(i, k, ldr)] + sn * sdiag[i];
          sdiag[i] = -sn * r[at(i, k, ldr)] + cs * sdiag[i];
          r[at(i, k, ldr)] = t;
        }
      }
    }
    sdiag[j] = r[at(j, j, ldr)];
    r[at(j, j, ldr)] = x[j];
  }

  // Solve the triangular system; a singular one in the least-squares sense.
  int nsing = n;
  for (int j = 0; j < n; ++j) {
    if (sdiag[j] == 0.0 && nsing == n) nsing = j;
    if (nsing < n) wa[j] = 0.0;
  }
  for (int k = nsing - 1; k >= 0; --k) {
    double sum = 0.0;
    for (int i = k + 1; i < nsing; ++i) sum += r[at(i, k, ldr)] * wa[i];
    wa[k] = (wa[k] - sum) / sdiag[k];
  }

  for (int j = 0; j < n; ++j) x[ipvt[j]] = wa[j];
}

void lmpar(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb,
           double delta, double* par, double* x, double* sdiag, double* wa1, double* wa2)
{
  // The Gauss-Newton direction; a singular R gives a least-squares
  // solution.
  int nsing = n;
  for (int j = 0; j < n; ++j) {
    wa1[j] = qtb[j];
    if (r[at(j, j, ldr)] == 0.0 && nsing == n) nsing = j;
    if (nsing < n) wa1[j] = 0.0;
  }
  for (int k = nsing - 1; k >= 0; --k) {
    wa1[k] /= r[at(k, k, ldr)];
    const double temp = wa1[k];
    for (int i = 0; i < k; ++i) wa1[i] -= r[at(i, k, ldr)] * temp;
  }
  for (int j = 0; j < n; ++j) x[ipvt[j]] = wa1[j];

  // Accept the Gauss-Newton direction when it is short enough.
  int iter = 0;
  for (int j = 0; j < n; ++j) wa2[j] = diag[j] * x[j];
  double dxnorm = enorm(n, wa2);
  double fp = dxnorm - delta;
  if (fp <= p1 * delta) {
    *par = 0.0;
    return;
  }

  // Lower bound parl from the Newton step (only when R is not singular).
  double parl = 0.0;
  if (nsing == n) {
    for (int j = 0; j < n; ++j) {
      const int l = ipvt[j];
      wa1[j] = diag[l] * (wa2[l] / dxnorm);
    }
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < j; ++i) sum += r[at(i, j, ldr)] * wa1[i];
      wa1[j] = (wa1[j] - sum) / r[at(j, j, ldr)];
    }
    const double temp = enorm(n, wa1);
    parl = ((fp / delta) / temp) / temp;
  }

  // Upper bound paru.
  for (int j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i <= j; ++i) sum += r[at(i, j, ldr)] * qtb[i];
    wa1[j] = sum / diag[ipvt[j]];
  }
  const double gnorm = enorm(n, wa1);
  double paru = gnorm / delta;
  if (paru == 0.0) paru = dwarf / dmin(delta, p1);

  // Start inside (parl, paru).
  *par = dmax(*par, parl);
  *par = dmin(*par, paru);
  if (*par == 0.0) *par = gnorm / dxnorm;

  for (;;) {
    iter += 1;
    if (*par == 0.0) *par = dmax(dwarf, p001 * paru);
    const double sq = std::sqrt(*par);
    for (int j = 0; j < n; ++j) wa1[j] = sq * diag[j];
    qrsolv(n, r, ldr, ipvt, wa1, qtb, x, sdiag, wa2);
    for (int j = 0; j < n; ++j) wa2[j] = diag[j] * x[j];
    dxnorm = enorm(n, wa2);
    const double fpOld = fp;
    fp = dxnorm - delta;

    if (std::fabs(fp) <= p1 * delta || (parl == 0.0 && fp <= fpOld && fpOld < 0.0) || iter == 10)
      return;

    // Newton correction.
    for (int j = 0; j < n; ++j) {
      const int l = ipvt[j];
      wa1[j] = diag[l] * (wa2[l] / dxnorm);
    }
    for (int j = 0; j < n; ++j) {
      wa1[j] /= sdiag[j];
      const double temp = wa1[j];
      for (int i = j + 1; i < n; ++i) wa1[i] -= r[at(i, j, ldr)] * temp;
    }
    const double temp = enorm(n, wa1);
    const double parc = ((fp / delta) / temp) / temp;

    if (fp > 0.0) parl = dmax(parl, *par);
    if (fp < 0.0) paru = dmin(paru, *par);
    *par = dmax(parl, *par + parc);
  }
}

void fdjac2(LmdifFcn fcn, int m, int n, double* x, const double* fvec, double* fjac, int ldfjac,
            int* iflag, double epsfcn, double* wa)
{
  const double eps = std::sqrt(epsfcn > epsmch ? epsfcn : epsmch);
  for (int j = 0; j < n; ++j) {
    const double temp = x[j];
    double h = eps * std::fabs(temp);
    if (h == 0.0) h = eps;
    x[j] = temp + h;
    int mArg = m, nArg = n;
    fcn(&mArg, &nArg, x, wa, iflag);
    if (*iflag < 0) return;
    x[j] = temp;
    for (int i = 0; i < m; ++i) fjac[at(i, j, ldfjac)] = (wa[i] - fvec[i]) / h;
  }
}

void fdjac1(HybrdFcn fcn, int n, double* x, const double* fvec, double* fjac, int ldfjac,
            int* iflag, int ml, int mu, double epsfcn, double* wa1, double* wa2)
{
  const double eps = std::sqrt(epsfcn > epsmch ? epsfcn : epsmch);
  const int64_t msum = static_cast<int64_t>(ml) + mu + 1;
  if (msum >= n) {
    // Dense: one column per call.
    for (int j = 0; j < n; ++j) {
      const double temp = x[j];
      double h = eps * std::fabs(temp);
      if (h == 0.0) h = eps;
      x[j] = temp + h;
      int nArg = n;
      fcn(&nArg, x, wa1, iflag);
      if (*iflag < 0) return;
      x[j] = temp;
      for (int i = 0; i < n; ++i) fjac[at(i, j, ldfjac)] = (wa1[i] - fvec[i]) / h;
    }
    return;
  }

  // Banded: the columns msum apart share one call.
  for (int64_t k = 0; k < msum; ++k) {
    for (int64_t j = k; j < n; j += msum) {
      wa2[j] = x[j];
      double h = eps * std::fabs(wa2[j]);
      if (h == 0.0) h = eps;
      x[j] = wa2[j] + h;
    }
    int nArg = n;
    fcn(&nArg, x, wa1, iflag);
    if (*iflag < 0) return;
    for (int64_t j = k; j < n; j += msum) {
      x[j] = wa2[j];
      double h = eps * std::fabs(wa2[j]);
      if (h == 0.0) h = eps;
      for (int i = 0; i < n; ++i) {
        const bool inBand = i >= j - mu && i <= j + ml;
        fjac[at(i, static_cast<int>(j), ldfjac)] = inBand ? (wa1[i] - fvec[i]) / h : 0.0;
      }
    }
  }
}

void lmdif(LmdifFcn fcn, int m, int n, double* x, double* fvec, double ftol, double xtol,
           double gtol, int maxfev, double epsfcn, double* diag, int mode, double factor,
           int nprint, int* info, int* nfev, double* fjac, int ldfjac, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4)
{
  LmFunction f{LmKind::Dif, fcn, nullptr, nullptr, m, n, ldfjac, fjac, nullptr};
  const LmArgs a{m,     n,    x,      fvec,  fjac, ldfjac, ftol,   xtol, gtol, maxfev, epsfcn,
                 diag,  mode, factor, nprint, info, nfev,  nullptr, ipvt, qtf,  wa1,    wa2,
                 wa3,   wa4};
  lmDrive(f, a);
}

void lmder(LmderFcn fcn, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
           double ftol, double xtol, double gtol, int maxfev, double* diag, int mode,
           double factor, int nprint, int* info, int* nfev, int* njev, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4)
{
  LmFunction f{LmKind::Der, nullptr, fcn, nullptr, m, n, ldfjac, fjac, nullptr};
  const LmArgs a{m,    n,    x,      fvec,   fjac, ldfjac, ftol, xtol, gtol, maxfev, 0.0,
                 diag, mode, factor, nprint, info, nfev,   njev, ipvt, qtf,  wa1,    wa2,
                 wa3,  wa4};
  lmDrive(f, a);
}

void lmstr(LmstrFcn fcn, int m, int n, double* x, double* fvec, double* fjac, int ldfjac,
           double ftol, double xtol, double gtol, int maxfev, double* diag, int mode,
           double factor, int nprint, int* info, int* nfev, int* njev, int* ipvt, double* qtf,
           double* wa1, double* wa2, double* wa3, double* wa4)
{
  LmFunction f{LmKind::Str, nullptr, nullptr, fcn, m, n, ldfjac, fjac, wa3};
  const LmArgs a{m,    n,    x,      fvec,   fjac, ldfjac, ftol, xtol, gtol, maxfev, 0.0,
                 diag, mode, factor, nprint, info, nfev,   njev, ipvt, qtf,  wa1,    wa2,
                 wa3,  wa4};
  lmDrive(f, a);
}

void rwupdt(int n, double* r, int ldr, const double* w, double* b, double* alpha, double* cos,
            double* sin)
{
  for (int j = 0; j < n; ++j) {
    double rowj = w[j];
    // Previous rotations on row j.
    for (int i = 0; i < j; ++i) {
      const double temp = cos[i] * r[at(i, j, ldr)] + sin[i] * rowj;
      rowj = -sin[i] * r[at(i, j, ldr)] + cos[i] * rowj;
      r[at(i, j, ldr)] = temp;
    }
    // A rotation that eliminates rowj.
    cos[j] = 1.0;
    sin[j] = 0.0;
    if (rowj != 0.0) {
      const double rjj = r[at(j, j, ldr)];
      if (std::fabs(rjj) < std::fabs(rowj)) {
        const double cotan = rjj / rowj;
        sin[j] = p5 / std::sqrt(p25 + p25 * (cotan * cotan));
        cos[j] = sin[j] * cotan;
      } else {
        const double tan = rowj / rjj;
        cos[j] = p5 / std::sqrt(p25 + p25 * (tan * tan));
        sin[j] = cos[j] * tan;
      }
      r[at(j, j, ldr)] = cos[j] * rjj + sin[j] * rowj;
      const double temp = cos[j] * b[j] + sin[j] * *alpha;
      *alpha = -sin[j] * b[j] + cos[j] * *alpha;
      b[j] = temp;
    }
  }
}

void dogleg(int n, const double* r, const double* diag, const double* qtb, double delta,
            double* x, double* wa1, double* wa2)
{
  // The Gauss-Newton direction; a zero diagonal element is replaced by a
  // small multiple of its column.
  for (int j = n - 1; j >= 0; --j) {
    double sum = 0.0;
    for (int i = j + 1; i < n; ++i) sum += r[packedUpper(j, i, n)] * x[i];
    double temp = r[packedUpper(j, j, n)];
    if (temp == 0.0) {
      for (int i = 0; i <= j; ++i) temp = dmax(temp, std::fabs(r[packedUpper(i, j, n)]));
      temp = epsmch * temp;
      if (temp == 0.0) temp = epsmch;
    }
    x[j] = (qtb[j] - sum) / temp;
  }

  for (int j = 0; j < n; ++j) {
    wa1[j] = 0.0;
    wa2[j] = diag[j] * x[j];
  }
  const double qnorm = enorm(n, wa2);
  if (qnorm <= delta) return;

  // The Gauss-Newton step is too long: the scaled gradient direction.
  for (int j = 0; j < n; ++j) {
    const double temp = qtb[j];
    for (int i = j; i < n; ++i) wa1[i] += r[packedUpper(j, i, n)] * temp;
    wa1[j] /= diag[j];
  }
  const double gnorm = enorm(n, wa1);
  double sgnorm = 0.0;
  double alpha = delta / qnorm;
  if (gnorm != 0.0) {
    // The point along the gradient that minimises the model, and the
    // dogleg point on the trust region boundary when that lies inside it.
    for (int j = 0; j < n; ++j) wa1[j] = (wa1[j] / gnorm) / diag[j];
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = j; i < n; ++i) sum += r[packedUpper(j, i, n)] * wa1[i];
      wa2[j] = sum;
    }
    const double temp0 = enorm(n, wa2);
    sgnorm = (gnorm / temp0) / temp0;
    alpha = 0.0;
    if (sgnorm < delta) {
      const double bnorm = enorm(n, qtb);
      const double dq = delta / qnorm;
      const double sd = sgnorm / delta;
      double temp = (bnorm / gnorm) * (bnorm / qnorm) * sd;
      const double u = temp - dq;
      temp = temp - dq * (sd * sd) + std::sqrt(u * u + (1.0 - dq * dq) * (1.0 - sd * sd));
      alpha = (dq * (1.0 - sd * sd)) / temp;
    }
  }

  const double temp = (1.0 - alpha) * dmin(sgnorm, delta);
  for (int j = 0; j < n; ++j) x[j] = temp * wa1[j] + alpha * x[j];
}

void r1updt(int m, int n, double* s, const double* u, double* v, double* w, int* sing)
{
  // The last column of S into w.
  for (int i = n - 1; i < m; ++i) w[i] = s[packedLower(i, n - 1, m)];

  // Rotate v into a multiple of the n-th unit vector, carrying S into an
  // upper Hessenberg form.
  for (int j = n - 2; j >= 0; --j) {
    w[j] = 0.0;
    if (v[j] == 0.0) continue;
    double cs, sn, tau;
    givens(v[n - 1], v[j], &cs, &sn, &tau);
    v[n - 1] = sn * v[j] + cs * v[n - 1];
    v[j] = tau;
    for (int i = j; i < m; ++i) {
      const size_t l = packedLower(i, j, m);
      const double temp = cs * s[l] - sn * w[i];
      w[i] = sn * s[l] + cs * w[i];
      s[l] = temp;
    }
  }

  // The rank-one term.
  for (int i = 0; i < m; ++i) w[i] += v[n - 1] * u[i];

  // Eliminate the spike.
  *sing = 0;
  for (int j = 0; j < n - 1; ++j) {
    const size_t jj = packedLower(j, j, m);
    if (w[j] != 0.0) {
      double cs, sn, tau;
      givens(s[jj], w[j], &cs, &sn, &tau);
      for (int i = j; i < m; ++i) {
        const size_t l = packedLower(i, j, m);
        const double temp = cs * s[l] + sn * w[i];
        w[i] = -sn * s[l] + cs * w[i];
        s[l] = temp;
      }
      w[j] = tau;
    }
    if (s[jj] == 0.0) *sing = 1;
  }

  // w back into the last column.
  for (int i = n - 1; i < m; ++i) s[packedLower(i, n - 1, m)] = w[i];
  if (s[packedLower(n - 1, n - 1, m)] == 0.0) *sing = 1;
}

void r1mpyq(int m, int n, double* a, int lda, const double* v, const double* w)
{
  if (n < 2) return;
  const int last = n - 1;
  for (int j = n - 2; j >= 0; --j) {
    double cs, sn;
    decodeRotation(v[j], &cs, &sn);
    for (int i = 0; i < m; ++i) {
      const double temp = cs * a[at(i, j, lda)] - sn * a[at(i, last, lda)];
      a[at(i, last, lda)] = sn * a[at(i, j, lda)] + cs * a[at(i, last, lda)];
      a[at(i, j, lda)] = temp;
    }
  }
  for (int j = 0; j < n - 1; ++j) {
    double cs, sn;
    decodeRotation(w[j], &cs, &sn);
    for (int i = 0; i < m; ++i) {
      const double temp = cs * a[at(i, j, lda)] + sn * a[at(i, last, lda)];
      a[at(i, last, lda)] = -sn * a[at(i, j, lda)] + cs * a[at(i, last, lda)];
      a[at(i, j, lda)] = temp;
    }
  }
}

void qform(int m, int n, double* q, int ldq, double* wa)
{
  const int minmn = m < n ? m : n;
  for (int j = 1; j < minmn; ++j)
    for (int i = 0; i < j; ++i) q[at(i, j, ldq)] = 0.0;
  for (int j = n; j < m; ++j) {
    for (int i = 0; i < m; ++i) q[at(i, j, ldq)] = 0.0;
    q[at(j, j, ldq)] = 1.0;
  }

  // Accumulate Q from its factored form.
  for (int k = minmn - 1; k >= 0; --k) {
    for (int i = k; i < m; ++i) {
      wa[i] = q[at(i, k, ldq)];
      q[at(i, k, ldq)] = 0.0;
    }
    q[at(k, k, ldq)] = 1.0;
    if (wa[k] == 0.0) continue;
    for (int j = k; j < m; ++j) {
      double sum = 0.0;
      for (int i = k; i < m; ++i) sum += q[at(i, j, ldq)] * wa[i];
      const double temp = sum / wa[k];
      for (int i = k; i < m; ++i) q[at(i, j, ldq)] -= temp * wa[i];
    }
  }
}

void hybrd(HybrdFcn fcn, int n, double* x, double* fvec, double xtol, int maxfev, int ml,
           int mu, double epsfcn, double* diag, int mode, double factor, int nprint, int* info,
           int* nfev, double* fjac, int ldfjac, double* r, int lr, double* qtf, double* wa1,
           double* wa2, double* wa3, double* wa4)
{
  HybFunction f{fcn, nullptr, n, ldfjac, fjac};
  const HybArgs a{n,    x,      fvec,   xtol, maxfev,  ml,   mu,     epsfcn, diag, mode,
                  factor, nprint, info, nfev, nullptr, fjac, ldfjac, r,      lr,   qtf,
                  wa1,  wa2,    wa3,    wa4};
  hybDrive(f, a);
}

void hybrj(HybrjFcn fcn, int n, double* x, double* fvec, double* fjac, int ldfjac, double xtol,
           int maxfev, double* diag, int mode, double factor, int nprint, int* info, int* nfev,
           int* njev, double* r, int lr, double* qtf, double* wa1, double* wa2, double* wa3,
           double* wa4)
{
  HybFunction f{nullptr, fcn, n, ldfjac, fjac};
  const HybArgs a{n,      x,      fvec, xtol, maxfev, 0,    0,      0.0, diag, mode,
                  factor, nprint, info, nfev, njev,   fjac, ldfjac, r,   lr,   qtf,
                  wa1,    wa2,    wa3,  wa4};
  hybDrive(f, a);
}

void chkder(int m, int n, const double* x, const double* fvec, const double* fjac, int ldfjac,
            double* xp, const double* fvecp, int mode, double* err)
{
  const double eps = 0x1p-26;  // sqrt(epsmch)
  if (mode != 2) {
    for (int j = 0; j < n; ++j) {
      double temp = eps * std::fabs(x[j]);
      if (temp == 0.0) temp = eps;
      xp[j] = x[j] + temp;
    }
    return;
  }

  const double epsf = 100.0 * epsmch;
  const double epslog = std::log10(eps);
  for (int i = 0; i < m; ++i) err[i] = 0.0;
  for (int j = 0; j < n; ++j) {
    double temp = std::fabs(x[j]);
    if (temp == 0.0) temp = 1.0;
    for (int i = 0; i < m; ++i) err[i] += temp * fjac[at(i, j, ldfjac)];
  }
  for (int i = 0; i < m; ++i) {
    double temp = 1.0;
    if (fvec[i] != 0.0 && fvecp[i] != 0.0 &&
        std::fabs(fvecp[i] - fvec[i]) >= epsf * std::fabs(fvec[i]))
      temp = eps * std::fabs((fvecp[i] - fvec[i]) / eps - err[i]) /
             (std::fabs(fvec[i]) + std::fabs(fvecp[i]));
    err[i] = 1.0;
    if (temp > epsmch && temp < eps) err[i] = (std::log10(temp) - epslog) / epslog;
    if (temp >= eps) err[i] = 0.0;
  }
}

}  // namespace minpack
}  // namespace vorxNG
