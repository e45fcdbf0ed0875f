// The inline math of the AVX-512 JIT at the machine-code level: the EVEX
// step layer against the disassembler and its stated encodings, the exp
// expansion's size, protocol and refusals, and the expansion run on random,
// special and boundary arguments against the interpreter's AVX-512 lane
// math, bit for bit, with the registers outside the clobber set checked. A
// one-instruction change in the body must be caught.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_hyp.h"
#include "backends/avx512jit/avx512jit_invhyp.h"
#include "backends/avx512jit/avx512jit_itrig.h"
#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x86asm/atan2cbrt_steps.h"
#include "backends/avx512jit/avx512jit_trig.h"
#include "backends/x64jit/x64jit_routines.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "replay/lane_math.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"
#include "support/jit_probe.h"
#include "support/routine_inputs.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::bitsOf;
using testroutines::makeInputs;
using testroutines::Mutation;
using testroutines::Probe;
using testroutines::installProbe;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes bytesOf(const JitCodeBuffer& b) { return Bytes(b.data, b.data + b.length); }

Bytes stepBytes(uint64_t block, uint64_t scratch, const std::function<void(RoutineSteps&)>& step)
{
  JitCodeBuffer b;
  Avx512JitSteps s(Avx512RoutineFrame{&b, block, scratch});
  step(s);
  EXPECT_TRUE(s.ok());
  return bytesOf(b);
}

// objdump's spellings of the same instruction: the {evex} marker, the
// broadcast keyword of newer versions and the pseudo-op names of compares.
std::string plain(std::string d)
{
  if (d.compare(0, 7, "{evex} ") == 0) d.erase(0, 7);
  const size_t bcst = d.find("QWORD BCST ");
  if (bcst != std::string::npos) d.erase(bcst, 11).append("{1to8}");
  return d;
}

std::vector<std::string> readBack(const Bytes& code)
{
  std::vector<std::string> lines = testdis::disassemble(code.data(), code.size());
  for (std::string& l : lines) l = plain(l);
  return lines;
}

TEST(Avx512JitSteps, StepsReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  // Block 5953 and scratch index 8: pool k at 0xBA08 + 32 k, slot s at
  // 0x200 + 64 s.
  const Bytes code = stepBytes(5953, 8, [](RoutineSteps& s) {
    s.load(3, aPool(2));
    s.load(4, aSlot(1));
    s.load(5, aTable(17));
    s.store(aSlot(0), 2);
    s.store(aRow(232), 0);
    s.move(1, 0);
    s.zero(3);
    s.op(AsmOp::Add, 0, 2, aPool(0));
    s.op(AsmOp::Sub, 2, 0, aSlot(3));
    s.op(AsmOp::Xor, 3, 2, aPool(1));
    s.op(AsmOp::ISub, 0, 0, aReg(1));
    s.op(AsmOp::IAdd, 3, 3, aPool(13));
    s.fmaAcc(0, 2, aPool(2));
    s.fma(0, 0, 1, aPool(0));
    s.shr(5, 4, 52);
    s.trunc(0, 0);
    s.sqrt(1, 2);
    s.cmp(2, AsmCmp::Lt, 4, aPool(3));
    s.cmp(3, AsmCmp::Unord, 5, aReg(5));
    s.cmp(1, AsmCmp::Neq, 0, aReg(1));
    s.icmp(2, AsmICmp::Lt, 1, 4);
    s.maskOp(AsmMaskOp::Or, 2, 3);
    s.blend(1, 2, 1, 3);
    s.gather(4, 5, 100, 3);
    Avx512Jit::emitDivExponentShift(s);
    Avx512Jit::emitShiftToExponentZ3(s);
    Avx512Jit::emitShiftToExponent(s, 2, 2);
    Avx512Jit::emitExpRangeCmp(s, 18, 0);
    Avx512Jit::emitExpRangeCmp(s, 19, 1);
    Avx512Jit::emitExpRangeBlend(s);
    Avx512Jit::emitLogCmpConst(s, 1, 24, 0);
    Avx512Jit::emitCmpConst(s, 3, 4, 6, 1);
    Avx512Jit::emitIsNanMask(s, 2, 4);
  });
  const std::vector<std::string> want = {
      "vbroadcastsd zmm3,[rax+0xba48]",
      "vmovupd zmm4,[rcx+0x240]",
      "vbroadcastsd zmm5,[rax+0x88]",
      "vmovupd [rcx+0x200],zmm2",
      "vmovupd [rcx+0x3a00],zmm0",
      "vmovapd zmm1,zmm0",
      "vpxorq zmm3,zmm3,zmm3",
      "vaddpd zmm0,zmm2,[rax+0xba08]{1to8}",
      "vsubpd zmm2,zmm0,[rcx+0x2c0]",
      "vpxorq zmm3,zmm2,[rax+0xba28]{1to8}",
      "vpsubq zmm0,zmm0,zmm1",
      "vpaddq zmm3,zmm3,[rax+0xbba8]{1to8}",
      "vfmadd231pd zmm0,zmm2,[rax+0xba48]{1to8}",
      "vfmadd213pd zmm0,zmm1,[rax+0xba08]{1to8}",
      "vpsrlq zmm5,zmm4,0x34",
      "vrndscalepd zmm0,zmm0,0xb",
      "vsqrtpd zmm1,zmm2",
      "vcmplt_oqpd k2,zmm4,[rax+0xba68]{1to8}",
      "vcmpunordpd k3,zmm5,zmm5",
      "vcmpneqpd k1,zmm0,zmm1",
      "vpcmpgtq k2,zmm4,zmm1",
      "korw k2,k2,k3",
      "vblendmpd zmm1{k2},zmm1,zmm3",
      "kxnorw k3,k3,k3",
      "vgatherqpd zmm4{k3},[rax+zmm5*8+0x320]",
      "vpsrlq zmm5,zmm4,0x34",
      "vpsllq zmm3,zmm3,0x34",
      "vpsllq zmm2,zmm2,0x34",
      "vcmpgt_oqpd k1,zmm0,[rax+0xbc48]{1to8}",
      "vcmplt_oqpd k1,zmm0,[rax+0xbc68]{1to8}",
      "vblendmpd zmm1{k1},zmm1,zmm3",
      "vcmpeqpd k2,zmm1,[rax+0xbd08]{1to8}",
      "vcmplt_oqpd k3,zmm4,[rax+0xbac8]{1to8}",
      "vcmpunordpd k2,zmm4,zmm4",
  };
  const std::vector<std::string> got = readBack(code);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

// The stated encodings: the two shifts of the divide, a pool row and a slot
// at displacement 0 with their four-byte fields, and the four choices of the
// aliasing-aware fused multiply-add (all four registers equal: the single
// vfmadd231pd).
TEST(Avx512JitSteps, StatedEncodingsAndFmaForms)
{
  EXPECT_EQ(stepBytes(5953, 232, [](RoutineSteps& s) { Avx512Jit::emitDivExponentShift(s); }),
            (Bytes{0x62, 0xF1, 0xD5, 0x48, 0x73, 0xD4, 0x34}));
  EXPECT_EQ(stepBytes(5953, 232, [](RoutineSteps& s) { Avx512Jit::emitShiftToExponentZ3(s); }),
            (Bytes{0x62, 0xF1, 0xE5, 0x48, 0x73, 0xF3, 0x34}));
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { s.op(AsmOp::Add, 0, 0, aPool(0)); }),
            (Bytes{0x62, 0xF1, 0xFD, 0x58, 0x58, 0x80, 0, 0, 0, 0}));
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { s.store(aSlot(0), 2); }),
            (Bytes{0x62, 0xF1, 0xFD, 0x48, 0x11, 0x91, 0, 0, 0, 0}));
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { Avx512Jit::emitFmaAliased(s, 2, 2, 2, 2); }).size(), 6u);
  // The scale factors: eleven instructions on zmm3 and the two slots.
  EXPECT_EQ(stepBytes(5953, 232, [](RoutineSteps& s) { Avx512Jit::emitDivScaleFactors(s, 10, 13); }).size(), 104u);
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const Bytes code = stepBytes(0, 0, [](RoutineSteps& s) {
    Avx512Jit::emitFmaAliased(s, 3, 3, 3, 3);  // all equal
    Avx512Jit::emitFmaAliased(s, 3, 1, 2, 3);  // a = d
    Avx512Jit::emitFmaAliased(s, 3, 3, 2, 4);  // a = b
    Avx512Jit::emitFmaAliased(s, 3, 1, 3, 4);  // a = c
    Avx512Jit::emitFmaAliased(s, 3, 1, 2, 4);  // none
  });
  const std::vector<std::string> want = {"vfmadd231pd zmm3,zmm3,zmm3", "vfmadd231pd zmm3,zmm1,zmm2",
                                         "vfmadd213pd zmm3,zmm2,zmm4", "vfmadd213pd zmm3,zmm1,zmm4",
                                         "vmovapd zmm3,zmm4", "vfmadd231pd zmm3,zmm1,zmm2"};
  EXPECT_EQ(readBack(code), want);
}

// Operands that cannot be encoded: a displacement of 2^31 or more, a blend
// without a mask, a store into a pool row.
TEST(Avx512JitSteps, UnencodableOperandsAreRefused)
{
  const std::function<void(RoutineSteps&)> bad[] = {
      [](RoutineSteps& s) { s.load(0, aPool(uint64_t(1) << 26)); },
      [](RoutineSteps& s) { s.store(aSlot(uint64_t(1) << 25), 0); },
      [](RoutineSteps& s) { s.blend(1, 0, 1, 2); },
      [](RoutineSteps& s) { s.store(aPool(0), 1); },
      [](RoutineSteps& s) { s.gather(1, 1, 0, 2); },
  };
  for (const auto& step : bad) {
    JitCodeBuffer b;
    Avx512JitSteps s(Avx512RoutineFrame{&b, 0, 0});
    step(s);
    EXPECT_FALSE(s.ok());
  }
}

// ---------------------------------------------------------------------------
// The exp expansion.
// ---------------------------------------------------------------------------

// The whole expansion with an argument move and a result move: the
// expansion protocol's 20 bytes, the body's 444 and the 23 bytes that give a
// NaN argument back quieted with its own sign and payload.
constexpr uint64_t kExpExpansionBytes = 487;

Bytes expansion(unsigned d, unsigned a, uint8_t kind = 19, uint64_t expBlock = kRoutineBases.exp,
                uint64_t scratch = kRoutineBases.firstScratchRow, int* unsupported = nullptr)
{
  BinX64Avx512F64 proc(kind);
  proc.bases = kRoutineBases;
  proc.bases.exp = expBlock;
  proc.bases.firstScratchRow = scratch;
  proc.emitExp(d, a);
  if (unsupported) *unsupported = proc.unsupported;
  else EXPECT_EQ(proc.unsupported, 0);
  return bytesOf(proc.code);
}

