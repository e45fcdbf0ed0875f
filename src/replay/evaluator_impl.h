// The forward and reverse tape interpreters, written once over the lane
// count W. Each interpreter translation unit includes this file inside a
// namespace of its own (vorxNG::isa_generic, vorxNG::isa_avx2, ...) and is
// compiled for one instruction set; nothing here is shared between units, so
// no out-of-line copy built for a wide instruction set can be picked up by
// code that runs on a host without it. For that reason the file touches the
// tape only through its plain fields and calls no inline helper of the
// recording core: entries are decoded here.
//
// The including unit has already included "replay/evaluator_prelude.h".
//
// Cell layout at W lanes: a LIVE per-lane bank holds lane l of slot e at cell
// e*W + l (bool banks: byte e*W + l); a LIVE bank without per-lane storage
// holds one cell per slot; bank 0 and every bank with LIVE clear hold one
// 64-bit cell per slot, shared by all lanes. Adjoints exist for banks 2, 3, 6
// and 7 only: W cells per slot in banks 6 and 7, one in banks 2 and 3.

#include "replay/lanes.h"
#include "replay/evaluator_math.h"

// Cell traits: double cells with 64-bit integers, or float cells with 32-bit
// integers (the single-precision kinds, whose bank 0 and LIVE-clear banks
// keep 64-bit cells that are narrowed when read).
template <class T>
struct CellTraits;
template <>
struct CellTraits<double> {
  typedef int64_t Int;
  static constexpr int64_t kInfBits = int64_t(0x7FF0000000000000);
  static inline double fromWide(double x) { return x; }
  static inline int64_t intFromWide(uint64_t bits) { return int64_t(bits); }
  static inline int64_t roundInt(double a)
  {
    if (a != a) return 0;
    if (a >= 9223372036854775808.0) return INT64_MAX;
    if (a < -9223372036854775808.0) return INT64_MIN;
    return int64_t(std::round(a));
  }
  static inline int64_t truncInt(double a)
  {
    if (a >= -9223372036854775808.0 && a < 9223372036854775808.0) return int64_t(a);
    return INT64_MIN;
  }
  static inline double fma(double a, double b, double c) { return __builtin_fma(a, b, c); }
  static inline double sqrt(double a) { return __builtin_sqrt(a); }
};
template <>
struct CellTraits<float> {
  typedef int32_t Int;
  static constexpr int32_t kInfBits = 0x7F800000;
  // A double rounded to the nearest float, ties to even; beyond the float
  // range +-infinity, a NaN stays a NaN. The range is checked first so that
  // no conversion leaves the float range.
  static inline float fromWide(double x)
  {
    if (x != x) return float(x);
    if (x >= 0x1.ffffffp+127) return __builtin_inff();
    if (x <= -0x1.ffffffp+127) return -__builtin_inff();
    if (x > 0x1.fffffep+127) return 0x1.fffffep+127f;
    if (x < -0x1.fffffep+127) return -0x1.fffffep+127f;
    return float(x);
  }
  static inline int32_t intFromWide(uint64_t bits) { return int32_t(uint32_t(bits)); }
  // Rounded half away from zero in 64 bits (limits beyond the range, NaN 0),
  // then its low 32 bits.
  static inline int32_t roundInt(float a)
  {
    return int32_t(uint32_t(uint64_t(CellTraits<double>::roundInt(double(a)))));
  }
  static inline int32_t truncInt(float a)
  {
    double d = a;
    if (d >= -2147483648.0 && d < 2147483648.0) return int32_t(d);
    return INT32_MIN;
  }
  static inline float fma(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
  static inline float sqrt(float a) { return __builtin_sqrtf(a); }
};

// The NaN that the processor's own add or multiply instruction, given x
// then y, returns when x or y is a NaN: the chosen operand with its quiet bit
// set. arm64 prefers a signalling NaN, then the first operand; x86-64 takes
// the first NaN operand.
template <class T, class Bits>
inline T operandNaN(T x, T y)
{
  constexpr Bits quiet = Bits(1) << (sizeof(T) == 8 ? 51 : 22);
  Bits bx, by;
  std::memcpy(&bx, &x, sizeof bx);
  std::memcpy(&by, &y, sizeof by);
  const bool nanX = x != x;
#if defined(__aarch64__)
  const bool signalX = nanX && !(bx & quiet), signalY = y != y && !(by & quiet);
  const bool takeX = signalX || (nanX && !signalY);
#else
  const bool takeX = nanX;
#endif
  const Bits r = (takeX ? bx : by) | quiet;
  T out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

template <int W, class T = double>
struct Lanes {
  using D = typename LaneTypesOf<W, T>::D;
  using I = typename LaneTypesOf<W, T>::I;
  using U = typename LaneTypesOf<W, T>::U;
  using C = CellTraits<T>;
  using Int = typename C::Int;
  static constexpr uint64_t CB = sizeof(T);

  // Lanes beyond W (the unused lane of a one-lane vector) are zero after
  // splat and load, and never stored.
  static inline D splat(T x)
  {
    // A broadcast of the bits where the vector holds W lanes exactly (the
    // lane loop compiles to one masked insert per lane at eight lanes).
    if constexpr (sizeof(D) == CB * W) {
      Int b;
      std::memcpy(&b, &x, sizeof b);
      return bits(I{} | b);
    }
    D r = {};
    for (int l = 0; l < W; ++l) r[l] = x;
    return r;
  }
  static inline D load(const void* p)
  {
    D r = {};
    std::memcpy(&r, p, CB * W);
    return r;
  }
  static inline void store(void* p, D x) { std::memcpy(p, &x, CB * W); }
  static inline T cell(const void* base, uint64_t e)
  {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(base) + CB * e, CB);
    return x;
  }
  static inline void setCell(void* base, uint64_t e, T x)
  {
    std::memcpy(static_cast<uint8_t*>(base) + CB * e, &x, CB);
  }
  // A 64-bit cell (bank 0, LIVE-clear banks) in the float view and in the
  // integer view.
  static inline T wideCell(const void* base, uint64_t e)
  {
    double x;
    std::memcpy(&x, static_cast<const uint8_t*>(base) + 8 * e, 8);
    return C::fromWide(x);
  }
  static inline Int wideInt(const void* base, uint64_t e)
  {
    uint64_t x;
    std::memcpy(&x, static_cast<const uint8_t*>(base) + 8 * e, 8);
    return C::intFromWide(x);
  }
  static inline D bits(I x) { return (D)x; }
  static inline I ints(D x) { return (I)x; }
  // 1.0 where the mask is set, 0.0 elsewhere.
  static inline D truthValue(I mask) { return (D)(mask & ints(splat(T(1)))); }
  static inline D zeroWhere(I mask, D x) { return (D)(ints(x) & ~mask); }
  // a where the mask is set, b elsewhere.
  static inline D blend(I mask, D a, D b) { return (D)((ints(a) & mask) | (ints(b) & ~mask)); }
  // x + y and x * y, a NaN lane carrying the NaN that the instruction given
  // x then y would return: the compiler is free to hand a sum or a product
  // to the processor with its operands swapped, which changes the NaN.
  static inline D sum(D x, D y) { return withOperandNaNs(x, y, x + y); }
  static inline T sumCell(T x, T y)
  {
    const T r = x + y;
    if (__builtin_expect(r == r, 1) || (x == x && y == y)) return r;
    return operandNaN<T, typename std::make_unsigned<Int>::type>(x, y);
  }
  static inline D product(D x, D y) { return withOperandNaNs(x, y, x * y); }
  static inline D withOperandNaNs(D x, D y, D r)
  {
    return __builtin_expect(!anyNaN(r), 1) ? r : operandNaNs(x, y, r);
  }
  // Whether a lane of r is a NaN: one compare and one mask test where the
  // unit's instruction set has them for this width.
  static inline bool anyNaN(D r)
  {
    if constexpr (W == 1) return r[0] != r[0];
#if defined(__AVX512F__)
    if constexpr (sizeof(D) == 64 && CB == 8) return _mm512_cmp_pd_mask((__m512d)r, (__m512d)r, _CMP_UNORD_Q) != 0;
    if constexpr (sizeof(D) == 64 && CB == 4) return _mm512_cmp_ps_mask((__m512)r, (__m512)r, _CMP_UNORD_Q) != 0;
#endif
#if defined(__AVX__)
    if constexpr (sizeof(D) == 32 && CB == 8) return _mm256_movemask_pd(_mm256_cmp_pd((__m256d)r, (__m256d)r, _CMP_UNORD_Q)) != 0;
    if constexpr (sizeof(D) == 32 && CB == 4) return _mm256_movemask_ps(_mm256_cmp_ps((__m256)r, (__m256)r, _CMP_UNORD_Q)) != 0;
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(D) == 16 && CB == 8) return _mm_movemask_pd(_mm_cmpunord_pd((__m128d)r, (__m128d)r)) != 0;
    if constexpr (sizeof(D) == 16 && CB == 4) return _mm_movemask_ps(_mm_cmpunord_ps((__m128)r, (__m128)r)) != 0;
#endif
    const I nan = r != r;
    bool any = false;
    for (int l = 0; l < W; ++l) any |= nan[l] != 0;
    return any;
  }
  // floor, ceil or trunc's r of x with a NaN lane of x quieted, its sign and
  // payload kept, as the rounding instructions give it: the portable build
  // rounds without them and would return a signalling NaN as it is.
  static inline D roundedQuiet(D x, D r) { return __builtin_expect(!anyNaN(x), 1) ? r : operandNaNs(x, x, r); }
  // Out of line, so that the common path keeps its operands in vector
  // registers only.
  __attribute__((noinline, cold)) static D operandNaNs(D x, D y, D r)
  {
    for (int l = 0; l < W; ++l)
      if (x[l] != x[l] || y[l] != y[l]) r[l] = operandNaN<T, typename std::make_unsigned<Int>::type>(x[l], y[l]);
    return r;
  }
  // a * b + c, a NaN lane carrying the NaN of the first NaN operand in the
  // order a, b, c, quieted: what x86-64's fused multiply-add gives in each
  // of its forms for the product of a by b, and the kernels' for their
  // operands in that order, whichever form or operand order the compiler
  // chose (arm64: the instruction's own).
  static inline D fmaInOrder(D a, D b, D c)
  {
    const D r = fma(a, b, c);
#if defined(__aarch64__)
    return r;
#else
    return __builtin_expect(!anyNaN(r), 1) ? r : fmaOperandNaNs(a, b, c, r);
#endif
  }
  __attribute__((noinline, cold)) static D fmaOperandNaNs(D a, D b, D c, D r)
  {
    using Bits = typename std::make_unsigned<Int>::type;
    for (int l = 0; l < W; ++l) {
      if (a[l] != a[l] || b[l] != b[l]) r[l] = operandNaN<T, Bits>(a[l], b[l]);
      else if (c[l] != c[l]) r[l] = operandNaN<T, Bits>(c[l], c[l]);
    }
    return r;
  }
  // One fused multiply-add per lane: one vector instruction where the
  // vector holds W lanes exactly and the unit has it (a loop of lane
  // extracts and inserts otherwise).
  static inline D fma(D a, D b, D c)
  {
    if constexpr (sizeof(D) == CB * W) {
#if defined(__AVX512F__)
      if constexpr (sizeof(D) == 64 && CB == 8) return (D)_mm512_fmadd_pd((__m512d)a, (__m512d)b, (__m512d)c);
      if constexpr (sizeof(D) == 64 && CB == 4) return (D)_mm512_fmadd_ps((__m512)a, (__m512)b, (__m512)c);
#endif
#if defined(__FMA__)
      if constexpr (sizeof(D) == 32 && CB == 8) return (D)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
      if constexpr (sizeof(D) == 32 && CB == 4) return (D)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
      if constexpr (sizeof(D) == 16 && CB == 8) return (D)_mm_fmadd_pd((__m128d)a, (__m128d)b, (__m128d)c);
      if constexpr (sizeof(D) == 16 && CB == 4) return (D)_mm_fmadd_ps((__m128)a, (__m128)b, (__m128)c);
#endif
    }
    D r = {};
    for (int l = 0; l < W; ++l) r[l] = C::fma(a[l], b[l], c[l]);
    return r;
  }
  static inline D sqrt(D a)
  {
    D r = {};
    for (int l = 0; l < W; ++l) r[l] = C::sqrt(a[l]);
    return r;
  }

