// The arm64 back-ends' compile paths: forward kernels through the segment
// compiler with the arm64 register files, reverse kernels through the
// reverse segment compiler. The installer refuses arm64 code on other hosts,
// so there the segments stay on the interpreter.
#pragma once
#include <cstdint>

#include "compile/forward_table.h"
#include "compile/kernel_record.h"
#include "compile/kernel_tables.h"

namespace vorxNG {

class Tape;
struct ReverseKernelTable;
struct BankMarkSet;
struct SegmentState;

namespace processor {

class BinArm64F64;
class Arm64AsmProcessor;

// The template over each processor (the JIT with the configured chunk
// budget), without installing: 1 when the kernel was generated.
int compileSegment(BinArm64F64& proc, const char* name, const Tape* t, uint64_t start, uint64_t end);
int compileSegment(Arm64AsmProcessor& proc, const char* name, const Tape* t, uint64_t start, uint64_t end);

// Forward routines of the driver (kinds 13, 14, 21 and 7, 8).
int compileSegmentArm64Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                           uint64_t end, KernelTag tag, KernelKind kind);
int compileSegmentArm64Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                           uint64_t end, KernelTag tag, KernelKind kind);

// compileReverseSegment of the two processors; with a record out the kernel
// is moved there instead of installed.
int compileReverseSegmentArm64Jit(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                  BankMarkSet* accumulated, BankMarkSet* createdHere,
                                  const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                  uint8_t kind, CompiledKernel* out = nullptr, const char* name = nullptr);
int compileReverseSegmentArm64Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                  BankMarkSet* accumulated, BankMarkSet* createdHere,
                                  const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                  uint8_t kind, CompiledKernel* out = nullptr, const char* name = nullptr);

// The reverse translation of segment s into the caller's JIT processor
// (chunk budget as configured), as the compile routine does it; true when
// the kernel is complete (its pre-zero list and local seeds into lists).
struct ReverseKernelLists;
bool translateReverseSegmentArm64(BinArm64F64& proc, const char* name, const Tape* t,
                                  const ReverseKernelTable* table, uint64_t s, BankMarkSet* accumulated,
                                  BankMarkSet* createdHere, const SegmentState* state, uint64_t tapeBytes,
                                  ReverseKernelLists* lists);

}  // namespace processor
}  // namespace vorxNG
