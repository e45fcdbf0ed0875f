// Arithmetic recorders on address-bound doubles: the entries they write in
// every operand form, the constants they pool, the division by a constant,
// what they keep of their operands, and what they do without an active one.
#include <cmath>
#include <functional>
#include <limits>

#include "api/fixture.h"

using namespace apitest;

namespace {

enum class Side { X, Y, Const, Zero };

struct Operand {
  Side side;
  double value;  // the constant, for Side::Const
};

constexpr Operand kX{Side::X, 0.0};
constexpr Operand kY{Side::Y, 0.0};
constexpr Operand kZero{Side::Zero, 0.0};
constexpr Operand C(double v) { return Operand{Side::Const, v}; }

using Call = std::function<void(double* x, double* y, double* dst)>;

struct FormCase {
  const char* name;
  Call call;
  bool xActive;
  bool yActive;
  double xValue;  // the passive value held at x (or the active operand's value)
  double yValue;
  uint8_t opcode;
  Operand a;
  Operand b;
};

// x is a LIVE scalar input with an adjoint (bank 3), y a LIVE per-lane input
// without one (bank 5), so the result bank shows which operands were active.
constexpr uint64_t kXWord = W(1, 3);
constexpr uint64_t kYWord = W(1, 5);

const FormCase kForms[] = {
    // add: the active operand first, the constant second, whichever side it came from
    {"Att_tt", CVORXNG_Att, true, true, 1.5, 2.0, CVORXNG_Op_AddTT, kX, kY},
    {"Att_xPassive", CVORXNG_Att, false, true, 2.5, 2.0, CVORXNG_Op_AddTT, kY, C(2.5)},
    {"Att_yPassive", CVORXNG_Att, true, false, 1.5, -0.75, CVORXNG_Op_AddTT, kX, C(-0.75)},
    {"Atc", [](double* x, double*, double* d) { CVORXNG_Atc(x, d, 1.25); }, true, false, 1.5, 0,
     CVORXNG_Op_AddTT, kX, C(1.25)},
    // subtract keeps the source order
    {"Stt_tt", CVORXNG_Stt, true, true, 1.5, 2.0, CVORXNG_Op_SubTT, kX, kY},
    {"Stt_xPassive", CVORXNG_Stt, false, true, 2.5, 2.0, CVORXNG_Op_SubTT, C(2.5), kY},
    {"Stt_yPassive", CVORXNG_Stt, true, false, 1.5, -0.75, CVORXNG_Op_SubTT, kX, C(-0.75)},
    {"Stc", [](double* x, double*, double* d) { CVORXNG_Stc(x, d, 1.25); }, true, false, 1.5, 0,
     CVORXNG_Op_SubTT, kX, C(1.25)},
    {"Sct", [](double*, double* y, double* d) { CVORXNG_Sct(y, d, 1.25); }, false, true, 0, 2.0,
     CVORXNG_Op_SubTT, C(1.25), kY},
    // multiply
    {"Mtt_tt", CVORXNG_Mtt, true, true, 1.5, 2.0, CVORXNG_Op_MulTT, kX, kY},
    {"Mtt_xPassive", CVORXNG_Mtt, false, true, 2.5, 2.0, CVORXNG_Op_MulTT, kY, C(2.5)},
    {"Mtt_yPassive", CVORXNG_Mtt, true, false, 1.5, -0.75, CVORXNG_Op_MulTT, kX, C(-0.75)},
    {"Mtc", [](double* x, double*, double* d) { CVORXNG_Mtc(x, d, 1.25); }, true, false, 1.5, 0,
     CVORXNG_Op_MulTT, kX, C(1.25)},
    // divide: a constant numerator stays first; a constant divisor of a
    // power of two becomes a product by its reciprocal
    {"Dtt_tt", CVORXNG_Dtt, true, true, 1.5, 2.0, CVORXNG_Op_DivTT, kX, kY},
    {"Dtt_xPassive", CVORXNG_Dtt, false, true, 1.0, 2.0, CVORXNG_Op_DivTT, C(1.0), kY},
    {"Dtt_yPassiveHalf", CVORXNG_Dtt, true, false, 1.5, 0.5, CVORXNG_Op_MulTT, kX, C(2.0)},
    {"Dtt_yPassiveZero", CVORXNG_Dtt, true, false, 1.5, 0.0, CVORXNG_Op_DivTT, kX, C(0.0)},
    {"Dtc", [](double* x, double*, double* d) { CVORXNG_Dtc(x, d, -8.0); }, true, false, 1.5, 0,
     CVORXNG_Op_MulTT, kX, C(-0.125)},
    {"Dct", [](double*, double* y, double* d) { CVORXNG_Dct(y, d, 1.25); }, false, true, 0, 2.0,
     CVORXNG_Op_DivTT, C(1.25), kY},
    // negate
    {"Nt", [](double* x, double*, double* d) { CVORXNG_Nt(x, d); }, true, false, 1.5, 0,
     CVORXNG_Op_NegT, kX, kZero},
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ArithmeticForms : public ApiTest, public ::testing::WithParamInterface<FormCase> {};

uint64_t ExpectedOperand(const Operand& o, const CVORXNG_Tape* tape)
{
  switch (o.side) {
    case Side::X:
      return kXWord;
    case Side::Y:
      return kYWord;
    case Side::Zero:
      return 0;
    case Side::Const:
      return W(PoolIndexOf(tape, Bits(o.value)), 0);
  }
  return ~uint64_t(0);
}

}  // namespace

TEST_P(ArithmeticForms, DecodedEntry)
{
  const FormCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double x = c.xValue, y = c.yValue, dst = 0.0;
  if (c.xActive) {
    ASSERT_EQ(CVORXNG_MarkAsInputScalar(&x), kXWord);
  }
  if (c.yActive) {
    ASSERT_EQ(CVORXNG_MarkAsInputNoDiff(&y), kYWord);
  }
  c.call(&x, &y, &dst);
  uint64_t resultBank = ((c.xActive ? kXWord : 0) | (c.yActive ? kYWord : 0)) & 7;
  // The result is the first slot after the inputs of its bank.
  uint64_t expectedResult =
      W(1 + (c.xActive && resultBank == 3) + (c.yActive && resultBank == 5), resultBank);
  EXPECT_EQ(BoundTo(&dst), expectedResult) << "the destination is bound to the result";
  EXPECT_EQ(x, c.xValue) << "the recorder never writes its operands";
  EXPECT_EQ(y, c.yValue);
  EXPECT_EQ(dst, 0.0) << "the recorder never writes the result";

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  std::vector<CVORXNG_TapeEntryInfo> entries = Entries(t);
  ASSERT_EQ(entries.size(), 1u);
  const CVORXNG_TapeEntryInfo& e = entries[0];
  EXPECT_EQ(e.opcode, c.opcode) << Describe(e);
  EXPECT_EQ(e.operandCount, c.opcode == CVORXNG_Op_NegT ? 1 : 2);
  for (uint8_t r : e.reserved) EXPECT_EQ(r, 0);
  EXPECT_EQ(e.result, expectedResult) << Describe(e);
  EXPECT_EQ(e.a, ExpectedOperand(c.a, t)) << Describe(e);
  EXPECT_EQ(e.b, ExpectedOperand(c.b, t)) << Describe(e);
  EXPECT_EQ(e.source, nullptr);

  // Exactly the constant operand was pooled, once, after the placeholder.
  bool hasConstant = c.a.side == Side::Const || c.b.side == Side::Const;
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), hasConstant ? 2u : 1u);
  if (c.a.side == Side::Const) {
    EXPECT_EQ(ConstantBits(t, e.a), Bits(c.a.value));
  }
  if (c.b.side == Side::Const) {
    EXPECT_EQ(ConstantBits(t, e.b), Bits(c.b.value));
  }

  // A division entry makes compiled kernels need the divide scratch rows;
  // a product by a reciprocal does not.
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), c.opcode == CVORXNG_Op_DivTT ? 448u : 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, resultBank), IndexOf(expectedResult));
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, ArithmeticForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Operations without an active operand
// ---------------------------------------------------------------------------

