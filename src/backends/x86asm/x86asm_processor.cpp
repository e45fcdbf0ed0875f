#include "compile/bits_of.h"
#include "backends/x86asm/x86asm_processor.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "compile/cpack_processor.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

const char* const kPointerRegs[4] = {"r8", "r9", "r10", "r11"};

// ---------------------------------------------------------------------------
// Instruction lines
// ---------------------------------------------------------------------------

// A mnemonic (with its column padding) or an operand of one line.
struct Field {
  char s[80];
  Field(const char* text) { std::snprintf(s, sizeof s, "%s", text); }
  Field() { s[0] = 0; }
};

Field fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
Field fmt(const char* format, ...)
{
  Field f;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(f.s, sizeof f.s, format, ap);
  va_end(ap);
  return f;
}

// "    <mnemonic> <operand>, <operand>, ...\n".
void ins(TextBuffer& t, const Field& mnemonic, std::initializer_list<Field> operands)
{
  t.appendText("    ");
  t.appendText(mnemonic.s);
  const char* sep = " ";
  for (const Field& f : operands) {
    t.appendText(sep);
    t.appendText(f.s);
    sep = ", ";
  }
  t.appendText("\n");
}

Field xmm(unsigned r) { return fmt("xmm%u", r); }
Field ymm(unsigned r) { return fmt("ymm%u", r); }
Field zmm(unsigned r) { return fmt("zmm%u", r); }
Field kreg(unsigned m) { return fmt("k%u", m); }
Field imm(long long v) { return fmt("%lld", v); }
// [p + off] and "<size> ptr [p + off]".
Field mem(const char* p, unsigned long long off) { return fmt("[%s + %llu]", p, off); }
Field mem(const char* size, const char* p, unsigned long long off)
{
  return fmt("%s ptr [%s + %llu]", size, p, off);
}
// The memory operand of `bytes` bytes.
const char* sizeName(unsigned bytes)
{
  return bytes == 4 ? "dword" : bytes == 8 ? "qword" : bytes == 16 ? "xmmword" : bytes == 32 ? "ymmword" : "zmmword";
}

// ---------------------------------------------------------------------------
// The two dialects
// ---------------------------------------------------------------------------

// One read-only constant: count lines of per elements, after a .p2align
// line when align is not 0; f32 constants only in f32 kernels.
struct AsmConstant {
  int align;
  const char* label;
  bool quad;
  int lines, per;
  unsigned long long value;
  bool f32;
};

const AsmConstant kAvx2Constants[] = {
    {5, ".Lvorx_signmask", true, 2, 2, 0x8000000000000000ull, false},
    {0, ".Lvorx_allones", true, 2, 2, 0xFFFFFFFFFFFFFFFFull, false},
    {0, ".Lvorx_absmask", true, 2, 2, 0x7FFFFFFFFFFFFFFFull, false},
    {0, ".Lvorx_inf", true, 2, 2, 0x7FF0000000000000ull, false},
    {0, ".Lvorx_half", true, 2, 2, 0x3FE0000000000000ull, false},
    {0, ".Lvorx_signmask32", false, 2, 4, 0x80000000u, true},
    {0, ".Lvorx_absmask32", false, 2, 4, 0x7FFFFFFFu, true},
    {0, ".Lvorx_inf32", false, 2, 4, 0x7F800000u, true},
};

const AsmConstant kAvx512Constants[] = {
    {6, ".Lvorx_signmask512", true, 4, 2, 0x8000000000000000ull, false},
    {6, ".Lvorx_qones512", true, 2, 4, 1, false},
    {0, ".Lvorx_absmask512", true, 4, 2, 0x7FFFFFFFFFFFFFFFull, false},
    {0, ".Lvorx_inf512", true, 4, 2, 0x7FF0000000000000ull, false},
    {0, ".Lvorx_half512", true, 4, 2, 0x3FE0000000000000ull, false},
    {6, ".Lvorx_signmask32_512", false, 4, 4, 0x80000000u, true},
    {0, ".Lvorx_absmask32_512", false, 4, 4, 0x7FFFFFFFu, true},
    {0, ".Lvorx_inf32_512", false, 4, 4, 0x7F800000u, true},
    {0, ".Lvorx_dones512", false, 2, 8, 1, true},
};

// What the AVX2 and the AVX-512 text differ in besides the instruction
// sequences that have no common form: register names, bool forms, widths,
// constant labels and the registers of the table lookups.
struct AsmDialect {
  const char* vec;   // value registers
  unsigned width;    // bytes of a value register and of a per-lane cell
  unsigned laneShift;  // log2 of the f64 lanes
  bool maskRegs;     // bools in k registers (else lane masks in vector registers)
  const char* tag64;   // suffix of the f64 constant labels
  const char* tag32;   // suffix of the f32 constant labels
  const char* roundOp;
  const char* intZero;  // integer xor
  // Mask and, or, xor, all-true and all-false, with their columns.
  const char* maskAnd;
  const char* maskOr;
  const char* maskXor;
  const char* maskTrue;
  const char* maskFalse;
  unsigned scratch;  // the scratch value register of single emitters
  // Table lookups: the clamped index, the register of the list index
  // constant and of the element it picks; the search's lo, hi, mid and
  // element registers.
  unsigned index, pickConst, pickElement;
  unsigned lo, hi, mid, element;
  const AsmConstant* constants;
  unsigned constantCount;

  Field v(unsigned r) const { return fmt("%s%u", vec, r); }
  // The register of bool m.
  Field b(unsigned m) const { return maskRegs ? kreg(m) : v(m); }
  // A whole-register constant operand, .Lvorx_<name> with the dialect's tag.
  Field whole(const char* name, bool f32) const
  {
    return fmt("%s ptr [rip + .Lvorx_%s%s]", sizeName(width), name, f32 ? tag32 : tag64);
  }
};

