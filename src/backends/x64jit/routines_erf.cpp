// erf and erfc on the routine step layer: the lane-pack header's erf and
// erfc with their exponential cores, operation for operation. The mixed
// bodies compute every regime on every lane and pick by compare and blend;
// the routines first test which regimes the lanes are in and, when all are
// in one, run that regime's steps alone (register 3 is the tests' scratch).
//
// Pool rows of the erf/erfc block: 0 0.0, 1 1.0, 2 0.5, 3 2.0, 4 the sign
// bit, 5 the magnitude mask, 6 +inf, 7 the all-ones NaN, 8 the quiet NaN,
// 9 1.5 * 2^52, 10 log2 e, 11 and 12 -ln 2 in two parts, 13 the integer
// 1023, 14 -1000, 15 1/6, 16-25 the erf core's polynomial, 26-35 the erfc
// core's, 36 2.5, 37 6.0, 38 1e-8, 39 2/sqrt(pi), 40-42 1.0, 2.2 and 4.2,
// 43 27.3, 44-97 erf's coefficients (two sets), 98-193 erfc's (four sets).
#include "backends/x64jit/routines_erf.h"

#include <initializer_list>

#include "backends/x64jit/x64jit_div.h"
#include "backends/x64jit/x64jit_steps.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {
namespace X64Jit {

namespace {

using namespace stepops;

constexpr uint64_t kSign = 4;

// Register 0 := x, mask := x < pool k (or x > pool k for sel 0).
void compareX(RoutineSteps& s, uint64_t k, unsigned sel)
{
  s.load(0, S(1));
  emitCmpConstMask2(s, 0, k, sel);
}

// Slot a := mask ? slot c : slot e, then slot b := mask ? slot d : slot f.
void selectPair(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  selectPairs(s, a, b, c, d, e, f);
}

// Register 0 := slot a + slot b.
void sumOfSlots(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, S(a));
  s.load(1, S(b));
  s.op(AsmOp::Add, 0, 0, R(1));
}

// q = rint((slot hi + slot lo) log2 e) as a double, into slot q.
void expCoreQuotient(RoutineSteps& s, uint64_t hi, uint64_t lo, uint64_t q)
{
  sumOfSlots(s, hi, lo);
  s.load(1, P(10));
  s.load(2, P(9));
  s.fmaAcc(2, 0, R(1));
  s.op(AsmOp::Sub, 2, 2, P(9));
  s.store(S(q), 2);
}

// Slot t := slot q * pool k.
void qTimes(RoutineSteps& s, uint64_t q, uint64_t k, uint64_t t)
{
  s.load(2, S(q));
  s.load(1, P(k));
  s.op(AsmOp::Mul, 1, 2, R(1));
  s.store(S(t), 1);
}

// q = rint(t log2 e) for the pair t = (slot hi, slot lo) into slot q, and
// the pair (a, b) := t - q ln 2, ln 2 in two parts (pool rows 11 and 12),
// each part's product through slot tmp.
void reduceByLn2(RoutineSteps& s, uint64_t hi, uint64_t lo, uint64_t q, uint64_t tmp, uint64_t a, uint64_t b)
{
  expCoreQuotient(s, hi, lo, q);
  qTimes(s, q, 11, tmp);
  emitDdAdd2Ds(s, a, b, hi, lo, tmp);
  qTimes(s, q, 12, tmp);
  emitDdAdd2Ds(s, a, b, a, b, tmp);
}

// Slot u := the degree-9 polynomial of the cores by Estrin's scheme, its
// coefficients pool k0..k0 + 9 (highest power first), s in register 0 and
// the even powers in the slots s2, s4, s8 (register 1 holds s^2 already
// when s2 is 0).
void expCorePolynomial(RoutineSteps& s, uint64_t k0, uint64_t s2, uint64_t s4, uint64_t s8, unsigned e,
                       uint64_t u)
{
  s.load(2, P(k0 + 1));
  s.fmaAcc(2, 0, P(k0));
  s.load(3, P(k0 + 3));
  s.fmaAcc(3, 0, P(k0 + 2));
  s.load(4, P(k0 + 5));
  s.fmaAcc(4, 0, P(k0 + 4));
  unsigned sq = 1;
  if (s2) {
    s.load(5, S(s2));
    sq = 5;
  }
  s.fma(3, 3, sq, R(4));
  s.load(4, P(k0 + 7));
  s.fmaAcc(4, 0, P(k0 + 6));
  s.load(e, P(k0 + 9));
  s.fmaAcc(e, 0, P(k0 + 8));
  if (s2) s.load(5, S(s2));
  s.fma(4, 4, sq, R(e));
  s.load(5, S(s4));
  s.fma(3, 3, 5, R(4));
  s.load(5, S(s8));
  s.fma(2, 2, 5, R(3));
  s.store(S(u), 2);
}

}  // namespace

