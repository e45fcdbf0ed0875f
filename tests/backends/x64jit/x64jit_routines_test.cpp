// The x86-64 JIT's math routines and divide-free division at the machine
// code level: the stated encodings and sizes of steps and bodies, the code
// against the disassembler and against the same description printed as
// assembly text, and the bodies run on random, special and boundary
// arguments against the interpreter's lane math (and the IEEE quotient), bit
// for bit, with the registers a routine must keep checked. A one-instruction
// change in a body must be caught. The divide-free mode runs in a child
// process, since the switch is read once per process.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_processor.h"
#include "backends/x64jit/x64jit_routines.h"
#include "backends/x64jit/x64jit_steps.h"
#include "backends/x86asm/asm_steps.h"
#include "backends/x86asm/atan2cbrt_steps.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/kernel_record.h"
#include "compile/text_buffer.h"
#include "replay/lane_math.h"
#include "support/objdump_lines.h"
#include "support/child_run.h"
#include "support/jit_probe.h"
#include "support/routine_inputs.h"

using namespace vorxNG;
using namespace vorxNG::processor;
using testroutines::makeInputs;
using testroutines::bitsOf;
using testroutines::fromBits;
using testroutines::Mutation;
using testroutines::Probe;
using testroutines::installProbe;

namespace {

std::vector<uint8_t> bytesOf(const JitCodeBuffer& b) { return std::vector<uint8_t>(b.data, b.data + b.length); }

// The bytes a step appends on a frame.
std::vector<uint8_t> stepBytes(uint64_t block, uint64_t scratch, const std::function<void(RoutineSteps&)>& step)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, block, scratch});
  step(s);
  EXPECT_TRUE(s.ok());
  return bytesOf(b);
}

// The same description as assembly text.
std::string stepText(uint64_t block, uint64_t scratch, const std::function<void(RoutineSteps&)>& step)
{
  TextBuffer t;
  t.init();
  AsmSteps s(AsmRoutineFrame{&t, block, scratch}, false);
  step(s);
  std::string text(t.data, t.length);
  t.destroy();
  return text;
}

TEST(X64JitSteps, StatedEncodings)
{
  typedef std::vector<uint8_t> V;
  EXPECT_EQ(stepBytes(5953, 8, [](RoutineSteps& s) { X64Jit::emitCmpConst(s, 1, 2, 3, 0); }),
            (V{0xC4, 0xE1, 0x6D, 0xC2, 0x88, 0x68, 0xBA, 0x00, 0x00, 0x1E}));
  EXPECT_EQ(stepBytes(1, 8, [](RoutineSteps& s) { X64Jit::emitExpRangeBlend(s); }),
            (V{0xC4, 0xE3, 0x75, 0x4B, 0xCB, 0x20}));
  EXPECT_EQ(stepBytes(5953, 8, [](RoutineSteps& s) { X64Jit::emitDivExponentShift(s); }),
            (V{0xC4, 0xE1, 0x55, 0x73, 0xD4, 0x34}));
  EXPECT_EQ(stepBytes(5953, 8, [](RoutineSteps& s) { X64Jit::emitShiftToExponentY3(s); }),
            (V{0xC4, 0xE1, 0x65, 0x73, 0xF3, 0x34}));
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { X64Jit::emitBlendv(s, 1, 2, 3, 15); }).back(), 0xF0);
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { X64Jit::emitBlendv(s, 1, 2, 3, 0); }).back(), 0x00);
  // A pool row and a slot at displacement 0 keep the four-byte field.
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { s.load(3, aPool(0)); }),
            (V{0xC4, 0xE1, 0x7D, 0x10, 0x98, 0, 0, 0, 0}));
  EXPECT_EQ(stepBytes(0, 0, [](RoutineSteps& s) { s.store(aSlot(0), 2); }),
            (V{0xC4, 0xE1, 0x7D, 0x11, 0x91, 0, 0, 0, 0}));
  // The scale factors: 11 instructions, 93 bytes, ymm3 and the slots only.
  EXPECT_EQ(stepBytes(5953, 8, [](RoutineSteps& s) { X64Jit::emitDivScaleFactors(s, 10, 13); }).size(), 93u);
}

// The steps of atan2 and cbrt: the stated encodings of the compare steps,
// the sizes of the double-double steps, of the atan2 core (with vdivpd, or
// the division inside a routine under the divide-free switch) and of both
// bodies.
TEST(X64JitSteps, Atan2AndCbrtStepsAndBodies)
{
  typedef std::vector<uint8_t> V;
  const uint64_t block = kRoutineBases.atan2cbrt;
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { X64Jit::emitCmpConstLtEq(s, 2, 0, 16, 1); }),
            (V{0xC4, 0xE1, 0x7D, 0xC2, 0x90, 0x88, 0xB4, 0x00, 0x00, 0x11}));
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { X64Jit::emitCmpConstLtEq(s, 3, 9, 0, 2); }),
            (V{0xC4, 0xE1, 0x35, 0xC2, 0x98, 0x88, 0xB2, 0x00, 0x00, 0x00}));
  EXPECT_EQ(stepBytes(block, 8, [](RoutineSteps& s) { X64Jit::emitIsNanY1(s, 3); }),
            (V{0xC4, 0xE1, 0x75, 0xC2, 0xD9, 0x03}));
  setDivRoutineSlotsForKind(11);
  const uint64_t divFree = divlessEnabled() ? X64Jit::kDivInRoutineBytes - 5 : 0;
  struct Size {
    const char* name;
    std::function<void(RoutineSteps&)> emit;
    uint64_t bytes;
  };
  const Size sizes[] = {
      {"dd x double", [](RoutineSteps& s) { X64Jit::emitDdMulDsSlots(s, 14, 15, 14, 15, 8); }, 69},
      {"dd x dd", [](RoutineSteps& s) { X64Jit::emitDdMulDdSlots(s, 12, 13, 12, 13, 6, 7); }, 83},
      {"square of slot 10", [](RoutineSteps& s) { X64Jit::emitCbrtDdMulSs(s, 12, 13); }, 55},
      {"dd + slot 21", [](RoutineSteps& s) { X64Jit::emitCbrtDdAdd2Ds(s, 12, 13, 12, 13); }, 80},
      {"dd select", [](RoutineSteps& s) { X64Jit::emitAtan2SelectDd(s, 6, 7, 18, 19, 2, 20); }, 66},
      {"atan2 core", [](RoutineSteps& s) { X64Jit::emitAtan2Core(s, X64Jit::emitRoutineDivide); }, 1379 + divFree},
      {"atan2 body", X64Jit::emit_atan2_body, 2030 + divFree},
      {"cbrt body", X64Jit::emit_cbrt_body, X64Jit::kCbrtRoutineBytes - 9}};
  for (const Size& z : sizes) EXPECT_EQ(stepBytes(block, 8, z.emit).size(), z.bytes) << z.name;
}

// The four choices of the aliasing-aware fused multiply-add, read back.
TEST(X64JitSteps, FmaFormsByAliasing)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  const std::vector<uint8_t> code = stepBytes(0, 0, [](RoutineSteps& s) {
    X64Jit::emitFmaAliased(s, 3, 1, 2, 3);  // a = d
    X64Jit::emitFmaAliased(s, 3, 3, 2, 4);  // a = b
    X64Jit::emitFmaAliased(s, 3, 1, 3, 4);  // a = c
    X64Jit::emitFmaAliased(s, 3, 1, 2, 4);  // none
  });
  const std::vector<std::string> want = {"vfmadd231pd ymm3,ymm1,ymm2", "vfmadd213pd ymm3,ymm2,ymm4",
                                         "vfmadd213pd ymm3,ymm1,ymm4", "vmovapd ymm3,ymm4",
                                         "vfmadd231pd ymm3,ymm1,ymm2"};
  EXPECT_EQ(testdis::disassemble(code.data(), code.size()), want);
}

