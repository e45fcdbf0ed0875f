// The register-emulated blocks of the lane-pack processor against the
// header's own bodies (through the interpreter's lane math), bit for bit, and
// the software divide against the hardware quotient: each block is built into
// a kernel of one operation and run over sweeps of ordinary, boundary and
// special arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compile/backends.h"
#include "compile/cpack_processor.h"
#include "compile/kernel_record.h"
#include "compile/regemu/pack_emu.h"
#include "replay/lane_math.h"
#include "support/host_gaps.h"

using namespace vorxNG;
using namespace vorxNG::processor;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const TranscRoutineBases kBases = {1, 81, 181, 373, 473, 1249, 5413, 5713, 5609, 5953, 8};
constexpr uint32_t kBank = 7;  // a per-lane recomputed bank

uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
double ofBits(uint64_t b)
{
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}

// Both switches on for the test's duration; the next reader consults the
// environment again afterwards.
struct SwitchesOn {
  SwitchesOn()
  {
    setTranscRegEmu(1);
    setDivless(1);
  }
  ~SwitchesOn()
  {
    setTranscRegEmu(-1);
    setDivless(-1);
  }
};

struct Routine {
  const char* name;
  PackRoutine routine;
  LaneFn fn;  // reference (unused for the divide)
  double lo, hi;  // the interval of the uniform sweep
};

const Routine kRoutines[] = {
    {"exp", PackRoutine::Exp, LaneFn::Exp, -760, 760},
    {"log", PackRoutine::Log, LaneFn::Log, 0, 8},
    {"pow", PackRoutine::Pow, LaneFn::Pow, -4, 4},
    {"sinh", PackRoutine::Sinh, LaneFn::Sinh, -720, 720},
    {"cosh", PackRoutine::Cosh, LaneFn::Cosh, -720, 720},
    {"tanh", PackRoutine::Tanh, LaneFn::Tanh, -25, 25},
    {"asinh", PackRoutine::Asinh, LaneFn::Asinh, -50, 50},
    {"acosh", PackRoutine::Acosh, LaneFn::Acosh, 0.5, 60},
    {"atanh", PackRoutine::Atanh, LaneFn::Atanh, -1.1, 1.1},
    {"erf", PackRoutine::Erf, LaneFn::Erf, -7, 7},
    {"erfc", PackRoutine::Erfc, LaneFn::Erfc, -7, 30},
    {"sin", PackRoutine::Sin, LaneFn::Sin, -40, 40},
    {"cos", PackRoutine::Cos, LaneFn::Cos, -40, 40},
    {"tan", PackRoutine::Tan, LaneFn::Tan, -40, 40},
    {"atan", PackRoutine::Atan, LaneFn::Atan, -5, 5},
    {"asin", PackRoutine::Asin, LaneFn::Asin, -1.1, 1.1},
    {"acos", PackRoutine::Acos, LaneFn::Acos, -1.1, 1.1},
};

// A kernel computing slot 2 = f(slot 0, slot 1) of bank 7.
struct OneOpKernel {
  CompiledKernel record;
  int width = 1;
  bool ok = false;

  OneOpKernel(uint8_t dialect, PackRoutine r, const char* name)
  {
    width = dialect == 2 ? 8 : (dialect == 1 || dialect == 18 ? 4 : 1);
    CPackProcessor proc(dialect);
    proc.bases = kBases;
    proc.beginKernel(name, 32, 16, 0);
    proc.emitLoad(1, 0, kBank);
    proc.emitLoad(2, 1, kBank);
    switch (r) {
      case PackRoutine::Exp: proc.emitExp(3, 1); break;
      case PackRoutine::Log: proc.emitLog(3, 1); break;
      case PackRoutine::Pow: proc.emitPow(3, 1, 2); break;
      case PackRoutine::Sinh: proc.emitSinh(3, 1); break;
      case PackRoutine::Cosh: proc.emitCosh(3, 1); break;
      case PackRoutine::Tanh: proc.emitTanh(3, 1); break;
      case PackRoutine::Asinh: proc.emitAsinh(3, 1); break;
      case PackRoutine::Acosh: proc.emitAcosh(3, 1); break;
      case PackRoutine::Atanh: proc.emitAtanh(3, 1); break;
      case PackRoutine::Erf: proc.emitErf(3, 1); break;
      case PackRoutine::Erfc: proc.emitErfc(3, 1); break;
      case PackRoutine::Sin: proc.emitSin(3, 1); break;
      case PackRoutine::Cos: proc.emitCos(3, 1); break;
      case PackRoutine::Tan: proc.emitTan(3, 1); break;
      case PackRoutine::Atan: proc.emitAtan(3, 1); break;
      case PackRoutine::Asin: proc.emitAsin(3, 1); break;
      case PackRoutine::Acos: proc.emitAcos(3, 1); break;
      default: proc.emitDiv(3, 1, 2); break;
    }
    proc.emitStore(3, 2, kBank);
    proc.endKernel();
    if (proc.unsupported) return;
    CompiledKernel taken = proc.takeKernel();
    record.moveAssign(taken);
    taken.destroy();
    ok = install(record) != 0;
  }
  ~OneOpKernel() { record.destroy(); }

