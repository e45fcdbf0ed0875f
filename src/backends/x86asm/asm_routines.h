// The vector math routines that x86 assembly kernels call. Each routine is
// printed whole (header, straight-line body, end lines) into the kernel's
// text after the kernel body, once per kernel, in the dialect of the kernel:
// AVX2 (ymm, 32-byte rows) or AVX-512 (zmm, 64-byte rows).
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_routine_info.h"
#include "backends/x86asm/asm_steps.h"
#include "backends/x86asm/atan2cbrt_steps.h"
#include "compile/codegen_settings.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// Appends routine r whole in the AVX2 (avx512 = false) or the AVX-512
// dialect, reading the family block positions and the first scratch row from
// bases. Returns false and appends nothing when this build has no body for r;
// a kernel that needs such a routine is not built.
bool appendX86AsmRoutine(TextBuffer& out, unsigned r, bool avx512, const TranscRoutineBases& bases);

// RoutineDivideFn (atan2cbrt_steps.h): a := b / c on registers inside a
// routine body (asm_div.h's emitRoutineDivide for the assembly kernels).

// Appends the steps of routine r (any but the divide) on s: the operands in
// registers 0 (and 1), the result in register 0, every value in an absolute
// scratch row from rowBase up, each division through `divide`. False when
// this build has no body for r, when a row would reach rowLimit or a table
// read would leave the constant table; s may then hold a partial body.
// The log body on the frame of s (the log block, the routine's scratch
// base): x in register 0, log x in register 0; slots 0-7.
void emitLogBodySteps(RoutineSteps& s, RoutineDivideFn divide);

// The pow body on the frame of s (the pow block, the routine's scratch
// base): x in register 0 and y in register 1, x^y in register 0; slots 0-22.
void emitPowBodySteps(RoutineSteps& s, RoutineDivideFn divide);

// The cbrt and atan2 bodies are X64Jit::emitCbrtBody and emitAtan2Body
// (atan2cbrt_steps.h), on the atan2/cbrt block.

bool emitX86RoutineStepList(RoutineSteps& s, unsigned r, const TranscRoutineBases& bases,
                            uint64_t rowBase, uint64_t rowLimit, RoutineDivideFn divide);

}  // namespace processor
}  // namespace vorxNG