// clang-format off
const AsmDialect kAvx2Dialect = {
    "ymm", 32, 2, false,                                // registers, width, lanes, bools
    "", "32", "round", "vpxor",                         // labels, rounding, integer xor
    "vandpd", "vorpd ", "vxorpd", "vpcmpeqd", "vxorpd  ",  // mask forms
    15,                                                 // scratch
    15, 0, 1,                                           // index, list position, element
    15, 0, 1, 2,                                        // search lo, hi, mid, element
    kAvx2Constants, sizeof kAvx2Constants / sizeof kAvx2Constants[0]};
const AsmDialect kAvx512Dialect = {
    "zmm", 64, 3, true,
    "512", "32_512", "rndscale", "vpxorq",
    "kandw ", "korw  ", "kxorw ", "kxnorw", "kxorw ",
    0,
    0, 1, 2,
    0, 1, 2, 3,
    kAvx512Constants, sizeof kAvx512Constants / sizeof kAvx512Constants[0]};
// clang-format on

template <bool Z> const AsmDialect& dialect() { return Z ? kAvx512Dialect : kAvx2Dialect; }

// Element lines of one read-only constant.
void appendConstant(TextBuffer& out, const AsmConstant& c)
{
  if (c.align) out.appendf("    .p2align %d\n", c.align);
  out.appendf("%s:\n", c.label);
  for (int l = 0; l < c.lines; ++l) {
    out.appendText(c.quad ? "    .quad " : "    .long ");
    for (int e = 0; e < c.per; ++e) out.appendf(c.value > 9 ? "%s0x%llX" : "%s%llu", e ? ", " : "", c.value);
    out.appendText("\n");
  }
}

int bitLength(unsigned long long n)
{
  int b = 0;
  while (n) {
    ++b;
    n >>= 1;
  }
  return b;
}

}  // namespace

template <bool Z>
X86AsmProcessor<Z>::X86AsmProcessor(uint8_t kind)
    : text(newTextBuffer(&spareText)),
      unsupported(0),
      f32(uint8_t(kind == 5 || kind == 6)),
      reverseMode(0),
      stackAdjusted(0),
      stackAdjustPrinted(0),
      bases{}
{
  name[0] = 0;
  std::memset(routineNeeded, 0, sizeof routineNeeded);
  bankRegs.reset();
}

template <bool Z>
X86AsmProcessor<Z>::~X86AsmProcessor()
{
  deleteTextBuffer(text, &spareText);
}

template <bool Z>
void X86AsmProcessor<Z>::beginKernel(const char* kernelName, unsigned, unsigned, unsigned)
{
  std::snprintf(name, sizeof name, "%s", kernelName ? kernelName : "");
  bankRegs.reset();
  text->appendf(
      "    .intel_syntax noprefix\n    .text\n    .p2align 4\n    .globl %s\n    .type  %s, "
      "@function\n%s:\n    # \xe2\x94\x80\xe2\x94\x80 kernel body (rdi = v_banks, rsi = d_banks) "
      "\xe2\x94\x80\xe2\x94\x80\n",
      name, name, name);
}

template <bool Z>
void X86AsmProcessor<Z>::endKernel()
{
  TextBuffer& t = *text;
  if (stackAdjusted) t.appendText("    add rsp, 8\n");
  t.appendf("    # \xe2\x94\x80\xe2\x94\x80 end body \xe2\x94\x80\xe2\x94\x80\n    vzeroupper\n    ret\n"
            "    .size %s, .-%s\n",
            name, name);
  bool notice = false;
  for (unsigned r = 0; r < kAsmRoutineCount; ++r)
    if (routineNeeded[r] && r != kAsmDiv) notice = true;
  if (notice) writeMathNotice(t, 1);
  for (unsigned r = 0; r < kAsmRoutineCount; ++r)
    if (routineNeeded[r] && !appendX86AsmRoutine(t, r, Z, bases)) unsupported = 1;
  const AsmDialect& D = dialect<Z>();
  t.appendText("    .section .rodata\n");
  for (unsigned i = 0; i < D.constantCount; ++i)
    if (f32 || !D.constants[i].f32) appendConstant(t, D.constants[i]);
  t.appendText("\n.section .note.GNU-stack,\"\",@progbits\n");
}

template <bool Z>
CompiledKernel X86AsmProcessor<Z>::takeKernel()
{
  CompiledKernel k;
  k.kind = KernelKind(Z ? (f32 ? 6 : 4) : (f32 ? 5 : 3));
  std::snprintf(k.name, sizeof k.name, "%s", name);
  size_t length = 0;
  k.source = text->take(&length);
  k.sourceLength = length;
  name[0] = 0;
  return k;
}

template <bool Z>
const char* X86AsmProcessor<Z>::loadBankPointer(int table, uint32_t bank)
{
  uint64_t got = bankRegs.acquire(table, bank & 63);
  const char* reg = kPointerRegs[got & 3];
  if (got >> 32) text->appendf("    mov    %s, qword ptr [%s + %u]\n", reg, table ? "rsi" : "rdi", 8 * bank);
  return reg;
}

