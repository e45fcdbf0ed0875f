// The shared steps of the forward compile routines: the codegen switches and
// the thread's divide-routine slots, the segment facts that choose template
// instances, and chunked kernels (a chunking processor driven through the
// segment-compiler template, installed chunk by chunk and run in order).
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "compile/cpack_processor.h"
#include "compile/forward_routines.h"
#include "compile/segment_compiler.h"
#include "recording/tape.h"
#include "replay/hand_tape.h"
#include "support/host_gaps.h"

using namespace handtape;
using namespace vorxNG;
using testws::Workspace;

namespace {

constexpr uint32_t D = 7, I = 15, B = 13;

TEST(CodegenSwitches, ReadOnceByTheFirstCharacterAndResetBySetters)
{
  const int saved = processor::divlessEnabled();
  const char* old = std::getenv("VORXNG_DIVLESS");
  std::string oldValue = old ? old : "";
  struct Case {
    const char* value;
    int on;
  };
  const Case cases[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"", 0}, {"yes", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    if (c.value) setenv("VORXNG_DIVLESS", c.value, 1);
    else unsetenv("VORXNG_DIVLESS");
    processor::setDivless(-1);
    EXPECT_EQ(processor::divlessEnabled(), c.on) << (c.value ? c.value : "(unset)");
    // Read once: a later change of the variable has no effect.
    setenv("VORXNG_DIVLESS", c.on ? "0" : "1", 1);
    EXPECT_EQ(processor::divlessEnabled(), c.on);
  }
  if (old) setenv("VORXNG_DIVLESS", oldValue.c_str(), 1);
  else unsetenv("VORXNG_DIVLESS");
  processor::setDivless(saved);
  EXPECT_EQ(processor::divlessEnabled(), saved);
}

TEST(CodegenSwitches, DivideSlotsBelongToTheThread)
{
  processor::setDivRoutineSlotsForKind(20);
  EXPECT_EQ(processor::divConstSlotBase(), 5953u);
  EXPECT_EQ(processor::divScratchRowBase(), 58u);
  EXPECT_EQ(processor::divSpillRowBase(), 79u);
  uint64_t seen[3] = {1, 1, 1};
  std::thread other([&] {
    seen[0] = processor::divConstSlotBase();
    seen[1] = processor::divScratchRowBase();
    processor::setDivRoutineSlotsForKind(11);
    seen[2] = processor::divSpillRowBase();
  });
  other.join();
  EXPECT_EQ(seen[0], 0u);
  EXPECT_EQ(seen[1], 0u);
  EXPECT_EQ(seen[2], 253u);
  EXPECT_EQ(processor::divScratchRowBase(), 58u);
  processor::setDivRoutineSlotsForKind(1);
  EXPECT_EQ(processor::divScratchRowBase(), 232u);
  EXPECT_EQ(processor::kRoutineBases.divide, 5953u);
  EXPECT_EQ(processor::kRoutineBases9.trig, 1249u);
}

TEST(SegmentFacts, ChooseByTheOperationsOfTheRange)
{
  HandTape h;
  VarIdx x = h.slot(D), n = h.slot(I), r = h.slot(D), ri = h.slot(I), rb = h.slot(B);
  VarIdx table = h.array(0, {bitsOf(1.0), bitsOf(2.0)}, 2);
  VarIdx list = h.array(1, {x}, 1);
  struct Step {
    uint32_t op;
    VarIdx r, a, b;
    SegmentFacts facts;
    int transcHelpers;
  };
  const Step steps[] = {
      {CVORXNG_Op_AddTT, r, x, x, {0, 0, 0, 0, 0}, 0},
      {CVORXNG_Op_SinT, r, x, 0, {1, 0, 0, 0, 0}, 1},
      {CVORXNG_Op_iIntRound, ri, x, 0, {0, 1, 0, 0, 0}, 0},
      {CVORXNG_Op_IsInf, rb, x, 0, {0, 0, 1, 0, 0}, 0},
      {CVORXNG_Op_LowerBound, ri, x, table, {0, 0, 0, 1, 0}, 0},
      {CVORXNG_Op_LowerBound, ri, x, list, {0, 0, 0, 1, 1}, 0},
      {CVORXNG_Op_ArrayGetD1, r, n, list, {0, 0, 0, 1, 0}, 0},
  };
  for (const Step& st : steps) {
    uint64_t start = CVORXNG_Ctl_TapeBytes(h.handle());
    h.op(st.op, st.r, st.a, st.b);
    uint64_t end = CVORXNG_Ctl_TapeBytes(h.handle());
    SegmentFacts f = segmentFacts(&h.t, start, end);
    EXPECT_EQ(std::memcmp(&f, &st.facts, sizeof f), 0) << "opcode " << st.op;
    EXPECT_EQ(segmentReadsArrays(&h.t, start, end), st.facts.arrays) << "opcode " << st.op;
    EXPECT_EQ(segmentUsesTranscHelpers(&h.t, start, end), st.transcHelpers);
  }
  SegmentFacts none = segmentFacts(&h.t, 0, 0);
  EXPECT_EQ(none.transcendental + none.rounding + none.classify + none.gathers + none.arrays, 0);
}

// The lane-pack processor with a chunk budget counted in entries: every
// chunk becomes a kernel of its own ("<name>_c<i>"), run in order.
struct ChunkingPack : processor::CPackProcessor {
  static constexpr int kMaxChunks = 16;
  uint64_t perChunk, seen = 0, closed = 0;
  uint8_t anyUnsupported = 0;
  char baseName[64] = {};
  processor::CompiledKernel first;
  processor::CompiledKernel rest[kMaxChunks];
  uint64_t restCount = 0;
  bool breakLastChunk = false;

