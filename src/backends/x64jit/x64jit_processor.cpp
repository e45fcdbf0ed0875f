#include "compile/bits_of.h"
#include "backends/x64jit/x64jit_processor.h"

#include <cstdio>
#include <cstring>

#include "backends/x64jit/jit_bank_pointers.h"
#include "compile/processor_interface.h"
#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

int bitLength(unsigned long long n)
{
  int b = 0;
  for (; n; n >>= 1) ++b;
  return b;
}

}  // namespace

BinX64F64::BinX64F64(uint8_t kind)
    : unsupported(0),
      scalar(uint8_t(kind == 20)),
      f32(uint8_t(kind == 12)),
      reverseMode(0),
      bases{},
      chunkBudget(0),
      thunkOffset(0),
      chunks(nullptr),
      chunkCountUsed(0),
      chunkCapacity(0),
      scratchIndex(0),
      frameAdjusted(0),
      appendixEstimate(0)
{
  name[0] = savedName[0] = 0;
  std::memset(routineNeeded, 0, sizeof routineNeeded);
  std::memset(routineSizes, 0, sizeof routineSizes);
  bankRegs.reset();
}

BinX64F64::~BinX64F64()
{
  for (uint64_t i = 0; i < chunkCountUsed; ++i) memFree(chunks[i].code);
  memFree(chunks);
}

void BinX64F64::setChunkBytes(uint64_t n) { chunkBudget = n == 0 ? 0 : n < 65536 ? 65536 : n; }

// Room is kept for the epilogue and the thunk (and, in the chunks of kernels
// that call routines, for the register write-back before the close).
bool BinX64F64::chunkFull()
{
  if (!chunkBudget || unsupported) return false;
  return code.length != 0 && code.length + appendixEstimate + 9216 > chunkBudget;
}

void BinX64F64::beginKernel(const char* kernelName, unsigned, unsigned, unsigned)
{
  std::snprintf(name, sizeof name, "%s", kernelName ? kernelName : "");
  std::memcpy(savedName, name, sizeof name);
  bankRegs.reset();
  resetRoutineCalls();
}

void BinX64F64::emitEpilogue()
{
  if (frameAdjusted) gprAddRsp(code, 8);
  check(vexNone(code, kVzeroupper));
  gprRet(code);
}

// Epilogue, the routine appendix, the size guard and the thunk of the
// current code.
void BinX64F64::finishCode()
{
  emitEpilogue();
  if (code.failed) unsupported = 1;
  if (unsupported) return;
  emitRoutines();
  if (unsupported) return;
  if (code.length > 0x7FFF0000u) {
    unsupported = 1;
    return;
  }
  thunkOffset = uint32_t(code.length);
  appendWin64Thunk(code, thunkOffset);
  if (code.failed) unsupported = 1;
}

void BinX64F64::closeChunk()
{
  finishCode();
  if (unsupported) return;
  if (chunkCountUsed == chunkCapacity) {
    const uint64_t c = chunkCapacity ? 2 * chunkCapacity : 8;
    auto* grown = static_cast<X64ChunkRecord*>(memRealloc(chunks, size_t(c) * sizeof(X64ChunkRecord)));
    if (!grown) {
      abortRecording();
      unsupported = 1;
      return;
    }
    chunks = grown;
    chunkCapacity = c;
  }
  X64ChunkRecord& r = chunks[chunkCountUsed++];
  r.code = code.take(&r.length);
  r.thunkOffset = thunkOffset;
  bankRegs.reset();
  resetRoutineCalls();
}

void BinX64F64::endKernel()
{
  const bool split = chunkCountUsed != 0;
  if (split) closeChunk();
  else finishCode();
}

CompiledKernel BinX64F64::takeKernel()
{
  CompiledKernel k;
  k.kind = KernelKind(f32 ? 12 : scalar ? 20 : 11);
  std::snprintf(k.name, sizeof k.name, "%s", name);
  if (chunkCountUsed) {
    k.code = chunks[0].code;
    k.codeLength = chunks[0].length;
    k.codeOffsets[1] = int32_t(chunks[0].thunkOffset);
    chunks[0].code = nullptr;
  } else {
    k.code = code.take(&k.codeLength);
    k.codeOffsets[1] = int32_t(thunkOffset);
  }
  name[0] = 0;
  return k;
}

CompiledKernel BinX64F64::takeChunk(uint64_t i)
{
  CompiledKernel k;
  k.kind = KernelKind(f32 ? 12 : scalar ? 20 : 11);
  chunkName(k.name, sizeof k.name, savedName, i);
  if (i + 1 < chunkCountUsed) {
    k.code = chunks[i + 1].code;
    k.codeLength = chunks[i + 1].length;
    k.codeOffsets[1] = int32_t(chunks[i + 1].thunkOffset);
    chunks[i + 1].code = nullptr;
  }
  return k;
}