void emitErfSelectCoef(RoutineSteps& s, uint64_t a, uint64_t b)
{
  compareX(s, 36, 0);
  s.load(0, P(44 + b));
  s.load(1, P(65 + b));
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(a), 0);
}

void emitErfSelectCoefPair(RoutineSteps& s, uint64_t p)
{
  compareX(s, 36, 0);
  for (uint64_t w = 0; w < 2; ++w) {
    s.load(0, P(86 + 4 * p + w));
    s.load(1, P(88 + 4 * p + w));
    emitBlendvIntoY0(s, 0, 1);
    s.store(S(7 + w), 0);
  }
}

void emitErfcSelectConst(RoutineSteps& s, uint64_t a, uint64_t b)
{
  s.load(0, P(b + 3));
  for (uint64_t i = 3; i-- > 0;) {
    s.load(1, S(1));
    emitCmpConstMask2(s, 1, 40 + i, 1);
    s.load(1, P(b + i));
    emitBlendvIntoY0(s, 0, 1);
  }
  s.store(S(a), 0);
}

void emitFmaSlots(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  s.load(0, S(b));
  s.load(1, S(c));
  s.load(2, S(d));
  s.fma(0, 0, 1, R(2));
  s.store(S(a), 0);
}

namespace {

// The two-product of slots c and e: the product in register 2, its error in
// register 3 (c in register 0, e in register 1).
void twoProduct(RoutineSteps& s, uint64_t c, uint64_t e)
{
  s.load(0, S(c));
  s.load(1, S(e));
  twoProduct01(s, kSign);
}

}  // namespace

void emitErfDdMulSs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c)
{
  twoProduct(s, c, 1);
  storePair(s, a, b, 2, 3);
}

void emitDdMulDs(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  twoProduct(s, c, e);
  s.load(4, S(d));
  s.fmaAcc(3, 4, R(1));
  storePair(s, a, b, 2, 3);
}

void emitErfcDdMulDd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  twoProduct(s, c, e);
  s.load(4, S(d));
  s.fmaAcc(3, 4, R(1));
  s.load(4, S(f));
  s.fmaAcc(3, 0, R(4));
  storePair(s, a, b, 2, 3);
}

void emitDdAddSd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  s.load(0, P(c));
  s.load(1, S(d));
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
  s.load(4, S(e));
  s.op(AsmOp::Add, 3, 3, R(4));
  storePair(s, a, b, 2, 3);
}

void emitDdSqu(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
  emitDdSquShape(s, kSign, a, b, c, d);
}

void emitDdAdd2Ds(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
  s.load(0, S(c));
  s.load(1, S(e));
  emitExactTwoSum01(s);
  s.load(5, S(d));
  s.op(AsmOp::Add, 4, 4, R(5));
  storePair(s, a, b, 2, 4);
}

namespace {

// (a, b) := (c, d) + (e, f) by the exact two-sum, the low words summed
// first; e and f slots or pool rows.
void pairPlusPair(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, AsmOperand e, AsmOperand f)
{
  s.load(0, S(c));
  s.load(1, e);
  emitExactTwoSum01(s);
  s.load(0, S(d));
  s.load(1, f);
  s.op(AsmOp::Add, 0, 0, R(1));
  s.op(AsmOp::Add, 4, 4, R(0));
  storePair(s, a, b, 2, 4);
}

}  // namespace

void emitErfcDdAdd2Dd(RoutineSteps& s, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
  pairPlusPair(s, a, b, c, d, S(e), S(f));
}

void emitErfExpCore(RoutineSteps& s)
{
  // s = T - q ln 2 in two parts, normalized.
  reduceByLn2(s, 15, 16, 20, 26, 21, 22);
  s.load(0, S(21));
  s.load(1, S(22));
  s.op(AsmOp::Add, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Add, 3, 3, R(1));
  storePair(s, 21, 22, 2, 3);
  // s^2 stays in register 1; s^4 and s^8 in slots 26 and 27.
  s.load(0, S(21));
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.store(S(26), 2);
  s.op(AsmOp::Mul, 3, 2, R(2));
  s.store(S(27), 3);
  expCorePolynomial(s, 16, 0, 26, 27, 5, 23);
  // 1 + s + s^2 u.
  emitDdAddSd(s, 24, 25, 1, 21, 22);
  emitDdSqu(s, 26, 27, 21, 22);
  emitDdMulDs(s, 26, 27, 26, 27, 23);
  emitDdAddDd(s, 24, 25, 24, 25, 26, 27);
  sumOfSlots(s, 24, 25);
  emitPowersOfTwoOfQ(s, 20, 9, 2, 13);
  s.op(AsmOp::Mul, 0, 0, R(3));
  s.op(AsmOp::Mul, 0, 0, R(1));
  // T below -1000 gives +0.
  s.load(2, S(15));
  emitCmpConstMask2(s, 2, 14, 1);
  s.zero(1);
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(19), 0);
}

