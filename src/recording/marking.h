// Marks that other parts of the core share.
#pragma once
#include "recording/tape.h"

namespace vorxNG {

// Gives a slot the place and value of its traced declaration.
void attachSourceLocation(Tape* tape, const SourceLocation* loc, VarIdx s, double value);

// The output mark of the value held in slot word s (0: the constant value).
// A frozen value in a recycled slot is first copied into a fresh slot, so
// that the output keeps a slot of its own; the copy is returned with one
// reference more, for the caller to rebind in place of s.
VarIdx markSlotAsOutput(Tape& t, VarIdx s, double value);

// The bank of an input mark taken from a client's flags: 0 (no mark) for
// bank 0, which would alias the constant pool, and for banks 4 and 12, the
// kernels' constant table and scratch plane in every value table, which hold
// no slot; those two fail an open recording.
uint32_t inputBankFromFlags(uint64_t flags);

}  // namespace vorxNG
