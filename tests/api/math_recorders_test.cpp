// Unary math, floor/ceil/trunc, pow, atan2, cbrt, max, min and abs on client
// doubles: the entries each records, the result banks, the kink switch rows,
// and nothing when no operand is active.
#include <cmath>
#include <string>

#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

using Unary = void (*)(const double*, double*);
using UnaryDbg = void (*)(const double*, double*, const CVORXNG_SourceLocation*);

struct UnaryCase {
  const char* name;
  Unary fn;
  UnaryDbg dbg;
  uint8_t opcode;
};

#define VORXNG_CASE(fn, op) {#fn, CVORXNG_##fn, CVORXNG_##fn##_DBG, CVORXNG_Op_##op}
const UnaryCase kSmooth[] = {
    VORXNG_CASE(Et, ExpT),        VORXNG_CASE(Lt, LogT),       VORXNG_CASE(Sqrtt, SqrtT),
    VORXNG_CASE(Sint, SinT),      VORXNG_CASE(Cost, CosT),     VORXNG_CASE(Tant, TanT),
    VORXNG_CASE(Asint, AsinT),    VORXNG_CASE(Acost, AcosT),   VORXNG_CASE(Atant, AtanT),
    VORXNG_CASE(Sinht, SinhT),    VORXNG_CASE(Cosht, CoshT),   VORXNG_CASE(Tanht, TanhT),
    VORXNG_CASE(Asinht, AsinhT),  VORXNG_CASE(Acosht, AcoshT), VORXNG_CASE(Atanht, AtanhT),
    VORXNG_CASE(Erft, ErfT),      VORXNG_CASE(Erfct, ErfcT),   VORXNG_CASE(Expm1t, Expm1T),
    VORXNG_CASE(Log1pt, Log1pT),  VORXNG_CASE(Cbrtt, CbrtT),   VORXNG_CASE(Abst, AbsT),
};
const UnaryCase kSteps[] = {
    VORXNG_CASE(Floort, FloorT),
    VORXNG_CASE(Ceilt, CeilT),
    VORXNG_CASE(Trunct, TruncT),
};
#undef VORXNG_CASE

TEST(UnaryRecorders, EachRecordsItsOpcodeIntoTheOperandsBank)
{
  for (const UnaryCase& c : kSmooth) {
    for (uint64_t bank : {1u, 3u, 6u, 7u, 5u}) {
      SCOPED_TRACE(std::string(c.name) + " bank " + std::to_string(bank));
      Recording rec;
      double x = 0.5, y = 0.0;
      uint64_t wx = CVORXNG_MarkAsInputWithFlags(&x, bank);
      c.fn(&x, &y);
      uint64_t wy = slotAt(&y);
      ASSERT_NE(wy, 0u);
      EXPECT_EQ(bankOf(wy), bank);
      ASSERT_NE(rec.stop(), nullptr);
      auto e = rec.entries();
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].opcode, c.opcode);
      EXPECT_EQ(e[0].operandCount, 1);
      EXPECT_EQ(e[0].result, wy);
      EXPECT_EQ(e[0].a, wx);
      EXPECT_EQ(e[0].b, 0u);
    }
  }
}

TEST(UnaryRecorders, FloorCeilTruncRecordOnlyLiveOperandsAndDropTheAdjoint)
{
  for (const UnaryCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Recording rec;
    double live = 1.5, lane = 2.5, frozen = 3.5, a = 0, b = 0, d = 0;
    uint64_t wl = CVORXNG_MarkAsInputScalar(&live);  // bank 3
    CVORXNG_MarkAsInput(&lane);                      // bank 7
    CVORXNG_MarkAsDiff(&frozen);                     // bank 6
    CVORXNG_MarkAsInputScalar(&d);
    c.fn(&live, &a);
    c.fn(&lane, &b);
    c.fn(&frozen, &d);
    EXPECT_EQ(bankOf(slotAt(&a)), 1u);
    EXPECT_EQ(bankOf(slotAt(&b)), 5u);
    EXPECT_EQ(slotAt(&d), 0u);  // the frozen operand leaves a passive result
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].opcode, c.opcode);
    EXPECT_EQ(e[0].a, wl);
    EXPECT_EQ(e[1].opcode, c.opcode);
  }
}

