// The double-precision lane math: accuracy against the host's long-double
// library, the documented special values and saturations, and bit identity
// of every wide instantiation with the one-lane one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "replay/lane_math.h"

namespace {

using vorxNG::LaneFn;
using vorxNG::LaneIsa;

uint64_t bitsOf(double d)
{
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
double fromBits(uint64_t b)
{
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

const char* fnName(LaneFn f)
{
  static const char* const names[] = {"exp",  "log",   "pow",   "sinh", "cosh", "tanh",
                                      "asinh", "acosh", "atanh", "cbrt", "expm1", "log1p",
                                      "sin",  "cos",   "tan",   "asin", "acos", "atan",
                                      "atan2", "erf",  "erfc", "div"};
  return names[(int)f];
}

bool twoArgs(LaneFn f) { return f == LaneFn::Pow || f == LaneFn::Atan2 || f == LaneFn::Div; }

// The one-lane routine over arrays, through the library's instantiation.
std::vector<double> evalScalar(LaneFn f, const std::vector<double>& a, const std::vector<double>& b)
{
  std::vector<double> r(a.size());
  EXPECT_EQ(1, vorxNG::laneMathEval(f, 1, LaneIsa::Base, a.data(), twoArgs(f) ? b.data() : nullptr,
                                    r.data(), a.size()));
  return r;
}
double eval1(LaneFn f, double a, double b = 0.0)
{
  double r = 0;
  EXPECT_EQ(1, vorxNG::laneMathEval(f, 1, LaneIsa::Base, &a, &b, &r, 1));
  return r;
}

long double reference(LaneFn f, long double a, long double b)
{
  switch (f) {
    case LaneFn::Exp: return expl(a);
    case LaneFn::Log: return logl(a);
    case LaneFn::Pow: return powl(a, b);
    case LaneFn::Sinh: return sinhl(a);
    case LaneFn::Cosh: return coshl(a);
    case LaneFn::Tanh: return tanhl(a);
    case LaneFn::Asinh: return asinhl(a);
    case LaneFn::Acosh: return acoshl(a);
    case LaneFn::Atanh: return atanhl(a);
    case LaneFn::Cbrt: return cbrtl(a);
    case LaneFn::Expm1: return expm1l(a);
    case LaneFn::Log1p: return log1pl(a);
    case LaneFn::Sin: return sinl(a);
    case LaneFn::Cos: return cosl(a);
    case LaneFn::Tan: return tanl(a);
    case LaneFn::Asin: return asinl(a);
    case LaneFn::Acos: return acosl(a);
    case LaneFn::Atan: return atanl(a);
    case LaneFn::Atan2: return atan2l(a, b);
    case LaneFn::Erf: return erfl(a);
    case LaneFn::Erfc: return erfcl(a);
    case LaneFn::Div: return a / b;
    default: return 0;
  }
}

// Error of r in units of the last place of the double nearest to ref.
double ulpError(double r, long double ref)
{
  if (std::isnan(r) || std::isnan(ref)) return (std::isnan(r) && std::isnan(ref)) ? 0 : INFINITY;
  const double rd = (double)ref;
  if (std::isinf(rd) || std::isinf(r)) return (r == rd) ? 0 : INFINITY;
  int e = 0;
  if (ref != 0) frexpl(fabsl(ref), &e);
  const long double ulp = ldexpl(1.0L, ref == 0 ? -1074 : std::max(e - 53, -1074));
  return (double)(fabsl((long double)r - ref) / ulp);
}

enum class Dist { Uniform, LogUniform, LogUniformBothSigns };

struct SweepRange {
  LaneFn fn;
  Dist dist;
  double lo, hi;    // argument range (magnitudes for the log distributions)
  double blo, bhi;  // second argument, uniform (two-argument routines)
  int randomCount;  // random arguments; as many again on a dense grid
  double bound;     // accepted error in ulps
};

// Ranges cover each routine's domain up to the limits its contract sets
// (saturations and clamps are checked as special values below).
const SweepRange kSweeps[] = {
    {LaneFn::Exp, Dist::Uniform, -745.0, 709.78, 0, 0, 8000, 1.0},
    {LaneFn::Exp, Dist::Uniform, -1.0, 1.0, 0, 0, 4000, 1.0},
    {LaneFn::Log, Dist::LogUniform, 1e-300, 1e300, 0, 0, 8000, 1.0},
    {LaneFn::Log, Dist::Uniform, 0.5, 1.5, 0, 0, 4000, 1.0},
    {LaneFn::Log, Dist::LogUniform, 4.9406564584124654e-324, 2.2250738585072014e-308, 0, 0, 2000, 1.0},
    {LaneFn::Pow, Dist::LogUniform, 1e-3, 1e3, -100.0, 100.0, 8000, 1.0},
    {LaneFn::Pow, Dist::Uniform, 0.0, 2.0, -30.0, 30.0, 4000, 1.0},
    {LaneFn::Sinh, Dist::Uniform, -709.0, 709.0, 0, 0, 6000, 1.0},
    {LaneFn::Sinh, Dist::Uniform, -1.0, 1.0, 0, 0, 4000, 1.0},
    {LaneFn::Sinh, Dist::LogUniformBothSigns, 1e-300, 1.0, 0, 0, 2000, 1.0},
    {LaneFn::Cosh, Dist::Uniform, -709.0, 709.0, 0, 0, 6000, 1.0},
    {LaneFn::Cosh, Dist::Uniform, -2.0, 2.0, 0, 0, 4000, 1.0},
    {LaneFn::Tanh, Dist::Uniform, -18.7, 18.7, 0, 0, 6000, 1.0},
    {LaneFn::Tanh, Dist::LogUniformBothSigns, 1e-300, 1.0, 0, 0, 2000, 1.0},
    {LaneFn::Asinh, Dist::Uniform, -10.0, 10.0, 0, 0, 6000, 1.0},
    {LaneFn::Asinh, Dist::LogUniformBothSigns, 1e-300, 1.3e154, 0, 0, 6000, 1.0},
    {LaneFn::Acosh, Dist::Uniform, 1.0, 10.0, 0, 0, 4000, 1.0},
    {LaneFn::Acosh, Dist::LogUniform, 1.0, 1.3e154, 0, 0, 6000, 1.0},
    {LaneFn::Atanh, Dist::Uniform, -0.9999999, 0.9999999, 0, 0, 6000, 1.0},
    {LaneFn::Atanh, Dist::LogUniformBothSigns, 1e-300, 0.5, 0, 0, 2000, 1.0},
    {LaneFn::Cbrt, Dist::LogUniformBothSigns, 1e-300, 1e300, 0, 0, 8000, 1.0},
    {LaneFn::Cbrt, Dist::LogUniformBothSigns, 4.9406564584124654e-324, 2.2250738585072014e-308, 0, 0, 2000, 1.0},
    {LaneFn::Expm1, Dist::Uniform, -40.0, 700.0, 0, 0, 2000, 1.0},
    {LaneFn::Log1p, Dist::LogUniform, 1e-300, 1e300, 0, 0, 2000, 1.0},
    {LaneFn::Sin, Dist::Uniform, -15.0, 15.0, 0, 0, 8000, 1.0},
    {LaneFn::Sin, Dist::Uniform, -1e14, 1e14, 0, 0, 6000, 1.0},
    {LaneFn::Sin, Dist::LogUniformBothSigns, 1e14, 1e308, 0, 0, 6000, 1.0},
    {LaneFn::Sin, Dist::LogUniformBothSigns, 1e-300, 1.0, 0, 0, 2000, 1.0},
    {LaneFn::Cos, Dist::Uniform, -15.0, 15.0, 0, 0, 8000, 1.0},
    {LaneFn::Cos, Dist::Uniform, -1e14, 1e14, 0, 0, 6000, 1.0},
    {LaneFn::Cos, Dist::LogUniformBothSigns, 1e14, 1e308, 0, 0, 6000, 1.0},
    {LaneFn::Tan, Dist::Uniform, -15.0, 15.0, 0, 0, 8000, 1.0},
    {LaneFn::Tan, Dist::Uniform, -1e14, 1e14, 0, 0, 6000, 1.0},
    {LaneFn::Tan, Dist::LogUniformBothSigns, 1e14, 1e308, 0, 0, 6000, 1.0},
    {LaneFn::Tan, Dist::LogUniformBothSigns, 1e-300, 1.0, 0, 0, 2000, 1.0},
    {LaneFn::Asin, Dist::Uniform, -1.0, 1.0, 0, 0, 8000, 1.0},
    {LaneFn::Asin, Dist::LogUniformBothSigns, 1e-300, 1.0, 0, 0, 2000, 1.0},
    {LaneFn::Acos, Dist::Uniform, -1.0, 1.0, 0, 0, 8000, 1.0},
    {LaneFn::Atan, Dist::Uniform, -2.0, 2.0, 0, 0, 6000, 1.0},
    {LaneFn::Atan, Dist::LogUniformBothSigns, 1e-300, 1e300, 0, 0, 6000, 1.0},
    {LaneFn::Atan2, Dist::Uniform, -10.0, 10.0, -10.0, 10.0, 8000, 1.0},
    {LaneFn::Atan2, Dist::LogUniformBothSigns, 1e-300, 1e300, -1.0, 1.0, 4000, 1.0},
    {LaneFn::Erf, Dist::Uniform, -6.0, 6.0, 0, 0, 8000, 1.0},
    {LaneFn::Erf, Dist::LogUniformBothSigns, 1e-300, 3.0, 0, 0, 4000, 1.0},
    {LaneFn::Erfc, Dist::Uniform, -6.0, 27.2, 0, 0, 10000, 1.5},
    {LaneFn::Erfc, Dist::LogUniform, 1e-300, 1.0, 0, 0, 2000, 1.5},
    // Near 1e-16 the double-double differences of sinh, tanh and atanh leave
    // results about one ulp off (measured 1.0005 for tanh).
    {LaneFn::Sinh, Dist::LogUniformBothSigns, 1e-18, 1e-14, 0, 0, 6000, 1.001},
    {LaneFn::Tanh, Dist::LogUniformBothSigns, 1e-18, 1e-14, 0, 0, 6000, 1.001},
    {LaneFn::Atanh, Dist::LogUniformBothSigns, 1e-18, 1e-14, 0, 0, 6000, 1.001},
};

double drawArg(const SweepRange& s, std::mt19937_64& rng)
{
  std::uniform_real_distribution<double> u(0.0, 1.0);
  switch (s.dist) {
    case Dist::Uniform: return s.lo + (s.hi - s.lo) * u(rng);
    case Dist::LogUniform: return std::exp(std::log(s.lo) + (std::log(s.hi) - std::log(s.lo)) * u(rng));
    case Dist::LogUniformBothSigns: {
      const double m = std::exp(std::log(s.lo) + (std::log(s.hi) - std::log(s.lo)) * u(rng));
      return (rng() & 1) ? -m : m;
    }
  }
  return 0;
}

// Builds the arguments of one range: random ones, then a dense even grid.
void sweepArgs(const SweepRange& s, std::vector<double>& a, std::vector<double>& b)
{
  std::mt19937_64 rng(0x5eed0000u + (unsigned)s.fn * 977u + (unsigned)s.randomCount);
  std::uniform_real_distribution<double> ub(s.blo, s.bhi);
  for (int i = 0; i < s.randomCount; ++i) {
    a.push_back(drawArg(s, rng));
    b.push_back(twoArgs(s.fn) ? ub(rng) : 0.0);
  }
  const int n = s.randomCount;
  for (int i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    double x;
    if (s.dist == Dist::Uniform) {
      x = s.lo + (s.hi - s.lo) * t;
    } else {
      const double tt = s.dist == Dist::LogUniformBothSigns ? std::fmod(2 * t, 1.0) : t;
      x = std::exp(std::log(s.lo) + (std::log(s.hi) - std::log(s.lo)) * tt);
      if (s.dist == Dist::LogUniformBothSigns && t >= 0.5) x = -x;
    }
    a.push_back(x);
    b.push_back(twoArgs(s.fn) ? s.blo + (s.bhi - s.blo) * std::fmod(t * 7.31, 1.0) : 0.0);
  }
}

TEST(LaneMath, AccuracyAgainstLongDoubleReference)
{
  double worst[(int)LaneFn::Count] = {};
  for (const SweepRange& s : kSweeps) {
    std::vector<double> a, b;
    sweepArgs(s, a, b);
    const std::vector<double> r = evalScalar(s.fn, a, b);
    double maxErr = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const double e = ulpError(r[i], reference(s.fn, a[i], b[i]));
      if (!(e <= maxErr)) {
        maxErr = e;
        at = i;
      }
    }
    EXPECT_LE(maxErr, s.bound) << fnName(s.fn) << " on [" << s.lo << ", " << s.hi << "]: worst at a = "
                               << a[at] << (twoArgs(s.fn) ? ", b = " : "")
                               << (twoArgs(s.fn) ? std::to_string(b[at]) : std::string()) << " gives "
                               << r[at];
    worst[(int)s.fn] = std::max(worst[(int)s.fn], maxErr);
  }
  for (int f = 0; f < (int)LaneFn::Count; ++f)
    std::printf("[ lane math ] %-6s max error %.3f ulp\n", fnName((LaneFn)f), worst[f]);
}

// Integer powers of negative bases: the sign comes from the parity of y.
TEST(LaneMath, PowOfNegativeBasesWithIntegerExponents)
{
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> ux(-30.0, -1e-3);
  std::uniform_int_distribution<int> uy(-40, 40);
  for (int i = 0; i < 2000; ++i) {
    const double x = ux(rng), y = uy(rng);
    const double r = eval1(LaneFn::Pow, x, y);
    const long double ref = powl(x, y);
    if (std::isinf((double)ref) || fabsl(ref) < DBL_MIN) continue;
    EXPECT_LE(ulpError(r, ref), 1.0) << "pow(" << x << ", " << y << ") = " << r;
  }
}

// Expected result kinds of the special-value table.
constexpr uint64_t kAnyNan = 1;       // any NaN
constexpr uint64_t kOnesNan = ~0ull;  // the all-ones NaN
constexpr uint64_t kQuietNan = 0x7FF8000000000000ull;

struct SpecialCase {
  LaneFn fn;
  double a, b;
  uint64_t kind;    // 0: the double `want` exactly; otherwise a NaN kind above
  double want;
};

const double kInf = INFINITY;
const double kNan = NAN;
const double kMinSub = 4.9406564584124654e-324;
const double kPi = 3.141592653589793116;
const double kPi2 = 1.570796326794896557998982;

const SpecialCase kSpecials[] = {
    // exp
    {LaneFn::Exp, 709.79, 0, 0, kInf},
    {LaneFn::Exp, -1000.5, 0, 0, 0.0},
    {LaneFn::Exp, -800.0, 0, 0, 0.0},
    {LaneFn::Exp, -745.0, 0, 0, kMinSub},
    {LaneFn::Exp, -745.1332191019411, 0, 0, kMinSub},
    {LaneFn::Exp, -745.1332191019412, 0, 0, 0.0},
    {LaneFn::Exp, 709.782712893384, 0, 0, fromBits(0x7fefffffffffff2aull)},
    {LaneFn::Exp, kInf, 0, 0, kInf},
    {LaneFn::Exp, -kInf, 0, 0, 0.0},
    {LaneFn::Exp, 0.0, 0, 0, 1.0},
    {LaneFn::Exp, -0.0, 0, 0, 1.0},
    {LaneFn::Exp, kNan, 0, 0x7FF8000000000000ull, 0},
    {LaneFn::Exp, -kNan, 0, 0xFFF8000000000000ull, 0},
    {LaneFn::Exp, fromBits(0x7FF0000000000001ull), 0, 0x7FF8000000000001ull, 0},
    // log
    {LaneFn::Log, 0.0, 0, 0, -kInf},
    {LaneFn::Log, -0.0, 0, 0, -kInf},
    {LaneFn::Log, -1.0, 0, kQuietNan, 0},
    {LaneFn::Log, -kMinSub, 0, kQuietNan, 0},
    {LaneFn::Log, kNan, 0, kQuietNan, 0},
    {LaneFn::Log, kInf, 0, 0, kInf},
    {LaneFn::Log, -kInf, 0, kQuietNan, 0},
    {LaneFn::Log, 1.0, 0, 0, 0.0},
    {LaneFn::Log, kMinSub, 0, 0, -744.4400719213812},
    // pow
    {LaneFn::Pow, -8.0, 1.0 / 3.0, kQuietNan, 0},
    {LaneFn::Pow, -2.0, 3.0, 0, -8.0},
    {LaneFn::Pow, -2.0, 4.0, 0, 16.0},
    {LaneFn::Pow, -0.0, 3.0, 0, -0.0},
    {LaneFn::Pow, -0.0, 4.0, 0, 0.0},
    {LaneFn::Pow, -0.0, -3.0, 0, -kInf},
    {LaneFn::Pow, 0.0, -3.0, 0, kInf},
    {LaneFn::Pow, 0.0, 2.5, 0, 0.0},
    {LaneFn::Pow, -kInf, -3.0, 0, -0.0},
    {LaneFn::Pow, -kInf, 3.0, 0, -kInf},
    {LaneFn::Pow, kInf, -0.5, 0, 0.0},
    {LaneFn::Pow, 0.5, kInf, 0, 0.0},
    {LaneFn::Pow, 0.5, -kInf, 0, kInf},
    {LaneFn::Pow, 2.0, -kInf, 0, 0.0},
    {LaneFn::Pow, -2.0, kInf, 0, kInf},
    {LaneFn::Pow, -1.0, kInf, 0, 1.0},
    {LaneFn::Pow, -1.0, -kInf, 0, 1.0},
    {LaneFn::Pow, kNan, 0.0, 0, 1.0},
    {LaneFn::Pow, kNan, -0.0, 0, 1.0},
    {LaneFn::Pow, 1.0, kNan, 0, 1.0},
    {LaneFn::Pow, 2.0, kNan, kOnesNan, 0},
    {LaneFn::Pow, kNan, 2.0, kOnesNan, 0},
    {LaneFn::Pow, 10.0, 400.0, 0, kInf},
    {LaneFn::Pow, 10.0, -400.0, 0, 0.0},
    {LaneFn::Pow, 2.0, -1074.0, 0, kMinSub},
    // hyperbolics
    {LaneFn::Sinh, -0.0, 0, 0, -0.0},
    {LaneFn::Sinh, 709.9, 0, 0, kInf},
    {LaneFn::Sinh, -709.9, 0, 0, -kInf},
    {LaneFn::Sinh, 710.5, 0, 0, kInf},
    {LaneFn::Sinh, -kInf, 0, 0, -kInf},
    {LaneFn::Sinh, kNan, 0, kOnesNan, 0},
    {LaneFn::Cosh, -0.0, 0, 0, 1.0},
    {LaneFn::Cosh, 709.9, 0, 0, kInf},
    {LaneFn::Cosh, -710.5, 0, 0, kInf},
    {LaneFn::Cosh, -kInf, 0, 0, kInf},
    {LaneFn::Cosh, kNan, 0, kOnesNan, 0},
    {LaneFn::Tanh, -0.0, 0, 0, -0.0},
    {LaneFn::Tanh, 19.0, 0, 0, 1.0},
    {LaneFn::Tanh, -19.0, 0, 0, -1.0},
    {LaneFn::Tanh, 20.0, 0, 0, 1.0},
    {LaneFn::Tanh, -kInf, 0, 0, -1.0},
    {LaneFn::Tanh, kNan, 0, kOnesNan, 0},
    // inverse hyperbolics
    {LaneFn::Asinh, -0.0, 0, 0, -0.0},
    {LaneFn::Asinh, 0.0, 0, 0, 0.0},
    {LaneFn::Asinh, -1e200, 0, 0, -kInf},
    {LaneFn::Asinh, 1e200, 0, 0, kInf},
    {LaneFn::Asinh, kInf, 0, 0, kInf},
    {LaneFn::Asinh, kNan, 0, kOnesNan, 0},
    {LaneFn::Acosh, 1.0, 0, 0, 0.0},
    {LaneFn::Acosh, 0.5, 0, kOnesNan, 0},
    {LaneFn::Acosh, -2.0, 0, kOnesNan, 0},
    {LaneFn::Acosh, 1e200, 0, 0, kInf},
    {LaneFn::Acosh, kInf, 0, 0, kInf},
    {LaneFn::Acosh, kNan, 0, kOnesNan, 0},
    {LaneFn::Atanh, 1.0, 0, 0, kInf},
    {LaneFn::Atanh, -1.0, 0, 0, -kInf},
    {LaneFn::Atanh, 2.0, 0, kOnesNan, 0},
    {LaneFn::Atanh, -2.0, 0, kOnesNan, 0},
    {LaneFn::Atanh, kInf, 0, kOnesNan, 0},
    {LaneFn::Atanh, -0.0, 0, 0, -0.0},
    {LaneFn::Atanh, kNan, 0, kOnesNan, 0},
    // cbrt
    {LaneFn::Cbrt, -27.0, 0, 0, -3.0},
    {LaneFn::Cbrt, 8.0, 0, 0, 2.0},
    {LaneFn::Cbrt, -0.0, 0, 0, -0.0},
    {LaneFn::Cbrt, 0.0, 0, 0, 0.0},
    {LaneFn::Cbrt, kInf, 0, 0, kInf},
    {LaneFn::Cbrt, -kInf, 0, 0, -kInf},
    {LaneFn::Cbrt, kMinSub, 0, 0, 1.7031839360032603e-108},
    {LaneFn::Cbrt, kNan, 0, kOnesNan, 0},
    // sin, cos, tan
    {LaneFn::Sin, -0.0, 0, 0, -0.0},
    {LaneFn::Sin, 0.0, 0, 0, 0.0},
    {LaneFn::Sin, kInf, 0, kOnesNan, 0},
    {LaneFn::Sin, -kInf, 0, kOnesNan, 0},
    {LaneFn::Sin, kNan, 0, kOnesNan, 0},
    {LaneFn::Cos, -0.0, 0, 0, 1.0},
    {LaneFn::Cos, 0.0, 0, 0, 1.0},
    {LaneFn::Cos, kInf, 0, kOnesNan, 0},
    {LaneFn::Cos, kNan, 0, kOnesNan, 0},
    {LaneFn::Tan, -0.0, 0, 0, -0.0},
    {LaneFn::Tan, 0.0, 0, 0, 0.0},
    {LaneFn::Tan, -kInf, 0, kOnesNan, 0},
    {LaneFn::Tan, kNan, 0, kOnesNan, 0},
    // inverse trigonometric
    {LaneFn::Atan, kInf, 0, 0, kPi2},
    {LaneFn::Atan, -kInf, 0, 0, -kPi2},
    {LaneFn::Atan, -0.0, 0, 0, -0.0},
    {LaneFn::Atan, kNan, 0, kOnesNan, 0},
    {LaneFn::Asin, 1.0, 0, 0, kPi2},
    {LaneFn::Asin, -1.0, 0, 0, -kPi2},
    {LaneFn::Asin, -0.0, 0, 0, -0.0},
    {LaneFn::Asin, 1.5, 0, kOnesNan, 0},
    {LaneFn::Asin, kNan, 0, kOnesNan, 0},
    {LaneFn::Acos, -1.0, 0, 0, kPi},
    {LaneFn::Acos, 1.0, 0, 0, 0.0},
    {LaneFn::Acos, 0.0, 0, 0, kPi2},
    {LaneFn::Acos, -2.0, 0, kOnesNan, 0},
    {LaneFn::Acos, kNan, 0, kOnesNan, 0},
    // atan2 (y, x): the signed zeros, axes and infinities of the C library
    {LaneFn::Atan2, 0.0, -0.0, 0, kPi},
    {LaneFn::Atan2, -0.0, -0.0, 0, -kPi},
    {LaneFn::Atan2, 0.0, 0.0, 0, 0.0},
    {LaneFn::Atan2, -0.0, 0.0, 0, -0.0},
    {LaneFn::Atan2, 0.0, -1.0, 0, kPi},
    {LaneFn::Atan2, -0.0, -1.0, 0, -kPi},
    {LaneFn::Atan2, 0.0, 1.0, 0, 0.0},
    {LaneFn::Atan2, -0.0, 1.0, 0, -0.0},
    {LaneFn::Atan2, 1.0, 0.0, 0, kPi2},
    {LaneFn::Atan2, 1.0, -0.0, 0, kPi2},
    {LaneFn::Atan2, -1.0, 0.0, 0, -kPi2},
    {LaneFn::Atan2, -1.0, -0.0, 0, -kPi2},
    {LaneFn::Atan2, kInf, -kInf, 0, 2.356194490192345},
    {LaneFn::Atan2, kInf, kInf, 0, 0.7853981633974483},
    {LaneFn::Atan2, -kInf, -kInf, 0, -2.356194490192345},
    {LaneFn::Atan2, -kInf, kInf, 0, -0.7853981633974483},
    {LaneFn::Atan2, kInf, 1.0, 0, kPi2},
    {LaneFn::Atan2, 1.0, kInf, 0, 0.0},
    {LaneFn::Atan2, 1.0, -kInf, 0, kPi},
    {LaneFn::Atan2, -1.0, -kInf, 0, -kPi},
    {LaneFn::Atan2, 1.0, 1e-310, 0, kPi2},
    {LaneFn::Atan2, 1e-310, 1e-310, 0, 0.7853981633974483},
    {LaneFn::Atan2, kNan, 1.0, kOnesNan, 0},
    {LaneFn::Atan2, 1.0, kNan, kOnesNan, 0},
    // erf, erfc
    {LaneFn::Erf, -0.0, 0, 0, -0.0},
    {LaneFn::Erf, 0.0, 0, 0, 0.0},
    {LaneFn::Erf, 5e-9, 0, 0, 5e-9 * 1.12837916709551262756245475959},
    {LaneFn::Erf, 1e-9, 0, 0, 1e-9 * 1.12837916709551262756245475959},
    {LaneFn::Erf, 6.0, 0, 0, 1.0},
    {LaneFn::Erf, -7.5, 0, 0, -1.0},
    {LaneFn::Erf, -kInf, 0, 0, -1.0},
    {LaneFn::Erf, kInf, 0, 0, 1.0},
    {LaneFn::Erf, kNan, 0, kOnesNan, 0},
    {LaneFn::Erfc, -kInf, 0, 0, 2.0},
    {LaneFn::Erfc, kInf, 0, 0, 0.0},
    {LaneFn::Erfc, 27.3, 0, 0, 0.0},
    {LaneFn::Erfc, 40.0, 0, 0, 0.0},
    {LaneFn::Erfc, -30.0, 0, 0, 2.0},
    {LaneFn::Erfc, 0.0, 0, 0, 1.0},
    {LaneFn::Erfc, -0.0, 0, 0, 1.0},
    {LaneFn::Erfc, kNan, 0, kQuietNan, 0},
};

TEST(LaneMath, SpecialValues)
{
  for (const SpecialCase& c : kSpecials) {
    const double r = eval1(c.fn, c.a, c.b);
    const char* n = fnName(c.fn);
    if (c.kind == kAnyNan) {
      EXPECT_TRUE(std::isnan(r)) << n << "(" << c.a << ", " << c.b << ") = " << r;
    } else if (c.kind != 0) {
      EXPECT_EQ(c.kind, bitsOf(r)) << n << "(" << c.a << ", " << c.b << ") has the bits " << std::hex
                                   << bitsOf(r);
    } else {
      EXPECT_EQ(bitsOf(c.want), bitsOf(r)) << n << "(" << c.a << ", " << c.b << ") = " << r << ", want "
                                           << c.want;
    }
  }
}

TEST(LaneMath, ErfcOfNegativeArgumentIsTwoMinusErfc)
{
  for (double x : {0.25, 1.0, 1.5, 3.0, 5.0})
    EXPECT_EQ(bitsOf(2.0 - eval1(LaneFn::Erfc, x)), bitsOf(eval1(LaneFn::Erfc, -x))) << x;
}

TEST(LaneMath, CbrtIsOdd)
{
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const double x = fromBits(rng() & 0x7FFFFFFFFFFFFFFFull);
    if (std::isnan(x)) continue;
    EXPECT_EQ(bitsOf(eval1(LaneFn::Cbrt, x)) ^ 0x8000000000000000ull, bitsOf(eval1(LaneFn::Cbrt, -x))) << x;
  }
}

// The regime boundaries of the trigonometric reductions and arguments that
// reach the top rows and the pre-scaled rows of the Payne-Hanek table.
TEST(LaneMath, TrigonometricRegimeBoundaries)
{
  const double args[] = {14.9,    14.99,   15.0,   15.1,   0.99e14, 1e14, 1.01e14, 1e22,
                         1e300,   -1e300,  1.7e308, 0x1p700, 0x1p1000, 0x1p1023, 3.0e15, 6381956970095103.0 * 0x1p797};
  for (LaneFn f : {LaneFn::Sin, LaneFn::Cos, LaneFn::Tan}) {
    for (double x : args) {
      const double r = eval1(f, x);
      EXPECT_LE(ulpError(r, reference(f, x, 0)), 1.0) << fnName(f) << "(" << x << ") = " << r;
    }
  }
}

TEST(LaneMath, Atan2OfSubnormalsIsAccurate)
{
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    const double y = fromBits(rng() % 0x0010000000000000ull) * ((rng() & 1) ? -1 : 1);
    const double x = fromBits(rng() % 0x0010000000000000ull) * ((rng() & 1) ? -1 : 1);
    const double r = eval1(LaneFn::Atan2, y, x);
    EXPECT_LE(ulpError(r, atan2l(y, x)), 1.0) << "atan2(" << y << ", " << x << ") = " << r;
  }
}

