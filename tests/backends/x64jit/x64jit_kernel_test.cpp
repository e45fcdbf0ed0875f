// Kernels of the x86-64 JIT against the interpreter: every operation in a
// segment of its own, on special and ordinary lanes, bit for bit, with the
// divide-free switch off and on; the installer's mapping; chunked kernels;
// the Windows x64 entry thunk.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/x64jit/x64jit_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/forward_table.h"
#include "compile/segment_compiler.h"
#include "backends/x86asm/x86asm_compile.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/mapping.h"

using namespace testops;
using testws::KernelWorkspace;
using testws::cellBits;

namespace {

struct JitKind {
  int selector;
  int kind;
};

const JitKind kKinds[] = {
    {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64},
    {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64},
};

// The interpreter's replay of the same tape (its kernels set aside).
void interpret(Workspace& ws, vorxNG::Tape& t)
{
  void* saved = t.forwardKernels;
  t.forwardKernels = nullptr;
  ws.forward();
  t.forwardKernels = saved;
}

// The switch as this process reads it: the divide-free run is a child
// process (x64jit_routines_test.cpp).
void checkForward(const JitKind& k)
{
  const bool divless = vorxNG::processor::divlessEnabled() != 0;
  Isolated ops(false);
  const uint64_t segments = ops.h.t.checkPoints.size + 1;
  CVORXNG_Ctl_TapeCompile(ops.h.handle(), 0, segments - 1, k.selector);
  for (size_t i = 0; i < ops.results.size(); ++i) {
    const auto& r = ops.results[i];
    // The JIT converts lane by lane, exactly: its integer rounding and
    // truncation compile too; of the math routines this build has exp.
    const bool exact64 = r.op == CVORXNG_Op_iIntRound || r.op == CVORXNG_Op_iIntTrunc;
    const bool routine = r.op == CVORXNG_Op_ExpT;
    EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(ops.h.handle(), i), r.f64 || exact64 || routine ? 1 : 0)
        << "selector " << k.selector << " op " << r.op << " index " << i;
  }
  for (int set = 0; set < 4; ++set) {
    KernelWorkspace compiled(ops.h.handle(), k.kind);
    Workspace interpreted(ops.h.handle(), k.kind);
    ops.fill(compiled, set);
    ops.fill(interpreted, set);
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    interpret(interpreted, ops.h.t);
    for (size_t i = 0; i < ops.results.size(); ++i) {
      const VarIdx w = ops.results[i].w;
      for (int l = 0; l < ((w & 5) == 5 ? compiled.W : 1); ++l) {
        uint64_t want = cellBits(interpreted, w, l);
        // The software divide's NaN quotient is the quiet NaN 0x7FF8...
        if (divless && ops.results[i].op == CVORXNG_Op_DivTT && (want & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull)
          want = 0x7FF8000000000000ull;
        ASSERT_EQ(cellBits(compiled, w, l), want)
            << "selector " << k.selector << " set " << set << " op " << ops.results[i].op << " index " << i
            << " lane " << l;
      }
    }
  }
}

class JitKinds : public ::testing::TestWithParam<JitKind> {};

TEST_P(JitKinds, ForwardKernelsGiveTheInterpretersBitsInEveryLane)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  checkForward(GetParam());
}

// A segment of 6,000 operations split by the smallest budget (64 KiB per
// chunk) runs chunk after chunk with the interpreter's bits; its exp calls
// reach a copy of the routine in their own chunk, its divisions are inline
// bodies under the divide-free switch.
TEST_P(JitKinds, ChunkedKernelsGiveTheInterpretersBits)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), acc = x;
  std::vector<VarIdx> outs;
  for (int i = 0; i < 6000; ++i) {
    VarIdx r = h.slot(D);
    if (i % 50 == 49) h.op(CVORXNG_Op_ExpT, r, i % 100 == 49 ? y : acc, 0);
    else if (i % 50 == 24) h.op(CVORXNG_Op_DivTT, r, acc, h.constant(1.0 + 1e-3 * i));
    else
      h.op(i % 3 == 0 ? CVORXNG_Op_MulTT : i % 3 == 1 ? CVORXNG_Op_AddTT : CVORXNG_Op_SubTT, r, acc,
           i % 2 ? y : h.constant(1.0 + 1e-3 * i));
    acc = r;
    if (i % 97 == 0) outs.push_back(r);
  }
  outs.push_back(acc);
  vorxNG::processor::setKernelChunkBytes(1);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, GetParam().selector), 1u);
  vorxNG::processor::setKernelChunkBytes(0);
  EXPECT_GE(vorxNG::forwardKernelEntryCount(&h.t, 0), 2u);
  KernelWorkspace compiled(h.handle(), GetParam().kind);
  Workspace interpreted(h.handle(), GetParam().kind);
  for (int l = 0; l < compiled.W; ++l)
    for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted}) {
      ws->setValue(x, l, 0.75 + 0.125 * l);
      ws->setValue(y, l, -0.5 + 0.25 * l);
    }
  compiled.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
  interpret(interpreted, h.t);
  for (VarIdx w : outs)
    for (int l = 0; l < compiled.W; ++l) ASSERT_EQ(cellBits(compiled, w, l), cellBits(interpreted, w, l));
}

