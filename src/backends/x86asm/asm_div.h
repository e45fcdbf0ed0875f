// The correctly rounded divide without a divide instruction, as a routine
// body (dividend in register 0, divisor in register 1, quotient in register
// 0; registers 0-5, masks 2 and 3) and as a division inside other routines.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// The body on the frame of `s` (the divide family block, its scratch base).
void emitDivBodySteps(RoutineSteps& s);
// With an integral double k in register 2: 2^k into slot p and 2^-k into
// slot q; uses register 3.
void emitDivScaleFactorSteps(RoutineSteps& s, unsigned p, unsigned q);
// Register a := register b / register c for a routine body: the registers
// 0-5 are saved in the thread's spill rows, `body` (register 0 / register 1
// into register 0) runs on the thread's divide rows, and every register but
// a is restored (so is the frame of s).
void emitDivInRoutineSteps(RoutineSteps& s, unsigned a, unsigned b, unsigned c,
                           void (*body)(RoutineSteps&) = emitDivBodySteps);
// a := b / c inside a routine: a divide instruction, or the division above
// when the divide-free switch is on.
void emitRoutineDivide(RoutineSteps& s, unsigned a, unsigned b, unsigned c);

// The body's length in lines.
constexpr uint64_t kDivBodyLines = 175;
// Saves, operand loads, quotient store and restores around the body.
constexpr uint64_t kDivInRoutineLines = kDivBodyLines + 15;

namespace Avx2Asm {
void emit_div_body(TextBuffer& out, uint64_t base, uint64_t scratch);
void emitDivScaleFactors(TextBuffer& out, uint64_t base, uint64_t scratch, unsigned p, unsigned q);
void emitDivInRoutine(TextBuffer& out, unsigned a, unsigned b, unsigned c);
}  // namespace Avx2Asm
namespace Avx512Asm {
void emit_div_body(TextBuffer& out, uint64_t base, uint64_t scratch);
void emitDivScaleFactors(TextBuffer& out, uint64_t base, uint64_t scratch, unsigned p, unsigned q);
void emitDivInRoutine(TextBuffer& out, unsigned a, unsigned b, unsigned c);
}  // namespace Avx512Asm

}  // namespace processor
}  // namespace vorxNG
