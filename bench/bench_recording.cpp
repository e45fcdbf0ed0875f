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

#include "chains.h"
#include "harness.h"
#include "pin.h"
#include "vorxNG/apiNG"

using bench::Chain;
using bench::opsIn;

int main(int argc, char** argv)
{
  bench::stayOnThisCore();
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
