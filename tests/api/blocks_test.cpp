// Compute blocks through the exported interface: the tree a recording
// builds, block replays against the same computation recorded flat, client
// blocks with their own derivatives, per-run states, and the failures a
// replay reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/blocks.h"
#include "support/workspace.h"

using testblocks::Exec;
using testblocks::TapeChecks;
using testws::Workspace;
using testws::f64Kinds;
using testws::f32Kinds;

namespace {

// Recorded arithmetic on client doubles: the recorder first, then the value.
double add(double& a, double& b, double& r) { CVORXNG_Att(&a, &b, &r); return r = a + b; }
double sub(double& a, double& b, double& r) { CVORXNG_Stt(&a, &b, &r); return r = a - b; }
double mul(double& a, double& b, double& r) { CVORXNG_Mtt(&a, &b, &r); return r = a * b; }
double dvd(double& a, double& b, double& r) { CVORXNG_Dtt(&a, &b, &r); return r = a / b; }
double addc(double& a, double c, double& r) { CVORXNG_Atc(&a, &r, c); return r = a + c; }
double mulc(double& a, double c, double& r) { CVORXNG_Mtc(&a, &r, c); return r = a * c; }

// Copies the recording's error checks (block failure checks among them)
// into the tape, handing nothing over.
void copyChecksIntoTape()
{
  CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
}

struct Blocks : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
};

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

TEST_F(Blocks, RecordingBuildsTheTreeAndTheStopSealsIt)
{
  EXPECT_EQ(CVORXNG_Ctl_CBOpenRoot(), -1);
  EXPECT_EQ(CVORXNG_Ctl_CBOpen("idle", nullptr), -1);
  CVORXNG_Ctl_CBClose(1);
  EXPECT_EQ(CVORXNG_Ctl_CBNodeRange(nullptr, 0, nullptr, nullptr), 0);

  double x = 1.5, t0, t1, t2, t3;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  uint64_t begin = 9, end = 9;
  ASSERT_EQ(CVORXNG_Ctl_CBNodeRange(nullptr, 0, &begin, &end), 1);
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(CVORXNG_Ctl_CBOpenRoot(), 0);  // the existing tree stays
  EXPECT_EQ(CVORXNG_Ctl_CBTreeSealed(nullptr), 0);
  mulc(x, 2.0, t0);
  int64_t a = CVORXNG_Ctl_CBOpen("A", nullptr);
  mul(t0, x, t1);
  CVORXNG_Ctl_CBClose(a);
  addc(t1, 1.0, t2);
  int64_t b = CVORXNG_Ctl_CBAttachEmpty("B", nullptr);
  mul(t2, t2, t3);
  CVORXNG_MarkAsOutput(&t3);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);

  EXPECT_EQ(CVORXNG_Ctl_CBTreeSealed(tape), 1);
  EXPECT_EQ(CVORXNG_Ctl_CBTreeSealed(nullptr), 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCheckPointCount(tape), 3u);
  struct Node {
    const char* name;
    uint64_t begin, end;
    int64_t parent;
    uint64_t children;
  } const expected[] = {{"top", 0, 4, -1, 2}, {"A", 1, 2, 0, 0}, {"B", 3, 3, 0, 0}};
  for (uint64_t i = 0; i < 3; ++i) {
    const Node& n = expected[i];
    EXPECT_STREQ(CVORXNG_Ctl_CBNodeName(tape, i), n.name);
    ASSERT_EQ(CVORXNG_Ctl_CBNodeRange(tape, i, &begin, &end), 1);
    EXPECT_EQ(begin, n.begin) << n.name;
    EXPECT_EQ(end, n.end) << n.name;
    int64_t parent = 7;
    ASSERT_EQ(CVORXNG_Ctl_CBNodeParent(tape, i, &parent), 1);
    EXPECT_EQ(parent, n.parent);
    uint64_t count = 7;
    ASSERT_EQ(CVORXNG_Ctl_CBNodeChildCount(tape, i, &count), 1);
    EXPECT_EQ(count, n.children);
    uint32_t mask = 0;
    ASSERT_EQ(CVORXNG_Ctl_CBNodeSupportedKinds(tape, i, &mask), 1);
    EXPECT_EQ(mask, 255u);
    int32_t seq = 0;
    ASSERT_EQ(CVORXNG_Ctl_CBNodeIsSequential(tape, i, &seq), 1);
    EXPECT_EQ(seq, 1);
  }
  uint64_t child = 42;
  EXPECT_EQ(CVORXNG_Ctl_CBNodeChildAt(tape, 0, 0, &child), 1);
  EXPECT_EQ(child, 1u);
  EXPECT_EQ(CVORXNG_Ctl_CBNodeChildAt(tape, 0, 1, &child), 1);
  EXPECT_EQ(child, 2u);
  child = 42;
  EXPECT_EQ(CVORXNG_Ctl_CBNodeChildAt(tape, 0, 2, &child), 0);
  EXPECT_EQ(child, 42u);
  EXPECT_EQ(CVORXNG_Ctl_CBNodeRange(tape, 3, &begin, &end), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBNodeName(tape, 3), nullptr);
  // Plain blocks have no failure flags.
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(tape), 0u);
  CVORXNG_Ctl_FreeTape(tape);
}

// The block checks' message text of one recording is not the next one's:
// recordings whose first block names differ in length place it elsewhere.
TEST_F(Blocks, EachRecordingsBlockChecksNameTheirMessage)
{
  CVORXNG_CBClientVTable table = {};
  table.supported_kinds = 5;
  for (const char* first : {"b", "a much longer first block name", "cc"}) {
    SCOPED_TRACE(first);
    CVORXNG_Ctl_StartRecording();
    CVORXNG_Ctl_CBClose(CVORXNG_Ctl_CBOpen(first, &table));
    CVORXNG_Ctl_CBClose(CVORXNG_Ctl_CBOpen("second", &table));
    copyChecksIntoTape();
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(tape, nullptr);
    TapeChecks tc(tape);
    ASSERT_EQ(tc.ok, 1);
    ASSERT_EQ(tc.checks.size(), 2u);
    const char* names[] = {first, "second"};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(tc.text(tc.checks[i].file), names[i]);
      EXPECT_EQ(tc.message(tc.checks[i].items), "compute block failed");
    }
    CVORXNG_Ctl_FreeTape(tape);
  }
}

