// Marking client variables (inputs, diff leaves, adjoint taps, outputs, print
// marks, pins, captured values), binding them (assignment, construction,
// destruction) and the active-to-passive warnings the marks raise.
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "api/fixture.h"
#include "support/blocks.h"
#include "support/workspace.h"

using namespace apitest;

namespace {

// Client storage for any kind of variable.
struct Var {
  double d = 1.25;
  int64_t i = 7;
  unsigned char b = 1;
};

enum class Storage { Double, Int, Bool };

void* AddressOf(Var& v, Storage s)
{
  switch (s) {
    case Storage::Double:
      return &v.d;
    case Storage::Int:
      return &v.i;
    case Storage::Bool:
      return &v.b;
  }
  return nullptr;
}

struct InputCase {
  const char* name;
  Storage storage;
  std::function<uint64_t(void*)> mark;
  uint64_t bank;
};

#define D(fn) [](void* p) { return fn(static_cast<double*>(p)); }
#define DL(fn) [](void* p) { return fn(static_cast<double*>(p), nullptr); }

const InputCase kInputs[] = {
    {"MarkAsInput", Storage::Double, D(CVORXNG_MarkAsInput), 7},
    {"MarkAsInputNoDiff", Storage::Double, D(CVORXNG_MarkAsInputNoDiff), 5},
    {"MarkAsInputScalar", Storage::Double, D(CVORXNG_MarkAsInputScalar), 3},
    {"MarkAsInputScalarNoDiff", Storage::Double, D(CVORXNG_MarkAsInputScalarNoDiff), 1},
    {"WithFlags1", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 1); }, 1},
    {"WithFlags3", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 3); }, 3},
    {"WithFlags5", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 5); }, 5},
    {"WithFlags7", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 7); }, 7},
    {"WithFlagsHighBitsIgnored", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 0xF0 | 5); }, 5},
    {"iIntMarkAsInput", Storage::Int,
     [](void* p) { return CVORXNG_iIntMarkAsInput(static_cast<int64_t*>(p)); }, 15},
    {"iIntMarkAsInputScalar", Storage::Int,
     [](void* p) { return CVORXNG_iIntMarkAsInputScalar(static_cast<int64_t*>(p)); }, 11},
    {"BoolMarkAsInput", Storage::Bool,
     [](void* p) { return CVORXNG_BoolMarkAsInput(static_cast<unsigned char*>(p)); }, 13},
    {"BoolMarkAsInputScalar", Storage::Bool,
     [](void* p) { return CVORXNG_BoolMarkAsInputScalar(static_cast<unsigned char*>(p)); }, 9},
    {"MarkAsDiff", Storage::Double, D(CVORXNG_MarkAsDiff), 6},
    {"MarkAsDiffScalar", Storage::Double, D(CVORXNG_MarkAsDiffScalar), 2},
    {"MarkAdjointTapUnbound", Storage::Double, D(CVORXNG_MarkAdjointTap), 6},
    {"MarkAdjointTapScalarUnbound", Storage::Double, D(CVORXNG_MarkAdjointTapScalar), 2},
    // the source-located twins, without a location
    {"MarkAsInput_DBG", Storage::Double, DL(CVORXNG_MarkAsInput_DBG), 7},
    {"MarkAsInputNoDiff_DBG", Storage::Double, DL(CVORXNG_MarkAsInputNoDiff_DBG), 5},
    {"MarkAsInputScalar_DBG", Storage::Double, DL(CVORXNG_MarkAsInputScalar_DBG), 3},
    {"MarkAsInputScalarNoDiff_DBG", Storage::Double, DL(CVORXNG_MarkAsInputScalarNoDiff_DBG), 1},
    {"WithFlags_DBG", Storage::Double,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags_DBG(static_cast<double*>(p), 3, nullptr); },
     3},
    {"MarkAsDiff_DBG", Storage::Double, DL(CVORXNG_MarkAsDiff_DBG), 6},
    {"MarkAsDiffScalar_DBG", Storage::Double, DL(CVORXNG_MarkAsDiffScalar_DBG), 2},
    {"MarkAdjointTap_DBG", Storage::Double, DL(CVORXNG_MarkAdjointTap_DBG), 6},
    {"MarkAdjointTapScalar_DBG", Storage::Double, DL(CVORXNG_MarkAdjointTapScalar_DBG), 2},
    {"iIntMarkAsInput_DBG", Storage::Int,
     [](void* p) { return CVORXNG_iIntMarkAsInput_DBG(static_cast<int64_t*>(p), nullptr); }, 15},
    {"iIntMarkAsInputScalar_DBG", Storage::Int,
     [](void* p) { return CVORXNG_iIntMarkAsInputScalar_DBG(static_cast<int64_t*>(p), nullptr); },
     11},
    {"BoolMarkAsInput_DBG", Storage::Bool,
     [](void* p) { return CVORXNG_BoolMarkAsInput_DBG(static_cast<unsigned char*>(p), nullptr); },
     13},
    {"BoolMarkAsInputScalar_DBG", Storage::Bool,
     [](void* p) {
       return CVORXNG_BoolMarkAsInputScalar_DBG(static_cast<unsigned char*>(p), nullptr);
     },
     9},
};


void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputMarks : public ApiTest, public ::testing::WithParamInterface<InputCase> {};

}  // namespace

TEST_P(InputMarks, FreshSlotOfTheBank)
{
  const InputCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  Var v;
  void* addr = AddressOf(v, c.storage);
  uint64_t w = c.mark(addr);
  EXPECT_EQ(w, W(1, c.bank));
  EXPECT_EQ(BoundTo(addr), w);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(static_cast<unsigned char*>(addr)), int32_t(c.bank & 1));
  EXPECT_EQ(v.d, 1.25);
  EXPECT_EQ(v.i, 7);
  EXPECT_EQ(v.b, 1);

  // Marking the same address again gives a second slot; the address holds it.
  uint64_t again = c.mark(addr);
  EXPECT_EQ(again, W(2, c.bank));
  EXPECT_EQ(BoundTo(addr), again);

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 0u) << "an input has no producing entry";
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, c.bank), 2u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, c.bank + 16), 2u) << "the bank is taken modulo 16";
  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), 3u);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, w), 1u) << "an input's slot is kept";
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, again), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 0u);
}

INSTANTIATE_TEST_SUITE_P(Marks, InputMarks, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return std::string(info.param.name);
                         });

using Marks = ApiTest;

TEST_F(Marks, InputTakesTheCounterNotTheFreeList)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0.0, z = 2.0, u = 0.0;
  CVORXNG_MarkAsInput(&x);    // 0x17
  CVORXNG_Atc(&x, &t, 1.0);   // 0x27
  CVORXNG_VarDestructor(&t);  // 2 goes onto bank 7's free list
  EXPECT_EQ(CVORXNG_MarkAsInput(&z), W(3, 7));
  CVORXNG_Atc(&x, &u, 1.0);  // the free index is still there for results
  EXPECT_EQ(BoundTo(&u), W(2, 7));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
}

TEST_F(Marks, InputReleasesThePreviousBinding)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0.0, u = 0.0;
  CVORXNG_MarkAsInputScalarNoDiff(&x);  // 0x11
  CVORXNG_Atc(&x, &t, 1.0);             // 0x21
  EXPECT_EQ(CVORXNG_MarkAsInputScalarNoDiff(&t), W(3, 1));
  CVORXNG_Atc(&x, &u, 1.0);
  EXPECT_EQ(BoundTo(&u), W(2, 1)) << "t's old slot was released by the mark";
  // An input slot is kept: releasing its address frees nothing.
  CVORXNG_VarDestructor(&x);
  double v = 0.0;
  CVORXNG_Atc(&t, &v, 1.0);
  EXPECT_EQ(BoundTo(&v), W(4, 1));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
}

