// Select codes and the select of sides that may be passive, shared by the
// masked assignments, the selects on bools and the value-handle selects.
#pragma once
#include "recording/tape.h"

namespace vorxNG {

constexpr uint32_t kSelectDouble = 152;
constexpr uint32_t kSelectBool = 153;
constexpr uint32_t kSelectInt = 154;

// cond ? ifTrue : ifFalse, where a side whose slot word is 0 becomes the
// pooled constant of its value (through the entry point of that case). Bool
// selects carry no source record.
VarIdx recordSelectSides(Tape& t, uint32_t code, VarIdx cond, VarIdx ifTrue, VarIdx ifFalse,
                         const SourceLocation* source, double condValue, double trueValue,
                         double falseValue);

}  // namespace vorxNG
