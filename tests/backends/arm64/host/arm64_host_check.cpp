// The library built for aarch64, on an arm64 host (here the cross-built
// library under qemu-aarch64, see scripts/run-arm64-emulated.sh): tapes of
// arithmetic, comparisons and bools, integers, table reads and a math
// segment are compiled with the arm64 JIT and assembly selectors, installed
// by the library's own installers, and replayed forward and in reverse by
// the replay engine; every value, adjoint and touched plane equals the
// interpreter's of the same build bit for bit (lane-shared adjoints of the
// multi-lane kernels within a rounding; the one-lane scalar JIT's bit for
// bit, also on chains whose sums cancel), and every marking of the
// recorders on a small model, bit for bit. Also: what the gate answers
// here, x86-64 code refused, the assembly installer's runtime, tools, keep
// directory and private build directory, and tapes saved with kernel blobs.
//
//   arm64_host_check RUNTIME_LIBRARY   the checks above
//   arm64_host_check --isa-disabled    with VORXNG_HOST_ISA_DISABLE=arm64
//
// Prints one line per failed check and exits with 1 when any failed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/dir_listing.h"
#include "support/marking_table.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

using testfiles::fileNames;
using testws::Workspace;

namespace {

int failures = 0;
int reorderedSums = 0;  // shared adjoints a rounding apart from the interpreter's
int nanAdjoints = 0;    // NaN adjoints whose bits differ from the interpreter's

#define CHECK(cond, ...)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      ++failures;                                                                         \
      std::fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #cond);             \
      std::fprintf(stderr, __VA_ARGS__);                                                  \
      std::fputc('\n', stderr);                                                           \
    }                                                                                     \
  } while (0)

// What the library writes to standard error between begin and end.
struct StderrCapture {
  std::string path;
  int saved = -1;
  explicit StderrCapture(const std::string& dir) : path(dir + "/stderr.txt")
  {
    std::fflush(stderr);
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    saved = dup(2);
    dup2(fd, 2);
    close(fd);
  }
  std::string end()
  {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    unlink(path.c_str());
    return text;
  }
};

std::string makeDir(const std::string& base, const char* name)
{
  std::string p = base + "/" + name;
  mkdir(p.c_str(), 0700);
  return p;
}

void clearDir(const std::string& dir)
{
  for (const std::string& n : fileNames(dir)) unlink((dir + "/" + n).c_str());
}

// A recorded tape with the words its replays set and seed.
struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, y = 0, k = 0, n = 0;  // per-lane x, y, n; shared k
  uint64_t out = 0, out2 = 0;
  uint64_t segments = 0, mathSegment = 0;
  ~Recorded() { CVORXNG_Ctl_FreeTape(tape); }
};

const double kTable[8] = {-4.0, -1.0, -0.25, 0.0, 0.5, 1.0, 3.0, 7.5};
const int64_t kIntTable[5] = {3, -9, 27, 1000000, -5};

