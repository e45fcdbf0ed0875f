// Recording sessions: start, pause, resume and stop with their refusals,
// option folding, session ids, the sticky error flags and the registry of
// recording flags.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "api/fixture.h"

using namespace apitest;

namespace {

// Number of entries, or -1 when the recording yields no tape.
int64_t StopAndCount()
{
  TapePtr tape = StopTape();
  return tape ? int64_t(CVORXNG_Ctl_TapeSize(tape.get())) : -1;
}

// A thread barrier for a fixed number of parties (the standard one is C++20).
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void arriveAndWait()
  {
    std::unique_lock<std::mutex> lock(m_);
    int gen = generation_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++generation_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return gen != generation_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int parties_;
  int arrived_ = 0;
  int generation_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

using SessionLifecycle = ApiTest;

TEST_F(SessionLifecycle, ThreadThatNeverRecordedReadsZero)
{
  int32_t error = -1, recording = -1;
  uint64_t gen = 1, exported = 1;
  std::thread t([&] {
    error = CVORXNG_Ctl_GetLastError();
    recording = CVORXNG_Ctl_IsRecording();
    gen = CVORXNG_Ctl_Test_GetSessionGen();
    exported = CVORXNG_dbg_session_gen;
  });
  t.join();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(gen, 0u);
  EXPECT_EQ(exported, 0u);
}

TEST_F(SessionLifecycle, StartPauseResumeStop)
{
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInputScalar(&x);
  CVORXNG_Atc(&x, &y, 2.0);  // entry 0

  CVORXNG_Ctl_PauseRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  CVORXNG_Ctl_PauseRecording();  // a second pause changes nothing
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);

  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  CVORXNG_Ctl_ResumeRecording();  // resuming an active recording changes nothing
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  CVORXNG_Mtc(&y, &y, 3.0);  // entry 1

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

TEST_F(SessionLifecycle, NothingIsRecordedWhilePaused)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, t = 0.0, p = 4.0, q = 5.0, z = 0.0;
  uint64_t wx = CVORXNG_MarkAsInputScalarNoDiff(&x);
  CVORXNG_Atc(&x, &t, 1.0);
  uint64_t wt = BoundTo(&t);
  ASSERT_NE(wt, 0u);
  CVORXNG_Ctl_PauseRecording();

  // Operations, marks and checkpoints do nothing, not even unbinding.
  CVORXNG_Att(&p, &q, &t);
  CVORXNG_Mtt(&x, &x, &z);
  CVORXNG_Nt(&x, &t);
  EXPECT_EQ(CVORXNG_MarkAsInput(&z), 0u);
  EXPECT_EQ(CVORXNG_MarkAsOutput(&t), 0u);
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  CVORXNG_VarDestructor(&t);
  CVORXNG_Assign(&p, &t, 0);
  EXPECT_EQ(BoundTo(&t), 0u) << "queries answer 0 while paused";

  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(BoundTo(&t), wt);
  EXPECT_EQ(BoundTo(&x), wx);
  EXPECT_EQ(BoundTo(&z), 0u);
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(tape.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(tape.get()), 0u);
}

TEST_F(SessionLifecycle, RefusalsWithoutRecorderAreSilent)
{
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  EXPECT_EQ(CVORXNG_CheckPoint(), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  EXPECT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 0u);
}

TEST_F(SessionLifecycle, SecondStartKeepsTheFirstRecording)
{
  CVORXNG_Ctl_StartRecording();
  uint64_t id = CVORXNG_Ctl_Test_GetSessionGen();
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Nt(&x, &y);

  CVORXNG_Ctl_StartRecording();
  StartWith({{CVORXNG_RecOpt_ChunkBytes, 96}});
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), id);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(BoundTo(&y), W(2, 7)) << "the bindings of the first start survive";

  // A start while paused leaves the recording paused.
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), id);
  CVORXNG_Ctl_ResumeRecording();

  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 1u);
  EXPECT_NE(CVORXNG_Ctl_TapeChunkBytes(tape.get()), 96u)
      << "the second start's options are ignored";
}

TEST_F(SessionLifecycle, StopRightAfterStartGivesAnEmptyTape)
{
  CVORXNG_Ctl_StartRecording();
  TapePtr tape = StopTape();
  ASSERT_TRUE(tape);
  const CVORXNG_Tape* t = tape.get();
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeBytes(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeNumVars(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkCount(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReservedBytes(t), 0u) << "an empty chunk loses its storage at sealing";
  ASSERT_EQ(CVORXNG_Ctl_TapeConstantsCount(t), 1u);
  EXPECT_EQ(CVORXNG_Ctl_TapeConstantsData(t)[0], 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeOutputCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeDiffTapCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetPrintMarkCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeTranscScratchRows(t), 0u);
  EXPECT_EQ(CVORXNG_Ctl_Diag_CheckCallSiteInlining(t), -1);
  for (uint64_t bank = 0; bank < 16; ++bank) EXPECT_EQ(CVORXNG_Ctl_TapeBankCount(t, bank), 0u);
}

TEST_F(SessionLifecycle, SessionIdsFollowEachOtherAndOutliveTheStop)
{
  CVORXNG_Ctl_StartRecording();
  uint64_t first = CVORXNG_Ctl_Test_GetSessionGen();
  EXPECT_EQ(CVORXNG_dbg_session_gen, first);
  EXPECT_NE(first, 0u);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), first);

  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), first + 1);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

