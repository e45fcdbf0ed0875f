#include "compile/bits_of.h"
#include "backends/avx512jit/avx512jit_processor.h"

#include <cstdio>
#include <cstring>

#include "backends/x64jit/jit_bank_pointers.h"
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

BinX64Avx512F64::BinX64Avx512F64(uint8_t kind)
    : unsupported(0), f32(uint8_t(kind == 25)), reverseMode(0), bases{}
{
  name[0] = 0;
  bankRegs.reset();
}

void BinX64Avx512F64::beginKernel(const char* kernelName, unsigned, unsigned, unsigned)
{
  std::snprintf(name, sizeof name, "%s", kernelName ? kernelName : "");
  bankRegs.reset();
}

void BinX64Avx512F64::endKernel()
{
  check(vexNone(code, kVzeroupper));
  gprRet(code);
  if (code.failed) unsupported = 1;
}

CompiledKernel BinX64Avx512F64::takeKernel()
{
  CompiledKernel k;
  k.kind = KernelKind(f32 ? 25 : 19);
  std::snprintf(k.name, sizeof k.name, "%s", name);
  k.code = code.take(&k.codeLength);
  name[0] = 0;
  return k;
}

bool BinX64Avx512F64::disp(uint64_t bytes, uint32_t* out)
{
  if (jitDisplacement(bytes, out)) return true;
  unsupported = 1;
  return false;
}

unsigned BinX64Avx512F64::loadBankPointer(int table, uint32_t bank)
{
  return jitBankPointer(code, bankRegs, table, bank);
}

// Per-lane cells: one 64-byte row per slot; scalar cells of LIVE banks 8
// bytes (f32: 4), broadcast on load, lane 0 on store. A scalar adjoint is
// loaded into lane 0, the other lanes zero. Values (table 0) and adjoints
// (table 1) each follow their own layout.
void BinX64Avx512F64::emitCell(int table, bool toMemory, unsigned r, uint64_t slot, uint32_t bank,
                               EvexOp scalarForm)
{
  const unsigned p = loadBankPointer(table, bank);
  const bool perLane = table == 0 ? bankIsPerLane(bank) : adjointTableIsPerLane(bank);
  uint32_t off;
  if (!disp((perLane ? 64 : f32 ? 4 : 8) * slot, &off)) return;
  if (toMemory) store(perLane ? kEvMovupdStore : scalarForm, p, off, r);
  else load(perLane ? kEvMovupdLoad : scalarForm, r, p, off);
}

void BinX64Avx512F64::emitLoad(unsigned r, uint64_t slot, uint32_t bank)
{
  emitCell(0, false, r, slot, bank, f32 ? kEvBroadcastssLoad : kEvBroadcastsdLoad);
}

void BinX64Avx512F64::emitStore(unsigned r, uint64_t slot, uint32_t bank)
{
  emitCell(0, true, r, slot, bank, f32 ? kEvMovssStore : kEvMovsdStore);
}

void BinX64Avx512F64::emitLoadAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  emitCell(1, false, r, slot, bank, f32 ? kEvMovssLoad : kEvMovsdLoad);
}

// A scalar adjoint cell receives the sum of the lanes, formed in place in r
// (its upper lanes are lost) with zmm15 as scratch.
void BinX64Avx512F64::emitStoreAdjoint(unsigned r, uint64_t slot, uint32_t bank)
{
  if (adjointTableIsPerLane(bank)) {
    emitCell(1, true, r, slot, bank, kEvMovupdStore);
    return;
  }
  const unsigned p = loadBankPointer(1, bank);
  uint32_t off;
  if (!disp((f32 ? 4 : 8) * slot, &off)) return;
  check(evexMRI(code, kEvExtractf64x4, 15, r, 1));
  rvm(f32 ? kEvAddpsY : kEvAddpdY, r, r, 15);
  check(evexMRI(code, kEvExtractf32x4, 15, r, 1));
  rvm(f32 ? kEvAddpsX : kEvAddpdX, r, r, 15);
  if (!f32) {
    rvmi(kEvShufpdX, 15, r, r, 1);
    rvm(kEvAddsd, r, r, 15);
    store(kEvMovsdStore, p, off, r);
  } else {
    rvm(kEvMovhlps, 15, r, r);
    rvm(kEvAddpsX, r, r, 15);
    rm(kEvMovshdup, 15, r);
    rvm(kEvAddss, r, r, 15);
    store(kEvMovssStore, p, off, r);
  }
}

