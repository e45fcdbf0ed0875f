// The five workloads of workloads.h as type-erased cases on the recorder's
// number type, and their one-tape recording: shared by the workload
// benchmark and the test that holds the recorded tapes' streams fixed.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "num_plain.h"
#include "num_vorx.h"
#include "workloads.h"
#ifdef VBENCH_WITH_ADOLC
#include "num_adolc.h"
#endif

namespace vbench {

// ---------------------------------------------------------------------------
// Workloads, type-erased
// ---------------------------------------------------------------------------

struct Case {
  std::string id, title;
  int nIn = 0, nPassive = 0;
  bool blocks = false;  // the tape has solver blocks: replays go through the block tree
  std::function<void(int, double*, double*)> scenario;
  std::function<double(const double*, const double*)> plain;
  std::function<VNum(const VNum*, const VNum*)> vorx;
#ifdef VBENCH_WITH_ADOLC
  std::function<adouble(const adouble*, const pdouble*)> adolc;
#endif
};

inline std::vector<Case> cases()
{
  std::vector<Case> out;
  {
    Case c;
    c.id = "W1";
    c.title = "Black-Scholes portfolio, 100 calls: value and 102 sensitivities";
    c.nIn = wl::kW1Inputs;
    c.scenario = [](int j, double* x, double*) { wl::w1Scenario(j, x); };
    c.plain = [](const double* x, const double*) { return wl::w1Portfolio(x); };
    c.vorx = [](const VNum* x, const VNum*) { return wl::w1Portfolio(x); };
#ifdef VBENCH_WITH_ADOLC
    c.adolc = [](const adouble* x, const pdouble*) { return adouble(wl::w1Portfolio(x)); };
#endif
    out.push_back(c);
  }
  {
    Case c;
    c.id = "W2";
    c.title = "Heston-like path, 100 steps, barrier: payoff and 7 sensitivities";
    c.nIn = wl::kW2Inputs;
    c.nPassive = wl::kW2Passive;
    c.scenario = [](int j, double* x, double* z) {
      wl::w2Inputs(x);
      wl::w2Normals(j, z);
    };
    c.plain = [](const double* x, const double* z) { return wl::w2Payoff(x, z); };
    c.vorx = [](const VNum* x, const VNum* z) { return wl::w2Payoff(x, z); };
#ifdef VBENCH_WITH_ADOLC
    c.adolc = [](const adouble* x, const pdouble* z) { return adouble(wl::w2Payoff(x, z)); };
#endif
    out.push_back(c);
  }
  {
    Case c;
    c.id = "W3";
    c.title = "SABR implied-volatility calibration, 11 Newton roots: objective and 4 sensitivities";
    c.nIn = wl::kW3Inputs;
    c.blocks = true;
    c.scenario = [](int j, double* x, double*) { wl::w3Scenario(j, x); };
    c.plain = [](const double* x, const double*) { return wl::w3Objective(x); };
    c.vorx = [](const VNum* x, const VNum*) { return wl::w3Objective(x); };
#ifdef VBENCH_WITH_ADOLC
    c.adolc = [](const adouble* x, const pdouble*) { return adouble(wl::w3Objective(x)); };
#endif
    out.push_back(c);
  }
  {
    Case c;
    c.id = "W4";
    c.title = "Dense network 16-32-1 (tanh), batch of 8: loss and 577 sensitivities";
    c.nIn = wl::kW4Inputs;
    c.scenario = [](int j, double* x, double*) { wl::w4Scenario(j, x); };
    c.plain = [](const double* x, const double*) { return wl::w4Loss(x); };
    c.vorx = [](const VNum* x, const VNum*) { return wl::w4Loss(x); };
#ifdef VBENCH_WITH_ADOLC
    c.adolc = [](const adouble* x, const pdouble*) { return adouble(wl::w4Loss(x)); };
#endif
    out.push_back(c);
  }
  {
    Case c;
    c.id = "W5";
    c.title = "Bond book, 6 bonds, 60 cash flows on a 32-node curve: PV and 32 bucketed deltas";
    c.nIn = wl::kW5Inputs;
    c.nPassive = wl::kW5Passive;
    c.scenario = [](int j, double* x, double* z) { wl::w5Scenario(j, x, z); };
    c.plain = [](const double* x, const double* z) { return wl::w5Book(x, z); };
    c.vorx = [](const VNum* x, const VNum* z) { return wl::w5Book(x, z); };
#ifdef VBENCH_WITH_ADOLC
    c.adolc = [](const adouble* x, const pdouble* z) { return adouble(wl::w5Book(x, z)); };
#endif
    out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

struct Slots {
  std::vector<uint64_t> in, passive;
  uint64_t out = 0;
};

inline CVORXNG_Tape* record(const Case& c, const double* x, const double* z, Slots* s)
{
  if (c.blocks) {
    // Solver bodies are replayed after later code has run: keep their slots.
    CVORXNG_RecordingOption opt = {CVORXNG_RecOpt_DisableSlotRecycling, 1};
    CVORXNG_Ctl_StartRecordingWithOptions(&opt, 1);
  } else {
    CVORXNG_Ctl_StartRecording();
  }
  std::vector<double> xs(x, x + c.nIn), zs(z, z + c.nPassive);
  s->in.assign(size_t(c.nIn), 0);
  s->passive.assign(size_t(c.nPassive), 0);
  double out = 0;
  {
    std::vector<VNum> xv, zv;
    xv.reserve(xs.size());
    zv.reserve(zs.size());
    for (int i = 0; i < c.nIn; ++i) xv.push_back(vbench::markInput(&xs[i], true, &s->in[i]));
    for (int i = 0; i < c.nPassive; ++i)
      zv.push_back(vbench::markInput(&zs[i], false, &s->passive[i]));
    VNum y = c.vorx(xv.data(), zv.data());
    vbench::markOutput(y, &out);
  }
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  if (!tape) throw std::runtime_error(c.id + ": recording failed, error " +
                                      std::to_string(CVORXNG_Ctl_GetLastError()));
  s->out = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  return tape;
}

}  // namespace vbench
