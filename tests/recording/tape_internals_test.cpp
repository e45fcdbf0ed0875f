// The tape's slots, chunks, captures and move, seen from inside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "recording/mem.h"
#include "recording/recorder.h"
#include "recording/tape.h"

using namespace vorxNG;

namespace {

struct TapeInternals : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
  }
};

TEST_F(TapeInternals, NewTapeStartsWithOneEmptyChunkAndFreshCounters)
{
  Tape t(256);
  EXPECT_EQ(t.chunks.size, 1u);
  EXPECT_EQ(t.chunks[0]->used, 0u);
  EXPECT_EQ(t.chunkStarts.size, 1u);
  EXPECT_EQ(t.chunkStarts[0], 0u);
  EXPECT_EQ(t.recycleSlots, 1);
  EXPECT_EQ(t.opBytes, 0u);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(t.nextSlot[k], 1u);
    EXPECT_EQ(t.slotFloor[k], 1u);
  }
  Tape u(256);
  EXPECT_EQ(u.generation, t.generation + 1);
}

TEST_F(TapeInternals, MoveLeavesTheSourceEmpty)
{
  Tape t(256);
  t.poolConstant(doubleBits(3.0));
  t.appendEntry(CVORXNG_Op_AddTT, 0x13, 0x23, 0x10, nullptr);
  uint64_t gen = t.generation;
  Tape moved(std::move(t));
  EXPECT_EQ(moved.generation, gen);
  EXPECT_EQ(moved.constants.size, 2u);
  EXPECT_EQ(moved.chunks.size, 1u);
  EXPECT_EQ(moved.opBytes, 16u);
  EXPECT_EQ(t.chunks.size, 0u);
  EXPECT_EQ(t.constants.size, 0u);
  EXPECT_EQ(t.constants.data, nullptr);
}

TEST_F(TapeInternals, EntryWordsFollowTheBitLayout)
{
  TapeEntry e = encodeEntry(2, 0x13, 0x21, 0x30);
  EXPECT_EQ(e.w0 & 0xFF, 2u);
  EXPECT_EQ((e.w0 >> 8) & kField40, 0x13u);
  EXPECT_EQ(e.w0 >> 48, 0x21u);
  EXPECT_EQ(e.w1 & 0xFFFFFF, 0u);
  EXPECT_EQ(e.w1 >> 24, 0x30u);

  Tape t(256);
  ASSERT_TRUE(t.appendEntry(CVORXNG_Op_MulTT, 7, kField40, kField40 - 5, nullptr));
  CVORXNG_TapeEntryInfo d = t.decodeEntryAt(0);
  EXPECT_EQ(d.a, kField40);
  EXPECT_EQ(d.b, kField40 - 5);
  EXPECT_EQ(d.operandCount, 2);
}

TEST_F(TapeInternals, DecodingRespectsOperandCounts)
{
  Tape t(256);
  t.appendEntry(CVORXNG_Op_NegT, 0x13, 0x23, 0x33, nullptr);
  t.appendEntry(CVORXNG_Op_DeallocVar, 0x13, 0x23, 0x33, nullptr);
  t.appendEntry(100, 0x13, 0x23, 0x33, nullptr);
  CVORXNG_TapeEntryInfo neg = t.decodeEntryAt(0), dealloc = t.decodeEntryAt(16),
                        unknown = t.decodeEntryAt(32);
  EXPECT_EQ(neg.operandCount, 1);
  EXPECT_EQ(neg.a, 0x23u);
  EXPECT_EQ(neg.b, 0u);
  EXPECT_EQ(dealloc.operandCount, 0);
  EXPECT_EQ(dealloc.a, 0u);
  EXPECT_EQ(dealloc.b, 0u);
  EXPECT_EQ(unknown.operandCount, 255);
  EXPECT_EQ(unknown.a, 0x23u);
  EXPECT_EQ(unknown.b, 0x33u);
}