namespace {

struct PassiveCase {
  const char* name;
  Call call;
  bool readsX;
  bool readsY;
};

void PrintTo(const PassiveCase& c, std::ostream* os) { *os << c.name; }

const PassiveCase kPassiveForms[] = {
    {"Att", CVORXNG_Att, true, true},
    {"Stt", CVORXNG_Stt, true, true},
    {"Mtt", CVORXNG_Mtt, true, true},
    {"Dtt", CVORXNG_Dtt, true, true},
    {"Atc", [](double* x, double*, double* d) { CVORXNG_Atc(x, d, 77.0); }, true, false},
    {"Stc", [](double* x, double*, double* d) { CVORXNG_Stc(x, d, 77.0); }, true, false},
    {"Mtc", [](double* x, double*, double* d) { CVORXNG_Mtc(x, d, 77.0); }, true, false},
    {"Dtc", [](double* x, double*, double* d) { CVORXNG_Dtc(x, d, 77.0); }, true, false},
    {"Sct", [](double*, double* y, double* d) { CVORXNG_Sct(y, d, 77.0); }, false, true},
    {"Dct", [](double*, double* y, double* d) { CVORXNG_Dct(y, d, 77.0); }, false, true},
    {"Nt", [](double* x, double*, double* d) { CVORXNG_Nt(x, d); }, true, false},
};

class PassiveOperands : public ApiTest, public ::testing::WithParamInterface<PassiveCase> {};

}  // namespace

TEST_P(PassiveOperands, RecordNothingAndUnbindTheDestination)
{
  const PassiveCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double z = 1.0, dst = 0.0, x = 55.0, y = 66.0, after = 0.0;
  CVORXNG_MarkAsInputScalarNoDiff(&z);  // 0x11
  CVORXNG_Atc(&z, &dst, 1.0);           // dst -> 0x21, entry 0
  ASSERT_EQ(BoundTo(&dst), W(2, 1));

  c.call(&x, &y, &dst);
  EXPECT_EQ(BoundTo(&dst), 0u) << "the destination becomes passive";
  // Its old slot was released: the next result in bank 1 recycles it.
  CVORXNG_Atc(&z, &after, 1.0);
  EXPECT_EQ(BoundTo(&after), W(2, 1));

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(tape.get()), 2u) << "nothing was pooled";
  EXPECT_EQ(PoolIndexOf(tape.get(), Bits(55.0)), 0u);
  EXPECT_EQ(PoolIndexOf(tape.get(), Bits(66.0)), 0u);
  EXPECT_EQ(PoolIndexOf(tape.get(), Bits(77.0)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(tape.get()), 0u) << "no division flag";
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, PassiveOperands, ::testing::ValuesIn(kPassiveForms),
                         [](const ::testing::TestParamInfo<PassiveCase>& info) {
                           return std::string(info.param.name);
                         });