// expm1 and log1p are the C library's, bit for bit.
TEST(LaneMath, Expm1AndLog1pAreTheLibraryCalls)
{
  std::mt19937_64 rng(9);
  std::vector<double> a;
  for (int i = 0; i < 1000; ++i) a.push_back(fromBits(rng()));
  for (double s : {0.0, -0.0, 1e-300, -1.0, -0.5, 700.0, 710.0, kInf, -kInf, kNan}) a.push_back(s);
  const std::vector<double> e = evalScalar(LaneFn::Expm1, a, a);
  const std::vector<double> l = evalScalar(LaneFn::Log1p, a, a);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(bitsOf(std::expm1(a[i])), bitsOf(e[i])) << a[i];
    EXPECT_EQ(bitsOf(std::log1p(a[i])), bitsOf(l[i])) << a[i];
  }
}

// Inputs for the identity check: every special, random bit patterns, and
// random values in the working range of each routine.
std::vector<double> identityArgs(uint64_t seed, size_t n)
{
  std::vector<double> v = {0.0,     -0.0,    kInf,     -kInf,     kNan,    -kNan,    kMinSub, -kMinSub,
                           DBL_MIN, DBL_MAX, -DBL_MAX, 1.0,       -1.0,    0.5,     2.5,     6.0,
                           27.3,    15.0,    1e14,     1e300,     709.9,   -745.1,  18.8,    1.5e154,
                           // the clamps of exp and tanh, the regime ends of erfc
                           709.782712893384, -1000.0, -1000.0000000000001, 18.714973875, 2.2, 4.2};
  v.push_back(fromBits(0x7FF0000000000001ull));  // a signalling-pattern NaN
  v.push_back(fromBits(0xFFFFFFFFFFFFFFFFull));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  while (v.size() < n) {
    switch (rng() % 4) {
      case 0: v.push_back(fromBits(rng())); break;
      case 1: v.push_back(u(rng) * 30.0); break;
      case 2: v.push_back(u(rng)); break;
      default: v.push_back(u(rng) * std::exp(u(rng) * 700.0)); break;
    }
  }
  return v;
}

