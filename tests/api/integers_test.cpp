// Client integers: life, assignment and masking, arithmetic and comparisons,
// the integer select, rounding and truncation from doubles and conversion to
// doubles.
#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

uint64_t bindBank(void* addr, uint64_t bank)
{
  return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(addr), bank);
}

uint64_t refCount(uint64_t w) { return CVORXNG_Ctl_GetVarInfo(w) >> 1; }

TEST(IntLife, AssignmentSharesOrMovesTheBinding)
{
  Recording rec;
  int64_t x = 5, y = 0, z = 0, p = 3;
  uint64_t wx = CVORXNG_iIntMarkAsInputScalar(&x);
  uint64_t base = refCount(wx);
  CVORXNG_iIntAssign(&x, &x, 1);
  EXPECT_EQ(slotAt(&x), wx);
  EXPECT_EQ(refCount(wx), base);
  CVORXNG_iIntAssign(&x, &y, 0);
  EXPECT_EQ(refCount(wx), base + 1);
  CVORXNG_iIntAssign(&y, &z, 1);
  EXPECT_EQ(slotAt(&y), 0u);
  EXPECT_EQ(slotAt(&z), wx);
  EXPECT_EQ(refCount(wx), base + 1);
  CVORXNG_iIntAssign(&p, &z, 0);  // from a passive integer
  EXPECT_EQ(slotAt(&z), 0u);
  EXPECT_EQ(refCount(wx), base);
  CVORXNG_iIntAssign(&x, &z, 0);
  CVORXNG_iIntConstructorConst(&z, 99);
  EXPECT_EQ(slotAt(&z), 0u);
  EXPECT_EQ(z, 0);  // the value argument is not used, memory not touched
  CVORXNG_iIntDestructor(&x);
  EXPECT_EQ(slotAt(&x), 0u);
}

TEST(IntMasked, LiveMaskRecordsAnIntegerSelectAndWritesOldWhenFalse)
{
  Recording rec;
  unsigned char m = 0;
  int64_t src = 7, dst = 7, lit = 9;
  uint64_t wm = CVORXNG_BoolMarkAsInputScalar(&m);
  uint64_t ws = CVORXNG_iIntMarkAsInputScalar(&src);
  uint64_t wd = CVORXNG_iIntMarkAsInput(&dst);
  CVORXNG_Test_SetActiveAssignMask(&m, 1);
  CVORXNG_iIntMaskAssign(&src, &dst, 1, -4);
  EXPECT_EQ(dst, -4);
  EXPECT_EQ(slotAt(&src), ws);  // the select reads src: move plays no part
  uint64_t r = slotAt(&dst);
  EXPECT_EQ(bankOf(r), 15u);
  CVORXNG_iIntAssignLiteral(9, &lit, 3000000000LL);
  EXPECT_EQ(lit, 3000000000LL);
  EXPECT_EQ(bankOf(slotAt(&lit)), 11u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_iIntIfTrue);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_iIntIfFalse);
  EXPECT_EQ(e[0].a, wm);
  EXPECT_EQ(e[0].b, ws);
  EXPECT_EQ(e[1].b, wd);
  EXPECT_EQ(rec.constantBits(e[2].b), 9u);
  EXPECT_EQ(rec.constantBits(e[3].b), 3000000000u);
  // The constants are integers a 32-bit lane cannot hold.
  uint64_t bad = 0;
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(rec.tape, &bad), 0);
  EXPECT_EQ(bad, e[3].b >> 4);
}

