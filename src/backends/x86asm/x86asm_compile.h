// The x86 assembly back-ends' compile paths: forward kernels through the
// segment-compiler template with the register files of each variant, reverse
// kernels through the reverse segment compiler.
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

// Register files of the forward variants. Registers below a file are the
// scratch of the emitters the variant serves: a math routine (the divide
// routine included) may change vector registers 0-5 and k1-k3, the table
// lookups use 0-5 and k1-k3, the AVX-512 integer rounding zmm1-zmm4 and
// k1-k2, and
// every emitter may use register 0 and ymm15 (AVX2). AVX2 bools are lane
// masks in ymm registers of their own file; AVX-512 bools live in k4-k7
// (k1-k7 in plain segments).
struct Avx2AsmPlainFiles {
  static constexpr int valueFirst = 1, valueCount = 10, maskFirst = 11, maskCount = 4;
};
struct Avx2AsmRoutineFiles {
  static constexpr int valueFirst = 6, valueCount = 6, maskFirst = 12, maskCount = 3;
};
struct Avx512AsmPlainFiles {
  static constexpr int valueFirst = 1, valueCount = 31, maskFirst = 1, maskCount = 7;
};
struct Avx512AsmClassFiles {
  static constexpr int valueFirst = 5, valueCount = 27, maskFirst = 4, maskCount = 4;
};
struct Avx512AsmRoutineFiles {
  static constexpr int valueFirst = 6, valueCount = 26, maskFirst = 4, maskCount = 4;
};

// Which files a segment needs: 2 routine (math calls, divisions by routine,
// table lookups), 1 integer rounding or classification, 0 plain.
int x86AsmVariant(const Tape* t, uint64_t start, uint64_t end, bool f32);

int compileSegmentAvx2Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                          uint64_t end, KernelTag tag, KernelKind kind);
int compileSegmentAvx512Asm(ForwardKernelSlot& slot, const Tape* t, const char* name, uint64_t start,
                            uint64_t end, KernelTag tag, KernelKind kind);

// compileReverseSegment of the two processors.
int compileReverseSegmentAvx2Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                 BankMarkSet* accumulated, BankMarkSet* createdHere,
                                 const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                 uint8_t kind);
int compileReverseSegmentAvx512Asm(const Tape* t, ReverseKernelTable* table, uint64_t s,
                                   BankMarkSet* accumulated, BankMarkSet* createdHere,
                                   const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                                   uint8_t kind);

}  // namespace processor
}  // namespace vorxNG
