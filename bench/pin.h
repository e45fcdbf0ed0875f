// Keeps a benchmark on the core it started on. Its rounds alternate between
// an engine and the plain code so that both see the same machine; a move to
// another core between rounds would hand one of them cold caches and branch
// history. Where the platform has no such call the process runs unpinned.
#pragma once
#if defined(__linux__)
#include <sched.h>
#endif

namespace bench {

inline void stayOnThisCore()
{
#if defined(__linux__)
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)sched_setaffinity(0, sizeof set, &set);
#endif
}

}  // namespace bench
