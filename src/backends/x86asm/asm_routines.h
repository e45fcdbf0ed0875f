// The vector math routines that x86 assembly kernels call. Each routine is
// printed whole (header, straight-line body, end lines) into the kernel's
// text after the kernel body, once per kernel, in the dialect of the kernel:
// AVX2 (ymm, 32-byte rows) or AVX-512 (zmm, 64-byte rows).
#pragma once
#include <cstdint>

#include "compile/codegen_settings.h"
#include "compile/regemu/pack_emu.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// The routines in the order of a kernel's appendix.
enum X86AsmRoutine : unsigned {
  kAsmExp,
  kAsmLog,
  kAsmPow,
  kAsmDiv,
  kAsmSinh,
  kAsmCosh,
  kAsmTanh,
  kAsmErf,
  kAsmErfc,
  kAsmSin,
  kAsmCos,
  kAsmTan,
  kAsmAtan,
  kAsmAsin,
  kAsmAcos,
  kAsmAsinh,
  kAsmAcosh,
  kAsmAtanh,
  kAsmAtan2,
  kAsmCbrt,
  kAsmRoutineCount
};

// Appends routine r whole in the AVX2 (avx512 = false) or the AVX-512
// dialect, reading the family block positions and the first scratch row from
// bases. Returns false and appends nothing when this build has no body for r;
// a kernel that needs such a routine is not built.
bool appendX86AsmRoutine(TextBuffer& out, unsigned r, bool avx512, const TranscRoutineBases& bases);

class RoutineSteps;
// A division a := b / c of registers inside a routine body.
typedef void (*RoutineDivide)(RoutineSteps& s, unsigned a, unsigned b, unsigned c);

// Writes the header's body of `body` as steps on s: the operands in registers
// 0 (and 1) on entry, the result in register 0 at the end, every value in a
// scratch row from bases.firstScratchRow on; divisions by `divide` (the
// assembly one when null). topRow, when given, receives the first row past
// the body's rows. False when the body cannot be written.
bool printStepListBody(RoutineSteps& s, PackRoutine body, const TranscRoutineBases& bases,
                       uint64_t* topRow, RoutineDivide divide = nullptr);

}  // namespace processor
}  // namespace vorxNG
