// The interpreters' program of a tape: built on the first interpreted replay,
// once however many threads replay the tape first, and always the program of
// the tape being replayed (a tape recorded where a freed one lived, a tape
// loaded from a saved stream).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace {

struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, k = 0, y = 0;
};

// y = (k·x + c) / x − x·k, with x per lane and k shared: products, sums and
// quotients on per-lane, shared and constant cells; with cube, + x·x·x +
// sqrt(x·x), so that entries beyond the fast forms run too.
Recorded record(double c, bool cube)
{
  Recorded r;
  double x = 1.5, k = 0.25, t, u, w, p, y;
  CVORXNG_Ctl_StartRecording();
  r.x = CVORXNG_MarkAsInput(&x);
  r.k = CVORXNG_MarkAsInputScalar(&k);
  CVORXNG_Mtt(&k, &x, &t);
  t = k * x;
  CVORXNG_Atc(&t, &u, c);
  u = t + c;
  CVORXNG_Dtt(&u, &x, &w);
  w = u / x;
  CVORXNG_Mtt(&x, &k, &p);
  p = x * k;
  CVORXNG_Stt(&w, &p, &y);
  y = w - p;
  if (cube) {
    double xx, xxx, root;
    CVORXNG_Mtt(&x, &x, &xx);
    xx = x * x;
    CVORXNG_Mtt(&xx, &x, &xxx);
    xxx = xx * x;
    CVORXNG_Sqrtt(&xx, &root);
    root = std::sqrt(xx);
    CVORXNG_Att(&y, &xxx, &y);
    y = y + xxx;
    CVORXNG_Att(&y, &root, &y);
    y = y + root;
  }
  r.y = CVORXNG_MarkAsOutput(&y);
  r.tape = CVORXNG_Ctl_StopRecording();
  return r;
}

double valueOf(double x, double k, double c, bool cube)
{
  double y = (k * x + c) / x - x * k;
  return cube ? y + (x * x) * x + x : y;
}

double slopeOf(double x, double k, double c, bool cube)
{
  double g = k / x - (k * x + c) / (x * x) - k;
  return cube ? g + 3 * x * x + 1 : g;
}

struct Result {
  std::vector<double> value, grad;
};

Result replay(const Recorded& r, int kind)
{
  testws::Workspace ws(r.tape, kind);
  ws.setValue(r.k, 0, 0.75);
  for (int l = 0; l < ws.W; ++l) ws.setValue(r.x, l, 1.0 + 0.5 * l);
  ws.forward();
  ws.beginSeeding();
  ws.seedAll(r.y, 1.0);
  ws.reverse();
  Result out;
  for (int l = 0; l < ws.W; ++l) {
    out.value.push_back(ws.value(r.y, l));
    out.grad.push_back(ws.adjoint(r.x, l));
  }
  return out;
}

void expectMatches(const Result& got, double c, bool cube)
{
  for (size_t l = 0; l < got.value.size(); ++l) {
    double x = 1.0 + 0.5 * double(l);
    EXPECT_NEAR(valueOf(x, 0.75, c, cube), got.value[l], 1e-13) << "lane " << l;
    EXPECT_NEAR(slopeOf(x, 0.75, c, cube), got.grad[l], 1e-12) << "lane " << l;
  }
}

bool sameBits(const Result& a, const Result& b)
{
  return a.value.size() == b.value.size() &&
         std::memcmp(a.value.data(), b.value.data(), 8 * a.value.size()) == 0 &&
         std::memcmp(a.grad.data(), b.grad.data(), 8 * a.grad.size()) == 0;
}

const int kKinds[] = {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64, CVORXNG_WS_Avx512F64,
                      CVORXNG_WS_Arm64F64};

TEST(ReplayProgram, ConcurrentFirstReplaysShareOneProgram)
{
  Recorded r = record(3.0, true);
  ASSERT_NE(nullptr, r.tape);
  EXPECT_EQ(0u, CVORXNG_Ctl_TapeReplayProgramBytes(r.tape));
  // Every thread's first replay may be the one that builds the program.
  const int kThreads = 8;
  std::vector<Result> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      got[size_t(i)] = replay(r, kKinds[i % 4]);
    });
  for (std::thread& t : threads) t.join();
  uint64_t bytes = CVORXNG_Ctl_TapeReplayProgramBytes(r.tape);
  EXPECT_GT(bytes, 0u);
  for (int i = 0; i < kThreads; ++i) {
    expectMatches(got[size_t(i)], 3.0, true);
    EXPECT_TRUE(sameBits(got[size_t(i)], replay(r, kKinds[i % 4]))) << "thread " << i;
  }
  EXPECT_EQ(bytes, CVORXNG_Ctl_TapeReplayProgramBytes(r.tape));  // built once
  CVORXNG_Ctl_FreeTape(r.tape);
}

TEST(ReplayProgram, EachTapeReplaysItsOwnEntries)
{
  for (int kind : kKinds) {
    // A tape freed after its replays, then another tape of another shape:
    // it may well take the freed tape's memory.
    Recorded first = record(3.0, false);
    ASSERT_NE(nullptr, first.tape);
    expectMatches(replay(first, kind), 3.0, false);
    CVORXNG_Ctl_FreeTape(first.tape);
    Recorded second = record(-2.0, true);
    ASSERT_NE(nullptr, second.tape);
    EXPECT_EQ(0u, CVORXNG_Ctl_TapeReplayProgramBytes(second.tape));
    Result original = replay(second, kind);
    expectMatches(original, -2.0, true);

    // A tape loaded from the saved stream builds its own program and gives
    // the same bits, also once the tape it came from is gone.
    std::vector<uint8_t> stream(CVORXNG_Ctl_TapeSaveBytes(second.tape, 0, nullptr, 0));
    ASSERT_FALSE(stream.empty());
    CVORXNG_Ctl_TapeSaveBytes(second.tape, 0, stream.data(), stream.size());
    Recorded loaded = second;
    loaded.tape = CVORXNG_Ctl_TapeLoadBytes(stream.data(), stream.size());
    ASSERT_NE(nullptr, loaded.tape);
    CVORXNG_Ctl_FreeTape(second.tape);
    EXPECT_EQ(0u, CVORXNG_Ctl_TapeReplayProgramBytes(loaded.tape));
    EXPECT_TRUE(sameBits(original, replay(loaded, kind))) << "kind " << kind;
    EXPECT_GT(CVORXNG_Ctl_TapeReplayProgramBytes(loaded.tape), 0u);
    CVORXNG_Ctl_FreeTape(loaded.tape);
  }
}

}  // namespace
