// The x86 assembly math routines against the interpreter's lane math (and
// the lane-pack kernels' pack), bit for bit: every routine is printed in the AVX2 and the AVX-512 dialect,
// wrapped in a small probe function (load the operands, call the routine,
// store the result and the registers the routine must keep), built and
// loaded by the kernel installer, and run over random, special and boundary
// arguments. The divide-free mode runs in a child process, since the switch
// is read once per process.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "backends/x86asm/asm_div.h"
#include "backends/x86asm/asm_routine_info.h"
#include "backends/x86asm/asm_routines.h"
#include "backends/x64jit/x64jit_routines.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/text_buffer.h"
#include "replay/lane_math.h"
#include "support/child_run.h"
#include "support/host_gaps.h"
#include "support/routine_inputs.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::makeInputs;

namespace {

const double kInf = HUGE_VAL;

uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
double ofBits(uint64_t b)
{
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

struct RoutineCase {
  unsigned routine;
  LaneFn fn;
  int operands;
  double lo, hi;  // the interesting range of the first operand
};

const RoutineCase kCases[] = {
    {kAsmExp, LaneFn::Exp, 1, -760, 720},      {kAsmLog, LaneFn::Log, 1, 0, 1e6},
    {kAsmPow, LaneFn::Pow, 2, -20, 20},        {kAsmDiv, LaneFn::Div, 2, -1e6, 1e6},
    {kAsmSinh, LaneFn::Sinh, 1, -720, 720},    {kAsmCosh, LaneFn::Cosh, 1, -720, 720},
    {kAsmTanh, LaneFn::Tanh, 1, -25, 25},      {kAsmErf, LaneFn::Erf, 1, -7, 7},
    {kAsmErfc, LaneFn::Erfc, 1, -8, 30},       {kAsmSin, LaneFn::Sin, 1, -1e4, 1e4},
    {kAsmCos, LaneFn::Cos, 1, -1e4, 1e4},      {kAsmTan, LaneFn::Tan, 1, -1e4, 1e4},
    {kAsmAtan, LaneFn::Atan, 1, -50, 50},      {kAsmAsin, LaneFn::Asin, 1, -1.1, 1.1},
    {kAsmAcos, LaneFn::Acos, 1, -1.1, 1.1},    {kAsmAsinh, LaneFn::Asinh, 1, -1e3, 1e3},
    {kAsmAcosh, LaneFn::Acosh, 1, 0.5, 1e3},   {kAsmAtanh, LaneFn::Atanh, 1, -1.1, 1.1},
    {kAsmAtan2, LaneFn::Atan2, 2, -10, 10},    {kAsmCbrt, LaneFn::Cbrt, 1, -1e5, 1e5},
    // Ranges whose packs keep to one of the regimes erf, erfc, sin, cos and
    // tan pick a body (or leave their reductions) by.
    {kAsmErf, LaneFn::Erf, 1, -2.4, 2.4},      {kAsmErf, LaneFn::Erf, 1, 2.6, 5.9},
    {kAsmErfc, LaneFn::Erfc, 1, -0.9, 0.9},    {kAsmErfc, LaneFn::Erfc, 1, 1.05, 2.15},
    {kAsmErfc, LaneFn::Erfc, 1, 2.3, 4.1},     {kAsmErfc, LaneFn::Erfc, 1, -27, -4.3},
    {kAsmSin, LaneFn::Sin, 1, -14, 14},        {kAsmSin, LaneFn::Sin, 1, 1e15, 1.7e308},
    {kAsmCos, LaneFn::Cos, 1, -14, 14},        {kAsmCos, LaneFn::Cos, 1, -1.7e308, -1e15},
    {kAsmTan, LaneFn::Tan, 1, -14, 14},        {kAsmTan, LaneFn::Tan, 1, 1e15, 1.7e308},
};

// A shared object holding one probe per routine of a dialect:
// probe_<r>(value table, a, b, out, keep): registers 6-15 come from keep and
// go back to it after the call, as do rdi, rsi and r11 (at words 80-82 of
// keep on AVX2, 160-162 on AVX-512); on AVX-512 also k4-k7, words 163-166.
struct ProbeLib {
  typedef void (*Probe)(void* const* v, const double* a, const double* b, double* out,
                        double* keep);
  CompiledKernel record;
  Probe probes[kAsmRoutineCount] = {};
  std::string asmText;
  bool ok = false;
};

std::string probeText(unsigned r, bool avx512, const char* sym)
{
  const char x = avx512 ? 'z' : 'y';
  const unsigned w = avx512 ? 64 : 32;
  char buf[160];
  std::string t;
  std::snprintf(buf, sizeof buf,
                "    .text\n    .globl vorxng_probe_%u\n    .type vorxng_probe_%u, @function\n"
                "vorxng_probe_%u:\n",
                r, r, r);
  t += buf;
  t += "    mov r9, rcx\n    mov r10, r8\n    mov r11, 0x5A5A5A5A5A5A5A5A\n";
  std::snprintf(buf, sizeof buf, "    vmovupd %cmm0, [rsi]\n    vmovupd %cmm1, [rdx]\n", x, x);
  t += buf;
  for (unsigned i = 6; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "    vmovupd %cmm%u, [r10+%u]\n", x, i, w * (i - 6));
    t += buf;
  }
  if (avx512)
    t += "    mov eax, 0xA5\n    kmovw k4, eax\n    mov eax, 0x5A\n    kmovw k5, eax\n"
         "    mov eax, 0x3C\n    kmovw k6, eax\n    mov eax, 0xC3\n    kmovw k7, eax\n";
  std::snprintf(buf, sizeof buf, "    sub rsp, 8\n    call %s\n    add rsp, 8\n", sym);
  t += buf;
  if (avx512)
    for (unsigned k = 4; k < 8; ++k) {
      std::snprintf(buf, sizeof buf, "    kmovw eax, k%u\n    mov [r10+%u], rax\n", k,
                    w * 10 + 24 + 8 * (k - 4));
      t += buf;
    }
  std::snprintf(buf, sizeof buf, "    vmovupd [r9], %cmm0\n", x);
  t += buf;
  for (unsigned i = 6; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "    vmovupd [r10+%u], %cmm%u\n", w * (i - 6), x, i);
    t += buf;
  }
  std::snprintf(buf, sizeof buf,
                "    mov [r10+%u], rdi\n    mov [r10+%u], rsi\n    mov [r10+%u], r11\n",
                w * 10, w * 10 + 8, w * 10 + 16);
  t += buf;
  t += "    vzeroupper\n    ret\n";
  return t;
}