void appendWin64Thunk(JitCodeBuffer& b, uint32_t t)
{
  static const uint8_t head[9] = {0x56, 0x57, 0x48, 0x81, 0xEC, 0xA8, 0x00, 0x00, 0x00};
  b.append(head, sizeof head);
  // vmovups [rsp + 16 i], xmm(6 + i) (store) or the load back.
  auto saves = [&](uint8_t opcode) {
    for (unsigned i = 0; i < 10; ++i) {
      const unsigned x = 6 + i;
      const uint8_t insn[5] = {0xC5, uint8_t(x < 8 ? 0xF8 : 0x78), opcode, uint8_t(0x84 + 8 * (x & 7)), 0x24};
      b.append(insn, sizeof insn);
      b.put32(16 * i);
    }
  };
  saves(0x11);
  static const uint8_t args[6] = {0x48, 0x89, 0xCF, 0x48, 0x89, 0xD6};
  b.append(args, sizeof args);
  b.put(0xE8);
  b.put32(uint32_t(0u - (t + 110u)));
  saves(0x10);
  static const uint8_t tail[10] = {0x48, 0x81, 0xC4, 0xA8, 0x00, 0x00, 0x00, 0x5F, 0x5E, 0xC3};
  b.append(tail, sizeof tail);
}

bool BinX64F64::disp(uint64_t bytes, uint32_t* out)
{
  if (jitDisplacement(bytes, out)) return true;
  unsupported = 1;
  return false;
}

unsigned BinX64F64::loadBankPointer(int table, uint32_t bank)
{
  return jitBankPointer(code, bankRegs, table, bank);
}

// Per-lane cells: a whole vector (kinds 11, 12) at 32 x slot; every other
// cell, and every cell of kind 20, 8 bytes (kind 12: 4) at its index,
// broadcast on load.
void BinX64F64::emitLoad(unsigned r, uint64_t slot, uint32_t bank)
{
  uint32_t off;
  if (!disp(cellBytes(bank) * slot, &off)) return;
  const unsigned p = loadBankPointer(0, bank);
  if (cellBytes(bank) == 32) check(vexLoad(code, kVmovupdLoad, r, p, off));
  else check(vexLoad(code, fp(kVbroadcastsdLoad, kVbroadcastssLoad), r, p, off));
}

void BinX64F64::emitStore(unsigned r, uint64_t slot, uint32_t bank)
{
  uint32_t off;
  if (!disp(cellBytes(bank) * slot, &off)) return;
  const unsigned p = loadBankPointer(0, bank);
  if (cellBytes(bank) == 32) check(vexStore(code, kVmovupdStore, p, off, r));
  else check(vexStore(code, fp(kVmovsdStore, kVmovssStore), p, off, r));
}

void BinX64F64::emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  uint32_t off;
  if (!disp(adjointCellBytes(bank) * slot, &off)) return;
  const unsigned p = loadBankPointer(1, bank);
  VexOp op = scalar ? kVbroadcastsdLoad : f32 ? kVmovssLoad : kVmovsdLoad;
  if (adjointCellBytes(bank) == 32) op = kVmovupdLoad;
  check(vexLoad(code, op, r, p, off));
}

// The lane sum of a non-per-lane adjoint: (l0 + l2) + (l1 + l3) in kind 11,
// ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)) in kind 12.
void BinX64F64::emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  uint32_t off;
  if (!disp(adjointCellBytes(bank) * slot, &off)) return;
  const unsigned p = loadBankPointer(1, bank);
  if (adjointCellBytes(bank) == 32) {
    check(vexStore(code, kVmovupdStore, p, off, r));
    return;
  }
  if (!scalar) {
    check(vexMRI(code, kVextractf128, 15, r, 1));
    if (f32) {
      rvm(kVaddpsX, r, r, 15);
      rvm(kVmovhlps, 15, r, r);
      rvm(kVaddpsX, r, r, 15);
      rvm(kVhaddpsX, r, r, r);
    } else {
      rvm(kVaddpdX, r, r, 15);
      rvm(kVhaddpdX, r, r, r);
    }
  }
  check(vexStore(code, fp(kVmovsdStore, kVmovssStore), p, off, r));
}

// Bank 0 and the frozen banks: 8-byte cells. Kind 12 reads a number as the
// cell narrowed to float, an integer as its low 32 bits.
void BinX64F64::emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer)
{
  uint32_t off;
  if (!disp(8 * slot, &off)) return;
  const unsigned p = loadBankPointer(0, bank);
  if (!f32) {
    check(vexLoad(code, kVbroadcastsdLoad, r, p, off));
  } else if (integer) {
    check(vexLoad(code, kVpbroadcastdLoad, r, p, off));
  } else {
    check(vexLoad(code, kVmovsdLoad, r, p, off));
    rvm(kVcvtsd2ss, r, r, r);
    rm(kVbroadcastss, r, r);
  }
}

