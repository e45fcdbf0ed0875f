// Recording speed of a mixed workload on client doubles: log, exp, sqrt, a
// comparison into a client bool and a select on it, with constants, recorded
// through the C interface against the same code on plain doubles, in one
// run. Prints ns per recorded operation and the ratio to plain code.
//
// As in bench_recording: one long recording (fresh tape memory), and many
// short ones whose memory the allocator hands back warm.
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chains.h"
#include "harness.h"
#include "pin.h"
#include "vorxNG/apiNG"

using bench::Mixed;
using bench::kOpsPerStep;

int main(int argc, char** argv)
{
  bench::stayOnThisCore();
  long longSteps = bench::stepsFromArgs(argc, argv, 2000000,
                                         "recording math, comparisons and selects");
  long shortSteps = 20000;
  int shortRecordings = 100;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);

  Mixed m;
  uint64_t entries = 0;
  double plainLong = bench::timePlain(m, longSteps, 1, 3);
  double recLong = bench::timeRecorded(m, longSteps, 1, 1, &entries);
  uint64_t longEntries = entries;
  double plainShort = bench::timePlain(m, shortSteps, shortRecordings, 3);
  double recShort = bench::timeRecorded(m, shortSteps, shortRecordings, 3, &entries);

  double opsLong = double(longSteps * kOpsPerStep);
  double opsShort = double(shortSteps * kOpsPerStep) * shortRecordings;
  std::printf("recording a mixed workload (log, exp, sqrt, compare, select) on client doubles\n");
  std::printf("  one recording, %.0f ops (%llu entries), fresh memory : %7.2f ns/op  "
              "(plain %5.2f ns/op, ratio %.1f)\n",
              opsLong, static_cast<unsigned long long>(longEntries), 1e9 * recLong / opsLong,
              1e9 * plainLong / opsLong, recLong / plainLong);
  std::printf("  %d recordings of %.0f ops, warm memory : %7.2f ns/op  (plain %5.2f ns/op, "
              "ratio %.1f)\n",
              shortRecordings, double(shortSteps * kOpsPerStep), 1e9 * recShort / opsShort,
              1e9 * plainShort / opsShort, recShort / plainShort);
  return 0;
}
