// Value handles: the reference each holds, the session check, marks, and
// assignment into client doubles and handle variables under the assign mask.
#include <string>

#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

constexpr uint64_t kSlotBits = (uint64_t(1) << 40) - 1;

uint64_t state(uint64_t w) { return CVORXNG_Ctl_GetVarInfo(w); }
uint64_t slotOf(uint64_t h) { return h & kSlotBits; }
uint64_t sessionOf(uint64_t h) { return h >> 40; }

TEST(Handles, FromVarAddsAReferenceTheDestructorGivesItBack)
{
  Recording rec;
  double x = 1.0;
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  uint64_t before = state(wx);
  uint64_t h = CVORXNG_G_FromVar(&x);
  EXPECT_EQ(slotOf(h), wx);
  EXPECT_EQ(sessionOf(h), CVORXNG_Ctl_Test_GetSessionGen());
  EXPECT_EQ(state(wx), before + 2);
  CVORXNG_VarGAddRef(h);
  EXPECT_EQ(state(wx), before + 4);
  CVORXNG_VarGDestructor(h);
  CVORXNG_VarGDestructor(h);
  EXPECT_EQ(state(wx), before);
  EXPECT_EQ(slotAt(&x), wx);
  double passive = 2.0;
  EXPECT_EQ(CVORXNG_G_FromVar(&passive), 0u);
  CVORXNG_VarGAddRef(0);
  CVORXNG_VarGDestructor(0);
  EXPECT_EQ(CVORXNG_Ctl_GResolveHandle(h), wx);
}

TEST(Handles, TheLastReleaseFreesTheSlotExactlyOnce)
{
  Recording rec;
  double x = 1.0, t = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Atc(&x, &t, 1.0);  // a temporary with one reference, held by t
  uint64_t wt = slotAt(&t);
  uint64_t h = CVORXNG_G_FromVar(&t);
  CVORXNG_VarDestructor(&t);
  EXPECT_EQ(state(wt), 2u);  // the handle's reference
  CVORXNG_VarGDestructor(h);
  EXPECT_EQ(state(wt), 0u);
  // The freed index is taken by the next result of its bank, once.
  double u = 0.0, v = 0.0;
  CVORXNG_Atc(&x, &u, 1.0);
  CVORXNG_Atc(&x, &v, 1.0);
  EXPECT_EQ(slotAt(&u), wt);
  EXPECT_NE(slotAt(&v), wt);
}

TEST(Handles, AHandleOfAnEarlierSessionIsPassiveWithAWarningEachTime)
{
  uint64_t stale;
  {
    Recording first;
    double x = 1.0;
    CVORXNG_MarkAsInput(&x);
    stale = CVORXNG_G_FromVar(&x);
  }
  Recording rec;
  double y = 5.0, d = 0.0;
  uint64_t wy = CVORXNG_MarkAsInput(&y);  // likely the very slot word of the stale handle
  ASSERT_EQ(slotOf(stale), wy);
  uint64_t before = state(wy);
  EXPECT_EQ(CVORXNG_Ctl_GResolveHandle(stale), 0u);
  CVORXNG_VarGDestructor(stale);
  CVORXNG_VarGAddRef(stale);
  EXPECT_EQ(state(wy), before);  // the current session's slot is left alone
  CVORXNG_MarkAsInput(&d);
  CVORXNG_AssignG(stale, &d, 0);  // a constant: the destination becomes passive
  EXPECT_EQ(slotAt(&d), 0u);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  CVORXNG_PassiveWarning w;
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarning(0, &w), 1);
  EXPECT_EQ(w.kind, uint32_t(CVORXNG_A2P_STALE_NGG_HANDLE));
  EXPECT_EQ(w.count, 4u);
  EXPECT_EQ(std::string(w.file), "idoubleNGG from a previous recording session -> constant");
}

