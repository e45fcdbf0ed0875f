// The forward and reverse interpreters on hand-built tapes: the meaning of
// each opcode in every lane of every double-precision kind, the adjoint rules
// with their zero guard, ties and kinks, the select pairs and the
// constant-array reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "replay/hand_tape.h"
#include "replay/replay.h"

using namespace handtape;
using testws::Workspace;
using testws::f64Kinds;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

constexpr uint32_t D = 7, I = 15, B = 13;  // per-lane double, integer and bool banks

struct OpCase {
  uint32_t op;
  uint32_t operandBank;
  uint64_t a, b;  // operand bits
  uint32_t resultBank;
  uint64_t expected;  // result bits (a bool result reads 1.0 or 0.0)
};

uint64_t db(double x) { return bitsOf(x); }
uint64_t ib(int64_t x) { return uint64_t(x); }

const OpCase kForwardCases[] = {
    {CVORXNG_Op_MaxTT, D, db(kNaN), db(1), D, db(kNaN)},
    {CVORXNG_Op_MaxTT, D, db(1), db(kNaN), D, db(1)},
    {CVORXNG_Op_MaxTT, D, db(-0.0), db(0.0), D, db(-0.0)},
    {CVORXNG_Op_MinTT, D, db(kNaN), db(1), D, db(kNaN)},
    {CVORXNG_Op_MinTT, D, db(1), db(kNaN), D, db(1)},
    {CVORXNG_Op_MinTT, D, db(0.0), db(-0.0), D, db(0.0)},
    {CVORXNG_Op_CmpNE, D, db(kNaN), db(kNaN), D, db(1)},
    {CVORXNG_Op_CmpNE, D, db(1), db(kNaN), B, db(1)},
    {CVORXNG_Op_CmpNE, D, db(2), db(2), B, db(0)},
    {CVORXNG_Op_CmpEQ, D, db(kNaN), db(kNaN), D, db(0)},
    {CVORXNG_Op_CmpLT, D, db(kNaN), db(1), B, db(0)},
    {CVORXNG_Op_CmpLE, D, db(1), db(1), B, db(1)},
    {CVORXNG_Op_CmpGT, D, db(-1), db(-2), D, db(1)},
    {CVORXNG_Op_CmpGE, D, db(-3), db(-2), D, db(0)},
    {CVORXNG_Op_BoolNot, D, db(kNaN), 0, B, db(0)},
    {CVORXNG_Op_BoolAnd, D, db(kNaN), db(1), B, db(1)},
    {CVORXNG_Op_BoolOr, D, db(0.0), db(-0.0), B, db(0)},
    {CVORXNG_Op_BoolXor, D, db(1), db(0), B, db(1)},
    {CVORXNG_Op_IsNan, D, db(kNaN), 0, B, db(1)},
    {CVORXNG_Op_IsFinite, D, db(kInf), 0, B, db(0)},
    {CVORXNG_Op_IsFinite, D, db(-1e308), 0, D, db(1)},
    {CVORXNG_Op_IsInf, D, db(-kInf), 0, B, db(1)},
    {CVORXNG_Op_NegT, D, db(0.0), 0, D, db(-0.0)},
    {CVORXNG_Op_AbsT, D, db(-0.0), 0, D, db(0.0)},
    {CVORXNG_Op_AbsT, D, db(-kNaN), 0, D, db(kNaN) & ~(uint64_t(1) << 63)},
    {CVORXNG_Op_SqrtT, D, db(2.0), 0, D, db(std::sqrt(2.0))},
    {CVORXNG_Op_DivTT, D, db(1.0), db(0.0), D, db(kInf)},
    {CVORXNG_Op_FloorT, D, db(-1.5), 0, D, db(-2)},
    {CVORXNG_Op_CeilT, D, db(-1.5), 0, D, db(-1)},
    {CVORXNG_Op_TruncT, D, db(-1.5), 0, D, db(-1)},
    {CVORXNG_Op_CopyT, B, 1, 0, D, db(1.0)},
    {CVORXNG_Op_iIntTrunc, D, db(7.9), 0, I, ib(7)},
    {CVORXNG_Op_iIntTrunc, D, db(-7.9), 0, I, ib(-7)},
    {CVORXNG_Op_iIntTrunc, D, db(1e19), 0, I, ib(INT64_MIN)},
    {CVORXNG_Op_iIntTrunc, D, db(kNaN), 0, I, ib(INT64_MIN)},
    {CVORXNG_Op_iIntTrunc, D, db(-9223372036854775808.0), 0, I, ib(INT64_MIN)},
    {CVORXNG_Op_iIntRound, D, db(2.5), 0, I, ib(3)},
    {CVORXNG_Op_iIntRound, D, db(-2.5), 0, I, ib(-3)},
    {CVORXNG_Op_iIntRound, D, db(kNaN), 0, I, ib(0)},
    {CVORXNG_Op_iIntRound, D, db(1e300), 0, I, ib(INT64_MAX)},
    {CVORXNG_Op_iIntRound, D, db(-1e300), 0, I, ib(INT64_MIN)},
    {CVORXNG_Op_iIntAdd, I, ib(INT64_MAX), ib(1), I, ib(INT64_MIN)},
    {CVORXNG_Op_iIntSub, I, ib(INT64_MIN), ib(1), I, ib(INT64_MAX)},
    {CVORXNG_Op_iIntMul, I, ib(3037000500), ib(3037000500), I, ib(int64_t(9223372037000250000ull))},
    {CVORXNG_Op_iIntCmpLT, I, ib(-1), ib(0), B, db(1)},
    {CVORXNG_Op_iIntCmpGT, I, ib(-1), ib(0), B, db(0)},
    {CVORXNG_Op_iIntCmpEQ, I, ib(5), ib(5), D, db(1)},
    {CVORXNG_Op_iIntToDouble, I, ib((int64_t(1) << 53) + 1), 0, D, db(9007199254740992.0)},
    {CVORXNG_Op_Log1pT, D, db(1e-10), 0, D, db(std::log1p(1e-10))},
    {CVORXNG_Op_Expm1T, D, db(1e-10), 0, D, db(std::expm1(1e-10))},
};

uint64_t laneBits(const Workspace& ws, VarIdx w, int lane)
{
  if ((w & 11) == 9) return bitsOf(ws.value(w, lane));
  return ws.valueBits(w, lane);
}