// Integer rounding and truncation at their edges: halves, the last
// fractions below 2^52, the ends of the 64-bit range, infinities and NaN.
TEST_P(JitKinds, IntegerRoundingAndTruncationGiveTheInterpretersIntegers)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double two63 = 9223372036854775808.0;
  const std::vector<double> edges = {0.5, -0.5, 1.5, -2.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                     -0.0, 4503599627370495.5, -4503599627370495.5, 4503599627370497.0,
                                     two63, std::nextafter(two63, 0.0), -two63, std::nextafter(-two63, -1e300),
                                     kInf, -kInf, kNaN, -kNaN, 1e-310, 3e9, -2.7};
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(I), t = h.slot(I), u = h.slot(I);
  h.op(CVORXNG_Op_iIntRound, r, x, 0);
  h.op(CVORXNG_Op_iIntTrunc, t, x, 0);
  h.op(CVORXNG_Op_iIntAdd, u, r, t);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, GetParam().selector), 1u);
  KernelWorkspace compiled(h.handle(), GetParam().kind);
  Workspace interpreted(h.handle(), GetParam().kind);
  for (size_t at = 0; at < edges.size(); at += size_t(compiled.W)) {
    for (int l = 0; l < compiled.W; ++l) {
      const double v = edges[(at + size_t(l)) % edges.size()];
      compiled.setValue(x, l, v);
      interpreted.setValue(x, l, v);
    }
    compiled.forward();
    EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
    interpret(interpreted, h.t);
    for (VarIdx w : {r, t, u})
      for (int l = 0; l < compiled.W; ++l)
        EXPECT_EQ(cellBits(compiled, w, l), cellBits(interpreted, w, l))
            << "input " << edges[(at + size_t(l)) % edges.size()] << " result " << (w == r ? "round" : w == t ? "trunc" : "sum");
  }
}

// The installed kernels (one calling the exp routine) leave as a kernel blob
// and return into the slots of a twin tape, where they replay with the same
// bits.
TEST_P(JitKinds, KernelsTravelAsABlobToATwinTape)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  struct Twin {
    HandTape h;
    VarIdx x, y, r, s;
    Twin()
    {
      x = h.slot(D);
      y = h.slot(D);
      r = h.slot(D);
      s = h.slot(B);
      h.op(CVORXNG_Op_MulTT, r, x, h.constant(3.0));
      h.op(CVORXNG_Op_ExpT, r, r, 0);
      h.t.checkPoint();
      h.op(CVORXNG_Op_CmpLT, s, r, y);
      h.op(CVORXNG_Op_IfTrue, r, s, y);
      h.t.addOutput(r);
    }
  } original, twin;
  ASSERT_EQ(CVORXNG_Ctl_TapeCompile(original.h.handle(), 0, 1, GetParam().selector), 2u);
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 0;
  uint32_t kindCode = 0;
  ASSERT_EQ(CVORXNG_Ctl_TapeExtractBlobs(original.h.handle(), &blob, &size, &kindCode), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(twin.h.handle(), blob, size, kindCode), 0);
  CVORXNG_Ctl_ReleaseMem(blob);
  KernelWorkspace compiled(twin.h.handle(), GetParam().kind);
  Workspace interpreted(twin.h.handle(), GetParam().kind);
  for (int l = 0; l < compiled.W; ++l)
    for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted}) {
      ws->setValue(twin.x, l, 0.5 * l - 0.75);
      ws->setValue(twin.y, l, 0.25 * l);
    }
  compiled.forward();
  EXPECT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
  interpret(interpreted, twin.h.t);
  for (int l = 0; l < compiled.W; ++l)
    EXPECT_EQ(cellBits(compiled, twin.r, l), cellBits(interpreted, twin.r, l)) << "lane " << l;
}

INSTANTIATE_TEST_SUITE_P(EveryJitKind, JitKinds, ::testing::ValuesIn(kKinds));

