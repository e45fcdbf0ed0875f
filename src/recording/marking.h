// Marks that other parts of the core share.
#pragma once
#include "recording/tape.h"

namespace vorxNG {

// Gives a slot the place and value of its traced declaration.
void attachSourceLocation(Tape* tape, const SourceLocation* loc, VarIdx s, double value);

}  // namespace vorxNG
