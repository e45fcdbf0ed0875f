// The x86-64 JIT's sin, cos and tan routines at the machine-code level: the
// steps' stated encodings and sizes (the same on every frame), the lane-by-
// lane table fetch against the disassembler, the routine sizes for both
// kinds and both divide modes, and kernels that read a bank after a
// trigonometric call (the routines change r8, one of the bank-pointer
// registers). The routines' results are checked lane by lane against the
// interpreter in x64jit_routines_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "backends/x64jit/routines_trig.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "replay/hand_tape.h"
#include "support/child_run.h"
#include "support/host_gaps.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"
#include "support/objdump_lines.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using handtape::HandTape;
using testws::cellBits;
using testws::Workspace;

namespace {

constexpr uint64_t kTrigBlock = 1249;

std::vector<uint8_t> bytesAt(uint64_t block, uint64_t scratch, const std::function<void(RoutineSteps&)>& step)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, block, scratch});
  step(s);
  EXPECT_TRUE(s.ok());
  return std::vector<uint8_t>(b.data, b.data + b.length);
}

struct StepSize {
  const char* name;
  std::function<void(RoutineSteps&)> step;
  uint64_t bytes;
};

// Every step at its stated length, on two frames (the length never depends
// on the block position or the scratch index), and decoded by objdump into
// instructions without a bad byte.
TEST(X64JitTrigSteps, StatedSizesOnEveryFrame)
{
  using namespace X64Jit;
  const StepSize steps[] = {
      {"rint", [](RoutineSteps& s) { emitTrigRint(s, 22, 22); }, kTrigRintBytes},
      {"rint in place", [](RoutineSteps& s) { emitTrigRintFixed(s); }, kTrigRintFixedBytes},
      {"quadrant", [](RoutineSteps& s) { emitTrigQuadrant(s, 3, 22); }, 36},
      {"fast two-sum", [](RoutineSteps& s) { emitTrigDdAdd(s, 1, 2, 23, 18); }, 51},
      {"add2 step", [](RoutineSteps& s) { emitTrigDdAdd2Step(s); }, 80},
      {"add ds", [](RoutineSteps& s) { emitTrigDdAddDs(s, 4, 5, 4, 5, 22); }, 65},
      {"select", [](RoutineSteps& s) { emitTrigDdSelect(s, 1, 2, 1, 2, 4, 5); }, 66},
      {"add2 dd", [](RoutineSteps& s) { emitTrigDdAdd2Dd(s, 4, 5, 19, 20); }, 94},
      {"mul ss", [](RoutineSteps& s) { emitTrigDdMulSs(s, 6, 7, 11); }, 55},
      {"mul ds", [](RoutineSteps& s) { emitTrigDdMulDs(s, 18, 19, 13, 14, 9); }, 69},
      {"square", [](RoutineSteps& s) { emitTrigDdSqu(s, 18, 19, 1, 2); }, 65},
      {"mul dd", [](RoutineSteps& s) { emitTrigDdMulDd(s, 20, 21); }, 83},
      {"add const", [](RoutineSteps& s) { emitTrigDdAddConst(s, 1); }, 65},
      {"cos two-sum", [](RoutineSteps& s) { emitCosTwoSum(s, 1, 2, 18); }, 66},
      {"compare", [](RoutineSteps& s) { emitCmpConstMask2(s, 5, 11, 0); }, 10},
      {"shift right", [](RoutineSteps& s) { emitShiftRightY0(s, 1, 52); }, 6},
      {"shift left", [](RoutineSteps& s) { emitShiftLeftImm(s, 3, 3, 52); }, 6},
      {"split", [](RoutineSteps& s) { emitTrigTableProductSplit(s, 8); }, kTrigTableProductSplitBytes},
      {"large reduction", [](RoutineSteps& s) { emitTrigLargeArgReduce(s); }, kTrigLargeArgReduceBytes},
      {"polynomial", [](RoutineSteps& s) { emitSinCosPoly(s); }, kSinCosPolyBytes},
  };
  for (const StepSize& st : steps) {
    const std::vector<uint8_t> a = bytesAt(kTrigBlock, 8, st.step), b = bytesAt(kTrigBlock + 4000, 2, st.step);
    EXPECT_EQ(a.size(), st.bytes) << st.name;
    EXPECT_EQ(b.size(), st.bytes) << st.name;
    if (!testdis::haveObjdump()) continue;
    for (const std::string& line : testdis::disassemble(a.data(), a.size()))
      EXPECT_EQ(line.find("(bad)"), std::string::npos) << st.name << ": " << line;
  }
}

