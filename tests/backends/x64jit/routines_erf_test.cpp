// The erf and erfc steps and bodies: the sizes of every step on the VEX and
// the EVEX step layer, encodings read back from the disassembler, the pair
// steps, selections and exponential cores run on their own against the
// header's operations, the two bodies as instruction twins of each other,
// the routine and expansion sizes and the refusals of both JITs. The whole
// routines against the interpreter are in the routine harnesses of each
// JIT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/routines_erf.h"
#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_steps.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/vorx_pack.h"
#include "support/routine_inputs.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::bitsOf;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::function<void(RoutineSteps&)> Step;

const uint64_t kErfBlock = kRoutineBases.erf;

Bytes emitted(bool evex, uint64_t block, uint64_t scratch, const Step& step)
{
  JitCodeBuffer b;
  bool ok;
  if (evex) {
    Avx512JitSteps s(Avx512RoutineFrame{&b, block, scratch});
    step(s);
    ok = s.ok();
  } else {
    X64JitSteps s(X64RoutineFrame{&b, block, scratch});
    step(s);
    ok = s.ok();
  }
  EXPECT_TRUE(ok);
  return Bytes(b.data, b.data + b.length);
}

struct StepSize {
  const char* name;
  Step step;
  uint64_t vex, evex;
};

// Every step's length on both layers, the same for any frame (all
// displacements take four bytes) and with any slot arguments.
TEST(ErfSteps, SizesOnBothStepLayers)
{
  using namespace X64Jit;
  const StepSize steps[] = {
      {"select coefficient", [](RoutineSteps& s) { emitErfSelectCoef(s, 7, 20); }, 52, 57},
      {"select pair", [](RoutineSteps& s) { emitErfSelectCoefPair(s, 2); }, 85, 93},
      {"erfc select", [](RoutineSteps& s) { emitErfcSelectConst(s, 9, 186); }, 120, 131},
      {"fma of slots", [](RoutineSteps& s) { emitFmaSlots(s, 4, 4, 2, 9); }, 41, 46},
      {"NaN mask", [](RoutineSteps& s) { emitIsNanY1ToY2(s); }, 6, 7},
      {"product with x", [](RoutineSteps& s) { emitErfDdMulSs(s, 2, 3, 1); }, 55, 62},
      {"pair times slot", [](RoutineSteps& s) { emitDdMulDs(s, 5, 6, 2, 3, 4); }, 69, 78},
      {"pair times pair", [](RoutineSteps& s) { emitErfcDdMulDd(s, 13, 14, 13, 14, 16, 17); }, 83, 94},
      {"pair square", [](RoutineSteps& s) { emitDdSqu(s, 17, 18, 17, 18); }, 65, 74},
      {"constant plus pair", [](RoutineSteps& s) { emitDdAddSd(s, 24, 25, 1, 21, 22); }, 65, 74},
      {"exact pair plus slot", [](RoutineSteps& s) { emitDdAdd2Ds(s, 21, 22, 21, 22, 26); }, 80, 92},
      {"exact pair plus pair", [](RoutineSteps& s) { emitErfcDdAdd2Dd(s, 5, 6, 5, 6, 9, 10); }, 94, 108},
      {"fast pair plus pair", [](RoutineSteps& s) { emitDdAddDd(s, 24, 25, 24, 25, 26, 27); }, 79, 90},
      {"erf core", [](RoutineSteps& s) { emitErfExpCore(s); }, kErfExpCoreBytes, 1085},
      {"erfc core", [](RoutineSteps& s) { emitErfcExpCore(s); }, kErfcExpCoreBytes, 1575},
  };
  for (const StepSize& z : steps)
    for (bool evex : {false, true}) {
      const Bytes a = emitted(evex, kErfBlock, 8, z.step);
      EXPECT_EQ(a.size(), evex ? z.evex : z.vex) << z.name << (evex ? " (EVEX)" : " (VEX)");
      EXPECT_EQ(emitted(evex, 0, 0, z.step).size(), a.size()) << z.name;
      EXPECT_EQ(emitted(evex, 1u << 20, 1u << 16, z.step).size(), a.size()) << z.name;
      EXPECT_EQ(emitted(evex, kErfBlock, 8, z.step), a) << z.name << ": the same bytes twice";
    }
}