TEST(ForwardInterpreter, OpcodesMeanTheSameInEveryLaneOfEveryKind)
{
  for (const OpCase& c : kForwardCases) {
    HandTape h;
    VarIdx a = h.slot(c.operandBank), b = h.slot(c.operandBank), r = h.slot(c.resultBank);
    h.op(c.op, r, a, b);
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      for (int l = 0; l < ws.W; ++l) {
        if (c.operandBank == B) {
          ws.setValue(a, l, double(c.a));
          ws.setValue(b, l, double(c.b));
        } else {
          ws.setInt(a, l, int64_t(c.a));
          ws.setInt(b, l, int64_t(c.b));
        }
      }
      ws.forward();
      for (int l = 0; l < ws.W; ++l)
        EXPECT_EQ(laneBits(ws, r, l), c.expected)
            << "op " << c.op << " kind " << kind << " lane " << l;
    }
  }
}

TEST(ForwardInterpreter, LanesComputeIndependentlyAndSharedBanksHoldLaneZero)
{
  HandTape h;
  VarIdx x = h.slot(D), s = h.slot(3), perLane = h.slot(D), shared = h.slot(3), flag = h.slot(B);
  h.op(CVORXNG_Op_MulTT, perLane, x, s);    // per-lane result from a shared operand
  h.op(CVORXNG_Op_AddTT, shared, x, s);     // shared result: lane 0 only
  h.op(CVORXNG_Op_CmpLT, flag, x, s);       // per-lane bool result, one byte per lane
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    ws.setValue(s, 0, 2.0);
    for (int l = 0; l < ws.W; ++l) ws.setValue(x, l, 1.0 + l);
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      EXPECT_EQ(ws.value(perLane, l), 2.0 * (1.0 + l));
      EXPECT_EQ(ws.vStore[B][(flag >> 4) * ws.W + l], l < 1 ? 1 : 0);
    }
    EXPECT_EQ(ws.value(shared), 3.0);
  }
}

// Replays a two-segment chain three ways: whole on every double kind, its
// second segment alone from a value of restart that the first did not
// write (3.5), and on the scalar kind with its first result forced to -2.
// expect(ws, forced first result, forced restart, what) checks the lanes;
// NaN: not forced.
template <class Fill, class Expect>
void replayChainThreeWays(CVORXNG_Tape* tape, VarIdx first, VarIdx restart, Fill fill, Expect expect)
{
  const double none = kNaN;
  for (int kind : f64Kinds()) {
    Workspace ws(tape, kind);
    fill(ws);
    ws.forward();
    expect(ws, none, none, "full replay");
    for (int l = 0; l < ws.W; ++l) ws.setValue(restart, l, 3.5);
    CVORXNG_Ctl_ForwardRangeWS(ws.tape, ws.v, ws.d, ws.touched, kind, 1, 1, &ws.stats);
    expect(ws, none, 3.5, "second segment");
  }
  Workspace bumped(tape, CVORXNG_WS_ScalarF64);
  fill(bumped);
  CVORXNG_Ctl_ForwardWithIntermediateBump(bumped.tape, bumped.v, bumped.d, bumped.touched, first,
                                          -2.0, &bumped.stats);
  expect(bumped, -2.0, none, "forced t1");
}

// Arithmetic chains whose entries read the result just computed: as either
// operand, as both, after a shared result (lane 0 only), across a segment
// boundary where a walk can begin, and after a forced intermediate.
struct ArithChain {
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), k = h.slot(3);
  VarIdx t1 = h.slot(D), t2 = h.slot(D), t3 = h.slot(D), t4 = h.slot(D), s1 = h.slot(3),
         t5 = h.slot(D), t6 = h.slot(D), t7 = h.slot(D);
  ArithChain()
  {
    h.op(CVORXNG_Op_MulTT, t1, x, y);
    h.op(CVORXNG_Op_AddTT, t2, t1, h.constant(0.1));  // the first operand is the last result
    h.op(CVORXNG_Op_SubTT, t3, k, t2);                // the second one
    h.op(CVORXNG_Op_MulTT, t4, t3, t3);               // both
    h.op(CVORXNG_Op_AddTT, s1, t4, k);                // a shared result from per-lane lanes
    h.op(CVORXNG_Op_MulTT, t5, s1, x);                // reads lane 0 of it in every lane
    h.t.checkPoint();
    h.op(CVORXNG_Op_DivTT, t6, t5, y);  // the first entry of a segment
    h.op(CVORXNG_Op_SubTT, t7, t6, t5);
  }
};

TEST(ForwardInterpreter, ChainedArithmeticReadsEachResultAsStored)
{
  ArithChain ch;
  auto fill = [&](Workspace& ws) {
    ws.setValue(ch.k, 0, 0.75);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(ch.x, l, 1.25 + 0.5 * l);
      ws.setValue(ch.y, l, -0.3 - 0.1 * l);
    }
  };
  // Every step rounded on its own, lane by lane.
  auto expectLanes = [&](const Workspace& ws, double forcedT1, double forcedT5, const char* what) {
    volatile double s1 = 0;
    for (int l = 0; l < ws.W; ++l) {
      volatile double x = 1.25 + 0.5 * l, y = -0.3 - 0.1 * l, t1 = x * y;
      if (forcedT1 == forcedT1) t1 = forcedT1;
      volatile double t2 = t1 + 0.1, t3 = 0.75 - t2, t4 = t3 * t3;
      if (l == 0) s1 = t4 + 0.75;
      volatile double t5 = s1 * x;
      if (forcedT5 == forcedT5) t5 = forcedT5;
      volatile double t6 = t5 / y, t7 = t6 - t5;
      const double want[] = {t1, t2, t3, t4, t5, t6, t7};
      const VarIdx got[] = {ch.t1, ch.t2, ch.t3, ch.t4, ch.t5, ch.t6, ch.t7};
      for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ws.valueBits(got[i], l), bitsOf(want[i]))
            << what << ", kind " << ws.kind << ", lane " << l << ", t" << i + 1;
    }
    EXPECT_EQ(ws.valueBits(ch.s1), bitsOf(s1)) << what << ", kind " << ws.kind;
  };
  replayChainThreeWays(ch.h.handle(), ch.t1, ch.t5, fill, expectLanes);
}

// A chain through the handlers that keep their result for the next entry
// (negation, square root, max, min, exp) and the arithmetic forms: each
// reading the result just computed, after a shared result, at the first
// entry of a segment, and after a forced intermediate.
struct CarriedChain {
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), k = h.slot(3);
  VarIdx t1 = h.slot(D), t2 = h.slot(D), t3 = h.slot(D), t4 = h.slot(D), t5 = h.slot(D),
         t6 = h.slot(D), s1 = h.slot(3), t7 = h.slot(D), t8 = h.slot(D), t9 = h.slot(D);
  CarriedChain()
  {
    h.op(CVORXNG_Op_MulTT, t1, x, y);
    h.op(CVORXNG_Op_NegT, t2, t1);      // from an arithmetic form
    h.op(CVORXNG_Op_SqrtT, t3, t2);     // from a math handler
    h.op(CVORXNG_Op_AddTT, t4, t3, k);  // an arithmetic form from a math handler
    h.op(CVORXNG_Op_MinTT, t5, t4, x);
    h.op(CVORXNG_Op_ExpT, t6, t5);
    h.op(CVORXNG_Op_MaxTT, s1, t6, k);  // a shared result
    h.op(CVORXNG_Op_NegT, t7, s1);      // lane 0 of it in every lane
    h.t.checkPoint();
    h.op(CVORXNG_Op_NegT, t8, t7);  // the first entry of a segment
    h.op(CVORXNG_Op_MulTT, t9, t8, x);
  }
};

