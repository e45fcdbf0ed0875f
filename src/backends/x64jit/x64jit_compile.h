// The x86-64 JIT's compile paths (selectors 13, 21 and 16: kinds 11, 12 and
// 20): forward kernels through the segment-compiler template with the
// register files of the AVX2 assembly back-end, whose emitters leave the
// same registers free; reverse kernels through the reverse segment compiler.
#pragma once
#include <cstdint>

#include "compile/forward_table.h"
#include "compile/kernel_tables.h"

namespace vorxNG {

class Tape;
struct ReverseKernelTable;
struct BankMarkSet;
struct SegmentState;

namespace processor {

int compileSegmentX64Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                         uint64_t end, KernelTag tag, KernelKind kind);
int compileReverseSegmentX64Jit(const Tape* t, ReverseKernelTable* table, uint64_t s, BankMarkSet* accumulated,
                                BankMarkSet* createdHere, const SegmentState* state, uint64_t tapeBytes,
                                KernelTag tag, uint8_t kind);

}  // namespace processor
}  // namespace vorxNG