void divBody(RoutineSteps& s) { X64Jit::emit_div_body(s); }
void expBody(RoutineSteps& s) { X64Jit::emitExpBody(s, kRoutineBases.divide + 4 * 17); }

// The mnemonic of a line of text ("    vaddpd ymm..." or "vaddpd ymm...").
std::string mnemonic(const std::string& line)
{
  const size_t a = line.find_first_not_of(' ');
  const size_t e = line.find(' ', a);
  std::string m = line.substr(a, e - a);
  // One instruction, two spellings: the printer loads a row by broadcast and
  // names the bitwise and vandpd; the JIT loads whole rows and uses vpand.
  if (m == "vbroadcastsd") m = "vmovupd";
  if (m == "vpand") m = "vandpd";
  if (m.compare(0, 4, "vcmp") == 0) m = "vcmppd";
  if (m.compare(0, 7, "vfmadd2") == 0) m = "vfmadd";
  return m;
}

// Both bodies read back from the disassembler whole, with the memory forms
// of the routine frame, and instruction for instruction as the printed text
// of the same description.
TEST(X64JitRoutines, BodiesMatchTheDisassemblerAndTheStepText)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  struct Body {
    const char* name;
    void (*emit)(RoutineSteps&);
    uint64_t block, bytes, instructions;
  };
  const Body bodies[] = {{"divide", divBody, 5953, X64Jit::kDivBodyBytes, X64Jit::kDivBodyInstructions},
                         {"exp", expBody, 1, X64Jit::kExpRoutineBytes - 14, 0}};
  for (const Body& b : bodies) {
    const std::vector<uint8_t> code = stepBytes(b.block, 8, b.emit);
    EXPECT_EQ(code.size(), b.bytes) << b.name;
    const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
    if (b.instructions) EXPECT_EQ(dis.size(), b.instructions) << b.name;
    const std::string text = stepText(b.block, 8, b.emit);
    std::vector<std::string> printed;
    for (size_t at = 0; at < text.size();) {
      const size_t nl = text.find('\n', at);
      printed.push_back(mnemonic(text.substr(at, nl - at)));
      at = nl + 1;
    }
    ASSERT_EQ(dis.size(), printed.size()) << b.name;
    for (size_t i = 0; i < dis.size(); ++i) {
      const std::string& d = dis[i];
      EXPECT_EQ(mnemonic(d), printed[i]) << b.name << " instruction " << i << ": " << d;
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      EXPECT_EQ(d.find("div"), std::string::npos) << b.name << ": " << d;
      EXPECT_EQ(d.find("rcp"), std::string::npos) << b.name << ": " << d;
      // Memory operands are [rax + disp] or [rcx + disp] only.
      const size_t open = d.find('[');
      if (open != std::string::npos)
        EXPECT_TRUE(d.compare(open, 6, "[rax+0") == 0 || d.compare(open, 6, "[rcx+0") == 0 ||
                    d.compare(open, 5, "[rax]") == 0 || d.compare(open, 5, "[rcx]") == 0)
            << d;
    }
  }
}

// Every other routine (a body of its own or the step list the assembly
// kernels print), read back from the disassembler instruction for
// instruction as the assembly text of the same description; the body
// has the same bytes for both kinds (only the scratch displacements differ)
// and reads memory through rax and rcx only.
TEST(X64JitRoutines, StepListBodiesMatchTheDisassemblerAndTheAssemblyText)
{
  if (!testdis::haveObjdump()) GTEST_SKIP() << "objdump is not installed";
  setDivRoutineSlotsForKind(11);
  for (unsigned id = kMathLog; id < kX64RoutineCount; ++id) {
    const uint64_t block = X64Jit::routineBlock(id, kRoutineBases);
    auto body = [id](RoutineSteps& s) { EXPECT_EQ(0, X64Jit::emitRoutineSteps(s, id, kRoutineBases, 232)) << id; };
    const std::vector<uint8_t> code = stepBytes(block, 8, body);
    EXPECT_EQ(code.size(), stepBytes(block, 2, body).size()) << "routine " << id;
    const std::vector<std::string> dis = testdis::disassemble(code.data(), code.size());
    const std::string text = stepText(block, 8, body);
    std::vector<std::string> printed;
    for (size_t at = 0; at < text.size();) {
      const size_t nl = text.find('\n', at);
      // (Label lines, "9000:", are no instructions.)
      if (text[at] == ' ') printed.push_back(mnemonic(text.substr(at, nl - at)));
      at = nl + 1;
    }
    ASSERT_EQ(dis.size(), printed.size()) << "routine " << id;
    for (size_t i = 0; i < dis.size(); ++i) {
      const std::string& d = dis[i];
      EXPECT_EQ(mnemonic(d), printed[i]) << "routine " << id << " instruction " << i << ": " << d;
      EXPECT_EQ(d.find("(bad)"), std::string::npos) << d;
      const size_t open = d.find('[');
      if (open != std::string::npos)
        EXPECT_TRUE(d.compare(open, 4, "[rax") == 0 || d.compare(open, 4, "[rcx") == 0) << d;
    }
  }
}

// The log routine: its size with the switch as this process has it, the
// same for both kinds, and the log block holding the rows its body reads.
TEST(X64JitRoutines, SizesOfTheSharedBodiesAndTheLogBlock)
{
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    EXPECT_EQ(proc.routineSize(kMathLog),
              divlessEnabled() ? X64Jit::kLogRoutineDivFreeBytes : X64Jit::kLogRoutineBytes)
        << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathPow),
              divlessEnabled() ? X64Jit::kPowRoutineDivFreeBytes : X64Jit::kPowRoutineBytes)
        << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathCbrt), X64Jit::kCbrtRoutineBytes) << "kind " << int(kind);
    EXPECT_EQ(proc.routineSize(kMathAtan2),
              divlessEnabled() ? X64Jit::kAtan2RoutineDivFreeBytes : X64Jit::kAtan2RoutineBytes)
        << "kind " << int(kind);
    EXPECT_FALSE(proc.unsupported);
  }
  setDivRoutineSlotsForKind(11);
  const uint64_t rows[25] = {
      0x0010000000000000, 0x43F0000000000000, 0x3FF5555555555555, 0x7FF, 0x3FF, 0x40,
      0x4330000000000800, 0x4330000000000800, 0xBFF0000000000000, 0x3FF0000000000000,
      0x4000000000000000, 0x8000000000000000, 0x3FE55555555557AE, 0x3FD99999998F92EA,
      0x3FD249249A68A245, 0x3FCC71C0A65ECD8E, 0x3FC747353A506035, 0x3FC3872E67FE8E84,
      0x3FC39C4F5407567E, 0x3FE62E42FEFA39EF, 0x3C7ABC9E3B39803F, 0x7FF0000000000000,
      0x7FF8000000000000, 0xFFF0000000000000, 0};
  const double* t = transcConstTablePointer() + kRoutineBases.log;
  for (int k = 0; k < 25; ++k)
    for (int l = 0; l < 4; ++l) EXPECT_EQ(bitsOf(t[4 * k + l]), rows[k]) << "log row " << k << " lane " << l;
}

