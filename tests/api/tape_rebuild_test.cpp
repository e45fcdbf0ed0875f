// Copying a tape out as raw tables and rebuilding it from them, and the
// refusal of tables that do not describe a tape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/recorded_tape.h"
#include "support/alloc_count.h"
#include "support/raw_tables.h"
#include "support/workspace.h"
#include "vorxNG/Solvers"

namespace {

using testtape::bits;

using testraw::RawTables;

std::vector<CVORXNG_TapeEntryInfo> entriesOf(const CVORXNG_Tape* t)
{
  std::vector<CVORXNG_TapeEntryInfo> out;
  CVORXNG_TapeEntryInfo e;
  for (uint64_t i = 0; CVORXNG_Ctl_TapeGetEntry(t, i, &e); ++i) out.push_back(e);
  return out;
}

struct TapeRebuild : ::testing::Test {
  testtape::Recorded r;
  RawTables raw;
  void SetUp() override
  {
    CVORXNG_Ctl_ClearError();
    r = testtape::record();
    ASSERT_NE(r.tape, nullptr);
    raw = RawTables::copyOut(r.tape);
  }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_FreeTape(r.tape);
    CVORXNG_Ctl_ClearError();
  }
};

TEST_F(TapeRebuild, RebuiltTapeHoldsTheOriginalsTables)
{
  CVORXNG_Tape* t = raw.rebuild();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_None);
  EXPECT_NE(CVORXNG_Ctl_TapeGeneration(t), CVORXNG_Ctl_TapeGeneration(r.tape));

  std::vector<CVORXNG_TapeEntryInfo> a = entriesOf(r.tape), b = entriesOf(t);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].opcode, b[i].opcode) << i;
    EXPECT_EQ(a[i].result, b[i].result) << i;
    EXPECT_EQ(a[i].a, b[i].a) << i;
    EXPECT_EQ(a[i].b, b[i].b) << i;
  }
  EXPECT_EQ(RawTables::copyOut(t).ops, raw.ops);

  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), CVORXNG_Ctl_TapeConstantsCount(r.tape));
  EXPECT_EQ(std::memcmp(CVORXNG_Ctl_TapeConstantsData(t), CVORXNG_Ctl_TapeConstantsData(r.tape),
                        8 * CVORXNG_Ctl_TapeConstantsCount(t)),
            0);
  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), CVORXNG_Ctl_TapeNumVars(r.tape));
  for (uint64_t bank = 0; bank < 16; ++bank) {
    ASSERT_EQ(CVORXNG_Ctl_TapeBankCount(t, bank), CVORXNG_Ctl_TapeBankCount(r.tape, bank));
    for (uint64_t i = 1; i <= CVORXNG_Ctl_TapeBankCount(t, bank); ++i)
      EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, (i << 4) | bank),
                CVORXNG_Ctl_TapeIsReserved(r.tape, (i << 4) | bank));
    ASSERT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(t, bank),
              CVORXNG_Ctl_TapeFrozenValueCount(r.tape, bank));
    for (uint64_t i = 0; i < CVORXNG_Ctl_TapeFrozenValueCount(t, bank); ++i)
      EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValuePlane(t, bank)[i],
                CVORXNG_Ctl_TapeFrozenValuePlane(r.tape, bank)[i]);
  }
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 0), r.wf);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 1), r.constOutput);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 448u);

  // What the tables do not carry: one segment holding every slot.
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMarkCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedCount(t, 0), 8u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedCount(t, 1), 0u);
  CVORXNG_Ctl_FreeTape(t);
}

