// A replay workspace for tests, built from a sealed tape through the public
// interface only: value banks, adjoint banks and touched planes for one
// workspace kind, with accessors by slot word and lane.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "vorxNG/apiNG"

namespace testws {

inline int lanesOf(int kind)
{
  static const int lanes[8] = {1, 1, 4, 8, 8, 16, 2, 4};
  return lanes[kind];
}

// The double-precision kinds the replay engine serves.
inline const std::vector<int>& f64Kinds()
{
  static const std::vector<int> kinds = {CVORXNG_WS_ScalarF64, CVORXNG_WS_Avx2F64,
                                         CVORXNG_WS_Avx512F64, CVORXNG_WS_Arm64F64};
  return kinds;
}

// The single-precision kinds.
inline const std::vector<int>& f32Kinds()
{
  static const std::vector<int> kinds = {CVORXNG_WS_ScalarF32, CVORXNG_WS_Avx2F32,
                                         CVORXNG_WS_Avx512F32, CVORXNG_WS_Arm64F32};
  return kinds;
}

// Cells: 64 bits in the double kinds; in the single-precision kinds bank 0
// and the banks with LIVE clear keep 64-bit cells, LIVE banks and every
// adjoint hold 32-bit cells (floats, 32-bit integers).
struct Workspace {
  const CVORXNG_Tape* tape;
  int kind;
  int W;
  bool f32 = false;
  std::vector<uint8_t> vStore[16], dStore[16], planeStore[16];
  CVORXNG_BankTable v = {};
  CVORXNG_BankTable d = {};
  CVORXNG_TouchedPlanes touched = {};
  CVORXNG_ReplayStats stats = {};

  Workspace(const CVORXNG_Tape* t, int k) : tape(t), kind(k), W(lanesOf(k)), f32((k & 1) != 0)
  {
    uint64_t nc = CVORXNG_Ctl_TapeConstantsCount(t);
    vStore[0].assign(8 * (nc ? nc : 1), 0);
    if (nc) std::memcpy(vStore[0].data(), CVORXNG_Ctl_TapeConstantsData(t), 8 * nc);
    v[0] = vStore[0].data();
    for (int b = 1; b < 16; ++b) {
      if (b == 4 || b == 12) continue;  // kernel tables: no compiled kernels here
      uint64_t slots = CVORXNG_Ctl_TapeBankCount(t, b) + 1;
      bool lane = (b & 5) == 5;
      bool boolBank = (b & 11) == 9;
      vStore[b].assign((boolBank ? 1 : cellBytes(b)) * slots * (lane ? W : 1), 0);
      v[b] = vStore[b].data();
      planeStore[b].assign(slots, 0);
      touched[b] = planeStore[b].data();
      if ((b & 10) == 2) {
        dStore[b].assign(adjBytes() * slots * ((b & 4) ? W : 1), 0);
        d[b] = dStore[b].data();
      }
    }
  }

  int cellBytes(uint32_t b) const { return f32 && (b & 1) ? 4 : 8; }
  int adjBytes() const { return f32 ? 4 : 8; }
  static uint32_t bank(uint64_t w) { return uint32_t(w & 15); }
  static uint64_t slot(uint64_t w) { return w >> 4; }
  uint64_t cellIndex(uint64_t w, int lane) const
  {
    return (bank(w) & 5) == 5 ? slot(w) * W + lane : slot(w);
  }
  uint64_t adjIndex(uint64_t w, int lane) const
  {
    return (bank(w) & 4) ? slot(w) * W + lane : slot(w);
  }

  double value(uint64_t w, int lane = 0) const
  {
    if ((bank(w) & 11) == 9) return vStore[bank(w)][cellIndex(w, lane)] ? 1.0 : 0.0;
    if (cellBytes(bank(w)) == 4) {
      float f;
      std::memcpy(&f, vStore[bank(w)].data() + 4 * cellIndex(w, lane), 4);
      return f;
    }
    double x;
    std::memcpy(&x, vStore[bank(w)].data() + 8 * cellIndex(w, lane), 8);
    return x;
  }
  float floatValue(uint64_t w, int lane = 0) const { return float(value(w, lane)); }
  int64_t intValue(uint64_t w, int lane = 0) const
  {
    if (cellBytes(bank(w)) == 4) {
      int32_t i;
      std::memcpy(&i, vStore[bank(w)].data() + 4 * cellIndex(w, lane), 4);
      return i;
    }
    int64_t x;
    std::memcpy(&x, vStore[bank(w)].data() + 8 * cellIndex(w, lane), 8);
    return x;
  }
  uint64_t valueBits(uint64_t w, int lane = 0) const
  {
    uint64_t x;
    std::memcpy(&x, vStore[bank(w)].data() + 8 * cellIndex(w, lane), 8);
    return x;
  }
  void setValue(uint64_t w, int lane, double x)
  {
    if ((bank(w) & 11) == 9) {
      vStore[bank(w)][cellIndex(w, lane)] = x != 0.0;
      return;
    }
    if (cellBytes(bank(w)) == 4) {
      float f = float(x);
      std::memcpy(vStore[bank(w)].data() + 4 * cellIndex(w, lane), &f, 4);
      return;
    }
    std::memcpy(vStore[bank(w)].data() + 8 * cellIndex(w, lane), &x, 8);
  }
  void setInt(uint64_t w, int lane, int64_t x)
  {
    if (cellBytes(bank(w)) == 4) {
      int32_t i = int32_t(uint32_t(uint64_t(x)));
      std::memcpy(vStore[bank(w)].data() + 4 * cellIndex(w, lane), &i, 4);
      return;
    }
    std::memcpy(vStore[bank(w)].data() + 8 * cellIndex(w, lane), &x, 8);
  }
  // The same value in every lane.
  void setAll(uint64_t w, double x)
  {
    for (int l = 0; l < W; ++l) setValue(w, l, x);
  }

