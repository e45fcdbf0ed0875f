// Memory running out anywhere in the life of a compiled tape: every library
// allocation of a recording, its forward and reverse compile, a replay, a
// save with kernel blobs and a load is made to fail in turn. The process
// must go on, each failure must be reported through the thread's error
// code, and whatever a step reports as done must be what a pass without
// failures gives, bit for bit (a compile that leaves segments to the
// interpreter is allowed, silently losing kernels is not).
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/fixture.h"
#include "backends/arm64/arm64_compile.h"
#include "backends/arm64/arm64_processors.h"
#include "backends/avx512jit/avx512jit_compile.h"
#include "backends/avx512jit/avx512jit_processor.h"
#include "compile/segment_compiler.h"
#include "recording/mem.h"
#include "recording/tape.h"
#include "support/three_segments.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace {

using testrec::Recorded;

// *u = (x < y ? x * y : x / y): a comparison and a select, which only the
// full translation of a segment carries (without its slot maps a segment
// compiles only when it holds plain arithmetic).
void recordSelect(double* x, double* y, double* u)
{
  static double p, q;
  static unsigned char c;
  CVORXNG_Mtt(x, y, &p);
  p = *x * *y;
  CVORXNG_Dtt(x, y, &q);
  q = *x / *y;
  CVORXNG_CmpLT(x, y, &c);
  c = *x < *y;
  CVORXNG_If(&c, &p, &q, u);
  *u = c ? p : q;
}

// Three segments, with routine calls (sin, exp) in the kernels:
//   segment 0: u = x < y ? x * y : x / y
//   segment 1: v = sin(u) / y
//   segment 2: out = v + exp(x)
// The tape is null when the recording failed.
Recorded record() { return testrec::recordThreeSegments(recordSelect); }