  // The value of a slot word in every lane (bool bytes as 1.0 or 0.0;
  // integer cells as their bits).
  static __attribute__((always_inline)) inline D read(void* const* v, uint64_t w)
  {
    uint32_t bank = uint32_t(w & 15);
    uint64_t e = w >> 4;
    const void* base = v[bank];
    // One double lane: every cell but a LIVE bool byte is the 64-bit cell
    // at 8 * e, shared, per-lane or LIVE clear alike.
    if constexpr (W == 1 && CB == 8)
      if ((bank & 11) != 9) return load(static_cast<const uint8_t*>(base) + 8 * e);
    if (!(bank & 1)) return splat(wideCell(base, e));
    if ((bank & 10) == 8) {
      const uint8_t* bytes = static_cast<const uint8_t*>(base);
      if (!processor::bankIsPerLane(bank)) return splat(bytes[e] ? T(1) : T(0));
      D r = {};
      for (int l = 0; l < W; ++l) r[l] = bytes[e * W + l] ? T(1) : T(0);
      return r;
    }
    if (processor::bankIsPerLane(bank)) return load(static_cast<const uint8_t*>(base) + CB * W * e);
    return splat(cell(base, e));
  }

  // The integer view of a slot word in every lane: 64-bit cells give their
  // low bits, LIVE cells their own bits (bool bytes the bits of 1.0 or 0.0).
  static __attribute__((always_inline)) inline I readI(void* const* v, uint64_t w)
  {
    uint32_t bank = uint32_t(w & 15);
    if (!(bank & 1)) {
      I r = {};
      const Int x = wideInt(v[bank], w >> 4);
      for (int l = 0; l < W; ++l) r[l] = x;
      return r;
    }
    return ints(read(v, w));
  }

  // Lane l of a slot word's value.
  static inline T readLane(void* const* v, uint64_t w, int l)
  {
    uint32_t bank = uint32_t(w & 15);
    uint64_t e = w >> 4;
    const void* base = v[bank];
    if (!(bank & 1)) return wideCell(base, e);
    uint64_t i = processor::bankIsPerLane(bank) ? e * W + l : e;
    if ((bank & 11) == 9) return static_cast<const uint8_t*>(base)[i] ? T(1) : T(0);
    return cell(base, i);
  }
  // Lane l of a slot word's integer view.
  static inline Int readLaneI(void* const* v, uint64_t w, int l)
  {
    uint32_t bank = uint32_t(w & 15);
    if (!(bank & 1)) return wideInt(v[bank], w >> 4);
    T x = readLane(v, w, l);
    Int i;
    std::memcpy(&i, &x, sizeof i);
    return i;
  }

  // Stores a result: every lane into a per-lane bank, lane 0 alone into a
  // shared one; bool banks take 1 for a lane that is not 0.0 (NaN included).
  static __attribute__((always_inline)) inline void write(void* const* v, uint64_t w, D x)
  {
    uint32_t bank = uint32_t(w & 15);
    uint64_t e = w >> 4;
    void* base = v[bank];
    if constexpr (W == 1 && CB == 8)
      if ((bank & 10) != 8) return setCell(base, e, x[0]);
    if ((bank & 10) == 8) {
      uint8_t* bytes = static_cast<uint8_t*>(base);
      if (!processor::bankIsPerLane(bank)) {
        bytes[e] = x[0] != T(0);
        return;
      }
      for (int l = 0; l < W; ++l) bytes[e * W + l] = x[l] != T(0);
      return;
    }
    if (processor::bankIsPerLane(bank)) store(static_cast<uint8_t*>(base) + CB * W * e, x);
    else setCell(base, e, x[0]);
  }
};