TEST_F(TapeInternals, SmallChunksNeverSplitAnEntryOrAPair)
{
  Tape t(32);
  for (int i = 0; i < 3; ++i) t.appendEntry(CVORXNG_Op_AddTT, 0x11, 0x21, 0x31, nullptr);
  ASSERT_EQ(t.chunks.size, 2u);
  EXPECT_EQ(t.chunkStarts[1], 32u);
  // 16 bytes are left in chunk 1: a pair opens chunk 2 instead of straddling.
  t.appendEntryPair(CVORXNG_Op_IfTrue, CVORXNG_Op_IfFalse, 0x41, 0x19, 0x21, 0x31, nullptr);
  ASSERT_EQ(t.chunks.size, 3u);
  EXPECT_EQ(t.chunkStarts[2], 48u);
  EXPECT_EQ(t.chunks[2]->used, 32u);
  EXPECT_EQ(t.decodeEntryAt(48).opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(t.decodeEntryAt(64).opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(t.decodeEntryAt(64).result, 0x41u);

  uint8_t buf[20];
  EXPECT_EQ(t.copyOpBytes(buf, sizeof buf), 80u);
}

TEST_F(TapeInternals, CheckpointOpensTheNextChunkOnlyAfterEntries)
{
  Tape t(4096);
  EXPECT_EQ(t.checkPoint(), 0u);  // on the empty first chunk: nothing opens
  EXPECT_EQ(t.checkPoints[0].firstChunk, 0u);
  for (int i = 0; i < 3; ++i) t.appendEntry(CVORXNG_Op_AddTT, 0x11, 0x21, 0x31, nullptr);
  EXPECT_EQ(t.chunks.size, 1u);
  EXPECT_EQ(t.checkPoint(), 1u);
  EXPECT_EQ(t.checkPoints[1].firstChunk, 1u);
  t.appendEntry(CVORXNG_Op_AddTT, 0x11, 0x21, 0x31, nullptr);
  ASSERT_EQ(t.chunks.size, 2u);
  EXPECT_EQ(t.chunkStarts[1], 48u);
}

TEST_F(TapeInternals, ReleasedSlotsRecycleUnlessUsedOrBehindACheckpoint)
{
  Tape t(4096);
  Tape::TakenSlot a = t.takeSlot(3);
  EXPECT_EQ(a.index, 1u);
  t.releaseSlot((a.index << 4) | 3);
  EXPECT_EQ(t.slotInfo[3][a.index].releasedAt, 1u);
  Tape::TakenSlot b = t.takeSlot(3);
  EXPECT_EQ(b.index, a.index);
  EXPECT_EQ(b.reused, 1);
  EXPECT_EQ(t.slotInfo[3][b.index].releasedAt, 0u);

  // A used slot survives its last reference.
  t.markUsed((b.index << 4) | 3, 1);
  t.releaseSlot((b.index << 4) | 3);
  EXPECT_EQ(t.slotInfo[3][b.index].releasedAt, 0u);

  // Two references: released by the second release only.
  Tape::TakenSlot c = t.takeSlot(3);
  VarIdx wc = (c.index << 4) | 3;
  t.addRef(wc);
  t.releaseSlot(wc);
  EXPECT_EQ(t.slotRefCount(wc), 1u);
  t.releaseSlot(wc);
  EXPECT_EQ(t.slotRefCount(wc), 0u);

  // Created before a checkpoint, released after it: carried, not recycled.
  Tape::TakenSlot d = t.takeSlot(1);
  t.appendEntry(CVORXNG_Op_NegT, (d.index << 4) | 1, 0x11, 0, nullptr);
  t.checkPoint();
  t.appendEntry(CVORXNG_Op_NegT, 0x21, (d.index << 4) | 1, 0, nullptr);
  t.releaseSlot((d.index << 4) | 1);
  EXPECT_EQ(t.freeSlots[1].size, 0u);
  ASSERT_EQ(t.destroyedCarried.size, 1u);
  EXPECT_EQ(t.destroyedCarried[0], (d.index << 4) | 1);
}

TEST_F(TapeInternals, RecycledCapturableSlotStartsUncaptured)
{
  Tape t(4096);
  Tape::TakenSlot a = t.takeSlot(2);
  VarIdx w = (a.index << 4) | 2;
  t.captureOperand(w, 0, 1.0);
  EXPECT_EQ(t.captured[2][a.index], 1);
  t.captureOperand(w, 0, 2.0);  // the first capture wins
  EXPECT_EQ(t.frozen[2][a.index], 1.0);
  t.slotInfo[2][a.index].state = 2;  // drop the used bit for the test
  t.releaseSlot(w);
  Tape::TakenSlot b = t.takeSlot(2);
  ASSERT_EQ(b.index, a.index);
  EXPECT_EQ(t.captured[2][b.index], 0);
}

TEST_F(TapeInternals, CaptureVariants)
{
  Tape t(4096);
  VarIdx live = (t.takeSlot(1).index << 4) | 1;
  t.captureOperand(live, 0, 5.0);
  EXPECT_EQ(t.slotInfo[1][live >> 4].state & 1, 0u);
  t.captureOperand(live, 1, 5.0);
  EXPECT_EQ(t.slotInfo[1][live >> 4].state & 1, 1u);
  EXPECT_EQ(t.frozen[1].size, 0u);

  VarIdx res = (t.takeSlot(3).index << 4) | 3;
  t.captureResult(res, 1, 9.0);
  EXPECT_EQ(t.slotInfo[3][res >> 4].state & 1, 1u);
  EXPECT_EQ(t.frozen[3].size, 0u);

  // Frozen capture of a LIVE slot only lists the value for replay.
  t.captureFrozen(live, 4.0);
  EXPECT_EQ(t.recordedValues.size, 1u);
  EXPECT_EQ(t.frozen[1].size, 0u);
  VarIdx fr = (t.takeSlot(2).index << 4) | 2;
  t.captureFrozen(fr, 6.0);
  t.captureFrozen(fr, 7.0);
  EXPECT_EQ(t.recordedValues.size, 3u);
  EXPECT_EQ(t.frozen[2][fr >> 4], 6.0);

  EXPECT_EQ(t.captureFrozenValue(live, 1.0), 0);
  EXPECT_EQ(t.captureFrozenValue((99u << 4) | 2, 1.0), 0);
  EXPECT_EQ(t.captureFrozenValue(fr, 1.0), 1);
  EXPECT_EQ(t.slotFlags[2][fr >> 4] & SlotFlags::Marked, SlotFlags::Marked);
}

TEST_F(TapeInternals, AddressMapCachesWindowsAndProbesCollidingKeys)
{
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  // Windows 4096 apart collide on their first probe; all must bind and be found.
  alignas(8) static double anchor;
  uintptr_t base = reinterpret_cast<uintptr_t>(&anchor) & ~uintptr_t(0xFFFFF);
  for (uintptr_t k = 0; k < 4; ++k) {
    void* addr = reinterpret_cast<void*>(base + (k << 32) + 8);
    rec->bindAddress(addr, 0x10 * (k + 1) | 1);
  }
  for (uintptr_t k = 0; k < 4; ++k) {
    void* addr = reinterpret_cast<void*>(base + (k << 32) + 8);
    EXPECT_EQ(AddressMap::find(rec, addr), (0x10 * (k + 1)) | 1) << k;
  }
  EXPECT_EQ(rec->addressMaps[0].pageCount, 4u);
  // A miss leaves the cache alone; an address without a page reads unbound.
  uint64_t cached = rec->addressMaps[0].lastKey;
  EXPECT_EQ(AddressMap::find(rec, reinterpret_cast<void*>(base + (uintptr_t(77) << 32))), 0u);
  EXPECT_EQ(rec->addressMaps[0].lastKey, cached);
  EXPECT_EQ(rec->addressMaps[0].pageCount, 4u);
  // Byte addresses of one word fall into different maps.
  EXPECT_EQ(AddressMap::find(rec, reinterpret_cast<void*>(base + 9)), 0u);
  for (uintptr_t k = 0; k < 4; ++k) rec->unbindAddress(reinterpret_cast<void*>(base + (k << 32) + 8));
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

TEST_F(TapeInternals, FullAddressMapFailsTheRecording)
{
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  // Fill map 0's table with fake windows so no page is mapped for them.
  static uint8_t fakePage[8];
  for (uint64_t j = 0; j < kMapEntries; ++j) {
    if (rec->addressMaps[0].entries[j].page) continue;
    rec->addressMaps[0].entries[j] = AddressMap::Entry{0xFFFFFFF000000000ull + j, fakePage};
  }
  double x = 1.0;
  EXPECT_NE(CVORXNG_MarkAsInput(&x), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_IdOverflow);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  for (uint64_t j = 0; j < kMapEntries; ++j)
    if (rec->addressMaps[0].entries[j].page == fakePage) rec->addressMaps[0].entries[j].page = nullptr;
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
}

TEST_F(TapeInternals, SlotIndexPastTheWordFailsWithOverflow)
{
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  double x = 1.0, y = 2.0, z = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  rec->tape.nextSlot[3] = kIndexLimit;
  uint64_t before = rec->tape.opBytes;
  CVORXNG_Att(&x, &y, &z);
  EXPECT_EQ(rec->tape.opBytes, before);  // no entry written
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_IdOverflow);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(AddressMap::find(rec, &z) >> 4, kIndexLimit);  // the destination is still bound
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
}

// A thread sizes a recording's slot tables from its last one, but a sealed
// tape's tables have the length and the zeroed tail they would have had on a
// fresh thread, and no capacity beyond that length.
// The slot table of a bank as a sealed tape describes it to its readers and
// its stream: the tape saved and loaded back. A sealed table may hold fewer
// records than it describes (the rest are zero).
std::vector<SlotInfo> describedSlots(CVORXNG_Tape* handle, uint32_t bank)
{
  std::vector<SlotInfo> out;
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(handle, 0, nullptr, 0);
  std::vector<uint8_t> bytes(size_t(n), 0);
  if (n == 0 || CVORXNG_Ctl_TapeSaveBytes(handle, 0, bytes.data(), n) != n) return out;
  CVORXNG_Tape* loaded = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), n);
  if (!loaded) return out;
  const GrowableArray<SlotInfo>& table = fromHandle(loaded)->slotInfo[bank];
  out.assign(table.data, table.data + table.size);
  CVORXNG_Ctl_FreeTape(loaded);
  return out;
}