TEST_F(SessionLifecycle, BindingsDoNotOutliveTheRecording)
{
  double x = 1.0, y = 0.0;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  CVORXNG_Nt(&x, &y);
  TapePtr first = StopTape();
  ASSERT_TRUE(first);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(BoundTo(&x), 0u);
  EXPECT_EQ(BoundTo(&y), 0u);
  CVORXNG_Att(&x, &y, &y);
  TapePtr second = StopTape();
  ASSERT_TRUE(second);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(second.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(first.get()), 1u) << "a tape outlives the next recording";
}

// The thread keeps its recorder's maps and pages for the next recording:
// bindings in more windows than it tracks one by one, and more pages than it
// keeps, must all be gone when the next recording starts.
TEST_F(SessionLifecycle, BindingsInManyWindowsDoNotOutliveTheRecording)
{
  constexpr size_t kWindows = 80, kWindowDoubles = (size_t(1) << 20) / 8;
  std::vector<double> buf(kWindows * kWindowDoubles + kWindowDoubles, 0.0);
  double x = 2.0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CVORXNG_Ctl_StartRecording();
    EXPECT_EQ(CVORXNG_Ctl_MapChunkCount(), 0u);
    for (size_t k = 0; k < kWindows; ++k) EXPECT_EQ(BoundTo(&buf[k * kWindowDoubles]), 0u);
    CVORXNG_MarkAsInput(&x);
    for (size_t k = 0; k < kWindows; ++k) CVORXNG_Nt(&x, &buf[k * kWindowDoubles]);
    EXPECT_GE(CVORXNG_Ctl_MapChunkCount(), kWindows);
    TapePtr tape = StopTape();
    ASSERT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), kWindows);
  }
}

TEST_F(SessionLifecycle, DiagnosticsConfigurationOfTheRecording)
{
  EXPECT_EQ(vorxng_diag_mask_ptr, nullptr);
  EXPECT_EQ(vorxng_diag_floor_ptr, nullptr);
  CVORXNG_Ctl_StartRecording();
  ASSERT_NE(vorxng_diag_mask_ptr, nullptr);
  ASSERT_NE(vorxng_diag_floor_ptr, nullptr);
  if (!std::getenv("VORXNG_DIAG")) {
    EXPECT_EQ(*vorxng_diag_mask_ptr, 0u) << "no channel is enabled by default";
    for (int channel = 0; channel < 31; ++channel)
      EXPECT_EQ(vorxng_diag_floor_ptr[channel], 2) << "floor info, channel " << channel;
  }
  uint32_t* other = reinterpret_cast<uint32_t*>(1);
  std::thread t([&] { other = vorxng_diag_mask_ptr; });
  t.join();
  EXPECT_EQ(other, nullptr) << "the configuration is the recording thread's";
  CVORXNG_Ctl_PauseRecording();
  EXPECT_NE(vorxng_diag_mask_ptr, nullptr);
  CVORXNG_Ctl_ResumeRecording();
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(vorxng_diag_mask_ptr, nullptr);
  EXPECT_EQ(vorxng_diag_floor_ptr, nullptr);
}

TEST_F(SessionLifecycle, TapeGenerationsAreConsecutive)
{
  CVORXNG_Ctl_StartRecording();
  TapePtr a = StopTape();
  CVORXNG_Ctl_StartRecording();
  TapePtr b = StopTape();
  ASSERT_TRUE(a && b);
  EXPECT_NE(CVORXNG_Ctl_TapeGeneration(a.get()), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeGeneration(b.get()), CVORXNG_Ctl_TapeGeneration(a.get()) + 1);
  EXPECT_EQ(CVORXNG_Ctl_TapeGeneration(nullptr), 0u);
}

TEST_F(SessionLifecycle, VersionQueries)
{
  const char* v = CVORXNG_Ctl_Version();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(std::regex_match(v, std::regex("2\\.[0-9]+\\.[0-9]+"))) << v;
  EXPECT_EQ(CVORXNG_Ctl_AbiRevision(), 3);
  EXPECT_EQ(CVORXNG_Ctl_IRVersion(), 20);
}

