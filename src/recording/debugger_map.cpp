#include "recording/debugger_map.h"

#include "recording/recorder.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void registerDebuggerMap(Recorder*) {}
void unregisterDebuggerMap() {}

}  // namespace vorxNG
