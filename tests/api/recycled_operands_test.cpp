// Values a reverse rule reads survive the reuse of their slots. Every
// opcode with a reverse rule is recorded on temporaries of every kind of
// operand (active, constant, LIVE without an adjoint, frozen), through the
// address-bound and the handle recorders; each temporary is then released
// and its slot offered to a later value that would change what the rule
// computes (the other sign, zero, NaN). Replayed on the interpreter of every
// kind and on the kernels of every selector this host runs, the values and
// adjoints must equal, bit for bit, those of the same program recorded with
// slot recycling off, and the adjoints must match finite differences where
// the function is smooth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "support/host_selectors.h"
#include "support/workspace.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

enum Kind { kActive, kConstant, kLive, kFrozen, kKinds };
const char* const kKindNames[kKinds] = {"active", "constant", "LIVE without adjoint", "frozen"};
enum Clobber { kOtherSign, kZero, kNaNValue, kClobbers };
const char* const kClobberNames[kClobbers] = {"the other sign", "zero", "NaN"};

using AddrBinary = void (*)(const double*, const double*, double*);
using AddrUnary = void (*)(const double*, double*);
using HandleBinary = uint64_t (*)(uint64_t, double, uint64_t, double);
using HandleUnary = uint64_t (*)(uint64_t, double);

uint64_t negateHandle(uint64_t h, double) { return CVORXNG_G_Ng(h); }

// One opcode at one point: the recorders that give it, the host's function,
// the operands' values and whether the function is smooth there.
struct OpRow {
  const char* name;
  AddrBinary addrBinary;
  HandleBinary handleBinary;
  AddrUnary addrUnary;
  HandleUnary handleUnary;
  double (*f)(double, double);
  double a, b;
};

