// The debugger pointer map as an outside debugger sees it: the exported list
// of per-thread entries and the sole-entry shortcut.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "vorxNG/apiNG"

namespace {

uint64_t ownThreadId() { return uint64_t(syscall(SYS_gettid)); }

std::vector<CVORXNG_DbgPtrMapEntry*> entriesOf(uint64_t tid)
{
  std::vector<CVORXNG_DbgPtrMapEntry*> out;
  for (CVORXNG_DbgPtrMapEntry* e = __atomic_load_n(&CVORXNG_dbg_ptr_map_head, __ATOMIC_ACQUIRE); e;
       e = e->next)
    if (e->threadId == tid) out.push_back(e);
  return out;
}

void* mapBaseOf(CVORXNG_DbgPtrMapEntry* e) { return __atomic_load_n(&e->mapBase, __ATOMIC_ACQUIRE); }

uint32_t* sole() { return __atomic_load_n(&CVORXNG_dbg_ptr_map_sole, __ATOMIC_ACQUIRE); }

TEST(DebuggerMap, ARecordingThreadPublishesItsMapsUntilItStops)
{
  uint64_t tid = ownThreadId();
  CVORXNG_Ctl_StartRecording();
  std::vector<CVORXNG_DbgPtrMapEntry*> mine = entriesOf(tid);
  ASSERT_EQ(mine.size(), 1u);
  CVORXNG_DbgPtrMapEntry* e = mine[0];
  EXPECT_EQ(e->state, 1u);
  const uint32_t layout[7] = {8, 4096, 17, 16, 8, 8, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e->layout[i], layout[i]) << i;
  EXPECT_EQ(e->mapStride, 65560u);
  EXPECT_NE(mapBaseOf(e), nullptr);
  EXPECT_EQ(sole(), &e->state);

  // A bound variable's cell is where the layout says: map (address & 7), the
  // entry for the address's 1 MiB window, cell (address >> 3) within it.
  static double x = 1.0;
  uint64_t w = CVORXNG_MarkAsInput(&x);
  uintptr_t a = reinterpret_cast<uintptr_t>(&x);
  const uint8_t* map = static_cast<const uint8_t*>(mapBaseOf(e)) + (a & 7) * e->mapStride;
  uint64_t found = 0;
  for (uint64_t j = 0; j < e->layout[1]; ++j) {
    uint64_t key;
    const uint8_t* page;
    std::memcpy(&key, map + 16 * j, 8);
    std::memcpy(&page, map + 16 * j + 8, 8);
    if (page && key == (a >> 20)) std::memcpy(&found, page + (a & 0xFFFF8), 8);
  }
  EXPECT_EQ(found, w);

  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(sole(), nullptr);
  EXPECT_EQ(mapBaseOf(e), nullptr);
  EXPECT_EQ(entriesOf(tid).size(), 1u);  // the entry stays in the list

  // A second recording reuses the entry.
  CVORXNG_Ctl_StartRecording();
  EXPECT_EQ(entriesOf(tid), mine);
  EXPECT_EQ(sole(), &e->state);
  CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  EXPECT_EQ(sole(), nullptr);
}

// The thread id an entry carries is the recording thread's own, in a fork
// child too (whose one thread has an id of its own), once its parent had
// recorded on the forking thread.
TEST(DebuggerMap, AForkChildRecordsUnderItsOwnThreadId)
{
  CVORXNG_Ctl_FreeTape((CVORXNG_Ctl_StartRecording(), CVORXNG_Ctl_StopRecording()));
  ASSERT_EQ(entriesOf(ownThreadId()).size(), 1u);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CVORXNG_Ctl_StartRecording();
    std::vector<CVORXNG_DbgPtrMapEntry*> mine = entriesOf(ownThreadId());
    bool ok = mine.size() == 1 && mapBaseOf(mine[0]) != nullptr;
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Worker threads that start and stop recordings on command, so that the
// test can look at the map between steps.
class Workers {
 public:
  explicit Workers(int n) : state_(n)
  {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { run(i); });
  }
  ~Workers()
  {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
      ++generation_;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // Sets which workers record and waits until all have acted.
  void apply(const std::vector<bool>& recording)
  {
    std::unique_lock<std::mutex> lock(m_);
    for (size_t i = 0; i < state_.size(); ++i) state_[i].want = recording[i];
    done_ = 0;
    ++generation_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_ == state_.size(); });
  }
  uint64_t tid(int i)
  {
    std::lock_guard<std::mutex> lock(m_);
    return state_[i].tid;
  }

 private:
  struct State {
    bool want = false;
    uint64_t tid = 0;
  };
  void run(int i)
  {
    {
      std::lock_guard<std::mutex> lock(m_);
      state_[i].tid = ownThreadId();
    }
    uint64_t seen = 0;
    bool recording = false;
    for (;;) {
      bool want;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (quit_) break;
        want = state_[i].want;
      }
      if (want && !recording) CVORXNG_Ctl_StartRecording();
      if (!want && recording) CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
      recording = want;
      {
        std::lock_guard<std::mutex> lock(m_);
        ++done_;
      }
      cv_.notify_all();
    }
    if (recording) CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<State> state_;
  std::vector<std::thread> threads_;
  uint64_t generation_ = 0;
  size_t done_ = 0;
  bool quit_ = false;
};

TEST(DebuggerMap, ThreadsStartingAndStoppingInAnyOrder)
{
  const int n = 6;
  Workers workers(n);
  std::mt19937 rng(7);
  std::vector<bool> recording(n, false);
  std::vector<CVORXNG_DbgPtrMapEntry*> entry(n, nullptr);
  for (int step = 0; step < 200; ++step) {
    // Flip one to three threads, or set exactly one recording.
    if (step % 10 == 9) {
      recording.assign(n, false);
      recording[rng() % n] = true;
    } else {
      for (int k = 1 + int(rng() % 3); k > 0; --k) {
        int i = int(rng() % n);
        recording[i] = !recording[i];
      }
    }
    workers.apply(recording);
    int active = 0, last = -1;
    for (int i = 0; i < n; ++i) {
      std::vector<CVORXNG_DbgPtrMapEntry*> mine = entriesOf(workers.tid(i));
      if (!entry[i] && !mine.empty()) entry[i] = mine[0];
      if (entry[i]) {
        ASSERT_EQ(mine.size(), 1u) << "thread " << i;  // one entry per thread, ever
        EXPECT_EQ(mine[0], entry[i]);
      }
      if (recording[i]) {
        ASSERT_NE(entry[i], nullptr) << "thread " << i;
        EXPECT_NE(mapBaseOf(entry[i]), nullptr) << "step " << step << " thread " << i;
        ++active;
        last = i;
      } else if (entry[i]) {
        EXPECT_EQ(mapBaseOf(entry[i]), nullptr) << "step " << step << " thread " << i;
      }
    }
    EXPECT_EQ(sole(), active == 1 ? &entry[last]->state : nullptr) << "step " << step;
  }
  workers.apply(std::vector<bool>(n, false));
  EXPECT_EQ(sole(), nullptr);
}

TEST(DebuggerMap, EntriesOutliveTheirThreads)
{
  uint64_t tid = 0;
  std::thread([&] {
    tid = ownThreadId();
    CVORXNG_Ctl_StartRecording();
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }).join();
  std::vector<CVORXNG_DbgPtrMapEntry*> left = entriesOf(tid);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(mapBaseOf(left[0]), nullptr);
  EXPECT_EQ(left[0]->state, 1u);
}

}  // namespace
