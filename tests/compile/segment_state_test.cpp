// The reverse analysis and the segment state on hand-built tapes: carried and
// written lists, refusals, created-variable flags, imports, the accessed
// lists, the carried-state notice, and the allocation-failure paths.
#include <gtest/gtest.h>

#include <vector>

#include "compile/reverse_table.h"
#include "replay/hand_tape.h"

using namespace handtape;

namespace {

constexpr uint32_t D = 7, I = 15, B = 13;

std::vector<uint64_t> group(const vorxNG::GrowableArray<uint64_t>& list,
                            const vorxNG::GrowableArray<uint64_t>& begin,
                            const vorxNG::GrowableArray<uint64_t>& end, uint64_t s)
{
  return std::vector<uint64_t>(list.data + begin[s], list.data + end[s]);
}

struct Analysis {
  vorxNG::ReverseAnalysis* a;
  explicit Analysis(const HandTape& h) : a(vorxNG::buildReverseAnalysis(&h.t)) {}
  ~Analysis() { vorxNG::freeReverseAnalysis(a); }
  std::vector<uint64_t> carried(uint64_t s) const
  {
    return group(a->carried, a->carriedBegin, a->carriedEnd, s);
  }
  std::vector<uint64_t> written(uint64_t s) const
  {
    return group(a->written, a->writtenBegin, a->writtenEnd, s);
  }
};

TEST(ReverseAnalysis, CarriedSourcesAreListedOncePerSegment)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), pad = h.slot(D);
  h.op(CVORXNG_Op_NegT, pad, x);  // segment 0 starts before segment 1
  h.t.checkPoint();
  VarIdx r1 = h.slot(D), r2 = h.slot(D), dead = h.slot(D), out = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r1, x, y);
  h.op(CVORXNG_Op_MulTT, r2, x, y);
  h.op(CVORXNG_Op_SubTT, dead, x, y);
  h.op(CVORXNG_Op_AddTT, out, r1, r2);
  h.t.addOutput(out);
  Analysis an(h);
  ASSERT_NE(an.a, nullptr);
  EXPECT_EQ(an.a->refuse, 0);
  std::vector<uint64_t> c = an.carried(1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE((c[0] == x && c[1] == y) || (c[0] == y && c[1] == x));
  EXPECT_TRUE(an.carried(0).empty());
  EXPECT_EQ(an.written(1), std::vector<uint64_t>{dead}) << "only the dead result";
  EXPECT_EQ(an.written(0), std::vector<uint64_t>{pad});
}

TEST(ReverseAnalysis, PassiveOutputsMarkNothingAndListEveryWrite)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D);
  VarIdx r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, y);
  h.t.checkPoint();
  VarIdx q = h.slot(D), k = h.slot(I);
  h.op(CVORXNG_Op_MulTT, q, r, y);
  h.op(CVORXNG_Op_iIntRound, k, q);
  h.t.addOutput(k);
  h.t.addOutput(h.constant(2.0));
  Analysis an(h);
  ASSERT_NE(an.a, nullptr);
  EXPECT_EQ(an.a->refuse, 0);
  EXPECT_TRUE(an.carried(0).empty());
  EXPECT_TRUE(an.carried(1).empty());
  EXPECT_EQ(an.written(0), std::vector<uint64_t>{r});
  EXPECT_EQ(an.written(1), std::vector<uint64_t>{q});
}

TEST(ReverseAnalysis, SelectPairsMakeBothValuesLiveButNotTheCondition)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), c = h.slot(B);
  h.op(CVORXNG_Op_CmpLT, c, x, y);
  h.t.checkPoint();
  VarIdx r = h.slot(D);
  h.op(CVORXNG_Op_IfTrue, r, c, x);
  h.op(CVORXNG_Op_IfFalse, r, c, y);
  h.t.addOutput(r);
  Analysis an(h);
  std::vector<uint64_t> carried = an.carried(1);
  EXPECT_EQ(carried, (std::vector<uint64_t>{y, x}));
}

TEST(ReverseAnalysis, ADeallocatedSlotDoesNotPassItsMarkToAnEarlierOccupant)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), z = h.slot(D);
  h.op(CVORXNG_Op_NegT, h.slot(D), x);
  h.t.checkPoint();
  VarIdx r = h.slot(D), out = h.slot(D);
  h.op(CVORXNG_Op_MulTT, r, x, y);
  h.op(CVORXNG_Op_DeallocVar, r, 0);
  h.op(CVORXNG_Op_AddTT, r, x, z);
  h.op(CVORXNG_Op_MulTT, out, r, h.constant(2.0));
  h.t.addOutput(out);
  Analysis an(h);
  EXPECT_EQ(an.carried(1), (std::vector<uint64_t>{x, z}));
}