// The shared compare, select and NaN steps by their bytes.
TEST(ErfSteps, CompareSelectAndNanEncodings)
{
  using namespace X64Jit;
  EXPECT_EQ(emitted(false, 0, 0, [](RoutineSteps& s) { emitIsNanY1ToY2(s); }),
            (Bytes{0xC4, 0xE1, 0x75, 0xC2, 0xD1, 0x03}));
  // vblendvpd ymm0, ymm_a, ymm_b, ymm2: ~a in vvvv, b in ModRM.rm.
  for (unsigned a : {0u, 5u, 15u})
    for (unsigned b : {0u, 1u, 7u})
      EXPECT_EQ(emitted(false, 0, 0, [&](RoutineSteps& s) { emitBlendvIntoY0(s, a, b); }),
                (Bytes{0xC4, 0xE3, uint8_t(0x05 | (~a & 15) << 3), 0x4B, uint8_t(0xC0 + b), 0x20}))
          << "a " << a << " b " << b;
  // Selector 0 GT_OQ, 1 LT_OQ, anything else EQ_OQ.
  const uint8_t predicate[] = {0x1E, 0x11, 0x00, 0x00, 0x00};
  const unsigned sel[] = {0, 1, 2, 3, 200};
  for (int i = 0; i < 5; ++i) {
    const Bytes b = emitted(false, kErfBlock, 8, [&](RoutineSteps& s) { emitCmpConstMask2(s, 3, 38, sel[i]); });
    ASSERT_EQ(b.size(), 10u);
    EXPECT_EQ(b.back(), predicate[i]) << "selector " << sel[i];
    const uint32_t disp = uint32_t(8 * kErfBlock + 32 * 38);
    EXPECT_EQ(Bytes(b.begin() + 5, b.begin() + 9),
              (Bytes{uint8_t(disp), uint8_t(disp >> 8), uint8_t(disp >> 16), uint8_t(disp >> 24)}));
  }
}

std::vector<std::string> disassembled(const Bytes& b) { return testdis::disassemble(b.data(), b.size()); }

// A selection and an exact pair sum read back as the instructions they
// stand for (erf block, scratch index 8).
TEST(ErfSteps, ReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  using namespace X64Jit;
  const std::vector<std::string> select = {
      "vmovupd ymm0,[rcx+0x120]",           "vcmpgt_oqpd ymm2,ymm0,[rax+0x1348]",
      "vmovupd ymm0,[rax+0x14a8]",          "vmovupd ymm1,[rax+0x1748]",
      "vblendvpd ymm0,ymm0,ymm1,ymm2",      "vmovupd [rcx+0x1e0],ymm0"};
  EXPECT_EQ(disassembled(emitted(false, kErfBlock, 8, [](RoutineSteps& s) { emitErfSelectCoef(s, 7, 3); })), select);
  const std::vector<std::string> sum = {
      "vmovupd ymm0,[rcx+0x1e0]", "vmovupd ymm1,[rcx+0x1a0]", "vaddpd ymm2,ymm0,ymm1",   "vsubpd ymm3,ymm2,ymm0",
      "vsubpd ymm4,ymm2,ymm3",    "vsubpd ymm4,ymm0,ymm4",    "vsubpd ymm5,ymm1,ymm3",   "vaddpd ymm4,ymm4,ymm5",
      "vmovupd ymm0,[rcx+0x200]", "vmovupd ymm1,[rcx+0x1c0]", "vaddpd ymm0,ymm0,ymm1",   "vaddpd ymm4,ymm4,ymm0",
      "vmovupd [rcx+0x260],ymm2", "vmovupd [rcx+0x280],ymm4"};
  EXPECT_EQ(disassembled(emitted(false, kErfBlock, 8,
                                 [](RoutineSteps& s) { emitErfcDdAdd2Dd(s, 11, 12, 7, 8, 5, 6); })),
            sum);
}