// The same operations every time, so that two recordings give equal tapes.
// `roundings` adds floor, ceil, trunc and the integer-to-double conversion,
// which have no adjoint rule (their tape keeps its reverse sweeps on the
// interpreter); `longSegment` adds a segment long enough to be split into
// chunks.
void record(Recorded& r, bool roundings, bool longSegment)
{
  double x = 0.75, y = -1.5, k = 2.0;
  int64_t n = 3;
  CVORXNG_Ctl_StartRecording();
  r.x = CVORXNG_MarkAsInput(&x);
  r.y = CVORXNG_MarkAsInput(&y);
  r.k = CVORXNG_MarkAsInputScalar(&k);
  r.n = CVORXNG_iIntMarkAsInput(&n);
  uint64_t segment = 0;

  // Arithmetic, negation, square root, max, min, abs.
  double a[16];
  CVORXNG_Mtt(&x, &y, &a[0]), a[0] = x * y;
  CVORXNG_Att(&a[0], &k, &a[1]), a[1] = a[0] + k;
  CVORXNG_Stt(&a[1], &x, &a[2]), a[2] = a[1] - x;
  CVORXNG_Dtt(&a[2], &y, &a[3]), a[3] = a[2] / y;
  CVORXNG_Nt(&a[3], &a[4]), a[4] = -a[3];
  CVORXNG_Abst(&a[4], &a[5]), a[5] = std::fabs(a[4]);
  CVORXNG_Sqrtt(&a[5], &a[6]), a[6] = std::sqrt(a[5]);
  CVORXNG_Maxtt(&a[6], &x, &a[7]), a[7] = std::fmax(a[6], x);
  CVORXNG_Mintt(&a[7], &y, &a[8]), a[8] = std::fmin(a[7], y);
  CVORXNG_Mtc(&a[8], &a[9], 1.25), a[9] = a[8] * 1.25;
  CVORXNG_Atc(&a[9], &a[10], 0.5), a[10] = a[9] + 0.5;
  CVORXNG_Sct(&a[10], &a[11], 3.0), a[11] = 3.0 - a[10];
  CVORXNG_Dct(&a[11], &a[12], 2.0), a[12] = 2.0 / a[11];
  CVORXNG_Maxtc(&a[12], &a[13], -1.0), a[13] = std::fmax(a[12], -1.0);
  if (roundings) {
    double f[4];
    CVORXNG_Floort(&a[13], &f[0]), f[0] = std::floor(a[13]);
    CVORXNG_Ceilt(&x, &f[1]), f[1] = std::ceil(x);
    CVORXNG_Trunct(&y, &f[2]), f[2] = std::trunc(y);
    CVORXNG_Att(&f[0], &f[1], &f[3]), f[3] = f[0] + f[1];
    CVORXNG_Att(&f[3], &f[2], &a[14]), a[14] = f[3] + f[2];
  } else {
    CVORXNG_Mtt(&a[13], &x, &a[14]), a[14] = a[13] * x;
  }
  CVORXNG_CheckPoint(), ++segment;

  // Comparisons (not-equal is true on unordered operands), class tests,
  // bool logic and selects.
  unsigned char b[10];
  CVORXNG_CmpLT(&x, &y, &b[0]), b[0] = x < y;
  CVORXNG_CmpGE(&a[14], &k, &b[1]), b[1] = a[14] >= k;
  CVORXNG_CmpNE(&x, &a[14], &b[2]), b[2] = x != a[14];
  CVORXNG_CmpEQ(&y, &a[3], &b[3]), b[3] = y == a[3];
  CVORXNG_IsNan(&a[14], &b[4]), b[4] = std::isnan(a[14]);
  CVORXNG_BoolAnd(&b[0], &b[1], &b[5]), b[5] = b[0] && b[1];
  CVORXNG_BoolOr(&b[5], &b[2], &b[6]), b[6] = b[5] || b[2];
  CVORXNG_BoolXor(&b[6], &b[3], &b[7]), b[7] = b[6] != b[3];
  CVORXNG_BoolNot(&b[7], &b[8]), b[8] = !b[7];
  CVORXNG_BoolOr(&b[8], &b[4], &b[9]), b[9] = b[8] || b[4];
  double s[3];
  CVORXNG_If(&b[9], &x, &a[14], &s[0]), s[0] = b[9] ? x : a[14];
  CVORXNG_If(&b[6], &s[0], &y, &s[1]), s[1] = b[6] ? s[0] : y;
  CVORXNG_Mtt(&s[1], &k, &s[2]), s[2] = s[1] * k;
  CVORXNG_CheckPoint(), ++segment;

  // Integer lanes: rounding and truncation from doubles, arithmetic,
  // comparison and select.
  int64_t i[8];
  double xs;
  CVORXNG_Mtc(&x, &xs, 3.0), xs = x * 3.0;
  CVORXNG_iIntRoundFromDouble(&xs, &i[0]), i[0] = std::llround(xs);
  CVORXNG_iIntTruncFromDouble(&y, &i[1]), i[1] = int64_t(y);
  CVORXNG_iIntAtt(&i[0], &n, &i[2]), i[2] = i[0] + n;
  CVORXNG_iIntMtt(&i[2], &i[1], &i[3]), i[3] = i[2] * i[1];
  CVORXNG_iIntStt(&i[3], &n, &i[4]), i[4] = i[3] - n;
  unsigned char ib;
  CVORXNG_iIntCmpLT(&i[4], &i[0], &ib), ib = i[4] < i[0];
  CVORXNG_iIntIf(&ib, &i[4], &i[2], &i[5]), i[5] = ib ? i[4] : i[2];
  double id = 0.0;
  if (roundings) CVORXNG_iIntToDouble(&i[5], &id), id = double(i[5]);
  CVORXNG_CheckPoint(), ++segment;

  // Table reads by an integer index (clamped) and a lower-bound search.
  double t[4];
  int64_t lb, ti;
  CVORXNG_iIntArrayGetD(kTable, 1, 8, &i[5], &t[0]), t[0] = kTable[i[5] < 0 ? 0 : i[5] > 7 ? 7 : i[5]];
  CVORXNG_iIntArrayGetI(kIntTable, 1, 5, &n, &ti), ti = kIntTable[n < 0 ? 0 : n > 4 ? 4 : n];
  CVORXNG_iIntLowerBound(kTable, 1, 8, &x, &lb), lb = 0;
  CVORXNG_iIntAtt(&lb, &ti, &i[6]), i[6] = lb + ti;
  CVORXNG_iIntArrayGetD(kTable, 1, 8, &i[6], &t[1]), t[1] = 0.0;
  CVORXNG_Mtt(&t[0], &x, &t[2]), t[2] = t[0] * x;
  CVORXNG_Att(&t[2], &t[1], &t[3]), t[3] = t[2] + t[1];
  // A lookup into a list of variables that later products reach as well:
  // the picked lanes add, the others keep their bits.
  double lv[2], q[6];
  CVORXNG_Mtt(&x, &k, &lv[0]), lv[0] = x * k;
  CVORXNG_Mtt(&y, &k, &lv[1]), lv[1] = y * k;
  CVORXNG_iIntArrayGetD(lv, 1, 2, &n, &q[0]), q[0] = lv[n < 0 ? 0 : n > 1 ? 1 : n];
  CVORXNG_Mtt(&lv[0], &y, &q[1]), q[1] = lv[0] * y;
  CVORXNG_Mtt(&lv[1], &x, &q[2]), q[2] = lv[1] * x;
  CVORXNG_Att(&q[1], &q[2], &q[3]), q[3] = q[1] + q[2];
  CVORXNG_Att(&q[0], &q[3], &q[4]), q[4] = q[0] + q[3];
  CVORXNG_Att(&t[3], &q[4], &q[5]), q[5] = t[3] + q[4];
  CVORXNG_CheckPoint(), ++segment;

  // A math routine: the whole segment stays on the interpreter.
  r.mathSegment = segment;
  double e[3];
  CVORXNG_Et(&x, &e[0]), e[0] = std::exp(x);
  CVORXNG_Sint(&y, &e[1]), e[1] = std::sin(y);
  CVORXNG_Mtt(&e[0], &e[1], &e[2]), e[2] = e[0] * e[1];
  CVORXNG_CheckPoint(), ++segment;

  double o[5];
  CVORXNG_Att(&e[2], &s[2], &o[0]), o[0] = e[2] + s[2];
  CVORXNG_Att(&o[0], &q[5], &o[1]), o[1] = o[0] + q[5];
  CVORXNG_Att(&o[1], &a[12], &o[2]), o[2] = o[1] + a[12];
  CVORXNG_Att(&o[2], roundings ? &id : &a[6], &o[3]), o[3] = o[2];
  double acc;
  CVORXNG_Assign(&o[3], &acc, 0), acc = o[3];
  if (longSegment) {
    CVORXNG_CheckPoint(), ++segment;
    for (int step = 0; step < 700; ++step) {
      double u, v, w;
      CVORXNG_Mtc(&acc, &u, 0.5), u = acc * 0.5;
      CVORXNG_Att(&u, &x, &v), v = u + x;
      CVORXNG_Mintt(&v, &k, &w), w = std::fmin(v, k);
      CVORXNG_Stt(&w, &y, &acc), acc = w - y;
    }
  }
  CVORXNG_Mtt(&acc, &k, &o[4]), o[4] = acc * k;
  r.out = CVORXNG_MarkAsOutput(&o[4]);
  r.out2 = CVORXNG_MarkAsOutput(&s[2]);
  CVORXNG_iIntMarkAsOutput(&i[5]);
  CVORXNG_BoolMarkAsOutput(&b[9]);
  r.tape = CVORXNG_Ctl_StopRecording();
  r.segments = segment + 1;
}

