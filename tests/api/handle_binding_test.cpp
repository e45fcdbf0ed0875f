// Bool and integer handles bound to client variables, assigned under the
// assign mask and marked; a function recorded through handles gives the tape
// it gives through addresses; bad handles give their defined result.
#include <string>
#include <vector>

#include "api/recording_fixture.h"
#include "support/workspace.h"

using namespace vorxtest;

namespace {

constexpr uint64_t kSlotBits = (uint64_t(1) << 40) - 1;

uint64_t state(uint64_t w) { return CVORXNG_Ctl_GetVarInfo(w); }
uint64_t slotOf(uint64_t h) { return h & kSlotBits; }
uint64_t sessionOf(uint64_t h) { return h >> 40; }
uint64_t current(uint64_t w) { return w | (CVORXNG_Ctl_Test_GetSessionGen() << 40); }

TEST(BoolAndIntegerHandles, FromVarAndAssignmentMoveOrCopyTheReference)
{
  Recording rec;
  unsigned char b = 1, db = 0;
  int64_t i = 4, di = 0;
  uint64_t wb = CVORXNG_BoolMarkAsInputScalar(&b), wi = CVORXNG_iIntMarkAsInput(&i);
  unsigned char unbound = 0;
  EXPECT_EQ(CVORXNG_G_BoolFromVar(&unbound), 0u);
  uint64_t sb = state(wb);
  uint64_t hb = CVORXNG_G_BoolFromVar(&b), hi = CVORXNG_G_iIntFromVar_DBG(&i, nullptr);
  EXPECT_EQ(hb, current(wb));
  EXPECT_EQ(hi, current(wi));
  EXPECT_EQ(state(wb), sb + 2);
  // The kind is not checked: a bool's slot through the integer form.
  uint64_t other = CVORXNG_G_iIntFromVar(reinterpret_cast<const int64_t*>(&b));
  EXPECT_EQ(slotOf(other), wb);
  CVORXNG_VarGDestructor(other);
  CVORXNG_BoolAssignG(hb, &db, 0);  // copy: the binding has its own reference
  EXPECT_EQ(slotAt(&db), wb);
  EXPECT_EQ(state(wb), sb + 4);
  CVORXNG_BoolAssignG(hb, &db, 0);  // the same slot again: no change
  EXPECT_EQ(state(wb), sb + 4);
  uint64_t si = state(wi);
  CVORXNG_iIntAssignG(hi, &di, 1);  // move: the handle's reference passes on
  EXPECT_EQ(slotAt(&di), wi);
  EXPECT_EQ(state(wi), si);
  CVORXNG_iIntAssignG_DBG(0, &di, 0, nullptr);  // passive: unbound
  EXPECT_EQ(slotAt(&di), 0u);
  EXPECT_EQ(state(wi), si - 2);
  CVORXNG_VarGDestructor(hb);
  CVORXNG_BoolDestructor(&db);
  EXPECT_EQ(state(wb), sb);
  EXPECT_EQ(db, 0);  // the destination's bytes are never written
}

TEST(BoolAndIntegerHandles, InputMarksTakeFreshSlotsOfTheirBanks)
{
  Recording rec;
  struct Mark {
    const char* name;
    uint64_t (*mark)(uint64_t*);
    uint64_t bank;
  } marks[] = {{"bool", CVORXNG_G_BoolMarkAsInput, 13},
               {"bool scalar", CVORXNG_G_BoolMarkAsInputScalar, 9},
               {"int", CVORXNG_G_iIntMarkAsInput, 15},
               {"int scalar", CVORXNG_G_iIntMarkAsInputScalar, 11}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.name);
    uint64_t h = 0;
    uint64_t w1 = m.mark(&h);
    EXPECT_EQ(bankOf(w1), m.bank);
    EXPECT_EQ(h, current(w1));
    EXPECT_EQ(state(w1), 3u);  // one reference, used
    uint64_t w2 = m.mark(&h);  // the first slot loses the handle's reference
    EXPECT_NE(w2, w1);
    EXPECT_EQ(state(w1), 1u);
    EXPECT_EQ(h, current(w2));
  }
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(BoolAndIntegerHandles, OutputMarksOfHandlesAndOfPassiveValues)
{
  Recording rec;
  uint64_t hb = 0, hi = 0, none = 0;
  uint64_t wb = CVORXNG_G_BoolMarkAsInputScalar(&hb), wi = CVORXNG_G_iIntMarkAsInput(&hi);
  uint64_t keep = hb;
  EXPECT_EQ(CVORXNG_G_BoolMarkAsOutput(&hb, 1), wb);
  EXPECT_EQ(hb, keep);
  EXPECT_EQ(CVORXNG_G_iIntMarkAsOutput_DBG(&hi, 9, nullptr), wi);
  uint64_t cb = CVORXNG_G_BoolMarkAsOutput(&none, 1);
  uint64_t ci = CVORXNG_G_iIntMarkAsOutput(&none, 1);
  EXPECT_EQ(bankOf(cb), 0u);
  EXPECT_EQ(bankOf(ci), 0u);
  EXPECT_NE(cb, ci);  // 1.0 and the integer 1 are different constants
  EXPECT_EQ(none, 0u);
  ASSERT_NE(rec.stop(), nullptr);
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(rec.tape), 4u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, 0), wb);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, 1), wi);
  EXPECT_EQ(rec.constant(cb), 1.0);
  EXPECT_EQ(rec.constantBits(ci), 1u);
}

