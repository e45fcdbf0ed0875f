// Single-precision replay through the exported interface: a function
// recorded once in double precision, replayed on every single-precision kind
// with per-lane inputs; values against the function evaluated in float by
// the same single-precision routines, gradients against finite differences,
// and every kind giving the one-lane kind's bits lane by lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "compile/vorx_pack.h"
#include "support/workspace.h"

using testws::f32Kinds;
using testws::Workspace;

namespace {

uint32_t fbits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float P(float x) { return x; }
float fexp(float x) { return vorx_exp(ScalarF32Pack::set1(x)).v; }
float flog(float x) { return vorx_log(ScalarF32Pack::set1(x)).v; }
float fsin(float x) { return vorx_sin(ScalarF32Pack::set1(x)).v; }
float ferf(float x) { return vorx_erf(ScalarF32Pack::set1(x)).v; }
float ftanh(float x) { return vorx_tanh(ScalarF32Pack::set1(x)).v; }
float fpow(float x, float y) { return vorx_pow(ScalarF32Pack::set1(x), ScalarF32Pack::set1(y)).v; }

// f = (exp(0.5 (x y + 0.1)) + log(x + 2)) sin z + x^y - erf(0.3 z) tanh y + sqrt(x) / z,
// and g = double(k * k + k) + f with k = trunc(10 x) on 32-bit integers.
float plainF(float x, float y, float z)
{
  float u = x * y + 0.1f;
  float e = fexp(u * 0.5f);
  float l = flog(x + 2.0f);
  float a = (e + l) * fsin(z);
  float b = a + fpow(x, y);
  float c = ferf(z * 0.3f) * ftanh(y);
  return (b - c) + std::sqrt(x) / z;
}
float plainG(float x, float y, float z)
{
  int32_t k = (int32_t)(x * 10.0f);
  int32_t k2 = (int32_t)((uint32_t)k * (uint32_t)k + (uint32_t)k);
  return (float)k2 + plainF(x, y, z);
}

struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, y = 0, z = 0, f = 0, g = 0, k = 0, k2 = 0, less = 0, pick = 0;

