// The divide-free division of the lane-pack header (vorx_div_impl,
// vorx_div_implf and their vorx_div entries) against the hardware quotient:
// bit for bit over millions of pairs of every class, except that each NaN
// quotient is the canonical quiet NaN; every pack width gives the one-lane
// bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compile/vorx_pack.h"
#include "replay/lane_math.h"

namespace {

using vorxNG::LaneFn;
using vorxNG::LaneIsa;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();
const float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr uint64_t kQNaN = 0x7FF8000000000000ull;
constexpr uint32_t kQNaNF = 0x7FC00000u;

uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
double ofBits(uint64_t b)
{
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}
uint32_t bitsOfF(float v)
{
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}
float ofBitsF(uint32_t b)
{
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

uint64_t wantBits(double a, double b)
{
  const double q = a / b;
  return std::isnan(q) ? kQNaN : bitsOf(q);
}
uint32_t wantBitsF(float a, float b)
{
  const float q = a / b;
  return std::isnan(q) ? kQNaNF : bitsOfF(q);
}

std::string hex(double x)
{
  char t[48];
  std::snprintf(t, sizeof t, "%a (0x%016llx)", x, (unsigned long long)bitsOf(x));
  return t;
}
std::string hexF(float x)
{
  char t[40];
  std::snprintf(t, sizeof t, "%a (0x%08x)", (double)x, bitsOfF(x));
  return t;
}

// A double of one class: any bit pattern, subnormal or zero, top-of-binade
// significand, near 1, few significand bits, tiny or huge exponent, a
// special value, or any normal.
double drawDouble(std::mt19937_64& rng)
{
  const uint64_t s = (rng() >> 63) << 63, m = rng() & 0x000FFFFFFFFFFFFFull;
  switch (rng() % 10) {
    case 0: return ofBits(rng());
    case 1: return ofBits(s | m);
    case 2: return ofBits(s | (uint64_t(1 + rng() % 2046) << 52) | 0x000FFFFFFFFFFFFFull);
    case 3: return ofBits(s | (uint64_t(1020 + rng() % 8) << 52) | m);
    case 4: return ofBits(s | (uint64_t(1023) << 52) | (rng() & 0xFF));
    case 5: return ofBits(s | (uint64_t(1 + rng() % 60) << 52) | m);
    case 6: return ofBits(s | (uint64_t(1990 + rng() % 57) << 52) | m);
    case 7: {
      static const double sp[] = {0.0, -0.0, kInf, -kInf, kNaN, 1.0, -1.0, DBL_MIN, DBL_MAX,
                                  4.9406564584124654e-324, ofBits(0xFFF4000000000001ull)};
      return sp[rng() % (sizeof sp / sizeof sp[0])];
    }
    default: return ofBits(s | (uint64_t(1 + rng() % 2046) << 52) | m);
  }
}

float drawFloat(std::mt19937_64& rng)
{
  const uint32_t s = uint32_t(rng() & 1) << 31, m = uint32_t(rng()) & 0x007FFFFFu;
  switch (rng() % 10) {
    case 0: return ofBitsF(uint32_t(rng()));
    case 1: return ofBitsF(s | m);
    case 2: return ofBitsF(s | (uint32_t(1 + rng() % 254) << 23) | 0x007FFFFFu);
    case 3: return ofBitsF(s | (uint32_t(124 + rng() % 8) << 23) | m);
    case 4: return ofBitsF(s | (127u << 23) | uint32_t(rng() & 0xF));
    case 5: return ofBitsF(s | (uint32_t(1 + rng() % 20) << 23) | m);
    case 6: return ofBitsF(s | (uint32_t(234 + rng() % 21) << 23) | m);
    case 7: {
      static const float sp[] = {0.0f, -0.0f, kInfF, -kInfF, kNaNF, 1.0f, -1.0f, FLT_MIN, FLT_MAX,
                                 ofBitsF(1), ofBitsF(0xFFA00001u)};
      return sp[rng() % (sizeof sp / sizeof sp[0])];
    }
    default: return ofBitsF(s | (uint32_t(1 + rng() % 254) << 23) | m);
  }
}

// Pairs: the hard quotients, every pair of specials, subnormal quotients
// exactly halfway between neighbours, quotients at the edges of overflow and
// underflow, then pairs of random classes up to n.
void doublePairs(std::vector<double>& a, std::vector<double>& b, size_t n)
{
  a = {1.0, 1.0};
  b = {ofBits(0x3E8FFFFFFFFFFFFFull), ofBits(0x41CFFFFFFFFFFFFFull)};
  for (int j = 1; j < 512; j += 2) {
    a.push_back(1.0);
    b.push_back(2.0 - j * std::ldexp(1.0, -52));
    a.push_back(2.0 - j * std::ldexp(1.0, -52));
    b.push_back(1.0 + j * std::ldexp(1.0, -52));
  }
  const double sp[] = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 1.0, -3.0, 1e-310, DBL_MAX, DBL_MIN};
  for (double x : sp)
    for (double y : sp) {
      a.push_back(x);
      b.push_back(y);
    }
  std::mt19937_64 rng(20261226);
  for (int i = 0; i < 8192; ++i) {
    const int j = 1 + int(rng() % 60);
    const double m = double((rng() & 0xFFFFFFFFFFFFull) | 1);
    a.push_back((i & 1 ? -1 : 1) * std::ldexp(m, -1074 + j));
    b.push_back((i & 2 ? -1 : 1) * std::ldexp(1.0, j + 1));
  }
  for (int i = 0; i < 65536; ++i) {
    // Exponent differences around 2^1024 and around 2^-1075.
    const int ed = i & 1 ? 1019 + int(rng() % 8) : -1080 + int(rng() % 64);
    const int eb = -1000 + int(rng() % 2000);
    const int ea = eb + ed;
    if (ea < -1022 || ea > 1023) continue;
    a.push_back(ofBits((uint64_t(ea + 1023) << 52) | (rng() & 0x000FFFFFFFFFFFFFull)));
    b.push_back(ofBits((rng() & 0x8000000000000000ull) | (uint64_t(eb + 1023) << 52) |
                       (rng() & 0x000FFFFFFFFFFFFFull)));
  }
  while (a.size() < n) {
    a.push_back(drawDouble(rng));
    b.push_back(drawDouble(rng));
  }
}

void floatPairs(std::vector<float>& a, std::vector<float>& b, size_t n)
{
  a = {1.0f, 1.0f};
  b = {2.0f - std::ldexp(1.0f, -23), 1.0f + std::ldexp(1.0f, -23)};
  for (int j = 1; j < 256; j += 2) {
    a.push_back(1.0f);
    b.push_back(2.0f - j * std::ldexp(1.0f, -23));
    a.push_back(2.0f - j * std::ldexp(1.0f, -23));
    b.push_back(1.0f + j * std::ldexp(1.0f, -23));
  }
  const float sp[] = {0.0f, -0.0f, kInfF, -kInfF, kNaNF, -kNaNF, 1.0f, -3.0f, 1e-40f, FLT_MAX, FLT_MIN};
  for (float x : sp)
    for (float y : sp) {
      a.push_back(x);
      b.push_back(y);
    }
  std::mt19937_64 rng(61226);
  for (int i = 0; i < 8192; ++i) {
    const int j = 1 + int(rng() % 20);
    const float m = float((uint32_t(rng()) & 0x3FFFFu) | 1);
    a.push_back((i & 1 ? -1 : 1) * std::ldexp(m, -149 + j));
    b.push_back((i & 2 ? -1 : 1) * std::ldexp(1.0f, j + 1));
  }
  for (int i = 0; i < 65536; ++i) {
    const int ed = i & 1 ? 123 + int(rng() % 8) : -155 + int(rng() % 32);
    const int eb = -120 + int(rng() % 240);
    const int ea = eb + ed;
    if (ea < -126 || ea > 127) continue;
    a.push_back(ofBitsF((uint32_t(ea + 127) << 23) | (uint32_t(rng()) & 0x007FFFFFu)));
    b.push_back(ofBitsF((uint32_t(rng() & 1) << 31) | (uint32_t(eb + 127) << 23) |
                        (uint32_t(rng()) & 0x007FFFFFu)));
  }
  while (a.size() < n) {
    a.push_back(drawFloat(rng));
    b.push_back(drawFloat(rng));
  }
}

int countDoubleMismatches(const char* what, const std::vector<double>& a, const std::vector<double>& b,
                          const std::vector<double>& got)
{
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (bitsOf(got[i]) != wantBits(a[i], b[i]) && ++bad <= 5)
      ADD_FAILURE() << what << ": " << hex(a[i]) << " / " << hex(b[i]) << " = " << hex(got[i])
                    << ", want " << hex(ofBits(wantBits(a[i], b[i])));
  return bad;
}

int countFloatMismatches(const char* what, const std::vector<float>& a, const std::vector<float>& b,
                         const std::vector<float>& got)
{
  int bad = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (bitsOfF(got[i]) != wantBitsF(a[i], b[i]) && ++bad <= 5)
      ADD_FAILURE() << what << ": " << hexF(a[i]) << " / " << hexF(b[i]) << " = " << hexF(got[i])
                    << ", want " << hexF(ofBitsF(wantBitsF(a[i], b[i])));
  return bad;
}

// Quotients whose bits are known: a last-ulp repair, binade tops, ties to
// even in the subnormal range, overflow and every special rule.
TEST(LaneDivide, NamedQuotients)
{
  const double sub = 4.9406564584124654e-324;
  const struct {
    double a, b;
    uint64_t q;
  } cases[] = {
      {1.0, ofBits(0x3E8FFFFFFFFFFFFFull), 0x4150000000000001ull},
      {1.0, 2.0 - std::ldexp(1.0, -52), 0x3FE0000000000001ull},
      {3 * sub, 2.0, 2},  // 1.5 ulp: ties to the even 2
      {5 * sub, -2.0, 0x8000000000000002ull},
      {7 * sub, 2.0, 4},
      {sub, 2.0, 0},  // half the smallest subnormal: ties to +0
      {DBL_MAX, 0.5, 0x7FF0000000000000ull},
      {-DBL_MAX, 0.5, 0xFFF0000000000000ull},
      {1.0, -0.0, 0xFFF0000000000000ull},
      {-0.0, 5.0, 0x8000000000000000ull},
      {3.0, -kInf, 0x8000000000000000ull},
      {-kInf, -2.0, 0x7FF0000000000000ull},
      {0.0, 0.0, kQNaN},
      {-kInf, kInf, kQNaN},
      {ofBits(0xFFF4000000000001ull), 1.0, kQNaN},
      {1.0, ofBits(0x7FF0000000000001ull), kQNaN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitsOf(vorx_div(ScalarPack::set1(c.a), ScalarPack::set1(c.b)).v), c.q)
        << hex(c.a) << " / " << hex(c.b);
    EXPECT_EQ(wantBits(c.a, c.b), c.q) << "hardware " << hex(c.a) << " / " << hex(c.b);
  }
  const float subf = ofBitsF(1);
  const struct {
    float a, b;
    uint32_t q;
  } fcases[] = {
      {1.0f, 2.0f - std::ldexp(1.0f, -23), 0x3F000001u},
      {3 * subf, 2.0f, 2},
      {-7 * subf, 2.0f, 0x80000004u},
      {subf, 2.0f, 0},
      {FLT_MAX, 0.5f, 0x7F800000u},
      {1.0f, -0.0f, 0xFF800000u},
      {-0.0f, 5.0f, 0x80000000u},
      {0.0f, 0.0f, kQNaNF},
      {kInfF, -kInfF, kQNaNF},
      {ofBitsF(0xFFA00001u), 2.0f, kQNaNF},
  };
  for (const auto& c : fcases) {
    EXPECT_EQ(bitsOfF(vorx_div(ScalarF32Pack::set1(c.a), ScalarF32Pack::set1(c.b)).v), c.q)
        << hexF(c.a) << " / " << hexF(c.b);
    EXPECT_EQ(wantBitsF(c.a, c.b), c.q) << "hardware " << hexF(c.a) << " / " << hexF(c.b);
  }
}

TEST(LaneDivide, DoublesGiveTheHardwareQuotientAtEveryWidth)
{
  std::vector<double> a, b;
  doublePairs(a, b, size_t(4) << 20);
  std::vector<double> got(a.size());
  ASSERT_EQ(1, vorxNG::laneMathEval(LaneFn::Div, 1, LaneIsa::Base, a.data(), b.data(), got.data(), a.size()));
  EXPECT_EQ(0, countDoubleMismatches("one lane", a, b, got));
  // The wide instantiations: the interpreter's lane packs of 2, 4 and 8 and
  // the kernels' Avx2Pack and Avx512Pack, on the leading million pairs.
  const size_t m = size_t(1) << 20;
  for (LaneIsa isa : {LaneIsa::Base, LaneIsa::Avx2, LaneIsa::Avx512}) {
    if (!vorxNG::laneIsaAvailable(isa)) continue;
    for (int w : {2, 4, 8}) {
      std::vector<double> wide(m);
      if (!vorxNG::laneMathEval(LaneFn::Div, w, isa, a.data(), b.data(), wide.data(), m)) {
        EXPECT_TRUE(isa == LaneIsa::Base && w == 8);
        continue;
      }
      const std::string what = "isa " + std::to_string(int(isa)) + " width " + std::to_string(w);
      EXPECT_EQ(0, countDoubleMismatches(what.c_str(), a, b, wide));
    }
    if (isa == LaneIsa::Base) continue;
    std::vector<double> wide(m);
    ASSERT_EQ(1, vorxNG::laneMathEvalKernelPack(LaneFn::Div, isa, a.data(), b.data(), wide.data(), m));
    const std::string what = "kernel pack of isa " + std::to_string(int(isa));
    EXPECT_EQ(0, countDoubleMismatches(what.c_str(), a, b, wide));
  }
}

TEST(LaneDivide, FloatsGiveTheHardwareQuotientAtEveryWidth)
{
  std::vector<float> a, b;
  floatPairs(a, b, size_t(4) << 20);
  for (LaneIsa isa : {LaneIsa::Base, LaneIsa::Avx2, LaneIsa::Avx512}) {
    if (!vorxNG::laneIsaAvailable(isa)) continue;
    std::vector<float> got(a.size());
    ASSERT_EQ(1, vorxNG::laneMathEvalF32(LaneFn::Div, isa, a.data(), b.data(), got.data(), a.size()));
    const std::string what = "f32 isa " + std::to_string(int(isa));
    EXPECT_EQ(0, countFloatMismatches(what.c_str(), a, b, got));
  }
}

// Every divisor significand, against the dividends 1 and 2 - 2^-23 (the
// divisors where the Newton quotient most often lands one unit off), on the
// widest f32 pack of the host.
TEST(LaneDivide, EveryFloatDivisorSignificand)
{
  LaneIsa isa = LaneIsa::Base;
  if (vorxNG::laneIsaAvailable(LaneIsa::Avx2)) isa = LaneIsa::Avx2;
  if (vorxNG::laneIsaAvailable(LaneIsa::Avx512)) isa = LaneIsa::Avx512;
  const size_t n = size_t(1) << 23;
  std::vector<float> b(n), got(n);
  for (size_t m = 0; m < n; ++m) b[m] = ofBitsF(0x3F800000u | uint32_t(m));
  for (float x : {1.0f, 2.0f - std::ldexp(1.0f, -23)}) {
    std::vector<float> a(n, x);
    ASSERT_EQ(1, vorxNG::laneMathEvalF32(LaneFn::Div, isa, a.data(), b.data(), got.data(), n));
    EXPECT_EQ(0, countFloatMismatches("every divisor", a, b, got));
  }
}

}  // namespace