// The records a sealed table holds are those it describes.
bool heldAsDescribed(const GrowableArray<SlotInfo>& held, const std::vector<SlotInfo>& described)
{
  if (held.size > described.size()) return false;
  for (uint64_t i = 1; i < held.size; ++i) {
    const SlotInfo& a = held[i];
    const SlotInfo& b = described[i];
    if (a.state != b.state || a.createdAt != b.createdAt || a.releasedAt != b.releasedAt ||
        a.reused != b.reused)
      return false;
  }
  return true;
}

TEST_F(TapeInternals, SlotTablesOwePassedRecordingsNothing)
{
  auto lengthFor = [](uint64_t highest) {
    uint64_t n = 16;
    while (n <= highest) n *= 2;
    return n;
  };
  const int inputs[] = {5000, 5000, 10, 3000, 9000, 10};
  for (int count : inputs) {
    SCOPED_TRACE(count);
    std::vector<double> v(size_t(count), 1.0);
    CVORXNG_Ctl_StartRecording();
    for (double& x : v) CVORXNG_MarkAsInputScalarNoDiff(&x);  // bank 1, slots 1 to count
    CVORXNG_Tape* handle = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(handle, nullptr);
    const GrowableArray<SlotInfo>& held = fromHandle(handle)->slotInfo[1];
    const std::vector<SlotInfo> table = describedSlots(handle, 1);
    ASSERT_EQ(table.size(), lengthFor(uint64_t(count)));
    EXPECT_EQ(held.capacity, table.size()) << "room for every record described, no more";
    EXPECT_TRUE(heldAsDescribed(held, table));
    bool tailZero = true;
    for (uint64_t i = uint64_t(count) + 1; i < table.size(); ++i)
      tailZero = tailZero && table[i].state == 0 && table[i].createdAt == 0 &&
                 table[i].releasedAt == 0 && table[i].reused == 0;
    EXPECT_TRUE(tailZero) << "records of slots never taken are zero";
    EXPECT_EQ(table[uint64_t(count)].state, 3u) << "the last input: used, one reference";
    EXPECT_EQ(fromHandle(handle)->slotCapacityHint, nullptr);
    EXPECT_EQ(fromHandle(handle)->constCacheRows, nullptr);
    // The recorder's first-growth sizes stay with the recorder: the sealed
    // tape's arrays grow as every tape's do.
    EXPECT_EQ(fromHandle(handle)->slotFlags[1].firstLog2, 0);
    EXPECT_EQ(fromHandle(handle)->chunks.firstLog2, 0);
    CVORXNG_Ctl_FreeTape(handle);
  }
}