TEST_F(Blocks, ClientBlocksGetFailureFlagsAndTheirTablesKinds)
{
  double x = 2.0, t;
  CVORXNG_CBClientVTable table = {};
  table.supported_kinds = 5;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  int64_t c1 = CVORXNG_Ctl_CBOpen(nullptr, &table);
  int64_t plain = CVORXNG_Ctl_CBOpen("plain", nullptr);
  mul(x, x, t);
  CVORXNG_Ctl_CBClose(plain);
  CVORXNG_Ctl_CBClose(c1);
  int64_t c2 = CVORXNG_Ctl_CBAttachEmpty("c2", &table);
  CVORXNG_MarkAsOutput(&t);
  copyChecksIntoTape();
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);

  TapeChecks tc(tape);
  ASSERT_EQ(tc.ok, 1);
  EXPECT_EQ(tc.allChecksOk, 0u);  // no registered check
  ASSERT_EQ(tc.checks.size(), 2u);
  EXPECT_EQ(tc.count, 2u);
  uint64_t all = CVORXNG_Ctl_TapeCbAllOkIdx(tape);
  EXPECT_EQ(all & 15, 13u);
  const char* names[] = {"?", "c2"};
  uint64_t blocks[] = {uint64_t(c1), uint64_t(c2)};
  for (int i = 0; i < 2; ++i) {
    const testblocks::CheckRecord& r = tc.checks[i];
    EXPECT_EQ(r.tag, CVORXNG_ErrCheck_BlockFailed);
    EXPECT_EQ(r.condition & 15, 13u);
    EXPECT_NE(r.condition, all);
    EXPECT_EQ(tc.text(r.file), names[i]);
    EXPECT_EQ(r.line, 0);
    EXPECT_EQ(r.context, blocks[i]);
    EXPECT_EQ(tc.message(r.items), "compute block failed");
    uint32_t mask = 0;
    CVORXNG_Ctl_CBNodeSupportedKinds(tape, blocks[i], &mask);
    EXPECT_EQ(mask, 5u);
    int32_t seq = 1;
    CVORXNG_Ctl_CBNodeIsSequential(tape, blocks[i], &seq);
    EXPECT_EQ(seq, 0);
  }
  EXPECT_EQ(CVORXNG_Ctl_CBNodeName(tape, uint64_t(c1)), nullptr);
  CVORXNG_Ctl_FreeTape(tape);
}

// ---------------------------------------------------------------------------
// Nested blocks against the same computation recorded flat
// ---------------------------------------------------------------------------

// Client callbacks that replay the block's own body.
void* selfForward(void* self, const CVORXNG_CBSelfFrame* frame)
{
  ++*static_cast<int*>(self);
  CVORXNG_Ctl_CBReplaySelfForward(frame);
  return nullptr;
}
void selfReverse(void* self, const CVORXNG_CBSelfFrame* frame, void*)
{
  ++*static_cast<int*>(self);
  CVORXNG_Ctl_CBReplaySelfReverse(frame, 0);
}
void* countForward(void* self, const CVORXNG_CBSelfFrame*)
{
  ++*static_cast<int*>(self);
  return nullptr;
}

// f = t8 - t6 and g = f * y over a chain of products and quotients; with
// blocks: A { A1 {} C(no callbacks) {} } D(self-replaying callbacks) { D1 {} } E(empty).
struct Chain {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, y = 0, z = 0, f = 0, g = 0;
  int calls = 0;

  explicit Chain(bool blocks)
  {
    CVORXNG_CBClientVTable none = {};
    none.supported_kinds = 255;
    CVORXNG_CBClientVTable replaying = none;
    replaying.self = &calls;
    replaying.forward = selfForward;
    replaying.reverse = selfReverse;
    CVORXNG_CBClientVTable counting = none;
    counting.self = &calls;
    counting.forward = countForward;
    auto open = [&](const char* name, const CVORXNG_CBClientVTable* t) {
      return blocks ? CVORXNG_Ctl_CBOpen(name, t) : int64_t(-1);
    };
    auto close = [&](int64_t i) {
      if (blocks) CVORXNG_Ctl_CBClose(i);
    };
    double vx = 1.3, vy = 0.7, vz = 2.1, t1, t2, t3, t4, t5, t6, t7, t8, vf, vg;
    CVORXNG_Ctl_StartRecording();
    x = CVORXNG_MarkAsInput(&vx);
    y = CVORXNG_MarkAsInput(&vy);
    z = CVORXNG_MarkAsInput(&vz);
    mul(vx, vy, t1);
    int64_t a = open("A", nullptr);
    add(t1, vz, t2);
    int64_t a1 = open("A1", nullptr);
    mul(t2, vx, t3);
    close(a1);
    sub(t3, vy, t4);
    int64_t c = open("C", &none);
    dvd(t4, vz, t5);
    close(c);
    close(a);
    mul(t5, t1, t6);
    int64_t dd = open("D", &replaying);
    add(t6, vx, t7);
    int64_t d1 = open("D1", nullptr);
    mul(t7, t7, t8);
    close(d1);
    close(dd);
    if (blocks) CVORXNG_Ctl_CBAttachEmpty("E", &counting);
    sub(t8, t6, vf);
    mul(vf, vy, vg);
    CVORXNG_MarkAsOutput(&vf);
    CVORXNG_MarkAsOutput(&vg);
    tape = CVORXNG_Ctl_StopRecording();
    f = CVORXNG_Ctl_TapeOutputAt(tape, 0);
    g = CVORXNG_Ctl_TapeOutputAt(tape, 1);
  }
  ~Chain() { CVORXNG_Ctl_FreeTape(tape); }

  void setInputs(Workspace& ws, double dx = 0) const
  {
    for (int l = 0; l < ws.W; ++l) {
      ws.setValue(x, l, 1.3 + 0.11 * l + dx);
      ws.setValue(y, l, 0.7 - 0.05 * l);
      ws.setValue(z, l, 2.1 + 0.3 * l);
    }
  }
  void seed(Workspace& ws) const
  {
    ws.beginSeeding();
    ws.seedAll(f, 1.0);
    ws.seedAll(g, 0.5);
  }
  // f, g, and the adjoints of x, y, z per lane.
  std::vector<double> observe(const Workspace& ws) const
  {
    std::vector<double> o;
    for (int l = 0; l < ws.W; ++l)
      for (double v : {ws.value(f, l), ws.value(g, l), ws.adjoint(x, l), ws.adjoint(y, l),
                       ws.adjoint(z, l)})
        o.push_back(v);
    return o;
  }
};

TEST_F(Blocks, NestedBlocksReplayLikeTheFlatRecordingOnEveryKind)
{
  Chain flat(false), nested(true);
  ASSERT_NE(flat.tape, nullptr);
  ASSERT_NE(nested.tape, nullptr);
  ASSERT_EQ(CVORXNG_Ctl_CBTreeSealed(nested.tape), 1);
  for (int kind : f64Kinds()) {
    Workspace ref(flat.tape, kind);
    flat.setInputs(ref);
    ref.forward();
    flat.seed(ref);
    ref.reverse();
    const std::vector<double> want = flat.observe(ref);

    // The block replays, the partial forms (which dispatch the client
    // blocks through the tree), and a second round on the same record.
    enum Mode { Block, Partial, Again };
    Exec exec(nested.tape);
    for (Mode mode : {Block, Partial, Again}) {
      Workspace ws(nested.tape, kind);
      nested.setInputs(ws);
      nested.calls = 0;
      if (mode == Partial) {
        CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, nullptr, 0, 1);
      } else {
        exec.forward(ws);
      }
      EXPECT_EQ(ws.planeState(), 2);
      EXPECT_EQ(nested.calls, 2);  // D and E
      nested.seed(ws);
      if (mode == Partial) {
        CVORXNG_Ctl_CBReversePartial(exec.exec, ws.v, ws.d, ws.touched, kind);
      } else {
        exec.reverse(ws);
      }
      EXPECT_EQ(ws.planeState(), 2);
      EXPECT_EQ(nested.calls, 3);  // D's reverse; E has none and no body
      EXPECT_EQ(exec.error(), 0) << exec.message();
      std::vector<double> got = nested.observe(ws);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(std::memcmp(&got[i], &want[i], 8), 0)
            << "kind " << kind << " mode " << mode << " item " << i << ": " << got[i]
            << " != " << want[i];
    }
  }
}