TEST_F(Marks, EveryMarkReturnsZeroWithoutARecording)
{
  Var v;
  EXPECT_EQ(CVORXNG_MarkAsInput(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputNoDiff(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputScalar(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputScalarNoDiff(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputWithFlags(&v.d, 7), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsInput(&v.i), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsInputScalar(&v.i), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsInput(&v.b), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsInputScalar(&v.b), 0u);
  EXPECT_EQ(CVORXNG_MarkAsDiff(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsDiffScalar(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAdjointTap(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAdjointTapScalar(&v.d), 0u);
  EXPECT_EQ(CVORXNG_MarkAsOutput(&v.d), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsOutput(&v.i), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsOutput(&v.b), 0u);
  EXPECT_EQ(CVORXNG_MarkAsPrint(&v.d, "x"), 0u);
  EXPECT_EQ(CVORXNG_MarkAsPrintWithDbg(&v.d, "x", &v), 0u);
  EXPECT_EQ(CVORXNG_PinVar(&v.d, 3), 0u);
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(W(1, 6), 1.0), 0);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&v.b), 0);
  CVORXNG_Assign(&v.d, &v.i, 0);
  CVORXNG_VarConstructor(&v.d);
  CVORXNG_VarDestructor(&v.d);
  CVORXNG_VarAssignLiteral(&v.d, 3.0, 4.0);
  EXPECT_EQ(v.d, 1.25) << "nothing is written without a recording";
  CVORXNG_VarMaskAssign(&v.d, &v.d, 0, 9.0);
  EXPECT_EQ(v.d, 1.25);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

TEST_F(Marks, NullAddressesAreRefused)
{
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_MarkAsInput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputNoDiff(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputScalar(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputScalarNoDiff(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInputWithFlags(nullptr, 7), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsInput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsInputScalar(nullptr), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsInput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsInputScalar(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsDiff(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsDiffScalar(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAdjointTap(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAdjointTapScalar(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsOutput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_iIntMarkAsOutput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_BoolMarkAsOutput(nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsPrint(nullptr, "x"), 0u);
  EXPECT_EQ(CVORXNG_MarkAsPrintWithDbg(nullptr, "x", nullptr), 0u);
  EXPECT_EQ(CVORXNG_PinVar(nullptr, 3), 0u);
  EXPECT_EQ(CVORXNG_MarkAsInput_DBG(nullptr, nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsDiff_DBG(nullptr, nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAsOutput_DBG(nullptr, nullptr), 0u);
  EXPECT_EQ(CVORXNG_MarkAdjointTap_DBG(nullptr, nullptr), 0u);
  EXPECT_EQ(CVORXNG_PinVar_DBG(nullptr, 1, nullptr), 0u);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(nullptr), 0);
  double x = 1.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Assign(nullptr, &x, 0);
  CVORXNG_Assign(&x, nullptr, 0);
  CVORXNG_Assign(nullptr, nullptr, 1);
  CVORXNG_VarConstructor(nullptr);
  CVORXNG_VarDestructor(nullptr);
  CVORXNG_VarConstructor_DBG(nullptr, nullptr);
  CVORXNG_VarMaskAssign(nullptr, &x, 0, 0.0);
  CVORXNG_VarMaskAssign(&x, nullptr, 1, 0.0);
  CVORXNG_VarAssignLiteral(nullptr, 1.0, 2.0);
  unsigned char result = 9;
  CVORXNG_BoolExtractPassive(nullptr, "f", 1, 1, &result);
  EXPECT_EQ(result, 9);
  EXPECT_EQ(BoundTo(&x), W(1, 7)) << "the refused calls left the binding alone";
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(tape.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMarkCount(tape.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(tape.get()), 0u);
}

// ---------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------

using OutputMarks = ApiTest;

TEST_F(OutputMarks, UnboundVariablesAreConstantOutputs)
{
  CVORXNG_Ctl_StartRecording();
  double d = 2.5;
  int64_t i = -3;
  unsigned char two = 2, zero = 0;
  uint64_t od = CVORXNG_MarkAsOutput(&d);
  uint64_t oi = CVORXNG_iIntMarkAsOutput(&i);
  uint64_t ob = CVORXNG_BoolMarkAsOutput(&two);
  uint64_t oz = CVORXNG_BoolMarkAsOutput_DBG(&zero, nullptr);
  uint64_t again = CVORXNG_MarkAsOutput(&d);
  EXPECT_EQ(BoundTo(&d), 0u) << "a constant output stays passive";
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  for (uint64_t o : {od, oi, ob, oz}) EXPECT_EQ(BankOf(o), 0u);
  EXPECT_EQ(ConstantBits(t, od), Bits(2.5));
  EXPECT_EQ(ConstantBits(t, oi), uint64_t(int64_t(-3))) << "an integer's own bit pattern";
  EXPECT_EQ(ConstantBits(t, ob), Bits(1.0)) << "a bool that is not 0 is 1.0";
  EXPECT_EQ(ConstantBits(t, oz), Bits(0.0));
  EXPECT_EQ(again, od);
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 4u) << "the same constant is an output once";
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 0), od);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 1), oi);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 2), ob);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 3), oz);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 4), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 0u);
}

TEST_F(OutputMarks, BoundVariablesInMarkingOrderOnce)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 0.0, z = 0.0;
  int64_t n = 4;
  unsigned char flag = 1;
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Mtc(&x, &y, 2.0);
  CVORXNG_Nt(&y, &z);
  uint64_t wn = CVORXNG_iIntMarkAsInputScalar(&n);
  uint64_t wb = CVORXNG_BoolMarkAsInput(&flag);
  uint64_t wz = BoundTo(&z);
  EXPECT_EQ(CVORXNG_MarkAsOutput(&z), wz);
  EXPECT_EQ(CVORXNG_MarkAsOutput_DBG(&x, nullptr), wx);
  EXPECT_EQ(CVORXNG_MarkAsOutput(&z), wz);
  EXPECT_EQ(CVORXNG_iIntMarkAsOutput(&n), wn);
  EXPECT_EQ(CVORXNG_BoolMarkAsOutput(&flag), wb);
  EXPECT_EQ(CVORXNG_iIntMarkAsOutput_DBG(&n, nullptr), wn);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 4u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 0), wz);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 1), wx);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 2), wn);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(t, 3), wb);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, wz), 1u) << "an output's slot is kept";
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, BoundTo(&y)), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 2u) << "no copy for slots that were not recycled";
}

TEST_F(OutputMarks, RecycledFrozenSlotIsCopiedFirst)
{
  CVORXNG_Ctl_StartRecording();
  double f = 1.0, t = 0.0, u = 0.0, later = 0.0;
  CVORXNG_MarkAsDiff(&f);    // 0x16
  CVORXNG_Atc(&f, &t, 1.0);  // 0x26
  CVORXNG_VarDestructor(&t);
  CVORXNG_Atc(&f, &u, 2.0);  // 0x26 again, from the free list
  ASSERT_EQ(BoundTo(&u), W(2, 6));
  uint64_t out = CVORXNG_MarkAsOutput(&u);
  EXPECT_EQ(out, W(3, 6)) << "a fresh slot of the same bank";
  EXPECT_EQ(BoundTo(&u), out) << "the variable now names the copy";
  // The copy is never released, and the recycled slot was given back.
  CVORXNG_VarDestructor(&u);
  CVORXNG_Atc(&f, &later, 3.0);
  EXPECT_EQ(BoundTo(&later), W(2, 6));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2].opcode, CVORXNG_Op_CopyT);
  EXPECT_EQ(e[2].operandCount, 1);
  EXPECT_EQ(e[2].result, out);
  EXPECT_EQ(e[2].a, W(2, 6));
  EXPECT_EQ(e[2].b, 0u);
  ASSERT_EQ(CVORXNG_Ctl_TapeOutputCount(tape.get()), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputAt(tape.get(), 0), out);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), out), 1u);
}

namespace {

// What slot recycling changes for an output mark on a frozen value: with
// recycling on, b = exp(x) takes the slot a dead sin(x) left, so marking
// c = b as an output copies the slot first and rebinds c; with it off, c
// keeps b's slot. The copy entry makes the reverse sum b's adjoint in
// another order (the seed of c and z's contribution first, then w's), and a
// second mark, of b, copies again: two outputs where the recording without
// recycling has one. As first reported, w = cbrt(b) and the last output is
// z + w; here w = b + 0.5 and z and w are outputs of their own, so that the
// rules' arithmetic is exact and the two orders can be written out.
struct FrozenOutputProgram {
  TapePtr tape;
  uint64_t x = 0, b = 0, c = 0, second = 0, z = 0, w = 0;
  FrozenOutputProgram(bool recycle, bool markB, bool asReported = false)
  {
    StartWith({{CVORXNG_RecOpt_DisableSlotRecycling, recycle ? 0u : 1u}});
    static double vx, a, vb, vc, vz, vw;
    vx = 0.3;
    x = CVORXNG_MarkAsDiff(&vx);
    CVORXNG_VarConstructor(&a);
    CVORXNG_Sint(&vx, &a);
    a = std::sin(vx);
    CVORXNG_VarDestructor(&a);
    CVORXNG_VarConstructor(&vb);
    CVORXNG_Et(&vx, &vb);
    vb = std::exp(vx);
    b = BoundTo(&vb);
    CVORXNG_VarConstructor(&vc);
    CVORXNG_Assign(&vb, &vc, 0);
    vc = vb;
    c = CVORXNG_MarkAsOutput(&vc);
    if (markB) second = CVORXNG_MarkAsOutput(&vb);
    CVORXNG_Mtc(&vc, &vz, 1.0);
    vz = vc * 1.0;
    if (asReported) {
      static double sum;
      CVORXNG_Cbrtt(&vb, &vw);
      vw = std::cbrt(vb);
      CVORXNG_Att(&vz, &vw, &sum);
      sum = vz + vw;
      z = CVORXNG_MarkAsOutput(&sum);
    } else {
      CVORXNG_Atc(&vb, &vw, 0.5);
      vw = vb + 0.5;
      z = CVORXNG_MarkAsOutput(&vz);
      w = CVORXNG_MarkAsOutput(&vw);
    }
    CVORXNG_VarDestructor(&vb);
    CVORXNG_VarDestructor(&vc);
    tape.reset(CVORXNG_Ctl_StopRecording());
  }
};

// x's adjoint after seeding each (word, seed) on the scalar interpreter.
double diffOfX(const FrozenOutputProgram& p, std::initializer_list<std::pair<uint64_t, double>> seeds, double* e)
{
  testws::Workspace ws(p.tape.get(), CVORXNG_WS_ScalarF64);
  // The frozen bank holds the tape's plane, where the workspace's reads find it.
  const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(p.tape.get(), 6);
  std::memcpy(ws.vStore[6].data(), plane, 8 * CVORXNG_Ctl_TapeFrozenValueCount(p.tape.get(), 6));
  ws.forward();
  ws.beginSeeding();
  for (const auto& s : seeds) ws.seed(s.first, 0, s.second);
  ws.reverse();
  *e = ws.value(p.b);
  return ws.adjoint(p.x);
}

}  // namespace

TEST_F(OutputMarks, RecyclingCopiesAFrozenOutputAndSumsItsAdjointInAnotherOrder)
{
  const double s1 = 0.1, s2 = 0.2, s3 = -0.4;
  FrozenOutputProgram on(true, false), off(false, false);
  ASSERT_TRUE(on.tape && off.tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(on.tape.get()), 5u) << "sin, exp, the copy, z, w";
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(off.tape.get()), 4u);
  EXPECT_EQ(on.b, W(2, 6)) << "b took the slot sin(x) left";
  EXPECT_NE(on.c, on.b) << "c names a copy of b";
  EXPECT_EQ(off.c, off.b) << "without recycling c keeps b's slot";
  double e = 0.0, eOff = 0.0;
  const double gotOn = diffOfX(on, {{on.c, s1}, {on.z, s2}, {on.w, s3}}, &e);
  const double gotOff = diffOfX(off, {{off.c, s1}, {off.z, s2}, {off.w, s3}}, &eOff);
  ASSERT_EQ(e, eOff);
  // Tape order backwards: w's rule, then z's, then (recycling on) the copy's.
  EXPECT_EQ(Bits(gotOn), Bits((s3 + (s1 + s2)) * e));
  EXPECT_EQ(Bits(gotOff), Bits(((s1 + s3) + s2) * e));
  EXPECT_NE(Bits(gotOn), Bits(gotOff)) << "these seeds round the two orders apart";
  FrozenOutputProgram reportedOn(true, false, true), reportedOff(false, false, true);
  ASSERT_TRUE(reportedOn.tape && reportedOff.tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(reportedOn.tape.get()), 6u) << "sin, exp, the copy, z, cbrt, the sum";
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(reportedOff.tape.get()), 5u);

  FrozenOutputProgram twiceOn(true, true), twiceOff(false, true);
  ASSERT_TRUE(twiceOn.tape && twiceOff.tape);
  EXPECT_NE(twiceOn.second, twiceOn.c) << "b's mark copies its slot again";
  EXPECT_EQ(twiceOff.second, twiceOff.c) << "one slot, one output";
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(twiceOn.tape.get()), 4u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(twiceOff.tape.get()), 3u);
  // Seeding each output: both copies count with recycling on, the one slot once without.
  EXPECT_EQ(diffOfX(twiceOn, {{twiceOn.c, 1.0}, {twiceOn.second, 1.0}}, &e), 2.0 * e);
  EXPECT_EQ(diffOfX(twiceOff, {{twiceOff.c, 1.0}, {twiceOff.second, 1.0}}, &e), e);
}

