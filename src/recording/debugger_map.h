// Publication of recording threads' address maps for an outside debugger.
#pragma once

namespace vorxNG {

class Recorder;

void registerDebuggerMap(Recorder* recorder);
void unregisterDebuggerMap();

}  // namespace vorxNG