// Bank 0 and the frozen banks hold 64-bit cells in every kind: a number of an
// f32 kernel is the cell narrowed to float, an integer its low 32 bits.
void BinX64Avx512F64::emitLoadCell(unsigned r, uint64_t slot, uint32_t bank, bool integer)
{
  const unsigned p = loadBankPointer(0, bank);
  uint32_t off;
  if (!disp(8 * slot, &off)) return;
  if (!f32) {
    load(kEvBroadcastsdLoad, r, p, off);
  } else if (integer) {
    load(kEvPbroadcastdLoad, r, p, off);
  } else {
    check(evexRVLoad(code, kEvCvtsd2ssLoad, r, r, p, off));
    rm(kEvBroadcastss, r, r);
  }
}

// LIVE bool banks hold bytes 0/1; a bool of bank 0 or a frozen bank is its
// 64-bit cell, true when the number (narrowed in f32 kernels) is not 0.0,
// a NaN included.
void BinX64Avx512F64::emitLoadBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  const unsigned t = temp();
  uint32_t off;
  if (bankHoldsBytes(bank) && bankIsPerLane(bank)) {
    if (!disp((f32 ? 16 : 8) * slot, &off)) return;
    load(f32 ? kEvPmovzxbdLoad : kEvPmovzxbqLoad, t, p, off);
    rvm(f32 ? kEvPtestmd : kEvPtestmq, m, t, t);
    return;
  }
  if (bankHoldsBytes(bank)) {
    if (!disp(slot, &off)) return;
    gprLoadByte(code, kRax, p, off);
    gprNeg64(code, kRax);
    gprSbb64(code, kRax);
    rm(kKmovwFromGpr, m, kRax);
    return;
  }
  if (!disp(8 * slot, &off)) return;
  if (!f32) {
    load(kEvBroadcastsdLoad, t, p, off);
  } else {
    check(evexRVLoad(code, kEvCvtsd2ssLoad, t, t, p, off));
    rm(kEvBroadcastss, t, t);
  }
  // Either zero (classes 0x02 and 0x04) is false.
  rmi(f32 ? kEvFpclassps : kEvFpclasspd, m, t, 6);
  rm(kKnotw, m, m);
}

// Bools are stored as one byte 0 or 1 per lane (per-lane banks) or the byte
// of lane 0 (scalar banks).
void BinX64Avx512F64::emitStoreBool(unsigned m, uint64_t slot, uint32_t bank)
{
  const unsigned p = loadBankPointer(0, bank);
  const unsigned t = temp();
  uint32_t off;
  if (!bankIsPerLane(bank)) {
    if (!disp(slot, &off)) return;
    rm(kKmovwToGpr, kRax, m);
    gprAndImm32(code, kRax, 1);
    gprStoreByte(code, p, off, kRax);
    return;
  }
  if (!disp((f32 ? 16 : 8) * slot, &off)) return;
  emitShiftedOnes(t, false, f32 ? 31 : 63, !f32);
  EvexMods keep;
  keep.mask = uint8_t(m);
  keep.zero = 1;
  if (m == 0) unsupported = 1;
  else rm(f32 ? kEvMovdqa32 : kEvMovdqa64, t, t, keep);
  store(f32 ? kEvPmovdbStore : kEvPmovqbStore, p, off, t);
}

void BinX64Avx512F64::emitBroadcastImm64(unsigned v, uint64_t value)
{
  gprMovImm64(code, kRax, value);
  rm(kEvMovqFromGpr, v, kRax);
  rm(kEvBroadcastsd, v, v);
}

void BinX64Avx512F64::emitBroadcastImm32(unsigned v, uint32_t value)
{
  gprMovImm32(code, kRax, value);
  rm(kEvMovdFromGpr, v, kRax);
  rm(kEvBroadcastss, v, v);
}