#define VORXNG_BIN(name, stem, expr, a, b) \
  {name, CVORXNG_##stem##tt, CVORXNG_G_##stem##gg, nullptr, nullptr, [](double x, double y) { return expr; }, a, b}
#define VORXNG_UN(name, addr, handle, expr, a) \
  {name, nullptr, nullptr, addr, handle, [](double x, double) { return expr; }, a, 0.0}

const OpRow kRows[] = {
    VORXNG_BIN("add", A, x + y, 1.5, -0.75),
    VORXNG_BIN("sub", S, x - y, 1.5, -0.75),
    VORXNG_BIN("mul", M, x * y, 1.5, -0.75),
    VORXNG_BIN("div", D, x / y, 1.5, -0.75),
    VORXNG_BIN("pow", Pow, std::pow(x, y), 1.5, 2.5),
    VORXNG_BIN("pow at a zero base", Pow, std::pow(x, y), 0.0, 2.0),
    VORXNG_BIN("atan2", Atan2, std::atan2(x, y), 0.5, -1.25),
    VORXNG_BIN("max", Max, x < y ? y : x, 0.5, -1.25),
    VORXNG_BIN("min", Min, y < x ? y : x, 0.5, -1.25),
    VORXNG_UN("neg", CVORXNG_Nt, negateHandle, -x, 0.5),
    VORXNG_UN("exp", CVORXNG_Et, CVORXNG_G_Eg, std::exp(x), 0.5),
    VORXNG_UN("log", CVORXNG_Lt, CVORXNG_G_Lg, std::log(x), 1.5),
    VORXNG_UN("sqrt", CVORXNG_Sqrtt, CVORXNG_G_Sqrtg, std::sqrt(x), 2.25),
    VORXNG_UN("sin", CVORXNG_Sint, CVORXNG_G_Sing, std::sin(x), 0.5),
    VORXNG_UN("cos", CVORXNG_Cost, CVORXNG_G_Cosg, std::cos(x), 0.5),
    VORXNG_UN("tan", CVORXNG_Tant, CVORXNG_G_Tang, std::tan(x), 0.5),
    VORXNG_UN("asin", CVORXNG_Asint, CVORXNG_G_Asing, std::asin(x), 0.5),
    VORXNG_UN("acos", CVORXNG_Acost, CVORXNG_G_Acosg, std::acos(x), 0.5),
    VORXNG_UN("atan", CVORXNG_Atant, CVORXNG_G_Atang, std::atan(x), 0.5),
    VORXNG_UN("sinh", CVORXNG_Sinht, CVORXNG_G_Sinhg, std::sinh(x), 0.5),
    VORXNG_UN("cosh", CVORXNG_Cosht, CVORXNG_G_Coshg, std::cosh(x), 0.5),
    VORXNG_UN("tanh", CVORXNG_Tanht, CVORXNG_G_Tanhg, std::tanh(x), 0.5),
    VORXNG_UN("asinh", CVORXNG_Asinht, CVORXNG_G_Asinhg, std::asinh(x), 0.5),
    VORXNG_UN("acosh", CVORXNG_Acosht, CVORXNG_G_Acoshg, std::acosh(x), 1.5),
    VORXNG_UN("atanh", CVORXNG_Atanht, CVORXNG_G_Atanhg, std::atanh(x), 0.5),
    VORXNG_UN("erf", CVORXNG_Erft, CVORXNG_G_Erfg, std::erf(x), 0.5),
    VORXNG_UN("erfc", CVORXNG_Erfct, CVORXNG_G_Erfcg, std::erfc(x), 0.5),
    VORXNG_UN("cbrt", CVORXNG_Cbrtt, CVORXNG_G_Cbrtg, std::cbrt(x), -3.375),
    VORXNG_UN("expm1", CVORXNG_Expm1t, CVORXNG_G_Expm1g, std::expm1(x), 0.5),
    VORXNG_UN("log1p", CVORXNG_Log1pt, CVORXNG_G_Log1pg, std::log1p(x), 0.5),
    VORXNG_UN("abs", CVORXNG_Abst, CVORXNG_G_Absg, std::fabs(x), -0.75),
};

#undef VORXNG_BIN
#undef VORXNG_UN

// A value of the recorded program: its client value, address (address
// form) or handle (handle form), and the kind of operand it is.
struct Val {
  double v = 0.0;
  double* addr = nullptr;
  uint64_t h = 0;
  Kind kind = kConstant;
};

// One case's words and what its adjoints should be.
struct CaseWords {
  std::string name;
  uint64_t out = 0;
  uint64_t in[2] = {0, 0};     // the inputs behind the operands (0: none)
  double expect[2] = {0, 0};  // d out / d input by finite differences
  bool smooth = true;
};

// One recording of the whole table.
struct Recording {
  CVORXNG_Tape* tape = nullptr;
  std::vector<CaseWords> cases;
  std::vector<std::pair<uint64_t, double>> live;  // LIVE inputs and their replay values
  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording() { CVORXNG_Ctl_FreeTape(tape); }
};

// Records the table into one tape: each row in a segment of its own.
struct Recorder {
  Recording& rec;
  bool handles;
  std::deque<double> cells;  // client doubles, at addresses that stay put
  Val zero;                  // a LIVE input without adjoint, 0 at replay

  Recorder(Recording& r, bool g) : rec(r), handles(g) {}

  double* cell(double v)
  {
    cells.push_back(v);
    return &cells.back();
  }
  // Two adjacent doubles (a deque keeps no two elements adjacent for sure).
  std::deque<std::vector<double>> lists;
  double* listCell(double a, double b)
  {
    lists.push_back({a, b});
    return lists.back().data();
  }
  // An input of the kind with value v at replay (a frozen one keeps its
  // record-time value v); its slot word in *word.
  Val input(Kind k, double v, uint64_t* word)
  {
    Val x;
    x.v = v;
    x.kind = k;
    *word = 0;
    if (k == kConstant) {
      if (!handles) x.addr = cell(v);
      return x;
    }
    if (handles) {
      *word = k == kActive ? CVORXNG_G_MarkAsInput(&x.h)
              : k == kLive ? CVORXNG_G_MarkAsInputNoDiff(&x.h)
                           : CVORXNG_G_MarkAsDiff(&x.h);
    } else {
      x.addr = cell(v);
      *word = k == kActive ? CVORXNG_MarkAsInput(x.addr)
              : k == kLive ? CVORXNG_MarkAsInputNoDiff(x.addr)
                           : CVORXNG_MarkAsDiff(x.addr);
    }
    if (k != kFrozen) rec.live.push_back({*word, v});
    return x;
  }
  Val fresh(double v, Kind k)
  {
    Val r;
    r.v = v;
    r.kind = k;
    if (!handles) {
      r.addr = cell(v);
      CVORXNG_VarConstructor(r.addr);
    }
    return r;
  }
  // x + 1 as a temporary of x's bank (a constant stays a constant).
  Val plusOne(const Val& x)
  {
    if (x.kind == kConstant) {
      Val c = x;
      c.v = x.v + 1.0;
      if (!handles) c.addr = cell(c.v);
      return c;
    }
    Val r = fresh(x.v + 1.0, x.kind);
    if (handles) r.h = CVORXNG_G_Agc(x.h, x.v, 1.0);
    else CVORXNG_Atc(x.addr, r.addr, 1.0);
    return r;
  }
  Val apply(const OpRow& row, const Val& a, const Val* b)
  {
    Val r = fresh(row.f(a.v, b ? b->v : 0.0), a.kind);
    if (handles) r.h = b ? row.handleBinary(a.h, a.v, b->h, b->v) : row.handleUnary(a.h, a.v);
    else if (b) row.addrBinary(a.addr, b->addr, r.addr);
    else row.addrUnary(a.addr, r.addr);
    return r;
  }
  uint64_t output(Val& x)
  {
    return handles ? CVORXNG_G_MarkAsOutput(&x.h, x.v) : CVORXNG_MarkAsOutput(x.addr);
  }
  void release(const Val& x)
  {
    if (x.kind == kConstant) return;
    if (handles) CVORXNG_VarGDestructor(x.h);
    else CVORXNG_VarDestructor(x.addr);
  }
  // Releases the temporary t and records, in its bank, a value that takes
  // the first free slot there: the clobber of t's value, kept alive as an
  // output (a frozen one captured by a LIVE sum).
  void clobber(const Val& t, Clobber c)
  {
    if (t.kind == kConstant) return;
    release(t);
    const double target = c == kOtherSign ? -t.v : c == kZero ? 0.0 : kNaN;
    uint64_t word;
    Val source = input(t.kind, target - 1.0, &word);
    Val taker = plusOne(source);
    Val sink = fresh(taker.v, kLive);
    if (handles) sink.h = CVORXNG_G_Agg(taker.h, taker.v, zero.h, 0.0);
    else CVORXNG_Att(taker.addr, zero.addr, sink.addr);
    output(sink);
  }

  // op(u, v) with u = x + 1 and v = y + 1 over inputs of kinds ka and kb
  // (kb ignored for one operand), then both temporaries clobbered.
  void oneCase(const OpRow& row, Kind ka, Kind kb, Clobber c)
  {
    const bool binary = row.addrBinary != nullptr;
    CaseWords cw;
    cw.name = std::string(handles ? "handle " : "") + row.name + " of " + kKindNames[ka] +
              (binary ? std::string(" and ") + kKindNames[kb] : "") + ", clobbered by " +
              kClobberNames[c];
    Val x = input(ka, row.a - 1.0, &cw.in[0]);
    Val y = input(binary ? kb : kConstant, row.b - 1.0, &cw.in[1]);
    Val u = plusOne(x), v = plusOne(y);
    Val r = apply(row, u, binary ? &v : nullptr);
    if (ka == kConstant && (!binary || kb == kConstant)) return;
    cw.out = output(r);
    clobber(u, c);
    clobber(v, c);
    // The adjoints the rule must give: central differences of the host's
    // function (the temporaries are the inputs plus 1).
    for (int k = 0; k < 2; ++k) {
      const double p = k == 0 ? row.a : row.b, h = 1e-5 * std::fmax(1.0, std::fabs(p));
      const double up = k == 0 ? row.f(p + h, row.b) : row.f(row.a, p + h);
      const double down = k == 0 ? row.f(p - h, row.b) : row.f(row.a, p - h);
      cw.expect[k] = (up - down) / (2 * h);
    }
    rec.cases.push_back(cw);
  }

  // cond ? u : v with a LIVE bool temporary as the condition (true at
  // replay), released and clobbered by its negation.
  void selectCase(Kind ka, Kind kb, Clobber c)
  {
    CaseWords cw;
    cw.name = std::string(handles ? "handle " : "") + "select of " + kKindNames[ka] + " and " +
              kKindNames[kb];
    uint64_t pw, qw;
    Val p = input(kLive, 1.0, &pw), q = input(kLive, 2.0, &qw);
    Val x = input(ka, 0.25, &cw.in[0]), y = input(kb, -0.5, &cw.in[1]);
    Val u = plusOne(x), v = plusOne(y);
    uint64_t condH = 0;
    unsigned char* cond = reinterpret_cast<unsigned char*>(cell(0.0));
    if (handles) {
      condH = CVORXNG_G_CmpLTgg(p.h, p.v, q.h, q.v);
    } else {
      CVORXNG_BoolConstructor(cond);
      CVORXNG_CmpLT(p.addr, q.addr, cond);
      *cond = 1;
    }
    Val r = fresh(u.v, kLive);
    if (handles) r.h = CVORXNG_G_Ifg(condH, 1, u.h, u.v, v.h, v.v);
    else CVORXNG_If(cond, u.addr, v.addr, r.addr);
    if (ka == kConstant && kb == kConstant) return;
    cw.out = output(r);
    // The condition's slot goes to q < p, false at replay.
    if (handles) {
      CVORXNG_VarGDestructor(condH);
      uint64_t flipped = CVORXNG_G_CmpLTgg(q.h, q.v, p.h, p.v);
      Val s = fresh(0.0, kLive);
      s.h = CVORXNG_G_Ifg(flipped, 0, zero.h, 0.0, p.h, p.v);
      output(s);
    } else {
      CVORXNG_BoolDestructor(cond);
      unsigned char* flipped = reinterpret_cast<unsigned char*>(cell(0.0));
      CVORXNG_BoolConstructor(flipped);
      CVORXNG_CmpLT(q.addr, p.addr, flipped);
      *flipped = 0;
      Val s = fresh(p.v, kLive);
      CVORXNG_If(flipped, zero.addr, p.addr, s.addr);
      output(s);
    }
    clobber(u, c);
    clobber(v, c);
    cw.expect[0] = 1.0;
    cw.expect[1] = 0.0;
    rec.cases.push_back(cw);
  }

  // list[j] over two elements of the given kinds, j a LIVE integer
  // temporary (1 at replay), released and clobbered by 0.
  void lookupCase(Kind k0, Kind k1)
  {
    CaseWords cw;
    cw.name = std::string("lookup of ") + kKindNames[k0] + " and " + kKindNames[k1];
    uint64_t w0, w1;
    Val e0 = input(k0, 0.25, &w0), e1 = input(k1, -0.5, &w1);
    cw.in[0] = w1;
    cw.in[1] = w0;
    double* list = listCell(e0.v, e1.v);
    CVORXNG_VarConstructor(&list[0]);
    CVORXNG_VarConstructor(&list[1]);
    if (k0 != kConstant) CVORXNG_Assign(e0.addr, &list[0], 0);
    if (k1 != kConstant) CVORXNG_Assign(e1.addr, &list[1], 0);
    static std::deque<int64_t> ints;
    ints.push_back(1);
    int64_t* i = &ints.back();
    rec.live.push_back({CVORXNG_iIntMarkAsInput(i), 1.0});
    ints.push_back(0);
    int64_t* zeroInt = &ints.back();
    ints.push_back(1);
    int64_t* j = &ints.back();
    CVORXNG_iIntConstructor(j);
    CVORXNG_iIntAtt(i, zeroInt, j);
    Val r = fresh(e1.v, kLive);
    CVORXNG_iIntArrayGetD(list, 1, 2, j, r.addr);
    if (k0 == kConstant && k1 == kConstant) return;
    cw.out = output(r);
    CVORXNG_iIntDestructor(j);
    ints.push_back(0);
    int64_t* i0 = &ints.back();
    rec.live.push_back({CVORXNG_iIntMarkAsInput(i0), 0.0});
    ints.push_back(0);
    int64_t* taker = &ints.back();
    CVORXNG_iIntConstructor(taker);
    CVORXNG_iIntAtt(i0, zeroInt, taker);
    CVORXNG_iIntMarkAsOutput(taker);
    cw.expect[0] = 1.0;
    cw.expect[1] = 0.0;
    rec.cases.push_back(cw);
  }

  // Every case, each row in a segment of its own; or (brief, for kernels
  // the host compiler builds, seconds each) the other sign as the clobber,
  // no frozen operand, the rules and selects in one segment and the lookups
  // in another (whose kernel the cost estimate may leave out).
  void all(bool brief)
  {
    uint64_t zw;
    zero = input(kLive, 0.0, &zw);
    const int clobbers = brief ? 1 : kClobbers, kinds = brief ? kFrozen : kKinds;
    for (const OpRow& row : kRows) {
      const bool binary = row.addrBinary != nullptr;
      for (int c = 0; c < clobbers; ++c)
        for (int ka = 0; ka < kinds; ++ka)
          for (int kb = 0; kb < (binary ? kinds : 1); ++kb) oneCase(row, Kind(ka), Kind(kb), Clobber(c));
      if (!brief) CVORXNG_CheckPoint();
    }
    for (int c = 0; c < clobbers; ++c)
      for (int ka = 0; ka < kinds; ++ka)
        for (int kb = 0; kb < kinds; ++kb) selectCase(Kind(ka), Kind(kb), Clobber(c));
    CVORXNG_CheckPoint();
    if (!handles)
      for (int k0 = 0; k0 < kinds; ++k0)
        for (int k1 = 0; k1 < kinds; ++k1) lookupCase(Kind(k0), Kind(k1));
  }
};

// The table through the address-bound recorders, then (unless brief)
// through the handle recorders.
void record(Recording& r, bool recycle, bool brief = false)
{
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_DisableSlotRecycling, recycle ? 0u : 1u};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  {
    Recorder address(r, false);
    address.all(brief);
    if (!brief) {
      CVORXNG_CheckPoint();
      Recorder handle(r, true);
      handle.all(false);
    }
    r.tape = CVORXNG_Ctl_StopRecording();
  }
}

