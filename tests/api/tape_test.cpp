// The sealed tape: entry decoding and raw bytes, op chunks, checkpoints, slot
// recycling, failed allocations, and the getters' answers for bad input.
#include <sys/mman.h>

#include <thread>

#include "api/fixture.h"

using namespace apitest;

namespace {

// Records n entries: y(i) = y(i-1) * (i + 1), every result a fresh bank-7
// slot (nothing is released), so entry i has result W(i + 2, 7).
void RecordChain(int n, std::vector<double>& vars)
{
  vars.assign(size_t(n) + 1, 1.0);
  CVORXNG_MarkAsInput(&vars[0]);  // 0x17
  for (int i = 0; i < n; ++i) CVORXNG_Mtc(&vars[size_t(i)], &vars[size_t(i) + 1], double(i + 1));
}

void ExpectChainEntry(const CVORXNG_TapeEntryInfo& e, uint64_t i, const CVORXNG_Tape* tape)
{
  EXPECT_EQ(e.opcode, CVORXNG_Op_MulTT) << "entry " << i;
  EXPECT_EQ(e.result, W(i + 2, 7)) << "entry " << i;
  EXPECT_EQ(e.a, W(i + 1, 7)) << "entry " << i;
  EXPECT_EQ(ConstantBits(tape, e.b), Bits(double(i + 1))) << "entry " << i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

class Decoding : public ApiTest, public ::testing::WithParamInterface<uint64_t> {};

// Every decoder reads every entry the same way, whatever the chunk size.
TEST_P(Decoding, AllDecodersAgreeAcrossChunks)
{
  uint64_t chunk = GetParam();
  constexpr int kEntries = 37;
  StartWithChunk(chunk);
  std::vector<double> vars;
  RecordChain(kEntries, vars);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  ASSERT_EQ(CVORXNG_Ctl_TapeSize(t), uint64_t(kEntries));
  ASSERT_EQ(CVORXNG_Ctl_TapeBytes(t), uint64_t(kEntries) * 16);
  uint64_t perChunk = chunk / 16;
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), (kEntries + perChunk - 1) / perChunk);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkBytes(t), chunk);

  // by index
  std::vector<CVORXNG_TapeEntryInfo> byIndex = Entries(t);
  ASSERT_EQ(byIndex.size(), size_t(kEntries));
  for (uint64_t i = 0; i < byIndex.size(); ++i) ExpectChainEntry(byIndex[i], i, t);

  // forwards by position
  uint64_t pos = 0, next = 0, count = 0;
  CVORXNG_TapeEntryInfo e;
  while (CVORXNG_Ctl_TapeDecodeAt(t, pos, &e, &next)) {
    EXPECT_EQ(next, pos + 16);
    ExpectChainEntry(e, count, t);
    ++count;
    pos = next;
  }
  EXPECT_EQ(count, uint64_t(kEntries));
  EXPECT_EQ(pos, CVORXNG_Ctl_TapeBytes(t));

  // backwards by position
  pos = CVORXNG_Ctl_TapeBytes(t);
  uint64_t prev = 0;
  count = 0;
  while (CVORXNG_Ctl_TapeDecodeBefore(t, pos, &e, &prev)) {
    EXPECT_EQ(prev, pos - 16);
    ++count;
    ExpectChainEntry(e, uint64_t(kEntries) - count, t);
    pos = prev;
  }
  EXPECT_EQ(count, uint64_t(kEntries));
  EXPECT_EQ(pos, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tape, Decoding, ::testing::Values(32, 48, 64, 80, 160, 0x400000),
                         ::testing::PrintToStringParamName());

using DecodingLimits = ApiTest;

TEST_F(DecodingLimits, PositionsOutsideTheTapeAreRefused)
{
  CVORXNG_Ctl_StartRecording();
  std::vector<double> vars;
  RecordChain(2, vars);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  CVORXNG_TapeEntryInfo e;
  std::memset(&e, 0x77, sizeof e);
  const CVORXNG_TapeEntryInfo untouched = e;
  uint64_t moved = 12345;
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 32, &e, &moved), 0) << "at the end";
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 48, &e, &moved), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 0, &e, &moved), 0) << "before the start";
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 48, &e, &moved), 0) << "past the end";
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, 2, &e), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, ~uint64_t(0), &e), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, uint64_t(1) << 60, &e), 0) << "index * 16 must not wrap";
  EXPECT_EQ(std::memcmp(&e, &untouched, sizeof e), 0) << "refusals write nothing";
  EXPECT_EQ(moved, 12345u);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, 0, nullptr), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 0, nullptr, &moved), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 0, &e, nullptr), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 32, nullptr, &moved), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 32, &e, nullptr), 0);
  // the last entry, from the end
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 32, &e, &moved), 1);
  EXPECT_EQ(moved, 16u);
  EXPECT_EQ(e.result, W(3, 7));
}

