// The lane-pack vocabulary: the value contracts every pack shares, checked
// for the one-lane pack and the interpreters' wide packs alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "replay/lane_pack.h"

namespace {

uint64_t bitsOf(double d)
{
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

template <class P> double lane(P p, int l)
{
  double buf[8];
  P::store_dlanes(buf, p);
  return buf[l];
}
template <class P> vorx_i64 ilane(P p, int l)
{
  vorx_i64 buf[8];
  P::store_ilanes(buf, p);
  return buf[l];
}
template <class P> bool maskLane(typename VorxMaskFor<P>::type m, int l)
{
  return ilane(vorx_blend(m, P::seti1(1), P::seti1(0)), l) == 1;
}

template <class P> class LanePackTest : public ::testing::Test {};
typedef ::testing::Types<ScalarPack, LanePackD<2>, LanePackD<4>, LanePackD<8>> PackTypes;
TYPED_TEST_SUITE(LanePackTest, PackTypes);

TYPED_TEST(LanePackTest, RoundingAndTruncationContracts)
{
  typedef TypeParam P;
  const vorx_i64 kMin = VORX_I64_MIN;
  struct Case {
    double x;
    vorx_i64 round, trunc;
  };
  const Case cases[] = {{2.5, 3, 2},   {-2.5, -3, -2}, {7.5, 8, 7},   {-0.4, 0, 0},
                        {NAN, kMin, kMin}, {1e300, kMin, kMin}, {-9223372036854775808.0, kMin, kMin},
                        {-1e300, kMin, kMin}, {-0.5, -1, 0}, {0.49999999999999994, 0, 0},
                        {4503599627370495.5, 4503599627370496, 4503599627370495},
                        {-4503599627370497.0, -4503599627370497, -4503599627370497},
                        {9223372036854774784.0, 9223372036854774784, 9223372036854774784}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.round, ilane(vorx_iround(P::set1(c.x)), 0)) << c.x;
    EXPECT_EQ(c.trunc, ilane(vorx_itrunc(P::set1(c.x)), 0)) << c.x;
  }
  EXPECT_EQ(7.0, lane(vorx_trunc(P::set1(7.5)), 0));
  EXPECT_EQ(-3.0, lane(vorx_floor(P::set1(-2.5)), 0));
  EXPECT_EQ(-2.0, lane(vorx_ceil(P::set1(-2.5)), 0));
  // floor, ceil and trunc quiet a signalling NaN and keep its sign and
  // payload, as the rounding instructions do; a quiet NaN stays as it is.
  for (const uint64_t nan : {0x7FF0000000000001ull, 0xFFF00000000DEF00ull, 0xFFF8000000000ABCull}) {
    double x;
    std::memcpy(&x, &nan, 8);
    const uint64_t quiet = nan | 0x0008000000000000ull;
    EXPECT_EQ(quiet, bitsOf(lane(vorx_floor(P::set1(x)), 0))) << std::hex << nan;
    EXPECT_EQ(quiet, bitsOf(lane(vorx_ceil(P::set1(x)), 0))) << std::hex << nan;
    EXPECT_EQ(quiet, bitsOf(lane(vorx_trunc(P::set1(x)), 0))) << std::hex << nan;
  }
  EXPECT_EQ(3.0, lane(vorx_itod(P::seti1(3)), 0));
  // rint2: ties to even, -0 kept, large values unchanged.
  EXPECT_EQ(bitsOf(-0.0), bitsOf(lane(vorx_rint2(P::set1(-0.3)), 0)));
  EXPECT_EQ(2.0, lane(vorx_rint2(P::set1(2.5)), 0));
  EXPECT_EQ(4.0, lane(vorx_rint2(P::set1(3.5)), 0));
  const double big = std::ldexp(1.0, 60) + 256.0;
  EXPECT_EQ(big, lane(vorx_rint2(P::set1(big)), 0));
}

TYPED_TEST(LanePackTest, SignsMaxMinAndComparisons)
{
  typedef TypeParam P;
  typedef typename VorxMaskFor<P>::type M;
  const P nan = P::set1(NAN), one = P::set1(1.0), pz = P::set1(0.0), nz = P::set1(-0.0);
  EXPECT_TRUE(std::isnan(lane(vorx_max(nan, one), 0)));
  EXPECT_EQ(1.0, lane(vorx_max(one, nan), 0));
  EXPECT_EQ(bitsOf(0.0), bitsOf(lane(vorx_max(pz, nz), 0)));
  EXPECT_EQ(bitsOf(-0.0), bitsOf(lane(vorx_max(nz, pz), 0)));
  EXPECT_TRUE(std::isnan(lane(vorx_min(nan, one), 0)));
  EXPECT_EQ(1.0, lane(vorx_min(one, nan), 0));
  EXPECT_EQ(bitsOf(0.0), bitsOf(lane(vorx_fabs(nz), 0)));
  EXPECT_EQ(bitsOf(-0.0), bitsOf(lane(-pz, 0)));
  EXPECT_EQ(bitsOf(-3.0), bitsOf(lane(vorx_mulsign(P::set1(3.0), P::set1(-0.0)), 0)));
  // C's != in the one-lane pack and its lane-by-lane twin.
  EXPECT_TRUE(maskLane<P>(M::ne(nan, one), 0));
  EXPECT_FALSE(maskLane<P>(M::eq(nan, nan), 0));
  EXPECT_FALSE(maskLane<P>(M::lt(nan, one), 0));
  EXPECT_TRUE(maskLane<P>(M::is_nan(nan), 0));
  EXPECT_TRUE(maskLane<P>(M::is_inf(P::set1(-INFINITY)), 0));
  EXPECT_FALSE(maskLane<P>(M::is_inf(nan), 0));
  EXPECT_FALSE(maskLane<P>(M::is_finite(nan), 0));
  EXPECT_TRUE(maskLane<P>(M::is_finite(P::set1(1e308)), 0));
  EXPECT_TRUE(maskLane<P>(M::ilt(P::seti1(-5), P::seti1(3)), 0));
  EXPECT_TRUE(maskLane<P>(vorx_not(M::imm(0)), P::W - 1));
}

TYPED_TEST(LanePackTest, IntegerViewWrapsAndShiftsLogically)
{
  typedef TypeParam P;
  EXPECT_EQ(VORX_I64_MIN, ilane(vorx_iadd(P::seti1(0x7FFFFFFFFFFFFFFFLL), P::seti1(1)), 0));
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, ilane(vorx_isub(P::seti1(VORX_I64_MIN), P::seti1(1)), 0));
  EXPECT_EQ(VORX_I64_MIN, ilane(vorx_imul(P::seti1(0x4000000000000000LL), P::seti1(2)), 0));
  EXPECT_EQ(1, ilane(vorx_ishr(P::seti1(VORX_I64_MIN), 63), 0));
  EXPECT_EQ(bitsOf(2.0), (uint64_t)ilane(vorx_ishl(P::seti1(1024), 52), 0));
}

