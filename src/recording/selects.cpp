// Selects: result = condition ? true side : false side as an if-true entry
// and an if-false entry that share one result slot, for doubles, bools and
// integers; and the entry points that pool constant sides first.
#include "ops/record.h"
#include "recording/select.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

VarIdx Tape::recordSelect(uint32_t code, VarIdx cond, VarIdx ifTrue, VarIdx ifFalse,
                          const SourceLocation* source, double condValue, double trueValue,
                          double falseValue, double resultValue)
{
  if (code < kSelectDouble || code > kSelectInt) return 0;
  uint32_t first = CVORXNG_Op_IfTrue + 2 * (code - kSelectDouble);
  const OpInfo& row1 = opInfo(first);
  const OpInfo& row2 = opInfo(first + 1);
  uint32_t bank = uint32_t(((cond | ifTrue | ifFalse) & 15 & row1.bankMask) | row1.bankBits);
  if ((bank & kBankDiscrete) && !(bank & kBankLive)) bank &= 10;

  TakenSlot slot = takeSlot(bank);
  VarIdx r = (slot.index << 4) | bank;

  // The parts of each entry's rule that will run (the side is operand b).
  uint32_t adj1 = adjointBits(cond, ifTrue, r), adj2 = adjointBits(cond, ifFalse, r);
  bool live = isLive(r);
  captureFor(*this, cond, ((row1.readsA & adj1) | (row2.readsA & adj2)) != 0, live, condValue);
  captureFor(*this, ifTrue, (row1.readsB & adj1) != 0, live, trueValue);
  captureFor(*this, ifFalse, (row2.readsB & adj2) != 0, live, falseValue);
  if (row1.readsR & (adj1 | adj2)) captureResult(r, live ? 1 : 0, resultValue);

  appendEntryPair(first, first + 1, r, cond, ifTrue, ifFalse, source);
  return r;
}

namespace {

// cond ? ifTrue : ifFalse under select code Code, the sides asked for pooled
// first (the true side before the false side): a pooled side is the pool
// constant of its value, and its value, the result's value and, when both
// sides are pooled, the condition's value travel as 0. Bool selects carry no
// source record.
template <uint32_t Code>
VarIdx recordSelectPooling(Tape& t, bool poolTrue, bool poolFalse, VarIdx cond, VarIdx ifTrue,
                           VarIdx ifFalse, const SourceLocation* source, double condValue,
                           double trueValue, double falseValue)
{
  static_assert(Code >= kSelectDouble && Code <= kSelectInt, "a select code");
  if (Code == kSelectBool) source = nullptr;
  if (!poolTrue && !poolFalse) {
    VarIdx r;
    if (quickSelect<Code>(t, cond, ifTrue, ifFalse, source, &r)) return r;
  }
  if (poolTrue) {
    ifTrue = pooled(t, trueValue);
    trueValue = 0.0;
  }
  if (poolFalse) {
    ifFalse = pooled(t, falseValue);
    falseValue = 0.0;
  }
  if (poolTrue && poolFalse) condValue = 0.0;
  return t.recordSelect(Code, cond, ifTrue, ifFalse, source, condValue, trueValue, falseValue, 0.0);
}

}  // namespace

// The three entry points of the double (152) and integer (154) selects:
// recordSelectConstFalse, recordSelectConstTrue, recordSelectConstBoth and
// recordIntSelectConstFalse, recordIntSelectConstTrue, recordIntSelectConstBoth.
#define VORXNG_POOLED_SELECTS(Kind, code)                                                    \
  VarIdx Tape::record##Kind##SelectConstFalse(VarIdx cond, VarIdx ifTrue,                    \
                                              const SourceLocation* source,                  \
                                              double falseConstant, double condValue,        \
                                              double trueValue)                              \
  {                                                                                          \
    return recordSelectPooling<code>(*this, false, true, cond, ifTrue, 0, source, condValue, \
                                     trueValue, falseConstant);                              \
  }                                                                                          \
  VarIdx Tape::record##Kind##SelectConstTrue(VarIdx cond, VarIdx ifFalse,                    \
                                             const SourceLocation* source,                   \
                                             double trueConstant, double condValue,          \
                                             double falseValue)                              \
  {                                                                                          \
    return recordSelectPooling<code>(*this, true, false, cond, 0, ifFalse, source, condValue, \
                                     trueConstant, falseValue);                              \
  }                                                                                          \
  VarIdx Tape::record##Kind##SelectConstBoth(VarIdx cond, const SourceLocation* source,      \
                                             double trueConstant, double falseConstant)      \
  {                                                                                          \
    return recordSelectPooling<code>(*this, true, true, cond, 0, 0, source, 0.0, trueConstant, \
                                     falseConstant);                                         \
  }
VORXNG_POOLED_SELECTS(, kSelectDouble)
VORXNG_POOLED_SELECTS(Int, kSelectInt)
#undef VORXNG_POOLED_SELECTS

VarIdx Tape::recordBoolSelect(VarIdx cond, VarIdx ifTrue, VarIdx ifFalse, double condValue,
                              double trueValue, double falseValue)
{
  return recordSelectPooling<kSelectBool>(*this, false, false, cond, ifTrue, ifFalse, nullptr,
                                          condValue, trueValue, falseValue);
}

VarIdx Tape::recordBoolSelectConstFalse(VarIdx cond, VarIdx ifTrue, double falseConstant,
                                        double condValue, double trueValue)
{
  return recordSelectPooling<kSelectBool>(*this, false, true, cond, ifTrue, 0, nullptr, condValue,
                                          trueValue, falseConstant);
}

VarIdx Tape::recordBoolSelectConstTrue(VarIdx cond, VarIdx ifFalse, double trueConstant,
                                       double condValue, double falseValue)
{
  return recordSelectPooling<kSelectBool>(*this, true, false, cond, 0, ifFalse, nullptr, condValue,
                                          trueConstant, falseValue);
}

VarIdx Tape::recordBoolSelectConstBoth(VarIdx cond, double trueConstant, double falseConstant)
{
  return recordSelectPooling<kSelectBool>(*this, true, true, cond, 0, 0, nullptr, 0.0, trueConstant,
                                          falseConstant);
}

VarIdx recordSelectSides(Tape& t, uint32_t code, VarIdx cond, VarIdx ifTrue, VarIdx ifFalse,
                         const SourceLocation* source, double condValue, double trueValue,
                         double falseValue)
{
  switch (code) {
    case kSelectDouble:
      return recordSelectPooling<kSelectDouble>(t, !ifTrue, !ifFalse, cond, ifTrue, ifFalse, source,
                                                condValue, trueValue, falseValue);
    case kSelectBool:
      return recordSelectPooling<kSelectBool>(t, !ifTrue, !ifFalse, cond, ifTrue, ifFalse, source,
                                              condValue, trueValue, falseValue);
    case kSelectInt:
      return recordSelectPooling<kSelectInt>(t, !ifTrue, !ifFalse, cond, ifTrue, ifFalse, source,
                                             condValue, trueValue, falseValue);
    default:
      return 0;
  }
}

}  // namespace vorxNG
