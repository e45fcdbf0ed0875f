// The reverse cost estimate of segments with lookups (compile/reverse_cost.h)
// against measurements, per reverse replay on one core, kernel and
// interpreter timed in alternating rounds of the same run.
//
//   bench_reverse_sweep costs [SELECTORS]
//     the weights: per rule class, nanoseconds per rule of the kernel and
//     the interpreter (steps y = y + f(b * 0.5) against steps of the product
//     alone), per classed rule (lists whose elements are f(a * c_k) against
//     lists of a * c_k, one lookup, the estimate off) and per list element,
//     and the row of weights they give.
//   bench_reverse_sweep sweep [SELECTORS]
//     lists of 1 x 12, 1 x 32, 1 x 128 and 4 x 128 elements, one lookup
//     each, of 1 x 12 and 1 x 128 read by 8 lookups, and two lists of 31
//     inputs sharing 30 read by 60 lookups each (a curve's left and right
//     nodes), beside 0, 100,
//     500 and 2000 steps, elements of a * c + b, exp or erfc, steps of
//     y * 0.999 + b, y + exp(b * 0.5) or y + sin(b * 0.5): both times per
//     replay and their ratio, each the median of three passes over the
//     sweep (the kernel compiled with the estimate off), the estimate's
//     decision and its ratio, and
//     whether the decision breaks the rule (installed while slower than
//     1.05 x the interpreter, refused while faster than 0.90 x). The weights
//     of compile/reverse_cost.cpp were fitted to the lists of 12 and 128
//     elements ("fitted": one and 8 lookups) and the lists of 32, 4 x 128
//     and the inputs held
//     out, but on the AVX-512 selectors, whose rows were fitted to every
//     list of computed elements.
//
//   bench_reverse_sweep work [SELECTORS]
//     the sweep, and then for each row and pass a line "work SELECTOR
//     SHAPE|STEPS|ELEMENT|STEP HELD-OUT RUNS INTERPRETER-US KERNEL-US" and
//     the work its estimate counted (releases, stores, spills, defines,
//     lookups, first readings of a list,
//     elements walked, plan elements, then per rule class the rules and
//     the classed rules): the data the weights are fitted to.
//
//   bench_reverse_sweep tape FILE [SELECTORS]
//     a saved tape: its reverse interpreted and compiled with the estimate
//     off, and how many reverse kernels the estimate installs.
//
// SELECTORS is a comma list (default 16,13,3,21; 14 and 22 are AVX-512).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "compile/codegen_settings.h"
#include "compile/reverse_cost.h"
#include "pin.h"
#include "selectors.h"
#include "support/kernel_workspace.h"
#include "support/lookup_work.h"

