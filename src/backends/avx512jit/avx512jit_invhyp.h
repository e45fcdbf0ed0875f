// The steps of the inline asinh, acosh and atanh of the AVX-512 JIT: the
// x86-64 JIT's steps (routines_invhyp.h), which on Avx512JitSteps append
// their EVEX zmm twins (64-byte slots, broadcast pool operands, masks in
// k2 and k3).
#pragma once
#include <cstdint>

#include "backends/x64jit/routines_invhyp.h"

namespace vorxNG {
namespace processor {
namespace Avx512Jit {

using X64Jit::emitAcoshTwoSum;
using X64Jit::emitAtanhTwoSumConst;
using X64Jit::emitInvHypDdAdd2Ds;
using X64Jit::emitInvHypDdAdd2Fixed;
using X64Jit::emitInvHypDdAddDd;
using X64Jit::emitInvHypDdDiv;
using X64Jit::emitInvHypDdMulDd;
using X64Jit::emitInvHypDdMulDs;
using X64Jit::emitInvHypDdRec;
using X64Jit::emitInvHypDdSqu;
using X64Jit::emitInvHypLogCore;
using X64Jit::emitInvHypSqrtDd;

// Bytes of the logarithm core with vdivpd.
constexpr uint64_t kInvHypLogCoreBytes = 1305;
// Bytes of zmm0 = f(zmm0) with the base loads and vdivpd; each division
// adds 1,865 under the divide-free switch.
constexpr uint64_t kAsinhExpansionBytes = 2638;
constexpr uint64_t kAcoshExpansionBytes = 2776;
constexpr uint64_t kAtanhExpansionBytes = 1880;

}  // namespace Avx512Jit
}  // namespace processor
}  // namespace vorxNG
