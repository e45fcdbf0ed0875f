// The report's vocabulary: number texts, opcode names, slot words, grouped
// counts and the text buffer's growth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "persist/report.h"

namespace {

using namespace vorxNG;

std::string number(double v)
{
  char text[64];
  formatReportNumber(text, v);
  return text;
}

TEST(ReportVocabulary, NumbersAreTheShortestTextThatReadsBack)
{
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},          {3.0, "3"},
      {1e-06, "0.000001"},   {1e+20, "100000000000000000000"},
      {1e+25, "1e+25"},      {1.2345e-20, "1.2345e-20"},
      {-0.0, "-0"},          {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},   {NAN, "nan"},
      {1.0 / 3.0, "0.3333333333333333"}, {-2.5e-7, "-0.00000025"},
      {1.7976931348623157e308, "1.7976931348623157e+308"}, {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.v), c.text) << c.text;
}

TEST(ReportVocabulary, OpcodesSlotsAndGroupedCounts)
{
  EXPECT_STREQ(opcodeName(CVORXNG_Op_ArrayGetI0).mnemonic, "ArrayGet");
  EXPECT_STREQ(opcodeName(CVORXNG_Op_ArrayGetI0).function, "array_get");
  EXPECT_STREQ(opcodeName(120).mnemonic, "op?");
  EXPECT_STREQ(opcodeName(120).function, "op?");
  EXPECT_STREQ(opcodeName(CVORXNG_Op_BoolOr).infix, "||");
  EXPECT_EQ(opcodeName(CVORXNG_Op_BoolOr).function, nullptr);
  EXPECT_STREQ(opcodeName(CVORXNG_Op_NegT).function, "-");
  EXPECT_STREQ(opcodeName(CVORXNG_Op_BoolNot).function, "!");
  EXPECT_STREQ(opcodeName(CVORXNG_Op_DeallocVar).mnemonic, "DeallocVar");
  EXPECT_EQ(opcodeName(CVORXNG_Op_DeallocVar).infix, nullptr);
  EXPECT_EQ(opcodeName(CVORXNG_Op_DeallocVar).function, nullptr);

  char text[64];
  formatSlotWord(text, 0x75);
  EXPECT_STREQ(text, "R#7");
  formatSlotWord(text, (uint64_t(1) << 39) | 15);
  EXPECT_STREQ(text, "IR#34359738368");

  char g[32];
  const struct {
    uint64_t v;
    const char* text;
  } grouped[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1000000, "1,000,000"},
                 {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& c : grouped) {
    formatGrouped(g, c.v);
    EXPECT_STREQ(g, c.text);
  }
  EXPECT_STREQ(reportBaseName("a/b\\c.cpp"), "c.cpp");
  EXPECT_STREQ(reportBaseName("plain"), "plain");
}

TEST(ReportVocabulary, BufferGrowsFrom256AndKeepsItsTerminator)
{
  ReportBuffer b;
  reportAppend(&b, nullptr);
  reportAppend(&b, "");
  EXPECT_EQ(b.data, nullptr) << "an empty text allocates nothing";
  reportAppend(&b, "abc");
  EXPECT_EQ(b.capacity, 256u);
  EXPECT_STREQ(b.data, "abc");
  std::string big(600, 'x');
  reportAppendf(&b, "%s", big.c_str());
  EXPECT_EQ(b.length, 603u);
  EXPECT_EQ(b.capacity, 1024u);
  EXPECT_EQ(b.data[b.length], 0);
  reportSpaces(&b, 70);
  EXPECT_EQ(b.length, 673u);
  EXPECT_EQ(b.data[672], ' ');
  EXPECT_EQ(b.data[673], 0);
}

}  // namespace
