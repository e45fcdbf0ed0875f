// Frozen leaves keep their record-time values wherever nothing live reads
// them: a table of recording shapes against the readers of those values
// (the tape's planes, the SDK workspace's valp, solver settings, a saved
// and loaded tape, compiled kernels and their blobs), on every interpreter
// kind and every selector this host runs. Beside it, streams written before
// frozen leaves kept their values (planes shorter than the bank's counter)
// load and replay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/blocks.h"
#include "support/host_selectors.h"
#include "support/workspace.h"
#include "vorxNG/Solvers"

using testws::Workspace;

namespace {

using Bytes = std::vector<uint8_t>;

double mul(double& a, double& b, double& r) { CVORXNG_Mtt(&a, &b, &r); return r = a * b; }
double mulc(double& a, double c, double& r) { CVORXNG_Mtc(&a, &r, c); return r = a * c; }
double add(double& a, double& b, double& r) { CVORXNG_Att(&a, &b, &r); return r = a + b; }
double sub(double& a, double& b, double& r) { CVORXNG_Stt(&a, &b, &r); return r = a - b; }
uint64_t idx(const double& x) { return CVORXNG_Ctl_GetVarIdx(&x); }

struct Leaf {
  uint64_t word;
  double value;
  bool temporary = false;  // a frozen temporary: its value is read, not its adjoint
};

// One recording: the input x, the output y, the frozen leaves with the
// values they were marked at (and the frozen temporaries that settings
// name, with the values the client stored), and y as a function of x.
struct Recorded {
  vorxNG::VORXFunctions kernel;
  uint64_t x = 0, y = 0;
  std::vector<Leaf> leaves;
};

struct Shape {
  const char* name;
  void (*record)(Recorded&);
  double (*expect)(double x);
  bool hostCompiled;  // also on the selectors whose kernels the host compiler builds
};

// Starts the kernel's recording with x marked as a per-lane input.
double* begin(Recorded& r, double& x)
{
  r.kernel.startRecording();
  r.x = CVORXNG_MarkAsInput(&x);
  return &x;
}
void end(Recorded& r, double& y)
{
  r.y = CVORXNG_MarkAsOutput(&y);
  r.kernel.stopRecording();
}
void diff(Recorded& r, double& p, bool scalar = false)
{
  uint64_t w = scalar ? CVORXNG_MarkAsDiffScalar(&p) : CVORXNG_MarkAsDiff(&p);
  r.leaves.push_back({w, p});
}

// A frozen temporary a setting names, with the value the client stored.
void temporary(Recorded& r, double& v) { r.leaves.push_back({idx(v), v, true}); }

const Shape kShapes[] = {
    {"Unread",
     [](Recorded& r) {
       double x = 2.0, p = 5.0, y = 0;
       begin(r, x);
       diff(r, p);
       mulc(x, 3.0, y);
       end(r, y);
     },
     [](double x) { return 3.0 * x; }, true},
    {"ReadOnlyByTimesConstThenTimesX",
     [](Recorded& r) {
       double x = 2.0, p = 5.0, u = 0, y = 0;
       begin(r, x);
       diff(r, p, true);
       mulc(p, 2.0, u);
       mul(u, x, y);
       end(r, y);
     },
     [](double x) { return 10.0 * x; }, true},
    {"ReadOnlyByTimesOneThenPlusX",
     [](Recorded& r) {
       double x = 2.0, p = 5.0, u = 0, y = 0;
       begin(r, x);
       diff(r, p);
       mulc(p, 1.0, u);
       add(u, x, y);
       end(r, y);
     },
     [](double x) { return 5.0 + x; }, false},
    {"ReadOnlyThroughALookup",
     [](Recorded& r) {
       double x = 2.0, p = 5.0, got = 0, y = 0;
       begin(r, x);
       diff(r, p);
       double list[2] = {p, 1.5};
       CVORXNG_VarConstructor(&list[0]);
       CVORXNG_VarConstructor(&list[1]);
       CVORXNG_Assign(&p, &list[0], 0);
       int64_t at = 0;
       CVORXNG_VarConstructor(&got);
       CVORXNG_iIntArrayGetD(list, 1, 2, &at, &got), got = list[at];
       mul(got, x, y);
       for (double* v : {&list[0], &list[1], &got}) CVORXNG_VarDestructor(v);
       end(r, y);
     },
     [](double x) { return 5.0 * x; }, false},
    {"NewtonGuess",
     [](Recorded& r) {
       // y = 2 * root of x * x - a, a = 3 * x, from the guess g = 1.5.
       double x = 3.0, a = 0, g = 1.5, z = 0, zz = 0, f = 0, y = 0;
       begin(r, x);
       mulc(x, 3.0, a);
       diff(r, g);
       int64_t block = CVORXNG_Ctl_CBOpenNewton("sqrt");
       z = std::sqrt(a);
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       mul(z, z, zz);
       sub(zz, a, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_NewtonConfig c = {wz, wf, r.leaves[0].word, 3.0, 1e-14, 60};
       EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &c), 1);
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * std::sqrt(3.0 * x); }, true},
    {"BrentBracketEnd",
     [](Recorded& r) {
       // y = 2 * root of z^3 - x on [lo, h], lo = 0 * x, h = 3.
       double x = 8.0, lo = 0, h = 3.0, z = 0, z2 = 0, z3 = 0, f = 0, y = 0;
       begin(r, x);
       mulc(x, 0.0, lo);
       diff(r, h);
       int64_t block = CVORXNG_Ctl_CBOpenBrent("cbrt");
       z = std::cbrt(x);
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       mul(z, z, z2);
       mul(z2, z, z3);
       sub(z3, x, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_BrentConfig c = {wz, wf, idx(lo), r.leaves[0].word, 2.0, 1e-14, 100};
       EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(block), &c), 1);
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * std::cbrt(x); }, false},
    {"NewtonGuessAFrozenTemporary",
     [](Recorded& r) {
       // As NewtonGuess, from the guess g = 1.5 h with h = 1 marked.
       double x = 3.0, a = 0, h = 1.0, g = 0, z = 0, zz = 0, f = 0, y = 0;
       begin(r, x);
       mulc(x, 3.0, a);
       diff(r, h);
       mulc(h, 1.5, g);
       temporary(r, g);
       int64_t block = CVORXNG_Ctl_CBOpenNewton("sqrt");
       z = std::sqrt(a);
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       mul(z, z, zz);
       sub(zz, a, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_NewtonConfig c = {wz, wf, idx(g), 3.0, 1e-14, 60};
       EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &c), 1);
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * std::sqrt(3.0 * x); }, true},
    {"BrentHighEndAFrozenTemporary",
     [](Recorded& r) {
       // As BrentBracketEnd on [lo, 2 h], h = 1.5 marked.
       double x = 8.0, lo = 0, h = 1.5, hi = 0, z = 0, z2 = 0, z3 = 0, f = 0, y = 0;
       begin(r, x);
       mulc(x, 0.0, lo);
       diff(r, h);
       mulc(h, 2.0, hi);
       temporary(r, hi);
       int64_t block = CVORXNG_Ctl_CBOpenBrent("cbrt");
       z = std::cbrt(x);
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       mul(z, z, z2);
       mul(z2, z, z3);
       sub(z3, x, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_BrentConfig c = {wz, wf, idx(lo), idx(hi), 2.0, 1e-14, 100};
       EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(block), &c), 1);
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * std::cbrt(x); }, false},
    {"BrentLowEndAFrozenTemporary",
     [](Recorded& r) {
       // y = 2 * root of z^3 + x on [-2 h, 0 * x], h = 1.5 marked: a low
       // end read as 0 leaves no sign change in the bracket.
       double x = 8.0, lo = 0, h = 1.5, hi = 0, z = 0, z2 = 0, z3 = 0, f = 0, y = 0;
       begin(r, x);
       mulc(x, 0.0, hi);
       diff(r, h);
       mulc(h, -2.0, lo);
       temporary(r, lo);
       int64_t block = CVORXNG_Ctl_CBOpenBrent("cbrt");
       z = -std::cbrt(x);
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       mul(z, z, z2);
       mul(z2, z, z3);
       add(z3, x, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_BrentConfig c = {wz, wf, idx(lo), idx(hi), -2.0, 1e-14, 100};
       EXPECT_EQ(CVORXNG_Ctl_CBBrentConfigure(uint64_t(block), &c), 1);
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return -2.0 * std::cbrt(x); }, false},
    {"LeastSquaresResidualAFrozenTemporary",
     [](Recorded& r) {
       // y = 2 * the fit of z to x by the residuals z - x and 0.25 h (h = 2
       // marked), a residual the fit reads but cannot move.
       double x = 2.0, h = 2.0, k = 0, z = 1.0, d = 0, y = 0;
       begin(r, x);
       diff(r, h);
       int64_t block = CVORXNG_Ctl_CBOpenLM("fit");
       uint64_t params[1] = {CVORXNG_MarkAsInput(&z)};
       sub(z, x, d);
       mulc(h, 0.25, k);
       temporary(r, k);
       CVORXNG_Ctl_CBClose(block);
       uint64_t residuals[2] = {idx(d), idx(k)};
       const double x0[1] = {1.0};
       CVORXNG_LMConfig c = {params, residuals, x0, 1, 2, 1e-15, 1e-15, 0.0, 400, 0};
       EXPECT_EQ(CVORXNG_Ctl_CBLMConfigure(uint64_t(block), &c), 1);
       z = x;
       mulc(z, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * x; }, false},
    {"FrozenTemporaryNobodyReads",
     [](Recorded& r) {
       double x = 2.0, p = 1.5, q = 0, y = 0;
       begin(r, x);
       diff(r, p);
       mul(p, p, q);
       mulc(x, 2.0, y);
       end(r, y);
     },
     [](double x) { return 2.0 * x; }, false},
    {"InsideABlock",
     [](Recorded& r) {
       // y = 2 * root of z * z - 2 * p with p = 4.5 marked inside the block.
       double x = 1.0, p = 4.5, c = 0, z = 0, zz = 0, f = 0, y = 0, w = 0;
       begin(r, x);
       int64_t block = CVORXNG_Ctl_CBOpenNewton("inside");
       z = 3.0;
       uint64_t wz = CVORXNG_MarkAsInput(&z);
       diff(r, p);
       mulc(p, 2.0, c);
       mul(z, z, zz);
       sub(zz, c, f);
       uint64_t wf = idx(f);
       CVORXNG_Ctl_CBClose(block);
       CVORXNG_NewtonConfig cfg = {wz, wf, r.x, 3.0, 1e-14, 60};
       EXPECT_EQ(CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg), 1);
       mulc(z, 2.0, w);
       add(w, x, y);
       end(r, y);
     },
     [](double x) { return 6.0 + x; }, false},
    {"AcrossACheckpoint",
     [](Recorded& r) {
       double x = 2.0, p = 1.25, q = 0, y = 0, t = 0;
       begin(r, x);
       diff(r, p);
       CVORXNG_CheckPoint();
       mulc(p, 3.0, q);
       CVORXNG_CheckPoint();
       mul(q, x, y);
       mul(p, p, t);
       end(r, y);
     },
     [](double x) { return 3.75 * x; }, true},
};

