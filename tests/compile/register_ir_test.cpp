// The register IR: lowering of hand-built tapes whose register words are
// worked out by hand, exact resolution back to slot words, register-file
// pressure, site keys and the compact byte form.
#include <gtest/gtest.h>

#include <vector>

#include "compile/register_ir.h"
#include "replay/hand_tape.h"

using handtape::HandTape;
using vorxNG::GrowableArray;
using vorxNG::RegIrOp;
using vorxNG::RegIrStats;
using vorxNG::VarIdx;

namespace {

constexpr uint32_t D = 7;

uint64_t regWord(uint64_t reg, int64_t delta, uint64_t bank)
{
  return (reg << 54) | ((uint64_t(delta) & ((uint64_t(1) << 50) - 1)) << 4) | bank;
}

int64_t idx(VarIdx w) { return int64_t(w >> 4); }

struct Entry {
  uint64_t r, a, b;
};

std::vector<Entry> entriesOf(HandTape& h)
{
  std::vector<Entry> e;
  for (uint64_t pos = 0; pos < h.t.opBytes; pos += 16) {
    CVORXNG_TapeEntryInfo info;
    uint64_t next;
    EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(h.handle(), pos, &info, &next), 1);
    e.push_back({info.result, info.a, info.b});
  }
  return e;
}

void expectResolvesBack(HandTape& h, const GrowableArray<RegIrOp>& lowered)
{
  GrowableArray<RegIrOp> resolved;
  vorxNG::resolveRegIr(lowered, resolved);
  std::vector<Entry> e = entriesOf(h);
  ASSERT_EQ(resolved.size, e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(resolved[i].result, e[i].r) << "entry " << i;
    EXPECT_EQ(resolved[i].a, e[i].a) << "entry " << i;
    EXPECT_EQ(resolved[i].b, e[i].b) << "entry " << i;
    EXPECT_EQ(resolved[i].opcode, lowered[i].opcode);
    EXPECT_EQ(resolved[i].source, lowered[i].source);
  }
}

TEST(RegisterIr, LowersAHandTapeToTheWordsWorkedOutByHand)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), r0 = h.slot(D), r1 = h.slot(D), r2 = h.slot(D);
  VarIdx k = h.constant(2.5);
  h.op(CVORXNG_Op_AddTT, r0, x, y);   // key: opcode 0 (no site)
  h.op(CVORXNG_Op_AddTT, r1, x, r0);  // same key: same registers, deltas from the last slots
  h.op(CVORXNG_Op_MulTT, r2, r1, k);  // key 2: three new registers
  h.op(CVORXNG_Op_DeallocVar, r0, 0, 0);
  GrowableArray<RegIrOp> ops;
  RegIrStats stats;
  vorxNG::lowerTapeToRegIr(&h.t, ops, 64, &stats);
  ASSERT_EQ(ops.size, 4u);
  EXPECT_EQ(ops[0].operandCount, 2);
  EXPECT_EQ(ops[0].result, regWord(1, idx(r0), D));
  EXPECT_EQ(ops[0].a, regWord(2, idx(x), D));
  EXPECT_EQ(ops[0].b, regWord(3, idx(y), D));
  EXPECT_EQ(ops[1].result, regWord(1, idx(r1) - idx(r0), D));
  EXPECT_EQ(ops[1].a, regWord(2, 0, D));
  EXPECT_EQ(ops[1].b, regWord(3, idx(r0) - idx(y), D));
  EXPECT_EQ(ops[2].result, regWord(4, idx(r2), D));
  EXPECT_EQ(ops[2].a, regWord(5, idx(r1), D));
  EXPECT_EQ(ops[2].b, regWord(6, idx(k), 0));
  // DeallocVar has no operands: one word, under its own key.
  EXPECT_EQ(ops[3].opcode, CVORXNG_Op_DeallocVar);
  EXPECT_EQ(ops[3].operandCount, 0);
  EXPECT_EQ(ops[3].result, regWord(7, idx(r0), D));
  EXPECT_EQ(ops[3].a, 0u);
  EXPECT_EQ(ops[3].b, 0u);
  EXPECT_EQ(stats.evictions, 0u);
  EXPECT_EQ(stats.registersUsed, 7u);
  expectResolvesBack(h, ops);
}

