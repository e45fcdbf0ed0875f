// Reading a recorded tape back through the exported getters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/recorded_tape.h"

namespace {

using testtape::bits;

struct TapeInspection : ::testing::Test {
  testtape::Recorded r;
  void SetUp() override
  {
    CVORXNG_Ctl_ClearError();
    r = testtape::record();
    ASSERT_NE(r.tape, nullptr);
  }
  void TearDown() override { CVORXNG_Ctl_FreeTape(r.tape); }
};

TEST_F(TapeInspection, EntriesSizesAndChunks)
{
  CVORXNG_Tape* t = r.tape;
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 5u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBytes(t), 80u);
  EXPECT_NE(CVORXNG_Ctl_TapeGeneration(t), 0u);

  struct Expected {
    uint8_t op;
    uint64_t result, a, b;
  } expected[] = {
      {CVORXNG_Op_MulTT, r.wt, r.wx, r.wp},  {CVORXNG_Op_AddTT, r.wu, r.wt, 0x10},
      {CVORXNG_Op_DivTT, r.wv, r.wu, r.wy},  {CVORXNG_Op_MulTT, r.wt2, r.wx, r.wy},
      {CVORXNG_Op_MulTT, r.wf, r.wv, 0x20},
  };
  for (uint64_t i = 0; i < 5; ++i) {
    CVORXNG_TapeEntryInfo e;
    ASSERT_EQ(CVORXNG_Ctl_TapeGetEntry(t, i, &e), 1) << i;
    EXPECT_EQ(e.opcode, expected[i].op) << i;
    EXPECT_EQ(e.operandCount, 2) << i;
    EXPECT_EQ(e.result, expected[i].result) << i;
    EXPECT_EQ(e.a, expected[i].a) << i;
    EXPECT_EQ(e.b, expected[i].b) << i;
    EXPECT_EQ(e.source, nullptr);
  }
  CVORXNG_TapeEntryInfo e;
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, 5, &e), 0);

  // Forward and backward walks meet every entry once.
  uint64_t pos = 0, seen = 0;
  while (CVORXNG_Ctl_TapeDecodeAt(t, pos, &e, &pos)) ++seen;
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(pos, 80u);
  while (CVORXNG_Ctl_TapeDecodeBefore(t, pos, &e, &pos)) --seen;
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(e.opcode, CVORXNG_Op_MulTT);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 8, &e, &pos), 0);

  // Each checkpoint after entries opens a chunk; sealing trims them.
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), 80u);

  std::vector<uint8_t> all(80), some(20, 0xAB);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, nullptr, 0), 80u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, all.data(), all.size()), 80u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, some.data(), some.size()), 80u);
  EXPECT_EQ(std::memcmp(all.data(), some.data(), 20), 0);
}

TEST_F(TapeInspection, ConstantsSlotsOutputsAndMarks)
{
  CVORXNG_Tape* t = r.tape;
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 4u);
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(t);
  EXPECT_EQ(pool[0], 0u);
  EXPECT_EQ(pool[1], bits(3.0));
  EXPECT_EQ(pool[2], bits(0.25));
  EXPECT_EQ(pool[3], bits(7.0));

  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), 1u + 1u + 7u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 3), 7u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 19), 7u);  // the bank is taken modulo 16
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 2), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 1), 0u);
  // Inputs, operands whose values the adjoints read, and outputs are used.
  for (uint64_t w : {r.wx, r.wy, r.wp, r.wu, r.wf}) EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, w), 1u) << w;
  for (uint64_t w : {r.wt, r.wt2, uint64_t(0), uint64_t(0x10)})
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, w), 0u) << w;
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 448u);  // the division

  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 0), r.wf);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 1), r.constOutput);
  EXPECT_EQ(r.constOutput, 0x30u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 2), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapAt(t, 0), 0u);

  ASSERT_EQ(CVORXNG_Ctl_GetPrintMarkCount(t), 1u);
  uint64_t mark[6] = {0, 0, 0, 0, 0, 0xDEAD};
  ASSERT_EQ(CVORXNG_Ctl_GetPrintMark(t, 0, mark), 1);
  EXPECT_EQ(mark[0], r.wu >> 4);
  EXPECT_EQ(mark[1], reinterpret_cast<uint64_t>(testtape::printLabel()));
  EXPECT_EQ(mark[2], 0u);
  EXPECT_EQ(mark[3], 16u);  // u was taken at byte 16
  EXPECT_EQ(mark[4], 80u);  // and still alive at the stop
  EXPECT_EQ(mark[5], 0xDEADu);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMark(t, 1, mark), 0);

  // Without source tracing there are no declaration records.
  CVORXNG_SourceLocation loc;
  double value;
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(t, r.wx), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbgAt(t, r.wx, &loc), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, r.wx, &value), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(t, 3), 0u);

  CVORXNG_ConstArrayInfo info;
  EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(t, 0, &info), 0);
  uint64_t bad = 99;
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(t, &bad), 1);
  EXPECT_EQ(bad, 99u);
  EXPECT_EQ(CVORXNG_Ctl_TapeXsegAdjCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeXsegAdjAt(t, 0), 0u);
}