// The routine texts of one dialect (all routines with a body), each after
// its probe; `mutate` replaces the first occurrence of one instruction.
std::string dialectText(bool avx512, const char* from = nullptr, const char* to = nullptr,
                        unsigned mutateRoutine = ~0u)
{
  std::string all = "    .intel_syntax noprefix\n";
  for (unsigned r = 0; r < kAsmRoutineCount; ++r) {
    TextBuffer t;
    t.init();
    if (appendX86AsmRoutine(t, r, avx512, kRoutineBases)) {
      const char* sym = x86AsmRoutineSymbol(r, avx512);
      std::string body(t.data, t.length);
      if (from && r == mutateRoutine) {
        size_t at = body.find(from);
        if (at != std::string::npos) body.replace(at, std::strlen(from), to);
      }
      all += probeText(r, avx512, sym);
      all += body;
    }
    t.destroy();
  }
  all += "    .att_syntax prefix\n";
  return all;
}

// Builds the text through the installer: a C unit whose top-level assembly
// is the text.
bool buildProbes(ProbeLib& lib, bool avx512, const std::string& text)
{
  std::string c = "__asm__(\n";
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    c += "\"" + text.substr(at, nl - at) + "\\n\"\n";
    at = nl + 1;
  }
  c += ");\n";
  // The installer looks up one C symbol; the probes are found after it.
  c += "void* vorxng_probe_anchor(void) { return (void*)0; }\n";
  lib.asmText = text;
  CompiledKernel& r = lib.record;
  r.kind = 0;
  r.isCpp = 0;
  std::snprintf(r.name, sizeof r.name, "vorxng_probe_anchor");
  r.sourceLength = c.size();
  r.source = static_cast<char*>(std::malloc(c.size() + 1));
  std::memcpy(r.source, c.c_str(), c.size() + 1);
  if (!install(r)) return false;
  for (unsigned i = 0; i < kAsmRoutineCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "vorxng_probe_%u", i);
    lib.probes[i] = reinterpret_cast<ProbeLib::Probe>(dlsym(r.handle, name));
  }
  (void)avx512;
  lib.ok = true;
  return true;
}

