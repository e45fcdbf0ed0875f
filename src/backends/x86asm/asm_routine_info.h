// Facts about the x86 assembly math routines for their callers and tests.
#pragma once
#include <cstdint>

#include "compile/codegen_settings.h"

namespace vorxNG {
namespace processor {

// "vorx_<name>v_avx2" or "vorx_<name>v_avx512" into buf; null for an
// unknown routine.
const char* x86AsmRoutineSymbol(unsigned r, bool avx512, char* buf, unsigned size);
// The highest absolute scratch row routine r writes (the thread's divide
// rows of a division inside it aside); 0 for a routine without a body.
uint64_t x86AsmRoutineTopRow(unsigned r, const TranscRoutineBases& bases);

}  // namespace processor
}  // namespace vorxNG