TEST(X64JitTrigSteps, StatedEncodings)
{
  typedef std::vector<uint8_t> V;
  using namespace X64Jit;
  EXPECT_EQ(bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitTruncY0(s); }), (V{0xC4, 0xE3, 0x7D, 0x09, 0xC0, 0x03}));
  EXPECT_EQ(bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitIsNanY1ToY3(s); }),
            (V{0xC4, 0xE1, 0x75, 0xC2, 0xD9, 0x03}));
  // vcmppd ymm2, ymm_a, [rax + 8 B + 32 k], predicate: GT_OQ, LT_OQ, EQ_OQ.
  const struct {
    unsigned a, k, sel;
    uint8_t predicate;
  } cmps[] = {{5, 11, 0, 30}, {0, 42, 1, 17}, {1, 0, 2, 0}, {0, 9, 7, 0}};
  for (const auto& c : cmps) {
    const uint32_t disp = uint32_t(8 * kTrigBlock + 32 * c.k);
    EXPECT_EQ(bytesAt(kTrigBlock, 8, [&](RoutineSteps& s) { emitCmpConstMask2(s, c.a, c.k, c.sel); }),
              (V{0xC4, 0xE1, uint8_t((c.a * 8) ^ 0x7D), 0xC2, 0x90, uint8_t(disp), uint8_t(disp >> 8),
                 uint8_t(disp >> 16), uint8_t(disp >> 24), c.predicate}))
        << "selector " << c.sel;
  }
  // vpsrlq ymm_a, ymm0, n and vpsllq ymm_a, ymm_b, n: ~a in vvvv.
  EXPECT_EQ(bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitShiftRightY0(s, 1, 52); }),
            (V{0xC4, 0xE1, 0x75, 0x73, 0xD0, 52}));
  EXPECT_EQ(bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitShiftRightY0(s, 0, 2); }),
            (V{0xC4, 0xE1, 0x7D, 0x73, 0xD0, 2}));
  EXPECT_EQ(bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitShiftLeftImm(s, 1, 1, 2); }),
            (V{0xC4, 0xE1, 0x75, 0x73, 0xF1, 2}));
  // The select takes (c, d) where the mask is set: vblendvpd ymm0, ymm1,
  // ymm0, ymm2 for each word.
  const V sel = bytesAt(kTrigBlock, 8, [](RoutineSteps& s) { emitTrigDdSelect(s, 1, 2, 3, 4, 5, 6); });
  ASSERT_EQ(sel.size(), 66u);
  EXPECT_EQ(V(sel.begin() + 18, sel.begin() + 24), (V{0xC4, 0xE3, 0x75, 0x4B, 0xC0, 0x20}));
}

// The table fetch: for each lane, mov rdx from the lane's index word, then
// four loads through rdx into r8 and four stores into the lanes' words.
TEST(X64JitTrigSteps, TableFetchThroughGeneralRegisters)
{
  const uint64_t scratch = 8;
  const std::vector<uint8_t> code = bytesAt(kTrigBlock, scratch, [](RoutineSteps& s) {
    s.fetchLaneRows(10, X64Jit::kTrigTableRow, 11, 4);
  });
  ASSERT_EQ(code.size(), 4u * (7 + 4 * (8 + 7)));
  auto disp = [&](size_t at) {
    return uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 | uint32_t(code[at + 2]) << 16 |
           uint32_t(code[at + 3]) << 24;
  };
  size_t at = 0;
  for (uint32_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(std::vector<uint8_t>(code.begin() + long(at), code.begin() + long(at) + 3),
              (std::vector<uint8_t>{0x48, 0x8B, 0x91}));
    EXPECT_EQ(disp(at + 3), 32 * (scratch + 10) + 8 * lane);
    at += 7;
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(std::vector<uint8_t>(code.begin() + long(at), code.begin() + long(at) + 4),
                (std::vector<uint8_t>{0x4C, 0x8B, 0x84, 0xD0}));
      EXPECT_EQ(disp(at + 4), 8 * kTrigBlock + 2272 + 8 * j);
      at += 8;
      EXPECT_EQ(std::vector<uint8_t>(code.begin() + long(at), code.begin() + long(at) + 3),
                (std::vector<uint8_t>{0x4C, 0x89, 0x81}));
      EXPECT_EQ(disp(at + 3), 32 * (scratch + 11 + j) + 8 * lane);
      at += 7;
    }
  }
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not on this machine";
  const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
  ASSERT_EQ(dis.size(), 36u);
  char want[96];
  std::snprintf(want, sizeof want, "mov rdx,[rcx+0x%x]", unsigned(32 * (scratch + 10) + 8));
  EXPECT_EQ(dis[9], want);
  std::snprintf(want, sizeof want, "mov r8,[rax+rdx*8+0x%x]", unsigned(8 * kTrigBlock + 2272 + 16));
  EXPECT_EQ(dis[5], want);
  std::snprintf(want, sizeof want, "mov [rcx+0x%x],r8", unsigned(32 * (scratch + 13) + 0));
  EXPECT_EQ(dis[6], want);
}

