// Shared helpers of the black-box tests of the exported C interface.
//
// Every test leaves its thread idle: the fixture stops and frees whatever
// recording is still open, disarms the allocation-failure seam and resets the
// per-thread handler state, so tests do not depend on each other's order.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorxNG/apiNG"

extern char** environ;

namespace apitest {

// ---------------------------------------------------------------------------
// Small value helpers
// ---------------------------------------------------------------------------

constexpr uint64_t kNoBreak = ~uint64_t(0);

// Slot word of a slot index in a bank.
constexpr uint64_t W(uint64_t index, uint64_t bank) { return (index << 4) | bank; }
constexpr uint64_t BankOf(uint64_t word) { return word & 15; }
constexpr uint64_t IndexOf(uint64_t word) { return word >> 4; }

inline uint64_t Bits(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double FromBits(uint64_t b)
{
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The slot word bound at a client address (pinning with mode 0 only reads).
inline uint64_t BoundTo(const void* addr)
{
  return CVORXNG_PinVar(static_cast<double*>(const_cast<void*>(addr)), 0);
}

// ---------------------------------------------------------------------------
// Tapes
// ---------------------------------------------------------------------------

struct TapeDeleter {
  void operator()(CVORXNG_Tape* t) const { CVORXNG_Ctl_FreeTape(t); }
};
using TapePtr = std::unique_ptr<CVORXNG_Tape, TapeDeleter>;

inline TapePtr StopTape() { return TapePtr(CVORXNG_Ctl_StopRecording()); }

inline void StartWith(std::initializer_list<CVORXNG_RecordingOption> options)
{
  std::vector<CVORXNG_RecordingOption> v(options);
  CVORXNG_Ctl_StartRecordingWithOptions(v.data(), v.size());
}

inline void StartWithChunk(uint64_t chunkBytes)
{
  StartWith({{CVORXNG_RecOpt_ChunkBytes, chunkBytes}});
}

// Every entry of a tape, in order, through the entry-index getter.
inline std::vector<CVORXNG_TapeEntryInfo> Entries(const CVORXNG_Tape* tape)
{
  std::vector<CVORXNG_TapeEntryInfo> out;
  uint64_t n = CVORXNG_Ctl_TapeSize(tape);
  for (uint64_t i = 0; i < n; ++i) {
    CVORXNG_TapeEntryInfo e;
    std::memset(&e, 0xCD, sizeof e);
    if (!CVORXNG_Ctl_TapeGetEntry(tape, i, &e)) {
      ADD_FAILURE() << "entry " << i << " of " << n << " could not be read";
      break;
    }
    out.push_back(e);
  }
  return out;
}

// The 64-bit pattern a constant operand names (bank 0, pool index << 4).
inline uint64_t ConstantBits(const CVORXNG_Tape* tape, uint64_t operand)
{
  EXPECT_EQ(BankOf(operand), 0u) << "operand 0x" << std::hex << operand << " is not a constant";
  uint64_t index = IndexOf(operand);
  EXPECT_NE(index, 0u) << "pool index 0 is the placeholder";
  EXPECT_LT(index, CVORXNG_Ctl_TapeConstantsCount(tape));
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(tape);
  if (!pool || index >= CVORXNG_Ctl_TapeConstantsCount(tape)) return ~uint64_t(0);
  return pool[index];
}

// Pool index of a 64-bit pattern in a tape's pool, 0 when absent.
inline uint64_t PoolIndexOf(const CVORXNG_Tape* tape, uint64_t bits)
{
  const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(tape);
  uint64_t n = CVORXNG_Ctl_TapeConstantsCount(tape);
  for (uint64_t i = 1; i < n; ++i)
    if (pool[i] == bits) return i;
  return 0;
}

inline std::string Describe(const CVORXNG_TapeEntryInfo& e)
{
  char buf[160];
  std::snprintf(buf, sizeof buf, "{op %u, count %u, r 0x%llx, a 0x%llx, b 0x%llx}", e.opcode,
                e.operandCount, static_cast<unsigned long long>(e.result),
                static_cast<unsigned long long>(e.a), static_cast<unsigned long long>(e.b));
  return buf;
}

// ---------------------------------------------------------------------------
// Per-thread clean-up and the common fixture
// ---------------------------------------------------------------------------

// Brings the calling thread back to idle with no flags, no armed failure and
// no handler.
inline void ResetThread()
{
  CVORXNG_Ctl_Test_FailAllocation(-1);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  CVORXNG_Ctl_ClearError();
  CVORXNG_Ctl_SetCustomA2PHandler(nullptr, nullptr);
  CVORXNG_Ctl_SetBreakOnOpPos(kNoBreak);
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ResetThread();
    ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 0);
  }
  void TearDown() override { ResetThread(); }
};

// Records the active-to-passive events a handler receives.
struct A2PLog {
  std::vector<uint32_t> kinds;
  static void Handler(uint32_t kind, void* userData)
  {
    static_cast<A2PLog*>(userData)->kinds.push_back(kind);
  }
};

// A recording flag owned by the test, unregistered again on every path.
class OwnedFlag {
 public:
  explicit OwnedFlag(unsigned char initial = 0xAB) : value_(initial)
  {
    CVORXNG_Ctl_RegisterRecordingFlag(&value_);
  }
  ~OwnedFlag() { CVORXNG_Ctl_UnregisterRecordingFlag(&value_); }
  OwnedFlag(const OwnedFlag&) = delete;
  OwnedFlag& operator=(const OwnedFlag&) = delete;
  unsigned char value() const { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }
  unsigned char* address() { return &value_; }

