// The replay engine around the interpreters: the broadcast of record-time
// values, the reset lists of the reverse dispatcher, the instruction-set
// builds of the wide interpreters and the default print handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "replay/hand_tape.h"
#include "replay/replay.h"
#include "support/host_gaps.h"

using namespace handtape;
using testws::Workspace;

namespace {

struct Engine : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
  }
};

TEST_F(Engine, RecordTimeValuesReachOnlyLiveBanks)
{
  HandTape h;
  VarIdx live = h.slot(5), shared = h.slot(1), flag = h.slot(13), flag2 = h.slot(13);
  VarIdx frozen = h.slot(2), fixed4 = h.slot(4), fixed12 = h.slot(12), integer = h.slot(11);
  h.t.recordedValues.push({live, 0.1});
  h.t.recordedValues.push({shared, -2.5});
  h.t.recordedValues.push({flag, -0.0});
  h.t.recordedValues.push({flag2, std::nan("")});
  h.t.recordedValues.push({integer, fromBits((uint64_t(1) << 32) + 5)});
  h.t.recordedValues.push({frozen, 7.0});
  h.t.recordedValues.push({fixed4, 7.0});
  h.t.recordedValues.push({fixed12, 7.0});
  h.t.recordedValues.push({uint64_t(1) << 4, 7.0});  // bank 0, pool cell 1
  for (int kind : testws::f64Kinds()) {
    Workspace ws(h.handle(), kind);
    double table[8] = {0}, scratch[8] = {0};
    ws.v[4] = table;
    ws.v[12] = scratch;
    ws.setValue(flag, ws.W - 1, 1.0);
    std::vector<uint8_t> pool = ws.vStore[0], frozenPlane = ws.vStore[2];
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      EXPECT_EQ(ws.value(live, l), 0.1) << "replicated over the lanes";
      EXPECT_EQ(ws.value(flag, l), 0.0) << "-0.0 is false";
      EXPECT_EQ(ws.value(flag2, l), 1.0) << "NaN is true";
    }
    EXPECT_EQ(ws.value(shared), -2.5);
    EXPECT_EQ(ws.valueBits(integer), (uint64_t(1) << 32) + 5) << "f64 kinds keep all 64 bits";
    EXPECT_EQ(ws.vStore[0], pool) << "the constant pool is never written";
    EXPECT_EQ(ws.vStore[2], frozenPlane) << "frozen banks are never written";
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(table[i], 0.0) << "bank 4 is the kernels' constant table";
      EXPECT_EQ(scratch[i], 0.0) << "bank 12 is the kernels' scratch plane";
    }
  }
}

// Single-precision kinds convert by bank class: doubles (with or without
// the adjoint bit, banks 1, 3, 5, 7) to the nearest float, integers (banks 11
// and 15) to their low 32 bits.
TEST_F(Engine, RecordTimeValuesOnSingleKindsConvertByBankClass)
{
  HandTape h;
  const uint32_t doubleBanks[] = {1, 3, 5, 7}, intBanks[] = {11, 15};
  std::vector<VarIdx> doubles, ints;
  for (uint32_t b : doubleBanks) doubles.push_back(h.slot(b));
  for (uint32_t b : intBanks) ints.push_back(h.slot(b));
  for (VarIdx w : doubles) h.t.recordedValues.push({w, 0.1});
  for (VarIdx w : ints) h.t.recordedValues.push({w, fromBits((uint64_t(1) << 32) + 5)});
  for (int kind : testws::f32Kinds()) {
    Workspace ws(h.handle(), kind);
    ws.forward();
    for (int l = 0; l < ws.W; ++l) {
      for (VarIdx w : doubles)
        if (l == 0 || (w & 4)) EXPECT_EQ(ws.floatValue(w, l), 0.1f) << "bank " << (w & 15);
      for (VarIdx w : ints)
        if (l == 0 || (w & 4)) EXPECT_EQ(ws.intValue(w, l), 5) << "bank " << (w & 15);
    }
  }
}

// r = x + y with r on the segment's reset list: its touched byte is cleared
// while the segment is interpreted (nothing flows from r) and set again after.
struct ResetList {
  HandTape h;
  VarIdx x, y;
  std::vector<VarIdx> listed;
  std::vector<uint64_t> words;
  uint64_t begin[1] = {0}, end[1] = {0};
  vorxNG::SegmentStateView view{};

  explicit ResetList(uint64_t count)
  {
    x = h.slot(7);
    y = h.slot(7);
    for (uint64_t i = 0; i < count; ++i) {
      VarIdx r = h.slot(7);
      h.op(CVORXNG_Op_AddTT, r, x, y);
      listed.push_back(r);
    }
    words.assign(listed.begin(), listed.end());
    end[0] = count;
    view.segmentCount = 1;
    view.localWritten = words.data();
    view.localWrittenBegin = begin;
    view.localWrittenEnd = end;
  }
  void dispatch(Workspace& ws)
  {
    ws.beginSeeding();
    for (VarIdx r : listed) ws.seedAll(r, 1.0);
    vorxNG::reverseDispatchSegment(ws.kind, &h.t, &view, ws.v, ws.d, ws.touched, 0, 0, nullptr,
                                   nullptr, 0, nullptr);
  }
};

TEST_F(Engine, ResetListsAreRestoredWithoutTheHeapForOrdinarySizes)
{
  ResetList rl(vorxNG::kResetStackEntries);
  for (int kind : testws::f64Kinds()) {
    Workspace ws(rl.h.handle(), kind);
    CVORXNG_Ctl_Test_FailAllocation(0);  // any allocation now would fail
    rl.dispatch(ws);
    CVORXNG_Ctl_Test_FailAllocation(-1);
    EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "no buffer was allocated";
    EXPECT_EQ(ws.touchedByte(rl.x), 0) << "listed results do not propagate";
    for (VarIdx r : rl.listed) ASSERT_EQ(ws.touchedByte(r), 1) << "restored";
    EXPECT_EQ(ws.adjoint(rl.listed.back(), 0), 1.0);
  }
}

TEST_F(Engine, LongResetListsReportAFailedBuffer)
{
  ResetList rl(vorxNG::kResetStackEntries + 3);
  Workspace ok(rl.h.handle(), CVORXNG_WS_Avx2F64);
  rl.dispatch(ok);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0);
  for (VarIdx r : rl.listed) ASSERT_EQ(ok.touchedByte(r), 1);

  Workspace failed(rl.h.handle(), CVORXNG_WS_Avx2F64);
  failed.beginSeeding();
  for (VarIdx r : rl.listed) failed.seedAll(r, 1.0);
  CVORXNG_Ctl_Test_FailAllocation(0);
  vorxNG::reverseDispatchSegment(failed.kind, &rl.h.t, &rl.view, failed.v, failed.d,
                                 failed.touched, 0, 0, nullptr, nullptr, 0, nullptr);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 1) << "the failure is reported";
  EXPECT_EQ(failed.touchedByte(rl.listed[0]), 0) << "and the listed bytes stay cleared";
}

// A tape mixing every class of operand and most opcodes, for comparing the
// builds of the wide interpreters.
struct Mixed {
  HandTape h;
  VarIdx in[4], s, out;
  std::vector<VarIdx> results;
  // atan(|w|) / 2 + 0.1: an argument in [0.1, 0.9] whatever w is.
  VarIdx tame(VarIdx w)
  {
    VarIdx a = h.slot(7), b = h.slot(7), c = h.slot(7), d = h.slot(7);
    h.op(CVORXNG_Op_AbsT, a, w);
    h.op(CVORXNG_Op_AtanT, b, a);
    h.op(CVORXNG_Op_MulTT, c, b, h.constant(0.5));
    h.op(CVORXNG_Op_AddTT, d, c, h.constant(0.1));
    return d;
  }
  Mixed()
  {
    for (VarIdx& w : in) w = h.slot(7);
    s = h.slot(3);
    const uint32_t binary[] = {CVORXNG_Op_AddTT, CVORXNG_Op_SubTT, CVORXNG_Op_MulTT,
                               CVORXNG_Op_DivTT, CVORXNG_Op_PowTT, CVORXNG_Op_Atan2TT,
                               CVORXNG_Op_MaxTT, CVORXNG_Op_MinTT};
    const uint32_t unary[] = {CVORXNG_Op_ExpT,   CVORXNG_Op_LogT,   CVORXNG_Op_SqrtT,
                              CVORXNG_Op_SinT,   CVORXNG_Op_CosT,   CVORXNG_Op_TanT,
                              CVORXNG_Op_AtanT,  CVORXNG_Op_SinhT,  CVORXNG_Op_CoshT,
                              CVORXNG_Op_TanhT,  CVORXNG_Op_AsinhT, CVORXNG_Op_ErfT,
                              CVORXNG_Op_ErfcT,  CVORXNG_Op_CbrtT,  CVORXNG_Op_AbsT,
                              CVORXNG_Op_Expm1T, CVORXNG_Op_Log1pT, CVORXNG_Op_NegT};
    VarIdx prev = in[0];
    int k = 0;
    for (int round = 0; round < 6; ++round) {
      for (uint32_t op : binary) {
        VarIdx r = h.slot(7);
        h.op(op, r, tame(prev), (k % 3 == 0) ? s : in[k % 4]);
        results.push_back(r);
        prev = r;
        ++k;
      }
      for (uint32_t op : unary) {
        VarIdx r = h.slot(7);
        h.op(op, r, tame(prev));
        results.push_back(r);
        prev = r;
      }
    }
    out = prev;
  }
};