  Recorded()
  {
    double vx = 1.3, vy = 0.7, vz = 2.1, u, uh, e, x2, l, s, a, p, b, zz, er, th, c, d, q, qz, fv,
           x10, gv, kd, pk;
    int64_t kv, kk, k2v;
    unsigned char lt;
    CVORXNG_Ctl_StartRecording();
    x = CVORXNG_MarkAsInput(&vx);
    y = CVORXNG_MarkAsInput(&vy);
    z = CVORXNG_MarkAsInput(&vz);
    CVORXNG_Mtt(&vx, &vy, &u);
    u = vx * vy;
    CVORXNG_Atc(&u, &u, 0.1);
    u = u + 0.1;
    CVORXNG_Mtc(&u, &uh, 0.5);
    uh = u * 0.5;
    CVORXNG_Et(&uh, &e);
    e = std::exp(uh);
    CVORXNG_Atc(&vx, &x2, 2.0);
    x2 = vx + 2.0;
    CVORXNG_Lt(&x2, &l);
    l = std::log(x2);
    CVORXNG_Att(&e, &l, &a);
    a = e + l;
    CVORXNG_Sint(&vz, &s);
    s = std::sin(vz);
    CVORXNG_Mtt(&a, &s, &a);
    a = a * s;
    CVORXNG_Powtt(&vx, &vy, &p);
    p = std::pow(vx, vy);
    CVORXNG_Att(&a, &p, &b);
    b = a + p;
    CVORXNG_Mtc(&vz, &zz, 0.3);
    zz = vz * 0.3;
    CVORXNG_Erft(&zz, &er);
    er = std::erf(zz);
    CVORXNG_Tanht(&vy, &th);
    th = std::tanh(vy);
    CVORXNG_Mtt(&er, &th, &c);
    c = er * th;
    CVORXNG_Stt(&b, &c, &d);
    d = b - c;
    CVORXNG_Sqrtt(&vx, &q);
    q = std::sqrt(vx);
    CVORXNG_Dtt(&q, &vz, &qz);
    qz = q / vz;
    CVORXNG_Att(&d, &qz, &fv);
    fv = d + qz;
    CVORXNG_Mtc(&vx, &x10, 10.0);
    x10 = vx * 10.0;
    CVORXNG_iIntTruncFromDouble(&x10, &kv);
    kv = (int64_t)x10;
    CVORXNG_iIntMtt(&kv, &kv, &kk);
    kk = kv * kv;
    CVORXNG_iIntAtt(&kk, &kv, &k2v);
    k2v = kk + kv;
    CVORXNG_iIntToDouble(&k2v, &kd);
    kd = (double)k2v;
    CVORXNG_Att(&kd, &fv, &gv);
    gv = kd + fv;
    CVORXNG_CmpLT(&vx, &vy, &lt);
    lt = vx < vy;
    CVORXNG_If(&lt, &vx, &vy, &pk);
    pk = lt ? vx : vy;
    CVORXNG_MarkAsOutput(&fv);
    CVORXNG_MarkAsOutput(&gv);
    CVORXNG_MarkAsOutput(&pk);
    k = CVORXNG_Ctl_GetVarIdx(&kv);
    k2 = CVORXNG_Ctl_GetVarIdx(&k2v);
    less = CVORXNG_Ctl_BoolGetVarIdx(&lt);
    tape = CVORXNG_Ctl_StopRecording();
    f = CVORXNG_Ctl_TapeOutputAt(tape, 0);
    g = CVORXNG_Ctl_TapeOutputAt(tape, 1);
    pick = CVORXNG_Ctl_TapeOutputAt(tape, 2);
  }
  ~Recorded() { CVORXNG_Ctl_FreeTape(tape); }

  static float lx(int l) { return 1.3f + 0.11f * l; }
  static float ly(int l) { return 0.7f + 0.05f * l; }
  static float lz(int l) { return 2.1f - 0.06f * l; }

  void setInputs(Workspace& ws, int dk = -1, float h = 0.0f) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, lx(l) + (dk == 0 ? h : 0.0f));
      ws.setValue(y, l, ly(l) + (dk == 1 ? h : 0.0f));
      ws.setValue(z, l, lz(l) + (dk == 2 ? h : 0.0f));
    }
  }
};

struct ReplayF32 : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

TEST_F(ReplayF32, ForwardMatchesTheFloatEvaluationInEveryLane)
{
  Recorded r;
  ASSERT_NE(r.tape, nullptr);
  for (int kind : f32Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      const float x = Recorded::lx(l), y = Recorded::ly(l), z = Recorded::lz(l);
      EXPECT_EQ(fbits(ws.floatValue(r.f, l)), fbits(plainF(x, y, z))) << "kind " << kind << " lane " << l;
      EXPECT_EQ(fbits(ws.floatValue(r.g, l)), fbits(plainG(x, y, z))) << "kind " << kind << " lane " << l;
      EXPECT_EQ(ws.intValue(r.k, l), (int32_t)(x * 10.0f)) << "kind " << kind;
      EXPECT_EQ(ws.value(r.less, l), x < y ? 1.0 : 0.0) << "kind " << kind;
      EXPECT_EQ(fbits(ws.floatValue(r.pick, l)), fbits(x < y ? x : y)) << "kind " << kind;
    }
  }
}

TEST_F(ReplayF32, IntegerLanesWrapAt32Bits)
{
  Recorded r;
  for (int kind : f32Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    // 10 x = 50000: k * k + k = 2500050000 wraps to a negative 32-bit value.
    ws.setValue(r.x, 0, 5000.0);
    ws.forward();
    EXPECT_EQ(ws.intValue(r.k, 0), 50000);
    EXPECT_EQ(ws.intValue(r.k2, 0), (int32_t)(uint32_t)2500050000u) << "kind " << kind;
    EXPECT_LT(ws.intValue(r.k2, 0), 0);
  }
}