// Special and ordinary inputs, lane by lane and round by round.
const double kSpecial[] = {0.0,  -0.0, 1.0,     -1.5,   2.5,    -2.5,      0.75,  3.0,
                           1e300, -4.9e-324, INFINITY, -INFINITY, NAN, 1e10, -7.25, 4.5e15};
const int64_t kSpecialInts[] = {0, 1, -1, 3, 4, 7, -8, 100};

struct Random {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() { return s = s * 6364136223846793005ull + 1442695040888963407ull; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1p-53; }
};

void fill(Workspace& ws, const Recorded& r, int round, Random& rnd)
{
  const int nSpecial = int(sizeof kSpecial / sizeof kSpecial[0]);
  for (int l = 0; l < ws.W; ++l) {
    const bool special = round < 4;
    const int at = (round * 7 + l * 3) % nSpecial;
    ws.setValue(r.x, l, special ? kSpecial[at] : rnd.uniform(-8.0, 8.0));
    ws.setValue(r.y, l, special ? kSpecial[(at + 5) % nSpecial] : rnd.uniform(-8.0, 8.0));
    ws.setInt(r.n, l, special ? kSpecialInts[(round + l) % 8] : int64_t(rnd.next() % 11) - 3);
  }
  ws.setValue(r.k, 0, round % 2 ? 2.0 : rnd.uniform(-3.0, 3.0));
}

