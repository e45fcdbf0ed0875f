// The benchmark workloads' tapes (W1-W5 and the two recording chains) held
// to fixed streams: the recorder's speed work may change how an entry is
// written, never what is written. Each is recorded twice in a row on one
// thread, so that memory the recorder keeps from the first recording cannot
// leak into the second's stream. The curve book's tape (W5), whose lookups
// must follow new inputs, is also replayed against plain code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../bench/chains.h"
#include "../../bench/workload_cases.h"
#include "support/workspace.h"
#include "vorxNG/apiNG"

namespace {

struct Digest {
  uint64_t bytes, fnv;
  bool operator==(const Digest& o) const { return bytes == o.bytes && fnv == o.fnv; }
};

std::string show(const Digest& d)
{
  char s[64];
  std::snprintf(s, sizeof s, "{%llu, 0x%016llxull}", static_cast<unsigned long long>(d.bytes),
                static_cast<unsigned long long>(d.fnv));
  return s;
}

// Frees the tape.
Digest digestOf(CVORXNG_Tape* tape)
{
  EXPECT_NE(tape, nullptr);
  if (!tape) return Digest{0, 0};
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(tape, 0, nullptr, 0);
  std::vector<uint8_t> b(n);
  EXPECT_EQ(CVORXNG_Ctl_TapeSaveBytes(tape, 0, b.data(), n), n);
  CVORXNG_Ctl_FreeTape(tape);
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
  return Digest{n, h};
}

template <typename Workload>
CVORXNG_Tape* recordChain(Workload& w, long steps)
{
  w.reset();
  CVORXNG_Ctl_StartRecording();
  for (double& x : w.v) CVORXNG_MarkAsInputScalar(&x);
  w.template run<true>(steps);
  return CVORXNG_Ctl_StopRecording();
}

CVORXNG_Tape* recordWorkload(const vbench::Case& c)
{
  std::vector<double> x(size_t(c.nIn)), z(size_t(c.nPassive) + 1);
  c.scenario(0, x.data(), z.data());
  vbench::Slots s;
  return vbench::record(c, x.data(), z.data(), &s);
}

struct Golden {
  const char* name;
  Digest digest;
};

// The streams as the recorder wrote them before its hot road was reworked.
const Golden kGolden[] = {
    {"W1", {69064, 0xdde823aae9fe278cull}},
    {"W2", {69520, 0xefb79bfd696682e5ull}},
    {"W3", {46912, 0xde417b0a2b1dc1a3ull}},
    {"W4", {177144, 0xf88995b5344c2cb6ull}},
    {"W5", {30072, 0xd11cc08b9506a527ull}},
    {"chain", {160888, 0xe7f026a974534ea9ull}},
    {"mixed", {272864, 0xce5cb10be24c7ab5ull}},
};

Digest record(const std::string& name)
{
  if (name == "chain") {
    bench::Chain c;
    return digestOf(recordChain(c, 3000));
  }
  if (name == "mixed") {
    bench::Mixed m;
    return digestOf(recordChain(m, 1000));
  }
  for (const vbench::Case& c : vbench::cases())
    if (c.id == name) return digestOf(recordWorkload(c));
  ADD_FAILURE() << "no workload " << name;
  return Digest{0, 0};
}

TEST(BenchTapes, StreamsStayFixed)
{
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    Digest first = record(g.name);
    Digest second = record(g.name);
    EXPECT_EQ(show(first), show(g.digest));
    EXPECT_EQ(show(second), show(g.digest));
  }
}

// The pillar interval of every cash flow of the book at an age.
std::vector<int> w5Intervals(double age)
{
  std::vector<int> at;
  for (int b = 0; b < wl::kW5Bonds; ++b)
    for (int f = 1; f <= wl::w5Flows(b); ++f) {
      int i = 1;
      while (wl::w5Pillar(i) < 0.5 * f - age) ++i;
      at.push_back(i);
    }
  return at;
}

// W5 recorded at scenario 0 and replayed, one scenario per lane, on scenarios
// whose ages move cash flows to other pillar intervals: the value against
// plain code, every bucketed delta against central differences of it.
TEST(BenchTapes, CurveBookFollowsNewAgesOnEveryKind)
{
  const vbench::Case* w5 = nullptr;
  std::vector<vbench::Case> all = vbench::cases();
  for (const vbench::Case& c : all)
    if (c.id == "W5") w5 = &c;
  ASSERT_NE(w5, nullptr);
  ASSERT_EQ(wl::w5FlowCount(), 60);
  std::vector<double> x0(size_t(w5->nIn)), z0(1);
  w5->scenario(0, x0.data(), z0.data());
  vbench::Slots slots;
  CVORXNG_Tape* tape = vbench::record(*w5, x0.data(), z0.data(), &slots);
  ASSERT_NE(tape, nullptr);
  ASSERT_EQ(slots.passive.size(), 1u);

  // The scenarios replayed: 16, every one but the first with another age.
  const int kScenarios = 16;
  std::vector<std::vector<double>> xs, zs;
  int moved = 0;
  for (int j = 0; j < kScenarios; ++j) {
    xs.emplace_back(size_t(w5->nIn));
    zs.emplace_back(1);
    w5->scenario(7 * j, xs.back().data(), zs.back().data());
    moved += w5Intervals(zs.back()[0]) != w5Intervals(z0[0]);
  }
  ASSERT_GE(moved, kScenarios / 2) << "too few scenarios cross a pillar";

  for (int kind : testws::f64Kinds()) {
    SCOPED_TRACE(kind);
    testws::Workspace ws(tape, kind);
    for (int b = 0; b < kScenarios; b += ws.W) {
      for (int l = 0; l < ws.W; ++l) {
        const int j = (b + l) % kScenarios;
        for (int k = 0; k < w5->nIn; ++k)
          ws.setValue(slots.in[size_t(k)], l, xs[size_t(j)][size_t(k)]);
        ws.setValue(slots.passive[0], l, zs[size_t(j)][0]);
      }
      ws.forward();
      ws.beginSeeding();
      ws.seedAll(slots.out, 1.0);
      ws.reverse();
      for (int l = 0; l < ws.W; ++l) {
        const int j = (b + l) % kScenarios;
        std::vector<double> x = xs[size_t(j)];
        const double* z = zs[size_t(j)].data();
        const double pv = w5->plain(x.data(), z);
        ASSERT_NEAR(ws.value(slots.out, l), pv, 1e-12 * pv) << "scenario " << j;
        for (int k = 0; k < w5->nIn; ++k) {
          const double saved = x[size_t(k)], h = 1e-6;
          x[size_t(k)] = saved + h;
          const double up = w5->plain(x.data(), z);
          x[size_t(k)] = saved - h;
          const double down = w5->plain(x.data(), z);
          x[size_t(k)] = saved;
          const double fd = (up - down) / (2 * h);
          EXPECT_NEAR(ws.adjoint(slots.in[size_t(k)], l), fd, 1e-6 * std::max(1.0, std::fabs(fd)))
              << "scenario " << j << ", node " << k;
        }
      }
    }
  }
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace
