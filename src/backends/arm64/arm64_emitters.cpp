#include "compile/bits_of.h"
#include "backends/arm64/arm64_emitters.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

// General temporaries: x16 for immediates and bool bytes, x17 for the
// offsets that do not fit an instruction, x13-x15 in the lane loops.
constexpr unsigned kImm = 16, kOffset = 17;

}  // namespace

Arm64Emitters::Arm64Emitters(uint8_t kind, TextBuffer* textOut)
    : text(textOut),
      unsupported(0),
      scalar(uint8_t(kind == 21)),
      f32(uint8_t(kind == 14 || kind == 8)),
      reverseMode(0),
      bases{}
{
  bankRegs.reset();
}

void Arm64Emitters::put(uint32_t word, const char* format, ...)
{
  if (!text) {
    code.put32(word);
    return;
  }
  char line[96];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  text->appendf("    %s\n", line);
}

void Arm64Emitters::emitPrologue()
{
  put(0x6DBC27E8u, "stp d8, d9, [sp, #-64]!");
  put(0x6D012FEAu, "stp d10, d11, [sp, #16]");
  put(0x6D0237ECu, "stp d12, d13, [sp, #32]");
  put(0x6D033FEEu, "stp d14, d15, [sp, #48]");
}

void Arm64Emitters::emitEpilogue()
{
  put(0x6D433FEEu, "ldp d14, d15, [sp, #48]");
  put(0x6D4237ECu, "ldp d12, d13, [sp, #32]");
  put(0x6D412FEAu, "ldp d10, d11, [sp, #16]");
  put(0x6CC427E8u, "ldp d8, d9, [sp], #64");
  put(0xD65F03C0u, "ret");
}

void Arm64Emitters::fp3(uint32_t word, const char* op, unsigned d, unsigned a, unsigned b)
{
  put(sized(word) | b << 16 | a << 5 | d, "%s v%u.%s, v%u.%s, v%u.%s", op, d, fa(), a, fa(), b, fa());
}

void Arm64Emitters::fp2(uint32_t word, const char* op, unsigned d, unsigned a)
{
  put(sized(word) | a << 5 | d, "%s v%u.%s, v%u.%s", op, d, fa(), a, fa());
}

void Arm64Emitters::bits3(uint32_t word, const char* op, unsigned d, unsigned a, unsigned b)
{
  put(word | b << 16 | a << 5 | d, "%s v%u.16b, v%u.16b, v%u.16b", op, d, a, b);
}

void Arm64Emitters::bits2(uint32_t word, const char* op, unsigned d, unsigned a)
{
  put(word | a << 5 | d, "%s v%u.16b, v%u.16b", op, d, a);
}

unsigned Arm64Emitters::scratch(unsigned which)
{
  if (reverseMode) unsupported = 1;
  return which;
}

unsigned Arm64Emitters::loadBankPointer(int table, uint32_t bank)
{
  const uint64_t got = bankRegs.acquire(table, bank & 63);
  const unsigned reg = 9 + unsigned(got & 3);
  if (got >> 32) memory(false, 8, reg, unsigned(table), 8 * uint64_t(bank & 63), true);
  return reg;
}

void Arm64Emitters::memory(bool store, unsigned bytes, unsigned t, unsigned base, uint64_t off, bool general)
{
  int size = 0;
  while ((1u << size) < bytes) ++size;
  // Unsigned scaled offsets, and the register-offset forms.
  static const uint32_t kImmLoad[5] = {0x39400000u, 0x7D400000u, 0xBD400000u, 0xFD400000u, 0x3DC00000u};
  static const uint32_t kImmStore[5] = {0x39000000u, 0x7D000000u, 0xBD000000u, 0xFD000000u, 0x3D800000u};
  static const uint32_t kRegLoad[5] = {0x38606800u, 0x7C606800u, 0xBC606800u, 0xFC606800u, 0x3CE06800u};
  static const uint32_t kRegStore[5] = {0x38206800u, 0x7C206800u, 0xBC206800u, 0xFC206800u, 0x3CA06800u};
  static const char kFpReg[5] = {'b', 'h', 's', 'd', 'q'};
  char reg[8];
  if (general) std::snprintf(reg, sizeof reg, "%c%u", bytes == 8 ? 'x' : 'w', t);
  else std::snprintf(reg, sizeof reg, "%c%u", kFpReg[size], t);
  const char* op = store ? (general && bytes == 1 ? "strb" : "str") : (general && bytes == 1 ? "ldrb" : "ldr");
  // The general 64-bit load differs from the FP one in bit 26.
  const uint32_t gp = general && bytes == 8 ? 0x04000000u : 0;
  if (off % bytes == 0 && off / bytes < 4096) {
    const uint32_t w = ((store ? kImmStore : kImmLoad)[size] & ~gp) | uint32_t(off / bytes) << 10 | base << 5 | t;
    if (off) put(w, "%s %s, [x%u, #%llu]", op, reg, base, (unsigned long long)off);
    else put(w, "%s %s, [x%u]", op, reg, base);
    return;
  }
  movImm(kOffset, off);
  put(((store ? kRegStore : kRegLoad)[size] & ~gp) | kOffset << 16 | base << 5 | t, "%s %s, [x%u, x%u]", op, reg,
      base, kOffset);
}

