#include "compile/bits_of.h"
#include "backends/x86asm/x86asm_processor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compile/cpack_processor.h"
#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

const char* const kPointerRegs[4] = {"r8", "r9", "r10", "r11"};

// Element lines of one read-only constant: count lines of per elements.
void appendConstant(TextBuffer& out, const char* label, bool quad, int lines, int per,
                    unsigned long long value)
{
  out.appendf("%s:\n", label);
  for (int l = 0; l < lines; ++l) {
    out.appendText(quad ? "    .quad " : "    .long ");
    for (int e = 0; e < per; ++e)
      out.appendf(value > 9 ? "%s0x%llX" : "%s%llu", e ? ", " : "", value);
    out.appendText("\n");
  }
}

}  // namespace

// Register prefix, slot width and suffixes of the two processors.
#define VR (Z ? "zmm" : "ymm")
#define VW (Z ? 64u : 32u)
#define PS (f32 ? "ps" : "pd")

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
  if (!Z) {
    t.appendText("    .section .rodata\n    .p2align 5\n");
    appendConstant(t, ".Lvorx_signmask", true, 2, 2, 0x8000000000000000ull);
    appendConstant(t, ".Lvorx_allones", true, 2, 2, 0xFFFFFFFFFFFFFFFFull);
    appendConstant(t, ".Lvorx_absmask", true, 2, 2, 0x7FFFFFFFFFFFFFFFull);
    appendConstant(t, ".Lvorx_inf", true, 2, 2, 0x7FF0000000000000ull);
    appendConstant(t, ".Lvorx_half", true, 2, 2, 0x3FE0000000000000ull);
    if (f32) {
      appendConstant(t, ".Lvorx_signmask32", false, 2, 4, 0x80000000u);
      appendConstant(t, ".Lvorx_absmask32", false, 2, 4, 0x7FFFFFFFu);
      appendConstant(t, ".Lvorx_inf32", false, 2, 4, 0x7F800000u);
    }
  } else {
    t.appendText("    .section .rodata\n    .p2align 6\n");
    appendConstant(t, ".Lvorx_signmask512", true, 4, 2, 0x8000000000000000ull);
    t.appendText("    .p2align 6\n");
    appendConstant(t, ".Lvorx_qones512", true, 2, 4, 1);
    appendConstant(t, ".Lvorx_absmask512", true, 4, 2, 0x7FFFFFFFFFFFFFFFull);
    appendConstant(t, ".Lvorx_inf512", true, 4, 2, 0x7FF0000000000000ull);
    appendConstant(t, ".Lvorx_half512", true, 4, 2, 0x3FE0000000000000ull);
    if (f32) {
      t.appendText("    .p2align 6\n");
      appendConstant(t, ".Lvorx_signmask32_512", false, 4, 4, 0x80000000u);
      appendConstant(t, ".Lvorx_absmask32_512", false, 4, 4, 0x7FFFFFFFu);
      appendConstant(t, ".Lvorx_inf32_512", false, 4, 4, 0x7F800000u);
      appendConstant(t, ".Lvorx_dones512", false, 2, 8, 1);
    }
  }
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
  const char* p = loadBankPointer(0, bank);
  unsigned long long s = (unsigned long long)slot;
  if (bankIsPerLane(bank)) text->appendf("    vmovupd %s%u, [%s + %llu]\n", VR, r, p, VW * s);
  else if (!f32) text->appendf("    vbroadcastsd %s%u, qword ptr [%s + %llu]\n", VR, r, p, 8 * s);
  else text->appendf("    vbroadcastss %s%u, dword ptr [%s + %llu]\n", VR, r, p, 4 * s);
}

template <bool Z>
void X86AsmProcessor<Z>::emitStore(unsigned r, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(0, bank);
  unsigned long long s = (unsigned long long)slot;
  if (bankIsPerLane(bank)) text->appendf("    vmovupd [%s + %llu], %s%u\n", p, VW * s, VR, r);
  else if (!f32) text->appendf("    vmovsd qword ptr [%s + %llu], xmm%u\n", p, 8 * s, r);
  else text->appendf("    vmovss  dword ptr [%s + %llu], xmm%u\n", p, 4 * s, r);
}

template <bool Z>
void X86AsmProcessor<Z>::emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(1, bank);
  unsigned long long s = (unsigned long long)slot;
  if (bankIsPerLane(bank)) text->appendf("    vmovupd %s%u, [%s + %llu]\n", VR, r, p, VW * s);
  else if (!f32) text->appendf("    vmovsd  xmm%u, qword ptr [%s + %llu]\n", r, p, 8 * s);
  else text->appendf("    vmovss  xmm%u, dword ptr [%s + %llu]\n", r, p, 4 * s);
}