// Entries whose results have no adjoint rule refuse only when reverse-live.
TEST(ReverseAnalysis, RuleLessEntriesRefuseOnlyWhenReverseLive)
{
  const uint32_t ops[] = {CVORXNG_Op_FloorT, CVORXNG_Op_CeilT, CVORXNG_Op_TruncT,
                          CVORXNG_Op_iIntToDouble, CVORXNG_Op_CmpLT, CVORXNG_Op_BoolAnd};
  for (uint32_t op : ops) {
    for (bool live : {false, true}) {
      HandTape h;
      VarIdx x = h.slot(D), y = h.slot(D), r = h.slot(D), out = h.slot(D);
      h.op(op, r, x, y);
      h.op(CVORXNG_Op_MulTT, out, live ? r : x, y);
      h.t.addOutput(out);
      Analysis an(h);
      ASSERT_NE(an.a, nullptr);
      EXPECT_EQ(an.a->refuse, live ? 1 : 0) << "opcode " << op;
    }
  }
}

TEST(ReverseAnalysis, ArrayLookupsAcceptUpTo128AdjointElementsAndNeedALiveIndex)
{
  struct Case {
    uint64_t elements;
    bool liveIndex;
    int refuse;
  };
  for (Case c : {Case{128, true, 0}, Case{129, true, 1}, Case{4, false, 1}, Case{0, true, 0}}) {
    HandTape h;
    std::vector<uint64_t> words;
    for (uint64_t i = 0; i < c.elements; ++i) words.push_back(h.slot(D));
    VarIdx n = h.slot(c.liveIndex ? I : 10), r = h.slot(D);
    VarIdx arr = h.array(1, words, c.elements);
    h.op(CVORXNG_Op_ArrayGetD3, r, n, arr);
    h.t.addOutput(r);
    Analysis an(h);
    ASSERT_NE(an.a, nullptr);
    EXPECT_EQ(an.a->refuse, c.refuse) << c.elements << " " << c.liveIndex;
  }
}

TEST(ReverseAnalysis, FailedAllocationsGiveNoAnalysis)
{
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D);
  h.op(CVORXNG_Op_NegT, h.slot(D), x);
  h.t.checkPoint();
  VarIdx r = h.slot(D);
  h.op(CVORXNG_Op_MulTT, r, x, y);
  h.t.addOutput(r);
  for (int n = 0; n < 40; ++n) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    vorxNG::ReverseAnalysis* a = vorxNG::buildReverseAnalysis(&h.t);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (a) {
      EXPECT_EQ(a->carried.size, 2u);
      vorxNG::freeReverseAnalysis(a);
      break;
    }
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 1) << n;
  }
  CVORXNG_Ctl_ClearError();
}

// Slots across three segments: an input alive at stop, a value created in
// segment 0 and released in segment 2, one created and released in segment 1,
// a carried value that is not an output, and an output in bank 0.
struct Lifetimes {
  HandTape h;
  VarIdx x, y, longLived, shortLived, carriedOnly, out;
  Lifetimes()
  {
    x = h.slot(D);
    y = h.slot(D);
    longLived = h.slot(D);
    h.op(CVORXNG_Op_MulTT, longLived, x, y);
    carriedOnly = h.slot(D);
    h.op(CVORXNG_Op_AddTT, carriedOnly, x, y);
    h.t.checkPoint();
    shortLived = h.slot(D);
    h.op(CVORXNG_Op_SubTT, shortLived, longLived, x);
    h.t.releaseSlot(shortLived);
    h.t.checkPoint();
    out = h.slot(D);
    h.op(CVORXNG_Op_MulTT, out, longLived, carriedOnly);
    h.t.releaseSlot(longLived);
    h.t.addOutput(out);
    h.t.addOutput(h.constant(5.0));
  }
  const vorxNG::SegmentState* state() const
  {
    return static_cast<vorxNG::ReverseKernelTable*>(h.t.reverseKernels)->state;
  }
};

uint32_t flagsOf(const vorxNG::SegmentState* s, uint64_t w)
{
  for (uint64_t i = 0; i < s->createdVars.size; ++i)
    if (s->createdVars.data[i] == w) return s->createdFlags.data[i];
  return 0xFF;
}

TEST(SegmentState, CreatedVariablesOutputsAndFlags)
{
  Lifetimes lt;
  ASSERT_EQ(CVORXNG_Ctl_TapeBuildSegLists(lt.h.handle()), 1);
  const vorxNG::SegmentState* s = lt.state();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->analysisMerged, 1);
  EXPECT_EQ(flagsOf(s, lt.longLived), 1u) << "released later, carried into segment 2";
  EXPECT_EQ(flagsOf(s, lt.shortLived), 0xFFu) << "dies inside segment 1";
  EXPECT_EQ(flagsOf(s, lt.out), 7u);
  EXPECT_EQ(flagsOf(s, lt.carriedOnly), 5u);
  EXPECT_EQ(flagsOf(s, lt.x), 4u) << "never released, no adjoint flows in";
  ASSERT_EQ(s->outputSegment.size, 2u);
  EXPECT_EQ(s->outputSegment[0], 2u);
  EXPECT_EQ(s->outputSegment[1], 0xFFFFFFFFu);
  // Through the exports: 1 + 2 * flags, indexed like the created-slot getter.
  CVORXNG_Tape* t = lt.h.handle();
  for (uint64_t seg = 0; seg < 3; ++seg) {
    for (uint64_t i = 0; i < CVORXNG_Ctl_TapeSegStateCreatedCount(t, seg); ++i) {
      uint64_t w = CVORXNG_Ctl_TapeSegStateCreatedAt(t, seg, i);
      uint32_t f = CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(t, seg, i);
      if (w == lt.longLived) EXPECT_EQ(f, 3u);
      if (w == lt.carriedOnly) EXPECT_EQ(f, 11u);
      if (w == lt.shortLived) EXPECT_EQ(f, 0u);
      if (w == lt.out) EXPECT_EQ(f, 15u);
    }
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedFlagsAt(t, 3, 0), 0u);
  // Carried state: never released, reverse-needed, not an output, not marked.
  ASSERT_EQ(CVORXNG_Ctl_TapeSegCarriedStateCount(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegCarriedStateAt(t, 0), lt.carriedOnly);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegCarriedStateAt(t, 1), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegCarriedStateCount(nullptr), 0u);
}

