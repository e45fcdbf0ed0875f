// The math routines of the x86-64 JIT: their ids, and the bodies written on
// the routine step layer (x64jit_steps.h), so the same description gives the
// JIT's machine code and, through AsmSteps, assembly text.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"
#include "compile/codegen_settings.h"

namespace vorxNG {
namespace processor {

// The routine ids shared with the other back-ends.
enum MathRoutineId : unsigned {
  kMathExp, kMathLog, kMathPow, kMathSinh, kMathCosh, kMathTanh, kMathErf, kMathErfc, kMathSin,
  kMathCos, kMathTan, kMathAtan, kMathAsin, kMathAcos, kMathAsinh, kMathAcosh, kMathAtanh,
  kMathAtan2, kMathCbrt, kX64RoutineCount
};

namespace X64Jit {

// True when this build has a body for routine id.
bool hasRoutineBody(unsigned id);
// The block position of routine id's constant family.
uint64_t routineBlock(unsigned id, const TranscRoutineBases& bases);
// Appends the body of routine id on s (whose frame is the family block and
// the scratch index); returns the register holding the result, -1 for a
// routine without a body or one whose scratch rows would reach rowLimit.
// exp, log, pow, atan2, cbrt, erf, erfc, sin, cos, tan, atan, asin, acos,
// sinh, cosh, tanh, asinh, acosh and atanh are the bodies below or in
// routines_erf.h, routines_trig.h, routines_itrig.h, routines_hyp.h and
// routines_invhyp.h.
int emitRoutineSteps(RoutineSteps& s, unsigned id, const TranscRoutineBases& bases, uint64_t rowLimit);
// The exp body: x in register 0, e^x in register 1. `quietRow` is a table
// position whose row holds 0x7FF8000000000000 (the divide block's row 17).
void emitExpBody(RoutineSteps& s, uint64_t quietRow);

// The log body (asm_routines.h's, shared with the assembly kernels) on the
// log block: x in register 0, log x in register 0, scratch slots 0-7.
void emit_log_body(RoutineSteps& s);
// The pow body (shared likewise) on the pow block: x in register 0, y in
// register 1, x^y in register 0, scratch slots 0-22.
void emit_pow_body(RoutineSteps& s);
// The cbrt body (shared likewise) on the atan2/cbrt block: x in register 0,
// its cube root in register 0.
void emit_cbrt_body(RoutineSteps& s);
// The atan2 body (shared likewise) on the atan2/cbrt block: y in register
// 0, x in register 1, atan2(y, x) in register 0.
void emit_atan2_body(RoutineSteps& s);
// mov rax, [rdi+0x20]; mov rcx, [rdi+0x60]: the constant table v[4] and the
// scratch bank v[12] of a routine body.
constexpr uint8_t kRoutinePrologue[8] = {0x48, 0x8B, 0x47, 0x20, 0x48, 0x8B, 0x4F, 0x60};

// Bytes of routine exp from prologue to ret.
constexpr uint64_t kExpRoutineBytes = 431;
// Bytes of routine log from prologue to ret; the division inside it adds
// 1,676 bytes under the divide-free switch.
constexpr uint64_t kLogRoutineBytes = 732;
constexpr uint64_t kLogRoutineDivFreeBytes = 2408;
// Bytes of routine pow, likewise.
constexpr uint64_t kPowRoutineBytes = 3789;
constexpr uint64_t kPowRoutineDivFreeBytes = 5465;
// Bytes of routine atan2, likewise.
constexpr uint64_t kAtan2RoutineBytes = 2039;
constexpr uint64_t kAtan2RoutineDivFreeBytes = 3715;
// Bytes of routine cbrt (it has no division): the body is 1,416 bytes.
constexpr uint64_t kCbrtRoutineBytes = 1425;
// Bytes of routines asinh, acosh and atanh, likewise (three, three and two
// divisions, each 1,676 bytes more under the switch).
constexpr uint64_t kAsinhRoutineBytes = 2336;
constexpr uint64_t kAcoshRoutineBytes = 2454;
constexpr uint64_t kAtanhRoutineBytes = 1666;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
