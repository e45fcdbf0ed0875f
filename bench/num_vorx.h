// The recorder's number type for the workload templates: a value handle and
// the value it stands for, recorded through the public value-handle
// interface. Every operation computes its value itself and, while a
// recording is open, records one entry; each handle holds one reference of
// its slot, given back when the number dies.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "vorxNG/apiNG"
#include "workloads.h"

namespace vbench {

class VNum {
 public:
  VNum() = default;
  VNum(double x) : v_(x) {}  // a constant
  VNum(const VNum& o) : h_(o.h_), v_(o.v_) { CVORXNG_VarGAddRef(h_); }
  VNum(VNum&& o) noexcept : h_(o.h_), v_(o.v_) { o.h_ = 0; }
  VNum& operator=(const VNum& o)
  {
    if (this != &o) {
      CVORXNG_VarGAddRef(o.h_);
      CVORXNG_VarGDestructor(h_);
      h_ = o.h_;
      v_ = o.v_;
    }
    return *this;
  }
  VNum& operator=(VNum&& o) noexcept
  {
    std::swap(h_, o.h_);
    v_ = o.v_;
    return *this;
  }
  ~VNum() { CVORXNG_VarGDestructor(h_); }

  // Takes over the reference of a handle the library returned.
  static VNum adopt(uint64_t h, double v)
  {
    VNum n(v);
    n.h_ = h;
    return n;
  }
  uint64_t handle() const { return h_; }
  double value() const { return v_; }

 private:
  uint64_t h_ = 0;  // 0: passive
  double v_ = 0.0;
};

// A recorded condition or integer: a handle and its value.
template <class V>
class VHandle {
 public:
  VHandle(V v = V()) : v_(v) {}
  VHandle(const VHandle& o) : h_(o.h_), v_(o.v_) { CVORXNG_VarGAddRef(h_); }
  VHandle(VHandle&& o) noexcept : h_(o.h_), v_(o.v_) { o.h_ = 0; }
  VHandle& operator=(VHandle o) noexcept
  {
    std::swap(h_, o.h_);
    v_ = o.v_;
    return *this;
  }
  ~VHandle() { CVORXNG_VarGDestructor(h_); }
  static VHandle adopt(uint64_t h, V v)
  {
    VHandle b(v);
    b.h_ = h;
    return b;
  }
  uint64_t handle() const { return h_; }
  V value() const { return v_; }

 private:
  uint64_t h_ = 0;
  V v_ = V();
};
using VBool = VHandle<bool>;
using VIndex = VHandle<int64_t>;

// An array of numbers for recorded lookups: client doubles, each bound to
// its number's slot (or plain, for a constant), that stay in place while the
// table lives.
class VTable {
 public:
  VTable(const double* p, int n) : cells_(p, p + n)
  {
    for (double& c : cells_) CVORXNG_VarConstructor(&c);  // no stale binding at a reused address
  }
  VTable(const VNum* p, int n) : cells_(size_t(n))
  {
    for (int i = 0; i < n; ++i) {
      cells_[size_t(i)] = p[i].value();
      CVORXNG_AssignG(p[i].handle(), &cells_[size_t(i)], 0);
    }
  }
  VTable(const VTable&) = delete;
  VTable& operator=(const VTable&) = delete;
  ~VTable()
  {
    for (double& c : cells_) CVORXNG_VarDestructor(&c);
  }
  const double* data() const { return cells_.data(); }
  int64_t size() const { return int64_t(cells_.size()); }