TEST_F(OutputMarks, FrozenOutputKeepsItsValue)
{
  CVORXNG_Ctl_StartRecording();
  double f = 1.5, t = 0.0;
  uint64_t wf = CVORXNG_MarkAsDiffScalar(&f);
  CVORXNG_Mtc(&f, &t, 2.0);
  t = 3.0;
  uint64_t wt = CVORXNG_MarkAsOutput(&t);
  EXPECT_EQ(wt, W(2, 2)) << "not recycled: no copy";
  t = 4.0;
  EXPECT_EQ(CVORXNG_MarkAsOutput(&t), wt);
  EXPECT_EQ(CVORXNG_MarkAsOutput(&f), wf);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(tape.get(), 2);
  ASSERT_NE(plane, nullptr);
  ASSERT_GE(CVORXNG_Ctl_TapeFrozenValueCount(tape.get(), 2), 3u);
  EXPECT_EQ(plane[2], 3.0) << "the value when first marked";
  EXPECT_EQ(plane[1], 1.5);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(tape.get()), 2u);
}

TEST_F(OutputMarks, RecycledLiveSlotIsNotCopied)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0.0, u = 0.0;
  CVORXNG_MarkAsInputNoDiff(&x);  // 0x15
  CVORXNG_Atc(&x, &t, 1.0);       // 0x25
  CVORXNG_VarDestructor(&t);
  CVORXNG_Atc(&x, &u, 2.0);  // 0x25 again
  EXPECT_EQ(CVORXNG_MarkAsOutput(&u), W(2, 5));
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 2u);
}

// ---------------------------------------------------------------------------
// Adjoint taps
// ---------------------------------------------------------------------------

namespace {

enum class Prior { Unbound, Bank1, Bank3, Bank5, Bank7, Bank2, Bank6, Int11 };

struct TapCase {
  const char* name;
  Prior prior;
  bool scalar;
  // Expected: the returned word's bank (0 for a refusal), whether a CopyT
  // entry and a tap were recorded, and the error code afterwards.
  uint64_t bank;
  bool copied;
  int32_t error;
};

const TapCase kTaps[] = {
    {"LiveLaneVariable", Prior::Bank5, false, 7, true, 0},
    {"LiveLaneDiffVariable", Prior::Bank7, false, 7, true, 0},
    {"LiveScalarVariable", Prior::Bank1, false, 3, true, 0},
    {"LiveScalarDiffVariable", Prior::Bank3, false, 3, true, 0},
    {"FrozenVariableBecomesLeaf", Prior::Bank6, false, 6, false, 0},
    {"IntegerBecomesLeaf", Prior::Int11, false, 6, false, 0},
    {"UnboundBecomesLeaf", Prior::Unbound, false, 6, false, 0},
    {"ScalarOfLiveScalar", Prior::Bank1, true, 3, true, 0},
    {"ScalarOfLiveScalarDiff", Prior::Bank3, true, 3, true, 0},
    {"ScalarRefusedOnLane", Prior::Bank5, true, 0, false, CVORXNG_Err_LaneTap},
    {"ScalarRefusedOnLaneDiff", Prior::Bank7, true, 0, false, CVORXNG_Err_LaneTap},
    {"ScalarRefusedOnFrozenLane", Prior::Bank6, true, 0, false, CVORXNG_Err_LaneTap},
    {"ScalarOfFrozenScalarBecomesLeaf", Prior::Bank2, true, 2, false, 0},
    {"ScalarOfIntegerBecomesLeaf", Prior::Int11, true, 2, false, 0},
    {"ScalarOfUnboundBecomesLeaf", Prior::Unbound, true, 2, false, 0},
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class AdjointTaps : public ApiTest, public ::testing::WithParamInterface<TapCase> {};

// Binds v to an intermediate (not an input) of the bank.
uint64_t Prepare(Prior p, double* leaf, double* v)
{
  switch (p) {
    case Prior::Unbound:
      return 0;
    case Prior::Bank1:
      CVORXNG_MarkAsInputScalarNoDiff(leaf);
      break;
    case Prior::Bank3:
      CVORXNG_MarkAsInputScalar(leaf);
      break;
    case Prior::Bank5:
      CVORXNG_MarkAsInputNoDiff(leaf);
      break;
    case Prior::Bank7:
      CVORXNG_MarkAsInput(leaf);
      break;
    case Prior::Bank2:
      CVORXNG_MarkAsDiffScalar(leaf);
      break;
    case Prior::Bank6:
      CVORXNG_MarkAsDiff(leaf);
      break;
    case Prior::Int11:
      return CVORXNG_iIntMarkAsInputScalar(reinterpret_cast<int64_t*>(v));
  }
  CVORXNG_Mtc(leaf, v, 2.0);
  return BoundTo(v);
}

}  // namespace

TEST_P(AdjointTaps, BankEntryAndTapList)
{
  const TapCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double leaf = 3.0, v = 4.0;
  uint64_t before = Prepare(c.prior, &leaf, &v);
  uint64_t entriesBefore = c.prior == Prior::Unbound || c.prior == Prior::Int11 ? 0 : 1;
  uint64_t tap = c.scalar ? CVORXNG_MarkAdjointTapScalar(&v) : CVORXNG_MarkAdjointTap(&v);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), c.error);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1) << "a refused tap does not fail the recording";
  if (c.bank == 0) {
    EXPECT_EQ(tap, 0u);
    EXPECT_EQ(BoundTo(&v), before) << "a refused tap leaves the binding alone";
  } else {
    EXPECT_EQ(BankOf(tap), c.bank);
    EXPECT_NE(tap, before);
    EXPECT_EQ(BoundTo(&v), tap);
  }
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(t);
  ASSERT_EQ(e.size(), entriesBefore + (c.copied ? 1 : 0));
  if (c.copied) {
    EXPECT_EQ(e.back().opcode, CVORXNG_Op_CopyT);
    EXPECT_EQ(e.back().result, tap);
    EXPECT_EQ(e.back().a, before);
    EXPECT_EQ(e.back().b, 0u);
    ASSERT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 1u);
    EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapAt(t, 0), tap);
    EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapAt(t, 1), 0u);
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, before), 1u) << "the tapped value is kept";
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, tap), 1u);
  } else {
    EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u) << "a fresh leaf is no tap";
  }
  if (c.bank != 0 && !c.copied) {
    EXPECT_EQ(IndexOf(tap), CVORXNG_Ctl_TapeBankCount(t, c.bank));
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, AdjointTaps, ::testing::ValuesIn(kTaps),
                         [](const ::testing::TestParamInfo<TapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(AdjointTaps, LaterOperationsReadTheTap)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 0.0, z = 0.0;
  CVORXNG_MarkAsInputNoDiff(&x);  // 0x15
  CVORXNG_Mtc(&x, &y, 2.0);       // 0x25
  uint64_t tap = CVORXNG_MarkAdjointTap(&y);
  ASSERT_EQ(tap, W(1, 7));
  CVORXNG_Atc(&y, &z, 1.0);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].a, tap);
  EXPECT_EQ(e[2].result, W(2, 7)) << "the tap's bank carries the adjoint onwards";
}

// ---------------------------------------------------------------------------
// Print marks
// ---------------------------------------------------------------------------

namespace {

struct PrintMark {
  uint64_t index, label, debug, from, to;
};

PrintMark GetMark(const CVORXNG_Tape* t, uint64_t i)
{
  uint64_t out[5] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMark(t, i, out), 1);
  return PrintMark{out[0], out[1], out[2], out[3], out[4]};
}

uint64_t Ptr(const void* p) { return reinterpret_cast<uint64_t>(p); }

}  // namespace

using PrintMarks = ApiTest;

TEST_F(PrintMarks, RangeOfTheMarkedValue)
{
  static const char kT[] = "t", kX[] = "x", kU[] = "u";
  int debugRecord = 0;
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0.0, u = 0.0, v = 0.0, p = 5.0;
  uint64_t wx = CVORXNG_MarkAsInputScalar(&x);  // created at 0
  CVORXNG_Mtc(&x, &t, 2.0);                     // entry 0: t
  uint64_t wt = BoundTo(&t);
  EXPECT_EQ(CVORXNG_MarkAsPrint(&t, kT), wt);
  CVORXNG_Atc(&t, &u, 1.0);  // entry 1: u
  EXPECT_EQ(CVORXNG_MarkAsPrintWithDbg(&u, kU, &debugRecord), BoundTo(&u));
  CVORXNG_VarDestructor(&t);  // t's last reference goes at byte 32
  CVORXNG_Mtc(&x, &v, 3.0);   // entry 2 recycles t's slot
  EXPECT_EQ(BoundTo(&v), wt);
  EXPECT_EQ(CVORXNG_MarkAsPrint_DBG(&x, kX, nullptr), wx);
  EXPECT_EQ(CVORXNG_MarkAsPrint(&p, "passive"), 0u) << "an unbound address gets no mark";
  EXPECT_EQ(CVORXNG_MarkAsPrintWithDbg_DBG(&p, "passive", &debugRecord, nullptr), 0u);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* tp = tape.get();
  ASSERT_EQ(CVORXNG_Ctl_GetPrintMarkCount(tp), 3u);
  PrintMark mt = GetMark(tp, 0), mu = GetMark(tp, 1), mx = GetMark(tp, 2);
  EXPECT_EQ(mt.index, IndexOf(wt)) << "the slot index, not the slot word";
  EXPECT_EQ(mt.label, Ptr(kT));
  EXPECT_EQ(mt.debug, 0u);
  EXPECT_EQ(mt.from, 0u);
  EXPECT_EQ(mt.to, 32u) << "closed when the last reference went";
  EXPECT_EQ(mu.index, 3u);
  EXPECT_EQ(mu.label, Ptr(kU));
  EXPECT_EQ(mu.debug, Ptr(&debugRecord));
  EXPECT_EQ(mu.from, 16u);
  EXPECT_EQ(mu.to, 48u) << "still alive at the stop: closed at the end of the tape";
  EXPECT_EQ(mx.index, 1u);
  EXPECT_EQ(mx.label, Ptr(kX));
  EXPECT_EQ(mx.from, 0u);
  EXPECT_EQ(mx.to, 48u) << "a kept slot's mark is closed only at sealing";

  uint64_t out[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMark(tp, 3, out), 0);
  EXPECT_EQ(out[0], 1u) << "nothing written on refusal";
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMark(tp, 0, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Pins
// ---------------------------------------------------------------------------

namespace {

struct PinCase {
  const char* name;
  Prior prior;
  uint32_t mode;
  uint64_t bank;   // expected bank after the pin; 0 when the variable stays unbound
  bool copied;     // a CopyT widened the variable
  bool priorKept;  // the copy keeps the pinned value's record-time value
};

const PinCase kPins[] = {
    {"ModeZeroChangesNothing", Prior::Bank6, 0, 6, false, false},
    {"ModeFourIsModeZero", Prior::Bank6, 4, 6, false, false},
    {"ModeZeroOnUnbound", Prior::Unbound, 0, 0, false, false},
    {"LiveOnFrozenLane", Prior::Bank6, 1, 7, true, true},
    {"LiveOnFrozenScalar", Prior::Bank2, 1, 7, true, true},
    {"LiveOnScalarLive", Prior::Bank1, 1, 5, true, false},
    {"DiffOnScalarLive", Prior::Bank1, 2, 7, true, false},
    {"BothOnScalarDiff", Prior::Bank3, 3, 7, true, false},
    {"AlreadyLaneLive", Prior::Bank5, 1, 5, false, false},
    {"AlreadyEverything", Prior::Bank7, 3, 7, false, false},
    {"DiffOnUnbound", Prior::Unbound, 2, 6, false, false},
    {"LiveOnUnbound", Prior::Unbound, 1, 5, false, false},
    {"BothOnUnbound", Prior::Unbound, 3, 7, false, false},
    {"DiffOnIntegerIsIgnored", Prior::Int11, 2, 11, false, false},
    {"LiveOnIntegerWidensToLane", Prior::Int11, 3, 15, true, true},
};

void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class Pins : public ApiTest, public ::testing::WithParamInterface<PinCase> {};

}  // namespace

TEST_P(Pins, BankAfterThePin)
{
  const PinCase& c = GetParam();
  CVORXNG_Ctl_StartRecording();
  double leaf = 3.0, v = 4.0;
  uint64_t before = Prepare(c.prior, &leaf, &v);
  uint64_t pinned = CVORXNG_PinVar(&v, c.mode);
  EXPECT_EQ(BankOf(pinned), c.bank);
  EXPECT_EQ(BoundTo(&v), pinned);
  if (!c.copied && c.prior != Prior::Unbound) {
    EXPECT_EQ(pinned, before);
  }
  if (c.copied) {
    EXPECT_NE(pinned, before);
  }
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(t);
  size_t prepared = (c.prior == Prior::Unbound || c.prior == Prior::Int11) ? 0 : 1;
  ASSERT_EQ(e.size(), prepared + (c.copied ? 1 : 0));
  if (c.copied) {
    EXPECT_EQ(e.back().opcode, CVORXNG_Op_CopyT);
    EXPECT_EQ(e.back().result, pinned);
    EXPECT_EQ(e.back().a, before);
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, before), c.priorKept ? 1u : 0u);
  }
  if (pinned && (c.mode & 3)) {
    EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(t, pinned), 1u);
  }
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u);
}

