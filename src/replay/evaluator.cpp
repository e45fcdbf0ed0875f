// The interpreters of the double-precision kinds: the build for the host's
// instruction set when it has one, the portable build otherwise. Both give
// the same bits lane by lane.
#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {
int avx2State = -1;
int avx512State = -1;

int probe(int* state, bool wide)
{
  int s = __atomic_load_n(state, __ATOMIC_RELAXED);
  if (s >= 0) return s;
#if defined(__x86_64__)
  __builtin_cpu_init();
  bool ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (wide)
    ok = ok && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl");
#else
  bool ok = false;
  (void)wide;
#endif
  s = ok ? 1 : 0;
  __atomic_store_n(state, s, __ATOMIC_RELAXED);
  return s;
}
// Probed once while the library loads, before any thread can replay.
struct ProbeAtLoad {
  ProbeAtLoad()
  {
    probe(&avx2State, false);
    probe(&avx512State, true);
  }
} probeAtLoad;

}  // namespace

bool hostRunsAvx2() { return probe(&avx2State, false) == 1; }
bool hostRunsAvx512() { return probe(&avx512State, true) == 1; }

void forwardInterpretScalarF64(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk, VarIdx bumpSlot, double bumpValue)
{
  if (hostRunsAvx2())
    forwardInterpretScalarF64Native(t, v, firstChunk, endChunk, bumpSlot, bumpValue);
  else forwardInterpretScalarF64Generic(t, v, firstChunk, endChunk, bumpSlot, bumpValue);
}

void reverseInterpretScalarF64(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  if (hostRunsAvx2()) reverseInterpretScalarF64Native(t, v, d, touched, firstChunk, endChunk);
  else reverseInterpretScalarF64Generic(t, v, d, touched, firstChunk, endChunk);
}

void forwardInterpretArm64F64(const Tape* t, void* const* v, uint64_t firstChunk,
                              uint64_t endChunk)
{
  if (hostRunsAvx2()) forwardInterpretArm64F64Native(t, v, firstChunk, endChunk);
  else forwardInterpretArm64F64Generic(t, v, firstChunk, endChunk);
}

void reverseInterpretArm64F64(const Tape* t, void* const* v, void* const* d,
                              uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  if (hostRunsAvx2()) reverseInterpretArm64F64Native(t, v, d, touched, firstChunk, endChunk);
  else reverseInterpretArm64F64Generic(t, v, d, touched, firstChunk, endChunk);
}

void forwardInterpretAvx2F64(const Tape* t, void* const* v, uint64_t firstChunk, uint64_t endChunk)
{
  if (hostRunsAvx2()) forwardInterpretAvx2F64Native(t, v, firstChunk, endChunk);
  else forwardInterpretAvx2F64Generic(t, v, firstChunk, endChunk);
}

void forwardInterpretAvx512F64(const Tape* t, void* const* v, uint64_t firstChunk,
                               uint64_t endChunk)
{
  if (hostRunsAvx512()) forwardInterpretAvx512F64Native(t, v, firstChunk, endChunk);
  else forwardInterpretAvx512F64Generic(t, v, firstChunk, endChunk);
}

void reverseInterpretAvx2F64(const Tape* t, void* const* v, void* const* d,
                             uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  if (hostRunsAvx2()) reverseInterpretAvx2F64Native(t, v, d, touched, firstChunk, endChunk);
  else reverseInterpretAvx2F64Generic(t, v, d, touched, firstChunk, endChunk);
}

void reverseInterpretAvx512F64(const Tape* t, void* const* v, void* const* d,
                               uint8_t* const* touched, uint64_t firstChunk, uint64_t endChunk)
{
  if (hostRunsAvx512()) reverseInterpretAvx512F64Native(t, v, d, touched, firstChunk, endChunk);
  else reverseInterpretAvx512F64Generic(t, v, d, touched, firstChunk, endChunk);
}

}  // namespace vorxNG
