// The opcode table: one row per opcode, expanded into the property rows that
// the decoders and recorders read and the names that reports print.
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

// Dependency masks: which parts of the opcode's reverse rule read the value
// (of operand a, operand b, the result). Bit 0: the derivative with respect
// to operand a; bit 1: the one with respect to operand b; bit 2: the part
// that passes the result's adjoint on to variables other than the operands
// (a lookup's elements, the side a select leaves to its other entry). The
// masks hold every read of every rule the interpreters and the kernels run:
// a value a rule reads is kept whenever the part that reads it will run.
//  code  name           printed        symbol          ops aRd bRd rRd bankMask bankBits infix
#define VORXNG_OPCODES(X)                                                         \
  X(0, AddTT, "AddTT", "+", 2, 0, 0, 0, 7, 0, 1)                                 \
  X(1, SubTT, "SubTT", "-", 2, 0, 0, 0, 7, 0, 1)                                 \
  X(2, MulTT, "MulTT", "*", 2, 2, 1, 0, 7, 0, 1)                                 \
  X(3, DivTT, "DivTT", "/", 2, 2, 3, 0, 7, 0, 1)                                 \
  X(4, NegT, "NegT", "-", 1, 0, 0, 0, 7, 0, 0)                                   \
  X(5, ExpT, "ExpT", "exp", 1, 0, 0, 1, 7, 0, 0)                                 \
  X(6, BoolAnd, "BoolAnd", "&&", 2, 0, 0, 0, 5, 8, 1)                            \
  X(7, BoolOr, "BoolOr", "||", 2, 0, 0, 0, 5, 8, 1)                              \
  X(8, BoolXor, "BoolXor", "^", 2, 0, 0, 0, 5, 8, 1)                             \
  X(9, BoolNot, "BoolNot", "!", 1, 0, 0, 0, 5, 8, 0)                             \
  X(10, CmpLT, "CmpLT", "<", 2, 0, 0, 0, 5, 8, 1)                                \
  X(11, CmpLE, "CmpLE", "<=", 2, 0, 0, 0, 5, 8, 1)                               \
  X(12, CmpGT, "CmpGT", ">", 2, 0, 0, 0, 5, 8, 1)                                \
  X(13, CmpGE, "CmpGE", ">=", 2, 0, 0, 0, 5, 8, 1)                               \
  X(14, CmpEQ, "CmpEQ", "==", 2, 0, 0, 0, 5, 8, 1)                               \
  X(15, CmpNE, "CmpNE", "!=", 2, 0, 0, 0, 5, 8, 1)                               \
  X(16, IsNan, "IsNan", "isnan", 1, 0, 0, 0, 5, 8, 0)                            \
  X(17, IsFinite, "IsFinite", "isfinite", 1, 0, 0, 0, 5, 8, 0)                   \
  X(18, LogT, "LogT", "log", 1, 1, 0, 0, 7, 0, 0)                                \
  X(19, SqrtT, "SqrtT", "sqrt", 1, 0, 0, 1, 7, 0, 0)                             \
  X(20, PowTT, "PowTT", "pow", 2, 3, 3, 3, 7, 0, 0)                              \
  X(21, SinT, "SinT", "sin", 1, 1, 0, 0, 7, 0, 0)                                \
  X(22, CosT, "CosT", "cos", 1, 1, 0, 0, 7, 0, 0)                                \
  X(23, TanT, "TanT", "tan", 1, 0, 0, 1, 7, 0, 0)                                \
  X(24, AsinT, "AsinT", "asin", 1, 1, 0, 0, 7, 0, 0)                             \
  X(25, AcosT, "AcosT", "acos", 1, 1, 0, 0, 7, 0, 0)                             \
  X(26, AtanT, "AtanT", "atan", 1, 1, 0, 0, 7, 0, 0)                             \
  X(27, SinhT, "SinhT", "sinh", 1, 1, 0, 0, 7, 0, 0)                             \
  X(28, CoshT, "CoshT", "cosh", 1, 1, 0, 0, 7, 0, 0)                             \
  X(29, TanhT, "TanhT", "tanh", 1, 0, 0, 1, 7, 0, 0)                             \
  X(30, AsinhT, "AsinhT", "asinh", 1, 1, 0, 0, 7, 0, 0)                          \
  X(31, AcoshT, "AcoshT", "acosh", 1, 1, 0, 0, 7, 0, 0)                          \
  X(32, AtanhT, "AtanhT", "atanh", 1, 1, 0, 0, 7, 0, 0)                          \
  X(33, ErfT, "ErfT", "erf", 1, 1, 0, 0, 7, 0, 0)                                \
  X(34, ErfcT, "ErfcT", "erfc", 1, 1, 0, 0, 7, 0, 0)                             \
  X(35, CopyT, "CopyT", "copy", 1, 0, 0, 0, 7, 0, 0)                             \
  X(36, iIntAdd, "iIntAdd", "+", 2, 0, 0, 0, 7, 10, 1)                           \
  X(37, iIntSub, "iIntSub", "-", 2, 0, 0, 0, 7, 10, 1)                           \
  X(38, iIntMul, "iIntMul", "*", 2, 0, 0, 0, 7, 10, 1)                           \
  X(39, iIntCmpLT, "iIntCmpLT", "<", 2, 0, 0, 0, 5, 8, 1)                        \
  X(40, iIntCmpGT, "iIntCmpGT", ">", 2, 0, 0, 0, 5, 8, 1)                        \
  X(41, iIntCmpEQ, "iIntCmpEQ", "==", 2, 0, 0, 0, 5, 8, 1)                       \
  X(42, iIntRound, "iIntRound", "iround", 1, 0, 0, 0, 5, 10, 0)                  \
  X(43, ArrayGetD0, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 0, 0)                \
  X(44, ArrayGetD1, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 0, 0)                \
  X(45, ArrayGetD2, "ArrayGet", "array_get", 2, 4, 0, 0, 5, 0, 0)                \
  X(46, ArrayGetD3, "ArrayGet", "array_get", 2, 4, 0, 0, 5, 0, 0)                \
  X(47, ArrayGetI0, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 10, 0)               \
  X(48, ArrayGetI1, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 10, 0)               \
  X(49, ArrayGetI2, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 10, 0)               \
  X(50, ArrayGetI3, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 10, 0)               \
  X(51, LowerBound, "LowerBound", "lower_bound", 2, 0, 0, 0, 5, 10, 0)           \
  X(52, ArrayGetD4, "ArrayGet", "array_get", 2, 4, 0, 0, 5, 0, 0)                \
  X(53, ArrayGetI4, "ArrayGet", "array_get", 2, 0, 0, 0, 5, 10, 0)               \
  X(54, IfTrue, "IfTrue", "if_true", 2, 2, 0, 0, 7, 0, 0)                        \
  X(55, IfFalse, "IfFalse", "if_false", 2, 6, 0, 0, 7, 0, 0)                     \
  X(56, BoolIfTrue, "BoolIfTrue", "bif_true", 2, 0, 0, 0, 5, 8, 0)               \
  X(57, BoolIfFalse, "BoolIfFalse", "bif_false", 2, 0, 0, 0, 5, 8, 0)            \
  X(58, iIntIfTrue, "iIntIfTrue", "iif_true", 2, 0, 0, 0, 7, 10, 0)              \
  X(59, iIntIfFalse, "iIntIfFalse", "iif_false", 2, 0, 0, 0, 7, 10, 0)           \
  X(60, Atan2TT, "Atan2TT", "atan2", 2, 3, 3, 0, 7, 0, 0)                        \
  X(61, CbrtT, "CbrtT", "cbrt", 1, 1, 0, 1, 7, 0, 0)                             \
  X(62, IsInf, "IsInf", "isinf", 1, 0, 0, 0, 5, 8, 0)                            \
  X(63, Expm1T, "Expm1T", "expm1", 1, 1, 0, 0, 7, 0, 0)                          \
  X(64, Log1pT, "Log1pT", "log1p", 1, 1, 0, 0, 7, 0, 0)                          \
  X(65, iIntToDouble, "iIntToDouble", "todouble", 1, 0, 0, 0, 5, 0, 0)           \
  X(66, iIntTrunc, "iIntTrunc", "itrunc", 1, 0, 0, 0, 5, 10, 0)                  \
  X(67, FloorT, "FloorT", "floor", 1, 0, 0, 0, 5, 0, 0)                          \
  X(68, CeilT, "CeilT", "ceil", 1, 0, 0, 0, 5, 0, 0)                             \
  X(69, TruncT, "TruncT", "trunc", 1, 0, 0, 0, 5, 0, 0)                          \
  X(70, MaxTT, "MaxTT", "max", 2, 3, 3, 0, 7, 0, 0)                              \
  X(71, MinTT, "MinTT", "min", 2, 3, 3, 0, 7, 0, 0)                              \
  X(72, AbsT, "AbsT", "abs", 1, 1, 0, 0, 7, 0, 0)

