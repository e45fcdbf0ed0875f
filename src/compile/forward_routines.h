// What every forward compile path does around its processor: the facts of a
// segment that choose a template instance, and the steps after the template
// (take the record, install it, move it and its chunks into the slot). The
// lane-pack path and the per-backend routines of the other processors share
// them; a back-end plugs in by a routine of the ForwardCompileRoutine shape
// in the driver's routine table (compile.cpp).
#pragma once
#include <new>

#include "compile/codegen_settings.h"
#include "compile/forward_table.h"
#include "compile/kernel_record.h"
#include "compile/processor_interface.h"

namespace vorxNG {

class Tape;

// (slot, tape, kernel name, start, end, tag, kind) -> 1 when an installed
// kernel is in the slot with its tag and status 1; 0 leaves the slot as the
// driver left it.
using ForwardCompileRoutine = int (*)(ForwardKernelSlot& slot, const Tape* t, const char* name,
                                      uint64_t start, uint64_t end, KernelTag tag,
                                      processor::KernelKind kind);

// 1 when the range holds a transcendental operation (or, with the
// divide-free switch on, a division, square root or log1p).
int segmentUsesTranscHelpers(const Tape* t, uint64_t start, uint64_t end);
// 1 when the range holds a search over a list or a paired table.
int segmentReadsArrays(const Tape* t, uint64_t start, uint64_t end);

// The facts by which the routines with several template instances choose.
struct SegmentFacts {
  uint8_t transcendental;  // opcodes 5, 18, 20-34, 60, 61, 63
  uint8_t rounding;        // iIntRound
  uint8_t classify;        // IsFinite, IsInf
  uint8_t gathers;         // opcodes 43-53
  uint8_t arrays;          // segmentReadsArrays
};
SegmentFacts segmentFacts(const Tape* t, uint64_t start, uint64_t end);

// The single-precision copies of the constant pool and the frozen planes that
// f32 kernels may read; 0 when one the tape needs cannot be built.
int ensureF32Shadows(Tape* t);

namespace processor {

// Installs the record and moves it into the slot; the record is left empty
// (or, on failure, uninstalled and still the caller's). The slot's status
// becomes 1 last, once every other field is written.
int installIntoSlot(ForwardKernelSlot& slot, CompiledKernel& record, KernelTag tag);
// The same for a kernel of 1 + restCount chunks: rest is an array of
// restCount records from memAlloc, which passes to the slot on success and
// is destroyed and freed on failure. One failed install removes the whole
// kernel.
int installChunkedIntoSlot(ForwardKernelSlot& slot, CompiledKernel& first, CompiledKernel* rest,
                           uint64_t restCount, KernelTag tag);
// The installation under both: chunk 0 and the restCount further chunks,
// and the array of their entries in chunk order (memAlloc) into *entriesOut.
// On failure nothing stays loaded and rest is destroyed and freed.
int installChunks(CompiledKernel& first, CompiledKernel* rest, uint64_t restCount, KernelFn** entriesOut);

// An array of n empty records (abortRecording and null when it cannot be had).
CompiledKernel* allocChunkRecords(uint64_t n);

// Steps after the template: a failed template or a set unsupported flag
// discards the kernel; otherwise the record (and every further chunk of a
// chunking processor) is taken, installed and moved into the slot.
template <class P>
int finishForwardKernel(P& proc, int templateResult, ForwardKernelSlot& slot, KernelTag tag)
{
  if (!templateResult || proc.unsupported) return 0;
  CompiledKernel record = proc.takeKernel();
  int ok = 0;
  const uint64_t chunks = ChunkHooks<P>::count(proc);
  if (chunks < 2) {
    ok = installIntoSlot(slot, record, tag);
  } else if constexpr (ChunkHooks<P>::chunked) {
    if (CompiledKernel* rest = allocChunkRecords(chunks - 1)) {
      for (uint64_t i = 0; i + 1 < chunks; ++i) {
        CompiledKernel chunk = proc.takeChunk(i);
        rest[i].moveAssign(chunk);
      }
      ok = installChunkedIntoSlot(slot, record, rest, chunks - 1, tag);
    }
  }
  record.destroy();
  return ok;
}

}  // namespace processor
}  // namespace vorxNG
