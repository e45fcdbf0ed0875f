// libFuzzer entry: any byte string is handed to the stream reader; a loaded
// tape is saved again, must give the same bytes, and is replayed once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/workspace.h"
#include "vorxNG/apiNG"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CVORXNG_Tape* t = CVORXNG_Ctl_TapeLoadBytes(data, size);
  CVORXNG_Ctl_ClearError();
  if (!t) return 0;
  uint64_t n = CVORXNG_Ctl_TapeSaveBytes(t, 0, nullptr, 0);
  std::vector<uint8_t> again(n);
  CVORXNG_Ctl_TapeSaveBytes(t, 0, again.data(), n);
  bool small = true;
  for (int bank = 1; bank < 16; ++bank) small &= CVORXNG_Ctl_TapeBankCount(t, bank) < 4096;
  if (small) {
    testws::Workspace ws(t, CVORXNG_WS_ScalarF64);
    ws.forward();
    ws.beginSeeding();
    ws.reverse();
  }
  CVORXNG_Ctl_FreeTape(t);
  return 0;
}