TEST(LaneMath, WidePacksGiveTheOneLaneBits)
{
  const size_t n = 1203;  // not a multiple of any width: the padded tail runs too
  const std::vector<double> a = identityArgs(1, n);
  std::vector<double> b = identityArgs(2, n);
  std::mt19937_64 rng(3);
  std::shuffle(b.begin(), b.end(), rng);
  const LaneIsa isas[] = {LaneIsa::Base, LaneIsa::Avx2, LaneIsa::Avx512};
  int checked = 0;
  for (int f = 0; f < (int)LaneFn::Count; ++f) {
    const LaneFn fn = (LaneFn)f;
    const std::vector<double> want = evalScalar(fn, a, b);
    for (LaneIsa isa : isas) {
      if (!vorxNG::laneIsaAvailable(isa)) continue;
      // Width 1 of a vector set: the one-lane pack as the interpreters for
      // that set compile it, against the portable one-lane build.
      for (int w : {1, 2, 4, 8}) {
        if (w == 1 && isa == LaneIsa::Base) continue;
        std::vector<double> got(n, 0.0);
        if (!vorxNG::laneMathEval(fn, w, isa, a.data(), b.data(), got.data(), n)) {
          EXPECT_TRUE(isa == LaneIsa::Base && w == 8) << "width " << w << " missing";
          continue;
        }
        ++checked;
        int bad = 0;
        for (size_t i = 0; i < n && bad < 5; ++i) {
          if (bitsOf(got[i]) != bitsOf(want[i])) {
            ++bad;
            ADD_FAILURE() << fnName(fn) << " width " << w << " isa " << (int)isa << " at a = " << a[i]
                          << " b = " << b[i] << ": " << std::hex << bitsOf(got[i]) << " != "
                          << bitsOf(want[i]);
          }
        }
      }
    }
  }
  EXPECT_GE(checked, 2 * (int)LaneFn::Count);
}

