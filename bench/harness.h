// Timing of a recording benchmark against the same code on plain doubles.
// A workload has a vector v of client doubles, reset(), run<Record>(steps)
// (recording its operations when Record is true) and sum().
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorxNG/apiNG"

namespace bench {

// True when the first argument asks for the usage (--help or -h).
inline bool helpRequested(int argc, char** argv)
{
  return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// The command line of a recording benchmark: an optional count of steps for
// the long recording. --help prints the usage; anything else that is not a
// positive count is an error. Returns the steps, or exits.
inline long stepsFromArgs(int argc, char** argv, long defaultSteps, const char* what)
{
  auto usage = [&](std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [STEPS]\n"
                 "  Times %s on client doubles against plain doubles in one run:\n"
                 "  one long recording of STEPS steps (default %ld) and many short ones.\n",
                 argv[0], what, defaultSteps);
  };
  if (helpRequested(argc, argv)) {
    usage(stdout);
    std::exit(0);
  }
  if (argc > 2) {
    usage(stderr);
    std::exit(2);
  }
  if (argc == 1) return defaultSteps;
  char* end = nullptr;
  long steps = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || steps <= 0) {
    std::fprintf(stderr, "%s: STEPS must be a positive integer, not \"%s\"\n", argv[0], argv[1]);
    usage(stderr);
    std::exit(2);
  }
  return steps;
}

inline double now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Seconds spent recording in `recordings` recordings of `steps` steps each,
// best of `reps`; the inputs are marked before the clock starts.
template <typename Workload>
double timeRecorded(Workload& w, long steps, int recordings, int reps, uint64_t* entries)
{
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    double total = 0;
    for (int k = 0; k < recordings; ++k) {
      w.reset();
      CVORXNG_Ctl_StartRecording();
      for (double& x : w.v) CVORXNG_MarkAsInputScalar(&x);
      double t0 = now();
      w.template run<true>(steps);
      total += now() - t0;
      CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
      if (!tape) {
        std::fprintf(stderr, "recording failed: error %d\n", CVORXNG_Ctl_GetLastError());
        std::exit(1);
      }
      *entries = CVORXNG_Ctl_TapeSize(tape);
      CVORXNG_Ctl_FreeTape(tape);
    }
    best = std::min(best, total);
  }
  return best;
}

// Seconds for `times` plain runs of `steps` steps, best of `reps`.
template <typename Workload>
double timePlain(Workload& w, long steps, int times, int reps)
{
  double best = 1e30;
  volatile double sink = 0;
  for (int r = 0; r < reps; ++r) {
    double t0 = now();
    for (int k = 0; k < times; ++k) {
      w.reset();
      w.template run<false>(steps);
      sink = sink + w.sum();
    }
    best = std::min(best, now() - t0);
  }
  return best;
}

}  // namespace bench