// A scratch row limit below the rows a body needs refuses it.
TEST(X64JitRoutines, StepListBodyBeyondTheRowLimitIsRefused)
{
  JitCodeBuffer b;
  X64JitSteps s(X64RoutineFrame{&b, kRoutineBases.trig, 8});
  EXPECT_EQ(-1, X64Jit::emitRoutineSteps(s, kMathSin, kRoutineBases, 12));
  BinX64F64 proc(20);
  proc.bases = kRoutineBases;
  proc.setScratchSlot(8);
  proc.scratchIndex = 200;  // the rows would run into the scalar kind's divide rows
  setDivRoutineSlotsForKind(20);
  proc.beginKernel("k");
  proc.emitSin(6, 7);
  EXPECT_TRUE(proc.unsupported);
  setDivRoutineSlotsForKind(11);
}

TEST(X64JitRoutines, DivideInRoutineSizeAndRows)
{
  setDivRoutineSlots(5953, 232, 253);
  const std::vector<uint8_t> code =
      stepBytes(1, 8, [](RoutineSteps& s) { X64Jit::emitDivInRoutine(s, 5, 5, 5); });
  EXPECT_EQ(code.size(), X64Jit::kDivInRoutineBytes);
  // Saves of ymm0-ymm5 to rows 253-258, both operands from row 258.
  auto disp = [&](size_t at) {
    uint32_t d;
    std::memcpy(&d, &code[at + 5], 4);
    return d;
  };
  for (unsigned r = 0; r < 6; ++r) EXPECT_EQ(disp(9 * r), 32u * (253 + r));
  EXPECT_EQ(disp(54), 32u * 258);
  EXPECT_EQ(disp(63), 32u * 258);
  EXPECT_EQ(disp(code.size() - 63), 32u * 258) << "the quotient goes to the row of ymm5";
  setDivRoutineSlots(5953, 58, 79);
  const std::vector<uint8_t> scalar =
      stepBytes(1, 2, [](RoutineSteps& s) { X64Jit::emitDivInRoutine(s, 0, 0, 1); });
  EXPECT_EQ(scalar.size(), X64Jit::kDivInRoutineBytes);
  uint32_t first;
  std::memcpy(&first, &scalar[5], 4);
  EXPECT_EQ(first, 32u * 79);
  setDivRoutineSlots(5953, 232, 253);
}

// ---------------------------------------------------------------------------
// Probes: machine code around a body or a routine call.
//
// probe(v, a, b, out, keep): ymm0-ymm15 from the 16 rows of keep, then ymm_x
// from a and ymm_y from b; the body (inline, with rax and rcx loaded) or a
// call of the routine appended behind the probe; ymm0-ymm15 into the 16
// rows of out.
// ---------------------------------------------------------------------------


const uint8_t kTableLoads[8] = {0x48, 0x8B, 0x47, 0x20, 0x48, 0x8B, 0x4F, 0x60};

// A byte sequence of the code replaced by another of the same length (the
// first occurrence after `from`); false when it is not there.

bool buildProbe(Probe& p, JitCodeBuffer& c, const Mutation* m)
{
  return installProbe(p, c, m, 11, "vorxng_jit_probe");
}

void probeHead(JitCodeBuffer& c, unsigned x, unsigned y)
{
  const uint8_t keepPointers[6] = {0x49, 0x89, 0xC9, 0x4D, 0x89, 0xC2};  // mov r9, rcx; mov r10, r8
  c.append(keepPointers, sizeof keepPointers);
  for (unsigned r = 0; r < 16; ++r) vexLoad(c, kVmovupdLoad, r, kR8 + 2, 32 * r);
  vexLoad(c, kVmovupdLoad, x, kRsi, 0);
  vexLoad(c, kVmovupdLoad, y, kRdx, 0);
}

void probeTail(JitCodeBuffer& c)
{
  for (unsigned r = 0; r < 16; ++r) vexStore(c, kVmovupdStore, kR8 + 1, 32 * r, r);
  vexNone(c, kVzeroupper);
  gprRet(c);
}

// The divide body inline, or the division inside a routine (a = b / c).
bool divideProbe(Probe& p, bool inRoutine, unsigned a, unsigned b, unsigned c, const Mutation* m = nullptr)
{
  JitCodeBuffer code;
  probeHead(code, b, c);
  code.append(kTableLoads, sizeof kTableLoads);
  X64JitSteps s(X64RoutineFrame{&code, kRoutineBases.divide, 8});
  if (inRoutine) X64Jit::emitDivInRoutine(s, a, b, c);
  else X64Jit::emit_div_body(s);
  probeTail(code);
  return s.ok() && buildProbe(p, code, m);
}

// A call of routine id of a processor of the kind, the routine behind.
bool routineProbe(Probe& p, unsigned id, uint8_t kind, const Mutation* m = nullptr)
{
  BinX64F64 proc(kind);
  proc.bases = kRoutineBases;
  proc.setScratchSlot(8);
  probeHead(proc.code, 0, 1);
  gprSubRsp(proc.code, 8);
  proc.code.put(0xE8);
  const uint64_t at = proc.code.length;
  proc.code.put32(0);
  gprAddRsp(proc.code, 8);
  probeTail(proc.code);
  uint64_t starts[kX64RoutineCount] = {};
  proc.emitRoutine(id, starts);
  if (proc.unsupported) return false;
  const uint32_t d = uint32_t(starts[id] - (at + 4));
  std::memcpy(proc.code.data + at, &d, 4);
  return buildProbe(p, proc.code, m);
}

struct ProbeWorkspace {
  void* v[16] = {};
  std::vector<double> scratch = std::vector<double>(512 * 4, 0.0);
  ProbeWorkspace()
  {
    v[4] = const_cast<double*>(transcConstTablePointer());
    v[12] = scratch.data();
  }
};

struct Case {
  unsigned routine;
  LaneFn fn;
  int operands;
  double lo, hi;
};
const Case kExpCase = {kMathExp, LaneFn::Exp, 1, -760, 720};
const Case kDivCase = {100, LaneFn::Div, 2, -1e6, 1e6};

// The IEEE quotient with the software divide's one NaN.
double ieeeQuotient(double a, double b)
{
  const double q = a / b;
  return std::isnan(q) ? fromBits(0x7FF8000000000000ull) : q;
}