// LIVE bool banks hold bytes 0/1 (one per lane); a bool of bank 0 or a frozen
// bank is its 64-bit cell, true when the number is not 0.0, a NaN included.
void BinX64F64::emitLoadBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  uint32_t off;
  if (bankHoldsBytes(bank) && bankIsPerLane(bank) && !scalar) {
    if (!disp((f32 ? 8 : 4) * slot, &off)) return;
    check(vexLoad(code, fp(kVpmovzxbqLoad, kVpmovzxbdLoad), m, p, off));
    rvm(kVpxor, 15, 15, 15);
    rvm(fp(kVpcmpgtq, kVpcmpgtd), m, m, 15);
    return;
  }
  if (bankHoldsBytes(bank)) {
    if (!disp(slot, &off)) return;
    gprLoadByte(code, kRax, p, off);
    gprNeg64(code, kRax);
    gprSbb64(code, kRax);
    check(vexGpr(code, kVmovqFromGpr, m, kRax));
    rm(kVpbroadcastq, m, m);
    return;
  }
  emitLoadCell(m, slot, bank);
  rvm(kVxorpd, 15, 15, 15);
  rvmi(fp(kVcmppd, kVcmpps), m, m, 15, 4);
}

// Bools are stored as one byte 0 or 1 per lane (per-lane banks of kind 11)
// or the byte of lane 0.
void BinX64F64::emitStoreBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  uint32_t off;
  if (!bankIsPerLane(bank) || scalar) {
    if (!disp(slot, &off)) return;
    check(vexGpr(code, kVmovqToGpr, m, kRax));
    gprAndImm32(code, kRax, 1);
    gprStoreByte(code, p, off, kRax);
    return;
  }
  if (!f32) {
    if (!disp(4 * slot, &off)) return;
    check(vexGpr(code, kVmovmskpd, m, kRax));
    gprImulImm32(code, kRax, 0x00204081u);
    gprAndImm32(code, kRax, 0x01010101u);
    gprStore32(code, p, off, kRax);
    return;
  }
  // Kind 12: lanes 0-3 into the first four bytes, lanes 4-7 into the next.
  if (!disp(8 * slot + 4, &off)) return;
  for (int half = 0; half < 2; ++half) {
    check(vexGpr(code, kVmovmskps, m, kRax));
    if (half) gprShrImm(code, kRax, 4);
    else gprAndImm32(code, kRax, 0x0F);
    gprImulImm32(code, kRax, 0x00204081u);
    gprAndImm32(code, kRax, 0x01010101u);
    gprStore32(code, p, uint32_t(8 * slot + 4 * uint64_t(half)), kRax);
  }
}

void BinX64F64::emitInt64(unsigned r, uint64_t value)
{
  gprMovImm64(code, kRax, value);
  check(vexGpr(code, kVmovqFromGpr, r, kRax));
  rm(kVpbroadcastq, r, r);
}

void BinX64F64::emitInt32(unsigned r, uint32_t value)
{
  gprMovImm32(code, kRax, value);
  check(vexGpr(code, kVmovdFromGpr, r, kRax));
  rm(kVpbroadcastd, r, r);
}

void BinX64F64::emitImmediate(unsigned r, double c)
{
  if (!f32) {
    emitInt64(r, bitsOf(c));
    return;
  }
  const float x = narrowToFloat(c);
  uint32_t u;
  std::memcpy(&u, &x, 4);
  emitInt32(r, u);
}

// Kind 12: the low 32 bits of the integer.
void BinX64F64::emitImmediateInt(unsigned r, long long c)
{
  if (f32) emitInt32(r, uint32_t(uint64_t(c)));
  else emitInt64(r, uint64_t(c));
}

void BinX64F64::emitMaskConst(unsigned m, int truth)
{
  if (truth) rvm(kVpcmpeqd, m, m, m);
  else rvm(kVxorpd, m, m, m);
}

// ymm15 = 0x7FFF...F in every lane (all ones shifted right once).
void BinX64F64::emitAbsMask15()
{
  rvm(kVpcmpeqd, 15, 15, 15);
  vmi(fp(kVpsrlq, kVpsrld), 15, 15, 1);
}

void BinX64F64::emitNeg(unsigned d, unsigned a)
{
  rvm(kVpcmpeqd, 15, 15, 15);
  vmi(fp(kVpsllq, kVpslld), 15, 15, f32 ? 31 : 63);
  rvm(fp(kVxorpd, kVxorps), d, a, 15);
}

void BinX64F64::emitAbs(unsigned d, unsigned a)
{
  emitAbsMask15();
  rvm(fp(kVandpd, kVandps), d, a, 15);
}

