// The interpreters' form of a sealed tape (replay/replay_program.h).
#include "replay/replay_program.h"

#include <cstring>

#include "compile/kernel_semantics.h"
#include "recording/mem.h"
#include "recording/opcodes.h"
#include "recording/tape.h"
#include "recording/unit_flag.h"
#include "vorxNG/apiNG"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// A slot word whose cells are 64 bits in the double-precision kinds: any
// bank but a LIVE bool bank (reads) or a bool bank (writes).
inline bool wideOperand(uint64_t w) { return (w & 11) != 9; }
inline bool wideResult(uint64_t w) { return (w & 10) != 8; }
inline bool perLaneOperand(uint64_t w) { return processor::bankIsPerLane(bankOf(w)); }

// An entry's opcode and slot words.
struct EntryWords {
  uint32_t op;
  uint64_t r, a, b;
};
EntryWords wordsOf(const uint8_t* entry)
{
  uint64_t w0, w1;
  std::memcpy(&w0, entry, 8);
  std::memcpy(&w1, entry + 8, 8);
  return EntryWords{uint32_t(w0 & 255), (w0 >> 8) & kField40, ((w0 >> 48) | (w1 << 16)) & kField40,
                    w1 >> 24};
}

uint8_t programCode(const uint8_t* entry)
{
  const EntryWords e = wordsOf(entry);
  if (e.op >= uint32_t(kOpCount))
    return uint8_t(e.op == CVORXNG_Op_DeallocVar ? e.op : kProgNothing);
  if (e.op > CVORXNG_Op_DivTT) return uint8_t(e.op);
  if (!wideResult(e.r) || !wideOperand(e.a) || !wideOperand(e.b)) return uint8_t(e.op);
  uint32_t form = (perLaneOperand(e.a) ? kFormA : 0) | (perLaneOperand(e.b) ? kFormB : 0) |
                  (perLaneOperand(e.r) ? kFormR : 0);
  return uint8_t(kProgFastBase + (e.op << 3) + form);
}

static_assert(kRevEnd <= CVORXNG_Op_DeallocVar, "reverse codes below DeallocVar");
static_assert(kProgFastLast <= CVORXNG_Op_DeallocVar, "forward fast codes below DeallocVar");

// Whether the walk's register holds, after an instruction of code code and
// result r, every lane that its cells received.
bool leavesResult(uint8_t code, uint64_t r)
{
  if (code >= kProgFastBase && code < kProgFastLast) return (code - kProgFastBase) & kFormR;
  return carriesResult(code) && wideResult(r) && perLaneOperand(r);
}

// The forward code of an entry whose previous forward instruction in the
// chunk had code prevCode and result prevR (prevCode 0: none): a fast code
// marks the operand that is the previous fast form's per-lane result.
uint8_t forwardCode(const uint8_t* entry, uint8_t code, uint8_t prevCode, uint64_t prevR)
{
  if (code < kProgFastBase || code >= kProgFastEnd) return code;
  if (!leavesResult(prevCode, prevR)) return code;
  const EntryWords e = wordsOf(entry);
  if (e.a == prevR) return uint8_t(code + kProgPrevA);
  if (e.b == prevR) return uint8_t(code + kProgPrevB);
  return code;
}

// The code of an entry in the reverse part: a fast code becomes the
// reverse code of its operands' states, any other code stays.
uint8_t reverseCode(const uint8_t* entry, uint8_t code)
{
  if (code < kProgFastBase || code >= kProgFastEnd) return code;
  const uint32_t op = (code - kProgFastBase) >> 3;
  const EntryWords e = wordsOf(entry);
  auto state = [op](uint64_t w) -> uint32_t {
    const bool receives = carriesAdjoint(w), perLaneCells = processor::adjointIsPerLane(bankOf(w));
    if (op <= CVORXNG_Op_SubTT) return receives ? (perLaneCells ? 2 : 1) : 0;
    if (!receives) return perLaneOperand(w) ? 1 : 0;
    return (w & 15) == 7 ? 4 : perLaneCells ? 3 : 2;
  };
  if (op == CVORXNG_Op_AddTT) return uint8_t(kRevAdd + 3 * state(e.a) + state(e.b));
  if (op == CVORXNG_Op_SubTT) return uint8_t(kRevSub + 3 * state(e.a) + state(e.b));
  if (op == CVORXNG_Op_MulTT) return uint8_t(kRevMul + 5 * state(e.a) + state(e.b));
  return uint8_t(kRevDiv + 5 * state(e.a) + state(e.b));
}

inline bool forwardEvaluates(const uint8_t* entry)
{
  return entry[0] != CVORXNG_Op_DeallocVar && (entry[1] & 1);
}

// Whether every slot word of an entry has its cell index within 32 bits.
inline bool splittable(const uint8_t* entry)
{
  const EntryWords e = wordsOf(entry);
  return ((e.r | e.a | e.b) >> 36) == 0;
}

// The same for the words that the reverse walk reads of an entry of
// program code code: only the result of an entry that it only retires.
inline bool reverseSplittable(const uint8_t* entry, uint8_t code)
{
  if (code == kProgNothing || code == CVORXNG_Op_DeallocVar) return (wordsOf(entry).r >> 36) == 0;
  return splittable(entry);
}

