#include "backends/x86asm/asm_steps.h"

#include <cstdio>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

const char* const kOpName[2][9] = {
    {"vaddpd", "vsubpd", "vmulpd", "vdivpd", "vandpd", "vorpd", "vxorpd", "vpaddq", "vpsubq"},
    {"vaddpd", "vsubpd", "vmulpd", "vdivpd", "vpandq", "vporq", "vpxorq", "vpaddq", "vpsubq"},
};
const int kCmpImm[] = {17, 30, 0, 4, 3};

}  // namespace

const char* AsmSteps::labelRef(unsigned label, char* buf, unsigned size) const
{
  std::snprintf(buf, size, "%u%c", 9000 + label, label < kMaxLabels && (bound_ >> label & 1u) ? 'b' : 'f');
  return buf;
}

void AsmSteps::bindLabel(unsigned label)
{
  if (label < kMaxLabels) bound_ |= 1u << label;
  out_->appendf("%u:\n", 9000 + label);
}

void AsmSteps::branchOnMask(unsigned m, AsmMaskTest t, unsigned label, unsigned scratch)
{
  // CF set (jb), CF clear (jae), ZF set (je), ZF clear (jne).
  static const char* const kJump[4] = {"jb", "jae", "je", "jne"};
  const bool carry = t == AsmMaskTest::All || t == AsmMaskTest::NotAll;
  if (avx512()) {
    out_->appendf("    kortestb k%u, k%u\n", m, m);
  } else if (carry) {
    // CF: no sign bit of all-ones AND NOT m, that is every lane of m set.
    out_->appendf("    vpcmpeqq ymm%u, ymm%u, ymm%u\n    vtestpd ymm%u, ymm%u\n", scratch, scratch, scratch, m,
                  scratch);
  } else {
    out_->appendf("    vtestpd ymm%u, ymm%u\n", m, m);
  }
  char b[16];
  out_->appendf("    %s %s\n", kJump[int(t)], labelRef(label, b, sizeof b));
}

void AsmSteps::jump(unsigned label)
{
  char b[16];
  out_->appendf("    jmp %s\n", labelRef(label, b, sizeof b));
}

uint64_t countLines(const char* text, uint64_t length)
{
  uint64_t n = 0;
  for (uint64_t i = 0; i < length; ++i) n += text[i] == '\n';
  return n;
}

const char* AsmSteps::operand(AsmOperand o, bool bcast, char* buf, unsigned size) const
{
  const unsigned long long w = rowBytes();
  switch (o.kind) {
    case AsmOperand::Reg: std::snprintf(buf, size, "%cmm%u", r_(), unsigned(o.n)); break;
    case AsmOperand::Pool:
    case AsmOperand::Table: {
      const unsigned long long at =
          o.kind == AsmOperand::Pool ? 8ull * base() + 32ull * o.n : 8ull * o.n;
      std::snprintf(buf, size, "[rax+%llu]%s", at, avx512() && bcast ? "{1to8}" : "");
      break;
    }
    case AsmOperand::Slot:
      std::snprintf(buf, size, "[rcx+%llu]", w * (scratch() + o.n));
      break;
    case AsmOperand::Row: std::snprintf(buf, size, "[rcx+%llu]", w * o.n); break;
  }
  return buf;
}

void AsmSteps::load(unsigned d, AsmOperand src)
{
  char b[48];
  if (src.kind == AsmOperand::Reg) {
    move(d, unsigned(src.n));
  } else if (src.kind == AsmOperand::Pool || src.kind == AsmOperand::Table) {
    out_->appendf("    vbroadcastsd %cmm%u, qword ptr %s\n", r_(), d,
                  operand(src, false, b, sizeof b));
  } else {
    out_->appendf("    vmovupd %cmm%u, %s\n", r_(), d, operand(src, false, b, sizeof b));
  }
}

void AsmSteps::store(AsmOperand dst, unsigned r)
{
  char b[48];
  out_->appendf("    vmovupd %s, %cmm%u\n", operand(dst, false, b, sizeof b), r_(), r);
}

void AsmSteps::move(unsigned d, unsigned s)
{
  if (d != s) out_->appendf("    vmovapd %cmm%u, %cmm%u\n", r_(), d, r_(), s);
}

void AsmSteps::zero(unsigned d)
{
  out_->appendf("    %s %cmm%u, %cmm%u, %cmm%u\n", avx512() ? "vpxorq" : "vxorpd", r_(), d,
                r_(), d, r_(), d);
}

void AsmSteps::op(AsmOp o, unsigned d, unsigned a, AsmOperand b)
{
  char t[48];
  out_->appendf("    %s %cmm%u, %cmm%u, %s\n", kOpName[avx512() ? 1 : 0][int(o)], r_(), d, r_(), a,
                operand(b, true, t, sizeof t));
}

void AsmSteps::fma(unsigned d, unsigned a, unsigned b, AsmOperand c)
{
  char t[48];
  const char r = r_();
  if (c.kind == AsmOperand::Reg && c.n == d) {
    out_->appendf("    vfmadd231pd %cmm%u, %cmm%u, %cmm%u\n", r, d, r, a, r, b);
    return;
  }
  // d = other * d + c.
  unsigned other = b;
  if (d == b) other = a;
  else if (d != a) move(d, a);
  out_->appendf("    vfmadd213pd %cmm%u, %cmm%u, %s\n", r, d, r, other,
                operand(c, true, t, sizeof t));
}