void BinX64F64::emitFma(unsigned d, unsigned x, unsigned y, unsigned acc)
{
  const VexOp f231 = fp(kVfmadd231pd, kVfmadd231ps), f132 = fp(kVfmadd132pd, kVfmadd132ps);
  if (d == acc) {
    rvm(f231, d, x, y);
  } else if (d == x) {
    rvm(f132, d, acc, y);
  } else if (d == y) {
    rvm(f132, d, acc, x);
  } else {
    rm(kVmovapd, d, acc);
    rvm(f231, d, x, y);
  }
}

void BinX64F64::emitDiv(unsigned d, unsigned a, unsigned b)
{
  // Kind 12 has no divide-free division: under the switch its dividing
  // kernels stay on the interpreter (emitDivFree refuses them).
  if (divlessEnabled()) emitDivFree(d, a, b);
  else rvm(fp(kVdivpd, kVdivps), d, a, b);
}

// |a| < inf (ordered: false for NaN) and |a| == inf.
void BinX64F64::emitIsFinite(unsigned m, unsigned a)
{
  emitAbsMask15();
  rvm(kVandpd, 15, a, 15);
  if (f32) emitInt32(0, 0x7F800000u);
  else emitInt64(0, 0x7FF0000000000000ull);
  rvmi(fp(kVcmppd, kVcmpps), m, 15, 0, 17);
}

void BinX64F64::emitIsInf(unsigned m, unsigned a)
{
  emitAbsMask15();
  rvm(kVandpd, 15, a, 15);
  if (f32) emitInt32(0, 0x7F800000u);
  else emitInt64(0, 0x7FF0000000000000ull);
  rvmi(fp(kVcmppd, kVcmpps), m, 15, 0, 0);
}

void BinX64F64::emitMaskNot(unsigned d, unsigned a)
{
  rvm(kVpcmpeqd, 15, 15, 15);
  rvm(kVxorpd, d, a, 15);
}

void BinX64F64::emitSelect(unsigned d, unsigned m, unsigned x, unsigned y)
{
  rvmx(fp(kVblendvpd, kVblendvps), d, y, x, m);
}

// AVX2 has no 64-bit multiply: lo(a)lo(b) + ((hi(a)lo(b) + hi(b)lo(a)) << 32).
void BinX64F64::emitIntMul(unsigned d, unsigned a, unsigned b)
{
  if (f32) {
    rvm(kVpmulld, d, a, b);
    return;
  }
  vmi(kVpsrlq, 15, a, 32);
  rvm(kVpmuludq, 15, 15, b);
  vmi(kVpsrlq, 0, b, 32);
  rvm(kVpmuludq, 0, 0, a);
  rvm(kVpaddq, 15, 15, 0);
  vmi(kVpsllq, 15, 15, 32);
  rvm(kVpmuludq, 0, a, b);
  rvm(kVpaddq, d, 15, 0);
}

// Signed 64-bit lanes to doubles with one rounding: hi x 2^32 - 2^52 and
// 2^52 + lo are exact, their sum is the only rounded step.
void BinX64F64::emitIntToDouble(unsigned d, unsigned a)
{
  if (f32) {
    rm(kVcvtdq2ps, d, a);
    return;
  }
  emitInt64(15, 0x4330000000000000ull);
  rvmi(kVpblendd, 15, 15, a, 0x55);
  vmi(kVpsrlq, 0, a, 32);
  emitInt64(d, 0x4530000080000000ull);
  rvm(kVpxor, 0, 0, d);
  emitInt64(d, 0x4530000080100000ull);
  rvm(kVsubpd, 0, 0, d);
  rvm(kVaddpd, d, 0, 15);
}

// The doubles of ymm15 to 64-bit integers lane by lane (the scalar
// conversion, truncating: INT64_MIN for NaN and everything outside
// [-2^63, 2^63), as the interpreter's truncation). ymm15 is kept; ymm0, rax
// and rcx are clobbered.
void BinX64F64::emitConvertLanes15(unsigned d)
{
  check(vexGpr(code, kVcvttsd2si, 15, kRax));
  check(vexGpr(code, kVmovqFromGpr, d, kRax));
  rmi(kVpermilpd, 0, 15, 1);
  check(vexGpr(code, kVcvttsd2si, 0, kRax));
  check(vexRVGprI(code, kVpinsrq, d, d, kRax, 1));
  check(vexMRI(code, kVextractf128, 0, 15, 1));
  check(vexGpr(code, kVcvttsd2si, 0, kRax));
  rmi(kVpermilpd, 0, 0, 1);
  check(vexGpr(code, kVcvttsd2si, 0, kRcx));
  check(vexGpr(code, kVmovqFromGpr, 0, kRax));
  check(vexRVGprI(code, kVpinsrq, 0, 0, kRcx, 1));
  check(vexRVXI(code, kVinserti128, d, d, 0, 1));
}

