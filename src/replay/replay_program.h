// The interpreters' form of a sealed tape, built once per tape on its first
// interpreted replay and freed with the tape.
//
// Every entry keeps its 16 bytes, and byte 0 changes from the opcode to a
// program code. A program code is the opcode itself, 73 for an opcode
// that computes nothing, or, for an add, subtract, multiply or divide whose
// three slots are all 64-bit cells (no bool bank), a fast code that also
// says which of them are per-lane, so that the walk reads and writes them
// without looking at their banks (and, in the forward part, whether an
// operand is the result just computed). The forward part holds only the entries
// that the forward replay evaluates (no DeallocVar, LIVE results only), each
// with its slot words split at build time: byte 0 the code, bytes 1 to 3 the
// banks of the result and the two operands, then their cell indices as
// three 32-bit words, so that the walk reads a bank or an index with one
// load (the upper bits of a bank byte are marks, kProgCarriedA below); the
// reverse part holds every tape entry, in tape order, split the same way
// (its bank bytes carry no marks), and its fast codes are reverse codes
// (below).
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

class Tape;

struct ReplayProgram {
  uint64_t chunkCount;
  const uint64_t* forwardStart;  // chunkCount + 1: first forward instruction of chunk c
  const uint64_t* entryBase;     // chunkCount: index of chunk c's first entry on the tape
  const uint8_t* forward;        // 16 bytes per instruction
  const uint8_t* reverse;        // 16 bytes per tape entry (none unless reverseSplit)
  uint64_t bytes;                // everything allocated for the program
  // False when a slot word of a forward instruction has a cell index beyond
  // 32 bits: the forward part is then left empty and the forward replay
  // walks the tape itself.
  bool forwardSplit;
  // The same for a slot word that the reverse walk reads (any of an entry
  // with a rule, the result of one it only retires): the reverse part is
  // then left empty and the reverse replay walks the tape itself.
  bool reverseSplit;
};

// Program codes.
constexpr uint32_t kProgNothing = 73;
constexpr uint32_t kProgFastBase = 96;  // + (opcode << 3) + form, opcodes 0 to 3
constexpr uint32_t kProgFastEnd = kProgFastBase + 32;
constexpr uint32_t kFormA = 1, kFormB = 2, kFormR = 4;  // the slot is per-lane
// In the forward part a fast code may also say that an operand is the
// per-lane result of the instruction just before it in the same chunk: + 32
// for the first operand, + 64 for the second (only one of the two is
// marked). The walk takes that operand from the register that still holds
// the result instead of reading back the cells it has just stored.
constexpr uint32_t kProgPrevA = 32, kProgPrevB = 64;
constexpr uint32_t kProgFastLast = kProgFastBase + 3 * 32;  // end of the forward fast codes

// The opcodes whose forward handlers also keep their result in that
// register, and take their first operand from it when the bit below is set
// in its bank byte (the operand is the per-lane 64-bit result of the
// instruction just before it in the same chunk).
constexpr bool carriesResult(uint32_t op)
{
  return op == CVORXNG_Op_NegT || op == CVORXNG_Op_ExpT || op == CVORXNG_Op_LogT ||
         op == CVORXNG_Op_SqrtT || op == CVORXNG_Op_TanhT || op == CVORXNG_Op_ErfT ||
         op == CVORXNG_Op_ErfcT || op == CVORXNG_Op_MaxTT || op == CVORXNG_Op_MinTT ||
         op == CVORXNG_Op_CmpLT || op == CVORXNG_Op_CmpLE || op == CVORXNG_Op_CmpGT ||
         op == CVORXNG_Op_CmpGE;
}
constexpr uint32_t kProgCarriedA = 16;

// Reverse codes: in the reverse part a fast add, subtract, multiply or
// divide names, instead of its forms, what the adjoint walk needs of each
// operand. The code is base + 3 * state of a + state of b for an add or a
// subtract (state 0 receives nothing, 1 a shared adjoint cell, 2 per-lane
// adjoint cells) and base + 5 * state of a + state of b for a multiply or a
// divide (0 receives nothing and its value is shared, 1 receives nothing
// and its value is per-lane, 2 bank 2 or 3, 3 bank 6, 4 bank 7).
constexpr uint32_t kRevAdd = 128, kRevSub = kRevAdd + 9, kRevMul = kRevSub + 9,
                   kRevDiv = kRevMul + 25, kRevEnd = kRevDiv + 25;

// The tape's program, built and published on first use by whichever thread
// gets there first (the others free theirs); null when memory runs out, in
// which case the interpreters walk the tape itself.
const ReplayProgram* replayProgramOf(const Tape* t);

// Frees a program (null allowed); called by the tape's destructor.
void destroyReplayProgram(void* program);

}  // namespace vorxNG
