// Recording speed: a chain of mixed adds and multiplies on client doubles,
// recorded through the C interface, against the same chain on plain doubles,
// in one run. Prints ns per recorded operation and the ratio to plain code.
//
// Two figures: one long recording (every page of the tape is fresh memory,
// which on virtual machines costs more than the recording itself), and many
// short recordings whose memory the allocator hands back warm, which shows
// the recorder's own cost.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "harness.h"
#include "vorxNG/apiNG"

namespace {

constexpr int kVars = 64;

struct Chain {
  std::vector<double> v = std::vector<double>(kVars);
  void reset()
  {
    for (int i = 0; i < kVars; ++i) v[size_t(i)] = 1.0 + 1e-9 * i;
  }
  template <bool Record>
  void run(long steps)
  {
    for (long i = 0; i < steps; ++i) {
      double& a = v[size_t(i % kVars)];
      const double& b = v[size_t((i * 7 + 3) % kVars)];
      if (i & 1) {
        if (Record) CVORXNG_Mtt(&a, &b, &a);
        a = a * b;
      } else {
        if (Record) CVORXNG_Att(&a, &b, &a);
        a = a + b;
      }
      if (i % 5 == 0) {
        if (Record) CVORXNG_Mtc(&a, &a, 0.5);
        a = a * 0.5;
      }
    }
  }
  double sum() const
  {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
};

long opsIn(long steps) { return steps + (steps + 4) / 5; }

}  // namespace

int main(int argc, char** argv)
{
  long longSteps =
      bench::stepsFromArgs(argc, argv, 10000000, "recording a chain of adds and multiplies");
  long shortSteps = 100000;
  int shortRecordings = 100;
  // Freed memory stays with the process, so short recordings reuse it.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);

  Chain c;
  uint64_t entries = 0;
  double plainLong = bench::timePlain(c, longSteps, 1, 3);
  double recLong = bench::timeRecorded(c, longSteps, 1, 1, &entries);
  double plainShort = bench::timePlain(c, shortSteps, shortRecordings, 3);
  double recShort = bench::timeRecorded(c, shortSteps, shortRecordings, 3, &entries);

  double opsLong = double(opsIn(longSteps));
  double opsShort = double(opsIn(shortSteps)) * shortRecordings;
  std::printf("recording a chain of mixed adds and multiplies on client doubles\n");
  std::printf("  one recording, %.0f ops, fresh memory : %7.2f ns/op  (plain %5.2f ns/op, ratio %.0f)\n",
              opsLong, 1e9 * recLong / opsLong, 1e9 * plainLong / opsLong, recLong / plainLong);
  std::printf("  %d recordings of %.0f ops, warm memory : %7.2f ns/op  (plain %5.2f ns/op, ratio %.0f)\n",
              shortRecordings, double(opsIn(shortSteps)), 1e9 * recShort / opsShort,
              1e9 * plainShort / opsShort, recShort / plainShort);
  return 0;
}
