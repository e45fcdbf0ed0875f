// Inputs shared by the per-operation differential fixtures: the bank codes
// of their slots and the lane values that reach the special cases of every
// operation (signed zeros, NaN, infinities, huge and subnormal values,
// integer extremes).
#pragma once
#include <cstdint>
#include <limits>

#include "replay/hand_tape.h"
#include "support/workspace.h"

namespace testops {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

constexpr uint32_t D = 7, I = 15, B = 13, DS = 3, BS = 9, IS = 11;  // LIVE banks
constexpr uint32_t FD = 2, FB = 8, FI = 10;                         // frozen banks

inline uint64_t db(double v) { return handtape::bitsOf(v); }

// The operand slots of a per-operation fixture's tape: per-lane doubles x,
// y, integers n, m and the bool c; the lane-shared xs and cs; the frozen fx,
// fb and fi.
struct OpSlots {
  handtape::HandTape h;
  handtape::VarIdx x = h.slot(D), y = h.slot(D), n = h.slot(I), m = h.slot(I), c = h.slot(B), xs = h.slot(DS),
                   cs = h.slot(BS), fx = h.slot(FD), fb = h.slot(FB), fi = h.slot(FI);
};

// Sixteen values of each per-lane operand; lane l of input set s reads
// entry (5 s + l) mod 16, the second operand shifted by the set.
struct LaneTables {
  double x[16], y[16];
};
inline const LaneTables kLaneTables = {
    {0.3, -1.7, 2.5, -2.5, -0.0, kNaN, kInf, -kInf, 1e300, -1e300, 700.5, 1e-310, 1.5, 9.2e18, -9.3e18, 0.75},
    {1.25, kNaN, -0.0, 2.5, 0.0, 3.0, -kInf, 2.0, 0.5, -3.0, 1e-5, 4.0, 1.5, -2.0, 7.0, 0.75}};
inline const int64_t kLaneInts[2][16] = {
    {0, 1, -3, 4, 3, INT64_MAX, INT64_MIN, 2, 5, -1, 7, 9, 2, 3, 1, 0},
    {5, -7, 2, 4, 3, 1, -1, 100, 0, 2, 6, 9, -9, 3, 3, 1}};

// Per-lane doubles x, y, integers n, m and the bool c of input set s; the
// scalar xs reads the set's own entry of the x table.
inline void fillLanes(testws::Workspace& ws, int set, uint64_t x, uint64_t y, uint64_t n, uint64_t m, uint64_t c,
                      const LaneTables& t = kLaneTables)
{
  for (int l = 0; l < ws.W; ++l) {
    int i = (set * 5 + l) % 16;
    ws.setValue(x, l, t.x[i]);
    ws.setValue(y, l, t.y[(i + set) % 16]);
    ws.setInt(n, l, kLaneInts[0][i]);
    ws.setInt(m, l, kLaneInts[1][(i + 3 * set) % 16]);
    ws.setValue(c, l, (i + set) % 3 == 0 ? 1.0 : 0.0);
  }
}

}  // namespace testops