// What a replay gives per case and lane: the output's value bits and the
// inputs' adjoints.
struct Cells {
  std::vector<uint64_t> bits;
  std::vector<double> adjoints;  // per case: lane-0 adjoints of in[0], in[1]
};

uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

Cells replay(const Recording& r, int kind)
{
  testws::Workspace ws(r.tape, kind);
  ws.addKernelTables();
  for (int b : {2, 6, 8, 10}) {
    const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(r.tape, b);
    const uint64_t n = CVORXNG_Ctl_TapeFrozenValueCount(r.tape, b);
    for (uint64_t i = 1; plane && i < n && 8 * (i + 1) <= ws.vStore[b].size(); ++i)
      std::memcpy(ws.vStore[b].data() + 8 * i, &plane[i], 8);
  }
  for (const auto& l : r.live)
    for (int lane = 0; lane < ((l.first & 5) == 5 ? ws.W : 1); ++lane) {
      if ((l.first & 10) == 10) ws.setInt(l.first, lane, int64_t(l.second));
      else ws.setValue(l.first, lane, l.second);
    }
  ws.forward();
  ws.beginSeeding();
  for (const CaseWords& c : r.cases)
    if ((c.out & 10) == 2) ws.seedAll(c.out, 1.0);
  ws.reverse();
  Cells out;
  for (const CaseWords& c : r.cases)
    for (int lane = 0; lane < ws.W; ++lane) {
      out.bits.push_back(bitsOf(ws.value(c.out, (c.out & 5) == 5 ? lane : 0)));
      for (uint64_t w : c.in) {
        const double a = (w & 10) == 2 ? ws.adjoint(w, (w & 4) ? lane : 0) : 0.0;
        out.bits.push_back(bitsOf(a));
        if (lane == 0) out.adjoints.push_back(a);
      }
    }
  return out;
}

