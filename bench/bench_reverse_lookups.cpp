// Reverse replays of lists computed in the tape and read through lookups,
// compiled against the interpreter of the same workspace kind, per replay,
// as ratios measured in one run; with the heap allocations of a compiled
// replay. A list element is a * c + b for two inputs shared by the
// elements, the first element sqrt(a - 0.3) with an infinite partial, one
// lookup per list, the lanes picking different elements (tests/support/
// lookup_lists.h). A row whose segment the compiler leaves to the
// interpreter shows "interpreted" and a ratio near 1.
//
// Usage: bench_reverse_lookups [--check] [SELECTORS]   (a comma list; default
// 13,16,3); --check prints only the pick check's table: the lists alone,
// compiled with the estimate off.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pin.h"
#include "selectors.h"
#include "support/alloc_count.h"
#include "support/kernel_workspace.h"
#include "compile/codegen_settings.h"
#include "support/lookup_lists.h"

namespace {

using Clock = std::chrono::steady_clock;
using testlists::LookupLists;
using testws::KernelWorkspace;

struct Row {
  const char* name;
  int lists, elements, steps;
};
// Lists alone, one to sixteen of them, then the same lists beside work that every lane does
// (steps of out = out * a + b), where a kernel can pay for its walk.
const Row kRows[] = {{"4", 1, 4, 0},
                     {"12", 1, 12, 0},
                     {"32", 1, 32, 0},
                     {"128", 1, 128, 0},
                     {"4 lists x 128", 4, 128, 0},
                     {"16 lists x 128", 16, 128, 0},
                     {"4, 50 steps", 1, 4, 50},
                     {"12, 50 steps", 1, 12, 50},
                     {"12, 200 steps", 1, 12, 200},
                     {"32, 200 steps", 1, 32, 200},
                     {"128, 200 steps", 1, 128, 200},
                     {"128, 2000 steps", 1, 128, 2000},
                     {"4 lists x 128, 2000 steps", 4, 128, 2000}};

struct Route {
  int selector, kind;
  const char* name;
};
const Route kRoutes[] = {{CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, "13 avx2 jit"},
                         {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, "16 scalar jit"},
                         {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, "3 avx2 asm"}};

// Seconds per replay over `reps` replays.
double timeReplays(const LookupLists& lists, KernelWorkspace& ws, int reps)
{
  const auto t0 = Clock::now();
  for (int r = 0; r < reps; ++r) lists.reverse(ws);
  return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
}

// The medians of 15 alternating rounds of interpreted and compiled
// replays, about a millisecond each: seconds per replay.
struct Medians {
  double interpreted, compiled;
};
Medians alternatingMedians(const LookupLists& lists, KernelWorkspace& iws, KernelWorkspace& kws)
{
  const double once = std::max(1e-7, timeReplays(lists, iws, 20));
  const int reps = std::max(20, int(1e-3 / once));
  std::vector<double> ti, tk;
  for (int round = 0; round < 15; ++round) {
    ti.push_back(timeReplays(lists, iws, reps));
    tk.push_back(timeReplays(lists, kws, reps));
  }
  std::sort(ti.begin(), ti.end());
  std::sort(tk.begin(), tk.end());
  return Medians{ti[7], tk[7]};
}

bool sameBits(const KernelWorkspace& x, const KernelWorkspace& y, const LookupLists& lists)
{
  for (vorxNG::VarIdx w : {lists.a, lists.b}) {
    if (x.planeStore[w & 15][w >> 4] != y.planeStore[w & 15][w >> 4]) return false;
    for (int l = 0; l < x.W; ++l) {
      const double p = x.rawAdjoint(w, l), q = y.rawAdjoint(w, l);
      if (std::memcmp(&p, &q, sizeof p) != 0) return false;
    }
  }
  return true;
}

// The same lists twice, one of them compiled for the route, each replayed
// once on a workspace of the route's kind, then timed against each other.
struct Measured {
  LookupLists plain, compiled;
  int64_t installed;
  KernelWorkspace iws, kws;
  bool bits = false, ran = false;  // the interpreter's bits; the kernel ran
  Medians m{};
  Measured(const Route& route, int lists, int elements, int steps)
      : plain(lists, elements, false, steps),
        compiled(lists, elements, false, steps),
        installed(CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(route.selector))),
        iws(plain.h.handle(), route.kind),
        kws(compiled.h.handle(), route.kind)
  {
    for (KernelWorkspace* ws : {&iws, &kws}) {
      plain.fill(*ws);
      ws->forward();
      plain.reverse(*ws);
    }
    bits = sameBits(iws, kws, plain);
    ran = CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats) == 1;
    m = alternatingMedians(plain, iws, kws);
  }
};