TEST(TapeInspectionTraced, DeclarationsAndEntrySourcesSurviveSealing)
{
  testtape::Recorded r = testtape::record(true);
  ASSERT_NE(r.tape, nullptr);
  const CVORXNG_SourceLocation* loc = CVORXNG_Ctl_TapeMarkDbg(r.tape, r.wx);
  ASSERT_NE(loc, nullptr);
  EXPECT_STREQ(loc->file, "model.c");
  EXPECT_EQ(loc->line, 12u);
  CVORXNG_SourceLocation copy;
  ASSERT_EQ(CVORXNG_Ctl_TapeMarkDbgAt(r.tape, r.wx, &copy), 1);
  EXPECT_STREQ(copy.function, "model");
  double value = 0;
  ASSERT_EQ(CVORXNG_Ctl_TapeMarkValAt(r.tape, r.wx, &value), 1);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(r.tape, 3), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(r.tape, r.wy), nullptr);

  CVORXNG_TapeEntryInfo e;
  ASSERT_EQ(CVORXNG_Ctl_TapeGetEntry(r.tape, 0, &e), 1);
  ASSERT_NE(e.source, nullptr);
  EXPECT_EQ(e.source->line, 12u);
  ASSERT_EQ(CVORXNG_Ctl_TapeGetEntry(r.tape, 1, &e), 1);
  EXPECT_EQ(e.source, nullptr);
  CVORXNG_Ctl_FreeTape(r.tape);
}

TEST_F(TapeInspection, CheckpointsAndSegmentState)
{
  CVORXNG_Tape* t = r.tape;
  ASSERT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 2u);
  uint64_t cp[18];
  cp[17] = 0xDEAD;
  ASSERT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, 0, cp), 1);
  EXPECT_EQ(cp[1 + 3], 4u);  // x, y and t existed in bank 3
  EXPECT_EQ(cp[1 + 2], 2u);
  EXPECT_EQ(cp[17], 0xDEADu);  // exactly 17 words
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 1, 3), 5u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 1, 1), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 1, 16), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 2, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, 2, cp), 0);

  // Slots by the segment that created them, in bank then index order.
  const std::vector<uint64_t> created[] = {
      {r.wp, r.wx, r.wy, r.wt}, {r.wu}, {r.wv, r.wt2, r.wf}, {}};
  for (uint64_t k = 0; k < 4; ++k) {
    ASSERT_EQ(CVORXNG_Ctl_TapeSegStateCreatedCount(t, k), created[k].size()) << k;
    for (uint64_t i = 0; i < created[k].size(); ++i)
      EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedAt(t, k, i), created[k][i]) << k << " " << i;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedAt(t, k, created[k].size()), 0u);
  }

  // t's first slot crossed both checkpoints and was released in segment 2.
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(t, 1), 0u);
  ASSERT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(t, 2), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(t, 2, 0), r.wt);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(t, 2, 1), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedCount(t, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateDestroyedAt(t, 3, 0), 0u);
}

