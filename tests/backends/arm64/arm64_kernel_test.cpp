// Kernels of the arm64 JIT and assembly processors, run under emulation,
// against the interpreters of their workspace kinds: every operation in a
// segment of its own on special and ordinary lanes, a long segment split
// into chunks, and reverse kernels, bit for bit; the assembly text assembled
// by the GNU assembler gives the JIT's very bytes, and objdump decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/arm64/arm64_compile.h"
#include "backends/arm64/arm64_emulation.h"
#include "backends/arm64/arm64_processors.h"
#include "compile/backends.h"
#include "compile/codegen_settings.h"
#include "compile/reverse_segment_compiler.h"
#include "compile/reverse_table.h"
#include "compile/segment_compiler.h"
#include "replay/hand_tape.h"
#include "support/isolated_ops.h"
#include "support/kernel_workspace.h"

using namespace handtape;
using namespace testops;
using testws::Workspace;
using testws::cellBits;
using vorxNG::processor::Arm64AsmProcessor;
using vorxNG::processor::BinArm64F64;
using vorxNG::processor::CompiledKernel;

namespace {

struct Arm64Kind {
  uint8_t jit;    // BinArm64F64 kind
  uint8_t text;   // Arm64AsmProcessor kind, 0 for none
  int workspace;  // the interpreter's kind with the same layout
  bool f32;
};

const Arm64Kind kKinds[] = {
    {13, 7, CVORXNG_WS_Arm64F64, false},
    {21, 0, CVORXNG_WS_ScalarF64, false},
    {14, 8, CVORXNG_WS_Arm64F32, true},
};

std::string kindName(const ::testing::TestParamInfo<Arm64Kind>& info)
{
  return "kind" + std::to_string(info.param.jit);
}

// The mnemonics of assembly text, one per instruction line, with the
// aliases objdump prints for them.
std::vector<std::string> textMnemonics(const std::string& text)
{
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos || line[b] == '.' || line[b] == '/' || line.back() == ':') continue;
    std::string op = line.substr(b, line.find(' ', b) - b);
    if (op == "movz" || op == "umov" || op == "ins") op = "mov";
    // orr of a register with itself is the vector move.
    if (op == "orr") {
      const size_t c1 = line.find(", "), c2 = line.find(", ", c1 + 2);
      if (c2 != std::string::npos && line.substr(c1 + 2, c2 - c1 - 2) == line.substr(c2 + 2)) op = "mov";
    }
    out.push_back(op);
  }
  return out;
}

// The mnemonic of an objdump line ("<word> \t<mnemonic>\t<operands>").
std::string decodedMnemonic(const std::string& line)
{
  const size_t b = line.find_first_not_of(" \t", line.find_first_of(" \t"));
  if (b == std::string::npos) return "";
  return line.substr(b, line.find_first_of(" \t", b) - b);
}