void Arm64Emitters::movImm(unsigned x, uint64_t value)
{
  if (!value) {
    put(0xD2800000u | x, "movz x%u, #0, lsl #0", x);
    return;
  }
  bool first = true;
  for (unsigned hw = 0; hw < 4; ++hw) {
    const unsigned part = unsigned(value >> (16 * hw)) & 0xFFFFu;
    if (!part) continue;
    if (first) put(0xD2800000u | hw << 21 | part << 5 | x, "movz x%u, #%u, lsl #%u", x, part, 16 * hw);
    else put(0xF2800000u | hw << 21 | part << 5 | x, "movk x%u, #%u, lsl #%u", x, part, 16 * hw);
    first = false;
  }
}

void Arm64Emitters::dupGeneral(unsigned r, unsigned x)
{
  if (f32) put(0x4E040C00u | x << 5 | r, "dup v%u.4s, w%u", r, x);
  else put(0x4E080C00u | x << 5 | r, "dup v%u.2d, x%u", r, x);
}

void Arm64Emitters::dupLane0(unsigned r)
{
  if (f32) put(0x4E040400u | r << 5 | r, "dup v%u.4s, v%u.s[0]", r, r);
  else put(0x4E080400u | r << 5 | r, "dup v%u.2d, v%u.d[0]", r, r);
}

void Arm64Emitters::emitConstVector(unsigned r, uint64_t bits64, uint32_t bits32)
{
  movImm(kImm, f32 ? bits32 : bits64);
  dupGeneral(r, kImm);
}

// Per-lane cells of the vector kinds: a whole register (16 bytes) per slot;
// every other LIVE cell one lane (8 bytes, 4 in single precision).
unsigned Arm64Emitters::cellBytes(uint32_t bank) const
{
  if (bankIsPerLane(bank) && !scalar) return 16;
  return f32 && bankIsLive(bank) ? 4 : 8;
}

void Arm64Emitters::emitLoad(unsigned r, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  const unsigned n = cellBytes(bank);
  memory(false, n, r, p, n * slot, false);
  if (n != 16) dupLane0(r);
}

void Arm64Emitters::emitStore(unsigned r, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  const unsigned n = cellBytes(bank);
  memory(true, n, r, p, n * slot, false);
}

// Bank 0 and the frozen banks hold 64-bit cells in every kind: a number of an
// f32 kernel is the cell narrowed to float, an integer its low 32 bits.
void Arm64Emitters::emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer)
{
  const unsigned p = loadBankPointer(0, bank);
  if (f32 && integer) {
    memory(false, 4, r, p, 8 * slot, false);
  } else {
    memory(false, 8, r, p, 8 * slot, false);
    if (f32) put(0x1E624000u | r << 5 | r, "fcvt s%u, d%u", r, r);
  }
  dupLane0(r);
}

// Adjoints: per-lane cells whole; a shared cell is read into lane 0 (the
// other lanes 0) and receives the sum of the lanes, which is also left in
// lane 0 of the register. The scalar kind writes lane 0 alone.
void Arm64Emitters::emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(1, bank);
  if (adjointTableIsPerLane(bank) && !scalar) memory(false, 16, r, p, 16 * slot, false);
  else memory(false, f32 ? 4 : 8, r, p, (f32 ? 4 : 8) * slot, false);
}

void Arm64Emitters::emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(1, bank);
  if (adjointTableIsPerLane(bank) && !scalar) {
    memory(true, 16, r, p, 16 * slot, false);
    return;
  }
  if (!scalar) {
    if (f32) {
      put(0x6E20D400u | r << 16 | r << 5 | r, "faddp v%u.4s, v%u.4s, v%u.4s", r, r, r);
      put(0x7E30D800u | r << 5 | r, "faddp s%u, v%u.2s", r, r);
    } else {
      put(0x7E70D800u | r << 5 | r, "faddp d%u, v%u.2d", r, r);
    }
  }
  memory(true, f32 ? 4 : 8, r, p, (f32 ? 4 : 8) * slot, false);
}

// LIVE bool banks hold bytes 0/1 (one per lane); a bool of bank 0 or a frozen
// bank is its 64-bit cell, true when the number (narrowed in f32 kernels) is
// not 0.0, a NaN included.
void Arm64Emitters::emitLoadBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  if (bankHoldsBytes(bank) && bankIsPerLane(bank) && !scalar) {
    const unsigned lanes = f32 ? 4 : 2;
    memory(false, lanes, m, p, lanes * slot, false);
    put(0x2F08A400u | m << 5 | m, "uxtl v%u.8h, v%u.8b", m, m);
    put(0x2F10A400u | m << 5 | m, "uxtl v%u.4s, v%u.4h", m, m);
    if (!f32) put(0x2F20A400u | m << 5 | m, "uxtl v%u.2d, v%u.2s", m, m);
    fp2(0x6EE0B800u, "neg", m, m);
    return;
  }
  if (bankHoldsBytes(bank)) {
    memory(false, 1, kImm, p, slot, true);
    put(0xCB0003E0u | kImm << 16 | kImm, "neg x%u, x%u", kImm, kImm);
    dupGeneral(m, kImm);
    return;
  }
  emitLoadCell(m, slot, bank, false);
  put(sized(0x4EE0D800u) | m << 5 | m, "fcmeq v%u.%s, v%u.%s, #0.0", m, fa(), m, fa());
  emitMaskNot(m, m);
}

// Bools are stored as one byte 0 or 1 per lane (per-lane banks of the vector
// kinds) or the byte of lane 0.
void Arm64Emitters::emitStoreBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  if (bankIsPerLane(bank) && !scalar) {
    const unsigned s = scratch(14);
    if (f32) {
      put(0x6F210400u | m << 5 | s, "ushr v%u.4s, v%u.4s, #31", s, m);
    } else {
      put(0x6F410400u | m << 5 | s, "ushr v%u.2d, v%u.2d, #63", s, m);
      put(0x0EA12800u | s << 5 | s, "xtn v%u.2s, v%u.2d", s, s);
    }
    put(0x0E612800u | s << 5 | s, "xtn v%u.4h, v%u.4s", s, s);
    put(0x0E212800u | s << 5 | s, "xtn v%u.8b, v%u.8h", s, s);
    const unsigned lanes = f32 ? 4 : 2;
    memory(true, lanes, s, p, lanes * slot, false);
    return;
  }
  if (f32) put(0x0E043C00u | m << 5 | kImm, "umov w%u, v%u.s[0]", kImm, m);
  else put(0x4E083C00u | m << 5 | kImm, "umov x%u, v%u.d[0]", kImm, m);
  put(0x92400000u | kImm << 5 | kImm, "and x%u, x%u, #1", kImm, kImm);
  memory(true, 1, kImm, p, slot, true);
}

void Arm64Emitters::emitImmediate(unsigned r, double c)
{
  const uint64_t bits = f32 ? bitsOf(float(c)) : bitsOf(c);
  if (!bits) put(0x6F00E400u | r, "movi v%u.2d, #0", r);
  else emitConstVector(r, bits, uint32_t(bits));
}

void Arm64Emitters::emitImmediateInt(unsigned r, long long c)
{
  emitConstVector(r, uint64_t(c), uint32_t(uint64_t(c)));
}

void Arm64Emitters::emitMaskConst(unsigned m, int truth)
{
  put(0x6F00E400u | m, "movi v%u.2d, #0", m);
  if (truth) emitMaskNot(m, m);
}

void Arm64Emitters::emitMove(unsigned d, unsigned a)
{
  if (d != a) put(0x4EA01C00u | a << 16 | a << 5 | d, "mov v%u.16b, v%u.16b", d, a);
}