TYPED_TEST(LanePackTest, FusedOperationsRoundOnce)
{
  typedef TypeParam P;
  const double a = 1.0 + std::ldexp(1.0, -30);
  const double c = 1.0 + std::ldexp(1.0, -29);
  // a*a = 1 + 2^-29 + 2^-60: the fused residual is exactly 2^-60.
  EXPECT_EQ(std::ldexp(1.0, -60), lane(vorx_fma(P::set1(a), P::set1(a), P::set1(-c)), 0));
  EXPECT_EQ(std::ldexp(1.0, -60), lane(vorx_fms(P::set1(a), P::set1(a), P::set1(c)), 0));
  EXPECT_EQ(-std::ldexp(1.0, -60), lane(vorx_fnma(P::set1(a), P::set1(a), P::set1(c)), 0));
  const VorxDD<P> p = vorx_dd_mul_ss(P::set1(a), P::set1(a));
  EXPECT_EQ(c, lane(p.x, 0));
  EXPECT_EQ(std::ldexp(1.0, -60), lane(p.y, 0));
  const VorxDD<P> s = vorx_dd_add2_ss(P::set1(1.0), P::set1(1e16));
  EXPECT_EQ(1e16, lane(s.x, 0));
  EXPECT_EQ(1.0, lane(s.y, 0));
  // 1/3 in double-double, times 3, is 1 to about 2^-104.
  const VorxDD<P> q = vorx_dd_div(vorx_dd_c<P>(1.0, 0.0), vorx_dd_c<P>(3.0, 0.0));
  const VorxDD<P> back = vorx_dd_mul_ds(q, P::set1(3.0));
  EXPECT_EQ(1.0, lane(back.x, 0));
  EXPECT_LE(std::fabs(lane(back.y, 0)), std::ldexp(1.0, -104));
}

TYPED_TEST(LanePackTest, BanksAndReductions)
{
  typedef TypeParam P;
  const int W = P::W;
  double bank[16], cells[4] = {5.0, 6.0, 7.0, 8.0};
  for (int i = 0; i < 16; ++i) bank[i] = i;
  const P v = P::loadu(bank, 1);  // slot 1 of a per-lane bank
  for (int l = 0; l < W; ++l) EXPECT_EQ(double(W + l), lane(v, l));
  const P b = P::bcast(cells, 2);
  for (int l = 0; l < W; ++l) EXPECT_EQ(7.0, lane(b, l));
  const P z = P::load_lane0(cells, 3);
  EXPECT_EQ(8.0, lane(z, 0));
  for (int l = 1; l < W; ++l) EXPECT_EQ(0.0, lane(z, l));
  EXPECT_EQ(8.0, P::reduce_add(z));
  P::dadd(bank, 0, P::set1(0.5));
  for (int l = 0; l < W; ++l) EXPECT_EQ(l + 0.5, bank[l]);
  P::add_reduce(cells, 0, P::set1(1.0));
  EXPECT_EQ(5.0 + W, cells[0]);
  unsigned char bytes[32];
  std::memset(bytes, 9, sizeof bytes);
  vorx_store_b_scalar(bytes, 1, VorxMaskFor<P>::type::imm(1));
  EXPECT_EQ(9, bytes[0]);
  EXPECT_EQ(1, bytes[1]);
  EXPECT_EQ(9, bytes[2]);
  std::memset(bytes, 9, sizeof bytes);
  vorx_store_b(bytes, 1, VorxMaskFor<P>::type::imm(0));
  for (int l = 0; l < W; ++l) EXPECT_EQ(0, bytes[W + l]);
  EXPECT_EQ(9, bytes[2 * W]);
}

// The reduction fold is the halving tree, not a left-to-right sum.
TEST(LanePack, ReductionFoldsByHalving)
{
  const double four[4] = {1e16, 1.0, -1e16, 1.0};
  EXPECT_EQ(2.0, LanePackD<4>::reduce_add(LanePackD<4>::load_dlanes(four)));
  const double eight[8] = {1e16, 1.0, 1.0, 1.0, -1e16, 1.0, 1.0, 1.0};
  // (t0 + t4) = 0 first, then the rest: 6. Left to right would give 3 or 4.
  EXPECT_EQ(6.0, LanePackD<8>::reduce_add(LanePackD<8>::load_dlanes(eight)));
  const double two[2] = {0.1, 0.2};
  EXPECT_EQ(0.1 + 0.2, LanePackD<2>::reduce_add(LanePackD<2>::load_dlanes(two)));
}

}  // namespace