// The lane-mask branches of the step layer: each test and jump with its
// rel32 target (forward and backward) as the disassembler reads it on both
// JIT layers, the same branches as assembly text, and a branch to a label
// never placed (or a label placed twice) failing the steps.
TEST(RoutineBranches, MaskTestsAndJumpsOnEveryLayer)
{
  auto branches = [](RoutineSteps& s) {
    const unsigned back = s.newLabel(), ahead = s.newLabel();
    s.bindLabel(back);
    s.branchOnMask(2, AsmMaskTest::All, ahead, 3);
    s.branchOnMask(1, AsmMaskTest::NotAll, ahead, 0);
    s.branchOnMask(2, AsmMaskTest::None, back, 3);
    s.branchOnMask(3, AsmMaskTest::Any, ahead, 4);
    s.jump(ahead);
    s.bindLabel(ahead);
    s.jump(back);
  };
  if (testdis::haveObjdump()) {
    // VEX: vpcmpeqq and vtestpd 5 bytes each, jcc 6, jmp 5; the label ahead
    // at 59.
    EXPECT_EQ(disassembled(emitted(false, 0, 0, branches)),
              (std::vector<std::string>{"vpcmpeqq ymm3,ymm3,ymm3", "vtestpd ymm2,ymm3", "jb 0x3b",
                                        "vpcmpeqq ymm0,ymm0,ymm0", "vtestpd ymm1,ymm0", "jae 0x3b",
                                        "vtestpd ymm2,ymm2", "je 0x0", "vtestpd ymm3,ymm3", "jne 0x3b",
                                        "jmp 0x3b", "jmp 0x0"}));
    // EVEX: kortestb 4 bytes; the label ahead at 45.
    EXPECT_EQ(disassembled(emitted(true, 0, 0, branches)),
              (std::vector<std::string>{"kortestb k2,k2", "jb 0x2d", "kortestb k1,k1", "jae 0x2d", "kortestb k2,k2",
                                        "je 0x0", "kortestb k3,k3", "jne 0x2d", "jmp 0x2d", "jmp 0x0"}));
  }
  const char* const text[2] = {
      "9000:\n    vpcmpeqq ymm3, ymm3, ymm3\n    vtestpd ymm2, ymm3\n    jb 9001f\n"
      "    vpcmpeqq ymm0, ymm0, ymm0\n    vtestpd ymm1, ymm0\n    jae 9001f\n"
      "    vtestpd ymm2, ymm2\n    je 9000b\n    vtestpd ymm3, ymm3\n    jne 9001f\n"
      "    jmp 9001f\n9001:\n    jmp 9000b\n",
      "9000:\n    kortestb k2, k2\n    jb 9001f\n    kortestb k1, k1\n    jae 9001f\n"
      "    kortestb k2, k2\n    je 9000b\n    kortestb k3, k3\n    jne 9001f\n"
      "    jmp 9001f\n9001:\n    jmp 9000b\n"};
  for (bool avx512 : {false, true}) {
    TextBuffer t;
    t.init();
    AsmSteps s(AsmRoutineFrame{&t, 0, 0}, avx512);
    branches(s);
    EXPECT_EQ(std::string(t.data, t.length), text[avx512]) << (avx512 ? "AVX-512" : "AVX2");
    t.destroy();
  }
  for (bool evex : {false, true}) {
    JitCodeBuffer b;
    auto check = [&](const Step& step) {
      if (evex) {
        Avx512JitSteps s(Avx512RoutineFrame{&b, 0, 0});
        step(s);
        return s.ok();
      }
      X64JitSteps s(X64RoutineFrame{&b, 0, 0});
      step(s);
      return s.ok();
    };
    EXPECT_FALSE(check([](RoutineSteps& s) { s.jump(s.newLabel()); })) << "a label never placed";
    EXPECT_FALSE(check([](RoutineSteps& s) {
      const unsigned l = s.newLabel();
      s.bindLabel(l);
      s.bindLabel(l);
    })) << "a label placed twice";
    // On AVX2 the all-ones scratch register must not be the mask.
    EXPECT_EQ(check([](RoutineSteps& s) {
                const unsigned l = s.newLabel();
                s.branchOnMask(2, AsmMaskTest::All, l, 2);
                s.bindLabel(l);
              }),
              evex);
  }
}

// The mnemonic of a line, with the EVEX twin's spellings mapped onto the
// VEX ones: pool rows loaded by broadcast, masked blends, the bitwise forms
// and, in the divide-free division, the mask operations on k registers.
std::string twinMnemonic(const std::string& line)
{
  std::string d = line;
  if (d.compare(0, 7, "{evex} ") == 0) d.erase(0, 7);
  std::string m = d.substr(0, d.find(' '));
  if (m == "vbroadcastsd") m = "vmovupd";
  if (m == "vblendmpd") m = "vblendvpd";
  if (m == "vpxorq") m = "vxorpd";
  if (m == "vpandq") m = "vpand";
  if (m == "vporq" || m == "korw") m = "vorpd";
  if (m == "kandw") m = "vandpd";
  if (m == "kortestb") m = "vtestpd";
  return m;
}

// True when the line names ymm6-ymm31 or zmm6-zmm31.
bool namesRegisterAbove5(const std::string& d)
{
  for (size_t at = d.find("mm"); at != std::string::npos; at = d.find("mm", at + 2)) {
    size_t e = at + 2;
    unsigned n = 0;
    while (e < d.size() && d[e] >= '0' && d[e] <= '9') n = 10 * n + unsigned(d[e++] - '0');
    if (e > at + 2 && n > 5) return true;
  }
  return false;
}