TEST_F(DecodingLimits, RawBytesFollowTheEntryLayout)
{
  StartWithChunk(32);
  std::vector<double> vars;
  RecordChain(5, vars);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  ASSERT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, nullptr, 0), 80u) << "the size to allocate";
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, nullptr, 80), 80u);

  std::vector<uint64_t> words(10, 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, words.data(), 80), 80u);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(t);
  ASSERT_EQ(e.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    uint64_t w0 = words[2 * i], w1 = words[2 * i + 1];
    EXPECT_EQ(w0 & 0xFF, e[i].opcode) << i;
    EXPECT_EQ((w0 >> 8) & ((uint64_t(1) << 40) - 1), e[i].result) << i;
    EXPECT_EQ((w0 >> 48) | ((w1 & 0xFFFFFF) << 16), e[i].a) << i;
    EXPECT_EQ(w1 >> 24, e[i].b) << i;
  }

  // A short buffer receives the first bytes only; the result is still the total.
  unsigned char buffer[40];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, buffer, 20), 80u);
  EXPECT_EQ(std::memcmp(buffer, words.data(), 20), 0);
  for (size_t i = 20; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  // ... also when the cut falls on a chunk boundary.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, buffer, 32), 80u);
  EXPECT_EQ(std::memcmp(buffer, words.data(), 32), 0);
  EXPECT_EQ(buffer[32], 0xEE);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, buffer, 0), 80u);
}

TEST_F(DecodingLimits, CallSiteDiagnostic)
{
  // Distinct opcodes only: nothing to compare.
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, a = 0.0, b = 0.0, c = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Atc(&x, &a, 1.0);
  CVORXNG_Mtc(&x, &b, 2.0);
  CVORXNG_Nt(&x, &c);
  TapePtr distinct = StopTape();
  ASSERT_TRUE(distinct);
  EXPECT_EQ(CVORXNG_Ctl_Diag_CheckCallSiteInlining(distinct.get()), -1);
  // A repeated opcode: no call-site words are collected, so all agree.
  CVORXNG_Ctl_StartRecording();
  CVORXNG_Ctl_SetCallSiteTracking(1);
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Atc(&x, &a, 1.0);
  CVORXNG_Atc(&a, &b, 2.0);
  TapePtr repeated = StopTape();
  ASSERT_TRUE(repeated);
  EXPECT_EQ(CVORXNG_Ctl_Diag_CheckCallSiteInlining(repeated.get()), 0);
  EXPECT_EQ(CVORXNG_Ctl_Diag_CheckCallSiteInlining(nullptr), -1);
}

// ---------------------------------------------------------------------------
// Op chunks
// ---------------------------------------------------------------------------

namespace {

struct ChunkCase {
  uint64_t chunkBytes;
  int entries;
  uint64_t chunks;
  uint64_t reservedAfterSealing;
};

void PrintTo(const ChunkCase& c, std::ostream* os)
{
  *os << c.entries << " entries in chunks of " << c.chunkBytes;
}

class Chunks : public ApiTest, public ::testing::WithParamInterface<ChunkCase> {};

}  // namespace

// A chunk holds whole entries up to its size; at sealing a chunk using less
// than four fifths of its storage is trimmed to its used bytes.
TEST_P(Chunks, CountAndTrimmedStorage)
{
  const ChunkCase& c = GetParam();
  StartWithChunk(c.chunkBytes);
  std::vector<double> vars;
  RecordChain(c.entries, vars);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(tape.get()), c.chunks);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(tape.get()), c.reservedAfterSealing);
  EXPECT_EQ(CVORXNG_Ctl_TapeBytes(tape.get()), uint64_t(c.entries) * 16);
}

INSTANTIATE_TEST_SUITE_P(
    Tape, Chunks,
    ::testing::Values(ChunkCase{32, 1, 1, 16},  // 16 of 32: trimmed
                      ChunkCase{32, 2, 1, 32},  // full
                      ChunkCase{32, 3, 2, 48},  // the third entry opens chunk 1
                      ChunkCase{48, 4, 2, 64},  // 48 + 16
                      ChunkCase{64, 3, 1, 48},  // 48 of 64 is below four fifths
                      ChunkCase{80, 4, 1, 80},  // 64 of 80 is exactly four fifths: kept
                      ChunkCase{80, 3, 1, 48},  // 48 of 80: trimmed
                      ChunkCase{1024, 3, 1, 48},
                      ChunkCase{0x400000, 0, 1, 0}));  // an empty chunk loses its storage

namespace {

// A recording of `entries` chain entries in chunks of chunkBytes (0: the
// default), with a checkpoint before each entry index of `checkPoints`.
struct ChunkShape {
  uint64_t chunkBytes;
  int entries;
  std::vector<int> checkPoints;
};

struct SealedChunks {
  uint64_t chunks = 0, reserved = 0, bytes = 0;
  std::vector<CVORXNG_TapeEntryInfo> entries;
};

SealedChunks RecordShape(const ChunkShape& s)
{
  if (s.chunkBytes) StartWithChunk(s.chunkBytes);
  else CVORXNG_Ctl_StartRecording();
  std::vector<double> vars(size_t(s.entries) + 1, 1.0);
  CVORXNG_MarkAsInput(&vars[0]);
  size_t next = 0;
  for (int i = 0; i < s.entries; ++i) {
    if (next < s.checkPoints.size() && s.checkPoints[next] == i) {
      CVORXNG_CheckPoint();
      ++next;
    }
    CVORXNG_Mtc(&vars[size_t(i)], &vars[size_t(i) + 1], double(i + 1));
  }
  TapePtr tape = StopTape();
  SealedChunks out;
  if (!tape) return out;
  out.chunks = CVORXNG_Ctl_TapeChunkCount(tape.get());
  out.reserved = CVORXNG_Ctl_TapeReservedBytes(tape.get());
  out.bytes = CVORXNG_Ctl_TapeBytes(tape.get());
  out.entries = Entries(tape.get());
  return out;
}

}  // namespace

