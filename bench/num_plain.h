// Plain doubles for the workload templates: the reference evaluation.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "workloads.h"

namespace wl {

template <>
struct Num<double> {
  using Bool = bool;
  static bool gt(double a, double b) { return a > b; }
  static bool band(bool a, bool b) { return a && b; }
  static double select(bool c, double a, double b) { return c ? a : b; }
  static double max0(double a) { return std::fmax(a, 0.0); }
  static double erfc(double a) { return std::erfc(a); }
  static void segment() {}
  struct Table {
    const double* p;
    int n;
  };
  using Index = int;
  static Table table(const double* p, int n) { return Table{p, n}; }
  static int lowerBound(const Table& k, double x)
  {
    return int(std::lower_bound(k.p, k.p + k.n, x) - k.p);
  }
  static double get(const Table& a, int i) { return a.p[std::min(std::max(i, 0), a.n - 1)]; }
  // Newton to convergence: steps until |f / f'| < 1e-14, at most 50.
  template <class F, class DF>
  static double newton(double x0, F&& f, DF&& df)
  {
    double x = x0;
    for (int i = 0; i < 50; ++i) {
      double step = f(x) / df(x);
      x -= step;
      if (std::fabs(step) < 1e-14) break;
    }
    return x;
  }
};

}  // namespace wl
