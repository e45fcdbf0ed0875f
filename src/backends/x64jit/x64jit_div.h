// The x86-64 JIT's correctly rounded division without a divide instruction:
// ymm0 := ymm0 / ymm1 on four f64 lanes from multiplications, fused
// multiply-adds, integer lane operations, compares and blends (ymm0-ymm5,
// the divide family's pool rows 0-18 and scratch slots 0-20 of the frame),
// and its wrapper for divisions inside math routines.
#pragma once
#include <cstdint>

#include "backends/x64jit/x64jit_steps.h"

namespace vorxNG {
namespace processor {
namespace X64Jit {

// The body on the frame of s (the divide block and a scratch index): the
// IEEE quotient bit for bit, every NaN quotient 0x7FF8000000000000.
void emit_div_body(RoutineSteps& s);
// vpsrlq ymm5, ymm4, 52.
void emitDivExponentShift(RoutineSteps& s);
// vpsllq ymm3, ymm3, 52.
void emitShiftToExponentY3(RoutineSteps& s);
// From the integral double E in ymm2: 2^E into slot a and 2^-E into slot b;
// writes ymm3 only.
void emitDivScaleFactors(RoutineSteps& s, uint64_t a, uint64_t b);
// ymm_a := ymm_b / ymm_c inside a routine (rax and rcx loaded): ymm0-ymm5
// are saved in the thread's spill rows, the body runs on the thread's divide
// rows, and only ymm_a changes.
void emitDivInRoutine(RoutineSteps& s, unsigned a, unsigned b, unsigned c);
// A division inside a routine: vdivpd, or the division above while the
// divide-free switch is on.
void emitRoutineDivide(RoutineSteps& s, unsigned a, unsigned b, unsigned c);

// Sizes of the machine code.
constexpr uint64_t kDivBodyBytes = 1546;
constexpr uint64_t kDivBodyInstructions = 201;
constexpr uint64_t kDivInRoutineBytes = 1681;

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