// Runs the probe over the case's arguments (loaded into ymm_x and ymm_y);
// result register `a`, the registers in `kept` must come back as they went
// in. Returns the number of lanes that differ from the lane math (the first
// few reported).
uint64_t runProbe(const Probe& p, const Case& c, unsigned a, uint32_t kept, unsigned xr = 0, unsigned yr = 1)
{
  std::vector<double> x, y;
  makeInputs(c, x, y, 3);
  if (c.fn == LaneFn::Div) {
    // Divisors at the top of a binade, the stated edge quotients.
    const double edge[][2] = {{1.0, fromBits(0x3E8FFFFFFFFFFFFFull)}, {fromBits(3), 2.0}, {fromBits(1), 1.5},
                              {fromBits(1), 2.0}, {fromBits(0x0010000000000000ull), 2.0},
                              {1e-300, fromBits(1)}, {fromBits(0x7FEFFFFFFFFFFFFFull), 0.5},
                              {fromBits(0x7FEFFFFFFFFFFFFFull), fromBits(1)}, {fromBits(1), fromBits(0x7FEFFFFFFFFFFFFFull)},
                              {-0.0, 1.0}, {1.0, -0.0}, {3.0, 0.1}, {5.0, -0.0}};
    for (const auto& e : edge) {
      x.push_back(e[0]);
      y.push_back(e[1]);
    }
    while (x.size() % 4) {
      x.push_back(1.0);
      y.push_back(3.0);
    }
  }
  std::vector<double> want(x.size());
  EXPECT_EQ(1, laneMathEval(c.fn, 4, LaneIsa::Avx2, x.data(), y.data(), want.data(), x.size()));
  ProbeWorkspace ws;
  uint64_t bad = 0;
  for (size_t i = 0; i < x.size(); i += 4) {
    double keep[64], out[64];
    for (int k = 0; k < 64; ++k) keep[k] = double(k) * 1.25 + 0.5;
    p.fn(ws.v, &x[i], &y[i], out, keep);
    for (unsigned r = 0; r < 16; ++r) {
      const double* in = r == yr ? &y[i] : r == xr ? &x[i] : &keep[4 * r];
      if ((kept >> r & 1) && std::memcmp(&out[4 * r], in, 32)) {
        ADD_FAILURE() << "ymm" << r << " changed";
        return bad + 1;
      }
    }
    for (int l = 0; l < 4; ++l) {
      const double got = out[4 * a + l];
      const size_t j = i + size_t(l);
      uint64_t ref = bitsOf(want[j]);
      if (c.fn == LaneFn::Div && ref != bitsOf(ieeeQuotient(x[j], y[j]))) {
        ADD_FAILURE() << "the lane math's divide is not the IEEE quotient of " << x[j] << " / " << y[j];
        ++bad;
      }
      if (bitsOf(got) == ref) continue;
      if (++bad <= 4)
        ADD_FAILURE() << std::hex << "f(" << bitsOf(x[j]) << ", " << bitsOf(y[j]) << ") = " << bitsOf(got)
                      << ", lane math " << ref << std::dec;
    }
  }
  return bad;
}

constexpr uint32_t kKernelRegisters = 0xFFC0;  // ymm6-ymm15

TEST(X64JitRoutines, ExpGivesTheLaneMathBits)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    Probe p;
    ASSERT_TRUE(routineProbe(p, kMathExp, kind)) << "kind " << int(kind);
    EXPECT_EQ(0u, runProbe(p, kExpCase, 0, kKernelRegisters)) << "kind " << int(kind);
  }
}

// Every routine but exp and the divide, over random, special and boundary
// arguments (the trigonometric ones also up to the largest double), for
// both kinds, with ymm6-ymm15 kept.
const Case kRoutineCases[] = {
    {kMathLog, LaneFn::Log, 1, 0, 1e6},          {kMathPow, LaneFn::Pow, 2, -20, 20},
    {kMathSinh, LaneFn::Sinh, 1, -720, 720},     {kMathCosh, LaneFn::Cosh, 1, -720, 720},
    {kMathTanh, LaneFn::Tanh, 1, -25, 25},       {kMathErf, LaneFn::Erf, 1, -7, 7},
    {kMathErfc, LaneFn::Erfc, 1, -8, 30},        {kMathSin, LaneFn::Sin, 1, -1e4, 1e4},
    {kMathCos, LaneFn::Cos, 1, -1e4, 1e4},       {kMathTan, LaneFn::Tan, 1, -1e4, 1e4},
    {kMathSin, LaneFn::Sin, 1, -1.7e308, 1.7e308}, {kMathCos, LaneFn::Cos, 1, 1e15, 1.7976931348623157e308},
    {kMathTan, LaneFn::Tan, 1, -1.7976931348623157e308, -1e15},
    {kMathAtan, LaneFn::Atan, 1, -50, 50},       {kMathAsin, LaneFn::Asin, 1, -1.1, 1.1},
    {kMathAcos, LaneFn::Acos, 1, -1.1, 1.1},     {kMathAsinh, LaneFn::Asinh, 1, -1e3, 1e3},
    {kMathAcosh, LaneFn::Acosh, 1, 0.5, 1e3},    {kMathAtanh, LaneFn::Atanh, 1, -1.1, 1.1},
    {kMathAtan2, LaneFn::Atan2, 2, -10, 10},     {kMathCbrt, LaneFn::Cbrt, 1, -1e5, 1e5},
    // The inverse hyperbolic routines near 0, near 1 and up to the largest
    // double (where asinh and acosh saturate).
    {kMathAsinh, LaneFn::Asinh, 1, -1e-6, 1e-6}, {kMathAsinh, LaneFn::Asinh, 1, 1e150, 1.7976931348623157e308},
    {kMathAcosh, LaneFn::Acosh, 1, 1.0, 1.0001}, {kMathAcosh, LaneFn::Acosh, 1, 1e150, 1.7976931348623157e308},
    {kMathAtanh, LaneFn::Atanh, 1, -1e-6, 1e-6}, {kMathAtanh, LaneFn::Atanh, 1, 0.999, 1.001},
};

TEST(X64JitRoutines, EveryRoutineGivesTheLaneMathBits)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    for (const Case& c : kRoutineCases) {
      Probe p;
      ASSERT_TRUE(routineProbe(p, c.routine, kind)) << "routine " << c.routine << " kind " << int(kind);
      EXPECT_EQ(0u, runProbe(p, c, 0, kKernelRegisters)) << "routine " << c.routine << " kind " << int(kind);
    }
  }
  setDivRoutineSlotsForKind(11);
}

// sin, cos and tan of one vector of four arguments: register 0 of the probe.
std::vector<double> trigLanes(const Probe& p, const double* x)
{
  ProbeWorkspace ws;
  double y[4] = {}, keep[64] = {}, out[64];
  p.fn(ws.v, x, y, out, keep);
  return std::vector<double>(out, out + 4);
}

