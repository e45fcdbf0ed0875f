// Kernel blobs through the shared library: both functions are exported and
// answer for a tape without JIT kernels and for blobs refused by their head.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recorded_tape.h"
#include "vorxNG/apiNG"

namespace {

TEST(KernelBlobsApi, NothingToCarryAndHeadsRefused)
{
  testtape::Recorded r = testtape::record();
  ASSERT_NE(r.tape, nullptr);
  CVORXNG_KernelBlob* blob = nullptr;
  uint64_t size = 7;
  uint32_t kind = 7;
  EXPECT_EQ(CVORXNG_Ctl_TapeExtractBlobs(r.tape, &blob, &size, &kind), 1);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(kind, 0u);

  std::vector<uint8_t> head(72, 0);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(r.tape, head.data(), 71, 0x10002), 2);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(r.tape, head.data(), 72, 0x10002), 4);
  const uint32_t words[3] = {0x4C42474E, 3, 0x10004};
  std::memcpy(head.data(), words, sizeof words);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(r.tape, head.data(), 72, 0x10004), 3);
  EXPECT_EQ(CVORXNG_Ctl_TapeReinstateBlobs(r.tape, head.data(), 72, 0x10002), 4);
  EXPECT_EQ(CVORXNG_Ctl_TapeSegmentCompiled(r.tape, 0), 0);
  CVORXNG_Ctl_FreeTape(r.tape);
}

}  // namespace
