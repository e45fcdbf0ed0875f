// GrowableArray: the one container of the core. It never throws: when its
// storage cannot grow it marks itself failed for good, keeps what it holds and
// fails the calling thread's recording, after which appends are dropped.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "recording/mem.h"
#include "recording/thread_state.h"

namespace vorxNG {

template <typename T>
struct GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "elements are copied bytewise");

  T* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
  uint8_t failed = 0;
  // The capacity the empty array grows to first is 2^firstLog2 elements (at
  // least 4): an array of a tape made per call starts as large as the same
  // array of the thread's last recording instead of doubling up to it.
  // Stays with the array object; moves do not carry it.
  uint8_t firstLog2 = 0;

  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  GrowableArray(GrowableArray&& o) noexcept
      : data(o.data), size(o.size), capacity(o.capacity), failed(o.failed)
  {
    o.data = nullptr;
    o.size = o.capacity = 0;
    o.failed = 0;
  }
  GrowableArray& operator=(GrowableArray&& o) noexcept
  {
    if (this != &o) {
      memFree(data);
      data = o.data;
      size = o.size;
      capacity = o.capacity;
      failed = o.failed;
      o.data = nullptr;
      o.size = o.capacity = 0;
      o.failed = 0;
    }
    return *this;
  }
  ~GrowableArray()
  {
    if (data) memFree(data);
  }

  // Frees the storage and leaves the array empty (and not failed).
  void release()
  {
    if (data) memFree(data);
    data = nullptr;
    size = capacity = 0;
    failed = 0;
  }

  bool empty() const { return size == 0; }
  T& operator[](uint64_t i) { return data[i]; }
  const T& operator[](uint64_t i) const { return data[i]; }
  T& back() { return data[size - 1]; }

  // Exactly n elements of capacity (never shrinks).
  void reserve(uint64_t n)
  {
    if (failed || capacity >= n) return;
    if (n > UINT64_MAX / sizeof(T)) {
      fail();
      return;
    }
    // realloc keeps the old block intact on failure, and lets large arrays
    // grow by remapping instead of copying.
    T* grown = static_cast<T*>(memRealloc(data, n * sizeof(T)));
    if (!grown) {
      fail();
      return;
    }
    data = grown;
    capacity = n;
  }

  // The capacity, from the current one (or 4) doubled until it holds n.
  void reserveDoubling(uint64_t n)
  {
    if (failed || capacity >= n) return;
    uint64_t cap = capacity ? capacity : firstCapacity();
    while (cap < n) {
      if (cap > UINT64_MAX / 2) {
        fail();
        return;
      }
      cap *= 2;
    }
    reserve(cap);
  }

  // Gives back the capacity beyond the length; keeps it when that fails.
  void trim()
  {
    if (failed || size == 0 || capacity <= size) return;
    T* shrunk = static_cast<T*>(memRealloc(data, size * sizeof(T)));
    if (!shrunk) return;
    data = shrunk;
    capacity = size;
  }

  // trim, keeping the capacity for n elements where n is past the length.
  void trimTo(uint64_t n)
  {
    if (n < size) n = size;
    if (failed || n == 0 || capacity <= n) return;
    T* shrunk = static_cast<T*>(memRealloc(data, n * sizeof(T)));
    if (!shrunk) return;
    data = shrunk;
    capacity = n;
  }

  __attribute__((always_inline)) void push(const T& v)
  {
    if (__builtin_expect(size == capacity, 0)) {
      pushGrowing(v);
      return;
    }
    data[size++] = v;
  }
  // push when the array is full: the capacity doubles (from 4) first. The
  // element comes by value, so that the inline push keeps it in a register.
  __attribute__((noinline)) void pushGrowing(T v)
  {
    reserve(capacity ? capacity * 2 : firstCapacity());
    if (failed || size == capacity) return;
    data[size++] = v;
  }

  // Sets the length; growth fills the new elements with `fill`.
  void resize(uint64_t n, const T& fill)
  {
    if (n <= size) {
      size = n;
      return;
    }
    reserveDoubling(n);
    if (failed || capacity < n) return;
    for (uint64_t i = size; i < n; ++i) data[i] = fill;
    size = n;
  }

  // Resize whose new elements are zero bytes.
  void resizeZeroed(uint64_t n)
  {
    if (n <= size) {
      size = n;
      return;
    }
    reserveDoubling(n);
    if (failed || capacity < n) return;
    std::memset(static_cast<void*>(data + size), 0, (n - size) * sizeof(T));
    size = n;
  }

  uint64_t firstCapacity() const { return firstLog2 > 2 ? uint64_t(1) << firstLog2 : 4; }

  // The firstLog2 that makes an empty array grow at once to the capacity
  // holding n elements, within `bytes` of storage.
  static uint8_t firstLog2For(uint64_t n, uint64_t bytes)
  {
    const uint64_t most = bytes / sizeof(T);
    if (n <= 4 || most < 8) return 2;
    const int up = 64 - __builtin_clzll(n - 1);     // 2^up >= n
    const int down = 63 - __builtin_clzll(most);    // 2^down <= most
    return uint8_t(up < down ? up : down);
  }

  void removeAt(uint64_t i)
  {
    std::memmove(static_cast<void*>(data + i), data + i + 1, (size - i - 1) * sizeof(T));
    --size;
  }

 private:
  void fail()
  {
    failed = 1;
    abortRecording();
  }
};

}  // namespace vorxNG