// Two sequential blocks, one per input, and outputs f = x * x + 3 and
// g = y * y * y: the partial forms bypass the tree and skip the segments
// that the changed inputs or the seeded outputs do not reach.
struct TwoInputs {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wy = 0, wf = 0, wg = 0;
  TwoInputs()
  {
    double x = 0.9, y = 2.0, t1, t2, f, g;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    int64_t a = CVORXNG_Ctl_CBOpen("A", nullptr);
    mul(x, x, t1);
    CVORXNG_Ctl_CBClose(a);
    int64_t b = CVORXNG_Ctl_CBOpen("B", nullptr);
    wy = CVORXNG_MarkAsInput(&y);  // born in B's segment, after A's
    mul(y, y, t2);
    CVORXNG_Ctl_CBClose(b);
    addc(t1, 3.0, f);
    mul(t2, y, g);
    wf = CVORXNG_MarkAsOutput(&f);
    wg = CVORXNG_MarkAsOutput(&g);
    tape = CVORXNG_Ctl_StopRecording();
  }
  ~TwoInputs() { CVORXNG_Ctl_FreeTape(tape); }
};

TEST_F(Blocks, PartialFormsOfPlainTreesSkipWhatTheChangesDoNotReach)
{
  for (int kind : f64Kinds()) {
    TwoInputs t;
    ASSERT_NE(t.tape, nullptr);
    const uint64_t segments = CVORXNG_Ctl_TapeCheckPointCount(t.tape) + 1;
    Workspace ws(t.tape, kind);
    Exec exec(t.tape);
    CVORXNG_ReplayStats stats = {};
    CVORXNG_Ctl_CBExecSetObservables(exec.exec, &stats);
    ws.setAll(t.wx, 0.9);
    ws.setAll(t.wy, 2.0);
    exec.forward(ws);
    // Only g is seeded: block A's segment takes no part in the sweep.
    ws.beginSeeding();
    ws.seedAll(t.wg, 1.0);
    CVORXNG_Ctl_CBReversePartial(exec.exec, ws.v, ws.d, ws.touched, kind);
    EXPECT_EQ(exec.error(), 0);
    EXPECT_EQ(ws.adjoint(t.wy, ws.W - 1), 12.0) << kind;
    EXPECT_EQ(ws.adjoint(t.wx, 0), 0.0) << kind;
    EXPECT_GE(stats.reverseSegsSkipped, 1u) << kind;
    EXPECT_EQ(stats.reverseSegsRun + stats.reverseSegsSkipped, segments) << kind;

    // x moves without being named as changed: where the replay is partial
    // (kinds 0, 2 and 6), f keeps the value of the replay before.
    ws.setAll(t.wx, 5.0);
    ws.setAll(t.wy, 3.0);
    CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, &t.wy, 1, 1);
    const bool partial = kind == 0 || kind == 2 || kind == 6;
    EXPECT_EQ(ws.value(t.wg, ws.W - 1), 27.0) << kind;
    EXPECT_DOUBLE_EQ(ws.value(t.wf, 0), partial ? 0.81 + 3.0 : 28.0) << kind;
    EXPECT_EQ(stats.forwardSegsRun + stats.forwardSegsSkipped, segments) << kind;
    EXPECT_EQ(stats.forwardSegsSkipped >= 1, partial) << kind;
    // A count of 0 replays nothing; partial 0 is the whole forward.
    ws.setAll(t.wy, 4.0);
    CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, &t.wy, 0, 1);
    if (partial) EXPECT_EQ(ws.value(t.wg, 0), 27.0) << kind;
    CVORXNG_Ctl_CBForwardPartial(exec.exec, ws.v, ws.d, ws.touched, kind, &t.wy, 1, 0);
    EXPECT_EQ(ws.value(t.wg, 0), 64.0) << kind;
    EXPECT_EQ(ws.value(t.wf, 0), 28.0) << kind;
  }
}

// ---------------------------------------------------------------------------
// Gaps and children in order
// ---------------------------------------------------------------------------

// Segments 0 .. 5; A = [2, 4) and the empty B = [5, 5) under the root.
struct Ordered {
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, m0 = 0, m1 = 0, a2 = 0, a3 = 0, m4 = 0, m5 = 0;
  std::vector<std::string> log;

  static Ordered* of(void* self) { return static_cast<Ordered*>(self); }
  bool computed(const CVORXNG_CBSelfFrame* f, uint64_t w) const
  {
    return CVORXNG_Ctl_CBVal(f, w, f->lanes - 1) != 0.0;
  }
  std::string seen(const CVORXNG_CBSelfFrame* f) const
  {
    std::string s;
    for (uint64_t w : {m0, m1, a2, a3, m4, m5}) s += computed(f, w) ? '1' : '0';
    return s;
  }
  uint64_t lastSwept(const CVORXNG_CBSelfFrame* f) const
  {
    return CVORXNG_Ctl_CBExecObservables(f->exec)->reverseSegsRun;
  }
  static void* forwardA(void* self, const CVORXNG_CBSelfFrame* f)
  {
    Ordered* o = of(self);
    o->log.push_back("A fwd " + o->seen(f));
    CVORXNG_Ctl_CBReplaySelfForward(f);
    o->log.push_back("A body " + o->seen(f));
    return nullptr;
  }
  static void reverseA(void* self, const CVORXNG_CBSelfFrame* f, void*)
  {
    Ordered* o = of(self);
    o->log.push_back("A rev after " + std::to_string(o->lastSwept(f)));
    CVORXNG_Ctl_CBReplaySelfReverse(f, 0);
    o->log.push_back("A body " + std::to_string(o->lastSwept(f)));
  }
  static void* forwardB(void* self, const CVORXNG_CBSelfFrame* f)
  {
    Ordered* o = of(self);
    o->log.push_back("B fwd " + o->seen(f));
    CVORXNG_Ctl_CBReplaySelfForward(f);  // covers no segment
    return nullptr;
  }
  static void reverseB(void* self, const CVORXNG_CBSelfFrame* f, void*)
  {
    Ordered* o = of(self);
    o->log.push_back("B rev after " + std::to_string(o->lastSwept(f)));
  }