// Recordings on different threads are independent: one thread's recording is
// invisible to another, and each gets its own tape.
TEST_F(SessionLifecycle, RecordingIsPerThread)
{
  CVORXNG_Ctl_StartRecording();
  double x = 1.0, y = 0.0;
  CVORXNG_MarkAsInput(&x);
  int32_t otherRecording = -1;
  uint64_t otherBinding = 1;
  std::thread t([&] {
    otherRecording = CVORXNG_Ctl_IsRecording();
    double z = 0.0;
    CVORXNG_Att(&x, &x, &z);  // x is not bound on this thread
    otherBinding = BoundTo(&x);
    CVORXNG_Ctl_StartRecording();
    double u = 2.0, v = 0.0;
    CVORXNG_MarkAsInputScalar(&u);
    CVORXNG_Nt(&u, &v);
    CVORXNG_Nt(&v, &v);
    TapePtr tape = StopTape();
    EXPECT_TRUE(tape);
    EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape.get()), 2u);
  });
  t.join();
  EXPECT_EQ(otherRecording, 0);
  EXPECT_EQ(otherBinding, 0u);
  CVORXNG_Nt(&x, &y);
  EXPECT_EQ(StopAndCount(), 1);
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

struct OptionLegalCase {
  uint64_t id;
  uint64_t value;
  int32_t legal;
};

void PrintTo(const OptionLegalCase& c, std::ostream* os)
{
  *os << "{id " << c.id << ", value 0x" << std::hex << c.value << std::dec << "}";
}

class OptionLegality : public ApiTest, public ::testing::WithParamInterface<OptionLegalCase> {};

TEST_P(OptionLegality, Table)
{
  const OptionLegalCase& c = GetParam();
  EXPECT_EQ(CVORXNG_Ctl_RecordingOptionLegal(c.id, c.value), c.legal)
      << "id " << c.id << " value 0x" << std::hex << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionLegality,
    ::testing::Values(
        // chunk size: multiples of 16 from 32 to 1 GiB
        OptionLegalCase{1, 32, 1}, OptionLegalCase{1, 48, 1}, OptionLegalCase{1, 0x400000, 1},
        OptionLegalCase{1, 0x40000000, 1}, OptionLegalCase{1, 0x3FFFFFF0, 1},
        OptionLegalCase{1, 0, 0}, OptionLegalCase{1, 16, 0}, OptionLegalCase{1, 31, 0},
        OptionLegalCase{1, 33, 0}, OptionLegalCase{1, 40, 0}, OptionLegalCase{1, 0x40000010, 0},
        OptionLegalCase{1, 0x40000001, 0}, OptionLegalCase{1, (uint64_t(1) << 32) + 32, 0},
        OptionLegalCase{1, ~uint64_t(15), 0},
        // the three switches
        OptionLegalCase{2, 0, 1}, OptionLegalCase{2, 1, 1}, OptionLegalCase{2, 2, 0},
        OptionLegalCase{2, uint64_t(1) << 32, 0}, OptionLegalCase{3, 0, 1},
        OptionLegalCase{3, 1, 1}, OptionLegalCase{3, 2, 0}, OptionLegalCase{4, 0, 1},
        OptionLegalCase{4, 1, 1}, OptionLegalCase{4, ~uint64_t(0), 0},
        // switch classes: jump 1, kink 2; the step class 4 is refused
        OptionLegalCase{5, 0, 1}, OptionLegalCase{5, 1, 1}, OptionLegalCase{5, 2, 1},
        OptionLegalCase{5, 3, 1}, OptionLegalCase{5, 4, 0}, OptionLegalCase{5, 7, 0},
        OptionLegalCase{5, (uint64_t(1) << 32) + 1, 0},
        // unknown ids, including ones whose low 32 bits name a real option
        OptionLegalCase{0, 0, 0}, OptionLegalCase{6, 0, 0}, OptionLegalCase{255, 1, 0},
        OptionLegalCase{(uint64_t(1) << 32) + 2, 0, 0},
        OptionLegalCase{(uint64_t(1) << 32) + 1, 64, 0}, OptionLegalCase{~uint64_t(0), 0, 0}));

namespace {

// Observes whether a recording recycles released slots: a temporary of bank 1
// is released and the next result in that bank names its index again.
bool RecyclesAndStop(TapePtr* keep = nullptr)
{
  double x = 1.0, t = 0.0, u = 0.0;
  CVORXNG_MarkAsInputScalarNoDiff(&x);  // 0x11
  CVORXNG_Atc(&x, &t, 1.0);             // 0x21
  CVORXNG_VarDestructor(&t);
  CVORXNG_Atc(&x, &u, 2.0);  // 0x21 again when recycling, else 0x31
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape);
  if (!tape) return false;
  std::vector<CVORXNG_TapeEntryInfo> e = Entries(tape.get());
  EXPECT_EQ(e.size(), 2u);
  bool recycled = e.size() == 2 && e[1].result == W(2, 1);
  if (!recycled) {
    EXPECT_EQ(e.size() == 2 ? e[1].result : 0, W(3, 1));
  }
  if (keep) *keep = std::move(tape);
  return recycled;
}

uint64_t DefaultChunkBytes()
{
  CVORXNG_Ctl_StartRecording();
  TapePtr tape = StopTape();
  return tape ? CVORXNG_Ctl_TapeChunkBytes(tape.get()) : 0;
}

}  // namespace