void Arm64Emitters::emitDiv(unsigned d, unsigned a, unsigned b)
{
  // Under the divide-free switch a division is a routine call, whose body
  // this build does not have.
  if (divlessEnabled()) unsupported = 1;
  else fp3(0x6E60FC00u, "fdiv", d, a, b);
}

// max: (a < b) ? b : a, min: (b < a) ? b : a, so an unordered pair or two
// zeros give a.
void Arm64Emitters::emitMax(unsigned d, unsigned a, unsigned b)
{
  const unsigned s = scratch(15);
  emitCmpLt(s, a, b);
  emitSelect(s, s, b, a);
  emitMove(d, s);
}

void Arm64Emitters::emitMin(unsigned d, unsigned a, unsigned b)
{
  const unsigned s = scratch(15);
  emitCmpLt(s, b, a);
  emitSelect(s, s, b, a);
  emitMove(d, s);
}

void Arm64Emitters::emitFma(unsigned d, unsigned x, unsigned y, unsigned acc)
{
  if (d == acc) {
    fp3(0x4E60CC00u, "fmla", d, x, y);
  } else if (d != x && d != y) {
    emitMove(d, acc);
    fp3(0x4E60CC00u, "fmla", d, x, y);
  } else {
    const unsigned s = scratch(15);
    emitMove(s, acc);
    fp3(0x4E60CC00u, "fmla", s, x, y);
    emitMove(d, s);
  }
}

void Arm64Emitters::emitCmpNe(unsigned m, unsigned a, unsigned b)
{
  emitCmpEq(m, a, b);
  emitMaskNot(m, m);
}

// |a| < inf (false for NaN) and |a| == inf.
void Arm64Emitters::emitIsFinite(unsigned m, unsigned a)
{
  const unsigned s = scratch(14), inf = scratch(15);
  emitAbs(s, a);
  emitConstVector(inf, 0x7FF0000000000000ull, 0x7F800000u);
  emitCmpLt(m, s, inf);
}

void Arm64Emitters::emitIsInf(unsigned m, unsigned a)
{
  const unsigned s = scratch(14), inf = scratch(15);
  emitAbs(s, a);
  emitConstVector(inf, 0x7FF0000000000000ull, 0x7F800000u);
  emitCmpEq(m, s, inf);
}

void Arm64Emitters::emitSelect(unsigned d, unsigned m, unsigned x, unsigned y)
{
  if (x == y) {
    emitMove(d, x);
  } else if (d == m) {
    bits3(0x6E601C00u, "bsl", d, x, y);
  } else if (d == x) {
    bits3(0x6EE01C00u, "bif", d, y, m);
  } else if (d == y) {
    bits3(0x6EA01C00u, "bit", d, x, m);
  } else {
    emitMove(d, m);
    bits3(0x6E601C00u, "bsl", d, x, y);
  }
}

// No 64-bit lane multiply in NEON: the two lanes go through x13-x15.
void Arm64Emitters::emitIntMul(unsigned d, unsigned a, unsigned b)
{
  if (f32) {
    put(0x4EA09C00u | b << 16 | a << 5 | d, "mul v%u.4s, v%u.4s, v%u.4s", d, a, b);
    return;
  }
  put(0x4E083C00u | a << 5 | 13, "umov x13, v%u.d[0]", a);
  put(0x4E083C00u | b << 5 | 14, "umov x14, v%u.d[0]", b);
  put(0x9B007C00u | 14 << 16 | 13 << 5 | 13, "mul x13, x13, x14");
  put(0x4E183C00u | a << 5 | 14, "umov x14, v%u.d[1]", a);
  put(0x4E183C00u | b << 5 | 15, "umov x15, v%u.d[1]", b);
  put(0x9B007C00u | 15 << 16 | 14 << 5 | 14, "mul x14, x14, x15");
  put(0x4E081C00u | 13 << 5 | d, "ins v%u.d[0], x13", d);
  put(0x4E181C00u | 14 << 5 | d, "ins v%u.d[1], x14", d);
}

