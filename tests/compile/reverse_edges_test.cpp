// Reverse kernels of every selector against the interpreter at the edges of
// the derivative rules: pow at a zero base of either sign, lookups into
// lists of LIVE variables with elements the index does not pick, and
// lane-shared chains whose one-lane sums cancel. Bit for bit, NaNs and zero signs included; lane-shared adjoints of
// multi-lane kernels, which fold their lanes in another order, nearly. The
// divide-free switch is this process's: a child process runs the same
// cases with it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/reverse_chain.h"

using namespace testops;
using testws::KernelWorkspace;
using vorxNG::processor::divlessEnabled;

namespace {

struct Selector {
  int selector;
  int kind;
  bool f32;
  bool avx512;  // needs AVX-512 to run
  bool jitOrAsm;  // no lane-pack text: kernels run without a host compiler
};

const Selector kSelectors[] = {
    {CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64, false, false, false},
    {CVORXNG_Backend_Avx2C, CVORXNG_WS_Avx2F64, false, false, false},
    {CVORXNG_Backend_Avx512C, CVORXNG_WS_Avx512F64, false, true, false},
    {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, false, false, true},
    {CVORXNG_Backend_Avx512Asm, CVORXNG_WS_Avx512F64, false, true, true},
    {CVORXNG_Backend_Avx2AsmF32, CVORXNG_WS_Avx2F32, true, false, true},
    {CVORXNG_Backend_Avx512AsmF32, CVORXNG_WS_Avx512F32, true, true, true},
    {CVORXNG_Backend_ScalarCKMask, CVORXNG_WS_ScalarF64, false, false, false},
    {CVORXNG_Backend_Avx2CKMask, CVORXNG_WS_Avx2F64, false, true, false},  // k-masks
    {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, false, false, true},
    {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, false, true, true},
    {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, false, false, true},
    {CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32, true, false, false},
    {CVORXNG_Backend_Avx2CF32, CVORXNG_WS_Avx2F32, true, false, false},
    {CVORXNG_Backend_Avx512CF32, CVORXNG_WS_Avx512F32, true, true, false},
    {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, true, false, true},
    {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, true, true, true},
};

std::string selectorName(const ::testing::TestParamInfo<Selector>& info)
{
  return "Selector" + std::to_string(info.param.selector);
}

const double kExponents[] = {0.5, 1.0, 2.0, 3.0, 100.0, -1.0, 0.0};

// pow(x, e) for every exponent e, with e a constant and with e an active
// input, each base and exponent an input of its own (one entry's NaN does
// not hide another's adjoint) and each entry in a segment of its own.
struct PowAtZero {
  HandTape h;
  std::vector<VarIdx> inputs, terms, activeExponents;
  VarIdx out = 0;
  // Segments holding a constant-exponent pow: no routine call, so every
  // selector compiles them.
  std::vector<uint64_t> plainSegments;
  PowAtZero()
  {
    for (double e : kExponents) {
      const VarIdx xc = h.slot(D), xa = h.slot(D), ya = h.slot(D);
      inputs.insert(inputs.end(), {xc, xa, ya});
      activeExponents.push_back(ya);
      plainSegments.push_back(h.t.checkPoints.size);
      VarIdx r = h.slot(D);
      h.op(CVORXNG_Op_PowTT, r, xc, h.constant(e));
      terms.push_back(r);
      h.t.checkPoint();
      r = h.slot(D);
      h.op(CVORXNG_Op_PowTT, r, xa, ya);
      terms.push_back(r);
      h.t.checkPoint();
    }
    VarIdx sum = terms[0];
    for (size_t k = 1; k < terms.size(); ++k) {
      VarIdx s = h.slot(D);
      h.op(CVORXNG_Op_AddTT, s, sum, terms[k]);
      sum = s;
    }
    out = sum;
    h.t.addOutput(out);
  }
  // Set 0: +0 in even lanes and -0 in odd ones, set 1 the other way round.
  void fill(Workspace& ws, int set) const
  {
    for (int l = 0; l < ws.W; ++l) {
      const double zero = ((l + set) & 1) ? -0.0 : 0.0;
      for (size_t k = 0; k < inputs.size(); ++k) ws.setValue(inputs[k], l, zero);
      for (size_t k = 0; k < activeExponents.size(); ++k) ws.setValue(activeExponents[k], l, kExponents[k]);
    }
  }
};

// {x, y, x*y}[j] over per-lane variables and {xs, y*xs}[j] with a shared
// element; y = -0, so the products' contributions are zeros. The reverse
// walk meets each lookup before anything else reaches its elements. j picks
// the same element in every lane (the set says which); set 3 picks in one
// lane an element that another lane leaves.
struct LiveLookup {
  HandTape h;
  VarIdx x, y, xs, j, out;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b)
  {
    const VarIdx r = h.slot(D);
    h.op(op, r, a, b);
    return r;
  }
  LiveLookup()
  {
    x = h.slot(D);
    y = h.slot(D);
    xs = h.slot(DS);
    j = h.slot(I);
    inputs = {x, y, xs};
    const VarIdx p = put(CVORXNG_Op_MulTT, x, y);
    const VarIdx r = put(CVORXNG_Op_ArrayGetD3, j, h.array(1, {x, y, p}, 3));
    h.t.checkPoint();
    const VarIdx q = put(CVORXNG_Op_MulTT, y, xs);
    const VarIdx s = put(CVORXNG_Op_ArrayGetD3, j, h.array(1, {xs, q}, 2));
    h.t.checkPoint();
    out = put(CVORXNG_Op_AddTT, r, s);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.5 + l);
      ws.setValue(y, l, -0.0);
      ws.setInt(j, l, set < 3 ? set : l % 3);
    }
    ws.setValue(xs, 0, -0.0);
  }
};