using RecordingOptions = ApiTest;

TEST_F(RecordingOptions, DefaultsWithoutPairs)
{
  uint64_t def = DefaultChunkBytes();
  // 4 MiB, or 64 bytes in the build that makes every test cross chunks.
  EXPECT_TRUE(def == 0x400000 || def == 64) << def;

  CVORXNG_RecordingOption ignored[2] = {{1, 64}, {2, 1}};
  CVORXNG_Ctl_StartRecordingWithOptions(nullptr, 3);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_TRUE(RecyclesAndStop());

  CVORXNG_Ctl_StartRecordingWithOptions(ignored, 0);
  TapePtr tape;
  EXPECT_TRUE(RecyclesAndStop(&tape));
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkBytes(tape.get()), def);
}

struct FoldCase {
  const char* name;
  std::vector<CVORXNG_RecordingOption> pairs;
  uint64_t chunkBytes;  // 0: the default
  bool recycles;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class OptionFolding : public ApiTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(OptionFolding, LastLegalPairWins)
{
  const FoldCase& c = GetParam();
  uint64_t expectedChunk = c.chunkBytes ? c.chunkBytes : DefaultChunkBytes();
  CVORXNG_Ctl_StartRecordingWithOptions(c.pairs.data(), c.pairs.size());
  ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  TapePtr tape;
  EXPECT_EQ(RecyclesAndStop(&tape), c.recycles);
  ASSERT_TRUE(tape);
  EXPECT_EQ(CVORXNG_Ctl_TapeChunkBytes(tape.get()), expectedChunk);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "illegal pairs are skipped without a report";
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionFolding,
    ::testing::Values(FoldCase{"ChunkThenIllegalChunk", {{1, 48}, {1, 40}}, 48, true},
                      FoldCase{"ChunkTooSmall", {{1, 16}}, 0, true},
                      FoldCase{"ChunkAboveLimit", {{1, 0x40000010}}, 0, true},
                      FoldCase{"LastChunkWins", {{1, 48}, {1, 96}}, 96, true},
                      FoldCase{"SmallestChunk", {{1, 32}}, 32, true},
                      FoldCase{"RecyclingOff", {{2, 1}}, 0, false},
                      FoldCase{"RecyclingOffThenOn", {{2, 1}, {2, 0}}, 0, true},
                      FoldCase{"RecyclingOnThenOff", {{2, 0}, {2, 1}}, 0, false},
                      FoldCase{"IllegalRecyclingValue", {{2, 2}}, 0, true},
                      FoldCase{"RecyclingOffThenIllegal", {{2, 1}, {2, 5}}, 0, false},
                      FoldCase{"UnknownIdsSkipped", {{0, 1}, {99, 1}, {1, 64}, {6, 2}}, 64, true},
                      FoldCase{"HighIdBitsAreNotIgnored",
                               {{(uint64_t(1) << 32) + 2, 1}, {(uint64_t(1) << 32) + 1, 64}},
                               0,
                               true},
                      FoldCase{"IllegalSwitchMaskSkipped", {{5, 4}, {1, 80}}, 80, true},
                      FoldCase{
                          "AllOptions", {{1, 128}, {2, 1}, {3, 1}, {4, 1}, {5, 3}}, 128, false}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Session ids, their exhaustion and the error-code priority
//
// These tests move the process-wide session counter through the test hook;
// the guard puts it back behind every id issued so far, so later tests keep
// drawing fresh ids.
// ---------------------------------------------------------------------------

namespace {

class SessionCounterGuard {
 public:
  SessionCounterGuard()
  {
    CVORXNG_Ctl_StartRecording();
    restore_ = CVORXNG_Ctl_Test_GetSessionGen();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }
  ~SessionCounterGuard() { CVORXNG_Ctl_Test_SetSessionCounter(restore_); }
  uint64_t lastIssued() const { return restore_; }

 private:
  uint64_t restore_ = 0;
};

constexpr uint64_t kLastId = 0xFFFFFF;

}  // namespace

using SessionIds = ApiTest;

TEST_F(SessionIds, CounterHookChoosesTheNextId)
{
  SessionCounterGuard guard;
  ASSERT_NE(guard.lastIssued(), 0u);
  CVORXNG_Ctl_Test_SetSessionCounter(1000);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), 1001u);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
}

TEST_F(SessionIds, ExhaustionRefusesEveryLaterStart)
{
  SessionCounterGuard guard;
  OwnedFlag flag;

  CVORXNG_Ctl_Test_SetSessionCounter(kLastId - 1);
  CVORXNG_Ctl_StartRecording();
  ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), kLastId);
  TapePtr last = StopTape();
  EXPECT_TRUE(last);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);

  for (int attempt = 0; attempt < 3; ++attempt) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_StartRecording();
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_SessionsExhausted);
    EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), kLastId) << "no id was drawn";
    EXPECT_EQ(flag.value(), 0) << "a refused start does not count as recording";
    double x = 1.0;
    EXPECT_EQ(CVORXNG_MarkAsInput(&x), 0u);
    EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  }
  StartWith({{1, 64}});
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
}

