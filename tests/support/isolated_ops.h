// Every operation of the differential harnesses of the machine-code and
// assembly back-ends, one per segment, with the inputs that reach their
// special cases: the tape, which results each kind must compile, and the
// lanes of four input sets.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "replay/hand_tape.h"
#include "support/op_inputs.h"
#include "support/workspace.h"

namespace testops {

using namespace handtape;
using testws::Workspace;

// One operation per segment, so that a refused operation leaves only its own
// segment on the interpreter. expect: the segment must compile on the
// back-end (f64 and f32 flags).
struct Isolated : OpSlots {
  struct Result {
    VarIdx w;
    uint32_t op;
    bool f64, f32;
  };
  std::vector<Result> results;

  VarIdx put(uint32_t op, uint32_t bank, VarIdx a, VarIdx b = 0, bool f64 = true, bool f32 = true)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    results.push_back({r, op, f64, f32});
    h.t.checkPoint();
    return r;
  }
  // An IfFalse-family entry on an existing result.
  void onto(uint32_t op, VarIdx r, VarIdx a, VarIdx b, bool f64 = true, bool f32 = true)
  {
    h.op(op, r, a, b);
    results.push_back({r, op, f64, f32});
    h.t.checkPoint();
  }

  explicit Isolated(bool f32)
  {
    VarIdx k2 = h.constant(2.0), kz = h.constant(-0.0), k1 = h.constant(1.0);
    for (uint32_t op : {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT,
                        CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT}) {
      put(op, D, x, y);
      put(op, D, y, x);
    }
    // Math routines: compiled only where this build has their bodies (f64
    // kernels); every one is compared wherever it compiles.
    put(CVORXNG_Op_PowTT, D, x, y, false, false);
    put(CVORXNG_Op_Atan2TT, D, x, y, false, false);
    for (uint32_t op : {CVORXNG_Op_ExpT, CVORXNG_Op_LogT, CVORXNG_Op_SinT, CVORXNG_Op_CosT, CVORXNG_Op_TanT,
                        CVORXNG_Op_AsinT, CVORXNG_Op_AcosT, CVORXNG_Op_AtanT, CVORXNG_Op_SinhT, CVORXNG_Op_CoshT,
                        CVORXNG_Op_TanhT, CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT, CVORXNG_Op_AtanhT,
                        CVORXNG_Op_ErfT, CVORXNG_Op_ErfcT, CVORXNG_Op_CbrtT})
      put(op, D, x, 0, false, false);
    put(CVORXNG_Op_Log1pT, D, x, 0, false, false);
    put(CVORXNG_Op_AddTT, D, x, k2);
    put(CVORXNG_Op_MulTT, D, fx, x);
    put(CVORXNG_Op_SubTT, DS, xs, k2);
    put(CVORXNG_Op_MaxTT, D, x, kz);
    for (uint32_t op : {CVORXNG_Op_NegT, CVORXNG_Op_SqrtT, CVORXNG_Op_FloorT, CVORXNG_Op_CeilT,
                        CVORXNG_Op_TruncT, CVORXNG_Op_AbsT, CVORXNG_Op_CopyT})
      put(op, D, x);
    put(CVORXNG_Op_Expm1T, D, x, 0, false, false);
    for (uint32_t op : {CVORXNG_Op_CmpLT, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGT, CVORXNG_Op_CmpGE,
                        CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpNE})
      put(op, B, x, y);
    put(CVORXNG_Op_CmpNE, B, x, x);
    put(CVORXNG_Op_CmpLT, BS, xs, k1);
    VarIdx isNan = put(CVORXNG_Op_IsNan, B, x);
    VarIdx isFin = put(CVORXNG_Op_IsFinite, B, x);
    VarIdx isInf = put(CVORXNG_Op_IsInf, B, x);
    put(CVORXNG_Op_BoolAnd, B, isNan, c);
    put(CVORXNG_Op_BoolOr, B, isFin, fb);
    put(CVORXNG_Op_BoolXor, B, isInf, h.constant(kNaN));
    put(CVORXNG_Op_BoolNot, B, c);
    put(CVORXNG_Op_BoolAnd, B, c, k1);
    put(CVORXNG_Op_BoolOr, BS, cs, cs);
    put(CVORXNG_Op_BoolAnd, B, cs, isFin);
    put(CVORXNG_Op_IfTrue, D, c, y);
    onto(CVORXNG_Op_IfFalse, put(CVORXNG_Op_CopyT, D, x), c, y);
    onto(CVORXNG_Op_IfFalse, put(CVORXNG_Op_CopyT, D, y), fb, x);
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isNan), c, isInf);
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isFin), c, h.constant(0.0));
    onto(CVORXNG_Op_BoolIfFalse, put(CVORXNG_Op_BoolNot, B, isInf), c, h.constant(kNaN));
    put(CVORXNG_Op_BoolIfTrue, B, c, isNan);
    put(CVORXNG_Op_BoolIfTrue, B, c, h.constant(-0.0));
    put(CVORXNG_Op_BoolIfTrue, B, c, fb);
    put(CVORXNG_Op_iIntAdd, I, n, m);
    put(CVORXNG_Op_iIntSub, I, n, m);
    put(CVORXNG_Op_iIntMul, I, n, m);
    put(CVORXNG_Op_iIntAdd, IS, fi, fi);
    put(CVORXNG_Op_iIntCmpLT, B, n, m);
    put(CVORXNG_Op_iIntCmpGT, B, n, fi);
    put(CVORXNG_Op_iIntCmpEQ, B, n, m);
    put(CVORXNG_Op_iIntToDouble, D, n);
    // AVX2 has no exact 64-bit conversion: AVX-512 alone rounds.
    roundAt = results.size();
    put(CVORXNG_Op_iIntRound, I, x, 0, false, false);
    put(CVORXNG_Op_iIntTrunc, I, x, 0, false, true);
    onto(CVORXNG_Op_iIntIfFalse, put(CVORXNG_Op_iIntAdd, I, n, n), c, m);
    put(CVORXNG_Op_iIntIfTrue, I, c, m);
    // Tables and lists (f64 kernels only).
    VarIdx table = h.array(0, {db(10.5), db(-1.0), db(kNaN), db(7.25)}, 4);
    VarIdx pairs = h.array(2, {0, db(1.5), 0, db(2.5), 0, db(3.5)}, 3);
    VarIdx empty = h.array(0, {}, 0);
    VarIdx unsorted = h.array(0, {db(3), db(-2), db(8), db(1), db(0), db(5), db(5), db(-7), db(2)}, 9);
    put(CVORXNG_Op_ArrayGetD0, D, n, table, true, false);
    put(CVORXNG_Op_ArrayGetI0, I, m, table, true, false);
    put(CVORXNG_Op_ArrayGetD2, D, n, pairs, true, false);
    put(CVORXNG_Op_ArrayGetD0, D, n, empty, true, false);
    put(CVORXNG_Op_ArrayGetI0, I, fi, table, true, false);
    for (int count : {1, 2, 3, 5, 8}) {
      std::vector<uint64_t> cells;
      for (int k = 0; k < count; ++k) cells.push_back(db(-1.0 + 1.5 * k));
      put(CVORXNG_Op_LowerBound, I, x, h.array(0, cells, uint64_t(count)), true, false);
    }
    put(CVORXNG_Op_LowerBound, I, y, unsorted, true, false);
    put(CVORXNG_Op_LowerBound, I, x, empty, true, false);
    put(CVORXNG_Op_LowerBound, I, y, pairs, true, false);
    // Lists: per-lane, scalar, frozen and pool elements.
    VarIdx z = put(CVORXNG_Op_AddTT, D, x, y);
    VarIdx list = h.array(1, {x, xs, fx, k2, z}, 5);
    VarIdx ilist = h.array(3, {n, m, fi}, 3);
    VarIdx plist = h.array(4, {y, 0, 0, db(4.5), xs, 0, 0, db(kNaN)}, 4);
    put(CVORXNG_Op_ArrayGetD1, D, n, list, true, false);
    put(CVORXNG_Op_ArrayGetD3, D, m, list, true, false);
    put(CVORXNG_Op_ArrayGetI1, I, m, ilist, true, false);
    put(CVORXNG_Op_ArrayGetD4, D, n, plist, true, false);
    put(CVORXNG_Op_ArrayGetI4, I, m, plist, true, false);
    if (!f32) {
      put(CVORXNG_Op_LowerBound, I, x, h.array(1, {fx, k2, z}, 3), true, false);
      put(CVORXNG_Op_LowerBound, I, y, plist, true, false);
      // Consecutive slots of one bank are searched like a table.
      std::vector<uint64_t> lane, scalar;
      for (int k = 0; k < 10; ++k) {
        lane.push_back(h.slot(D));
        scalar.push_back(h.slot(DS));
      }
      lanes = lane;
      scalars = scalar;
      put(CVORXNG_Op_LowerBound, I, x, h.array(1, lane, 10), true, false);
      put(CVORXNG_Op_LowerBound, I, y, h.array(1, scalar, 10), true, false);
    }
  }
  std::vector<uint64_t> lanes, scalars;
  size_t roundAt = 0;

  // Lane l of input set s: the shared tables with a value just below one
  // half (rounding) and a y beyond the f32 range.
  void fill(Workspace& ws, int set) const
  {
    static const LaneTables tables = [] {
      LaneTables t = kLaneTables;
      t.x[15] = 0.49999999999999994;
      t.y[12] = 1e40;
      return t;
    }();
    fillLanes(ws, set, x, y, n, m, c, tables);
    for (int l = 0; l < ws.W; ++l)
      for (size_t k = 0; k < lanes.size(); ++k) ws.setValue(lanes[k], l, -4.0 + double(k) + 0.25 * l);
    for (size_t k = 0; k < scalars.size(); ++k) ws.setValue(scalars[k], 0, 0.5 * double(k) - 1.0);
    ws.setValue(xs, 0, tables.x[set % 16]);
    ws.setValue(cs, 0, set & 1);
    ws.setValue(fx, 0, set == 0 ? kNaN : 1.75);
    ws.setValue(fb, 0, set & 1 ? 1e-60 : 0.0);  // true in f64, narrowed to 0 in f32
    ws.setInt(fi, 0, set - 2);
  }};