struct Body {
  const char* name;
  void (*emit)(RoutineSteps&);
  uint64_t vex, evex;  // body bytes with vdivpd
  unsigned divisions;
};

// The all-ones register of the AVX2 form of an all-lanes test
// (vpcmpeqq ymm_s, ymm_s, ymm_s), which the AVX-512 form does without.
bool allOnesOfATest(const std::string& d)
{
  if (d.compare(0, 9, "vpcmpeqq ") != 0) return false;
  const std::string r = d.substr(9, d.find(',') - 9);
  return d == "vpcmpeqq " + r + "," + r + "," + r;
}

// The bodies on both layers: instruction for instruction the same
// sequence (but the AVX2 all-ones register of a branch), registers 0-5 and
// mask 2 only, memory through rax and rcx, one divide instruction per body
// that divides (none under the divide-free switch), and the sizes.
TEST(ErfBodies, TwinsOnBothLayersAndTheirSizes)
{
  setDivRoutineSlots(5953, 232, 253);
  const bool divless = divlessEnabled() != 0;
  // The mixed bodies, and the dispatches: the regime tests, then the body
  // of each regime and the mixed one.
  const Body bodies[] = {{"erf", X64Jit::emit_erf_body, 4647, 5203, 1},
                         {"erfc", X64Jit::emit_erfc_body, 6788, 7543, 1},
                         {"erf dispatch", X64Jit::emit_erf_dispatch, 7289, 8197, 2},
                         {"erfc dispatch", X64Jit::emit_erfc_dispatch, 11703, 13111, 3}};
  for (const Body& b : bodies) {
    const Bytes vex = emitted(false, kErfBlock, 8, b.emit), evex = emitted(true, kErfBlock, 8, b.emit);
    EXPECT_EQ(vex.size(), b.vex + (divless ? b.divisions * (X64Jit::kDivInRoutineBytes - 5) : 0)) << b.name;
    EXPECT_EQ(evex.size(), b.evex + (divless ? b.divisions * (Avx512Jit::kDivInRoutineBytes - 6) : 0)) << b.name;
    EXPECT_EQ(emitted(false, kErfBlock, 2, b.emit).size(), vex.size()) << b.name << ": kind 20's scratch index";
    if (!testdis::haveObjdump()) continue;
    std::vector<std::string> v = disassembled(vex);
    const std::vector<std::string> e = disassembled(evex);
    v.erase(std::remove_if(v.begin(), v.end(), allOnesOfATest), v.end());
    ASSERT_EQ(v.size(), e.size()) << b.name;
    unsigned divides = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(twinMnemonic(v[i]), twinMnemonic(e[i])) << b.name << " instruction " << i << ": " << v[i] << " / " << e[i];
      for (const std::string* d : {static_cast<const std::string*>(&v[i]), &e[i]}) {
        EXPECT_EQ(d->find("(bad)"), std::string::npos) << *d;
        EXPECT_FALSE(namesRegisterAbove5(*d)) << b.name << ": " << *d;
        for (const char* other : {"k1", "k4", "k5", "k6", "k7"})
          EXPECT_EQ(d->find(other), std::string::npos) << b.name << ": " << *d;
        if (!divless) EXPECT_EQ(d->find("k3"), std::string::npos) << *d;
        const size_t open = d->find('[');
        if (open != std::string::npos)
          EXPECT_TRUE(d->compare(open, 4, "[rax") == 0 || d->compare(open, 4, "[rcx") == 0) << *d;
      }
      if (v[i].find("div") != std::string::npos) ++divides;
    }
    EXPECT_EQ(divides, divless ? 0u : b.divisions) << b.name;
  }
}

// The x86-64 JIT's routines with their prologue and return, for both f64
// kinds, and the reach of the erf/erfc block: the stub refuses before it
// writes anything.
TEST(ErfBodies, X64RoutineSizesAndReach)
{
  const bool divless = divlessEnabled() != 0;
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    EXPECT_EQ(proc.routineSize(kMathErf), divless ? X64Jit::kErfRoutineDivFreeBytes : X64Jit::kErfRoutineBytes)
        << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathErfc), divless ? X64Jit::kErfcRoutineDivFreeBytes : X64Jit::kErfcRoutineBytes)
        << "kind " << int(kind);
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
  for (unsigned id : {kMathErf, kMathErfc}) {
    BinX64F64 far(11);
    far.bases = kRoutineBases;
    far.setScratchSlot(8);
    far.bases.erf = ((uint64_t(1) << 31) - 6176) / 8;
    far.beginKernel("k");
    if (id == kMathErf) far.emitErf(6, 7);
    else far.emitErfc(6, 7);
    EXPECT_TRUE(far.unsupported) << id;
    EXPECT_EQ(far.code.length, 0u) << id;
    BinX64F64 nearBlock(11);
    nearBlock.bases = far.bases;
    nearBlock.bases.erf -= 1;
    nearBlock.setScratchSlot(8);
    nearBlock.beginKernel("k");
    if (id == kMathErf) nearBlock.emitErf(6, 7);
    else nearBlock.emitErfc(6, 7);
    EXPECT_FALSE(nearBlock.unsupported) << id;
  }
}

