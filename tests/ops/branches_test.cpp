// The recorded branch scopes seen from inside: the assign mask (binding,
// value, open byte) after every call, nesting, and unbalanced ends.
#include <gtest/gtest.h>

#include "recording/recorder.h"

using namespace vorxNG;

namespace {

struct MaskView {
  uint8_t open;
  uint8_t value;
  VarIdx binding;
  bool operator==(const MaskView& o) const
  {
    return open == o.open && value == o.value && binding == o.binding;
  }
};

struct BranchScopes : ::testing::Test {
  void SetUp() override
  {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecording();
    rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override
  {
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_ClearError();
  }
  MaskView mask() const
  {
    return MaskView{rec->assignMask.open, rec->assignMask.value,
                    AddressMap::find(rec, &rec->assignMask.value)};
  }
  uint64_t entries() const { return rec->tape.entryCount(); }
  CVORXNG_TapeEntryInfo entry(uint64_t i) const { return rec->tape.decodeEntryAt(16 * i); }

  Recorder* rec = nullptr;
};

TEST_F(BranchScopes, FixedConditionsRunOneBranchAndRecordNothing)
{
  CVORXNG_FunctionBranchScope f;
  CVORXNG_IfBranchScope i;
  unsigned char t = 1, out = 9;
  CVORXNG_iVarBranchFunctionBegin(&f);
  EXPECT_EQ(f.entryMask.set, 0);
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&t, &f, &i, &out);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(i.taken.value, 1);
  EXPECT_EQ(i.taken.set, 0);
  CVORXNG_iVarBranchIfElse(&t, &f, &i, &out);
  EXPECT_EQ(out, 0);
  CVORXNG_iVarBranchElse(&f, &i, &out);
  EXPECT_EQ(out, 0);
  CVORXNG_iVarBranchIfEnd(&f, &i);
  EXPECT_EQ(mask().open, 0);
  CVORXNG_iVarBranchFunctionEnd(&f);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
  EXPECT_EQ(entries(), 0u);
}

TEST_F(BranchScopes, LiveIfElseMasksEachBranchAndRestoresTheMaskAtTheEnds)
{
  unsigned char c = 1, out;
  double src = 2.0, dst = 0.0;
  VarIdx wc = CVORXNG_BoolMarkAsInputScalar(&c);
  VarIdx ws = CVORXNG_MarkAsInputScalar(&src);
  CVORXNG_FunctionBranchScope f;
  CVORXNG_IfBranchScope i;
  CVORXNG_iVarBranchFunctionBegin(&f);
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&c, &f, &i, &out);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(mask(), (MaskView{1, 1, wc}));  // the condition itself
  dst = src;
  CVORXNG_VarMaskAssign(&src, &dst, 0, 0.0);
  ASSERT_EQ(entries(), 2u);
  EXPECT_EQ(entry(0).opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(entry(0).a, wc);
  EXPECT_EQ(entry(0).b, ws);
  EXPECT_EQ(dst, 2.0);  // taken at record time

  CVORXNG_iVarBranchElse(&f, &i, &out);
  EXPECT_EQ(out, 1);
  ASSERT_EQ(entries(), 3u);
  EXPECT_EQ(entry(2).opcode, CVORXNG_Op_BoolNot);
  EXPECT_EQ(entry(2).a, wc);
  VarIdx notC = entry(2).result;
  EXPECT_EQ(mask(), (MaskView{1, 0, notC}));
  VarIdx before = AddressMap::find(rec, &dst);
  dst = 5.0;
  CVORXNG_VarAssignLiteral(&dst, 5.0, 2.0);
  ASSERT_EQ(entries(), 5u);
  EXPECT_EQ(entry(3).a, notC);
  EXPECT_EQ(entry(4).b, before);
  EXPECT_EQ(dst, 2.0);  // not taken at record time: the old value is back

  CVORXNG_iVarBranchIfEnd(&f, &i);
  EXPECT_EQ(mask(), (MaskView{0, 1, 0}));
  CVORXNG_iVarBranchFunctionEnd(&f);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
  EXPECT_EQ(AddressMap::find(rec, &f.condition.value) | AddressMap::find(rec, &i.taken.value), 0u);
}

TEST_F(BranchScopes, AFixedFalseBranchAfterALiveOneSuppressesItsAssignments)
{
  unsigned char c = 0, no = 0, out;
  double src = 2.0, dst = 1.0;
  CVORXNG_BoolMarkAsInputScalar(&c);
  CVORXNG_MarkAsInputScalar(&src);
  VarIdx wd = CVORXNG_MarkAsInputScalar(&dst);
  CVORXNG_FunctionBranchScope f;
  CVORXNG_IfBranchScope i;
  CVORXNG_iVarBranchFunctionBegin(&f);
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&c, &f, &i, &out);
  EXPECT_EQ(out, 1);
  uint64_t n = entries();
  CVORXNG_iVarBranchIfElse(&no, &f, &i, &out);
  EXPECT_EQ(out, 1);  // the body runs, under a mask known to be false
  EXPECT_EQ(mask().open, 1);
  EXPECT_EQ(mask().value, 0);
  EXPECT_EQ(mask().binding, 0u);
  uint64_t afterElse = entries();
  EXPECT_GT(afterElse, n);  // not taken and taken-or-condition
  dst = src;
  CVORXNG_VarMaskAssign(&src, &dst, 0, 1.0);
  EXPECT_EQ(dst, 1.0);
  EXPECT_EQ(AddressMap::find(rec, &dst), wd);
  EXPECT_EQ(entries(), afterElse);
  CVORXNG_iVarBranchIfEnd(&f, &i);
  CVORXNG_iVarBranchFunctionEnd(&f);
}

