// Select pairs on a bare tape: banks, entries, captures and locations.
#include <gtest/gtest.h>

#include "recording/select.h"

using namespace vorxNG;

namespace {

struct Selects : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  VarIdx var(uint32_t bank) { return (t.newSlot(bank) << 4) | bank; }
  CVORXNG_TapeEntryInfo entry(uint64_t i) { return t.decodeEntryAt(16 * i); }
  Tape t{4096};
};

TEST_F(Selects, DoubleSelectBanksEntriesAndCaptures)
{
  VarIdx c = var(13), a = var(7);
  t.slotInfo[13][indexOf(c)].state = 2;
  VarIdx r = t.recordSelectConstFalse(c, a, nullptr, 0.5, 1.0, 3.0);
  EXPECT_EQ(bankOf(r), 7u);
  ASSERT_EQ(t.entryCount(), 2u);
  EXPECT_EQ(entry(0).opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(entry(0).result, r);
  EXPECT_EQ(entry(0).a, c);
  EXPECT_EQ(entry(0).b, a);
  EXPECT_EQ(entry(1).opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(entry(1).result, r);
  EXPECT_EQ(t.constants[indexOf(entry(1).b)], doubleBits(0.5));
  EXPECT_EQ(t.isSlotUsed(c), 1);  // a side carries an adjoint

  VarIdx s = var(9);
  t.slotInfo[9][indexOf(s)].state = 2;
  VarIdx both = t.recordSelectConstBoth(s, nullptr, 2.0, 2.0);
  EXPECT_EQ(bankOf(both), 1u);
  EXPECT_EQ(entry(2).b, entry(3).b);  // one constant, pooled once
  EXPECT_EQ(t.isSlotUsed(s), 0);

  VarIdx frozen = var(6);
  t.recordSelect(kSelectDouble, c, frozen, a, nullptr, 1.0, 4.0, 3.0, 0.0);
  t.recordSelect(kSelectDouble, c, frozen, a, nullptr, 1.0, 5.0, 3.0, 0.0);
  ASSERT_EQ(t.captured[6][indexOf(frozen)], 1);
  EXPECT_EQ(t.frozen[6][indexOf(frozen)], 4.0);
  EXPECT_EQ(t.recordSelect(155, c, a, a, nullptr, 0, 0, 0, 0), 0u);
  EXPECT_EQ(t.entryCount(), 8u);
}

TEST_F(Selects, BoolAndIntegerSelects)
{
  VarIdx c = var(13);
  VarIdx b = t.recordBoolSelectConstBoth(c, 1.0, 0.0);
  EXPECT_EQ(bankOf(b), 13u);
  EXPECT_EQ(entry(0).opcode, CVORXNG_Op_BoolIfTrue);
  EXPECT_EQ(t.constants[indexOf(entry(0).b)], doubleBits(1.0));
  EXPECT_LT(indexOf(entry(0).b), indexOf(entry(1).b));  // the true constant first

  VarIdx s = var(9), i1 = var(11), i2 = var(11);
  VarIdx r = t.recordSelect(kSelectInt, s, i1, i2, nullptr, 1.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(bankOf(r), 11u);
  EXPECT_EQ(entry(2).opcode, CVORXNG_Op_iIntIfTrue);
  EXPECT_EQ(entry(3).opcode, CVORXNG_Op_iIntIfFalse);

  static const SourceLocation loc = {"s.cpp", 3, 1, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 0, nullptr};
  t.sourceTracing = 1;
  recordSelectSides(t, kSelectDouble, s, 0, i1 & ~uint64_t(8), &loc, 1.0, 2.0, 0.0);
  recordSelectSides(t, kSelectBool, s, 0, 0, &loc, 1.0, 1.0, 0.0);
  ASSERT_EQ(t.entrySources.size, 8u);
  EXPECT_EQ(t.entrySources[4], &loc);
  EXPECT_EQ(t.entrySources[5], &loc);
  EXPECT_EQ(t.entrySources[6], nullptr);  // bool selects carry no location
}

}  // namespace
