// A test workspace for compiled kernels: the transcendental constant table
// in value bank 4 and a scratch plane in bank 12, which kernels that call
// math routines need; and a cell's bits as the replay stored them.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "replay/hand_tape.h"
#include "support/workspace.h"

namespace testws {

struct KernelWorkspace : Workspace {
  KernelWorkspace(const CVORXNG_Tape* t, int kind) : Workspace(t, kind) { addKernelTables(); }
};

// A forward replay on the interpreter of the same tape: its kernels are
// detached for the replay and put back after it.
inline void interpretForward(Workspace& ws, vorxNG::Tape& t)
{
  void* saved = t.forwardKernels;
  t.forwardKernels = nullptr;
  ws.forward();
  t.forwardKernels = saved;
}

// Each workspace filled by a tape of lists (tests/support/lookup_lists.h,
// lookup_work.h), replayed forward and reversed once.
template <class Lists>
void replayEach(const Lists& lists, std::initializer_list<Workspace*> spaces)
{
  for (Workspace* ws : spaces) {
    lists.fill(*ws);
    ws->forward();
    lists.reverse(*ws);
  }
}

// Bool bytes as 0.0 / 1.0, 4-byte cells as their 32 bits, others as 64.
inline uint64_t cellBits(const Workspace& ws, uint64_t w, int lane)
{
  if ((w & 11) == 9) return handtape::bitsOf(ws.value(w, lane));
  if (ws.cellBytes(uint32_t(w & 15)) == 4) {
    uint32_t bits;
    std::memcpy(&bits, ws.vStore[w & 15].data() + 4 * ws.cellIndex(w, lane), 4);
    return bits;
  }
  return ws.valueBits(w, lane);
}

}  // namespace testws
