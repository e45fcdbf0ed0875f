// The hyperbolic routines of the x86-64 JIT at the machine-code level: the
// bytes of every step and routine, the bodies read back by the disassembler
// (registers, memory operands, divisions) and the edge values the lane math
// they are compared with gives. Their bits against the lane math, in both
// divide modes, are checked with every other routine in
// x64jit_routines_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backends/x64jit/routines_hyp.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "compile/codegen_settings.h"
#include "replay/lane_math.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"
#include "support/routine_inputs.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::bitsOf;
using testroutines::fromBits;

namespace {

constexpr uint64_t kBlock = 373;

std::vector<uint8_t> hypBytes(uint64_t scratch, const std::function<void(RoutineSteps&)>& step)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, kBlock, scratch});
  step(s);
  EXPECT_TRUE(s.ok());
  return std::vector<uint8_t>(b.data, b.data + b.length);
}

// Each step's bytes, the same for any scratch index (every displacement has
// 32 bits); the reciprocal with its division in this process's mode.
TEST(X64JitHyperbolic, StepSizes)
{
  setDivRoutineSlotsForKind(11);
  const uint64_t div = divlessEnabled() ? X64Jit::kDivInRoutineBytes : 5;
  struct Step {
    const char* name;
    std::function<void(RoutineSteps&)> emit;
    uint64_t bytes;
  };
  const Step steps[] = {
      {"add2 ds", [](RoutineSteps& s) { X64Jit::emitHypDdAdd2Ds(s, 7, 8); }, 80},
      {"square", [](RoutineSteps& s) { X64Jit::emitHypDdSqu(s, 11, 12, 9, 10); }, 65},
      {"add const", [](RoutineSteps& s) { X64Jit::emitHypDdAddConst(s, 16); }, 65},
      {"mul dd", [](RoutineSteps& s) { X64Jit::emitHypDdMulDd(s); }, 83},
      {"add dd", [](RoutineSteps& s) { X64Jit::emitHypDdAddDd(s, 5, 6); }, 79},
      {"tanh add2 dd", [](RoutineSteps& s) { X64Jit::emitTanhDdAdd2Dd(s, 9, 10, 5, 6); }, 94},
      {"reciprocal", [](RoutineSteps& s) { X64Jit::emitHypReciprocal(s); }, 87 + div},
      {"compare", [](RoutineSteps& s) { X64Jit::emitHypCmpConst(s, 15, 24, 0); }, 10},
      {"select", [](RoutineSteps& s) { X64Jit::emitSelectY1IntoY0(s); }, 6},
      {"argument and core", [](RoutineSteps& s) { X64Jit::emitHypExpArg(s); }, 810},
      {"core", [](RoutineSteps& s) { X64Jit::emitHypExpk2Core(s); }, 796},
      {"specials with sign", [](RoutineSteps& s) { X64Jit::emitHypSpecialCases(s, 23, 21, 1); }, 98},
      {"specials", [](RoutineSteps& s) { X64Jit::emitHypSpecialCases(s, 23, 21, 0); }, 75},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(hypBytes(8, st.emit).size(), st.bytes) << st.name;
    EXPECT_EQ(hypBytes(2, st.emit).size(), st.bytes) << st.name;
  }
  EXPECT_EQ(hypBytes(8, [](RoutineSteps& s) { X64Jit::emitSelectY1IntoY0(s); }),
            (std::vector<uint8_t>{0xC4, 0xE3, 0x7D, 0x4B, 0xC1, 0x20}));
  // vcmppd ymm2, ymm15, [rax + 8 * 373 + 32 * 24], GT_OQ: vvvv reaches ymm15.
  EXPECT_EQ(hypBytes(8, [](RoutineSteps& s) { X64Jit::emitHypCmpConst(s, 15, 24, 0); }),
            (std::vector<uint8_t>{0xC4, 0xE1, 0x05, 0xC2, 0x90, 0xA8, 0x0E, 0x00, 0x00, 0x1E}));
  EXPECT_EQ(hypBytes(8, [](RoutineSteps& s) { X64Jit::emitHypCmpConst(s, 0, 18, 1); }).back(), 0x11);
}

// The routines from prologue to ret for both kinds, in this process's
// divide mode (the child run of x64jit_routines_test.cpp repeats it with
// the switch on).
TEST(X64JitHyperbolic, RoutineSizes)
{
  const bool free = divlessEnabled();
  const uint64_t want[3] = {free ? X64Jit::kSinhRoutineDivFreeBytes : X64Jit::kSinhRoutineBytes,
                            free ? X64Jit::kCoshRoutineDivFreeBytes : X64Jit::kCoshRoutineBytes,
                            free ? X64Jit::kTanhRoutineDivFreeBytes : X64Jit::kTanhRoutineBytes};
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_EQ(proc.routineSize(kMathSinh + i), want[i]) << "kind " << int(kind) << " routine " << i;
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
}

