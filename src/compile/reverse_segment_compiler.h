// The reverse segment compiler: translates one tape segment, from its last
// entry to its first, into a kernel that propagates the adjoints of the
// segment's results to their operands, keeping the adjoints it accumulates in
// a small register cache. Written once, instantiated per processor class.
//
// Registers: r0 the seed (the adjoint of the entry being translated), r1-r13
// the entry's temporaries, r14 zero, r16-r31 the cache; m5 the entry's
// condition, m6 the zero-seed guard. A math routine call may overwrite r0-r6
// and r14, so rules that call one keep the seed in r7 or r9 and reset r14.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compile/codegen_settings.h"
#include "compile/cpack_processor.h"
#include "compile/forward_routines.h"
#include "compile/pick_plan.h"
#include "compile/reverse_analysis.h"
#include "compile/reverse_cost.h"
#include "compile/reverse_table.h"
#include "recording/mem.h"
#include "recording/opcodes.h"

namespace vorxNG {

namespace processor {

// The math routines the derivative rules call, per processor.
template <class P>
struct ReverseMath;

template <>
struct ReverseMath<CPackProcessor> {
  static void exp(CPackProcessor& p, unsigned d, unsigned a) { p.emitExp(d, a); }
  static void log(CPackProcessor& p, unsigned d, unsigned a) { p.emitLog(d, a); }
  static void sqrt(CPackProcessor& p, unsigned d, unsigned a) { p.emitSqrt(d, a); }
  static void sin(CPackProcessor& p, unsigned d, unsigned a) { p.emitUnaryCall("vorx_sin", d, a); }
  static void cos(CPackProcessor& p, unsigned d, unsigned a) { p.emitUnaryCall("vorx_cos", d, a); }
  static void sinh(CPackProcessor& p, unsigned d, unsigned a) { p.emitUnaryCall("vorx_sinh", d, a); }
  static void cosh(CPackProcessor& p, unsigned d, unsigned a) { p.emitUnaryCall("vorx_cosh", d, a); }
};

// Processors that offer every routine as an emitter of their own.
template <class P>
struct DirectReverseMath {
  static void exp(P& p, unsigned d, unsigned a) { p.emitExp(d, a); }
  static void log(P& p, unsigned d, unsigned a) { p.emitLog(d, a); }
  static void sqrt(P& p, unsigned d, unsigned a) { p.emitSqrt(d, a); }
  static void sin(P& p, unsigned d, unsigned a) { p.emitSin(d, a); }
  static void cos(P& p, unsigned d, unsigned a) { p.emitCos(d, a); }
  static void sinh(P& p, unsigned d, unsigned a) { p.emitSinh(d, a); }
  static void cosh(P& p, unsigned d, unsigned a) { p.emitCosh(d, a); }
};

// The cache's registers and the zero-seed guard register per processor, and
// what a processor sets up before a reverse kernel is written.
template <class P>
struct ReverseRegs {
  static constexpr uint32_t first = 16, entries = 16;
  static constexpr uint16_t guard = 6;
  static void prepare(P&) {}
};

// True when the processor's kernels run one lane (a lane-pack dialect of
// one lane, the x86-64 JIT's scalar kind): there a lane-shared adjoint is
// accumulated as the interpreter accumulates it.
inline bool reverseOneLane(const CPackProcessor& p)
{
  return p.dialect == 0 || p.dialect == 17 || p.dialect == 22;
}
template <class P>
bool reverseOneLane(const P&)
{
  return false;
}

// Per-slot 32-bit numbers over the banks of a tape, all 0 at first.
struct BankSlotNumbers {
  uint32_t* map[16] = {};
  uint64_t length[16] = {};

  bool create(const Tape* t)
  {
    for (int b = 0; b < 16; ++b) {
      const uint64_t n = t->nextSlot[b] > 1 ? t->nextSlot[b] : 1;
      map[b] = static_cast<uint32_t*>(memCalloc(n, sizeof(uint32_t)));
      if (!map[b]) {
        abortRecording();
        return false;
      }
      length[b] = n;
    }
    return true;
  }
  void destroy()
  {
    for (int b = 0; b < 16; ++b) {
      memFree(map[b]);
      map[b] = nullptr;
    }
  }
  uint32_t get(uint64_t w) const
  {
    const uint32_t b = uint32_t(w & 15);
    return map[b] && (w >> 4) < length[b] ? map[b][w >> 4] : 0;
  }
  void put(uint64_t w, uint32_t v)
  {
    const uint32_t b = uint32_t(w & 15);
    if (map[b] && (w >> 4) < length[b]) map[b][w >> 4] = v;
  }
};

template <class P>
struct AdjointRegCache {
  static constexpr unsigned kSeed = 0, kZero = 14;
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  P* proc;
  BankMarkSet* accumulated;
  BankMarkSet* createdHere;
  BankMarkSet* met;  // slots the backward walk has already met
  const Tape* tape;
  uint64_t segment;
  uint64_t segmentStart;
  GrowableArray<uint64_t> preZero;
  // How the kernel meets each adjoint slot in memory, decided at the first
  // meeting in the backward walk. localSeeds: never read (the slot started in
  // a register or its writing entry was skipped); a replay that holds a value
  // there (a seed on an intermediate) has to interpret the segment.
  // addReads: read and added into before anything is written (beyond the
  // pre-zero list): the replay defines an untouched one as -0.0, the
  // additive identity, which gives the interpreter's first contribution.
  // entrySeeds: read as the seed of the slot's defining entry before
  // anything is added to it: while one is untouched the interpreter passes
  // over that entry's rule, which a kernel cannot, so the segment interprets.
  GrowableArray<uint64_t> localSeeds, addReads, entrySeeds;
  // The pick plan as the walk builds it (compile/pick_plan.h): the
  // elements, the lookups that may pick them, the classes of the rules and
  // the adjoints in memory reached only under a class. picking marks the
  // elements still before their first other meeting, inMemory the adjoints
  // in memory whose reach the plan may have to give; classOf holds the
  // class of what reached each adjoint so far, elementOf the plan element
  // (plus 1) of a slot in its current life.
  pickplan::PlanBuilder plan;
  BankMarkSet* picking = nullptr;
  BankMarkSet* inMemory = nullptr;
  BankMarkSet* fromLater = nullptr;  // accumulated at the start, not yet met
  // The tape's reverse analysis: which variables only lookups read.
  const ReverseAnalysis* analysis = nullptr;
  BankSlotNumbers* classOf = nullptr;
  BankSlotNumbers* elementOf = nullptr;
  uint32_t ruleClass = 0;  // the class of the rule being translated
  uint32_t firstRegister = 16;
  uint32_t cacheEntries = 16;
  uint64_t keys[16];
  uint32_t stamps[16];
  uint32_t clock = 0;
  uint16_t seedRegister = kSeed;
  uint16_t nextTemp = 1;
  uint16_t guardSeedRegister = kSeed;
  uint8_t seedMoved = 0;
  uint8_t failed = 0;
  // One lane: a lane-shared adjoint takes each contribution as the
  // interpreter's fold does, +0.0 + c, rounded apart from any product.
  uint8_t oneLane = 0;
  uint16_t guardMask = 6;

