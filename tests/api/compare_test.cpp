// Comparisons of client doubles into client bools: placement with mirrored
// opcodes, LIVE-only results, and the jump switch rows.
#include <string>

#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

using Cmp = void (*)(const double*, const double*, unsigned char*);

struct CmpCase {
  const char* name;
  Cmp fn;
  uint8_t direct;
  uint8_t mirrored;
  int32_t switchOp;
};

const CmpCase kCases[] = {
    {"lt", CVORXNG_CmpLT, CVORXNG_Op_CmpLT, CVORXNG_Op_CmpGT, CVORXNG_CmpSwitchOp_LT},
    {"le", CVORXNG_CmpLE, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGE, CVORXNG_CmpSwitchOp_LE},
    {"gt", CVORXNG_CmpGT, CVORXNG_Op_CmpGT, CVORXNG_Op_CmpLT, CVORXNG_CmpSwitchOp_GT},
    {"ge", CVORXNG_CmpGE, CVORXNG_Op_CmpGE, CVORXNG_Op_CmpLE, CVORXNG_CmpSwitchOp_GE},
    {"eq", CVORXNG_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_CmpSwitchOp_EQ},
    {"ne", CVORXNG_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_CmpSwitchOp_NE},
};

TEST(Comparisons, ActiveOperandFirstWithTheMirroredOpcodeWhenOnlyYIsActive)
{
  for (const CmpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Recording rec;
    double x = 1.0, y = 2.0, lane = 3.0, k = 2.5;
    unsigned char b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x);  // bank 3
    uint64_t wy = CVORXNG_MarkAsInputScalarNoDiff(&y);  // bank 1
    uint64_t wl = CVORXNG_MarkAsInput(&lane);  // bank 7
    c.fn(&x, &y, &b1);
    c.fn(&x, &k, &b2);
    c.fn(&k, &y, &b3);
    c.fn(&lane, &k, &b4);
    EXPECT_EQ(bankOf(slotAt(&b1)), 9u);
    EXPECT_EQ(bankOf(slotAt(&b2)), 9u);
    EXPECT_EQ(bankOf(slotAt(&b3)), 9u);
    EXPECT_EQ(bankOf(slotAt(&b4)), 13u);
    EXPECT_EQ(b1 | b2 | b3 | b4, 0);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].opcode, c.direct);
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].b, wy);
    EXPECT_EQ(e[1].opcode, c.direct);
    EXPECT_EQ(e[1].a, wx);
    EXPECT_EQ(rec.constant(e[1].b), 2.5);
    EXPECT_EQ(e[2].opcode, c.mirrored);
    EXPECT_EQ(e[2].a, wy);
    EXPECT_EQ(e[2].b, e[1].b);  // 2.5 pooled once
    EXPECT_EQ(e[3].a, wl);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
  }
}

TEST(Comparisons, OperandsWithoutLiveGiveAPassiveResult)
{
  for (const CmpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP);
    double d = 1.0, d2 = 2.0, k = 2.5, p = 3.0;
    unsigned char b1 = 0, b2 = 0, b3 = 0;
    CVORXNG_MarkAsDiff(&d);
    CVORXNG_MarkAsDiffScalar(&d2);
    CVORXNG_BoolMarkAsInput(&b1);
    CVORXNG_BoolMarkAsInput(&b2);
    CVORXNG_BoolMarkAsInput(&b3);
    c.fn(&d, &k, &b1);
    c.fn(&d, &d2, &b2);
    c.fn(&k, &p, &b3);
    EXPECT_EQ(slotAt(&b1) | slotAt(&b2) | slotAt(&b3), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
    // The one-sided comparison pooled its constant before finding the result passive.
    ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 2u);
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(rec.tape)[1], bitsOf(2.5));
  }
}

TEST(Comparisons, JumpRowsKeepTheRelationAsWrittenAndAddTheSwitchFunction)
{
  for (const CmpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP);
    double x = 4.0, y = 1.0, k = 2.5;
    unsigned char b1, b2, b3;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x);
    uint64_t wy = CVORXNG_MarkAsInputScalar(&y);
    c.fn(&x, &k, &b1);
    c.fn(&k, &y, &b2);
    c.fn(&x, &x, &b3);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    auto s = rec.switches();
    ASSERT_EQ(e.size(), 6u);
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s[i].op, c.switchOp);
      EXPECT_EQ(s[i].origin, CVORXNG_SWITCH_JUMP);
      EXPECT_EQ(s[i].entry_index, 2 * i);
      EXPECT_EQ(s[i].result_varidx, e[2 * i].result);
      EXPECT_EQ(s[i].g, e[2 * i + 1].result);
      EXPECT_EQ(e[2 * i + 1].opcode, CVORXNG_Op_SubTT);
      EXPECT_EQ(s[i].is_assert, 0);
      EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, i), s[i].g);
    }
    // x - 2.5
    EXPECT_EQ(s[0].a_is_const, 0);
    EXPECT_EQ(s[0].b_is_const, 1);
    EXPECT_EQ(e[1].a, wx);
    EXPECT_EQ(rec.constant(e[1].b), 2.5);
    EXPECT_EQ(s[0].g_record, 1.5);
    // 2.5 - y, although the entry is mirrored
    EXPECT_EQ(e[2].opcode, c.mirrored);
    EXPECT_EQ(s[1].a_is_const, 1);
    EXPECT_EQ(s[1].b_is_const, 0);
    EXPECT_EQ(rec.constant(e[3].a), 2.5);
    EXPECT_EQ(e[3].b, wy);
    EXPECT_EQ(s[1].g_record, 1.5);
    // x - x
    EXPECT_EQ(e[4].a, wx);
    EXPECT_EQ(e[4].b, wx);
    EXPECT_EQ(s[2].g_record, 0.0);
  }
}

TEST(Comparisons, KinkOnlyMaskRegistersNothing)
{
  Recording rec(CVORXNG_SWITCH_KINK);
  double x = 4.0, y = 1.0;
  unsigned char b;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_CmpLT(&x, &y, &b);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(rec.tape), 0u);
}

TEST(Comparisons, TwinStoresItsLocationForTheComparisonOnly)
{
  static const CVORXNG_SourceLocation loc = {"cmp.cpp", 9, 3, "g", nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  Recording rec(CVORXNG_SWITCH_JUMP, true);
  double x = 4.0, k = 1.0;
  unsigned char b;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_CmpGE_DBG(&x, &k, &b, &loc);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 2u);
  ASSERT_NE(e[0].source, nullptr);
  EXPECT_EQ(e[0].source->line, 9u);
  EXPECT_EQ(e[1].source, nullptr);
  CVORXNG_SourceLocation out;
  ASSERT_EQ(CVORXNG_Ctl_TapeCmpSwitchDbgAt(rec.tape, 0, &out), 1);
  EXPECT_STREQ(out.file, "cmp.cpp");
}

}  // namespace
