// vorx_pack: the lane-pack vocabulary and the vectorisable lane math.
//
// Usage model. A kernel picks one lane width with two typedef lines
//   typedef ScalarPack Pack; typedef ScalarMask Mask;
// and drives its whole body through the operations below; the body holds no
// intrinsic, so scalar and vector kernels are the same text. Every function
// here is a template over the pack type or a thin name over one, so each lane
// of a wide pack runs exactly the sequence of IEEE operations that the
// one-lane pack runs: a kernel of any width and the replay interpreter give
// the same bits, lane by lane.
//
// Memory model. A per-lane bank stores one pack per variable, its W elements
// at element base + idx * W; a scalar bank (constant pool, frozen values,
// scalar bools and adjoints) stores one cell per variable at element
// base + idx, broadcast to every lane on load. For W = 1 both address
// base[idx].
//
// This text is embedded verbatim in every generated kernel source and is also
// compiled into the library; it pulls in nothing but the C standard headers.
// Every unit that includes it must be compiled with floating-point
// contraction disabled (-ffp-contract=off): the double-double steps are exact
// only when a product followed by a sum stays two rounded operations. Every
// fused multiply-add is written out as vorx_fma, vorx_fms or vorx_fnma, lanes
// choose between regimes only through masks and vorx_blend, and round-to-
// integral steps use magic constants, never rounding instructions.
//
// The polynomial coefficients, splitting constants and the Payne-Hanek table
// are the published double-precision figures of the SLEEF vector math
// library (Boost Software License 1.0); the routine bodies follow its
// algorithms, written branch-free over packs.

#ifndef VORXNG_VORX_PACK_H
#define VORXNG_VORX_PACK_H

#include <math.h>
#include <stddef.h>
#include <string.h>
#if defined(VORX_HAVE_AVX2) || defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define VORX_AINLINE inline __attribute__((always_inline))
#else
#define VORX_AINLINE __forceinline
#endif

typedef long long vorx_i64;
typedef unsigned long long vorx_u64;
static_assert(sizeof(vorx_i64) == 8 && sizeof(double) == 8, "lane elements are 64 bits");

#define VORX_I64_MIN (-0x7FFFFFFFFFFFFFFFLL - 1)

// A pack's lanes through memory, one scalar operation each in lane order: the
// NL lanes of src (a pack PK) are stored as TI into the array named in, expr
// (over in[l]) gives lane l of the result, read back as TO. SI and SO pick the
// pack's lane accessors: d for doubles, f for floats, i for integers.
#define VORX_PER_LANE(PK, NL, TI, SI, TO, SO, src, in, expr) \
  TI in[NL];                                                 \
  TO vorx_out_[NL];                                          \
  PK::store_##SI##lanes(in, src);                            \
  for (int l = 0; l < NL; ++l) vorx_out_[l] = (expr);        \
  return PK::load_##SO##lanes(vorx_out_);

// ---------------------------------------------------------------------------
// Scalar helpers shared by every pack (the per-lane value contracts)
// ---------------------------------------------------------------------------

VORX_AINLINE double vorx_bits_to_d(vorx_i64 i)
{
  double d;
  memcpy(&d, &i, 8);
  return d;
}
VORX_AINLINE vorx_i64 vorx_d_to_bits(double d)
{
  vorx_i64 i;
  memcpy(&i, &d, 8);
  return i;
}

// Truncation toward zero; NaN and values outside [-2^63, 2^63) give INT64_MIN.
VORX_AINLINE vorx_i64 vorx_trunc_to_i64(double d)
{
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return VORX_I64_MIN;
  return (vorx_i64)d;
}
// Truncation of a float to 32 bits, the same contract on [-2^31, 2^31).
VORX_AINLINE int vorx_trunc_to_i32(float f)
{
  double d = (double)f;
  if (!(d >= -2147483648.0 && d < 2147483648.0)) return (-0x7FFFFFFF - 1);
  return (int)d;
}
// floor, ceil and trunc give a NaN back quieted, its sign and payload kept,
// as the rounding instructions do; r is the rounded x. Built without those
// instructions, the host compiler's expansion returns a signalling NaN as it
// is.
VORX_AINLINE double vorx_round_nan(double x, double r)
{
  return x != x ? vorx_bits_to_d(vorx_d_to_bits(x) | 0x0008000000000000LL) : r;
}
VORX_AINLINE float vorx_round_nanf(float x, float r)
{
  if (x == x) return r;
  unsigned int i;
  memcpy(&i, &x, 4);
  i |= 0x00400000u;
  memcpy(&x, &i, 4);
  return x;
}
// Round half away from zero; NaN and values outside [-2^63, 2^63) give
// INT64_MIN (the lane math only rounds integral values in range).
VORX_AINLINE vorx_i64 vorx_round_to_i64(double d)
{
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return VORX_I64_MIN;
  // The truncation and its remainder are exact, so this is llround without
  // the library call.
  const vorx_i64 t = (vorx_i64)d;
  const double f = d - (double)t;
  return t + (f >= 0.5 ? 1 : (f <= -0.5 ? -1 : 0));
}

// ---------------------------------------------------------------------------
// ScalarMask, ScalarPack: one lane
// ---------------------------------------------------------------------------

union ScalarPack;

struct ScalarMask {
  vorx_i64 m;  // 0 or -1

  static VORX_AINLINE ScalarMask of(bool t)
  {
    ScalarMask r;
    r.m = t ? -1 : 0;
    return r;
  }
  static VORX_AINLINE ScalarMask imm(int truth) { return of(truth != 0); }
  static VORX_AINLINE ScalarMask load_b(const void* base, size_t idx)
  {
    return of(((const unsigned char*)base)[idx] != 0);
  }
  static VORX_AINLINE ScalarMask load_b_scalar(const void* base, size_t idx)
  {
    return of(((const unsigned char*)base)[idx] != 0);
  }
  template <class P> static VORX_AINLINE ScalarMask lt(P a, P b) { return of(a.v < b.v); }
  template <class P> static VORX_AINLINE ScalarMask le(P a, P b) { return of(a.v <= b.v); }
  template <class P> static VORX_AINLINE ScalarMask gt(P a, P b) { return of(a.v > b.v); }
  template <class P> static VORX_AINLINE ScalarMask ge(P a, P b) { return of(a.v >= b.v); }
  template <class P> static VORX_AINLINE ScalarMask eq(P a, P b) { return of(a.v == b.v); }
  // C's != : true when either operand is NaN.
  template <class P> static VORX_AINLINE ScalarMask ne(P a, P b) { return of(a.v != b.v); }
  template <class P> static VORX_AINLINE ScalarMask is_nan(P a) { return of(a.v != a.v); }
  template <class P> static VORX_AINLINE ScalarMask is_finite(P a) { return of(fabs(a.v) < HUGE_VAL); }
  template <class P> static VORX_AINLINE ScalarMask is_inf(P a) { return of(fabs(a.v) == HUGE_VAL); }
  template <class P> static VORX_AINLINE ScalarMask ilt(P a, P b) { return of(a.iv < b.iv); }
  template <class P> static VORX_AINLINE ScalarMask igt(P a, P b) { return of(a.iv > b.iv); }
  template <class P> static VORX_AINLINE ScalarMask ieq(P a, P b) { return of(a.iv == b.iv); }
};

// One lane: a double and a 64-bit integer over the same bits. Floating
// operations use v, integer operations iv; nothing converts between them.
union ScalarPack {
  double v;
  vorx_i64 iv;

  static constexpr int W = 1;
  static constexpr int ElemBytes = 8;

  static VORX_AINLINE ScalarPack set1(double c)
  {
    ScalarPack r;
    r.v = c;
    return r;
  }
  static VORX_AINLINE ScalarPack seti1(vorx_i64 c)
  {
    ScalarPack r;
    r.iv = c;
    return r;
  }
  static VORX_AINLINE ScalarPack loadu(const void* base, size_t idx)
  {
    ScalarPack r;
    memcpy(&r.v, (const char*)base + idx * 8, 8);
    return r;
  }
  static VORX_AINLINE void storeu(void* base, size_t idx, ScalarPack p)
  {
    memcpy((char*)base + idx * 8, &p.v, 8);
  }
  static VORX_AINLINE ScalarPack bcast(const void* base, size_t idx) { return loadu(base, idx); }
  static VORX_AINLINE ScalarPack loadi(const void* base, size_t idx)
  {
    ScalarPack r;
    memcpy(&r.iv, (const char*)base + idx * 8, 8);
    return r;
  }
  static VORX_AINLINE void storei(void* base, size_t idx, ScalarPack p)
  {
    memcpy((char*)base + idx * 8, &p.iv, 8);
  }
  static VORX_AINLINE ScalarPack bcasti(const void* base, size_t idx) { return loadi(base, idx); }
  static VORX_AINLINE ScalarPack load_lane0(const void* base, size_t idx) { return loadu(base, idx); }
  static VORX_AINLINE void store1(void* base, size_t idx, ScalarPack p) { storeu(base, idx, p); }
  static VORX_AINLINE void dadd(void* base, size_t idx, ScalarPack p)
  {
    ScalarPack s = loadu(base, idx);
    s.v = s.v + p.v;
    storeu(base, idx, s);
  }
  static VORX_AINLINE double reduce_add(ScalarPack p) { return p.v; }
  static VORX_AINLINE void store_reduce(void* base, size_t idx, ScalarPack p)
  {
    double r = reduce_add(p);
    memcpy((char*)base + idx * 8, &r, 8);
  }
  static VORX_AINLINE void add_reduce(void* base, size_t idx, ScalarPack p)
  {
    double s;
    memcpy(&s, (char*)base + idx * 8, 8);
    s = s + reduce_add(p);
    memcpy((char*)base + idx * 8, &s, 8);
  }
  static VORX_AINLINE void store_dlanes(double* buf, ScalarPack p) { buf[0] = p.v; }
  static VORX_AINLINE void store_ilanes(vorx_i64* buf, ScalarPack p) { buf[0] = p.iv; }
  static VORX_AINLINE ScalarPack load_dlanes(const double* buf) { return set1(buf[0]); }
  static VORX_AINLINE ScalarPack load_ilanes(const vorx_i64* buf) { return seti1(buf[0]); }
};

VORX_AINLINE ScalarPack operator+(ScalarPack a, ScalarPack b) { return ScalarPack::set1(a.v + b.v); }
VORX_AINLINE ScalarPack operator-(ScalarPack a, ScalarPack b) { return ScalarPack::set1(a.v - b.v); }
VORX_AINLINE ScalarPack operator*(ScalarPack a, ScalarPack b) { return ScalarPack::set1(a.v * b.v); }
VORX_AINLINE ScalarPack operator/(ScalarPack a, ScalarPack b) { return ScalarPack::set1(a.v / b.v); }
// Negation and magnitude flip or clear the sign bit alone, NaNs included;
// written on the double so that the value stays in a floating-point register.
VORX_AINLINE ScalarPack operator-(ScalarPack a) { return ScalarPack::set1(-a.v); }

VORX_AINLINE ScalarPack vorx_sqrt(ScalarPack a) { return ScalarPack::set1(sqrt(a.v)); }
VORX_AINLINE ScalarPack vorx_fma(ScalarPack a, ScalarPack b, ScalarPack c)
{
  return ScalarPack::set1(fma(a.v, b.v, c.v));
}
VORX_AINLINE ScalarPack vorx_fms(ScalarPack a, ScalarPack b, ScalarPack c)
{
  return ScalarPack::set1(fma(a.v, b.v, -c.v));
}
VORX_AINLINE ScalarPack vorx_fnma(ScalarPack a, ScalarPack b, ScalarPack c)
{
  return ScalarPack::set1(fma(-a.v, b.v, c.v));
}

VORX_AINLINE ScalarMask vorx_lt(ScalarPack a, ScalarPack b) { return ScalarMask::lt(a, b); }
VORX_AINLINE ScalarMask vorx_le(ScalarPack a, ScalarPack b) { return ScalarMask::le(a, b); }
VORX_AINLINE ScalarMask vorx_gt(ScalarPack a, ScalarPack b) { return ScalarMask::gt(a, b); }
VORX_AINLINE ScalarMask vorx_ge(ScalarPack a, ScalarPack b) { return ScalarMask::ge(a, b); }
VORX_AINLINE ScalarMask vorx_eq(ScalarPack a, ScalarPack b) { return ScalarMask::eq(a, b); }
VORX_AINLINE ScalarMask vorx_ne(ScalarPack a, ScalarPack b) { return ScalarMask::ne(a, b); }
VORX_AINLINE ScalarMask vorx_isnan(ScalarPack a) { return ScalarMask::is_nan(a); }
VORX_AINLINE ScalarMask vorx_isfinite(ScalarPack a) { return ScalarMask::is_finite(a); }
VORX_AINLINE ScalarMask vorx_isinf(ScalarPack a) { return ScalarMask::is_inf(a); }
VORX_AINLINE ScalarMask vorx_ilt(ScalarPack a, ScalarPack b) { return ScalarMask::ilt(a, b); }
VORX_AINLINE ScalarMask vorx_igt(ScalarPack a, ScalarPack b) { return ScalarMask::igt(a, b); }
VORX_AINLINE ScalarMask vorx_ieq(ScalarPack a, ScalarPack b) { return ScalarMask::ieq(a, b); }

VORX_AINLINE ScalarMask vorx_and(ScalarMask a, ScalarMask b)
{
  ScalarMask r;
  r.m = a.m & b.m;
  return r;
}
VORX_AINLINE ScalarMask vorx_or(ScalarMask a, ScalarMask b)
{
  ScalarMask r;
  r.m = a.m | b.m;
  return r;
}
VORX_AINLINE ScalarMask vorx_xor(ScalarMask a, ScalarMask b)
{
  ScalarMask r;
  r.m = a.m ^ b.m;
  return r;
}
VORX_AINLINE ScalarMask vorx_not(ScalarMask a)
{
  ScalarMask r;
  r.m = ~a.m;
  return r;
}
VORX_AINLINE ScalarPack vorx_blend(ScalarMask m, ScalarPack a, ScalarPack b)
{
  return ScalarPack::seti1((a.iv & m.m) | (b.iv & ~m.m));
}
// True when the mask holds in some lane: a routine skips a path no lane takes.
VORX_AINLINE bool vorx_any(ScalarMask m) { return m.m != 0; }
VORX_AINLINE void vorx_store_b(void* base, size_t idx, ScalarMask m)
{
  ((unsigned char*)base)[idx] = m.m ? 1 : 0;
}
VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, ScalarMask m)
{
  ((unsigned char*)base)[idx] = m.m ? 1 : 0;
}

VORX_AINLINE ScalarPack vorx_iadd(ScalarPack a, ScalarPack b)
{
  return ScalarPack::seti1((vorx_i64)((vorx_u64)a.iv + (vorx_u64)b.iv));
}
VORX_AINLINE ScalarPack vorx_isub(ScalarPack a, ScalarPack b)
{
  return ScalarPack::seti1((vorx_i64)((vorx_u64)a.iv - (vorx_u64)b.iv));
}
VORX_AINLINE ScalarPack vorx_imul(ScalarPack a, ScalarPack b)
{
  return ScalarPack::seti1((vorx_i64)((vorx_u64)a.iv * (vorx_u64)b.iv));
}
VORX_AINLINE ScalarPack vorx_ishl(ScalarPack a, int n) { return ScalarPack::seti1((vorx_i64)((vorx_u64)a.iv << n)); }
VORX_AINLINE ScalarPack vorx_ishr(ScalarPack a, int n) { return ScalarPack::seti1((vorx_i64)((vorx_u64)a.iv >> n)); }
VORX_AINLINE ScalarPack vorx_iand(ScalarPack a, ScalarPack b) { return ScalarPack::seti1(a.iv & b.iv); }
VORX_AINLINE ScalarPack vorx_ior(ScalarPack a, ScalarPack b) { return ScalarPack::seti1(a.iv | b.iv); }
VORX_AINLINE ScalarPack vorx_ixor(ScalarPack a, ScalarPack b) { return ScalarPack::seti1(a.iv ^ b.iv); }
VORX_AINLINE vorx_i64 vorx_lane_i(ScalarPack p, int) { return p.iv; }

VORX_AINLINE ScalarPack vorx_itod(ScalarPack a) { return ScalarPack::set1((double)a.iv); }
VORX_AINLINE ScalarPack vorx_itrunc(ScalarPack a) { return ScalarPack::seti1(vorx_trunc_to_i64(a.v)); }
VORX_AINLINE ScalarPack vorx_iround(ScalarPack a) { return ScalarPack::seti1(vorx_round_to_i64(a.v)); }
VORX_AINLINE ScalarPack vorx_trunc(ScalarPack a) { return ScalarPack::set1(vorx_round_nan(a.v, trunc(a.v))); }
VORX_AINLINE ScalarPack vorx_floor(ScalarPack a) { return ScalarPack::set1(vorx_round_nan(a.v, floor(a.v))); }
VORX_AINLINE ScalarPack vorx_ceil(ScalarPack a) { return ScalarPack::set1(vorx_round_nan(a.v, ceil(a.v))); }

// The members of the double-precision vector packs that follow from each
// pack's own loads, stores, broadcasts and lane sum: an integer cell moves
// as a double cell does, a broadcast reads one cell, and the adjoint sums
// add into a cell.
template <class P> struct VorxVecCells {
  static VORX_AINLINE P bcast(const void* base, size_t idx) { return P::set1(((const double*)base)[idx]); }
  static VORX_AINLINE P loadi(const void* base, size_t idx) { return P::loadu(base, idx); }
  static VORX_AINLINE void storei(void* base, size_t idx, P p) { P::storeu(base, idx, p); }
  static VORX_AINLINE P bcasti(const void* base, size_t idx)
  {
    vorx_i64 c;
    memcpy(&c, (const char*)base + idx * 8, 8);
    return P::seti1(c);
  }
  static VORX_AINLINE void dadd(void* base, size_t idx, P p) { P::storeu(base, idx, P::loadu(base, idx) + p); }
  static VORX_AINLINE void store_reduce(void* base, size_t idx, P p) { ((double*)base)[idx] = P::reduce_add(p); }
  static VORX_AINLINE void add_reduce(void* base, size_t idx, P p)
  {
    double* c = (double*)base + idx;
    *c = *c + P::reduce_add(p);
  }
};

// ---------------------------------------------------------------------------
// Avx2Mask, Avx2Pack: four lanes in one 256-bit register
// ---------------------------------------------------------------------------
#ifdef VORX_HAVE_AVX2

// The vector packs are structs holding their register, never unions: GCC
// inserts a vzeroupper before the return of a function that yields a union
// of one 256- or 512-bit vector and calls into the C library (a per-lane
// fallback left out of line), and so clears every returned lane above the
// low 128 bits. A struct is returned in the same register and kept whole.
struct Avx2Pack;


struct Avx2Mask {
  __m256d m;  // each lane all ones or zero

  static VORX_AINLINE Avx2Mask of(__m256d m)
  {
    Avx2Mask r;
    r.m = m;
    return r;
  }
  static VORX_AINLINE Avx2Mask ofi(__m256i m) { return of(_mm256_castsi256_pd(m)); }
  static VORX_AINLINE Avx2Mask imm(int truth) { return ofi(_mm256_set1_epi64x(truth ? -1 : 0)); }
  static VORX_AINLINE Avx2Mask load_b(const void* base, size_t idx)
  {
    const unsigned char* b = (const unsigned char*)base + idx * 4;
    return ofi(_mm256_setr_epi64x(b[0] ? -1 : 0, b[1] ? -1 : 0, b[2] ? -1 : 0, b[3] ? -1 : 0));
  }
  static VORX_AINLINE Avx2Mask load_b_scalar(const void* base, size_t idx)
  {
    return imm(((const unsigned char*)base)[idx] != 0);
  }
  template <class P> static VORX_AINLINE Avx2Mask lt(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)); }
  template <class P> static VORX_AINLINE Avx2Mask le(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)); }
  template <class P> static VORX_AINLINE Avx2Mask gt(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)); }
  template <class P> static VORX_AINLINE Avx2Mask ge(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)); }
  template <class P> static VORX_AINLINE Avx2Mask eq(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)); }
  // C's != : the unordered not-equal predicate, true when either lane is NaN.
  template <class P> static VORX_AINLINE Avx2Mask ne(P a, P b) { return of(_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_UQ)); }
  template <class P> static VORX_AINLINE Avx2Mask is_nan(P a) { return of(_mm256_cmp_pd(a.v, a.v, _CMP_UNORD_Q)); }
  template <class P> static VORX_AINLINE Avx2Mask is_inf(P a)
  {
    const __m256d mag = _mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    return of(_mm256_cmp_pd(mag, _mm256_set1_pd(HUGE_VAL), _CMP_EQ_OQ));
  }
  template <class P> static VORX_AINLINE Avx2Mask is_finite(P a)
  {
    const __m256d mag = _mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    return of(_mm256_cmp_pd(mag, _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ));
  }
  template <class P> static VORX_AINLINE Avx2Mask ilt(P a, P b)
  {
    return ofi(_mm256_cmpgt_epi64(_mm256_castpd_si256(b.v), _mm256_castpd_si256(a.v)));
  }
  template <class P> static VORX_AINLINE Avx2Mask igt(P a, P b)
  {
    return ofi(_mm256_cmpgt_epi64(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)));
  }
  template <class P> static VORX_AINLINE Avx2Mask ieq(P a, P b)
  {
    return ofi(_mm256_cmpeq_epi64(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)));
  }
};

struct Avx2Pack : VorxVecCells<Avx2Pack> {
  __m256d v;

  static constexpr int W = 4;
  static constexpr int ElemBytes = 8;

  static VORX_AINLINE Avx2Pack of(__m256d v)
  {
    Avx2Pack r;
    r.v = v;
    return r;
  }
  static VORX_AINLINE Avx2Pack ofi(__m256i v) { return of(_mm256_castsi256_pd(v)); }
  static VORX_AINLINE __m256i i(Avx2Pack p) { return _mm256_castpd_si256(p.v); }
  static VORX_AINLINE Avx2Pack set1(double c) { return of(_mm256_set1_pd(c)); }
  static VORX_AINLINE Avx2Pack seti1(vorx_i64 c) { return ofi(_mm256_set1_epi64x(c)); }
  static VORX_AINLINE Avx2Pack loadu(const void* base, size_t idx)
  {
    return of(_mm256_loadu_pd((const double*)base + idx * 4));
  }
  static VORX_AINLINE void storeu(void* base, size_t idx, Avx2Pack p) { _mm256_storeu_pd((double*)base + idx * 4, p.v); }
  static VORX_AINLINE Avx2Pack load_lane0(const void* base, size_t idx)
  {
    return of(_mm256_setr_pd(((const double*)base)[idx], 0.0, 0.0, 0.0));
  }
  static VORX_AINLINE void store1(void* base, size_t idx, Avx2Pack p)
  {
    ((double*)base)[idx] = _mm256_cvtsd_f64(p.v);
  }
  static VORX_AINLINE double reduce_add(Avx2Pack p)
  {
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(p.v), _mm256_extractf128_pd(p.v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
  }
  static VORX_AINLINE void store_dlanes(double* buf, Avx2Pack p) { _mm256_storeu_pd(buf, p.v); }
  static VORX_AINLINE void store_ilanes(vorx_i64* buf, Avx2Pack p) { _mm256_storeu_si256((__m256i*)buf, i(p)); }
  static VORX_AINLINE Avx2Pack load_dlanes(const double* buf) { return of(_mm256_loadu_pd(buf)); }
  static VORX_AINLINE Avx2Pack load_ilanes(const vorx_i64* buf) { return ofi(_mm256_loadu_si256((const __m256i*)buf)); }
};

VORX_AINLINE Avx2Pack operator+(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_add_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack operator-(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_sub_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack operator*(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_mul_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack operator/(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_div_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack operator-(Avx2Pack a) { return Avx2Pack::of(_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))); }
VORX_AINLINE Avx2Pack vorx_sqrt(Avx2Pack a) { return Avx2Pack::of(_mm256_sqrt_pd(a.v)); }
VORX_AINLINE Avx2Pack vorx_fma(Avx2Pack a, Avx2Pack b, Avx2Pack c) { return Avx2Pack::of(_mm256_fmadd_pd(a.v, b.v, c.v)); }
VORX_AINLINE Avx2Pack vorx_fms(Avx2Pack a, Avx2Pack b, Avx2Pack c) { return Avx2Pack::of(_mm256_fmsub_pd(a.v, b.v, c.v)); }
VORX_AINLINE Avx2Pack vorx_fnma(Avx2Pack a, Avx2Pack b, Avx2Pack c) { return Avx2Pack::of(_mm256_fnmadd_pd(a.v, b.v, c.v)); }

VORX_AINLINE Avx2Mask vorx_lt(Avx2Pack a, Avx2Pack b) { return Avx2Mask::lt(a, b); }
VORX_AINLINE Avx2Mask vorx_le(Avx2Pack a, Avx2Pack b) { return Avx2Mask::le(a, b); }
VORX_AINLINE Avx2Mask vorx_gt(Avx2Pack a, Avx2Pack b) { return Avx2Mask::gt(a, b); }
VORX_AINLINE Avx2Mask vorx_ge(Avx2Pack a, Avx2Pack b) { return Avx2Mask::ge(a, b); }
VORX_AINLINE Avx2Mask vorx_eq(Avx2Pack a, Avx2Pack b) { return Avx2Mask::eq(a, b); }
VORX_AINLINE Avx2Mask vorx_ne(Avx2Pack a, Avx2Pack b) { return Avx2Mask::ne(a, b); }
VORX_AINLINE Avx2Mask vorx_isnan(Avx2Pack a) { return Avx2Mask::is_nan(a); }
VORX_AINLINE Avx2Mask vorx_isfinite(Avx2Pack a) { return Avx2Mask::is_finite(a); }
VORX_AINLINE Avx2Mask vorx_isinf(Avx2Pack a) { return Avx2Mask::is_inf(a); }
VORX_AINLINE Avx2Mask vorx_ilt(Avx2Pack a, Avx2Pack b) { return Avx2Mask::ilt(a, b); }
VORX_AINLINE Avx2Mask vorx_igt(Avx2Pack a, Avx2Pack b) { return Avx2Mask::igt(a, b); }
VORX_AINLINE Avx2Mask vorx_ieq(Avx2Pack a, Avx2Pack b) { return Avx2Mask::ieq(a, b); }

VORX_AINLINE Avx2Mask vorx_and(Avx2Mask a, Avx2Mask b) { return Avx2Mask::of(_mm256_and_pd(a.m, b.m)); }
VORX_AINLINE Avx2Mask vorx_or(Avx2Mask a, Avx2Mask b) { return Avx2Mask::of(_mm256_or_pd(a.m, b.m)); }
VORX_AINLINE Avx2Mask vorx_xor(Avx2Mask a, Avx2Mask b) { return Avx2Mask::of(_mm256_xor_pd(a.m, b.m)); }
VORX_AINLINE Avx2Mask vorx_not(Avx2Mask a)
{
  return Avx2Mask::of(_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
}
VORX_AINLINE Avx2Pack vorx_blend(Avx2Mask m, Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_blendv_pd(b.v, a.v, m.m)); }
VORX_AINLINE bool vorx_any(Avx2Mask m) { return _mm256_movemask_pd(m.m) != 0; }
VORX_AINLINE void vorx_store_b(void* base, size_t idx, Avx2Mask m)
{
  const int bits = _mm256_movemask_pd(m.m);
  unsigned char* b = (unsigned char*)base + idx * 4;
  for (int l = 0; l < 4; ++l) b[l] = (unsigned char)((bits >> l) & 1);
}
VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, Avx2Mask m)
{
  ((unsigned char*)base)[idx] = (unsigned char)(_mm256_movemask_pd(m.m) & 1);
}

VORX_AINLINE Avx2Pack vorx_iadd(Avx2Pack a, Avx2Pack b) { return Avx2Pack::ofi(_mm256_add_epi64(Avx2Pack::i(a), Avx2Pack::i(b))); }
VORX_AINLINE Avx2Pack vorx_isub(Avx2Pack a, Avx2Pack b) { return Avx2Pack::ofi(_mm256_sub_epi64(Avx2Pack::i(a), Avx2Pack::i(b))); }
VORX_AINLINE Avx2Pack vorx_imul(Avx2Pack a, Avx2Pack b)
{
  vorx_i64 x[4], y[4];
  Avx2Pack::store_ilanes(x, a);
  Avx2Pack::store_ilanes(y, b);
  for (int l = 0; l < 4; ++l) x[l] = (vorx_i64)((vorx_u64)x[l] * (vorx_u64)y[l]);
  return Avx2Pack::load_ilanes(x);
}
VORX_AINLINE Avx2Pack vorx_ishl(Avx2Pack a, int n) { return Avx2Pack::ofi(_mm256_sll_epi64(Avx2Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx2Pack vorx_ishr(Avx2Pack a, int n) { return Avx2Pack::ofi(_mm256_srl_epi64(Avx2Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx2Pack vorx_iand(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_and_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack vorx_ior(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_or_pd(a.v, b.v)); }
VORX_AINLINE Avx2Pack vorx_ixor(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_xor_pd(a.v, b.v)); }
VORX_AINLINE vorx_i64 vorx_lane_i(Avx2Pack p, int l)
{
  vorx_i64 x[4];
  Avx2Pack::store_ilanes(x, p);
  return x[l & 3];
}

VORX_AINLINE Avx2Pack vorx_itod(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, vorx_i64, i, double, d, a, t, (double)t[l]) }
VORX_AINLINE Avx2Pack vorx_itrunc(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, double, d, vorx_i64, i, a, t, vorx_trunc_to_i64(t[l])) }
VORX_AINLINE Avx2Pack vorx_iround(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, double, d, vorx_i64, i, a, t, vorx_round_to_i64(t[l])) }
VORX_AINLINE Avx2Pack vorx_trunc(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, double, d, double, d, a, t, vorx_round_nan(t[l], trunc(t[l]))) }
VORX_AINLINE Avx2Pack vorx_floor(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, double, d, double, d, a, t, vorx_round_nan(t[l], floor(t[l]))) }
VORX_AINLINE Avx2Pack vorx_ceil(Avx2Pack a) { VORX_PER_LANE(Avx2Pack, 4, double, d, double, d, a, t, vorx_round_nan(t[l], ceil(t[l]))) }

#endif  // VORX_HAVE_AVX2

// ---------------------------------------------------------------------------
// ScalarKMask: one lane of a k-register mask (bit 0 of a byte)
// ---------------------------------------------------------------------------

struct ScalarKMask {
  unsigned char k;

  static VORX_AINLINE ScalarKMask of(bool t)
  {
    ScalarKMask r;
    r.k = t ? 1 : 0;
    return r;
  }
  static VORX_AINLINE ScalarKMask imm(int truth) { return of(truth != 0); }
  static VORX_AINLINE ScalarKMask load_b(const void* base, size_t idx)
  {
    return of(((const unsigned char*)base)[idx] != 0);
  }
  static VORX_AINLINE ScalarKMask load_b_scalar(const void* base, size_t idx)
  {
    return of(((const unsigned char*)base)[idx] != 0);
  }
  template <class P> static VORX_AINLINE ScalarKMask lt(P a, P b) { return of(a.v < b.v); }
  template <class P> static VORX_AINLINE ScalarKMask le(P a, P b) { return of(a.v <= b.v); }
  template <class P> static VORX_AINLINE ScalarKMask gt(P a, P b) { return of(a.v > b.v); }
  template <class P> static VORX_AINLINE ScalarKMask ge(P a, P b) { return of(a.v >= b.v); }
  template <class P> static VORX_AINLINE ScalarKMask eq(P a, P b) { return of(a.v == b.v); }
  template <class P> static VORX_AINLINE ScalarKMask ne(P a, P b) { return of(a.v != b.v); }
  template <class P> static VORX_AINLINE ScalarKMask is_nan(P a) { return of(a.v != a.v); }
  template <class P> static VORX_AINLINE ScalarKMask is_finite(P a) { return of(fabs(a.v) < HUGE_VAL); }
  template <class P> static VORX_AINLINE ScalarKMask is_inf(P a) { return of(fabs(a.v) == HUGE_VAL); }
  template <class P> static VORX_AINLINE ScalarKMask ilt(P a, P b) { return of(a.iv < b.iv); }
  template <class P> static VORX_AINLINE ScalarKMask igt(P a, P b) { return of(a.iv > b.iv); }
  template <class P> static VORX_AINLINE ScalarKMask ieq(P a, P b) { return of(a.iv == b.iv); }
};

VORX_AINLINE ScalarKMask vorx_and(ScalarKMask a, ScalarKMask b) { return ScalarKMask::of((a.k & b.k & 1) != 0); }
VORX_AINLINE ScalarKMask vorx_or(ScalarKMask a, ScalarKMask b) { return ScalarKMask::of(((a.k | b.k) & 1) != 0); }
VORX_AINLINE ScalarKMask vorx_xor(ScalarKMask a, ScalarKMask b) { return ScalarKMask::of(((a.k ^ b.k) & 1) != 0); }
VORX_AINLINE ScalarKMask vorx_not(ScalarKMask a) { return ScalarKMask::of((a.k & 1) == 0); }
VORX_AINLINE ScalarPack vorx_blend(ScalarKMask m, ScalarPack a, ScalarPack b) { return (m.k & 1) ? a : b; }
VORX_AINLINE void vorx_store_b(void* base, size_t idx, ScalarKMask m)
{
  ((unsigned char*)base)[idx] = (unsigned char)(m.k & 1);
}
VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, ScalarKMask m)
{
  ((unsigned char*)base)[idx] = (unsigned char)(m.k & 1);
}

// ---------------------------------------------------------------------------
// Avx512Mask, Avx512Pack: eight lanes in one 512-bit register (AVX-512F only)
// ---------------------------------------------------------------------------
#ifdef VORX_HAVE_AVX512
#include <immintrin.h>

struct Avx512Pack;

struct Avx512Mask {
  __mmask8 k;  // bit l: lane l

  static VORX_AINLINE Avx512Mask of(__mmask8 k)
  {
    Avx512Mask r;
    r.k = k;
    return r;
  }
  static VORX_AINLINE Avx512Mask imm(int truth) { return of(truth ? (__mmask8)0xFF : (__mmask8)0); }
  static VORX_AINLINE Avx512Mask load_b(const void* base, size_t idx)
  {
    const unsigned char* b = (const unsigned char*)base + idx * 8;
    unsigned k = 0;
    for (int l = 0; l < 8; ++l) k |= (b[l] != 0 ? 1u : 0u) << l;
    return of((__mmask8)k);
  }
  static VORX_AINLINE Avx512Mask load_b_scalar(const void* base, size_t idx)
  {
    return imm(((const unsigned char*)base)[idx] != 0);
  }
  template <class P> static VORX_AINLINE Avx512Mask lt(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)); }
  template <class P> static VORX_AINLINE Avx512Mask le(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)); }
  template <class P> static VORX_AINLINE Avx512Mask gt(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)); }
  template <class P> static VORX_AINLINE Avx512Mask ge(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)); }
  template <class P> static VORX_AINLINE Avx512Mask eq(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)); }
  // The ordered not-equal predicate: false when either lane is NaN.
  // C's != : unordered, true when either lane is NaN.
  template <class P> static VORX_AINLINE Avx512Mask ne(P a, P b) { return of(_mm512_cmp_pd_mask(a.v, b.v, _CMP_NEQ_UQ)); }
  template <class P> static VORX_AINLINE Avx512Mask is_nan(P a) { return of(_mm512_cmp_pd_mask(a.v, a.v, _CMP_UNORD_Q)); }
  template <class P> static VORX_AINLINE Avx512Mask is_inf(P a)
  {
    const __m512i mag = _mm512_and_epi64(_mm512_castpd_si512(a.v), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFLL));
    return of(_mm512_cmpeq_epi64_mask(mag, _mm512_set1_epi64(0x7FF0000000000000LL)));
  }
  template <class P> static VORX_AINLINE Avx512Mask is_finite(P a)
  {
    const __m512i e = _mm512_and_epi64(_mm512_castpd_si512(a.v), _mm512_set1_epi64(0x7FF0000000000000LL));
    return of(_mm512_cmpneq_epi64_mask(e, _mm512_set1_epi64(0x7FF0000000000000LL)));
  }
  template <class P> static VORX_AINLINE Avx512Mask ilt(P a, P b)
  {
    return of(_mm512_cmplt_epi64_mask(_mm512_castpd_si512(a.v), _mm512_castpd_si512(b.v)));
  }
  template <class P> static VORX_AINLINE Avx512Mask igt(P a, P b)
  {
    return of(_mm512_cmpgt_epi64_mask(_mm512_castpd_si512(a.v), _mm512_castpd_si512(b.v)));
  }
  template <class P> static VORX_AINLINE Avx512Mask ieq(P a, P b)
  {
    return of(_mm512_cmpeq_epi64_mask(_mm512_castpd_si512(a.v), _mm512_castpd_si512(b.v)));
  }
};