INSTANTIATE_TEST_SUITE_P(Marks, Pins, ::testing::ValuesIn(kPins),
                         [](const ::testing::TestParamInfo<PinCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Pins, UnboundPinTakesAFreshSlotWhenRecycling)
{
  for (int recycle = 0; recycle < 2; ++recycle) {
    StartWith({{CVORXNG_RecOpt_DisableSlotRecycling, uint64_t(1 - recycle)}});
    double x = 1.0, t = 0.0, u = 0.0;
    CVORXNG_MarkAsInput(&x);   // 0x17
    CVORXNG_Atc(&x, &t, 1.0);  // 0x27, its producer stays on the tape
    CVORXNG_VarDestructor(&t);
    EXPECT_EQ(CVORXNG_PinVar(&u, 3), W(3, 7)) << "recycling " << recycle;
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u) << "a pinned leaf has no entry";
  }
}

TEST_F(Pins, BoolPinCopiesIntoTheLaneBank)
{
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1;
  uint64_t wb = CVORXNG_BoolMarkAsInputScalar(&b);  // bank 9
  EXPECT_EQ(CVORXNG_PinVar(reinterpret_cast<double*>(&b), 2), wb) << "DIFF means nothing to a bool";
  uint64_t pinned = CVORXNG_PinVar_DBG(reinterpret_cast<double*>(&b), 1, nullptr);
  EXPECT_EQ(BankOf(pinned), 13u);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].opcode, CVORXNG_Op_CopyT);
  EXPECT_EQ(e[0].a, wb);
  EXPECT_EQ(e[0].result, pinned);
}

// ---------------------------------------------------------------------------
// New leaves and the slots of freed temporaries
//
// A leaf has no producing entry, so it must not take the slot of a freed
// temporary whose producer is still on the tape: at replay the producer would
// overwrite the leaf's value and take its adjoint. Every call that makes a
// leaf on an unbound address (or a handle) is run after a temporary of the
// leaf's own bank has been freed, with recycling on and off, with and without
// a block around the recording, and replayed on the whole-tape road and on
// the block road.
// ---------------------------------------------------------------------------

namespace {

enum class LeafType { Double, Int, Bool, Handle };

struct LeafCall {
  const char* name;
  LeafType type;
  uint32_t bank;  // the leaf's bank, and the bank of the freed temporary
  std::function<uint64_t(void*)> make;
};

#define LH(fn) [](void* p) { return fn(static_cast<uint64_t*>(p)); }
#define LI(fn) [](void* p) { return fn(static_cast<int64_t*>(p)); }
#define LB(fn) [](void* p) { return fn(static_cast<unsigned char*>(p)); }

const LeafCall kLeafCalls[] = {
    {"PinVarLive", LeafType::Double, 5, [](void* p) { return CVORXNG_PinVar(static_cast<double*>(p), 1); }},
    {"PinVarDiff", LeafType::Double, 6, [](void* p) { return CVORXNG_PinVar(static_cast<double*>(p), 2); }},
    {"PinVarBoth", LeafType::Double, 7, [](void* p) { return CVORXNG_PinVar(static_cast<double*>(p), 3); }},
    {"PinVar_DBG", LeafType::Double, 7,
     [](void* p) { return CVORXNG_PinVar_DBG(static_cast<double*>(p), 3, nullptr); }},
    {"MarkAsInput", LeafType::Double, 7, D(CVORXNG_MarkAsInput)},
    {"MarkAsInputNoDiff", LeafType::Double, 5, D(CVORXNG_MarkAsInputNoDiff)},
    {"MarkAsInputScalar", LeafType::Double, 3, D(CVORXNG_MarkAsInputScalar)},
    {"MarkAsInputScalarNoDiff", LeafType::Double, 1, D(CVORXNG_MarkAsInputScalarNoDiff)},
    {"MarkAsInputWithFlags", LeafType::Double, 7,
     [](void* p) { return CVORXNG_MarkAsInputWithFlags(static_cast<double*>(p), 7); }},
    {"MarkAsInput_DBG", LeafType::Double, 7, DL(CVORXNG_MarkAsInput_DBG)},
    {"MarkAsDiff", LeafType::Double, 6, D(CVORXNG_MarkAsDiff)},
    {"MarkAsDiffScalar", LeafType::Double, 2, D(CVORXNG_MarkAsDiffScalar)},
    {"MarkAdjointTap", LeafType::Double, 6, D(CVORXNG_MarkAdjointTap)},
    {"MarkAdjointTapScalar", LeafType::Double, 2, D(CVORXNG_MarkAdjointTapScalar)},
    {"MarkAdjointTap_DBG", LeafType::Double, 6, DL(CVORXNG_MarkAdjointTap_DBG)},
    {"iIntMarkAsInput", LeafType::Int, 15, LI(CVORXNG_iIntMarkAsInput)},
    {"iIntMarkAsInputScalar", LeafType::Int, 11, LI(CVORXNG_iIntMarkAsInputScalar)},
    {"BoolMarkAsInput", LeafType::Bool, 13, LB(CVORXNG_BoolMarkAsInput)},
    {"BoolMarkAsInputScalar", LeafType::Bool, 9, LB(CVORXNG_BoolMarkAsInputScalar)},
    {"G_MarkAsInput", LeafType::Handle, 7, LH(CVORXNG_G_MarkAsInput)},
    {"G_MarkAsInputScalarNoDiff", LeafType::Handle, 1, LH(CVORXNG_G_MarkAsInputScalarNoDiff)},
    {"G_MarkAsInputWithFlags", LeafType::Handle, 5,
     [](void* p) { return CVORXNG_G_MarkAsInputWithFlags(static_cast<uint64_t*>(p), 5); }},
    {"G_MarkAsDiff", LeafType::Handle, 6, LH(CVORXNG_G_MarkAsDiff)},
    {"G_MarkAsDiffScalar", LeafType::Handle, 2, LH(CVORXNG_G_MarkAsDiffScalar)},
};

#undef D
#undef DL
#undef LH
#undef LI
#undef LB

void PrintTo(const LeafCall& c, std::ostream* os) { *os << c.name; }

// One recording: the source x of the leaf's bank, the temporary s = f(x)
// freed again, then the leaf, marked as an output.
struct FreedTemporary {
  TapePtr tape;
  uint64_t x = 0, freed = 0, leaf = 0, out = 0;

  FreedTemporary(const LeafCall& c, bool recycle, bool block)
  {
    StartWith({{CVORXNG_RecOpt_DisableSlotRecycling, recycle ? 0u : 1u}});
    int64_t b = block ? CVORXNG_Ctl_CBOpen("body", nullptr) : -1;
    static double dx, ds, dleaf;
    static int64_t ix, is, ileaf;
    static unsigned char bx, bs, bleaf;
    static uint64_t hleaf;
    switch (c.bank) {
      case 9:
      case 13:
        bx = 1;
        x = c.bank == 13 ? CVORXNG_BoolMarkAsInput(&bx) : CVORXNG_BoolMarkAsInputScalar(&bx);
        CVORXNG_BoolNot(&bx, &bs);
        bs = 0;
        freed = BoundTo(&bs);
        CVORXNG_BoolDestructor(&bs);
        break;
      case 11:
      case 15:
        ix = 3;
        x = c.bank == 15 ? CVORXNG_iIntMarkAsInput(&ix) : CVORXNG_iIntMarkAsInputScalar(&ix);
        CVORXNG_iIntAtt(&ix, &ix, &is);
        is = 6;
        freed = BoundTo(&is);
        CVORXNG_iIntDestructor(&is);
        break;
      default:
        dx = 0.3;
        x = (c.bank & 1) ? CVORXNG_MarkAsInputWithFlags(&dx, c.bank)
                         : (c.bank & 4) ? CVORXNG_MarkAsDiff(&dx) : CVORXNG_MarkAsDiffScalar(&dx);
        CVORXNG_Sinht(&dx, &ds);
        ds = std::sinh(dx);
        freed = BoundTo(&ds);
        CVORXNG_VarDestructor(&ds);
        break;
    }
    switch (c.type) {
      case LeafType::Double:
        dleaf = 2.0;
        leaf = c.make(&dleaf);
        out = CVORXNG_MarkAsOutput(&dleaf);
        break;
      case LeafType::Int:
        ileaf = 4;
        leaf = c.make(&ileaf);
        out = CVORXNG_iIntMarkAsOutput(&ileaf);
        break;
      case LeafType::Bool:
        bleaf = 1;
        leaf = c.make(&bleaf);
        out = CVORXNG_BoolMarkAsOutput(&bleaf);
        break;
      case LeafType::Handle:
        hleaf = 0;
        leaf = c.make(&hleaf);
        out = CVORXNG_G_MarkAsOutput(&hleaf, 2.0);
        CVORXNG_VarGDestructor(hleaf);
        break;
    }
    if (block) CVORXNG_Ctl_CBClose(b);
    tape = StopTape();
  }
};

class LeafOnFreedSlot : public ApiTest, public ::testing::WithParamInterface<LeafCall> {};

}  // namespace