// exp's bits at one lane, from a tape of its own.
double oneLaneExp(double a)
{
  HandTape h;
  VarIdx in = h.slot(D), out = h.slot(D);
  h.op(CVORXNG_Op_ExpT, out, in);
  Workspace ws(h.handle(), CVORXNG_WS_ScalarF64);
  ws.setValue(in, 0, a);
  ws.forward();
  return ws.value(out);
}

TEST(ForwardInterpreter, CarriedResultsOfMathHandlersAreTheStoredOnes)
{
  CarriedChain ch;
  auto fill = [&](Workspace& ws) {
    ws.setValue(ch.k, 0, 0.5);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(ch.x, l, 1.25 + 0.5 * l);
      ws.setValue(ch.y, l, -0.3 - 0.1 * l);
    }
  };
  auto expectLanes = [&](const Workspace& ws, double forcedT1, double forcedT7, const char* what) {
    volatile double s1 = 0;
    for (int l = 0; l < ws.W; ++l) {
      volatile double x = 1.25 + 0.5 * l, y = -0.3 - 0.1 * l, t1 = x * y;
      if (forcedT1 == forcedT1) t1 = forcedT1;
      volatile double t2 = -t1, t3 = std::sqrt(double(t2)), t4 = t3 + 0.5;
      volatile double t5 = x < t4 ? double(x) : double(t4);
      volatile double t6 = oneLaneExp(t5);
      if (l == 0) s1 = t6 < 0.5 ? 0.5 : double(t6);
      volatile double t7 = -s1;
      if (forcedT7 == forcedT7) t7 = forcedT7;
      volatile double t8 = -t7, t9 = t8 * x;
      const double want[] = {t1, t2, t3, t4, t5, t6, t7, t8, t9};
      const VarIdx got[] = {ch.t1, ch.t2, ch.t3, ch.t4, ch.t5, ch.t6, ch.t7, ch.t8, ch.t9};
      for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ws.valueBits(got[i], l), bitsOf(want[i]))
            << what << ", kind " << ws.kind << ", lane " << l << ", t" << i + 1;
    }
    EXPECT_EQ(ws.valueBits(ch.s1), bitsOf(s1)) << what << ", kind " << ws.kind;
  };
  replayChainThreeWays(ch.h.handle(), ch.t1, ch.t7, fill, expectLanes);
}

// r = cond ? t : f, recorded as an IfTrue entry followed by an IfFalse entry.
struct SelectPair {
  HandTape h;
  VarIdx cond = h.slot(D), t = h.slot(D), f = h.slot(D), r = h.slot(D);
  SelectPair()
  {
    h.op(CVORXNG_Op_IfTrue, r, cond, t);
    h.op(CVORXNG_Op_IfFalse, r, cond, f);
  }
};
const double kConds[4] = {0.0, 1.0, kNaN, -0.0};

TEST(ForwardInterpreter, SelectPairsKeepTheTrueSideWhereTheConditionHolds)
{
  SelectPair sp;
  HandTape& h = sp.h;
  VarIdx cond = sp.cond, t = sp.t, f = sp.f, r = sp.r;
  const double* conds = kConds;
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(cond, l, conds[l % 4]);
      ws.setValue(t, l, 10.0 + l);
      ws.setValue(f, l, -10.0 - l);
    }
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      bool truth = conds[l % 4] != 0.0;
      EXPECT_EQ(ws.value(r, l), truth ? 10.0 + l : -10.0 - l) << "kind " << kind << " lane " << l;
    }
  }
}

TEST(ForwardInterpreter, ArrayReadsClampPerLaneAndEmptyArraysYieldZero)
{
  HandTape h;
  VarIdx index = h.slot(I), key = h.slot(D), v0 = h.slot(D), v1 = h.slot(D);
  VarIdx passive = h.array(0, {bitsOf(10), bitsOf(20), bitsOf(30)}, 3);
  VarIdx live = h.array(1, {v0, v1}, 2);
  // An empty array whose first cell lies far beyond the pool: never read.
  h.t.constArrays.push(vorxNG::ConstArrayInfo{0, uint64_t(1) << 40, 0});
  VarIdx empty = h.constantBits(h.t.constArrays.size - 1);
  VarIdx r0 = h.slot(D), r1 = h.slot(D), r2 = h.slot(D), lb = h.slot(I), lbEmpty = h.slot(I);
  h.op(CVORXNG_Op_ArrayGetD0, r0, index, passive);
  h.op(CVORXNG_Op_ArrayGetD1, r1, index, live);
  h.op(CVORXNG_Op_ArrayGetD0, r2, index, empty);
  h.op(CVORXNG_Op_LowerBound, lb, key, passive);
  h.op(CVORXNG_Op_LowerBound, lbEmpty, key, empty);
  const int64_t indices[4] = {-5, 1, 100, 0};
  const double keys[4] = {5.0, 100.0, kNaN, 20.0};
  const int64_t bounds[4] = {0, 3, 0, 1};
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    for (int l = 0; l < ws.W; ++l) {
      ws.setInt(index, l, indices[l % 4]);
      ws.setValue(key, l, keys[l % 4]);
      ws.setValue(v0, l, 100.0 + l);
      ws.setValue(v1, l, 200.0 + l);
      ws.setValue(r2, l, 55.0);
    }
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      int64_t k = indices[l % 4] < 0 ? 0 : indices[l % 4] > 2 ? 2 : indices[l % 4];
      EXPECT_EQ(ws.value(r0, l), 10.0 * (k + 1)) << "kind " << kind << " lane " << l;
      int64_t k2 = k > 1 ? 1 : k;
      EXPECT_EQ(ws.value(r1, l), (k2 ? 200.0 : 100.0) + l) << "each lane reads its own cell";
      EXPECT_EQ(ws.valueBits(r2, l), 0u);
      EXPECT_EQ(ws.intValue(lb, l), bounds[l % 4]);
      EXPECT_EQ(ws.intValue(lbEmpty, l), 0);
    }
  }
}