// The AVX-512 expansions: the base loads, the argument and result moves
// around the body; f32 and reverse kernels, the last pool row and the last
// slot at 2^31 (one row below passes) and, under the divide-free switch,
// slots that would meet the division's rows are refused with nothing
// appended.
TEST(ErfBodies, Avx512ExpansionSizesAndRefusals)
{
  setDivRoutineSlots(5953, 232, 253);
  const bool divless = divlessEnabled() != 0;
  const struct {
    bool complement;
    uint64_t body, lastSlot;
    unsigned divisions;
  } cases[] = {{false, 8197, 27, 2}, {true, 13111, 23, 3}};
  auto emit = [](BinX64Avx512F64& p, bool complement, unsigned d, unsigned a) {
    if (complement) p.emitErfc(d, a);
    else p.emitErf(d, a);
  };
  for (const auto& c : cases) {
    const uint64_t body = c.body + (divless ? c.divisions * (Avx512Jit::kDivInRoutineBytes - 6) : 0);
    const struct {
      unsigned d, a;
      uint64_t moves;
    } placements[] = {{0, 0, 0}, {9, 7, 12}, {0, 31, 6}, {31, 31, 12}};
    for (const auto& pl : placements) {
      BinX64Avx512F64 proc(19);
      proc.bases = kRoutineBases;
      emit(proc, c.complement, pl.d, pl.a);
      EXPECT_EQ(proc.unsupported, 0);
      EXPECT_EQ(proc.code.length, 8 + pl.moves + body) << c.complement << " zmm" << pl.d << " = f(zmm" << pl.a << ")";
    }
    const uint64_t blockLimit = ((uint64_t(1) << 31) - 6176) / 8;
    const uint64_t rowLimit = ((uint64_t(1) << 31) - 64 * c.lastSlot) / 64;
    BinX64Avx512F64 f32(25), rev(19), farPool(19), farRows(19), nearPool(19), nearRows(19), divRows(19);
    rev.bases = farPool.bases = farRows.bases = nearPool.bases = nearRows.bases = divRows.bases = kRoutineBases;
    rev.reverseMode = 1;
    farPool.bases.erf = blockLimit;
    nearPool.bases.erf = blockLimit - 1;
    farRows.bases.firstScratchRow = rowLimit;
    nearRows.bases.firstScratchRow = rowLimit - 1;
    divRows.bases.firstScratchRow = 232 - c.lastSlot;
    // Reverse kernels get the same expansion.
    emit(rev, c.complement, 1, 2);
    EXPECT_EQ(rev.unsupported, 0) << c.complement;
    for (BinX64Avx512F64* q : {&f32, &farPool, &farRows, &divRows}) {
      emit(*q, c.complement, 1, 2);
      const bool refused = q != &divRows || divless;
      EXPECT_EQ(q->unsupported, refused ? 1 : 0) << c.complement;
      if (refused) EXPECT_EQ(q->code.length, 0u) << c.complement;
    }
    for (BinX64Avx512F64* q : {&nearPool, &nearRows}) {
      emit(*q, c.complement, 1, 2);
      EXPECT_EQ(q->unsupported, 0) << c.complement;
    }
    BinX64Avx512F64 belowDiv(19);
    belowDiv.bases = kRoutineBases;
    belowDiv.bases.firstScratchRow = 231 - c.lastSlot;
    emit(belowDiv, c.complement, 1, 2);
    EXPECT_EQ(belowDiv.unsupported, 0) << c.complement;
  }
}

// ---------------------------------------------------------------------------
// Steps run on their own: the prologue, one step and a return, over scratch
// slots 0-31 (four lanes each) at scratch index 8, against the header's
// double-double operations lane by lane.
// ---------------------------------------------------------------------------

typedef void (*StepFn)(void* const* v);

struct StepRun {
  CompiledKernel record;
  StepFn fn = nullptr;
  ~StepRun() { record.destroy(); }
};

