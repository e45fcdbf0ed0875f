// The Markdown tape report through the exported interface: options and their
// refusals, the buffer contract, the overview, the sections of the full,
// model and range documents, folded formulas and source extracts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vorxNG/apiNG"

namespace {

struct TapeHolder {
  CVORXNG_Tape* t = nullptr;
  TapeHolder() = default;
  explicit TapeHolder(CVORXNG_Tape* p) : t(p) {}
  ~TapeHolder() { CVORXNG_Ctl_FreeTape(t); }
  TapeHolder(const TapeHolder&) = delete;
  TapeHolder& operator=(const TapeHolder&) = delete;
};

// Options with marks; 88 bytes with values, 72 without.
struct Options {
  std::vector<CVORXNG_ReportMark> in, out;
  std::vector<double> values;
  CVORXNG_ReportOptions o = {};

  Options& input(uint64_t w, const char* name, double value = NAN)
  {
    in.push_back(CVORXNG_ReportMark{w, name});
    if (!std::isnan(value)) values.push_back(value);
    return *this;
  }
  Options& output(uint64_t w, const char* name)
  {
    out.push_back(CVORXNG_ReportMark{w, name});
    return *this;
  }
  const CVORXNG_ReportOptions* get(uint32_t kind = CVORXNG_Report_Full, uint32_t detail = 0)
  {
    o.size = values.empty() ? 72 : 88;
    o.kind = kind;
    o.detail = detail;
    o.input_marks = in.data();
    o.input_mark_count = in.size();
    o.output_marks = out.data();
    o.output_mark_count = out.size();
    o.input_values = values.empty() ? nullptr : values.data();
    o.input_value_count = values.size();
    return &o;
  }
};

std::string report(const CVORXNG_Tape* tape, const CVORXNG_ReportOptions* o)
{
  uint64_t n = CVORXNG_Ctl_TapeReport(tape, o, nullptr, 0);
  std::string s(n, '\0');
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(tape, o, &s[0], n), n);
  return s;
}

// The text from a heading to the next heading of the same or a higher level.
std::string section(const std::string& doc, const std::string& heading)
{
  size_t at = doc.find(heading);
  if (at == std::string::npos) return "";
  size_t level = heading.find(' ');
  std::string stop = "\n" + heading.substr(0, level) + " ";
  size_t end = doc.find(stop, at + heading.size());
  return doc.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// The lines of the fenced block that follows a line containing key.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

bool hasLine(const std::string& doc, const std::string& line)
{
  for (const std::string& l : lines(doc))
    if (l == line) return true;
  return false;
}

// The headings ("#" lines) of a document, in order.
std::vector<std::string> headings(const std::string& doc)
{
  std::vector<std::string> out;
  bool fenced = false;
  for (const std::string& l : lines(doc)) {
    if (l.rfind("```", 0) == 0) fenced = !fenced;
    if (!fenced && l.rfind("#", 0) == 0) out.push_back(l);
  }
  return out;
}

// Each formula line y = ... of section 4a, without the fences.
std::vector<std::string> formulas(const std::string& doc)
{
  std::string s = section(doc, "### 4a.");
  std::vector<std::string> out;
  bool fenced = false;
  for (const std::string& l : lines(s)) {
    if (l == "```") {
      fenced = !fenced;
      continue;
    }
    if (fenced) out.push_back(l);
  }
  return out;
}

std::string pad16(const std::string& name)
{
  return name.size() >= 16 ? name : name + std::string(16 - name.size(), ' ');
}

// y = x * x + 3, x an input named x and y an output named y.
struct Square {
  TapeHolder tape;
  uint64_t wx = 0, wy = 0;
  Square()
  {
    static double x, t, y;
    x = 2.0;
    CVORXNG_Ctl_StartRecording();
    wx = CVORXNG_MarkAsInput(&x);
    CVORXNG_Mtt(&x, &x, &t);
    t = x * x;
    CVORXNG_Atc(&t, &y, 3.0);
    y = t + 3.0;
    wy = CVORXNG_MarkAsOutput(&y);
    tape.t = CVORXNG_Ctl_StopRecording();
  }
};

class Report : public ::testing::Test {
 protected:
  void SetUp() override
  {
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_ClearError();
  }
  void TearDown() override { CVORXNG_Ctl_Test_FailAllocation(-1); }
};

// ---------------------------------------------------------------------------
// Options and the buffer contract
// ---------------------------------------------------------------------------

TEST_F(Report, OptionsAreValidatedBeforeAnythingIsRendered)
{
  Square sq;
  ASSERT_NE(sq.tape.t, nullptr);
  CVORXNG_ReportMark mark{sq.wx, "x"};
  double value = 2.0;
  struct Case {
    const char* what;
    uint64_t size;
    uint32_t kind, detail;
    uint64_t inCount, outCount, valueCount;
    bool inPtr, outPtr, valuePtr;
    bool accepted;
  };
  const Case cases[] = {
      {"size 72", 72, 0, 0, 0, 0, 0, false, false, false, true},
      {"size 88", 88, 0, 0, 0, 0, 0, false, false, false, true},
      {"size 80", 80, 0, 0, 0, 0, 0, false, false, false, false},
      {"size 0", 0, 0, 0, 0, 0, 0, false, false, false, false},
      {"kind 3", 72, 3, 0, 0, 0, 0, false, false, false, false},
      {"kind with the top bit", 72, 0x80000000u, 0, 0, 0, 0, false, false, false, false},
      {"overview", 72, 1, 0, 0, 0, 0, false, false, false, true},
      {"range", 72, 2, 0, 0, 0, 0, false, false, false, true},
      {"detail 3", 72, 0, 3, 0, 0, 0, false, false, false, true},
      {"detail 7", 72, 0, 7, 0, 0, 0, false, false, false, true},
      {"detail 8", 72, 0, 8, 0, 0, 0, false, false, false, false},
      {"input count without marks", 72, 0, 0, 2, 0, 0, false, false, false, false},
      {"output count without marks", 72, 0, 0, 0, 1, 0, false, false, false, false},
      {"no input marks, null pointer", 72, 0, 0, 0, 0, 0, false, false, false, true},
      {"value count without values", 88, 0, 0, 1, 0, 1, true, false, false, false},
      {"values with count 0", 88, 0, 0, 1, 0, 0, true, false, true, true},
  };
  for (const Case& c : cases) {
    CVORXNG_ReportOptions o = {};
    o.size = c.size;
    o.kind = c.kind;
    o.detail = c.detail;
    o.input_mark_count = c.inCount;
    o.output_mark_count = c.outCount;
    o.input_value_count = c.valueCount;
    o.input_marks = c.inPtr ? &mark : nullptr;
    o.output_marks = c.outPtr ? &mark : nullptr;
    o.input_values = c.valuePtr ? &value : nullptr;
    char out[8] = {'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q'};
    uint64_t n = CVORXNG_Ctl_TapeReport(sq.tape.t, &o, out, sizeof out);
    EXPECT_EQ(n != 0, c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(out[0], 'Q') << c.what;
      EXPECT_EQ(CVORXNG_Ctl_GetLastError(), 0) << "a refusal sets no error flag: " << c.what;
    }
  }
  CVORXNG_ReportOptions o = {};
  o.size = 72;
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(nullptr, &o, nullptr, 0), 0u);
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(sq.tape.t, nullptr, nullptr, 0), 0u);

  // Values given with count 0 are not "given": no value column.
  Options with;
  with.input(sq.wx, "x", 2.0).output(sq.wy, "y");
  with.get();
  with.o.input_value_count = 0;
  std::string doc = report(sq.tape.t, &with.o);
  EXPECT_NE(doc.find("| name | varIdx (bank) | role |"), std::string::npos);
  EXPECT_EQ(doc.find("AT THE RECORDING POINT"), std::string::npos);
}

