// Random tapes, compiled forward and reverse for one selector, against the
// interpreter: the values of the outputs and the adjoints of the inputs, bit
// for bit, each differing tape classified by the kind of its differences
// (NaN sign, quiet bit, NaN payload, zero sign, lane-shared sum, other); and the wide
// interpreters against the one-lane one, lane by lane. The inputs carry the
// markings of the marking table, and a sentinel in slot 0 of every adjoint
// plane must survive both replays. Every tape comes from its seed alone, so
// a failing seed rebuilds it.
//
// VORXNG_RANDOM_TAPES=N runs N tapes per selector (by default 16 per JIT or
// assembly selector, 2 per lane-pack C one, 64 per pair of interpreter
// kinds); VORXNG_RANDOM_SEED=S starts at seed S; VORXNG_RANDOM_REPORT=1
// prints the counts (also by input marking) without failing on any kind, and
// VORXNG_RANDOM_EXAMPLES=K up to K differing seeds of each kind (the sweeps
// of scripts/run-random-differential.sh); VORXNG_RANDOM_TRACE=S prints the
// entries, values and adjoints of seed S. The divide-free switch is this
// process's: a child process runs the same tapes with it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "blocks/block_tree.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "compile/kernel_semantics.h"
#include "support/kernel_workspace.h"
#include "support/marking_table.h"
#include "support/op_inputs.h"
#include "recording/marking.h"
#include "recording/recorder.h"
#include "recording/select.h"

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

// Values that reach the rules' special cases (a signalling NaN with a
// payload among them), and ordinary ones.
const double kEdges[] = {0.0,      -0.0,   kNaN,   -kNaN, kInf, -kInf, 1e300, -1e300, 1.7e308, 1e-310, -4.9e-324,
                         1e-300,   710.0,  -745.5, 1.0,   -1.0, 0.5,   2.0,   40.0,   -40.0,
                         fromBits(0xFFF00000000ABCDEull)};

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
                           CVORXNG_Op_NegT,   CVORXNG_Op_AbsT,   CVORXNG_Op_CopyT,  CVORXNG_Op_FloorT,
                           CVORXNG_Op_CeilT,  CVORXNG_Op_TruncT};

// The input markings the recorders offer (the rows of the marking table,
// address-bound and on handles), each with the bank of the slot it gives:
// asked of the recorders themselves, once per process. The generator builds
// its tapes by hand, so a marking enters a tape as the slot of its bank.
struct MarkingBanks {
  std::vector<uint32_t> bank;                   // by row of testmarks::markings()
  std::vector<int> doubles, integers, bools;  // the rows of each class
  MarkingBanks()
  {
    const std::vector<testmarks::Marking>& rows = testmarks::markings();
    for (size_t m = 0; m < rows.size(); ++m) {
      testmarks::Recorded r;
      testmarks::record(rows[m], r);
      const uint32_t b = uint32_t(r.marked.front() & 15);
      bank.push_back(b);
      (vorxNG::processor::bankIsInt(b) ? integers : vorxNG::processor::bankIsBool(b) ? bools : doubles)
          .push_back(int(m));
    }
  }
};

const MarkingBanks& markingBanks()
{
  static const MarkingBanks banks;
  return banks;
}

double hostValue(uint32_t op, double a, double b)
{
  switch (op) {
    case CVORXNG_Op_AddTT: return a + b;
    case CVORXNG_Op_SubTT: return a - b;
    case CVORXNG_Op_MulTT: return a * b;
    case CVORXNG_Op_DivTT: return a / b;
    case CVORXNG_Op_MaxTT: return a < b ? b : a;
    case CVORXNG_Op_MinTT: return b < a ? b : a;
    case CVORXNG_Op_PowTT: return std::pow(a, b);
    case CVORXNG_Op_Atan2TT: return std::atan2(a, b);
    case CVORXNG_Op_ExpT: return std::exp(a);
    case CVORXNG_Op_LogT: return std::log(a);
    case CVORXNG_Op_SqrtT: return std::sqrt(a);
    case CVORXNG_Op_SinT: return std::sin(a);
    case CVORXNG_Op_CosT: return std::cos(a);
    case CVORXNG_Op_TanT: return std::tan(a);
    case CVORXNG_Op_AsinT: return std::asin(a);
    case CVORXNG_Op_AcosT: return std::acos(a);
    case CVORXNG_Op_AtanT: return std::atan(a);
    case CVORXNG_Op_SinhT: return std::sinh(a);
    case CVORXNG_Op_CoshT: return std::cosh(a);
    case CVORXNG_Op_TanhT: return std::tanh(a);
    case CVORXNG_Op_AsinhT: return std::asinh(a);
    case CVORXNG_Op_AcoshT: return std::acosh(a);
    case CVORXNG_Op_AtanhT: return std::atanh(a);
    case CVORXNG_Op_ErfT: return std::erf(a);
    case CVORXNG_Op_ErfcT: return std::erfc(a);
    case CVORXNG_Op_CbrtT: return std::cbrt(a);
    case CVORXNG_Op_Log1pT: return std::log1p(a);
    case CVORXNG_Op_Expm1T: return std::expm1(a);
    case CVORXNG_Op_NegT: return -a;
    case CVORXNG_Op_AbsT: return std::fabs(a);
    case CVORXNG_Op_FloorT: return std::floor(a);
    case CVORXNG_Op_CeilT: return std::ceil(a);
    case CVORXNG_Op_TruncT: return std::trunc(a);
    default: return a;  // CopyT
  }
}

// A tape from a seed, written into a hand tape that may hold other such
// tapes (they share no variable): six double inputs, two integer inputs and
// a bool input, each of a row of the marking table drawn at random
// (per-lane or lane-shared, with an adjoint or without, diff parameters,
// address-bound and on handles); then 10 to 34 entries
// (arithmetic, math functions, selections, lookups into lists of variables
// and constants, conversions between integers and doubles, constants of
// every edge), cut into segments at random; up to three outputs among the
// results, whatever their bank. A result of diff parameters and constants
// alone is fixed at record time as they are (banks 2 and 6), its value the
// host's. Each part starts a segment of its own.
struct RandomTape {
  uint64_t tapeSeed;
  std::vector<VarIdx> inputs, indices, outputs, results;
  std::vector<std::pair<VarIdx, double>> fixed;  // the cells of banks 2 and 6, with their record-time values
  std::vector<int> markings;                     // the marking-table row of each input
  std::string listing;                           // an entry a line: result, opcode, operands
  bool lookups = false;

  static bool hasAdjoint(VarIdx w) { return (w & 10) == 2; }

