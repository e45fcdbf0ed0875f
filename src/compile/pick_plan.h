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
// and a mark climbs to the unions above it, each class marked once.
//
// The plan is one array of words (the slot keeps it), in this order:
//
//   Header    counts of every part below
//   Element   per element (positions from 0)
//   Lookup    per lookup, in the order of the backward walk
//   Class     per class (class 1 first; 0 is "always")
//   Reach     per adjoint in memory reached only under a class
//   parents   the unions above each class c: parentStart (classes + 2
//             words), then above, class c's unions at
//             above[parentStart[c] .. parentStart[c + 1])
//   tables    per lookup table, the element position of each list position
//             (kNoRow for list positions without one)
//
// The rows are per-lane cells of a plane the replay fills for each run and
// passes as bank processor::kPlanRowBank of the adjoint table (a bank that
// carries no adjoints). A class gets a row at its first use: its mask row
// holds -0.0 where nothing reaches it and a NaN elsewhere (a lane equal to
// itself is unreached), its fold row -0.0 and +0.0 (the zero a one-lane fold
// adds); a start row holds the start cell of an element the kernel starts
// in a register.
#pragma once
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
    return v;
  }
  static uint64_t wordCount(const Header& h)
  {
    return wordsOf<Header>() + h.elements * wordsOf<Element>() + h.lookups * wordsOf<Lookup>() +
           h.classes * wordsOf<Class>() + h.reach * wordsOf<Reach>() + h.classes + 2 + 2 * h.unions +
           h.tableWords;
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
    elements_.push(Element{slot, kNoDeadline, flags, startRow, atom, 0, kNoDeadline});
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
           tables_.failed || spans_.failed;
  }

  // The plan's words; empty when no element was met first through a lookup.
  GrowableArray<uint64_t> finish() const
  {
    GrowableArray<uint64_t> plan;
    if (!elements_.size || failed()) return plan;
    const Header h{elements_.size, lookups_.size, classes_.size, reach_.size, unions_, rows_, tables_.size};
    plan.reserve(PlanView::wordCount(h));
    if (plan.failed) return plan;
    append(plan, &h, 1);
    append(plan, elements_.data, elements_.size);
    append(plan, lookups_.data, lookups_.size);
    append(plan, classes_.data, classes_.size);
    append(plan, reach_.data, reach_.size);
    // The unions above each class as a compressed list: class c's unions
    // at above[parentStart[c] .. parentStart[c + 1]). Counted per class,
    // summed to the ends, then filled backwards down to the starts.
    const uint64_t starts = plan.size;
    for (uint64_t c = 0; c < classes_.size + 2; ++c) plan.push(0);
    const uint64_t above = plan.size;
    for (uint64_t u = 0; u < 2 * unions_; ++u) plan.push(0);
    if (plan.failed) return plan;
    uint64_t* start = plan.data + starts;
    for (uint64_t c = 0; c < classes_.size; ++c) {
      const Class& k = classes_.data[c];
      if (k.right == kAtom) continue;
      ++start[k.left];
      ++start[k.right];
    }
    for (uint64_t c = 1; c <= classes_.size; ++c) start[c] += start[c - 1];
    start[classes_.size + 1] = start[classes_.size];
    for (uint64_t c = classes_.size; c-- > 0;) {
      const Class& k = classes_.data[c];
      if (k.right == kAtom) continue;
      plan.data[above + --start[k.left]] = c + 1;
      plan.data[above + --start[k.right]] = c + 1;
    }
    for (uint64_t k = 0; k < tables_.size; ++k) plan.push(tables_.data[k]);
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
  GrowableArray<uint64_t> tables_;
  GrowableArray<Span> spans_;
  uint64_t unions_ = 0, rows_ = 0;
  MemoEntry* memo_ = nullptr;
  uint64_t memoCapacity_ = 0, memoUsed_ = 0;
  uint8_t failed_ = 0;
};

}  // namespace pickplan
}  // namespace vorxNG