// Null addresses are refused like passive operands are ignored: nothing is
// recorded, nothing crashes and the recording goes on.
TEST_P(PassiveOperands, NullAddressesRecordNothing)
{
  const PassiveCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double x = 2.0, y = 3.0, dst = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_MarkAsInput(&y);
  if (c.readsX) c.call(nullptr, &y, &dst);
  if (c.readsY) c.call(&x, nullptr, &dst);
  c.call(&x, &y, nullptr);
  c.call(nullptr, nullptr, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  c.call(&x, &y, &dst);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u);
}

// ---------------------------------------------------------------------------
// Division by a constant
// ---------------------------------------------------------------------------

namespace {

struct DivisorCase {
  const char* name;
  double divisor;
  // The outcome with fast constant division off and on: 0 a division by the
  // divisor itself, otherwise a product by this exact reciprocal pattern.
  uint64_t reciprocalOff;
  uint64_t reciprocalOn;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = FromBits(0x7FF8000000000123ull);  // a quiet NaN with a payload

const DivisorCase kDivisors[] = {
    {"Four", 4.0, Bits(0.25), Bits(0.25)},
    {"MinusFour", -4.0, Bits(-0.25), Bits(-0.25)},
    {"Half", 0.5, Bits(2.0), Bits(2.0)},
    {"One", 1.0, Bits(1.0), Bits(1.0)},
    {"MinusOne", -1.0, Bits(-1.0), Bits(-1.0)},
    {"TwoPow1022", std::ldexp(1.0, 1022), Bits(std::ldexp(1.0, -1022)),
     Bits(std::ldexp(1.0, -1022))},
    {"TwoPowMinus1022", std::ldexp(1.0, -1022), Bits(std::ldexp(1.0, 1022)),
     Bits(std::ldexp(1.0, 1022))},
    // 2^1023: the reciprocal is subnormal
    {"TwoPow1023", std::ldexp(1.0, 1023), 0, Bits(std::ldexp(1.0, -1023))},
    {"MinusTwoPow1023", -std::ldexp(1.0, 1023), 0, Bits(-std::ldexp(1.0, -1023))},
    // a subnormal power of two: its reciprocal is normal, but it is no
    // normal power of two
    {"TwoPowMinus1023", std::ldexp(1.0, -1023), 0, Bits(std::ldexp(1.0, 1023))},
    // the smallest subnormal: the reciprocal overflows
    {"TwoPowMinus1074", std::ldexp(1.0, -1074), 0, 0},
    {"Three", 3.0, 0, Bits(1.0 / 3.0)},
    {"MinusSeven", -7.0, 0, Bits(1.0 / -7.0)},
    {"MaxDouble", std::numeric_limits<double>::max(), 0,
     Bits(1.0 / std::numeric_limits<double>::max())},
    // never a product, whatever the switch
    {"Zero", 0.0, 0, 0},
    {"MinusZero", -0.0, 0, 0},
    {"NaN", kNaN, 0, 0},
    {"Infinity", kInf, 0, 0},
    {"MinusInfinity", -kInf, 0, 0},
};

// Records x / c through both forms that divide by a constant and checks what
// they wrote: a product by the reciprocal or a division by c.
void CheckDivisor(const DivisorCase& c, bool fastOn)
{
  SCOPED_TRACE(c.name);
  uint64_t reciprocal = fastOn ? c.reciprocalOn : c.reciprocalOff;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "Dtc" : "Dtt with a passive divisor");
    CVORXNG_Ctl_StartRecording();
    double x = 3.5, y = c.divisor, dst = 0.0;
    uint64_t wx = CVORXNG_MarkAsInput(&x);
    if (form == 0)
      CVORXNG_Dtc(&x, &dst, c.divisor);
    else
      CVORXNG_Dtt(&x, &y, &dst);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].a, wx);
    EXPECT_EQ(e[0].result, W(2, 7));
    if (reciprocal) {
      EXPECT_EQ(e[0].opcode, CVORXNG_Op_MulTT);
      EXPECT_EQ(ConstantBits(tape.get(), e[0].b), reciprocal);
      EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(tape.get()), 0u);
    } else {
      EXPECT_EQ(e[0].opcode, CVORXNG_Op_DivTT);
      EXPECT_EQ(ConstantBits(tape.get(), e[0].b), Bits(c.divisor)) << "the divisor as given";
      EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(tape.get()), 448u);
    }
    EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(tape.get()), 2u) << "only the operand is pooled";
  }
}

bool SwitchMatters(const DivisorCase& c) { return c.reciprocalOff != c.reciprocalOn; }

}  // namespace

using ConstantDivision = ApiTest;

// The rows that do not depend on the fast-division switch hold in this
// process, whatever its environment.
TEST_F(ConstantDivision, RowsIndependentOfTheSwitch)
{
  for (const DivisorCase& c : kDivisors)
    if (!SwitchMatters(c)) CheckDivisor(c, false);
}

// The switch is read once per process: each setting runs in a child.
TEST_F(ConstantDivision, EverySettingOfTheSwitch)
{
  struct Setting {
    const char* value;  // null: unset
    const char* expectFast;
  };
  const Setting settings[] = {
      {nullptr, "0"}, {"1", "1"}, {"1yes", "1"}, {"0", "0"}, {"", "0"}, {" 1", "0"}, {"yes", "0"},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.value ? std::string("VORXNG_FAST_CONST_DIV='") + s.value + "'"
                         : std::string("VORXNG_FAST_CONST_DIV unset"));
    ChildResult r = RunChildTest(
        "DISABLED_ChildProcess.ConstantDivisionRule",
        {{"VORXNG_FAST_CONST_DIV", s.value}, {"VORXNG_APITEST_EXPECT_FAST", s.expectFast}});
    EXPECT_CHILD_PASSES(r);
  }
}

