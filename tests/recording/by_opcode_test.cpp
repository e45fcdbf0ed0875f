// Recording by opcode on a bare tape: the dispatchers' sets, the constant
// codes, bank rules with extra bits, passive results and captures.
#include <gtest/gtest.h>

#include "recording/tape.h"

using namespace vorxNG;

namespace {

struct ByOpcode : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override { CVORXNG_Ctl_ClearError(); }
  // A variable of the bank with its slot taken, as a recorder would have it.
  VarIdx var(uint32_t bank) { return (t.newSlot(bank) << 4) | bank; }
  CVORXNG_TapeEntryInfo last() { return t.decodeEntryAt(t.opBytes - 16); }
  bool stored(VarIdx w)
  {
    const GrowableArray<uint8_t>& c = t.captured[bankOf(w)];
    return indexOf(w) < c.size && c[indexOf(w)] == 1;
  }
  Tape t{4096};
};

TEST_F(ByOpcode, CodesOutsideEachSetRecordNothing)
{
  VarIdx x = var(3);
  uint64_t slots = t.nextSlot[3];
  for (uint32_t code : {0u, 3u, 20u, 73u, 127u, 152u, 200u})
    EXPECT_EQ(t.recordUnaryByOpcode(code, x, nullptr, 0, nullptr, 1.0, 1.0, 0.0), 0u) << code;
  for (uint32_t op : {4u, 5u, 42u, 61u, 72u, 73u, 201u})
    EXPECT_EQ(t.recordBinaryByOpcode(op, x, x, nullptr, nullptr, 0, 1.0, 1.0, 0.0), 0u) << op;
  EXPECT_EQ(t.opBytes, 0u);
  EXPECT_EQ(t.nextSlot[3], slots);
  EXPECT_EQ(t.constants.size, 1u);
}

TEST_F(ByOpcode, ConstantCodesPoolTheirConstantOnTheGivenSide)
{
  VarIdx x = var(3);
  VarIdx r = t.recordUnaryByOpcode(132, x, nullptr, 0, nullptr, 2.0, 5.0, 0.0);  // 2 - x
  ASSERT_NE(r, 0u);
  CVORXNG_TapeEntryInfo e = last();
  EXPECT_EQ(e.opcode, CVORXNG_Op_SubTT);
  EXPECT_EQ(bankOf(e.a), 0u);
  EXPECT_EQ(t.constants[indexOf(e.a)], doubleBits(2.0));
  EXPECT_EQ(e.b, x);
  uint64_t pool = t.constants.size;
  t.recordUnaryByOpcode(129, x, nullptr, 0, nullptr, 2.0, 5.0, 0.0);  // x - 2, cached
  EXPECT_EQ(t.constants.size, pool);
  EXPECT_EQ(last().a, x);

  // A division by a constant stays a division.
  t.recordUnaryByOpcode(131, x, nullptr, 0, nullptr, 4.0, 5.0, 0.0);
  EXPECT_EQ(last().opcode, CVORXNG_Op_DivTT);
  EXPECT_EQ(t.usesDivide, 1);

  // Integer equality has both orders.
  VarIdx i = var(11);
  t.recordUnaryByOpcode(151, i, nullptr, 0, nullptr, bitsDouble(7), bitsDouble(3), 0.0);
  EXPECT_EQ(last().opcode, CVORXNG_Op_iIntCmpEQ);
  EXPECT_EQ(t.constants[indexOf(last().a)], 7u);
  EXPECT_EQ(bankOf(last().result), 9u);
}

TEST_F(ByOpcode, ExtraBankBitsReachTheResultButNotThroughConstantCodes)
{
  VarIdx x = var(1);
  EXPECT_EQ(bankOf(t.recordUnaryByOpcode(128, x, nullptr, 4, nullptr, 1.0, 0.0, 0.0)), 1u);
  EXPECT_EQ(bankOf(t.recordOpNegT(x, nullptr, 4, 0.0)), 5u);
  // Floor drops the operand's DIFF, extra bits may bring it back.
  VarIdx d = var(3);
  EXPECT_EQ(bankOf(t.recordOpFloorT(d, nullptr, 0, 0.0)), 1u);
  EXPECT_EQ(bankOf(t.recordOpFloorT(d, nullptr, 2, 0.0)), 3u);
  // Array reads: a double lookup over adjoint elements, an integer one per lane.
  VarIdx k = var(11);
  EXPECT_EQ(bankOf(t.recordOpArrayGetD3(k, 0x10, nullptr, 3, 0.0, 0.0)), 3u);
  EXPECT_EQ(bankOf(t.recordOpArrayGetI1(k, 0x10, nullptr, 5, 0.0, 0.0)), 15u);
}

