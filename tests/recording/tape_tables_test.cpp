// The derived tables of a tape, the integer-constant check, the rebuild's
// first checks and the debugger map's slot limit, seen from inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "recording/debugger_map.h"
#include "recording/tape.h"
#include "recording/tape_tables.h"

using namespace vorxNG;

namespace {

struct TapeTables : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
  }
};

std::vector<uint64_t> createdIn(Tape& t, uint64_t segment)
{
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < t.segStateCreatedCount(segment); ++i)
    out.push_back(t.segStateCreatedAt(segment, i));
  return out;
}

VarIdx slot(Tape& t, uint32_t bank) { return (t.newSlot(bank) << 4) | bank; }

TEST_F(TapeTables, SegmentsOwnTheSlotsTheirCheckpointCountersSeparate)
{
  Tape t(256);
  // Inputs marked before the first checkpoint belong to segment 0 although
  // no entry separates them from it.
  VarIdx x = slot(t, 3), y = slot(t, 1);
  t.checkPoint();
  VarIdx z = slot(t, 3);
  t.appendEntry(CVORXNG_Op_MulTT, z, x, y, nullptr);
  // Two checkpoints in a row leave an empty segment between them.
  t.checkPoint();
  t.checkPoint();
  VarIdx u = slot(t, 1);
  t.appendEntry(CVORXNG_Op_NegT, u, z, 0, nullptr);
  // A checkpoint after the last entry makes an empty last segment.
  t.checkPoint();

  ASSERT_EQ(t.checkPoints.size, 4u);
  EXPECT_EQ(t.segStateTable, nullptr);  // built on first demand
  EXPECT_EQ(createdIn(t, 0), (std::vector<uint64_t>{y, x}));  // bank order
  EXPECT_EQ(createdIn(t, 1), (std::vector<uint64_t>{z}));
  EXPECT_EQ(createdIn(t, 2), (std::vector<uint64_t>{}));
  EXPECT_EQ(createdIn(t, 3), (std::vector<uint64_t>{u}));
  EXPECT_EQ(createdIn(t, 4), (std::vector<uint64_t>{}));
  EXPECT_EQ(t.segStateCreatedCount(5), 0u);
  EXPECT_EQ(t.segStateCreatedAt(5, 0), 0u);

  SegStateTable* table = t.ensureSegStateTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->offsets.size, 6u);
  EXPECT_EQ(table->offsets[5], 4u);
  EXPECT_EQ(t.ensureSegStateTable(), table);
}

TEST_F(TapeTables, RecycledSlotsStayInTheSegmentThatCreatedThem)
{
  Tape t(256);
  VarIdx a = slot(t, 3);
  t.checkPoint();
  VarIdx b = slot(t, 3);
  t.appendEntry(CVORXNG_Op_NegT, b, a, 0, nullptr);
  t.releaseSlot(b);  // released after the checkpoint: recycled within segment 1
  Tape::TakenSlot again = t.takeSlot(3);
  EXPECT_EQ(again.reused, 1);
  EXPECT_EQ(again.index, b >> 4);
  t.appendEntry(CVORXNG_Op_NegT, b, a, 0, nullptr);
  EXPECT_EQ(createdIn(t, 0), (std::vector<uint64_t>{a}));
  EXPECT_EQ(createdIn(t, 1), (std::vector<uint64_t>{b}));
}

