// The record-time values the recorders keep (frozen planes and used bits)
// and the op-class flags they set, seen inside the open recording.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "recording/recorder.h"

using namespace vorxNG;

namespace {

struct Captures : ::testing::Test {
  void SetUp() override
  {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecording();
    rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override
  {
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_ClearError();
  }
  Tape& tape() { return rec->tape; }
  bool stored(VarIdx w)
  {
    const GrowableArray<uint8_t>& c = tape().captured[bankOf(w)];
    return indexOf(w) < c.size && c[indexOf(w)] == 1;
  }
  double storedValue(VarIdx w) { return tape().frozen[bankOf(w)][indexOf(w)]; }
  bool used(VarIdx w) { return tape().isSlotUsed(w) != 0; }
  // A fresh variable of the bank whose used bit is clear, as a result of
  // an earlier operation would be (taken past the public marks, which give
  // no slot in bank 4).
  VarIdx unused(double* addr, uint32_t bank)
  {
    VarIdx w = rec->markAsInputAt(addr, bank);
    tape().slotInfo[bank][indexOf(w)].state &= ~uint64_t(1);
    return w;
  }
  Recorder* rec = nullptr;
};

using Unary = void (*)(const double*, double*);

struct UnaryCase {
  const char* name;
  Unary fn;
  double (*f)(double);  // null: the operand rule, else the result rule
  bool transcendental;
  bool divide;
};

double cbrtOf(double v) { return std::cbrt(v); }
double expOf(double v) { return std::exp(v); }
double sqrtOf(double v) { return std::sqrt(v); }
double tanOf(double v) { return std::tan(v); }
double tanhOf(double v) { return std::tanh(v); }

const UnaryCase kUnary[] = {
    {"exp", CVORXNG_Et, expOf, true, false},      {"log", CVORXNG_Lt, nullptr, true, false},
    {"sqrt", CVORXNG_Sqrtt, sqrtOf, false, true}, {"sin", CVORXNG_Sint, nullptr, true, false},
    {"tan", CVORXNG_Tant, tanOf, true, false},    {"tanh", CVORXNG_Tanht, tanhOf, true, false},
    {"erfc", CVORXNG_Erfct, nullptr, true, false}, {"expm1", CVORXNG_Expm1t, nullptr, true, false},
    {"log1p", CVORXNG_Log1pt, nullptr, false, true}, {"abs", CVORXNG_Abst, nullptr, false, false},
};

TEST_F(Captures, UnaryOperandAndResultRules)
{
  for (const UnaryCase& c : kUnary) {
    SCOPED_TRACE(c.name);
    double frozen = 0.25, liveAdj = 0.5, liveOnly = 0.75, r1, r2, r3;
    VarIdx wf = unused(&frozen, 2), wa = unused(&liveAdj, 3), wo = unused(&liveOnly, 1);
    c.fn(&frozen, &r1);
    c.fn(&liveAdj, &r2);
    c.fn(&liveOnly, &r3);
    VarIdx v1 = AddressMap::find(rec, &r1), v2 = AddressMap::find(rec, &r2), v3 = AddressMap::find(rec, &r3);
    if (c.f) {
      EXPECT_FALSE(stored(wf));
      ASSERT_TRUE(stored(v1));
      EXPECT_EQ(storedValue(v1), c.f(0.25));
      EXPECT_FALSE(used(wa));
      EXPECT_TRUE(used(v2));
      EXPECT_FALSE(stored(v2));
    } else {
      ASSERT_TRUE(stored(wf));
      EXPECT_EQ(storedValue(wf), 0.25);
      EXPECT_FALSE(used(v1));
      EXPECT_TRUE(used(wa));
      EXPECT_FALSE(used(v2));
    }
    EXPECT_FALSE(used(wo));
    EXPECT_FALSE(used(v3));
    EXPECT_EQ(tape().usesTranscendental, c.transcendental ? 1 : 0);
    EXPECT_EQ(tape().usesDivide, c.divide ? 1 : 0);
    tape().usesTranscendental = tape().usesDivide = 0;
  }
}

TEST_F(Captures, CubeRootKeepsBothItsOperandAndItsResult)
{
  double x = 8.0, r;
  VarIdx wx = unused(&x, 2);
  CVORXNG_Cbrtt(&x, &r);
  VarIdx wr = AddressMap::find(rec, &r);
  EXPECT_EQ(bankOf(wr), 2u);
  ASSERT_TRUE(stored(wx));
  ASSERT_TRUE(stored(wr));
  EXPECT_EQ(storedValue(wr), 2.0);
  EXPECT_EQ(tape().usesTranscendental, 1);
}

TEST_F(Captures, PowerKeepsTheExponentForEitherAdjoint)
{
  // Only the exponent carries an adjoint, nothing LIVE: base, exponent (its
  // adjoint reads it at a zero base) and result kept.
  double base = 2.0, expo = 3.0, r1;
  VarIdx wb = unused(&base, 4), we = unused(&expo, 2);
  CVORXNG_Powtt(&base, &expo, &r1);
  VarIdx w1 = AddressMap::find(rec, &r1);
  EXPECT_EQ(bankOf(w1), 6u);
  EXPECT_TRUE(stored(wb));
  ASSERT_TRUE(stored(we));
  EXPECT_EQ(storedValue(we), 3.0);
  ASSERT_TRUE(stored(w1));
  EXPECT_EQ(storedValue(w1), 8.0);

  // Only the base carries one, the exponent active but not LIVE: the exponent is kept.
  double b2 = 2.0, e2 = 0.5, r2;
  VarIdx wb2 = unused(&b2, 2), we2 = unused(&e2, 4);
  CVORXNG_Powtt(&b2, &e2, &r2);
  EXPECT_TRUE(stored(wb2));
  EXPECT_TRUE(stored(we2));
  EXPECT_EQ(storedValue(AddressMap::find(rec, &r2)), std::pow(2.0, 0.5));

  // pow(c, y) with a frozen y: the result and y; with a LIVE y that
  // carries an adjoint, y's used bit, and none for one that carries none.
  double y = 2.0, r3;
  VarIdx wy = unused(&y, 6);
  CVORXNG_Powct(&y, &r3, 10.0);
  ASSERT_TRUE(stored(wy));
  EXPECT_EQ(storedValue(wy), 2.0);
  EXPECT_EQ(storedValue(AddressMap::find(rec, &r3)), 100.0);
  double ya = 2.0, yl = 2.0, r4, r5;
  VarIdx wya = unused(&ya, 3), wyl = unused(&yl, 1);
  CVORXNG_Powct(&ya, &r4, 0.0);
  CVORXNG_Powct(&yl, &r5, 0.0);
  EXPECT_TRUE(used(wya));
  EXPECT_FALSE(used(wyl));
  EXPECT_EQ(tape().usesDivide, 0);
}

TEST_F(Captures, Atan2MaxAndMinKeepEveryOperandAnAdjointReads)
{
  using TT = void (*)(const double*, const double*, double*);
  for (TT fn : {TT(CVORXNG_Atan2tt), TT(CVORXNG_Maxtt), TT(CVORXNG_Mintt)}) {
    double f1 = 1.0, f2 = 2.0, l = 3.0, k = 4.0, r1, r2, r3;
    VarIdx w1 = unused(&f1, 2), w2 = unused(&f2, 6), wl = unused(&l, 1);
    fn(&f1, &f2, &r1);
    EXPECT_TRUE(stored(w1));
    EXPECT_TRUE(stored(w2));
    fn(&l, &k, &r2);  // LIVE without adjoint against a constant
    EXPECT_FALSE(used(wl));
    double a = 5.0;
    VarIdx wa = unused(&a, 3);
    fn(&k, &a, &r3);
    EXPECT_TRUE(used(wa));
  }
}

TEST_F(Captures, ComparisonsBoolsAndIntegersKeepFrozenOperandsOfLiveResults)
{
  double x = 1.0, y = 2.5;
  unsigned char b = 0;
  unused(&x, 1);
  VarIdx wy = unused(&y, 2);
  CVORXNG_CmpLT(&x, &y, &b);
  ASSERT_TRUE(stored(wy));
  EXPECT_EQ(storedValue(wy), 2.5);

  unsigned char live = 0, frozen = 1, r;
  CVORXNG_BoolMarkAsInput(&live);
  VarIdx wf = CVORXNG_MarkAsInputWithFlags(reinterpret_cast<double*>(&frozen), 8);
  CVORXNG_BoolAnd(&live, &frozen, &r);
  EXPECT_EQ(bankOf(AddressMap::find(rec, &r)), 13u);
  ASSERT_TRUE(stored(wf));
  EXPECT_EQ(storedValue(wf), 1.0);

  int64_t li = 3, fi = -7, ri;
  CVORXNG_iIntMarkAsInputScalar(&li);
  VarIdx wi = CVORXNG_MarkAsInputWithFlags(reinterpret_cast<double*>(&fi), 10);
  CVORXNG_iIntAtt(&li, &fi, &ri);
  ASSERT_TRUE(stored(wi));
  EXPECT_EQ(doubleBits(storedValue(wi)), uint64_t(int64_t(-7)));

  double knots[2] = {0.0, 1.0}, fx = 0.5;
  int64_t pos;
  CVORXNG_MarkAsInputScalar(&knots[1]);
  VarIdx wx = unused(&fx, 2);
  CVORXNG_iIntLowerBound(knots, 1, 2, &fx, &pos);
  EXPECT_TRUE(stored(wx));
}

TEST_F(Captures, SelectsKeepFrozenSidesAndTheConditionForAdjoints)
{
  unsigned char c = 1;
  double t = 1.0, f = 2.0, d1, d2;
  VarIdx wc = CVORXNG_BoolMarkAsInput(&c);
  tape().slotInfo[13][indexOf(wc)].state &= ~uint64_t(1);
  VarIdx wt = unused(&t, 6);
  CVORXNG_If(&c, &t, &f, &d1);
  EXPECT_EQ(bankOf(AddressMap::find(rec, &d1)), 7u);
  ASSERT_TRUE(stored(wt));
  EXPECT_TRUE(used(wc));  // the reverse pass routes the adjoint by it
  t = 9.0;
  CVORXNG_If(&c, &t, &f, &d2);
  EXPECT_EQ(storedValue(wt), 1.0);  // the first capture stays
}

}  // namespace
