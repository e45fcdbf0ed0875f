// Replay through the exported interface: a function recorded once with the
// arithmetic recorders, replayed forward and in reverse on every
// double-precision workspace kind with different inputs per lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "support/workspace.h"

using testws::Workspace;
using testws::f64Kinds;

namespace {

double plainF(double x, double y, double z)
{
  double a = x * y + z / x - 3.0;
  return a * (y - z) / (x + 2.0);
}

struct Grad {
  double dx, dy, dz;
};

Grad handGrad(double x, double y, double z)
{
  double a = x * y + z / x - 3.0, b = y - z, c = x + 2.0;
  return {((y - z / (x * x)) * b) / c - a * b / (c * c), (x * b + a) / c, ((1.0 / x) * b - a) / c};
}

// f = (x*y + z/x - 3) * (y - z) / (x + 2) and g = -f * x, on per-lane inputs.
struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, y = 0, z = 0, f = 0, g = 0, t1 = 0;

  explicit Recorded(bool checkpoint = false, const char* printLabel = nullptr,
                    uint64_t chunkBytes = 0)
  {
    double vx = 1.3, vy = 0.7, vz = 2.1, t1v, t2, t3, t4, t5, t6, t7, fv, n, gv;
    CVORXNG_RecordingOption opt{CVORXNG_RecOpt_ChunkBytes, chunkBytes};
    CVORXNG_Ctl_StartRecordingWithOptions(&opt, chunkBytes ? 1 : 0);
    x = CVORXNG_MarkAsInput(&vx);
    y = CVORXNG_MarkAsInput(&vy);
    z = CVORXNG_MarkAsInput(&vz);
    CVORXNG_Mtt(&vx, &vy, &t1v);
    t1v = vx * vy;
    if (printLabel) CVORXNG_MarkAsPrint(&t1v, printLabel);
    CVORXNG_Dtt(&vz, &vx, &t2);
    t2 = vz / vx;
    CVORXNG_Att(&t1v, &t2, &t3);
    t3 = t1v + t2;
    CVORXNG_Stc(&t3, &t4, 3.0);
    t4 = t3 - 3.0;
    if (checkpoint) CVORXNG_CheckPoint();
    CVORXNG_Stt(&vy, &vz, &t5);
    t5 = vy - vz;
    CVORXNG_Mtt(&t4, &t5, &t6);
    t6 = t4 * t5;
    CVORXNG_Atc(&vx, &t7, 2.0);
    t7 = vx + 2.0;
    CVORXNG_Dtt(&t6, &t7, &fv);
    fv = t6 / t7;
    CVORXNG_Nt(&fv, &n);
    n = -fv;
    CVORXNG_Mtt(&n, &vx, &gv);
    gv = n * vx;
    CVORXNG_MarkAsOutput(&fv);
    CVORXNG_MarkAsOutput(&gv);
    tape = CVORXNG_Ctl_StopRecording();
    f = CVORXNG_Ctl_TapeOutputAt(tape, 0);
    g = CVORXNG_Ctl_TapeOutputAt(tape, 1);
  }
  ~Recorded() { CVORXNG_Ctl_FreeTape(tape); }

  static double lx(int l) { return 1.3 + 0.11 * l; }
  static double ly(int l) { return 0.7 - 0.05 * l; }
  static double lz(int l) { return 2.1 + 0.3 * l; }

  void setInputs(Workspace& ws, double dx = 0, double dy = 0, double dz = 0) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, lx(l) + dx);
      ws.setValue(y, l, ly(l) + dy);
      ws.setValue(z, l, lz(l) + dz);
    }
  }
};

struct Replay : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

TEST_F(Replay, ForwardMatchesPlainEvaluationInEveryLaneOfEveryKind)
{
  Recorded r;
  ASSERT_NE(r.tape, nullptr);
  for (int kind : f64Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      double f = plainF(Recorded::lx(l), Recorded::ly(l), Recorded::lz(l));
      EXPECT_DOUBLE_EQ(ws.value(r.f, l), f) << "kind " << kind << " lane " << l;
      EXPECT_DOUBLE_EQ(ws.value(r.g, l), -f * Recorded::lx(l)) << "kind " << kind;
    }
  }
}

TEST_F(Replay, ReverseGivesTheGradientInEveryLane)
{
  Recorded r;
  for (int kind : f64Kinds()) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(r.f, 1.0);
    ws.reverse();
    for (int l = 0; l < ws.W; ++l) {
      double x = Recorded::lx(l), y = Recorded::ly(l), z = Recorded::lz(l);
      Grad g = handGrad(x, y, z);
      EXPECT_NEAR(ws.adjoint(r.x, l), g.dx, 1e-12) << "kind " << kind << " lane " << l;
      EXPECT_NEAR(ws.adjoint(r.y, l), g.dy, 1e-12);
      EXPECT_NEAR(ws.adjoint(r.z, l), g.dz, 1e-12);
      // Central differences, replayed on the same workspace kind.
      const double h = 1e-6;
      double fd[3];
      for (int k = 0; k < 3; ++k) {
        Workspace p(r.tape, kind), m(r.tape, kind);
        r.setInputs(p, k == 0 ? h : 0, k == 1 ? h : 0, k == 2 ? h : 0);
        r.setInputs(m, k == 0 ? -h : 0, k == 1 ? -h : 0, k == 2 ? -h : 0);
        p.forward();
        m.forward();
        fd[k] = (p.value(r.f, l) - m.value(r.f, l)) / (2 * h);
      }
      EXPECT_NEAR(ws.adjoint(r.x, l), fd[0], 1e-7);
      EXPECT_NEAR(ws.adjoint(r.y, l), fd[1], 1e-7);
      EXPECT_NEAR(ws.adjoint(r.z, l), fd[2], 1e-7);
    }
  }
}

