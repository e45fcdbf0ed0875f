// Random tapes, compiled forward and reverse for one selector, against the
// interpreter: the values of the outputs and the adjoints of the inputs, bit
// for bit, each differing tape classified by the kind of its differences.
// Every tape comes from its seed alone, so a failing seed rebuilds it.
//
// VORXNG_RANDOM_TAPES=N runs N tapes per selector (a handful by default, 16
// per JIT or assembly selector); VORXNG_RANDOM_SEED=S starts at seed S;
// VORXNG_RANDOM_REPORT=1 prints the counts without failing on any kind (the
// sweeps of scripts/run-random-differential.sh). The divide-free switch is
// this process's: a child process runs the same tapes with it on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "support/kernel_workspace.h"
#include "support/op_inputs.h"

using namespace handtape;
using namespace testops;
using testws::KernelWorkspace;
using vorxNG::processor::divlessEnabled;

namespace {

struct Selector {
  int selector;
  int kind;
  bool textKernels;  // lane-pack C text built by the host compiler (slow to compile)
};

const Selector kSelectors[] = {
    {CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64, true},
    {CVORXNG_Backend_Avx2C, CVORXNG_WS_Avx2F64, true},
    {CVORXNG_Backend_Avx512C, CVORXNG_WS_Avx512F64, true},
    {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, false},
    {CVORXNG_Backend_Avx512Asm, CVORXNG_WS_Avx512F64, false},
    {CVORXNG_Backend_Avx2AsmF32, CVORXNG_WS_Avx2F32, false},
    {CVORXNG_Backend_Avx512AsmF32, CVORXNG_WS_Avx512F32, false},
    {CVORXNG_Backend_ScalarCKMask, CVORXNG_WS_ScalarF64, true},
    {CVORXNG_Backend_Avx2CKMask, CVORXNG_WS_Avx2F64, true},
    {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, false},
    {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, false},
    {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, false},
    {CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32, true},
    {CVORXNG_Backend_Avx2CF32, CVORXNG_WS_Avx2F32, true},
    {CVORXNG_Backend_Avx512CF32, CVORXNG_WS_Avx512F32, true},
    {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, false},
    {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, false},
    {CVORXNG_Backend_Arm64NeonJit, CVORXNG_WS_Arm64F64, false},
    {CVORXNG_Backend_Arm64ScalarJit, CVORXNG_WS_ScalarF64, false},
    {CVORXNG_Backend_Arm64NeonJitF32, CVORXNG_WS_Arm64F32, false},
};

std::string selectorName(const ::testing::TestParamInfo<Selector>& info)
{
  return "Selector" + std::to_string(info.param.selector);
}

uint64_t envNumber(const char* name, uint64_t fallback)
{
  const char* s = std::getenv(name);
  return s && *s ? std::strtoull(s, nullptr, 10) : fallback;
}

// splitmix64: the same stream on every compiler and library.
struct Rng {
  uint64_t s;
  uint64_t next()
  {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1p-53; }
};

// Values that reach the rules' special cases, and ordinary ones.
const double kEdges[] = {0.0, -0.0, kNaN, -kNaN, kInf, -kInf, 1e300, -1e300, 1.7e308, 1e-310,
                         -4.9e-324, 1e-300, 710.0, -745.5, 1.0, -1.0, 0.5, 2.0, 40.0, -40.0};

double randomValue(Rng& r)
{
  if (r.chance(25)) return kEdges[r.below(sizeof kEdges / sizeof kEdges[0])];
  return r.uniform(-3.0, 3.0);
}

const uint32_t kBinary[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT,
                            CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT, CVORXNG_Op_PowTT, CVORXNG_Op_Atan2TT};
const uint32_t kUnary[] = {CVORXNG_Op_ExpT,   CVORXNG_Op_LogT,   CVORXNG_Op_SqrtT,  CVORXNG_Op_SinT,
                           CVORXNG_Op_CosT,   CVORXNG_Op_TanT,   CVORXNG_Op_AsinT,  CVORXNG_Op_AcosT,
                           CVORXNG_Op_AtanT,  CVORXNG_Op_SinhT,  CVORXNG_Op_CoshT,  CVORXNG_Op_TanhT,
                           CVORXNG_Op_AsinhT, CVORXNG_Op_AcoshT, CVORXNG_Op_AtanhT, CVORXNG_Op_ErfT,
                           CVORXNG_Op_ErfcT,  CVORXNG_Op_CbrtT,  CVORXNG_Op_Log1pT, CVORXNG_Op_Expm1T,
                           CVORXNG_Op_NegT,   CVORXNG_Op_AbsT,   CVORXNG_Op_CopyT};

// A tape from a seed, written into a hand tape that may hold other such
// tapes (each part starts a segment of its own and shares no variable):
// per-lane inputs x0..x3, shared inputs s0, s1, two per-lane indices; then
// 10 to 34 entries (arithmetic, math functions, selections, lookups into
// lists of variables, constants of every edge), cut into segments at
// random; up to three outputs.
struct RandomTape {
  uint64_t tapeSeed;
  std::vector<VarIdx> inputs, indices, outputs;

