// The single-precision lane math: accuracy against the host library
// evaluated in double, the documented special values and saturations, and
// bit identity of the wide packs with the one-lane pack.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "compile/vorx_pack.h"
#include "replay/lane_math.h"

namespace {

uint32_t fbits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float ffrom(uint32_t b)
{
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

typedef float (*F1)(float);
typedef double (*R1)(double);

float sExp(float x) { return vorx_exp(ScalarF32Pack::set1(x)).v; }
float sLog(float x) { return vorx_log(ScalarF32Pack::set1(x)).v; }
float sSinh(float x) { return vorx_sinh(ScalarF32Pack::set1(x)).v; }
float sCosh(float x) { return vorx_cosh(ScalarF32Pack::set1(x)).v; }
float sTanh(float x) { return vorx_tanh(ScalarF32Pack::set1(x)).v; }
float sAsinh(float x) { return vorx_asinh(ScalarF32Pack::set1(x)).v; }
float sAcosh(float x) { return vorx_acosh(ScalarF32Pack::set1(x)).v; }
float sAtanh(float x) { return vorx_atanh(ScalarF32Pack::set1(x)).v; }
float sErf(float x) { return vorx_erf(ScalarF32Pack::set1(x)).v; }
float sErfc(float x) { return vorx_erfc(ScalarF32Pack::set1(x)).v; }
float sSin(float x) { return vorx_sin(ScalarF32Pack::set1(x)).v; }
float sCos(float x) { return vorx_cos(ScalarF32Pack::set1(x)).v; }
float sTan(float x) { return vorx_tan(ScalarF32Pack::set1(x)).v; }
float sAsin(float x) { return vorx_asin(ScalarF32Pack::set1(x)).v; }
float sAcos(float x) { return vorx_acos(ScalarF32Pack::set1(x)).v; }
float sAtan(float x) { return vorx_atan(ScalarF32Pack::set1(x)).v; }
float sPow(float x, float y) { return vorx_pow(ScalarF32Pack::set1(x), ScalarF32Pack::set1(y)).v; }

// Error of r in units of the last place of the float nearest ref (the
// subnormal spacing below the normal range). Both infinite and equal: 0.
double ulpError(float r, double ref)
{
  if (std::isnan(ref)) return std::isnan(r) ? 0.0 : 1e30;
  if (std::isnan(r)) return 1e30;
  const float rf = (float)ref;
  if (std::isinf(rf)) {
    if (std::isinf(r) && std::signbit(r) == std::signbit(rf)) return 0.0;
    // The float rounding of ref overflowed: measure against FLT_MAX's spacing.
    return std::fabs((double)r - ref) / std::ldexp(1.0, 104);
  }
  int e;
  std::frexp(rf == 0.0f ? FLT_MIN : rf, &e);
  double ulp = std::ldexp(1.0, e - 24);
  if (ulp < std::ldexp(1.0, -149)) ulp = std::ldexp(1.0, -149);
  if (std::isinf(r)) return 1e30;
  return std::fabs((double)r - ref) / ulp;
}

struct Sweep1 {
  const char* name;
  F1 f;
  R1 ref;
  float lo, hi;
  double bound;
};

double refExp(double x) { return std::exp(x); }
double refLog(double x) { return std::log(x); }
double refSinh(double x) { return std::sinh(x); }
double refCosh(double x) { return std::cosh(x); }
double refTanh(double x) { return std::tanh(x); }
double refAsinh(double x) { return std::asinh(x); }
double refAcosh(double x) { return std::acosh(x); }
double refAtanh(double x) { return std::atanh(x); }
double refErf(double x) { return std::erf(x); }
double refErfc(double x) { return std::erfc(x); }
double refSin(double x) { return std::sin(x); }
double refCos(double x) { return std::cos(x); }
double refTan(double x) { return std::tan(x); }
double refAsin(double x) { return std::asin(x); }
double refAcos(double x) { return std::acos(x); }
double refAtan(double x) { return std::atan(x); }

const Sweep1 kSweeps[] = {
    {"exp", sExp, refExp, -104.0f, 88.72f, 1.0},
    {"exp small", sExp, refExp, -1.0f, 1.0f, 1.0},
    {"log", sLog, refLog, 1e-38f, 3e38f, 1.0},
    {"log near 1", sLog, refLog, 0.5f, 2.0f, 1.0},
    {"log subnormal", sLog, refLog, 1e-45f, 1e-38f, 1.0},
    {"sinh", sSinh, refSinh, -88.0f, 88.0f, 1.0},
    {"sinh small", sSinh, refSinh, -1.0f, 1.0f, 1.0},
    {"cosh", sCosh, refCosh, -88.0f, 88.0f, 1.0},
    {"tanh", sTanh, refTanh, -9.0f, 9.0f, 1.0},
    {"tanh small", sTanh, refTanh, -0.5f, 0.5f, 1.0},
    {"asinh", sAsinh, refAsinh, -1e10f, 1e10f, 1.0},
    {"asinh small", sAsinh, refAsinh, -2.0f, 2.0f, 1.0},
    {"acosh", sAcosh, refAcosh, 1.0f, 1e10f, 1.0},
    {"acosh near 1", sAcosh, refAcosh, 1.0f, 3.0f, 1.0},
    {"atanh", sAtanh, refAtanh, -1.0f, 1.0f, 1.0},
    {"erf", sErf, refErf, -6.5f, 6.5f, 1.0},
    {"erf small", sErf, refErf, -0.01f, 0.01f, 1.0},
    {"erfc", sErfc, refErfc, -4.0f, 10.2f, 1.5},
    {"erfc tail", sErfc, refErfc, 2.0f, 10.1f, 1.5},
    {"sin", sSin, refSin, -125.0f, 125.0f, 1.0},
    {"sin small", sSin, refSin, -2.0f, 2.0f, 1.0},
    {"sin large", sSin, refSin, 125.0f, 3e38f, 1.0},
    {"cos", sCos, refCos, -125.0f, 125.0f, 1.0},
    {"cos large", sCos, refCos, 125.0f, 3e38f, 1.0},
    {"tan", sTan, refTan, -125.0f, 125.0f, 1.0},
    {"tan large", sTan, refTan, 125.0f, 3e38f, 1.0},
    {"asin", sAsin, refAsin, -1.0f, 1.0f, 1.0},
    {"acos", sAcos, refAcos, -1.0f, 1.0f, 1.0},
    {"atan", sAtan, refAtan, -1e6f, 1e6f, 1.0},
    {"atan small", sAtan, refAtan, -2.0f, 2.0f, 1.0},
};

TEST(LaneMathF32, AccuracyAgainstHostLibrary)
{
  std::mt19937 rng(20261226);
  for (const Sweep1& s : kSweeps) {
    std::uniform_real_distribution<double> lin(s.lo, s.hi);
    const bool logScale = s.lo > 0 && s.hi / s.lo > 1e3;
    std::uniform_real_distribution<double> lg(std::log(s.lo), std::log(s.hi));
    double worst = 0.0;
    float worstAt = 0.0f;
    for (int i = 0; i < 200000; ++i) {
      const float x = (float)(logScale ? std::exp(lg(rng)) : lin(rng));
      const double err = ulpError(s.f(x), s.ref((double)x));
      if (err > worst) {
        worst = err;
        worstAt = x;
      }
    }
    EXPECT_LE(worst, s.bound) << s.name << " worst at " << worstAt << " (" << std::hexfloat
                              << worstAt << ")";
  }
}

TEST(LaneMathF32, PowAccuracy)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> xs(0.0, 50.0), ys(-20.0, 20.0);
  double worst = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const float x = (float)xs(rng), y = (float)ys(rng);
    const double ref = std::pow((double)x, (double)y);
    if (ref > FLT_MAX || ref < FLT_MIN) continue;
    worst = std::max(worst, ulpError(sPow(x, y), ref));
  }
  EXPECT_LE(worst, 1.0);
  // Negative bases with integral exponents.
  for (int y = -10; y <= 10; ++y)
    for (float x : {-0.75f, -1.5f, -3.0f, -7.25f}) {
      const double ref = std::pow((double)x, (double)y);
      EXPECT_LE(ulpError(sPow(x, (float)y), ref), 1.0) << x << "^" << y;
    }
}

