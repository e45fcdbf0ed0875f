// Replay benchmark: a function recorded once, replayed forward and forward
// plus reverse on every workspace kind, double and single precision, and
// forward and forward plus reverse with the compiled lane-pack kernels of
// every dialect beside the interpreter of the same kind. Every replay figure
// is a ratio to one plain-double evaluation of the same function per
// scenario, measured in the same run.
//
// Workloads (named by words of their own, not by the numbers of
// bench_workloads): "portfolio", a Black-Scholes portfolio of 100 calls
// (value, delta, rho and 100 vegas), "random", a fixed-seed chain of 10,000
// operations over 16 inputs, and "chain", 2,000 arithmetic steps over the
// random chain's operands, in 8 segments.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/black_scholes.h"
#include "support/math_recorders.h"
#include "support/workspace.h"
#include "harness.h"
#include "pin.h"

namespace {

const char* onlySelectors = nullptr;  // the compiled routes to time (a comma list); null all

bool selectorWanted(int selector)
{
  if (!onlySelectors) return true;
  for (const char* p = onlySelectors; *p;) {
    char* end;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    if (v == selector) return true;
    p = *end == ',' ? end + 1 : end;
  }
  return false;
}

using Clock = std::chrono::steady_clock;
volatile double sink;

struct Shim {
  static void exp(const double* a, double* d) { mathrec::exp(a, d); }
  static void log(const double* a, double* d) { mathrec::log(a, d); }
  static void erfc(const double* a, double* d) { mathrec::erfc(a, d); }
};

// A workload: its inputs per scenario, a plain evaluation and a recording.
struct Workload {
  const char* name;
  int inputs;
  void (*scenario)(int j, double* x);
  double (*plain)(const double* x);
  // Records with x as the marked inputs; returns the tape, words in `w`.
  CVORXNG_Tape* (*record)(double* x, uint64_t* w);
  // Whether the compiled-kernel rows run: the host compiler takes many
  // minutes per dialect over one segment of 10,000 entries.
  bool compiled;
};

// --- portfolio ------------------------------------------------------------
const bs::Book kBook{100};

void portfolioScenario(int j, double* x)
{
  x[0] = 100.0 * (1.0 + std::fmod(0.001 * j, 0.2));
  x[1] = 0.01 + 0.0001 * (j % 50);
  for (int i = 0; i < kBook.n; ++i) x[2 + i] = 0.2 + 0.001 * ((i + j) % 100);
}
double portfolioPlain(const double* x)
{
  double v;
  return bs::portfolio<bs::Plain>(kBook, x[0], x[1], x + 2, &v);
}
CVORXNG_Tape* portfolioRecord(double* x, uint64_t* w)
{
  double v;
  CVORXNG_Ctl_StartRecording();
  for (int i = 0; i < 2 + kBook.n; ++i) w[i] = CVORXNG_MarkAsInput(&x[i]);
  bs::portfolio<bs::Recorded<Shim>>(kBook, x[0], x[1], x + 2, &v);
  CVORXNG_MarkAsOutput(&v);
  return CVORXNG_Ctl_StopRecording();
}

// --- random ---------------------------------------------------------------
// The chain is drawn once from a fixed seed: op kind and operand indices.
struct Step {
  uint8_t op;
  uint16_t a, b;
};
std::vector<Step> chain;

void buildChain()
{
  uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&]() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  for (int i = 0; i < 10000; ++i) {
    Step st;
    st.op = uint8_t(next() % 9);
    int avail = 16 + i;
    st.a = uint16_t(avail - 1 - next() % (avail < 32 ? avail : 32));
    st.b = uint16_t(avail - 1 - next() % (avail < 32 ? avail : 32));
    chain.push_back(st);
  }
}

// Values stay tame: every result is squashed into (-1, 1) by tanh or kept
// bounded by construction.
template <class P>
void randomStep(double* vals, size_t i, uint8_t op)
{
  const Step& st = chain[i];
  double* a = &vals[st.a];
  double* b = &vals[st.b];
  double* r = &vals[16 + i];
  double t;
  switch (op) {
    case 0: P::att(a, b, r); break;
    case 1: P::stt(a, b, r); break;
    case 2: P::mtt(a, b, r); break;
    case 3:  // a / (1 + b*b)
      P::mtt(b, b, &t);
      P::atc(&t, &t, 1.0);
      P::dtt(a, &t, r);
      break;
    case 4: P::mtc(a, &t, 0.5); P::exp(&t, r); break;
    case 5: P::mtt(a, a, &t); P::atc(&t, &t, 1.0); P::log(&t, r); break;
    case 6: P::mtt(a, a, &t); P::atc(&t, &t, 1.0); P::sqrt(&t, r); break;
    case 7: P::sin(a, r); break;
    default: P::tanh(a, r); break;
  }
}