TEST(DISABLED_ChildProcess, ConstantDivisionRule)
{
  if (!InChildProcess()) GTEST_SKIP() << "runs only as a child of EverySettingOfTheSwitch";
  const char* expect = std::getenv("VORXNG_APITEST_EXPECT_FAST");
  ASSERT_NE(expect, nullptr);
  bool fastOn = expect[0] == '1';
  for (const DivisorCase& c : kDivisors) CheckDivisor(c, fastOn);
  ResetThread();
}

// ---------------------------------------------------------------------------
// What the recorders keep of their operands
//
// Operands here are intermediate results, not inputs (an input's slot is
// always kept), so the kept bit read back through TapeIsReserved shows exactly
// which operand values the recorder needed.
// ---------------------------------------------------------------------------

namespace {

enum class Kind {
  Passive,  // a plain double
  Frozen,   // bank 2: carries an adjoint, held at its record-time value
  Live,     // bank 1: recomputed, no adjoint
  LiveDiff  // bank 3: recomputed, with an adjoint
};

struct CaptureCase {
  const char* name;
  Call call;
  Kind x;
  Kind y;
  bool xKept;
  bool yKept;
};

const CaptureCase kCaptures[] = {
    {"AddFrozenToLive", CVORXNG_Att, Kind::Frozen, Kind::Live, true, false},
    {"AddTwoFrozen", CVORXNG_Att, Kind::Frozen, Kind::Frozen, false, false},
    {"AddLiveToLiveDiff", CVORXNG_Att, Kind::Live, Kind::LiveDiff, false, false},
    {"SubFrozenFromLive", CVORXNG_Stt, Kind::Live, Kind::Frozen, false, true},
    {"MulFrozenByLive", CVORXNG_Mtt, Kind::Frozen, Kind::Live, true, true},
    {"MulLiveByLiveDiff", CVORXNG_Mtt, Kind::Live, Kind::LiveDiff, true, false},
    {"MulTwoFrozen", CVORXNG_Mtt, Kind::Frozen, Kind::Frozen, true, true},
    {"MulTwoLive", CVORXNG_Mtt, Kind::Live, Kind::Live, false, false},
    {"MulFrozenByConstant", CVORXNG_Mtt, Kind::Frozen, Kind::Passive, false, false},
    {"DivLiveByFrozen", CVORXNG_Dtt, Kind::Live, Kind::Frozen, true, true},
    {"DivLiveDiffByLive", CVORXNG_Dtt, Kind::LiveDiff, Kind::Live, false, true},
    {"DivTwoFrozen", CVORXNG_Dtt, Kind::Frozen, Kind::Frozen, true, true},
    {"DivConstantByFrozen", CVORXNG_Dtt, Kind::Passive, Kind::Frozen, false, true},
    {"DivConstantByLiveDiff", CVORXNG_Dtt, Kind::Passive, Kind::LiveDiff, false, true},
    {"DivConstantByLive", CVORXNG_Dtt, Kind::Passive, Kind::Live, false, false},
    {"DctByFrozen", [](double*, double* y, double* d) { CVORXNG_Dct(y, d, 2.0); }, Kind::Passive,
     Kind::Frozen, false, true},
    {"DtcOfFrozen", [](double* x, double*, double* d) { CVORXNG_Dtc(x, d, 3.0); }, Kind::Frozen,
     Kind::Passive, false, false},
    {"DivFrozenByPassiveThree", CVORXNG_Dtt, Kind::Frozen, Kind::Passive, false, false},
    {"NegFrozen", [](double* x, double*, double* d) { CVORXNG_Nt(x, d); }, Kind::Frozen,
     Kind::Passive, false, false},
    {"SubFrozenMinusConstant", [](double* x, double*, double* d) { CVORXNG_Stc(x, d, 1.0); },
     Kind::Frozen, Kind::Passive, false, false},
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class OperandCaptures : public ApiTest, public ::testing::WithParamInterface<CaptureCase> {};

// Makes *v an intermediate of the kind and returns its slot word.
uint64_t MakeIntermediate(Kind kind, double* leaf, double* v)
{
  switch (kind) {
    case Kind::Passive:
      return 0;
    case Kind::Frozen:
      CVORXNG_MarkAsDiffScalar(leaf);
      break;
    case Kind::Live:
      CVORXNG_MarkAsInputScalarNoDiff(leaf);
      break;
    case Kind::LiveDiff:
      CVORXNG_MarkAsInputScalar(leaf);
      break;
  }
  CVORXNG_Mtc(leaf, v, 1.5);
  return BoundTo(v);
}

}  // namespace

// The record-time value a frozen slot holds in its bank's frozen plane; 0
// when nothing was stored for it.
double FrozenValue(const CVORXNG_Tape* t, uint64_t w)
{
  const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t, BankOf(w));
  uint64_t n = CVORXNG_Ctl_TapeFrozenValueCount(t, BankOf(w));
  return plane && IndexOf(w) < n ? plane[IndexOf(w)] : 0.0;
}