// Kind 12: toward zero inside [-2^31, 2^31), INT32_MIN elsewhere and for NaN,
// as the conversion gives it.
void BinX64F64::emitIntTrunc(unsigned d, unsigned a)
{
  if (f32) {
    rm(kVcvttps2dq, d, a);
    return;
  }
  rm(kVmovapd, 15, a);
  emitConvertLanes15(d);
}

// Half away from zero: t = trunc(a) and the fraction a - t are exact, and
// trunc(2 (a - t)) is the step away from zero (+-1 from a half up, else 0),
// so t + trunc(2 (a - t)) is the rounded value without a double rounding.
// Infinities keep their value (their fraction is NaN), NaN becomes 0.0; after
// the conversion the lanes at 2^63 and up turn INT64_MIN into INT64_MAX.
void BinX64F64::emitIntRound(unsigned d, unsigned a)
{
  if (f32) {
    // Upper four floats through ymm1, lower four through ymm15: the
    // segment compiler's file for this op starts at ymm2.
    if (d < 2 || d == 15 || a < 2 || a == 15) {
      unsupported = 1;
      return;
    }
    check(vexMRI(code, kVextractf128, 1, a, 1));
    rm(kVcvtps2pd, 1, 1);
    emitRoundHalfF32(1, 1, 0, 15);
    rm(kVcvtps2pd, 15, a);
    emitRoundHalfF32(15, 15, 0, d);
    check(vexRVXI(code, kVinserti128, d, 15, 1, 1));
    return;
  }
  rmi(kVroundpd, 15, a, 11);
  rvm(kVsubpd, 0, a, 15);
  rvm(kVaddpd, 0, 0, 0);
  rmi(kVroundpd, 0, 0, 11);
  rvm(kVaddpd, 15, 15, 0);
  rvmi(kVcmppd, 0, 0, 0, 3);
  rvmx(kVblendvpd, 15, 15, a, 0);
  rvmi(kVcmppd, 0, a, a, 3);
  rvm(kVpandn, 15, 0, 15);
  emitConvertLanes15(d);
  emitInt64(0, 0x43E0000000000000ull);
  rvmi(kVcmppd, 0, 15, 0, 29);
  rvm(kVpxor, d, d, 0);
}

// Four floats widened to doubles in ymm_x, rounded half away from zero to
// 64 bits with the interpreter's saturation, into xmm_out as the low 32 bits
// of each integer: NaN gives 0, 2^63 and up the low bits of INT64_MAX (those
// of -1), -2^63 and below those of INT64_MIN (0). Every step is exact: the
// rounded r is reduced by the nearest multiple q of 2^32 to r - q 2^32 in
// [-2^31, 2^31], which the 32-bit conversion takes to r's low 32 bits (2^31
// to its indefinite value 0x80000000, the right bits). ymm_x, ymm_t1 and
// ymm_t2 are clobbered, and rax.
void BinX64F64::emitRoundHalfF32(unsigned out, unsigned x, unsigned t1, unsigned t2)
{
  emitInt64(t1, 0x43E0000000000000ull);  // 2^63
  rvmi(kVcmppd, t2, x, t1, 29);
  rvmi(kVcmppd, t1, x, t1, 17);
  rvm(kVandpd, x, x, t1);
  emitInt64(t1, bitsOf(-1.0));
  rvmx(kVblendvpd, x, x, t1, t2);
  emitInt64(t1, 0xC3E0000000000000ull);  // -2^63
  rvmi(kVcmppd, t1, x, t1, 30);
  rvm(kVandpd, x, x, t1);
  rmi(kVroundpd, t1, x, 11);
  rvm(kVsubpd, x, x, t1);
  rvm(kVaddpd, x, x, x);
  rmi(kVroundpd, x, x, 11);
  rvm(kVaddpd, x, t1, x);
  emitInt64(t1, 0x3DF0000000000000ull);  // 2^-32
  rvm(kVmulpd, t1, x, t1);
  rmi(kVroundpd, t1, t1, 8);
  emitInt64(t2, 0xC1F0000000000000ull);  // -2^32
  rvm(kVfmadd231pd, x, t1, t2);
  rm(kVcvttpd2dq, out, x);
}

// ---------------------------------------------------------------------------
// Table lookups (kinds 11 and 20). Scratch: ymm0-ymm5 and ymm15.
// ---------------------------------------------------------------------------

void BinX64F64::emitSourceLoad(unsigned r, const ListSource& e)
{
  if (!e.isSlot) {
    emitLoadCell(r, e.poolPosition, 0);
    return;
  }
  emitLoad(r, e.slot, e.bank);
}