TEST_F(ReplayF32, ReverseMatchesFiniteDifferences)
{
  Recorded r;
  for (int kind : f32Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(r.f, 1.0);
    ws.reverse();
    const float h = 1e-2f;
    for (int k = 0; k < 3; ++k) {
      Workspace p(r.tape, kind), m(r.tape, kind);
      r.setInputs(p, k, h);
      r.setInputs(m, k, -h);
      p.forward();
      m.forward();
      const uint64_t in = k == 0 ? r.x : k == 1 ? r.y : r.z;
      for (int l = 0; l < ws.W; ++l) {
        const double fd = (p.value(r.f, l) - m.value(r.f, l)) / (2.0 * h);
        const double ad = ws.adjoint(in, l);
        EXPECT_NEAR(ad, fd, 2e-3 * (1.0 + std::fabs(fd))) << "kind " << kind << " input " << k << " lane " << l;
      }
    }
  }
}

TEST_F(ReplayF32, EveryKindGivesTheOneLaneBits)
{
  Recorded r;
  for (int kind : f32Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(r.g, 1.0);
    ws.reverse();
    for (int l = 0; l < ws.W; ++l) {
      Workspace one(r.tape, CVORXNG_WS_ScalarF32);
      one.setValue(r.x, 0, Recorded::lx(l));
      one.setValue(r.y, 0, Recorded::ly(l));
      one.setValue(r.z, 0, Recorded::lz(l));
      one.forward();
      one.beginSeeding();
      one.seedAll(r.g, 1.0);
      one.reverse();
      EXPECT_EQ(fbits(ws.floatValue(r.g, l)), fbits(one.floatValue(r.g, 0))) << "kind " << kind;
      for (uint64_t in : {r.x, r.y, r.z})
        EXPECT_EQ(fbits((float)ws.adjoint(in, l)), fbits((float)one.adjoint(in, 0)))
            << "kind " << kind << " lane " << l;
    }
  }
}

TEST_F(ReplayF32, LanesAreIndependent)
{
  Recorded r;
  for (int kind : f32Kinds()) {
    Workspace a(r.tape, kind), b(r.tape, kind);
    r.setInputs(a);
    r.setInputs(b);
    b.setValue(r.x, b.W - 1, 3.75);  // only the last lane differs
    a.forward();
    b.forward();
    for (int l = 0; l + 1 < a.W; ++l)
      EXPECT_EQ(fbits(a.floatValue(r.f, l)), fbits(b.floatValue(r.f, l))) << "kind " << kind;
    EXPECT_NE(fbits(a.floatValue(r.f, a.W - 1)), fbits(b.floatValue(r.f, b.W - 1)));
  }
}