void BinX64Avx512F64::emitImmediate(unsigned r, double c)
{
  if (f32) emitBroadcastImm32(r, bitsOf(narrowToFloat(c)));
  else emitBroadcastImm64(r, bitsOf(c));
}

void BinX64Avx512F64::emitImmediateInt(unsigned r, long long c)
{
  if (f32) emitBroadcastImm32(r, uint32_t(uint64_t(c)));
  else emitBroadcastImm64(r, uint64_t(c));
}

void BinX64Avx512F64::emitMaskConst(unsigned m, int truth) { rvm(truth ? kKxnorw : kKxorw, m, m, m); }

void BinX64Avx512F64::emitShiftedOnes(unsigned v, bool left, uint8_t count, bool quad)
{
  rvmi(quad ? kEvPternlogq : kEvPternlogd, v, v, v, 0xFF);
  if (left) vmi(quad ? kEvPsllq : kEvPslld, v, v, count);
  else vmi(quad ? kEvPsrlq : kEvPsrld, v, v, count);
}

// The sign bit flipped (NaN, zero and infinity lanes included).
void BinX64Avx512F64::emitNeg(unsigned d, unsigned a)
{
  const unsigned t = temp();
  emitShiftedOnes(t, true, f32 ? 31 : 63, !f32);
  rvm(f32 ? kEvPxord : kEvPxorq, d, a, t);
}

void BinX64Avx512F64::emitAbs(unsigned d, unsigned a)
{
  const unsigned t = temp();
  emitShiftedOnes(t, false, 1, !f32);
  rvm(f32 ? kEvPandd : kEvPandq, d, a, t);
}

void BinX64Avx512F64::emitFma(unsigned d, unsigned x, unsigned y, unsigned acc)
{
  const EvexOp f231 = f32 ? kEvFmadd231ps : kEvFmadd231pd;
  const EvexOp f132 = f32 ? kEvFmadd132ps : kEvFmadd132pd;
  if (d == acc) {
    rvm(f231, d, x, y);
  } else if (d == x) {
    rvm(f132, d, acc, y);
  } else if (d == y) {
    rvm(f132, d, acc, x);
  } else {
    rm(kEvMovapd, d, acc);
    rvm(f231, d, x, y);
  }
}

void BinX64Avx512F64::blend(EvexOp op, unsigned d, unsigned m, unsigned x, unsigned y)
{
  // k0 in the mask field means no mask at all.
  if (m == 0 || m > 7) {
    unsupported = 1;
    return;
  }
  EvexMods mods;
  mods.mask = uint8_t(m);
  rvm(op, d, y, x, mods);
}

// Classes: 0x01 quiet NaN, 0x08 +inf, 0x10 -inf, 0x80 signalling NaN.
void BinX64Avx512F64::emitIsFinite(unsigned m, unsigned a)
{
  rmi(f32 ? kEvFpclassps : kEvFpclasspd, m, a, 0x99);
  rm(kKnotw, m, m);
}

void BinX64Avx512F64::emitIsInf(unsigned m, unsigned a) { rmi(f32 ? kEvFpclassps : kEvFpclasspd, m, a, 0x18); }

// Half away from zero in 64 bits: a + (1/2 with a's sign) rounded toward
// zero, truncated; then 0 for NaN and the largest integer from 2^63 up
// (below -2^63 the conversion already gives the smallest). Scratch: zmm0,
// zmm1, k0; d is written last, so it may be a.
void BinX64Avx512F64::emitRoundHalfAway(unsigned d, unsigned a)
{
  emitShiftedOnes(0, true, 63, true);
  rvm(kEvPandq, 1, a, 0);
  emitBroadcastImm64(0, 0x3FE0000000000000ull);
  rvm(kEvPorq, 1, 1, 0);
  EvexMods rz;
  rz.rz = 1;
  rvm(kEvAddpd, 1, a, 1, rz);
  rm(kEvCvttpd2qq, 1, 1);
  rvmi(kEvCmppd, 0, a, a, 3);
  rm(kEvPmovm2q, 0, 0);
  rvm(kEvPandnq, 1, 0, 1);
  emitBroadcastImm64(0, 0x43E0000000000000ull);
  rvmi(kEvCmppd, 0, a, 0, 29);
  rm(kEvPmovm2q, 0, 0);
  rvm(kEvPxorq, d, 1, 0);
}

