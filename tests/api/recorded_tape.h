// A small recorded tape shared by the black-box tests: inputs, a frozen
// leaf, constants, two checkpoints, a print mark, a released carried slot
// and two outputs (one of them a constant).
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace testtape {

struct Recorded {
  CVORXNG_Tape* tape;
  uint64_t wx, wy, wp;  // inputs x, y (bank 3) and the frozen leaf p (bank 2)
  uint64_t wt, wu, wv, wt2, wf;
  uint64_t constOutput;
  CVORXNG_SourceLocation loc;
};

// One label object for the whole program: equal literals in two units need
// not share an address (they do not under AddressSanitizer).
inline const char* printLabel()
{
  static const char label[] = "u";
  return label;
}

//   t = x * p        entry 0   segment 0
//   checkpoint 0
//   u = t + 3        entry 1   segment 1, print mark on u
//   checkpoint 1
//   v = u / y        entry 2   segment 2
//   t = x * y        entry 3   (t's first slot is released: carried, destroyed)
//   f = v / 4        entry 4   (recorded as v * 0.25)
//   outputs f and the unbound g = 7
inline Recorded record(bool tracing = false)
{
  Recorded r{};
  r.loc = CVORXNG_SourceLocation{};
  r.loc.file = "model.c";
  r.loc.line = 12;
  r.loc.function = "model";
  static double x, y, p, t, u, v, f, g;
  x = 2.0, y = 5.0, p = 1.5, g = 7.0;
  CVORXNG_RecordingOption opt{CVORXNG_RecOpt_SourceTracing, tracing ? 1u : 0u};
  CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  r.wx = tracing ? CVORXNG_MarkAsInputScalar_DBG(&x, &r.loc) : CVORXNG_MarkAsInputScalar(&x);
  r.wy = CVORXNG_MarkAsInputScalar(&y);
  r.wp = CVORXNG_MarkAsDiffScalar(&p);
  if (tracing) {
    CVORXNG_Mtt_DBG(&x, &p, &t, &r.loc);
  } else {
    CVORXNG_Mtt(&x, &p, &t);
  }
  t = x * p;
  r.wt = 0x33;
  CVORXNG_CheckPoint();
  CVORXNG_Atc(&t, &u, 3.0);
  u = t + 3.0;
  r.wu = 0x43;
  CVORXNG_MarkAsPrint(&u, printLabel());
  CVORXNG_CheckPoint();
  CVORXNG_Dtt(&u, &y, &v);
  v = u / y;
  r.wv = 0x53;
  CVORXNG_Mtt(&x, &y, &t);
  t = x * y;
  r.wt2 = 0x63;
  CVORXNG_Dtc(&v, &f, 4.0);
  f = v / 4.0;
  r.wf = CVORXNG_MarkAsOutput(&f);
  r.constOutput = CVORXNG_MarkAsOutput(&g);
  r.tape = CVORXNG_Ctl_StopRecording();
  return r;
}

inline uint64_t bits(double v)
{
  uint64_t b;
  __builtin_memcpy(&b, &v, 8);
  return b;
}

}  // namespace testtape