// A scalar adjoint cell receives the sum of the lanes, which is also left in
// lane 0 of the register.
template <bool Z>
void X86AsmProcessor<Z>::emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(1, bank);
  unsigned long long s = (unsigned long long)slot;
  TextBuffer& t = *text;
  if (bankIsPerLane(bank)) {
    t.appendf("    vmovupd [%s + %llu], %s%u\n", p, VW * s, VR, r);
    return;
  }
  if (Z) {
    // EVEX forms only: the cache registers are zmm16 and up.
    if (!f32)
      t.appendf("    vextractf64x4 ymm15, zmm%u, 1\n    vaddpd  ymm%u, ymm%u, ymm15\n"
                "    vextractf32x4 xmm15, ymm%u, 1\n    vaddpd  xmm%u, xmm%u, xmm15\n"
                "    vshufpd xmm15, xmm%u, xmm%u, 1\n    vaddsd  xmm%u, xmm%u, xmm15\n"
                "    vmovsd  qword ptr [%s + %llu], xmm%u\n",
                r, r, r, r, r, r, r, r, r, r, p, 8 * s, r);
    else
      t.appendf("    vextractf64x4 ymm15, zmm%u, 1\n    vaddps  ymm%u, ymm%u, ymm15\n"
                "    vextractf32x4 xmm15, ymm%u, 1\n    vaddps  xmm%u, xmm%u, xmm15\n"
                "    vmovhlps xmm15, xmm%u, xmm%u\n    vaddps  xmm%u, xmm%u, xmm15\n"
                "    vmovshdup xmm15, xmm%u\n    vaddss  xmm%u, xmm%u, xmm15\n"
                "    vmovss  dword ptr [%s + %llu], xmm%u\n",
                r, r, r, r, r, r, r, r, r, r, r, r, r, p, 4 * s, r);
  } else if (!f32) {
    t.appendf("    vextractf128 xmm15, ymm%u, 1\n    vaddpd  xmm%u, xmm%u, xmm15\n"
              "    vhaddpd xmm%u, xmm%u, xmm%u\n    vmovsd  qword ptr [%s + %llu], xmm%u\n",
              r, r, r, r, r, r, p, 8 * s, r);
  } else {
    t.appendf("    vextractf128 xmm15, ymm%u, 1\n    vaddps  xmm%u, xmm%u, xmm15\n"
              "    vmovhlps xmm15, xmm%u, xmm%u\n    vaddps  xmm%u, xmm%u, xmm15\n"
              "    vhaddps xmm%u, xmm%u, xmm%u\n    vmovss  dword ptr [%s + %llu], xmm%u\n",
              r, r, r, r, r, r, r, r, r, r, p, 4 * s, r);
  }
}

// Bank 0 and the frozen banks hold 64-bit cells in every kind: a number of an
// f32 kernel is the cell narrowed to float, an integer its low 32 bits.
template <bool Z>
void X86AsmProcessor<Z>::emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer)
{
  const char* p = loadBankPointer(0, bank);
  unsigned long long off = 8 * (unsigned long long)slot;
  if (!f32) {
    text->appendf("    vbroadcastsd %s%u, qword ptr [%s + %llu]\n", VR, r, p, off);
  } else if (integer) {
    text->appendf("    vpbroadcastd %s%u, dword ptr [%s + %llu]\n", VR, r, p, off);
  } else {
    text->appendf("    vcvtsd2ss xmm%u, xmm%u, qword ptr [%s + %llu]\n    vbroadcastss %s%u, xmm%u\n", r,
                  r, p, off, VR, r, r);
  }
}

// LIVE bool banks hold bytes 0/1; a bool of bank 0 or a frozen bank is its
// 64-bit cell, true when the number (narrowed in f32 kernels) is not 0.0,
// a NaN included.
template <bool Z>
void X86AsmProcessor<Z>::emitLoadBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(0, bank);
  unsigned long long s = (unsigned long long)slot;
  TextBuffer& t = *text;
  const char q = f32 ? 'd' : 'q';
  if (bankHoldsBytes(bank) && bankIsPerLane(bank)) {
    if (Z) {
      unsigned tmp = reverseMode ? 15 : 0;
      if (!f32) t.appendf("    vpmovzxbq zmm%u, qword ptr [%s + %llu]\n", tmp, p, 8 * s);
      else t.appendf("    vpmovzxbd zmm%u, xmmword ptr [%s + %llu]\n", tmp, p, 16 * s);
      t.appendf("    vptestm%c  k%u, zmm%u, zmm%u\n", q, m, tmp, tmp);
    } else {
      t.appendf("    vpmovzxb%c ymm%u, %s ptr [%s + %llu]\n    vpxor    ymm15, ymm15, ymm15\n"
                "    vpcmpgt%c ymm%u, ymm%u, ymm15\n",
                q, m, f32 ? "qword" : "dword", p, (f32 ? 8 : 4) * s, q, m, m);
    }
    return;
  }
  if (bankHoldsBytes(bank)) {
    t.appendf("    movzx  eax, byte ptr [%s + %llu]\n    neg    rax\n    sbb    rax, rax\n", p, s);
    if (Z) t.appendf("    kmovw  k%u, eax\n", m);
    else t.appendf("    vmovq  xmm%u, rax\n    vpbroadcastq ymm%u, xmm%u\n", m, m, m);
    return;
  }
  if (Z) {
    unsigned tmp = reverseMode ? 15 : 0;
    if (!f32) {
      t.appendf("    vbroadcastsd zmm%u, qword ptr [%s + %llu]\n", tmp, p, 8 * s);
    } else {
      t.appendf("    vcvtsd2ss xmm%u, xmm%u, qword ptr [%s + %llu]\n    vbroadcastss zmm%u, xmm%u\n", tmp,
                tmp, p, 8 * s, tmp, tmp);
    }
    t.appendf("    vfpclass%s k%u, zmm%u, 6\n    knotw  k%u, k%u\n", PS, m, tmp, m, m);
    return;
  }
  emitLoadCell(m, slot, bank, false);
  t.appendf("    vxorpd   ymm15, ymm15, ymm15\n    vcmp%s  ymm%u, ymm%u, ymm15, 4\n", PS, m, m);
}

