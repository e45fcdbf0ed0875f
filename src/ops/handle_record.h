// The frame of every recorder on value handles: the thread check, the
// resolution of the operands in argument order, the operation's body (on
// resolved operands, from ops/bodies.h), the releases of the `_r` forms and
// the returned handle. The operand forms are generated here once for every
// family; a family supplies a body type with
//   template <bool Dbg> static VarIdx record(Tape&, Operand x, Operand y, loc)
// (or the one-operand form of it).
#pragma once
#include <type_traits>

#include "ops/bodies.h"
#include "recording/handles.h"

namespace vorxNG {

// A resolved operand: its slot word (0 when passive) and its value.
struct Operand {
  VarIdx w;
  double v;
};

// `t`: the binding at a client address and the double stored there.
inline Operand addressOperand(Recorder* rec, const double* p) { return Operand{AddressMap::find(rec, p), *p}; }
// `g`: the handle's slot word (0 for 0 or, with the stale warning, another
// session's handle) and the value the caller passed for it.
inline Operand handleOperand(NggHandle h, double v) { return Operand{resolveNggHandle(h), v}; }
// `c`: a constant.
inline Operand constantOperand(double c) { return Operand{0, c}; }

// The release of an `_r` operand: one reference of a resolved slot word.
inline void releaseOperand(Recorder* rec, const Operand& o)
{
  if (o.w) rec->tape.releaseSlot(o.w);
}

// The handle returned for result word r. A call during which the recording
// stopped (an overflow, a failed append, any failed allocation) has no
// usable result: the slot's reference is given back and the call returns 0.
inline NggHandle resultHandle(Recorder* rec, VarIdx r)
{
  if (!r) return 0;
  if (currentRecorder() != rec) {
    rec->tape.releaseSlot(r);
    return 0;
  }
  return makeNggHandle(r);
}

// Whether a body splits record into quick (the quick road: false when the
// call is not its common case, else the result through its last argument)
// and full (the full sequence).
template <typename Body, typename = void>
struct HasQuickRoad : std::false_type {};
template <typename Body>
struct HasQuickRoad<Body, decltype(void(&Body::template quick<false>))> : std::true_type {};

// The two-operand forms; Release: bit 0 releases x, bit 1 y (after the body).
template <typename Body, bool Dbg>
struct TwoOperandForms {
  template <uint32_t Release>
  static __attribute__((always_inline)) inline NggHandle finish(Recorder* rec, const Operand& x,
                                                                const Operand& y,
                                                                const SourceLocation* loc)
  {
    if constexpr (Release == 0 && HasQuickRoad<Body>::value) {
      // The quick road cannot stop the recording: its result is returned
      // as it is, without the frame's calls.
      VarIdx r;
      if (Body::template quick<Dbg>(rec->tape, x, y, loc, &r)) return makeNggHandle(r);
      return finishFull(rec, x.w, x.v, y.w, y.v, loc);
    } else {
      VarIdx r = Body::template record<Dbg>(rec->tape, x, y, loc);
      if (Release & 1) releaseOperand(rec, x);
      if (Release & 2) releaseOperand(rec, y);
      return resultHandle(rec, r);
    }
  }
  // The rest of a releasing-nothing call whose quick road gave up (the
  // operands in registers, not through memory).
  static __attribute__((noinline)) NggHandle finishFull(Recorder* rec, VarIdx wx, double vx,
                                                        VarIdx wy, double vy,
                                                        const SourceLocation* loc)
  {
    return resultHandle(rec, Body::template full<Dbg>(rec->tape, Operand{wx, vx},
                                                      Operand{wy, vy}, loc));
  }
  // A releasing-nothing call on handles hx and hy (either may be a constant
  // instead: Hx or Hy false) when both are of the thread's session: the
  // quick road on their words, with no call on its way. Any other handle
  // (0, or one of another session) takes the resolving frame.
  template <bool Hx, bool Hy>
  static __attribute__((always_inline)) inline NggHandle sessionQuick(Recorder* rec, NggHandle hx,
                                                                      double vx, NggHandle hy,
                                                                      double vy,
                                                                      const SourceLocation* loc)
  {
    // A handle is of the session when its bits above the slot word are the
    // session's number (below 2^24, see startRecording): then the handle
    // with those bits flipped off is its word, and any other handle keeps a
    // bit at 40 or above. The session's handles have words other than 0
    // (makeNggHandle), so one test sends a word 0 to the resolving frame as
    // well: less one, it wraps.
    const uint64_t session = CVORXNG_dbg_session_gen << 40;
    const VarIdx wx = Hx ? hx ^ session : 0, wy = Hy ? hy ^ session : 0;
    if (((Hx ? wx - 1 : 0) | (Hy ? wy - 1 : 0)) >= kWordLimit - 1)
      return resolving<Hx, Hy>(rec, hx, vx, hy, vy, loc);
    if ((Hx && wx == 0) || (Hy && wy == 0) || (Hx && Hy && (wx | wy) >= kWordLimit))
      __builtin_unreachable();
    VarIdx r;
    if (Body::template quick<Dbg>(rec->tape, Operand{wx, vx}, Operand{wy, vy}, loc, &r))
      return r ? r | session : 0;  // makeNggHandle(r) in this session
    return finishFull(rec, wx, vx, wy, vy, loc);
  }
  // sessionQuick's call with a handle of no session or another one: its
  // operands resolved (with the stale warning) as every call does.
  template <bool Hx, bool Hy>
  static __attribute__((noinline)) NggHandle resolving(Recorder* rec, NggHandle hx, double vx,
                                                       NggHandle hy, double vy,
                                                       const SourceLocation* loc)
  {
    return finish<0>(rec, Hx ? handleOperand(hx, vx) : constantOperand(vx),
                     Hy ? handleOperand(hy, vy) : constantOperand(vy), loc);
  }
  static __attribute__((always_inline)) inline NggHandle tt(const double* x, const double* y,
                                                            const SourceLocation* loc)
  {
    Recorder* rec = currentRecorder();
    if (!rec || !x || !y) return 0;
    Operand a = addressOperand(rec, x);
    Operand b = addressOperand(rec, y);
    return finish<0>(rec, a, b, loc);
  }
  template <uint32_t Release>
  static __attribute__((always_inline)) inline NggHandle tg(const double* x, NggHandle hy, double vy,
                                                            const SourceLocation* loc)
  {
    Recorder* rec = currentRecorder();
    if (!rec || !x) return 0;
    Operand a = addressOperand(rec, x);
    Operand b = handleOperand(hy, vy);
    return finish<Release>(rec, a, b, loc);
  }
  template <uint32_t Release>
  static __attribute__((always_inline)) inline NggHandle gt(NggHandle hx, double vx, const double* y,
                                                            const SourceLocation* loc)
  {
    Recorder* rec = currentRecorder();
    if (!rec || !y) return 0;
    Operand a = handleOperand(hx, vx);
    Operand b = addressOperand(rec, y);
    return finish<Release>(rec, a, b, loc);
  }
  static __attribute__((always_inline)) inline NggHandle gg(NggHandle hx, double vx, NggHandle hy,
                                                            double vy, int32_t flags,
                                                            const SourceLocation* loc)
  {
    if (!recordingOnThread()) return 0;
    Recorder* rec = tls.recorder;
    if constexpr (HasQuickRoad<Body>::value) {
      if ((flags & 3) == 0) return sessionQuick<true, true>(rec, hx, vx, hy, vy, loc);
    }
    Operand a = handleOperand(hx, vx);
    Operand b = handleOperand(hy, vy);
    switch (flags & 3) {
      case 1: return finish<1>(rec, a, b, loc);
      case 2: return finish<2>(rec, a, b, loc);
      case 3: return finish<3>(rec, a, b, loc);
      default: return finish<0>(rec, a, b, loc);
    }
  }
  // x op c and c op y: a passive, stale or empty handle records nothing.
  template <uint32_t Release>
  static __attribute__((always_inline)) inline NggHandle gc(NggHandle hx, double vx, double c,
                                                            const SourceLocation* loc)
  {
    if (!recordingOnThread()) return 0;
    Recorder* rec = tls.recorder;
    if constexpr (Release == 0 && HasQuickRoad<Body>::value)
      return sessionQuick<true, false>(rec, hx, vx, 0, c, loc);
    return finish<Release>(rec, handleOperand(hx, vx), constantOperand(c), loc);
  }
  template <uint32_t Release>
  static __attribute__((always_inline)) inline NggHandle cg(double c, NggHandle hy, double vy,
                                                            const SourceLocation* loc)
  {
    if (!recordingOnThread()) return 0;
    Recorder* rec = tls.recorder;
    if constexpr (Release == 0 && HasQuickRoad<Body>::value)
      return sessionQuick<false, true>(rec, 0, c, hy, vy, loc);
    return finish<Release>(rec, constantOperand(c), handleOperand(hy, vy), loc);
  }
};

// The one-operand forms. Body::record<Dbg>(Tape&, Operand, loc).
template <typename Body, bool Dbg>
struct OneOperandForms {
  // `t`: an unbound address records nothing; the double at the address is
  // read only when the operation uses it.
  static inline NggHandle t(const double* x, const SourceLocation* loc)
  {
    Recorder* rec = currentRecorder();
    if (!rec || !x) return 0;
    VarIdx w = AddressMap::find(rec, x);
    if (!w) return 0;
    Operand o{w, Body::kReadsValue ? *x : 0.0};
    if constexpr (HasQuickRoad<Body>::value) {
      // As in g: the quick road's result at once, else the full sequence.
      VarIdx r;
      if (Body::template quick<Dbg>(rec->tape, o, loc, &r)) return makeNggHandle(r);
      return gFull(rec, w, o.v, loc);
    }
    return resultHandle(rec, Body::template record<Dbg>(rec->tape, o, loc));
  }
  template <bool Release>
  static __attribute__((always_inline)) inline NggHandle g(NggHandle h, double v,
                                                           const SourceLocation* loc)
  {
    if (!recordingOnThread()) return 0;
    Recorder* rec = tls.recorder;
    if constexpr (!Release && HasQuickRoad<Body>::value) {
      // As in TwoOperandForms::sessionQuick: the quick road's result at
      // once, for a handle of the thread's session.
      const uint64_t gen = CVORXNG_dbg_session_gen;
      if ((h >> 40) != gen) return gResolving(rec, h, v, loc);
      const VarIdx w = h & kField40;
      if (w) {
        VarIdx r;
        if (Body::template quick<Dbg>(rec->tape, Operand{w, v}, loc, &r))
          return r ? r | (gen << 40) : 0;  // makeNggHandle(r) in this session
      }
      return gFull(rec, w, v, loc);
    } else {
      Operand o = handleOperand(h, v);
      VarIdx r = o.w ? Body::template record<Dbg>(rec->tape, o, loc) : 0;
      if (Release) releaseOperand(rec, o);
      return resultHandle(rec, r);
    }
  }
  // The rest of a releasing-nothing call whose quick road gave up.
  static __attribute__((noinline)) NggHandle gFull(Recorder* rec, VarIdx w, double v,
                                                   const SourceLocation* loc)
  {
    return resultHandle(rec, w ? Body::template full<Dbg>(rec->tape, Operand{w, v}, loc) : 0);
  }
  // A handle of no session or another one: resolved as every call does.
  static __attribute__((noinline)) NggHandle gResolving(Recorder* rec, NggHandle h, double v,
                                                        const SourceLocation* loc)
  {
    return gFull(rec, resolveNggHandle(h), v, loc);
  }
};

// ---------------------------------------------------------------------------
// Export generators: each defines a plain form and its `_DBG` twin, which
// attaches its location to the entry.
// ---------------------------------------------------------------------------

using Loc = CVORXNG_SourceLocation;

#define VORXNG_G_TT(name, Body)                                                              \
  CVORXNG_API uint64_t name(const double* x, const double* y)                                \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::tt(x, y, nullptr);                        \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(const double* x, const double* y, const ::vorxNG::Loc* loc) \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::tt(x, y, loc);                             \
  }