struct Avx512Pack : VorxVecCells<Avx512Pack> {
  __m512d v;

  static constexpr int W = 8;
  static constexpr int ElemBytes = 8;

  static VORX_AINLINE Avx512Pack of(__m512d v)
  {
    Avx512Pack r;
    r.v = v;
    return r;
  }
  static VORX_AINLINE Avx512Pack ofi(__m512i v) { return of(_mm512_castsi512_pd(v)); }
  static VORX_AINLINE __m512i i(Avx512Pack p) { return _mm512_castpd_si512(p.v); }
  static VORX_AINLINE Avx512Pack set1(double c) { return of(_mm512_set1_pd(c)); }
  static VORX_AINLINE Avx512Pack seti1(vorx_i64 c) { return ofi(_mm512_set1_epi64(c)); }
  static VORX_AINLINE Avx512Pack loadu(const void* base, size_t idx)
  {
    return of(_mm512_loadu_pd((const double*)base + idx * 8));
  }
  static VORX_AINLINE void storeu(void* base, size_t idx, Avx512Pack p) { _mm512_storeu_pd((double*)base + idx * 8, p.v); }
  static VORX_AINLINE Avx512Pack load_lane0(const void* base, size_t idx)
  {
    return of(_mm512_maskz_loadu_pd((__mmask8)1, (const double*)base + idx));
  }
  static VORX_AINLINE void store1(void* base, size_t idx, Avx512Pack p)
  {
    ((double*)base)[idx] = _mm512_cvtsd_f64(p.v);
  }
  static VORX_AINLINE double reduce_add(Avx512Pack p)
  {
    double t[8];
    _mm512_storeu_pd(t, p.v);
    const double a0 = t[0] + t[4], a1 = t[1] + t[5], a2 = t[2] + t[6], a3 = t[3] + t[7];
    return (a0 + a2) + (a1 + a3);
  }
  static VORX_AINLINE void store_dlanes(double* buf, Avx512Pack p) { _mm512_storeu_pd(buf, p.v); }
  static VORX_AINLINE void store_ilanes(vorx_i64* buf, Avx512Pack p) { _mm512_storeu_si512((void*)buf, i(p)); }
  static VORX_AINLINE Avx512Pack load_dlanes(const double* buf) { return of(_mm512_loadu_pd(buf)); }
  static VORX_AINLINE Avx512Pack load_ilanes(const vorx_i64* buf) { return ofi(_mm512_loadu_si512((const void*)buf)); }
};

VORX_AINLINE Avx512Pack operator+(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_add_pd(a.v, b.v)); }
VORX_AINLINE Avx512Pack operator-(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_sub_pd(a.v, b.v)); }
VORX_AINLINE Avx512Pack operator*(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_mul_pd(a.v, b.v)); }
VORX_AINLINE Avx512Pack operator/(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_div_pd(a.v, b.v)); }
VORX_AINLINE Avx512Pack operator-(Avx512Pack a)
{
  return Avx512Pack::ofi(_mm512_xor_epi64(Avx512Pack::i(a), _mm512_set1_epi64(VORX_I64_MIN)));
}
VORX_AINLINE Avx512Pack vorx_sqrt(Avx512Pack a) { return Avx512Pack::of(_mm512_sqrt_pd(a.v)); }
VORX_AINLINE Avx512Pack vorx_fma(Avx512Pack a, Avx512Pack b, Avx512Pack c) { return Avx512Pack::of(_mm512_fmadd_pd(a.v, b.v, c.v)); }
VORX_AINLINE Avx512Pack vorx_fms(Avx512Pack a, Avx512Pack b, Avx512Pack c) { return Avx512Pack::of(_mm512_fmsub_pd(a.v, b.v, c.v)); }
VORX_AINLINE Avx512Pack vorx_fnma(Avx512Pack a, Avx512Pack b, Avx512Pack c) { return Avx512Pack::of(_mm512_fnmadd_pd(a.v, b.v, c.v)); }

VORX_AINLINE Avx512Mask vorx_and(Avx512Mask a, Avx512Mask b) { return Avx512Mask::of((__mmask8)(a.k & b.k)); }
VORX_AINLINE Avx512Mask vorx_or(Avx512Mask a, Avx512Mask b) { return Avx512Mask::of((__mmask8)(a.k | b.k)); }
VORX_AINLINE Avx512Mask vorx_xor(Avx512Mask a, Avx512Mask b) { return Avx512Mask::of((__mmask8)(a.k ^ b.k)); }
VORX_AINLINE Avx512Mask vorx_not(Avx512Mask a) { return Avx512Mask::of((__mmask8)~a.k); }
VORX_AINLINE Avx512Pack vorx_blend(Avx512Mask m, Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_mask_blend_pd(m.k, b.v, a.v)); }
VORX_AINLINE bool vorx_any(Avx512Mask m) { return m.k != 0; }
VORX_AINLINE void vorx_store_b(void* base, size_t idx, Avx512Mask m)
{
  unsigned char* b = (unsigned char*)base + idx * 8;
  for (int l = 0; l < 8; ++l) b[l] = (unsigned char)((m.k >> l) & 1);
}
VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, Avx512Mask m)
{
  ((unsigned char*)base)[idx] = (unsigned char)(m.k & 1);
}

VORX_AINLINE Avx512Pack vorx_iadd(Avx512Pack a, Avx512Pack b) { return Avx512Pack::ofi(_mm512_add_epi64(Avx512Pack::i(a), Avx512Pack::i(b))); }
VORX_AINLINE Avx512Pack vorx_isub(Avx512Pack a, Avx512Pack b) { return Avx512Pack::ofi(_mm512_sub_epi64(Avx512Pack::i(a), Avx512Pack::i(b))); }
VORX_AINLINE Avx512Pack vorx_imul(Avx512Pack a, Avx512Pack b)
{
  vorx_i64 x[8], y[8];
  Avx512Pack::store_ilanes(x, a);
  Avx512Pack::store_ilanes(y, b);
  for (int l = 0; l < 8; ++l) x[l] = (vorx_i64)((vorx_u64)x[l] * (vorx_u64)y[l]);
  return Avx512Pack::load_ilanes(x);
}
VORX_AINLINE Avx512Pack vorx_ishl(Avx512Pack a, int n) { return Avx512Pack::ofi(_mm512_maskz_sllv_epi64((__mmask8)0xFF, Avx512Pack::i(a), _mm512_set1_epi64(n))); }
VORX_AINLINE Avx512Pack vorx_ishr(Avx512Pack a, int n) { return Avx512Pack::ofi(_mm512_maskz_srlv_epi64((__mmask8)0xFF, Avx512Pack::i(a), _mm512_set1_epi64(n))); }
VORX_AINLINE Avx512Pack vorx_iand(Avx512Pack a, Avx512Pack b) { return Avx512Pack::ofi(_mm512_and_epi64(Avx512Pack::i(a), Avx512Pack::i(b))); }
VORX_AINLINE Avx512Pack vorx_ior(Avx512Pack a, Avx512Pack b) { return Avx512Pack::ofi(_mm512_or_epi64(Avx512Pack::i(a), Avx512Pack::i(b))); }
VORX_AINLINE Avx512Pack vorx_ixor(Avx512Pack a, Avx512Pack b) { return Avx512Pack::ofi(_mm512_xor_epi64(Avx512Pack::i(a), Avx512Pack::i(b))); }
VORX_AINLINE vorx_i64 vorx_lane_i(Avx512Pack p, int l)
{
  vorx_i64 x[8];
  Avx512Pack::store_ilanes(x, p);
  return x[l & 7];
}

VORX_AINLINE Avx512Pack vorx_itod(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, vorx_i64, i, double, d, a, t, (double)t[l]) }
VORX_AINLINE Avx512Pack vorx_itrunc(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, double, d, vorx_i64, i, a, t, vorx_trunc_to_i64(t[l])) }
VORX_AINLINE Avx512Pack vorx_iround(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, double, d, vorx_i64, i, a, t, vorx_round_to_i64(t[l])) }
VORX_AINLINE Avx512Pack vorx_trunc(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, double, d, double, d, a, t, vorx_round_nan(t[l], trunc(t[l]))) }
VORX_AINLINE Avx512Pack vorx_floor(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, double, d, double, d, a, t, vorx_round_nan(t[l], floor(t[l]))) }
VORX_AINLINE Avx512Pack vorx_ceil(Avx512Pack a) { VORX_PER_LANE(Avx512Pack, 8, double, d, double, d, a, t, vorx_round_nan(t[l], ceil(t[l]))) }

#endif  // VORX_HAVE_AVX512

// ---------------------------------------------------------------------------
// Avx2KMask: the mask of four Avx2Pack lanes in a k register (AVX-512VL)
// ---------------------------------------------------------------------------
#if defined(VORX_HAVE_AVX2) && defined(VORX_HAVE_AVX512VL)

struct Avx2KMask {
  __mmask8 k;  // bits 0-3

  static VORX_AINLINE Avx2KMask of(__mmask8 k)
  {
    Avx2KMask r;
    r.k = (__mmask8)(k & 15);
    return r;
  }
  static VORX_AINLINE Avx2KMask imm(int truth) { return of(truth ? 15 : 0); }
  static VORX_AINLINE Avx2KMask load_b(const void* base, size_t idx)
  {
    const unsigned char* b = (const unsigned char*)base + idx * 4;
    return of((__mmask8)((b[0] != 0) | ((b[1] != 0) << 1) | ((b[2] != 0) << 2) | ((b[3] != 0) << 3)));
  }
  static VORX_AINLINE Avx2KMask load_b_scalar(const void* base, size_t idx)
  {
    return imm(((const unsigned char*)base)[idx] != 0);
  }
  template <class P> static VORX_AINLINE Avx2KMask lt(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)); }
  template <class P> static VORX_AINLINE Avx2KMask le(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)); }
  template <class P> static VORX_AINLINE Avx2KMask gt(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)); }
  template <class P> static VORX_AINLINE Avx2KMask ge(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)); }
  template <class P> static VORX_AINLINE Avx2KMask eq(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)); }
  // C's != : unordered, true when either lane is NaN.
  template <class P> static VORX_AINLINE Avx2KMask ne(P a, P b) { return of(_mm256_cmp_pd_mask(a.v, b.v, _CMP_NEQ_UQ)); }
  template <class P> static VORX_AINLINE Avx2KMask is_nan(P a) { return of(_mm256_cmp_pd_mask(a.v, a.v, _CMP_UNORD_Q)); }
  template <class P> static VORX_AINLINE Avx2KMask is_inf(P a)
  {
    const __m256d mag = _mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    return of(_mm256_cmp_pd_mask(mag, _mm256_set1_pd(HUGE_VAL), _CMP_EQ_OQ));
  }
  template <class P> static VORX_AINLINE Avx2KMask is_finite(P a)
  {
    const __m256d mag = _mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    return of(_mm256_cmp_pd_mask(mag, _mm256_set1_pd(HUGE_VAL), _CMP_LT_OQ));
  }
  template <class P> static VORX_AINLINE Avx2KMask ilt(P a, P b)
  {
    return of(_mm256_cmplt_epi64_mask(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)));
  }
  template <class P> static VORX_AINLINE Avx2KMask igt(P a, P b)
  {
    return of(_mm256_cmpgt_epi64_mask(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)));
  }
  template <class P> static VORX_AINLINE Avx2KMask ieq(P a, P b)
  {
    return of(_mm256_cmpeq_epi64_mask(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)));
  }
};

VORX_AINLINE Avx2KMask vorx_and(Avx2KMask a, Avx2KMask b) { return Avx2KMask::of((__mmask8)(a.k & b.k)); }
VORX_AINLINE Avx2KMask vorx_or(Avx2KMask a, Avx2KMask b) { return Avx2KMask::of((__mmask8)(a.k | b.k)); }
VORX_AINLINE Avx2KMask vorx_xor(Avx2KMask a, Avx2KMask b) { return Avx2KMask::of((__mmask8)(a.k ^ b.k)); }
VORX_AINLINE Avx2KMask vorx_not(Avx2KMask a) { return Avx2KMask::of((__mmask8)~a.k); }
VORX_AINLINE Avx2Pack vorx_blend(Avx2KMask m, Avx2Pack a, Avx2Pack b)
{
  return Avx2Pack::of(_mm256_mask_blend_pd(m.k, b.v, a.v));
}
VORX_AINLINE void vorx_store_b(void* base, size_t idx, Avx2KMask m)
{
  unsigned char* b = (unsigned char*)base + idx * 4;
  for (int l = 0; l < 4; ++l) b[l] = (unsigned char)((m.k >> l) & 1);
}
VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, Avx2KMask m)
{
  ((unsigned char*)base)[idx] = (unsigned char)(m.k & 1);
}

#endif  // VORX_HAVE_AVX2 && VORX_HAVE_AVX512VL

// Reduction association: a W-lane value collapses into one cell by the
// recursive halving fold t[i] = t[i] + t[i + W/2] until one lane is left
// (W = 4: (t0 + t2) + (t1 + t3)). Every pack's reduce_add follows it.

// (The single-precision packs, their masks and the vector sections of both
// precisions have their place here.)

// ---------------------------------------------------------------------------
// ScalarF32Mask, ScalarF32Pack: one single-precision lane
// ---------------------------------------------------------------------------

typedef int vorx_i32;
typedef unsigned int vorx_u32;
static_assert(sizeof(vorx_i32) == 4 && sizeof(float) == 4, "f32 lane elements are 32 bits");

union ScalarF32Pack;

struct ScalarF32Mask {
  vorx_i32 m;  // 0 or -1