template <class P>
double randomEval(double* vals)
{
  for (size_t i = 0; i < chain.size(); ++i) randomStep<P>(vals, i, chain[i].op);
  return vals[16 + chain.size() - 1];
}

// chain: the random chain's first 2,000 steps as (a + b) / (2 + a^2 + b^2) and
// (a - b) / (2 + a^2 + b^2), which stay inside (-1, 1) without vanishing,
// recorded in 8 segments: arithmetic only, so that every compile back-end
// translates it, the ones without math routines too.
constexpr size_t kChainSteps = 2000, kChainSegment = 250;
template <class P, bool kRecording>
double chainEval(double* vals)
{
  for (size_t i = 0; i < kChainSteps; ++i) {
    if (kRecording && i && i % kChainSegment == 0) CVORXNG_CheckPoint();
    const Step& st = chain[i];
    double t, u, n;
    P::mtt(&vals[st.a], &vals[st.a], &t);
    P::mtt(&vals[st.b], &vals[st.b], &u);
    P::att(&t, &u, &t);
    P::atc(&t, &t, 2.0);
    if (st.op & 1) P::stt(&vals[st.a], &vals[st.b], &n);
    else P::att(&vals[st.a], &vals[st.b], &n);
    P::dtt(&n, &t, &vals[16 + i]);
  }
  return vals[16 + kChainSteps - 1];
}

// The chain's math: exp squashed by tanh, sqrt shifted by -1.
struct RandomPlain : bs::Plain {
  static void exp(const double* a, double* d) { *d = std::tanh(std::exp(*a)); }
  static void sqrt(const double* a, double* d) { *d = std::sqrt(*a) - 1.0; }
  static void sin(const double* a, double* d) { *d = std::sin(*a); }
  static void tanh(const double* a, double* d) { *d = std::tanh(*a); }
};

struct RandomRec : bs::Recorded<Shim> {
  static void exp(const double* a, double* d)
  {
    double e;
    mathrec::exp(a, &e);
    mathrec::tanh(&e, d);
  }
  static void sqrt(const double* a, double* d)
  {
    double s;
    mathrec::sqrt(a, &s);
    stc(&s, d, 1.0);
  }
  static void sin(const double* a, double* d) { mathrec::sin(a, d); }
  static void tanh(const double* a, double* d) { mathrec::tanh(a, d); }
};

std::vector<double> randomVals;
void randomScenario(int j, double* x)
{
  for (int i = 0; i < 16; ++i) x[i] = 0.1 + 0.05 * i + 0.001 * (j % 37);
}
double randomPlain(const double* x)
{
  for (int i = 0; i < 16; ++i) randomVals[i] = x[i];
  return randomEval<RandomPlain>(randomVals.data());
}
CVORXNG_Tape* randomRecord(double* x, uint64_t* w)
{
  CVORXNG_Ctl_StartRecording();
  for (int i = 0; i < 16; ++i) {
    randomVals[i] = x[i];
    w[i] = CVORXNG_MarkAsInput(&randomVals[i]);
  }
  randomEval<RandomRec>(randomVals.data());
  CVORXNG_MarkAsOutput(&randomVals[16 + chain.size() - 1]);
  return CVORXNG_Ctl_StopRecording();
}

double chainPlain(const double* x)
{
  for (int i = 0; i < 16; ++i) randomVals[i] = x[i];
  return chainEval<RandomPlain, false>(randomVals.data());
}
CVORXNG_Tape* chainRecord(double* x, uint64_t* w)
{
  CVORXNG_Ctl_StartRecording();
  for (int i = 0; i < 16; ++i) {
    randomVals[i] = x[i];
    w[i] = CVORXNG_MarkAsInput(&randomVals[i]);
  }
  chainEval<RandomRec, true>(randomVals.data());
  CVORXNG_MarkAsOutput(&randomVals[16 + kChainSteps - 1]);
  return CVORXNG_Ctl_StopRecording();
}

// --- timing ---------------------------------------------------------------

template <class F>
double secondsPer(F&& f, int reps)
{
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {  // the best round: least disturbed by other load
    auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f(i);
    double s = std::chrono::duration<double>(Clock::now() - t0).count() / reps;
    if (s < best) best = s;
  }
  return best;
}