// Slot records are written as they are reached: in memory a previous
// recording left dirty, a slot not taken yet reads as no slot while
// recording, and the sealed tape's tail up to the table's length is zero.
TEST_F(TapeInternals, SlotRecordsPastTheNextSlotReadAsZero)
{
  auto lengthFor = [](uint64_t highest) {
    uint64_t n = 16;
    while (n <= highest) n *= 2;
    return n;
  };
  const int chains[] = {6000, 3000, 5000, 40};
  for (int count : chains) {
    SCOPED_TRACE(count);
    std::vector<double> z(size_t(count), 0.0);
    double x = 1.5, y = 2.5;
    CVORXNG_Ctl_StartRecording();
    Recorder* rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
    CVORXNG_MarkAsInput(&x);
    CVORXNG_MarkAsInput(&y);
    // Every result stays bound: each add takes a fresh slot.
    for (double& r : z) CVORXNG_Att(&x, &y, &r);
    VarIdx last = AddressMap::find(rec, &z.back());
    ASSERT_NE(last, 0u);
    uint32_t bank = bankOf(last);
    uint64_t next = rec->tape.nextSlot[bank];
    EXPECT_EQ(indexOf(last) + 1, next);
    bool untakenZero = true;
    for (uint64_t i = next; i < lengthFor(next - 1); ++i)
      untakenZero = untakenZero && CVORXNG_Ctl_GetVarInfo((i << 4) | bank) == 0;
    EXPECT_TRUE(untakenZero) << "slots not taken yet have no record";
    EXPECT_EQ(CVORXNG_Ctl_GetVarInfo(last), 2u) << "one reference, not used";
    CVORXNG_Tape* handle = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(handle, nullptr);
    const GrowableArray<SlotInfo>& held = fromHandle(handle)->slotInfo[bank];
    const std::vector<SlotInfo> table = describedSlots(handle, bank);
    ASSERT_EQ(table.size(), lengthFor(next - 1));
    EXPECT_EQ(held.capacity, table.size()) << "room for every record described, no more";
    EXPECT_TRUE(heldAsDescribed(held, table));
    bool tailZero = true;
    for (uint64_t i = next; i < table.size(); ++i)
      tailZero = tailZero && table[i].state == 0 && table[i].createdAt == 0 &&
                 table[i].releasedAt == 0 && table[i].reused == 0;
    EXPECT_TRUE(tailZero) << "records of slots never taken are zero";
    EXPECT_EQ(table[next - 1].createdAt, fromHandle(handle)->opBytes - 16);
    CVORXNG_Ctl_FreeTape(handle);
  }
}