// f32: the floats widened to doubles, rounded as above in two halves of
// eight, and cut to their low 32 bits. Scratch: zmm0-zmm3, k0.
void BinX64Avx512F64::emitIntRound(unsigned d, unsigned a)
{
  if (!f32) {
    emitRoundHalfAway(d, a);
    return;
  }
  rm(kEvCvtps2pd, 2, a);
  emitRoundHalfAway(2, 2);
  check(evexMR(code, kEvPmovqd, 2, 2));
  check(evexMRI(code, kEvExtractf64x4, 3, a, 1));
  rm(kEvCvtps2pd, 3, 3);
  emitRoundHalfAway(3, 3);
  check(evexMR(code, kEvPmovqd, 3, 3));
  rvmi(kEvInserti64x4, d, 2, 3, 1);
}

// ---------------------------------------------------------------------------
// Table lookups (f64 kinds). Scratch: zmm0-zmm5, k1-k3.
// ---------------------------------------------------------------------------

void BinX64Avx512F64::emitArrayElementLoad(unsigned r, const ListSource& e)
{
  uint32_t off;
  if (!e.isSlot) {
    if (!disp(8 * e.poolPosition, &off)) return;
    load(kEvBroadcastsdLoad, r, loadBankPointer(0, 0), off);
  } else if (bankIsPerLane(e.bank)) {
    if (!disp(64 * e.slot, &off)) return;
    load(kEvMovupdLoad, r, loadBankPointer(0, e.bank), off);
  } else {
    if (!disp(8 * e.slot, &off)) return;
    load(kEvBroadcastsdLoad, r, loadBankPointer(0, e.bank), off);
  }
}

// zmm0 = the index clamped into [0, n - 1].
void BinX64Avx512F64::emitClampIndex(unsigned index, long long n)
{
  rvm(kEvPxorq, 1, 1, 1);
  rvm(kEvPmaxsq, 0, index, 1);
  emitBroadcastImm64(1, uint64_t(n < 2 ? 0 : n - 1));
  rvm(kEvPminsq, 0, 0, 1);
}

void BinX64Avx512F64::emitArrayGet(unsigned d, uint64_t first, long long stride, long long n, unsigned index)
{
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    // An empty table reads nothing and yields 0.
    rvm(kEvPxorq, d, d, d);
    return;
  }
  emitClampIndex(index, n);
  if (stride == 2) rvm(kEvPaddq, 0, 0, 0);
  const unsigned p = loadBankPointer(0, 0);
  rvm(kKxnorw, 1, 0, 0);
  check(evexGather(code, kEvGatherqpd, d, 1, p, 0, uint32_t(8 * first)));
}

void BinX64Avx512F64::emitArrayGetList(unsigned d, const ListSource* list, long long n, unsigned index)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  emitClampIndex(index, n);
  emitArrayElementLoad(d, list[0]);
  EvexMods k1;
  k1.mask = 1;
  for (long long i = 1; i < n; ++i) {
    emitBroadcastImm64(1, uint64_t(i));
    rvm(kEvPcmpeqq, 1, 0, 1);
    emitArrayElementLoad(2, list[i]);
    rvm(kEvBlendmpd, d, d, 2, k1);
  }
}

// One bisection step after the element at mid is in zmm3 and the lanes
// still searching (hi > lo) in k1. lo in zmm0, hi in zmm1, mid in zmm2.
// Lanes whose element is less than x move lo to mid + 1, the others (still
// searching) move hi to mid.
void BinX64Avx512F64::emitSearchStep(unsigned x)
{
  EvexMods k2, k3;
  k2.mask = 2;
  k3.mask = 3;
  rvmi(kEvCmppd, 3, 3, x, 17);
  rvm(kKandw, 3, 3, 1);
  rvm(kKandnw, 2, 3, 1);
  rvm(kEvPblendmq, 1, 1, 2, k2);
  rvmi(kEvPternlogq, 3, 3, 3, 0xFF);
  rvm(kEvPsubq, 2, 2, 3);
  rvm(kEvPblendmq, 0, 0, 2, k3);
}