TEST_F(Replay, SecondOutputSeededAloneAddsTheChainThroughTheFirst)
{
  Recorded r;
  Workspace ws(r.tape, CVORXNG_WS_Avx2F64);
  r.setInputs(ws);
  ws.forward();
  ws.beginSeeding();
  ws.seedAll(r.g, 1.0);
  ws.reverse();
  for (int l = 0; l < ws.W; ++l) {
    double x = Recorded::lx(l), y = Recorded::ly(l), z = Recorded::lz(l);
    Grad g = handGrad(x, y, z);
    double f = plainF(x, y, z);
    EXPECT_NEAR(ws.adjoint(r.x, l), -(g.dx * x + f), 1e-12);
    EXPECT_NEAR(ws.adjoint(r.y, l), -g.dy * x, 1e-12);
    // The unseeded output f was zeroed and marked by the sweep's preparation,
    // then retired by its own entry.
    EXPECT_EQ(ws.adjoint(r.f, l), 0.0);
  }
}

TEST_F(Replay, EveryKindGivesTheSameBitsLaneByLane)
{
  Recorded r;
  std::vector<double> inputs;
  for (int i = 0; i < 24; ++i) inputs.push_back(0.37 * i - 2.9 + (i % 5) * 1e-3);
  auto run = [&](int kind, int firstInput, double* out) {
    Workspace ws(r.tape, kind);
    for (int l = 0; l < ws.W; ++l) {
      int i = firstInput + 3 * l;
      ws.setValue(r.x, l, inputs[i % 24] + 5.0);
      ws.setValue(r.y, l, inputs[(i + 1) % 24]);
      ws.setValue(r.z, l, inputs[(i + 2) % 24]);
    }
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(r.f, 1.0);
    ws.seedAll(r.g, 0.5);
    ws.reverse();
    for (int l = 0; l < ws.W; ++l) {
      double* o = out + 5 * l;
      o[0] = ws.value(r.f, l);
      o[1] = ws.value(r.g, l);
      o[2] = ws.adjoint(r.x, l);
      o[3] = ws.adjoint(r.y, l);
      o[4] = ws.adjoint(r.z, l);
    }
  };
  // Scenario j (inputs from index 3j) run on kind 0 and inside a wide kind.
  for (int kind : f64Kinds()) {
    int W = testws::lanesOf(kind);
    std::vector<double> wide(5 * W), one(5);
    run(kind, 0, wide.data());
    for (int l = 0; l < W; ++l) {
      run(CVORXNG_WS_ScalarF64, 3 * l, one.data());
      EXPECT_EQ(std::memcmp(one.data(), &wide[5 * l], 5 * sizeof(double)), 0)
          << "kind " << kind << " lane " << l;
    }
  }
}

TEST_F(Replay, ChunkBoundariesChangeNothing)
{
  Recorded wide, narrow(true, nullptr, 32);  // two entries per chunk
  ASSERT_NE(narrow.tape, nullptr);
  ASSERT_GT(CVORXNG_Ctl_TapeChunkCount(narrow.tape), 4u);
  for (int kind : f64Kinds()) {
    Workspace a(wide.tape, kind), b(narrow.tape, kind);
    for (Workspace* w : {&a, &b}) {
      const Recorded& r = w == &a ? wide : narrow;
      r.setInputs(*w);
      w->forward();
      w->beginSeeding();
      w->seedAll(r.f, 1.0);
      w->seedAll(r.g, -2.0);
      w->reverse();
    }
    for (int l = 0; l < a.W; ++l) {
      EXPECT_EQ(a.value(wide.f, l), b.value(narrow.f, l));
      EXPECT_EQ(a.adjoint(wide.x, l), b.adjoint(narrow.x, l)) << "kind " << kind;
      EXPECT_EQ(a.adjoint(wide.z, l), b.adjoint(narrow.z, l));
    }
  }
}