// An input mark writes its slot's record itself when the address is unbound
// in a window its map keeps at hand and the table holds the record, and
// takes the general road otherwise (another window, a bound address, a
// table or flag array that grows). Every road must leave the same: the next
// slot of the bank, used with one reference, created at the mark's
// position, flagged Marked, bound at the address; a rebound address's old
// slot keeps its use but loses the reference (an input's slot is kept).
TEST_F(TapeInternals, InputMarksLeaveTheSameRecordOnEveryRoad)
{
  // Two windows of the same address map: doubles exactly 1 MiB apart.
  constexpr size_t kApart = (size_t(1) << 20) / sizeof(double);
  constexpr int kMarks = 3000;  // past several growths of the tables
  std::vector<double> storage(2 * kApart + kMarks, 1.0);
  double x = 2.0;
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  CVORXNG_MarkAsInput(&x);
  struct Road {
    const char* name;
    int every;   // every how many marks
    bool apart;  // in the other window
    bool again;  // the address marked a second time
    bool entry;  // an entry (on the stack's window) before the mark
  };
  const Road roads[] = {
      {"same window", 1, false, false, false},
      {"after an entry", 2, false, false, true},
      {"other window", 3, true, false, false},
      {"bound address", 5, false, true, false},
      {"other window after an entry", 7, true, false, true},
  };
  for (int k = 0; k < kMarks; ++k) {
    // The first thousand marks all in one window: its arrays' growths meet
    // the mark's own road; then the roads in turn.
    const Road* road = &roads[0];
    for (const Road& r : roads)
      if (k >= 1000 && k % r.every == 0) road = &r;
    SCOPED_TRACE(road->name);
    SCOPED_TRACE(k);
    double* addr = &storage[size_t(k) + (road->apart ? kApart : 0)];
    uint64_t old = road->again ? CVORXNG_MarkAsInput(addr) : 0;
    double r = 0.0;
    if (road->entry) CVORXNG_Att(&x, &x, &r);
    uint64_t at = rec->tape.opBytes;
    uint64_t next = rec->tape.nextSlot[7];
    uint64_t w = CVORXNG_MarkAsInput(addr);
    ASSERT_EQ(w, (next << 4) | 7) << "the counter's slot, not a free one";
    ASSERT_EQ(AddressMap::find(rec, addr), w);
    const SlotInfo& info = rec->tape.slotInfo[7][indexOf(w)];
    ASSERT_EQ(info.state, 3u) << "used, one reference";
    ASSERT_EQ(info.createdAt, at);
    ASSERT_EQ(info.releasedAt, 0u);
    ASSERT_EQ(info.reused, 0);
    ASSERT_LT(indexOf(w), rec->tape.slotFlags[7].size);
    ASSERT_EQ(rec->tape.slotFlags[7][indexOf(w)], SlotFlags::Marked);
    if (old) {
      const SlotInfo& gone = rec->tape.slotInfo[7][indexOf(old)];
      ASSERT_EQ(gone.state, 1u) << "the old input stays used, without its reference";
      ASSERT_EQ(gone.releasedAt, 0u) << "an input's slot is kept, not released";
    }
    if (road->entry) CVORXNG_VarDestructor(&r);
  }
  CVORXNG_Tape* handle = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(handle, nullptr);
  CVORXNG_Ctl_FreeTape(handle);
}