bool wanted(const char* list, int selector) { return !list || bench::inSelectorList(list, selector); }

// The pick check's share: lists alone, compiled whatever the estimate says,
// so that a compiled replay is the check, the kernel's walk and the
// dispatch, against the interpreter's whole reverse of the same lists.
// Per replay and per list element.
void pickCheckTable(const char* only)
{
  struct Lists {
    const char* name;
    int lists, elements;
  };
  const Lists kLists[] = {{"4", 1, 4}, {"32", 1, 32}, {"128", 1, 128}, {"20 lists x 32", 20, 32}};
  vorxNG::processor::setReverseCostEstimate(false);
  std::printf("| selector | elements | interpreted us | compiled us | compiled/interpreted | "
              "compiled less interpreted, ns per element | kernel | bits |\n|---|---|---:|---:|---:|---:|---|---|\n");
  for (const Route& route : kRoutes) {
    if (!wanted(only, route.selector)) continue;
    for (const Lists& row : kLists) {
      const Measured x(route, row.lists, row.elements, 0);
      const Medians& m = x.m;
      const double elements = double(row.lists) * row.elements;
      std::printf("| %s | %s | %.3f | %.3f | %.2f | %.1f | %s | %s |\n", route.name, row.name, m.interpreted * 1e6,
                  m.compiled * 1e6, m.compiled / m.interpreted, (m.compiled - m.interpreted) * 1e9 / elements,
                  x.installed > 0 && x.ran ? "compiled" : "NOT RUN", x.bits ? "equal" : "DIFFER");
    }
  }
  vorxNG::processor::setReverseCostEstimate(true);
}

}  // namespace

int main(int argc, char** argv)
{
  const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
  const char* only = argc > 1 + check ? argv[1 + check] : nullptr;
  bench::stayOnThisCore();
  if (check) {
    pickCheckTable(only);
    return 0;
  }
  std::printf("| selector | elements | interpreted us | compiled us | compiled/interpreted | kernel | "
              "allocations per compiled replay | bits |\n|---|---|---:|---:|---:|---|---:|---|\n");
  for (const Route& route : kRoutes) {
    if (!wanted(only, route.selector)) continue;
    for (const Row& row : kRows) {
      Measured x(route, row.lists, row.elements, row.steps);
      const Medians& m = x.m;
      const uint64_t before = testalloc::allocations, bytesBefore = testalloc::allocatedBytes;
      const int counted = 100;
      timeReplays(x.plain, x.kws, counted);
      const double perReplay = double(testalloc::allocations - before) / counted;
      const double bytesPerReplay = double(testalloc::allocatedBytes - bytesBefore) / counted;
      char allocs[64];
      if (testalloc::allocationCounting()) std::snprintf(allocs, sizeof allocs, "%.2f (%.0f B)", perReplay, bytesPerReplay);
      else std::snprintf(allocs, sizeof allocs, "not counted");
      std::printf("| %s | %s | %.3f | %.3f | %.2f | %s | %s | %s |\n", route.name, row.name, m.interpreted * 1e6, m.compiled * 1e6,
                  m.compiled / m.interpreted,
                  x.installed > 0 && x.ran ? "compiled" : x.installed > 0 ? "installed, not run" : "interpreted", allocs,
                  x.bits ? "equal" : "DIFFER");
    }
  }
  return 0;
}