TEST(UnaryRecorders, PassiveOperandUnbindsTheDestinationAndRecordsNothing)
{
  for (const UnaryCase* table : {kSmooth, kSteps}) {
    size_t n = table == kSmooth ? sizeof kSmooth / sizeof *kSmooth : sizeof kSteps / sizeof *kSteps;
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(table[i].name);
      Recording rec;
      double x = 0.5, y = 0.0;
      CVORXNG_MarkAsInput(&y);
      table[i].fn(&x, &y);
      EXPECT_EQ(slotAt(&y), 0u);
      ASSERT_NE(rec.stop(), nullptr);
      EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
      EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(rec.tape), 0u);
    }
  }
}

TEST(UnaryRecorders, WithoutAnActiveRecordingNothingChanges)
{
  double x = 0.5, y = 0.0;
  CVORXNG_Et(&x, &y);  // no recording at all
  Recording rec;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_MarkAsInput(&y);
  uint64_t wy = slotAt(&y);
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_Lt(&x, &y);
  CVORXNG_Floort(&x, &y);
  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(slotAt(&y), wy);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(UnaryRecorders, TwinsStoreTheirLocationWhenTracing)
{
  static const CVORXNG_SourceLocation loc = {"unary.cpp", 42, 7, "f", nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  for (const UnaryCase* c : {&kSmooth[0], &kSmooth[19], &kSteps[1]}) {
    SCOPED_TRACE(c->name);
    Recording rec(0, true);
    double x = 0.5, y = 0.0, z = 0.0;
    CVORXNG_MarkAsInputScalar(&x);
    c->fn(&x, &y);
    c->dbg(&x, &z, &loc);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].source, nullptr);
    ASSERT_NE(e[1].source, nullptr);
    EXPECT_EQ(e[1].source->line, 42u);
    EXPECT_STREQ(e[1].source->file, "unary.cpp");
  }
  // Tracing off: the twin records what its plain form records.
  Recording rec;
  double x = 0.5, y = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Et_DBG(&x, &y, &loc);
  ASSERT_NE(rec.stop(), nullptr);
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].source, nullptr);
}

// --- two-operand functions in the tt, tc and ct forms ----------------------

using TT = void (*)(const double*, const double*, double*);
using TC = void (*)(const double*, double*, double);

struct PairCase {
  const char* name;
  TT tt;
  TC tc;
  TC ct;
  uint8_t opcode;
};

const PairCase kPairs[] = {
    {"pow", CVORXNG_Powtt, CVORXNG_Powtc, CVORXNG_Powct, CVORXNG_Op_PowTT},
    {"atan2", CVORXNG_Atan2tt, CVORXNG_Atan2tc, CVORXNG_Atan2ct, CVORXNG_Op_Atan2TT},
    {"max", CVORXNG_Maxtt, CVORXNG_Maxtc, CVORXNG_Maxct, CVORXNG_Op_MaxTT},
    {"min", CVORXNG_Mintt, CVORXNG_Mintc, CVORXNG_Minct, CVORXNG_Op_MinTT},
};

