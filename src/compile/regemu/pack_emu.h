// Register-emulated math blocks of the lane-pack processor: each routine is
// printed inline as straight-line steps over six pack temporaries, with its
// constants read from the transcendental constant table (v[4]) and its
// intermediate values kept in rows of the scratch plane (v[12]). The steps are
// the operations of the header's own bodies, in the same order, so a block
// gives the header function's bits; the register back-ends follow the same
// sequence.
#pragma once
#include <cstdint>

#include "compile/codegen_settings.h"
#include "compile/cpack_processor.h"
#include "compile/regemu/emu_builder.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

enum class PackRoutine : uint8_t {
  Exp, Log, Pow, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh, Erf, Erfc,
  Sin, Cos, Tan, Atan, Asin, Acos, Div,
  Atan2, Cbrt,  // bodies for the register back-ends; the lane-pack kernels call the header's
  Count
};

// Appends the block computing r<d> = f(r<a>) (pow and divide: f(r<a>, r<b>)).
// Returns 0 and appends nothing when a constant the routine needs is not in
// the table.
int printPackRoutine(TextBuffer& out, const TranscRoutineBases& bases, PackRoutine routine,
                     unsigned d, unsigned a, unsigned b);

// The routine's steps on b, in the header body's order, over the operands
// b.input(0) and b.input(1) (which the body creates), and its family's first
// table slot; other printers of the same steps start from these.
EmuV buildPackRoutineBody(EmuBuilder& b, const TranscRoutineBases& bases, PackRoutine routine);
uint64_t packRoutineFamily(const TranscRoutineBases& bases, PackRoutine routine);

// Highest absolute scratch row the calling thread's last block used.
uint64_t lastPackRoutineTopRow();

}  // namespace processor
}  // namespace vorxNG