struct Special {
  const char* what;
  float got;
  uint32_t want;
};

TEST(LaneMathF32, SpecialValues)
{
  const float inf = HUGE_VALF, nan = std::nanf("");
  const uint32_t P0 = 0, N0 = 0x80000000u, PINF = 0x7F800000u, NINF = 0xFF800000u,
                 ONES = 0xFFFFFFFFu, QNAN = 0x7FC00000u, ONE = 0x3F800000u, TWO = 0x40000000u;
  const Special cases[] = {
      {"exp(88.72283935546875)", sExp(88.72283935546875f), PINF},
      {"exp(-104.5)", sExp(-104.5f), P0},
      {"log(+0)", sLog(0.0f), NINF},
      {"log(-0)", sLog(-0.0f), NINF},
      {"log(-1)", sLog(-1.0f), QNAN},
      {"log(nan)", sLog(nan), QNAN},
      {"log(-nan)", sLog(-nan), QNAN},
      {"log(inf)", sLog(inf), PINF},
      {"pow(nan, 0)", sPow(nan, 0.0f), ONE},
      {"pow(1, nan)", sPow(1.0f, nan), ONE},
      {"pow(nan, 2)", sPow(nan, 2.0f), ONES},
      {"pow(2, nan)", sPow(2.0f, nan), ONES},
      {"pow(-8, 1/3)", sPow(-8.0f, 1.0f / 3.0f), QNAN},
      {"pow(+0, -1)", sPow(0.0f, -1.0f), PINF},
      {"pow(-0, -1)", sPow(-0.0f, -1.0f), NINF},
      {"pow(-0, 2)", sPow(-0.0f, 2.0f), P0},
      {"pow(-inf, 3)", sPow(-inf, 3.0f), NINF},
      {"pow(-inf, -3)", sPow(-inf, -3.0f), N0},
      {"pow(0.5, inf)", sPow(0.5f, inf), P0},
      {"pow(0.5, -inf)", sPow(0.5f, -inf), PINF},
      {"pow(-1, inf)", sPow(-1.0f, inf), ONE},
      {"pow(2, -inf)", sPow(2.0f, -inf), P0},
      {"pow(-2, 3)", sPow(-2.0f, 3.0f), fbits(-sPow(2.0f, 3.0f))},
      {"sinh(-0)", sSinh(-0.0f), N0},
      {"sinh(100)", sSinh(100.0f), PINF},
      {"sinh(-100)", sSinh(-100.0f), NINF},
      {"cosh(-100)", sCosh(-100.0f), PINF},
      {"cosh(0)", sCosh(0.0f), ONE},
      {"tanh(9)", sTanh(9.0f), ONE},
      {"tanh(-9)", sTanh(-9.0f), 0xBF800000u},
      {"tanh(-0)", sTanh(-0.0f), N0},
      {"sinh(nan)", sSinh(nan), ONES},
      {"cosh(nan)", sCosh(nan), ONES},
      {"tanh(nan)", sTanh(nan), ONES},
      {"asinh(-0)", sAsinh(-0.0f), N0},
      {"asinh(inf)", sAsinh(inf), PINF},
      {"asinh(-inf)", sAsinh(-inf), NINF},
      {"acosh(1)", sAcosh(1.0f), P0},
      {"acosh(0.5)", sAcosh(0.5f), ONES},
      {"acosh(-inf)", sAcosh(-inf), ONES},
      {"acosh(inf)", sAcosh(inf), PINF},
      {"atanh(1)", sAtanh(1.0f), PINF},
      {"atanh(-1)", sAtanh(-1.0f), NINF},
      {"atanh(2)", sAtanh(2.0f), ONES},
      {"atanh(inf)", sAtanh(inf), ONES},
      {"atanh(-inf)", sAtanh(-inf), ONES},
      {"atanh(-0)", sAtanh(-0.0f), N0},
      {"erf(-0)", sErf(-0.0f), N0},
      {"erf(6)", sErf(6.0f), ONE},
      {"erf(-inf)", sErf(-inf), 0xBF800000u},
      {"erf(nan)", sErf(nan), ONES},
      {"erfc(10.1)", sErfc(10.1f), P0},
      {"erfc(-10.1)", sErfc(-10.1f), TWO},
      {"erfc(-0)", sErfc(-0.0f), ONE},
      {"erfc(inf)", sErfc(inf), P0},
      {"erfc(-inf)", sErfc(-inf), TWO},
      {"erfc(nan)", sErfc(nan), QNAN},
      {"erfc(-nan)", sErfc(-nan), QNAN},
      {"sin(-0)", sSin(-0.0f), N0},
      {"tan(-0)", sTan(-0.0f), N0},
      {"cos(+0)", sCos(0.0f), ONE},
      {"cos(-0)", sCos(-0.0f), ONE},
      {"asin(1)", sAsin(1.0f), fbits(1.5707963705062866f)},
      {"asin(-1)", sAsin(-1.0f), fbits(-1.5707963705062866f)},
      {"acos(1)", sAcos(1.0f), P0},
      {"acos(-1)", sAcos(-1.0f), fbits(3.1415927410125732f)},
      {"asin(-0)", sAsin(-0.0f), N0},
      {"atan(inf)", sAtan(inf), fbits(1.5707963705062866f)},
      {"atan(-inf)", sAtan(-inf), fbits(-1.5707963705062866f)},
      {"atan(-0)", sAtan(-0.0f), N0},
  };
  for (const Special& c : cases)
    EXPECT_EQ(fbits(c.got), c.want) << c.what << " gave " << c.got;

  for (float x : {inf, -inf, nan}) {
    EXPECT_TRUE(std::isnan(sSin(x))) << x;
    EXPECT_TRUE(std::isnan(sCos(x))) << x;
    EXPECT_TRUE(std::isnan(sTan(x))) << x;
  }
  EXPECT_TRUE(std::isnan(sAsin(1.5f)));
  EXPECT_TRUE(std::isnan(sAcos(-1.5f)));
  // Both sides of the regime switch at 125, and an argument reduced through
  // table row 74.
  for (float x : {124.99999f, 125.0f, 125.00001f, -125.0f, 1e30f, -1e30f}) {
    EXPECT_LE(ulpError(sSin(x), std::sin((double)x)), 1.0) << x;
    EXPECT_LE(ulpError(sCos(x), std::cos((double)x)), 1.0) << x;
    EXPECT_LE(ulpError(sTan(x), std::tan((double)x)), 1.0) << x;
  }
  EXPECT_TRUE(std::isfinite(sExp(88.72283172607422f)));
  const float sub = sExp(-103.5f);
  EXPECT_GT(sub, 0.0f);
  EXPECT_LT(sub, FLT_MIN);
  const float lmin = sLog(ffrom(1));
  EXPECT_NEAR(lmin, -103.2789f, 1e-3f);
  // Below 1e-4 erf is the float-float product with 2/sqrt(pi), collapsed.
  const float small = 3e-5f;
  const VorxDD<ScalarF32Pack> p = vorx_dd_mul_ds(
      vorx_dd(ScalarF32Pack::set1(1.1283792257308959961f), ScalarF32Pack::set1(-5.8635383422197591097e-08f)),
      ScalarF32Pack::set1(small));
  EXPECT_EQ(fbits(sErf(small)), fbits(p.x.v + p.y.v));
}