// The first differences between two replays of the two recordings, by case.
void expectSameCells(const Recording& on, const Cells& a, const Cells& b, int lanes,
                     const std::string& where)
{
  ASSERT_EQ(a.bits.size(), b.bits.size()) << where;
  int reported = 0;
  const size_t perCase = size_t(lanes) * 3;
  for (size_t k = 0; k < a.bits.size() && reported < 8; ++k)
    if (a.bits[k] != b.bits[k]) {
      ++reported;
      ADD_FAILURE() << where << ": " << on.cases[k / perCase].name << ", lane " << (k % perCase) / 3
                    << (k % 3 == 0 ? ", value" : k % 3 == 1 ? ", adjoint of the first input" : ", adjoint of the second input")
                    << " differs with recycling on and off";
    }
}

struct Recordings {
  Recording on, off;
  Recordings()
  {
    record(on, true);
    record(off, false);
  }
};

const Recordings& recordings()
{
  static const Recordings r;
  return r;
}

TEST(RecycledOperands, BothRecordingsHoldTheSameCases)
{
  const Recordings& r = recordings();
  ASSERT_NE(r.on.tape, nullptr);
  ASSERT_NE(r.off.tape, nullptr);
  ASSERT_EQ(r.on.cases.size(), r.off.cases.size());
  for (size_t k = 0; k < r.on.cases.size(); ++k) ASSERT_EQ(r.on.cases[k].name, r.off.cases[k].name);
  // Recycling changed the slots of the temporaries.
  EXPECT_LT(CVORXNG_Ctl_TapeBankCount(r.on.tape, 7), CVORXNG_Ctl_TapeBankCount(r.off.tape, 7));
}

