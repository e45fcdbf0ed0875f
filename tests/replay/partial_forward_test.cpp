// Partial forward replays and the intermediate bump against full replays.
#include <gtest/gtest.h>

#include <vector>

#include "replay/hand_tape.h"

using namespace handtape;
using testws::Workspace;

namespace {

constexpr uint32_t D = 7;

//   segment 0: a = x * y
//   segment 1: b = exp(z)      (z created here)
//   segment 2: c = a + 1       (imports a from segment 0)
//   segment 3: e = b + w * 3   (w created here, imports b from segment 1)
struct Chain {
  HandTape h;
  VarIdx x, y, z, w, a, b, c, d, e;
  Chain()
  {
    x = h.slot(D);
    y = h.slot(D);
    a = h.slot(D);
    h.op(CVORXNG_Op_MulTT, a, x, y);
    h.t.checkPoint();
    z = h.slot(D);
    b = h.slot(D);
    h.op(CVORXNG_Op_ExpT, b, z);
    h.t.checkPoint();
    c = h.slot(D);
    h.op(CVORXNG_Op_AddTT, c, a, h.constant(1.0));
    h.t.checkPoint();
    w = h.slot(D);
    d = h.slot(D);
    e = h.slot(D);
    h.op(CVORXNG_Op_MulTT, d, w, h.constant(3.0));
    h.op(CVORXNG_Op_AddTT, e, b, d);
    h.t.addOutput(c);
    h.t.addOutput(e);
  }
  std::vector<VarIdx> all() const { return {a, b, c, d, e}; }
  void fill(Workspace& ws, double shift) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.5 + l + shift);
      ws.setValue(y, l, -0.5 + shift);
      ws.setValue(z, l, 0.25 * l + shift);
      ws.setValue(w, l, 2.0 - l + shift);
    }
  }
};

TEST(PartialForward, OnlyDependentSegmentsRunAndGiveTheFullReplaysValues)
{
  for (int kind : {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_Arm64F64}) {
    Chain ch;
    struct Change {
      VarIdx word;
      uint64_t run;
    };
    const Change changes[] = {{ch.x, 2}, {ch.y, 2}, {ch.z, 2}, {ch.w, 1}};
    for (const Change& chg : changes) {
      Workspace ws(ch.h.handle(), kind), full(ch.h.handle(), kind);
      ch.fill(ws, 0.0);
      ws.forward();
      // New value for the changed input only.
      ch.fill(full, 0.0);
      for (int l = 0; l < ws.W; ++l) {
        ws.setValue(chg.word, l, 0.75 - l);
        full.setValue(chg.word, l, 0.75 - l);
      }
      full.forward();
      CVORXNG_Ctl_ForwardPartialWS(ch.h.handle(), ws.v, ws.d, ws.touched, kind, &chg.word, 1,
                                   &ws.stats);
      EXPECT_EQ(CVORXNG_Ctl_WSLastForwardSegsRun(&ws.stats), chg.run) << kind << " " << chg.word;
      EXPECT_EQ(CVORXNG_Ctl_WSLastForwardSegsSkipped(&ws.stats), 4 - chg.run);
      EXPECT_EQ(ws.planeState(), 2);
      for (VarIdx r : ch.all())
        for (int l = 0; l < ws.W; ++l)
          EXPECT_EQ(bitsOf(ws.value(r, l)), bitsOf(full.value(r, l))) << r << " lane " << l;
    }
  }
}

TEST(PartialForward, EmptyListsConstantsAndFallbacks)
{
  Chain ch;
  CVORXNG_Tape* t = ch.h.handle();
  Workspace ws(t, CVORXNG_WS_ScalarF64);
  ch.fill(ws, 0.0);
  CVORXNG_Ctl_ForwardPartialWS(t, ws.v, ws.d, ws.touched, ws.kind, nullptr, 5, &ws.stats);
  EXPECT_EQ(ws.stats.forwardSegsRun, 0u);
  EXPECT_EQ(ws.stats.forwardSegsSkipped, 4u);
  EXPECT_EQ(ws.planeState(), 2) << "planes are marked stale even when nothing runs";
  EXPECT_EQ(ws.value(ch.a), 0.0);
  const uint64_t constant = ch.h.constant(3.0);
  CVORXNG_Ctl_ForwardPartialWS(t, ws.v, ws.d, ws.touched, ws.kind, &constant, 1, &ws.stats);
  EXPECT_EQ(ws.stats.forwardSegsRun, 0u) << "a constant marks nothing";

  // Kinds without a partial path replay in full.
  for (int kind : {CVORXNG_WS_Avx512F64, CVORXNG_WS_ScalarF32}) {
    Workspace other(t, kind);
    ch.fill(other, 0.0);
    CVORXNG_Ctl_ForwardPartialWS(t, other.v, other.d, other.touched, kind, &ch.w, 1, &other.stats);
    EXPECT_EQ(other.stats.forwardSegsRun, 4u);
    EXPECT_EQ(other.stats.forwardSegsSkipped, 0u);
    EXPECT_NE(other.value(ch.a), 0.0) << "the full forward ran";
  }
  CVORXNG_ReplayStats stats = {};
  CVORXNG_Ctl_ForwardPartialWS(t, ws.v, ws.d, ws.touched, 9, &ch.w, 1, &stats);
  EXPECT_EQ(stats.forwardSegsRun, 4u) << "an unknown kind sets the fallback statistics";
  CVORXNG_Ctl_ForwardPartialWS(nullptr, ws.v, ws.d, ws.touched, 0, &ch.w, 1, &stats);

  // A tape with print marks always replays in full.
  ch.h.t.addPrintMark(ch.c, "c", nullptr);
  ch.h.t.closePrintMarks();
  CVORXNG_Ctl_SetPrintEnabled(0);
  CVORXNG_Ctl_ForwardPartialWS(t, ws.v, ws.d, ws.touched, ws.kind, &ch.w, 1, &ws.stats);
  CVORXNG_Ctl_SetPrintEnabled(1);
  EXPECT_EQ(ws.stats.forwardSegsRun, 4u);
}

TEST(PartialForward, TheIntermediateBumpForcesOneResult)
{
  Chain ch;
  CVORXNG_Tape* t = ch.h.handle();
  Workspace plain(t, CVORXNG_WS_ScalarF64), bumped(t, CVORXNG_WS_ScalarF64);
  ch.fill(plain, 0.0);
  plain.forward();
  const double a = plain.value(ch.a);
  struct Case {
    uint64_t word;
    double value;
    bool changes;
  };
  for (Case c : {Case{ch.a, a, false}, Case{ch.x, 42.0, false}, Case{0, 42.0, false},
                 Case{ch.a, 10.0, true}}) {
    ch.fill(bumped, 0.0);
    bumped.stats.forwardUsedCompiled = 7;
    CVORXNG_Ctl_ForwardWithIntermediateBump(t, bumped.v, bumped.d, bumped.touched, c.word,
                                            c.value, &bumped.stats);
    EXPECT_EQ(bumped.stats.forwardUsedCompiled, 0);
    EXPECT_EQ(bumped.planeState(), 2);
    if (c.changes) {
      EXPECT_EQ(bumped.value(ch.a), 10.0);
      EXPECT_EQ(bumped.value(ch.c), 11.0) << "later entries read the forced value";
    } else {
      for (VarIdx r : ch.all()) EXPECT_EQ(bitsOf(bumped.value(r)), bitsOf(plain.value(r)));
    }
  }
}

}  // namespace