// The conversion saturates and gives 0 for NaN; the interpreter's truncation
// gives INT64_MIN (INT32_MIN) for everything outside [-2^63, 2^63)
// ([-2^31, 2^31)), NaN included.
void Arm64Emitters::emitIntTrunc(unsigned d, unsigned a)
{
  const unsigned t = scratch(14), in = scratch(15), s = scratch(0);
  fp2(0x4EE1B800u, "fcvtzs", t, a);
  emitConstVector(in, 0xC3E0000000000000ull, 0xCF000000u);
  emitCmpGe(in, a, in);
  emitConstVector(s, 0x43E0000000000000ull, 0x4F000000u);
  emitCmpLt(s, a, s);
  emitMaskAnd(in, in, s);
  emitConstVector(s, 0x8000000000000000ull, 0x80000000u);
  emitSelect(in, in, t, s);
  emitMove(d, in);
}

// Rounding half away from zero with the 64-bit saturation of the
// interpreter (0 for NaN) is one conversion; single precision rounds the
// floats widened to double and keeps the low 32 bits.
void Arm64Emitters::emitIntRound(unsigned d, unsigned a)
{
  if (!f32) {
    fp2(0x4E61C800u, "fcvtas", d, a);
    return;
  }
  const unsigned lo = scratch(14), hi = scratch(15);
  put(0x0E617800u | a << 5 | lo, "fcvtl v%u.2d, v%u.2s", lo, a);
  put(0x4E617800u | a << 5 | hi, "fcvtl2 v%u.2d, v%u.4s", hi, a);
  put(0x4E61C800u | lo << 5 | lo, "fcvtas v%u.2d, v%u.2d", lo, lo);
  put(0x4E61C800u | hi << 5 | hi, "fcvtas v%u.2d, v%u.2d", hi, hi);
  put(0x0EA12800u | lo << 5 | d, "xtn v%u.2s, v%u.2d", d, lo);
  put(0x4EA12800u | hi << 5 | d, "xtn2 v%u.4s, v%u.2d", d, hi);
}

// ---------------------------------------------------------------------------
// Table lookups and searches, lane by lane through general registers: the
// index is clamped to [0, n - 1] in x13 and the element read through x15;
// a search bisects with lo in x2, hi in x3, mid in x4 and the key in d14.
// Results are gathered in v0 (or x8 and x2) and moved last, so the result
// register may be an operand.
// ---------------------------------------------------------------------------

namespace {

int bitLength(unsigned long long n)
{
  int b = 0;
  for (; n; n >>= 1) ++b;
  return b;
}

uint32_t imm5(bool f32, unsigned l) { return f32 ? (l << 3 | 4) : (l << 4 | 8); }

}  // namespace

void Arm64Emitters::laneToGeneral(unsigned x, unsigned v, unsigned l, bool signExtend)
{
  if (!f32) put(0x4E003C00u | imm5(false, l) << 16 | v << 5 | x, "umov x%u, v%u.d[%u]", x, v, l);
  else if (signExtend) put(0x4E002C00u | imm5(true, l) << 16 | v << 5 | x, "smov x%u, v%u.s[%u]", x, v, l);
  else put(0x0E003C00u | imm5(true, l) << 16 | v << 5 | x, "umov w%u, v%u.s[%u]", x, v, l);
}

void Arm64Emitters::generalToLane(unsigned v, unsigned l, unsigned x)
{
  if (!f32) put(0x4E001C00u | imm5(false, l) << 16 | x << 5 | v, "ins v%u.d[%u], x%u", v, l, x);
  else put(0x4E001C00u | imm5(true, l) << 16 | x << 5 | v, "ins v%u.s[%u], w%u", v, l, x);
}

void Arm64Emitters::keyLane(unsigned v, unsigned l)
{
  const unsigned k = scratch(14);
  if (!f32) {
    put(0x5E000400u | imm5(false, l) << 16 | v << 5 | k, "mov d%u, v%u.d[%u]", k, v, l);
  } else {
    put(0x5E000400u | imm5(true, l) << 16 | v << 5 | k, "mov s%u, v%u.s[%u]", k, v, l);
    put(0x1E22C000u | k << 5 | k, "fcvt d%u, s%u", k, k);
  }
}

