// Constant arrays: payloads of values and slot words copied into the
// constant pool once per distinct content, found again through a hash index.
#include "recording/const_arrays.h"

#include <utility>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// Words per element: pairs of slot word and value for kinds 2 and 4.
inline uint64_t expectedWords(uint8_t kind, uint64_t n)
{
  if (kind >= 5) return 0;
  return (kind == 2 || kind == 4) ? 2 * n : n;
}

bool sameArray(const Tape& t, const ConstArrayInfo& info, uint8_t kind, uint64_t n,
               const uint64_t* words, uint64_t m)
{
  if (info.kind != kind || info.count != n) return false;
  if (m == 0) return true;
  return info.first + m <= t.constants.size &&
         std::memcmp(t.constants.data + info.first, words, m * 8) == 0;
}

// Steps 5-7 of interning: the payload into the pool, the record, the hash.
// Returns the new array's number (-1 on failure) and whether its hash is kept.
int64_t appendArray(Tape& t, uint8_t kind, uint64_t n, const uint64_t* words, uint64_t m,
                    uint64_t hash, bool* hashed)
{
  *hashed = false;
  uint64_t first = t.constants.size;
  if (m) {
    t.constants.reserveDoubling(first + m);
    if (t.constants.failed || t.constants.capacity < first + m) return -1;
    std::memcpy(t.constants.data + first, words, m * 8);
    t.constants.size = first + m;
  }
  uint64_t number = t.constArrays.size;
  t.constArrays.push(ConstArrayInfo{kind, first, n});
  if (t.constArrays.size != number + 1) return -1;
  t.arrayHashes.push(hash);
  *hashed = t.arrayHashes.size == number + 1;
  return int64_t(number);
}

}  // namespace

ArrayHash hashConstArray(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t m)
{
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint64_t i = 0; i < m; ++i) {
    for (int b = 0; b < 8; ++b) {
      h ^= (words[i] >> (8 * b)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  h ^= uint64_t(kind) * 0x9e3779b97f4a7c15ull;
  h ^= n * 0x517cc1b727220a95ull;
  return ArrayHash{h, n};
}

int Tape::resetArrayIndex(uint64_t size)
{
  arrayIndex.resize(size, 0);
  if (arrayIndex.failed || arrayIndex.size != size) return 0;
  for (uint64_t i = 0; i < size; ++i) arrayIndex[i] = 0;
  arrayIndexMask = size - 1;
  arrayIndexCount = 0;
  return 1;
}

int Tape::rehashArrayIndex()
{
  uint64_t n = 2 * arrayIndex.size;
  GrowableArray<int32_t> grown;
  grown.resize(n, 0);
  if (grown.failed || grown.size != n) return 0;
  for (uint64_t i = 0; i < arrayHashes.size; ++i) {
    uint64_t j = arrayHashes[i] & (n - 1);
    while (grown[j] != 0) j = (j + 1) & (n - 1);
    grown[j] = int32_t(i + 1);
  }
  arrayIndex = std::move(grown);
  arrayIndexMask = n - 1;
  return 1;
}

int64_t Tape::internArrayLinear(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t m,
                                uint64_t hash)
{
  for (uint64_t i = 0; i < constArrays.size; ++i)
    if (sameArray(*this, constArrays[i], kind, n, words, m)) return int64_t(i);
  bool hashed;
  return appendArray(*this, kind, n, words, m, hash, &hashed);
}

int64_t Tape::internArray(uint8_t kind, uint64_t n, const uint64_t* words, uint64_t m)
{
  if (m != expectedWords(kind, n)) return -1;
  uint64_t h = hashConstArray(kind, n, words, m).hash;
  if (arrayIndex.size == 0) {
    if (!resetArrayIndex(16)) return internArrayLinear(kind, n, words, m, h);
  } else if (arrayIndex.size < 2 * arrayIndexCount + 2) {
    if (!rehashArrayIndex()) return internArrayLinear(kind, n, words, m, h);
  }
  uint64_t j = h & arrayIndexMask;
  while (arrayIndex[j] != 0) {
    uint64_t i = uint64_t(arrayIndex[j]) - 1;
    if (i < arrayHashes.size && arrayHashes[i] == h &&
        sameArray(*this, constArrays[i], kind, n, words, m))
      return int64_t(i);
    j = (j + 1) & arrayIndexMask;
  }
  bool hashed;
  int64_t number = appendArray(*this, kind, n, words, m, h, &hashed);
  if (number < 0 || !hashed) return number;
  arrayIndex[j] = int32_t(number + 1);
  ++arrayIndexCount;
  return number;
}

}  // namespace vorxNG
