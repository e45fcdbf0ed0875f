// The methods of idouble: the recorded elementary functions, rounding,
// classification and two-operand functions, and the methods a float has.
// Recorded methods give an idouble while the result is on the tape and a
// float (or bool, or int) otherwise.
#include <cmath>
#include <cstdint>
#include <vector>

#include "module.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

double* payload_of(PyObject* self) { return &reinterpret_cast<IDoubleObject*>(self)->payload; }

// The traced path: a location for the method while a traced recording is
// open and the operand is on the tape; null otherwise.
Loc traced_location(bool operand_active, const char* name) {
  if (!thread_traced_context() || !recording() || !operand_active) return nullptr;
  return capture_source_location(name);
}

// Truncation to int64; out of range, NaN and the infinities give INT64_MIN.
int64_t saturating_trunc(double v) {
  if (v < 9223372036854775808.0 && v >= -9223372036854775808.0) return static_cast<int64_t>(v);
  return INT64_MIN;
}

// Nearest integer, ties away from zero, saturating at the limits; NaN gives 0.
int64_t saturating_round(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// Calls float(x).<name>(*args) for the float-parity methods.
PyObject* float_method(double x, const char* name, PyObject* arg = nullptr) {
  PyObject* f = PyFloat_FromDouble(x);
  if (!f) return nullptr;
  PyObject* r = arg ? PyObject_CallMethod(f, name, "O", arg) : PyObject_CallMethod(f, name, nullptr);
  Py_DECREF(f);
  return r;
}

// The 29 recorded functions: the method name and the name it stands for.
#define VORXPY_UNARY_METHODS(M)                                                              \
  M(exp, exp), M(expm1, expm1), M(exp2, exp2), M(log, log), M(log2, log2), M(log10, log10),  \
      M(log1p, log1p), M(sqrt, sqrt), M(cbrt, cbrt), M(sin, sin), M(cos, cos), M(tan, tan),  \
      M(asin, asin), M(acos, acos), M(atan, atan), M(sinh, sinh), M(cosh, cosh),             \
      M(tanh, tanh), M(asinh, asinh), M(acosh, acosh), M(atanh, atanh), M(erf, erf),         \
      M(erfc, erfc), M(arcsin, asin), M(arccos, acos), M(arctan, atan), M(arcsinh, asinh),   \
      M(arccosh, acosh), M(arctanh, atanh)
#define VORXPY_CANONICAL(method, canonical) #canonical
constexpr const char* kCanonical[] = {VORXPY_UNARY_METHODS(VORXPY_CANONICAL)};
constexpr int kUnaryCount = sizeof kCanonical / sizeof kCanonical[0];

template <int N>
PyObject* m_unary(PyObject* self, PyObject*) {
  const char* name = kCanonical[N];
  const double* p = payload_of(self);
  Loc loc = traced_location(bridge::active(p), name);
  DoubleTemp t;
  record_double_function(name, p, loc, t);
  return result_object(t);
}

template <int Which>
PyObject* m_rounding(PyObject* self, PyObject*) {
  DoubleTemp t;
  record_rounding(Which, payload_of(self), t);
  return result_object(t);
}

PyObject* m_atan2(PyObject* self, PyObject* arg) {
  return record_double_binary(bridge::kAtan2, payload_of(self), arg, "atan2");
}
PyObject* m_pow(PyObject* self, PyObject* arg) {
  return record_double_binary(bridge::kPow, payload_of(self), arg, "pow");
}
PyObject* m_copysign(PyObject* self, PyObject* arg) {
  return record_double_copysign(payload_of(self), arg);
}

template <int Code>
PyObject* m_classify(PyObject* self, PyObject*) {
  static const char* const kName[] = {"isfinite", "isnan", "isinf"};
  const double* p = payload_of(self);
  BoolTemp t;
  bridge::record_fp_class(Code, p, traced_location(bridge::active(p), kName[Code]), t);
  return bool_result_object(t);
}

PyObject* m_round(PyObject* self, PyObject* args) {
  PyObject* ndigits = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &ndigits)) return nullptr;
  if (ndigits == Py_None) ndigits = nullptr;
  const double* p = payload_of(self);
  if (bridge::active(p)) {
    if (ndigits) {
      collapse_idouble(p);
    } else {
      IntTemp t;
      if (recording()) {
        CVORXNG_iIntConstructor(&t.v);
        CVORXNG_iIntRoundFromDouble(p, &t.v);
      }
      t.v = saturating_round(*p);
      return int_result_object(t);
    }
  }
  return float_method(*p, "__round__", ndigits);
}

PyObject* m_trunc_int(PyObject* self, PyObject*) {
  const double* p = payload_of(self);
  if (!bridge::active(p)) return float_method(*p, "__trunc__");
  IntTemp t;
  if (recording()) {
    CVORXNG_iIntConstructor(&t.v);
    CVORXNG_iIntTruncFromDouble(p, &t.v);
  }
  t.v = saturating_trunc(*p);
  return int_result_object(t);
}

