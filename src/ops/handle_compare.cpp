// Comparisons of doubles on value handles, in the forms tg, gt and gg and
// their source-located twins; each returns a LIVE bool handle or 0.
#include "ops/handle_record.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace {

template <uint32_t Op, uint32_t Mirror, int32_t SwitchOp>
struct Comparison {
  template <bool Dbg>
  static inline VarIdx record(Tape& t, const Operand& x, const Operand& y,
                              const SourceLocation* loc)
  {
    return recordComparison<Op, Mirror, SwitchOp, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
  // The two halves of record, for the frames that return the quick road's
  // result at once (TwoOperandForms::finish and sessionQuick).
  template <bool Dbg>
  static __attribute__((always_inline)) inline bool quick(Tape& t, const Operand& x,
                                                          const Operand& y,
                                                          const SourceLocation* loc, VarIdx* r)
  {
    return quickComparison<Op, Mirror, Dbg>(
        t, x.w, y.w, [&] { return x.v; }, [&] { return y.v; }, loc, r);
  }
  template <bool Dbg>
  static inline VarIdx full(Tape& t, const Operand& x, const Operand& y, const SourceLocation* loc)
  {
    return recordComparisonFull<Op, Mirror, SwitchOp, Dbg>(t, x.w, y.w, x.v, y.v, loc);
  }
};

using LT = Comparison<CVORXNG_Op_CmpLT, CVORXNG_Op_CmpGT, CVORXNG_CmpSwitchOp_LT>;
using LE = Comparison<CVORXNG_Op_CmpLE, CVORXNG_Op_CmpGE, CVORXNG_CmpSwitchOp_LE>;
using GT = Comparison<CVORXNG_Op_CmpGT, CVORXNG_Op_CmpLT, CVORXNG_CmpSwitchOp_GT>;
using GE = Comparison<CVORXNG_Op_CmpGE, CVORXNG_Op_CmpLE, CVORXNG_CmpSwitchOp_GE>;
using EQ = Comparison<CVORXNG_Op_CmpEQ, CVORXNG_Op_CmpEQ, CVORXNG_CmpSwitchOp_EQ>;
using NE = Comparison<CVORXNG_Op_CmpNE, CVORXNG_Op_CmpNE, CVORXNG_CmpSwitchOp_NE>;

// The slot word bound at a client address, as AddressMap::find gives it:
// through the map's cached window, or 0 when the window's first probe finds
// no page (find's probe ends there too: a passive double on the stack, say).
// Anything else asks find.
__attribute__((always_inline)) inline VarIdx wordAtAddress(Recorder* rec, const double* p)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  AddressMap& m = rec->addressMaps[a & 7];
  uint64_t key = a >> 20;
  if (m.lastPage && m.lastKey == key) return *cellIn(m.lastPage, a);
  if (!m.entries[key & (kMapEntries - 1)].page) return 0;
  return AddressMap::find(rec, p);
}

// The tg and gt forms (AddressFirst: tg): a handle of the thread's session
// and a client address that is not null take the quick road with no call on
// its way, else the full sequence from the operands found; every other call
// takes the shared frame, which resolves the handle (with the stale warning).
template <typename Body, bool Dbg, bool AddressFirst>
struct AddressForms {
  using Forms = TwoOperandForms<Body, Dbg>;
  static __attribute__((always_inline)) inline NggHandle call(const double* p, NggHandle h,
                                                              double v, const SourceLocation* loc)
  {
    if (!recordingOnThread()) return 0;
    const uint64_t gen = CVORXNG_dbg_session_gen;
    if (!p || (h >> 40) != gen) return resolving(p, h, v, loc);
    Recorder* rec = tls.recorder;
    const Operand a{wordAtAddress(rec, p), *p};
    const Operand g{h & kField40, v};
    const Operand& x = AddressFirst ? a : g;
    const Operand& y = AddressFirst ? g : a;
    VarIdx r;
    if (Body::template quick<Dbg>(rec->tape, x, y, loc, &r)) return r | (gen << 40);
    return Forms::finishFull(rec, x.w, x.v, y.w, y.v, loc);
  }
  static __attribute__((noinline)) NggHandle resolving(const double* p, NggHandle h, double v,
                                                       const SourceLocation* loc)
  {
    return AddressFirst ? Forms::template tg<0>(p, h, v, loc) : Forms::template gt<0>(h, v, p, loc);
  }
};

}  // namespace
}  // namespace vorxNG

using namespace vorxNG;

extern "C" {

#define VORXNG_G_CMP_TG(name, Body)                                                          \
  CVORXNG_API uint64_t name(const double* x, uint64_t hy, double vy)                         \
  {                                                                                          \
    return AddressForms<Body, false, true>::call(x, hy, vy, nullptr);                        \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(const double* x, uint64_t hy, double vy, const Loc* loc)   \
  {                                                                                          \
    return AddressForms<Body, true, true>::call(x, hy, vy, loc);                             \
  }
#define VORXNG_G_CMP_GT(name, Body)                                                          \
  CVORXNG_API uint64_t name(uint64_t hx, double vx, const double* y)                         \
  {                                                                                          \
    return AddressForms<Body, false, false>::call(y, hx, vx, nullptr);                       \
  }                                                                                          \
  CVORXNG_API uint64_t name##_DBG(uint64_t hx, double vx, const double* y, const Loc* loc)   \
  {                                                                                          \
    return AddressForms<Body, true, false>::call(y, hx, vx, loc);                            \
  }

// The mirrored relation stands in the entry when only the right side is active.
#define VORXNG_G_CMP(stem, Body)  \
  VORXNG_G_CMP_TG(stem##tg, Body) \
  VORXNG_G_CMP_GT(stem##gt, Body) \
  VORXNG_G_GG(stem##gg, Body)
VORXNG_G_CMP(CVORXNG_G_CmpLT, LT)
VORXNG_G_CMP(CVORXNG_G_CmpLE, LE)
VORXNG_G_CMP(CVORXNG_G_CmpGT, GT)
VORXNG_G_CMP(CVORXNG_G_CmpGE, GE)
VORXNG_G_CMP(CVORXNG_G_CmpEQ, EQ)
VORXNG_G_CMP(CVORXNG_G_CmpNE, NE)
#undef VORXNG_G_CMP
#undef VORXNG_G_CMP_GT
#undef VORXNG_G_CMP_TG

}  // extern "C"