// Byte-for-byte equality of two workspaces' value banks.
int firstDifference(const std::vector<uint8_t>* a, const std::vector<uint8_t>* b)
{
  for (int bank = 0; bank < 16; ++bank)
    if (a[bank] != b[bank]) return bank;
  return -1;
}

struct Target {
  const char* name;
  int32_t selector;
  int kind;
  bool reverse;  // the selector has reverse kernels
};

const Target kTargets[] = {
    {"NEON JIT", CVORXNG_Backend_Arm64NeonJit, CVORXNG_WS_Arm64F64, true},
    {"scalar JIT", CVORXNG_Backend_Arm64ScalarJit, CVORXNG_WS_ScalarF64, true},
    {"NEON JIT f32", CVORXNG_Backend_Arm64NeonJitF32, CVORXNG_WS_Arm64F32, true},
    {"NEON assembly", CVORXNG_Backend_Arm64NeonAsm, CVORXNG_WS_Arm64F64, true},
    {"NEON assembly f32", CVORXNG_Backend_Arm64NeonAsmF32, CVORXNG_WS_Arm64F32, true},
};

// Replays `compiled` (which holds kernels) and `plain` (an equal tape that
// holds none) on the same inputs, forward and then in reverse, and compares
// everything the replays wrote.
void compareReplays(const char* what, const Recorded& compiled, const Recorded& plain, int kind,
                    bool expectReverseKernels)
{
  Random rnd;
  int nonZero = 0;  // the sweeps reach the inputs
  for (int round = 0; round < 8; ++round) {
    Workspace a(compiled.tape, kind), b(plain.tape, kind);
    Random copy = rnd;
    fill(a, compiled, round, rnd);
    fill(b, plain, round, copy);
    a.forward();
    b.forward();
    CHECK(CVORXNG_Ctl_WSLastForwardUsedCompiled(&a.stats) == 1, "%s: forward on kernels", what);
    CHECK(CVORXNG_Ctl_WSLastForwardUsedCompiled(&b.stats) == 0, "%s", what);
    int bank = firstDifference(a.vStore, b.vStore);
    CHECK(bank < 0, "%s round %d: forward values of bank %d differ", what, round, bank);
    if (round == 5) {
      // A value that every segment contributes to.
      const double v = a.value(compiled.out, 0);
      CHECK(std::isfinite(v) && v != a.value(compiled.k, 0), "%s: output %a", what, v);
    }
    a.beginSeeding();
    b.beginSeeding();
    for (int l = 0; l < a.W; ++l) {
      a.seed(compiled.out, l, 1.0 + l), b.seed(plain.out, l, 1.0 + l);
      a.seed(compiled.out2, l, -0.5), b.seed(plain.out2, l, -0.5);
    }
    a.reverse();
    b.reverse();
    CHECK(CVORXNG_Ctl_WSLastReverseUsedCompiled(&a.stats) == (expectReverseKernels ? 1 : 0),
          "%s: reverse on kernels", what);
    CHECK(CVORXNG_Ctl_WSLastReversePrecondViolations(&a.stats) == 0, "%s", what);
    // Reverse kernels keep the adjoints of intermediates in registers: what
    // a sweep delivers are the inputs' adjoints, bit for bit, except that a
    // lane-shared input's adjoint of a multi-lane kernel sums the same terms
    // in another order (a rounding apart; one lane sums them in the
    // interpreter's order), and that a NaN adjoint may carry another sign or
    // payload (the operations meet the NaNs in another order).
    for (uint64_t w : {compiled.x, compiled.y, compiled.k})
      for (int l = 0; l < ((w & 4) ? a.W : 1); ++l) {
        const double got = a.adjoint(w, l), want = b.adjoint(w, l);
        nonZero += want != 0.0;
        if (std::memcmp(&got, &want, 8) == 0) continue;
        if (std::isnan(got) && std::isnan(want)) {
          ++nanAdjoints;
          continue;
        }
        const bool reordered = !(w & 4) && a.W > 1 && std::isfinite(want) &&
                               std::fabs(got - want) <= (a.f32 ? 1e-6 : 1e-14) * std::fabs(want);
        if (reordered) ++reorderedSums;
        CHECK(reordered, "%s round %d: adjoint of input %llu lane %d: %a vs %a", what, round,
              (unsigned long long)w, l, got, want);
      }
  }
  CHECK(nonZero > 20, "%s: %d non-zero input adjoints", what, nonZero);
}