inline double bitsDoubleLocal(uint64_t b)
{
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

struct RawEntry {
  uint32_t op;
  uint64_t r, a, b;
};

inline RawEntry decodeRaw(const uint8_t* p)
{
  uint64_t w0, w1;
  std::memcpy(&w0, p, 8);
  std::memcpy(&w1, p + 8, 8);
  // Shifts only: the 40-bit mask would hold a register for the whole walk
  // (movabs), and the walks have none to spare around their math calls.
  RawEntry e;
  e.op = uint32_t(w0 & 255);
  e.r = (w0 << 16) >> 24;
  e.a = (w0 >> 48) | ((w1 << 40) >> 24);
  e.b = w1 >> 24;
  return e;
}

// The constant array named by a constant operand; null for an unknown number.
inline const ConstArrayInfo* constArrayOf(const Tape* t, void* const* v, uint64_t b)
{
  uint64_t num;
  std::memcpy(&num, static_cast<const uint8_t*>(v[0]) + 8 * (b >> 4), 8);
  return num < t->constArrays.size ? &t->constArrays.data[num] : nullptr;
}

inline uint64_t poolCell(void* const* v, uint64_t i)
{
  uint64_t x;
  std::memcpy(&x, static_cast<const uint8_t*>(v[0]) + 8 * i, 8);
  return x;
}

// The slot word of element k for the arrays whose elements name variables
// (kinds 1 to 4); 0 for a passive element.
inline uint64_t elementWord(void* const* v, const ConstArrayInfo& info, uint64_t k)
{
  if (info.kind == 0) return 0;
  if (info.kind == 1 || info.kind == 3) return poolCell(v, info.first + k);
  return poolCell(v, info.first + 2 * k);
}

template <int W, class T = double>
inline double elementLane(void* const* v, const ConstArrayInfo& info, uint64_t k, int l)
{
  switch (info.kind) {
    case 0: return bitsDoubleLocal(poolCell(v, info.first + k));
    case 1:
    case 3: return Lanes<W, T>::readLane(v, poolCell(v, info.first + k), l);
    case 4: {
      uint64_t w = poolCell(v, info.first + 2 * k);
      if (w & 1) return Lanes<W, T>::readLane(v, w, l);
      return bitsDoubleLocal(poolCell(v, info.first + 2 * k + 1));
    }
    default: return bitsDoubleLocal(poolCell(v, info.first + 2 * k + 1));
  }
}

// Lane l of element k as a lane cell: variables in the float view of the
// lane, 64-bit pool cells rounded to the cell type (double arrays) or cut to
// the integer width (integer arrays).
template <int W, class T>
inline T elementCell(void* const* v, const ConstArrayInfo& info, uint64_t k, int l, bool intArray)
{
  using L = Lanes<W, T>;
  uint64_t cellIndex;
  switch (info.kind) {
    case 0: cellIndex = info.first + k; break;
    case 1:
    case 3: return L::readLane(v, poolCell(v, info.first + k), l);
    case 4: {
      uint64_t w = poolCell(v, info.first + 2 * k);
      if (w & 1) return L::readLane(v, w, l);
      cellIndex = info.first + 2 * k + 1;
      break;
    }
    default: cellIndex = info.first + 2 * k + 1; break;
  }
  if (!intArray) return L::wideCell(v[0], cellIndex);
  typename L::Int i = L::wideInt(v[0], cellIndex);
  T x;
  std::memcpy(&x, &i, sizeof x);
  return x;
}

inline uint64_t clampIndex(int64_t index, uint64_t n)
{
  if (index < 0) return 0;
  return uint64_t(index) > n - 1 ? n - 1 : uint64_t(index);
}

// Print marks: the first mark of the slot word whose range holds the position.
inline const PrintMark* findMark(const Tape* t, uint64_t w, uint64_t pos)
{
  for (uint64_t i = 0; i < t->printMarks.size; ++i) {
    const PrintMark& m = t->printMarks.data[i];
    if (m.var == w && m.from <= pos && pos < m.to) return &m;
  }
  return nullptr;
}

inline const SourceLocation* entryLocation(const Tape* t, uint64_t pos)
{
  uint64_t index = pos >> 4;
  if (t->entrySites.size) {
    if (index >= t->entrySites.size || t->entrySites.data[index] == -1) return nullptr;
    return const_cast<Tape*>(t)->sourceLocation(uint64_t(t->entrySites.data[index]));
  }
  return index < t->entrySources.size ? t->entrySources.data[index] : nullptr;
}

inline void firePrint(const Tape* t, const PrintMark* m, uint32_t kind, double value, double inc,
                      uint64_t pos)
{
  if (!printEnabled()) return;
  CVORXNG_PrintHandlerFn fn = printHandler();
  if (!fn) return;
  CVORXNG_PrintEvent ev;
  ev.kind = kind;
  ev.slotIndex = m->var >> 4;
  ev.label = m->label;
  ev.value = value;
  ev.increment = inc;
  ev.location = entryLocation(t, pos);
  ev.debugRecord = m->debugRecord;
  ev.opPosition = pos;
  fn(&ev);
}

// ===========================================================================
// Forward
// ===========================================================================

template <int W, class T>
inline typename Lanes<W, T>::D forwardArrayGet(const Tape* t, void* const* v, uint64_t a,
                                               uint64_t b, bool intArray)
{
  using L = Lanes<W, T>;
  typename L::D r;
  const ConstArrayInfo* info = constArrayOf(t, v, b);
  if (!info || info->count == 0) return L::splat(T(0));
  typename L::I index = L::readI(v, a);
  for (int l = 0; l < W; ++l)
    r[l] = elementCell<W, T>(v, *info, clampIndex(index[l], info->count), l, intArray);
  return r;
}

// Elements are compared in double precision against the key widened to
// double (variables in their own precision widened exactly, which orders
// them as the cell type does).
template <int W, class T>
inline typename Lanes<W, T>::D forwardLowerBound(const Tape* t, void* const* v, uint64_t a,
                                                 uint64_t b)
{
  using L = Lanes<W, T>;
  typename L::I r = {};
  const ConstArrayInfo* info = constArrayOf(t, v, b);
  typename L::D key = L::read(v, a);
  for (int l = 0; l < W; ++l) {
    uint64_t lo = 0, hi = info ? info->count : 0;
    while (lo < hi) {
      uint64_t mid = lo + (hi - lo) / 2;
      if (elementLane<W, T>(v, *info, mid, l) < double(key[l])) lo = mid + 1;
      else hi = mid;
    }
    r[l] = typename L::Int(lo);
  }
  return L::bits(r);
}

// Inlined into the walk: one call per entry costs as much as the cheap
// opcodes themselves at eight lanes.
// carried: the program walk's register of the last result (see
// forwardFast); the first operand is taken from it when fromCarried, and the
// result is left in it.
template <int W, class T>
__attribute__((always_inline)) inline void forwardEntry(const Tape* t, void* const* v, const RawEntry& e,
                                                        typename Lanes<W, T>::D* carried = nullptr,
                                                        bool fromCarried = false)
{
  using L = Lanes<W, T>;
  using C = typename L::C;
  using D = typename L::D;
  using I = typename L::I;
  using U = typename L::U;
  const I signBit = L::ints(L::splat(T(-0.0)));
  const T zero = T(0);
  D x = carried && fromCarried ? *carried : L::read(v, e.a);
  D r;
  switch (e.op) {
    case CVORXNG_Op_AddTT: r = L::sum(x, L::read(v, e.b)); break;
    case CVORXNG_Op_SubTT: r = x - L::read(v, e.b); break;
    case CVORXNG_Op_MulTT: r = L::product(x, L::read(v, e.b)); break;
    case CVORXNG_Op_DivTT: r = x / L::read(v, e.b); break;
    case CVORXNG_Op_NegT: r = L::bits(L::ints(x) ^ signBit); break;
    case CVORXNG_Op_ExpT: r = lanemath::exp<W>(x); break;
    case CVORXNG_Op_BoolAnd: r = L::truthValue((x != zero) & (L::read(v, e.b) != zero)); break;
    case CVORXNG_Op_BoolOr: r = L::truthValue((x != zero) | (L::read(v, e.b) != zero)); break;
    case CVORXNG_Op_BoolXor: r = L::truthValue((x != zero) ^ (L::read(v, e.b) != zero)); break;
    case CVORXNG_Op_BoolNot: r = L::truthValue(~(x != zero)); break;
    case CVORXNG_Op_CmpLT: r = L::truthValue(x < L::read(v, e.b)); break;
    case CVORXNG_Op_CmpLE: r = L::truthValue(x <= L::read(v, e.b)); break;
    case CVORXNG_Op_CmpGT: r = L::truthValue(x > L::read(v, e.b)); break;
    case CVORXNG_Op_CmpGE: r = L::truthValue(x >= L::read(v, e.b)); break;
    case CVORXNG_Op_CmpEQ: r = L::truthValue(x == L::read(v, e.b)); break;
    // Unordered operands are unequal, as for C's !=.
    case CVORXNG_Op_CmpNE: r = L::truthValue(x != L::read(v, e.b)); break;
    case CVORXNG_Op_IsNan: r = L::truthValue(x != x); break;
    case CVORXNG_Op_IsFinite:
      r = L::truthValue((L::ints(x) & ~signBit) < C::kInfBits);
      break;
    case CVORXNG_Op_LogT: r = lanemath::log<W>(x); break;
    case CVORXNG_Op_SqrtT: r = L::sqrt(x); break;
    case CVORXNG_Op_PowTT: r = lanemath::pow<W>(x, L::read(v, e.b)); break;
    case CVORXNG_Op_SinT: r = lanemath::sin<W>(x); break;
    case CVORXNG_Op_CosT: r = lanemath::cos<W>(x); break;
    case CVORXNG_Op_TanT: r = lanemath::tan<W>(x); break;
    case CVORXNG_Op_AsinT: r = lanemath::asin<W>(x); break;
    case CVORXNG_Op_AcosT: r = lanemath::acos<W>(x); break;
    case CVORXNG_Op_AtanT: r = lanemath::atan<W>(x); break;
    case CVORXNG_Op_SinhT: r = lanemath::sinh<W>(x); break;
    case CVORXNG_Op_CoshT: r = lanemath::cosh<W>(x); break;
    case CVORXNG_Op_TanhT: r = lanemath::tanh<W>(x); break;
    case CVORXNG_Op_AsinhT: r = lanemath::asinh<W>(x); break;
    case CVORXNG_Op_AcoshT: r = lanemath::acosh<W>(x); break;
    case CVORXNG_Op_AtanhT: r = lanemath::atanh<W>(x); break;
    case CVORXNG_Op_ErfT: r = lanemath::erf<W>(x); break;
    case CVORXNG_Op_ErfcT: r = lanemath::erfc<W>(x); break;
    case CVORXNG_Op_CopyT: r = x; break;
    case CVORXNG_Op_iIntAdd: r = L::bits(I(U(L::readI(v, e.a)) + U(L::readI(v, e.b)))); break;
    case CVORXNG_Op_iIntSub: r = L::bits(I(U(L::readI(v, e.a)) - U(L::readI(v, e.b)))); break;
    case CVORXNG_Op_iIntMul: r = L::bits(I(U(L::readI(v, e.a)) * U(L::readI(v, e.b)))); break;
    case CVORXNG_Op_iIntCmpLT: r = L::truthValue(L::readI(v, e.a) < L::readI(v, e.b)); break;
    case CVORXNG_Op_iIntCmpGT: r = L::truthValue(L::readI(v, e.a) > L::readI(v, e.b)); break;
    case CVORXNG_Op_iIntCmpEQ: r = L::truthValue(L::readI(v, e.a) == L::readI(v, e.b)); break;
    case CVORXNG_Op_iIntRound: {
      I n;
      for (int l = 0; l < W; ++l) n[l] = C::roundInt(x[l]);
      r = L::bits(n);
      break;
    }
    case CVORXNG_Op_ArrayGetD0:
    case CVORXNG_Op_ArrayGetD1:
    case CVORXNG_Op_ArrayGetD2:
    case CVORXNG_Op_ArrayGetD3:
    case CVORXNG_Op_ArrayGetD4: r = forwardArrayGet<W, T>(t, v, e.a, e.b, false); break;
    case CVORXNG_Op_ArrayGetI0:
    case CVORXNG_Op_ArrayGetI1:
    case CVORXNG_Op_ArrayGetI2:
    case CVORXNG_Op_ArrayGetI3:
    case CVORXNG_Op_ArrayGetI4: r = forwardArrayGet<W, T>(t, v, e.a, e.b, true); break;
    case CVORXNG_Op_LowerBound: r = forwardLowerBound<W, T>(t, v, e.a, e.b); break;
    case CVORXNG_Op_IfTrue: r = L::read(v, e.b); break;
    case CVORXNG_Op_iIntIfTrue: r = L::bits(L::readI(v, e.b)); break;
    case CVORXNG_Op_IfFalse: r = (x != zero) ? L::read(v, e.r) : L::read(v, e.b); break;
    case CVORXNG_Op_iIntIfFalse:
      r = (x != zero) ? L::bits(L::readI(v, e.r)) : L::bits(L::readI(v, e.b));
      break;
    case CVORXNG_Op_BoolIfTrue: r = L::truthValue(L::read(v, e.b) != zero); break;
    case CVORXNG_Op_BoolIfFalse:
      r = L::truthValue((x != zero) ? (L::read(v, e.r) != zero) : (L::read(v, e.b) != zero));
      break;
    case CVORXNG_Op_Atan2TT: r = lanemath::atan2<W>(x, L::read(v, e.b)); break;
    case CVORXNG_Op_CbrtT: r = lanemath::cbrt<W>(x); break;
    case CVORXNG_Op_IsInf:
      r = L::truthValue((L::ints(x) & ~signBit) == C::kInfBits);
      break;
    case CVORXNG_Op_Expm1T: r = lanemath::expm1<W>(x); break;
    case CVORXNG_Op_Log1pT: r = lanemath::log1p<W>(x); break;
    case CVORXNG_Op_iIntToDouble: {
      I n = L::readI(v, e.a);
      for (int l = 0; l < W; ++l) r[l] = T(n[l]);
      break;
    }
    case CVORXNG_Op_iIntTrunc: {
      I n;
      for (int l = 0; l < W; ++l) n[l] = C::truncInt(x[l]);
      r = L::bits(n);
      break;
    }
    case CVORXNG_Op_FloorT:
      for (int l = 0; l < W; ++l) r[l] = std::floor(x[l]);
      r = L::roundedQuiet(x, r);
      break;
    case CVORXNG_Op_CeilT:
      for (int l = 0; l < W; ++l) r[l] = std::ceil(x[l]);
      r = L::roundedQuiet(x, r);
      break;
    case CVORXNG_Op_TruncT:
      for (int l = 0; l < W; ++l) r[l] = std::trunc(x[l]);
      r = L::roundedQuiet(x, r);
      break;
    case CVORXNG_Op_MaxTT: {
      D y = L::read(v, e.b);
      r = (x < y) ? y : x;
      break;
    }
    case CVORXNG_Op_MinTT: {
      D y = L::read(v, e.b);
      r = (y < x) ? y : x;
      break;
    }
    case CVORXNG_Op_AbsT: r = L::bits(L::ints(x) & ~signBit); break;
    default: return;
  }
  L::write(v, e.r, r);
  if (carried) *carried = r;
}

// ---------------------------------------------------------------------------
// Fast forms of the program (replay/replay_program.h): an add, subtract,
// multiply or divide on 64-bit cells, its per-lane slots named by the code.
// They read and write exactly the cells that read and write above would.
// ---------------------------------------------------------------------------

template <int W, uint32_t PerLane>
__attribute__((always_inline)) inline typename Lanes<W, double>::D readForm(void* const* v,
                                                                            uint64_t bank,
                                                                            uint64_t index)
{
  using L = Lanes<W, double>;
  const uint8_t* base = static_cast<const uint8_t*>(v[bank]);
  // One lane: a per-lane cell and a shared cell sit at the same offset.
  if (PerLane || W == 1) return L::load(base + 8 * W * index);
  return L::splat(L::cell(base, index));
}
template <int W, uint32_t PerLane>
__attribute__((always_inline)) inline typename Lanes<W, double>::D readForm(void* const* v,
                                                                            uint64_t w)
{
  return readForm<W, PerLane>(v, w & 15, w >> 4);
}

// The program's forward instructions (replay/replay_program.h): slot k
// (0 the result, 1 and 2 the operands) has its bank at byte 1 + k and its
// cell index at byte 4 + 4k. Only the first operand's bank byte may carry
// a mark (kProgCarriedA), and only where the code carries its result: the
// banks of the fast codes and the other two bank bytes are read unmasked.
inline uint64_t progBank(const uint8_t* p, int k) { return k == 1 ? p[2] & 15u : p[1 + k]; }
inline uint64_t progFastBank(const uint8_t* p, int k) { return p[1 + k]; }
inline uint64_t progIndex(const uint8_t* p, int k)
{
  uint32_t x;
  std::memcpy(&x, p + 4 + 4 * k, 4);
  return x;
}
inline uint64_t progSlot(const uint8_t* p, int k) { return (progIndex(p, k) << 4) | progBank(p, k); }
inline RawEntry decodeProgram(const uint8_t* p)
{
  RawEntry e;
  e.op = p[0];
  e.r = progSlot(p, 0);
  e.a = progSlot(p, 1);
  e.b = progSlot(p, 2);
  return e;
}

// x + y or x * y as Lanes::sum and product define them, in the four- and
// eight-lane walks on x86-64: the instruction takes x as its first source,
// and a NaN lane then holds the NaN that sum and product give (the first NaN
// operand, quieted, or the default NaN) without a test of the result.
// Elsewhere sum and product themselves (at one and two lanes the test is one
// scalar compare, and the compiler keeps those lanes in scalar registers).
template <int W, bool Product>
__attribute__((always_inline)) inline typename Lanes<W, double>::D firstSource(
    typename Lanes<W, double>::D x, typename Lanes<W, double>::D y)
{
  using L = Lanes<W, double>;
  typename L::D r;
#if defined(__x86_64__) && defined(__AVX512F__)
  if constexpr (W == 8 && sizeof(r) == 64) {
    if constexpr (Product) asm("vmulpd %2, %1, %0" : "=v"(r) : "v"(x), "v"(y));
    else asm("vaddpd %2, %1, %0" : "=v"(r) : "v"(x), "v"(y));
    return r;
  }
#endif
#if defined(__x86_64__) && defined(__AVX__)
  if constexpr (W == 4 && sizeof(r) == 32) {
    if constexpr (Product) asm("vmulpd %2, %1, %0" : "=x"(r) : "x"(x), "x"(y));
    else asm("vaddpd %2, %1, %0" : "=x"(r) : "x"(x), "x"(y));
    return r;
  }
#endif
  r = Product ? L::product(x, y) : L::sum(x, y);
  return r;
}

// last holds the result of the instruction before (the lanes its cells
// received, when it was a fast form with a per-lane result); the code says
// when an operand is that result. UseLast false: the operands are read from
// their cells all the same (a walk that may overwrite a result after the
// instruction).
template <int W, uint32_t Code, bool UseLast>
__attribute__((always_inline)) inline void forwardFast(void* const* v, const uint8_t* p,
                                                       typename Lanes<W, double>::D& last)
{
  using L = Lanes<W, double>;
  constexpr uint32_t k = (Code - kProgFastBase) & 31, prev = (Code - kProgFastBase) >> 5;
  constexpr uint32_t op = k >> 3, form = k & 7;
  typename L::D x, y, r;
  if (UseLast && prev == kProgPrevA >> 5) x = last;
  else x = readForm<W, form & kFormA>(v, progFastBank(p, 1), progIndex(p, 1));
  if (UseLast && prev == kProgPrevB >> 5) y = last;
  else y = readForm<W, form & kFormB>(v, progFastBank(p, 2), progIndex(p, 2));
  if (op == CVORXNG_Op_AddTT) r = firstSource<W, false>(x, y);
  else if (op == CVORXNG_Op_SubTT) r = x - y;
  else if (op == CVORXNG_Op_MulTT) r = firstSource<W, true>(x, y);
  else r = x / y;
  uint8_t* base = static_cast<uint8_t*>(v[progFastBank(p, 0)]);
  if (form & kFormR) L::store(base + 8 * W * progIndex(p, 0), r);
  else L::setCell(base, progIndex(p, 0), r[0]);
  last = r;
}

// The case the reverse walk dispatches a reverse code on: the handler of
// the code itself, of the code whose values are read alike (at one lane a
// per-lane value and a shared one are read alike), or, where no operand
// receives, the handler of an entry without a rule.
template <int W>
constexpr uint32_t reverseCase(uint32_t code)
{
  if (code < kRevAdd || code >= kRevEnd) return code;
  if (code < kRevMul) return code == kRevAdd || code == kRevSub ? kProgNothing : code;
  const uint32_t base = code < kRevDiv ? kRevMul : kRevDiv;
  uint32_t sa = (code - base) / 5, sb = (code - base) % 5;
  if (sa < 2 && sb < 2) return kProgNothing;
  if (W == 1) {
    sa = sa == 1 ? 0 : sa == 4 ? 3 : sa;
    sb = sb == 1 ? 0 : sb == 4 ? 3 : sb;
  }
  return base + 5 * sa + sb;
}

// The handlers of a threaded walk by program code, built once per walk (a
// function-local static) from the addresses of the walk's labels.
struct DispatchTable {
  const void* at[256];
};
struct DispatchEntry {
  uint32_t code;
  const void* target;
};
template <size_t N>
inline DispatchTable dispatchTable(const void* other, const DispatchEntry (&entries)[N])
{
  DispatchTable table;
  for (const void*& target : table.at) target = other;
  for (const DispatchEntry& entry : entries) table.at[entry.code] = entry.target;
  return table;
}

// The program walk's opcodes without a handler of their own, out of line:
// inlined, the whole switch and its tables would compete with the walk's
// pointers for registers in every handler.
// It returns the result, for the register of the last result: where no
// handler of its own is compiled (unoptimised builds), the opcodes that carry
// their result come here.
template <int W>
__attribute__((noinline)) typename Lanes<W, double>::D forwardOther(const Tape* t, void* const* v,
                                                                   RawEntry e)
{
  typename Lanes<W, double>::D r = {};
  forwardEntry<W, double>(t, v, e, &r);
  return r;
}

// The program's instructions of chunks [firstChunk, endChunk) (double cells
// only; tapes with print marks walk the tape itself). Bump: the walk checks
// every result against the bump slot (an instance of its own, so that the
// replays without one test nothing per instruction).
template <int W, bool Scalar, bool Bump>
void forwardProgram(const Tape* t, const ReplayProgram* prog, void* const* bankTable,
                    uint64_t firstChunk, uint64_t endChunk, uint64_t bumpSlot, double bumpValue)
{
  const uint8_t* p = prog->forward + 16 * prog->forwardStart[firstChunk];
  const uint8_t* end = prog->forward + 16 * prog->forwardStart[endChunk];
  if (p >= end) return;
  // The bank table as a local array, as in the reverse walk: the cell stores
  // cannot reach it, so the bank bases are not reloaded after every result,
  // and it is addressed from the frame instead of holding a register.
  void* v[16];
  for (int k = 0; k < 16; ++k) v[k] = bankTable[k];
  // Every handler ends with the decode of the next instruction and a jump
  // through the table. The compiler merges these identical tails into one
  // shared indirect jump; a jump of its own per handler measured no faster.
#define VORXNG_FAST_HANDLERS(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) \
  X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47) \
  X(48) X(49) X(50) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58) X(59) X(60) X(61) X(62) X(63) \
  X(64) X(65) X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) X(78) X(79) \
  X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) X(90) X(91) X(92) X(93) X(94) X(95)
  // The common opcodes besides the fast forms have handlers of their own
  // too: the entry's switch folds away on their constant opcode. Not in
  // unoptimised builds, where nothing folds and every handler would carry
  // the whole switch.
