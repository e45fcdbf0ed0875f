// The AVX-512 JIT processor's emitters read back by the disassembler, its
// displacement limits and bank-pointer cache, the kernel frame, the choice
// of register files, and the installer's gate.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/avx512jit/avx512jit_compile.h"
#include "backends/avx512jit/avx512jit_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/segment_compiler.h"
#include "support/isolated_ops.h"
#include "support/mapping.h"
#include "support/objdump_lines.h"

using namespace vorxNG::processor;
using namespace testops;

namespace {

std::vector<std::string> textOf(const BinX64Avx512F64& p)
{
  std::vector<std::string> got = testdis::disassemble(p.code.data, size_t(p.code.length));
  for (std::string& s : got)
    if (s.compare(0, 7, "{evex} ") == 0) s.erase(0, 7);
  return got;
}

struct EmitCase {
  const char* what;
  bool f32;
  std::function<void(BinX64Avx512F64&)> emit;
  std::vector<std::string> want;
};

// Each emitter as the disassembler reads it: operand order (max and min
// swapped, selects taking their second source where the mask is set), the
// predicates, the 32-bit displacements and the bank-pointer loads.
TEST(Avx512JitEmitters, ReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const EmitCase cases[] = {
      {"per-lane load, slot 0", false, [](BinX64Avx512F64& p) { p.emitLoad(3, 0, 7); },
       {"mov r8,[rdi+0x38]", "vmovupd zmm3,[r8+0x0]"}},
      {"scalar and f32 stores", true, [](BinX64Avx512F64& p) { p.emitStore(17, 5, 3); p.emitStore(2, 1, 7); },
       {"mov r8,[rdi+0x18]", "vmovss [r8+0x14],xmm17", "mov r9,[rdi+0x38]", "vmovupd [r9+0x40],zmm2"}},
      {"constants and frozen cells", true,
       [](BinX64Avx512F64& p) { p.emitLoadConst(4, 2); p.emitLoadIntConst(5, 3); },
       {"mov r8,[rdi+0x0]", "vcvtsd2ss xmm4,xmm4,[r8+0x10]", "vbroadcastss zmm4,xmm4",
        "vpbroadcastd zmm5,[r8+0x18]"}},
      {"max, min, select", false,
       [](BinX64Avx512F64& p) { p.emitMax(1, 2, 3); p.emitMin(4, 5, 6); p.emitSelect(7, 4, 8, 9); p.emitSelectInt(7, 4, 8, 9); },
       {"vmaxpd zmm1,zmm3,zmm2", "vminpd zmm4,zmm6,zmm5", "vblendmpd zmm7{k4},zmm9,zmm8",
        "vpblendmq zmm7{k4},zmm9,zmm8"}},
      {"compares", false,
       [](BinX64Avx512F64& p) { p.emitCmpNe(2, 5, 6); p.emitCmpGe(3, 5, 6); p.emitIsNan(1, 7); p.emitIntCmpGt(4, 8, 9); },
       {"vcmpneqpd k2,zmm5,zmm6", "vcmpge_oqpd k3,zmm5,zmm6", "vcmpunordpd k1,zmm7,zmm7",
        "vpcmpnleq k4,zmm8,zmm9"}},
      {"negation in reverse kernels", false,
       [](BinX64Avx512F64& p) { p.reverseMode = 1; p.emitNeg(1, 0); },
       {"vpternlogq zmm15,zmm15,zmm15,0xff", "vpsllq zmm15,zmm15,0x3f", "vpxorq zmm1,zmm0,zmm15"}},
      {"absolute value f32", true, [](BinX64Avx512F64& p) { p.emitAbs(20, 21); },
       {"vpternlogd zmm0,zmm0,zmm0,0xff", "vpsrld zmm0,zmm0,0x1", "vpandd zmm20,zmm21,zmm0"}},
      {"fused multiply-add by aliasing", false,
       [](BinX64Avx512F64& p) { p.emitFma(1, 2, 3, 1); p.emitFma(2, 2, 3, 4); p.emitFma(5, 6, 7, 8); },
       {"vfmadd231pd zmm1,zmm2,zmm3", "vfmadd132pd zmm2,zmm4,zmm3", "vmovapd zmm5,zmm8",
        "vfmadd231pd zmm5,zmm6,zmm7"}},
      {"bools per lane and scalar", false,
       [](BinX64Avx512F64& p) { p.emitLoadBool(4, 2, 13); p.emitStoreBool(4, 3, 13); p.emitLoadBool(5, 6, 9); p.emitStoreBool(5, 7, 9); },
       {"mov r8,[rdi+0x68]", "vpmovzxbq zmm0,[r8+0x10]", "vptestmq k4,zmm0,zmm0",
        "vpternlogq zmm0,zmm0,zmm0,0xff", "vpsrlq zmm0,zmm0,0x3f", "vmovdqa64 zmm0{k4}{z},zmm0",
        "vpmovqb [r8+0x18],zmm0", "mov r9,[rdi+0x48]", "movzx eax,[r9+0x6]", "neg rax", "sbb rax,rax",
        "kmovw k5,eax", "kmovw eax,k5", "and eax,0x1", "mov [r9+0x7],al"}},
      {"a bool constant is the truth of its number", false, [](BinX64Avx512F64& p) { p.emitLoadBool(6, 1, 0); },
       {"mov r8,[rdi+0x0]", "vbroadcastsd zmm0,[r8+0x8]", "vfpclasspd k6,zmm0,0x6", "knotw k6,k6"}},
      {"immediate 0.0 keeps the full move", false, [](BinX64Avx512F64& p) { p.emitImmediate(9, 0.0); },
       {"movabs rax,0x0", "vmovq xmm9,rax", "vbroadcastsd zmm9,xmm9"}},
      {"scalar adjoint store sums the lanes", false, [](BinX64Avx512F64& p) { p.emitStoreAdjoint(16, 2, 3); },
       {"mov r8,[rsi+0x18]", "vextractf64x4 ymm15,zmm16,0x1", "vaddpd ymm16,ymm16,ymm15",
        "vextractf32x4 xmm15,ymm16,0x1", "vaddpd xmm16,xmm16,xmm15", "vshufpd xmm15,xmm16,xmm16,0x1",
        "vaddsd xmm16,xmm16,xmm15", "vmovsd [r8+0x10],xmm16"}},
      {"table lookup", false, [](BinX64Avx512F64& p) { p.emitArrayGet(6, 4, 2, 3, 7); },
       {"vpxorq zmm1,zmm1,zmm1", "vpmaxsq zmm0,zmm7,zmm1", "movabs rax,0x2", "vmovq xmm1,rax",
        "vbroadcastsd zmm1,xmm1", "vpminsq zmm0,zmm0,zmm1", "vpaddq zmm0,zmm0,zmm0", "mov r8,[rdi+0x0]",
        "kxnorw k1,k0,k0", "vgatherqpd zmm6{k1},[r8+zmm0*8+0x20]"}},
      {"an empty table reads nothing", false, [](BinX64Avx512F64& p) { p.emitArrayGet(6, 4, 1, 0, 7); },
       {"vpxorq zmm6,zmm6,zmm6"}},
      {"kernel end", false, [](BinX64Avx512F64& p) { p.endKernel(); }, {"vzeroupper", "ret"}},
  };
  for (const EmitCase& c : cases) {
    BinX64Avx512F64 p(c.f32 ? 25 : 19);
    p.beginKernel("k");
    c.emit(p);
    EXPECT_EQ(p.unsupported, 0) << c.what;
    EXPECT_EQ(textOf(p), c.want) << c.what;
  }
}

// The lower-bound searches, one bisection round each but for the list that
// is no run (two rounds over two sources): how the element at mid is read
// (a gather by mid, by the doubled mid before the searching lanes, by a copy
// of mid, by 8 mid + lane; or the chain of compares and blends) around the
// same round.
TEST(Avx512JitEmitters, SearchesReadBackFromTheDisassembler)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const std::vector<std::string> bound1 = {"vpxorq zmm0,zmm0,zmm0", "movabs rax,0x1", "vmovq xmm1,rax",
                                           "vbroadcastsd zmm1,xmm1"};
  const std::vector<std::string> mid = {"vpaddq zmm2,zmm0,zmm1", "vpsrlq zmm2,zmm2,0x1"};
  const std::vector<std::string> step = {"vcmplt_oqpd k3,zmm3,zmm7", "kandw k3,k3,k1", "kandnw k2,k3,k1",
                                         "vpblendmq zmm1{k2},zmm1,zmm2", "vpternlogq zmm3,zmm3,zmm3,0xff",
                                         "vpsubq zmm2,zmm2,zmm3", "vpblendmq zmm0{k3},zmm0,zmm2"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> active = {"vpcmpnleq k1,zmm1,zmm0"};
  const std::vector<std::string> end = {"vmovapd zmm6,zmm0"};
  const ListSource perLane[1] = {{1, 7, 2, 0}};
  const ListSource scalar[1] = {{1, 3, 5, 0}};
  const ListSource mixed[2] = {{0, 0, 0, 3}, {1, 3, 4, 0}};
  // The chain loads its elements again in every round; only the bank
  // pointers stay loaded.
  auto chain = [&](bool first) {
    std::vector<std::string> c = {"vbroadcastsd zmm3,[r8+0x18]", "movabs rax,0x1", "vmovq xmm4,rax",
                                  "vbroadcastsd zmm4,xmm4", "vpcmpeqq k2,zmm2,zmm4",
                                  "vbroadcastsd zmm5,[r9+0x20]", "vblendmpd zmm3{k2},zmm3,zmm5"};
    if (first) {
      c.insert(c.begin() + 5, "mov r9,[rdi+0x18]");
      c.insert(c.begin(), "mov r8,[rdi+0x0]");
    }
    return join({mid, active, c, step});
  };
  const EmitCase cases[] = {
      {"table of width 1", false, [](BinX64Avx512F64& p) { p.emitLowerBound(6, 4, 1, 1, 7); },
       join({{"mov r8,[rdi+0x0]"}, bound1, mid, active,
             {"kmovw k2,k1", "vgatherqpd zmm3{k2},[r8+zmm2*8+0x20]"}, step, end})},
      {"table of width 2", false, [](BinX64Avx512F64& p) { p.emitLowerBound(6, 4, 2, 1, 7); },
       join({{"mov r8,[rdi+0x0]"}, bound1, mid, {"vpaddq zmm4,zmm2,zmm2"}, active,
             {"kmovw k2,k1", "vgatherqpd zmm3{k2},[r8+zmm4*8+0x20]"}, step, end})},
      {"run in a per-lane bank", false, [&](BinX64Avx512F64& p) { p.emitLowerBoundList(6, perLane, 1, 7); },
       join({{"mov r8,[rdi+0x38]"}, bound1,
             {"movabs rax,0x706050403020100", "vmovq xmm5,rax", "vpmovzxbq zmm5,xmm5"}, mid, active,
             {"vpsllq zmm4,zmm2,0x3", "vpaddq zmm4,zmm4,zmm5", "kmovw k2,k1",
              "vgatherqpd zmm3{k2},[r8+zmm4*8+0x80]"},
             step, end})},
      {"run in a scalar bank", false, [&](BinX64Avx512F64& p) { p.emitLowerBoundList(6, scalar, 1, 7); },
       join({{"mov r8,[rdi+0x18]"}, bound1, mid, active,
             {"vmovapd zmm4,zmm2", "kmovw k2,k1", "vgatherqpd zmm3{k2},[r8+zmm4*8+0x28]"}, step, end})},
      {"list that is no run", false, [&](BinX64Avx512F64& p) { p.emitLowerBoundList(6, mixed, 2, 7); },
       join({{"vpxorq zmm0,zmm0,zmm0", "movabs rax,0x2", "vmovq xmm1,rax", "vbroadcastsd zmm1,xmm1"},
             chain(true), chain(false), end})},
  };
  for (const EmitCase& c : cases) {
    BinX64Avx512F64 p(19);
    p.beginKernel("k");
    c.emit(p);
    EXPECT_EQ(p.unsupported, 0) << c.what;
    EXPECT_EQ(textOf(p), c.want) << c.what;
  }
}

// Five banks through the four pointer registers: the least recently used
// one is reloaded; the same bank of v and of d takes two registers.
TEST(Avx512JitEmitters, BankPointerCacheEvictsTheLeastRecentlyUsed)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  BinX64Avx512F64 p(19);
  p.beginKernel("k");
  p.emitLoad(1, 0, 7);
  p.emitLoad(2, 0, 3);
  p.emitLoad(3, 1, 7);
  p.emitLoadAdjoint(4, 0, 7);
  p.emitLoad(5, 0, 5);
  p.emitLoad(6, 0, 9);
  std::vector<std::string> moves;
  for (const std::string& s : textOf(p))
    if (s.compare(0, 4, "mov ") == 0) moves.push_back(s);
  const std::vector<std::string> want = {"mov r8,[rdi+0x38]", "mov r9,[rdi+0x18]", "mov r10,[rsi+0x38]",
                                         "mov r11,[rdi+0x28]", "mov r9,[rdi+0x48]"};
  EXPECT_EQ(moves, want);
}