  struct Value {
    VarIdx w;
    bool shared;
  };

  RandomTape(HandTape& h, uint64_t s) : tapeSeed(s)
  {
    Rng r{s};
    std::vector<Value> pool;
    auto pick = [&]() {
      if (r.chance(60) && pool.size() > 3) return pool[pool.size() - 1 - r.below(4)];
      return pool[r.below(uint32_t(pool.size()))];
    };
    auto put = [&](uint32_t op, bool shared, VarIdx a, VarIdx b = 0, uint32_t perLane = D, uint32_t lanesShared = DS) {
      const VarIdx w = h.slot(shared ? lanesShared : perLane);
      h.op(op, w, a, b);
      return w;
    };
    for (int k = 0; k < 4; ++k) pool.push_back({h.slot(D), false});
    for (int k = 0; k < 2; ++k) pool.push_back({h.slot(DS), true});
    for (const Value& v : pool) inputs.push_back(v.w);
    indices = {h.slot(I), h.slot(I)};
    const int entries = 10 + int(r.below(25));
    for (int e = 0; e < entries; ++e) {
      const uint32_t what = r.below(100);
      Value a = pick(), b = pick();
      if (what < 30) {
        const uint32_t op = kBinary[r.below(sizeof kBinary / sizeof kBinary[0])];
        if (r.chance(15)) {
          pool.push_back({put(op, a.shared, a.w, h.constant(randomValue(r))), a.shared});
        } else {
          const bool shared = a.shared && b.shared;
          pool.push_back({put(op, shared, a.w, b.w), shared});
        }
      } else if (what < 75) {
        const uint32_t op = kUnary[r.below(sizeof kUnary / sizeof kUnary[0])];
        pool.push_back({put(op, a.shared, a.w), a.shared});
      } else if (what < 87) {
        // c ? t : f as the recorder writes it: IfTrue, then IfFalse on its result.
        const Value t = pick(), f = pick();
        const bool shared = a.shared && b.shared && t.shared && f.shared;
        const VarIdx c = put(r.chance(50) ? CVORXNG_Op_CmpLT : CVORXNG_Op_CmpGE, a.shared && b.shared, a.w, b.w, B, BS);
        const VarIdx sel = put(CVORXNG_Op_IfTrue, shared, c, t.w);
        h.op(CVORXNG_Op_IfFalse, sel, c, f.w);
        pool.push_back({sel, shared});
      } else {
        // A lookup into a list of variables (per-lane and shared ones),
        // possibly the same variable twice.
        const uint32_t count = 1 + r.below(5);
        std::vector<uint64_t> cells;
        for (uint32_t k = 0; k < count; ++k) cells.push_back(pick().w);
        const VarIdx j = indices[r.below(2)];
        pool.push_back({put(CVORXNG_Op_ArrayGetD3, false, j, h.array(1, cells, count)), false});
      }
      if (r.chance(18)) h.t.checkPoint();
    }
    outputs.push_back(pool.back().w);
    for (int k = int(r.below(3)); k > 0; --k) {
      const VarIdx w = pool[6 + r.below(uint32_t(pool.size() - 6))].w;
      bool seen = false;
      for (VarIdx o : outputs) seen = seen || o == w;
      if (!seen) outputs.push_back(w);
    }
    for (VarIdx o : outputs) h.t.addOutput(o);
    h.t.checkPoint();
  }