// Lookups whose elements hold adjoints when the walk meets them: later
// products by z = -0 give x, y and p = x*y (and xs, q = xs*z) zeros first,
// and the product p = x*y reaches x and y again after the lookups. x and p
// are looked up twice, by {x, y, p}[j] and {p, x}[k]; every set leaves
// some element unpicked in some lane (set 3: per-lane picks).
struct TouchedLookup {
  HandTape h;
  VarIdx x, y, xs, z, j, k, out;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b)
  {
    const VarIdx r = h.slot(D);
    h.op(op, r, a, b);
    return r;
  }
  TouchedLookup()
  {
    x = h.slot(D);
    y = h.slot(D);
    xs = h.slot(DS);
    z = h.slot(D);
    j = h.slot(I);
    k = h.slot(I);
    inputs = {x, y, xs, z};
    const VarIdx p = put(CVORXNG_Op_MulTT, x, y);
    const VarIdx r1 = put(CVORXNG_Op_ArrayGetD3, j, h.array(1, {x, y, p}, 3));
    const VarIdx r2 = put(CVORXNG_Op_ArrayGetD3, k, h.array(1, {p, x}, 2));
    const VarIdx t1 = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_MulTT, x, z), put(CVORXNG_Op_MulTT, y, z));
    const VarIdx t = put(CVORXNG_Op_AddTT, t1, put(CVORXNG_Op_MulTT, p, z));
    const VarIdx b = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_AddTT, r1, r2), t);
    // The shared element in a segment of its own: the single-precision
    // lane-pack dialects, which have no lane-shared adjoint forms, leave it
    // on the interpreter and compile the rest.
    h.t.checkPoint();
    const VarIdx q = put(CVORXNG_Op_MulTT, xs, z);
    const VarIdx s = put(CVORXNG_Op_ArrayGetD3, j, h.array(1, {xs, q}, 2));
    const VarIdx u = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_MulTT, xs, z), put(CVORXNG_Op_MulTT, q, z));
    const VarIdx c = put(CVORXNG_Op_AddTT, s, u);
    h.t.checkPoint();
    out = put(CVORXNG_Op_AddTT, b, c);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.5 + l);
      ws.setValue(y, l, -0.0);
      ws.setValue(z, l, -0.0);
      ws.setInt(j, l, set < 3 ? set : l % 3);
      ws.setInt(k, l, set < 3 ? set % 2 : (l + 1) % 2);
    }
    ws.setValue(xs, 0, -0.0);
  }
};

// One segment: {x, y, x*y}[j] + x. Until a lane picks the product the
// interpreter passes over its rule, and the kernel adds -0.0 in place of
// its contributions (sets 0 and 1); the product's contribution to y lands
// on y's bits unpicked only in one lane (set 2; several lanes start y from
// +0, the interpreter's first pick), and set 3 picks every element with
// three lanes or more. The kernel runs in every replay. x is met again
// after the lookup.
struct PickedProduct {
  HandTape h;
  VarIdx x, y, j, out;
  std::vector<VarIdx> inputs;
  PickedProduct()
  {
    x = h.slot(D);
    y = h.slot(D);
    j = h.slot(I);
    inputs = {x, y};
    const VarIdx p = h.slot(D), r = h.slot(D);
    h.op(CVORXNG_Op_MulTT, p, x, y);
    h.op(CVORXNG_Op_ArrayGetD3, r, j, h.array(1, {x, y, p}, 3));
    out = h.slot(D);
    h.op(CVORXNG_Op_AddTT, out, r, x);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, l & 1 ? -0.0 : 1.5 + l);
      ws.setValue(y, l, -0.0);
      ws.setInt(j, l, set < 3 ? set : l % 3);
    }
  }
};

// Linear interpolation on a curve of five input nodes, in two segments that
// both look the nodes up (indices out of range clamp): the second segment
// the walk meets finds some nodes touched by the first and others not; some
// nodes are picked by every lane, some by a few, some by none, and node
// pairs are looked up repeatedly. Every replay runs compiled.
struct CurveLookups {
  HandTape h;
  std::vector<VarIdx> inputs, nodes;
  VarIdx j[4], out;
  CurveLookups()
  {
    for (int k = 0; k < 5; ++k) nodes.push_back(h.slot(D));
    const VarIdx w = h.slot(D);
    inputs = nodes;
    inputs.push_back(w);
    for (VarIdx& i : j) i = h.slot(I);
    const VarIdx list = h.array(1, {nodes[0], nodes[1], nodes[2], nodes[3], nodes[4]}, 5);
    VarIdx terms[2];
    for (int seg = 0; seg < 2; ++seg) {
      VarIdx sum = 0;
      for (int rep = 0; rep < 2; ++rep) {
        const VarIdx a = h.slot(D), b = h.slot(D), wa = h.slot(D), wb = h.slot(D), v = h.slot(D);
        h.op(CVORXNG_Op_ArrayGetD3, a, j[2 * seg], list);
        h.op(CVORXNG_Op_ArrayGetD3, b, j[2 * seg + 1], list);
        h.op(CVORXNG_Op_MulTT, wa, a, w);
        h.op(CVORXNG_Op_MulTT, wb, b, h.constant(0.25 + rep));
        h.op(CVORXNG_Op_AddTT, v, wa, wb);
        if (sum) {
          const VarIdx s2 = h.slot(D);
          h.op(CVORXNG_Op_AddTT, s2, sum, v);
          sum = s2;
        } else {
          sum = v;
        }
      }
      terms[seg] = sum;
      h.t.checkPoint();
    }
    out = h.slot(D);
    h.op(CVORXNG_Op_AddTT, out, terms[0], terms[1]);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    for (size_t k = 0; k < nodes.size(); ++k)
      for (int l = 0; l < ws.W; ++l) ws.setValue(nodes[k], l, 0.9 - 0.1 * double(k) + 0.01 * l);
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(inputs.back(), l, set == 1 ? -0.0 : 0.3 + 0.1 * l);
      // set 0: lanes spread over the nodes; 1: every lane at nodes 1, 2
      // (and -0 weights); 2: clamped indices, one lane apart.
      const int at = set == 0 ? l % 4 : set == 1 ? 1 : (l == 1 ? 7 : -3);
      ws.setInt(j[0], l, at);
      ws.setInt(j[1], l, at + 1);
      ws.setInt(j[2], l, set == 2 ? 2 : (at + 2) % 5);
      ws.setInt(j[3], l, set == 2 ? 2 : (at + 3) % 5);
    }
  }
};