TEST(PairRecorders, OperandsKeepTheirSourceOrderInEveryForm)
{
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.name);
    Recording rec;
    double x = 2.0, y = 3.0, px = 1.25, py = -0.5;
    double r1, r2, r3, r4, r5;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x);  // bank 3
    uint64_t wy = CVORXNG_MarkAsInputNoDiff(&y);  // bank 5
    c.tt(&x, &y, &r1);
    c.tt(&px, &y, &r2);
    c.tt(&x, &py, &r3);
    c.tc(&x, &r4, 0.75);
    c.ct(&y, &r5, 4.5);
    EXPECT_EQ(bankOf(slotAt(&r1)), 7u);
    EXPECT_EQ(bankOf(slotAt(&r2)), 5u);
    EXPECT_EQ(bankOf(slotAt(&r3)), 3u);
    EXPECT_EQ(bankOf(slotAt(&r4)), 3u);
    EXPECT_EQ(bankOf(slotAt(&r5)), 5u);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 5u);
    for (const auto& entry : e) {
      EXPECT_EQ(entry.opcode, c.opcode);
      EXPECT_EQ(entry.operandCount, 2);
    }
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].b, wy);
    EXPECT_EQ(rec.constant(e[1].a), 1.25);
    EXPECT_EQ(e[1].b, wy);
    EXPECT_EQ(e[2].a, wx);
    EXPECT_EQ(rec.constant(e[2].b), -0.5);
    EXPECT_EQ(e[3].a, wx);
    EXPECT_EQ(rec.constant(e[3].b), 0.75);
    EXPECT_EQ(rec.constant(e[4].a), 4.5);
    EXPECT_EQ(e[4].b, wy);
  }
}

TEST(PairRecorders, NoActiveOperandRecordsNothing)
{
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP | CVORXNG_SWITCH_KINK);
    double x = 2.0, y = 3.0, r1, r2, r3;
    CVORXNG_MarkAsInput(&r1);
    CVORXNG_MarkAsInput(&r2);
    CVORXNG_MarkAsInput(&r3);
    c.tt(&x, &y, &r1);
    c.tc(&x, &r2, 1.0);
    c.ct(&y, &r3, 1.0);
    EXPECT_EQ(slotAt(&r1) | slotAt(&r2) | slotAt(&r3), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 1u);  // just the placeholder
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(rec.tape), 0u);
  }
}

TEST(PairRecorders, PowAndAtan2NeedTheTranscendentalRowsMaxAndMinDoNot)
{
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.name);
    Recording rec;
    double x = 2.0, r;
    CVORXNG_MarkAsInput(&x);
    c.tc(&x, &r, 3.0);
    ASSERT_NE(rec.stop(), nullptr);
    bool transcendental = c.opcode == CVORXNG_Op_PowTT || c.opcode == CVORXNG_Op_Atan2TT;
    EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(rec.tape), transcendental ? 448u : 0u);
  }
}

// --- kink switch rows ------------------------------------------------------

TEST(KinkSwitches, MaxAndMinRowsFollowTheSourceOrder)
{
  for (const PairCase* c : {&kPairs[2], &kPairs[3]}) {
    SCOPED_TRACE(c->name);
    int32_t op = c->opcode == CVORXNG_Op_MaxTT ? CVORXNG_CmpSwitchOp_MAX : CVORXNG_CmpSwitchOp_MIN;
    Recording rec(CVORXNG_SWITCH_KINK);
    double x = 2.0, y = 3.0, p = 5.0, r1, r2, r3;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x);
    uint64_t wy = CVORXNG_MarkAsInputScalar(&y);
    c->tt(&x, &y, &r1);
    c->ct(&y, &r2, 1.5);
    c->tt(&x, &p, &r3);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    auto s = rec.switches();
    ASSERT_EQ(e.size(), 6u);  // each operation followed by its switch function
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s[i].entry_index, 2 * i);
      EXPECT_EQ(e[2 * i].opcode, c->opcode);
      EXPECT_EQ(e[2 * i + 1].opcode, CVORXNG_Op_SubTT);
      EXPECT_EQ(s[i].g, e[2 * i + 1].result);
      EXPECT_EQ(s[i].result_varidx, e[2 * i].result);
      EXPECT_EQ(s[i].op, op);
      EXPECT_EQ(s[i].origin, CVORXNG_SWITCH_KINK);
    }
    EXPECT_EQ(e[1].a, wx);
    EXPECT_EQ(e[1].b, wy);
    EXPECT_EQ(s[0].g_record, -1.0);
    EXPECT_EQ(s[1].a_is_const, 1);  // c - y
    EXPECT_EQ(s[1].b_is_const, 0);
    EXPECT_EQ(rec.constant(e[3].a), 1.5);
    EXPECT_EQ(e[3].b, wy);
    EXPECT_EQ(s[1].g_record, -1.5);
    EXPECT_EQ(s[2].b_is_const, 1);
    EXPECT_EQ(s[2].g_record, -3.0);
    EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(rec.tape), 3u);
  }
}