// The bodies read back whole: ymm0-ymm5 only, memory through rax and rcx
// only, rows 0-24 of the block and slots 0-15 of the frame (the divide's
// rows aside), and one vdivpd per division without the divide-free switch,
// none with it.
TEST(X64JitHyperbolic, BodiesThroughTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  setDivRoutineSlotsForKind(11);
  const struct {
    void (*emit)(RoutineSteps&);
    unsigned divisions;
  } bodies[] = {{X64Jit::emit_sinh_body, 1}, {X64Jit::emit_cosh_body, 1}, {X64Jit::emit_tanh_body, 2}};
  for (const auto& b : bodies) {
    const std::vector<uint8_t> code = hypBytes(8, b.emit);
    const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
    ASSERT_FALSE(dis.empty());
    unsigned divs = 0;
    for (const std::string& d : dis) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      if (d.compare(0, 6, "vdivpd") == 0) ++divs;
      for (size_t at = d.find("ymm"); at != std::string::npos; at = d.find("ymm", at + 3))
        EXPECT_TRUE(d[at + 3] >= '0' && d[at + 3] <= '5' && !std::isdigit(static_cast<unsigned char>(d[at + 4])))
            << d;
      const size_t open = d.find('[');
      if (open == std::string::npos) continue;
      ASSERT_TRUE(d.compare(open, 5, "[rax+") == 0 || d.compare(open, 5, "[rcx+") == 0) << d;
      const uint64_t disp = std::stoull(d.substr(open + 5), nullptr, 16);
      const bool divideRow = disp >= 8 * kRoutineBases.divide && disp < 8 * kRoutineBases.divide + 32 * 19;
      if (d[open + 2] == 'a') EXPECT_TRUE(disp <= 8 * kBlock + 32 * 24 || (divlessEnabled() && divideRow)) << d;
      else if (disp < 32 * 232) EXPECT_TRUE(disp >= 32 * 8 && disp <= 32 * (8 + 15)) << d;
    }
    EXPECT_EQ(divs, divlessEnabled() ? 0u : b.divisions);
  }
}

// The lane math the routines are held to gives the values the functions
// must have at their edges.
TEST(X64JitHyperbolic, EdgeValuesOfTheLaneMath)
{
  const double inf = HUGE_VAL, tmax = 18.714973875;
  const double nanA = fromBits(0x7FF8000000000000ull), nanB = fromBits(0xFFF4000000000001ull);
  const uint64_t ones = 0xFFFFFFFFFFFFFFFFull;
  struct Edge {
    LaneFn fn;
    double x;
    uint64_t want;
  };
  const Edge edges[] = {
      {LaneFn::Sinh, 0.0, 0}, {LaneFn::Sinh, -0.0, bitsOf(-0.0)}, {LaneFn::Tanh, -0.0, bitsOf(-0.0)},
      {LaneFn::Cosh, 0.0, bitsOf(1.0)}, {LaneFn::Cosh, -0.0, bitsOf(1.0)},
      {LaneFn::Sinh, inf, bitsOf(inf)}, {LaneFn::Sinh, -inf, bitsOf(-inf)},
      {LaneFn::Cosh, -inf, bitsOf(inf)}, {LaneFn::Tanh, inf, bitsOf(1.0)}, {LaneFn::Tanh, -inf, bitsOf(-1.0)},
      // Between the overflow of e^|x| and the threshold: saturated.
      {LaneFn::Sinh, 709.9, bitsOf(inf)}, {LaneFn::Sinh, -709.9, bitsOf(-inf)},
      {LaneFn::Cosh, -709.9, bitsOf(inf)}, {LaneFn::Cosh, 710.3, bitsOf(inf)},
      {LaneFn::Tanh, std::nextafter(tmax, inf), bitsOf(1.0)},
      {LaneFn::Tanh, -std::nextafter(tmax, inf), bitsOf(-1.0)},
      {LaneFn::Sinh, nanA, ones}, {LaneFn::Cosh, nanB, ones}, {LaneFn::Tanh, -nanA, ones},
  };
  for (const Edge& e : edges) {
    double x[8], r[8];
    for (double& v : x) v = e.x;
    ASSERT_EQ(1, laneMathEval(e.fn, 4, LaneIsa::Avx2, x, x, r, 8));
    EXPECT_EQ(bitsOf(r[0]), e.want) << "fn " << int(e.fn) << " x " << e.x;
  }
  // Below the tanh threshold the quotient itself, within an ulp.
  double x[4] = {std::nextafter(tmax, 0.0), 1e-300, 0.5, -3.0}, r[4];
  ASSERT_EQ(1, laneMathEval(LaneFn::Tanh, 4, LaneIsa::Avx2, x, x, r, 4));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], std::tanh(x[i]), 2.3e-16 * std::fabs(r[i])) << x[i];
}

// The sizes and disassembly again with the divide-free switch on.
TEST(X64JitHyperbolic, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "X64JitHyperbolic.*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