TEST(IntMasked, ClosedAndPassiveMasks)
{
  Recording rec;
  unsigned char m = 0;
  int64_t src = 7, dst = 7, lit = 9;
  uint64_t ws = CVORXNG_iIntMarkAsInput(&src);
  uint64_t wd = CVORXNG_iIntMarkAsInput(&dst);
  CVORXNG_iIntMarkAsInput(&lit);
  CVORXNG_iIntMaskAssign(&src, &dst, 0, 1);  // closed: a plain assignment
  EXPECT_EQ(slotAt(&dst), ws);
  EXPECT_EQ(dst, 7);
  CVORXNG_iIntAssign(&lit, &dst, 0);
  CVORXNG_Test_SetActiveAssignMask(&m, 1);  // open, passive, false
  CVORXNG_iIntMaskAssign(&src, &dst, 0, 1);
  CVORXNG_iIntAssignLiteral(9, &lit, 2);
  EXPECT_EQ(dst, 1);
  EXPECT_EQ(lit, 2);
  EXPECT_NE(slotAt(&dst), ws);
  EXPECT_NE(slotAt(&lit), 0u);
  CVORXNG_Test_SetActiveAssignMask(&m, 0);
  CVORXNG_iIntAssignLiteral(9, &lit, 2);
  EXPECT_EQ(slotAt(&lit), 0u);
  EXPECT_EQ(lit, 2);
  (void)wd;
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

using IntOp = void (*)(const int64_t*, const int64_t*, int64_t*);
using IntCmp = void (*)(const int64_t*, const int64_t*, unsigned char*);

TEST(IntArithmetic, PlacementBanksAndConstants)
{
  const struct {
    IntOp fn;
    uint8_t opcode;
    bool commutes;
  } ops[] = {{CVORXNG_iIntAtt, CVORXNG_Op_iIntAdd, true},
             {CVORXNG_iIntStt, CVORXNG_Op_iIntSub, false},
             {CVORXNG_iIntMtt, CVORXNG_Op_iIntMul, true}};
  for (const auto& op : ops) {
    SCOPED_TRACE(int(op.opcode));
    Recording rec;
    int64_t x = 4, lane = 5, frozen = 6, seven = 7, r1, r2, r3, r4;
    uint64_t wx = CVORXNG_iIntMarkAsInputScalar(&x);  // bank 11
    uint64_t wl = CVORXNG_iIntMarkAsInput(&lane);     // bank 15
    uint64_t wf = bindBank(&frozen, 10);
    op.fn(&x, &frozen, &r1);
    op.fn(&seven, &lane, &r2);
    op.fn(&x, &seven, &r3);
    op.fn(&frozen, &frozen, &r4);  // nothing LIVE
    EXPECT_EQ(bankOf(slotAt(&r1)), 11u);
    EXPECT_EQ(bankOf(slotAt(&r2)), 15u);
    EXPECT_EQ(bankOf(slotAt(&r3)), 11u);
    EXPECT_EQ(slotAt(&r4), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].opcode, op.opcode);
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].b, wf);
    if (op.commutes) {
      EXPECT_EQ(e[1].a, wl);
      EXPECT_EQ(rec.constantBits(e[1].b), 7u);
    } else {
      EXPECT_EQ(rec.constantBits(e[1].a), 7u);
      EXPECT_EQ(e[1].b, wl);
    }
    EXPECT_EQ(e[2].a, wx);
    EXPECT_EQ(rec.constantBits(e[2].b), 7u);
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 2u);  // 7 pooled once
    EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(rec.tape, nullptr), 1);
  }
}

TEST(IntArithmetic, PassiveConstantIsPooledEvenWhenNothingIsRecorded)
{
  Recording rec;
  int64_t frozen = 1, big = 3000000000LL, r1, r2;
  bindBank(&frozen, 10);
  CVORXNG_iIntMarkAsInput(&r2);
  CVORXNG_iIntAtt(&frozen, &big, &r1);
  CVORXNG_iIntCmpLT(&big, &frozen, reinterpret_cast<unsigned char*>(&r2));
  EXPECT_EQ(slotAt(&r1), 0u);
  EXPECT_EQ(slotAt(&r2), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(rec.tape)[1], 3000000000u);
  // Not read by a LIVE entry: not examined.
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(rec.tape, nullptr), 1);
}