  void reset()
  {
    for (uint32_t e = 0; e < cacheEntries; ++e) {
      keys[e] = kEmpty;
      stamps[e] = 0;
    }
    clock = 0;
  }

  unsigned reg(uint32_t e) const { return unsigned(firstRegister + e); }
  int find(uint64_t w) const
  {
    for (uint32_t e = 0; e < cacheEntries; ++e)
      if (keys[e] == w) return int(e);
    return -1;
  }
  // The adjoints the kernel writes back from its registers (the estimate
  // weighs them).
  uint64_t stores = 0;
  void storeBack(uint32_t e)
  {
    ++stores;
    proc->emitStoreAdjoint(reg(e), keys[e] >> 4, uint32_t(keys[e] & 15));
  }
  void writeBackAll()
  {
    for (uint32_t e = 0; e < cacheEntries; ++e) {
      if (keys[e] == kEmpty) continue;
      storeBack(e);
      keys[e] = kEmpty;
    }
  }
  void drop(uint64_t w)
  {
    int e = find(w);
    if (e >= 0) keys[e] = kEmpty;
  }

  // A contribution is forced to 0 in every lane whose seed is 0, so that an
  // infinite or undefined partial never turns a zero adjoint into a NaN.
  void guard(unsigned c)
  {
    if (seedMoved && guardSeedRegister < 7) {
      failed = 1;
      return;
    }
    proc->emitCmpEq(guardMask, guardSeedRegister, kZero);
    proc->emitSelect(c, guardMask, kZero, c);
  }

  // The entry that will hold w: a hit (true), or a fresh entry whose old
  // word was written back (false).
  bool claim(uint64_t w, uint32_t* entry)
  {
    int hit = find(w);
    if (hit >= 0) {
      stamps[hit] = ++clock;
      *entry = uint32_t(hit);
      return true;
    }
    uint32_t pick = cacheEntries;
    for (uint32_t e = 0; e < cacheEntries && pick == cacheEntries; ++e)
      if (keys[e] == kEmpty) pick = e;
    if (pick == cacheEntries) {
      pick = 0;
      for (uint32_t e = 1; e < cacheEntries; ++e)
        if (stamps[e] < stamps[pick]) pick = e;
      storeBack(pick);
    }
    keys[pick] = w;
    stamps[pick] = ++clock;
    *entry = pick;
    return false;
  }

  // For a fresh entry: true when the slot starts inside this kernel (a
  // variable created and consumed here, met for the first time); otherwise
  // the adjoint is read from memory, after putting a variable that outlives
  // the segment on the pre-zero list.
  bool startsHere(uint64_t w)
  {
    if (slotCreatedAt(tape, w) < segmentStart || accumulated->test(w)) {
      meetInMemory(w, Meeting::AddsInto);
      return false;
    }
    if (!createdHere->test(w)) {
      meet(w, Meeting::Ignores);
      return true;
    }
    meetInMemory(w, Meeting::Dies);  // on the pre-zero list, which the replay defines
    preZero.push(w);
    return false;
  }

  // The first meeting of w decides how the kernel treats its adjoint in
  // memory (see the lists above); Dies lists it nowhere, Picks in the plan.
  enum class Meeting { Dies, Ignores, AddsInto, Seeds, Picks };
  void meet(uint64_t w, Meeting how)
  {
    if (met->test(w)) return;
    met->set(w);
    if ((w & 10) != 2) return;
    if (how == Meeting::Ignores) localSeeds.push(w);
    else if (how == Meeting::AddsInto) addReads.push(w);
    else if (how == Meeting::Seeds) entrySeeds.push(w);
  }
  void meetInMemory(uint64_t w, Meeting how)
  {
    if (!met->test(w)) inMemory->set(w);
    meet(w, how);
  }

  // Whether the result of the entry at pos is, in its life that entry
  // begins, read by lookups only.
  bool readOnlyByLookups(uint64_t pos) const { return analysis && vorxNG::readOnlyByLookups(*analysis, pos); }

  // A new plan element for w in its current life; its atom class.
  uint32_t newElement(uint64_t w, uint64_t flags, uint64_t startRow)
  {
    const uint32_t atom = plan.addElement(w, flags, startRow);
    elementOf->put(w, uint32_t(plan.elementCount()));
    return atom;
  }

  // A contribution of the current rule reaches w.
  void reached(uint64_t w, bool wasAccumulated) { classOf->put(w, joined(w, wasAccumulated, ruleClass)); }

  // The class of w once something of class c reaches it. An adjoint a later
  // segment may have reached (fromLater) holds one when it is touched at
  // entry: under a class, that becomes an element of its own.
  uint32_t joined(uint64_t w, bool wasAccumulated, uint32_t c)
  {
    if (fromLater->test(w)) {
      fromLater->reset(w);
      if (!c) return 0;
      const uint32_t current = elementOf->get(w);
      const uint32_t entry = newElement(w, pickplan::kEntryOnly, pickplan::kNoRow);
      if (current) elementOf->put(w, current);
      return plan.unite(entry, c);
    }
    return wasAccumulated ? plan.unite(classOf->get(w), c) : c;
  }

  // The end of w's life in the walk (its rule or its deallocation): an
  // adjoint in memory reached only under a class goes on the reach list.
  // An element in memory keeps that class as its own: the replay defines
  // and marks its cell only when the class is reached.
  void endLife(uint64_t w)
  {
    if (inMemory->test(w)) {
      const uint32_t c = classOf->get(w);
      const uint32_t el = elementOf->get(w);
      if (el && (plan.element(el - 1).flags & pickplan::kInMemory)) plan.element(el - 1).reachClass = c;
      else if (c) plan.addReach(w, c);
      inMemory->reset(w);
    }
    classOf->put(w, 0);
    elementOf->put(w, 0);
    fromLater->reset(w);
  }
  void endAllLives(const GrowableArray<uint64_t>& list)
  {
    for (uint64_t i = 0; i < list.size; ++i)
      if (inMemory->test(list.data[i])) endLife(list.data[i]);
  }
  void endWalk()
  {
    endAllLives(addReads);
    endAllLives(preZero);
    for (uint64_t i = 0; i < plan.elementCount(); ++i)
      if (inMemory->test(plan.element(i).slot)) endLife(plan.element(i).slot);
    definedByClass(addReads);
    definedByClass(preZero);
  }
  // An adjoint of the list that the replay defines, reached only under a
  // class, is defined by the pick check instead, when the class is reached
  // (while it is not, the kernel masks every use of the cell, and the
  // interpreter leaves it untouched): it leaves the list and the reach list.
  void definedByClass(GrowableArray<uint64_t>& list)
  {
    if (!plan.reachCount()) return;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < list.size; ++i)
      if (!plan.defineByReach(list.data[i])) list.data[kept++] = list.data[i];
    list.size = kept;
  }

