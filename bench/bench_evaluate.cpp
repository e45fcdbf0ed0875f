// The Black-Scholes portfolio (workload W1) recorded once and evaluated for a
// batch of scenarios through the C interface and the SDK workspace, value
// and every sensitivity per scenario, on 1, 2, 4 and 8 threads, each thread
// a contiguous range of AVX2 lane groups. It is the baseline of the Python
// batch benchmark (bench/bench_python_evaluate.py), which reads the tape
// and its slot words from the file given with --write PATH.
//
//   build/bench/bench_evaluate [--write PATH] [--scenarios N]
#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "num_vorx.h"
#include "vorxNG/Solvers"
#include "workloads.h"
#include "pin.h"

namespace {

using Lanes = vorxNG::VORXAvx2F64;

struct Recorded {
  vorxNG::VORXFunctions kernel;
  uint64_t in[wl::kW1Inputs];
  uint64_t out = 0;
};

void record(Recorded* r) {
  double x[wl::kW1Inputs], stores[wl::kW1Inputs], y = 0.0;
  wl::w1Scenario(0, x);
  r->kernel.startRecording();
  {
    std::vector<vbench::VNum> xv;
    for (int i = 0; i < wl::kW1Inputs; ++i) {
      stores[i] = x[i];
      xv.push_back(vbench::markInput(&stores[i], true, &r->in[i]));
    }
    r->out = vbench::markOutput(wl::w1Portfolio(xv.data()), &y);
  }
  r->kernel.stopRecording();
}

// Scenarios [first, end) forward and in reverse; the checksum of the values.
void run(const Recorded& r, const std::vector<double>& inputs, int64_t first, int64_t end,
         double* sum) {
  vorxNG::VORXWorkSpace<Lanes> ws(r.kernel.sharedTape());
  double v[Lanes::lanes], d[Lanes::lanes];
  double acc = 0.0;
  for (int64_t s = first; s < end; s += Lanes::lanes) {
    for (unsigned l = 0; l < Lanes::lanes; ++l) {
      int64_t p = std::min<int64_t>(s + l, end - 1);
      for (int i = 0; i < wl::kW1Inputs; ++i)
        ws.setValLane(r.in[i], l, inputs[p * wl::kW1Inputs + i]);
    }
    ws.forwardBlock(0);
    ws.valp(r.out, v);
    ws.resetDiff();
    ws.setDiff(r.out, 1.0);
    ws.reverseBlock(0);
    for (int i = 0; i < wl::kW1Inputs; ++i) {
      ws.diff(r.in[i], d);
      acc += d[0];
    }
    acc += v[0];
  }
  *sum = acc;
}

double scenariosPerSecond(const Recorded& r, const std::vector<double>& inputs, int64_t n,
                          int threads) {
  double best = 0.0;
  for (int rep = 0; rep < 3; ++rep) {
    int64_t groups = (n + Lanes::lanes - 1) / Lanes::lanes;
    int64_t chunk = Lanes::lanes * ((groups + threads - 1) / threads);
    std::vector<double> sums(threads, 0.0);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      int64_t first = t * chunk, end = std::min(first + chunk, n);
      if (first >= end) break;
      pool.emplace_back(run, std::cref(r), std::cref(inputs), first, end, &sums[t]);
    }
    for (auto& t : pool) t.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, n / s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // One thread runs on the core it started on; the threaded rows get back
  // every core the process was given (threads inherit the mask of their
  // creator, and a pinned pool would share one core).
#if defined(__linux__)
  cpu_set_t given;
  const bool haveMask = sched_getaffinity(0, sizeof given, &given) == 0;
#endif
  bench::stayOnThisCore();
  const char* path = nullptr;
  int64_t n = 20000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--write") && i + 1 < argc) path = argv[++i];
    else if (!std::strcmp(argv[i], "--scenarios") && i + 1 < argc) n = std::atoll(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--write PATH] [--scenarios N]\n", argv[0]);
      return 2;
    }
  }
  Recorded r;
  record(&r);
  if (path) {
    // The tape's byte stream, then the slot words: inputs, then the output.
    std::vector<uint8_t> bytes = r.kernel.saveTape(0);
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    uint64_t size = bytes.size(), count = wl::kW1Inputs;
    std::fwrite(&size, 8, 1, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fwrite(&count, 8, 1, f);
    std::fwrite(r.in, 8, wl::kW1Inputs, f);
    std::fwrite(&r.out, 8, 1, f);
    if (std::fclose(f) != 0) return 1;
  }
  std::vector<double> inputs(static_cast<size_t>(n) * wl::kW1Inputs);
  for (int64_t j = 0; j < n; ++j) wl::w1Scenario(static_cast<int>(j), &inputs[j * wl::kW1Inputs]);
  std::printf("C interface (SDK workspace, avx2 lanes), value + %d sensitivities, %lld scenarios\n",
              wl::kW1Inputs, static_cast<long long>(n));
  for (int t : {1, 2, 4, 8}) {
#if defined(__linux__)
    if (t == 2 && haveMask) (void)sched_setaffinity(0, sizeof given, &given);
#endif
    std::printf("threads %d: %.0f scenarios/s\n", t, scenariosPerSecond(r, inputs, n, t));
  }
  return 0;
}