// The kernel header's vector packs (Avx2Pack, Avx512Pack) on the same inputs.
TEST(LaneMath, KernelVectorPacksGiveTheOneLaneBits)
{
  const size_t n = 1203;
  const std::vector<double> a = identityArgs(4, n);
  std::vector<double> b = identityArgs(5, n);
  std::mt19937_64 rng(6);
  std::shuffle(b.begin(), b.end(), rng);
  for (LaneIsa isa : {LaneIsa::Avx2, LaneIsa::Avx512}) {
    if (!vorxNG::laneIsaAvailable(isa)) continue;
    for (int f = 0; f < (int)LaneFn::Count; ++f) {
      const LaneFn fn = (LaneFn)f;
      const std::vector<double> want = evalScalar(fn, a, b);
      std::vector<double> got(n, 0.0);
      ASSERT_EQ(1, vorxNG::laneMathEvalKernelPack(fn, isa, a.data(), b.data(), got.data(), n));
      int bad = 0;
      for (size_t i = 0; i < n && bad < 5; ++i) {
        if (bitsOf(got[i]) != bitsOf(want[i])) {
          ++bad;
          ADD_FAILURE() << fnName(fn) << " kernel pack of isa " << (int)isa << " at a = " << a[i]
                        << " b = " << b[i] << ": " << std::hex << bitsOf(got[i])
                        << " != " << bitsOf(want[i]);
        }
      }
    }
  }
  double x = 1, r = 0;
  EXPECT_EQ(0, vorxNG::laneMathEvalKernelPack(LaneFn::Exp, LaneIsa::Base, &x, &x, &r, 1));
}