  // Under a class that nothing reaches, c becomes -0.0: the first row of
  // the class holds -0.0 there (equal to itself) and a NaN elsewhere.
  void maskContribution(unsigned c)
  {
    if (!ruleClass) return;
    proc->emitLoadAdjoint(kZero, plan.maskRow(ruleClass), processor::kPlanRowBank);
    proc->emitCmpEq(guardMask, kZero, kZero);
    proc->emitSelect(c, guardMask, kZero, c);
    proc->emitImmediate(kZero, 0.0);
  }
  // The fold of a one-lane shared adjoint adds +0.0, or -0.0 under a class
  // that nothing reaches (the second row of the class).
  void foldZero(unsigned r)
  {
    if (!ruleClass) {
      proc->emitAdd(r, r, kZero);
      return;
    }
    proc->emitLoadAdjoint(kZero, plan.foldRow(ruleClass), processor::kPlanRowBank);
    proc->emitAdd(r, r, kZero);
    proc->emitImmediate(kZero, 0.0);
  }

  // True when w's adjoint is one cell shared by the lanes of a one-lane
  // kernel.
  bool foldsOneLane(uint64_t w) const { return oneLane && !processor::adjointIsPerLane(uint32_t(w & 15)); }

  // The contribution is the first operand of the sum, as in the
  // interpreter's add: of two NaNs the sum keeps the contribution's. A
  // one-lane shared adjoint becomes (c + h) + 0.0, which gives the bits of
  // the interpreter's (0.0 + c) + h (and of 0.0 + c for a first
  // contribution).
  void accumulate(uint64_t w, unsigned c, bool guarded)
  {
    settle(w);
    if (guarded) guard(c);
    maskContribution(c);
    bool was = accumulated->test(w);
    uint32_t e;
    if (claim(w, &e) || startsUnderClass(w, e, &was)) {
      proc->emitAdd(reg(e), c, reg(e));
    } else if (startsHere(w)) {
      proc->emitMove(reg(e), c);
    } else {
      proc->emitLoadAdjoint(reg(e), w >> 4, uint32_t(w & 15));
      proc->emitAdd(reg(e), c, reg(e));
    }
    if (foldsOneLane(w)) foldZero(reg(e));
    reached(w, was);
    accumulated->set(w);
  }

  // A lookup's contribution c in the lanes of mask m (the lanes that pick
  // w), t a free temporary: picked lanes add, the others keep their bits,
  // as the interpreter adds into an element that holds an adjoint.
  // A pick reaches w: an element held under a class marks that reach with a
  // plan element of its own.
  void accumulatePicked(uint64_t w, unsigned c, unsigned m, unsigned t)
  {
    uint32_t e;
    if (!claim(w, &e)) {
      meetInMemory(w, Meeting::AddsInto);
      proc->emitLoadAdjoint(reg(e), w >> 4, uint32_t(w & 15));
    }
    pickInto(e, w, c, m, t);
    if ((classOf->get(w) || fromLater->test(w)) && !elementOf->get(w))
      classOf->put(w, joined(w, true, newElement(w, pickplan::kNoStart, pickplan::kNoRow)));
  }

  // How a lookup may meet an element that holds no adjoint in this walk yet:
  // 1 through memory (it outlives the kernel: created before the segment,
  // not yet produced in the walk, or read by a later segment), 2 known to
  // hold none and to end inside the kernel (met at its deallocation), 0 not
  // at all.
  int firstPickKind(uint64_t w) const
  {
    const bool here = slotCreatedAt(tape, w) >= segmentStart;
    const bool outlives = !here || createdHere->test(w) || accumulated->test(w);
    if (!met->test(w)) return outlives ? 1 : 2;
    return here && !createdHere->test(w) && !accumulated->test(w) ? 2 : 0;
  }

  // The first meeting of an element through a lookup. Until one of its lanes
  // is picked the interpreter leaves it untouched; the kernel starts it from
  // the cell the interpreter's first meeting leaves: +0.0 in every lane of a
  // per-lane adjoint of several lanes picked before its first other meeting,
  // -0.0 (the additive identity) otherwise, so every pick and contribution
  // lands on the interpreter's bits. Which one is known only at run time:
  // the replay defines the cell in memory, or the element's start row for
  // one the kernel starts in a register. The element's rule, and what only
  // it reaches, runs under the element's class.
  void firstPick(uint64_t w, int how, unsigned c, unsigned m, unsigned t)
  {
    uint32_t e;
    const bool held = claim(w, &e);
    const bool was = accumulated->test(w);
    uint64_t row = pickplan::kNoRow;
    if (how == 1) {
      meetInMemory(w, Meeting::Picks);
      if (!held) proc->emitLoadAdjoint(reg(e), w >> 4, uint32_t(w & 15));
    } else if (pickStartsPositive(w)) {
      meet(w, Meeting::Ignores);
      row = plan.newRow();
      proc->emitLoadAdjoint(reg(e), row, processor::kPlanRowBank);
    } else {
      meet(w, Meeting::Ignores);
      proc->emitImmediate(reg(e), 0.0);
      proc->emitNeg(reg(e), reg(e));
    }
    const uint32_t atom = newElement(w, how == 1 ? pickplan::kInMemory : 0, row);
    if (how == 1 && fromLater->test(w)) {
      fromLater->reset(w);  // the element in memory is reached when touched at entry
      classOf->put(w, atom);
    } else {
      classOf->put(w, joined(w, was, atom));
    }
    picking->set(w);
    accumulated->set(w);
    pickInto(e, w, c, m, t);
  }

  bool pickStartsPositive(uint64_t w) const { return !oneLane && processor::adjointIsPerLane(uint32_t(w & 15)); }

  // The first meeting of a per-lane adjoint of several lanes through a rule
  // that runs under a class. Where nothing reaches the class the
  // interpreter passes over the rule, and a later pick is then its first
  // meeting, which leaves +0.0 in every lane. So the element gets a plan
  // element whose start the replay works out: +0.0 when the rule's class is
  // not reached and a pick comes before its next meeting, -0.0 otherwise.
  // Loads the start into reg(e) (from memory, which the replay defines, or
  // from a start row) and makes w's class include the element's atom.
  bool startsUnderClass(uint64_t w, uint32_t e, bool* was)
  {
    if (!ruleClass || !picking || met->test(w) || fromLater->test(w) || elementOf->get(w) || !pickStartsPositive(w))
      return false;
    const bool inMemory = slotCreatedAt(tape, w) < segmentStart || createdHere->test(w);
    uint64_t row = pickplan::kNoRow;
    if (inMemory) {
      meetInMemory(w, Meeting::Picks);
      proc->emitLoadAdjoint(reg(e), w >> 4, uint32_t(w & 15));
    } else {
      meet(w, Meeting::Ignores);
      row = plan.newRow();
      proc->emitLoadAdjoint(reg(e), row, processor::kPlanRowBank);
    }
    const uint32_t atom = newElement(w, inMemory ? pickplan::kInMemory : 0, row);
    pickplan::Element& el = plan.element(plan.elementCount() - 1);
    el.meetClass = ruleClass;
    el.softDeadline = plan.lookupCount();
    classOf->put(w, atom);
    picking->set(w);
    *was = true;
    return true;
  }