// A product in a segment of its own, and a later lookup {z, x*y}[j] that
// may leave z untouched: z is carried into the lookup's segment, so when
// the product's segment runs, z's adjoint is still untouched where j picks
// the product (set 1) and the interpreter leaves it so. Both segments have
// kernels; the sweep interprets the product's while its result is
// untouched.
struct FedByALookup {
  HandTape h;
  VarIdx x, y, z, j, out;
  std::vector<VarIdx> inputs;
  FedByALookup()
  {
    x = h.slot(D);
    y = h.slot(D);
    z = h.slot(D);
    j = h.slot(I);
    inputs = {x, y, z};
    const VarIdx p = h.slot(D);
    h.op(CVORXNG_Op_MulTT, p, x, y);
    h.t.checkPoint();
    out = h.slot(D);
    h.op(CVORXNG_Op_ArrayGetD3, out, j, h.array(1, {z, p}, 2));
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.5 + l);
      ws.setValue(y, l, -0.0);
      ws.setValue(z, l, 0.5);
      ws.setInt(j, l, set < 2 ? set : l % 2);
    }
  }
};

// Lane-shared chains: atan of a shared input divided by a constant, and
// products of the same shared input by +-1.7e88 whose sum cancels: one
// lane sums them as the interpreter does (the rounded products), where a
// fused multiply-add would leave the first product's rounding error.
struct SharedCancellation {
  HandTape h;
  VarIdx xs, us, out;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b = 0)
  {
    const VarIdx r = h.slot(DS);
    h.op(op, r, a, b);
    return r;
  }
  SharedCancellation()
  {
    xs = h.slot(DS);
    us = h.slot(DS);
    inputs = {xs, us};
    const VarIdx a = put(CVORXNG_Op_DivTT, put(CVORXNG_Op_AtanT, xs), h.constant(3.0));
    const VarIdx up = put(CVORXNG_Op_MulTT, us, h.constant(1.7e88));
    const VarIdx down = put(CVORXNG_Op_MulTT, h.constant(-1.7e88), us);
    const VarIdx s = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_AddTT, up, down), h.constant(1.1));
    const VarIdx z = put(CVORXNG_Op_MulTT, us, h.constant(-0.0));
    out = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_AddTT, a, s), z);
    h.t.addOutput(out);
  }
  void fill(Workspace& ws, int set) const
  {
    ws.setValue(xs, 0, set ? -0.0 : 0.7);
    ws.setValue(us, 0, set ? 3.0 : -0.25);
  }
};

// NaNs that reach the rules: each case its own inputs and output, NaN
// inputs +NaN in even lanes and -NaN in odd ones. The per-lane cases share
// one segment (one kernel for all), the lane-shared one has its own.
struct NanCase {
  const char* what;
  std::vector<VarIdx> inputs;
  std::vector<double> values;  // of the inputs, a NaN taking the lane's sign
  VarIdx out;
};

struct NanCases {
  HandTape h;
  std::vector<NanCase> cases;
  std::vector<VarIdx> inputs;
  VarIdx put(uint32_t op, VarIdx a, VarIdx b = 0, uint32_t bank = D)
  {
    const VarIdx r = h.slot(bank);
    h.op(op, r, a, b);
    return r;
  }
  void add(const char* what, std::vector<VarIdx> in, std::vector<double> values, VarIdx out)
  {
    cases.push_back({what, in, values, out});
    inputs.insert(inputs.end(), in.begin(), in.end());
    h.t.addOutput(out);
  }
  NanCases()
  {
    {
      const VarIdx z = h.slot(D), w = h.slot(D);
      add("sinh((z / z) * w) at z = 0, d/dw", {z, w}, {0.0, 1.5},
          put(CVORXNG_Op_SinhT, put(CVORXNG_Op_MulTT, put(CVORXNG_Op_DivTT, z, z), w)));
    }
    {
      const VarIdx x = h.slot(D), w = h.slot(D);
      add("erf(x * w) at x = NaN, d/dw", {x, w}, {kNaN, 0.7}, put(CVORXNG_Op_ErfT, put(CVORXNG_Op_MulTT, x, w)));
    }
    {
      const VarIdx x = h.slot(D);
      add("-sqrt(x) - 710 at x = -710", {x}, {-710.0},
          put(CVORXNG_Op_SubTT, put(CVORXNG_Op_NegT, put(CVORXNG_Op_SqrtT, x)), h.constant(710.0)));
    }
    {
      const VarIdx x = h.slot(D);
      add("sin(log(x)) at x = -2", {x}, {-2.0}, put(CVORXNG_Op_SinT, put(CVORXNG_Op_LogT, x)));
    }
    {
      const VarIdx x = h.slot(D), y = h.slot(D);
      add("cos(x) * y at x = NaN", {x, y}, {kNaN, 3.0}, put(CVORXNG_Op_MulTT, put(CVORXNG_Op_CosT, x), y));
    }
    {
      const VarIdx x = h.slot(D);
      const VarIdx q = put(CVORXNG_Op_SinT, x);
      add("pow(sin(x), sin(x)^2) at x = NaN", {x}, {kNaN}, put(CVORXNG_Op_PowTT, q, put(CVORXNG_Op_MulTT, q, q)));
    }
    {
      const VarIdx x = h.slot(D), y = h.slot(D);
      add("pow(x, y) at x = NaN", {x, y}, {kNaN, 2.0}, put(CVORXNG_Op_PowTT, x, y));
    }
    {
      const VarIdx x = h.slot(D), y = h.slot(D);
      add("pow(x, y) at y = NaN", {x, y}, {1.5, kNaN}, put(CVORXNG_Op_PowTT, x, y));
    }
    {
      const VarIdx x = h.slot(D);
      add("min(x, log(x)) at x = -2", {x}, {-2.0}, put(CVORXNG_Op_MinTT, x, put(CVORXNG_Op_LogT, x)));
    }
    {
      const VarIdx x = h.slot(D), y = h.slot(D);
      add("max(x, y) at y = NaN", {x, y}, {-2.25, kNaN}, put(CVORXNG_Op_LogT, put(CVORXNG_Op_MaxTT, x, y)));
    }
    h.t.checkPoint();
    {
      const VarIdx s = h.slot(DS), x = h.slot(D);
      const VarIdx u = put(CVORXNG_Op_AddTT, s, x);
      add("sqrt((s + x)^2) at x = NaN, d/ds", {s, x}, {0.5, kNaN},
          put(CVORXNG_Op_SqrtT, put(CVORXNG_Op_MulTT, u, u)));
    }
  }
  void fill(Workspace& ws) const
  {
    for (const NanCase& c : cases)
      for (size_t k = 0; k < c.inputs.size(); ++k)
        for (int l = 0; l < ((c.inputs[k] & 4) ? ws.W : 1); ++l)
          ws.setValue(c.inputs[k], l, std::isnan(c.values[k]) && (l & 1) ? -c.values[k] : c.values[k]);
  }
};

