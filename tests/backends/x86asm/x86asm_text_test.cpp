// The text of the x86 assembly processors: every emitter assembled and read
// back with the disassembler (mnemonics and registers line by line), the
// kernel frame and its constant section, the routine calls' stack and bank
// pointer rules, and a division by routine in a reverse kernel that keeps
// every register the routine changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "backends/x86asm/x86asm_processor.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "recording/mem.h"

using namespace vorxNG::processor;

namespace {

std::string textOf(const TextBuffer* t) { return t->data ? std::string(t->data, t->length) : std::string(); }

size_t count(const std::string& s, const std::string& what)
{
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Every emitter once, on registers an instance may hand out (AVX-512 up to
// zmm31 and k7).
template <bool Z>
void emitEverything(X86AsmProcessor<Z>& p)
{
  const unsigned a = Z ? 17 : 7, b = Z ? 30 : 8, d = Z ? 22 : 9, m = Z ? 5 : 12, m2 = Z ? 7 : 13;
  p.emitLoad(a, 3, 7);
  p.emitLoad(b, 2, 3);
  p.emitStore(d, 4, 7);
  p.emitStore(d, 5, 3);
  p.emitLoadAdjoint(a, 1, 7);
  p.emitLoadAdjoint(b, 1, 3);
  p.emitStoreAdjoint(a, 1, 7);
  p.emitStoreAdjoint(b, 1, 3);
  p.emitLoadConst(a, 2);
  p.emitLoadIntConst(a, 2);
  p.emitLoadScalar(b, 1, 2);
  p.emitLoadScalarInt(b, 1, 10);
  for (uint32_t bank : {13u, 9u, 8u, 0u}) {
    p.emitLoadBool(m, 6, bank);
    if (bank & 1) p.emitStoreBool(m2, 6, bank);
  }
  p.emitImmediate(a, 1.5);
  p.emitImmediateInt(a, -3);
  p.emitMaskConst(m, 1);
  p.emitMaskConst(m, 0);
  p.emitMove(d, a);
  p.emitAdd(d, a, b);
  p.emitSub(d, a, b);
  p.emitMul(d, a, b);
  p.emitDiv(d, a, b);
  p.emitMax(d, a, b);
  p.emitMin(d, a, b);
  p.emitNeg(d, a);
  p.emitAbs(d, a);
  p.emitFma(d, a, b, d);
  p.emitFma(d, d, b, a);
  p.emitFma(d, a, d, b);
  p.emitFma(d, a, b, 3);
  p.emitSqrt(d, a);
  p.emitFloor(d, a);
  p.emitCeil(d, a);
  p.emitTrunc(d, a);
  p.emitCmpLt(m, a, b);
  p.emitCmpNe(m, a, b);
  p.emitIsNan(m, a);
  p.emitIsFinite(m, a);
  p.emitIsInf(m, a);
  p.emitMaskAnd(m, m2, m);
  p.emitMaskOr(m, m2, m);
  p.emitMaskXor(m, m2, m);
  p.emitMaskNot(m, m2);
  p.emitSelect(d, m, a, b);
  p.emitIntAdd(d, a, b);
  p.emitIntSub(d, a, b);
  p.emitIntMul(d, a, b);
  p.emitIntCmpLt(m, a, b);
  p.emitIntCmpGt(m, a, b);
  p.emitIntCmpEq(m, a, b);
  p.emitIntToDouble(d, a);
  p.emitIntTrunc(d, a);
  p.emitIntRound(d, a);
  if (!p.f32) {
    p.emitArrayGet(d, 4, 2, 5, a);
    p.emitLowerBound(d, 4, 2, 5, b);
    ListSource list[3] = {{1, 7, 2, 0}, {1, 3, 1, 0}, {0, 0, 0, 6}};
    p.emitArrayGetList(d, list, 3, a);
    p.emitLowerBoundList(d, list, 3, b);
    ListSource run[3] = {{1, 7, 2, 0}, {1, 7, 3, 0}, {1, 7, 4, 0}};
    p.emitLowerBoundList(d, run, 3, b);
  }
}

bool haveTools() { return std::system("command -v as >/dev/null && command -v objdump >/dev/null") == 0; }

// Instruction lines of a kernel body: (mnemonic, registers in order).
struct Insn {
  std::string mnemonic;
  std::vector<std::string> regs;
};

const std::regex kReg("\\b([xyz]mm[0-9]+|k[0-7]|r(?:8|9|10|11)|rax|eax|al|rsp|rdi|rsi)\\b");

std::vector<std::string> regsOf(const std::string& operands)
{
  std::vector<std::string> out;
  for (std::sregex_iterator i(operands.begin(), operands.end(), kReg), e; i != e; ++i) out.push_back((*i)[1]);
  return out;
}

std::vector<Insn> bodyLines(const std::string& text)
{
  std::vector<Insn> out;
  size_t start = text.find("kernel body"), end = text.find("end body");
  size_t pos = text.find('\n', start) + 1;
  while (pos < end) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#' || line[first] == '.') continue;
    line = line.substr(first);
    size_t sp = line.find(' ');
    Insn k{line.substr(0, sp), regsOf(sp == std::string::npos ? "" : line.substr(sp))};
    out.push_back(k);
  }
  return out;
}

std::vector<Insn> disassembled(const std::string& dump, const std::string& symbol)
{
  std::vector<Insn> out;
  size_t at = dump.find("<" + symbol + ">:");
  if (at == std::string::npos) return out;
  size_t pos = dump.find('\n', at) + 1;
  while (pos < dump.size()) {
    size_t nl = dump.find('\n', pos);
    std::string line = dump.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty()) break;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string ins = line.substr(tab + 1);
    size_t sp = ins.find(' ');
    Insn k{ins.substr(0, sp), regsOf(sp == std::string::npos ? "" : ins.substr(sp))};
    if (k.mnemonic == "vzeroupper") break;
    out.push_back(k);
  }
  return out;
}

bool sameMnemonic(const std::string& text, const std::string& dump)
{
  if (text == dump) return true;
  if (text == "mov" && dump == "movabs") return true;
  // Compare predicates become part of the disassembled name.
  for (const char* family : {"vcmp", "vpcmp"})
    if (text.rfind(family, 0) == 0 && dump.rfind(family, 0) == 0) return true;
  return false;
}

std::string runAndRead(const std::string& cmd)
{
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

template <bool Z>
void checkAgainstDisassembler(uint8_t kind)
{
  X86AsmProcessor<Z> p(kind);
  p.bases = kRoutineBases;
  p.beginKernel("vorxng_seg_7");
  emitEverything(p);
  p.endKernel();
  const std::string text = textOf(p.text);
  char dir[] = "/tmp/vorxng_asmtest_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string src = std::string(dir) + "/k.s", obj = std::string(dir) + "/k.o";
  FILE* f = std::fopen(src.c_str(), "w");
  ASSERT_TRUE(f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ASSERT_EQ(std::system(("as --64 -o '" + obj + "' '" + src + "'").c_str()), 0) << text;
  const std::string dump = runAndRead("objdump -d -M intel --no-show-raw-insn '" + obj + "'");
  unlink(src.c_str());
  unlink(obj.c_str());
  rmdir(dir);
  const std::vector<Insn> want = bodyLines(text), got = disassembled(dump, "vorxng_seg_7");
  ASSERT_GT(want.size(), 60u);
  ASSERT_EQ(got.size(), want.size()) << dump;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(sameMnemonic(want[i].mnemonic, got[i].mnemonic))
        << "line " << i << ": " << want[i].mnemonic << " vs " << got[i].mnemonic;
    EXPECT_EQ(want[i].regs, got[i].regs) << "line " << i << ": " << want[i].mnemonic;
  }
}

TEST(X86AsmText, EveryEmitterAssemblesToWhatItPrints)
{
  if (!haveTools()) GTEST_SKIP() << "as or objdump missing";
  setDivless(0);
  checkAgainstDisassembler<false>(3);
  checkAgainstDisassembler<false>(5);
  checkAgainstDisassembler<true>(4);
  checkAgainstDisassembler<true>(6);
  setDivless(-1);
}

// The text of a one-instruction kernel with a 70-character name; the
// record's kind and shortened name are checked on the way.
template <bool Z>
std::string oneAddKernel(uint8_t kind)
{
  X86AsmProcessor<Z> p(kind);
  p.beginKernel(std::string(70, 'k').c_str());
  p.emitAdd(1, 2, 3);
  p.endKernel();
  std::string text = textOf(p.text);
  CompiledKernel k = p.takeKernel();
  EXPECT_EQ(std::strlen(k.name), 63u);
  EXPECT_EQ(k.kind, kind);
  k.destroy();
  return text;
}

TEST(X86AsmText, FrameConstantsAndStackOfAKernelWithoutRoutines)
{
  for (uint8_t kind : {3, 5, 4, 6}) {
    const bool z = kind == 4 || kind == 6, f32 = kind >= 5;
    const std::string text = z ? oneAddKernel<true>(kind) : oneAddKernel<false>(kind);
    EXPECT_EQ(count(text, "rsp"), 0u) << text;
    EXPECT_NE(text.find(".globl " + std::string(63, 'k') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(64, 'k')), std::string::npos);
    EXPECT_NE(text.find("\n.section .note.GNU-stack,\"\",@progbits\n"), std::string::npos);
    // Constant section: 32-byte rows on AVX2, 64-byte rows on AVX-512.
    size_t rodata = text.find(".section .rodata");
    ASSERT_NE(rodata, std::string::npos);
    const std::string consts = text.substr(rodata);
    const size_t bytes = 8 * 2 * count(consts, ".quad 0x") + 8 * 4 * count(consts, ".quad 1,") +
                         4 * 4 * count(consts, ".long 0x") + 4 * 8 * count(consts, ".long 1,");
    const size_t want = z ? (f32 ? 576 : 320) : (f32 ? 256 : 160);
    EXPECT_EQ(bytes, want) << "kind " << int(kind);
  }
}

TEST(X86AsmText, RoutineCallsLowerTheStackOnceAndSinResetsTheBankPointers)
{
  Avx2AsmProcessor p(3);
  p.bases = kRoutineBases;
  p.beginKernel("k");
  p.emitLoad(6, 1, 7);
  p.emitExp(7, 6);
  p.emitExp(8, 7);
  p.emitLoad(9, 2, 7);  // r8 still holds bank 7
  p.emitSin(10, 9);
  p.emitLoad(11, 3, 7);  // sin changed r8: loaded again
  p.emitPow(6, 1, 0);
  p.emitAtan2(6, 7, 0);
  p.endKernel();
  const std::string text = textOf(p.text);
  EXPECT_EQ(count(text, "    sub rsp, 8\n"), 1u);
  EXPECT_EQ(count(text, "    add rsp, 8\n"), 1u);
  EXPECT_LT(text.find("sub rsp, 8"), text.find("call vorx_expv_avx2"));
  EXPECT_LT(text.find("add rsp, 8"), text.find("end body"));
  EXPECT_EQ(count(text, "    mov    r8, qword ptr [rdi + 56]\n"), 2u);
  EXPECT_NE(text.find("    vmovapd ymm2, ymm0\n    vmovapd ymm0, ymm1\n    vmovapd ymm1, ymm2\n    call vorx_powv_avx2\n"),
            std::string::npos);
  EXPECT_NE(text.find("    vmovapd ymm1, ymm0\n    vmovapd ymm0, ymm7\n    call vorx_atan2v_avx2\n"),
            std::string::npos);
  // Every routine called is appended once, in the appendix's order.
  EXPECT_EQ(p.unsupported, 0);
  EXPECT_EQ(count(text, "vorx_expv_avx2:\n"), 1u);
  EXPECT_EQ(count(text, "vorx_sinv_avx2:\n"), 1u);
  EXPECT_LT(text.find("vorx_powv_avx2:\n"), text.find("vorx_sinv_avx2:\n"));
  EXPECT_LT(text.find("vorx_sinv_avx2:\n"), text.find("vorx_atan2v_avx2:\n"));
  Avx2AsmProcessor f(5);
  f.beginKernel("k");
  f.emitExp(7, 6);
  EXPECT_EQ(f.unsupported, 1);
  EXPECT_EQ(textOf(f.text).find("call"), std::string::npos);
}

// A reverse kernel's division under the divide-free switch: a stand-in
// divide routine that changes every register it may (0-5) must leave the
// kernel's seed and temporaries as they were.
template <bool Z>
void checkDivisionKeepsRegisters(uint8_t kind)
{
  const unsigned lanes = Z ? 8 : 4, W = Z ? 64 : 32;
  const char* V = Z ? "zmm" : "ymm";
  X86AsmProcessor<Z> p(kind);
  p.reverseMode = 1;
  p.bases = kRoutineBases;
  p.beginKernel("vorxng_rev_seg_0");
  for (unsigned r = 0; r < 10; ++r) p.emitImmediate(r, 1.0 + r);
  p.emitDiv(6, 3, 2);  // 4 / 3
  p.emitDiv(2, 5, 0);  // 6 / 1, into a register the routine changes
  for (unsigned r = 0; r < 10; ++r) p.emitStore(r, r, 7);
  p.endKernel();
  std::string text = textOf(p.text);
  // The stand-in routine, after the kernel, in place of the real one.
  const std::string sym = std::string("vorx_divv_") + (Z ? "avx512" : "avx2");
  const size_t from = text.find("    .text\n    .p2align 4\n    .type  " + sym);
  const std::string sizeLine = "    .size " + sym + ", .-" + sym + "\n";
  const size_t to = text.find(sizeLine);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  text.erase(from, to + sizeLine.size() - from);
  char routine[512];
  std::snprintf(routine, sizeof routine,
                "    .text\nvorx_divv_%s:\n    vdivpd %s0, %s0, %s1\n    vxorpd %s1, %s1, %s1\n"
                "    vxorpd %s2, %s2, %s2\n    vxorpd %s3, %s3, %s3\n    vxorpd %s4, %s4, %s4\n"
                "    vxorpd %s5, %s5, %s5\n    xor ecx, ecx\n    ret\n",
                Z ? "avx512" : "avx2", V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V, V);
  text += routine;
  CompiledKernel k;
  k.kind = kind;
  std::snprintf(k.name, sizeof k.name, "vorxng_rev_seg_0");
  k.source = static_cast<char*>(vorxNG::memAlloc(text.size()));
  std::memcpy(k.source, text.data(), text.size());
  k.sourceLength = text.size();
  ASSERT_EQ(install(k), 1) << text;
  std::vector<double> bank(10 * lanes, -1.0);
  void* v[16] = {};
  void* d[16] = {};
  v[7] = bank.data();
  k.entry(v, d);
  const double want[10] = {1, 2, 6, 4, 5, 6, 4.0 / 3.0, 8, 9, 10};
  for (unsigned r = 0; r < 10; ++r)
    for (unsigned l = 0; l < lanes; ++l) EXPECT_EQ(bank[r * lanes + l], want[r]) << V << r << " lane " << l;
  (void)W;
  k.destroy();
}

TEST(X86AsmText, ReverseDivisionByRoutineKeepsTheRegistersItMayChangeAvx2)
{
  if (!vorxNG::hostCpuHasAvx2()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  setDivless(1);
  checkDivisionKeepsRegisters<false>(3);
  setDivless(-1);
}

TEST(X86AsmText, ReverseDivisionByRoutineKeepsTheRegistersItMayChangeAvx512)
{
  if (!vorxNG::hostCpuHasAvx512()) GTEST_SKIP() << "this host does not run AVX-512 code";
  setDivless(1);
  checkDivisionKeepsRegisters<true>(4);
  setDivless(-1);
}

}  // namespace

#include "backends/x86asm/x86asm_compile.h"
#include "compile/segment_compiler.h"
#include "replay/hand_tape.h"

namespace {

// A segment that calls a routine keeps its values in zmm6 and up and its
// bools in k4 and up on AVX-512 (ymm6 and up, masks from ymm12, on AVX2):
// registers 1-5 and k1-k3, which the routine may change, never appear;
// register 0 (the call's argument and result) and ymm15 are scratch.
template <bool Z, class F>
void checkRoutineFiles(unsigned firstValue, unsigned firstMask)
{
  using namespace handtape;
  HandTape h;
  const uint32_t D = 7, B = 13;
  VarIdx x = h.slot(D), y = h.slot(D), e = h.slot(D), s = h.slot(D), c = h.slot(B), r = h.slot(D);
  h.op(CVORXNG_Op_ExpT, e, x);
  h.op(CVORXNG_Op_AddTT, s, e, y);
  h.op(CVORXNG_Op_CmpLT, c, x, s);
  h.op(CVORXNG_Op_ExpT, r, s);
  h.op(CVORXNG_Op_IfFalse, r, c, y);
  X86AsmProcessor<Z> p(Z ? 4 : 3);
  p.bases = kRoutineBases;
  ASSERT_EQ((compileSegment<X86AsmProcessor<Z>, F>(p, "k", &h.t, 0, ~uint64_t(0))), 1);
  const std::string text = textOf(p.text);
  const std::string body = text.substr(0, text.find("end body"));
  const std::regex reg(Z ? "\\b(zmm|k)([0-9]+)\\b" : "\\b(ymm)([0-9]+)\\b");
  int seen = 0;
  for (std::sregex_iterator i(body.begin(), body.end(), reg), end; i != end; ++i) {
    const unsigned n = unsigned(std::stoul((*i)[2]));
    if (n == 0 || (!Z && n == 15)) continue;
    if ((*i)[1] == "k") EXPECT_GE(n, firstMask) << "k" << n;
    else EXPECT_GE(n, firstValue) << (*i)[1] << n;
    ++seen;
  }
  EXPECT_GT(seen, 5);
  EXPECT_NE(text.find("call vorx_expv_"), std::string::npos);
}

TEST(X86AsmText, SegmentsThatCallRoutinesKeepNoValueInTheRoutinesRegisters)
{
  checkRoutineFiles<true, Avx512AsmRoutineFiles>(6, 4);
  checkRoutineFiles<false, Avx2AsmRoutineFiles>(6, 12);
}

}  // namespace