  // The first other meeting of an element still before it: the deadline
  // of the start of +0.0. A deallocation needs a pick before it. The first
  // one through a rule under a class only may come first: its class and
  // deadline go with the element, and the next meeting sets the deadline.
  void settle(uint64_t w, bool dealloc = false)
  {
    if (!picking || !picking->test(w)) return;
    const uint32_t i = elementOf->get(w);
    if (!i) {
      picking->reset(w);
      return;
    }
    pickplan::Element& el = plan.element(i - 1);
    if (ruleClass && !dealloc && !el.meetClass) {
      el.meetClass = ruleClass;
      el.softDeadline = plan.lookupCount();
      return;
    }
    picking->reset(w);
    el.deadline = plan.lookupCount();
    if (dealloc) el.flags |= pickplan::kPickBefore;
  }

  // Records a lookup into elements that have plan elements in their current
  // life: its index word, its list's positions (the elements' positions in
  // the plan, kNoRow for the others) and the class of its rule.
  void recordLookup(uint64_t index, const uint64_t* list, uint64_t count)
  {
    uint64_t table[kMaxListElements];
    bool any = false;
    for (uint64_t k = 0; k < count; ++k) {
      const uint32_t at = list[k] ? elementOf->get(list[k]) : 0;
      table[k] = at ? at - 1 : pickplan::kNoRow;
      any = any || at;
    }
    if (any) plan.addLookup(index, table, count, ruleClass);
  }

 private:
  // The lookup's seed c is masked once per lookup (ReverseTranslator::arrayGet).
  void pickInto(uint32_t e, uint64_t w, unsigned c, unsigned m, unsigned t)
  {
    proc->emitAdd(t, c, reg(e));
    if (foldsOneLane(w)) foldZero(t);
    proc->emitSelect(reg(e), m, t, reg(e));
  }

 public:
  // A one-lane shared adjoint receives the rounded product, as the
  // interpreter's fold does; b then holds the product.
  // a is the seed: masked, it is -0.0 under a class that nothing reaches,
  // where the guard makes b +0.0, so the product adds -0.0.
  void accumulateProduct(uint64_t w, unsigned a, unsigned b)
  {
    settle(w);
    maskContribution(a);
    if (foldsOneLane(w)) {
      guard(b);
      proc->emitMul(b, a, b);
      accumulate(w, b, false);
      return;
    }
    guard(b);
    bool was = accumulated->test(w);
    uint32_t e;
    if (claim(w, &e) || startsUnderClass(w, e, &was)) {
      proc->emitFma(reg(e), a, b, reg(e));
    } else if (startsHere(w)) {
      proc->emitMul(reg(e), a, b);
    } else {
      proc->emitLoadAdjoint(reg(e), w >> 4, uint32_t(w & 15));
      proc->emitFma(reg(e), a, b, reg(e));
    }
    reached(w, was);
    accumulated->set(w);
  }
};

// The translation of one segment's entries into the body of the open kernel.
template <class P>
struct ReverseTranslator {
  using M = ReverseMath<P>;
  P& proc;
  AdjointRegCache<P>& cache;
  const Tape* t;
  bool bad = false;
  // The entries with a rule by cost class (the lookups apart), those under
  // a class of the pick plan, and the elements the lookups walk: a kernel
  // spends one compare and select per element where the interpreter adds
  // into the picked element of each lane.
  ReverseWork work = {};

  void loadValue(unsigned r, uint64_t w)
  {
    uint32_t bank = uint32_t(w & 15);
    if (bank == 0) proc.emitLoadConst(r, w >> 4);
    else if (bank & kBankLive) proc.emitLoad(r, w >> 4, bank);
    else proc.emitLoadScalar(r, w >> 4, bank);
  }
  void moveSeed(unsigned r)
  {
    proc.emitMove(r, 0);
    cache.guardSeedRegister = uint16_t(r);
    cache.seedMoved = 1;
  }
  void zeroAgain() { proc.emitImmediate(14, 0.0); }

  // The rules of the unary functions whose partial is f(x) times the seed:
  // g * f(x), or -(f(x) * g) when negated (the interpreter's operand order,
  // which picks the NaN a product of two NaNs keeps).
  void seedTimesRoutine(uint64_t x, void (*routine)(P&, unsigned, unsigned), bool negate)
  {
    loadValue(1, x);
    moveSeed(7);
    routine(proc, 6, 1);
    zeroAgain();
    if (negate) proc.emitMul(8, 6, 7);
    else proc.emitMul(8, 7, 6);
    if (negate) {
      proc.emitNeg(9, 8);
      cache.accumulate(x, 9, true);
    } else {
      cache.accumulate(x, 8, true);
    }
  }

  // x*x + 1, 1 - x*x (order 1) or x*x - 1 (order 2), into r4; r1 holds x.
  void squareAround(uint64_t x, int order)
  {
    loadValue(1, x);
    proc.emitMul(2, 1, 1);
    proc.emitImmediate(3, 1.0);
    if (order == 0) proc.emitAdd(4, 2, 3);
    else if (order == 1) proc.emitSub(4, 3, 2);
    else proc.emitSub(4, 2, 3);
  }

