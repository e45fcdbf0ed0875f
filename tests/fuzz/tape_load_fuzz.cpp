// libFuzzer entry: any byte string is handed to the stream reader; a tape it
// accepts is saved and loaded again, replayed forward and in reverse on
// every workspace kind, block-replayed, analysed and reported (exercise.h).
#include "fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CVORXNG_Tape* t = CVORXNG_Ctl_TapeLoadBytes(data, size);
  CVORXNG_Ctl_ClearError();
  if (!t) return 0;
  fuzzing::exercise(t);
  CVORXNG_Ctl_FreeTape(t);
  return 0;
}