TEST_F(Replay, SharedInputReceivesTheLanesFoldedInOrder)
{
  double s = 1.5, x = 2.0, p;
  CVORXNG_Ctl_StartRecording();
  uint64_t ws_ = CVORXNG_MarkAsInputScalar(&s);
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Mtt(&s, &x, &p);
  p = s * x;
  CVORXNG_MarkAsOutput(&p);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  uint64_t wp = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  EXPECT_EQ(ws_ & 15, 3u);
  EXPECT_EQ(wp & 15, 7u);
  for (int kind : f64Kinds()) {
    Workspace w(tape, kind);
    w.setValue(ws_, 0, 1.5);
    for (int l = 0; l < w.W; ++l) w.setValue(wx, l, 1.0 + l * 0.1);
    w.forward();
    w.beginSeeding();
    w.seedAll(wp, 1.0);
    w.reverse();
    double sum = 0.0;
    for (int l = 0; l < w.W; ++l) {
      sum = sum + (1.0 + l * 0.1);
      EXPECT_EQ(w.value(wp, l), 1.5 * (1.0 + l * 0.1));
      EXPECT_EQ(w.adjoint(wx, l), 1.5);
    }
    EXPECT_EQ(w.adjoint(ws_), sum) << "kind " << kind;
  }
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(Replay, EveryInputBankReplaysAndReceivesWhereItCarriesAnAdjoint)
{
  // p = x * y * z * u * s: x frozen with per-lane adjoints (bank 6), y frozen
  // with one shared adjoint (bank 2), z LIVE without adjoint (bank 5), u LIVE
  // shared without adjoint (bank 1), s LIVE per-lane with adjoint (bank 7).
  double x = 2, y = 3, z = 5, u = 7, s = 11, t1, t2, t3, p;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsDiff(&x), wy = CVORXNG_MarkAsDiffScalar(&y);
  uint64_t wz = CVORXNG_MarkAsInputNoDiff(&z), wu = CVORXNG_MarkAsInputScalarNoDiff(&u);
  uint64_t ws_ = CVORXNG_MarkAsInput(&s);
  CVORXNG_Mtt(&x, &y, &t1);
  t1 = x * y;
  CVORXNG_Mtt(&t1, &z, &t2);
  t2 = t1 * z;
  CVORXNG_Mtt(&t2, &u, &t3);
  t3 = t2 * u;
  CVORXNG_Mtt(&t3, &s, &p);
  p = t3 * s;
  CVORXNG_MarkAsOutput(&p);
  CVORXNG_MarkAsOutput(&x);  // an output on a frozen slot
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(wx & 15, 6u);
  EXPECT_EQ(wy & 15, 2u);
  EXPECT_EQ(wz & 15, 5u);
  EXPECT_EQ(wu & 15, 1u);
  uint64_t wp = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  for (int kind : f64Kinds()) {
    Workspace w(tape, kind);
    w.setValue(wx, 0, 2.0);  // frozen banks: one cell per slot, set by the client
    w.setValue(wy, 0, 3.0);
    w.setValue(wu, 0, 7.0);
    // t1 = x * y has two frozen operands, so it is frozen too: its record-time
    // value is the client's to provide, like the inputs'.
    CVORXNG_TapeEntryInfo first;
    ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(tape, 0, &first));
    EXPECT_EQ(first.result & 1, 0u);
    w.setValue(first.result, 0, 6.0);
    for (int l = 0; l < w.W; ++l) {
      w.setValue(wz, l, 5.0 + l);
      w.setValue(ws_, l, 11.0 - l);
    }
    w.forward();
    EXPECT_EQ(w.value(wx), 2.0) << "the frozen output is not rewritten";
    w.beginSeeding();
    w.seedAll(wp, 1.0);
    w.reverse();
    double ySum = 0.0;
    for (int l = 0; l < w.W; ++l) {
      double zl = 5.0 + l, sl = 11.0 - l;
      EXPECT_EQ(w.value(wp, l), 2.0 * 3.0 * zl * 7.0 * sl) << "kind " << kind << " lane " << l;
      EXPECT_EQ(w.adjoint(wx, l), 3.0 * zl * 7.0 * sl);
      EXPECT_EQ(w.adjoint(ws_, l), 2.0 * 3.0 * zl * 7.0);
      ySum = ySum + 2.0 * zl * 7.0 * sl;
    }
    EXPECT_EQ(w.adjoint(wy), ySum);
    EXPECT_EQ(w.touchedByte(wz), 0) << "no adjoint for banks without DIFF";
  }
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(Replay, TouchedPlanesMoveBetweenStaleClearedAndLive)
{
  Recorded r;
  Workspace ws(r.tape, CVORXNG_WS_Avx512F64);
  r.setInputs(ws);
  ws.forward();
  for (int b = 1; b < 16; ++b)
    if (ws.touched[b]) EXPECT_EQ(ws.touched[b][0], 2) << "forward marks every plane stale";

  // Reverse straight after a forward: the stale planes are cleared, nothing
  // is live, no output is zeroed, and the sweep ends stale again.
  ws.touchedByte(r.x) = 1;
  ws.setRawAdjoint(r.f, 0, 42.0);
  ws.reverse();
  EXPECT_EQ(ws.planeState(), 2);
  EXPECT_EQ(ws.touchedByte(r.x), 0) << "stale bytes were cleared";
  EXPECT_EQ(ws.rawAdjoint(r.f, 0), 42.0) << "no output zeroed without live planes";
  EXPECT_EQ(ws.stats.reverseSegsRun, 1u);
  EXPECT_EQ(ws.stats.reverseSegsSkipped, 0u);
  EXPECT_EQ(ws.stats.reverseUsedCompiled, 0);

  // Live planes: the untouched output g is zeroed and marked before the walk.
  ws.beginSeeding();
  ws.seedAll(r.f, 1.0);
  ws.setRawAdjoint(r.g, 3, 99.0);
  ws.reverse();
  EXPECT_EQ(ws.planeState(), 2);
  Grad g = handGrad(Recorded::lx(3), Recorded::ly(3), Recorded::lz(3));
  EXPECT_NEAR(ws.adjoint(r.x, 3), g.dx, 1e-12) << "g's stale 99 did not leak in";
  EXPECT_EQ(ws.rawAdjoint(r.g, 3), 0.0);
}

TEST_F(Replay, ForwardRangesReplayExactlyTheirSegments)
{
  Recorded r(true);
  ASSERT_EQ(CVORXNG_Ctl_TapeCheckPointCount(r.tape), 1u);
  for (int kind : f64Kinds()) {
    Workspace whole(r.tape, kind), parts(r.tape, kind);
    r.setInputs(whole);
    r.setInputs(parts);
    whole.forward();
    CVORXNG_Ctl_ForwardRangeWS(r.tape, parts.v, parts.d, parts.touched, kind, 1, 1, nullptr);
    EXPECT_NE(parts.value(r.f, 0), whole.value(r.f, 0)) << "segment 1 alone sees no t4";
    CVORXNG_Ctl_ForwardRangeWS(r.tape, parts.v, parts.d, parts.touched, kind, 0, 0, nullptr);
    CVORXNG_Ctl_ForwardRangeWS(r.tape, parts.v, parts.d, parts.touched, kind, 1, 1, nullptr);
    for (int l = 0; l < whole.W; ++l) EXPECT_EQ(parts.value(r.f, l), whole.value(r.f, l));
    EXPECT_EQ(parts.planeState(), 0) << "range forwards leave the planes alone";

    // Out-of-range requests change nothing.
    std::vector<uint8_t> before = parts.vStore[7];
    r.setInputs(parts, 1.0);
    std::vector<uint8_t> withNewInputs = parts.vStore[7];
    CVORXNG_Ctl_ForwardRangeWS(r.tape, parts.v, parts.d, parts.touched, kind, 1, 0, nullptr);
    CVORXNG_Ctl_ForwardRangeWS(r.tape, parts.v, parts.d, parts.touched, kind, 0, 2, nullptr);
    EXPECT_EQ(parts.vStore[7], withNewInputs);
  }
}

TEST_F(Replay, NoClearStretchesAddUpToOneSweep)
{
  Recorded r(true);
  for (int kind : f64Kinds()) {
    Workspace full(r.tape, kind), parts(r.tape, kind);
    for (Workspace* w : {&full, &parts}) {
      r.setInputs(*w);
      w->forward();
      w->beginSeeding();
      w->seedAll(r.f, 1.0);
    }
    CVORXNG_Ctl_ReverseRangeNoClearWS(r.tape, full.v, full.d, full.touched, kind, 0, 1,
                                      &full.stats);
    CVORXNG_Ctl_ReverseRangeNoClearWS(r.tape, parts.v, parts.d, parts.touched, kind, 1, 1,
                                      &parts.stats);
    EXPECT_EQ(parts.planeState(), 1) << "no-clear sweeps keep the plane state";
    CVORXNG_Ctl_ReverseRangeNoClearWS(r.tape, parts.v, parts.d, parts.touched, kind, 0, 0,
                                      &parts.stats);
    EXPECT_EQ(full.stats.reverseSegsRun, 2u);
    EXPECT_EQ(parts.stats.reverseSegsRun, 1u);
    for (int l = 0; l < full.W; ++l) {
      Grad g = handGrad(Recorded::lx(l), Recorded::ly(l), Recorded::lz(l));
      EXPECT_NEAR(full.adjoint(r.x, l), g.dx, 1e-12);
      EXPECT_EQ(parts.adjoint(r.x, l), full.adjoint(r.x, l));
      EXPECT_EQ(parts.adjoint(r.y, l), full.adjoint(r.y, l));
      EXPECT_EQ(parts.adjoint(r.z, l), full.adjoint(r.z, l));
    }
  }
}

TEST_F(Replay, RangeReverseClearsStalePlanesAndEndsStale)
{
  Recorded r(true);
  Workspace ws(r.tape, CVORXNG_WS_ScalarF64);
  r.setInputs(ws);
  ws.forward();
  ws.touchedByte(r.x) = 1;  // left over from an earlier sweep
  CVORXNG_Ctl_ReverseRange(r.tape, ws.v, ws.d, ws.touched, 0, 1, &ws.stats);
  EXPECT_EQ(ws.touchedByte(r.x), 0);
  EXPECT_EQ(ws.planeState(), 2);
  EXPECT_EQ(ws.stats.reverseSegsRun, 2u);

  // Seeded sweep over both segments: accumulates like the no-clear form.
  ws.beginSeeding();
  ws.seedAll(r.f, 2.0);
  CVORXNG_Ctl_ReverseRangeSeededWS(r.tape, ws.v, ws.d, ws.touched, CVORXNG_WS_ScalarF64, 0, 1,
                                   &ws.stats);
  Grad g = handGrad(Recorded::lx(0), Recorded::ly(0), Recorded::lz(0));
  EXPECT_NEAR(ws.adjoint(r.z), 2.0 * g.dz, 1e-12);
  EXPECT_EQ(ws.planeState(), 1);
}

// An adjoint tap t of t = x - 10, with a checkpoint behind it, and what the
// output reads of it.
struct TapCase {
  const char* name;
  enum Body { NegTimesZero, PlusConstant, Unread } body;
  bool signallingSeed;  // the output's seed 0x7FF0000000000001 (0x7F800001), else +1
  uint64_t want64;      // the tap's and x's adjoint after the whole-tape reverse
  uint32_t want32;      // the same in single precision
};

// +0 flows on from a tap reset to +0 where -0 would reach an untouched one;
// a signalling seed added to the reset tap's +0 is quieted.
const TapCase kTapCases[] = {
    {"m = (-t) * 0, seed +1", TapCase::NegTimesZero, false, 0, 0},
    {"m = t + 1.57, signalling seed", TapCase::PlusConstant, true, 0x7FF8000000000001ull, 0x7FC00001u},
    {"m = 2 * x, the tap unread", TapCase::Unread, false, 0x4000000000000000ull, 0x40000000u},
};

// A recording that a checkpoint cuts in two, freed with its owner.
struct TwoSegmentRecording {
  CVORXNG_Tape* tape = nullptr;
  uint64_t lastSegment = 0;
  TwoSegmentRecording() = default;
  TwoSegmentRecording(const TwoSegmentRecording&) = delete;
  TwoSegmentRecording& operator=(const TwoSegmentRecording&) = delete;
  void stop()
  {
    tape = CVORXNG_Ctl_StopRecording();
    lastSegment = CVORXNG_Ctl_TapeCheckPointCount(tape);
  }
  ~TwoSegmentRecording() { CVORXNG_Ctl_FreeTape(tape); }
};

// An output's seed: +1, or the signalling NaN 0x7FF0000000000001
// (0x7F800001 in single precision).
uint64_t outputSeed(const Workspace& ws, bool signalling)
{
  return signalling ? (ws.f32 ? 0x7F800001ull : 0x7FF0000000000001ull)
                    : (ws.f32 ? 0x3F800000ull : 0x3FF0000000000000ull);
}

struct TapRecording : TwoSegmentRecording {
  uint64_t wx = 0, wt = 0, wm = 0;
  explicit TapRecording(TapCase::Body body)
  {
    static double x, t, n, m;
    x = 3.0;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    CVORXNG_Stc(&x, &t, 10.0);
    t = x - 10.0;
    wt = CVORXNG_MarkAdjointTap(&t);
    CVORXNG_CheckPoint();
    if (body == TapCase::NegTimesZero) {
      CVORXNG_Nt(&t, &n);
      n = -t;
      CVORXNG_Mtc(&n, &m, 0.0);
      m = n * 0.0;
    } else if (body == TapCase::PlusConstant) {
      CVORXNG_Atc(&t, &m, 1.57);
      m = t + 1.57;
    } else {
      CVORXNG_Mtc(&x, &m, 2.0);
      m = x * 2.0;
    }
    wm = CVORXNG_MarkAsOutput(&m);
    stop();
  }
};

// The whole-tape reverse and the range reverse over every segment give the
// same bits on every kind, for x and for the tap; the no-clear range reverse
// does on the scalar kind and, on the others, once the caller has zeroed the
// untouched taps (as the block replay does), and otherwise stores the tap's
// first contribution as it comes (-0, a signalling NaN), as the seeded range
// reverse does on every kind.
TEST_F(Replay, AdjointTapsGiveTheWholeTapeBitsUnderTheRangeReverseOnEveryKind)
{
  enum Entry { Whole, Range, NoClear, NoClearTapsZeroed, Seeded, EntryCount };
  const char* const names[EntryCount] = {"ReverseWS", "ReverseRangeWS", "ReverseRangeNoClearWS",
                                         "ReverseRangeNoClearWS after zeroing the taps",
                                         "ReverseRangeSeededWS"};
  for (const TapCase& c : kTapCases) {
    TapRecording r(c.body);
    ASSERT_NE(r.tape, nullptr);
    ASSERT_EQ(r.lastSegment, 1u) << "the checkpoint cuts the tape in two";
    for (int kind = 0; kind < 8; ++kind) {
      for (int e = 0; e < EntryCount; ++e) {
        SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", " << names[e]);
        Workspace ws(r.tape, kind);
        ws.setAll(r.wx, 3.0);
        ws.forward();
        // What an earlier sweep may have left in the cells.
        for (int l = 0; l < ws.W; ++l) {
          ws.setRawAdjoint(r.wt, l, 12345.0);
          ws.setRawAdjoint(r.wx, l, 777.0);
        }
        ws.beginSeeding();
        const uint64_t seed = outputSeed(ws, c.signallingSeed);
        ws.seedBitsAll(r.wm, seed);
        if (e == NoClearTapsZeroed) {
          ws.touchedByte(r.wt) = 1;
          for (int l = 0; l < ws.W; ++l) ws.setRawAdjoint(r.wt, l, 0.0);
        }
        if (e == Whole) CVORXNG_Ctl_ReverseWS(r.tape, ws.v, ws.d, ws.touched, kind, &ws.stats);
        if (e == Range) CVORXNG_Ctl_ReverseRangeWS(r.tape, ws.v, ws.d, ws.touched, kind, 0, 1, &ws.stats);
        if (e == NoClear || e == NoClearTapsZeroed)
          CVORXNG_Ctl_ReverseRangeNoClearWS(r.tape, ws.v, ws.d, ws.touched, kind, 0, 1, &ws.stats);
        if (e == Seeded) CVORXNG_Ctl_ReverseRangeSeededWS(r.tape, ws.v, ws.d, ws.touched, kind, 0, 1, &ws.stats);
        // The no-clear sweep leaves the taps of kinds 1-7 to the caller, the
        // seeded one those of every kind.
        const bool leftAlone = (e == NoClear && kind != CVORXNG_WS_ScalarF64) || e == Seeded;
        const uint64_t zero = 0, negativeZero = ws.f32 ? 0x80000000ull : 0x8000000000000000ull;
        const uint64_t wantX = ws.f32 ? c.want32 : c.want64;
        uint64_t wantTap = c.body == TapCase::Unread ? zero : wantX;
        if (leftAlone && c.body != TapCase::Unread) wantTap = c.signallingSeed ? seed : negativeZero;
        EXPECT_EQ(ws.touchedByte(r.wt), leftAlone && c.body == TapCase::Unread ? 0 : 1);
        for (int l = 0; l < ws.W; ++l) {
          EXPECT_EQ(ws.adjointBits(r.wt, l), wantTap) << "the tap, lane " << l;
          EXPECT_EQ(ws.adjointBits(r.wx, l), c.body == TapCase::Unread ? wantX : wantTap)
              << "x, lane " << l;
        }
      }
    }
  }
}

