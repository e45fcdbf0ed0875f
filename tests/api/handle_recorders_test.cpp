// Every recorder on value handles, driven from tables: the entry each
// records (opcode, operands, result bank, constants), the handle it returns
// (session id and slot word), the references its `_r` form gives back, the
// location its `_DBG` twin keeps, and nothing recorded when no operand is
// active or no recording is open.
#include <cstdlib>
#include <string>
#include <vector>

#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

constexpr uint64_t kSlotBits = (uint64_t(1) << 40) - 1;

uint64_t state(uint64_t w) { return CVORXNG_Ctl_GetVarInfo(w); }
uint64_t slotOf(uint64_t h) { return h & kSlotBits; }
uint64_t sessionOf(uint64_t h) { return h >> 40; }

const CVORXNG_SourceLocation kLoc = {"handles.c", 77, 3, "f", nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 0, nullptr};

bool fastConstantDivision()
{
  const char* v = std::getenv("VORXNG_FAST_CONST_DIV");
  return v && v[0] == '1';
}

// The operands a form may use; which of them it reads is the form's business.
struct Args {
  const double* x;
  const double* y;
  uint64_t hx, hy;
  double vx, vy, c;
  const CVORXNG_SourceLocation* loc;
};

// ---------------------------------------------------------------------------
// Two doubles
// ---------------------------------------------------------------------------

enum Form { kTT, kTG, kGT, kGG, kGGR, kGTR, kTGR, kGC, kCG, kGCR, kCGR };

struct FormInfo {
  bool xConstant, yConstant;
  unsigned releases;  // bit 0: x, bit 1: y
};
const FormInfo kForms[] = {
    {false, false, 0}, {false, false, 0}, {false, false, 0}, {false, false, 0},
    {false, false, 3}, {false, false, 1}, {false, false, 2}, {false, true, 0},
    {true, false, 0},  {false, true, 1},  {true, false, 2},
};

using Call = uint64_t (*)(const Args&);

struct TwoCase {
  std::string name;
  Form form;
  bool dbg;
  Call call;
  uint8_t opcode;
  bool movesConstant;  // a constant left side goes to operand b
};

