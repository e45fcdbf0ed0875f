// The benchmark workloads' tapes (W1-W4 and the two recording chains) held
// to fixed streams: the recorder's speed work may change how an entry is
// written, never what is written. Each is recorded twice in a row on one
// thread, so that memory the recorder keeps from the first recording cannot
// leak into the second's stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../bench/chains.h"
#include "../../bench/workload_cases.h"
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

}  // namespace
