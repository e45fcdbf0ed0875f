#include "recording/outside_words.h"

#include "recording/const_arrays.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

bool OutsideWords::arrayElements(const ConstArrayInfo& a) const
{
  if (a.kind == kArrayPassive) return true;
  // Kinds 2 and 4 are (slot word, value) pairs; a passive element of a mixed
  // array keeps a bank-0 word in place of a slot.
  const uint64_t step = (a.kind == kArrayFrozenDiff || a.kind == kArrayMixed) ? 2 : 1;
  for (uint64_t k = 0; k < a.count; ++k) {
    uint64_t w = pool[a.first + step * k];
    if (!(a.kind == kArrayMixed ? operand(w) : slot(w))) return false;
  }
  return true;
}

bool OutsideWords::entries(const uint8_t* ops, uint64_t length) const
{
  OpChunk view{const_cast<uint8_t*>(ops), length, length, 0};
  for (uint64_t off = 0; off < length; off += 16) {
    CVORXNG_TapeEntryInfo e = decodeEntryInChunk(&view, off);
    uint32_t op = e.opcode;
    if (op >= kOpCount && op != CVORXNG_Op_DeallocVar) return false;
    if (!slot(e.result)) return false;
    if (op == CVORXNG_Op_DeallocVar) continue;
    if (e.operandCount >= 1 && !operand(e.a)) return false;
    if (e.operandCount >= 2 && !(readsConstantArray(op) ? arrayOperand(e.b) : operand(e.b)))
      return false;
  }
  return true;
}

}  // namespace vorxNG
