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
#include "support/kernel_workspace.h"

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

inline ::testing::AssertionResult sameAdjoint(double got, double want, bool shared, bool f32)
{
  if (bitsOf(got) == bitsOf(want) || (got == 0.0 && want == 0.0)) return ::testing::AssertionSuccess();
  // A shared adjoint sums its lanes in another order (and its contributions
  // cancel in part here).
  if (shared && std::fabs(got - want) <= (f32 ? 1e-5 : 1e-12) * std::fabs(want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " vs " << want;
}

// Forward on the interpreter, reverse on the kernels of `compiled` and on
// the interpreter of its twin `plain` (a tape without reverse kernels), with
// a zero seed in lane 1; the adjoints of every input of the chain compared.
// T: a chain with h, out, inputs and fill(workspace, input set).
template <class T>
void compareReverse(int kind, bool f32, int selector, T& compiled, T& plain, int set, bool anyKernel)
{
  testws::KernelWorkspace kws(compiled.h.handle(), kind);
  testws::KernelWorkspace iws(plain.h.handle(), kind);
  compiled.fill(kws, set);
  plain.fill(iws, set);
  kws.forward();
  iws.forward();
  kws.beginSeeding();
  iws.beginSeeding();
  for (int l = 0; l < kws.W; ++l) {
    kws.seed(compiled.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    iws.seed(plain.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
  }
  kws.reverse();
  iws.reverse();
  EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), anyKernel ? 1 : 0);
  for (VarIdx w : compiled.inputs) {
    const bool shared = (w & 4) == 0;
    for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
      const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
      // The single-precision interpreter negates some rules' seeds before
      // dividing where the kernels negate the quotient: the same numbers,
      // but a NaN comes out with the other sign.
      if (f32 && std::isnan(got) && std::isnan(want)) continue;
      EXPECT_TRUE(sameAdjoint(got, want, shared, f32))
          << "selector " << selector << " set " << set << " input " << w << " lane " << l;
    }
  }
}

}  // namespace testops