TEST(RegisterIr, RepeatedStridesGiveRepeatedWords)
{
  HandTape h;
  std::vector<VarIdx> v;
  for (int i = 0; i < 12; ++i) v.push_back(h.slot(D));
  for (int i = 0; i + 2 < 12; i += 3) h.op(CVORXNG_Op_SubTT, v[i + 2], v[i], v[i + 1]);
  GrowableArray<RegIrOp> ops;
  vorxNG::lowerTapeToRegIr(&h.t, ops, 16, nullptr);
  ASSERT_EQ(ops.size, 4u);
  for (uint64_t i = 2; i < ops.size; ++i) {
    EXPECT_EQ(ops[i].result, ops[1].result);
    EXPECT_EQ(ops[i].a, ops[1].a);
    EXPECT_EQ(ops[i].b, ops[1].b);
  }
  EXPECT_EQ(ops[1].a, regWord(2, 3, D));
  expectResolvesBack(h, ops);
}

// Register-file sizes: requests below 3 give one assignable register, which
// every role after the first takes from its previous owner.
TEST(RegisterIr, RegisterCountsAndEvictionsRoundTrip)
{
  const int k = 9;
  HandTape h;
  std::vector<VarIdx> v;
  for (int i = 0; i < 3 * k; ++i) v.push_back(h.slot(D));
  // Results go down the slot indices: negative deltas.
  for (int i = k - 1; i >= 0; --i) h.op(CVORXNG_Op_AddTT, v[3 * i + 2], v[3 * i], v[3 * i + 1]);
  struct Case {
    uint32_t requested;
    uint32_t used;
    uint64_t evictions;
  };
  const Case cases[] = {{0, 1, 3 * k - 1}, {1, 1, 3 * k - 1}, {2, 1, 3 * k - 1},
                        {3, 2, 3 * k - 2}, {4, 3, 0},         {5000, 3, 0}};
  for (const Case& c : cases) {
    GrowableArray<RegIrOp> ops;
    RegIrStats stats{77, 77};
    vorxNG::lowerTapeToRegIr(&h.t, ops, c.requested, &stats);
    ASSERT_EQ(ops.size, uint64_t(k)) << c.requested;
    EXPECT_EQ(stats.registersUsed, c.used) << c.requested;
    EXPECT_EQ(stats.evictions, c.evictions) << c.requested;
    for (uint64_t i = 0; i < ops.size; ++i) {
      EXPECT_GE(ops[i].result >> 54, 1u);
      EXPECT_LE(ops[i].result >> 54, c.used);
    }
    expectResolvesBack(h, ops);
  }
  // A tape with more keys than registers: every key evicts, words still
  // resolve exactly.
  HandTape wide;
  std::vector<VarIdx> w;
  for (int i = 0; i < 40; ++i) w.push_back(wide.slot(i % 2 ? D : 3));
  const uint32_t ops2[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT, CVORXNG_Op_DivTT,
                           CVORXNG_Op_ExpT,  CVORXNG_Op_NegT,  CVORXNG_Op_MaxTT};
  for (int i = 0; i + 3 < 40; ++i) wide.op(ops2[i % 7], w[(i * 7) % 40 | 1], w[i], w[39 - i]);
  GrowableArray<RegIrOp> lowered;
  RegIrStats stats;
  vorxNG::lowerTapeToRegIr(&wide.t, lowered, 5, &stats);
  EXPECT_EQ(stats.registersUsed, 4u);
  EXPECT_GT(stats.evictions, 0u);
  expectResolvesBack(wide, lowered);
}

// More roles than the largest register file: requests above 1024 are held
// to 1024 (1023 assignable registers).
TEST(RegisterIr, RegisterFileIsAtMost1024)
{
  HandTape h;
  VarIdx a = h.slot(D), b = h.slot(D);
  const uint64_t sites = 500;
  for (uint64_t i = 0; i < sites; ++i) h.op(CVORXNG_Op_AddTT, h.slot(D), a, b);
  h.t.callSiteWords.resizeZeroed(sites);
  for (uint64_t i = 0; i < sites; ++i) h.t.callSiteWords[i] = 1000 + i;
  for (uint32_t requested : {1024u, 5000u}) {
    GrowableArray<RegIrOp> ops;
    RegIrStats stats;
    vorxNG::lowerTapeToRegIr(&h.t, ops, requested, &stats);
    EXPECT_EQ(stats.registersUsed, 1023u) << requested;
    EXPECT_EQ(stats.evictions, 3 * sites - 1023) << requested;
    expectResolvesBack(h, ops);
  }
}

