// The compile-time estimate of what the reverse of a segment with lookups
// costs per replay as a compiled kernel and on the reverse interpreter of
// the kind the kernel is compiled for, and the choice between the two.
// Nothing here is timed: the work is counted while the kernel is
// translated, the weights are constants.
#pragma once
#include <cstdint>

#include "compile/kernel_tables.h"
#include "recording/opcodes.h"

namespace vorxNG {
namespace processor {

// What a rule's derivative computes, as far as its cost goes: sums and
// selections move the seed; products multiply it by a value in memory (tan,
// tanh, max, min and abs as well); exp's rule multiplies by its result;
// quotients divide (square and cube root, log1p, atan2 and the inverse
// functions as well); log's rule divides by its operand; the others call a
// routine: exp for expm1 and the error functions, cos or sin for sin and
// cos, cosh or sinh for the hyperbolic pair, log for pow.
enum ReverseCostClass : uint8_t {
  kCostSum,
  kCostProduct,
  kCostExp,
  kCostQuotient,
  kCostLog,
  kCostExpRoutine,
  kCostTrigRoutine,
  kCostHyperbolicRoutine,
  kCostPow,
  kCostClasses
};

inline ReverseCostClass reverseCostClass(uint32_t opcode)
{
  switch (opcode) {
    case CVORXNG_Op_AddTT:
    case CVORXNG_Op_SubTT:
    case CVORXNG_Op_NegT:
    case CVORXNG_Op_CopyT:
    case CVORXNG_Op_IfTrue:
    case CVORXNG_Op_IfFalse: return kCostSum;
    case CVORXNG_Op_ExpT: return kCostExp;
    case CVORXNG_Op_LogT: return kCostLog;
    case CVORXNG_Op_DivTT:
    case CVORXNG_Op_SqrtT:
    case CVORXNG_Op_CbrtT:
    case CVORXNG_Op_Log1pT:
    case CVORXNG_Op_AsinT:
    case CVORXNG_Op_AcosT:
    case CVORXNG_Op_AsinhT:
    case CVORXNG_Op_AcoshT:
    case CVORXNG_Op_AtanT:
    case CVORXNG_Op_AtanhT:
    case CVORXNG_Op_Atan2TT: return kCostQuotient;
    case CVORXNG_Op_Expm1T:
    case CVORXNG_Op_ErfT:
    case CVORXNG_Op_ErfcT: return kCostExpRoutine;
    case CVORXNG_Op_SinT:
    case CVORXNG_Op_CosT: return kCostTrigRoutine;
    case CVORXNG_Op_SinhT:
    case CVORXNG_Op_CoshT: return kCostHyperbolicRoutine;
    case CVORXNG_Op_PowTT: return kCostPow;
    default: return kCostProduct;
  }
}

// What a reverse replay of a segment with lookups does, counted at compile
// time: its rules by cost class (the lookups apart), those of them under a
// class of the pick plan, the releases of variables (entries the
// interpreter walks and the kernel leaves out), the adjoints the kernel
// writes back from its registers outside the lookups' walks and those a
// walk writes back to make room for its next element (its spills: a list
// longer than the registers, or read by many lookups, spills as it goes,
// and each spilled element is read back), those the replay defines before the
// kernel (variables the segment creates and does not release: the kernel
// reads and adds into their cells instead of starting them in a register),
// its lookups, those of them that meet no element an earlier one met (a
// list's first reading), the list elements they walk and the plan's
// elements.
struct ReverseWork {
  uint64_t rules[kCostClasses] = {};
  uint64_t classedRules[kCostClasses] = {};
  uint64_t releases = 0, stores = 0, spills = 0, defines = 0, lookups = 0, newLists = 0, lookupSteps = 0,
           elements = 0;
};

// Nanoseconds per replay of each part, for all lanes of one kind.
struct ReverseCostWeights {
  // The interpreter: a rule that runs, a classed rule that nothing reaches
  // (passed over), a release, a lookup's seed added into the picked
  // element, per lane; its fixed part per replay (the kernel's is in the
  // check's).
  double interpRule[kCostClasses];
  double interpPass, interpRelease, interpLookupLane, interpFixed;
  // The kernel: a rule, a classed rule (its contributions masked), an
  // adjoint in memory (written back from a register, or defined by the
  // replay and read back: `costs` measures the two alike, as a chain's
  // unreleased temporaries), an element a lookup walks, a spill of the
  // walk (written back, read again later); the pick check's fixed part
  // (with the replay's own), its part per plan element (with the classes
  // and rows an element brings) and per pick (a lookup's lane: the classes
  // the picked element reaches).
  double kernelRule[kCostClasses];
  double kernelMasked[kCostClasses];
  double kernelStore, kernelStep, kernelSpill;
  double checkFixed, checkElement, checkPick;
};

// The weights per workspace kind (0-7, the kinds of vorxNG/ng_replay.h),
// measured by bench_reverse_sweep (bench/bench_reverse_sweep.cpp), one
// core. Kinds 0 (one lane, selector 16), 2 (four f64 lanes, selectors 13
// and 3) and 3 (eight f32 lanes, selector 21) are a least-squares fit (of
// the relative error of each side) to the sweep's lists of 12 and 128
// computed elements read by one and by eight lookups, beside 0 to 2000
// steps (`work`), each rule class held near what `costs` measures of it
// apart (steps of one rule class against steps of products, lists of
// f(a * c_k) against lists of a * c_k). Kinds 4 (eight f64 lanes,
// selector 14) and 5 (sixteen f32 lanes, selector 22) were fitted on an
// AVX-512 host to every list of computed elements of the sweep, before the
// walk's spills and the interpreter's fixed part were weighed apart: their
// spills weigh what their write-backs do, their fixed part nothing. Kinds
// 1, 6 and 7 carry over the rows of kinds 0, 2 and 3, unmeasured.
extern const ReverseCostWeights kReverseCostWeights[8];

// The lanes of the kind whose kernels carry `tag`, and its row of weights.
inline uint64_t kindOfTag(KernelTag tag)
{
  for (uint64_t k = 0; k < 8; ++k)
    if (kKindTags[k] == tag) return k;
  return 0;
}

struct ReverseCostEstimate {
  double kernel, interpreter;
  ReverseWork work;
};

inline ReverseCostEstimate estimateReverseCost(const ReverseWork& w, KernelTag tag)
{
  const uint64_t kind = kindOfTag(tag);
  const ReverseCostWeights& c = kReverseCostWeights[kind];
  const double lanes = double(kKindLanes[kind]);
  // The check looks at every pick, a lane's element per lookup. The rules
  // the picks reach: a list's first reading reaches at most one element per
  // lane, and its further readings are counted as reaching the elements
  // the first did (the lanes of one replay pick near what they picked
  // before; the interpreter's cost of a further reading is its lookup's),
  // each element with its share of the classed rules.
  const double listLength = double(w.lookupSteps) / double(w.lookups ? w.lookups : 1);
  const double perLookup = lanes < listLength ? lanes : listLength;
  const double picks = double(w.lookups) * perLookup;
  const double reach = double(w.newLists) * perLookup;
  double share = w.elements ? reach / double(w.elements) : 1.0;
  if (share > 1.0) share = 1.0;
  double interpreter =
      c.interpFixed + double(w.lookups) * lanes * c.interpLookupLane + double(w.releases) * c.interpRelease;
  double kernel = double(w.lookupSteps) * c.kernelStep + double(w.spills) * c.kernelSpill +
                  double(w.stores + w.defines) * c.kernelStore;
  for (int k = 0; k < kCostClasses; ++k) {
    const double plain = double(w.rules[k]), classed = double(w.classedRules[k]);
    interpreter += (plain + share * classed) * c.interpRule[k] + (1.0 - share) * classed * c.interpPass;
    kernel += plain * c.kernelRule[k] + classed * c.kernelMasked[k];
  }
  if (w.elements) kernel += c.checkFixed + double(w.elements) * c.checkElement + picks * c.checkPick;
  return {kernel, interpreter, w};
}

// The estimate of the last segment with lookups the calling thread
// translated (zero before any), which the bench's sweep prints beside its
// measurements.
void noteReverseCostEstimate(const ReverseCostEstimate& e);
ReverseCostEstimate lastReverseCostEstimate();

// Whether the kernel of a segment with lookups is worth installing: its
// estimate at most 0.94 of the interpreter's. A kernel 10% faster should
// always be installed and one 5% slower never; on the medians of six
// sweeps the rows that are fitted and those that are not break neither
// rule anywhere from 0.92 to 0.95, and 0.94 lies in that band.
inline bool reverseKernelPays(const ReverseWork& w, KernelTag tag)
{
  if (!w.lookupSteps) return true;
  const ReverseCostEstimate e = estimateReverseCost(w, tag);
  noteReverseCostEstimate(e);
  return e.kernel <= 0.94 * e.interpreter;
}

}  // namespace processor
}  // namespace vorxNG