// The handles' destructor frees a slot that was not carried over the last
// checkpoint without the slow road; both must leave the same carried list,
// free lists, slot records and print-mark ends, in every case of a release.
// The destructor passes whole handles: its road gets each word with session
// bits above it, which must change nothing.
TEST_F(TapeTables, TheDestructorsReleaseLeavesWhatTheSlowRoadLeaves)
{
  struct After {
    std::vector<uint64_t> carried, free1, free3, to;
    std::vector<SlotInfo> slots;
  };
  constexpr uint64_t kSessionBits = uint64_t(0x2A) << 40;
  uint64_t belowFloor = 0;
  auto run = [&belowFloor](bool carriedInline) {
    Tape t(256);
    auto release = [&](VarIdx w) {
      if (carriedInline) t.releaseSlot<true>(w | kSessionBits);
      else t.releaseSlot<false>(w);
    };
    VarIdx a = slot(t, 3), b = slot(t, 3), c = slot(t, 1), p = slot(t, 3);
    t.appendEntry(CVORXNG_Op_AddTT, c, a, b, nullptr);
    release(c);  // no checkpoint yet
    VarIdx n = slot(t, 1);
    t.appendEntry(CVORXNG_Op_NegT, n, a, 0, nullptr);
    // Taken at the checkpoint's own position, before it: not carried, and
    // below the slot floor, so never given back to the free list.
    VarIdx q = slot(t, 3);
    belowFloor = q >> 4;
    t.checkPoint();
    VarIdx d = slot(t, 3);  // created at the checkpoint: not carried
    t.appendEntry(CVORXNG_Op_AddTT, d, a, b, nullptr);
    VarIdx e = slot(t, 3);
    t.appendEntry(CVORXNG_Op_MulTT, e, d, a, nullptr);
    t.addRef(a);
    release(a);  // a reference left
    release(a);  // carried
    release(q);
    release(d);
    release(d);  // once too often: nothing
    release(n);  // carried, bank 1
    t.checkPoint();
    release(e);  // carried over the second checkpoint
    VarIdx f = slot(t, 3);
    t.appendEntry(CVORXNG_Op_NegT, f, b, 0, nullptr);
    release(f);
    t.addPrintMark(p, "p", nullptr);
    release(b);  // with print marks: the slow road in both
    release(p);
    release(VarIdx(3));  // a constant's word and one past the table: nothing
    release((VarIdx(900) << 4) | 3);
    After out;
    out.carried.assign(t.destroyedCarried.data, t.destroyedCarried.data + t.destroyedCarried.size);
    out.free1.assign(t.freeSlots[1].data, t.freeSlots[1].data + t.freeSlots[1].size);
    out.free3.assign(t.freeSlots[3].data, t.freeSlots[3].data + t.freeSlots[3].size);
    for (uint64_t i = 0; i < t.printMarks.size; ++i) out.to.push_back(t.printMarks[i].to);
    for (uint32_t bank : {1u, 3u})
      for (uint64_t i = 0; i < t.slotInfo[bank].size; ++i) out.slots.push_back(t.slotInfo[bank][i]);
    return out;
  };
  After slow = run(false), quick = run(true);
  // Carried: a, n, b and p (made before the first checkpoint) and e (made
  // before the second); d and f were made at the checkpoint before their
  // release.
  ASSERT_EQ(slow.carried.size(), 5u);
  EXPECT_EQ(quick.carried, slow.carried);
  EXPECT_EQ(quick.free1, slow.free1);
  EXPECT_EQ(quick.free3, slow.free3);
  EXPECT_EQ(std::count(slow.free3.begin(), slow.free3.end(), belowFloor), 0);
  EXPECT_EQ(quick.to, slow.to);
  ASSERT_EQ(quick.slots.size(), slow.slots.size());
  for (size_t i = 0; i < slow.slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(quick.slots[i].state, slow.slots[i].state);
    EXPECT_EQ(quick.slots[i].createdAt, slow.slots[i].createdAt);
    EXPECT_EQ(quick.slots[i].releasedAt, slow.slots[i].releasedAt);
  }
}

TEST_F(TapeTables, DestroyedCarriedSlotsAreCutByTheCheckpointCounts)
{
  Tape t(256);
  VarIdx a = slot(t, 3), b = slot(t, 3), c = slot(t, 3);
  t.appendEntry(CVORXNG_Op_AddTT, c, a, b, nullptr);
  t.checkPoint();
  t.appendEntry(CVORXNG_Op_AddTT, c, a, b, nullptr);
  t.releaseSlot(a);
  t.checkPoint();
  t.appendEntry(CVORXNG_Op_AddTT, c, c, b, nullptr);
  t.releaseSlot(b);
  t.releaseSlot(c);
  ASSERT_EQ(t.destroyedCarried.size, 3u);
  const CVORXNG_Tape* h = toHandle(&t);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 1), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(h, 1, 0), a);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 2), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(h, 2, 0), b);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(h, 2, 1), c);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(h, 2, 2), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 3), 0u);

  // Counts that do not fit the list (a damaged loaded tape) read nothing past it.
  t.checkPoints[0].destroyedCount = 9;
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 0), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(h, 1), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(h, 0, 3), 0u);
}