TEST(RegisterIr, DeltasAtTheEdgesOfTheFieldRoundTrip)
{
  const int64_t lo = -(int64_t(1) << 49), hi = (int64_t(1) << 49) - 1;
  GrowableArray<RegIrOp> in, out;
  RegIrOp op{};
  op.opcode = CVORXNG_Op_NegT;
  op.operandCount = 1;
  op.result = regWord(3, hi, 7);
  op.a = regWord(0, 12345, 3);  // no register: the delta is the slot index
  in.push(op);
  op.result = regWord(3, lo, 7);
  op.a = regWord(3, 1, 5);
  in.push(op);
  vorxNG::resolveRegIr(in, out);
  ASSERT_EQ(out.size, 2u);
  EXPECT_EQ(out[0].result, (uint64_t(hi) << 4) | 7);
  EXPECT_EQ(out[0].a, (uint64_t(12345) << 4) | 3);
  EXPECT_EQ(out[0].b, 0u);
  EXPECT_EQ(out[1].result, (uint64_t(hi + lo) << 4) | 7);
  EXPECT_EQ(out[1].a, (uint64_t(hi + lo + 1) << 4) | 5);
}

// Keys: the call-site word when there is one, else the source location's
// content, else the opcode alone.
TEST(RegisterIr, EntriesAreKeyedBySiteThenLocationThenOpcode)
{
  HandTape h;
  VarIdx a = h.slot(D), b = h.slot(D), r = h.slot(D);
  static const char fileA[] = "model.c";
  static const char fileB[] = "model.c";  // same text, other pointer
  CVORXNG_SourceLocation l1{}, l2{}, l3{};
  l1.file = fileA;
  l1.line = 10;
  l1.column = 4;
  l2 = l1;
  l2.file = fileB;
  l3 = l1;
  l3.line = 11;
  h.t.sourceTracing = 1;
  h.t.appendEntry(CVORXNG_Op_AddTT, r, a, b, &l1);  // 0: location l1
  h.t.appendEntry(CVORXNG_Op_AddTT, r, a, b, &l2);  // 1: same content: same key as 0
  h.t.appendEntry(CVORXNG_Op_AddTT, r, a, b, &l3);  // 2: other line: new key
  h.op(CVORXNG_Op_AddTT, r, a, b);                  // 3: no site: key 0
  h.op(CVORXNG_Op_AddTT, r, a, b);                  // 4: site word 99
  h.op(CVORXNG_Op_AddTT, r, a, b);                  // 5: no site word
  // Entry 5 lies beyond the call-site words: keyed by opcode, like entry 3.
  h.t.callSiteWords.resizeZeroed(5);
  h.t.callSiteWords[4] = 99;
  GrowableArray<RegIrOp> ops;
  vorxNG::lowerTapeToRegIr(&h.t, ops, 100, nullptr);
  ASSERT_EQ(ops.size, 6u);
  auto reg = [&](int i) { return ops[i].result >> 54; };
  EXPECT_EQ(reg(0), 1u);
  EXPECT_EQ(reg(1), 1u);
  EXPECT_EQ(reg(2), 4u);
  EXPECT_EQ(reg(3), 7u);
  EXPECT_EQ(reg(4), 10u);
  EXPECT_EQ(reg(5), 7u);
  ASSERT_NE(ops[0].source, nullptr);
  EXPECT_EQ(ops[3].source, nullptr);
  expectResolvesBack(h, ops);
}

// A failed allocation reports the failure and leaves a prefix of the ops.
TEST(RegisterIr, AllocationFailureLeavesAPrefix)
{
  HandTape h;
  VarIdx a = h.slot(D), b = h.slot(D);
  for (int i = 0; i < 10; ++i) h.op(CVORXNG_Op_MulTT, h.slot(D), a, b);
  struct Case {
    int64_t failing;  // allocations that succeed before the failing one
    uint64_t kept;
  };
  // The register file, the key table, then the output's growth from 4 to 8.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 4}};
  for (const Case& c : cases) {
    CVORXNG_Ctl_ClearError();
    GrowableArray<RegIrOp> ops;
    ops.reserve(4);
    CVORXNG_Ctl_Test_FailAllocation(c.failing);
    vorxNG::lowerTapeToRegIr(&h.t, ops, 8, nullptr);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    EXPECT_EQ(ops.size, c.kept) << c.failing;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed) << c.failing;
    GrowableArray<RegIrOp> full;
    vorxNG::lowerTapeToRegIr(&h.t, full, 8, nullptr);
    for (uint64_t i = 0; i < ops.size; ++i) EXPECT_EQ(ops[i].result, full[i].result);
  }
  CVORXNG_Ctl_ClearError();
}