TEST_F(TapeInspection, FrozenAndConvertedPlanes)
{
  CVORXNG_Tape* t = r.tape;
  // p was captured when x * p was recorded.
  ASSERT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(t, 2), 2u);
  const double* frozen = CVORXNG_Ctl_TapeFrozenValuePlane(t, 2);
  ASSERT_NE(frozen, nullptr);
  EXPECT_EQ(frozen[1], 1.5);
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValuePlane(t, 3), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(t, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValuePlane(t, 16), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(t, 16), 0u);

  const float* f32 = CVORXNG_Ctl_TapeF32ConstPlane(t);
  const int32_t* i32 = CVORXNG_Ctl_TapeI32ConstPlane(t);
  ASSERT_NE(f32, nullptr);
  ASSERT_NE(i32, nullptr);
  EXPECT_EQ(f32[1], 3.0f);
  EXPECT_EQ(f32[2], 0.25f);
  EXPECT_EQ(f32[3], 7.0f);
  EXPECT_EQ(i32[1], 0);  // the low half of 3.0's pattern
  const float* frozen32 = CVORXNG_Ctl_TapeF32FrozenPlane(t, 2);
  ASSERT_NE(frozen32, nullptr);
  EXPECT_EQ(frozen32[1], 1.5f);
  EXPECT_EQ(CVORXNG_Ctl_TapeF32FrozenPlane(t, 3), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeF32FrozenPlane(t, 16), nullptr);
  // Built once and kept.
  EXPECT_EQ(CVORXNG_Ctl_TapeF32ConstPlane(t), f32);
  EXPECT_EQ(CVORXNG_Ctl_TapeF32FrozenPlane(t, 2), frozen32);
}

// Touched planes for the scoped reset: one byte per slot index, each plane
// exactly as long as its bank needs, so that a stray write is caught.
struct TouchedPlanes {
  std::vector<uint8_t> bytes[16];
  uint8_t* planes[16];
  explicit TouchedPlanes(const CVORXNG_Tape* t)
  {
    for (int b = 0; b < 16; ++b) {
      bytes[b].assign(CVORXNG_Ctl_TapeBankCount(t, b) + 1, 0xFF);
      planes[b] = bytes[b].data();
    }
  }
  // The indices of bank b that were cleared.
  std::vector<uint64_t> cleared(int b) const
  {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < bytes[b].size(); ++i)
      if (bytes[b][i] == 0) out.push_back(i);
    return out;
  }
};