// Every interpreter kind: the double and single-precision kinds of each
// lane width.
const int kKinds[] = {CVORXNG_WS_ScalarF64, CVORXNG_WS_ScalarF32, CVORXNG_WS_Avx2F64,
                      CVORXNG_WS_Avx2F32,   CVORXNG_WS_Avx512F64, CVORXNG_WS_Avx512F32,
                      CVORXNG_WS_Arm64F64,  CVORXNG_WS_Arm64F32};

Bytes save(const CVORXNG_Tape* t, int mode)
{
  Bytes b(CVORXNG_Ctl_TapeSaveBytes(t, mode, nullptr, 0));
  EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(t, mode, b.data(), b.size()), b.size());
  return b;
}

struct Loaded {
  CVORXNG_Tape* t;
  explicit Loaded(const Bytes& b) : t(CVORXNG_Ctl_TapeLoadBytes(b.data(), b.size())) {}
  ~Loaded() { CVORXNG_Ctl_FreeTape(t); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

// What one replay leaves: y in every lane, then the adjoints of x and of
// every marked leaf, as bit patterns.
struct Cells {
  std::vector<uint64_t> bits;
  double y0 = 0;
  bool operator==(const Cells& o) const { return bits == o.bits; }
};

uint64_t bitsOf(double d)
{
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

// A forward at x = 1.75 and a reverse seeded on y, through the block
// executor on the tape's own frozen planes, as the SDK's workspaces replay.
Cells replay(const CVORXNG_Tape* t, const Recorded& r, int kind)
{
  Workspace ws(t, kind);
  for (int b : {2, 6, 8, 10})
    if (const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t, b)) ws.v[b] = const_cast<double*>(plane);
  ws.addKernelTables();
  ws.setAll(r.x, 1.75);
  testblocks::Exec exec(t);
  exec.forward(ws);
  ws.beginSeeding();
  ws.seedAll(r.y, 1.0);
  exec.reverse(ws);
  Cells c;
  c.y0 = ws.value(r.y, 0);
  for (int l = 0; l < ws.W; ++l) c.bits.push_back(bitsOf(ws.value(r.y, l)));
  std::vector<uint64_t> words = {r.x};
  for (const Leaf& f : r.leaves)
    if (!f.temporary) words.push_back(f.word);
  for (uint64_t w : words)
    for (int l = 0; l < ((w & 4) ? ws.W : 1); ++l) c.bits.push_back(bitsOf(ws.adjoint(w, l)));
  c.bits.push_back(uint64_t(exec.error()));
  return c;
}

// The leaves' values in the tape's planes.
std::vector<std::string> planeFaults(const CVORXNG_Tape* t, const Recorded& r)
{
  std::vector<std::string> out;
  for (const Leaf& f : r.leaves) {
    uint64_t b = f.word & 15, i = f.word >> 4;
    const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t, b);
    if (!plane || i >= CVORXNG_Ctl_TapeFrozenValueCount(t, b)) {
      out.push_back("slot " + std::to_string(i) + " of bank " + std::to_string(b) + " has no value");
    } else if (bitsOf(plane[i]) != bitsOf(f.value)) {
      out.push_back("slot " + std::to_string(i) + " of bank " + std::to_string(b) + " holds " +
                    std::to_string(plane[i]) + ", not " + std::to_string(f.value));
    }
  }
  return out;
}

class FrozenLeaves : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

template <class K>
void expectValp(const Recorded& r, const Shape& s)
{
  vorxNG::VORXWorkSpace<K> ws(r.kernel.sharedTape());
  ASSERT_FALSE(ws.allocationFailed());
  ws.setVal(r.x, 1.75);
  ws.forward(r.kernel);
  double v[K::lanes];
  for (const Leaf& f : r.leaves) {
    try {
      ws.valp(f.word, v);
      for (unsigned l = 0; l < K::lanes; ++l) EXPECT_EQ(v[l], f.value) << K::name << ", lane " << l;
    } catch (const std::exception& e) {
      ADD_FAILURE() << K::name << ": " << e.what();
    }
  }
  if (ws.executor() && CVORXNG_Ctl_CBExecError(ws.executor()) == CVORXNG_CBErr_KindUnsupported) return;
  EXPECT_FALSE(ws.isAnyError(r.kernel, -1)) << K::name;
  ws.valp(r.y, v);
  EXPECT_NEAR(v[0], s.expect(1.75), 1e-12) << K::name;
}

TEST_P(FrozenLeaves, PlanesAndTheSdkWorkspaceReadTheMarkedValue)
{
  const Shape& s = GetParam();
  Recorded r;
  s.record(r);
  ASSERT_NE(r.kernel.tape(), nullptr);
  for (const std::string& f : planeFaults(r.kernel.tape(), r)) ADD_FAILURE() << f;
  expectValp<vorxNG::VORXScalarF64>(r, s);
  expectValp<vorxNG::VORXAvx2F64>(r, s);
  expectValp<vorxNG::VORXAvx512F64>(r, s);
  expectValp<vorxNG::VORXArm64F64>(r, s);
}

// Every interpreter kind gives y as recorded (the solver shapes: from the
// settings' record-time values), and a saved tape loads, replays bit for
// bit like the recorded one, keeps the leaves' values and saves again to
// the same bytes.
TEST_P(FrozenLeaves, InterpretersAndSavedTapesReplayTheRecordedModel)
{
  const Shape& s = GetParam();
  Recorded r;
  s.record(r);
  const CVORXNG_Tape* t = r.kernel.tape();
  ASSERT_NE(t, nullptr);
  const Bytes saved = save(t, 0);
  Loaded back(saved);
  ASSERT_NE(back.t, nullptr) << "the stream of " << saved.size() << " bytes does not load";
  EXPECT_EQ(save(back.t, 0), saved) << "the loaded tape saves other bytes";
  for (const std::string& f : planeFaults(back.t, r)) ADD_FAILURE() << "loaded: " << f;
  for (int kind : kKinds) {
    const Cells want = replay(t, r, kind);
    EXPECT_TRUE(replay(back.t, r, kind) == want) << "kind " << kind << ": the loaded tape replays otherwise";
    // A solver without lanes for the kind says so; the other kinds solve.
    if (want.bits.back() == uint64_t(CVORXNG_CBErr_KindUnsupported)) continue;
    EXPECT_EQ(want.bits.back(), 0u) << "kind " << kind << ": a block failed";
    const double tol = (kind & 1) ? 1e-5 * std::fabs(s.expect(1.75)) : 1e-12;
    EXPECT_NEAR(want.y0, s.expect(1.75), tol) << "kind " << kind;
  }
}

// The kernel blob of a tape, empty when its kernels give none.
Bytes blobOf(const CVORXNG_Tape* t, uint32_t* kindCode)
{
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 0;
  if (CVORXNG_Ctl_TapeExtractBlobs(t, &blob, &size, kindCode) != 0 || !blob) return {};
  Bytes b(reinterpret_cast<uint8_t*>(blob), reinterpret_cast<uint8_t*>(blob) + size);
  CVORXNG_Ctl_ReleaseMem(blob);
  return b;
}

// The kernels of every selector this host runs replay as the interpreter of
// their kind, bit for bit, and so do the kernels of their blob reinstated
// into the tape saved and loaded.
TEST_P(FrozenLeaves, KernelsAndTheirBlobsReplayAsTheInterpreter)
{
  const Shape& s = GetParam();
  std::string missing;
  for (const testsel::Selector& k : testsel::hostSelectors(&missing)) {
    if (testsel::builtByHostCompiler(k.selector) && !s.hostCompiled) continue;
    Recorded plain, compiled;
    s.record(plain);
    s.record(compiled);
    ASSERT_NE(compiled.kernel.tape(), nullptr);
    CVORXNG_Ctl_TapeCompileAll(compiled.kernel.tape(), k.selector);
    const Cells want = replay(plain.kernel.tape(), plain, k.kind);
    EXPECT_TRUE(replay(compiled.kernel.tape(), compiled, k.kind) == want) << k.name;
    uint32_t kindCode = 0;
    const Bytes blob = blobOf(compiled.kernel.tape(), &kindCode);
    if (blob.empty()) continue;
    Loaded back(save(compiled.kernel.tape(), 1));
    ASSERT_NE(back.t, nullptr) << k.name << ": the stream with kernel blobs does not load";
    EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(back.t, blob.data(), blob.size(), kindCode), 0) << k.name;
    EXPECT_EQ(CVORXNG_Ctl_TapeReverseKernelCount(back.t), CVORXNG_Ctl_TapeReverseKernelCount(compiled.kernel.tape()))
        << k.name;
    for (const std::string& f : planeFaults(back.t, compiled)) ADD_FAILURE() << k.name << ": " << f;
    EXPECT_TRUE(replay(back.t, compiled, k.kind) == want) << k.name << ": the reinstated kernels replay otherwise";
  }
  if (!missing.empty()) GTEST_SKIP() << "this host does not run " << missing << " (the other selectors ran)";
}

