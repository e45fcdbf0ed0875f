// The atan, asin and acos routines of the x86 JITs at the machine-code
// level: the sizes of their double-double steps, cores and routines (with
// the divide-free switch as this process has it; the other mode runs in a
// child process), and the cores read back from the disassembler: their one
// division, the registers and memory operands they may touch. The results
// against the interpreter's lane math are checked by the routine harness
// of x64jit_routines_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/routines_itrig.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"

using namespace vorxNG;
using namespace vorxNG::processor;

namespace {

std::vector<uint8_t> emitted(uint64_t scratch, const std::function<void(RoutineSteps&)>& emit)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, kRoutineBases.atan, scratch});
  emit(s);
  EXPECT_TRUE(s.ok());
  return std::vector<uint8_t>(b.data, b.data + b.length);
}

uint64_t divideExtra() { return divlessEnabled() ? X64Jit::kInvTrigDivFreeExtraBytes : 0; }

TEST(X64JitInvTrig, StepAndCoreSizes)
{
  setDivRoutineSlotsForKind(11);
  const struct {
    const char* name;
    std::function<void(RoutineSteps&)> emit;
    uint64_t bytes;
  } steps[] = {
      {"dd product", [](RoutineSteps& s) { X64Jit::emitAtanDdMulDd(s, 15, 16, 6, 7, 8, 15); }, 83},
      {"dd sum", [](RoutineSteps& s) { X64Jit::emitAtanDdAdd(s, 5, 6, 24, 25); }, 79},
      {"dd difference", [](RoutineSteps& s) { X64Jit::emitAcosDdSub(s, 5, 6, 7, 8, 13, 14); }, 79},
      {"dd select", [](RoutineSteps& s) { X64Jit::emitAcosSelectDd(s, 13, 14, 5, 6); }, 66},
      {"select into ymm0", [](RoutineSteps& s) { X64Jit::emitBlendvIntoY0(s, 1, 0); }, 6},
      {"atan core", [](RoutineSteps& s) { X64Jit::emitAtanCore(s); }, X64Jit::kAtanCoreBytes + divideExtra()},
      {"asin/acos core", [](RoutineSteps& s) { X64Jit::emitAsinAcosCore(s); },
       X64Jit::kAsinAcosCoreBytes + divideExtra()},
  };
  for (const auto& st : steps) {
    const std::vector<uint8_t> at8 = emitted(8, st.emit);
    EXPECT_EQ(at8.size(), st.bytes) << st.name;
    // Every displacement has four bytes: the length does not depend on the
    // scratch index, and two emissions are the same bytes.
    EXPECT_EQ(emitted(0, st.emit).size(), st.bytes) << st.name;
    EXPECT_EQ(emitted(8, st.emit), at8) << st.name;
  }
  // vblendvpd ymm0, ymm1, ymm0, ymm2.
  EXPECT_EQ(emitted(8, [](RoutineSteps& s) { X64Jit::emitBlendvIntoY0(s, 1, 0); }),
            (std::vector<uint8_t>{0xC4, 0xE3, 0x75, 0x4B, 0xC0, 0x20}));
}

TEST(X64JitInvTrig, RoutineSizesForBothKinds)
{
  const struct {
    unsigned id;
    uint64_t bytes;
  } routines[] = {{kMathAtan, X64Jit::kAtanRoutineBytes},
                  {kMathAsin, X64Jit::kAsinRoutineBytes},
                  {kMathAcos, X64Jit::kAcosRoutineBytes}};
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    for (const auto& r : routines)
      EXPECT_EQ(proc.routineSize(r.id), r.bytes + divideExtra()) << "routine " << r.id << " kind " << int(kind);
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
  // The all-ones row the NaN results are taken from.
  const double* t = transcConstTablePointer() + X64Jit::invTrigOnesSlot(kRoutineBases);
  for (int l = 0; l < 4; ++l) {
    uint64_t bits;
    std::memcpy(&bits, &t[l], 8);
    EXPECT_EQ(bits, ~uint64_t(0)) << "lane " << l;
  }
}

// The call stubs refuse, appending nothing, when the highest pool row (48)
// or scratch slot (27) would leave the 31-bit displacements, or the slots
// would reach the division's rows; one row less is accepted.
TEST(X64JitInvTrig, ReachRefusalsAppendNothing)
{
  setDivRoutineSlotsForKind(11);
  auto call = [](BinX64F64& p, unsigned id) {
    p.beginKernel("k");
    const uint64_t before = p.code.length;
    if (id == kMathAtan) p.emitAtan(6, 7);
    else if (id == kMathAsin) p.emitAsin(6, 7);
    else p.emitAcos(6, 7);
    return p.code.length - before;
  };
  for (unsigned id : {kMathAtan, kMathAsin, kMathAcos}) {
    const uint64_t farBlock = ((uint64_t(1) << 31) - 1536) / 8;
    const uint64_t farScratch = ((uint64_t(1) << 31) - 864) / 32;
    for (int near = 0; near < 2; ++near) {
      BinX64F64 pool(11), rows(11), low(11);
      pool.bases = rows.bases = low.bases = kRoutineBases;
      pool.setScratchSlot(8);
      low.setScratchSlot(8);
      pool.bases.atan = farBlock - uint64_t(near);
      rows.scratchIndex = farScratch - uint64_t(near);
      // 232 is the first divide row of kind 11.
      low.scratchIndex = 232 - 27 - uint64_t(near);
      for (BinX64F64* p : {&pool, &rows, &low}) {
        const uint64_t appended = call(*p, id);
        if (near && p != &rows) {
          EXPECT_FALSE(p->unsupported) << "routine " << id;
        } else if (!near) {
          EXPECT_TRUE(p->unsupported) << "routine " << id;
          EXPECT_EQ(appended, 0u) << "routine " << id;
        }
      }
    }
  }
  BinX64F64 single(12);
  single.bases = kRoutineBases;
  EXPECT_EQ(call(single, kMathAtan), 0u);
  EXPECT_TRUE(single.unsupported);
}

