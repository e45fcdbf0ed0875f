// The constant pool: every distinct 64-bit constant stored once.
#include <utility>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint64_t Tape::internConstant(uint64_t b, uint32_t cacheEntry)
{
  bool indexed = true;
  if (poolIndex.size == 0) {
    poolIndex.resize(16, 0);
    if (poolIndex.failed || poolIndex.size != 16) {
      indexed = false;
    } else {
      poolIndexMask = 15;
      poolIndexCount = 0;
    }
  } else if (poolIndex.size < 2 * poolIndexCount + 2) {
    if (!rehashConstantIndex()) indexed = false;
  }
  if (!indexed) {
    uint64_t idx = constants.size;
    constants.push(b);
    return constants.size == idx + 1 ? idx : 0;
  }
  uint64_t j = fnv1a64Word(b) & poolIndexMask;
  while (poolIndex[j] != 0) {
    uint64_t k = uint64_t(poolIndex[j]);
    if (constants[k] == b) {
      constCacheBits[cacheEntry] = b;
      constCacheIndex[cacheEntry] = k;
      return k;
    }
    j = (j + 1) & poolIndexMask;
  }
  uint64_t idx = constants.size;
  constants.push(b);
  if (constants.size != idx + 1 || idx == 0) return 0;
  poolIndex[j] = int32_t(idx);
  ++poolIndexCount;
  constCacheBits[cacheEntry] = b;
  constCacheIndex[cacheEntry] = idx;
  return idx;
}

int Tape::rehashConstantIndex()
{
  uint64_t n = 2 * poolIndex.size;
  GrowableArray<int32_t> grown;
  grown.resize(n, 0);
  if (grown.failed || grown.size != n) return 0;
  for (uint64_t i = 0; i < poolIndex.size; ++i) {
    int32_t k = poolIndex[i];
    if (k == 0) continue;
    uint64_t j = fnv1a64Word(constants[uint64_t(k)]) & (n - 1);
    while (grown[j] != 0) j = (j + 1) & (n - 1);
    grown[j] = k;
  }
  poolIndex = std::move(grown);
  poolIndexMask = n - 1;
  return 1;
}

}  // namespace vorxNG
