// The sin, cos and tan steps and bodies of the AVX-512 JIT's inline math:
// the x86-64 JIT's functions on the routine step layer (routines_trig.h),
// which Avx512JitSteps encodes as EVEX zmm code with masks in k2 and k3 and
// the 2/pi table fetched lane by lane (eight lanes) through rdx and r8.
#pragma once

#include "backends/x64jit/routines_trig.h"

namespace vorxNG {
namespace processor {
namespace Avx512Jit {

using X64Jit::emitCosTwoSum;
using X64Jit::emitIsNanY1ToY3;
using X64Jit::emitShiftLeftImm;
using X64Jit::emitSinCosPoly;
using X64Jit::emitTrigDdAdd;
using X64Jit::emitTrigDdAdd2Dd;
using X64Jit::emitTrigDdAdd2Step;
using X64Jit::emitTrigDdAddConst;
using X64Jit::emitTrigDdAddDs;
using X64Jit::emitTrigDdMulDd;
using X64Jit::emitTrigDdMulDs;
using X64Jit::emitTrigDdMulSs;
using X64Jit::emitTrigDdSqu;
using X64Jit::emitTrigLargeArgReduce;
using X64Jit::emitTrigQuadrant;
using X64Jit::emitTrigRint;
using X64Jit::emitTrigRintFixed;
using X64Jit::emitTrigTableProductSplit;
using X64Jit::emit_cos_body;
using X64Jit::emit_sin_body;
using X64Jit::emit_tan_body;
// vpsrlq zmm_a, zmm0, n; vrndscalepd zmm0, zmm0, 3; vcmppd k3, zmm1, zmm1,
// UNORD_Q.
inline void emitShiftRightZ0(RoutineSteps& s, unsigned a, unsigned n) { X64Jit::emitShiftRightY0(s, a, n); }
inline void emitTruncZ0(RoutineSteps& s) { X64Jit::emitTruncY0(s); }
inline void emitIsNanZ1ToK3(RoutineSteps& s) { X64Jit::emitIsNanY1ToY3(s); }

// Sizes of the bodies (without the wrapper's loads and moves): instructions
// and bytes; tan's division is 1,871 bytes under the divide-free switch in
// place of the 6-byte vdivpd.
constexpr uint64_t kSinBodyBytes = 5042, kSinBodyInstructions = 599;
constexpr uint64_t kCosBodyBytes = 5302, kCosBodyInstructions = 631;
constexpr uint64_t kTanBodyBytes = 5511, kTanBodyInstructions = 650;
constexpr uint64_t kTanBodyDivFreeBytes = 7376, kTanBodyDivFreeInstructions = 865;
// The expansions have the two range exits of the bodies the back-ends run
// besides: 82 bytes, five instructions each.
constexpr uint64_t kTrigRangeExitBytes = 82;
// The reach the wrapper checks: slot 23's offset.
constexpr uint64_t kTrigScratchBytes = 1472;

}  // namespace Avx512Jit
}  // namespace processor
}  // namespace vorxNG