TEST_F(TapeRebuild, EmptyAndMinimalTables)
{
  // No entries: one empty chunk without storage, the pool [0], one segment.
  CVORXNG_Tape* t = CVORXNG_Ctl_TapeFromBytes(nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                              nullptr, 0, nullptr, nullptr, 20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), 1u);
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(t)[0], 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedCount(t, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 0u);
  CVORXNG_Ctl_FreeTape(t);

  // A bank count that nothing in the tables names is refused: the slots it
  // claims would cost the client nothing.
  uint64_t counts[16] = {};
  counts[1] = 5;
  uint64_t pool[3] = {0, bits(1.0), bits(2.0)};
  EXPECT_EQ(CVORXNG_Ctl_TapeFromBytes(nullptr, 0, pool, 3, counts, nullptr, 0, nullptr, 0,
                                      nullptr, nullptr, 20),
            nullptr);
  // Nor is one that an output names only at its last slot: the four below
  // it are reached by nothing.
  const uint64_t named[5] = {0x51, 0x41, 0x31, 0x21, 0x11};
  EXPECT_EQ(CVORXNG_Ctl_TapeFromBytes(nullptr, 0, pool, 3, counts, nullptr, 0, named, 1, nullptr,
                                      nullptr, 20),
            nullptr);
  // Every slot named by an output: slots alive with one reference, none used.
  t = CVORXNG_Ctl_TapeFromBytes(nullptr, 0, pool, 3, counts, nullptr, 0, named, 5, nullptr,
                                nullptr, 20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, 1), 5u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(t)[2], bits(2.0));
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, 0x51), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegStateCreatedCount(t, 0), 5u);
  CVORXNG_Ctl_FreeTape(t);
}

TEST_F(TapeRebuild, TranscendentalEntriesSetTheScratchRows)
{
  RawTables one;
  one.ops.resize(16);
  one.bankCounts[3] = 2;
  one.constants = {0};
  one.setEntry(0, CVORXNG_Op_ExpT, 0x23, 0x13, 0);
  CVORXNG_Tape* t = one.rebuild();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 448u);
  CVORXNG_Ctl_FreeTape(t);
  one.setEntry(0, CVORXNG_Op_AddTT, 0x23, 0x13, 0x00);
  t = one.rebuild();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 0u);
  CVORXNG_Ctl_FreeTape(t);
}

TEST_F(TapeRebuild, LongOpTablesFillWholeChunks)
{
  // A chunk and a quarter of entries.
  RawTables many;
  many.constants = {0, bits(1.0)};
  many.bankCounts[3] = 1;
  many.used = {0x13};
  uint64_t chunk = 0x400000;
  {
    CVORXNG_Tape* probe = many.rebuild();
    ASSERT_NE(probe, nullptr);
    chunk = CVORXNG_Ctl_TapeChunkBytes(probe);
    CVORXNG_Ctl_FreeTape(probe);
  }
  uint64_t length = chunk + chunk / 4;
  many.ops.resize(length);
  for (uint64_t i = 0; i < length / 16; ++i) many.setEntry(i, CVORXNG_Op_AddTT, 0x13, 0x13, 0x10);
  CVORXNG_Tape* t = many.rebuild();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), length);  // no spare capacity
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), length / 16);
  CVORXNG_TapeEntryInfo e;
  uint64_t next;
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeAt(t, chunk, &e, &next), 1);
  EXPECT_EQ(e.opcode, CVORXNG_Op_AddTT);
  EXPECT_EQ(e.b, 0x10u);
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeBefore(t, length, &e, &next), 1);
  EXPECT_EQ(e.result, 0x13u);
  EXPECT_EQ(RawTables::copyOut(t).ops, many.ops);
  CVORXNG_Ctl_FreeTape(t);
}