  static VORX_AINLINE ScalarF32Mask of(bool t)
  {
    ScalarF32Mask r;
    r.m = t ? -1 : 0;
    return r;
  }
  static VORX_AINLINE ScalarF32Mask imm(int truth) { return of(truth != 0); }
  template <class P> static VORX_AINLINE ScalarF32Mask lt(P a, P b) { return of(a.v < b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask le(P a, P b) { return of(a.v <= b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask gt(P a, P b) { return of(a.v > b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask ge(P a, P b) { return of(a.v >= b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask eq(P a, P b) { return of(a.v == b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask ne(P a, P b) { return of(a.v != b.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask is_nan(P a) { return of(a.v != a.v); }
  template <class P> static VORX_AINLINE ScalarF32Mask is_inf(P a) { return of((a.iv & 0x7FFFFFFF) == 0x7F800000); }
  template <class P> static VORX_AINLINE ScalarF32Mask is_finite(P a) { return of((a.iv & 0x7FFFFFFF) < 0x7F800000); }
  template <class P> static VORX_AINLINE ScalarF32Mask ilt(P a, P b) { return of(a.iv < b.iv); }
  template <class P> static VORX_AINLINE ScalarF32Mask igt(P a, P b) { return of(a.iv > b.iv); }
  template <class P> static VORX_AINLINE ScalarF32Mask ieq(P a, P b) { return of(a.iv == b.iv); }
};

// One lane: a float and a signed 32-bit integer over the same bits.
union ScalarF32Pack {
  float v;
  vorx_i32 iv;

  static constexpr int W = 1;
  static constexpr int ElemBytes = 4;

  static VORX_AINLINE ScalarF32Pack set1(float c)
  {
    ScalarF32Pack r;
    r.v = c;
    return r;
  }
  static VORX_AINLINE ScalarF32Pack seti1(vorx_i32 c)
  {
    ScalarF32Pack r;
    r.iv = c;
    return r;
  }
  static VORX_AINLINE ScalarF32Pack loadu(const void* base, size_t idx)
  {
    ScalarF32Pack r;
    memcpy(&r.v, (const char*)base + idx * 4, 4);
    return r;
  }
  static VORX_AINLINE void storeu(void* base, size_t idx, ScalarF32Pack p)
  {
    memcpy((char*)base + idx * 4, &p.v, 4);
  }
  static VORX_AINLINE void store_flanes(float* buf, ScalarF32Pack p) { buf[0] = p.v; }
  static VORX_AINLINE void store_ilanes(vorx_i32* buf, ScalarF32Pack p) { buf[0] = p.iv; }
  static VORX_AINLINE ScalarF32Pack load_flanes(const float* buf) { return set1(buf[0]); }
  static VORX_AINLINE ScalarF32Pack load_ilanes(const vorx_i32* buf) { return seti1(buf[0]); }
};

// Round half away from zero of a float widened to double, narrowed to its
// low 32 bits (the lane math only rounds integral values in range).
VORX_AINLINE vorx_i32 vorx_round_to_i32(float f)
{
  return (vorx_i32)(vorx_u32)(vorx_u64)vorx_round_to_i64((double)f);
}

VORX_AINLINE ScalarF32Pack operator+(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::set1(a.v + b.v); }
VORX_AINLINE ScalarF32Pack operator-(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::set1(a.v - b.v); }
VORX_AINLINE ScalarF32Pack operator*(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::set1(a.v * b.v); }
VORX_AINLINE ScalarF32Pack operator/(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::set1(a.v / b.v); }
VORX_AINLINE ScalarF32Pack operator-(ScalarF32Pack a) { return ScalarF32Pack::seti1(a.iv ^ (-0x7FFFFFFF - 1)); }
VORX_AINLINE ScalarF32Pack vorx_sqrt(ScalarF32Pack a) { return ScalarF32Pack::set1(sqrtf(a.v)); }
VORX_AINLINE ScalarF32Pack vorx_fma(ScalarF32Pack a, ScalarF32Pack b, ScalarF32Pack c) { return ScalarF32Pack::set1(fmaf(a.v, b.v, c.v)); }
VORX_AINLINE ScalarF32Pack vorx_fms(ScalarF32Pack a, ScalarF32Pack b, ScalarF32Pack c) { return ScalarF32Pack::set1(fmaf(a.v, b.v, -c.v)); }
VORX_AINLINE ScalarF32Pack vorx_fnma(ScalarF32Pack a, ScalarF32Pack b, ScalarF32Pack c) { return ScalarF32Pack::set1(fmaf(-a.v, b.v, c.v)); }
VORX_AINLINE ScalarF32Mask vorx_and(ScalarF32Mask a, ScalarF32Mask b) { ScalarF32Mask r; r.m = a.m & b.m; return r; }
VORX_AINLINE ScalarF32Mask vorx_or(ScalarF32Mask a, ScalarF32Mask b) { ScalarF32Mask r; r.m = a.m | b.m; return r; }
VORX_AINLINE ScalarF32Mask vorx_xor(ScalarF32Mask a, ScalarF32Mask b) { ScalarF32Mask r; r.m = a.m ^ b.m; return r; }
VORX_AINLINE ScalarF32Mask vorx_not(ScalarF32Mask a) { ScalarF32Mask r; r.m = ~a.m; return r; }
VORX_AINLINE ScalarF32Pack vorx_blend(ScalarF32Mask m, ScalarF32Pack a, ScalarF32Pack b) { return m.m ? a : b; }
VORX_AINLINE ScalarF32Pack vorx_iadd(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1((vorx_i32)((vorx_u32)a.iv + (vorx_u32)b.iv)); }
VORX_AINLINE ScalarF32Pack vorx_isub(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1((vorx_i32)((vorx_u32)a.iv - (vorx_u32)b.iv)); }
VORX_AINLINE ScalarF32Pack vorx_imul(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1((vorx_i32)((vorx_u32)a.iv * (vorx_u32)b.iv)); }
VORX_AINLINE ScalarF32Pack vorx_ishl(ScalarF32Pack a, int n) { return ScalarF32Pack::seti1((vorx_i32)((vorx_u32)a.iv << n)); }
VORX_AINLINE ScalarF32Pack vorx_ishr(ScalarF32Pack a, int n) { return ScalarF32Pack::seti1((vorx_i32)((vorx_u32)a.iv >> n)); }
VORX_AINLINE ScalarF32Pack vorx_iand(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1(a.iv & b.iv); }
VORX_AINLINE ScalarF32Pack vorx_ior(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1(a.iv | b.iv); }
VORX_AINLINE ScalarF32Pack vorx_ixor(ScalarF32Pack a, ScalarF32Pack b) { return ScalarF32Pack::seti1(a.iv ^ b.iv); }
VORX_AINLINE ScalarF32Pack vorx_fabs(ScalarF32Pack a) { return ScalarF32Pack::seti1(a.iv & 0x7FFFFFFF); }
VORX_AINLINE ScalarF32Pack vorx_iround(ScalarF32Pack a) { return ScalarF32Pack::seti1(vorx_round_to_i32(a.v)); }
VORX_AINLINE ScalarF32Pack vorx_itrunc(ScalarF32Pack a) { return ScalarF32Pack::seti1(vorx_trunc_to_i32(a.v)); }

#ifdef VORX_HAVE_AVX2
// ---------------------------------------------------------------------------
// Avx2F32Mask, Avx2F32Pack: eight single-precision lanes in one 256-bit register
// ---------------------------------------------------------------------------

struct Avx2F32Mask {
  __m256 m;  // each lane all ones or zero

  static VORX_AINLINE Avx2F32Mask of(__m256 m)
  {
    Avx2F32Mask r;
    r.m = m;
    return r;
  }
  static VORX_AINLINE Avx2F32Mask ofi(__m256i m) { return of(_mm256_castsi256_ps(m)); }
  static VORX_AINLINE Avx2F32Mask imm(int truth) { return ofi(_mm256_set1_epi32(truth ? -1 : 0)); }
  template <class P> static VORX_AINLINE Avx2F32Mask lt(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
  template <class P> static VORX_AINLINE Avx2F32Mask le(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
  template <class P> static VORX_AINLINE Avx2F32Mask gt(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)); }
  template <class P> static VORX_AINLINE Avx2F32Mask ge(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)); }
  template <class P> static VORX_AINLINE Avx2F32Mask eq(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
  // C's != , as the one-lane mask: true when either lane is NaN.
  template <class P> static VORX_AINLINE Avx2F32Mask ne(P a, P b) { return of(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }
  template <class P> static VORX_AINLINE Avx2F32Mask is_nan(P a) { return of(_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)); }
  template <class P> static VORX_AINLINE Avx2F32Mask is_inf(P a)
  {
    const __m256i mag = _mm256_and_si256(P::i(a), _mm256_set1_epi32(0x7FFFFFFF));
    return ofi(_mm256_cmpeq_epi32(mag, _mm256_set1_epi32(0x7F800000)));
  }
  template <class P> static VORX_AINLINE Avx2F32Mask is_finite(P a)
  {
    const __m256i mag = _mm256_and_si256(P::i(a), _mm256_set1_epi32(0x7FFFFFFF));
    return ofi(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x7F800000), mag));
  }
  template <class P> static VORX_AINLINE Avx2F32Mask ilt(P a, P b) { return ofi(_mm256_cmpgt_epi32(P::i(b), P::i(a))); }
  template <class P> static VORX_AINLINE Avx2F32Mask igt(P a, P b) { return ofi(_mm256_cmpgt_epi32(P::i(a), P::i(b))); }
  template <class P> static VORX_AINLINE Avx2F32Mask ieq(P a, P b) { return ofi(_mm256_cmpeq_epi32(P::i(a), P::i(b))); }
};

struct Avx2F32Pack {
  __m256 v;

  static constexpr int W = 8;
  static constexpr int ElemBytes = 4;

  static VORX_AINLINE Avx2F32Pack of(__m256 v)
  {
    Avx2F32Pack r;
    r.v = v;
    return r;
  }
  static VORX_AINLINE Avx2F32Pack ofi(__m256i v) { return of(_mm256_castsi256_ps(v)); }
  static VORX_AINLINE __m256i i(Avx2F32Pack p) { return _mm256_castps_si256(p.v); }
  static VORX_AINLINE Avx2F32Pack set1(float c) { return of(_mm256_set1_ps(c)); }
  static VORX_AINLINE Avx2F32Pack seti1(vorx_i32 c) { return ofi(_mm256_set1_epi32(c)); }
  static VORX_AINLINE Avx2F32Pack loadu(const void* base, size_t idx) { return of(_mm256_loadu_ps((const float*)base + idx * 8)); }
  static VORX_AINLINE void storeu(void* base, size_t idx, Avx2F32Pack p) { _mm256_storeu_ps((float*)base + idx * 8, p.v); }
  static VORX_AINLINE void store_flanes(float* buf, Avx2F32Pack p) { _mm256_storeu_ps(buf, p.v); }
  static VORX_AINLINE void store_ilanes(vorx_i32* buf, Avx2F32Pack p) { _mm256_storeu_si256((__m256i*)buf, i(p)); }
  static VORX_AINLINE Avx2F32Pack load_flanes(const float* buf) { return of(_mm256_loadu_ps(buf)); }
  static VORX_AINLINE Avx2F32Pack load_ilanes(const vorx_i32* buf) { return ofi(_mm256_loadu_si256((const __m256i*)buf)); }
};

VORX_AINLINE Avx2F32Pack operator+(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::of(_mm256_add_ps(a.v, b.v)); }
VORX_AINLINE Avx2F32Pack operator-(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::of(_mm256_sub_ps(a.v, b.v)); }
VORX_AINLINE Avx2F32Pack operator*(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::of(_mm256_mul_ps(a.v, b.v)); }
VORX_AINLINE Avx2F32Pack operator/(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::of(_mm256_div_ps(a.v, b.v)); }
VORX_AINLINE Avx2F32Pack operator-(Avx2F32Pack a) { return Avx2F32Pack::ofi(_mm256_xor_si256(Avx2F32Pack::i(a), _mm256_set1_epi32(-0x7FFFFFFF - 1))); }
VORX_AINLINE Avx2F32Pack vorx_sqrt(Avx2F32Pack a) { return Avx2F32Pack::of(_mm256_sqrt_ps(a.v)); }
VORX_AINLINE Avx2F32Pack vorx_fma(Avx2F32Pack a, Avx2F32Pack b, Avx2F32Pack c) { return Avx2F32Pack::of(_mm256_fmadd_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx2F32Pack vorx_fms(Avx2F32Pack a, Avx2F32Pack b, Avx2F32Pack c) { return Avx2F32Pack::of(_mm256_fmsub_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx2F32Pack vorx_fnma(Avx2F32Pack a, Avx2F32Pack b, Avx2F32Pack c) { return Avx2F32Pack::of(_mm256_fnmadd_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx2F32Mask vorx_and(Avx2F32Mask a, Avx2F32Mask b) { return Avx2F32Mask::of(_mm256_and_ps(a.m, b.m)); }
VORX_AINLINE Avx2F32Mask vorx_or(Avx2F32Mask a, Avx2F32Mask b) { return Avx2F32Mask::of(_mm256_or_ps(a.m, b.m)); }
VORX_AINLINE Avx2F32Mask vorx_xor(Avx2F32Mask a, Avx2F32Mask b) { return Avx2F32Mask::of(_mm256_xor_ps(a.m, b.m)); }
VORX_AINLINE Avx2F32Mask vorx_not(Avx2F32Mask a) { return Avx2F32Mask::of(_mm256_xor_ps(a.m, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))); }
VORX_AINLINE Avx2F32Pack vorx_blend(Avx2F32Mask m, Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::of(_mm256_blendv_ps(b.v, a.v, m.m)); }
VORX_AINLINE Avx2F32Pack vorx_iadd(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_add_epi32(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_isub(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_sub_epi32(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_imul(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_mullo_epi32(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_ishl(Avx2F32Pack a, int n) { return Avx2F32Pack::ofi(_mm256_sll_epi32(Avx2F32Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx2F32Pack vorx_ishr(Avx2F32Pack a, int n) { return Avx2F32Pack::ofi(_mm256_srl_epi32(Avx2F32Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx2F32Pack vorx_iand(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_and_si256(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_ior(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_or_si256(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_ixor(Avx2F32Pack a, Avx2F32Pack b) { return Avx2F32Pack::ofi(_mm256_xor_si256(Avx2F32Pack::i(a), Avx2F32Pack::i(b))); }
VORX_AINLINE Avx2F32Pack vorx_fabs(Avx2F32Pack a) { return Avx2F32Pack::ofi(_mm256_and_si256(Avx2F32Pack::i(a), _mm256_set1_epi32(0x7FFFFFFF))); }
VORX_AINLINE Avx2F32Pack vorx_iround(Avx2F32Pack a) { VORX_PER_LANE(Avx2F32Pack, 8, float, f, vorx_i32, i, a, t, vorx_round_to_i32(t[l])) }
VORX_AINLINE Avx2F32Pack vorx_itrunc(Avx2F32Pack a) { VORX_PER_LANE(Avx2F32Pack, 8, float, f, vorx_i32, i, a, t, vorx_trunc_to_i32(t[l])) }
#endif  // VORX_HAVE_AVX2

#ifdef VORX_HAVE_AVX512
// ---------------------------------------------------------------------------
// Avx512F32Mask, Avx512F32Pack: sixteen single-precision lanes (AVX-512F only)
// ---------------------------------------------------------------------------

struct Avx512F32Mask {
  __mmask16 k;

  static VORX_AINLINE Avx512F32Mask of(__mmask16 k)
  {
    Avx512F32Mask r;
    r.k = k;
    return r;
  }
  static VORX_AINLINE Avx512F32Mask imm(int truth) { return of(truth ? (__mmask16)0xFFFF : (__mmask16)0); }
  template <class P> static VORX_AINLINE Avx512F32Mask lt(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)); }
  template <class P> static VORX_AINLINE Avx512F32Mask le(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)); }
  template <class P> static VORX_AINLINE Avx512F32Mask gt(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)); }
  template <class P> static VORX_AINLINE Avx512F32Mask ge(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)); }
  template <class P> static VORX_AINLINE Avx512F32Mask eq(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ)); }
  // C's != , as the one-lane mask: true when either lane is NaN.
  template <class P> static VORX_AINLINE Avx512F32Mask ne(P a, P b) { return of(_mm512_cmp_ps_mask(a.v, b.v, _CMP_NEQ_UQ)); }
  template <class P> static VORX_AINLINE Avx512F32Mask is_nan(P a) { return of(_mm512_cmp_ps_mask(a.v, a.v, _CMP_UNORD_Q)); }
  template <class P> static VORX_AINLINE Avx512F32Mask is_inf(P a)
  {
    const __m512i mag = _mm512_and_si512(P::i(a), _mm512_set1_epi32(0x7FFFFFFF));
    return of(_mm512_cmpeq_epi32_mask(mag, _mm512_set1_epi32(0x7F800000)));
  }
  template <class P> static VORX_AINLINE Avx512F32Mask is_finite(P a)
  {
    const __m512i mag = _mm512_and_si512(P::i(a), _mm512_set1_epi32(0x7FFFFFFF));
    return of(_mm512_cmplt_epi32_mask(mag, _mm512_set1_epi32(0x7F800000)));
  }
  template <class P> static VORX_AINLINE Avx512F32Mask ilt(P a, P b) { return of(_mm512_cmplt_epi32_mask(P::i(a), P::i(b))); }
  template <class P> static VORX_AINLINE Avx512F32Mask igt(P a, P b) { return of(_mm512_cmpgt_epi32_mask(P::i(a), P::i(b))); }
  template <class P> static VORX_AINLINE Avx512F32Mask ieq(P a, P b) { return of(_mm512_cmpeq_epi32_mask(P::i(a), P::i(b))); }
};

struct Avx512F32Pack {
  __m512 v;

  static constexpr int W = 16;
  static constexpr int ElemBytes = 4;

  static VORX_AINLINE Avx512F32Pack of(__m512 v)
  {
    Avx512F32Pack r;
    r.v = v;
    return r;
  }
  static VORX_AINLINE Avx512F32Pack ofi(__m512i v) { return of(_mm512_castsi512_ps(v)); }
  static VORX_AINLINE __m512i i(Avx512F32Pack p) { return _mm512_castps_si512(p.v); }
  static VORX_AINLINE Avx512F32Pack set1(float c) { return of(_mm512_set1_ps(c)); }
  static VORX_AINLINE Avx512F32Pack seti1(vorx_i32 c) { return ofi(_mm512_set1_epi32(c)); }
  static VORX_AINLINE Avx512F32Pack loadu(const void* base, size_t idx) { return of(_mm512_loadu_ps((const float*)base + idx * 16)); }
  static VORX_AINLINE void storeu(void* base, size_t idx, Avx512F32Pack p) { _mm512_storeu_ps((float*)base + idx * 16, p.v); }
  static VORX_AINLINE void store_flanes(float* buf, Avx512F32Pack p) { _mm512_storeu_ps(buf, p.v); }
  static VORX_AINLINE void store_ilanes(vorx_i32* buf, Avx512F32Pack p) { _mm512_storeu_si512((void*)buf, i(p)); }
  static VORX_AINLINE Avx512F32Pack load_flanes(const float* buf) { return of(_mm512_loadu_ps(buf)); }
  static VORX_AINLINE Avx512F32Pack load_ilanes(const vorx_i32* buf) { return ofi(_mm512_loadu_si512((const void*)buf)); }
};

VORX_AINLINE Avx512F32Pack operator+(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::of(_mm512_add_ps(a.v, b.v)); }
VORX_AINLINE Avx512F32Pack operator-(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::of(_mm512_sub_ps(a.v, b.v)); }
VORX_AINLINE Avx512F32Pack operator*(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::of(_mm512_mul_ps(a.v, b.v)); }
VORX_AINLINE Avx512F32Pack operator/(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::of(_mm512_div_ps(a.v, b.v)); }
VORX_AINLINE Avx512F32Pack operator-(Avx512F32Pack a) { return Avx512F32Pack::ofi(_mm512_xor_si512(Avx512F32Pack::i(a), _mm512_set1_epi32(-0x7FFFFFFF - 1))); }
VORX_AINLINE Avx512F32Pack vorx_sqrt(Avx512F32Pack a) { return Avx512F32Pack::of(_mm512_sqrt_ps(a.v)); }
VORX_AINLINE Avx512F32Pack vorx_fma(Avx512F32Pack a, Avx512F32Pack b, Avx512F32Pack c) { return Avx512F32Pack::of(_mm512_fmadd_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx512F32Pack vorx_fms(Avx512F32Pack a, Avx512F32Pack b, Avx512F32Pack c) { return Avx512F32Pack::of(_mm512_fmsub_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx512F32Pack vorx_fnma(Avx512F32Pack a, Avx512F32Pack b, Avx512F32Pack c) { return Avx512F32Pack::of(_mm512_fnmadd_ps(a.v, b.v, c.v)); }
VORX_AINLINE Avx512F32Mask vorx_and(Avx512F32Mask a, Avx512F32Mask b) { return Avx512F32Mask::of((__mmask16)(a.k & b.k)); }
VORX_AINLINE Avx512F32Mask vorx_or(Avx512F32Mask a, Avx512F32Mask b) { return Avx512F32Mask::of((__mmask16)(a.k | b.k)); }
VORX_AINLINE Avx512F32Mask vorx_xor(Avx512F32Mask a, Avx512F32Mask b) { return Avx512F32Mask::of((__mmask16)(a.k ^ b.k)); }
VORX_AINLINE Avx512F32Mask vorx_not(Avx512F32Mask a) { return Avx512F32Mask::of((__mmask16)~a.k); }
VORX_AINLINE Avx512F32Pack vorx_blend(Avx512F32Mask m, Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::of(_mm512_mask_blend_ps(m.k, b.v, a.v)); }
VORX_AINLINE Avx512F32Pack vorx_iadd(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_add_epi32(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_isub(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_sub_epi32(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_imul(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_mullo_epi32(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_ishl(Avx512F32Pack a, int n) { return Avx512F32Pack::ofi(_mm512_sll_epi32(Avx512F32Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx512F32Pack vorx_ishr(Avx512F32Pack a, int n) { return Avx512F32Pack::ofi(_mm512_srl_epi32(Avx512F32Pack::i(a), _mm_cvtsi32_si128(n))); }
VORX_AINLINE Avx512F32Pack vorx_iand(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_and_si512(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_ior(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_or_si512(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_ixor(Avx512F32Pack a, Avx512F32Pack b) { return Avx512F32Pack::ofi(_mm512_xor_si512(Avx512F32Pack::i(a), Avx512F32Pack::i(b))); }
VORX_AINLINE Avx512F32Pack vorx_fabs(Avx512F32Pack a) { return Avx512F32Pack::ofi(_mm512_and_si512(Avx512F32Pack::i(a), _mm512_set1_epi32(0x7FFFFFFF))); }
VORX_AINLINE Avx512F32Pack vorx_iround(Avx512F32Pack a) { VORX_PER_LANE(Avx512F32Pack, 16, float, f, vorx_i32, i, a, t, vorx_round_to_i32(t[l])) }
VORX_AINLINE Avx512F32Pack vorx_itrunc(Avx512F32Pack a) { VORX_PER_LANE(Avx512F32Pack, 16, float, f, vorx_i32, i, a, t, vorx_trunc_to_i32(t[l])) }
#endif  // VORX_HAVE_AVX512



VORX_AINLINE ScalarPack vorx_max(ScalarPack a, ScalarPack b) { return (a.v < b.v) ? b : a; }
VORX_AINLINE ScalarPack vorx_min(ScalarPack a, ScalarPack b) { return (b.v < a.v) ? b : a; }
VORX_AINLINE ScalarPack vorx_fabs(ScalarPack a) { return ScalarPack::set1(fabs(a.v)); }
#ifdef VORX_HAVE_AVX2
// The hardware maximum returns its second operand on ties and unordered
// pairs, hence the swapped operands.
VORX_AINLINE Avx2Pack vorx_max(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_max_pd(b.v, a.v)); }
VORX_AINLINE Avx2Pack vorx_min(Avx2Pack a, Avx2Pack b) { return Avx2Pack::of(_mm256_min_pd(b.v, a.v)); }
VORX_AINLINE Avx2Pack vorx_fabs(Avx2Pack a)
{
  return Avx2Pack::of(_mm256_and_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL))));
}
#endif
#ifdef VORX_HAVE_AVX512
VORX_AINLINE Avx512Pack vorx_max(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_max_pd(b.v, a.v)); }
VORX_AINLINE Avx512Pack vorx_min(Avx512Pack a, Avx512Pack b) { return Avx512Pack::of(_mm512_min_pd(b.v, a.v)); }
VORX_AINLINE Avx512Pack vorx_fabs(Avx512Pack a)
{
  return Avx512Pack::ofi(_mm512_and_epi64(Avx512Pack::i(a), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFFLL)));
}
#endif

// ===========================================================================
// Double-precision mathematical layer
// ===========================================================================

// The default vector mask of each pack, and its double-precision guard.
template <class P> struct VorxMaskFor;
template <> struct VorxMaskFor<ScalarPack> {
  typedef ScalarMask type;
};
#ifdef VORX_HAVE_AVX2
template <> struct VorxMaskFor<Avx2Pack> {
  typedef Avx2Mask type;
};
#endif
#ifdef VORX_HAVE_AVX512
template <> struct VorxMaskFor<Avx512Pack> {
  typedef Avx512Mask type;
};
#endif
template <class P> struct VorxF64MaskFor {
  static_assert(P::ElemBytes == 8, "a double-precision body needs a pack of doubles");
  typedef typename VorxMaskFor<P>::type type;
};

// ---------------------------------------------------------------------------
// Small building blocks
// ---------------------------------------------------------------------------

// A coefficient as a pack: literals are broadcast, packs (per-lane blended
// coefficients) pass through.
template <class P> VORX_AINLINE P vorx_kp(P, double c) { return P::set1(c); }
template <class P> VORX_AINLINE P vorx_kp(P, P c) { return c; }

// Estrin evaluation over precomputed powers x, x2 = x^2, x4, x8, x16; the
// coefficients are given highest power first, every node one fused step.
template <class P, class C> VORX_AINLINE P vorx_poly2(P x, C c0, C c1)
{
  return vorx_fma(x, vorx_kp(x, c0), vorx_kp(x, c1));
}
template <class P, class C> VORX_AINLINE P vorx_poly3(P x, P x2, C c0, C c1, C c2)
{
  return vorx_fma(x2, vorx_kp(x, c0), vorx_poly2(x, c1, c2));
}
template <class P, class C> VORX_AINLINE P vorx_poly4(P x, P x2, C c0, C c1, C c2, C c3)
{
  return vorx_fma(x2, vorx_poly2(x, c0, c1), vorx_poly2(x, c2, c3));
}
template <class P, class C> VORX_AINLINE P vorx_poly5(P x, P x2, P x4, C c0, C c1, C c2, C c3, C c4)
{
  return vorx_fma(x4, vorx_kp(x, c0), vorx_poly4(x, x2, c1, c2, c3, c4));
}
template <class P, class C>
VORX_AINLINE P vorx_poly6(P x, P x2, P x4, C c0, C c1, C c2, C c3, C c4, C c5)
{
  return vorx_fma(x4, vorx_poly2(x, c0, c1), vorx_poly4(x, x2, c2, c3, c4, c5));
}
template <class P, class C>
VORX_AINLINE P vorx_poly7(P x, P x2, P x4, C c0, C c1, C c2, C c3, C c4, C c5, C c6)
{
  return vorx_fma(x4, vorx_poly3(x, x2, c0, c1, c2), vorx_poly4(x, x2, c3, c4, c5, c6));
}
template <class P, class C>
VORX_AINLINE P vorx_poly8(P x, P x2, P x4, C c0, C c1, C c2, C c3, C c4, C c5, C c6, C c7)
{
  return vorx_fma(x4, vorx_poly4(x, x2, c0, c1, c2, c3), vorx_poly4(x, x2, c4, c5, c6, c7));
}
template <class P, class C>
VORX_AINLINE P vorx_poly9(P x, P x2, P x4, P x8, C c0, C c1, C c2, C c3, C c4, C c5, C c6, C c7,
                          C c8)
{
  return vorx_fma(x8, vorx_kp(x, c0), vorx_poly8(x, x2, x4, c1, c2, c3, c4, c5, c6, c7, c8));
}
template <class P, class C>
VORX_AINLINE P vorx_poly10(P x, P x2, P x4, P x8, C c0, C c1, C c2, C c3, C c4, C c5, C c6, C c7,
                           C c8, C c9)
{
  return vorx_fma(x8, vorx_poly2(x, c0, c1), vorx_poly8(x, x2, x4, c2, c3, c4, c5, c6, c7, c8, c9));
}
template <class P, class C>
VORX_AINLINE P vorx_poly12(P x, P x2, P x4, P x8, C c0, C c1, C c2, C c3, C c4, C c5, C c6, C c7,
                           C c8, C c9, C c10, C c11)
{
  return vorx_fma(x8, vorx_poly4(x, x2, c0, c1, c2, c3),
                  vorx_poly8(x, x2, x4, c4, c5, c6, c7, c8, c9, c10, c11));
}
template <class P, class C>
VORX_AINLINE P vorx_poly16(P x, P x2, P x4, P x8, C c0, C c1, C c2, C c3, C c4, C c5, C c6, C c7,
                           C c8, C c9, C c10, C c11, C c12, C c13, C c14, C c15)
{
  return vorx_fma(x8, vorx_poly8(x, x2, x4, c0, c1, c2, c3, c4, c5, c6, c7),
                  vorx_poly8(x, x2, x4, c8, c9, c10, c11, c12, c13, c14, c15));
}
template <class P, class C>
VORX_AINLINE P vorx_poly21(P x, P x2, P x4, P x8, P x16, C c0, C c1, C c2, C c3, C c4, C c5, C c6,
                           C c7, C c8, C c9, C c10, C c11, C c12, C c13, C c14, C c15, C c16,
                           C c17, C c18, C c19, C c20)
{
  return vorx_fma(x16, vorx_poly5(x, x2, x4, c0, c1, c2, c3, c4),
                  vorx_poly16(x, x2, x4, x8, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15,
                              c16, c17, c18, c19, c20));
}

// The all-ones NaN, the quiet NaN and the sign bit, through the integer view.
template <class P> VORX_AINLINE P vorx_nan_ones() { return P::seti1(-1); }
template <class P> VORX_AINLINE P vorx_nan_quiet() { return P::seti1(0x7FF8000000000000LL); }
template <class P> VORX_AINLINE P vorx_signbits(P x) { return vorx_iand(x, P::seti1(VORX_I64_MIN)); }
// Lanes whose sign bit is set (-0 and negative NaNs included).
template <class P> VORX_AINLINE typename VorxF64MaskFor<P>::type vorx_signbit_set(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  return M::ilt(x, P::seti1(0));
}

// x with its sign bit XORed with the sign bit of y.
template <class P> VORX_AINLINE P vorx_mulsign(P x, P y) { return vorx_ixor(x, vorx_signbits(y)); }

// Round to nearest even over the whole range (-0 stays -0).
template <class P> VORX_AINLINE P vorx_rint2(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P c = vorx_mulsign(P::set1(4503599627370496.0), d);
  P r = (d + c) - c;
  r = vorx_ior(r, vorx_signbits(d));
  return vorx_blend(M::gt(vorx_fabs(d), P::set1(4503599627370496.0)), d, r);
}

// 2^q for an integral q in [-1022, 1023] held as a double.
template <class P> VORX_AINLINE P vorx_pow2_of(P q)
{
  return vorx_ishl(vorx_iadd(vorx_iround(q), P::seti1(1023)), 52);
}
// One lane: every caller's q is integral (a difference of magic-constant
// roundings) or not finite, so rounding it is its truncation, and the
// remainder tests of vorx_round_to_i64 are left out. Out of range and NaN
// still give INT64_MIN, as in every lane of the wide packs.
VORX_AINLINE ScalarPack vorx_pow2_of(ScalarPack q)
{
  const vorx_i64 n = vorx_trunc_to_i64(q.v);
  return ScalarPack::seti1((vorx_i64)(((vorx_u64)n + 1023u) << 52));
}

// u * 2^q for an integral q (held as a double) of the exponential range: the
// scale is split into two normal factors so that only the last product
// rounds, correctly into the subnormal range.
template <class P> VORX_AINLINE P vorx_scale2(P u, P q)
{
  const P M = P::set1(6755399441055744.0);
  const P q1 = vorx_fma(q, P::set1(0.5), M) - M;
  const P q2 = q - q1;
  return (u * vorx_pow2_of(q1)) * vorx_pow2_of(q2);
}

// An integral exponent on the integer view, as a double.
template <class P> VORX_AINLINE P vorx_exp_to_double(P e)
{
  return vorx_iadd(e, P::seti1(0x4330000000000000LL + 2048)) - P::set1(4503599627372544.0);
}

// ---------------------------------------------------------------------------
// Double-double toolkit
// ---------------------------------------------------------------------------

template <class P> struct VorxDD {
  P x;  // high word
  P y;  // low word
};

template <class P> VORX_AINLINE VorxDD<P> vorx_dd(P x, P y)
{
  VorxDD<P> r;
  r.x = x;
  r.y = y;
  return r;
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_c(double x, double y)
{
  return vorx_dd(P::set1(x), P::set1(y));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_neg(VorxDD<P> a) { return vorx_dd(-a.x, -a.y); }
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_scale(VorxDD<P> a, P s) { return vorx_dd(a.x * s, a.y * s); }
template <class P, class M> VORX_AINLINE VorxDD<P> vorx_dd_blend(M m, VorxDD<P> a, VorxDD<P> b)
{
  return vorx_dd(vorx_blend(m, a.x, b.x), vorx_blend(m, a.y, b.y));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_normalize(VorxDD<P> a)
{
  const P s = a.x + a.y;
  return vorx_dd(s, (a.x - s) + a.y);
}

// Fast two-sums: the first operand's magnitude must not be below the second's.
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add_ss(P a, P b)
{
  const P s = a + b;
  return vorx_dd(s, (a - s) + b);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add_sd(P a, VorxDD<P> b)
{
  const P s = a + b.x;
  return vorx_dd(s, ((a - s) + b.x) + b.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add_ds(VorxDD<P> a, P b)
{
  const P s = a.x + b;
  return vorx_dd(s, ((a.x - s) + b) + a.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add_dd(VorxDD<P> a, VorxDD<P> b)
{
  const P s = a.x + b.x;
  return vorx_dd(s, (((a.x - s) + b.x) + a.y) + b.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_sub_dd(VorxDD<P> a, VorxDD<P> b)
{
  const P s = a.x - b.x;
  return vorx_dd(s, (((a.x - s) - b.x) + a.y) - b.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_sub_ds(VorxDD<P> a, P b)
{
  const P s = a.x - b;
  return vorx_dd(s, ((a.x - s) - b) + a.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_sub_sd(P a, VorxDD<P> b)
{
  const P s = a - b.x;
  return vorx_dd(s, ((a - s) - b.x) - b.y);
}

// Full two-sums: no precondition on the magnitudes.
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add2_ss(P a, P b)
{
  const P s = a + b;
  const P v = s - a;
  return vorx_dd(s, (a - (s - v)) + (b - v));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add2_ds(VorxDD<P> a, P b)
{
  const P s = a.x + b;
  const P v = s - a.x;
  return vorx_dd(s, ((a.x - (s - v)) + (b - v)) + a.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add2_sd(P a, VorxDD<P> b)
{
  const P s = a + b.x;
  const P v = s - a;
  return vorx_dd(s, ((a - (s - v)) + (b.x - v)) + b.y);
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_add2_dd(VorxDD<P> a, VorxDD<P> b)
{
  const P s = a.x + b.x;
  const P v = s - a.x;
  return vorx_dd(s, ((a.x - (s - v)) + (b.x - v)) + (a.y + b.y));
}

// Products, square, reciprocals, quotient.
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_mul_ss(P a, P b)
{
  const P s = a * b;
  return vorx_dd(s, vorx_fms(a, b, s));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_mul_ds(VorxDD<P> a, P b)
{
  const P s = a.x * b;
  return vorx_dd(s, vorx_fma(a.y, b, vorx_fms(a.x, b, s)));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_mul_dd(VorxDD<P> a, VorxDD<P> b)
{
  const P s = a.x * b.x;
  return vorx_dd(s, vorx_fma(a.x, b.y, vorx_fma(a.y, b.x, vorx_fms(a.x, b.x, s))));
}
template <class P> VORX_AINLINE P vorx_dd_mul_dd_c(VorxDD<P> a, VorxDD<P> b)
{
  return vorx_fma(a.x, b.x, vorx_fma(a.y, b.x, a.x * b.y));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_squ(VorxDD<P> a)
{
  const P s = a.x * a.x;
  return vorx_dd(s, vorx_fma(a.x + a.x, a.y, vorx_fms(a.x, a.x, s)));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_rec(VorxDD<P> d)
{
  const P one = P::set1(1.0);
  const P s = one / d.x;
  return vorx_dd(s, s * vorx_fnma(d.y, s, vorx_fnma(d.x, s, one)));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_rec_s(P d)
{
  const P one = P::set1(1.0);
  const P s = one / d;
  return vorx_dd(s, s * vorx_fnma(d, s, one));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_div(VorxDD<P> n, VorxDD<P> d)
{
  const P one = P::set1(1.0);
  const P t = one / d.x;
  const P s = n.x * t;
  const P u = vorx_fms(t, n.x, s);
  const P v = vorx_fnma(d.y, t, vorx_fnma(d.x, t, one));
  return vorx_dd(s, vorx_fma(s, v, vorx_fma(n.y, t, u)));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_sqrt_s(P d)
{
  const P t = vorx_sqrt(d);
  return vorx_dd_scale(vorx_dd_mul_dd(vorx_dd_add2_ds(vorx_dd_mul_ss(t, t), d), vorx_dd_rec_s(t)),
                       P::set1(0.5));
}
template <class P> VORX_AINLINE VorxDD<P> vorx_dd_sqrt(VorxDD<P> d)
{
  const P t = vorx_sqrt(d.x + d.y);
  return vorx_dd_scale(vorx_dd_mul_dd(vorx_dd_add2_dd(vorx_dd_mul_ss(t, t), d), vorx_dd_rec_s(t)),
                       P::set1(0.5));
}

// ---------------------------------------------------------------------------
// Exponential family
// ---------------------------------------------------------------------------

// e^x (SLEEF xexp, about 1 ulp).
template <class P> VORX_AINLINE P vorx_exp_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P Mg = P::set1(6755399441055744.0);
  const P q = vorx_fma(x, P::set1(1.442695040888963407359924681001892137426645954152985934135449406931), Mg) - Mg;
  P s = vorx_fnma(q, P::set1(0.69314718055966295651160180568695068359375), x);
  s = vorx_fnma(q, P::set1(0.28235290563031577122588448175013436025525412068e-12), s);
  const P s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
  P u = vorx_poly10(s, s2, s4, s8, 2.0812763782371645e-09, 2.511210703042288e-08,
                    2.755762628169491e-07, 2.7557234020253882e-06, 2.4801586874796863e-05,
                    0.00019841269898558658, 0.0013888888889144978, 0.008333333333314938,
                    0.041666666666666026, 0.1666666666666669);
  u = vorx_fma(u, s, P::set1(0.5));
  u = vorx_fma(u, s, P::set1(1.0));
  u = vorx_fma(u, s, P::set1(1.0));
  u = vorx_scale2(u, q);
  // Overflow, underflow and NaN lanes are fixed only when the pack has one.
  const M over = M::gt(x, P::set1(709.782712893384)), under = M::lt(x, P::set1(-1000.0));
  const M nan = M::is_nan(x);
  if (!vorx_any(vorx_or(vorx_or(over, under), nan))) return u;
  u = vorx_blend(over, P::set1(HUGE_VAL), u);
  u = vorx_blend(under, P::set1(0.0), u);
  // A NaN argument comes back quieted with its own sign and payload: the
  // arithmetic alone would leave the sign to the fused instructions.
  return vorx_blend(nan, vorx_ior(x, P::seti1(0x0008000000000000LL)), u);
}

// e^d for a double-double d, double-double result (SLEEF expk2).
template <class P> VORX_AINLINE VorxDD<P> vorx_expk2(VorxDD<P> d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P Mg = P::set1(6755399441055744.0);
  const P q = vorx_fma(d.x + d.y, P::set1(1.442695040888963407359924681001892137426645954152985934135449406931), Mg) - Mg;
  VorxDD<P> s = vorx_dd_add2_ds(d, q * P::set1(-0.69314718055966295651160180568695068359375));
  s = vorx_dd_add2_ds(s, q * P::set1(-0.28235290563031577122588448175013436025525412068e-12));
  const VorxDD<P> s2 = vorx_dd_squ(s);
  const VorxDD<P> s4 = vorx_dd_squ(s2);
  const P s8 = s4.x * s4.x;
  const P u = vorx_poly10(s.x, s2.x, s4.x, s8, 1.602472219709932e-10, 2.092255183563157e-09,
                          2.5052300237826445e-08, 2.7557248009021353e-07, 2.7557318923860444e-06,
                          2.480158735605815e-05, 0.00019841269841480719, 0.0013888888888867633,
                          0.008333333333333347, 0.0416666666666667);
  VorxDD<P> t = vorx_dd_add_sd(P::set1(0.5), vorx_dd_mul_ds(s, P::set1(0.16666666666666666)));
  t = vorx_dd_add_sd(P::set1(1.0), vorx_dd_mul_dd(t, s));
  t = vorx_dd_add_sd(P::set1(1.0), vorx_dd_mul_dd(t, s));
  t = vorx_dd_add_dd(t, vorx_dd_mul_ds(s4, u));
  const P Mgh = P::set1(6755399441055744.0);
  const P q1 = vorx_fma(q, P::set1(0.5), Mgh) - Mgh;
  const P p1 = vorx_pow2_of(q1), p2 = vorx_pow2_of(q - q1);
  t = vorx_dd((t.x * p1) * p2, (t.y * p1) * p2);
  const M under = M::lt(d.x, P::set1(-1000.0));
  if (!vorx_any(under)) return t;
  return vorx_dd(vorx_blend(under, P::set1(0.0), t.x), vorx_blend(under, P::set1(0.0), t.y));
}

// e^d for a double-double d, plain result (SLEEF expk); no overflow clamp.
template <class P> VORX_AINLINE P vorx_expk(VorxDD<P> d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P Mg = P::set1(6755399441055744.0);
  const P q = vorx_fma(d.x + d.y, P::set1(1.442695040888963407359924681001892137426645954152985934135449406931), Mg) - Mg;
  VorxDD<P> s = vorx_dd_add2_ds(d, q * P::set1(-0.69314718055966295651160180568695068359375));
  s = vorx_dd_add2_ds(s, q * P::set1(-0.28235290563031577122588448175013436025525412068e-12));
  s = vorx_dd_normalize(s);
  const P s2 = s.x * s.x, s4 = s2 * s2, s8 = s4 * s4;
  const P u = vorx_poly10(s.x, s2, s4, s8, 2.5106968342095042e-08, 2.7628616677027065e-07,
                          2.7557249672502357e-06, 2.480149739898198e-05, 0.0001984126988090698,
                          0.001388888893997713, 0.008333333333323714, 0.04166666666654095,
                          0.16666666666666674, 0.500000000000001);
  VorxDD<P> t = vorx_dd_add_sd(P::set1(1.0), s);
  t = vorx_dd_add_dd(t, vorx_dd_mul_ds(vorx_dd_squ(s), u));
  P r = vorx_scale2(t.x + t.y, q);
  return vorx_blend(M::lt(d.x, P::set1(-1000.0)), P::set1(0.0), r);
}

// ---------------------------------------------------------------------------
// Logarithm family
// ---------------------------------------------------------------------------

// Exponent split of a positive double: d = m * 2^e with m in [0.75, 1.5);
// subnormals are pre-scaled by 2^64. e comes back as a double.
template <class P> struct VorxLogSplit {
  P m;
  P e;
};
template <class P> VORX_AINLINE VorxLogSplit<P> vorx_log_split(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M o = M::lt(x, P::set1(2.2250738585072014e-308));
  const P d = vorx_blend(o, x * P::set1(18446744073709551616.0), x);
  P e = vorx_isub(vorx_iand(vorx_ishr(d * P::set1(1.0 / 0.75), 52), P::seti1(0x7FF)), P::seti1(1023));
  VorxLogSplit<P> r;
  r.m = vorx_isub(d, vorx_ishl(e, 52));
  e = vorx_blend(o, vorx_isub(e, P::seti1(64)), e);
  r.e = vorx_exp_to_double(e);
  return r;
}

#if defined(__SSE2__)
// One lane on x86: the same steps with the integer view in a vector
// register, where the double already is (the general form moves the value to
// a general register and back on the routine's critical path), and the rare
// subnormal scaling behind a branch.
VORX_AINLINE VorxLogSplit<ScalarPack> vorx_log_split(ScalarPack x)
{
  const bool o = x.v < 2.2250738585072014e-308;
  const double d = o ? x.v * 18446744073709551616.0 : x.v;
  const __m128i di = _mm_castpd_si128(_mm_set_sd(d));
  __m128i e = _mm_castpd_si128(_mm_set_sd(d * (1.0 / 0.75)));
  e = _mm_sub_epi64(_mm_and_si128(_mm_srli_epi64(e, 52), _mm_cvtsi32_si128(0x7FF)), _mm_cvtsi32_si128(1023));
  VorxLogSplit<ScalarPack> r;
  r.m = ScalarPack::set1(_mm_cvtsd_f64(_mm_castsi128_pd(_mm_sub_epi64(di, _mm_slli_epi64(e, 52)))));
  if (o) e = _mm_sub_epi64(e, _mm_cvtsi32_si128(64));
  const __m128i eb = _mm_add_epi64(e, _mm_cvtsi64_si128(0x4330000000000000LL + 2048));
  r.e = ScalarPack::set1(_mm_cvtsd_f64(_mm_castsi128_pd(eb)) - 4503599627372544.0);
  return r;
}
#endif

// Natural logarithm (SLEEF xlog_u1, about 1 ulp).
template <class P> VORX_AINLINE P vorx_log_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const VorxLogSplit<P> sp = vorx_log_split(x);
  const VorxDD<P> u = vorx_dd_div(vorx_dd_add2_ss(P::set1(-1.0), sp.m), vorx_dd_add2_ss(P::set1(1.0), sp.m));
  const P x2 = u.x * u.x, x4 = x2 * x2, x8 = x4 * x4;
  const P t = vorx_poly7(x2, x4, x8, 0.15320769885027014, 0.15256290510034287, 0.1818605932937786,
                         0.222221451983938, 0.28571429327942993, 0.3999999999635252,
                         0.6666666666667334);
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd_c<P>(0.693147180559945286226764, 2.319046813846299558417771e-17), sp.e);
  s = vorx_dd_add_dd(s, vorx_dd_scale(u, P::set1(2.0)));
  s = vorx_dd_add_ds(s, (x2 * u.x) * t);
  P r = s.x + s.y;
  // Only a pack with a lane outside (0, inf) (NaN included) needs the fixes.
  if (!vorx_any(vorx_not(vorx_and(M::gt(x, P::set1(0.0)), M::lt(x, P::set1(HUGE_VAL)))))) return r;
  r = vorx_blend(M::eq(x, P::set1(HUGE_VAL)), P::set1(HUGE_VAL), r);
  r = vorx_blend(vorx_or(M::lt(x, P::set1(0.0)), M::is_nan(x)), vorx_nan_quiet<P>(), r);
  r = vorx_blend(M::eq(x, P::set1(0.0)), P::set1(-HUGE_VAL), r);
  return r;
}

// log(x) as a double-double for a positive x (SLEEF logk); no special cases.
template <class P> VORX_AINLINE VorxDD<P> vorx_logk(P x)
{
  const VorxLogSplit<P> sp = vorx_log_split(x);
  const VorxDD<P> u = vorx_dd_div(vorx_dd_add2_ss(P::set1(-1.0), sp.m), vorx_dd_add2_ss(P::set1(1.0), sp.m));
  const VorxDD<P> u2 = vorx_dd_squ(u);
  const P x2 = u2.x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
  const P t = vorx_poly9(x2, x4, x8, x16, 0.11625552407993504, 0.10323968090107295,
                         0.117754809412464, 0.13332981086846274, 0.15384622711451226,
                         0.18181818085005078, 0.22222222223008356, 0.28571428571424917,
                         0.4000000000000001);
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd_c<P>(0.693147180559945286226764, 2.319046813846299558417771e-17), sp.e);
  s = vorx_dd_add_dd(s, vorx_dd_scale(u, P::set1(2.0)));
  const VorxDD<P> u3 = vorx_dd_mul_dd(u2, u);
  s = vorx_dd_add_dd(s, vorx_dd_mul_dd(u3, vorx_dd_c<P>(0.666666666666666629659233, 3.80554962542412056336616e-17)));
  const VorxDD<P> u5 = vorx_dd_mul_dd(u2, u3);
  s = vorx_dd_add_dd(s, vorx_dd_mul_ds(u5, t));
  return s;
}

// log(d) for a double-double d with a normal high word (SLEEF logk2).
template <class P> VORX_AINLINE VorxDD<P> vorx_logk2(VorxDD<P> d)
{
  const P e = vorx_exp_to_double(
      vorx_isub(vorx_iand(vorx_ishr(d.x * P::set1(1.0 / 0.75), 52), P::seti1(0x7FF)), P::seti1(1023)));
  const P Mg = P::set1(6755399441055744.0);
  const P ne = -e;
  const P q1 = vorx_fma(ne, P::set1(0.5), Mg) - Mg;
  const P p1 = vorx_pow2_of(q1), p2 = vorx_pow2_of(ne - q1);
  const VorxDD<P> m = vorx_dd((d.x * p1) * p2, (d.y * p1) * p2);
  const VorxDD<P> x = vorx_dd_div(vorx_dd_add2_ds(m, P::set1(-1.0)), vorx_dd_add2_ds(m, P::set1(1.0)));
  const VorxDD<P> x2 = vorx_dd_squ(x);
  const P v = x2.x, v2 = v * v, v4 = v2 * v2;
  P t = vorx_poly7(v, v2, v4, 0.13860436390467168, 0.13169983884161537, 0.15391416834627195,
                   0.1818165239415646, 0.22222224632662035, 0.2857142855111341, 0.400000000000914);
  t = vorx_fma(t, v, P::set1(0.666666666666664853302393));
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd_c<P>(0.693147180559945286226764, 2.319046813846299558417771e-17), e);
  s = vorx_dd_add_dd(s, vorx_dd_scale(x, P::set1(2.0)));
  s = vorx_dd_add_dd(s, vorx_dd_mul_ds(vorx_dd_mul_dd(x2, x), t));
  return s;
}

// x^y (SLEEF xpow, about 1 ulp).
template <class P> VORX_AINLINE P vorx_pow_impl(P x, P y)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P half_y = y * P::set1(0.5);
  const M yint = M::eq(vorx_rint2(y), y);
  const M yodd = vorx_and(yint, vorx_not(M::eq(vorx_rint2(half_y), half_y)));
  const VorxDD<P> d = vorx_dd_mul_ds(vorx_logk(vorx_fabs(x)), y);
  P r = vorx_expk(d);
  r = vorx_blend(M::gt(d.x, P::set1(709.782712893384)), P::set1(HUGE_VAL), r);
  const P factor = vorx_blend(M::gt(x, P::set1(0.0)), P::set1(1.0),
                              vorx_blend(yint, vorx_blend(yodd, P::set1(-1.0), P::set1(1.0)),
                                         vorx_nan_quiet<P>()));
  r = r * factor;
  const P efx = vorx_mulsign(vorx_fabs(x) - P::set1(1.0), y);
  r = vorx_blend(M::is_inf(y),
                 vorx_blend(M::lt(efx, P::set1(0.0)), P::set1(0.0),
                            vorx_blend(M::eq(efx, P::set1(0.0)), P::set1(1.0), P::set1(HUGE_VAL))),
                 r);
  const M xzero = M::eq(x, P::set1(0.0));
  const P mag = vorx_blend(vorx_xor(vorx_signbit_set(y), xzero), P::set1(0.0), P::set1(HUGE_VAL));
  r = vorx_blend(vorx_or(M::is_inf(x), xzero), vorx_mulsign(mag, vorx_blend(yodd, x, P::set1(1.0))), r);
  r = vorx_blend(vorx_or(M::is_nan(x), M::is_nan(y)), vorx_nan_ones<P>(), r);
  r = vorx_blend(vorx_or(M::eq(y, P::set1(0.0)), M::eq(x, P::set1(1.0))), P::set1(1.0), r);
  return r;
}

// ---------------------------------------------------------------------------
// Division without a divide instruction
// ---------------------------------------------------------------------------

// a / b, correctly rounded, from multiplies, adds, fused multiply-adds and
// integer-view steps alone (no divide, no reciprocal estimate), for targets
// that lack a hardware divide. The result is the IEEE quotient for every
// pair, subnormals, zeros and infinities included, except that every NaN
// result is the quiet NaN 0x7FF8000000000000.
//
// The significands as, bs in [1, 2) are divided by a Newton reciprocal and
// one Markstein step; the exponent difference is applied as three powers of
// two that each stay normal, so only the last product rounds (into the
// subnormal range when it must). The quotient Q so found can sit one unit in
// the last place off; the exact residuals of Q and of its neighbour towards
// the true quotient pick the nearer one (ties to the even pattern).
template <class P> VORX_AINLINE P vorx_div_impl(P a, P b)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P sign = P::seti1(VORX_I64_MIN), mag = P::seti1(0x7FFFFFFFFFFFFFFFLL);
  const P mant = P::seti1(0x000FFFFFFFFFFFFFLL), efield = P::seti1(2047);
  const P one = P::set1(1.0), zero = P::set1(0.0), inf = P::set1(HUGE_VAL);
  const P sgn = vorx_ior(vorx_iand(vorx_ixor(a, b), sign), one);  // +1 or -1
  const P aa = vorx_iand(a, mag), bb = vorx_iand(b, mag);
  // Magnitudes below the smallest normal are pre-scaled by 2^54.
  const M asub = M::lt(aa, P::set1(2.2250738585072014e-308));
  const M bsub = M::lt(bb, P::set1(2.2250738585072014e-308));
  const P aw = vorx_blend(asub, aa * P::set1(18014398509481984.0), aa);
  const P bw = vorx_blend(bsub, bb * P::set1(18014398509481984.0), bb);
  const P as = vorx_ior(vorx_iand(aw, mant), one);
  const P bs = vorx_ior(vorx_iand(bw, mant), one);
  P ea = vorx_isub(vorx_iand(vorx_ishr(aw, 52), efield), P::seti1(1023));
  P eb = vorx_isub(vorx_iand(vorx_ishr(bw, 52), efield), P::seti1(1023));
  ea = vorx_blend(asub, vorx_isub(ea, P::seti1(54)), ea);
  eb = vorx_blend(bsub, vorx_isub(eb, P::seti1(54)), eb);
  const P ed = vorx_exp_to_double(ea) - vorx_exp_to_double(eb);

  // 1 / bs: a seed of about 8 bits, four Newton steps.
  P y = vorx_isub(P::seti1(0x7FDE623822FC16E6LL), bs);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  const P q0 = as * y;
  const P qhi = vorx_fma(vorx_fnma(bs, q0, as), y, q0);

  // ed = e1 + e2 + e3, each part small enough that 2^ei and 2^-ei are normal.
  const P Mg = P::set1(6755399441055744.0);
  const P e1 = vorx_fma(ed, P::set1(0.3333333333333333), Mg) - Mg;
  const P t2 = ed - e1;
  const P e2 = vorx_fma(t2, P::set1(0.5), Mg) - Mg;
  const P e3 = t2 - e2;
  const P p1 = vorx_pow2_of(e1), p2 = vorx_pow2_of(e2), p3 = vorx_pow2_of(e3);
  const P i1 = vorx_pow2_of(-e1), i2 = vorx_pow2_of(-e2), i3 = vorx_pow2_of(-e3);
  const P q = ((qhi * p1) * p2) * p3;

  // The last bit: residuals of Q and of its neighbour, both exact.
  const P d = vorx_fnma(bs, ((q * i1) * i2) * i3, as);
  const P cand = vorx_blend(M::gt(d, zero), vorx_iadd(q, P::seti1(1)), vorx_isub(q, P::seti1(1)));
  const P dc = vorx_fnma(bs, ((cand * i1) * i2) * i3, as);
  const P dd = vorx_fabs(d) - vorx_fabs(dc);
  const P par = vorx_iadd(vorx_iand(q, P::seti1(1)), one);  // above 1 when Q is odd
  const M take = vorx_or(M::gt(dd, zero), vorx_and(M::eq(dd, zero), M::gt(par, one)));
  P r = vorx_blend(vorx_and(take, vorx_not(M::is_inf(q))), cand, q);
  r = r * sgn;

  const P szero = vorx_iand(sgn, sign);
  r = vorx_blend(vorx_or(M::eq(aa, zero), M::eq(bb, inf)), szero, r);
  r = vorx_blend(vorx_or(M::eq(bb, zero), M::eq(aa, inf)), vorx_ior(szero, inf), r);
  const M invalid = vorx_or(vorx_or(M::is_nan(aa), M::is_nan(bb)),
                            vorx_or(vorx_and(M::eq(aa, inf), M::eq(bb, inf)),
                                    vorx_and(M::eq(aa, zero), M::eq(bb, zero))));
  return vorx_blend(invalid, vorx_nan_quiet<P>(), r);
}

// ---------------------------------------------------------------------------
// Hyperbolic functions (SLEEF xsinh, xcosh, xtanh; about 1 ulp)
// ---------------------------------------------------------------------------

template <class P> VORX_AINLINE P vorx_sinh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P y = vorx_fabs(x);
  VorxDD<P> d = vorx_expk2(vorx_dd(y, P::set1(0.0)));
  d = vorx_dd_sub_dd(d, vorx_dd_rec(d));
  P r = (d.x + d.y) * P::set1(0.5);
  r = vorx_blend(vorx_or(M::gt(y, P::set1(710.0)), M::is_nan(r)), P::set1(HUGE_VAL), r);
  r = vorx_mulsign(r, x);
  return vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
}

template <class P> VORX_AINLINE P vorx_cosh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P y = vorx_fabs(x);
  VorxDD<P> d = vorx_expk2(vorx_dd(y, P::set1(0.0)));
  d = vorx_dd_add_dd(d, vorx_dd_rec(d));
  P r = (d.x + d.y) * P::set1(0.5);
  r = vorx_blend(vorx_or(M::gt(y, P::set1(710.0)), M::is_nan(r)), P::set1(HUGE_VAL), r);
  return vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
}

template <class P> VORX_AINLINE P vorx_tanh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P y = vorx_fabs(x);
  // Every lane saturated (or NaN): no lane keeps the quotient.
  if (!vorx_any(M::le(y, P::set1(18.714973875))))
    return vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), vorx_mulsign(P::set1(1.0), x));
  const VorxDD<P> d = vorx_expk2(vorx_dd(y, P::set1(0.0)));
  const VorxDD<P> e = vorx_dd_rec(d);
  const VorxDD<P> q = vorx_dd_div(vorx_dd_add2_dd(d, vorx_dd_neg(e)), vorx_dd_add2_dd(d, e));
  P r = q.x + q.y;
  // A NaN argument gives a NaN quotient, so a pack without saturated lanes
  // has no NaN lane either.
  const M sat = vorx_or(M::gt(y, P::set1(18.714973875)), M::is_nan(r));
  if (!vorx_any(sat)) return vorx_mulsign(r, x);
  r = vorx_blend(sat, P::set1(1.0), r);
  r = vorx_mulsign(r, x);
  return vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
}

// ---------------------------------------------------------------------------
// Inverse hyperbolic functions (SLEEF xasinh, xacosh, xatanh; about 1 ulp)
// ---------------------------------------------------------------------------

template <class P> VORX_AINLINE P vorx_asinh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P y = vorx_fabs(x);
  const M o = M::gt(y, P::set1(1.0));
  VorxDD<P> d = vorx_dd_blend(o, vorx_dd_rec_s(x), vorx_dd(y, P::set1(0.0)));
  d = vorx_dd_sqrt(vorx_dd_add2_ds(vorx_dd_squ(d), P::set1(1.0)));
  d = vorx_dd_blend(o, vorx_dd_mul_ds(d, y), d);
  d = vorx_logk2(vorx_dd_normalize(vorx_dd_add2_ds(d, x)));
  P r = d.x + d.y;
  r = vorx_blend(vorx_or(M::gt(y, P::set1(1.3407807929942596355e+154)), M::is_nan(r)),
                 vorx_mulsign(P::set1(HUGE_VAL), x), r);
  r = vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
  r = vorx_blend(M::ieq(x, P::seti1(VORX_I64_MIN)), P::set1(-0.0), r);
  return r;
}

template <class P> VORX_AINLINE P vorx_acosh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const VorxDD<P> a = vorx_dd_sqrt(vorx_dd_add2_ss(x, P::set1(1.0)));
  const VorxDD<P> b = vorx_dd_sqrt(vorx_dd_add2_ss(x, P::set1(-1.0)));
  const VorxDD<P> d = vorx_logk2(vorx_dd_add2_ds(vorx_dd_mul_dd(a, b), x));
  P r = d.x + d.y;
  r = vorx_blend(vorx_or(M::gt(vorx_fabs(x), P::set1(1.3407807929942596355e+154)), M::is_nan(r)),
                 P::set1(HUGE_VAL), r);
  r = vorx_blend(M::eq(x, P::set1(1.0)), P::set1(0.0), r);
  r = vorx_blend(M::lt(x, P::set1(1.0)), vorx_nan_ones<P>(), r);
  r = vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
  return r;
}

template <class P> VORX_AINLINE P vorx_atanh_impl(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P y = vorx_fabs(x);
  const VorxDD<P> d =
      vorx_logk2(vorx_dd_div(vorx_dd_add2_ss(P::set1(1.0), y), vorx_dd_add2_ss(P::set1(1.0), -y)));
  P r = vorx_blend(M::eq(y, P::set1(1.0)), P::set1(HUGE_VAL), (d.x + d.y) * P::set1(0.5));
  r = vorx_blend(M::gt(y, P::set1(1.0)), vorx_nan_ones<P>(), r);
  r = vorx_mulsign(r, x);
  r = vorx_blend(vorx_or(M::is_inf(y), M::is_nan(r)), vorx_nan_ones<P>(), r);
  r = vorx_blend(M::is_nan(x), vorx_nan_ones<P>(), r);
  return r;
}

// ---------------------------------------------------------------------------
// Cube root (SLEEF xcbrt_u1, about 1 ulp)
// ---------------------------------------------------------------------------

template <class P> VORX_AINLINE P vorx_cbrt_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M o = M::lt(vorx_fabs(d), P::set1(2.2250738585072014e-308));
  const P d1 = vorx_blend(o, d * P::set1(18446744073709551616.0), d);
  P e = vorx_isub(vorx_iand(vorx_ishr(d1, 52), P::seti1(0x7FF)), P::seti1(1022));
  const P m = vorx_isub(d1, vorx_ishl(e, 52));
  e = vorx_blend(o, vorx_isub(e, P::seti1(64)), e);
  const P ed = vorx_exp_to_double(e);
  const P Mg = P::set1(6755399441055744.0);
  const P qu = vorx_fma(ed + P::set1(6143.0), P::set1(1.0 / 3.0), Mg) - Mg;
  const P re = vorx_fnma(qu, P::set1(3.0), ed + P::set1(6144.0));
  VorxDD<P> q2 = vorx_dd_blend(M::eq(re, P::set1(1.0)),
                               vorx_dd_c<P>(1.2599210498948732, -2.589933375300507e-17),
                               vorx_dd_c<P>(1.0, 0.0));
  q2 = vorx_dd_blend(M::eq(re, P::set1(2.0)),
                     vorx_dd_c<P>(1.5874010519681996, -1.0869008194197823e-16), q2);
  q2 = vorx_dd(vorx_mulsign(q2.x, d), vorx_mulsign(q2.y, d));
  const P a = vorx_fabs(m);
  P x = P::set1(-0.6402458984806929);
  x = vorx_fma(x, a, P::set1(2.961551030200395));
  x = vorx_fma(x, a, P::set1(-5.733530609229478));
  x = vorx_fma(x, a, P::set1(6.0399036898945875));
  x = vorx_fma(x, a, P::set1(-3.85841935510445));
  x = vorx_fma(x, a, P::set1(2.230727530249661));
  P y = x * x;
  y = y * y;
  x = x - vorx_fms(a, y, x) * P::set1(1.0 / 3.0);
  VorxDD<P> u = vorx_dd_mul_ss(x, x);
  u = vorx_dd_mul_dd(u, u);
  u = vorx_dd_mul_ds(u, a);
  u = vorx_dd_add2_ds(u, -x);
  const P w = ((u.x + u.y) * x) * P::set1(-2.0 / 3.0);
  VorxDD<P> v = vorx_dd_add2_ds(vorx_dd_mul_ss(x, x), w);
  v = vorx_dd_mul_ds(v, a);
  v = vorx_dd_mul_dd(v, q2);
  P r = (v.x + v.y) * vorx_ishl(vorx_isub(vorx_iround(qu), P::seti1(1025)), 52);
  r = vorx_blend(M::is_inf(d), vorx_mulsign(P::set1(HUGE_VAL), d), r);
  r = vorx_blend(M::eq(d, P::set1(0.0)), d, r);
  r = vorx_blend(M::is_nan(d), vorx_nan_ones<P>(), r);
  return r;
}

// The Payne-Hanek rows of an argument's binary exponent (the table is at the
// end of this header).
static VORX_AINLINE const double* vorx_rempitab_row(vorx_i64 r);

// ---------------------------------------------------------------------------
// Trigonometric functions (SLEEF xsin_u1, xcos_u1, xtan_u1; about 1 ulp)
// ---------------------------------------------------------------------------

// A reduced value with an integer quadrant count (integer view).
template <class P> struct VorxDI {
  P d;
  P q;
};
template <class P> struct VorxDDI {
  VorxDD<P> dd;
  P q;
};

// x minus rint(4x)/4, and rint(4x) - 4 rint(x) as an integer.
template <class P> VORX_AINLINE VorxDI<P> vorx_rempisub(P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P c = vorx_mulsign(P::set1(4503599627370496.0), x);
  const P x4 = x * P::set1(4.0);
  P r4 = vorx_ior(vorx_fma(P::set1(4.0), x, c) - c, vorx_signbits(x));
  r4 = vorx_blend(M::gt(vorx_fabs(x4), P::set1(4503599627370496.0)), x4, r4);
  const P r1 = vorx_rint2(x);
  VorxDI<P> r;
  r.d = vorx_fnma(P::set1(0.25), r4, x);
  r.q = vorx_iround(vorx_fnma(P::set1(4.0), r1, r4));
  return r;
}

// Payne-Hanek reduction against pi/2: a = (reduced value) + q * pi/2.
template <class P> VORX_AINLINE VorxDDI<P> vorx_rempi(P a)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P ex = vorx_isub(vorx_iand(vorx_ishr(a, 52), P::seti1(0x7FF)), P::seti1(1023 + 55));
  const P b = vorx_blend(M::igt(ex, P::seti1(645)), vorx_iadd(a, P::seti1(-(64LL << 52))), a);
  const P row = vorx_blend(M::ilt(ex, P::seti1(0)), P::seti1(0), ex);
  vorx_i64 idx[P::W];
  double g0[P::W], g1[P::W], g2[P::W], g3[P::W];
  P::store_ilanes(idx, row);
  for (int l = 0; l < P::W; ++l) {
    const double* g = vorx_rempitab_row(idx[l]);
    g0[l] = g[0];
    g1[l] = g[1];
    g2[l] = g[2];
    g3[l] = g[3];
  }
  VorxDD<P> x = vorx_dd_mul_ss(b, P::load_dlanes(g0));
  VorxDI<P> di = vorx_rempisub(x.x);
  P q = di.q;
  x.x = di.d;
  x = vorx_dd_normalize(x);
  x = vorx_dd_add2_dd(x, vorx_dd_mul_ss(b, P::load_dlanes(g1)));
  di = vorx_rempisub(x.x);
  q = vorx_iadd(q, di.q);
  x.x = di.d;
  x = vorx_dd_normalize(x);
  x = vorx_dd_add2_dd(x, vorx_dd_mul_ds(vorx_dd(P::load_dlanes(g2), P::load_dlanes(g3)), b));
  x = vorx_dd_normalize(x);
  x = vorx_dd_mul_dd(x, vorx_dd_c<P>(2 * 3.141592653589793116, 2 * 1.2246467991473532072e-16));
  x = vorx_dd_blend(M::lt(vorx_fabs(a), P::set1(0.7)), vorx_dd(a, P::set1(0.0)), x);
  VorxDDI<P> r;
  r.dd = x;
  r.q = q;
  return r;
}

// The shared sine kernel on a reduced double-double argument.
template <class P> VORX_AINLINE P vorx_sin_tail(VorxDD<P> x)
{
  const VorxDD<P> s = vorx_dd_squ(x);
  const P v = s.x, v2 = v * v, v4 = v2 * v2;
  P u = vorx_poly6(v, v2, v4, 2.7205241613852957e-15, -7.642925941139545e-13, 1.605893701172779e-10,
                   -2.5052106814843123e-08, 2.7557319210442822e-06, -0.00019841269841204645);
  u = vorx_fma(u, v, P::set1(0.00833333333333318056201922));
  const VorxDD<P> w = vorx_dd_add_sd(
      P::set1(1.0), vorx_dd_mul_dd(vorx_dd_add_ss(P::set1(-0.166666666666666657414808), u * v), s));
  return vorx_dd_mul_dd_c(x, w);
}

template <class P> VORX_AINLINE P vorx_sin_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const double PI_A2 = 3.141592653589793116, PI_B2 = 1.2246467991473532072e-16;
  const double PI_A = 3.1415926218032836914, PI_B = 3.1786509424591713469e-08;
  const double PI_C = 1.2246467864107188502e-16, PI_D = 1.2736634327021899816e-24;
  const double R1PI = 0.318309886183790671537767526745028724;
  // |d| < 15: two-part pi.
  const P qs = vorx_rint2(d * P::set1(R1PI));
  const VorxDD<P> xs = vorx_dd_add_ss(vorx_fnma(qs, P::set1(PI_A2), d), qs * P::set1(-PI_B2));
  // |d| < 1e14: four-part pi.
  const P qh = vorx_trunc(d * P::set1(R1PI / 16777216.0)) * P::set1(16777216.0);
  const P ql = vorx_rint2(vorx_fms(d, P::set1(R1PI), qh));
  VorxDD<P> xm = vorx_dd_add_ss(vorx_fnma(qh, P::set1(PI_A), d), ql * P::set1(-PI_A));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_B));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_B));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_C));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_C));
  xm = vorx_dd_add_ds(xm, (qh + ql) * P::set1(-PI_D));
  // Otherwise: Payne-Hanek.
  const VorxDDI<P> dq = vorx_rempi(d);
  const P qb = vorx_ishr(vorx_iadd(vorx_ishl(vorx_iand(dq.q, P::seti1(3)), 1),
                                   vorx_blend(M::gt(dq.dd.x, P::set1(0.0)), P::seti1(2), P::seti1(1))),
                         2);
  const VorxDD<P> half = vorx_dd(vorx_mulsign(P::set1(-PI_A2 * 0.5), dq.dd.x),
                                 vorx_mulsign(P::set1(-PI_B2 * 0.5), dq.dd.x));
  VorxDD<P> xb = vorx_dd_blend(M::ieq(vorx_iand(dq.q, P::seti1(1)), P::seti1(1)),
                               vorx_dd_add2_dd(dq.dd, half), dq.dd);
  xb = vorx_dd_normalize(xb);

  const P ad = vorx_fabs(d);
  const M small = M::lt(ad, P::set1(15.0));
  const M medium = M::lt(ad, P::set1(1e14));
  VorxDD<P> x = vorx_dd_blend(small, xs, vorx_dd_blend(medium, xm, xb));
  const P q = vorx_blend(small, vorx_iround(qs), vorx_blend(medium, vorx_iround(ql), qb));
  x.x = vorx_blend(vorx_not(M::is_finite(d)), vorx_nan_ones<P>(), x.x);

  P r = vorx_sin_tail(x);
  r = vorx_blend(M::ieq(vorx_iand(q, P::seti1(1)), P::seti1(1)), -r, r);
  r = vorx_blend(M::is_finite(d), r, vorx_nan_ones<P>());
  return vorx_blend(M::eq(d, P::set1(0.0)), d, r);
}

template <class P> VORX_AINLINE P vorx_cos_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const double PI_A2 = 3.141592653589793116, PI_B2 = 1.2246467991473532072e-16;
  const double PI_A = 3.1415926218032836914, PI_B = 3.1786509424591713469e-08;
  const double PI_C = 1.2246467864107188502e-16, PI_D = 1.2736634327021899816e-24;
  const double R1PI = 0.318309886183790671537767526745028724;
  // |d| < 15: odd multiples of pi/2, two-part split.
  const P qs = vorx_fma(P::set1(2.0), vorx_rint2(vorx_fms(d, P::set1(R1PI), P::set1(0.5))), P::set1(1.0));
  VorxDD<P> xs = vorx_dd_add2_ss(d, qs * P::set1(-PI_A2 * 0.5));
  xs = vorx_dd_add_ds(xs, qs * P::set1(-PI_B2 * 0.5));
  // |d| < 1e14: four-part split.
  P qh = vorx_trunc(vorx_fms(d, P::set1(R1PI / 8388608.0), P::set1(R1PI / 16777216.0)));
  const P f = vorx_rint2(d * P::set1(R1PI) + vorx_fnma(qh, P::set1(8388608.0), P::set1(-0.5)));
  qh = qh * P::set1(16777216.0);
  const P ql = vorx_fma(P::set1(2.0), f, P::set1(1.0));
  VorxDD<P> xm = vorx_dd_add2_ss(vorx_fnma(qh, P::set1(PI_A * 0.5), d), ql * P::set1(-PI_A * 0.5));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_B * 0.5));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_B * 0.5));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_C * 0.5));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_C * 0.5));
  xm = vorx_dd_add_ds(xm, (qh + ql) * P::set1(-PI_D * 0.5));
  // Otherwise: Payne-Hanek.
  const VorxDDI<P> dq = vorx_rempi(d);
  const M pos = M::gt(dq.dd.x, P::set1(0.0));
  const P qb = vorx_ishr(vorx_iadd(vorx_ishl(vorx_iand(dq.q, P::seti1(3)), 1),
                                   vorx_blend(pos, P::seti1(8), P::seti1(7))),
                         1);
  const VorxDD<P> half = vorx_dd_blend(pos, vorx_dd_c<P>(-PI_A2 * 0.5, -PI_B2 * 0.5),
                                       vorx_dd_c<P>(PI_A2 * 0.5, PI_B2 * 0.5));
  VorxDD<P> xb = vorx_dd_blend(M::ieq(vorx_iand(dq.q, P::seti1(1)), P::seti1(0)),
                               vorx_dd_add2_dd(dq.dd, half), dq.dd);
  xb = vorx_dd_normalize(xb);

  const P ad = vorx_fabs(d);
  const M small = M::lt(ad, P::set1(15.0));
  const M medium = M::lt(ad, P::set1(1e14));
  VorxDD<P> x = vorx_dd_blend(small, xs, vorx_dd_blend(medium, xm, xb));
  const P q = vorx_blend(small, vorx_iround(qs), vorx_blend(medium, vorx_iround(ql), qb));
  x.x = vorx_blend(vorx_not(M::is_finite(d)), vorx_nan_ones<P>(), x.x);

  P r = vorx_sin_tail(x);
  r = vorx_blend(M::ieq(vorx_iand(q, P::seti1(2)), P::seti1(0)), -r, r);
  return vorx_blend(M::is_finite(d), r, vorx_nan_ones<P>());
}

template <class P> VORX_AINLINE P vorx_tan_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const double PI_A2 = 3.141592653589793116, PI_B2 = 1.2246467991473532072e-16;
  const double PI_A = 3.1415926218032836914, PI_B = 3.1786509424591713469e-08;
  const double PI_C = 1.2246467864107188502e-16, PI_D = 1.2736634327021899816e-24;
  const double R2PI = 2 * 0.318309886183790671537767526745028724;
  // |d| < 15: two-part pi/2.
  const P qs = vorx_rint2(d * P::set1(R2PI));
  const VorxDD<P> xs = vorx_dd_add_ss(vorx_fnma(qs, P::set1(PI_A2 * 0.5), d), qs * P::set1(-PI_B2 * 0.5));
  // |d| < 1e14: quotient through 2/pi in double-double, four-part split.
  const P qh = vorx_trunc(d * P::set1(R2PI / 16777216.0)) * P::set1(16777216.0);
  const VorxDD<P> xq = vorx_dd_add2_ds(
      vorx_dd_mul_ds(vorx_dd_c<P>(0.63661977236758138243, -3.9357353350364971764e-17), d),
      vorx_blend(M::lt(d, P::set1(0.0)), P::set1(-0.5), P::set1(0.5)) - qh);
  const P ql = vorx_trunc(xq.x + xq.y);
  VorxDD<P> xm = vorx_dd_add_ss(vorx_fnma(qh, P::set1(PI_A * 0.5), d), ql * P::set1(-PI_A * 0.5));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_B * 0.5));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_B * 0.5));
  xm = vorx_dd_add2_ds(xm, qh * P::set1(-PI_C * 0.5));
  xm = vorx_dd_add2_ds(xm, ql * P::set1(-PI_C * 0.5));
  xm = vorx_dd_add_ds(xm, (qh + ql) * P::set1(-PI_D * 0.5));
  // Otherwise: Payne-Hanek (already of period pi/2).
  const VorxDDI<P> dq = vorx_rempi(d);

  const P ad = vorx_fabs(d);
  const M small = M::lt(ad, P::set1(15.0));
  const M medium = M::lt(ad, P::set1(1e14));
  VorxDD<P> s = vorx_dd_blend(small, xs, vorx_dd_blend(medium, xm, dq.dd));
  const P q = vorx_blend(small, vorx_iround(qs), vorx_blend(medium, vorx_iround(ql), dq.q));
  const M bad = vorx_not(M::is_finite(d));
  s = vorx_dd_blend(bad, vorx_dd(vorx_nan_ones<P>(), vorx_nan_ones<P>()), s);

  const VorxDD<P> t = vorx_dd_scale(s, P::set1(0.5));
  const VorxDD<P> t2 = vorx_dd_squ(t);
  const P v = t2.x, v2 = v * v, v4 = v2 * v2;
  P u = vorx_poly8(v, v2, v4, 0.00032450988266392763, 0.0005619219738114324, 0.0014607815024027845,
                   0.0035916115407924995, 0.008863268409563113, 0.021869487281855355,
                   0.05396825399517273, 0.13333333333305006);
  u = vorx_fma(u, v, P::set1(0.3333333333333343695));
  VorxDD<P> x = vorx_dd_add_dd(t, vorx_dd_mul_ds(vorx_dd_mul_dd(t2, t), u));
  const VorxDD<P> y = vorx_dd_add_sd(P::set1(-1.0), vorx_dd_squ(x));
  x = vorx_dd_scale(x, P::set1(-2.0));
  const M odd = M::ieq(vorx_iand(q, P::seti1(1)), P::seti1(1));
  const VorxDD<P> z = vorx_dd_div(vorx_dd_blend(odd, vorx_dd_neg(y), x), vorx_dd_blend(odd, x, y));
  P r = z.x + z.y;
  r = vorx_blend(M::is_finite(d), r, vorx_nan_ones<P>());
  return vorx_blend(M::eq(d, P::set1(0.0)), d, r);
}

// ---------------------------------------------------------------------------
// Inverse trigonometric functions (SLEEF atan2k_u1, xatan_u1, xatan2_u1,
// xasin_u1, xacos_u1; about 1 ulp)
// ---------------------------------------------------------------------------

// The arctangent series in t = s^2.
template <class P> VORX_AINLINE P vorx_atan_poly(P t)
{
  const P t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
  P u = vorx_poly16(t, t2, t4, t8, 1.0629848419144875e-05, -0.00012562064996728687,
                    0.0007055766429639341, -0.0025186561449871336, 0.006462628990369912,
                    -0.012828133366339903, 0.02080247999241458, -0.02890023447847403,
                    0.03597850050351046, -0.04184857970359251, 0.0470843011653284,
                    -0.05249142105884484, 0.0587946590969581, -0.06666208847787955,
                    0.07692253302962038, -0.09090904427733876);
  u = vorx_fma(u, t, P::set1(0.111111108376896236538123));
  u = vorx_fma(u, t, P::set1(-0.142857142756268568062339));
  u = vorx_fma(u, t, P::set1(0.199999999997977351284817));
  u = vorx_fma(u, t, P::set1(-0.333333333333317605173818));
  return u;
}

// atan(a) in double-double for a >= 0.
template <class P> VORX_AINLINE VorxDD<P> vorx_atan2k_u1_unit(P a)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M b = M::gt(a, P::set1(1.0));
  const VorxDD<P> ad = vorx_dd(a, P::set1(0.0));
  const VorxDD<P> s = vorx_dd_blend(b, vorx_dd_div(vorx_dd_c<P>(-1.0, 0.0), ad),
                                    vorx_dd_div(ad, vorx_dd_c<P>(1.0, 0.0)));
  const P q = vorx_blend(b, P::set1(1.0), P::set1(0.0));
  VorxDD<P> t = vorx_dd_normalize(vorx_dd_squ(s));
  const P u = vorx_atan_poly(t.x);
  t = vorx_dd_add_dd(s, vorx_dd_mul_ds(vorx_dd_mul_dd(s, t), u));
  return vorx_dd_add_dd(vorx_dd_mul_ds(vorx_dd_c<P>(1.570796326794896557998982, 6.12323399573676603586882e-17), q), t);
}

// The angle of (x, ay), ay = |y| >= 0, over the full half plane, in double-double.
template <class P> VORX_AINLINE VorxDD<P> vorx_atan2k_u1_gen(P ay, P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M neg = M::lt(x, P::set1(0.0));
  P q = vorx_blend(neg, P::set1(-2.0), P::set1(0.0));
  const VorxDD<P> xd = vorx_dd_blend(neg, vorx_dd(-x, P::set1(-0.0)), vorx_dd(x, P::set1(0.0)));
  const VorxDD<P> yd = vorx_dd(ay, P::set1(0.0));
  const M sw = M::lt(xd.x, ay);
  const VorxDD<P> num = vorx_dd_blend(sw, vorx_dd_neg(xd), yd);
  const VorxDD<P> den = vorx_dd_blend(sw, yd, xd);
  q = vorx_blend(sw, q + P::set1(1.0), q);
  const VorxDD<P> s = vorx_dd_div(num, den);
  VorxDD<P> t = vorx_dd_normalize(vorx_dd_squ(s));
  const P u = vorx_atan_poly(t.x);
  t = vorx_dd_mul_ds(t, u);
  t = vorx_dd_mul_dd(s, vorx_dd_add_sd(P::set1(1.0), t));
  t = vorx_dd_blend(M::lt(vorx_fabs(s.x), P::set1(1e-200)), s, t);
  return vorx_dd_add2_dd(vorx_dd_mul_ds(vorx_dd_c<P>(1.570796326794896557998982, 6.12323399573676603586882e-17), q), t);
}

template <class P> VORX_AINLINE P vorx_atan_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const VorxDD<P> t = vorx_atan2k_u1_unit(vorx_fabs(d));
  P r = t.x + t.y;
  r = vorx_blend(M::is_inf(d), P::set1(1.570796326794896557998982), r);
  r = vorx_mulsign(r, d);
  return vorx_blend(M::is_nan(d), vorx_nan_ones<P>(), r);
}

template <class P> VORX_AINLINE P vorx_atan2_impl(P y, P x)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M tiny = M::lt(vorx_fabs(x), P::set1(5.5626846462680083984e-309));
  x = vorx_blend(tiny, x * P::set1(9007199254740992.0), x);
  y = vorx_blend(tiny, y * P::set1(9007199254740992.0), y);
  const VorxDD<P> d = vorx_atan2k_u1_gen(vorx_fabs(y), x);
  P r = vorx_mulsign(d.x + d.y, x);
  const P pi2 = P::set1(1.570796326794896557998982);
  const M xinf = M::is_inf(x);
  r = vorx_blend(vorx_or(xinf, M::eq(x, P::set1(0.0))),
                 pi2 - vorx_blend(xinf, vorx_mulsign(pi2, x), P::set1(0.0)), r);
  r = vorx_blend(M::is_inf(y),
                 pi2 - vorx_blend(xinf, vorx_mulsign(P::set1(3.141592653589793116 / 4), x), P::set1(0.0)), r);
  r = vorx_blend(M::eq(y, P::set1(0.0)),
                 vorx_blend(vorx_signbit_set(x), P::set1(3.141592653589793116), P::set1(0.0)), r);
  r = vorx_mulsign(r, y);
  return vorx_blend(vorx_or(M::is_nan(x), M::is_nan(y)), vorx_nan_ones<P>(), r);
}

// The arcsine series shared by asin and acos, and the split of its argument.
template <class P> struct VorxAsinCore {
  VorxDD<P> x;  // |d|, or sqrt((1 - |d|)/2) where |d| >= 0.5
  P u;          // series remainder
};
template <class P> VORX_AINLINE VorxAsinCore<P> vorx_asin_core(P d, typename VorxF64MaskFor<P>::type small)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P a = vorx_fabs(d);
  const P x2 = vorx_blend(small, d * d, (P::set1(1.0) - a) * P::set1(0.5));
  VorxDD<P> x = vorx_dd_blend(small, vorx_dd(a, P::set1(0.0)), vorx_dd_sqrt_s(x2));
  x = vorx_dd_blend(M::eq(a, P::set1(1.0)), vorx_dd_c<P>(0.0, 0.0), x);
  const P x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
  P u = vorx_poly12(x2, x4, x8, x16, 0.031615876506539346, -0.015819182433299966,
                    0.019290454772679107, 0.006606077476277171, 0.012153605255773773,
                    0.013887151845016092, 0.017359569912236146, 0.022371761819320483,
                    0.030381959280381322, 0.044642856813771024, 0.07500000000378582,
                    0.16666666666664975);
  VorxAsinCore<P> c;
  c.u = u * (x2 * x.x);
  c.x = x;
  return c;
}

template <class P> VORX_AINLINE P vorx_asin_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M small = M::lt(vorx_fabs(d), P::set1(0.5));
  const VorxAsinCore<P> c = vorx_asin_core(d, small);
  const VorxDD<P> y = vorx_dd_sub_ds(
      vorx_dd_sub_dd(vorx_dd_c<P>(3.141592653589793116 / 4, 1.2246467991473532072e-16 / 4), c.x), c.u);
  P r = vorx_blend(small, c.u + c.x.x, (y.x + y.y) * P::set1(2.0));
  r = vorx_mulsign(r, d);
  return vorx_blend(M::le(vorx_fabs(d), P::set1(1.0)), r, vorx_nan_ones<P>());
}

template <class P> VORX_AINLINE P vorx_acos_impl(P d)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const M small = M::lt(vorx_fabs(d), P::set1(0.5));
  const VorxAsinCore<P> c = vorx_asin_core(d, small);
  VorxDD<P> y = vorx_dd_sub_dd(vorx_dd_c<P>(3.141592653589793116 / 2, 1.2246467991473532072e-16 / 2),
                               vorx_dd_add_ss(vorx_mulsign(c.x.x, d), vorx_mulsign(c.u, d)));
  const VorxDD<P> x = vorx_dd_add_ds(c.x, c.u);
  y = vorx_dd_blend(small, y, vorx_dd_scale(x, P::set1(2.0)));
  y = vorx_dd_blend(vorx_and(vorx_not(small), M::lt(d, P::set1(0.0))),
                    vorx_dd_sub_dd(vorx_dd_c<P>(3.141592653589793116, 1.2246467991473532072e-16), y), y);
  return vorx_blend(M::le(vorx_fabs(d), P::set1(1.0)), y.x + y.y, vorx_nan_ones<P>());
}

// ---------------------------------------------------------------------------
// Error functions (SLEEF xerf_u1, about 1 ulp; xerfc_u15, about 1.5 ulp)
// ---------------------------------------------------------------------------

template <class P, class M> VORX_AINLINE P vorx_sel2(M o, double a, double b)
{
  return vorx_blend(o, P::set1(a), P::set1(b));
}
template <class P, class M> VORX_AINLINE VorxDD<P> vorx_sel2_dd(M o, double ah, double al, double bh, double bl)
{
  return vorx_dd(vorx_blend(o, P::set1(ah), P::set1(bh)), vorx_blend(o, P::set1(al), P::set1(bl)));
}

template <class P> VORX_AINLINE P vorx_erf_impl(P a)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P x = vorx_fabs(a);
  const P x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
  const M o = M::le(x, P::set1(2.5));
  const P t = vorx_poly21(
      x, x2, x4, x8, x16,
      vorx_sel2<P>(o, -2.083271002525222e-15, -4.024015130752622e-19),
      vorx_sel2<P>(o, 7.151909970790897e-14, 3.847193332817048e-17),
      vorx_sel2<P>(o, -1.1622382201109994e-12, -1.749316241455644e-15),
      vorx_sel2<P>(o, 1.1864742308215853e-11, 5.029618322872873e-14),
      vorx_sel2<P>(o, -8.499973178354613e-11, -1.0252214668514632e-12),
      vorx_sel2<P>(o, 4.5076474625988416e-10, 1.5736955593319456e-11),
      vorx_sel2<P>(o, -1.808044474288849e-09, -1.8846585580402037e-10),
      vorx_sel2<P>(o, 5.435081826716212e-09, 1.7981678530321593e-09),
      vorx_sel2<P>(o, -1.1439398957586285e-08, -1.3807453423550331e-08),
      vorx_sel2<P>(o, 1.2154423626808892e-08, 8.525705726469103e-08),
      vorx_sel2<P>(o, 1.6698787561812504e-08, -4.1604480581013034e-07),
      vorx_sel2<P>(o, -9.808074602255194e-08, 1.5172726600085885e-06),
      vorx_sel2<P>(o, 1.3890005578658372e-07, -3.3416341273172017e-06),
      vorx_sel2<P>(o, 2.945514529987332e-07, -2.5150233958797245e-06),
      vorx_sel2<P>(o, -1.8429182730039983e-06, 6.539731269664908e-05),
      vorx_sel2<P>(o, 3.417987836115362e-06, -0.00035510650974283887),
      vorx_sel2<P>(o, 3.860236356493129e-06, 0.0012107360979583689),
      vorx_sel2<P>(o, -3.3094030727499475e-05, -0.0026055669125799987),
      vorx_sel2<P>(o, 0.00010608629225975795, 0.0012528232024360932),
      vorx_sel2<P>(o, 0.00023232531552130762, 0.018201913952633132),
      vorx_sel2<P>(o, 0.00014901497191455447, -0.1021557155453466));
  const VorxDD<P> c2 = vorx_sel2_dd<P>(o, 0.00928779583922756, 7.928755946396111e-19,
                                       -0.6369104438364175, -2.4249477526539433e-17);
  const VorxDD<P> c1 = vorx_sel2_dd<P>(o, 0.04227553175878469, 1.3785226620501015e-19,
                                       -1.1282926061803962, -6.2970338860411e-17);
  const VorxDD<P> c0 = vorx_sel2_dd<P>(o, 0.07052369794346953, 9.58466280707921e-19,
                                       -1.2261313785184805e-05, -5.532970751449011e-22);
  VorxDD<P> t2 = vorx_dd_mul_dd(vorx_dd_add2_sd(t * x, c2), vorx_dd_mul_ss(x, x));
  t2 = vorx_dd_add2_dd(vorx_dd_add2_dd(c0, vorx_dd_mul_ds(c1, x)), t2);
  // x <= 2.5: 1 / (1 + t2 x)^16.
  VorxDD<P> s1 = vorx_dd_add2_sd(P::set1(1.0), vorx_dd_mul_ds(t2, x));
  s1 = vorx_dd_squ(s1);
  s1 = vorx_dd_squ(s1);
  s1 = vorx_dd_squ(s1);
  s1 = vorx_dd_squ(s1);
  s1 = vorx_dd_rec(s1);
  // x > 2.5: e^t2.
  const VorxDD<P> s = vorx_dd_blend(o, s1, vorx_dd(vorx_expk(t2), P::set1(0.0)));
  const VorxDD<P> z2 = vorx_dd_add2_ds(s, P::set1(-1.0));
  P z = -(z2.x + z2.y);
  z = vorx_blend(M::lt(x, P::set1(1e-8)), x * P::set1(1.12837916709551262756245475959), z);
  z = vorx_blend(M::ge(x, P::set1(6.0)), P::set1(1.0), z);
  z = vorx_blend(M::is_inf(a), P::set1(1.0), z);
  z = vorx_blend(M::eq(a, P::set1(0.0)), P::set1(0.0), z);
  z = vorx_mulsign(z, a);
  return vorx_blend(M::is_nan(a), vorx_nan_ones<P>(), z);
}

template <class P, class M>
VORX_AINLINE P vorx_sel4(M o0, M o1, M o2, double r0, double r1, double r2, double r3)
{
  return vorx_blend(o0, P::set1(r0), vorx_blend(o1, P::set1(r1), vorx_blend(o2, P::set1(r2), P::set1(r3))));
}
template <class P, class M>
VORX_AINLINE VorxDD<P> vorx_sel4_dd(M o0, M o1, M o2, double h0, double l0, double h1, double l1, double h2,
                                    double l2, double h3, double l3)
{
  return vorx_dd(vorx_sel4<P>(o0, o1, o2, h0, h1, h2, h3), vorx_sel4<P>(o0, o1, o2, l0, l1, l2, l3));
}

// The coefficients of erfc for the regimes |x| < 1, < 2.2, < 4.2 and beyond:
// per lane by the regime masks (R < 0), or the literal of regime R when every
// lane of the pack is in it.
template <class P, int R> struct VorxErfcPick {
  typedef typename VorxF64MaskFor<P>::type M;
  M o0, o1, o2;
  VORX_AINLINE P operator()(double r0, double r1, double r2, double r3) const
  {
    if (R == 0) return P::set1(r0);
    if (R == 1) return P::set1(r1);
    if (R == 2) return P::set1(r2);
    if (R == 3) return P::set1(r3);
    return vorx_sel4<P>(o0, o1, o2, r0, r1, r2, r3);
  }
  VORX_AINLINE VorxDD<P> operator()(double h0, double l0, double h1, double l1, double h2, double l2,
                                    double h3, double l3) const
  {
    return vorx_dd((*this)(h0, h1, h2, h3), (*this)(l0, l1, l2, l3));
  }
};

// erfc(|a|) before the sign and NaN fixes, for the lanes below 27.3. A pack
// of one regime (R >= 0) does only that regime's work; a mixed one (R < 0)
// does every regime's and blends, without branches (a test per skippable
// step would be taken at random on mixed packs).
template <int R, class P, class M>
VORX_AINLINE P vorx_erfc_body(P x, M o0, M o1, M o2)
{
  VorxErfcPick<P, R> k;
  k.o0 = o0;
  k.o1 = o1;
  k.o2 = o2;
  VorxDD<P> u;
  if (R == 0) {
    u = vorx_dd_mul_ss(x, x);
  } else if (R == 1) {
    u = vorx_dd(x, P::set1(0.0));
  } else if (R >= 2) {
    u = vorx_dd_rec_s(x);
  } else {
    u = vorx_dd_blend(o0, vorx_dd_mul_ss(x, x), vorx_dd_blend(o1, vorx_dd(x, P::set1(0.0)), vorx_dd_rec_s(x)));
  }
  const P v = u.x;
  P t = k(6.801072401395386e-21, 3.4380103413625853e-13, -57.578195364207104, 23342.497296387013);
  t = vorx_fma(t, v, k(-2.1617662475700557e-19, -1.2370211881605983e-11, 466.92896544981045, -46956.61044933108));
  t = vorx_fma(t, v, k(4.695919173301596e-18, 2.1179858398776279e-10, -1796.3298794613559, 31734.031087486434));
  t = vorx_fma(t, v, k(-9.049140419888007e-17, -2.2905609291773695e-09, 4355.892193699576, 3242.982786959574));
  t = vorx_fma(t, v, k(1.6340189035574107e-15, 1.7489316216981495e-08, -7456.258884965765, -20147.179997603478));
  t = vorx_fma(t, v, k(-2.7834857863334517e-14, -9.956602606623249e-08, 9553.977358167022, 15540.069709671183));
  t = vorx_fma(t, v, k(4.463221276786416e-13, 4.330010240640327e-07, -9470.01990544423, -6150.874190563554));
  t = vorx_fma(t, v, k(-6.7113666228501366e-12, -1.4350506009917633e-06, 7387.344321849855, 1240.0477656348157));
  t = vorx_fma(t, v, k(9.422759050232662e-11, 3.4601394796506957e-06, -4557.713054166383, -82.103254757527));
  t = vorx_fma(t, v, k(-1.229055530100229e-09, -4.988908180632898e-06, 2207.8669673540553, 32.42443880839931));
  t = vorx_fma(t, v, k(1.4807192815850865e-08, -1.308775976326352e-06, -821.7975658621755, -29.234188638331606));
  t = vorx_fma(t, v, k(-1.6365844691233998e-07, 2.82508654085031e-05, 226.86594835079174, 0.3457461732814383));
  t = vorx_fma(t, v, k(1.6462114365889236e-06, -6.393913713069986e-05, -46.33361260318561, 5.489730155952393));
  t = vorx_fma(t, v, k(-1.4925650358406235e-05, -2.566436514695079e-05, 9.557380123733946, 0.0015599341322512941));
  t = vorx_fma(t, v, k(0.00012055332981789679, 0.000589579237565944, -2.9584293319396613, -1.5417415668315206));
  t = vorx_fma(t, v, k(-0.000854832702345085, -0.0016957155791635886, 0.16703295080927655, 2.823152230558364e-06));
  t = vorx_fma(t, v, k(0.005223977625442188, 0.00020891164349180551, 0.6096615680115419, 0.6249999184195343));
  t = vorx_fma(t, v, k(-0.026866170645131252, 0.019128559495849178, 0.0010592124431935436, 1.7417494164087013e-09));
  VorxDD<P> d = vorx_dd_mul_ds(u, t);
  d = vorx_dd_add2_dd(d, k(0.11283791670955126, -4.017569162593212e-18, -0.10277263343147647, -6.23387140834049e-18,
              -0.5000518047399902, 2.6362140569041996e-17, -0.5000000000258444, -4.007404471238699e-17));
  d = vorx_dd_mul_dd(d, u);
  d = vorx_dd_add2_dd(d, k(-0.37612638903183754, 1.3391897206042552e-17, -0.6366197674291636, 7.632101915908572e-18,
              1.6011062739249634e-06, 1.1974001857764477e-23, 2.3761973137523365e-13, -1.1670076950531027e-29));
  d = vorx_dd_mul_dd(d, u);
  d = vorx_dd_add2_dd(d, k(1.1283791670955126, 1.5335459613165823e-17, -1.1283791674717296, 8.089684775596538e-17,
              -0.5723649664514543, 3.070455324587203e-17, -0.5723649429247011, -2.3984352208056898e-17));
  VorxDD<P> w;
  if (R == 0 || R == 1) {
    w = vorx_dd_mul_ds(d, x);
  } else if (R >= 2) {
    w = vorx_dd_add2_dd(vorx_dd_mul_ds(vorx_dd(-x, P::set1(0.0)), x), d);
  } else {
    w = vorx_dd_mul_ds(vorx_dd_blend(o1, d, vorx_dd(-x, P::set1(0.0))), x);
    w = vorx_dd_blend(o1, w, vorx_dd_add2_dd(w, d));
  }
  if (R == 0) {
    w = vorx_dd_sub_sd(P::set1(1.0), w);
  } else if (R > 0) {
    w = vorx_expk2(w);
  } else {
    w = vorx_dd_blend(o0, vorx_dd_sub_sd(P::set1(1.0), w), vorx_expk2(w));
  }
  if (R >= 2) {
    w = vorx_dd_mul_dd(w, u);
  } else if (R < 0) {
    w = vorx_dd_blend(o1, w, vorx_dd_mul_dd(w, u));
  }
  return w.x + w.y;
}

template <class P> VORX_AINLINE P vorx_erfc_impl(P a)
{
  typedef typename VorxF64MaskFor<P>::type M;
  const P x = vorx_fabs(a);
  const M o0 = M::lt(x, P::set1(1.0));
  const M o1 = M::lt(x, P::set1(2.2));
  const M o2 = M::lt(x, P::set1(4.2));
  const M o3 = M::lt(x, P::set1(27.3));
  // Lanes from 27.3 on (NaN included) give 0 before the fixes below.
  P r = P::set1(0.0);
  if (!vorx_any(vorx_not(o0))) {
    r = vorx_erfc_body<0>(x, o0, o1, o2);
  } else if (!vorx_any(o0) && !vorx_any(vorx_not(o1))) {
    r = vorx_erfc_body<1>(x, o0, o1, o2);
  } else if (!vorx_any(o1) && !vorx_any(vorx_not(o2))) {
    r = vorx_erfc_body<2>(x, o0, o1, o2);
  } else if (!vorx_any(o2)) {
    if (vorx_any(o3)) r = vorx_blend(o3, vorx_erfc_body<3>(x, o0, o1, o2), r);
  } else {
    r = vorx_blend(o3, vorx_erfc_body<-1>(x, o0, o1, o2), r);
  }
  r = vorx_blend(vorx_signbit_set(a), P::set1(2.0) - r, r);
  return vorx_blend(M::is_nan(a), vorx_nan_quiet<P>(), r);
}

// ---------------------------------------------------------------------------
// Entry names of the double-precision packs
// ---------------------------------------------------------------------------

// A C library routine once per lane, in lane order, for a pack PK of NL lanes
// of element type T (S: d for double lanes, f for float lanes).
#define VORX_LIBM_PER_LANE1(PK, T, S, NL, name, fn) \
  VORX_AINLINE PK name(PK a) { VORX_PER_LANE(PK, NL, T, S, T, S, a, t, fn(t[l])) }
#define VORX_LIBM_PER_LANE2(PK, T, S, NL, name, fn)        \
  VORX_AINLINE PK name(PK y, PK x)                         \
  {                                                        \
    T ty[NL], tx[NL];                                      \
    PK::store_##S##lanes(ty, y);                           \
    PK::store_##S##lanes(tx, x);                           \
    for (int l = 0; l < NL; ++l) ty[l] = fn(ty[l], tx[l]); \
    return PK::load_##S##lanes(ty);                        \
  }

// vorx_div is the divide-free division (kernels built in divide-free mode);
// the / operator gives the same bits apart from the NaN payloads. expm1 and
// log1p are the C library's, lane by lane, by contract: replayed values then
// equal the ones computed at recording time.
#define VORX_F64_ENTRY_NAMES(PK, NL)                                        \
  VORX_AINLINE PK vorx_exp(PK a) { return vorx_exp_impl(a); }              \
  VORX_AINLINE PK vorx_log(PK a) { return vorx_log_impl(a); }              \
  VORX_AINLINE PK vorx_pow(PK a, PK b) { return vorx_pow_impl(a, b); }     \
  VORX_AINLINE PK vorx_div(PK a, PK b) { return vorx_div_impl(a, b); }     \
  VORX_AINLINE PK vorx_sinh(PK a) { return vorx_sinh_impl(a); }            \
  VORX_AINLINE PK vorx_cosh(PK a) { return vorx_cosh_impl(a); }            \
  VORX_AINLINE PK vorx_tanh(PK a) { return vorx_tanh_impl(a); }            \
  VORX_AINLINE PK vorx_asinh(PK a) { return vorx_asinh_impl(a); }          \
  VORX_AINLINE PK vorx_acosh(PK a) { return vorx_acosh_impl(a); }          \
  VORX_AINLINE PK vorx_atanh(PK a) { return vorx_atanh_impl(a); }          \
  VORX_AINLINE PK vorx_cbrt(PK a) { return vorx_cbrt_impl(a); }            \
  VORX_AINLINE PK vorx_sin(PK a) { return vorx_sin_impl(a); }              \
  VORX_AINLINE PK vorx_cos(PK a) { return vorx_cos_impl(a); }              \
  VORX_AINLINE PK vorx_tan(PK a) { return vorx_tan_impl(a); }              \
  VORX_AINLINE PK vorx_asin(PK a) { return vorx_asin_impl(a); }            \
  VORX_AINLINE PK vorx_acos(PK a) { return vorx_acos_impl(a); }            \
  VORX_AINLINE PK vorx_atan(PK a) { return vorx_atan_impl(a); }            \
  VORX_AINLINE PK vorx_atan2(PK y, PK x) { return vorx_atan2_impl(y, x); } \
  VORX_AINLINE PK vorx_erf(PK a) { return vorx_erf_impl(a); }              \
  VORX_AINLINE PK vorx_erfc(PK a) { return vorx_erfc_impl(a); }            \
  VORX_LIBM_PER_LANE1(PK, double, d, NL, vorx_expm1, expm1)                 \
  VORX_LIBM_PER_LANE1(PK, double, d, NL, vorx_log1p, log1p)
VORX_F64_ENTRY_NAMES(ScalarPack, 1)
#ifdef VORX_HAVE_AVX2
VORX_F64_ENTRY_NAMES(Avx2Pack, 4)
#endif
#ifdef VORX_HAVE_AVX512
VORX_F64_ENTRY_NAMES(Avx512Pack, 8)
#endif
#undef VORX_F64_ENTRY_NAMES

// (The single-precision bodies follow the double-precision layer here.)

// ===========================================================================
// Single-precision bodies
// ===========================================================================
//
// SLEEF's single-precision algorithms over the f32 packs: float polynomials,
// a float Cody-Waite split of ln 2, exponents built as (q + 127) << 23 on the
// 32-bit integer view, and float-float extensions (the double-double toolkit
// instantiated over float words). Atan2, cbrt, expm1 and log1p have no body
// here: single-precision callers use the C library per lane.

template <class P> struct VorxF32MaskFor;
template <> struct VorxF32MaskFor<ScalarF32Pack> {
  typedef ScalarF32Mask type;
};
#ifdef VORX_HAVE_AVX2
template <> struct VorxF32MaskFor<Avx2F32Pack> {
  typedef Avx2F32Mask type;
};
#endif
#ifdef VORX_HAVE_AVX512
template <> struct VorxF32MaskFor<Avx512F32Pack> {
  typedef Avx512F32Mask type;
};
#endif

#define VORX_F32_RMAGIC 12582912.0f
#define VORX_F32_LOG2E 1.4426950216293335f
#define VORX_F32_L2U 0.693145751953125f
#define VORX_F32_L2L 1.428606765330187045e-06f

template <class P> VORX_AINLINE P vorx_nan_onesf() { return P::seti1(-1); }
template <class P> VORX_AINLINE P vorx_nan_quietf() { return P::seti1(0x7FC00000); }
template <class P> VORX_AINLINE P vorx_signbitsf(P x) { return vorx_iand(x, P::seti1(-0x7FFFFFFF - 1)); }
// x with its sign bit XORed with the sign bit of s.
template <class P> VORX_AINLINE P vorx_mulsignf(P x, P s) { return vorx_ixor(x, vorx_signbitsf(s)); }

// Round to nearest even over the whole range; -0 and [-0.5, -0] give -0.
template <class P> VORX_AINLINE P vorx_rint2f(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P c = vorx_mulsignf(P::set1(8388608.0f), d);
  P r = (d + c) - c;
  r = vorx_ior(r, vorx_signbitsf(d));
  return vorx_blend(M::gt(vorx_fabs(d), P::set1(8388608.0f)), d, r);
}

// 2^k for a 32-bit integer k on the integer view.
template <class P> VORX_AINLINE P vorx_pow2if(P k) { return vorx_ishl(vorx_iadd(k, P::seti1(127)), 23); }

// u * 2^q for an integral float q, split in two factors so that only the
// last product rounds.
template <class P> VORX_AINLINE P vorx_scale2f(P u, P q)
{
  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P qi = vorx_iround(q);
  const P q1 = vorx_fma(q, P::set1(0.5f), Mg) - Mg;
  const P q1i = vorx_iround(q1);
  const P q2i = vorx_isub(qi, q1i);
  return (u * vorx_pow2if(q1i)) * vorx_pow2if(q2i);
}

// An integral exponent on the 32-bit integer view (at least -256), as a float.
template <class P> VORX_AINLINE P vorx_exp_to_floatf(P e)
{
  return vorx_iadd(e, P::seti1(0x4B000100)) - P::set1(8388864.0f);
}

// Exponent split for the logarithms: d = m * 2^e, m in [0.75, 1.5); values
// below the smallest normal (zeros and negatives included) are pre-scaled by
// 2^64. e comes back as a float.
template <class P> struct VorxLogSplitF {
  P m;
  P e;
};
template <class P> VORX_AINLINE VorxLogSplitF<P> vorx_log_splitf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const M o = M::lt(x, P::set1(1.1754943508222875e-38f));
  const P d = vorx_blend(o, x * P::set1(18446744073709551616.0f), x);
  const P dq = d * P::set1(1.3333333333333333f);
  P e = vorx_isub(vorx_iand(vorx_ishr(dq, 23), P::seti1(0xFF)), P::seti1(127));
  VorxLogSplitF<P> r;
  r.m = vorx_isub(d, vorx_ishl(e, 23));
  e = vorx_blend(o, vorx_isub(e, P::seti1(64)), e);
  r.e = vorx_exp_to_floatf(e);
  return r;
}

// e^x (SLEEF xexpf).
template <class P> VORX_AINLINE P vorx_exp_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P q = vorx_fma(x, P::set1(VORX_F32_LOG2E), Mg) - Mg;
  P s = vorx_fma(q, P::set1(-VORX_F32_L2U), x);
  s = vorx_fma(q, P::set1(-VORX_F32_L2L), s);
  P u = P::set1(0.000198527617612853646278381f);
  u = vorx_fma(u, s, P::set1(0.00139304355252534151077271f));
  u = vorx_fma(u, s, P::set1(0.00833336077630519866943359f));
  u = vorx_fma(u, s, P::set1(0.0416664853692054748535156f));
  u = vorx_fma(u, s, P::set1(0.166666671633720397949219f));
  u = vorx_fma(u, s, P::set1(0.5f));
  u = vorx_fma(s * s, u, s) + P::set1(1.0f);
  u = vorx_scale2f(u, q);
  u = vorx_blend(M::gt(x, P::set1(88.72283172607422f)), P::set1(HUGE_VALF), u);
  return vorx_blend(M::lt(x, P::set1(-104.0f)), P::set1(0.0f), u);
}

// Natural logarithm (SLEEF xlogf_u1).
template <class P> VORX_AINLINE P vorx_log_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const VorxLogSplitF<P> sp = vorx_log_splitf(x);
  const VorxDD<P> u = vorx_dd_div(vorx_dd_add2_ss(P::set1(-1.0f), sp.m), vorx_dd_add2_ss(P::set1(1.0f), sp.m));
  const P ux = u.x, u2 = ux * ux;
  P t = P::set1(0.3027294874f);
  t = vorx_fma(t, u2, P::set1(0.3996108174f));
  t = vorx_fma(t, u2, P::set1(0.6666694880f));
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd(P::set1(0.69314718246459960938f), P::set1(-1.904654323148236017e-09f)), sp.e);
  s = vorx_dd_add_dd(s, vorx_dd_scale(u, P::set1(2.0f)));
  s = vorx_dd_add_ds(s, (u2 * ux) * t);
  P r = s.x + s.y;
  r = vorx_blend(M::eq(x, P::set1(HUGE_VALF)), P::set1(HUGE_VALF), r);
  r = vorx_blend(vorx_or(M::lt(x, P::set1(0.0f)), M::is_nan(x)), vorx_nan_quietf<P>(), r);
  return vorx_blend(M::eq(x, P::set1(0.0f)), P::set1(-HUGE_VALF), r);
}

// log x as a float-float (SLEEF logkf); no special values.
template <class P> VORX_AINLINE VorxDD<P> vorx_logkf(P x)
{
  const VorxLogSplitF<P> sp = vorx_log_splitf(x);
  const VorxDD<P> u = vorx_dd_div(vorx_dd_add2_ss(P::set1(-1.0f), sp.m), vorx_dd_add2_ss(P::set1(1.0f), sp.m));
  const VorxDD<P> u2 = vorx_dd_squ(u);
  P t = P::set1(0.240320354700088500976562f);
  t = vorx_fma(t, u2.x, P::set1(0.285112679004669189453125f));
  t = vorx_fma(t, u2.x, P::set1(0.400007992982864379882812f));
  const VorxDD<P> c = vorx_dd(P::set1(0.66666662693023681640625f), P::set1(3.69183861259614332084311e-09f));
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd(P::set1(0.69314718246459960938f), P::set1(-1.904654323148236017e-09f)), sp.e);
  s = vorx_dd_add_dd(s, vorx_dd_scale(u, P::set1(2.0f)));
  return vorx_dd_add_dd(s, vorx_dd_mul_dd(vorx_dd_mul_dd(u2, u), vorx_dd_add2_dd(vorx_dd_mul_ds(u2, t), c)));
}

// e^d for a float-float d (SLEEF expkf); no overflow clamp.
template <class P> VORX_AINLINE P vorx_expkf(VorxDD<P> d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P q = vorx_fma(d.x + d.y, P::set1(VORX_F32_LOG2E), Mg) - Mg;
  VorxDD<P> s = vorx_dd_add2_ds(d, q * P::set1(-VORX_F32_L2U));
  s = vorx_dd_add2_ds(s, q * P::set1(-VORX_F32_L2L));
  s = vorx_dd_normalize(s);
  P u = P::set1(0.00136324646882712841033936f);
  u = vorx_fma(u, s.x, P::set1(0.00836596917361021041870117f));
  u = vorx_fma(u, s.x, P::set1(0.0416710823774337768554688f));
  u = vorx_fma(u, s.x, P::set1(0.166665524244308471679688f));
  u = vorx_fma(u, s.x, P::set1(0.499999850988388061523438f));
  VorxDD<P> t = vorx_dd_add_dd(s, vorx_dd_mul_ds(vorx_dd_squ(s), u));
  t = vorx_dd_add_sd(P::set1(1.0f), t);
  const P r = vorx_scale2f(t.x + t.y, q);
  return vorx_blend(M::lt(d.x, P::set1(-104.0f)), P::set1(0.0f), r);
}

// e^d for a float-float d, float-float result (SLEEF expk2f).
template <class P> VORX_AINLINE VorxDD<P> vorx_expk2f(VorxDD<P> d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P q = vorx_fma(d.x + d.y, P::set1(VORX_F32_LOG2E), Mg) - Mg;
  VorxDD<P> s = vorx_dd_add2_ds(d, q * P::set1(-VORX_F32_L2U));
  s = vorx_dd_add2_ds(s, q * P::set1(-VORX_F32_L2L));
  P u = P::set1(0.000198096022417396306991577f);
  u = vorx_fma(u, s.x, P::set1(0.00139425648376345634460449f));
  u = vorx_fma(u, s.x, P::set1(0.00833345670253038406372070f));
  u = vorx_fma(u, s.x, P::set1(0.0416663736104965209960938f));
  VorxDD<P> t = vorx_dd_add2_ds(vorx_dd_mul_ds(s, u), P::set1(0.166666659414234244790680580464f));
  t = vorx_dd_add2_ds(vorx_dd_mul_dd(s, t), P::set1(0.5f));
  t = vorx_dd_add2_dd(s, vorx_dd_mul_dd(vorx_dd_squ(s), t));
  t = vorx_dd_add_sd(P::set1(1.0f), t);
  const P qi = vorx_iround(q);
  const P q1 = vorx_fma(q, P::set1(0.5f), Mg) - Mg;
  const P q1i = vorx_iround(q1);
  const P p1 = vorx_pow2if(q1i), p2 = vorx_pow2if(vorx_isub(qi, q1i));
  t = vorx_dd((t.x * p1) * p2, (t.y * p1) * p2);
  const M under = M::lt(d.x, P::set1(-104.0f));
  return vorx_dd(vorx_blend(under, P::set1(0.0f), t.x), vorx_blend(under, P::set1(0.0f), t.y));
}

// x^y (SLEEF xpowf).
template <class P> VORX_AINLINE P vorx_pow_implf(P x, P y)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P half_y = y * P::set1(0.5f);
  const M yint = M::eq(vorx_rint2f(y), y);
  const M yodd = vorx_and(yint, M::ne(vorx_rint2f(half_y), half_y));
  const VorxDD<P> d = vorx_dd_mul_ds(vorx_logkf(vorx_fabs(x)), y);
  P r = vorx_expkf(d);
  r = vorx_blend(M::gt(d.x, P::set1(88.72283935546875f)), P::set1(HUGE_VALF), r);
  const P fac = vorx_blend(M::gt(x, P::set1(0.0f)), P::set1(1.0f),
                           vorx_blend(yodd, P::set1(-1.0f),
                                      vorx_blend(yint, P::set1(1.0f), vorx_nan_quietf<P>())));
  r = r * fac;
  const P e = vorx_mulsignf(vorx_fabs(x) - P::set1(1.0f), y);
  const P yinf_r = vorx_blend(M::eq(e, P::set1(0.0f)), P::set1(1.0f),
                              vorx_blend(M::lt(e, P::set1(0.0f)), P::set1(0.0f), P::set1(HUGE_VALF)));
  r = vorx_blend(M::is_inf(y), yinf_r, r);
  const M xzero = M::eq(x, P::set1(0.0f));
  const M ysign = M::ilt(y, P::seti1(0));
  const P g = vorx_blend(vorx_xor(ysign, xzero), P::set1(0.0f), P::set1(HUGE_VALF));
  r = vorx_blend(vorx_or(M::is_inf(x), xzero), vorx_blend(yodd, vorx_ior(g, vorx_signbitsf(x)), g), r);
  r = vorx_blend(vorx_or(M::is_nan(x), M::is_nan(y)), vorx_nan_onesf<P>(), r);
  return vorx_blend(vorx_or(M::eq(y, P::set1(0.0f)), M::eq(x, P::set1(1.0f))), P::set1(1.0f), r);
}

// a / b without a divide instruction, the twin of vorx_div_impl: the
// quotient of float significands from a seed of about 4 bits and four Newton
// steps, a Markstein step, the exponent difference (within [-280, 280]) as
// three normal powers of two, and the exact last-bit decision. Equal to the
// IEEE float quotient for every pair (for bs = 2 - 2^-23 the Newton quotient
// settles one unit low and the decision repairs it); every NaN result is the
// quiet NaN 0x7FC00000.
template <class P> VORX_AINLINE P vorx_div_implf(P a, P b)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P sign = P::seti1(-0x7FFFFFFF - 1), mag = P::seti1(0x7FFFFFFF);
  const P mant = P::seti1(0x007FFFFF), efield = P::seti1(0xFF);
  const P one = P::set1(1.0f), zero = P::set1(0.0f), inf = P::set1(HUGE_VALF);
  const P sgn = vorx_ior(vorx_iand(vorx_ixor(a, b), sign), one);  // +1 or -1
  const P aa = vorx_iand(a, mag), bb = vorx_iand(b, mag);
  // Magnitudes below the smallest normal are pre-scaled by 2^25.
  const M asub = M::lt(aa, P::set1(1.1754943508222875e-38f));
  const M bsub = M::lt(bb, P::set1(1.1754943508222875e-38f));
  const P aw = vorx_blend(asub, aa * P::set1(33554432.0f), aa);
  const P bw = vorx_blend(bsub, bb * P::set1(33554432.0f), bb);
  const P as = vorx_ior(vorx_iand(aw, mant), one);
  const P bs = vorx_ior(vorx_iand(bw, mant), one);
  P ea = vorx_isub(vorx_iand(vorx_ishr(aw, 23), efield), P::seti1(127));
  P eb = vorx_isub(vorx_iand(vorx_ishr(bw, 23), efield), P::seti1(127));
  ea = vorx_blend(asub, vorx_isub(ea, P::seti1(25)), ea);
  eb = vorx_blend(bsub, vorx_isub(eb, P::seti1(25)), eb);
  const P ed = vorx_exp_to_floatf(ea) - vorx_exp_to_floatf(eb);

  P y = vorx_isub(P::seti1(0x7EF311C2), bs);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  y = vorx_fma(vorx_fnma(bs, y, one), y, y);
  const P q0 = as * y;
  const P qhi = vorx_fma(vorx_fnma(bs, q0, as), y, q0);

  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P e1 = vorx_fma(ed, P::set1(0.333333343f), Mg) - Mg;
  const P t2 = ed - e1;
  const P e2 = vorx_fma(t2, P::set1(0.5f), Mg) - Mg;
  const P e3 = t2 - e2;
  const P k1 = vorx_iround(e1), k2 = vorx_iround(e2), k3 = vorx_iround(e3);
  const P p1 = vorx_pow2if(k1), p2 = vorx_pow2if(k2), p3 = vorx_pow2if(k3);
  const P i1 = vorx_pow2if(vorx_isub(P::seti1(0), k1));
  const P i2 = vorx_pow2if(vorx_isub(P::seti1(0), k2));
  const P i3 = vorx_pow2if(vorx_isub(P::seti1(0), k3));
  const P q = ((qhi * p1) * p2) * p3;

  const P d = vorx_fnma(bs, ((q * i1) * i2) * i3, as);
  const P cand = vorx_blend(M::gt(d, zero), vorx_iadd(q, P::seti1(1)), vorx_isub(q, P::seti1(1)));
  const P dc = vorx_fnma(bs, ((cand * i1) * i2) * i3, as);
  const P dd = vorx_fabs(d) - vorx_fabs(dc);
  const P par = vorx_iadd(vorx_iand(q, P::seti1(1)), one);  // above 1 when Q is odd
  const M take = vorx_or(M::gt(dd, zero), vorx_and(M::eq(dd, zero), M::gt(par, one)));
  P r = vorx_blend(vorx_and(take, vorx_not(M::is_inf(q))), cand, q);
  r = r * sgn;

  const P szero = vorx_iand(sgn, sign);
  r = vorx_blend(vorx_or(M::eq(aa, zero), M::eq(bb, inf)), szero, r);
  r = vorx_blend(vorx_or(M::eq(bb, zero), M::eq(aa, inf)), vorx_ior(szero, inf), r);
  const M invalid = vorx_or(vorx_or(M::is_nan(aa), M::is_nan(bb)),
                            vorx_or(vorx_and(M::eq(aa, inf), M::eq(bb, inf)),
                                    vorx_and(M::eq(aa, zero), M::eq(bb, zero))));
  return vorx_blend(invalid, vorx_nan_quietf<P>(), r);
}

// Hyperbolic functions (SLEEF xsinhf, xcoshf, xtanhf).
template <class P> VORX_AINLINE P vorx_sinh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const VorxDD<P> E = vorx_expk2f(vorx_dd(a, P::set1(0.0f)));
  const VorxDD<P> D = vorx_dd_sub_dd(E, vorx_dd_rec(E));
  P r = (D.x + D.y) * P::set1(0.5f);
  r = vorx_blend(vorx_or(M::gt(a, P::set1(89.0f)), M::is_nan(r)), P::set1(HUGE_VALF), r);
  r = vorx_mulsignf(r, x);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
}
template <class P> VORX_AINLINE P vorx_cosh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const VorxDD<P> E = vorx_expk2f(vorx_dd(a, P::set1(0.0f)));
  const VorxDD<P> D = vorx_dd_add_dd(E, vorx_dd_rec(E));
  P r = (D.x + D.y) * P::set1(0.5f);
  r = vorx_blend(vorx_or(M::gt(a, P::set1(89.0f)), M::is_nan(r)), P::set1(HUGE_VALF), r);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
}
template <class P> VORX_AINLINE P vorx_tanh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const VorxDD<P> E = vorx_expk2f(vorx_dd(a, P::set1(0.0f)));
  const VorxDD<P> F = vorx_dd_rec(E);
  const VorxDD<P> D = vorx_dd_div(vorx_dd_add_dd(E, vorx_dd_neg(F)), vorx_dd_add_dd(E, F));
  P r = D.x + D.y;
  r = vorx_blend(vorx_or(M::gt(a, P::set1(8.664339742f)), M::is_nan(r)), P::set1(1.0f), r);
  r = vorx_mulsignf(r, x);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
}