void BinX64Avx512F64::emitLowerBound(unsigned d, uint64_t first, long long stride, long long n, unsigned x)
{
  if (f32 || (stride != 1 && stride != 2) || first >= (uint64_t(1) << 28)) {
    unsupported = 1;
    return;
  }
  if (n < 1) {
    rvm(kEvPxorq, d, d, d);
    return;
  }
  const unsigned p = loadBankPointer(0, 0);
  const SearchSource::Index index = stride == 2 ? SearchSource::kPairs : SearchSource::kMid;
  emitSearch(d, n, x, {index, p, uint32_t(8 * first), nullptr});
}

// The int64 lane numbers 0-7 in v.
void BinX64Avx512F64::emitLaneIndex(unsigned v)
{
  gprMovImm64(code, kRax, 0x0706050403020100ull);
  rm(kEvMovqFromGpr, v, kRax);
  rm(kEvPmovzxbq, v, v);
}

// A list of consecutive slots of one bank is searched as a table in that
// bank; any other list of at most 8 sources picks the element at mid by a
// chain of compares and blends.
void BinX64Avx512F64::emitLowerBoundList(unsigned d, const ListSource* list, long long n, unsigned x)
{
  if (f32 || n < 1) {
    unsupported = 1;
    return;
  }
  bool run = list[0].isSlot;
  for (long long i = 1; i < n && run; ++i)
    run = list[i].isSlot && list[i].bank == list[0].bank && list[i].slot == list[0].slot + uint64_t(i);
  const bool perLane = run && bankIsPerLane(list[0].bank);
  if ((run && list[0].slot >= (uint64_t(1) << (perLane ? 25 : 28))) || (!run && n > 8)) {
    unsupported = 1;
    return;
  }
  if (!run) {
    emitSearch(d, n, x, {SearchSource::kMid, 0, 0, list});
    return;
  }
  const unsigned p = loadBankPointer(0, list[0].bank);
  const uint32_t off = uint32_t((perLane ? 64 : 8) * list[0].slot);
  emitSearch(d, n, x, {perLane ? SearchSource::kLaneColumn : SearchSource::kCopy, p, off, nullptr});
}

void BinX64Avx512F64::emitSearch(unsigned d, long long n, unsigned x, const SearchSource& s)
{
  rvm(kEvPxorq, 0, 0, 0);
  emitBroadcastImm64(1, uint64_t(n));
  if (s.index == SearchSource::kLaneColumn) emitLaneIndex(5);
  EvexMods k2;
  k2.mask = 2;
  for (int round = bitLength((unsigned long long)n); round > 0; --round) {
    rvm(kEvPaddq, 2, 0, 1);
    vmi(kEvPsrlq, 2, 2, 1);
    if (s.index == SearchSource::kPairs) rvm(kEvPaddq, 4, 2, 2);
    rvmi(kEvPcmpq, 1, 1, 0, 6);
    if (s.chain) {
      emitArrayElementLoad(3, s.chain[0]);
      for (long long j = 1; j < n; ++j) {
        emitBroadcastImm64(4, uint64_t(j));
        rvm(kEvPcmpeqq, 2, 2, 4);
        emitArrayElementLoad(5, s.chain[j]);
        rvm(kEvBlendmpd, 3, 3, 5, k2);
      }
    } else {
      if (s.index == SearchSource::kLaneColumn) {
        vmi(kEvPsllq, 4, 2, 3);
        rvm(kEvPaddq, 4, 4, 5);
      } else if (s.index == SearchSource::kCopy) {
        rm(kEvMovapd, 4, 2);
      }
      rm(kKmovw, 2, 1);
      check(evexGather(code, kEvGatherqpd, 3, 2, s.base, s.index == SearchSource::kMid ? 2 : 4, s.disp));
    }
    emitSearchStep(x);
  }
  rm(kEvMovapd, d, 0);
}

}  // namespace processor
}  // namespace vorxNG