TEST_F(BranchScopes, ReturnsUnderFixedAndLiveConditions)
{
  CVORXNG_FunctionBranchScope f;
  unsigned char out = 7;
  CVORXNG_iVarBranchFunctionBegin(&f);
  CVORXNG_iVarBranchFunctionReturn(&f, &out);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(f.returned.value, 1);
  EXPECT_EQ(f.returned.set, 1);
  CVORXNG_iVarBranchFunctionEnd(&f);

  unsigned char c = 1;
  VarIdx wc = CVORXNG_BoolMarkAsInputScalar(&c);
  CVORXNG_IfBranchScope i;
  CVORXNG_iVarBranchFunctionBegin(&f);
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&c, &f, &i, &out);
  CVORXNG_iVarBranchFunctionReturn(&f, &out);
  EXPECT_EQ(out, 0);  // the client goes on
  EXPECT_EQ(AddressMap::find(rec, &f.returned.value), wc);
  EXPECT_EQ(f.returned.set, 1);
  // mask = NOT returned AND condition: recorded, false at record time.
  EXPECT_EQ(mask().open, 1);
  EXPECT_EQ(mask().value, 0);
  VarIdx m = mask().binding;
  ASSERT_NE(m, 0u);
  EXPECT_EQ(entry(entries() - 1).result, m);
  EXPECT_EQ(entry(entries() - 1).opcode, CVORXNG_Op_BoolAnd);
  CVORXNG_iVarBranchIfEnd(&f, &i);
  // Outside the if the condition is true again, the return still LIVE.
  EXPECT_EQ(mask().open, 1);
  VarIdx last = mask().binding;
  EXPECT_NE(last, 0u);
  CVORXNG_iVarBranchFunctionEnd(&f);
  // No entry mask: the mask closes with the entry's byte and keeps its binding.
  EXPECT_EQ(mask(), (MaskView{0, 0, last}));
}