// The JIT's bytes are what the GNU assembler makes of the text (kernels lie
// one after the other in .text), objdump decodes every word, and each word
// decodes to the instruction the text names. Without text: the decoding.
void expectSameInstructions(const std::vector<uint8_t>& code, const std::string& text)
{
  std::string error;
  if (!text.empty()) {
    std::vector<uint8_t> assembled;
    ASSERT_TRUE(arm64emu::assemble(text, &assembled, &error)) << error;
    EXPECT_TRUE(assembled == code) << "assembled " << assembled.size() << " bytes, JIT " << code.size();
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(arm64emu::disassemble(code, &lines, &error)) << error;
  ASSERT_EQ(lines.size(), code.size() / 4);
  for (const std::string& l : lines)
    ASSERT_TRUE(l.find("undefined") == std::string::npos && l.find(".inst") == std::string::npos) << l;
  if (text.empty()) return;
  const std::vector<std::string> ops = textMnemonics(text);
  ASSERT_EQ(ops.size(), lines.size());
  for (size_t i = 0; i < ops.size(); ++i)
    ASSERT_EQ(decodedMnemonic(lines[i]), ops[i]) << "instruction " << i << ": " << lines[i];
}

std::vector<uint8_t> codeOf(CompiledKernel& k)
{
  std::vector<uint8_t> bytes(k.code, k.code + k.codeLength);
  k.destroy();
  return bytes;
}

uint64_t segmentEnd(const vorxNG::Tape& t, uint64_t s)
{
  return s < t.checkPoints.size ? vorxNG::segmentEndPosition(&t, s) : vorxNG::processor::tapeEntryBytes(&t);
}

// The interpreter on this host writes the x86 default NaN where an operation
// makes a NaN of no NaN operand (0/0, inf - inf, sqrt(-1)); the arm64 one is
// positive. Every other cell must match bit for bit.
bool sameCell(uint64_t got, uint64_t want, uint32_t bank, bool f32)
{
  if (got == want) return true;
  if ((bank & 10) == 8 || (bank & 10) == 10) return false;
  const bool narrow = f32 && (bank & 1);
  return narrow ? want == 0xFFC00000u && got == 0x7FC00000u
                : want == 0xFFF8000000000000ull && got == 0x7FF8000000000000ull;
}

// Poisons a result's cells so that a kernel that does not write it fails.
void poison(Workspace& ws, VarIdx w)
{
  const uint32_t b = uint32_t(w & 15);
  for (int l = 0; l < ((w & 5) == 5 ? ws.W : 1); ++l) {
    if ((b & 11) == 9) {
      ws.vStore[b][ws.cellIndex(w, l)] = 2;
      continue;
    }
    const int n = ws.cellBytes(b);
    std::memset(ws.vStore[b].data() + n * ws.cellIndex(w, l), 0xA5, size_t(n));
  }
}

// Random lanes for the fixture's inputs: numbers of every magnitude (from
// random bits, a NaN made the quiet one: payload choice between two NaN
// operands is the compiler's in the interpreter) or small ones that reach
// rounding ties and table indices, and integers of every size or small.
struct RandomInputs {
  uint64_t state;
  uint64_t next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  double number()
  {
    const uint64_t r = next();
    if (r & 1) return double(int64_t(next() % 65)) * 0.25 - 8.0;
    double x;
    uint64_t bits = next();
    std::memcpy(&x, &bits, 8);
    return x != x ? kNaN : x;
  }
  int64_t integer() { return next() & 1 ? int64_t(next()) : int64_t(next() % 13) - 6; }
  void fill(const Isolated& ops, Workspace& ws)
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(ops.x, l, number());
      ws.setValue(ops.y, l, number());
      ws.setInt(ops.n, l, integer());
      ws.setInt(ops.m, l, integer());
      ws.setValue(ops.c, l, double(next() & 1));
      for (uint64_t w : ops.lanes) ws.setValue(w, l, number());
    }
    for (uint64_t w : ops.scalars) ws.setValue(w, 0, number());
    ws.setValue(ops.xs, 0, number());
    ws.setValue(ops.cs, 0, double(next() & 1));
    ws.setValue(ops.fx, 0, number());
    ws.setValue(ops.fb, 0, next() & 1 ? number() : 0.0);
    ws.setInt(ops.fi, 0, integer());
  }
};

class Arm64Kernels : public ::testing::TestWithParam<Arm64Kind> {};