// The constant index starts as long as the thread's last recording left it;
// that saves rebuilds but must not change a pool index: recordings of
// several sizes, each using its constants twice (the second use a lookup),
// number them by first use and hold each once, whatever came before.
TEST_F(TapeInternals, ConstantIndexSizedFromTheLastRecordingNumbersAsAGrownOne)
{
  const int counts[] = {700, 20, 3000, 3000, 5};
  uint64_t lastLength = 0;
  for (int count : counts) {
    SCOPED_TRACE(count);
    double x = 1.0, d = 0.0;
    CVORXNG_Ctl_StartRecording();
    Recorder* rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->tape.poolIndexHint, lastLength);
    CVORXNG_MarkAsInputScalar(&x);
    auto value = [](int i) { return 0.5 + i * 0.25; };
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < count; ++i) CVORXNG_Atc(&x, &d, value(i));
    const uint64_t length = rec->tape.poolIndex.size;
    EXPECT_GE(length, lastLength) << "the first intern made the index this long";
    EXPECT_GE(length, 2 * uint64_t(count) + 2) << "the index stays at most half full";
    CVORXNG_Tape* handle = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(handle, nullptr);
    const Tape* t = fromHandle(handle);
    ASSERT_EQ(t->constants.size, uint64_t(count) + 1);
    for (int i = 0; i < count; ++i) ASSERT_EQ(t->constants[uint64_t(i) + 1], doubleBits(value(i)));
    ASSERT_EQ(CVORXNG_Ctl_TapeSize(handle), 2 * uint64_t(count));
    for (int k = 0; k < 2 * count; ++k) {
      CVORXNG_TapeEntryInfo e;
      ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(handle, uint64_t(k), &e));
      ASSERT_EQ(e.b >> 4, uint64_t(k % count) + 1) << "entry " << k;
    }
    EXPECT_EQ(t->poolIndex.size, 0u) << "a sealed tape keeps no index";
    EXPECT_EQ(t->poolIndexHint, 0u);
    CVORXNG_Ctl_FreeTape(handle);
    lastLength = length;
  }
}

// The arrays a recording grows start as large as the thread's last
// recording left them, within a bound of storage: a recording of the same
// size then never moves them, a smaller one after a huge one asks for no
// more than the bound, and the tape holds the same elements either way.
TEST_F(TapeInternals, GrownArraysStartAsLargeAsTheLastRecordingLeftThem)
{
  struct Case {
    int constants, checkpoints;  // a checkpoint after every `checkpoints` constants
    uint64_t constantsAtStart, checkpointsAtStart;  // capacities after the start
  };
  // 8 KiB of constants per 1,024, 152 bytes per checkpoint: the bound, 64
  // KiB, holds 8,192 constants and 256 checkpoints (the largest power of 2).
  const Case cases[] = {
      {1000, 25, 0, 0},        // 40 checkpoints (after what earlier tests left: not checked)
      {1000, 25, 1024, 64},    // then as large as the last one's
      {20000, 33, 1024, 64},   // 607 checkpoints
      {10, 1, 8192, 256},      // bounded
      {10, 1, 16, 16},         // and small again after a small one
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constants);
    double x = 1.0, d = 0.0;
    CVORXNG_Ctl_StartRecording();
    Recorder* rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
    Tape& t = rec->tape;
    if (!first) {
      EXPECT_EQ(t.constants.capacity, c.constantsAtStart);
      EXPECT_EQ(t.checkPoints.firstCapacity(), c.checkpointsAtStart);
    }
    const uint64_t* constantsAtStart = t.constants.data;
    CVORXNG_MarkAsInputScalar(&x);
    for (int i = 0; i < c.constants; ++i) {
      CVORXNG_Atc(&x, &d, 0.5 + i * 0.25);
      if (i % c.checkpoints == 0) CVORXNG_CheckPoint();
    }
    const bool moved = t.constants.data != constantsAtStart;
    if (!first && c.constantsAtStart >= uint64_t(c.constants) + 1)
      EXPECT_FALSE(moved) << "a recording within the hint never moves its constants";
    CVORXNG_Tape* handle = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(handle, nullptr);
    const Tape* sealed = fromHandle(handle);
    ASSERT_EQ(sealed->constants.size, uint64_t(c.constants) + 1);
    for (int i = 0; i < c.constants; ++i)
      ASSERT_EQ(sealed->constants[uint64_t(i) + 1], doubleBits(0.5 + i * 0.25));
    EXPECT_EQ(sealed->checkPoints.size, uint64_t(c.constants + c.checkpoints - 1) / c.checkpoints);
    CVORXNG_Ctl_FreeTape(handle);
    first = false;
  }
}

