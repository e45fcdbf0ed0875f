// A bounds-checked read cursor over bytes that came from outside: every read
// first compares its width with what remains, so no count or length taken
// from the bytes can move the cursor past the end.
#pragma once
#include <cstdint>
#include <cstring>

namespace vorxNG {

struct StreamIn {
  const uint8_t* p;
  uint64_t length;
  uint64_t at = 0;

  uint64_t left() const { return length - at; }
  bool has(uint64_t n) const { return n <= left(); }
  bool take(void* out, uint64_t n)
  {
    if (!has(n)) return false;
    if (n) std::memcpy(out, p + at, n);
    at += n;
    return true;
  }
  bool u32(uint32_t* v) { return take(v, 4); }
  bool u64(uint64_t* v) { return take(v, 8); }
  bool skip(uint64_t n)
  {
    if (!has(n)) return false;
    at += n;
    return true;
  }
  // Zero fill to 8, measured from the payload start.
  bool fill() { return skip((8 - (at & 7)) & 7); }
  // n items of w bytes fit in what remains (no multiplication overflow).
  bool fits(uint64_t n, uint64_t w) const { return n <= left() / w; }
  bool done() const { return at == length; }
};

}  // namespace vorxNG