TEST_F(SessionIds, CounterAtOrPastTheLastIdFailsAtOnce)
{
  SessionCounterGuard guard;
  for (uint64_t counter : {kLastId, kLastId + 1, uint64_t(1) << 40, ~uint64_t(0)}) {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_Test_SetSessionCounter(counter);
    CVORXNG_Ctl_StartRecording();
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0) << std::hex << counter;
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_SessionsExhausted) << std::hex << counter;
    EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  }
}

TEST_F(SessionIds, ExhaustionFlagSurvivesALaterSuccessfulStart)
{
  SessionCounterGuard guard;
  CVORXNG_Ctl_Test_SetSessionCounter(kLastId);
  CVORXNG_Ctl_StartRecording();
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_SessionsExhausted);

  CVORXNG_Ctl_Test_SetSessionCounter(guard.lastIssued());
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(CVORXNG_Ctl_Test_GetSessionGen(), guard.lastIssued() + 1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_SessionsExhausted)
      << "a start does not clear the exhaustion flag";
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape) << "the flag does not spoil the recording";
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_SessionsExhausted);
  CVORXNG_Ctl_ClearError();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

TEST_F(SessionIds, ConcurrentStartsNeverShareAnId)
{
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  Barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arriveAndWait();
      for (int r = 0; r < kRounds; ++r) {
        CVORXNG_Ctl_StartRecording();
        ids[i].push_back(CVORXNG_Ctl_Test_GetSessionGen());
        CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& v : ids) {
    for (size_t r = 1; r < v.size(); ++r) EXPECT_LT(v[r - 1], v[r]) << "ids only grow";
    all.insert(v.begin(), v.end());
  }
  ASSERT_EQ(all.size(), size_t(kThreads * kRounds));
  EXPECT_EQ(*all.rbegin() - *all.begin() + 1, uint64_t(kThreads * kRounds)) << "no id is skipped";
}

namespace {

// Raises the lane-tap flag: a scalar adjoint tap asked on a per-lane variable.
void RaiseLaneTapInsideRecording()
{
  double x = 1.0;
  CVORXNG_MarkAsInput(&x);  // bank 7: per lane
  EXPECT_EQ(CVORXNG_MarkAdjointTapScalar(&x), 0u);
}

// Fails an allocation of the open recording: arms the seam and records until
// the recording has failed.
void FailAllocationInsideRecording()
{
  static double vars[256];
  CVORXNG_MarkAsInputScalar(&vars[0]);
  CVORXNG_Ctl_Test_FailAllocation(0);
  for (int i = 1; i < 256 && CVORXNG_Ctl_IsRecording(); ++i)
    CVORXNG_Mtc(&vars[i - 1], &vars[i], double(i));
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0) << "the armed allocation never came";
}

// Raises the rejection flag: a rebuild asked for another IR version.
void RaiseTapeBytesRejected()
{
  EXPECT_EQ(CVORXNG_Ctl_TapeFromBytes(nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0,
                                      nullptr, nullptr, CVORXNG_Ctl_IRVersion() - 1),
            nullptr);
}

struct PriorityCase {
  const char* name;
  bool laneTap;
  bool allocation;
  bool rejected;
  bool sessions;
  int32_t expected;
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class ErrorPriority : public ApiTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(ErrorPriority, FirstSetFlagInOrder)
{
  const PriorityCase& c = GetParam();
  SessionCounterGuard guard;
  if (c.laneTap || c.allocation) {
    CVORXNG_Ctl_StartRecording();
    if (c.laneTap) RaiseLaneTapInsideRecording();
    if (c.allocation) FailAllocationInsideRecording();
    TapePtr tape = StopTape();
    EXPECT_EQ(bool(tape), !c.allocation);
  }
  if (c.rejected) RaiseTapeBytesRejected();
  if (c.sessions) {
    CVORXNG_Ctl_Test_SetSessionCounter(kLastId);
    CVORXNG_Ctl_StartRecording();
    EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  }
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), c.expected);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), c.expected) << "reading does not clear";
  CVORXNG_Ctl_ClearError();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "clearing resets every flag";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorPriority,
    ::testing::Values(
        PriorityCase{"LaneTapAlone", true, false, false, false, CVORXNG_Err_LaneTap},
        PriorityCase{"AllocationAlone", false, true, false, false, CVORXNG_Err_RecordingFailed},
        PriorityCase{"AllocationOverLaneTap", true, true, false, false,
                     CVORXNG_Err_RecordingFailed},
        PriorityCase{"RejectedAlone", false, false, true, false, CVORXNG_Err_TapeBytesRejected},
        PriorityCase{"RejectedOverLaneTap", true, false, true, false,
                     CVORXNG_Err_TapeBytesRejected},
        PriorityCase{"RejectedOverAllocation", false, true, true, false,
                     CVORXNG_Err_TapeBytesRejected},
        PriorityCase{"SessionsAlone", false, false, false, true, CVORXNG_Err_SessionsExhausted},
        PriorityCase{"SessionsOverLaneTap", true, false, false, true,
                     CVORXNG_Err_SessionsExhausted},
        PriorityCase{"SessionsOverAllocation", false, true, false, true,
                     CVORXNG_Err_SessionsExhausted},
        PriorityCase{"SessionsOverRejected", false, false, true, true,
                     CVORXNG_Err_SessionsExhausted},
        PriorityCase{"SessionsOverAll", true, true, true, true, CVORXNG_Err_SessionsExhausted}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) {
      return std::string(info.param.name);
    });