// The index clamped into [0, max(n - 1, 0)], into ymm15.
void BinX64F64::emitClampIndex(unsigned index, long long n)
{
  const long long top = n < 2 ? 0 : n - 1;
  rvm(kVpxor, 0, 0, 0);
  rvm(kVpcmpgtq, 1, 0, index);
  rvm(kVpandn, 15, 1, index);
  emitInt64(0, uint64_t(top));
  rvm(kVpcmpgtq, 1, 15, 0);
  rvmx(kVblendvpd, 15, 15, 0, 1);
}

// The entry checks of the table emitters: a stride other than 1 or 2 or a
// start beyond 2^28 refuses the segment; an empty table reads nothing and
// yields 0. True when nothing more is to be emitted.
bool BinX64F64::tableHandled(unsigned d, uint64_t first, long long stride, long long n)
{
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return true;
  }
  if (n >= 1) return false;
  rvm(kVpxor, d, d, d);
  return true;
}

// Lookups run lane by lane as the interpreter runs them, in general
// registers: the clamped index (or each round of the bisection) and one load
// of the element read, with no gather and no pass over the elements no lane
// reads. rax, rcx and rdx are clobbered; four lanes also use xmm0-xmm2.

// The index of lane 0 clamped into [0, max(n - 1, 0)], into rax.
void BinX64F64::emitOneLaneIndex(unsigned index, long long n)
{
  check(vexGpr(code, kVmovqToGpr, index, kRax));
  gprXor32(code, kRcx, kRcx);
  gprCmp64(code, kRax, kRcx);
  gprCmov64(code, kJumpLess, kRax, kRcx);
  gprMovImm64(code, kRcx, uint64_t(n < 2 ? 0 : n - 1));
  gprCmp64(code, kRax, kRcx);
  gprCmov64(code, kJumpGreater, kRax, kRcx);
}

// The interpreter's bisection over n elements of `stride` words (1, 2 or
// 4) at [p + off], for one or two lanes at once (their rounds interleaved,
// so that the two chains of loads overlap): each lane's lo, hi and mid
// registers count words and its key sits in the low lane of an xmm
// register. A round takes mid = (lo + hi) / 2; an element less than the key
// (an ordered compare, as cmppd's predicate 17) moves lo past mid, any
// other moves hi to mid. The first bitLength(n) - 1 rounds find lo below hi
// on every path (a range of m elements keeps at least ceil(m / 2) - 1), so
// only the last round asks, lane by lane, whether the range is empty.
void BinX64F64::emitSearchRounds(const SearchLane* lanes, unsigned count, unsigned p, unsigned stride,
                                 long long n)
{
  auto round = [&](const SearchLane& s) {
    gprLea64(code, s.mid, s.lo, s.hi, 0, 0);
    gprShr64Imm(code, s.mid, 1);
    if (stride > 1) gprAndImm32(code, s.mid, ~uint32_t(stride - 1));
    check(vexLoadIndexed(code, kVucomisd, s.key, p, s.mid, 3, s.off));
    gprCmov64(code, kJumpBelowOrEqual, s.hi, s.mid);
    gprLea64(code, s.mid, s.mid, 4, 0, stride);
    gprCmov64(code, kJumpAbove, s.lo, s.mid);
  };
  for (unsigned i = 0; i < count; ++i) {
    gprXor32(code, lanes[i].lo, lanes[i].lo);
    gprMovImm64(code, lanes[i].hi, uint64_t(n) * stride);
  }
  const int rounds = bitLength((unsigned long long)n);
  for (int r = 1; r < rounds; ++r)
    for (unsigned i = 0; i < count; ++i) round(lanes[i]);
  for (unsigned i = 0; i < count; ++i) {
    gprCmp64(code, lanes[i].lo, lanes[i].hi);
    const uint64_t done = gprJccRel32(code, kJumpNotCarry, 0);
    round(lanes[i]);
    gprPatchRel32(code, done, code.length);
    if (stride > 1) gprShr64Imm(code, lanes[i].lo, uint8_t(stride == 2 ? 1 : 2));
  }
}

// Lane l of the integers in ymm15 into rax (lanes 2 and 3 through xmm1).
void BinX64F64::emitLaneIndex(unsigned l)
{
  if (l == 2) check(vexMRI(code, kVextractf128, 1, 15, 1));
  const unsigned from = l < 2 ? 15 : 1;
  if (l % 2 == 0) check(vexGpr(code, kVmovqToGpr, from, kRax));
  else check(vexGprI(code, kVpextrq, kRax, from, 1));
}

