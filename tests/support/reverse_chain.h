// A tape for the reverse harnesses of the machine-code and assembly
// back-ends: a chain whose entries all have derivative rules without a math
// routine call, cut into one entry per segment or kept whole (adjoints then
// cross cache entries); and the comparison of adjoints, per-lane ones bit
// for bit, shared ones (summed over the lanes in another order) nearly.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "replay/hand_tape.h"
#include "support/isolated_ops.h"

namespace testops {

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
    VarIdx arr = h.array(1, {x, b, sel, d}, 4);
    VarIdx k = put(CVORXNG_Op_ArrayGetD3, n, arr, cut);
    VarIdx p = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_LogT, put(CVORXNG_Op_AddTT, k, h.constant(9.0), cut), 0, cut),
                   put(CVORXNG_Op_CopyT, sel, 0, cut), cut);
    VarIdx q = put(CVORXNG_Op_AtanT, put(CVORXNG_Op_Atan2TT, p, y, cut), 0, cut);
    VarIdx s = put(CVORXNG_Op_Log1pT, put(CVORXNG_Op_MulTT, q, q, cut), 0, cut);
    out = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_CbrtT, s, 0, cut), put(CVORXNG_Op_AtanhT, put(CVORXNG_Op_MulTT, q, h.constant(0.1), cut), 0, cut), cut);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 0.6 + 0.11 * l);
      ws.setValue(y, l, 0.9 - 0.37 * l);
      ws.setInt(n, l, (l % 6) - 1);
    }
    ws.setValue(xs, 0, 0.25);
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