// The output and the two gradients, as bits.
struct Replayed {
  uint64_t bits[3] = {};
  bool compiledForward = false, compiledReverse = false;
  bool operator==(const Replayed& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

Replayed replay(const CVORXNG_Tape* tape, int kind, const Recorded& r)
{
  testws::Workspace ws(tape, kind);
  std::vector<double> scratch(64 * (CVORXNG_Ctl_TapeTranscScratchRows(tape) + 64));
  ws.v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
  ws.v[12] = scratch.data();
  ws.setAll(r.wx, 0.4);
  ws.setAll(r.wy, 2.1);
  ws.forward();
  Replayed out;
  out.compiledForward = ws.stats.forwardUsedCompiled != 0;
  ws.beginSeeding();
  ws.seedAll(r.wout, 1.0);
  ws.reverse();
  out.compiledReverse = ws.stats.reverseUsedCompiled != 0;
  out.bits[0] = ws.valueBits(r.wout);
  double gx = ws.adjoint(r.wx), gy = ws.adjoint(r.wy);
  std::memcpy(&out.bits[1], &gx, 8);
  std::memcpy(&out.bits[2], &gy, 8);
  return out;
}

std::vector<uint8_t> save(const CVORXNG_Tape* tape, bool* ok)
{
  const uint64_t n = CVORXNG_Ctl_TapeSaveBytes(tape, 1, nullptr, 0);
  std::vector<uint8_t> bytes(n);
  *ok = n != 0 && CVORXNG_Ctl_TapeSaveBytes(tape, 1, bytes.data(), n) == n;
  return bytes;
}

struct SweepCase {
  int32_t selector;
  int kind;
  // Every k-th allocation point (1: all of them).
  int64_t step;
  // Whether the kernels travel in the saved stream as blobs.
  bool blobs;
};

// What a pass without failures gives.
struct Reference {
  uint64_t forwardKernels = 0;
  int64_t reverseKernels = 0;
  Replayed compiled, loaded;
  bool filled = false;
  // The allocation points at which kernels were lost without an error.
  std::vector<int64_t> silentLosses;
};

// The error a step left, cleared for the next step (an armed failure stays
// armed).
int32_t takeError()
{
  const int32_t e = CVORXNG_Ctl_GetLastError();
  CVORXNG_Ctl_ClearError();
  return e;
}

// "n1 n2 ...": the allocation points of a list.
std::string lossList(const std::vector<int64_t>& points)
{
  std::string s;
  for (int64_t n : points) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

// The failures the running test has reported so far: a sweep stops at its
// own first one, not at an earlier case's.
int failuresSoFar()
{
  return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// One pass with allocation n failing (-1: none, which fills the reference).
// Returns whether the armed failure fired: false once n lies past the last
// allocation.
bool pass(const SweepCase& c, int64_t n, Reference* ref)
{
  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_Test_FailAllocation(n);
  struct Disarm {
    ~Disarm() { CVORXNG_Ctl_Test_FailAllocation(-1); }
  } disarm;
  auto fired = [n] { return n >= 0 && !vorxNG::memFailureArmed(); };
  const bool fill = !ref->filled;
  ref->filled = true;
  Recorded r = record();
  if (takeError() != 0 || !r.tape) {
    EXPECT_EQ(r.tape, nullptr) << "a failed recording handed out a tape";
    EXPECT_NE(CVORXNG_Ctl_IsRecording(), 1);
    CVORXNG_Ctl_FreeTape(r.tape);
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    return fired();
  }
  const uint64_t forward = CVORXNG_Ctl_TapeCompile(r.tape, 0, CVORXNG_Ctl_TapeCheckPointCount(r.tape), c.selector);
  const int64_t reverse = CVORXNG_Ctl_TapeCompileReverse(r.tape, uint32_t(c.selector));
  const int32_t compileError = takeError();
  if (fill) {
    ref->forwardKernels = forward;
    ref->reverseKernels = reverse;
  }
  const bool allKernels = forward == ref->forwardKernels && reverse == ref->reverseKernels;
  if (!allKernels && compileError == 0) ref->silentLosses.push_back(n);
  EXPECT_LE(forward, ref->forwardKernels);
  EXPECT_LE(reverse, ref->reverseKernels);

  const Replayed got = replay(r.tape, c.kind, r);
  const int32_t replayError = takeError();
  if (fill) ref->compiled = got;
  if (!(got == ref->compiled)) EXPECT_NE(replayError, 0) << "a wrong replay without an error";

  bool saved = false;
  const std::vector<uint8_t> stream = save(r.tape, &saved);
  const int32_t saveError = takeError();
  CVORXNG_Ctl_FreeTape(r.tape);
  if (!saved || saveError != 0) {
    EXPECT_NE(saveError, 0) << "a save failed without an error";
    return fired();
  }
  CVORXNG_Tape* loaded = CVORXNG_Ctl_TapeLoadBytes(stream.data(), stream.size());
  const int32_t loadError = takeError();
  if (!loaded) {
    EXPECT_NE(loadError, 0) << "a load failed without an error";
    return fired();
  }
  const Replayed again = replay(loaded, c.kind, r);
  const int32_t loadedReplayError = takeError();
  CVORXNG_Ctl_FreeTape(loaded);
  if (fill) ref->loaded = again;
  if (!(again == ref->loaded)) EXPECT_NE(loadError | loadedReplayError, 0) << "a wrong load without an error";
  if (c.blobs && allKernels && !(again.compiledForward && again.compiledReverse))
    EXPECT_NE(loadError | loadedReplayError, 0) << "kernels lost at load without an error";
  return fired();
}

void sweep(const SweepCase& c)
{
  Reference ref;
  ASSERT_FALSE(pass(c, -1, &ref));
  ASSERT_EQ(ref.forwardKernels, 3u);
  ASSERT_EQ(ref.reverseKernels, 3);
  ASSERT_TRUE(ref.compiled.compiledForward && ref.compiled.compiledReverse);
  if (c.blobs) ASSERT_TRUE(ref.loaded.compiledForward && ref.loaded.compiledReverse);
  // Segments left to the interpreter give the kernels' bits.
  {
    Recorded plain = record();
    ASSERT_NE(plain.tape, nullptr);
    EXPECT_TRUE(replay(plain.tape, c.kind, plain) == ref.compiled);
    CVORXNG_Ctl_FreeTape(plain.tape);
  }
  int64_t points = 0;
  const int failures = failuresSoFar();
  for (int64_t n = 0; n < 100000; n += c.step) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    if (!pass(c, n, &ref)) break;
    ++points;
    if (failuresSoFar() != failures) break;
  }
  EXPECT_GT(points * c.step, 100) << "the pipeline allocates";
  EXPECT_EQ(lossList(ref.silentLosses), "") << "kernels lost without an error at these allocations";
  testing::Test::RecordProperty("points_" + std::to_string(c.selector), std::to_string(points));
  CVORXNG_Ctl_ClearError();
}

}  // namespace

// The x86-64 JIT, vector and scalar, with kernel blobs reinstated at load
// (a switch the process reads once: the sweep runs in a child), at every
// allocation point; and every 13th point of the AVX2 assembly back-end.
TEST(AllocationFailureSweepChild, DISABLED_JitCompiledTapesFromRecordingToLoad)
{
  if (!apitest::InChildProcess()) GTEST_SKIP();
  // The assembly back-end runs the host toolchain for every kernel it
  // installs: a sample of its points.
  const SweepCase cases[] = {
      {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, 1, true},
      {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, 1, true},
      {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, 13, false},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector);
    sweep(c);
  }
}

TEST(AllocationFailureSweep, JitCompiledTapesFromRecordingToLoad)
{
  if (!CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx2Jit))
    GTEST_SKIP() << "this host does not run the x86-64 JIT";
  EXPECT_CHILD_PASSES(apitest::RunChildTest("AllocationFailureSweepChild.DISABLED_JitCompiledTapesFromRecordingToLoad",
                                            {{"VORXNG_LOAD_KERNEL_BLOBS", "1"}}));
}