// The trigonometric routines at their range limits (15 and 1e14 strict),
// the pre-scaling threshold, near multiples of pi/2, tiny, subnormal, huge,
// infinite and NaN arguments: the lane math's bits, the stated values where
// they are given, sin and tan odd and cos even, and every lane the same
// alone as beside arguments of the other ranges.
TEST(X64JitRoutines, TrigonometricEdgeArguments)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double inf = HUGE_VAL, big = 1.7976931348623157e308;
  const double args[] = {0.0, 4.9e-324, 2.2250738585072014e-308, 1e-300, 0.5, 0.7, 1.5707963267948966,
                         3.141592653589793, 6.283185307179586, std::nextafter(15.0, 0.0), 15.0, 1e6,
                         std::nextafter(1e14, 0.0), 1e14, 1e22, std::ldexp(1.0, 700), std::ldexp(1.0, 701),
                         std::ldexp(1.0, 1000), 1e300, big, inf, fromBits(0x7FF8000000000000ull),
                         fromBits(0x7FF0000000000001ull), fromBits(0x7FFFFFFFFFFFFFFFull)};
  // Values given for the routines (to the last digit printed).
  const struct {
    unsigned id;
    double x, want;
  } stated[] = {{kMathSin, 15.0, 0.6502878401571168}, {kMathCos, 15.0, -0.7596879128588213},
                {kMathSin, 1e14, -0.2094083074964523}, {kMathCos, 1e14, -0.9778282879685325},
                {kMathSin, std::ldexp(1.0, 701), -0.817597589873514},
                {kMathCos, std::ldexp(1.0, 701), 0.5757900494390479},
                {kMathSin, 1e22, -0.8522008497671888}, {kMathCos, 1e22, 0.523214785395139},
                {kMathSin, big, 0.004961954789184062}, {kMathCos, big, -0.9999876894265599},
                {kMathSin, 3.141592653589793, 1.2246467991473532e-16},
                {kMathCos, 1.5707963267948966, 6.123233995736766e-17},
                {kMathSin, 1.5707963267948966, 1.0}, {kMathCos, 3.141592653589793, -1.0},
                {kMathSin, 4.9e-324, 4.9e-324}, {kMathCos, 4.9e-324, 1.0}, {kMathTan, 4.9e-324, 0.0},
                {kMathTan, 1.5707963267948966, 1.633123935319537e16},
                {kMathTan, 0.7853981633974483, 0.9999999999999999},
                {kMathTan, 3.141592653589793, -1.2246467991473532e-16}, {kMathTan, 1e300, 1.4214488238747245}};
  const struct {
    unsigned id;
    LaneFn fn;
    int parity;  // 1 odd, 0 even
  } routines[] = {{kMathSin, LaneFn::Sin, 1}, {kMathCos, LaneFn::Cos, 0}, {kMathTan, LaneFn::Tan, 1}};
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    for (const auto& r : routines) {
      Probe p;
      ASSERT_TRUE(routineProbe(p, r.id, kind)) << "routine " << r.id;
      // Every argument with both signs, four to a vector in an order that
      // mixes the ranges, and each again alone in all four lanes.
      std::vector<double> x;
      for (double a : args) {
        x.push_back(a);
        x.push_back(-a);
      }
      while (x.size() % 4) x.push_back(1.0);
      std::vector<double> mixed(x.size());
      for (size_t i = 0; i < x.size(); ++i) mixed[i] = x[(i * 7) % x.size()];
      std::vector<double> want(mixed.size());
      ASSERT_EQ(1, laneMathEval(r.fn, 4, LaneIsa::Avx2, mixed.data(), mixed.data(), want.data(), mixed.size()));
      for (size_t i = 0; i < mixed.size(); i += 4) {
        const std::vector<double> got = trigLanes(p, &mixed[i]);
        for (int l = 0; l < 4; ++l) {
          const double a = mixed[i + size_t(l)];
          EXPECT_EQ(bitsOf(got[size_t(l)]), bitsOf(want[i + size_t(l)]))
              << "routine " << r.id << " kind " << int(kind) << " x " << a;
          const double alone[4] = {a, a, a, a};
          EXPECT_EQ(bitsOf(trigLanes(p, alone)[3]), bitsOf(got[size_t(l)])) << "routine " << r.id << " x " << a;
          if (std::isnan(a) || std::isinf(a)) {
            EXPECT_TRUE(std::isnan(got[size_t(l)])) << "routine " << r.id << " x " << a;
            continue;
          }
          // tan of the smallest subnormals is +0 for both signs (the half
          // angle underflows).
          if (got[size_t(l)] == 0.0 && a != 0.0) continue;
          const double minus[4] = {-a, -a, -a, -a};
          const double m = trigLanes(p, minus)[0];
          EXPECT_EQ(bitsOf(m), bitsOf(r.parity ? -got[size_t(l)] : got[size_t(l)]))
              << "routine " << r.id << " x " << a;
        }
      }
      for (const auto& s : stated) {
        if (s.id != r.id) continue;
        const double v[4] = {s.x, -s.x, s.x, 0.25};
        const std::vector<double> got = trigLanes(p, v);
        EXPECT_EQ(got[0], s.want) << "routine " << r.id << " x " << s.x;
        EXPECT_EQ(got[2], s.want) << "routine " << r.id << " x " << s.x;
      }
      // Signed zeros: sin and tan keep the zero, cos gives 1.
      const double zeros[4] = {0.0, -0.0, -0.0, 0.0};
      const std::vector<double> z = trigLanes(p, zeros);
      for (int l = 0; l < 4; ++l)
        EXPECT_EQ(bitsOf(z[size_t(l)]), r.id == kMathCos ? bitsOf(1.0) : bitsOf(zeros[l])) << "routine " << r.id;
    }
  }
  setDivRoutineSlotsForKind(11);
}

// pow's special and boundary pairs with their C99 results, four lanes a
// call.
TEST(X64JitRoutines, PowSpecialPairs)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double inf = HUGE_VAL, nan = fromBits(0x7FF8000000000001ull), p52 = 4503599627370496.0;
  const struct {
    double x, y;
    uint64_t want;
  } cases[] = {
      {nan, 0.0, bitsOf(1.0)},          {1.0, nan, bitsOf(1.0)},         {nan, 2.0, ~0ull},
      {-1.0, nan, ~0ull},               {-0.0, 3.0, bitsOf(-0.0)},       {-0.0, -3.0, bitsOf(-inf)},
      {-0.0, 2.0, 0},                   {0.0, -1.0, bitsOf(inf)},        {-0.0, p52 + 1, bitsOf(-0.0)},
      {-inf, 3.0, bitsOf(-inf)},        {-inf, -3.0, bitsOf(-0.0)},      {-inf, 0.5, bitsOf(inf)},
      {-1.0, p52 + 1, bitsOf(-1.0)},    {-1.0, p52, bitsOf(1.0)},        {-3.0, p52 + 1, bitsOf(-inf)},
      {-3.0, 2 * p52 + 2, bitsOf(inf)}, {-8.0, 1.0 / 3, 0x7FF8000000000000ull}, {-1.0, inf, bitsOf(1.0)},
      {0.5, -inf, bitsOf(inf)},         {-2.0, -inf, 0},                 {2.0, 1024, bitsOf(inf)},
      {-2.0, 1025, bitsOf(-inf)},       {2.0, -1074, 1},                 {2.0, -1075, 0},
      {2.0, -1074.5, 1},                {10.0, -320, 0x7E8},             {-2.0, -1075, bitsOf(-0.0)},
      {3.0, -1e10, 0},                  {2.0, 1e300, bitsOf(inf)},       {4.0, 0.5, bitsOf(2.0)},
      {fromBits(1), 0.5, bitsOf(2.2227587494850775e-162)}, {fromBits(1), -1.0, bitsOf(inf)},
  };
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    Probe p;
    ASSERT_TRUE(routineProbe(p, kMathPow, kind));
    ProbeWorkspace ws;
    for (const auto& c : cases) {
      double x[4] = {c.x, 2.0, c.x, 3.0}, y[4] = {c.y, 3.0, c.y, 0.5}, keep[64] = {}, out[64];
      p.fn(ws.v, x, y, out, keep);
      EXPECT_EQ(bitsOf(out[0]), c.want) << "pow(" << c.x << ", " << c.y << ") kind " << int(kind);
      EXPECT_EQ(bitsOf(out[2]), c.want) << "pow(" << c.x << ", " << c.y << ") kind " << int(kind);
      EXPECT_EQ(out[1], 8.0);
    }
  }
  setDivRoutineSlotsForKind(11);
}