// Every way a stored table can be wrong that the rebuild must catch.
TEST_F(TapeRebuild, TablesThatDoNotDescribeATapeAreRefused)
{
  // Entry 2 is DivTT v <- u / y (0x53 <- 0x43, 0x23); bank 3 holds 7 slots,
  // the pool 4 words.
  struct Case {
    const char* what;
    void (*mutate)(RawTables&);
  } cases[] = {
      {"unknown opcode 73", [](RawTables& t) { t.setEntry(2, 73, 0x53, 0x43, 0x23); }},
      {"unknown opcode 200", [](RawTables& t) { t.setEntry(2, 200, 0x53, 0x43, 0x23); }},
      {"array lookup", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_ArrayGetD0, 0x53, 0x43, 0x10); }},
      {"lower bound", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_LowerBound, 0x53, 0x43, 0x10); }},
      {"result a constant", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x10, 0x43, 0x23); }},
      {"result passive", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0, 0x43, 0x23); }},
      {"result slot index 0", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x3, 0x43, 0x23); }},
      {"result past the bank", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x83, 0x43, 0x23); }},
      {"result in an empty bank", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x17, 0x43, 0x23); }},
      {"operand a past the bank", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x53, 0x93, 0x23); }},
      {"operand b past the pool", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x53, 0x43, 0x40); }},
      {"operand a index 0", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DivTT, 0x53, 0x3, 0x23); }},
      {"release of a missing slot", [](RawTables& t) { t.setEntry(2, CVORXNG_Op_DeallocVar, 0x93, 0, 0); }},
      {"ops not whole entries", [](RawTables& t) { t.ops.resize(t.ops.size() - 4); }},
      {"used word past the bank", [](RawTables& t) { t.used.push_back(0x83); }},
      {"used word in bank 0", [](RawTables& t) { t.used.push_back(0x10); }},
      {"used passive word", [](RawTables& t) { t.used.push_back(0); }},
      {"output past the bank", [](RawTables& t) { t.outputs.push_back(0x83); }},
      {"output constant past the pool", [](RawTables& t) { t.outputs.push_back(0x40); }},
      {"slots in bank 0", [](RawTables& t) { t.bankCounts[0] = 1; }},
      {"bank count past the slot word", [](RawTables& t) { t.bankCounts[5] = uint64_t(1) << 36; }},
      {"bank shrunk under its slots", [](RawTables& t) { t.bankCounts[3] = 6; }},
      {"frozen plane longer than its bank", [](RawTables& t) { t.frozenLengths[2] = 3; }},
      {"frozen plane short of a slot nothing else names",
       [](RawTables& t) {
         t.bankCounts[2] = 3;
         t.used.push_back(0x32);
         t.frozenLengths[2] = 2;
       }},
      // Banks 4 and 12 are the kernels' constant table and scratch plane in
      // every value table: the stream reader refuses them too.
      {"result in bank 4",
       [](RawTables& t) {
         t.bankCounts[4] = 1;
         t.setEntry(2, CVORXNG_Op_DivTT, 0x14, 0x43, 0x23);
       }},
      {"operand in bank 12",
       [](RawTables& t) {
         t.bankCounts[12] = 1;
         t.setEntry(2, CVORXNG_Op_DivTT, 0x53, 0x1C, 0x23);
       }},
      {"slots in bank 4", [](RawTables& t) { t.bankCounts[4] = 1, t.used.push_back(0x14); }},
      // A count claims slots that cost the client nothing: a replay would
      // allocate for 2^30 of them.
      {"bank count past every named slot", [](RawTables& t) { t.bankCounts[14] = 1u << 30; }},
      // Bank 3 grown to 9 slots with the ninth named: slot 8 is reached by
      // nothing, whatever names the slot above it.
      {"slot under a named output reached by nothing",
       [](RawTables& t) {
         t.bankCounts[3] = 9;
         t.outputs.push_back(0x93);
       }},
      {"slot under a read operand reached by nothing",
       [](RawTables& t) {
         t.bankCounts[3] = 9;
         t.setEntry(2, CVORXNG_Op_DivTT, 0x53, 0x93, 0x23);
       }},
      {"slot under a used word reached by nothing",
       [](RawTables& t) {
         t.bankCounts[3] = 9;
         t.used.push_back(0x93);
       }},
  };
  for (const Case& c : cases) {
    RawTables bad = raw;
    c.mutate(bad);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Tape* t = bad.rebuild();
    EXPECT_EQ(t, nullptr) << c.what;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected) << c.what;
    CVORXNG_Ctl_FreeTape(t);
  }
  // The same tables unchanged are accepted, so is a release entry of a slot
  // that exists, and so are slots that only outputs, used words or a frozen
  // plane reach.
  struct Good {
    const char* what;
    void (*mutate)(RawTables&);
  } goods[] = {
      {"unchanged", [](RawTables&) {}},
      {"release of a slot", [](RawTables& t) { t.setEntry(4, CVORXNG_Op_DeallocVar, 0x33, 0, 0); }},
      {"slots reached by an output and a used word",
       [](RawTables& t) {
         t.bankCounts[3] = 9;
         t.outputs.push_back(0x93);
         t.used.push_back(0x83);
       }},
      {"slots reached by their frozen values",
       [](RawTables& t) {
         t.bankCounts[2] = 4;
         t.frozen[2].resize(5 + RawTables::kFrozenSpare, 0.5);
         t.frozenLengths[2] = 5;
       }},
  };
  for (const Good& g : goods) {
    RawTables good = raw;
    g.mutate(good);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Tape* t = good.rebuild();
    EXPECT_NE(t, nullptr) << g.what;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_None) << g.what;
    CVORXNG_Ctl_FreeTape(t);
  }
}