// log d for a float-float d with a normal head (SLEEF logk2f); no specials.
template <class P> VORX_AINLINE VorxDD<P> vorx_logk2f(VorxDD<P> d)
{
  const P Mg = P::set1(VORX_F32_RMAGIC);
  const P dq = d.x * P::set1(1.3333333333333333f);
  const P e = vorx_isub(vorx_iand(vorx_ishr(dq, 23), P::seti1(0xFF)), P::seti1(127));
  const P ef = vorx_exp_to_floatf(e);
  const P qi = vorx_isub(P::seti1(0), e);
  const P q1 = vorx_fma(-ef, P::set1(0.5f), Mg) - Mg;
  const P q1i = vorx_iround(q1);
  const P p1 = vorx_pow2if(q1i), p2 = vorx_pow2if(vorx_isub(qi, q1i));
  const VorxDD<P> m = vorx_dd((d.x * p1) * p2, (d.y * p1) * p2);
  const VorxDD<P> x = vorx_dd_div(vorx_dd_add2_ds(m, P::set1(-1.0f)), vorx_dd_add2_ds(m, P::set1(1.0f)));
  const VorxDD<P> x2 = vorx_dd_squ(x);
  P t = P::set1(0.2392828464508056640625f);
  t = vorx_fma(t, x2.x, P::set1(0.28518211841583251953125f));
  t = vorx_fma(t, x2.x, P::set1(0.400005877017974853515625f));
  t = vorx_fma(t, x2.x, P::set1(0.666666686534881591796875f));
  VorxDD<P> s = vorx_dd_mul_ds(vorx_dd(P::set1(0.69314718246459960938f), P::set1(-1.904654323148236017e-09f)), ef);
  s = vorx_dd_add_dd(s, vorx_dd_scale(x, P::set1(2.0f)));
  return vorx_dd_add_dd(s, vorx_dd_mul_ds(vorx_dd_mul_dd(x2, x), t));
}