// atan, asin and acos at their special and boundary arguments, with the
// values they must give (a NaN result is the all-ones pattern, as the lane
// math gives it), and the odd symmetry of atan and asin bit for bit.
TEST(X64JitRoutines, InverseTrigSpecialArguments)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double inf = HUGE_VAL, nan = fromBits(0x7FF8000000000001ull), tiny = fromBits(1);
  const uint64_t halfPi = 0x3FF921FB54442D18ull, sign = 0x8000000000000000ull, ones = ~0ull;
  const struct {
    unsigned id;
    double x;
    uint64_t want;
  } cases[] = {
      {kMathAtan, 0.0, 0},
      {kMathAtan, -0.0, sign},
      {kMathAtan, 1.0, 0x3FE921FB54442D18ull},
      {kMathAtan, -1.0, 0xBFE921FB54442D18ull},
      {kMathAtan, 2.0, bitsOf(1.1071487177940904)},
      {kMathAtan, inf, halfPi},
      {kMathAtan, -inf, halfPi | sign},
      {kMathAtan, 1e308, halfPi},
      {kMathAtan, -1e308, halfPi | sign},
      {kMathAtan, tiny, 1},
      {kMathAtan, -tiny, sign | 1},
      {kMathAtan, nan, ones},
      {kMathAsin, 0.0, 0},
      {kMathAsin, -0.0, sign},
      {kMathAsin, 1.0, halfPi},
      {kMathAsin, -1.0, halfPi | sign},
      {kMathAsin, 0.5, bitsOf(0.5235987755982989)},
      {kMathAsin, -0.5, bitsOf(-0.5235987755982989)},
      {kMathAsin, std::nextafter(1.0, 2.0), ones},
      {kMathAsin, inf, ones},
      {kMathAsin, -inf, ones},
      {kMathAsin, nan, ones},
      {kMathAcos, 0.0, halfPi},
      {kMathAcos, -0.0, halfPi},
      {kMathAcos, 1.0, 0},
      {kMathAcos, -1.0, 0x400921FB54442D18ull},
      {kMathAcos, -0.5, bitsOf(2.0943951023931957)},
      {kMathAcos, 0.5, bitsOf(1.0471975511965976)},
      {kMathAcos, std::nextafter(-1.0, -2.0), ones},
      {kMathAcos, 2.0, ones},
      {kMathAcos, -inf, ones},
      {kMathAcos, nan, ones},
  };
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    Probe probes[3];
    for (unsigned i = 0; i < 3; ++i) ASSERT_TRUE(routineProbe(probes[i], kMathAtan + i, kind));
    ProbeWorkspace ws;
    for (const auto& c : cases) {
      double x[4] = {c.x, 0.25, 0.75, c.x}, keep[64] = {}, out[64];
      probes[c.id - kMathAtan].fn(ws.v, x, x, out, keep);
      EXPECT_EQ(bitsOf(out[0]), c.want) << "routine " << c.id << " of " << c.x << " kind " << int(kind);
      EXPECT_EQ(bitsOf(out[3]), c.want) << "routine " << c.id << " of " << c.x << " kind " << int(kind);
    }
    for (unsigned i = 0; i < 2; ++i) {
      std::vector<double> x, y;
      makeInputs(Case{kMathAtan + i, i ? LaneFn::Asin : LaneFn::Atan, 1, -2, 2}, x, y, 1);
      for (size_t j = 0; j + 4 <= x.size(); j += 4) {
        double plus[64], minus[64], keep[64] = {}, neg[4];
        for (int l = 0; l < 4; ++l) neg[l] = -x[j + l];
        probes[i].fn(ws.v, &x[j], &x[j], plus, keep);
        probes[i].fn(ws.v, neg, neg, minus, keep);
        for (int l = 0; l < 4; ++l)
          if (!std::isnan(plus[l]))
            EXPECT_EQ(bitsOf(minus[l]), bitsOf(plus[l]) ^ sign) << "routine " << kMathAtan + i << " of " << x[j + l];
      }
    }
  }
  setDivRoutineSlotsForKind(11);
}

// erf and erfc at their thresholds and specials with known results, each
// lane beside three others of different regimes.
TEST(X64JitRoutines, ErfAndErfcKnownValues)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const double inf = HUGE_VAL;
  const struct {
    unsigned routine;
    double x;
    uint64_t want;
  } cases[] = {
      {kMathErf, 0.0, 0},                            {kMathErf, -0.0, bitsOf(-0.0)},
      {kMathErf, 1e-9, bitsOf(1.1283791670955127e-09)}, {kMathErf, fromBits(1), 1},
      {kMathErf, 2.5, bitsOf(0.999593047982555)},    {kMathErf, 6.0, bitsOf(1.0)},
      {kMathErf, -6.0, bitsOf(-1.0)},                {kMathErf, 5.9999, bitsOf(1.0)},
      {kMathErf, inf, bitsOf(1.0)},                  {kMathErf, -inf, bitsOf(-1.0)},
      {kMathErf, fromBits(0x7FF8000000000000ull), ~0ull}, {kMathErf, fromBits(0xFFF0000000000001ull), ~0ull},
      {kMathErfc, 0.0, bitsOf(1.0)},                 {kMathErfc, -0.0, bitsOf(1.0)},
      {kMathErfc, 1.0, bitsOf(0.15729920705028513)}, {kMathErfc, 4.2, bitsOf(2.8554941795921843e-09)},
      {kMathErfc, 27.2, 2},                          {kMathErfc, 27.3, 0},
      {kMathErfc, inf, 0},                           {kMathErfc, -27.3, bitsOf(2.0)},
      {kMathErfc, -30.0, bitsOf(2.0)},               {kMathErfc, -inf, bitsOf(2.0)},
      {kMathErfc, fromBits(0xFFFFFFFFFFFFFFFFull), 0x7FF8000000000000ull},
      {kMathErfc, fromBits(0x7FF0000000000001ull), 0x7FF8000000000000ull},
  };
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    for (unsigned id : {kMathErf, kMathErfc}) {
      Probe p;
      ASSERT_TRUE(routineProbe(p, id, kind));
      ProbeWorkspace ws;
      for (const auto& c : cases) {
        if (c.routine != id) continue;
        double x[4] = {c.x, -3.0, fromBits(0x7FF8000000000000ull), 0.5}, y[4] = {}, keep[64] = {}, out[64], want[4];
        ASSERT_EQ(1, laneMathEval(id == kMathErf ? LaneFn::Erf : LaneFn::Erfc, 4, LaneIsa::Avx2, x, y, want, 4));
        EXPECT_EQ(bitsOf(want[0]), c.want) << "lane math, routine " << id << " of " << c.x;
        p.fn(ws.v, x, y, out, keep);
        for (int l = 0; l < 4; ++l)
          EXPECT_EQ(bitsOf(out[l]), bitsOf(want[l])) << "routine " << id << " of " << x[l] << " kind " << int(kind);
      }
    }
  }
  setDivRoutineSlotsForKind(11);
}

