// The number protocol of idouble: arithmetic, floor division, remainder,
// power, unary operators, conversions, hashing and comparisons. A result is
// an idouble only while it is on the tape; otherwise a float (or a bool).
#include <cmath>
#include <cstdint>

#include "module.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

// One classified operand of an operator.
struct Operand {
  int kind = 0;
  const double* addr = nullptr;
  double value = 0.0;
  ConvertedIInt conv;
  double val() const { return kind == 1 ? *addr : value; }
  bool active() const { return kind == 1 && bridge::active(addr); }
  void classify(PyObject* o) { kind = as_double_operand(o, &addr, &value, &conv); }
};

bool is_active_iint(PyObject* o) {
  return recording() && is_iint(o) &&
         CVORXNG_Ctl_GetVarIdx(&reinterpret_cast<IIntObject*>(o)->payload) != 0;
}

// Classifies both operands; an active iint on the left waits for the right,
// so an unusable right operand records no conversion.
bool binary_operands(PyObject* left, PyObject* right, Operand& x, Operand& y) {
  if (is_active_iint(left)) {
    y.classify(right);
    if (y.kind == 0) return false;
    x.classify(left);
  } else {
    x.classify(left);
    if (x.kind == 0) return false;
    y.classify(right);
  }
  return x.kind != 0 && y.kind != 0;
}

bool is_number(PyObject* o) {
  return PyFloat_Check(o) || PyLong_Check(o) || is_idouble(o) || is_iint(o);
}

bool reject_active_iint_operand(PyObject* left, PyObject* right, const char* op) {
  if (!(is_active_iint(left) || is_active_iint(right))) return false;
  if (!is_number(left) || !is_number(right)) return false;
  char text[400];
  bounded_format(text, sizeof text,
                 "%s with an ACTIVE iint operand is not supported: the tape has no "
                 "integer-division op (vorx-ng issue #958), so the only fallback is the DOUBLE "
                 "surface \xe2\x80\x94 a different operation with a different result type, "
                 "silently substituted. Compute it outside the recorded kernel, or ask for the "
                 "double surface explicitly by converting first (_vorx_ng.idouble(i)).",
                 op);
  PyErr_SetString(PyExc_TypeError, text);
  return true;
}

// A double temporary holding the operand: sharing its slot, or a passive
// constant.
void load(const Operand& o, DoubleTemp& t) {
  t.v = o.val();
  if (!recording()) return;
  if (o.kind == 1)
    CVORXNG_Assign(o.addr, &t.v, 0);
  else
    CVORXNG_VarConstructor(&t.v);
}

PyObject* arithmetic(PyObject* a, PyObject* b, int code, const char* name) {
  Operand x, y;
  if (!binary_operands(a, b, x, y)) Py_RETURN_NOTIMPLEMENTED;
  if (code == bridge::kDiv && !x.active() && !y.active() && y.val() == 0.0) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division by zero");
    return nullptr;
  }
  if (x.kind == 2 && y.kind == 2) {
    double u = x.value, v = y.value;
    switch (code) {
      case bridge::kAdd: return PyFloat_FromDouble(u + v);
      case bridge::kSub: return PyFloat_FromDouble(u - v);
      case bridge::kMul: return PyFloat_FromDouble(u * v);
      default: return PyFloat_FromDouble(u / v);
    }
  }
  Loc loc = recording() ? capture_source_location(name) : nullptr;
  DoubleTemp t;
  bridge::record_binary_any(code, x.kind == 1 ? x.addr : nullptr, x.value,
                            y.kind == 1 ? y.addr : nullptr, y.value, loc, t);
  return result_object(t);
}

PyObject* nb_add(PyObject* a, PyObject* b) { return arithmetic(a, b, bridge::kAdd, "__add__"); }
PyObject* nb_subtract(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kSub, "__sub__");
}
PyObject* nb_multiply(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kMul, "__mul__");
}
PyObject* nb_true_divide(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kDiv, "__truediv__");
}

// floor(q), recorded; floor of a value that is not LIVE stays passive.
void record_floor_div_mod(const double* q, DoubleTemp& out) {
  DoubleTemp t(*q);
  if (recording()) CVORXNG_Assign(q, &t.v, 0);
  uint64_t h = recording() ? CVORXNG_G_Floort(&t.v) : 0;
  DoubleTemp second(std::floor(*q));
  second.bind(h);
  out.v = second.v;
  if (recording()) CVORXNG_Assign(&second.v, &out.v, 0);
}

enum class FloorOp { kDivide, kRemainder, kDivmod };

