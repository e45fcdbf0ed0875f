#include "backends/x64jit/x64jit_compile.h"

#include "backends/x64jit/x64jit_processor.h"
#include "backends/x86asm/x86asm_compile.h"
#include "compile/codegen_settings.h"
#include "compile/forward_routines.h"
#include "compile/reverse_segment_compiler.h"
#include "compile/segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

// The rules' math calls are the processor's call stubs (ReverseMath): a
// routine this build has a body for is called, any other keeps the segment
// on the interpreter.
template <>
struct ReverseMath<BinX64F64> : DirectReverseMath<BinX64F64> {};

// The scalar kind runs one lane.
inline bool reverseOneLane(const BinX64F64& p) { return p.scalar != 0; }

// Four cache entries in ymm10-ymm13, the guard mask in ymm15.
template <>
struct ReverseRegs<BinX64F64> {
  static constexpr uint32_t first = 10, entries = 4;
  static constexpr uint16_t guard = 15;
  static void prepare(BinX64F64& p)
  {
    p.reverseMode = 1;
    p.setScratchSlot(kRoutineBases.firstScratchRow);
  }
};

namespace {

// Kind 12's integer rounding uses ymm0, ymm1 and ymm15.
struct X64JitF32RoundFiles {
  static constexpr int valueFirst = 2, valueCount = 9, maskFirst = 11, maskCount = 4;
};

}  // namespace

int compileSegmentX64Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                         uint64_t end, KernelTag tag, KernelKind kind)
{
  BinX64F64 proc(kind);
  if (proc.unsupported) return 0;
  proc.setChunkBytes(kernelChunkBytes());
  proc.bases = kRoutineBases;
  proc.setScratchSlot(kRoutineBases.firstScratchRow);
  setDivRoutineSlots(5953, kind == 20 ? 58 : 232, kind == 20 ? 79 : 253);
  // Routine calls, table lookups and divisions under the divide-free switch
  // keep values above ymm5.
  int built;
  const int variant = x86AsmVariant(t, start, end, proc.f32);
  if (variant == 2)
    built = compileSegment<BinX64F64, Avx2AsmRoutineFiles>(proc, name, t, start, end);
  else if (proc.f32 && segmentFacts(t, start, end == ~uint64_t(0) ? tapeEntryBytes(t) : end).rounding)
    built = compileSegment<BinX64F64, X64JitF32RoundFiles>(proc, name, t, start, end);
  else
    built = compileSegment<BinX64F64, Avx2AsmPlainFiles>(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

int compileReverseSegmentX64Jit(const Tape* t, ReverseKernelTable* table, uint64_t s, BankMarkSet* accumulated,
                                BankMarkSet* createdHere, const SegmentState* state, uint64_t tapeBytes,
                                KernelTag tag, uint8_t kind)
{
  return compileReverseSegment<BinX64F64>(t, table, s, accumulated, createdHere, state, tapeBytes, tag, kind);
}

}  // namespace processor
}  // namespace vorxNG