bool buildStep(StepRun& r, const Step& step)
{
  JitCodeBuffer c;
  c.append(X64Jit::kRoutinePrologue, sizeof X64Jit::kRoutinePrologue);
  X64JitSteps s(X64RoutineFrame{&c, kErfBlock, 8});
  step(s);
  vexNone(c, kVzeroupper);
  gprRet(c);
  if (!s.ok()) return false;
  r.record.kind = 11;
  std::snprintf(r.record.name, sizeof r.record.name, "vorxng_erf_step");
  r.record.code = c.take(&r.record.codeLength);
  if (!install(r.record)) return false;
  r.fn = reinterpret_cast<StepFn>(r.record.entry);
  return true;
}

// Scratch slots 0-31 of a step run; slot s lane l.
struct Slots {
  std::vector<double> rows = std::vector<double>(4 * (8 + 32), 0.0);
  double& at(unsigned s, unsigned l) { return rows[4 * (8 + s) + l]; }
  void run(const StepRun& r)
  {
    void* v[16] = {};
    v[4] = const_cast<double*>(transcConstTablePointer());
    v[12] = rows.data();
    r.fn(v);
  }
};

typedef VorxDD<ScalarPack> DD;
ScalarPack sp(double x) { return ScalarPack::set1(x); }
DD dd(double hi, double lo) { return vorx_dd(sp(hi), sp(lo)); }

struct PairStep {
  const char* name;
  Step step;
  // The header's operation on slots 2-6 (pairs (2, 3) and (5, 6), plain 4;
  // x = slot 1), giving the pair expected in slots 10 and 11.
  std::function<DD(double x, double a, double b, double c, double d, double e)> ref;
};

TEST(ErfSteps, PairStepsGiveTheHeadersBits)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  using namespace X64Jit;
  const PairStep steps[] = {
      {"two-product with x", [](RoutineSteps& s) { emitErfDdMulSs(s, 10, 11, 2); },
       [](double x, double a, double, double, double, double) { return vorx_dd_mul_ss(sp(a), sp(x)); }},
      {"pair times slot", [](RoutineSteps& s) { emitDdMulDs(s, 10, 11, 2, 3, 4); },
       [](double, double a, double b, double c, double, double) { return vorx_dd_mul_ds(dd(a, b), sp(c)); }},
      {"pair times pair", [](RoutineSteps& s) { emitErfcDdMulDd(s, 10, 11, 2, 3, 5, 6); },
       [](double, double a, double b, double, double d, double e) { return vorx_dd_mul_dd(dd(a, b), dd(d, e)); }},
      {"pair square", [](RoutineSteps& s) { emitDdSqu(s, 10, 11, 2, 3); },
       [](double, double a, double b, double, double, double) { return vorx_dd_squ(dd(a, b)); }},
      {"one plus pair", [](RoutineSteps& s) { emitDdAddSd(s, 10, 11, 1, 2, 3); },
       [](double, double a, double b, double, double, double) { return vorx_dd_add_sd(sp(1.0), dd(a, b)); }},
      {"exact pair plus slot", [](RoutineSteps& s) { emitDdAdd2Ds(s, 10, 11, 2, 3, 4); },
       [](double, double a, double b, double c, double, double) { return vorx_dd_add2_ds(dd(a, b), sp(c)); }},
      {"exact slot plus pair", [](RoutineSteps& s) { emitDdAdd2Ds(s, 10, 11, 4, 3, 2); },
       [](double, double a, double b, double c, double, double) { return vorx_dd_add2_sd(sp(c), dd(a, b)); }},
      {"exact pair plus pair", [](RoutineSteps& s) { emitErfcDdAdd2Dd(s, 10, 11, 2, 3, 5, 6); },
       [](double, double a, double b, double, double d, double e) { return vorx_dd_add2_dd(dd(a, b), dd(d, e)); }},
      {"fast pair plus pair", [](RoutineSteps& s) { emitDdAddDd(s, 10, 11, 2, 3, 5, 6); },
       [](double, double a, double b, double, double d, double e) { return vorx_dd_add_dd(dd(a, b), dd(d, e)); }},
      {"fused slots", [](RoutineSteps& s) { emitFmaSlots(s, 10, 2, 4, 5); },
       [](double, double a, double, double c, double d, double) { return dd(std::fma(a, c, d), 0.0); }},
      // In place: the result pair is an operand pair.
      {"exact sum in place", [](RoutineSteps& s) { emitDdAdd2Ds(s, 2, 3, 2, 3, 4); emitFmaSlots(s, 10, 2, 7, 0);
                                                   emitFmaSlots(s, 11, 3, 7, 0); },
       [](double, double a, double b, double c, double, double) { return vorx_dd_add2_ds(dd(a, b), sp(c)); }},
      {"square in place", [](RoutineSteps& s) { emitDdSqu(s, 2, 3, 2, 3); emitFmaSlots(s, 10, 2, 7, 0);
                                                emitFmaSlots(s, 11, 3, 7, 0); },
       [](double, double a, double b, double, double, double) { return vorx_dd_squ(dd(a, b)); }},
  };
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto value = [&](int spread) { return unit(rng) * std::ldexp(1.0, int(rng() % (2 * spread + 1)) - spread); };
  for (const PairStep& z : steps) {
    StepRun r;
    ASSERT_TRUE(buildStep(r, z.step)) << z.name;
    Slots sl;
    uint64_t bad = 0;
    for (int round = 0; round < 400; ++round) {
      double in[4][7];
      for (unsigned l = 0; l < 4; ++l) {
        const double hi = value(round < 200 ? 4 : 60), other = value(round < 200 ? 4 : 60);
        // Pairs with low words below half an ulp of their high words, and
        // the stated ones: 1 + 2^-60 in both orders, and (1, 2^-60) +
        // (2^-80, 2^-140).
        double v[7] = {0.0, value(3), hi, hi * 0x1p-54 * unit(rng), value(8), other, other * 0x1p-54 * unit(rng)};
        if (round == 0) {
          const double w[7] = {0.0, 1.0, l % 2 ? 0x1p-60 : 1.0, 0.0, l % 2 ? 1.0 : 0x1p-60, 0x1p-80, 0x1p-140};
          std::memcpy(v, w, sizeof v);
          if (l >= 2) v[3] = 0x1p-60;
        }
        for (unsigned k = 0; k < 7; ++k) sl.at(k, l) = in[l][k] = v[k];
        sl.at(7, l) = 1.0;
      }
      sl.run(r);
      for (unsigned l = 0; l < 4; ++l) {
        const DD want = z.ref(in[l][1], in[l][2], in[l][3], in[l][4], in[l][5], in[l][6]);
        if (bitsOf(sl.at(10, l)) == bitsOf(want.x.v) && bitsOf(sl.at(11, l)) == bitsOf(want.y.v)) continue;
        if (++bad <= 3)
          ADD_FAILURE() << z.name << ": (" << in[l][2] << ", " << in[l][3] << ") with " << in[l][4] << " gives ("
                        << sl.at(10, l) << ", " << sl.at(11, l) << "), the header (" << want.x.v << ", " << want.y.v
                        << ")";
      }
    }
    EXPECT_EQ(bad, 0u) << z.name;
  }
}