  RandomTape(HandTape& h, uint64_t s) : tapeSeed(s)
  {
    Rng r{s};
    const MarkingBanks& mb = markingBanks();
    std::vector<VarIdx> pool;  // the doubles: inputs, then results
    auto pick = [&]() {
      if (r.chance(60) && pool.size() > 3) return pool[pool.size() - 1 - r.below(4)];
      return pool[r.below(uint32_t(pool.size()))];
    };
    auto pickFrom = [&](const std::vector<VarIdx>& from) { return from[r.below(uint32_t(from.size()))]; };
    auto recordTime = [&](VarIdx w) {
      if ((w & 15) == 0) return fromBits(h.t.constants.data[w >> 4]);
      for (const auto& f : fixed)
        if (f.first == w) return f.second;
      return 0.0;
    };
    auto entry = [&](uint32_t op, VarIdx w, VarIdx a, VarIdx b) {
      h.op(op, w, a, b);
      char line[120];
      std::snprintf(line, sizeof line, "  %llu = op %u (%llu, %llu)\n", (unsigned long long)w, op,
                    (unsigned long long)a, (unsigned long long)b);
      listing += line;
    };
    auto put = [&](uint32_t op, uint32_t bank, VarIdx a, VarIdx b = 0) {
      const VarIdx w = h.slot(bank);
      entry(op, w, a, b);
      results.push_back(w);
      if ((bank & 9) == 0) fixed.push_back({w, hostValue(op, recordTime(a), recordTime(b))});
      return w;
    };
    auto mark = [&](const std::vector<int>& rows) {
      const int m = rows[r.below(uint32_t(rows.size()))];
      const VarIdx w = h.slot(mb.bank[size_t(m)]);
      inputs.push_back(w);
      markings.push_back(m);
      listing += "  " + std::to_string(w) + " = " + testmarks::markings()[size_t(m)].name + "\n";
      return w;
    };
    for (int k = 0; k < 6; ++k) {
      const VarIdx w = mark(mb.doubles);
      if (!(w & 1)) fixed.push_back({w, randomValue(r)});
      // A marked frozen leaf keeps its value in its bank's plane, as the marks keep it.
      if ((w & 11) == 2) h.t.storeFrozenOnce(uint32_t(w & 15), w >> 4, fixed.back().second);
      pool.push_back(w);
    }
    for (int k = 0; k < 2; ++k) indices.push_back(mark(mb.integers));
    const VarIdx flag = mark(mb.bools);
    const size_t firstResult = pool.size();
    const int entries = 10 + int(r.below(25));
    for (int e = 0; e < entries; ++e) {
      const uint32_t what = r.below(100);
      const VarIdx a = pick(), b = pick();
      if (what < 30) {
        const uint32_t op = kBinary[r.below(sizeof kBinary / sizeof kBinary[0])];
        VarIdx other = b;
        if (r.chance(15)) {
          const double c = randomValue(r);
          other = h.constant(c);
          listing += "  constant " + std::to_string(other) + " = " + std::to_string(bitsOf(c)) + "\n";
        }
        pool.push_back(put(op, uint32_t(a | other) & 7, a, other));
      } else if (what < 75) {
        const uint32_t op = kUnary[r.below(sizeof kUnary / sizeof kUnary[0])];
        pool.push_back(put(op, uint32_t(a) & 7, a));
      } else if (what < 87) {
        // c ? t : f as the recorder writes it: IfTrue, then IfFalse on its
        // result. The condition compares two values of which one at least is
        // LIVE (the recorder leaves a comparison of fixed values off the
        // tape), or it is the bool input.
        const VarIdx t = pick(), f = pick();
        VarIdx c = flag;
        if (((a | b) & 1) && !r.chance(25))
          c = put(r.chance(50) ? CVORXNG_Op_CmpLT : CVORXNG_Op_CmpGE, (uint32_t(a | b) & 4) | 9, a, b);
        const VarIdx sel = put(CVORXNG_Op_IfTrue, uint32_t(c | t | f) & 7, c, t);
        entry(CVORXNG_Op_IfFalse, sel, c, f);
        pool.push_back(sel);
      } else if (what < 96) {
        // A lookup into a list of variables of any bank and constants,
        // possibly the same variable twice, or (one draw in four) of fixed
        // values alone, diff parameters and results of them: the list's
        // kind is the one its elements give (LIVE with adjoints, LIVE
        // without, fixed with adjoints, mixed).
        const uint32_t count = 1 + r.below(5);
        const bool fixedOnly = !fixed.empty() && r.chance(25);
        std::vector<VarIdx> elements;
        uint32_t any = 0;
        bool allLiveDiff = true, allLive = true, allFixedDiff = true;
        for (uint32_t k = 0; k < count; ++k) {
          const VarIdx w = fixedOnly     ? fixed[r.below(uint32_t(fixed.size()))].first
                           : r.chance(10) ? h.constant(randomValue(r))
                                          : pick();
          elements.push_back(w);
          any |= uint32_t(w);
          allLiveDiff = allLiveDiff && (w & 3) == 3;
          allLive = allLive && (w & 3) == 1;
          allFixedDiff = allFixedDiff && (w & 3) == 2;
        }
        const uint8_t kind = allLiveDiff ? 3 : allLive ? 1 : allFixedDiff ? 2 : 4;
        std::vector<uint64_t> cells;
        listing += "  list of kind " + std::to_string(kind);
        for (VarIdx w : elements) {
          listing += " " + std::to_string(w);
          if (kind == 1 || kind == 3) {
            cells.push_back(w);
            continue;
          }
          // A slot word and its record-time value (a LIVE element's is
          // stale at replay: only its cell counts).
          cells.push_back((w & 15) ? w : 0);
          cells.push_back(bitsOf((w & 1) ? randomValue(r) : recordTime(w)));
        }
        listing += "\n";
        const uint32_t ops[5] = {0, CVORXNG_Op_ArrayGetD1, CVORXNG_Op_ArrayGetD2, CVORXNG_Op_ArrayGetD3,
                                 CVORXNG_Op_ArrayGetD4};
        const VarIdx j = pickFrom(indices);
        lookups = true;
        pool.push_back(put(ops[kind], ((uint32_t(j | any) & 4) | (any & 2) | 1), j, h.array(kind, cells, count)));
      } else if ((a & 1) && r.chance(50)) {
        // A rounded double that may index a later lookup.
        indices.push_back(put(CVORXNG_Op_iIntRound, (uint32_t(a) & 4) | 11, a));
      } else {
        const VarIdx n = pickFrom(indices);
        pool.push_back(put(CVORXNG_Op_iIntToDouble, (uint32_t(n) & 4) | 1, n));
      }
      if (r.chance(18)) {
        h.t.checkPoint();
        listing += "  --\n";
      }
    }
    // The first output the last result with an adjoint, where there is one.
    VarIdx first = pool.back();
    for (size_t k = pool.size(); k-- > firstResult;)
      if (hasAdjoint(pool[k])) {
        first = pool[k];
        break;
      }
    outputs.push_back(first);
    for (int k = int(r.below(3)); k > 0 && !results.empty(); --k) {
      const VarIdx w = pickFrom(results);
      bool seen = false;
      for (VarIdx o : outputs) seen = seen || o == w;
      if (!seen) outputs.push_back(w);
    }
    for (VarIdx o : outputs) h.t.addOutput(o);
    h.t.checkPoint();
  }