TEST_F(BranchScopes, InnerFunctionEndRestoresTheMaskItsBeginFound)
{
  unsigned char c = 1, d = 0, out;
  CVORXNG_BoolMarkAsInputScalar(&c);
  CVORXNG_BoolMarkAsInput(&d);
  CVORXNG_FunctionBranchScope outer, inner;
  CVORXNG_IfBranchScope oi, ii;
  CVORXNG_iVarBranchFunctionBegin(&outer);
  CVORXNG_iVarBranchIfBegin(&oi, &outer);
  CVORXNG_iVarBranchIf(&c, &outer, &oi, &out);
  MaskView saved = mask();
  ASSERT_EQ(saved.open, 1);
  CVORXNG_iVarBranchFunctionBegin(&inner);
  EXPECT_EQ(inner.entryMask.set, 1);
  EXPECT_EQ(AddressMap::find(rec, &inner.entryMask.value), saved.binding);
  CVORXNG_iVarBranchIfBegin(&ii, &inner);
  CVORXNG_iVarBranchIf(&d, &inner, &ii, &out);
  MaskView innerMask = mask();
  EXPECT_NE(innerMask.binding, saved.binding);
  EXPECT_EQ(bankOf(innerMask.binding), 13u);  // entry mask AND d, per lane
  CVORXNG_iVarBranchElse(&inner, &ii, &out);
  CVORXNG_iVarBranchIfEnd(&inner, &ii);
  CVORXNG_iVarBranchFunctionEnd(&inner);
  EXPECT_EQ(mask(), saved);
  CVORXNG_iVarBranchIfEnd(&outer, &oi);
  CVORXNG_iVarBranchFunctionEnd(&outer);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
  EXPECT_EQ(rec->openScopes.size, 0u);
}

TEST_F(BranchScopes, UnbalancedEndsChangeNothingOrUnwindToTheirScope)
{
  unsigned char c = 1, out;
  CVORXNG_BoolMarkAsInputScalar(&c);
  CVORXNG_FunctionBranchScope outer, inner, stray = {{1, 1}, {0, 0}, {1, 1}};
  CVORXNG_IfBranchScope oi, strayIf = {{0, 1}, {1, 1}};
  CVORXNG_iVarBranchFunctionBegin(&outer);
  CVORXNG_iVarBranchIfBegin(&oi, &outer);
  CVORXNG_iVarBranchIf(&c, &outer, &oi, &out);
  MaskView live = mask();

  // Ends of records that were never begun.
  CVORXNG_iVarBranchFunctionEnd(&stray);
  CVORXNG_iVarBranchIfEnd(&outer, &strayIf);
  EXPECT_EQ(mask(), live);

  // An inner function ended twice: the second end is refused.
  CVORXNG_iVarBranchFunctionBegin(&inner);
  CVORXNG_iVarBranchFunctionEnd(&inner);
  EXPECT_EQ(mask(), live);
  CVORXNG_iVarBranchFunctionEnd(&inner);
  EXPECT_EQ(mask(), live);

  // An inner function never ended: the outer end drops it with its own scope.
  CVORXNG_iVarBranchFunctionBegin(&inner);
  CVORXNG_iVarBranchIfEnd(&outer, &oi);
  EXPECT_EQ(rec->openScopes.size, 1u);  // inner went with the if scope
  CVORXNG_iVarBranchFunctionEnd(&outer);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
  EXPECT_EQ(rec->openScopes.size, 0u);
  CVORXNG_iVarBranchFunctionEnd(&outer);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_None);
}

TEST_F(BranchScopes, TestSetterOpensAndClosesTheMask)
{
  unsigned char m = 0, live = 1;
  CVORXNG_Test_SetActiveAssignMask(&m, 1);
  EXPECT_EQ(mask(), (MaskView{1, 0, 0}));
  VarIdx wl = CVORXNG_BoolMarkAsInput(&live);
  CVORXNG_Test_SetActiveAssignMask(&live, 1);
  EXPECT_EQ(mask(), (MaskView{1, 1, wl}));
  CVORXNG_Test_SetActiveAssignMask(&live, 0);
  EXPECT_EQ(mask(), (MaskView{0, 0, 0}));
}

TEST(BranchScopesOff, WithoutARecordingNothingIsWritten)
{
  CVORXNG_FunctionBranchScope f = {{5, 5}, {5, 5}, {5, 5}};
  CVORXNG_IfBranchScope i = {{5, 5}, {5, 5}};
  unsigned char c = 1, out = 9;
  CVORXNG_iVarBranchFunctionBegin(&f);
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&c, &f, &i, &out);
  CVORXNG_iVarBranchIfElse(&c, &f, &i, &out);
  CVORXNG_iVarBranchElse(&f, &i, &out);
  CVORXNG_iVarBranchFunctionReturn(&f, &out);
  CVORXNG_iVarBranchIfEnd(&f, &i);
  CVORXNG_iVarBranchFunctionEnd(&f);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(f.entryMask.value, 5);
  EXPECT_EQ(i.taken.set, 5);
}

}  // namespace