void emitErfcExpCore(RoutineSteps& s)
{
  reduceByLn2(s, 7, 8, 15, 22, 16, 17);
  // s^2 and s^4 as pairs, s^8 from the high words.
  emitDdSqu(s, 18, 19, 16, 17);
  emitDdSqu(s, 20, 21, 18, 19);
  s.load(0, S(20));
  s.op(AsmOp::Mul, 0, 0, R(0));
  s.store(S(22), 0);
  s.load(0, S(16));
  expCorePolynomial(s, 26, 18, 20, 22, 1, 23);
  // ((s / 6 + 1/2) s + 1) s + 1 + s^4 u, s.hi still in register 0.
  s.load(1, P(15));
  twoProduct01(s, kSign);
  s.load(4, S(17));
  s.fmaAcc(3, 4, R(1));
  storePair(s, 13, 14, 2, 3);
  emitDdAddSd(s, 13, 14, 2, 13, 14);
  for (int i = 0; i < 2; ++i) {
    emitErfcDdMulDd(s, 13, 14, 13, 14, 16, 17);
    emitDdAddSd(s, 13, 14, 1, 13, 14);
  }
  emitDdMulDs(s, 18, 19, 20, 21, 23);
  emitDdAddDd(s, 13, 14, 13, 14, 18, 19);
  // Both words times 2^q1, then 2^q2.
  emitPowersOfTwoOfQ(s, 15, 9, 2, 13);
  for (uint64_t w = 13; w <= 14; ++w) {
    s.load(0, S(w));
    s.op(AsmOp::Mul, 0, 0, R(3));
    s.op(AsmOp::Mul, 0, 0, R(1));
    s.store(S(w), 0);
  }
  // W below -1000 gives (+0, +0).
  s.load(0, S(7));
  emitCmpConstMask2(s, 0, 14, 1);
  s.zero(1);
  for (uint64_t w = 13; w <= 14; ++w) {
    s.load(0, S(w));
    emitBlendvIntoY0(s, 0, 1);
    s.store(S(w), 0);
  }
}

namespace {

// Slot 0 := a, slot 1 := x = |a|.
void argumentAndMagnitude(RoutineSteps& s)
{
  s.store(S(0), 0);
  s.op(AsmOp::And, 0, 0, P(5));
  s.store(S(1), 0);
}

// Slot 7 := -1.0 or another negated pool row; slot a := pool k.
void poolToSlot(RoutineSteps& s, uint64_t a, uint64_t k)
{
  s.load(0, P(k));
  s.store(S(a), 0);
}

}  // namespace