#if defined(__OPTIMIZE__)
#define VORXNG_OP_HANDLERS(X)                                                               \
  X(CVORXNG_Op_NegT) X(CVORXNG_Op_ExpT) X(CVORXNG_Op_LogT) X(CVORXNG_Op_SqrtT)             \
  X(CVORXNG_Op_TanhT) X(CVORXNG_Op_ErfT) X(CVORXNG_Op_ErfcT) X(CVORXNG_Op_MaxTT)           \
  X(CVORXNG_Op_MinTT) X(CVORXNG_Op_BoolAnd) X(CVORXNG_Op_CmpLT) X(CVORXNG_Op_CmpLE)        \
  X(CVORXNG_Op_CmpGT) X(CVORXNG_Op_CmpGE)
#else
#define VORXNG_OP_HANDLERS(X)
#endif
#define VORXNG_FAST_ENTRY(k) {kProgFastBase + (k), &&fast##k},
#define VORXNG_OP_ENTRY(code) {code, &&op##code},
  static const DispatchTable handler = dispatchTable(
      &&other, {VORXNG_FAST_HANDLERS(VORXNG_FAST_ENTRY) VORXNG_OP_HANDLERS(VORXNG_OP_ENTRY)});
#undef VORXNG_OP_ENTRY
#undef VORXNG_FAST_ENTRY
  // The shared tail only reads the next code and jumps; each handler reads
  // the banks and indices it uses from the instruction itself.
  // The last fast result (see forwardFast); the other handlers clear it
  // after their work, so that it is never live across their calls.
  typename Lanes<W, double>::D last = {};
  goto *handler.at[p[0]];
