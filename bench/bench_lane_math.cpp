// Nanoseconds per call of the interpreters' lane math routines, at one lane
// (ScalarPack) and at two, four and eight (LanePackD), compiled here with the
// benchmark's flags (-march=native: FMA at one lane, the host's widest
// vectors at eight). Each routine runs over a few argument sets: one whose
// packs keep to one regime, one that mixes regimes within packs.
//
//   build/bench/bench_lane_math [--reps N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "replay/lane_pack.h"
#include "harness.h"
#include "pin.h"

namespace {

enum Fn { Erfc, Exp, Log, Erf, Pow, Sin, Tanh };
const char* const kNames[] = {"erfc", "exp", "log", "erf", "pow", "sin", "tanh"};

template <class P> VORX_AINLINE P apply(Fn f, P a, P b)
{
  switch (f) {
    case Erfc: return vorx_erfc_impl(a);
    case Exp: return vorx_exp_impl(a);
    case Log: return vorx_log_impl(a);
    case Erf: return vorx_erf_impl(a);
    case Pow: return vorx_pow_impl(a, b);
    case Sin: return vorx_sin_impl(a);
    default: return vorx_tanh_impl(a);
  }
}

// One call, out of line as in the interpreters (the compiler could otherwise
// vectorise the one-lane routine across the loop).
template <class P, Fn F> __attribute__((noinline)) P call(P a, P b) { return apply<P>(F, a, b); }

// One pass over the arguments, W at a time; returns a checksum.
template <class P, Fn F> __attribute__((noinline)) double pass(const double* a, const double* b, double* r, size_t n)
{
  for (size_t i = 0; i < n; i += P::W) P::storeu(r + i, 0, call<P, F>(P::loadu(a + i, 0), P::loadu(b + i, 0)));
  double s = 0;
  for (size_t i = 0; i < n; i += 97) s += r[i];
  return s;
}

template <class P, Fn F> double nsPerCall(const std::vector<double>& a, const std::vector<double>& b, int reps,
                                          double* sink)
{
  std::vector<double> r(a.size());
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) *sink += pass<P, F>(a.data(), b.data(), r.data(), a.size());
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best / reps / (double)(a.size() / P::W);
}

struct ArgSet {
  const char* name;
  double lo, hi;  // uniform arguments
  bool sortedPacks;  // packs of eight neighbouring values (one regime per pack mostly)
};

template <Fn F> void row(const ArgSet& s, int reps, double* sink)
{
  const size_t n = 4096;
  std::vector<double> a(n), b(n);
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(s.lo, s.hi), ub(-3.0, 3.0);
  for (size_t i = 0; i < n; ++i) {
    a[i] = u(rng);
    b[i] = ub(rng);
  }
  if (s.sortedPacks) std::sort(a.begin(), a.end());
  const double t1 = nsPerCall<ScalarPack, F>(a, b, reps, sink);
  const double t2 = nsPerCall<LanePackD<2>, F>(a, b, reps, sink);
  const double t4 = nsPerCall<LanePackD<4>, F>(a, b, reps, sink);
  const double t8 = nsPerCall<LanePackD<8>, F>(a, b, reps, sink);
  std::printf("| %s | %s | %.1f | %.1f | %.1f | %.1f |\n", kNames[F], s.name, t1, t2, t4, t8);
}

}  // namespace

int main(int argc, char** argv)
{
  auto usage = [&](std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [--reps N]\n"
                 "  Nanoseconds per call of the interpreters' lane math routines at one, two,\n"
                 "  four and eight lanes; each figure is the best of 5 timings of N passes\n"
                 "  over the arguments (default 40).\n",
                 argv[0]);
  };
  if (bench::helpRequested(argc, argv)) {
    usage(stdout);
    return 0;
  }
  int reps = 40;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else {
      usage(stderr);
      return 2;
    }
  }
  bench::stayOnThisCore();
  double sink = 0;
  std::printf("| routine | arguments | 1 lane | 2 lanes | 4 lanes | 8 lanes |\n|---|---|---:|---:|---:|---:|\n");
  const ArgSet erfcSets[] = {{"(-1, 1)", -1.0, 1.0, false},
                             {"(-3, 3) sorted", -3.0, 3.0, true},
                             {"(-3, 3)", -3.0, 3.0, false},
                             {"(-30, 30)", -30.0, 30.0, false}};
  for (const ArgSet& s : erfcSets) row<Erfc>(s, reps, &sink);
  const ArgSet expSets[] = {{"(-5, 5)", -5.0, 5.0, false}, {"(-800, 800)", -800.0, 800.0, false}};
  for (const ArgSet& s : expSets) row<Exp>(s, reps, &sink);
  const ArgSet logSets[] = {{"(1e-3, 1e3)", 1e-3, 1e3, false}, {"(-1, 1)", -1.0, 1.0, false}};
  for (const ArgSet& s : logSets) row<Log>(s, reps, &sink);
  row<Erf>({"(-3, 3)", -3.0, 3.0, false}, reps, &sink);
  row<Pow>({"(0, 4)", 0.0, 4.0, false}, reps, &sink);
  row<Sin>({"(-10, 10)", -10.0, 10.0, false}, reps, &sink);
  row<Tanh>({"(-5, 5)", -5.0, 5.0, false}, reps, &sink);
  std::printf("\nns per call (one pack of the width); checksum %g\n", sink);
  return 0;
}