struct Workspace {
  void* v[16] = {};
  std::vector<double> scratch = std::vector<double>(448 * 8 + 8, 0.0);
  Workspace()
  {
    v[4] = const_cast<double*>(transcConstTablePointer());
    v[12] = scratch.data();
  }
};

bool isaAvailable(bool avx512)
{
  return laneIsaAvailable(avx512 ? LaneIsa::Avx512 : LaneIsa::Avx2);
}

// Runs every case through the probes of a dialect; returns the number of
// lanes that differ from the lane math (first few printed).
uint64_t compareAll(ProbeLib& lib, bool avx512, const RoutineCase* only = nullptr)
{
  const int w = avx512 ? 8 : 4;
  Workspace ws;
  uint64_t bad = 0;
  for (const RoutineCase& c : kCases) {
    if (only && only->routine != c.routine) continue;
    ProbeLib::Probe probe = lib.probes[c.routine];
    if (!probe) {
      ADD_FAILURE() << "no probe for routine " << c.routine;
      ++bad;
      continue;
    }
    std::vector<double> a, b;
    makeInputs(c, a, b, 1);
    std::vector<double> want(a.size());
    const LaneIsa isa = avx512 ? LaneIsa::Avx512 : LaneIsa::Avx2;
    EXPECT_EQ(1, laneMathEval(c.fn, w, isa, a.data(), b.data(), want.data(), a.size()));
    // The lane-pack kernels' own pack gives the same bits.
    std::vector<double> pack(a.size());
    EXPECT_EQ(1, laneMathEvalKernelPack(c.fn, isa, a.data(), b.data(), pack.data(), a.size()));
    EXPECT_EQ(0, std::memcmp(want.data(), pack.data(), 8 * a.size())) << "routine " << c.routine;
    int printed = 0;
    for (size_t i = 0; i < a.size(); i += size_t(w)) {
      double out[8], keep[8 * 10 + 7], pattern[8 * 10];
      for (int k = 0; k < 8 * 10; ++k) pattern[k] = keep[k] = double(k) * 1.25 + 0.5;
      probe(ws.v, &a[i], &b[i], out, keep);
      for (int k = 0; k < w * 10; ++k)
        if (bitsOf(keep[k]) != bitsOf(pattern[k])) {
          ADD_FAILURE() << "routine " << c.routine << " changed a kept vector register";
          return bad + 1;
        }
      uint64_t words[3];
      std::memcpy(words, &keep[w * 10], sizeof words);
      if (words[0] != uint64_t(reinterpret_cast<uintptr_t>(ws.v)) ||
          words[1] != uint64_t(reinterpret_cast<uintptr_t>(&a[i])) ||
          words[2] != 0x5A5A5A5A5A5A5A5Aull) {
        ADD_FAILURE() << "routine " << c.routine << " changed rdi, rsi or r11";
        return bad + 1;
      }
      if (avx512) {
        uint64_t k[4];
        std::memcpy(k, &keep[w * 10 + 3], sizeof k);
        if (k[0] != 0xA5 || k[1] != 0x5A || k[2] != 0x3C || k[3] != 0xC3) {
          ADD_FAILURE() << "routine " << c.routine << " changed a mask register of the kernel";
          return bad + 1;
        }
      }
      for (int l = 0; l < w; ++l) {
        if (bitsOf(out[l]) == bitsOf(want[i + size_t(l)])) continue;
        ++bad;
        if (printed++ < 4)
          ADD_FAILURE() << "routine " << c.routine << (avx512 ? " avx512" : " avx2") << " f("
                        << a[i + size_t(l)] << " [" << std::hex << bitsOf(a[i + size_t(l)])
                        << "], " << b[i + size_t(l)] << ") = " << out[l] << " [" << bitsOf(out[l])
                        << "], lane math " << want[i + size_t(l)] << " ["
                        << bitsOf(want[i + size_t(l)]) << "]" << std::dec;
      }
    }
  }
  return bad;
}

void runDialect(bool avx512)
{
  if (!isaAvailable(avx512)) GTEST_SKIP() << testgaps::missingIsa(avx512);
  ProbeLib lib;
  ASSERT_TRUE(buildProbes(lib, avx512, dialectText(avx512)));
  EXPECT_EQ(0u, compareAll(lib, avx512));
  if (divlessEnabled()) {
    EXPECT_EQ(std::string::npos, lib.asmText.find("vdivpd")) << "a divide instruction is printed";
  }
  lib.record.destroy();
}