template <bool Floor>
PyObject* m_floor_ceil_int(PyObject* self, PyObject*) {
  const double* p = payload_of(self);
  if (!bridge::active(p)) return float_method(*p, Floor ? "__floor__" : "__ceil__");
  uint64_t h = Floor ? CVORXNG_G_Floort(p) : CVORXNG_G_Ceilt(p);
  IntTemp t;
  record_trunc_to_iint(h, t, Floor ? std::floor(*p) : std::ceil(*p));
  if (h) CVORXNG_VarGDestructor(h);
  return int_result_object(t);
}

template <int N>
PyObject* m_collapsing(PyObject* self, PyObject*) {
  static const char* const kName[] = {"is_integer", "as_integer_ratio", "hex"};
  const double* p = payload_of(self);
  collapse_idouble(p);
  return float_method(*p, kName[N]);
}

PyObject* m_format(PyObject* self, PyObject* args) {
  PyObject* spec = nullptr;
  if (!PyArg_ParseTuple(args, "U", &spec)) return nullptr;
  PyObject* f = PyFloat_FromDouble(*payload_of(self));
  if (!f) return nullptr;
  PyObject* r = PyObject_Format(f, spec);
  Py_DECREF(f);
  return r;
}

PyObject* m_to_int(PyObject* self, PyObject*) { return PyLong_FromDouble(*payload_of(self)); }

PyObject* m_conjugate(PyObject* self, PyObject*) {
  const double* p = payload_of(self);
  DoubleTemp t(*p);
  if (recording()) CVORXNG_Assign(p, &t.v, 0);
  return result_object(t);
}
PyObject* get_real(PyObject* self, void*) { return m_conjugate(self, nullptr); }
PyObject* get_imag(PyObject*, void*) { return PyFloat_FromDouble(0.0); }

// Method table rows of the recorded functions, numbered in list order.
template <int N>
constexpr PyMethodDef unary_def(const char* name, const char* doc) {
  return {name, m_unary<N>, METH_NOARGS, doc};
}
#define VORXPY_UNARY_DOC(method)                                                             \
  #method "() -> idouble. Recorded while the value is on the tape, a float otherwise; "     \
          "domain errors give the C library's NaN or infinity."

}  // namespace

void record_double_function(const char* name, const double* x, Loc loc, DoubleOut out) {
  int code = bridge::unary_op_code(name);
  if (code >= 0)
    bridge::record_unary(code, x, loc, out);
  else
    bridge::record_derived_unary(bridge::derived_unary_op_code(name), x, loc, out);
}

void record_trunc_to_iint(uint64_t h, IntTemp& out, double v) {
  uint64_t hi = (recording() && h) ? CVORXNG_G_iIntTruncFromDoubleg(h) : 0;
  out.v = saturating_trunc(v);
  out.bind(hi);
}

// A double temporary holding an operand: sharing its slot, or a passive
// constant.
void load_operand(const double* addr, double value, DoubleTemp& t) {
  t.v = addr ? *addr : value;
  if (!recording()) return;
  if (addr)
    CVORXNG_Assign(addr, &t.v, 0);
  else
    CVORXNG_VarConstructor(&t.v);
}

void record_rounding(int which, const double* x, DoubleOut out) {
  out.v = which == 0 ? std::floor(*x) : which == 1 ? std::ceil(*x) : std::trunc(*x);
  if (!recording()) return;
  out.bind(which == 0 ? CVORXNG_G_Floort(x) : which == 1 ? CVORXNG_G_Ceilt(x) : CVORXNG_G_Trunct(x));
}

PyObject* record_binary_operands(int code, const double* xa, double xv, const double* ya,
                                 double yv, const char* name) {
  if (code == bridge::kPow && xa && !ya) {
    PyObject* out = nullptr;
    if (record_power(xa, &out, yv)) return out;
  }
  DoubleTemp x, y;
  load_operand(xa, xv, x);
  load_operand(ya, yv, y);
  Loc loc = traced_location(bridge::active(&x.v) || bridge::active(&y.v), name);
  DoubleTemp t;
  if (code == kCopysignCode)
    bridge::record_copysign_tt(&x.v, &y.v, loc, t);
  else
    bridge::record_binary_tt(code, &x.v, &y.v, loc, t);
  return result_object(t);
}

PyObject* record_double_binary(int code, const double* x, PyObject* arg, const char* name) {
  const double* addr = nullptr;
  double value = 0.0;
  ConvertedIInt conv;
  int kind = as_double_operand(arg, &addr, &value, &conv);
  if (kind == 0) Py_RETURN_NOTIMPLEMENTED;
  return record_binary_operands(code, x, 0.0, kind == 1 ? addr : nullptr, value, name);
}

PyObject* record_double_copysign(const double* x, PyObject* arg) {
  return record_double_binary(kCopysignCode, x, arg, "copysign");
}