TEST(Avx512JitExp, ExpansionSizeMovesAndDisassembly)
{
  EXPECT_EQ(expansion(9, 7).size(), kExpExpansionBytes);
  EXPECT_EQ(expansion(1, 7).size(), kExpExpansionBytes - 6);  // no result move
  EXPECT_EQ(expansion(9, 0).size(), kExpExpansionBytes - 6);  // no argument move
  EXPECT_EQ(expansion(1, 0).size(), kExpExpansionBytes - 12);
  const Bytes head = expansion(9, 1);
  EXPECT_EQ(Bytes(head.begin(), head.begin() + 14),
            (Bytes{0x48, 0x8B, 0x47, 0x20, 0x48, 0x8B, 0x4F, 0x60, 0x62, 0xF1, 0xFD, 0x48, 0x28, 0xC1}));
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const std::vector<std::string> dis = readBack(expansion(9, 7));
  ASSERT_GT(dis.size(), 4u);
  EXPECT_EQ(dis[0], "mov rax,[rdi+0x20]");
  EXPECT_EQ(dis[1], "mov rcx,[rdi+0x60]");
  EXPECT_EQ(dis[2], "vmovapd zmm0,zmm7");
  EXPECT_EQ(dis.back(), "vmovapd zmm9,zmm1");
  for (size_t i = 2; i < dis.size(); ++i) {
    const std::string& d = dis[i];
    EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
    EXPECT_EQ(d.find("div"), std::string::npos) << d;
    // zmm0-zmm5 and k1-k3 only, besides the moves of the protocol.
    for (unsigned r = 6; r < 32; ++r)
      if (i != 2 && i + 1 != dis.size())
        EXPECT_EQ(d.find("zmm" + std::to_string(r)), std::string::npos) << d;
    for (unsigned k = 4; k < 8; ++k) EXPECT_EQ(d.find("k" + std::to_string(k)), std::string::npos) << d;
    // Memory operands are [rax + disp32] and [rcx + disp32].
    const size_t open = d.find('[');
    if (open != std::string::npos)
      EXPECT_TRUE(d.compare(open, 6, "[rax+0") == 0 || d.compare(open, 6, "[rcx+0") == 0) << d;
  }
}

// f32 kernels, reverse kernels and blocks or scratch rows beyond the reach
// of 32-bit displacements refuse before anything is appended.
TEST(Avx512JitExp, RefusalsAppendNothing)
{
  const uint64_t lastBlock = ((uint64_t(1) << 31) - 8 - 608) / 8;
  const uint64_t lastScratch = ((uint64_t(1) << 31) - 64 - 128) / 64;
  struct Case {
    uint8_t kind;
    uint64_t block, scratch;
    int refused;
  };
  const Case cases[] = {{25, 1, 8, 1},
                        {19, lastBlock, 8, 0},
                        {19, lastBlock + 1, 8, 1},
                        {19, 1, lastScratch, 0},
                        {19, 1, lastScratch + 1, 1},
                        {19, ~uint64_t(0) / 4, 8, 1}};
  for (const Case& c : cases) {
    int unsupported = 0;
    const Bytes code = expansion(3, 2, c.kind, c.block, c.scratch, &unsupported);
    EXPECT_EQ(unsupported, c.refused) << "kind " << int(c.kind) << " block " << c.block << " scratch " << c.scratch;
    if (c.refused) EXPECT_TRUE(code.empty());
  }
  // A reverse kernel gets the same expansion (its rules move the seed out
  // of zmm0 first).
  BinX64Avx512F64 reverse(19), forward(19);
  reverse.bases = forward.bases = kRoutineBases;
  reverse.reverseMode = 1;
  reverse.emitExp(16, 17);
  forward.emitExp(16, 17);
  EXPECT_EQ(reverse.unsupported, 0);
  ASSERT_EQ(reverse.code.length, forward.code.length);
  EXPECT_EQ(0, std::memcmp(reverse.code.data, forward.code.data, forward.code.length));
}

// A probe around one expansion: zmm0-zmm31 from the 32 rows of keep, the
// arguments into zmm xr and zmm yr from x and y, the expansion, zmm0-zmm31
// into out.
bool buildProbe(Probe& p, const std::function<void(BinX64Avx512F64&)>& emit, unsigned xr, unsigned yr,
                const Mutation* m = nullptr)
{
  BinX64Avx512F64 proc(19);
  proc.bases = kRoutineBases;
  JitCodeBuffer& c = proc.code;
  const uint8_t keepPointers[6] = {0x49, 0x89, 0xC9, 0x4D, 0x89, 0xC2};  // mov r9, rcx; mov r10, r8
  c.append(keepPointers, sizeof keepPointers);
  for (unsigned r = 0; r < 32; ++r) evexLoad(c, kEvMovupdLoad, r, kR8 + 2, 64 * r);
  evexLoad(c, kEvMovupdLoad, xr, kRsi, 0);
  evexLoad(c, kEvMovupdLoad, yr, kRdx, 0);
  emit(proc);
  for (unsigned r = 0; r < 32; ++r) evexStore(c, kEvMovupdStore, kR8 + 1, 64 * r, r);
  vexNone(c, kVzeroupper);
  gprRet(c);
  if (proc.unsupported) return false;
  return installProbe(p, c, m, 19, "vorxng_avx512_probe");
}

bool expProbe(Probe& p, unsigned d, unsigned a, const Mutation* m = nullptr)
{
  return buildProbe(p, [&](BinX64Avx512F64& proc) { proc.emitExp(d, a); }, a, a == 31 ? 30 : 31, m);
}

struct Case {
  unsigned routine;
  LaneFn fn;
  int operands;
  double lo, hi;
};
const Case kExpCase = {0, LaneFn::Exp, 1, -760, 720};
const Case kDivCase = {100, LaneFn::Div, 2, -1e6, 1e6};

void addAtan2CbrtEdges(const Case& c, std::vector<double>& x, std::vector<double>& y);

// The IEEE quotient with the divide-free body's one NaN.
double ieeeQuotient(double a, double b)
{
  const double q = a / b;
  return std::isnan(q) ? testroutines::fromBits(0x7FF8000000000000ull) : q;
}

// Lanes of zmm d that differ from the interpreter's AVX-512 lane math (the
// first few reported); every register above zmm5 but d must come back
// unchanged, and so must those in `kept` below zmm6.
uint64_t runProbe(const Probe& p, const Case& c, unsigned d, unsigned xr, unsigned yr, uint32_t kept = 0)
{
  std::vector<double> x, y;
  makeInputs(c, x, y, 5);
  if (c.fn == LaneFn::Exp) {
    const double extra[] = {709.79, -1000.5, -745.0, -800.0, -740.0, 0.5, 1.0, -1.0};
    x.insert(x.end(), extra, extra + 8);
    y.insert(y.end(), extra, extra + 8);
  } else {
    using testroutines::fromBits;
    const double edge[][2] = {{1.0, fromBits(0x3E8FFFFFFFFFFFFFull)}, {fromBits(3), 2.0}, {fromBits(1), 2.0},
                              {fromBits(1), fromBits(1)}, {fromBits(0x7FEFFFFFFFFFFFFFull), 0.5},
                              {0.0, 0.0}, {HUGE_VAL, -HUGE_VAL}, {-0.0, 5.0}, {5.0, -0.0}, {3.0, HUGE_VAL},
                              {HUGE_VAL, -2.0}, {1.0, 3.0}, {1e-300, fromBits(1)}, {fromBits(1), 1.5},
                              {-7.0, 0.1}, {2.0, 3.0}};
    for (const auto& e : edge) {
      x.push_back(e[0]);
      y.push_back(e[1]);
    }
    addAtan2CbrtEdges(c, x, y);
    if (c.fn == LaneFn::Pow) {
      // Exponents beyond 2^52, a negative base under a fractional exponent
      // whose magnitude overflows, the ends of the result range.
      const double p52 = 4503599627370496.0;
      const double pw[][2] = {{-1.0, p52 + 1}, {-1.0, 2 * p52}, {-2.0, p52 + 1}, {-10.0, 400.5},
                              {-8.0, 1.0 / 3}, {2.0, 1023}, {2.0, 1024}, {2.0, -1074}, {2.0, -1075},
                              {10.0, -400}, {1e-310, 1.0}, {fromBits(1), 0.5}, {-0.0, -3.0}, {-HUGE_VAL, -3.0}};
      for (const auto& e : pw) {
        x.push_back(e[0]);
        y.push_back(e[1]);
      }
    }
  }
  while (x.size() % 8) {
    x.push_back(1.0);
    y.push_back(3.0);
  }
  // One register for both operands holds y, loaded last.
  if (c.operands == 2 && xr == yr) x = y;
  std::vector<double> want(x.size());
  EXPECT_EQ(1, laneMathEval(c.fn, 8, LaneIsa::Avx512, x.data(), y.data(), want.data(), x.size()));
  std::vector<double> scratch(512 * 8, 0.0);
  void* v[16] = {};
  v[4] = const_cast<double*>(transcConstTablePointer());
  v[12] = scratch.data();
  uint64_t bad = 0;
  for (size_t i = 0; i + 8 <= x.size(); i += 8) {
    double keep[256], out[256];
    for (int k = 0; k < 256; ++k) keep[k] = double(k) * 1.25 + 0.5;
    p.fn(v, &x[i], &y[i], out, keep);
    for (unsigned r = 0; r < 32; ++r) {
      if (r == d || (r < 6 && !(kept >> r & 1))) continue;
      const double* in = r == yr ? &y[i] : r == xr ? &x[i] : &keep[8 * r];
      if (std::memcmp(&out[8 * r], in, 64)) {
        ADD_FAILURE() << "zmm" << r << " changed";
        return bad + 1;
      }
    }
    for (int l = 0; l < 8; ++l) {
      const size_t j = i + size_t(l);
      const uint64_t ref = bitsOf(want[j]);
      if (c.fn == LaneFn::Div && ref != bitsOf(ieeeQuotient(x[j], y[j])))
        ADD_FAILURE() << "the lane math's divide is not the IEEE quotient of " << x[j] << " / " << y[j];
      if (bitsOf(out[8 * d + l]) == ref) continue;
      if (++bad <= 4)
        ADD_FAILURE() << std::hex << "f(" << bitsOf(x[j]) << ", " << bitsOf(y[j]) << ") = " << bitsOf(out[8 * d + l])
                      << ", lane math " << ref << std::dec;
    }
  }
  return bad;
}