// A displacement beyond 31 bits refuses the fetch and appends nothing.
TEST(X64JitTrigSteps, FetchBeyondReachIsRefused)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, uint64_t(1) << 28, 8});
  s.fetchLaneRows(10, X64Jit::kTrigTableRow, 11, 4);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(b.length, 0u);
}

// sin 4,278 and cos 4,506 bytes with the prologue and ret in either divide
// mode; tan 4,697 with vdivpd and 1,676 more with the in-routine division;
// the same for both kinds; the routines as emitted with their range exits,
// 88 bytes more.
TEST(X64JitTrigRoutines, SizesForBothKinds)
{
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(kind == 20 ? 2 : 8);
    const uint64_t exits = X64Jit::kTrigRangeExitBytes;
    EXPECT_EQ(proc.routineSize(kMathSin), X64Jit::kSinRoutineBytes + exits) << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathCos), X64Jit::kCosRoutineBytes + exits) << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathTan),
              (divlessEnabled() ? X64Jit::kTanRoutineDivFreeBytes : X64Jit::kTanRoutineBytes) + exits)
        << "kind " << int(kind);
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
  EXPECT_EQ(X64Jit::kTanRoutineDivFreeBytes - X64Jit::kTanRoutineBytes, 1676u);
}

// The bodies read back from the disassembler: vector work on ymm0-ymm5
// only, memory through rax and rcx (the table rows through rax + rdx*8),
// the 36 general-register moves of the table fetch, no gather, and one
// division in tan alone (none under the divide-free switch).
TEST(X64JitTrigRoutines, BodiesReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not on this machine";
  setDivRoutineSlotsForKind(11);
  for (unsigned id : {kMathSin, kMathCos, kMathTan}) {
    const std::vector<uint8_t> code = bytesAt(kTrigBlock, 8, [id](RoutineSteps& s) {
      EXPECT_EQ(0, X64Jit::emitRoutineSteps(s, id, kRoutineBases, 232));
    });
    unsigned moves = 0, divides = 0;
    for (const std::string& d : testdis::disassemble(code.data(), code.size())) {
      moves += d.compare(0, 4, "mov ") == 0;
      divides += d.find("vdivpd") != std::string::npos;
      EXPECT_EQ(d.find("gather"), std::string::npos) << d;
      EXPECT_EQ(d.find("xmm"), std::string::npos) << d;
      for (size_t at = d.find("ymm"); at != std::string::npos; at = d.find("ymm", at + 3))
        EXPECT_LT(std::atoi(d.c_str() + at + 3), 6) << d;
      const size_t open = d.find('[');
      if (open != std::string::npos)
        EXPECT_TRUE(d.compare(open, 5, "[rax+") == 0 || d.compare(open, 5, "[rcx+") == 0) << d;
      if (d.find("rdx*8") != std::string::npos) EXPECT_EQ(d.compare(open, 11, "[rax+rdx*8+"), 0) << d;
    }
    EXPECT_EQ(moves, 36u) << "routine " << id;
    EXPECT_EQ(divides, id == kMathTan && !divlessEnabled() ? 1u : 0u) << "routine " << id;
  }
}