  // The adjoint of a lookup into a list of variables reaches the element
  // each lane picks: picked lanes add, the others keep their bits. An element
  // met here for the first time starts as the interpreter's first pick
  // starts (see AdjointRegCache::firstPick).
  void arrayGet(const CVORXNG_TapeEntryInfo& e)
  {
    if (!isLive(e.a) || e.b == 0 || (e.b & 15) != 0 || (e.b >> 4) >= t->constants.size) {
      bad = true;
      return;
    }
    uint64_t num = t->constants.data[e.b >> 4];
    if (num >= t->constArrays.size) {
      bad = true;
      return;
    }
    const ConstArrayInfo& info = t->constArrays.data[num];
    const uint64_t stride = e.opcode == CVORXNG_Op_ArrayGetD3 ? 1 : 2;
    if (info.count > kMaxListElements) {
      bad = true;
      return;
    }
    uint64_t elements[kMaxListElements];
    uint64_t count = 0;
    for (uint64_t k = 0; k < info.count; ++k) {
      uint64_t at = info.first + k * stride;
      uint64_t w = at < t->constants.size ? t->constants.data[at] : 0;
      elements[k] = carriesAdjoint(w) ? w : 0;
      if (!elements[k]) continue;
      const bool held = cache.accumulated->test(w) && cache.met->test(w);
      if (!held && cache.firstPickKind(w) == 0) {
        bad = true;
        return;
      }
      ++count;
    }
    if (count == 0) return;
    work.lookupSteps += info.count;
    ++work.lookups;
    bool further = false;
    for (uint64_t k = 0; k < info.count && !further; ++k)
      further = elements[k] && cache.accumulated->test(elements[k]) && cache.met->test(elements[k]);
    if (!further) ++work.newLists;
    proc.emitLoadInt(1, e.a >> 4, uint32_t(e.a & 15));
    proc.emitImmediateInt(2, 0);
    proc.emitIntCmpLt(5, 1, 2);
    proc.emitSelect(1, 5, 2, 1);
    proc.emitImmediateInt(2, (long long)(info.count - 1));
    proc.emitIntCmpGt(5, 1, 2);
    proc.emitSelect(1, 5, 2, 1);
    cache.maskContribution(0);
    const uint64_t storesBefore = cache.stores;
    for (uint64_t k = 0; k < info.count; ++k) {
      const uint64_t w = elements[k];
      if (!w) continue;
      proc.emitImmediateInt(2, (long long)k);
      proc.emitIntCmpEq(5, 1, 2);
      if (cache.accumulated->test(w) && cache.met->test(w)) cache.accumulatePicked(w, 0, 5, 4);
      else cache.firstPick(w, cache.firstPickKind(w), 0, 5, 4);
    }
    work.spills += cache.stores - storesBefore;
    cache.recordLookup(e.a, elements, info.count);
  }

  // The operands of an entry and whether each one receives an adjoint.
  // Each family step below returns false for an opcode of another family.
  struct Operands {
    uint64_t x, y;
    bool ax, by;
  };

  // Sums, differences, products and quotients: the seed, negated or scaled by
  // the other operand.
  bool propagateArithmetic(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x, y = o.y;
    const bool ax = o.ax, by = o.by;
    switch (e.opcode) {
      case CVORXNG_Op_AddTT:
        if (ax) cache.accumulate(x, 0, false);
        if (by) cache.accumulate(y, 0, false);
        return true;
      case CVORXNG_Op_SubTT:
        if (ax) cache.accumulate(x, 0, false);
        if (by) {
          proc.emitNeg(1, 0);
          cache.accumulate(y, 1, false);
        }
        return true;
      case CVORXNG_Op_MulTT:
        if (ax) {
          loadValue(1, y);
          cache.accumulateProduct(x, 0, 1);
        }
        if (by) {
          unsigned r = ax ? 2 : 1;
          loadValue(r, x);
          cache.accumulateProduct(y, 0, r);
        }
        return true;
      case CVORXNG_Op_DivTT: {
        if (!ax && !by) return true;
        loadValue(1, y);
        if (ax) {
          proc.emitDiv(2, 0, 1);
          cache.accumulate(x, 2, true);
        }
        if (by) {
          // (-(x * g)) / (y * y): a NaN keeps the sign the negation gives it.
          unsigned t1 = ax ? 3 : 2;
          loadValue(t1, x);
          proc.emitMul(t1 + 1, t1, 0);
          proc.emitNeg(t1 + 2, t1 + 1);
          proc.emitMul(t1 + 3, 1, 1);
          proc.emitDiv(t1 + 4, t1 + 2, t1 + 3);
          cache.accumulate(y, t1 + 4, true);
        }
        return true;
      }
      case CVORXNG_Op_NegT:
        if (ax) {
          proc.emitNeg(1, 0);
          cache.accumulate(x, 1, false);
        }
        return true;
      case CVORXNG_Op_CopyT:
        if (ax) cache.accumulate(x, 0, false);
        return true;
      default: return false;
    }
  }

  // The two-operand functions, pow and atan2: both partials from shared terms.
  bool propagateTwoArgument(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x, y = o.y;
    const bool ax = o.ax, by = o.by;
    switch (e.opcode) {
      case CVORXNG_Op_PowTT: {
        if (!ax && !by) return true;
        // At x = 0 (m4) the base receives the seed for y = 1 and 0 for
        // y > 1, the exponent 0 for y > 0, where the quotients are 0/0 and
        // 0 * -inf.
        // Where masks are value registers (AVX2), a mask overwrites the
        // register of its number: each one is written only once the value
        // there is no longer read.
        loadValue(1, x);
        loadValue(2, e.result);
        if (ax) {
          loadValue(3, y);
          proc.emitMul(4, 0, 3);
          proc.emitMul(5, 2, 4);
          proc.emitDiv(6, 5, 1);
          proc.emitCmpEq(4, 1, 14);
          proc.emitImmediate(8, 1.0);
          proc.emitCmpGt(5, 3, 8);
          proc.emitCmpEq(3, 3, 8);
          proc.emitMaskAnd(3, 3, 4);
          proc.emitSelect(6, 3, 0, 6);
          proc.emitMaskAnd(5, 5, 4);
          proc.emitSelect(6, 5, 14, 6);
          cache.accumulate(x, 6, true);
        }
        if (by) {
          moveSeed(9);
          proc.emitMove(7, 2);
          M::log(proc, 8, 1);
          zeroAgain();
          proc.emitMul(7, 9, 7);
          proc.emitMul(7, 8, 7);
          loadValue(1, x);
          loadValue(3, y);
          proc.emitCmpEq(4, 1, 14);
          proc.emitCmpGt(3, 3, 14);
          proc.emitMaskAnd(3, 3, 4);
          proc.emitSelect(7, 3, 14, 7);
          cache.accumulate(y, 7, true);
        }
        return true;
      }
      case CVORXNG_Op_Atan2TT: {
        if (!ax && !by) return true;
        loadValue(1, x);
        loadValue(2, y);
        proc.emitMul(3, 1, 1);
        proc.emitMul(4, 2, 2);
        proc.emitAdd(5, 3, 4);
        if (ax) {
          proc.emitMul(6, 0, 2);
          proc.emitDiv(7, 6, 5);
          cache.accumulate(x, 7, true);
        }
        if (by) {
          // (-(y * g)) / r, y the first operand's value.
          proc.emitMul(8, 1, 0);
          proc.emitNeg(9, 8);
          proc.emitDiv(8, 9, 5);
          cache.accumulate(y, 8, true);
        }
        return true;
      }
      default: return false;
    }
  }