 private:
  std::vector<double> cells_;
};

#define VBENCH_BINARY(op, stem, expr)                                                    \
  inline VNum operator op(const VNum& a, const VNum& b)                                  \
  {                                                                                      \
    const double x = a.value(), y = b.value();                                           \
    return VNum::adopt(CVORXNG_G_##stem##gg(a.handle(), x, b.handle(), y), expr);        \
  }                                                                                      \
  inline VNum operator op(const VNum& a, double y)                                       \
  {                                                                                      \
    const double x = a.value();                                                          \
    return VNum::adopt(CVORXNG_G_##stem##gc(a.handle(), x, y), expr);                    \
  }                                                                                      \
  inline VNum operator op(double x, const VNum& b)                                       \
  {                                                                                      \
    const double y = b.value();                                                          \
    return VNum::adopt(CVORXNG_G_##stem##cg(x, b.handle(), y), expr);                    \
  }
VBENCH_BINARY(+, A, x + y)
VBENCH_BINARY(-, S, x - y)
VBENCH_BINARY(*, M, x* y)
VBENCH_BINARY(/, D, x / y)
#undef VBENCH_BINARY

inline VNum operator-(const VNum& a) { return VNum::adopt(CVORXNG_G_Ng(a.handle()), -a.value()); }

#define VBENCH_UNARY(name, stem, fn)                                                     \
  inline VNum name(const VNum& a)                                                        \
  {                                                                                      \
    return VNum::adopt(CVORXNG_G_##stem##g(a.handle(), a.value()), fn(a.value()));       \
  }
VBENCH_UNARY(exp, E, std::exp)
VBENCH_UNARY(log, L, std::log)
VBENCH_UNARY(sqrt, Sqrt, std::sqrt)
VBENCH_UNARY(tanh, Tanh, std::tanh)
VBENCH_UNARY(erfc, Erfc, std::erfc)
#undef VBENCH_UNARY

// A marked input: its slot word, and the number that carries it.
inline VNum markInput(double* store, bool diff, uint64_t* slot)
{
  *slot = diff ? CVORXNG_MarkAsInput(store) : CVORXNG_MarkAsInputNoDiff(store);
  return VNum::adopt(CVORXNG_G_FromVar(store), *store);
}

// Marks a result as an output through a client double that stays bound.
inline uint64_t markOutput(const VNum& y, double* store)
{
  *store = y.value();
  CVORXNG_AssignG(y.handle(), store, 0);
  return CVORXNG_MarkAsOutput(store);
}

}  // namespace vbench

namespace wl {

template <>
struct Num<vbench::VNum> {
  using T = vbench::VNum;
  using Bool = vbench::VBool;
  static Bool gt(const T& a, double b)
  {
    const double c = b;  // a passive client double
    return Bool::adopt(CVORXNG_G_CmpGTgt(a.handle(), a.value(), &c), a.value() > b);
  }
  static Bool band(const Bool& a, const Bool& b)
  {
    return Bool::adopt(CVORXNG_G_BoolAndgg(a.handle(), a.value(), b.handle(), b.value()),
                       a.value() && b.value());
  }
  static T select(const Bool& c, const T& a, const T& b)
  {
    return T::adopt(CVORXNG_G_Ifg(c.handle(), c.value(), a.handle(), a.value(), b.handle(),
                                  b.value()),
                    c.value() ? a.value() : b.value());
  }
  static T max0(const T& a)
  {
    return T::adopt(CVORXNG_G_Maxgc(a.handle(), a.value(), 0.0), std::fmax(a.value(), 0.0));
  }
  static T erfc(const T& a) { return vbench::erfc(a); }

  // Lookups: the recorder's lower bound of a number among a table's knots
  // and the element of a table at a recorded index, through client variables
  // bound to the numbers' slots for the duration of the call.
  using Table = vbench::VTable;
  using Index = vbench::VIndex;
  template <class E>
  static Table table(const E* p, int n)
  {
    return Table(p, n);
  }
  static Index lowerBound(const Table& knots, const T& x)
  {
    double xs = x.value();
    CVORXNG_AssignG(x.handle(), &xs, 0);
    int64_t at = 0;
    CVORXNG_iIntConstructor(&at);
    CVORXNG_iIntLowerBound(knots.data(), 1, knots.size(), &xs, &at);
    at = std::lower_bound(knots.data(), knots.data() + knots.size(), xs) - knots.data();
    Index i = Index::adopt(CVORXNG_G_iIntFromVar(&at), at);
    CVORXNG_iIntDestructor(&at);
    CVORXNG_VarDestructor(&xs);
    return i;
  }
  static T get(const Table& a, const Index& i)
  {
    int64_t at = i.value();
    CVORXNG_iIntAssignG(i.handle(), &at, 0);
    double e = 0.0;
    CVORXNG_VarConstructor(&e);
    CVORXNG_iIntArrayGetD(a.data(), 1, a.size(), &at, &e);
    e = a.data()[std::min(std::max<int64_t>(at, 0), a.size() - 1)];
    T r = T::adopt(CVORXNG_G_FromVar(&e), e);
    CVORXNG_VarDestructor(&e);
    CVORXNG_iIntDestructor(&at);
    return r;
  }
  // A checkpoint: the tape's segments stay small enough to compile quickly.
  static void segment() { CVORXNG_CheckPoint(); }

  // A Newton block: the root at record time comes from plain Newton steps on
  // the values (recording paused), the body f(x) is recorded once at that
  // root, and the block solves each lane again at replay from the guess x0,
  // reversing by the implicit-function theorem. The recording must keep slot
  // recycling off, so that the body's slots outlive the block.
  template <class F, class DF>
  static T newton(const T& x0, F&& f, DF&& df)
  {
    CVORXNG_Ctl_PauseRecording();
    double root = x0.value();
    for (int i = 0; i < 50; ++i) {
      double step = f(T(root)).value() / df(T(root)).value();
      root -= step;
      if (std::fabs(step) < 1e-14) break;
    }
    CVORXNG_Ctl_ResumeRecording();
    int64_t block = CVORXNG_Ctl_CBOpenNewton("implied volatility");
    double xs = root;
    uint64_t wx = 0;
    T x = vbench::markInput(&xs, true, &wx);
    CVORXNG_VarDestructor(&xs);  // the number keeps the slot
    T fx = f(x);
    CVORXNG_Ctl_CBClose(block);
    CVORXNG_NewtonConfig cfg = {};
    cfg.x_var = wx;
    cfg.f_var = CVORXNG_Ctl_GResolveHandle(fx.handle());
    cfg.x0_var = CVORXNG_Ctl_GResolveHandle(x0.handle());
    cfg.record_time_root = root;
    cfg.tol = 1e-14;
    cfg.max_iter = 50;
    if (block < 0 || !CVORXNG_Ctl_CBNewtonConfigure(uint64_t(block), &cfg))
      return T(std::nan(""));
    return x;
  }
};

}  // namespace wl