TEST(X86AsmRoutines, Avx2RoutinesGiveTheLaneMathBits) { runDialect(false); }
TEST(X86AsmRoutines, Avx512RoutinesGiveTheLaneMathBits) { runDialect(true); }

// The same in a child process with the divide-free switch on.
TEST(X86AsmRoutines, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1", "X86AsmRoutines.*LaneMathBits:X86AsmRoutines.*Disassembler*"))
      << "the divide-free run failed";
}

// The harness sees a one-instruction change in a routine.
TEST(X86AsmRoutines, OneChangedInstructionIsCaught)
{
  if (!isaAvailable(false)) GTEST_SKIP() << testgaps::missingIsa(false);
  struct Mutation {
    unsigned routine;
    const char* from;
    const char* to;
  };
  const Mutation ms[] = {{kAsmExp, "vfmadd231pd", "vfmsub231pd"},
                         {kAsmDiv, "vpaddq ymm1", "vpsubq ymm1"},
                         {kAsmSin, "vmulpd ymm4, ymm4, ymm0", "vaddpd ymm4, ymm4, ymm0"}};
  for (const Mutation& m : ms) {
    ProbeLib lib;
    ASSERT_TRUE(buildProbes(lib, false, dialectText(false, m.from, m.to, m.routine)));
    ASSERT_NE(std::string::npos, lib.asmText.find(m.to));
    for (const RoutineCase& c : kCases)
      if (c.routine == m.routine) {
        ::testing::ScopedTrace t(__FILE__, __LINE__, m.from);
        uint64_t bad = 0;
        {
          ::testing::TestPartResultArray failures;
          ::testing::ScopedFakeTestPartResultReporter rep(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
              &failures);
          bad = compareAll(lib, false, &c);
        }
        EXPECT_GT(bad, 0u) << "routine " << m.routine << " with " << m.to;
      }
    lib.record.destroy();
  }
}

// The division's stated sizes, in both dialects.
TEST(X86AsmRoutines, DivideBodySizes)
{
  for (bool avx512 : {false, true}) {
    TextBuffer t;
    t.init();
    (avx512 ? Avx512Asm::emit_div_body : Avx2Asm::emit_div_body)(t, 5953, 8);
    EXPECT_EQ(kDivBodyLines, countLines(t.data, t.length));
    EXPECT_EQ(nullptr, std::strstr(t.data, "div"));
    t.clear();
    (avx512 ? Avx512Asm::emitDivScaleFactors : Avx2Asm::emitDivScaleFactors)(t, 5953, 8, 10, 13);
    EXPECT_EQ(11u, countLines(t.data, t.length));
    t.clear();
    (avx512 ? Avx512Asm::emitDivInRoutine : Avx2Asm::emitDivInRoutine)(t, 1, 1, 0);
    EXPECT_EQ(kDivInRoutineLines, countLines(t.data, t.length));
    // The operands come from the spill rows 253 (+1, +0), the quotient goes
    // back to row 253 + 1, and the rows stay below 259.
    const unsigned w = avx512 ? 64 : 32;
    char line[96];
    std::snprintf(line, sizeof line, "    vmovupd %cmm0, [rcx+%u]\n    vmovupd %cmm1, [rcx+%u]\n",
                  avx512 ? 'z' : 'y', w * 254, avx512 ? 'z' : 'y', w * 253);
    EXPECT_NE(nullptr, std::strstr(t.data, line));
    std::snprintf(line, sizeof line, "[rcx+%u]", w * 259);
    EXPECT_EQ(nullptr, std::strstr(t.data, line));
    t.destroy();
  }
}

