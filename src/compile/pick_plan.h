// The pick plan of a reverse kernel: what the replay works out from the
// lookups' indices before a kernel of a segment with lookups into lists of
// variables runs, and the rows it hands the kernel.
//
// An element a backward walk meets first through a lookup holds no adjoint
// for the interpreter until some lane picks it, and the interpreter passes
// over the rule of a result that holds none, and over every rule fed only by
// such results. The kernel cannot skip a rule, so each rule carries a class:
// 0 for the rules that always run, otherwise a set of plan elements, of
// which the rule runs when one is reached (picked by a lookup that runs, or
// holding an adjoint at entry). Under a class that nothing reaches, the
// kernel adds -0.0, the additive identity, in place of every contribution.
//
// A class is either the atom of one element or the union of two earlier
// classes, so the plan grows by one record per class and the replay finds
// the reached classes in one pass: an element's first pick marks its atom,
// and a mark climbs to the unions above it, each class marked once. Only
// the classes the replay reads (a row, a lookup's or a meeting's rule, an
// adjoint's reach, a required class) need their mark: the climb passes over
// a union that nothing reads and that only one union holds, so a chain of
// unions (the class of an input every element feeds) costs one step.
//
// The plan is one array of words (the slot keeps it), in this order:
//
//   Header    counts of every part below
//   Element   per element (positions from 0)
//   Lookup    per lookup, in the order of the backward walk
//   Class     per class (class 1 first; 0 is "always")
//   Reach     per other adjoint in memory reached only under a class
//   parents   the unions above each class c that the climb visits:
//             parentStart (classes + 2 words), then above (2 words per
//             union), class c's unions at above[parentStart[c] ..
//             parentStart[c + 1])
//   tables    per lookup table, the element position of each list position
//             (kNoRow for list positions without one)
//   Probe     per element whose adjoint may hold one at entry (kInMemory or
//             kEntryOnly): its slot and atom, by bank and slot index
//   ProbeRun  per run of probes over consecutive slot indices of one bank:
//             the replay reads the run's touched bytes a word at a time
//   defineStart the elements in memory by reach class: class c's at
//             Define[defineStart[c] .. defineStart[c + 1]) (classes + 2 words)
//   Define    per element in memory: its slot and position; per adjoint of
//             the pre-zero or add-read lists reached only under a class:
//             its slot and kNoRow (defined -0.0)
//   required  the classes that must be reached
//   pickBefore the positions of the elements flagged kPickBefore
//
// The rows are per-lane cells of a plane the replay fills for each run and
// passes as bank processor::kPlanRowBank of the adjoint table (a bank that
// carries no adjoints). A class gets a row at its first use: its mask row
// holds -0.0 where nothing reaches it and a NaN elsewhere (a lane equal to
// itself is unreached), its fold row -0.0 and +0.0 (the zero a one-lane fold
// adds); a start row holds the start cell of an element the kernel starts
// in a register. Every row holds -0.0 unless something reaches it, so the
// replay fills the plane with -0.0 and writes only the reached rows.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compile/kernel_semantics.h"
#include "recording/growable.h"
#include "recording/mem.h"