namespace {

// The one-regime bodies keep their intermediates in registers 0-5: the
// same operations in the same order as the mixed body's regime, a value
// that outlives the registers in a scratch slot read as a memory operand.

// The register steps of the one-regime bodies with erf's sign row.
void twoProductIn(RoutineSteps& s, unsigned a, AsmOperand b, unsigned p, unsigned e)
{
  emitTwoProductIn(s, kSign, a, b, p, e);
}
void twoSumIn(RoutineSteps& s, unsigned a, unsigned b, unsigned sum, unsigned t) { emitTwoSumIn(s, a, b, sum, t); }

// The regimes of a body: kMixed computes every regime on every lane and
// picks by compare and blend; a regime number computes that regime alone,
// for calls whose lanes are all in it.
constexpr int kMixed = -1;

// Slot t := x C_i + C_j, erf's coefficients picked per lane.
void erfCoefPair(RoutineSteps& s, uint64_t i, uint64_t j, uint64_t t)
{
  emitErfSelectCoef(s, 7, i);
  emitErfSelectCoef(s, 8, j);
  emitFmaSlots(s, t, 1, 7, 8);
}

// erf from x in register 0 (slots 0 and 1 filled) to hi + lo of the pair
// (15, 16) = s - 1 in register 0, both regimes computed on every lane: x
// <= 2.5 (NaN with them) and x beyond.
void erfMixedCore(RoutineSteps& s, RoutineDivideFn divide)
{
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.store(S(2), 1);
  s.op(AsmOp::Mul, 2, 1, R(1));
  s.store(S(3), 2);
  s.op(AsmOp::Mul, 2, 2, R(2));
  s.store(S(4), 2);
  s.op(AsmOp::Mul, 2, 2, R(2));
  s.store(S(5), 2);

  // The degree-20 head by Estrin's scheme; pair(i, j, t): slot t =
  // x C_i + C_j.
  auto pair = [&s](uint64_t i, uint64_t j, uint64_t t) { erfCoefPair(s, i, j, t); };
  pair(1, 2, 9);
  pair(3, 4, 10);
  emitFmaSlots(s, 9, 2, 9, 10);
  emitErfSelectCoef(s, 7, 0);
  emitFmaSlots(s, 11, 3, 7, 9);
  for (uint64_t k : {uint64_t(5), uint64_t(13)}) {
    const uint64_t part = k == 5 ? 12 : 13;
    pair(k, k + 1, 9);
    pair(k + 2, k + 3, 10);
    emitFmaSlots(s, 9, 2, 9, 10);
    pair(k + 4, k + 5, 10);
    pair(k + 6, k + 7, part);
    emitFmaSlots(s, 10, 2, 10, part);
    emitFmaSlots(s, part, 3, 9, 10);
  }
  emitFmaSlots(s, 9, 4, 12, 13);
  emitFmaSlots(s, 6, 5, 11, 9);

  // T = (G0 + G1 x) + (G2 + t x) x^2: t x rounded once and added to G2
  // exactly, times x^2 as an exact pair; both sums exact.
  s.load(0, S(6));
  s.op(AsmOp::Mul, 0, 0, S(1));
  s.store(S(11), 0);
  emitErfSelectCoefPair(s, 0);
  emitDdAdd2Ds(s, 11, 12, 11, 8, 7);
  emitErfDdMulSs(s, 13, 14, 1);
  emitErfcDdMulDd(s, 13, 14, 11, 12, 13, 14);
  emitErfSelectCoefPair(s, 1);
  emitDdMulDs(s, 11, 12, 7, 8, 1);
  emitErfSelectCoefPair(s, 2);
  emitErfcDdAdd2Dd(s, 11, 12, 7, 8, 11, 12);
  emitErfcDdAdd2Dd(s, 15, 16, 11, 12, 13, 14);

  // x <= 2.5: 1 / (1 + T x)^16, the sum exact.
  emitDdMulDs(s, 11, 12, 15, 16, 1);
  poolToSlot(s, 17, 1);
  emitDdAdd2Ds(s, 17, 18, 17, 12, 11);
  for (int i = 0; i < 4; ++i) emitDdSqu(s, 17, 18, 17, 18);
  emitPairReciprocal(s, 1, kSign, 17, 18, divide);
  storePair(s, 17, 18, 0, 1);

  // x > 2.5: e^T.
  emitErfExpCore(s);

  // (15, 16) := x > 2.5 ? (e^T, 0) : the reciprocal; minus one, exactly.
  compareX(s, 36, 0);
  selectInto(s, 15, S(17), S(19));
  s.load(0, S(18));
  s.zero(1);
  emitBlendvIntoY0(s, 0, 1);
  s.store(S(16), 0);
  s.load(0, P(1));
  s.op(AsmOp::Xor, 0, 0, P(kSign));
  s.store(S(7), 0);
  emitDdAdd2Ds(s, 15, 16, 15, 16, 7);
  sumOfSlots(s, 15, 16);
}

// erfMixedCore's result for a pack whose lanes are all in one regime: 0
// the lanes x <= 2.5 (NaN with them), 1 those beyond. The head and the
// pair steps after it keep to registers, x and its powers in slots 1-5
// read as memory operands.
void erfRegimeCore(RoutineSteps& s, RoutineDivideFn divide, int regime)
{
  const uint64_t set = regime == 0 ? 44 : 65, rows = regime == 0 ? 86 : 88;
  s.op(AsmOp::Mul, 1, 0, R(0));
  s.store(S(2), 1);
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.store(S(3), 1);
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.store(S(4), 1);
  s.op(AsmOp::Mul, 1, 1, R(1));
  s.store(S(5), 1);

  // The degree-20 head by Estrin's scheme; pair(i, j, d): register d = x
  // C_i + C_j. Each block of four pairs takes three registers.
  auto pair = [&s, set](uint64_t i, uint64_t j, unsigned d) {
    s.load(d, P(set + j));
    s.fmaAcc(d, 0, P(set + i));
  };
  pair(1, 2, 1);
  pair(3, 4, 2);
  s.fmaAcc(2, 1, S(2));
  s.load(1, P(set));
  s.fmaAcc(2, 1, S(3));
  const unsigned blocks[2][3] = {{1, 3, 4}, {1, 3, 5}};
  for (int b = 0; b < 2; ++b) {
    const uint64_t k = b == 0 ? 5 : 13;
    const unsigned* r = blocks[b];
    pair(k, k + 1, r[0]);
    pair(k + 2, k + 3, r[1]);
    s.fmaAcc(r[1], r[0], S(2));
    pair(k + 4, k + 5, r[0]);
    pair(k + 6, k + 7, r[2]);
    s.fmaAcc(r[2], r[0], S(2));
    s.fmaAcc(r[2], r[1], S(3));
  }
  s.fmaAcc(5, 4, S(4));
  s.fmaAcc(5, 2, S(5));

  // T = (G0 + G1 x) + (G2 + t x) x^2 into (2, 3): x^2 exactly in slots
  // (13, 14), G1 x + G2 into (4, 0), t x + G0 into (2, 3), their product.
  s.op(AsmOp::Mul, 5, 5, R(0));
  twoProductIn(s, 0, R(0), 1, 2);
  storePair(s, 13, 14, 1, 2);
  s.load(1, P(rows + 4));
  twoProductIn(s, 1, R(0), 2, 3);
  s.load(1, P(rows + 5));
  s.fmaAcc(3, 1, R(0));
  s.load(1, P(rows + 8));
  twoSumIn(s, 1, 2, 4, 0);
  s.load(1, P(rows + 9));
  s.op(AsmOp::Add, 1, 1, R(3));
  s.op(AsmOp::Add, 0, 0, R(1));
  s.load(1, P(rows));
  twoSumIn(s, 5, 1, 2, 3);
  s.op(AsmOp::Add, 3, 3, P(rows + 1));
  twoProductIn(s, 2, S(13), 1, 5);
  s.fmaAcc(5, 3, S(13));
  s.fmaAcc(5, 2, S(14));
  twoSumIn(s, 4, 1, 2, 3);
  s.op(AsmOp::Add, 0, 0, R(5));
  s.op(AsmOp::Add, 3, 3, R(0));

  if (regime == 0) {
    // 1 / (1 + T x)^16, the sum exact; the last square's low word in slot
    // 18 across the division.
    twoProductIn(s, 2, S(1), 0, 1);
    s.fmaAcc(1, 3, S(1));
    s.load(4, P(1));
    twoSumIn(s, 4, 0, 2, 3);
    s.op(AsmOp::Add, 3, 3, R(1));
    const unsigned squares[4][5] = {{2, 3, 0, 1, 4}, {0, 1, 2, 3, 4}, {2, 3, 0, 4, 1}, {0, 4, 1, 3, 2}};
    for (const auto& q : squares) {
      // (q2, q3) := (q0, q1)^2, q4 a temporary.
      s.op(AsmOp::Mul, q[2], q[0], R(q[0]));
      s.op(AsmOp::Xor, q[3], q[2], P(kSign));
      s.fmaAcc(q[3], q[0], R(q[0]));
      s.op(AsmOp::Add, q[4], q[0], R(q[0]));
      s.fmaAcc(q[3], q[4], R(q[1]));
    }
    s.store(S(18), 3);
    s.load(0, P(1));
    divide(s, 0, 0, 1);
    s.load(3, P(1));
    s.op(AsmOp::Xor, 2, 1, P(kSign));
    s.fmaAcc(3, 2, R(0));
    s.load(1, S(18));
    s.op(AsmOp::Xor, 2, 1, P(kSign));
    s.fmaAcc(3, 2, R(0));
    s.op(AsmOp::Mul, 1, 0, R(3));
  } else {
    // e^T on the slot pair (15, 16) into slot 19, its low word zero.
    storePair(s, 15, 16, 2, 3);
    emitErfExpCore(s);
    s.load(0, S(19));
    s.zero(1);
  }
  // Minus one, exactly.
  s.load(2, P(1));
  s.op(AsmOp::Xor, 2, 2, P(kSign));
  twoSumIn(s, 0, 2, 3, 4);
  s.op(AsmOp::Add, 4, 4, R(1));
  s.op(AsmOp::Add, 0, 3, R(4));
}

// z = -(hi + lo) of (15, 16) from register 0, then the tiny arguments, saturation,
// infinity, zero, the sign and NaN; a later select overrides an earlier one.
void erfTail(RoutineSteps& s)
{
  s.op(AsmOp::Xor, 0, 0, P(kSign));
  s.load(1, S(1));
  s.load(3, P(39));
  s.op(AsmOp::Mul, 1, 1, R(3));
  s.load(3, S(1));
  emitCmpConstMask2(s, 3, 38, 1);
  emitBlendvIntoY0(s, 0, 1);
  s.load(1, S(1));
  emitCmpConstMask2(s, 1, 37, 1);
  s.load(1, P(1));
  emitBlendvIntoY0(s, 1, 0);
  s.load(1, S(1));
  emitCmpConstMask2(s, 1, 6, 2);
  s.load(1, P(1));
  emitBlendvIntoY0(s, 0, 1);
  s.load(1, S(0));
  emitCmpConstMask2(s, 1, 0, 2);
  s.zero(1);
  emitBlendvIntoY0(s, 0, 1);
  s.load(1, S(0));
  s.op(AsmOp::And, 1, 1, P(kSign));
  s.op(AsmOp::Xor, 0, 0, R(1));
  s.load(1, S(0));
  emitIsNanY1ToY2(s);
  s.load(1, P(7));
  emitBlendvIntoY0(s, 0, 1);
}

// (a, b) := the pair quotient (1, 0) / (x, 0), slots 9 and 10 holding 1 and
// the zero low word of both.
void erfcReciprocalOfX(RoutineSteps& s, RoutineDivideFn divide, uint64_t a, uint64_t b)
{
  poolToSlot(s, 9, 1);
  poolToSlot(s, 10, 0);
  s.load(0, P(1));
  s.load(1, S(1));
  divide(s, 0, 0, 1);
  s.load(2, S(9));
  s.op(AsmOp::Mul, 3, 2, R(0));
  s.op(AsmOp::Xor, 4, 3, P(kSign));
  s.fmaAcc(4, 0, R(2));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.load(5, P(1));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(10));
  s.op(AsmOp::Xor, 1, 1, P(kSign));
  s.fmaAcc(5, 1, R(0));
  s.load(1, S(10));
  s.fmaAcc(4, 1, R(0));
  s.fmaAcc(4, 3, R(5));
  storePair(s, a, b, 3, 4);
}