  // Inputs and seeds from the seed, each lane its own stream: lane i of
  // `ws` takes the values of lane firstLane + i (a one-lane workspace
  // replays any one lane of a wider one), a lane-shared cell those of lane
  // 0; the cells fixed at record time their values. Lane 1 of the first
  // output is seeded with zero (the zero-seed guard).
  static Rng stream(uint64_t tapeSeed, uint64_t salt, size_t what, int lane)
  {
    Rng r{tapeSeed * 0x2545F4914F6CDD1Dull ^ salt ^ (uint64_t(what) << 8 | uint64_t(lane))};
    r.next();
    return r;
  }
  // `to`, when given, names each input in another recording of the tape,
  // whose frozen cells that recording holds itself.
  using WordMap = std::function<VarIdx(VarIdx)>;
  void fill(KernelWorkspace& ws, int firstLane = 0, const WordMap& to = nullptr) const
  {
    for (size_t k = 0; k < inputs.size(); ++k) {
      const VarIdx w = to ? to(inputs[k]) : inputs[k];
      if (!(w & 1)) continue;
      const bool perLane = (w & 5) == 5;
      for (int l = 0; l < (perLane ? ws.W : 1); ++l) {
        Rng r = stream(tapeSeed, 0x5DEECE66Dull, k, perLane ? firstLane + l : 0);
        if ((w & 10) == 10) ws.setInt(w, l, int64_t(r.below(7)) - 1);  // clamped at both ends
        else if (w & 8) ws.setValue(w, l, r.chance(50) ? 1.0 : 0.0);
        else ws.setValue(w, l, randomValue(r));
      }
    }
    if (!to)
      for (const auto& f : fixed) ws.setValue(f.first, 0, f.second);
  }
  void seedOutputs(KernelWorkspace& ws, int firstLane = 0, const WordMap& to = nullptr) const
  {
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (!hasAdjoint(outputs[k])) continue;
      const bool perLane = (outputs[k] & 4) != 0;
      for (int l = 0; l < (perLane ? ws.W : 1); ++l) {
        const int lane = perLane ? firstLane + l : 0;
        Rng r = stream(tapeSeed, 0xC0FFEEull, k, lane);
        ws.seed(to ? to(outputs[k]) : outputs[k], l, k == 0 && lane == 1 ? 0.0 : (r.chance(10) ? randomValue(r) : r.uniform(-2.0, 2.0)));
      }
    }
  }
};

// The tapes of seeds first .. first + count - 1 in one hand tape.
struct RandomBatch {
  HandTape h;
  std::vector<RandomTape> parts;
  RandomBatch(uint64_t first, uint64_t count)
  {
    for (uint64_t n = 0; n < count; ++n) parts.emplace_back(h, first + n);
  }
};

