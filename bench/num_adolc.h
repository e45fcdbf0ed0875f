// The peer tool's number type for the workload templates: ADOL-C's adouble,
// traced once and replayed with zos_forward / fos_reverse. Conditions are
// adoubles holding 0 or 1 built with condassign, so the barrier stays on the
// tape; erfc is 1 - erf (ADOL-C has no erfc); W3's Newton root is taped as a
// fixed number of Newton steps. W5's lookups are ADOL-C's own recorded
// ones: advector::lookupindex (a conditional assignment per knot) and the
// subscript of an advector by an adouble, so the cash flows move across
// pillars on replay as on the recorder's tape.
#pragma once
#include <adolc/adolc.h>
#include <adolc/advector.h>

#include "workloads.h"

namespace wl {

// Newton steps W3 tapes per strike; enough to reach the converged root from
// sigma = alpha on every scenario (the cross-engine check confirms it).
constexpr int kAdolcNewtonSteps = 8;

template <>
struct Num<adouble> {
  using Bool = adouble;
  static adouble gt(const adouble& a, double b)
  {
    adouble r, one = 1.0, zero = 0.0;
    condassign(r, a - b, one, zero);  // a - b > 0 ? 1 : 0
    return r;
  }
  static adouble band(const adouble& a, const adouble& b) { return a * b; }
  static adouble select(const adouble& c, const adouble& a, const adouble& b)
  {
    adouble r;
    condassign(r, c, a, b);  // c > 0 ? a : b
    return r;
  }
  static adouble max0(const adouble& a) { return fmax(a, 0.0); }
  static adouble erfc(const adouble& a) { return 1.0 - erf(a); }
  static void segment() {}
  using Table = advector;
  using Index = adouble;
  template <class E>
  static Table table(const E* p, int n)
  {
    advector v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = p[i];
    return v;
  }
  // The number of knots below x: lookupindex(x, 1) counts the knots k with x - k * 1 > 0.
  static adouble lowerBound(const Table& knots, const adouble& x)
  {
    return knots.lookupindex(x, adouble(1.0));
  }
  static adouble get(const Table& a, const adouble& i) { return a[i]; }
  template <class F, class DF>
  static adouble newton(const adouble& x0, F&& f, DF&& df)
  {
    adouble x = x0;
    for (int i = 0; i < kAdolcNewtonSteps; ++i) x = x - f(x) / df(x);
    return x;
  }
};

}  // namespace wl
