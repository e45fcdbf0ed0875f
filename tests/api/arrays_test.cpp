// Lookups in client arrays by an integer index and the lower bound: the
// interned constant arrays, their kinds and payloads, and what each index or
// value records.
#include "api/recording_fixture.h"

using namespace vorxtest;

namespace {

using ArrayInfo = CVORXNG_ConstArrayInfo;

ArrayInfo arrayInfo(const CVORXNG_Tape* tape, uint64_t i)
{
  ArrayInfo info = {};
  EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(tape, i, &info), 1);
  return info;
}

std::vector<uint64_t> payload(const CVORXNG_Tape* tape, const ArrayInfo& info, uint64_t words)
{
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(tape);
  return std::vector<uint64_t>(pool + info.first, pool + info.first + words);
}

uint64_t arrayRefCount(const CVORXNG_Tape* tape)
{
  ArrayInfo raw;
  uint64_t n = 0;
  while (CVORXNG_Ctl_TapeArrayInfo(tape, n, &raw)) ++n;
  return n;
}

TEST(ConstArrays, EqualContentIsInternedOnceChangedValuesTwice)
{
  Recording rec;
  double a[3] = {1.0, 2.0, 3.0}, d1, d2, d3;
  int64_t i = 1;
  uint64_t wi = CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_iIntArrayGetD(a, 1, 3, &i, &d1);
  CVORXNG_iIntArrayGetD(a, 1, 3, &i, &d2);
  a[2] = 4.0;
  CVORXNG_iIntArrayGetD(a, 1, 3, &i, &d3);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 3u);
  for (const auto& entry : e) {
    EXPECT_EQ(entry.opcode, CVORXNG_Op_ArrayGetD0);
    EXPECT_EQ(entry.a, wi);
    EXPECT_EQ(bankOf(entry.result), 1u);
  }
  EXPECT_EQ(e[0].b, e[1].b);
  EXPECT_NE(e[0].b, e[2].b);
  EXPECT_EQ(rec.constantBits(e[0].b), 0u);  // the array reference is its number
  EXPECT_EQ(rec.constantBits(e[2].b), 1u);
  ASSERT_EQ(arrayRefCount(rec.tape), 2u);
  ArrayInfo first = arrayInfo(rec.tape, 0);
  EXPECT_EQ(first.kind, 0);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(payload(rec.tape, first, 3),
            (std::vector<uint64_t>{bitsOf(1.0), bitsOf(2.0), bitsOf(3.0)}));
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 1), 3)[2], bitsOf(4.0));
  ArrayInfo raw;
  EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(rec.tape, 2, &raw), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeArrayInfo(nullptr, 0, &raw), 0);
}

TEST(ConstArrays, KindsFollowTheClassesOfTheElements)
{
  Recording rec;
  double liveAdj[2] = {1.0, 2.0}, frozen[2] = {3.0, 4.0}, mixed[2] = {5.0, 6.0};
  double live[2] = {7.0, 8.0}, d1, d2, d3, d4;
  int64_t i = 0, lane = 1;
  uint64_t wi = CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_iIntMarkAsInput(&lane);
  uint64_t w0 = CVORXNG_MarkAsInputScalar(&liveAdj[0]);
  uint64_t w1 = CVORXNG_MarkAsInputScalar(&liveAdj[1]);
  uint64_t f0 = CVORXNG_MarkAsDiff(&frozen[0]);
  uint64_t f1 = CVORXNG_MarkAsDiff(&frozen[1]);
  uint64_t m1 = CVORXNG_MarkAsInputScalarNoDiff(&mixed[1]);
  CVORXNG_MarkAsInputScalarNoDiff(&live[0]);
  CVORXNG_MarkAsInputScalarNoDiff(&live[1]);
  CVORXNG_iIntArrayGetD(liveAdj, 1, 2, &i, &d1);
  CVORXNG_iIntArrayGetD(frozen, 1, 2, &i, &d2);
  CVORXNG_iIntArrayGetD(mixed, 1, 2, &lane, &d3);
  CVORXNG_iIntArrayGetD(live, 1, 2, &i, &d4);
  uint64_t r1 = slotAt(&d1), r2 = slotAt(&d2), r3 = slotAt(&d3), r4 = slotAt(&d4);
  EXPECT_EQ(bankOf(r1), 3u);
  EXPECT_EQ(bankOf(r2), 7u);  // frozen elements: LANE from the bank-6 leaves, DIFF kept
  EXPECT_EQ(bankOf(r3), 5u);
  EXPECT_EQ(bankOf(r4), 1u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_ArrayGetD3);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_ArrayGetD2);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_ArrayGetD4);
  EXPECT_EQ(e[3].opcode, CVORXNG_Op_ArrayGetD1);
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 0), 2), (std::vector<uint64_t>{w0, w1}));
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 1), 4),
            (std::vector<uint64_t>{f0, bitsOf(3.0), f1, bitsOf(4.0)}));
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 2), 4),
            (std::vector<uint64_t>{0, bitsOf(5.0), m1, bitsOf(6.0)}));
  // Elements that carry an adjoint keep the result and the index.
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(rec.tape, r1), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(rec.tape, r2), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(rec.tape, r4), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(rec.tape, wi), 1u);
}