// A kernel of one segment, built by the processor and installed.
vorxNG::processor::CompiledKernel buildKernel(HandTape& h, uint8_t kind)
{
  using namespace vorxNG::processor;
  BinX64F64 proc(kind);
  proc.bases = kRoutineBases;
  EXPECT_EQ((compileSegment<BinX64F64, Avx2AsmPlainFiles>(proc, "vorxng_seg_0", &h.t, 0, ~uint64_t(0))), 1);
  EXPECT_EQ(proc.unsupported, 0);
  return proc.takeKernel();
}

// Through the thunk a caller of the Windows x64 convention passes the
// tables in rcx and rdx; the result is the body's.
TEST(X64JitThunk, KernelsRunThroughAWindowsX64FunctionPointer)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), r = h.slot(D), s = h.slot(D);
  h.op(CVORXNG_Op_MulTT, r, x, y);
  h.op(CVORXNG_Op_SubTT, s, r, h.constant(0.5));
  h.t.addOutput(s);
  vorxNG::processor::CompiledKernel k = buildKernel(h, 11);
  const uint32_t thunk = uint32_t(k.codeOffsets[1]);
  ASSERT_EQ(k.codeLength, uint64_t(thunk) + 210);
  ASSERT_EQ(vorxNG::processor::install(k), 1);
  Workspace ws(h.handle(), CVORXNG_WS_Avx2F64);
  for (int l = 0; l < 4; ++l) {
    ws.setValue(x, l, 1.5 + l);
    ws.setValue(y, l, -2.0 * l);
  }
  using WinKernel = void(__attribute__((ms_abi)) *)(void* const*, void* const*);
  auto fn = reinterpret_cast<WinKernel>(static_cast<uint8_t*>(k.handle) + thunk);
  fn(ws.v, ws.d);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(ws.value(s, l), (1.5 + l) * (-2.0 * l) - 0.5) << "lane " << l;
  k.destroy();
}

// The thunk saves and restores xmm6-xmm15 around the call of offset 0.
TEST(X64JitThunk, TheThunkPreservesTheWindowsCalleeSavedRegisters)
{
  if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";
  vorxNG::processor::JitCodeBuffer b;
  b.put(0xC3);
  b.put(0x90);
  vorxNG::processor::appendWin64Thunk(b, 2);
  ASSERT_EQ(b.length, 212u);
  char path[] = "/tmp/vorxng_thunk_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, b.data, size_t(b.length)), ssize_t(b.length));
  close(fd);
  std::string cmd = std::string("objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char line[256];
  while (p && std::fgets(line, sizeof line, p)) text += line;
  if (p) pclose(p);
  std::remove(path);
  for (int i = 0; i < 10; ++i) {
    char store[64], load[64];
    std::snprintf(store, sizeof store, "vmovups XMMWORD PTR [rsp+0x%x],xmm%d", 16 * i, 6 + i);
    std::snprintf(load, sizeof load, "vmovups xmm%d,XMMWORD PTR [rsp+0x%x]", 6 + i, 16 * i);
    if (i == 0) {
      std::snprintf(store, sizeof store, "vmovups XMMWORD PTR [rsp+0x0],xmm6");
      std::snprintf(load, sizeof load, "vmovups xmm6,XMMWORD PTR [rsp+0x0]");
    }
    EXPECT_NE(text.find(store), std::string::npos) << store << "\n" << text;
    EXPECT_NE(text.find(load), std::string::npos) << load;
  }
  for (const char* s : {"push   rsi", "push   rdi", "sub    rsp,0xa8", "mov    rdi,rcx", "mov    rsi,rdx",
                        "call   0x0", "add    rsp,0xa8", "pop    rdi", "pop    rsi"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// The installed code is never writable; a host without AVX2 and FMA (or
// with them switched off) installs nothing.
TEST(X64JitInstall, CodeIsMappedReadAndExecuteAndRefusedWithoutAvx2)
{
  if (!vorxNG::hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, x);
  vorxNG::processor::CompiledKernel k = buildKernel(h, 20);
  ASSERT_EQ(vorxNG::processor::install(k), 1);
  EXPECT_EQ(testmap::permissionsAt(k.handle), "r-xp");
  k.destroy();

  vorxNG::processor::CompiledKernel again = buildKernel(h, 20);
  vorxNG::setHostIsaDisableMask(vorxNG::kIsaAvx2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vorxNG::processor::install(again), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("install_jit_x64: this host does not run AVX2 and FMA code"),
            std::string::npos);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_X64ScalarJit), 0u);
  EXPECT_EQ(CVORXNG_Ctl_HostScalarJitBackend(), CVORXNG_Backend_ScalarC);
  vorxNG::setHostIsaDisableMask(vorxNG::readHostIsaDisableMask());
  EXPECT_EQ(CVORXNG_Ctl_HostScalarJitBackend(), CVORXNG_Backend_X64ScalarJit);
  again.destroy();
}

}  // namespace