// The program of a random tape recorded through the recorders by opcode,
// each result released after its last reader (outputs and inputs kept), with
// slot recycling on or off. Outputs are marked as a bound variable is: a
// frozen value in a recycled slot is copied first, and the marked variable
// names the copy from then on. Some outputs have a second variable bound to
// the same value: marked as well, or left unmarked and read by every other
// later reader of the value, which then reads the slot the copy was taken
// of. Two such recordings differ in their slots and in those copies alone.
struct RecordedTwin {
  CVORXNG_Tape* tape = nullptr;
  std::unordered_map<VarIdx, VarIdx> word;    // the hand tape's inputs and outputs, recorded
  std::unordered_map<VarIdx, VarIdx> second;  // the word of an output's second mark
  std::unordered_map<VarIdx, VarIdx> unmarked;  // an output's second variable, not marked
  std::unordered_map<VarIdx, bool> copied;    // whether an output's mark copied its slot
  uint64_t copies = 0;                        // output marks that copied a recycled frozen slot
  bool same = true;                           // every entry recorded, into the hand tape's bank
  RecordedTwin(const RandomTape& p, const vorxNG::Tape& h, bool recycle)
  {
    CVORXNG_RecordingOption opt{CVORXNG_RecOpt_DisableSlotRecycling, recycle ? 0u : 1u};
    CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
    vorxNG::Tape& t = vorxNG::tls.recorder->tape;
    auto recordTime = [&](VarIdx w) {
      for (const auto& f : p.fixed)
        if (f.first == w) return f.second;
      return 0.0;
    };
    std::unordered_map<VarIdx, VarIdx> to;  // the words alive
    for (VarIdx w : p.inputs) {
      const uint32_t bank = uint32_t(w & 15);
      const VarIdx n = (t.newSlot(bank) << 4) | bank;
      t.markUsed(n, 0);
      if (!(w & 1)) t.captureFrozen(n, recordTime(w));
      to[w] = word[w] = n;
    }
    std::vector<CVORXNG_TapeEntryInfo> entries;
    std::vector<uint64_t> chunkOf;
    for (uint64_t c = 0; c < h.chunks.size; ++c)
      for (uint64_t at = 0; at < h.chunks.data[c]->used; at += 16) {
        entries.push_back(vorxNG::decodeEntryInChunk(h.chunks.data[c], at));
        chunkOf.push_back(c);
      }
    // The slot words an entry reads: its operands, a lookup's elements.
    auto lookup = [](uint32_t op) { return op >= CVORXNG_Op_ArrayGetD1 && op <= CVORXNG_Op_ArrayGetD4; };
    auto reads = [&](const CVORXNG_TapeEntryInfo& e) {
      std::vector<VarIdx> out = {e.a};
      if (lookup(e.opcode)) {
        const vorxNG::ConstArrayInfo& info = h.constArrays.data[h.constants.data[e.b >> 4]];
        const uint64_t stride = info.kind == 1 || info.kind == 3 ? 1 : 2;
        for (uint64_t k = 0; k < info.count; ++k) out.push_back(h.constants.data[info.first + k * stride]);
      } else if (e.operandCount == 2) {
        out.push_back(e.b);
      }
      return out;
    };
    std::unordered_map<VarIdx, size_t> last;
    for (size_t i = 0; i < entries.size(); ++i)
      for (VarIdx w : reads(entries[i])) last[w] = i;
    auto keep = [&](VarIdx w) {
      for (VarIdx o : p.outputs) if (o == w) return true;
      return word.count(w) != 0;
    };
    size_t at = 0;  // the entry being recorded
    auto mapped = [&](VarIdx w) -> VarIdx {
      if (!(w & 15)) return w ? t.poolConstant(h.constants.data[w >> 4]) << 4 : 0;
      auto u = unmarked.find(w);
      if (u != unmarked.end() && at % 2) return u->second;
      auto it = to.find(w);
      if (it == to.end()) same = false;
      return it == to.end() ? 0 : it->second;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      at = i;
      if (i > 0 && chunkOf[i] != chunkOf[i - 1]) CVORXNG_CheckPoint();
      const CVORXNG_TapeEntryInfo& e = entries[i];
      const uint32_t bank = uint32_t(e.result & 15);
      VarIdx r = 0;
      std::vector<VarIdx> read = reads(e);
      if (e.opcode == CVORXNG_Op_IfTrue && i + 1 < entries.size()) {
        const VarIdx f = entries[++i].b;
        read.push_back(f);
        r = t.recordSelect(vorxNG::kSelectDouble, mapped(e.a), mapped(e.b), mapped(f), nullptr, 0.0,
                           recordTime(e.b), recordTime(f), recordTime(e.result));
      } else if (lookup(e.opcode)) {
        const vorxNG::ConstArrayInfo& info = h.constArrays.data[h.constants.data[e.b >> 4]];
        std::vector<uint64_t> cells(h.constants.data + info.first,
                                    h.constants.data + info.first + info.count * (info.kind == 1 || info.kind == 3 ? 1 : 2));
        const uint64_t stride = info.kind == 1 || info.kind == 3 ? 1 : 2;
        for (uint64_t k = 0; k < info.count; ++k) {
          const VarIdx w = cells[k * stride];
          if (!(w & 15)) continue;
          cells[k * stride] = mapped(w);
          if (!(w & 1)) t.captureOperand(cells[k * stride], 0, recordTime(w));
        }
        const int64_t n = t.internArray(info.kind, info.count, cells.data(), cells.size());
        r = t.recordBinaryByOpcode(e.opcode, mapped(e.a), t.poolConstant(uint64_t(n)) << 4, nullptr, nullptr, bank,
                                   0.0, 0.0, 0.0);
        if (bank & 2) {
          t.markUsed(r, 0);
          t.markUsed(mapped(e.a), 0);
        }
      } else if (e.operandCount == 1) {
        r = t.recordUnaryByOpcode(e.opcode, mapped(e.a), nullptr, bank, nullptr, 0.0, recordTime(e.a),
                                  recordTime(e.result));
      } else {
        r = t.recordBinaryByOpcode(e.opcode, mapped(e.a), mapped(e.b), nullptr, nullptr, bank, recordTime(e.a),
                                   recordTime(e.b), recordTime(e.result));
      }
      same = same && (r & 15) == bank;
      to[e.result] = r;
      if (keep(e.result)) {
        t.addRef(r);  // a second variable's reference, let go below when there is none
        // A mark that copies gives the copy one reference for the variable,
        // which lets go of the slot it named.
        auto mark = [&]() {
          const VarIdx out = vorxNG::markSlotAsOutput(t, r, recordTime(e.result));
          if (out != r) {
            t.releaseSlot(r);
            ++copies;
          }
          return out;
        };
        const VarIdx out = mark();
        copied[e.result] = out != r;
        // 0: one variable; 1: a second one, marked too; 2: a second one,
        // unmarked. A frozen value, which a mark may copy, has two.
        Rng choice = RandomTape::stream(p.tapeSeed, 0x5EC0DDull, i, 0);
        const uint32_t variables = (r & 9) == 0 ? 1 + choice.below(2) : choice.below(3);
        if (variables == 0) t.releaseSlot(r);
        if (variables == 1) second[e.result] = mark();
        if (variables == 2) unmarked[e.result] = r;
        to[e.result] = word[e.result] = out;
      }
      read.push_back(e.result);
      for (size_t k = 0; k < read.size(); ++k) {
        const VarIdx w = read[k];
        bool seen = !(w & 15) || keep(w) || (last.count(w) && last[w] > i);
        for (size_t j = 0; j < k; ++j) seen = seen || read[j] == w;
        if (seen || !to.count(w)) continue;
        t.releaseSlot(to[w]);
        to.erase(w);
      }
    }
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~RecordedTwin() { CVORXNG_Ctl_FreeTape(tape); }
  RecordedTwin(const RecordedTwin&) = delete;
  RecordedTwin& operator=(const RecordedTwin&) = delete;
  VarIdx operator()(VarIdx w) const
  {
    auto it = word.find(w);
    return it == word.end() ? 0 : it->second;
  }
};

// The kinds of difference, in the order the summary prints them: a NaN's
// sign; the quiet bit alone of a per-lane adjoint, `got` holding the
// signalling NaN of `want` quieted; any other NaN payload; a zero's sign; a kernel's other order of a
// lane-shared sum; anything else.
enum Kind { NanSign, QuietBit, NanPayload, ZeroSign, SharedSum, Other, KindCount };
const char* const kKindNames[KindCount] = {"nan-sign", "quiet-bit", "nan-payload", "zero-sign", "shared-sum", "other"};

// A cell's bits as the replay stored them: 32 in the single-precision
// kinds' LIVE banks and adjoints (a float widened to a double would quiet a
// signalling NaN and hide its quiet bit), else 64.
struct Cell {
  uint64_t bits;
  int width;
};

Kind classify(Cell got, Cell want, bool sharedAdjoint, int lanes, bool perLaneAdjoint)
{
  if (sharedAdjoint && lanes > 1) return SharedSum;
  const bool narrow = want.width == 32;
  const uint64_t sign = narrow ? 0x80000000ull : 0x8000000000000000ull;
  const uint64_t exponent = narrow ? 0x7F800000ull : 0x7FF0000000000000ull;
  const uint64_t quiet = narrow ? 0x00400000ull : 0x0008000000000000ull;
  auto isNaN = [&](uint64_t b) { return (b & exponent) == exponent && (b & (sign - 1) & ~exponent) != 0; };
  if (isNaN(got.bits) && isNaN(want.bits)) {
    if (perLaneAdjoint && (got.bits ^ want.bits) == quiet && !(want.bits & quiet)) return QuietBit;
    return ((got.bits ^ want.bits) & sign) ? NanSign : NanPayload;
  }
  if ((got.bits & ~sign) == 0 && (want.bits & ~sign) == 0) return ZeroSign;
  return Other;
}

struct Tally {
  uint64_t tapes = 0, compiledReverse = 0, differing[KindCount] = {};
  // By row of the marking table: the tapes with an input of that marking,
  // those inputs, the tapes among them that differ in any kind, and those
  // that differ in a kind a CI run does not accept.
  struct ByMarking {
    uint64_t tapes = 0, inputs = 0, differing = 0, faults = 0;
  };
  std::vector<ByMarking> markings = std::vector<ByMarking>(testmarks::markings().size());
  uint64_t outputBanks[16] = {};  // outputs by bank
};

// For one tape, the kinds of its differences and a description of the
// first difference of each kind.
struct TapeResult {
  bool lookups = false;  // the tape has a lookup into a list of variables
  bool severalLanes = false;  // the replays compared have more than one lane
  bool kinds[KindCount] = {};
  std::string first[KindCount];
};

// A replay's cells as the comparison reads them: lane l of slot word w.
struct Replayed {
  std::function<Cell(VarIdx, int)> value, adjoint;
};

// The outputs' values and the inputs' adjoints of one tape, bit for bit.
// `sharedLanes`: the lanes a lane-shared adjoint of `got` sums (its other
// order of summing is a kind of its own); `sharedAdjoints` false leaves
// those adjoints out.
TapeResult compareTape(const RandomTape& p, int lanes, const Replayed& got, const Replayed& want, int sharedLanes,
                       bool sharedAdjoints = true)
{
  TapeResult res;
  res.lookups = p.lookups;
  res.severalLanes = lanes > 1;
  auto note = [&](Kind kind, const char* what, VarIdx w, int l, Cell g, Cell x) {
    if (res.kinds[kind]) return;
    res.kinds[kind] = true;
    char text[200];
    std::snprintf(text, sizeof text, "%s of slot word %llu lane %d: %016llx, against %016llx", what,
                  (unsigned long long)w, l, (unsigned long long)g.bits, (unsigned long long)x.bits);
    res.first[kind] = text;
  };
  for (VarIdx w : p.outputs)
    for (int l = 0; l < ((w & 5) == 5 ? lanes : 1); ++l) {
      const Cell g = got.value(w, l), x = want.value(w, l);
      if (g.bits != x.bits) note(classify(g, x, false, 1, false), "value", w, l, g, x);
    }
  for (VarIdx w : p.inputs) {
    if (!RandomTape::hasAdjoint(w)) continue;
    const bool shared = (w & 4) == 0;
    if (shared && !sharedAdjoints) continue;
    for (int l = 0; l < (shared ? 1 : lanes); ++l) {
      const Cell g = got.adjoint(w, l), x = want.adjoint(w, l);
      if (g.bits != x.bits) note(classify(g, x, shared, sharedLanes, !shared), "adjoint", w, l, g, x);
    }
  }
  return res;
}

// An integer cell as its bits (sign-extended from 32 bits in the
// single-precision kinds), every other cell as the replay stored it.
Cell valueCell(const KernelWorkspace& ws, VarIdx w, int l)
{
  if ((w & 10) == 10) return {uint64_t(ws.intValue(w, l)), 64};
  const bool narrow = (w & 11) != 9 && ws.cellBytes(uint32_t(w & 15)) == 4;
  return {testws::cellBits(ws, w, l), narrow ? 32 : 64};
}

// An adjoint's stored bits; an untouched one reads as +0.
Cell adjointCell(const KernelWorkspace& ws, VarIdx w, int l)
{
  const int width = 8 * ws.adjBytes();
  if (!ws.planeStore[w & 15][w >> 4]) return {0, width};
  uint64_t bits = 0;
  std::memcpy(&bits, ws.dStore[w & 15].data() + ws.adjBytes() * ws.adjIndex(w, l), size_t(ws.adjBytes()));
  return {bits, width};
}

Replayed cellsOf(const KernelWorkspace& ws)
{
  return {[&ws](VarIdx w, int l) { return valueCell(ws, w, l); },
          [&ws](VarIdx w, int l) { return adjointCell(ws, w, l); }};
}

// Slot 0 of every adjoint plane belongs to no variable: a sentinel planted
// there before the replay must survive it.
const uint32_t kAdjointBanks[] = {2, 3, 6, 7};
const double kSentinel = 101.0;

void plantSentinels(KernelWorkspace& ws)
{
  for (uint32_t b : kAdjointBanks)
    for (int l = 0; l < ((b & 4) ? ws.W : 1); ++l) ws.setRawAdjoint(b, l, kSentinel);
}

// The first overwritten sentinel of `who`'s replay is a difference of its
// own, told beside any other.
void checkSentinels(const KernelWorkspace& ws, const char* who, TapeResult& r)
{
  for (uint32_t b : kAdjointBanks)
    for (int l = 0; l < ((b & 4) ? ws.W : 1); ++l) {
      const double x = ws.rawAdjoint(b, l);
      if (bitsOf(x) == bitsOf(kSentinel)) continue;
      char text[160];
      std::snprintf(text, sizeof text, "%s: slot 0 of adjoint bank %u lane %d: %016llx, against the sentinel", who, b,
                    l, (unsigned long long)bitsOf(x));
      r.first[Other] = r.kinds[Other] ? r.first[Other] + "; " + text : std::string(text);
      r.kinds[Other] = true;
      return;
    }
}

void replay(const RandomBatch& b, KernelWorkspace& ws, int firstLane = 0)
{
  for (const RandomTape& p : b.parts) p.fill(ws, firstLane);
  ws.forward();
  ws.beginSeeding();
  for (const RandomTape& p : b.parts) p.seedOutputs(ws, firstLane);
  ws.reverse();
}

// VORXNG_RANDOM_TRACE=S prints the tape of seed S with the values and
// adjoints of its doubles in both replays, lane by lane (bits in hex).
void trace(const RandomTape& p, int lanes, const Replayed& got, const Replayed& want)
{
  if (envNumber("VORXNG_RANDOM_TRACE", 0) != p.tapeSeed) return;
  std::printf("seed %llu:\n%s", (unsigned long long)p.tapeSeed, p.listing.c_str());
  std::vector<VarIdx> all = p.inputs;
  all.insert(all.end(), p.results.begin(), p.results.end());
  for (VarIdx w : all)
    for (int l = 0; l < ((w & 5) == 5 || (RandomTape::hasAdjoint(w) && (w & 4)) ? lanes : 1); ++l) {
      const int v = (w & 5) == 5 ? l : 0;
      const bool adj = RandomTape::hasAdjoint(w);
      std::printf("  %llu lane %d: value %016llx %016llx adjoint %016llx %016llx\n", (unsigned long long)w, l,
                  (unsigned long long)got.value(w, v).bits, (unsigned long long)want.value(w, v).bits,
                  (unsigned long long)(adj ? got.adjoint(w, l).bits : 0),
                  (unsigned long long)(adj ? want.adjoint(w, l).bits : 0));
    }
}

// The counts line the sweeps read, and up to `examples` differing tapes of
// each kind.
struct Summary {
  Tally tally;
  uint64_t examples;
  uint64_t shown[KindCount] = {};
  std::string lines;
  uint64_t zeroSignWithoutLookup = 0;
  // One tape, its differences `r`, `fault` where a CI run fails on them.
  void add(const RandomTape& p, const TapeResult& r, bool fault)
  {
    ++tally.tapes;
    zeroSignWithoutLookup += r.kinds[ZeroSign] && !r.lookups;
    bool differs = false;
    for (int k = 0; k < KindCount; ++k) {
      if (!r.kinds[k]) continue;
      differs = true;
      ++tally.differing[k];
      if (shown[k]++ < examples)
        lines += "  seed " + std::to_string(p.tapeSeed) + " " + kKindNames[k] + ": " + r.first[k] + "\n";
    }
    for (size_t i = 0; i < p.markings.size(); ++i) {
      Tally::ByMarking& m = tally.markings[size_t(p.markings[i])];
      ++m.inputs;
      bool first = true;
      for (size_t j = 0; j < i; ++j) first = first && p.markings[j] != p.markings[i];
      if (!first) continue;
      ++m.tapes;
      m.differing += differs;
      m.faults += fault;
    }
    for (VarIdx o : p.outputs) ++tally.outputBanks[o & 15];
  }
  void print(const std::string& what) const
  {
    std::printf("random tapes: %s divless %d tapes %llu reverse-compiled %llu", what.c_str(), divlessEnabled() ? 1 : 0,
                (unsigned long long)tally.tapes, (unsigned long long)tally.compiledReverse);
    for (int k = 0; k < KindCount; ++k) std::printf(" %s %llu", kKindNames[k], (unsigned long long)tally.differing[k]);
    std::printf(" (zero-sign without a lookup %llu)\n", (unsigned long long)zeroSignWithoutLookup);
    std::printf("  markings (tapes/inputs/differing/faults):");
    for (size_t m = 0; m < tally.markings.size(); ++m) {
      const Tally::ByMarking& c = tally.markings[m];
      std::printf(" %s %llu/%llu/%llu/%llu", testmarks::markings()[m].name, (unsigned long long)c.tapes,
                  (unsigned long long)c.inputs, (unsigned long long)c.differing, (unsigned long long)c.faults);
    }
    std::printf("\n  outputs by bank:");
    for (int b = 0; b < 16; ++b)
      if (tally.outputBanks[b]) std::printf(" %d:%llu", b, (unsigned long long)tally.outputBanks[b]);
    std::printf("\n%s", lines.c_str());
  }
};

struct RunSettings {
  uint64_t count, firstSeed, examples;
  bool reportOnly;
};

RunSettings runSettings(uint64_t defaultCount)
{
  const bool reportOnly = envNumber("VORXNG_RANDOM_REPORT", 0) != 0;
  return {envNumber("VORXNG_RANDOM_TAPES", defaultCount), envNumber("VORXNG_RANDOM_SEED", 1),
          envNumber("VORXNG_RANDOM_EXAMPLES", reportOnly ? 5 : 0), reportOnly};
}

// What is compared: a kernel against its interpreter (a lane-pack C kernel,
// whose sums and products the host compiler orders, apart), or a wide
// interpreter against the one-lane one.
enum class Road { Kernel, TextKernel, Interpreters };

// The kinds a CI run accepts, each a row of the README's list of what may
// differ:
// - a kernel's other order of its lane-shared sums;
// - a kernel's quieted copy of a signalling NaN its interpreter keeps (the
//   interpreter stores a slot's first contribution as it is, the kernel adds
//   it to the zero it starts the slot from);
// - after a lookup into a list of variables, the sign of a zero adjoint and
//   the quiet bit of a signalling one: between kinds of other lane counts a
//   wide replay clears an element in every lane once any lane picks it, and
//   a kernel of several lanes follows its interpreter there but for a
//   variable met in two or more rules that no lane's pick reaches before a
//   lookup picks it; a one-lane kernel follows its interpreter throughout;
// - on the lane-pack C kernels, and on any kernel under the divide-free
//   switch (whose quotient's NaN is the quiet NaN 0x7FF8...), the sign and
//   payload of a NaN.
bool tolerated(Kind k, const TapeResult& r, Road road)
{
  const bool kernel = road != Road::Interpreters;
  const bool nan = k == NanSign || k == NanPayload || k == QuietBit;
  if (k == SharedSum) return kernel;
  if (k == ZeroSign) return r.lookups && (!kernel || r.severalLanes);
  if (k == QuietBit && (kernel || r.lookups)) return true;
  return nan && (road == Road::TextKernel || (kernel && divlessEnabled()));
}

bool faulty(const TapeResult& r, Road road)
{
  for (int k = 0; k < KindCount; ++k)
    if (r.kinds[k] && !tolerated(Kind(k), r, road)) return true;
  return false;
}

void failOn(const RunSettings& run, const std::string& what, uint64_t seed, const TapeResult& r, Road road)
{
  if (run.reportOnly) return;
  for (int k = 0; k < KindCount; ++k)
    if (r.kinds[k] && !tolerated(Kind(k), r, road))
      ADD_FAILURE() << what << (divlessEnabled() ? " (divide-free)" : "") << " seed " << seed << ": " << kKindNames[k]
                    << ", first " << r.first[k];
}

// Small tapes with lookups would mostly stay interpreted under the compiler's
// cost estimate; the comparison wants their kernels, so the estimate is off.
// The tape saved and loaded: its frozen leaves keep their values, it saves
// again to the same bytes and replays bit for bit as the interpreter did;
// with the compiled tape's kernel blob reinstated, as the kernels did (a
// segment whose reverse kernel the blob does not bring back sums its
// lane-shared adjoints in the interpreter's order).
void expectLoadedReplay(const RandomBatch& b, int kind, const KernelWorkspace& compiled,
                        const KernelWorkspace& interpreted, Road road, const std::string& what, uint64_t seed)
{
  auto save = [](CVORXNG_Tape* t) {
    std::vector<uint8_t> bytes(CVORXNG_Ctl_TapeSaveBytes(t, 0, nullptr, 0));
    CVORXNG_Ctl_TapeSaveBytes(t, 0, bytes.data(), bytes.size());
    return bytes;
  };
  // The root block every recorded tape has and a stream carries.
  vorxNG::Tape& t = const_cast<HandTape&>(b.h).t;
  vorxNG::cbOpenRoot(&t);
  vorxNG::cbSealRoot(&t);
  const std::vector<uint8_t> bytes = save(vorxNG::toHandle(&t));
  std::unique_ptr<CVORXNG_Tape, void (*)(CVORXNG_Tape*)> back(
      CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size()), CVORXNG_Ctl_FreeTape);
  ASSERT_NE(back, nullptr) << what << ", seed " << seed << ": the saved tape does not load";
  EXPECT_EQ(save(back.get()), bytes) << what << ", seed " << seed << ": saved again otherwise";
  const RandomTape& p = b.parts[0];
  for (const auto& f : p.fixed) {
    const VarIdx w = f.first;
    if ((w & 11) != 2 || std::find(p.inputs.begin(), p.inputs.end(), w) == p.inputs.end()) continue;
    const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(back.get(), w & 15);
    const bool kept = plane && (w >> 4) < CVORXNG_Ctl_TapeFrozenValueCount(back.get(), w & 15);
    EXPECT_TRUE(kept && bitsOf(plane[w >> 4]) == bitsOf(f.second)) << what << ", seed " << seed << ", leaf " << w;
  }
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 0;
  uint32_t code = 0;
  for (int withKernels = 0; withKernels < 2; ++withKernels) {
    if (withKernels && (CVORXNG_Ctl_TapeExtractBlobs(vorxNG::toHandle(&t), &blob, &size, &code) != 0 || !blob)) break;
    if (withKernels) EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(back.get(), blob, size, code), 0) << what << ", seed " << seed;
    KernelWorkspace ws(back.get(), kind);
    replay(b, ws);
    const TapeResult r = compareTape(p, ws.W, cellsOf(ws), cellsOf(withKernels ? compiled : interpreted), ws.W);
    for (int k = 0; k < KindCount; ++k)
      EXPECT_FALSE(r.kinds[k] && !(withKernels && tolerated(Kind(k), r, road)))
          << what << ", seed " << seed << ", loaded" << (withKernels ? " with its kernels" : "") << ", "
          << kKindNames[k] << ": " << r.first[k];
  }
  CVORXNG_Ctl_ReleaseMem(blob);
}

