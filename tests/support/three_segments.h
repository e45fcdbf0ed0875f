// A function recorded through the exported interface over three segments,
// with routine calls (sin, exp) in the compiled kernels:
//   segment 0: u = x * y (or what the caller records)
//   segment 1: v = sin(u) / y
//   segment 2: out = v + exp(x)
#pragma once
#include <cmath>
#include <cstdint>

#include "vorxNG/apiNG"

namespace testrec {

struct Recorded {
  CVORXNG_Tape* tape = nullptr;
  uint64_t wx = 0, wy = 0, wout = 0;
};

// u = x * y, the first segment's entry.
inline void recordProduct(double* x, double* y, double* u)
{
  CVORXNG_Mtt(x, y, u);
  *u = *x * *y;
}

// The tape is null when the recording failed. first records segment 0's u
// from x and y.
inline Recorded recordThreeSegments(void (*first)(double*, double*, double*) = recordProduct)
{
  static double x, y, u, v, s, e, out;
  x = 0.7, y = 1.3;
  Recorded r;
  CVORXNG_Ctl_StartRecording();
  r.wx = CVORXNG_MarkAsInput(&x);
  r.wy = CVORXNG_MarkAsInput(&y);
  first(&x, &y, &u);
  CVORXNG_CheckPoint();
  CVORXNG_Sint(&u, &s);
  s = std::sin(u);
  CVORXNG_Dtt(&s, &y, &v);
  v = s / y;
  CVORXNG_CheckPoint();
  CVORXNG_Et(&x, &e);
  e = std::exp(x);
  CVORXNG_Att(&v, &e, &out);
  out = v + e;
  r.wout = CVORXNG_MarkAsOutput(&out);
  r.tape = CVORXNG_Ctl_StopRecording();
  return r;
}

}  // namespace testrec