// A harness run whose failures are counted, not reported.
uint64_t silently(const std::function<uint64_t()>& run)
{
  ::testing::TestPartResultArray failures;
  ::testing::ScopedFakeTestPartResultReporter rep(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
  return run();
}

TEST(Avx512JitExp, GivesTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  const unsigned pairs[][2] = {{1, 0}, {9, 7}, {0, 1}, {20, 20}, {31, 6}};
  for (const auto& da : pairs) {
    Probe p;
    ASSERT_TRUE(expProbe(p, da[0], da[1])) << "zmm" << da[0] << " = exp(zmm" << da[1] << ")";
    EXPECT_EQ(0u, runProbe(p, kExpCase, da[0], da[1], da[1] == 31 ? 30 : 31))
        << "zmm" << da[0] << " = exp(zmm" << da[1] << ")";
  }
}

// The first reduction step fused as a multiply-subtract instead of a
// multiply-add must make the harness fail.
TEST(Avx512JitExp, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  Mutation fms;
  fms.find = stepBytes(kRoutineBases.exp, 8, [](RoutineSteps& s) { s.fmaAcc(0, 2, aPool(2)); });
  fms.replace = fms.find;
  fms.replace[4] = 0xBA;  // vfmsub231pd
  Probe p;
  ASSERT_TRUE(expProbe(p, 1, 0, &fms));
  EXPECT_GT(silently([&] { return runProbe(p, kExpCase, 1, 0, 31); }), 0u);
}

// ---------------------------------------------------------------------------
// The logarithm.
// ---------------------------------------------------------------------------

const Case kLogCase = {1, LaneFn::Log, 1, 1e-3, 1e3};

// The expansion with an argument and a result move (the log body the x86-64
// JIT and the assembly kernels share, on the EVEX steps), and with the
// division inside the routine (1,865 bytes more) under the divide-free
// switch.
constexpr uint64_t kLogExpansionBytes = 835;

bool logProbe(Probe& p, unsigned d, unsigned a, const Mutation* m = nullptr)
{
  return buildProbe(p, [&](BinX64Avx512F64& proc) { proc.emitLog(d, a); }, a, a == 31 ? 30 : 31, m);
}

TEST(Avx512JitLog, SizeRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  BinX64Avx512F64 proc(19);
  proc.bases = kRoutineBases;
  proc.emitLog(9, 7);
  EXPECT_EQ(proc.unsupported, 0);
  EXPECT_EQ(proc.code.length, kLogExpansionBytes + (divlessEnabled() ? Avx512Jit::kDivInRoutineBytes - 6 : 0));
  BinX64Avx512F64 f32(25), far(19);
  f32.emitLog(1, 2);
  far.bases = kRoutineBases;
  far.bases.log = ((uint64_t(1) << 31) - 768) / 8;
  far.emitLog(1, 2);
  EXPECT_EQ(f32.unsupported + far.unsupported, 2);
  EXPECT_EQ(f32.code.length + far.code.length, 0u);
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  for (const std::string& d : readBack(bytesOf(proc.code))) {
    EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
    if (divlessEnabled()) EXPECT_EQ(d.find("div"), std::string::npos) << d;
  }
}

TEST(Avx512JitLog, GivesTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 1}, {9, 7}, {1, 0}, {20, 20}};
  for (const auto& da : pairs) {
    Probe p;
    ASSERT_TRUE(logProbe(p, da[0], da[1]));
    EXPECT_EQ(0u, runProbe(p, kLogCase, da[0], da[1], da[1] == 31 ? 30 : 31))
        << "zmm" << da[0] << " = log(zmm" << da[1] << ")";
  }
}

// The low part of ln 2 left out of the two-product must be caught.
TEST(Avx512JitLog, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  Mutation m;
  m.find = stepBytes(kRoutineBases.log, 8, [](RoutineSteps& s) { s.fmaAcc(3, 0, aPool(20)); });
  m.replace = m.find;
  m.replace[4] = 0xBA;  // vfmsub231pd
  Probe p;
  ASSERT_TRUE(logProbe(p, 0, 1, &m));
  EXPECT_GT(silently([&] { return runProbe(p, kLogCase, 0, 1, 31); }), 0u);
}

// ---------------------------------------------------------------------------
// pow, and sinh, cosh and tanh (the assembly kernels' step lists).
// ---------------------------------------------------------------------------

const Case kPowCase = {2, LaneFn::Pow, 2, -20, 20};
const Case kHypCases[] = {{4, LaneFn::Sinh, 1, -720, 720}, {5, LaneFn::Cosh, 1, -720, 720},
                          {6, LaneFn::Tanh, 1, -25, 25}};

void emitHyperbolic(BinX64Avx512F64& proc, LaneFn f, unsigned d, unsigned a)
{
  if (f == LaneFn::Sinh) proc.emitSinh(d, a);
  else if (f == LaneFn::Cosh) proc.emitCosh(d, a);
  else proc.emitTanh(d, a);
}

// pow(zmm7, zmm8) into zmm9, the x86-64 JIT's pow body on the EVEX steps:
// the protocol's 20 bytes (base loads, two operand moves, the result move)
// and the body's 4,249 with the division as vdivpd.
constexpr uint64_t kPowExpansionBytes = 4269;

TEST(Avx512JitPow, SizeRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  BinX64Avx512F64 proc(19);
  proc.bases = kRoutineBases;
  proc.emitPow(9, 7, 8);
  EXPECT_EQ(proc.unsupported, 0);
  EXPECT_EQ(proc.code.length, kPowExpansionBytes + (divlessEnabled() ? Avx512Jit::kDivInRoutineBytes - 6 : 0));
  // Operands already in zmm0 and zmm1 with the result wanted in zmm0: the
  // base loads alone around the body.
  BinX64Avx512F64 bare(19);
  bare.bases = kRoutineBases;
  bare.emitPow(0, 0, 1);
  EXPECT_EQ(bare.code.length + 18, proc.code.length);
  // f32 kernels, the highest pool row or scratch slot at 2^31.
  BinX64Avx512F64 f32(25), farPool(19), farRows(19);
  farPool.bases = farRows.bases = kRoutineBases;
  farPool.bases.pow = ((uint64_t(1) << 31) - 1504) / 8;
  farRows.bases.firstScratchRow = ((uint64_t(1) << 31) - 1408) / 64;
  for (BinX64Avx512F64* q : {&f32, &farPool, &farRows}) {
    q->emitPow(1, 2, 3);
    EXPECT_EQ(q->unsupported, 1);
    EXPECT_EQ(q->code.length, 0u);
  }
  BinX64Avx512F64 nearPool(19);
  nearPool.bases = kRoutineBases;
  nearPool.bases.pow = ((uint64_t(1) << 31) - 1504) / 8 - 1;
  nearPool.emitPow(1, 2, 3);
  EXPECT_EQ(nearPool.unsupported, 0);
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  unsigned divides = 0;
  for (const std::string& d : readBack(bytesOf(proc.code))) {
    EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
    if (d.find("div") != std::string::npos) ++divides;
    // k2 and k3 are its only masks, and zmm6 is not touched.
    for (const char* other : {"k1", "k4", "k5", "k6", "k7", "zmm6"})
      EXPECT_EQ(d.find(other), std::string::npos) << d;
  }
  EXPECT_EQ(divides, divlessEnabled() ? 0u : 1u);
}

// The hyperbolic expansions: the bytes with neither move (zmm0 = f(zmm0))
// and with both, each division of the divide-free switch adding the
// division inside a routine; the argument step with its core; the reach
// limits; and the code read back: zmm0-zmm5 besides the moves, masks k2 and
// k3 only, memory through rax and rcx, one vdivpd per division.
struct HypSize {
  LaneFn fn;
  uint64_t bare, divisions;
};
const HypSize kHypSizes[] = {{LaneFn::Sinh, 1276, 1}, {LaneFn::Cosh, 1250, 1}, {LaneFn::Tanh, 1338, 2}};

TEST(Avx512JitHyperbolic, SizesRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  const uint64_t perDivision = divlessEnabled() ? Avx512Jit::kDivInRoutineBytes - 6 : 0;
  EXPECT_EQ(stepBytes(kRoutineBases.hyperbolic, 8, [](RoutineSteps& s) { Avx512Jit::emitHypExpArg(s); }).size(),
            925u);
  for (const HypSize& z : kHypSizes) {
    BinX64Avx512F64 bare(19), moved(19);
    bare.bases = moved.bases = kRoutineBases;
    emitHyperbolic(bare, z.fn, 0, 0);
    emitHyperbolic(moved, z.fn, 9, 7);
    EXPECT_EQ(bare.unsupported + moved.unsupported, 0);
    EXPECT_EQ(bare.code.length, z.bare + z.divisions * perDivision) << int(z.fn);
    EXPECT_EQ(moved.code.length, z.bare + 12 + z.divisions * perDivision) << int(z.fn);
    // f32 kernels, the last block and scratch index that reach, and the next.
    struct Reach {
      uint8_t kind;
      uint64_t block, scratch;
      int refused;
    };
    const Reach reach[] = {{25, kRoutineBases.hyperbolic, 8, 1}, {19, 268435359, 8, 0}, {19, 268435360, 8, 1},
                           {19, kRoutineBases.hyperbolic, 33554416, 0}, {19, kRoutineBases.hyperbolic, 33554417, 1},
                           // Slots on the division's rows: refused only where it runs.
                           {19, kRoutineBases.hyperbolic, 230, divlessEnabled() ? 1 : 0}};
    for (const Reach& r : reach) {
      BinX64Avx512F64 q(r.kind);
      q.bases = kRoutineBases;
      q.bases.hyperbolic = r.block;
      q.bases.firstScratchRow = r.scratch;
      emitHyperbolic(q, z.fn, 1, 2);
      EXPECT_EQ(q.unsupported, r.refused) << int(z.fn) << " block " << r.block << " scratch " << r.scratch;
      if (r.refused) EXPECT_EQ(q.code.length, 0u);
    }
    if (!testdis::haveObjdump()) continue;
    const std::vector<std::string> lines = readBack(bytesOf(bare.code));
    unsigned divides = 0;
    for (const std::string& d : lines) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      if (d.compare(0, 6, "vdivpd") == 0) ++divides;
      for (const char* other : {"k1", "k4", "k5", "k6", "k7", "ymm", "xmm"}) EXPECT_EQ(d.find(other), std::string::npos) << d;
      for (size_t at = d.find("zmm"); at != std::string::npos; at = d.find("zmm", at + 3))
        EXPECT_LE(std::atoi(d.c_str() + at + 3), 5) << d;
      const size_t open = d.find('[');
      if (open != std::string::npos)
        EXPECT_TRUE(d.compare(open, 4, "[rax") == 0 || d.compare(open, 4, "[rcx") == 0 ||
                    d.compare(open, 9, "[rdi+0x20") == 0 || d.compare(open, 9, "[rdi+0x60") == 0)
            << d;
    }
    EXPECT_EQ(divides, divlessEnabled() ? 0u : unsigned(z.divisions)) << int(z.fn);
  }
  // The tanh quotient's division: vdivpd zmm0, zmm0, zmm1.
  if (!divlessEnabled()) {
    BinX64Avx512F64 tanh(19);
    tanh.bases = kRoutineBases;
    tanh.emitTanh(0, 0);
    const Bytes code = bytesOf(tanh.code), div = {0x62, 0xF1, 0xFD, 0x48, 0x5E, 0xC1};
    unsigned found = 0;
    for (size_t i = 0; i + div.size() <= code.size(); ++i) found += std::equal(div.begin(), div.end(), code.begin() + long(i));
    EXPECT_EQ(found, 2u);
  }
}