// erfc(x) before its tail, in register 0, every regime computed on every
// lane and picked per lane: regime 0 the lanes x < 1, 1 those below 2.2, 2
// those below 4.2, 3 the rest (NaN included).
void erfcMixedCore(RoutineSteps& s, RoutineDivideFn divide)
{
  // u = x < 1 ? x^2 : x < 2.2 ? (x, 0) : 1/x, in (2, 3).
  emitErfDdMulSs(s, 2, 3, 1);
  erfcReciprocalOfX(s, divide, 7, 8);
  compareX(s, 41, 1);
  s.load(0, S(1));
  s.load(1, S(7));
  emitBlendvIntoY0(s, 1, 0);
  s.store(S(7), 0);
  s.load(0, P(0));
  s.load(1, S(8));
  emitBlendvIntoY0(s, 1, 0);
  s.store(S(8), 0);
  compareX(s, 40, 1);
  selectPair(s, 2, 3, 2, 3, 7, 8);

  // The Horner head in u.hi, then the three pair rows of the tail.
  emitErfcSelectConst(s, 4, 98);
  for (uint64_t r = 1; r < 18; ++r) {
    emitErfcSelectConst(s, 9, 98 + 4 * r);
    emitFmaSlots(s, 4, 4, 2, 9);
  }
  emitDdMulDs(s, 5, 6, 2, 3, 4);
  for (uint64_t m = 0; m < 3; ++m) {
    emitErfcSelectConst(s, 9, 170 + 8 * m);
    emitErfcSelectConst(s, 10, 174 + 8 * m);
    emitErfcDdAdd2Dd(s, 5, 6, 5, 6, 9, 10);
    if (m < 2) emitErfcDdMulDd(s, 5, 6, 5, 6, 2, 3);
  }

  // w = x d below 2.2, d - x^2 (exactly) from 2.2 on, in (7, 8).
  s.load(0, S(1));
  s.op(AsmOp::Xor, 0, 0, P(kSign));
  s.store(S(9), 0);
  poolToSlot(s, 10, 0);
  compareX(s, 41, 1);
  selectPair(s, 11, 12, 5, 6, 9, 10);
  emitDdMulDs(s, 7, 8, 11, 12, 1);
  emitErfcDdAdd2Dd(s, 11, 12, 7, 8, 5, 6);
  compareX(s, 41, 1);
  selectPair(s, 7, 8, 7, 8, 11, 12);

  // 1 - w for x < 1, e^w beyond; times u from 2.2 on.
  poolToSlot(s, 9, 1);
  poolToSlot(s, 10, 0);
  s.load(0, S(9));
  s.load(1, S(7));
  s.op(AsmOp::Sub, 2, 0, R(1));
  s.op(AsmOp::Sub, 3, 0, R(2));
  s.op(AsmOp::Sub, 3, 3, R(1));
  s.load(4, S(10));
  s.op(AsmOp::Add, 3, 3, R(4));
  s.load(4, S(8));
  s.op(AsmOp::Sub, 3, 3, R(4));
  storePair(s, 11, 12, 2, 3);
  emitErfcExpCore(s);
  compareX(s, 40, 1);
  selectPair(s, 7, 8, 11, 12, 13, 14);
  emitErfcDdMulDd(s, 11, 12, 7, 8, 2, 3);
  compareX(s, 41, 1);
  selectPair(s, 7, 8, 7, 8, 11, 12);
  sumOfSlots(s, 7, 8);
}

