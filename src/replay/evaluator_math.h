// The transcendental routines of the interpreters on lane vectors: each is
// the W-lane instantiation of the one routine text that compiled kernels use,
// so every lane gives the bits of the one-lane routine. expm1 and log1p are
// the C library's, lane by lane.
//
// Included inside the per-instruction-set namespace of each interpreter
// translation unit, after lanes.h; the unit includes replay/lane_pack.h at
// file scope beforehand.
#pragma once

namespace lanemath {

// The lane packs of replay/lane_pack.h (included at file scope by the unit):
// ScalarPack for one lane, LanePackD<W> for more, each the same bits as a
// lane vector of this file.
template <int W>
struct PackOf {
  using type = ::LanePackD<W>;
};
template <>
struct PackOf<1> {
  using type = ::ScalarPack;
};
template <int W>
inline typename PackOf<W>::type toPack(LaneD<W> x)
{
  typename PackOf<W>::type p;
  static_assert(sizeof p == 8 * W, "a pack holds W doubles");
  std::memcpy(&p, &x, sizeof p);
  return p;
}
template <int W>
inline LaneD<W> fromPack(typename PackOf<W>::type p)
{
  LaneD<W> x = {};
  std::memcpy(&x, &p, sizeof p);
  return x;
}
#define VORXNG_LANE_UNARY(name, fn)                          \
  template <int W>                                           \
  inline LaneD<W> name(LaneD<W> x)                           \
  {                                                          \
    return fromPack<W>(::fn(toPack<W>(x)));                  \
  }
#define VORXNG_LANE_BINARY(name, fn)                         \
  template <int W>                                           \
  inline LaneD<W> name(LaneD<W> x, LaneD<W> y)               \
  {                                                          \
    return fromPack<W>(::fn(toPack<W>(x), toPack<W>(y)));    \
  }
VORXNG_LANE_UNARY(exp, vorx_exp)
VORXNG_LANE_UNARY(log, vorx_log)
VORXNG_LANE_BINARY(pow, vorx_pow)
VORXNG_LANE_UNARY(sin, vorx_sin)
VORXNG_LANE_UNARY(cos, vorx_cos)
VORXNG_LANE_UNARY(tan, vorx_tan)
VORXNG_LANE_UNARY(asin, vorx_asin)
VORXNG_LANE_UNARY(acos, vorx_acos)
VORXNG_LANE_UNARY(atan, vorx_atan)
VORXNG_LANE_UNARY(sinh, vorx_sinh)
VORXNG_LANE_UNARY(cosh, vorx_cosh)
VORXNG_LANE_UNARY(tanh, vorx_tanh)
VORXNG_LANE_UNARY(asinh, vorx_asinh)
VORXNG_LANE_UNARY(acosh, vorx_acosh)
VORXNG_LANE_UNARY(atanh, vorx_atanh)
VORXNG_LANE_UNARY(erf, vorx_erf)
VORXNG_LANE_UNARY(erfc, vorx_erfc)
VORXNG_LANE_BINARY(atan2, vorx_atan2)
VORXNG_LANE_UNARY(cbrt, vorx_cbrt)
#undef VORXNG_LANE_UNARY
#undef VORXNG_LANE_BINARY

template <int W>
inline LaneD<W> expm1(LaneD<W> x)
{
  LaneD<W> r = {};
  for (int l = 0; l < W; ++l) r[l] = std::expm1(x[l]);
  return r;
}

template <int W>
inline LaneD<W> log1p(LaneD<W> x)
{
  LaneD<W> r = {};
  for (int l = 0; l < W; ++l) r[l] = std::log1p(x[l]);
  return r;
}

// Single-precision lanes: the wide single-precision pack of the unit's
// instruction set where it has one of W lanes, else the one-lane routine once
// per lane in lane order; both give the one-lane bits in every lane.
template <int W, class P>
inline P toPackF(LaneF<W> x)
{
  static_assert(sizeof(P) == sizeof(LaneF<W>), "a pack holds W floats");
  float in[W];
  std::memcpy(in, &x, sizeof in);
  return P::load_flanes(in);
}
template <int W, class P>
inline LaneF<W> fromPackF(P p)
{
  float out[W];
  P::store_flanes(out, p);
  LaneF<W> r;
  std::memcpy(&r, out, sizeof r);
  return r;
}
// `call` evaluates the routine on packs made with VORXNG_F32_PACK(x).
#if defined(VORX_HAVE_AVX2)
#define VORXNG_F32_WIDE8(call)                                    \
  if constexpr (W == 8) {                                         \
    typedef ::Avx2F32Pack P;                                      \
    return fromPackF<W, P>(call);                                 \
  }
#else
#define VORXNG_F32_WIDE8(call)
#endif
#if defined(VORX_HAVE_AVX512)
#define VORXNG_F32_WIDE16(call)                                   \
  if constexpr (W == 16) {                                        \
    typedef ::Avx512F32Pack P;                                    \
    return fromPackF<W, P>(call);                                 \
  }
#else
#define VORXNG_F32_WIDE16(call)
#endif
#define VORXNG_F32_PACK(x) toPackF<W, P>(x)
// Eight and sixteen lanes take the unit's wide pack for every routine that
// has a single-precision body; other widths (and units without the pack) run
// the one-lane routine once per lane.
#define VORXNG_LANE_UNARY_F(name, fn)                                           \
  template <int W>                                                              \
  inline LaneF<W> name(LaneF<W> x)                                              \
  {                                                                             \
    VORXNG_F32_WIDE8(::fn(VORXNG_F32_PACK(x)))                                  \
    VORXNG_F32_WIDE16(::fn(VORXNG_F32_PACK(x)))                                 \
    LaneF<W> r;                                                                 \
    for (int l = 0; l < W; ++l) r[l] = ::fn(::ScalarF32Pack::set1(x[l])).v;     \
    return r;                                                                   \
  }
VORXNG_LANE_UNARY_F(exp, vorx_exp)
VORXNG_LANE_UNARY_F(log, vorx_log)
VORXNG_LANE_UNARY_F(sin, vorx_sin)
VORXNG_LANE_UNARY_F(cos, vorx_cos)
VORXNG_LANE_UNARY_F(tan, vorx_tan)
VORXNG_LANE_UNARY_F(asin, vorx_asin)
VORXNG_LANE_UNARY_F(acos, vorx_acos)
VORXNG_LANE_UNARY_F(atan, vorx_atan)
VORXNG_LANE_UNARY_F(sinh, vorx_sinh)
VORXNG_LANE_UNARY_F(cosh, vorx_cosh)
VORXNG_LANE_UNARY_F(tanh, vorx_tanh)
VORXNG_LANE_UNARY_F(asinh, vorx_asinh)
VORXNG_LANE_UNARY_F(acosh, vorx_acosh)
VORXNG_LANE_UNARY_F(atanh, vorx_atanh)
VORXNG_LANE_UNARY_F(erf, vorx_erf)
VORXNG_LANE_UNARY_F(erfc, vorx_erfc)
#undef VORXNG_LANE_UNARY_F

// The C library's routines, once per lane.
#define VORXNG_LANE_LIBM_F(name, fn)                      \
  template <int W>                                        \
  inline LaneF<W> name(LaneF<W> x)                        \
  {                                                       \
    LaneF<W> r;                                           \
    for (int l = 0; l < W; ++l) r[l] = fn(x[l]);          \
    return r;                                             \
  }
VORXNG_LANE_LIBM_F(cbrt, cbrtf)
VORXNG_LANE_LIBM_F(expm1, expm1f)
VORXNG_LANE_LIBM_F(log1p, log1pf)
#undef VORXNG_LANE_LIBM_F

template <int W>
inline LaneF<W> pow(LaneF<W> x, LaneF<W> y)
{
  VORXNG_F32_WIDE8(::vorx_pow(VORXNG_F32_PACK(x), VORXNG_F32_PACK(y)))
  VORXNG_F32_WIDE16(::vorx_pow(VORXNG_F32_PACK(x), VORXNG_F32_PACK(y)))
  LaneF<W> r;
  for (int l = 0; l < W; ++l)
    r[l] = ::vorx_pow(::ScalarF32Pack::set1(x[l]), ::ScalarF32Pack::set1(y[l])).v;
  return r;
}
template <int W>
inline LaneF<W> atan2(LaneF<W> y, LaneF<W> x)
{
  LaneF<W> r;
  for (int l = 0; l < W; ++l) r[l] = atan2f(y[l], x[l]);
  return r;
}
#undef VORXNG_F32_PACK
#undef VORXNG_F32_WIDE8
#undef VORXNG_F32_WIDE16

}  // namespace lanemath
