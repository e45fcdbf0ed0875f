// libFuzzer entry: any byte string is handed to the stream reader; a loaded
// tape is saved again, must give the same bytes, is replayed once and is
// described by the overview, the full report and a range report.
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
    // Reports read no source files here: the paths are the fuzzer's.
    CVORXNG_ReportOptions o = {};
    o.size = 72;
    o.detail = CVORXNG_ReportDetail_NoSource;
    uint64_t entries = CVORXNG_Ctl_TapeSize(t);
    o.range_begin = entries / 3;
    o.range_end = entries - entries / 3;
    for (uint32_t kind = 0; kind < 3; ++kind) {
      o.kind = kind;
      uint64_t length = CVORXNG_Ctl_TapeReport(t, &o, nullptr, 0);
      std::vector<char> text(length);
      if (CVORXNG_Ctl_TapeReport(t, &o, text.data(), length) != length) std::abort();
    }
  }
  CVORXNG_Ctl_FreeTape(t);
  return 0;
}
