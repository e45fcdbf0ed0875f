// Allocation for the core. Every heap block and every mapped page of the
// recording side goes through these functions, so that a test can make one
// chosen allocation fail and watch the failure path do its job.
#pragma once
#include <pthread.h>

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

// Per-thread memory released when its thread ends. A C++ thread-local with
// a destructor does not serve: its first use registers the destructor with
// an allocation whose failure ends the process. The state lives in
// trivially destructible thread-locals instead, and a hook names the
// function that frees the calling thread's state; armThreadEnd makes the
// function run when the calling thread ends (through a POSIX thread key, made
// at the hook's first use) and returns false when that cannot be arranged
// (no key, or no memory for the thread's key slot): the caller then keeps
// nothing for the thread. The main thread's state is left to the end of the
// process, as thread keys are not run for it.
struct ThreadEndHook {
  void (*release)();
  uint32_t state;  // 0 no key yet, 1 key made, 2 no key to be had
  pthread_key_t key;
  ~ThreadEndHook();
};
bool armThreadEnd(ThreadEndHook& hook);

// True when the armed test failure fires for this allocation.
bool memInjectedFailure();
// True while a test failure is armed on the thread (nothing is counted).
bool memFailureArmed();

}  // namespace vorxNG