// An instruction in the split form: its code, the banks of r, a and b, then
// their cell indices (replay/replay_program.h).
void storeSplit(uint8_t* out, const uint8_t* entry, uint8_t code)
{
  const EntryWords e = wordsOf(entry);
  const uint64_t words[3] = {e.r, e.a, e.b};
  out[0] = code;
  for (int k = 0; k < 3; ++k) {
    out[1 + k] = uint8_t(words[k] & 15);
    const uint32_t index = uint32_t(words[k] >> 4);
    std::memcpy(out + 4 + 4 * k, &index, 4);
  }
}

// A forward instruction. A handler that carries its result gets
// kProgCarriedA on the bank of a first operand that is the result of the
// instruction before, as for the fast forms above.
void storeForward(uint8_t* out, const uint8_t* entry, uint8_t code, uint8_t prevCode,
                  uint64_t prevR)
{
  storeSplit(out, entry, code);
  if (carriesResult(code) && leavesResult(prevCode, prevR) && wordsOf(entry).a == prevR)
    out[2] |= uint8_t(kProgCarriedA);
}

ReplayProgram* build(const Tape* t)
{
  const uint64_t chunks = t->chunks.size;
  uint64_t entries = 0, live = 0;
  bool split = true, reverseSplit = true;
  for (uint64_t c = 0; c < chunks; ++c) {
    const OpChunk* chunk = t->chunks.data[c];
    if (!chunk) continue;
    entries += chunk->used / 16;
    for (uint64_t off = 0; off + 16 <= chunk->used; off += 16) {
      const uint8_t* entry = chunk->data + off;
      const bool evaluates = forwardEvaluates(entry);
      live += evaluates;
      if (evaluates && !splittable(entry)) split = false;
      if (!reverseSplittable(entry, programCode(entry))) reverseSplit = false;
    }
  }
  if (!split) live = 0;
  if (!reverseSplit) entries = 0;
  // One block: the record, the two index arrays, the two instruction arrays.
  const uint64_t head = (sizeof(ReplayProgram) + 15) & ~uint64_t(15);
  const uint64_t bytes = head + 8 * (2 * chunks + 1) + 16 * (live + entries);
  uint8_t* mem = static_cast<uint8_t*>(memAlloc(size_t(bytes)));
  if (!mem) return nullptr;
  ReplayProgram* p = reinterpret_cast<ReplayProgram*>(mem);
  uint64_t* forwardStart = reinterpret_cast<uint64_t*>(mem + head);
  uint64_t* entryBase = forwardStart + chunks + 1;
  uint8_t* forward = reinterpret_cast<uint8_t*>(entryBase + chunks);
  uint8_t* reverse = forward + 16 * live;
  uint64_t n = 0, e = 0;
  for (uint64_t c = 0; c < chunks; ++c) {
    forwardStart[c] = n;
    entryBase[c] = e;
    const OpChunk* chunk = t->chunks.data[c];
    if (!chunk) continue;
    // A walk may begin at any chunk: the first instruction of a chunk has
    // no previous one.
    uint8_t prevCode = 0;
    uint64_t prevR = 0;
    for (uint64_t off = 0; off + 16 <= chunk->used; off += 16) {
      const uint8_t* entry = chunk->data + off;
      uint8_t code = programCode(entry);
      if (reverseSplit) storeSplit(reverse + 16 * e++, entry, reverseCode(entry, code));
      if (!split || !forwardEvaluates(entry)) continue;
      storeForward(forward + 16 * n, entry, forwardCode(entry, code, prevCode, prevR), prevCode,
                   prevR);
      prevCode = forward[16 * n];
      prevR = wordsOf(entry).r;
      ++n;
    }
  }
  forwardStart[chunks] = n;
  p->chunkCount = chunks;
  p->forwardStart = forwardStart;
  p->entryBase = entryBase;
  p->forward = forward;
  p->reverse = reverse;
  p->bytes = bytes;
  p->forwardSplit = split;
  p->reverseSplit = reverseSplit;
  return p;
}

}  // namespace

const ReplayProgram* replayProgramOf(const Tape* t)
{
  void** field = &t->replayProgram;
  void* published = __atomic_load_n(field, __ATOMIC_ACQUIRE);
  if (published) return static_cast<const ReplayProgram*>(published);
  ReplayProgram* fresh = build(t);
  if (!fresh) return nullptr;
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(field, &expected, static_cast<void*>(fresh),
                                  false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return fresh;
  memFree(fresh);
  return static_cast<const ReplayProgram*>(expected);
}

void destroyReplayProgram(void* program) { memFree(program); }

}  // namespace vorxNG

extern "C" CVORXNG_API uint64_t CVORXNG_Ctl_TapeReplayProgramBytes(const CVORXNG_Tape* tape)
{
  if (!tape) return 0;
  const void* p = __atomic_load_n(&vorxNG::fromHandle(tape)->replayProgram, __ATOMIC_ACQUIRE);
  return p ? static_cast<const vorxNG::ReplayProgram*>(p)->bytes : 0;
}
