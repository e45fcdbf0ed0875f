// The shape every processor offers to the segment-compiler templates and the
// compile routines. Processors are plain classes without virtual operations;
// the templates are instantiated once per processor class and call, by name:
//
//  construction with the kernel kind (which fixes f64 or f32, vector or
//  scalar); members `f32` (single-precision mode), `unsupported` (set by an
//  emitter that has no form in the mode; cleared by beginKernel; a set flag
//  discards the kernel) and `bases` (TranscRoutineBases, set before
//  beginKernel);
//  beginKernel(name, value registers, mask registers, third count);
//  loads: emitLoad, emitLoadInt, emitLoadScalar, emitLoadScalarInt (f32: a
//  frozen cell read as an integer), emitLoadConst, emitLoadIntConst (f32: a
//  pool entry read as an integer), emitLoadBool, emitImmediate,
//  emitImmediateInt, emitMaskConst; stores: emitStore, emitStoreInt,
//  emitStoreBool (register, slot index, bank);
//  register operations, result first: emitMove; emitAdd, emitSub, emitMul,
//  emitDiv, emitPow, emitAtan2, emitMax, emitMin; emitFma; emitNeg; emitExp,
//  emitLog, emitSqrt, emitSin, emitCos, emitTan, emitAsin, emitAcos,
//  emitAtan, emitSinh, emitCosh, emitTanh, emitAsinh, emitAcosh, emitAtanh,
//  emitErf, emitErfc, emitCbrt, emitExpm1, emitLog1p, emitFloor, emitCeil,
//  emitTrunc, emitAbs;
//  masks: emitCmpLt, emitCmpLe, emitCmpGt, emitCmpGe, emitCmpEq, emitCmpNe,
//  emitIsNan, emitIsFinite, emitIsInf; emitMaskAnd, emitMaskOr, emitMaskXor,
//  emitMaskNot; emitSelect (d, m, x, y): x where m holds, y elsewhere;
//  integers: emitIntAdd, emitIntSub, emitIntMul, emitIntCmpLt, emitIntCmpGt,
//  emitIntCmpEq, emitIntToDouble, emitIntTrunc, emitIntRound;
//  constant arrays: emitArrayGet, emitArrayGetInt (d, first pool position,
//  stride, count, index), emitLowerBound (d, first, stride, count, key),
//  emitArrayGetList, emitArrayGetListInt, emitLowerBoundList (d, source list,
//  count, index or key);
//  endKernel(); takeKernel() -> CompiledKernel of the processor's kind.
//
// Generated text must never pass a wide pack (Avx2F32Pack and the other
// unions over vector registers) by value to a function that is not inlined:
// with GCC 12 the callee receives only the low 128 bits (lanes 4 and up of an
// eight-lane f32 pack arrive as 0). The header's lane-by-lane forms hand
// single floats to their out-of-line one-lane functions for that reason.
//
// Register 0 of either file is never allocated by the template (mask 0 is
// its scratch mask). What every kernel must reproduce of the interpreter is
// in kernel_semantics.h.
//
// Chunking processors (kernels split by a byte budget) also offer
// setChunkBytes(bytes), chunkFull() (the current chunk is full: the template
// writes its registers back and calls closeChunk() before the next entry),
// chunkCount() (chunks of the finished kernel) and takeChunk(i) -> the record
// of chunk i + 1, named "<kernel>_c<i + 1>" (chunkName).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vorxNG {
namespace processor {

template <class P, class = void>
struct ChunkHooks {
  static constexpr bool chunked = false;
  static bool full(P&) { return false; }
  static void close(P&) {}
  static uint64_t count(P&) { return 1; }
};

template <class P>
struct ChunkHooks<P, std::void_t<decltype(std::declval<P&>().chunkFull())>> {
  static constexpr bool chunked = true;
  static bool full(P& p) { return p.chunkFull(); }
  static void close(P& p) { p.closeChunk(); }
  static uint64_t count(P& p) { return p.chunkCount(); }
};

// A frozen cell read as an integer: emitLoadScalarInt where the processor
// has it (the f32 processors must), emitLoadScalar otherwise (the cell's bits
// serve both readings in f64 kernels).
template <class P, class = void>
struct ScalarIntLoad {
  static void emit(P& p, unsigned r, uint64_t slot, uint32_t bank) { p.emitLoadScalar(r, slot, bank); }
};
template <class P>
struct ScalarIntLoad<P, std::void_t<decltype(std::declval<P&>().emitLoadScalarInt(0u, uint64_t(0), 0u))>> {
  static void emit(P& p, unsigned r, uint64_t slot, uint32_t bank)
  {
    p.emitLoadScalarInt(r, slot, bank);
  }
};

// The name of chunk i + 1 of a kernel. The chunk suffix always survives: a
// kernel name too long for the buffer is shortened instead, so that the
// chunks of one kernel keep distinct names.
inline void chunkName(char* out, size_t size, const char* kernel, uint64_t i)
{
  if (size == 0) return;
  char suffix[24];
  size_t n = (size_t)std::snprintf(suffix, sizeof suffix, "_c%llu", (unsigned long long)(i + 1));
  if (n >= size) n = size - 1;
  size_t keep = std::strlen(kernel);
  if (keep > size - 1 - n) keep = size - 1 - n;
  std::memcpy(out, kernel, keep);
  std::memcpy(out + keep, suffix, n);
  out[keep + n] = 0;
}

}  // namespace processor
}  // namespace vorxNG