TEST_F(Report, AShortRecordIsReadOnlyToItsDeclaredSize)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  std::string expected = report(sq.tape.t, opt.get());
  // A 72-byte record at the very end of its allocation: the value fields
  // would lie beyond it, and the sanitizer build catches any read there.
  void* block = std::malloc(72);
  std::memcpy(block, opt.get(), 72);
  auto* o = static_cast<const CVORXNG_ReportOptions*>(block);
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(sq.tape.t, o, nullptr, 0), expected.size());
  std::free(block);
}

TEST_F(Report, FullLengthIsReturnedAndAtMostTheCapacityCopied)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  const CVORXNG_ReportOptions* o = opt.get();
  const std::string text = report(sq.tape.t, o);
  const uint64_t L = text.size();
  ASSERT_GT(L, 100u);
  EXPECT_EQ(report(sq.tape.t, o), text) << "the same options give the same text";

  std::vector<char> buf(L + 10, '#');
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(sq.tape.t, o, buf.data(), 0), L);
  EXPECT_EQ(buf[0], '#') << "capacity 0 writes nothing";
  EXPECT_EQ(CVORXNG_Ctl_TapeReport(sq.tape.t, o, nullptr, 1000), L);

  for (uint64_t capacity : {uint64_t(1), uint64_t(17), L - 1, L, L + 10}) {
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_EQ(CVORXNG_Ctl_TapeReport(sq.tape.t, o, buf.data(), capacity), L);
    uint64_t copied = capacity < L ? capacity : L;
    EXPECT_EQ(std::string(buf.data(), copied), text.substr(0, copied)) << capacity;
    for (uint64_t i = copied; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], '#') << "byte " << i << " past the copy, capacity " << capacity;
  }
}

TEST_F(Report, AnAllocationFailureAbandonsTheWholeDocument)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  const std::string text = report(sq.tape.t, opt.get());
  int failures = 0;
  for (int64_t k = 0; k < 60; ++k) {
    std::string buf(text.size(), '#');
    CVORXNG_Ctl_Test_FailAllocation(k);
    uint64_t n = CVORXNG_Ctl_TapeReport(sq.tape.t, opt.get(), &buf[0], buf.size());
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
    if (n == 0) {
      ++failures;
      EXPECT_EQ(buf, std::string(text.size(), '#')) << "nothing copied after failure " << k;
    } else {
      EXPECT_EQ(buf, text) << "allocation " << k;
    }
  }
  EXPECT_GT(failures, 3);
}

// ---------------------------------------------------------------------------
// Vocabulary, folded formulas and the recorded operations
// ---------------------------------------------------------------------------

TEST_F(Report, SquarePlusThreeFoldsToOneLine)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  std::string doc = report(sq.tape.t, opt.get());
  std::vector<std::string> f = formulas(doc);
  ASSERT_EQ(f.size(), 1u) << doc;
  EXPECT_EQ(f[0], pad16("y") + " = (x * x) + 3        # OUTPUT");
  EXPECT_NE(doc.find("```\n" + pad16("y") + " = (x * x) + 3        # OUTPUT\n```\n\n"),
            std::string::npos);

  std::string listing = section(doc, "### 4b.");
  EXPECT_TRUE(hasLine(listing, "  # -  (no debug info \xE2\x80\x94 recorded outside an "
                               "instrumented TU, or source tracing off)"));
  EXPECT_TRUE(hasLine(listing, "  t0               = x * x"));
  EXPECT_TRUE(hasLine(listing, "  y                = t0 + 3        # OUTPUT"));
  EXPECT_NE(doc.find("**Operation census.** AddTT x1, MulTT x1\n\n"), std::string::npos);
  EXPECT_TRUE(hasLine(doc, "| `x` | RD#1 | differentiable input |")) << doc;
  EXPECT_TRUE(hasLine(doc, "| `y` | RD#3 | entry 1, - |"));
  EXPECT_TRUE(hasLine(doc, "| `y` | 2 | `x` | _none_ |"));

  // With the value at the recording point.
  Options valued;
  valued.input(sq.wx, "x", 2.0).output(sq.wy, "y");
  doc = report(sq.tape.t, valued.get());
  f = formulas(doc);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], pad16("y") + " = (x * x) + 3   = 7        # OUTPUT");
  EXPECT_NE(doc.find("2 of 2 computation\nentries evaluated."), std::string::npos);
  EXPECT_TRUE(hasLine(doc, "| `x` | RD#1 | `2` | differentiable input |"));
  EXPECT_TRUE(hasLine(section(doc, "### 4b."), "  t0               = x * x   = 4"));
}

