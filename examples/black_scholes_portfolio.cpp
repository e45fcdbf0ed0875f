// A portfolio of European calls priced with Black-Scholes, recorded once and
// replayed for many market scenarios on every double-precision workspace
// kind: one forward gives the portfolio value, one reverse sweep gives delta,
// rho and the vega of every option. The adjoints are checked against central
// finite differences, and each kind reports its scenarios per second.
//
// With --persist DIR the tape is also saved as a byte stream
// (DIR/portfolio.vngs), loaded back and replayed beside the original on every
// kind, and described in a Markdown report (DIR/portfolio.md).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorxNG/apiNG"
#include "interpreter_build.h"

namespace {

const int kOptions = 100;
double strike(int i) { return 80.0 + 0.4 * i; }
double maturity(int i) { return 0.25 + 0.02 * i; }
double weight(int i) { return 1.0 + (i % 3); }

// One market: spot, rate and one volatility per option.
struct Market {
  double S, r, sigma[kOptions];
};

Market scenario(int j)
{
  Market m;
  m.S = 100.0 * (1.0 + std::fmod(0.001 * j, 0.2));
  m.r = 0.01 + 0.0001 * (j % 50);
  for (int i = 0; i < kOptions; ++i) m.sigma[i] = 0.2 + 0.001 * ((i + j) % 100);
  return m;
}

// The pricing code, recording as it computes: every recorder is called
// before its result is stored. The value accumulates in *out, the variable
// that is then marked as the output.
void price(Market& m, double* out)
{
  const double kMinusInvSqrt2 = -0.70710678118654752440;
  double& V = *out;
  V = 0.0;
  for (int i = 0; i < kOptions; ++i) {
    double K = strike(i), T = maturity(i), sqT = std::sqrt(T), sg = 0;
    double sk, lnSK, sig2, half, rh, rhT, num, den, d1, d2, x1, x2, e1, e2, n1, n2, rT, disc, kd,
        a, b, c, wc;
    CVORXNG_Dtc(&m.S, &sk, K);            sk = m.S / K;
    CVORXNG_Lt(&sk, &lnSK);               lnSK = std::log(sk);
    CVORXNG_Mtt(&m.sigma[i], &m.sigma[i], &sig2);
    sg = m.sigma[i];                      sig2 = sg * sg;
    CVORXNG_Mtc(&sig2, &half, 0.5);       half = sig2 * 0.5;
    CVORXNG_Att(&m.r, &half, &rh);        rh = m.r + half;
    CVORXNG_Mtc(&rh, &rhT, T);            rhT = rh * T;
    CVORXNG_Att(&lnSK, &rhT, &num);       num = lnSK + rhT;
    CVORXNG_Mtc(&m.sigma[i], &den, sqT);  den = sg * sqT;
    CVORXNG_Dtt(&num, &den, &d1);         d1 = num / den;
    CVORXNG_Stt(&d1, &den, &d2);          d2 = d1 - den;
    CVORXNG_Mtc(&d1, &x1, kMinusInvSqrt2); x1 = d1 * kMinusInvSqrt2;
    CVORXNG_Mtc(&d2, &x2, kMinusInvSqrt2); x2 = d2 * kMinusInvSqrt2;
    CVORXNG_Erfct(&x1, &e1);              e1 = std::erfc(x1);
    CVORXNG_Erfct(&x2, &e2);              e2 = std::erfc(x2);
    CVORXNG_Mtc(&e1, &n1, 0.5);           n1 = e1 * 0.5;
    CVORXNG_Mtc(&e2, &n2, 0.5);           n2 = e2 * 0.5;
    CVORXNG_Mtc(&m.r, &rT, -T);           rT = m.r * -T;
    CVORXNG_Et(&rT, &disc);               disc = std::exp(rT);
    CVORXNG_Mtc(&disc, &kd, K);           kd = disc * K;
    CVORXNG_Mtt(&m.S, &n1, &a);           a = m.S * n1;
    CVORXNG_Mtt(&kd, &n2, &b);            b = kd * n2;
    CVORXNG_Stt(&a, &b, &c);              c = a - b;
    CVORXNG_Mtc(&c, &wc, weight(i));      wc = c * weight(i);
    CVORXNG_Att(&V, &wc, &V);             V = V + wc;
  }
}

// A workspace of one kind, laid out from the tape's bank counts.
struct Workspace {
  int kind, lanes;
  std::vector<double> cells[16], adjoints[16];
  std::vector<unsigned char> bytes[16], planes[16];
  CVORXNG_BankTable v = {}, d = {};
  CVORXNG_TouchedPlanes touched = {};