// Every operation in its own segment, input sets of special, ordinary and
// random lanes; the kernels of all segments run in tape order on a
// workspace whose result cells were poisoned.
TEST_P(Arm64Kernels, ForwardKernelsGiveTheInterpretersBitsInEveryLane)
{
  ARM64_REQUIRE_EMULATION();
  const Arm64Kind k = GetParam();
  Isolated ops(k.f32);
  vorxNG::Tape& t = ops.h.t;
  const uint64_t segments = t.checkPoints.size + 1;
  std::vector<std::vector<uint8_t>> codes(segments);
  std::vector<bool> built(segments, false);
  std::string text;
  for (uint64_t s = 0; s < segments; ++s) {
    const uint64_t start = vorxNG::segmentStartPosition(&t, s), end = segmentEnd(t, s);
    const std::string name = "vorxng_seg_" + std::to_string(s);
    BinArm64F64 jit(k.jit);
    if (vorxNG::processor::compileSegment(jit, name.c_str(), &t, start, end) && !jit.unsupported) {
      CompiledKernel rec = jit.takeKernel();
      EXPECT_EQ(rec.kind, k.jit);
      codes[s] = codeOf(rec);
      built[s] = true;
    }
    if (k.text) {
      Arm64AsmProcessor as(k.text);
      const bool textBuilt = vorxNG::processor::compileSegment(as, name.c_str(), &t, start, end) && !as.unsupported;
      EXPECT_EQ(textBuilt, built[s]) << "segment " << s;
      if (textBuilt) {
        CompiledKernel rec = as.takeKernel();
        EXPECT_EQ(rec.kind, k.text);
        text.append(rec.source, rec.sourceLength);
        rec.destroy();
      }
    }
  }
  // Compiled: everything but the math routines; the conversions to integers
  // are exact here, and table reads and searches compile in both precisions.
  for (size_t r = 0; r < ops.results.size(); ++r) {
    const auto& res = ops.results[r];
    const bool conversion = res.op == CVORXNG_Op_iIntRound || res.op == CVORXNG_Op_iIntTrunc;
    const bool lookup = res.op >= CVORXNG_Op_ArrayGetD0 && res.op <= CVORXNG_Op_ArrayGetI4;
    EXPECT_EQ(built[r], (k.f32 ? res.f32 : res.f64) || conversion || lookup) << "op " << res.op << " index " << r;
  }
  std::vector<uint8_t> all;
  for (const auto& c : codes) all.insert(all.end(), c.begin(), c.end());
  expectSameInstructions(all, text);

  std::string error;
  std::vector<std::vector<uint8_t>> run;
  for (uint64_t s = 0; s < segments; ++s)
    if (built[s]) run.push_back(codes[s]);
  // Sets 0-3: the fixture's special and ordinary lanes; 4-11 random ones.
  RandomInputs random{0x9E3779B97F4A7C15ull + k.jit};
  for (int set = 0; set < 12; ++set) {
    Workspace ref(ops.h.handle(), k.workspace), emu(ops.h.handle(), k.workspace);
    if (set < 4) ops.fill(ref, set);
    else random.fill(ops, ref);
    ref.forward();
    arm64emu::restore(arm64emu::tablesOf(ref), emu);
    for (size_t r = 0; r < ops.results.size(); ++r)
      if (built[r]) poison(emu, ops.results[r].w);
    arm64emu::Tables tables = arm64emu::tablesOf(emu);
    ASSERT_TRUE(arm64emu::runKernels(run, &tables, &error)) << error;
    arm64emu::restore(tables, emu);
    for (size_t r = 0; r < ops.results.size(); ++r) {
      if (!built[r]) continue;
      const VarIdx w = ops.results[r].w;
      for (int l = 0; l < ((w & 5) == 5 ? ref.W : 1); ++l)
        ASSERT_TRUE(sameCell(cellBits(emu, w, l), cellBits(ref, w, l), uint32_t(w & 15), k.f32))
            << "kind " << int(k.jit) << " set " << set << " op " << ops.results[r].op << " index " << r
            << " lane " << l << std::hex << ": " << cellBits(emu, w, l) << " vs " << cellBits(ref, w, l);
    }
  }
}

