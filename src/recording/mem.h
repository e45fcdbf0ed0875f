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
// A large block (op chunks), aligned to huge pages. It is not advised for
// them: a block that receives a few entries should cost a few small pages,
// not a zeroed huge one (a block below 2 MiB is a plain heap block). Freed
// with memFree, or with memFreeLarge, which keeps it for the thread's next
// block of the same size.
void* memAllocLarge(size_t bytes);
// Gives back a block of `bytes` capacity whose first `touched` bytes were
// written; the thread may keep it for memAllocLarge.
void memFreeLarge(void* p, size_t bytes, size_t touched);
// Advises the kernel to back the huge-page-aligned interior of a range with
// huge pages, once it is known that the range will be filled.
void memAdviseHuge(void* p, size_t bytes);

// Private anonymous read-write mapping; null on failure.
void* memMap(size_t bytes);
void memUnmap(void* p, size_t bytes);

// True when the armed test failure fires for this allocation.
bool memInjectedFailure();
// True while a test failure is armed on the thread (nothing is counted).
bool memFailureArmed();

}  // namespace vorxNG