// erfc's pool rows and slots for the register-resident exponential core.
constexpr Expk2Rows kErfcExpk2 = {9, 10, 11, 12, 26, 15, 2, 1, 13, 14, kSign, 7, 15, 17, 18, 20, 21};

// erfc(x) before its tail, in register 0, for a pack whose lanes are all in
// one regime (as erfcMixedCore's); x in register 0 and slot 1.
void erfcRegimeCore(RoutineSteps& s, RoutineDivideFn divide, int regime)
{
  // u = x^2, (x, 0) or 1/x: u.hi in register 1 for the head, u.lo in
  // register 2 for its first product, both as memory operands after.
  AsmOperand uh = S(2), ul = S(3);
  if (regime == 0) {
    twoProductIn(s, 0, R(0), 1, 2);
    storePair(s, 2, 3, 1, 2);
  } else if (regime == 1) {
    uh = S(1);
    ul = P(0);
    s.move(1, 0);
    s.zero(2);
  } else {
    // The pair quotient (1, 0) / (x, 0) as erfcReciprocalOfX's, its pool
    // rows read in place of slots 9 and 10.
    s.move(1, 0);
    s.load(0, P(1));
    divide(s, 0, 0, 1);
    s.load(2, P(1));
    s.op(AsmOp::Mul, 3, 2, R(0));
    s.op(AsmOp::Xor, 4, 3, P(kSign));
    s.fmaAcc(4, 0, R(2));
    s.op(AsmOp::Xor, 1, 1, P(kSign));
    s.load(5, P(1));
    s.fmaAcc(5, 1, R(0));
    s.load(1, P(0));
    s.op(AsmOp::Xor, 1, 1, P(kSign));
    s.fmaAcc(5, 1, R(0));
    s.zero(1);
    s.fmaAcc(4, 1, R(0));
    s.fmaAcc(4, 3, R(5));
    storePair(s, 2, 3, 3, 4);
    s.move(1, 3);
    s.move(2, 4);
  }

  // The Horner head, then d = u t and the three pair rows, d in (3, 4)
  // between the rows and in (0, 1) after the last.
  const uint64_t r = uint64_t(regime);
  s.load(0, P(98 + r));
  for (uint64_t k = 1; k < 18; ++k) s.fma(0, 0, 1, P(98 + r + 4 * k));
  twoProductIn(s, 1, R(0), 3, 4);
  s.fmaAcc(4, 2, R(0));
  for (uint64_t m = 0; m < 3; ++m) {
    s.load(5, P(170 + 8 * m + r));
    twoSumIn(s, 3, 5, 0, 1);
    s.op(AsmOp::Add, 4, 4, P(174 + 8 * m + r));
    s.op(AsmOp::Add, 1, 1, R(4));
    if (m == 2) break;
    twoProductIn(s, 0, uh, 3, 4);
    s.fmaAcc(4, 1, uh);
    s.fmaAcc(4, 0, ul);
  }

  // w = x d below 2.2, d - x^2 (exactly) from 2.2 on, in (3, 4).
  if (regime <= 1) {
    twoProductIn(s, 0, S(1), 3, 4);
    s.fmaAcc(4, 1, S(1));
  } else {
    s.load(2, S(1));
    s.op(AsmOp::Xor, 2, 2, P(kSign));
    twoProductIn(s, 2, S(1), 5, 4);
    s.zero(2);
    s.fmaAcc(4, 2, S(1));
    twoSumIn(s, 5, 0, 3, 2);
    s.op(AsmOp::Add, 4, 4, R(1));
    s.op(AsmOp::Add, 4, 2, R(4));
  }

  // 1 - w below 1; e^w beyond, times u from 2.2 on.
  if (regime == 0) {
    s.load(0, P(1));
    s.op(AsmOp::Sub, 1, 0, R(3));
    s.op(AsmOp::Sub, 0, 0, R(1));
    s.op(AsmOp::Sub, 0, 0, R(3));
    s.op(AsmOp::Add, 0, 0, P(0));
    s.op(AsmOp::Sub, 0, 0, R(4));
    s.op(AsmOp::Add, 0, 1, R(0));
    return;
  }
  s.store(S(7), 3);
  emitExpk2CoreIn(s, kErfcExpk2);
  if (regime >= 2) {
    twoProductIn(s, 4, S(2), 0, 1);
    s.fmaAcc(1, 5, S(2));
    s.fmaAcc(1, 4, S(3));
    s.op(AsmOp::Add, 0, 0, R(1));
    return;
  }
  s.op(AsmOp::Add, 0, 4, R(5));
}