PyMethodDef kIDoubleMathMethods[] = {
#define VORXPY_ROW(i, method) unary_def<i>(#method, VORXPY_UNARY_DOC(method))
    VORXPY_ROW(0, exp), VORXPY_ROW(1, expm1), VORXPY_ROW(2, exp2), VORXPY_ROW(3, log),
    VORXPY_ROW(4, log2), VORXPY_ROW(5, log10), VORXPY_ROW(6, log1p), VORXPY_ROW(7, sqrt),
    VORXPY_ROW(8, cbrt), VORXPY_ROW(9, sin), VORXPY_ROW(10, cos), VORXPY_ROW(11, tan),
    VORXPY_ROW(12, asin), VORXPY_ROW(13, acos), VORXPY_ROW(14, atan), VORXPY_ROW(15, sinh),
    VORXPY_ROW(16, cosh), VORXPY_ROW(17, tanh), VORXPY_ROW(18, asinh), VORXPY_ROW(19, acosh),
    VORXPY_ROW(20, atanh), VORXPY_ROW(21, erf), VORXPY_ROW(22, erfc), VORXPY_ROW(23, arcsin),
    VORXPY_ROW(24, arccos), VORXPY_ROW(25, arctan), VORXPY_ROW(26, arcsinh),
    VORXPY_ROW(27, arccosh), VORXPY_ROW(28, arctanh),
#undef VORXPY_ROW
    {"floor", m_rounding<0>, METH_NOARGS,
     "floor() -> idouble. Recorded floor (only a LIVE value records); a float otherwise."},
    {"ceil", m_rounding<1>, METH_NOARGS,
     "ceil() -> idouble. Recorded ceiling (only a LIVE value records); a float otherwise."},
    {"trunc", m_rounding<2>, METH_NOARGS,
     "trunc() -> idouble. Recorded truncation (only a LIVE value records); a float otherwise."},
    {"atan2", m_atan2, METH_O,
     "atan2(other) -> idouble. atan2(self, other), recorded; NotImplemented for a non-number."},
    {"pow", m_pow, METH_O,
     "pow(exponent) -> idouble. The C library's pow, recorded (0 ** -1 is inf, a negative base "
     "with a fractional exponent NaN); integral exponents up to 16 become products."},
    {"copysign", m_copysign, METH_O,
     "copysign(other) -> idouble. |self| when other >= 0, else -|self| (so -0.0 gives |self| "
     "and NaN -|self|), recorded as a comparison and a select."},
    {"isfinite", m_classify<bridge::kIsFinite>, METH_NOARGS,
     "isfinite() -> ibool while recording, bool otherwise."},
    {"isinf", m_classify<bridge::kIsInf>, METH_NOARGS,
     "isinf() -> ibool while recording, bool otherwise."},
    {"isnan", m_classify<bridge::kIsNan>, METH_NOARGS,
     "isnan() -> ibool while recording, bool otherwise."},
    {"__round__", m_round, METH_VARARGS,
     "round(x) of an active value is a recorded iint, ties away from zero; with ndigits, or "
     "of a passive value, float rounding (the active value collapses with a warning)."},
    {"__trunc__", m_trunc_int, METH_NOARGS,
     "math.trunc(x): a recorded iint of an active value (huge or NaN give the smallest int64), "
     "otherwise Python's int."},
    {"__floor__", m_floor_ceil_int<true>, METH_NOARGS,
     "math.floor(x): a recorded iint of a LIVE value (huge or NaN give the smallest int64), "
     "otherwise Python's int."},
    {"__ceil__", m_floor_ceil_int<false>, METH_NOARGS,
     "math.ceil(x): a recorded iint of a LIVE value (huge or NaN give the smallest int64), "
     "otherwise Python's int."},
    {"__format__", m_format, METH_VARARGS, "Formats the value as a float; records nothing."},
    {"is_integer", m_collapsing<0>, METH_NOARGS,
     "is_integer() -> bool. float.is_integer of the value; an active value collapses with a "
     "warning."},
    {"as_integer_ratio", m_collapsing<1>, METH_NOARGS,
     "as_integer_ratio() -> (int, int). As float's; an active value collapses with a warning."},
    {"hex", m_collapsing<2>, METH_NOARGS,
     "hex() -> str. As float's; an active value collapses with a warning."},
    {"conjugate", m_conjugate, METH_NOARGS,
     "conjugate() -> idouble. The value itself, on the same tape slot while recording."},
    {"conj", m_conjugate, METH_NOARGS, "conj() -> idouble. Alias of conjugate()."},
    {"to_int", m_to_int, METH_NOARGS,
     "to_int() -> int. Truncates the value without recording a warning."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kIDoubleGetSet[] = {
    {"real", get_real, nullptr, "real -> idouble. The value itself.", nullptr},
    {"imag", get_imag, nullptr, "imag -> idouble. Always the float 0.0.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

static_assert(kUnaryCount == 29, "every recorded function has a method");

}  // namespace vorxpy