// Each body is the x86-64 JIT's, instruction for instruction: the same
// mnemonic, or its EVEX counterpart (a pool row broadcast, a mask joined in
// k registers, a blend under k2, 64-bit lane logic).
TEST(Avx512JitHyperbolic, TheX64BodiesInstructionForInstruction)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  setDivRoutineSlots(5953, 232, 253);
  auto mnemonic = [](const std::string& d) { return d.substr(0, d.find(' ')); };
  const std::pair<std::string, std::string> twins[] = {
      {"vmovupd", "vbroadcastsd"}, {"vpand", "vpandq"}, {"vorpd", "korw"}, {"vblendvpd", "vblendmpd"},
      {"vxorpd", "vpxorq"}, {"vorpd", "vporq"}, {"vandpd", "kandw"}};
  for (void (*body)(RoutineSteps&) : {X64Jit::emit_sinh_body, X64Jit::emit_cosh_body, X64Jit::emit_tanh_body}) {
    JitCodeBuffer vex;
    X64JitSteps v(X64RoutineFrame{&vex, kRoutineBases.hyperbolic, 8});
    body(v);
    ASSERT_TRUE(v.ok());
    const std::vector<std::string> a = testdis::disassemble(vex.data, vex.length);
    const std::vector<std::string> b = readBack(stepBytes(kRoutineBases.hyperbolic, 8, body));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      const std::string x = mnemonic(a[i]), y = mnemonic(b[i]);
      bool same = x == y;
      for (const auto& t : twins) same = same || (x == t.first && y == t.second);
      EXPECT_TRUE(same) << "instruction " << i << ": " << a[i] << " / " << b[i];
    }
  }
}

// Operand placements of pow: distinct registers, x in zmm1 with y in zmm0
// (the exchange), y in zmm0 alone, one register for both, the destination
// equal to either operand.
TEST(Avx512JitPow, GivesTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned triples[][3] = {{0, 0, 1}, {9, 7, 8}, {3, 1, 0}, {2, 7, 0}, {12, 12, 12}, {8, 8, 9}, {9, 8, 9}};
  for (const auto& t : triples) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      proc.emitPow(t[0], t[1], t[2]);
    }, t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kPowCase, t[0], t[1], t[2])) << "zmm" << t[0] << " = pow(zmm" << t[1] << ", zmm" << t[2] << ")";
  }
}

TEST(Avx512JitHyperbolic, GiveTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 1}, {9, 7}, {1, 0}, {20, 20}};
  for (const Case& c : kHypCases)
    for (const auto& da : pairs) {
      Probe p;
      ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
        proc.bases = kRoutineBases;
        emitHyperbolic(proc, c.fn, da[0], da[1]);
      }, da[1], da[1] == 31 ? 30 : 31));
      EXPECT_EQ(0u, runProbe(p, c, da[0], da[1], da[1] == 31 ? 30 : 31))
          << int(c.fn) << ": zmm" << da[0] << " = f(zmm" << da[1] << ")";
    }
}

// ---------------------------------------------------------------------------
// atan2 and cbrt.
// ---------------------------------------------------------------------------

const Case kAtan2Case = {17, LaneFn::Atan2, 2, -10, 10};
const Case kCbrtCase = {18, LaneFn::Cbrt, 1, -1e5, 1e5};

// zmm_d = atan2(zmm_a, zmm_b) or cbrt(zmm_a).
void emitAtan2OrCbrt(BinX64Avx512F64& proc, LaneFn f, unsigned d, unsigned a, unsigned b)
{
  if (f == LaneFn::Atan2) proc.emitAtan2(d, a, b);
  else proc.emitCbrt(d, a);
}

// The expansions with the operands and the result in zmm0 (and zmm1): the
// base loads and the body, atan2's division as vdivpd (6 bytes), which the
// divide-free switch replaces by the division inside a routine.
struct ExpansionSize {
  LaneFn fn;
  uint64_t bytes, divisions;
};
const ExpansionSize kAtan2CbrtSizes[] = {{LaneFn::Atan2, 2277, 1}, {LaneFn::Cbrt, 1596, 0}};

uint64_t expectedBytes(const ExpansionSize& z)
{
  return z.bytes + (divlessEnabled() ? z.divisions * (Avx512Jit::kDivInRoutineBytes - 6) : 0);
}

// The steps the two bodies share: the stated encodings of the compare
// steps and the sizes of the double-double steps; the core's instruction
// count with vdivpd.
TEST(Avx512JitAtan2Cbrt, StepEncodingsAndSizes)
{
  const uint64_t block = kRoutineBases.atan2cbrt;
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { Avx512Jit::emitCmpConstLtEq(s, 2, 0, 16, 1); }),
            (Bytes{0x62, 0xF1, 0xFD, 0x58, 0xC2, 0x90, 0x88, 0xB4, 0x00, 0x00, 0x11}));
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { Avx512Jit::emitCmpConstLtEq(s, 3, 1, 0, 2); }),
            (Bytes{0x62, 0xF1, 0xF5, 0x58, 0xC2, 0x98, 0x88, 0xB2, 0x00, 0x00, 0x00}));
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { Avx512Jit::emitIsNanZ1(s, 3); }),
            (Bytes{0x62, 0xF1, 0xF5, 0x48, 0xC2, 0xD9, 0x03}));
  struct StepSize {
    const char* name;
    std::function<void(RoutineSteps&)> emit;
    uint64_t bytes;
  };
  const StepSize steps[] = {
      {"dd x double", [](RoutineSteps& s) { Avx512Jit::emitDdMulDsSlots(s, 14, 15, 14, 15, 8); }, 78},
      {"dd x dd", [](RoutineSteps& s) { Avx512Jit::emitDdMulDdSlots(s, 12, 13, 12, 13, 12, 13); }, 94},
      {"square of slot 10", [](RoutineSteps& s) { Avx512Jit::emitCbrtDdMulSs(s, 12, 13); }, 62},
      {"dd + slot 21", [](RoutineSteps& s) { Avx512Jit::emitCbrtDdAdd2Ds(s, 12, 13, 12, 13); }, 92},
      {"dd select", [](RoutineSteps& s) { Avx512Jit::emitTrigDdSelect(s, 12, 13, 10, 11, 12, 13); }, 72}};
  for (const StepSize& z : steps) EXPECT_EQ(stepBytes(block, 8, z.emit).size(), z.bytes) << z.name;
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  // A lone division keeps the count whatever this process's divide switch.
  const Bytes core = stepBytes(block, 8, [](RoutineSteps& s) {
    Avx512Jit::emitAtan2Core(s, [](RoutineSteps& r, unsigned a, unsigned b, unsigned c) {
      r.op(AsmOp::Div, a, b, aReg(c));
    });
  });
  EXPECT_EQ(readBack(core).size(), 179u);
}

// One line of AsmSteps text or objdump output without its operands, in the
// spellings the two share.
std::string mnemonicOf(const std::string& line)
{
  const size_t a = line.find_first_not_of(' ');
  std::string m = line.substr(a, line.find(' ', a) - a);
  if (m.compare(0, 4, "vcmp") == 0) m = "vcmppd";
  if (m.compare(0, 7, "vfmadd2") == 0) m = "vfmadd";
  return m;
}

// The sizes; refusals in f32 and reverse kernels and at the reach of the
// block's last constant and the highest slot (one below passes); the bodies
// read back from the disassembler instruction for instruction as the
// AVX-512 assembly text of the same description, on masks k2 and k3 and
// registers zmm0-zmm5 only, atan2 with its one division.
TEST(Avx512JitAtan2Cbrt, SizeRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  for (const ExpansionSize& z : kAtan2CbrtSizes) {
    BinX64Avx512F64 bare(19), moved(19);
    bare.bases = moved.bases = kRoutineBases;
    emitAtan2OrCbrt(bare, z.fn, 0, 0, 1);
    emitAtan2OrCbrt(moved, z.fn, 9, 7, 8);
    EXPECT_EQ(bare.unsupported + moved.unsupported, 0);
    EXPECT_EQ(bare.code.length, expectedBytes(z)) << int(z.fn);
    EXPECT_EQ(moved.code.length, bare.code.length + 6 * (z.fn == LaneFn::Atan2 ? 3 : 2)) << int(z.fn);
    const uint64_t poolEdge = ((uint64_t(1) << 31) - 1888) / 8, rowEdge = ((uint64_t(1) << 31) - 1344) / 64;
    BinX64Avx512F64 f32(25), rev(19), farPool(19), farRows(19), nearPool(19), nearRows(19);
    for (BinX64Avx512F64* q : {&rev, &farPool, &farRows, &nearPool, &nearRows}) q->bases = kRoutineBases;
    rev.reverseMode = 1;
    farPool.bases.atan2cbrt = poolEdge;
    nearPool.bases.atan2cbrt = poolEdge - 1;
    farRows.bases.firstScratchRow = rowEdge;
    nearRows.bases.firstScratchRow = rowEdge - 1;
    for (BinX64Avx512F64* q : {&f32, &farPool, &farRows}) {
      emitAtan2OrCbrt(*q, z.fn, 1, 2, 3);
      EXPECT_EQ(q->unsupported, 1) << int(z.fn);
      EXPECT_EQ(q->code.length, 0u) << int(z.fn);
    }
    // Reverse kernels get the same expansion.
    for (BinX64Avx512F64* q : {&nearPool, &nearRows, &rev}) {
      emitAtan2OrCbrt(*q, z.fn, 1, 2, 3);
      EXPECT_EQ(q->unsupported, 0) << int(z.fn);
    }
    if (!testdis::haveObjdump()) continue;
    const std::vector<std::string> dis = readBack(bytesOf(bare.code));
    TextBuffer text;
    text.init();
    {
      AsmSteps s(AsmRoutineFrame{&text, kRoutineBases.atan2cbrt, kRoutineBases.firstScratchRow}, true);
      if (z.fn == LaneFn::Atan2) Avx512Jit::emit_atan2_body(s);
      else Avx512Jit::emit_cbrt_body(s);
    }
    std::vector<std::string> printed;
    const std::string all(text.data, text.length);
    text.destroy();
    for (size_t at = 0; at < all.size();) {
      const size_t nl = all.find('\n', at);
      printed.push_back(mnemonicOf(all.substr(at, nl - at)));
      at = nl + 1;
    }
    // The two base loads come first; the division inside a routine is
    // printed as a call.
    if (divlessEnabled() && z.divisions) continue;
    ASSERT_EQ(dis.size(), printed.size() + 2) << int(z.fn);
    unsigned divides = 0;
    for (size_t i = 2; i < dis.size(); ++i) {
      const std::string& d = dis[i];
      EXPECT_EQ(mnemonicOf(d), printed[i - 2]) << int(z.fn) << " instruction " << i << ": " << d;
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      if (d.find("div") != std::string::npos) ++divides;
      for (const char* other : {"k1", "k4", "k5", "k6", "k7", "zmm6", "zmm7", "zmm8", "zmm9"})
        EXPECT_EQ(d.find(other), std::string::npos) << d;
    }
    EXPECT_EQ(divides, z.divisions) << int(z.fn);
  }
}