  // r[i] = f(a[i], b[i]), W lanes per call.
  void run(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& r)
  {
    const size_t W = size_t(width);
    std::vector<double> cells(3 * W), scratch(size_t(448 + 64) * W, 0.0);
    void* v[16] = {};
    void* d[16] = {};
    v[kBank] = cells.data();
    v[4] = const_cast<double*>(transcConstTablePointer());
    v[12] = scratch.data();
    r.assign(a.size(), 0.0);
    for (size_t i = 0; i < a.size(); i += W) {
      for (size_t l = 0; l < W; ++l) {
        size_t k = i + l < a.size() ? i + l : a.size() - 1;
        cells[l] = a[k];
        cells[W + l] = b[k];
      }
      record.entry(v, d);
      for (size_t l = 0; l < W && i + l < a.size(); ++l) r[i + l] = cells[2 * W + l];
    }
  }
};

// The dialects this host runs; the others are noted in gaps.
std::vector<uint8_t> dialectsToTest(testgaps::HostGaps& gaps)
{
  // Vector masks and k-register masks (17, 18) alike.
  std::vector<uint8_t> d = {0, 17};
  if (!gaps.lacks(!hostCpuHasAvx2(), "AVX2 and FMA code")) d.push_back(1);
  if (!gaps.lacks(!hostCpuHasAvx512(), "AVX-512 code")) {
    d.push_back(2);
    d.push_back(18);
  }
  return d;
}

// Arguments: boundaries and their neighbours, specials, random bit patterns,
// log-uniform magnitudes of both signs and a uniform sweep of [lo, hi].
std::vector<double> sweep(double lo, double hi, size_t n, uint32_t seed)
{
  std::vector<double> v;
  const double marks[] = {0.0, 1.0, 0.5, 2.0, 2.5, 6.0, 1e-8, 1e-9, 15.0, 14.99, 1e14, 27.3, 2.2, 4.2,
                          0.7, 18.714973875, 709.782712893384, 710.0, 710.5, 745.1332191019411,
                          745.1332191019412, 1000.0, 1.3407807929942596e154, 1e300,
                          1.5707963267948966, 3.141592653589793, 0.4999999999999999,
                          2.2250738585072014e-308, 4.9406564584124654e-324, 1.7976931348623157e308,
                          1e-310, 0.75, 1.5, 3.0, 0.25};
  for (double m : marks)
    for (double s : {1.0, -1.0}) {
      double x = s * m;
      v.push_back(x);
      double up = x, dn = x;
      for (int k = 0; k < 2; ++k) {
        up = std::nextafter(up, kInf);
        dn = std::nextafter(dn, -kInf);
        v.push_back(up);
        v.push_back(dn);
      }
    }
  for (double x : {kInf, -kInf, kNaN, -kNaN, ofBits(0x7FF0000000000001ull), ofBits(0xFFF4000000000000ull)})
    v.push_back(x);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(lo, hi), expo(-320.0, 308.0);
  for (size_t i = 0; i < n / 4; ++i) v.push_back(ofBits(rng()));
  for (size_t i = 0; i < n / 4; ++i) v.push_back((rng() & 1 ? -1 : 1) * std::pow(10.0, expo(rng)));
  for (size_t i = 0; i < n / 2; ++i) v.push_back(uni(rng));
  return v;
}

std::string hex(double x)
{
  char b[40];
  std::snprintf(b, sizeof b, "%.17g (0x%016llx)", x, (unsigned long long)bitsOf(x));
  return b;
}