TEST_P(LeafOnFreedSlot, TheLeafKeepsItsValueAndAdjoint)
{
  const LeafCall& c = GetParam();
  for (int recycle = 0; recycle < 2; ++recycle)
    for (int block = 0; block < 2; ++block)
      for (int road = 0; road < 2; ++road) {
        const std::string where = std::string(recycle ? "recycling" : "no recycling") +
                                  (block ? ", in a block" : "") +
                                  (road ? ", block road" : ", whole-tape road");
        FreedTemporary r(c, recycle, block);
        ASSERT_TRUE(r.tape) << where;
        ASSERT_EQ(BankOf(r.freed), c.bank) << where;
        ASSERT_EQ(BankOf(r.leaf), c.bank) << where;
        EXPECT_NE(r.leaf, r.freed) << where << ": the leaf took the freed temporary's slot";

        testws::Workspace ws(r.tape.get(), CVORXNG_WS_ScalarF64);
        testblocks::Exec exec(r.tape.get());
        const bool live = (c.bank & 1) != 0, diff = (c.bank & 10) == 2;
        // The record-time values differ from these: a producer that wrote the
        // leaf's cell shows.
        if (c.type == LeafType::Bool) {
          ws.setValue(r.x, 0, 1.0);
          ws.setValue(r.leaf, 0, 1.0);
        } else if (c.type == LeafType::Int) {
          ws.setInt(r.x, 0, 3);
          ws.setInt(r.leaf, 0, 40);
        } else {
          ws.setValue(r.x, 0, 0.3);
          if (live) ws.setValue(r.leaf, 0, 5.0);
        }
        road ? exec.forward(ws) : ws.forward();
        if (live) {
          if (c.type == LeafType::Bool) EXPECT_EQ(ws.value(r.out, 0), 1.0) << where;
          else if (c.type == LeafType::Int) EXPECT_EQ(ws.intValue(r.out, 0), 40) << where;
          else EXPECT_EQ(ws.value(r.out, 0), 5.0) << where;
        }
        if (!diff) continue;
        ws.beginSeeding();
        ws.seedAll(r.out, 1.0);
        road ? exec.reverse(ws) : ws.reverse();
        EXPECT_EQ(ws.adjoint(r.leaf, 0), 1.0) << where;
        EXPECT_EQ(ws.adjoint(r.x, 0), 0.0) << where << ": the leaf's adjoint reached the temporary's source";
      }
}

INSTANTIATE_TEST_SUITE_P(Marks, LeafOnFreedSlot, ::testing::ValuesIn(kLeafCalls),
                         [](const ::testing::TestParamInfo<LeafCall>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Captured frozen values
// ---------------------------------------------------------------------------

using CapturedValues = ApiTest;

TEST_F(CapturedValues, OnlyExistingFrozenSlots)
{
  CVORXNG_Ctl_StartRecording();
  double f = 1.0, g = 2.0, t = 0.0, live = 0.0;
  uint64_t wf = CVORXNG_MarkAsDiff(&f);        // 0x16
  uint64_t wg = CVORXNG_MarkAsDiffScalar(&g);  // 0x12
  uint64_t wl = CVORXNG_MarkAsInput(&live);    // 0x17
  CVORXNG_Mtc(&f, &t, 3.0);                    // 0x26, not kept
  uint64_t wt = BoundTo(&t);
  ASSERT_EQ(wt, W(2, 6));
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wt, 6.0), 1);
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wt, 7.0), 1) << "stored before: still 1";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wf, 1.0), 1);
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wg, 2.0), 1);
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wl, 1.0), 0) << "bank 7 is not frozen";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(W(3, 6), 1.0), 0) << "not taken yet";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(W(2, 2), 1.0), 0) << "not taken yet";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(W(1, 0), 1.0), 0) << "a constant";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(W(1, 10), 1.0), 0) << "an integer bank";
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(0, 1.0), 0);
  double untouched = 0.0;
  CVORXNG_Mtc(&f, &untouched, 4.0);  // 0x36, never captured
  CVORXNG_Ctl_PauseRecording();
  EXPECT_EQ(CVORXNG_Ctl_CaptureFrozenValue(wf, 1.0), 0) << "not while paused";
  CVORXNG_Ctl_ResumeRecording();
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), wt), 1u) << "a captured slot is kept";
  const double* plane6 = CVORXNG_Ctl_TapeFrozenValuePlane(tape.get(), 6);
  const double* plane2 = CVORXNG_Ctl_TapeFrozenValuePlane(tape.get(), 2);
  ASSERT_NE(plane6, nullptr);
  ASSERT_NE(plane2, nullptr);
  ASSERT_GE(CVORXNG_Ctl_TapeFrozenValueCount(tape.get(), 6), 3u);
  ASSERT_GE(CVORXNG_Ctl_TapeFrozenValueCount(tape.get(), 2), 2u);
  EXPECT_EQ(plane6[1], 1.0);
  EXPECT_EQ(plane6[2], 6.0) << "the first value stored wins";
  EXPECT_EQ(plane2[1], 2.0);
  if (CVORXNG_Ctl_TapeFrozenValueCount(tape.get(), 6) > 3) {
    EXPECT_EQ(plane6[3], 0.0);
  }
}

// ---------------------------------------------------------------------------
// Assignment and the variable lifecycle
//
// Reference counts are seen through recycling: a slot comes back from the
// free list only once its last reference is gone.
// ---------------------------------------------------------------------------

namespace {

// The slot index the next bank-1 result takes.
uint64_t NextResultIndex(double* z)
{
  double probe = 0.0;
  CVORXNG_Atc(z, &probe, 1.0);
  uint64_t w = BoundTo(&probe);
  CVORXNG_VarDestructor(&probe);
  return IndexOf(w);
}

class Binding : public ApiTest {
 protected:
  void SetUp() override
  {
    ApiTest::SetUp();
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInputScalarNoDiff(&z);  // 0x11
    CVORXNG_Atc(&z, &t, 1.0);             // t -> 0x21
    CVORXNG_Atc(&z, &s, 2.0);             // s -> 0x31
  }
  double z = 1.0, t = 0.0, s = 0.0, y = 0.0;
};

}  // namespace

TEST_F(Binding, CopySharesTheSlotUntilBothAreGone)
{
  CVORXNG_Assign(&t, &y, 0);
  EXPECT_EQ(BoundTo(&y), W(2, 1));
  EXPECT_EQ(BoundTo(&t), W(2, 1));
  CVORXNG_VarDestructor(&t);
  EXPECT_EQ(NextResultIndex(&z), 4u) << "y still holds the slot";
  CVORXNG_VarDestructor_DBG(&y, nullptr);
  EXPECT_EQ(NextResultIndex(&z), 2u) << "the last reference went";
}

TEST_F(Binding, MoveHandsTheReferenceOver)
{
  CVORXNG_Assign(&s, &y, 0);  // y -> 0x31
  CVORXNG_Assign(&t, &y, 1);  // y -> 0x21, t unbound, 0x31 keeps s's reference
  EXPECT_EQ(BoundTo(&y), W(2, 1));
  EXPECT_EQ(BoundTo(&t), 0u);
  CVORXNG_VarDestructor(&y);
  EXPECT_EQ(NextResultIndex(&z), 2u) << "moving did not add a reference";
  CVORXNG_VarDestructor(&s);
  EXPECT_EQ(NextResultIndex(&z), 3u);
}

TEST_F(Binding, AssigningToItselfChangesNothing)
{
  CVORXNG_Assign(&t, &t, 0);
  CVORXNG_Assign(&t, &t, 1);
  CVORXNG_Assign_DBG(&t, &t, 1, nullptr);
  EXPECT_EQ(BoundTo(&t), W(2, 1));
  CVORXNG_VarDestructor(&t);
  EXPECT_EQ(NextResultIndex(&z), 2u);
}

TEST_F(Binding, CopyOfTheSameSlotKeepsTheCount)
{
  CVORXNG_Assign(&t, &y, 0);
  CVORXNG_Assign(&t, &y, 0);
  CVORXNG_Assign(&y, &t, 0);
  CVORXNG_VarDestructor(&t);
  CVORXNG_VarDestructor(&y);
  EXPECT_EQ(NextResultIndex(&z), 2u);
}

TEST_F(Binding, PassiveSourceMakesTheDestinationPassive)
{
  double passive = 9.0;
  CVORXNG_Assign(&passive, &t, 0);
  EXPECT_EQ(BoundTo(&t), 0u);
  EXPECT_EQ(NextResultIndex(&z), 2u) << "t's slot was released";
  CVORXNG_Assign(&passive, &s, 1);
  EXPECT_EQ(BoundTo(&s), 0u);
  EXPECT_EQ(t, 0.0) << "memory is not touched";
  EXPECT_EQ(passive, 9.0);
}

TEST_F(Binding, ConstructorDropsAStaleBinding)
{
  CVORXNG_VarConstructor(&t);  // t's memory reused by a new variable
  EXPECT_EQ(BoundTo(&t), 0u);
  EXPECT_EQ(NextResultIndex(&z), 2u);
  CVORXNG_VarConstructor_DBG(&s, nullptr);
  EXPECT_EQ(BoundTo(&s), 0u);
  CVORXNG_VarDestructor(&s);  // destroying an unbound variable does nothing
  CVORXNG_VarDestructor(&y);
}

