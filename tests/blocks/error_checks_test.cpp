// Recorded error checks: registration, contexts, the all-checks-ok bool,
// the hand-over and the tape's copies, and a client's report of the checks
// that fail per lane at replay. Comparisons are recorded through the
// recording core directly, as the comparison recorders would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/record.h"
#include "support/blocks.h"
#include "support/workspace.h"
#include "vorxNG/ng_recorders.h"

using namespace vorxNG;
using testblocks::TapeChecks;
using testws::Workspace;

namespace {

VarIdx operandOf(Recorder* r, const double& x, VarIdx w) { return w ? w : pooled(r->tape, x); }

// out = a < b, recorded when either side is LIVE; with a switch row when the
// recording registers jumps.
void less(const double& a, const double& b, unsigned char& out)
{
  out = a < b;
  Recorder* r = currentRecorder();
  if (!r) return;
  VarIdx wa = AddressMap::find(r, &a), wb = AddressMap::find(r, &b);
  if (!isLive(wa) && !isLive(wb)) {
    r->unbindAddress(&out);
    return;
  }
  VarIdx res = recordResolved<CVORXNG_Op_CmpLT, false>(
      r->tape, uint32_t(((wa | wb) & 5) | 8), operandOf(r, a, wa), operandOf(r, b, wb), a, b,
      nullptr);
  if (r->tape.switchRows & CVORXNG_SWITCH_JUMP)
    r->tape.recordSwitch(1, CVORXNG_CmpSwitchOp_LT, res, wa, wb, a, b);
  r->bindAddress(&out, res);
}

void both(const unsigned char& a, const unsigned char& b, unsigned char& out)
{
  out = a && b;
  Recorder* r = currentRecorder();
  VarIdx wa = AddressMap::find(r, &a), wb = AddressMap::find(r, &b);
  VarIdx res = recordResolved<CVORXNG_Op_BoolAnd, false>(
      r->tape, uint32_t(((wa | wb) & 5) | 8), wa, wb, a, b, nullptr);
  r->bindAddress(&out, res);
}

CVORXNG_ErrorCheckItem text(const char* s) { return {CVORXNG_ErrItem_Text, uint64_t(s)}; }
CVORXNG_ErrorCheckItem textCopy(const char* s)
{
  return {CVORXNG_ErrItem_TextCopy, uint64_t(s)};
}
CVORXNG_ErrorCheckItem integer(int64_t i) { return {CVORXNG_ErrItem_Int, uint64_t(i)}; }
CVORXNG_ErrorCheckItem number(double d) { return {CVORXNG_ErrItem_Double, doubleBits(d)}; }
CVORXNG_ErrorCheckItem var(const double* p) { return {CVORXNG_ErrItem_VarAddr, uint64_t(p)}; }
CVORXNG_ErrorCheckItem raw(uint8_t type) { return {type, 0}; }

void check(const unsigned char* condition, const char* file, uint16_t line,
           std::vector<CVORXNG_ErrorCheckItem> items)
{
  CVORXNG_ErrorCheckSite site = {0, condition, file, line};
  CVORXNG_RegisterErrorCheck(&site, uint32_t(items.size()), items.data());
}

uint64_t beginContext(std::vector<CVORXNG_ErrorCheckItem> items)
{
  return CVORXNG_RegisterErrorCheckContextBegin(uint32_t(items.size()), items.data());
}

void copyChecksIntoTape()
{
  CVORXNG_Ctl_GetRegisteredChecks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
}

// What a recording hands over through CVORXNG_Ctl_GetRegisteredChecks.
struct HandedOver {
  uint64_t allOk = 0, count = 0, checksSize = 0, checksCap = 0, stringsSize = 0;
  uint64_t contextsSize = 0, contextsCap = 0;
  uint8_t *checks = nullptr, *strings = nullptr, *contexts = nullptr;

