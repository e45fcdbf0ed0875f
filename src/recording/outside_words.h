// Words that came from outside the process (a tape byte stream, a client's
// raw tables): every rule that decides whether such a word may index a
// value bank, the constant pool or the constant arrays lives here, so the
// stream reader and the raw-table rebuild refuse exactly the same words.
#pragma once
#include <cstdint>

#include "recording/tape.h"
#include "recording/thread_state.h"

namespace vorxNG {

// Banks 4 and 12 of a value table carry the kernels' constant table and
// scratch plane, and bank 0 the constant pool: no slot lives in them.
inline bool slotlessBank(uint32_t bank) { return bank == 0 || bank == 4 || bank == 12; }

// Lookups and searches (ArrayGet*, LowerBound) name their array through
// operand b.
inline bool readsConstantArray(uint32_t op)
{
  return op >= CVORXNG_Op_ArrayGetD0 && op <= CVORXNG_Op_ArrayGetI4;
}

struct OutsideWords {
  const uint64_t* nextSlot;  // next-slot counter per bank (16)
  const uint64_t* pool;      // the constant pool
  uint64_t poolSize;
  uint64_t arrayCount;       // constant-array records

  // A slot of a bank that holds slots, with an index the bank has handed out.
  bool slot(uint64_t w) const
  {
    if (w >= kWordLimit || slotlessBank(bankOf(w))) return false;
    uint64_t i = indexOf(w);
    return i >= 1 && i < nextSlot[bankOf(w)];
  }
  // A bank-0 word naming a pool cell.
  bool poolIndex(uint64_t w) const { return w < kWordLimit && bankOf(w) == 0 && indexOf(w) < poolSize; }
  // A slot word, or a bank-0 word naming a pool cell.
  bool operand(uint64_t w) const { return bankOf(w) == 0 ? poolIndex(w) : slot(w); }
  bool slotOrNone(uint64_t w) const { return w == 0 || slot(w); }
  // The array operand of a lookup: a pool cell holding a constant-array number.
  bool arrayOperand(uint64_t w) const { return poolIndex(w) && pool[indexOf(w)] < arrayCount; }

  // The slot words inside a constant array's pool cells (kinds 1 to 4): the
  // variables a lookup reads and its reverse sweep writes.
  bool arrayElements(const ConstArrayInfo& a) const;
  // Every entry of the op bytes: known opcode, results in slot banks,
  // operands naming slots or pool cells, lookups naming an array.
  bool entries(const uint8_t* ops, uint64_t length) const;
};

// Watches one load for allocation failures: the tape's containers report a
// failure through the thread's flag, not always through the call that met
// it, and a tape built past one is not returned. The flag raised before the
// watch started is kept.
class AllocFailureWatch {
 public:
  AllocFailureWatch() : before_(tls.allocFailed) { tls.allocFailed = 0; }
  ~AllocFailureWatch() { tls.allocFailed |= before_; }
  AllocFailureWatch(const AllocFailureWatch&) = delete;
  AllocFailureWatch& operator=(const AllocFailureWatch&) = delete;
  bool failed() const { return tls.allocFailed != 0; }

 private:
  uint8_t before_;
};

}  // namespace vorxNG
