// The frame of the recorders on value handles seen inside the open
// recording: the values they capture, the slots they recycle, the source
// list they keep in step, and what a call that stops the recording returns.
#include <gtest/gtest.h>

#include "recording/recorder.h"

using namespace vorxNG;

namespace {

struct HandleFrame : ::testing::Test {
  void SetUp() override
  {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecording();
    rec = tls.recorder;
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_ClearError();
  }
  Tape& tape() { return rec->tape; }
  // A handle of a fresh slot of the bank whose used bit is clear, as the
  // result of an earlier operation would be.
  uint64_t fresh(uint32_t bank)
  {
    uint64_t h = 0;
    VarIdx w = CVORXNG_G_MarkAsInputWithFlags(&h, bank);
    tape().slotInfo[bank][indexOf(w)].state &= ~uint64_t(1);
    return h;
  }
  static VarIdx word(uint64_t h) { return h & kField40; }
  bool used(uint64_t h) { return tape().isSlotUsed(word(h)) != 0; }
  bool stored(uint64_t h)
  {
    const GrowableArray<uint8_t>& c = tape().captured[bankOf(word(h))];
    return indexOf(word(h)) < c.size && c[indexOf(word(h))] == 1;
  }
  double storedValue(uint64_t h) { return tape().frozen[bankOf(word(h))][indexOf(word(h))]; }
  Recorder* rec = nullptr;
};

TEST_F(HandleFrame, TheValuesPassedWithHandlesAreTheCapturedOnes)
{
  // A frozen operand of a LIVE sum keeps the value passed for it, once.
  uint64_t d = fresh(2), r = fresh(1);
  CVORXNG_G_Agg(d, 4.0, r, 1.0);
  EXPECT_TRUE(stored(d));
  EXPECT_EQ(storedValue(d), 4.0);
  CVORXNG_G_Agg(d, 5.0, r, 1.0);
  EXPECT_EQ(storedValue(d), 4.0);
  EXPECT_FALSE(used(r));
  // A product marks a factor whose partner carries an adjoint.
  uint64_t x = fresh(1), y = fresh(3);
  CVORXNG_G_Mgg(x, 3.0, y, 4.0);
  EXPECT_TRUE(used(x));
  EXPECT_FALSE(used(y));
  // A quotient also keeps a divisor that alone carries one.
  uint64_t n = fresh(1), q = fresh(3);
  CVORXNG_G_Dgg(n, 3.0, q, 4.0);
  EXPECT_TRUE(used(n));
  EXPECT_TRUE(used(q));
  // c / y keeps y's passed value; x / c keeps nothing.
  uint64_t fy = fresh(2), fx = fresh(2);
  CVORXNG_G_Dcg(2.0, fy, 5.0);
  CVORXNG_G_Dgc(fx, 5.0, 3.0);
  EXPECT_TRUE(stored(fy));
  EXPECT_EQ(storedValue(fy), 5.0);
  EXPECT_FALSE(stored(fx));
  EXPECT_EQ(tape().usesDivide, 1);
  // pow(c, y) of a frozen y keeps the result's record-time value and y's
  // passed value (y's own adjoint reads it at a zero base).
  uint64_t py = fresh(2);
  uint64_t p = CVORXNG_G_Powcg(3.0, py, 2.0);
  ASSERT_TRUE(stored(py));
  EXPECT_EQ(storedValue(py), 2.0);
  ASSERT_TRUE(stored(p));
  EXPECT_EQ(storedValue(p), 9.0);
}

TEST_F(HandleFrame, AReleasedTemporaryHandsItsIndexToTheNextResult)
{
  uint64_t x = fresh(3);
  uint64_t t = CVORXNG_G_Agc(x, 0.5, 1.0);
  VarIdx wt = word(t);
  EXPECT_EQ(tape().slotRefCount(wt), 1u);
  uint64_t u = CVORXNG_G_Ng_r(t);  // reads t, then gives its reference back
  EXPECT_EQ(tape().slotRefCount(wt), 0u);
  EXPECT_EQ(tape().slotInfo[3][indexOf(wt)].releasedAt, tape().opBytes + 1);
  uint64_t v = CVORXNG_G_Ng(u);
  EXPECT_EQ(word(v), wt);
  EXPECT_EQ(tape().isRecycledSlot(word(v)), 1);
  // Used slots are never handed on.
  uint64_t d = fresh(2), l = fresh(1);
  uint64_t s = CVORXNG_G_Agg_r(d, 1.0, l, 1.0, 1);
  EXPECT_TRUE(used(d));
  uint64_t next = CVORXNG_G_Ng(s);
  EXPECT_NE(word(next), word(d));
}

TEST_F(HandleFrame, TheSourceListStartsAtTheFirstTracedEntry)
{
  tape().sourceTracing = 1;
  static const CVORXNG_SourceLocation loc = {"f.c", 9, 1, "f", nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, 0, nullptr};
  uint64_t x = fresh(3);
  CVORXNG_G_Eg(x, 0.5);
  CVORXNG_G_Agc(x, 0.5, 1.0);
  EXPECT_EQ(tape().entrySources.size, 0u);
  CVORXNG_G_Mgc_DBG(x, 0.5, 2.0, &loc);
  ASSERT_EQ(tape().entrySources.size, 3u);
  EXPECT_EQ(tape().entrySources[0], nullptr);
  EXPECT_EQ(tape().entrySources[2], &loc);
  CVORXNG_G_Sgc(x, 0.5, 1.0);
  ASSERT_EQ(tape().entrySources.size, 4u);
  EXPECT_EQ(tape().entrySources[3], nullptr);
}

// A call that stops the recording returns 0, not a handle to a slot without
// an entry; its `_r` releases still happen.
TEST_F(HandleFrame, AnOverflowReturnsZeroAndStillReleases)
{
  uint64_t x = fresh(3), y = fresh(3);
  CVORXNG_VarGAddRef(x);
  CVORXNG_VarGAddRef(y);
  tape().nextSlot[3] = kIndexLimit;
  uint64_t before = tape().opBytes;
  EXPECT_EQ(CVORXNG_G_Agg_r(x, 1.0, y, 2.0, 3), 0u);
  EXPECT_EQ(tape().opBytes, before);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_IdOverflow);
  EXPECT_EQ(tape().slotRefCount(word(x)), 1u);
  EXPECT_EQ(tape().slotRefCount(word(y)), 1u);
  EXPECT_EQ(CVORXNG_G_Agg(x, 1.0, y, 2.0), 0u);  // the gate: no recording any more
}

TEST_F(HandleFrame, AFailedAppendReturnsZeroAndGivesTheSlotBack)
{
  uint64_t x = fresh(3);
  CVORXNG_VarGAddRef(x);
  CVORXNG_VarGDestructor(CVORXNG_G_Agc(x, 0.5, 1.0));
  // The checkpoint makes the next entry open a new chunk, which fails.
  CVORXNG_CheckPoint();
  CVORXNG_Ctl_Test_FailAllocation(0);
  uint64_t next = tape().nextSlot[3];
  uint64_t before = tape().opBytes;
  EXPECT_EQ(CVORXNG_G_Ng_r(x), 0u);
  EXPECT_EQ(tape().opBytes, before);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(tape().slotRefCount(word(x)), 1u);  // released all the same
  // The result slot taken for the entry holds no reference.
  EXPECT_EQ(tape().slotRefCount((next << 4) | 3), 0u);
}

}  // namespace
