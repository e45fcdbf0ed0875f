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

  // Bit 1: the side carries an adjoint; bit 0: the condition does.
  uint32_t condAdj = carriesAdjoint(cond) ? 1 : 0;
  uint32_t adj1 = (carriesAdjoint(ifTrue) ? 2 : 0) | condAdj;
  uint32_t adj2 = (carriesAdjoint(ifFalse) ? 2 : 0) | condAdj;
  bool live = isLive(r);
  captureFor(*this, cond, ((row1.readsA & adj1) | (row2.readsA & adj2)) != 0, live, condValue);
  captureFor(*this, ifTrue, (row1.readsB & adj1) != 0, live, trueValue);
  captureFor(*this, ifFalse, (row2.readsB & adj2) != 0, live, falseValue);
  if (row1.readsR & (adj1 | adj2)) captureResult(r, live ? 1 : 0, resultValue);

  appendEntryPair(first, first + 1, r, cond, ifTrue, ifFalse, source);
  return r;
}

// The entry points. A constant side's value and the result's value travel as 0.

VarIdx Tape::recordSelectConstFalse(VarIdx cond, VarIdx ifTrue, const SourceLocation* source,
                                    double falseConstant, double condValue, double trueValue)
{
  VarIdx k = pooled(*this, falseConstant);
  return recordSelect(kSelectDouble, cond, ifTrue, k, source, condValue, trueValue, 0.0, 0.0);
}

VarIdx Tape::recordSelectConstTrue(VarIdx cond, VarIdx ifFalse, const SourceLocation* source,
                                   double trueConstant, double condValue, double falseValue)
{
  VarIdx k = pooled(*this, trueConstant);
  return recordSelect(kSelectDouble, cond, k, ifFalse, source, condValue, 0.0, falseValue, 0.0);
}

VarIdx Tape::recordSelectConstBoth(VarIdx cond, const SourceLocation* source,
                                   double trueConstant, double falseConstant)
{
  VarIdx kt = pooled(*this, trueConstant);
  VarIdx kf = pooled(*this, falseConstant);
  return recordSelect(kSelectDouble, cond, kt, kf, source, 0.0, 0.0, 0.0, 0.0);
}

VarIdx Tape::recordBoolSelect(VarIdx cond, VarIdx ifTrue, VarIdx ifFalse, double condValue,
                              double trueValue, double falseValue)
{
  return recordSelect(kSelectBool, cond, ifTrue, ifFalse, nullptr, condValue, trueValue,
                      falseValue, 0.0);
}

VarIdx Tape::recordBoolSelectConstFalse(VarIdx cond, VarIdx ifTrue, double falseConstant,
                                        double condValue, double trueValue)
{
  VarIdx k = pooled(*this, falseConstant);
  return recordSelect(kSelectBool, cond, ifTrue, k, nullptr, condValue, trueValue, 0.0, 0.0);
}

VarIdx Tape::recordBoolSelectConstTrue(VarIdx cond, VarIdx ifFalse, double trueConstant,
                                       double condValue, double falseValue)
{
  VarIdx k = pooled(*this, trueConstant);
  return recordSelect(kSelectBool, cond, k, ifFalse, nullptr, condValue, 0.0, falseValue, 0.0);
}

VarIdx Tape::recordBoolSelectConstBoth(VarIdx cond, double trueConstant, double falseConstant)
{
  VarIdx kt = pooled(*this, trueConstant);
  VarIdx kf = pooled(*this, falseConstant);
  return recordSelect(kSelectBool, cond, kt, kf, nullptr, 0.0, 0.0, 0.0, 0.0);
}

VarIdx Tape::recordIntSelectConstFalse(VarIdx cond, VarIdx ifTrue, const SourceLocation* source,
                                       double falseConstant, double condValue, double trueValue)
{
  VarIdx k = pooled(*this, falseConstant);
  return recordSelect(kSelectInt, cond, ifTrue, k, source, condValue, trueValue, 0.0, 0.0);
}

VarIdx Tape::recordIntSelectConstTrue(VarIdx cond, VarIdx ifFalse, const SourceLocation* source,
                                      double trueConstant, double condValue, double falseValue)
{
  VarIdx k = pooled(*this, trueConstant);
  return recordSelect(kSelectInt, cond, k, ifFalse, source, condValue, 0.0, falseValue, 0.0);
}

VarIdx Tape::recordIntSelectConstBoth(VarIdx cond, const SourceLocation* source,
                                      double trueConstant, double falseConstant)
{
  VarIdx kt = pooled(*this, trueConstant);
  VarIdx kf = pooled(*this, falseConstant);
  return recordSelect(kSelectInt, cond, kt, kf, source, 0.0, 0.0, 0.0, 0.0);
}

VarIdx recordSelectSides(Tape& t, uint32_t code, VarIdx cond, VarIdx ifTrue, VarIdx ifFalse,
                         const SourceLocation* source, double condValue, double trueValue,
                         double falseValue)
{
  switch (code) {
    case kSelectDouble:
      if (ifTrue && ifFalse)
        return t.recordSelect(code, cond, ifTrue, ifFalse, source, condValue, trueValue,
                              falseValue, 0.0);
      if (ifTrue)
        return t.recordSelectConstFalse(cond, ifTrue, source, falseValue, condValue, trueValue);
      if (ifFalse)
        return t.recordSelectConstTrue(cond, ifFalse, source, trueValue, condValue, falseValue);
      return t.recordSelectConstBoth(cond, source, trueValue, falseValue);
    case kSelectBool:
      if (ifTrue && ifFalse)
        return t.recordBoolSelect(cond, ifTrue, ifFalse, condValue, trueValue, falseValue);
      if (ifTrue)
        return t.recordBoolSelectConstFalse(cond, ifTrue, falseValue, condValue, trueValue);
      if (ifFalse)
        return t.recordBoolSelectConstTrue(cond, ifFalse, trueValue, condValue, falseValue);
      return t.recordBoolSelectConstBoth(cond, trueValue, falseValue);
    case kSelectInt:
      if (ifTrue && ifFalse)
        return t.recordSelect(code, cond, ifTrue, ifFalse, source, condValue, trueValue,
                              falseValue, 0.0);
      if (ifTrue)
        return t.recordIntSelectConstFalse(cond, ifTrue, source, falseValue, condValue, trueValue);
      if (ifFalse)
        return t.recordIntSelectConstTrue(cond, ifFalse, source, trueValue, condValue, falseValue);
      return t.recordIntSelectConstBoth(cond, source, trueValue, falseValue);
    default:
      return 0;
  }
}

}  // namespace vorxNG
