// Variable queries, passive extraction with its warning, and bad input to
// the recorders: null pointers and calls outside a recording.
#include <string>

#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

TEST(VarQueries, SlotWordsStatesAndPages)
{
  EXPECT_EQ(CVORXNG_Ctl_MapOpCount(), -1);
  double x = 1.0, y = 0.0;
  EXPECT_EQ(CVORXNG_Ctl_GetVarIdx(&x), 0u);  // not recording
  Recording rec;
  EXPECT_EQ(CVORXNG_Ctl_MapOpCount(), -1);
  uint64_t pages = CVORXNG_Ctl_MapChunkCount();
  EXPECT_EQ(CVORXNG_Ctl_GetVarIdx(&x), 0u);
  EXPECT_EQ(CVORXNG_Ctl_MapChunkCount(), pages);  // a lookup maps nothing
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  EXPECT_GT(CVORXNG_Ctl_MapChunkCount(), pages);
  EXPECT_EQ(CVORXNG_Ctl_GetVarIdx(&x), wx);
  EXPECT_EQ(CVORXNG_Ctl_GetVarInfo(wx), 3u);
  CVORXNG_Assign(&x, &y, 0);
  EXPECT_EQ(CVORXNG_Ctl_GetVarInfo(wx), 5u);
  EXPECT_EQ(CVORXNG_Ctl_GetVarInfo(0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetVarInfo(15), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetVarInfo((uint64_t(1) << 30) | 3), 0u);
  EXPECT_EQ(CVORXNG_CheckPoint_DBG(nullptr), 0u);
  EXPECT_EQ(CVORXNG_CheckPoint_DBG(nullptr), 1u);
}

TEST(PassiveExtraction, LiveAlwaysReportsFrozenDiffOnlyWhenAsked)
{
  Recording rec;
  double live = 1.0, frozen = 2.0, passive = 4.0;
  CVORXNG_MarkAsInputNoDiff(&live);              // bank 5
  CVORXNG_MarkAsDiff(&frozen);                   // bank 6
  const char* site = "model.cpp";
  unsigned char out = 0;
  CVORXNG_iVarExtractPassive(&live, site, 10, 2, 0, &out);
  EXPECT_EQ(out, 1);
  CVORXNG_iVarExtractPassive(&live, site, 10, 2, 0, &out);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  CVORXNG_PassiveWarning w;
  CVORXNG_Ctl_GetPassiveWarning(0, &w);
  EXPECT_EQ(w.kind, uint32_t(CVORXNG_A2P_IDOUBLE2DOUBLE));
  EXPECT_EQ(w.file, site);
  EXPECT_EQ(w.line, 10u);
  EXPECT_EQ(w.col, 2u);
  EXPECT_EQ(w.count, 2u);

  out = 0;
  CVORXNG_iVarExtractPassive(&frozen, site, 11, 0, 0, &out);
  EXPECT_EQ(out, 0);
  CVORXNG_iVarExtractPassive(&frozen, site, 11, 0, 1, &out);
  EXPECT_EQ(out, 1);
  out = 0;
  CVORXNG_iVarExtractPassive(&passive, site, 13, 0, 1, &out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);

  // The twin takes the site from a location that names a file.
  static const CVORXNG_SourceLocation loc = {"loc.cpp", 7, 8, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  static const CVORXNG_SourceLocation noFile = {};
  CVORXNG_iVarExtractPassive_DBG(&live, site, 14, 0, 0, &out, nullptr, &loc);
  CVORXNG_iVarExtractPassive_DBG(&live, site, 15, 0, 0, &out, nullptr, &noFile);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 4u);
  CVORXNG_Ctl_GetPassiveWarning(2, &w);
  EXPECT_STREQ(w.file, "loc.cpp");
  EXPECT_EQ(w.line, 7u);
  EXPECT_EQ(w.col, 8u);
  CVORXNG_Ctl_GetPassiveWarning(3, &w);
  EXPECT_EQ(w.line, 15u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(rec.tape), 4u);
}

// Every recorder family, called with null addresses: nothing is recorded,
// nothing bound, no flag raised, no crash.
TEST(BadInput, NullAddressesAreIgnored)
{
  Recording rec(CVORXNG_SWITCH_JUMP | CVORXNG_SWITCH_KINK);
  double x = 1.0, d = 0.0;
  unsigned char b = 1, out = 5;
  int64_t i = 1, j = 0;
  uint64_t h = 0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_iIntMarkAsInput(&i);
  CVORXNG_Et(nullptr, &d);
  CVORXNG_Et(&x, nullptr);
  CVORXNG_Floort(&x, nullptr);
  CVORXNG_Powtt(&x, nullptr, &d);
  CVORXNG_Maxtc(nullptr, &d, 1.0);
  CVORXNG_Abst(&x, nullptr);
  CVORXNG_CmpLT(&x, &x, nullptr);
  CVORXNG_IsNan(nullptr, &b);
  CVORXNG_BoolAnd(&b, nullptr, &b);
  CVORXNG_BoolNot(nullptr, &b);
  CVORXNG_BoolMaskAssign(nullptr, &b, 0);
  CVORXNG_BoolAssignLiteral(1, nullptr, 0);
  CVORXNG_If(&b, &x, nullptr, &d);
  CVORXNG_iIntAtt(&i, nullptr, &j);
  CVORXNG_iIntIf(nullptr, &i, &i, &j);
  CVORXNG_iIntMaskAssign(&i, nullptr, 0, 0);
  CVORXNG_iIntRoundFromDouble(&x, nullptr);
  CVORXNG_iIntArrayGetD(nullptr, 1, 3, &i, &d);  // a null base with elements
  CVORXNG_iIntArrayGetD(&x, 1, 1, nullptr, &d);
  CVORXNG_iIntLowerBound(&x, 1, 1, nullptr, &j);
  CVORXNG_iIntLowerBound(nullptr, 1, 2, &x, &j);
  CVORXNG_G_MarkAsInput(nullptr);
  CVORXNG_G_MarkAsOutput(nullptr, 1.0);
  CVORXNG_G_MaskAssign(h, nullptr, &d, 0, 1.0);
  CVORXNG_AssignG(h, nullptr, 0);
  CVORXNG_iVarBranchFunctionBegin(nullptr);
  CVORXNG_iVarBranchIf(&b, nullptr, nullptr, &out);
  CVORXNG_iVarBranchFunctionEnd(nullptr);
  CVORXNG_Test_SetActiveAssignMask(nullptr, 1);
  CVORXNG_iVarExtractPassive(&x, "s", 1, 1, 0, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetVarIdx(nullptr), 0u);
  EXPECT_EQ(slotAt(&d) | slotAt(&j), 0u);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_None);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(BadInput, NegativeCountsInternNothing)
{
  Recording rec;
  double a[2] = {1.0, 2.0}, x = 1.5, d;
  int64_t i = 0, r;
  CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_iIntArrayGetD(a, 1, -1, &i, &d);
  CVORXNG_iIntLowerBound(a, 1, -2, &x, &r);
  EXPECT_EQ(slotAt(&d) | slotAt(&r), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
  CVORXNG_ConstArrayInfo raw;
  EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(rec.tape, 0, &raw), 0);
}

TEST(BadInput, AFailedRecordingIgnoresLaterCallsAndYieldsNoTape)
{
  Recording rec;
  double x = 1.0, d = 0.0, big[64];
  int64_t i = 0;
  for (double& v : big) v = 1.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_MarkAsInput(&d);
  CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_Ctl_Test_FailAllocation(0);  // the lookup's payload buffer
  CVORXNG_iIntArrayGetD(big, 1, 64, &i, &d);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  CVORXNG_Ctl_ResumeRecording();  // refused after a failure
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(rec.stop(), nullptr);
}

}  // namespace