// Two outputs a checkpoint parts, one of them left unseeded: what the
// unseeded output passes on to x meets what the seeded one passes.
struct UnseededOutputCase {
  const char* name;
  enum Body { NegatedAndSquare, PlusConstantThenTwice } body;
  bool signallingSeed;  // the seeded output's seed 0x7FF0000000000001 (0x7F800001), else +1
  // x's adjoint where the unseeded output starts from +0 (the whole-tape
  // reverse), and where nothing starts it (it passes nothing on).
  uint64_t want64, asItComes64;
  uint32_t want32, asItComes32;
  bool unseededInFirstStretch;
};

// -x passes -0 from the unseeded output's +0, where x would otherwise stay
// untouched (+0); 2x passes +0, to which the signalling seed is added (and
// quieted), where the seed would otherwise be stored as it comes.
const UnseededOutputCase kUnseededOutputCases[] = {
    {"y1 = -x unseeded | y2 = q * q seeded +1", UnseededOutputCase::NegatedAndSquare, false,
     0x8000000000000000ull, 0, 0x80000000u, 0, true},
    {"y2 = x + 1.57 seeded signalling | y1 = 2x unseeded",
     UnseededOutputCase::PlusConstantThenTwice, true, 0x7FF8000000000001ull,
     0x7FF0000000000001ull, 0x7FC00001u, 0x7F800001u, false},
};