TEST(ForwardInterpreter, DeadAndUnknownEntriesChangeNothing)
{
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D), frozen = h.slot(2);
  h.op(CVORXNG_Op_DeallocVar, r, 0);
  h.op(80, r, x, x);
  h.op(CVORXNG_Op_AddTT, frozen, x, x);  // result not LIVE: skipped
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    ws.setAll(x, 3.0);
    ws.setAll(r, 7.0);
    ws.setValue(frozen, 0, 9.0);
    ws.forward();
    EXPECT_EQ(ws.value(r, ws.W - 1), 7.0);
    EXPECT_EQ(ws.value(frozen), 9.0);
  }
  // The scalar kind still bumps an unknown opcode's result.
  Workspace ws(h.handle(), CVORXNG_WS_ScalarF64);
  vorxNG::forwardInterpretScalarF64(&h.t, ws.v, 0, h.t.chunks.size, r, 0.5);
  EXPECT_EQ(ws.value(r), 0.5);
}

// Where both operands of an arithmetic entry are NaNs the result carries the
// first operand's (as the machines' own instructions and the kernels do);
// a compiler may swap the operands of a sum or product, which must not show.
// Every operand form: per-lane, shared and constant cells, per-lane and
// shared results.
TEST(ForwardInterpreter, ArithmeticOnTwoNaNsKeepsTheFirstOperandsPayload)
{
  const uint64_t nanA = 0x7ff8000000000abcull, nanB = 0xfff80000000def00ull;
  const uint64_t one = bitsOf(1.5);
  const struct {
    uint64_t a, b, expected;
  } kValues[] = {{nanA, nanB, nanA}, {nanB, nanA, nanB}, {nanA, one, nanA}, {one, nanB, nanB}};
  const uint32_t kOps[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT};
  const uint32_t kOperandBanks[] = {D, 3, 0}, kResultBanks[] = {D, 3};
  for (const auto& c : kValues)
    for (uint32_t op : kOps)
      for (uint32_t bankA : kOperandBanks)
        for (uint32_t bankB : kOperandBanks)
          for (uint32_t bankR : kResultBanks) {
            HandTape h;
            VarIdx a = bankA ? h.slot(bankA) : h.constantBits(c.a);
            VarIdx b = bankB ? h.slot(bankB) : h.constantBits(c.b);
            VarIdx r = h.slot(bankR);
            h.op(op, r, a, b);
            for (int kind : f64Kinds()) {
              Workspace ws(h.handle(), kind);
              for (int l = 0; l < ws.W; ++l) {
                if (bankA) ws.setInt(a, l, int64_t(c.a));
                if (bankB) ws.setInt(b, l, int64_t(c.b));
              }
              ws.forward();
              const int lanes = bankR == D ? ws.W : 1;
              for (int l = 0; l < lanes; ++l)
                EXPECT_EQ(ws.valueBits(r, l), c.expected)
                    << std::hex << "op " << op << " banks " << bankA << "," << bankB << "->" << bankR
                    << " operands " << c.a << ", " << c.b << " kind " << kind << " lane " << l;
            }
            // The single-precision kinds, on their 32-bit cells (LIVE banks).
            if (!bankA || !bankB) continue;
            const uint32_t a32 = uint32_t(c.a >> 32) | (c.a == one ? 0 : 0x400000u);
            const uint32_t b32 = uint32_t(c.b >> 32) | (c.b == one ? 0 : 0x400000u);
            const uint32_t want32 = c.expected == c.a ? a32 : b32;
            for (int kind : testws::f32Kinds()) {
              Workspace ws(h.handle(), kind);
              for (int l = 0; l < ws.W; ++l) {
                ws.setInt(a, l, int32_t(c.a == one ? 0x3fc00000u : a32));
                ws.setInt(b, l, int32_t(c.b == one ? 0x3fc00000u : b32));
              }
              ws.forward();
              const int lanes = bankR == D ? ws.W : 1;
              for (int l = 0; l < lanes; ++l)
                EXPECT_EQ(uint32_t(ws.intValue(r, l)), want32)
                    << std::hex << "op " << op << " banks " << bankA << "," << bankB << "->" << bankR
                    << " operands " << c.a << ", " << c.b << " kind " << kind << " lane " << l;
            }
          }
}

// --- reverse ---------------------------------------------------------------

struct RuleCase {
  uint32_t op;
  double a, b, g;
  double da, db;  // expected contributions (NaN: expect NaN)
};

void expectSame(double got, double want, const char* what, uint32_t op, int kind)
{
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " op " << op << " kind " << kind;
  } else {
    EXPECT_EQ(bitsOf(got), bitsOf(want)) << what << " op " << op << " kind " << kind << ": " << got
                                         << " vs " << want;
  }
}

const RuleCase kRuleCases[] = {
    {CVORXNG_Op_AddTT, 1, 2, 3, 3, 3},
    {CVORXNG_Op_SubTT, 1, 2, 3, 3, -3},
    {CVORXNG_Op_MulTT, 3, kInf, 0.0, 0.0, 0.0},
    {CVORXNG_Op_MulTT, 3, 5, -0.0, -0.0, -0.0},
    {CVORXNG_Op_MulTT, 3, 5, 2, 10, 6},
    {CVORXNG_Op_DivTT, 1, 0, 0.0, 0.0, 0.0},
    {CVORXNG_Op_DivTT, 1, 0, 1, kInf, -kInf},
    {CVORXNG_Op_DivTT, 3, 2, 1, 0.5, -0.75},
    {CVORXNG_Op_MaxTT, 2, 2, 1, 1, 0},
    {CVORXNG_Op_MaxTT, 1, 3, 1, 0, 1},
    {CVORXNG_Op_MaxTT, kNaN, 1, 1, 1, 0},
    {CVORXNG_Op_MaxTT, 1, kNaN, 1, 1, 0},
    {CVORXNG_Op_MinTT, 3, 1, 1, 0, 1},
    {CVORXNG_Op_AbsT, -0.0, 0, 2, 2, 0},
    {CVORXNG_Op_AbsT, 0.0, 0, 2, 2, 0},
    {CVORXNG_Op_AbsT, -2, 0, 2, -2, 0},
    {CVORXNG_Op_AbsT, kNaN, 0, 2, -2, 0},
    {CVORXNG_Op_NegT, 1, 0, 2, -2, 0},
    {CVORXNG_Op_LogT, 0.0, 0, 1, kInf, 0},
    {CVORXNG_Op_LogT, 4.0, 0, 2, 0.5, 0},
    {CVORXNG_Op_SqrtT, 4.0, 0, 1, 0.25, 0},
    {CVORXNG_Op_CbrtT, 0.0, 0, 1, kNaN, 0},
    // pow at a zero base: b * 0^(b - 1) for the base, nothing for b > 0.
    {CVORXNG_Op_PowTT, 0.0, 2, 1, 0.0, 0.0},
    {CVORXNG_Op_PowTT, -0.0, 3, 1, 0.0, 0.0},
    {CVORXNG_Op_PowTT, 0.0, 1, 3, 3, 0.0},
    {CVORXNG_Op_PowTT, 0.0, 0.5, 1, kNaN, 0.0},
    {CVORXNG_Op_AtanT, 1.0, 0, 2, 1.0, 0},
    {CVORXNG_Op_AsinT, 0.0, 0, 2, 2.0, 0},
    {CVORXNG_Op_AcosT, 0.0, 0, 2, -2.0, 0},
    {CVORXNG_Op_AtanhT, 0.5, 0, 3, 4.0, 0},
    {CVORXNG_Op_Log1pT, 1.0, 0, 1, 0.5, 0},
    {CVORXNG_Op_Atan2TT, 1.0, 1.0, 2, 1.0, -1.0},
    {CVORXNG_Op_CopyT, 1.0, 0, 2, 2, 0},
    {CVORXNG_Op_FloorT, 1.5, 0, 2, 0, 0},  // no rule: operands untouched
    {CVORXNG_Op_LogT, kNaN, 0, 0.0, 0.0, 0},  // guarded
};