void checkTarget(const Target& t, const std::string& scratch)
{
  for (int tapeShape = 0; tapeShape < 3; ++tapeShape) {
    // 0: with roundings (forward kernels only), 1: reverse kernels too,
    // 2: reverse kernels and a long, chunked segment.
    const bool roundings = tapeShape == 0, longSegment = tapeShape == 2;
    Recorded compiled, plain;
    record(compiled, roundings, longSegment);
    record(plain, roundings, longSegment);
    if (!compiled.tape || !plain.tape) {
      CHECK(false, "%s: recording failed (error %d)", t.name, CVORXNG_Ctl_GetLastError());
      return;
    }
    std::string what = std::string(t.name) + (roundings ? ", roundings" : longSegment ? ", long" : "");
    const uint64_t last = compiled.segments - 1;
    const uint64_t got = CVORXNG_Ctl_TapeCompile(compiled.tape, 0, last, t.selector);
    // Lower-bound searches in single precision stay on the interpreter.
    CHECK(got == compiled.segments - 1, "%s: %llu of %llu segments compiled", what.c_str(),
          (unsigned long long)got, (unsigned long long)compiled.segments);
    CHECK(CVORXNG_Ctl_TapeSegmentCompiled(compiled.tape, compiled.mathSegment) == 0, "%s", what.c_str());
    int64_t reverse = 0;
    if (t.reverse && !roundings) {
      reverse = CVORXNG_Ctl_TapeCompileReverse(compiled.tape, uint32_t(t.selector));
      // The math segment's sine needs a routine for its adjoint.
      CHECK(reverse == int64_t(compiled.segments - 1), "%s: %lld reverse kernels", what.c_str(),
            (long long)reverse);
    }
    compareReplays(what.c_str(), compiled, plain, t.kind, reverse > 0);
    CHECK(fileNames(scratch).empty(), "%s: the build directories are gone", what.c_str());
  }
}

// Every marking of the recorders, address-bound and on handles
// (support/marking_table.h), on every target: every value, the adjoints of
// every slot the interpreter leaves touched and the touched bytes of the
// inputs bit for bit, and slot 0 of every plane kept.
void checkMarkings(const std::string& scratch)
{
  for (const Target& t : kTargets)
    for (const testmarks::Marking& m : testmarks::markings()) {
      testmarks::Recorded compiled, plain;
      testmarks::record(m, compiled);
      testmarks::record(m, plain);
      if (!compiled.tape || !plain.tape) {
        CHECK(false, "%s, %s: recording failed (error %d)", t.name, m.name, CVORXNG_Ctl_GetLastError());
        continue;
      }
      CVORXNG_Ctl_TapeCompileAll(compiled.tape, t.selector);
      CHECK(CVORXNG_Ctl_TapeReverseKernelCount(compiled.tape) > 0, "%s, %s: reverse kernels", t.name, m.name);
      for (int set = 0; set < 2; ++set) {
        Workspace got(compiled.tape, t.kind), want(plain.tape, t.kind);
        testmarks::replay(got, compiled, set);
        testmarks::replay(want, plain, set);
        CHECK(CVORXNG_Ctl_WSLastReverseUsedCompiled(&got.stats) == 1, "%s, %s: reverse on kernels", t.name,
              m.name);
        for (const std::string& d : testmarks::differences(got, want, compiled))
          CHECK(false, "%s, %s, set %d: %s", t.name, m.name, set, d.c_str());
      }
      CHECK(fileNames(scratch).empty(), "%s, %s: the build directories are gone", t.name, m.name);
    }
}