int compareBits(const char* what, const std::vector<double>& a, const std::vector<double>& b,
                const std::vector<double>& got, const std::vector<double>& want)
{
  int bad = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (bitsOf(got[i]) != bitsOf(want[i])) {
      if (++bad <= 5)
        ADD_FAILURE() << what << "(" << hex(a[i]) << ", " << hex(b[i]) << ") = " << hex(got[i])
                      << ", want " << hex(want[i]);
    }
  return bad;
}

class RegEmuSweep : public ::testing::TestWithParam<int> {};

TEST_P(RegEmuSweep, BitIdenticalToTheHeaderBody)
{
  SwitchesOn on;
  const Routine& r = kRoutines[GetParam()];
  std::vector<double> a = sweep(r.lo, r.hi, 20000, 17 + uint32_t(GetParam())), b;
  if (r.routine == PackRoutine::Pow) {
    // Exponents: integers, halves, thirds, specials and random values.
    std::vector<double> ys = sweep(-8, 8, 2000, 99);
    for (double y : {3.0, -3.0, 1024.0, -1075.0, 1.0 / 3.0, 0.5, -0.5, 1e300, -1e300, 2e16})
      ys.push_back(y);
    std::vector<double> xs = a;
    a.clear();
    std::mt19937_64 rng(5);
    for (double x : xs)
      for (int k = 0; k < 3; ++k) {
        a.push_back(x);
        b.push_back(ys[rng() % ys.size()]);
      }
    for (double y : ys) {
      a.push_back(-2.0);
      b.push_back(y);
    }
  } else {
    b = a;
  }
  std::vector<double> want(a.size());
  ASSERT_TRUE(laneMathEval(r.fn, 1, LaneIsa::Base, a.data(), b.data(), want.data(), a.size()));
  testgaps::HostGaps gaps;
  for (uint8_t dialect : dialectsToTest(gaps)) {
    OneOpKernel k(dialect, r.routine, "vorxng_regemu_sweep");
    ASSERT_TRUE(k.ok) << r.name << " dialect " << int(dialect);
    std::vector<double> got;
    k.run(a, b, got);
    EXPECT_EQ(0, compareBits(r.name, a, b, got, want)) << "dialect " << int(dialect);
  }
  gaps.skipIfAny();
}

INSTANTIATE_TEST_SUITE_P(Routines, RegEmuSweep,
                         ::testing::Range(0, int(sizeof kRoutines / sizeof kRoutines[0])),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(kRoutines[p.param].name);
                         });

}  // namespace