// Bools are stored as one byte 0 or 1 per lane (per-lane banks) or the byte
// of lane 0 (scalar banks).
template <bool Z>
void X86AsmProcessor<Z>::emitStoreBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const char* p = loadBankPointer(0, bank);
  unsigned long long s = (unsigned long long)slot;
  TextBuffer& t = *text;
  if (!bankIsPerLane(bank)) {
    if (Z) t.appendf("    kmovw  eax, k%u\n", m);
    else t.appendf("    vmovq  rax, xmm%u\n", m);
    t.appendf("    and    eax, 1\n    mov    byte ptr [%s + %llu], al\n", p, s);
    return;
  }
  if (Z) {
    if (!f32)
      t.appendf("    vmovdqu64 zmm0 {k%u}{z}, zmmword ptr [rip + .Lvorx_qones512]\n"
                "    vpmovqb   qword ptr [%s + %llu], zmm0\n",
                m, p, 8 * s);
    else
      t.appendf("    vmovdqu32 zmm0 {k%u}{z}, zmmword ptr [rip + .Lvorx_dones512]\n"
                "    vpmovdb   xmmword ptr [%s + %llu], zmm0\n",
                m, p, 16 * s);
    return;
  }
  if (!f32) {
    t.appendf("    vmovmskpd eax, ymm%u\n    imul  eax, eax, 0x00204081\n    and   eax, 0x01010101\n"
              "    mov   dword ptr [%s + %llu], eax\n",
              m, p, 4 * s);
  } else {
    t.appendf("    vmovmskps eax, ymm%u\n    and   eax, 0x0000000F\n    imul  eax, eax, 0x00204081\n"
              "    and   eax, 0x01010101\n    mov   dword ptr [%s + %llu], eax\n"
              "    vmovmskps eax, ymm%u\n    shr   eax, 4\n    imul  eax, eax, 0x00204081\n"
              "    and   eax, 0x01010101\n    mov   dword ptr [%s + %llu], eax\n",
              m, p, 8 * s, m, p, 8 * s + 4);
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitImmediate(unsigned r, double c)
{
  if (!f32)
    text->appendf("    mov    rax, %llu\n    vmovq  xmm%u, rax\n    vbroadcastsd %s%u, xmm%u\n",
                  (unsigned long long)bitsOf(c), r, VR, r, r);
  else
    text->appendf("    mov    eax, %u\n    vmovd  xmm%u, eax\n    vbroadcastss %s%u, xmm%u\n",
                  unsigned(bitsOf(float(c))), r, VR, r, r);
}

template <bool Z>
void X86AsmProcessor<Z>::emitInt64(unsigned r, long long value)
{
  text->appendf("    movabs rax, %lld\n    vmovq  xmm%u, rax\n    vpbroadcastq %s%u, xmm%u\n", value, r, VR,
                r, r);
}

template <bool Z>
void X86AsmProcessor<Z>::emitImmediateInt(unsigned r, long long c)
{
  if (!f32) emitInt64(r, c);
  else
    text->appendf("    mov    eax, %u\n    vmovd  xmm%u, eax\n    vpbroadcastd %s%u, xmm%u\n",
                  unsigned(uint64_t(c) & 0xFFFFFFFFu), r, VR, r, r);
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskConst(unsigned m, int truth)
{
  if (Z) text->appendf(truth ? "    kxnorw k%u, k%u, k%u\n" : "    kxorw  k%u, k%u, k%u\n", m, m, m);
  else text->appendf(truth ? "    vpcmpeqd ymm%u, ymm%u, ymm%u\n" : "    vxorpd   ymm%u, ymm%u, ymm%u\n", m, m, m);
}

template <bool Z>
void X86AsmProcessor<Z>::emitMove(unsigned d, unsigned a)
{
  text->appendf("    vmovapd %s%u, %s%u\n", VR, d, VR, a);
}

template <bool Z>
void X86AsmProcessor<Z>::emitArith(const char* op, unsigned d, unsigned a, unsigned b)
{
  text->appendf("    v%s%s %s%u, %s%u, %s%u\n", op, PS, VR, d, VR, a, VR, b);
}

template <bool Z>
void X86AsmProcessor<Z>::emitSignMaskOp(bool abs, unsigned d, unsigned a)
{
  if (Z)
    text->appendf("    vp%s%c zmm%u, zmm%u, zmmword ptr [rip + .Lvorx_%s%s]\n", abs ? "and" : "xor",
                  f32 ? 'd' : 'q', d, a, abs ? "absmask" : "signmask", f32 ? "32_512" : "512");
  else
    text->appendf("    v%s%s ymm%u, ymm%u, ymmword ptr [rip + .Lvorx_%s%s]\n", abs ? "and" : "xor", PS, d, a,
                  abs ? "absmask" : "signmask", f32 ? "32" : "");
}

template <bool Z>
void X86AsmProcessor<Z>::emitFma(unsigned d, unsigned x, unsigned y, unsigned acc)
{
  if (d == acc) text->appendf("    vfmadd231%s %s%u, %s%u, %s%u\n", PS, VR, d, VR, x, VR, y);
  else if (d == x) text->appendf("    vfmadd132%s %s%u, %s%u, %s%u\n", PS, VR, d, VR, acc, VR, y);
  else if (d == y) text->appendf("    vfmadd132%s %s%u, %s%u, %s%u\n", PS, VR, d, VR, acc, VR, x);
  else
    text->appendf("    vmovapd     %s%u, %s%u\n    vfmadd231%s %s%u, %s%u, %s%u\n", VR, d, VR, acc, PS, VR, d,
                  VR, x, VR, y);
}

template <bool Z>
void X86AsmProcessor<Z>::emitSqrt(unsigned d, unsigned a)
{
  text->appendf("    vsqrt%s %s%u, %s%u\n", PS, VR, d, VR, a);
}

template <bool Z>
void X86AsmProcessor<Z>::emitRound(unsigned d, unsigned a, int mode)
{
  text->appendf("    v%s%s %s%u, %s%u, %d\n", Z ? "rndscale" : "round", PS, VR, d, VR, a, mode);
}

template <bool Z>
void X86AsmProcessor<Z>::emitCompare(int predicate, unsigned m, unsigned a, unsigned b)
{
  if (Z) text->appendf("    vcmp%s k%u, zmm%u, zmm%u, %d\n", PS, m, a, b, predicate);
  else text->appendf("    vcmp%s ymm%u, ymm%u, ymm%u, %d\n", PS, m, a, b, predicate);
}

template <bool Z>
void X86AsmProcessor<Z>::emitIsFinite(unsigned m, unsigned a)
{
  const char* sfx = f32 ? "32" : "";
  if (Z) {
    const char* z = f32 ? "32_512" : "512";
    text->appendf("    vpand%c zmm0, zmm%u, zmmword ptr [rip + .Lvorx_absmask%s]\n"
                  "    vcmp%s k0, zmm0, zmmword ptr [rip + .Lvorx_inf%s], 17\n"
                  "    vcmp%s k%u, zmm%u, zmm%u, 7\n    kandw  k%u, k%u, k0\n",
                  f32 ? 'd' : 'q', a, z, PS, z, PS, m, a, a, m, m);
  } else {
    text->appendf("    vand%s ymm15, ymm%u, ymmword ptr [rip + .Lvorx_absmask%s]\n"
                  "    vcmp%s ymm15, ymm15, ymmword ptr [rip + .Lvorx_inf%s], 17\n"
                  "    vcmp%s ymm%u, ymm%u, ymm%u, 7\n    vand%s ymm%u, ymm%u, ymm15\n",
                  PS, a, sfx, PS, sfx, PS, m, a, a, PS, m, m);
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitIsInf(unsigned m, unsigned a)
{
  if (Z) {
    const char* z = f32 ? "32_512" : "512";
    text->appendf("    vpand%c zmm0, zmm%u, zmmword ptr [rip + .Lvorx_absmask%s]\n"
                  "    vcmp%s k%u, zmm0, zmmword ptr [rip + .Lvorx_inf%s], 0\n",
                  f32 ? 'd' : 'q', a, z, PS, m, z);
  } else {
    const char* sfx = f32 ? "32" : "";
    text->appendf("    vand%s ymm15, ymm%u, ymmword ptr [rip + .Lvorx_absmask%s]\n"
                  "    vcmp%s ymm%u, ymm15, ymmword ptr [rip + .Lvorx_inf%s], 0\n",
                  PS, a, sfx, PS, m, sfx);
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskAnd(unsigned d, unsigned a, unsigned b)
{
  if (Z) text->appendf("    kandw  k%u, k%u, k%u\n", d, a, b);
  else text->appendf("    vandpd ymm%u, ymm%u, ymm%u\n", d, a, b);
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskOr(unsigned d, unsigned a, unsigned b)
{
  if (Z) text->appendf("    korw   k%u, k%u, k%u\n", d, a, b);
  else text->appendf("    vorpd  ymm%u, ymm%u, ymm%u\n", d, a, b);
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskXor(unsigned d, unsigned a, unsigned b)
{
  if (Z) text->appendf("    kxorw  k%u, k%u, k%u\n", d, a, b);
  else text->appendf("    vxorpd ymm%u, ymm%u, ymm%u\n", d, a, b);
}

template <bool Z>
void X86AsmProcessor<Z>::emitMaskNot(unsigned d, unsigned a)
{
  if (Z) text->appendf("    knotw  k%u, k%u\n", d, a);
  else text->appendf("    vxorpd ymm%u, ymm%u, ymmword ptr [rip + .Lvorx_allones]\n", d, a);
}

template <bool Z>
void X86AsmProcessor<Z>::emitSelect(unsigned d, unsigned m, unsigned x, unsigned y)
{
  if (Z) text->appendf("    vblendm%s zmm%u {k%u}, zmm%u, zmm%u\n", PS, d, m, y, x);
  else text->appendf("    vblendv%s ymm%u, ymm%u, ymm%u, ymm%u\n", PS, d, y, x, m);
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntAdd(unsigned d, unsigned a, unsigned b)
{
  text->appendf("    vpadd%c %s%u, %s%u, %s%u\n", f32 ? 'd' : 'q', VR, d, VR, a, VR, b);
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntSub(unsigned d, unsigned a, unsigned b)
{
  text->appendf("    vpsub%c %s%u, %s%u, %s%u\n", f32 ? 'd' : 'q', VR, d, VR, a, VR, b);
}

// AVX2 has no 64-bit multiply: lo(a)lo(b) + ((hi(a)lo(b) + hi(b)lo(a)) << 32).
template <bool Z>
void X86AsmProcessor<Z>::emitIntMul(unsigned d, unsigned a, unsigned b)
{
  if (Z || f32) {
    text->appendf("    vpmull%c %s%u, %s%u, %s%u\n", f32 ? 'd' : 'q', VR, d, VR, a, VR, b);
    return;
  }
  text->appendf("    vpsrlq   ymm15, ymm%u, 32\n    vpmuludq ymm15, ymm15, ymm%u\n"
                "    vpsrlq   ymm0, ymm%u, 32\n    vpmuludq ymm0, ymm0, ymm%u\n"
                "    vpaddq   ymm15, ymm15, ymm0\n    vpsllq   ymm15, ymm15, 32\n"
                "    vpmuludq ymm0, ymm%u, ymm%u\n    vpaddq   ymm%u, ymm15, ymm0\n",
                a, b, b, a, a, b, d);
}

template <bool Z>
void X86AsmProcessor<Z>::emitIntCompare(int predicate, unsigned m, unsigned a, unsigned b)
{
  const char q = f32 ? 'd' : 'q';
  if (Z) {
    if (predicate == 0) text->appendf("    vpcmpeq%c k%u, zmm%u, zmm%u\n", q, m, a, b);
    else text->appendf("    vpcmp%c k%u, zmm%u, zmm%u, %d\n", q, m, a, b, predicate);
  } else if (predicate == 0) {
    text->appendf("    vpcmpeq%c ymm%u, ymm%u, ymm%u\n", q, m, a, b);
  } else {
    // a < b is b > a.
    if (predicate == 1) text->appendf("    vpcmpgt%c ymm%u, ymm%u, ymm%u\n", q, m, b, a);
    else text->appendf("    vpcmpgt%c ymm%u, ymm%u, ymm%u\n", q, m, a, b);
  }
}

// Signed 64-bit lanes to doubles on AVX2 with one rounding: hi x 2^32 - 2^52
// and 2^52 + lo are exact, their sum is the only rounded step.
template <bool Z>
void X86AsmProcessor<Z>::emitIntToDouble(unsigned d, unsigned a)
{
  if (f32) {
    text->appendf("    vcvtdq2ps  %s%u, %s%u\n", VR, d, VR, a);
    return;
  }
  if (Z) {
    text->appendf("    vcvtqq2pd  zmm%u, zmm%u\n", d, a);
    return;
  }
  emitInt64(15, 0x4330000000000000ll);
  text->appendf("    vpblendd   ymm15, ymm15, ymm%u, 85\n    vpsrlq     ymm0, ymm%u, 32\n", a, a);
  emitInt64(d, 0x4530000080000000ll);
  text->appendf("    vpxor      ymm0, ymm0, ymm%u\n", d);
  emitInt64(d, 0x4530000080100000ll);
  text->appendf("    vsubpd     ymm0, ymm0, ymm%u\n    vaddpd     ymm%u, ymm0, ymm15\n", d, d);
}

// The interpreter's truncation: toward zero inside the integer range, the
// smallest integer for everything else (NaN included). AVX-512 and the f32
// kinds convert exactly so; AVX2 has no 64-bit conversion and leaves f64
// segments that truncate on the interpreter.
template <bool Z>
void X86AsmProcessor<Z>::emitIntTrunc(unsigned d, unsigned a)
{
  if (f32) text->appendf("    vcvttps2dq %s%u, %s%u\n", VR, d, VR, a);
  else if (Z) text->appendf("    vcvttpd2qq zmm%u, zmm%u\n", d, a);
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
  text->appendf("    vcmppd k1, zmm%u, zmm%u, 3\n    mov    rax, 0x43E0000000000000\n"
                "    vpbroadcastq zmm%u, rax\n    vcmppd k2, zmm%u, zmm%u, 29\n"
                "    vpandq zmm%u, zmm%u, zmmword ptr [rip + .Lvorx_signmask512]\n"
                "    vporq  zmm%u, zmm%u, zmmword ptr [rip + .Lvorx_half512]\n"
                "    vaddpd zmm%u, zmm%u, zmm%u, {rz-sae}\n    vcvttpd2qq zmm%u, zmm%u\n"
                "    vpxorq zmm%u {k1}, zmm%u, zmm%u\n    mov    rax, 0x7FFFFFFFFFFFFFFF\n"
                "    vpbroadcastq zmm%u {k2}, rax\n",
                a, a, tmp, a, tmp, tmp, a, tmp, tmp, tmp, a, tmp, d, tmp, d, d, d, d);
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
  text->appendf("    vcvtps2pd  zmm1, ymm%u\n", a);
  emitRoundHalfAway(2, 1, 3);
  text->appendf("    vextractf64x4 ymm4, zmm%u, 1\n    vcvtps2pd  zmm4, ymm4\n", a);
  emitRoundHalfAway(3, 4, 1);
  text->appendf("    vpmovqd    ymm2, zmm2\n    vpmovqd    ymm3, zmm3\n    vinserti64x4 zmm%u, zmm2, ymm3, 1\n",
                d);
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
  if (!prepareCall(routine)) return;
  if (a != 0) text->appendf("    vmovapd %s0, %s%u\n", VR, VR, a);
  text->appendf("    call %s\n", x86AsmRoutineSymbol(routine, Z));
  // sin, cos and tan change r8: every bank pointer is loaded again.
  if (routine == kAsmSin || routine == kAsmCos || routine == kAsmTan) bankRegs.reset();
  if (d != 0) text->appendf("    vmovapd %s%u, %s0\n", VR, d, VR);
}

template <bool Z>
void X86AsmProcessor<Z>::emitCall2(unsigned routine, unsigned d, unsigned a, unsigned b)
{
  if (!prepareCall(routine)) return;
  // Reverse kernels keep their seed and temporaries in registers the routine
  // may change: they are saved around a division and restored after it.
  const bool keep = reverseMode && routine == kAsmDiv;
  if (keep) {
    text->appendf("    sub rsp, %u\n", 6 * VW);
    for (unsigned i = 0; i < 6; ++i) text->appendf("    vmovupd [rsp + %u], %s%u\n", i * VW, VR, i);
  }
  TextBuffer& t = *text;
  if (a == 0 && b == 1) {
  } else if (a == 1 && b == 0) {
    t.appendf("    vmovapd %s2, %s0\n    vmovapd %s0, %s1\n    vmovapd %s1, %s2\n", VR, VR, VR, VR, VR, VR);
  } else if (b == 0) {
    t.appendf("    vmovapd %s1, %s0\n", VR, VR);
    if (a != 0) t.appendf("    vmovapd %s0, %s%u\n", VR, VR, a);
  } else {
    if (a != 0) t.appendf("    vmovapd %s0, %s%u\n", VR, VR, a);
    if (b != 1) t.appendf("    vmovapd %s1, %s%u\n", VR, VR, b);
  }
  t.appendf("    call %s\n", x86AsmRoutineSymbol(routine, Z));
  if (d != 0) t.appendf("    vmovapd %s%u, %s0\n", VR, d, VR);
  if (keep) {
    for (unsigned i = 0; i < 6; ++i)
      if (i != d) t.appendf("    vmovupd %s%u, [rsp + %u]\n", VR, i, i * VW);
    t.appendf("    add rsp, %u\n", 6 * VW);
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
  if (!e.isSlot) {
    const char* p = loadBankPointer(0, 0);
    text->appendf("    vbroadcastsd %s%u, qword ptr [%s + %llu]\n", VR, r, p,
                  8 * (unsigned long long)e.poolPosition);
    return;
  }
  const char* p = loadBankPointer(0, e.bank);
  if (bankIsPerLane(e.bank))
    text->appendf("    vmovupd %s%u, [%s + %llu]\n", VR, r, p, VW * (unsigned long long)e.slot);
  else text->appendf("    vbroadcastsd %s%u, qword ptr [%s + %llu]\n", VR, r, p, 8 * (unsigned long long)e.slot);
}

// The index clamped into [0, n - 1]: AVX2 into ymm15, AVX-512 into zmm0.
template <bool Z>
void X86AsmProcessor<Z>::emitClampIndex(unsigned index, long long n)
{
  const long long top = n < 2 ? 0 : n - 1;
  if (Z) {
    text->appendf("    vpxorq   zmm1, zmm1, zmm1\n    vpmaxsq  zmm0, zmm%u, zmm1\n", index);
    emitInt64(1, top);
    text->appendText("    vpminsq  zmm0, zmm0, zmm1\n");
  } else {
    text->appendf("    vpxor    ymm0, ymm0, ymm0\n    vpcmpgtq ymm1, ymm0, ymm%u\n"
                  "    vpandn   ymm15, ymm1, ymm%u\n",
                  index, index);
    emitInt64(0, top);
    text->appendText("    vpcmpgtq ymm1, ymm15, ymm0\n    vblendvpd ymm15, ymm15, ymm0, ymm1\n");
  }
}

template <bool Z>
void X86AsmProcessor<Z>::emitArrayGet(unsigned d, uint64_t first, long long stride, long long n,
                                      unsigned index)
{
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    // An empty table reads nothing and yields 0.
    text->appendf("    vpxor%s   %s%u, %s%u, %s%u\n", Z ? "q" : "", VR, d, VR, d, VR, d);
    return;
  }
  emitClampIndex(index, n);
  const unsigned ix = Z ? 0 : 15;
  if (stride == 2) text->appendf("    vpaddq   %s%u, %s%u, %s%u\n", VR, ix, VR, ix, VR, ix);
  const char* p = loadBankPointer(0, 0);
  unsigned long long off = 8 * (unsigned long long)first;
  if (Z)
    text->appendf("    kxnorw   k1, k0, k0\n    vgatherqpd zmm%u{k1}, [%s + zmm0*8 + %llu]\n", d, p, off);
  else
    text->appendf("    vpcmpeqd ymm0, ymm0, ymm0\n    vgatherqpd ymm%u, [%s + ymm15*8 + %llu], ymm0\n", d, p,
                  off);
}

template <bool Z>
void X86AsmProcessor<Z>::emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  emitClampIndex(index, n);
  emitSourceLoad(d, list[0]);
  for (long long i = 1; i < n; ++i) {
    if (Z) {
      emitInt64(1, i);
      text->appendText("    vpcmpeqq k1, zmm0, zmm1\n");
      emitSourceLoad(2, list[i]);
      text->appendf("    vblendmpd zmm%u {k1}, zmm%u, zmm2\n", d, d);
    } else {
      emitInt64(0, i);
      text->appendText("    vpcmpeqq ymm0, ymm15, ymm0\n");
      emitSourceLoad(1, list[i]);
      text->appendf("    vblendvpd ymm%u, ymm%u, ymm1, ymm0\n", d, d);
    }
  }
}

// One bisection step after the element at mid is in register 2 (AVX2) or 3
// (AVX-512) and the active lanes (hi > lo) in ymm3 or k1. Registers: lo in
// ymm15 / zmm0, hi in ymm0 / zmm1, mid in ymm1 / zmm2. Lanes whose element is
// less than x move lo to mid + 1, the others (still active) move hi to mid.
template <bool Z>
void X86AsmProcessor<Z>::emitSearchStep(unsigned x)
{
  if (Z)
    text->appendf("    vcmppd   k3, zmm3, zmm%u, 17\n    kandw    k3, k3, k1\n    kandnw   k2, k3, k1\n"
                  "    vpblendmq zmm1 {k2}, zmm1, zmm2\n    vpternlogq zmm3, zmm3, zmm3, 255\n"
                  "    vpsubq   zmm2, zmm2, zmm3\n    vpblendmq zmm0 {k3}, zmm0, zmm2\n",
                  x);
  else
    text->appendf("    vcmppd   ymm2, ymm2, ymm%u, 17\n    vpand    ymm2, ymm2, ymm3\n"
                  "    vpandn   ymm3, ymm2, ymm3\n    vblendvpd ymm0, ymm0, ymm1, ymm3\n"
                  "    vpsubq   ymm1, ymm1, ymm2\n    vblendvpd ymm15, ymm15, ymm1, ymm2\n",
                  x);
}

namespace {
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
void X86AsmProcessor<Z>::emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x)
{
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    text->appendf("    vpxor%s   %s%u, %s%u, %s%u\n", Z ? "q" : "", VR, d, VR, d, VR, d);
    return;
  }
  const char* p = loadBankPointer(0, 0);
  const unsigned long long off = 8 * (unsigned long long)first;
  TextBuffer& t = *text;
  if (Z) {
    t.appendText("    vpxorq   zmm0, zmm0, zmm0\n");
    emitInt64(1, n);
  } else {
    t.appendText("    vpxor    ymm15, ymm15, ymm15\n");
    emitInt64(0, n);
  }
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    if (Z) {
      t.appendText("    vpaddq   zmm2, zmm0, zmm1\n    vpsrlq   zmm2, zmm2, 1\n");
      if (stride == 2) t.appendText("    vpaddq   zmm4, zmm2, zmm2\n");
      t.appendf("    vpcmpq   k1, zmm1, zmm0, 6\n    kmovw    k2, k1\n"
                "    vgatherqpd zmm3{k2}, [%s + zmm%u*8 + %llu]\n",
                p, stride == 2 ? 4u : 2u, off);
    } else {
      t.appendText("    vpaddq   ymm1, ymm15, ymm0\n    vpsrlq   ymm1, ymm1, 1\n");
      if (stride == 2) t.appendText("    vpaddq   ymm4, ymm1, ymm1\n");
      t.appendf("    vpcmpgtq ymm3, ymm0, ymm15\n    vgatherqpd ymm2, [%s + ymm%u*8 + %llu], ymm3\n"
                "    vpcmpgtq ymm3, ymm0, ymm15\n",
                p, stride == 2 ? 4u : 1u, off);
    }
    emitSearchStep(x);
  }
  t.appendf("    vmovapd %s%u, %s%u\n", VR, d, VR, Z ? 0u : 15u);
}

// A list of consecutive slots of one bank is searched as a table in that
// bank; any other list of at most 8 sources picks the element at mid by a
// chain of compares and blends.
template <bool Z>
void X86AsmProcessor<Z>::emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  bool fold = list[0].isSlot;
  for (long long i = 1; i < n && fold; ++i)
    fold = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  const bool perLane = fold && bankIsPerLane(list[0].bank);
  if (fold && list[0].slot >= (uint64_t(1) << (perLane ? (Z ? 25 : 26) : 28))) {
    unsupported = 1;
    return;
  }
  if (!fold && n > 8) {
    unsupported = 1;
    return;
  }
  TextBuffer& t = *text;
  const char* p = fold ? loadBankPointer(0, list[0].bank) : nullptr;
  const unsigned long long off = fold ? (perLane ? VW : 8u) * (unsigned long long)list[0].slot : 0;
  if (Z) {
    t.appendText("    vpxorq   zmm0, zmm0, zmm0\n");
    emitInt64(1, n);
    if (perLane) t.appendText("    movabs rax, 506097522914230528\n    vmovq  xmm5, rax\n    vpmovzxbq zmm5, xmm5\n");
  } else {
    t.appendText("    vpxor    ymm15, ymm15, ymm15\n");
    emitInt64(0, n);
    if (perLane) t.appendText("    mov    eax, 50462976\n    vmovd  xmm5, eax\n    vpmovzxbq ymm5, xmm5\n");
  }
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    if (Z) {
      t.appendText("    vpaddq   zmm2, zmm0, zmm1\n    vpsrlq   zmm2, zmm2, 1\n    vpcmpq   k1, zmm1, zmm0, 6\n");
      if (fold) {
        if (perLane) t.appendText("    vpsllq   zmm4, zmm2, 3\n    vpaddq   zmm4, zmm4, zmm5\n");
        else t.appendText("    vmovapd  zmm4, zmm2\n");
        t.appendf("    kmovw    k2, k1\n    vgatherqpd zmm3{k2}, [%s + zmm4*8 + %llu]\n", p, off);
      } else {
        emitSourceLoad(3, list[0]);
        for (long long j = 1; j < n; ++j) {
          emitInt64(4, j);
          t.appendText("    vpcmpeqq k2, zmm2, zmm4\n");
          emitSourceLoad(5, list[j]);
          t.appendText("    vblendmpd zmm3 {k2}, zmm3, zmm5\n");
        }
      }
    } else {
      t.appendText("    vpaddq   ymm1, ymm15, ymm0\n    vpsrlq   ymm1, ymm1, 1\n");
      if (fold) {
        if (perLane) t.appendText("    vpsllq   ymm4, ymm1, 2\n    vpaddq   ymm4, ymm4, ymm5\n");
        else t.appendText("    vmovapd  ymm4, ymm1\n");
        t.appendf("    vpcmpgtq ymm3, ymm0, ymm15\n    vgatherqpd ymm2, [%s + ymm4*8 + %llu], ymm3\n", p, off);
      } else {
        emitSourceLoad(2, list[0]);
        for (long long j = 1; j < n; ++j) {
          emitInt64(3, j);
          t.appendText("    vpcmpeqq ymm3, ymm1, ymm3\n");
          emitSourceLoad(4, list[j]);
          t.appendText("    vblendvpd ymm2, ymm2, ymm4, ymm3\n");
        }
      }
      t.appendText("    vpcmpgtq ymm3, ymm0, ymm15\n");
    }
    emitSearchStep(x);
  }
  t.appendf("    vmovapd %s%u, %s%u\n", VR, d, VR, Z ? 0u : 15u);
}

#undef VR
#undef VW
#undef PS

template class X86AsmProcessor<false>;
template class X86AsmProcessor<true>;

}  // namespace processor
}  // namespace vorxNG
