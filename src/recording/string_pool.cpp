#include "recording/string_pool.h"

#include <utility>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

uint64_t StringPool::hash(const uint8_t* s, uint64_t length)
{
  uint64_t h = length;
  uint64_t n = length < 16 ? length : 16;
  for (uint64_t i = 0; i < n; ++i) h = h * 31 + s[i];
  return h;
}

StringPool::StringPool()
{
  text.reserve(4096);
  entries.reserve(256);
  rehash(16);
  uint8_t nul = 0;
  text.push(nul);
}

void StringPool::rehash(uint64_t S)
{
  GrowableArray<uint64_t> newKeys;
  GrowableArray<int32_t> newSlots;
  newKeys.resize(S, 0);
  newSlots.resize(S, -1);
  if (newKeys.failed || newSlots.failed) return;
  for (uint64_t i = 0; i < links.size; ++i) links[i] = -1;
  for (uint64_t i = 0; i < entries.size; ++i) {
    uint64_t h = hash(text.data + entries[i].offset, entries[i].length);
    uint64_t j = h & (S - 1);
    for (uint64_t step = 0; step < S; ++step, j = (j + 1) & (S - 1)) {
      if (newKeys[j] == 0) {
        newKeys[j] = h;
        newSlots[j] = int32_t(i);
        break;
      }
      if (newKeys[j] == h) {
        if (i < links.size) links[i] = newSlots[j];
        newSlots[j] = int32_t(i);
        break;
      }
    }
  }
  keys.release();
  slots.release();
  keys = std::move(newKeys);
  slots = std::move(newSlots);
  slotCount = S;
  indexedCount = entries.size;
}

uint64_t StringPool::intern(const char* s, uint64_t length)
{
  if (!s || length == 0 || failed) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s);
  uint64_t h = hash(bytes, length);
  if (slotCount) {
    uint64_t j = h & (slotCount - 1);
    for (uint64_t step = 0; step < slotCount; ++step, j = (j + 1) & (slotCount - 1)) {
      if (keys[j] == 0) break;
      if (keys[j] != h) continue;
      int32_t e = slots[j];
      uint64_t steps = 0;
      while (e >= 0) {
        if (++steps > entries.size) {
          ++chainOverflows;
          break;
        }
        const Entry& en = entries[uint64_t(e)];
        if (en.length == length && std::memcmp(text.data + en.offset, bytes, length) == 0)
          return en.offset;
        e = uint64_t(e) < links.size ? links[uint64_t(e)] : -1;
      }
      break;
    }
  }
  if (slotCount == 0) {
    rehash(16);
  } else if (slotCount * 3 < indexedCount * 4 + 4) {
    rehash(slotCount * 2);
  }
  uint64_t textSize = text.size, entrySize = entries.size, linkSize = links.size;
  uint64_t offset = text.size;
  if (text.capacity < text.size + length + 1) text.reserve(text.size + length + 1);
  if (!text.failed) {
    std::memcpy(text.data + text.size, bytes, length);
    text.data[text.size + length] = 0;
    text.size += length + 1;
  }
  entries.push(Entry{offset, uint32_t(length)});
  int32_t noLink = -1;
  links.push(noLink);
  if (text.failed || entries.failed || links.failed || entries.size != entrySize + 1 ||
      links.size != linkSize + 1) {
    if (text.size > textSize) text.size = textSize;
    if (entries.size > entrySize) entries.size = entrySize;
    if (links.size > linkSize) links.size = linkSize;
    failed = 1;
    return 0;
  }
  if (slotCount == 0) return offset;
  int32_t id = int32_t(entrySize);
  uint64_t j = h & (slotCount - 1);
  for (uint64_t step = 0; step < slotCount; ++step, j = (j + 1) & (slotCount - 1)) {
    if (keys[j] == 0) {
      keys[j] = h;
      slots[j] = id;
      ++indexedCount;
      break;
    }
    if (keys[j] == h) {
      links[uint64_t(id)] = slots[j];
      slots[j] = id;
      break;
    }
  }
  return offset;
}

}  // namespace vorxNG