TEST_F(Binding, LiteralAssignmentWithTheMaskClosed)
{
  t = 5.0;  // the client stores the literal first
  CVORXNG_VarAssignLiteral(&t, 5.0, 0.0);
  EXPECT_EQ(BoundTo(&t), 0u);
  EXPECT_EQ(t, 5.0);
  s = 6.0;
  CVORXNG_VarAssignLiteral_DBG(&s, 6.0, 0.0, nullptr);
  EXPECT_EQ(BoundTo(&s), 0u);
  EXPECT_EQ(s, 6.0);
}

TEST_F(Binding, MaskedAssignmentWithTheMaskClosedIsAnAssignment)
{
  y = 1.0;
  CVORXNG_VarMaskAssign(&t, &y, 0, -1.0);
  EXPECT_EQ(BoundTo(&y), W(2, 1));
  EXPECT_EQ(BoundTo(&t), W(2, 1));
  EXPECT_EQ(y, 1.0) << "the old value is put back only under a false mask";
  double w = 0.0;
  CVORXNG_VarMaskAssign_DBG(&s, &w, 1, -1.0, nullptr);
  EXPECT_EQ(BoundTo(&w), W(3, 1));
  EXPECT_EQ(BoundTo(&s), 0u) << "move clears the source";
  CVORXNG_VarMaskAssign(&w, &w, 1, -1.0);
  EXPECT_EQ(BoundTo(&w), W(3, 1));
}

TEST_F(Binding, DiscreteVariablesBindLikeDoubles)
{
  int64_t n = 3, m = 0;
  unsigned char b = 1, c = 0;
  uint64_t wn = CVORXNG_iIntMarkAsInput(&n);
  uint64_t wb = CVORXNG_BoolMarkAsInputScalar(&b);
  CVORXNG_Assign(&n, &m, 0);
  CVORXNG_Assign(&b, &c, 1);
  EXPECT_EQ(BoundTo(&m), wn);
  EXPECT_EQ(BoundTo(&c), wb);
  EXPECT_EQ(BoundTo(&b), 0u);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&c), 1);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&b), 0);
}

TEST_F(Binding, NeighbouringBytesAreSeparateVariables)
{
  unsigned char bytes[16] = {};
  uint64_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = CVORXNG_BoolMarkAsInput(&bytes[i]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(BoundTo(&bytes[i]), words[i]) << i;
  CVORXNG_VarDestructor(&bytes[3]);
  EXPECT_EQ(BoundTo(&bytes[3]), 0u);
  EXPECT_EQ(BoundTo(&bytes[2]), words[2]);
  EXPECT_EQ(BoundTo(&bytes[4]), words[4]);
}

TEST_F(Binding, AddressesFarApartAreSeparateVariables)
{
  // Windows of the address map are 1 MiB; these span several. The bytes
  // right after a bound double belong to other maps and stay unbound.
  std::vector<double> block((4u << 20) / sizeof(double));
  std::vector<size_t> at;
  for (size_t i = 0; i < block.size(); i += 65537) at.push_back(i);
  std::vector<uint64_t> words;
  for (size_t i : at) words.push_back(CVORXNG_MarkAsInputScalarNoDiff(&block[i]));
  for (size_t k = 0; k < at.size(); ++k) EXPECT_EQ(BoundTo(&block[at[k]]), words[k]);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(block.data());
  for (int low = 1; low < 8; ++low) EXPECT_EQ(BoundTo(bytes + low), 0u);
}

TEST_F(Binding, BoolIsRandomTellsLiveBools)
{
  unsigned char lane = 1, scalar = 0, unbound = 1;
  CVORXNG_BoolMarkAsInput(&lane);
  CVORXNG_BoolMarkAsInputScalar(&scalar);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&lane), 1);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&scalar), 1);
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&unbound), 0);
  CVORXNG_Ctl_PauseRecording();
  EXPECT_EQ(CVORXNG_Ctl_BoolIsRandom(&lane), 0);
  CVORXNG_Ctl_ResumeRecording();
}

// ---------------------------------------------------------------------------
// Traced declarations
// ---------------------------------------------------------------------------

namespace {

CVORXNG_SourceLocation Location(const char* file, uint32_t line)
{
  CVORXNG_SourceLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.file = file;
  loc.line = line;
  loc.column = 3;
  loc.function = "fn";
  loc.name = "var";
  return loc;
}

}  // namespace

using TracedDeclarations = ApiTest;

TEST_F(TracedDeclarations, MarksAttachTheirLocationWhenTracing)
{
  CVORXNG_SourceLocation loc = Location("decl.cpp", 12);
  for (int traced = 0; traced < 2; ++traced) {
    StartWith({{CVORXNG_RecOpt_SourceTracing, uint64_t(traced)}});
    double x = 2.5, f = 3.5, y = 0.0, tap = 0.0;
    uint64_t wx = CVORXNG_MarkAsInput_DBG(&x, &loc);
    uint64_t wf = CVORXNG_MarkAsDiff_DBG(&f, &loc);
    CVORXNG_MarkAsInputNoDiff(&tap);
    uint64_t wtap = CVORXNG_MarkAdjointTap_DBG(&tap, &loc);
    CVORXNG_Mtc(&x, &y, 2.0);
    y = 5.0;
    uint64_t wy = CVORXNG_MarkAsOutput_DBG(&y, &loc);
    uint64_t plain = CVORXNG_MarkAsInputScalar(&x);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    CVORXNG_Tape* t = tape.get();
    double value = -1.0;
    CVORXNG_SourceLocation copy;
    if (traced) {
      for (uint64_t w : {wx, wf, wtap, wy}) {
        const CVORXNG_SourceLocation* got = CVORXNG_Ctl_TapeMarkDbg(t, w);
        ASSERT_NE(got, nullptr) << std::hex << w;
        ASSERT_NE(got->file, nullptr);
        EXPECT_STREQ(got->file, "decl.cpp");
        EXPECT_EQ(got->line, 12u);
        EXPECT_EQ(got->column, 3u);
        ASSERT_EQ(CVORXNG_Ctl_TapeMarkDbgAt(t, w, &copy), 1);
        EXPECT_EQ(copy.line, 12u);
      }
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, wx, &value), 1);
      EXPECT_EQ(value, 2.5);
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, wf, &value), 1);
      EXPECT_EQ(value, 3.5);
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, wy, &value), 1);
      EXPECT_EQ(value, 5.0) << "the value at the address when marked";
      value = -1.0;
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, wtap, &value), 0) << "an adjoint tap has no value";
      EXPECT_EQ(value, -1.0);
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(t, 7), IndexOf(wy) + 1) << "up to the last traced slot";
    } else {
      for (uint64_t w : {wx, wf, wtap, wy}) EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(t, w), nullptr);
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, wx, &value), 0);
      for (uint64_t bank = 0; bank < 17; ++bank) EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(t, bank), 0u);
    }
    EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(t, plain), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbg(t, 0), nullptr);
    EXPECT_EQ(CVORXNG_Ctl_TapeMarkDbgAt(t, wx, nullptr), 0);
    EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(t, 0, &value), 0);
    EXPECT_EQ(CVORXNG_Ctl_TapeMarkCount(t, 0), 0u);
  }
}

TEST_F(TracedDeclarations, TracedConstructorMakesLeaves)
{
  CVORXNG_SourceLocation loc = Location("ctor.cpp", 40);
  struct Mode {
    uint64_t tracing, random;
    uint64_t bank;  // 0: the variable stays unbound
  };
  for (Mode m : {Mode{0, 0, 0}, Mode{0, 1, 0}, Mode{1, 0, 6}, Mode{1, 1, 7}}) {
    SCOPED_TRACE(testing::Message() << "tracing " << m.tracing << " random " << m.random);
    StartWith({{CVORXNG_RecOpt_SourceTracing, m.tracing},
               {CVORXNG_RecOpt_TraceInputsAsRandom, m.random}});
    double v = 4.5, plain = 1.0;
    CVORXNG_VarConstructor_DBG(&v, &loc);
    CVORXNG_VarConstructor_DBG(&plain, nullptr);
    uint64_t w = BoundTo(&v);
    EXPECT_EQ(BankOf(w), m.bank);
    EXPECT_EQ(BoundTo(&plain), 0u);
    EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    if (m.bank) {
      EXPECT_EQ(CVORXNG_Ctl_TapeIsReserved(tape.get(), w), 1u);
      const CVORXNG_SourceLocation* got = CVORXNG_Ctl_TapeMarkDbg(tape.get(), w);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->line, 40u);
      double value = 0.0;
      EXPECT_EQ(CVORXNG_Ctl_TapeMarkValAt(tape.get(), w, &value), 1);
      EXPECT_EQ(value, 4.5);
    }
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 0u);
  }
}

// ---------------------------------------------------------------------------
// Active-to-passive warnings
// ---------------------------------------------------------------------------

namespace {

const char kDiffText[] = "markAsDiff on a LIVE variable freezes it";
const char kDiffScalarText[] = "markAsDiffScalar on a LIVE variable freezes it";

CVORXNG_PassiveWarning LiveWarning(uint64_t i)
{
  CVORXNG_PassiveWarning w;
  std::memset(&w, 0, sizeof w);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarning(i, &w), 1) << i;
  return w;
}

CVORXNG_PassiveWarning SealedWarning(const CVORXNG_Tape* t, uint64_t i)
{
  CVORXNG_PassiveWarning w;
  std::memset(&w, 0, sizeof w);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarning(t, i, &w), 1) << i;
  return w;
}

