#include "recording/flag_registry.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

// Static storage with constant initialisation only: the registry must be
// usable from the first static initialiser of the library, and it is torn
// down by its own exit handler rather than by a static destructor.
struct Registry {
  unsigned char** flags;
  uint64_t size;
  uint64_t capacity;
  uint8_t failed;
  pthread_mutex_t mutex;
  int32_t recordingThreads;
  uint8_t created;
  // The registered flags as runs of adjacent bytes (the library's own flags
  // share one section), built at the first switch after the list changed.
  // A switch then stores whole runs instead of walking one pointer per
  // flag; a list of more runs than kRuns is walked (runCount 0).
  static constexpr uint32_t kRuns = 8;
  struct Run {
    unsigned char* first;
    uint64_t count;
  } runs[kRuns];
  uint32_t runCount;
  uint8_t runsBuilt;
};

Registry registry;

void destroyRegistry()
{
  pthread_mutex_destroy(&registry.mutex);
  memFree(registry.flags);
  registry.flags = nullptr;
  registry.size = registry.capacity = 0;
  registry.runsBuilt = 0;
}

void ensureCreated()
{
  if (registry.created & 1) return;
  registry.flags = nullptr;
  registry.size = 0;
  registry.capacity = 0;
  registry.failed = 0;
  pthread_mutex_init(&registry.mutex, nullptr);
  registry.recordingThreads = 0;
  std::atexit(destroyRegistry);
  registry.created = 1;
}

void buildRuns()
{
  registry.runsBuilt = 1;
  uint32_t n = 0;
  for (uint64_t i = 0; i < registry.size; ++i) {
    unsigned char* p = registry.flags[i];
    if (n) {
      Registry::Run& r = registry.runs[n - 1];
      if (p == r.first + r.count || p + 1 == r.first) {
        if (p < r.first) r.first = p;
        ++r.count;
        continue;
      }
    }
    if (n == Registry::kRuns) {
      registry.runCount = 0;
      return;
    }
    registry.runs[n++] = Registry::Run{p, 1};
  }
  registry.runCount = n;
}

void storeAll(unsigned char value)
{
  if (!registry.runsBuilt) buildRuns();
  if (registry.runCount) {
    for (uint32_t k = 0; k < registry.runCount; ++k)
      std::memset(registry.runs[k].first, value, registry.runs[k].count);
    return;
  }
  for (uint64_t i = 0; i < registry.size; ++i) *registry.flags[i] = value;
}

}  // namespace

void RecordingFlagRegistry::raiseCount()
{
  ensureCreated();
  pthread_mutex_lock(&registry.mutex);
  int32_t old = registry.recordingThreads;
  registry.recordingThreads = old + 1;
  if (old == 0) storeAll(1);
  pthread_mutex_unlock(&registry.mutex);
}

void RecordingFlagRegistry::lowerCount()
{
  ensureCreated();
  pthread_mutex_lock(&registry.mutex);
  if (--registry.recordingThreads == 0) storeAll(0);
  pthread_mutex_unlock(&registry.mutex);
}

}  // namespace vorxNG

using vorxNG::registry;

extern "C" CVORXNG_API void CVORXNG_Ctl_RegisterRecordingFlag(unsigned char* flag)
{
  // A null address would be written through at the next recording start.
  if (!flag) return;
  vorxNG::ensureCreated();
  bool growthFailed = false;
  pthread_mutex_lock(&registry.mutex);
  if (registry.size == registry.capacity && !registry.failed) {
    uint64_t cap = registry.capacity ? registry.capacity * 2 : 4;
    void* grown = vorxNG::memRealloc(registry.flags, cap * sizeof(unsigned char*));
    if (grown) {
      registry.flags = static_cast<unsigned char**>(grown);
      registry.capacity = cap;
    } else {
      registry.failed = 1;
      growthFailed = true;
    }
  }
  if (!registry.failed && registry.size < registry.capacity) registry.flags[registry.size++] = flag;
  registry.runsBuilt = 0;
  *flag = registry.recordingThreads > 0 ? 1 : 0;
  pthread_mutex_unlock(&registry.mutex);
  // The abort takes the registry mutex itself, so it runs after the unlock.
  if (growthFailed) vorxNG::abortRecording();
}

extern "C" CVORXNG_API void CVORXNG_Ctl_UnregisterRecordingFlag(unsigned char* flag)
{
  vorxNG::ensureCreated();
  pthread_mutex_lock(&registry.mutex);
  for (uint64_t i = 0; i < registry.size; ++i) {
    if (registry.flags[i] != flag) continue;
    std::memmove(registry.flags + i, registry.flags + i + 1,
                 (registry.size - i - 1) * sizeof(unsigned char*));
    --registry.size;
    registry.runsBuilt = 0;
    break;
  }
  pthread_mutex_unlock(&registry.mutex);
}