// The 64 bits of general register g into lane l of d: lanes 0 and 1 gather
// in xmm0, lanes 2 and 3 in xmm2, and the last lane joins the halves.
void BinX64F64::emitLaneResult(unsigned d, unsigned l, unsigned g)
{
  const unsigned half = l < 2 ? 0 : 2;
  if (l % 2 == 0) check(vexGpr(code, kVmovqFromGpr, half, g));
  else check(vexRVGprI(code, kVpinsrq, half, half, g, 1));
  if (l == 3) check(vexRVXI(code, kVinserti128, d, 0, 2, 1));
}

// The interpreter's bisection in every lane: one lane's result broadcast;
// four lanes searched two at a time, the second of a pair in the bank
// pointer registers other than p (the cache forgets them afterwards), the
// keys of lanes 1, 2 and 3 moved into the low lanes of xmm1, xmm3 and xmm4;
// with elements of 4 words (per-lane cells) lane l reads the word l of each.
void BinX64F64::emitSearchInLanes(unsigned d, unsigned p, uint32_t off, unsigned stride, long long n, unsigned x)
{
  const uint32_t laneStep = stride == 4 ? 8 : 0;
  if (scalar) {
    const SearchLane one = {kRcx, kRdx, kRax, x, off};
    emitSearchRounds(&one, 1, p, stride, n);
    check(vexGpr(code, kVmovqFromGpr, d, kRcx));
    rm(kVpbroadcastq, d, d);
    return;
  }
  unsigned spare[3], k = 0;
  for (unsigned r = kR8; r < kR8 + 4; ++r)
    if (r != p) spare[k++] = r;
  rmi(kVpermilpd, 1, x, 1);
  check(vexMRI(code, kVextractf128, 3, x, 1));
  rmi(kVpermilpd, 4, 3, 1);
  const unsigned keys[4] = {x, 1, 3, 4};
  for (unsigned l = 0; l < 4; l += 2) {
    const SearchLane pair[2] = {{kRcx, kRdx, kRax, keys[l], off + laneStep * l},
                                {spare[0], spare[1], spare[2], keys[l + 1], off + laneStep * (l + 1)}};
    emitSearchRounds(pair, 2, p, stride, n);
    emitLaneResult(d, l, kRcx);
    emitLaneResult(d, l + 1, spare[0]);
  }
  bankRegs.reset();
}

// Element `index` of a list into d, read lane by lane as the interpreter
// reads it: consecutive slots of one bank are one table; any other list
// reads each lane's slot word from the constant pool (the words of the
// elements 1 or 2 apart, and in a list of pairs the constant beside a word
// that is not LIVE). The slots must be all per-lane cells or all shared ones.
// Four lanes read so only from lists long enough for their loads to cost
// less than the compare and blend per element of the chain. False when the
// list has neither layout, or is too short.
bool BinX64F64::emitListGetInLanes(unsigned d, const ListSource* list, long long n, unsigned index)
{
  if (!scalar && n < kLaneReadsFrom) return false;
  bool fold = list[0].isSlot, constants = false;
  for (long long i = 1; i < n && fold; ++i)
    fold = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  auto wordAt = [&](long long i) { return list[i].isSlot ? list[i].poolPosition : list[i].poolPosition - 1; };
  const uint64_t stride = fold ? 1 : n > 1 ? wordAt(1) - wordAt(0) : 1;
  unsigned cell = 0;
  for (long long i = 0; i < n; ++i) {
    if (!list[i].isSlot) {
      constants = true;
      if (stride != 2) return false;
    } else {
      if (cell && cellBytes(list[i].bank) != cell) return false;
      cell = cellBytes(list[i].bank);
      if (list[i].slot >= (uint64_t(1) << 26)) return false;
    }
    if (!fold && wordAt(i) != wordAt(0) + stride * uint64_t(i)) return false;
  }
  if (stride != 1 && stride != 2) return false;
  uint32_t off;
  if (!disp(fold ? cell * list[0].slot + 24 : 8 * (wordAt(0) + 1), &off)) return true;
  off = uint32_t(fold ? cell * list[0].slot : 8 * wordAt(0));
  const unsigned p = loadBankPointer(0, fold ? list[0].bank : 0);
  const unsigned lanes = scalar ? 1 : 4;
  if (!scalar) emitClampIndex(index, n);
  for (unsigned l = 0; l < lanes; ++l) {
    const uint32_t laneBytes = cell == 32 ? 8 * l : 0;
    if (scalar) emitOneLaneIndex(index, n);
    else emitLaneIndex(l);
    if (fold) {
      if (cell == 32) gprShl64Imm(code, kRax, 2);
      gprLea64(code, kRdx, p, kRax, 3, off + laneBytes);
    } else {
      if (stride == 2) gprLea64(code, kRax, kRax, kRax, 0, 0);
      gprLoad64Indexed8(code, kRcx, p, kRax, off);
      gprMov64(code, kRdx, kRcx);
      gprAndImm32(code, kRdx, 15);
      if (cell == 32) gprAndImm32(code, kRcx, 0xFFFFFFF0u);
      else gprShr64Imm(code, kRcx, 4);
      if (constants) {
        gprLea64(code, kRax, p, kRax, 3, off + 8);
        gprTestImm32(code, kRdx, 1);
      }
      gprLoad64Indexed8(code, kRdx, kRdi, kRdx, 0);
      gprLea64(code, kRdx, kRdx, kRcx, cell == 32 ? 1 : 3, laneBytes);
      if (constants) gprCmov64(code, kJumpZero, kRdx, kRax);
    }
    if (scalar) {
      check(vexLoad(code, kVbroadcastsdLoad, d, kRdx, 0));
      return true;
    }
    gprLoad64(code, kRax, kRdx, 0);
    emitLaneResult(d, l, kRax);
  }
  return true;
}