  HandedOver()
  {
    CVORXNG_Ctl_GetRegisteredChecks(&allOk, &checks, &checksSize, &checksCap, &count, &strings,
                                    &stringsSize, &contexts, &contextsSize, &contextsCap);
  }
  ~HandedOver()
  {
    CVORXNG_Ctl_ReleaseMem(checks);
    CVORXNG_Ctl_ReleaseMem(strings);
    CVORXNG_Ctl_ReleaseMem(contexts);
  }
  std::vector<testblocks::CheckRecord> checkRecords() const
  {
    return testblocks::parseChecks(checks, checksSize);
  }
  std::vector<testblocks::ContextRecord> contextRecords() const
  {
    return testblocks::parseContexts(contexts, contextsSize);
  }
  std::string text(uint64_t offset) const
  {
    return offset < stringsSize ? std::string(reinterpret_cast<char*>(strings) + offset) : "";
  }
};

struct ErrorChecks : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    if (CVORXNG_Ctl_IsRecording()) CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
  }
};

double laneX(int l) { return -1.0 + 1.5 * l; }

TEST_F(ErrorChecks, FailingLanesAreReportedWithMessagesAndNestedContexts)
{
  static const char kFile[] = "model.cpp";
  double x = 0.5, limit = 2.0, zero = 0.0, t;
  unsigned char below, positive;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  uint64_t outer = beginContext({text("solver"), integer(7)});
  uint64_t inner = beginContext({textCopy("step")});
  less(x, limit, below);
  check(&below, kFile, 12, {text("x too large"), var(&x)});
  CVORXNG_RegisterErrorCheckContextEnd(inner);
  less(zero, x, positive);
  check(&positive, kFile, 30, {text("x not positive"), number(0.0)});
  CVORXNG_RegisterErrorCheckContextEnd(outer);
  CVORXNG_Mtt(&x, &x, &t);
  t = x * x;
  CVORXNG_MarkAsOutput(&t);
  {
    // The hand-over keeps the caller's file address; texts are pool offsets.
    HandedOver h;
    EXPECT_EQ(h.count, 2u);
    std::vector<testblocks::CheckRecord> handed = h.checkRecords();
    ASSERT_EQ(handed.size(), 2u);
    for (const testblocks::CheckRecord& r : handed) {
      EXPECT_EQ(r.tag, CVORXNG_ErrCheck_FileAddress);
      EXPECT_EQ(r.file, uint64_t(kFile));
    }
    EXPECT_EQ(h.text(handed[0].items[0].payload), "x too large");
    EXPECT_EQ(h.text(h.contextRecords()[0].items[0].payload), "ROOT");
  }
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);

  TapeChecks tc(tape);
  ASSERT_EQ(tc.ok, 1);
  EXPECT_EQ(tc.count, 2u);
  EXPECT_EQ(outer, 18u);       // after the root's record
  EXPECT_EQ(inner, 18u + 27);  // after the outer one (two items)
  ASSERT_EQ(tc.contexts.size(), 3u);
  EXPECT_EQ(tc.contexts[1].parent, 0u);
  EXPECT_EQ(tc.contexts[2].parent, outer);
  ASSERT_EQ(tc.checks.size(), 2u);
  EXPECT_EQ(tc.checks[0].context, inner);
  EXPECT_EQ(tc.checks[1].context, outer);
  EXPECT_EQ(tc.checks[0].items[1].type, CVORXNG_ErrItem_Var);
  EXPECT_EQ(tc.checks[0].items[1].payload, wx);
  EXPECT_EQ(tc.allChecksOk & 15, 13u);
  EXPECT_EQ(CVORXNG_Ctl_TapeCbAllOkIdx(tape), 0u);  // no block can fail

  for (int kind : testws::f64Kinds()) {
    Workspace ws(tape, kind);
    for (int l = 0; l < ws.W; ++l) ws.setValue(wx, l, laneX(l));
    testblocks::Exec exec(tape);
    exec.forward(ws);
    std::vector<std::string> report;
    for (int l = 0; l < ws.W; ++l) {
      bool all = true;
      for (const testblocks::CheckRecord& r : tc.checks) {
        if (ws.value(r.condition, l) != 0.0) continue;
        all = false;
        report.push_back("lane " + std::to_string(l) + " " + tc.text(r.file) + ":" +
                         std::to_string(r.line) + ": " + tc.message(r.items, &ws, l) + " [" +
                         tc.contextChain(r.context) + "]");
      }
      EXPECT_EQ(ws.value(tc.allChecksOk, l), all ? 1.0 : 0.0) << "lane " << l;
    }
    std::vector<std::string> want = {
        "lane 0 model.cpp:30: x not positive 0.000000 [solver 7 < ROOT]"};
    for (int l = 2; l < ws.W; ++l)
      want.push_back("lane " + std::to_string(l) + " model.cpp:12: x too large " +
                     std::to_string(laneX(l)) + " [step < solver 7 < ROOT]");
    EXPECT_EQ(report, want) << "kind " << kind;
  }
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, FixedConditionsRegisterNothing)
{
  double x = 1.0, passive = 3.0, limit = 5.0;
  unsigned char plain = 0, fixed;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(passive, limit, fixed);  // neither side recorded: the bool is unbound
  check(&fixed, "a.cpp", 1, {text("never")});
  check(&plain, "a.cpp", 2, {text("never")});
  check(nullptr, "a.cpp", 3, {text("never")});
  CVORXNG_ErrorCheckItem none = text("x");
  CVORXNG_ErrorCheckSite site = {0, &fixed, "a.cpp", 4};
  CVORXNG_RegisterErrorCheck(&site, 0, &none);
  CVORXNG_RegisterErrorCheck(nullptr, 1, &none);
  HandedOver h;
  EXPECT_EQ(h.allOk, 0u);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.checks, nullptr);
  EXPECT_EQ(h.contexts, nullptr);  // not even the root context
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  EXPECT_EQ(CVORXNG_Ctl_TapeSize(tape), 0u);  // no comparison, no AND
  TapeChecks tc(tape);
  EXPECT_EQ(tc.ok, 0);
  CVORXNG_Ctl_FreeTape(tape);
  // Outside a recording every export does nothing.
  EXPECT_EQ(beginContext({text("idle")}), 0u);
  CVORXNG_RegisterErrorCheckContextEnd(5);
  CVORXNG_InitRootErrorCheckContext();
  check(&plain, "a.cpp", 5, {text("idle")});
  HandedOver idle;
  EXPECT_EQ(idle.checks, nullptr);
}