INSTANTIATE_TEST_SUITE_P(EveryShape, FrozenLeaves, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Every mark that makes a frozen leaf keeps the value at its address, the
// source-tracing twins as the plain forms.
TEST(FrozenLeafMarks, EveryMarkKeepsTheValueAtItsAddress)
{
  struct Mark {
    const char* name;
    uint64_t (*mark)(double*);
  };
  static const CVORXNG_SourceLocation loc = {"marks.c", 7, 1, "marks", nullptr, nullptr, nullptr, nullptr};
  const Mark marks[] = {
      {"MarkAsDiff", CVORXNG_MarkAsDiff},
      {"MarkAsDiffScalar", CVORXNG_MarkAsDiffScalar},
      {"MarkAsDiff_DBG", [](double* a) { return CVORXNG_MarkAsDiff_DBG(a, &loc); }},
      {"MarkAsDiffScalar_DBG", [](double* a) { return CVORXNG_MarkAsDiffScalar_DBG(a, &loc); }},
      {"MarkAdjointTap on an unbound address", CVORXNG_MarkAdjointTap},
      {"MarkAdjointTapScalar on an unbound address", CVORXNG_MarkAdjointTapScalar},
      {"MarkAsInputWithFlags, bank 6", [](double* a) { return CVORXNG_MarkAsInputWithFlags(a, 6); }},
      {"MarkAsInputWithFlags, bank 2", [](double* a) { return CVORXNG_MarkAsInputWithFlags(a, 2); }},
      {"PinVar, diff without LIVE", [](double* a) { return CVORXNG_PinVar(a, 2); }},
      {"PinVar of a frozen leaf", [](double* a) {
         CVORXNG_MarkAsDiffScalar(a);
         return CVORXNG_PinVar(a, 2);
       }},
  };
  for (const Mark& m : marks) {
    for (int tracing = 0; tracing < 2; ++tracing) {
      const CVORXNG_RecordingOption opt = {CVORXNG_RecOpt_SourceTracing, uint64_t(tracing)};
      CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
      double x = 2.0, p = -0.375, y = 0;
      CVORXNG_MarkAsInput(&x);
      uint64_t w = m.mark(&p);
      mulc(x, 2.0, y);
      CVORXNG_MarkAsOutput(&y);
      CVORXNG_Tape* t = CVORXNG_Ctl_StopRecording();
      ASSERT_NE(t, nullptr) << m.name;
      EXPECT_EQ(w & 11, 2u) << m.name << ": not a frozen slot";
      const uint64_t b = w & 15, i = w >> 4;
      const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t, b);
      if (!plane || i >= CVORXNG_Ctl_TapeFrozenValueCount(t, b))
        ADD_FAILURE() << m.name << (tracing ? ", traced" : "") << ": no value kept";
      else
        EXPECT_EQ(plane[i], -0.375) << m.name << (tracing ? ", traced" : "");
      CVORXNG_Ctl_FreeTape(t);
    }
  }
}