// The routines that pick a body (or leave their reductions early) by the
// regimes of the four lanes: packs whose lanes (of either sign) are all in
// one regime, packs of two regimes, and packs with a NaN or infinite lane,
// each lane the lane math's bits.
TEST(X64JitRoutines, PacksOfOneRegimeAndOfSeveral)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  struct Range {
    double lo, hi;
  };
  // |x| ranges: erf's regimes split at 2.5 (and its tiny and saturated
  // tails), erfc's at 1, 2.2, 4.2 and 27.3, the trigonometric reductions'
  // at 15 and 1e14; a range of two neighbouring values last.
  const std::vector<Range> erfRanges = {{0.0, 1e-8}, {1e-8, 2.5}, {std::nextafter(2.5, 3.0), 6.0}, {6.0, 40.0}};
  const std::vector<Range> erfcRanges = {{0.0, 1.0},          {1.0, 2.2},   {2.2, 4.2},
                                         {4.2, 27.3},         {27.3, 60.0}, {std::nextafter(1.0, 0.0), 1.0}};
  const std::vector<Range> trigRanges = {{0.0, 15.0}, {15.0, 1e14}, {1e14, 1e300}, {std::nextafter(15.0, 0.0), 15.0}};
  const struct {
    unsigned routine;
    LaneFn fn;
    const std::vector<Range>* ranges;
  } routines[] = {{kMathErf, LaneFn::Erf, &erfRanges},   {kMathErfc, LaneFn::Erfc, &erfcRanges},
                  {kMathSin, LaneFn::Sin, &trigRanges},  {kMathCos, LaneFn::Cos, &trigRanges},
                  {kMathTan, LaneFn::Tan, &trigRanges}};
  const double nan = fromBits(0x7FF8000000000000ull), inf = HUGE_VAL;
  std::mt19937_64 rng(50);
  auto draw = [&rng](const Range& r) {
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    double x = u(rng);
    if (x < r.lo) x = r.lo;
    return rng() & 1 ? -x : x;
  };
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    setDivRoutineSlotsForKind(kind);
    for (const auto& rt : routines) {
      const std::vector<Range>& ranges = *rt.ranges;
      std::vector<double> x;
      for (size_t a = 0; a < ranges.size(); ++a)
        for (size_t b = a; b <= ranges.size() + 1; ++b)
          for (int rep = 0; rep < 24; ++rep)
            for (int l = 0; l < 4; ++l) {
              // Lanes 1 and 3 from range b: range a again, a second range,
              // or a NaN or infinite lane.
              if (l % 2 == 0 || b == a) x.push_back(draw(ranges[a]));
              else if (b < ranges.size()) x.push_back(draw(ranges[b]));
              else x.push_back(b == ranges.size() ? nan : (rep & 1 ? inf : -inf));
            }
      std::vector<double> y(x.size()), want(x.size());
      ASSERT_EQ(1, laneMathEval(rt.fn, 4, LaneIsa::Avx2, x.data(), y.data(), want.data(), x.size()));
      Probe p;
      ASSERT_TRUE(routineProbe(p, rt.routine, kind));
      ProbeWorkspace ws;
      unsigned bad = 0;
      for (size_t i = 0; i < x.size(); i += 4) {
        double keep[64] = {}, out[64];
        p.fn(ws.v, &x[i], &y[i], out, keep);
        for (size_t l = 0; l < 4; ++l)
          if (bitsOf(out[l]) != bitsOf(want[i + l]) && ++bad <= 4)
            ADD_FAILURE() << "routine " << rt.routine << " kind " << int(kind) << " lane " << l << " of {" << x[i]
                          << ", " << x[i + 1] << ", " << x[i + 2] << ", " << x[i + 3] << "}: " << std::hex
                          << bitsOf(out[l]) << ", lane math " << bitsOf(want[i + l]) << std::dec;
      }
      EXPECT_EQ(bad, 0u) << "routine " << rt.routine << " kind " << int(kind);
    }
  }
  setDivRoutineSlotsForKind(11);
}

TEST(X64JitRoutines, DivideBodyGivesTheIeeeQuotient)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  Probe p;
  ASSERT_TRUE(divideProbe(p, false, 0, 0, 1));
  EXPECT_EQ(0u, runProbe(p, kDivCase, 0, kKernelRegisters));
}

// Any two of ymm0-ymm5 divided in place: only the destination changes.
TEST(X64JitRoutines, DivisionInsideARoutineKeepsTheOtherRegisters)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  setDivRoutineSlots(5953, 232, 253);
  const unsigned triples[][3] = {{0, 0, 1}, {1, 1, 0}, {3, 2, 4}, {5, 4, 1}, {2, 5, 0}};
  for (const auto& t : triples) {
    Probe p;
    ASSERT_TRUE(divideProbe(p, true, t[0], t[1], t[2]));
    EXPECT_EQ(0u, runProbe(p, kDivCase, t[0], 0xFFFFu & ~(1u << t[0]), t[1], t[2]))
        << "ymm" << t[0] << " = ymm" << t[1] << " / ymm" << t[2];
  }
}

// The instruction op r, v, [rax + disp] with another opcode byte.
Mutation opcodeSwap(VexOp op, unsigned r, unsigned v, uint32_t disp, uint8_t opcode)
{
  JitCodeBuffer b;
  vexRVMem(b, op, r, v, kRax, disp);
  Mutation m;
  m.find = bytesOf(b);
  m.replace = m.find;
  m.replace[3] = opcode;
  return m;
}

// The harness sees one changed instruction in each body.
TEST(X64JitRoutines, OneChangedInstructionIsCaught)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  // exp: the first reduction step fused as a multiply-subtract; divide: the
  // upper neighbour of Q becomes the lower one.
  const Mutation fms = opcodeSwap(kVfmadd231pd, 0, 2, 8 * 1 + 32 * 2, 0xBA);
  const Mutation sub = opcodeSwap(kVpaddq, 0, 1, 8 * 5953 + 32 * 18, 0xFB);
  for (int which = 0; which < 2; ++which) {
    Probe p;
    ASSERT_TRUE(which == 0 ? routineProbe(p, kMathExp, 11, &fms) : divideProbe(p, false, 0, 0, 1, &sub));
    uint64_t bad = 0;
    {
      ::testing::TestPartResultArray failures;
      ::testing::ScopedFakeTestPartResultReporter rep(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      bad = runProbe(p, which == 0 ? kExpCase : kDivCase, 0, kKernelRegisters);
    }
    EXPECT_GT(bad, 0u) << (which == 0 ? "exp" : "divide");
  }
}

// The first fused multiply-add of a routine's body turned into a
// multiply-subtract (the 8 bytes from its VEX prefix, found in the dry
// body).
Mutation firstFmaFlipped(unsigned id)
{
  auto body = [id](RoutineSteps& s) { X64Jit::emitRoutineSteps(s, id, kRoutineBases, 232); };
  const std::vector<uint8_t> code = stepBytes(X64Jit::routineBlock(id, kRoutineBases), 8, body);
  Mutation m;
  for (size_t i = 0; i + 8 <= code.size(); ++i)
    if (code[i] == 0xC4 && (code[i + 1] & 0x1F) == 2 && (code[i + 3] == 0xB8 || code[i + 3] == 0xA8)) {
      m.find.assign(code.begin() + long(i), code.begin() + long(i) + 8);
      m.replace = m.find;
      m.replace[3] = uint8_t(code[i + 3] + 2);
      break;
    }
  return m;
}