// Extra arguments of the two: the rescaled tiny abscissas, tiny ratios,
// equal magnitudes, the swap of numerator and denominator; the three
// exponent classes of cbrt, subnormals and the ends of the range.
void addAtan2CbrtEdges(const Case& c, std::vector<double>& x, std::vector<double>& y)
{
  using testroutines::fromBits;
  const double inf = HUGE_VAL;
  const double atan2Pairs[][2] = {{1e300, 1e-310}, {fromBits(1), fromBits(1)}, {-fromBits(1), 1.0},
                                  {1e-250, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {2.0, 0.5}, {1.0, -inf},
                                  {-1.0, inf}, {inf, inf}, {-inf, -inf}, {0.0, fromBits(0x7FF8000000000001ull)},
                                  {fromBits(0xFFF4000000000000ull), inf}, {1.0, fromBits(0x0004000000000000ull)},
                                  {1.0, fromBits(0x0004000000000001ull)}, {-3.0, -fromBits(0x0003FFFFFFFFFFFFull)},
                                  {1e-200, 1.0}, {-0.0, -0.0}, {0.0, -0.0}, {7.0, 7.0}, {-7.0, -7.0}};
  const double cbrtArgs[] = {27.0, -8.0, fromBits(1), -fromBits(1), 8.0, 16.0, 32.0, -16.0, -32.0,
                             fromBits(0x7FEFFFFFFFFFFFFFull), fromBits(0x0010000000000000ull),
                             fromBits(0x000FFFFFFFFFFFFFull), 1e-320, -1e308, 0.125, 3.0};
  if (c.fn == LaneFn::Atan2)
    for (const auto& e : atan2Pairs) {
      x.push_back(e[0]);
      y.push_back(e[1]);
    }
  if (c.fn == LaneFn::Cbrt)
    for (double e : cbrtArgs) {
      x.push_back(e);
      y.push_back(0.0);
    }
}

// Operand placements: atan2 as pow's (the exchange through zmm2, y or x in
// zmm0, one register for both, the destination equal to either operand,
// registers above zmm15); cbrt from and into zmm0, the same register, and
// zmm16-zmm31.
TEST(Avx512JitAtan2Cbrt, GiveTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned triples[][3] = {{0, 0, 1}, {9, 7, 8}, {3, 1, 0}, {2, 7, 0}, {4, 0, 9}, {12, 12, 12},
                                 {8, 8, 9}, {9, 8, 9}, {20, 17, 30}};
  for (const auto& t : triples) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      proc.emitAtan2(t[0], t[1], t[2]);
    }, t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kAtan2Case, t[0], t[1], t[2]))
        << "zmm" << t[0] << " = atan2(zmm" << t[1] << ", zmm" << t[2] << ")";
  }
  const unsigned pairs[][2] = {{0, 0}, {0, 1}, {9, 7}, {1, 0}, {20, 20}, {31, 16}};
  for (const auto& da : pairs) {
    Probe p;
    const unsigned other = da[1] == 31 ? 30 : 31;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      proc.emitCbrt(da[0], da[1]);
    }, da[1], other));
    EXPECT_EQ(0u, runProbe(p, kCbrtCase, da[0], da[1], other)) << "zmm" << da[0] << " = cbrt(zmm" << da[1] << ")";
  }
}

// The values the two routines must give exactly, whatever the lane math
// says: every signed-zero, axis and infinity case of atan2, the rescaled
// tiny abscissa, tiny ratios, equal operands, and cbrt's exact cases and
// three exponent classes; every NaN result is all ones.
TEST(Avx512JitAtan2Cbrt, ExactAndSpecialValues)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  using testroutines::fromBits;
  const double inf = HUGE_VAL, nan = fromBits(0x7FF8000000000000ull), pi = 3.141592653589793;
  const double half = 1.5707963267948966, quarter = 0.7853981633974483, threeQ = 2.356194490192345;
  const uint64_t ones = 0xFFFFFFFFFFFFFFFFull;
  struct Value {
    double y, x;
    uint64_t want;
  };
  const Value atan2Values[] = {
      {0.0, 0.0, 0}, {-0.0, 0.0, bitsOf(-0.0)}, {0.0, -0.0, bitsOf(pi)}, {-0.0, -0.0, bitsOf(-pi)},
      {0.0, 3.0, 0}, {-0.0, -3.0, bitsOf(-pi)}, {0.0, inf, 0}, {-0.0, -inf, bitsOf(-pi)},
      {2.0, 0.0, bitsOf(half)}, {-2.0, -0.0, bitsOf(-half)}, {inf, inf, bitsOf(quarter)},
      {-inf, inf, bitsOf(-quarter)}, {inf, -inf, bitsOf(threeQ)}, {-inf, -inf, bitsOf(-threeQ)},
      {inf, 5.0, bitsOf(half)}, {-inf, -0.0, bitsOf(-half)}, {1.0, -inf, bitsOf(pi)}, {-1.0, inf, bitsOf(-0.0)},
      {1e300, 1e-310, bitsOf(half)}, {fromBits(1), fromBits(1), bitsOf(quarter)},
      {-fromBits(1), 1.0, 0x8000000000000001ull}, {1e-250, 1.0, bitsOf(1e-250)}, {1.0, 1.0, bitsOf(quarter)},
      {1.0, -1.0, bitsOf(threeQ)}, {-7.5, -7.5, bitsOf(-threeQ)}, {nan, 1.0, ones}, {0.0, nan, ones},
      {fromBits(0xFFF0000000000001ull), inf, ones}, {inf, fromBits(0x7FF4000000000000ull), ones}};
  const Value cbrtValues[] = {
      {27.0, 0, bitsOf(3.0)}, {-8.0, 0, bitsOf(-2.0)}, {0.0, 0, 0}, {-0.0, 0, bitsOf(-0.0)},
      {inf, 0, bitsOf(inf)}, {-inf, 0, bitsOf(-inf)}, {nan, 0, ones}, {fromBits(0xFFF4000000000123ull), 0, ones},
      {fromBits(1), 0, 0x2990000000000000ull}, {-fromBits(1), 0, 0xA990000000000000ull}, {8.0, 0, bitsOf(2.0)},
      {16.0, 0, bitsOf(2.5198420997897464)}, {-64.0, 0, bitsOf(-4.0)}, {0.125, 0, bitsOf(0.5)},
      {fromBits(0x0008000000000000ull), 0, 0x2AA0000000000000ull}, {fromBits(0x7FE0000000000000ull), 0, 0x5540000000000000ull}};
  struct Run {
    LaneFn fn;
    const Value* values;
    size_t count;
  };
  const Run runs[] = {{LaneFn::Atan2, atan2Values, sizeof atan2Values / sizeof *atan2Values},
                      {LaneFn::Cbrt, cbrtValues, sizeof cbrtValues / sizeof *cbrtValues}};
  std::vector<double> scratch(512 * 8, 0.0);
  void* v[16] = {};
  v[4] = const_cast<double*>(transcConstTablePointer());
  v[12] = scratch.data();
  for (const Run& r : runs) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      emitAtan2OrCbrt(proc, r.fn, 9, 7, 8);
    }, 7, 8));
    for (size_t i = 0; i < r.count; i += 8) {
      double y[8], x[8], keep[256] = {}, out[256];
      for (size_t l = 0; l < 8; ++l) {
        const Value& e = r.values[std::min(i + l, r.count - 1)];
        y[l] = e.y;
        x[l] = e.x;
      }
      p.fn(v, y, x, out, keep);
      for (size_t l = 0; l < 8 && i + l < r.count; ++l)
        EXPECT_EQ(bitsOf(out[8 * 9 + l]), r.values[i + l].want)
            << int(r.fn) << " of " << y[l] << ", " << x[l] << ": " << out[8 * 9 + l];
    }
  }
}

// The first vfmadd231pd (EVEX map 2, opcode B8) appended since `start`
// turned into vfmsub231pd (BA); without one the probe is marked refused.
void flipFirstFma(BinX64Avx512F64& proc, uint64_t start)
{
  for (uint64_t i = start; i + 5 < proc.code.length; ++i)
    if (proc.code.data[i] == 0x62 && (proc.code.data[i + 1] & 3) == 2 && proc.code.data[i + 4] == 0xB8) {
      proc.code.data[i + 4] = 0xBA;
      return;
    }
  proc.unsupported = 1;
}

// A multiply-add turned into a multiply-subtract must be caught: the first
// fused step of the expansion is changed (in pow, a step of the pair
// division; in atan2 the quotient's residual, in cbrt the division of the
// exponent by three).
TEST(Avx512JitMath, OneChangedInstructionInAnExpansionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  for (const Case& c : {kPowCase, kHypCases[2], kAtan2Case, kCbrtCase}) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      const uint64_t start = proc.code.length;
      if (c.fn == LaneFn::Pow) proc.emitPow(0, 0, 1);
      else if (c.fn == LaneFn::Atan2 || c.fn == LaneFn::Cbrt) emitAtan2OrCbrt(proc, c.fn, 0, 0, 1);
      else emitHyperbolic(proc, c.fn, 0, 0);
      flipFirstFma(proc, start);
    }, 0, 1));
    EXPECT_GT(silently([&] { return runProbe(p, c, 0, 0, 1); }), 0u) << int(c.fn);
  }
}

// ---------------------------------------------------------------------------
// atan, asin and acos (the x86-64 JIT's bodies on the EVEX steps).
// ---------------------------------------------------------------------------

const Case kInvTrigCases[] = {{11, LaneFn::Atan, 1, -50, 50}, {12, LaneFn::Asin, 1, -1.1, 1.1},
                              {13, LaneFn::Acos, 1, -1.1, 1.1}};

void emitInvTrigOp(BinX64Avx512F64& proc, LaneFn f, unsigned d, unsigned a)
{
  if (f == LaneFn::Atan) proc.emitAtan(d, a);
  else if (f == LaneFn::Asin) proc.emitAsin(d, a);
  else proc.emitAcos(d, a);
}

uint64_t invTrigDivideExtra() { return divlessEnabled() ? Avx512Jit::kDivInRoutineBytes - 6 : 0; }