TEST_F(TapeTables, PlaneConversions)
{
  Tape t(256);
  const uint64_t words[] = {(uint64_t(1) << 32) + 5, doubleBits(1.5), doubleBits(-2.0),
                            doubleBits(1e39), doubleBits(-DBL_MAX), doubleBits(NAN),
                            doubleBits(double(FLT_MAX)), doubleBits(0x1.fffffefp127)};
  for (uint64_t w : words) t.constants.push(w);
  t.frozen[6].resize(3, 0.0);
  EXPECT_EQ(t.planeTable, nullptr);  // built on first demand
  t.frozen[6][2] = 1.0 / 3.0;
  const float* f = t.f32ConstPlane();
  const int32_t* i = t.i32ConstPlane();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i[1], 5);  // the low half of 2^32 + 5
  EXPECT_EQ(i[2], 0);  // the low half of 1.5's pattern
  EXPECT_EQ(f[2], 1.5f);
  EXPECT_EQ(f[3], -2.0f);
  EXPECT_EQ(f[4], INFINITY);
  EXPECT_EQ(f[5], -INFINITY);
  EXPECT_TRUE(std::isnan(f[6]));
  EXPECT_EQ(f[7], FLT_MAX);
  EXPECT_EQ(f[8], FLT_MAX);  // below the rounding midpoint
  EXPECT_EQ(t.f32FrozenPlane(6)[2], 1.0f / 3.0f);
  EXPECT_EQ(t.f32FrozenPlane(2), nullptr);
  EXPECT_EQ(t.f32FrozenPlane(16), nullptr);
}

TEST_F(TapeTables, ConcurrentBuildersPublishOneTable)
{
  for (int round = 0; round < 20; ++round) {
    Tape t(256);
    for (int k = 0; k < 50; ++k) slot(t, 3);
    t.poolConstant(doubleBits(2.0));
    PlaneTable* planes[4];
    SegStateTable* states[4];
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
      threads.emplace_back([&, k] {
        planes[k] = t.ensurePlaneTable();
        states[k] = t.ensureSegStateTable();
      });
    for (std::thread& th : threads) th.join();
    for (int k = 1; k < 4; ++k) {
      EXPECT_EQ(planes[k], planes[0]);
      EXPECT_EQ(states[k], states[0]);
    }
    EXPECT_EQ(t.segStateCreatedCount(0), 50u);
  }
}

TEST_F(TapeTables, AFailedBuildPublishesNothingAndIsRetried)
{
  for (int64_t n = 0; n < 4; ++n) {
    Tape t(256);
    slot(t, 1);
    t.poolConstant(doubleBits(2.0));
    t.frozen[2].resize(2, 0.5);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    SegStateTable* s = t.ensureSegStateTable();
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (!s) {
      EXPECT_EQ(t.segStateTable, nullptr);
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
    }
    EXPECT_EQ(t.segStateCreatedCount(0), 1u);

    CVORXNG_Ctl_Test_FailAllocation(n);
    PlaneTable* p = t.ensurePlaneTable();
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (!p) EXPECT_EQ(t.planeTable, nullptr);
    ASSERT_NE(t.f32FrozenPlane(2), nullptr);
    EXPECT_EQ(t.f32FrozenPlane(2)[1], 0.5f);
  }
}

TEST_F(TapeTables, IntegerConstantsOfLiveIntegerEntriesMustFit32Bits)
{
  Tape t(256);
  uint64_t big = t.poolConstant(3000000000ull);
  uint64_t negative = t.poolConstant(uint64_t(-5));
  VarIdx liveInt = 0x1B, frozenInt = 0x1A;
  const CVORXNG_Tape* h = toHandle(&t);
  uint64_t bad = 0;

  t.appendEntry(CVORXNG_Op_iIntAdd, liveInt, liveInt, negative << 4, nullptr);
  t.appendEntry(CVORXNG_Op_iIntMul, frozenInt, frozenInt, big << 4, nullptr);  // not LIVE
  t.appendEntry(CVORXNG_Op_iIntRound, liveInt, big << 4, 0, nullptr);           // not examined
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(h, &bad), 1);
  t.appendEntry(CVORXNG_Op_iIntCmpLT, liveInt, liveInt, big << 4, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(h, &bad), 0);
  EXPECT_EQ(bad, big);
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(h, nullptr), 0);
}

