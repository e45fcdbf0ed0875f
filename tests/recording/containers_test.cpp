// Growable arrays, the string pool and the constant pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recording/growable.h"
#include "recording/string_pool.h"
#include "recording/tape.h"

using namespace vorxNG;

namespace {

struct ClearErrors : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
  }
};

using GrowableArrayTest = ClearErrors;
using StringPoolTest = ClearErrors;
using ConstantPoolTest = ClearErrors;

TEST_F(GrowableArrayTest, PushDoublesFromFourAndResizeRoundsCapacityUp)
{
  GrowableArray<uint64_t> a;
  uint64_t seen[3];
  for (uint64_t i = 0; i < 9; ++i) {
    a.push(i);
    if (i == 0) seen[0] = a.capacity;
    if (i == 4) seen[1] = a.capacity;
    if (i == 8) seen[2] = a.capacity;
  }
  EXPECT_EQ(seen[0], 4u);
  EXPECT_EQ(seen[1], 8u);
  EXPECT_EQ(seen[2], 16u);
  for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(a[i], i);

  GrowableArray<uint64_t> b;
  b.resize(5, 7);
  EXPECT_EQ(b.capacity, 8u);
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(b[4], 7u);

  GrowableArray<uint64_t> c;
  c.reserve(6);
  c.resize(13, 1);
  EXPECT_EQ(c.capacity, 24u);

  uint64_t* storage = c.data;
  c.resize(2, 0);
  EXPECT_EQ(c.size, 2u);
  EXPECT_EQ(c.capacity, 24u);
  EXPECT_EQ(c.data, storage);
}

TEST_F(GrowableArrayTest, FailedGrowthIsStickyAndReportsAllocationFailure)
{
  GrowableArray<uint64_t> a;
  for (uint64_t i = 0; i < 4; ++i) a.push(i);
  CVORXNG_Ctl_Test_FailAllocation(0);
  a.push(4);
  EXPECT_EQ(a.failed, 1);
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  a.push(5);  // memory is available again, but the array stays failed
  EXPECT_EQ(a.size, 4u);
  for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], i);
}

TEST_F(StringPoolTest, InternsOnceAndSeparatesTextsWithEqualHashes)
{
  StringPool pool;
  EXPECT_EQ(pool.intern("", 0), 0u);
  EXPECT_EQ(pool.intern("ab", 2), 1u);  // offset 0 is the empty text
  EXPECT_EQ(pool.intern("ab", 2), 1u);

  // Same length and same first sixteen bytes: equal hashes, distinct texts.
  const char* x = "0123456789abcdefXYZ";
  const char* y = "0123456789abcdefQRS";
  EXPECT_EQ(StringPool::hash(reinterpret_cast<const uint8_t*>(x), 19),
            StringPool::hash(reinterpret_cast<const uint8_t*>(y), 19));
  uint64_t ox = pool.intern(x, 19), oy = pool.intern(y, 19);
  EXPECT_NE(ox, oy);
  EXPECT_EQ(pool.intern(x, 19), ox);
  EXPECT_EQ(pool.intern(y, 19), oy);
  EXPECT_STREQ(reinterpret_cast<const char*>(pool.text.data + oy), y);
}

TEST_F(StringPoolTest, GrowsItsIndexAndFindsEveryText)
{
  StringPool pool;
  char buf[32];
  uint64_t offsets[200];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(buf, sizeof buf, "text-%d", i);
    offsets[i] = pool.intern(buf, std::strlen(buf));
  }
  EXPECT_GE(pool.slotCount, 256u);
  for (int i = 0; i < 200; ++i) {
    std::snprintf(buf, sizeof buf, "text-%d", i);
    EXPECT_EQ(pool.intern(buf, std::strlen(buf)), offsets[i]) << buf;
  }
}

TEST_F(StringPoolTest, RehashIntoTooFewSlotsLeavesTheRestOut)
{
  StringPool pool;
  pool.rehash(4096);
  char buf[16];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(buf, sizeof buf, "t%02d", i);
    pool.intern(buf, std::strlen(buf));
  }
  pool.rehash(16);
  int indexed = 0;
  for (uint64_t i = 0; i < pool.slotCount; ++i) indexed += pool.keys[i] != 0;
  EXPECT_EQ(indexed, 16);
}

TEST_F(ConstantPoolTest, InternsByBitPatternWithThePlaceholderAtZero)
{
  Tape t(4096);
  ASSERT_EQ(t.constants.size, 1u);
  EXPECT_EQ(t.constants[0], 0u);
  EXPECT_EQ(t.poolConstant(doubleBits(0.0)), 1u);  // the placeholder is not reused
  EXPECT_EQ(t.poolConstant(doubleBits(-0.0)), 2u);
  EXPECT_EQ(t.poolConstant(doubleBits(2.5)), 3u);
  EXPECT_EQ(t.poolConstant(doubleBits(2.5)), 3u);
  EXPECT_EQ(t.constants.size, 4u);
  // An integer 1 and the smallest subnormal share their bits: one constant.
  uint64_t sub = t.poolConstant(doubleBits(std::ldexp(1.0, -1074)));
  EXPECT_EQ(t.poolConstant(1), sub);
  // NaNs with different payloads are different constants.
  EXPECT_NE(t.poolConstant(0x7FF8000000000001ull), t.poolConstant(0x7FF8000000000002ull));
}

TEST_F(ConstantPoolTest, IndexGrowsAndCacheMissesFallBackToTheIndex)
{
  Tape t(4096);
  uint64_t idx[40];
  for (int i = 0; i < 40; ++i) idx[i] = t.poolConstant(doubleBits(1.0 + i));
  EXPECT_EQ(t.poolIndex.size, 128u);
  // Wipe the cache: every value must still be found through the index.
  for (int i = 0; i < 8; ++i) t.constCacheIndex[i] = 0;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(t.poolConstant(doubleBits(1.0 + i)), idx[i]);
  EXPECT_EQ(t.constants.size, 41u);
}

TEST_F(ConstantPoolTest, CacheEntryWithZeroIndexIsAMiss)
{
  Tape t(4096);
  uint64_t b = doubleBits(7.0);
  uint32_t e = constCacheEntry(b);
  t.constCacheBits[e] = b;
  t.constCacheIndex[e] = 0;
  EXPECT_EQ(t.poolConstant(b), 1u);
  EXPECT_EQ(t.constants[1], b);
}

}  // namespace