// Conversions to 32-bit integers: NaN and out-of-range values as defined,
// never through an undefined cast.
TEST_F(ReplayF32, ConversionsToIntegersOfNanAndOutOfRangeValues)
{
  double vx = 1.5, r1;
  int64_t ri, ti;
  CVORXNG_Ctl_StartRecording();
  uint64_t x = CVORXNG_MarkAsInput(&vx);
  CVORXNG_iIntRoundFromDouble(&vx, &ri);
  ri = 2;
  CVORXNG_iIntTruncFromDouble(&vx, &ti);
  ti = 1;
  CVORXNG_iIntToDouble(&ri, &r1);
  r1 = 2.0;
  CVORXNG_MarkAsOutput(&r1);
  uint64_t rw = CVORXNG_Ctl_GetVarIdx(&ri), tw = CVORXNG_Ctl_GetVarIdx(&ti);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int32_t round, trunc;
  } cases[] = {
      {nan, 0, INT32_MIN},
      {3e9, (int32_t)(uint32_t)3000000000u, INT32_MIN},
      {-3e9, (int32_t)(uint32_t)(uint64_t)(int64_t)-3000000000LL, INT32_MIN},
      {1e30, -1, INT32_MIN},          // round: INT64_MAX's low 32 bits
      {-1e30, 0, INT32_MIN},          // round: INT64_MIN's low 32 bits
      {HUGE_VAL, -1, INT32_MIN},
      {2.5, 3, 2},
      {-2.5, -3, -2},
      {-2147483648.0, INT32_MIN, INT32_MIN},
      {2147483648.0, INT32_MIN, INT32_MIN},
      {2147483520.0, 2147483520, 2147483520},
  };
  for (int kind : f32Kinds()) {
    Workspace ws(tape, kind);
    for (const Case& c : cases) {
      for (int l = 0; l < ws.W; ++l) ws.setValue(x, l, c.in);
      ws.forward();
      for (int l = 0; l < ws.W; ++l) {
        EXPECT_EQ(ws.intValue(rw, l), c.round) << "round " << c.in << " kind " << kind;
        EXPECT_EQ(ws.intValue(tw, l), c.trunc) << "trunc " << c.in << " kind " << kind;
      }
    }
  }
  CVORXNG_Ctl_FreeTape(tape);
}

// The product of MulTT goes into a touched per-lane adjoint with one fused
// multiply-add: (1 + 2^-12)^2 - (1 + 2^-11) is 2^-24, where a rounded
// product would leave 0.
TEST_F(ReplayF32, MulIntoATouchedAdjointIsFused)
{
  double vx = 1.0, vw = 1.0, t, u;
  CVORXNG_Ctl_StartRecording();
  uint64_t x = CVORXNG_MarkAsInput(&vx);
  uint64_t w = CVORXNG_MarkAsInput(&vw);
  CVORXNG_Mtt(&vx, &vw, &t);
  t = vx * vw;
  CVORXNG_Nt(&vx, &u);
  u = -vx;
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_MarkAsOutput(&u);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  const uint64_t tw = CVORXNG_Ctl_TapeOutputAt(tape, 0), uw = CVORXNG_Ctl_TapeOutputAt(tape, 1);
  const double s12 = 1.0 + std::ldexp(1.0, -12), s11 = 1.0 + std::ldexp(1.0, -11);
  for (int kind : f32Kinds()) {
    Workspace ws(tape, kind);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.0);
      ws.setValue(w, l, s12);
    }
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(tw, s12);
    ws.seedAll(uw, s11);
    ws.reverse();
    for (int l = 0; l < ws.W; ++l)
      EXPECT_EQ(ws.adjoint(x, l), std::ldexp(1.0, -24)) << "kind " << kind << " lane " << l;
  }
  CVORXNG_Ctl_FreeTape(tape);
}