#define VORXNG_NEXT                                                                 \
  if (Scalar && Bump && bumpSlot == progSlot(p, 0))                                  \
    Lanes<W, double>::write(v, bumpSlot, Lanes<W, double>::splat(bumpValue));        \
  p += 16;                                                                           \
  if (p == end) return;                                                              \
  goto *handler.at[p[0]];
#define VORXNG_FAST_HANDLER(k)                   \
  fast##k : forwardFast<W, kProgFastBase + (k), !(Scalar && Bump)>(v, p, last); \
  VORXNG_NEXT
  VORXNG_FAST_HANDLERS(VORXNG_FAST_HANDLER)
#define VORXNG_OP_HANDLER(code)                                                   \
  op##code : {                                                                   \
    RawEntry e = decodeProgram(p);                                               \
    e.op = code;                                                                 \
    if constexpr (carriesResult(code)) {                                         \
      forwardEntry<W, double>(t, v, e, &last,                                    \
                              !(Scalar && Bump) && (p[2] & kProgCarriedA));      \
    } else {                                                                     \
      forwardEntry<W, double>(t, v, e);                                          \
      last = typename Lanes<W, double>::D{};                                     \
    }                                                                            \
  }                                                                              \
  VORXNG_NEXT
  VORXNG_OP_HANDLERS(VORXNG_OP_HANDLER)
other:
  last = forwardOther<W>(t, v, decodeProgram(p));
  VORXNG_NEXT
#undef VORXNG_OP_HANDLER
#undef VORXNG_OP_HANDLERS
#undef VORXNG_FAST_HANDLER
#undef VORXNG_NEXT
#undef VORXNG_FAST_HANDLERS
}

// Interprets chunks [firstChunk, endChunk). The one-lane instance also
// overwrites the bump slot and fires print marks.
template <int W, bool Scalar, class T = double>
void forwardRun(const Tape* t, void* const* v, uint64_t firstChunk, uint64_t endChunk,
                uint64_t bumpSlot, double bumpValue)
{
  const bool prints = Scalar && t->printMarks.size != 0;
  if constexpr (std::is_same<T, double>::value) {
    const ReplayProgram* prog = !prints && firstChunk < endChunk ? replayProgramOf(t) : nullptr;
    if (prog && prog->chunkCount == t->chunks.size && prog->forwardSplit) {
      if (Scalar && bumpSlot)
        forwardProgram<W, Scalar, true>(t, prog, v, firstChunk, endChunk, bumpSlot, bumpValue);
      else
        forwardProgram<W, Scalar, false>(t, prog, v, firstChunk, endChunk, 0, 0.0);
      return;
    }
  }
  for (uint64_t c = firstChunk; c < endChunk; ++c) {
    const OpChunk* chunk = t->chunks.data[c];
    if (!chunk || !chunk->used) continue;
    const uint8_t* p = chunk->data;
    const uint64_t used = chunk->used;
    for (uint64_t off = 0; off < used; off += 16) {
      RawEntry e = decodeRaw(p + off);
      if (e.op == CVORXNG_Op_DeallocVar || !(e.r & 1)) continue;
      if (e.op < uint32_t(kOpCount)) forwardEntry<W, T>(t, v, e);
      else if (!Scalar) continue;
      if (Scalar) {
        if (bumpSlot && bumpSlot == e.r) Lanes<W, T>::write(v, e.r, Lanes<W, T>::splat(T(bumpValue)));
        if (prints) {
          uint64_t pos = t->chunkStarts.data[c] + off;
          const PrintMark* m = findMark(t, e.r, pos);
          if (m) firePrint(t, m, 0, double(Lanes<W, T>::readLane(v, e.r, 0)), 0.0, pos);
        }
      }
    }
  }
}

// ===========================================================================
// Reverse
// ===========================================================================

// Full: every bank that can receive an adjoint (2, 3, 6, 7) has its adjoint
// cells and its touched plane, so that accumulating tests neither.
template <int W, bool Scalar, class T = double, bool Full = false>
struct ReverseSweep {
  using L = Lanes<W, T>;
  using D = typename L::D;
  using I = typename L::I;

  const Tape* t;
  void* const* v;
  void* const* d;
  uint8_t* const* touched;
  bool prints;
  uint64_t pos;

  static inline bool receives(uint64_t w) { return (w & 10) == 2; }
  static inline D guard(D g, D c) { return L::zeroWhere(g == T(0), c); }

  inline void notePrint(uint64_t w, double total, double inc)
  {
    if (!Scalar || !prints) return;
    const PrintMark* m = findMark(t, w, pos);
    if (m) firePrint(t, m, 1, total, inc, pos);
  }

  // Adds contribution lanes c into the adjoint of w.
  inline void add(uint64_t w, D c) { accumulate(w, c); }
  inline void addProduct(uint64_t w, D g, D q) { accumulateProduct(w, g, q); }