void AsmSteps::fmaAcc(unsigned d, unsigned a, AsmOperand b)
{
  char t[48];
  out_->appendf("    vfmadd231pd %cmm%u, %cmm%u, %s\n", r_(), d, r_(), a,
                operand(b, true, t, sizeof t));
}

void AsmSteps::shl(unsigned d, unsigned a, int n)
{
  out_->appendf("    vpsllq %cmm%u, %cmm%u, %d\n", r_(), d, r_(), a, n);
}

void AsmSteps::shr(unsigned d, unsigned a, int n)
{
  out_->appendf("    vpsrlq %cmm%u, %cmm%u, %d\n", r_(), d, r_(), a, n);
}

void AsmSteps::sqrt(unsigned d, unsigned a)
{
  out_->appendf("    vsqrtpd %cmm%u, %cmm%u\n", r_(), d, r_(), a);
}

void AsmSteps::trunc(unsigned d, unsigned a)
{
  // Round toward zero (3) without the precision exception (8).
  out_->appendf("    %s %cmm%u, %cmm%u, 11\n", avx512() ? "vrndscalepd" : "vroundpd", r_(), d,
                r_(), a);
}

void AsmSteps::cmp(unsigned m, AsmCmp p, unsigned a, AsmOperand b)
{
  char t[48];
  if (avx512())
    out_->appendf("    vcmppd k%u, zmm%u, %s, %d\n", m, a, operand(b, true, t, sizeof t),
                  kCmpImm[int(p)]);
  else
    out_->appendf("    vcmppd ymm%u, ymm%u, %s, %d\n", m, a, operand(b, false, t, sizeof t),
                  kCmpImm[int(p)]);
}

void AsmSteps::icmp(unsigned m, AsmICmp p, unsigned a, unsigned b)
{
  if (avx512() && (p == AsmICmp::GtPredicate || p == AsmICmp::LtPredicate)) {
    out_->appendf("    vpcmpq k%u, zmm%u, zmm%u, %d\n", m, a, b, p == AsmICmp::GtPredicate ? 6 : 1);
    return;
  }
  if (p == AsmICmp::Lt || p == AsmICmp::LtPredicate) {
    unsigned s = a;
    a = b;
    b = s;
  }
  const char* name = p == AsmICmp::Eq ? "vpcmpeqq" : "vpcmpgtq";
  if (avx512()) out_->appendf("    %s k%u, zmm%u, zmm%u\n", name, m, a, b);
  else out_->appendf("    %s ymm%u, ymm%u, ymm%u\n", name, m, a, b);
}

void AsmSteps::maskOp(AsmMaskOp o, unsigned m, unsigned other)
{
  static const char* const k[] = {"kandw", "korw", "kxorw"};
  static const char* const y[] = {"vandpd", "vorpd", "vxorpd"};
  if (avx512()) out_->appendf("    %s k%u, k%u, k%u\n", k[int(o)], m, m, other);
  else out_->appendf("    %s ymm%u, ymm%u, ymm%u\n", y[int(o)], m, m, other);
}

void AsmSteps::blend(unsigned d, unsigned m, unsigned clear, unsigned set)
{
  if (avx512())
    out_->appendf("    vblendmpd zmm%u {k%u}, zmm%u, zmm%u\n", d, m, clear, set);
  else
    out_->appendf("    vblendvpd ymm%u, ymm%u, ymm%u, ymm%u\n", d, clear, set, m);
}

void AsmSteps::truncRaising(unsigned d, unsigned a)
{
  out_->appendf("    %s %cmm%u, %cmm%u, 3\n", avx512() ? "vrndscalepd" : "vroundpd", r_(), d, r_(), a);
}

void AsmSteps::fetchLaneRows(uint64_t idx, uint64_t row, uint64_t out, unsigned words)
{
  const unsigned long long w = rowBytes(), at = 8ull * base() + 32ull * row;
  for (unsigned long long l = 0; l < w / 8; ++l) {
    out_->appendf("    mov rdx, qword ptr [rcx+%llu]\n", w * (scratch() + idx) + 8 * l);
    for (unsigned long long j = 0; j < words; ++j) {
      out_->appendf("    mov r8, qword ptr [rax+rdx*8+%llu]\n", at + 8 * j);
      out_->appendf("    mov qword ptr [rcx+%llu], r8\n", w * (scratch() + out + j) + 8 * l);
    }
  }
}

void AsmSteps::gather(unsigned d, unsigned idx, uint64_t tableSlot, unsigned scratchMask)
{
  const unsigned long long at = 8ull * tableSlot;
  if (avx512()) {
    out_->appendf("    kxnorw k%u, k%u, k%u\n", scratchMask, scratchMask, scratchMask);
    out_->appendf("    vgatherqpd zmm%u {k%u}, qword ptr [rax+zmm%u*8+%llu]\n", d, scratchMask,
                  idx, at);
  } else {
    out_->appendf("    vpcmpeqq ymm%u, ymm%u, ymm%u\n", scratchMask, scratchMask, scratchMask);
    out_->appendf("    vgatherqpd ymm%u, qword ptr [rax+ymm%u*8+%llu], ymm%u\n", d, idx, at,
                  scratchMask);
  }
}

}  // namespace processor
}  // namespace vorxNG
