// The raw tables a client copies out of a sealed tape to rebuild it later
// (CVORXNG_Ctl_TapeFromBytes), and a flat byte form of them: the inputs of
// the raw-table rebuild's fuzzer, whose seeds the stream tests write.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "vorxNG/apiNG"

namespace testraw {

// Everything a client keeps of a tape to rebuild it later. Frozen planes get
// spare room so that a test may lengthen them without reading past them.
struct RawTables {
  std::vector<uint8_t> ops;
  std::vector<uint64_t> constants;
  uint64_t bankCounts[16] = {};
  std::vector<uint64_t> used;
  std::vector<uint64_t> outputs;
  std::vector<double> frozen[16];
  uint64_t frozenLengths[16] = {};
  static constexpr uint64_t kFrozenSpare = 4;

  static RawTables copyOut(const CVORXNG_Tape* t)
  {
    RawTables raw;
    raw.ops.resize(CVORXNG_Ctl_TapeCopyBytes(t, nullptr, 0));
    CVORXNG_Ctl_TapeCopyBytes(t, raw.ops.data(), raw.ops.size());
    const uint64_t* pool = CVORXNG_Ctl_TapeConstantsData(t);
    raw.constants.assign(pool, pool + CVORXNG_Ctl_TapeConstantsCount(t));
    for (uint64_t b = 0; b < 16; ++b) {
      raw.bankCounts[b] = CVORXNG_Ctl_TapeBankCount(t, b);
      for (uint64_t i = 1; i <= raw.bankCounts[b]; ++i)
        if (CVORXNG_Ctl_TapeIsReserved(t, (i << 4) | b)) raw.used.push_back((i << 4) | b);
      uint64_t n = CVORXNG_Ctl_TapeFrozenValueCount(t, b);
      const double* plane = CVORXNG_Ctl_TapeFrozenValuePlane(t, b);
      raw.frozen[b].assign(n + kFrozenSpare, 0.0);
      if (n) std::memcpy(raw.frozen[b].data(), plane, n * sizeof(double));
      raw.frozenLengths[b] = n;
    }
    for (uint64_t i = 0; i < CVORXNG_Ctl_TapeOutputCount(t); ++i)
      raw.outputs.push_back(CVORXNG_Ctl_TapeOutputAt(t, i));
    return raw;
  }

  CVORXNG_Tape* rebuild(int32_t ir = 20, uint64_t opsLength = ~uint64_t(0)) const
  {
    const double* planes[16];
    for (int b = 0; b < 16; ++b) planes[b] = frozenLengths[b] ? frozen[b].data() : nullptr;
    return CVORXNG_Ctl_TapeFromBytes(ops.data(), opsLength == ~uint64_t(0) ? ops.size() : opsLength,
                                     constants.data(), constants.size(), bankCounts, used.data(),
                                     used.size(), outputs.data(), outputs.size(), planes,
                                     frozenLengths, ir);
  }

  // Entry i's field words.
  void setEntry(uint64_t i, uint8_t op, uint64_t r, uint64_t a, uint64_t b)
  {
    uint64_t w0 = uint64_t(op) | (r << 8) | (a << 48), w1 = (a >> 16) | (b << 24);
    std::memcpy(&ops[16 * i], &w0, 8);
    std::memcpy(&ops[16 * i + 8], &w1, 8);
  }
};

// The byte form: u64 entry count, constant count, used count and output
// count, 16 bank counts, 16 frozen lengths, then the op bytes, the
// constants, the used words, the output words and the frozen values.
inline std::vector<uint8_t> encode(const RawTables& t)
{
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const uint64_t head[4] = {t.ops.size() / 16, t.constants.size(), t.used.size(),
                            t.outputs.size()};
  put(head, sizeof head);
  put(t.bankCounts, sizeof t.bankCounts);
  put(t.frozenLengths, sizeof t.frozenLengths);
  put(t.ops.data(), t.ops.size() / 16 * 16);
  put(t.constants.data(), 8 * t.constants.size());
  put(t.used.data(), 8 * t.used.size());
  put(t.outputs.data(), 8 * t.outputs.size());
  for (int b = 0; b < 16; ++b) put(t.frozen[b].data(), 8 * t.frozenLengths[b]);
  return out;
}

// False when the bytes are not a whole byte form. Frozen planes get no spare
// room here, so a rebuild reading past a length reads past the plane.
inline bool decode(const uint8_t* p, uint64_t n, RawTables* t)
{
  uint64_t at = 0;
  auto take = [&](void* out, uint64_t count, uint64_t width) {
    if (count > (n - at) / width) return false;
    if (count) std::memcpy(out, p + at, count * width);
    at += count * width;
    return true;
  };
  uint64_t head[4];
  if (!take(head, 4, 8) || !take(t->bankCounts, 16, 8) || !take(t->frozenLengths, 16, 8))
    return false;
  for (uint64_t c : head)
    if (c > n) return false;
  t->ops.resize(16 * head[0]);
  t->constants.resize(head[1]);
  t->used.resize(head[2]);
  t->outputs.resize(head[3]);
  if (!take(t->ops.data(), head[0], 16) || !take(t->constants.data(), head[1], 8) ||
      !take(t->used.data(), head[2], 8) || !take(t->outputs.data(), head[3], 8))
    return false;
  for (int b = 0; b < 16; ++b) {
    if (t->frozenLengths[b] > n) return false;
    t->frozen[b].assign(t->frozenLengths[b], 0.0);
    if (!take(t->frozen[b].data(), t->frozenLengths[b], 8)) return false;
  }
  return at == n;
}

}  // namespace testraw
