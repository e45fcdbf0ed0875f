// A recording opened for one test and the sealed tape it leaves, read back
// through the exported interface only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vorxNG/apiNG"

namespace vorxtest {

inline uint64_t bankOf(uint64_t w) { return w & 15; }

inline uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

struct Recording {
  CVORXNG_Tape* tape = nullptr;

  // switches: the switch-class mask; tracing: source tracing on.
  explicit Recording(uint64_t switches = 0, bool tracing = false)
  {
    CVORXNG_Ctl_ClearError();
    CVORXNG_Ctl_ClearPassiveWarnings();
    CVORXNG_RecordingOption options[2] = {{CVORXNG_RecOpt_RegisterSwitches, switches},
                                          {CVORXNG_RecOpt_SourceTracing, tracing ? 1u : 0u}};
    CVORXNG_Ctl_StartRecordingWithOptions(options, 2);
  }
  ~Recording()
  {
    CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    CVORXNG_Ctl_FreeTape(tape);
    CVORXNG_Ctl_ClearError();
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Seals the recording; the tape stays with this object.
  CVORXNG_Tape* stop()
  {
    tape = CVORXNG_Ctl_StopRecording();
    return tape;
  }

  std::vector<CVORXNG_TapeEntryInfo> entries() const
  {
    std::vector<CVORXNG_TapeEntryInfo> out;
    CVORXNG_TapeEntryInfo e;
    for (uint64_t i = 0; CVORXNG_Ctl_TapeGetEntry(tape, i, &e); ++i) out.push_back(e);
    return out;
  }

  // The 8 bytes of the pool constant an operand word names (bank 0).
  uint64_t constantBits(uint64_t word) const
  {
    EXPECT_EQ(bankOf(word), 0u) << "not a constant operand";
    EXPECT_LT(word >> 4, CVORXNG_Ctl_TapeConstantsCount(tape));
    return CVORXNG_Ctl_TapeConstantsData(tape)[word >> 4];
  }
  double constant(uint64_t word) const
  {
    uint64_t b = constantBits(word);
    double v;
    std::memcpy(&v, &b, 8);
    return v;
  }

  std::vector<CVORXNG_CmpSwitch> switches() const
  {
    std::vector<CVORXNG_CmpSwitch> out(CVORXNG_Ctl_TapeCmpSwitchCount(tape));
    for (uint64_t i = 0; i < out.size(); ++i) CVORXNG_Ctl_TapeCmpSwitchAt(tape, i, &out[i]);
    return out;
  }
};

// The slot word bound at an address of the open recording.
inline uint64_t slotAt(const void* addr) { return CVORXNG_Ctl_GetVarIdx(addr); }

}  // namespace vorxtest
