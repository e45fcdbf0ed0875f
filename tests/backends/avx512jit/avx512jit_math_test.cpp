// The inline math of the AVX-512 JIT at the machine-code level: the EVEX
// step layer against the disassembler and its stated encodings, the exp
// expansion's size, protocol and refusals, and the expansion run on random,
// special and boundary arguments against the interpreter's AVX-512 lane
// math, bit for bit, with the registers outside the clobber set checked. A
// one-instruction change in the body must be caught.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_processor.h"
#include "backends/avx512jit/avx512jit_steps.h"
#include "backends/x64jit/x64jit_routines.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "replay/lane_math.h"
#include "support/child_run.h"
#include "support/objdump_lines.h"
#include "support/routine_inputs.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::bitsOf;
using testroutines::makeInputs;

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
  BinX64Avx512F64 reverse(19);
  reverse.bases = kRoutineBases;
  reverse.reverseMode = 1;
  reverse.emitExp(16, 17);
  EXPECT_EQ(reverse.unsupported, 1);
  EXPECT_EQ(reverse.code.length, 0u);
}

// A probe around one expansion: zmm0-zmm31 from the 32 rows of keep, the
// arguments into zmm xr and zmm yr from x and y, the expansion, zmm0-zmm31
// into out.
typedef void (*ProbeFn)(void* const* v, const double* x, const double* y, double* out, double* keep);

struct Probe {
  CompiledKernel record;
  ProbeFn fn = nullptr;
  ~Probe() { record.destroy(); }
};

// An instruction of the expansion changed to another of the same length.
struct Mutation {
  Bytes find, replace;
};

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
  evexNone(c, kVzeroupperVex);
  gprRet(c);
  if (proc.unsupported) return false;
  if (m) {
    bool done = false;
    for (uint64_t i = 0; !done && i + m->find.size() <= c.length; ++i)
      if (!std::memcmp(c.data + i, m->find.data(), m->find.size())) {
        std::memcpy(c.data + i, m->replace.data(), m->replace.size());
        done = true;
      }
    if (!done) return false;
  }
  p.record.kind = 19;
  std::snprintf(p.record.name, sizeof p.record.name, "vorxng_avx512_probe");
  p.record.code = c.take(&p.record.codeLength);
  if (!install(p.record)) return false;
  p.fn = reinterpret_cast<ProbeFn>(p.record.entry);
  return true;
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
  }
  while (x.size() % 8) {
    x.push_back(1.0);
    y.push_back(3.0);
  }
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

// The expansion with an argument and a result move, and with the division
// inside the routine (1,865 bytes more) under the divide-free switch.
constexpr uint64_t kLogExpansionBytes = 817;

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
  m.find = stepBytes(kRoutineBases.log, 8, [](RoutineSteps& s) { s.fmaAcc(3, 1, aPool(20)); });
  m.replace = m.find;
  m.replace[4] = 0xBA;  // vfmsub231pd
  Probe p;
  ASSERT_TRUE(logProbe(p, 0, 1, &m));
  EXPECT_GT(silently([&] { return runProbe(p, kLogCase, 0, 1, 31); }), 0u);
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
  // f32 kernels divide by vdivps, or refuse under the switch; so do reverse
  // kernels (whose seed is in zmm0) under the switch.
  BinX64Avx512F64 f32(25);
  f32.emitDiv(1, 2, 3);
  EXPECT_EQ(f32.unsupported, divlessEnabled() ? 1 : 0);
  BinX64Avx512F64 reverse(19);
  reverse.bases = kRoutineBases;
  reverse.reverseMode = 1;
  reverse.emitDiv(16, 17, 18);
  EXPECT_EQ(reverse.unsupported, divlessEnabled() ? 1 : 0);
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
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "Avx512JitSteps.*:Avx512JitExp.*:Avx512JitLog.*:Avx512JitDiv.*"))
      << "the divide-free run failed";
}

}  // namespace