TEST(Avx512JitInvTrig, SizesRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  const uint64_t sizes[3] = {Avx512Jit::kAtanExpansionBytes, Avx512Jit::kAsinExpansionBytes,
                             Avx512Jit::kAcosExpansionBytes};
  EXPECT_EQ(stepBytes(kRoutineBases.atan, 8, [](RoutineSteps& s) { Avx512Jit::emitAtanCore(s); }).size(),
            Avx512Jit::kAtanCoreBytes + invTrigDivideExtra());
  EXPECT_EQ(stepBytes(kRoutineBases.atan, 8, [](RoutineSteps& s) { Avx512Jit::emitAsinAcosCore(s); }).size(),
            Avx512Jit::kAsinAcosCoreBytes + invTrigDivideExtra());
  for (int i = 0; i < 3; ++i) {
    const LaneFn f = kInvTrigCases[i].fn;
    BinX64Avx512F64 bare(19), moved(19);
    bare.bases = moved.bases = kRoutineBases;
    emitInvTrigOp(bare, f, 0, 0);
    emitInvTrigOp(moved, f, 9, 7);
    EXPECT_EQ(bare.unsupported + moved.unsupported, 0) << int(f);
    EXPECT_EQ(bare.code.length, sizes[i] + invTrigDivideExtra()) << int(f);
    EXPECT_EQ(moved.code.length, bare.code.length + 12) << int(f);
    // f32 kernels, the highest pool row at 2^31, slots that would reach the
    // division's rows: refused with nothing appended; one row lower is
    // accepted, and so are reverse kernels.
    BinX64Avx512F64 f32(25), rev(19), farPool(19), highRows(19), nearPool(19), nearRows(19);
    rev.bases = farPool.bases = highRows.bases = nearPool.bases = nearRows.bases = kRoutineBases;
    rev.reverseMode = 1;
    farPool.bases.atan = ((uint64_t(1) << 31) - 1536) / 8;
    nearPool.bases.atan = farPool.bases.atan - 1;
    highRows.bases.firstScratchRow = 232 - 27;
    nearRows.bases.firstScratchRow = 232 - 28;
    for (BinX64Avx512F64* q : {&f32, &farPool, &highRows}) {
      emitInvTrigOp(*q, f, 1, 2);
      EXPECT_EQ(q->unsupported, 1) << int(f);
      EXPECT_EQ(q->code.length, 0u) << int(f);
    }
    for (BinX64Avx512F64* q : {&nearPool, &nearRows, &rev}) {
      emitInvTrigOp(*q, f, 1, 2);
      EXPECT_EQ(q->unsupported, 0) << int(f);
    }
    if (!testdis::haveObjdump()) continue;
    unsigned divides = 0, korw = 0;
    const std::vector<std::string> lines = readBack(bytesOf(bare.code));
    for (const std::string& d : lines) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      if (d.find("div") != std::string::npos) ++divides;
      if (d == "korw k2,k2,k3") ++korw;
      // Masks k2 (and k3 in acos and the divide-free division) only, the
      // blends of the body into zmm0, and nothing above zmm5 without moves.
      for (const char* other : {"k1", "k4", "k5", "k6", "k7"})
        EXPECT_EQ(d.find(other), std::string::npos) << int(f) << ": " << d;
      if (!divlessEnabled() && d.find('{') != std::string::npos)
        EXPECT_TRUE(d.find("zmm0{k2}") != std::string::npos || d.find("{1to8}") != std::string::npos)
            << int(f) << ": " << d;
      for (size_t at = d.find("zmm"); at != std::string::npos; at = d.find("zmm", at + 3))
        EXPECT_TRUE(d[at + 3] >= '0' && d[at + 3] <= '5' && !std::isdigit(static_cast<unsigned char>(d[at + 4])))
            << int(f) << ": " << d;
      if (f != LaneFn::Acos && !divlessEnabled()) EXPECT_EQ(d.find("k3"), std::string::npos) << int(f) << ": " << d;
    }
    EXPECT_EQ(divides, divlessEnabled() ? 0u : 1u) << int(f);
    if (!divlessEnabled()) EXPECT_EQ(korw, f == LaneFn::Acos ? 1u : 0u) << int(f);
  }
}

TEST(Avx512JitInvTrig, GiveTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 1}, {9, 7}, {1, 0}, {20, 20}, {31, 6}};
  for (const Case& c : kInvTrigCases)
    for (const auto& da : pairs) {
      Probe p;
      ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
        proc.bases = kRoutineBases;
        emitInvTrigOp(proc, c.fn, da[0], da[1]);
      }, da[1], da[1] == 31 ? 30 : 31));
      EXPECT_EQ(0u, runProbe(p, c, da[0], da[1], da[1] == 31 ? 30 : 31))
          << int(c.fn) << ": zmm" << da[0] << " = f(zmm" << da[1] << ")";
    }
}

TEST(Avx512JitInvTrig, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  for (const Case& c : kInvTrigCases) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      const uint64_t start = proc.code.length;
      emitInvTrigOp(proc, c.fn, 0, 0);
      flipFirstFma(proc, start);
    }, 0, 1));
    EXPECT_GT(silently([&] { return runProbe(p, c, 0, 0, 1); }), 0u) << int(c.fn);
  }
}

// ---------------------------------------------------------------------------
// erf and erfc.
// ---------------------------------------------------------------------------

const Case kErfCases[] = {{7, LaneFn::Erf, 1, -7, 7}, {8, LaneFn::Erfc, 1, -8, 30}};

void emitErfFamily(BinX64Avx512F64& proc, LaneFn f, unsigned d, unsigned a)
{
  if (f == LaneFn::Erf) proc.emitErf(d, a);
  else proc.emitErfc(d, a);
}

// Both functions with the argument and the result in and out of zmm0, in
// one register and in registers above the routine's, zmm6 and up kept.
TEST(Avx512JitErf, GivesTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 0}, {9, 7}, {1, 0}, {0, 31}, {20, 20}};
  for (const Case& c : kErfCases)
    for (const auto& da : pairs) {
      Probe p;
      ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
        proc.bases = kRoutineBases;
        emitErfFamily(proc, c.fn, da[0], da[1]);
      }, da[1], da[1] == 31 ? 30 : 31));
      EXPECT_EQ(0u, runProbe(p, c, da[0], da[1], da[1] == 31 ? 30 : 31))
          << int(c.fn) << ": zmm" << da[0] << " = f(zmm" << da[1] << ")";
    }
}

// One changed instruction in each body is caught: erf's first fused step
// of the head (vfmadd213pd, EVEX map 2, opcode A8) becomes a
// multiply-subtract (AA), and the first exact pair sum of erfc's tail
// subtracts the two low words instead of adding them.
TEST(Avx512JitErf, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  for (const Case& c : kErfCases) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      const uint64_t start = proc.code.length;
      emitErfFamily(proc, c.fn, 0, 0);
      uint8_t* code = proc.code.data;
      if (c.fn == LaneFn::Erf) {
        for (uint64_t i = start; i + 5 < proc.code.length; ++i)
          if (code[i] == 0x62 && (code[i + 1] & 3) == 2 && code[i + 4] == 0xA8) {
            code[i + 4] = 0xAA;
            return;
          }
      } else {
        // vaddpd zmm0, zmm0, zmm1 (62 F1 FD 48 58 C1) into vsubpd (5C).
        const uint8_t add[6] = {0x62, 0xF1, 0xFD, 0x48, 0x58, 0xC1};
        for (uint64_t i = start; i + 6 <= proc.code.length; ++i)
          if (!std::memcmp(code + i, add, 6)) {
            code[i + 4] = 0x5C;
            return;
          }
      }
      proc.unsupported = 1;
    }, 0, 1));
    EXPECT_GT(silently([&] { return runProbe(p, c, 0, 0, 1); }), 0u) << int(c.fn);
  }
}

// ---------------------------------------------------------------------------
// sin, cos and tan.
// ---------------------------------------------------------------------------

struct TrigForm {
  unsigned id;
  LaneFn fn;
  uint64_t bytes, instructions, divFreeBytes, divFreeInstructions;
};
const TrigForm kTrigForms[] = {
    {kMathSin, LaneFn::Sin, Avx512Jit::kSinBodyBytes, Avx512Jit::kSinBodyInstructions, Avx512Jit::kSinBodyBytes,
     Avx512Jit::kSinBodyInstructions},
    {kMathCos, LaneFn::Cos, Avx512Jit::kCosBodyBytes, Avx512Jit::kCosBodyInstructions, Avx512Jit::kCosBodyBytes,
     Avx512Jit::kCosBodyInstructions},
    {kMathTan, LaneFn::Tan, Avx512Jit::kTanBodyBytes, Avx512Jit::kTanBodyInstructions,
     Avx512Jit::kTanBodyDivFreeBytes, Avx512Jit::kTanBodyDivFreeInstructions},
};

void emitTrigOp(BinX64Avx512F64& proc, unsigned id, unsigned d, unsigned a)
{
  if (id == kMathSin) proc.emitSin(d, a);
  else if (id == kMathCos) proc.emitCos(d, a);
  else proc.emitTan(d, a);
}

Bytes trigBody(unsigned id)
{
  return stepBytes(kRoutineBases.trig, 8, [id](RoutineSteps& s) {
    if (id == kMathSin) Avx512Jit::emit_sin_body(s);
    else if (id == kMathCos) Avx512Jit::emit_cos_body(s);
    else Avx512Jit::emit_tan_body(s);
  });
}