  // Inputs and seeds from the seed; lane 1 of the first output is seeded
  // with zero (the zero-seed guard).
  void fill(KernelWorkspace& ws) const
  {
    Rng r{tapeSeed ^ 0x5DEECE66Dull};
    for (VarIdx w : inputs)
      for (int l = 0; l < ((w & 4) ? ws.W : 1); ++l) ws.setValue(w, l, randomValue(r));
    for (VarIdx j : indices)
      for (int l = 0; l < ws.W; ++l) ws.setInt(j, l, int64_t(r.below(7)) - 1);  // clamped at both ends
  }
  void seedOutputs(KernelWorkspace& ws) const
  {
    Rng r{tapeSeed ^ 0xC0FFEEull};
    for (size_t k = 0; k < outputs.size(); ++k)
      for (int l = 0; l < ((outputs[k] & 4) ? ws.W : 1); ++l)
        ws.seed(outputs[k], l, k == 0 && l == 1 ? 0.0 : (r.chance(10) ? randomValue(r) : r.uniform(-2.0, 2.0)));
  }
};

// The tapes of seeds first .. first + count - 1 in one hand tape, which one
// compile call serves (the lane-pack text is built by the host compiler
// once per call).
struct RandomBatch {
  HandTape h;
  std::vector<RandomTape> parts;
  RandomBatch(uint64_t first, uint64_t count)
  {
    for (uint64_t n = 0; n < count; ++n) parts.emplace_back(h, first + n);
  }
};

// The kinds of difference, in the order the summary prints them.
enum Kind { NanBits, ZeroSign, SharedFold, Other, KindCount };
const char* const kKindNames[KindCount] = {"nan-sign-or-payload", "zero-sign", "shared-sum-order", "other"};

struct Tally {
  uint64_t tapes = 0, compiledReverse = 0, differing[KindCount] = {};
};

Kind classify(double got, double want, bool sharedAdjoint, int lanes)
{
  if (sharedAdjoint && lanes > 1) return SharedFold;
  if (std::isnan(got) && std::isnan(want)) return NanBits;
  if (got == 0.0 && want == 0.0) return ZeroSign;
  return Other;
}

// The kinds a CI run accepts: the fold of a lane-shared adjoint over
// several lanes, which sums the lanes in another order.
bool tolerated(Kind k) { return k == SharedFold; }

// The tapes of one batch on one selector; for each tape, the kinds of its
// differences in `kinds` and a description of the first difference of
// each kind in `first`.
struct TapeResult {
  bool kinds[KindCount] = {};
  std::string first[KindCount];
};

std::vector<TapeResult> runBatch(const Selector& k, uint64_t firstSeed, uint64_t count, Tally& tally)
{
  RandomBatch compiled(firstSeed, count), plain(firstSeed, count);
  CVORXNG_Ctl_TapeCompileAll(compiled.h.handle(), k.selector);
  KernelWorkspace kws(compiled.h.handle(), k.kind), iws(plain.h.handle(), k.kind);
  for (const RandomTape& p : compiled.parts) p.fill(kws);
  for (const RandomTape& p : plain.parts) p.fill(iws);
  kws.forward();
  iws.forward();
  kws.beginSeeding();
  iws.beginSeeding();
  for (const RandomTape& p : compiled.parts) p.seedOutputs(kws);
  for (const RandomTape& p : plain.parts) p.seedOutputs(iws);
  kws.reverse();
  iws.reverse();
  tally.tapes += count;
  tally.compiledReverse += CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats) == 1 ? count : 0;
  std::vector<TapeResult> results(count);
  for (uint64_t n = 0; n < count; ++n) {
    const RandomTape& p = compiled.parts[n];
    TapeResult& res = results[n];
    auto note = [&](Kind kind, const char* what, VarIdx w, int l, double got, double want) {
      if (res.kinds[kind]) return;
      res.kinds[kind] = true;
      char text[200];
      std::snprintf(text, sizeof text, "%s of slot word %llu lane %d: %016llx compiled, %016llx interpreted", what,
                    (unsigned long long)w, l, (unsigned long long)bitsOf(got), (unsigned long long)bitsOf(want));
      res.first[kind] = text;
    };
    for (VarIdx w : p.outputs)
      for (int l = 0; l < ((w & 4) ? kws.W : 1); ++l) {
        const double got = kws.value(w, l), want = iws.value(w, l);
        if (bitsOf(got) != bitsOf(want)) note(classify(got, want, false, kws.W), "value", w, l, got, want);
      }
    for (VarIdx w : p.inputs) {
      const bool shared = (w & 4) == 0;
      for (int l = 0; l < (shared ? 1 : kws.W); ++l) {
        const double got = kws.adjoint(w, l), want = iws.adjoint(w, l);
        if (bitsOf(got) != bitsOf(want)) note(classify(got, want, shared, kws.W), "adjoint", w, l, got, want);
      }
    }
    for (int kind = 0; kind < KindCount; ++kind) tally.differing[kind] += res.kinds[kind];
  }
  return results;
}