// Sealing copies each chunk that uses little of its storage to a block of
// its used size. A thread that records and frees a tape per call gets those
// blocks back for its next sealing (the heap would trim and fault them in
// again every time), and a tape freed on another thread is no less freed.
TEST_F(TapeInternals, TrimmedChunkCopiesComeBackToTheRecordingThread)
{
  auto recordSegments = [](double scale) {
    double x = 1.0, y = 0.0;
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInputScalar(&x);
    for (int segment = 0; segment < 6; ++segment) {
      for (int k = 0; k <= segment; ++k) CVORXNG_Mtc(&x, &y, scale + k);
      CVORXNG_CheckPoint();
    }
    return CVORXNG_Ctl_StopRecording();
  };
  auto trimmedBlocks = [](CVORXNG_Tape* handle) {
    std::set<const uint8_t*> out;
    const Tape* t = fromHandle(handle);
    for (uint64_t i = 0; i < t->chunks.size; ++i) {
      const OpChunk* c = t->chunks[i];
      EXPECT_EQ(c->capacity, c->used) << "chunk " << i << " keeps only its used bytes";
      if (c->data) out.insert(c->data);
    }
    return out;
  };
  CVORXNG_Tape* first = recordSegments(2.0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(fromHandle(first)->chunks.size, 6u);
  std::set<const uint8_t*> before = trimmedBlocks(first);
  ASSERT_EQ(before.size(), 6u);
  std::vector<uint64_t> sizes;
  for (uint64_t i = 0; i < fromHandle(first)->chunks.size; ++i)
    sizes.push_back(fromHandle(first)->chunks[i]->used);
  CVORXNG_Ctl_FreeTape(first);
  // Blocks the heap gave back would go to the next allocations of their sizes.
  std::vector<void*> others;
  for (uint64_t n : sizes) others.push_back(std::malloc(n));

  CVORXNG_Tape* second = recordSegments(3.0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(trimmedBlocks(second), before) << "the same blocks, in use again";
  for (uint64_t k = 0; k < CVORXNG_Ctl_TapeSize(second); ++k) {
    CVORXNG_TapeEntryInfo e;
    ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(second, k, &e));
    EXPECT_NE(e.b, 0u) << "entry " << k << " survived the copy";
  }
  for (void* p : others) std::free(p);
  std::thread other([second] { CVORXNG_Ctl_FreeTape(second); });
  other.join();
}

// A spare shadow page goes back to the window it served: the pieces that a
// stop clears are then those of that window, not of every window the page
// served. Two windows bound in one order, then in the other, keep their
// pages, and a page comes back zeroed.
TEST_F(TapeInternals, SparePagesServeTheirWindowsAgain)
{
  std::vector<double> block((size_t(3) << 20) / sizeof(double), 1.0);
  double* a = &block[0];
  double* b = &block[(size_t(2) << 20) / sizeof(double)];  // two windows further
  auto pageOf = [](Recorder* rec, const double* p) {
    uintptr_t u = reinterpret_cast<uintptr_t>(p);
    return rec->addressMaps[u & 7].findPage(u >> 20);
  };
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  CVORXNG_MarkAsInputScalar(a);
  CVORXNG_MarkAsInputScalar(b);
  uint8_t* pageA = pageOf(rec, a);
  uint8_t* pageB = pageOf(rec, b);
  ASSERT_NE(pageA, nullptr);
  ASSERT_NE(pageB, nullptr);
  ASSERT_NE(pageA, pageB);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CVORXNG_Ctl_StartRecording();
    rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(AddressMap::find(rec, a), 0u) << "the page came back zeroed";
    EXPECT_EQ(AddressMap::find(rec, b), 0u);
    CVORXNG_MarkAsInputScalar(round == 0 ? a : b);
    CVORXNG_MarkAsInputScalar(round == 0 ? b : a);
    EXPECT_EQ(pageOf(rec, a), pageA);
    EXPECT_EQ(pageOf(rec, b), pageB);
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }
}