TEST(Handles, InputMarksReleaseTheOldSlotAndMakeACurrentHandle)
{
  Recording rec;
  double x = 1.0;
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  uint64_t h = CVORXNG_G_FromVar(&x);
  uint64_t before = state(wx);
  uint64_t r = CVORXNG_G_MarkAsInput(&h);
  EXPECT_EQ(state(wx), before - 2);
  EXPECT_EQ(bankOf(r), 7u);
  EXPECT_EQ(slotOf(h), r);
  EXPECT_EQ(sessionOf(h), CVORXNG_Ctl_Test_GetSessionGen());
  EXPECT_EQ(state(r), 3u);  // one reference, used
  uint64_t g = 0;
  EXPECT_EQ(bankOf(CVORXNG_G_MarkAsInputScalarNoDiff(&g)), 1u);
  EXPECT_EQ(bankOf(CVORXNG_G_MarkAsInputWithFlags(&g, 13)), 13u);
  uint64_t kept = g;
  EXPECT_EQ(CVORXNG_G_MarkAsInputWithFlags(&g, 16), 0u);  // bank 0 would alias a constant
  EXPECT_EQ(g, kept);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(Handles, DiffMarkOnALiveHandleWarnsAndFreezes)
{
  Recording rec;
  double x = 1.0;
  uint64_t h = 0;
  uint64_t old = CVORXNG_G_MarkAsInputScalar(&h);
  uint64_t before = state(old);
  uint64_t r = CVORXNG_G_MarkAsDiff(&h);
  EXPECT_EQ(bankOf(r), 6u);
  EXPECT_EQ(state(old), before - 2);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  CVORXNG_PassiveWarning w;
  CVORXNG_Ctl_GetPassiveWarning(0, &w);
  EXPECT_EQ(w.kind, uint32_t(CVORXNG_A2P_DIFF_ON_LIVE));
  EXPECT_EQ(std::string(w.file).rfind("idoubleNGG::markAsDiff on a LIVE variable", 0), 0u);
  // A frozen handle marked again: no warning.
  CVORXNG_G_MarkAsDiffScalar(&h);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  (void)x;
}

TEST(Handles, OutputAndPrintMarks)
{
  Recording rec;
  uint64_t zero = 0, h = 0;
  uint64_t word = CVORXNG_G_MarkAsOutput(&zero, 3.0);
  EXPECT_EQ(bankOf(word), 0u);
  EXPECT_EQ(zero, 0u);
  uint64_t s = CVORXNG_G_MarkAsInputScalar(&h);
  EXPECT_EQ(CVORXNG_G_MarkAsPrint(&h, "h"), s);
  EXPECT_EQ(CVORXNG_G_MarkAsPrint(&zero, "zero"), 0u);
  EXPECT_EQ(CVORXNG_G_MarkAsOutput(&h, 1.0), s);
  ASSERT_NE(rec.stop(), nullptr);
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(rec.tape), 2u);
  EXPECT_EQ(rec.constant(CVORXNG_Ctl_TapeOutputAt(rec.tape, 0)), 3.0);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, 1), s);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMarkCount(rec.tape), 1u);
}

TEST(Handles, AFrozenValueInARecycledSlotIsCopiedForItsOutputMark)
{
  Recording rec;
  double x = 1.0, y = 0.0, z = 0.0;
  CVORXNG_MarkAsDiff(&x);
  CVORXNG_Atc(&x, &y, 1.0);
  uint64_t freed = slotAt(&y);
  CVORXNG_VarDestructor(&y);
  CVORXNG_Atc(&x, &z, 2.0);  // takes the freed slot
  ASSERT_EQ(slotAt(&z), freed);
  uint64_t h = CVORXNG_G_FromVar(&z);
  uint64_t out = CVORXNG_G_MarkAsOutput(&h, 3.0);
  EXPECT_NE(out, freed);
  EXPECT_EQ(bankOf(out), 6u);
  EXPECT_EQ(slotOf(h), out);
  EXPECT_EQ(state(freed), 2u);  // z's reference only; the handle's went to the copy
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_CopyT);
  EXPECT_EQ(e[2].a, freed);
  EXPECT_EQ(e[2].result, out);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, 0), out);
}