  Ordered()
  {
    CVORXNG_CBClientVTable ta = {this, 255, forwardA, reverseA, nullptr, nullptr, nullptr};
    CVORXNG_CBClientVTable tb = {this, 255, forwardB, reverseB, nullptr, nullptr, nullptr};
    double vx = 1.25, v0, v1, v2, v3, v4, v5;
    CVORXNG_Ctl_StartRecording();
    x = CVORXNG_MarkAsInput(&vx);
    mulc(vx, 2.0, v0);
    CVORXNG_CheckPoint();
    add(v0, vx, v1);
    int64_t a = CVORXNG_Ctl_CBOpen("A", &ta);
    mul(v1, vx, v2);
    CVORXNG_CheckPoint();
    addc(v2, 1.0, v3);
    CVORXNG_Ctl_CBClose(a);
    mul(v3, v0, v4);
    CVORXNG_Ctl_CBAttachEmpty("B", &tb);
    sub(v4, vx, v5);
    CVORXNG_MarkAsOutput(&v5);
    tape = CVORXNG_Ctl_StopRecording();
    // Each marker is the only result of its segment.
    uint64_t* words[] = {&m0, &m1, &a2, &a3, &m4, &m5};
    for (uint64_t i = 0; i < 6; ++i) {
      CVORXNG_TapeEntryInfo e;
      CVORXNG_Ctl_TapeGetEntry(tape, i, &e);
      *words[i] = e.result;
    }
  }
  ~Ordered() { CVORXNG_Ctl_FreeTape(tape); }
};

TEST_F(Blocks, GapsReplayAroundTheChildrenInRecordedOrder)
{
  Ordered o;
  ASSERT_NE(o.tape, nullptr);
  uint64_t begin, end;
  CVORXNG_Ctl_CBNodeRange(o.tape, 1, &begin, &end);
  EXPECT_EQ(begin, 2u);
  EXPECT_EQ(end, 4u);
  CVORXNG_Ctl_CBNodeRange(o.tape, 2, &begin, &end);
  EXPECT_EQ(begin, 5u);
  EXPECT_EQ(end, 5u);
  CVORXNG_Ctl_CBNodeRange(o.tape, 0, &begin, &end);
  EXPECT_EQ(end, 6u);
  for (int kind : f64Kinds()) {
    o.log.clear();
    Workspace ws(o.tape, kind);
    ws.setAll(o.x, 1.25);
    Exec exec(o.tape);
    CVORXNG_ReplayStats stats = {};
    CVORXNG_Ctl_CBExecSetObservables(exec.exec, &stats);
    EXPECT_EQ(CVORXNG_Ctl_CBExecObservables(exec.exec), &stats);
    exec.forward(ws);
    EXPECT_EQ(ws.value(o.m5, ws.W - 1), (3.75 * 1.25 + 1.0) * 2.5 - 1.25);
    ws.beginSeeding();
    ws.seedAll(CVORXNG_Ctl_TapeOutputAt(o.tape, 0), 1.0);
    exec.reverse(ws);
    // The reverse sweeps R(5, 5), B, R(4, 4), A (its body R(2, 3)), R(0, 1):
    // the callbacks saw each range's own count, the run leaves their sum.
    EXPECT_EQ(stats.reverseSegsRun, 6u);
    const std::vector<std::string> want = {"A fwd 110000",    "A body 111100", "B fwd 111110",
                                           "B rev after 1",   "A rev after 1", "A body 2"};
    EXPECT_EQ(o.log, want) << "kind " << kind;
    double x = 1.25;
    EXPECT_DOUBLE_EQ(ws.adjoint(o.x, 0), 18 * x * x + 1);
  }
}

// ---------------------------------------------------------------------------
// A client block with its own derivative
// ---------------------------------------------------------------------------

// y = M x for a 2 x 3 matrix, in the callbacks of an attached empty block;
// the reverse is the hand-written vector-Jacobian product x' += M^T y'.
struct MatVec {
  static constexpr double M[2][3] = {{0.5, -1.25, 2.0}, {3.0, 0.75, -0.5}};
  uint64_t x[3] = {}, y[2] = {};
  int forwards = 0, reverses = 0;

  static void* forward(void* self, const CVORXNG_CBSelfFrame* f)
  {
    MatVec* m = static_cast<MatVec*>(self);
    ++m->forwards;
    for (uint32_t l = 0; l < f->lanes; ++l)
      for (int i = 0; i < 2; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += M[i][j] * CVORXNG_Ctl_CBVal(f, m->x[j], l);
        CVORXNG_Ctl_CBSetVal(f, m->y[i], l, s);
      }
    return nullptr;
  }
  static void reverse(void* self, const CVORXNG_CBSelfFrame* f, void*)
  {
    MatVec* m = static_cast<MatVec*>(self);
    ++m->reverses;
    for (uint32_t l = 0; l < f->lanes; ++l)
      for (int j = 0; j < 3; ++j) {
        double s = CVORXNG_Ctl_CBDiff(f, m->x[j], l);
        for (int i = 0; i < 2; ++i) s += M[i][j] * CVORXNG_Ctl_CBDiff(f, m->y[i], l);
        CVORXNG_Ctl_CBSetDiff(f, m->x[j], l, s);
      }
  }
};
constexpr double MatVec::M[2][3];

TEST_F(Blocks, ClientVectorJacobianProductGivesTheWholeGradient)
{
  // f = y0 * y1 + y1 * x2 + x0 * x0 with y = M x from the client block.
  MatVec mv;
  CVORXNG_CBClientVTable table = {&mv, 255, MatVec::forward, MatVec::reverse, nullptr, nullptr,
                                  nullptr};
  double x[3] = {0.4, -1.1, 0.8}, y[2], p, q, r, s, vf;
  CVORXNG_Ctl_StartRecording();
  for (int j = 0; j < 3; ++j) mv.x[j] = CVORXNG_MarkAsInput(&x[j]);
  CVORXNG_Ctl_CBAttachEmpty("matvec", &table);
  for (int i = 0; i < 2; ++i) {
    y[i] = 0;
    for (int j = 0; j < 3; ++j) y[i] += MatVec::M[i][j] * x[j];
    mv.y[i] = CVORXNG_MarkAsInput(&y[i]);  // the block writes these slots
  }
  mul(y[0], y[1], p);
  mul(y[1], x[2], q);
  mul(x[0], x[0], r);
  add(p, q, s);
  add(s, r, vf);
  CVORXNG_MarkAsOutput(&vf);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  uint64_t wf = CVORXNG_Ctl_TapeOutputAt(tape, 0);

  auto inputs = [&](int l, int j) { return x[j] + 0.1 * l * (j + 1); };
  auto plain = [&](const double* in) {
    double a = 0, b = 0;
    for (int j = 0; j < 3; ++j) {
      a += MatVec::M[0][j] * in[j];
      b += MatVec::M[1][j] * in[j];
    }
    return a * b + b * in[2] + in[0] * in[0];
  };
  // The single-precision kinds run the callbacks on float cells (values and
  // adjoints); their results are float-accurate.
  std::vector<int> kinds = f64Kinds();
  kinds.insert(kinds.end(), f32Kinds().begin(), f32Kinds().end());
  for (int kind : kinds) {
    const double tol = (kind & 1) ? 2e-6 : 1e-14;
    Workspace ws(tape, kind);
    for (int l = 0; l < ws.W; ++l)
      for (int j = 0; j < 3; ++j) ws.setValue(mv.x[j], l, inputs(l, j));
    Exec exec(tape);
    exec.forward(ws);
    ws.beginSeeding();
    ws.seedAll(wf, 1.0);
    exec.reverse(ws);
    ASSERT_EQ(exec.error(), 0) << exec.message();
    for (int l = 0; l < ws.W; ++l) {
      double in[3] = {inputs(l, 0), inputs(l, 1), inputs(l, 2)};
      if (kind & 1)
        for (double& v : in) v = float(v);
      EXPECT_NEAR(ws.value(wf, l), plain(in), tol * (1 + std::fabs(plain(in))))
          << "kind " << kind << " lane " << l;
      for (int j = 0; j < 3; ++j) {
        const double h = 1e-6;
        double up[3] = {in[0], in[1], in[2]}, dn[3] = {in[0], in[1], in[2]};
        up[j] += h;
        dn[j] -= h;
        double fd = (plain(up) - plain(dn)) / (2 * h);
        EXPECT_NEAR(ws.adjoint(mv.x[j], l), fd, (kind & 1) ? 1e-5 * (1 + std::fabs(fd)) : 1e-7)
            << "kind " << kind << " lane " << l;
      }
    }
  }
  EXPECT_EQ(mv.forwards, 8);
  EXPECT_EQ(mv.reverses, 8);
  CVORXNG_Ctl_FreeTape(tape);
}