TEST(ArrayLookups, FixedIndexSharesTheClampedElement)
{
  Recording rec;
  double a[3] = {1.0, 2.0, 3.0}, d1, d2, d3 = 0;
  int64_t neg = -5, past = 10, frozen = 1;
  uint64_t w0 = CVORXNG_MarkAsInput(&a[0]);
  uint64_t w2 = CVORXNG_MarkAsInput(&a[2]);
  CVORXNG_MarkAsInputWithFlags(reinterpret_cast<double*>(&frozen), 10);
  CVORXNG_MarkAsInput(&d3);
  CVORXNG_iIntArrayGetD(a, 1, 3, &neg, &d1);
  CVORXNG_iIntArrayGetD(a, 1, 3, &past, &d2);
  CVORXNG_iIntArrayGetD(a, 1, 3, &frozen, &d3);  // a[1] is passive
  EXPECT_EQ(slotAt(&d1), w0);
  EXPECT_EQ(slotAt(&d2), w2);
  EXPECT_EQ(slotAt(&d3), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
  EXPECT_EQ(arrayRefCount(rec.tape), 1u);  // interned all the same
}

TEST(ArrayLookups, IntegerArraysGiveIntegerResultsAndStrideSkipsElements)
{
  Recording rec;
  int64_t a[4] = {10, 11, 12, 13}, i = 0, lane = 1, r1, r2;
  uint64_t wi = CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_iIntMarkAsInput(&lane);
  uint64_t w2 = CVORXNG_iIntMarkAsInputScalar(&a[2]);
  CVORXNG_iIntArrayGetI(a, 2, 2, &i, &r1);  // elements 10 and 12 (LIVE)
  CVORXNG_iIntArrayGetI(a + 1, 2, 2, &lane, &r2);  // 11 and 13, passive
  EXPECT_EQ(bankOf(slotAt(&r1)), 11u);
  EXPECT_EQ(bankOf(slotAt(&r2)), 15u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_ArrayGetI4);
  EXPECT_EQ(e[0].a, wi);
  EXPECT_EQ(e[1].opcode, CVORXNG_Op_ArrayGetI0);
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 0), 4),
            (std::vector<uint64_t>{0, 10, w2, 12}));
  EXPECT_EQ(payload(rec.tape, arrayInfo(rec.tape, 1), 2), (std::vector<uint64_t>{11, 13}));
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(rec.tape, nullptr), 1);
}

TEST(ArrayLookups, WideIntegerElementsFailThe32BitCheck)
{
  Recording rec;
  int64_t a[2] = {1, 5000000000LL}, i = 0, r;
  CVORXNG_iIntMarkAsInputScalar(&i);
  CVORXNG_iIntArrayGetI(a, 1, 2, &i, &r);
  ASSERT_NE(rec.stop(), nullptr);
  uint64_t bad = 0;
  EXPECT_EQ(CVORXNG_Ctl_TapeIntConstsFitInt32(rec.tape, &bad), 0);
  EXPECT_EQ(bad, arrayInfo(rec.tape, 0).first + 1);
}

