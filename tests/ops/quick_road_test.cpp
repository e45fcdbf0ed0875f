// The recorders' quick road against their full sequence: one program of
// arithmetic, smooth functions, pow, max, min, atan2, comparisons, bools and
// selects on client doubles and value handles (bool handles among them),
// recorded with the default chunk and with two-entry chunks. In the second
// recording every entry that fills a chunk takes the full sequence, so the
// two paths alternate under the same operations; both tapes must agree in
// every entry, switch row, constant, slot record, free list and captured
// value.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "recording/recorder.h"
#include "recording/tape.h"
#include "recording/thread_state.h"
#include "vorxNG/apiNG"

using namespace vorxNG;

namespace {

// Two groups of client doubles 2 MiB apart, so that lookups alternate between
// windows of one map (the map's cached window and a probe).
struct Variables {
  std::vector<double> store = std::vector<double>(size_t(3) << 18);
  unsigned char flags[4] = {};
  static constexpr int kPerGroup = 8;
  double* at(int i)
  {
    size_t group = size_t(i / kPerGroup) * (size_t(1) << 18);
    return &store[group + size_t(i % kPerGroup)];
  }
};

// A small linear congruential generator: the same program for both runs.
struct Program {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next(uint32_t n)
  {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((state >> 33) % n);
  }
};

constexpr int kVariables = 2 * Variables::kPerGroup;
constexpr int kHandles = 6;
constexpr int kSteps = 3000;

// Records the program, with the switch rows of `switches` asked for;
// returns the sealed tape (owned by the caller).
CVORXNG_Tape* recordProgram(uint64_t chunkBytes, uint64_t switches)
{
  CVORXNG_RecordingOption options[2] = {{CVORXNG_RecOpt_ChunkBytes, chunkBytes},
                                        {CVORXNG_RecOpt_RegisterSwitches, switches}};
  CVORXNG_Ctl_StartRecordingWithOptions(options, 2);
  Variables v;
  for (int i = 0; i < kVariables; ++i) *v.at(i) = 0.75 + 0.01 * i;
  // Every bank a double input can have: per lane or scalar, LIVE or frozen,
  // with or without an adjoint.
  for (int i = 0; i < kVariables; ++i) {
    switch (i % 5) {
      case 0: CVORXNG_MarkAsInput(v.at(i)); break;
      case 1: CVORXNG_MarkAsInputScalar(v.at(i)); break;
      case 2: CVORXNG_MarkAsInputNoDiff(v.at(i)); break;
      case 3: CVORXNG_MarkAsDiff(v.at(i)); break;
      default: break;  // passive
    }
  }
  uint64_t handle[kHandles] = {};
  double handleValue[kHandles] = {};
  // Bool handles, from the comparisons on handles.
  uint64_t flagHandle[3] = {};
  int32_t flagValue[3] = {};
  const double constants[] = {0.5, 2.0, 3.0, -1.25, 0.1, 4.0, 1e-3, 7.5, 0.3, 1.5, 2.5, 6.0};
  Program p;
  for (int step = 0; step < kSteps; ++step) {
    double* x = v.at(int(p.next(kVariables)));
    double* y = v.at(int(p.next(kVariables)));
    double* d = p.next(3) == 0 ? x : v.at(int(p.next(kVariables)));
    double c = constants[p.next(sizeof constants / sizeof constants[0])];
    int h = int(p.next(kHandles));
    int g = int(p.next(kHandles));
    uint64_t made = 0, madeFlag = 0;
    double madeValue = 0;
    int32_t madeFlagValue = 0;
    int f = int(p.next(3)), e = int(p.next(3));
    unsigned char* flag = &v.flags[p.next(4)];
    unsigned char* flag2 = &v.flags[p.next(4)];
    switch (p.next(41)) {
      case 0: CVORXNG_Att(x, y, d); *d = *x + *y; break;
      case 1: CVORXNG_Stt(x, y, d); *d = *x - *y; break;
      case 2: CVORXNG_Mtt(x, y, d); *d = *x * *y; break;
      case 3: CVORXNG_Dtt(x, y, d); *d = *x / *y; break;
      case 4: CVORXNG_Atc(x, d, c); *d = *x + c; break;
      case 5: CVORXNG_Mtc(x, d, c); *d = *x * c; break;
      case 6: CVORXNG_Stc(x, d, c); *d = *x - c; break;
      case 7: CVORXNG_Sct(x, d, c); *d = c - *x; break;
      case 8: CVORXNG_Dtc(x, d, c); *d = *x / c; break;
      case 9: CVORXNG_Dct(x, d, c); *d = c / *x; break;
      case 10: CVORXNG_Nt(x, d); *d = -*x; break;
      case 11: CVORXNG_Et(x, d); *d = std::exp(*x * 1e-3); break;
      case 12: CVORXNG_Lt(x, d); *d = std::log(std::fabs(*x) + 1.0); break;
      case 13: CVORXNG_Sqrtt(x, d); *d = std::sqrt(std::fabs(*x)); break;
      case 14: CVORXNG_Sint(x, d); *d = std::sin(*x); break;
      case 15: CVORXNG_Assign(x, d, 0); *d = *x; break;
      case 19: CVORXNG_CmpLT(x, y, flag); *flag = *x < *y; break;
      case 20: CVORXNG_CmpGE(x, y, flag); *flag = *x >= *y; break;
      case 21: CVORXNG_If(flag, x, y, d); *d = *flag ? *x : *y; break;
      case 23: CVORXNG_Maxtt(x, y, d); *d = std::fmax(*x, *y); break;
      case 24: CVORXNG_Mintc(x, d, c); *d = std::fmin(*x, c); break;
      case 25: CVORXNG_Maxct(x, d, c); *d = std::fmax(c, *x); break;
      case 26: CVORXNG_Atan2tc(x, d, c); *d = std::atan2(*x, c); break;
      case 27: CVORXNG_BoolAnd(flag, flag2, flag); *flag = *flag && *flag2; break;
      case 28: CVORXNG_BoolXor(flag, flag2, flag2); *flag2 = *flag != *flag2; break;
      case 29: CVORXNG_BoolNot(flag, flag2); *flag2 = !*flag; break;
      case 16:
        made = CVORXNG_G_Mgg(handle[h], handleValue[h], handle[g], handleValue[g]);
        madeValue = handleValue[h] * handleValue[g];
        break;
      case 17:
        made = CVORXNG_G_Agg(handle[h], handleValue[h], CVORXNG_G_FromVar(x), *x);
        madeValue = handleValue[h] + *x;
        break;
      case 18:
        made = CVORXNG_G_Dcg(c, handle[h], handleValue[h]);
        madeValue = c;
        break;
      case 22:
        made = CVORXNG_G_Maxgc(handle[h], handleValue[h], c);
        madeValue = std::fmax(handleValue[h], c);
        break;
      case 31: CVORXNG_Powtt(x, y, d); *d = std::pow(std::fabs(*x), 0.5); break;
      case 32: CVORXNG_Atan2ct(x, d, c); *d = std::atan2(c, *x); break;
      case 33: CVORXNG_BoolOr(flag, flag2, flag2); *flag2 = *flag || *flag2; break;
      case 34:
      {
        // A passive constant at its address, or a client double.
        const double* right = p.next(2) ? &c : y;
        madeFlag = CVORXNG_G_CmpGTgt(handle[h], handleValue[h], right);
        madeFlagValue = handleValue[h] > *right;
        break;
      }
      case 35:
        madeFlag = CVORXNG_G_CmpLEtg(x, handle[h], handleValue[h]);
        madeFlagValue = *x <= handleValue[h];
        break;
      case 36:
        madeFlag = CVORXNG_G_CmpEQgg(handle[h], handleValue[h], handle[g], handleValue[g]);
        madeFlagValue = handleValue[h] == handleValue[g];
        break;
      case 37:
        switch (p.next(3)) {
          case 0: madeFlag = CVORXNG_G_BoolAndgg(flagHandle[f], flagValue[f], flagHandle[e], flagValue[e]); break;
          case 1: madeFlag = CVORXNG_G_BoolOrgg(flagHandle[f], flagValue[f], flagHandle[e], flagValue[e]); break;
          default: madeFlag = CVORXNG_G_BoolXorgg(flagHandle[f], flagValue[f], flagHandle[e], flagValue[e]); break;
        }
        madeFlagValue = flagValue[f] ^ flagValue[e];
        break;
      case 38:
        made = CVORXNG_G_Ifg(flagHandle[f], flagValue[f], handle[h], handleValue[h], handle[g],
                             handleValue[g]);
        madeValue = flagValue[f] ? handleValue[h] : handleValue[g];
        break;
      case 39:
        made = p.next(2) ? CVORXNG_G_Sqrtt(x) : CVORXNG_G_Lt(x);
        madeValue = 1.0;
        break;
      case 40:
        switch (p.next(3)) {
          case 0: made = CVORXNG_G_Powgc(handle[h], handleValue[h], c); break;
          case 1: made = CVORXNG_G_Mincg(c, handle[h], handleValue[h]); break;
          default: made = CVORXNG_G_Atan2gg(handle[h], handleValue[h], handle[g], handleValue[g]); break;
        }
        madeValue = c;
        break;
      default:
        made = CVORXNG_G_Eg(CVORXNG_G_FromVar(y), *y);
        madeValue = 1.0;
        break;
    }
    if (made || p.next(4) == 0) {
      CVORXNG_VarGDestructor(handle[g]);
      handle[g] = made;
      handleValue[g] = madeValue;
    }
    if (madeFlag) {
      CVORXNG_VarGDestructor(flagHandle[e]);
      flagHandle[e] = madeFlag;
      flagValue[e] = madeFlagValue;
    }
  }
  for (uint64_t& h : handle) CVORXNG_VarGDestructor(h);
  for (uint64_t& h : flagHandle) CVORXNG_VarGDestructor(h);
  return CVORXNG_Ctl_StopRecording();
}

template <typename T>
std::vector<T> contents(const GrowableArray<T>& a)
{
  return std::vector<T>(a.data, a.data + a.size);
}
// Values compared by their bits (NaNs included).
std::vector<uint64_t> bitsOf(const GrowableArray<double>& a)
{
  std::vector<uint64_t> out(a.size);
  if (a.size) std::memcpy(out.data(), a.data, a.size * 8);
  return out;
}

// Without switch rows, and with the rows of comparisons and kinks asked for
// (which the quick roads of comparisons, max and min leave to the full
// sequence: the rows must come out the same whichever road a call takes).
TEST(QuickRoad, RecordsWhatTheFullSequenceRecords)
{
  for (uint64_t switches : {uint64_t(0), uint64_t(CVORXNG_SWITCH_JUMP | CVORXNG_SWITCH_KINK)}) {
    SCOPED_TRACE(switches);
    CVORXNG_Ctl_ClearError();
    CVORXNG_Tape* usual = recordProgram(0x400000, switches);
    CVORXNG_Tape* split = recordProgram(32, switches);
    ASSERT_NE(usual, nullptr) << CVORXNG_Ctl_GetLastError();
    ASSERT_NE(split, nullptr) << CVORXNG_Ctl_GetLastError();
    const Tape& a = *fromHandle(usual);
    const Tape& b = *fromHandle(split);
    ASSERT_GT(a.opBytes, uint64_t(kSteps) * 8) << "the program records most of its steps";
    ASSERT_EQ(a.opBytes, b.opBytes);
    EXPECT_GE(b.chunks.size, a.opBytes / 32) << "two entries a chunk";

    CVORXNG_TapeEntryInfo ea, eb;
    for (uint64_t i = 0; i < a.opBytes / 16; ++i) {
      ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(usual, i, &ea));
      ASSERT_TRUE(CVORXNG_Ctl_TapeGetEntry(split, i, &eb));
      ASSERT_EQ(std::memcmp(&ea, &eb, sizeof ea), 0) << "entry " << i;
    }
    uint64_t rows = CVORXNG_Ctl_TapeCmpSwitchCount(usual);
    ASSERT_EQ(rows, CVORXNG_Ctl_TapeCmpSwitchCount(split));
    EXPECT_EQ(rows != 0, switches != 0);
    for (uint64_t i = 0; i < rows; ++i) {
      CVORXNG_CmpSwitch ra, rb;
      std::memset(&ra, 0, sizeof ra);
      std::memset(&rb, 0, sizeof rb);
      CVORXNG_Ctl_TapeCmpSwitchAt(usual, i, &ra);
      CVORXNG_Ctl_TapeCmpSwitchAt(split, i, &rb);
      ASSERT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0) << "switch row " << i;
    }
    EXPECT_EQ(contents(a.constants), contents(b.constants));
    EXPECT_EQ(a.usesTranscendental, b.usesTranscendental);
    EXPECT_EQ(a.usesDivide, b.usesDivide);
    for (int k = 0; k < 16; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(a.nextSlot[k], b.nextSlot[k]);
      ASSERT_EQ(a.slotInfo[k].size, b.slotInfo[k].size);
      for (uint64_t i = 0; i < a.slotInfo[k].size; ++i) {
        const SlotInfo& sa = a.slotInfo[k].data[i];
        const SlotInfo& sb = b.slotInfo[k].data[i];
        ASSERT_EQ(sa.state, sb.state) << "slot " << i;
        ASSERT_EQ(sa.createdAt, sb.createdAt) << "slot " << i;
        ASSERT_EQ(sa.releasedAt, sb.releasedAt) << "slot " << i;
        ASSERT_EQ(sa.reused, sb.reused) << "slot " << i;
      }
      EXPECT_EQ(contents(a.freeSlots[k]), contents(b.freeSlots[k]));
      EXPECT_EQ(bitsOf(a.frozen[k]), bitsOf(b.frozen[k]));
      EXPECT_EQ(contents(a.captured[k]), contents(b.captured[k]));
    }
    // The program reaches both roads: slots were recycled, operands captured.
    uint64_t reused = 0, used = 0;
    for (int k = 1; k < 8; ++k)
      for (uint64_t i = 0; i < a.slotInfo[k].size; ++i) {
        reused += a.slotInfo[k].data[i].reused;
        used += a.slotInfo[k].data[i].state & 1;
      }
    EXPECT_GT(reused, 100u);
    EXPECT_GT(used, 100u);
    CVORXNG_Ctl_FreeTape(usual);
    CVORXNG_Ctl_FreeTape(split);
  }
}