PyObject* floor_operation(PyObject* left, PyObject* right, FloorOp op) {
  static const char* const kText[] = {"//", "%", "divmod()"};
  if (reject_active_iint_operand(left, right, kText[static_cast<int>(op)])) return nullptr;
  Operand x, y;
  if (!binary_operands(left, right, x, y)) Py_RETURN_NOTIMPLEMENTED;
  if (!x.active() && !y.active()) {
    PyObject* u = PyFloat_FromDouble(x.val());
    PyObject* v = u ? PyFloat_FromDouble(y.val()) : nullptr;
    PyObject* r = nullptr;
    if (v) {
      r = op == FloorOp::kDivide      ? PyNumber_FloorDivide(u, v)
          : op == FloorOp::kRemainder ? PyNumber_Remainder(u, v)
                                      : PyNumber_Divmod(u, v);
    }
    Py_XDECREF(u);
    Py_XDECREF(v);
    return r;
  }
  DoubleTemp a, b, f;
  load(x, a);
  load(y, b);
  {
    DoubleTemp q(a.v / b.v);
    q.bind(recording() ? CVORXNG_G_Dtt(&a.v, &b.v) : 0);
    record_floor_div_mod(&q.v, f);
  }
  if (op == FloorOp::kDivide) return result_object(f);
  double fb = f.v * b.v;
  uint64_t hm = recording() ? CVORXNG_G_Mtt(&f.v, &b.v) : 0;
  DoubleTemp r(a.v - fb);
  r.bind(recording() ? CVORXNG_G_Stg_r(&a.v, hm, fb) : 0);
  if (op == FloorOp::kRemainder) return result_object(r);
  PyObject* quotient = result_object(f);
  if (!quotient) return nullptr;
  PyObject* remainder = result_object(r);
  if (!remainder) {
    Py_DECREF(quotient);
    return nullptr;
  }
  return Py_BuildValue("(NN)", quotient, remainder);
}

PyObject* nb_floor_divide(PyObject* a, PyObject* b) {
  return floor_operation(a, b, FloorOp::kDivide);
}
PyObject* nb_remainder(PyObject* a, PyObject* b) {
  return floor_operation(a, b, FloorOp::kRemainder);
}
PyObject* nb_divmod(PyObject* a, PyObject* b) { return floor_operation(a, b, FloorOp::kDivmod); }

PyObject* nb_power(PyObject* a, PyObject* b, PyObject* mod) {
  if (mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
  Operand x, y;
  if (!binary_operands(a, b, x, y)) Py_RETURN_NOTIMPLEMENTED;
  if (!x.active() && !y.active()) {
    PyObject* u = PyFloat_FromDouble(x.val());
    PyObject* v = u ? PyFloat_FromDouble(y.val()) : nullptr;
    PyObject* r = v ? PyNumber_Power(u, v, Py_None) : nullptr;
    Py_XDECREF(u);
    Py_XDECREF(v);
    return r;
  }
  if (x.kind == 1 && y.kind == 2) {
    PyObject* out = nullptr;
    if (record_power(x.addr, &out, y.value)) return out;
  }
  Loc loc = thread_traced_context() ? capture_source_location("__pow__") : nullptr;
  DoubleTemp u, v, t;  // a constant operand as a passive temporary
  if (x.kind == 2) load(x, u);
  if (y.kind == 2) load(y, v);
  bridge::record_binary_tt(bridge::kPow, x.kind == 1 ? x.addr : &u.v,
                           y.kind == 1 ? y.addr : &v.v, loc, t);
  return result_object(t);
}

PyObject* nb_negative(PyObject* self) {
  double* p = &reinterpret_cast<IDoubleObject*>(self)->payload;
  Loc loc = bridge::active(p) ? capture_source_location("__neg__") : nullptr;
  DoubleTemp t;
  bridge::record_unary(bridge::kNegative, p, loc, t);
  return result_object(t);
}

PyObject* nb_positive(PyObject* self) {
  double* p = &reinterpret_cast<IDoubleObject*>(self)->payload;
  if (is_exact_idouble(self) && bridge::active(p)) {
    Py_INCREF(self);
    return self;
  }
  DoubleTemp t(*p);
  if (recording()) CVORXNG_Assign(p, &t.v, 0);
  return result_object(t);
}

PyObject* nb_absolute(PyObject* self) {
  double* p = &reinterpret_cast<IDoubleObject*>(self)->payload;
  if (!bridge::active(p)) return PyFloat_FromDouble(std::fabs(*p));
  DoubleTemp t;
  bridge::record_abs(p, capture_source_location("__abs__"), t);
  return result_object(t);
}

double collapsed(PyObject* self) {
  double* p = &reinterpret_cast<IDoubleObject*>(self)->payload;
  collapse_idouble(p);
  return *p;
}

int nb_bool(PyObject* self) { return collapsed(self) != 0.0; }
PyObject* nb_float(PyObject* self) { return PyFloat_FromDouble(collapsed(self)); }
PyObject* nb_int(PyObject* self) { return PyLong_FromDouble(collapsed(self)); }

Py_hash_t tp_hash(PyObject* self) {
  double v = collapsed(self);
  if (std::isnan(v)) {
    uintptr_t a = reinterpret_cast<uintptr_t>(self);
    Py_hash_t h = static_cast<Py_hash_t>((a >> 4) | (a << (8 * sizeof(a) - 4)));
    return h == -1 ? -2 : h;
  }
  PyObject* f = PyFloat_FromDouble(v);
  if (!f) return -1;
  Py_hash_t h = PyObject_Hash(f);
  Py_DECREF(f);
  return h;
}

PyObject* tp_richcompare(PyObject* a, PyObject* b, int op) {
  Operand x, y;
  if (!binary_operands(a, b, x, y) || op < 0 || op > 5) Py_RETURN_NOTIMPLEMENTED;
  DoubleTemp u, v;
  load(x, u);
  load(y, v);
  static const int kCode[] = {bridge::kLT, bridge::kLE, bridge::kEQ,
                              bridge::kNE, bridge::kGT, bridge::kGE};
  static const char* const kName[] = {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"};
  Loc loc = thread_traced_context() ? capture_source_location(kName[op]) : nullptr;
  BoolTemp r;
  bridge::record_compare_tt(kCode[op], &u.v, &v.v, loc, r);
  return bool_result_object(r);
}

}  // namespace

void iint_to_double_temp(ConvertedIInt* conv, const int64_t* payload) {
  if (conv->constructed && recording()) CVORXNG_VarDestructor(&conv->v);
  conv->v = static_cast<double>(*payload);
  if (recording()) {
    CVORXNG_VarConstructor(&conv->v);
    CVORXNG_iIntToDouble(payload, &conv->v);
  }
  conv->constructed = true;
}

int as_double_operand(PyObject* o, const double** addr, double* value, ConvertedIInt* conv) {
  if (is_exact_idouble(o)) {
    *addr = &reinterpret_cast<IDoubleObject*>(o)->payload;
    return 1;
  }
  if (PyFloat_Check(o)) {
    *value = PyFloat_AsDouble(o);
    return 2;
  }
  if (PyLong_Check(o)) {
    double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return 0;
    }
    *value = v;
    return 2;
  }
  if (is_idouble(o)) {
    *addr = &reinterpret_cast<IDoubleObject*>(o)->payload;
    return 1;
  }
  if (is_iint(o)) {
    const int64_t* p = &reinterpret_cast<IIntObject*>(o)->payload;
    if (recording() && CVORXNG_Ctl_GetVarIdx(p) != 0) {
      iint_to_double_temp(conv, p);
      *addr = &conv->v;
      return 1;
    }
    *value = static_cast<double>(*p);
    return 2;
  }
  return 0;
}