void run(const Workload& wl, int reps)
{
  std::vector<double> x(wl.inputs);
  std::vector<uint64_t> w(wl.inputs);
  const int kScenarios = 64;
  std::vector<std::vector<double>> inputs(kScenarios, std::vector<double>(wl.inputs));
  for (int j = 0; j < kScenarios; ++j) wl.scenario(j, inputs[j].data());

  double plain = secondsPer([&](int i) { sink = wl.plain(inputs[i % kScenarios].data()); },
                            reps * 8);
  wl.scenario(0, x.data());
  CVORXNG_Tape* tape = wl.record(x.data(), w.data());
  if (!tape) {
    std::printf("%s: recording failed\n", wl.name);
    return;
  }
  uint64_t out = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  std::printf("\n%s: %llu tape entries; plain evaluation %.2f us per scenario\n", wl.name,
              (unsigned long long)CVORXNG_Ctl_TapeSize(tape), plain * 1e6);
  std::printf("  %-12s %6s %12s %14s %16s\n", "kind", "lanes", "forward", "fwd+reverse",
              "scenarios/s (f+r)");
  const char* names[8] = {"scalar-f64", "scalar-f32", "avx2-f64",   "avx2-f32",
                          "avx512-f64", "avx512-f32", "arm64-f64", "arm64-f32"};
  double interpretedBoth[8] = {};
  std::vector<int> kinds = testws::f64Kinds();
  for (int kind : testws::f32Kinds()) kinds.push_back(kind);
  double interpreted[8] = {};
  for (int kind : kinds) {
    testws::Workspace ws(tape, kind);
    for (int l = 0; l < ws.W; ++l)
      for (int k = 0; k < wl.inputs; ++k) ws.setValue(w[k], l, inputs[l % kScenarios][k]);
    double fwd = secondsPer([&](int) { ws.forward(); }, reps) / ws.W;
    double both = secondsPer(
                      [&](int) {
                        ws.forward();
                        ws.beginSeeding();
                        ws.seedAll(out, 1.0);
                        ws.reverse();
                      },
                      reps) /
                  ws.W;
    sink = ws.adjoint(w[0], 0);
    interpretedBoth[kind] = both;
    interpreted[kind] = fwd;
    std::printf("  %-12s %6d %11.2fx %13.2fx %16.0f\n", names[kind], ws.W, fwd / plain,
                both / plain, 1.0 / both);
  }
  CVORXNG_Ctl_FreeTape(tape);

  if (!wl.compiled) return;
  // Replay with compiled lane-pack kernels, forward and reverse: a fresh
  // tape per selector, since a segment's first compile decides its kernel.
  struct Route {
    int kind, selector;
    const char* name;
  };
  const Route routes[] = {{CVORXNG_WS_ScalarF64, CVORXNG_Backend_ScalarC, "scalar C"},
                          {CVORXNG_WS_ScalarF64, CVORXNG_Backend_ScalarCKMask, "scalar C (kmask)"},
                          {CVORXNG_WS_Avx2F64, CVORXNG_Backend_Avx2C, "AVX2 C"},
                          {CVORXNG_WS_Avx2F64, CVORXNG_Backend_Avx2CKMask, "AVX2 C (kmask)"},
                          {CVORXNG_WS_Avx2F64, CVORXNG_Backend_Avx2Asm, "AVX2 asm"},
                          {CVORXNG_WS_Avx2F64, CVORXNG_Backend_Avx2Jit, "AVX2 JIT"},
                          {CVORXNG_WS_ScalarF64, CVORXNG_Backend_X64ScalarJit, "x64 scalar JIT"},
                          {CVORXNG_WS_Avx512F64, CVORXNG_Backend_Avx512C, "AVX-512 C"},
                          {CVORXNG_WS_Avx512F64, CVORXNG_Backend_Avx512Asm, "AVX-512 asm"},
                          {CVORXNG_WS_Avx512F64, CVORXNG_Backend_Avx512Jit, "AVX-512 JIT"},
                          {CVORXNG_WS_ScalarF32, CVORXNG_Backend_ScalarCF32, "scalar C f32"},
                          {CVORXNG_WS_Avx2F32, CVORXNG_Backend_Avx2CF32, "AVX2 C f32"},
                          {CVORXNG_WS_Avx2F32, CVORXNG_Backend_Avx2AsmF32, "AVX2 asm f32"},
                          {CVORXNG_WS_Avx2F32, CVORXNG_Backend_Avx2JitF32, "AVX2 JIT f32"},
                          {CVORXNG_WS_Avx512F32, CVORXNG_Backend_Avx512CF32, "AVX-512 C f32"},
                          {CVORXNG_WS_Avx512F32, CVORXNG_Backend_Avx512AsmF32, "AVX-512 asm f32"},
                          {CVORXNG_WS_Avx512F32, CVORXNG_Backend_Avx512JitF32, "AVX-512 JIT f32"}};
  std::printf("  compiled kernels (interpreter beside them):\n  %-18s %6s %19s %12s %12s %14s %12s\n",
              "backend", "lanes", "compile/segment", "forward", "interpreter", "fwd+reverse",
              "interpreter");
  for (const Route& route : routes) {
    if (!CVORXNG_Ctl_HostSupportsBackend(route.selector)) continue;
    if (!selectorWanted(route.selector)) continue;
    wl.scenario(0, x.data());
    CVORXNG_Tape* ct = wl.record(x.data(), w.data());
    uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(ct) + 1;
    auto c0 = Clock::now();
    uint64_t got = CVORXNG_Ctl_TapeCompile(ct, 0, segments - 1, route.selector);
    double compileSeconds = std::chrono::duration<double>(Clock::now() - c0).count();
    testws::Workspace ws(ct, route.kind);
    std::vector<double> scratch(size_t(64 + CVORXNG_Ctl_TapeTranscScratchRows(ct)) * ws.W);
    ws.v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
    ws.v[12] = scratch.data();
    for (int l = 0; l < ws.W; ++l)
      for (int k = 0; k < wl.inputs; ++k) ws.setValue(w[k], l, inputs[l % kScenarios][k]);
    ws.forward();
    if (got != segments || !CVORXNG_Ctl_WSLastForwardUsedCompiled(&ws.stats)) {
      std::printf("  %-18s: %llu of %llu segments compiled, kernels not used\n", route.name,
                  (unsigned long long)got, (unsigned long long)segments);
      CVORXNG_Ctl_FreeTape(ct);
      continue;
    }
    double fwd = secondsPer([&](int) { ws.forward(); }, reps) / ws.W;
    auto r0 = Clock::now();
    const uint64_t ctOut = CVORXNG_Ctl_TapeOutputAt(ct, 0);
    int64_t reverseKernels = CVORXNG_Ctl_TapeCompileReverse(ct, uint32_t(route.selector));
    compileSeconds += std::chrono::duration<double>(Clock::now() - r0).count();
    auto sweep = [&](int) {
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(ctOut, 1.0);
      ws.reverse();
    };
    sweep(0);
    double both = 0.0;
    if (uint64_t(reverseKernels) == segments && CVORXNG_Ctl_WSLastReverseUsedCompiled(&ws.stats))
      both = secondsPer(sweep, reps) / ws.W;
    sink = ws.adjoint(w[0], 0);
    if (both > 0.0)
      std::printf("  %-18s %6d %17.6f s %11.2fx %11.2fx %13.2fx %11.2fx\n", route.name, ws.W,
                  compileSeconds / double(2 * segments), fwd / plain,
                  interpreted[route.kind] / plain, both / plain,
                  interpretedBoth[route.kind] / plain);
    else
      std::printf("  %-18s %6d %17.6f s %11.2fx %11.2fx   (reverse kernels: %lld of %llu, not used)\n",
                  route.name, ws.W, compileSeconds / double(segments), fwd / plain,
                  interpreted[route.kind] / plain, (long long)reverseKernels,
                  (unsigned long long)segments);
    CVORXNG_Ctl_FreeTape(ct);
  }
}

}  // namespace