// A long segment split by the chunk budget: every chunk is a kernel of its
// own, named after the kernel, and the chunks in order give the whole
// segment's values. Its slots lie beyond the reach of immediate offsets; the
// assembly text of the segment gives the instructions of the unsplit JIT
// kernel.
TEST_P(Arm64Kernels, ChunkedKernelsGiveTheWholeSegmentsValues)
{
  ARM64_REQUIRE_EMULATION();
  const Arm64Kind k = GetParam();
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), c = h.slot(B);
  std::vector<VarIdx> outs;
  VarIdx acc = x;
  for (int i = 0; i < 4800; ++i) {
    VarIdx r = h.slot(D);
    switch (i % 4) {
      case 0: h.op(CVORXNG_Op_MulTT, r, acc, y); break;
      case 1: h.op(CVORXNG_Op_AddTT, r, acc, h.constant(0.25 * (i % 7))); break;
      case 2: h.op(CVORXNG_Op_MaxTT, r, acc, x); break;
      default: {
        VarIdx m = h.slot(B);
        h.op(CVORXNG_Op_CmpLT, m, acc, y);
        h.op(CVORXNG_Op_BoolAnd, m, m, c);
        h.op(CVORXNG_Op_IfTrue, r, m, x);
        h.op(CVORXNG_Op_IfFalse, r, m, acc);
        outs.push_back(m);
      }
    }
    outs.push_back(r);
    acc = r;
  }
  BinArm64F64 jit(k.jit);
  jit.setChunkBytes(1);  // raised to the least budget
  EXPECT_EQ(jit.chunkBudget, 16384u);
  ASSERT_EQ(vorxNG::processor::compileSegment(jit, "vorxng_seg_0", &h.t, 0, ~uint64_t(0)), 1);
  ASSERT_FALSE(jit.unsupported);
  const uint64_t chunks = jit.chunkCount();
  ASSERT_GE(chunks, 3u);
  std::vector<std::vector<uint8_t>> run;
  CompiledKernel first = jit.takeKernel();
  EXPECT_STREQ(first.name, "vorxng_seg_0");
  EXPECT_LE(first.codeLength, 16384u);
  run.push_back(codeOf(first));
  for (uint64_t i = 0; i + 1 < chunks; ++i) {
    CompiledKernel rec = jit.takeChunk(i);
    EXPECT_EQ(std::string(rec.name), "vorxng_seg_0_c" + std::to_string(i + 1));
    EXPECT_EQ(rec.kind, k.jit);
    EXPECT_LE(rec.codeLength, 16384u);
    run.push_back(codeOf(rec));
  }
  std::string error;
  if (k.text) {
    BinArm64F64 whole(k.jit);
    Arm64AsmProcessor as(k.text);
    ASSERT_EQ(vorxNG::processor::compileSegment(whole, "vorxng_seg_0", &h.t, 0, ~uint64_t(0)), 1);
    ASSERT_EQ(vorxNG::processor::compileSegment(as, "vorxng_seg_0", &h.t, 0, ~uint64_t(0)), 1);
    CompiledKernel jitRec = whole.takeKernel(), textRec = as.takeKernel();
    expectSameInstructions(codeOf(jitRec), std::string(textRec.source, textRec.sourceLength));
    textRec.destroy();
  }
  Workspace ref(h.handle(), k.workspace), emu(h.handle(), k.workspace);
  for (int l = 0; l < ref.W; ++l) {
    for (Workspace* ws : {&ref, &emu}) {
      ws->setValue(x, l, 0.5 + 0.125 * l);
      ws->setValue(y, l, l == 1 ? -1.0009765625 : 1.0009765625);
      ws->setValue(c, l, l % 2 ? 0.0 : 1.0);
    }
  }
  ref.forward();
  arm64emu::Tables tables = arm64emu::tablesOf(emu);
  ASSERT_TRUE(arm64emu::runKernels(run, &tables, &error)) << error;
  arm64emu::restore(tables, emu);
  for (VarIdx w : outs)
    for (int l = 0; l < ref.W; ++l)
      ASSERT_EQ(cellBits(emu, w, l), cellBits(ref, w, l)) << "slot " << w << " lane " << l;
}