// The bodies at their stated sizes and instruction counts (tan's with the
// division inside the routine under the divide-free switch), the wrapper's
// 20 bytes of loads and moves and the range exits, the disassembly (zmm0-zmm5, k2 and k3 only;
// the two signed compares as vpcmpq; korw k2, k2, k3; the 72 scalar moves of
// the table fetch; tan's one vdivpd), and the refusals, which append nothing
// and leave the bank-pointer cache as it was, while an expansion empties it.
TEST(Avx512JitTrig, SizesRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  const bool divless = divlessEnabled() != 0;
  for (const TrigForm& f : kTrigForms) {
    const Bytes body = trigBody(f.id);
    EXPECT_EQ(body.size(), divless ? f.divFreeBytes : f.bytes) << "routine " << f.id;
    BinX64Avx512F64 proc(19);
    proc.bases = kRoutineBases;
    proc.bankRegs.acquire(0, 3);
    emitTrigOp(proc, f.id, 9, 7);
    EXPECT_EQ(proc.unsupported, 0);
    EXPECT_EQ(proc.code.length, body.size() + Avx512Jit::kTrigRangeExitBytes + 20) << "routine " << f.id;
    EXPECT_EQ(proc.bankRegs.usedMask, 0u) << "routine " << f.id;
    EXPECT_EQ(proc.bankRegs.acquire(0, 3) >> 32, 1u) << "the pointer is loaded again";
    BinX64Avx512F64 bare(19);
    bare.bases = kRoutineBases;
    emitTrigOp(bare, f.id, 0, 0);
    EXPECT_EQ(bare.code.length, body.size() + Avx512Jit::kTrigRangeExitBytes + 8);
    // f32 kernels; the table's end, slot 23 at 2^31. Reverse kernels get
    // the same expansion.
    BinX64Avx512F64 f32(25), rev(19), farPool(19), farRows(19);
    rev.bases = farPool.bases = farRows.bases = kRoutineBases;
    rev.reverseMode = 1;
    emitTrigOp(rev, f.id, 1, 2);
    EXPECT_EQ(rev.unsupported, 0) << "routine " << f.id;
    farPool.bases.trig = ((uint64_t(1) << 31) - X64Jit::kTrigTableEnd) / 8;
    farRows.bases.firstScratchRow = ((uint64_t(1) << 31) - Avx512Jit::kTrigScratchBytes) / 64;
    for (BinX64Avx512F64* q : {&f32, &farPool, &farRows}) {
      q->bankRegs.acquire(0, 3);
      emitTrigOp(*q, f.id, 1, 2);
      EXPECT_EQ(q->unsupported, 1) << "routine " << f.id;
      EXPECT_EQ(q->code.length, 0u) << "routine " << f.id;
      EXPECT_EQ(q->bankRegs.usedMask, 1u) << "routine " << f.id;
    }
    BinX64Avx512F64 nearPool(19);
    nearPool.bases = kRoutineBases;
    nearPool.bases.trig = ((uint64_t(1) << 31) - X64Jit::kTrigTableEnd) / 8 - 1;
    emitTrigOp(nearPool, f.id, 1, 2);
    EXPECT_EQ(nearPool.unsupported, 0) << "routine " << f.id;
    // Under the divide-free switch tan's slots stay below the division's
    // rows (232): slot 23 at row 231 passes, at row 232 the expansion is
    // refused.
    BinX64Avx512F64 lowRows(19), highRows(19);
    lowRows.bases = highRows.bases = kRoutineBases;
    lowRows.bases.firstScratchRow = 232 - 24;
    highRows.bases.firstScratchRow = 232 - 23;
    emitTrigOp(lowRows, f.id, 1, 2);
    emitTrigOp(highRows, f.id, 1, 2);
    EXPECT_EQ(lowRows.unsupported, 0) << "routine " << f.id;
    EXPECT_EQ(highRows.unsupported, f.id == kMathTan && divless ? 1 : 0) << "routine " << f.id;
    if (highRows.unsupported) EXPECT_EQ(highRows.code.length, 0u);
    if (!testdis::haveObjdump()) continue;
    const std::vector<std::string> dis = readBack(body);
    EXPECT_EQ(dis.size(), divless ? f.divFreeInstructions : f.instructions) << "routine " << f.id;
    unsigned divides = 0, scalarMoves = 0, signedCompares = 0, maskOrs = 0;
    for (const std::string& d : dis) {
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      divides += d.find("div") != std::string::npos;
      scalarMoves += d.compare(0, 4, "mov ") == 0;
      signedCompares += d.compare(0, 7, "vpcmpq ") == 0 || d.compare(0, 9, "vpcmpnleq") == 0 ||
                        d.compare(0, 8, "vpcmpltq") == 0;
      maskOrs += d == "korw k2,k2,k3";
      for (const char* other : {"k1", "k4", "k5", "k6", "k7", "zmm6", "zmm7", "zmm8", "zmm9", "gather"})
        EXPECT_EQ(d.find(other), std::string::npos) << d;
    }
    EXPECT_EQ(divides, f.id == kMathTan && !divless ? 1u : 0u) << "routine " << f.id;
    EXPECT_EQ(scalarMoves, 72u) << "routine " << f.id;
    EXPECT_EQ(signedCompares, 2u) << "routine " << f.id;
    // The division inside tan has mask ors of its own.
    if (f.id == kMathTan && divless) EXPECT_GE(maskOrs, 1u);
    else EXPECT_EQ(maskOrs, 1u) << "routine " << f.id;
  }
  const Bytes korw = {0xC5, 0xEC, 0x45, 0xD3};
  const Bytes sin = trigBody(kMathSin);
  EXPECT_NE(std::search(sin.begin(), sin.end(), korw.begin(), korw.end()), sin.end());
}

// Random values, random bit patterns and the special list, small, medium
// and huge ranges, in several register pairs (zmm16-zmm31 included), the
// registers above zmm5 kept.
TEST(Avx512JitTrig, GiveTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 1}, {9, 7}, {1, 0}, {20, 20}, {31, 16}};
  const double ranges[][2] = {{-20, 20}, {-1e4, 1e4}, {1e13, 1e15}, {-1.7976931348623157e308, 1.7976931348623157e308}};
  for (const TrigForm& f : kTrigForms)
    for (const auto& r : ranges)
      for (const auto& da : pairs) {
        if (r[0] != -20 && da[0] != 9) continue;
        const Case c = {f.id, f.fn, 1, r[0], r[1]};
        Probe p;
        ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
          proc.bases = kRoutineBases;
          emitTrigOp(proc, f.id, da[0], da[1]);
        }, da[1], da[1] == 31 ? 30 : 31));
        EXPECT_EQ(0u, runProbe(p, c, da[0], da[1], da[1] == 31 ? 30 : 31))
            << "routine " << f.id << ": zmm" << da[0] << " = f(zmm" << da[1] << ") over " << r[0] << ", " << r[1];
      }
}

// A multiply-add of each expansion turned into a multiply-subtract is caught.
TEST(Avx512JitTrig, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  for (const TrigForm& f : kTrigForms) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      const uint64_t start = proc.code.length;
      emitTrigOp(proc, f.id, 0, 0);
      flipFirstFma(proc, start);
    }, 0, 1));
    const Case c = {f.id, f.fn, 1, -1e4, 1e4};
    EXPECT_GT(silently([&] { return runProbe(p, c, 0, 0, 1); }), 0u) << "routine " << f.id;
  }
}

// ---------------------------------------------------------------------------
// asinh, acosh and atanh.
// ---------------------------------------------------------------------------

struct InvHypCase {
  Case c;
  uint64_t bytes;  // zmm0 = f(zmm0) with vdivpd
  unsigned divisions, roots;
};
const InvHypCase kInvHypCases[] = {
    {{14, LaneFn::Asinh, 1, -1e3, 1e3}, Avx512Jit::kAsinhExpansionBytes, 3, 1},
    {{15, LaneFn::Acosh, 1, 0.5, 1e3}, Avx512Jit::kAcoshExpansionBytes, 3, 2},
    {{16, LaneFn::Atanh, 1, -1.1, 1.1}, Avx512Jit::kAtanhExpansionBytes, 2, 0},
};
// More ranges: near 0, near 1, up to the largest double.
const Case kInvHypRanges[] = {{14, LaneFn::Asinh, 1, -1e-6, 1e-6}, {14, LaneFn::Asinh, 1, 1e150, 1.7e308},
                              {15, LaneFn::Acosh, 1, 1.0, 1.0001}, {15, LaneFn::Acosh, 1, 1e150, 1.7e308},
                              {16, LaneFn::Atanh, 1, -1e-6, 1e-6}, {16, LaneFn::Atanh, 1, 0.999, 1.001}};

void emitInvHyp(BinX64Avx512F64& proc, LaneFn f, unsigned d, unsigned a)
{
  if (f == LaneFn::Asinh) proc.emitAsinh(d, a);
  else if (f == LaneFn::Acosh) proc.emitAcosh(d, a);
  else proc.emitAtanh(d, a);
}

uint64_t divisionExtra() { return divlessEnabled() ? Avx512Jit::kDivInRoutineBytes - 6 : 0; }

// Sizes (argument and result moves of 6 bytes each, also for zmm16-zmm31),
// the logarithm core, refusals at the reach limits, and the code through
// objdump: masks k2 and k3 only, zmm0-zmm5 besides the two moves, the
// divisions and square roots each body has.
TEST(Avx512JitInvHyp, SizesRefusalsAndDisassembly)
{
  setDivRoutineSlots(5953, 232, 253);
  EXPECT_EQ(stepBytes(kRoutineBases.invHyperbolic, 8, [](RoutineSteps& s) { Avx512Jit::emitInvHypLogCore(s); }).size(),
            Avx512Jit::kInvHypLogCoreBytes + divisionExtra());
  for (const InvHypCase& z : kInvHypCases) {
    const LaneFn f = z.c.fn;
    BinX64Avx512F64 bare(19), moved(19), high(19);
    bare.bases = moved.bases = high.bases = kRoutineBases;
    emitInvHyp(bare, f, 0, 0);
    emitInvHyp(moved, f, 17, 29);
    EXPECT_EQ(bare.unsupported + moved.unsupported, 0) << int(f);
    EXPECT_EQ(bare.code.length, z.bytes + z.divisions * divisionExtra()) << int(f);
    EXPECT_EQ(moved.code.length, bare.code.length + 12) << int(f);
    // f32 kernels; the highest pool row or scratch slot at 2^31 (one row or
    // slot lower compiles); under the divide-free switch, slots that would
    // reach the division's rows. Reverse kernels get the same expansion.
    BinX64Avx512F64 f32(25), rev(19), farPool(19), farRows(19), nearPool(19), nearRows(19);
    rev.bases = farPool.bases = farRows.bases = nearPool.bases = nearRows.bases = kRoutineBases;
    rev.reverseMode = 1;
    emitInvHyp(rev, f, 1, 2);
    EXPECT_EQ(rev.unsupported, 0) << int(f);
    farPool.bases.invHyperbolic = ((uint64_t(1) << 31) - 800) / 8;
    nearPool.bases.invHyperbolic = farPool.bases.invHyperbolic - 1;
    farRows.bases.firstScratchRow = ((uint64_t(1) << 31) - 1280) / 64;
    nearRows.bases.firstScratchRow = farRows.bases.firstScratchRow - 1;
    high.bases.firstScratchRow = 212;
    for (BinX64Avx512F64* q : {&f32, &farPool, &farRows}) {
      emitInvHyp(*q, f, 1, 2);
      EXPECT_EQ(q->unsupported, 1) << int(f);
      EXPECT_EQ(q->code.length, 0u) << int(f);
    }
    emitInvHyp(nearPool, f, 1, 2);
    EXPECT_EQ(nearPool.unsupported, 0) << int(f);
    if (!divlessEnabled()) {
      emitInvHyp(nearRows, f, 1, 2);
      EXPECT_EQ(nearRows.unsupported, 0) << int(f);
    }
    emitInvHyp(high, f, 1, 2);
    EXPECT_EQ(high.unsupported, divlessEnabled() ? 1 : 0) << int(f);
    if (!testdis::haveObjdump()) continue;
    const std::vector<std::string> dis = readBack(bytesOf(moved.code));
    unsigned divides = 0, roots = 0;
    for (size_t i = 0; i < dis.size(); ++i) {
      const std::string& d = dis[i];
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      divides += d.compare(0, 7, "vdivpd ") == 0;
      roots += d.compare(0, 8, "vsqrtpd ") == 0;
      for (const char* other : {"k1", "k4", "k5", "k6", "k7"}) EXPECT_EQ(d.find(other), std::string::npos) << d;
      if (divlessEnabled()) continue;
      for (unsigned r = 6; r < 32; ++r) {
        const std::string name = "zmm" + std::to_string(r);
        const size_t at = d.find(name);
        const bool isMove = (i == 2 && r == 29) || (i + 1 == dis.size() && r == 17);
        if (!isMove && at != std::string::npos && (at + name.size() == d.size() || !isdigit(d[at + name.size()])))
          ADD_FAILURE() << int(f) << ": " << d;
      }
    }
    EXPECT_EQ(divides, divlessEnabled() ? 0u : z.divisions) << int(f);
    EXPECT_EQ(roots, z.roots) << int(f);
  }
}