// A thread's recording opens its chunks at the sizes its last recording
// filled. Whatever that recording was (smaller, larger, cut elsewhere by
// checkpoints, in other chunk sizes), the sealed tape is the one a thread
// without a last recording seals: the same entries, chunks and reserved bytes.
TEST_F(ApiTest, ChunksSizedByTheLastRecordingSealAsFreshOnes)
{
  const std::vector<ChunkShape> shapes = {
      {0, 40, {}},
      {0, 40, {}},
      {0, 90, {}},
      {0, 80, {}},  // four fifths of the last one and more
      {0, 25, {}},
      {0, 90, {10, 30, 31}},
      {0, 90, {10, 30, 31}},
      {0, 90, {50, 60}},
      {0, 12, {3, 6, 9}},
      {256, 40, {}},
      {256, 12, {}},
      {256, 40, {5, 30}},
      {256, 40, {5, 30}},
      {160, 40, {}},
      {0, 40, {}},
      {0, 0, {}},
      {0, 40, {}},
      // A chunk sized or grown to four fifths of the chunk size and more
      // seals at the chunk size, as a fresh one left that full does.
      {32, 3, {}},
      {80, 4, {}},
      {80, 4, {}},
      {80, 3, {}},
      // Past the first part of a chunk (256 KiB: 16,384 entries).
      {0, 18000, {}},
      {0, 20000, {}},
      {0, 17000, {9000}},
      {0, 20000, {9000}},
  };

  for (size_t k = 0; k < shapes.size(); ++k) {
    SCOPED_TRACE(k);
    SealedChunks fresh;
    std::thread([&] { fresh = RecordShape(shapes[k]); }).join();
    SealedChunks here = RecordShape(shapes[k]);
    ASSERT_EQ(fresh.bytes, uint64_t(shapes[k].entries) * 16);
    EXPECT_EQ(here.chunks, fresh.chunks);
    EXPECT_EQ(here.reserved, fresh.reserved);
    EXPECT_EQ(here.bytes, fresh.bytes);
    ASSERT_EQ(here.entries.size(), fresh.entries.size());
    for (size_t i = 0; i < here.entries.size(); ++i) {
      EXPECT_EQ(here.entries[i].opcode, fresh.entries[i].opcode) << "entry " << i;
      EXPECT_EQ(here.entries[i].result, fresh.entries[i].result) << "entry " << i;
      EXPECT_EQ(here.entries[i].a, fresh.entries[i].a) << "entry " << i;
      EXPECT_EQ(here.entries[i].b, fresh.entries[i].b) << "entry " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Checkpoints
// ---------------------------------------------------------------------------

namespace {

std::vector<uint64_t> CheckPointWords(const CVORXNG_Tape* t, uint64_t i)
{
  std::vector<uint64_t> out(18, 0xDEADBEEF);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, i, out.data()), 1) << i;
  EXPECT_EQ(out[17], 0xDEADBEEFu) << "exactly 17 words are written";
  out.resize(17);
  return out;
}

}  // namespace

using CheckPoints = ApiTest;

TEST_F(CheckPoints, OnANewTapeOpensNoChunk)
{
  StartWithChunk(1024);
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  std::vector<double> vars;
  RecordChain(2, vars);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 1u);
  ASSERT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 1u);
  EXPECT_EQ(CheckPointWords(t, 0)[0], 0u) << "the segment starts in chunk 0";
}

TEST_F(CheckPoints, CutsTheTapeIntoWholeChunks)
{
  StartWithChunk(1024);
  double x = 1.0, a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0;
  int64_t n = 3;
  unsigned char flag = 1;
  CVORXNG_MarkAsInput(&x);               // 0x17
  CVORXNG_iIntMarkAsInputScalar(&n);     // 0x1b
  CVORXNG_Atc(&x, &a, 1.0);              // 0x27
  CVORXNG_Atc(&a, &b, 1.0);              // 0x37
  CVORXNG_Atc(&b, &c, 1.0);              // 0x47
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);   // after three entries: the next opens chunk 1
  CVORXNG_BoolMarkAsInputScalar(&flag);  // 0x19
  EXPECT_EQ(CVORXNG_CheckPoint(), 1u);   // no entry in between: an empty segment
  CVORXNG_Mtc(&c, &d, 2.0);              // entry 3, at byte 48, in chunk 1
  CVORXNG_Nt(&d, &e);                    // entry 4
  EXPECT_EQ(CVORXNG_CheckPoint(), 2u);   // after the last entry
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 2u);
  ASSERT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 3u);
  std::vector<uint64_t> cp0 = CheckPointWords(t, 0), cp1 = CheckPointWords(t, 1),
                        cp2 = CheckPointWords(t, 2);
  EXPECT_EQ(cp0[0], 1u);
  EXPECT_EQ(cp1[0], 1u) << "the same first chunk: the segment between is empty";
  EXPECT_EQ(cp2[0], 2u) << "a chunk that does not exist yet";
  // The per-bank counters: the next slot index of each bank at the cut.
  for (uint64_t bank = 0; bank < 16; ++bank) {
    uint64_t at0 = bank == 7 ? 5 : bank == 11 ? 2 : 1;
    uint64_t at1 = bank == 9 ? 2 : at0;
    uint64_t at2 = bank == 7 ? 7 : at1;
    EXPECT_EQ(cp0[1 + bank], at0) << "bank " << bank;
    EXPECT_EQ(cp1[1 + bank], at1) << "bank " << bank;
    EXPECT_EQ(cp2[1 + bank], at2) << "bank " << bank;
    EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 0, bank), at0);
    EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 2, bank), at2);
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 0, 16), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 3, 7), 0u);
  std::vector<uint64_t> out(17, 0xAA);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, 3, out.data()), 0);
  EXPECT_EQ(out[0], 0xAAu);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, 0, nullptr), 0);
  // the entries are where they were recorded
  std::vector<CVORXNG_TapeEntryInfo> entries = Entries(t);
  ASSERT_EQ(entries.size(), 5u);
  CVORXNG_TapeEntryInfo at48;
  uint64_t next = 0;
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 48, &at48, &next), 1);
  EXPECT_EQ(at48.opcode, CVORXNG_Op_MulTT);
  EXPECT_EQ(at48.a, W(4, 7));
  EXPECT_EQ(at48.result, W(5, 7));
  // One chunk per segment, each trimmed to its entries.
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), 80u);
}