// Lane-shared chains: atan of a shared input divided by a constant, and
// products of another shared input by +-1.7e88 whose sum cancels, then a
// product by -0. The one-lane kernel adds each contribution to a shared
// adjoint as the interpreter does, the rounded products in the walk's order
// (a fused multiply-add would leave the first product's rounding error,
// about 1e72, where the interpreter gives 0), bit for bit.
struct SharedChain {
  CVORXNG_Tape* tape = nullptr;
  uint64_t xs = 0, us = 0, out = 0;
  SharedChain()
  {
    double x = 0.7, u = -0.25, v[9];
    CVORXNG_Ctl_StartRecording();
    xs = CVORXNG_MarkAsInputScalar(&x);
    us = CVORXNG_MarkAsInputScalar(&u);
    CVORXNG_Atant(&x, &v[0]), v[0] = std::atan(x);
    CVORXNG_Dtc(&v[0], &v[1], 3.0), v[1] = v[0] / 3.0;
    CVORXNG_Mtc(&u, &v[2], 1.7e88), v[2] = u * 1.7e88;
    CVORXNG_Mtc(&u, &v[3], -1.7e88), v[3] = u * -1.7e88;
    CVORXNG_Att(&v[2], &v[3], &v[4]), v[4] = v[2] + v[3];
    CVORXNG_Mtc(&v[4], &v[5], 1.1), v[5] = v[4] * 1.1;
    CVORXNG_Mtc(&u, &v[6], -0.0), v[6] = u * -0.0;
    CVORXNG_Att(&v[1], &v[5], &v[7]), v[7] = v[1] + v[5];
    CVORXNG_Att(&v[7], &v[6], &v[8]), v[8] = v[7] + v[6];
    out = CVORXNG_MarkAsOutput(&v[8]);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~SharedChain() { CVORXNG_Ctl_FreeTape(tape); }
};

void checkOneLaneSharedSums()
{
  SharedChain compiled, plain;
  if (!compiled.tape || !plain.tape) {
    CHECK(false, "shared chain: recording failed (error %d)", CVORXNG_Ctl_GetLastError());
    return;
  }
  CHECK(CVORXNG_Ctl_TapeCompileReverse(compiled.tape, CVORXNG_Backend_Arm64ScalarJit) == 1,
        "shared chain: reverse kernel");
  // The atan rule's segment reads the routines' constant table and scratch.
  std::vector<double> scratch(CVORXNG_Ctl_TapeTranscScratchRows(compiled.tape) + 64);
  const double inputs[][2] = {{0.7, -0.25}, {-0.0, 3.0}, {2.5e-8, 1e-300}};
  for (const auto& in : inputs) {
    Workspace a(compiled.tape, CVORXNG_WS_ScalarF64), b(plain.tape, CVORXNG_WS_ScalarF64);
    for (Workspace* ws : {&a, &b}) {
      ws->v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
      ws->v[12] = scratch.data();
      ws->setValue(compiled.xs, 0, in[0]);
      ws->setValue(compiled.us, 0, in[1]);
      ws->forward();
      ws->beginSeeding();
      ws->seed(compiled.out, 0, 1.0);
      ws->reverse();
    }
    CHECK(CVORXNG_Ctl_WSLastReverseUsedCompiled(&a.stats) == 1, "shared chain: reverse on the kernel");
    for (uint64_t w : {compiled.xs, compiled.us}) {
      const double got = a.adjoint(w, 0), want = b.adjoint(w, 0);
      CHECK(std::memcmp(&got, &want, 8) == 0, "shared chain at (%a, %a): adjoint of input %llu: %a vs %a",
            in[0], in[1], (unsigned long long)w, got, want);
    }
  }
}

// The assembly installer: without a runtime library it refuses, a failing
// assembler is reported, and every text is copied into the keep directory.
void checkAssemblyInstaller(const std::string& scratch, const char* runtime)
{
  Recorded r;
  record(r, false, false);
  unsetenv("VORXNG_ARM64_RUNTIME_PATH");
  StderrCapture c(scratch + "/..");
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 0, 0, CVORXNG_Backend_Arm64NeonAsm) == 0, "no runtime");
  std::string err = c.end();
  CHECK(err.find("vorxng::processor::install: VORXNG_ARM64_RUNTIME_PATH not set.") != std::string::npos,
        "%s", err.c_str());
  setenv("VORXNG_ARM64_RUNTIME_PATH", runtime, 1);

  const char* as = std::getenv("VORXNG_ARM64_AS");
  const std::string realAs = as ? as : "as";
  setenv("VORXNG_ARM64_AS", "false --an-option", 1);
  StderrCapture c2(scratch + "/..");
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 1, 1, CVORXNG_Backend_Arm64NeonAsm) == 0, "failing assembler");
  err = c2.end();
  CHECK(err.find("vorxng::processor::install_asm_arm64: as failed (rc=1)\n  cmd: false --an-option -o ") !=
            std::string::npos,
        "%s", err.c_str());
  CHECK(fileNames(scratch).empty(), "the failed build left nothing");
  setenv("VORXNG_ARM64_AS", realAs.c_str(), 1);

  const std::string keep = makeDir(scratch + "/..", "keep");
  setenv("VORXNG_ASM_KEEP_DIR", keep.c_str(), 1);
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 2, 3, CVORXNG_Backend_Arm64NeonAsm) == 2, "kept texts");
  const std::vector<std::string> kept = fileNames(keep);
  CHECK(kept.size() == 2, "%zu texts kept", kept.size());
  for (const std::string& n : kept)
    CHECK(n.size() > 2 && n.compare(n.size() - 2, 2, ".s") == 0, "%s", n.c_str());
  clearDir(keep);
  rmdir(keep.c_str());
  unsetenv("VORXNG_ASM_KEEP_DIR");
}