TEST_P(OperandCaptures, KeptOperands)
{
  const CaptureCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double leafX = 2.0, leafY = 4.0, x = 3.0, y = 5.0, dst = 0.0;
  uint64_t wx = MakeIntermediate(c.x, &leafX, &x);
  uint64_t wy = MakeIntermediate(c.y, &leafY, &y);
  c.call(&x, &y, &dst);
  uint64_t wr = BoundTo(&dst);
  ASSERT_NE(wr, 0u);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  if (wx) {
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), wx), c.xKept ? 1u : 0u) << "x";
  }
  if (wy) {
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), wy), c.yKept ? 1u : 0u) << "y";
  }
  // A kept frozen operand's record-time value is in its frozen plane.
  if (c.x == Kind::Frozen) {
    EXPECT_EQ(FrozenValue(tape.get(), wx), c.xKept ? 3.0 : 0.0) << "x";
  }
  if (c.y == Kind::Frozen) {
    EXPECT_EQ(FrozenValue(tape.get(), wy), c.yKept ? 5.0 : 0.0) << "y";
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), wr), 0u) << "the result is not kept";
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, OperandCaptures, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) {
                           return std::string(info.param.name);
                         });

// A kept operand stays in its slot: releasing its last binding does not make
// the slot free for the next result.
TEST_F(OperandCaptures, KeptSlotIsNeverRecycled)
{
  CVORXNG_Ctl_StartRecording();
  double f = 1.0, l = 2.0, x = 0.0, y = 0.0, d = 0.0, e = 0.0, g = 0.0;
  CVORXNG_MarkAsDiffScalar(&f);         // 0x12
  CVORXNG_MarkAsInputScalarNoDiff(&l);  // 0x11
  CVORXNG_Mtc(&f, &x, 2.0);             // x -> 0x22, frozen
  x = 6.5;                              // the client stores its result after the call
  CVORXNG_Mtc(&f, &y, 3.0);             // y -> 0x32, frozen
  CVORXNG_Att(&x, &l, &d);              // LIVE result: x's value is kept
  CVORXNG_VarDestructor(&x);
  CVORXNG_VarDestructor(&y);
  CVORXNG_Mtc(&f, &e, 4.0);  // recycles 0x32, not 0x22
  CVORXNG_Mtc(&f, &g, 5.0);  // fresh 0x42
  EXPECT_EQ(BoundTo(&e), W(3, 2));
  EXPECT_EQ(BoundTo(&g), W(4, 2));
  g = 7.25;
  CVORXNG_Att(&g, &l, &d);
  g = 9.0;
  CVORXNG_Mtt(&g, &l, &d);  // a second read keeps the first value
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), W(2, 2)), 1u);
  EXPECT_EQ(FrozenValue(tape.get(), W(2, 2)), 6.5);
  EXPECT_EQ(FrozenValue(tape.get(), W(3, 2)), 0.0) << "never read by a LIVE result";
  EXPECT_EQ(FrozenValue(tape.get(), W(4, 2)), 7.25) << "the first capture wins";
}

// ---------------------------------------------------------------------------
// Special operand placements and constants
// ---------------------------------------------------------------------------

using OperandPlacement = ApiTest;

TEST_F(OperandPlacement, DestinationIsAnOperand)
{
  CVORXNG_Ctl_StartRecording();
  double z = 1.0, x = 0.0, y = 2.0, w = 0.0;
  CVORXNG_MarkAsInputScalarNoDiff(&z);  // 0x11
  CVORXNG_MarkAsInputScalarNoDiff(&y);  // 0x21
  CVORXNG_Atc(&z, &x, 1.0);             // x -> 0x31
  CVORXNG_Att(&x, &y, &x);              // x = x + y: a new slot, the old one released after
  EXPECT_EQ(BoundTo(&x), W(4, 1));
  CVORXNG_Atc(&z, &w, 1.0);  // recycles x's old slot
  EXPECT_EQ(BoundTo(&w), W(3, 1));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].result, W(4, 1));
  EXPECT_EQ(e[1].a, W(3, 1));
  EXPECT_EQ(e[1].b, W(2, 1));
  EXPECT_EQ(e[2].result, W(3, 1));
}

// The result bound where an operand was: whichever operand the destination
// is, it ends up bound to the new result and the slot it held is given back.
struct InPlaceCase {
  const char* name;
  std::function<void(double* x, double* y)> call;
  bool intoY;  // the destination is y (else x)
  uint64_t a, b;  // the entry's operands: slot words, or 0 for a pooled constant
};

TEST_F(OperandPlacement, ResultReplacesEitherOperandInPlace)
{
  // z is an input (0x11), x and y results (0x21, 0x31) that only their
  // addresses hold: the one overwritten is released and recycled next.
  const InPlaceCase cases[] = {
      {"x = x + y", [](double* x, double* y) { CVORXNG_Att(x, y, x); }, false, W(2, 1), W(3, 1)},
      {"y = x - y", [](double* x, double* y) { CVORXNG_Stt(x, y, y); }, true, W(2, 1), W(3, 1)},
      {"y = y + x", [](double* x, double* y) { CVORXNG_Att(y, x, y); }, true, W(3, 1), W(2, 1)},
      {"x = x + 5", [](double* x, double*) { CVORXNG_Atc(x, x, 5.0); }, false, W(2, 1), 0},
      {"x = 5 - x", [](double* x, double*) { CVORXNG_Sct(x, x, 5.0); }, false, 0, W(2, 1)},
      {"x = -x", [](double* x, double*) { CVORXNG_Nt(x, x); }, false, W(2, 1), 0},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVORXNG_Ctl_StartRecording();
    double z = 1.0, x = 0.0, y = 0.0, w = 0.0;
    CVORXNG_MarkAsInputScalarNoDiff(&z);
    CVORXNG_Atc(&z, &x, 1.0);
    CVORXNG_Atc(&z, &y, 2.0);
    c.call(&x, &y);
    double* dst = c.intoY ? &y : &x;
    double* other = c.intoY ? &x : &y;
    EXPECT_EQ(BoundTo(dst), W(4, 1));
    EXPECT_EQ(BoundTo(other), c.intoY ? W(2, 1) : W(3, 1)) << "the other operand keeps its slot";
    CVORXNG_Atc(&z, &w, 1.0);
    EXPECT_EQ(BoundTo(&w), c.intoY ? W(3, 1) : W(2, 1)) << "the overwritten slot is recycled";
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[2].result, W(4, 1));
    if (c.a) EXPECT_EQ(e[2].a, c.a);
    else EXPECT_EQ(BankOf(e[2].a), 0u) << Describe(e[2]);
    if (c.b) EXPECT_EQ(e[2].b, c.b);
    else if (e[2].b) EXPECT_EQ(BankOf(e[2].b), 0u) << Describe(e[2]);
  }
}

// A destination in a window nothing was bound in yet gets its page when the
// result is bound, whichever operand it is; a passive operand as destination
// with an active other side becomes bound too.
TEST_F(OperandPlacement, InPlaceResultInAWindowWithoutAPage)
{
  constexpr size_t kWindowDoubles = (size_t(1) << 20) / 8;
  std::vector<double> buf(3 * kWindowDoubles, 1.0);
  double* y = &buf[0];
  double* x = &buf[2 * kWindowDoubles];  // two windows away from y
  int64_t iy = 3, ix[2] = {4, 0};
  CVORXNG_Ctl_StartRecording();
  uint64_t wy = CVORXNG_MarkAsInputScalarNoDiff(y);
  ASSERT_EQ(BoundTo(x), 0u);
  CVORXNG_Att(x, y, x);  // x passive, y active: x = x + y
  EXPECT_EQ(BoundTo(x), W(2, 1));
  EXPECT_EQ(BoundTo(y), wy);
  uint64_t wiy = CVORXNG_iIntMarkAsInput(&iy);
  CVORXNG_iIntAtt(&ix[0], &iy, &ix[0]);  // the integer recorders take the same path
  EXPECT_NE(BoundTo(&ix[0]), 0u);
  EXPECT_EQ(BoundTo(&iy), wiy);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].result, W(2, 1));
  EXPECT_EQ(e[0].a, wy) << "the active side goes first, the passive x is pooled";
  EXPECT_EQ(ConstantBits(tape.get(), e[0].b), Bits(1.0));
}

TEST_F(OperandPlacement, SameAddressOnBothSides)
{
  CVORXNG_Ctl_StartRecording();
  double x = 3.0, sq = 0.0, twice = 0.0;
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Mtt(&x, &x, &sq);
  CVORXNG_Att(&x, &x, &twice);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 2u);
  for (const CVORXNG_TapeEntryInfo& entry : e) {
    EXPECT_EQ(entry.a, wx) << Describe(entry);
    EXPECT_EQ(entry.b, wx) << Describe(entry);
  }
}

TEST_F(OperandPlacement, ChainOfResultsFeedsTheNextEntry)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 2.0, a = 0.0, b = 0.0, c = 0.0;
  uint64_t wx = CVORXNG_MarkAsDiff(&x);               // bank 6
  uint64_t wy = CVORXNG_MarkAsInputScalarNoDiff(&y);  // bank 1
  CVORXNG_Mtt(&x, &y, &a);                            // bank 7
  CVORXNG_Sct(&a, &b, 1.0);                           // bank 7
  CVORXNG_Dtt(&b, &x, &c);                            // bank 7
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].result, W(1, 7));
  EXPECT_EQ(e[0].a, wx);
  EXPECT_EQ(e[0].b, wy);
  EXPECT_EQ(e[1].result, W(2, 7));
  EXPECT_EQ(e[1].b, W(1, 7));
  EXPECT_EQ(ConstantBits(tape.get(), e[1].a), Bits(1.0));
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_DivTT);
  EXPECT_EQ(e[2].a, W(2, 7));
  EXPECT_EQ(e[2].b, wx);
  EXPECT_EQ(e[2].result, W(3, 7));
}

using ConstantPool = ApiTest;