TEST(ReverseInterpreter, RulesGuardsAndTiesGiveTheDocumentedContributions)
{
  for (const RuleCase& c : kRuleCases) {
    HandTape h;
    VarIdx a = h.slot(D), b = h.slot(D), r = h.slot(D);
    h.op(c.op, r, a, b);
    bool unary = vorxNG::kOpInfo[c.op].operandCount == 1;
    bool hasRule = c.op != CVORXNG_Op_FloorT;
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      ws.setAll(a, c.a);
      ws.setAll(b, c.b);
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(r, c.g);
      ws.reverse();
      for (int l = 0; l < ws.W; ++l) {
        EXPECT_EQ(ws.touchedByte(a), hasRule ? 1 : 0);
        expectSame(ws.adjoint(a, l), c.da, "a", c.op, kind);
        if (!unary) expectSame(ws.adjoint(b, l), c.db, "b", c.op, kind);
      }
      EXPECT_EQ(ws.touchedByte(r), 0) << "the result is retired";
    }
  }
}

TEST(ReverseInterpreter, TranscendentalRulesUseTheLaneRoutines)
{
  struct Case {
    uint32_t op;
    double a;
    double da;  // for g = 1
  } cases[] = {
      {CVORXNG_Op_ExpT, 0.5, std::exp(0.5)},
      {CVORXNG_Op_SinT, 0.5, std::cos(0.5)},
      {CVORXNG_Op_CosT, 0.5, -std::sin(0.5)},
      {CVORXNG_Op_TanT, 0.5, 1.0 + std::tan(0.5) * std::tan(0.5)},
      {CVORXNG_Op_SinhT, 0.5, std::cosh(0.5)},
      {CVORXNG_Op_CoshT, 0.5, std::sinh(0.5)},
      {CVORXNG_Op_TanhT, 0.5, 1.0 - std::tanh(0.5) * std::tanh(0.5)},
      {CVORXNG_Op_AsinhT, 0.5, 1.0 / std::sqrt(1.25)},
      {CVORXNG_Op_AcoshT, 1.5, 1.0 / std::sqrt(1.25)},
      {CVORXNG_Op_ErfT, 0.5, 1.1283791670955126 * std::exp(-0.25)},
      {CVORXNG_Op_ErfcT, 0.5, -1.1283791670955126 * std::exp(-0.25)},
      {CVORXNG_Op_Expm1T, 0.5, std::exp(0.5)},
      {CVORXNG_Op_CbrtT, 8.0, 1.0 / 12.0},
  };
  for (const Case& c : cases) {
    HandTape h;
    VarIdx a = h.slot(D), r = h.slot(D);
    h.op(c.op, r, a);
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      ws.setAll(a, c.a);
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(r, 1.0);
      ws.reverse();
      for (int l = 0; l < ws.W; ++l)
        EXPECT_NEAR(ws.adjoint(a, l), c.da, 1e-15 * std::fabs(c.da))
            << "op " << c.op << " kind " << kind;
    }
  }
}

TEST(ReverseInterpreter, ProductsAccumulateWithOneRoundingIntoTouchedCells)
{
  // x * x as one entry: x receives g*x twice.
  HandTape h;
  VarIdx x = h.slot(D), q = h.slot(D), sq = h.slot(D), p = h.slot(D);
  h.op(CVORXNG_Op_MulTT, sq, x, x);
  h.op(CVORXNG_Op_MulTT, p, x, q);
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    ws.setAll(x, 3.0);
    ws.setAll(q, 1.0 - std::ldexp(1.0, -30));
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(sq, 0.5);
    ws.reverse();
    EXPECT_EQ(ws.adjoint(x, ws.W - 1), 3.0);

    // A touched cell of -1 plus (1 + 2^-30)(1 - 2^-30): fused, -2^-60, not 0.
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(p, 1.0 + std::ldexp(1.0, -30));
    ws.touchedByte(x) = 1;
    for (int l = 0; l < ws.W; ++l) ws.setRawAdjoint(x, l, -1.0);
    ws.reverse();
    EXPECT_EQ(ws.adjoint(x, ws.W - 1), -std::ldexp(1.0, -60)) << "kind " << kind;
  }
}