// What the gate says on this host, and x86 code refused by the installer.
void checkGate(const std::string& scratch)
{
  for (const Target& t : kTargets)
    CHECK(CVORXNG_Ctl_HostSupportsBackend(t.selector) == 1, "%s supported", t.name);
  for (int32_t s : {CVORXNG_Backend_Avx2C, CVORXNG_Backend_Avx2Asm, CVORXNG_Backend_Avx2Jit,
                    CVORXNG_Backend_X64ScalarJit, CVORXNG_Backend_Avx512C})
    CHECK(CVORXNG_Ctl_HostSupportsBackend(s) == 0, "x86 selector %d not supported", s);
  CHECK(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_ScalarC) == 1, "portable C");
  CHECK(CVORXNG_Ctl_HostScalarJitBackend() == CVORXNG_Backend_Arm64ScalarJit, "native scalar JIT");

  Recorded r;
  record(r, false, false);
  StderrCapture c(scratch + "/..");
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 0, 0, CVORXNG_Backend_X64ScalarJit) == 0, "x86-64 code");
  const std::string err = c.end();
  CHECK(err.find("vorxng::processor::install: x86-64 JIT backend (BinX64F64 / BinX64ScalarF64) needs "
                 "an x86-64 host\n") != std::string::npos,
        "%s", err.c_str());
}