bool sameBits(double got, double want)
{
  if (bitsOf(got) == bitsOf(want)) return true;
  // The divide-free body's NaN quotient is the quiet NaN 0x7FF8...
  return divlessEnabled() && std::isnan(got) && std::isnan(want);
}

// Reverse on the kernels of `compiled` and on the interpreter of its twin
// `plain`; the seed of lane 1 is zero. A lane-shared adjoint is compared
// bit for bit in a one-lane workspace, and in a multi-lane one within the
// fold's rounding when `sharedNearly`, else not at all.
template <class T>
void compare(const Selector& k, T& compiled, T& plain, int set, bool sharedNearly)
{
  reverseTwins(k.kind, compiled, plain, set, [&](KernelWorkspace& kws, KernelWorkspace& iws) {
    EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1) << "selector " << k.selector;
    for (VarIdx w : compiled.inputs) {
      const bool shared = (w & 4) == 0;
      if (shared && kws.W > 1 && !sharedNearly) continue;
      for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
        const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
        if (shared && kws.W > 1)
          EXPECT_TRUE(sameAdjoint(got, want, true, k.f32))
              << "selector " << k.selector << " set " << set << " input " << w;
        else
          EXPECT_TRUE(sameBits(got, want)) << "selector " << k.selector << " set " << set << " input " << w
                                           << " lane " << l << ": " << got << " vs " << want;
      }
    }
  });
}

// Why this host cannot run the selector's kernels (naming the instruction
// set it lacks), or null when it can.
const char* hostLacks(const Selector& k)
{
  if (k.avx512) return vorxNG::hostCpuHasAvx512() ? nullptr : "this host does not run AVX-512 code";
  return vorxNG::hostCpuHasAvx2() ? nullptr : "this host does not run AVX2 and FMA code";
}

// These tapes are a few entries each, where a kernel with lookups costs the
// replay more than the interpreter: the compiler's estimate, which would
// leave them interpreted, is off for the comparison.
class ReverseEdges : public ::testing::TestWithParam<Selector> {
 protected:
  void SetUp() override { vorxNG::processor::setReverseCostEstimate(false); }
  void TearDown() override { vorxNG::processor::setReverseCostEstimate(true); }
};

// At x = +-0 the base receives e * x^(e - 1) (0 for e > 1, the seed for
// e = 1) and the exponent 0 for e > 0, as on the interpreter; the other
// exponents keep the rule's infinities and NaNs, bit for bit.
TEST_P(ReverseEdges, PowAtAZeroBase)
{
  const Selector k = GetParam();
  if (const char* why = hostLacks(k)) GTEST_SKIP() << why;
  PowAtZero compiled, plain;
  ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
  // Under the divide-free switch the single-precision kernels leave the
  // segments whose rules divide on the interpreter.
  if (!(divlessEnabled() && k.f32))
    for (uint64_t s : compiled.plainSegments)
      EXPECT_TRUE(reverseCompiled(compiled.h.t, s)) << "selector " << k.selector << " segment " << s;
  for (int set = 0; set < 2; ++set) compare(k, compiled, plain, set, true);
}

// A lookup gives its adjoint to the picked element only, and the interpreter
// leaves an element that no lane picks untouched: with every lane picking
// x*y (set 2, y = -0) x's adjoint is the product's -0, with x picked (set 0)
// y reads +0. Every lookup segment has a kernel, which runs in every replay
// and gives the interpreter's bits.
TEST_P(ReverseEdges, LookupsLeaveUnpickedElementsAlone)
{
  const Selector k = GetParam();
  if (const char* why = hostLacks(k)) GTEST_SKIP() << why;
  {
    SCOPED_TRACE("elements untouched at the lookup");
    LiveLookup compiled, plain;
    ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
    // The single-precision lane-pack dialects have no lane-shared forms.
    EXPECT_EQ(reverseCompiled(compiled.h.t, 1), !k.f32 || k.jitOrAsm) << "selector " << k.selector;
    for (int set = 0; set < 4; ++set) compare(k, compiled, plain, set, true);
  }
  {
    SCOPED_TRACE("a product that only some replays pick");
    PickedProduct compiled, plain;
    ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
    for (int set = 0; set < 4; ++set)
      reverseTwins(k.kind, compiled, plain, set, [&](KernelWorkspace& kws, KernelWorkspace& iws) {
        EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1) << "selector " << k.selector << " set " << set;
        for (VarIdx w : compiled.inputs)
          for (int l = 0; l < kws.W; ++l)
            EXPECT_TRUE(sameBits(kws.adjoint(w, l), iws.adjoint(w, l)))
                << "selector " << k.selector << " set " << set << " input " << w << " lane " << l << ": "
                << kws.adjoint(w, l) << " vs " << iws.adjoint(w, l);
      });
  }
  {
    SCOPED_TRACE("curve nodes picked by all, some or no lanes");
    CurveLookups compiled, plain;
    ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 1)) << "selector " << k.selector;
    for (int set = 0; set < 3; ++set) compare(k, compiled, plain, set, true);
  }
  {
    SCOPED_TRACE("elements touched before and after the lookups");
    TouchedLookup compiled, plain;
    ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
    for (int set = 0; set < 4; ++set) compare(k, compiled, plain, set, true);
  }
  {
    SCOPED_TRACE("a variable that a later lookup may leave untouched");
    FedByALookup compiled, plain;
    ASSERT_GT(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector)), 0);
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
    EXPECT_TRUE(reverseCompiled(compiled.h.t, 1)) << "selector " << k.selector;
    for (int set = 0; set < 3; ++set)
      reverseTwins(k.kind, compiled, plain, set, [&](KernelWorkspace& kws, KernelWorkspace& iws) {
        for (VarIdx w : compiled.inputs)
          for (int l = 0; l < kws.W; ++l)
            EXPECT_TRUE(sameBits(kws.adjoint(w, l), iws.adjoint(w, l)))
                << "selector " << k.selector << " set " << set << " input " << w << " lane " << l << ": "
                << kws.adjoint(w, l) << " vs " << iws.adjoint(w, l);
      });
  }
}