 private:
  unsigned char value_;
};

// ---------------------------------------------------------------------------
// Running one test of this binary in a child process
//
// Some behaviour is fixed once per process (environment switches read on
// first use, the first session id, the first tape). Such tests are written as
// DISABLED_ tests of this binary; the parent re-executes the binary with a
// filter naming one of them and an explicit environment. The child writes the
// file named by VORXNG_APITEST_MARKER when its test body runs, so that a
// filter matching nothing is not mistaken for a pass.
// ---------------------------------------------------------------------------

constexpr const char* kMarkerVar = "VORXNG_APITEST_MARKER";

// Called first by every child-only test: true when running as the child.
inline bool InChildProcess()
{
  const char* path = std::getenv(kMarkerVar);
  if (!path || !*path) return false;
  std::FILE* f = std::fopen(path, "w");
  if (f) {
    std::fputs("ran\n", f);
    std::fclose(f);
  }
  return true;
}

struct ChildResult {
  bool spawned = false;
  bool ran = false;     // the child test body was entered
  bool passed = false;  // exited normally with status 0
  std::string output;   // the child's standard output and error
};

inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `test` (Suite.Name) of this binary in a child. `env` lists variables to
// set (value) or to remove (null value); every GTEST_ variable of the parent
// is dropped so sharding and output settings do not reach the child.
inline ChildResult RunChildTest(const std::string& test,
                                const std::vector<std::pair<std::string, const char*>>& env)
{
  ChildResult result;
  char markerPath[] = "/tmp/vorxng_api_marker_XXXXXX";
  char outputPath[] = "/tmp/vorxng_api_output_XXXXXX";
  int markerFd = mkstemp(markerPath);
  int outputFd = mkstemp(outputPath);
  if (markerFd < 0 || outputFd < 0) {
    if (markerFd >= 0) close(markerFd), unlink(markerPath);
    if (outputFd >= 0) close(outputFd), unlink(outputPath);
    return result;
  }
  close(markerFd);

  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    if (key.rfind("GTEST_", 0) == 0 || key == kMarkerVar) continue;
    bool overridden = false;
    for (const auto& kv : env) overridden = overridden || kv.first == key;
    if (!overridden) envStrings.push_back(entry);
  }
  for (const auto& kv : env)
    if (kv.second) envStrings.push_back(kv.first + "=" + kv.second);
  envStrings.push_back(std::string(kMarkerVar) + "=" + markerPath);

  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {&exe[0], &filter[0], &disabled[0], nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);
  if (rc == 0) {
    result.spawned = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.ran = ReadFile(markerPath).rfind("ran", 0) == 0;
  }
  result.output = ReadFile(outputPath);
  unlink(markerPath);
  unlink(outputPath);
  return result;
}

#define EXPECT_CHILD_PASSES(result)                                   \
  do {                                                                \
    const ::apitest::ChildResult& r_ = (result);                      \
    EXPECT_TRUE(r_.spawned) << "could not start the child process";   \
    EXPECT_TRUE(r_.ran) << "the child ran no test\n" << r_.output;    \
    EXPECT_TRUE(r_.passed) << "the child test failed\n" << r_.output; \
  } while (0)

}  // namespace apitest