namespace {

using vorxNG::processor::CompiledKernel;

// A processor's kernel for the whole tape, generated but not installed:
// whether it came out whole.
bool generated(CompiledKernel k, bool built)
{
  const bool whole = built && k.code && k.codeLength;
  k.destroy();
  return whole;
}

bool avx512JitKernel(const vorxNG::Tape* t)
{
  using namespace vorxNG::processor;
  BinX64Avx512F64 p(19);
  const int built = compileSegment<BinX64Avx512F64, avx512jit::Plain>(p, "k", t, 0, ~uint64_t(0));
  return generated(p.takeKernel(), built && !p.unsupported);
}

bool arm64JitKernel(const vorxNG::Tape* t)
{
  using namespace vorxNG::processor;
  BinArm64F64 p(13);
  const int built = compileSegment(p, "k", t, 0, ~uint64_t(0));
  return generated(p.takeKernel(), built && !p.unsupported);
}

}  // namespace

// The machine-code processors whose kernels this host may not run, through
// generation alone: a failed allocation anywhere drops the kernel and is
// reported, and never writes outside the code buffer.
TEST(AllocationFailureSweep, MachineCodeIsDroppedWhenItsBufferCannotGrow)
{
  // A chain long enough for the code buffers to grow several times.
  static double x = 1.01, y[201];
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  y[0] = x;
  CVORXNG_Mtt(&x, &x, &y[0]);
  for (int i = 1; i < 201; ++i) {
    CVORXNG_Mtt(&y[i - 1], &x, &y[i]);
    CVORXNG_Att(&y[i], &y[i - 1], &y[i]);
  }
  CVORXNG_MarkAsOutput(&y[200]);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  const vorxNG::Tape* t = vorxNG::fromHandle(tape);
  struct Generator {
    const char* name;
    bool (*run)(const vorxNG::Tape*);
  };
  for (const Generator& g : {Generator{"AVX-512 JIT", avx512JitKernel}, Generator{"arm64 JIT", arm64JitKernel}}) {
    SCOPED_TRACE(g.name);
    ASSERT_TRUE(g.run(t));
    int64_t points = 0;
    for (int64_t n = 0; n < 100000; ++n) {
      CVORXNG_Ctl_ClearError();
      CVORXNG_Ctl_Test_FailAllocation(n);
      const bool whole = g.run(t);
      const bool fired = !vorxNG::memFailureArmed();
      CVORXNG_Ctl_Test_FailAllocation(-1);
      if (!fired) break;
      ++points;
      if (!whole) EXPECT_NE(CVORXNG_Ctl_GetLastError(), 0) << "allocation " << n << ": a kernel lost without an error";
    }
    EXPECT_GT(points, 3);
  }
  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_FreeTape(tape);
}

namespace {

// out = (x < y ? x * y : x / y) + x / y in one segment: one kernel each way.
Recorded recordOneSegment()
{
  static double x, y, u, q, out;
  x = 0.7, y = 1.3;
  Recorded r;
  CVORXNG_Ctl_StartRecording();
  r.wx = CVORXNG_MarkAsInput(&x);
  r.wy = CVORXNG_MarkAsInput(&y);
  recordSelect(&x, &y, &u);
  CVORXNG_Dtt(&x, &y, &q);
  q = x / y;
  CVORXNG_Att(&u, &q, &out);
  out = u + q;
  r.wout = CVORXNG_MarkAsOutput(&out);
  r.tape = CVORXNG_Ctl_StopRecording();
  return r;
}

}  // namespace

