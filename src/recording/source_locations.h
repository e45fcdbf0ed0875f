// The per-tape location table: caller records interned into compact rows of
// string offsets, so a sealed tape no longer depends on the caller's memory.
#pragma once
#include <cstdint>

#include "recording/growable.h"
#include "recording/string_pool.h"

namespace vorxNG {

struct LocationTable {
  StringPool pool;
  GrowableArray<uint64_t> ptrKeys;  // record addresses, 0 empty
  GrowableArray<uint32_t> ptrIds;
  uint64_t ptrCount = 0;
  GrowableArray<uint64_t> contentKeys;  // row hashes, never 0
  GrowableArray<uint32_t> contentIds;
  uint64_t contentCount = 0;
  uint8_t failed = 0;

  static void destroy(LocationTable*& table);
};

}  // namespace vorxNG
