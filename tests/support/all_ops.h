// One hand-built tape holding every opcode the segment compiler translates,
// for the differential tests of the compiled kernels against the
// interpreter.
#pragma once
#include <cstdint>
#include <vector>

#include "replay/hand_tape.h"
#include "support/op_inputs.h"

namespace testops {

using namespace handtape;
using testws::Workspace;

// One tape holding every translated opcode, over three segments; the values
// of each lane come from a table of ordinary and special numbers.
struct AllOps : OpSlots {
  VarIdx fbNaN = h.slot(FB);
  std::vector<VarIdx> results;
  std::vector<uint32_t> resultOps;

  VarIdx put(uint32_t op, uint32_t bank, VarIdx a, VarIdx b = 0)
  {
    VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    results.push_back(r);
    resultOps.push_back(op);
    return r;
  }

  // The single-precision dialects have no atan2, cbrt, expm1, log1p or list
  // search; those stay out of their tape. Without math the tape holds no
  // transcendental function, for kernels that call the C library's.
  explicit AllOps(bool f32 = false, bool math = true)
  {
    VarIdx k2 = h.constant(2.0), kz = h.constant(-0.0), k1 = h.constant(1.0);
    const uint32_t binary[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT,
                               CVORXNG_Op_DivTT, CVORXNG_Op_PowTT, CVORXNG_Op_Atan2TT,
                               CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT};
    for (uint32_t op : binary) {
      if ((f32 || !math) && op == CVORXNG_Op_Atan2TT) continue;
      if (!math && op == CVORXNG_Op_PowTT) continue;
      put(op, D, x, y);
      put(op, D, y, x);
    }
    put(CVORXNG_Op_AddTT, D, x, k2);
    put(CVORXNG_Op_MulTT, D, fx, x);
    put(CVORXNG_Op_SubTT, DS, xs, k2);
    put(CVORXNG_Op_MaxTT, D, x, kz);
    const uint32_t mathUnary[] = {
        CVORXNG_Op_ExpT,   CVORXNG_Op_LogT,   CVORXNG_Op_SinT,   CVORXNG_Op_CosT,  CVORXNG_Op_TanT,
        CVORXNG_Op_AsinT,  CVORXNG_Op_AcosT,  CVORXNG_Op_AtanT,  CVORXNG_Op_SinhT, CVORXNG_Op_CoshT,
        CVORXNG_Op_TanhT,  CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT, CVORXNG_Op_AtanhT, CVORXNG_Op_ErfT,
        CVORXNG_Op_ErfcT,  CVORXNG_Op_CbrtT,  CVORXNG_Op_Expm1T, CVORXNG_Op_Log1pT};
    const uint32_t plainUnary[] = {CVORXNG_Op_NegT,  CVORXNG_Op_SqrtT, CVORXNG_Op_FloorT, CVORXNG_Op_CeilT,
                                   CVORXNG_Op_TruncT, CVORXNG_Op_AbsT,  CVORXNG_Op_CopyT};
    for (uint32_t op : plainUnary) put(op, D, x);
    if (math)
      for (uint32_t op : mathUnary) {
        if (f32 && (op == CVORXNG_Op_CbrtT || op == CVORXNG_Op_Expm1T || op == CVORXNG_Op_Log1pT))
          continue;
        put(op, D, x);
      }
    h.t.checkPoint();
    // Comparisons, bools and selections.
    const uint32_t cmp[] = {CVORXNG_Op_CmpLT, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGT,
                            CVORXNG_Op_CmpGE, CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpNE};
    std::vector<VarIdx> masks;
    for (uint32_t op : cmp) masks.push_back(put(op, B, x, y));
    put(CVORXNG_Op_CmpNE, B, x, x);
    put(CVORXNG_Op_CmpLT, BS, xs, k1);
    masks.push_back(put(CVORXNG_Op_IsNan, B, x));
    masks.push_back(put(CVORXNG_Op_IsFinite, B, x));
    masks.push_back(put(CVORXNG_Op_IsInf, B, x));
    put(CVORXNG_Op_BoolAnd, B, masks[0], c);
    put(CVORXNG_Op_BoolOr, B, masks[1], fb);
    put(CVORXNG_Op_BoolXor, B, masks[5], fbNaN);
    put(CVORXNG_Op_BoolXor, B, masks[5], h.constant(kNaN));
    put(CVORXNG_Op_BoolNot, B, c);
    put(CVORXNG_Op_BoolAnd, B, c, k1);
    put(CVORXNG_Op_BoolOr, B, cs, masks[2]);
    put(CVORXNG_Op_IfTrue, D, c, y);
    VarIdx kept = put(CVORXNG_Op_CopyT, D, x);
    h.op(CVORXNG_Op_IfFalse, kept, c, y);
    VarIdx kept2 = put(CVORXNG_Op_CopyT, D, y);
    h.op(CVORXNG_Op_IfFalse, kept2, fb, x);
    VarIdx bk = put(CVORXNG_Op_BoolAnd, B, masks[0], masks[0]);
    h.op(CVORXNG_Op_BoolIfFalse, bk, c, masks[3]);
    VarIdx bk2 = put(CVORXNG_Op_BoolNot, B, masks[1]);
    h.op(CVORXNG_Op_BoolIfFalse, bk2, c, h.constant(0.0));
    VarIdx bk3 = put(CVORXNG_Op_BoolNot, B, masks[4]);
    h.op(CVORXNG_Op_BoolIfFalse, bk3, c, h.constant(kNaN));
    put(CVORXNG_Op_BoolIfTrue, B, c, masks[2]);
    put(CVORXNG_Op_BoolIfTrue, B, c, h.constant(-0.0));
    put(CVORXNG_Op_BoolIfTrue, B, c, fb);
    h.t.checkPoint();
    // Integers, rounding and constant tables.
    put(CVORXNG_Op_iIntAdd, I, n, m);
    put(CVORXNG_Op_iIntSub, I, n, m);
    put(CVORXNG_Op_iIntMul, I, n, m);
    put(CVORXNG_Op_iIntAdd, IS, fi, fi);
    put(CVORXNG_Op_iIntCmpLT, B, n, m);
    put(CVORXNG_Op_iIntCmpGT, B, n, fi);
    put(CVORXNG_Op_iIntCmpEQ, B, n, m);
    put(CVORXNG_Op_iIntToDouble, D, n);
    put(CVORXNG_Op_iIntRound, I, x);
    put(CVORXNG_Op_iIntTrunc, I, x);
    VarIdx isel = put(CVORXNG_Op_iIntAdd, I, n, n);
    h.op(CVORXNG_Op_iIntIfFalse, isel, c, m);
    put(CVORXNG_Op_iIntIfTrue, I, c, m);
    VarIdx table = h.array(0, {db(10.5), db(-1.0), db(kNaN), db(7.25)}, 4);
    VarIdx pairs = h.array(2, {0, db(1.5), 0, db(2.5), 0, db(3.5)}, 3);
    VarIdx empty = h.array(0, {}, 0);
    put(CVORXNG_Op_ArrayGetD0, D, n, table);
    put(CVORXNG_Op_ArrayGetI0, I, m, table);
    put(CVORXNG_Op_ArrayGetD2, D, n, pairs);
    put(CVORXNG_Op_ArrayGetD0, D, n, empty);
    VarIdx sorted = h.array(0, {db(-1), db(0), db(2), db(2), db(9)}, 5);
    put(CVORXNG_Op_LowerBound, I, x, sorted);
    put(CVORXNG_Op_LowerBound, I, x, empty);
    put(CVORXNG_Op_LowerBound, I, y, pairs);
    put(CVORXNG_Op_ArrayGetI0, I, fi, table);
    // Lists of variables and pairs: per-lane, scalar, frozen and pool
    // elements, and a result of this segment still in a register.
    VarIdx z = put(CVORXNG_Op_AddTT, D, x, y);
    VarIdx list = h.array(1, {x, xs, fx, k2, z}, 5);
    VarIdx ilist = h.array(3, {n, m, fi, isel}, 4);
    VarIdx plist = h.array(4, {y, 0, 0, db(4.5), xs, 0, 0, db(kNaN)}, 4);
    put(CVORXNG_Op_ArrayGetD1, D, n, list);
    put(CVORXNG_Op_ArrayGetD3, D, m, list);
    put(CVORXNG_Op_ArrayGetI1, I, m, ilist);
    put(CVORXNG_Op_ArrayGetD4, D, n, plist);
    put(CVORXNG_Op_ArrayGetI4, I, m, plist);
    put(CVORXNG_Op_ArrayGetD1, D, fi, list);
    if (!f32) {
      VarIdx sortedList = h.array(1, {fx, k2, z}, 3);
      put(CVORXNG_Op_LowerBound, I, x, sortedList);
      put(CVORXNG_Op_LowerBound, I, y, plist);
    }
  }

  // Lane l of input set s.
  void fill(Workspace& ws, int set) const
  {
    fillLanes(ws, set, x, y, n, m, c);
    ws.setValue(xs, 0, kLaneTables.x[set % 16]);
    ws.setValue(cs, 0, set & 1);
    ws.setValue(fx, 0, set == 0 ? kNaN : 1.75);
    ws.setValue(fb, 0, set & 1 ? 2.0 : (set & 2 ? kNaN : 0.0));  // a frozen bool is a 64-bit cell
    ws.setValue(fbNaN, 0, kNaN);
    ws.setInt(fi, 0, set - 2);
  }
};

}  // namespace testops