// Reverse kernels of every segment (the chain cut after each entry, and
// whole), run from the last segment to the first after an interpreted
// forward sweep: the inputs' adjoints are the reverse interpreter's.
TEST_P(Arm64Kernels, ReverseKernelsGiveTheInterpretersAdjoints)
{
  ARM64_REQUIRE_EMULATION();
  const Arm64Kind k = GetParam();
  for (bool cut : {true, false}) {
    Chain chain(cut);
    vorxNG::Tape& t = chain.h.t;
    ASSERT_EQ(vorxNG::ensureReverseKernelTable(&t), 1);
    vorxNG::ReverseKernelTable* table = vorxNG::reverseTableOf(&t);
    ASSERT_NE(table, nullptr);
    vorxNG::BankMarkSet accumulated, createdHere;
    std::memset(&accumulated, 0, sizeof accumulated);
    std::memset(&createdHere, 0, sizeof createdHere);
    ASSERT_TRUE(vorxNG::BankMarkSet::create(&accumulated, &t) && vorxNG::BankMarkSet::create(&createdHere, &t));
    std::vector<std::vector<uint8_t>> run;
    std::string text;
    for (uint64_t s = table->count; s-- > 0;) {
      CompiledKernel rec;
      const std::string name = "rev_" + std::to_string(s);
      ASSERT_EQ(vorxNG::processor::compileReverseSegmentArm64Jit(&t, table, s, &accumulated, &createdHere,
                                                                 table->state, t.opBytes, 7, k.jit, &rec,
                                                                 name.c_str()),
                1)
          << "segment " << s << " cut " << cut;
      EXPECT_STREQ(rec.name, name.c_str());
      EXPECT_EQ(table->slots[s].status, 2) << "not installed";
      run.push_back(codeOf(rec));
      if (k.text) {
        CompiledKernel asmRec;
        ASSERT_EQ(vorxNG::processor::compileReverseSegmentArm64Asm(&t, table, s, &accumulated, &createdHere,
                                                                   table->state, t.opBytes, 7, k.text,
                                                                   &asmRec, name.c_str()),
                  1);
        text.append(asmRec.source, asmRec.sourceLength);
        asmRec.destroy();
      }
    }
    vorxNG::BankMarkSet::destroy(&accumulated);
    vorxNG::BankMarkSet::destroy(&createdHere);
    std::string error;
    std::vector<uint8_t> all;
    for (const auto& c : run) all.insert(all.end(), c.begin(), c.end());
    expectSameInstructions(all, text);
    Workspace ref(chain.h.handle(), k.workspace), emu(chain.h.handle(), k.workspace);
    for (Workspace* ws : {&ref, &emu}) {
      chain.fill(*ws);
      ws->forward();
      ws->beginSeeding();
      for (int l = 0; l < ws->W; ++l) ws->seed(chain.out, l, l == 1 ? 0.0 : 1.0 + 0.25 * l);
    }
    ref.reverse();
    arm64emu::Tables tables = arm64emu::tablesOf(emu);
    ASSERT_TRUE(arm64emu::runKernels(run, &tables, &error)) << error;
    arm64emu::restore(tables, emu);
    // One lane sums a shared adjoint in the interpreter's order: its bits.
    for (VarIdx w : chain.inputs) {
      const bool shared = (w & 4) == 0;
      for (int l = 0; l < (shared ? 1 : ref.W); ++l)
        EXPECT_TRUE(sameAdjoint(emu.rawAdjoint(w, l), ref.adjoint(w, l), shared && ref.W > 1, k.f32))
            << "kind " << int(k.jit) << " cut " << cut << " input " << w << " lane " << l;
    }
  }
}

