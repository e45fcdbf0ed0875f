// The execution record from the inside: lane counts, ok flags, error lists,
// records sized for another tree and trees that are missing.
#include <gtest/gtest.h>

#include <string>

#include "blocks/block_exec.h"
#include "blocks/client_block.h"
#include "support/blocks.h"
#include "support/workspace.h"

using namespace vorxNG;
using testws::Workspace;

namespace {

struct BlockExec : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

TEST_F(BlockExec, LaneCountsFollowTheWorkspaceKind)
{
  const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  const uint32_t lanes[] = {1, 1, 4, 8, 8, 16, 2, 4, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(workspaceLaneCount(kinds[i]), lanes[i]) << kinds[i];
}

// A tape with one client block (node 1) and its failure flag.
struct OneClient {
  CVORXNG_Tape* tape = nullptr;
  uint64_t ok = 0, all = 0;
  OneClient()
  {
    CVORXNG_CBClientVTable table = {};
    table.supported_kinds = 255;
    double x = 1.0, t;
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInput(&x);
    int64_t b = CVORXNG_Ctl_CBOpen("client", &table);
    CVORXNG_Mtt(&x, &x, &t);
    t = x * x;
    CVORXNG_Ctl_CBClose(b);
    CVORXNG_MarkAsOutput(&t);
    CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    tape = CVORXNG_Ctl_StopRecording();
    ok = testblocks::okVarOf(testblocks::TapeChecks(tape), 1);
    all = CVORXNG_Ctl_TapeCbAllOkIdx(tape);
  }
  ~OneClient() { CVORXNG_Ctl_FreeTape(tape); }
};

std::string flags(const Workspace& ws, uint64_t w)
{
  std::string s;
  for (int l = 0; l < ws.W; ++l) s += ws.value(w, l) != 0.0 ? '1' : '0';
  return s;
}

TEST_F(BlockExec, ErrorsClearTheFlagsOfTheirLanesOnly)
{
  OneClient t;
  ASSERT_NE(t.ok, 0u);
  Workspace ws(t.tape, CVORXNG_WS_Arm64F64);
  testblocks::Exec exec(t.tape);
  CVORXNG_CBExec* e = exec.exec;
  cbExecResetForRun(e, ws.v, ws.kind);
  EXPECT_EQ(flags(ws, t.ok) + flags(ws, t.all), "1111");
  struct Step {
    int code;
    uint64_t block;
    int lane;
    const char* after;  // the block's flags, then the all-blocks flags
  } const steps[] = {
      {5, 1, 3, "1111"},             // a lane past the count: listed, no flag
      {0, 1, -1, "1111"},            // code 0: nothing at all
      {6, ~uint64_t(0), -1, "1100"},  // no block: the all-blocks flag only
      {7, 1, 0, "0100"},
  };
  uint64_t listed = 0;
  for (const Step& s : steps) {
    cbExecAddError(e, s.code, "step", s.block, s.lane);
    if (s.code) ++listed;
    EXPECT_EQ(flags(ws, t.ok) + flags(ws, t.all), s.after) << s.code;
    EXPECT_EQ(exec.errorCount(), listed);
  }
  EXPECT_EQ(exec.error(), 5);  // the first one decides
  EXPECT_EQ(exec.errorBlock(), 1);
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtBlock(e, 1), -1);
  // Without a value table errors are listed and no flag is touched.
  cbExecResetForRun(e, nullptr, ws.kind);
  ws.setValue(t.ok, 0, 1.0);
  cbExecAddError(e, 8, nullptr, 1, -1);
  EXPECT_EQ(exec.error(), 8);
  EXPECT_EQ(exec.message(), "");
  EXPECT_EQ(ws.value(t.ok, 0), 1.0);
}

TEST_F(BlockExec, ARecordSizedForAnotherTreeFailsTheBlock)
{
  OneClient t;
  Workspace ws(t.tape, CVORXNG_WS_ScalarF64);
  testblocks::Exec exec(t.tape);
  cbExecResizeSlots(&exec.exec->slots, 1);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_SlotRange);
  EXPECT_EQ(exec.errorBlock(), 1);
  EXPECT_EQ(exec.message(),
            "SPECIALIZED block's seg_begin exceeds the exec record's state slots (exec sized "
            "for a different tree?)");
  EXPECT_EQ(flags(ws, t.ok), "0");
}