TEST_F(CheckPoints, FullChunkAndCheckPointOpenOneChunk)
{
  StartWithChunk(32);
  std::vector<double> vars(4, 1.0);
  CVORXNG_MarkAsInput(&vars[0]);
  CVORXNG_Nt(&vars[0], &vars[1]);
  CVORXNG_Nt(&vars[1], &vars[2]);  // chunk 0 is full
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  CVORXNG_Nt(&vars[2], &vars[3]);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(tape.get()), 2u);
  EXPECT_EQ(CheckPointWords(tape.get(), 0)[0], 1u);
}

TEST_F(CheckPoints, RecyclingNeverCrossesACheckPoint)
{
  for (int recycle = 0; recycle < 2; ++recycle) {
    SCOPED_TRACE(recycle ? "recycling" : "no recycling");
    StartWith({{CVORXNG_RecOpt_DisableSlotRecycling, uint64_t(1 - recycle)}});
    double x = 1.0, before = 0.0, after = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
    CVORXNG_MarkAsInputScalarNoDiff(&x);  // 0x11
    CVORXNG_Atc(&x, &before, 1.0);        // 0x21, created before the checkpoint
    CVORXNG_CheckPoint();
    CVORXNG_VarDestructor(&before);  // released after it: not recycled
    CVORXNG_Atc(&x, &r1, 2.0);       // 0x31
    CVORXNG_Atc(&x, &after, 3.0);    // 0x41, created after the checkpoint
    CVORXNG_VarDestructor(&after);
    CVORXNG_Atc(&x, &r2, 4.0);  // recycles 0x41 when recycling is on
    CVORXNG_Atc(&x, &r3, 5.0);
    EXPECT_EQ(BoundTo(&r1), W(3, 1));
    EXPECT_EQ(BoundTo(&r2), recycle ? W(4, 1) : W(5, 1));
    EXPECT_EQ(BoundTo(&r3), recycle ? W(5, 1) : W(6, 1));
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(tape.get(), 1), recycle ? 5u : 6u);
  }
}

TEST_F(CheckPoints, PausedCheckPointAppendsNothing)
{
  StartWithChunk(1024);
  std::vector<double> vars;
  RecordChain(2, vars);
  CVORXNG_Ctl_PauseRecording();
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  CVORXNG_Ctl_ResumeRecording();
  double extra = 0.0;
  CVORXNG_Nt(&vars[2], &extra);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(tape.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(tape.get()), 1u);
}

// ---------------------------------------------------------------------------
// Slot recycling
// ---------------------------------------------------------------------------

using SlotRecycling = ApiTest;

TEST_F(SlotRecycling, ReleasedSlotsAreTakenLastInFirstOut)
{
  struct Run {
    uint64_t disable;
    std::vector<uint64_t> results;  // of the entries c, d, e and f
  };
  for (const Run& run : {Run{0, {W(3, 1), W(2, 1), W(4, 1), W(2, 3)}},
                         Run{1, {W(4, 1), W(5, 1), W(6, 1), W(2, 3)}}}) {
    SCOPED_TRACE(run.disable ? "disabled" : "enabled");
    StartWith({{CVORXNG_RecOpt_DisableSlotRecycling, run.disable}});
    double x = 1.0, y = 2.0, a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0, f = 0.0;
    CVORXNG_MarkAsInputScalarNoDiff(&x);  // 0x11
    CVORXNG_MarkAsInputScalar(&y);        // 0x13
    CVORXNG_Atc(&x, &a, 1.0);             // 0x21
    CVORXNG_Atc(&x, &b, 2.0);             // 0x31
    CVORXNG_VarDestructor(&a);
    CVORXNG_VarDestructor(&b);
    CVORXNG_Atc(&x, &c, 3.0);
    CVORXNG_Atc(&x, &d, 4.0);
    CVORXNG_Atc(&x, &e, 5.0);
    CVORXNG_Atc(&y, &f, 6.0);  // bank 3 has its own free list (empty)
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    std::vector<CVORXNG_TapeEntryInfo> entries = Entries(tape.get());
    ASSERT_EQ(entries.size(), 6u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[2 + i].result, run.results[i]) << i;
    EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(tape.get()), 1 + CVORXNG_Ctl_TapeBankCount(tape.get(), 1) +
                                                       CVORXNG_Ctl_TapeBankCount(tape.get(), 3));
  }
}

