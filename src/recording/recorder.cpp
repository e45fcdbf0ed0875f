#include "recording/recorder.h"

#include <cstring>
#include <new>
#include <utility>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// What a thread keeps from its last recording for its next one: the
// recorder's memory with its address maps emptied, and zeroed shadow pages.
// Without them every start would clear half a megabyte of maps and every
// window would cost a mapping, an unmapping and fresh page faults. The
// spare pages' list lives in the recorder's memory (the thread-local itself
// stays small: see SpareBlocks in mem.cpp).
// The spare is freed when its thread ends; a recorder destroyed after that
// (by a thread-local's or a static destructor) is freed at once.
Recorder* const kSpareGone = reinterpret_cast<Recorder*>(uintptr_t(1));
thread_local Recorder* spareRecorder = nullptr;

// Unmaps a destroyed recorder's spare pages and frees its memory.
void freeRecorderMemory(Recorder* r)
{
  for (uint32_t i = 0; i < r->sparePageCount; ++i) unmapShadowPage(r->sparePages[i]);
  memFree(r);
}

void releaseSpareRecorder()
{
  Recorder* r = spareRecorder;
  spareRecorder = kSpareGone;
  if (!r || r == kSpareGone) return;
  freeRecorderMemory(r);
}
ThreadEndHook spareRecorderHook = {releaseSpareRecorder, 0, {}};

// Zeroes the pieces of a page that bindings wrote to, and their marks.
// The marks are read 64 at a time: a recording binds within few pieces.
void clearShadowPage(uint8_t* page)
{
  uint8_t* marks = pieceMarksOf(page);
  static_assert(kPiecesPerPage % 64 == 0, "marks are read in groups of 64");
  for (size_t g = 0; g < kPiecesPerPage; g += 64) {
    uint64_t any = 0;
#pragma GCC unroll 8
    for (size_t i = g; i < g + 64; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, marks + i, sizeof eight);
      any |= eight;
    }
    if (!any) continue;
    for (size_t i = g; i < g + 64; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, marks + i, sizeof eight);
      if (!eight) continue;
      for (size_t j = i; j < i + 8; ++j)
        if (marks[j]) std::memset(page + j * kPieceBytes, 0, kPieceBytes);
      std::memset(marks + i, 0, 8);
    }
  }
}

// Maps a page at a multiple of its size, after the block that holds its
// marks: twice its size is mapped and what lies outside is unmapped again.
uint8_t* mapShadowPage()
{
  constexpr uint64_t kSpan = 2 * kShadowPageBytes;
  void* p = memMap(kSpan);
  if (!p) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(p);
  uintptr_t page = (base + kMarksBytes + kShadowPageBytes - 1) & ~(kShadowPageBytes - 1);
  uintptr_t head = page - kMarksBytes, end = page + kShadowPageBytes;
  if (head > base) memUnmap(p, head - base);
  if (base + kSpan > end) memUnmap(reinterpret_cast<void*>(end), base + kSpan - end);
  return reinterpret_cast<uint8_t*>(page);
}

void releaseShadowPage(Recorder* rec, uint8_t* page, uint64_t key)
{
  if (rec->sparePageCount < Recorder::kSparePages) {
    clearShadowPage(page);
    rec->sparePageKeys[rec->sparePageCount] = key;
    rec->sparePages[rec->sparePageCount++] = page;
  } else {
    unmapShadowPage(page);
  }
}

}  // namespace

uint8_t* allocShadowPage(Recorder* rec, uint64_t key)
{
  if (rec->sparePageCount > 0) {
    // Counted as the mapping it stands for, so that an armed test failure
    // meets the same allocations either way.
    if (memInjectedFailure()) {
      abortRecording();
      return nullptr;
    }
    // The page that served the same window before, when there is one: its
    // resident pieces are where this window's cells lie, so the pieces a
    // stop clears stay those the window uses, rather than the union of
    // every window the page ever served.
    uint32_t n = --rec->sparePageCount;
    for (uint32_t i = 0; i < n; ++i) {
      if (rec->sparePageKeys[i] != key) continue;
      std::swap(rec->sparePages[i], rec->sparePages[n]);
      std::swap(rec->sparePageKeys[i], rec->sparePageKeys[n]);
      break;
    }
    return rec->sparePages[n];
  }
  uint8_t* page = mapShadowPage();
  if (!page) {
    abortRecording();
    return nullptr;
  }
  return page;
}