// Packs whose lanes share one regime of a routine (its fast path) and packs
// with one lane of another regime at each position (the blended path, with
// the work of absent regimes skipped) give every lane the bits it has alone,
// at every width, in the library's lane packs and the kernel header's.
TEST(LaneMath, RegimeMixesGiveEachLaneItsOwnBits)
{
  // One argument from each regime of the routines: erfc's |x| < 1, < 2.2,
  // < 4.2, < 27.3 and beyond; erf's small and saturated ends; exp's overflow
  // and underflow clamps; log's subnormals, zero, negatives; the large-
  // argument reductions of the trigonometric routines; infinities and NaNs.
  const double classes[] = {0.3,    -0.6,  1.5,     -2.0,   3.0,    -4.0,   10.0,    -20.0,
                            30.0,   -1e3,  709.9,   -1000.5, -745.1, 1e-310, -1e-310, 0.0,
                            -0.0,   kInf,  -kInf,   kNan,   -kNan,  1e300,  1e15,    0.9999,
                            1e-9,   6.5,   2.2,     27.3};
  const int nc = (int)(sizeof classes / sizeof classes[0]);
  const auto laneValue = [&](int c, int lane) {
    const double v = classes[c];
    return (std::isfinite(v) && v != 0.0) ? v * (1.0 + 1e-3 * lane) : v;
  };
  for (int w : {2, 4, 8}) {
    std::vector<double> a, b;
    for (int c = 0; c < nc; ++c) {
      for (int d = 0; d < nc; ++d) {  // d == c: every lane of one regime
        const int odd = (c + d) % w;
        for (int l = 0; l < w; ++l) {
          a.push_back(laneValue(l == odd ? d : c, l));
          b.push_back(laneValue((c + 3 * l) % nc, l));
        }
      }
    }
    for (int f = 0; f < (int)LaneFn::Count; ++f) {
      const LaneFn fn = (LaneFn)f;
      const std::vector<double> want = evalScalar(fn, a, b);
      for (LaneIsa isa : {LaneIsa::Base, LaneIsa::Avx2, LaneIsa::Avx512}) {
        if (!vorxNG::laneIsaAvailable(isa)) continue;
        std::vector<double> got(a.size(), 0.0);
        const bool kernelPack = (isa == LaneIsa::Avx2 && w == 4) || (isa == LaneIsa::Avx512 && w == 8);
        for (int pass = 0; pass < (kernelPack ? 2 : 1); ++pass) {
          const int ran = pass == 0 ? vorxNG::laneMathEval(fn, w, isa, a.data(), b.data(), got.data(), a.size())
                                    : vorxNG::laneMathEvalKernelPack(fn, isa, a.data(), b.data(), got.data(),
                                                                     a.size());
          if (!ran) continue;
          int bad = 0;
          for (size_t i = 0; i < a.size() && bad < 3; ++i) {
            if (bitsOf(got[i]) != bitsOf(want[i])) {
              ++bad;
              ADD_FAILURE() << fnName(fn) << " width " << w << " isa " << (int)isa
                            << (pass ? " kernel pack" : "") << " lane " << i % w << " of a pack from "
                            << a[i - i % w] << " at a = " << a[i] << " b = " << b[i] << ": " << std::hex
                            << bitsOf(got[i]) << " != " << bitsOf(want[i]);
            }
          }
        }
      }
    }
  }
}

TEST(LaneMath, EvalRejectsUnknownRoutinesAndWidths)
{
  double a = 1, r = 7;
  EXPECT_EQ(0, vorxNG::laneMathEval(LaneFn::Count, 1, LaneIsa::Base, &a, &a, &r, 1));
  EXPECT_EQ(0, vorxNG::laneMathEval(LaneFn::Exp, 3, LaneIsa::Base, &a, &a, &r, 1));
  EXPECT_EQ(0, vorxNG::laneMathEval(LaneFn::Exp, 16, LaneIsa::Avx2, &a, &a, &r, 1));
  EXPECT_EQ(7.0, r);
}

}  // namespace