// Slot displacements stay below 2^31: the last slot that fits is taken, the
// next sets the failure flag and appends nothing for the access.
TEST(Avx512JitEmitters, DisplacementLimits)
{
  struct Limit {
    const char* what;
    bool f32;
    std::function<void(BinX64Avx512F64&, uint64_t)> emit;
    uint64_t firstRefused;
  };
  const Limit limits[] = {
      {"per-lane load", false, [](BinX64Avx512F64& p, uint64_t i) { p.emitLoad(1, i, 7); }, uint64_t(1) << 25},
      {"scalar store", false, [](BinX64Avx512F64& p, uint64_t i) { p.emitStore(1, i, 3); }, uint64_t(1) << 28},
      {"f32 scalar store", true, [](BinX64Avx512F64& p, uint64_t i) { p.emitStore(1, i, 3); }, uint64_t(1) << 29},
      {"constant", false, [](BinX64Avx512F64& p, uint64_t i) { p.emitLoadConst(1, i); }, uint64_t(1) << 28},
      {"per-lane bool", false, [](BinX64Avx512F64& p, uint64_t i) { p.emitLoadBool(1, i, 13); }, uint64_t(1) << 28},
      {"f32 per-lane bool", true, [](BinX64Avx512F64& p, uint64_t i) { p.emitStoreBool(1, i, 13); }, uint64_t(1) << 27},
      {"table", false, [](BinX64Avx512F64& p, uint64_t i) { p.emitArrayGet(4, i, 1, 2, 5); }, uint64_t(1) << 28},
  };
  for (const Limit& l : limits) {
    BinX64Avx512F64 fits(l.f32 ? 25 : 19), refused(l.f32 ? 25 : 19);
    l.emit(fits, l.firstRefused - 1);
    l.emit(refused, l.firstRefused);
    EXPECT_EQ(fits.unsupported, 0) << l.what;
    EXPECT_EQ(refused.unsupported, 1) << l.what;
  }
}