TEST(ArrayLookups, EmptyArraysRecordNoReadWhateverTheIndex)
{
  Recording rec;
  int64_t live = 0, fixed = 0, r1 = 0, r2 = 0;
  double d1 = 0, d2 = 0;
  CVORXNG_iIntMarkAsInputScalar(&live);
  CVORXNG_MarkAsInput(&d1);
  CVORXNG_MarkAsInput(&d2);
  CVORXNG_iIntMarkAsInput(&r1);
  CVORXNG_iIntArrayGetD(nullptr, 1, 0, &live, &d1);
  CVORXNG_iIntArrayGetD(nullptr, 1, 0, &fixed, &d2);
  CVORXNG_iIntArrayGetI(nullptr, 1, 0, &live, &r1);
  CVORXNG_iIntArrayGetI(nullptr, 1, -3, &live, &r2);
  EXPECT_EQ(slotAt(&d1) | slotAt(&d2) | slotAt(&r1) | slotAt(&r2), 0u);
  ASSERT_NE(rec.stop(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
}

TEST(LowerBound, RecordedWhenXOrAnElementIsLive)
{
  Recording rec;
  double knots[3] = {1.0, 2.0, 3.0}, x = 1.5, live = 0.5;
  int64_t r1, r2, r3;
  uint64_t wk = CVORXNG_MarkAsInputScalar(&knots[1]);
  uint64_t wl = CVORXNG_MarkAsInput(&live);
  CVORXNG_iIntLowerBound(knots, 1, 3, &x, &r1);  // passive x, one LIVE knot
  CVORXNG_VarDestructor(&knots[1]);
  CVORXNG_iIntLowerBound(knots, 1, 3, &live, &r2);  // LIVE x, passive knots
  CVORXNG_iIntLowerBound(nullptr, 1, 0, &live, &r3);  // an empty array
  EXPECT_EQ(bankOf(slotAt(&r1)), 11u);
  EXPECT_EQ(bankOf(slotAt(&r2)), 15u);
  EXPECT_EQ(bankOf(slotAt(&r3)), 15u);
  ASSERT_NE(rec.stop(), nullptr);
  auto e = rec.entries();
  ASSERT_EQ(e.size(), 3u);
  for (const auto& entry : e) EXPECT_EQ(entry.opcode, CVORXNG_Op_LowerBound);
  EXPECT_EQ(rec.constant(e[0].a), 1.5);
  EXPECT_EQ(rec.constantBits(e[0].b), 0u);
  ArrayInfo mixed = arrayInfo(rec.tape, 0);
  EXPECT_EQ(mixed.kind, 4);
  EXPECT_EQ(payload(rec.tape, mixed, 6),
            (std::vector<uint64_t>{0, bitsOf(1.0), wk, bitsOf(2.0), 0, bitsOf(3.0)}));
  EXPECT_EQ(e[1].a, wl);
  EXPECT_EQ(rec.constantBits(e[1].b), 1u);
  EXPECT_EQ(arrayInfo(rec.tape, 1).kind, 0);
  EXPECT_EQ(e[2].a, wl);
  EXPECT_EQ(rec.constantBits(e[2].b), 2u);
  EXPECT_EQ(arrayInfo(rec.tape, 2).count, 0u);
}

TEST(LowerBound, FixedXOverPassiveKnotsRecordsNothingButInternsTheArray)
{
  double knots[3] = {1.0, 2.0, 3.0}, x = 1.5, frozen = 2.5;
  for (bool frozenX : {false, true}) {
    SCOPED_TRACE(frozenX);
    Recording rec;
    int64_t r = 0;
    CVORXNG_iIntMarkAsInput(&r);
    if (frozenX) CVORXNG_MarkAsDiff(&frozen);
    CVORXNG_iIntLowerBound(knots, 1, 3, frozenX ? &frozen : &x, &r);
    EXPECT_EQ(slotAt(&r), 0u);
    ASSERT_NE(rec.stop(), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(rec.tape), 0u);
    EXPECT_EQ(arrayRefCount(rec.tape), 1u);
    // Placeholder and payload, and for the bound x the array's reference.
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(rec.tape), frozenX ? 5u : 4u);
  }
}

}  // namespace
