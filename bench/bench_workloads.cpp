// Workload benchmark: five functions (workloads.h), each run in one process
// as plain double code, recorded once, replayed on the interpreter of every
// workspace kind, replayed on compiled kernels of every back-end this host
// offers and, when built with it, replayed by ADOL-C. Every engine's values
// and gradients are checked against the reference before it is timed.
//
// Usage: bench_workloads [--out DIR] [--only W1,W2,...] [--backends all|none|NAME,...]
//   DIR (default: results/ beside the executable) receives one Markdown and
//   one CSV table per workload and results.md with all of them. --backends
//   limits the compiled back-ends (names as in the tables, e.g. "AVX-512 C").
//   --check compares every engine with the reference and times nothing (the
//   test suite runs it). --recording times only the one-tape recordings
//   against plain code and prints their table: a single recording after
//   plain rounds, and one in a run of consecutive recordings.
//
// Figures are nanoseconds per scenario (one evaluation point: value, and for
// fwd+rev the whole gradient, including loading the inputs and reading the
// results) and their ratio to one plain-double evaluation, timed in rounds
// that alternate with the row's own; the rows of every table take their
// rounds in turn. Every kernel of every workload is built
// before the first timing. A vector workspace runs one scenario per lane.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interpreter_build.h"
#include "num_plain.h"
#include "num_vorx.h"
#include "pin.h"
#include "workload_cases.h"
#include "support/workspace.h"
#include "workloads.h"
#ifdef VBENCH_WITH_ADOLC
#include "num_adolc.h"
#endif