struct UnseededOutputRecording : TwoSegmentRecording {
  uint64_t wx = 0, wq = 0, seeded = 0, unseeded = 0;
  explicit UnseededOutputRecording(UnseededOutputCase::Body body)
  {
    static double x, q, y1, y2;
    x = 0.5;
    q = 3.0;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    wq = CVORXNG_MarkAsInput(&q);
    if (body == UnseededOutputCase::NegatedAndSquare) {
      CVORXNG_Nt(&x, &y1);
      y1 = -x;
      unseeded = CVORXNG_MarkAsOutput(&y1);
      CVORXNG_CheckPoint();
      CVORXNG_Mtt(&q, &q, &y2);
      y2 = q * q;
      seeded = CVORXNG_MarkAsOutput(&y2);
    } else {
      CVORXNG_Atc(&x, &y2, 1.57);
      y2 = x + 1.57;
      seeded = CVORXNG_MarkAsOutput(&y2);
      CVORXNG_CheckPoint();
      CVORXNG_Mtc(&x, &y1, 2.0);
      y1 = x * 2.0;
      unseeded = CVORXNG_MarkAsOutput(&y1);
    }
    stop();
  }
};

// An output nothing seeded starts from +0 under the whole-tape reverse and
// the range reverse, over every segment at once or a later stretch first and
// the rest after it with the no-clear form, on every kind. The no-clear and
// seeded range reverses leave it to the caller: nothing passes on from it
// unless the caller seeds it with +0. A range reverse that ends before the
// output's segment leaves it alone.
TEST_F(Replay, UnseededOutputsGiveTheWholeTapeBitsUnderTheRangeReverseOnEveryKind)
{
  enum Entry { Whole, Range, LaterStretchFirst, NoClear, NoClearSeededZero, Seeded, FirstStretch,
               EntryCount };
  const char* const names[EntryCount] = {
      "ReverseWS", "ReverseRangeWS", "ReverseRangeWS over 1, then ReverseRangeNoClearWS over 0",
      "ReverseRangeNoClearWS", "ReverseRangeNoClearWS after seeding the output with +0",
      "ReverseRangeSeededWS", "ReverseRangeWS over 0"};
  for (const UnseededOutputCase& c : kUnseededOutputCases) {
    UnseededOutputRecording r(c.body);
    ASSERT_NE(r.tape, nullptr);
    ASSERT_EQ(r.lastSegment, 1u) << "the checkpoint cuts the tape in two";
    for (int kind = 0; kind < 8; ++kind) {
      for (int e = 0; e < EntryCount; ++e) {
        SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", " << names[e]);
        Workspace ws(r.tape, kind);
        ws.setAll(r.wx, 0.5);
        ws.setAll(r.wq, 3.0);
        ws.forward();
        // What an earlier sweep may have left in the cells.
        for (int l = 0; l < ws.W; ++l) {
          ws.setRawAdjoint(r.unseeded, l, 12345.0);
          ws.setRawAdjoint(r.wx, l, 777.0);
          ws.setRawAdjoint(r.wq, l, 555.0);
        }
        ws.beginSeeding();
        ws.seedBitsAll(r.seeded, outputSeed(ws, c.signallingSeed));
        if (e == NoClearSeededZero) ws.seedBitsAll(r.unseeded, 0);
        const auto range = [&](auto entry, uint64_t first, uint64_t last) {
          entry(r.tape, ws.v, ws.d, ws.touched, kind, first, last, &ws.stats);
        };
        if (e == Whole) CVORXNG_Ctl_ReverseWS(r.tape, ws.v, ws.d, ws.touched, kind, &ws.stats);
        if (e == Range) range(CVORXNG_Ctl_ReverseRangeWS, 0, 1);
        if (e == LaterStretchFirst) {
          range(CVORXNG_Ctl_ReverseRangeWS, 1, 1);
          range(CVORXNG_Ctl_ReverseRangeNoClearWS, 0, 0);
        }
        if (e == NoClear || e == NoClearSeededZero) range(CVORXNG_Ctl_ReverseRangeNoClearWS, 0, 1);
        if (e == Seeded) range(CVORXNG_Ctl_ReverseRangeSeededWS, 0, 1);
        if (e == FirstStretch) range(CVORXNG_Ctl_ReverseRangeWS, 0, 0);

        const bool leftAlone = e == NoClear || e == Seeded;
        uint64_t wantX = leftAlone ? (ws.f32 ? c.asItComes32 : c.asItComes64)
                                   : (ws.f32 ? c.want32 : c.want64);
        if (e == FirstStretch && !c.unseededInFirstStretch) {
          // The stretch holds the signalling seed's rule alone.
          wantX = ws.f32 ? c.asItComes32 : c.asItComes64;
          EXPECT_EQ(ws.touchedByte(r.unseeded), 0) << "an output after the range";
          for (int l = 0; l < ws.W; ++l) EXPECT_EQ(ws.rawAdjoint(r.unseeded, l), 12345.0);
        }
        const bool squareRun = c.body == UnseededOutputCase::NegatedAndSquare && e != FirstStretch;
        for (int l = 0; l < ws.W; ++l) {
          EXPECT_EQ(ws.adjointBits(r.wx, l), wantX) << "x, lane " << l;
          EXPECT_EQ(ws.adjoint(r.wq, l), squareRun ? 6.0 : 0.0) << "q, lane " << l;
        }
      }
    }
  }
}

