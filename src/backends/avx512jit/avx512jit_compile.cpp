#include "backends/avx512jit/avx512jit_compile.h"

#include "backends/avx512jit/avx512jit_processor.h"
#include "compile/codegen_settings.h"
#include "compile/forward_routines.h"
#include "compile/reverse_segment_compiler.h"
#include "compile/segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

// The rules' math calls are the processor's inline expansions; a routine
// this build does not expand keeps the segment on the interpreter.
template <>
struct ReverseMath<BinX64Avx512F64> : DirectReverseMath<BinX64Avx512F64> {};

// Sixteen cache entries in zmm16-31, the guard in k6; zmm0 holds the seed,
// so the emitters' temp register becomes zmm15.
template <>
struct ReverseRegs<BinX64Avx512F64> {
  static constexpr uint32_t first = 16, entries = 16;
  static constexpr uint16_t guard = 6;
  static void prepare(BinX64Avx512F64& p) { p.reverseMode = 1; }
};

avx512jit::Instance avx512JitInstance(const Tape* t, uint64_t start, uint64_t end, bool f32)
{
  using namespace avx512jit;
  if (end == ~uint64_t(0)) end = tapeEntryBytes(t);
  if (start >= end) return f32 ? kClassOrF32 : kPlain;
  const SegmentFacts f = segmentFacts(t, start, end);
  if (f32) return f.rounding ? kF32IntRound : kClassOrF32;
  // A division under the divide-free switch is an inline routine too.
  if (f.transcendental || f.arrays || segmentUsesTranscHelpers(t, start, end)) return kTranscOrArrays;
  if (f.gathers) return kArrayGet;
  return f.classify || f.rounding ? kClassOrF32 : kPlain;
}

namespace {

template <class F>
int runForward(BinX64Avx512F64& proc, ForwardKernelSlot& slot, const Tape* t, const char* name,
               uint64_t start, uint64_t end, KernelTag tag)
{
  int built = compileSegment<BinX64Avx512F64, F>(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

}  // namespace

int compileSegmentAvx512Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                            uint64_t end, KernelTag tag, KernelKind kind)
{
  using namespace avx512jit;
  BinX64Avx512F64 proc(kind);
  proc.bases = kRoutineBases;
  setDivRoutineSlots(5953, 232, 253);
  switch (avx512JitInstance(t, start, end, proc.f32)) {
    case kTranscOrArrays: return runForward<TranscOrArrays>(proc, slot, t, name, start, end, tag);
    case kArrayGet: return runForward<ArrayGet>(proc, slot, t, name, start, end, tag);
    case kF32IntRound: return runForward<F32IntRound>(proc, slot, t, name, start, end, tag);
    case kClassOrF32: return runForward<ClassOrF32>(proc, slot, t, name, start, end, tag);
    default: return runForward<Plain>(proc, slot, t, name, start, end, tag);
  }
}

int compileReverseSegmentAvx512Jit(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                   BankMarkSet* accumulated, BankMarkSet* createdHere,
                                   const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                   uint8_t kind)
{
  return compileReverseSegment<BinX64Avx512F64>(t, table, s, accumulated, createdHere, state, tapeBytes,
                                                tag, kind);
}

}  // namespace processor
}  // namespace vorxNG