  // Whether w's bank has per-lane adjoint cells: Cells 1 per-lane, 0 shared,
  // -1 as its bank says.
  template <int Cells>
  static inline bool perLaneCells(uint32_t bank)
  {
    return Cells < 0 ? processor::adjointIsPerLane(bank) : Cells != 0;
  }

  // The result adjoint lanes of a shared cell holding s: s in lane 0, +0.0
  // in the others, as the walk builds them from the cell.
  static inline D sharedLanes(T s)
  {
    D r = L::splat(T(0));
    r[0] = s;
    return r;
  }

  // The bodies of add and addProduct, inlined where the walk's rules use
  // them; the reverse codes say which kind of cells w has.
  // stored, when given, receives the result adjoint lanes that the cells of
  // w now hold (for a shared cell, its total in lane 0).
  template <int Cells = -1>
  __attribute__((always_inline)) inline void accumulate(uint64_t w, D c, D* stored = nullptr)
  {
    accumulateAt<Cells>(uint32_t(w & 15), w >> 4, w, c, stored);
  }
  // The same for element e of bank (w: its slot word, for the print marks).
  template <int Cells = -1>
  __attribute__((always_inline)) inline void accumulateAt(uint32_t bank, uint64_t e, uint64_t w, D c,
                                                          D* stored = nullptr)
  {
    uint8_t* tp = touched[bank];
    void* dp = d[bank];
    if (!Full && (!tp || !dp)) return;
    T total;
    if (perLaneCells<Cells>(bank)) {
      uint8_t* cells = static_cast<uint8_t*>(dp) + L::CB * W * e;
      // The contribution is the first operand: of two NaNs the sum keeps
      // the contribution's, here and in the reverse kernels.
      D sum = c;
      if (tp[e]) sum = L::sum(c, L::load(cells));
      else tp[e] = 1;
      L::store(cells, sum);
      if (stored) *stored = sum;
      total = sum[0];
    } else {
      T s = T(0);
      for (int l = 0; l < W; ++l) s = L::sumCell(s, c[l]);
      if (tp[e]) s = L::sumCell(s, L::cell(dp, e));
      else tp[e] = 1;
      L::setCell(dp, e, s);
      if (stored) *stored = sharedLanes(s);
      total = s;
    }
    notePrint(w, total, c[0]);
  }

  // Adds g * q: one fused multiply-add per lane into a touched per-lane cell.
  template <int Cells = -1>
  __attribute__((always_inline)) inline void accumulateProduct(uint64_t w, D g, D q,
                                                               D* stored = nullptr)
  {
    accumulateProductAt<Cells>(uint32_t(w & 15), w >> 4, w, g, q, stored);
  }
  template <int Cells = -1>
  __attribute__((always_inline)) inline void accumulateProductAt(uint32_t bank, uint64_t e,
                                                                 uint64_t w, D g, D q,
                                                                 D* stored = nullptr)
  {
    uint8_t* tp = touched[bank];
    void* dp = d[bank];
    if (!Full && (!tp || !dp)) return;
    D p = L::product(g, q);
    if (perLaneCells<Cells>(bank)) {
      uint8_t* cells = static_cast<uint8_t*>(dp) + L::CB * W * e;
      D sum = p;
      if (tp[e]) sum = L::fmaInOrder(g, q, L::load(cells));
      else tp[e] = 1;
      L::store(cells, sum);
      if (stored) *stored = sum;
      notePrint(w, sum[0], p[0]);
      return;
    }
    T s = T(0);
    for (int l = 0; l < W; ++l) s = L::sumCell(s, p[l]);
    if (tp[e]) s = L::sumCell(s, L::cell(dp, e));
    else tp[e] = 1;
    L::setCell(dp, e, s);
    if (stored) *stored = sharedLanes(s);
    notePrint(w, s, p[0]);
  }

  __attribute__((always_inline)) inline D val(uint64_t w) { return L::read(v, w); }

  // The selected element of a constant array receives g, lane by lane.
  inline void scatterArray(uint64_t a, uint64_t b, D g)
  {
    const ConstArrayInfo* info = constArrayOf(t, v, b);
    if (!info || info->count == 0) return;
    I index = L::readI(v, a);
    uint64_t words[W];
    for (int l = 0; l < W; ++l) words[l] = elementWord(v, *info, clampIndex(index[l], info->count));
    if (W == 1) {
      if (receives(words[0])) add(words[0], g);
      return;
    }
    for (int l = 0; l < W; ++l) {
      uint64_t w = words[l];
      uint32_t bank = uint32_t(w & 15);
      if (receives(w) && processor::adjointIsPerLane(bank) && touched[bank] && d[bank] &&
          !touched[bank][w >> 4])
        L::store(static_cast<uint8_t*>(d[bank]) + L::CB * W * (w >> 4), L::splat(T(0)));
    }
    for (int l = 0; l < W; ++l) {
      uint64_t w = words[l];
      uint32_t bank = uint32_t(w & 15);
      uint64_t e = w >> 4;
      if (!receives(w) || !touched[bank] || !d[bank]) continue;
      if (processor::adjointIsPerLane(bank)) {
        uint64_t i = e * W + l;
        L::setCell(d[bank], i, L::sumCell(g[l], L::cell(d[bank], i)));
      } else if (touched[bank][e]) {
        L::setCell(d[bank], e, L::cell(d[bank], e) + g[l]);
      } else {
        L::setCell(d[bank], e, g[l]);
        touched[bank][e] = 1;
      }
    }
    for (int l = 0; l < W; ++l) {
      uint64_t w = words[l];
      uint32_t bank = uint32_t(w & 15);
      if (receives(w) && touched[bank] && d[bank]) touched[bank][w >> 4] = 1;
    }
  }

  // The adjoint rule of an add, subtract, multiply or divide by its reverse
  // code (replay/replay_program.h): the same as step's for its opcode, with
  // the operands that receive, their kinds of cells and the forms of the
  // values read known from the code.
  // carryWord and carry: the slot word whose adjoint cells the rule stored
  // last and the result adjoint lanes they now hold (carryWord 0: none).
  template <uint32_t Code>
  __attribute__((always_inline)) inline void arithStep(const uint8_t* p, D g, uint64_t& carryWord,
                                                       D& carry)
  {
    constexpr bool addSub = Code < kRevMul;
    constexpr uint32_t base = Code < kRevSub ? kRevAdd : Code < kRevMul ? kRevSub : Code < kRevDiv ? kRevMul : kRevDiv;
    constexpr uint32_t n = addSub ? 3 : 5, sa = (Code - base) / n, sb = (Code - base) % n;
    constexpr bool ra = addSub ? sa != 0 : sa >= 2, rb = addSub ? sb != 0 : sb >= 2;
    constexpr int ca = addSub ? sa == 2 : sa >= 3, cb = addSub ? sb == 2 : sb >= 3;
    constexpr uint32_t va = sa == 1 || sa == 4, vb = sb == 1 || sb == 4;  // per-lane values
    // The operands' banks and elements, read from the split entry where
    // they are used.
    const uint32_t ka = uint32_t(progBank(p, 1)), kb = uint32_t(progBank(p, 2));
    const uint64_t ia = progIndex(p, 1), ib = progIndex(p, 2);
    const uint64_t wa = (ia << 4) | ka, wb = (ib << 4) | kb;
    // The operand whose cells are stored last (b after a: the same slot
    // twice leaves b's total).
    D* sa_ = ra && !rb ? &carry : nullptr;
    D* sb_ = rb ? &carry : nullptr;
    if (ra || rb) carryWord = rb ? wb : wa;
    if constexpr (base == kRevAdd) {
      if (ra) accumulateAt<ca>(ka, ia, wa, g, sa_);
      if (rb) accumulateAt<cb>(kb, ib, wb, g, sb_);
    } else if constexpr (base == kRevSub) {
      if (ra) accumulateAt<ca>(ka, ia, wa, g, sa_);
      if (rb) accumulateAt<cb>(kb, ib, wb, -g, sb_);
    } else if constexpr (base == kRevMul) {
      I zero = g == T(0);
      if (ra) accumulateProductAt<ca>(ka, ia, wa, g, L::zeroWhere(zero, readForm<W, vb>(v, kb, ib)), sa_);
      if (rb) accumulateProductAt<cb>(kb, ib, wb, g, L::zeroWhere(zero, readForm<W, va>(v, ka, ia)), sb_);
    } else if constexpr (ra || rb) {
      D y = readForm<W, vb>(v, kb, ib);
      if (ra) accumulateAt<ca>(ka, ia, wa, guard(g, g / y), sa_);
      if (rb) accumulateAt<cb>(kb, ib, wb, guard(g, (-L::product(readForm<W, va>(v, ka, ia), g)) / (y * y)), sb_);
    }
  }