// The interpreter's bisection: while lo < hi, mid = (lo + hi) / 2 and an
// element below the key moves lo to mid + 1, any other (a NaN on either side
// included) hi to mid. bitLength(n) rounds end every search; a round whose
// interval is empty changes nothing and reads element 0.
template <class Load>
void Arm64Emitters::searchLane(long long n, Load load)
{
  movImm(2, 0);
  movImm(3, uint64_t(n));
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    put(0x8B030044u, "add x4, x2, x3");
    put(0xD341FC84u, "lsr x4, x4, #1");
    put(0xEB03005Fu, "cmp x2, x3");
    put(0x9A9F3085u, "csel x5, x4, xzr, lo");
    load();
    put(0x1E6E21E0u, "fcmp d15, d14");
    put(0x91000487u, "add x7, x4, #1");
    put(0x9A8240E7u, "csel x7, x7, x2, mi");
    put(0x9A844064u, "csel x4, x3, x4, mi");
    put(0xEB03005Fu, "cmp x2, x3");
    put(0x9A8230E2u, "csel x2, x7, x2, lo");
    put(0x9A833083u, "csel x3, x4, x3, lo");
  }
}

void Arm64Emitters::lowerBoundResult(unsigned d, unsigned lanes)
{
  (void)lanes;
  if (scalar) dupLane0(0);
  emitMove(d, 0);
}

bool Arm64Emitters::tableHandled(unsigned d, uint64_t first, long long stride, long long n)
{
  if ((stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return true;
  }
  if (n >= 1) return false;
  put(0x6F00E400u | d, "movi v%u.2d, #0", d);
  return true;
}

// Single precision: indices are 32-bit lanes, number tables narrow their
// doubles, integer tables keep the low 32 bits.
void Arm64Emitters::emitTableRead(unsigned d, uint64_t first, long long stride, long long n, unsigned index,
                                  bool integer)
{
  if (tableHandled(d, first, stride, n)) return;
  const unsigned acc = scratch(0), e = scratch(15);
  const unsigned p = loadBankPointer(0, 0);
  movImm(15, 8 * first);
  put(0x8B000000u | 15 << 16 | p << 5 | 15, "add x15, x%u, x15", p);
  movImm(14, uint64_t(n - 1));
  const unsigned lanes = scalar ? 1 : f32 ? 4 : 2;
  for (unsigned l = 0; l < lanes; ++l) {
    laneToGeneral(13, index, l, true);
    put(0xF100001Fu | 13 << 5, "cmp x13, #0");
    put(0x9A800000u | 13 << 16 | 0xBu << 12 | 31 << 5 | 13, "csel x13, xzr, x13, lt");
    put(0xEB00001Fu | 14 << 16 | 13 << 5, "cmp x13, x14");
    put(0x9A800000u | 13 << 16 | 0xCu << 12 | 14 << 5 | 13, "csel x13, x14, x13, gt");
    if (stride == 2) put(0x8B000000u | 13 << 16 | 13 << 5 | 13, "add x13, x13, x13");
    if (f32 && !integer) {
      put(0xFC607800u | 13 << 16 | 15 << 5 | e, "ldr d%u, [x15, x13, lsl #3]", e);
      put(0x1E624000u | e << 5 | e, "fcvt s%u, d%u", e, e);
      put(0x6E000400u | imm5(true, l) << 16 | e << 5 | acc, "mov v%u.s[%u], v%u.s[0]", acc, l, e);
    } else {
      put(0xF8607800u | 13 << 16 | 15 << 5 | 16, "ldr x16, [x15, x13, lsl #3]");
      generalToLane(acc, l, 16);
    }
  }
  lowerBoundResult(d, lanes);
}

void Arm64Emitters::emitSourceLoad(unsigned r, const ListSource& e, bool integer)
{
  if (!e.isSlot) emitLoadCell(r, e.poolPosition, 0, integer);
  else if (bankIsLive(e.bank)) emitLoad(r, e.slot, e.bank);
  else emitLoadCell(r, e.slot, e.bank, false);  // a narrowed number, also in an integer list
}

// The index clamped into v14, then element 0 and, lane by lane where the
// index matches, each further element.
void Arm64Emitters::emitListRead(unsigned d, const ListSource* list, long long n, unsigned index, bool integer)
{
  if (n < 1) {
    unsupported = 1;
    return;
  }
  const unsigned idx = scratch(14), t = scratch(15), s = scratch(0);
  emitMove(idx, index);
  put(0x6F00E400u | t, "movi v%u.2d, #0", t);
  emitIntCmpGt(s, t, idx);
  emitSelect(s, s, t, idx);
  emitConstVector(t, uint64_t(n - 1), uint32_t(n - 1));
  emitIntCmpGt(idx, s, t);
  emitSelect(idx, idx, t, s);
  emitSourceLoad(d, list[0], integer);
  for (long long i = 1; i < n; ++i) {
    emitConstVector(t, uint64_t(i), uint32_t(i));
    emitIntCmpEq(t, idx, t);
    emitSourceLoad(s, list[i], integer);
    emitSelect(d, t, s, d);
  }
}

// Searches compare the 64-bit table values with the key (widened to double
// in single precision).
void Arm64Emitters::emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x)
{
  if (tableHandled(d, first, stride, n)) return;
  const unsigned acc = scratch(0);
  const unsigned p = loadBankPointer(0, 0);
  movImm(6, 8 * first);
  put(0x8B000000u | 6 << 16 | p << 5 | 6, "add x6, x%u, x6", p);
  const unsigned lanes = scalar ? 1 : f32 ? 4 : 2;
  for (unsigned l = 0; l < lanes; ++l) {
    keyLane(x, l);
    searchLane(n, [&] {
      if (stride == 2) put(0x8B0500A5u, "add x5, x5, x5");
      put(0xFC6578CFu, "ldr d15, [x6, x5, lsl #3]");
    });
    generalToLane(acc, l, 2);
  }
  lowerBoundResult(d, lanes);
}

