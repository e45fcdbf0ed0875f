// The steps of the atan2 and cbrt routines, written once on the routine step
// layer: the VEX ymm code of the x86-64 JIT, the EVEX zmm code of the
// AVX-512 JIT and the assembly text of the x86 kernels come from the same
// calls. Operands are the atan2/cbrt family's pool constants (constant 8 is
// the sign bit, 9 the magnitude mask) and the routine's scratch slots; the
// steps use registers 0-5 and keep nothing in registers from one step to
// the next, except the compare and select steps, whose masks the caller
// names (register 2 or 3 on AVX2, k2 or k3 on AVX-512).
#pragma once
#include <cstdint>

#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {

// a := b / c on registers inside a routine body.
typedef void (*RoutineDivideFn)(RoutineSteps& s, unsigned a, unsigned b, unsigned c);

namespace X64Jit {

// Mask a := register b < constant c (LT_OQ) when sel is 1, else
// register b == constant c (EQ_OQ).
void emitCmpConstLtEq(RoutineSteps& s, unsigned a, unsigned b, uint64_t c, unsigned sel);
// Mask a := the NaN lanes of register 1.
void emitIsNanY1(RoutineSteps& s, unsigned a);
// (a, b) := mask 2 ? (c, d) : (e, f) on slots: the select of the
// trigonometric bodies.
inline void emitAtan2SelectDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                              uint64_t f)
{
  emitTrigDdSelect(s, a, b, c, d, e, f);
}
// (a, b) := (c, d) times the double in slot e.
void emitDdMulDsSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// (a, b) := (c, d) times (e, f).
void emitDdMulDdSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                      uint64_t f);
// (a, b) := the exact square of slot 10.
void emitCbrtDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b);
// (a, b) := (c, d) + slot 21, an exact two-sum with the low word last.
void emitCbrtDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The double-double angle of (slot 1 = x, slot 2 = |y|) into slots 12
// and 13, negated where x < 0; its one division is `divide`. Slots 3-16
// and 18-20 change.
void emitAtan2Core(RoutineSteps& s, RoutineDivideFn divide);

// The bodies: atan2 with y in register 0 and x in register 1, cbrt with its
// argument in register 0; the result in register 0, scratch slots 0-21.
void emitAtan2Body(RoutineSteps& s, RoutineDivideFn divide);
void emitCbrtBody(RoutineSteps& s);

}  // namespace X64Jit

namespace Avx512Jit {

using X64Jit::emitAtan2Core;
using X64Jit::emitCbrtDdAdd2Ds;
using X64Jit::emitCbrtDdMulSs;
using X64Jit::emitCmpConstLtEq;
using X64Jit::emitDdMulDdSlots;
using X64Jit::emitDdMulDsSlots;
// vcmpunordpd k_a, zmm1, zmm1.
inline void emitIsNanZ1(RoutineSteps& s, unsigned a) { X64Jit::emitIsNanY1(s, a); }

}  // namespace Avx512Jit

}  // namespace processor
}  // namespace vorxNG