// clang-format off
#define VORXNG_FORM(stem, f, form, call, dbgcall, op, moves)                               \
  TwoCase{#stem #f, form, false, [](const Args& a) -> uint64_t { return call; }, op, moves}, \
  TwoCase{#stem #f "_DBG", form, true, [](const Args& a) -> uint64_t { return dbgcall; }, op, moves}
#define VORXNG_NINE(stem, op, moves)                                                                 \
  VORXNG_FORM(stem, tt, kTT, CVORXNG_G_##stem##tt(a.x, a.y), CVORXNG_G_##stem##tt_DBG(a.x, a.y, a.loc), op, moves), \
  VORXNG_FORM(stem, tg, kTG, CVORXNG_G_##stem##tg(a.x, a.hy, a.vy),                                 \
              CVORXNG_G_##stem##tg_DBG(a.x, a.hy, a.vy, a.loc), op, moves),                           \
  VORXNG_FORM(stem, gt, kGT, CVORXNG_G_##stem##gt(a.hx, a.vx, a.y),                                 \
              CVORXNG_G_##stem##gt_DBG(a.hx, a.vx, a.y, a.loc), op, moves),                           \
  VORXNG_FORM(stem, gg, kGG, CVORXNG_G_##stem##gg(a.hx, a.vx, a.hy, a.vy),                          \
              CVORXNG_G_##stem##gg_DBG(a.hx, a.vx, a.hy, a.vy, a.loc), op, moves),                    \
  VORXNG_FORM(stem, gg_r, kGGR, CVORXNG_G_##stem##gg_r(a.hx, a.vx, a.hy, a.vy, 3),                  \
              CVORXNG_G_##stem##gg_r_DBG(a.hx, a.vx, a.hy, a.vy, 3, a.loc), op, moves),               \
  VORXNG_FORM(stem, gc, kGC, CVORXNG_G_##stem##gc(a.hx, a.vx, a.c),                                 \
              CVORXNG_G_##stem##gc_DBG(a.hx, a.vx, a.c, a.loc), op, moves),                           \
  VORXNG_FORM(stem, cg, kCG, CVORXNG_G_##stem##cg(a.c, a.hy, a.vy),                                 \
              CVORXNG_G_##stem##cg_DBG(a.c, a.hy, a.vy, a.loc), op, moves),                           \
  VORXNG_FORM(stem, gc_r, kGCR, CVORXNG_G_##stem##gc_r(a.hx, a.vx, a.c),                            \
              CVORXNG_G_##stem##gc_r_DBG(a.hx, a.vx, a.c, a.loc), op, moves),                         \
  VORXNG_FORM(stem, cg_r, kCGR, CVORXNG_G_##stem##cg_r(a.c, a.hy, a.vy),                            \
              CVORXNG_G_##stem##cg_r_DBG(a.c, a.hy, a.vy, a.loc), op, moves)
#define VORXNG_ELEVEN(stem, op, moves)                                                               \
  VORXNG_NINE(stem, op, moves),                                                                      \
  VORXNG_FORM(stem, gt_r, kGTR, CVORXNG_G_##stem##gt_r(a.hx, a.vx, a.y),                            \
              CVORXNG_G_##stem##gt_r_DBG(a.hx, a.vx, a.y, a.loc), op, moves),                         \
  VORXNG_FORM(stem, tg_r, kTGR, CVORXNG_G_##stem##tg_r(a.x, a.hy, a.vy),                            \
              CVORXNG_G_##stem##tg_r_DBG(a.x, a.hy, a.vy, a.loc), op, moves)
// clang-format on

const std::vector<TwoCase>& twoCases()
{
  static const std::vector<TwoCase> cases = {
      VORXNG_ELEVEN(A, CVORXNG_Op_AddTT, true),    VORXNG_ELEVEN(S, CVORXNG_Op_SubTT, false),
      VORXNG_ELEVEN(M, CVORXNG_Op_MulTT, true),    VORXNG_ELEVEN(D, CVORXNG_Op_DivTT, false),
      VORXNG_NINE(Pow, CVORXNG_Op_PowTT, false),   VORXNG_NINE(Atan2, CVORXNG_Op_Atan2TT, false),
      VORXNG_NINE(Max, CVORXNG_Op_MaxTT, false),   VORXNG_NINE(Min, CVORXNG_Op_MinTT, false),
  };
  return cases;
}

TEST(HandleRecorders, EveryTwoOperandFormRecordsItsEntryAndReturnsItsHandle)
{
  EXPECT_EQ(twoCases().size(), 4u * 22 + 4 * 18);
  for (const TwoCase& c : twoCases()) {
    SCOPED_TRACE(c.name);
    const FormInfo& f = kForms[c.form];
    Recording rec(0, true);
    double x = 2.5, y = 4.0;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x), wy = CVORXNG_MarkAsInputScalar(&y);
    Args a{&x, &y, CVORXNG_G_FromVar(&x), CVORXNG_G_FromVar(&y), x, y, 3.0, &kLoc};
    uint64_t sx = state(wx), sy = state(wy);
    uint64_t h = c.call(a);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sessionOf(h), CVORXNG_Ctl_Test_GetSessionGen());
    uint64_t r = slotOf(h);
    EXPECT_EQ(bankOf(r), 3u);
    EXPECT_EQ(state(r) >> 1, 1u);  // one reference, the handle's (pow also marks it used)
    // The `_r` forms give back exactly the references they name.
    EXPECT_EQ(state(wx), sx - ((f.releases & 1) ? 2 : 0));
    EXPECT_EQ(state(wy), sy - ((f.releases & 2) ? 2 : 0));
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 1u);
    uint8_t opcode = c.opcode;
    if (opcode == CVORXNG_Op_DivTT && f.yConstant && fastConstantDivision())
      opcode = CVORXNG_Op_MulTT;
    EXPECT_EQ(e[0].opcode, opcode);
    EXPECT_EQ(e[0].operandCount, 2);
    EXPECT_EQ(e[0].result, r);
    if (f.yConstant) {
      EXPECT_EQ(e[0].a, wx);
      EXPECT_EQ(rec.constant(e[0].b), opcode == CVORXNG_Op_MulTT && c.opcode == CVORXNG_Op_DivTT
                                          ? 1.0 / 3.0
                                          : 3.0);
    } else if (f.xConstant && c.movesConstant) {
      EXPECT_EQ(e[0].a, wy);
      EXPECT_EQ(rec.constant(e[0].b), 3.0);
    } else if (f.xConstant) {
      EXPECT_EQ(rec.constant(e[0].a), 3.0);
      EXPECT_EQ(e[0].b, wy);
    } else {
      EXPECT_EQ(e[0].a, wx);
      EXPECT_EQ(e[0].b, wy);
    }
    if (c.dbg) {
      ASSERT_NE(e[0].source, nullptr);
      EXPECT_EQ(e[0].source->line, 77u);
      EXPECT_STREQ(e[0].source->file, "handles.c");
    } else {
      EXPECT_EQ(e[0].source, nullptr);
    }
  }
}

TEST(HandleRecorders, TwoOperandFormsRecordNothingWithoutAnActiveOperand)
{
  for (const TwoCase& c : twoCases()) {
    SCOPED_TRACE(c.name);
    uint64_t stale;
    {
      Recording earlier;
      double s = 1.0;
      CVORXNG_MarkAsInputScalar(&s);
      stale = CVORXNG_G_FromVar(&s);
    }
    double x = 2.5, y = 4.0;  // unbound
    // Not recording: 0 and no warning.
    EXPECT_EQ(c.call(Args{&x, &y, stale, stale, x, y, 3.0, &kLoc}), 0u);
    Recording rec(0, true);
    EXPECT_EQ(c.call(Args{&x, &y, 0, 0, x, y, 3.0, &kLoc}), 0u);
    EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
    EXPECT_EQ(c.call(Args{&x, &y, stale, stale, x, y, 3.0, &kLoc}), 0u);
    EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount() != 0, c.form != kTT);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 1u);  // only the placeholder
  }
}

TEST(HandleRecorders, APassiveHandleStandsForTheValuePassedWithIt)
{
  // x + c and c - y through tg and gt with a handle of 0, as active scalars
  // record a plain number.
  Recording rec;
  double x = 2.0, y = 5.0;
  uint64_t wx = CVORXNG_MarkAsInputScalar(&x), wy = CVORXNG_MarkAsInputScalar(&y);
  uint64_t hy = CVORXNG_G_FromVar(&y);
  EXPECT_NE(CVORXNG_G_Atg(&x, 0, 7.0), 0u);
  EXPECT_NE(CVORXNG_G_Sgt(0, 7.0, &y), 0u);
  EXPECT_NE(CVORXNG_G_Agg(0, 5.0, hy, y), 0u);
  EXPECT_NE(CVORXNG_G_Sgg(0, 5.0, hy, y), 0u);
  EXPECT_NE(CVORXNG_G_Mcg(0.0, hy, y), 0u);
  EXPECT_NE(CVORXNG_G_Mgc(hy, 123.0, 0.0), 0u);
  EXPECT_NE(CVORXNG_G_Scg(-0.0, hy, y), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].a, wx);
  EXPECT_EQ(rec.constant(e[0].b), 7.0);
  EXPECT_EQ(rec.constant(e[1].a), 7.0);
  EXPECT_EQ(e[1].b, wy);
  EXPECT_EQ(e[2].a, wy);  // add moves the constant second
  EXPECT_EQ(rec.constant(e[2].b), 5.0);
  EXPECT_EQ(rec.constant(e[3].a), 5.0);  // subtract keeps it first
  EXPECT_EQ(e[3].b, wy);
  // Mcg and Mgc with the same handle and constant write the same entry.
  EXPECT_EQ(e[4].a, e[5].a);
  EXPECT_EQ(e[4].b, e[5].b);
  EXPECT_EQ(rec.constantBits(e[4].b), bitsOf(0.0));
  // -0.0 is a constant of its own.
  EXPECT_EQ(rec.constantBits(e[6].a), bitsOf(-0.0));
  EXPECT_NE(e[6].a, e[4].b);
}

TEST(HandleRecorders, AStaleHandleBesideALiveOneStandsForItsValue)
{
  // Either side of gg and gg_r stale, the other live: the entry of a handle
  // of 0 with the same value, and the stale warning; the live side keeps or
  // gives back its reference as the form says.
  uint64_t stale;
  {
    Recording earlier;
    double s = 1.0;
    CVORXNG_MarkAsInputScalar(&s);
    stale = CVORXNG_G_FromVar(&s);
  }
  struct Outcome {
    std::vector<CVORXNG_TapeEntryInfo> entries;
    std::vector<double> constants;
    uint64_t warnings, liveState;
  };
  for (const TwoCase& c : twoCases()) {
    if (c.form != kGG && c.form != kGGR) continue;
    for (bool staleX : {true, false}) {
      SCOPED_TRACE(c.name + (staleX ? " stale x" : " stale y"));
      auto run = [&](uint64_t other) {
        Recording rec;
        double x = 2.5, y = 4.0;
        uint64_t w = staleX ? CVORXNG_MarkAsInputScalar(&y) : CVORXNG_MarkAsInputScalar(&x);
        uint64_t live = CVORXNG_G_FromVar(staleX ? &y : &x);
        Args a{&x, &y, staleX ? other : live, staleX ? live : other, x, y, 3.0, &kLoc};
        EXPECT_NE(c.call(a), 0u);
        Outcome o{{}, {}, CVORXNG_Ctl_GetPassiveWarningsCount(), state(w)};
        EXPECT_NE(rec.stop(), nullptr);
        o.entries = rec.entries();
        for (const CVORXNG_TapeEntryInfo& e : o.entries)
          for (uint64_t word : {e.a, e.b})
            if (word && bankOf(word) == 0) o.constants.push_back(rec.constant(word));
        return o;
      };
      Outcome withStale = run(stale), passive = run(0);
      EXPECT_EQ(passive.warnings, 0u);
      EXPECT_NE(withStale.warnings, 0u);
      EXPECT_EQ(withStale.liveState, passive.liveState);
      EXPECT_EQ(withStale.constants, passive.constants);
      ASSERT_EQ(withStale.entries.size(), passive.entries.size());
      for (size_t i = 0; i < passive.entries.size(); ++i) {
        EXPECT_EQ(withStale.entries[i].opcode, passive.entries[i].opcode);
        EXPECT_EQ(withStale.entries[i].result, passive.entries[i].result);
        EXPECT_EQ(withStale.entries[i].a, passive.entries[i].a);
        EXPECT_EQ(withStale.entries[i].b, passive.entries[i].b);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// One double
// ---------------------------------------------------------------------------

enum UnaryForm { kT, kG, kGR };
enum UnaryKind { kSmooth, kNoValue, kPiecewise };

struct UnaryCase {
  std::string name;
  UnaryForm form;
  bool dbg;
  Call call;
  uint8_t opcode;
  UnaryKind kind;
};

// clang-format off
#define VORXNG_U(stem, f, form, call, dbgcall, op, kind)                                          \
  UnaryCase{#stem #f, form, false, [](const Args& a) -> uint64_t { return call; }, op, kind},      \
  UnaryCase{#stem #f "_DBG", form, true, [](const Args& a) -> uint64_t { return dbgcall; }, op, kind}
#define VORXNG_UNARY(stem, op)                                                                     \
  VORXNG_U(stem, t, kT, CVORXNG_G_##stem##t(a.x), CVORXNG_G_##stem##t_DBG(a.x, a.loc), op, kSmooth), \
  VORXNG_U(stem, g, kG, CVORXNG_G_##stem##g(a.hx, a.vx), CVORXNG_G_##stem##g_DBG(a.hx, a.vx, a.loc), op, kSmooth), \
  VORXNG_U(stem, g_r, kGR, CVORXNG_G_##stem##g_r(a.hx, a.vx), CVORXNG_G_##stem##g_r_DBG(a.hx, a.vx, a.loc), op, kSmooth)
#define VORXNG_UNARY_NO_VALUE(stem, op, kind)                                                       \
  VORXNG_U(stem, t, kT, CVORXNG_G_##stem##t(a.x), CVORXNG_G_##stem##t_DBG(a.x, a.loc), op, kind),    \
  VORXNG_U(stem, g, kG, CVORXNG_G_##stem##g(a.hx), CVORXNG_G_##stem##g_DBG(a.hx, a.loc), op, kind),  \
  VORXNG_U(stem, g_r, kGR, CVORXNG_G_##stem##g_r(a.hx), CVORXNG_G_##stem##g_r_DBG(a.hx, a.loc), op, kind)
// clang-format on

const std::vector<UnaryCase>& unaryCases()
{
  static const std::vector<UnaryCase> cases = {
      VORXNG_UNARY(E, CVORXNG_Op_ExpT),         VORXNG_UNARY(Cbrt, CVORXNG_Op_CbrtT),
      VORXNG_UNARY_NO_VALUE(N, CVORXNG_Op_NegT, kNoValue),
      VORXNG_UNARY(L, CVORXNG_Op_LogT),         VORXNG_UNARY(Sqrt, CVORXNG_Op_SqrtT),
      VORXNG_UNARY(Sin, CVORXNG_Op_SinT),       VORXNG_UNARY(Cos, CVORXNG_Op_CosT),
      VORXNG_UNARY(Tan, CVORXNG_Op_TanT),       VORXNG_UNARY(Asin, CVORXNG_Op_AsinT),
      VORXNG_UNARY(Acos, CVORXNG_Op_AcosT),     VORXNG_UNARY(Atan, CVORXNG_Op_AtanT),
      VORXNG_UNARY(Sinh, CVORXNG_Op_SinhT),     VORXNG_UNARY(Cosh, CVORXNG_Op_CoshT),
      VORXNG_UNARY(Tanh, CVORXNG_Op_TanhT),     VORXNG_UNARY(Asinh, CVORXNG_Op_AsinhT),
      VORXNG_UNARY(Acosh, CVORXNG_Op_AcoshT),   VORXNG_UNARY(Atanh, CVORXNG_Op_AtanhT),
      VORXNG_UNARY(Erf, CVORXNG_Op_ErfT),       VORXNG_UNARY(Erfc, CVORXNG_Op_ErfcT),
      VORXNG_UNARY(Expm1, CVORXNG_Op_Expm1T),   VORXNG_UNARY(Log1p, CVORXNG_Op_Log1pT),
      VORXNG_UNARY_NO_VALUE(Floor, CVORXNG_Op_FloorT, kPiecewise),
      VORXNG_UNARY_NO_VALUE(Ceil, CVORXNG_Op_CeilT, kPiecewise),
      VORXNG_UNARY_NO_VALUE(Trunc, CVORXNG_Op_TruncT, kPiecewise),
      VORXNG_UNARY(Abs, CVORXNG_Op_AbsT),
  };
  return cases;
}

TEST(HandleRecorders, EveryOneOperandFormRecordsItsEntryIntoItsBank)
{
  EXPECT_EQ(unaryCases().size(), 25u * 6);
  for (const UnaryCase& c : unaryCases()) {
    for (uint64_t bank : {3u, 7u, 2u}) {
      SCOPED_TRACE(c.name + " bank " + std::to_string(bank));
      Recording rec(0, true);
      double x = 0.5;
      uint64_t wx = CVORXNG_MarkAsInputWithFlags(&x, bank);
      Args a{&x, nullptr, CVORXNG_G_FromVar(&x), 0, x, 0.0, 0.0, &kLoc};
      uint64_t sx = state(wx);
      uint64_t h = c.call(a);
      EXPECT_EQ(state(wx), sx - (c.form == kGR ? 2 : 0));
      if (c.kind == kPiecewise && !(bank & 1)) {
        EXPECT_EQ(h, 0u);  // a frozen operand has a fixed floor
        ASSERT_NE(rec.stop(), nullptr);
        EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
        continue;
      }
      ASSERT_NE(h, 0u);
      EXPECT_EQ(sessionOf(h), CVORXNG_Ctl_Test_GetSessionGen());
      uint64_t r = slotOf(h);
      EXPECT_EQ(bankOf(r), c.kind == kPiecewise ? (bank & 5) : bank);
      ASSERT_NE(rec.stop(), nullptr);
      auto e = rec.entries();
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].opcode, c.opcode);
      EXPECT_EQ(e[0].result, r);
      EXPECT_EQ(e[0].a, wx);
      EXPECT_EQ(e[0].b, 0u);
      EXPECT_EQ(e[0].source != nullptr, c.dbg);
    }
  }
}

TEST(HandleRecorders, OneOperandFormsRecordNothingForAPassiveOperand)
{
  for (const UnaryCase& c : unaryCases()) {
    SCOPED_TRACE(c.name);
    double x = 0.5;
    EXPECT_EQ(c.call(Args{&x, nullptr, 0, 0, x, 0.0, 0.0, &kLoc}), 0u);  // not recording
    Recording rec(0, true);
    EXPECT_EQ(c.call(Args{&x, nullptr, 0, 0, x, 0.0, 0.0, &kLoc}), 0u);
    // A session id with an empty slot word.
    uint64_t empty = CVORXNG_Ctl_Test_GetSessionGen() << 40;
    if (c.form != kT) EXPECT_EQ(c.call(Args{&x, nullptr, empty, 0, x, 0.0, 0.0, &kLoc}), 0u);
    EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
    // Another session's handle: nothing, with the stale warning.
    if (c.form != kT) {
      uint64_t other = (CVORXNG_Ctl_Test_GetSessionGen() + 1) << 40 | 0x13;
      EXPECT_EQ(c.call(Args{&x, nullptr, other, 0, x, 0.0, 0.0, &kLoc}), 0u);
      EXPECT_NE(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
    }
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
  }
}

TEST(HandleRecorders, FloorOfAFrozenHandleStillReleasesIt)
{
  Recording rec;
  uint64_t h = 0;
  uint64_t w = CVORXNG_G_MarkAsInputWithFlags(&h, 2);
  uint64_t before = state(w);
  EXPECT_EQ(CVORXNG_G_Floorg_r(h), 0u);
  EXPECT_EQ(state(w), before - 2);
}

// ---------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------

struct CompareCase {
  std::string name;
  Form form;
  bool dbg;
  Call call;
  uint8_t opcode, mirror;
  int32_t switchOp;
};

// clang-format off
#define VORXNG_C(stem, f, form, call, dbgcall, op, mirror, sw)                                     \
  CompareCase{#stem #f, form, false, [](const Args& a) -> uint64_t { return call; }, op, mirror, sw}, \
  CompareCase{#stem #f "_DBG", form, true, [](const Args& a) -> uint64_t { return dbgcall; }, op, mirror, sw}
#define VORXNG_CMP(stem, op, mirror, sw)                                                           \
  VORXNG_C(stem, tg, kTG, CVORXNG_G_##stem##tg(a.x, a.hy, a.vy), CVORXNG_G_##stem##tg_DBG(a.x, a.hy, a.vy, a.loc), op, mirror, sw), \
  VORXNG_C(stem, gt, kGT, CVORXNG_G_##stem##gt(a.hx, a.vx, a.y), CVORXNG_G_##stem##gt_DBG(a.hx, a.vx, a.y, a.loc), op, mirror, sw), \
  VORXNG_C(stem, gg, kGG, CVORXNG_G_##stem##gg(a.hx, a.vx, a.hy, a.vy), CVORXNG_G_##stem##gg_DBG(a.hx, a.vx, a.hy, a.vy, a.loc), op, mirror, sw)
// clang-format on

const std::vector<CompareCase>& compareCases()
{
  static const std::vector<CompareCase> cases = {
      VORXNG_CMP(CmpLT, CVORXNG_Op_CmpLT, CVORXNG_Op_CmpGT, CVORXNG_CmpSwitchOp_LT),
      VORXNG_CMP(CmpLE, CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGE, CVORXNG_CmpSwitchOp_LE),
      VORXNG_CMP(CmpGT, CVORXNG_Op_CmpGT, CVORXNG_Op_CmpLT, CVORXNG_CmpSwitchOp_GT),
      VORXNG_CMP(CmpGE, CVORXNG_Op_CmpGE, CVORXNG_Op_CmpLE, CVORXNG_CmpSwitchOp_GE),
      VORXNG_CMP(CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_CmpSwitchOp_EQ),
      VORXNG_CMP(CmpNE, CVORXNG_Op_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_CmpSwitchOp_NE),
  };
  return cases;
}

TEST(HandleRecorders, ComparisonsPutTheActiveSideFirstWithTheMirroredRelation)
{
  for (const CompareCase& c : compareCases()) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP, true);
    double x = 1.5, y = 4.0, unbound = 1.5, unboundRight = 9.0;
    uint64_t wx = CVORXNG_MarkAsInputScalar(&x), wy = CVORXNG_MarkAsInputNoDiff(&y);
    uint64_t hx = CVORXNG_G_FromVar(&x), hy = CVORXNG_G_FromVar(&y);
    uint64_t both = c.call(Args{&x, &y, hx, hy, x, y, 0.0, &kLoc});
    // Only the right side active: the left is an unbound address or handle 0.
    uint64_t right = c.call(Args{&unbound, &y, 0, hy, 1.5, y, 0.0, &kLoc});
    uint64_t left = c.call(Args{&x, &unboundRight, hx, 0, x, 9.0, 0.0, &kLoc});
    ASSERT_NE(both, 0u);
    ASSERT_NE(right, 0u);
    EXPECT_EQ(sessionOf(both), CVORXNG_Ctl_Test_GetSessionGen());
    EXPECT_EQ(bankOf(slotOf(both)), 13u);  // per-lane y: a per-lane bool
    EXPECT_EQ(bankOf(slotOf(right)), 13u);
    ASSERT_NE(rec.stop(), nullptr);
    std::vector<CVORXNG_TapeEntryInfo> cmp;
    for (const auto& e : rec.entries())
      if (e.opcode != CVORXNG_Op_SubTT) cmp.push_back(e);
    ASSERT_NE(left, 0u);
    ASSERT_EQ(cmp.size(), 3u);
    EXPECT_EQ(cmp[0].opcode, c.opcode);
    EXPECT_EQ(cmp[0].result, slotOf(both));
    EXPECT_EQ(cmp[0].a, wx);
    EXPECT_EQ(cmp[0].b, wy);
    EXPECT_EQ(cmp[0].source != nullptr, c.dbg);
    EXPECT_EQ(cmp[1].opcode, c.mirror);
    EXPECT_EQ(cmp[1].a, wy);
    EXPECT_EQ(rec.constant(cmp[1].b), 1.5);
    if (left) {
      EXPECT_EQ(cmp[2].opcode, c.opcode);
      EXPECT_EQ(cmp[2].a, wx);
      EXPECT_EQ(rec.constant(cmp[2].b), 9.0);
    }
    // The switch rows keep the source order and the unmirrored relation.
    auto rows = rec.switches();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].op, c.switchOp);
    EXPECT_EQ(rows[1].a_is_const, 1);
    EXPECT_EQ(rows[1].b_is_const, 0);
    EXPECT_EQ(rows[1].g_record, 1.5 - 4.0);
  }
}

TEST(HandleRecorders, ComparisonsWithoutALiveSideRecordNothing)
{
  for (const CompareCase& c : compareCases()) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP);
    double x = 1.0, y = 2.0;
    CVORXNG_MarkAsDiffScalar(&x);  // frozen
    CVORXNG_MarkAsDiffScalar(&y);
    uint64_t hx = CVORXNG_G_FromVar(&x), hy = CVORXNG_G_FromVar(&y);
    EXPECT_EQ(c.call(Args{&x, &y, hx, hy, x, y, 0.0, &kLoc}), 0u);
    EXPECT_EQ(c.call(Args{&x, &y, 0, 0, x, y, 0.0, &kLoc}), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
  }
}

// ---------------------------------------------------------------------------
// Bools
// ---------------------------------------------------------------------------

struct BoolArgs {
  const unsigned char* x;
  const unsigned char* y;
  uint64_t hx, hy;
  int32_t vx, vy;
  const CVORXNG_SourceLocation* loc;
};
using BoolCall = uint64_t (*)(const BoolArgs&);

struct BoolCase {
  std::string name;
  bool dbg;
  BoolCall call;
  uint8_t opcode;
};

// clang-format off
#define VORXNG_B(stem, f, call, dbgcall, op)                                                       \
  BoolCase{#stem #f, false, [](const BoolArgs& a) -> uint64_t { return call; }, op},               \
  BoolCase{#stem #f "_DBG", true, [](const BoolArgs& a) -> uint64_t { return dbgcall; }, op}
#define VORXNG_BOOL(stem, op)                                                                      \
  VORXNG_B(stem, bg, CVORXNG_G_##stem##bg(a.x, a.hy, a.vy), CVORXNG_G_##stem##bg_DBG(a.x, a.hy, a.vy, a.loc), op), \
  VORXNG_B(stem, gb, CVORXNG_G_##stem##gb(a.hx, a.vx, a.y), CVORXNG_G_##stem##gb_DBG(a.hx, a.vx, a.y, a.loc), op), \
  VORXNG_B(stem, gg, CVORXNG_G_##stem##gg(a.hx, a.vx, a.hy, a.vy), CVORXNG_G_##stem##gg_DBG(a.hx, a.vx, a.hy, a.vy, a.loc), op)
// clang-format on

const std::vector<BoolCase>& boolCases()
{
  static const std::vector<BoolCase> cases = {
      VORXNG_BOOL(BoolAnd, CVORXNG_Op_BoolAnd),
      VORXNG_BOOL(BoolOr, CVORXNG_Op_BoolOr),
      VORXNG_BOOL(BoolXor, CVORXNG_Op_BoolXor),
  };
  return cases;
}

TEST(HandleRecorders, BoolOperationsOfTwoLiveBools)
{
  for (const BoolCase& c : boolCases()) {
    SCOPED_TRACE(c.name);
    Recording rec(0, true);
    unsigned char x = 1, y = 0;
    uint64_t wx = CVORXNG_BoolMarkAsInputScalar(&x), wy = CVORXNG_BoolMarkAsInput(&y);
    uint64_t h = c.call(BoolArgs{&x, &y, CVORXNG_G_BoolFromVar(&x), CVORXNG_G_BoolFromVar(&y), 1,
                                 0, &kLoc});
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sessionOf(h), CVORXNG_Ctl_Test_GetSessionGen());
    EXPECT_EQ(bankOf(slotOf(h)), 13u);
    ASSERT_NE(rec.stop(), nullptr);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].opcode, c.opcode);
    EXPECT_EQ(e[0].result, slotOf(h));
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].b, wy);
    EXPECT_EQ(e[0].source != nullptr, c.dbg);
  }
}

// What a passive side decides, by operation and its value: 'o' the other
// side (one more reference), '0' nothing, 'n' the negation of the other side.
TEST(HandleRecorders, APassiveBoolDecidesWithoutAnEntry)
{
  struct Rule {
    size_t gg;  // index of the gg form in boolCases()
    char ifFalse, ifTrue;
  };
  const Rule rules[] = {{4, '0', 'o'}, {10, 'o', '0'}, {16, 'o', 'n'}};
  for (const Rule& rule : rules) {
    for (int32_t p : {0, 1}) {
      const BoolCase& c = boolCases()[rule.gg];
      SCOPED_TRACE(c.name + " passive " + std::to_string(p));
      char expect = p ? rule.ifTrue : rule.ifFalse;
      Recording rec;
      unsigned char x = 1, unbound = static_cast<unsigned char>(p);
      uint64_t wx = CVORXNG_BoolMarkAsInputScalar(&x);
      uint64_t hx = CVORXNG_G_BoolFromVar(&x);
      uint64_t sx = state(wx);
      // Passive on either side, as a handle of 0 and as an unbound bool.
      uint64_t r1 = c.call(BoolArgs{&x, &unbound, hx, 0, 1, p, nullptr});
      uint64_t r2 = boolCases()[rule.gg - 2].call(BoolArgs{&unbound, &x, 0, hx, p, 1, nullptr});
      for (uint64_t r : {r1, r2}) {
        switch (expect) {
          case '0': EXPECT_EQ(r, 0u); break;
          case 'o': EXPECT_EQ(slotOf(r), wx); break;
          default: EXPECT_EQ(bankOf(slotOf(r)), 9u); break;
        }
      }
      EXPECT_EQ(state(wx), sx + (expect == 'o' ? 4 : 0));
      ASSERT_NE(rec.stop(), nullptr);
      auto e = rec.entries();
      ASSERT_EQ(e.size(), expect == 'n' ? 2u : 0u);
      for (const auto& n : e) {
        EXPECT_EQ(n.opcode, CVORXNG_Op_BoolNot);
        EXPECT_EQ(n.a, wx);
      }
    }
  }
}

TEST(HandleRecorders, NotClassTestsAndTheSelectOnHandles)
{
  Recording rec(0, true);
  unsigned char b = 1;
  double x = 2.0, y = 3.0;
  uint64_t wb = CVORXNG_BoolMarkAsInputScalar(&b);
  uint64_t wx = CVORXNG_MarkAsInput(&x), wy = CVORXNG_MarkAsInputScalar(&y);
  uint64_t hb = CVORXNG_G_BoolFromVar(&b), hx = CVORXNG_G_FromVar(&x),
           hy = CVORXNG_G_FromVar(&y);
  uint64_t n = CVORXNG_G_BoolNotg_DBG(hb, 1, &kLoc);
  uint64_t tests[] = {CVORXNG_G_IsNang(hx), CVORXNG_G_IsFiniteg_DBG(hx, &kLoc),
                      CVORXNG_G_IsInfg(hy)};
  uint64_t sel = CVORXNG_G_Ifg_DBG(hb, 1, hx, x, 0, 7.0, &kLoc);
  // A fixed condition returns the chosen side with one more reference.
  uint64_t sy = state(wy);
  EXPECT_EQ(slotOf(CVORXNG_G_Ifg(0, 0, hx, x, hy, y)), wy);
  EXPECT_EQ(state(wy), sy + 2);
  EXPECT_EQ(CVORXNG_G_Ifg(0, 1, 0, 1.0, hy, y), 0u);
  EXPECT_EQ(bankOf(slotOf(n)), 9u);
  EXPECT_EQ(bankOf(slotOf(tests[0])), 13u);
  EXPECT_EQ(bankOf(slotOf(tests[2])), 9u);
  EXPECT_EQ(bankOf(slotOf(sel)), 7u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_BoolNot);
  EXPECT_EQ(e[0].a, wb);
  EXPECT_NE(e[0].source, nullptr);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_IsNan);
  EXPECT_EQ(e[1].source, nullptr);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_IsFinite);
  EXPECT_NE(e[2].source, nullptr);
  EXPECT_EQ(e[3].opcode, CVORXNG_Op_IsInf);
  EXPECT_EQ(e[3].a, wy);
  EXPECT_EQ(e[4].opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(e[4].a, wb);
  EXPECT_EQ(e[4].b, wx);
  EXPECT_EQ(e[5].opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(rec.constant(e[5].b), 7.0);
  EXPECT_NE(e[5].source, nullptr);
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

using IntCall = uint64_t (*)(uint64_t, int64_t, uint64_t, int64_t, const CVORXNG_SourceLocation*);

struct IntCase {
  std::string name;
  bool dbg;
  IntCall call;
  uint8_t opcode;
  bool commutes, compare;
};

// clang-format off
#define VORXNG_I(stem, op, commutes, compare)                                                       \
  IntCase{#stem, false, [](uint64_t hx, int64_t vx, uint64_t hy, int64_t vy, const CVORXNG_SourceLocation*) -> uint64_t { \
    return CVORXNG_G_##stem(hx, vx, hy, vy); }, op, commutes, compare},                             \
  IntCase{#stem "_DBG", true, [](uint64_t hx, int64_t vx, uint64_t hy, int64_t vy, const CVORXNG_SourceLocation* l) -> uint64_t { \
    return CVORXNG_G_##stem##_DBG(hx, vx, hy, vy, l); }, op, commutes, compare}
// clang-format on

const IntCase kIntCases[] = {
    VORXNG_I(iIntAgg, CVORXNG_Op_iIntAdd, true, false),
    VORXNG_I(iIntSgg, CVORXNG_Op_iIntSub, false, false),
    VORXNG_I(iIntMgg, CVORXNG_Op_iIntMul, true, false),
    VORXNG_I(iIntCmpLTgg, CVORXNG_Op_iIntCmpLT, false, true),
    VORXNG_I(iIntCmpGTgg, CVORXNG_Op_iIntCmpGT, false, true),
    VORXNG_I(iIntCmpEQgg, CVORXNG_Op_iIntCmpEQ, false, true),
};

TEST(HandleRecorders, IntegerOperationsOnHandles)
{
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.name);
    Recording rec(CVORXNG_SWITCH_JUMP, true);
    uint64_t hx = 0, hy = 0, frozen = 0;
    uint64_t wx = CVORXNG_G_iIntMarkAsInputScalar(&hx), wy = CVORXNG_G_iIntMarkAsInput(&hy);
    CVORXNG_G_MarkAsInputWithFlags(&frozen, 10);
    uint64_t both = c.call(hx, 3, hy, 4, &kLoc);
    uint64_t left = c.call(0, 7, hy, 4, &kLoc);
    EXPECT_EQ(c.call(frozen, 7, 0, 5, &kLoc), 0u);  // no LIVE side
    EXPECT_EQ(c.call(0, 7, 0, 5, &kLoc), 0u);
    ASSERT_NE(both, 0u);
    ASSERT_NE(left, 0u);
    EXPECT_EQ(sessionOf(both), CVORXNG_Ctl_Test_GetSessionGen());
    EXPECT_EQ(bankOf(slotOf(both)), c.compare ? 13u : 15u);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(rec.tape), 0u);
    auto e = rec.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].opcode, c.opcode);
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].b, wy);
    EXPECT_EQ(e[0].source != nullptr, c.dbg);
    EXPECT_EQ(e[1].opcode, c.opcode);
    if (c.commutes) {
      EXPECT_EQ(e[1].a, wy);
      EXPECT_EQ(rec.constantBits(e[1].b), 7u);
    } else {
      EXPECT_EQ(rec.constantBits(e[1].a), 7u);
      EXPECT_EQ(e[1].b, wy);
    }
    // The constant of the frozen call stays pooled; the all-passive one adds nothing.
    EXPECT_NE(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 0u);
  }
}

TEST(HandleRecorders, IntegerSelectAndConversions)
{
  Recording rec(0, true);
  uint64_t hc = 0, hi = 0, hd = 0, hf = 0;
  CVORXNG_G_BoolMarkAsInputScalar(&hc);
  uint64_t wi = CVORXNG_G_iIntMarkAsInputScalar(&hi);
  uint64_t wd = CVORXNG_G_MarkAsInputWithFlags(&hd, 7);
  CVORXNG_G_MarkAsInputWithFlags(&hf, 2);
  uint64_t sel = CVORXNG_G_iIntIfg_DBG(hc, 1, hi, 5, 0, 3, &kLoc);
  uint64_t si = state(wi);
  EXPECT_EQ(slotOf(CVORXNG_G_iIntIfg(0, 1, hi, 5, 0, 3)), wi);
  EXPECT_EQ(state(wi), si + 2);
  EXPECT_EQ(CVORXNG_G_iIntIfg(0, 0, hi, 5, 0, 3), 0u);
  uint64_t rounded = CVORXNG_G_iIntRoundFromDoubleg_DBG(hd, &kLoc);
  uint64_t truncated = CVORXNG_G_iIntTruncFromDoubleg(hd);
  uint64_t back = CVORXNG_G_iIntToDoubleg(hi);
  EXPECT_EQ(CVORXNG_G_iIntTruncFromDoubleg(hf), 0u);  // frozen
  EXPECT_EQ(bankOf(slotOf(sel)), 11u);
  EXPECT_EQ(bankOf(slotOf(rounded)), 15u);
  EXPECT_EQ(bankOf(slotOf(truncated)), 15u);
  EXPECT_EQ(bankOf(slotOf(back)), 1u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_iIntIfTrue);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_iIntIfFalse);
  EXPECT_EQ(rec.constantBits(e[1].b), 3u);
  EXPECT_EQ(e[0].source, nullptr);  // the integer select keeps no location
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_iIntRound);
  EXPECT_EQ(e[2].a, wd);
  EXPECT_EQ(e[2].source, nullptr);
  EXPECT_EQ(e[3].opcode, CVORXNG_Op_iIntTrunc);
  EXPECT_EQ(e[4].opcode, CVORXNG_Op_iIntToDouble);
  EXPECT_EQ(e[4].a, wi);
}

}  // namespace