// Per-lane cells: a whole vector at W x slot; scalar cells: 8 bytes (f64) or
// 4 bytes (f32 LIVE banks) at their index, broadcast on load.
template <bool Z>
void X86AsmProcessor<Z>::emitLoad(unsigned r, uint64_t slot, uint32_t bank)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(0, bank);
  const unsigned long long s = slot;
  if (bankIsPerLane(bank)) ins(*text, "vmovupd", {D.v(r), mem(p, D.width * s)});
  else if (!f32) ins(*text, "vbroadcastsd", {D.v(r), mem("qword", p, 8 * s)});
  else ins(*text, "vbroadcastss", {D.v(r), mem("dword", p, 4 * s)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitStore(unsigned r, uint64_t slot, uint32_t bank)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(0, bank);
  const unsigned long long s = slot;
  if (bankIsPerLane(bank)) ins(*text, "vmovupd", {mem(p, D.width * s), D.v(r)});
  else if (!f32) ins(*text, "vmovsd", {mem("qword", p, 8 * s), xmm(r)});
  else ins(*text, "vmovss ", {mem("dword", p, 4 * s), xmm(r)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(1, bank);
  const unsigned long long s = slot;
  if (adjointTableIsPerLane(bank)) ins(*text, "vmovupd", {D.v(r), mem(p, D.width * s)});
  else if (!f32) ins(*text, "vmovsd ", {xmm(r), mem("qword", p, 8 * s)});
  else ins(*text, "vmovss ", {xmm(r), mem("dword", p, 4 * s)});
}

// A scalar adjoint cell receives the sum of the lanes, which is also left in
// lane 0 of the register: the halves are added down to 128 bits, then the
// pairs. AVX-512 uses EVEX forms only, since the cache registers are zmm16
// and up (no vhaddpd, no vextractf128).
template <bool Z>
void X86AsmProcessor<Z>::emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(1, bank);
  const unsigned long long s = slot;
  TextBuffer& t = *text;
  if (adjointTableIsPerLane(bank)) {
    ins(t, "vmovupd", {mem(p, D.width * s), D.v(r)});
    return;
  }
  const char* add = f32 ? "vaddps " : "vaddpd ";
  if (Z) {
    ins(t, "vextractf64x4", {ymm(15), zmm(r), "1"});
    ins(t, add, {ymm(r), ymm(r), ymm(15)});
  }
  ins(t, Z ? "vextractf32x4" : "vextractf128", {xmm(15), ymm(r), "1"});
  ins(t, add, {xmm(r), xmm(r), xmm(15)});
  if (f32) {
    ins(t, "vmovhlps", {xmm(15), xmm(r), xmm(r)});
    ins(t, add, {xmm(r), xmm(r), xmm(15)});
  }
  if (!Z) {
    ins(t, f32 ? "vhaddps" : "vhaddpd", {xmm(r), xmm(r), xmm(r)});
  } else if (!f32) {
    ins(t, "vshufpd", {xmm(15), xmm(r), xmm(r), "1"});
    ins(t, "vaddsd ", {xmm(r), xmm(r), xmm(15)});
  } else {
    ins(t, "vmovshdup", {xmm(15), xmm(r)});
    ins(t, "vaddss ", {xmm(r), xmm(r), xmm(15)});
  }
  if (!f32) ins(t, "vmovsd ", {mem("qword", p, 8 * s), xmm(r)});
  else ins(t, "vmovss ", {mem("dword", p, 4 * s), xmm(r)});
}

// Bank 0 and the frozen banks hold 64-bit cells in every kind: a number of an
// f32 kernel is the cell narrowed to float, an integer its low 32 bits.
template <bool Z>
void X86AsmProcessor<Z>::emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(0, bank);
  const Field cell = mem("qword", p, 8 * (unsigned long long)slot);
  if (!f32) {
    ins(*text, "vbroadcastsd", {D.v(r), cell});
  } else if (integer) {
    ins(*text, "vpbroadcastd", {D.v(r), mem("dword", p, 8 * (unsigned long long)slot)});
  } else {
    ins(*text, "vcvtsd2ss", {xmm(r), xmm(r), cell});
    ins(*text, "vbroadcastss", {D.v(r), xmm(r)});
  }
}

// LIVE bool banks hold bytes 0/1; a bool of bank 0 or a frozen bank is its
// 64-bit cell, true when the number (narrowed in f32 kernels) is not 0.0,
// a NaN included. Each case loads into a value register and turns it into
// the bool: on AVX-512 a scratch register (15 in reverse kernels, whose
// register 0 holds the seed) tested into k m, on AVX2 the lane mask m
// itself.
template <bool Z>
void X86AsmProcessor<Z>::emitLoadBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const AsmDialect& D = dialect<Z>();
  const char* p = loadBankPointer(0, bank);
  const unsigned long long s = slot;
  TextBuffer& t = *text;
  const char q = f32 ? 'd' : 'q';
  const unsigned v = Z ? (reverseMode ? 15 : 0) : m;
  if (bankHoldsBytes(bank) && bankIsPerLane(bank)) {
    // One byte per lane, widened to the lanes.
    const unsigned lanes = D.width / (f32 ? 4 : 8);
    ins(t, fmt("vpmovzxb%c", q), {D.v(v), mem(sizeName(lanes), p, lanes * s)});
    if (Z) {
      ins(t, fmt("vptestm%c ", q), {kreg(m), zmm(v), zmm(v)});
    } else {
      ins(t, "vpxor   ", {ymm(15), ymm(15), ymm(15)});
      ins(t, fmt("vpcmpgt%c", q), {ymm(m), ymm(m), ymm(15)});
    }
    return;
  }
  if (bankHoldsBytes(bank)) {
    // One byte for all the lanes: 0 or all ones in rax.
    ins(t, "movzx ", {"eax", mem("byte", p, s)});
    ins(t, "neg   ", {"rax"});
    ins(t, "sbb   ", {"rax", "rax"});
    if (Z) {
      ins(t, "kmovw ", {kreg(m), "eax"});
    } else {
      ins(t, "vmovq ", {xmm(m), "rax"});
      ins(t, "vpbroadcastq", {ymm(m), xmm(m)});
    }
    return;
  }
  emitLoadCell(v, slot, bank, false);
  const char* ps = f32 ? "ps" : "pd";
  if (Z) {
    // Not (positive or negative zero).
    ins(t, fmt("vfpclass%s", ps), {kreg(m), zmm(v), "6"});
    ins(t, "knotw ", {kreg(m), kreg(m)});
  } else {
    ins(t, "vxorpd  ", {ymm(15), ymm(15), ymm(15)});
    ins(t, fmt("vcmp%s ", ps), {ymm(m), ymm(m), ymm(15), "4"});
  }
}

