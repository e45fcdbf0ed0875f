// A portfolio of European calls priced with Black-Scholes, written once over
// a math policy (the recorders, or plain functions) so that the recorded
// tape and the plain-double reference run the same operations in the same
// order. Arithmetic is recorded with the exported arithmetic recorders.
#pragma once
#include <cmath>

#include "vorxNG/apiNG"

namespace bs {

struct Book {
  int n;
  double strike(int i) const { return 80.0 + 0.4 * i; }
  double maturity(int i) const { return 0.25 + 0.02 * i; }
  double weight(int i) const { return 1.0 + (i % 3); }
};

// Plain doubles: no recording.
struct Plain {
  static void mtt(const double* a, const double* b, double* d) { *d = *a * *b; }
  static void dtt(const double* a, const double* b, double* d) { *d = *a / *b; }
  static void att(const double* a, const double* b, double* d) { *d = *a + *b; }
  static void stt(const double* a, const double* b, double* d) { *d = *a - *b; }
  static void mtc(const double* a, double* d, double c) { *d = *a * c; }
  static void dtc(const double* a, double* d, double c) { *d = *a / c; }
  static void atc(const double* a, double* d, double c) { *d = *a + c; }
  static void stc(const double* a, double* d, double c) { *d = *a - c; }
  static void exp(const double* a, double* d) { *d = std::exp(*a); }
  static void log(const double* a, double* d) { *d = std::log(*a); }
  static void erfc(const double* a, double* d) { *d = std::erfc(*a); }
};

// Arithmetic through the exported recorders, math through M.
template <class M>
struct Recorded {
  static void mtt(const double* a, const double* b, double* d)
  {
    CVORXNG_Mtt(a, b, d);
    *d = *a * *b;
  }
  static void dtt(const double* a, const double* b, double* d)
  {
    CVORXNG_Dtt(a, b, d);
    *d = *a / *b;
  }
  static void att(const double* a, const double* b, double* d)
  {
    CVORXNG_Att(a, b, d);
    *d = *a + *b;
  }
  static void stt(const double* a, const double* b, double* d)
  {
    CVORXNG_Stt(a, b, d);
    *d = *a - *b;
  }
  static void mtc(const double* a, double* d, double c)
  {
    CVORXNG_Mtc(a, d, c);
    *d = *a * c;
  }
  static void dtc(const double* a, double* d, double c)
  {
    CVORXNG_Dtc(a, d, c);
    *d = *a / c;
  }
  static void atc(const double* a, double* d, double c)
  {
    CVORXNG_Atc(a, d, c);
    *d = *a + c;
  }
  static void stc(const double* a, double* d, double c)
  {
    CVORXNG_Stc(a, d, c);
    *d = *a - c;
  }
  static void exp(const double* a, double* d) { M::exp(a, d); }
  static void log(const double* a, double* d) { M::log(a, d); }
  static void erfc(const double* a, double* d) { M::erfc(a, d); }
};

// V = sum_i w_i (S N(d1_i) - K_i exp(-r T_i) N(d2_i)), N(x) = erfc(-x / sqrt 2) / 2.
// When `calls` is not null it receives each option's price.
template <class P>
double portfolio(const Book& book, const double& S, const double& r, const double* sigma,
                 double* value, double* calls = nullptr)
{
  const double kMinusInvSqrt2 = -0.70710678118654752440;
  double& V = *value;  // passive until the first option is added
  V = 0.0;
  for (int i = 0; i < book.n; ++i) {
    double K = book.strike(i), T = book.maturity(i), sqT = std::sqrt(T);
    double sk, lnSK, sig2, half, rh, rhT, num, den, d1, d2, x1, x2, e1, e2, n1, n2, rT, disc,
        kd, a, b, c, wc;
    P::dtc(&S, &sk, K);
    P::log(&sk, &lnSK);
    P::mtt(&sigma[i], &sigma[i], &sig2);
    P::mtc(&sig2, &half, 0.5);
    P::att(&r, &half, &rh);
    P::mtc(&rh, &rhT, T);
    P::att(&lnSK, &rhT, &num);
    P::mtc(&sigma[i], &den, sqT);
    P::dtt(&num, &den, &d1);
    P::stt(&d1, &den, &d2);
    P::mtc(&d1, &x1, kMinusInvSqrt2);
    P::mtc(&d2, &x2, kMinusInvSqrt2);
    P::erfc(&x1, &e1);
    P::erfc(&x2, &e2);
    P::mtc(&e1, &n1, 0.5);
    P::mtc(&e2, &n2, 0.5);
    P::mtc(&r, &rT, -T);
    P::exp(&rT, &disc);
    P::mtc(&disc, &kd, K);
    P::mtt(&S, &n1, &a);
    P::mtt(&kd, &n2, &b);
    P::stt(&a, &b, &c);
    if (calls) calls[i] = c;
    P::mtc(&c, &wc, book.weight(i));
    P::att(&V, &wc, &V);
  }
  return V;
}

}  // namespace bs