void unmapShadowPage(uint8_t* page)
{
  if (page) memUnmap(pieceMarksOf(page), kMarksBytes + kShadowPageBytes);
}

uint8_t* AddressMap::insertPage(Recorder* rec, uint64_t key)
{
  uint64_t j = key & (kMapEntries - 1);
  for (uint64_t n = 0; n < kMapEntries; ++n, j = (j + 1) & (kMapEntries - 1)) {
    Entry& e = entries[j];
    if (e.page && e.key == key) {
      lastKey = key;
      lastPage = e.page;
      return e.page;
    }
    if (!e.page) {
      uint8_t* page = allocShadowPage(rec, key);
      if (!page) return nullptr;
      e.key = key;
      e.page = page;
      ++pageCount;
      if (rec->usedEntryCount < Recorder::kUsedEntries)
        rec->usedEntries[rec->usedEntryCount] = uint16_t((this - rec->addressMaps) << 12 | j);
      if (rec->usedEntryCount <= Recorder::kUsedEntries) ++rec->usedEntryCount;
      lastKey = key;
      lastPage = page;
      return page;
    }
  }
  // Every entry holds another window. The binding cannot be kept, and a
  // dropped binding would leave a tape with wrong derivatives, so the
  // recording fails with the overflow error instead.
  abortRecordingOverflow();
  return nullptr;
}

namespace {

// The arrays of the tape and of the recorder that a recording grows, each
// with its place in grownArrayHints. A hint holds at most this much storage,
// so that one large recording does not make small ones allocate much.
constexpr uint64_t kGrownArrayHintBytes = uint64_t(64) << 10;

// The places: the arrays outside the banks first, then three per bank.
constexpr uint32_t kUnbankedGrownArrays = 16;
static_assert(kUnbankedGrownArrays + 3 * 16 == Recorder::kGrownArrays, "one hint per grown array");

template <typename F, typename... A>
void numberUnbanked(F& f, A&... arrays)
{
  static_assert(sizeof...(A) == kUnbankedGrownArrays, "one place per array outside the banks");
  uint32_t i = 0;
  (f(arrays, i++), ...);
}

template <typename F>
void forEachGrownArray(Recorder* rec, F&& f)
{
  Tape& t = rec->tape;
  numberUnbanked(f, t.constants, t.outputs, t.chunks, t.chunkStarts, t.checkPoints, t.destroyedCarried,
                 t.blocks, t.recordedValues, t.diffTaps, t.printMarks, t.switches, t.checkStream,
                 t.contextStream, rec->checkStream, rec->contextStream, rec->contextStack);
  // Kept a loop: start and stop run this code once each, mostly cold.
#pragma GCC unroll 1
  for (uint32_t b = 0; b < 16; ++b) {
    const uint32_t at = kUnbankedGrownArrays + 3 * b;
    f(t.slotFlags[b], at);
    f(t.frozen[b], at + 1);
    f(t.freeSlots[b], at + 2);
  }
}

}  // namespace

void Recorder::keepGrownArrayHints()
{
  // The arrays then lose their own first-growth sizes, as a move leaves
  // them: the sealed tape's arrays grow from 4 as every tape's do.
  forEachGrownArray(this, [this](auto& array, uint32_t i) {
    grownArrayHints[i] = array.firstLog2For(array.size, kGrownArrayHintBytes);
    array.firstLog2 = 0;
  });
}

void Recorder::clearConstRows()
{
  // A row holds a pattern of the pool, at that pattern's row: the rows of
  // the pool's patterns are all the rows a recording can have filled. A
  // pool that filled most rows is cleared whole.
  const GrowableArray<uint64_t>& c = tape.constants;
  if (c.size > kConstCacheRows / 2) {
    std::memset(static_cast<void*>(constRows), 0, sizeof constRows);
    return;
  }
  for (uint64_t i = 0; i < c.size; ++i) constRows[constCacheRow(c.data[i])] = ConstCacheRow{0, 0};
}