struct OpInfo {
  uint8_t operandCount;
  uint8_t readsA;  // which parts of the reverse rule read operand a's value
  uint8_t readsB;  // which parts read operand b's value
  uint8_t readsR;  // which parts read the result's value
  uint8_t bankMask;
  uint8_t bankBits;
};
static_assert(sizeof(OpInfo) == 6, "property rows are six bytes");

constexpr int kOpCount = 73;
// 74 rows: opcodes 0-72 and the row that serves every code above 72.
extern const OpInfo kOpInfo[kOpCount + 1];

inline const OpInfo& opInfo(uint32_t op) { return kOpInfo[op < kOpCount ? op : kOpCount]; }

// The same row at compile time, for recorders built with their opcode fixed.
constexpr OpInfo opRow(uint32_t op)
{
  switch (op) {
#define VORXNG_OP_ROW_CASE(code, name, printed, symbol, ops, ra, rb, rr, mask, bits, infix) \
  case code: return OpInfo{ops, ra, rb, rr, mask, bits};
    VORXNG_OPCODES(VORXNG_OP_ROW_CASE)
#undef VORXNG_OP_ROW_CASE
    default: return OpInfo{255, 0, 0, 0, 0, 0};
  }
}

// Printed name ("op?" for unknown codes) and infix symbol or function name.
const char* opPrintedName(uint32_t op);
const char* opSymbol(uint32_t op);
bool opIsInfix(uint32_t op);

// Opcodes that make compiled kernels need the transcendental routines, and
// those that need the division routine.
constexpr bool isTranscendentalOp(uint32_t op)
{
  return op == CVORXNG_Op_ExpT || op == CVORXNG_Op_LogT || op == CVORXNG_Op_PowTT ||
         (op >= CVORXNG_Op_SinT && op <= CVORXNG_Op_ErfcT) || op == CVORXNG_Op_Atan2TT ||
         op == CVORXNG_Op_CbrtT || op == CVORXNG_Op_Expm1T;
}
constexpr bool isDivideOp(uint32_t op)
{
  return op == CVORXNG_Op_DivTT || op == CVORXNG_Op_SqrtT || op == CVORXNG_Op_Log1pT;
}

}  // namespace vorxNG
