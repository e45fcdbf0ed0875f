// Calibration with the SDK's least-squares solver: the decay model
// m(t) = A * exp(-k t) is fitted to five market quotes q_i by
// vorxNG::LMOptimize, and the calibrated model prices a longer maturity,
// P = A * exp(-k T). Recorded once, the fit becomes a Levenberg-Marquardt
// block (vorxNG::LevenbergMarquardtBlock) on the tape: each forward replay
// re-fits per lane to that lane's quotes, and the reverse gives dP/dq_i
// through the implicit-function theorem. Four market scenarios run at once
// on the AVX2 lane kind and are checked against plain re-calibrations
// (prices) and central differences of them (sensitivities).
#include <cmath>
#include <cstdio>
#include <vector>

#include "vorxNG/Solvers"
#include "vorxNG/lm"

namespace {

const double kMaturities[5] = {0.5, 1.0, 2.0, 3.0, 5.0};
const double kPriceMaturity = 7.0;

// A recorded temporary: unbound when it goes, so its address never keeps a
// stale binding.
struct Temp {
  double v = 0.0;
  Temp() { CVORXNG_VarConstructor(&v); }
  ~Temp() { CVORXNG_VarDestructor(&v); }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
};

// The residuals m(t_i) - q_i for parameters x = (A, k). The quotes live at
// stable addresses (inputs of the recording); the recorders note each
// operation and the code computes every value itself. Outside a recording,
// or while the solver evaluates on plain doubles, the recorders do nothing.
struct DecayFit {
  const double* quotes;
  vorxNG::ActiveDoubleVector operator()(const vorxNG::ActiveDoubleVector& x) const {
    vorxNG::ActiveDoubleVector r(5);
    for (int i = 0; i < 5; ++i) {
      Temp kt, e, m, ri;
      CVORXNG_Mtc(&x[1], &kt.v, -kMaturities[i]); kt.v = -kMaturities[i] * x[1];
      CVORXNG_Et(&kt.v, &e.v); e.v = std::exp(kt.v);
      CVORXNG_Mtt(&x[0], &e.v, &m.v); m.v = x[0] * e.v;
      CVORXNG_Stt(&m.v, &quotes[i], &ri.v); ri.v = m.v - quotes[i];
      r.pushBound(&ri.v);
    }
    return r;
  }
};

void quotesOf(double a, double k, double* q) {
  for (int i = 0; i < 5; ++i) q[i] = a * std::exp(-k * kMaturities[i]);
}

// The plain calibration and price of one set of quotes (no recording).
double plainPrice(const double* q) {
  DecayFit fit{q};
  const double start[2] = {1.0, 0.1};
  vorxNG::LMOptions opt;
  opt.ftol = opt.xtol = 1e-14;
  vorxNG::LMResult r = vorxNG::LMOptimize(fit, vorxNG::ActiveDoubleVector(start, 2), opt);
  return r.x[0] * std::exp(-r.x[1] * kPriceMaturity);
}

}  // namespace

int main() {
  // Record: quotes of the market A = 2, k = 0.3 as per-lane inputs.
  vorxNG::VORXFunctions kernel;
  double q[5], price;
  quotesOf(2.0, 0.3, q);
  uint64_t inQ[5], outP;
  kernel.startRecording();
  for (int i = 0; i < 5; ++i) inQ[i] = CVORXNG_MarkAsInput(&q[i]);
  {
    DecayFit fit{q};
    const double start[2] = {1.0, 0.1};
    vorxNG::LMOptions opt;
    opt.ftol = opt.xtol = 1e-14;
    vorxNG::LMResult r = vorxNG::LMOptimize(fit, vorxNG::ActiveDoubleVector(start, 2), opt);
    std::printf("recorded calibration: A = %.12g, k = %.12g (%s, %d evaluations)\n", r.x[0],
                r.x[1], r.message.c_str(), r.nfev);
    Temp kt, e;
    CVORXNG_Mtc(&r.x[1], &kt.v, -kPriceMaturity); kt.v = -kPriceMaturity * r.x[1];
    CVORXNG_Et(&kt.v, &e.v); e.v = std::exp(kt.v);
    CVORXNG_Mtt(&r.x[0], &e.v, &price); price = r.x[0] * e.v;
    outP = CVORXNG_MarkAsOutput(&price);
  }
  kernel.stopRecording();
  std::printf("block tree: %s > %s\n", CVORXNG_Ctl_CBNodeName(kernel.tape(), 0),
              CVORXNG_Ctl_CBNodeName(kernel.tape(), 1));

  // Replay: four markets at once, one per AVX2 lane.
  const double markets[4][2] = {{2.0, 0.3}, {1.5, 0.2}, {2.5, 0.45}, {1.0, 0.05}};
  double lanesQ[4][5];
  vorxNG::VORXWorkSpace<vorxNG::VORXAvx2F64> ws(kernel.sharedTape());
  for (unsigned l = 0; l < 4; ++l) {
    quotesOf(markets[l][0], markets[l][1], lanesQ[l]);
    for (int i = 0; i < 5; ++i) ws.setValLane(inQ[i], l, lanesQ[l][i]);
  }
  ws.forward(kernel);
  ws.setDiff(outP, 1.0);
  ws.reverse(kernel);
  if (ws.isAnyError(kernel, -1)) {
    std::printf("a lane failed to calibrate: %s\n", CVORXNG_Ctl_CBExecErrorMessage(ws.executor()));
    return 1;
  }
  double p[4], dq[5][4];
  ws.valp(outP, p);
  for (int i = 0; i < 5; ++i) ws.diff(inQ[i], dq[i]);

  int bad = 0;
  for (unsigned l = 0; l < 4; ++l) {
    double plain = plainPrice(lanesQ[l]);
    std::printf("market A = %g, k = %g: P(%g) = %.12g (plain re-fit %.12g)\n", markets[l][0],
                markets[l][1], kPriceMaturity, p[l], plain);
    bad |= std::fabs(p[l] - plain) > 1e-9 * std::fabs(plain);
    std::printf("  dP/dq =");
    for (int i = 0; i < 5; ++i) {
      double up[5], down[5], h = 1e-5;
      for (int j = 0; j < 5; ++j) up[j] = down[j] = lanesQ[l][j];
      up[i] += h;
      down[i] -= h;
      double fd = (plainPrice(up) - plainPrice(down)) / (2 * h);
      std::printf(" %.6f", dq[i][l]);
      bad |= std::fabs(dq[i][l] - fd) > 1e-5 * (1.0 + std::fabs(fd));
    }
    std::printf("\n");
  }
  if (bad) std::fprintf(stderr, "the replay disagrees with the plain re-calibrations\n");
  return bad;
}