class RandomTapes : public ::testing::TestWithParam<Selector> {
 protected:
  void SetUp() override { vorxNG::processor::setReverseCostEstimate(false); }
  void TearDown() override { vorxNG::processor::setReverseCostEstimate(true); }
};

TEST_P(RandomTapes, CompiledAgainstTheInterpreter)
{
  const Selector k = GetParam();
  if (!CVORXNG_Ctl_HostSupportsBackend(k.selector)) {
    const bool arm64 = k.selector == CVORXNG_Backend_Arm64NeonJit || k.selector == CVORXNG_Backend_Arm64ScalarJit ||
                       k.selector == CVORXNG_Backend_Arm64NeonJitF32;
    GTEST_SKIP() << (arm64 ? "an arm64 selector: its kernels run on an arm64 host"
                           : "this host does not run AVX-512 code");
  }
  // The host compiler builds the lane-pack text of every segment (about a
  // second each): those selectors run two tapes here, the sweeps more.
  const RunSettings run = runSettings(k.textKernels ? 2 : 16);
  const std::string what = "selector " + std::to_string(k.selector);
  Summary sum{{}, run.examples};
  for (uint64_t seed = run.firstSeed; seed < run.firstSeed + run.count; ++seed) {
    RandomBatch compiled(seed, 1), plain(seed, 1);
    CVORXNG_Ctl_TapeCompileAll(compiled.h.handle(), k.selector);
    KernelWorkspace kws(compiled.h.handle(), k.kind), iws(plain.h.handle(), k.kind);
    plantSentinels(kws);
    plantSentinels(iws);
    replay(compiled, kws);
    replay(plain, iws);
    sum.tally.compiledReverse += CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats) == 1;
    trace(compiled.parts[0], kws.W, cellsOf(kws), cellsOf(iws));
    TapeResult r = compareTape(compiled.parts[0], kws.W, cellsOf(kws), cellsOf(iws), kws.W);
    checkSentinels(kws, "compiled", r);
    checkSentinels(iws, "interpreted", r);
    const Road road = k.textKernels ? Road::TextKernel : Road::Kernel;
    sum.add(compiled.parts[0], r, faulty(r, road));
    failOn(run, what, seed, r, road);
    expectLoadedReplay(compiled, k.kind, kws, iws, road, what, seed);
  }
  sum.print(what);
  // The harness must reach the kernels.
  if (!run.reportOnly) EXPECT_GT(sum.tally.compiledReverse, 0u) << what;
}