// Every routine's scratch rows lie below the divide rows (232) that a
// division inside it uses, so the two never overlap; and its text has the
// frame of a routine.
TEST(X86AsmRoutines, RoutineFramesAndScratchRows)
{
  for (unsigned r = 0; r < kAsmRoutineCount; ++r) {
    TextBuffer t;
    t.init();
    const bool built = appendX86AsmRoutine(t, r, false, kRoutineBases);
    if (!built) {
      EXPECT_EQ(0u, t.length) << "routine " << r;
      t.destroy();
      continue;
    }
    const char* sym = x86AsmRoutineSymbol(r, false);
    char head[160], tail[96];
    std::snprintf(head, sizeof head,
                  "    .text\n    .p2align 4\n    .type  %s, @function\n%s:\n"
                  "    mov     rax, [rdi+32]\n    mov     rcx, [rdi+96]\n",
                  sym, sym);
    std::snprintf(tail, sizeof tail, "    ret\n    .size %s, .-%s\n", sym, sym);
    const std::string text(t.data, t.length);
    EXPECT_EQ(0u, text.find(head)) << sym;
    EXPECT_EQ(text.size() - std::strlen(tail), text.rfind(tail)) << sym;
    const uint64_t top = x86AsmRoutineTopRow(r, kRoutineBases);
    EXPECT_GE(top, kRoutineBases.firstScratchRow) << sym;
    EXPECT_LT(top, 232u) << sym;
    // No row the text writes lies above it (the division's own rows aside);
    // routines sharing a block state the block's highest slot.
    uint64_t written = 0;
    for (size_t at = text.find("vmovupd [rcx+"); at != std::string::npos; at = text.find("vmovupd [rcx+", at + 1)) {
      const uint64_t row = std::strtoull(text.c_str() + at + 13, nullptr, 10) / 32;
      if (row < routineDivRows() && row > written) written = row;
    }
    if (r != kAsmDiv) EXPECT_GE(top, written) << sym;
    t.destroy();
  }
}

// The rows name the routine list in its order: each symbol in both
// dialects, each x86-64 JIT id onto the row of its function, and the
// family block the JIT reads from that row.
TEST(X86AsmRoutines, RoutineRowsNameTheSymbolsAndTheJitIds)
{
  struct Row {
    unsigned routine;
    int jitId;  // -1: no JIT routine
    const char* name;
    uint64_t block;
  };
  const Row rows[] = {
      {kAsmExp, kMathExp, "exp", 1},         {kAsmLog, kMathLog, "log", 81},
      {kAsmPow, kMathPow, "pow", 181},       {kAsmDiv, -1, "div", 5953},
      {kAsmSinh, kMathSinh, "sinh", 373},    {kAsmCosh, kMathCosh, "cosh", 373},
      {kAsmTanh, kMathTanh, "tanh", 373},    {kAsmErf, kMathErf, "erf", 473},
      {kAsmErfc, kMathErfc, "erfc", 473},    {kAsmSin, kMathSin, "sin", 1249},
      {kAsmCos, kMathCos, "cos", 1249},      {kAsmTan, kMathTan, "tan", 1249},
      {kAsmAtan, kMathAtan, "atan", 5413},   {kAsmAsin, kMathAsin, "asin", 5413},
      {kAsmAcos, kMathAcos, "acos", 5413},   {kAsmAsinh, kMathAsinh, "asinh", 5609},
      {kAsmAcosh, kMathAcosh, "acosh", 5609}, {kAsmAtanh, kMathAtanh, "atanh", 5609},
      {kAsmAtan2, kMathAtan2, "atan2", 5713}, {kAsmCbrt, kMathCbrt, "cbrt", 5713},
  };
  ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(kAsmRoutineCount));
  for (unsigned i = 0; i < kAsmRoutineCount; ++i) {
    const Row& r = rows[i];
    ASSERT_EQ(r.routine, i);
    EXPECT_STREQ(r.name, kX86AsmRoutines[i].name);
    EXPECT_EQ("vorx_" + std::string(r.name) + "v_avx2", x86AsmRoutineSymbol(i, false));
    EXPECT_EQ("vorx_" + std::string(r.name) + "v_avx512", x86AsmRoutineSymbol(i, true));
    EXPECT_EQ(r.block, kRoutineBases.*kX86AsmRoutines[i].block) << r.name;
    if (r.jitId < 0) continue;
    EXPECT_EQ(i, x86AsmRoutineOfJitId(unsigned(r.jitId))) << r.name;
    EXPECT_EQ(r.block, X64Jit::routineBlock(unsigned(r.jitId), kRoutineBases)) << r.name;
  }
  EXPECT_STREQ("", x86AsmRoutineSymbol(kAsmRoutineCount, false));
}