// Lists of values computed in the tape, read through lookups whose lanes
// leave some elements unpicked: the interpreter passes over the rules of
// those elements, and the kernel adds -0.0 in their place. Only one segment
// is compiled (the one holding the lookups, or the one computing the list
// that a later segment reads), so a replay that reports a kernel ran ran
// that one, whatever the lanes pick. Every case replays its sets one after
// the other on one pair of workspaces.
struct ComputedList {
  const char* what = "";
  HandTape h;
  std::vector<VarIdx> inputs, indices;
  VarIdx out = 0;
  uint64_t compiledSegment = 0;
  // Per set and lane: the inputs' values and the indices' values.
  std::vector<std::vector<double>> (*values)(int set, int lanes) = nullptr;
  std::vector<std::vector<int64_t>> (*picks)(int set, int lanes) = nullptr;
  int sets = 0;
  bool divides = false;  // a rule divides (sqrt's, a quotient's)
  VarIdx put(uint32_t op, VarIdx a, VarIdx b = 0)
  {
    const VarIdx r = h.slot(D);
    h.op(op, r, a, b);
    return r;
  }
  VarIdx list(const std::vector<VarIdx>& elements)
  {
    return h.array(1, std::vector<uint64_t>(elements.begin(), elements.end()), elements.size());
  }
  void fill(Workspace& ws, int set) const
  {
    const std::vector<std::vector<double>> x = values(set, ws.W);
    const std::vector<std::vector<int64_t>> j = picks(set, ws.W);
    for (int l = 0; l < ws.W; ++l) {
      for (size_t k = 0; k < inputs.size(); ++k) ws.setValue(inputs[k], l, x[k][size_t(l)]);
      for (size_t k = 0; k < indices.size(); ++k) ws.setInt(indices[k], l, j[k][size_t(l)]);
    }
  }
};

std::vector<double> perLane(int lanes, double first, double step)
{
  std::vector<double> v;
  for (int l = 0; l < lanes; ++l) v.push_back(first + step * l);
  return v;
}

// A smile of 12 nodes computed from two inputs, grid[k] = s0 + skew * (k -
// 5) * 0.01, read at lower_bound(knots, S / 100): the lanes' moneyness
// spreads over a few nodes (set 0), sits on one (set 1), or lies beyond the
// knots at either end (sets 2 and 3); skew -0 in set 1.
void buildSmile(ComputedList& c)
{
  c.what = "a smile computed from two inputs";
  const VarIdx s0 = c.h.slot(D), skew = c.h.slot(D), spot = c.h.slot(D);
  c.inputs = {s0, skew, spot};
  std::vector<uint64_t> knots;
  std::vector<VarIdx> grid;
  for (int k = 0; k < 12; ++k) {
    knots.push_back(bitsOf(0.7 + 0.05 * k));
    grid.push_back(c.put(CVORXNG_Op_AddTT, s0, c.put(CVORXNG_Op_MulTT, skew, c.h.constant((k - 5) * 0.01))));
  }
  const VarIdx key = c.put(CVORXNG_Op_MulTT, spot, c.h.constant(0.01));
  const VarIdx i = c.h.slot(I);
  c.h.op(CVORXNG_Op_LowerBound, i, key, c.h.array(0, knots, 12));
  const VarIdx vol = c.put(CVORXNG_Op_ArrayGetD3, i, c.list(grid));
  c.out = c.put(CVORXNG_Op_MulTT, c.put(CVORXNG_Op_MulTT, vol, vol), spot);
  c.h.t.addOutput(c.out);
  c.values = [](int set, int lanes) {
    const double spots[] = {0, 90.0, 200.0, 10.0};
    return std::vector<std::vector<double>>{
        perLane(lanes, 0.2, 0.01), perLane(lanes, set == 1 ? -0.0 : -0.5, set == 1 ? 0.0 : 0.1),
        set == 0 ? perLane(lanes, 72.0, 4.5) : perLane(lanes, spots[set], 0.0)};
  };
  c.picks = [](int, int) { return std::vector<std::vector<int64_t>>{}; };
  c.sets = 4;
}

// Discount factors df[k] = exp(-r[k] * t[k]) of eight nodes, read at the
// short end only (nodes 0 to 2, two lookups a lane). The last rate makes
// its factor +inf: its rule on a zero adjoint would give a NaN. With
// `before`, the factors are computed in the segment before the lookups'
// (the kernel meets them in memory).
void buildCurveIn(ComputedList& c, bool before)
{
  std::vector<VarIdx> df;
  for (int k = 0; k < 8; ++k) {
    const VarIdx r = c.h.slot(D);
    c.inputs.push_back(r);
    df.push_back(c.put(CVORXNG_Op_ExpT, c.put(CVORXNG_Op_MulTT, r, c.h.constant(-0.5 * (k + 1)))));
  }
  if (before) c.h.t.checkPoint();
  const VarIdx curve = c.list(df);
  const VarIdx j = c.h.slot(I), k = c.h.slot(I);
  c.indices = {j, k};
  const VarIdx a = c.put(CVORXNG_Op_MulTT, c.put(CVORXNG_Op_ArrayGetD3, j, curve), c.h.constant(3.0));
  const VarIdx b = c.put(CVORXNG_Op_MulTT, c.put(CVORXNG_Op_ArrayGetD3, k, curve), c.h.constant(103.0));
  c.out = c.put(CVORXNG_Op_AddTT, a, b);
  c.h.t.addOutput(c.out);
  c.values = [](int set, int lanes) {
    std::vector<std::vector<double>> x;
    for (int n = 0; n < 8; ++n) x.push_back(perLane(lanes, n == 7 ? -2000.0 : 0.01 * (n + 1) + 0.001 * set, 0.0));
    return x;
  };
  c.picks = [](int set, int lanes) {
    std::vector<int64_t> j, k;
    for (int l = 0; l < lanes; ++l) {
      j.push_back(set == 0 ? 0 : set == 1 ? l % 2 : -1);
      k.push_back(set == 0 ? 1 : set == 1 ? 2 : l % 3);
    }
    return std::vector<std::vector<int64_t>>{j, k};
  };
  c.sets = 3;
}
void buildCurve(ComputedList& c)
{
  c.what = "a discount curve computed from rates, read at the short end";
  buildCurveIn(c, false);
}
void buildCurveBefore(ComputedList& c)
{
  c.what = "a discount curve computed in the segment before";
  buildCurveIn(c, true);
  c.compiledSegment = 1;
}
void buildCurveBeforeItsKernel(ComputedList& c)
{
  c.what = "the kernel of the segment computing a curve that the next one reads";
  buildCurveIn(c, true);
}