namespace {

using Clock = std::chrono::steady_clock;
using handtape::HandTape;
using testws::KernelWorkspace;
using vorxNG::VarIdx;

using testlists::kMulAdd;
using testlists::kNone;
using Tape = testlists::WorkTape;

struct Route {
  int selector, kind;
  const char* name;
};
const Route kRoutes[] = {{CVORXNG_Backend_X64ScalarJit, CVORXNG_WS_ScalarF64, "16 scalar jit"},
                         {CVORXNG_Backend_Avx2Jit, CVORXNG_WS_Avx2F64, "13 avx2 jit"},
                         {CVORXNG_Backend_Avx2Asm, CVORXNG_WS_Avx2F64, "3 avx2 asm"},
                         {CVORXNG_Backend_Avx2JitF32, CVORXNG_WS_Avx2F32, "21 avx2 jit f32"},
                         {CVORXNG_Backend_Avx512Jit, CVORXNG_WS_Avx512F64, "14 avx512 jit"},
                         {CVORXNG_Backend_Avx512JitF32, CVORXNG_WS_Avx512F32, "22 avx512 jit f32"}};

bool wanted(const char* list, int selector)
{
  if (!list) return selector == 16 || selector == 13 || selector == 3 || selector == 21;
  return bench::inSelectorList(list, selector);
}

double timeReplays(const Tape& t, KernelWorkspace& ws, int reps)
{
  const auto t0 = Clock::now();
  for (int r = 0; r < reps; ++r) t.reverse(ws);
  return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One tape measured three ways: interpreted, with the kernel compiled with
// the estimate off, and the estimate's decision on a third copy.
struct Measured {
  double interpreter = 0, kernel = 0;  // seconds per replay
  bool built = false, ran = false, installed = false, bits = true;
  vorxNG::processor::ReverseCostEstimate estimate{0, 0};
};

template <class Make>
Measured measure(const Route& route, Make make, double roundSeconds, int rounds, bool decide, bool fastest = false)
{
  Measured m;
  Tape plain = make(), compiled = make();
  vorxNG::processor::setReverseCostEstimate(false);
  m.built = CVORXNG_Ctl_TapeCompileReverse(compiled.h.handle(), uint32_t(route.selector)) > 0;
  vorxNG::processor::setReverseCostEstimate(true);
  if (decide) {
    Tape decided = make();
    m.installed = CVORXNG_Ctl_TapeCompileReverse(decided.h.handle(), uint32_t(route.selector)) > 0;
    m.estimate = vorxNG::processor::lastReverseCostEstimate();
  }
  KernelWorkspace iws(plain.h.handle(), route.kind), kws(compiled.h.handle(), route.kind);
  testws::replayEach(plain, {&iws, &kws});
  m.ran = CVORXNG_Ctl_WSLastReverseUsedCompiled(&kws.stats) == 1;
  std::vector<VarIdx> inputs = plain.leaves;
  inputs.push_back(plain.a);
  inputs.push_back(plain.b);
  for (VarIdx w : inputs)
    for (int l = 0; l < iws.W; ++l) {
      const double p = iws.rawAdjoint(w, l), q = kws.rawAdjoint(w, l);
      if (std::memcmp(&p, &q, sizeof p) != 0) m.bits = false;
    }
  const double once = std::max(1e-8, timeReplays(plain, iws, 5));
  const int reps = std::max(3, int(roundSeconds / once));
  std::vector<double> ti, tk;
  for (int r = 0; r < rounds; ++r) {
    ti.push_back(timeReplays(plain, iws, reps));
    tk.push_back(timeReplays(plain, kws, reps));
  }
  // The costs take the fastest round, least disturbed by the machine's
  // other work; the sweep its median.
  m.interpreter = fastest ? *std::min_element(ti.begin(), ti.end()) : median(ti);
  m.kernel = fastest ? *std::min_element(tk.begin(), tk.end()) : median(tk);
  return m;
}

// The rule classes and the opcode that stands for each.
struct ClassRow {
  const char* name;
  uint32_t opcode;
};
const ClassRow kClasses[vorxNG::processor::kCostClasses] = {
    {"sum (add)", CVORXNG_Op_AddTT},          {"product (mul)", CVORXNG_Op_MulTT},
    {"exp", CVORXNG_Op_ExpT},                 {"quotient (div)", CVORXNG_Op_DivTT},
    {"log", CVORXNG_Op_LogT},                 {"exp routine (erfc)", CVORXNG_Op_ErfcT},
    {"trig routine (sin)", CVORXNG_Op_SinT},  {"hyperbolic routine (cosh)", CVORXNG_Op_CoshT},
    {"pow", CVORXNG_Op_PowTT}};

constexpr int kRepeats = 5;
double medianOf(const double* v)
{
  std::vector<double> x(v, v + kRepeats);
  return median(x);
}

// Per selector: nanoseconds per rule of each class (steps y = y + f(b * 0.5)
// less steps y = y + b * 0.5, per step between 1000 and 4000 steps), per
// classed rule (lists of f(a * c_k) less lists of a * c_k, per element
// between 32 and 128 elements, the estimate off), per element of a list of
// a * c_k, and the lists' intercepts; each the median of five
// measurements of the fastest of nine rounds. Then the row of weights those figures give.
int costs(const char* only)
{
  using namespace vorxNG::processor;
  const double round = 3e-4;
  const int rounds = 9;
  for (const Route& route : kRoutes) {
    if (!wanted(only, route.selector)) continue;
    const double lanes = double(testws::lanesOf(route.kind));
    auto chain = [&](uint32_t op, int steps, bool releases = true) {
      return measure(route, [&] { return Tape(0, 0, kNone, steps, op, 1, releases); }, round, rounds, false, true);
    };
    auto list = [&](uint32_t op, int elements, int lookups = 1) {
      return measure(route, [&] { return Tape(1, elements, op, 0, kNone, lookups); }, round, rounds, false, true);
    };
    // Per rule (ns) of a chain of op, kernel and interpreter, and whether
    // its kernel ran.
    struct Pair {
      double kernel, interpreter;
      bool ran;
    };
    auto perStep = [&](uint32_t op) {
      double k[kRepeats], i[kRepeats];
      bool ran = true;
      for (int r = 0; r < kRepeats; ++r) {
        const Measured one = chain(op, 1000), four = chain(op, 4000);
        k[r] = (four.kernel - one.kernel) / 3000 * 1e9;
        i[r] = (four.interpreter - one.interpreter) / 3000 * 1e9;
        ran = ran && four.built && four.ran;
      }
      return Pair{medianOf(k), medianOf(i), ran};
    };
    struct Line {
      double kernel, interpreter, kernelAt0, interpreterAt0;
      bool ran;
    };
    auto perElement = [&](uint32_t op) {
      double k[kRepeats], i[kRepeats], k0[kRepeats], i0[kRepeats];
      bool ran = true;
      for (int r = 0; r < kRepeats; ++r) {
        const Measured small = list(op, 32), large = list(op, 128);
        k[r] = (large.kernel - small.kernel) / 96 * 1e9;
        i[r] = (large.interpreter - small.interpreter) / 96 * 1e9;
        k0[r] = small.kernel * 1e9 - 32 * k[r];
        i0[r] = small.interpreter * 1e9 - 32 * i[r];
        ran = ran && large.built && large.ran;
      }
      return Line{medianOf(k), medianOf(i), medianOf(k0), medianOf(i0), ran};
    };
    std::printf("\n%s (%g lanes)\n\n| rule class | kernel ns/rule | interpreter ns/rule | kernel ns/classed rule | "
                "interpreter ns/classed rule | kernel runs |\n|---|---:|---:|---:|---:|---|\n",
                route.name, lanes);
    const Pair base = perStep(kNone);
    const Line baseList = perElement(kNone);
    ReverseCostWeights w{};
    // A step of the base chain releases two variables: the interpreter's
    // part of a release against the same chain without releases.
    // Without releases the replay defines the two adjoints of a step
    // before the kernel, which reads and adds into them in memory: the
    // estimate weighs such an adjoint as one written back from a register.
    double released[kRepeats], stored[kRepeats];
    for (int r = 0; r < kRepeats; ++r) {
      const Measured with = chain(kNone, 3000), without = chain(kNone, 3000, false);
      released[r] = (with.interpreter - without.interpreter) / (2 * 3000) * 1e9;
      stored[r] = (without.kernel - with.kernel) / (2 * 3000) * 1e9;
    }
    w.interpRelease = medianOf(released);
    w.kernelStore = medianOf(stored);
    double pass[kCostClasses];
    for (int c = 0; c < kCostClasses; ++c) {
      const Pair step = perStep(kClasses[c].opcode);
      const Line el = perElement(kClasses[c].opcode);
      w.kernelRule[c] = step.kernel - base.kernel;
      // A step of f releases one variable more.
      w.interpRule[c] = step.interpreter - base.interpreter - w.interpRelease;
      w.kernelMasked[c] = el.kernel - baseList.kernel;
      pass[c] = el.interpreter - baseList.interpreter;
      // A kernel that cannot be built costs what the interpreter does.
      if (!step.ran) w.kernelRule[c] = w.interpRule[c];
      if (!el.ran) w.kernelMasked[c] = pass[c];
      std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %s |\n", kClasses[c].name, w.kernelRule[c], w.interpRule[c],
                  w.kernelMasked[c], pass[c], step.ran ? (el.ran ? "yes" : "steps only") : "no");
    }
    std::sort(pass, pass + kCostClasses);
    w.interpPass = pass[kCostClasses / 2];
    // Seven further lookups into lists of 12 and of 128: per element and
    // lookup the kernel's walk, per pick (a lookup's lane) the check's
    // part, per lookup and lane the interpreter's addition (with the
    // product of the element it picks).
    double walk[kRepeats], pick[kRepeats], lookup[kRepeats];
    const double picks12 = std::min(lanes, 12.0), picks128 = std::min(lanes, 128.0);
    for (int r = 0; r < kRepeats; ++r) {
      const Measured one = list(kNone, 128, 1), eight = list(kNone, 128, 8);
      const Measured one12 = list(kNone, 12, 1), eight12 = list(kNone, 12, 8);
      const double per128 = (eight.kernel - one.kernel) / 7 * 1e9, per12 = (eight12.kernel - one12.kernel) / 7 * 1e9;
      // per = elements * walk + picks * pick, at 12 and at 128 elements.
      walk[r] = (per128 * picks12 - per12 * picks128) / (128 * picks12 - 12 * picks128);
      pick[r] = (per12 - 12 * walk[r]) / picks12;
      lookup[r] = (eight.interpreter - one.interpreter) / (7 * lanes) * 1e9;
    }
    // (The lists of 128 spill as they are walked: `walk` is a mean over
    // held and spilled elements, and the spills' own weight comes from the
    // sweep's fit, `work`.)
    w.kernelStep = medianOf(walk);
    w.checkPick = medianOf(pick);
    w.interpLookupLane = medianOf(lookup) - w.interpRule[kCostProduct];
    // The list of a * c_k: per element the classed product, the walk and
    // the check; at no element the check's fixed part and its picks, and
    // the interpreter's fixed part, its lookup of each lane and the
    // product of the element each lane picks.
    w.checkElement = baseList.kernel - w.kernelMasked[kCostProduct] - w.kernelStep;
    w.checkFixed = baseList.kernelAt0 - lanes * w.checkPick;
    w.interpFixed = baseList.interpreterAt0 - lanes * (w.interpLookupLane + w.interpRule[kCostProduct]);
    std::printf("| list of a * c_k, per element | %.2f | %.2f | at 0 elements %.1f | at 0 elements %.1f | %s |\n",
                baseList.kernel, baseList.interpreter, baseList.kernelAt0, baseList.interpreterAt0,
                baseList.ran ? "yes" : "no");
    std::printf("| a further lookup | %.2f per element, %.2f per pick | %.2f per lane | | | |\n", w.kernelStep,
                w.checkPick, w.interpLookupLane + w.interpRule[kCostProduct]);
    std::printf("| a release | | %.2f | | | |\n", w.interpRelease);
    std::printf("| an adjoint written back | %.2f | | | | |\n", w.kernelStore);
    auto row = [](const double* v) {
      std::printf("{");
      for (int c = 0; c < kCostClasses; ++c) std::printf("%s%.1f", c ? ", " : "", v[c]);
      std::printf("}");
    };
    std::printf("\nweights: {");
    row(w.interpRule);
    std::printf(", %.1f, %.1f, %.1f, %.1f, ", w.interpPass, w.interpRelease, w.interpLookupLane, w.interpFixed);
    row(w.kernelRule);
    std::printf(", ");
    row(w.kernelMasked);
    std::printf(", %.1f, %.1f, %.1f, %.1f, %.1f, %.1f}\n", w.kernelStore, w.kernelStep, w.kernelSpill, w.checkFixed,
                w.checkElement, w.checkPick);
    std::fflush(stdout);
  }
  return 0;
}

// A list shape; `leaves` lists hold inputs of the tape (the element rows
// do not apply: each shape has one row per step op), read by `lookups`
// lookups each.
struct ListShape {
  const char* name;
  int lists, elements, lookups;
  bool leaves, heldOut;
};
const ListShape kShapes[] = {{"1 x 12", 1, 12, 1, false, false},
                             {"1 x 12, 8 lookups", 1, 12, 8, false, false},
                             {"1 x 32", 1, 32, 1, false, true},
                             {"1 x 128", 1, 128, 1, false, false},
                             {"1 x 128, 8 lookups", 1, 128, 8, false, false},
                             {"4 x 128", 4, 128, 1, false, true},
                             {"2 x 31 inputs, 60 lookups each", 2, 31, 60, true, true}};
const int kSteps[] = {0, 100, 500, 2000};
struct OpRow {
  const char* name;
  uint32_t opcode;
};
const OpRow kElementOps[] = {{"a*c+b", CVORXNG_Op_AddTT}, {"exp", CVORXNG_Op_ExpT}, {"erfc", CVORXNG_Op_ErfcT}};
const OpRow kLeafElements[] = {{"input", testlists::kLeaf}};
const OpRow kStepOps[] = {{"y*0.999+b", kMulAdd}, {"exp", CVORXNG_Op_ExpT}, {"sin", CVORXNG_Op_SinT}};

int sweep(const char* only, bool work)
{
  std::printf("| selector | list | steps | elements | step op | interpreter us | kernel us | kernel/interpreter | "
              "estimate kernel/interpreter | decision | verdict | set |\n"
              "|---|---|---:|---|---|---:|---:|---:|---:|---|---|---|\n");
  struct Tally {
    int rows = 0, installed = 0, refused = 0, noKernel = 0, slowInstalled = 0, fastRefused = 0, differ = 0;
  } fit, held;
  // Every row is measured in three passes over the whole sweep, minutes
  // apart, and shows the medians: a row's rounds alternate, but the
  // machine's other work changes from one pass to the next.
  struct Row {
    const Route* route;
    const ListShape* shape;
    int steps;
    const OpRow *el, *st;
    Measured pass[3];
  };
  std::vector<Row> rows;
  for (const Route& route : kRoutes) {
    if (!wanted(only, route.selector)) continue;
    for (const ListShape& shape : kShapes)
      for (int steps : kSteps)
        for (const OpRow* el = shape.leaves ? std::begin(kLeafElements) : std::begin(kElementOps);
             el != (shape.leaves ? std::end(kLeafElements) : std::end(kElementOps)); ++el)
          for (const OpRow& st : kStepOps) rows.push_back(Row{&route, &shape, steps, el, &st, {}});
  }
  for (int p = 0; p < 3; ++p)
    for (Row& r : rows)
      r.pass[p] = measure(*r.route, [&] {
        return Tape(r.shape->lists, r.shape->elements, r.el->opcode, r.steps, r.st->opcode, r.shape->lookups);
      }, 3e-4, 11, true);
  for (const Row& r : rows) {
    const Route& route = *r.route;
    const ListShape& shape = *r.shape;
    const OpRow &el = *r.el, &st = *r.st;
    const int steps = r.steps;
    Measured m = r.pass[0];
    m.interpreter = median({r.pass[0].interpreter, r.pass[1].interpreter, r.pass[2].interpreter});
    m.kernel = median({r.pass[0].kernel, r.pass[1].kernel, r.pass[2].kernel});
    m.bits = r.pass[0].bits && r.pass[1].bits && r.pass[2].bits;
    m.ran = r.pass[0].ran && r.pass[1].ran && r.pass[2].ran;
    const double passRatio =
        median({r.pass[0].kernel / r.pass[0].interpreter, r.pass[1].kernel / r.pass[1].interpreter,
                r.pass[2].kernel / r.pass[2].interpreter});
    {
            const bool wide = route.kind == CVORXNG_WS_Avx512F64 || route.kind == CVORXNG_WS_Avx512F32;
            const bool heldOut = shape.heldOut && !wide;
            Tally& t = heldOut ? held : fit;
            ++t.rows;
            const double ratio = passRatio;
            const char* verdict = "ok";
            const char* decision;
            if (!m.built || !m.ran) {
              decision = m.built ? "kernel does not run" : "no kernel";
              verdict = "-";
              ++t.noKernel;
            } else if (m.installed) {
              decision = "installed";
              ++t.installed;
              if (ratio > 1.05) {
                verdict = "SLOWER, installed";
                ++t.slowInstalled;
              }
            } else {
              decision = "refused";
              ++t.refused;
              if (ratio < 0.90) {
                verdict = "FASTER, refused";
                ++t.fastRefused;
              }
            }
            if (m.built && m.ran && !m.bits) ++t.differ;
            const double est = m.estimate.interpreter > 0 ? m.estimate.kernel / m.estimate.interpreter : 0.0;
            std::printf("| %s | %s | %d | %s | %s | %.3f | %.3f | %.2f | %.2f | %s | %s%s | %s |\n", route.name,
                        shape.name, steps, el.name, st.name, m.interpreter * 1e6, m.kernel * 1e6, ratio, est,
                        decision, verdict, m.built && m.ran && !m.bits ? ", bits DIFFER" : "",
                        heldOut ? "held out" : "fitted");
            std::fflush(stdout);
    }
  }
  // `work`: each pass's times and the work the estimate counted, one line
  // per row and pass, for fitting the weights.
  if (work)
    for (const Row& r : rows)
      for (const Measured& m : r.pass) {
        const vorxNG::processor::ReverseWork& w = m.estimate.work;
        std::printf("work %d %s|%d|%s|%s %d %d %.4f %.4f %llu %llu %llu %llu %llu %llu %llu %llu", r.route->selector,
                    r.shape->name, r.steps, r.el->name, r.st->name, r.shape->heldOut ? 1 : 0,
                    m.built && m.ran ? 1 : 0, m.interpreter * 1e6, m.kernel * 1e6, (unsigned long long)w.releases,
                    (unsigned long long)w.stores, (unsigned long long)w.spills, (unsigned long long)w.defines, (unsigned long long)w.lookups, (unsigned long long)w.newLists,
                    (unsigned long long)w.lookupSteps, (unsigned long long)w.elements);
        for (int c = 0; c < vorxNG::processor::kCostClasses; ++c)
          std::printf(" %llu %llu", (unsigned long long)w.rules[c], (unsigned long long)w.classedRules[c]);
        std::printf("\n");
      }
  for (const auto& [name, t] : {std::pair<const char*, Tally>{"fitted", fit}, {"held out", held}})
    std::printf("\n%s: %d rows, %d installed, %d refused, %d without a kernel that runs; %d installed slower "
                "than 1.05x, %d refused faster than 0.90x; %d with differing bits\n",
                name, t.rows, t.installed, t.refused, t.noKernel, t.slowInstalled, t.fastRefused, t.differ);
  return 0;
}

// A saved tape (CVORXNG_Ctl_TapeSaveBytes, or save_tape() in Python): its
// reverse per replay on the interpreter and on kernels compiled with the
// estimate off, the reverse kernels the estimate installs, and the
// estimate of its last segment with lookups; every output seeded with 1.
int savedTape(const char* path, const char* only)
{
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  std::vector<char> bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  std::printf("| selector | interpreter us | kernel us | kernel/interpreter | reverse kernels installed | "
              "estimate kernel/interpreter |\n|---|---:|---:|---:|---:|---:|\n");
  for (const Route& route : kRoutes) {
    if (!wanted(only, route.selector)) continue;
    CVORXNG_Tape* plain = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size());
    CVORXNG_Tape* compiled = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size());
    CVORXNG_Tape* decided = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size());
    if (!plain || !compiled || !decided) {
      std::fprintf(stderr, "%s is no saved tape\n", path);
      return 1;
    }
    vorxNG::processor::setReverseCostEstimate(false);
    CVORXNG_Ctl_TapeCompileReverse(compiled, uint32_t(route.selector));
    vorxNG::processor::setReverseCostEstimate(true);
    const int64_t installed = CVORXNG_Ctl_TapeCompileReverse(decided, uint32_t(route.selector));
    const vorxNG::processor::ReverseCostEstimate e = vorxNG::processor::lastReverseCostEstimate();
    KernelWorkspace iws(plain, route.kind), kws(compiled, route.kind);
    auto reverse = [&](KernelWorkspace& ws) {
      ws.beginSeeding();
      for (uint64_t i = 0; i < CVORXNG_Ctl_TapeOutputCount(plain); ++i) ws.seedAll(CVORXNG_Ctl_TapeOutputAt(plain, i), 1.0);
      ws.reverse();
    };
    auto time = [&](KernelWorkspace& ws, int reps) {
      const auto t0 = Clock::now();
      for (int r = 0; r < reps; ++r) reverse(ws);
      return std::chrono::duration<double>(Clock::now() - t0).count() / reps;
    };
    iws.forward();
    kws.forward();
    const int reps = std::max(3, int(1e-3 / std::max(1e-8, time(iws, 3))));
    std::vector<double> ti, tk;
    for (int r = 0; r < 15; ++r) {
      ti.push_back(time(iws, reps));
      tk.push_back(time(kws, reps));
    }
    const double i = median(ti), k = median(tk);
    std::printf("| %s | %.2f | %.2f | %.2f | %lld | %.2f |\n", route.name, i * 1e6, k * 1e6, k / i, (long long)installed,
                e.interpreter > 0 ? e.kernel / e.interpreter : 0.0);
    for (CVORXNG_Tape* t : {plain, compiled, decided}) CVORXNG_Ctl_FreeTape(t);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  bench::stayOnThisCore();
  const char* mode = argc > 1 ? argv[1] : "sweep";
  const char* only = argc > 2 ? argv[2] : nullptr;
  if (std::strcmp(mode, "costs") == 0) return costs(only);
  if (std::strcmp(mode, "sweep") == 0) return sweep(only, false);
  if (std::strcmp(mode, "work") == 0) return sweep(only, true);
  if (std::strcmp(mode, "tape") == 0 && argc > 2) return savedTape(argv[2], argc > 3 ? argv[3] : nullptr);
  std::fprintf(stderr, "usage: bench_reverse_sweep costs|sweep|work [SELECTORS] | tape FILE [SELECTORS]\n");
  return 2;
}