  // The rules of the common one-operand opcodes and of the maximum and
  // minimum, inlined both into step and into the program walk's dispatch.
  template <uint32_t Op>
  __attribute__((always_inline)) inline void rule(const RawEntry& e, D g)
  {
    const bool ra = receives(e.a);
    if constexpr (Op == CVORXNG_Op_MaxTT || Op == CVORXNG_Op_MinTT) {
      const bool rb = receives(e.b) && kOpInfo[Op].operandCount == 2;
      if (!ra && !rb) return;
      D x = val(e.a), y = val(e.b);
      I bWins = Op == CVORXNG_Op_MaxTT ? (x < y) : (y < x);
      if (ra) accumulate(e.a, L::zeroWhere(bWins, g));
      if (rb) accumulate(e.b, L::zeroWhere(~bWins, g));
      return;
    }
    if (!ra) return;
    if constexpr (Op == CVORXNG_Op_NegT) {
      accumulate(e.a, -g);
    } else if constexpr (Op == CVORXNG_Op_CopyT) {
      accumulate(e.a, g);
    } else if constexpr (Op == CVORXNG_Op_ExpT) {
      accumulate(e.a, guard(g, L::product(g, val(e.r))));
    } else if constexpr (Op == CVORXNG_Op_LogT) {
      accumulate(e.a, guard(g, g / val(e.a)));
    } else if constexpr (Op == CVORXNG_Op_SqrtT) {
      D y = val(e.r);
      accumulate(e.a, guard(g, g / (y + y)));
    } else if constexpr (Op == CVORXNG_Op_TanhT) {
      D y = val(e.r);
      accumulate(e.a, guard(g, L::product(g, T(1) - (y * y))));
    } else if constexpr (Op == CVORXNG_Op_ErfT || Op == CVORXNG_Op_ErfcT) {
      const T c = Op == CVORXNG_Op_ErfT ? T(1.1283791670955126) : T(-1.1283791670955126);
      D x = val(e.a);
      accumulate(e.a, guard(g, L::product(g * c, lanemath::exp<W>(-(x * x)))));
    } else if constexpr (Op == CVORXNG_Op_AbsT) {
      accumulate(e.a, (val(e.a) >= T(0)) ? g : -g);
    }
  }

