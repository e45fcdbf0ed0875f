// The growing text buffer of the source processors and the cache that binds
// bank pointers to the pointer variables g0-g7 of a kernel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorxNG {
namespace processor {

// A buffer that cannot grow reports the allocation failure (thread error 1),
// keeps failed set and ignores further text; take then hands over nothing,
// so the kernel it was to hold is refused.
struct TextBuffer {
  char* data;
  size_t length;
  size_t capacity;
  uint8_t failed;

  void init();
  void destroy();
  void clear();
  void append(const char* text, size_t n);
  void appendText(const char* text);
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Hands the text over (the buffer is left empty); null when empty.
  char* take(size_t* length);
};

// A processor's body buffer on the heap, initialised; without memory the
// failure is reported and the processor's own `spare`, marked failed, is
// used instead. deleteTextBuffer frees the text and a heap buffer.
TextBuffer* newTextBuffer(TextBuffer* spare);
void deleteTextBuffer(TextBuffer* buffer, TextBuffer* spare);

// Least-recently-used binding of (kind 0 = v or 1 = d, bank) keys to N
// registers. acquire returns the register, with bit 32 set when the binding
// is fresh (the caller emits the pointer load).
template <int N>
struct BankPointerCache {
  uint32_t key[N];
  uint64_t stamp[N];
  uint64_t clock;
  uint32_t usedMask;

  void reset()
  {
    for (int i = 0; i < N; ++i) {
      key[i] = ~0u;
      stamp[i] = 0;
    }
    clock = 0;
    usedMask = 0;
  }
  uint64_t acquire(int kind, uint32_t bank)
  {
    uint32_t k = uint32_t(kind) * 64 + bank;
    ++clock;
    for (int i = 0; i < N; ++i)
      if (key[i] == k) {
        stamp[i] = clock;
        return uint64_t(i);
      }
    int pick = -1;
    for (int i = 0; i < N && pick < 0; ++i)
      if (key[i] == ~0u) pick = i;
    if (pick < 0) {
      pick = 0;
      for (int i = 1; i < N; ++i)
        if (stamp[i] < stamp[pick]) pick = i;
    }
    key[pick] = k;
    stamp[pick] = clock;
    usedMask |= 1u << pick;
    return uint64_t(pick) | (uint64_t(1) << 32);
  }
};

}  // namespace processor
}  // namespace vorxNG