// Inputs the raw-table fuzzer found, kept among its seeds: small tables
// whose bank counts claim tens or hundreds of millions of slots that one
// word names at the top and nothing below. The rebuild refuses them from
// the tables alone, before it allocates anything per slot.
TEST_F(TapeRebuild, FuzzerTablesClaimingGigabytesAreRefused)
{
  struct Input {
    const char* file;
    uint32_t bank;
    uint64_t slots;
  } inputs[] = {
      {"tape_rebuild_oom_4gb.bin", 3, 67108873},
      {"tape_rebuild_oom_32gb.bin", 7, 536870917},
  };
  for (const Input& in : inputs) {
    const std::string path = std::string(VORXNG_FUZZ_SEED_DIR) + "/tape_rebuild_fuzz/" + in.file;
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
    // As the fuzzer takes them: the byte form decoded, then rebuilt.
    RawTables tables;
    ASSERT_TRUE(testraw::decode(bytes.data(), bytes.size(), &tables)) << path;
    ASSERT_EQ(tables.bankCounts[in.bank], in.slots) << in.file;
    CVORXNG_Ctl_ClearError();
    const uint64_t before = testalloc::allocatedBytes;
    CVORXNG_Tape* t = tables.rebuild();
    const uint64_t allocated = testalloc::allocatedBytes - before;
    EXPECT_EQ(t, nullptr) << in.file;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected) << in.file;
    // The empty tape the refusal frees takes its first chunk's 4 MiB.
    if (testalloc::allocationCounting()) EXPECT_LT(allocated, uint64_t(16) << 20) << in.file;
    CVORXNG_Ctl_FreeTape(t);
  }
}

TEST_F(TapeRebuild, WrongIRVersionIsRefused)
{
  for (int32_t ir : {19, 21, 0, -20}) {
    CVORXNG_Ctl_ClearError();
    EXPECT_EQ(raw.rebuild(ir), nullptr) << ir;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected) << ir;
  }
  EXPECT_EQ(CVORXNG_Ctl_IRVersion(), 20);
}

TEST_F(TapeRebuild, EveryAllocationFailureIsRefusedWithoutLeaks)
{
  // Fail the first, second, ... allocation of the rebuild until one succeeds.
  CVORXNG_Tape* t = nullptr;
  int64_t n = 0;
  for (; n < 200 && !t; ++n) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_FailAllocation(n);
    t = raw.rebuild();
    CVORXNG_Ctl_Test_FailAllocation(-1);
    if (!t) EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected) << n;
  }
  ASSERT_NE(t, nullptr);
  EXPECT_GT(n, 3);
  EXPECT_EQ(entriesOf(t).size(), 5u);
  CVORXNG_Ctl_FreeTape(t);
}