// An empty segment is vzeroupper and ret; the record carries kind 19 or 25.
TEST(Avx512JitKernel, EmptySegmentAndRecordKinds)
{
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, x);
  for (uint8_t kind : {uint8_t(19), uint8_t(25)}) {
    BinX64Avx512F64 p(kind);
    EXPECT_EQ((compileSegment<BinX64Avx512F64, avx512jit::Plain>(p, "vorxng_seg_0", &h.t, 16, 16)), 1);
    CompiledKernel k = p.takeKernel();
    EXPECT_EQ(k.kind, kind);
    EXPECT_STREQ(k.name, "vorxng_seg_0");
    ASSERT_EQ(k.codeLength, 4u);
    EXPECT_EQ(std::vector<uint8_t>(k.code, k.code + 4), (std::vector<uint8_t>{0xC5, 0xF8, 0x77, 0xC3}));
    k.destroy();
  }
}

// The register files by the segment's operations; under the divide-free
// switch a division keeps the registers of the inline routines free.
TEST(Avx512JitKernel, SegmentsGetTheRegisterFilesTheirEmittersLeaveFree)
{
  using namespace avx512jit;
  struct Case {
    uint32_t op, bank;
    bool divless, f32;
    Instance want;
  };
  const Case cases[] = {
      {CVORXNG_Op_AddTT, D, false, false, kPlain},         {CVORXNG_Op_DivTT, D, false, false, kPlain},
      {CVORXNG_Op_DivTT, D, true, false, kTranscOrArrays}, {CVORXNG_Op_ExpT, D, false, false, kTranscOrArrays},
      {CVORXNG_Op_IsFinite, B, false, false, kClassOrF32}, {CVORXNG_Op_iIntRound, I, false, false, kClassOrF32},
      {CVORXNG_Op_AddTT, D, false, true, kClassOrF32},     {CVORXNG_Op_iIntRound, I, false, true, kF32IntRound},
  };
  for (const Case& c : cases) {
    HandTape h;
    VarIdx x = h.slot(D), r = h.slot(c.bank);
    h.op(c.op, r, x, x);
    setDivless(c.divless ? 1 : 0);
    EXPECT_EQ(avx512JitInstance(&h.t, 0, ~uint64_t(0), c.f32), c.want)
        << "op " << c.op << " divless " << c.divless << " f32 " << c.f32;
  }
  setDivless(-1);
  HandTape h;
  VarIdx x = h.slot(D), n = h.slot(I), r = h.slot(D), s = h.slot(I);
  h.op(CVORXNG_Op_ArrayGetD0, r, n, h.array(0, {db(1.0)}, 1));
  h.op(CVORXNG_Op_LowerBound, s, x, h.array(0, {db(1.0)}, 1));
  h.op(CVORXNG_Op_LowerBound, s, x, h.array(1, {x}, 1));
  EXPECT_EQ(avx512JitInstance(&h.t, 0, 32, false), kArrayGet) << "lookup and table search";
  EXPECT_EQ(avx512JitInstance(&h.t, 0, 48, false), kTranscOrArrays) << "search over a list";
  EXPECT_EQ(avx512JitInstance(&h.t, 0, 0, false), kPlain) << "empty";
  EXPECT_EQ(avx512JitInstance(&h.t, 0, 0, true), kClassOrF32) << "empty f32";
}