namespace {

std::string bodyText(CPackProcessor& p) { return std::string(p.body->data, p.body->length); }

// The block's frame: banner, bindings, declarations, operand and result
// lines, every constant an index into the family's rows.
TEST(RegEmuBlocks, ExpBlockLayout)
{
  SwitchesOn on;
  CPackProcessor proc(1);
  proc.bases = kBases;
  proc.beginKernel("k", 32, 16, 0);
  proc.emitExp(7, 3);
  std::string t = bodyText(proc);
  const char* lines[] = {
      "    { /* #288: register-emulated exp \xe2\x80\x94 verify twin of asm/JIT */\n",
      "      const void* xc = v[4]; void* xs = v[12];\n",
      "      Pack e0, e1, e2, e3, e4, e5; Mask em;\n", "      e0 = r3;\n", "      r7 = e1;\n    }\n"};
  size_t at = 0;
  for (const char* l : lines) {
    size_t p = t.find(l, at);
    ASSERT_NE(std::string::npos, p) << l;
    at = p;
  }
  EXPECT_EQ(0u, t.find(lines[0]));
  EXPECT_NE(std::string::npos, t.find("Pack::bcast(xc, 5ULL)"));  // log2(e), exp c4
  EXPECT_EQ(std::string::npos, t.find("vorx_exp"));
  EXPECT_EQ(std::string::npos, t.find(" / "));  // exp divides nowhere
}

// Every block stays inside the scratch rows a tape provides and reads only
// its own rows: two blocks in one kernel reuse the same rows.
TEST(RegEmuBlocks, ScratchRowsStayInsideThePlane)
{
  SwitchesOn on;
  for (int r = 0; r < int(PackRoutine::Count); ++r) {
    TextBuffer out;
    out.init();
    ASSERT_EQ(1, printPackRoutine(out, kBases, PackRoutine(r), 5, 1, 2)) << r;
    EXPECT_LT(lastPackRoutineTopRow(), 232u) << r;  // below the register back-ends' divide rows
    out.destroy();
  }
}

// Switches off: the one-line forms, no table or scratch access; f32 kinds
// with the switch on are unsupported (and the divide calls the header).
TEST(RegEmuBlocks, FormsBySwitchAndKind)
{
  {
    setTranscRegEmu(0);
    setDivless(0);
    CPackProcessor proc(1);
    proc.bases = kBases;
    proc.beginKernel("k", 32, 16, 0);
    proc.emitExp(7, 3);
    proc.emitDiv(7, 3, 2);
    proc.emitSin(4, 5);
    proc.emitPow(1, 2, 3);
    proc.emitSqrt(1, 2);
    // The mathematical routines through the unit's out-of-line copies.
    EXPECT_EQ("    r7 = k_vorx_exp(r3);\n    r7 = r3 / r2;\n    r4 = k_vorx_sin(r5);\n"
              "    r1 = k_vorx_pow(r2, r3);\n    r1 = vorx_sqrt(r2);\n",
              bodyText(proc));
    EXPECT_EQ(0, proc.unsupported);
  }
  {
    SwitchesOn on;
    CPackProcessor proc(23);
    proc.bases = kBases;
    proc.beginKernel("k", 32, 16, 0);
    proc.emitDiv(7, 3, 2);
    proc.emitSqrt(1, 2);
    EXPECT_EQ("    r7 = vorx_div(r3, r2);\n    r1 = vorx_sqrt(r2);\n", bodyText(proc));
    EXPECT_EQ(0, proc.unsupported);
    proc.emitExp(7, 3);
    EXPECT_EQ(1, proc.unsupported);
    proc.beginKernel("k", 32, 16, 0);
    proc.emitAtan2(7, 3, 2);
    EXPECT_EQ(1, proc.unsupported);
    EXPECT_EQ("", bodyText(proc));
  }
  {
    // Switches off, f32: the packs' own calls, atan2 still unsupported.
    setTranscRegEmu(0);
    setDivless(0);
    CPackProcessor proc(22);
    proc.bases = kBases;
    proc.beginKernel("k", 32, 16, 0);
    proc.emitExp(7, 3);
    proc.emitDiv(7, 3, 2);
    EXPECT_EQ("    r7 = k_vorx_exp(r3);\n    r7 = r3 / r2;\n", bodyText(proc));
    EXPECT_EQ(0, proc.unsupported);
    proc.emitAtan2(7, 3, 2);
    EXPECT_EQ(1, proc.unsupported);
  }
  {
    SwitchesOn on;
    CPackProcessor proc(0);
    proc.bases = kBases;
    proc.beginKernel("k", 32, 16, 0);
    proc.emitDiv(7, 3, 2);
    EXPECT_EQ(0u, bodyText(proc).find(
                      "    { /* #288: virtual (software) divide \xe2\x80\x94 divless target */\n"));
    EXPECT_NE(std::string::npos, bodyText(proc).find("      e0 = r3; e1 = r2;\n"));
    EXPECT_EQ(std::string::npos, bodyText(proc).find(" / "));
    proc.emitAtan2(1, 2, 3);
    EXPECT_NE(std::string::npos, bodyText(proc).find("    r1 = k_vorx_atan2(r2, r3);\n"));
  }
  setTranscRegEmu(-1);
  setDivless(-1);
}

}  // namespace

namespace {

// A double of one class: normal of any exponent, normal near 1, subnormal,
// zero, infinity, NaN, top-of-binade mantissa, or any bit pattern.
double drawDouble(std::mt19937_64& rng)
{
  uint64_t r = rng();
  uint64_t s = (r >> 63) << 63;
  switch (rng() % 10) {
    case 0: return ofBits(rng());
    case 1: return ofBits(s | (rng() & 0x000FFFFFFFFFFFFFull));  // subnormal (or zero)
    case 2: return ofBits(s | (uint64_t(1 + rng() % 2046) << 52) | 0x000FFFFFFFFFFFFFull);
    case 3: return ofBits(s | (uint64_t(1020 + rng() % 8) << 52) | (rng() & 0x000FFFFFFFFFFFFFull));
    case 4: {
      static const double specials[] = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 1.0, -1.0,
                                        4.9406564584124654e-324, 2.2250738585072014e-308,
                                        1.7976931348623157e308};
      return specials[rng() % (sizeof specials / sizeof specials[0])];
    }
    case 5: return ofBits(s | (uint64_t(1 + rng() % 60) << 52) | (rng() & 0x000FFFFFFFFFFFFFull));
    case 6: return ofBits(s | (uint64_t(1990 + rng() % 57) << 52) | (rng() & 0x000FFFFFFFFFFFFFull));
    case 7: return ofBits(s | (uint64_t(1023) << 52) | (rng() & 0xFFull));  // few mantissa bits
    default: return ofBits(s | (uint64_t(1 + rng() % 2046) << 52) | (rng() & 0x000FFFFFFFFFFFFFull));
  }
}