// A null address in any place of a recorder records nothing and leaves the
// destination's binding alone, on the quick road's frames as on the full
// sequence; also when the null address's window has a page (a bound client
// address below 1 MiB), so that its cell is found and reads unbound.
TEST(QuickRoad, NullAddressesRecordNothing)
{
  struct Call {
    const char* name;
    void (*record)(double* x, double* y, unsigned char* flag, double* d);
  };
  const Call calls[] = {
      {"add, x null", [](double*, double* y, unsigned char*, double* d) { CVORXNG_Att(nullptr, y, d); }},
      {"add, y null", [](double* x, double*, unsigned char*, double* d) { CVORXNG_Att(x, nullptr, d); }},
      {"add, dst null", [](double* x, double* y, unsigned char*, double*) { CVORXNG_Att(x, y, nullptr); }},
      {"multiply, dst null", [](double* x, double* y, unsigned char*, double*) { CVORXNG_Mtt(x, y, nullptr); }},
      {"constant add, x null", [](double*, double*, unsigned char*, double* d) { CVORXNG_Atc(nullptr, d, 2.0); }},
      {"constant multiply, dst null", [](double* x, double*, unsigned char*, double*) { CVORXNG_Mtc(x, nullptr, 2.0); }},
      {"exp, x null", [](double*, double*, unsigned char*, double* d) { CVORXNG_Et(nullptr, d); }},
      {"exp, dst null", [](double* x, double*, unsigned char*, double*) { CVORXNG_Et(x, nullptr); }},
      {"comparison, x null", [](double*, double* y, unsigned char* f, double*) { CVORXNG_CmpLT(nullptr, y, f); }},
      {"comparison, y null", [](double* x, double*, unsigned char* f, double*) { CVORXNG_CmpLT(x, nullptr, f); }},
      {"comparison, dst null", [](double* x, double* y, unsigned char*, double*) { CVORXNG_CmpLT(x, y, nullptr); }},
      {"select, condition null", [](double* x, double* y, unsigned char*, double* d) { CVORXNG_If(nullptr, x, y, d); }},
      {"select, true side null", [](double*, double* y, unsigned char* f, double* d) { CVORXNG_If(f, nullptr, y, d); }},
      {"select, false side null", [](double* x, double*, unsigned char* f, double* d) { CVORXNG_If(f, x, nullptr, d); }},
      {"select, dst null", [](double* x, double* y, unsigned char* f, double*) { CVORXNG_If(f, x, y, nullptr); }},
      {"max, x null", [](double*, double* y, unsigned char*, double* d) { CVORXNG_Maxtt(nullptr, y, d); }},
      {"max, y null", [](double* x, double*, unsigned char*, double* d) { CVORXNG_Maxtt(x, nullptr, d); }},
      {"max, dst null", [](double* x, double* y, unsigned char*, double*) { CVORXNG_Maxtt(x, y, nullptr); }},
      {"constant min, x null", [](double*, double*, unsigned char*, double* d) { CVORXNG_Mintc(nullptr, d, 2.0); }},
      {"constant pow, dst null", [](double* x, double*, unsigned char*, double*) { CVORXNG_Powct(x, nullptr, 2.0); }},
      {"and, x null", [](double*, double*, unsigned char* f, double*) { CVORXNG_BoolAnd(nullptr, f, f); }},
      {"or, y null", [](double*, double*, unsigned char* f, double*) { CVORXNG_BoolOr(f, nullptr, f); }},
      {"xor, dst null", [](double*, double*, unsigned char* f, double*) { CVORXNG_BoolXor(f, f, nullptr); }},
      {"not, x null", [](double*, double*, unsigned char* f, double*) { CVORXNG_BoolNot(nullptr, f); }},
      {"not, dst null", [](double*, double*, unsigned char* f, double*) { CVORXNG_BoolNot(f, nullptr); }},
  };
  // A page of the null address's window, when the system hands one out.
  void* low = mmap(reinterpret_cast<void*>(uintptr_t(0x80000)), 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  double* lowDouble = low == MAP_FAILED || low != reinterpret_cast<void*>(uintptr_t(0x80000))
                          ? nullptr
                          : static_cast<double*>(low);
  if (low != MAP_FAILED && !lowDouble) munmap(low, 4096);
  auto recordEachCall = [&](double* lowPage) {
    for (const Call& call : calls) {
      SCOPED_TRACE(call.name);
      SCOPED_TRACE(lowPage ? "null address's window mapped" : "no page below 1 MiB");
      CVORXNG_Ctl_StartRecording();
      double x = 1.5, y = 2.5, d = 0.0;
      unsigned char flag = 0;
      if (lowPage) {
        *lowPage = 0.5;
        CVORXNG_MarkAsInputScalar(lowPage);
      }
      CVORXNG_MarkAsInputScalar(&x);
      CVORXNG_MarkAsInputScalar(&y);
      CVORXNG_Att(&x, &y, &d);
      CVORXNG_CmpLT(&x, &y, &flag);
      Recorder* rec = currentRecorder();
      ASSERT_NE(rec, nullptr);
      uint64_t bytes = rec->tape.opBytes;
      VarIdx wd = AddressMap::find(rec, &d), wf = AddressMap::find(rec, &flag);
      ASSERT_NE(wd, 0u);
      ASSERT_NE(wf, 0u);
      call.record(&x, &y, &flag, &d);
      EXPECT_EQ(rec->tape.opBytes, bytes);
      EXPECT_EQ(AddressMap::find(rec, &d), wd);
      EXPECT_EQ(AddressMap::find(rec, &flag), wf);
      CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
      ASSERT_NE(tape, nullptr);
      CVORXNG_Ctl_FreeTape(tape);
    }
  };
  recordEachCall(nullptr);
  if (lowDouble) recordEachCall(lowDouble);
  if (lowDouble) munmap(lowDouble, 4096);
}

// A handle released once too often frees a slot that a cell still holds; an
// operation reading that cell can then take the same slot for its result.
// Both roads write the result's record first and set the operand's used bit
// on it after.
uint64_t stateOfSlotReusedByItsOperand(uint64_t chunkBytes)
{
  CVORXNG_RecordingOption options[1] = {{CVORXNG_RecOpt_ChunkBytes, chunkBytes}};
  CVORXNG_Ctl_StartRecordingWithOptions(options, 1);
  double x = 1.5, y = 2.5, d = 0.0, z = 0.0, e = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_MarkAsInputScalar(&y);
  CVORXNG_Att(&x, &y, &d);
  CVORXNG_Att(&x, &y, &z);  // the second entry: with two-entry chunks the multiply opens a chunk
  uint64_t h = CVORXNG_G_FromVar(&d);
  CVORXNG_VarGDestructor(h);
  CVORXNG_VarGDestructor(h);
  Recorder* rec = currentRecorder();
  VarIdx wd = AddressMap::find(rec, &d);
  CVORXNG_Mtt(&d, &y, &e);
  VarIdx we = AddressMap::find(rec, &e);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  EXPECT_NE(tape, nullptr);
  if (!tape) return 0;
  EXPECT_EQ(we, wd) << "the result took its operand's freed slot";
  const Tape& t = *fromHandle(tape);
  uint64_t state = indexOf(we) < t.slotInfo[bankOf(we)].size
                       ? t.slotInfo[bankOf(we)].data[indexOf(we)].state
                       : ~uint64_t(0);
  CVORXNG_Ctl_FreeTape(tape);
  return state;
}

TEST(QuickRoad, UsedBitFollowsTheResultRecordOnASlotHeldTwice)
{
  CVORXNG_Ctl_ClearError();
  uint64_t quick = stateOfSlotReusedByItsOperand(0x400000);
  uint64_t full = stateOfSlotReusedByItsOperand(32);
  EXPECT_EQ(quick, full);
  EXPECT_EQ(quick & 1, 1u) << "the operand's used bit";
}

// Neighbours in memory that are not neighbours in the address maps: the last
// double of a 1 MiB window and the first of the next, and a bool beside a
// double of the same window (another map). Each call's entries must name the
// slots bound at its operands, and its result must be bound at its own
// destination, as the maps' own lookup finds them.
TEST(QuickRoad, NeighboursAcrossAWindowEdgeKeepTheirOwnCells)
{
  std::vector<uint8_t> buffer(size_t(3) << 20);
  uintptr_t edge = (reinterpret_cast<uintptr_t>(buffer.data()) + kShadowPageBytes) &
                   ~uintptr_t(kShadowPageBytes - 1);
  double* below = reinterpret_cast<double*>(edge - 8);  // last double of a window
  double* above = reinterpret_cast<double*>(edge);      // first double of the next
  double* beside = reinterpret_cast<double*>(edge - 16);
  unsigned char* flag = reinterpret_cast<unsigned char*>(edge - 21);  // map 3, below's window
  *below = 1.25;
  *above = 2.5;
  *beside = 0.75;
  *flag = 0;

  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(below);
  CVORXNG_MarkAsInputScalar(above);
  CVORXNG_MarkAsInputScalar(beside);
  Recorder* rec = currentRecorder();
  ASSERT_NE(rec, nullptr);
  auto word = [&](const void* a) { return AddressMap::find(rec, a); };
  // The last entry: its result and operands.
  auto last = [&](uint64_t back) { return rec->tape.decodeEntryAt(rec->tape.opBytes - 16 * back); };

  struct Case {
    const char* name;
    void (*call)(double*, double*, double*, unsigned char*);
    const void* (*x)(double*, double*, double*, unsigned char*);
    const void* (*y)(double*, double*, double*, unsigned char*);  // null: a constant
    const void* (*dst)(double*, double*, double*, unsigned char*);
  };
  using D = double*;
  using F = unsigned char*;
  const Case cases[] = {
      {"below + above -> beside", [](D b, D a, D s, F) { CVORXNG_Att(b, a, s); },
       [](D b, D, D, F) -> const void* { return b; }, [](D, D a, D, F) -> const void* { return a; },
       [](D, D, D s, F) -> const void* { return s; }},
      {"beside * below -> above", [](D b, D a, D s, F) { CVORXNG_Mtt(s, b, a); },
       [](D, D, D s, F) -> const void* { return s; }, [](D b, D, D, F) -> const void* { return b; },
       [](D, D a, D, F) -> const void* { return a; }},
      {"above - below -> below", [](D b, D a, D, F) { CVORXNG_Stt(a, b, b); },
       [](D, D a, D, F) -> const void* { return a; }, [](D b, D, D, F) -> const void* { return b; },
       [](D b, D, D, F) -> const void* { return b; }},
      {"below + 0.5 -> above", [](D b, D a, D, F) { CVORXNG_Atc(b, a, 0.5); },
       [](D b, D, D, F) -> const void* { return b; }, nullptr,
       [](D, D a, D, F) -> const void* { return a; }},
      {"exp(above) -> beside", [](D, D a, D s, F) { CVORXNG_Et(a, s); },
       [](D, D a, D, F) -> const void* { return a; }, nullptr,
       [](D, D, D s, F) -> const void* { return s; }},
      {"below < above -> flag", [](D b, D a, D, F f) { CVORXNG_CmpLT(b, a, f); },
       [](D b, D, D, F) -> const void* { return b; }, [](D, D a, D, F) -> const void* { return a; },
       [](D, D, D, F f) -> const void* { return f; }},
      {"beside < below -> flag", [](D b, D, D s, F f) { CVORXNG_CmpLT(s, b, f); },
       [](D, D, D s, F) -> const void* { return s; }, [](D b, D, D, F) -> const void* { return b; },
       [](D, D, D, F f) -> const void* { return f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VarIdx wx = word(c.x(below, above, beside, flag));
    VarIdx wy = c.y ? word(c.y(below, above, beside, flag)) : 0;
    ASSERT_NE(wx, 0u);
    uint64_t before = rec->tape.opBytes;
    c.call(below, above, beside, flag);
    ASSERT_EQ(rec->tape.opBytes, before + 16);
    CVORXNG_TapeEntryInfo e = last(1);
    EXPECT_EQ(e.a, wx);
    if (c.y) EXPECT_EQ(e.b, wy);
    EXPECT_EQ(word(c.dst(below, above, beside, flag)), e.result);
  }
  // A select whose sides sit on both sides of the edge, into a third place.
  VarIdx wc = word(flag), wa = word(below), wb = word(above);
  ASSERT_TRUE(isLive(wc));
  CVORXNG_If(flag, below, above, beside);
  CVORXNG_TapeEntryInfo first = last(2), second = last(1);
  EXPECT_EQ(first.a, wc);
  EXPECT_EQ(first.b, wa);
  EXPECT_EQ(second.b, wb);
  EXPECT_EQ(word(beside), first.result);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr) << CVORXNG_Ctl_GetLastError();
  CVORXNG_Ctl_FreeTape(tape);
}

// The quick road's second window of a map must not outlive the recording:
// the next recording on the thread hands the same pages to other windows.
// Recording 1 keeps window B as map 0's second window (A and D were marked
// after it, so D is the map's cached window); recording 2 marks two new
// windows, the second of which gets B's page back with the double at y's
// offset bound. y itself is unbound then: an add on it records nothing.
TEST(QuickRoad, SecondWindowEndsWithItsRecording)
{
  std::vector<uint8_t> buffer(size_t(7) << 20);
  uintptr_t base = (reinterpret_cast<uintptr_t>(buffer.data()) + kShadowPageBytes - 1) &
                   ~uintptr_t(kShadowPageBytes - 1);
  auto at = [&](int window, uintptr_t offset) {
    return reinterpret_cast<double*>(base + uintptr_t(window) * kShadowPageBytes + offset);
  };
  double *x = at(0, 64), *y = at(1, 512), *d = at(2, 64);  // windows A, B, D
  double *c1 = at(3, 64), *c2 = at(4, 512);                // windows C1, C2
  for (double* p : {x, y, d, c1, c2}) *p = 1.5;

  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(x);
  CVORXNG_MarkAsInputScalar(y);
  CVORXNG_MarkAsInputScalar(d);
  Recorder* rec = currentRecorder();
  ASSERT_NE(rec, nullptr);
  CVORXNG_Att(y, y, y);  // y's window becomes the second one
  CVORXNG_Att(d, d, d);
  CVORXNG_Att(y, y, y);
  EXPECT_EQ(rec->tape.opBytes, 48u);
  CVORXNG_Tape* first = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(first, nullptr) << CVORXNG_Ctl_GetLastError();
  CVORXNG_Ctl_FreeTape(first);

  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInputScalar(c1);
  CVORXNG_MarkAsInputScalar(c2);
  rec = currentRecorder();
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(AddressMap::find(rec, y), 0u);
  uint64_t before = rec->tape.opBytes;
  CVORXNG_Att(y, y, y);
  CVORXNG_Mtt(y, y, y);
  EXPECT_EQ(rec->tape.opBytes, before);
  EXPECT_EQ(AddressMap::find(rec, y), 0u);
  EXPECT_NE(AddressMap::find(rec, c2), 0u);
  CVORXNG_Tape* second = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(second, nullptr) << CVORXNG_Ctl_GetLastError();
  CVORXNG_Ctl_FreeTape(second);
}

// A fresh slot is taken on the quick road only below the length its bank's
// table has reached: the slot that reaches it takes the full sequence, which
// grows the table (16, 32, 64, ...). Each form of recorder, with recycling
// on (the released slot comes back) and off (the free list is never read).
TEST(QuickRoad, FreshSlotsStopAtTheReachedLength)
{
  struct Case {
    const char* name;
    bool handles;
    uint64_t disableRecycling;
  };
  for (const Case& c : {Case{"addresses", false, 0}, Case{"handles", true, 0},
                        Case{"addresses, no recycling", false, 1},
                        Case{"handles, no recycling", true, 1}}) {
    SCOPED_TRACE(c.name);
    CVORXNG_RecordingOption options[1] = {{CVORXNG_RecOpt_DisableSlotRecycling,
                                           c.disableRecycling}};
    CVORXNG_Ctl_StartRecordingWithOptions(options, 1);
    Recorder* rec = currentRecorder();
    ASSERT_NE(rec, nullptr);
    const Tape& t = rec->tape;
    std::vector<double> v(80, 1.5);
    CVORXNG_MarkAsInputScalar(&v[0]);
    uint64_t x = CVORXNG_G_FromVar(&v[0]);
    uint64_t released = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      uint64_t w;
      if (c.handles) {
        uint64_t h = CVORXNG_G_Agc(x, 1.5, 0.25);
        w = h & kField40;
        if (i == 40) {
          released = w;
          CVORXNG_VarGDestructor(h);
        }
      } else {
        CVORXNG_Atc(&v[0], &v[i], 0.25);
        w = AddressMap::find(rec, &v[i]);
        if (i == 40) {
          released = w;
          CVORXNG_VarDestructor(&v[i]);
        }
      }
      ASSERT_EQ(bankOf(w), 3u) << i;
      // The input holds index 1; with recycling, call 41 takes back call
      // 40's slot and the counter runs one behind from then on.
      uint64_t expected = c.disableRecycling || i < 41 ? i + 1 : i == 41 ? indexOf(released) : i;
      ASSERT_EQ(indexOf(w), expected) << i;
      ASSERT_LE(t.slotInfo[3].size, t.slotLength[3]) << i;
      uint64_t reached = 16;
      while (reached <= t.nextSlot[3] - 1) reached *= 2;
      ASSERT_EQ(t.slotLength[3], reached) << i;
    }
    CVORXNG_VarGDestructor(x);
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(tape, nullptr) << CVORXNG_Ctl_GetLastError();
    CVORXNG_Ctl_FreeTape(tape);
  }
}

TEST(QuickRoad, CapturableBanksAreTwoSixEightAndTen)
{
  for (uint32_t bank = 0; bank < 16; ++bank) {
    bool live = bank & kBankLive, diff = bank & kBankDiff, lane = bank & kBankLane;
    bool discrete = bank & kBankDiscrete;
    bool expected = bank != 0 && !live && (discrete ? !lane : diff);
    EXPECT_EQ(isCapturableBank(bank), expected) << "bank " << bank;
  }
}

}  // namespace
