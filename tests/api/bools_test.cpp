// Client bools: life and assignment, masked assignment under the three mask
// states, and, or, xor, not, and the select between two doubles.
#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

// Binds any client variable to a fresh slot of the bank (an input mark).
uint64_t bindBank(void* addr, uint64_t bank)
{
  return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(addr), bank);
}

uint64_t refCount(uint64_t w) { return CVORXNG_Ctl_GetVarInfo(w) >> 1; }

TEST(BoolOps, BothOperandsBoundRecordWhenOneIsLive)
{
  using Op = void (*)(const unsigned char*, const unsigned char*, unsigned char*);
  const struct {
    Op fn;
    uint8_t opcode;
  } ops[] = {{CVORXNG_BoolAnd, CVORXNG_Op_BoolAnd},
             {CVORXNG_BoolOr, CVORXNG_Op_BoolOr},
             {CVORXNG_BoolXor, CVORXNG_Op_BoolXor}};
  for (const auto& op : ops) {
    SCOPED_TRACE(int(op.opcode));
    Recording rec;
    unsigned char lane = 0, scalar = 1, frozen = 1, frozen2 = 0, r1, r2, r3;
    uint64_t wl = CVORXNG_BoolMarkAsInput(&lane);         // bank 13
    uint64_t ws = CVORXNG_BoolMarkAsInputScalar(&scalar);  // bank 9
    uint64_t wf = bindBank(&frozen, 8);
    bindBank(&frozen2, 8);
    bindBank(&r3, 9);
    op.fn(&lane, &frozen, &r1);
    op.fn(&scalar, &frozen, &r2);
    op.fn(&frozen, &frozen2, &r3);
    EXPECT_EQ(bankOf(slotAt(&r1)), 13u);
    EXPECT_EQ(bankOf(slotAt(&r2)), 9u);
    EXPECT_EQ(slotAt(&r3), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].opcode, op.opcode);
    EXPECT_EQ(e[0].a, wl);
    EXPECT_EQ(e[0].b, wf);
    EXPECT_EQ(e[1].a, ws);
  }
}

TEST(BoolOps, APassiveOperandDecidesWithoutRecordingExceptXorWithTrue)
{
  Recording rec;
  unsigned char x = 1, t = 1, f = 0, r[6];
  uint64_t wx = CVORXNG_BoolMarkAsInputScalar(&x);
  for (unsigned char& b : r) bindBank(&b, 9);
  uint64_t before = refCount(wx);
  CVORXNG_BoolAnd(&x, &t, &r[0]);  // x
  CVORXNG_BoolAnd(&f, &x, &r[1]);  // false
  CVORXNG_BoolOr(&x, &t, &r[2]);   // true
  CVORXNG_BoolOr(&f, &x, &r[3]);   // x
  CVORXNG_BoolXor(&x, &f, &r[4]);  // x
  CVORXNG_BoolXor(&t, &x, &r[5]);  // not x
  EXPECT_EQ(slotAt(&r[0]), wx);
  EXPECT_EQ(slotAt(&r[1]), 0u);
  EXPECT_EQ(slotAt(&r[2]), 0u);
  EXPECT_EQ(slotAt(&r[3]), wx);
  EXPECT_EQ(slotAt(&r[4]), wx);
  EXPECT_EQ(refCount(wx), before + 3);
  uint64_t notX = slotAt(&r[5]);
  EXPECT_EQ(bankOf(notX), 9u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_BoolNot);
  EXPECT_EQ(e[0].a, wx);
  EXPECT_EQ(e[0].result, notX);
}

TEST(BoolOps, NotRecordsLiveOperandsOnlyAndReadsTheOldSlotWhenInPlace)
{
  Recording rec;
  unsigned char lane = 0, frozen = 1, passive = 1, r1 = 0, r2 = 0;
  uint64_t wl = CVORXNG_BoolMarkAsInput(&lane);
  bindBank(&frozen, 8);
  bindBank(&r2, 9);
  CVORXNG_BoolNot(&frozen, &r1);
  CVORXNG_BoolNot(&passive, &r2);
  EXPECT_EQ(slotAt(&r1) | slotAt(&r2), 0u);
  CVORXNG_BoolNot(&lane, &lane);  // lane = !lane
  uint64_t after = slotAt(&lane);
  EXPECT_NE(after, wl);
  EXPECT_EQ(bankOf(after), 13u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].a, wl);
  EXPECT_EQ(e[0].b, 0u);
  EXPECT_EQ(e[0].result, after);
}

TEST(BoolOps, TwinStoresItsLocation)
{
  static const CVORXNG_SourceLocation loc = {"b.cpp", 5, 1, "h", nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  Recording rec(0, true);
  unsigned char x = 1, y = 0, r;
  CVORXNG_BoolMarkAsInput(&x);
  CVORXNG_BoolMarkAsInput(&y);
  CVORXNG_BoolAnd_DBG(&x, &y, &r, &loc);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 1u);
  ASSERT_NE(e[0].source, nullptr);
  EXPECT_EQ(e[0].source->line, 5u);
}

TEST(BoolLife, ConstructionAssignmentAndMove)
{
  Recording rec;
  unsigned char x = 1, y = 0, z = 0;
  uint64_t wx = CVORXNG_BoolMarkAsInput(&x);
  uint64_t base = refCount(wx);
  CVORXNG_BoolAssign(&x, &y, 0);
  EXPECT_EQ(slotAt(&y), wx);
  EXPECT_EQ(refCount(wx), base + 1);
  CVORXNG_BoolAssign(&y, &z, 1);  // move
  EXPECT_EQ(slotAt(&y), 0u);
  EXPECT_EQ(slotAt(&z), wx);
  EXPECT_EQ(refCount(wx), base + 1);
  CVORXNG_BoolConstructorConst(&z, 1);  // a stale binding is dropped
  EXPECT_EQ(slotAt(&z), 0u);
  EXPECT_EQ(refCount(wx), base);
  CVORXNG_BoolAssign(&x, &x, 1);
  EXPECT_EQ(slotAt(&x), wx);
  CVORXNG_BoolDestructor(&x);
  EXPECT_EQ(slotAt(&x), 0u);
  EXPECT_EQ(CVORXNG_Ctl_BoolGetVarIdx(&x), 0u);
  EXPECT_EQ(x, 1);  // bytes are the client's
}

TEST(BoolMasked, LiveFalseMaskRecordsABoolSelectAndRestoresTheOldByte)
{
  Recording rec;
  unsigned char m = 0, src = 1, dst = 1, lit = 1;
  uint64_t wm = CVORXNG_BoolMarkAsInput(&m);
  uint64_t ws = CVORXNG_BoolMarkAsInputScalar(&src);
  uint64_t wd = CVORXNG_BoolMarkAsInputScalar(&dst);
  CVORXNG_Test_SetActiveAssignMask(&m, 1);
  CVORXNG_BoolMaskAssign(&src, &dst, 0);  // the client stored 1, dst held 0
  EXPECT_EQ(dst, 0);
  uint64_t r = slotAt(&dst);
  EXPECT_EQ(bankOf(r), 13u);
  EXPECT_EQ(slotAt(&src), ws);
  CVORXNG_BoolAssignLiteral(1, &lit, 0);  // lit unbound: both sides constants
  EXPECT_EQ(lit, 0);
  uint64_t rl = slotAt(&lit);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_BoolIfTrue);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_BoolIfFalse);
  EXPECT_EQ(e[0].result, r);
  EXPECT_EQ(e[1].result, r);
  EXPECT_EQ(e[0].a, wm);
  EXPECT_EQ(e[0].b, ws);
  EXPECT_EQ(e[1].b, wd);
  EXPECT_EQ(e[2].result, rl);
  EXPECT_EQ(rec.constant(e[2].b), 1.0);
  EXPECT_EQ(rec.constant(e[3].b), 0.0);
  EXPECT_EQ(e[2].source, nullptr);
}