// Every one-operand transcendental opcode on every kind: lane l of a wide
// kind gives the bits of the one-lane kind, and the one-lane kind the bits of
// the single-precision routine (the C library's for cbrt, expm1, log1p).
TEST_F(ReplayF32, EveryTranscendentalOpcodeGivesTheOneLaneBits)
{
  typedef void (*Rec)(const double*, double*);
  struct Op {
    const char* name;
    Rec rec;
    float (*ref)(float);
    float scale;  // inputs scale * (0.05 + 0.06 l), both signs
  } ops[] = {
      {"exp", CVORXNG_Et, [](float x) { return vorx_exp(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"log", CVORXNG_Lt, [](float x) { return vorx_log(ScalarF32Pack::set1(x)).v; }, 1e3f},
      {"sin", CVORXNG_Sint, [](float x) { return vorx_sin(ScalarF32Pack::set1(x)).v; }, 300.0f},
      {"cos", CVORXNG_Cost, [](float x) { return vorx_cos(ScalarF32Pack::set1(x)).v; }, 300.0f},
      {"tan", CVORXNG_Tant, [](float x) { return vorx_tan(ScalarF32Pack::set1(x)).v; }, 300.0f},
      {"asin", CVORXNG_Asint, [](float x) { return vorx_asin(ScalarF32Pack::set1(x)).v; }, 1.0f},
      {"acos", CVORXNG_Acost, [](float x) { return vorx_acos(ScalarF32Pack::set1(x)).v; }, 1.0f},
      {"atan", CVORXNG_Atant, [](float x) { return vorx_atan(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"sinh", CVORXNG_Sinht, [](float x) { return vorx_sinh(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"cosh", CVORXNG_Cosht, [](float x) { return vorx_cosh(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"tanh", CVORXNG_Tanht, [](float x) { return vorx_tanh(ScalarF32Pack::set1(x)).v; }, 3.0f},
      {"asinh", CVORXNG_Asinht, [](float x) { return vorx_asinh(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"acosh", CVORXNG_Acosht, [](float x) { return vorx_acosh(ScalarF32Pack::set1(x)).v; }, 10.0f},
      {"atanh", CVORXNG_Atanht, [](float x) { return vorx_atanh(ScalarF32Pack::set1(x)).v; }, 1.0f},
      {"erf", CVORXNG_Erft, [](float x) { return vorx_erf(ScalarF32Pack::set1(x)).v; }, 3.0f},
      {"erfc", CVORXNG_Erfct, [](float x) { return vorx_erfc(ScalarF32Pack::set1(x)).v; }, 5.0f},
      {"cbrt", CVORXNG_Cbrtt, [](float x) { return cbrtf(x); }, 10.0f},
      {"expm1", CVORXNG_Expm1t, [](float x) { return expm1f(x); }, 3.0f},
      {"log1p", CVORXNG_Log1pt, [](float x) { return log1pf(x); }, 3.0f},
      {"sqrt", CVORXNG_Sqrtt, [](float x) { return std::sqrt(x); }, 10.0f},
  };
  auto input = [](float scale, int l) { return (l & 1 ? -1.0f : 1.0f) * scale * (0.05f + 0.06f * l); };
  for (const Op& op : ops) {
    double vx = 0.5, r;
    CVORXNG_Ctl_StartRecording();
    uint64_t x = CVORXNG_MarkAsInput(&vx);
    op.rec(&vx, &r);
    r = 0.5;
    CVORXNG_MarkAsOutput(&r);
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(tape, nullptr) << op.name;
    const uint64_t out = CVORXNG_Ctl_TapeOutputAt(tape, 0);
    for (int kind : f32Kinds()) {
      Workspace ws(tape, kind);
      for (int l = 0; l < ws.W; ++l) ws.setValue(x, l, input(op.scale, l));
      ws.forward();
      for (int l = 0; l < ws.W; ++l) {
        const float in = input(op.scale, l);
        EXPECT_EQ(fbits(ws.floatValue(out, l)), fbits(op.ref(in)))
            << op.name << " kind " << kind << " lane " << l << " x = " << in;
      }
    }
    CVORXNG_Ctl_FreeTape(tape);
  }
}

}  // namespace

namespace {

// Frozen doubles and pool constants beyond the float range narrow to the
// infinity of their sign; below the smallest subnormal to the zero of their
// sign; the narrowed value is what the reverse rules use too.
TEST_F(ReplayF32, FrozenAndPoolValuesOutsideTheFloatRangeNarrow)
{
  double vx = 1.5, p = 2.0, q = 3.0, y1, y2, y3, y4;
  CVORXNG_Ctl_StartRecording();
  uint64_t x = CVORXNG_MarkAsInput(&vx);
  uint64_t pw = CVORXNG_MarkAsDiffScalar(&p);  // frozen, one shared adjoint
  uint64_t qw = CVORXNG_MarkAsDiff(&q);        // frozen, per-lane adjoints
  CVORXNG_Mtt(&vx, &p, &y1);
  y1 = vx * p;
  CVORXNG_Mtt(&vx, &q, &y2);
  y2 = vx * q;
  CVORXNG_Mtc(&vx, &y3, 1e40);
  y3 = vx * 1e40;
  CVORXNG_Mtc(&vx, &y4, -1e-50);
  y4 = vx * -1e-50;
  CVORXNG_MarkAsOutput(&y1);
  CVORXNG_MarkAsOutput(&y2);
  CVORXNG_MarkAsOutput(&y3);
  CVORXNG_MarkAsOutput(&y4);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  uint64_t out[4];
  for (int i = 0; i < 4; ++i) out[i] = CVORXNG_Ctl_TapeOutputAt(tape, i);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    double p, q;
    float y1, y2;
  } cases[] = {
      {1e40, 1e-50, inf, 0.0f},
      {-1e40, -1e-50, -inf, -0.0f},
      {0x1.fffffefffffffp+127, 0x1p-150, 0x1.fffffep+127f, 0.0f},  // nearest, ties to even
      {0x1.ffffffp+127, 0x1.0000000000001p-150, inf, 0x1p-149f},
  };
  for (int kind : f32Kinds()) {
    for (const Case& c : cases) {
      Workspace ws(tape, kind);
      ws.setValue(pw, 0, c.p);  // frozen banks keep 64-bit double cells
      ws.setValue(qw, 0, c.q);
      for (int l = 0; l < ws.W; ++l) ws.setValue(x, l, 1.0 + 0.5 * l);
      ws.forward();
      for (int l = 0; l < ws.W; ++l) {
        const float xl = 1.0f + 0.5f * l;
        EXPECT_EQ(fbits(ws.floatValue(out[0], l)), fbits(xl * c.y1)) << "kind " << kind << " p " << c.p;
        EXPECT_EQ(fbits(ws.floatValue(out[1], l)), fbits(xl * c.y2)) << "kind " << kind << " q " << c.q;
        EXPECT_EQ(fbits(ws.floatValue(out[2], l)), fbits(inf)) << "kind " << kind;
        EXPECT_EQ(fbits(ws.floatValue(out[3], l)), fbits(-0.0f)) << "kind " << kind;
      }
      // d y1 / d x is the narrowed p in every lane; d y2 / d q is x lane by
      // lane; the shared adjoint of p sums the lanes' x in lane order.
      ws.beginSeeding();
      ws.seedAll(out[0], 1.0);
      ws.seedAll(out[1], 1.0);
      ws.reverse();
      float sum = 0.0f;
      for (int l = 0; l < ws.W; ++l) {
        const float xl = 1.0f + 0.5f * l;
        sum += xl;
        EXPECT_EQ(fbits((float)ws.adjoint(x, l)), fbits(c.y1 + c.y2)) << "kind " << kind << " lane " << l;
        EXPECT_EQ(fbits((float)ws.adjoint(qw, l)), fbits(xl)) << "kind " << kind << " lane " << l;
      }
      EXPECT_EQ(fbits((float)ws.adjoint(pw, 0)), fbits(sum)) << "kind " << kind;
    }
  }
  CVORXNG_Ctl_FreeTape(tape);
}

// Array reads on 32-bit index lanes: the index is the lane's signed 32-bit
// integer, clamped to the array; indices made from doubles by rounding or
// truncation follow those conversions' single-precision rules first (NaN,
// out-of-range and huge values); double elements narrow to float, integer
// elements keep their low 32 bits.
TEST_F(ReplayF32, ArrayReadsClampTheirIndexAndNarrowTheElements)
{
  double a[4] = {0.1, 1e40, -2.5, 1e-50};
  int64_t b[4] = {7, 4294967301LL, -1, 2147483648LL};
  double vx = 1.0, dk, dr, dt;
  int64_t k = 1, ik, kr, kt;
  CVORXNG_Ctl_StartRecording();
  uint64_t x = CVORXNG_MarkAsInput(&vx);
  uint64_t kw = CVORXNG_iIntMarkAsInput(&k);
  CVORXNG_iIntRoundFromDouble(&vx, &kr);
  kr = 1;
  CVORXNG_iIntTruncFromDouble(&vx, &kt);
  kt = 1;
  CVORXNG_iIntArrayGetD(a, 1, 4, &k, &dk);
  dk = a[1];
  CVORXNG_iIntArrayGetI(b, 1, 4, &k, &ik);
  ik = b[1];
  CVORXNG_iIntArrayGetD(a, 1, 4, &kr, &dr);
  dr = a[1];
  CVORXNG_iIntArrayGetD(a, 1, 4, &kt, &dt);
  dt = a[1];
  CVORXNG_MarkAsOutput(&dk);
  CVORXNG_MarkAsOutput(&dr);
  CVORXNG_MarkAsOutput(&dt);
  const uint64_t ikw = CVORXNG_Ctl_GetVarIdx(&ik);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  const uint64_t dkw = CVORXNG_Ctl_TapeOutputAt(tape, 0), drw = CVORXNG_Ctl_TapeOutputAt(tape, 1),
                 dtw = CVORXNG_Ctl_TapeOutputAt(tape, 2);
  const float elD[4] = {0.1f, std::numeric_limits<float>::infinity(), -2.5f, 0.0f};
  const int32_t elI[4] = {7, 5, -1, INT32_MIN};

  // Integer indices straight from the lane.
  const int32_t idx[] = {-5, 0, 1, 2, 3, 4, 100, INT32_MIN, INT32_MAX, -1};
  const int nIdx = sizeof idx / sizeof idx[0];
  auto clamp = [](int64_t i) { return i < 0 ? 0 : i > 3 ? 3 : (int)i; };
  // Double inputs: the element each conversion selects.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Conv {
    double x;
    int round, trunc;
  } conv[] = {
      {nan, 0, 0},           // round: 0; trunc: INT32_MIN, clamped
      {2.5, 3, 2},
      {-0.7, 0, 0},          // round: -1
      {3.4, 3, 3},
      {3e9, 0, 0},           // round: -1294967296; trunc: INT32_MIN
      {4294967298.0, 0, 0},  // the float 2^32: round's low 32 bits are 0
      {1e30, 0, 0},          // round: INT64_MAX's low 32 bits, -1
      {-1e30, 0, 0},
      {HUGE_VAL, 0, 0},
      {1.2, 1, 1},
  };
  const int nConv = sizeof conv / sizeof conv[0];
  for (int kind : f32Kinds()) {
    Workspace ws(tape, kind);
    // Lane l of pass s takes case (s + l) mod n, so wide kinds see distinct
    // cases side by side.
    for (int s = 0; s < nIdx; ++s) {
      for (int l = 0; l < ws.W; ++l) {
        ws.setInt(kw, l, idx[(s + l) % nIdx]);
        ws.setValue(x, l, conv[(s + l) % nConv].x);
      }
      ws.forward();
      for (int l = 0; l < ws.W; ++l) {
        const int e = clamp(idx[(s + l) % nIdx]);
        const Conv& c = conv[(s + l) % nConv];
        EXPECT_EQ(fbits(ws.floatValue(dkw, l)), fbits(elD[e])) << "kind " << kind << " index " << idx[(s + l) % nIdx];
        EXPECT_EQ(ws.intValue(ikw, l), elI[e]) << "kind " << kind << " index " << idx[(s + l) % nIdx];
        EXPECT_EQ(fbits(ws.floatValue(drw, l)), fbits(elD[c.round])) << "kind " << kind << " round " << c.x;
        EXPECT_EQ(fbits(ws.floatValue(dtw, l)), fbits(elD[c.trunc])) << "kind " << kind << " trunc " << c.x;
      }
    }
  }
  CVORXNG_Ctl_FreeTape(tape);
}

// The reverse array rule reads the index as the forward read did (the
// lane's 32-bit integer, clamped), so lane l's adjoint reaches the element
// that lane l read: per-lane elements lane by lane, shared frozen elements
// as the lane-order sum. iIntToDouble rounds a 32-bit integer to float.
TEST_F(ReplayF32, ReverseArrayReadsCreditTheElementTheLaneRead)
{
  double live[4] = {1.0, 2.0, 3.0, 4.0}, frozen[4] = {5.0, 6.0, 7.0, 8.0}, y, z, kd;
  int64_t k = 1;
  CVORXNG_Ctl_StartRecording();
  uint64_t lw[4], fw[4];
  for (int i = 0; i < 4; ++i) lw[i] = CVORXNG_MarkAsInput(&live[i]);
  for (int i = 0; i < 4; ++i) fw[i] = CVORXNG_MarkAsDiffScalar(&frozen[i]);
  uint64_t kw = CVORXNG_iIntMarkAsInput(&k);
  CVORXNG_iIntArrayGetD(live, 1, 4, &k, &y);
  y = live[1];
  CVORXNG_iIntArrayGetD(frozen, 1, 4, &k, &z);
  z = frozen[1];
  CVORXNG_iIntToDouble(&k, &kd);
  kd = 1.0;
  CVORXNG_MarkAsOutput(&y);
  CVORXNG_MarkAsOutput(&z);
  CVORXNG_MarkAsOutput(&kd);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  const uint64_t yw = CVORXNG_Ctl_TapeOutputAt(tape, 0), zw = CVORXNG_Ctl_TapeOutputAt(tape, 1),
                 kdw = CVORXNG_Ctl_TapeOutputAt(tape, 2);
  const int32_t idx[] = {-7, 2, INT32_MAX, 1, 3, INT32_MIN, 0, 16777217};
  auto clamp = [](int64_t i) { return i < 0 ? 0 : i > 3 ? 3 : (int)i; };
  for (int kind : f32Kinds()) {
    Workspace ws(tape, kind);
    for (int i = 0; i < 4; ++i) ws.setValue(fw[i], 0, frozen[i]);
    for (int l = 0; l < ws.W; ++l) {
      for (int i = 0; i < 4; ++i) ws.setValue(lw[i], l, 10.0 * i + l);
      ws.setInt(kw, l, idx[l % 8]);
    }
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      const int e = clamp(idx[l % 8]);
      EXPECT_EQ(ws.floatValue(yw, l), float(10.0 * e + l)) << "kind " << kind << " lane " << l;
      EXPECT_EQ(ws.floatValue(zw, l), float(frozen[e])) << "kind " << kind << " lane " << l;
      EXPECT_EQ(ws.floatValue(kdw, l), float(idx[l % 8])) << "kind " << kind << " lane " << l;
    }
    EXPECT_EQ(ws.floatValue(kdw, ws.W > 7 ? 7 : 0), ws.W > 7 ? 16777216.0f : -7.0f);
    ws.beginSeeding();
    for (int l = 0; l < ws.W; ++l) {
      ws.seed(yw, l, l + 1.0);
      ws.seed(zw, l, l + 1.0);
    }
    ws.reverse();
    float shared[4] = {0, 0, 0, 0};
    for (int l = 0; l < ws.W; ++l) {
      const int e = clamp(idx[l % 8]);
      shared[e] += float(l + 1);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ws.adjoint(lw[i], l), i == e ? l + 1.0 : 0.0)
            << "kind " << kind << " lane " << l << " element " << i;
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(ws.adjoint(fw[i], 0), shared[i]) << "kind " << kind << " element " << i;
  }
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace
