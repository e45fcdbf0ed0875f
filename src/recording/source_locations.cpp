#include "recording/source_locations.h"

#include <cstring>
#include <new>
#include <utility>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void LocationTable::destroy(LocationTable*& table)
{
  if (!table) return;
  table->~LocationTable();
  memFree(table);
  table = nullptr;
}

namespace {

uint64_t rowHash(const LocationRow& row)
{
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&row);
  uint64_t h = 0x14650fb0739d0383ull;
  for (size_t i = 0; i < sizeof(LocationRow); ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h <= 1 ? 1 : h;
}

int rehashMap(GrowableArray<uint64_t>& keys, GrowableArray<uint32_t>& ids, uint64_t n)
{
  GrowableArray<uint64_t> newKeys;
  GrowableArray<uint32_t> newIds;
  newKeys.resize(n, 0);
  newIds.resize(n, 0);
  if (newKeys.failed || newIds.failed) return 0;
  for (uint64_t i = 0; i < keys.size; ++i) {
    if (!keys[i]) continue;
    uint64_t j = keys[i] & (n - 1);
    while (newKeys[j]) j = (j + 1) & (n - 1);
    newKeys[j] = keys[i];
    newIds[j] = ids[i];
  }
  keys = std::move(newKeys);
  ids = std::move(newIds);
  return 1;
}

// Enters key -> id; with `unique`, an existing key keeps its mapping.
int mapInsert(GrowableArray<uint64_t>& keys, GrowableArray<uint32_t>& ids, uint64_t& count,
              uint64_t key, uint32_t id, bool unique)
{
  if (keys.size == 0) {
    if (!rehashMap(keys, ids, 16)) return 0;
  } else if (keys.size * 3 < count * 4 + 4) {
    if (!rehashMap(keys, ids, keys.size * 2)) return 0;
  }
  uint64_t mask = keys.size - 1;
  for (uint64_t j = key & mask;; j = (j + 1) & mask) {
    if (unique && keys[j] == key) return 1;
    if (keys[j] == 0) {
      keys[j] = key;
      ids[j] = id;
      ++count;
      return 1;
    }
  }
}

uint32_t internText(StringPool& pool, const char* s, bool& bad)
{
  if (!s) return 0;
  uint64_t off = pool.intern(s, std::strlen(s));
  if (pool.failed || off >= (uint64_t(1) << 32)) bad = true;
  return uint32_t(off);
}

}  // namespace

int32_t Tape::internSourceLocation(const SourceLocation* r)
{
  if (!r) return -1;
  if (!locationTable) {
    void* mem = memCalloc(1, sizeof(LocationTable));
    if (!mem) {
      abortRecording();
      return -1;
    }
    locationTable = new (mem) LocationTable();
  }
  LocationTable& t = *locationTable;
  if (t.failed) return -1;
  uint64_t key = reinterpret_cast<uint64_t>(r);
  if (t.ptrKeys.size) {
    uint64_t mask = t.ptrKeys.size - 1;
    for (uint64_t j = key & mask; t.ptrKeys[j]; j = (j + 1) & mask)
      if (t.ptrKeys[j] == key) return int32_t(t.ptrIds[j]);
  }
  bool bad = false;
  LocationRow row;
  row.file = internText(t.pool, r->file, bad);
  row.function = internText(t.pool, r->function, bad);
  row.name = internText(t.pool, r->name, bad);
  row.detail5 = internText(t.pool, r->detail5, bad);
  row.detail6 = internText(t.pool, r->detail6, bad);
  row.detail1 = internText(t.pool, r->detail1, bad);
  row.detail2 = internText(t.pool, r->detail2, bad);
  row.detail3 = internText(t.pool, r->detail3, bad);
  row.detail4 = internText(t.pool, r->detail4, bad);
  if (bad || t.pool.failed) {
    t.failed = 1;
    return -1;
  }
  row.line = r->line;
  row.column = r->column;
  row.tag = r->tag;
  uint64_t h = rowHash(row);
  if (t.contentKeys.size) {
    uint64_t mask = t.contentKeys.size - 1;
    for (uint64_t j = h & mask; t.contentKeys[j]; j = (j + 1) & mask) {
      if (t.contentKeys[j] != h) continue;
      uint32_t id = t.contentIds[j];
      if (id < locationRows.size && std::memcmp(&locationRows[id], &row, sizeof row) == 0) {
        if (!mapInsert(t.ptrKeys, t.ptrIds, t.ptrCount, key, id, true)) t.failed = 1;
        return int32_t(id);
      }
    }
  }
  if (locationRows.size >= 0xFFFFFFFFull || locationRows.size >= 0x7FFFFFFFull) return -1;
  uint64_t id = locationRows.size;
  locationRows.push(row);
  if (locationRows.size != id + 1) {
    t.failed = 1;
    return -1;
  }
  if (!mapInsert(t.contentKeys, t.contentIds, t.contentCount, h, uint32_t(id), false) ||
      !mapInsert(t.ptrKeys, t.ptrIds, t.ptrCount, key, uint32_t(id), true))
    t.failed = 1;
  return int32_t(id);
}

const SourceLocation* Tape::sourceLocation(uint64_t id)
{
  uint64_t rows = locationRows.size;
  if (id >= rows) return nullptr;
  const uint8_t* base;
  uint64_t textLen;
  if (locationTable) {
    base = locationTable->pool.text.data;
    textLen = locationTable->pool.text.size;
  } else {
    base = locationStrings.data;
    textLen = locationStrings.size;
  }
  if (materialisedCount >= rows && materialisedBase == base) return materialised[id];
  while (materialised.size < rows) {
    void* rec = memCalloc(1, sizeof(SourceLocation));
    if (!rec) {
      abortRecording();
      return nullptr;
    }
    uint64_t before = materialised.size;
    materialised.push(static_cast<SourceLocation*>(rec));
    if (materialised.size == before) {
      memFree(rec);
      return nullptr;
    }
  }
  uint64_t from = materialisedBase == base ? materialisedCount : 0;
  auto textAt = [&](uint32_t off) -> const char* {
    return (off != 0 && off < textLen) ? reinterpret_cast<const char*>(base + off) : nullptr;
  };
  for (uint64_t i = from; i < rows; ++i) {
    const LocationRow& row = locationRows[i];
    SourceLocation* s = materialised[i];
    std::memset(s, 0, sizeof *s);
    s->file = textAt(row.file);
    s->function = textAt(row.function);
    s->name = textAt(row.name);
    s->detail5 = textAt(row.detail5);
    s->detail6 = textAt(row.detail6);
    s->detail1 = textAt(row.detail1);
    s->detail2 = textAt(row.detail2);
    s->detail3 = textAt(row.detail3);
    s->detail4 = textAt(row.detail4);
    s->line = row.line;
    s->column = row.column;
    s->tag = row.tag;
  }
  materialisedCount = rows;
  materialisedBase = base;
  return materialised[id];
}

}  // namespace vorxNG