// Reads everything a rebuilt tape offers; every word an entry or output
// names must lie within the tape's own counts.
void exerciseRebuilt(const CVORXNG_Tape* t)
{
  uint64_t pool = CVORXNG_Ctl_TapeConstantsCount(t);
  auto inRange = [&](uint64_t w) {
    uint64_t bank = w & 15, i = w >> 4;
    return bank == 0 ? i < pool : (i >= 1 && i <= CVORXNG_Ctl_TapeBankCount(t, bank));
  };
  for (const CVORXNG_TapeEntryInfo& e : entriesOf(t)) {
    EXPECT_TRUE(inRange(e.result) && (e.result & 15) != 0);
    if (e.operandCount >= 1) EXPECT_TRUE(inRange(e.a));
    if (e.operandCount >= 2) EXPECT_TRUE(inRange(e.b));
  }
  for (uint64_t i = 0; i < CVORXNG_Ctl_TapeOutputCount(t); ++i)
    EXPECT_TRUE(inRange(CVORXNG_Ctl_TapeOutputAt(t, i)));
  std::vector<uint8_t> bytes[16];
  uint8_t* planes[16];
  for (int b = 0; b < 16; ++b) {
    bytes[b].assign(CVORXNG_Ctl_TapeBankCount(t, b) + 1, 1);
    planes[b] = bytes[b].data();
    const float* f = CVORXNG_Ctl_TapeF32FrozenPlane(t, b);
    for (uint64_t i = 0; f && i < CVORXNG_Ctl_TapeFrozenValueCount(t, b); ++i) (void)f[i];
  }
  CVORXNG_Ctl_ScopedResetDiff(t, 0, 0, planes);
  uint64_t segments = CVORXNG_Ctl_TapeSegStateCreatedCount(t, 0);
  for (uint64_t i = 0; i < segments; ++i) EXPECT_NE(CVORXNG_Ctl_TapeSegStateCreatedAt(t, 0, i), 0u);
  const float* f32 = CVORXNG_Ctl_TapeF32ConstPlane(t);
  const int32_t* i32 = CVORXNG_Ctl_TapeI32ConstPlane(t);
  for (uint64_t i = 0; i < pool; ++i) (void)(f32[i] + float(i32[i]));
  uint64_t index;
  CVORXNG_Ctl_TapeIntConstsFitInt32(t, &index);
}

TEST_F(TapeRebuild, RandomlyDamagedTablesNeverCrash)
{
  std::mt19937_64 rng(20240611);
  const uint64_t interesting[] = {0, 1, 2, 7, 8, 15, 16, 0x13, 0x83, uint64_t(1) << 36,
                                  (uint64_t(1) << 40) - 1, ~uint64_t(0)};
  auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
  int accepted = 0, refused = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    RawTables t = raw;
    int edits = 1 + int(pick(3));
    uint64_t opsLength = t.ops.size();
    for (int k = 0; k < edits; ++k) {
      switch (pick(7)) {
        case 0:  // one byte of an entry
          t.ops[pick(t.ops.size())] = uint8_t(rng());
          break;
        case 1: {  // one field of an entry
          uint64_t i = pick(t.ops.size() / 16);
          CVORXNG_TapeEntryInfo e;
          CVORXNG_Ctl_TapeGetEntry(r.tape, i, &e);
          uint64_t w = pick(2) ? interesting[pick(12)] : (rng() & ((uint64_t(1) << 40) - 1));
          switch (pick(4)) {
            case 0: t.setEntry(i, uint8_t(rng()), e.result, e.a, e.b); break;
            case 1: t.setEntry(i, e.opcode, w, e.a, e.b); break;
            case 2: t.setEntry(i, e.opcode, e.result, w, e.b); break;
            default: t.setEntry(i, e.opcode, e.result, e.a, w); break;
          }
          break;
        }
        case 2:  // a shorter op table, whole entries or not
          opsLength = pick(opsLength + 1);
          break;
        case 3:  // a bank count
          t.bankCounts[pick(16)] = pick(2) ? interesting[pick(12)] : pick(12);
          break;
        case 4:  // a used word
          if (!t.used.empty()) t.used[pick(t.used.size())] = interesting[pick(12)] ^ pick(256);
          break;
        case 5:  // an output word
          t.outputs[pick(t.outputs.size())] = interesting[pick(12)] ^ pick(256);
          break;
        default: {  // a frozen length, within the stored plane
          uint64_t b = pick(16);
          t.frozenLengths[b] = pick(t.frozen[b].size() + 1);
          break;
        }
      }
    }
    CVORXNG_Ctl_ClearError();
    CVORXNG_Tape* rebuilt = t.rebuild(20, opsLength);
    if (rebuilt) {
      ++accepted;
      exerciseRebuilt(rebuilt);
      CVORXNG_Ctl_FreeTape(rebuilt);
    } else {
      ++refused;
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
    }
    if (HasFailure()) break;
  }
  // Both outcomes occur, so the run covered the builder as well as the checks.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace


namespace {

// y = x * p (p a diff parameter at 1.5) beside the frozen temporary q =
// p * p that nothing reads: the tape's bank-6 plane ends at p, short of q.
struct ShortPlaneTape {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wp = 0, wq = 0, wy = 0;
  ShortPlaneTape()
  {
    static double x, p, q, y;
    x = 2.0, p = 1.5;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    wp = CVORXNG_MarkAsDiff(&p);
    CVORXNG_Mtt(&p, &p, &q);
    q = p * p;
    wq = CVORXNG_Ctl_GetVarIdx(&q);
    CVORXNG_Mtt(&x, &p, &y);
    y = x * p;
    wy = CVORXNG_MarkAsOutput(&y);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~ShortPlaneTape() { CVORXNG_Ctl_FreeTape(tape); }
};

// y, the adjoints of x and p and the value of p at x = 3 on the SDK's
// scalar workspace, which points the frozen banks at the tape's planes.
// The SDK takes the tape.
std::vector<double> sdkReplay(CVORXNG_Tape* t, const ShortPlaneTape& s)
{
  vorxNG::VORXFunctions k;
  k.loadTape(t);
  vorxNG::VORXWorkSpace<vorxNG::VORXScalarF64> ws(k.sharedTape());
  ws.setVal(s.wx, 3.0);
  ws.forward(k);
  ws.setDiff(s.wy, 1.0);
  ws.reverse(k);
  double y = 0, dx = 0, dp = 0, p = 0;
  ws.valp(s.wy, &y);
  // A bank given no plane holds no value to read.
  if ((s.wp >> 4) < CVORXNG_Ctl_TapeFrozenValueCount(k.tape(), s.wp & 15)) ws.valp(s.wp, &p);
  ws.diff(s.wx, &dx);
  ws.diff(s.wp, &dp);
  return {y, dx, dp, p};
}

}  // namespace

// A tape keeps a frozen plane up to the highest slot given a value. Its raw
// tables rebuild with the plane as given, and the rebuilt tape replays as
// the recorded one. Tables naming a frozen slot past the plane, or
// in a bank given no plane, replay with zero there, as a loaded stream
// does: nothing reads past the plane's storage.
TEST(TapeRebuildFrozenPlanes, PlanesShortOfTheBankRebuildAndReadZeroPastTheirEnd)
{
  ShortPlaneTape s;
  ASSERT_NE(s.tape, nullptr);
  const uint64_t b = s.wq & 15;
  ASSERT_EQ(b, s.wp & 15);
  ASSERT_LT(CVORXNG_Ctl_TapeFrozenValueCount(s.tape, b), (s.wq >> 4) + 1) << "q has no value";
  RawTables raw = RawTables::copyOut(s.tape);
  CVORXNG_Ctl_ClearError();
  CVORXNG_Tape* t = raw.rebuild();
  ASSERT_NE(t, nullptr) << "the tables of a recorded tape are refused, error "
                        << CVORXNG_Ctl_GetLastError();
  EXPECT_EQ(CVORXNG_Ctl_TapeFrozenValueCount(t, b), CVORXNG_Ctl_TapeFrozenValueCount(s.tape, b));
  EXPECT_EQ(RawTables::copyOut(t).ops, raw.ops);
  const std::vector<double> want = {4.5, 1.5, 3.0, 1.5};
  EXPECT_EQ(sdkReplay(t, s), want);

  // y = x * q instead: q lies past the plane and reads zero.
  struct Case {
    const char* what;
    bool dropPlane;
  } cases[] = {{"past the plane", false}, {"in a bank given no plane", true}};
  for (const Case& c : cases) {
    RawTables read = raw;
    read.setEntry(1, CVORXNG_Op_MulTT, s.wy, s.wx, c.dropPlane ? s.wp : s.wq);
    if (c.dropPlane) read.frozenLengths[b] = 0;
    CVORXNG_Tape* r = read.rebuild();
    ASSERT_NE(r, nullptr) << c.what;
    for (int kind : {CVORXNG_WS_Avx2F64, CVORXNG_WS_Avx512F32}) {
      testws::Workspace ws(r, kind);
      for (int fb : {2, 6})
        if (const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(r, fb)) ws.v[fb] = const_cast<double*>(plane);
      ws.setAll(s.wx, 3.0);
      ws.forward();
      EXPECT_EQ(ws.value(s.wy, 0), 0.0) << c.what << ", kind " << kind;
    }
    const std::vector<double> got = sdkReplay(r, s);
    EXPECT_EQ(got[0], 0.0) << c.what;
    EXPECT_EQ(got[1], 0.0) << c.what;
  }
}
