// Forgetting the adjoints of a range of segments in a workspace's touched planes.
#include <cstring>

#include "recording/tape.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

using namespace vorxNG;

extern "C" CVORXNG_API void CVORXNG_Ctl_ScopedResetDiff(const CVORXNG_Tape* tape, uint64_t from,
                                                        uint64_t to, uint8_t* const* touched)
{
  if (!tape || !touched) return;
  const Tape* t = fromHandle(tape);
  const uint64_t K = t->checkPoints.size;
  static const int kBanks[6] = {1, 2, 3, 5, 6, 7};
  for (int b : kBanks) {
    uint8_t* plane = touched[b];
    if (!plane) continue;
    plane[0] = 0;
    const uint64_t n = t->nextSlot[b];
    uint64_t lo = 1, hi = n;
    if (to != 0 && to <= K) {
      hi = n < 2 ? 0 : t->checkPoints.data[to - 1].nextSlot[b];
      if (hi > n) hi = n;
      // A start past the last checkpoint names none: nothing is cleared.
      if (from > K) continue;
      if (from >= 1) {
        uint64_t start = t->checkPoints.data[from - 1].nextSlot[b];
        lo = start > 1 ? start : 1;
      }
    }
    if (hi > lo) std::memset(plane + lo, 0, hi - lo);
  }
}