namespace vorxNG {
namespace pickplan {

constexpr uint64_t kNoRow = ~uint64_t(0);

// Element flags.
constexpr uint64_t kInMemory = 1;    // the replay defines its cell before the kernel
constexpr uint64_t kPickBefore = 4;  // met at a deallocation: must be picked before its deadline
constexpr uint64_t kNoStart = 8;     // held before its first pick: the element only marks reach
constexpr uint64_t kEntryOnly = 16;  // an adjoint in memory its rule reads: reached when touched at entry

struct Header {
  uint64_t elements, lookups, classes, reach, unions, rows, tableWords;
  uint64_t probes, probeRuns, defines, required, pickBefore;
};
struct Element {
  uint64_t slot;
  // The lookups recorded before its first other meeting: a pick before it
  // makes a start of +0.0 where starts differ.
  uint64_t deadline;
  uint64_t flags;
  uint64_t startRow;  // kNoRow: none
  uint64_t atom;      // its class
  // The class of the rule of its first other meeting when that rule runs
  // under a class (0: none), and the lookups recorded before it. While the
  // class is unreached the interpreter passes over the rule, and a pick
  // before the deadline still comes first.
  uint64_t meetClass;
  uint64_t softDeadline;
  // An element in memory: the class of what reached it by the end of its
  // life (0: always). While that class is unreached the kernel's every use
  // of its cell is masked and the replay neither defines the cell nor marks
  // it, as the interpreter leaves it.
  uint64_t reachClass;
};
struct Lookup {
  uint64_t index;      // the slot word of the index
  uint64_t count;      // the list's length
  uint64_t table;      // offset of its table in the tables
  uint64_t ruleClass;  // the class of the lookup's rule
};
constexpr uint64_t kAtom = ~uint64_t(0);
struct Class {
  // An atom: left is the element, right kAtom. A union: left and right are
  // earlier classes.
  uint64_t left, right;
  uint64_t required;  // the segment interprets unless the class is reached
  uint64_t maskRow;   // kNoRow: no rule masks a contribution under it
  uint64_t foldRow;   // kNoRow: no one-lane fold runs under it
};
struct Reach {
  uint64_t slot;
  uint64_t cls;
};
struct Probe {
  uint64_t slot;
  uint64_t atom;
};
struct ProbeRun {
  uint64_t bank, first, bytes;  // touched bytes [first, first + bytes) of the bank
  uint64_t probeEnd;            // its probes end here (the previous run's end begins them)
};
struct Define {
  uint64_t slot;
  uint64_t element;
};

template <class T>
constexpr uint64_t wordsOf()
{
  static_assert(sizeof(T) % sizeof(uint64_t) == 0, "plan records are whole words");
  return sizeof(T) / sizeof(uint64_t);
}

// The reader's view of a plan's words.
struct PlanView {
  const Header* header = nullptr;
  const Element* elements = nullptr;
  const Lookup* lookups = nullptr;
  const Class* classes = nullptr;  // class c at classes[c - 1]
  const Reach* reach = nullptr;
  const uint64_t* parentStart = nullptr;  // classes + 2 offsets into above, by class number
  const uint64_t* above = nullptr;        // class numbers
  const uint64_t* tables = nullptr;
  const Probe* probes = nullptr;
  const ProbeRun* probeRuns = nullptr;
  const uint64_t* defineStart = nullptr;  // classes + 2 offsets into defines, by reach class
  const Define* defines = nullptr;
  const uint64_t* required = nullptr;    // class numbers
  const uint64_t* pickBefore = nullptr;  // element positions

  // An empty view for an empty plan.
  static PlanView of(const uint64_t* words, uint64_t count)
  {
    PlanView v;
    if (count < wordsOf<Header>()) return v;
    v.header = reinterpret_cast<const Header*>(words);
    const Header& h = *v.header;
    const uint64_t* p = words + wordsOf<Header>();
    v.elements = reinterpret_cast<const Element*>(p);
    p += h.elements * wordsOf<Element>();
    v.lookups = reinterpret_cast<const Lookup*>(p);
    p += h.lookups * wordsOf<Lookup>();
    v.classes = reinterpret_cast<const Class*>(p);
    p += h.classes * wordsOf<Class>();
    v.reach = reinterpret_cast<const Reach*>(p);
    p += h.reach * wordsOf<Reach>();
    v.parentStart = p;
    p += h.classes + 2;
    v.above = p;
    p += 2 * h.unions;
    v.tables = p;
    p += h.tableWords;
    v.probes = reinterpret_cast<const Probe*>(p);
    p += h.probes * wordsOf<Probe>();
    v.probeRuns = reinterpret_cast<const ProbeRun*>(p);
    p += h.probeRuns * wordsOf<ProbeRun>();
    v.defineStart = p;
    p += h.classes + 2;
    v.defines = reinterpret_cast<const Define*>(p);
    p += h.defines * wordsOf<Define>();
    v.required = p;
    p += h.required;
    v.pickBefore = p;
    return v;
  }
  static uint64_t wordCount(const Header& h)
  {
    return wordsOf<Header>() + h.elements * wordsOf<Element>() + h.lookups * wordsOf<Lookup>() +
           h.classes * wordsOf<Class>() + h.reach * wordsOf<Reach>() + h.classes + 2 + 2 * h.unions +
           h.tableWords + h.probes * wordsOf<Probe>() + h.probeRuns * wordsOf<ProbeRun>() + h.classes + 2 +
           h.defines * wordsOf<Define>() + h.required + h.pickBefore;
  }
};

// The writer: the class algebra and the parts of the plan as the backward
// walk of the reverse segment compiler builds them.
class PlanBuilder {
 public:
  PlanBuilder() = default;
  PlanBuilder(const PlanBuilder&) = delete;
  PlanBuilder& operator=(const PlanBuilder&) = delete;
  ~PlanBuilder() { memFree(memo_); }

