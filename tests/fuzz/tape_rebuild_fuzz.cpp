// libFuzzer entry: the input is the byte form of a client's raw tables
// (support/raw_tables.h); tables the raw-table rebuild accepts give a tape
// that is exercised like a loaded one (exercise.h).
#include "fuzz/exercise.h"
#include "support/raw_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  testraw::RawTables raw;
  if (!testraw::decode(data, size, &raw)) return 0;
  CVORXNG_Tape* t = raw.rebuild();
  CVORXNG_Ctl_ClearError();
  if (!t) return 0;
  fuzzing::exercise(t);
  CVORXNG_Ctl_FreeTape(t);
  return 0;
}
