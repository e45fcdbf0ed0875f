// The erf and erfc routines and their steps, written once on the routine
// step layer: the x86-64 JIT encodes them as VEX ymm code (routines 6 and
// 7), the AVX-512 JIT as their EVEX zmm twins inline. Both run on the
// erf/erfc block of the constant table; every step reads its operands from
// scratch slots and pool rows and leaves its results in slots, using
// registers 0-5 (and mask 2) only.
//
// Slots: s is scratch slot s of the frame; (a, b) is the double-double pair
// with its high word in slot a and its low word in slot b. x is |a| in slot
// 1, which the bodies fill before the first step that reads it.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_routines.h"
#include "backends/x86asm/asm_steps.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// Slot a := x > 2.5 ? pool 65 + b : pool 44 + b (NaN takes the first set).
void emitErfSelectCoef(RoutineSteps& s, uint64_t a, uint64_t b);
// (7, 8) := x > 2.5 ? (pool 88 + 4p, 89 + 4p) : (pool 86 + 4p, 87 + 4p).
void emitErfSelectCoefPair(RoutineSteps& s, uint64_t p);
// Slot a := pool b, b + 1, b + 2 or b + 3 for x < 1, x < 2.2, x < 4.2 and
// the rest (NaN included).
void emitErfcSelectConst(RoutineSteps& s, uint64_t a, uint64_t b);
// Slot a := slot b * slot c + slot d, one rounding.
void emitFmaSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// (a, b) := the exact product slot c * x.
void emitErfDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c);
// (a, b) := (c, d) * slot e.
void emitDdMulDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// (a, b) := pool c + (d, e) by the fast two-sum, pool c first.
void emitDdAddSd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// (a, b) := (c, d) squared.
void emitDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// (a, b) := (c, d) + slot e by the exact two-sum, the low word d last.
void emitDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e);
// (a, b) := (c, d) + (e, f) by the exact two-sum, the low words summed first.
void emitErfcDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// (a, b) := (c, d) * (e, f).
void emitErfcDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f);
// Slot 19 := e^(15, 16) as one double; slots 20-27 work space.
void emitErfExpCore(RoutineSteps& s);
// (13, 14) := e^(7, 8) as a pair; slots 15-23 work space.
void emitErfcExpCore(RoutineSteps& s);

// The bodies: the argument in register 0, the result in register 0; erf
// uses slots 0-27, erfc slots 0-23. Each divides once, through `divide`.
void emitErfBodySteps(RoutineSteps& s, RoutineDivideFn divide);
void emitErfcBodySteps(RoutineSteps& s, RoutineDivideFn divide);
// The same with the routine division (vdivpd, or the divide-free division
// under the switch).
void emit_erf_body(RoutineSteps& s);
void emit_erfc_body(RoutineSteps& s);
// The routines the back-ends run: a lane-mask test per regime boundary (x
// above 2.5 for erf; below 1, 2.2 and 4.2 for erfc) and a branch to the body
// of the one regime every lane is in, that regime's steps without the
// selects (erf two, erfc four); lanes of more than one regime take the
// mixed body above. Each body's lanes get the mixed body's bits.
void emitErfDispatchSteps(RoutineSteps& s, RoutineDivideFn divide);
void emitErfcDispatchSteps(RoutineSteps& s, RoutineDivideFn divide);
void emit_erf_dispatch(RoutineSteps& s);
void emit_erfc_dispatch(RoutineSteps& s);

// Bytes of the x86-64 JIT's routines from prologue to ret, with vdivpd and
// with the divide-free division: the mixed body alone (one division), and
// the routines as emitted, the regime tests and every regime's body (erf
// divides in two of its three bodies, erfc in three of its five). erf's
// tail takes the interpreter's exact two-sums and its exact square of x,
// 105 bytes more than the fast sums would need.
constexpr uint64_t kErfMixedRoutineBytes = 4656;
constexpr uint64_t kErfMixedRoutineDivFreeBytes = 6332;
constexpr uint64_t kErfcMixedRoutineBytes = 6797;
constexpr uint64_t kErfcMixedRoutineDivFreeBytes = 8473;
constexpr uint64_t kErfRoutineBytes = 7298;
constexpr uint64_t kErfRoutineDivFreeBytes = 10650;
constexpr uint64_t kErfcRoutineBytes = 11712;
constexpr uint64_t kErfcRoutineDivFreeBytes = 16740;
// Bytes of the two exponential cores.
constexpr uint64_t kErfExpCoreBytes = 957;
constexpr uint64_t kErfcExpCoreBytes = 1391;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