// With an argument, only the workloads whose name starts with it run; a
// second argument names the compile selectors to time (e.g. 3,4).
int main(int argc, char** argv)
{
  auto usage = [&](std::FILE* to) {
    std::fprintf(to,
                 "usage: %s [WORKLOAD [SELECTORS]]\n"
                 "  Times forward and reverse replay on every workspace kind, interpreted and\n"
                 "  compiled, as ratios to one plain-double evaluation per scenario.\n"
                 "  WORKLOAD  run only the workloads whose name starts with it (portfolio, random,\n"
                 "            chain)\n"
                 "  SELECTORS the compile selectors to time, a comma list (e.g. 3,4)\n",
                 argv[0]);
  };
  if (bench::helpRequested(argc, argv)) {
    usage(stdout);
    return 0;
  }
  if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
    usage(stderr);
    return 2;
  }
  bench::stayOnThisCore();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* only = argc > 1 ? argv[1] : "";
  if (argc > 2) onlySelectors = argv[2];
  auto wanted = [&](const char* name) { return std::strncmp(name, only, std::strlen(only)) == 0; };
  buildChain();
  randomVals.assign(16 + chain.size(), 0.0);
  std::printf("Replay per scenario, as a ratio to one plain-double evaluation (lower is better)\n");
  Workload portfolioLoad{"portfolio: Black-Scholes portfolio, 100 calls", 2 + kBook.n,
                         portfolioScenario, portfolioPlain, portfolioRecord, true};
  Workload randomLoad{"random: random expression, 10,000 operations over 16 inputs", 16,
                      randomScenario, randomPlain, randomRecord,
                      std::getenv("VORXNG_BENCH_COMPILE_ALL") != nullptr};
  Workload chainLoad{"chain: arithmetic chain, 2,000 steps over 16 inputs in 8 segments", 16,
                     randomScenario, chainPlain, chainRecord, true};
  if (wanted(portfolioLoad.name)) run(portfolioLoad, 200);
  if (wanted(randomLoad.name)) run(randomLoad, 100);
  if (wanted(chainLoad.name)) run(chainLoad, 400);
  return 0;
}