// Reverse: a chain whose entries all have rules, one entry per segment, and
// the whole chain in one segment (adjoints crossing cache entries).
struct Chain {
  HandTape h;
  VarIdx x, y, xs, n, out;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b, bool cut, uint32_t bank = D)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    if (cut) h.t.checkPoint();
    return r;
  }
  explicit Chain(bool cut)
  {
    x = h.slot(D);
    y = h.slot(D);
    xs = h.slot(DS);
    n = h.slot(I);
    inputs = {x, y, xs};
    VarIdx a = put(CVORXNG_Op_MulTT, x, y, cut);
    VarIdx b = put(CVORXNG_Op_DivTT, a, put(CVORXNG_Op_AddTT, y, h.constant(3.0), cut), cut);
    VarIdx c = put(CVORXNG_Op_SubTT, b, xs, cut);
    VarIdx d = put(CVORXNG_Op_SqrtT, put(CVORXNG_Op_AbsT, c, 0, cut), 0, cut);
    VarIdx e = put(CVORXNG_Op_MaxTT, d, x, cut);
    VarIdx f = put(CVORXNG_Op_MinTT, e, put(CVORXNG_Op_NegT, y, 0, cut), cut);
    VarIdx g = put(CVORXNG_Op_TanhT, f, 0, false);  // rule without a routine call
    (void)g;
    VarIdx cmp = put(CVORXNG_Op_CmpLT, x, y, cut, B);
    VarIdx sel = put(CVORXNG_Op_IfTrue, cmp, f, false);
    h.op(CVORXNG_Op_IfFalse, sel, cmp, c);
    if (cut) h.t.checkPoint();
    // The lookup shares its segment with a sum of its elements, which the
    // backward walk meets first: the kernel adds into elements that hold
    // adjoints (a lookup that may meet an untouched element interprets).
    VarIdx arr = h.array(1, {x, b, sel, d}, 4);
    VarIdx k = put(CVORXNG_Op_ArrayGetD3, n, arr, false);
    VarIdx w = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_AddTT, x, b, false), put(CVORXNG_Op_AddTT, sel, d, false), false);
    VarIdx kw = put(CVORXNG_Op_AddTT, k, put(CVORXNG_Op_MulTT, w, h.constant(0.125), false), cut);
    VarIdx p = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_LogT, put(CVORXNG_Op_AddTT, kw, h.constant(9.0), cut), 0, cut),
                   put(CVORXNG_Op_CopyT, sel, 0, cut), cut);
    VarIdx q = put(CVORXNG_Op_AtanT, put(CVORXNG_Op_Atan2TT, p, y, cut), 0, cut);
    VarIdx s = put(CVORXNG_Op_Log1pT, put(CVORXNG_Op_MulTT, q, q, cut), 0, cut);
    out = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_CbrtT, s, 0, cut), put(CVORXNG_Op_AtanhT, put(CVORXNG_Op_MulTT, q, h.constant(0.1), cut), 0, cut), cut);
    h.t.addOutput(out);
  }
  // One input set (the harnesses' set argument is unused).
  void fill(Workspace& ws, int = 0) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 0.6 + 0.11 * l);
      ws.setValue(y, l, 0.9 - 0.37 * l);
      ws.setInt(n, l, (l % 6) - 1);
    }
    ws.setValue(xs, 0, 0.25);
  }
};