TEST(RecycledOperands, InterpretersGiveTheSameBitsWithRecyclingOnAndOff)
{
  const Recordings& r = recordings();
  for (int kind = 0; kind < 8; ++kind)
    expectSameCells(r.on, replay(r.on, kind), replay(r.off, kind), testws::lanesOf(kind),
                    "interpreter of kind " + std::to_string(kind));
}

TEST(RecycledOperands, AdjointsMatchFiniteDifferences)
{
  const Recordings& r = recordings();
  for (const Recording* rec : {&r.on, &r.off}) {
    const Cells got = replay(*rec, CVORXNG_WS_ScalarF64);
    for (size_t k = 0; k < rec->cases.size(); ++k) {
      const CaseWords& c = rec->cases[k];
      for (int i = 0; i < 2; ++i) {
        if ((c.in[i] & 10) != 2 || !c.smooth) continue;
        const double a = got.adjoints[2 * k + i];
        EXPECT_NEAR(a, c.expect[i], 1e-6 * std::fmax(1.0, std::fabs(c.expect[i])))
            << c.name << ", input " << i << (rec == &r.on ? ", recycling on" : ", recycling off");
      }
    }
  }
}

class RecycledOperandKernels : public ::testing::TestWithParam<testsel::Selector> {};

TEST_P(RecycledOperandKernels, GiveTheSameBitsWithRecyclingOnAndOff)
{
  const testsel::Selector k = GetParam();
  if (!CVORXNG_Ctl_HostSupportsBackend(k.selector)) {
    const bool arm64 = k.selector == CVORXNG_Backend_Arm64NeonJit || k.selector == CVORXNG_Backend_Arm64ScalarJit ||
                       k.selector == CVORXNG_Backend_Arm64NeonJitF32;
    GTEST_SKIP() << (arm64 ? "an arm64 selector: its kernels run on an arm64 host"
                           : "this host does not run AVX-512 code");
  }
  const bool brief = testsel::builtByHostCompiler(k.selector);
  Recording on, off;
  record(on, true, brief);
  record(off, false, brief);
  CVORXNG_Ctl_TapeCompileAll(on.tape, k.selector);
  CVORXNG_Ctl_TapeCompileAll(off.tape, k.selector);
  // The harness must reach the kernels.
  EXPECT_GT(CVORXNG_Ctl_TapeReverseKernelCount(on.tape), 0u) << k.name;
  expectSameCells(on, replay(on, k.kind), replay(off, k.kind), testws::lanesOf(k.kind), k.name);
}

