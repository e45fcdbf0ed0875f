// The x86-64 JIT's forward compile path (selectors 13 and 16: kinds 11 and
// 20), through the segment-compiler template with the register files of the
// AVX2 assembly back-end, whose emitters leave the same registers free.
#pragma once
#include <cstdint>

#include "compile/forward_table.h"
#include "compile/kernel_tables.h"

namespace vorxNG {

class Tape;

namespace processor {

int compileSegmentX64Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                         uint64_t end, KernelTag tag, KernelKind kind);

}  // namespace processor
}  // namespace vorxNG