// A condition fixed at record time registers nothing; a false one can never
// pass, and its registration says so once, as a passive warning at the
// check's line.
TEST_F(ErrorChecks, AFixedFalseConditionWarnsThatTheCheckCanNeverPass)
{
  double x = 1.0, p = 2.5, zero = 0.0;
  unsigned char plainFalse = 0, plainTrue = 1, frozenFalse, frozenTrue, live;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  CVORXNG_MarkAsDiff(&p);
  CVORXNG_CmpLT(&p, &zero, &frozenFalse);
  frozenFalse = p < zero;
  CVORXNG_CmpGT(&p, &zero, &frozenTrue);
  frozenTrue = p > zero;
  CVORXNG_CmpLT(&x, &zero, &live);
  live = x < zero;  // LIVE and false at record time: registered, no warning
  Recorder* r = currentRecorder();
  struct Case {
    const unsigned char* condition;
    uint16_t line;
    bool warns;
  } cases[] = {
      {&plainFalse, 11, true}, {&plainTrue, 12, false}, {&frozenFalse, 13, true},
      {&frozenTrue, 14, false}, {&live, 15, false},   {nullptr, 16, false},
      {&frozenFalse, 13, true},  // the same line again counts on the same record
  };
  for (const Case& c : cases) check(c.condition, "fixed.cpp", c.line, {text("msg")});
  // A false condition inside a branch that does not run holds: no warning.
  r->assignMask = ActiveAssignMask{0, 1};
  check(&plainFalse, "fixed.cpp", 17, {text("dead arm")});
  r->assignMask = ActiveAssignMask{0, 0};
  EXPECT_EQ(r->checkCount, 1u);

  ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarningsCount(), 2u);
  CVORXNG_PassiveWarning w[2];
  for (uint64_t i = 0; i < 2; ++i) ASSERT_EQ(CVORXNG_Ctl_GetPassiveWarning(i, &w[i]), 1);
  const uint64_t lines[2] = {11, 13}, counts[2] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(w[i].kind, uint32_t(CVORXNG_A2P_CHECK_NEVER_PASSES));
    EXPECT_EQ(w[i].line, lines[i]);
    EXPECT_EQ(w[i].col, 0u);
    EXPECT_EQ(w[i].count, counts[i]);
    ASSERT_NE(w[i].file, nullptr);
    EXPECT_NE(std::string(w[i].file).find("can never pass and is not registered"),
              std::string::npos)
        << w[i].file;
  }
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCount(tape), 2u);
  EXPECT_EQ(CVORXNG_Ctl_GetTapePassiveWarningsCountAtLeast(tape, 4), 2u);
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, EveryCheckAddsOneAndToTheAllChecksOkBool)
{
  double x = 1.0, a = 2.0, b = 3.0;
  unsigned char c1, c2;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, a, c1);
  less(x, b, c2);
  Recorder* r = currentRecorder();
  check(&c1, "f", 1, {text("one")});
  VarIdx first = r->allChecksOk;
  check(&c2, "f", 2, {text("two")});
  HandedOver h;
  EXPECT_EQ(h.allOk, r->allChecksOk);
  EXPECT_NE(first, h.allOk);
  EXPECT_EQ(AddressMap::find(r, &r->allOkBool), h.allOk);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  // Two comparisons, then one AND per check.
  ASSERT_EQ(CVORXNG_Ctl_TapeSize(tape), 4u);
  CVORXNG_TapeEntryInfo e;
  CVORXNG_Ctl_TapeGetEntry(tape, 2, &e);
  EXPECT_EQ(e.opcode, CVORXNG_Op_BoolAnd);
  EXPECT_EQ(e.b & 15, 13u);
  EXPECT_EQ(e.a & 15, 1u);  // the bank-1 start value, 1.0 at every replay
  EXPECT_EQ(e.result, first);
  CVORXNG_Ctl_TapeGetEntry(tape, 3, &e);
  EXPECT_EQ(e.opcode, CVORXNG_Op_BoolAnd);
  EXPECT_EQ(e.a, first);
  EXPECT_EQ(e.result, h.allOk);
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, RejectedItemsAndContextsLeaveNoticesAndSkipThemselves)
{
  double x = 1.0, limit = 2.0, unboundValue = 6.5;
  unsigned char c;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, limit, c);
  testing::internal::CaptureStderr();
  EXPECT_EQ(beginContext({}), 0u);
  uint64_t ctx = beginContext({text("ctx"), var(&x), raw(99), integer(-3)});
  check(&c, "g", 3, {raw(12), var(&unboundValue), text(nullptr), var(nullptr)});
  CVORXNG_RegisterErrorCheckContextEnd(ctx + 1);  // not the innermost
  CVORXNG_RegisterErrorCheckContextEnd_DBG(ctx + 2, nullptr);
  std::string notices = testing::internal::GetCapturedStderr();
  EXPECT_EQ(notices,
            "VORX-NG: context msg: idouble msg in context unsupported \xE2\x80\x94 skipping entry\n"
            "VORX-NG: context msg: unknown error_type 99\n"
            "VORX-NG: CVORXNG_RegisterErrorCheck: unknown error_type 12\n"
            "VORX-NG: CVORXNG_RegisterErrorCheckContextEnd: mismatched context end (ctx_id=" +
                std::to_string(ctx + 1) +
                ")\n"
                "VORX-NG: CVORXNG_RegisterErrorCheckContextEnd: mismatched context end (ctx_id=" +
                std::to_string(ctx + 2) + ")\n");
  // The stack is unchanged: the context still encloses the next check.
  check(&c, "g", 4, {integer(1)});
  CVORXNG_RegisterErrorCheckContextEnd(ctx);
  CVORXNG_RegisterErrorCheckContextEnd(0);  // the root ends like any other
  check(&c, "g", 5, {integer(2)});
  HandedOver h;
  std::vector<testblocks::ContextRecord> contexts = h.contextRecords();
  ASSERT_EQ(contexts.size(), 2u);
  ASSERT_EQ(contexts[1].items.size(), 2u);  // two of the four items kept
  EXPECT_EQ(h.text(contexts[1].items[0].payload), "ctx");
  EXPECT_EQ(contexts[1].items[1].type, CVORXNG_ErrItem_Int);
  std::vector<testblocks::CheckRecord> checks = h.checkRecords();
  ASSERT_EQ(checks.size(), 3u);
  ASSERT_EQ(checks[0].items.size(), 3u);
  EXPECT_EQ(checks[0].items[0].type, CVORXNG_ErrItem_Double);  // an unbound address
  EXPECT_EQ(checks[0].items[0].payload, doubleBits(6.5));
  EXPECT_EQ(checks[0].items[1].type, CVORXNG_ErrItem_PoolText);  // a null text
  EXPECT_EQ(checks[0].items[1].payload, 0u);
  EXPECT_EQ(checks[0].items[2].type, CVORXNG_ErrItem_Double);
  EXPECT_EQ(checks[0].items[2].payload, 0u);
  EXPECT_EQ(checks[0].context, ctx);
  EXPECT_EQ(checks[1].context, ctx);
  EXPECT_EQ(checks[2].context, 0u);  // nothing open
}