namespace {

using vbench::Case;
using vbench::Slots;
using vbench::VNum;
using vbench::cases;
using vbench::record;
using Clock = std::chrono::steady_clock;
volatile double gSink;
std::string gBackends = "all";  // --backends
bool gCheckOnly = false;        // --check: compare the engines, time nothing
bool gRecordingOnly = false;    // --recording: time the one-tape recordings alone

bool backendWanted(const std::string& name)
{
  if (gBackends == "all") return true;
  if (gBackends == "none") return false;
  size_t at = 0;
  while (at <= gBackends.size()) {
    size_t end = gBackends.find(',', at);
    if (end == std::string::npos) end = gBackends.size();
    if (gBackends.compare(at, end - at, name) == 0) return true;
    at = end + 1;
  }
  return false;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

// The scenarios every engine runs: 64, so that every lane count divides them.
constexpr int kScenarios = 64;

struct Scenarios {
  int nIn, nPassive;
  std::vector<double> x, z;
  explicit Scenarios(const Case& c) : nIn(c.nIn), nPassive(c.nPassive)
  {
    x.resize(size_t(kScenarios) * nIn);
    z.resize(size_t(kScenarios) * std::max(nPassive, 1));
    for (int j = 0; j < kScenarios; ++j) c.scenario(j, xAt(j), zAt(j));
  }
  double* xAt(int j) { return x.data() + size_t(j) * nIn; }
  double* zAt(int j) { return z.data() + size_t(j) * std::max(nPassive, 1); }
};

// ---------------------------------------------------------------------------
// Engines
// ---------------------------------------------------------------------------

struct Runner {
  int lanes = 1;
  virtual ~Runner() = default;
  virtual void prepare(bool withReverse) {}
  virtual void load(int lane, const double* x, const double* z) = 0;
  virtual bool forward() = 0;  // false when the replay reports an error
  virtual void reverse() = 0;
  virtual double value(int lane) = 0;
  virtual void gradient(int lane, double* g) = 0;
};

struct VorxRunner : Runner {
  const Slots& slots;
  testws::Workspace ws;
  std::vector<double> scratch;
  CVORXNG_CBExec* exec = nullptr;

  VorxRunner(const CVORXNG_Tape* tape, int kind, const Slots& s, bool blocks, bool kernels)
      : slots(s), ws(tape, kind)
  {
    lanes = ws.W;
    if (kernels) {
      scratch.assign(size_t(64 + CVORXNG_Ctl_TapeTranscScratchRows(tape)) * size_t(ws.W), 0.0);
      ws.v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
      ws.v[12] = scratch.data();
    }
    if (blocks) {
      exec = CVORXNG_Ctl_CBExecCreate(tape);
      CVORXNG_Ctl_CBExecSetObservables(exec, &ws.stats);
    }
  }
  ~VorxRunner() override
  {
    if (exec) CVORXNG_Ctl_CBExecDestroy(exec);
  }
  void load(int lane, const double* x, const double* z) override
  {
    for (size_t k = 0; k < slots.in.size(); ++k) ws.setValue(slots.in[k], lane, x[k]);
    for (size_t k = 0; k < slots.passive.size(); ++k) ws.setValue(slots.passive[k], lane, z[k]);
  }
  bool forward() override
  {
    if (!exec) {
      ws.forward();
      return true;
    }
    CVORXNG_Ctl_CBForwardBlock(exec, ws.v, ws.d, ws.touched, ws.kind, 0);
    if (CVORXNG_Ctl_CBExecError(exec) == 0) return true;
    if (std::getenv("VORXNG_BENCH_TRACE"))
      std::fprintf(stderr, "block replay error %d: %s\n", CVORXNG_Ctl_CBExecError(exec),
                   CVORXNG_Ctl_CBExecErrorMessage(exec));
    return false;
  }
  void reverse() override
  {
    ws.beginSeeding();
    ws.seedAll(slots.out, 1.0);
    if (exec)
      CVORXNG_Ctl_CBReverseBlock(exec, ws.v, ws.d, ws.touched, ws.kind, 0);
    else
      ws.reverse();
  }
  double value(int lane) override { return ws.value(slots.out, lane); }
  void gradient(int lane, double* g) override
  {
    for (size_t k = 0; k < slots.in.size(); ++k) g[k] = ws.adjoint(slots.in[k], lane);
  }
  std::string blockError() const
  {
    return exec ? CVORXNG_Ctl_CBExecErrorMessage(exec) : std::string();
  }
};

#ifdef VBENCH_WITH_ADOLC
// One tape per workload; zos_forward per scenario, keeping the Taylor stack
// only when fos_reverse follows.
struct AdolcRunner : Runner {
  short tag;
  int n, np;
  std::vector<double> x, z, g;
  double y = 0;
  int keep = 0;
  AdolcRunner(short t, int nIn, int nPassive) : tag(t), n(nIn), np(nPassive), x(nIn), z(nPassive), g(nIn) {}
  void prepare(bool withReverse) override { keep = withReverse ? 1 : 0; }
  void load(int, const double* xs, const double* zs) override
  {
    std::copy(xs, xs + n, x.begin());
    std::copy(zs, zs + np, z.begin());
  }
  bool forward() override
  {
    if (np) set_param_vec(tag, size_t(np), z.data());
    return zos_forward(tag, 1, n, keep, x.data(), &y) >= 0;
  }
  void reverse() override
  {
    double u = 1.0;
    fos_reverse(tag, 1, n, &u, g.data());
  }
  double value(int) override { return y; }
  void gradient(int, double* out) override { std::copy(g.begin(), g.end(), out); }
};

// Traces the workload at scenario 0; returns the tape's bytes (operations,
// locations and values as tapestats counts them).
uint64_t adolcTrace(const Case& c, short tag, const double* x, const double* z)
{
  trace_on(tag);
  {
    std::vector<adouble> xa(size_t(c.nIn));
    for (int i = 0; i < c.nIn; ++i) xa[size_t(i)] <<= x[i];
    // pdouble can be neither copied nor default-constructed: each is built in
    // place from mkparam.
    std::vector<unsigned char> raw(sizeof(pdouble) * size_t(std::max(c.nPassive, 1)) +
                                   alignof(pdouble));
    void* base = raw.data();
    size_t space = raw.size();
    pdouble* za = static_cast<pdouble*>(std::align(alignof(pdouble), sizeof(pdouble), base, space));
    for (int i = 0; i < c.nPassive; ++i) new (za + i) pdouble(mkparam(z[i]));
    adouble y = c.adolc(xa.data(), za);
    double out;
    y >>= out;
    for (int i = 0; i < c.nPassive; ++i) za[i].~pdouble();
  }
  trace_off();
  size_t counts[STAT_SIZE];
  tapestats(tag, counts);
  if (counts[OP_FILE_ACCESS] || counts[LOC_FILE_ACCESS] || counts[VAL_FILE_ACCESS])
    std::fprintf(stderr, "%s: the ADOL-C tape spilled to files; raise its buffer sizes\n",
                 c.id.c_str());
  return uint64_t(counts[NUM_OPERATIONS]) + uint64_t(counts[NUM_LOCATIONS]) * sizeof(locint) +
         uint64_t(counts[NUM_VALUES]) * sizeof(double);
}
#endif

// ---------------------------------------------------------------------------
// Checking and timing
// ---------------------------------------------------------------------------

struct Results {
  std::vector<double> value, grad;  // per scenario; grad nIn per scenario
  bool ok = true;
  std::string error;
};

Results evaluate(Runner& r, Scenarios& sc)
{
  Results res;
  res.value.resize(kScenarios);
  res.grad.resize(size_t(kScenarios) * sc.nIn);
  r.prepare(true);
  for (int b = 0; b < kScenarios; b += r.lanes) {
    for (int l = 0; l < r.lanes; ++l) r.load(l, sc.xAt(b + l), sc.zAt(b + l));
    if (!r.forward()) {
      res.ok = false;
      res.error = "replay error";
      return res;
    }
    r.reverse();
    for (int l = 0; l < r.lanes; ++l) {
      res.value[size_t(b + l)] = r.value(l);
      r.gradient(l, res.grad.data() + size_t(b + l) * sc.nIn);
    }
  }
  return res;
}

// The largest deviation over the scenarios, each relative to the scenario's
// largest reference magnitude (value and gradient together); infinite when a
// result is not finite.
double deviation(const Results& got, const Results& ref, int nIn, bool values, bool grads)
{
  double worst = 0;
  for (int j = 0; j < kScenarios; ++j) {
    const double* g = got.grad.data() + size_t(j) * nIn;
    const double* rg = ref.grad.data() + size_t(j) * nIn;
    double scale = std::fabs(ref.value[size_t(j)]);
    for (int k = 0; k < nIn; ++k) scale = std::max(scale, std::fabs(rg[k]));
    scale = std::max(scale, 1e-300);
    auto see = [&](double a, double b) {
      double e = std::isfinite(a) ? std::fabs(a - b) / scale : INFINITY;
      worst = std::max(worst, e);
    };
    if (values) see(got.value[size_t(j)], ref.value[size_t(j)]);
    if (grads)
      for (int k = 0; k < nIn; ++k) see(g[k], rg[k]);
  }
  return worst;
}

// One pass over every scenario: the engine (forward, and reverse when asked),
// loading the inputs and reading the results included.
void enginePass(Runner& r, Scenarios& sc, bool withReverse, std::vector<double>& g)
{
  double acc = 0;
  for (int b = 0; b < kScenarios; b += r.lanes) {
    for (int l = 0; l < r.lanes; ++l) r.load(l, sc.xAt(b + l), sc.zAt(b + l));
    r.forward();
    if (withReverse) r.reverse();
    for (int l = 0; l < r.lanes; ++l) {
      acc += r.value(l);
      if (withReverse) {
        r.gradient(l, g.data());
        acc += g[0];
      }
    }
  }
  gSink = acc;
}

// One pass of the plain code over every scenario.
void plainPass(const Case& c, Scenarios& sc)
{
  double acc = 0;
  for (int j = 0; j < kScenarios; ++j) acc += c.plain(sc.xAt(j), sc.zAt(j));
  gSink = acc;
}

// Repetitions of a pass that take about 20 ms.
template <class Pass>
int repetitionsOf(Pass&& pass)
{
  auto t0 = Clock::now();
  pass();
  return std::max(1, int(0.02 / std::max(seconds(t0, Clock::now()), 1e-9)));
}

// Seconds per scenario of an engine and of the plain code, each the best of
// rounds that alternate between the two, so that both see the same machine.
struct Timing {
  double engine = 0, plain = 0;
};

// The rounds of one row: a round is about 20 ms of plain code, then about
// 20 ms of the engine.
struct RowClock {
  Runner& r;
  const Case& c;
  Scenarios& sc;
  bool withReverse;
  std::vector<double> g;
  int engineReps = 1, plainReps = 1;
  double bestEngine = 1e30, bestPlain = 1e30;

  RowClock(Runner& runner, const Case& cs, Scenarios& s, bool reverse)
      : r(runner), c(cs), sc(s), withReverse(reverse), g(size_t(s.nIn))
  {
    r.prepare(withReverse);
    engineReps = repetitionsOf([&]() { enginePass(r, sc, withReverse, g); });
    plainReps = repetitionsOf([&]() { plainPass(c, sc); });
  }
  void round()
  {
    r.prepare(withReverse);
    auto a = Clock::now();
    for (int i = 0; i < plainReps; ++i) plainPass(c, sc);
    bestPlain = std::min(bestPlain, seconds(a, Clock::now()) / plainReps);
    a = Clock::now();
    for (int i = 0; i < engineReps; ++i) enginePass(r, sc, withReverse, g);
    bestEngine = std::min(bestEngine, seconds(a, Clock::now()) / engineReps);
  }
  Timing timing() const { return Timing{bestEngine / kScenarios, bestPlain / kScenarios}; }
};

// Seconds per recording (start to sealed tape, freed after the clock stops),
// the best of rounds alternating with rounds of plain code, and the plain
// seconds per scenario of those rounds.
Timing timeRecordingAgainstPlain(const Case& c, Scenarios& sc)
{
  auto plain = [&]() { plainPass(c, sc); };
  const int plainReps = repetitionsOf(plain);
  double bestRecording = 1e30, bestPlain = 1e30;
  Slots s;
  for (int round = 0; round < 7; ++round) {
    auto a = Clock::now();
    for (int i = 0; i < plainReps; ++i) plain();
    bestPlain = std::min(bestPlain, seconds(a, Clock::now()) / plainReps);
    a = Clock::now();
    CVORXNG_Tape* tape = record(c, sc.xAt(round), sc.zAt(round), &s);
    bestRecording = std::min(bestRecording, seconds(a, Clock::now()));
    CVORXNG_Ctl_FreeTape(tape);
  }
  return Timing{bestRecording, bestPlain / kScenarios};
}

// Seconds per recording of a run of consecutive recordings on one thread
// (each tape freed before the next starts, inside the clock: the user who
// records a tape per call), the best of 7 rounds of about 10 ms each.
double timeRecordingLoop(const Case& c, Scenarios& sc)
{
  Slots s;
  auto once = [&](int j) {
    CVORXNG_Ctl_FreeTape(record(c, sc.xAt(j % kScenarios), sc.zAt(j % kScenarios), &s));
  };
  auto a = Clock::now();
  int n = 0;
  while (seconds(a, Clock::now()) < 0.01) once(n++);
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    a = Clock::now();
    for (int i = 0; i < n; ++i) once(i);
    best = std::min(best, seconds(a, Clock::now()) / n);
  }
  return best;
}

// Central differences of the plain function against a gradient, on a few
// scenarios: the reference itself is checked before anything is compared
// with it. The step is relative to each input (W2's max(v, 0) and max(S - K,
// 0) have kinks that a wide step would cross) and Richardson's extrapolation
// of the steps h and h/2 keeps the truncation error small at such a step.
double finiteDifferenceGap(const Case& c, Scenarios& sc, const Results& ref)
{
  double worst = 0;
  for (int j = 0; j < 3; ++j) {
    std::vector<double> x(sc.xAt(j), sc.xAt(j) + c.nIn);
    const double* rg = ref.grad.data() + size_t(j) * c.nIn;
    double scale = 1e-300;
    for (int k = 0; k < c.nIn; ++k) scale = std::max(scale, std::fabs(rg[k]));
    for (int k = 0; k < c.nIn; ++k) {
      const double saved = x[size_t(k)];
      auto central = [&](double h) {
        x[size_t(k)] = saved + h;
        double up = c.plain(x.data(), sc.zAt(j));
        x[size_t(k)] = saved - h;
        double dn = c.plain(x.data(), sc.zAt(j));
        x[size_t(k)] = saved;
        return (up - dn) / (2 * h);
      };
      const double h = 1e-4 * (saved != 0.0 ? std::fabs(saved) : 1.0);
      const double d = (4.0 * central(0.5 * h) - central(h)) / 3.0;
      worst = std::max(worst, std::fabs(d - rg[k]) / scale);
    }
  }
  return worst;
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

struct Row {
  std::string engine, mode;
  int lanes = 1;
  double ns = 0, ratio = 0;
  uint64_t tapeBytes = 0;
  std::string check;  // the measured deviation, or why the row was not timed
  bool timed = true;
  uint64_t programBytes = 0;  // the interpreters' cached form of the tape
  int kind = -1;              // the workspace kind replayed; -1: none
  bool withReverse = false;   // the fwd+rev row of its engine
  bool compiled = false;      // replayed on compiled kernels
  double compileMs = 0;       // compiled rows: forward and reverse kernels of the tape
  double toInterpreter = 0;   // compiled rows: ratio over the same kind's interpreter row
};

struct Table {
  const Case* c;
  double plainNs = 0;
  std::vector<Row> rows;
  std::vector<std::string> notes;
};

const char* kKindNames[8] = {"scalar-f64", "scalar-f32", "avx2-f64",  "avx2-f32",
                             "avx512-f64", "avx512-f32", "arm64-f64", "arm64-f32"};

// Whether this host runs compiled kernels of a workspace kind (the
// interpreters of every kind run anywhere).
bool hostRunsKernelsOf(int kind)
{
#if defined(__x86_64__)
  if (kind == CVORXNG_WS_Arm64F64 || kind == CVORXNG_WS_Arm64F32) return false;
  if (kind == CVORXNG_WS_Avx2F64 || kind == CVORXNG_WS_Avx2F32)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (kind == CVORXNG_WS_Avx512F64 || kind == CVORXNG_WS_Avx512F32)
    return __builtin_cpu_supports("avx512f");
  return true;
#elif defined(__aarch64__)
  return kind <= CVORXNG_WS_ScalarF32 || kind >= CVORXNG_WS_Arm64F64;
#else
  return kind <= CVORXNG_WS_ScalarF32;
#endif
}

std::string fmtErr(double e)
{
  char b[32];
  std::snprintf(b, sizeof b, "%.1e", e);
  return b;
}

// Tolerances of the cross-engine check (relative to the scenario's largest
// reference magnitude): double-precision engines, and single-precision
// workspaces, which round every intermediate to float.
constexpr double kTolF64 = 1e-9, kTolF32 = 2e-2;

// A compile selector that targets a workspace kind, with its name.
struct Route {
  int selector, kind;
  const char* name;
};

struct Bench {
  const Case& c;
  Scenarios sc;
  Results ref;
  Table table;
  bool failed = false;

  // The recorded tape, and one tape per back-end with its kernels installed.
  struct Kernels {
    const Route* route;
    CVORXNG_Tape* tape;
    Slots slots;
    uint64_t compiled, segments;
    int64_t reverseKernels;
    double compileSeconds;
  };
  CVORXNG_Tape* tape = nullptr;
  Slots slots;
  uint64_t tapeBytes = 0;
  uint32_t kinds = 0xFF;
  std::vector<Kernels> kernels;

  explicit Bench(const Case& cs) : c(cs), sc(cs) { table.c = &cs; }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;
  ~Bench()
  {
    runners.clear();  // before the tapes they replay
    if (tape) CVORXNG_Ctl_FreeTape(tape);
    for (Kernels& k : kernels) CVORXNG_Ctl_FreeTape(k.tape);
  }

  // Checks a runner against the reference, then times forward and fwd+rev.
  // kind: the workspace kind, -1 for an engine without one.
  void measure(Runner& r, const std::string& engine, uint64_t tapeBytes, int kind,
               const std::string& revMode = "fwd+rev", const std::string& extra = "")
  {
    const bool f32 = kind >= 0 && (kind & 1);
    Results got = evaluate(r, sc);
    Row fwd{engine, "forward", r.lanes, 0, 0, tapeBytes, "", true};
    Row both{engine, revMode, r.lanes, 0, 0, tapeBytes, "", true};
    fwd.kind = both.kind = kind;
    both.withReverse = true;
    if (!got.ok) {
      fwd.timed = both.timed = false;
      fwd.check = both.check = "not timed: " + got.error;
      table.rows.push_back(fwd);
      table.rows.push_back(both);
      failed = failed || !f32;
      return;
    }
    double ev = deviation(got, ref, c.nIn, true, false);
    double eg = deviation(got, ref, c.nIn, true, true);
    double tol = f32 ? kTolF32 : kTolF64;
    fwd.check = fmtErr(ev) + extra;
    both.check = fmtErr(eg) + extra;
    if (c.id == "W2") {
      // Paths whose variance was clamped at 0 keep a finite gradient.
      for (int j = 0; j < kScenarios; ++j) {
        if (!wl::w2Clamped(sc.xAt(j), sc.zAt(j))) continue;
        for (int k = 0; k < c.nIn; ++k)
          if (!std::isfinite(got.grad[size_t(j) * c.nIn + k])) {
            both.check = "not finite on a clamped path";
            both.timed = false;
          }
      }
    }
    if (ev > tol) {
      fwd.timed = false;
      fwd.check = "not timed: deviation " + fmtErr(ev) + " > " + fmtErr(tol);
    }
    if (eg > tol && both.timed) {
      both.timed = false;
      both.check = "not timed: deviation " + fmtErr(eg) + " > " + fmtErr(tol);
    }
    if (!fwd.timed || !both.timed) failed = failed || !f32;
    if (fwd.timed && !gCheckOnly) waiting.push_back({&r, table.rows.size(), false});
    table.rows.push_back(fwd);
    if (both.timed && !gCheckOnly) waiting.push_back({&r, table.rows.size(), true});
    table.rows.push_back(both);
  }

  // The rows checked and waiting for their rounds.
  struct Waiting {
    Runner* r;
    size_t row;
    bool withReverse;
  };
  std::vector<Waiting> waiting;

  // The engines, kept until their rows are timed after every table's checks.
  std::vector<std::unique_ptr<Runner>> runners;

  // The plain-double row's time, once every row is timed; each compiled
  // row's ratio over the interpreter row of its kind and mode, both taken
  // against the plain rounds that alternated with them.
  void finishTable()
  {
    if (table.plainNs > 1e299) table.plainNs = 0;  // nothing was timed
    table.rows[0].ns = table.plainNs;
    for (Row& k : table.rows) {
      if (!k.compiled || !k.timed) continue;
      for (const Row& i : table.rows)
        if (!i.compiled && i.timed && i.kind == k.kind && i.withReverse == k.withReverse &&
            i.ratio > 0)
          k.toInterpreter = k.ratio / i.ratio;
    }
  }

  void prepare();  // records, checks the reference, compiles every back-end's kernels
  void time();     // checks every engine; its rows wait for timeWaiting
};

// Every compile selector that targets a workspace kind, with its name.
const Route kRoutes[] = {
    {CVORXNG_Backend_ScalarC, CVORXNG_WS_ScalarF64, "scalar C"},
    {CVORXNG_Backend_ScalarCKMask, CVORXNG_WS_ScalarF64, "scalar C (kmask)"},
    {CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, "x86-64 scalar JIT"},
    {CVORXNG_Backend_Arm64ScalarJit, CVORXNG_WS_ScalarF64, "arm64 scalar JIT"},
    {CVORXNG_Backend_Avx2C, CVORXNG_WS_Avx2F64, "AVX2 C"},
    {CVORXNG_Backend_Avx2CKMask, CVORXNG_WS_Avx2F64, "AVX2 C (kmask)"},
    {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, "AVX2 asm"},
    {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, "AVX2 JIT"},
    {CVORXNG_Backend_Avx512C, CVORXNG_WS_Avx512F64, "AVX-512 C"},
    {CVORXNG_Backend_Avx512Asm, CVORXNG_WS_Avx512F64, "AVX-512 asm"},
    {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, "AVX-512 JIT"},
    {CVORXNG_Backend_Arm64NeonAsm, CVORXNG_WS_Arm64F64, "NEON asm"},
    {CVORXNG_Backend_Arm64NeonJit, CVORXNG_WS_Arm64F64, "NEON JIT"},
    {CVORXNG_Backend_ScalarCF32, CVORXNG_WS_ScalarF32, "scalar C f32"},
    {CVORXNG_Backend_Avx2CF32, CVORXNG_WS_Avx2F32, "AVX2 C f32"},
    {CVORXNG_Backend_Avx2AsmF32, CVORXNG_WS_Avx2F32, "AVX2 asm f32"},
    {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, "AVX2 JIT f32"},
    {CVORXNG_Backend_Avx512CF32, CVORXNG_WS_Avx512F32, "AVX-512 C f32"},
    {CVORXNG_Backend_Avx512AsmF32, CVORXNG_WS_Avx512F32, "AVX-512 asm f32"},
    {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, "AVX-512 JIT f32"},
    {CVORXNG_Backend_Arm64NeonAsmF32, CVORXNG_WS_Arm64F32, "NEON asm f32"},
    {CVORXNG_Backend_Arm64NeonJitF32, CVORXNG_WS_Arm64F32, "NEON JIT f32"},
};

uint32_t blockKinds(const CVORXNG_Tape* tape)
{
  // The kinds every block of the tree serves: the root's children are the
  // solver blocks.
  uint32_t mask = 0xFF;
  uint64_t n = 0;
  if (!CVORXNG_Ctl_CBNodeChildCount(tape, 0, &n)) return mask;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t child = 0;
    uint32_t m = 0xFF;
    if (CVORXNG_Ctl_CBNodeChildAt(tape, 0, i, &child) &&
        CVORXNG_Ctl_CBNodeSupportedKinds(tape, child, &m))
      mask &= m;
  }
  return mask;
}

// The entries (16 bytes each) and the constant pool (8 bytes a constant).
uint64_t tapeBytesOf(const CVORXNG_Tape* tape)
{
  return CVORXNG_Ctl_TapeBytes(tape) + 8 * CVORXNG_Ctl_TapeConstantsCount(tape);
}

void Bench::prepare()
{
  std::printf("== %s %s: recording, reference and kernel builds\n", c.id.c_str(), c.title.c_str());
  std::fflush(stdout);
  char tol[256];
  std::snprintf(tol, sizeof tol,
                "Check: the largest deviation from the reference over %d scenarios, relative to "
                "each scenario's largest reference magnitude (value and gradient); rows are "
                "timed only within %.0e (double precision) or %.0e (single precision).",
                kScenarios, kTolF64, kTolF32);
  table.notes.push_back(tol);
  table.notes.push_back("Ratios: each row's time over the plain-double time measured in rounds "
                        "alternating with that row's, the best of 11; the rows of every table "
                        "take their rounds in turn, one round each, so that every row's rounds "
                        "spread over the whole run; the plain-double row shows the best of those. Every "
                        "kernel is built before anything is timed.");
  table.notes.push_back("To interpreter: a compiled row's ratio to plain over that of the "
                        "interpreter row of its workspace kind and mode (below 1.00x: the "
                        "kernels are faster). Compile ms: every forward and reverse kernel of "
                        "the tape, from the recorded tape to installed kernels.");
  table.notes.push_back("Tape bytes: the recorder's entries and constant pool; ADOL-C's "
                        "operations, locations and values as tapestats counts them. Program "
                        "bytes: the interpreters' form of the tape, built by its first "
                        "interpreted replay and kept with the tape.");

  tape = record(c, sc.xAt(0), sc.zAt(0), &slots);
  tapeBytes = tapeBytesOf(tape);
  kinds = c.blocks ? blockKinds(tape) : 0xFF;

  // The reference gradient: the scalar interpreter, checked against central
  // differences of the plain code; its values against the plain code.
  {
    VorxRunner r(tape, CVORXNG_WS_ScalarF64, slots, c.blocks, false);
    ref = evaluate(r, sc);
    if (!ref.ok) throw std::runtime_error(c.id + ": reference replay failed: " + r.blockError());
    for (int j = 0; j < kScenarios; ++j) {
      double p = c.plain(sc.xAt(j), sc.zAt(j));
      if (std::fabs(ref.value[size_t(j)] - p) > 1e-11 * std::max(1.0, std::fabs(p)))
        throw std::runtime_error(c.id + ": the replayed value differs from plain code");
    }
    double fd = finiteDifferenceGap(c, sc, ref);
    char note[200];
    std::snprintf(note, sizeof note,
                  "Reference gradient: scalar interpreter; extrapolated central differences of "
                  "the plain code agree to %.1e (3 scenarios, every input).",
                  fd);
    table.notes.push_back(note);
    if (fd > 1e-5) throw std::runtime_error(c.id + ": gradient does not match differences");
  }
  if (c.id == "W2") {
    int clamped = 0;
    for (int j = 0; j < kScenarios; ++j) clamped += wl::w2Clamped(sc.xAt(j), sc.zAt(j));
    table.notes.push_back(std::to_string(clamped) + " of " + std::to_string(kScenarios) +
                          " paths clamp the variance at 0; every engine's gradient is "
                          "required finite on them.");
  }

  // Compiled kernels: a fresh tape per selector (a segment's first compile
  // decides its kernel).
  std::string noKernels, noLanes;
  auto listed = [](std::string& list, const char* name) {
    list += (list.empty() ? "" : ", ") + std::string(name);
  };
  for (const Route& route : kRoutes) {
    if (!backendWanted(route.name) || !hostRunsKernelsOf(route.kind) ||
        !CVORXNG_Ctl_HostSupportsBackend(route.selector))
      continue;
    if (!(kinds & (1u << route.kind))) {
      listed(noLanes, route.name);
      continue;
    }
    Kernels k{&route, nullptr, Slots{}, 0, 0, 0, 0};
    k.tape = record(c, sc.xAt(0), sc.zAt(0), &k.slots);
    k.segments = CVORXNG_Ctl_TapeCheckPointCount(k.tape) + 1;
    auto c0 = Clock::now();
    k.compiled = CVORXNG_Ctl_TapeCompile(k.tape, 0, k.segments - 1, route.selector);
    if (k.compiled == 0) {
      listed(noKernels, route.name);
      CVORXNG_Ctl_FreeTape(k.tape);
      continue;
    }
    k.reverseKernels = CVORXNG_Ctl_TapeCompileReverse(k.tape, uint32_t(route.selector));
    k.compileSeconds = seconds(c0, Clock::now());
    kernels.push_back(std::move(k));
  }
  if (!noKernels.empty())
    table.notes.push_back("No kernels installed on this build and host (not listed): " +
                          noKernels + ".");
  if (!noLanes.empty())
    table.notes.push_back("Not run, the Newton block has no lanes for their kind: " + noLanes +
                          ".");
}

void Bench::time()
{
  std::printf("\n== %s %s\n", c.id.c_str(), c.title.c_str());
  std::fflush(stdout);
  table.plainNs = gCheckOnly ? 1.0 : 1e300;
  table.rows.push_back(Row{"plain double", "value", 1, 0, 1.0, 0, "reference", true});
  {
    Row r{"recording", "one tape", 1, 0, 0, tapeBytes,
          std::to_string(CVORXNG_Ctl_TapeSize(tape)) + " entries", true};
    if (!gCheckOnly) {
      Timing t = timeRecordingAgainstPlain(c, sc);
      r.ns = t.engine * 1e9;
      r.ratio = t.engine / t.plain;
      table.plainNs = std::min(table.plainNs, t.plain * 1e9);
    }
    table.rows.push_back(r);
  }

  // The interpreters of every kind: those of instruction sets the host lacks
  // run their portable build, and their rows say so.
  for (int kind = 0; kind < 8; ++kind) {
    std::string engine = std::string("interpreter ") + kKindNames[kind];
    if (interpreterIsPortable(kind)) engine += " (portable build)";
    if (!(kinds & (1u << kind))) {
      Row r{engine, "forward / fwd+rev", testws::lanesOf(kind), 0, 0, tapeBytes,
            "n/a: the Newton block has no lanes for this kind", false};
      table.rows.push_back(r);
      continue;
    }
    runners.emplace_back(new VorxRunner(tape, kind, slots, c.blocks, false));
    measure(*runners.back(), engine, tapeBytes, kind);
    // Built by the first interpreted replay, kept with the tape.
    uint64_t program = CVORXNG_Ctl_TapeReplayProgramBytes(tape);
    table.rows[table.rows.size() - 1].programBytes = program;
    table.rows[table.rows.size() - 2].programBytes = program;
  }

  for (Kernels& k : kernels) {
    std::string engine = std::string("compiled ") + k.route->name;
    auto* kr = new VorxRunner(k.tape, k.route->kind, k.slots, c.blocks, true);
    runners.emplace_back(kr);
    VorxRunner& r = *kr;
    // One replay tells whether the kernels ran.
    for (int l = 0; l < r.lanes; ++l) r.load(l, sc.xAt(l), sc.zAt(l));
    r.forward();
    r.reverse();
    bool fwdUsed = CVORXNG_Ctl_WSLastForwardUsedCompiled(&r.ws.stats);
    bool revUsed = k.reverseKernels > 0 && CVORXNG_Ctl_WSLastReverseUsedCompiled(&r.ws.stats);
    if (!fwdUsed) {
      table.notes.push_back(engine + ": kernels compiled but not used by the replay; not listed.");
      continue;
    }
    char extra[96] = "";
    if (k.compiled < k.segments)
      std::snprintf(extra, sizeof extra, " (%llu of %llu segments compiled)",
                    (unsigned long long)k.compiled, (unsigned long long)k.segments);
    measure(r, engine, tapeBytesOf(k.tape), k.route->kind,
            revUsed ? "fwd+rev kernels" : "fwd kernels + interpreted reverse", extra);
    for (size_t i = table.rows.size() - 2; i < table.rows.size(); ++i) {
      table.rows[i].compiled = true;
      table.rows[i].compileMs = 1e3 * k.compileSeconds;
    }
    char note[160];
    std::snprintf(note, sizeof note, "%s: %llu segment(s), compiled in %.3g ms per segment.",
                  engine.c_str(), (unsigned long long)k.segments,
                  k.segments ? 1e3 * k.compileSeconds / double(k.segments) : 0.0);
    table.notes.push_back(note);
  }

#ifdef VBENCH_WITH_ADOLC
  {
    static short nextTag = 1;
    short tag = nextTag++;
    uint64_t bytes = adolcTrace(c, tag, sc.xAt(0), sc.zAt(0));
    runners.emplace_back(new AdolcRunner(tag, c.nIn, c.nPassive));
    measure(*runners.back(), "ADOL-C", bytes, -1, "fwd+rev");
    table.rows.back().engine = table.rows[table.rows.size() - 2].engine = "ADOL-C";
    table.rows[table.rows.size() - 2].mode = "zos_forward";
    table.rows.back().mode = "zos_forward + fos_reverse";
    if (c.blocks)
      table.notes.push_back("ADOL-C tapes " + std::to_string(wl::kAdolcNewtonSteps) +
                            " Newton steps per root (a fixed count) and reverses through them.");
    if (c.id == "W5")
      table.notes.push_back("ADOL-C records the lookups itself: the lower bound as lookupindex "
                            "(one conditional assignment per knot) and each table read as an "
                            "advector subscript by an adouble index, so its tape follows the "
                            "age as the recorder's does.");
  }
#else
  table.notes.push_back("ADOL-C: not built (libadolc-dev was not found).");
#endif

}

// Times the waiting rows of every table round by round: the k-th round of
// every row runs before any row's next, so that each row's rounds spread over
// the whole run. This host's cores slow down for seconds now and then; rounds
// taken one row at a time let such a spell fall on every round of a few rows
// and none of the others, and rows of one table were then compared across
// two machine states.
void timeWaiting(std::vector<std::unique_ptr<Bench>>& benches)
{
  size_t n = 0;
  for (auto& b : benches) n += b->waiting.size();
  std::vector<RowClock> clocks;
  clocks.reserve(n);
  for (auto& b : benches)
    for (const Bench::Waiting& w : b->waiting) clocks.emplace_back(*w.r, b->c, b->sc, w.withReverse);
  for (int round = 0; round < 11; ++round)
    for (RowClock& k : clocks) k.round();
  size_t k = 0;
  for (auto& b : benches) {
    for (const Bench::Waiting& w : b->waiting) {
      Timing t = clocks[k++].timing();
      Row& row = b->table.rows[w.row];
      row.ns = t.engine * 1e9;
      row.ratio = t.engine / t.plain;
      b->table.plainNs = std::min(b->table.plainNs, t.plain * 1e9);
    }
    b->waiting.clear();
    b->finishTable();
  }
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

std::string fmtNs(double ns)
{
  char b[32];
  if (ns >= 100)
    std::snprintf(b, sizeof b, "%.0f", ns);
  else
    std::snprintf(b, sizeof b, "%.1f", ns);
  return b;
}

std::string fmtMs(double ms)
{
  char b[32];
  std::snprintf(b, sizeof b, ms >= 100 ? "%.0f" : "%.2f", ms);
  return b;
}

std::string fmtRatio(double r)
{
  char b[32];
  std::snprintf(b, sizeof b, r >= 10 ? "%.1fx" : "%.2fx", r);
  return b;
}

std::string markdown(const Table& t)
{
  std::string s = "### " + t.c->id + ": " + t.c->title + "\n\n";
  s += "| engine | mode | lanes | ns / scenario | ratio to plain | to interpreter | compile ms | "
       "tape bytes | program bytes | check |\n";
  s += "|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const Row& r : t.rows) {
    s += "| " + r.engine + " | " + r.mode + " | " + std::to_string(r.lanes) + " | " +
         (r.timed ? fmtNs(r.ns) : "-") + " | " +
         (r.timed ? fmtRatio(r.ratio) : "-") + " | " +
         (r.toInterpreter > 0 ? fmtRatio(r.toInterpreter) : "-") + " | " +
         (r.compiled ? fmtMs(r.compileMs) : "-") +
         " | " + (r.tapeBytes ? std::to_string(r.tapeBytes) : "-") + " | " +
         (r.programBytes ? std::to_string(r.programBytes) : "-") + " | " + r.check + " |\n";
  }
  s += "\n";
  for (const std::string& n : t.notes) s += "- " + n + "\n";
  s += "\n";
  return s;
}

std::string csvField(std::string f)
{
  std::replace(f.begin(), f.end(), ',', ';');
  return f;
}

std::string csv(const Table& t)
{
  std::string s =
      "workload,engine,mode,lanes,ns_per_scenario,ratio_to_plain,tape_bytes,check,program_bytes,"
      "to_interpreter,compile_ms\n";
  for (const Row& r : t.rows) {
    char num[96];
    std::snprintf(num, sizeof num, "%d,%s,%s,%llu", r.lanes, r.timed ? fmtNs(r.ns).c_str() : "",
                  r.timed ? std::to_string(r.ratio).c_str() : "",
                  (unsigned long long)r.tapeBytes);
    s += t.c->id + "," + csvField(r.engine) + "," + csvField(r.mode) + "," + num + "," +
         csvField(r.check) + "," + std::to_string(r.programBytes) + "," +
         (r.toInterpreter > 0 ? std::to_string(r.toInterpreter) : "") + "," +
         (r.compiled ? std::to_string(r.compileMs) : "") + "\n";
  }
  return s;
}

void writeFile(const std::string& path, const std::string& text)
{
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The host as the tables name it: CPU model, online cores, the widest vector
// extensions, the compiler.
std::string hostName()
{
  std::string cpu = "unknown CPU", flags;
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      const char* p = std::strchr(line, ':');
      std::string value = p ? p + 1 : "";
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of("\n ") + 1);
      if (std::strncmp(line, "model name", 10) == 0 && cpu == "unknown CPU") cpu = value;
      if (std::strncmp(line, "flags", 5) == 0 && flags.empty()) flags = " " + value + " ";
    }
    std::fclose(f);
  }
  auto has = [&](const char* flag) { return flags.find(" " + std::string(flag) + " ") != std::string::npos; };
  std::string isa = has("avx512f") ? "AVX-512, AVX2 and FMA"
                    : has("avx2")  ? std::string("AVX2") + (has("fma") ? " and FMA" : "") +
                                        ", no AVX-512"
                                   : "no AVX2";
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cpu + ", " + std::to_string(cores) + " cores, " + isa + "; g++ " + __VERSION__;
}

}  // namespace