// The harness sees one changed instruction in the other routines too.
TEST(X64JitRoutines, OneChangedInstructionInAStepListRoutineIsCaught)
{
  if (!hostRunsX64Jit()) GTEST_SKIP() << "this host does not run AVX2 and FMA code";
  const Case cases[] = {{kMathLog, LaneFn::Log, 1, 0, 1e6}, {kMathPow, LaneFn::Pow, 2, -20, 20},
                        {kMathErf, LaneFn::Erf, 1, -7, 7},    {kMathErfc, LaneFn::Erfc, 1, -8, 30},
                        {kMathSin, LaneFn::Sin, 1, -1e4, 1e4},
                        {kMathCos, LaneFn::Cos, 1, -1e4, 1e4}, {kMathTan, LaneFn::Tan, 1, -1e4, 1e4},
                        {kMathCbrt, LaneFn::Cbrt, 1, -1e5, 1e5}, {kMathAtan2, LaneFn::Atan2, 2, -10, 10},
                        {kMathSinh, LaneFn::Sinh, 1, -720, 720}, {kMathTanh, LaneFn::Tanh, 1, -25, 25},
                        {kMathAtan, LaneFn::Atan, 1, -50, 50},   {kMathAsin, LaneFn::Asin, 1, -1.1, 1.1},
                        {kMathAcos, LaneFn::Acos, 1, -1.1, 1.1},
                        {kMathAsinh, LaneFn::Asinh, 1, -1e3, 1e3}, {kMathAcosh, LaneFn::Acosh, 1, 0.5, 1e3},
                        {kMathAtanh, LaneFn::Atanh, 1, -1.1, 1.1}};
  for (const Case& c : cases) {
    const Mutation m = firstFmaFlipped(c.routine);
    ASSERT_FALSE(m.find.empty()) << "routine " << c.routine;
    Probe p;
    ASSERT_TRUE(routineProbe(p, c.routine, 11, &m)) << "routine " << c.routine;
    uint64_t bad = 0;
    {
      ::testing::TestPartResultArray failures;
      ::testing::ScopedFakeTestPartResultReporter rep(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      bad = runProbe(p, c, 0, kKernelRegisters);
    }
    EXPECT_GT(bad, 0u) << "routine " << c.routine;
  }
}

// ---------------------------------------------------------------------------
// The appendix of a kernel.
// ---------------------------------------------------------------------------

bool hasBytes(const std::vector<uint8_t>& code, size_t at, std::vector<uint8_t> want)
{
  return at + want.size() <= code.size() && std::equal(want.begin(), want.end(), code.begin() + long(at));
}

// Three calls of exp: one frame adjustment in front of the first, one copy
// of the routine on a 16-byte boundary behind the epilogue, every call
// patched to it, the routine ending with the move of its ymm1 result.
TEST(X64JitAppendix, OneFrameAndOneCopyPerRoutine)
{
  for (uint8_t kind : {uint8_t(11), uint8_t(20)}) {
    BinX64F64 proc(kind);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    EXPECT_EQ(proc.scratchIndex, kind == 20 ? 2u : 8u);
    proc.beginKernel("vorxng_seg_7");
    proc.emitExp(6, 7);
    proc.emitExp(0, 0);
    proc.emitExp(8, 6);
    const uint64_t bodyEnd = proc.code.length;
    proc.endKernel();
    ASSERT_FALSE(proc.unsupported);
    const uint64_t size = proc.routineSize(kMathExp);
    EXPECT_EQ(size, X64Jit::kExpRoutineBytes);
    CompiledKernel k = proc.takeKernel();
    std::vector<uint8_t> code(k.code, k.code + k.codeLength);
    EXPECT_TRUE(hasBytes(code, 0, {0x48, 0x83, 0xEC, 0x08})) << "sub rsp, 8 first";
    JitCodeBuffer epilogue;
    gprAddRsp(epilogue, 8);
    vexNone(epilogue, kVzeroupper);
    gprRet(epilogue);
    EXPECT_TRUE(hasBytes(code, bodyEnd, bytesOf(epilogue)));
    const uint64_t start = (bodyEnd + epilogue.length + 15) / 16 * 16;
    for (uint64_t i = bodyEnd + epilogue.length; i < start; ++i) EXPECT_EQ(code[i], 0x90);
    EXPECT_TRUE(hasBytes(code, start, {0x48, 0x8B, 0x47, 0x20, 0x48, 0x8B, 0x4F, 0x60}));
    EXPECT_TRUE(hasBytes(code, start + size - 6, {0xC4, 0xE1, 0x7D, 0x28, 0xC1, 0xC3}));
    EXPECT_EQ(uint64_t(k.codeOffsets[1]), start + size) << "the thunk follows the one routine";
    int calls = 0;
    for (uint64_t i = 0; i + 5 <= bodyEnd; ++i)
      if (code[i] == 0xE8) {
        int32_t d;
        std::memcpy(&d, &code[i + 1], 4);
        if (i + 5 + uint64_t(int64_t(d)) == start) ++calls;
      }
    EXPECT_EQ(calls, 3);
    // The appendix holds the bytes the routine measured with.
    BinX64F64 again(kind);
    again.bases = kRoutineBases;
    again.setScratchSlot(8);
    uint64_t starts[kX64RoutineCount] = {};
    again.emitRoutine(kMathExp, starts);
    EXPECT_EQ(0, std::memcmp(again.code.data, &code[start], size_t(size)));
    k.destroy();
  }
}

// A bank read after a sin, cos or tan call loads the bank pointer again
// (those routines may change r8); after other routines the cached pointer
// serves.
TEST(X64JitAppendix, TrigCallsEmptyTheBankPointerCache)
{
  JitCodeBuffer reload;
  gprLoad64(reload, kR8, kRdi, 8 * 2);
  const std::vector<uint8_t> want = bytesOf(reload);
  for (unsigned id : {kMathSin, kMathCos, kMathTan, kMathLog, kMathAtan2}) {
    BinX64F64 proc(11);
    proc.bases = kRoutineBases;
    proc.setScratchSlot(8);
    proc.beginKernel("k");
    proc.emitLoad(7, 3, 2);
    if (id == kMathAtan2) proc.emitAtan2(6, 7, 8);
    else if (id == kMathLog) proc.emitLog(6, 7);
    else if (id == kMathSin) proc.emitSin(6, 7);
    else if (id == kMathCos) proc.emitCos(6, 7);
    else proc.emitTan(6, 7);
    const uint64_t afterCall = proc.code.length;
    proc.emitLoad(8, 4, 2);
    ASSERT_FALSE(proc.unsupported);
    const std::vector<uint8_t> code = bytesOf(proc.code);
    const bool trig = id == kMathSin || id == kMathCos || id == kMathTan;
    EXPECT_EQ(hasBytes(code, afterCall, want), trig) << "routine " << id;
  }
}

TEST(X64JitAppendix, UnknownRoutineAndF32AreRefused)
{
  BinX64F64 proc(11);
  proc.bases = kRoutineBases;
  proc.setScratchSlot(8);
  EXPECT_EQ(proc.emitRoutineBody(kX64RoutineCount), 0);
  EXPECT_TRUE(proc.unsupported);
  EXPECT_EQ(proc.code.length, 0u);
  BinX64F64 single(12);
  single.emitExp(0, 0);
  EXPECT_TRUE(single.unsupported);
}

// With a scratch index whose slots would not fit the displacements, the exp
// stub refuses and appends nothing.
TEST(X64JitAppendix, ReachGuardRefusesTheCall)
{
  BinX64F64 proc(11);
  proc.bases = kRoutineBases;
  proc.scratchIndex = (uint64_t(1) << 31) / 32;
  proc.beginKernel("k");
  proc.emitExp(6, 7);
  EXPECT_TRUE(proc.unsupported);
  EXPECT_EQ(proc.code.length, 0u);
  // The other stubs measure their routine first: nothing is appended.
  for (unsigned id : {kMathLog, kMathPow, kMathErfc, kMathSin}) {
    BinX64F64 p(11);
    p.bases = kRoutineBases;
    p.scratchIndex = (uint64_t(1) << 31) / 32 - 4;
    p.beginKernel("k");
    if (id == kMathPow) p.emitPow(6, 7, 8);
    else if (id == kMathLog) p.emitLog(6, 7);
    else if (id == kMathErfc) p.emitErfc(6, 7);
    else p.emitSin(6, 7);
    EXPECT_TRUE(p.unsupported) << "routine " << id;
    EXPECT_EQ(p.code.length, 0u) << "routine " << id;
  }
}

// The divide-free runs of this file and of the JIT's kernel tests, in a
// child process.
TEST(X64JitRoutines, DivideFreeModeInAChildProcess)
{
  if (divlessEnabled()) GTEST_SKIP() << "already the divide-free run";
  EXPECT_EQ(0, testchild::runSelfWith("VORXNG_DIVLESS", "1",
                                      "X64JitRoutines.*:X64JitSteps.*:X64JitAppendix.*:*JitKinds*-*InAChildProcess"))
      << "the divide-free run failed";
}

}  // namespace
