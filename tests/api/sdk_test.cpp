// The header-only SDK classes: the kernel's recording control and tape
// ownership, and the workspace's planes, seed states and replays.
#include <stdexcept>

#include "fixture.h"
#include "vorxNG/Solvers"

namespace {

// f = x * x + 3 with x a per-lane input; returns the two slot words.
struct Square {
  vorxNG::VORXFunctions kernel;
  uint64_t in = 0, out = 0;
  Square() {
    double x = 2.0, t, f;
    kernel.startRecording();
    CVORXNG_MarkAsInput(&x);
    CVORXNG_Mtt(&x, &x, &t); t = x * x;
    CVORXNG_Atc(&t, &f, 3.0); f = t + 3.0;
    in = CVORXNG_Ctl_GetVarIdx(&x);
    CVORXNG_MarkAsOutput(&f);
    out = CVORXNG_Ctl_GetVarIdx(&f);
    kernel.stopRecording();
  }
};

template <class K>
void ExpectMainRoad() {
  Square sq;
  vorxNG::VORXWorkSpace<K> ws(sq.kernel.sharedTape());
  ASSERT_FALSE(ws.allocationFailed());
  ws.setVal(sq.in, 5.0);
  ws.forward(sq.kernel);
  EXPECT_EQ(ws.hasSeed(), 2);  // stale after a replay
  ws.setDiff(sq.out, 1.0);
  EXPECT_EQ(ws.hasSeed(), 1);
  ws.reverse(sq.kernel);
  double v[K::lanes], d[K::lanes];
  ws.valp(sq.out, v);
  ws.diff(sq.in, d);
  for (unsigned l = 0; l < K::lanes; ++l) {
    EXPECT_EQ(v[l], 28.0);
    EXPECT_EQ(d[l], 10.0);
  }
  // A second reverse without a seed propagates nothing.
  ws.reverse(sq.kernel);
  ws.diff(sq.in, d);
  for (unsigned l = 0; l < K::lanes; ++l) EXPECT_EQ(d[l], 0.0);
  ws.resetDiff();
  EXPECT_EQ(ws.hasSeed(), 0);
  EXPECT_FALSE(ws.isAnyError(sq.kernel, -1));
}

TEST(SdkWorkspace, MainRoadOnEveryKind) {
  ExpectMainRoad<vorxNG::VORXScalarF64>();
  ExpectMainRoad<vorxNG::VORXAvx2F64>();
  ExpectMainRoad<vorxNG::VORXAvx512F64>();
  ExpectMainRoad<vorxNG::VORXArm64F64>();
}

TEST(SdkWorkspace, NullTapeHasNoPlanesAndReplaysNothing) {
  vorxNG::VORXFunctions kernel;
  vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64> ws(kernel.sharedTape());
  EXPECT_FALSE(ws.holdsHandle((1u << 4) | 7));
  ws.forward(kernel);
  ws.reverse(kernel);
  EXPECT_EQ(ws.hasSeed(), 0);
  EXPECT_FALSE(ws.isAnyError(kernel, -1));  // never bound
}

TEST(SdkWorkspace, FrozenHandlesAreRefusedAndForeignOnesNotHeld) {
  Square sq;
  vorxNG::VORXWorkSpace<vorxNG::VORXScalarF64> ws(sq.kernel.sharedTape());
  const uint64_t frozen = (1u << 4) | 6;
  EXPECT_THROW(ws.setVal(frozen, 1.0), std::logic_error);
  EXPECT_THROW(ws.vali((1u << 4) | 10, 0), std::logic_error);
  double v[1];
  EXPECT_THROW(ws.valp((999u << 4) | 6, v), std::logic_error);
  EXPECT_TRUE(ws.holdsHandle(sq.in));
  EXPECT_FALSE(ws.holdsHandle((999u << 4) | 7));
  ws.valp(0, v);  // slot word 0 reads 0.0
  EXPECT_EQ(v[0], 0.0);
}

TEST(SdkWorkspace, ReplacedTapeIsRefusedButStaysAlive) {
  Square sq;
  vorxNG::VORXWorkSpace<vorxNG::VORXScalarF64> ws(sq.kernel.sharedTape());
  sq.kernel.startRecording();
  sq.kernel.stopRecording();
  EXPECT_THROW(ws.forward(sq.kernel), std::runtime_error);
  // The workspace's own share keeps the old tape replayable.
  ws.setVal(sq.in, 5.0);
  ws.forwardBlock(0);
  double v[1];
  ws.valp(sq.out, v);
  EXPECT_EQ(v[0], 28.0);
}

TEST(SdkFunctions, RecordingControlAndPersistence) {
  vorxNG::VORXFunctions a, b;
  EXPECT_THROW(a.stopRecording(), std::runtime_error);
  EXPECT_THROW(a.saveTape(0), std::runtime_error);
  EXPECT_THROW(a.setOption(9999, 1), std::invalid_argument);
  a.startRecording();
  EXPECT_THROW(b.startRecording(), std::runtime_error);
  EXPECT_THROW(b.stopRecording(), std::runtime_error);
  EXPECT_TRUE(CVORXNG_Ctl_IsRecording());
  a.stopRecording();
  Square sq;
  std::vector<uint8_t> bytes = sq.kernel.saveTape(0);
  b.loadTape(CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(b.saveTape(0), bytes);
  // A recording open on the thread keeps a kernel's tape: the refusal comes
  // first.
  a.startRecording();
  EXPECT_THROW(sq.kernel.startRecording(), std::runtime_error);
  a.stopRecording();
  EXPECT_NE(sq.kernel.tape(), nullptr);
}

}  // namespace

namespace {

// x per lane with the check x < 3 inside the context "pricing", its message
// the text "x too big: " and x itself.
struct Checked {
  vorxNG::VORXFunctions kernel;
  uint64_t in = 0;
  Checked() {
    double x = 1.0, lim = 3.0, f;
    unsigned char ok;
    kernel.startRecording();
    CVORXNG_MarkAsInput(&x);
    in = CVORXNG_Ctl_GetVarIdx(&x);
    CVORXNG_ErrorCheckItem ctx = {CVORXNG_ErrItem_Text,
                                  reinterpret_cast<uint64_t>("pricing")};
    uint64_t id = CVORXNG_RegisterErrorCheckContextBegin(1, &ctx);
    CVORXNG_CmpLT(&x, &lim, &ok); ok = x < lim;
    CVORXNG_ErrorCheckSite site = {0, &ok, "checked.c", 12};
    CVORXNG_ErrorCheckItem items[2] = {
        {CVORXNG_ErrItem_Text, reinterpret_cast<uint64_t>("x too big: ")},
        {CVORXNG_ErrItem_VarAddr, reinterpret_cast<uint64_t>(&x)}};
    CVORXNG_RegisterErrorCheck(&site, 2, items);
    CVORXNG_RegisterErrorCheckContextEnd(id);
    CVORXNG_Mtc(&x, &f, 2.0); f = x * 2.0;
    CVORXNG_MarkAsOutput(&f);
    kernel.stopRecording();
  }
};

std::vector<vorxNG::ErrorCheckCursor::Report> Reports(
    const vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64>& ws, const vorxNG::VORXFunctions& k,
    int lane, bool failedOnly) {
  std::vector<vorxNG::ErrorCheckCursor::Report> out;
  for (auto c = ws.errorChecks(k, lane, failedOnly); !c.atEnd(); c.advance())
    out.push_back(c.report());
  return out;
}

TEST(SdkWorkspace, ErrorChecksReportFailedLanesWithMessageAndContext) {
  Checked ck;
  ASSERT_EQ(ck.kernel.errorCheckCount(), 1u);
  vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64> ws(ck.kernel.sharedTape());
  const double xs[4] = {1.0, 2.0, 5.0, 1.5};
  for (unsigned l = 0; l < 4; ++l) ws.setValLane(ck.in, l, xs[l]);
  ws.forward(ck.kernel);
  EXPECT_TRUE(ws.isAnyError(ck.kernel, -1));
  EXPECT_TRUE(ws.isAnyError(ck.kernel, 2));
  EXPECT_FALSE(ws.isAnyError(ck.kernel, 1));

  auto any = Reports(ws, ck.kernel, -1, true);
  ASSERT_EQ(any.size(), 1u);
  EXPECT_EQ(any[0].file, "checked.c");
  EXPECT_EQ(any[0].line, 12u);
  EXPECT_TRUE(any[0].failed);
  EXPECT_EQ(any[0].message, "x too big: [1, 2, 5, 1.5]");
  EXPECT_EQ(any[0].context, "[pricing]");
  EXPECT_TRUE(Reports(ws, ck.kernel, 1, true).empty());
  auto lane1 = Reports(ws, ck.kernel, 1, false);
  ASSERT_EQ(lane1.size(), 1u);
  EXPECT_FALSE(lane1[0].failed);
  EXPECT_EQ(lane1[0].message, "x too big: 2");
  EXPECT_EQ(Reports(ws, ck.kernel, 2, true).at(0).message, "x too big: 5");

  // Every lane within bounds: nothing failed.
  ws.setVal(ck.in, 0.5);
  ws.forward(ck.kernel);
  EXPECT_FALSE(ws.isAnyError(ck.kernel, -1));
  EXPECT_TRUE(Reports(ws, ck.kernel, -1, true).empty());
}

}  // namespace

namespace {

// f = 2x inside a client block whose describe hook emits the rows it is
// given: "rows" picks them per test.
int g_describeRows = 0;

void DescribeRows(void*, const CVORXNG_CBSelfFrame*, void*, void* user, CVORXNG_CBRowFn emit) {
  const double a[2] = {1.0, 2.0}, b[1] = {3.0};
  emit(user, "b", b, 1);
  emit(user, "a", a, 2);
  if (g_describeRows == 1) emit(user, "b", a, 2);       // replaces the first "b"
  if (g_describeRows == 2) emit(user, nullptr, a, 2);   // refused: no key
  if (g_describeRows == 3) emit(user, "c", nullptr, 1); // refused: no values
  emit(user, "empty", nullptr, 0);
}

struct Described {
  vorxNG::VORXFunctions kernel;
  int64_t block = -1;
  Described() {
    CVORXNG_CBClientVTable table = {};
    table.supported_kinds = 0xFF;
    table.describe_state = DescribeRows;
    double x = 1.0, f;
    kernel.startRecording();
    CVORXNG_MarkAsInput(&x);
    block = CVORXNG_Ctl_CBOpen("described", &table);
    CVORXNG_Mtc(&x, &f, 2.0); f = 2.0 * x;
    CVORXNG_Ctl_CBClose(block);
    CVORXNG_MarkAsOutput(&f);
    kernel.stopRecording();
  }
};

TEST(SdkWorkspace, StateMapCollectsTheRowsOfTheLastReplay) {
  Described dd;
  ASSERT_GT(dd.block, 0);
  vorxNG::VORXWorkSpace<vorxNG::VORXScalarF64> ws(dd.kernel.sharedTape());
  g_describeRows = 0;
  EXPECT_TRUE(vorxNG::stateMap(ws, uint64_t(dd.block)).empty());  // never replayed
  ws.forward(dd.kernel);
  vorxNG::StateMap m = vorxNG::stateMap(ws, uint64_t(dd.block));
  EXPECT_EQ(m, (vorxNG::StateMap{{"a", {1.0, 2.0}}, {"b", {3.0}}, {"empty", {}}}));
  EXPECT_TRUE(vorxNG::stateMap(ws, 0).empty());   // the root reports nothing
  EXPECT_TRUE(vorxNG::stateMap(ws, 99).empty());  // no such block
  g_describeRows = 1;
  EXPECT_EQ(vorxNG::stateMap(ws, uint64_t(dd.block))["b"], (std::vector<double>{1.0, 2.0}));
  for (int bad : {2, 3}) {
    g_describeRows = bad;
    try {
      vorxNG::stateMap(ws, uint64_t(dd.block));
      ADD_FAILURE() << "rows " << bad << " were collected";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "vorxNG::stateMap: could not collect the block's describeState rows "
                   "(allocation failure or a null key)");
    }
  }
  g_describeRows = 0;
}

}  // namespace