TEST(RegEmuDivide, CorrectlyRoundedOverRandomPairs)
{
  SwitchesOn on;
  std::vector<double> a, b;
  // The listed hard cases first: a quotient one ulp above a power of two and
  // divisors at the top of a binade.
  a.push_back(1.0);
  b.push_back(ofBits(0x3E8FFFFFFFFFFFFFull));
  for (int j = 1; j < 64; j += 2) {
    a.push_back(1.0);
    b.push_back(2.0 - j * std::ldexp(1.0, -52));
  }
  for (double x : {0.0, -0.0, kInf, -kInf, kNaN, 1.0, -3.0, 1e-310})
    for (double y : {0.0, -0.0, kInf, -kInf, kNaN, 1.0, -3.0, 1e-310}) {
      a.push_back(x);
      b.push_back(y);
    }
  std::mt19937_64 rng(2024);
  // Subnormal quotients exactly halfway between two neighbours (ties to even).
  for (int i = 0; i < 4096; ++i) {
    int j = 1 + int(rng() % 60);
    double m = double((rng() & 0xFFFFFFFFFFFFull) | 1);
    a.push_back((i & 1 ? -1 : 1) * std::ldexp(m, -1074 + j));
    b.push_back((i & 2 ? -1 : 1) * std::ldexp(1.0, j + 1));
  }
  const size_t n = 4u << 20;
  while (a.size() < n) {
    a.push_back(drawDouble(rng));
    b.push_back(drawDouble(rng));
  }
  std::vector<double> want(a.size());
  for (size_t i = 0; i < a.size(); ++i) want[i] = a[i] / b[i];
  // The quiet NaN of invalid quotients and of NaN operands.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::isnan(want[i])) want[i] = ofBits(0x7FF8000000000000ull);
  testgaps::HostGaps gaps;
  for (uint8_t dialect : dialectsToTest(gaps)) {
    OneOpKernel k(dialect, PackRoutine::Div, "vorxng_regemu_div");
    ASSERT_TRUE(k.ok) << "dialect " << int(dialect);
    // The one-lane kernel on a share of the pairs; the vector ones on all.
    std::vector<double> aa(a), bb(b);
    if (dialect == 0 || dialect == 17) {
      aa.resize(n / 8);
      bb.resize(n / 8);
    }
    std::vector<double> got, ww(want.begin(), want.begin() + long(aa.size()));
    k.run(aa, bb, got);
    EXPECT_EQ(0, compareBits("div", aa, bb, got, ww)) << "dialect " << int(dialect);
  }
  gaps.skipIfAny();
}

}  // namespace

namespace {

// The switches: on when the variable's first character is "1", read once
// (a later change of the variable is not seen), re-read only after a
// negative store.
TEST(RegEmuSwitches, FirstCharacterOneReadOnce)
{
  struct Switch {
    const char* var;
    int (*get)();
    void (*set)(int);
  };
  const Switch switches[] = {{"VORXNG_TRANSC_REG_EMU", transcRegEmuEnabled, setTranscRegEmu},
                             {"VORXNG_DIVLESS", divlessEnabled, setDivless}};
  struct Setting {
    const char* value;
    int on;
  };
  const Setting settings[] = {{nullptr, 0}, {"1", 1}, {"10", 1}, {"1yes", 1}, {"0", 0},
                              {"", 0},      {" 1", 0}, {"2", 0}};
  for (const Switch& w : switches) {
    const char* saved = std::getenv(w.var);
    std::string keep = saved ? saved : "";
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::string(w.var) + "=" + (s.value ? s.value : "(unset)"));
      if (s.value) setenv(w.var, s.value, 1);
      else unsetenv(w.var);
      w.set(-1);
      EXPECT_EQ(s.on, w.get());
      setenv(w.var, s.on ? "0" : "1", 1);
      EXPECT_EQ(s.on, w.get());
    }
    if (saved) setenv(w.var, keep.c_str(), 1);
    else unsetenv(w.var);
    w.set(-1);
  }
}

}  // namespace