TEST_F(Replay, InvalidRequestsTouchNothing)
{
  Recorded r;
  Workspace ws(r.tape, CVORXNG_WS_ScalarF64);
  r.setInputs(ws);
  for (int kind : {-1, 8, 9, 100}) {
    CVORXNG_Ctl_ForwardWS(r.tape, ws.v, ws.d, ws.touched, kind, nullptr);
    CVORXNG_Ctl_ReverseWS(r.tape, ws.v, ws.d, ws.touched, kind, nullptr);
  }
  CVORXNG_Ctl_Forward(nullptr, ws.v, ws.d, ws.touched, nullptr);
  CVORXNG_Ctl_Forward(r.tape, nullptr, ws.d, ws.touched, nullptr);
  CVORXNG_Ctl_Reverse(r.tape, ws.v, nullptr, ws.touched, nullptr);
  CVORXNG_Ctl_Reverse(r.tape, ws.v, ws.d, nullptr, nullptr);
  CVORXNG_Ctl_ReverseRange(r.tape, ws.v, ws.d, ws.touched, 1, 0, nullptr);
  CVORXNG_Ctl_ReverseRangeNoClear(r.tape, ws.v, ws.d, ws.touched, 0, 1, nullptr);
  EXPECT_EQ(ws.value(r.f), 0.0);
  EXPECT_EQ(ws.planeState(), 0);

  // A forward without planes works and marks nothing.
  CVORXNG_Ctl_Forward(r.tape, ws.v, ws.d, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(ws.value(r.f), plainF(1.3, 0.7, 2.1));
}

// A value table without a bank the tape uses (the constant pool, or every
// bank) makes every replay a no-op instead of a crash.
TEST_F(Replay, TablesLackingABankTheTapeUsesTouchNothing)
{
  Recorded r;
  ASSERT_GT(CVORXNG_Ctl_TapeConstantsCount(r.tape), 0u);
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_ScalarF32}) {
    Workspace ws(r.tape, kind);
    r.setInputs(ws);
    CVORXNG_BankTable none = {};
    CVORXNG_BankTable noPool;
    std::memcpy(noPool, ws.v, sizeof noPool);
    noPool[0] = nullptr;
    for (void* const* v : {static_cast<void* const*>(none), static_cast<void* const*>(noPool)}) {
      CVORXNG_Ctl_ForwardWS(r.tape, v, ws.d, ws.touched, kind, &ws.stats);
      CVORXNG_Ctl_ForwardRangeWS(r.tape, v, ws.d, ws.touched, kind, 0, 0, &ws.stats);
      CVORXNG_Ctl_ReverseWS(r.tape, v, ws.d, ws.touched, kind, &ws.stats);
      CVORXNG_Ctl_ReverseRangeNoClearWS(r.tape, v, ws.d, ws.touched, kind, 0, 0, &ws.stats);
      CVORXNG_Ctl_ReverseRangeSeededWS(r.tape, v, ws.d, ws.touched, kind, 0, 0, &ws.stats);
      if (kind == CVORXNG_WS_ScalarF64) {
        CVORXNG_Ctl_Forward(r.tape, v, ws.d, ws.touched, &ws.stats);
        CVORXNG_Ctl_ForwardWithIntermediateBump(r.tape, v, ws.d, ws.touched, r.f, 1.0, &ws.stats);
        CVORXNG_Ctl_ForwardPartialWS(r.tape, v, ws.d, ws.touched, kind, nullptr, 0, &ws.stats);
      }
    }
    EXPECT_EQ(ws.value(r.f), 0.0) << kind;
    EXPECT_EQ(ws.planeState(), 0) << kind;
  }
}

