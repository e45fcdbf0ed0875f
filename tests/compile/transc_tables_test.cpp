// The lane-pack header's tables and literals, the library's constant table
// and the checked-in bit lists they are all built from hold the same bits.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compile/backends.h"
#include "compile/vorx_pack.h"
#include "replay/hand_tape.h"

namespace vorxNG {
namespace processor {
extern const char kVorxPackText[];
}
}  // namespace vorxNG

namespace {

using handtape::bitsOf;
uint32_t bitsOf(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The non-comment lines of a checked-in list.
std::vector<std::string> listLines(const char* name)
{
  std::ifstream in(std::string(VORXNG_TABLES_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

std::vector<uint64_t> bitList(const char* name)
{
  std::vector<uint64_t> out;
  for (const std::string& l : listLines(name)) out.push_back(std::strtoull(l.c_str(), nullptr, 16));
  return out;
}

struct Row {
  uint32_t slot;
  uint64_t bits;
  std::string kind;
};

std::vector<Row> rowList()
{
  std::vector<Row> out;
  for (const std::string& l : listLines("transc_rows.txt")) {
    char kind[8] = {};
    unsigned slot = 0;
    unsigned long long bits = 0;
    EXPECT_EQ(std::sscanf(l.c_str(), "%u %llx %7s", &slot, &bits, kind), 3) << l;
    out.push_back({slot, bits, kind});
  }
  return out;
}

// The numeric literals of the header's double-precision routines (comments
// and the tables left out): decimal literals as doubles, integer literals
// (decimal or hex) as integers.
struct HeaderLiterals {
  std::set<uint64_t> doubles;
  std::set<int64_t> integers;
};

HeaderLiterals doublePrecisionLiterals()
{
  const std::string text = vorxNG::processor::kVorxPackText;
  const size_t from = text.find("// Double-precision mathematical layer");
  const size_t to = text.find("// Single-precision bodies");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  HeaderLiterals out;
  for (size_t i = from; i < to;) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      continue;
    }
    const char c = text[i];
    const bool startsNumber = std::isdigit((unsigned char)c) ||
                              (c == '.' && std::isdigit((unsigned char)text[i + 1]));
    const bool inWord = i > 0 && (std::isalnum((unsigned char)text[i - 1]) || text[i - 1] == '_');
    if (!startsNumber || inWord) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < to && (std::isalnum((unsigned char)text[j]) || text[j] == '.' || text[j] == '_' ||
                      ((text[j] == '-' || text[j] == '+') && (text[j - 1] == 'e' || text[j - 1] == 'E'))))
      ++j;
    std::string tok = text.substr(i, j - i);
    i = j;
    const bool hex = tok.size() > 1 && (tok[1] == 'x' || tok[1] == 'X');
    while (!tok.empty() && std::strchr("uUlL", tok.back())) tok.pop_back();
    if (hex || tok.find_first_of(".eE") == std::string::npos)
      out.integers.insert(int64_t(std::strtoull(tok.c_str(), nullptr, hex ? 16 : 10)));
    else
      out.doubles.insert(bitsOf(std::strtod(tok.c_str(), nullptr)));
  }
  return out;
}

constexpr uint64_t kSign = 0x8000000000000000ull;

TEST(TranscTables, PayneHanekRowsAgreeWithTheirList)
{
  const std::vector<uint64_t> list = bitList("rempitab_f64.txt");
  ASSERT_EQ(list.size(), 3880u);
  const double* table = vorxNG::transcConstTablePointer();
  for (size_t k = 0; k < list.size(); ++k) {
    ASSERT_EQ(bitsOf(vorx_rempitab[k]), list[k]) << "header, value " << k;
    ASSERT_EQ(bitsOf(table[1533 + k]), list[k]) << "constant table, slot " << 1533 + k;
  }
  const std::vector<uint64_t> listf = bitList("rempitab_f32.txt");
  ASSERT_EQ(listf.size(), 416u);
  for (size_t k = 0; k < listf.size(); ++k)
    ASSERT_EQ(bitsOf(vorx_rempitabf[k]), uint32_t(listf[k])) << "single-precision value " << k;
}

TEST(TranscTables, ConstantRowsAreTheListInLayout)
{
  const std::vector<Row> rows = rowList();
  const double* table = vorxNG::transcConstTablePointer();
  EXPECT_EQ(bitsOf(table[0]), 0u);
  // Rows follow each other from slot 1, the Payne-Hanek rows aside, and
  // every family base is the first slot of a row.
  uint32_t next = 1;
  std::set<uint32_t> slots;
  for (const Row& r : rows) {
    if (next == 1533) next = 5413;
    ASSERT_EQ(r.slot, next);
    next += 4;
    slots.insert(r.slot);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(bitsOf(table[r.slot + k]), r.bits) << "slot " << r.slot + k;
  }
  EXPECT_EQ(next, vorxNG::kTranscTableSlots);
  for (uint32_t base : {1u, 81u, 181u, 373u, 473u, 1249u, 5413u, 5609u, 5713u, 5953u})
    EXPECT_TRUE(slots.count(base)) << base;
}

TEST(TranscTables, HeaderLiteralsAreTheListsRows)
{
  const std::vector<Row> rows = rowList();
  const HeaderLiterals lit = doublePrecisionLiterals();
  ASSERT_GT(lit.doubles.size(), 200u);
  std::set<uint64_t> rowBits;
  for (const Row& r : rows) rowBits.insert(r.bits & ~kSign);
  // Every decimal literal of the routines is a row's value (up to its sign),
  // and every integer literal a row's double or integer value; only these
  // parts of constant expressions have no row of their own: the shift count
  // 52, 2048 in 2^52 + 2048 as bits, 0.75 in 1 / 0.75 and the quiet bit of a
  // NaN.
  const std::set<uint64_t> expressionParts = {bitsOf(0.75)};
  const std::set<int64_t> integerParts = {52, 2048, 0x0008000000000000LL};
  for (uint64_t d : lit.doubles)
    EXPECT_TRUE(rowBits.count(d & ~kSign) || expressionParts.count(d))
        << std::hex << "header literal 0x" << d << " has no row";
  for (int64_t i : lit.integers) {
    if (integerParts.count(i)) continue;
    const uint64_t asInt = uint64_t(i), asDouble = bitsOf(double(i));
    EXPECT_TRUE(rowBits.count(asInt) || rowBits.count(uint64_t(-i)) || rowBits.count(asDouble & ~kSign))
        << "header integer " << i << " has no row";
  }
  // Every row the list marks as a literal of the header is one.
  for (const Row& r : rows) {
    if (r.kind == "lit")
      EXPECT_TRUE(lit.doubles.count(r.bits) || lit.doubles.count(r.bits ^ kSign))
          << std::hex << "row at slot " << std::dec << r.slot << " is no header literal";
    else if (r.kind == "int")
      EXPECT_TRUE(lit.integers.count(int64_t(r.bits)) || lit.integers.count(-int64_t(r.bits)))
          << "row at slot " << r.slot << " is no header integer";
    else
      EXPECT_EQ(r.kind, "bits") << "row at slot " << r.slot;
  }
}

}  // namespace