  uint8_t& touchedByte(uint64_t w) { return planeStore[bank(w)][slot(w)]; }
  double rawAdjoint(uint64_t w, int lane = 0) const
  {
    if (f32) {
      float f;
      std::memcpy(&f, dStore[bank(w)].data() + 4 * adjIndex(w, lane), 4);
      return f;
    }
    double x;
    std::memcpy(&x, dStore[bank(w)].data() + 8 * adjIndex(w, lane), 8);
    return x;
  }
  // The adjoint as a sweep defines it: zero while untouched.
  double adjoint(uint64_t w, int lane = 0) const
  {
    if (!planeStore[bank(w)][slot(w)]) return 0.0;
    return rawAdjoint(w, lane);
  }
  // The stored bits of an adjoint (32 in the single-precision kinds), 0
  // while untouched.
  uint64_t adjointBits(uint64_t w, int lane = 0) const
  {
    uint64_t bits = 0;
    if (!planeStore[bank(w)][slot(w)]) return bits;
    std::memcpy(&bits, dStore[bank(w)].data() + adjBytes() * adjIndex(w, lane), size_t(adjBytes()));
    return bits;
  }
  // A seed of the given bits in every lane it has (a signalling NaN stays
  // signalling, which a double narrowed to a float would not).
  void seedBitsAll(uint64_t w, uint64_t bits)
  {
    for (int l = 0; l < ((bank(w) & 4) ? W : 1); ++l)
      std::memcpy(dStore[bank(w)].data() + adjBytes() * adjIndex(w, l), &bits, size_t(adjBytes()));
    touchedByte(w) = 1;
  }
  void setRawAdjoint(uint64_t w, int lane, double g)
  {
    if (f32) {
      float f = float(g);
      std::memcpy(dStore[bank(w)].data() + 4 * adjIndex(w, lane), &f, 4);
      return;
    }
    std::memcpy(dStore[bank(w)].data() + 8 * adjIndex(w, lane), &g, 8);
  }

  // What a seeding call does: clear the planes, make them live.
  void beginSeeding()
  {
    for (int b = 0; b < 16; ++b) {
      if (!touched[b]) continue;
      std::memset(touched[b], 0, planeStore[b].size());
      touched[b][0] = 1;
    }
  }
  void seed(uint64_t w, int lane, double g)
  {
    setRawAdjoint(w, lane, g);
    touchedByte(w) = 1;
  }
  void seedAll(uint64_t w, double g)
  {
    for (int l = 0; l < ((bank(w) & 4) ? W : 1); ++l) seed(w, l, g);
  }
  uint8_t planeState() const { return planeStore[1].empty() ? 0 : planeStore[1][0]; }

  // The transcendental constant table in value bank 4 and a scratch plane in
  // bank 12, which compiled kernels that call math routines need. A
  // recorded tape asks for its rows; a hand-built one may not say, and the
  // division inside routines under VORXNG_DIVLESS writes rows up to 258.
  std::vector<double> scratch;
  void addKernelTables()
  {
    uint64_t rows = CVORXNG_Ctl_TapeTranscScratchRows(tape);
    if (rows < 448) rows = 448;
    scratch.assign(size_t(64 + rows) * size_t(W), 0.0);
    v[4] = const_cast<void*>(CVORXNG_Ctl_TranscConstTable());
    v[12] = scratch.data();
  }

  void forward() { CVORXNG_Ctl_ForwardWS(tape, v, d, touched, kind, &stats); }
  void reverse() { CVORXNG_Ctl_ReverseWS(tape, v, d, touched, kind, &stats); }
};

}  // namespace testws