int main(int argc, char** argv)
{
  bench::stayOnThisCore();
  std::string outDir, only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) outDir = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--backends") && i + 1 < argc) gBackends = argv[++i];
    else if (!std::strcmp(argv[i], "--check")) gCheckOnly = true;
    else if (!std::strcmp(argv[i], "--recording")) gRecordingOnly = true;
    else {
      bool help = !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h");
      std::fprintf(help ? stdout : stderr,
                   "usage: %s [--out DIR] [--only W1,W2,...] [--backends all|none|NAME,...] "
                   "[--check] [--recording]\n",
                   argv[0]);
      return help ? 0 : 2;
    }
  }
  if (gRecordingOnly) {
    // The recording row of every table, without replays or kernels.
    // The last two columns: a recording in a run of consecutive ones.
    std::printf("| workload | entries | recording ns | plain ns | ratio to plain | in a loop ns |"
                " loop ratio |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : cases()) {
      if (!only.empty() && only.find(c.id) == std::string::npos) continue;
      Scenarios sc(c);
      Slots s;
      CVORXNG_Tape* tape = record(c, sc.xAt(0), sc.zAt(0), &s);
      uint64_t entries = CVORXNG_Ctl_TapeSize(tape);
      CVORXNG_Ctl_FreeTape(tape);
      Timing t = timeRecordingAgainstPlain(c, sc);
      double loop = timeRecordingLoop(c, sc);
      std::printf("| %s | %llu | %.0f | %.0f | %.1fx | %.0f | %.1fx |\n", c.id.c_str(),
                  static_cast<unsigned long long>(entries), 1e9 * t.engine, 1e9 * t.plain,
                  t.engine / t.plain, 1e9 * loop, loop / t.plain);
    }
    return 0;
  }
  if (outDir.empty()) {
    std::string self = argv[0];
    size_t slash = self.rfind('/');
    outDir = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/results";
  }
  mkdir(outDir.c_str(), 0755);

  std::string all = "## Workload benchmark\n\nHost: " + hostName() +
                    "; one thread. Ratios are to one plain-double evaluation per scenario, timed in rounds "
                    "alternating with each row's (lower is better); absolute times are not "
                    "comparable across runs.\n\n";
  bool failed = false;
  try {
    // Every workload's kernels are built before anything is timed.
    std::vector<Case> allCases = cases();
    std::vector<std::unique_ptr<Bench>> benches;
    for (const Case& c : allCases) {
      if (!only.empty() && only.find(c.id) == std::string::npos) continue;
      benches.push_back(std::make_unique<Bench>(c));
      benches.back()->prepare();
    }
    for (auto& b : benches) b->time();
    timeWaiting(benches);
    for (auto& b : benches) {
      std::string md = markdown(b->table);
      std::fputs(md.c_str(), stdout);
      std::fflush(stdout);
      writeFile(outDir + "/" + b->c.id + ".md", md);
      writeFile(outDir + "/" + b->c.id + ".csv", csv(b->table));
      all += md;
      failed = failed || b->failed;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_workloads: %s\n", e.what());
    return 1;
  }
  writeFile(outDir + "/results.md", all);
  writeFile(outDir + "/host.txt", hostName() + "\n");
  std::printf("tables written to %s\n", outDir.c_str());
  if (failed) std::fprintf(stderr, "bench_workloads: a double-precision engine failed its check\n");
  return failed ? 1 : 0;
}