  uint64_t elementCount() const { return elements_.size; }
  uint64_t lookupCount() const { return lookups_.size; }
  Element& element(uint64_t i) { return elements_.data[i]; }
  const Element& element(uint64_t i) const { return elements_.data[i]; }

  // A new element and its atom; the atom's class number.
  uint32_t addElement(uint64_t slot, uint64_t flags, uint64_t startRow)
  {
    const uint64_t i = elements_.size;
    const uint32_t atom = addClass(Class{i, kAtom, 0, kNoRow, kNoRow});
    elements_.push(Element{slot, kNoDeadline, flags, startRow, atom, 0, kNoDeadline, 0});
    return atom;
  }
  uint64_t positionOfAtom(uint32_t atom) const { return classes_.data[atom - 1].left; }

  // The class reached when either class is (0: always).
  uint32_t unite(uint32_t a, uint32_t b)
  {
    if (!a || !b) return 0;
    if (a == b) return a;
    if (a > b) {
      const uint32_t x = a;
      a = b;
      b = x;
    }
    // A union holds only earlier classes: b may hold a, never the reverse.
    const Class& kb = classes_.data[b - 1];
    if (kb.right != kAtom && (kb.left == a || kb.right == a)) return b;
    const uint64_t key = (uint64_t(a) << 32) | b;
    uint32_t* found = memoSlot(key);
    if (!found) return 0;
    if (*found) return *found;
    const uint32_t c = addClass(Class{a, b, 0, kNoRow, kNoRow});
    if (c) ++unions_;
    *found = c;
    return c;
  }

  void require(uint32_t c)
  {
    if (c) classes_.data[c - 1].required = 1;
  }
  // The mask and the fold row of class c, each given at its first use.
  uint64_t maskRow(uint32_t c) { return rowOf(classes_.data[c - 1].maskRow); }
  uint64_t foldRow(uint32_t c) { return rowOf(classes_.data[c - 1].foldRow); }
  uint64_t newRow() { return rows_++; }

  void addReach(uint64_t slot, uint32_t c) { reach_.push(Reach{slot, c}); }
  uint64_t reachCount() const { return reach_.size; }
  // Moves the reach entry of slot, if there is one, to the adjoints the
  // replay defines (-0.0) when the entry's class is reached; true when it
  // did. The reach entries are sorted by slot at the first call.
  bool defineByReach(uint64_t slot)
  {
    if (!reachSorted_) {
      std::sort(reach_.data, reach_.data + reach_.size, [](const Reach& x, const Reach& y) { return x.slot < y.slot; });
      reachSorted_ = 1;
    }
    uint64_t lo = 0, hi = reach_.size;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (reach_.data[mid].slot < slot) lo = mid + 1;
      else hi = mid;
    }
    if (lo == reach_.size || reach_.data[lo].slot != slot || !reach_.data[lo].cls) return false;
    classDefines_.push(reach_.data[lo]);
    reach_.data[lo].cls = 0;  // dropped when the plan is written
    return true;
  }