// The exponential cores against the header's expk and expk2 over finite
// double-double arguments of their range, the clamp below -1000 included.
TEST(ErfSteps, ExponentialCoresGiveTheHeadersBits)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  StepRun erfCore, erfcCore;
  ASSERT_TRUE(buildStep(erfCore, [](RoutineSteps& s) { X64Jit::emitErfExpCore(s); }));
  ASSERT_TRUE(buildStep(erfcCore, [](RoutineSteps& s) { X64Jit::emitErfcExpCore(s); }));
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> range(-1020.0, 40.0), unit(-1.0, 1.0);
  const double fixed[] = {0.0, -0.0, -1000.0, std::nextafter(-1000.0, -2000.0), -708.4, -745.1, 1e-20, -1.0};
  uint64_t bad = 0;
  for (int round = 0; round < 1500; ++round) {
    Slots a, b;
    double hi[4], lo[4];
    for (unsigned l = 0; l < 4; ++l) {
      hi[l] = round < 2 ? fixed[4 * round + l] : range(rng) * (round % 3 ? 1.0 : 0.01);
      lo[l] = hi[l] * 0x1p-54 * unit(rng);
      a.at(15, l) = hi[l];
      a.at(16, l) = lo[l];
      b.at(7, l) = hi[l];
      b.at(8, l) = lo[l];
    }
    a.run(erfCore);
    b.run(erfcCore);
    for (unsigned l = 0; l < 4; ++l) {
      const double want = vorx_expk(dd(hi[l], lo[l])).v;
      const DD want2 = vorx_expk2(dd(hi[l], lo[l]));
      const bool same = bitsOf(a.at(19, l)) == bitsOf(want) && bitsOf(b.at(13, l)) == bitsOf(want2.x.v) &&
                        bitsOf(b.at(14, l)) == bitsOf(want2.y.v);
      if (!same && ++bad <= 3)
        ADD_FAILURE() << "e^(" << hi[l] << ", " << lo[l] << "): " << a.at(19, l) << " / (" << b.at(13, l) << ", "
                      << b.at(14, l) << "), the header " << want << " / (" << want2.x.v << ", " << want2.y.v << ")";
    }
  }
  EXPECT_EQ(bad, 0u);
}

