// The x86-64 compile selectors with the workspace kind each one's kernels
// serve, and the ones this host runs; a replay's cells compared bit for bit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vorxNG/apiNG"

namespace testsel {

struct Selector {
  int selector;
  int kind;
  const char* name;
};

inline const std::vector<Selector>& x86Selectors()
{
  static const std::vector<Selector> all = {
      {CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64, "scalar C"},
      {CVORXNG_Backend_Avx2C, CVORXNG_WS_Avx2F64, "AVX2 C"},
      {CVORXNG_Backend_Avx512C, CVORXNG_WS_Avx512F64, "AVX-512 C"},
      {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, "AVX2 asm"},
      {CVORXNG_Backend_Avx512Asm, CVORXNG_WS_Avx512F64, "AVX-512 asm"},
      {CVORXNG_Backend_Avx2AsmF32, CVORXNG_WS_Avx2F32, "AVX2 asm f32"},
      {CVORXNG_Backend_Avx512AsmF32, CVORXNG_WS_Avx512F32, "AVX-512 asm f32"},
      {CVORXNG_Backend_ScalarCKMask, CVORXNG_WS_ScalarF64, "scalar C (kmask)"},
      {CVORXNG_Backend_Avx2CKMask, CVORXNG_WS_Avx2F64, "AVX2 C (kmask)"},
      {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, "AVX2 JIT"},
      {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, "AVX-512 JIT"},
      {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, "scalar JIT"},
      {CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32, "scalar C f32"},
      {CVORXNG_Backend_Avx2CF32, CVORXNG_WS_Avx2F32, "AVX2 C f32"},
      {CVORXNG_Backend_Avx512CF32, CVORXNG_WS_Avx512F32, "AVX-512 C f32"},
      {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, "AVX2 JIT f32"},
      {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, "AVX-512 JIT f32"},
  };
  return all;
}

// True for the selectors whose kernels are text built by the host compiler
// (slow to build: tests give them fewer cases).
inline bool builtByHostCompiler(int selector)
{
  return selector <= CVORXNG_Backend_Avx512C || selector == CVORXNG_Backend_ScalarCKMask ||
         selector == CVORXNG_Backend_Avx2CKMask ||
         (selector >= CVORXNG_Backend_ScalarCF32 && selector <= CVORXNG_Backend_Avx512CF32);
}

// The selectors of x86Selectors() this host compiles and runs; the others'
// names go to `missing` (comma-separated) when it is given.
inline std::vector<Selector> hostSelectors(std::string* missing = nullptr)
{
  std::vector<Selector> out;
  for (const Selector& s : x86Selectors()) {
    if (CVORXNG_Ctl_HostSupportsBackend(s.selector)) {
      out.push_back(s);
    } else if (missing) {
      *missing += (missing->empty() ? "" : ", ") + std::string(s.name);
    }
  }
  return out;
}

}  // namespace testsel