void move_into(DoubleTemp& src, DoubleOut dst) {
  if (recording()) CVORXNG_VarDestructor(&dst.v);
  dst.v = src.v;
  if (recording()) CVORXNG_Assign(&src.v, &dst.v, 1);
}

bool record_power_chain(const double* x, Loc loc, double e, DoubleOut acc) {
  if (!(e == std::floor(e)) || std::fabs(e) > 16.0) return false;
  acc.v = 1.0;
  if (recording()) CVORXNG_VarConstructor(&acc.v);
  int n = static_cast<int>(std::fabs(e));
  if (n > 0) {
    acc.v = *x;
    if (recording()) CVORXNG_Assign(x, &acc.v, 0);
    for (int i = 1; i < n; ++i) {
      DoubleTemp product;
      bridge::record_binary_tt(bridge::kMul, &acc.v, x, loc, product);
      move_into(product, acc);
    }
  }
  if (e < 0.0) {
    DoubleTemp reciprocal;
    bridge::record_binary_ct(bridge::kDiv, &acc.v, loc, 1.0, reciprocal);
    move_into(reciprocal, acc);
  }
  return true;
}

bool record_power(const double* x, PyObject** out, double e) {
  if (!(e == std::floor(e)) || std::fabs(e) > 16.0) return false;
  Loc loc = thread_traced_context() ? capture_source_location("__pow__") : nullptr;
  DoubleTemp acc;
  record_power_chain(x, loc, e, acc);
  *out = result_object(acc);
  return true;
}

PyType_Slot kIDoubleNumberSlots[] = {
    {Py_nb_add, reinterpret_cast<void*>(nb_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(nb_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(nb_multiply)},
    {Py_nb_true_divide, reinterpret_cast<void*>(nb_true_divide)},
    {Py_nb_floor_divide, reinterpret_cast<void*>(nb_floor_divide)},
    {Py_nb_remainder, reinterpret_cast<void*>(nb_remainder)},
    {Py_nb_divmod, reinterpret_cast<void*>(nb_divmod)},
    {Py_nb_power, reinterpret_cast<void*>(nb_power)},
    {Py_nb_negative, reinterpret_cast<void*>(nb_negative)},
    {Py_nb_positive, reinterpret_cast<void*>(nb_positive)},
    {Py_nb_absolute, reinterpret_cast<void*>(nb_absolute)},
    {Py_nb_bool, reinterpret_cast<void*>(nb_bool)},
    {Py_nb_float, reinterpret_cast<void*>(nb_float)},
    {Py_nb_int, reinterpret_cast<void*>(nb_int)},
    {Py_tp_hash, reinterpret_cast<void*>(tp_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(tp_richcompare)},
    {0, nullptr}};

}  // namespace vorxpy