// Add, subtract, multiply and divide with each operand in every bank that
// holds doubles, the operands starting untouched (over stale cells) or
// touched, the result per-lane or shared, on every kind: each lane's
// contribution as the rules give it, stored or added into per-lane cells
// (fused for products) and folded in lane order from +0.0 into shared ones.
TEST(ReverseInterpreter, ArithmeticCreditsOperandsOfEveryBankByTheRules)
{
  const uint32_t ops[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT};
  const uint32_t banks[] = {0, 1, 2, 3, 5, 6, 7};
  auto receives = [](uint32_t bank) { return (bank & 10) == 2; };
  auto perLaneValue = [](uint32_t bank) { return (bank & 5) == 5; };
  const double old = 0.3, stale = 1e300;
  for (uint32_t op : ops)
    for (uint32_t ba : banks)
      for (uint32_t bb : banks)
        for (uint32_t rb : {D, 3u})
          for (bool wasTouched : {false, true}) {
            HandTape h;
            VarIdx a = ba ? h.slot(ba) : h.constant(1.75);
            VarIdx b = bb ? h.slot(bb) : h.constant(-0.625);
            VarIdx r = h.slot(rb);
            h.op(op, r, a, b);
            for (int kind : f64Kinds()) {
              Workspace ws(h.handle(), kind);
              const int W = ws.W;
              std::vector<double> x(W), y(W), g(W);
              for (int l = 0; l < W; ++l) {
                x[l] = perLaneValue(ba) ? 1.75 + 0.3 * l : 1.75;
                y[l] = perLaneValue(bb) ? -0.625 - 0.1 * l : -0.625;
                g[l] = (rb & 4) ? (l == 1 ? 0.0 : 1.5 - 0.875 * l) : (l ? 0.0 : 1.5);
                if (ba) ws.setValue(a, l, x[l]);
                if (bb) ws.setValue(b, l, y[l]);
              }
              ws.forward();
              ws.beginSeeding();
              for (int l = 0; l < ((rb & 4) ? W : 1); ++l) ws.seed(r, l, g[l]);
              for (VarIdx w : {a, b}) {
                if (!receives(uint32_t(w & 15))) continue;
                ws.touchedByte(w) = wasTouched;
                for (int l = 0; l < ((w & 4) ? W : 1); ++l) ws.setRawAdjoint(w, l, wasTouched ? old : stale);
              }
              ws.reverse();
              // The contribution to operand a (side 0) or b (side 1) in lane l, and
              // for a product the factor that multiplies g.
              auto contribution = [&](int side, int l, double* factor) {
                const double q = side ? x[l] : y[l];
                switch (op) {
                  case CVORXNG_Op_AddTT: return g[l];
                  case CVORXNG_Op_SubTT: return side ? -g[l] : g[l];
                  case CVORXNG_Op_MulTT: *factor = g[l] == 0 ? 0.0 : q; return g[l] * *factor;
                  default:
                    if (g[l] == 0) return 0.0;
                    return side ? (-(x[l] * g[l])) / (y[l] * y[l]) : g[l] / y[l];
                }
              };
              for (int side = 0; side < 2; ++side) {
                const VarIdx w = side ? b : a;
                if (!receives(uint32_t(w & 15))) continue;
                SCOPED_TRACE(testing::Message() << "op " << op << " banks " << ba << "," << bb << " result "
                                                << rb << " touched " << wasTouched << " kind " << kind
                                                << " side " << side);
                EXPECT_EQ(ws.touchedByte(w), 1);
                if (w & 4) {
                  for (int l = 0; l < W; ++l) {
                    double factor = 0;
                    double c = contribution(side, l, &factor);
                    double want = !wasTouched ? c
                                  : op == CVORXNG_Op_MulTT ? std::fma(g[l], factor, old)
                                                           : c + old;
                    EXPECT_EQ(bitsOf(ws.rawAdjoint(w, l)), bitsOf(want)) << "lane " << l;
                  }
                } else {
                  double t = 0.0, factor = 0;
                  for (int l = 0; l < W; ++l) t = t + contribution(side, l, &factor);
                  double want = wasTouched ? t + old : t;
                  EXPECT_EQ(bitsOf(ws.rawAdjoint(w, 0)), bitsOf(want));
                }
              }
              EXPECT_EQ(ws.touchedByte(r), 0);
            }
          }
}

// Per-lane inputs u and v, a forward replay and a reverse sweep from a unit
// seed of out.
void sweepFromUnitSeed(Workspace& ws, VarIdx u, VarIdx v, VarIdx out)
{
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(u, l, 0.75 + 0.25 * l);
    ws.setValue(v, l, -1.5 + 0.125 * l);
  }
  ws.forward();
  ws.beginSeeding();
  ws.seedAll(out, 1.0);
  ws.reverse();
}

// Chains where each entry's result adjoint is the one the entry after it
// has just stored: after a rule that adds to the same slot (a rule of its
// own and one that goes through the generic step), and after an entry that
// stores into one slot twice.
TEST(ReverseInterpreter, ChainedEntriesTakeTheAdjointAsFinallyStored)
{
  for (uint32_t middle : {uint32_t(CVORXNG_Op_ExpT), uint32_t(CVORXNG_Op_AtanT)}) {
    // s = u * v; y = middle(s); z = k + s; o = y * z, with k shared.
    HandTape h;
    VarIdx u = h.slot(D), v = h.slot(D), k = h.slot(3), s = h.slot(D), y = h.slot(D), z = h.slot(D),
           o = h.slot(D);
    h.op(CVORXNG_Op_MulTT, s, u, v);
    h.op(middle, y, s);
    h.op(CVORXNG_Op_AddTT, z, k, s);
    h.op(CVORXNG_Op_MulTT, o, y, z);
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      ws.setValue(k, 0, 0.5);
      sweepFromUnitSeed(ws, u, v, o);
      volatile double dk = 0.0;
      for (int l = 0; l < ws.W; ++l) {
        const double sv = ws.value(s, l), yv = ws.value(y, l), zv = ws.value(z, l);
        volatile double square = sv * sv;
        volatile double c = middle == CVORXNG_Op_ExpT ? zv * yv : zv / (square + 1.0);
        volatile double ds = c + yv;
        volatile double du = ds * ws.value(v, l), dv = ds * ws.value(u, l);
        dk = dk + yv;
        EXPECT_EQ(bitsOf(ws.adjoint(u, l)), bitsOf(du)) << "op " << middle << " kind " << kind << " lane " << l;
        EXPECT_EQ(bitsOf(ws.adjoint(v, l)), bitsOf(dv)) << "op " << middle << " kind " << kind << " lane " << l;
      }
      EXPECT_EQ(bitsOf(ws.adjoint(k)), bitsOf(dk)) << "op " << middle << " kind " << kind;
    }
  }
  for (uint32_t op : {uint32_t(CVORXNG_Op_AddTT), uint32_t(CVORXNG_Op_MulTT)}) {
    // x = u * v; q = x op x; r = q * q.
    HandTape h;
    VarIdx u = h.slot(D), v = h.slot(D), x = h.slot(D), q = h.slot(D), r = h.slot(D);
    h.op(CVORXNG_Op_MulTT, x, u, v);
    h.op(op, q, x, x);
    h.op(CVORXNG_Op_MulTT, r, q, q);
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      sweepFromUnitSeed(ws, u, v, r);
      for (int l = 0; l < ws.W; ++l) {
        const double xv = ws.value(x, l), qv = ws.value(q, l);
        volatile double dq = qv + qv;  // q, then fma(1, q, q)
        volatile double dx = op == CVORXNG_Op_AddTT ? dq + dq : std::fma(dq, xv, dq * xv);
        volatile double du = dx * ws.value(v, l), dv = dx * ws.value(u, l);
        EXPECT_EQ(bitsOf(ws.adjoint(u, l)), bitsOf(du)) << "op " << op << " kind " << kind << " lane " << l;
        EXPECT_EQ(bitsOf(ws.adjoint(v, l)), bitsOf(dv)) << "op " << op << " kind " << kind << " lane " << l;
      }
    }
  }
  for (uint32_t op : {uint32_t(CVORXNG_Op_AddTT), uint32_t(CVORXNG_Op_MulTT)}) {
    // The same through shared cells: x = k * m; q = x op x; r = w * q, with
    // k, m, x and q shared and w per-lane. q's entry and x's find their
    // adjoint in lane 0 alone.
    HandTape h;
    VarIdx k = h.slot(3), m = h.slot(3), x = h.slot(3), q = h.slot(3), w = h.slot(D), r = h.slot(D);
    h.op(CVORXNG_Op_MulTT, x, k, m);
    h.op(op, q, x, x);
    h.op(CVORXNG_Op_MulTT, r, w, q);
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      ws.setValue(k, 0, 1.25);
      ws.setValue(m, 0, -0.375);
      for (int l = 0; l < ws.W; ++l) ws.setValue(w, l, 0.3 + 0.7 * l);
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(r, 1.0);
      ws.reverse();
      const double xv = ws.value(x, 0), qv = ws.value(q, 0);
      volatile double dq = 0.0;
      for (int l = 0; l < ws.W; ++l) {
        volatile double p = ws.value(w, l);
        dq = dq + p;
        EXPECT_EQ(bitsOf(ws.adjoint(w, l)), bitsOf(qv)) << "op " << op << " kind " << kind << " lane " << l;
      }
      volatile double once = op == CVORXNG_Op_AddTT ? double(dq) : dq * xv;
      volatile double dx = once + once;
      volatile double dk = dx * ws.value(m, 0), dm = dx * ws.value(k, 0);
      EXPECT_EQ(bitsOf(ws.rawAdjoint(x, 0)), bitsOf(dx)) << "op " << op << " kind " << kind;
      EXPECT_EQ(bitsOf(ws.adjoint(k)), bitsOf(dk)) << "op " << op << " kind " << kind;
      EXPECT_EQ(bitsOf(ws.adjoint(m)), bitsOf(dm)) << "op " << op << " kind " << kind;
    }
  }
}