  Workspace(const CVORXNG_Tape* tape, int k, int w) : kind(k), lanes(w)
  {
    uint64_t nc = CVORXNG_Ctl_TapeConstantsCount(tape);
    cells[0].assign(CVORXNG_Ctl_TapeConstantsData(tape) ? nc : 1, 0.0);
    std::memcpy(cells[0].data(), CVORXNG_Ctl_TapeConstantsData(tape), 8 * nc);
    v[0] = cells[0].data();
    for (int b = 1; b < 16; ++b) {
      if (b == 4 || b == 12) continue;
      uint64_t slots = CVORXNG_Ctl_TapeBankCount(tape, b) + 1;
      uint64_t perSlot = (b & 5) == 5 ? lanes : 1;
      if ((b & 11) == 9) {
        bytes[b].assign(slots * perSlot, 0);
        v[b] = bytes[b].data();
      } else {
        cells[b].assign(slots * perSlot, 0.0);
        v[b] = cells[b].data();
        // Banks without LIVE hold values fixed at record time: start from the
        // tape's frozen planes (replays never write them).
        const double* frozen = CVORXNG_Ctl_TapeFrozenValuePlane(tape, b);
        uint64_t count = CVORXNG_Ctl_TapeFrozenValueCount(tape, b);
        if (!(b & 1) && b != 14 && frozen && count)
          std::memcpy(cells[b].data(), frozen, 8 * std::min<uint64_t>(count, slots * perSlot));
      }
      planes[b].assign(slots, 0);
      touched[b] = planes[b].data();
      if ((b & 10) == 2) {
        adjoints[b].assign(slots * ((b & 4) ? lanes : 1), 0.0);
        d[b] = adjoints[b].data();
      }
    }
  }
  // Per-lane doubles (bank 7) are the only kind this example reads and writes.
  double& value(uint64_t w, int lane) { return cells[w & 15][(w >> 4) * lanes + lane]; }
  double adjoint(uint64_t w, int lane)
  {
    return planes[w & 15][w >> 4] ? adjoints[w & 15][(w >> 4) * lanes + lane] : 0.0;
  }
  // Seeding: clear the planes, make them live, seed the output in every lane.
  void seed(uint64_t out)
  {
    for (int b = 1; b < 16; ++b) {
      if (!touched[b]) continue;
      std::memset(touched[b], 0, planes[b].size());
      touched[b][0] = 1;
    }
    for (int l = 0; l < lanes; ++l) adjoints[out & 15][(out >> 4) * lanes + l] = 1.0;
    planes[out & 15][out >> 4] = 1;
  }
  void load(const Market& m, int lane, uint64_t wS, uint64_t wr, const uint64_t* wSigma)
  {
    value(wS, lane) = m.S;
    value(wr, lane) = m.r;
    for (int i = 0; i < kOptions; ++i) value(wSigma[i], lane) = m.sigma[i];
  }
};

bool writeFile(const std::string& path, const void* data, size_t n)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

// One batch forward and in reverse: the value and every sensitivity per lane.
std::vector<double> replayBatch(const CVORXNG_Tape* tape, int kind, int lanes, uint64_t wV,
                                uint64_t wS, uint64_t wr, const uint64_t* wSigma)
{
  Workspace ws(tape, kind, lanes);
  for (int l = 0; l < lanes; ++l) ws.load(scenario(17 + l), l, wS, wr, wSigma);
  CVORXNG_Ctl_ForwardWS(tape, ws.v, ws.d, ws.touched, kind, nullptr);
  ws.seed(wV);
  CVORXNG_Ctl_ReverseWS(tape, ws.v, ws.d, ws.touched, kind, nullptr);
  std::vector<double> out;
  for (int l = 0; l < lanes; ++l) {
    out.push_back(ws.value(wV, l));
    out.push_back(ws.adjoint(wS, l));
    out.push_back(ws.adjoint(wr, l));
    for (int i = 0; i < kOptions; ++i) out.push_back(ws.adjoint(wSigma[i], l));
  }
  return out;
}

struct Kind {
  int kind, lanes;
  const char* name;
};
const Kind kKinds[] = {{CVORXNG_WS_ScalarF64, 1, "scalar-f64"},
                       {CVORXNG_WS_Arm64F64, 2, "arm64-f64"},
                       {CVORXNG_WS_Avx2F64, 4, "avx2-f64"},
                       {CVORXNG_WS_Avx512F64, 8, "avx512-f64"}};

// Saves the tape, loads it back, compares replays on every kind and writes
// the report; 0 on success.
int persist(const CVORXNG_Tape* tape, const std::string& dir, uint64_t wS, uint64_t wr,
            const uint64_t* wSigma)
{
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(tape, 0, nullptr, 0);
  std::vector<unsigned char> bytes(n);
  CVORXNG_Ctl_TapeSaveBytes(tape, 0, bytes.data(), n);
  const std::string streamPath = dir + "/portfolio.vngs", reportPath = dir + "/portfolio.md";
  if (!writeFile(streamPath, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "cannot write %s\n", streamPath.c_str());
    return 1;
  }
  CVORXNG_Tape* loaded = CVORXNG_Ctl_TapeLoadBytes(bytes.data(), bytes.size());
  if (!loaded) {
    std::fprintf(stderr, "the saved stream did not load (error %d)\n", CVORXNG_Ctl_GetLastError());
    return 1;
  }
  uint64_t wV = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  int agree = 0;
  for (const Kind& k : kKinds)
    agree += replayBatch(tape, k.kind, k.lanes, wV, wS, wr, wSigma) ==
             replayBatch(loaded, k.kind, k.lanes, wV, wS, wr, wSigma);
  std::printf("Saved %llu bytes to %s; the loaded tape replays %s on %d of %d kinds\n",
              (unsigned long long)n, streamPath.c_str(),
              agree == 4 ? "bit for bit like the original" : "DIFFERENTLY", agree, 4);

  // The report names the marked inputs and the output.
  std::vector<std::string> names;
  names.push_back("S");
  names.push_back("r");
  for (int i = 0; i < kOptions; ++i) names.push_back("sigma" + std::to_string(i));
  std::vector<CVORXNG_ReportMark> inputs;
  inputs.push_back({wS, names[0].c_str()});
  inputs.push_back({wr, names[1].c_str()});
  for (int i = 0; i < kOptions; ++i) inputs.push_back({wSigma[i], names[size_t(i) + 2].c_str()});
  CVORXNG_ReportMark output = {wV, "V"};
  CVORXNG_ReportOptions options = {};
  options.size = 72;
  options.kind = CVORXNG_Report_Full;
  options.title = "Black-Scholes portfolio";
  options.input_marks = inputs.data();
  options.input_mark_count = inputs.size();
  options.output_marks = &output;
  options.output_mark_count = 1;
  uint64_t length = CVORXNG_Ctl_TapeReport(loaded, &options, nullptr, 0);
  std::string text(length, '\0');
  CVORXNG_Ctl_TapeReport(loaded, &options, &text[0], length);
  CVORXNG_Ctl_FreeTape(loaded);
  if (!length || !writeFile(reportPath, text.data(), text.size())) {
    std::fprintf(stderr, "cannot write the report %s\n", reportPath.c_str());
    return 1;
  }
  std::printf("Wrote the %llu-byte Markdown report of the loaded tape to %s\n",
              (unsigned long long)length, reportPath.c_str());
  return agree == 4 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  const char* persistDir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--persist") == 0 && i + 1 < argc) {
      persistDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--persist DIR]\n", argv[0]);
      return 2;
    }
  }

  Market m = scenario(0);
  CVORXNG_Ctl_StartRecording();
  uint64_t wS = CVORXNG_MarkAsInput(&m.S), wr = CVORXNG_MarkAsInput(&m.r), wSigma[kOptions];
  for (int i = 0; i < kOptions; ++i) wSigma[i] = CVORXNG_MarkAsInput(&m.sigma[i]);
  double V;
  price(m, &V);
  CVORXNG_MarkAsOutput(&V);
  CVORXNG_Tape* tape = CVORXNG_Ctl_StopRecording();
  if (!tape) {
    std::fprintf(stderr, "recording failed (error %d)\n", CVORXNG_Ctl_GetLastError());
    return 1;
  }
  uint64_t wV = CVORXNG_Ctl_TapeOutputAt(tape, 0);
  if ((wV & 15) != 7) {
    std::fprintf(stderr, "the portfolio value is not a per-lane output\n");
    return 1;
  }
  std::printf("Recorded %d calls: %llu tape entries, value %.6f at the recording market\n",
              kOptions, (unsigned long long)CVORXNG_Ctl_TapeSize(tape), V);

  const int kScenarios = 4096;
  int failures = 0;
  for (const Kind& k : kKinds) {
    Workspace ws(tape, k.kind, k.lanes);
    auto t0 = std::chrono::steady_clock::now();
    double checksum = 0.0;
    for (int j0 = 0; j0 < kScenarios; j0 += k.lanes) {
      for (int l = 0; l < k.lanes; ++l) ws.load(scenario(j0 + l), l, wS, wr, wSigma);
      CVORXNG_Ctl_ForwardWS(tape, ws.v, ws.d, ws.touched, k.kind, nullptr);
      ws.seed(wV);
      CVORXNG_Ctl_ReverseWS(tape, ws.v, ws.d, ws.touched, k.kind, nullptr);
      for (int l = 0; l < k.lanes; ++l) checksum += ws.value(wV, l) + ws.adjoint(wS, l);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // The last batch: check delta, rho and one vega per lane against
    // central differences of the replayed price.
    double worst = 0.0;
    for (int l = 0; l < k.lanes; ++l) {
      Market base = scenario(kScenarios - k.lanes + l);
      struct Bump {
        uint64_t w;
        double* field;
      } bumps[] = {{wS, &base.S}, {wr, &base.r}, {wSigma[37], &base.sigma[37]}};
      for (const Bump& b : bumps) {
        const double h = 1e-5 * std::fabs(*b.field);
        double saved = *b.field, f[2];
        for (int side = 0; side < 2; ++side) {
          *b.field = saved + (side ? -h : h);
          Workspace fd(tape, k.kind, k.lanes);
          for (int q = 0; q < k.lanes; ++q) fd.load(base, q, wS, wr, wSigma);
          CVORXNG_Ctl_ForwardWS(tape, fd.v, fd.d, fd.touched, k.kind, nullptr);
          f[side] = fd.value(wV, l);
        }
        *b.field = saved;
        double central = (f[0] - f[1]) / (2 * h), adj = ws.adjoint(b.w, l);
        double err = std::fabs(adj - central) / (1.0 + std::fabs(central));
        if (err > worst) worst = err;
      }
    }
    bool ok = worst < 1e-5;
    failures += !ok;
    std::printf("%-11s %d lane(s): %8.0f scenarios/s (value + 102 sensitivities), worst "
                "finite-difference gap %.1e %s  [checksum %.6e]%s\n",
                k.name, k.lanes, kScenarios / seconds, worst, ok ? "ok" : "FAILED", checksum,
                interpreterIsPortable(k.kind) ? "  (portable build)" : "");
  }
  if (persistDir) failures += persist(tape, persistDir, wS, wr, wSigma);
  CVORXNG_Ctl_FreeTape(tape);
  return failures ? 1 : 0;
}