// e[k] = a * c[k] + b over n elements, e[0] = sqrt(a - 0.3) (an infinite
// partial at a = 0.3), computed in the segment before one lookup that each
// lane points at an element of its own; only the list's segment is
// compiled. Set 0 leaves e[0] unpicked at a = 0.3, set 1 picks it in lane
// 0 (a = 0.7), set 2 picks one element in every lane. With a shared
// temporary, t = a * c[k]; e[k] = t + b rebinds t per element, and the
// slots go as the recorder's free list gives them: each new temporary takes
// a fresh slot, the rebinding gives the previous one back, and the element
// takes it, so most elements live in a slot that a rule read before.
void buildAffineBeforeOf(ComputedList& c, bool sharedTemporary)
{
  c.divides = true;
  const VarIdx a = c.h.slot(D), b = c.h.slot(D), j = c.h.slot(I);
  c.inputs = {a, b};
  c.indices = {j};
  std::vector<VarIdx> e = {c.put(CVORXNG_Op_SqrtT, c.put(CVORXNG_Op_SubTT, a, c.h.constant(0.3)))};
  VarIdx given = 0;
  for (int k = 1; k < 12; ++k) {
    const VarIdx t = c.put(CVORXNG_Op_MulTT, a, c.h.constant(0.5 + k));
    const VarIdx element = sharedTemporary && given ? c.h.reuse(given) : c.h.slot(D);
    c.h.op(CVORXNG_Op_AddTT, element, t, b);
    e.push_back(element);
    given = t;
  }
  c.h.t.checkPoint();
  c.out = c.put(CVORXNG_Op_MulTT, c.put(CVORXNG_Op_ArrayGetD3, j, c.list(e)), b);
  c.h.t.addOutput(c.out);
  c.values = [](int set, int lanes) {
    return std::vector<std::vector<double>>{perLane(lanes, set == 1 ? 0.7 : 0.3, 0.0), perLane(lanes, -1.25, 0.5)};
  };
  c.picks = [](int set, int lanes) {
    std::vector<int64_t> j;
    for (int l = 0; l < lanes; ++l) j.push_back(set == 0 ? 1 + 2 * l : set == 1 ? 3 * l : 5);
    return std::vector<std::vector<int64_t>>{j};
  };
  c.sets = 3;
}
void buildAffineBefore(ComputedList& c)
{
  c.what = "the kernel of the segment computing a*c+b that the next one reads";
  buildAffineBeforeOf(c, false);
}
void buildAffineBeforeSharedTemporary(ComputedList& c)
{
  c.what = "the kernel of the segment computing t = a*c; t+b, t rebound per element, that the next one reads";
  buildAffineBeforeOf(c, true);
}

// {sqrt(x - 1), x * w, exp(w), w - x}[j] at x = 1: sqrt's partial is +inf
// at 0, where no lane picks it (sets 0 to 2); set 3 picks it in lane 0.
void buildSmallList(ComputedList& c)
{
  c.what = "a small list holding sqrt at 0 that nobody picks";
  c.divides = true;
  const VarIdx x = c.h.slot(D), w = c.h.slot(D), j = c.h.slot(I);
  c.inputs = {x, w};
  c.indices = {j};
  const VarIdx root = c.put(CVORXNG_Op_SqrtT, c.put(CVORXNG_Op_SubTT, x, c.h.constant(1.0)));
  const VarIdx got = c.put(CVORXNG_Op_ArrayGetD3, j,
                           c.list({root, c.put(CVORXNG_Op_MulTT, x, w), c.put(CVORXNG_Op_ExpT, w),
                                   c.put(CVORXNG_Op_SubTT, w, x)}));
  c.out = c.put(CVORXNG_Op_MulTT, got, w);
  c.h.t.addOutput(c.out);
  c.values = [](int set, int lanes) {
    return std::vector<std::vector<double>>{perLane(lanes, 1.0, 0.0), perLane(lanes, set == 2 ? -0.0 : 0.75, 0.0)};
  };
  c.picks = [](int set, int lanes) {
    std::vector<int64_t> j;
    for (int l = 0; l < lanes; ++l) j.push_back(set == 0 ? 1 + l % 3 : set == 1 ? 2 : set == 2 ? 3 : l % 4);
    return std::vector<std::vector<int64_t>>{j};
  };
  c.sets = 4;
}

// A list {x * w, x + w} looked up and freed, and a second list {w - x, w *
// w} in the same slots looked up after it: each lookup credits its picks to
// the list it reads. Set 0 picks every element of both lists, set 1 only
// the first of each, set 2 per lane.
void buildRecycledSlots(ComputedList& c)
{
  c.what = "lists in recycled slots";
  const VarIdx x = c.h.slot(D), w = c.h.slot(D), j = c.h.slot(I), k = c.h.slot(I);
  c.inputs = {x, w};
  c.indices = {j, k};
  const VarIdx p = c.h.slot(D), q = c.h.slot(D);
  c.h.op(CVORXNG_Op_MulTT, p, x, w);
  c.h.op(CVORXNG_Op_AddTT, q, x, w);
  const VarIdx first = c.put(CVORXNG_Op_ArrayGetD3, j, c.list({p, q}));
  c.h.op(CVORXNG_Op_DeallocVar, p, 0);
  c.h.op(CVORXNG_Op_DeallocVar, q, 0);
  c.h.op(CVORXNG_Op_SubTT, p, w, x);
  c.h.op(CVORXNG_Op_MulTT, q, w, w);
  const VarIdx second = c.put(CVORXNG_Op_ArrayGetD3, k, c.list({p, q}));
  c.out = c.put(CVORXNG_Op_AddTT, first, c.put(CVORXNG_Op_MulTT, second, c.h.constant(2.5)));
  c.h.t.addOutput(c.out);
  c.values = [](int, int lanes) {
    return std::vector<std::vector<double>>{perLane(lanes, 1.5, 0.5), perLane(lanes, -0.75, 0.25)};
  };
  c.picks = [](int set, int lanes) {
    std::vector<int64_t> j, k;
    for (int l = 0; l < lanes; ++l) {
      j.push_back(set == 0 ? l % 2 : set == 1 ? 0 : l % 3 == 0);
      k.push_back(set == 0 ? (l + 1) % 2 : set == 1 ? 0 : l % 2);
    }
    if (set == 0 && lanes == 1) k[0] = 1;  // one lane: the second list's other element
    return std::vector<std::vector<int64_t>>{j, k};
  };
  c.sets = 3;
}