// Bools are stored as one byte 0 or 1 per lane (per-lane banks) or the byte
// of lane 0 (scalar banks).
template <bool Z>
void X86AsmProcessor<Z>::emitStoreBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(0, bank);
  const unsigned long long s = slot;
  TextBuffer& t = *text;
  if (!bankIsPerLane(bank)) {
    if (Z) ins(t, "kmovw ", {"eax", kreg(m)});
    else ins(t, "vmovq ", {"rax", xmm(m)});
    ins(t, "and   ", {"eax", "1"});
    ins(t, "mov   ", {mem("byte", p, s), "al"});
    return;
  }
  if (Z) {
    // The lanes' ones under the mask, narrowed to bytes.
    const char w = f32 ? 'd' : 'q';
    ins(t, fmt("vmovdqu%s", f32 ? "32" : "64"),
        {fmt("zmm0 {k%u}{z}", m), fmt("zmmword ptr [rip + .Lvorx_%cones512]", w)});
    ins(t, fmt("vpmov%cb  ", w), {f32 ? mem("xmmword", p, 16 * s) : mem("qword", p, 8 * s), "zmm0"});
    return;
  }
  // The sign bits, spread to one byte each (four lanes at a time).
  const unsigned groups = f32 ? 2 : 1;
  for (unsigned g = 0; g < groups; ++g) {
    ins(t, f32 ? "vmovmskps" : "vmovmskpd", {"eax", ymm(m)});
    if (f32) ins(t, g ? "shr  " : "and  ", {"eax", g ? "4" : "0x0000000F"});
    ins(t, "imul ", {"eax", "eax", "0x00204081"});
    ins(t, "and  ", {"eax", "0x01010101"});
    ins(t, "mov  ", {mem("dword", p, (f32 ? 8 : 4) * s + 4 * g), "eax"});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitImmediate(unsigned r, double c)
{
  const AsmDialect& D = dialect<Z>();
  if (!f32) {
    ins(*text, "mov   ", {"rax", fmt("%llu", (unsigned long long)bitsOf(c))});
    ins(*text, "vmovq ", {xmm(r), "rax"});
    ins(*text, "vbroadcastsd", {D.v(r), xmm(r)});
  } else {
    ins(*text, "mov   ", {"eax", fmt("%u", unsigned(bitsOf(float(c))))});
    ins(*text, "vmovd ", {xmm(r), "eax"});
    ins(*text, "vbroadcastss", {D.v(r), xmm(r)});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitInt64(unsigned r, long long value)
{
  ins(*text, "movabs", {"rax", imm(value)});
  ins(*text, "vmovq ", {xmm(r), "rax"});
  ins(*text, "vpbroadcastq", {dialect<Z>().v(r), xmm(r)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitImmediateInt(unsigned r, long long c)
{
  if (!f32) {
    emitInt64(r, c);
    return;
  }
  ins(*text, "mov   ", {"eax", fmt("%u", unsigned(uint64_t(c) & 0xFFFFFFFFu))});
  ins(*text, "vmovd ", {xmm(r), "eax"});
  ins(*text, "vpbroadcastd", {dialect<Z>().v(r), xmm(r)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskConst(unsigned m, int truth)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, truth ? D.maskTrue : D.maskFalse, {D.b(m), D.b(m), D.b(m)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMove(unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, "vmovapd", {D.v(d), D.v(a)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitArith(const char* op, unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("v%s%s", op, f32 ? "ps" : "pd"), {D.v(d), D.v(a), D.v(b)});
}

// A bitwise operation with a constant: AVX-512F has only the integer forms.
template <bool Z>
void X86AsmProcessor<Z>::emitSignMaskOp(bool abs, unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  const char* op = abs ? "and" : "xor";
  const Field mn = Z ? fmt("vp%s%c", op, f32 ? 'd' : 'q') : fmt("v%s%s", op, f32 ? "ps" : "pd");
  ins(*text, mn, {D.v(d), D.v(a), D.whole(abs ? "absmask" : "signmask", f32)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitFma(unsigned d, unsigned x, unsigned y, unsigned acc)
{
  const AsmDialect& D = dialect<Z>();
  const char* ps = f32 ? "ps" : "pd";
  if (d == acc) {
    ins(*text, fmt("vfmadd231%s", ps), {D.v(d), D.v(x), D.v(y)});
  } else if (d == x || d == y) {
    ins(*text, fmt("vfmadd132%s", ps), {D.v(d), D.v(acc), D.v(d == x ? y : x)});
  } else {
    ins(*text, "vmovapd    ", {D.v(d), D.v(acc)});
    ins(*text, fmt("vfmadd231%s", ps), {D.v(d), D.v(x), D.v(y)});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitSqrt(unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("vsqrt%s", f32 ? "ps" : "pd"), {D.v(d), D.v(a)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitRound(unsigned d, unsigned a, int mode)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("v%s%s", D.roundOp, f32 ? "ps" : "pd"), {D.v(d), D.v(a), imm(mode)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitCompare(int predicate, unsigned m, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("vcmp%s", f32 ? "ps" : "pd"), {D.b(m), D.v(a), D.v(b), imm(predicate)});
}

// |a| (in the scratch register) compared with +inf: below it for finite
// (and a ordered with itself), equal for infinite.
template <bool Z>
void X86AsmProcessor<Z>::emitIsFinite(unsigned m, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  const char* ps = f32 ? "ps" : "pd";
  const unsigned x = D.scratch;
  const Field below = Z ? kreg(0) : D.v(x);
  ins(*text, Z ? fmt("vpand%c", f32 ? 'd' : 'q') : fmt("vand%s", ps), {D.v(x), D.v(a), D.whole("absmask", f32)});
  ins(*text, fmt("vcmp%s", ps), {below, D.v(x), D.whole("inf", f32), "17"});
  ins(*text, fmt("vcmp%s", ps), {D.b(m), D.v(a), D.v(a), "7"});
  ins(*text, Z ? Field(D.maskAnd) : fmt("vand%s", ps), {D.b(m), D.b(m), below});
}

template <bool Z>
void X86AsmProcessor<Z>::emitIsInf(unsigned m, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  const char* ps = f32 ? "ps" : "pd";
  const unsigned x = D.scratch;
  ins(*text, Z ? fmt("vpand%c", f32 ? 'd' : 'q') : fmt("vand%s", ps), {D.v(x), D.v(a), D.whole("absmask", f32)});
  ins(*text, fmt("vcmp%s", ps), {D.b(m), D.v(x), D.whole("inf", f32), "0"});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskAnd(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, D.maskAnd, {D.b(d), D.b(a), D.b(b)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskOr(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, D.maskOr, {D.b(d), D.b(a), D.b(b)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskXor(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, D.maskXor, {D.b(d), D.b(a), D.b(b)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskNot(unsigned d, unsigned a)
{
  if (Z) ins(*text, "knotw ", {kreg(d), kreg(a)});
  else ins(*text, "vxorpd", {ymm(d), ymm(a), "ymmword ptr [rip + .Lvorx_allones]"});
}

template <bool Z>
void X86AsmProcessor<Z>::emitSelect(unsigned d, unsigned m, unsigned x, unsigned y)
{
  const char* ps = f32 ? "ps" : "pd";
  if (Z) ins(*text, fmt("vblendm%s", ps), {fmt("zmm%u {k%u}", d, m), zmm(y), zmm(x)});
  else ins(*text, fmt("vblendv%s", ps), {ymm(d), ymm(y), ymm(x), ymm(m)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntAdd(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("vpadd%c", f32 ? 'd' : 'q'), {D.v(d), D.v(a), D.v(b)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntSub(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  ins(*text, fmt("vpsub%c", f32 ? 'd' : 'q'), {D.v(d), D.v(a), D.v(b)});
}

// AVX2 has no 64-bit multiply: lo(a)lo(b) + ((hi(a)lo(b) + hi(b)lo(a)) << 32).
template <bool Z>
void X86AsmProcessor<Z>::emitIntMul(unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  if (Z || f32) {
    ins(*text, fmt("vpmull%c", f32 ? 'd' : 'q'), {D.v(d), D.v(a), D.v(b)});
    return;
  }
  TextBuffer& t = *text;
  ins(t, "vpsrlq  ", {ymm(15), ymm(a), "32"});
  ins(t, "vpmuludq", {ymm(15), ymm(15), ymm(b)});
  ins(t, "vpsrlq  ", {ymm(0), ymm(b), "32"});
  ins(t, "vpmuludq", {ymm(0), ymm(0), ymm(a)});
  ins(t, "vpaddq  ", {ymm(15), ymm(15), ymm(0)});
  ins(t, "vpsllq  ", {ymm(15), ymm(15), "32"});
  ins(t, "vpmuludq", {ymm(0), ymm(a), ymm(b)});
  ins(t, "vpaddq  ", {ymm(d), ymm(15), ymm(0)});
}

// Predicates 0 equal, 1 less, 6 greater: AVX2 has only the greater form, so
// a < b is b > a.
template <bool Z>
void X86AsmProcessor<Z>::emitIntCompare(int predicate, unsigned m, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  const char q = f32 ? 'd' : 'q';
  if (predicate == 0) ins(*text, fmt("vpcmpeq%c", q), {D.b(m), D.v(a), D.v(b)});
  else if (Z) ins(*text, fmt("vpcmp%c", q), {kreg(m), zmm(a), zmm(b), imm(predicate)});
  else if (predicate == 1) ins(*text, fmt("vpcmpgt%c", q), {ymm(m), ymm(b), ymm(a)});
  else ins(*text, fmt("vpcmpgt%c", q), {ymm(m), ymm(a), ymm(b)});
}

// Signed 64-bit lanes to doubles on AVX2 with one rounding: hi x 2^32 - 2^52
// and 2^52 + lo are exact, their sum is the only rounded step.
template <bool Z>
void X86AsmProcessor<Z>::emitIntToDouble(unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  if (f32) {
    ins(*text, "vcvtdq2ps ", {D.v(d), D.v(a)});
    return;
  }
  if (Z) {
    ins(*text, "vcvtqq2pd ", {zmm(d), zmm(a)});
    return;
  }
  TextBuffer& t = *text;
  emitInt64(15, 0x4330000000000000ll);
  ins(t, "vpblendd  ", {ymm(15), ymm(15), ymm(a), "85"});
  ins(t, "vpsrlq    ", {ymm(0), ymm(a), "32"});
  emitInt64(d, 0x4530000080000000ll);
  ins(t, "vpxor     ", {ymm(0), ymm(0), ymm(d)});
  emitInt64(d, 0x4530000080100000ll);
  ins(t, "vsubpd    ", {ymm(0), ymm(0), ymm(d)});
  ins(t, "vaddpd    ", {ymm(d), ymm(0), ymm(15)});
}

// The interpreter's truncation: toward zero inside the integer range, the
// smallest integer for everything else (NaN included). AVX-512 and the f32
// kinds convert exactly so; AVX2 has no 64-bit conversion and leaves f64
// segments that truncate on the interpreter.
template <bool Z>
void X86AsmProcessor<Z>::emitIntTrunc(unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  if (f32) ins(*text, "vcvttps2dq", {D.v(d), D.v(a)});
  else if (Z) ins(*text, "vcvttpd2qq", {zmm(d), zmm(a)});
  else unsupported = 1;
}

// Half away from zero in 64 bits: a + (1/2 with a's sign) rounded toward
// zero, truncated; NaN gives 0 and 2^63 and above the largest integer (below
// -2^63 the conversion already gives the smallest). The f32 kinds round the
// floats widened to doubles the same way and keep the low 32 bits. Only
// AVX-512 converts 64-bit lanes: AVX2 leaves such segments on the
// interpreter. Scratch: zmm1-zmm4, k1, k2.
template <bool Z>
void X86AsmProcessor<Z>::emitRoundHalfAway(unsigned d, unsigned a, unsigned tmp)
{
  TextBuffer& t = *text;
  ins(t, "vcmppd", {"k1", zmm(a), zmm(a), "3"});
  ins(t, "mov   ", {"rax", "0x43E0000000000000"});
  ins(t, "vpbroadcastq", {zmm(tmp), "rax"});
  ins(t, "vcmppd", {"k2", zmm(a), zmm(tmp), "29"});
  ins(t, "vpandq", {zmm(tmp), zmm(a), "zmmword ptr [rip + .Lvorx_signmask512]"});
  ins(t, "vporq ", {zmm(tmp), zmm(tmp), "zmmword ptr [rip + .Lvorx_half512]"});
  ins(t, "vaddpd", {zmm(tmp), zmm(a), zmm(tmp), "{rz-sae}"});
  ins(t, "vcvttpd2qq", {zmm(d), zmm(tmp)});
  ins(t, "vpxorq", {fmt("zmm%u {k1}", d), zmm(d), zmm(d)});
  ins(t, "mov   ", {"rax", "0x7FFFFFFFFFFFFFFF"});
  ins(t, "vpbroadcastq", {fmt("zmm%u {k2}", d), "rax"});
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntRound(unsigned d, unsigned a)
{
  if (!Z) {
    unsupported = 1;
    return;
  }
  if (!f32) {
    emitRoundHalfAway(d, a, 1);
    return;
  }
  TextBuffer& t = *text;
  ins(t, "vcvtps2pd ", {zmm(1), ymm(a)});
  emitRoundHalfAway(2, 1, 3);
  ins(t, "vextractf64x4", {ymm(4), zmm(a), "1"});
  ins(t, "vcvtps2pd ", {zmm(4), ymm(4)});
  emitRoundHalfAway(3, 4, 1);
  ins(t, "vpmovqd   ", {ymm(2), zmm(2)});
  ins(t, "vpmovqd   ", {ymm(3), zmm(3)});
  ins(t, "vinserti64x4", {zmm(d), zmm(2), ymm(3), "1"});
}

// Math routines: argument in register 0 (and 1), result in register 0. The
// stack is lowered by 8 once, before the first call, and raised before the
// kernel returns.
template <bool Z>
bool X86AsmProcessor<Z>::prepareCall(unsigned routine)
{
  if (f32) {
    unsupported = 1;
    return false;
  }
  stackAdjusted = 1;
  if (!stackAdjustPrinted) {
    text->appendText("    sub rsp, 8\n");
    stackAdjustPrinted = 1;
  }
  routineNeeded[routine] = 1;
  return true;
}

template <bool Z>
void X86AsmProcessor<Z>::emitCall(unsigned routine, unsigned d, unsigned a)
{
  const AsmDialect& D = dialect<Z>();
  if (!prepareCall(routine)) return;
  if (a != 0) emitMove(0, a);
  ins(*text, "call", {x86AsmRoutineSymbol(routine, Z)});
  // sin, cos and tan change r8: every bank pointer is loaded again.
  if (routine == kAsmSin || routine == kAsmCos || routine == kAsmTan) bankRegs.reset();
  if (d != 0) ins(*text, "vmovapd", {D.v(d), D.v(0)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitCall2(unsigned routine, unsigned d, unsigned a, unsigned b)
{
  const AsmDialect& D = dialect<Z>();
  if (!prepareCall(routine)) return;
  // Reverse kernels keep their seed and temporaries in registers the routine
  // may change: they are saved around a division and restored after it.
  const bool keep = reverseMode && routine == kAsmDiv;
  TextBuffer& t = *text;
  if (keep) {
    ins(t, "sub", {"rsp", fmt("%u", 6 * D.width)});
    for (unsigned i = 0; i < 6; ++i) ins(t, "vmovupd", {fmt("[rsp + %u]", i * D.width), D.v(i)});
  }
  // a into register 0 and b into register 1, neither lost on the way.
  if (a == 0 && b == 1) {
  } else if (a == 1 && b == 0) {
    emitMove(2, 0);
    emitMove(0, 1);
    emitMove(1, 2);
  } else if (b == 0) {
    emitMove(1, 0);
    if (a != 0) emitMove(0, a);
  } else {
    if (a != 0) emitMove(0, a);
    if (b != 1) emitMove(1, b);
  }
  ins(t, "call", {x86AsmRoutineSymbol(routine, Z)});
  if (d != 0) emitMove(d, 0);
  if (keep) {
    for (unsigned i = 0; i < 6; ++i)
      if (i != d) ins(t, "vmovupd", {D.v(i), fmt("[rsp + %u]", i * D.width)});
    ins(t, "add", {"rsp", fmt("%u", 6 * D.width)});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitDiv(unsigned d, unsigned a, unsigned b)
{
  if (!divlessEnabled()) {
    emitArith("div", d, a, b);
  } else if (f32) {
    unsupported = 1;
  } else {
    emitCall2(kAsmDiv, d, a, b);
  }
}

// ---------------------------------------------------------------------------
// Table lookups (f64 kinds). Scratch: vector registers 0-5, k1-k3.
// ---------------------------------------------------------------------------

template <bool Z>
void X86AsmProcessor<Z>::emitSourceLoad(unsigned r, const ListSource& e)
{
  const AsmDialect& D = dialect<Z>();
  if (!e.isSlot) {
    const char* p = loadBankPointer(0, 0);
    ins(*text, "vbroadcastsd", {D.v(r), mem("qword", p, 8 * (unsigned long long)e.poolPosition)});
    return;
  }
  const char* p = loadBankPointer(0, e.bank);
  if (bankIsPerLane(e.bank)) ins(*text, "vmovupd", {D.v(r), mem(p, D.width * (unsigned long long)e.slot)});
  else ins(*text, "vbroadcastsd", {D.v(r), mem("qword", p, 8 * (unsigned long long)e.slot)});
}

// The index clamped into [0, n - 1], into the dialect's index register.
// AVX2 has no 64-bit minimum or maximum: compares and blends.
template <bool Z>
void X86AsmProcessor<Z>::emitClampIndex(unsigned index, long long n)
{
  const long long top = n < 2 ? 0 : n - 1;
  TextBuffer& t = *text;
  if (Z) {
    ins(t, "vpxorq  ", {zmm(1), zmm(1), zmm(1)});
    ins(t, "vpmaxsq ", {zmm(0), zmm(index), zmm(1)});
    emitInt64(1, top);
    ins(t, "vpminsq ", {zmm(0), zmm(0), zmm(1)});
  } else {
    ins(t, "vpxor   ", {ymm(0), ymm(0), ymm(0)});
    ins(t, "vpcmpgtq", {ymm(1), ymm(0), ymm(index)});
    ins(t, "vpandn  ", {ymm(15), ymm(1), ymm(index)});
    emitInt64(0, top);
    ins(t, "vpcmpgtq", {ymm(1), ymm(15), ymm(0)});
    ins(t, "vblendvpd", {ymm(15), ymm(15), ymm(0), ymm(1)});
  }
}

// The gather of doubles at p + 8 x index + off into d, under all lanes or
// under the active lanes (hi > lo), which it consumes: AVX-512 gathers under
// k2, a copy of k1; AVX2 under ymm3, hi > lo computed again.
template <bool Z>
void X86AsmProcessor<Z>::emitGather(unsigned d, const char* p, unsigned index, unsigned long long off,
                                    bool allLanes)
{
  TextBuffer& t = *text;
  if (Z) {
    if (allLanes) ins(t, "kxnorw  ", {"k1", "k0", "k0"});
    else ins(t, "kmovw   ", {"k2", "k1"});
    ins(t, "vgatherqpd", {fmt("zmm%u{%s}", d, allLanes ? "k1" : "k2"), fmt("[%s + zmm%u*8 + %llu]", p, index, off)});
  } else {
    const unsigned m = allLanes ? 0 : 3;
    if (allLanes) ins(t, "vpcmpeqd", {ymm(m), ymm(m), ymm(m)});
    else ins(t, "vpcmpgtq", {ymm(m), ymm(kAvx2Dialect.hi), ymm(kAvx2Dialect.lo)});
    ins(t, "vgatherqpd", {ymm(d), fmt("[%s + ymm%u*8 + %llu]", p, index, off), ymm(m)});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitArrayGet(unsigned d, uint64_t first, long long stride, long long n,
                                      unsigned index)
{
  const AsmDialect& D = dialect<Z>();
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    // An empty table reads nothing and yields 0.
    ins(*text, fmt("%s  ", D.intZero), {D.v(d), D.v(d), D.v(d)});
    return;
  }
  emitClampIndex(index, n);
  const unsigned ix = D.index;
  if (stride == 2) ins(*text, "vpaddq  ", {D.v(ix), D.v(ix), D.v(ix)});
  const char* p = loadBankPointer(0, 0);
  emitGather(d, p, ix, 8 * (unsigned long long)first, true);
}

// d := list[index] lane by lane, index in register idx: list[0], then each
// later element blended in where idx equals its position (the position in
// register c, the element in register e, the lanes in k mask or in c).
template <bool Z>
void X86AsmProcessor<Z>::emitListPick(unsigned d, const ListSource* list, long long n, unsigned idx,
                                      unsigned c, unsigned e, unsigned mask)
{
  const AsmDialect& D = dialect<Z>();
  const Field lanes = Z ? kreg(mask) : D.v(c);
  emitSourceLoad(d, list[0]);
  for (long long i = 1; i < n; ++i) {
    emitInt64(c, i);
    ins(*text, "vpcmpeqq", {lanes, D.v(idx), D.v(c)});
    emitSourceLoad(e, list[i]);
    if (Z) ins(*text, "vblendmpd", {fmt("zmm%u {k%u}", d, mask), zmm(d), zmm(e)});
    else ins(*text, "vblendvpd", {ymm(d), ymm(d), ymm(e), ymm(c)});
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index)
{
  const AsmDialect& D = dialect<Z>();
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  emitClampIndex(index, n);
  emitListPick(d, list, n, D.index, D.pickConst, D.pickElement, 1);
}

// One bisection step after the element at mid is in the element register and
// the active lanes (hi > lo) in ymm3 or k1. Lanes whose element is less than
// x move lo to mid + 1, the others (still active) move hi to mid. AVX-512
// takes its -1 from all ones in the element register, AVX2 the compare's.
template <bool Z>
void X86AsmProcessor<Z>::emitSearchStep(unsigned x)
{
  const AsmDialect& D = dialect<Z>();
  const unsigned lo = D.lo, hi = D.hi, mid = D.mid, e = D.element;
  TextBuffer& t = *text;
  if (Z) {
    ins(t, "vcmppd  ", {"k3", zmm(e), zmm(x), "17"});
    ins(t, "kandw   ", {"k3", "k3", "k1"});
    ins(t, "kandnw  ", {"k2", "k3", "k1"});
    ins(t, "vpblendmq", {fmt("zmm%u {k2}", hi), zmm(hi), zmm(mid)});
    ins(t, "vpternlogq", {zmm(e), zmm(e), zmm(e), "255"});
    ins(t, "vpsubq  ", {zmm(mid), zmm(mid), zmm(e)});
    ins(t, "vpblendmq", {fmt("zmm%u {k3}", lo), zmm(lo), zmm(mid)});
  } else {
    ins(t, "vcmppd  ", {ymm(e), ymm(e), ymm(x), "17"});
    ins(t, "vpand   ", {ymm(e), ymm(e), ymm(3)});
    ins(t, "vpandn  ", {ymm(3), ymm(e), ymm(3)});
    ins(t, "vblendvpd", {ymm(hi), ymm(hi), ymm(mid), ymm(3)});
    ins(t, "vpsubq  ", {ymm(mid), ymm(mid), ymm(e)});
    ins(t, "vblendvpd", {ymm(lo), ymm(lo), ymm(mid), ymm(e)});
  }
}

// The lower bound of x in n sorted doubles: lo = 0, hi = n, and as many
// bisection rounds as n has bits. The element at mid is gathered from
// p + off at the index of `at` (a table: mid x stride; a run of slots:
// mid, or mid x lanes + lane for per-lane cells), or picked from the list
// when p is null.
template <bool Z>
void X86AsmProcessor<Z>::emitSearch(unsigned d, long long n, unsigned x, const SearchElements& at)
{
  const AsmDialect& D = dialect<Z>();
  TextBuffer& t = *text;
  ins(t, fmt("%-8s", D.intZero), {D.v(D.lo), D.v(D.lo), D.v(D.lo)});
  emitInt64(D.hi, n);
  if (at.perLane) {
    // The lane numbers 0, 1, ... in register 5.
    if (Z) {
      ins(t, "movabs", {"rax", "506097522914230528"});
      ins(t, "vmovq ", {"xmm5", "rax"});
    } else {
      ins(t, "mov   ", {"eax", "50462976"});
      ins(t, "vmovd ", {"xmm5", "eax"});
    }
    ins(t, "vpmovzxbq", {D.v(5), "xmm5"});
  }
  const unsigned mid = D.mid;
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    ins(t, "vpaddq  ", {D.v(mid), D.v(D.lo), D.v(D.hi)});
    ins(t, "vpsrlq  ", {D.v(mid), D.v(mid), "1"});
    // AVX-512 keeps the active lanes in k1 from here (a list, whose pick
    // masks in k2) or from after the index (a table) to the step.
    const bool activeFirst = Z && !at.table;
    if (activeFirst) ins(t, "vpcmpq  ", {"k1", zmm(D.hi), zmm(D.lo), "6"});
    if (!at.p) {
      // The position and the element in the two registers after the
      // element's, the lanes in k2 (AVX-512).
      emitListPick(D.element, at.list, n, mid, D.element + 1, D.element + 2, 2);
    } else {
      unsigned index = mid;
      if (at.perLane) {
        ins(t, "vpsllq  ", {D.v(4), D.v(mid), fmt("%u", D.laneShift)});
        ins(t, "vpaddq  ", {D.v(4), D.v(4), D.v(5)});
        index = 4;
      } else if (!at.table) {
        ins(t, "vmovapd ", {D.v(4), D.v(mid)});
        index = 4;
      } else if (at.stride == 2) {
        ins(t, "vpaddq  ", {D.v(4), D.v(mid), D.v(mid)});
        index = 4;
      }
      if (Z && !activeFirst) ins(t, "vpcmpq  ", {"k1", zmm(D.hi), zmm(D.lo), "6"});
      emitGather(D.element, at.p, index, at.off, false);
    }
    if (!Z) ins(t, "vpcmpgtq", {ymm(3), ymm(D.hi), ymm(D.lo)});
    emitSearchStep(x);
  }
  ins(t, "vmovapd", {D.v(d), D.v(D.lo)});
}

template <bool Z>
void X86AsmProcessor<Z>::emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x)
{
  const AsmDialect& D = dialect<Z>();
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    ins(*text, fmt("%s  ", D.intZero), {D.v(d), D.v(d), D.v(d)});
    return;
  }
  SearchElements at{};
  at.p = loadBankPointer(0, 0);
  at.off = 8 * (unsigned long long)first;
  at.table = true;
  at.stride = stride;
  emitSearch(d, n, x, at);
}

// A list of consecutive slots of one bank is searched as a table in that
// bank; any other list of at most 8 sources picks the element at mid by a
// chain of compares and blends.
template <bool Z>
void X86AsmProcessor<Z>::emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x)
{
  const AsmDialect& D = dialect<Z>();
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  bool run = list[0].isSlot;
  for (long long i = 1; i < n && run; ++i)
    run = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  SearchElements at{};
  at.list = list;
  at.perLane = run && bankIsPerLane(list[0].bank);
  if ((run && list[0].slot >= (uint64_t(1) << (28 - (at.perLane ? D.laneShift : 0)))) || (!run && n > 8)) {
    unsupported = 1;
    return;
  }
  if (run) {
    at.p = loadBankPointer(0, list[0].bank);
    at.off = (at.perLane ? D.width : 8u) * (unsigned long long)list[0].slot;
  }
  emitSearch(d, n, x, at);
}

template class X86AsmProcessor<false>;
template class X86AsmProcessor<true>;

}  // namespace processor
}  // namespace vorxNG