bool StartsWith(const char* text, const char* prefix)
{
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

using PassiveWarnings = ApiTest;

TEST_F(PassiveWarnings, DiffMarkOnALiveVariable)
{
  A2PLog log;
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &log);
  CVORXNG_Ctl_StartRecording();
  double a = 1.0, b = 2.0, c = 3.0, frozen = 4.0, unbound = 5.0, t = 0.0;
  CVORXNG_MarkAsInput(&a);
  CVORXNG_MarkAsInputScalarNoDiff(&b);
  CVORXNG_MarkAsInputScalar(&c);
  CVORXNG_Mtc(&a, &t, 2.0);  // a LIVE intermediate
  CVORXNG_MarkAsDiff(&frozen);

  EXPECT_EQ(CVORXNG_MarkAsDiff(&a), W(2, 6)) << "not refused: a fresh frozen leaf";
  EXPECT_EQ(CVORXNG_MarkAsDiff_DBG(&t, nullptr), W(3, 6));
  EXPECT_EQ(CVORXNG_MarkAsDiffScalar(&b), W(1, 2));
  CVORXNG_MarkAsDiff(&frozen);   // not LIVE: no warning
  CVORXNG_MarkAsDiff(&unbound);  // unbound: no warning
  CVORXNG_MarkAsDiffScalar(&c);

  EXPECT_EQ(log.kinds, (std::vector<uint32_t>{7, 7, 7, 7}));
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);
  CVORXNG_PassiveWarning first = LiveWarning(0), second = LiveWarning(1);
  EXPECT_TRUE(StartsWith(first.file, kDiffText)) << first.file;
  EXPECT_EQ(first.kind, uint32_t(CVORXNG_A2P_DIFF_ON_LIVE));
  EXPECT_EQ(first.line, 0u);
  EXPECT_EQ(first.col, 0u);
  EXPECT_EQ(first.count, 2u) << "one site per library message";
  EXPECT_TRUE(StartsWith(second.file, kDiffScalarText)) << second.file;
  EXPECT_EQ(second.count, 2u);
  EXPECT_EQ(second.kind, uint32_t(CVORXNG_A2P_DIFF_ON_LIVE));

  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(3), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(4), 0u)
      << "kind 7 is a warning, not an error";

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u) << "no recorder after the stop";
  ASSERT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(tape.get()), 2u);
  CVORXNG_PassiveWarning sealed = SealedWarning(tape.get(), 0);
  EXPECT_EQ(sealed.file, first.file);
  EXPECT_EQ(sealed.count, 2u);
  EXPECT_EQ(SealedWarning(tape.get(), 1).file, second.file);
}

TEST_F(PassiveWarnings, BoolExtractionSites)
{
  A2PLog log;
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &log);
  static const char kFile[] = "branch.cpp";
  static const char kSameText[] = "branch.cpp";  // equal text in another buffer
  CVORXNG_Ctl_StartRecording();
  unsigned char live = 0, scalar = 1, unbound = 1;
  CVORXNG_BoolMarkAsInput(&live);
  CVORXNG_BoolMarkAsInputScalar(&scalar);

  unsigned char r = 0;
  CVORXNG_BoolExtractPassive(&live, kFile, 10, 4, &r);
  EXPECT_EQ(r, 1) << "a LIVE bool reports 1";
  r = 0;
  CVORXNG_BoolExtractPassive(&scalar, kFile, 10, 4, &r);  // same site
  EXPECT_EQ(r, 1);
  CVORXNG_BoolExtractPassive(&live, kFile, 11, 4, &r);      // another line
  CVORXNG_BoolExtractPassive(&live, kFile, 10, 5, &r);      // another column
  CVORXNG_BoolExtractPassive(&live, kSameText, 10, 4, &r);  // another text pointer
  r = 7;
  CVORXNG_BoolExtractPassive(&unbound, kFile, 99, 1, &r);
  EXPECT_EQ(r, 7) << "an unbound bool leaves the result alone";
  CVORXNG_BoolExtractPassive(&live, kFile, 98, 1, nullptr);  // no result: nothing at all
  CVORXNG_BoolExtractPassive(&live, nullptr, 97, 1, &r);     // no text: not listed

  EXPECT_EQ(log.kinds, (std::vector<uint32_t>(6, CVORXNG_A2P_IBOOL2BOOL)));
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 4u);
  CVORXNG_PassiveWarning w0 = LiveWarning(0);
  EXPECT_EQ(w0.file, kFile);
  EXPECT_EQ(w0.line, 10u);
  EXPECT_EQ(w0.col, 4u);
  EXPECT_EQ(w0.count, 2u);
  EXPECT_EQ(w0.kind, uint32_t(CVORXNG_A2P_IBOOL2BOOL));
  EXPECT_EQ(LiveWarning(1).line, 11u);
  EXPECT_EQ(LiveWarning(2).col, 5u);
  EXPECT_EQ(LiveWarning(3).file, kSameText);
  for (uint64_t i = 1; i < 4; ++i) EXPECT_EQ(LiveWarning(i).count, 1u);
  CVORXNG_PassiveWarning untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarning(4, &untouched), 0);
  EXPECT_EQ(untouched.count, 0x5A5A5A5A5A5A5A5Aull);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarning(0, nullptr), 0);

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  ASSERT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(tape.get()), 4u);
  for (uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(SealedWarning(tape.get(), i).file, i == 3 ? kSameText : kFile);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarning(tape.get(), 4, &untouched), 0);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarning(tape.get(), 0, nullptr), 0);
}

namespace {

struct DiagEvent {
  uint32_t channel, level, event;
  uint64_t a0, a1;
  std::string site;
};

void CollectDiag(void* userData, uint32_t channel, uint32_t level, uint32_t event, uint64_t,
                 uint32_t, uint64_t a0, uint64_t a1, uint64_t a2, const char*)
{
  const char* site = reinterpret_cast<const char*>(a2);
  static_cast<std::vector<DiagEvent>*>(userData)->push_back(
      DiagEvent{channel, level, event, a0, a1, site ? site : ""});
}

}  // namespace

// With the a2p channel at trace level, each extraction from a LIVE bool is
// also a diagnostics event carrying the tape position, the bool's byte and
// the site.
TEST_F(PassiveWarnings, BoolExtractionTraceEvent)
{
  std::vector<DiagEvent> events;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_DiagSink sink{&CollectDiag, &events};
  CVORXNG_Ctl_DiagSetSink(&sink);
  unsigned char b = 5, unbound = 1, r = 0;
  double x = 1.0, y = 0.0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Nt(&x, &y);
  CVORXNG_Nt(&y, &y);  // the op byte position is now 32

  CVORXNG_Ctl_DiagEnable(2, 1);  // debug: above trace, no event
  CVORXNG_BoolExtractPassive(&b, "diag.cpp", 7, 9, &r);
  EXPECT_TRUE(events.empty());
  CVORXNG_Ctl_DiagEnable(2, 0);
  CVORXNG_BoolExtractPassive(&b, "diag.cpp", 7, 9, &r);
  CVORXNG_BoolExtractPassive(&unbound, "diag.cpp", 8, 1, &r);  // not LIVE: nothing
  CVORXNG_Nt(&y, &y);
  CVORXNG_BoolExtractPassive(&b, nullptr, 3, 4, &r);
  CVORXNG_Ctl_DiagDisable(2);
  CVORXNG_BoolExtractPassive(&b, "diag.cpp", 7, 9, &r);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, 0x20000u);
  EXPECT_EQ(events[0].channel, 2u);
  EXPECT_EQ(events[0].level, 0u);
  EXPECT_EQ(events[0].a0, 32u);
  EXPECT_EQ(events[0].a1, 5u);
  EXPECT_EQ(events[0].site, "diag.cpp:7:9");
  EXPECT_EQ(events[1].a0, 48u);
  EXPECT_EQ(events[1].site, "<unknown>:3:4");
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u) << "the warnings are listed as before";
  EXPECT_EQ(LiveWarning(0).count, 3u);
  CVORXNG_Ctl_DiagSetSink(nullptr);
}

TEST_F(PassiveWarnings, SourceLocatedExtractionUsesTheRecord)
{
  static const char kArgFile[] = "arg.cpp";
  static const char kLocFile[] = "loc.cpp";
  CVORXNG_SourceLocation loc;
  std::memset(&loc, 0, sizeof loc);
  loc.file = kLocFile;
  loc.line = 70;
  loc.column = 8;
  CVORXNG_SourceLocation noFile = loc;
  noFile.file = nullptr;
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_BoolExtractPassive_DBG(&b, kArgFile, 1, 2, &r, nullptr, &loc);
  CVORXNG_BoolExtractPassive_DBG(&b, kArgFile, 1, 2, &r, nullptr, &noFile);
  CVORXNG_BoolExtractPassive_DBG(&b, kArgFile, 1, 2, &r, nullptr, nullptr);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);
  CVORXNG_PassiveWarning w0 = LiveWarning(0), w1 = LiveWarning(1);
  EXPECT_EQ(w0.file, kLocFile);
  EXPECT_EQ(w0.line, 70u);
  EXPECT_EQ(w0.col, 8u);
  EXPECT_EQ(w0.count, 1u);
  EXPECT_EQ(w1.file, kArgFile);
  EXPECT_EQ(w1.line, 1u);
  EXPECT_EQ(w1.col, 2u);
  EXPECT_EQ(w1.count, 2u) << "a record without a file text falls back to the arguments";
}

TEST_F(PassiveWarnings, NothingOutsideAnActiveRecording)
{
  A2PLog log;
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &log);
  unsigned char b = 1, r = 0;
  CVORXNG_BoolExtractPassive(&b, "f", 1, 1, &r);
  EXPECT_EQ(r, 0);
  CVORXNG_Ctl_StartRecording();
  CVORXNG_BoolMarkAsInput(&b);
  double x = 1.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_BoolExtractPassive(&b, "f", 1, 1, &r);
  EXPECT_EQ(CVORXNG_MarkAsDiff(&x), 0u);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(log.kinds.empty());
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
  CVORXNG_Ctl_ResumeRecording();
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(tape.get()), 0u);
}

TEST_F(PassiveWarnings, LiveGettersWorkWhilePausedAndClearEmptiesTheSealedList)
{
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  double x = 1.0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_MarkAsInput(&x);
  CVORXNG_BoolExtractPassive(&b, "paused.cpp", 3, 3, &r);
  CVORXNG_MarkAsDiff(&x);
  CVORXNG_Ctl_PauseRecording();
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(0), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(3), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(4), 1u);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(5), 0u);  // no record is above 4
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCountAtLeast(~0u), 0u);
  EXPECT_EQ(LiveWarning(0).kind, uint32_t(CVORXNG_A2P_IBOOL2BOOL));
  CVORXNG_Ctl_ResumeRecording();
  CVORXNG_Ctl_ClearPassiveWarnings();
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
  CVORXNG_BoolExtractPassive(&b, "after.cpp", 4, 4, &r);
  CVORXNG_MarkAsDiff(&x);  // x is frozen now: no warning
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  CVORXNG_Tape* t = tape.get();
  ASSERT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 1u);
  EXPECT_STREQ(SealedWarning(t, 0).file, "after.cpp");
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, 4), 1u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, 5), 0u);
  CVORXNG_Ctl_ClearTapePassiveWarnings(t);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, 0), 0u);
  CVORXNG_Ctl_ClearTapePassiveWarnings(nullptr);
}