// Inverse hyperbolic functions (SLEEF xasinhf, xacoshf, xatanhf).
template <class P> VORX_AINLINE P vorx_asinh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const M o = M::gt(a, P::set1(1.0f));
  VorxDD<P> D = vorx_dd_blend(o, vorx_dd_rec_s(x), vorx_dd(a, P::set1(0.0f)));
  D = vorx_dd_sqrt(vorx_dd_add2_ds(vorx_dd_squ(D), P::set1(1.0f)));
  D = vorx_dd_blend(o, vorx_dd_mul_ds(D, a), D);
  D = vorx_logk2f(vorx_dd_normalize(vorx_dd_add2_ds(D, x)));
  P r = D.x + D.y;
  r = vorx_blend(vorx_or(M::gt(a, P::set1(1.8446742974197924e+19f)), M::is_nan(r)),
                 vorx_mulsignf(P::set1(HUGE_VALF), x), r);
  r = vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
  return vorx_blend(M::ieq(x, P::seti1(-0x7FFFFFFF - 1)), x, r);
}
template <class P> VORX_AINLINE P vorx_acosh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const VorxDD<P> D = vorx_logk2f(vorx_dd_add2_ds(
      vorx_dd_mul_dd(vorx_dd_sqrt(vorx_dd_add2_ss(x, P::set1(1.0f))), vorx_dd_sqrt(vorx_dd_add2_ss(x, P::set1(-1.0f)))), x));
  P r = D.x + D.y;
  r = vorx_blend(vorx_or(M::gt(a, P::set1(1.8446742974197924e+19f)), M::is_nan(r)), P::set1(HUGE_VALF), r);
  r = vorx_blend(M::eq(x, P::set1(1.0f)), P::set1(0.0f), r);
  r = vorx_blend(M::lt(x, P::set1(1.0f)), vorx_nan_onesf<P>(), r);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
}
template <class P> VORX_AINLINE P vorx_atanh_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const VorxDD<P> D = vorx_logk2f(vorx_dd_div(vorx_dd_add2_ss(P::set1(1.0f), a), vorx_dd_add2_ss(P::set1(1.0f), -a)));
  P r = vorx_blend(M::eq(a, P::set1(1.0f)), P::set1(HUGE_VALF), (D.x + D.y) * P::set1(0.5f));
  r = vorx_blend(M::gt(a, P::set1(1.0f)), vorx_nan_onesf<P>(), r);
  r = vorx_mulsignf(r, x);
  r = vorx_blend(vorx_or(M::is_inf(a), M::is_nan(r)), vorx_nan_onesf<P>(), r);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), r);
}

// Error function (SLEEF xerff_u1).
template <class P> VORX_AINLINE P vorx_erf_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x), a2 = a * a, a4 = a2 * a2;
  const M r25 = M::le(a, P::set1(2.5f));
#define VORX_F32_SEL(m, c1, c2) vorx_blend(m, P::set1(c1), P::set1(c2))
  const P t = vorx_fma(a4, vorx_fma(a, VORX_F32_SEL(r25, -0.4360447008e-6f, -0.1130012848e-6f), VORX_F32_SEL(r25, 0.6867515367e-5f, 0.4115272986e-5f)),
                       vorx_fma(a2, vorx_fma(a, VORX_F32_SEL(r25, -0.3045156700e-4f, -0.6928304356e-4f), VORX_F32_SEL(r25, 0.9808536561e-4f, 0.7172692567e-3f)),
                                vorx_fma(a, VORX_F32_SEL(r25, 0.2395523916e-3f, -0.5131045356e-2f), VORX_F32_SEL(r25, 0.1459901541e-3f, 0.2708637156e-1f))));
  const VorxDD<P> k2 = vorx_dd(VORX_F32_SEL(r25, 0.0092883445322513580322f, -0.11064319312572479248f),
                               VORX_F32_SEL(r25, -2.7863745897025330755e-11f, 3.7050452777225283007e-09f));
  const VorxDD<P> k1 = vorx_dd(VORX_F32_SEL(r25, 0.042275499552488327026f, -0.63192230463027954102f),
                               VORX_F32_SEL(r25, 1.3461399289988106057e-09f, -2.0200432585073177859e-08f));
  const VorxDD<P> k0 = vorx_dd(VORX_F32_SEL(r25, 0.070523701608180999756f, -1.1296638250350952148f),
                               VORX_F32_SEL(r25, -3.6616309318707365163e-09f, 2.5515120196453259252e-08f));
#undef VORX_F32_SEL
  VorxDD<P> t2 = vorx_dd_add_dd(vorx_dd_add_dd(k0, vorx_dd_mul_ds(k1, a)),
                                vorx_dd_mul_ds(vorx_dd_add_dd(k2, vorx_dd_mul_ss(t, a)), a2));
  t2 = vorx_dd_mul_ds(t2, a);
  VorxDD<P> s2 = vorx_dd_add_sd(P::set1(1.0f), t2);
  s2 = vorx_dd_squ(s2);
  s2 = vorx_dd_squ(s2);
  s2 = vorx_dd_squ(s2);
  s2 = vorx_dd_squ(s2);
  s2 = vorx_dd_rec(s2);
  t2 = vorx_dd_blend(r25, s2, vorx_dd(vorx_expkf(t2), P::set1(0.0f)));
  t2 = vorx_dd_add2_ds(t2, P::set1(-1.0f));
  t2 = vorx_dd_blend(M::lt(a, P::set1(1e-4f)),
                     vorx_dd_mul_ds(vorx_dd(P::set1(-1.1283792257308959961f), P::set1(5.8635383422197591097e-08f)), a), t2);
  P z = -(t2.x + t2.y);
  z = vorx_blend(M::ge(a, P::set1(6.0f)), P::set1(1.0f), z);
  z = vorx_blend(M::is_inf(a), P::set1(1.0f), z);
  z = vorx_blend(M::eq(x, P::set1(0.0f)), P::set1(0.0f), z);
  z = vorx_mulsignf(z, x);
  return vorx_blend(M::is_nan(x), vorx_nan_onesf<P>(), z);
}

// Complementary error function (SLEEF xerfcf_u15).
template <class P> VORX_AINLINE P vorx_erfc_implf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(x);
  const M r0 = M::lt(a, P::set1(1.0f)), r1 = M::lt(a, P::set1(2.2f)), r2 = M::lt(a, P::set1(4.3f)),
          r3 = M::lt(a, P::set1(10.1f));