TEST_F(Engine, InstructionSetBuildsGiveTheBitsOfThePortableBuild)
{
  Mixed m;
  struct Build {
    int kind;
    void (*fwd)(const vorxNG::Tape*, void* const*, uint64_t, uint64_t);
    void (*rev)(const vorxNG::Tape*, void* const*, void* const*, uint8_t* const*, uint64_t,
                uint64_t);
    bool runnable;
  } builds[] = {
      {CVORXNG_WS_Avx2F64, vorxNG::forwardInterpretAvx2F64Native,
       vorxNG::reverseInterpretAvx2F64Native, vorxNG::hostRunsAvx2()},
      {CVORXNG_WS_Avx512F64, vorxNG::forwardInterpretAvx512F64Native,
       vorxNG::reverseInterpretAvx512F64Native, vorxNG::hostRunsAvx512()},
  };
  auto generic = [](int kind) {
    return kind == CVORXNG_WS_Avx2F64 ? vorxNG::forwardInterpretAvx2F64Generic
                                      : vorxNG::forwardInterpretAvx512F64Generic;
  };
  auto genericRev = [](int kind) {
    return kind == CVORXNG_WS_Avx2F64 ? vorxNG::reverseInterpretAvx2F64Generic
                                      : vorxNG::reverseInterpretAvx512F64Generic;
  };
  testgaps::HostGaps gaps;
  for (const Build& b : builds) {
    if (gaps.lacks(!b.runnable, b.kind == CVORXNG_WS_Avx2F64 ? "AVX2 and FMA code" : "AVX-512 code"))
      continue;
    Workspace a(m.h.handle(), b.kind), g(m.h.handle(), b.kind);
    for (Workspace* w : {&a, &g}) {
      for (int i = 0; i < 4; ++i)
        for (int l = 0; l < w->W; ++l) w->setValue(m.in[i], l, 0.3 + 0.17 * i + 0.041 * l);
      w->setValue(m.s, 0, 0.8);
    }
    uint64_t chunks = m.h.t.chunks.size;
    b.fwd(&m.h.t, a.v, 0, chunks);
    generic(b.kind)(&m.h.t, g.v, 0, chunks);
    EXPECT_EQ(a.vStore[7], g.vStore[7]) << "forward, kind " << b.kind;
    for (Workspace* w : {&a, &g}) {
      w->beginSeeding();
      w->seedAll(m.out, 1.0);
    }
    b.rev(&m.h.t, a.v, a.d, a.touched, 0, chunks);
    genericRev(b.kind)(&m.h.t, g.v, g.d, g.touched, 0, chunks);
    EXPECT_EQ(a.dStore[7], g.dStore[7]) << "reverse, kind " << b.kind;
    EXPECT_EQ(a.dStore[3], g.dStore[3]);
    EXPECT_EQ(a.planeStore[7], g.planeStore[7]);
    EXPECT_TRUE(std::isfinite(a.adjoint(m.in[1], 0)));
    // Lane l of the wide build is the one-lane interpreter on lane l's inputs.
    for (int l = 0; l < a.W; ++l) {
      Workspace one(m.h.handle(), CVORXNG_WS_ScalarF64);
      for (int i = 0; i < 4; ++i) one.setValue(m.in[i], 0, a.value(m.in[i], l));
      one.setValue(m.s, 0, 0.8);
      one.forward();
      one.beginSeeding();
      one.seedAll(m.out, 1.0);
      one.reverse();
      EXPECT_EQ(bitsOf(one.value(m.out)), bitsOf(a.value(m.out, l))) << "lane " << l;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bitsOf(one.adjoint(m.in[i])), bitsOf(a.adjoint(m.in[i], l))) << "lane " << l;
    }
  }
  gaps.skipIfAny();
}

template <class F>
std::string captureStderrOf(F&& fn)
{
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  int saved = dup(fileno(stderr));
  dup2(fileno(tmp), fileno(stderr));
  fn();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::rewind(tmp);
  char buf[8192] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
  std::fclose(tmp);
  return std::string(buf, n);
}

std::string captureStderr(void (*fn)(const CVORXNG_PrintEvent*), const CVORXNG_PrintEvent& ev)
{
  return captureStderrOf([&] { fn(&ev); });
}

TEST_F(Engine, DefaultPrintHandlerWritesOneLinePerEvent)
{
  CVORXNG_SourceLocation loc{};
  loc.file = "model.cpp";
  loc.line = 42;
  loc.function = "price";
  CVORXNG_PrintEvent ev{};
  ev.kind = 0;
  ev.label = "spot";
  ev.value = 2.5;
  ev.location = &loc;
  ev.opPosition = 32;
  EXPECT_EQ(captureStderr(vorxNG::defaultPrintHandler, ev),
            "[fwd] spot = 2.5  at model.cpp:42 price  op@32\n");
  ev.label = nullptr;
  ev.location = nullptr;
  ev.value = 1.0 / 3.0;
  EXPECT_EQ(captureStderr(vorxNG::defaultPrintHandler, ev),
            "[fwd] v[?] = 0.333333333  at ?:0 ?  op@32\n");
  ev.kind = 1;
  ev.label = "spot";
  ev.increment = 0.5;
  ev.value = 1.5;
  ev.location = &loc;
  EXPECT_EQ(captureStderr(vorxNG::defaultPrintHandler, ev),
            "[adj] adj[spot] += 0.5 -> 1.5  (op at model.cpp:42  op@32)\n");
}

TEST_F(Engine, BackendMismatchNoticesAreRateLimitedPerDirectionAndTag)
{
  // Tag 29 names no workspace kind: its counters are this test's alone.
  std::string out = captureStderrOf([] {
    for (int i = 0; i < 6; ++i) vorxNG::reportBackendMismatch(1, 29, 0, i == 0);
  });
  const std::string full =
      "[vorx] this tape has compiled FORWARD kernels for avx2-f64 (CVORXNG_WS_Avx2F64, 4 lanes), "
      "but this replay drives backend dispatch tag 29 - the tags do not match, so every segment "
      "INTERPRETED: same numbers, and SLOWER than never compiling";
  EXPECT_EQ(out.compare(0, full.size(), full), 0) << out;
  const std::string again =
      "[vorx] again: compiled FORWARD kernels for avx2-f64, replay drives backend dispatch tag 29 "
      "- interpreting. See the first backend-mismatch notice above.\n";
  size_t count = 0;
  for (size_t at = out.find(again); at != std::string::npos; at = out.find(again, at + 1)) ++count;
  EXPECT_EQ(count, 3u);
  EXPECT_NE(out.find("[vorx] further FORWARD backend-mismatch notices for the backend dispatch "
                     "tag 29 workspace kind are suppressed for the rest of this process.\n"),
            std::string::npos);
  EXPECT_NE(out.find("silence it with VORXNG_QUIET_BACKEND_MISMATCH=1.\n"), std::string::npos);
  // Reverse notices have counters of their own; the sixth forward one printed nothing.
  std::string rev = captureStderrOf([] { vorxNG::reportBackendMismatch(0, 29, 1, 0); });
  EXPECT_EQ(rev.find("[vorx] this tape has compiled REVERSE kernels for scalar-f64"), 0u) << rev;
  EXPECT_NE(rev.find("at interpreter speed."), std::string::npos);
}

TEST_F(Engine, QuietSwitchReadsItsFirstCharacter)
{
  struct Case {
    const char* value;
    bool quiet;
  } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}, {"01", false}};
  for (const Case& c : cases) {
    setenv("VORXNG_QUIET_BACKEND_MISMATCH", c.value, 1);
    EXPECT_EQ(vorxNG::quietBackendMismatch(), c.quiet) << "'" << c.value << "'";
  }
  unsetenv("VORXNG_QUIET_BACKEND_MISMATCH");
  EXPECT_FALSE(vorxNG::quietBackendMismatch());
}

TEST_F(Engine, TranscendentalTablesNoticeIsPrintedOncePerProcess)
{
  std::string first = captureStderrOf([] {
    vorxNG::reportTranscTablesMissing();
    vorxNG::reportTranscTablesMissing();
  });
  std::string later = captureStderrOf([] { vorxNG::reportTranscTablesMissing(); });
  EXPECT_TRUE(later.empty());
  if (!first.empty()) {  // another test of this process may have printed it already
    EXPECT_EQ(first.find("[vorx] compiled transcendental kernels were NOT dispatched"), 0u);
    EXPECT_EQ(first.find("[vorx] compiled", 10), std::string::npos) << "printed once";
  }
}

}  // namespace