TEST(BoolMasked, PassiveMasksDecideNowAndClosedMasksAssignPlainly)
{
  Recording rec;
  unsigned char m = 0, src = 1, dst = 1, lit = 1;
  uint64_t ws = CVORXNG_BoolMarkAsInput(&src);
  uint64_t wd = CVORXNG_BoolMarkAsInput(&dst);
  uint64_t wl = CVORXNG_BoolMarkAsInput(&lit);
  CVORXNG_Test_SetActiveAssignMask(&m, 1);  // open, unbound, false
  CVORXNG_BoolMaskAssign(&src, &dst, 0);
  CVORXNG_BoolAssignLiteral(1, &lit, 0);
  EXPECT_EQ(dst, 0);
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(slotAt(&dst), wd);
  EXPECT_EQ(slotAt(&lit), wl);
  m = 1;
  CVORXNG_Test_SetActiveAssignMask(&m, 1);  // open, unbound, true
  CVORXNG_BoolMaskAssign(&src, &dst, 0);
  EXPECT_EQ(dst, 0);  // untouched
  EXPECT_EQ(slotAt(&dst), ws);
  CVORXNG_Test_SetActiveAssignMask(&m, 0);  // closed
  lit = 1;
  CVORXNG_BoolAssignLiteral(1, &lit, 0);
  EXPECT_EQ(slotAt(&lit), 0u);
  EXPECT_EQ(lit, 1);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(SelectOnBool, FixedConditionsShareTheChosenSide)
{
  Recording rec;
  unsigned char t = 1, f = 0, frozen = 1;
  double a = 1.0, b = 2.0, d1 = 0, d2 = 0, d3 = 0;
  uint64_t wa = CVORXNG_MarkAsInput(&a);
  bindBank(&frozen, 8);
  CVORXNG_MarkAsInput(&d2);
  CVORXNG_If(&t, &a, &b, &d1);
  CVORXNG_If(&f, &a, &b, &d2);
  CVORXNG_If(&frozen, &a, &b, &d3);
  EXPECT_EQ(slotAt(&d1), wa);
  EXPECT_EQ(slotAt(&d2), 0u);
  EXPECT_EQ(slotAt(&d3), wa);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(SelectOnBool, LiveConditionRecordsASelectPair)
{
  static const CVORXNG_SourceLocation loc = {"if.cpp", 77, 2, "k", nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  Recording rec(0, true);
  unsigned char lane = 1, scalar = 0;
  double a = 1.0, b = 0.5, p = 3.0, q = 4.0, d1 = 0, d2 = 0;
  uint64_t wc = CVORXNG_BoolMarkAsInput(&lane);
  CVORXNG_BoolMarkAsInputScalar(&scalar);
  uint64_t wa = CVORXNG_MarkAsInput(&a);
  CVORXNG_If_DBG(&lane, &a, &b, &d1, &loc);
  CVORXNG_If(&scalar, &p, &q, &d2);
  uint64_t r1 = slotAt(&d1), r2 = slotAt(&d2);
  EXPECT_EQ(bankOf(r1), 7u);
  EXPECT_EQ(bankOf(r2), 1u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(e[0].a, wc);
  EXPECT_EQ(e[0].b, wa);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(rec.constant(e[1].b), 0.5);
  ASSERT_NE(e[0].source, nullptr);
  ASSERT_NE(e[1].source, nullptr);
  EXPECT_EQ(e[1].source->line, 77u);
  EXPECT_EQ(e[2].result, r2);
  EXPECT_EQ(rec.constant(e[2].b), 3.0);
  EXPECT_EQ(rec.constant(e[3].b), 4.0);
  EXPECT_EQ(e[2].source, nullptr);
}

}  // namespace
