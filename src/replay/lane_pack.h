// The replay interpreters' lane layer: the kernel header's vocabulary and lane
// math, plus a W-lane pack of doubles that offers the same operations lane by
// lane with plain loops. A translation unit compiled for a vector instruction
// set (-mavx2 -mfma, -mavx512f) lets the compiler vectorise the loops; every
// instantiation of a math template over LanePackD<W> gives, in each lane, the
// bits that the ScalarPack instantiation gives for that lane.
//
// Units that include this header must be compiled with -ffp-contract=off, as
// the library is. LanePackD lives in an inline namespace named after the
// instruction set the unit is compiled for, so per-ISA units never share a
// symbol through it; every function is forced inline for the same reason.
#pragma once

#include "compile/vorx_pack.h"
#if defined(__SSE4_1__) || defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(__AVX512F__)
#define VORXNG_LANE_ISA_NS lane_avx512
#elif defined(__AVX2__)
#define VORXNG_LANE_ISA_NS lane_avx2
#else
#define VORXNG_LANE_ISA_NS lane_base
#endif

inline namespace VORXNG_LANE_ISA_NS {

template <int W_> struct LaneMaskD;

// W doubles over W 64-bit integers (the unified register view).
template <int W_> union alignas(8 * W_) LanePackD {
  double v[W_];
  vorx_i64 iv[W_];

  static_assert(W_ == 2 || W_ == 4 || W_ == 8, "lane packs hold 2, 4 or 8 doubles");
  static constexpr int W = W_;
  static constexpr int ElemBytes = 8;

  static VORX_AINLINE LanePackD set1(double c)
  {
    LanePackD r;
    for (int l = 0; l < W_; ++l) r.v[l] = c;
    return r;
  }
  static VORX_AINLINE LanePackD seti1(vorx_i64 c)
  {
    LanePackD r;
    for (int l = 0; l < W_; ++l) r.iv[l] = c;
    return r;
  }
  static VORX_AINLINE LanePackD loadu(const void* base, size_t idx)
  {
    LanePackD r;
    memcpy(r.v, (const char*)base + idx * (8 * W_), 8 * W_);
    return r;
  }
  static VORX_AINLINE void storeu(void* base, size_t idx, LanePackD p)
  {
    memcpy((char*)base + idx * (8 * W_), p.v, 8 * W_);
  }
  static VORX_AINLINE LanePackD bcast(const void* base, size_t idx)
  {
    double c;
    memcpy(&c, (const char*)base + idx * 8, 8);
    return set1(c);
  }
  static VORX_AINLINE LanePackD loadi(const void* base, size_t idx)
  {
    LanePackD r;
    memcpy(r.iv, (const char*)base + idx * (8 * W_), 8 * W_);
    return r;
  }
  static VORX_AINLINE void storei(void* base, size_t idx, LanePackD p)
  {
    memcpy((char*)base + idx * (8 * W_), p.iv, 8 * W_);
  }
  static VORX_AINLINE LanePackD bcasti(const void* base, size_t idx)
  {
    vorx_i64 c;
    memcpy(&c, (const char*)base + idx * 8, 8);
    return seti1(c);
  }
  static VORX_AINLINE LanePackD load_lane0(const void* base, size_t idx)
  {
    LanePackD r = set1(0.0);
    memcpy(&r.v[0], (const char*)base + idx * 8, 8);
    return r;
  }
  static VORX_AINLINE void store1(void* base, size_t idx, LanePackD p)
  {
    memcpy((char*)base + idx * 8, &p.v[0], 8);
  }
  static VORX_AINLINE void dadd(void* base, size_t idx, LanePackD p)
  {
    LanePackD s = loadu(base, idx);
    for (int l = 0; l < W_; ++l) s.v[l] = s.v[l] + p.v[l];
    storeu(base, idx, s);
  }
  // The halving fold: t[i] += t[i + n/2] while n > 1.
  static VORX_AINLINE double reduce_add(LanePackD p)
  {
    for (int n = W_; n > 1; n /= 2)
      for (int i = 0; i < n / 2; ++i) p.v[i] = p.v[i] + p.v[i + n / 2];
    return p.v[0];
  }
  static VORX_AINLINE void store_reduce(void* base, size_t idx, LanePackD p)
  {
    double r = reduce_add(p);
    memcpy((char*)base + idx * 8, &r, 8);
  }
  static VORX_AINLINE void add_reduce(void* base, size_t idx, LanePackD p)
  {
    double s;
    memcpy(&s, (char*)base + idx * 8, 8);
    s = s + reduce_add(p);
    memcpy((char*)base + idx * 8, &s, 8);
  }
  static VORX_AINLINE void store_dlanes(double* buf, LanePackD p) { memcpy(buf, p.v, 8 * W_); }
  static VORX_AINLINE void store_ilanes(vorx_i64* buf, LanePackD p) { memcpy(buf, p.iv, 8 * W_); }
  static VORX_AINLINE LanePackD load_dlanes(const double* buf)
  {
    LanePackD r;
    memcpy(r.v, buf, 8 * W_);
    return r;
  }
  static VORX_AINLINE LanePackD load_ilanes(const vorx_i64* buf)
  {
    LanePackD r;
    memcpy(r.iv, buf, 8 * W_);
    return r;
  }
};

// One 64-bit lane per double lane, 0 (false) or all ones (true).
template <int W_> struct alignas(8 * W_) LaneMaskD {
  vorx_i64 m[W_];

  typedef LanePackD<W_> P;
  static VORX_AINLINE LaneMaskD imm(int truth)
  {
    LaneMaskD r;
    for (int l = 0; l < W_; ++l) r.m[l] = truth ? -1 : 0;
    return r;
  }
  static VORX_AINLINE LaneMaskD load_b(const void* base, size_t idx)
  {
    LaneMaskD r;
    const unsigned char* b = (const unsigned char*)base + idx * W_;
    for (int l = 0; l < W_; ++l) r.m[l] = b[l] ? -1 : 0;
    return r;
  }
  static VORX_AINLINE LaneMaskD load_b_scalar(const void* base, size_t idx)
  {
    return imm(((const unsigned char*)base)[idx] != 0);
  }
#define VORXNG_LANE_CMP(name, expr)                                 \
  template <class Q> static VORX_AINLINE LaneMaskD name(Q a, Q b)   \
  {                                                                 \
    LaneMaskD r;                                                    \
    for (int l = 0; l < W_; ++l) r.m[l] = (expr) ? -1 : 0;          \
    return r;                                                       \
  }
  VORXNG_LANE_CMP(lt, a.v[l] < b.v[l])
  VORXNG_LANE_CMP(le, a.v[l] <= b.v[l])
  VORXNG_LANE_CMP(gt, a.v[l] > b.v[l])
  VORXNG_LANE_CMP(ge, a.v[l] >= b.v[l])
  VORXNG_LANE_CMP(eq, a.v[l] == b.v[l])
  // C's != per lane, as the one-lane pack: true when either operand is NaN.
  VORXNG_LANE_CMP(ne, a.v[l] != b.v[l])
  VORXNG_LANE_CMP(ilt, a.iv[l] < b.iv[l])
  VORXNG_LANE_CMP(igt, a.iv[l] > b.iv[l])
  VORXNG_LANE_CMP(ieq, a.iv[l] == b.iv[l])
#undef VORXNG_LANE_CMP
  template <class Q> static VORX_AINLINE LaneMaskD is_nan(Q a)
  {
    LaneMaskD r;
    for (int l = 0; l < W_; ++l) r.m[l] = (a.v[l] != a.v[l]) ? -1 : 0;
    return r;
  }
  template <class Q> static VORX_AINLINE LaneMaskD is_finite(Q a)
  {
    LaneMaskD r;
    for (int l = 0; l < W_; ++l) r.m[l] = ((a.iv[l] & 0x7FF0000000000000LL) != 0x7FF0000000000000LL) ? -1 : 0;
    return r;
  }
  template <class Q> static VORX_AINLINE LaneMaskD is_inf(Q a)
  {
    LaneMaskD r;
    for (int l = 0; l < W_; ++l) r.m[l] = ((a.iv[l] & 0x7FFFFFFFFFFFFFFFLL) == 0x7FF0000000000000LL) ? -1 : 0;
    return r;
  }
};

#define VORXNG_LANE_MAP(result, expr) \
  LanePackD<W> r;                     \
  for (int l = 0; l < W; ++l) result = (expr);  \
  return r

template <int W> VORX_AINLINE LanePackD<W> operator+(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.v[l], a.v[l] + b.v[l]); }
template <int W> VORX_AINLINE LanePackD<W> operator-(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.v[l], a.v[l] - b.v[l]); }
template <int W> VORX_AINLINE LanePackD<W> operator*(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.v[l], a.v[l] * b.v[l]); }
template <int W> VORX_AINLINE LanePackD<W> operator/(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.v[l], a.v[l] / b.v[l]); }
// Negation flips the sign bit only.
template <int W> VORX_AINLINE LanePackD<W> operator-(LanePackD<W> a)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] ^ 0x8000000000000000ULL));
}