// The adjoint a rule has just stored is handed to the next entry only while
// its slot stays touched: a slot whose byte returns to 0 between the two
// (retired as the result of the entry that credited it, or ended by a
// DeallocVar) passes the earlier entry producing it over. The last row is
// the chain with nothing between, which credits u and v.
TEST(ReverseInterpreter, CarriedAdjointEndsWhereItsSlotReturnsToUntouched)
{
  enum Between { OwnResult, Dealloc, Nothing };
  for (Between between : {OwnResult, Dealloc, Nothing}) {
    HandTape h;
    VarIdx u = h.slot(D), v = h.slot(D), s = h.slot(D), o = h.slot(D);
    const VarIdx c = h.constant(2.0);
    h.op(CVORXNG_Op_MulTT, s, u, v);
    if (between == OwnResult) {
      h.op(CVORXNG_Op_MulTT, s, s, c);  // credits s, then retires it
    } else {
      if (between == Dealloc) h.op(CVORXNG_Op_DeallocVar, s, 0);
      h.op(CVORXNG_Op_MulTT, o, s, c);
    }
    const VarIdx out = between == OwnResult ? s : o;
    for (int kind : f64Kinds()) {
      Workspace ws(h.handle(), kind);
      sweepFromUnitSeed(ws, u, v, out);
      const int credited = between == Nothing ? 1 : 0;
      EXPECT_EQ(ws.touchedByte(u), credited) << "case " << between << " kind " << kind;
      EXPECT_EQ(ws.touchedByte(v), credited) << "case " << between << " kind " << kind;
      EXPECT_EQ(ws.touchedByte(s), 0) << "case " << between << " kind " << kind;
      for (int l = 0; l < ws.W; ++l) {
        volatile double du = 2.0 * ws.value(v, l), dv = 2.0 * ws.value(u, l);
        EXPECT_EQ(bitsOf(ws.adjoint(u, l)), bitsOf(credited ? du : 0.0)) << "case " << between << " kind " << kind << " lane " << l;
        EXPECT_EQ(bitsOf(ws.adjoint(v, l)), bitsOf(credited ? dv : 0.0)) << "case " << between << " kind " << kind << " lane " << l;
      }
    }
  }
}

// One chain recorded twice, on low cell indices and past 16 and 17 bits
// (the padding slots are never used): the walks read each slot's bank and
// cell index whole, so both give the same values and adjoints, bit for
// bit, on every kind.
TEST(ReverseInterpreter, CellIndicesPastSixteenBitsReplayAsLowOnes)
{
  struct Sweep {
    std::vector<double> values, adjoints;
  };
  auto sweep = [](uint32_t pad, int kind) {
    HandTape h;
    VarIdx u = h.slot(D);
    for (uint32_t i = 0; i < pad; ++i) h.slot(D);
    VarIdx v = h.slot(D);
    for (uint32_t i = 0; i < 2 * pad; ++i) h.slot(3);
    VarIdx k = h.slot(3), s = h.slot(D), t = h.slot(D), e = h.slot(D), a = h.slot(D), q = h.slot(D),
           m = h.slot(D), o = h.slot(D);
    h.op(CVORXNG_Op_MulTT, s, u, v);
    h.op(CVORXNG_Op_AddTT, t, k, s);
    h.op(CVORXNG_Op_ExpT, e, t);
    h.op(CVORXNG_Op_AtanT, a, e);
    h.op(CVORXNG_Op_DivTT, q, a, k);
    h.op(CVORXNG_Op_MaxTT, m, q, u);
    h.op(CVORXNG_Op_SubTT, o, m, v);
    h.op(CVORXNG_Op_DeallocVar, s, 0);
    Workspace ws(h.handle(), kind);
    ws.setAll(k, 0.375);
    sweepFromUnitSeed(ws, u, v, o);
    Sweep out;
    for (int l = 0; l < ws.W; ++l) {
      for (VarIdx w : {s, t, e, a, q, m, o}) out.values.push_back(ws.value(w, l));
      out.adjoints.push_back(ws.adjoint(u, l));
      out.adjoints.push_back(ws.adjoint(v, l));
    }
    out.adjoints.push_back(ws.adjoint(k, 0));
    return out;
  };
  for (int kind : f64Kinds()) {
    const Sweep low = sweep(0, kind), high = sweep(70000, kind);
    ASSERT_EQ(low.values.size(), high.values.size());
    for (size_t i = 0; i < low.values.size(); ++i)
      EXPECT_EQ(bitsOf(low.values[i]), bitsOf(high.values[i])) << "kind " << kind << " value " << i;
    for (size_t i = 0; i < low.adjoints.size(); ++i)
      EXPECT_EQ(bitsOf(low.adjoints[i]), bitsOf(high.adjoints[i])) << "kind " << kind << " adjoint " << i;
    EXPECT_NE(low.adjoints.back(), 0.0) << "kind " << kind;
  }
}