TEST_F(ConstantPool, EachBitPatternIsPooledOnce)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  const double values[] = {2.5,  0.0,   -0.0,    2.5,
                           0.0,  -0.0,  kNaN,    FromBits(0x7FF8000000000456ull),
                           kNaN, 1e300, -1e-300, 2.5};
  for (double v : values) CVORXNG_Atc(&x, &d, v);
  // More distinct constants than the first index holds, so the pool grows
  // and its index is rebuilt while earlier constants must still be found.
  for (int i = 0; i < 40; ++i) CVORXNG_Mtc(&x, &d, 100.0 + i);
  for (int i = 0; i < 40; ++i) CVORXNG_Mtc(&x, &d, 100.0 + i);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(t);
  ASSERT_EQ(e.size(), 12u + 80u);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_EQ(ConstantBits(t, e[i].b), Bits(values[i])) << "entry " << i;
  // 2.5, 0.0, -0.0, two NaN payloads, 1e300, -1e-300, 40 more, the placeholder
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 1u + 7u + 40u);
  EXPECT_EQ(IndexOf(e[0].b), 1u) << "the first constant gets index 1";
  EXPECT_EQ(e[3].b, e[0].b);
  EXPECT_EQ(e[11].b, e[0].b);
  EXPECT_EQ(e[4].b, e[1].b);
  EXPECT_EQ(e[5].b, e[2].b);
  EXPECT_NE(e[1].b, e[2].b) << "0.0 and -0.0 are two constants";
  EXPECT_NE(e[6].b, e[7].b) << "NaNs with different payloads are two constants";
  EXPECT_EQ(e[6].b, e[8].b);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(e[12 + i].b, e[52 + i].b) << i;
    EXPECT_EQ(ConstantBits(t, e[12 + i].b), Bits(100.0 + i));
  }
}

// Many more distinct constants than any cache holds, each used again in
// later rounds in an order that keeps evicting the caches: every use must
// name the pool entry of its first use, and the pool hold each pattern once.
TEST_F(ConstantPool, RepeatedConstantsBeyondEveryCacheKeepTheirFirstIndex)
{
  constexpr int kDistinct = 700;
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  auto value = [](int i) { return i % 3 == 0 ? double(i) : 1.0 / (i + 3.0); };
  const int strides[] = {1, 7, 257};  // in order, then two scattered orders
  for (int stride : strides)
    for (int k = 0; k < kDistinct; ++k) CVORXNG_Atc(&x, &d, value((k * stride) % kDistinct));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(t);
  ASSERT_EQ(e.size(), size_t(3 * kDistinct));
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 1u + kDistinct);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < kDistinct; ++k) {
      int i = (k * strides[r]) % kDistinct;
      ASSERT_EQ(IndexOf(e[size_t(r * kDistinct + k)].b), uint64_t(i + 1))
          << "round " << r << ", constant " << i;
    }
}

// A thread's next recording numbers its constants from scratch: what the
// last recording pooled, and where, does not leak into the new pool.
TEST_F(ConstantPool, TheNextRecordingStartsAnEmptyPool)
{
  double x = 1.0, d = 0.0;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  for (int i = 0; i < 300; ++i) CVORXNG_Atc(&x, &d, 10.0 + i);
  CVORXNG_Atc(&x, &d, 2.5);  // index 301 in the first pool
  TapePtr first = StopTape();
  ASSERT_TRUE(first);
  ASSERT_EQ(PoolIndexOf(first.get(), Bits(2.5)), 301u);

  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Atc(&x, &d, 7.0);
  CVORXNG_Atc(&x, &d, 2.5);
  CVORXNG_Atc(&x, &d, 10.0);
  TapePtr second = StopTape();
  ASSERT_TRUE(second);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(second.get());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(second.get()), 4u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(IndexOf(e[i].b), i + 1) << Describe(e[i]);
  EXPECT_EQ(ConstantBits(second.get(), e[1].b), Bits(2.5));
}

TEST_F(ConstantPool, ZeroIsStoredApartFromThePlaceholder)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Atc(&x, &d, 0.0);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(tape.get()), 2u);
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(tape.get());
  EXPECT_EQ(pool[0], 0u);
  EXPECT_EQ(pool[1], 0u);
  EXPECT_EQ(Entries(tape.get())[0].b, W(1, 0));
}

TEST_F(ConstantPool, IntegerAndDoubleWithTheSameBitsShareAnEntry)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, d = 0.0;
  int64_t one = 1;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Atc(&x, &d, FromBits(1));  // the smallest subnormal: bit pattern 1
  uint64_t out = CVORXNG_iIntMarkAsOutput(&one);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(out, Entries(tape.get())[0].b);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsCount(tape.get()), 2u);
}

// ---------------------------------------------------------------------------
// Source locations of the source-located twins
// ---------------------------------------------------------------------------

namespace {

CVORXNG_SourceLocation MakeLocation(const char* file, uint32_t line, const char* function)
{
  CVORXNG_SourceLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.file = file;
  loc.line = line;
  loc.column = line + 100;
  loc.function = function;
  loc.name = "v";
  loc.tag = 9;
  return loc;
}

void ExpectLocation(const CVORXNG_SourceLocation* got, const CVORXNG_SourceLocation& want)
{
  ASSERT_NE(got, nullptr);
  ASSERT_NE(got->file, nullptr);
  EXPECT_STREQ(got->file, want.file);
  EXPECT_EQ(got->line, want.line);
  EXPECT_EQ(got->column, want.column);
  ASSERT_NE(got->function, nullptr);
  EXPECT_STREQ(got->function, want.function);
  EXPECT_EQ(got->tag, want.tag);
  ASSERT_NE(got->name, nullptr);
  EXPECT_STREQ(got->name, want.name);
  EXPECT_EQ(got->detail1, nullptr);
}

// Decodes every entry by its byte position; the position decoders fill the
// entry's source location.
std::vector<CVORXNG_TapeEntryInfo> EntriesByPosition(const CVORXNG_Tape* tape)
{
  std::vector<CVORXNG_TapeEntryInfo> out;
  uint64_t pos = 0, next = 0;
  CVORXNG_TapeEntryInfo e;
  while (CVORXNG_Ctl_TapeDecodeAt(tape, pos, &e, &next)) {
    out.push_back(e);
    pos = next;
  }
  return out;
}

}  // namespace