INSTANTIATE_TEST_SUITE_P(EverySelector, RecycledOperandKernels, ::testing::ValuesIn(testsel::x86Selectors()),
                         [](const ::testing::TestParamInfo<testsel::Selector>& info) {
                           return "Selector" + std::to_string(info.param.selector);
                         });

// The reproducers of pow at a zero base: the exponent's temporary released
// and its slot taken by a later value, on every interpreter kind and every
// selector; x lane by lane as `xs` gives it.
struct ZeroBase {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, base = 0, out = 0;
  ~ZeroBase() { CVORXNG_Ctl_FreeTape(tape); }
};

// f(x) = 3x + (0^(x*x + 1) - 1), written as a client would: every temporary
// destroyed after its last use.
void recordThreeX(ZeroBase& z)
{
  CVORXNG_Ctl_StartRecording();
  double x = 0.7, t, e, p, q, s, f;
  z.x = CVORXNG_MarkAsInput(&x);
  for (double* v : {&t, &e, &p, &q, &s, &f}) CVORXNG_VarConstructor(v);
  CVORXNG_Mtt(&x, &x, &t), t = x * x;
  CVORXNG_Atc(&t, &e, 1.0), e = t + 1.0;
  CVORXNG_VarDestructor(&t);
  CVORXNG_Powct(&e, &p, 0.0), p = std::pow(0.0, e);
  CVORXNG_VarDestructor(&e);
  CVORXNG_Stc(&p, &q, 1.0), q = p - 1.0;
  CVORXNG_VarDestructor(&p);
  CVORXNG_Mtc(&x, &s, 3.0), s = 3.0 * x;
  CVORXNG_Att(&s, &q, &f), f = s + q;
  z.out = CVORXNG_MarkAsOutput(&f);
  z.tape = CVORXNG_Ctl_StopRecording();
}