TEST(LaneMathF32, SharedSteps)
{
  // Full-range round to integral keeps -0 and gives -0 on [-0.5, -0].
  const float in[] = {-0.0f, -0.25f, -0.5f, 0.5f, 1.5f, 2.5f, -2.5f, 8388609.0f, -1e30f};
  const uint32_t want[] = {0x80000000u, 0x80000000u, 0x80000000u, 0u, fbits(2.0f), fbits(2.0f),
                           fbits(-2.0f), fbits(8388609.0f), fbits(-1e30f)};
  for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); ++i)
    EXPECT_EQ(fbits(vorx_rint2f(ScalarF32Pack::set1(in[i])).v), want[i]) << in[i];
  EXPECT_TRUE(std::isnan(vorx_rint2f(ScalarF32Pack::set1(std::nanf(""))).v));
  // Lane round: halves away from zero, low 32 bits.
  EXPECT_EQ(vorx_iround(ScalarF32Pack::set1(2.5f)).iv, 3);
  EXPECT_EQ(vorx_iround(ScalarF32Pack::set1(-2.5f)).iv, -3);
  EXPECT_EQ(vorx_iround(ScalarF32Pack::set1(4294967296.0f + 512.0f)).iv, 512);
  // Truncation to 32 bits: out of range and NaN give INT32_MIN.
  EXPECT_EQ(vorx_itrunc(ScalarF32Pack::set1(-7.9f)).iv, -7);
  EXPECT_EQ(vorx_itrunc(ScalarF32Pack::set1(2147483648.0f)).iv, INT32_MIN);
  EXPECT_EQ(vorx_itrunc(ScalarF32Pack::set1(std::nanf(""))).iv, INT32_MIN);
  EXPECT_EQ(vorx_itrunc(ScalarF32Pack::set1(-2147483648.0f)).iv, INT32_MIN);
  EXPECT_EQ(vorx_itrunc(ScalarF32Pack::set1(-HUGE_VALF)).iv, INT32_MIN);
  // Scaling into the subnormal range rounds once.
  EXPECT_EQ(fbits(vorx_scale2f(ScalarF32Pack::set1(1.5f), ScalarF32Pack::set1(-149.0f)).v), 2u);
  EXPECT_EQ(fbits(vorx_scale2f(ScalarF32Pack::set1(1.0f), ScalarF32Pack::set1(127.0f)).v), 0x7F000000u);
}