// The rules the chain above leaves out, each entry in a segment of its own
// (its opcode in ops): on the x86-64 JIT those without a routine call
// compile, and those that call a routine in the double-precision kinds; kind
// 12 calls none and keeps the interpreter's reverse for them (compiles).
struct RuleChain {
  HandTape h;
  VarIdx x, y, u, xs, n, out;
  std::vector<VarIdx> inputs;
  std::vector<bool> compiles, divides;  // per segment
  std::vector<uint32_t> ops;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b, bool routine = false, bool division = false, uint32_t bank = D)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    h.t.checkPoint();
    ops.push_back(op);
    compiles.push_back(!routine);
    divides.push_back(division);
    return r;
  }
  explicit RuleChain(bool f32)
  {
    x = h.slot(D);
    y = h.slot(D);
    u = h.slot(D);
    xs = h.slot(DS);
    n = h.slot(I);
    inputs = {x, y, u, xs};
    std::vector<VarIdx> terms = {
        put(CVORXNG_Op_ExpT, u, 0),
        put(CVORXNG_Op_TanT, x, 0),
        put(CVORXNG_Op_AsinT, x, 0, false, true),
        put(CVORXNG_Op_AcosT, x, 0, false, true),
        put(CVORXNG_Op_AsinhT, u, 0, false, true),
        put(CVORXNG_Op_AcoshT, y, 0, false, true),
        put(CVORXNG_Op_PowTT, y, h.constant(2.5), false, true),  // a passive exponent: no log
        put(CVORXNG_Op_MulTT, xs, h.constant(1.5), false, false, DS),
        put(CVORXNG_Op_MulTT, h.constant(-0.75), u),
    };
    // Adjoint taps on a per-lane and on a shared intermediate: the kernel
    // stores their seeds back (the shared one as the sum of its lanes).
    for (VarIdx tap : {terms[0], terms[7]}) {
      h.t.addDiffTap(tap);
      inputs.push_back(tap);
    }
    // The lookup shares its segment with a sum of its variable elements,
    // which the backward walk meets first (as in Chain).
    const VarIdx pairs = h.array(4, {terms[2], 0, 0, db(4.5), terms[3], 0, xs, 0}, 4);
    const VarIdx look = h.slot(D), both = h.slot(D), half = h.slot(DS), part = h.slot(D);
    h.op(CVORXNG_Op_ArrayGetD4, look, n, pairs);
    h.op(CVORXNG_Op_AddTT, both, terms[2], terms[3]);
    h.op(CVORXNG_Op_MulTT, half, xs, h.constant(0.5));
    h.op(CVORXNG_Op_AddTT, part, both, half);
    terms.push_back(put(CVORXNG_Op_AddTT, look, part));
    ops.back() = CVORXNG_Op_ArrayGetD4;
    for (uint32_t op : {CVORXNG_Op_SinT, CVORXNG_Op_CosT, CVORXNG_Op_SinhT, CVORXNG_Op_CoshT})
      terms.push_back(put(op, x, 0, f32));
    // Rules that call exp, and pow's, which calls log.
    for (uint32_t op : {CVORXNG_Op_ErfT, CVORXNG_Op_ErfcT, CVORXNG_Op_Expm1T}) terms.push_back(put(op, x, 0, f32));
    terms.push_back(put(CVORXNG_Op_PowTT, y, u, f32, true));
    VarIdx sum = terms[0];
    for (size_t k = 1; k < terms.size(); ++k) sum = put(CVORXNG_Op_AddTT, sum, terms[k]);
    out = sum;
    h.t.addOutput(out);
    ops.push_back(0);
    compiles.push_back(true);  // the empty segment after the last cut
    divides.push_back(false);
  }
  // Set 0 ordinary lanes; set 1 the edges of the domains and of the guard.
  void fill(Workspace& ws, int set) const
  {
    static const double xv[2][8] = {{0.3, -0.55, 0.1, 0.9, -0.2, 0.45, -0.8, 0.05},
                                    {-0.0, 0.0, 1.0, -1.0, kNaN, 0.999, 1e-300, -0.5}};
    static const double yv[2][8] = {{1.5, 2.25, 3.0, 1.1, 7.5, 1.01, 4.0, 2.0},
                                    {1.0, kInf, 1.0, 1e300, 2.0, kNaN, 1.0 + 1e-15, 3.0}};
    static const double uv[2][8] = {{0.7, -1.3, 2.1, 0.0, -0.4, 3.3, -2.2, 1.0},
                                    {710.0, -0.0, -745.5, kInf, 0.0, -kInf, 1e-310, kNaN}};
    // Kinds with sixteen lanes see the eight values twice.
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, xv[set][l % 8]);
      ws.setValue(y, l, yv[set][l % 8]);
      ws.setValue(u, l, uv[set][l % 8]);
      ws.setInt(n, l, (l % 5) - 1);
    }
    ws.setValue(xs, 0, set ? -0.0 : 0.25);
  }
};

inline ::testing::AssertionResult sameAdjoint(double got, double want, bool shared, bool f32)
{
  if (bitsOf(got) == bitsOf(want) || (got == 0.0 && want == 0.0)) return ::testing::AssertionSuccess();
  // A shared adjoint sums its lanes in another order (and its contributions
  // cancel in part here).
  if (shared && std::fabs(got - want) <= (f32 ? 1e-5 : 1e-12) * std::fabs(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " vs " << want;
}

}  // namespace testops
