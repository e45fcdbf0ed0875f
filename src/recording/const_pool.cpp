// The constant pool: every distinct 64-bit constant stored once.
#include <utility>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint64_t ConstantPool::intern(Tape& t, uint64_t b, uint32_t cacheEntry)
{
  // The recorder's larger cache answers most misses of the eight entries
  // without hashing; it only holds patterns the index already has. Its hit
  // saves no registers: the rest is a call of its own.
  ConstCacheRow* row = t.constCacheRows ? &t.constCacheRows[constCacheRow(b)] : nullptr;
  if (row && row->bits == b && row->index != 0) {
    t.constCacheBits[cacheEntry] = b;
    t.constCacheIndex[cacheEntry] = row->index;
    return row->index;
  }
  return internUncached(t, b, cacheEntry, row);
}

uint64_t ConstantPool::internUncached(Tape& t, uint64_t b, uint32_t cacheEntry, ConstCacheRow* row)
{
  bool indexed = true;
  if (t.poolIndex.size == 0) {
    // A recording as large as the thread's last one needs no rebuild. Only
    // the index's length differs from growing it: the pool's indices, and so
    // the tape, are those of the doubling from 16.
    uint64_t first = t.poolIndexHint > 16 ? t.poolIndexHint : 16;
    t.poolIndex.resize(first, 0);
    if (t.poolIndex.failed || t.poolIndex.size != first) {
      indexed = false;
    } else {
      t.poolIndexMask = first - 1;
      t.poolIndexCount = 0;
    }
  } else if (t.poolIndex.size < 2 * t.poolIndexCount + 2) {
    if (!rehash(t)) indexed = false;
  }
  if (!indexed) {
    uint64_t idx = t.constants.size;
    t.constants.push(b);
    return t.constants.size == idx + 1 ? idx : 0;
  }
  uint64_t j = fnv1a64Word(b) & t.poolIndexMask;
  while (t.poolIndex[j] != 0) {
    uint64_t k = uint64_t(t.poolIndex[j]);
    if (t.constants[k] == b) {
      t.constCacheBits[cacheEntry] = b;
      t.constCacheIndex[cacheEntry] = k;
      if (row) *row = ConstCacheRow{b, k};
      return k;
    }
    j = (j + 1) & t.poolIndexMask;
  }
  uint64_t idx = t.constants.size;
  t.constants.push(b);
  if (t.constants.size != idx + 1 || idx == 0) return 0;
  t.poolIndex[j] = int32_t(idx);
  ++t.poolIndexCount;
  t.constCacheBits[cacheEntry] = b;
  t.constCacheIndex[cacheEntry] = idx;
  if (row) *row = ConstCacheRow{b, idx};
  return idx;
}

int ConstantPool::rehash(Tape& t)
{
  uint64_t n = 2 * t.poolIndex.size;
  GrowableArray<int32_t> grown;
  grown.resize(n, 0);
  if (grown.failed || grown.size != n) return 0;
  for (uint64_t i = 0; i < t.poolIndex.size; ++i) {
    int32_t k = t.poolIndex[i];
    if (k == 0) continue;
    uint64_t j = fnv1a64Word(t.constants[uint64_t(k)]) & (n - 1);
    while (grown[j] != 0) j = (j + 1) & (n - 1);
    grown[j] = k;
  }
  t.poolIndex = std::move(grown);
  t.poolIndexMask = n - 1;
  return 1;
}

}  // namespace vorxNG