TEST_F(ErrorChecks, MoreThan255ItemsKeepTheFirst255)
{
  double x = 1.0, limit = 2.0;
  unsigned char c;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, limit, c);
  std::vector<CVORXNG_ErrorCheckItem> many;
  for (int i = 0; i < 300; ++i) many.push_back(integer(i));
  testing::internal::CaptureStderr();
  beginContext(many);
  check(&c, "h", 1, many);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  HandedOver h;
  ASSERT_EQ(h.checkRecords().size(), 1u);
  EXPECT_EQ(h.checkRecords()[0].items.size(), 255u);
  EXPECT_EQ(h.checkRecords()[0].items[254].payload, 254u);
  ASSERT_EQ(h.contextRecords().size(), 2u);
  EXPECT_EQ(h.contextRecords()[1].items.size(), 255u);
}

TEST_F(ErrorChecks, TheTapeKeepsTheFirstCopyAndLaterHandOversOnlyNewRecords)
{
  static const char kFile[] = "later.cpp";
  double x = 1.0, a = 2.0, b = 3.0;
  unsigned char c1, c2;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, a, c1);
  check(&c1, kFile, 1, {text("first")});
  uint64_t firstAllOk;
  {
    HandedOver h;
    firstAllOk = h.allOk;
    EXPECT_EQ(h.checkRecords().size(), 1u);
  }
  less(x, b, c2);
  check(&c2, kFile, 2, {text("second")});
  HandedOver second;
  std::vector<testblocks::CheckRecord> handed = second.checkRecords();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].line, 2);
  EXPECT_EQ(second.count, 2u);
  // The pool was reset by the first hand-over: "second" is its first text.
  EXPECT_EQ(second.text(handed[0].items[0].payload), "second");
  EXPECT_TRUE(second.contextRecords().empty());  // the root went with the first
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  TapeChecks tc(tape);
  ASSERT_EQ(tc.checks.size(), 1u);
  EXPECT_EQ(tc.count, 1u);
  EXPECT_EQ(tc.checks[0].tag, CVORXNG_ErrCheck_FileOffset);
  EXPECT_EQ(tc.text(tc.checks[0].file), "later.cpp");
  EXPECT_EQ(tc.message(tc.checks[0].items), "first");
  EXPECT_EQ(tc.allChecksOk, firstAllOk);  // the word of the first copy
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, BlockFailureFlagsAndTheAllChecksOkWordStayApart)
{
  for (bool withCheck : {false, true}) {
    double x = 1.0, limit = 2.0;
    unsigned char c;
    CVORXNG_CBClientVTable table = {};
    table.supported_kinds = 255;
    CVORXNG_Ctl_StartRecording();
    CVORXNG_MarkAsInput(&x);
    CVORXNG_Ctl_CBAttachEmpty("client", &table);
    if (withCheck) {
      less(x, limit, c);
      check(&c, "k", 1, {text("checked")});
    }
    copyChecksIntoTape();
    CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
    TapeChecks tc(tape);
    ASSERT_EQ(tc.ok, 1);
    uint64_t blocksOk = CVORXNG_Ctl_TapeCbAllOkIdx(tape);
    EXPECT_NE(blocksOk, 0u);
    EXPECT_NE(tc.allChecksOk, blocksOk);
    EXPECT_EQ(tc.allChecksOk != 0, withCheck);
    ASSERT_EQ(tc.checks.size(), withCheck ? 2u : 1u);
    EXPECT_EQ(tc.checks[0].tag, CVORXNG_ErrCheck_BlockFailed);
    // A copy whose out-pointer is null is not handed out (and not leaked).
    uint64_t n = 0;
    EXPECT_EQ(CVORXNG_Ctl_TapeCopyErrorChecks(tape, nullptr, nullptr, &n, nullptr, nullptr,
                                              nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(n, withCheck ? 28u + 9 + 28 + 9 : 28u + 9);
    CVORXNG_Ctl_FreeTape(tape);
  }
}

TEST_F(ErrorChecks, CopyFailuresReportTheAllocationError)
{
  double x = 1.0, limit = 2.0;
  unsigned char c;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, limit, c);
  check(&c, "m", 1, {text("msg")});
  copyChecksIntoTape();
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  void* checks = reinterpret_cast<void*>(1);
  uint64_t size = 9;
  CVORXNG_Ctl_Test_FailAllocation(0);
  EXPECT_EQ(CVORXNG_Ctl_TapeCopyErrorChecks(tape, nullptr, &checks, &size, nullptr, nullptr,
                                            nullptr, nullptr, nullptr),
            0);
  CVORXNG_Ctl_Test_FailAllocation(-1);
  EXPECT_EQ(checks, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, CollectingStaticStringsMovesTheTextsIntoThePool)
{
  static const char kFile[] = "static.cpp";
  double x = 1.0, limit = 2.0;
  unsigned char c;
  CVORXNG_Ctl_StartRecording();
  CVORXNG_MarkAsInput(&x);
  less(x, limit, c);
  check(&c, kFile, 8, {text("msg")});
  check(&c, nullptr, 9, {integer(4)});
  HandedOver h;
  // A type-3 item that reached a stream some other way is collected too.
  std::vector<testblocks::ContextRecord> contexts = h.contextRecords();
  ASSERT_EQ(contexts.size(), 1u);
  h.contexts[9] = CVORXNG_ErrItem_Text;
  static const char kRoot[] = "root text";
  uint64_t address = uint64_t(kRoot);
  std::memcpy(h.contexts + 10, &address, 8);
  uint64_t oldSize = h.stringsSize;
  CVORXNG_Ctl_CollectAllStaticStrings(h.checks, h.checksSize, h.contexts, h.contextsSize,
                                      &h.strings, &h.stringsSize);
  EXPECT_EQ(h.stringsSize, oldSize + sizeof kFile + 1 + sizeof kRoot);
  std::vector<testblocks::CheckRecord> checks = h.checkRecords();
  ASSERT_EQ(checks.size(), 2u);
  for (const testblocks::CheckRecord& r : checks) EXPECT_EQ(r.tag, CVORXNG_ErrCheck_FileOffset);
  EXPECT_EQ(h.text(checks[0].file), "static.cpp");
  EXPECT_EQ(checks[1].file, oldSize + sizeof kFile);
  EXPECT_EQ(h.text(checks[1].file), "");
  EXPECT_EQ(h.text(checks[0].items[0].payload), "msg");
  contexts = h.contextRecords();
  EXPECT_EQ(contexts[0].items[0].type, CVORXNG_ErrItem_PoolText);
  EXPECT_EQ(h.text(contexts[0].items[0].payload), "root text");
  // Nothing left to collect: the pool stays as it is.
  uint8_t* pool = h.strings;
  CVORXNG_Ctl_CollectAllStaticStrings(h.checks, h.checksSize, h.contexts, h.contextsSize,
                                      &h.strings, &h.stringsSize);
  EXPECT_EQ(h.strings, pool);
  CVORXNG_Ctl_CollectAllStaticStrings(h.checks, h.checksSize, h.contexts, h.contextsSize,
                                      nullptr, &h.stringsSize);
}

TEST_F(ErrorChecks, ChecksInsideABranchHoldWhereTheBranchDoesNotRun)
{
  double x = 1.0, limit = 2.0, threshold = 0.0;
  unsigned char c;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  Recorder* r = currentRecorder();
  less(x, limit, c);
  // A passive mask that is false: the branch never runs, nothing registers.
  r->assignMask = ActiveAssignMask{0, 1};
  check(&c, "b", 1, {text("in dead branch")});
  EXPECT_EQ(r->checkCount, 0u);
  // A LIVE mask (the branch runs where threshold < x): (not mask) or c.
  less(threshold, x, r->assignMask.value);
  check(&c, "b", 2, {text("in branch")});
  EXPECT_EQ(r->checkCount, 1u);
  r->unbindAddress(&r->assignMask.value);
  r->assignMask = ActiveAssignMask{0, 0};
  copyChecksIntoTape();
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  TapeChecks tc(tape);
  ASSERT_EQ(tc.checks.size(), 1u);
  uint64_t cond = tc.checks[0].condition;
  Workspace ws(tape, CVORXNG_WS_Avx512F64);
  const double xs[8] = {-3.0, -1.0, 0.5, 1.5, 2.5, 4.0, 0.0, 2.0};
  for (int l = 0; l < 8; ++l) ws.setValue(wx, l, xs[l]);
  ws.forward();
  for (int l = 0; l < 8; ++l) {
    bool runs = 0.0 < xs[l];
    bool holds = !runs || xs[l] < 2.0;
    EXPECT_EQ(ws.value(cond, l), holds ? 1.0 : 0.0) << "x = " << xs[l];
    EXPECT_EQ(ws.value(tc.allChecksOk, l), holds ? 1.0 : 0.0);
  }
  CVORXNG_Ctl_FreeTape(tape);
}

TEST_F(ErrorChecks, ComparisonsBehindAConditionBecomeAssertSwitches)
{
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_RegisterSwitches, CVORXNG_SWITCH_JUMP};
  double x = 1.0, two = 2.0, zero = 0.0, five = 5.0;
  unsigned char below, positive, unrelated, both_;
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  CVORXNG_MarkAsInput(&x);
  less(x, two, below);
  less(zero, x, positive);
  less(x, five, unrelated);
  both(below, positive, both_);
  check(&both_, "s", 1, {text("in range")});
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_EQ(CVORXNG_Ctl_TapeCmpSwitchCount(tape), 3u);
  const uint8_t want[3] = {1, 1, 0};
  for (uint64_t i = 0; i < 3; ++i) {
    CVORXNG_CmpSwitch row;
    ASSERT_EQ(CVORXNG_Ctl_TapeCmpSwitchAt(tape, i, &row), 1);
    EXPECT_EQ(row.is_assert, want[i]) << "row " << i;
  }
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace
