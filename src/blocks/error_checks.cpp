// Recorded error checks. While a tape is recorded, the client registers
// conditions (recorded bools) that must hold at replay, with typed message
// items, nested in contexts; the records go to a check stream and a context
// stream, their texts to a string pool. The all-checks-ok bool is the AND of
// every registered condition. Blocks that can fail get a check of their own.
#include "blocks/error_checks.h"

#include <cstdio>
#include <cstring>

#include "ops/record.h"
#include "recording/passive.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

constexpr uint64_t kCheckHeader = 28;
constexpr uint64_t kContextHeader = 9;
constexpr uint64_t kItemBytes = 9;
constexpr uint32_t kMaxItems = 255;

const char* const kCheckNeverPasses =
    "RegisterErrorCheck on a passive or frozen condition that is false at record time: the "
    "check can never pass and is not registered \xE2\x80\x94 only a condition that depends on "
    "an input is checked at replay";
static_assert(sizeof(CVORXNG_ErrorCheckItem) == kItemBytes, "message items are 9 bytes");
static_assert(sizeof(CVORXNG_ErrorCheckSite) == 19, "a check site is read as 19 bytes");

// --- byte streams ------------------------------------------------------------

void appendRaw(GrowableArray<uint8_t>& a, const void* p, uint64_t n)
{
  if (a.failed || n == 0) return;
  a.reserveDoubling(a.size + n);
  if (a.failed || a.capacity < a.size + n) return;
  std::memcpy(a.data + a.size, p, n);
  a.size += n;
}
inline void appendU8(GrowableArray<uint8_t>& a, uint8_t v) { appendRaw(a, &v, 1); }
inline void appendU16(GrowableArray<uint8_t>& a, uint16_t v) { appendRaw(a, &v, 2); }
inline void appendU64(GrowableArray<uint8_t>& a, uint64_t v) { appendRaw(a, &v, 8); }

inline uint64_t readU64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void writeU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

void appendBytes(GrowableArray<uint8_t>& dst, const GrowableArray<uint8_t>& src)
{
  appendRaw(dst, src.data, src.size);
}

// Appends a text and its NUL (an empty text for null); its offset.
uint64_t appendCString(GrowableArray<uint8_t>& a, const char* s)
{
  uint64_t offset = a.size;
  if (s) appendRaw(a, s, std::strlen(s));
  appendU8(a, 0);
  return offset;
}

// Walks the records of a stream: check records (header 28) or context
// records (header 9); the item count is the header's last byte. Stops at a
// record that runs past the end.
template <typename F>
void forEachRecord(uint8_t* data, uint64_t size, uint64_t header, F&& f)
{
  if (!data) return;
  uint64_t pos = 0;
  while (pos + header <= size) {
    uint64_t n = data[pos + header - 1];
    uint64_t len = header + kItemBytes * n;
    if (pos + len > size) return;
    f(data + pos, n);
    pos += len;
  }
}

inline uint8_t* itemAt(uint8_t* record, uint64_t header, uint64_t i)
{
  return record + header + kItemBytes * i;
}

// --- recorder state ------------------------------------------------------------

uint64_t internText(Recorder* rec, const char* s)
{
  return s ? rec->checkStrings.intern(s, std::strlen(s)) : 0;
}

void createRootContext(Recorder* rec)
{
  if (rec->rootContextCreated) return;
  GrowableArray<uint8_t>& ctx = rec->contextStream;
  appendU64(ctx, 0);
  appendU8(ctx, 1);
  appendU8(ctx, CVORXNG_ErrItem_PoolText);
  appendU64(ctx, rec->checkStrings.intern("ROOT", 4));
  uint64_t zero = 0;
  rec->contextStack.push(zero);
  rec->rootContextCreated = 1;
}

void createAllChecksOk(Recorder* rec)
{
  if (rec->allChecksOk) return;
  Tape& t = rec->tape;
  rec->unbindAddress(&rec->allOkBool);
  VarIdx w = (t.newSlot(1) << 4) | 1;
  if (w >= kWordLimit) {
    failIdOverflow();
    return;
  }
  t.markUsed(w, 0);
  rec->bindAddress(&rec->allOkBool, w);
  t.captureFrozen(w, 1.0);
  rec->allChecksOk = w;
}

void accumulateAllChecksOk(Recorder* rec, VarIdx w, uint8_t v)
{
  rec->allOkBool &= v;
  VarIdx a = rec->allChecksOk;
  if (!w || !a || (!isLive(w) && !isLive(a))) return;
  Tape& t = rec->tape;
  VarIdx r = recordResolved<CVORXNG_Op_BoolAnd, false>(
      t, uint32_t(((a | w) & 5) | 8), a, w, rec->allOkBool, v, nullptr);
  t.markUsed(r, 0);
  t.addRef(r);
  rec->bindAddress(&rec->allOkBool, r);
  rec->allChecksOk = r;
}

// The branch path mask: in force while a recorded branch that may not run is
// open; its word is LIVE when the branch's condition is.
struct PathMask {
  bool inForce;
  VarIdx word;
  uint8_t value;
};

PathMask pathMask(Recorder* rec)
{
  if (!(rec->assignMask.open & 1)) return PathMask{false, 0, 1};
  VarIdx m = AddressMap::find(rec, &rec->assignMask.value);
  uint8_t value = rec->assignMask.value;
  if (isLive(m)) return PathMask{true, m, value};
  return PathMask{value != 1, 0, value};
}

// The effective condition of a check under a path mask in force:
// (not mask) or condition. A word holding one reference, or 0 when the
// outcome is fixed (the check then always holds).
VarIdx maskedCondition(Recorder* rec, const PathMask& mask, VarIdx c, uint8_t conditionByte)
{
  if (!isLive(mask.word)) return 0;  // a passive mask in force: not-mask is true
  Tape& t = rec->tape;
  VarIdx notMask = recordResolved<CVORXNG_Op_BoolNot, false>(
      t, uint32_t((mask.word & 5) | 8), mask.word, 0, mask.value, 0.0, nullptr);
  VarIdx r;
  if (!c) {
    // An unbound condition decides by its value: false leaves not-mask.
    if (conditionByte & 1) {
      t.releaseSlot(notMask);
      return 0;
    }
    t.addRef(notMask);
    r = notMask;
  } else {
    r = recordResolved<CVORXNG_Op_BoolOr, false>(
        t, uint32_t(((notMask | c) & 5) | 8), notMask, c, 0.0, conditionByte & 1, nullptr);
  }
  t.releaseSlot(notMask);
  return r;
}

// One message item of a check, converted for the stream; false when rejected.
bool convertCheckItem(Recorder* rec, const CVORXNG_ErrorCheckItem& in, uint8_t* out)
{
  uint8_t type = in.type;
  uint64_t payload = in.payload;
  switch (type) {
    case CVORXNG_ErrItem_Text:
    case CVORXNG_ErrItem_TextCopy:
      type = CVORXNG_ErrItem_PoolText;
      payload = internText(rec, reinterpret_cast<const char*>(payload));
      break;
    case CVORXNG_ErrItem_Int:
    case CVORXNG_ErrItem_Double: break;
    case CVORXNG_ErrItem_VarAddr: {
      const double* addr = reinterpret_cast<const double*>(payload);
      VarIdx w = addr ? AddressMap::find(rec, addr) : 0;
      if (w && !isLive(w) && isCapturableBank(bankOf(w))) {
        // A frozen variable holds its record-time value at every replay,
        // and the workspaces' error reports read no frozen plane: the item
        // is that value.
        const void* at = addr;
        double value = *static_cast<const uint8_t*>(at) ? 1.0 : 0.0;
        if ((w & 10) == kBankDiff) value = *addr;
        if ((w & 10) == 10) value = double(*static_cast<const int64_t*>(at));
        type = CVORXNG_ErrItem_Double;
        payload = doubleBits(value);
      } else if (w) {
        rec->tape.markUsed(w, 0);
        type = CVORXNG_ErrItem_Var;
        payload = w;
      } else {
        type = CVORXNG_ErrItem_Double;
        payload = addr ? doubleBits(*addr) : 0;
      }
      break;
    }
    default:
      std::fprintf(stderr, "VORX-NG: CVORXNG_RegisterErrorCheck: unknown error_type %u\n",
                   unsigned(type));
      return false;
  }
  out[0] = type;
  writeU64(out + 1, payload);
  return true;
}

// One item of a context record, appended; 1 when written.
int appendContextItem(Recorder* rec, GrowableArray<uint8_t>& stream,
                      const CVORXNG_ErrorCheckItem& item)
{
  switch (item.type) {
    case CVORXNG_ErrItem_Text:
    case CVORXNG_ErrItem_TextCopy:
      appendU8(stream, CVORXNG_ErrItem_PoolText);
      appendU64(stream, internText(rec, reinterpret_cast<const char*>(item.payload)));
      return 1;
    case CVORXNG_ErrItem_Int:
    case CVORXNG_ErrItem_Double:
      appendU8(stream, item.type);
      appendU64(stream, item.payload);
      return 1;
    case CVORXNG_ErrItem_VarAddr:
      std::fprintf(stderr,
                   "VORX-NG: context msg: idouble msg in context unsupported \xE2\x80\x94 "
                   "skipping entry\n");
      return 0;
    default:
      std::fprintf(stderr, "VORX-NG: context msg: unknown error_type %u\n", unsigned(item.type));
      return 0;
  }
}

void tooManyItems(const char* what)
{
  std::fprintf(stderr, "VORX-NG: %s: more than %u message items, keeping the first %u\n", what,
               kMaxItems, kMaxItems);
}

void registerCheck(const CVORXNG_ErrorCheckSite* site, uint32_t count,
                   const CVORXNG_ErrorCheckItem* items)
{
  Recorder* rec = currentRecorder();
  if (!rec || !site || count == 0 || !items) return;
  Tape& t = rec->tape;
  const unsigned char* condition = site->condition;
  const char* file = site->file;
  uint16_t line = site->line;
  VarIdx c = condition ? AddressMap::find(rec, condition) : 0;
  PathMask mask = pathMask(rec);
  if (!isLive(c) && !mask.inForce) {
    // The outcome is fixed at record time; a false one would fail every
    // replay without a word, so it is reported here, at the check's line.
    if (condition && !(*condition & 1))
      reportPassive(CVORXNG_A2P_CHECK_NEVER_PASSES, kCheckNeverPasses, line, 0);
    return;
  }
  if (isLive(c)) t.markAssertSwitches(c);
  createAllChecksOk(rec);
  createRootContext(rec);
  VarIdx masked = 0;
  if (mask.inForce) {
    masked = maskedCondition(rec, mask, c, condition ? *condition : 0);
    c = masked;
    if (!isLive(c)) {
      t.releaseSlot(masked);
      return;
    }
  }
  t.markUsed(c, 0);
  accumulateAllChecksOk(rec, c, 1);

  GrowableArray<uint8_t>& s = rec->checkStream;
  appendU8(s, CVORXNG_ErrCheck_FileAddress);
  appendU64(s, c);
  appendU64(s, reinterpret_cast<uint64_t>(file));
  appendU16(s, line);
  appendU64(s, rec->contextStack.size ? rec->contextStack.back() : 0);
  if (masked) t.releaseSlot(masked);

  if (count > kMaxItems) tooManyItems("CVORXNG_RegisterErrorCheck");
  uint8_t converted[kMaxItems * kItemBytes];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && n < kMaxItems; ++i)
    if (convertCheckItem(rec, items[i], converted + kItemBytes * n)) ++n;
  appendU8(s, uint8_t(n));
  appendRaw(s, converted, kItemBytes * n);
  ++rec->checkCount;
}

uint64_t contextBegin(uint32_t count, const CVORXNG_ErrorCheckItem* items)
{
  Recorder* rec = currentRecorder();
  if (!rec || count == 0 || !items) return 0;
  createRootContext(rec);
  GrowableArray<uint8_t>& ctx = rec->contextStream;
  GrowableArray<uint64_t>& stack = rec->contextStack;
  uint64_t id = ctx.size;
  stack.push(id);
  uint64_t parent = stack.size >= 2 ? stack.data[stack.size - 2] : 0;
  appendU64(ctx, parent);
  uint64_t countPos = ctx.size;
  appendU8(ctx, 0);
  if (count > kMaxItems) tooManyItems("context msg");
  uint32_t written = 0;
  for (uint32_t i = 0; i < count && written < kMaxItems; ++i)
    written += uint32_t(appendContextItem(rec, ctx, items[i]));
  if (!ctx.failed && countPos < ctx.size) ctx.data[countPos] = uint8_t(written);
  return id;
}

void contextEnd(uint64_t id)
{
  Recorder* rec = currentRecorder();
  if (!rec) return;
  GrowableArray<uint64_t>& stack = rec->contextStack;
  if (stack.size && stack.back() == id) {
    --stack.size;
    return;
  }
  std::fprintf(stderr,
               "VORX-NG: CVORXNG_RegisterErrorCheckContextEnd: mismatched context end "
               "(ctx_id=%llu)\n",
               static_cast<unsigned long long>(id));
}

// The copies in the tape: texts behind addresses appended to the string
// copy, tags and item types turned into their pool-offset forms.
void copyIntoTape(Recorder* rec)
{
  Tape& t = rec->tape;
  appendBytes(t.checkStream, rec->checkStream);
  appendBytes(t.contextStream, rec->contextStream);
  appendBytes(t.checkStrings, rec->checkStrings.text);
  auto convertItems = [&t](uint8_t* record, uint64_t header, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      uint8_t* item = itemAt(record, header, i);
      if (item[0] != CVORXNG_ErrItem_Text) continue;
      uint64_t offset =
          appendCString(t.checkStrings, reinterpret_cast<const char*>(readU64(item + 1)));
      item[0] = CVORXNG_ErrItem_PoolText;
      writeU64(item + 1, offset);
    }
  };
  forEachRecord(t.checkStream.data, t.checkStream.size, kCheckHeader,
                [&](uint8_t* record, uint64_t n) {
                  if (record[0] == CVORXNG_ErrCheck_FileAddress) {
                    uint64_t offset = appendCString(
                        t.checkStrings, reinterpret_cast<const char*>(readU64(record + 9)));
                    record[0] = CVORXNG_ErrCheck_FileOffset;
                    writeU64(record + 9, offset);
                  }
                  convertItems(record, kCheckHeader, n);
                });
  forEachRecord(t.contextStream.data, t.contextStream.size, kContextHeader,
                [&](uint8_t* record, uint64_t n) { convertItems(record, kContextHeader, n); });
  if (t.checkStream.failed || t.contextStream.failed || t.checkStrings.failed) {
    t.checkStream.size = 0;
    t.contextStream.size = 0;
    t.checkStrings.size = 0;
    return;
  }
  t.allOkCheck = rec->allChecksOk;
  t.checkCount = rec->checkCount;
}

// Gives a stream's buffer to the caller and leaves the stream empty.
template <typename T>
void handOver(GrowableArray<T>& a, T** data, uint64_t* size, uint64_t* capacity)
{
  if (size) *size = a.size;
  if (capacity) *capacity = a.capacity;
  // Without a place for the buffer the records stay with the recording.
  if (!data) return;
  *data = a.data;
  a.data = nullptr;
  a.size = a.capacity = 0;
  a.failed = 0;
}

void resetPool(StringPool& pool)
{
  pool.entries.size = 0;
  pool.links.size = 0;
  pool.failed = 0;
  pool.text.reserve(4);
  uint8_t nul = 0;
  pool.text.push(nul);
  pool.rehash(16);
}

}  // namespace

uint64_t registerBlockFailureCheck(Recorder* rec, const char* name, uint64_t index)
{
  Tape& t = rec->tape;
  if (!t.allBlocksOk) {
    VarIdx all = (t.newSlot(13) << 4) | 13;
    t.markUsed(all, 0);
    t.allBlocksOk = all;
  }
  VarIdx w = (t.newSlot(13) << 4) | 13;
  if (w >= kWordLimit) {
    failIdOverflow();
    return 0;
  }
  t.markUsed(w, 0);
  GrowableArray<uint8_t>& s = rec->checkStream;
  appendU8(s, CVORXNG_ErrCheck_BlockFailed);
  appendU64(s, w);
  appendU64(s, internText(rec, name ? name : "?"));
  appendU16(s, 0);
  appendU64(s, index);
  appendU8(s, 1);
  appendU8(s, CVORXNG_ErrItem_PoolText);
  // Every block check names the same text: interned once per recording.
  if (!rec->blockFailedText || rec->checkStrings.failed)
    rec->blockFailedText = rec->checkStrings.intern("compute block failed", 20);
  appendU64(s, rec->blockFailedText);
  ++rec->checkCount;
  return w;
}

}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

CVORXNG_API void CVORXNG_InitRootErrorCheckContext(void)
{
  Recorder* rec = currentRecorder();
  if (rec) createRootContext(rec);
}

CVORXNG_API uint64_t CVORXNG_RegisterErrorCheckContextBegin(uint32_t count,
                                                            const CVORXNG_ErrorCheckItem* items)
{
  return contextBegin(count, items);
}

CVORXNG_API void CVORXNG_RegisterErrorCheckContextEnd(uint64_t contextId)
{
  contextEnd(contextId);
}

CVORXNG_API void CVORXNG_RegisterErrorCheck(const CVORXNG_ErrorCheckSite* site, uint32_t count,
                                            const CVORXNG_ErrorCheckItem* items)
{
  registerCheck(site, count, items);
}

CVORXNG_API void CVORXNG_InitRootErrorCheckContext_DBG(const CVORXNG_SourceLocation*)
{
  CVORXNG_InitRootErrorCheckContext();
}

CVORXNG_API uint64_t CVORXNG_RegisterErrorCheckContextBegin_DBG(
    uint32_t count, const CVORXNG_ErrorCheckItem* items, const CVORXNG_SourceLocation*)
{
  return contextBegin(count, items);
}

CVORXNG_API void CVORXNG_RegisterErrorCheckContextEnd_DBG(uint64_t contextId,
                                                          const CVORXNG_SourceLocation*)
{
  contextEnd(contextId);
}

CVORXNG_API void CVORXNG_RegisterErrorCheck_DBG(const CVORXNG_ErrorCheckSite* site,
                                                uint32_t count,
                                                const CVORXNG_ErrorCheckItem* items,
                                                const CVORXNG_SourceLocation*)
{
  registerCheck(site, count, items);
}