// {x * y, x / y, y * y, x}[j] with y = 0: the quotient's rule gives infinite
// partials. The picks move from replay to replay (the sets run in turn on
// one workspace): the quotient picked, then not, then by one lane, and x,
// which the walk meets again after the lookup, picked first in some.
void buildChangingPicks(ComputedList& c)
{
  c.what = "picks that change from replay to replay";
  c.divides = true;
  const VarIdx x = c.h.slot(D), y = c.h.slot(D), j = c.h.slot(I);
  c.inputs = {x, y};
  c.indices = {j};
  const VarIdx got = c.put(CVORXNG_Op_ArrayGetD3, j,
                           c.list({c.put(CVORXNG_Op_MulTT, x, y), c.put(CVORXNG_Op_DivTT, x, y),
                                   c.put(CVORXNG_Op_MulTT, y, y), x}));
  c.out = c.put(CVORXNG_Op_AddTT, got, c.put(CVORXNG_Op_MulTT, x, c.h.constant(0.5)));
  c.h.t.addOutput(c.out);
  c.values = [](int set, int lanes) {
    return std::vector<std::vector<double>>{perLane(lanes, 2.0, 1.0), perLane(lanes, set % 2 ? -0.0 : 0.0, 0.0)};
  };
  c.picks = [](int set, int lanes) {
    static const int64_t table[6][4] = {{1, 1, 1, 1}, {0, 2, 3, 0}, {3, 1, 0, 2}, {3, 3, 3, 3}, {2, 0, 2, 0}, {1, 3, 2, 0}};
    std::vector<int64_t> j;
    for (int l = 0; l < lanes; ++l) j.push_back(table[set][l % 4]);
    return std::vector<std::vector<int64_t>>{j};
  };
  c.sets = 6;
}

// g1 = {y, 0.5, 1.5, 2.5, 3.5}[i], g2 = {g1 - 100, 7, 11, y - 1e6, 13}[i],
// out = {17, 19, 1 / g2}[i] - 4, y the input x or x * 3 (computed in the
// kernel's segment). Where no lane picks y - 1e6 but one picks y, the
// interpreter passes over y - 1e6's rule and meets y first at the pick,
// which leaves +0.0 in the other lanes (set 1); where a lane picks y - 1e6,
// that rule comes first and stores its contribution (sets 0 and 2).
void buildNestedLookupsOf(ComputedList& c, bool computed, bool thirdHolds = false)
{
  c.divides = true;
  const VarIdx x0 = c.h.slot(D), i = c.h.slot(I);
  c.inputs = {x0};
  c.indices = {i};
  const VarIdx x = computed ? c.put(CVORXNG_Op_MulTT, x0, c.h.constant(3.0)) : x0;
  const VarIdx g1 = c.put(CVORXNG_Op_ArrayGetD3, i,
                          c.list({x, c.h.constant(0.5), c.h.constant(1.5), c.h.constant(2.5), c.h.constant(3.5)}));
  const VarIdx e0 = c.put(CVORXNG_Op_SubTT, g1, c.h.constant(100.0));
  const VarIdx e3 = c.put(CVORXNG_Op_SubTT, x, c.h.constant(1e6));
  const VarIdx g2 = c.put(CVORXNG_Op_ArrayGetD3, i,
                          c.list({e0, c.h.constant(7.0), c.h.constant(11.0), e3, c.h.constant(13.0)}));
  const VarIdx r = c.put(CVORXNG_Op_DivTT, c.h.constant(1.0), g2);
  const VarIdx g3 = c.put(CVORXNG_Op_ArrayGetD3, i, c.list({c.h.constant(17.0), thirdHolds ? x : c.h.constant(19.0), r}));
  c.out = c.put(CVORXNG_Op_SubTT, g3, c.h.constant(4.0));
  c.h.t.addOutput(c.out);
  c.values = [](int, int lanes) { return std::vector<std::vector<double>>{perLane(lanes, 0.25, 0.5)}; };
  c.picks = [](int set, int lanes) {
    static const int64_t table[4][4] = {{2, 3, 0, 4}, {2, 1, 0, 4}, {0, 1, 3, 0}, {2, 2, 0, 4}};
    std::vector<int64_t> j;
    for (int l = 0; l < lanes; ++l) j.push_back(table[set][l % 4]);
    return std::vector<std::vector<int64_t>>{j};
  };
  c.sets = 4;
}
void buildNestedLookups(ComputedList& c)
{
  c.what = "nested lookups into lists holding an input";
  buildNestedLookupsOf(c, false);
}
void buildNestedLookupsComputed(ComputedList& c)
{
  c.what = "nested lookups into lists holding a computed value";
  buildNestedLookupsOf(c, true);
}
void buildNestedLookupsThirdHolds(ComputedList& c)
{
  c.what = "nested lookups, the last list holding the input too";
  buildNestedLookupsOf(c, false, true);
}

void (*const kComputedLists[])(ComputedList&) = {
    buildSmile,     buildCurve,         buildCurveBefore,   buildCurveBeforeItsKernel,
    buildAffineBefore, buildAffineBeforeSharedTemporary, buildSmallList, buildRecycledSlots, buildChangingPicks, buildNestedLookups,
    buildNestedLookupsComputed, buildNestedLookupsThirdHolds};

