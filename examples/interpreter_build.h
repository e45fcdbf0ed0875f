// Which build of the library's interpreter serves a workspace kind on this
// host, as the library chooses it: the AVX-512 kinds need AVX-512 F, DQ and
// VL, every other kind AVX2 with FMA; elsewhere (and off x86-64) the portable
// build runs, with the same bits a few times slower. The example program and
// the workload benchmark label such rows "portable build".
#pragma once

#include "vorxNG/apiNG"

inline bool interpreterIsPortable(int kind)
{
#if defined(__x86_64__)
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (kind == CVORXNG_WS_Avx512F64 || kind == CVORXNG_WS_Avx512F32)
    return !(avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl"));
  return !avx2;
#else
  (void)kind;
  return true;
#endif
}
