// Wide packs handed back by functions that the compiler keeps out of line
// (routines called through a pointer, clones of lambdas): every lane of the
// returned register must survive the return, also when the routine calls
// into the C library per lane, after which the compiler clears the upper
// register halves before returning. The vector sections of the kernel header
// are built here for AVX2 and AVX-512 in namespaces of this file only, so no
// copy compiled for a wide instruction set is shared with other units; each
// check runs only where the host has the instruction set.
#include <gtest/gtest.h>

#include <immintrin.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2probe {
#define VORX_HAVE_AVX2 1
#include "compile/vorx_pack.h"
#undef VORX_HAVE_AVX2

using ProbeF32Pack = Avx2F32Pack;
using ProbeF64Pack = Avx2Pack;
#include "lane_pack_probes.inc"
}  // namespace avx2probe
#pragma GCC pop_options
#undef VORXNG_VORX_PACK_H

#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
namespace avx512probe {
#define VORX_HAVE_AVX2 1
#define VORX_HAVE_AVX512 1
#include "compile/vorx_pack.h"
#undef VORX_HAVE_AVX2
#undef VORX_HAVE_AVX512

using ProbeF32Pack = Avx512F32Pack;
using ProbeF64Pack = Avx512Pack;
#include "lane_pack_probes.inc"
}  // namespace avx512probe
#pragma GCC pop_options

namespace {

uint32_t fbits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
uint64_t dbits(double d)
{
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Lane l of every check: distinct values of both signs, through the
// Payne-Hanek range of sine and the tail regimes of erfc.
float inputF(int l) { return (l & 1 ? -1.0f : 1.0f) * (0.35f + 11.0f * l); }
double inputD(int l) { return (l & 1 ? -1.0 : 1.0) * (0.05 + 0.07 * l); }

template <class Probe>
void checkPacks(const char* isa, int wf, int wd)
{
  struct F32Case {
    const char* name;
    typename Probe::F32Fn fn;
    float (*ref)(float);
  } f32[] = {
      {"sin", Probe::sinF, Probe::sinRef},   {"erfc", Probe::erfcF, Probe::erfcRef},
      {"exp", Probe::expF, Probe::expRef},   {"cbrt", Probe::cbrtF, Probe::cbrtRef},
      {"iround", Probe::iroundF, Probe::iroundRef},
  };
  for (const F32Case& c : f32) {
    float in[16], out[16];
    for (int l = 0; l < wf; ++l) in[l] = c.fn == Probe::expF ? inputF(l) / 40.0f : inputF(l);
    Probe::runF32(c.fn, in, out);
    for (int l = 0; l < wf; ++l)
      EXPECT_EQ(fbits(out[l]), fbits(c.ref(in[l]))) << isa << " " << c.name << " lane " << l;
  }
  struct F64Case {
    const char* name;
    typename Probe::F64Fn fn;
    double (*ref)(double);
  } f64[] = {
      {"expm1", Probe::expm1D, ::expm1},
      {"log1p", Probe::log1pD, ::log1p},
      {"sin", Probe::sinD, Probe::sinRefD},
  };
  for (const F64Case& c : f64) {
    double in[8], out[8];
    for (int l = 0; l < wd; ++l) in[l] = inputD(l);
    Probe::runF64(c.fn, in, out);
    for (int l = 0; l < wd; ++l)
      EXPECT_EQ(dbits(out[l]), dbits(c.ref(in[l]))) << isa << " " << c.name << " lane " << l;
  }
}

// The routines of one namespace, for the checks below (calls through
// pointers only: nothing built for the wide instruction set is inlined here).
#define VORXNG_PROBE(NS)                                                              \
  struct NS##Probe {                                                                  \
    typedef NS::F32Fn F32Fn;                                                          \
    typedef NS::F64Fn F64Fn;                                                          \
    static constexpr F32Fn sinF = NS::sinF, erfcF = NS::erfcF, expF = NS::expF,       \
                           cbrtF = NS::cbrtF, iroundF = NS::iroundF;                  \
    static constexpr F64Fn expm1D = NS::expm1D, log1pD = NS::log1pD, sinD = NS::sinD; \
    static constexpr void (*runF32)(F32Fn, const float*, float*) = NS::runF32;        \
    static constexpr void (*runF64)(F64Fn, const double*, double*) = NS::runF64;      \
    static constexpr float (*sinRef)(float) = NS::sinRef;                             \
    static constexpr float (*erfcRef)(float) = NS::erfcRef;                           \
    static constexpr float (*expRef)(float) = NS::expRef;                             \
    static constexpr float (*cbrtRef)(float) = NS::cbrtRef;                           \
    static constexpr float (*iroundRef)(float) = NS::iroundRef;                       \
    static constexpr double (*sinRefD)(double) = NS::sinRefD;                         \
  };
VORXNG_PROBE(avx2probe)
VORXNG_PROBE(avx512probe)
#undef VORXNG_PROBE

TEST(LanePackReturn, Avx2PacksKeepEveryLaneAcrossAnOutOfLineReturn)
{
  if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
    GTEST_SKIP() << "host without AVX2 and FMA";
  checkPacks<avx2probeProbe>("avx2", 8, 4);
}

TEST(LanePackReturn, Avx512PacksKeepEveryLaneAcrossAnOutOfLineReturn)
{
  if (!(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
        __builtin_cpu_supports("fma")))
    GTEST_SKIP() << "host without AVX-512";
  checkPacks<avx512probeProbe>("avx512", 16, 8);
}

}  // namespace