TEST_F(SlotRecycling, KeptFrozenSlotStaysOthersComeBack)
{
  // A frozen slot kept because a LIVE result read it is never recycled; a
  // frozen slot nobody read comes back, and is not kept by its former owner.
  CVORXNG_Ctl_StartRecording();
  double f = 1.0, l = 1.0, a = 0.0, b = 0.0, r = 0.0, c = 0.0;
  CVORXNG_MarkAsDiffScalar(&f);         // 0x12
  CVORXNG_MarkAsInputScalarNoDiff(&l);  // 0x11
  CVORXNG_Mtc(&f, &a, 2.0);             // 0x22
  CVORXNG_Mtc(&f, &b, 3.0);             // 0x32
  CVORXNG_Att(&b, &l, &r);              // b kept
  CVORXNG_VarDestructor(&a);
  CVORXNG_VarDestructor(&b);
  CVORXNG_Mtc(&f, &c, 4.0);  // recycles 0x22
  EXPECT_EQ(BoundTo(&c), W(2, 2));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(2, 2)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(3, 2)), 1u);
}

TEST_F(SlotRecycling, ReservedBitOfWordsWithoutASlot)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0;
  CVORXNG_MarkAsInput(&x);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  for (uint64_t w = 0; w < 16; ++w) EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), w), 0u) << w;
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(1, 7)), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(1000000, 7)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(1, 3)), 0u);
}

// ---------------------------------------------------------------------------
// Failed allocations
// ---------------------------------------------------------------------------

namespace {

// A recording that needs every kind of growth: chunks (32-byte chunks), slot
// tables, constants and their index, address-map pages in several windows,
// free lists, print marks, checkpoints, outputs, taps and warnings.
struct Workload {
  std::vector<double> near = std::vector<double>(64, 1.0);
  std::vector<double> far = std::vector<double>(size_t(3) << 17, 1.0);  // 3 MiB
  unsigned char flag = 1;

  void run(const CVORXNG_SourceLocation* loc)
  {
    double* v = near.data();
    CVORXNG_MarkAsInputScalar(&v[0]);
    CVORXNG_MarkAsDiff(&v[1]);
    CVORXNG_MarkAsInput(&far[0]);
    CVORXNG_MarkAsInputNoDiff(&far[size_t(1) << 17]);
    CVORXNG_BoolMarkAsInput(&flag);
    for (int i = 2; i < 60; ++i) {
      switch (i % 5) {
        case 0:
          CVORXNG_Mtc(&v[i - 1], &v[i], double(i));
          break;
        case 1:
          CVORXNG_Att_DBG(&v[i - 1], &far[0], &v[i], loc);
          break;
        case 2:
          CVORXNG_Dtc(&v[i - 1], &v[i], 3.0 + i);
          break;
        case 3:
          CVORXNG_Stt(&far[size_t(1) << 17], &v[i - 2], &v[i]);
          break;
        case 4:
          CVORXNG_Nt_DBG(&v[i - 1], &v[i], loc);
          break;
      }
      if (i % 11 == 0) CVORXNG_CheckPoint();
      if (i % 7 == 0) CVORXNG_VarDestructor(&v[i - 3]);
      if (i == 20) CVORXNG_MarkAsPrint(&v[i], "v20");
    }
    unsigned char r = 0;
    CVORXNG_BoolExtractPassive(&flag, "workload.cpp", 1, 1, &r);
    CVORXNG_MarkAsDiff(&far[0]);
    CVORXNG_MarkAdjointTap(&v[58]);
    CVORXNG_MarkAsOutput(&v[59]);
    CVORXNG_MarkAsOutput(&far[size_t(2) << 17]);
  }
};

CVORXNG_SourceLocation WorkloadLocation()
{
  CVORXNG_SourceLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.file = "workload.cpp";
  loc.line = 3;
  loc.function = "run";
  return loc;
}

const std::vector<CVORXNG_RecordingOption> kWorkloadOptions = {{CVORXNG_RecOpt_ChunkBytes, 32},
                                                               {CVORXNG_RecOpt_SourceTracing, 1}};

uint64_t ReferenceEntryCount()
{
  CVORXNG_SourceLocation loc = WorkloadLocation();
  Workload w;
  CVORXNG_Ctl_StartRecordingWithOptions(kWorkloadOptions.data(), kWorkloadOptions.size());
  w.run(&loc);
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  return tape ? CVORXNG_Ctl_TapeSize(tape.get()) : 0;
}

// What a failed recording must look like from the outside.
void ExpectFailedRecording(const OwnedFlag& flag)
{
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(flag.value(), 0) << "the failure lowered the count of recording threads";
  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0) << "a failed recording cannot be resumed";
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  double x = 1.0;
  EXPECT_EQ(CVORXNG_MarkAsInput(&x), 0u);
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr) << "a failed recording yields no tape";
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed) << "the flag is sticky";
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
}

}  // namespace

using FailedAllocation = ApiTest;

TEST_F(FailedAllocation, OpeningANewChunkFailsTheRecording)
{
  OwnedFlag flag;
  StartWithChunk(32);
  std::vector<double> vars(16, 1.0);
  CVORXNG_MarkAsInput(&vars[0]);
  for (int i = 1; i <= 6; ++i) CVORXNG_Mtc(&vars[i - 1], &vars[i], 2.0);  // three full chunks
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  CVORXNG_Ctl_Test_FailAllocation(0);
  for (int i = 7; i < 16 && CVORXNG_Ctl_IsRecording(); ++i)
    CVORXNG_Mtc(&vars[i - 1], &vars[i], 2.0);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  ExpectFailedRecording(flag);
}