// The selections at their thresholds: 2.5 and NaN take erf's first set,
// just above 2.5 the second; erfc's four sets change at 1, 2.2 and 4.2
// (each edge belongs to the interval above it), NaN takes the last.
TEST(ErfSteps, SelectionsAtTheirThresholds)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  StepRun r;
  ASSERT_TRUE(buildStep(r, [](RoutineSteps& s) {
    X64Jit::emitErfSelectCoef(s, 20, 5);
    X64Jit::emitErfSelectCoefPair(s, 1);
    X64Jit::emitErfcSelectConst(s, 21, 102);
  }));
  const double nan = std::nan(""), t = 0;
  const double* pool = transcConstTablePointer() + kErfBlock;
  const struct {
    double x;
    unsigned erfSet, erfcSet;
  } cases[] = {{0.5, 0, 0}, {std::nextafter(1.0, t), 0, 0}, {1.0, 0, 1}, {std::nextafter(2.2, t), 0, 1},
               {2.2, 0, 2}, {2.5, 0, 2}, {std::nextafter(2.5, 3.0), 1, 2}, {std::nextafter(4.2, t), 1, 2},
               {4.2, 1, 3}, {30.0, 1, 3}, {HUGE_VAL, 1, 3}, {nan, 0, 3}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i += 4) {
    Slots sl;
    for (unsigned l = 0; l < 4; ++l) sl.at(1, l) = cases[i + l].x;
    sl.run(r);
    for (unsigned l = 0; l < 4; ++l) {
      const auto& c = cases[i + l];
      EXPECT_EQ(sl.at(20, l), pool[4 * (c.erfSet ? 70 : 49)]) << c.x;
      EXPECT_EQ(sl.at(7, l), pool[4 * (c.erfSet ? 92 : 90)]) << c.x;
      EXPECT_EQ(sl.at(8, l), pool[4 * (c.erfSet ? 93 : 91)]) << c.x;
      EXPECT_EQ(sl.at(21, l), pool[4 * (102 + c.erfcSet)]) << c.x;
    }
  }
}

// The erf/erfc block holds four equal lanes in each of its 194 rows, and
// the rows of fixed meaning their bits.
TEST(ErfBodies, ConstantBlock)
{
  const double* t = transcConstTablePointer() + kErfBlock;
  const struct {
    unsigned row;
    uint64_t bits;
  } rows[] = {{0, 0},
              {1, 0x3FF0000000000000},
              {2, 0x3FE0000000000000},
              {3, 0x4000000000000000},
              {4, 0x8000000000000000},
              {5, 0x7FFFFFFFFFFFFFFF},
              {6, 0x7FF0000000000000},
              {7, 0xFFFFFFFFFFFFFFFF},
              {8, 0x7FF8000000000000},
              {9, 0x4338000000000000},
              {10, 0x3FF71547652B82FE},
              {11, 0xBFE62E42FEFA3000},
              {12, 0xBD53DE6AF278ECE6},
              {13, 0x3FF},
              {14, 0xC08F400000000000},
              {15, 0x3FC5555555555555},
              {36, 0x4004000000000000},
              {37, 0x4018000000000000},
              {38, 0x3E45798EE2308C3A},
              {39, 0x3FF20DD750429B6D},
              {40, 0x3FF0000000000000},
              {41, 0x400199999999999A},
              {42, 0x4010CCCCCCCCCCCD},
              {43, 0x403B4CCCCCCCCCCD}};
  for (const auto& r : rows) {
    uint64_t b;
    std::memcpy(&b, &t[4 * r.row], 8);
    EXPECT_EQ(b, r.bits) << "row " << r.row;
  }
  for (unsigned k = 0; k < 194; ++k)
    for (unsigned l = 1; l < 4; ++l) EXPECT_EQ(0, std::memcmp(&t[4 * k], &t[4 * k + l], 8)) << "row " << k;
  // The first and last coefficients of each set.
  EXPECT_EQ(t[4 * 44], -2.083271002525222e-15);
  EXPECT_EQ(t[4 * 85], -0.1021557155453466);
  EXPECT_EQ(t[4 * 97], -5.532970751449011e-22);
  EXPECT_EQ(t[4 * 98], 6.801072401395386e-21);
  EXPECT_EQ(t[4 * 193], -2.3984352208056898e-17);
}

// The switch is read once per process: the sizes and refusals again with
// the divide-free division, in a child.
TEST(ErfBodies, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "ErfSteps.*:ErfBodies.*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
