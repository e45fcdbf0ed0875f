// Active-to-passive conversion events.
#pragma once
#include <cstdint>

namespace vorxNG {

// Records the event on the thread's recording (when it has a site text) and
// runs the thread's handler; breaks into the debugger when asked to.
void reportPassive(uint32_t kind, const char* text, uint64_t line, uint64_t col);
void reportStaleHandle();

}  // namespace vorxNG
