// The inverse hyperbolic routines of the x86-64 JIT at the machine-code
// level: the byte sizes of their steps and whole routines in the divide mode
// of this process, the same bytes for any frame, and the bodies read back by
// the disassembler (registers ymm0-ymm5 only, memory through rax and rcx,
// the divisions and square roots each body needs and no more). Their
// results against the interpreter's lane math are checked with the other
// routines in x64jit_routines_test.cpp; the divide-free mode of this file
// runs there too, in a child process.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backends/x64jit/routines_invhyp.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"

using namespace vorxNG;
using namespace vorxNG::processor;
namespace X = vorxNG::processor::X64Jit;

namespace {

std::vector<uint8_t> bytesOn(uint64_t block, uint64_t scratch, const std::function<void(RoutineSteps&)>& emit)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, block, scratch});
  emit(s);
  EXPECT_TRUE(s.ok());
  return std::vector<uint8_t>(b.data, b.data + b.length);
}

// Extra bytes of one division under the divide-free switch.
uint64_t divisionExtra() { return divlessEnabled() ? X::kDivInRoutineBytes - 5 : 0; }

struct StepSize {
  const char* name;
  std::function<void(RoutineSteps&)> emit;
  uint64_t bytes;
  unsigned divisions;
};

// Each step's size, with its divisions as this process emits them; the size
// does not depend on the block, the scratch index or the slot arguments.
TEST(X64JitInvHyp, StepSizes)
{
  setDivRoutineSlotsForKind(11);
  const StepSize steps[] = {
      {"rec", [](RoutineSteps& s) { X::emitInvHypDdRec(s, 14, 15, 0); }, 69, 1},
      {"rec'", [](RoutineSteps& s) { X::emitInvHypDdRec(s, 19, 20, 16); }, 69, 1},
      {"squ", [](RoutineSteps& s) { X::emitInvHypDdSqu(s, 9, 10, 7, 8); }, 65, 0},
      {"add2ds", [](RoutineSteps& s) { X::emitInvHypDdAdd2Ds(s, 14, 15, 4, 5, 2); }, 80, 0},
      {"sqrt", [](RoutineSteps& s) { X::emitInvHypSqrtDd(s, 2, 3); }, X::kInvHypSqrtBytes, 1},
      {"mulds", [](RoutineSteps& s) { X::emitInvHypDdMulDs(s, 2, 3, 1); }, 69, 0},
      {"add2fixed", [](RoutineSteps& s) { X::emitInvHypDdAdd2Fixed(s); }, 80, 0},
      {"logcore", [](RoutineSteps& s) { X::emitInvHypLogCore(s); }, X::kInvHypLogCoreBytes, 1},
      {"muldd", [](RoutineSteps& s) { X::emitInvHypDdMulDd(s, 17, 18, 17, 18, 19, 20); }, 83, 0},
      {"div", [](RoutineSteps& s) { X::emitInvHypDdDiv(s, 2, 3, 17, 18); }, 134, 1},
      {"adddd", [](RoutineSteps& s) { X::emitInvHypDdAddDd(s); }, 79, 0},
      {"acosh2sum", [](RoutineSteps& s) { X::emitAcoshTwoSum(s, 2); }, 74, 0},
      {"atanh2sum", [](RoutineSteps& s) { X::emitAtanhTwoSumConst(s, 17, 18, 16); }, 74, 0},
      {"cmpmask2", [](RoutineSteps& s) { X::emitCmpConstMask2(s, 3, 9, 0); }, 10, 0},
      {"select", [](RoutineSteps& s) { X::emitSelectY1IntoY0(s); }, 6, 0},
  };
  for (const StepSize& st : steps) {
    const std::vector<uint8_t> code = bytesOn(kRoutineBases.invHyperbolic, 8, st.emit);
    EXPECT_EQ(code.size(), st.bytes + st.divisions * divisionExtra()) << st.name;
    EXPECT_EQ(code.size(), bytesOn(0, 2, st.emit).size()) << st.name;
    EXPECT_EQ(code.size(), bytesOn(0x7FFFFFF, 0x3FFFFF, st.emit).size()) << st.name;
  }
  // The fixed encodings of the shared compare and select.
  EXPECT_EQ(bytesOn(5953, 8, [](RoutineSteps& s) { X::emitSelectY1IntoY0(s); }),
            (std::vector<uint8_t>{0xC4, 0xE3, 0x7D, 0x4B, 0xC1, 0x20}));
  EXPECT_EQ(bytesOn(5953, 8, [](RoutineSteps& s) { X::emitCmpConstMask2(s, 1, 3, 1); }),
            (std::vector<uint8_t>{0xC4, 0xE1, 0x75, 0xC2, 0x90, 0x68, 0xBA, 0x00, 0x00, 0x11}));
  EXPECT_EQ(bytesOn(5953, 8, [](RoutineSteps& s) { X::emitCmpConstMask2(s, 1, 3, 5); }).back(), 0x00);
}