  // A lookup with the element positions of its list (kNoRow for positions
  // without an element). Lookups with equal tables share one.
  void addLookup(uint64_t index, const uint64_t* positions, uint64_t count, uint32_t ruleClass)
  {
    uint64_t offset = tables_.size;
    for (uint64_t i = 0; i < spans_.size && offset == tables_.size; ++i)
      if (spans_.data[i].count == count &&
          std::memcmp(tables_.data + spans_.data[i].offset, positions, count * sizeof(uint64_t)) == 0)
        offset = spans_.data[i].offset;
    if (offset == tables_.size) {
      spans_.push(Span{offset, count});
      for (uint64_t k = 0; k < count; ++k) tables_.push(positions[k]);
    }
    lookups_.push(Lookup{index, count, offset, ruleClass});
  }

  bool failed() const
  {
    return failed_ || elements_.failed || lookups_.failed || classes_.failed || reach_.failed ||
           classDefines_.failed || tables_.failed || spans_.failed;
  }

  // The plan's words; empty when no element was met first through a lookup.
  GrowableArray<uint64_t> finish() const
  {
    GrowableArray<uint64_t> plan;
    if (!elements_.size || failed()) return plan;
    uint64_t defines = classDefines_.size, required = 0, pickBefore = 0, reach = 0;
    for (uint64_t i = 0; i < reach_.size; ++i) reach += reach_.data[i].cls != 0;
    GrowableArray<Probe> probes;
    for (uint64_t i = 0; i < elements_.size; ++i) {
      const Element& e = elements_.data[i];
      if (e.flags & (kInMemory | kEntryOnly)) probes.push(Probe{e.slot, e.atom});
      defines += (e.flags & kInMemory) != 0;
      pickBefore += (e.flags & kPickBefore) != 0;
    }
    for (uint64_t c = 0; c < classes_.size; ++c) required += classes_.data[c].required != 0;
    if (probes.failed) {
      plan.failed = 1;
      return plan;
    }
    std::sort(probes.data, probes.data + probes.size,
              [](const Probe& x, const Probe& y) { return probeKey(x.slot) < probeKey(y.slot); });
    GrowableArray<ProbeRun> runs;
    for (uint64_t i = 0; i < probes.size; ++i) {
      const uint64_t bank = probes.data[i].slot & 15, index = probes.data[i].slot >> 4;
      ProbeRun* last = runs.size ? &runs.data[runs.size - 1] : nullptr;
      if (last && last->bank == bank && index <= last->first + last->bytes) {
        if (index == last->first + last->bytes) ++last->bytes;
        last->probeEnd = i + 1;
      } else {
        runs.push(ProbeRun{bank, index, 1, i + 1});
      }
    }
    const Header h{elements_.size, lookups_.size, classes_.size, reach,       unions_, rows_, tables_.size,
                   probes.size,     runs.size,     defines,        required,    pickBefore};
    // Per class number: 1 when the replay reads its mark; for a union, how
    // many unions hold it and the last of them; the class its climb goes
    // to in place of it.
    const uint64_t n = classes_.size + 1;
    GrowableArray<uint8_t> read;
    GrowableArray<uint64_t> holders, holder, climbTo;
    read.resizeZeroed(n);
    holders.resizeZeroed(n);
    holder.resizeZeroed(n);
    climbTo.resizeZeroed(n);
    plan.reserve(PlanView::wordCount(h));
    if (plan.failed || runs.failed || read.failed || holders.failed || holder.failed || climbTo.failed) {
      plan.failed = 1;
      return plan;
    }
    for (uint64_t c = 1; c < n; ++c) {
      const Class& k = classes_.data[c - 1];
      read.data[c] = k.required || k.maskRow != kNoRow || k.foldRow != kNoRow;
      if (k.right == kAtom) continue;
      ++holders.data[k.left];
      ++holders.data[k.right];
      holder.data[k.left] = holder.data[k.right] = c;
    }
    for (uint64_t i = 0; i < elements_.size; ++i) {
      read.data[elements_.data[i].meetClass] = 1;
      read.data[elements_.data[i].reachClass] = 1;
    }
    for (uint64_t i = 0; i < lookups_.size; ++i) read.data[lookups_.data[i].ruleClass] = 1;
    for (uint64_t i = 0; i < reach_.size; ++i) read.data[reach_.data[i].cls] = 1;
    for (uint64_t i = 0; i < classDefines_.size; ++i) read.data[classDefines_.data[i].cls] = 1;
    // A union read by nothing and held by one union passes its climb on to
    // that union's target (a holder comes later, so it is settled first).
    for (uint64_t c = n; c-- > 1;) {
      const Class& k = classes_.data[c - 1];
      const bool passes = k.right != kAtom && !read.data[c] && holders.data[c] == 1;
      climbTo.data[c] = passes ? climbTo.data[holder.data[c]] : c;
    }
    append(plan, &h, 1);
    append(plan, elements_.data, elements_.size);
    append(plan, lookups_.data, lookups_.size);
    append(plan, classes_.data, classes_.size);
    for (uint64_t i = 0; i < reach_.size; ++i)
      if (reach_.data[i].cls) append(plan, &reach_.data[i], 1);
    // The unions above each class as a compressed list: class c's unions
    // at above[parentStart[c] .. parentStart[c + 1]). Counted per class,
    // summed to the ends, then filled backwards down to the starts. A class
    // the climb passes over keeps no list (it is never climbed from); the
    // unused tail of above stays zero.
    const uint64_t starts = plan.size;
    for (uint64_t c = 0; c < classes_.size + 2; ++c) plan.push(0);
    const uint64_t above = plan.size;
    for (uint64_t u = 0; u < 2 * unions_; ++u) plan.push(0);
    if (plan.failed) return plan;
    uint64_t* start = plan.data + starts;
    auto climbed = [&](uint64_t c) { return climbTo.data[c] == c; };
    for (uint64_t c = 1; c < n; ++c) {
      const Class& k = classes_.data[c - 1];
      if (k.right == kAtom) continue;
      start[k.left] += climbed(k.left);
      start[k.right] += climbed(k.right);
    }
    for (uint64_t c = 1; c <= classes_.size; ++c) start[c] += start[c - 1];
    start[classes_.size + 1] = start[classes_.size];
    for (uint64_t c = classes_.size; c >= 1; --c) {
      const Class& k = classes_.data[c - 1];
      if (k.right == kAtom) continue;
      const uint64_t to = climbTo.data[c];
      if (climbed(k.left)) plan.data[above + --start[k.left]] = to;
      if (climbed(k.right)) plan.data[above + --start[k.right]] = to;
    }
    for (uint64_t k = 0; k < tables_.size; ++k) plan.push(tables_.data[k]);
    append(plan, probes.data, probes.size);
    append(plan, runs.data, runs.size);
    // The elements in memory by reach class, counted, summed to the ends
    // and filled backwards as the parents are.
    const uint64_t defineStarts = plan.size;
    for (uint64_t c = 0; c < classes_.size + 2; ++c) plan.push(0);
    const uint64_t defineAt = plan.size;
    for (uint64_t i = 0; i < defines * wordsOf<Define>(); ++i) plan.push(0);
    if (plan.failed) return plan;
    uint64_t* defineStart = plan.data + defineStarts;
    for (uint64_t i = 0; i < elements_.size; ++i)
      if (elements_.data[i].flags & kInMemory) ++defineStart[elements_.data[i].reachClass];
    for (uint64_t i = 0; i < classDefines_.size; ++i) ++defineStart[classDefines_.data[i].cls];
    for (uint64_t c = 1; c < classes_.size + 2; ++c) defineStart[c] += defineStart[c - 1];
    Define* define = reinterpret_cast<Define*>(plan.data + defineAt);
    for (uint64_t i = classDefines_.size; i-- > 0;)
      define[--defineStart[classDefines_.data[i].cls]] = Define{classDefines_.data[i].slot, kNoRow};
    for (uint64_t i = elements_.size; i-- > 0;)
      if (elements_.data[i].flags & kInMemory)
        define[--defineStart[elements_.data[i].reachClass]] = Define{elements_.data[i].slot, i};
    for (uint64_t c = 1; c < n; ++c)
      if (classes_.data[c - 1].required) plan.push(c);
    for (uint64_t i = 0; i < elements_.size; ++i)
      if (elements_.data[i].flags & kPickBefore) plan.push(i);
    return plan;
  }