TEST_F(PassiveWarnings, SealedCountsBySeverity)
{
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  double x = 1.0, y = 2.0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_MarkAsInput(&x);
  CVORXNG_MarkAsInputScalar(&y);
  CVORXNG_MarkAsDiff(&x);
  CVORXNG_BoolExtractPassive(&b, "s.cpp", 1, 1, &r);
  CVORXNG_MarkAsDiffScalar(&y);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 3u);
  for (uint32_t min : {0u, 1u, 2u, 3u})
    EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, min), 3u) << min;
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, 4), 1u);
  for (uint32_t min : {5u, 1000u, ~0u})  // no kind is more severe than 4
    EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(t, min), 0u) << min;
  EXPECT_EQ(SealedWarning(t, 0).kind, uint32_t(CVORXNG_A2P_DIFF_ON_LIVE));
  EXPECT_EQ(SealedWarning(t, 1).kind, uint32_t(CVORXNG_A2P_IBOOL2BOOL));
  EXPECT_EQ(SealedWarning(t, 2).kind, uint32_t(CVORXNG_A2P_DIFF_ON_LIVE));
}

TEST_F(PassiveWarnings, SeverityOfEachKind)
{
  for (uint32_t kind = 0; kind < 12; ++kind)
    EXPECT_EQ(CVORXNG_Ctl_A2PSeverityOf(kind), kind == CVORXNG_A2P_DIFF_ON_LIVE ? 3 : 4) << kind;
  EXPECT_EQ(CVORXNG_Ctl_A2PSeverityOf(~0u), 4);
}

TEST_F(PassiveWarnings, HandlerRegistration)
{
  CVORXNG_A2PHandlerFn fn = nullptr;
  void* data = &fn;
  CVORXNG_Ctl_GetCustomA2PHandler(&fn, &data);
  EXPECT_EQ(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(&CVORXNG_Ctl_DebugStopHook))
      << "no handler reads as the debugger stop hook";
  EXPECT_EQ(data, nullptr);

  int token = 0;
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &token);
  CVORXNG_Ctl_GetCustomA2PHandler(&fn, &data);
  EXPECT_EQ(fn, &A2PLog::Handler);
  EXPECT_EQ(data, &token);
  CVORXNG_Ctl_GetCustomA2PHandler(nullptr, nullptr);

  CVORXNG_Ctl_SetCustomA2PHandler(nullptr, &token);
  CVORXNG_Ctl_GetCustomA2PHandler(&fn, &data);
  EXPECT_EQ(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(&CVORXNG_Ctl_DebugStopHook));
  EXPECT_EQ(data, nullptr) << "a null handler keeps no user data";

  // The handler is per thread.
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &token);
  CVORXNG_A2PHandlerFn other = nullptr;
  std::thread t([&] { CVORXNG_Ctl_GetCustomA2PHandler(&other, nullptr); });
  t.join();
  EXPECT_EQ(reinterpret_cast<void*>(other), reinterpret_cast<void*>(&CVORXNG_Ctl_DebugStopHook));
  CVORXNG_Ctl_DebugStopHook();  // callable, does nothing visible
}

TEST_F(PassiveWarnings, BreakPositionIsStoredProcessWide)
{
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), kNoBreak);
  CVORXNG_Ctl_SetBreakOnOpPos(32);
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), 32u);
  uint64_t seen = 0;
  std::thread t([&] { seen = CVORXNG_Ctl_GetBreakOnOpPos(); });
  t.join();
  EXPECT_EQ(seen, 32u);
  // Recording across the break position only calls the stop hook.
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInput(&x);
  for (int i = 0; i < 4; ++i) CVORXNG_Mtc(&x, &y, 2.0);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 4u);
  CVORXNG_Ctl_SetBreakOnOpPos(kNoBreak);
  EXPECT_EQ(CVORXNG_Ctl_GetBreakOnOpPos(), kNoBreak);
}

// ---------------------------------------------------------------------------
// The debugger stop hook
// ---------------------------------------------------------------------------

namespace {

thread_local int tStopHookCalls = 0;
thread_local const void* tWatched = nullptr;
thread_local std::vector<uint64_t> tWatchedAtStop;

}  // namespace

// The debugger's stop target, replaced here by a counting one: the library
// reaches it through the dynamic symbol table, as a debugger's breakpoint
// would. It also notes the binding of a watched address at the moment of the
// stop.
extern "C" void CVORXNG_Ctl_DebugStopHook(void)
{
  ++tStopHookCalls;
  if (tWatched) tWatchedAtStop.push_back(BoundTo(tWatched));
}

using StopHook = ApiTest;

TEST_F(StopHook, IsTheDefaultHandlerOfEveryEvent)
{
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  double x = 1.0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_MarkAsInput(&x);
  int before = tStopHookCalls;
  CVORXNG_BoolExtractPassive(&b, "hook.cpp", 1, 1, &r);
  EXPECT_EQ(tStopHookCalls, before + 1);
  CVORXNG_BoolExtractPassive(&b, nullptr, 1, 1, &r);  // not listed, still reported
  EXPECT_EQ(tStopHookCalls, before + 2);
  CVORXNG_MarkAsDiff(&x);
  EXPECT_EQ(tStopHookCalls, before + 3);
  A2PLog log;
  CVORXNG_Ctl_SetCustomA2PHandler(&A2PLog::Handler, &log);
  CVORXNG_BoolExtractPassive(&b, "hook.cpp", 1, 1, &r);
  EXPECT_EQ(tStopHookCalls, before + 3) << "a custom handler replaces the hook";
  EXPECT_EQ(log.kinds.size(), 1u);
}

namespace {

struct BreakCase {
  uint64_t position;
  int watch;  // the variable whose binding is noted at the stop, -1 none
  bool stops;
  uint64_t boundAtStop;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << "break at " << c.position; }

class BreakPosition : public ApiTest, public ::testing::WithParamInterface<BreakCase> {};

}  // namespace

// The entries: 0 v1 = v0 * 2, 16 v2 = v1 + 1, 32 the copy of an adjoint tap
// of v2, 48 v3 = -v2. The stop comes after the entry is written and before
// its destination is bound.
TEST_P(BreakPosition, StopsOnceWhenThatEntryIsWritten)
{
  const BreakCase& c = GetParam();
  double v[4] = {1.0, 0.0, 0.0, 0.0};
  CVORXNG_Ctl_SetBreakOnOpPos(c.position);
  tWatched = c.watch >= 0 ? &v[c.watch] : nullptr;
  tWatchedAtStop.clear();
  int before = tStopHookCalls;
  CVORXNG_Mtc(&v[0], &v[1], 2.0);  // not recording: nothing
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&v[0]);      // 0x17
  CVORXNG_Mtc(&v[0], &v[1], 2.0);  // 0x27
  CVORXNG_Atc(&v[1], &v[2], 1.0);  // 0x37
  CVORXNG_MarkAdjointTap(&v[2]);   // 0x47
  CVORXNG_Nt(&v[2], &v[3]);        // 0x57
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_Nt(&v[2], &v[3]);
  CVORXNG_Ctl_ResumeRecording();
  TapePtr tape = StopTape();
  tWatched = nullptr;
  ASSERT_TRUE(tape);
  ASSERT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 4u);
  EXPECT_EQ(tStopHookCalls - before, c.stops ? 1 : 0);
  if (c.stops && c.watch >= 0) {
    ASSERT_EQ(tWatchedAtStop.size(), 1u);
    EXPECT_EQ(tWatchedAtStop[0], c.boundAtStop);
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, BreakPosition,
                         ::testing::Values(BreakCase{0, 1, true, 0}, BreakCase{16, 2, true, 0},
                                           BreakCase{32, 2, true, W(3, 7)},
                                           BreakCase{48, 3, true, 0}, BreakCase{64, -1, false, 0},
                                           BreakCase{8, -1, false, 0},
                                           BreakCase{kNoBreak, -1, false, 0}));

// A break flag other than 1 never stops the program. Run in a child, since a
// wrong answer here ends the process with a trap.
TEST_F(PassiveWarnings, BreakFlagOtherThanOneDoesNotTrap)
{
  EXPECT_CHILD_PASSES(RunChildTest("DISABLED_ChildProcess.BreakFlagOtherThanOne", {}));
}

static volatile sig_atomic_t gTrapsSeen = 0;
static void countTrap(int) { gTrapsSeen = gTrapsSeen + 1; }

// Break on conversion raises a breakpoint trap: with the trap handled (as a
// debugger does), the conversion returns and recording goes on.
TEST_F(PassiveWarnings, BreakOnConversionRaisesATrapThatCanBeContinued)
{
  struct sigaction act = {}, old = {};
  act.sa_handler = countTrap;
  sigemptyset(&act.sa_mask);
  ASSERT_EQ(sigaction(SIGTRAP, &act, &old), 0);
  gTrapsSeen = 0;
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_Ctl_SetBreakOnActiveBoolConversion(1);
  CVORXNG_BoolExtractPassive(&b, "trap.cpp", 7, 1, &r);
  CVORXNG_Ctl_SetBreakOnActiveBoolConversion(0);
  sigaction(SIGTRAP, &old, nullptr);
  EXPECT_EQ(gTrapsSeen, 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 1u);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

TEST(DISABLED_ChildProcess, BreakFlagOtherThanOne)
{
  if (!InChildProcess()) GTEST_SKIP() << "runs only as a child";
  CVORXNG_Ctl_StartRecording();
  unsigned char b = 1, r = 0;
  double x = 1.0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_MarkAsInput(&x);
  for (int32_t flag : {2, 0x200, 0, -256}) {
    CVORXNG_Ctl_SetBreakOnActiveBoolConversion(flag);
    CVORXNG_BoolExtractPassive(&b, "child.cpp", 1, 1, &r);
    CVORXNG_MarkAsDiff(&x);
    CVORXNG_MarkAsInput(&x);
  }
  CVORXNG_Ctl_SetBreakOnActiveBoolConversion(0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

// Banks 4 and 12 hold the kernels' constant table and scratch plane in every
// value table: an input mark there would make a replay read the table as the
// input and write the input into it. The mark fails the recording.
TEST(InputMarks, FlagsNamingTheKernelBanksFailTheRecording)
{
  for (uint64_t flags : {uint64_t(4), uint64_t(12), uint64_t(0x30 | 4)}) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " form " << form);
      CVORXNG_Ctl_ClearError();
      CVORXNG_Ctl_StartRecording();
      double c = 1.5;
      uint64_t h = 0;
      uint64_t w = form == 0   ? CVORXNG_MarkAsInputWithFlags(&c, flags)
                   : form == 1 ? CVORXNG_MarkAsInputWithFlags_DBG(&c, flags, nullptr)
                               : CVORXNG_G_MarkAsInputWithFlags(&h, flags);
      EXPECT_EQ(w, 0u);
      EXPECT_EQ(CVORXNG_Ctl_GetVarIdx(&c), 0u);
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
      EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
      CVORXNG_Ctl_ClearError();
    }
  }
  // Outside a recording nothing happens.
  double c = 1.5;
  EXPECT_EQ(CVORXNG_MarkAsInputWithFlags(&c, 4), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_None);
}