// Richer shapes: calls inlined without parentheses around them, inlined sums
// inside calls, shared values on lines of their own, selects, limits.
TEST_F(Report, FoldedFormulasOfRicherFunctions)
{
  static double a, b, c, s, e, p, m, q, u, w, z, cx;
  static unsigned char cond;
  a = 0.5, b = 1.5, c = 2.0;
  CVORXNG_Ctl_StartRecording();
  uint64_t wa = CVORXNG_MarkAsInput(&a), wb = CVORXNG_MarkAsInput(&b),
           wc = CVORXNG_MarkAsInput(&c);
  // out1 = exp(a) * c
  CVORXNG_Et(&a, &e);
  e = std::exp(a);
  CVORXNG_Mtt(&e, &c, &m);
  m = e * c;
  uint64_t w1 = CVORXNG_MarkAsOutput(&m);
  // out2 = exp(a + b) * c
  CVORXNG_Att(&a, &b, &s);
  s = a + b;
  CVORXNG_Et(&s, &e);
  e = std::exp(s);
  CVORXNG_Mtt(&e, &c, &q);
  q = e * c;
  uint64_t w2 = CVORXNG_MarkAsOutput(&q);
  // out3 = pow(a, b) + c
  CVORXNG_Powtt(&a, &b, &p);
  p = std::pow(a, b);
  CVORXNG_Att(&p, &c, &u);
  u = p + c;
  uint64_t w3 = CVORXNG_MarkAsOutput(&u);
  // out4 = t * t with t = a - b used twice
  CVORXNG_Stt(&a, &b, &s);
  s = a - b;
  CVORXNG_Mtt(&s, &s, &w);
  w = s * s;
  uint64_t w4 = CVORXNG_MarkAsOutput(&w);
  // out5 = a < b ? a : c
  CVORXNG_CmpLT(&a, &b, &cond);
  cond = a < b;
  CVORXNG_If(&cond, &a, &c, &z);
  z = cond ? a : c;
  uint64_t w5 = CVORXNG_MarkAsOutput(&z);
  // out6 = -(sqrt(a))
  CVORXNG_Sqrtt(&a, &e);
  e = std::sqrt(a);
  CVORXNG_Nt(&e, &cx);
  cx = -e;
  uint64_t w6 = CVORXNG_MarkAsOutput(&cx);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  ASSERT_NE(tape.t, nullptr);

  Options opt;
  opt.input(wa, "a").input(wb, "b").input(wc, "c");
  opt.output(w1, "out1").output(w2, "out2").output(w3, "out3").output(w4, "out4");
  opt.output(w5, "out5").output(w6, "out6");
  std::string doc = report(tape.t, opt.get());
  std::vector<std::string> f = formulas(doc);
  const std::string out = "        # OUTPUT";
  std::vector<std::string> want = {
      pad16("out1") + " = exp(a) * c" + out,
      pad16("out2") + " = (exp((a + b))) * c" + out,
      pad16("out3") + " = (pow(a, b)) + c" + out,
  };
  ASSERT_GE(f.size(), 8u) << doc;
  EXPECT_EQ(f[0], want[0]);
  EXPECT_EQ(f[1], want[1]);
  EXPECT_EQ(f[2], want[2]);
  // The difference used twice is a reference defined on its own line.
  uint64_t diff = 7;  // entry of a - b
  EXPECT_EQ(f[3], pad16("t" + std::to_string(diff)) + " = a - b");
  EXPECT_EQ(f[4], pad16("out4") + " = t7 * t7" + out);
  // The condition feeds both halves of the select: a reference too.
  EXPECT_EQ(f[5], pad16("t9") + " = a < b");
  EXPECT_EQ(f[6], pad16("out5") + " = if_else(t9, a, c)" + out);
  EXPECT_EQ(f[7], pad16("out6") + " = -sqrt(a)" + out);

  std::string listing = section(doc, "### 4b.");
  EXPECT_TRUE(hasLine(listing, "  t10              = if_true(t9, a)")) << listing;
  EXPECT_TRUE(hasLine(listing, "  out5             = if_else(t9, t10, c)" + out));
  EXPECT_TRUE(hasLine(listing, "  t5               = pow(a, b)"));
  EXPECT_NE(doc.find("ExpT x2"), std::string::npos);
  EXPECT_NE(doc.find("IfTrue x1, IfFalse x1"), std::string::npos);
}

TEST_F(Report, InliningStopsAfterFortyOnOneLine)
{
  static double x, acc[101];
  x = 1.0;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  acc[0] = x;
  CVORXNG_Atc(&x, &acc[1], 1.0);
  for (int i = 1; i < 100; ++i) CVORXNG_Atc(&acc[i], &acc[i + 1], 1.0);
  uint64_t wy = CVORXNG_MarkAsOutput(&acc[100]);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  Options opt;
  opt.input(wx, "x").output(wy, "y");
  std::vector<std::string> f = formulas(report(tape.t, opt.get()));
  ASSERT_EQ(f.size(), 1u) << "inlinable producers past the limit get no line of their own";
  // Entry 99 is the output; 40 inlined adds reach down to entry 59, whose
  // operand t58 is written by name.
  std::string expect = "t58 + 1";
  for (int i = 0; i < 40; ++i) expect = "(" + expect + ") + 1";
  EXPECT_EQ(f[0], pad16("y") + " = " + expect + "        # OUTPUT");
}