void BinX64F64::emitArrayGet(unsigned d, uint64_t first, long long stride, long long n, unsigned index)
{
  if (tableHandled(d, first, stride, n)) return;
  if (scalar) {
    emitOneLaneIndex(index, n);
    if (stride == 2) gprLea64(code, kRax, kRax, kRax, 0, 0);
    check(vexLoadIndexed(code, kVbroadcastsdLoad, d, loadBankPointer(0, 0), kRax, 3, uint32_t(8 * first)));
    return;
  }
  emitClampIndex(index, n);
  if (stride == 2) rvm(kVpaddq, 15, 15, 15);
  const unsigned p = loadBankPointer(0, 0);
  for (unsigned l = 0; l < 4; ++l) {
    emitLaneIndex(l);
    gprLoad64Indexed8(code, kRax, p, kRax, uint32_t(8 * first));
    emitLaneResult(d, l, kRax);
  }
}

void BinX64F64::emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  if (emitListGetInLanes(d, list, n, index)) return;
  emitClampIndex(index, n);
  emitSourceLoad(d, list[0]);
  for (long long i = 1; i < n; ++i) {
    emitInt64(0, uint64_t(i));
    rvm(kVpcmpeqq, 0, 15, 0);
    emitSourceLoad(1, list[i]);
    rvmx(kVblendvpd, d, d, 1, 0);
  }
}

// A bisection round: mid = (lo + hi) / 2 into ymm1 (lo in ymm15, hi in
// ymm0), then the caller's read of the element at mid into ymm2, then the
// step: lanes whose element is less than x move lo to mid + 1, the other
// active lanes (hi > lo) move hi to mid.
void BinX64F64::emitSearchMid()
{
  rvm(kVpaddq, 1, 15, 0);
  vmi(kVpsrlq, 1, 1, 1);
}

void BinX64F64::emitSearchStep(unsigned x)
{
  rvm(kVpcmpgtq, 3, 0, 15);
  rvmi(kVcmppd, 2, 2, x, 17);
  rvm(kVpand, 2, 2, 3);
  rvm(kVpandn, 3, 2, 3);
  rvmx(kVblendvpd, 0, 0, 1, 3);
  rvm(kVpsubq, 1, 1, 2);
  rvmx(kVblendvpd, 15, 15, 1, 2);
}

void BinX64F64::emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x)
{
  if (tableHandled(d, first, stride, n)) return;
  emitSearchInLanes(d, loadBankPointer(0, 0), uint32_t(8 * first), unsigned(stride), n, x);
}

// A list of consecutive slots of one bank is searched as a table in that
// bank; any other list of at most 8 sources picks the element at mid by a
// chain of compares and blends.
void BinX64F64::emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  bool fold = list[0].isSlot;
  for (long long i = 1; i < n && fold; ++i)
    fold = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  const bool perLane = fold && cellBytes(list[0].bank) == 32;
  if ((fold && list[0].slot >= (uint64_t(1) << (perLane ? 26 : 28))) || (!fold && n > 8)) {
    unsupported = 1;
    return;
  }
  if (fold) {
    // A per-lane element k of lane l: the word 4 k + l of the bank's cells.
    emitSearchInLanes(d, loadBankPointer(0, list[0].bank), uint32_t((perLane ? 32u : 8u) * list[0].slot),
                      perLane ? 4 : 1, n, x);
    return;
  }
  rvm(kVpxor, 15, 15, 15);
  emitInt64(0, uint64_t(n));
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    emitSearchMid();
    emitSourceLoad(2, list[0]);
    for (long long j = 1; j < n; ++j) {
      emitInt64(3, uint64_t(j));
      rvm(kVpcmpeqq, 3, 1, 3);
      emitSourceLoad(4, list[j]);
      rvmx(kVblendvpd, 2, 2, 4, 3);
    }
    emitSearchStep(x);
  }
  rm(kVmovapd, d, 15);
}

}  // namespace processor
}  // namespace vorxNG
