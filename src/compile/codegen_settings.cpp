#include "compile/codegen_settings.h"

#include <cstdlib>

#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

int32_t transcRegEmuCache = -1;
int32_t divlessCache = -1;
int32_t fastConstDivCache = -1;

thread_local uint64_t divSlots[3] = {0, 0, 0};
thread_local bool reverseCostEstimateOff = false;

// Two threads reading an unread switch at once both consult the environment
// and store the same value.
int readSwitch(int32_t* cache, const char* name)
{
  int32_t v = __atomic_load_n(cache, __ATOMIC_RELAXED);
  if (v >= 0) return v != 0;
  const char* s = std::getenv(name);
  v = (s && s[0] == '1') ? 1 : 0;
  __atomic_store_n(cache, v, __ATOMIC_RELAXED);
  return v;
}

}  // namespace

int transcRegEmuEnabled() { return readSwitch(&transcRegEmuCache, "VORXNG_TRANSC_REG_EMU"); }
int divlessEnabled() { return readSwitch(&divlessCache, "VORXNG_DIVLESS"); }
int fastConstDivEnabled() { return readSwitch(&fastConstDivCache, "VORXNG_FAST_CONST_DIV"); }
void setTranscRegEmu(int32_t value) { __atomic_store_n(&transcRegEmuCache, value, __ATOMIC_RELAXED); }
void setDivless(int32_t value) { __atomic_store_n(&divlessCache, value, __ATOMIC_RELAXED); }
void setFastConstDiv(int32_t value) { __atomic_store_n(&fastConstDivCache, value, __ATOMIC_RELAXED); }
void setReverseCostEstimate(bool on) { reverseCostEstimateOff = !on; }
bool reverseCostEstimateOn() { return !reverseCostEstimateOff; }

void setDivRoutineSlots(uint64_t constBase, uint64_t scratchRow, uint64_t spillRow)
{
  divSlots[0] = constBase;
  divSlots[1] = scratchRow;
  divSlots[2] = spillRow;
}
uint64_t divConstSlotBase() { return divSlots[0]; }
uint64_t divScratchRowBase() { return divSlots[1]; }
uint64_t divSpillRowBase() { return divSlots[2]; }

void setDivRoutineSlotsForKind(uint8_t kind)
{
  if (kind == 20) setDivRoutineSlots(5953, 58, 79);
  else setDivRoutineSlots(5953, 232, 253);
}

const TranscRoutineBases kRoutineBases = {1, 81, 181, 373, 473, 1249, 5413, 5713, 5609, 5953, 8};
const TranscRoutineBases9 kRoutineBases9 = {1, 81, 181, 373, 473, 5413, 5713, 5609, 1249};

}  // namespace processor
}  // namespace vorxNG
