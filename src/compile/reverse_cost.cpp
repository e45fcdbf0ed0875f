// The weights of the reverse cost estimate (compile/reverse_cost.h).
#include "compile/reverse_cost.h"

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {
// Nanoseconds, fitted as reverse_cost.h says. Each row: the interpreter's
// rule per class; its passed-over rule, release, lookup per lane and fixed
// part; the kernel's rule per class; its masked rule per class; its
// write-back of an adjoint from a register; its walk per element and
// lookup and its spill; the check's fixed part and its parts per plan
// element and per pick. The classes in the order of ReverseCostClass: sum,
// product, exp, quotient, log, exp routine, trig routine, hyperbolic
// routine, pow. The sweep has no quotient, log, hyperbolic or pow rules:
// those classes keep the values of the rows fitted before the walk's
// spills were counted apart.
// One lane (selector 16).
constexpr ReverseCostWeights kOneLane = {{2.88, 3.78, 3.94, 3.9, 6.5, 14.8, 96.5, 44.4, 30.0}, 0.36, 2.78, 30.5, 115.9,
                                         {0.56, 1.43, 1.16, 1.6, 2.0, 10.2, 47.4, 31.3, 32.0},
                                         {3.68, 3.4, 3.19, 3.9, 3.1, 14.3, 18.3, 24.4, 16.0}, 2.3, 1.2, 0.07, 203.1,
                                         0.48, 26.8};
// Four f64 lanes (selectors 13 and 3).
constexpr ReverseCostWeights kFourLanes = {{4.18, 4.67, 4.7, 5.8, 7.7, 31.5, 129.7, 88.0, 45.0}, 0.87, 2.94, 14.2, 119.4,
                                           {0.62, 1.67, 1.94, 2.0, 2.5, 11.7, 54.3, 40.0, 35.0},
                                           {3.52, 3.35, 3.44, 4.2, 3.9, 14.4, 18.0, 16.6, 14.4}, 2.85, 1.4, 0.23, 308.0,
                                           1.03, 4.1};
// Eight f32 lanes (selector 21). Its kernels call no routines (a segment
// that needs one stays interpreted), so the routine classes weigh what the
// interpreter's do on both sides.
constexpr ReverseCostWeights kEightF32Lanes = {{9.65, 11.5, 9.7, 12.8, 17.0, 61.1, 119.2, 62.0, 25.0}, 1.27, 3.7, 8.91,
                                               237.5,
                                               {0.57, 1.79, 1.95, 1.3, 2.1, 61.1, 119.2, 62.0, 25.0},
                                               {3.28, 3.29, 3.11, 3.5, 3.2, 2.0, 2.0, 2.0, 2.0}, 3.4, 1.5, 0.11, 388.6,
                                               0.0, 1.43};
// Eight f64 lanes (selector 14): the row that four f64 lanes had on the
// AVX-512 host but for what the eight-lane kinds measured apart. The
// kernel's routines cost more than the four-lane ones (erfc and the
// hyperbolic pair about twice, a sine half as much again), and so do its
// arithmetic, its masked exp and erfc in a list element and the check's
// fixed part and part per plan element; the interpreter's routines of eight
// lanes cost less. A kernel's sine step costs more beside 2000 steps than
// beside 100 to 500 (0.7 against 0.4 of the interpreter's): the row takes
// the shorter runs, where the choice is closer.
constexpr ReverseCostWeights kEightF64Lanes = {{4.3, 5.2, 6.5, 5.8, 7.7, 18.9, 97.0, 36.8, 24.6}, 2.4, 1.0, 12.5, 0.0,
                                               {2.3, 2.6, 0.2, 2.0, 2.5, 34.3, 45.0, 68.8, 56.1},
                                               {5.0, 2.0, 5.0, 4.2, 3.9, 24.0, 27.4, 32.1, 27.1}, 1.8, 1.5, 1.8, 110.0,
                                               2.0, 5.0};
// Sixteen f32 lanes (selector 22): the row that eight f32 lanes had on the
// AVX-512 host but for the interpreter's lookup, which costs half as much
// per lane at sixteen lanes.
constexpr ReverseCostWeights kSixteenF32Lanes = {{9.0, 11.5, 7.9, 12.8, 17.0, 40.0, 114.0, 62.0, 25.0}, 2.0, 2.2, 6.0, 0.0,
                                                 {1.76, 2.1, 0.2, 1.3, 2.1, 40.0, 114.0, 62.0, 25.0},
                                                 {3.8, 1.8, 2.6, 3.5, 3.2, 2.0, 2.0, 2.0, 2.0}, 1.8, 1.9, 1.8, 142.0,
                                                 0.5, 1.7};
thread_local ReverseCostEstimate lastEstimate = {};
}  // namespace

void noteReverseCostEstimate(const ReverseCostEstimate& e) { lastEstimate = e; }
ReverseCostEstimate lastReverseCostEstimate() { return lastEstimate; }

const ReverseCostWeights kReverseCostWeights[8] = {kOneLane,       kOneLane,         kFourLanes, kEightF32Lanes,
                                                   kEightF64Lanes, kSixteenF32Lanes, kFourLanes, kEightF32Lanes};

}  // namespace processor
}  // namespace vorxNG