// y = x + 1; z = pow(b, y); y released; o = z - 1, where o takes y's slot.
// The base b is the constant 0, or (liveBase) a LIVE input without adjoint.
// cut 1 puts a checkpoint between y and the power, 2 between the power and
// y's release.
void recordMinimal(ZeroBase& z, bool liveBase, int cut = 0)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, b = 0.0, y, p, o;
  z.x = CVORXNG_MarkAsInput(&x);
  if (liveBase) z.base = CVORXNG_MarkAsInputNoDiff(&b);
  for (double* v : {&y, &p, &o}) CVORXNG_VarConstructor(v);
  CVORXNG_Atc(&x, &y, 1.0), y = x + 1.0;
  if (cut == 1) CVORXNG_CheckPoint();
  if (liveBase) CVORXNG_Powtt(&b, &y, &p);
  else CVORXNG_Powct(&y, &p, 0.0);
  p = std::pow(b, y);
  if (cut == 2) CVORXNG_CheckPoint();
  CVORXNG_VarDestructor(&y);
  CVORXNG_Stc(&p, &o, 1.0), o = p - 1.0;
  z.out = CVORXNG_MarkAsOutput(&o);
  z.tape = CVORXNG_Ctl_StopRecording();
}

// d out / d x in every lane, with x (and the base) given per lane.
std::vector<double> gradient(const ZeroBase& z, int kind, double (*xs)(int), double (*bs)(int))
{
  testws::Workspace ws(z.tape, kind);
  ws.addKernelTables();
  for (int l = 0; l < ws.W; ++l) {
    ws.setValue(z.x, l, xs(l));
    if (z.base) ws.setValue(z.base, l, bs(l));
  }
  ws.forward();
  ws.beginSeeding();
  ws.seedAll(z.out, 1.0);
  ws.reverse();
  std::vector<double> g;
  for (int l = 0; l < ws.W; ++l) g.push_back(ws.adjoint(z.x, l));
  return g;
}

