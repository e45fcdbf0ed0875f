// Every marking of the recorders on the compiled kernels of every selector
// this host runs: values, adjoints and touched planes as the interpreter
// leaves them, bit for bit, and slot 0 of every plane untouched
// (support/marking_table.h). The selectors whose kernels the host compiler
// builds (seconds a kernel) take one marking of each bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_selectors.h"
#include "support/marking_table.h"
#include "support/workspace.h"

using testmarks::Marking;
using testsel::Selector;

namespace {

class MarkingKernels : public ::testing::TestWithParam<Marking> {};

TEST_P(MarkingKernels, CompiledReplaysGiveTheInterpretersCells)
{
  const Marking& m = GetParam();
  std::string missing;
  for (const Selector& k : testsel::hostSelectors(&missing)) {
    if (testsel::builtByHostCompiler(k.selector) && !m.bankRow) continue;
    testmarks::Recorded plain, compiled;
    testmarks::record(m, plain);
    testmarks::record(m, compiled);
    ASSERT_NE(plain.tape, nullptr);
    ASSERT_NE(compiled.tape, nullptr);
    CVORXNG_Ctl_TapeCompileAll(compiled.tape, k.selector);
    // The single-precision lane-pack dialects have no lane-shared adjoint
    // forms: there a tape with lane-shared adjoints in every segment
    // reverses on the interpreter (after compiled forward kernels).
    const bool reverseKernels = CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape) > 0;
    const bool sharedAdjoints =
        CVORXNG_Ctl_TapeBankCount(compiled.tape, 2) + CVORXNG_Ctl_TapeBankCount(compiled.tape, 3) > 0;
    if (!reverseKernels)
      EXPECT_TRUE(testsel::builtByHostCompiler(k.selector) && (k.kind & 1) && sharedAdjoints) << k.name;
    for (int set = 0; set < 2; ++set) {
      testws::Workspace got(compiled.tape, k.kind), want(plain.tape, k.kind);
      testmarks::replay(got, compiled, set);
      testmarks::replay(want, plain, set);
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&got.stats), reverseKernels ? 1 : 0) << k.name;
      EXPECT_EQ(CVORXNG_Ctl_WSLastReverseUsedCompiled(&want.stats), 0) << k.name;
      for (const std::string& d : testmarks::differences(got, want, compiled))
        ADD_FAILURE() << k.name << " (selector " << k.selector << "), set " << set << ": " << d;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "this host does not run " << missing << " (the other selectors ran)";
}

// The marked variable read only through a lookup, on workspaces that hold
// the tape's own frozen planes (as the SDK's do): compiled replays give the
// interpreter's cells, and both the outputs and adjoints of the model that
// reads the variable directly.
TEST_P(MarkingKernels, LookupReadsReplayAsDirectReads)
{
  const Marking& m = GetParam();
  const int shape = testmarks::lookupShapeOf(m);
  testmarks::Recorded direct, plain;
  testmarks::record(m, direct);
  testmarks::record(m, plain, shape);
  ASSERT_NE(direct.tape, nullptr);
  ASSERT_NE(plain.tape, nullptr);
  // The interpreter of every kind this host runs, then each selector's kernels.
  std::vector<Selector> roads = {{-1, CVORXNG_WS_ScalarF64, "interpreter"},
                                 {-1, CVORXNG_WS_ScalarF32, "interpreter"},
                                 {-1, CVORXNG_WS_Avx2F64, "interpreter"},
                                 {-1, CVORXNG_WS_Avx2F32, "interpreter"}};
  std::string missing;
  for (const Selector& k : testsel::hostSelectors(&missing))
    if (!testsel::builtByHostCompiler(k.selector) || m.bankRow) roads.push_back(k);
  for (const Selector& k : roads) {
    testmarks::Recorded compiled;
    if (k.selector >= 0) {
      testmarks::record(m, compiled, shape);
      ASSERT_NE(compiled.tape, nullptr);
      CVORXNG_Ctl_TapeCompileAll(compiled.tape, k.selector);
    }
    const testmarks::Recorded& tape = k.selector >= 0 ? compiled : plain;
    for (int set = 0; set < 2; ++set) {
      testws::Workspace got(tape.tape, k.kind), interpreted(plain.tape, k.kind), twin(direct.tape, k.kind);
      testmarks::replay(got, tape, set, true, &direct);
      testmarks::replay(interpreted, plain, set, true, &direct);
      testmarks::replay(twin, direct, set, true);
      const std::string where = std::string(k.name) + " (kind " + std::to_string(k.kind) + "), " +
                                testmarks::shapeName(shape) + ", set " + std::to_string(set);
      if (k.selector >= 0)
        for (const std::string& d : testmarks::differences(got, interpreted, tape))
          ADD_FAILURE() << where << ", against the interpreter: " << d;
      for (const std::string& d : testmarks::twinDifferences(got, tape, twin, direct))
        ADD_FAILURE() << where << ", against the direct read: " << d;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "this host does not run " << missing << " (the other selectors ran)";
}

INSTANTIATE_TEST_SUITE_P(EveryMarking, MarkingKernels, ::testing::ValuesIn(testmarks::markings()),
                         [](const ::testing::TestParamInfo<Marking>& info) { return std::string(info.param.name); });

}  // namespace