TEST_F(TapeTables, IntegerArraysAreCheckedElementByElement)
{
  struct Case {
    uint32_t op;
    uint8_t kind;
    std::vector<uint64_t> payload;
    int fits;
    uint64_t badElement;  // payload position of the offending word
  } cases[] = {
      {CVORXNG_Op_ArrayGetI0, 0, {1, uint64_t(-7), 3}, 1, 0},
      {CVORXNG_Op_ArrayGetI0, 0, {1, 1ull << 31, 3}, 0, 1},
      // Pairs {slot word, value}: kind 2 checks every value.
      {CVORXNG_Op_ArrayGetI2, 2, {1ull << 40, 4, 1ull << 41, 5}, 1, 0},
      {CVORXNG_Op_ArrayGetI2, 2, {0x1A, 4, 0x2A, 1ull << 35}, 0, 3},
      // Kind 4: LIVE elements are slots; only the passive ones' values count.
      {CVORXNG_Op_ArrayGetI4, 4, {0x1000000011, 1ull << 40, 0x10, 9}, 1, 0},
      {CVORXNG_Op_ArrayGetI4, 4, {0x1000000011, 1, 0x10, 1ull << 40}, 0, 3},
  };
  for (const Case& c : cases) {
    Tape t(256);
    uint64_t number = t.poolConstant(0);  // array number 0
    uint64_t first = t.constants.size;
    for (uint64_t w : c.payload) t.constants.push(w);
    uint64_t n = c.kind == 0 ? c.payload.size() : c.payload.size() / 2;
    t.constArrays.push(ConstArrayInfo{c.kind, first, n});
    t.appendEntry(c.op, 0x1B, 0x2B, number << 4, nullptr);
    uint64_t bad = ~uint64_t(0);
    EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(toHandle(&t), &bad), c.fits) << c.op;
    if (!c.fits) EXPECT_EQ(bad, first + c.badElement) << c.op;

    // A record that claims more elements than the pool holds reads only the pool.
    t.constArrays[0].count = uint64_t(1) << 60;
    CVORXNG_Ctl_TapeIntConstsFitInt32(toHandle(&t), &bad);

    CVORXNG_ConstArrayInfo info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(CVORXNG_Ctl_TapeArrayInfo(toHandle(&t), 0, &info), 1);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.reserved[0], 0xEE);  // bytes 1-7 are not written
    EXPECT_EQ(info.first, first);
    EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(toHandle(&t), 1, &info), 0);
    EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(toHandle(&t), 0, nullptr), 0);
  }
}

TEST_F(TapeTables, RebuildRefusesPartialEntriesBeforeTouchingTheTape)
{
  Tape* t = Tape::createEmpty();
  ASSERT_NE(t, nullptr);
  uint8_t ops[32] = {};
  uint64_t capacity = t->chunks[0]->capacity;
  EXPECT_EQ(t->fromArrays(ops, 20, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(t->chunks[0]->capacity, capacity);
  EXPECT_EQ(t->constants.size, 1u);
  EXPECT_EQ(t->rebuilt, 0);
  CVORXNG_Ctl_FreeTape(toHandle(t));

  // A tape whose first chunk could not be allocated is not filled.
  CVORXNG_Ctl_Test_FailAllocation(3);
  t = Tape::createEmpty();
  CVORXNG_Ctl_Test_FailAllocation(-1);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->currentChunk, nullptr);
  EXPECT_EQ(t->fromArrays(ops, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  CVORXNG_Ctl_FreeTape(toHandle(t));
}

TEST_F(TapeTables, ThreadsPastTheLastDebuggerSlotRecordWithoutOne)
{
  auto recordOnce = [] {
    CVORXNG_Ctl_StartRecording();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  };
  while (__atomic_load_n(&dbgPtrMapClaimed, __ATOMIC_ACQUIRE) < kDbgPtrMapSlotCount)
    std::thread(recordOnce).join();
  uint32_t* soleWhileRecording = reinterpret_cast<uint32_t*>(1);
  void* entry = nullptr;
  int32_t slotless = -1;
  std::thread([&] {
    CVORXNG_Ctl_StartRecording();
    soleWhileRecording = __atomic_load_n(&CVORXNG_dbg_ptr_map_sole, __ATOMIC_ACQUIRE);
    entry = tls.dbgEntry;
    slotless = dbgPtrMapSlotless;
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }).join();
  EXPECT_EQ(soleWhileRecording, nullptr);
  EXPECT_EQ(entry, reinterpret_cast<void*>(1));
  EXPECT_EQ(slotless, 1);
  EXPECT_EQ(dbgPtrMapSlotless, 0);
  EXPECT_EQ(dbgPtrMapClaimed, kDbgPtrMapSlotCount);
  uint32_t listed = 0;
  for (CVORXNG_DbgPtrMapEntry* e = CVORXNG_dbg_ptr_map_head; e; e = e->next) ++listed;
  EXPECT_EQ(listed, kDbgPtrMapSlotCount);
}

}  // namespace
