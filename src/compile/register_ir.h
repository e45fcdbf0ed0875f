// The register IR of a sealed tape: every 16-byte entry lowered to a 40-byte
// op whose slot words become (register, slot-index delta) words over a
// bounded register file, keyed by opcode and call site; resolving restores
// the slot words exactly. A compact byte form holds one op in 10 + 8c bytes.
#pragma once
#include <cstdint>

#include "recording/growable.h"
#include "vorxNG/apiNG"

namespace vorxNG {

class Tape;

struct RegIrOp {
  uint8_t opcode;
  uint8_t operandCount;  // 0, 1 or 2
  uint8_t reserved[6];
  uint64_t result;
  uint64_t a;
  uint64_t b;
  const CVORXNG_SourceLocation* source;
};
static_assert(sizeof(RegIrOp) == 40, "a register IR op is 40 bytes");

struct RegIrStats {
  uint64_t evictions;
  uint32_t registersUsed;
};

// Register word: bits 63-54 register (0 = none: the delta field holds the slot
// index itself), bits 53-4 the signed slot-index delta, bits 3-0 the bank.
constexpr uint32_t kRegIrMaxRegisters = 1024;
constexpr uint32_t kRegIrNoRegister = 0xFFFF;

struct RegIrKeyEntry {
  uint64_t key;     // 0 = empty
  uint32_t reg[3];  // per role: result, operand a, operand b; 0xFFFF = none
};
static_assert(sizeof(RegIrKeyEntry) == 24, "a key entry is 24 bytes");

// Open addressing with linear probing; the array's size is the capacity that
// lookups use (a power of two).
struct RegIrKeyTable {
  GrowableArray<RegIrKeyEntry> entries;
  uint64_t count = 0;

  // The key's three register fields, the key inserted with none when absent;
  // null when the table has no storage.
  uint32_t* findOrInsert(uint64_t key);
  void resize(uint64_t n);
};

void lowerTapeToRegIr(const Tape* tape, GrowableArray<RegIrOp>& out, uint32_t registerCount,
                      RegIrStats* stats);
void resolveRegIr(const GrowableArray<RegIrOp>& in, GrowableArray<RegIrOp>& out);
void serializeRegIrOp(const RegIrOp& op, GrowableArray<uint8_t>& bytes);
uint64_t deserializeRegIrOp(const uint8_t* bytes, uint64_t length, RegIrOp* out);

}  // namespace vorxNG
