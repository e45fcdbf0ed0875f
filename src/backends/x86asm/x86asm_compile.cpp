#include "backends/x86asm/x86asm_compile.h"

#include "backends/x86asm/x86asm_processor.h"
#include "compile/codegen_settings.h"
#include "compile/forward_routines.h"
#include "compile/reverse_segment_compiler.h"
#include "compile/segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

// The rules' math calls; with the divide-free switch a division also calls a
// routine, which the processor brackets with a save and restore of the
// registers it may change (reverseMode).
template <bool Z>
struct ReverseMath<X86AsmProcessor<Z>> : DirectReverseMath<X86AsmProcessor<Z>> {};

// AVX2: four cache entries in ymm10-13, the guard mask in ymm15. AVX-512:
// sixteen in zmm16-31, the guard in k6.
template <>
struct ReverseRegs<Avx2AsmProcessor> {
  static constexpr uint32_t first = 10, entries = 4;
  static constexpr uint16_t guard = 15;
  static void prepare(Avx2AsmProcessor& p) { p.reverseMode = 1; }
};
template <>
struct ReverseRegs<Avx512AsmProcessor> {
  static constexpr uint32_t first = 16, entries = 16;
  static constexpr uint16_t guard = 6;
  static void prepare(Avx512AsmProcessor& p) { p.reverseMode = 1; }
};

namespace {

bool segmentDivides(const Tape* t, uint64_t start, uint64_t end)
{
  EntryCursor c = cursorAt(t, start);
  while (c.next(end))
    if (c.op == CVORXNG_Op_DivTT && (c.r & 1)) return true;
  return false;
}

template <class P, class F>
int runForward(P& proc, ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
               uint64_t end, KernelTag tag)
{
  int built = compileSegment<P, F>(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

template <bool Z>
void configure(X86AsmProcessor<Z>& proc)
{
  proc.bases = kRoutineBases;
  setDivRoutineSlots(5953, 232, 253);
}

}  // namespace

int x86AsmVariant(const Tape* t, uint64_t start, uint64_t end, bool f32)
{
  if (end == ~uint64_t(0)) end = tapeEntryBytes(t);
  if (start >= end) return 0;
  const SegmentFacts f = segmentFacts(t, start, end);
  // A division under the divide-free switch is a routine call.
  if (f.transcendental || f.gathers || (!f32 && divlessEnabled() && segmentDivides(t, start, end)))
    return 2;
  return f.rounding || f.classify ? 1 : 0;
}

int compileSegmentAvx2Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                          uint64_t end, KernelTag tag, KernelKind kind)
{
  Avx2AsmProcessor proc(kind);
  configure(proc);
  if (x86AsmVariant(t, start, end, proc.f32) == 2)
    return runForward<Avx2AsmProcessor, Avx2AsmRoutineFiles>(proc, slot, t, name, start, end, tag);
  return runForward<Avx2AsmProcessor, Avx2AsmPlainFiles>(proc, slot, t, name, start, end, tag);
}

int compileSegmentAvx512Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                            uint64_t end, KernelTag tag, KernelKind kind)
{
  Avx512AsmProcessor proc(kind);
  configure(proc);
  switch (x86AsmVariant(t, start, end, proc.f32)) {
    case 2: return runForward<Avx512AsmProcessor, Avx512AsmRoutineFiles>(proc, slot, t, name, start, end, tag);
    case 1: return runForward<Avx512AsmProcessor, Avx512AsmClassFiles>(proc, slot, t, name, start, end, tag);
    default: return runForward<Avx512AsmProcessor, Avx512AsmPlainFiles>(proc, slot, t, name, start, end, tag);
  }
}

int compileReverseSegmentAvx2Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                 BankMarkSet* accumulated, BankMarkSet* createdHere,
                                 const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                 uint8_t kind)
{
  return compileReverseSegment<Avx2AsmProcessor>(t, table, s, accumulated, createdHere, state, tapeBytes,
                                                 tag, kind);
}

int compileReverseSegmentAvx512Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                   BankMarkSet* accumulated, BankMarkSet* createdHere,
                                   const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                   uint8_t kind)
{
  return compileReverseSegment<Avx512AsmProcessor>(t, table, s, accumulated, createdHere, state,
                                                   tapeBytes, tag, kind);
}

}  // namespace processor
}  // namespace vorxNG