TEST(KinkSwitches, AbsRowNamesItsOperandAndAddsItOnceToTheOutputs)
{
  Recording rec(CVORXNG_SWITCH_KINK);
  double x = -2.0, r1, r2;
  uint64_t wx = CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Abst(&x, &r1);
  CVORXNG_Abst(&x, &r2);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  auto s = rec.switches();
  ASSERT_EQ(e.size(), 2u);  // no switch-function entry for abs
  ASSERT_EQ(s.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e[i].opcode, CVORXNG_Op_AbsT);
    EXPECT_EQ(s[i].g, wx);
    EXPECT_EQ(s[i].op, CVORXNG_CmpSwitchOp_ABS);
    EXPECT_EQ(s[i].entry_index, i);
    EXPECT_EQ(s[i].a_is_const, 0);
    EXPECT_EQ(s[i].b_is_const, 0);
    EXPECT_EQ(s[i].g_record, -2.0);
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(rec.tape), 1u);
}

TEST(KinkSwitches, OnlyTheKinkClassAndLiveResultsRegisterRows)
{
  for (uint64_t mask : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mask);
    Recording rec(mask);
    double x = 2.0, y = 3.0, f1 = 1.0, f2 = 4.0, r1, r2, r3;
    CVORXNG_MarkAsInputScalar(&x);
    CVORXNG_MarkAsDiff(&f1);
    CVORXNG_MarkAsDiff(&f2);
    CVORXNG_Maxtt(&x, &y, &r1);
    CVORXNG_Maxtt(&f1, &f2, &r2);  // frozen operands: a result that is not LIVE
    CVORXNG_Abst(&x, &r3);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), (mask & 2) ? 2u : 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), (mask & 2) ? 4u : 3u);
  }
}

// --- class tests -----------------------------------------------------------

TEST(ClassTests, RecordedForLiveOperandsIntoBoolBanks)
{
  using Test = void (*)(const double*, unsigned char*);
  const struct {
    Test fn;
    uint8_t opcode;
  } tests[] = {{CVORXNG_IsNan, CVORXNG_Op_IsNan},
               {CVORXNG_IsFinite, CVORXNG_Op_IsFinite},
               {CVORXNG_IsInf, CVORXNG_Op_IsInf}};
  for (const auto& t : tests) {
    SCOPED_TRACE(int(t.opcode));
    Recording rec;
    double scalar = NAN, lane = INFINITY, frozen = 1.0, passive = 2.0;
    unsigned char a = 0, b = 0, c = 0, d = 0;
    uint64_t ws = CVORXNG_MarkAsInputScalar(&scalar);
    CVORXNG_MarkAsInput(&lane);
    CVORXNG_MarkAsDiff(&frozen);
    CVORXNG_BoolMarkAsInput(&c);
    CVORXNG_BoolMarkAsInput(&d);
    t.fn(&scalar, &a);
    t.fn(&lane, &b);
    t.fn(&frozen, &c);
    t.fn(&passive, &d);
    EXPECT_EQ(bankOf(slotAt(&a)), 9u);
    EXPECT_EQ(bankOf(slotAt(&b)), 13u);
    EXPECT_EQ(slotAt(&c), 0u);
    EXPECT_EQ(slotAt(&d), 0u);
    EXPECT_EQ(a | b, 0);  // the client's bools are never written
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].opcode, t.opcode);
    EXPECT_EQ(e[0].a, ws);
    EXPECT_EQ(e[0].b, 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 1u);
  }
}

}  // namespace
