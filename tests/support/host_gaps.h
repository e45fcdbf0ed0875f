// The parts of a test that this host cannot run (AVX-512 kernels on an
// AVX2-only machine, say). The test runs every other part, then ends skipped
// with the missing parts named, so that a pass never hides them.
//
//   testgaps::HostGaps gaps;
//   for (...) {
//     if (gaps.lacks(!hostCpuHasAvx512(), "AVX-512 code")) continue;
//     ...
//   }
//   gaps.skipIfAny();
#pragma once
#include <string>

#include <gtest/gtest.h>

namespace testgaps {

// The skip message of a case the host cannot run: AVX-512 code when avx512,
// else AVX2 and FMA code.
inline const char* missingIsa(bool avx512)
{
  return avx512 ? "this host does not run AVX-512 code" : "this host does not run AVX2 and FMA code";
}

class HostGaps {
 public:
  // Notes `what` when `lacking`; returns `lacking`.
  bool lacks(bool lacking, const char* what)
  {
    if (lacking && (", " + missing_ + ", ").find(", " + std::string(what) + ", ") == std::string::npos)
      missing_ += (missing_.empty() ? "" : ", ") + std::string(what);
    return lacking;
  }

  // Ends the calling test skipped when a part was left out (a failure of
  // the parts that ran still fails it).
  void skipIfAny() const
  {
    if (!missing_.empty())
      GTEST_SKIP() << "this host does not run " << missing_ << " (the test's other parts ran)";
  }

 private:
  std::string missing_;
};

}  // namespace testgaps