// ---------------------------------------------------------------------------
// Per-run states
// ---------------------------------------------------------------------------

struct Stateful {
  std::vector<int*> made;
  std::vector<int*> deleted;
  std::vector<void*> reversed;
  int destroyed = 0;
  bool sameState = false;

  static Stateful* of(void* self) { return static_cast<Stateful*>(self); }
  static void* forward(void* self, const CVORXNG_CBSelfFrame*)
  {
    Stateful* s = of(self);
    if (s->sameState && !s->made.empty()) return s->made.back();
    s->made.push_back(new int(int(s->made.size())));
    return s->made.back();
  }
  static void reverse(void* self, const CVORXNG_CBSelfFrame*, void* state)
  {
    of(self)->reversed.push_back(state);
  }
  static void deleter(void* self, void* state)
  {
    of(self)->deleted.push_back(static_cast<int*>(state));
    delete static_cast<int*>(state);
  }
  static void destroy(void* self) { ++of(self)->destroyed; }
  static void describe(void* self, const CVORXNG_CBSelfFrame* f, void* state, void* user,
                       CVORXNG_CBRowFn emit)
  {
    double row[2] = {double(*static_cast<int*>(state)), double(f->begin)};
    emit(user, "state", row, 2);
  }
};

void collectRow(void* user, const char* key, const double* values, uint32_t count)
{
  auto* rows = static_cast<std::vector<std::string>*>(user);
  std::string r = key;
  for (uint32_t i = 0; i < count; ++i) r += " " + std::to_string(int(values[i]));
  rows->push_back(r);
}

TEST_F(Blocks, ForwardStatesReachTheReverseAndAreDeletedOnce)
{
  Stateful s;
  CVORXNG_CBClientVTable table = {&s,
                                  255,
                                  Stateful::forward,
                                  Stateful::reverse,
                                  Stateful::describe,
                                  Stateful::deleter,
                                  Stateful::destroy};
  double x = 1.0, t;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  mul(x, x, t);
  int64_t block = CVORXNG_Ctl_CBAttachEmpty("state", &table);
  CVORXNG_MarkAsOutput(&t);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_EQ(block, 1);
  {
    Workspace ws(tape, CVORXNG_WS_Avx2F64);
    Exec exec(tape);
    EXPECT_EQ(CVORXNG_Ctl_CBBlockState(exec.exec, 1), nullptr);
    exec.forward(ws);
    ASSERT_EQ(s.made.size(), 1u);
    EXPECT_EQ(CVORXNG_Ctl_CBBlockState(exec.exec, 1), s.made[0]);
    EXPECT_EQ(CVORXNG_Ctl_CBBlockState(exec.exec, 0), nullptr);
    exec.reverse(ws);
    ASSERT_EQ(s.reversed.size(), 1u);
    EXPECT_EQ(s.reversed[0], s.made[0]);
    std::vector<std::string> rows;
    CVORXNG_Ctl_CBDescribeState(exec.exec, 1, &rows, collectRow);
    CVORXNG_Ctl_CBDescribeState(exec.exec, 0, &rows, collectRow);  // plain: nothing
    EXPECT_EQ(rows, std::vector<std::string>{"state 0 1"});
    exec.forward(ws);  // a new state: the first one goes
    ASSERT_EQ(s.deleted.size(), 1u);
    EXPECT_EQ(s.deleted[0], s.made[0]);
    s.sameState = true;
    exec.forward(ws);  // the same pointer again: nothing goes
    EXPECT_EQ(s.deleted.size(), 1u);
    exec.reverse(ws);  // a reset between runs keeps the state
    EXPECT_EQ(s.reversed.back(), s.made[1]);
  }
  // Destroying the record deletes the last state.
  ASSERT_EQ(s.deleted.size(), 2u);
  EXPECT_EQ(s.deleted[1], s.made[1]);
  EXPECT_EQ(s.destroyed, 0);
  CVORXNG_Ctl_FreeTape(tape);
  EXPECT_EQ(s.destroyed, 1);
}