// The masked assignments of bool and integer handles under each mask state.
TEST(BoolAndIntegerHandles, MaskedAssignmentsUnderEachMaskState)
{
  for (int kind : {0, 1}) {  // 0 bool, 1 integer
    for (int maskKind : {0, 1, 2, 3}) {  // closed, passive true, passive false, LIVE false
      SCOPED_TRACE("kind " + std::to_string(kind) + " mask " + std::to_string(maskKind));
      Recording rec;
      uint64_t hs = 0;
      uint64_t ws = kind ? CVORXNG_G_iIntMarkAsInputScalar(&hs) : CVORXNG_G_BoolMarkAsInputScalar(&hs);
      unsigned char m = maskKind == 1 ? 1 : 0;
      if (maskKind == 3) CVORXNG_BoolMarkAsInputScalar(&m);
      if (maskKind) CVORXNG_Test_SetActiveAssignMask(&m, 1);
      uint64_t ss = state(ws);
      // Into a client variable: the client has stored the new value already.
      unsigned char db = 1;
      int64_t di = 5;
      if (kind)
        CVORXNG_iIntMaskAssignG(hs, 5, &di, 0, 2);
      else
        CVORXNG_BoolMaskAssignG(hs, 1, &db, 0, 0);
      const void* dst = kind ? static_cast<const void*>(&di) : &db;
      bool writesOld = maskKind >= 2;
      EXPECT_EQ(kind ? di : int64_t(db), writesOld ? (kind ? 2 : 0) : (kind ? 5 : 1));
      uint64_t bound = slotAt(dst);
      switch (maskKind) {
        case 0:
        case 1: EXPECT_EQ(bound, ws); break;
        case 2: EXPECT_EQ(bound, 0u); break;
        default: EXPECT_EQ(bankOf(bound), kind ? 11u : 9u); break;  // the select
      }
      // Into a handle variable: the core stores handle and value.
      uint64_t dh = 0;
      unsigned char vb = 0;
      int64_t vi = 2;
      if (kind)
        CVORXNG_G_iIntMaskAssign(hs, 5, &dh, &vi, 1);
      else
        CVORXNG_G_BoolMaskAssign(hs, 1, &dh, &vb, 1);
      int64_t value = kind ? vi : vb;
      switch (maskKind) {
        case 0:
        case 1:
          EXPECT_EQ(dh, hs);
          EXPECT_EQ(value, kind ? 5 : 1);
          break;
        case 2:
          EXPECT_EQ(dh, 0u);
          EXPECT_EQ(value, kind ? 2 : 0);
          break;
        default:
          EXPECT_EQ(sessionOf(dh), CVORXNG_Ctl_Test_GetSessionGen());
          EXPECT_EQ(bankOf(slotOf(dh)), kind ? 11u : 9u);
          EXPECT_EQ(value, kind ? 2 : 0);  // the mask is false at record time
          break;
      }
      // Move 1 handed the source's reference over or gave it back; the
      // client-variable binding, where made, holds a reference of its own.
      uint64_t expected = maskKind <= 1 ? ss + 2 : ss - 2;
      EXPECT_EQ(state(ws), expected);
      ASSERT_NE(rec.stop(), nullptr);
      uint64_t selects = 0;
      for (const auto& e : rec.entries())
        selects += e.opcode == (kind ? CVORXNG_Op_iIntIfTrue : CVORXNG_Op_BoolIfTrue);
      EXPECT_EQ(selects, maskKind == 3 ? 2u : 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// One function, two ways of recording it
// ---------------------------------------------------------------------------

struct Recorded {
  std::vector<CVORXNG_TapeEntryInfo> entries;
  std::vector<uint64_t> constants;
  std::vector<uint64_t> outputs;
  // Per f64 kind: every output's value bits and the adjoint bits of the two
  // inputs, lane by lane, after a forward and a reverse replay.
  std::vector<std::vector<uint64_t>> replayed;
};

// Replays with inputs that differ per lane, seeds the first output (f) with 1
// in every lane and collects the bits of every output and input adjoint.
std::vector<uint64_t> replayBits(const CVORXNG_Tape* tape, uint64_t xw, uint64_t yw, int kind)
{
  testws::Workspace ws(tape, kind);
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(xw, l, 0.25 + 0.125 * l);
    if (l == 0) ws.setValue(yw, 0, 1.5);
  }
  ws.forward();
  std::vector<uint64_t> bits;
  uint64_t outputs = CVORXNG_Ctl_TapeOutputCount(tape);
  for (uint64_t i = 0; i < outputs; ++i) {
    uint64_t w = CVORXNG_Ctl_TapeOutputAt(tape, i);
    if ((w & 15) == 0) continue;
    for (int l = 0; l < ((w & 4) ? ws.W : 1); ++l) bits.push_back(ws.valueBits(w, l));
  }
  ws.beginSeeding();
  ws.seedAll(CVORXNG_Ctl_TapeOutputAt(tape, outputs - 2), 1.0);
  ws.reverse();
  for (int l = 0; l < ws.W; ++l) bits.push_back(bitsOf(ws.adjoint(xw, l)));
  bits.push_back(bitsOf(ws.adjoint(yw, 0)));
  return bits;
}

Recorded sealed(Recording& rec, uint64_t xw, uint64_t yw)
{
  Recorded r;
  EXPECT_NE(rec.stop(), nullptr);
  if (!rec.tape) return r;
  for (int kind : testws::f64Kinds()) r.replayed.push_back(replayBits(rec.tape, xw, yw, kind));
  r.entries = rec.entries();
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(rec.tape);
  r.constants.assign(pool, pool + CVORXNG_Ctl_TapeConstantsCount(rec.tape));
  for (uint64_t i = 0; i < CVORXNG_Ctl_TapeOutputCount(rec.tape); ++i)
    r.outputs.push_back(CVORXNG_Ctl_TapeOutputAt(rec.tape, i));
  return r;
}

// f = max(exp(x * y + 2) / 4, (sqrt(y) - x)^3), then k = trunc(3 / f), with
// a comparison, temporaries released as soon as they are read (so that slots
// are reused), switch rows and a division by a power of two on the way.
TEST(HandleRecorders, AFunctionGivesTheSameTapeThroughAddressesAndThroughHandles)
{
  Recorded byAddress, byHandle;
  {
    Recording rec(CVORXNG_SWITCH_JUMP | CVORXNG_SWITCH_KINK);
    double x = 0.5, y = 2.0, t = 0, u = 0, v = 0, w = 0, s = 0, p = 0, q = 0, f = 0, q2 = 0;
    unsigned char c = 0;
    int64_t k = 0;
    uint64_t xw = CVORXNG_MarkAsInput(&x);
    uint64_t yw = CVORXNG_MarkAsInputScalar(&y);
    CVORXNG_Mtt(&x, &y, &t);
    CVORXNG_Atc(&t, &u, 2.0);
    CVORXNG_VarDestructor(&t);
    CVORXNG_Et(&u, &v);
    CVORXNG_VarDestructor(&u);
    CVORXNG_Dtc(&v, &w, 4.0);
    CVORXNG_VarDestructor(&v);
    CVORXNG_Sqrtt(&y, &s);
    CVORXNG_Stt(&s, &x, &p);
    CVORXNG_VarDestructor(&s);
    CVORXNG_CmpLT(&w, &p, &c);
    CVORXNG_Powtc(&p, &q, 3.0);
    CVORXNG_VarDestructor(&p);
    CVORXNG_Maxtt(&w, &q, &f);
    CVORXNG_VarDestructor(&w);
    CVORXNG_VarDestructor(&q);
    CVORXNG_Dct(&f, &q2, 3.0);
    CVORXNG_iIntTruncFromDouble(&q2, &k);
    CVORXNG_VarDestructor(&q2);
    CVORXNG_MarkAsOutput(&f);
    CVORXNG_iIntMarkAsOutput(&k);
    CVORXNG_BoolDestructor(&c);
    byAddress = sealed(rec, xw, yw);
  }
  {
    Recording rec(CVORXNG_SWITCH_JUMP | CVORXNG_SWITCH_KINK);
    double x = 0.5, y = 2.0;
    uint64_t xw = CVORXNG_MarkAsInput(&x);
    uint64_t yw = CVORXNG_MarkAsInputScalar(&y);
    uint64_t t = CVORXNG_G_Mtt(&x, &y);
    uint64_t u = CVORXNG_G_Agc_r(t, 0.0, 2.0);
    uint64_t v = CVORXNG_G_Eg_r(u, 0.0);
    uint64_t w = CVORXNG_G_Dgc(v, 0.0, 4.0);
    CVORXNG_VarGDestructor(v);
    uint64_t s = CVORXNG_G_Sqrtt(&y);
    uint64_t p = CVORXNG_G_Sgt_r(s, 0.0, &x);
    uint64_t c = CVORXNG_G_CmpLTgg(w, 0.0, p, 0.0);
    uint64_t q = CVORXNG_G_Powgc(p, 0.0, 3.0);
    CVORXNG_VarGDestructor(p);
    uint64_t f = CVORXNG_G_Maxgg_r(w, 0.0, q, 0.0, 3);
    uint64_t q2 = CVORXNG_G_Dcg(3.0, f, 0.0);
    uint64_t k = CVORXNG_G_iIntTruncFromDoubleg(q2);
    CVORXNG_VarGDestructor(q2);
    CVORXNG_G_MarkAsOutput(&f, 0.0);
    CVORXNG_G_iIntMarkAsOutput(&k, 0);
    CVORXNG_VarGDestructor(c);
    byHandle = sealed(rec, xw, yw);
  }
  ASSERT_EQ(byHandle.entries.size(), byAddress.entries.size());
  ASSERT_GT(byAddress.entries.size(), 10u);
  for (size_t i = 0; i < byAddress.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const auto& a = byAddress.entries[i];
    const auto& h = byHandle.entries[i];
    EXPECT_EQ(h.opcode, a.opcode);
    EXPECT_EQ(h.operandCount, a.operandCount);
    EXPECT_EQ(h.result, a.result);
    EXPECT_EQ(h.a, a.a);
    EXPECT_EQ(h.b, a.b);
  }
  EXPECT_EQ(byHandle.constants, byAddress.constants);
  EXPECT_EQ(byHandle.outputs, byAddress.outputs);
  // Replayed, both give the same values and gradients, bit for bit, and the
  // gradient is not trivially zero.
  ASSERT_EQ(byHandle.replayed.size(), testws::f64Kinds().size());
  for (size_t k = 0; k < byAddress.replayed.size(); ++k) {
    SCOPED_TRACE("kind " + std::to_string(testws::f64Kinds()[k]));
    EXPECT_EQ(byHandle.replayed[k], byAddress.replayed[k]);
    EXPECT_NE(byAddress.replayed[k].back(), bitsOf(0.0));
  }
}

// ---------------------------------------------------------------------------
// Bad handles
// ---------------------------------------------------------------------------

TEST(HandleRecorders, HandlesOfAnEarlierSessionAreConstantsWithAWarning)
{
  uint64_t stale;
  {
    Recording first;
    double s = 1.0;
    CVORXNG_MarkAsInputScalar(&s);
    stale = CVORXNG_G_FromVar(&s);
  }
  Recording rec;
  double y = 4.0;
  uint64_t wy = CVORXNG_MarkAsInputScalar(&y);
  uint64_t hy = CVORXNG_G_FromVar(&y);
  ASSERT_EQ(slotOf(stale), wy);  // the same slot word, another session
  uint64_t sy = state(wy);
  uint64_t r = CVORXNG_G_Agg_r(stale, 8.0, hy, y, 1);  // the stale side is not released
  EXPECT_NE(r, 0u);
  EXPECT_EQ(state(wy), sy);
  EXPECT_EQ(CVORXNG_G_Mgc(stale, 1.0, 2.0), 0u);  // nothing to multiply
  EXPECT_EQ(CVORXNG_G_Mgc_r(stale, 1.0, 2.0), 0u);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  CVORXNG_PassiveWarning warning;
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarning(0, &warning), 1);
  EXPECT_EQ(warning.kind, uint32_t(CVORXNG_A2P_STALE_NGG_HANDLE));
  EXPECT_EQ(warning.count, 3u);
  EXPECT_EQ(warning.line, 0u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].a, wy);
  EXPECT_EQ(rec.constant(e[0].b), 8.0);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), 2u);  // 2.0 was never pooled
}

