// The recording benchmarks' chains on client doubles, recorded through the
// C interface when Record is true: adds and multiplies (Chain), and math,
// comparisons and selects (Mixed). Shared by the benchmarks and the test that
// holds their recorded tapes' streams fixed.
#pragma once
#include <cmath>
#include <vector>

#include "vorxNG/apiNG"

namespace bench {

constexpr int kChainVars = 64;

struct Chain {
  std::vector<double> v = std::vector<double>(kChainVars);
  void reset()
  {
    for (int i = 0; i < kChainVars; ++i) v[size_t(i)] = 1.0 + 1e-9 * i;
  }
  template <bool Record>
  void run(long steps)
  {
    for (long i = 0; i < steps; ++i) {
      double& a = v[size_t(i % kChainVars)];
      const double& b = v[size_t((i * 7 + 3) % kChainVars)];
      if (i & 1) {
        if (Record) CVORXNG_Mtt(&a, &b, &a);
        a = a * b;
      } else {
        if (Record) CVORXNG_Att(&a, &b, &a);
        a = a + b;
      }
      if (i % 5 == 0) {
        if (Record) CVORXNG_Mtc(&a, &a, 0.5);
        a = a * 0.5;
      }
    }
  }
  double sum() const
  {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
};

inline long opsIn(long steps) { return steps + (steps + 4) / 5; }

constexpr long kOpsPerStep = 8;  // log, *, exp, sqrt, <, +, +, select

struct Mixed {
  std::vector<double> v = std::vector<double>(kChainVars);
  void reset()
  {
    for (int i = 0; i < kChainVars; ++i) v[size_t(i)] = 1.0 + 0.01 * i;
  }
  // a = (sqrt(a) < sqrt(b)) ? sqrt(b) + 0.5 : sqrt(a) + 0.5, with sqrt(a)
  // taken as exp(log(a) / 2): every value stays near 1.6.
  template <bool Record>
  void run(long steps)
  {
    double t1, t2, t3, hi, lo;
    unsigned char c;
    for (long i = 0; i < steps; ++i) {
      double& a = v[size_t(i % kChainVars)];
      const double& b = v[size_t((i * 7 + 3) % kChainVars)];
      if (Record) CVORXNG_Lt(&a, &t1);
      t1 = std::log(a);
      if (Record) CVORXNG_Mtc(&t1, &t1, 0.5);
      t1 = t1 * 0.5;
      if (Record) CVORXNG_Et(&t1, &t2);
      t2 = std::exp(t1);
      if (Record) CVORXNG_Sqrtt(&b, &t3);
      t3 = std::sqrt(b);
      if (Record) CVORXNG_CmpLT(&t2, &t3, &c);
      c = t2 < t3;
      if (Record) CVORXNG_Atc(&t3, &hi, 0.5);
      hi = t3 + 0.5;
      if (Record) CVORXNG_Atc(&t2, &lo, 0.5);
      lo = t2 + 0.5;
      if (Record) CVORXNG_If(&c, &hi, &lo, &a);
      a = c ? hi : lo;
    }
  }
  double sum() const
  {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
};

}  // namespace bench
