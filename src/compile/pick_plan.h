// The pick plan of a reverse kernel: what the replay works out from the
// lookups' indices before a kernel of a segment with lookups into lists of
// variables runs, and the words it hands the kernel.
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
// The words (uint64_t), in this order:
//   header   kHeaderWords: element, lookup, class and reach counts, rows
//   elements kElementWords each: slot word, deadline (the lookups recorded
//            before its first other meeting: a pick before it makes a start
//            of +0.0 where starts differ), flags (below), start row
//            (kNoRow: none)
//   lookups  kLookupWords each: index word, element count, table offset,
//            class of the lookup's rule
//   classes  kClassWords each (class 1 first): atom offset, atom count,
//            required (the segment interprets unless the class is reached),
//            first row
//   reach    kReachWords each: an adjoint in memory reached only under a
//            class (left untouched when nothing reaches it): slot word, class
//   atoms    element positions of the classes
//   tables   per lookup table, the element position of each list position
//            (kNoRow for list positions without one)
//
// The rows are per-lane cells of a plane the replay fills for each run and
// passes as bank processor::kPlanRowBank of the adjoint table (a bank that carries no
// adjoints). A class's first row holds -0.0 where nothing reaches it and a
// NaN elsewhere (a lane equal to itself is unreached), its second row -0.0
// and +0.0 (the zero a one-lane fold adds); a start row holds the start cell
// of an element the kernel starts in a register.
#pragma once
#include <cstdint>

#include "compile/kernel_semantics.h"

namespace vorxNG {
namespace pickplan {

constexpr uint64_t kHeaderWords = 5, kElementWords = 4, kLookupWords = 4, kClassWords = 4,
                   kReachWords = 2;
constexpr uint64_t kNoRow = ~uint64_t(0);

// Element flags.
constexpr uint64_t kInMemory = 1;    // the replay defines its cell before the kernel
constexpr uint64_t kPickBefore = 4;  // met at a deallocation: must be picked before its deadline
constexpr uint64_t kNoStart = 8;     // held before its first pick: the element only marks reach
constexpr uint64_t kEntryOnly = 16;  // an adjoint in memory its rule reads: reached when touched at entry

}  // namespace pickplan
}  // namespace vorxNG
