// What a block's callbacks do through their frame: values and adjoints of
// single lanes, replays of the block's own body, block errors.
#include <cstdint>
#include <cstring>

#include "blocks/block_replay.h"
#include "recording/unit_flag.h"
#include "replay/replay.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

namespace {

// Banks 2, 6, 8 and 10: one record-time value per slot, the same in every lane.
inline bool isFrozenSlotBank(uint32_t b)
{
  if (b == 0 || (b & kBankLive)) return false;
  return (b & kBankDiscrete) ? (b & kBankLane) == 0 : (b & kBankDiff) != 0;
}

// Where a value cell lives and what it holds; null when the frame cannot
// address it. In the single-precision kinds the LIVE banks hold floats and
// 32-bit integers; bank 0 and the frozen banks keep 64-bit cells there,
// whose doubles the run reads narrowed to float.
struct Cell {
  uint8_t* p;
  enum { Double, NarrowedDouble, Float, Bool, Int64, Int32 } type;
};

Cell valueCell(const CVORXNG_CBSelfFrame* f, VarIdx w, uint32_t lane)
{
  Cell c{nullptr, Cell::Double};
  if (!f || !w || !f->v) return c;
  const bool f32 = (f->kind & 1) != 0;
  const uint32_t b = bankOf(w);
  const uint64_t s = indexOf(w);
  uint8_t* base = static_cast<uint8_t*>(f->v[b]);
  if (!base) return c;
  const Tape* t = fromHandle(f->tape);
  const auto wide = [&](uint64_t e) {
    c.p = base + 8 * e;
    if ((b & kBankDiscrete) == 0 && f32) c.type = Cell::NarrowedDouble;
  };
  if (b == 0) {
    if (t && s < t->constants.size) wide(s);
    return c;
  }
  if (isFrozenSlotBank(b)) {
    if (t && s < t->frozen[b].size) wide(s);
    return c;
  }
  if (t && s >= t->nextSlot[b]) return c;
  const bool perLane = processor::bankIsPerLane(b);
  if (perLane && lane >= f->lanes) return c;
  const uint64_t e = perLane ? s * f->lanes + lane : s;
  if ((b & 11) == 9) {
    c.p = base + e;
    c.type = Cell::Bool;
  } else if (!(b & kBankLive) || !f32) {
    c.p = base + 8 * e;
    c.type = (b & 11) == 11 ? Cell::Int64 : Cell::Double;
  } else {
    c.p = base + 4 * e;
    c.type = (b & 11) == 11 ? Cell::Int32 : Cell::Float;
  }
  return c;
}

// The adjoint element of w for the lane: 8 bytes in the double kinds, 4 in
// the single-precision ones; null when there is none.
uint8_t* adjointCell(const CVORXNG_CBSelfFrame* f, VarIdx w, uint32_t lane)
{
  if (!f || !w || !f->d || !f->touched) return nullptr;
  const uint32_t b = bankOf(w);
  if (b == 0 || !carriesAdjoint(w) || !f->d[b] || !f->touched[b]) return nullptr;
  const uint64_t s = indexOf(w);
  const Tape* t = fromHandle(f->tape);
  if (t && s >= t->nextSlot[b]) return nullptr;
  const uint64_t cell = (f->kind & 1) ? 4 : 8;
  uint8_t* base = static_cast<uint8_t*>(f->d[b]);
  if (!processor::adjointIsPerLane(b)) return base + cell * s;
  if (lane >= f->lanes) return nullptr;
  return base + cell * (s * f->lanes + lane);
}

double readAdjoint(const CVORXNG_CBSelfFrame* f, const uint8_t* cell)
{
  if (f->kind & 1) {
    float x;
    std::memcpy(&x, cell, 4);
    return x;
  }
  double x;
  std::memcpy(&x, cell, 8);
  return x;
}

void writeAdjoint(const CVORXNG_CBSelfFrame* f, uint8_t* cell, double value)
{
  if (f->kind & 1) {
    const float x = float(value);
    std::memcpy(cell, &x, 4);
  } else {
    std::memcpy(cell, &value, 8);
  }
}

// A client's double as an integer cell: truncated toward zero, NaN as 0,
// clamped to the 64-bit range.
int64_t toInteger(double value)
{
  if (!(value == value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(value);
}

CBRunContext contextOf(const CVORXNG_CBSelfFrame* f)
{
  return CBRunContext{f->exec, f->v, f->d, f->touched, f->kind, f->lanes};
}

ComputeBlockNode* frameNode(const CVORXNG_CBSelfFrame* f)
{
  if (!f || !f->exec || !f->exec->tape) return nullptr;
  return cbNodeAt(f->exec->tape, f->block);
}

}  // namespace

extern "C" {

CVORXNG_API double CVORXNG_Ctl_CBVal(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                     uint32_t lane)
{
  Cell c = valueCell(frame, slotWord, lane);
  if (!c.p) return 0.0;
  switch (c.type) {
    case Cell::Bool: return *c.p ? 1.0 : 0.0;
    case Cell::Int64: {
      int64_t i;
      std::memcpy(&i, c.p, 8);
      return double(i);
    }
    case Cell::Int32: {
      int32_t i;
      std::memcpy(&i, c.p, 4);
      return double(i);
    }
    case Cell::Float: {
      float x;
      std::memcpy(&x, c.p, 4);
      return x;
    }
    case Cell::NarrowedDouble: {
      double x;
      std::memcpy(&x, c.p, 8);
      return float(x);
    }
    default: {
      double x;
      std::memcpy(&x, c.p, 8);
      return x;
    }
  }
}

CVORXNG_API void CVORXNG_Ctl_CBSetVal(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                      uint32_t lane, double value)
{
  const uint32_t b = bankOf(slotWord);
  if (b == 0 || isFrozenSlotBank(b)) return;
  Cell c = valueCell(frame, slotWord, lane);
  if (!c.p) return;
  switch (c.type) {
    case Cell::Bool: *c.p = value != 0.0; break;
    case Cell::Int64: {
      int64_t i = toInteger(value);
      std::memcpy(c.p, &i, 8);
      break;
    }
    case Cell::Int32: {
      // 32-bit integers wrap, as they do in the single-precision replay.
      int32_t i = int32_t(uint32_t(uint64_t(toInteger(value))));
      std::memcpy(c.p, &i, 4);
      break;
    }
    case Cell::Float: {
      float x = float(value);
      std::memcpy(c.p, &x, 4);
      break;
    }
    default: std::memcpy(c.p, &value, 8); break;
  }
}

CVORXNG_API double CVORXNG_Ctl_CBDiff(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                      uint32_t lane)
{
  uint8_t* cell = adjointCell(frame, slotWord, lane);
  if (!cell || !frame->touched[bankOf(slotWord)][indexOf(slotWord)]) return 0.0;
  return readAdjoint(frame, cell);
}

CVORXNG_API void CVORXNG_Ctl_CBSetDiff(const CVORXNG_CBSelfFrame* frame, uint64_t slotWord,
                                       uint32_t lane, double value)
{
  uint8_t* cell = adjointCell(frame, slotWord, lane);
  if (!cell) return;
  uint8_t* const* touched = frame->touched;
  uint8_t state = 0;
  for (int k = 0; k < 16; ++k) {
    if (touched[k]) {
      state = touched[k][0];
      break;
    }
  }
  if (state != 1) {
    if (state == 2 && frame->tape) clearTouchedPlanes(fromHandle(frame->tape), touched);
    for (int k = 0; k < 16; ++k)
      if (touched[k]) touched[k][0] = 1;
  }
  writeAdjoint(frame, cell, value);
  touched[bankOf(slotWord)][indexOf(slotWord)] = 1;
}

CVORXNG_API void CVORXNG_Ctl_CBReplaySelfForward(const CVORXNG_CBSelfFrame* frame)
{
  ComputeBlockNode* node = frameNode(frame);
  if (!node) return;
  CBRunContext ctx = contextOf(frame);
  cbForwardBody(node, &ctx);
}

CVORXNG_API void CVORXNG_Ctl_CBReplaySelfReverse(const CVORXNG_CBSelfFrame* frame,
                                                 int32_t seeded)
{
  ComputeBlockNode* node = frameNode(frame);
  if (!node) return;
  CBRunContext ctx = contextOf(frame);
  cbReverseBody(node, &ctx, seeded != 0);
}

CVORXNG_API void CVORXNG_Ctl_CBResetDiffSegmentRange(const CVORXNG_CBSelfFrame* frame,
                                                     uint64_t from, uint64_t to)
{
  if (!frame || !frame->tape || !frame->touched) return;
  CVORXNG_Ctl_ScopedResetDiff(frame->tape, from, to, frame->touched);
}

CVORXNG_API void CVORXNG_Ctl_CBSetError(const CVORXNG_CBSelfFrame* frame, int32_t code,
                                        const char* message)
{
  if (!frame || code == 0 || !frame->exec) return;
  cbExecAddError(frame->exec, code, message, frame->block, -1);
}

CVORXNG_API void CVORXNG_Ctl_CBSetErrorLane(const CVORXNG_CBSelfFrame* frame, int32_t code,
                                            const char* message, int32_t lane)
{
  if (!frame || code == 0 || !frame->exec) return;
  // A lane beyond the run's count clears no flag; the error is kept anyway.
  cbExecAddError(frame->exec, code, message, frame->block, lane);
}

}  // extern "C"
