// Interning constant arrays on a bare tape: one array per kind, count and
// content, the hash index and its fallback.
#include <gtest/gtest.h>

#include <vector>

#include "recording/const_arrays.h"

using namespace vorxNG;

namespace {

struct ConstArrays : ::testing::Test {
  void SetUp() override { CVORXNG_Ctl_ClearError(); }
  void TearDown() override
  {
    CVORXNG_Ctl_Test_FailAllocation(-1);
    CVORXNG_Ctl_ClearError();
  }
  Tape t{4096};
};

TEST_F(ConstArrays, InternedOncePerKindCountAndContent)
{
  const uint64_t three[] = {1, 2, 3};
  EXPECT_EQ(t.internArray(kArrayPassive, 3, three, 3), 0);
  uint64_t pool = t.constants.size;
  EXPECT_EQ(t.internArray(kArrayPassive, 3, three, 3), 0);
  EXPECT_EQ(t.constants.size, pool);
  EXPECT_EQ(t.internArray(kArrayLive, 3, three, 3), 1);     // another kind
  EXPECT_EQ(t.internArray(kArrayMixed, 1, three, 2), 2);    // the same words, another n
  EXPECT_EQ(t.internArray(kArrayFrozenDiff, 2, three, 2), -1);
  const uint64_t four[] = {1, 2, 3, 4};
  EXPECT_EQ(t.internArray(kArrayFrozenDiff, 2, four, 4), 3);
  EXPECT_EQ(t.internArray(5, 0, nullptr, 0), 4);
  EXPECT_EQ(t.internArray(5, 1, four, 1), -1);
  EXPECT_EQ(t.constArrays[0].first, 1u);
  EXPECT_EQ(t.constArrays[3].first, pool + 5);
  EXPECT_EQ(hashConstArray(0, 3, three, 3).hash, t.arrayHashes[0]);
}

TEST_F(ConstArrays, ManyArraysAreFoundAgainAfterTheIndexGrows)
{
  std::vector<int64_t> numbers;
  for (uint64_t v = 0; v < 40; ++v) numbers.push_back(t.internArray(kArrayPassive, 1, &v, 1));
  EXPECT_GE(t.arrayIndex.size, 64u);
  for (uint64_t v = 0; v < 40; ++v) EXPECT_EQ(t.internArray(kArrayPassive, 1, &v, 1), int64_t(v));
  EXPECT_EQ(t.constArrays.size, 40u);
}

TEST_F(ConstArrays, WithoutAnIndexInterningFallsBackToAScan)
{
  const uint64_t words[] = {7, 8};
  CVORXNG_Ctl_Test_FailAllocation(0);  // the index's first allocation
  EXPECT_EQ(t.internArray(kArrayPassive, 2, words, 2), 0);
  EXPECT_EQ(t.arrayIndex.size, 0u);
  EXPECT_EQ(CVORXNG_Ctl_GetLastError(), CVORXNG_Err_RecordingFailed);
  EXPECT_EQ(t.internArrayLinear(kArrayPassive, 2, words, 2, 0), 0);
  EXPECT_EQ(t.constArrays.size, 1u);
}

}  // namespace
