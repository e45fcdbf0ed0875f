// The bit pattern of a double or a float, as the code generators write
// immediates and constants.
#pragma once
#include <cstdint>
#include <cstring>

namespace vorxNG {

inline uint64_t bitsOf(double v)
{
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return u;
}

inline uint32_t bitsOf(float v)
{
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

}  // namespace vorxNG