struct RoutineSize {
  unsigned id;
  uint64_t bytes;
  unsigned divisions, roots;
};

const RoutineSize kRoutines[] = {
    {kMathAsinh, X::kAsinhRoutineBytes, 3, 1},
    {kMathAcosh, X::kAcoshRoutineBytes, 3, 2},
    {kMathAtanh, X::kAtanhRoutineBytes, 2, 0},
};

// Whole routines from prologue to ret, for both kinds.
TEST(X64JitInvHyp, RoutineSizes)
{
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(kind == 20 ? 2 : 8);
    for (const RoutineSize& r : kRoutines)
      EXPECT_EQ(proc.routineSize(r.id), r.bytes + r.divisions * divisionExtra())
          << "routine " << r.id << " kind " << int(kind);
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
}

// A frame whose slots would reach the division's rows is refused.
TEST(X64JitInvHyp, SlotsBelowTheDivisionRows)
{
  for (const RoutineSize& r : kRoutines) {
    JitCodeBuffer b;
    X64JitSteps s(X64RoutineFrame{&b, kRoutineBases.invHyperbolic, 8});
    EXPECT_EQ(-1, X::emitRoutineSteps(s, r.id, kRoutineBases, 8 + X::invhyp::kTopSlot)) << r.id;
    EXPECT_EQ(0u, b.length) << r.id;
    JitCodeBuffer c;
    X64JitSteps t(X64RoutineFrame{&c, kRoutineBases.invHyperbolic, 8});
    EXPECT_EQ(0, X::emitRoutineSteps(t, r.id, kRoutineBases, 8 + X::invhyp::kTopSlot + 1)) << r.id;
  }
}

// The call stub measures the routine first: a block whose row 25 would lie
// at 2^31 refuses the call with nothing appended; one row lower compiles.
TEST(X64JitInvHyp, PoolReachOfTheCall)
{
  setDivRoutineSlotsForKind(11);
  const uint64_t atLimit = ((uint64_t(1) << 31) - X::invhyp::kPoolBytes) / 8;
  for (const RoutineSize& r : kRoutines)
    for (uint64_t block : {atLimit, atLimit - 1}) {
      BinX64F64 p(11);
      p.bases = kRoutineBases;
      p.bases.invHyperbolic = block;
      p.setScratchSlot(8);
      p.beginKernel("k");
      if (r.id == kMathAsinh) p.emitAsinh(6, 7);
      else if (r.id == kMathAcosh) p.emitAcosh(6, 7);
      else p.emitAtanh(6, 7);
      EXPECT_EQ(p.unsupported != 0, block == atLimit) << "routine " << r.id;
      if (block == atLimit) EXPECT_EQ(p.code.length, 0u) << "routine " << r.id;
    }
}

unsigned count(const std::vector<std::string>& dis, const char* mnemonic)
{
  unsigned n = 0;
  for (const std::string& d : dis) n += d.compare(0, std::string(mnemonic).size() + 1, std::string(mnemonic) + " ") == 0;
  return n;
}

// The bodies through objdump: every instruction decodes, uses ymm0-ymm5
// and memory at [rax + disp32] (the family's rows 1-25) or [rcx + disp32]
// (slots 0-20 of the frame); three, three and two divisions, one, two and
// no square root.
TEST(X64JitInvHyp, BodiesThroughTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  if (divlessEnabled()) GTEST_SKIP() << "the divisions are counted with the divide instruction";
  const uint64_t block = kRoutineBases.invHyperbolic, scratch = 8;
  for (const RoutineSize& r : kRoutines) {
    const std::vector<uint8_t> code = bytesOn(block, scratch, [&](RoutineSteps& s) {
      EXPECT_EQ(0, X::emitRoutineSteps(s, r.id, kRoutineBases, 232));
    });
    const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
    ASSERT_FALSE(dis.empty());
    EXPECT_EQ(count(dis, "vdivpd"), r.divisions) << r.id;
    EXPECT_EQ(count(dis, "vsqrtpd"), r.roots) << r.id;
    for (const std::string& d : dis) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      for (unsigned y = 6; y < 16; ++y)
        EXPECT_EQ(d.find("ymm" + std::to_string(y)), std::string::npos) << r.id << ": " << d;
      const size_t open = d.find('[');
      if (open == std::string::npos) continue;
      const bool pool = d.compare(open, 5, "[rax+") == 0, slot = d.compare(open, 5, "[rcx+") == 0;
      ASSERT_TRUE(pool || slot) << d;
      const uint64_t disp = std::stoull(d.substr(open + 5), nullptr, 16);
      if (pool) {
        EXPECT_GE(disp, 8 * block + 32) << d;
        EXPECT_LE(disp, 8 * block + 32 * 25) << d;
      } else {
        EXPECT_GE(disp, 32 * scratch) << d;
        EXPECT_LE(disp, 32 * (scratch + X::invhyp::kTopSlot)) << d;
      }
    }
  }
}

TEST(X64JitInvHyp, DivideFreeSizesInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "X64JitInvHyp.*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