TEST(Avx512JitInvHyp, GiveTheLaneMathBits)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned pairs[][2] = {{0, 0}, {9, 7}, {1, 0}, {7, 7}, {17, 29}};
  std::vector<std::pair<Case, unsigned>> runs;
  for (const InvHypCase& z : kInvHypCases)
    for (unsigned i = 0; i < 5; ++i) runs.push_back({z.c, i});
  for (const Case& c : kInvHypRanges) runs.push_back({c, 1});
  for (const auto& run : runs) {
    const Case& c = run.first;
    const unsigned* da = pairs[run.second];
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      emitInvHyp(proc, c.fn, da[0], da[1]);
    }, da[1], da[1] == 31 ? 30 : 31));
    EXPECT_EQ(0u, runProbe(p, c, da[0], da[1], da[1] == 31 ? 30 : 31))
        << int(c.fn) << ": zmm" << da[0] << " = f(zmm" << da[1] << ")";
  }
}

// One changed instruction in each body is caught: the first multiply-add of
// the logarithm core's series (vfmadd231pd zmm3, zmm0, row 19) made a
// multiply-subtract.
TEST(Avx512JitInvHyp, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  Mutation m;
  m.find = stepBytes(kRoutineBases.invHyperbolic, 8, [](RoutineSteps& s) { s.fmaAcc(3, 0, aPool(19)); });
  m.replace = m.find;
  m.replace[4] = 0xBA;  // vfmsub231pd
  for (const InvHypCase& z : kInvHypCases) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.bases = kRoutineBases;
      emitInvHyp(proc, z.c.fn, 0, 0);
    }, 0, 1, &m)) << int(z.c.fn);
    EXPECT_GT(silently([&] { return runProbe(p, z.c, 0, 0, 1); }), 0u) << int(z.c.fn);
  }
}

// ---------------------------------------------------------------------------
// The divide-free division.
// ---------------------------------------------------------------------------

Bytes divBody() { return stepBytes(kRoutineBases.divide, 8, [](RoutineSteps& s) { Avx512Jit::emit_div_body(s); }); }

// The stated sizes, the body against the disassembler (no divide or
// reciprocal estimate; k2 and k3 its only masks), the division inside a
// routine, and the routine division's vdivpd with the switch off.
TEST(Avx512JitDiv, SizesAndDisassembly)
{
  EXPECT_EQ(divBody().size(), Avx512Jit::kDivBodyBytes);
  setDivRoutineSlots(5953, 232, 253);
  EXPECT_EQ(stepBytes(1, 8, [](RoutineSteps& s) { Avx512Jit::emitDivInRoutine(s, 1, 1, 0); }).size(),
            Avx512Jit::kDivInRoutineBytes);
  if (!divlessEnabled())
    EXPECT_EQ(stepBytes(1, 8, [](RoutineSteps& s) { Avx512Jit::emitDivZ0ByZ1(s); }),
              (Bytes{0x62, 0xF1, 0xFD, 0x48, 0x5E, 0xC1}));
  else
    EXPECT_EQ(stepBytes(1, 8, [](RoutineSteps& s) { Avx512Jit::emitDivZ0ByZ1(s); }).size(),
              Avx512Jit::kDivInRoutineBytes);
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const std::vector<std::string> dis = readBack(divBody());
  EXPECT_EQ(dis.size(), Avx512Jit::kDivBodyInstructions);
  for (const std::string& d : dis) {
    EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
    EXPECT_EQ(d.find("div"), std::string::npos) << d;
    EXPECT_EQ(d.find("rcp"), std::string::npos) << d;
    EXPECT_EQ(d.find("k1"), std::string::npos) << d;
    for (unsigned r = 6; r < 32; ++r) EXPECT_EQ(d.find("zmm" + std::to_string(r) + ","), std::string::npos) << d;
  }
}

// DivTT's operand moves, with the switch on or off as this process has it:
// a swap goes through zmm2, zmm0 / zmm1 into zmm0 needs none.
TEST(Avx512JitDiv, OperandMoves)
{
  struct Case {
    unsigned d, a, b;
    uint64_t moves;
  };
  const Case cases[] = {{0, 0, 1, 0}, {3, 1, 0, 4}, {0, 1, 0, 3}, {7, 0, 9, 2}, {0, 9, 0, 2}, {5, 8, 9, 3}};
  for (const Case& c : cases) {
    BinX64Avx512F64 proc(19);
    proc.bases = kRoutineBases;
    proc.emitDiv(c.d, c.a, c.b);
    EXPECT_EQ(proc.unsupported, 0);
    const uint64_t want = divlessEnabled() ? 8 + Avx512Jit::kDivBodyBytes + 6 * c.moves : 6;
    EXPECT_EQ(proc.code.length, want) << c.d << " = " << c.a << " / " << c.b;
  }
  // f32 kernels divide by vdivps, or refuse under the switch. Reverse
  // kernels divide inside the save and restore of zmm0-zmm5: the division
  // inside a routine behind the base loads, operands above zmm5 moved.
  BinX64Avx512F64 f32(25);
  f32.emitDiv(1, 2, 3);
  EXPECT_EQ(f32.unsupported, divlessEnabled() ? 1 : 0);
  BinX64Avx512F64 reverse(19);
  reverse.bases = kRoutineBases;
  reverse.reverseMode = 1;
  reverse.emitDiv(2, 0, 1);
  EXPECT_EQ(reverse.unsupported, 0);
  EXPECT_EQ(reverse.code.length, divlessEnabled() ? 8 + Avx512Jit::kDivInRoutineBytes : 6);
  // The reach of the divide block.
  BinX64Avx512F64 far(19);
  far.bases = kRoutineBases;
  far.bases.divide = ((uint64_t(1) << 31) - 576) / 8;
  far.emitDiv(1, 2, 3);
  EXPECT_EQ(far.unsupported, divlessEnabled() ? 1 : 0);
  if (divlessEnabled()) EXPECT_EQ(far.code.length, 0u);
}

// The body and the division inside a routine (only the destination of
// zmm0-zmm5 changes) against the IEEE quotient, and DivTT's expansion.
TEST(Avx512JitDiv, GivesTheIeeeQuotient)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivRoutineSlots(5953, 232, 253);
  {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [](BinX64Avx512F64& proc) {
      proc.code.append(X64Jit::kRoutinePrologue, sizeof X64Jit::kRoutinePrologue);
      Avx512JitSteps s(Avx512RoutineFrame{&proc.code, kRoutineBases.divide, 8});
      Avx512Jit::emit_div_body(s);
    }, 0, 1));
    EXPECT_EQ(0u, runProbe(p, kDivCase, 0, 0, 1));
  }
  const unsigned triples[][3] = {{0, 0, 1}, {1, 1, 0}, {3, 2, 4}, {5, 4, 1}, {2, 5, 0}};
  for (const auto& t : triples) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.code.append(X64Jit::kRoutinePrologue, sizeof X64Jit::kRoutinePrologue);
      Avx512JitSteps s(Avx512RoutineFrame{&proc.code, kRoutineBases.exp, 8});
      Avx512Jit::emitDivInRoutine(s, t[0], t[1], t[2]);
    }, t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kDivCase, t[0], t[1], t[2], 0x3Fu & ~(1u << t[0])))
        << "zmm" << t[0] << " = zmm" << t[1] << " / zmm" << t[2];
  }
  if (!divlessEnabled()) return;
  const unsigned ops[][3] = {{0, 0, 1}, {3, 1, 0}, {9, 7, 8}, {6, 9, 6}};
  for (const auto& t : ops) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) { proc.emitDiv(t[0], t[1], t[2]); }, t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kDivCase, t[0], t[1], t[2])) << "zmm" << t[0] << " = zmm" << t[1] << " / zmm" << t[2];
  }
  // The reverse rules' divisions (the seed in zmm0, temporaries up to
  // zmm9): every register but the destination comes back.
  const unsigned rules[][3] = {{2, 0, 1}, {6, 5, 1}, {4, 0, 3}, {7, 6, 5}, {9, 8, 5}, {5, 0, 4}, {1, 0, 0}};
  for (const auto& t : rules) {
    Probe p;
    ASSERT_TRUE(buildProbe(p, [&](BinX64Avx512F64& proc) {
      proc.reverseMode = 1;
      proc.emitDiv(t[0], t[1], t[2]);
    }, t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kDivCase, t[0], t[1], t[2], 0x3Fu)) << "reverse zmm" << t[0] << " = zmm" << t[1] << " / zmm" << t[2];
  }
}

// The upper neighbour of Q becoming the lower one must be caught.
TEST(Avx512JitDiv, OneChangedInstructionIsCaught)
{
  if (!hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  Mutation sub;
  sub.find = stepBytes(kRoutineBases.divide, 8, [](RoutineSteps& s) { s.op(AsmOp::IAdd, 0, 1, aPool(18)); });
  sub.replace = sub.find;
  sub.replace[4] = 0xFB;  // vpsubq
  Probe p;
  ASSERT_TRUE(buildProbe(p, [](BinX64Avx512F64& proc) {
    proc.code.append(X64Jit::kRoutinePrologue, sizeof X64Jit::kRoutinePrologue);
    Avx512JitSteps s(Avx512RoutineFrame{&proc.code, kRoutineBases.divide, 8});
    Avx512Jit::emit_div_body(s);
  }, 0, 1, &sub));
  EXPECT_GT(silently([&] { return runProbe(p, kDivCase, 0, 0, 1); }), 0u);
}

// The divide-free switch is read once per process: the same tests again in
// a child with it on.
TEST(Avx512JitMath, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1",
                                      "Avx512JitSteps.*:Avx512JitExp.*:Avx512JitLog.*:Avx512JitDiv.*:Avx512JitHyperbolic.*:"
                                      "Avx512JitPow.*:Avx512JitAtan2Cbrt.*:Avx512JitErf.*:Avx512JitTrig.*:Avx512JitMath.One*:"
                                      "Avx512JitInvHyp.*:Avx512JitInvTrig.*"))
      << "the divide-free run failed";
  // Without AVX-512 the child runs the encoding tests only and skips the rest.
  if (!hostRunsAvx512Jit())
    GTEST_SKIP() << "this host does not run AVX-512 code: the child ran the encoding tests only";
}

}  // namespace