// +0 from 27.3 on, 2 - r for a set sign bit, NaN last; r in register 0.
void erfcTail(RoutineSteps& s)
{
  s.load(1, S(1));
  emitCmpConstMask2(s, 1, 43, 1);
  s.zero(1);
  emitBlendvIntoY0(s, 1, 0);
  s.load(1, P(3));
  s.op(AsmOp::Sub, 1, 1, R(0));
  s.load(3, S(0));
  s.op(AsmOp::And, 3, 3, P(kSign));
  s.load(4, P(kSign));
  s.icmp(2, AsmICmp::Eq, 3, 4);
  emitBlendvIntoY0(s, 0, 1);
  s.load(1, S(0));
  emitIsNanY1ToY2(s);
  s.load(1, P(8));
  emitBlendvIntoY0(s, 0, 1);
}

// The dispatch of a body with regimes 0 .. n - 1 (n - 1 the fall-through):
// for each boundary i < n - 1, mask 2 := x < pool k_i or x > pool k_i
// (greater), all lanes set -> regime i, some set -> the mixed body; none
// set goes on to the next boundary. Every body but the last jumps to the
// tail. Register 0 holds x throughout the tests; register 3 is the tests'
// scratch.
template <class Core, class Tail>
void dispatchByRegime(RoutineSteps& s, const uint64_t* bounds, unsigned n, bool greater, Core core, Tail tail)
{
  unsigned body[4];
  const unsigned mixed = s.newLabel(), end = s.newLabel();
  for (unsigned i = 0; i + 1 < n; ++i) {
    body[i] = s.newLabel();
    emitCmpConstMask2(s, 0, bounds[i], greater ? 0 : 1);
    s.branchOnMask(2, AsmMaskTest::All, body[i], 3);
    s.branchOnMask(2, AsmMaskTest::Any, mixed, 3);
  }
  core(int(n - 1));
  s.jump(end);
  for (unsigned i = 0; i + 1 < n; ++i) {
    s.bindLabel(body[i]);
    core(int(i));
    s.jump(end);
  }
  s.bindLabel(mixed);
  core(kMixed);
  s.bindLabel(end);
  tail();
}

}  // namespace