#define VORXNG_G_TG(name, Body, release)                                                     \
  CVORXNG_API uint64_t name(const double* x, uint64_t hy, double vy)                         \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::template tg<release>(x, hy, vy, nullptr); \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(const double* x, uint64_t hy, double vy,                   \
                                  const ::vorxNG::Loc* loc)                                  \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::template tg<release>(x, hy, vy, loc);      \
  }

#define VORXNG_G_GT(name, Body, release)                                                     \
  CVORXNG_API uint64_t name(uint64_t hx, double vx, const double* y)                         \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::template gt<release>(hx, vx, y, nullptr); \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, double vx, const double* y,                   \
                                  const ::vorxNG::Loc* loc)                                  \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::template gt<release>(hx, vx, y, loc);      \
  }

#define VORXNG_G_GG(name, Body)                                                              \
  CVORXNG_API uint64_t name(uint64_t hx, double vx, uint64_t hy, double vy)                  \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::gg(hx, vx, hy, vy, 0, nullptr);           \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, double vx, uint64_t hy, double vy,            \
                                  const ::vorxNG::Loc* loc)                                  \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::gg(hx, vx, hy, vy, 0, loc);                \
  }

#define VORXNG_G_GG_R(name, Body)                                                            \
  CVORXNG_API uint64_t name(uint64_t hx, double vx, uint64_t hy, double vy, int32_t flags)   \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::gg(hx, vx, hy, vy, flags, nullptr);       \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, double vx, uint64_t hy, double vy,            \
                                  int32_t flags, const ::vorxNG::Loc* loc)                   \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::gg(hx, vx, hy, vy, flags, loc);            \
  }