TEST(RegisterIr, NullTapeGivesNothingAndKeepsTheStorage)
{
  GrowableArray<RegIrOp> ops;
  ops.push(RegIrOp{});
  ops.push(RegIrOp{});
  uint64_t cap = ops.capacity;
  RegIrStats stats{5, 5};
  vorxNG::lowerTapeToRegIr(nullptr, ops, 8, &stats);
  EXPECT_EQ(ops.size, 0u);
  EXPECT_EQ(ops.capacity, cap);
  EXPECT_EQ(stats.evictions, 0u);
  EXPECT_EQ(stats.registersUsed, 0u);
}

TEST(RegisterIr, ByteFormRoundTripsAndRefusesMalformedInput)
{
  GrowableArray<uint8_t> bytes;
  for (int i = 0; i < 40; ++i) bytes.push(0xEE);  // replaced, not appended to
  RegIrOp op{};
  op.opcode = 201;
  op.operandCount = 1;
  op.result = 0x0123456789ABCDEFull;
  op.a = 0xFEDCBA9876543210ull;
  op.b = 0x1111;  // no word of a count-1 form
  vorxNG::serializeRegIrOp(op, bytes);
  ASSERT_EQ(bytes.size, 18u);
  EXPECT_EQ(bytes[0], 201);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0xEF);  // little-endian
  EXPECT_EQ(bytes[17], 0xFE);
  RegIrOp back;
  EXPECT_EQ(vorxNG::deserializeRegIrOp(bytes.data, bytes.size, &back), 18u);
  EXPECT_EQ(back.opcode, 201);
  EXPECT_EQ(back.operandCount, 1);
  EXPECT_EQ(back.result, op.result);
  EXPECT_EQ(back.a, op.a);
  EXPECT_EQ(back.b, 0u);
  EXPECT_EQ(back.source, nullptr);
  // Truncated: nothing consumed, opcode and count kept.
  EXPECT_EQ(vorxNG::deserializeRegIrOp(bytes.data, 17, &back), 0u);
  EXPECT_EQ(back.opcode, 201);
  EXPECT_EQ(back.operandCount, 1);
  EXPECT_EQ(back.result, 0u);
  // A count byte above 2: the opcode alone.
  bytes[1] = 3;
  EXPECT_EQ(vorxNG::deserializeRegIrOp(bytes.data, bytes.size, &back), 0u);
  EXPECT_EQ(back.opcode, 201);
  EXPECT_EQ(back.operandCount, 0);
  // Too short to hold the two leading bytes: out untouched.
  back.opcode = 9;
  EXPECT_EQ(vorxNG::deserializeRegIrOp(bytes.data, 1, &back), 0u);
  EXPECT_EQ(vorxNG::deserializeRegIrOp(nullptr, 18, &back), 0u);
  EXPECT_EQ(back.opcode, 9);
  // Lengths 10, 18, 26 by count.
  for (uint8_t c = 0; c <= 2; ++c) {
    op.operandCount = c;
    vorxNG::serializeRegIrOp(op, bytes);
    EXPECT_EQ(bytes.size, 10u + 8u * c);
    EXPECT_EQ(vorxNG::deserializeRegIrOp(bytes.data, bytes.size, &back), 10u + 8u * c);
    EXPECT_EQ(back.b, c == 2 ? op.b : 0u);
  }
}

TEST(RegisterIr, KeyTableGrowsAndKeepsEveryKey)
{
  vorxNG::RegIrKeyTable table;
  table.resize(16);
  ASSERT_EQ(table.entries.size, 16u);
  table.resize(8);  // lowers the size only
  EXPECT_EQ(table.entries.size, 8u);
  table.resize(16);
  for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(table.entries[i].key, 0u);
  for (uint64_t k = 0; k < 300; ++k) {
    uint32_t* regs = table.findOrInsert(k * 0x10001);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs[0], vorxNG::kRegIrNoRegister);
    regs[1] = uint32_t(k);
  }
  EXPECT_EQ(table.count, 300u);
  EXPECT_GE(table.entries.size, 2 * table.count);
  for (uint64_t k = 0; k < 300; ++k) EXPECT_EQ(table.findOrInsert(k * 0x10001)[1], uint32_t(k));
  EXPECT_EQ(table.count, 300u);
}

}  // namespace