TEST_F(BlockExec, ATapeWithoutATreeHasNoSlotsAndEveryReplayFails)
{
  Tape bare(1 << 16);
  CVORXNG_Tape* h = toHandle(&bare);
  CVORXNG_CBExec* e = CVORXNG_Ctl_CBExecCreate(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->slots.size, 0u);
  EXPECT_EQ(e->wholeTreeSequential, 0);
  Workspace ws(h, CVORXNG_WS_ScalarF64);
  CVORXNG_Ctl_CBForwardBlock(e, ws.v, ws.d, ws.touched, ws.kind, 0);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(e), CVORXNG_CBErr_TreeUnsealed);
  CVORXNG_Ctl_CBForwardPartial(e, ws.v, ws.d, ws.touched, ws.kind, nullptr, 0, 1);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(e), CVORXNG_CBErr_TreeUnsealed);
  CVORXNG_Ctl_CBReverseNoClearBlock(e, ws.v, ws.d, ws.touched, ws.kind, 0);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(e), CVORXNG_CBErr_TreeUnsealed);
  CVORXNG_Ctl_CBExecDestroy(e);
}

// Whichever allocation of the creation fails, the caller gets null and the
// allocation error, never a record without its slots.
TEST_F(BlockExec, ACreationWithAFailedAllocationGivesNull)
{
  OneClient t;
  const uint64_t slots = fromHandle(t.tape)->blocks[0]->end + 1;
  bool sawNull = false;
  for (int64_t n = 0; n < 4; ++n) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    CVORXNG_CBExec* e = CVORXNG_Ctl_CBExecCreate(t.tape);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (!e) {
      sawNull = true;
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed) << n;
      continue;
    }
    EXPECT_EQ(e->slots.size, slots) << n;
    Workspace ws(t.tape, CVORXNG_WS_ScalarF64);
    CVORXNG_Ctl_CBForwardBlock(e, ws.v, ws.d, ws.touched, ws.kind, 0);
    EXPECT_EQ(CVORXNG_Ctl_CBExecError(e), 0) << n;
    CVORXNG_Ctl_CBExecDestroy(e);
  }
  EXPECT_TRUE(sawNull);
  CVORXNG_Ctl_ClearError();
}

TEST_F(BlockExec, ALoadedClientBlockWaitsForItsTable)
{
  OneClient t;
  Tape* tape = fromHandle(t.tape);
  ClientComputeBlockNode* node = tape->blocks[1]->ops->asClient(tape->blocks[1]);
  ASSERT_NE(node, nullptr);
  // What the tape reader leaves: no callbacks, the flag set.
  node->table = CVORXNG_CBClientVTable{};
  node->loadedFromStream = 1;
  Workspace ws(t.tape, CVORXNG_WS_Avx2F64);
  testblocks::Exec exec(t.tape);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), CVORXNG_CBErr_NoClientTable);
  EXPECT_EQ(exec.errorBlock(), 1);
  EXPECT_NE(exec.message().find("re-install its vtable"), std::string::npos);
  CVORXNG_CBClientVTable table = {};
  table.supported_kinds = 4;
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(t.tape, 1, &table), 1);
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(t.tape, 1, &table), 0);
  uint32_t mask = 0;
  CVORXNG_Ctl_CBNodeSupportedKinds(t.tape, 1, &mask);
  EXPECT_EQ(mask, 4u);
  exec.forward(ws);
  EXPECT_EQ(exec.error(), 0);
}

}  // namespace
