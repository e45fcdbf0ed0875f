// A recorded function with an if/else on a LIVE condition, as a client would
// write it: y = c ? x : 3.0, then an assignment after the function.
#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

// y = (x > 1) ? x * 2 : 3, recorded through the branch scopes.
void branchy(double* x, double* y)
{
  CVORXNG_FunctionBranchScope f;
  CVORXNG_IfBranchScope i;
  CVORXNG_iVarBranchFunctionBegin(&f);
  unsigned char c = *x > 1.0;
  double one = 1.0;
  CVORXNG_BoolConstructor(&c);
  CVORXNG_CmpGT(x, &one, &c);
  unsigned char run = c;
  CVORXNG_iVarBranchIfBegin(&i, &f);
  CVORXNG_iVarBranchIf(&c, &f, &i, &run);
  if (run) {
    double t;
    CVORXNG_VarConstructor(&t);
    CVORXNG_Mtc(x, &t, 2.0);
    t = *x * 2.0;
    double old = *y;
    *y = t;
    CVORXNG_VarMaskAssign(&t, y, 1, old);
    CVORXNG_VarDestructor(&t);
  }
  run = !c;
  CVORXNG_iVarBranchElse(&f, &i, &run);
  if (run) {
    double old = *y;
    *y = 3.0;
    CVORXNG_VarAssignLiteral(y, 3.0, old);
  }
  CVORXNG_iVarBranchIfEnd(&f, &i);
  CVORXNG_BoolDestructor(&c);
  CVORXNG_iVarBranchFunctionEnd(&f);
}

TEST(BranchScopes, BothBranchesRecordSelectsAndTheMaskCloses)
{
  Recording rec;
  double x = 2.0, y = 0.0, z = 0.0;
  uint64_t wx = CVORXNG_MarkAsInputScalar(&x);
  branchy(&x, &y);
  EXPECT_EQ(y, 4.0);  // the record-time path's value
  uint64_t wy = slotAt(&y);
  EXPECT_EQ(bankOf(wy), 3u);
  z = y;
  CVORXNG_VarMaskAssign(&y, &z, 0, 0.0);  // after the function: a plain assignment
  EXPECT_EQ(slotAt(&z), wy);
  CVORXNG_MarkAsOutput(&y);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  // The comparison, the product, the then-select, not c, the else-select.
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_CmpGT);
  uint64_t c = e[0].result;
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_MulTT);
  EXPECT_EQ(e[1].a, wx);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(e[2].a, c);
  EXPECT_EQ(e[2].b, e[1].result);
  EXPECT_EQ(e[3].opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(rec.constant(e[3].b), 0.0);  // y was passive before
  EXPECT_EQ(e[4].opcode, CVORXNG_Op_BoolNot);
  EXPECT_EQ(e[4].a, c);
  EXPECT_EQ(e[5].opcode, CVORXNG_Op_IfTrue);
  EXPECT_EQ(e[5].a, e[4].result);
  EXPECT_EQ(rec.constant(e[5].b), 3.0);
  EXPECT_EQ(e[6].opcode, CVORXNG_Op_IfFalse);
  EXPECT_EQ(e[6].b, e[2].result);
  EXPECT_EQ(e[6].result, wy);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(rec.tape, 0), wy);
}

TEST(BranchScopes, FixedConditionRunsOneBranchWithoutSelects)
{
  Recording rec;
  double x = 0.5, y = 0.0;  // a passive x: the comparison is fixed
  branchy(&x, &y);
  EXPECT_EQ(y, 3.0);
  EXPECT_EQ(slotAt(&y), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

}  // namespace