#define VORX_F32_SEL4(m0, m1, m2, c0, c1, c2, c3) \
  vorx_blend(m0, P::set1(c0), vorx_blend(m1, P::set1(c1), vorx_blend(m2, P::set1(c2), P::set1(c3))))
  const VorxDD<P> u = vorx_dd_blend(r1, vorx_dd(a, P::set1(0.0f)),
                                    vorx_dd_div(vorx_dd(P::set1(1.0f), P::set1(0.0f)), vorx_dd(a, P::set1(0.0f))));
  P t = VORX_F32_SEL4(r0, r1, r2, -0.8638041618e-4f, -0.6236977242e-5f, -0.3869504035e+0f, 0.1115344167e+1f);
  t = vorx_fma(t, u.x, VORX_F32_SEL4(r0, r1, r2, 0.6000166177e-3f, 0.5749821503e-4f, 0.1288077235e+1f, -0.9454904199e+0f));
  t = vorx_fma(t, u.x, VORX_F32_SEL4(r0, r1, r2, -0.1665703603e-2f, 0.6002851478e-5f, -0.1816803217e+1f, -0.3667259514e+0f));
  t = vorx_fma(t, u.x, VORX_F32_SEL4(r0, r1, r2, 0.1795156277e-3f, -0.2851036377e-2f, 0.1249150872e+1f, 0.7155663371e+0f));
  t = vorx_fma(t, u.x, VORX_F32_SEL4(r0, r1, r2, 0.1914106123e-1f, 0.2260518074e-1f, -0.1328857988e+0f, -0.1262947265e-1f));
  VorxDD<P> D = vorx_dd_mul_ds(u, t);
  D = vorx_dd_add2_dd(D, vorx_dd(VORX_F32_SEL4(r0, r1, r2, -0.10277535766363144f, -0.10524758696556091f, -0.48236531019210815f, -0.49896153807640076f),
                                 VORX_F32_SEL4(r0, r1, r2, -1.6802987889974474e-09f, 3.5062222014659030e-09f, -1.4093715083873803e-10f, -8.1781372784917040e-09f)));
  D = vorx_dd_mul_dd(D, u);
  D = vorx_dd_add2_dd(D, vorx_dd(VORX_F32_SEL4(r0, r1, r2, -0.63661950826644900f, -0.63560944795608520f, -0.0013445020886138082f, -4.7119952796492726e-05f),
                                 VORX_F32_SEL4(r0, r1, r2, 2.5057966368535745e-08f, -1.5618503823588980e-08f, 5.6368468920320325e-11f, -1.5457921401229590e-12f)));
  D = vorx_dd_mul_dd(D, u);
  D = vorx_dd_add2_dd(D, vorx_dd(VORX_F32_SEL4(r0, r1, r2, -1.1283792257308960f, -1.1285598278045654f, -0.57231980562210080f, -0.57236403226852420f),
                                 VORX_F32_SEL4(r0, r1, r2, 4.7825523097344560e-08f, -4.5962121220100016e-08f, 2.4471628279343350e-08f, 1.9405581586084963e-09f)));
#undef VORX_F32_SEL4
  VorxDD<P> W = vorx_dd_mul_ds(vorx_dd_blend(r1, D, vorx_dd(-a, P::set1(0.0f))), a);
  W = vorx_dd_blend(r1, W, vorx_dd_add2_dd(W, D));
  W = vorx_expk2f(W);
  W = vorx_dd_blend(r1, W, vorx_dd_mul_dd(W, u));
  P r = vorx_blend(r3, W.x + W.y, P::set1(0.0f));
  r = vorx_blend(M::ilt(x, P::seti1(0)), P::set1(2.0f) - r, r);
  return vorx_blend(M::is_nan(x), vorx_nan_quietf<P>(), r);
}

// The single-precision Payne-Hanek rows of an argument's exponent (the table
// is at the end of this header).
static VORX_AINLINE const float* vorx_rempitabf_row(vorx_i32 r);

// Reduction results: a fraction and its 2-bit integer part; a float-float
// reduced argument and its quadrant count (32-bit integer view).
template <class P> struct VorxFI {
  P d;
  P q;
};
template <class P> struct VorxFFI {
  VorxDD<P> x;
  P q;
};

// x - R4/4 and I(R4 - 4 R2(x)), R4 the integer nearest 4x.
template <class P> VORX_AINLINE VorxFI<P> vorx_rempisubf(P x)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P c = vorx_mulsignf(P::set1(8388608.0f), x);
  const P x4 = x * P::set1(4.0f);
  P r4 = vorx_ior(vorx_fma(P::set1(4.0f), x, c) - c, vorx_signbitsf(x));
  r4 = vorx_blend(M::gt(vorx_fabs(x4), P::set1(8388608.0f)), x4, r4);
  const P r2 = vorx_rint2f(x);
  VorxFI<P> r;
  r.d = vorx_fma(P::set1(-0.25f), r4, x);
  r.q = vorx_iround(vorx_fma(P::set1(-4.0f), r2, r4));
  return r;
}

// Payne-Hanek reduction of a float against pi/2 (SLEEF rempif).
template <class P> VORX_AINLINE VorxFFI<P> vorx_rempif(P a)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P ex = vorx_isub(vorx_iand(vorx_ishr(a, 23), P::seti1(0xFF)), P::seti1(127 + 25));
  const P b = vorx_blend(M::igt(ex, P::seti1(65)), vorx_iadd(a, P::seti1(-(64 << 23))), a);
  const P row = vorx_blend(M::ilt(ex, P::seti1(0)), P::seti1(0), ex);
  vorx_i32 idx[P::W];
  float g0[P::W], g1[P::W], g2[P::W], g3[P::W];
  P::store_ilanes(idx, row);
  for (int l = 0; l < P::W; ++l) {
    const float* g = vorx_rempitabf_row(idx[l]);
    g0[l] = g[0];
    g1[l] = g[1];
    g2[l] = g[2];
    g3[l] = g[3];
  }
  VorxDD<P> x = vorx_dd_mul_ss(b, P::load_flanes(g0));
  VorxFI<P> di = vorx_rempisubf(x.x);
  P q = di.q;
  x.x = di.d;
  x = vorx_dd_normalize(x);
  x = vorx_dd_add2_dd(x, vorx_dd_mul_ss(b, P::load_flanes(g1)));
  di = vorx_rempisubf(x.x);
  q = vorx_iadd(q, di.q);
  x.x = di.d;
  x = vorx_dd_normalize(x);
  x = vorx_dd_add2_dd(x, vorx_dd_mul_ds(vorx_dd(P::load_flanes(g2), P::load_flanes(g3)), b));
  x = vorx_dd_normalize(x);
  x = vorx_dd_mul_dd(x, vorx_dd(P::set1(6.2831854820251465f), P::set1(-1.7484555314695172e-07f)));
  x = vorx_dd_blend(M::lt(vorx_fabs(b), P::set1(0.7f)), vorx_dd(b, P::set1(0.0f)), x);
  VorxFFI<P> r;
  r.x = x;
  r.q = q;
  return r;
}

// The odd-quadrant mask of a quadrant count.
template <class P> VORX_AINLINE typename VorxF32MaskFor<P>::type vorx_qbitf(P q, int bit)
{
  typedef typename VorxF32MaskFor<P>::type M;
  return M::ieq(vorx_iand(q, P::seti1(bit)), P::seti1(bit));
}

// The common tail of sin and cos on a reduced float-float argument.
template <class P> VORX_AINLINE P vorx_sincos_tailf(VorxDD<P> z)
{
  const VorxDD<P> s = vorx_dd_squ(z);
  P u = P::set1(2.6083159809786593541503e-06f);
  u = vorx_fma(u, s.x, P::set1(-0.0001981069071916863322258f));
  u = vorx_fma(u, s.x, P::set1(0.00833307858556509017944336f));
  const VorxDD<P> w = vorx_dd_add_sd(
      P::set1(1.0f), vorx_dd_mul_dd(vorx_dd_add_ss(P::set1(-0.166666597127914428710938f), u * s.x), s));
  return vorx_dd_mul_dd_c(z, w);
}

// Sine (SLEEF xsinf_u1).
template <class P> VORX_AINLINE P vorx_sin_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P qs = vorx_rint2f(d * P::set1(0.31830987334251404f));
  const P ql = vorx_iround(qs);
  const P u = vorx_fma(qs, P::set1(-3.1414794921875f), d);
  VorxDD<P> X = vorx_dd_add2_ss(u, qs * P::set1(-0.00011315941810607910156f));
  X = vorx_dd_add_ds(X, qs * P::set1(-1.9841872589410058936e-09f));
  const VorxFFI<P> rp = vorx_rempif(d);
  VorxDD<P> Y = rp.x;
  const P ql2 = vorx_ishr(vorx_iadd(vorx_ishl(vorx_iand(rp.q, P::seti1(3)), 1),
                                    vorx_blend(M::gt(Y.x, P::set1(0.0f)), P::seti1(2), P::seti1(1))), 2);
  const VorxDD<P> adj = vorx_dd_add2_dd(Y, vorx_dd(vorx_mulsignf(P::set1(-1.5707963705062866f), Y.x),
                                                   vorx_mulsignf(P::set1(4.371138828673793e-08f), Y.x)));
  Y = vorx_dd_blend(vorx_qbitf(rp.q, 1), adj, Y);
  Y = vorx_dd_normalize(Y);
  Y.x = vorx_blend(vorx_or(M::is_inf(d), M::is_nan(d)), vorx_nan_onesf<P>(), Y.x);
  const M small = M::lt(vorx_fabs(d), P::set1(125.0f));
  const P k = vorx_blend(small, ql, ql2);
  const VorxDD<P> z = vorx_dd_blend(small, X, Y);
  P r = vorx_sincos_tailf(z);
  r = vorx_blend(vorx_qbitf(k, 1), -r, r);
  return vorx_blend(M::eq(d, P::set1(0.0f)), d, r);
}

// Cosine (SLEEF xcosf_u1).
template <class P> VORX_AINLINE P vorx_cos_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  P qs = vorx_rint2f(vorx_fma(d, P::set1(0.31830987334251404f), P::set1(-0.5f)));
  qs = vorx_fma(P::set1(2.0f), qs, P::set1(1.0f));
  const P ql = vorx_iround(qs);
  VorxDD<P> X = vorx_dd_add2_ss(d, qs * P::set1(-1.57073974609375f));
  X = vorx_dd_add2_ds(X, qs * P::set1(-5.657970905303955e-05f));
  X = vorx_dd_add2_ds(X, qs * P::set1(-9.92093629470503e-10f));
  const VorxFFI<P> rp = vorx_rempif(d);
  VorxDD<P> Y = rp.x;
  const M ypos = M::gt(Y.x, P::set1(0.0f));
  const P ql2 = vorx_ishr(vorx_iadd(vorx_ishl(vorx_iand(rp.q, P::seti1(3)), 1),
                                    vorx_blend(ypos, P::seti1(8), P::seti1(7))), 1);
  const P s = vorx_blend(ypos, P::set1(0.0f), P::set1(-1.0f));
  const VorxDD<P> adj = vorx_dd_add2_dd(Y, vorx_dd(vorx_mulsignf(P::set1(-1.5707963705062866f), s),
                                                   vorx_mulsignf(P::set1(4.371138828673793e-08f), s)));
  Y = vorx_dd_blend(vorx_qbitf(rp.q, 1), Y, adj);
  Y = vorx_dd_normalize(Y);
  Y.x = vorx_blend(vorx_or(M::is_inf(d), M::is_nan(d)), vorx_nan_onesf<P>(), Y.x);
  const M small = M::lt(vorx_fabs(d), P::set1(125.0f));
  const P k = vorx_blend(small, ql, ql2);
  const VorxDD<P> z = vorx_dd_blend(small, X, Y);
  const P r = vorx_sincos_tailf(z);
  return vorx_blend(vorx_qbitf(k, 2), r, -r);
}

// Tangent (SLEEF xtanf_u1).
template <class P> VORX_AINLINE P vorx_tan_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P qs = vorx_rint2f(d * P::set1(0.6366197466850281f));
  const P ql = vorx_iround(qs);
  const P u0 = vorx_fma(qs, P::set1(-1.57073974609375f), d);
  VorxDD<P> X = vorx_dd_add2_ss(u0, qs * P::set1(-5.657970905303955e-05f));
  X = vorx_dd_add_ds(X, qs * P::set1(-9.92093629470503e-10f));
  const VorxFFI<P> rp = vorx_rempif(d);
  const M bad = vorx_or(M::is_inf(d), M::is_nan(d));
  const VorxDD<P> Y = vorx_dd_blend(bad, vorx_dd(vorx_nan_onesf<P>(), vorx_nan_onesf<P>()), rp.x);
  const M small = M::lt(vorx_fabs(d), P::set1(125.0f));
  const P k = vorx_blend(small, ql, rp.q);
  VorxDD<P> z = vorx_dd_blend(small, X, Y);
  const M odd = vorx_qbitf(k, 1);
  z = vorx_dd_blend(odd, vorx_dd_neg(z), z);
  const VorxDD<P> s = vorx_dd_normalize(vorx_dd_squ(z));
  P u = P::set1(0.00446636462584137916564941f);
  u = vorx_fma(u, s.x, P::set1(-8.3920182078145444393158e-05f));
  u = vorx_fma(u, s.x, P::set1(0.0109639242291450500488281f));
  u = vorx_fma(u, s.x, P::set1(0.0212360303848981857299805f));
  u = vorx_fma(u, s.x, P::set1(0.0540687143802642822265625f));
  VorxDD<P> v = vorx_dd_add_ss(P::set1(0.133325666189193725585938f), u * s.x);
  v = vorx_dd_add_sd(P::set1(1.0f),
                     vorx_dd_mul_dd(vorx_dd_add_sd(P::set1(0.33333361148834228515625f), vorx_dd_mul_dd(s, v)), s));
  v = vorx_dd_mul_dd(z, v);
  v = vorx_dd_blend(odd, vorx_dd_rec(v), v);
  const P r = v.x + v.y;
  return vorx_blend(M::eq(d, P::set1(0.0f)), d, r);
}

// The shared start of asin and acos.
template <class P> struct VorxAsinStartF {
  VorxDD<P> x;
  P u;
};
template <class P> VORX_AINLINE VorxAsinStartF<P> vorx_asin_startf(P d, P a, typename VorxF32MaskFor<P>::type o)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P x2 = vorx_blend(o, d * d, (P::set1(1.0f) - a) * P::set1(0.5f));
  VorxDD<P> X = vorx_dd_blend(o, vorx_dd(a, P::set1(0.0f)), vorx_dd_sqrt_s(x2));
  X = vorx_dd_blend(M::eq(a, P::set1(1.0f)), vorx_dd(P::set1(0.0f), P::set1(0.0f)), X);
  P u = vorx_fma(P::set1(0.4197454825e-1f), x2, P::set1(0.2424046025e-1f));
  u = vorx_fma(u, x2, P::set1(0.4547423869e-1f));
  u = vorx_fma(u, x2, P::set1(0.7495029271e-1f));
  u = vorx_fma(u, x2, P::set1(0.1666677296e+0f));
  VorxAsinStartF<P> r;
  r.x = X;
  r.u = u * (x2 * X.x);
  return r;
}

// Arc sine and arc cosine (SLEEF xasinf_u1, xacosf_u1).
template <class P> VORX_AINLINE P vorx_asin_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(d);
  const M o = M::lt(a, P::set1(0.5f));
  const VorxAsinStartF<P> st = vorx_asin_startf(d, a, o);
  const VorxDD<P> y = vorx_dd_sub_ds(
      vorx_dd_sub_dd(vorx_dd(P::set1(0.78539818525314331055f), P::set1(-2.1855694143368964433e-08f)), st.x), st.u);
  const P r = vorx_blend(o, st.u + st.x.x, (y.x + y.y) * P::set1(2.0f));
  return vorx_mulsignf(r, d);
}
template <class P> VORX_AINLINE P vorx_acos_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(d);
  const M o = M::lt(a, P::set1(0.5f));
  const VorxAsinStartF<P> st = vorx_asin_startf(d, a, o);
  VorxDD<P> y = vorx_dd_sub_dd(vorx_dd(P::set1(1.5707963705062866211f), P::set1(-4.3711388286737928865e-08f)),
                               vorx_dd_add_ss(vorx_mulsignf(st.x.x, d), vorx_mulsignf(st.u, d)));
  const VorxDD<P> x = vorx_dd_add_ds(st.x, st.u);
  y = vorx_dd_blend(o, y, vorx_dd_scale(x, P::set1(2.0f)));
  y = vorx_dd_blend(vorx_and(vorx_not(o), M::lt(d, P::set1(0.0f))),
                    vorx_dd_sub_dd(vorx_dd(P::set1(3.1415927410125732422f), P::set1(-8.7422776573475857731e-08f)), y), y);
  return y.x + y.y;
}

// atan(a) for a >= 0 as a float-float (SLEEF atan2kf_u1 with denominator 1).
template <class P> VORX_AINLINE VorxDD<P> vorx_atan2kf_u1_unit(P a)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const M b = M::gt(a, P::set1(1.0f));
  const VorxDD<P> s = vorx_dd_div(vorx_dd(vorx_blend(b, P::set1(-1.0f), a), P::set1(0.0f)),
                                  vorx_dd(vorx_blend(b, a, P::set1(1.0f)), P::set1(0.0f)));
  VorxDD<P> t = vorx_dd_normalize(vorx_dd_squ(s));
  P u = P::set1(-0.00176397908944636583328247f);
  u = vorx_fma(u, t.x, P::set1(0.0107900900766253471374512f));
  u = vorx_fma(u, t.x, P::set1(-0.0309564601629972457885742f));
  u = vorx_fma(u, t.x, P::set1(0.0577365085482597351074219f));
  u = vorx_fma(u, t.x, P::set1(-0.0838950723409652709960938f));
  u = vorx_fma(u, t.x, P::set1(0.109463557600975036621094f));
  u = vorx_fma(u, t.x, P::set1(-0.142626821994781494140625f));
  u = vorx_fma(u, t.x, P::set1(0.199983194470405578613281f));
  t = vorx_dd_mul_dd(t, vorx_dd_add_ss(P::set1(-0.333332866430282592773438f), u * t.x));
  t = vorx_dd_mul_dd(s, vorx_dd_add_sd(P::set1(1.0f), t));
  return vorx_dd_add_dd(vorx_dd_mul_ds(vorx_dd(P::set1(1.5707963705062866211f), P::set1(-4.3711388286737928865e-08f)),
                                       vorx_blend(b, P::set1(1.0f), P::set1(0.0f))),
                        t);
}

// Arc tangent (SLEEF xatanf_u1).
template <class P> VORX_AINLINE P vorx_atan_implf(P d)
{
  typedef typename VorxF32MaskFor<P>::type M;
  const P a = vorx_fabs(d);
  const VorxDD<P> t = vorx_atan2kf_u1_unit(a);
  P r = t.x + t.y;
  r = vorx_blend(M::eq(a, P::set1(HUGE_VALF)), P::set1(1.5707963705062866f), r);
  return vorx_mulsignf(r, d);
}

// Entry names of the single-precision packs: atan2, cbrt, expm1 and log1p
// are the C library's, once per lane in lane order.
#define VORX_F32_ENTRY_NAMES(PK, NL)                                      \
  VORX_AINLINE PK vorx_exp(PK a) { return vorx_exp_implf(a); }          \
  VORX_AINLINE PK vorx_log(PK a) { return vorx_log_implf(a); }          \
  VORX_AINLINE PK vorx_pow(PK a, PK b) { return vorx_pow_implf(a, b); } \
  VORX_AINLINE PK vorx_div(PK a, PK b) { return vorx_div_implf(a, b); } \
  VORX_AINLINE PK vorx_sinh(PK a) { return vorx_sinh_implf(a); }        \
  VORX_AINLINE PK vorx_cosh(PK a) { return vorx_cosh_implf(a); }        \
  VORX_AINLINE PK vorx_tanh(PK a) { return vorx_tanh_implf(a); }        \
  VORX_AINLINE PK vorx_asinh(PK a) { return vorx_asinh_implf(a); }      \
  VORX_AINLINE PK vorx_acosh(PK a) { return vorx_acosh_implf(a); }      \
  VORX_AINLINE PK vorx_atanh(PK a) { return vorx_atanh_implf(a); }      \
  VORX_AINLINE PK vorx_erf(PK a) { return vorx_erf_implf(a); }          \
  VORX_AINLINE PK vorx_erfc(PK a) { return vorx_erfc_implf(a); }        \
  VORX_AINLINE PK vorx_sin(PK a) { return vorx_sin_implf(a); }          \
  VORX_AINLINE PK vorx_cos(PK a) { return vorx_cos_implf(a); }          \
  VORX_AINLINE PK vorx_tan(PK a) { return vorx_tan_implf(a); }          \
  VORX_AINLINE PK vorx_asin(PK a) { return vorx_asin_implf(a); }        \
  VORX_AINLINE PK vorx_acos(PK a) { return vorx_acos_implf(a); }        \
  VORX_AINLINE PK vorx_atan(PK a) { return vorx_atan_implf(a); }        \
  VORX_LIBM_PER_LANE2(PK, float, f, NL, vorx_atan2, atan2f)             \
  VORX_LIBM_PER_LANE1(PK, float, f, NL, vorx_cbrt, cbrtf)               \
  VORX_LIBM_PER_LANE1(PK, float, f, NL, vorx_expm1, expm1f)             \
  VORX_LIBM_PER_LANE1(PK, float, f, NL, vorx_log1p, log1pf)
VORX_F32_ENTRY_NAMES(ScalarF32Pack, 1)
#ifdef VORX_HAVE_AVX2
VORX_F32_ENTRY_NAMES(Avx2F32Pack, 8)
#endif
#ifdef VORX_HAVE_AVX512
VORX_F32_ENTRY_NAMES(Avx512F32Pack, 16)
#endif
#undef VORX_F32_ENTRY_NAMES
#undef VORX_LIBM_PER_LANE1
#undef VORX_LIBM_PER_LANE2




// ---------------------------------------------------------------------------
// Single-precision kernel vocabulary
// ---------------------------------------------------------------------------
//
// What single-precision kernels read and write, with the interpreter's rules:
// the constant pool and every bank without LIVE keep 64-bit cells, narrowed
// to float when read as a number (vorx_narrow_f) and cut to their low 32 bits
// when read as an integer; LIVE banks hold 4-byte cells (floats or 32-bit
// integers), bool banks one byte per cell. The transcendental functions run
// the one-lane routine once per lane, in lane order, as the interpreters do.

// A double rounded to the nearest float, ties to even; beyond the float range
// +-infinity; a NaN stays a NaN. The range is tested first so that no
// conversion leaves the float range.
VORX_AINLINE float vorx_narrow_f(double x)
{
  if (x != x) return (float)x;
  if (x >= 3.4028235677973366e+38) return HUGE_VALF;
  if (x <= -3.4028235677973366e+38) return -HUGE_VALF;
  if (x > 3.4028234663852886e+38) return 3.4028234663852886e+38f;
  if (x < -3.4028234663852886e+38) return -3.4028234663852886e+38f;
  return (float)x;
}

// One 64-bit cell in every lane: narrowed, or its low 32 bits.
template <class P> VORX_AINLINE P vorx_f_bcastw(const void* base, size_t idx)
{
  double c;
  memcpy(&c, (const char*)base + idx * 8, 8);
  return P::set1(vorx_narrow_f(c));
}
template <class P> VORX_AINLINE P vorx_f_bcastwi(const void* base, size_t idx)
{
  vorx_u64 c;
  memcpy(&c, (const char*)base + idx * 8, 8);
  return P::seti1((vorx_i32)(vorx_u32)c);
}
// One 4-byte cell in every lane (its bits), and lane 0 into one cell.
template <class P> VORX_AINLINE P vorx_f_bcast(const void* base, size_t idx)
{
  vorx_i32 c;
  memcpy(&c, (const char*)base + idx * 4, 4);
  return P::seti1(c);
}
template <class P> VORX_AINLINE void vorx_f_store1(void* base, size_t idx, P p)
{
  vorx_i32 t[P::W];
  P::store_ilanes(t, p);
  memcpy((char*)base + idx * 4, &t[0], 4);
}
// Bool bytes: W per variable in a per-lane bank, one per variable otherwise.
template <class M, class P> VORX_AINLINE M vorx_f_load_b(const void* base, size_t idx)
{
  vorx_i32 t[P::W];
  for (int l = 0; l < P::W; ++l) t[l] = ((const unsigned char*)base)[idx * P::W + l] != 0;
  return M::igt(P::load_ilanes(t), P::seti1(0));
}
template <class M, class P> VORX_AINLINE M vorx_f_load_b_scalar(const void* base, size_t idx)
{
  return M::imm(((const unsigned char*)base)[idx] != 0);
}
template <class P, class M> VORX_AINLINE void vorx_f_store_b(void* base, size_t idx, M m)
{
  vorx_i32 t[P::W];
  P::store_ilanes(t, vorx_blend(m, P::seti1(1), P::seti1(0)));
  for (int l = 0; l < P::W; ++l) ((unsigned char*)base)[idx * P::W + l] = (unsigned char)t[l];
}
template <class P, class M> VORX_AINLINE void vorx_f_store_b_scalar(void* base, size_t idx, M m)
{
  vorx_i32 t[P::W];
  P::store_ilanes(t, vorx_blend(m, P::seti1(1), P::seti1(0)));
  ((unsigned char*)base)[idx] = (unsigned char)t[0];
}

template <class P> VORX_AINLINE P vorx_f_floor(P a) { VORX_PER_LANE(P, P::W, float, f, float, f, a, t, vorx_round_nanf(t[l], floorf(t[l]))) }
template <class P> VORX_AINLINE P vorx_f_ceil(P a) { VORX_PER_LANE(P, P::W, float, f, float, f, a, t, vorx_round_nanf(t[l], ceilf(t[l]))) }
template <class P> VORX_AINLINE P vorx_f_trunc(P a) { VORX_PER_LANE(P, P::W, float, f, float, f, a, t, vorx_round_nanf(t[l], truncf(t[l]))) }
// max gives (a < b) ? b : a and min (b < a) ? b : a, bit for bit.
template <class P> VORX_AINLINE P vorx_f_max(P a, P b)
{
  return vorx_blend(VorxF32MaskFor<P>::type::lt(a, b), b, a);
}
template <class P> VORX_AINLINE P vorx_f_min(P a, P b)
{
  return vorx_blend(VorxF32MaskFor<P>::type::lt(b, a), b, a);
}
// 32-bit integer lanes to float.
template <class P> VORX_AINLINE P vorx_f_itod(P a)
{
  vorx_i32 n[P::W];
  float r[P::W];
  P::store_ilanes(n, a);
  for (int l = 0; l < P::W; ++l) r[l] = (float)n[l];
  return P::load_flanes(r);
}
// Rounding half away from zero in 64 bits (NaN 0, INT64_MAX from 2^63 up,
// INT64_MIN below -2^63), then the low 32 bits; truncation toward zero inside
// [-2^31, 2^31) and INT32_MIN for everything else, NaN included.
template <class P> VORX_AINLINE P vorx_f_iround(P a)
{
  float x[P::W];
  vorx_i32 r[P::W];
  P::store_flanes(x, a);
  for (int l = 0; l < P::W; ++l) {
    double d = (double)x[l];
    vorx_i64 q = (d != d) ? 0
                 : d >= 9223372036854775808.0 ? 0x7FFFFFFFFFFFFFFFLL
                 : d < -9223372036854775808.0 ? VORX_I64_MIN
                                              : (vorx_i64)round(d);
    r[l] = (vorx_i32)(vorx_u32)(vorx_u64)q;
  }
  return P::load_ilanes(r);
}
template <class P> VORX_AINLINE P vorx_f_itrunc(P a)
{
  float x[P::W];
  vorx_i32 r[P::W];
  P::store_flanes(x, a);
  for (int l = 0; l < P::W; ++l) {
    double d = (double)x[l];
    r[l] = (d >= -2147483648.0 && d < 2147483648.0) ? (vorx_i32)d : (-0x7FFFFFFF - 1);
  }
  return P::load_ilanes(r);
}

// Marks a function the compiler must keep out of line (kernels call one copy
// of each math routine they use).
#if defined(__GNUC__) || defined(__clang__)
#define VORX_OUTLINE __attribute__((noinline))
#else
#define VORX_OUTLINE __declspec(noinline)
#endif

// ===========================================================================
// Tables
// ===========================================================================
//
// The checked-in bit lists in src/compile/tables/ are the source of these
// values; a test holds them, and the library's constant table, to the lists.