// Bases that do not fit the table are refused, with nothing appended.
TEST(X86AsmRoutines, RefusesBasesOutsideTheTable)
{
  TranscRoutineBases wrongDivide = kRoutineBases, wrongTrig = kRoutineBases;
  wrongDivide.divide = kRoutineBases.exp;
  wrongTrig.trig = kTranscTableSlots - 100;
  TextBuffer t;
  t.init();
  EXPECT_FALSE(appendX86AsmRoutine(t, kAsmDiv, false, wrongDivide));
  EXPECT_FALSE(appendX86AsmRoutine(t, kAsmSin, true, wrongTrig));
  EXPECT_FALSE(appendX86AsmRoutine(t, kAsmRoutineCount, false, kRoutineBases));
  EXPECT_EQ(0u, t.length);
  EXPECT_TRUE(appendX86AsmRoutine(t, kAsmDiv, false, kRoutineBases));
  t.destroy();
}

// The routine text assembles line for line: the disassembler finds in each
// routine exactly the instructions printed, mnemonic by mnemonic, and with
// the divide-free switch on no divide or reciprocal instruction.
TEST(X86AsmRoutines, RoutinesMatchTheDisassembler)
{
  for (bool avx512 : {false, true}) {
    const std::string text = dialectText(avx512) + "    .section .note.GNU-stack,\"\",@progbits\n";
    char* dir = makePrivateDir();
    ASSERT_NE(nullptr, dir);
    const std::string src = std::string(dir) + "/routines.s";
    const std::string obj = std::string(dir) + "/routines.o";
    const std::string dis = std::string(dir) + "/routines.txt";
    ASSERT_EQ(1, writeFileExclusive(src.c_str(), text.data(), text.size()));
    const std::string cmd = "as --64 -o '" + obj + "' '" + src +
                            "' && objdump -d --no-show-raw-insn -M intel '" + obj + "' > '" +
                            dis + "'";
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    // Mnemonics per symbol, as disassembled.
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    FILE* f = std::fopen(dis.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      const char* lt = std::strchr(line, '<');
      if (lt && std::strstr(line, ">:")) {
        got.push_back({std::string(lt + 1, std::strchr(lt, '>') - lt - 1), {}});
        continue;
      }
      const char* tab = std::strchr(line, '\t');
      if (!tab || got.empty()) continue;
      char m[64] = {};
      if (std::sscanf(tab + 1, "%63s", m) == 1) got.back().second.push_back(m);
    }
    std::fclose(f);
    std::remove(src.c_str());
    std::remove(obj.c_str());
    std::remove(dis.c_str());
    rmdir(dir);
    std::free(dir);
    for (unsigned r = 0; r < kAsmRoutineCount; ++r) {
      TextBuffer t;
      t.init();
      if (!appendX86AsmRoutine(t, r, avx512, kRoutineBases)) {
        t.destroy();
        continue;
      }
      const char* sym = x86AsmRoutineSymbol(r, avx512);
      std::vector<std::string> printed;
      const std::string body(t.data, t.length);
      size_t at = 0;
      while (at < body.size()) {
        const size_t nl = body.find('\n', at);
        const std::string l = body.substr(at, nl - at);
        at = nl + 1;
        if (l.size() > 4 && l[4] != '.' && l[0] == ' ') {
          char m[64] = {};
          std::sscanf(l.c_str(), "%63s", m);
          printed.push_back(m);
        }
      }
      t.destroy();
      const std::vector<std::string>* dsm = nullptr;
      for (const auto& g : got)
        if (g.first == sym) dsm = &g.second;
      ASSERT_NE(nullptr, dsm) << sym;
      ASSERT_EQ(printed.size(), dsm->size()) << sym;
      for (size_t i = 0; i < printed.size(); ++i) {
        const std::string& p = printed[i];
        const std::string& d = (*dsm)[i];
        const bool same = p == d || (p == "vcmppd" && d.compare(0, 4, "vcmp") == 0) ||
                          (p == "vpcmpq" && d.compare(0, 5, "vpcmp") == 0) ||
                          (p == "vroundpd" && d == "vroundpd") ||
                          (p == "vrndscalepd" && d == "vrndscalepd");
        EXPECT_TRUE(same) << sym << " line " << i << ": printed " << p << ", disassembled " << d;
        if (divlessEnabled()) {
          EXPECT_EQ(std::string::npos, d.find("div")) << sym;
          EXPECT_EQ(std::string::npos, d.find("rcp")) << sym;
        }
      }
    }
  }
}

}  // namespace