  // Exp, log, square and cube root, log1p: the derivative from the operand or
  // the result without calling a routine.
  bool propagateElementary(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x;
    const bool ax = o.ax;
    switch (e.opcode) {
      case CVORXNG_Op_ExpT:
        if (ax) {
          loadValue(1, e.result);
          proc.emitMul(2, 0, 1);
          cache.accumulate(x, 2, true);
        }
        return true;
      case CVORXNG_Op_LogT:
        if (ax) {
          loadValue(1, x);
          proc.emitDiv(2, 0, 1);
          cache.accumulate(x, 2, true);
        }
        return true;
      case CVORXNG_Op_SqrtT:
        if (ax) {
          loadValue(1, e.result);
          proc.emitAdd(3, 1, 1);
          proc.emitDiv(4, 0, 3);
          cache.accumulate(x, 4, true);
        }
        return true;
      case CVORXNG_Op_CbrtT:
        if (ax) {
          loadValue(1, x);
          loadValue(2, e.result);
          proc.emitMul(3, 0, 2);
          proc.emitImmediate(4, 3.0);
          proc.emitMul(5, 1, 4);
          proc.emitDiv(6, 3, 5);
          cache.accumulate(x, 6, true);
        }
        return true;
      case CVORXNG_Op_Log1pT:
        if (ax) {
          loadValue(1, x);
          proc.emitImmediate(2, 1.0);
          proc.emitAdd(3, 1, 2);
          proc.emitDiv(4, 0, 3);
          cache.accumulate(x, 4, true);
        }
        return true;
      default: return false;
    }
  }

  // The derivatives that call a lane-math routine: the trigonometric and
  // hyperbolic pairs, expm1 and the error functions.
  bool propagateRoutine(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x;
    const bool ax = o.ax;
    switch (e.opcode) {
      case CVORXNG_Op_SinT:
        if (ax) seedTimesRoutine(x, M::cos, false);
        return true;
      case CVORXNG_Op_CosT:
        if (ax) seedTimesRoutine(x, M::sin, true);
        return true;
      case CVORXNG_Op_SinhT:
        if (ax) seedTimesRoutine(x, M::cosh, false);
        return true;
      case CVORXNG_Op_CoshT:
        if (ax) seedTimesRoutine(x, M::sinh, false);
        return true;
      case CVORXNG_Op_Expm1T:
        if (ax) seedTimesRoutine(x, M::exp, false);
        return true;
      case CVORXNG_Op_ErfT:
      case CVORXNG_Op_ErfcT:
        if (ax) {
          loadValue(1, x);
          proc.emitMul(2, 1, 1);
          proc.emitNeg(3, 2);
          // (g * c) * exp(-(x*x)), c = +-2/sqrt(pi): erfc's sign is in c.
          proc.emitImmediate(4, e.opcode == CVORXNG_Op_ErfcT ? -1.1283791670955126 : 1.1283791670955126);
          moveSeed(9);
          proc.emitMul(7, 0, 4);
          M::exp(proc, 6, 3);
          zeroAgain();
          proc.emitMul(8, 7, 6);
          cache.accumulate(x, 8, true);
        }
        return true;
      default: return false;
    }
  }

  // Tangents and the inverse functions: the derivative is built around a square
  // of the result or the operand.
  bool propagateSquare(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x;
    const bool ax = o.ax;
    switch (e.opcode) {
      case CVORXNG_Op_TanT:
      case CVORXNG_Op_TanhT:
        if (ax) {
          squareAround(e.result, e.opcode == CVORXNG_Op_TanT ? 0 : 1);
          proc.emitMul(5, 0, 4);
          cache.accumulate(x, 5, true);
        }
        return true;
      case CVORXNG_Op_AsinT:
      case CVORXNG_Op_AcosT:
      case CVORXNG_Op_AsinhT:
      case CVORXNG_Op_AcoshT:
        if (ax) {
          int order = e.opcode == CVORXNG_Op_AsinhT ? 0 : e.opcode == CVORXNG_Op_AcoshT ? 2 : 1;
          squareAround(x, order);
          M::sqrt(proc, 5, 4);
          if (e.opcode == CVORXNG_Op_AcosT) {
            // (-g) / sqrt(1 - x*x): the seed is negated before the division.
            proc.emitNeg(6, 0);
            proc.emitDiv(7, 6, 5);
            cache.accumulate(x, 7, true);
          } else {
            proc.emitDiv(6, 0, 5);
            cache.accumulate(x, 6, true);
          }
        }
        return true;
      case CVORXNG_Op_AtanT:
      case CVORXNG_Op_AtanhT:
        if (ax) {
          squareAround(x, e.opcode == CVORXNG_Op_AtanT ? 0 : 1);
          proc.emitDiv(5, 0, 4);
          cache.accumulate(x, 5, true);
        }
        return true;
      default: return false;
    }
  }

  // Selections, max/min and abs: the seed goes to the chosen operand, +0 to the
  // other.
  bool propagateSelect(const CVORXNG_TapeEntryInfo& e, const Operands& o)
  {
    const uint64_t x = o.x, y = o.y;
    const bool ax = o.ax, by = o.by;
    switch (e.opcode) {
      case CVORXNG_Op_IfTrue:
        if (by) {
          proc.emitLoadBool(5, x >> 4, uint32_t(x & 15));
          proc.emitImmediate(1, 0.0);
          proc.emitSelect(2, 5, 0, 1);
          cache.accumulate(y, 2, false);
        }
        return true;
      case CVORXNG_Op_IfFalse:
        proc.emitLoadBool(5, x >> 4, uint32_t(x & 15));
        proc.emitImmediate(1, 0.0);
        if (by) {
          proc.emitSelect(2, 5, 1, 0);
          cache.accumulate(y, 2, false);
        }
        proc.emitSelect(3, 5, 0, 1);
        proc.emitStoreAdjoint(3, e.result >> 4, uint32_t(e.result & 15));
        return true;
      case CVORXNG_Op_MaxTT:
      case CVORXNG_Op_MinTT:
        if (!ax && !by) return true;
        loadValue(1, x);
        loadValue(2, y);
        if (e.opcode == CVORXNG_Op_MaxTT) proc.emitCmpLt(5, 1, 2);
        else proc.emitCmpLt(5, 2, 1);
        proc.emitImmediate(3, 0.0);
        if (ax) {
          proc.emitSelect(4, 5, 3, 0);
          cache.accumulate(x, 4, false);
        }
        if (by) {
          proc.emitSelect(1, 5, 0, 3);
          cache.accumulate(y, 1, false);
        }
        return true;
      case CVORXNG_Op_AbsT:
        if (ax) {
          loadValue(1, x);
          proc.emitImmediate(2, 0.0);
          proc.emitCmpGe(5, 1, 2);
          proc.emitNeg(3, 0);
          proc.emitSelect(4, 5, 0, 3);
          cache.accumulate(x, 4, false);
        }
        return true;
      default: return false;
    }
  }

  static bool isLookupRule(uint32_t opcode)
  {
    return opcode == CVORXNG_Op_ArrayGetD2 || opcode == CVORXNG_Op_ArrayGetD3 || opcode == CVORXNG_Op_ArrayGetD4;
  }