// Each core read back: the stated number of instructions, one vdivpd of
// ymm0 by ymm1 (none under the divide-free switch), ymm0-ymm5 only, and
// memory through rax and rcx only.
TEST(X64JitInvTrig, CoresReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  setDivRoutineSlotsForKind(11);
  const struct {
    const char* name;
    void (*emit)(RoutineSteps&);
    size_t instructions;
  } cores[] = {{"atan", X64Jit::emitAtanCore, 139}, {"asin/acos", X64Jit::emitAsinAcosCore, 116}};
  for (const auto& c : cores) {
    const std::vector<uint8_t> code = emitted(8, c.emit);
    const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
    if (!divlessEnabled()) EXPECT_EQ(dis.size(), c.instructions) << c.name;
    int divides = 0;
    for (const std::string& d : dis) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      if (d.compare(0, 6, "vdivpd") == 0) {
        EXPECT_EQ(d, "vdivpd ymm0,ymm0,ymm1") << c.name;
        ++divides;
      }
      for (int r = 6; r < 16; ++r)
        EXPECT_EQ(d.find("ymm" + std::to_string(r)), std::string::npos) << c.name << ": " << d;
      const size_t open = d.find('[');
      if (open != std::string::npos)
        EXPECT_TRUE(d.compare(open, 5, "[rax+") == 0 || d.compare(open, 5, "[rcx+") == 0) << c.name << ": " << d;
    }
    EXPECT_EQ(divides, divlessEnabled() ? 0 : 1) << c.name;
  }
}

// One description, two instruction sets: the EVEX body is the VEX body
// instruction for instruction, with the AVX-512 forms of blends, mask
// unions, bit operations and constant loads, and the same registers.
TEST(X64JitInvTrig, Avx512BodiesAreTheTwinsOfTheVexBodies)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  // (The divide-free division has forms of its own on each set.)
  if (divlessEnabled()) GTEST_SKIP() << "the bodies hold the divide-free division";
  setDivRoutineSlotsForKind(11);
  auto canonical = [](std::string d, bool evex) {
    if (d.compare(0, 7, "{evex} ") == 0) d.erase(0, 7);
    std::string m = d.substr(0, d.find(' '));
    if (m == "vbroadcastsd") m = "vmovupd";
    if (m == "vblendmpd") m = "vblendvpd";
    if (m == "korw") m = "vorpd";
    if (m == "vpandq") m = "vpand";
    if (m == "vpxorq") m = "vxorpd";
    // The register numbers in operand order (masks are k2/k3 or ymm2/ymm3).
    std::vector<std::string> regs;
    for (size_t at = 0; at < d.size(); ++at) {
      const bool vec = d.compare(at, 3, evex ? "zmm" : "ymm") == 0;
      const bool mask = evex && d[at] == 'k' && at + 1 < d.size() && std::isdigit(static_cast<unsigned char>(d[at + 1]));
      if (!vec && !mask) continue;
      at += vec ? 3 : 1;
      std::string r;
      while (at < d.size() && std::isdigit(static_cast<unsigned char>(d[at]))) r += d[at++];
      regs.push_back(r);
    }
    // vblendvpd names its mask last, vblendmpd second.
    if (evex && m == "vblendvpd" && regs.size() == 4) std::rotate(regs.begin() + 1, regs.begin() + 2, regs.end());
    for (const std::string& r : regs) m += " " + r;
    return m;
  };
  const struct {
    const char* name;
    void (*emit)(RoutineSteps&, uint64_t);
  } bodies[] = {{"atan", X64Jit::emit_atan_body}, {"asin", X64Jit::emit_asin_body}, {"acos", X64Jit::emit_acos_body}};
  for (const auto& b : bodies) {
    const uint64_t ones = X64Jit::invTrigOnesSlot(kRoutineBases);
    const std::vector<uint8_t> vex = emitted(8, [&](RoutineSteps& s) { b.emit(s, ones); });
    JitCodeBuffer zb;
    Avx512JitSteps z(Avx512RoutineFrame{&zb, kRoutineBases.atan, 8});
    b.emit(z, ones);
    ASSERT_TRUE(z.ok()) << b.name;
    const std::vector<std::string> y = testdis::disassemble(vex.data(), vex.size());
    const std::vector<std::string> e = testdis::disassemble(zb.data, zb.length);
    ASSERT_EQ(y.size(), e.size()) << b.name;
    for (size_t i = 0; i < y.size(); ++i)
      EXPECT_EQ(canonical(y[i], false), canonical(e[i], true)) << b.name << " " << i << ": " << y[i] << " / " << e[i];
  }
}

TEST(X64JitInvTrig, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "X64JitInvTrig.*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