INSTANTIATE_TEST_SUITE_P(EverySelector, RandomTapes, ::testing::ValuesIn(kSelectors), selectorName);

// The machine-code selectors' tapes (the lane-pack text's divide-free
// division has its cases in reverse_edges_test.cpp; the sweeps run all).
TEST(RandomTapesDivideFree, TheSameTapesInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  std::string filter = "EverySelector/RandomTapes.*";
  const char* sep = "-";
  for (const Selector& k : kSelectors)
    if (k.textKernels && !std::getenv("VORXNG_RANDOM_TAPES")) {
      filter += sep + std::string("*/Selector") + std::to_string(k.selector);
      sep = ":";
    }
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", filter)) << "the divide-free run failed";
}

// The interpreter of a wide workspace kind against the one-lane kind's,
// lane by lane: the one-lane replay of lane l reads lane l's inputs and
// seeds. Lane-shared adjoints sum several lanes and are left out.
struct KindPair {
  int wide, scalar;
};

class RandomTapesInterpreters : public ::testing::TestWithParam<KindPair> {};

TEST_P(RandomTapesInterpreters, WideAgainstOneLane)
{
  const KindPair k = GetParam();
  const RunSettings run = runSettings(64);
  const uint64_t batch = 64;
  const std::string what = "interpreter kind " + std::to_string(k.wide) + " against kind " + std::to_string(k.scalar);
  Summary sum{{}, run.examples};
  for (uint64_t n = 0; n < run.count; n += batch) {
    const uint64_t size = run.count - n < batch ? run.count - n : batch;
    RandomBatch tapes(run.firstSeed + n, size);
    KernelWorkspace wide(tapes.h.handle(), k.wide);
    replay(tapes, wide);
    std::vector<std::unique_ptr<KernelWorkspace>> lanes;
    for (int l = 0; l < wide.W; ++l) {
      lanes.emplace_back(new KernelWorkspace(tapes.h.handle(), k.scalar));
      replay(tapes, *lanes.back(), l);
    }
    const Replayed perLane = {[&](VarIdx w, int l) { return valueCell(*lanes[size_t(l)], w, 0); },
                              [&](VarIdx w, int l) { return adjointCell(*lanes[size_t(l)], w, 0); }};
    for (uint64_t i = 0; i < size; ++i) {
      trace(tapes.parts[i], wide.W, cellsOf(wide), perLane);
      const TapeResult r = compareTape(tapes.parts[i], wide.W, cellsOf(wide), perLane, 1, false);
      sum.add(tapes.parts[i], r, faulty(r, Road::Interpreters));
      failOn(run, what, run.firstSeed + n + i, r, Road::Interpreters);
    }
  }
  sum.print(what);
}