template <int W> VORX_AINLINE LanePackD<W> vorx_sqrt(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], sqrt(a.v[l])); }
template <int W> VORX_AINLINE LanePackD<W> vorx_fma(LanePackD<W> a, LanePackD<W> b, LanePackD<W> c)
{
  VORXNG_LANE_MAP(r.v[l], fma(a.v[l], b.v[l], c.v[l]));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_fms(LanePackD<W> a, LanePackD<W> b, LanePackD<W> c)
{
  VORXNG_LANE_MAP(r.v[l], fma(a.v[l], b.v[l], -c.v[l]));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_fnma(LanePackD<W> a, LanePackD<W> b, LanePackD<W> c)
{
  VORXNG_LANE_MAP(r.v[l], fma(-a.v[l], b.v[l], c.v[l]));
}

template <int W> VORX_AINLINE LaneMaskD<W> vorx_lt(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::lt(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_le(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::le(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_gt(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::gt(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_ge(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::ge(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_eq(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::eq(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_ne(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::ne(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_isnan(LanePackD<W> a) { return LaneMaskD<W>::is_nan(a); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_isfinite(LanePackD<W> a) { return LaneMaskD<W>::is_finite(a); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_isinf(LanePackD<W> a) { return LaneMaskD<W>::is_inf(a); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_ilt(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::ilt(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_igt(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::igt(a, b); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_ieq(LanePackD<W> a, LanePackD<W> b) { return LaneMaskD<W>::ieq(a, b); }

#define VORXNG_MASK_MAP(expr)               \
  LaneMaskD<W> r;                           \
  for (int l = 0; l < W; ++l) r.m[l] = (expr); \
  return r

template <int W> VORX_AINLINE LaneMaskD<W> vorx_and(LaneMaskD<W> a, LaneMaskD<W> b) { VORXNG_MASK_MAP(a.m[l] & b.m[l]); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_or(LaneMaskD<W> a, LaneMaskD<W> b) { VORXNG_MASK_MAP(a.m[l] | b.m[l]); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_xor(LaneMaskD<W> a, LaneMaskD<W> b) { VORXNG_MASK_MAP(a.m[l] ^ b.m[l]); }
template <int W> VORX_AINLINE LaneMaskD<W> vorx_not(LaneMaskD<W> a) { VORXNG_MASK_MAP(~a.m[l]); }
#undef VORXNG_MASK_MAP

template <int W> VORX_AINLINE LanePackD<W> vorx_blend(LaneMaskD<W> m, LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.iv[l], (a.iv[l] & m.m[l]) | (b.iv[l] & ~m.m[l]));
}
// One vector test where the instruction set has it (the plain loop becomes a
// chain of extracts and ORs), else the OR of the lanes.
template <int W> VORX_AINLINE bool vorx_any(LaneMaskD<W> m)
{
#if defined(__AVX512F__)
  if constexpr (W == 8) {
    __m512i v;
    memcpy(&v, m.m, sizeof v);
    return _mm512_test_epi64_mask(v, v) != 0;
  }
#endif
#if defined(__AVX__)
  if constexpr (W == 4) {
    __m256i v;
    memcpy(&v, m.m, sizeof v);
    return !_mm256_testz_si256(v, v);
  }
#endif
#if defined(__SSE4_1__)
  if constexpr (W == 2) {
    __m128i v;
    memcpy(&v, m.m, sizeof v);
    return !_mm_testz_si128(v, v);
  }
#endif
  vorx_i64 a = 0;
  for (int l = 0; l < W; ++l) a |= m.m[l];
  return a != 0;
}
template <int W> VORX_AINLINE void vorx_store_b(void* base, size_t idx, LaneMaskD<W> m)
{
  unsigned char* b = (unsigned char*)base + idx * W;
  for (int l = 0; l < W; ++l) b[l] = m.m[l] ? 1 : 0;
}
template <int W> VORX_AINLINE void vorx_store_b_scalar(void* base, size_t idx, LaneMaskD<W> m)
{
  ((unsigned char*)base)[idx] = m.m[0] ? 1 : 0;
}

template <int W> VORX_AINLINE LanePackD<W> vorx_iadd(LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] + (vorx_u64)b.iv[l]));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_isub(LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] - (vorx_u64)b.iv[l]));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_imul(LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] * (vorx_u64)b.iv[l]));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_ishl(LanePackD<W> a, int n)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] << n));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_ishr(LanePackD<W> a, int n)
{
  VORXNG_LANE_MAP(r.iv[l], (vorx_i64)((vorx_u64)a.iv[l] >> n));
}
template <int W> VORX_AINLINE LanePackD<W> vorx_iand(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.iv[l], a.iv[l] & b.iv[l]); }
template <int W> VORX_AINLINE LanePackD<W> vorx_ior(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.iv[l], a.iv[l] | b.iv[l]); }
template <int W> VORX_AINLINE LanePackD<W> vorx_ixor(LanePackD<W> a, LanePackD<W> b) { VORXNG_LANE_MAP(r.iv[l], a.iv[l] ^ b.iv[l]); }
template <int W> VORX_AINLINE vorx_i64 vorx_lane_i(LanePackD<W> p, int l) { return p.iv[l]; }

template <int W> VORX_AINLINE LanePackD<W> vorx_itod(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], (double)a.iv[l]); }
template <int W> VORX_AINLINE LanePackD<W> vorx_itrunc(LanePackD<W> a) { VORXNG_LANE_MAP(r.iv[l], vorx_trunc_to_i64(a.v[l])); }
// vorx_round_to_i64 lane by lane, written on the compiler's vector types with
// exact operations only (the truncating conversion, its remainder and the
// conversion back of an integral value): the lanes compile to a few vector
// instructions instead of a compare and branch per lane.
template <int W> struct LaneVecD {
  typedef double D __attribute__((vector_size(8 * W)));
  typedef vorx_i64 I __attribute__((vector_size(8 * W)));
};
template <int W> VORX_AINLINE LanePackD<W> vorx_iround(LanePackD<W> a)
{
  typedef typename LaneVecD<W>::D VD;
  typedef typename LaneVecD<W>::I VI;
  VD d;
  memcpy(&d, a.v, sizeof d);
  const VI inRange = (d >= -9223372036854775808.0) & (d < 9223372036854775808.0);
  const VD dc = inRange ? d : VD{};
  const VI t = __builtin_convertvector(dc, VI);
  const VD f = dc - __builtin_convertvector(t, VD);
  // Compares give -1 where true: away is +1 from a half up, -1 from a half down.
  const VI away = (f <= -0.5) - (f >= 0.5);
  const VI r = inRange ? t + away : VI{} + VORX_I64_MIN;
  LanePackD<W> o;
  memcpy(o.iv, &r, sizeof r);
  return o;
}
template <int W> VORX_AINLINE LanePackD<W> vorx_trunc(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], vorx_round_nan(a.v[l], trunc(a.v[l]))); }
template <int W> VORX_AINLINE LanePackD<W> vorx_floor(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], vorx_round_nan(a.v[l], floor(a.v[l]))); }
template <int W> VORX_AINLINE LanePackD<W> vorx_ceil(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], vorx_round_nan(a.v[l], ceil(a.v[l]))); }

template <int W> VORX_AINLINE LanePackD<W> vorx_max(LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.v[l], (a.v[l] < b.v[l]) ? b.v[l] : a.v[l]);
}
template <int W> VORX_AINLINE LanePackD<W> vorx_min(LanePackD<W> a, LanePackD<W> b)
{
  VORXNG_LANE_MAP(r.v[l], (b.v[l] < a.v[l]) ? b.v[l] : a.v[l]);
}
template <int W> VORX_AINLINE LanePackD<W> vorx_fabs(LanePackD<W> a) { VORXNG_LANE_MAP(r.iv[l], a.iv[l] & 0x7FFFFFFFFFFFFFFFLL); }

// Entry names.
template <int W> VORX_AINLINE LanePackD<W> vorx_exp(LanePackD<W> a) { return vorx_exp_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_log(LanePackD<W> a) { return vorx_log_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_pow(LanePackD<W> a, LanePackD<W> b) { return vorx_pow_impl(a, b); }
template <int W> VORX_AINLINE LanePackD<W> vorx_div(LanePackD<W> a, LanePackD<W> b) { return vorx_div_impl(a, b); }
template <int W> VORX_AINLINE LanePackD<W> vorx_sinh(LanePackD<W> a) { return vorx_sinh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_cosh(LanePackD<W> a) { return vorx_cosh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_tanh(LanePackD<W> a) { return vorx_tanh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_asinh(LanePackD<W> a) { return vorx_asinh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_acosh(LanePackD<W> a) { return vorx_acosh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_atanh(LanePackD<W> a) { return vorx_atanh_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_cbrt(LanePackD<W> a) { return vorx_cbrt_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_sin(LanePackD<W> a) { return vorx_sin_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_cos(LanePackD<W> a) { return vorx_cos_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_tan(LanePackD<W> a) { return vorx_tan_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_asin(LanePackD<W> a) { return vorx_asin_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_acos(LanePackD<W> a) { return vorx_acos_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_atan(LanePackD<W> a) { return vorx_atan_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_atan2(LanePackD<W> y, LanePackD<W> x) { return vorx_atan2_impl(y, x); }
template <int W> VORX_AINLINE LanePackD<W> vorx_erf(LanePackD<W> a) { return vorx_erf_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_erfc(LanePackD<W> a) { return vorx_erfc_impl(a); }
template <int W> VORX_AINLINE LanePackD<W> vorx_expm1(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], expm1(a.v[l])); }
template <int W> VORX_AINLINE LanePackD<W> vorx_log1p(LanePackD<W> a) { VORXNG_LANE_MAP(r.v[l], log1p(a.v[l])); }

#undef VORXNG_LANE_MAP

}  // inline namespace VORXNG_LANE_ISA_NS

template <int W> struct VorxMaskFor<LanePackD<W>> {
  typedef LaneMaskD<W> type;
};