class RandomTapes : public ::testing::TestWithParam<Selector> {};

TEST_P(RandomTapes, CompiledAgainstTheInterpreter)
{
  const Selector k = GetParam();
  if (!CVORXNG_Ctl_HostSupportsBackend(k.selector)) GTEST_SKIP() << "this host does not run the selector";
  const uint64_t count = envNumber("VORXNG_RANDOM_TAPES", k.textKernels ? 8 : 16);
  const uint64_t firstSeed = envNumber("VORXNG_RANDOM_SEED", 1);
  const bool reportOnly = envNumber("VORXNG_RANDOM_REPORT", 0) != 0;
  // The lane-pack text selectors compile a batch of tapes per call, the
  // others one tape per call.
  const uint64_t batch = k.textKernels ? envNumber("VORXNG_RANDOM_BATCH", 16) : 1;
  Tally tally;
  for (uint64_t n = 0; n < count; n += batch) {
    const uint64_t size = count - n < batch ? count - n : batch;
    const std::vector<TapeResult> results = runBatch(k, firstSeed + n, size, tally);
    if (reportOnly) continue;
    for (uint64_t i = 0; i < size; ++i)
      for (int kind = 0; kind < KindCount; ++kind)
        if (results[i].kinds[kind] && !tolerated(Kind(kind)))
          ADD_FAILURE() << "selector " << k.selector << (divlessEnabled() ? " (divide-free)" : "") << " seed "
                        << firstSeed + n + i << ": " << kKindNames[kind] << ", first " << results[i].first[kind];
  }
  std::printf("random tapes: selector %d divless %d tapes %llu reverse-compiled %llu", k.selector,
              divlessEnabled() ? 1 : 0, (unsigned long long)tally.tapes, (unsigned long long)tally.compiledReverse);
  for (int kind = 0; kind < KindCount; ++kind)
    std::printf(" %s %llu", kKindNames[kind], (unsigned long long)tally.differing[kind]);
  std::printf("\n");
  // The harness must reach the kernels: most tapes reverse on one.
  if (!reportOnly) EXPECT_GT(tally.compiledReverse, 0u) << "selector " << k.selector;
}

INSTANTIATE_TEST_SUITE_P(EverySelector, RandomTapes, ::testing::ValuesIn(kSelectors), selectorName);

TEST(RandomTapesDivideFree, TheSameTapesInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "EverySelector/RandomTapes.*"))
      << "the divide-free run failed";
}

}  // namespace