// Kernel blobs carry x86-64 JIT kernels only: a tape with arm64 kernels has
// nothing to extract, its stream with blobs loads back without kernels and
// compiles again, and an x86-64 blob stops at the host check.
void checkBlobs()
{
  Recorded r, plain;
  record(r, false, false);
  record(plain, false, false);
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 0, r.segments - 1, CVORXNG_Backend_Arm64NeonJit) ==
            r.segments - 1,
        "compiled");
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 7;
  uint32_t kindCode = 9;
  CHECK(CVORXNG_Ctl_TapeExtractBlobs(r.tape, &blob, &size, &kindCode) == 1, "nothing to extract");
  CHECK(blob == nullptr && size == 0, "no blob");

  const uint64_t n = CVORXNG_Ctl_TapeSaveBytes(r.tape, 1, nullptr, 0);
  std::vector<uint8_t> bytes(n);
  CHECK(n > 0 && CVORXNG_Ctl_TapeSaveBytes(r.tape, 1, bytes.data(), n) == n, "saved");
  Recorded loaded;
  loaded.tape = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), n);
  CHECK(loaded.tape != nullptr, "loaded (error %d)", CVORXNG_Ctl_GetLastError());
  if (!loaded.tape) return;
  loaded.x = r.x, loaded.y = r.y, loaded.k = r.k, loaded.n = r.n, loaded.out = r.out, loaded.out2 = r.out2;
  CHECK(CVORXNG_Ctl_TapeSegmentCompiled(loaded.tape, 0) == 0, "no kernels came back");
  CHECK(CVORXNG_Ctl_TapeCompile(loaded.tape, 0, r.segments - 1, CVORXNG_Backend_Arm64NeonJit) ==
            r.segments - 1,
        "the loaded tape compiles");
  CHECK(CVORXNG_Ctl_TapeCompileReverse(loaded.tape, CVORXNG_Backend_Arm64NeonJit) ==
            int64_t(r.segments - 1),
        "reverse kernels of the loaded tape");
  compareReplays("loaded tape", loaded, plain, CVORXNG_WS_Arm64F64, true);

  uint8_t head[72] = {'N', 'G', 'B', 'L', 3, 0, 0, 0, 0x01, 0x00, 0x01, 0x00};
  CHECK(CVORXNG_Ctl_TapeReinstateBlobs(loaded.tape, head, sizeof head, 0x10001) == 3, "x86-64 blob");
}

// With VORXNG_HOST_ISA_DISABLE=arm64: the arm64 selectors are refused at the
// gate, with one notice per selector, and the scalar C backend is native.
int runDisabled(const std::string& scratch)
{
  CHECK(CVORXNG_Ctl_HostSupportsBackend(CVORXNG_Backend_Arm64ScalarJit) == 0, "disabled");
  CHECK(CVORXNG_Ctl_HostScalarJitBackend() == CVORXNG_Backend_ScalarC, "fallback");
  Recorded r;
  record(r, false, false);
  StderrCapture c(scratch);
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 0, 0, CVORXNG_Backend_Arm64ScalarJit) == 0, "refused");
  CHECK(CVORXNG_Ctl_TapeCompile(r.tape, 0, 0, CVORXNG_Backend_Arm64ScalarJit) == 0, "refused");
  const std::string err = c.end();
  const char* notice = "[vorx] the arm64 scalar JIT backend needs a CPU with AArch64";
  const size_t at = err.find(notice);
  CHECK(at != std::string::npos && err.find(notice, at + 1) == std::string::npos, "%s", err.c_str());
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RUNTIME_LIBRARY | --isa-disabled\n", argv[0]);
    return 2;
  }
  char tmpl[] = "/tmp/vorxng_arm64_check_XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const std::string root = tmpl;
  int rc;
  if (!std::strcmp(argv[1], "--isa-disabled")) {
    setenv("VORXNG_HOST_ISA_DISABLE", "arm64", 1);
    rc = runDisabled(root);
  } else {
    // Kernels are built in a private directory under TMPDIR, here one whose
    // name a shell would split; it must be empty again after every build.
    const std::string scratch = makeDir(root, "build dir 'quoted'");
    setenv("TMPDIR", scratch.c_str(), 1);
    unsetenv("VORXNG_HOST_ISA_DISABLE");
    unsetenv("VORXNG_ASM_KEEP_DIR");
    checkGate(scratch);
    checkAssemblyInstaller(scratch, argv[1]);
    for (const Target& t : kTargets) checkTarget(t, scratch);
    checkMarkings(scratch);
    checkOneLaneSharedSums();
    checkBlobs();
    rmdir(scratch.c_str());
    rc = failures ? 1 : 0;
  }
  rmdir(root.c_str());
  std::printf("arm64_host_check: %s (%d failed checks; input adjoints that differ in their bits: "
              "%d lane-shared sums in another order, %d NaNs)\n",
              rc ? "FAILED" : "passed", failures, reorderedSums, nanAdjoints);
  return rc;
}