TEST_F(Blocks, ANodeThatCannotBeLinkedIsDestroyedAtOnce)
{
  Stateful s;
  CVORXNG_CBClientVTable table = {&s, 255, nullptr, nullptr, nullptr, nullptr, Stateful::destroy};
  EXPECT_EQ(CVORXNG_Ctl_CBOpen("idle", &table), -1);  // not recording: no node at all
  EXPECT_EQ(s.destroyed, 0);
  CVORXNG_Ctl_StartRecording();
  CVORXNG_Ctl_CBClose(0);  // the root closes; nothing is open any more
  EXPECT_EQ(CVORXNG_Ctl_CBOpen("late", &table), -1);
  EXPECT_EQ(s.destroyed, 1);
  EXPECT_EQ(CVORXNG_Ctl_CBAttachEmpty("late", &table), -1);
  EXPECT_EQ(s.destroyed, 2);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  EXPECT_EQ(CVORXNG_Ctl_CBTreeSealed(tape), 1);
  CVORXNG_Ctl_FreeTape(tape);
  EXPECT_EQ(s.destroyed, 2);
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

struct Failing {
  int32_t code = 0;
  int lane = -1;
  bool inReverse = false;
  std::string message = "bad lane";
  int laterRuns = 0;

  static Failing* of(void* self) { return static_cast<Failing*>(self); }
  static void* forward(void* self, const CVORXNG_CBSelfFrame* f)
  {
    Failing* x = of(self);
    if (!x->inReverse) CVORXNG_Ctl_CBSetErrorLane(f, x->code, x->message.c_str(), x->lane);
    return nullptr;
  }
  static void reverse(void* self, const CVORXNG_CBSelfFrame* f, void*)
  {
    Failing* x = of(self);
    if (x->inReverse) CVORXNG_Ctl_CBSetError(f, x->code, x->message.c_str());
  }
  static void* later(void* self, const CVORXNG_CBSelfFrame*)
  {
    ++of(self)->laterRuns;
    return nullptr;
  }
};

// x -> t = x * x; failing client block; t2 = t + 1; a later client block.
struct FailingTape {
  Failing fail;
  CVORXNG_Tape* tape = nullptr;
  uint64_t x = 0, t = 0, t2 = 0, failOk = 0, allOk = 0;

  explicit FailingTape(uint32_t kinds = 255)
  {
    CVORXNG_CBClientVTable ta = {&fail, kinds, Failing::forward, Failing::reverse,
                                 nullptr, nullptr, nullptr};
    CVORXNG_CBClientVTable tb = {&fail, 255, Failing::later, nullptr, nullptr, nullptr, nullptr};
    double vx = 3.0, vt, vt2;
    CVORXNG_Ctl_StartRecording();
    x = CVORXNG_MarkAsInput(&vx);
    mul(vx, vx, vt);
    int64_t a = CVORXNG_Ctl_CBOpen("fails", &ta);
    CVORXNG_Ctl_CBClose(a);
    addc(vt, 1.0, vt2);
    CVORXNG_Ctl_CBAttachEmpty("later", &tb);
    CVORXNG_MarkAsOutput(&vt2);
    copyChecksIntoTape();
    tape = CVORXNG_Ctl_StopRecording();
    TapeChecks tc(tape);
    failOk = testblocks::okVarOf(tc, 1);
    allOk = CVORXNG_Ctl_TapeCbAllOkIdx(tape);
    CVORXNG_TapeEntryInfo e;
    CVORXNG_Ctl_TapeGetEntry(tape, 0, &e);
    t = e.result;
    CVORXNG_Ctl_TapeGetEntry(tape, 1, &e);
    t2 = e.result;
  }
  ~FailingTape() { CVORXNG_Ctl_FreeTape(tape); }
};

std::string flags(Workspace& ws, uint64_t w)
{
  std::string s;
  for (int l = 0; l < ws.W; ++l) s += ws.value(w, l) != 0.0 ? '1' : '0';
  return s;
}

// An error of every lane stops the run; an error of one lane clears that
// lane's flags and the rest of the tree still runs for the other lanes.
TEST_F(Blocks, ACallbackErrorClearsItsLanesAndAnErrorOfEveryLaneStopsTheRun)
{
  struct Case {
    const char* what;
    int32_t code;
    int lane;
    bool inReverse;
    const char* okFlags;  // on four lanes
    bool stops;
  } const cases[] = {
      {"forward, lane 1", 1001, 1, false, "1011", false},
      {"forward, every lane", -77, -1, false, "0000", true},
      {"forward, lane past the count", 5, 9, false, "1111", false},
      {"reverse, every lane", 42, -1, true, "0000", true},
  };
  for (const Case& c : cases) {
    FailingTape ft;
    ASSERT_NE(ft.failOk, 0u);
    ft.fail.code = c.code;
    ft.fail.lane = c.lane;
    ft.fail.inReverse = c.inReverse;
    Workspace ws(ft.tape, CVORXNG_WS_Avx2F64);
    ws.setAll(CVORXNG_Ctl_TapeOutputAt(ft.tape, 0), -1.0);
    ws.setAll(ft.x, 3.0);
    Exec exec(ft.tape);
    exec.forward(ws);
    if (!c.inReverse) {
      EXPECT_EQ(exec.error(), c.code) << c.what;
      EXPECT_EQ(exec.message(), "bad lane");
      EXPECT_EQ(exec.errorBlock(), 1);
      EXPECT_EQ(exec.errorCount(), 1u);
      // A stopped run skips the blocks and gaps after the error.
      EXPECT_EQ(ft.fail.laterRuns, c.stops ? 0 : 1) << c.what;
      for (int l = 0; l < ws.W; ++l)
        EXPECT_EQ(ws.value(ft.t2, l), c.stops ? -1.0 : 10.0) << c.what << " lane " << l;
      EXPECT_EQ(ws.planeState(), 2);  // the stale mark is written either way
    } else {
      EXPECT_EQ(exec.error(), 0);
      ws.beginSeeding();
      ws.seedAll(ft.t2, 1.0);
      exec.reverse(ws);
      EXPECT_EQ(exec.error(), c.code);
      EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtCode(exec.exec, 0), c.code);
      EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorAtMessage(exec.exec, 0), "bad lane");
      EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtBlock(exec.exec, 0), 1);
      EXPECT_EQ(ws.adjoint(ft.t, 0), 1.0);  // the gap after the block was swept
      EXPECT_EQ(ws.adjoint(ft.x, 0), 0.0);  // the head before it was not
    }
    EXPECT_EQ(flags(ws, ft.failOk), c.okFlags) << c.what;
    EXPECT_EQ(flags(ws, ft.allOk), c.okFlags) << c.what;
    // A clean run re-arms every flag.
    ft.fail.code = 0;
    ft.fail.laterRuns = 0;
    exec.forward(ws);
    EXPECT_EQ(exec.error(), 0);
    EXPECT_EQ(exec.errorCount(), 0u);
    EXPECT_EQ(flags(ws, ft.failOk), "1111");
    EXPECT_EQ(flags(ws, ft.allOk), "1111");
    EXPECT_EQ(ft.fail.laterRuns, 1);
  }
}

TEST_F(Blocks, LongMessagesAreCutAndCodeZeroRecordsNothing)
{
  FailingTape ft;
  Workspace ws(ft.tape, CVORXNG_WS_ScalarF64);
  Exec exec(ft.tape);
  ft.fail.code = 0;
  exec.forward(ws);
  EXPECT_EQ(exec.errorCount(), 0u);
  ft.fail.code = 3;
  ft.fail.message = std::string(300, 'm');
  exec.forward(ws);
  EXPECT_EQ(exec.message(), std::string(223, 'm'));
  EXPECT_EQ(std::string(CVORXNG_Ctl_CBExecErrorAtMessage(exec.exec, 0)), std::string(223, 'm'));
  EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorAtMessage(exec.exec, 1), "");
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtBlock(exec.exec, 1), -1);
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtCode(exec.exec, 1), 0);
}

TEST_F(Blocks, ABlockWithoutTheKindFailsTheRun)
{
  FailingTape ft(1);  // the failing block serves kind 0 only, and raises nothing
  for (int kind : f64Kinds()) {
    Workspace ws(ft.tape, kind);
    Exec exec(ft.tape);
    ft.fail.laterRuns = 0;
    exec.forward(ws);
    if (kind == CVORXNG_WS_ScalarF64) {
      EXPECT_EQ(exec.error(), 0);
      continue;
    }
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_KindUnsupported);
    EXPECT_EQ(exec.message(), "block does not support this workspace kind (supported_kinds miss)");
    EXPECT_EQ(exec.errorBlock(), 1);
    EXPECT_EQ(ft.fail.laterRuns, 0);
    EXPECT_EQ(ws.planeState(), 2);
    ws.beginSeeding();
    ws.seedAll(ft.t2, 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), CVORXNG_CBErr_KindUnsupported);
    EXPECT_EQ(exec.errorCount(), 1u);
  }
}

