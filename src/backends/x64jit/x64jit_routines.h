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
// routine without a body.
int emitRoutineSteps(RoutineSteps& s, unsigned id, const TranscRoutineBases& bases);
// The exp body: x in register 0, e^x in register 1. `quietRow` is a table
// position whose row holds 0x7FF8000000000000 (the divide block's row 17).
void emitExpBody(RoutineSteps& s, uint64_t quietRow);

// mov rax, [rdi+0x20]; mov rcx, [rdi+0x60]: the constant table v[4] and the
// scratch bank v[12] of a routine body.
constexpr uint8_t kRoutinePrologue[8] = {0x48, 0x8B, 0x47, 0x20, 0x48, 0x8B, 0x4F, 0x60};

// Bytes of routine exp from prologue to ret.
constexpr uint64_t kExpRoutineBytes = 431;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
