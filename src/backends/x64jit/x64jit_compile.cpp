#include "backends/x64jit/x64jit_compile.h"

#include "backends/x64jit/x64jit_processor.h"
#include "backends/x86asm/x86asm_compile.h"
#include "compile/codegen_settings.h"
#include "compile/forward_routines.h"
#include "compile/segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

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
  if (x86AsmVariant(t, start, end, false) == 2)
    built = compileSegment<BinX64F64, Avx2AsmRoutineFiles>(proc, name, t, start, end);
  else
    built = compileSegment<BinX64F64, Avx2AsmPlainFiles>(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

}  // namespace processor
}  // namespace vorxNG