// Every allocation of a recording, failed in turn: each failure turns into a
// failed recording and no tape, never a crash or a leak; once the armed
// failure comes after the last allocation, the recording is complete.
TEST_F(FailedAllocation, EveryAllocationWhileRecording)
{
  OwnedFlag flag;
  CVORXNG_SourceLocation loc = WorkloadLocation();
  const uint64_t reference = ReferenceEntryCount();
  ASSERT_GT(reference, 50u);
  int failures = 0, completeInARow = 0;
  Workload w;
  for (int64_t n = 0; n < 5000 && completeInARow < 3; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecordingWithOptions(kWorkloadOptions.data(), kWorkloadOptions.size());
    ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 1);
    CVORXNG_Ctl_Test_FailAllocation(n);
    w.run(&loc);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (CVORXNG_Ctl_GetLastError() != 0) {
      ++failures;
      completeInARow = 0;
      ExpectFailedRecording(flag);
      if (HasFailure()) break;
      continue;
    }
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape) << "no failure was reported";
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), reference);
    ++completeInARow;
    if (HasFailure()) break;
  }
  EXPECT_EQ(completeInARow, 3);
  EXPECT_GT(failures, 20) << "the workload allocates";
}

// The same while starting: a failed start leaves no recording behind.
TEST_F(FailedAllocation, EveryAllocationWhileStarting)
{
  OwnedFlag flag;
  int failures = 0, completeInARow = 0;
  for (int64_t n = 0; n < 200 && completeInARow < 3; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecording();
    uint64_t before = CVORXNG_Ctl_Test_GetSessionGen();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_Test_FailAllocation(n);
    StartWithChunk(64);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), before + 1) << "the id is drawn, failure or not";
    if (CVORXNG_Ctl_IsRecording() == 0) {
      ++failures;
      completeInARow = 0;
      ExpectFailedRecording(flag);
      if (HasFailure()) break;
      continue;
    }
    // The armed failure came after the start (or not at all): a complete recording.
    double x = 1.0, y = 0.0;
    CVORXNG_MarkAsInput(&x);
    CVORXNG_Nt(&x, &y);
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "a failure the start did not report";
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u);
    EXPECT_EQ(CVORXNG_Ctl_TapeChunkBytes(tape.get()), 64u);
    ++completeInARow;
    if (HasFailure()) break;
  }
  EXPECT_EQ(completeInARow, 3);
  EXPECT_GE(failures, 1) << "creating the recorder allocates";
}

// And while stopping: either a tape and no error, or no tape and error 1.
TEST_F(FailedAllocation, EveryAllocationWhileStopping)
{
  OwnedFlag flag;
  CVORXNG_SourceLocation loc = WorkloadLocation();
  const uint64_t reference = ReferenceEntryCount();
  int nullTapes = 0, tapes = 0;
  Workload w;
  for (int64_t n = 0; n < 120; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecordingWithOptions(kWorkloadOptions.data(), kWorkloadOptions.size());
    w.run(&loc);
    ASSERT_EQ(CVORXNG_Ctl_GetLastError(), 0);
    CVORXNG_Ctl_Test_FailAllocation(n);
    TapePtr tape = StopTape();
    CVORXNG_Ctl_Test_FailAllocation(-1);
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
    EXPECT_EQ(flag.value(), 0);
    EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr) << "the recorder is gone either way";
    if (tape) {
      ++tapes;
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
      EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), reference);
      EXPECT_GE(CVORXNG_Ctl_TapeReservedBytes(tape.get()), CVORXNG_Ctl_TapeBytes(tape.get()));
      std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
      EXPECT_EQ(e.size(), reference);
    } else {
      ++nullTapes;
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(nullTapes, 0) << "sealing allocates";
  EXPECT_GT(tapes, 0);
}

TEST_F(FailedAllocation, FailedRecorderCreationConsumesTheSessionId)
{
  OwnedFlag flag;
  CVORXNG_Ctl_StartRecording();
  uint64_t id = CVORXNG_Ctl_Test_GetSessionGen();
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  CVORXNG_Ctl_Test_FailAllocation(0);
  CVORXNG_Ctl_StartRecording();
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  EXPECT_EQ(flag.value(), 0);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), id + 2);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape);
}

TEST_F(FailedAllocation, SeamIsPerThread)
{
  CVORXNG_Ctl_Test_FailAllocation(0);
  std::thread other([] {
    CVORXNG_Ctl_StartRecording();
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
    TapePtr tape = StopTape();
    EXPECT_TRUE(tape);
  });
  other.join();
  CVORXNG_Ctl_Test_FailAllocation(-1);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1) << "disarmed";
}

// ---------------------------------------------------------------------------
// Address maps
// ---------------------------------------------------------------------------

using AddressMaps = ApiTest;

