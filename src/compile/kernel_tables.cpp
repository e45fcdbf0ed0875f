#include "compile/kernel_tables.h"

#include <cstdlib>

#include "recording/mem.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

void freeForwardKernelTable(void* table) { memFree(table); }
void freeReverseKernelTable(void* table) { memFree(table); }

namespace processor {

namespace {
int fastConstDivCache = -1;
}

int fastConstDivEnabled()
{
  int v = __atomic_load_n(&fastConstDivCache, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  const char* s = std::getenv("VORXNG_FAST_CONST_DIV");
  v = (s && s[0] == '1') ? 1 : 0;
  __atomic_store_n(&fastConstDivCache, v, __ATOMIC_RELAXED);
  return v;
}

}  // namespace processor
}  // namespace vorxNG
