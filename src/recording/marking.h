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

}  // namespace vorxNG