// The installed code is readable and executable, never writable; with
// AVX-512 switched off nothing is installed or compiled for the selectors.
TEST(Avx512JitKernel, CodeIsMappedReadAndExecuteAndRefusedWithoutAvx512)
{
  if (!vorxNG::hostRunsAvx512Jit()) GTEST_SKIP() << "this host does not run AVX-512 code";
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, x);
  auto build = [&] {
    BinX64Avx512F64 p(19);
    EXPECT_EQ((compileSegment<BinX64Avx512F64, avx512jit::Plain>(p, "vorxng_seg_0", &h.t, 0, ~uint64_t(0))), 1);
    return p.takeKernel();
  };
  CompiledKernel k = build();
  ASSERT_EQ(install(k), 1);
  EXPECT_EQ(testmap::permissionsAt(k.handle), "r-xp");
  k.destroy();

  CompiledKernel again = build();
  vorxNG::setHostIsaDisableMask(vorxNG::kIsaAvx512);
  testing::internal::CaptureStderr();
  EXPECT_EQ(install(again), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_Avx512Jit), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("this host does not run AVX-512 code"), std::string::npos) << err;
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx512JitF32), 0);
  vorxNG::setHostIsaDisableMask(vorxNG::readHostIsaDisableMask());
  EXPECT_EQ(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Avx512JitF32), 1);
  again.destroy();
}

}  // namespace
