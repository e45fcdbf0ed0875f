// Arguments for the differential tests of the math routines: random values
// in a routine's interesting range, random bit patterns, special and
// boundary values, for two-argument routines the grid of specials, and for
// the divide the operands that reach its last-bit decision.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "replay/hand_tape.h"
#include "replay/lane_math.h"

namespace testroutines {

using handtape::bitsOf;
using handtape::fromBits;

// Special and boundary arguments every routine sees.
inline std::vector<double> specials()
{
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 3.0, -3.0, 10.0, 0.1,
                           HUGE_VAL, -HUGE_VAL, fromBits(0x7FF8000000000000ull),
                           fromBits(0xFFF8000000000000ull), fromBits(0x7FF0000000000001ull),
                           fromBits(0x7FF4000000123456ull), fromBits(0xFFFFFFFFFFFFFFFFull),
                           4.9406564584124654e-324, -4.9406564584124654e-324, 1e-320,
                           2.2250738585072014e-308, 2.2250738585072009e-308,
                           1.7976931348623157e308, -1.7976931348623157e308,
                           709.782712893384, std::nextafter(709.782712893384, HUGE_VAL),
                           -745.13, -745.2, -1000.0, std::nextafter(-1000.0, -HUGE_VAL), 710.0,
                           -710.0, 18.714973875, 6.0, -6.0, 27.3, -27.3, 1.3407807929942596e154,
                           -1.3407807929942596e154, std::nextafter(1.3407807929942596e154, HUGE_VAL),
                           -std::nextafter(1.3407807929942596e154, HUGE_VAL), -1e-320, 3.141592653589793, 1.5707963267948966,
                           0.7853981633974483, 1e22, -1e300, 1e15, 6.2831853071795862,
                           std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
                           std::nextafter(-1.0, -2.0), 0.9999999999999999, 1e-8, -1e-8,
                           1e-300, 0.6931471805599453, 4.5, 123456.789,
                           // The hyperbolic thresholds and the overflow gap below 710.
                           std::nextafter(18.714973875, 0.0), std::nextafter(18.714973875, 99.0),
                           -std::nextafter(18.714973875, 99.0), std::nextafter(710.0, 0.0),
                           std::nextafter(710.0, 800.0), 709.9, -709.9, 710.3};
  return v;
}

// The edges of erf's and erfc's regimes and thresholds (2.5 and 6; 1, 2.2,
// 4.2 and 27.3; 1e-8), the values beside them, and their negatives.
inline std::vector<double> erfEdges()
{
  std::vector<double> v;
  for (double e : {2.5, 6.0, 1e-8, 1.0, 2.2, 4.2, 27.3, 26.55, 27.2, 5.9999, 1e-9, 0.25, 3.5, 5.0, 12.0})
    for (double x : {e, std::nextafter(e, 0.0), std::nextafter(e, HUGE_VAL)}) {
      v.push_back(x);
      v.push_back(-x);
    }
  return v;
}

// Operand pairs: random arguments in the routine's range, random bit
// patterns, specials, and for pow and div the special grid.
template <class Case>
void makeInputs(const Case& c, std::vector<double>& a, std::vector<double>& b, unsigned seed)
{
  std::mt19937_64 rng(seed * 7919u + c.routine);
  std::uniform_real_distribution<double> range(c.lo, c.hi), unit(-1.0, 1.0), small(-3, 3);
  const std::vector<double> sp = specials();
  auto second = [&](double x) -> double {
    if (c.fn == vorxNG::LaneFn::Pow) return small(rng) * (rng() % 4 == 0 ? 100.0 : 1.0);
    (void)x;
    return unit(rng) * std::ldexp(1.0, int(rng() % 200) - 100);
  };
  // VORXNG_ASM_ROUTINE_SWEEP=n multiplies the random arguments by n
  // (scripts/run-asm-routine-sweep.sh); the default run keeps them few.
  const char* scaleText = std::getenv("VORXNG_ASM_ROUTINE_SWEEP");
  const int scale = scaleText && std::atoi(scaleText) > 0 ? std::atoi(scaleText) : 1;
  for (int i = 0; i < 3000 * scale; ++i) {
    double x = range(rng);
    a.push_back(x);
    b.push_back(second(x));
  }
  for (int i = 0; i < 2000 * scale; ++i) {
    a.push_back(fromBits(rng()));
    b.push_back(c.operands == 2 ? fromBits(rng()) : 0.0);
  }
  for (double x : sp) {
    a.push_back(x);
    b.push_back(second(x));
  }
  if (c.operands == 2)
    for (double x : sp)
      for (double y : sp) {
        a.push_back(x);
        b.push_back(y);
      }
  if (c.fn == vorxNG::LaneFn::Div) {
    // Divisors at the top of a binade, quotients near 2^22 and subnormal
    // quotients.
    for (uint64_t j = 1; j < 400; j += 2) {
      a.push_back(1.0 + double(j % 7));
      b.push_back(2.0 - double(j) * std::ldexp(1.0, -52));
    }
    a.push_back(1.0);
    b.push_back(std::nextafter(std::ldexp(1.0, -22), 0.0));
    for (int i = 0; i < 500 * scale; ++i) {
      a.push_back(fromBits(rng() & 0x001FFFFFFFFFFFFFull));
      b.push_back(1.0 + unit(rng) * 3.0);
    }
  }
  if (c.fn == vorxNG::LaneFn::Erf || c.fn == vorxNG::LaneFn::Erfc) {
    const std::vector<double> e = erfEdges();
    a.insert(a.end(), e.begin(), e.end());
    b.insert(b.end(), e.size(), 0.0);
  }
  while (a.size() % 8) {
    a.push_back(1.0);
    b.push_back(1.0);
  }
}

}  // namespace testroutines
