// Facts about the x86 assembly math routines, one row per routine, for the
// printers, the x86-64 JIT and the tests.
#pragma once
#include <cstdint>

#include "compile/codegen_settings.h"

namespace vorxNG {
namespace processor {

enum class PackRoutine : uint8_t;

// The routines in the order of a kernel's appendix. The x86-64 JIT's ids
// (x64jit_routines.h) are the same list without div.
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

// The appendix routine of x86-64 JIT routine id.
constexpr unsigned x86AsmRoutineOfJitId(unsigned id) { return id < kAsmDiv ? id : id + 1; }

struct X86AsmRoutineRow {
  const char* name;
  const char* symbol[2];  // AVX2, AVX-512: "vorx_<name>v_avx2", "vorx_<name>v_avx512"
  PackRoutine body;       // the header body behind the routine
  uint64_t TranscRoutineBases::*block;  // its family block
  // The highest scratch slot the body writes (the rows of a division inside
  // it aside); routines sharing a block state the block's highest slot.
  uint64_t topSlot;
};

extern const X86AsmRoutineRow kX86AsmRoutines[kAsmRoutineCount];

// The symbol of routine r in the AVX2 (avx512 = false) or the AVX-512
// dialect; "" for an unknown routine.
const char* x86AsmRoutineSymbol(unsigned r, bool avx512);
// The highest absolute scratch row routine r writes (the thread's divide
// rows of a division inside it aside); 0 for a routine without a body.
uint64_t x86AsmRoutineTopRow(unsigned r, const TranscRoutineBases& bases);

}  // namespace processor
}  // namespace vorxNG