  ChunkingPack(uint8_t dialect, uint64_t entriesPerChunk)
      : CPackProcessor(dialect), perChunk(entriesPerChunk) {}

  void beginKernel(const char* n, unsigned values, unsigned masks, unsigned third)
  {
    std::snprintf(baseName, sizeof baseName, "%s", n);
    CPackProcessor::beginKernel(n, values, masks, third);
  }
  bool chunkFull()
  {
    if (seen >= perChunk) return true;
    ++seen;
    return false;
  }
  void closeChunk()
  {
    endKernel();
    anyUnsupported |= unsupported;
    processor::CompiledKernel k = CPackProcessor::takeKernel();
    if (!closed) first.moveAssign(k);
    else rest[restCount++].moveAssign(k);
    ++closed;
    char n[80];
    processor::chunkName(n, sizeof n, baseName, restCount);
    CPackProcessor::beginKernel(n, 32, 16, 0);
    seen = 1;
  }
  uint64_t chunkCount() const { return closed + 1; }
  processor::CompiledKernel takeKernel()
  {
    if (!closed) return CPackProcessor::takeKernel();
    processor::CompiledKernel last = CPackProcessor::takeKernel();
    if (breakLastChunk) std::memcpy(last.source + last.sourceLength - 2, "#", 1);
    rest[restCount++].moveAssign(last);
    unsupported |= anyUnsupported;
    processor::CompiledKernel r(static_cast<processor::CompiledKernel&&>(first));
    return r;
  }
  processor::CompiledKernel takeChunk(uint64_t i)
  {
    return processor::CompiledKernel(static_cast<processor::CompiledKernel&&>(rest[i]));
  }
  ~ChunkingPack()
  {
    first.destroy();
    for (auto& k : rest) k.destroy();
  }
};

struct ChainTape {
  HandTape h;
  VarIdx x;
  std::vector<VarIdx> values;
  ChainTape()
  {
    x = h.slot(D);
    VarIdx prev = x, k = h.constant(1.5);
    for (int i = 0; i < 11; ++i) {
      VarIdx r = h.slot(D);
      h.op(i % 3 == 0 ? CVORXNG_Op_MulTT : i % 3 == 1 ? CVORXNG_Op_AddTT : CVORXNG_Op_SubTT, r,
           prev, i % 2 ? k : x);
      values.push_back(r);
      prev = r;
    }
  }
  ForwardKernelSlot& slot()
  {
    if (!h.t.forwardKernels) h.t.forwardKernels = createForwardKernelTable(1);
    return forwardTableOf(&h.t)->slots[0];
  }
};

int entriesIn(const char* dir)
{
  DIR* d = opendir(dir);
  int n = 0;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
  closedir(d);
  return n;
}

TEST(ChunkedKernels, ChunksInstallIntoOneSlotAndRunInOrder)
{
  // One lane, and eight AVX-512 lanes where the host has them.
  testgaps::HostGaps gaps;
  for (uint8_t dialect : {uint8_t(0), uint8_t(2)}) {
    if (dialect == 2 && gaps.lacks(!hostCpuHasAvx512(), "AVX-512 code")) continue;
    SCOPED_TRACE(dialect == 2 ? "AVX-512 lanes" : "one lane");
    ChainTape c;
    ChunkingPack proc(dialect, 4);
    const int kind = proc.dialect == 2 ? CVORXNG_WS_Avx512F64 : CVORXNG_WS_ScalarF64;
    const KernelTag tag = proc.dialect == 2 ? 2 : 0;
    proc.bases = processor::kRoutineBases;
    int built = processor::compileSegment(proc, "chain", &c.h.t, 0, ~uint64_t(0));
    ASSERT_EQ(proc.chunkCount(), 3u);
    ForwardKernelSlot& slot = c.slot();
    ASSERT_EQ(processor::finishForwardKernel(proc, built, slot, tag), 1);
    EXPECT_STREQ(slot.kernel.name, "chain");
    ASSERT_EQ(slot.extraChunkCount, 2u);
    EXPECT_STREQ(slot.chunkRecords[0].name, "chain_c1");
    EXPECT_STREQ(slot.chunkRecords[1].name, "chain_c2");
    ForwardKernelRef ref = forwardKernelLookup(&c.h.t, 0);
    EXPECT_EQ(ref.entryCount, 3u);
    ASSERT_NE(ref.chunkEntries, nullptr);
    EXPECT_EQ(ref.chunkEntries[0], slot.kernel.entry);
    EXPECT_EQ(forwardKernelEntryCount(&c.h.t, 0), 3u);

    Workspace compiled(c.h.handle(), kind), interpreted(c.h.handle(), kind);
    for (int l = 0; l < compiled.W; ++l) {
      compiled.setValue(c.x, l, 0.5 + l);
      interpreted.setValue(c.x, l, 0.5 + l);
    }
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    void* saved = c.h.t.forwardKernels;
    c.h.t.forwardKernels = nullptr;
    interpreted.forward();
    c.h.t.forwardKernels = saved;
    for (VarIdx w : c.values)
      for (int l = 0; l < compiled.W; ++l)
        ASSERT_EQ(compiled.valueBits(w, l), interpreted.valueBits(w, l)) << "lane " << l;
  }
  gaps.skipIfAny();
}

TEST(ChunkedKernels, OneChunkThatFailsToBuildRemovesTheWholeKernel)
{
  char tmpl[] = "/tmp/vorxng_chunks_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  const char* old = std::getenv("TMPDIR");
  std::string oldValue = old ? old : "";
  setenv("TMPDIR", dir, 1);
  {
    ChainTape c;
    ChunkingPack proc(0, 4);
    proc.breakLastChunk = true;
    int built = processor::compileSegment(proc, "chain", &c.h.t, 0, ~uint64_t(0));
    ForwardKernelSlot& slot = c.slot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(processor::finishForwardKernel(proc, built, slot, 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("toolchain failed"), std::string::npos) << err;
    EXPECT_EQ(slot.status, 0);
    EXPECT_EQ(slot.kernel.entry, nullptr);
    EXPECT_EQ(slot.entries, nullptr);
    EXPECT_EQ(forwardKernelLookup(&c.h.t, 0).entry, nullptr);
  }
  EXPECT_EQ(entriesIn(dir), 0);
  if (old) setenv("TMPDIR", oldValue.c_str(), 1);
  else unsetenv("TMPDIR");
  rmdir(dir);
}

}  // namespace

namespace {

// The translator without maps, used when the register cache cannot be
// allocated: the same bits for the operations it knows, 0 for the others.
TEST(StraightTranslator, CommonOperationsGiveTheInterpretersBitsOthersAreRefused)
{
  ChainTape c;
  VarIdx r = c.h.slot(D);
  c.h.op(CVORXNG_Op_SinT, r, c.values.back(), 0);
  VarIdx m = c.h.slot(D);
  c.h.op(CVORXNG_Op_MaxTT, m, r, c.h.constant(0.25));
  processor::CPackProcessor proc(0);
  proc.bases = processor::kRoutineBases;
  int built = processor::compileSegmentStraight(proc, "straight", &c.h.t, 0, ~uint64_t(0));
  ASSERT_EQ(built, 1);
  ForwardKernelSlot& slot = c.slot();
  ASSERT_EQ(processor::finishForwardKernel(proc, built, slot, 0), 1);
  forwardTableOf(&c.h.t)->slots[0].transcendental = 1;
  struct Kernel : Workspace {
    std::vector<double> scratch;
    Kernel(const CVORXNG_Tape* t) : Workspace(t, CVORXNG_WS_ScalarF64), scratch(4096)
    {
      v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
      v[12] = scratch.data();
    }
  } compiled(c.h.handle());
  Workspace interpreted(c.h.handle(), CVORXNG_WS_ScalarF64);
  compiled.setValue(c.x, 0, -0.75);
  interpreted.setValue(c.x, 0, -0.75);
  compiled.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
  void* saved = c.h.t.forwardKernels;
  c.h.t.forwardKernels = nullptr;
  interpreted.forward();
  c.h.t.forwardKernels = saved;
  for (VarIdx w : {c.values[0], c.values.back(), r, m})
    EXPECT_EQ(compiled.valueBits(w), interpreted.valueBits(w));

  HandTape h;
  VarIdx x = h.slot(D), t = h.slot(D);
  h.op(CVORXNG_Op_TanT, t, x, 0);
  processor::CPackProcessor other(0);
  EXPECT_EQ(processor::compileSegmentStraight(other, "tan", &h.t, 0, ~uint64_t(0)), 0);
}

}  // namespace