// The interpreter of every kind, then (unless told otherwise) the kernels of
// every selector, each on a fresh recording.
template <typename Record, typename Check>
void onEveryRoad(Record&& record, Check&& check, bool kernels = true)
{
  for (int kind = 0; kind < 8; ++kind) {
    ZeroBase z;
    record(z);
    ASSERT_NE(z.tape, nullptr);
    check(z, kind, "interpreter of kind " + std::to_string(kind));
  }
  for (const testsel::Selector& k : testsel::hostSelectors()) {
    if (!kernels) break;
    ZeroBase z;
    record(z);
    ASSERT_NE(z.tape, nullptr);
    CVORXNG_Ctl_TapeCompileAll(z.tape, k.selector);
    check(z, k.kind, std::string(k.name));
  }
}

TEST(PowAtAZeroBase, ThreeXPlusAConstantPowerHasTheDerivativeThree)
{
  onEveryRoad(recordThreeX, [](const ZeroBase& z, int kind, const std::string& where) {
    const std::vector<double> g = gradient(z, kind, [](int l) {
      static const double xs[4] = {0.7, -2.0, 1.5, 0.1};
      return xs[l % 4];
    }, nullptr);
    for (size_t l = 0; l < g.size(); ++l) EXPECT_EQ(g[l], 3.0) << where << ", lane " << l;
  });
}

// Also with a checkpoint between the exponent and the power or between
// the power and the exponent's release, after which the exponent's slot is
// never offered again (on the interpreters alone, sparing the kernels'
// builds).
TEST(PowAtAZeroBase, TheExponentsAdjointIsZeroAboveZeroAndMinusInfinityBelow)
{
  for (int cut = 0; cut < 3; ++cut)
    onEveryRoad([cut](ZeroBase& z) { recordMinimal(z, false, cut); },
                [cut](const ZeroBase& z, int kind, const std::string& where) {
                  const std::vector<double> g =
                      gradient(z, kind, [](int l) { return l % 2 ? -1.5 : 1.0; }, nullptr);
                  for (size_t l = 0; l < g.size(); ++l)
                    EXPECT_EQ(g[l], l % 2 ? -kInf : 0.0) << where << ", checkpoint " << cut << ", lane " << l;
                }, cut == 0);
}

TEST(PowAtAZeroBase, ALiveBaseWithoutAdjointThatIsZeroInSomeLanes)
{
  onEveryRoad([](ZeroBase& z) { recordMinimal(z, true); },
              [](const ZeroBase& z, int kind, const std::string& where) {
                const std::vector<double> g = gradient(z, kind, [](int) { return 1.0; },
                                                       [](int l) { return l % 2 ? 0.5 : 0.0; });
                // d/dx 0.5^(x + 1) at x = 1: log(0.5) 0.25; 0^(x + 1) is 0 near x = 1.
                const bool f32 = kind & 1;
                for (size_t l = 0; l < g.size(); ++l) {
                  if (l % 2 == 0) EXPECT_EQ(g[l], 0.0) << where << ", lane " << l;
                  else EXPECT_NEAR(g[l], std::log(0.5) * 0.25, f32 ? 1e-6 : 1e-15) << where << ", lane " << l;
                }
              });
}

}  // namespace