CVORXNG_API void CVORXNG_Ctl_GetRegisteredChecks(
    uint64_t* allChecksOk, uint8_t** checks, uint64_t* checksSize, uint64_t* checksCapacity,
    uint64_t* checkCount, uint8_t** strings, uint64_t* stringsSize, uint8_t** contexts,
    uint64_t* contextsSize, uint64_t* contextsCapacity)
{
  if (allChecksOk) *allChecksOk = 0;
  if (checks) *checks = nullptr;
  if (checksSize) *checksSize = 0;
  if (checksCapacity) *checksCapacity = 0;
  if (checkCount) *checkCount = 0;
  if (strings) *strings = nullptr;
  if (stringsSize) *stringsSize = 0;
  if (contexts) *contexts = nullptr;
  if (contextsSize) *contextsSize = 0;
  if (contextsCapacity) *contextsCapacity = 0;
  Recorder* rec = currentRecorder();
  if (!rec) return;
  if (allChecksOk) *allChecksOk = rec->allChecksOk;
  if (checkCount) *checkCount = rec->checkCount;
  if (rec->tape.checkStream.size == 0 && rec->checkStream.size) copyIntoTape(rec);
  if (checks || checksSize || checksCapacity)
    handOver(rec->checkStream, checks, checksSize, checksCapacity);
  if (contexts || contextsSize || contextsCapacity)
    handOver(rec->contextStream, contexts, contextsSize, contextsCapacity);
  if (strings || stringsSize) {
    if (stringsSize) *stringsSize = rec->checkStrings.text.size;
    if (strings) {
      *strings = rec->checkStrings.text.data;
      rec->checkStrings.text.data = nullptr;
      rec->checkStrings.text.size = rec->checkStrings.text.capacity = 0;
      rec->checkStrings.text.failed = 0;
      resetPool(rec->checkStrings);
    }
  }
}

CVORXNG_API void CVORXNG_Ctl_CollectAllStaticStrings(uint8_t* checks, uint64_t checksSize,
                                                     uint8_t* contexts, uint64_t contextsSize,
                                                     uint8_t** pool, uint64_t* poolSize)
{
  if (!pool || !poolSize) return;
  auto textBytes = [](uint64_t address) -> uint64_t {
    return address ? std::strlen(reinterpret_cast<const char*>(address)) + 1 : 1;
  };
  uint64_t sum = 0;
  auto countItems = [&](uint8_t* record, uint64_t header, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      uint8_t* item = itemAt(record, header, i);
      if (item[0] == CVORXNG_ErrItem_Text) sum += textBytes(readU64(item + 1));
    }
  };
  forEachRecord(checks, checksSize, kCheckHeader, [&](uint8_t* record, uint64_t n) {
    if (record[0] == CVORXNG_ErrCheck_FileAddress) sum += textBytes(readU64(record + 9));
    countItems(record, kCheckHeader, n);
  });
  forEachRecord(contexts, contextsSize, kContextHeader,
                [&](uint8_t* record, uint64_t n) { countItems(record, kContextHeader, n); });
  if (sum == 0) return;
  const uint64_t oldSize = *pool ? *poolSize : 0;
  uint8_t* grown = static_cast<uint8_t*>(memAlloc(oldSize + sum));
  if (!grown) {
    abortRecording();
    return;
  }
  if (oldSize) std::memcpy(grown, *pool, oldSize);
  uint64_t next = oldSize;
  auto place = [&](uint64_t address) -> uint64_t {
    uint64_t offset = next;
    uint64_t n = textBytes(address);
    if (address) {
      std::memcpy(grown + next, reinterpret_cast<const char*>(address), n);
    } else {
      grown[next] = 0;
    }
    next += n;
    return offset;
  };
  auto placeItems = [&](uint8_t* record, uint64_t header, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      uint8_t* item = itemAt(record, header, i);
      if (item[0] != CVORXNG_ErrItem_Text) continue;
      writeU64(item + 1, place(readU64(item + 1)));
      item[0] = CVORXNG_ErrItem_PoolText;
    }
  };
  forEachRecord(checks, checksSize, kCheckHeader, [&](uint8_t* record, uint64_t n) {
    if (record[0] == CVORXNG_ErrCheck_FileAddress) {
      writeU64(record + 9, place(readU64(record + 9)));
      record[0] = CVORXNG_ErrCheck_FileOffset;
    }
    placeItems(record, kCheckHeader, n);
  });
  forEachRecord(contexts, contextsSize, kContextHeader,
                [&](uint8_t* record, uint64_t n) { placeItems(record, kContextHeader, n); });
  memFree(*pool);
  *pool = grown;
  *poolSize = oldSize + sum;
}

}  // extern "C"