#define VORXNG_G_GC(name, Body, release)                                                     \
  CVORXNG_API uint64_t name(uint64_t hx, double vx, double c)                                \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::template gc<release>(hx, vx, c, nullptr); \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, double vx, double c, const ::vorxNG::Loc* loc) \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::template gc<release>(hx, vx, c, loc);      \
  }

#define VORXNG_G_CG(name, Body, release)                                                     \
  CVORXNG_API uint64_t name(double c, uint64_t hy, double vy)                                \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, false>::template cg<release>(c, hy, vy, nullptr); \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(double c, uint64_t hy, double vy, const ::vorxNG::Loc* loc) \
  {                                                                                          \
    return ::vorxNG::TwoOperandForms<Body, true>::template cg<release>(c, hy, vy, loc);      \
  }

// The nine forms of pow, atan2, max and min.
#define VORXNG_G_NINE_FORMS(stem, Body) \
  VORXNG_G_TT(stem##tt, Body)           \
  VORXNG_G_TG(stem##tg, Body, 0)        \
  VORXNG_G_GT(stem##gt, Body, 0)        \
  VORXNG_G_GG(stem##gg, Body)           \
  VORXNG_G_GG_R(stem##gg_r, Body)       \
  VORXNG_G_GC(stem##gc, Body, 0)        \
  VORXNG_G_CG(stem##cg, Body, 0)        \
  VORXNG_G_GC(stem##gc_r, Body, 1)      \
  VORXNG_G_CG(stem##cg_r, Body, 2)

// The eleven forms of the arithmetic: the nine and the releasing tg and gt.
#define VORXNG_G_ELEVEN_FORMS(stem, Body) \
  VORXNG_G_NINE_FORMS(stem, Body)         \
  VORXNG_G_GT(stem##gt_r, Body, 1)        \
  VORXNG_G_TG(stem##tg_r, Body, 2)

// The one-operand forms t, g and g_r: the handle forms take params (and
// dbgParams in their twins) and pass the operand's value v.
#define VORXNG_G_UNARY_FORMS(stem, Body, params, dbgParams, v)                               \
  CVORXNG_API uint64_t stem##t(const double* x)                                              \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, false>::t(x, nullptr);                            \
  }                                                                                          \
  CVORXNG_API uint64_t stem##t_DBG(const double* x, const ::vorxNG::Loc* loc)                \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, true>::t(x, loc);                                 \
  }                                                                                          \
  CVORXNG_API uint64_t stem##g params                                                        \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, false>::template g<false>(h, v, nullptr);         \
  }                                                                                          \
  CVORXNG_API uint64_t stem##g_DBG dbgParams                                                 \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, true>::template g<false>(h, v, loc);              \
  }                                                                                          \
  CVORXNG_API uint64_t stem##g_r params                                                      \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, false>::template g<true>(h, v, nullptr);          \
  }                                                                                          \
  CVORXNG_API uint64_t stem##g_r_DBG dbgParams                                               \
  {                                                                                          \
    return ::vorxNG::OneOperandForms<Body, true>::template g<true>(h, v, loc);               \
  }
// With a value argument, and without one (the value is then 0).
#define VORXNG_G_UNARY(stem, Body)                                               \
  VORXNG_G_UNARY_FORMS(stem, Body, (uint64_t h, double v),                       \
                       (uint64_t h, double v, const ::vorxNG::Loc* loc), v)
#define VORXNG_G_UNARY_NO_VALUE(stem, Body)                                      \
  VORXNG_G_UNARY_FORMS(stem, Body, (uint64_t h), (uint64_t h, const ::vorxNG::Loc* loc), 0.0)

}  // namespace vorxNG