// A list of consecutive slots of one bank is searched like a table in that
// bank (a per-lane bank: elements 16 bytes apart, from the lane's cell); any
// other list of at most 8 sources picks the element at mid by a chain of
// compares. Double precision only.
void Arm64Emitters::emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  bool fold = list[0].isSlot;
  for (long long i = 1; i < n && fold; ++i)
    fold = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  const bool perLane = fold && bankIsPerLane(list[0].bank) && !scalar;
  if ((fold && list[0].slot >= (uint64_t(1) << 26)) || (!fold && n > 8)) {
    unsupported = 1;
    return;
  }
  const unsigned lanes = scalar ? 1 : 2;
  const unsigned acc = scratch(0), e = scratch(15);
  if (fold) {
    const unsigned p = loadBankPointer(0, list[0].bank);
    for (unsigned l = 0; l < lanes; ++l) {
      movImm(6, perLane ? 16 * list[0].slot + 8 * l : 8 * list[0].slot);
      put(0x8B000000u | 6 << 16 | p << 5 | 6, "add x6, x%u, x6", p);
      keyLane(x, l);
      searchLane(n, [&] {
        if (perLane) put(0x8B0500A5u, "add x5, x5, x5");
        put(0xFC6578CFu, "ldr d15, [x6, x5, lsl #3]");
      });
      generalToLane(acc, l, 2);
    }
    lowerBoundResult(d, lanes);
    return;
  }
  // Element j of lane l into FP register r.
  auto source = [&](unsigned r, const ListSource& s, unsigned l) {
    if (!s.isSlot) {
      memory(false, 8, r, loadBankPointer(0, 0), 8 * s.poolPosition, false);
      return;
    }
    const unsigned p = loadBankPointer(0, s.bank);
    const bool lane = bankIsPerLane(s.bank) && !scalar;
    memory(false, 8, r, p, lane ? 16 * s.slot + 8 * l : 8 * s.slot, false);
  };
  for (unsigned l = 0; l < lanes; ++l) {
    keyLane(x, l);
    searchLane(n, [&] {
      source(e, list[0], l);
      for (long long j = 1; j < n; ++j) {
        source(acc, list[j], l);
        put(0xF100001Fu | uint32_t(j) << 10 | 5 << 5, "cmp x5, #%lld", j);
        put(0x1E600C00u | e << 16 | acc << 5 | e, "fcsel d%u, d%u, d%u, eq", e, acc, e);
      }
    });
    if (l + 1 < lanes) put(0xAA0203E8u, "mov x8, x2");
  }
  if (scalar) {
    put(0x4E080C00u | 2 << 5 | d, "dup v%u.2d, x2", d);
  } else {
    put(0x4E081C00u | 8 << 5 | d, "ins v%u.d[0], x8", d);
    put(0x4E181C00u | 2 << 5 | d, "ins v%u.d[1], x2", d);
  }
}

}  // namespace processor
}  // namespace vorxNG