using ErrorFlags = ApiTest;

TEST_F(ErrorFlags, StartClearsTheRecordingFlags)
{
  CVORXNG_Ctl_StartRecording();
  RaiseLaneTapInsideRecording();
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_LaneTap) << "the flag is sticky past the stop";
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());

  CVORXNG_Ctl_StartRecording();
  FailAllocationInsideRecording();
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "an earlier failed recording is not reported";
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape);
}

TEST_F(ErrorFlags, RejectionSurvivesAStart)
{
  RaiseTapeBytesRejected();
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected)
      << "a start clears only the flags of a recording";
  RaiseLaneTapInsideRecording();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_TapeBytesRejected);
  TapePtr tape = StopTape();
  EXPECT_TRUE(tape);
  CVORXNG_Ctl_ClearError();
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

TEST_F(ErrorFlags, FlagsArePerThread)
{
  int32_t seenByOther = -1;
  std::thread t([&] {
    CVORXNG_Ctl_StartRecording();
    RaiseLaneTapInsideRecording();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    seenByOther = CVORXNG_Ctl_GetLastError();
  });
  t.join();
  EXPECT_EQ(seenByOther, CVORXNG_Err_LaneTap);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
}

TEST_F(ErrorFlags, LaneTapDoesNotSpoilTheRecording)
{
  CVORXNG_Ctl_StartRecording();
  RaiseLaneTapInsideRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  double a = 1.0, b = 0.0;
  CVORXNG_MarkAsInputScalar(&a);
  CVORXNG_Nt(&a, &b);
  EXPECT_EQ(StopAndCount(), 1);
}

// ---------------------------------------------------------------------------
// Recording flags
// ---------------------------------------------------------------------------

using RecordingFlags = ApiTest;

TEST_F(RecordingFlags, RegistrationStoresTheCurrentState)
{
  {
    OwnedFlag idle(0xAB);
    EXPECT_EQ(idle.value(), 0);
  }
  CVORXNG_Ctl_StartRecording();
  {
    OwnedFlag busy(0xAB);
    EXPECT_EQ(busy.value(), 1);
  }
  CVORXNG_Ctl_PauseRecording();
  {
    OwnedFlag paused(0xAB);
    EXPECT_EQ(paused.value(), 0) << "a paused recording is not counted";
  }
}

TEST_F(RecordingFlags, FollowStartPauseResumeStop)
{
  OwnedFlag flag;
  std::vector<int> seen;
  seen.push_back(flag.value());
  CVORXNG_Ctl_StartRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_PauseRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_PauseRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_ResumeRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_ResumeRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  seen.push_back(flag.value());
  CVORXNG_Ctl_StartRecording();
  CVORXNG_Ctl_PauseRecording();
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());  // stopping a paused recording
  seen.push_back(flag.value());
  CVORXNG_Ctl_StartRecording();
  seen.push_back(flag.value());
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  seen.push_back(flag.value());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

TEST_F(RecordingFlags, UnregisteredFlagKeepsItsLastValue)
{
  unsigned char once = 0x55, twice = 0x55, never = 0x77;
  CVORXNG_Ctl_RegisterRecordingFlag(&once);
  CVORXNG_Ctl_RegisterRecordingFlag(&twice);
  CVORXNG_Ctl_RegisterRecordingFlag(&twice);
  CVORXNG_Ctl_UnregisterRecordingFlag(&never);  // not registered: ignored
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(twice, 1);
  EXPECT_EQ(never, 0x77);

  CVORXNG_Ctl_UnregisterRecordingFlag(&once);
  CVORXNG_Ctl_UnregisterRecordingFlag(&twice);  // one of its two entries
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(once, 1) << "an unregistered flag keeps the value it had";
  EXPECT_EQ(twice, 0) << "the second registration still receives updates";

  CVORXNG_Ctl_UnregisterRecordingFlag(&twice);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(once, 1);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  CVORXNG_Ctl_UnregisterRecordingFlag(&twice);  // already gone: ignored
}