TEST(HandleRecorders, AReleasedHandleHasNoReferenceLeftToGiveBack)
{
  Recording rec;
  double x = 1.0, y = 2.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInputScalar(&y);
  uint64_t t = CVORXNG_G_Att(&x, &y);
  uint64_t w = slotOf(t);
  CVORXNG_VarGDestructor(t);
  EXPECT_EQ(state(w), 0u);
  // Released again, or as an `_r` operand: the count stays at zero.
  CVORXNG_VarGDestructor(t);
  EXPECT_EQ(state(w), 0u);
  uint64_t r = CVORXNG_G_Agg_r(t, 3.0, t, 3.0, 3);
  EXPECT_NE(r, 0u);  // still this session's slot word: recorded as it names it
  EXPECT_EQ(state(w), 0u);
  CVORXNG_VarGDestructor(r);
  // The freed index goes to one later result only.
  uint64_t a = CVORXNG_G_Att(&x, &y), b = CVORXNG_G_Att(&x, &y);
  EXPECT_NE(slotOf(a), slotOf(b));
  EXPECT_EQ(state(slotOf(a)), 2u);
  EXPECT_EQ(state(slotOf(b)), 2u);
  ASSERT_NE(rec.stop(), nullptr);
}

TEST(HandleRecorders, ZeroAndEmptyHandlesArePassiveWithoutAWarning)
{
  Recording rec;
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Assign(&x, &d, 0);
  uint64_t empty = CVORXNG_Ctl_Test_GetSessionGen() << 40;
  uint64_t past = empty | (uint64_t(1) << 30) | 3;  // a slot no table holds
  EXPECT_EQ(CVORXNG_G_Agg(0, 1.0, 0, 2.0), 0u);
  EXPECT_EQ(CVORXNG_G_Eg_r(0, 1.0), 0u);
  EXPECT_EQ(CVORXNG_G_Eg_r(empty, 1.0), 0u);
  EXPECT_EQ(CVORXNG_G_BoolNotg(0, 1), 0u);
  EXPECT_EQ(CVORXNG_G_iIntAgg(0, 1, empty, 2), 0u);
  EXPECT_EQ(CVORXNG_G_Ifg(0, 1, 0, 1.0, 0, 2.0), 0u);
  CVORXNG_VarGDestructor(0);
  CVORXNG_VarGDestructor(past);
  CVORXNG_VarGAddRef(past);
  EXPECT_EQ(CVORXNG_G_Atg(nullptr, 0, 1.0), 0u);  // no address: nothing
  EXPECT_EQ(CVORXNG_G_Et(nullptr), 0u);
  CVORXNG_AssignG(0, &d, 1);
  EXPECT_EQ(slotAt(&d), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

}  // namespace
