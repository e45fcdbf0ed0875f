#include "backends/arm64/arm64_compile.h"

#include "backends/arm64/arm64_processors.h"
#include "compile/codegen_settings.h"
#include "compile/forward_routines.h"
#include "compile/reverse_segment_compiler.h"
#include "compile/segment_compiler.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

// The rules' math calls: no routine bodies, so a rule that needs one refuses
// the kernel (square roots are instructions).
template <>
struct ReverseMath<BinArm64F64> : DirectReverseMath<BinArm64F64> {};
template <>
struct ReverseMath<Arm64AsmProcessor> : DirectReverseMath<Arm64AsmProcessor> {};

// The scalar kind (21) runs one lane.
inline bool reverseOneLane(const BinArm64F64& p) { return p.kind == 21; }

// Sixteen cache entries in v16-v31, the guard mask in v15; the template's
// temporaries and masks are v0-v14 of the same file.
struct Arm64ReverseRegs {
  static constexpr uint32_t first = 16, entries = 16;
  static constexpr uint16_t guard = 15;
  static void prepare(Arm64Emitters& p) { p.reverseMode = 1; }
};
template <>
struct ReverseRegs<BinArm64F64> : Arm64ReverseRegs {};
template <>
struct ReverseRegs<Arm64AsmProcessor> : Arm64ReverseRegs {};

int compileSegment(BinArm64F64& proc, const char* name, const Tape* t, uint64_t start, uint64_t end)
{
  assignRoutineBases(proc.bases);
  return compileSegment<BinArm64F64, Arm64RegFiles>(proc, name, t, start, end);
}

int compileSegment(Arm64AsmProcessor& proc, const char* name, const Tape* t, uint64_t start, uint64_t end)
{
  assignRoutineBases(proc.bases);
  return compileSegment<Arm64AsmProcessor, Arm64RegFiles>(proc, name, t, start, end);
}

int compileSegmentArm64Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                           uint64_t end, KernelTag tag, KernelKind kind)
{
  BinArm64F64 proc(kind);
  if (proc.unsupported) return 0;
  proc.setChunkBytes(kernelChunkBytes());
  const int built = compileSegment(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

int compileSegmentArm64Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                           uint64_t end, KernelTag tag, KernelKind kind)
{
  Arm64AsmProcessor proc(kind);
  if (proc.unsupported) return 0;
  const int built = compileSegment(proc, name, t, start, end);
  return finishForwardKernel(proc, built, slot, tag);
}

int compileReverseSegmentArm64Jit(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                  BankMarkSet* accumulated, BankMarkSet* createdHere,
                                  const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                  uint8_t kind, CompiledKernel* out, const char* name)
{
  return compileReverseSegment<BinArm64F64>(t, table, s, accumulated, createdHere, state, tapeBytes, tag,
                                            kind, out, name);
}

bool translateReverseSegmentArm64(BinArm64F64& proc, const char* name, const Tape* t,
                                  const ReverseKernelTable* table, uint64_t s, BankMarkSet* accumulated,
                                  BankMarkSet* createdHere, const SegmentState* state, uint64_t tapeBytes,
                                  ReverseKernelLists* lists)
{
  assignRoutineBases(proc.bases);
  // The tags of the kinds the JIT's kernels serve: one lane, four f32 lanes,
  // two f64 lanes.
  const KernelTag tag = proc.kind == 21 ? 0 : proc.kind == 14 ? 8 : 7;
  return translateReverseSegment(proc, name, t, table, s, accumulated, createdHere, state, tapeBytes, tag,
                                 lists);
}

int compileReverseSegmentArm64Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                  BankMarkSet* accumulated, BankMarkSet* createdHere,
                                  const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                  uint8_t kind, CompiledKernel* out, const char* name)
{
  return compileReverseSegment<Arm64AsmProcessor>(t, table, s, accumulated, createdHere, state,
                                                  tapeBytes, tag, kind, out, name);
}

}  // namespace processor
}  // namespace vorxNG
