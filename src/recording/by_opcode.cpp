// Recording an operation named by its opcode, for callers that hold the
// operands as slot words with their record-time values: one recorder per
// opcode and the two dispatchers. Nothing here looks at the thread's
// recording state, binds a result or registers switch rows.
#include "ops/record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// The result bank from the operands and the caller's extra bank bits, by the
// opcode's bank rule; 0 when the result is passive. A discrete bank without
// LIVE is a fixed value, and bank 0 would name a constant.
template <uint32_t Op>
constexpr uint32_t byOpcodeBank(VarIdx a, VarIdx b, uint32_t extraBits)
{
  constexpr OpInfo row = opRow(Op);
  uint32_t ops = uint32_t((a | b) & 15) & row.bankMask;
  uint32_t bank = row.bankBits == kBankDiscrete ? (ops | (extraBits & 7) | uint32_t(kBankDiscrete))
                                                : (ops | (extraBits & 15) | row.bankBits);
  return (bank & ~6u) == kBankDiscrete ? 0 : bank;
}

template <uint32_t Op>
inline VarIdx recordByOpcode(Tape& t, VarIdx a, VarIdx b, const SourceLocation* source,
                             uint32_t extraBits, double va, double vb, double result)
{
  uint32_t bank = byOpcodeBank<Op>(a, b, extraBits);
  if (!bank) {
    noteOpClass<Op>(t);
    return 0;
  }
  return recordResolved<Op, true>(t, bank, a, b, va, vb, source, GivenValue{result});
}

// The constant-operand codes 128-151 of the one-operand dispatcher.
struct ConstantForm {
  uint32_t opcode;
  bool constantFirst;
};
constexpr ConstantForm kConstantForms[] = {
    {CVORXNG_Op_AddTT, false},     {CVORXNG_Op_SubTT, false},     {CVORXNG_Op_MulTT, false},
    {CVORXNG_Op_DivTT, false},     {CVORXNG_Op_SubTT, true},      {CVORXNG_Op_DivTT, true},
    {CVORXNG_Op_PowTT, false},     {CVORXNG_Op_PowTT, true},      {CVORXNG_Op_CmpLT, false},
    {CVORXNG_Op_CmpLE, false},     {CVORXNG_Op_CmpGT, false},     {CVORXNG_Op_CmpGE, false},
    {CVORXNG_Op_CmpEQ, false},     {CVORXNG_Op_CmpNE, false},     {CVORXNG_Op_iIntAdd, false},
    {CVORXNG_Op_iIntSub, false},   {CVORXNG_Op_iIntSub, true},    {CVORXNG_Op_iIntMul, false},
    {CVORXNG_Op_iIntCmpLT, false}, {CVORXNG_Op_iIntCmpLT, true},  {CVORXNG_Op_iIntCmpGT, false},
    {CVORXNG_Op_iIntCmpGT, true},  {CVORXNG_Op_iIntCmpEQ, false}, {CVORXNG_Op_iIntCmpEQ, true},
};
constexpr uint32_t kFirstConstantCode = 128;
static_assert(sizeof kConstantForms / sizeof kConstantForms[0] == 24, "codes 128-151");

}  // namespace

#define VORXNG_DEFINE_OP_RECORDER_1(code, name)                                           \
  VarIdx Tape::recordOp##name(VarIdx operand, const SourceLocation* source,               \
                              uint32_t extraBits, double operandValue, double resultValue) \
  {                                                                                       \
    return recordByOpcode<code>(*this, operand, 0, source, extraBits, operandValue, 0.0,  \
                                resultValue);                                             \
  }
#define VORXNG_DEFINE_OP_RECORDER_2(code, name)                                           \
  VarIdx Tape::recordOp##name(VarIdx lhs, VarIdx rhs, const SourceLocation* source,       \
                              uint32_t extraBits, double lhsValue, double rhsValue,        \
                              double resultValue)                                         \
  {                                                                                       \
    return recordByOpcode<code>(*this, lhs, rhs, source, extraBits, lhsValue, rhsValue,   \
                                resultValue);                                             \
  }
#define VORXNG_DEFINE_OP_RECORDER(code, name, printed, symbol, ops, ...) \
  VORXNG_DEFINE_OP_RECORDER_##ops(code, name)
VORXNG_OPCODES(VORXNG_DEFINE_OP_RECORDER)
#undef VORXNG_DEFINE_OP_RECORDER
#undef VORXNG_DEFINE_OP_RECORDER_1
#undef VORXNG_DEFINE_OP_RECORDER_2

VarIdx Tape::recordUnaryByOpcode(uint32_t code, VarIdx operand, const SourceLocation* source,
                                 uint32_t extraBits, const void*, double constant,
                                 double operandValue, double resultValue)
{
  switch (code) {
#define VORXNG_UNARY_CASE_1(code, name) \
  case code: return recordOp##name(operand, source, extraBits, operandValue, resultValue);
#define VORXNG_UNARY_CASE_2(code, name)
#define VORXNG_UNARY_CASE(code, name, printed, symbol, ops, ...) VORXNG_UNARY_CASE_##ops(code, name)
    VORXNG_OPCODES(VORXNG_UNARY_CASE)
#undef VORXNG_UNARY_CASE
#undef VORXNG_UNARY_CASE_1
#undef VORXNG_UNARY_CASE_2
    default: break;
  }
  if (code < kFirstConstantCode || code >= kFirstConstantCode + 24) return 0;
  // The constant takes its side; its value travels as 0 and the extra bank
  // bits are not passed on.
  const ConstantForm& form = kConstantForms[code - kFirstConstantCode];
  VarIdx k = pooled(*this, constant);
  if (form.constantFirst)
    return recordBinaryByOpcode(form.opcode, k, operand, source, nullptr, 0, 0.0, operandValue,
                                resultValue);
  return recordBinaryByOpcode(form.opcode, operand, k, source, nullptr, 0, operandValue, 0.0,
                              resultValue);
}

VarIdx Tape::recordBinaryByOpcode(uint32_t opcode, VarIdx lhs, VarIdx rhs,
                                  const SourceLocation* source, const void*, uint32_t extraBits,
                                  double lhsValue, double rhsValue, double resultValue)
{
  switch (opcode) {
#define VORXNG_BINARY_CASE_1(code, name)
#define VORXNG_BINARY_CASE_2(code, name) \
  case code: return recordOp##name(lhs, rhs, source, extraBits, lhsValue, rhsValue, resultValue);
#define VORXNG_BINARY_CASE(code, name, printed, symbol, ops, ...) \
  VORXNG_BINARY_CASE_##ops(code, name)
    VORXNG_OPCODES(VORXNG_BINARY_CASE)
#undef VORXNG_BINARY_CASE
#undef VORXNG_BINARY_CASE_1
#undef VORXNG_BINARY_CASE_2
    default: return 0;
  }
}

}  // namespace vorxNG