// The same program recorded with slot recycling on and off, replayed on the
// interpreters of both kinds. Recycling changes the slots and, where an
// output mark copies a recycled frozen slot, the order in which the reverse
// sums that value's adjoint: the outputs' values and the adjoints of the
// LIVE inputs agree bit for bit, and so do the diff parameters' adjoints on a
// tape without such a copy. An output marked twice has two words with
// recycling on when its slot was copied, one word otherwise.
TEST_P(RandomTapesInterpreters, RecyclingChangesTheSlotsAndTheOrderAfterACopiedOutput)
{
  const KindPair k = GetParam();
  const RunSettings run = runSettings(64);
  const std::string what = "recycling on against off, interpreter kinds " + std::to_string(k.wide) + " and " +
                           std::to_string(k.scalar);
  uint64_t tapes = 0, reusing = 0, differing = 0, copying = 0, twoWords = 0, otherOrder = 0;
  for (uint64_t seed = run.firstSeed; seed < run.firstSeed + run.count; ++seed) {
    RandomBatch b(seed, 1);
    const RandomTape& p = b.parts[0];
    RecordedTwin on(p, b.h.t, true), off(p, b.h.t, false);
    if (!on.tape || !off.tape || !on.same || !off.same) {
      ADD_FAILURE() << what << " seed " << seed << ": the recorders did not record the tape's program";
      continue;
    }
    ++tapes;
    uint64_t slotsOn = 0, slotsOff = 0;
    for (int bank = 1; bank < 16; ++bank) {
      slotsOn += CVORXNG_Ctl_TapeBankCount(on.tape, bank);
      slotsOff += CVORXNG_Ctl_TapeBankCount(off.tape, bank);
    }
    reusing += slotsOn < slotsOff;
    copying += on.copies > 0;
    EXPECT_EQ(off.copies, 0u) << what << " seed " << seed << ": a copy without recycling";
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(on.tape), CVORXNG_Ctl_TapeSize(off.tape) + on.copies)
        << what << " seed " << seed << ": one entry more per copy";
    for (const auto& s : on.second) {
      const bool two = s.second != on(s.first);
      twoWords += two;
      EXPECT_EQ(two, on.copied.at(s.first)) << what << " seed " << seed << ", output " << s.first;
      EXPECT_EQ(off.second.at(s.first), off(s.first)) << what << " seed " << seed << ", output " << s.first;
    }
    // The LIVE inputs and the outputs' values, and apart the diff parameters.
    RandomTape live = p, frozen = p;
    live.inputs.clear();
    frozen.inputs.clear();
    frozen.outputs.clear();
    for (VarIdx w : p.inputs) (w & 1 ? live : frozen).inputs.push_back(w);
    // The tape with its copies saved and loaded saves again to the same
    // bytes and replays bit for bit.
    std::vector<uint8_t> bytes(CVORXNG_Ctl_TapeSaveBytes(on.tape, 0, nullptr, 0));
    CVORXNG_Ctl_TapeSaveBytes(on.tape, 0, bytes.data(), bytes.size());
    std::unique_ptr<CVORXNG_Tape, void (*)(CVORXNG_Tape*)> loaded(
        CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size()), CVORXNG_Ctl_FreeTape);
    ASSERT_NE(loaded, nullptr) << what << " seed " << seed << ": the saved tape does not load";
    std::vector<uint8_t> again(CVORXNG_Ctl_TapeSaveBytes(loaded.get(), 0, nullptr, 0));
    CVORXNG_Ctl_TapeSaveBytes(loaded.get(), 0, again.data(), again.size());
    EXPECT_EQ(again, bytes) << what << " seed " << seed << ": saved again otherwise";
    bool differs = false, reordered = false;
    for (int kind : {k.wide, k.scalar}) {
      KernelWorkspace a(on.tape, kind), c(off.tape, kind), back(loaded.get(), kind);
      for (auto* side : {&a, &c, &back}) {
        const RecordedTwin& twin = side == &c ? off : on;
        const RandomTape::WordMap to = [&twin](VarIdx w) { return twin(w); };
        p.fill(*side, 0, to);
        side->forward();
        side->beginSeeding();
        p.seedOutputs(*side, 0, to);
        side->reverse();
      }
      auto cells = [](const KernelWorkspace& ws, const RecordedTwin& twin) {
        return Replayed{[&ws, &twin](VarIdx w, int l) { return valueCell(ws, twin(w), l); },
                        [&ws, &twin](VarIdx w, int l) { return adjointCell(ws, twin(w), l); }};
      };
      const TapeResult reloaded = compareTape(p, a.W, cells(back, on), cells(a, on), 1);
      for (int kk = 0; kk < KindCount; ++kk)
        EXPECT_FALSE(reloaded.kinds[kk]) << what << " seed " << seed << ", kind " << kind << ", loaded: "
                                         << kKindNames[kk] << ", first " << reloaded.first[kk];
      const TapeResult strict = compareTape(live, a.W, cells(a, on), cells(c, off), 1);
      const TapeResult diffs = compareTape(frozen, a.W, cells(a, on), cells(c, off), 1);
      for (int kk = 0; kk < KindCount; ++kk) {
        const bool accepted = diffs.kinds[kk] && on.copies > 0;
        reordered = reordered || accepted;
        for (const TapeResult* r : {&strict, &diffs}) {
          if (!r->kinds[kk] || (r == &diffs && accepted)) continue;
          differs = true;
          if (!run.reportOnly)
            ADD_FAILURE() << what << " seed " << seed << ", kind " << kind << ": " << kKindNames[kk] << ", first "
                          << r->first[kk];
        }
      }
    }
    differing += differs;
    otherOrder += reordered;
  }
  std::printf("random tapes: %s tapes %llu with reused slots %llu copied outputs %llu two words %llu "
              "diff parameters in another order %llu differing %llu\n",
              what.c_str(), (unsigned long long)tapes, (unsigned long long)reusing, (unsigned long long)copying,
              (unsigned long long)twoWords, (unsigned long long)otherOrder, (unsigned long long)differing);
  if (!run.reportOnly) {
    EXPECT_GT(reusing, 0u) << what;
    EXPECT_GT(copying, 0u) << what << ": no output mark copied a recycled frozen slot";
    EXPECT_GT(twoWords, 0u) << what << ": no output marked twice had two words";
  }
}