// Streams the writer wrote while a frozen plane could end short of its
// bank's counter (data/*.vxt, saved from recordings that left a diff
// parameter or a frozen temporary without a value): they load, replay and
// save again to the same bytes.
TEST(ShortFrozenPlaneStreams, LoadReplayAndSaveAgain)
{
  struct Stored {
    const char* file;
    uint64_t x;  // the input, 0 when there is none
    uint64_t y;
    uint64_t p;  // the leaf whose adjoint the reverse gives
    double at, y0, dydp;
  };
  // square_unread: p = 1.5 (D[1]), q = p * p unread, p the output.
  // scaled_read: y = (p * 2) * x with p d[1], beside an unread d[3].
  // checkpoint_unread: y = (3 p) * x with p D[1] marked before a
  // checkpoint, and p * p unread after it.
  const Stored stored[] = {
      {"square_unread.vxt", 0, 0x16, 0x16, 0.0, 1.5, 1.0},
      {"scaled_read.vxt", 0x17, 0x27, 0x12, 3.0, 30.0, 6.0},
      {"checkpoint_unread.vxt", 0x17, 0x27, 0x16, 4.0, 15.0, 12.0},
  };
  for (const Stored& s : stored) {
    const std::string path = std::string(VORXNG_TEST_DATA_DIR) + "/" + s.file;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    Bytes bytes;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    Loaded t(bytes);
    ASSERT_NE(t.t, nullptr) << s.file << " does not load";
    EXPECT_EQ(save(t.t, 0), bytes) << s.file;
    // The plane ends short of the counter, as the stream holds it.
    const uint64_t b = s.p & 15;
    EXPECT_LT(CVORXNG_Ctl_TapeFrozenValueCount(t.t, b), CVORXNG_Ctl_TapeBankCount(t.t, b) + 1) << s.file;
    for (int kind : kKinds) {
      Workspace ws(t.t, kind);
      for (int fb : {2, 6})
        if (const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t.t, fb)) ws.v[fb] = const_cast<double*>(plane);
      if (s.x) ws.setAll(s.x, s.at);
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(s.y, 1.0);
      ws.reverse();
      const double y = (s.y & 1) ? ws.value(s.y, 0) : CVORXNG_Ctl_TapeFrozenValuePlane(t.t, s.y & 15)[s.y >> 4];
      EXPECT_NEAR(y, s.y0, 1e-5 * s.y0) << s.file << ", kind " << kind;
      // A lane-shared adjoint sums the lanes.
      const double lanes = (s.p & 4) ? 1.0 : double(ws.W);
      EXPECT_NEAR(ws.adjoint(s.p, 0), lanes * s.dydp, 1e-5 * lanes * s.dydp) << s.file << ", kind " << kind;
    }
  }
}

}  // namespace