TEST(LaneMathF32, WidePacksMatchOneLaneBitForBit)
{
  using vorxNG::LaneFn;
  using vorxNG::LaneIsa;
  // Specials, regime boundaries and a spread of magnitudes of both signs.
  std::vector<float> xs = {0.0f, -0.0f, HUGE_VALF, -HUGE_VALF, std::nanf(""), -std::nanf(""),
                           1.0f, -1.0f, 0.5f, 2.5f, 2.2f, 4.3f, 10.1f, 1e-4f, 88.72283172607422f,
                           88.72283935546875f, -104.0f, -103.5f, 89.0f, 8.664339742f,
                           1.8446742974197924e+19f, FLT_MIN, ffrom(1), FLT_MAX, 3.0f, -2.0f};
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> e(-30.0, 30.0);
  for (int i = 0; i < 4000; ++i) {
    const float m = (float)std::exp2(e(rng));
    xs.push_back(i & 1 ? -m : m);
  }
  std::vector<float> ys(xs.rbegin(), xs.rend());
  const size_t n = xs.size();
  const LaneFn fns[] = {LaneFn::Exp,   LaneFn::Log,   LaneFn::Pow,   LaneFn::Sinh,  LaneFn::Cosh,
                        LaneFn::Tanh,  LaneFn::Asinh, LaneFn::Acosh, LaneFn::Atanh, LaneFn::Erf,
                        LaneFn::Erfc,  LaneFn::Cbrt,  LaneFn::Expm1, LaneFn::Log1p, LaneFn::Atan2,
                        LaneFn::Sin,   LaneFn::Cos,   LaneFn::Tan,   LaneFn::Asin,  LaneFn::Acos,
                        LaneFn::Atan,  LaneFn::Div};
  for (LaneFn f : fns) {
    std::vector<float> one(n), wide(n);
    ASSERT_EQ(vorxNG::laneMathEvalF32(f, LaneIsa::Base, xs.data(), ys.data(), one.data(), n), 1);
    for (LaneIsa isa : {LaneIsa::Avx2, LaneIsa::Avx512}) {
      if (!vorxNG::laneIsaAvailable(isa)) continue;
      ASSERT_EQ(vorxNG::laneMathEvalF32(f, isa, xs.data(), ys.data(), wide.data(), n), 1);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(fbits(one[i]), fbits(wide[i]))
            << "routine " << (int)f << " isa " << (int)isa << " at x = " << xs[i] << ", y = " << ys[i];
    }
  }
  // The one-lane evaluation is the one-lane pack itself.
  std::vector<float> r(n);
  ASSERT_EQ(vorxNG::laneMathEvalF32(LaneFn::Erfc, LaneIsa::Base, xs.data(), nullptr, r.data(), n), 1);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(fbits(r[i]), fbits(sErfc(xs[i])));
}

}  // namespace