TEST(ReverseInterpreter, SharedOperandsFoldTheLanesInOrder)
{
  HandTape h;
  VarIdx s = h.slot(3), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, s, h.constant(1.0));
  Workspace ws(h.handle(), CVORXNG_WS_Avx512F64);
  ws.forward();
  ws.beginSeeding();
  const double g[8] = {1e16, 1, 1, 1, -1e16, 0, 0, 0};
  for (int l = 0; l < 8; ++l) ws.seed(r, l, g[l]);
  ws.reverse();
  EXPECT_EQ(ws.adjoint(s), 0.0) << "sequential sum in lane order, not 3";

  // A shared result contributes its one cell exactly once.
  HandTape h2;
  VarIdx a = h2.slot(3), b = h2.slot(3), c = h2.slot(3);
  h2.op(CVORXNG_Op_AddTT, c, a, b);
  for (int kind : f64Kinds()) {
    Workspace w2(h2.handle(), kind);
    w2.forward();
    w2.beginSeeding();
    w2.seed(c, 0, 2.5);
    w2.reverse();
    EXPECT_EQ(w2.adjoint(a), 2.5);
    EXPECT_EQ(w2.adjoint(b), 2.5);
  }
}

TEST(ReverseInterpreter, SelectPairsSplitTheAdjointByCondition)
{
  SelectPair sp;
  HandTape& h = sp.h;
  VarIdx cond = sp.cond, t = sp.t, f = sp.f, r = sp.r;
  const double* conds = kConds;
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    for (int l = 0; l < ws.W; ++l) ws.setValue(cond, l, conds[l % 4]);
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(r, 3.0);
    // Only the IfFalse entry: the result keeps the true side's part.
    vorxNG::reverseDispatchSegment(kind, &h.t, nullptr, ws.v, ws.d, ws.touched, 0, 0, nullptr,
                                   nullptr, 0, nullptr);
    for (int l = 0; l < ws.W; ++l) {
      bool truth = conds[l % 4] != 0.0;
      EXPECT_EQ(ws.adjoint(t, l), truth ? 3.0 : 0.0) << "kind " << kind << " lane " << l;
      EXPECT_EQ(ws.adjoint(f, l), truth ? 0.0 : 3.0);
    }
    EXPECT_EQ(ws.touchedByte(r), 0);
    EXPECT_EQ(ws.touchedByte(t), 1);
    EXPECT_EQ(ws.touchedByte(f), 1);
  }
  // After the IfFalse entry alone the result holds the true side only.
  HandTape h1;
  VarIdx c1 = h1.slot(D), f1 = h1.slot(D), r1 = h1.slot(D);
  h1.op(CVORXNG_Op_IfFalse, r1, c1, f1);
  Workspace ws(h1.handle(), CVORXNG_WS_Avx2F64);
  for (int l = 0; l < 4; ++l) ws.setValue(c1, l, kConds[l]);
  ws.beginSeeding();
  ws.seedAll(r1, 3.0);
  vorxNG::reverseInterpretAvx2F64(&h1.t, ws.v, ws.d, ws.touched, 0, h1.t.chunks.size);
  EXPECT_EQ(ws.touchedByte(r1), 1);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(ws.rawAdjoint(r1, l), kConds[l] != 0.0 ? 3.0 : 0.0);
}

TEST(ReverseInterpreter, ArrayReadsCreditTheSelectedElementLaneByLane)
{
  HandTape h;
  VarIdx index = h.slot(I), e0 = h.slot(D), e1 = h.slot(D), s0 = h.slot(3);
  VarIdx perLane = h.array(3, {e0, e1}, 2);
  VarIdx shared = h.array(4, {s0, bitsOf(0.0), 0, bitsOf(7.0)}, 2);
  h.t.constArrays.push(vorxNG::ConstArrayInfo{3, uint64_t(1) << 40, 0});
  VarIdx empty = h.constantBits(h.t.constArrays.size - 1);
  VarIdx r0 = h.slot(D), r1 = h.slot(D), r2 = h.slot(D);
  h.op(CVORXNG_Op_ArrayGetD3, r0, index, perLane);
  h.op(CVORXNG_Op_ArrayGetD4, r1, index, shared);
  h.op(CVORXNG_Op_ArrayGetD3, r2, index, empty);
  const int64_t indices[4] = {0, 0, 1, -3};
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    for (int l = 0; l < ws.W; ++l) ws.setInt(index, l, indices[l % 4]);
    ws.setValue(s0, 0, 5.0);
    ws.forward();
    ws.beginSeeding();
    for (int l = 0; l < ws.W; ++l) {
      ws.seed(r0, l, 1.0 + l);
      ws.seed(r1, l, 1.0 + l);
      ws.seed(r2, l, 1.0 + l);
    }
    ws.reverse();
    double sharedSum = 0.0;
    for (int l = 0; l < ws.W; ++l) {
      int64_t k = indices[l % 4] == 1 ? 1 : 0;
      EXPECT_EQ(ws.adjoint(e0, l), k == 0 ? 1.0 + l : 0.0) << "kind " << kind << " lane " << l;
      EXPECT_EQ(ws.adjoint(e1, l), k == 1 ? 1.0 + l : 0.0);
      if (k == 0) sharedSum += 1.0 + l;
    }
    EXPECT_EQ(ws.adjoint(s0), sharedSum) << "lanes selecting one shared element add up";
  }
}

TEST(ReverseInterpreter, DeallocationTapsAndUnknownOpcodesRetireAsDocumented)
{
  HandTape h;
  VarIdx x = h.slot(D), tmp = h.slot(D), tap = h.slot(D), y = h.slot(D), u = h.slot(D);
  h.op(CVORXNG_Op_MulTT, tmp, x, h.constant(2.0));  // tmp's old life, before the dealloc
  h.op(CVORXNG_Op_DeallocVar, tmp, 0);
  h.op(CVORXNG_Op_CopyT, tap, x);
  h.op(CVORXNG_Op_MulTT, y, tap, h.constant(3.0));
  h.op(80, u, x, x);
  h.op(CVORXNG_Op_BoolIfFalse, h.slot(D), x, x);
  h.t.addDiffTap(tap);
  for (int kind : f64Kinds()) {
    Workspace ws(h.handle(), kind);
    ws.setAll(x, 1.0);
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(y, 1.0);
    ws.seedAll(tmp, 100.0);  // a later life's adjoint: ended by the dealloc
    ws.seedAll(u, 5.0);
    ws.reverse();
    EXPECT_EQ(ws.adjoint(x, 0), 3.0) << "kind " << kind;
    EXPECT_EQ(ws.touchedByte(tap), 1) << "taps keep their adjoint";
    EXPECT_EQ(ws.adjoint(tap, 0), 3.0);
    EXPECT_EQ(ws.touchedByte(u), 0);
  }
}

}  // namespace