using SourceLocated = ApiTest;

TEST_F(SourceLocated, TwinsRecordTheSameEntriesAsThePlainForms)
{
  CVORXNG_SourceLocation loc = MakeLocation("calc.cpp", 5, "f");
  for (int traced = 0; traced < 2; ++traced) {
    std::vector<std::vector<CVORXNG_TapeEntryInfo>> runs;
    for (int dbg = 0; dbg < 2; ++dbg) {
      StartWith({{CVORXNG_RecOpt_SourceTracing, uint64_t(traced)}});
      double x = 1.5, y = -2.0, d = 0.0;
      CVORXNG_MarkAsInput(&x);
      CVORXNG_MarkAsInputScalar(&y);
      if (dbg) {
        CVORXNG_Att_DBG(&x, &y, &d, &loc);
        CVORXNG_Stt_DBG(&x, &y, &d, &loc);
        CVORXNG_Mtt_DBG(&x, &y, &d, &loc);
        CVORXNG_Dtt_DBG(&x, &y, &d, &loc);
        CVORXNG_Atc_DBG(&x, &d, 1.0, &loc);
        CVORXNG_Stc_DBG(&x, &d, 2.0, &loc);
        CVORXNG_Mtc_DBG(&x, &d, 3.0, &loc);
        CVORXNG_Dtc_DBG(&x, &d, 4.0, &loc);
        CVORXNG_Sct_DBG(&y, &d, 5.0, &loc);
        CVORXNG_Dct_DBG(&y, &d, 6.0, &loc);
        CVORXNG_Nt_DBG(&x, &d, &loc);
      } else {
        CVORXNG_Att(&x, &y, &d);
        CVORXNG_Stt(&x, &y, &d);
        CVORXNG_Mtt(&x, &y, &d);
        CVORXNG_Dtt(&x, &y, &d);
        CVORXNG_Atc(&x, &d, 1.0);
        CVORXNG_Stc(&x, &d, 2.0);
        CVORXNG_Mtc(&x, &d, 3.0);
        CVORXNG_Dtc(&x, &d, 4.0);
        CVORXNG_Sct(&y, &d, 5.0);
        CVORXNG_Dct(&y, &d, 6.0);
        CVORXNG_Nt(&x, &d);
      }
      TapePtr tape = StopTape();
      ASSERT_TRUE(tape);
      std::vector<CVORXNG_TapeEntryInfo> e = EntriesByPosition(tape.get());
      ASSERT_EQ(e.size(), 11u);
      for (const CVORXNG_TapeEntryInfo& entry : e) {
        if (traced && dbg)
          ExpectLocation(entry.source, loc);
        else
          EXPECT_EQ(entry.source, nullptr);
      }
      runs.push_back(e);
    }
    for (size_t i = 0; i < 11; ++i) {
      EXPECT_EQ(runs[0][i].opcode, runs[1][i].opcode) << i;
      EXPECT_EQ(runs[0][i].result, runs[1][i].result) << i;
      EXPECT_EQ(runs[0][i].a, runs[1][i].a) << i;
      EXPECT_EQ(runs[0][i].b, runs[1][i].b) << i;
    }
  }
}

TEST_F(SourceLocated, LocationsOnlyWhereGivenAndTraced)
{
  CVORXNG_SourceLocation first = MakeLocation("a.cpp", 10, "alpha");
  CVORXNG_SourceLocation second = MakeLocation("b.cpp", 20, "beta");
  StartWith({{CVORXNG_RecOpt_SourceTracing, 1}});
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Nt(&x, &d);                     // 0: plain, before the list starts
  CVORXNG_Nt_DBG(&x, &d, nullptr);        // 1: no location
  CVORXNG_Atc_DBG(&x, &d, 1.0, &first);   // 2: starts the list
  CVORXNG_Mtc(&x, &d, 2.0);               // 3: plain
  CVORXNG_Stc_DBG(&x, &d, 3.0, &second);  // 4
  CVORXNG_Dtt_DBG(&x, &x, &d, &first);    // 5: the same record again
  CVORXNG_Dtt_DBG(&d, &d, &d, nullptr);   // 6
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = EntriesByPosition(tape.get());
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].source, nullptr);
  EXPECT_EQ(e[1].source, nullptr);
  ExpectLocation(e[2].source, first);
  EXPECT_EQ(e[3].source, nullptr);
  ExpectLocation(e[4].source, second);
  ExpectLocation(e[5].source, first);
  EXPECT_EQ(e[6].source, nullptr);
  // Walking backwards gives the same locations.
  uint64_t pos = CVORXNG_Ctl_TapeBytes(tape.get()), prev = 0;
  CVORXNG_TapeEntryInfo back;
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeBefore(tape.get(), pos, &back, &prev), 1);
  EXPECT_EQ(back.source, nullptr);
  ASSERT_EQ(CVORXNG_Ctl_TapeDecodeBefore(tape.get(), prev, &back, &prev), 1);
  ExpectLocation(back.source, first);
}

TEST_F(SourceLocated, TracingOffKeepsNoLocation)
{
  CVORXNG_SourceLocation loc = MakeLocation("c.cpp", 1, "gamma");
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, d = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Atc_DBG(&x, &d, 1.0, &loc);
  CVORXNG_Nt_DBG(&x, &d, &loc);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  for (const CVORXNG_TapeEntryInfo& e : EntriesByPosition(tape.get())) EXPECT_EQ(e.source, nullptr);
}