TEST_F(Report, OutputsWithoutAProducerAndUnnamedMarks)
{
  static double x, y;
  x = 1.0;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Mtc(&x, &y, 2.0);
  y = 2 * x;
  uint64_t wy = CVORXNG_MarkAsOutput(&y);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  Options opt;
  opt.input(wx, nullptr).output(wx, "echo").output(wy, nullptr).output(wy, "again");
  std::string doc = report(tape.t, opt.get());
  EXPECT_TRUE(hasLine(doc, "echo = <leaf>"));
  EXPECT_TRUE(hasLine(doc, "| `echo` | RD#1 | (leaf / constant) |"));
  EXPECT_TRUE(hasLine(doc, "| `echo` | 0 | _none_ | `?` |"));
  EXPECT_TRUE(hasLine(doc, "| `?` | 1 | `?` | _none_ |")) << doc;
  EXPECT_TRUE(hasLine(doc, "| `again` | 1 | `?` | _none_ |"));
  EXPECT_TRUE(hasLine(doc, "| `?` | RD#1 | differentiable input |"));

  Options none;
  doc = report(tape.t, none.get());
  EXPECT_NE(doc.find("| marked inputs | 0 |\n| marked outputs | 0 |"), std::string::npos);
  EXPECT_NE(doc.find("| output | ops | reached inputs | not reached |\n|---|---|---|---|\n\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Document structure
// ---------------------------------------------------------------------------

TEST_F(Report, HeadingsOfTheFullModelAndSourcelessDocuments)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  const std::vector<std::string> full = {"# VORX tape",
                                         "## 1. Summary",
                                         "## 2. Variables",
                                         "### Inputs",
                                         "### Outputs",
                                         "### Named intermediates",
                                         "## 3. Input to output dependency",
                                         "## 4. Computation",
                                         "### 4a. Output formulas (folded)",
                                         "### 4b. Recorded operations, in order",
                                         "## 5. Recording call structure",
                                         "## 6. Source",
                                         "## 7. Limits of this report"};
  EXPECT_EQ(headings(report(sq.tape.t, opt.get())), full);
  std::vector<std::string> noSource = full;
  noSource.erase(noSource.begin() + 11);
  EXPECT_EQ(headings(report(sq.tape.t, opt.get(0, CVORXNG_ReportDetail_NoSource))), noSource);
  const std::vector<std::string> model = {"# VORX tape",
                                          "## 1. Summary",
                                          "## 2. What the trace pins",
                                          "### 2.1 Constants that entered the computation",
                                          "### 2.2 Source lines that recorded, and how many times",
                                          "## 3. Input to output dependency",
                                          "## 4. Computation",
                                          "### 4a. Output formulas (folded)",
                                          "## 5. The model, as source",
                                          "## 6. Limits of this report"};
  EXPECT_EQ(headings(report(sq.tape.t, opt.get(0, CVORXNG_ReportDetail_Math))), model);
  opt.o.title = "Square";
  std::string titled = report(sq.tape.t, opt.get(0, 3));
  EXPECT_EQ(titled.rfind("# Square\n\nGenerated from a sealed VORX-NG tape.", 0), 0u);
  EXPECT_EQ(section(titled, "## 5.").size(), 0u) << "no source section in the model document";
  opt.o.title = "";
  EXPECT_EQ(report(sq.tape.t, opt.get()).rfind("# \n\n", 0), 0u);
}

TEST_F(Report, TablesAsWorded)
{
  Square sq;
  Options opt;
  opt.input(sq.wx, "x").output(sq.wy, "y");
  std::string doc = report(sq.tape.t, opt.get());
  const char* const exact[] = {
      "## 1. Summary\n\n| | |\n|---|---|\n| tape entries | 2 |\n"
      "| entries with source attribution | 0 / 2  (0%) |\n| marked inputs | 1 |\n"
      "| marked outputs | 1 |\n| distinct source files | 0 |\n| distinct source lines | 0 |\n"
      "| constants pool | 2 |\n| active-to-passive SITES | 0 |\n"
      "| active-to-passive CONVERSIONS (sum over sites) | 0 |\n",
      "**Tape slot recycling left no reuse on this tape** (recorded with\n"
      "`CVORXNG_RecOpt_DisableSlotRecycling`, or simply never recycled):\n2 distinct bank slots "
      "for 2 results, zero reuse.",
      "**0 kept, 0\ndropped as uncorroborated, 0 unchecked** (no readable source line).\n\n",
      "### Outputs\n\n| name | varIdx (bank) | produced at |\n|---|---|---|\n",
      "### Named intermediates\n\n| symbol | recorded at | source |\n|---|---|---|\n"
      "| _(none \xE2\x80\x94 no consumer named a temporary)_ | | |\n\n",
      "| function | entries | source file | via |\n|---|---|---|---|\n"
      "| `(unattributed)` | 2 | - | - |\n\n",
      "## 7. Limits of this report\n\n* **2 of 2 entries carry NO source attribution.**\n",
      "* Zero active-to-passive conversions at zero sites: no derivative was\n  lost and no "
      "branch was frozen during recording.\n* The tape is ONE recorded path.",
  };
  for (const char* text : exact) EXPECT_NE(doc.find(text), std::string::npos) << text << "\n" << doc;
  EXPECT_EQ(doc.substr(doc.size() - 30), "not a gap in the computation.\n");
}

// Slot recycling, passive warnings, hard-coded parameters and consumer
// names, recorded with source tracing against a real file.
struct Traced {
  std::string path;
  TapeHolder tape;
  uint64_t wx = 0, wr = 0;

  explicit Traced(const std::string& dir)
  {
    path = dir + "/traced_model.cpp";
    std::ofstream(path) << "double model(double x) {\n"          // 1
                           "  double tolerance = 1e-6;\n"        // 2
                           "  double scaled = x * tolerance;\n"  // 3
                           "  double r = scaled + x;\n"          // 4
                           "  return r | 0;\n"                   // 5
                           "}\n";
    static double x, tol, scaled, r, q;
    static unsigned char flag, passive;
    static CVORXNG_SourceLocation decl, l3, l4, l5;
    decl = l3 = l4 = l5 = CVORXNG_SourceLocation{};
    decl.file = l3.file = l4.file = l5.file = path.c_str();
    decl.function = l3.function = l4.function = l5.function = "model";
    decl.line = 2;
    decl.name = "tolerance";
    l3.line = 3;
    l3.detail1 = "x";
    l3.detail2 = "tolerance";
    l4.line = 4;
    l4.detail1 = "scaled";  // names the product: line 3 carries it
    l4.detail2 = "x";
    l4.detail6 = "operator+";
    l5.line = 5;
    l5.detail1 = "missing";  // names the sum: line 4 does not carry it
    l5.detail2 = "x";
    x = 3.0, tol = 1e-6;
    CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
    CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
    wx = CVORXNG_MarkAsInput(&x);
    CVORXNG_VarConstructor_DBG(&tol, &decl);
    CVORXNG_Mtt_DBG(&x, &tol, &scaled, &l3);
    scaled = x * tol;
    CVORXNG_Att_DBG(&scaled, &x, &r, &l4);
    r = scaled + x;
    CVORXNG_Stt_DBG(&r, &x, &q, &l5);
    q = r - x;
    CVORXNG_CmpGT(&q, &x, &flag);
    flag = q > x;
    CVORXNG_BoolExtractPassive(&flag, "traced_model.cpp", 5, 3, &passive);
    CVORXNG_Att(&scaled, &x, &r);  // r's first slot goes back to the free list
    r = scaled + x;
    CVORXNG_Att(&r, &x, &q);  // and q's next value takes it
    q = r + x;
    wr = CVORXNG_MarkAsOutput(&r);
    tape.t = CVORXNG_Ctl_StopRecording();
  }
};

std::string tempDir()
{
  char tmpl[] = "/tmp/vorx_report_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

TEST_F(Report, NamesParametersWarningsAndRecycling)
{
  std::string dir = tempDir();
  Traced tr(dir);
  ASSERT_NE(tr.tape.t, nullptr);
  Options opt;
  opt.input(tr.wx, "x", 3.0).output(tr.wr, "r");
  std::string doc = report(tr.tape.t, opt.get());
  EXPECT_NE(doc.find("**1 kept, 1\ndropped as uncorroborated, 0 unchecked**"), std::string::npos)
      << doc;
  EXPECT_TRUE(hasLine(doc, "| `scaled` | t0 | traced_model.cpp:3 |"));
  EXPECT_NE(doc.find("### Hardcoded parameters\n\nNumbers the model consumed that the CALLER "
                     "never supplied"),
            std::string::npos);
  EXPECT_TRUE(hasLine(doc, "| name | first varIdx (bank) | value | times | declared |"));
  EXPECT_TRUE(hasLine(doc, "| `tolerance` | D#1 | `0.000001` | 1 | `model` in "
                           "`traced_model.cpp:2` |"))
      << doc;
  EXPECT_TRUE(hasLine(doc, "  scaled           = x * tolerance   = 0.000003"));
  EXPECT_TRUE(hasLine(doc, "| active-to-passive SITES | 1  **non-zero \xE2\x80\x94 see the limits "
                           "section** |"));
  EXPECT_NE(doc.find("* **1 active-to-passive conversion(s) at 1 distinct SITE(S).**"),
            std::string::npos);
  EXPECT_TRUE(hasLine(doc, "  * `traced_model.cpp:5` kind=5 count=1"));
  EXPECT_NE(doc.find("**Tape slot recycling is ACTIVE on this tape**: "), std::string::npos);
  EXPECT_TRUE(hasLine(doc, "| `model` | 3 | traced_model.cpp | `operator+` |"));
  EXPECT_TRUE(hasLine(doc, "| `(unattributed)` | 3 | - | - |"));

  // The model document: the pins, the code column, the whole short file.
  std::string model = report(tr.tape.t, opt.get(0, CVORXNG_ReportDetail_Math));
  EXPECT_NE(model.find("literals the recorded path actually used.\n\n```\n\n```\n\n"),
            std::string::npos)
      << "no pooled constant entered this computation";
  EXPECT_TRUE(hasLine(model, "| `model` | `double scaled = x * tolerance;` | "
                             "`traced_model.cpp:3` | 1 |"))
      << model;
  EXPECT_TRUE(hasLine(model, "| `model` | `return r \\| 0;` | `traced_model.cpp:5` | 1 |"));
  EXPECT_TRUE(hasLine(model, "| `tolerance` | `0.000001` | 1 | `model` in `traced_model.cpp:2` |"));
  EXPECT_NE(model.find("3 cited line(s); WHOLE FILE shown (including code no recording executed "
                       "\xE2\x80\x94 that code is still part of the model).\n\n```cpp\n"
                       "     1 | double model(double x) {\n     2 |   double tolerance = 1e-6;\n"
                       ">    3 |   double scaled = x * tolerance;\n"),
            std::string::npos)
      << model;

  // The client's word that the tape was recorded from Python, not the
  // file's name, makes the sites Python.
  EXPECT_NE(doc.find("Names come from DWARF"), std::string::npos);
  std::string python = report(tr.tape.t, opt.get(0, CVORXNG_ReportDetail_Python));
  EXPECT_EQ(python.find("```cpp"), std::string::npos);
  EXPECT_NE(python.find("```python\n     1 | double model(double x) {\n"), std::string::npos) << python;
  EXPECT_EQ(python.find("DWARF"), std::string::npos);
  EXPECT_NE(python.find("* Names come from the `inputs=` and `outputs=` maps given to the report;"),
            std::string::npos);

  // Without source: nothing read, names unchecked, code cells "-".
  std::string bare = report(tr.tape.t, opt.get(0, CVORXNG_ReportDetail_Math |
                                                      CVORXNG_ReportDetail_NoSource));
  EXPECT_TRUE(hasLine(bare, "| `model` | - | `traced_model.cpp:3` | 1 |"));
  EXPECT_EQ(bare.find("```cpp"), std::string::npos);
  std::string plain = report(tr.tape.t, opt.get(0, CVORXNG_ReportDetail_NoSource));
  EXPECT_NE(plain.find("**0 kept, 0\ndropped as uncorroborated, 2 unchecked**"), std::string::npos);

  // A missing file is reported and never fails the report.
  std::remove(tr.path.c_str());
  std::string gone = report(tr.tape.t, opt.get());
  EXPECT_NE(gone.find("### `" + tr.path + "`\n\n_not readable at report time_\n\n"),
            std::string::npos);
  EXPECT_NE(gone.find("**0 kept, 0\ndropped as uncorroborated, 2 unchecked**"), std::string::npos);
  rmdir(dir.c_str());
}

// A long file: whole enclosing functions, windows, merging, CR LF lines.
TEST_F(Report, SourceExtractsOfALongFile)
{
  std::string dir = tempDir();
  std::string path = dir + "/long_model.cpp";
  {
    std::ofstream f(path, std::ios::binary);
    for (int i = 1; i <= 1600; ++i) {
      if (i == 10) f << "double small(double x) {\r\n";
      else if (i == 14) f << "}\r\n";
      else if (i == 100) f << "namespace deep {\n";
      else if (i == 101) f << "double big(double x)\n";
      else if (i == 102) f << "{\n";
      else if (i == 400) f << "}\n";
      else if (i == 401) f << "}\n";
      else f << "  // line " << i << (i % 2 ? "\r\n" : "\n");
    }
  }
  static double x, y[6];
  static CVORXNG_SourceLocation loc[6];
  const uint32_t cited[6] = {12, 200, 204, 300, 0, 1590};
  x = 1;
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  for (int i = 0; i < 6; ++i) {
    loc[i] = CVORXNG_SourceLocation{};
    loc[i].file = path.c_str();
    loc[i].line = cited[i];
    loc[i].function = "f";
    CVORXNG_Mtc_DBG(&x, &y[i], double(i + 2), &loc[i]);
    y[i] = x * (i + 2);
    CVORXNG_MarkAsOutput(&y[i]);
  }
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  Options o;
  o.input(wx, "x");
  std::string doc = report(tape.t, o.get());
  std::string src = section(doc, "## 6. Source");
  EXPECT_NE(src.find("6 cited line(s); shown as whole enclosing functions.\n\n"),
            std::string::npos)
      << src;
  // Line 12 lies in small(), shown whole; its CR does not show.
  EXPECT_NE(src.find("```cpp\n    10 | double small(double x) {\n    11 |   // line 11\n"
                     ">   12 |   // line 12\n    13 |   // line 13\n    14 | }\n```\n\n"),
            std::string::npos);
  // Line 0: lines 1 to 3. Lines 200 and 204 in big() (too long to show): two
  // windows merged; 300 a window of its own; 1590 a window.
  EXPECT_NE(src.find("```cpp\n     1 |   // line 1\n     2 |   // line 2\n     3 |   // line 3\n"
                     "```\n\n```cpp\n    10 |"),
            std::string::npos);
  EXPECT_NE(src.find("```cpp\n   197 |   // line 197\n"), std::string::npos);
  EXPECT_NE(src.find("   207 |   // line 207\n```\n\n```cpp\n   297 |   // line 297\n"),
            std::string::npos);
  EXPECT_NE(src.find("> 1590 |   // line 1590\n"), std::string::npos);
  EXPECT_EQ(src.find('\r'), std::string::npos);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Declaration sites read several times: one row per site, the range of its
// values, and names that two sites share printed with their slots.
TEST_F(Report, HardcodedParametersPerDeclarationSite)
{
  static double x, lit[5], acc[6], k1, k2;
  static CVORXNG_SourceLocation loop, first, second;
  loop = first = second = CVORXNG_SourceLocation{};
  loop.file = first.file = second.file = "params.cpp";
  loop.function = first.function = second.function = "price";
  loop.line = 7;
  loop.name = "step";
  first.line = 9;
  first.name = "k";
  second.line = 12;
  second.name = "k";
  const double values[5] = {1, 2, 2, 3, NAN};
  for (int withNaN = 0; withNaN < 2; ++withNaN) {
    x = 1;
    CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
    CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
    uint64_t wx = CVORXNG_MarkAsInput(&x);
    acc[0] = x;
    int reads = withNaN ? 5 : 4;
    CVORXNG_Att(&x, &x, &acc[0]);
    for (int i = 0; i < reads; ++i) {
      lit[i] = values[i];
      CVORXNG_VarConstructor_DBG(&lit[i], &loop);
      CVORXNG_Mtt(&acc[i], &lit[i], &acc[i + 1]);
    }
    k1 = 0.5, k2 = 0.25;
    CVORXNG_VarConstructor_DBG(&k1, &first);
    CVORXNG_VarConstructor_DBG(&k2, &second);
    static double u, v;
    CVORXNG_Mtt(&acc[reads], &k1, &u);
    CVORXNG_Mtt(&u, &k2, &v);
    uint64_t wv = CVORXNG_MarkAsOutput(&v);
    TapeHolder tape(CVORXNG_Ctl_StopRecording());
    ASSERT_NE(tape.t, nullptr);
    Options o;
    o.input(wx, "x").output(wv, "v");
    std::string doc = report(tape.t, o.get());
    std::string k1Slot = "D#" + std::to_string(reads + 1), k2Slot = "D#" + std::to_string(reads + 2);
    if (withNaN)
      EXPECT_TRUE(hasLine(doc, "| `step` | D#1 | _(varies)_ | 5 | `price` in `params.cpp:7` |")) << doc;
    else
      EXPECT_TRUE(hasLine(doc, "| `step` | D#1 | `1 .. 3` | 4 | `price` in `params.cpp:7` |")) << doc;
    EXPECT_TRUE(hasLine(doc, "| `k` | " + k1Slot + " | `0.5` | 1 | `price` in `params.cpp:9` |"));
    EXPECT_TRUE(hasLine(doc, "| `k` | " + k2Slot + " | `0.25` | 1 | `price` in `params.cpp:12` |"));
    // Ambiguous rows print their declared name with the slot.
    EXPECT_NE(doc.find("  t1               = t0 * step@D#1\n"), std::string::npos) << doc;
    EXPECT_NE(doc.find("* k@" + k2Slot), std::string::npos);
    EXPECT_NE(doc.find("* k@" + k1Slot), std::string::npos);
    std::string model = report(tape.t, o.get(0, CVORXNG_ReportDetail_Math));
    EXPECT_TRUE(hasLine(model, "| name | value | times | declared |"));
  }
}

// Names two consumers give alike, select halves split by a range, and one
// location header for consecutive entries of one line.
TEST_F(Report, SharedNamesSplitSelectsAndLocationHeaders)
{
  static double a, b, p, q, s, z;
  static unsigned char c;
  static CVORXNG_SourceLocation use, sel;
  use = sel = CVORXNG_SourceLocation{};
  use.file = sel.file = "shared.cpp";
  use.function = sel.function = "f";
  use.line = 20;
  use.detail1 = "tmp";
  use.detail2 = "tmp";
  sel.line = 30;
  a = 1, b = 2;
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  uint64_t wa = CVORXNG_MarkAsInput(&a), wb = CVORXNG_MarkAsInput(&b);
  CVORXNG_Mtt(&a, &b, &p);       // entry 0
  CVORXNG_Att(&a, &b, &q);       // entry 1
  CVORXNG_Stt_DBG(&p, &q, &s, &use);  // entry 2 names both "tmp"
  CVORXNG_CmpLT(&a, &b, &c);     // entry 3
  CVORXNG_If_DBG(&c, &s, &b, &z, &sel);  // entries 4 and 5 on one line
  uint64_t wz = CVORXNG_MarkAsOutput(&z);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  ASSERT_EQ(CVORXNG_Ctl_TapeSize(tape.t), 6u);
  Options o;
  o.input(wa, "a").input(wb, "b").output(wz, "z");
  std::string doc = report(tape.t, o.get(0, CVORXNG_ReportDetail_NoSource));
  EXPECT_TRUE(hasLine(doc, "| `tmp@t0` | t0 | - |")) << doc;
  EXPECT_TRUE(hasLine(doc, "| `tmp@t1` | t1 | - |"));
  std::vector<std::string> f = formulas(doc);
  ASSERT_EQ(f.size(), 4u) << doc;
  EXPECT_EQ(f[0], pad16("tmp@t0") + " = a * b");
  EXPECT_EQ(f[1], pad16("tmp@t1") + " = a + b");
  EXPECT_EQ(f[2], pad16("t3") + " = a < b");
  EXPECT_EQ(f[3], pad16("z") + " = if_else(t3, (tmp@t0 - tmp@t1), b)        # OUTPUT");
  std::string listing = section(doc, "### 4b.");
  size_t header = listing.find("\n  # shared.cpp:30  in f\n");
  ASSERT_NE(header, std::string::npos) << listing;
  EXPECT_EQ(listing.find("shared.cpp:30", header + 20), std::string::npos)
      << "one header for both halves of the select";

  // A range that starts at the false half: no pair, no value.
  o.values = {1.0, 2.0};
  o.o.range_begin = 5;
  o.o.range_end = 6;
  std::string part = report(tape.t, o.get(CVORXNG_Report_Range, CVORXNG_ReportDetail_NoSource));
  EXPECT_TRUE(hasLine(part, pad16("z") + " = if_false(BR#1, b)        # OUTPUT")) << part;
  EXPECT_NE(part.find("0 of 1 computation\nentries evaluated."), std::string::npos);
}

// The constants that entered the computation, eight to a line.
TEST_F(Report, ModelDocumentListsConstantsEightToALine)
{
  static double x, acc[17];
  x = 1;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Mtc(&x, &acc[0], 1.5);
  for (int i = 1; i <= 15; ++i) CVORXNG_Atc(&acc[i - 1], &acc[i], 0.25 * i);
  uint64_t wy = CVORXNG_MarkAsOutput(&acc[15]);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  Options o;
  o.input(wx, "x").output(wy, "y");
  std::string doc = report(tape.t, o.get(0, CVORXNG_ReportDetail_Math));
  EXPECT_NE(doc.find("literals the recorded path actually used.\n\n```\n"
                     "1.5  0.25  0.5  0.75  1  1.25  1.75  2  \n"
                     "2.25  2.5  2.75  3  3.25  3.5  3.75  \n```\n\n"),
            std::string::npos)
      << doc;
}

// ---------------------------------------------------------------------------
// Range reports and the overview
// ---------------------------------------------------------------------------

TEST_F(Report, RangeReportsClampAndCountInboundOperands)
{
  static double x, v[10];
  x = 1;
  CVORXNG_Ctl_StartRecording();
  uint64_t wx = CVORXNG_MarkAsInput(&x);
  CVORXNG_Atc(&x, &v[0], 1.0);
  for (int i = 1; i < 10; ++i) CVORXNG_Mtt(&v[i - 1], &x, &v[i]);
  uint64_t wy = CVORXNG_MarkAsOutput(&v[9]);
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  Options opt;
  opt.input(wx, "x").output(wy, "y");
  std::string whole = report(tape.t, opt.get());
  opt.o.range_begin = 0;
  opt.o.range_end = 1000;
  EXPECT_EQ(report(tape.t, opt.get(CVORXNG_Report_Range)), whole)
      << "a range over the whole tape is the full report";

  opt.o.range_begin = 4;
  opt.o.range_end = 7;
  std::string part = report(tape.t, opt.get(CVORXNG_Report_Range));
  EXPECT_NE(part.find("> **THIS IS A RANGE REPORT.** It covers entries `[4, 7)` of a 10-entry "
                      "tape \xE2\x80\x94 3 entries, 30.0% of it."),
            std::string::npos)
      << part;
  EXPECT_NE(part.find("> 1 operand(s) here were produced EARLIER on the tape"), std::string::npos);
  EXPECT_TRUE(hasLine(part, "| tape entries | 3 of 10 (this report covers [4, 7)) |"));
  EXPECT_TRUE(hasLine(part, "  t4               = RD#5 * x"));

  opt.o.range_begin = 7;
  opt.o.range_end = 5;
  std::string empty = report(tape.t, opt.get(CVORXNG_Report_Range));
  EXPECT_NE(empty.find("It covers entries `[7, 7)` of a 10-entry tape \xE2\x80\x94 0 entries, "
                       "0.0% of it."),
            std::string::npos);
  EXPECT_NE(empty.find("> No operand here depends on an entry outside the range"),
            std::string::npos);
  EXPECT_TRUE(hasLine(empty, "| entries with source attribution | 0 / 0 |"));
  EXPECT_TRUE(hasLine(empty, "y = <leaf>"));
}

TEST_F(Report, OverviewOfAnUntracedTape)
{
  Square sq;
  CVORXNG_ReportOptions o = {};
  o.size = 72;
  o.kind = CVORXNG_Report_Overview;
  std::string doc = report(sq.tape.t, &o);
  const std::string expected =
      "# Tape contents\n\n"
      "2 tape entries, 0 attributed to a source location (0.0%), in 1 run(s) over 0 "
      "function(s).\n\n"
      "A *run* is a maximal stretch of consecutive entries recorded by one\nfunction. Ranges "
      "below are half-open `[begin, end)` in entry index \xE2\x80\x94\nthe same coordinates the "
      "range report (CVORXNG_Report_Range) takes.\n\n"
      "## 1. Functions, by share of the tape\n\n"
      "| function | file | entries | share | runs | first entry | last entry | lines |\n"
      "|---|---|---:|---:|---:|---:|---:|---|\n\n"
      "## 2. Shape of the tape\n\n"
      "The entry range cut into equal buckets; each names the function that\nowns the most "
      "entries in it. Constant size however long the tape is \xE2\x80\x94\nread it for structure "
      "(phases, loops, where a function's work sits),\nnot for exact counts.\n\n"
      "| range | dominant function | share | distinct |\n|---|---|---|---:|\n"
      "| `[0, 1)` | `(unattributed)` | `############` 100% | 1 |\n"
      "| `[1, 2)` | `(unattributed)` | `############` 100% | 1 |\n\n"
      "## 3. Sections\n\n"
      "| # | range | entries | function | file | lines |\n|---:|---|---:|---|---|---|\n"
      "| 0 | `[0, 2)` | 2 | `(unattributed)` | `` | 0-0 |\n\n"
      "## How to look at one of these\n\n";
  EXPECT_EQ(doc.substr(0, expected.size()), expected);
  const std::string closing = "worth knowing before asking for a hundred of them in a loop.\n";
  EXPECT_EQ(doc.substr(doc.size() - closing.size()), closing);
  // Marks, values and detail do not change the overview.
  Options opt;
  opt.input(sq.wx, "x", 2.0);
  EXPECT_EQ(report(sq.tape.t, opt.get(CVORXNG_Report_Overview, 3)), doc);
}

// 1001 entries from alternating functions: grouped numbers, 63 buckets of
// 16, shares and bars, the 400-run listing cap.
TEST_F(Report, OverviewOfALongTracedTape)
{
  static double x, y;
  // Records are kept by address: one per function and line.
  static CVORXNG_SourceLocation a[7], b[7];
  for (int k = 0; k < 7; ++k) {
    a[k] = b[k] = CVORXNG_SourceLocation{};
    a[k].file = "src/alpha.cpp";
    a[k].function = "alpha";
    b[k].file = "beta.cpp";
    b[k].function = "beta";
    a[k].line = b[k].line = uint32_t(10 + k);
  }
  x = 1;
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, 1};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  CVORXNG_MarkAsInput(&x);
  // Entries 0-199 alpha (one run), then 801 entries alternating beta and
  // alpha, one entry per run.
  for (int e = 0; e < 1001; ++e) {
    bool alpha = e < 200 || e % 2 == 1;
    CVORXNG_SourceLocation* loc = alpha ? &a[e % 7] : &b[e % 7];
    CVORXNG_Mtc_DBG(&x, &y, 1.5, loc);
  }
  TapeHolder tape(CVORXNG_Ctl_StopRecording());
  CVORXNG_ReportOptions o = {};
  o.size = 72;
  o.kind = CVORXNG_Report_Overview;
  o.title = "Long";
  std::string doc = report(tape.t, &o);
  EXPECT_EQ(doc.rfind("# Long\n\n1,001 tape entries, 1,001 attributed to a source location "
                      "(100.0%), in 802 run(s) over 2 function(s).\n\n",
                      0),
            0u)
      << doc.substr(0, 300);
  EXPECT_TRUE(hasLine(doc, "| `alpha` | `alpha.cpp` | 600 | 59.9% | 401 | 0 | 999 | 10-16 |")) << doc;
  EXPECT_TRUE(hasLine(doc, "| `beta` | `beta.cpp` | 401 | 40.1% | 401 | 200 | 1,000 | 10-16 |"));
  // W = ceil(1001 / 64) = 16: 63 rows, the last [992, 1,001).
  EXPECT_TRUE(hasLine(doc, "| `[0, 16)` | `alpha` | `############` 100% | 1 |"));
  EXPECT_TRUE(hasLine(doc, "| `[208, 224)` | `beta` | `######......`  50% | 2 |")) << doc;
  EXPECT_TRUE(hasLine(doc, "| `[992, 1,001)` | `beta` | `#######.....`  56% | 2 |"));
  EXPECT_EQ(doc.find("| `[1,008,"), std::string::npos);
  EXPECT_NE(doc.find("**402 run(s) holding 402 entries are not listed** (below the size "
                     "threshold, or past the listing cap)."),
            std::string::npos);
  EXPECT_TRUE(hasLine(doc, "| 0 | `[0, 200)` | 200 | `alpha` | `alpha.cpp` | 10-13 |"));
  EXPECT_TRUE(hasLine(doc, "| 399 | `[598, 599)` | 1 | `beta` | `beta.cpp` | 13-13 |"));
  EXPECT_EQ(doc.find("| 400 |"), std::string::npos);
}

// A loaded tape reports like the one that was saved.
TEST_F(Report, ALoadedTapeGivesTheSameReport)
{
  std::string dir = tempDir();
  Traced tr(dir);
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(tr.tape.t, 0, nullptr, 0);
  std::vector<uint8_t> bytes(n);
  CVORXNG_Ctl_TapeSaveBytes(tr.tape.t, 0, bytes.data(), n);
  TapeHolder back(CVORXNG_Ctl_TapeLoadBytes(bytes.data(), n));
  ASSERT_NE(back.t, nullptr);
  Options opt;
  opt.input(tr.wx, "x", 3.0).output(tr.wr, "r");
  for (uint32_t kind : {0u, 1u})
    for (uint32_t detail : {0u, 1u, 2u})
      EXPECT_EQ(report(back.t, opt.get(kind, detail)), report(tr.tape.t, opt.get(kind, detail)))
          << kind << " " << detail;
  std::remove(tr.path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