TEST_F(Blocks, UnbalancedBlocksLeaveTheTreeUnsealed)
{
  struct Case {
    const char* what;
    void (*record)();
    int sealed;
  } const cases[] = {
      {"open without close", [] { CVORXNG_Ctl_CBOpen("left open", nullptr); }, 0},
      {"close of the outer block first",
       [] {
         int64_t a = CVORXNG_Ctl_CBOpen("outer", nullptr);
         CVORXNG_Ctl_CBOpen("inner", nullptr);
         CVORXNG_Ctl_CBClose(a);
       },
       0},
      {"the outer close ignored, then both closed in order",
       [] {
         int64_t a = CVORXNG_Ctl_CBOpen("outer", nullptr);
         int64_t b = CVORXNG_Ctl_CBOpen("inner", nullptr);
         CVORXNG_Ctl_CBClose(a);
         CVORXNG_Ctl_CBClose(b);
         CVORXNG_Ctl_CBClose(a);
       },
       1},
      {"extra closes and -1",
       [] {
         int64_t a = CVORXNG_Ctl_CBOpen("a", nullptr);
         CVORXNG_Ctl_CBClose(-1);
         CVORXNG_Ctl_CBClose(a);
         CVORXNG_Ctl_CBClose(a);
         CVORXNG_Ctl_CBClose(57);
       },
       1},
  };
  for (const Case& c : cases) {
    double x = 2.0, t;
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInput(&x);
    c.record();
    mul(x, x, t);
    CVORXNG_MarkAsOutput(&t);
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    ASSERT_NE(tape, nullptr) << c.what;
    EXPECT_EQ(CVORXNG_Ctl_CBTreeSealed(tape), c.sealed) << c.what;
    Workspace ws(tape, CVORXNG_WS_Avx512F64);
    Exec exec(tape);
    exec.forward(ws);
    int want = c.sealed ? 0 : CVORXNG_CBErr_TreeUnsealed;
    EXPECT_EQ(exec.error(), want) << c.what;
    ws.beginSeeding();
    ws.seedAll(CVORXNG_Ctl_TapeOutputAt(tape, 0), 1.0);
    exec.reverse(ws);
    EXPECT_EQ(exec.error(), want) << c.what;
    if (!c.sealed) {
      EXPECT_EQ(exec.message(), "tape has no sealed CB tree (CBOpenRoot/CBSealRoot missing)");
      EXPECT_EQ(exec.errorBlock(), -1);
    }
    CVORXNG_Ctl_FreeTape(tape);
  }
}

TEST_F(Blocks, MissingTablesAndRecordsAreNoOps)
{
  FailingTape ft;
  ft.fail.code = 9;
  Workspace ws(ft.tape, CVORXNG_WS_Arm64F64);
  Exec exec(ft.tape);
  EXPECT_EQ(CVORXNG_Ctl_CBExecCreate(nullptr), nullptr);
  // Null records: nothing runs and the readers give their empty values.
  CVORXNG_Ctl_CBForwardBlock(nullptr, ws.v, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReverseBlock(nullptr, ws.v, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReverseNoClearBlock(nullptr, ws.v, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBForwardPartial(nullptr, ws.v, ws.d, ws.touched, ws.kind, nullptr, 0, 1);
  CVORXNG_Ctl_CBReversePartial(nullptr, ws.v, ws.d, ws.touched, ws.kind);
  CVORXNG_Ctl_CBDescribeState(nullptr, 0, nullptr, collectRow);
  CVORXNG_Ctl_CBExecDestroy(nullptr);
  CVORXNG_Ctl_CBExecSetSelf(nullptr, &ws);
  CVORXNG_Ctl_CBExecSetObservables(nullptr, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_CBExecError(nullptr), 0);
  EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorMessage(nullptr), "");
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorBlock(nullptr), -1);
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorCount(nullptr), 0u);
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtBlock(nullptr, 0), -1);
  EXPECT_STREQ(CVORXNG_Ctl_CBExecErrorAtMessage(nullptr, 0), "");
  EXPECT_EQ(CVORXNG_Ctl_CBExecErrorAtCode(nullptr, 0), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBExecSelf(nullptr), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_CBExecObservables(nullptr), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_CBBlockState(nullptr, 0), nullptr);
  EXPECT_EQ(ft.fail.laterRuns, 0);
  EXPECT_EQ(ws.planeState(), 0);

  // Null tables: no run, no error, no plane state.
  CVORXNG_Ctl_CBForwardBlock(exec.exec, nullptr, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReverseBlock(exec.exec, ws.v, nullptr, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBReverseBlock(exec.exec, ws.v, ws.d, nullptr, ws.kind, 0);
  CVORXNG_Ctl_CBReverseNoClearBlock(exec.exec, nullptr, ws.d, ws.touched, ws.kind, 0);
  CVORXNG_Ctl_CBForwardPartial(exec.exec, nullptr, ws.d, ws.touched, ws.kind, nullptr, 0, 0);
  CVORXNG_Ctl_CBReversePartial(exec.exec, ws.v, nullptr, ws.touched, ws.kind);
  CVORXNG_Ctl_CBDescribeState(exec.exec, 1, nullptr, nullptr);
  EXPECT_EQ(exec.error(), 0);
  EXPECT_EQ(ft.fail.laterRuns, 0);
  EXPECT_EQ(ws.planeState(), 0);
  // A block index past the tree: nothing, not even the stale mark.
  exec.forward(ws, 3);
  exec.reverse(ws, 3);
  EXPECT_EQ(exec.error(), 0);
  EXPECT_EQ(ws.planeState(), 0);
  // The self pointer is the client's.
  CVORXNG_Ctl_CBExecSetSelf(exec.exec, &ws);
  EXPECT_EQ(CVORXNG_Ctl_CBExecSelf(exec.exec), &ws);
  // Callback-frame functions with a null frame.
  EXPECT_EQ(CVORXNG_Ctl_CBVal(nullptr, 17, 0), 0.0);
  EXPECT_EQ(CVORXNG_Ctl_CBDiff(nullptr, 17, 0), 0.0);
  CVORXNG_Ctl_CBSetVal(nullptr, 17, 0, 1.0);
  CVORXNG_Ctl_CBSetDiff(nullptr, 17, 0, 1.0);
  CVORXNG_Ctl_CBReplaySelfForward(nullptr);
  CVORXNG_Ctl_CBReplaySelfReverse(nullptr, 1);
  CVORXNG_Ctl_CBResetDiffSegmentRange(nullptr, 0, 0);
  CVORXNG_Ctl_CBSetError(nullptr, 1, "x");
  CVORXNG_Ctl_CBSetErrorLane(nullptr, 1, "x", 0);
}

TEST_F(Blocks, TablesAreReinstalledOnlyIntoLoadedClientBlocks)
{
  FailingTape ft;
  CVORXNG_CBClientVTable table = {};
  table.supported_kinds = 1;
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(ft.tape, 0, &table), 0);  // the plain root
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(ft.tape, 1, &table), 0);  // has its table
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(ft.tape, 3, &table), 0);  // past the tree
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(ft.tape, 1, nullptr), 0);
  EXPECT_EQ(CVORXNG_Ctl_CBReinstallVTable(nullptr, 1, &table), 0);
  uint32_t mask = 0;
  CVORXNG_Ctl_CBNodeSupportedKinds(ft.tape, 1, &mask);
  EXPECT_EQ(mask, 255u);
}