// Windows whose keys share their low twelve bits probe past each other,
// wrapping at the end of the table; every one keeps its own bindings.
TEST_F(AddressMaps, CollidingWindowsKeepTheirBindings)
{
  constexpr uintptr_t kWindow = uintptr_t(1) << 20;
  constexpr uintptr_t kTableSpan = kWindow << 12;  // windows this far apart collide
  size_t bytes = size_t(3 * kTableSpan + 4 * kWindow);
  // Address space only: the marks and lookups never touch client memory.
  void* reserved =
      mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
  // The first window whose table slot is the last one (4095).
  uintptr_t base = (start + kWindow - 1) & ~(kWindow - 1);
  while (((base >> 20) & 0xFFF) != 0xFFF) base += kWindow;
  ASSERT_LE(base + 2 * kTableSpan + 3 * kWindow, start + bytes);
  auto at = [](uintptr_t a) { return reinterpret_cast<double*>(a); };
  const uintptr_t addrs[] = {
      base,                   // slot 4095
      base + kTableSpan,      // also 4095: wraps to slot 0
      base + kWindow,         // slot 0, taken: slot 1
      base + 2 * kTableSpan,  // 4095 again: slot 2
      base + kWindow + 8,     // a second variable in a window already mapped
  };
  CVORXNG_Ctl_StartRecording();
  std::vector<uint64_t> words;
  for (uintptr_t a : addrs) words.push_back(CVORXNG_MarkAsInputScalarNoDiff(at(a)));
  // Read them back in an order that keeps changing the last window looked up.
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < words.size(); ++k) {
      size_t i = (k * 3 + round) % words.size();
      EXPECT_EQ(BoundTo(at(addrs[i])), words[i]) << i;
    }
  // Windows never bound read as unbound, even where their slot is taken.
  EXPECT_EQ(BoundTo(at(base + 2 * kWindow)), 0u);
  EXPECT_EQ(BoundTo(at(base + kTableSpan + kWindow)), 0u);
  EXPECT_EQ(BoundTo(at(base + 1)), 0u) << "another map";
  // Unbinding one leaves the others reachable.
  CVORXNG_VarDestructor(at(addrs[1]));
  EXPECT_EQ(BoundTo(at(addrs[1])), 0u);
  EXPECT_EQ(BoundTo(at(addrs[2])), words[2]);
  EXPECT_EQ(BoundTo(at(addrs[3])), words[3]);
  // An operation reads its operands' values: give those two pages memory.
  for (uintptr_t a : {addrs[2], addrs[3]})
    ASSERT_EQ(mprotect(reinterpret_cast<void*>(a), 4096, PROT_READ | PROT_WRITE), 0);
  double y = 0.0;
  CVORXNG_Att(at(addrs[2]), at(addrs[3]), &y);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  ASSERT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u);
  EXPECT_EQ(Entries(tape.get())[0].a, words[2]);
  EXPECT_EQ(Entries(tape.get())[0].b, words[3]);
  munmap(reserved, bytes);
}

// One address map holds 4096 windows of 1 MiB; binding a 4097th window of
// the same map cannot be kept and leaves that address unbound, without an
// error, while every other window keeps working.
// A map whose table holds 4096 other windows cannot bind a further one. A
// dropped binding would leave a tape with wrong derivatives, so the
// recording fails with the overflow error instead.
TEST_F(AddressMaps, WindowBeyondAFullMapFailsTheRecording)
{
  constexpr size_t kWindow = size_t(1) << 20;
  constexpr size_t kWindows = 4097;
  // Reserve address space only; the marks never touch the client memory.
  size_t bytes = (kWindows + 1) * kWindow;
  void* reserved =
      mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  uintptr_t base = (reinterpret_cast<uintptr_t>(reserved) + kWindow - 1) & ~(kWindow - 1);
  auto at = [&](size_t window) { return reinterpret_cast<double*>(base + window * kWindow); };

  CVORXNG_Ctl_StartRecording();
  std::vector<uint64_t> words;
  for (size_t k = 0; k + 1 < kWindows; ++k) words.push_back(CVORXNG_MarkAsInputScalarNoDiff(at(k)));
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  for (size_t k = 0; k < words.size(); k += 511) EXPECT_EQ(BoundTo(at(k)), words[k]) << k;

  EXPECT_NE(CVORXNG_MarkAsInputScalarNoDiff(at(kWindows - 1)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_IdOverflow);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  TapePtr tape = StopTape();
  EXPECT_FALSE(tape);
  munmap(reserved, bytes);
}

// ---------------------------------------------------------------------------
// Switch rows
//
// Only comparisons, max, min and abs register switches; arithmetic never
// does, whatever the recording's switch classes.
// ---------------------------------------------------------------------------

using SwitchRows = ApiTest;

TEST_F(SwitchRows, ArithmeticRegistersNone)
{
  for (uint64_t mask : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "switch classes " << mask);
    StartWith({{CVORXNG_RecOpt_RegisterSwitches, mask}});
    double x = 1.0, y = 2.0, d = 0.0;
    CVORXNG_MarkAsInput(&x);
    CVORXNG_MarkAsInputScalar(&y);
    CVORXNG_Stt(&x, &y, &d);
    CVORXNG_Dtt(&d, &y, &d);
    CVORXNG_Nt(&d, &d);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(tape.get()), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(tape.get()), 0u) << "no switch function was added";
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 3u);
    CVORXNG_CmpSwitch row;
    std::memset(&row, 0x3C, sizeof row);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchAt(tape.get(), 0, &row), 0);
    EXPECT_EQ(row.g, 0x3C3C3C3C3C3C3C3Cull) << "out is untouched";
    CVORXNG_SourceLocation loc;
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchDbgAt(tape.get(), 0, &loc), 0);
    EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchAt(tape.get(), 0, nullptr), 0);
  }
}

// ---------------------------------------------------------------------------
// Null tapes
// ---------------------------------------------------------------------------

using NullTape = ApiTest;

TEST_F(NullTape, EveryGetterAnswersZero)
{
  const CVORXNG_Tape* t = nullptr;
  CVORXNG_Tape* mt = nullptr;
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeGeneration(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(t), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 1), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, W(1, 7)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapAt(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMarkCount(t), 0u);
  uint64_t words[17] = {7};
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMark(t, 0, words), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(mt, W(1, 7)), nullptr);
  CVORXNG_SourceLocation loc;
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbgAt(mt, W(1, 7), &loc), 0);
  double value = 0.0;
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(mt, W(1, 7), &value), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(t, 7), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointVirgin(t, 0, 1), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeGetCheckPoint(t, 0, words), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(t), 0u);
  CVORXNG_CmpSwitch row;
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchAt(t, 0, &row), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchDbgAt(mt, 0, &loc), 0);
  CVORXNG_TapeEntryInfo e;
  uint64_t next = 0;
  EXPECT_EQ(CVORXNG_Ctl_TapeGetEntry(t, 0, &e), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, 0, &e, &next), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, 16, &e, &next), 0);
  unsigned char buffer[16];
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyBytes(t, buffer, sizeof buffer), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 0u);
  CVORXNG_PassiveWarning w;
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarning(t, 0, &w), 0);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_Diag_CheckCallSiteInlining(t), -1);
  CVORXNG_Ctl_ClearTapePassiveWarnings(mt);
  CVORXNG_Ctl_FreeTape(mt);
  CVORXNG_Ctl_ReleaseMem(nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

namespace {

struct CheckOutputs {
  uint64_t root = 9, checksLength = 9, count = 9, stringsLength = 9, contextsLength = 9;
  void* checks = &root;
  void* strings = &root;
  void* contexts = &root;
  int32_t copy(const CVORXNG_Tape* t)
  {
    return CVORXNG_Ctl_TapeCopyErrorChecks(t, &root, &checks, &checksLength, &count, &strings,
                                           &stringsLength, &contexts, &contextsLength);
  }
  bool cleared() const
  {
    return root == 0 && checksLength == 0 && count == 0 && stringsLength == 0 &&
           contextsLength == 0 && !checks && !strings && !contexts;
  }
};

}  // namespace

TEST_F(NullTape, ErrorCheckCopiesOfATapeWithoutChecks)
{
  CheckOutputs none;
  EXPECT_EQ(none.copy(nullptr), 0);
  EXPECT_TRUE(none.cleared()) << "every output is cleared first";

  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Nt(&x, &y);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  CheckOutputs out;
  EXPECT_EQ(out.copy(tape.get()), 0);
  EXPECT_TRUE(out.cleared());
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyErrorChecks(tape.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(tape.get()), 0u);
}

// ---------------------------------------------------------------------------
// Numbering in a fresh process and the break position from the environment
// ---------------------------------------------------------------------------

using FreshProcess = ApiTest;

TEST_F(FreshProcess, FirstIdsAndBreakPositionFromTheEnvironment)
{
  struct Setting {
    const char* env;     // VORX_BREAK_ON_OP_POS, null: unset
    const char* preset;  // set through the interface before the first start
    const char* expect;  // the break position after the first start
  };
  const Setting settings[] = {
      {nullptr, nullptr, "none"}, {"32", nullptr, "32"}, {"32abc", nullptr, "32"},
      {"abc", nullptr, "none"},   {"", nullptr, "none"}, {"  48", nullptr, "48"},
      {"32", "100", "100"},       {"0", nullptr, "0"},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "VORX_BREAK_ON_OP_POS=" << (s.env ? s.env : "(unset)")
                                    << " preset " << (s.preset ? s.preset : "none"));
    ChildResult r = RunChildTest("DISABLED_ChildProcess.FreshProcessNumbering",
                                 {{"VORX_BREAK_ON_OP_POS", s.env},
                                  {"VORXNG_APITEST_PRESET", s.preset},
                                  {"VORXNG_APITEST_EXPECT_BREAK", s.expect}});
    EXPECT_CHILD_PASSES(r);
  }
}

TEST(DISABLED_ChildProcess, FreshProcessNumbering)
{
  if (!InChildProcess()) GTEST_SKIP() << "runs only as a child";
  const char* expect = std::getenv("VORXNG_APITEST_EXPECT_BREAK");
  const char* preset = std::getenv("VORXNG_APITEST_PRESET");
  ASSERT_NE(expect, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), kNoBreak) << "read at the first start, not before";
  if (preset) CVORXNG_Ctl_SetBreakOnOpPos(std::strtoull(preset, nullptr, 10));

  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), 1u) << "the first recording of a process";
  uint64_t expected = std::string(expect) == "none" ? kNoBreak : std::strtoull(expect, nullptr, 10);
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), expected);
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInput(&x);
  for (int i = 0; i < 5; ++i) CVORXNG_Mtc(&x, &y, 2.0);  // crosses the break position
  TapePtr first = StopTape();
  ASSERT_TRUE(first);
  EXPECT_EQ(CVORXNG_Ctl_TapeGeneration(first.get()), 1u) << "the first tape of a process";
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(first.get()), 5u);

  // The variable is read once: changing it later has no effect.
  setenv("VORX_BREAK_ON_OP_POS", "64", 1);
  CVORXNG_Ctl_SetBreakOnOpPos(kNoBreak);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), kNoBreak);
  TapePtr second = StopTape();
  ASSERT_TRUE(second);
  EXPECT_EQ(CVORXNG_Ctl_TapeGeneration(second.get()), 2u);
}