TEST_F(TapeInspection, ScopedResetClearsTheSlotsOfASegmentRange)
{
  // Bank 3 counters: 4 at checkpoint 1, 5 at checkpoint 2, 8 at the end;
  // bank 2: 2 throughout.
  struct Case {
    uint64_t from, to;
    std::vector<uint64_t> bank3, bank2;
  } cases[] = {
      {0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}},  // whole tape
      {7, 3, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}},  // past the last checkpoint: whole tape
      {0, 1, {0, 1, 2, 3}, {0, 1}},
      {1, 2, {0, 4}, {0}},
      {0, 2, {0, 1, 2, 3, 4}, {0, 1}},
      {2, 1, {0}, {0}},                          // an empty range
      {3, 1, {0}, {0}},                          // from names no checkpoint
      {~uint64_t(0), 2, {0}, {0}},
  };
  for (const Case& c : cases) {
    TouchedPlanes p(r.tape);
    CVORXNG_Ctl_ScopedResetDiff(r.tape, c.from, c.to, p.planes);
    EXPECT_EQ(p.cleared(3), c.bank3) << c.from << "-" << c.to;
    EXPECT_EQ(p.cleared(2), c.bank2) << c.from << "-" << c.to;
    // Only the double banks are reset; byte 0 of each is cleared always.
    for (int b : {1, 5, 6, 7}) EXPECT_EQ(p.cleared(b), std::vector<uint64_t>{0}) << b;
    for (int b : {0, 4, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_TRUE(p.cleared(b).empty()) << b;
  }
}

TEST_F(TapeInspection, ScopedResetSkipsNullPlanesAndNullArguments)
{
  TouchedPlanes p(r.tape);
  uint8_t* onlyBank3[16] = {};
  onlyBank3[3] = p.planes[3];
  CVORXNG_Ctl_ScopedResetDiff(r.tape, 0, 0, onlyBank3);
  EXPECT_EQ(p.cleared(3).size(), 8u);
  EXPECT_TRUE(p.cleared(2).empty());

  TouchedPlanes q(r.tape);
  CVORXNG_Ctl_ScopedResetDiff(nullptr, 0, 0, q.planes);
  CVORXNG_Ctl_ScopedResetDiff(r.tape, 0, 0, nullptr);
  for (int b = 0; b < 16; ++b) EXPECT_TRUE(q.cleared(b).empty()) << b;
}

TEST(TapeInspectionNull, EveryGetterAnswersZeroForANullTape)
{
  const CVORXNG_Tape* n = nullptr;
  CVORXNG_Tape* m = nullptr;
  CVORXNG_TapeEntryInfo e;
  uint64_t out[17], pos = 0;
  double value;
  CVORXNG_SourceLocation loc;
  CVORXNG_ConstArrayInfo info;
  const uint64_t counts[] = {
      CVORXNG_Ctl_TapeSize(n), CVORXNG_Ctl_TapeBytes(n), CVORXNG_Ctl_TapeChunkCount(n),
      CVORXNG_Ctl_TapeChunkBytes(n), CVORXNG_Ctl_TapeReservedBytes(n),
      CVORXNG_Ctl_TapeConstantsCount(n), CVORXNG_Ctl_TapeNumVars(n),
      CVORXNG_Ctl_TapeBankCount(n, 1), CVORXNG_Ctl_TapeIsReserved(n, 0x13),
      CVORXNG_Ctl_TapeTranscScratchRows(n), CVORXNG_Ctl_TapeOutputCount(n),
      CVORXNG_Ctl_TapeOutputAt(n, 0), CVORXNG_Ctl_TapeDiffTapCount(n),
      CVORXNG_Ctl_TapeDiffTapAt(n, 0), CVORXNG_Ctl_GetPrintMarkCount(n),
      CVORXNG_Ctl_TapeMarkCount(n, 1), CVORXNG_Ctl_TapeCheckPointCount(n),
      CVORXNG_Ctl_TapeCheckPointVirgin(n, 0, 1), CVORXNG_Ctl_TapeSegStateCreatedCount(n, 0),
      CVORXNG_Ctl_TapeSegStateCreatedAt(n, 0, 0), CVORXNG_Ctl_TapeSegStateDestroyedCount(n, 0),
      CVORXNG_Ctl_TapeSegStateDestroyedAt(n, 0, 0), CVORXNG_Ctl_TapeFrozenValueCount(n, 2),
      CVORXNG_Ctl_TapeXsegAdjCount(n), CVORXNG_Ctl_TapeXsegAdjAt(n, 0),
      CVORXNG_Ctl_TapeCopyBytes(n, nullptr, 0), CVORXNG_Ctl_TapeGeneration(n),
      uint64_t(CVORXNG_Ctl_TapeGetEntry(n, 0, &e)),
      uint64_t(CVORXNG_Ctl_TapeDecodeAt(n, 0, &e, &pos)),
      uint64_t(CVORXNG_Ctl_TapeDecodeBefore(n, 16, &e, &pos)),
      uint64_t(CVORXNG_Ctl_GetPrintMark(n, 0, out)),
      uint64_t(CVORXNG_Ctl_TapeMarkDbgAt(m, 0x13, &loc)),
      uint64_t(CVORXNG_Ctl_TapeMarkValAt(m, 0x13, &value)),
      uint64_t(CVORXNG_Ctl_TapeGetCheckPoint(n, 0, out)),
      uint64_t(CVORXNG_Ctl_TapeArrayInfo(n, 0, &info)),
  };
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) EXPECT_EQ(counts[i], 0u) << i;
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(n, nullptr), 1);  // nothing fails to fit
  const void* pointers[] = {
      CVORXNG_Ctl_TapeConstantsData(n), CVORXNG_Ctl_TapeMarkDbg(m, 0x13),
      CVORXNG_Ctl_TapeFrozenValuePlane(n, 2), CVORXNG_Ctl_TapeF32ConstPlane(n),
      CVORXNG_Ctl_TapeI32ConstPlane(n), CVORXNG_Ctl_TapeF32FrozenPlane(n, 2),
  };
  for (const void* p : pointers) EXPECT_EQ(p, nullptr);
}

}  // namespace