TEST_F(Replay, StatisticsGettersReadTheRecord)
{
  CVORXNG_ReplayStats s;
  std::memset(&s, 0, sizeof s);
  s.forwardUsedCompiled = 1;
  s.reversePrecondViolations = 7;
  s.reverseSegsRun = 3;
  s.reverseSegsSkipped = 4;
  s.forwardSegsRun = 5;
  s.forwardSegsSkipped = 6;
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&s), 1);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&s), 0);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReversePrecondViolations(&s), 7u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(&s), 3u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsSkipped(&s), 4u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardSegsRun(&s), 5u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardSegsSkipped(&s), 6u);
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseSegsRun(nullptr), 0u);
}

// --- print marks -----------------------------------------------------------

std::vector<CVORXNG_PrintEvent> events;
void collect(const CVORXNG_PrintEvent* e) { events.push_back(*e); }

struct ReplayPrintMarks : Replay {
  void SetUp() override
  {
    Replay::SetUp();
    events.clear();
    CVORXNG_Ctl_SetPrintHandler(collect);
  }
  void TearDown() override
  {
    CVORXNG_Ctl_SetPrintHandler(nullptr);
    CVORXNG_Ctl_SetPrintEnabled(1);
  }
};

TEST_F(ReplayPrintMarks, ScalarReplaysReportValuesAndAdjointContributions)
{
  Recorded r(false, "t1");
  ASSERT_EQ(CVORXNG_Ctl_GetPrintMarkCount(r.tape), 1u);
  Workspace ws(r.tape, CVORXNG_WS_ScalarF64);
  r.setInputs(ws);
  ws.forward();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, 0u);
  EXPECT_STREQ(events[0].label, "t1");
  EXPECT_EQ(events[0].value, 1.3 * 0.7);
  EXPECT_EQ(events[0].increment, 0.0);
  EXPECT_EQ(events[0].opPosition, 0u) << "t1 is the first entry";

  events.clear();
  ws.beginSeeding();
  ws.seed(r.f, 0, 1.0);
  ws.reverse();
  // t1 receives once, from t3 = t1 + t2.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, 1u);
  // adj(t3) = adj(t6) * t5 = (y - z) / (x + 2).
  EXPECT_NEAR(events[0].value, (0.7 - 2.1) / (1.3 + 2.0), 1e-15);
  EXPECT_EQ(events[0].increment, events[0].value);
}

