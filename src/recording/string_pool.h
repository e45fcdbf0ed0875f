// A pool of NUL-terminated texts with a hash index; offset 0 names the empty
// text, so an interned text's offset is never 0.
#pragma once
#include <cstdint>

#include "recording/growable.h"

namespace vorxNG {

struct StringPool {
  struct Entry {
    uint64_t offset;
    uint32_t length;
  };

  GrowableArray<uint8_t> text;
  GrowableArray<Entry> entries;
  GrowableArray<uint64_t> keys;   // 0: empty slot
  GrowableArray<int32_t> slots;   // entry numbers, -1: none
  GrowableArray<int32_t> links;   // previous entry of the same hash, -1: none
  uint64_t slotCount = 0;
  uint64_t indexedCount = 0;
  uint8_t failed = 0;
  uint64_t chainOverflows = 0;

  StringPool();
  // Offset of the text, interning it when new; 0 when nothing was interned.
  uint64_t intern(const char* s, uint64_t length);
  void rehash(uint64_t newSlotCount);

  static uint64_t hash(const uint8_t* s, uint64_t length);
};

}  // namespace vorxNG