// The Payne-Hanek table (SLEEF's Sleef_rempitabdp): row r, at index 4r, holds
// four successive pieces of 1/(2 pi) for arguments of binary exponent r + 55
// (row 0 also every smaller exponent); rows above 645 are scaled by 2^64 for
// arguments pre-scaled by 2^-64; row 969 (infinities, NaN) is zeros.
static const double vorx_rempitab[3880] = {
// vorx_rempitab values begin (generated by scripts/gen_rempitab.py)
    0.15915494309189532, 1.7916237278037667e-17, 2.545416096874927e-33, 2.1132476107887107e-49,
    0.03415494309189533, 4.038449470223212e-18, 1.0046721413651383e-33, 2.1132476107887107e-49,
    0.03415494309189533, 4.038449470223212e-18, 1.0046721413651383e-33, 2.1132476107887107e-49,
    0.002904943091895335, 5.69002518269599e-19, 4.17071691715206e-35, -2.4964157285045714e-51,
    0.002904943091895335, 5.69002518269599e-19, 4.17071691715206e-35, -2.4964157285045714e-51,
    0.002904943091895335, 5.69002518269599e-19, 4.17071691715206e-35, -2.4964157285045714e-51,
    0.002904943091895335, 5.69002518269599e-19, 4.17071691715206e-35, -2.4964157285045714e-51,
    0.0009518180918953356, 1.3532164927539732e-19, -6.4410794381603e-36, 1.7634898158762436e-52,
    0.0009518180918953356, 1.3532164927539732e-19, -6.4410794381603e-36, 1.7634898158762436e-52,
    0.00046353684189533574, 2.6901432026846873e-20, -4.225483619501883e-37, 9.301187206862134e-54,
    0.00021939621689533574, 2.6901432026846873e-20, -4.225483619501883e-37, 9.301187206862134e-54,
    9.732590439533577e-05, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    3.629074814533577e-05, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.773170020335769e-06, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.773170020335769e-06, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.773170020335769e-06, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    1.958472754710769e-06, -2.036222852907384e-22, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    5.1124121898268876e-08, 8.135951522836682e-24, 6.296043458352374e-40, 2.6283399642369026e-57,
    2.132179951057357e-08, 1.5185066224124613e-24, 2.6226236120327254e-40, 2.6283399642369026e-57,
    6.420638316725915e-09, -1.3585460269359374e-25, -1.3244127270701094e-41, -2.4695541513869447e-57,
    6.420638316725915e-09, -1.3585460269359374e-25, -1.3244127270701094e-41, -2.4695541513869447e-57,
    2.695348018264001e-09, -1.3585460269359374e-25, -1.3244127270701094e-41, -2.4695541513869447e-57,
    8.327028690330438e-10, 7.094055044466315e-26, 9.714746768796706e-42, 7.939290642497892e-59,
    8.327028690330438e-10, 7.094055044466315e-26, 9.714746768796706e-42, 7.939290642497892e-59,
    3.670415817253046e-10, 7.094055044466315e-26, 9.714746768796706e-42, 7.939290642497892e-59,
    1.3421093807143501e-10, 1.9241762160098928e-26, 3.975028258922255e-42, 7.939290642497892e-59,
    1.779561624450022e-11, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    1.779561624450022e-11, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    1.779561624450022e-11, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    3.2437010161333668e-12, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    3.2437010161333668e-12, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    3.2437010161333668e-12, -1.4528344661265414e-28, -1.5869767474823788e-44, -2.6168913164368964e-61,
    1.42471161258751e-12, 2.5861333686050386e-28, 2.897178338357036e-44, -2.6168913164368964e-61,
    5.152169108145819e-13, 5.666494512392486e-29, 6.551007954373285e-45, -2.6168913164368964e-61,
    6.04695599281178e-14, 6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62,
    6.04695599281178e-14, 6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62,
    6.04695599281178e-14, 6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62,
    3.6261410673097966e-15, -1.3304005198798646e-31, -1.7578597149294784e-47, 8.44325391077281e-64,
    3.6261410673097966e-15, -1.3304005198798646e-31, -1.7578597149294784e-47, 8.44325391077281e-64,
    3.6261410673097966e-15, -1.3304005198798646e-31, -1.7578597149294784e-47, 8.44325391077281e-64,
    3.6261410673097966e-15, -1.3304005198798646e-31, -1.7578597149294784e-47, 8.44325391077281e-64,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    7.342738850929548e-17, 1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565958e-65,
    1.7916237278037667e-17, 2.545416096874927e-33, 2.1132476107887107e-49, 8.715429450418813e-66,
    1.7916237278037667e-17, 2.545416096874927e-33, 2.1132476107887107e-49, 8.715429450418813e-66,
    4.038449470223212e-18, 1.0046721413651383e-33, 2.1132476107887107e-49, 8.715429450418813e-66,
    4.038449470223212e-18, 1.0046721413651383e-33, 2.1132476107887107e-49, 8.715429450418813e-66,
    5.69002518269599e-19, 4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67,
    5.69002518269599e-19, 4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67,
    5.69002518269599e-19, 4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67,
    1.3532164927539732e-19, -6.4410794381603e-36, 1.7634898158762433e-52, 3.5887057810247034e-68,
    1.3532164927539732e-19, -6.4410794381603e-36, 1.7634898158762433e-52, 3.5887057810247034e-68,
    2.6901432026846873e-20, -4.225483619501883e-37, 9.301187206862133e-54, 1.1132501475524603e-69,
    2.6901432026846873e-20, -4.225483619501883e-37, 9.301187206862133e-54, 1.1132501475524603e-69,
    2.6901432026846873e-20, -4.225483619501883e-37, 9.301187206862133e-54, 1.1132501475524603e-69,
    1.3348904870778067e-20, -4.225483619501883e-37, 9.301187206862133e-54, 1.1132501475524603e-69,
    6.572641292743663e-21, 1.0820844071023396e-36, 1.7634898158762433e-52, 3.5887057810247034e-68,
    3.1845095037264626e-21, 3.2976802257607573e-37, 9.301187206862133e-54, 1.1132501475524603e-69,
    1.4904436092178623e-21, -4.639016968705626e-38, -1.1392999419355048e-54, -4.587677453735884e-71,
    6.43410661963562e-22, -4.639016968705626e-38, -1.1392999419355048e-54, -4.587677453735884e-71,
    2.198941883364117e-22, 4.764937837872673e-38, 9.301187206862133e-54, 1.1132501475524603e-69,
    8.135951522836682e-24, 6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    8.135951522836682e-24, 6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    8.135951522836682e-24, 6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    8.135951522836682e-24, 6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    8.135951522836682e-24, 6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    1.5185066224124613e-24, 2.6226236120327254e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    1.5185066224124613e-24, 2.6226236120327254e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    1.5185066224124613e-24, 2.6226236120327254e-40, 2.628339964236902e-57, 5.3358074162805516e-73,
    6.913260098594338e-25, 7.859136888729011e-41, 2.628339964236902e-57, 5.3358074162805516e-73,
    2.777357035829201e-25, -1.3244127270701094e-41, -2.4695541513869447e-57, -3.2399200798614356e-74,
    7.094055044466315e-26, 9.714746768796706e-42, 7.939290642497892e-59, 2.9745456030524897e-75,
    7.094055044466315e-26, 9.714746768796706e-42, 7.939290642497892e-59, 2.9745456030524897e-75,
    1.9241762160098928e-26, 3.975028258922255e-42, 7.939290642497892e-59, 2.9745456030524897e-75,
    1.9241762160098928e-26, 3.975028258922255e-42, 7.939290642497892e-59, 2.9745456030524897e-75,
    6.317065088957875e-27, -3.297606234835828e-43, -2.6168913164368964e-61, 3.703620100000829e-78,
    6.317065088957875e-27, -3.297606234835828e-43, -2.6168913164368964e-61, 3.703620100000829e-78,
    3.0858908211726098e-27, 3.8770419025072345e-43, 7.939290642497892e-59, 2.9745456030524897e-75,
    1.470303687279978e-27, 2.897178338357036e-44, -2.6168913164368964e-61, 3.703620100000829e-78,
    6.625101203336619e-28, 2.897178338357036e-44, -2.6168913164368964e-61, 3.703620100000829e-78,
    2.5861333686050386e-28, 2.897178338357036e-44, -2.6168913164368964e-61, 3.703620100000829e-78,
    5.666494512392486e-29, 6.551007954373285e-45, -2.6168913164368964e-61, 3.703620100000829e-78,
    5.666494512392486e-29, 6.551007954373285e-45, -2.6168913164368964e-61, 3.703620100000829e-78,
    6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    6.177847189780107e-30, 9.458140970740169e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    3.0224035688960605e-30, 2.4516486491160837e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    1.4446817584540369e-30, 2.4516486491160837e-46, 4.946163224936745e-62, 3.703620100000829e-78,
    6.558208532330253e-31, 7.000255687100627e-47, 1.0567786762735316e-62, -6.144641775463931e-79,
    2.6139040062251944e-31, -1.7578597149294784e-47, 8.443253910772809e-64, 1.9517662449371102e-79,
    6.417517431726647e-32, 4.316691355780483e-48, 8.443253910772809e-64, 1.9517662449371102e-79,
    6.417517431726647e-32, 4.316691355780483e-48, 8.443253910772809e-64, 1.9517662449371102e-79,
    1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565957e-65, -7.233576016315027e-81,
    1.4871367740953238e-32, -1.157130770488333e-48, -6.724911251565957e-65, -7.233576016315027e-81,
    2.545416096874927e-33, 2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81,
    2.545416096874927e-33, 2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81,
    2.545416096874927e-33, 2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81,
    1.0046721413651383e-33, 2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81,
    2.3430016361024414e-34, 4.026781963297056e-50, -7.801382953409856e-67, -1.1759240463442418e-82,
    2.3430016361024414e-34, 4.026781963297056e-50, -7.801382953409856e-67, -1.1759240463442418e-82,
    4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67, 1.4185069655957361e-83,
    4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67, 1.4185069655957361e-83,
    4.17071691715206e-35, -2.496415728504571e-51, -1.8666531123099826e-67, 1.4185069655957361e-83,
    1.7633044866680145e-35, 2.8491136916798196e-51, 4.0680767287898916e-67, 1.4185069655957361e-83,
    5.5959827142599236e-36, 1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808514e-84,
    5.5959827142599236e-36, 1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808514e-84,
    2.5867171761548676e-36, 1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808514e-84,
    1.0820844071023396e-36, 1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808514e-84,
    3.2976802257607573e-37, 9.301187206862133e-54, 1.1132501475524603e-69, 2.9286284920280945e-86,
    3.2976802257607573e-37, 9.301187206862133e-54, 1.1132501475524603e-69, 2.9286284920280945e-86,
    1.4168892644450973e-37, 9.301187206862133e-54, 1.1132501475524603e-69, 2.9286284920280945e-86,
    4.764937837872673e-38, 9.301187206862133e-54, 1.1132501475524603e-69, 2.9286284920280945e-86,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    6.296043458352374e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    2.6226236120327254e-40, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    7.859136888729011e-41, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    7.859136888729011e-41, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    3.2673620808294506e-41, 2.628339964236902e-57, 5.3358074162805516e-73, 4.524218473063975e-90,
    9.714746768796706e-42, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    9.714746768796706e-42, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    3.975028258922255e-42, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    1.1051690039850298e-42, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    1.1051690039850298e-42, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    3.8770419025072345e-43, 7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257944e-91,
    2.897178338357036e-44, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    2.897178338357036e-44, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    2.897178338357036e-44, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    2.897178338357036e-44, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    6.551007954373285e-45, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    6.551007954373285e-45, -2.6168913164368964e-61, 3.7036201000008286e-78, 5.655493775158408e-94,
    9.458140970740169e-46, 4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94,
    9.458140970740169e-46, 4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94,
    9.458140970740169e-46, 4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94,
    2.4516486491160837e-46, 4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94,
    2.4516486491160837e-46, 4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94,
    7.000255687100627e-47, 1.0567786762735316e-62, -6.14464177546393e-79, -1.5355611056488085e-94,
    7.000255687100627e-47, 1.0567786762735316e-62, -6.14464177546393e-79, -1.5355611056488085e-94,
    2.621197986085575e-47, 8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95,
    4.316691355780483e-48, 8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95,
    4.316691355780483e-48, 8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95,
    4.316691355780483e-48, 8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95,
    1.579780292646075e-48, 2.36609055348654e-64, -7.233576016315027e-81, 2.8738690232659206e-99,
    2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99,
    2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99,
    2.1132476107887107e-49, 8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99,
    4.026781963297056e-50, -7.801382953409856e-67, -1.1759240463442418e-82, 2.8738690232659206e-99,
    4.026781963297056e-50, -7.801382953409856e-67, -1.1759240463442418e-82, 2.8738690232659206e-99,
    4.026781963297056e-50, -7.801382953409856e-67, -1.1759240463442418e-82, 2.8738690232659206e-99,
    1.8885701952232995e-50, -7.801382953409856e-67, -1.1759240463442418e-82, 2.8738690232659206e-99,
    8.19464311186421e-51, 1.593753641098964e-66, 1.459625439463389e-82, 2.8738690232659206e-99,
    2.8491136916798196e-51, 4.0680767287898916e-67, 1.4185069655957361e-83, -7.836906288373592e-100,
    1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142808e-99,
    1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142808e-99,
    1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142808e-99,
    1.7634898158762433e-52, 3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142808e-99,
    9.301187206862133e-54, 1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102,
    9.301187206862133e-54, 1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102,
    9.301187206862133e-54, 1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102,
    9.301187206862133e-54, 1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102,
    9.301187206862133e-54, 1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102,
    4.080943632463315e-54, -4.587677453735884e-71, -2.885950013894237e-87, -5.656740291129719e-103,
    1.470821845263905e-54, -4.587677453735884e-71, -2.885950013894237e-87, -5.656740291129719e-103,
    1.657609516642e-55, 2.656865809325485e-71, 5.157108719649557e-87, 3.272848703263054e-103,
    1.657609516642e-55, 2.656865809325485e-71, 5.157108719649557e-87, 3.272848703263054e-103,
    1.657609516642e-55, 2.656865809325485e-71, 5.157108719649557e-87, 3.272848703263054e-103,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    2.628339964236902e-57, 5.3358074162805516e-73, 4.5242184730639744e-90, 1.145584788913073e-105,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    7.939290642497892e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    3.9565608646667614e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    1.965195975751196e-59, 2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098634e-107,
    9.695135312934136e-60, 7.636864529483119e-76, 1.0603435429602168e-91, 1.0451839188820146e-108,
    4.716723090645223e-60, 7.636864529483119e-76, 1.0603435429602168e-91, 1.0451839188820146e-108,
    2.2275169795007668e-60, 2.1097166542226746e-76, 4.46706859798001e-92, 1.0451839188820146e-108,
    9.829139239285388e-61, -6.538572834075473e-77, -1.3520652573660834e-93, -2.322040331204306e-109,
    3.6061239614242446e-61, 7.279296854075637e-77, 1.398885182168931e-92, 1.0451839188820146e-108,
    4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110,
    4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110,
    4.946163224936745e-62, 3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110,
    1.0567786762735316e-62, -6.14464177546393e-79, -1.5355611056488082e-94, -1.9306041120023064e-110,
    1.0567786762735316e-62, -6.14464177546393e-79, -1.5355611056488082e-94, -1.9306041120023064e-110,
    8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95, 6.531456300151436e-112,
    8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95, 6.531456300151436e-112,
    8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95, 6.531456300151436e-112,
    8.443253910772809e-64, 1.95176624493711e-79, 2.6220261455299576e-95, 6.531456300151436e-112,
    2.36609055348654e-64, -7.233576016315027e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    2.36609055348654e-64, -7.233576016315027e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    8.467997141649721e-65, -7.233576016315027e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    8.715429450418812e-66, 1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115,
    3.9676455775389136e-66, 1.459625439463389e-82, 2.8738690232659206e-99, 1.8395411057335784e-115,
    1.593753641098964e-66, 1.459625439463389e-82, 2.8738690232659206e-99, 1.8395411057335784e-115,
    4.0680767287898916e-67, 1.4185069655957361e-83, -7.836906288373592e-100, -1.908123641189411e-116,
    4.0680767287898916e-67, 1.4185069655957361e-83, -7.836906288373592e-100, -1.908123641189411e-116,
    1.1007118082399545e-67, 1.4185069655957361e-83, -7.836906288373592e-100, -1.908123641189411e-116,
    1.1007118082399545e-67, 1.4185069655957361e-83, -7.836906288373592e-100, -1.908123641189411e-116,
    3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142806e-99, 1.8395411057335784e-115,
    3.588705781024703e-68, 5.948977512808513e-84, 1.0450891972142806e-99, 1.8395411057335784e-115,
    1.7341027056809927e-68, 1.830931441234091e-84, 1.3069928418846076e-100, 3.1677600334418877e-116,
    8.068011680091376e-69, -2.2809159455312046e-85, -4.0748824503880445e-101, -6.391527225315864e-117,
    3.431503991732099e-69, -2.2809159455312046e-85, -4.0748824503880445e-101, -6.391527225315864e-117,
    1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119,
    1.1132501475524603e-69, 2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119,
    5.336866865075507e-70, 2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119,
    2.4390495598509592e-70, 2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119,
    9.901409072386856e-71, -2.885950013894237e-87, -5.656740291129719e-103, -4.6672632026740766e-119,
    2.656865809325485e-71, 5.157108719649557e-87, 3.2728487032630533e-103, 5.246572099340178e-119,
    2.656865809325485e-71, 5.157108719649557e-87, 3.2728487032630533e-103, 5.246572099340178e-119,
    8.457299935601427e-72, 1.1355793528776598e-87, 3.2728487032630533e-103, 5.246572099340178e-119,
    8.457299935601427e-72, 1.1355793528776598e-87, 3.2728487032630533e-103, 5.246572099340178e-119,
    3.929460396188072e-72, 1.3019701118468578e-88, -7.57471696342362e-105, -2.015290485489473e-121,
    1.665540626481394e-72, 1.3019701118468578e-88, -7.57471696342362e-105, -2.015290485489473e-121,
    5.3358074162805516e-73, 4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598455e-121,
    5.3358074162805516e-73, 4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598455e-121,
    2.505907704147204e-73, 4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598455e-121,
    1.0909578480805302e-73, 4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598455e-121,
    3.834829200471933e-74, 4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598455e-121,
    2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122,
    2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122,
    2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122,
    2.974545603052489e-75, 5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122,
    7.636864529483119e-76, 1.0603435429602168e-91, 1.0451839188820146e-108, 4.238608139320524e-125,
    7.636864529483119e-76, 1.0603435429602168e-91, 1.0451839188820146e-108, 4.238608139320524e-125,
    2.1097166542226746e-76, 4.46706859798001e-92, 1.0451839188820146e-108, 4.238608139320524e-125,
    2.1097166542226746e-76, 4.46706859798001e-92, 1.0451839188820146e-108, 4.238608139320524e-125,
    7.279296854075637e-77, 1.398885182168931e-92, 1.0451839188820146e-108, 4.238608139320524e-125,
    3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251473e-126,
    3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251473e-126,
    3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251473e-126,
    3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251473e-126,
    3.7036201000008286e-78, 5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251473e-126,
    1.544577961227218e-78, 8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251473e-126,
    4.650568918404123e-79, 8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251473e-126,
    4.650568918404123e-79, 8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251473e-126,
    1.95176624493711e-79, 2.6220261455299576e-95, 6.531456300151435e-112, 9.903932374657367e-128,
    6.0236490820360325e-80, -3.7424672147304926e-96, -1.7848715123644835e-112, 6.709537568716315e-129,
    6.0236490820360325e-80, -3.7424672147304926e-96, -1.7848715123644835e-112, 6.709537568716315e-129,
    2.6501457402022643e-80, 3.748214952777024e-96, 6.531456300151435e-112, 9.903932374657367e-128,
    9.63394069285381e-81, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.2001823382693912e-81, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.459625439463389e-82, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.459625439463389e-82, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.459625439463389e-82, 2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.4185069655957361e-83, -7.836906288373592e-100, -1.9081236411894108e-116, -2.1796760241698337e-132,
    1.4185069655957361e-83, -7.836906288373592e-100, -1.9081236411894108e-116, -2.1796760241698337e-132,
    1.4185069655957361e-83, -7.836906288373592e-100, -1.9081236411894108e-116, -2.1796760241698337e-132,
    1.4185069655957361e-83, -7.836906288373592e-100, -1.9081236411894108e-116, -2.1796760241698337e-132,
    5.948977512808513e-84, 1.0450891972142806e-99, 1.8395411057335784e-115, -7.815038950064448e-132,
    1.830931441234091e-84, 1.3069928418846076e-100, 3.167760033441887e-116, 3.45568690172478e-132,
    1.830931441234091e-84, 1.3069928418846076e-100, 3.167760033441887e-116, 3.45568690172478e-132,
    8.014199233404852e-85, 1.3069928418846076e-100, 3.167760033441887e-116, 3.45568690172478e-132,
    2.866641643936824e-85, 1.6400545060233297e-101, -4.6672632026740766e-119, -3.7551767152601165e-136,
    2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136,
    2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136,
    2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136,
    2.928628492028094e-86, 2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136,
    1.320016745319335e-86, 2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136,
    5.157108719649557e-87, 3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136,
    1.1355793528776598e-87, 3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136,
    1.1355793528776598e-87, 3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136,
    1.3019701118468578e-88, -7.57471696342362e-105, -2.0152904854894726e-121, -3.156241481857668e-137,
    1.3019701118468578e-88, -7.57471696342362e-105, -2.0152904854894726e-121, -3.156241481857668e-137,
    1.3019701118468578e-88, -7.57471696342362e-105, -2.0152904854894726e-121, -3.156241481857668e-137,
    4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598453e-121, 1.1431992269852683e-137,
    4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598453e-121, 1.1431992269852683e-137,
    4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598453e-121, 1.1431992269852683e-137,
    4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598453e-121, 1.1431992269852683e-137,
    4.5242184730639744e-90, 1.1455847889130727e-105, 1.8573014293598453e-121, 1.1431992269852683e-137,
    5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122, 6.833904977453416e-139,
    5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122, 6.833904977453416e-139,
    5.969437008257943e-91, 5.554706987098633e-107, 1.6304246661326865e-122, 6.833904977453416e-139,
    1.0603435429602168e-91, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    1.0603435429602168e-91, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    1.0603435429602168e-91, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    4.46706859798001e-92, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    1.398885182168931e-92, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    1.398885182168931e-92, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    6.318393282161613e-93, 1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591188e-141,
    2.483164012397765e-93, 1.9359195088038448e-109, -4.8867691298577234e-126, -2.0587960670007823e-142,
    5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251471e-126, 1.2214168761472102e-142,
    5.655493775158408e-94, -1.9306041120023064e-110, 1.0223371855251471e-126, 1.2214168761472102e-142,
    8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251471e-126, 1.2214168761472102e-142,
    8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251471e-126, 1.2214168761472102e-142,
    8.614571879535971e-95, 7.306207880027878e-111, 1.0223371855251471e-126, 1.2214168761472102e-142,
    2.6220261455299576e-95, 6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286899e-145,
    2.6220261455299576e-95, 6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286899e-145,
    1.1238897120284541e-95, 6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286899e-145,
    3.748214952777024e-96, 6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286899e-145,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    2.8738690232659206e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    1.0450891972142806e-99, 1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148,
    1.3069928418846076e-100, 3.167760033441887e-116, 3.4556869017247795e-132, 8.544872724906998e-148,
    1.3069928418846076e-100, 3.167760033441887e-116, 3.4556869017247795e-132, 8.544872724906998e-148,
    1.3069928418846076e-100, 3.167760033441887e-116, 3.4556869017247795e-132, 8.544872724906998e-148,
    1.6400545060233297e-101, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    1.6400545060233297e-101, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    1.6400545060233297e-101, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    2.11320266920486e-102, -4.6672632026740766e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    3.2728487032630533e-103, 5.246572099340178e-119, -3.7551767152601165e-136, 2.1571619860435653e-152,
    1.0404514546648604e-103, 2.896544483330507e-120, 3.1239284188885824e-136, 2.1571619860435653e-152,
    1.0404514546648604e-103, 2.896544483330507e-120, 3.1239284188885824e-136, 2.1571619860435653e-152,
    4.823521425153121e-104, 2.896544483330507e-120, 3.1239284188885824e-136, 2.1571619860435653e-152,
    2.0330248644053794e-104, 2.896544483330507e-120, 3.1239284188885824e-136, 2.1571619860435653e-152,
    6.377765840315089e-105, -2.0152904854894726e-121, -3.1562414818576677e-137, -7.068408547373139e-153,
    6.377765840315089e-105, -2.0152904854894726e-121, -3.1562414818576677e-137, -7.068408547373139e-153,
    2.889645139380411e-105, 5.729893344209164e-121, -3.1562414818576677e-137, -7.068408547373139e-153,
    1.1455847889130727e-105, 1.8573014293598453e-121, 1.143199226985268e-137, 2.478267588563126e-153,
    2.7355461367940367e-106, -7.899452806481371e-123, -2.003759945281494e-138, 9.159855457905955e-155,
    2.7355461367940367e-106, -7.899452806481371e-123, -2.003759945281494e-138, 9.159855457905955e-155,
    5.554706987098633e-107, 1.6304246661326865e-122, 6.833904977453415e-139, 9.159855457905955e-155,
    5.554706987098633e-107, 1.6304246661326865e-122, 6.833904977453415e-139, 9.159855457905955e-155,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.0451839188820146e-108, 4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157,
    1.9359195088038448e-109, -4.8867691298577234e-126, -2.058796067000782e-142, -2.832666947424148e-158,
    1.9359195088038448e-109, -4.8867691298577234e-126, -2.058796067000782e-142, -2.832666947424148e-158,
    1.9359195088038448e-109, -4.8867691298577234e-126, -2.058796067000782e-142, -2.832666947424148e-158,
    8.714295488018071e-110, -4.8867691298577234e-126, -2.058796067000782e-142, -2.832666947424148e-158,
    3.3918456880078814e-110, 6.931443500908017e-126, 1.1062055705591187e-141, 1.1734404793201256e-157,
    7.306207880027878e-111, 1.0223371855251471e-126, 1.2214168761472102e-142, 8.091009877322031e-159,
    7.306207880027878e-111, 1.0223371855251471e-126, 1.2214168761472102e-142, 8.091009877322031e-159,
    6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286897e-145, -1.5987060076657616e-160,
    6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286897e-145, -1.5987060076657616e-160,
    6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286897e-145, -1.5987060076657616e-160,
    6.531456300151435e-112, 9.903932374657367e-128, -8.662977533286897e-145, -1.5987060076657616e-160,
    2.373292393893476e-112, 6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160,
    2.942104407644963e-113, 6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160,
    2.942104407644963e-113, 6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160,
    2.942104407644963e-113, 6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160,
    3.432519662337388e-114, 9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161,
    3.432519662337388e-114, 9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161,
    3.432519662337388e-114, 9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161,
    1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148, 2.9106774506606946e-164,
    1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148, 2.9106774506606946e-164,
    1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148, 2.9106774506606946e-164,
    1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148, 2.9106774506606946e-164,
    1.8395411057335784e-115, -7.815038950064448e-132, -3.9681466199873824e-148, 2.9106774506606946e-164,
    8.243643708073184e-116, 1.472641275351401e-131, -3.9681466199873824e-148, 2.9106774506606946e-164,
    3.167760033441887e-116, 3.4556869017247795e-132, 8.544872724906997e-148, 1.680291963494243e-163,
    6.298181961262382e-117, 6.380054387774732e-133, 7.2423563434801055e-149, 1.174147177625478e-164,
    6.298181961262382e-117, 6.380054387774732e-133, 7.2423563434801055e-149, 1.174147177625478e-164,
    6.298181961262382e-117, 6.380054387774732e-133, 7.2423563434801055e-149, 1.174147177625478e-164,
    3.125754664617821e-117, -6.6414926959353515e-134, -5.782807470788812e-150, -1.2825052715093464e-165,
    1.53954101629554e-117, -6.6414926959353515e-134, -5.782807470788812e-150, -1.2825052715093464e-165,
    7.464341921343995e-118, 1.0969016447485318e-133, -5.782807470788812e-150, -1.2825052715093464e-165,
    3.498807800538294e-118, 2.1637618757749826e-134, -8.949092891894456e-151, -1.9717385086233606e-166,
    1.516040740135443e-118, 2.1637618757749826e-134, -8.949092891894456e-151, -1.9717385086233606e-166,
    5.246572099340178e-119, -3.7551767152601165e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    2.896544483330507e-120, 3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    2.896544483330507e-120, 3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    2.896544483330507e-120, 3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    2.896544483330507e-120, 3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    2.896544483330507e-120, 3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168,
    1.34750771739078e-120, -3.1562414818576677e-137, -7.068408547373139e-153, -3.35732838751615e-170,
    5.729893344209164e-121, -3.1562414818576677e-137, -7.068408547373139e-153, -3.35732838751615e-170,
    1.8573014293598453e-121, 1.143199226985268e-137, 2.478267588563126e-153, -3.35732838751615e-170,
    1.8573014293598453e-121, 1.143199226985268e-137, 2.478267588563126e-153, -3.35732838751615e-170,
    8.891534506475157e-122, 1.143199226985268e-137, 2.478267588563126e-153, -3.35732838751615e-170,
    4.0507946129135104e-122, 6.833904977453415e-139, 9.159855457905955e-155, -4.5159745404911826e-172,
    1.6304246661326865e-122, 6.833904977453415e-139, 9.159855457905955e-155, -4.5159745404911826e-172,
    4.202396927422746e-123, 6.833904977453415e-139, 9.159855457905955e-155, -4.5159745404911826e-172,
    4.202396927422746e-123, 6.833904977453415e-139, 9.159855457905955e-155, -4.5159745404911826e-172,
    1.1769344939467164e-123, 1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106437e-172,
    1.1769344939467164e-123, 1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106437e-172,
    4.20568885577709e-124, 1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106437e-172,
    4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    4.238608139320524e-125, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    1.874965613167376e-125, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    6.931443500908017e-126, 1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174,
    1.0223371855251471e-126, 1.2214168761472102e-142, 8.09100987732203e-159, 1.2381024895275845e-174,
    1.0223371855251471e-126, 1.2214168761472102e-142, 8.09100987732203e-159, 1.2381024895275845e-174,
    1.0223371855251471e-126, 1.2214168761472102e-142, 8.09100987732203e-159, 1.2381024895275845e-174,
    2.8369889610228835e-127, 4.013636403602122e-143, -1.0134099605688459e-159, -2.5389576707476507e-176,
    2.8369889610228835e-127, 4.013636403602122e-143, -1.0134099605688459e-159, -2.5389576707476507e-176,
    9.903932374657367e-128, -8.662977533286897e-145, -1.5987060076657613e-160, -2.5389576707476507e-176,
    6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160, 6.197724948400015e-177,
    6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160, 6.197724948400015e-177,
    6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160, 6.197724948400015e-177,
    6.709537568716314e-129, 1.6963686085056792e-144, 1.2464251916751376e-160, 6.197724948400015e-177,
    9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161, -1.6991004655691156e-177,
    9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161, -1.6991004655691156e-177,
    9.389259326002306e-130, 9.470213235919854e-146, 1.7950099192230046e-161, -1.6991004655691156e-177,
    2.175994780857201e-130, 1.4618808551874519e-146, 1.6802919634942426e-163, 2.8330093736631818e-179,
    2.175994780857201e-130, 1.4618808551874519e-146, 1.6802919634942426e-163, 2.8330093736631818e-179,
    3.726786445709246e-131, 4.608393075959014e-147, 1.6802919634942426e-163, 2.8330093736631818e-179,
    3.726786445709246e-131, 4.608393075959014e-147, 1.6802919634942426e-163, 2.8330093736631818e-179,
    3.726786445709246e-131, 4.608393075959014e-147, 1.6802919634942426e-163, 2.8330093736631818e-179,
    1.472641275351401e-131, -3.9681466199873824e-148, 2.9106774506606942e-164, 5.19486303164413e-180,
    3.4556869017247795e-132, 8.544872724906997e-148, 1.6802919634942426e-163, 2.8330093736631818e-179,
    3.4556869017247795e-132, 8.544872724906997e-148, 1.6802919634942426e-163, 2.8330093736631818e-179,
    6.380054387774732e-133, 7.2423563434801055e-149, 1.1741471776254778e-164, 1.3389912474795153e-180,
    6.380054387774732e-133, 7.2423563434801055e-149, 1.1741471776254778e-164, 1.3389912474795153e-180,
    6.380054387774732e-133, 7.2423563434801055e-149, 1.1741471776254778e-164, 1.3389912474795153e-180,
    2.8579525590905987e-133, -5.782807470788812e-150, -1.2825052715093464e-165, -1.069606715822153e-181,
    1.0969016447485318e-133, -5.782807470788812e-150, -1.2825052715093464e-165, -1.069606715822153e-181,
    2.1637618757749826e-134, -8.949092891894456e-151, -1.9717385086233606e-166, 1.3535321672928907e-182,
    2.1637618757749826e-134, -8.949092891894456e-151, -1.9717385086233606e-166, 1.3535321672928907e-182,
    2.1637618757749826e-134, -8.949092891894456e-151, -1.9717385086233606e-166, 1.3535321672928907e-182,
    1.0631050543111905e-134, 1.5490398016102377e-150, 3.454918594611692e-166, 1.3535321672928907e-182,
    5.127766435792947e-135, 3.2706525621039605e-151, 7.415900429941656e-167, 1.3535321672928907e-182,
    2.3761243821334676e-135, 3.2706525621039605e-151, 7.415900429941656e-167, 1.3535321672928907e-182,
    1.0003033553037281e-135, 2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184,
    3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184,
    3.1239284188885824e-136, 2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184,
    1.4041521353514077e-136, 2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184,
    5.442639935828205e-137, 2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186,
    1.143199226985268e-137, 2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186,
    1.143199226985268e-137, 2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186,
    6.833904977453415e-139, 9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732858e-188,
    6.833904977453415e-139, 9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732858e-188,
    6.833904977453415e-139, 9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732858e-188,
    6.833904977453415e-139, 9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732858e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1602886988632692e-140, 3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188,
    1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191,
    1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191,
    1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191,
    1.1062055705591187e-141, 1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191,
    4.501629819295203e-142, -2.832666947424148e-158, 1.2381024895275845e-174, -8.478952028263975e-191,
    1.2214168761472102e-142, 8.09100987732203e-159, 1.2381024895275845e-174, -8.478952028263975e-191,
    1.2214168761472102e-142, 8.09100987732203e-159, 1.2381024895275845e-174, -8.478952028263975e-191,
    4.013636403602122e-143, -1.0134099605688459e-159, -2.5389576707476507e-176, -6.2404128071707655e-193,
    4.013636403602122e-143, -1.0134099605688459e-159, -2.5389576707476507e-176, -6.2404128071707655e-193,
    1.9635033141346265e-143, -1.0134099605688459e-159, -2.5389576707476507e-176, -6.2404128071707655e-193,
    9.384367694008786e-144, 1.2626949989038732e-159, 2.2730883653953565e-175, 2.7431118386590484e-191,
    4.2590349703400484e-144, 1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896459e-192,
    1.6963686085056792e-144, 1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896459e-192,
    4.150354275884947e-145, -1.7614040799531194e-161, -1.6991004655691153e-177, -1.8567941091539592e-193,
    4.150354275884947e-145, -1.7614040799531194e-161, -1.6991004655691153e-177, -1.8567941091539592e-193,
    9.470213235919854e-146, 1.7950099192230046e-161, -1.6991004655691153e-177, -1.8567941091539592e-193,
    9.470213235919854e-146, 1.7950099192230046e-161, -1.6991004655691153e-177, -1.8567941091539592e-193,
    1.4618808551874519e-146, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    1.4618808551874519e-146, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    1.4618808551874519e-146, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    4.608393075959014e-147, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    4.608393075959014e-147, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    2.1057892069801378e-147, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    8.544872724906997e-148, 1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196,
    2.288363052459808e-148, 2.9106774506606942e-164, 5.194863031644129e-180, 9.668539611009103e-196,
    2.288363052459808e-148, 2.9106774506606942e-164, 5.194863031644129e-180, 9.668539611009103e-196,
    7.2423563434801055e-149, 1.1741471776254778e-164, 1.338991247479515e-180, 1.1067843414450287e-196,
    7.2423563434801055e-149, 1.1741471776254778e-164, 1.338991247479515e-180, 1.1067843414450287e-196,
    3.3320377982006124e-149, 3.058820411078695e-165, 3.750233014383615e-181, 3.6564932749519465e-198,
    1.3768785255608654e-149, 3.058820411078695e-165, 3.750233014383615e-181, 3.6564932749519465e-198,
    3.992988892409922e-150, -1.9717385086233606e-166, 1.3535321672928907e-182, 3.120576227784803e-199,
    3.992988892409922e-150, -1.9717385086233606e-166, 1.3535321672928907e-182, 3.120576227784803e-199,
    1.5490398016102377e-150, 3.454918594611692e-166, 1.3535321672928907e-182, 3.120576227784803e-199,
    3.2706525621039605e-151, 7.415900429941656e-167, 1.3535321672928907e-182, 3.120576227784803e-199,
    3.2706525621039605e-151, 7.415900429941656e-167, 1.3535321672928907e-182, 3.120576227784803e-199,
    2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201,
    2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201,
    2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201,
    2.157161986043565e-152, 6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201,
    2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186, 1.4980560800565463e-202,
    2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186, 1.4980560800565463e-202,
    2.478267588563126e-153, -3.35732838751615e-170, 3.056805407829549e-186, 1.4980560800565463e-202,
    9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    9.159855457905955e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    1.7015147267057481e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    1.7015147267057481e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    1.7015147267057481e-155, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    7.692221353057223e-156, -4.515974540491182e-172, -4.587081009732857e-188, -3.290506443204007e-204,
    3.0307583960570927e-156, 5.834552466106436e-172, 6.904312389996319e-188, -3.290506443204007e-204,
    7.000269175570286e-157, 6.592889628076269e-173, 1.1586156901317305e-188, -1.010040588527853e-205,
    7.000269175570286e-157, 6.592889628076269e-173, 1.1586156901317305e-188, -1.010040588527853e-205,
    1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    1.1734404793201256e-157, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    4.450868922888554e-158, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    8.09100987732203e-159, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    8.09100987732203e-159, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    8.09100987732203e-159, 1.2381024895275845e-174, -8.478952028263975e-191, -1.3321093418096262e-207,
    3.5387999583765926e-159, 2.2730883653953565e-175, 2.7431118386590484e-191, -1.3321093418096262e-207,
    1.2626949989038732e-159, 2.2730883653953565e-175, 2.7431118386590484e-191, -1.3321093418096262e-207,
    1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208,
    1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208,
    1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208,
    1.2464251916751376e-160, 6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208,
    5.351423918399128e-161, 6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208,
    1.7950099192230046e-161, -1.6991004655691153e-177, -1.856794109153959e-193, -1.807485118641164e-209,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    1.6802919634942426e-163, 2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212,
    2.9106774506606942e-164, 5.194863031644129e-180, 9.668539611009101e-196, 1.7562785002189358e-211,
    2.9106774506606942e-164, 5.194863031644129e-180, 9.668539611009101e-196, 1.7562785002189358e-211,
    2.9106774506606942e-164, 5.194863031644129e-180, 9.668539611009101e-196, 1.7562785002189358e-211,
    1.1741471776254778e-164, 1.338991247479515e-180, 1.1067843414450284e-196, 3.3045982549756584e-212,
    3.058820411078695e-165, 3.750233014383615e-181, 3.6564932749519465e-198, 3.7097125405852507e-214,
    3.058820411078695e-165, 3.750233014383615e-181, 3.6564932749519465e-198, 3.7097125405852507e-214,
    8.881575697846743e-166, 1.340313149280731e-181, 3.6564932749519465e-198, 3.7097125405852507e-214,
    8.881575697846743e-166, 1.340313149280731e-181, 3.6564932749519465e-198, 3.7097125405852507e-214,
    3.454918594611692e-166, 1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217,
    7.415900429941656e-167, 1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217,
    7.415900429941656e-167, 1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217,
    6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    6.325790508978415e-168, 3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    2.086214647076031e-168, -1.1461506300539721e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    2.086214647076031e-168, -1.1461506300539721e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    1.0263206816004346e-168, 1.2072867382105631e-184, -1.4832196127821709e-201, 2.691195648411891e-218,
    4.963736988626366e-169, 3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    2.3140020749373754e-169, 3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    9.891346180928802e-170, 3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    3.267008896706326e-170, 3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    3.267008896706326e-170, 3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    1.6109245756507073e-170, -6.204404800837873e-187, -5.432254459282356e-203, 4.249178985216114e-219,
    7.828824151228976e-171, 1.2181824638728806e-186, 1.498056080056546e-202, 2.691195648411891e-218,
    3.688613348589929e-171, 2.9887099189454666e-187, 4.7741531706415535e-203, 4.249178985216114e-219,
    1.6185079472704052e-171, 2.9887099189454666e-187, 4.7741531706415535e-203, 4.249178985216114e-219,
    5.834552466106436e-172, 6.904312389996319e-188, -3.290506443204007e-204, -9.179582816019008e-224,
    6.592889628076269e-173, 1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019008e-224,
    6.592889628076269e-173, 1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019008e-224,
    6.592889628076269e-173, 1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.2381024895275845e-174, -8.478952028263975e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    2.2730883653953565e-175, 2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    2.2730883653953565e-175, 2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    2.2730883653953565e-175, 2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019008e-224,
    1.0095962991602958e-175, -6.2404128071707655e-193, 3.0593092910744445e-209, 5.462261615908717e-225,
    3.778502660427654e-176, -6.2404128071707655e-193, 3.0593092910744445e-209, 5.462261615908717e-225,
    6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208, -5.344192803657816e-225,
    6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208, -5.344192803657816e-225,
    6.197724948400014e-177, 1.1294061984896457e-192, 2.2526486929936882e-208, -5.344192803657816e-225,
    2.2493122414154496e-177, 2.5268245888628467e-193, 3.0593092910744445e-209, 5.462261615908717e-225,
    2.751058879231671e-178, 3.3501523985444387e-194, 6.259120862166405e-210, 5.90344061254505e-227,
    2.751058879231671e-178, 3.3501523985444387e-194, 6.259120862166405e-210, 5.90344061254505e-227,
    2.751058879231671e-178, 3.3501523985444387e-194, 6.259120862166405e-210, 5.90344061254505e-227,
    2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212, 9.919263328568164e-229,
    2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212, 9.919263328568164e-229,
    2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212, 9.919263328568164e-229,
    2.8330093736631818e-179, -7.454970928119045e-196, -1.4481306607622412e-212, 9.919263328568164e-229,
    1.290660659997336e-179, -7.454970928119045e-196, -1.4481306607622412e-212, 9.919263328568164e-229,
    5.194863031644129e-180, 9.668539611009101e-196, 1.7562785002189355e-211, 1.6821693549018732e-227,
    1.338991247479515e-180, 1.1067843414450284e-196, 3.304598254975658e-212, 6.268515404910788e-228,
    1.338991247479515e-180, 1.1067843414450284e-196, 3.304598254975658e-212, 6.268515404910788e-228,
    3.750233014383615e-181, 3.6564932749519465e-198, 3.7097125405852507e-214, 2.5658818466966882e-231,
    3.750233014383615e-181, 3.6564932749519465e-198, 3.7097125405852507e-214, 2.5658818466966882e-231,
    1.340313149280731e-181, 3.6564932749519465e-198, 3.7097125405852507e-214, 2.5658818466966882e-231,
    1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    1.3535321672928907e-182, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    6.004322094482394e-183, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    2.2388223052591377e-183, 3.120576227784803e-199, -3.356924834983258e-217, -1.0577661142165147e-233,
    3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.5607241064750984e-184, -1.4832196127821709e-201, 2.691195648411891e-218, -5.1336618966962585e-235,
    1.2072867382105631e-184, -1.4832196127821709e-201, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    3.056805407829549e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    1.2181824638728806e-186, 1.498056080056546e-202, 2.691195648411891e-218, -5.1336618966962585e-235,
    2.9887099189454666e-187, 4.7741531706415535e-203, 4.249178985216113e-219, 7.446706793923142e-235,
    2.9887099189454666e-187, 4.7741531706415535e-203, 4.249178985216113e-219, 7.446706793923142e-235,
    6.904312389996319e-188, -3.290506443204007e-204, -9.179582816019006e-224, -2.3569545504732004e-239,
    6.904312389996319e-188, -3.290506443204007e-204, -9.179582816019006e-224, -2.3569545504732004e-239,
    1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019006e-224, -2.3569545504732004e-239,
    1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019006e-224, -2.3569545504732004e-239,
    1.1586156901317305e-188, -1.010040588527853e-205, -9.179582816019006e-224, -2.3569545504732004e-239,
    4.40403602648657e-189, -1.010040588527853e-205, -9.179582816019006e-224, -2.3569545504732004e-239,
    8.12975589071202e-190, 9.833984016916605e-206, -9.179582816019006e-224, -2.3569545504732004e-239,
    8.12975589071202e-190, 9.833984016916605e-206, -9.179582816019006e-224, -2.3569545504732004e-239,
    8.12975589071202e-190, 9.833984016916605e-206, -9.179582816019006e-224, -2.3569545504732004e-239,
    3.640930343942812e-190, -1.332109341809626e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    1.3965175705582072e-190, -1.332109341809626e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    2.7431118386590484e-191, -1.332109341809626e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    1.3403538552936701e-191, 1.782639080408364e-207, -9.179582816019006e-224, -2.3569545504732004e-239,
    6.389748636109813e-192, 2.2526486929936882e-208, -5.3441928036578156e-225, -7.741539335184153e-241,
    2.882853677696368e-192, 2.2526486929936882e-208, -5.3441928036578156e-225, -7.741539335184153e-241,
    1.1294061984896457e-192, 2.2526486929936882e-208, -5.3441928036578156e-225, -7.741539335184153e-241,
    2.5268245888628467e-193, 3.0593092910744445e-209, 5.462261615908717e-225, 4.256035175980895e-241,
    2.5268245888628467e-193, 3.0593092910744445e-209, 5.462261615908717e-225, 4.256035175980895e-241,
    3.3501523985444387e-194, 6.259120862166405e-210, 5.903440612545049e-227, 1.3186893776791013e-242,
    3.3501523985444387e-194, 6.259120862166405e-210, 5.903440612545049e-227, 1.3186893776791013e-242,
    3.3501523985444387e-194, 6.259120862166405e-210, 5.903440612545049e-227, 1.3186893776791013e-242,
    6.103907122839355e-195, 1.7562785002189355e-211, 1.6821693549018732e-227, -8.727638534805282e-244,
    6.103907122839355e-195, 1.7562785002189355e-211, 1.6821693549018732e-227, -8.727638534805282e-244,
    6.103907122839355e-195, 1.7562785002189355e-211, 1.6821693549018732e-227, -8.727638534805282e-244,
    2.679205015013725e-195, 1.7562785002189355e-211, 1.6821693549018732e-227, -8.727638534805282e-244,
    9.668539611009101e-196, 1.7562785002189355e-211, 1.6821693549018732e-227, -8.727638534805282e-244,
    2.0416567491425607e-177, 6.095907827596314e-193, 1.1563369939649508e-208, 2.7126166236326293e-224,
    2.0416567491425607e-177, 6.095907827596314e-193, 1.1563369939649508e-208, 2.7126166236326293e-224,
    2.0416567491425607e-177, 6.095907827596314e-193, 1.1563369939649508e-208, 2.7126166236326293e-224,
    6.745039565027865e-179, 6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228,
    6.745039565027865e-179, 6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228,
    6.745039565027865e-179, 6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228,
    6.745039565027865e-179, 6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228,
    6.745039565027865e-179, 6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228,
    5.756447103644823e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    5.756447103644823e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    5.756447103644823e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    5.756447103644823e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    1.900575319480208e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    1.900575319480208e-180, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    9.366073734390544e-181, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    4.5462340041847754e-181, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    2.1363141390818913e-181, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    9.313542065304493e-182, -6.192433330561583e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    3.288742402547281e-182, 7.185309278132283e-198, -1.951234079879427e-214, -3.6162764918921697e-230,
    2.7634257116867652e-183, 4.964379737853498e-199, -9.469934716931024e-216, -9.23318091777491e-233,
    2.7634257116867652e-183, 4.964379737853498e-199, -9.469934716931024e-216, -9.23318091777491e-233,
    2.7634257116867652e-183, 4.964379737853498e-199, -9.469934716931024e-216, -9.23318091777491e-233,
    2.7634257116867652e-183, 4.964379737853498e-199, -9.469934716931024e-216, -9.23318091777491e-233,
    8.806758170751374e-184, 7.83835172636665e-200, 1.3736749441945438e-215, -9.23318091777491e-233,
    8.806758170751374e-184, 7.83835172636665e-200, 1.3736749441945438e-215, -9.23318091777491e-233,
    4.0998834342223037e-184, 7.83835172636665e-200, 1.3736749441945438e-215, -9.23318091777491e-233,
    1.746446065957769e-184, 2.61267101984561e-200, 2.133407362507207e-216, -9.23318091777491e-233,
    5.6972738182550154e-185, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    5.6972738182550154e-185, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    2.7554771079243463e-185, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    1.2845787527590117e-185, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    5.491295751763445e-186, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    1.8140498638501083e-186, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    1.8140498638501083e-186, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    8.947383918717742e-187, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    4.350826558826072e-187, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    2.0525478788802367e-187, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    9.034085389073191e-188, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    3.288388689208603e-188, -1.6933341491052464e-204, -4.347813738594427e-220, -2.335391032923699e-236,
    4.1554033927630885e-189, -9.858295692963604e-206, -1.4280619485269766e-221, 1.2171222696290252e-237,
    4.1554033927630885e-189, -9.858295692963604e-206, -1.4280619485269766e-221, 1.2171222696290252e-237,
    4.1554033927630885e-189, -9.858295692963604e-206, -1.4280619485269766e-221, 1.2171222696290252e-237,
    5.643429553477208e-190, 1.0076094209231528e-205, 7.850999166002496e-222, 1.2171222696290252e-237,
    5.643429553477208e-190, 1.0076094209231528e-205, 7.850999166002496e-222, 1.2171222696290252e-237,
    5.643429553477208e-190, 1.0076094209231528e-205, 7.850999166002496e-222, 1.2171222696290252e-237,
    1.1546040067079995e-190, 1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239,
    1.1546040067079995e-190, 1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    3.239762001569715e-192, 3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436628e-240,
    1.4863145223629928e-192, -7.903807699212924e-209, -1.6099651441939842e-224, -1.8313007053436628e-240,
    6.095907827596314e-193, 1.1563369939649508e-208, 2.7126166236326293e-224, -1.8313007053436628e-240,
    1.712289129579509e-193, 1.8297811202182925e-209, 1.1003018740995689e-226, 5.827891678485165e-243,
    1.712289129579509e-193, 1.8297811202182925e-209, 1.1003018740995689e-226, 5.827891678485165e-243,
    6.163844550753078e-194, -6.0361608463951205e-210, 1.1003018740995689e-226, 5.827891678485165e-243,
    6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    6.843211782320698e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    3.418509674495068e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    1.7061586205822532e-195, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    8.499830936258458e-196, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    4.218953301476421e-196, 4.733216574939105e-212, 4.49840596887746e-228, -3.0299000794643405e-245,
    2.0785144840854028e-196, -1.951234079879427e-214, -3.6162764918921693e-230, -2.838731985519302e-246,
    1.0082950753898935e-196, -1.951234079879427e-214, -3.6162764918921693e-230, -2.838731985519302e-246,
    4.731853710421388e-197, -1.951234079879427e-214, -3.6162764918921693e-230, -2.838731985519302e-246,
    2.056305188682615e-197, -1.951234079879427e-214, -3.6162764918921693e-230, -2.838731985519302e-246,
    7.185309278132283e-198, -1.951234079879427e-214, -3.6162764918921693e-230, -2.838731985519302e-246,
    4.964379737853498e-199, -9.469934716931024e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    4.964379737853498e-199, -9.469934716931024e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    4.964379737853498e-199, -9.469934716931024e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    4.964379737853498e-199, -9.469934716931024e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    7.83835172636665e-200, 1.3736749441945438e-215, -9.233180917774908e-233, -1.4042876247421728e-248,
    7.83835172636665e-200, 1.3736749441945438e-215, -9.233180917774908e-233, -1.4042876247421728e-248,
    7.83835172636665e-200, 1.3736749441945438e-215, -9.233180917774908e-233, -1.4042876247421728e-248,
    2.61267101984561e-200, 2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    2.61267101984561e-200, 2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    1.3062508432153496e-200, 2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421728e-248,
    6.530407549002196e-201, 6.829896025774279e-217, 6.869691006217924e-233, 3.83490292518511e-249,
    3.2643571074265457e-201, -4.221927738746147e-218, -1.7531546052894046e-234, -7.586126882263554e-251,
    1.6313318866387203e-201, -4.221927738746147e-218, -1.7531546052894046e-234, -7.586126882263554e-251,
    8.148192762448075e-202, -4.221927738746147e-218, -1.7531546052894046e-234, -7.586126882263554e-251,
    4.0656297104785107e-202, 4.84318326081497e-218, 8.311140347206115e-234, 1.6001805286092555e-249,
    2.0243481844937293e-202, 3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250,
    1.0037074215013384e-202, 3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250,
    4.9338704000514296e-203, 3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250,
    2.3822684925704523e-203, 3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250,
    1.106467538829964e-203, 2.7343042298126958e-220, 5.527339398713425e-236, 1.1432574793608782e-251,
    4.685670619597196e-204, 2.7343042298126958e-220, 5.527339398713425e-236, 1.1432574793608782e-251,
    1.4961682352459748e-204, -8.067547543908654e-221, -3.697084250144178e-237, -5.703287036248128e-253,
    1.4961682352459748e-204, -8.067547543908654e-221, -3.697084250144178e-237, -5.703287036248128e-253,
    6.9879263915816925e-205, 9.637747377109153e-221, 1.5959741828948633e-236, 2.7031904319843496e-252,
    3.0010484111426664e-205, 7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254,
    1.0076094209231528e-205, 7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    1.0889925813396167e-207, 2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256,
    3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436625e-240, -2.334114532952506e-256,
    3.103054757851195e-208, -1.6099651441939842e-224, -1.8313007053436625e-240, -2.334114532952506e-256,
    1.1563369939649508e-208, 2.7126166236326293e-224, -1.8313007053436625e-240, -2.334114532952506e-256,
    1.8297811202182925e-209, 1.1003018740995689e-226, 5.827891678485165e-243, -3.1174271110208207e-259,
    1.8297811202182925e-209, 1.1003018740995689e-226, 5.827891678485165e-243, -3.1174271110208207e-259,
    1.8297811202182925e-209, 1.1003018740995689e-226, 5.827891678485165e-243, -3.1174271110208207e-259,
    6.130825177893902e-210, 1.1003018740995689e-226, 5.827891678485165e-243, -3.1174271110208207e-259,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    4.733216574939105e-212, 4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    2.3568521170701556e-212, -7.781831031765114e-229, -3.02990007946434e-245, -2.8075477999879274e-261,
    1.1686698881356804e-212, 1.8601114328504744e-228, -3.02990007946434e-245, -2.8075477999879274e-261,
    5.745787736684431e-213, 5.409641648369815e-229, -3.02990007946434e-245, -2.8075477999879274e-261,
    2.7753321643482446e-213, -1.18609469169765e-229, 6.314690950855397e-246, 1.2573885592501532e-261,
    1.2901043781801507e-213, 2.1117734783360818e-229, 4.29283826963542e-245, -2.8075477999879274e-261,
    5.47490485096104e-214, 4.62839393319216e-230, 6.314690950855397e-246, 1.2573885592501532e-261,
    1.7618353855408067e-214, 5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263,
    1.7618353855408067e-214, 5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263,
    8.335680191857482e-215, 5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263,
    3.6943433600821896e-215, 5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263,
    1.3736749441945438e-215, -9.233180917774908e-233, -1.4042876247421726e-248, -9.950597717916486e-265,
    2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421726e-248, -9.950597717916486e-265,
    2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421726e-248, -9.950597717916486e-265,
    2.133407362507207e-216, -9.233180917774908e-233, -1.4042876247421726e-248, -9.950597717916486e-265,
    6.829896025774279e-217, 6.869691006217924e-233, 3.83490292518511e-249, -2.6436684620390283e-267,
    6.829896025774279e-217, 6.869691006217924e-233, 3.83490292518511e-249, -2.6436684620390283e-267,
    3.2038516259498327e-217, -1.1817449557784925e-233, -6.345418679665992e-250, -2.6436684620390283e-267,
    1.3908294260376086e-217, 2.8439730252197154e-233, 3.83490292518511e-249, -2.6436684620390283e-267,
    4.84318326081497e-218, 8.311140347206115e-234, 1.6001805286092555e-249, -2.6436684620390283e-267,
    3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267,
    3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267,
    3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267,
    3.1062776103441183e-219, 7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267,
    2.7343042298126958e-220, 5.527339398713425e-236, 1.143257479360878e-251, 1.2329569415922591e-267,
    2.7343042298126958e-220, 5.527339398713425e-236, 1.143257479360878e-251, 1.2329569415922591e-267,
    2.7343042298126958e-220, 5.527339398713425e-236, 1.143257479360878e-251, 1.2329569415922591e-267,
    2.7343042298126958e-220, 5.527339398713425e-236, 1.143257479360878e-251, 1.2329569415922591e-267,
    9.637747377109153e-221, 1.5959741828948633e-236, 2.703190431984349e-252, 2.638005906844372e-268,
    7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270,
    7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270,
    7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270,
    7.850999166002496e-222, 1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270,
    2.3180945031844315e-222, -1.1429360314275702e-239, 8.321872236608569e-256, -2.0046830753539156e-272,
    2.3180945031844315e-222, -1.1429360314275702e-239, 8.321872236608569e-256, -2.0046830753539156e-272,
    9.348683374799151e-223, -1.1429360314275702e-239, 8.321872236608569e-256, -2.0046830753539156e-272,
    2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256, -2.0046830753539156e-272,
    2.4325525462765698e-223, -1.1429360314275702e-239, 8.321872236608569e-256, -2.0046830753539156e-272,
    7.035198391459242e-224, 7.766758903588375e-240, 8.321872236608569e-256, -2.0046830753539156e-272,
    7.035198391459242e-224, 7.766758903588375e-240, 8.321872236608569e-256, -2.0046830753539156e-272,
    2.7126166236326293e-224, -1.8313007053436625e-240, -2.3341145329525057e-256, -2.0046830753539156e-272,
    5.513257397193223e-225, 5.6821419688934674e-241, 3.2988215943776274e-257, 2.13539773708787e-273,
    5.513257397193223e-225, 5.6821419688934674e-241, 3.2988215943776274e-257, 2.13539773708787e-273,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    1.1003018740995689e-226, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    2.560476225709334e-227, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    2.560476225709334e-227, 5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275,
    4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    4.49840596887746e-228, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    1.8601114328504744e-228, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    5.409641648369815e-229, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    5.409641648369815e-229, -3.02990007946434e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    2.1117734783360818e-229, 4.29283826963542e-245, -2.8075477999879274e-261, -1.47209560223406e-277,
    4.62839393319216e-230, 6.314690950855397e-246, 1.257388559250153e-261, 3.040890337428014e-277,
    4.62839393319216e-230, 6.314690950855397e-246, 1.257388559250153e-261, 3.040890337428014e-277,
    5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263, 8.727909217558082e-280,
    5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263, 8.727909217558082e-280,
    5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263, 8.727909217558082e-280,
    5.060587206499957e-231, 5.938016156212108e-247, -1.2904053011746964e-263, 8.727909217558082e-280,
    2.4841276986611042e-231, 2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282,
    1.1958979447416775e-231, 2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282,
    5.517830677819642e-232, 2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282,
    2.2972562930210755e-232, 2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282,
    6.869691006217924e-233, 3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284,
    6.869691006217924e-233, 3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284,
    2.8439730252197154e-233, 3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284,
    8.311140347206115e-234, 1.6001805286092555e-249, -2.6436684620390283e-267, -4.380702252413014e-284,
    8.311140347206115e-234, 1.6001805286092555e-249, -2.6436684620390283e-267, -4.380702252413014e-284,
    3.2789928709583553e-234, 4.828193303213281e-250, -2.6436684620390283e-267, -4.380702252413014e-284,
    7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267, -4.380702252413014e-284,
    7.629191328344754e-235, 2.034790307493463e-250, -2.6436684620390283e-267, -4.380702252413014e-284,
    1.3390069830350553e-235, -6.026193929640082e-252, -7.053557602233846e-268, -4.380702252413014e-284,
    1.3390069830350553e-235, -6.026193929640082e-252, -7.053557602233846e-268, -4.380702252413014e-284,
    1.3390069830350553e-235, -6.026193929640082e-252, -7.053557602233846e-268, -4.380702252413014e-284,
    5.527339398713425e-236, 1.143257479360878e-251, 1.2329569415922591e-267, -4.380702252413014e-284,
    1.5959741828948633e-236, 2.703190431984349e-252, 2.6380059068443716e-268, 6.379094699982601e-284,
    1.5959741828948633e-236, 2.703190431984349e-252, 2.6380059068443716e-268, 6.379094699982601e-284,
    6.131328789402228e-237, 5.208443415782413e-253, 2.1511502957481757e-269, 3.267089142600674e-285,
    1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270, -9.534740502295604e-287,
    1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270, -9.534740502295604e-287,
    1.2171222696290252e-237, -2.474218102328572e-254, -1.2030990169203138e-270, -9.534740502295604e-287,
    6.0284645465737476e-238, -2.474218102328572e-254, -1.2030990169203138e-270, -9.534740502295604e-287,
    2.9570854717154948e-238, 4.345613430190515e-254, 6.368434974547044e-270, -9.534740502295604e-287,
    1.421395934286369e-238, 9.356976639309714e-255, 2.5826679788133653e-270, -9.534740502295604e-287,
    6.5355116557180595e-239, 9.356976639309714e-255, 2.5826679788133653e-270, -9.534740502295604e-287,
    2.696287812145245e-239, 8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288,
    7.766758903588375e-240, 8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288,
    7.766758903588375e-240, 8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288,
    2.9677290991223565e-240, -2.3341145329525057e-256, -2.0046830753539152e-272, -3.4057806738724186e-288,
    5.6821419688934674e-241, 3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289,
    5.6821419688934674e-241, 3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289,
    5.6821419688934674e-241, 3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289,
    2.6827483411022055e-241, 3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289,
    1.1830515272065749e-241, -3.11742711102082e-259, -5.971862396376279e-275, 6.1155422068568954e-291,
    4.332031202587594e-242, -3.11742711102082e-259, -5.971862396376279e-275, 6.1155422068568954e-291,
    5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275, 6.1155422068568954e-291,
    5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275, 6.1155422068568954e-291,
    5.827891678485165e-243, -3.11742711102082e-259, -5.971862396376279e-275, 6.1155422068568954e-291,
    1.1413391350613183e-243, -5.1586784110844895e-260, -1.9524039360882353e-276, -2.9779654517181717e-292,
    1.1413391350613183e-243, -5.1586784110844895e-260, -1.9524039360882353e-276, -2.9779654517181717e-292,
    1.1413391350613183e-243, -5.1586784110844895e-260, -1.9524039360882353e-276, -2.9779654517181717e-292,
    5.5552006713333736e-244, 7.849117938477369e-260, -1.9524039360882353e-276, -2.9779654517181717e-292,
    2.62610533169347e-244, 1.3452197636964394e-260, 1.6579848156414235e-276, 1.030371268299774e-292,
    1.161557661873518e-244, 1.3452197636964394e-260, 1.6579848156414235e-276, 1.030371268299774e-292,
    4.29283826963542e-245, -2.8075477999879274e-261, -1.47209560223406e-277, 2.8287088295287585e-294,
    6.314690950855397e-246, 1.257388559250153e-261, 3.040890337428014e-277, 2.8287088295287585e-294,
    6.314690950855397e-246, 1.257388559250153e-261, 3.040890337428014e-277, 2.8287088295287585e-294,
    6.314690950855397e-246, 1.257388559250153e-261, 3.040890337428014e-277, 2.8287088295287585e-294,
    1.737979482668048e-246, 2.4115446944063306e-262, 2.2027412513921777e-278, 2.8287088295287585e-294,
    1.737979482668048e-246, 2.4115446944063306e-262, 2.2027412513921777e-278, 2.8287088295287585e-294,
    5.938016156212108e-247, -1.2904053011746964e-263, 8.727909217558081e-280, 8.863489982899093e-296,
    2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815028e-299,
    2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815028e-299,
    2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815028e-299,
    2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815028e-299,
    2.1712682097791944e-248, 2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815028e-299,
    3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    3.83490292518511e-249, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    1.6001805286092555e-249, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    4.828193303213281e-250, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    4.828193303213281e-250, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    2.034790307493463e-250, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    6.380888096335538e-251, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    6.380888096335538e-251, -2.6436684620390283e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    2.889134351685764e-251, 5.1095823452235465e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    1.143257479360878e-251, 1.2329569415922591e-267, -4.380702252413014e-284, -2.7456019707854726e-300,
    2.703190431984349e-252, 2.6380059068443716e-268, 6.379094699982601e-284, -2.7456019707854726e-300,
    2.703190431984349e-252, 2.6380059068443716e-268, 6.379094699982601e-284, -2.7456019707854726e-300,
    5.208443415782413e-253, 2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482777e-301,
    5.208443415782413e-253, 2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482777e-301,
    5.208443415782413e-253, 2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482777e-301,
    2.4805108027747776e-253, 2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482777e-301,
    1.1165444962709601e-253, 2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482777e-301,
    4.345613430190515e-254, 6.368434974547044e-270, -9.534740502295603e-287, -1.5805886663557402e-302,
    9.356976639309714e-255, 2.5826679788133653e-270, -9.534740502295603e-287, -1.5805886663557402e-302,
    9.356976639309714e-255, 2.5826679788133653e-270, -9.534740502295603e-287, -1.5805886663557402e-302,
    8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288, 2.345817794666733e-304,
    8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288, 2.345817794666733e-304,
    8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288, 2.345817794666733e-304,
    8.321872236608569e-256, -2.0046830753539152e-272, -3.4057806738724186e-288, 2.345817794666733e-304,
    2.9938788518280316e-256, -2.0046830753539152e-272, -3.4057806738724186e-288, 2.345817794666733e-304,
    3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306,
    3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306,
    3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306,
    3.2988215943776274e-257, 2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306,
    1.6338236616337095e-257, 2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306,
    8.013246952617507e-258, 2.868786962022845e-274, -1.9537812801257957e-290, 1.0380272777574238e-306,
    3.8507521207577124e-258, 2.868786962022845e-274, -1.9537812801257957e-290, 1.0380272777574238e-306,
    1.769504704827815e-258, 2.868786962022845e-274, -1.9537812801257957e-290, 1.0380272777574238e-306,
    7.288809968628666e-259, 5.5813816091586305e-275, 6.115542206856895e-291, 1.0380272777574238e-306,
    2.0856914288039228e-259, -1.9524039360882353e-276, -2.9779654517181713e-292, -3.0008174326032845e-308,
    2.0856914288039228e-259, -1.9524039360882353e-276, -2.9779654517181713e-292, -3.0008174326032845e-308,
    7.849117938477369e-260, -1.9524039360882353e-276, -2.9779654517181713e-292, -3.0008174326032845e-308,
    1.3452197636964394e-260, 1.6579848156414235e-276, 1.0303712682997738e-292, 1.4493302844111183e-308,
    1.3452197636964394e-260, 1.6579848156414235e-276, 1.0303712682997738e-292, 1.4493302844111183e-308,
    1.3452197636964394e-260, 1.6579848156414235e-276, 1.0303712682997738e-292, 1.4493302844111183e-308,
    5.322324918488234e-261, -1.47209560223406e-277, 2.8287088295287585e-294, -1.08744352342326e-310,
    1.257388559250153e-261, 3.040890337428014e-277, 2.8287088295287585e-294, -1.08744352342326e-310,
    1.257388559250153e-261, 3.040890337428014e-277, 2.8287088295287585e-294, -1.08744352342326e-310,
    2.4115446944063306e-262, 2.2027412513921777e-278, 2.8287088295287585e-294, -1.08744352342326e-310,
    2.4115446944063306e-262, 2.2027412513921777e-278, 2.8287088295287585e-294, -1.08744352342326e-310,
    2.4115446944063306e-262, 2.2027412513921777e-278, 2.8287088295287585e-294, -1.08744352342326e-310,
    1.1412520821444307e-262, -6.178749608966182e-279, -3.0280423298526154e-295, -2.182740474439e-311,
    5.061057760134804e-263, 7.924331452477799e-279, -3.0280423298526154e-295, -2.182740474439e-311,
    1.8853262294800542e-263, 8.727909217558081e-280, 8.863489982899093e-296, -9.8167844905e-314,
    2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    2.9746046415267897e-264, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    9.897724348675705e-265, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    9.897724348675705e-265, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    4.9356438320276576e-265, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    2.4546035737036337e-265, -8.651644584440622e-282, -5.052869923815027e-299, -1.3288013266e-314,
    1.2140834445416215e-265, 1.889343561369215e-281, 3.0075895258731974e-297, -9.8167844905e-314,
    5.9382337996061565e-266, 5.120895514625765e-282, -5.052869923815027e-299, -1.3288013266e-314,
    2.8369334767011266e-266, 5.120895514625765e-282, -5.052869923815027e-299, -1.3288013266e-314,
    1.286283315248612e-266, 1.6777604898591684e-282, -5.052869923815027e-299, -1.3288013266e-314,
    5.1095823452235465e-267, -4.380702252413014e-284, -2.7456019707854726e-300, -2.553957e-317,
    1.2329569415922591e-267, -4.380702252413014e-284, -2.7456019707854726e-300, -2.553957e-317,
    1.2329569415922591e-267, -4.380702252413014e-284, -2.7456019707854726e-300, -2.553957e-317,
    2.6380059068443716e-268, 6.379094699982601e-284, -2.7456019707854726e-300, -2.553957e-317,
    2.6380059068443716e-268, 6.379094699982601e-284, -2.7456019707854726e-300, -2.553957e-317,
    2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482773e-301, 5.735089e-317,
    2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482773e-301, 5.735089e-317,
    2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482773e-301, 5.735089e-317,
    2.1511502957481757e-269, 3.2670891426006735e-285, 2.4084160842482773e-301, 5.735089e-317,
    6.368434974547044e-270, -9.534740502295603e-287, -1.5805886663557402e-302, 3.63697e-319,
    6.368434974547044e-270, -9.534740502295603e-287, -1.5805886663557402e-302, 3.63697e-319,
    2.5826679788133653e-270, -9.534740502295603e-287, -1.5805886663557402e-302, 3.63697e-319,
    6.897844809465256e-271, 1.148048792035208e-286, 7.52570379902307e-303, 3.63697e-319,
    6.897844809465256e-271, 1.148048792035208e-286, 7.52570379902307e-303, 3.63697e-319,
    2.1656360647981578e-271, 9.728737090282384e-288, 1.6928061833779524e-303, 3.63697e-319,
    2.1656360647981578e-271, 9.728737090282384e-288, 1.6928061833779524e-303, 3.63697e-319,
    9.82583878631383e-272, 9.728737090282384e-288, 1.6928061833779524e-303, 3.63697e-319,
    3.910577855479957e-272, 9.728737090282384e-288, 1.6928061833779524e-303, 3.63697e-319,
    9.529473900630212e-273, -1.2215123283371737e-289, 6.73421635553586e-306, -5.7e-322,
    9.529473900630212e-273, -1.2215123283371737e-289, 6.73421635553586e-306, -5.7e-322,
    2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306, -5.7e-322,
    2.13539773708787e-273, -1.2215123283371737e-289, 6.73421635553586e-306, -5.7e-322,
    2.868786962022845e-274, -1.9537812801257957e-290, 1.0380272777574238e-306, 6.4e-323,
    0.0, 0.0, 0.0, 0.0,
// vorx_rempitab values end
};
static VORX_AINLINE const double* vorx_rempitab_row(vorx_i64 r) { return vorx_rempitab + 4 * r; }

