// The switches of the code generators, read once from the environment, the
// thread's divide-routine slots, and the constant-table positions of the
// transcendental routine families that every processor is given.
#pragma once
#include <cstdint>

#include "compile/kernel_tables.h"

namespace vorxNG {
namespace processor {

// 1 when the variable's first character is the digit one; read on first use
// and cached. A setter stores its value unchanged; a negative one makes the
// next getter read the environment again. (fastConstDivEnabled, read by the
// division recorders, is declared in kernel_tables.h.)
int transcRegEmuEnabled();  // VORXNG_TRANSC_REG_EMU
int divlessEnabled();       // VORXNG_DIVLESS
void setTranscRegEmu(int32_t value);
void setDivless(int32_t value);
void setFastConstDiv(int32_t value);

// The calling thread's divide-routine slots: the constant base in v[4] and
// the first scratch and spill rows in v[12]. 0 on a thread that never set
// them.
void setDivRoutineSlots(uint64_t constBase, uint64_t scratchRow, uint64_t spillRow);
uint64_t divConstSlotBase();
uint64_t divScratchRowBase();
uint64_t divSpillRowBase();

// Whether the calling thread's reverse compiles leave to the interpreter a
// segment with lookups whose kernel is estimated to cost more than the
// interpreter (on unless a test turns it off to compare a small tape's
// kernel with the interpreter).
void setReverseCostEstimate(bool on);
bool reverseCostEstimateOn();

// Positions, in doubles from the start of the table a kernel receives as
// v[4], of each routine family's constants, and the first scratch row that
// routine code may use.
struct TranscRoutineBases {
  uint64_t exp, log, pow, hyperbolic, erf, trig, atan, atan2cbrt, invHyperbolic, divide;
  uint64_t firstScratchRow;
};
// The arm64 processors' nine bases: no divide base, no scratch row, the
// trigonometric family last.
struct TranscRoutineBases9 {
  uint64_t exp, log, pow, hyperbolic, erf, atan, atan2cbrt, invHyperbolic, trig;
};
extern const TranscRoutineBases kRoutineBases;
extern const TranscRoutineBases9 kRoutineBases9;

// The divide-routine slots the compile routines set for a kernel kind: the
// x86-64 scalar JIT (kind 20) keeps its rows lower.
void setDivRoutineSlotsForKind(uint8_t kind);

}  // namespace processor
}  // namespace vorxNG