TEST_P(ReverseEdges, LookupsIntoComputedListsRunCompiledInEveryReplay)
{
  const Selector k = GetParam();
  if (const char* why = hostLacks(k)) GTEST_SKIP() << why;
  for (auto build : kComputedLists) {
    ComputedList compiled, plain;
    build(compiled);
    build(plain);
    SCOPED_TRACE(compiled.what);
    const uint64_t s = compiled.compiledSegment;
    // Under the divide-free switch the single-precision machine-code kernels
    // leave the segments whose rules divide on the interpreter.
    const int64_t built = CVORXNG_Ctl_TapeCompileReverseRange(compiled.h.handle(), s, s, uint32_t(k.selector));
    if (built == 0 && divlessEnabled() && k.f32 && compiled.divides) continue;
    ASSERT_EQ(built, 1) << "selector " << k.selector;
    ASSERT_TRUE(reverseCompiled(compiled.h.t, s));
    KernelWorkspace kws(compiled.h.handle(), k.kind), iws(plain.h.handle(), k.kind);
    for (int set = 0; set < compiled.sets; ++set) {
      for (KernelWorkspace* ws : {&kws, &iws}) {
        compiled.fill(*ws, set);
        ws->forward();
        // An untouched adjoint holds whatever an earlier replay left there:
        // a NaN in every cell shows a sweep that reads one.
        for (std::vector<uint8_t>& cells : ws->dStore) std::fill(cells.begin(), cells.end(), uint8_t(0xFF));
        ws->beginSeeding();
        for (int l = 0; l < ws->W; ++l) ws->seed(compiled.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
        ws->reverse();
      }
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats), 1) << "selector " << k.selector << " set " << set;
      for (VarIdx w : compiled.inputs) {
        EXPECT_EQ(kws.touchedByte(w), iws.touchedByte(w)) << "selector " << k.selector << " set " << set << " input " << w;
        for (int l = 0; l < kws.W; ++l)
          EXPECT_EQ(bitsOf(kws.adjoint(w, l)), bitsOf(iws.adjoint(w, l)))
              << "selector " << k.selector << " set " << set << " input " << w << " lane " << l << ": "
              << kws.adjoint(w, l) << " vs " << iws.adjoint(w, l);
      }
    }
  }
}

// One lane sums a shared adjoint in the interpreter's order and roundings;
// several lanes fold it in their own order (compared only with one lane).
TEST_P(ReverseEdges, OneLaneSharedSumsCancelAsOnTheInterpreter)
{
  const Selector k = GetParam();
  if (const char* why = hostLacks(k)) GTEST_SKIP() << why;
  SharedCancellation compiled, plain;
  const int64_t built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(k.selector));
  if (built == 0) {
    // The single-precision lane-pack dialects have no lane-shared adjoint
    // forms; under the divide-free switch no single-precision kernel
    // divides.
    EXPECT_TRUE(k.f32 && (!k.jitOrAsm || divlessEnabled())) << "selector " << k.selector;
    return;
  }
  for (int set = 0; set < 2; ++set) compare(k, compiled, plain, set, false);
}

// A NaN made by one rule has the same bits on the machine-code kernels as
// on the interpreter: the outputs' values and the inputs' adjoints,
// lane-shared ones of a one-lane kernel included. The lane-pack C kernels
// give a NaN where the interpreter does, its sign and payload as the host
// compiler orders the operands of each sum, product and fused multiply-add
// (where two NaNs meet the first one wins).
TEST_P(ReverseEdges, NansAsOnTheInterpreter)
{
  const Selector k = GetParam();
  if (const char* why = hostLacks(k)) GTEST_SKIP() << why;
  NanCases compiled, plain;
  CVORXNG_Ctl_TapeCompileAll(compiled.h.handle(), k.selector);
  // The single-precision kernels leave some of these rules on the interpreter.
  if (!k.f32) EXPECT_TRUE(reverseCompiled(compiled.h.t, 0)) << "selector " << k.selector;
  KernelWorkspace kws(compiled.h.handle(), k.kind), iws(plain.h.handle(), k.kind);
  for (KernelWorkspace* ws : {&kws, &iws}) {
    compiled.fill(*ws);
    ws->forward();
    ws->beginSeeding();
    for (const NanCase& c : compiled.cases)
      for (int l = 0; l < ((c.out & 4) ? ws->W : 1); ++l) ws->seed(c.out, l, 1.0 + 0.25 * l);
    ws->reverse();
  }
  for (const NanCase& c : compiled.cases) {
    SCOPED_TRACE(c.what);
    const bool anyNaN = !k.jitOrAsm;
    auto same = [&](double got, double want) {
      return sameBits(got, want) || (anyNaN && std::isnan(got) && std::isnan(want));
    };
    for (int l = 0; l < kws.W; ++l)
      EXPECT_TRUE(same(kws.value(c.out, l), iws.value(c.out, l)))
          << "selector " << k.selector << " lane " << l << ": " << std::hex << bitsOf(kws.value(c.out, l)) << " vs "
          << bitsOf(iws.value(c.out, l));
    for (VarIdx w : c.inputs) {
      const bool shared = (w & 4) == 0;
      for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
        const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
        if (shared && kws.W > 1)
          EXPECT_TRUE(sameAdjoint(got, want, true, k.f32)) << "selector " << k.selector << " input " << w;
        else
          EXPECT_TRUE(same(got, want)) << "selector " << k.selector << " input " << w << " lane " << l << ": "
                                       << std::hex << bitsOf(got) << " vs " << bitsOf(want);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EverySelector, ReverseEdges, ::testing::ValuesIn(kSelectors), selectorName);

// One child process a selector, so that CTest runs them side by side.
class ReverseEdgesDivideFree : public ::testing::TestWithParam<Selector> {};

TEST_P(ReverseEdgesDivideFree, TheSameCasesInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  const std::string cases = "EverySelector/ReverseEdges.*/Selector" + std::to_string(GetParam().selector);
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", cases)) << "the divide-free run failed";
}

INSTANTIATE_TEST_SUITE_P(EachSelector, ReverseEdgesDivideFree, ::testing::ValuesIn(kSelectors), selectorName);

}  // namespace