  // Emits the propagation of one entry; false when the opcode has no rule.
  bool propagate(const CVORXNG_TapeEntryInfo& e)
  {
    const Operands o{e.a, e.b, carriesAdjoint(e.a), e.operandCount == 2 && carriesAdjoint(e.b)};
    switch (e.opcode) {
      case CVORXNG_Op_ArrayGetD2:
      case CVORXNG_Op_ArrayGetD3:
      case CVORXNG_Op_ArrayGetD4:
        arrayGet(e);
        return !bad;
      default:
        return propagateArithmetic(e, o) ||
               propagateTwoArgument(e, o) ||
               propagateElementary(e, o) ||
               propagateRoutine(e, o) ||
               propagateSquare(e, o) ||
               propagateSelect(e, o);
    }
  }

  // One entry of the backward walk; false ends the translation.
  bool entry(const CVORXNG_TapeEntryInfo& e, uint64_t pos)
  {
    const uint64_t r = e.result;
    using Meeting = typename AdjointRegCache<P>::Meeting;
    cache.settle(r, e.opcode == CVORXNG_Op_DeallocVar);
    cache.ruleClass = 0;
    if (e.opcode == CVORXNG_Op_DeallocVar) {
      ++work.releases;
      cache.meet(r, Meeting::Dies);
      cache.endLife(r);
      cache.accumulated->reset(r);
      cache.createdHere->reset(r);
      return true;
    }
    if (!cache.accumulated->test(r)) {
      cache.meet(r, Meeting::Ignores);
      return true;
    }
    // The rule runs under the class of what reached its result; an adjoint
    // in memory that may hold one at entry is reached then as well. An
    // element of a list that only a later segment reads may be left
    // untouched there by lookups that pick none of its lanes: its rule runs
    // under a class of its own, reached when it is touched at entry.
    uint32_t ruleClass = cache.classOf->get(r);
    if (!ruleClass && cache.fromLater->test(r) && cache.readOnlyByLookups(pos)) {
      cache.fromLater->reset(r);
      cache.meet(r, Meeting::Picks);
      ruleClass = cache.newElement(r, pickplan::kEntryOnly, pickplan::kNoRow);
    }
    cache.meet(r, Meeting::Seeds);
    if (ruleClass && cache.inMemory->test(r)) {
      const uint32_t el = cache.elementOf->get(r);
      const uint64_t entryKinds = pickplan::kInMemory | pickplan::kEntryOnly;
      if (!el || !(cache.plan.element(el - 1).flags & entryKinds))
        ruleClass = cache.plan.unite(ruleClass, cache.newElement(r, pickplan::kEntryOnly, pickplan::kNoRow));
    }
    cache.ruleClass = ruleClass;
    const bool select = e.opcode >= CVORXNG_Op_IfTrue && e.opcode <= CVORXNG_Op_iIntIfFalse;
    int held = cache.find(r);
    if (held >= 0 && !select) {
      proc.emitMove(0, cache.reg(uint32_t(held)));
      cache.keys[held] = AdjointRegCache<P>::kEmpty;
    } else {
      if (held >= 0) {
        cache.storeBack(uint32_t(held));
        cache.keys[held] = AdjointRegCache<P>::kEmpty;
      }
      proc.emitLoadAdjoint(0, r >> 4, uint32_t(r & 15));
    }
    const GrowableArray<uint8_t>& flags = t->slotFlags[r & 15];
    // A tap's store and IfFalse's kept adjoint are not masked: their class
    // has to be reached for the kernel to run.
    if (e.opcode == CVORXNG_Op_IfFalse) cache.plan.require(ruleClass);
    if ((r >> 4) < flags.size && (flags.data[r >> 4] & SlotFlags::DiffTap)) {
      cache.plan.require(ruleClass);
      if (processor::adjointIsPerLane(uint32_t(r & 15))) {
        proc.emitStoreAdjoint(0, r >> 4, uint32_t(r & 15));
      } else {
        proc.emitMove(1, 0);
        proc.emitStoreAdjoint(1, r >> 4, uint32_t(r & 15));
      }
    }
    if (!isLookupRule(e.opcode)) {
      const ReverseCostClass costClass = reverseCostClass(e.opcode);
      ++(ruleClass ? work.classedRules : work.rules)[costClass];
    }
    cache.nextTemp = 1;
    cache.guardSeedRegister = 0;
    cache.seedMoved = 0;
    if (!propagate(e) || cache.failed) {
      bad = true;
      return false;
    }
    if (e.opcode != CVORXNG_Op_IfFalse) {
      cache.endLife(r);
      cache.accumulated->reset(r);
      cache.drop(r);
      cache.createdHere->reset(r);
    }
    cache.ruleClass = 0;
    return true;
  }
};

// Compiles and installs the reverse kernel of segment s into its slot; 1 when
// a kernel was installed.
// The routine bases of the processors with the eleven fields and of the
// arm64 ones with nine.
inline void assignRoutineBases(TranscRoutineBases& b) { b = kRoutineBases; }
inline void assignRoutineBases(TranscRoutineBases9& b) { b = kRoutineBases9; }

// Installs the chunks of a split reverse kernel: chunk 0 is `first`, the
// others come from the processor. 1 when every chunk is installed; then the
// slot holds the further chunk records and the entry array (chunk 0 first).
template <class P>
bool installReverseChunks(P& proc, ReverseKernelSlot& slot, CompiledKernel& first)
{
  const uint64_t count = ChunkHooks<P>::count(proc);
  if (count < 2) return install(first) != 0;
  if constexpr (ChunkHooks<P>::chunked) {
    CompiledKernel* rest = allocChunkRecords(count - 1);
    if (!rest) return false;
    for (uint64_t i = 0; i + 1 < count; ++i) {
      CompiledKernel chunk = proc.takeChunk(i);
      rest[i].moveAssign(chunk);
    }
    KernelFn* entries = nullptr;
    if (!installChunks(first, rest, count - 1, &entries)) return false;
    slot.chunkKernels = rest;
    slot.chunkEntries = entries;
    slot.extraChunks = count - 1;
    return true;
  }
  return false;
}

// The lists a reverse kernel's slot keeps beside its code.
struct ReverseKernelLists {
  GrowableArray<uint64_t> preZero;
  GrowableArray<uint64_t> localSeeds, addReads, entrySeeds, picks;
  bool failed() const
  {
    return preZero.failed || localSeeds.failed || addReads.failed || entrySeeds.failed ||
           picks.failed;
  }
};

// Translates segment s backwards into a kernel of the caller's processor
// (configured, chunk budget included; the kernel finished on return): clears
// the two mark sets and marks them from the segment's created list, and
// splits the kernel into chunks at entry boundaries when the processor's
// budget says so. True when the kernel is complete; lists receives its
// pre-zero and local-seed lists. tag is the kernel tag of the kind it is
// compiled for: a segment with lookups is left to that kind's interpreter
// where the estimate finds the kernel dearer.
template <class P>
bool translateReverseSegment(P& proc, const char* name, const Tape* t, const ReverseKernelTable* table,
                             uint64_t s, BankMarkSet* accumulated, BankMarkSet* createdHere,
                             const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                             ReverseKernelLists* lists)
{
  BankMarkSet metSet, pickingSet, memorySet, laterSet;
  BankSlotNumbers classOf, elementOf;
  BankMarkSet* sets[] = {&metSet, &pickingSet, &memorySet, &laterSet};
  for (BankMarkSet* m : sets) std::memset(m, 0, sizeof *m);
  auto release = [&]() {
    for (BankMarkSet* m : sets) BankMarkSet::destroy(m);
    classOf.destroy();
    elementOf.destroy();
  };
  bool made = classOf.create(t) && elementOf.create(t);
  for (BankMarkSet* m : sets) made = made && BankMarkSet::create(m, t);
  if (!made) {
    release();
    return false;
  }
  BankMarkSet* met = &metSet;
  BankMarkSet::clear(accumulated);
  BankMarkSet::clear(createdHere);
  // The interpreter clears the touched bytes of the reset list before it runs
  // the segment, so their values in memory count for neither.
  for (uint64_t i = state->localWrittenBegin.data[s]; i < state->localWrittenEnd.data[s]; ++i)
    met->set(state->localWritten.data[i]);
  for (uint64_t i = state->createdBegin.data[s]; i < state->createdEnd.data[s]; ++i) {
    uint64_t w = state->createdVars.data[i];
    createdHere->set(w);
    if (state->createdFlags.data[i] & CreatedFlag::AdjointNeeded) {
      accumulated->set(w);
      laterSet.set(w);
    }
  }
  const uint64_t start = segmentStartPosition(t, s);
  const uint64_t end = s + 1 < table->count ? segmentEndPosition(t, s) : tapeBytes;

  proc.beginKernel(name, 32, 7, 0);
  ReverseRegs<P>::prepare(proc);
  AdjointRegCache<P> cache;
  cache.firstRegister = ReverseRegs<P>::first;
  cache.cacheEntries = ReverseRegs<P>::entries;
  cache.guardMask = ReverseRegs<P>::guard;
  cache.proc = &proc;
  cache.accumulated = accumulated;
  cache.createdHere = createdHere;
  cache.met = met;
  cache.picking = &pickingSet;
  cache.inMemory = &memorySet;
  cache.fromLater = &laterSet;
  cache.analysis = table->analysis;
  cache.classOf = &classOf;
  cache.elementOf = &elementOf;
  cache.tape = t;
  cache.segment = s;
  cache.segmentStart = start;
  cache.oneLane = reverseOneLane(proc) ? 1 : 0;
  cache.reset();
  proc.emitImmediate(AdjointRegCache<P>::kZero, 0.0);

  ReverseTranslator<P> tr{proc, cache, t};
  // A chunk ends at an entry boundary: the cache is written back, and the
  // next chunk sets its zero register again.
  forEachEntryBackward(t, start, end, [&](const CVORXNG_TapeEntryInfo& e, uint64_t pos) {
    if (ChunkHooks<P>::full(proc)) {
      cache.writeBackAll();
      ChunkHooks<P>::close(proc);
      proc.emitImmediate(AdjointRegCache<P>::kZero, 0.0);
    }
    return tr.entry(e, pos);
  });
  cache.writeBackAll();
  proc.endKernel();
  cache.endWalk();
  release();
  cache.picking = cache.inMemory = cache.fromLater = nullptr;
  cache.classOf = cache.elementOf = nullptr;
  lists->picks = cache.plan.finish();
  lists->preZero = static_cast<GrowableArray<uint64_t>&&>(cache.preZero);
  lists->localSeeds = static_cast<GrowableArray<uint64_t>&&>(cache.localSeeds);
  lists->addReads = static_cast<GrowableArray<uint64_t>&&>(cache.addReads);
  lists->entrySeeds = static_cast<GrowableArray<uint64_t>&&>(cache.entrySeeds);
  ReverseWork& work = tr.work;
  work.stores = cache.stores - work.spills;
  work.defines = lists->preZero.size;
  if (lists->picks.size)
    work.elements = pickplan::PlanView::of(lists->picks.data, lists->picks.size).header->elements;
  if (reverseCostEstimateOn() && !reverseKernelPays(work, tag)) return false;
  return !lists->failed() && !cache.plan.failed() && !proc.unsupported && !tr.bad && !cache.failed;
}

// out and kernelName: with a record out the finished kernel is moved there
// (not installed, the slot left at status 2; never chunked) and the result
// is 1; a non-empty name replaces the default one.
template <class P>
int compileReverseSegment(const Tape* t, ReverseKernelTable* table, uint64_t s,
                          BankMarkSet* accumulated, BankMarkSet* createdHere,
                          const SegmentState* state, uint64_t tapeBytes, KernelTag tag,
                          uint8_t dialect, CompiledKernel* out = nullptr,
                          const char* kernelName = nullptr)
{
  P proc(dialect);
  assignRoutineBases(proc.bases);
  setDivRoutineSlotsForKind(dialect);
  if constexpr (ChunkHooks<P>::chunked) {
    if (!out) proc.setChunkBytes(kernelChunkBytes());
  }
  char name[64];
  if (out && kernelName && kernelName[0]) std::snprintf(name, sizeof name, "%s", kernelName);
  else std::snprintf(name, sizeof name, "vorxng_rev_seg_%llu", (unsigned long long)s);
  ReverseKernelSlot& slot = table->slots[s];
  __atomic_store_n(&slot.status, uint8_t(2), __ATOMIC_SEQ_CST);
  ReverseKernelLists lists;
  const bool built =
      translateReverseSegment(proc, name, t, table, s, accumulated, createdHere, state, tapeBytes, tag,
                              &lists);
  CompiledKernel record = proc.takeKernel();
  if (out) {
    if (built) out->moveAssign(record);
    record.destroy();
    return built ? 1 : 0;
  }
  int ok = 0;
  if (built && installReverseChunks(proc, slot, record)) {
    const uint64_t start = segmentStartPosition(t, s);
    const uint64_t end = s + 1 < table->count ? segmentEndPosition(t, s) : tapeBytes;
    slot.kernel.moveAssign(record);
    slot.preZero = static_cast<GrowableArray<uint64_t>&&>(lists.preZero);
    slot.localSeeds = static_cast<GrowableArray<uint64_t>&&>(lists.localSeeds);
    slot.addReads = static_cast<GrowableArray<uint64_t>&&>(lists.addReads);
    slot.entrySeeds = static_cast<GrowableArray<uint64_t>&&>(lists.entrySeeds);
    slot.picks = static_cast<GrowableArray<uint64_t>&&>(lists.picks);
    slot.memoryListsKnown = 1;
    slot.tag = tag;
    slot.usesTranscHelpers = uint8_t(segmentUsesTranscHelpers(t, start, end));
    __atomic_store_n(&slot.status, uint8_t(1), __ATOMIC_SEQ_CST);
    ok = 1;
  }
  record.destroy();
  return ok;
}

}  // namespace processor
}  // namespace vorxNG
