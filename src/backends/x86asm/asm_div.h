// The correctly rounded divide without a divide instruction, as a routine
// body (dividend in register 0, divisor in register 1, quotient in register
// 0; registers 0-5, masks 2 and 3) and as a division inside other routines.
#pragma once
#include <cstdint>

#include "backends/x86asm/asm_steps.h"
#include "compile/text_buffer.h"

namespace vorxNG {
namespace processor {

// The layout every divide body of the x86 back-ends reads and writes.
namespace divlayout {
// Pool rows of the divide family block.
enum : uint64_t {
  kSeedMagic = 0, kSign = 1, kAbs = 2, kMinNormal = 3, kPreScale = 4, kMantMask = 5, kOne = 6,
  kRound = 7, kExpToMant = 8, kExpBack = 9, kThird = 10, kHalf = 11, kExpField = 12,
  kBias = 13, kPreScaleExp = 14, kInf = 15, kZero = 16, kQuiet = 17, kLowBit = 18
};
// Scratch slots of the body.
enum : uint64_t {
  sSign = 0, sAbsA = 1, sAbsB = 2, sMantA = 3, sMantB = 4, sExpB = 5, sE = 6, sQhi = 7, sT = 8,
  sE3 = 9, sP1 = 10, sP2 = 11, sP3 = 12, sIp1 = 13, sIp2 = 14, sIp3 = 15, sQ = 16, sZero = 17,
  sInf = 18, sResid = 19, sCand = 20
};
}  // namespace divlayout

// The body on the frame of `s` (the divide family block, its scratch base).
void emitDivBodySteps(RoutineSteps& s);
// With an integral double k in register 2: 2^k into slot p and 2^-k into
// slot q; uses register 3.
void emitDivScaleFactorSteps(RoutineSteps& s, unsigned p, unsigned q);
// Register a := register b / register c for a routine body: the registers
// 0-5 are saved in the thread's spill rows, `body` (register 0 / register 1
// into register 0) runs on the thread's divide rows, and every register but
// a is restored (so is the frame of s). An operand or destination above
// register 5 (a reverse kernel's) is moved in or out instead of going
// through its spill row.
void emitDivInRoutineSteps(RoutineSteps& s, unsigned a, unsigned b, unsigned c,
                           void (*body)(RoutineSteps&) = emitDivBodySteps);
// The thread's first divide scratch row and first divide spill row; on a
// thread that never set them, the rows the compile driver gives the vector
// back-ends.
uint64_t routineDivRows();
uint64_t routineDivSpillRows();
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