// A reused recorder still holds its last recording's chunk sizes: the first
// chunk is opened at that size.
Recorder::Recorder(uint64_t chunkBytes, bool mapsClear) : tape(Tape::Unopened{})
{
  if (!mapsClear) {
    std::memset(static_cast<void*>(addressMaps), 0, sizeof addressMaps);
    sparePageCount = 0;
    std::memset(slotCapacityHint, 0, sizeof slotCapacityHint);
    std::memset(chunkHints, 0, sizeof chunkHints);
    poolIndexHint = 0;
    std::memset(grownArrayHints, 0, sizeof grownArrayHints);
    // A reused recorder's rows were emptied by its last stop
    // (clearConstRows), its windows and used entries by releasePages.
    std::memset(static_cast<void*>(constRows), 0, sizeof constRows);
    std::memset(static_cast<void*>(quickWindows), 0, sizeof quickWindows);
    usedEntryCount = 0;
  }
  tapeSealed = 0;
  tape.slotCapacityHint = slotCapacityHint;
  tape.chunkHints = chunkHints;
  tape.poolIndexHint = poolIndexHint;
  tape.constCacheRows = constRows;
  assignMask = ActiveAssignMask{0, 0};
  checkCount = 0;
  allOkBool = 1;
  allChecksOk = 0;
  rootContextCreated = 0;
  blockFailedText = 0;
  diag.init();
  // Every array is still empty: its first growth takes the hint.
  forEachGrownArray(this, [this](auto& array, uint32_t i) { array.firstLog2 = grownArrayHints[i]; });
  tape.openTables(chunkBytes, mapsClear && !memFailureArmed() ? chunkHints[0] : 0);
}

Recorder* Recorder::create(uint64_t chunkBytes)
{
  if (Recorder* r = spareRecorder; r && r != kSpareGone) {
    // Counted as the allocation it stands for (see allocShadowPage).
    if (memInjectedFailure()) {
      abortRecording();
      return nullptr;
    }
    spareRecorder = nullptr;
    return new (r) Recorder(chunkBytes, true);
  }
  void* mem = memAlloc(sizeof(Recorder));
  if (!mem) {
    abortRecording();
    return nullptr;
  }
  return new (mem) Recorder(chunkBytes, false);
}

void Recorder::destroy(Recorder* r)
{
  if (!r) return;
  // A sealed recording emptied its constant rows as it sealed.
  if (!r->tapeSealed) r->clearConstRows();
  r->checkStream.release();
  r->contextStream.release();
  r->contextStack.release();
  r->passiveWarnings.release();
  r->openScopes.release();
  r->releasePages();
  r->~Recorder();
  if (!spareRecorder && armThreadEnd(spareRecorderHook)) {
    spareRecorder = r;
    return;
  }
  freeRecorderMemory(r);
}

void Recorder::releasePages()
{
  forEachMappedEntry([this](AddressMap&, AddressMap::Entry& e) {
    releaseShadowPage(this, e.page, e.key);
    e.key = 0;
    e.page = nullptr;
  });
  for (AddressMap& m : addressMaps) {
    m.pageCount = 0;
    m.lastKey = 0;
    m.lastPage = nullptr;
  }
  std::memset(static_cast<void*>(quickWindows), 0, sizeof quickWindows);
  usedEntryCount = 0;
}

const void* Recorder::addressBoundTo(VarIdx s)
{
  if (!s) return nullptr;
  uintptr_t found = 0;
  forEachMappedEntry([&](AddressMap& m, AddressMap::Entry& e) {
    const uint8_t* marks = pieceMarksOf(e.page);
    for (uint64_t j = 0; j < kPiecesPerPage && !found; ++j) {
      if (!marks[j]) continue;
      const uint64_t* cells = reinterpret_cast<const uint64_t*>(e.page + j * kPieceBytes);
      for (uint64_t c = 0; c < kPieceBytes / 8; ++c)
        if (cells[c] == s) {
          found = uintptr_t(e.key << 20) | uintptr_t(j * kPieceBytes + 8 * c) |
                  uintptr_t(&m - addressMaps);
          break;
        }
    }
  });
  return reinterpret_cast<const void*>(found);
}

void Recorder::assignAddress(const void* src, const void* dst, int32_t move)
{
  if (src == dst) return;
  VarIdx s = AddressMap::find(this, src);
  if (!s) {
    unbindAddress(dst);
    return;
  }
  if (!(move & 1)) tape.addRef(s);
  if (uint64_t* c = AddressMap::findOrInsert(this, dst)) bindCell(c, s);
  if (move) {
    if (uint64_t* c = cell(src)) *c = 0;
  }
}

}  // namespace vorxNG