// A long reverse segment split by the chunk budget: the cache is written
// back at each split and the chunks, run in order, give the adjoints of the
// whole segment.
TEST_P(Arm64Kernels, ChunkedReverseKernelsGiveTheInterpretersAdjoints)
{
  ARM64_REQUIRE_EMULATION();
  const Arm64Kind k = GetParam();
  HandTape h;
  VarIdx x = h.slot(D), y = h.slot(D), xs = h.slot(DS);
  VarIdx acc = x;
  for (int i = 0; i < 2400; ++i) {
    VarIdx r = h.slot(D);
    switch (i % 4) {
      case 0: h.op(CVORXNG_Op_MulTT, r, acc, y); break;
      case 1: h.op(CVORXNG_Op_AddTT, r, acc, xs); break;
      case 2: h.op(CVORXNG_Op_MaxTT, r, acc, x); break;
      default: h.op(CVORXNG_Op_SubTT, r, acc, h.constant(0.125)); break;
    }
    acc = r;
  }
  h.t.addOutput(acc);
  vorxNG::Tape& t = h.t;
  ASSERT_EQ(vorxNG::ensureReverseKernelTable(&t), 1);
  vorxNG::ReverseKernelTable* table = vorxNG::reverseTableOf(&t);
  vorxNG::BankMarkSet accumulated, createdHere;
  std::memset(&accumulated, 0, sizeof accumulated);
  std::memset(&createdHere, 0, sizeof createdHere);
  ASSERT_TRUE(vorxNG::BankMarkSet::create(&accumulated, &t) && vorxNG::BankMarkSet::create(&createdHere, &t));
  BinArm64F64 jit(k.jit);
  jit.setChunkBytes(16384);
  vorxNG::processor::ReverseKernelLists lists;
  const bool built = vorxNG::processor::translateReverseSegmentArm64(
      jit, "rev_0", &t, table, 0, &accumulated, &createdHere, table->state, t.opBytes, &lists);
  vorxNG::BankMarkSet::destroy(&accumulated);
  vorxNG::BankMarkSet::destroy(&createdHere);
  ASSERT_TRUE(built);
  const uint64_t chunks = jit.chunkCount();
  ASSERT_GE(chunks, 2u);
  std::vector<std::vector<uint8_t>> run;
  CompiledKernel first = jit.takeKernel();
  run.push_back(codeOf(first));
  for (uint64_t i = 0; i + 1 < chunks; ++i) {
    CompiledKernel rec = jit.takeChunk(i);
    EXPECT_EQ(std::string(rec.name), "rev_0_c" + std::to_string(i + 1));
    run.push_back(codeOf(rec));
  }
  Workspace ref(h.handle(), k.workspace), emu(h.handle(), k.workspace);
  for (Workspace* ws : {&ref, &emu}) {
    for (int l = 0; l < ws->W; ++l) {
      ws->setValue(x, l, 0.75 - 0.5 * l);
      ws->setValue(y, l, 1.0009765625);
    }
    ws->setValue(xs, 0, 0.25);
    ws->forward();
    ws->beginSeeding();
    for (int l = 0; l < ws->W; ++l) ws->seed(acc, l, 1.0 + l);
  }
  ref.reverse();
  arm64emu::Tables tables = arm64emu::tablesOf(emu);
  std::string error;
  ASSERT_TRUE(arm64emu::runKernels(run, &tables, &error)) << error;
  arm64emu::restore(tables, emu);
  for (VarIdx w : {x, y, xs}) {
    const bool shared = (w & 4) == 0;
    for (int l = 0; l < (shared ? 1 : ref.W); ++l)
      EXPECT_TRUE(sameAdjoint(emu.rawAdjoint(w, l), ref.adjoint(w, l), shared && ref.W > 1, k.f32))
          << "kind " << int(k.jit) << " input " << w << " lane " << l;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryArm64Kind, Arm64Kernels, ::testing::ValuesIn(kKinds), kindName);

// Lane-shared chains on the one-lane scalar JIT (kind 21): atan of a shared
// input divided by a constant, and products of another shared input by
// +-1.7e88 whose sum cancels, then a product by -0. The kernel adds each
// rounded product in the walk's order, as the interpreter does, where a
// fused multiply-add would leave the first product's rounding error (about
// 1e72 against 0); bit for bit, the zero's sign included.
TEST(Arm64ScalarJit, OneLaneSharedSumsCancelAsOnTheInterpreter)
{
  ARM64_REQUIRE_EMULATION();
  HandTape h;
  const VarIdx xs = h.slot(DS), us = h.slot(DS);
  auto put = [&h](uint32_t op, VarIdx a, VarIdx b = 0) {
    const VarIdx r = h.slot(DS);
    h.op(op, r, a, b);
    return r;
  };
  const VarIdx a = put(CVORXNG_Op_DivTT, put(CVORXNG_Op_AtanT, xs), h.constant(3.0));
  const VarIdx up = put(CVORXNG_Op_MulTT, us, h.constant(1.7e88));
  const VarIdx down = put(CVORXNG_Op_MulTT, h.constant(-1.7e88), us);
  const VarIdx sum = put(CVORXNG_Op_MulTT, put(CVORXNG_Op_AddTT, up, down), h.constant(1.1));
  const VarIdx z = put(CVORXNG_Op_MulTT, us, h.constant(-0.0));
  const VarIdx out = put(CVORXNG_Op_AddTT, put(CVORXNG_Op_AddTT, a, sum), z);
  h.t.addOutput(out);
  vorxNG::Tape& t = h.t;
  ASSERT_EQ(vorxNG::ensureReverseKernelTable(&t), 1);
  vorxNG::ReverseKernelTable* table = vorxNG::reverseTableOf(&t);
  ASSERT_NE(table, nullptr);
  vorxNG::BankMarkSet accumulated, createdHere;
  std::memset(&accumulated, 0, sizeof accumulated);
  std::memset(&createdHere, 0, sizeof createdHere);
  ASSERT_TRUE(vorxNG::BankMarkSet::create(&accumulated, &t) && vorxNG::BankMarkSet::create(&createdHere, &t));
  CompiledKernel rec;
  const int built = vorxNG::processor::compileReverseSegmentArm64Jit(
      &t, table, 0, &accumulated, &createdHere, table->state, t.opBytes, 0, 21, &rec, "rev_0");
  vorxNG::BankMarkSet::destroy(&accumulated);
  vorxNG::BankMarkSet::destroy(&createdHere);
  ASSERT_EQ(built, 1);
  const std::vector<std::vector<uint8_t>> run = {codeOf(rec)};
  const double inputs[][2] = {{0.7, -0.25}, {-0.0, 3.0}, {2.5e-8, 1e-300}};
  for (const auto& in : inputs) {
    Workspace ref(h.handle(), CVORXNG_WS_ScalarF64), emu(h.handle(), CVORXNG_WS_ScalarF64);
    for (Workspace* ws : {&ref, &emu}) {
      ws->setValue(xs, 0, in[0]);
      ws->setValue(us, 0, in[1]);
      ws->forward();
      ws->beginSeeding();
      ws->seed(out, 0, 1.0);
    }
    ref.reverse();
    arm64emu::Tables tables = arm64emu::tablesOf(emu);
    std::string error;
    ASSERT_TRUE(arm64emu::runKernels(run, &tables, &error)) << error;
    arm64emu::restore(tables, emu);
    for (VarIdx w : {xs, us})
      EXPECT_EQ(bitsOf(emu.rawAdjoint(w, 0)), bitsOf(ref.adjoint(w, 0)))
          << "input " << w << " at (" << in[0] << ", " << in[1] << "): " << emu.rawAdjoint(w, 0) << " vs "
          << ref.adjoint(w, 0);
  }
}

// The installer keeps refusing arm64 code on this host: a generated kernel
// is not installed, and the arm64 selectors compile nothing.
TEST(Arm64Install, ArmCodeIsRefusedOnThisHost)
{
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_MulTT, r, x, h.constant(3.0));
  h.t.addOutput(r);
  BinArm64F64 jit(13);
  ASSERT_EQ(vorxNG::processor::compileSegment(jit, "k", &h.t, 0, ~uint64_t(0)), 1);
  CompiledKernel rec = jit.takeKernel();
  ASSERT_GT(rec.codeLength, 0u);
  EXPECT_EQ(vorxNG::processor::install(rec), 0);
  EXPECT_EQ(rec.entry, nullptr);
  rec.destroy();
  Arm64AsmProcessor as(7);
  ASSERT_EQ(vorxNG::processor::compileSegment(as, "k", &h.t, 0, ~uint64_t(0)), 1);
  CompiledKernel text = as.takeKernel();
  EXPECT_EQ(vorxNG::processor::install(text), 0);
  text.destroy();
  for (int selector : {CVORXNG_Backend_Arm64NeonAsm, CVORXNG_Backend_Arm64NeonJit, CVORXNG_Backend_Arm64ScalarJit})
    EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, selector), 0u) << selector;
  EXPECT_EQ(CVORXNG_Ctl_TapeCompileReverse(h.handle(), CVORXNG_Backend_Arm64NeonJit), 0);
}

// With arm64 switched off the gate stops those compiles before any work,
// with one notice per selector.
TEST(Arm64Install, ADisabledArm64FamilyIsRefusedAtTheGate)
{
  vorxNG::setHostIsaDisableMask(vorxNG::kIsaArm64);
  HandTape h;
  VarIdx x = h.slot(D), r = h.slot(D);
  h.op(CVORXNG_Op_AddTT, r, x, x);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_Arm64NeonJitF32), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCompile(h.handle(), 0, 0, CVORXNG_Backend_Arm64NeonJitF32), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  vorxNG::setHostIsaDisableMask(vorxNG::hostIsaDisableMaskFromEnv());
  const size_t at = err.find("arm64 NEON JIT f32 backend needs a CPU with AArch64");
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("arm64 NEON JIT f32", at + 1), std::string::npos) << "one notice";
  EXPECT_EQ(h.t.forwardKernels, nullptr);
}

}  // namespace