void emitErfBodySteps(RoutineSteps& s, RoutineDivideFn divide)
{
  argumentAndMagnitude(s);
  erfMixedCore(s, divide);
  erfTail(s);
}

void emitErfcBodySteps(RoutineSteps& s, RoutineDivideFn divide)
{
  argumentAndMagnitude(s);
  erfcMixedCore(s, divide);
  erfcTail(s);
}

void emitErfDispatchSteps(RoutineSteps& s, RoutineDivideFn divide)
{
  argumentAndMagnitude(s);
  // Regime 1 when every lane is above 2.5, regime 0 when none is (NaN lanes
  // go with the small ones, as in the mixed body).
  const uint64_t bound = 36;
  dispatchByRegime(
      s, &bound, 2, true,
      [&](int r) {
        if (r == kMixed) erfMixedCore(s, divide);
        else erfRegimeCore(s, divide, r == 0 ? 1 : 0);
      },
      [&] { erfTail(s); });
}

void emitErfcDispatchSteps(RoutineSteps& s, RoutineDivideFn divide)
{
  argumentAndMagnitude(s);
  const uint64_t bounds[3] = {40, 41, 42};
  dispatchByRegime(
      s, bounds, 4, false,
      [&](int r) {
        if (r == kMixed) erfcMixedCore(s, divide);
        else erfcRegimeCore(s, divide, r);
      },
      [&] { erfcTail(s); });
}

void emit_erf_body(RoutineSteps& s) { emitErfBodySteps(s, emitRoutineDivide); }
void emit_erfc_body(RoutineSteps& s) { emitErfcBodySteps(s, emitRoutineDivide); }
void emit_erf_dispatch(RoutineSteps& s) { emitErfDispatchSteps(s, emitRoutineDivide); }
void emit_erfc_dispatch(RoutineSteps& s) { emitErfcDispatchSteps(s, emitRoutineDivide); }

}  // namespace X64Jit
}  // namespace processor
}  // namespace vorxNG
