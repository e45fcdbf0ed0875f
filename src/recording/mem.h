// Allocation for the core. Every heap block and every mapped page of the
// recording side goes through these functions, so that a test can make one
// chosen allocation fail and watch the failure path do its job.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorxNG {

void* memAlloc(size_t bytes);
void* memCalloc(size_t count, size_t bytes);
void* memRealloc(void* p, size_t bytes);
void memFree(void* p);
// A large block (op chunks): aligned and advised for huge pages, so that
// filling it costs few page faults. Freed with memFree.
void* memAllocLarge(size_t bytes);

// Private anonymous read-write mapping; null on failure.
void* memMap(size_t bytes);
void memUnmap(void* p, size_t bytes);

// True when the armed test failure fires for this allocation.
bool memInjectedFailure();

}  // namespace vorxNG