// The back-ends that build each kernel with host tools (the assembler and
// linker, or the C compiler) and load the library: the loader's own
// allocations count as one allocation point. A failed allocation anywhere
// in the forward or the reverse compile, the load included, leaves the
// kernel out with the thread's error set, and the replay gives the kernels'
// bits all the same. Every point of a one-segment tape (the pipeline
// around the compile is the sweep above's), one direction at a time: a
// pass whose failure drops the kernel before the tools run then runs none.
TEST(AllocationFailureSweep, ToolchainKernelsAreBuiltOrTheirLossReported)
{
  struct Case {
    int32_t selector;
    int kind;
    const char* name;
  };
  const Case cases[] = {
      {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, "AVX2 assembly"},
      {CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64, "scalar C"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    if (!CVORXNG_Ctl_HostSupportsBackend(c.selector)) continue;
    ++ran;
    Replayed reference;
    {
      Recorded r = recordOneSegment();
      ASSERT_NE(r.tape, nullptr);
      ASSERT_EQ(CVORXNG_Ctl_TapeCompile(r.tape, 0, 0, c.selector), 1u);
      ASSERT_EQ(CVORXNG_Ctl_TapeCompileReverse(r.tape, uint32_t(c.selector)), 1);
      reference = replay(r.tape, c.kind, r);
      ASSERT_TRUE(reference.compiledForward && reference.compiledReverse);
      CVORXNG_Ctl_FreeTape(r.tape);
    }
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (reverse ? ", reverse" : ", forward"));
      auto compile = [&](CVORXNG_Tape* tape) {
        return reverse ? CVORXNG_Ctl_TapeCompileReverse(tape, uint32_t(c.selector))
                       : int64_t(CVORXNG_Ctl_TapeCompile(tape, 0, 0, c.selector));
      };
      int64_t points = 0, loaderFailures = 0;
      std::vector<int64_t> silentLosses;
      const int failures = failuresSoFar();
      for (int64_t n = 0; n < 100000 && failuresSoFar() == failures; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        Recorded r = recordOneSegment();
        ASSERT_NE(r.tape, nullptr);
        CVORXNG_Ctl_ClearError();
        testing::internal::CaptureStderr();
        CVORXNG_Ctl_Test_FailAllocation(n);
        const int64_t kernels = compile(r.tape);
        const bool fired = !vorxNG::memFailureArmed();
        CVORXNG_Ctl_Test_FailAllocation(-1);
        const std::string said = testing::internal::GetCapturedStderr();
        const int32_t error = takeError();
        if (!fired) {
          EXPECT_EQ(kernels, 1);
          CVORXNG_Ctl_FreeTape(r.tape);
          break;
        }
        ++points;
        if (said.find("dlopen(") != std::string::npos) {
          ++loaderFailures;
          EXPECT_NE(said.find("failed: " + std::string(std::strerror(ENOMEM))), std::string::npos) << said;
        }
        if (kernels != 1) {
          if (error == 0) silentLosses.push_back(n);
          else EXPECT_EQ(error, CVORXNG_Err_RecordingFailed) << said;
        }
        const Replayed got = replay(r.tape, c.kind, r);
        EXPECT_EQ(takeError(), 0);
        EXPECT_TRUE(got == reference);
        EXPECT_EQ(reverse ? got.compiledReverse : got.compiledForward, kernels == 1);
        CVORXNG_Ctl_FreeTape(r.tape);
      }
      EXPECT_EQ(lossList(silentLosses), "") << "kernels lost without an error at these allocations";
      EXPECT_EQ(loaderFailures, 1);
      EXPECT_GT(points, 10) << "the compile allocates";
      testing::Test::RecordProperty(
          "points_" + std::to_string(c.selector) + (reverse ? "_reverse" : "_forward"), std::to_string(points));
    }
  }
  CVORXNG_Ctl_ClearError();
  if (!ran) GTEST_SKIP() << "this host runs neither the AVX2 assembly nor the C back-end";
}
