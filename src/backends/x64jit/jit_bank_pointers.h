// What the x86-64 machine-code processors share around their memory
// operands: the bank pointers in r8-r11 through the four-register cache,
// and displacements that must stay below 2^31.
#pragma once
#include <cstdint>

#include "backends/x64jit/vex_encoder.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// The register (r8-r11) holding the pointer of bank b of table t (0: the
// value table in rdi, 1: the adjoint table in rsi), loaded with mov r64,
// [rdi or rsi + 8 b] only when the cache does not hold it.
inline unsigned jitBankPointer(JitCodeBuffer& code, BankPointerCache<4>& cache, int table, uint32_t bank)
{
  const uint64_t got = cache.acquire(table, bank & 63);
  const unsigned reg = kR8 + unsigned(got & 3);
  if (got >> 32) gprLoad64(code, reg, table ? kRsi : kRdi, 8 * (bank & 63));
  return reg;
}

// The displacement of a byte offset; false when it would reach 2^31.
inline bool jitDisplacement(uint64_t bytes, uint32_t* out)
{
  if (bytes > 0x7FFFFFFFu) return false;
  *out = uint32_t(bytes);
  return true;
}

}  // namespace processor
}  // namespace vorxNG