  // The adjoint rule of one entry whose result adjoint lanes are g.
  void step(const RawEntry& e, D g)
  {
    const bool ra = receives(e.a);
    const bool rb = receives(e.b) && kOpInfo[e.op].operandCount == 2;
    switch (e.op) {
      case CVORXNG_Op_AddTT:
        if (ra) add(e.a, g);
        if (rb) add(e.b, g);
        break;
      case CVORXNG_Op_SubTT:
        if (ra) add(e.a, g);
        if (rb) add(e.b, -g);
        break;
      case CVORXNG_Op_MulTT: {
        I zero = g == T(0);
        if (ra) addProduct(e.a, g, L::zeroWhere(zero, val(e.b)));
        if (rb) addProduct(e.b, g, L::zeroWhere(zero, val(e.a)));
        break;
      }
      case CVORXNG_Op_DivTT: {
        if (!ra && !rb) break;
        D y = val(e.b);
        if (ra) add(e.a, guard(g, g / y));
        if (rb) add(e.b, guard(g, (-L::product(val(e.a), g)) / (y * y)));
        break;
      }
      case CVORXNG_Op_NegT: rule<CVORXNG_Op_NegT>(e, g); break;
      case CVORXNG_Op_ExpT: rule<CVORXNG_Op_ExpT>(e, g); break;
      case CVORXNG_Op_LogT: rule<CVORXNG_Op_LogT>(e, g); break;
      case CVORXNG_Op_SqrtT: rule<CVORXNG_Op_SqrtT>(e, g); break;
      case CVORXNG_Op_PowTT: {
        if (!ra && !rb) break;
        // At x = 0 the quotients below are 0/0 and 0 * -inf: there the
        // base receives b * x^(b - 1) (0 for b > 1, the seed for b = 1) and
        // the exponent nothing for b > 0, where 0^b stays 0.
        D x = val(e.a), y = val(e.r), b = val(e.b);
        I atZero = x == T(0);
        if (ra) {
          D c = L::product(y, L::product(g, b)) / x;
          c = L::zeroWhere(atZero & (b > T(1)), L::blend(atZero & (b == T(1)), g, c));
          add(e.a, guard(g, c));
        }
        if (rb) add(e.b, guard(g, L::zeroWhere(atZero & (b > T(0)), L::product(lanemath::log<W>(x), L::product(g, y)))));
        break;
      }
      case CVORXNG_Op_SinT:
        if (ra) add(e.a, guard(g, L::product(g, lanemath::cos<W>(val(e.a)))));
        break;
      case CVORXNG_Op_CosT:
        if (ra) add(e.a, guard(g, -L::product(lanemath::sin<W>(val(e.a)), g)));
        break;
      case CVORXNG_Op_TanT:
        if (ra) {
          D y = val(e.r);
          add(e.a, guard(g, L::product(g, (y * y) + T(1))));
        }
        break;
      case CVORXNG_Op_AsinT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, g / L::sqrt(T(1) - (x * x))));
        }
        break;
      case CVORXNG_Op_AcosT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, (-g) / L::sqrt(T(1) - (x * x))));
        }
        break;
      case CVORXNG_Op_AtanT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, g / ((x * x) + T(1))));
        }
        break;
      case CVORXNG_Op_SinhT:
        if (ra) add(e.a, guard(g, L::product(g, lanemath::cosh<W>(val(e.a)))));
        break;
      case CVORXNG_Op_CoshT:
        if (ra) add(e.a, guard(g, L::product(g, lanemath::sinh<W>(val(e.a)))));
        break;
      case CVORXNG_Op_TanhT: rule<CVORXNG_Op_TanhT>(e, g); break;
      case CVORXNG_Op_AsinhT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, g / L::sqrt((x * x) + T(1))));
        }
        break;
      case CVORXNG_Op_AcoshT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, g / L::sqrt((x * x) - T(1))));
        }
        break;
      case CVORXNG_Op_AtanhT:
        if (ra) {
          D x = val(e.a);
          add(e.a, guard(g, g / (T(1) - (x * x))));
        }
        break;
      case CVORXNG_Op_ErfT: rule<CVORXNG_Op_ErfT>(e, g); break;
      case CVORXNG_Op_ErfcT: rule<CVORXNG_Op_ErfcT>(e, g); break;
      case CVORXNG_Op_CopyT: rule<CVORXNG_Op_CopyT>(e, g); break;
      case CVORXNG_Op_ArrayGetD2:
      case CVORXNG_Op_ArrayGetD3:
      case CVORXNG_Op_ArrayGetD4: scatterArray(e.a, e.b, g); break;
      case CVORXNG_Op_IfTrue:
        if (rb) add(e.b, L::zeroWhere(~(val(e.a) != T(0)), g));
        break;
      case CVORXNG_Op_IfFalse: {
        I cond = val(e.a) != T(0);
        if (rb) add(e.b, L::zeroWhere(cond, g));
        D kept = L::zeroWhere(~cond, g);
        uint32_t bank = uint32_t(e.r & 15);
        if (processor::adjointIsPerLane(bank)) L::store(static_cast<uint8_t*>(d[bank]) + L::CB * W * (e.r >> 4), kept);
        else L::setCell(d[bank], e.r >> 4, kept[0]);
        break;
      }
      case CVORXNG_Op_Atan2TT: {
        if (!ra && !rb) break;
        D y = val(e.a), x = val(e.b);
        D r = L::sum(y * y, x * x);
        if (ra) add(e.a, guard(g, L::product(g, x) / r));
        if (rb) add(e.b, guard(g, (-L::product(y, g)) / r));
        break;
      }
      case CVORXNG_Op_CbrtT:
        if (ra) add(e.a, guard(g, L::product(g, val(e.r)) / (val(e.a) * T(3))));
        break;
      case CVORXNG_Op_Expm1T:
        if (ra) add(e.a, guard(g, L::product(g, lanemath::exp<W>(val(e.a)))));
        break;
      case CVORXNG_Op_Log1pT:
        if (ra) add(e.a, guard(g, g / (val(e.a) + T(1))));
        break;
      case CVORXNG_Op_MaxTT: rule<CVORXNG_Op_MaxTT>(e, g); break;
      case CVORXNG_Op_MinTT: rule<CVORXNG_Op_MinTT>(e, g); break;
      case CVORXNG_Op_AbsT: rule<CVORXNG_Op_AbsT>(e, g); break;
      default: break;
    }
  }

  // The walk over a tape with a program and no print marks, without the
  // table tests where every bank that can receive has its tables. The
  // inlined rules run on a copy of this sweep whose bank tables are local
  // arrays: their addresses never leave the walk, so the compiler need not
  // reload them after every touched-byte or adjoint store, as it must for
  // tables that an out-of-line rule could reach. The other rules run on
  // *this.
  void runProgram(const ReplayProgram* prog, uint64_t firstChunk, uint64_t endChunk)
  {
    const bool full = d[2] && d[3] && d[6] && d[7] && touched[2] && touched[3] && touched[6] &&
                      touched[7];
    if (full) walkProgram<true>(prog, firstChunk, endChunk);
    else walkProgram<false>(prog, firstChunk, endChunk);
  }

  template <bool AllBanks>
  void walkProgram(const ReplayProgram* prog, uint64_t firstChunk, uint64_t endChunk)
  {
    void* vt[16];
    void* dt[16];
    uint8_t* tt[16];
    for (int k = 0; k < 16; ++k) {
      vt[k] = v[k];
      dt[k] = d[k];
      tt[k] = touched[k];
    }
    ReverseSweep<W, Scalar, T, AllBanks> fast{t, vt, dt, tt, false, 0};
    const bool taps = t->diffTaps.size != 0;
    // Dispatch through a table, as in the forward walk (the handlers' tails
    // end up as one shared indirect jump). Codes go up to DeallocVar.
#define VORXNG_REV_RULES(X)                                                               \
  X(CVORXNG_Op_NegT) X(CVORXNG_Op_CopyT) X(CVORXNG_Op_ExpT) X(CVORXNG_Op_LogT)           \
  X(CVORXNG_Op_SqrtT) X(CVORXNG_Op_TanhT) X(CVORXNG_Op_ErfT) X(CVORXNG_Op_ErfcT)         \
  X(CVORXNG_Op_AbsT) X(CVORXNG_Op_MaxTT) X(CVORXNG_Op_MinTT)
    // The reverse codes with an operand that receives (the others are
    // retired like an entry without a rule).
#define VORXNG_REV_ARITH(X) \
  X(129) X(130) X(131) X(132) X(133) X(134) X(135) X(136) \
  X(138) X(139) X(140) X(141) X(142) X(143) X(144) X(145) \
  X(148) X(149) X(150) X(153) X(154) X(155) X(156) X(157) \
  X(158) X(159) X(160) X(161) X(162) X(163) X(164) X(165) \
  X(166) X(167) X(168) X(169) X(170) X(173) X(174) X(175) \
  X(178) X(179) X(180) X(181) X(182) X(183) X(184) X(185) \
  X(186) X(187) X(188) X(189) X(190) X(191) X(192) X(193) \
  X(194) X(195)
#define VORXNG_RULE_ENTRY(op) {op, &&rule##op},
#define VORXNG_ARITH_ENTRY(k) {k, &&arith##k},
    // Every reverse code goes to the handler of the case it is dispatched on.
    static const DispatchTable handler = [](DispatchTable table) {
      for (uint32_t c = kRevAdd; c < kRevEnd; ++c) table.at[c] = table.at[reverseCase<W>(c)];
      return table;
    }(dispatchTable(&&other, {{kProgNothing, &&nothing},
                              {CVORXNG_Op_DeallocVar, &&dealloc},
                              VORXNG_REV_ARITH(VORXNG_ARITH_ENTRY)
                              VORXNG_REV_RULES(VORXNG_RULE_ENTRY)}));
#undef VORXNG_ARITH_ENTRY
#undef VORXNG_RULE_ENTRY

    uint64_t c = endChunk;
    const uint8_t* first = nullptr;
    const uint8_t* q = nullptr;
    uint32_t bank;
    uint64_t re;
    uint8_t* tp;
    void* dp;
    D g;
    // The adjoint lanes that the last arithmetic rule stored, as the entry
    // would build them from the cells, and the slot word they belong to (0:
    // none). A chain's next entry finds its own result's adjoint there
    // instead of reading back the cells just stored. Every other rule
    // clears it; entries passed over and retires store no adjoint cell and
    // keep it.
    uint64_t carryWord = 0;
    D carry = {};
    goto nextChunk;

    // The next entry, last first, dispatched on its code; each handler
    // reads the banks and indices it uses from the split entry itself.
#define VORXNG_REV_NEXT           \
  if (q == first) goto nextChunk; \
  q -= 16;                        \
  goto *handler.at[q[0]];
    // An entry with a rule: passed over unless its result is touched; the
    // rule runs where the result has adjoint cells.
#define VORXNG_REV_ENTER                                                      \
  bank = uint32_t(progBank(q, 0));                                            \
  re = progIndex(q, 0);                                                       \
  tp = tt[bank];                                                              \
  if (!tp || !tp[re]) goto passed;                                            \
  dp = dt[bank];                                                              \
  if (!dp) goto noCells;                                                      \
  /* One lane: a per-lane cell and a shared one sit at the same offset (the  \
     unused lane is never stored or folded). */                               \
  if (((re << 4) | bank) == carryWord) {                                      \
    g = carry;                                                                \
  } else if (W == 1 || processor::adjointIsPerLane(bank)) {                   \
    g = L::load(static_cast<uint8_t*>(dp) + L::CB * W * re);                 \
  } else {                                                                    \
    g = L::splat(T(0));                                                       \
    g[0] = L::cell(dp, re);                                                   \
  }
    // Retires the result: its touched byte returns to 0 but for adjoint taps.
#define VORXNG_REV_RETIRE                                                             \
  if (taps) {                                                                         \
    const GrowableArray<uint8_t>& flags = t->slotFlags[bank];                         \
    if (re < flags.size && (flags.data[re] & SlotFlags::DiffTap)) goto passed;        \
  }                                                                                   \
  tp[re] = 0;                                                                         \
  VORXNG_REV_NEXT
#define VORXNG_REV_ARITH_HANDLER(k)                                                \
  arith##k : VORXNG_REV_ENTER fast.template arithStep<k>(q, g, carryWord, carry); \
  VORXNG_REV_RETIRE
#define VORXNG_REV_RULE(op)                                     \
  rule##op : VORXNG_REV_ENTER fast.template rule<op>(decodeProgram(q), g); \
  carryWord = 0;                                                \
  VORXNG_REV_RETIRE

    VORXNG_REV_ARITH(VORXNG_REV_ARITH_HANDLER)
    VORXNG_REV_RULES(VORXNG_REV_RULE)
  other:
    VORXNG_REV_ENTER
    {
      // step sees a copy: the walk's own entry never has its address taken
      // and can stay in registers.
      const RawEntry entry = decodeProgram(q);
      step(entry, g);
      carryWord = 0;
    }
  noCells:
    // The IfFalse family leaves its result touched for its IfTrue partner.
    if (q[0] == CVORXNG_Op_IfFalse || q[0] == CVORXNG_Op_BoolIfFalse ||
        q[0] == CVORXNG_Op_iIntIfFalse)
      goto passed;
    VORXNG_REV_RETIRE
  nothing:
    // No rule: only retired, when touched.
    bank = uint32_t(progBank(q, 0));
    re = progIndex(q, 0);
    tp = tt[bank];
    if (!tp || !tp[re]) goto passed;
    goto retire;
  dealloc:
    tp = tt[progBank(q, 0)];
    if (tp) tp[progIndex(q, 0)] = 0;
    goto passed;
  retire:
    VORXNG_REV_RETIRE
  passed:
    VORXNG_REV_NEXT
  nextChunk:
    while (c > firstChunk) {
      --c;
      const OpChunk* chunk = t->chunks.data[c];
      if (!chunk || !chunk->used) continue;
      first = prog->reverse + 16 * prog->entryBase[c];
      q = first + chunk->used;
      VORXNG_REV_NEXT
    }
#undef VORXNG_REV_RULE
#undef VORXNG_REV_ARITH_HANDLER
#undef VORXNG_REV_ARITH
#undef VORXNG_REV_RETIRE
#undef VORXNG_REV_ENTER
#undef VORXNG_REV_NEXT
#undef VORXNG_REV_RULES
  }

  void run(uint64_t firstChunk, uint64_t endChunk)
  {
    const bool taps = t->diffTaps.size != 0;
    const ReplayProgram* prog = nullptr;
    if constexpr (std::is_same<T, double>::value) {
      prog = firstChunk < endChunk ? replayProgramOf(t) : nullptr;
      if (prog && (prog->chunkCount != t->chunks.size || !prog->reverseSplit)) prog = nullptr;
      if (prog && !prints) {
        runProgram(prog, firstChunk, endChunk);
        return;
      }
    }
    for (uint64_t c = endChunk; c-- > firstChunk;) {
      const OpChunk* chunk = t->chunks.data[c];
      if (!chunk || !chunk->used) continue;
      const uint8_t* p = chunk->data;
      const uint64_t start = t->chunkStarts.data[c];
      for (uint64_t off = chunk->used; off != 0;) {
        off -= 16;
        RawEntry e = decodeRaw(p + off);
        uint32_t bank = uint32_t(e.r & 15);
        uint64_t re = e.r >> 4;
        uint8_t* tp = touched[bank];
        if (e.op == CVORXNG_Op_DeallocVar) {
          if (tp) tp[re] = 0;
          continue;
        }
        if (!tp || !tp[re]) continue;
        void* dp = d[bank];
        if (e.op < uint32_t(kOpCount) && dp) {
          D g;
          if (processor::adjointIsPerLane(bank)) {
            g = L::load(static_cast<uint8_t*>(dp) + L::CB * W * re);
          } else {
            g = L::splat(T(0));
            g[0] = L::cell(dp, re);
          }
          pos = start + off;
          step(e, g);
        }
        if (e.op == CVORXNG_Op_IfFalse || e.op == CVORXNG_Op_BoolIfFalse ||
            e.op == CVORXNG_Op_iIntIfFalse)
          continue;
        if (taps) {
          const GrowableArray<uint8_t>& flags = t->slotFlags[bank];
          if (re < flags.size && (flags.data[re] & SlotFlags::DiffTap)) continue;
        }
        tp[re] = 0;
      }
    }
  }
};

template <int W, bool Scalar, class T = double>
void reverseRun(const Tape* t, void* const* v, void* const* d, uint8_t* const* touched,
                uint64_t firstChunk, uint64_t endChunk)
{
  void* adj[16];
  for (int k = 0; k < 16; ++k) adj[k] = d[k];
  ReverseSweep<W, Scalar, T> s{t, v, adj, touched, Scalar && t->printMarks.size != 0, 0};
  s.run(firstChunk, endChunk);
}
