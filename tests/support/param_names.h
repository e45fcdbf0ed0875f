// Readable names of parameterised cases that run one compile selector on one
// workspace kind, for INSTANTIATE_TEST_SUITE_P: "Avx512Jit_avx512_f64"
// rather than a dump of the case's bytes.
#pragma once
#include <string>

namespace testnames {

inline std::string selectorKind(int selector, int kind)
{
  static const char* const kSelectors[] = {
      "ScalarC",      "Avx2C",        "Avx512C",         "Avx2Asm",      "Avx512Asm",
      "Avx2AsmF32",   "Avx512AsmF32", "Arm64NeonAsm",    "Arm64NeonAsmF32", "PtxF64",
      "PtxF32",       "ScalarCKMask", "Avx2CKMask",      "Avx2Jit",      "Avx512Jit",
      "Arm64NeonJit", "X64ScalarJit", "Arm64ScalarJit",  "ScalarCF32",   "Avx2CF32",
      "Avx512CF32",   "Avx2JitF32",   "Avx512JitF32",    "Arm64NeonJitF32"};
  static const char* const kKinds[] = {"scalar_f64", "scalar_f32", "avx2_f64",  "avx2_f32",
                                       "avx512_f64", "avx512_f32", "arm64_f64", "arm64_f32"};
  const int selectors = int(sizeof kSelectors / sizeof kSelectors[0]);
  std::string name = selector >= 0 && selector < selectors ? kSelectors[selector]
                                                           : "selector" + std::to_string(selector);
  return name + "_" + (kind >= 0 && kind < 8 ? kKinds[kind] : "kind" + std::to_string(kind));
}

// The same for a lane-pack case named by its kernel tag (0-2: scalar, AVX2
// and AVX-512 in double precision; 18-20: the same in single).
inline std::string selectorTag(int selector, int tag)
{
  return selectorKind(selector, 2 * (tag % 18) + (tag >= 18));
}

}  // namespace testnames