TEST(SegmentState, AccessedListsJoinImportsAndCarriedValues)
{
  Lifetimes lt;
  CVORXNG_Tape* t = lt.h.handle();
  // Segment 2 reads longLived and carriedOnly (imports that also carry adjoints).
  ASSERT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 2), 2u);
  for (uint64_t i = 0; i < 2; ++i) {
    uint64_t w = CVORXNG_Ctl_TapeSegStateAccessedAt(t, 2, i);
    EXPECT_TRUE(w == lt.longLived || w == lt.carriedOnly);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedKindAt(t, 2, i), 3u);
    EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedBirthAt(t, 2, i), 0u);
  }
  ASSERT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 1), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedKindAt(t, 1, 0), 1u)
      << "segment 1's result dies: imports without adjoints";
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedCount(t, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateAccessedAt(t, 2, 2), 0u);
}

TEST(SegmentState, OneSegmentListsOnlyNeverReleasedSlots)
{
  HandTape h;
  VarIdx x = h.slot(D), tmp = h.slot(D), out = h.slot(D);
  h.op(CVORXNG_Op_ExpT, tmp, x);
  h.op(CVORXNG_Op_NegT, out, tmp);
  h.t.releaseSlot(tmp);
  h.t.addOutput(out);
  vorxNG::SegmentStateView view;
  ASSERT_EQ(vorxNG::segStateSnapshot(&h.t, &view), 1);
  EXPECT_EQ(view.segmentCount, 1u);
  ASSERT_EQ(view.createdEnd[0] - view.createdBegin[0], 2u);
  EXPECT_EQ(view.createdVars[0], x);
  EXPECT_EQ(view.createdVars[1], out);
  EXPECT_EQ(view.importEnd[0], 0u);
  EXPECT_EQ(view.reverseKernelsPossible, 1);
  EXPECT_EQ(view.carriedEnd[0], 0u);
}

uint64_t noticeCount = 0;
void countingSink(void*, uint32_t channel, uint32_t, uint32_t, uint64_t, uint32_t, uint64_t a0,
                  uint64_t, uint64_t a2, const char* text)
{
  if (channel == 11 && std::strstr(text, "carried-state var(s)")) {
    ++noticeCount;
    EXPECT_EQ(a0, 1u);
    EXPECT_EQ(a2, 3u);
  }
}

TEST(SegmentState, TheCarriedStateNoticeFiresOnce)
{
  Lifetimes lt;
  CVORXNG_Ctl_StartRecording();
  ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  CVORXNG_DiagSink sink{countingSink, nullptr};
  CVORXNG_Ctl_DiagSetSink(&sink);
  CVORXNG_Ctl_DiagEnable(11, 0);
  noticeCount = 0;
  CVORXNG_Ctl_TapeBuildSegLists(lt.h.handle());
  CVORXNG_Ctl_TapeBuildSegLists(lt.h.handle());
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(lt.h.handle(), 0), 3);
  EXPECT_EQ(noticeCount, 1u);
  CVORXNG_Ctl_DiagSetSink(nullptr);
  CVORXNG_Tape* stray = CVORXNG_Ctl_StopRecording();
  CVORXNG_Ctl_FreeTape(stray);
}

TEST(SegmentState, AFailedBuildIsRetriedByTheNextCaller)
{
  int failures = 0;
  for (int n = 0; n < 400; ++n) {
    Lifetimes lt;
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    int first = CVORXNG_Ctl_TapeBuildSegLists(lt.h.handle());
    CVORXNG_Ctl_Test_FailAllocation(-1);
    int error = CVORXNG_Ctl_GetLastError();
    CVORXNG_Ctl_ClearError();
    if (first == 0) {
      ++failures;
      EXPECT_EQ(error, 1) << n;
      EXPECT_EQ(CVORXNG_Ctl_TapeBuildSegLists(lt.h.handle()), 1) << n;
    } else if (error == 0) {
      break;  // past the last allocation of the build
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