TEST_F(ByOpcode, PassiveResultsTakeNoSlotButKeepTheirFlag)
{
  VarIdx b = var(8);
  uint64_t bools = t.nextSlot[8 | 1];
  EXPECT_EQ(t.recordOpBoolNot(b, nullptr, 0, 0.0), 0u);
  EXPECT_EQ(t.nextSlot[9], bools);
  EXPECT_EQ(t.recordOpiIntRound(var(2), nullptr, 0, 0.0), 0u);
  EXPECT_EQ(bankOf(t.recordOpiIntRound(var(3), nullptr, 0, 0.0)), 11u);
  uint64_t entries = t.entryCount();
  EXPECT_EQ(t.recordOpExpT(var(2), nullptr, 8, 0.0, 1.0), 0u);
  EXPECT_EQ(t.usesTranscendental, 1);
  // Bank 0 would name a constant: a frozen floor records nothing.
  uint64_t slots0 = t.nextSlot[0];
  EXPECT_EQ(t.recordOpFloorT(var(2), nullptr, 0, 0.0), 0u);
  EXPECT_EQ(t.nextSlot[0], slots0);
  EXPECT_EQ(t.entryCount(), entries);
}

TEST_F(ByOpcode, CapturesFollowTheOpcodeRows)
{
  // exp of a frozen operand: the given result value, not the operand.
  VarIdx f = var(2);
  VarIdx r = t.recordOpExpT(f, nullptr, 0, 0.5, 42.0);
  EXPECT_EQ(bankOf(r), 2u);
  EXPECT_FALSE(stored(f));
  ASSERT_TRUE(stored(r));
  EXPECT_EQ(t.frozen[2][indexOf(r)], 42.0);

  // LIVE left without adjoint times frozen right: the right value, the left used.
  VarIdx l = var(1), g = var(2);
  t.slotInfo[1][indexOf(l)].state = 2;
  VarIdx p = t.recordOpMulTT(l, g, nullptr, 0, 3.0, 4.0);
  EXPECT_EQ(bankOf(p), 3u);
  ASSERT_TRUE(stored(g));
  EXPECT_EQ(t.frozen[2][indexOf(g)], 4.0);
  EXPECT_EQ(t.isSlotUsed(l), 1);

  // pow's result is taken from the caller through the constant codes; the
  // frozen exponent keeps its value for its own adjoint.
  VarIdx y = var(6);
  VarIdx q = t.recordUnaryByOpcode(135, y, nullptr, 0, nullptr, 10.0, 2.0, 100.0);
  EXPECT_EQ(t.frozen[6][indexOf(q)], 100.0);
  ASSERT_TRUE(stored(y));
  EXPECT_EQ(t.frozen[6][indexOf(y)], 2.0);
}

TEST_F(ByOpcode, NoSwitchRowsRecyclingAndSourceTracing)
{
  t.switchRows = 3;
  VarIdx x = var(3);
  t.recordOpCmpLT(x, x, nullptr, 0, 1.0, 1.0);
  t.recordOpMaxTT(x, x, nullptr, 0, 1.0, 1.0);
  EXPECT_EQ(t.switches.size, 0u);

  VarIdx r = t.recordOpNegT(x, nullptr, 0, 1.0);
  t.releaseSlot(r);
  EXPECT_EQ(indexOf(t.recordOpNegT(x, nullptr, 0, 1.0)), indexOf(r));
  VarIdx s = t.recordOpNegT(x, nullptr, 0, 1.0);
  t.releaseSlot(s);
  t.recycleSlots = 0;
  EXPECT_NE(indexOf(t.recordOpNegT(x, nullptr, 0, 1.0)), indexOf(s));

  static const SourceLocation loc = {"op.cpp", 1, 1, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 0, nullptr};
  t.recordOpNegT(x, &loc, 0, 1.0);
  EXPECT_EQ(t.entrySources.size, 0u);  // tracing off
  t.sourceTracing = 1;
  t.recordOpNegT(x, &loc, 0, 1.0);
  ASSERT_EQ(t.entrySources.size, t.entryCount());
  EXPECT_EQ(t.entrySources[t.entryCount() - 1], &loc);
  EXPECT_EQ(t.entrySources[0], nullptr);
}

TEST_F(ByOpcode, AResultIndexPastTheWordFailsWithOverflow)
{
  VarIdx x = var(3);
  t.nextSlot[3] = kIndexLimit;
  uint64_t bytes = t.opBytes;
  VarIdx r = t.recordOpNegT(x, nullptr, 0, 1.0);
  EXPECT_GE(r, kWordLimit);
  EXPECT_EQ(t.opBytes, bytes);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_IdOverflow);
}

}  // namespace