  static constexpr uint64_t kNoDeadline = ~uint64_t(0);

 private:
  struct Span {
    uint64_t offset, count;
  };
  struct MemoEntry {
    uint64_t key;  // 0: empty (a key has b > a >= 1)
    uint32_t value;
  };

  static uint64_t probeKey(uint64_t slot) { return ((slot & 15) << 59) | (slot >> 4); }

  template <class T>
  static void append(GrowableArray<uint64_t>& plan, const T* records, uint64_t n)
  {
    const uint64_t* words = reinterpret_cast<const uint64_t*>(records);
    for (uint64_t i = 0; i < n * wordsOf<T>(); ++i) plan.push(words[i]);
  }

  uint64_t rowOf(uint64_t& row)
  {
    if (row == kNoRow) row = rows_++;
    return row;
  }

  uint32_t addClass(const Class& k)
  {
    if (classes_.size >= UINT32_MAX - 1) {
      failed_ = 1;
      return 0;
    }
    classes_.push(k);
    return classes_.failed ? 0 : uint32_t(classes_.size);
  }

  // The memo's entry for key (value 0 when new), growing the memo at half
  // full; null when memory runs out.
  uint32_t* memoSlot(uint64_t key)
  {
    if (2 * (memoUsed_ + 1) > memoCapacity_ && !growMemo()) return nullptr;
    uint64_t i = hash(key) & (memoCapacity_ - 1);
    while (memo_[i].key && memo_[i].key != key) i = (i + 1) & (memoCapacity_ - 1);
    if (!memo_[i].key) {
      memo_[i].key = key;
      memo_[i].value = 0;
      ++memoUsed_;
    }
    return &memo_[i].value;
  }
  bool growMemo()
  {
    const uint64_t capacity = memoCapacity_ ? 2 * memoCapacity_ : 64;
    MemoEntry* grown = static_cast<MemoEntry*>(memCalloc(capacity, sizeof(MemoEntry)));
    if (!grown) {
      abortRecording();
      failed_ = 1;
      return false;
    }
    for (uint64_t j = 0; j < memoCapacity_; ++j) {
      if (!memo_[j].key) continue;
      uint64_t i = hash(memo_[j].key) & (capacity - 1);
      while (grown[i].key) i = (i + 1) & (capacity - 1);
      grown[i] = memo_[j];
    }
    memFree(memo_);
    memo_ = grown;
    memoCapacity_ = capacity;
    return true;
  }
  static uint64_t hash(uint64_t key)
  {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
  }

  GrowableArray<Element> elements_;
  GrowableArray<Lookup> lookups_;
  GrowableArray<Class> classes_;
  GrowableArray<Reach> reach_;
  GrowableArray<Reach> classDefines_;  // adjoints the replay defines when their class is reached
  uint8_t reachSorted_ = 0;
  GrowableArray<uint64_t> tables_;
  GrowableArray<Span> spans_;
  uint64_t unions_ = 0, rows_ = 0;
  MemoEntry* memo_ = nullptr;
  uint64_t memoCapacity_ = 0, memoUsed_ = 0;
  uint8_t failed_ = 0;
};

}  // namespace pickplan
}  // namespace vorxNG