TEST(IntComparisons, NeverMirroredAndIntoBoolBanks)
{
  const struct {
    IntCmp fn;
    uint8_t opcode;
  } ops[] = {{CVORXNG_iIntCmpLT, CVORXNG_Op_iIntCmpLT},
             {CVORXNG_iIntCmpGT, CVORXNG_Op_iIntCmpGT},
             {CVORXNG_iIntCmpEQ, CVORXNG_Op_iIntCmpEQ}};
  for (const auto& op : ops) {
    SCOPED_TRACE(int(op.opcode));
    Recording rec(CVORXNG_SWITCH_JUMP);
    int64_t x = 4, lane = 5, k = 2;
    unsigned char b1, b2;
    uint64_t wx = CVORXNG_iIntMarkAsInputScalar(&x);
    uint64_t wl = CVORXNG_iIntMarkAsInput(&lane);
    op.fn(&k, &x, &b1);
    op.fn(&lane, &x, &b2);
    EXPECT_EQ(bankOf(slotAt(&b1)), 9u);
    EXPECT_EQ(bankOf(slotAt(&b2)), 13u);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].opcode, op.opcode);
    EXPECT_EQ(rec.constantBits(e[0].a), 2u);
    EXPECT_EQ(e[0].b, wx);
    EXPECT_EQ(e[1].a, wl);
    EXPECT_EQ(e[1].b, wx);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
  }
}

TEST(IntSelect, FixedConditionsShareTheChosenSideLiveOnesRecord)
{
  Recording rec;
  unsigned char two = 2, frozen = 0, live = 1;
  int64_t a = 3, b = 4, d1 = 0, d2 = 0, d3 = 0;
  uint64_t wa = CVORXNG_iIntMarkAsInput(&a);
  uint64_t wb = CVORXNG_iIntMarkAsInputScalar(&b);
  CVORXNG_MarkAsInputWithFlags(reinterpret_cast<double*>(&frozen), 8);
  uint64_t wc = CVORXNG_BoolMarkAsInputScalar(&live);
  CVORXNG_iIntIf(&two, &a, &b, &d1);
  CVORXNG_iIntIf(&frozen, &a, &b, &d2);
  EXPECT_EQ(slotAt(&d1), wa);
  EXPECT_EQ(slotAt(&d2), wb);
  int64_t p = 3, q = 4;
  CVORXNG_iIntIf(&live, &p, &q, &d3);
  EXPECT_EQ(bankOf(slotAt(&d3)), 11u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_iIntIfTrue);
  EXPECT_EQ(e[0].a, wc);
  EXPECT_EQ(rec.constantBits(e[0].b), 3u);
  EXPECT_EQ(rec.constantBits(e[1].b), 4u);
}

TEST(IntConversions, RecordedForLiveSourcesOnly)
{
  Recording rec;
  double x = 2.5, lane = -2.5, frozen = 1.0;
  int64_t i = 3, il = 4, passive = 5;
  int64_t r1, r2, r3, r4, r5 = 0;
  double d1, d2, d3;
  uint64_t wx = CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInput(&lane);
  CVORXNG_MarkAsDiff(&frozen);
  CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_iIntMarkAsInput(&il);
  CVORXNG_iIntMarkAsInput(&r5);
  CVORXNG_iIntRoundFromDouble(&x, &r1);
  CVORXNG_iIntTruncFromDouble(&lane, &r2);
  CVORXNG_iIntRoundFromDouble(&frozen, &r3);
  CVORXNG_iIntTruncFromDouble(&frozen, &r5);
  CVORXNG_iIntToDouble(&i, &d1);
  CVORXNG_iIntToDouble(&il, &d2);
  CVORXNG_iIntToDouble(&passive, &d3);
  (void)r4;
  EXPECT_EQ(bankOf(slotAt(&r1)), 11u);
  EXPECT_EQ(bankOf(slotAt(&r2)), 15u);
  EXPECT_EQ(slotAt(&r3) | slotAt(&r5), 0u);
  EXPECT_EQ(bankOf(slotAt(&d1)), 1u);
  EXPECT_EQ(bankOf(slotAt(&d2)), 5u);
  EXPECT_EQ(slotAt(&d3), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_iIntRound);
  EXPECT_EQ(e[0].a, wx);
  EXPECT_EQ(e[0].b, 0u);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_iIntTrunc);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_iIntToDouble);
  EXPECT_EQ(e[3].opcode, CVORXNG_Op_iIntToDouble);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(rec.tape), 0u);
}

}  // namespace