// The range reverse over every segment, at once or a later stretch first
// and the rest with the no-clear form, against the whole-tape reverse on the
// interpreter of each kind, with some outputs left unseeded: those start
// from +0 in every sweep, and the outputs' values and every input's adjoint
// agree bit for bit.
TEST_P(RandomTapesInterpreters, TheRangeReverseGivesTheWholeTapeBitsWithOutputsLeftUnseeded)
{
  const KindPair k = GetParam();
  // About one tape in a hundred passes a zero's sign on from an unseeded
  // output to an input; the interpreters run a few hundred in milliseconds.
  const RunSettings run = runSettings(512);
  const uint64_t batch = 16;
  enum Sweep { Whole, Range, LaterStretchFirst, SweepCount };
  const char* const sweeps[SweepCount] = {"ReverseWS", "ReverseRangeWS",
                                          "ReverseRangeWS over the later half, then ReverseRangeNoClearWS"};
  uint64_t unseeded = 0, differing = 0;  // over both kinds
  for (int kind : {k.wide, k.scalar}) {
    const std::string what = "range reverse against the whole tape, interpreter kind " + std::to_string(kind);
    for (uint64_t n = 0; n < run.count; n += batch) {
      const uint64_t size = run.count - n < batch ? run.count - n : batch;
      RandomBatch tapes(run.firstSeed + n, size);
      const uint64_t last = CVORXNG_Ctl_TapeCheckPointCount(tapes.h.handle()), split = last / 2 + 1;
      std::vector<std::unique_ptr<KernelWorkspace>> ws;
      for (int e = 0; e < SweepCount; ++e) {
        ws.emplace_back(new KernelWorkspace(tapes.h.handle(), kind));
        KernelWorkspace& w = *ws.back();
        for (const RandomTape& p : tapes.parts) p.fill(w);
        w.forward();
        w.beginSeeding();
        for (const RandomTape& p : tapes.parts) {
          p.seedOutputs(w);
          for (size_t o = 0; o < p.outputs.size(); ++o) {
            const VarIdx out = p.outputs[o];
            if (!RandomTape::hasAdjoint(out) || !RandomTape::stream(p.tapeSeed, 0x0B5E7ull, o, 0).chance(30)) continue;
            w.touchedByte(out) = 0;
            for (int l = 0; l < ((out & 4) ? w.W : 1); ++l) w.setRawAdjoint(out, l, 12345.0);
            unseeded += e == Whole;
          }
        }
        if (e == Whole) w.reverse();
        if (e == Range) CVORXNG_Ctl_ReverseRangeWS(w.tape, w.v, w.d, w.touched, kind, 0, last, &w.stats);
        if (e == LaterStretchFirst) {
          CVORXNG_Ctl_ReverseRangeWS(w.tape, w.v, w.d, w.touched, kind, split, last, &w.stats);
          CVORXNG_Ctl_ReverseRangeNoClearWS(w.tape, w.v, w.d, w.touched, kind, 0, split - 1, &w.stats);
        }
      }
      for (uint64_t i = 0; i < size; ++i) {
        bool differs = false;
        for (int e = Range; e < SweepCount; ++e) {
          const TapeResult r = compareTape(tapes.parts[i], ws[0]->W, cellsOf(*ws[size_t(e)]), cellsOf(*ws[0]), 1);
          for (int c = 0; c < KindCount; ++c) {
            differs = differs || r.kinds[c];
            if (!run.reportOnly)
              EXPECT_FALSE(r.kinds[c]) << what << ", " << sweeps[e] << ", seed " << run.firstSeed + n + i << ": "
                                       << kKindNames[c] << ", first " << r.first[c];
          }
        }
        differing += differs;
      }
    }
  }
  std::printf("random tapes: range reverse against the whole tape, interpreter kinds %d and %d tapes %llu each; "
              "over both kinds unseeded outputs %llu differing %llu\n",
              k.wide, k.scalar, (unsigned long long)run.count, (unsigned long long)unseeded,
              (unsigned long long)differing);
  EXPECT_GT(unseeded, 0u) << "no output was left unseeded";
}

const KindPair kKindPairs[] = {
    {CVORXNG_WS_Avx2F64, CVORXNG_WS_ScalarF64}, {CVORXNG_WS_Avx512F64, CVORXNG_WS_ScalarF64},
    {CVORXNG_WS_Arm64F64, CVORXNG_WS_ScalarF64}, {CVORXNG_WS_Avx2F32, CVORXNG_WS_ScalarF32},
    {CVORXNG_WS_Avx512F32, CVORXNG_WS_ScalarF32}, {CVORXNG_WS_Arm64F32, CVORXNG_WS_ScalarF32},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, RandomTapesInterpreters, ::testing::ValuesIn(kKindPairs),
                         [](const ::testing::TestParamInfo<KindPair>& info) {
                           return "Kind" + std::to_string(info.param.wide);
                         });

}  // namespace