// The call stubs refuse a block whose 2/pi table would end beyond 31 bits,
// and a scratch index whose slot 23 would reach the division rows; nothing
// is appended for a refused call.
TEST(X64JitTrigRoutines, ReachIsCheckedBeforeTheCall)
{
  const uint64_t limit = uint64_t(1) << 31;
  const struct {
    uint64_t block;
    bool ok;
  } blocks[] = {{(limit - X64Jit::kTrigTableEnd) / 8 - 1, true}, {(limit - X64Jit::kTrigTableEnd) / 8 + 1, false}};
  for (const auto& b : blocks) {
    BinX64F64 proc(11);
    proc.bases = kRoutineBases;
    proc.bases.trig = b.block;
    proc.setScratchSlot(8);
    const uint64_t before = proc.code.length;
    proc.emitSin(1, 2);
    EXPECT_EQ(!proc.unsupported, b.ok) << "block " << b.block;
    if (!b.ok) EXPECT_EQ(proc.code.length, before);
  }
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, kTrigBlock, 232 - 23});
  EXPECT_EQ(-1, X64Jit::emitRoutineSteps(s, kMathCos, kRoutineBases, 232));
  EXPECT_EQ(b.length, 0u);
  X64JitSteps fits(X64RoutineFrame{&b, kTrigBlock, 232 - 24});
  EXPECT_EQ(0, X64Jit::emitRoutineSteps(fits, kMathCos, kRoutineBases, 232));
}

// Kernels that keep bank pointers in r8-r11 across a sin, cos or tan call
// (the x86-64 JIT's routines, the AVX-512 JIT's expansions) and read those
// banks after it: the cache is emptied after the call, so every read loads
// its pointer again and the results are the interpreter's. Without the reset
// the next access goes through the table word the routine left in r8.
TEST(X64JitTrigRoutines, BanksReadAfterATrigCallGiveTheInterpretersBits)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  using testops::D;
  using testops::DS;
  using testops::FD;
  const struct {
    int selector, kind;
  } kinds[] = {{CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64},
               {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64},
               {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64}};
  testgaps::HostGaps gaps;
  for (uint32_t fn : {CVORXNG_Op_SinT, CVORXNG_Op_CosT, CVORXNG_Op_TanT}) {
    for (const auto& k : kinds) {
      if (k.kind == CVORXNG_WS_Avx512F64 && gaps.lacks(!hostRunsAvx512Jit(), "AVX-512 code"))
        continue;
      const int kind = k.kind, selector = k.selector;
      HandTape h;
      // Three banks in use before the call (the first one's pointer in r8),
      // all read again after it.
      const VarIdx x = h.slot(D), y = h.slot(DS), z = h.slot(FD);
      const VarIdx a = h.slot(D), b = h.slot(D), t = h.slot(D), u = h.slot(D), v = h.slot(D), w = h.slot(D);
      h.op(CVORXNG_Op_MulTT, a, x, y);
      h.op(CVORXNG_Op_AddTT, b, a, z);
      h.op(fn, t, b, 0);
      h.op(CVORXNG_Op_MulTT, u, t, x);
      h.op(CVORXNG_Op_AddTT, v, u, y);
      h.op(CVORXNG_Op_MulTT, w, v, z);
      h.t.addOutput(w);
      ASSERT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, selector), 1u) << "op " << fn;
      ASSERT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(h.handle(), 0), 1) << "op " << fn;
      testws::KernelWorkspace compiled(h.handle(), kind);
      Workspace interpreted(h.handle(), kind);
      // x varies by lane; y and z are scalar cells.
      for (Workspace* ws : {static_cast<Workspace*>(&compiled), &interpreted}) {
        for (int l = 0; l < compiled.W; ++l) ws->setValue(x, l, 0.75 + 7.5 * l);
        ws->setValue(y, 0, -3.0);
        ws->setValue(z, 0, 1e15);
      }
      compiled.forward();
      ASSERT_EQ(CVORXNG_Ctl_WSLastForwardUsedCompiled(&compiled.stats), 1);
      testws::interpretForward(interpreted, h.t);
      for (VarIdx r : {a, b, t, u, v, w})
        for (int l = 0; l < ((r & 5) == 5 ? compiled.W : 1); ++l)
          EXPECT_EQ(cellBits(compiled, r, l), cellBits(interpreted, r, l)) << "op " << fn << " kind " << kind << " lane " << l;
    }
  }
  gaps.skipIfAny();
}

TEST(X64JitTrigRoutines, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "X64JitTrig*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