TEST_F(ReplayPrintMarks, WideKindsAndTheSwitchSilenceEvents)
{
  Recorded r(false, nullptr);
  Workspace wide(r.tape, CVORXNG_WS_Avx2F64);
  r.setInputs(wide);
  wide.forward();
  EXPECT_TRUE(events.empty());

  Recorded marked(false, "t1");
  Workspace w2(marked.tape, CVORXNG_WS_Avx2F64);
  marked.setInputs(w2);
  w2.forward();
  EXPECT_TRUE(events.empty()) << "only the scalar-f64 interpreters report";

  CVORXNG_Ctl_SetPrintEnabled(0);
  Workspace w0(marked.tape, CVORXNG_WS_ScalarF64);
  marked.setInputs(w0);
  w0.forward();
  EXPECT_TRUE(events.empty());
  EXPECT_DOUBLE_EQ(w0.value(marked.f), plainF(1.3, 0.7, 2.1));
}

TEST_F(ReplayPrintMarks, EventsCarryTheSourceLocationOfTheWritingEntry)
{
  CVORXNG_SourceLocation loc{};
  loc.file = "desk.cpp";
  loc.line = 17;
  loc.function = "hedge";
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
  double x = 2.0, y = 3.0, t, u;
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  uint64_t wx = CVORXNG_MarkAsInput(&x), wy = CVORXNG_MarkAsInput(&y);
  CVORXNG_Att(&x, &y, &u);  // no location
  u = x + y;
  CVORXNG_Mtt_DBG(&u, &x, &t, &loc);
  t = u * x;
  CVORXNG_MarkAsPrint(&t, "t");
  CVORXNG_MarkAsPrint(&u, nullptr);
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  Workspace ws(tape, CVORXNG_WS_ScalarF64);
  ws.setValue(wx, 0, 2.0);
  ws.setValue(wy, 0, 3.0);
  ws.forward();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].label, nullptr);
  EXPECT_EQ(events[0].location, nullptr);
  EXPECT_EQ(events[0].value, 5.0);
  EXPECT_STREQ(events[1].label, "t");
  ASSERT_NE(events[1].location, nullptr);
  EXPECT_STREQ(events[1].location->file, "desk.cpp");
  EXPECT_EQ(events[1].location->line, 17u);
  EXPECT_EQ(events[1].value, 10.0);
  EXPECT_EQ(events[1].opPosition, 16u);
  CVORXNG_Ctl_FreeTape(tape);
}

// --- threads ---------------------------------------------------------------

TEST_F(Replay, ThreadsReplayOneTapeEachWithItsOwnWorkspace)
{
  Recorded r;
  const int kThreads = 8, kRounds = 50;
  auto work = [&](int id, std::vector<double>* out) {
    int kind = f64Kinds()[id % 4];
    Workspace ws(r.tape, kind);
    for (int round = 0; round < kRounds; ++round) {
      double shift = 0.01 * (id * kRounds + round);
      r.setInputs(ws, shift, -shift, shift);
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(r.f, 1.0);
      ws.reverse();
      for (int l = 0; l < ws.W; ++l) {
        out->push_back(ws.value(r.f, l));
        out->push_back(ws.adjoint(r.x, l));
        out->push_back(ws.adjoint(r.z, l));
      }
    }
  };
  std::vector<std::vector<double>> alone(kThreads), together(kThreads);
  for (int i = 0; i < kThreads; ++i) work(i, &alone[i]);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i, &together[i]);
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(alone[i].size(), together[i].size());
    EXPECT_EQ(std::memcmp(alone[i].data(), together[i].data(), alone[i].size() * 8), 0)
        << "thread " << i;
  }
}

}  // namespace