// Flags side by side (in either registration order) and twice, then also
// flags with gaps between them, more groups than a switch stores at once:
// every registered byte follows the recording and no byte next to one is
// written, also after an entry in the middle of a group is unregistered.
TEST_F(RecordingFlags, AdjacentAndScatteredFlagsAllFollow)
{
  unsigned char bytes[64];
  std::memset(bytes, 0x77, sizeof bytes);
  std::vector<int> registered;
  auto add = [&](int i) {
    registered.push_back(i);
    CVORXNG_Ctl_RegisterRecordingFlag(&bytes[i]);
  };
  // removed: unregistered while recording, so it keeps 1.
  auto expectBytes = [&](int on, int removed, const char* when) {
    for (int i = 0; i < 64; ++i) {
      bool reg = std::count(registered.begin(), registered.end(), i) > 0;
      int want = i == removed ? 1 : reg ? on : 0x77;
      EXPECT_EQ(bytes[i], want) << when << ", byte " << i;
    }
  };
  for (int i = 1; i <= 5; ++i) add(i);     // upwards
  for (int i = 15; i >= 10; --i) add(i);   // downwards
  add(2);                                  // twice
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "with scattered flags" : "groups only");
    const int removed = round ? 3 : 12;
    CVORXNG_Ctl_StartRecording();
    expectBytes(1, -1, "recording");
    CVORXNG_Ctl_UnregisterRecordingFlag(&bytes[removed]);
    registered.erase(std::find(registered.begin(), registered.end(), removed));
    CVORXNG_Ctl_PauseRecording();
    expectBytes(0, removed, "paused");
    CVORXNG_Ctl_ResumeRecording();
    expectBytes(1, removed, "resumed");
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    expectBytes(0, removed, "stopped");
    bytes[removed] = 0x77;
    for (int i = 20; i < 60 && !round; i += 2) add(i);  // one apart: many groups
  }
  for (int i : registered) CVORXNG_Ctl_UnregisterRecordingFlag(&bytes[i]);
}

TEST_F(RecordingFlags, NullAddressIsIgnored)
{
  unsigned char flag = 0x55;
  CVORXNG_Ctl_RegisterRecordingFlag(nullptr);
  CVORXNG_Ctl_RegisterRecordingFlag(&flag);
  CVORXNG_Ctl_StartRecording();  // would store through the null entry
  EXPECT_EQ(flag, 1);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(flag, 0);
  CVORXNG_Ctl_UnregisterRecordingFlag(&flag);
  CVORXNG_Ctl_UnregisterRecordingFlag(nullptr);
}

TEST_F(RecordingFlags, FailedRecordingIsSubtractedOnce)
{
  OwnedFlag flag;
  Barrier ready(2), done(2);
  std::thread other([&] {
    CVORXNG_Ctl_StartRecording();
    ready.arriveAndWait();
    done.arriveAndWait();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  });
  ready.arriveAndWait();

  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(flag.value(), 1);
  FailAllocationInsideRecording();
  EXPECT_EQ(flag.value(), 1) << "the other thread still records";
  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0) << "a failed recording cannot be resumed";
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  EXPECT_EQ(flag.value(), 1) << "the stop of a failed recording does not lower the count again";

  done.arriveAndWait();
  other.join();
  EXPECT_EQ(flag.value(), 0);
}

TEST_F(RecordingFlags, FailureOfTheOnlyRecordingClearsTheFlags)
{
  OwnedFlag flag;
  CVORXNG_Ctl_StartRecording();
  ASSERT_EQ(flag.value(), 1);
  FailAllocationInsideRecording();
  EXPECT_EQ(flag.value(), 0) << "the abort lowers the count";
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  EXPECT_EQ(flag.value(), 0);
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(flag.value(), 1) << "the count did not go below zero";
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(flag.value(), 0);
}

TEST_F(RecordingFlags, FollowTheNumberOfRecordingThreads)
{
  OwnedFlag flag;
  constexpr int kThreads = 4;
  // Each phase is entered by every thread and the main thread together.
  Barrier phase(kThreads + 1);
  std::vector<std::thread> threads;
  std::atomic<int> tapes{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      CVORXNG_Ctl_StartRecording();
      double x = double(i), y = 0.0;
      CVORXNG_MarkAsInput(&x);
      CVORXNG_Nt(&x, &y);
      phase.arriveAndWait();  // 1: all record
      phase.arriveAndWait();
      if (i != 0) CVORXNG_Ctl_PauseRecording();
      phase.arriveAndWait();  // 2: only thread 0 records
      phase.arriveAndWait();
      if (i == 0) CVORXNG_Ctl_PauseRecording();
      phase.arriveAndWait();  // 3: nobody records
      phase.arriveAndWait();
      if (i == kThreads - 1) CVORXNG_Ctl_ResumeRecording();
      phase.arriveAndWait();  // 4: the last thread records again
      phase.arriveAndWait();
      TapePtr tape = StopTape();
      if (tape && CVORXNG_Ctl_TapeSize(tape.get()) == 1) ++tapes;
      phase.arriveAndWait();  // 5: all stopped
    });
  }
  std::vector<int> seen;
  for (int p = 0; p < 5; ++p) {
    phase.arriveAndWait();
    seen.push_back(flag.value());
    if (p == 0) {
      OwnedFlag late(0);
      EXPECT_EQ(late.value(), 1) << "registered while other threads record";
    }
    if (p < 4) phase.arriveAndWait();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 1, 0}));
  EXPECT_EQ(tapes.load(), kThreads);
}

TEST_F(RecordingFlags, ConcurrentRecordingsAndRegistrations)
{
  OwnedFlag flag;
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> good{0};
  std::atomic<bool> stop{false};
  // A thread that keeps registering and unregistering flags of its own while
  // the others start and stop.
  std::thread churn([&] {
    while (!stop.load()) {
      unsigned char mine[8];
      for (unsigned char& m : mine) CVORXNG_Ctl_RegisterRecordingFlag(&m);
      for (unsigned char& m : mine) CVORXNG_Ctl_UnregisterRecordingFlag(&m);
    }
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        CVORXNG_Ctl_StartRecording();
        bool ok = flag.value() == 1;
        double x = double(i * 100 + r), y = 0.0, z = 0.0;
        CVORXNG_MarkAsInputScalar(&x);
        CVORXNG_Mtc(&x, &y, 2.0);
        if (r % 3 == 0) {
          CVORXNG_Ctl_PauseRecording();
          CVORXNG_Ctl_ResumeRecording();
        }
        CVORXNG_Att(&x, &y, &z);
        ok = ok && flag.value() == 1;
        TapePtr tape = StopTape();
        ok = ok && tape && CVORXNG_Ctl_TapeSize(tape.get()) == 2;
        if (ok) ++good;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  stop = true;
  churn.join();
  EXPECT_EQ(good.load(), kThreads * kRounds);
  EXPECT_EQ(flag.value(), 0);
}

// A registry that cannot grow keeps its entries and drops the new one; the
// registering thread's recording fails. The failure is sticky for the
// registry, so these run in children of their own.
TEST_F(RecordingFlags, FailedGrowthOfTheRegistry)
{
  for (const char* mode : {"paused", "active"}) {
    SCOPED_TRACE(mode);
    EXPECT_CHILD_PASSES(
        RunChildTest("DISABLED_ChildProcess.RegistryGrowthFails", {{"VORXNG_APITEST_MODE", mode}}));
  }
}

TEST(DISABLED_ChildProcess, RegistryGrowthFails)
{
  if (!InChildProcess()) GTEST_SKIP() << "runs only as a child";
  const char* mode = std::getenv("VORXNG_APITEST_MODE");
  ASSERT_NE(mode, nullptr);
  bool paused = std::string(mode) == "paused";
  static unsigned char watched = 0xAB;
  static unsigned char extra[4096];
  CVORXNG_Ctl_RegisterRecordingFlag(&watched);

  // Another thread records throughout, so the count must stay at one
  // through the failure.
  Barrier started(2), release(2);
  std::thread other([&] {
    CVORXNG_Ctl_StartRecording();
    started.arriveAndWait();
    release.arriveAndWait();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  });
  started.arriveAndWait();

  CVORXNG_Ctl_StartRecording();
  if (paused) CVORXNG_Ctl_PauseRecording();
  // Registering does not allocate until the registry is full: one flag
  // before arming (so that one is registered whatever the registry's fill),
  // then arm once and register until the growth has failed.
  extra[0] = 0x55;
  CVORXNG_Ctl_RegisterRecordingFlag(&extra[0]);
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  CVORXNG_Ctl_Test_FailAllocation(0);
  size_t n = 1;
  while (n < sizeof extra && CVORXNG_Ctl_GetLastError() == 0) {
    extra[n] = 0x55;
    CVORXNG_Ctl_RegisterRecordingFlag(&extra[n]);
    EXPECT_EQ(extra[n], 1) << "the current state is stored, appended or not";
    ++n;
  }
  CVORXNG_Ctl_Test_FailAllocation(-1);
  ASSERT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  CVORXNG_Ctl_ResumeRecording();
  EXPECT_EQ(CVORXNG_Ctl_IsRecording(), 0) << "the failure ends the recording";
  EXPECT_EQ(CVORXNG_Ctl_StopRecording(), nullptr);
  EXPECT_EQ(watched, 1) << "the other thread still records";

  release.arriveAndWait();
  other.join();
  EXPECT_EQ(watched, 0);
  // When the registry was exactly full, the first extra flag is the one
  // whose growth failed, and no flag was registered before the failure.
  if (n >= 2) EXPECT_EQ(extra[0], 0) << "flags registered before the failure are kept";
  EXPECT_EQ(extra[n - 1], 1) << "the flag whose growth failed was not appended";

  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(watched, 1) << "the count of recording threads is intact";
  EXPECT_EQ(extra[n - 1], 1);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(watched, 0);
}
