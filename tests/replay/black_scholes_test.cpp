// End to end with transcendental opcodes: a Black-Scholes portfolio recorded
// once, priced for a different market in every lane of every kind, with
// delta, rho and every vega from one reverse sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/black_scholes.h"
#include "support/math_recorders.h"
#include "support/workspace.h"

using testws::Workspace;

namespace {

struct Shim {
  static void exp(const double* a, double* d) { mathrec::exp(a, d); }
  static void log(const double* a, double* d) { mathrec::log(a, d); }
  static void erfc(const double* a, double* d) { mathrec::erfc(a, d); }
};

struct Market {
  double S, r;
  std::vector<double> sigma;
};

Market scenario(int j, int n)
{
  Market m;
  m.S = 100.0 * (1.0 + std::fmod(0.001 * j, 0.2));
  m.r = 0.01 + 0.0001 * (j % 50);
  for (int i = 0; i < n; ++i) m.sigma.push_back(0.2 + 0.001 * ((i + j) % 100));
  return m;
}

double normCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(BlackScholes, PricesAndGreeksInEveryLaneOfEveryKind)
{
  const bs::Book book{20};
  Market rec = scenario(0, book.n);
  double S = rec.S, r = rec.r, V;
  std::vector<double> sigma = rec.sigma;
  CVORXNG_Ctl_StartRecording();
  uint64_t wS = CVORXNG_MarkAsInput(&S), wr = CVORXNG_MarkAsInput(&r);
  std::vector<uint64_t> wSigma;
  for (double& s : sigma) wSigma.push_back(CVORXNG_MarkAsInput(&s));
  bs::portfolio<bs::Recorded<Shim>>(book, S, r, sigma.data(), &V);
  CVORXNG_MarkAsOutput(&V);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  ASSERT_NE(tape, nullptr);
  uint64_t wV = CVORXNG_Ctl_TapeOutputAt(tape, 0);

  for (int kind : testws::f64Kinds()) {
    Workspace ws(tape, kind);
    for (int l = 0; l < ws.W; ++l) {
      Market m = scenario(7 * l + 3, book.n);
      ws.setValue(wS, l, m.S);
      ws.setValue(wr, l, m.r);
      for (int i = 0; i < book.n; ++i) ws.setValue(wSigma[i], l, m.sigma[i]);
    }
    ws.forward();
    ws.beginSeeding();
    ws.seedAll(wV, 1.0);
    ws.reverse();
    for (int l = 0; l < ws.W; ++l) {
      Market m = scenario(7 * l + 3, book.n);
      double plain;
      bs::portfolio<bs::Plain>(book, m.S, m.r, m.sigma.data(), &plain);
      EXPECT_NEAR(ws.value(wV, l), plain, 1e-12 * plain) << "kind " << kind << " lane " << l;
      double delta = 0, rho = 0;
      for (int i = 0; i < book.n; ++i) {
        double K = book.strike(i), T = book.maturity(i), w = book.weight(i), sg = m.sigma[i];
        double d1 = (std::log(m.S / K) + (m.r + sg * sg / 2) * T) / (sg * std::sqrt(T));
        double d2 = d1 - sg * std::sqrt(T);
        delta += w * normCdf(d1);
        rho += w * K * T * std::exp(-m.r * T) * normCdf(d2);
        double vega = w * m.S * std::exp(-d1 * d1 / 2) / std::sqrt(2 * M_PI) * std::sqrt(T);
        EXPECT_NEAR(ws.adjoint(wSigma[i], l), vega, 1e-9 * vega) << "vega " << i;
      }
      EXPECT_NEAR(ws.adjoint(wS, l), delta, 1e-11 * delta) << "kind " << kind << " lane " << l;
      EXPECT_NEAR(ws.adjoint(wr, l), rho, 1e-10 * rho);
      // Central difference in the spot, replayed on the tape.
      const double h = 1e-4;
      Workspace up(tape, kind), down(tape, kind);
      for (Workspace* w : {&up, &down}) {
        for (int k = 0; k < w->W; ++k) {
          Market mk = scenario(7 * k + 3, book.n);
          w->setValue(wS, k, mk.S + (w == &up ? h : -h));
          w->setValue(wr, k, mk.r);
          for (int i = 0; i < book.n; ++i) w->setValue(wSigma[i], k, mk.sigma[i]);
        }
        w->forward();
      }
      EXPECT_NEAR(ws.adjoint(wS, l), (up.value(wV, l) - down.value(wV, l)) / (2 * h), 1e-6);
    }
  }
  CVORXNG_Ctl_FreeTape(tape);
}

}  // namespace