// Whatever writes a binding into a page (marking, the quick and the full
// sequence of the recorders, assignment; a cell at either end of the page;
// bytes of a bool in another map) marks its piece, and the page comes back
// wholly zero at the next start.
TEST_F(TapeInternals, SparePagesComeBackWhollyZero)
{
  std::vector<double> block((size_t(3) << 20) / sizeof(double), 1.0);
  const uintptr_t window =
      (reinterpret_cast<uintptr_t>(block.data()) + kShadowPageBytes - 1) & ~(kShadowPageBytes - 1);
  auto at = [&](uint64_t piece, uint64_t word) {
    return reinterpret_cast<double*>(window + piece * kPieceBytes + word * 8);
  };
  double* x = at(1, 3);
  CVORXNG_Ctl_StartRecording();
  Recorder* rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  CVORXNG_MarkAsInputScalar(x);
  CVORXNG_MarkAsInputScalar(at(0, 0));
  CVORXNG_Att(x, x, at(7, 100));
  double* last = at(kPiecesPerPage - 1, kPieceBytes / 8 - 1);  // the page's last cell
  CVORXNG_Mtt(x, at(7, 100), last);
  CVORXNG_Et(x, at(30, 9));
  CVORXNG_Atan2tt(x, x, at(64, 1));
  CVORXNG_Assign(x, at(200, 17), 0);
  CVORXNG_Assign(at(7, 100), at(201, 0), 1);
  unsigned char* flag = reinterpret_cast<unsigned char*>(at(90, 4)) + 3;
  CVORXNG_BoolMarkAsInputScalar(flag);
  EXPECT_NE(AddressMap::find(rec, last), 0u);
  EXPECT_NE(AddressMap::find(rec, at(64, 1)), 0u);
  EXPECT_NE(AddressMap::find(rec, at(201, 0)), 0u);
  EXPECT_NE(AddressMap::find(rec, flag), 0u);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), 0);

  CVORXNG_Ctl_StartRecording();
  rec = tls.recorder;
  ASSERT_NE(rec, nullptr);
  ASSERT_GE(rec->sparePageCount, 2u);
  for (uint32_t i = 0; i < rec->sparePageCount; ++i) {
    const uint8_t* page = rec->sparePages[i];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % kShadowPageBytes, 0u);
    size_t dirty = 0;
    for (size_t b = 0; b < kShadowPageBytes; ++b) dirty += page[b] != 0;
    for (size_t m = 0; m < kMarksBytes; ++m) dirty += (page - kMarksBytes)[m] != 0;
    EXPECT_EQ(dirty, 0u) << "spare page " << i;
  }
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

// The blocks a thread keeps are bounded, and the oldest go first: after many
// blocks of sizes nobody asks for again, the block just given back is still
// kept for the next request of its size.
TEST_F(TapeInternals, SpareBlocksMakeRoomForTheNewestOne)
{
  for (size_t n = 1; n <= 300; ++n) memFreeLarge(memAllocLarge(n * 16 + 7), n * 16 + 7, 16);
  void* kept = memAllocLarge(4000);
  ASSERT_NE(kept, nullptr);
  memFreeLarge(kept, 4000, 4000);
  void* heapReuse = memAlloc(4000);  // takes the block if the heap had it back
  void* again = memAllocLarge(4000);
  EXPECT_EQ(again, kept);
  EXPECT_NE(heapReuse, kept);
  memFree(heapReuse);
  memFree(again);
}

// A tape freed while its thread ends, after the thread's spare blocks are
// gone (a thread-local made before them is destroyed after them), frees its
// chunks at once instead of keeping them in a list that no longer exists.
struct TapeKeptUntilThreadEnd {
  CVORXNG_Tape* tape = nullptr;
  ~TapeKeptUntilThreadEnd() { CVORXNG_Ctl_FreeTape(tape); }
};
thread_local TapeKeptUntilThreadEnd keptTape;

TEST_F(TapeInternals, TapeFreedAfterTheThreadsSpareBlocksIsFreedAtOnce)
{
  std::thread worker([] {
    keptTape.tape = nullptr;  // made first, so destroyed last
    double x = 1.0, y = 0.0;
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInputScalar(&x);
    for (int k = 0; k < 3; ++k) {
      CVORXNG_Mtc(&x, &y, 2.0 + k);
      CVORXNG_CheckPoint();
    }
    keptTape.tape = CVORXNG_Ctl_StopRecording();  // sealing made the spare list
    EXPECT_NE(keptTape.tape, nullptr);
  });
  worker.join();
}

}  // namespace