TEST(Handles, AssignIntoADoubleCopiesOrMovesTheReference)
{
  Recording rec;
  double d = 0.0, e = 0.0;
  uint64_t h = 0;
  uint64_t s = CVORXNG_G_MarkAsInput(&h);
  uint64_t wd = CVORXNG_MarkAsInput(&d);
  uint64_t dBefore = state(wd);
  CVORXNG_AssignG(h, &d, 0);
  EXPECT_EQ(slotAt(&d), s);
  EXPECT_EQ(state(s), 5u);
  EXPECT_EQ(state(wd), dBefore - 2);
  CVORXNG_AssignG(h, &e, 1);  // the handle's reference moves to e
  EXPECT_EQ(state(s), 5u);
  CVORXNG_AssignG(0, &e, 0);
  EXPECT_EQ(slotAt(&e), 0u);
  EXPECT_EQ(state(s), 3u);
}

TEST(Handles, MaskedAssignmentsUnderEachMaskState)
{
  Recording rec;
  unsigned char liveFalse = 0, passiveFalse = 0;
  CVORXNG_BoolMarkAsInputScalar(&liveFalse);
  uint64_t src = 0, dst = 0;
  uint64_t s = CVORXNG_G_MarkAsInputScalar(&src);
  uint64_t g = CVORXNG_G_MarkAsInputScalar(&dst);
  double dv = 1.0;

  // Closed: the destination handle becomes the source, with its own reference.
  uint64_t dst2 = dst;
  CVORXNG_VarGAddRef(dst2);
  CVORXNG_G_MaskAssign(src, &dst2, &dv, 0, 2.0);
  EXPECT_EQ(dst2, src);
  EXPECT_EQ(dv, 2.0);
  EXPECT_EQ(state(s), 5u);
  EXPECT_EQ(state(g), 3u);

  // LIVE and false: a select handle; the number stays, the old handle is released.
  CVORXNG_Test_SetActiveAssignMask(&liveFalse, 1);
  CVORXNG_VarGAddRef(dst);
  CVORXNG_G_MaskAssign(src, &dst, &dv, 0, 7.0);
  EXPECT_EQ(dv, 2.0);
  EXPECT_EQ(bankOf(slotOf(dst)), 3u);
  EXPECT_NE(slotOf(dst), g);
  EXPECT_EQ(state(g), 3u);

  // A client double under the same mask, the handle moved in.
  double d = 4.0;
  CVORXNG_VarGAddRef(src);
  CVORXNG_VarMaskAssignG(src, &d, 1, 9.0, 4.0);
  EXPECT_EQ(d, 4.0);
  EXPECT_EQ(state(s), 5u);  // the select took the moved reference's place

  // Open, passive, false: nothing changes but the moved reference.
  CVORXNG_Test_SetActiveAssignMask(&passiveFalse, 1);
  uint64_t before = dst;
  CVORXNG_VarGAddRef(src);
  CVORXNG_G_MaskAssign(src, &dst, &dv, 1, 8.0);
  EXPECT_EQ(dst, before);
  EXPECT_EQ(dv, 2.0);
  CVORXNG_VarGAddRef(src);
  CVORXNG_VarMaskAssignG(src, &d, 1, 9.0, 4.0);
  EXPECT_EQ(d, 4.0);
  EXPECT_EQ(state(s), 5u);
  CVORXNG_Test_SetActiveAssignMask(&passiveFalse, 0);

  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(e[0].b, s);
  EXPECT_EQ(e[1].b, g);
  EXPECT_EQ(e[2].b, s);
  EXPECT_EQ(rec.constant(e[3].b), 4.0);
}

}  // namespace