// The single-precision Payne-Hanek table (SLEEF's Sleef_rempitabsp): row r,
// at index 4r, holds four float pieces of the reduction constant for inputs
// whose unbiased exponent minus 25 is r (row 0 also every smaller exponent);
// row 103 (infinities, NaN) is zeros.
static const float vorx_rempitabf[416] = {
    0.15915489196777344f, 5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f,
    0.034154936671257019f, 6.4206382432985265e-09f, 7.3427380373343974e-17f, 8.135951655876735e-24f,
    0.034154936671257019f, 6.4206382432985265e-09f, 7.3427380373343974e-17f, 8.135951655876735e-24f,
    0.0029049431905150414f, -9.8619695743096258e-11f, -9.8393365473754157e-18f, -1.7902158919748234e-24f,
    0.0029049431905150414f, -9.8619695743096258e-11f, -9.8393365473754157e-18f, -1.7902158919748234e-24f,
    0.0029049431905150414f, -9.8619695743096258e-11f, -9.8393365473754157e-18f, -1.7902158919748234e-24f,
    0.0029049431905150414f, -9.8619695743096258e-11f, -9.8393365473754157e-18f, -1.7902158919748234e-24f,
    0.0009518179576843977f, 1.3421092015519775e-10f, 1.7916235759531048e-17f, 1.5185066568449004e-24f,
    0.0009518179576843977f, 1.3421092015519775e-10f, 1.7916235759531048e-17f, 1.5185066568449004e-24f,
    0.00046353682409971952f, 1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585460523900985e-25f,
    0.00021939619909971952f, 1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585460523900985e-25f,
    9.7325886599719524e-05f, 1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585460523900985e-25f,
    3.6290744901634753e-05f, 3.2437004471308484e-12f, 5.6900244732904864e-19f, 7.0940547899247065e-26f,
    5.7731685956241563e-06f, 1.4247114772658609e-12f, 1.3532163003363516e-19f, 1.9241762696170746e-26f,
    5.7731685956241563e-06f, 1.4247114772658609e-12f, 1.3532163003363516e-19f, 1.9241762696170746e-26f,
    5.7731685956241563e-06f, 1.4247114772658609e-12f, 1.3532163003363516e-19f, 1.9241762696170746e-26f,
    1.9584722394938581e-06f, 5.1521677549293265e-13f, 1.3532163003363516e-19f, 1.9241762696170746e-26f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    5.1124118272127816e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    2.1321795884432504e-08f, 3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778472361702777e-30f,
    6.4206382432985265e-09f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    6.4206382432985265e-09f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    2.6953479448366124e-09f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    8.3270279560565541e-10f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    8.3270279560565541e-10f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    3.6704150829791615e-10f, 7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f,
    1.3421092015519775e-10f, 1.7916235759531048e-17f, 1.518506361022061e-24f, 2.6139039999291508e-31f,
    1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585456826115492e-25f, -3.4432439464964347e-32f,
    1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585456826115492e-25f, -3.4432439464964347e-32f,
    1.7795612206050748e-11f, 4.038449606077816e-18f, -1.3585456826115492e-25f, -3.4432439464964347e-32f,
    3.2437004471308484e-12f, 5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f,
    3.2437004471308484e-12f, 5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f,
    3.2437004471308484e-12f, 5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f,
    1.4247114772658609e-12f, 1.3532163003363516e-19f, 1.9241759614682835e-26f, 2.5454160182835583e-33f,
    5.1521677549293265e-13f, 1.3532163003363516e-19f, 1.9241759614682835e-26f, 2.5454160182835583e-33f,
    6.0469560131740097e-14f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    6.0469560131740097e-14f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    6.0469560131740097e-14f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    3.6261412709320817e-15f, -2.0362229146858559e-22f, 6.1778461076957009e-30f, 1.0820843781305564e-36f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    7.3427380373343974e-17f, 8.135951655876735e-24f, -1.3304005261759082e-31f, 6.2960480131960463e-40f,
    1.7916235759531048e-17f, 1.518506361022061e-24f, 2.6139035297314105e-31f, 4.7649377432912641e-38f,
    1.7916235759531048e-17f, 1.518506361022061e-24f, 2.6139035297314105e-31f, 4.7649377432912641e-38f,
    4.038449606077816e-18f, -1.3585456826115492e-25f, -3.4432439464964347e-32f, 6.2960480131960463e-40f,
    4.038449606077816e-18f, -1.3585456826115492e-25f, -3.4432439464964347e-32f, 6.2960480131960463e-40f,
    5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f, 6.2960480131960463e-40f,
    5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f, 6.2960480131960463e-40f,
    5.6900244732904864e-19f, 7.0940535573295421e-26f, 1.4871367111348891e-32f, 6.2960480131960463e-40f,
    1.3532163003363516e-19f, 1.9241759614682835e-26f, 2.5454154672705814e-33f, 6.2960480131960463e-40f,
    1.3532163003363516e-19f, 1.9241759614682835e-26f, 2.5454154672705814e-33f, 6.2960480131960463e-40f,
    2.6901432172130319e-20f, -1.4528344017157472e-28f, -6.4410776734700494e-36f, -1.7642347665849447e-42f,
    2.6901432172130319e-20f, -1.4528344017157472e-28f, -6.4410776734700494e-36f, -1.7642347665849447e-42f,
    2.6901432172130319e-20f, -1.4528344017157472e-28f, -6.4410776734700494e-36f, -1.7642347665849447e-42f,
    1.3348905016061514e-20f, -1.4528344017157472e-28f, -6.4410776734700494e-36f, -1.7642347665849447e-42f,
    6.5726414380271109e-21f, -1.4528344017157472e-28f, -6.4410776734700494e-36f, -1.7642347665849447e-42f,
    0.05874381959438324f, 1.2221153866676104e-08f, 7.6936129654050188e-16f, 1.7920544348663587e-22f,
    0.027493827044963837f, 4.7705732697522762e-09f, 7.6936129654050188e-16f, 1.7920544348663587e-22f,
    0.011868830770254135f, 1.045283415379572e-09f, 3.2527219256955767e-16f, 7.3326331390735566e-23f,
    0.0040563307702541351f, 1.045283415379572e-09f, 3.2527219256955767e-16f, 7.3326331390735566e-23f,
    0.00015008181799203157f, -2.4541558021895504e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    0.00015008181799203157f, -2.4541558021895504e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    0.00015008181799203157f, -2.4541558021895504e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    0.00015008181799203157f, -2.4541558021895504e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    0.00015008181799203157f, -2.4541558021895504e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    2.801149821607396e-05f, 4.8218009446321375e-12f, 8.7897576737895433e-19f, 1.20844763906095e-25f,
    2.801149821607396e-05f, 4.8218009446321375e-12f, 8.7897576737895433e-19f, 1.20844763906095e-25f,
    2.801149821607396e-05f, 4.8218009446321375e-12f, 8.7897576737895433e-19f, 1.20844763906095e-25f,
    1.2752712791552767e-05f, 1.1838230049021625e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    5.1233182603027672e-06f, 1.1838230049021625e-12f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    1.3086219041724689e-06f, 2.7432830312923429e-13f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    1.3086219041724689e-06f, 2.7432830312923429e-13f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    3.5494781513989437e-07f, 4.6954627686002226e-14f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    3.5494781513989437e-07f, 4.6954627686002226e-14f, 1.1614148943998693e-20f, 1.2913192721211255e-27f,
    1.165292644600413e-07f, 1.8532925031861797e-14f, 4.8378853659642904e-21f, 1.2913192721211255e-27f,
    1.165292644600413e-07f, 1.8532925031861797e-14f, 4.8378853659642904e-21f, 1.2913192721211255e-27f,
    5.6924633895505394e-08f, 4.3220737047915819e-15f, 1.4497547886374395e-21f, 7.9628903646058109e-29f,
    2.7122311507810082e-08f, 4.3220737047915819e-15f, 1.4497547886374395e-21f, 7.9628903646058109e-29f,
    1.2221153866676104e-08f, 7.6936129654050188e-16f, 1.792054182430869e-22f, 2.9141802702647815e-29f,
    4.7705732697522762e-09f, 7.6936129654050188e-16f, 1.792054182430869e-22f, 2.9141802702647815e-29f,
    1.045283415379572e-09f, 3.2527219256955767e-16f, 7.3326325079848325e-23f, 3.8982537355754374e-30f,
    1.045283415379572e-09f, 3.2527219256955767e-16f, 7.3326325079848325e-23f, 3.8982537355754374e-30f,
    1.1396114607542529e-10f, 1.9960933589533526e-17f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    1.1396114607542529e-10f, 1.9960933589533526e-17f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    1.1396114607542529e-10f, 1.9960933589533526e-17f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    1.1396114607542529e-10f, 1.9960933589533526e-17f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    5.5753499039745691e-11f, 6.0831457817190693e-18f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    2.6649675521905891e-11f, -8.5574750180269962e-19f, -8.5950364580258629e-26f, -2.1398838752323082e-32f,
    1.2097756824092087e-11f, 2.6136988297654552e-18f, 5.3443492227118911e-25f, 1.5116448279540531e-31f,
    4.8218009446321375e-12f, 8.7897576737895433e-19f, 1.20844763906095e-25f, 3.253064535833537e-33f,
    1.1838230049021625e-12f, 1.1614148943998693e-20f, 1.291319079528131e-27f, 1.7157662481395961e-34f,
    1.1838230049021625e-12f, 1.1614148943998693e-20f, 1.291319079528131e-27f, 1.7157662481395961e-34f,
    2.7432830312923429e-13f, 1.1614148943998693e-20f, 1.291319079528131e-27f, 1.7157662481395961e-34f,
    0.0f, 0.0f, 0.0f, 0.0f,
};
static VORX_AINLINE const float* vorx_rempitabf_row(vorx_i32 r) { return vorx_rempitabf + 4 * r; }

#undef VORX_PER_LANE

#endif  // VORXNG_VORX_PACK_H
