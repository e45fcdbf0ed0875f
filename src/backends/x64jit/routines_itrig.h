// The inverse trigonometric routines (atan, asin, acos) of the x86 JITs:
// two cores and the double-double steps around them, written once on the
// routine step layer, so the x86-64 JIT's VEX routines and the AVX-512
// JIT's inline EVEX expansions are the same instruction sequence. All of
// them work on the atan/asin/acos block (pool rows 0-48) and the frame's
// scratch slots, in registers 0-5 with masks 2 and 3; each core divides
// once, through the routine division (vdivpd, or the divide-free division
// under the switch), and relies on register 1 surviving it.
#pragma once
#include <cstdint>

#include "backends/x64jit/x64jit_div.h"
#include "backends/x86asm/asm_steps.h"
#include "compile/codegen_settings.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// atan of slot 1 (|d|, or NaN) as a double-double in slots 24 and 25;
// temporaries slots 4-6, 17-23, 26 and 27.
void emitAtanCore(RoutineSteps& s);
// From d in register 0: slot 0 = d, slot 1 = |d|, slot 9 = x2, slots 2 and
// 3 = the reduced argument, slot 4 = the polynomial term; temporaries slots
// 5-8, 10-12, 15 and 16.
void emitAsinAcosCore(RoutineSteps& s);

// (a, b) = (c, d) * (e, f) in double-double.
void emitAtanDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// Slots (24, 25) = (a, b) + (c, d), the fast double-double sum.
void emitAtanDdAdd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// (a, b) = (c, d) - (e, f), the fast double-double difference.
void emitAcosDdSub(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// Slots (13, 14) = mask 2 ? (a, b) : (c, d).
void emitAcosSelectDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// The routine bodies: d in register 0, the result in register 0. A NaN
// result becomes the all-ones pattern of table slot `onesSlot`, as the
// interpreter's lane math gives it.
void emit_atan_body(RoutineSteps& s, uint64_t onesSlot);
void emit_asin_body(RoutineSteps& s, uint64_t onesSlot);
void emit_acos_body(RoutineSteps& s, uint64_t onesSlot);

// The table slot of an all-ones double: row 8 of the asinh/acosh/atanh
// block (its NaN result).
inline uint64_t invTrigOnesSlot(const TranscRoutineBases& b) { return b.invHyperbolic + 4 * 8; }

// Bytes with prologue and ret on the x86-64 JIT; under the divide-free
// switch the division inside each (5 bytes as vdivpd) is the division
// inside a routine, 1,676 bytes more.
constexpr uint64_t kAtanRoutineBytes = 1196;
constexpr uint64_t kAsinRoutineBytes = 1210;
constexpr uint64_t kAcosRoutineBytes = 1640;
constexpr uint64_t kInvTrigDivFreeExtraBytes = kDivInRoutineBytes - 5;
// Bytes of the cores (without the division's switch).
constexpr uint64_t kAtanCoreBytes = 1059;
constexpr uint64_t kAsinAcosCoreBytes = 892;
// The highest scratch slot of the three routines (atan's) and the highest
// pool row (asin's and acos's).
constexpr uint64_t kInvTrigTopSlot = 27;
constexpr uint64_t kInvTrigTopRow = 48;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
