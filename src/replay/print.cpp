// Print marks at replay: the process-wide switch and handler, and the
// default handler that writes one line per event to standard error.
#include <cstdio>

#include "replay/replay.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {
uint8_t printSwitch = 1;
CVORXNG_PrintHandlerFn installedHandler = defaultPrintHandler;
}  // namespace

bool printEnabled() { return __atomic_load_n(&printSwitch, __ATOMIC_RELAXED) != 0; }

CVORXNG_PrintHandlerFn printHandler()
{
  return __atomic_load_n(&installedHandler, __ATOMIC_RELAXED);
}

void defaultPrintHandler(const CVORXNG_PrintEvent* ev)
{
  const char* name = ev->label ? ev->label : "v[?]";
  const char* file = "?";
  const char* function = "?";
  unsigned line = 0;
  if (ev->location) {
    if (ev->location->file) file = ev->location->file;
    if (ev->location->function) function = ev->location->function;
    line = ev->location->line;
  }
  if (ev->kind == 0) {
    std::fprintf(stderr, "[fwd] %s = %.9g  at %s:%u %s  op@%llu\n", name, ev->value, file, line,
                 function, static_cast<unsigned long long>(ev->opPosition));
  } else {
    std::fprintf(stderr, "[adj] adj[%s] += %.9g -> %.9g  (op at %s:%u  op@%llu)\n", name,
                 ev->increment, ev->value, file, line,
                 static_cast<unsigned long long>(ev->opPosition));
  }
}

}  // namespace vorxNG

extern "C" {

CVORXNG_API void CVORXNG_Ctl_SetPrintHandler(CVORXNG_PrintHandlerFn handler)
{
  __atomic_store_n(&vorxNG::installedHandler, handler ? handler : vorxNG::defaultPrintHandler,
                   __ATOMIC_RELAXED);
}

CVORXNG_API void CVORXNG_Ctl_SetPrintEnabled(int32_t enabled)
{
  __atomic_store_n(&vorxNG::printSwitch, uint8_t(enabled != 0), __ATOMIC_RELAXED);
}

}  // extern "C"
