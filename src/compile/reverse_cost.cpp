// The weights of the reverse cost estimate (compile/reverse_cost.h).
#include "compile/reverse_cost.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {
// Nanoseconds, fitted as reverse_cost.h says. Each row: the interpreter's
// rule per class; its passed-over rule, release and lookup per lane; the
// kernel's rule per class; its masked rule per class; its write-back of
// an adjoint from a register; its walk per element and lookup; the check's
// fixed part and its parts per plan element and per pick. The classes in
// the order of ReverseCostClass: sum, product, exp, quotient, log, exp
// routine, trig routine, hyperbolic routine, pow.
// One lane (selector 16).
constexpr ReverseCostWeights kOneLane = {{4.3, 5.5, 7.0, 3.9, 6.5, 16.9, 102.4, 44.4, 30.0}, 1.5, 1.5, 11.6,
                                         {2.0, 2.4, 0.3, 1.6, 2.0, 14.3, 32.2, 31.3, 32.0},
                                         {4.6, 2.0, 3.9, 3.9, 3.1, 14.6, 18.3, 24.4, 16.0}, 1.8, 1.5, 18.0, 0.65, 14.2};
// Four f64 lanes (selectors 13 and 3).
constexpr ReverseCostWeights kFourLanes = {{4.3, 5.2, 6.5, 5.8, 7.7, 26.0, 121.8, 88.0, 45.0}, 2.4, 1.0, 12.5,
                                           {2.0, 2.3, 0.2, 2.0, 2.5, 13.0, 29.8, 40.0, 35.0},
                                           {5.0, 2.0, 3.9, 4.2, 3.9, 12.5, 18.0, 16.6, 14.4}, 1.8, 1.5, 97.0, 1.1, 5.0};
// Eight f32 lanes (selector 21). Its kernels call no routines (a segment
// that needs one stays interpreted), so the routine classes weigh what the
// interpreter's do on both sides.
constexpr ReverseCostWeights kEightF32Lanes = {{9.0, 11.5, 7.9, 12.8, 17.0, 40.0, 114.0, 62.0, 25.0}, 2.0, 2.2, 12.0,
                                               {1.76, 2.1, 0.2, 1.3, 2.1, 40.0, 114.0, 62.0, 25.0},
                                               {3.8, 1.8, 2.6, 3.5, 3.2, 2.0, 2.0, 2.0, 2.0}, 1.8, 1.9, 142.0, 0.5, 1.7};
// Eight f64 lanes (selector 14): the row of four f64 lanes but for what the
// eight-lane kinds measure apart. The kernel's routines cost more than the
// four-lane ones (erfc and the hyperbolic pair about twice, a sine half as
// much again), and so do its arithmetic, its masked exp and erfc in a list
// element and the check's fixed part and part per plan element; the
// interpreter's routines of eight lanes cost less. A kernel's sine step costs more beside 2000 steps
// than beside 100 to 500 (0.7 against 0.4 of the interpreter's): the row
// takes the shorter runs, where the choice is closer.
constexpr ReverseCostWeights kEightF64Lanes = {{4.3, 5.2, 6.5, 5.8, 7.7, 18.9, 97.0, 36.8, 24.6}, 2.4, 1.0, 12.5,
                                               {2.3, 2.6, 0.2, 2.0, 2.5, 34.3, 45.0, 68.8, 56.1},
                                               {5.0, 2.0, 5.0, 4.2, 3.9, 24.0, 27.4, 32.1, 27.1}, 1.8, 1.5, 110.0, 2.0, 5.0};
// Sixteen f32 lanes (selector 22): the rows of eight f32 lanes but for the
// interpreter's lookup, which costs half as much per lane at sixteen lanes.
constexpr ReverseCostWeights kSixteenF32Lanes = {{9.0, 11.5, 7.9, 12.8, 17.0, 40.0, 114.0, 62.0, 25.0}, 2.0, 2.2, 6.0,
                                                 {1.76, 2.1, 0.2, 1.3, 2.1, 40.0, 114.0, 62.0, 25.0},
                                                 {3.8, 1.8, 2.6, 3.5, 3.2, 2.0, 2.0, 2.0, 2.0}, 1.8, 1.9, 142.0, 0.5, 1.7};
thread_local ReverseCostEstimate lastEstimate = {0.0, 0.0};
}  // namespace

void noteReverseCostEstimate(const ReverseCostEstimate& e) { lastEstimate = e; }
ReverseCostEstimate lastReverseCostEstimate() { return lastEstimate; }

const ReverseCostWeights kReverseCostWeights[8] = {kOneLane,       kOneLane,         kFourLanes, kEightF32Lanes,
                                                   kEightF64Lanes, kSixteenF32Lanes, kFourLanes, kEightF32Lanes};

}  // namespace processor
}  // namespace vorxNG
