// Publication of recording threads' address maps for an outside debugger.
#pragma once
#include <cstdint>

#include "vorxNG/apiNG"

namespace vorxNG {

class Recorder;

constexpr uint32_t kDbgPtrMapSlotCount = 64;

// Static storage of the entries; a slot is claimed on a thread's first
// recording and kept by that thread for the life of the process.
extern CVORXNG_DbgPtrMapEntry dbgPtrMapSlots[kDbgPtrMapSlotCount];
extern uint32_t dbgPtrMapClaimed;  // atomic: claimed slots, 0 to 64
extern int32_t dbgPtrMapSlotless;  // recording threads without a slot

// Called by a start once the recorder exists, and by a stop before the
// recorder is freed.
void registerDebuggerMap(Recorder* recorder);
void unregisterDebuggerMap();

}  // namespace vorxNG
