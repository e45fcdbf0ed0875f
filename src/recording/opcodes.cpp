#include "recording/opcodes.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

#define VORXNG_CHECK_ENUM(code, name, printed, symbol, ops, ra, rb, rr, mask, bits, infix) \
  static_assert(CVORXNG_Op_##name == code, "opcode table and enumeration agree");
VORXNG_OPCODES(VORXNG_CHECK_ENUM)
#undef VORXNG_CHECK_ENUM

#define VORXNG_OP_ROW(code, name, printed, symbol, ops, ra, rb, rr, mask, bits, infix) \
  {ops, ra, rb, rr, mask, bits},
const OpInfo kOpInfo[kOpCount + 1] = {VORXNG_OPCODES(VORXNG_OP_ROW){255, 0, 0, 0, 0, 0}};
#undef VORXNG_OP_ROW

namespace {
struct OpNames {
  const char* printed;
  const char* symbol;
  bool infix;
};
#define VORXNG_OP_NAMES(code, name, printed, symbol, ops, ra, rb, rr, mask, bits, infix) \
  {printed, symbol, infix != 0},
const OpNames kOpNames[kOpCount] = {VORXNG_OPCODES(VORXNG_OP_NAMES)};
#undef VORXNG_OP_NAMES
}  // namespace

const char* opPrintedName(uint32_t op)
{
  if (op < kOpCount) return kOpNames[op].printed;
  if (op == CVORXNG_Op_DeallocVar) return "DeallocVar";
  return "op?";
}

const char* opSymbol(uint32_t op) { return op < kOpCount ? kOpNames[op].symbol : "op?"; }

bool opIsInfix(uint32_t op) { return op < kOpCount && kOpNames[op].infix; }

}  // namespace vorxNG
