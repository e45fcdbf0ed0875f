// The AVX-512 JIT's compile paths (selectors 14 and 22: kinds 19 and 25):
// forward kernels through the segment-compiler template with one of five
// register files, reverse kernels through the reverse segment compiler.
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

// The register files of the forward instances. The registers below a file
// are the scratch of the emitters the instance serves: the f64 integer
// rounding zmm1 (and zmm0, k0), the f32 one zmm1-zmm3, the table lookups
// zmm1-zmm3 and k1-k3, the searches over width-2 tables and lists (and, to
// come, the inline math routines, whose files a division under the
// divide-free switch also takes) zmm4-zmm5. Register 0 of either file is
// every emitter's scratch.
namespace avx512jit {
struct Plain {
  static constexpr int valueFirst = 1, valueCount = 31, maskFirst = 1, maskCount = 7;
};
struct ClassOrF32 {
  static constexpr int valueFirst = 2, valueCount = 30, maskFirst = 1, maskCount = 7;
};
struct F32IntRound {
  static constexpr int valueFirst = 4, valueCount = 28, maskFirst = 1, maskCount = 7;
};
struct ArrayGet {
  static constexpr int valueFirst = 4, valueCount = 28, maskFirst = 4, maskCount = 4;
};
struct TranscOrArrays {
  static constexpr int valueFirst = 6, valueCount = 26, maskFirst = 4, maskCount = 4;
};

enum Instance { kPlain, kClassOrF32, kF32IntRound, kArrayGet, kTranscOrArrays };
}  // namespace avx512jit

// The instance a segment gets from its operations.
avx512jit::Instance avx512JitInstance(const Tape* t, uint64_t start, uint64_t end, bool f32);

int compileSegmentAvx512Jit(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                            uint64_t end, KernelTag tag, KernelKind kind);
int compileReverseSegmentAvx512Jit(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                   BankMarkSet* accumulated, BankMarkSet* createdHere,
                                   const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                   uint8_t kind);

}  // namespace processor
}  // namespace vorxNG