// ---------------------------------------------------------------------------
// The callback frame's accessors
// ---------------------------------------------------------------------------

// On a double kind and on a single-precision kind of the same width: the
// frame addresses the cells of the run's kind (floats and 32-bit integers in
// the single-precision LIVE banks and adjoints).
TEST_F(Blocks, FrameAccessorsReadAndWriteSingleLanes)
{
  double x = 1.5, s = 4.0, t, u;
  int64_t n = 3;
  unsigned char flag = 1;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);        // per lane, with adjoint
  uint64_t ws_ = CVORXNG_MarkAsInputScalar(&s);  // one cell for all lanes
  uint64_t wn = CVORXNG_iIntMarkAsInput(&n);
  uint64_t wb = CVORXNG_BoolMarkAsInput(&flag);
  mul(x, s, t);
  mulc(t, 2.0, u);
  CVORXNG_MarkAsOutput(&u);
  CVORXNG_iIntMarkAsOutput(&n);
  CVORXNG_BoolMarkAsOutput(&flag);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  uint64_t wu = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  ASSERT_EQ(wx & 4, 4u);
  ASSERT_EQ(ws_ & 4, 0u);
  for (int kind : {CVORXNG_WS_Avx2F64, CVORXNG_WS_Arm64F32}) {
    Workspace ws(tape, kind);
    Exec exec(tape);
    CVORXNG_CBSelfFrame f = {ws.v, ws.d, ws.touched, uint32_t(ws.kind), 4, tape, 0, 1,
                             exec.exec, 0};
    for (uint32_t l = 0; l < 4; ++l) CVORXNG_Ctl_CBSetVal(&f, wx, l, 1.0 + l);
    CVORXNG_Ctl_CBSetVal(&f, ws_, 3, 4.0);
    for (uint32_t l = 0; l < 4; ++l) {
      CVORXNG_Ctl_CBSetVal(&f, wn, l, -7.0 - l);
      CVORXNG_Ctl_CBSetVal(&f, wb, l, l & 1);
      EXPECT_EQ(ws.intValue(wn, int(l)), -7 - int(l)) << kind;
      EXPECT_EQ(ws.value(wb, int(l)), double(l & 1)) << kind;
    }
    CVORXNG_Ctl_CBSetVal(&f, wn, 1, 1e300);  // clamped, wraps to 32 bits where they are
    EXPECT_EQ(ws.intValue(wn, 1), (kind & 1) ? -1 : INT64_MAX) << kind;
    exec.forward(ws);
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, wu, l), 8.0 * (1.0 + l));
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, ws_, 0), 4.0);
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, wn, 2), -9.0);
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, wb, 3), 1.0);
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, 0, 0), 0.0);
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, wx, 4), 0.0);  // past the lanes
    CVORXNG_Ctl_CBSetVal(&f, wx, 4, 9.0);          // writes nothing
    uint64_t constant = uint64_t(1) << 4;          // bank 0: the pool
    double before = CVORXNG_Ctl_CBVal(&f, constant, 0);
    CVORXNG_Ctl_CBSetVal(&f, constant, 0, 99.0);
    EXPECT_EQ(CVORXNG_Ctl_CBVal(&f, constant, 0), before);
    // After the forward the planes are stale: a write clears them and goes live.
    EXPECT_EQ(ws.planeState(), 2);
    ws.touchedByte(wx) = 1;
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, wu, 2), 0.0);  // untouched reads 0
    CVORXNG_Ctl_CBSetDiff(&f, wu, 2, 0.5);
    EXPECT_EQ(ws.planeState(), 1);
    EXPECT_EQ(ws.touchedByte(wx), 0);
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, wu, 2), 0.5);
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, wu, 1), 0.0);
    for (uint32_t l = 0; l < 4; ++l) CVORXNG_Ctl_CBSetDiff(&f, wu, l, 1.0);
    CVORXNG_Ctl_CBSetDiff(&f, ws_, 3, 7.0);  // one element whatever the lane
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, ws_, 0), 7.0);
    CVORXNG_Ctl_CBSetDiff(&f, ws_, 0, 0.0);
    CVORXNG_Ctl_CBReverseNoClearBlock(exec.exec, ws.v, ws.d, ws.touched, ws.kind, 0);
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, wx, l), 8.0);
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, ws_, 0), 2.0 * (1 + 2 + 3 + 4));
    EXPECT_EQ(ws.planeState(), 1);  // the no-clear reverse writes no state

    // Forgetting the tape's adjoints clears the touched bytes and the state.
    CVORXNG_Ctl_CBResetDiffSegmentRange(&f, 0, 0);
    EXPECT_EQ(ws.planeState(), 0);
    EXPECT_EQ(CVORXNG_Ctl_CBDiff(&f, wx, 0), 0.0);
  }
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(Blocks, ResetDiffForgetsExactlyTheSlotsOfTheRange)
{
  double x = 1.0, a, b, c;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_CheckPoint();
  mulc(x, 2.0, a);
  CVORXNG_CheckPoint();
  mulc(a, 3.0, b);
  CVORXNG_CheckPoint();
  mulc(b, 4.0, c);
  CVORXNG_MarkAsOutput(&c);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  uint64_t results[3];
  for (uint64_t i = 0; i < 3; ++i) {
    CVORXNG_TapeEntryInfo e;
    CVORXNG_Ctl_TapeGetEntry(tape, i, &e);
    results[i] = e.result;
  }
  struct Case {
    uint64_t from, to;
    const char* kept;  // touched bytes of x, a, b, c after the reset
  } const cases[] = {{0, 0, "0000"}, {1, 2, "1011"}, {1, 3, "1001"},
                     {0, 1, "0111"}, {2, 9, "0000"}, {4, 3, "1111"}, {3, 3, "1111"}};
  for (const Case& c : cases) {
    Workspace ws(tape, CVORXNG_WS_ScalarF64);
    for (uint64_t w : {wx, results[0], results[1], results[2]}) ws.touchedByte(w) = 1;
    for (int b = 1; b < 16; ++b)
      if (ws.touched[b]) ws.touched[b][0] = 1;
    CVORXNG_Ctl_ScopedResetDiff(tape, c.from, c.to, ws.touched);
    std::string kept;
    for (uint64_t w : {wx, results[0], results[1], results[2]}) kept += ws.touchedByte(w) ? '1' : '0';
    EXPECT_EQ(kept, c.kept) << c.from << ".." << c.to;
    EXPECT_EQ(ws.touched[7][0], 0);
    EXPECT_EQ(ws.touched[13][0], 1);  // not a double bank
  }
  CVORXNG_Ctl_ScopedResetDiff(nullptr, 0, 0, nullptr);
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace
