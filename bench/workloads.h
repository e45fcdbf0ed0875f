// The five benchmark workloads, each written once as a template on the
// number type, so that plain doubles, the recorder and the peer tool all run
// the same operations in the same order.
//
// A number type T comes with a traits class Num<T> (see num_plain.h,
// num_vorx.h, num_adolc.h) that supplies what C++ operators cannot: the
// boolean type of recorded conditions, comparisons, selects, max against a
// constant, erfc, the scalar root solver used by W3, and the lookups of W5
// (a table of numbers, the lower bound of a number among passive knots, an
// element read by a recorded index).
//
//   W1  Black-Scholes portfolio of 100 European calls: V and dV/d(S, r, sigma_i).
//   W2  Heston-like Monte-Carlo path of 100 steps with a knock-out barrier at
//       70: the discounted payoff and its derivatives in (S0, v0, kappa, theta,
//       xi, rho, r). Per path, 2 x 100 normals are passive inputs. The barrier
//       is an active condition and select; max(v, 0) and max(S - K, 0) are
//       recorded max operations, so that clamped paths keep a finite gradient.
//   W3  SABR implied-volatility calibration objective over 11 strikes (see
//       sabrObjective below): each strike's Hagan price is inverted for its
//       Black implied volatility by a Newton root; L = 0.5 sum (sigma_k -
//       market_k)^2, differentiated in (alpha, beta, rho, nu).
//   W4  Two-layer dense network 16 -> 32 (tanh) -> 1, squared loss over a
//       batch of 8 fixed samples, differentiated in all 577 weights.
//   W5  Bond book of 6 bonds (60 cash flows) on a discount curve of 32 zero
//       rates at fixed pillar times: each cash flow's rate is interpolated
//       linearly between the pillars around it, found by a recorded lower
//       bound and read by recorded lookups, so that a new scenario's time
//       shift moves the cash flows across pillars on replay. PV and the 32
//       bucketed deltas dPV/d(rate_k); the time shift is a passive input.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace wl {

template <class T>
struct Num;  // per number type: Bool, gt, band, select, max0, erfc, newton, segment,
            // Table, Index, table, lowerBound, get

// ---------------------------------------------------------------------------
// W1: Black-Scholes portfolio
// ---------------------------------------------------------------------------

constexpr int kW1Options = 100;
constexpr int kW1Inputs = 2 + kW1Options;  // S, r, sigma_0 .. sigma_99

inline double w1Strike(int i) { return 80.0 + 0.4 * i; }
inline double w1Maturity(int i) { return 0.25 + 0.02 * i; }
inline double w1Weight(int i) { return 1.0 + (i % 3); }

inline void w1Scenario(int j, double* x)
{
  x[0] = 100.0 * (1.0 + std::fmod(0.001 * j, 0.2));
  x[1] = 0.01 + 0.0001 * (j % 50);
  for (int i = 0; i < kW1Options; ++i) x[2 + i] = 0.2 + 0.001 * ((i + j) % 100);
}

// x = {S, r, sigma_i}; N(x) = 0.5 erfc(-x / sqrt 2).
template <class T>
T w1Portfolio(const T* x)
{
  using std::exp;
  using std::log;
  const double kMinusInvSqrt2 = -0.70710678118654752440;
  const T& S = x[0];
  const T& r = x[1];
  T V = 0.0;
  for (int i = 0; i < kW1Options; ++i) {
    const double K = w1Strike(i), Tm = w1Maturity(i), sqT = std::sqrt(Tm);
    const T& sg = x[2 + i];
    T den = sg * sqT;
    T d1 = (log(S / K) + (r + sg * sg * 0.5) * Tm) / den;
    T d2 = d1 - den;
    T n1 = Num<T>::erfc(d1 * kMinusInvSqrt2) * 0.5;
    T n2 = Num<T>::erfc(d2 * kMinusInvSqrt2) * 0.5;
    T c = S * n1 - exp(r * -Tm) * K * n2;
    V = V + c * w1Weight(i);
  }
  return V;
}

// ---------------------------------------------------------------------------
// W2: Heston-like path with a barrier
// ---------------------------------------------------------------------------

constexpr int kW2Steps = 100;
constexpr int kW2Inputs = 7;                 // S0, v0, kappa, theta, xi, rho, r
constexpr int kW2Passive = 2 * kW2Steps;     // Z1[0..M-1], Z2[0..M-1]
constexpr double kW2Strike = 100.0, kW2Barrier = 70.0;

inline void w2Inputs(double* x)
{
  const double base[kW2Inputs] = {100.0, 0.04, 1.5, 0.04, 0.5, -0.7, 0.02};
  for (int i = 0; i < kW2Inputs; ++i) x[i] = base[i];
}

// The normals of path j: xorshift64* uniforms through Box-Muller, seeded by j.
inline void w2Normals(int j, double* z)
{
  uint64_t s = 0x9E3779B97F4A7C15ull ^ (uint64_t(j + 1) * 0xD1B54A32D192ED03ull);
  auto uniform = [&]() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return (double((s * 0x2545F4914F6CDD1Dull) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  };
  const double kTwoPi = 6.283185307179586476925;
  for (int i = 0; i < kW2Passive; i += 2) {
    double u1 = uniform(), u2 = uniform(), rad = std::sqrt(-2.0 * std::log(u1));
    z[i] = rad * std::cos(kTwoPi * u2);
    z[i + 1] = rad * std::sin(kTwoPi * u2);
  }
}

// x = {S0, v0, kappa, theta, xi, rho, r}; z = {Z1[0..M-1], Z2[0..M-1]}.
template <class T, class P>
T w2Payoff(const T* x, const P* z)
{
  using std::exp;
  using std::sqrt;
  using B = typename Num<T>::Bool;
  const double dt = 1.0 / kW2Steps;
  T S = x[0], v = x[1];
  const T &kappa = x[2], &theta = x[3], &xi = x[4], &rho = x[5], &r = x[6];
  T rhoBar = sqrt(1.0 - rho * rho);
  B alive = Num<T>::gt(S, kW2Barrier);  // S0 above the barrier
  for (int t = 0; t < kW2Steps; ++t) {
    T vp = Num<T>::max0(v);
    T sdt = sqrt(vp * dt);
    S = S * exp((r - vp * 0.5) * dt + sdt * z[t]);
    v = v + kappa * (theta - vp) * dt + xi * sdt * (rho * z[t] + rhoBar * z[kW2Steps + t]);
    alive = Num<T>::band(alive, Num<T>::gt(S, kW2Barrier));
  }
  T payoff = Num<T>::select(alive, Num<T>::max0(S - kW2Strike), T(0.0));
  return exp(-r) * payoff;
}

// Plain replay of one path that tells whether the variance was clamped.
inline bool w2Clamped(const double* x, const double* z)
{
  const double dt = 1.0 / kW2Steps;
  double S = x[0], v = x[1], rhoBar = std::sqrt(1.0 - x[5] * x[5]);
  bool clamped = false;
  for (int t = 0; t < kW2Steps; ++t) {
    clamped = clamped || v < 0.0;
    double vp = v > 0.0 ? v : 0.0, sdt = std::sqrt(vp * dt);
    S = S * std::exp((x[6] - vp * 0.5) * dt + sdt * z[t]);
    v = v + x[2] * (x[3] - vp) * dt + x[4] * sdt * (x[5] * z[t] + rhoBar * z[kW2Steps + t]);
  }
  return clamped;
}

// ---------------------------------------------------------------------------
// W3: SABR implied-volatility calibration objective
// ---------------------------------------------------------------------------
//
// Forward F = 1, maturity T = 1, strikes K_k = 0.805 + 0.04 k (k = 0..10,
// none exactly at the money), market volatilities m_k = 0.21 - 0.1 (K_k - 1)
// + 0.3 (K_k - 1)^2. For SABR parameters (alpha, beta, rho, nu):
//   P_k = Black(F, K_k, T, sigma_Hagan(alpha, beta, rho, nu; K_k)),
//   sigma_k solves Black(F, K_k, T, sigma) - P_k = 0 (Newton from sigma = alpha),
//   L = 0.5 sum_k (sigma_k - m_k)^2.
// The recorder solves each root in a Newton block at replay and reverses it by
// the implicit-function theorem; the peer tool tapes a fixed number of Newton
// steps; plain code iterates to convergence.

constexpr int kW3Strikes = 11;
constexpr int kW3Inputs = 4;  // alpha, beta, rho, nu
constexpr double kW3Forward = 1.0, kW3Maturity = 1.0;

inline double w3Strike(int k) { return 0.805 + 0.04 * k; }
inline double w3Market(int k)
{
  double m = w3Strike(k) - 1.0;
  return 0.21 - 0.1 * m + 0.3 * m * m;
}

inline void w3Scenario(int j, double* x)
{
  x[0] = 0.2 + 0.002 * (j % 10);
  x[1] = 0.5 + 0.01 * (j % 5);
  x[2] = -0.3 + 0.02 * (j % 7);
  x[3] = 0.4 + 0.01 * (j % 9);
}

// Undiscounted Black call on the forward.
template <class T>
T w3Black(double K, const T& sigma)
{
  using std::log;
  const double kMinusInvSqrt2 = -0.70710678118654752440, sqT = std::sqrt(kW3Maturity);
  T sd = sigma * sqT;
  T d1 = (std::log(kW3Forward / K) + sigma * sigma * (0.5 * kW3Maturity)) / sd;
  T d2 = d1 - sd;
  return Num<T>::erfc(d1 * kMinusInvSqrt2) * (0.5 * kW3Forward) -
         Num<T>::erfc(d2 * kMinusInvSqrt2) * (0.5 * K);
}

// d Black / d sigma.
template <class T>
T w3Vega(double K, const T& sigma)
{
  using std::exp;
  const double sqT = std::sqrt(kW3Maturity), kInvSqrt2Pi = 0.39894228040143267794;
  T sd = sigma * sqT;
  T d1 = (std::log(kW3Forward / K) + sigma * sigma * (0.5 * kW3Maturity)) / sd;
  return exp(d1 * d1 * -0.5) * (kW3Forward * sqT * kInvSqrt2Pi);
}

// Hagan's lognormal SABR volatility at strike K.
template <class T>
T w3Hagan(const T* p, double K)
{
  using std::exp;
  using std::log;
  using std::sqrt;
  const T &alpha = p[0], &beta = p[1], &rho = p[2], &nu = p[3];
  const double F = kW3Forward, lfk = std::log(F / K), halfLogFK = 0.5 * std::log(F * K);
  T omb = 1.0 - beta;
  T fkb = exp(omb * halfLogFK);  // (F K)^((1 - beta) / 2)
  T z = nu / alpha * fkb * lfk;
  T xz = log((sqrt(1.0 - rho * z * 2.0 + z * z) + z - rho) / (1.0 - rho));
  T omb2 = omb * omb;
  T denom = fkb * (1.0 + omb2 * (lfk * lfk / 24.0) + omb2 * omb2 * (lfk * lfk * lfk * lfk / 1920.0));
  T corr = 1.0 + (omb2 * alpha * alpha / (fkb * fkb * 24.0) + rho * beta * nu * alpha / (fkb * 4.0) +
                  (2.0 - rho * rho * 3.0) * nu * nu / 24.0) *
                     kW3Maturity;
  return alpha / denom * (z / xz) * corr;
}

template <class T>
T w3Objective(const T* p)
{
  T L = 0.0;
  for (int k = 0; k < kW3Strikes; ++k) {
    const double K = w3Strike(k);
    T price = w3Black(K, w3Hagan(p, K));
    // The lambdas return T: with expression-template number types a deduced
    // return type would be an expression over temporaries of the body.
    T sigma = Num<T>::newton(
        p[0], [&](const T& s) -> T { return w3Black(K, s) - price; },
        [&](const T& s) -> T { return w3Vega(K, s); });
    T res = sigma - w3Market(k);
    L = L + res * res * 0.5;
  }
  return L;
}

// ---------------------------------------------------------------------------
// W4: two-layer network loss
// ---------------------------------------------------------------------------

constexpr int kW4In = 16, kW4Hidden = 32, kW4Batch = 8;
// W1 (hidden x in, row-major), b1 (hidden), W2 (hidden), b2.
constexpr int kW4Inputs = kW4Hidden * kW4In + kW4Hidden + kW4Hidden + 1;

// Fixed samples and targets: smooth functions of the indices.
inline double w4Sample(int b, int i) { return std::sin(0.37 * (b + 1) * (i + 1)) * 0.8; }
inline double w4Target(int b) { return std::cos(0.7 * b) * 0.5; }

inline void w4Scenario(int j, double* w)
{
  for (int k = 0; k < kW4Inputs; ++k)
    w[k] = 0.25 * std::sin(0.013 * k * k + 0.1 * k + 1.0) + 0.001 * ((k + j) % 17 - 8);
}

template <class T>
T w4Loss(const T* w)
{
  using std::tanh;
  const T* W1 = w;
  const T* b1 = w + kW4Hidden * kW4In;
  const T* W2 = b1 + kW4Hidden;
  const T& b2 = W2[kW4Hidden];
  T loss = 0.0;
  for (int b = 0; b < kW4Batch; ++b) {
    // The batch row is plain data: computed once per row, as an optimising
    // compiler does for the plain evaluation but cannot across recorded calls.
    double x[kW4In];
    for (int i = 0; i < kW4In; ++i) x[i] = w4Sample(b, i);
    T y = b2;
    for (int h = 0; h < kW4Hidden; ++h) {
      T a = b1[h];
      for (int i = 0; i < kW4In; ++i) a = a + W1[h * kW4In + i] * x[i];
      y = y + W2[h] * tanh(a);
      if (h % 8 == 7) Num<T>::segment();
    }
    T e = y - w4Target(b);
    loss = loss + e * e * (1.0 / kW4Batch);
  }
  return loss;
}

// ---------------------------------------------------------------------------
// W5: bond book on a discount curve
// ---------------------------------------------------------------------------
//
// Pillars t_k = 8 (k / 31)^1.5 years (k = 0..31), zero rates r_k (active).
// Bond b pays a coupon c_b / 2 every half year up to its maturity M_b and 100
// with the last coupon; held in quantity q_b. With the book's age a (the time
// since the curve date, a passive input), a cash flow due at T is discounted
// over t = T - a (0 < t < t_31) at the rate interpolated between the pillars
// around t: i = #{k >= 1 : t_k < t}, w = (t - t_i) / (t_{i+1} - t_i),
// r(t) = r_i + (r_{i+1} - r_i) w; PV = sum_b q_b sum_cf amount exp(-r(t) t).

constexpr int kW5Nodes = 32;
constexpr int kW5Inputs = kW5Nodes;  // the zero rates
constexpr int kW5Passive = 1;        // the book's age
constexpr int kW5Bonds = 6;
constexpr double kW5Maturity[kW5Bonds] = {2.0, 3.0, 5.0, 7.0, 6.0, 7.0};
constexpr double kW5Coupon[kW5Bonds] = {0.03, 0.025, 0.04, 0.0175, 0.05, 0.0325};
constexpr double kW5Quantity[kW5Bonds] = {1.0, 2.0, 1.5, 1.0, 0.5, 3.0};

inline double w5Pillar(int k) { return 8.0 * std::pow(k / double(kW5Nodes - 1), 1.5); }
inline int w5Flows(int b) { return int(2.0 * kW5Maturity[b] + 0.5); }
inline int w5FlowCount()
{
  int n = 0;
  for (int b = 0; b < kW5Bonds; ++b) n += w5Flows(b);
  return n;
}

inline void w5Scenario(int j, double* x, double* z)
{
  for (int k = 0; k < kW5Nodes; ++k)
    x[k] = 0.02 + 0.015 * (1.0 - std::exp(-w5Pillar(k) / 3.0)) + 0.0001 * ((k + j) % 11 - 5);
  z[0] = 0.0041 * (j % 61);  // below 0.25: the first coupon stays ahead
}

// x = {r_0 .. r_31}; z = {a}.
template <class T, class P>
T w5Book(const T* x, const P* z)
{
  using std::exp;
  using N = Num<T>;
  double pillars[kW5Nodes];
  for (int k = 0; k < kW5Nodes; ++k) pillars[k] = w5Pillar(k);
  // The knots searched are t_1 .. t_31, so that the search counts the left
  // pillar's position i; the left and right tables read t_i, r_i and
  // t_{i+1}, r_{i+1} at that one index.
  const int n = kW5Nodes - 1;
  const typename N::Table knots = N::table(pillars + 1, n), timeL = N::table(pillars, n),
                          timeR = N::table(pillars + 1, n), rateL = N::table(x, n),
                          rateR = N::table(x + 1, n);
  T pv = 0.0;
  for (int b = 0; b < kW5Bonds; ++b) {
    const double coupon = 50.0 * kW5Coupon[b];
    T bond = 0.0;
    for (int f = 1, nf = w5Flows(b); f <= nf; ++f) {
      T t = 0.5 * f - z[0];
      typename N::Index i = N::lowerBound(knots, t);
      T t0 = N::get(timeL, i), t1 = N::get(timeR, i);
      T r0 = N::get(rateL, i), r1 = N::get(rateR, i);
      T r = r0 + (r1 - r0) * ((t - t0) / (t1 - t0));
      bond = bond + exp(-(r * t)) * (f == nf ? coupon + 100.0 : coupon);
    }
    pv = pv + bond * kW5Quantity[b];
  }
  return pv;
}

}  // namespace wl
