// The math submodule: the recorded functions of idouble as free functions
// that also take plain numbers, integer arithmetic on iint, max, min and the
// comparisons. Plain operands give plain results.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "module.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

PyObject* expected_number(const char* name) {
  PyErr_Format(PyExc_TypeError, "%s: expected idouble/float", name);
  return nullptr;
}

// A double operand: its address (kind 1) or its value (kind 2).
struct DoubleOperand {
  int kind = 0;
  const double* addr = nullptr;
  double value = 0.0;
  ConvertedIInt conv;
  bool classify(PyObject* o) {
    kind = as_double_operand(o, &addr, &value, &conv);
    return kind != 0;
  }
  const double* address() const { return kind == 1 ? addr : nullptr; }
};

// The two integer operand copies of the integer path: passive zeros until
// filled, released on every exit.
struct IntOperands {
  int64_t t1 = 0, t2 = 0;
  IntOperands() {
    if (g_recording_flag & 1) CVORXNG_iIntConstructorConst(&t1, 0);
    if (recording()) CVORXNG_iIntConstructorConst(&t2, 0);
  }
  ~IntOperands() {
    if (g_recording_flag & 1) CVORXNG_iIntDestructor(&t2);
    if (recording()) CVORXNG_iIntDestructor(&t1);
  }
  IntOperands(const IntOperands&) = delete;
  IntOperands& operator=(const IntOperands&) = delete;
};

// One integer operand: its payload, or a value that fits 64 bits.
bool int_operand(PyObject* o, const int64_t** payload, int64_t* value) {
  if (Py_TYPE(o) == g_iint_type) {
    *payload = &reinterpret_cast<IIntObject*>(o)->payload;
    return true;
  }
  if (PyLong_Check(o)) {
    long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    *value = v;
    return true;
  }
  if (is_iint(o)) {
    *payload = &reinterpret_cast<IIntObject*>(o)->payload;
    return true;
  }
  return false;
}

void copy_int(const int64_t* payload, int64_t value, int64_t* copy) {
  if (payload) {
    *copy = *payload;
    if (recording()) CVORXNG_iIntAssign(payload, copy, 0);
  } else {
    *copy = value;
    if (recording()) CVORXNG_iIntConstructorConst(copy, value);
  }
}

// Both operands on the integer path (one of them an iint, both integers).
bool as_iint_operand(PyObject* a, PyObject* b, IntOperands& t) {
  if (!is_iint(a) && !is_iint(b)) return false;
  const int64_t *pa = nullptr, *pb = nullptr;
  int64_t va = 0, vb = 0;
  if (!int_operand(a, &pa, &va) || !int_operand(b, &pb, &vb)) return false;
  if (recording()) {
    CVORXNG_iIntDestructor(&t.t1);
    CVORXNG_iIntDestructor(&t.t2);
  }
  copy_int(pa, va, &t.t1);
  copy_int(pb, vb, &t.t2);
  return true;
}

// The one-argument functions, by table name.
template <const char* Name>
PyObject* unary(PyObject*, PyObject* arg);

double sign_of(double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0; }

double cdf_normal_of(double v) { return 0.5 * std::erfc(v * -0.7071067811865476); }
double sqrt_of(double v) { return std::sqrt(v); }

// The value of a function on a plain number: the C library's.
double passive_value(const char* name, double v) {
  static const struct {
    const char* name;
    double (*fn)(double);
  } kPassive[] = {
      {"exp", std::exp},     {"expm1", std::expm1}, {"exp2", std::exp2},   {"log", std::log},
      {"log2", std::log2},   {"log10", std::log10}, {"log1p", std::log1p}, {"sqrt", sqrt_of},
      {"cbrt", std::cbrt},   {"sin", std::sin},     {"cos", std::cos},     {"tan", std::tan},
      {"asin", std::asin},   {"acos", std::acos},   {"atan", std::atan},   {"sinh", std::sinh},
      {"cosh", std::cosh},   {"tanh", std::tanh},   {"asinh", std::asinh}, {"acosh", std::acosh},
      {"atanh", std::atanh}, {"erf", std::erf},     {"erfc", std::erfc},   {"cdf_normal", cdf_normal_of},
      {"sign", sign_of},     {"floor", std::floor}, {"ceil", std::ceil},   {"trunc", std::trunc}};
  for (const auto& e : kPassive)
    if (std::strcmp(name, e.name) == 0) return e.fn(v);
  return std::nan("");
}

PyObject* one_argument(const char* name, PyObject* arg) {
  if (std::strcmp(name, "abs") == 0) return PyNumber_Absolute(arg);
  DoubleOperand x;
  if (!x.classify(arg)) return expected_number(name);
  if (x.kind == 2) return PyFloat_FromDouble(passive_value(name, x.value));
  DoubleTemp t;
  int rounding = std::strcmp(name, "floor") == 0 ? 0 : std::strcmp(name, "ceil") == 0 ? 1
                 : std::strcmp(name, "trunc") == 0 ? 2 : -1;
  if (rounding >= 0) {
    record_rounding(rounding, x.addr, t);
  } else {
    Loc loc = (thread_traced_context() && bridge::active(x.addr))
                  ? capture_source_location(name) : nullptr;
    record_double_function(name, x.addr, loc, t);
  }
  return result_object(t);
}

#define VORXPY_MATH_UNARY(M)                                                                 \
  M(exp) M(expm1) M(exp2) M(log) M(log2) M(log10) M(log1p) M(sqrt) M(cbrt) M(sin) M(cos)     \
  M(tan) M(asin) M(acos) M(atan) M(sinh) M(cosh) M(tanh) M(asinh) M(acosh) M(atanh) M(erf)   \
  M(erfc) M(abs) M(cdf_normal) M(sign) M(floor) M(ceil) M(trunc)
#define VORXPY_NAME(n) constexpr char k_##n[] = #n;
VORXPY_MATH_UNARY(VORXPY_NAME)

template <const char* Name>
PyObject* unary(PyObject*, PyObject* arg) {
  return one_argument(Name, arg);
}

// add, subtract, multiply, divide, pow, atan2, copysign.
PyObject* two_arguments(const char* name, int code, PyObject* args) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO", &a, &b)) return nullptr;
  if (code <= bridge::kMul) {
    IntOperands t;
    if (as_iint_operand(a, b, t)) {
      IntTemp r;
      if (g_recording_flag & 1) CVORXNG_iIntConstructor(&r.v);
      if (recording())
        (code == bridge::kAdd ? CVORXNG_iIntAtt
         : code == bridge::kSub ? CVORXNG_iIntStt : CVORXNG_iIntMtt)(&t.t1, &t.t2, &r.v);
      uint64_t u = static_cast<uint64_t>(t.t1), v = static_cast<uint64_t>(t.t2);
      uint64_t w = code == bridge::kAdd ? u + v : code == bridge::kSub ? u - v : u * v;
      r.v = static_cast<int64_t>(w);
      return int_result_object(r);
    }
  }
  DoubleOperand x, y;
  if (!x.classify(a) || !y.classify(b)) return expected_number(name);
  return record_binary_operands(code, x.address(), x.value, y.address(), y.value, name);
}

#define VORXPY_TWO(fn, code)                                         \
  PyObject* m_##fn(PyObject*, PyObject* args) { return two_arguments(#fn, code, args); }
VORXPY_TWO(add, bridge::kAdd)
VORXPY_TWO(subtract, bridge::kSub)
VORXPY_TWO(multiply, bridge::kMul)
VORXPY_TWO(divide, bridge::kDiv)
VORXPY_TWO(pow, bridge::kPow)
VORXPY_TWO(atan2, bridge::kAtan2)
VORXPY_TWO(copysign, kCopysignCode)

// The comparisons: integer, bool (equality only) and double paths.
enum Cmp { kLess, kGreater, kLeq, kGeq, kEqual, kNotEqual };

PyObject* bool_result(BoolTemp& c) { return bool_result_object(c); }

// Negates c into the result e (the integer and bool paths' negation).
PyObject* negated(BoolTemp& c) {
  BoolTemp e;
  if (recording()) CVORXNG_BoolConstructor(&e.v);
  if (g_recording_flag & 1) CVORXNG_BoolNot(&c.v, &e.v);
  e.v = c.v ^ 1;
  return bool_result(e);
}

bool truth_of(PyObject* o, const unsigned char** payload, int* value) {
  if (is_ibool(o)) {
    *payload = &reinterpret_cast<IBoolObject*>(o)->payload;
    return true;
  }
  int t = PyObject_IsTrue(o);
  if (t < 0) {
    PyErr_Clear();
    return false;
  }
  *value = t;
  return true;
}

void copy_bool(const unsigned char* payload, int value, BoolTemp& q) {
  if (payload) {
    q.v = *payload;
    if (recording()) CVORXNG_BoolAssign(payload, &q.v, 0);
  } else {
    q.v = static_cast<unsigned char>(value);
    if (recording()) CVORXNG_BoolConstructorConst(&q.v, value);
  }
}

PyObject* compare(const char* name, Cmp op, PyObject* args) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO", &a, &b)) return nullptr;
  {
    IntOperands t;
    if (as_iint_operand(a, b, t)) {
      BoolTemp c;
      if (g_recording_flag & 1) {
        CVORXNG_BoolConstructor(&c.v);
        switch (op) {
          case kLess: case kGeq: CVORXNG_iIntCmpLT(&t.t1, &t.t2, &c.v); break;
          case kGreater: case kLeq: CVORXNG_iIntCmpGT(&t.t1, &t.t2, &c.v); break;
          default: CVORXNG_iIntCmpEQ(&t.t1, &t.t2, &c.v); break;
        }
      }
      bool lt = t.t1 < t.t2, gt = t.t1 > t.t2, eq = t.t1 == t.t2;
      c.v = (op == kLess || op == kGeq) ? lt : (op == kGreater || op == kLeq) ? gt : eq;
      if (op == kLeq || op == kGeq || op == kNotEqual) return negated(c);
      return bool_result(c);
    }
  }
  if ((op == kEqual || op == kNotEqual) &&
      (is_ibool(a) || is_ibool(b) || PyBool_Check(a) || PyBool_Check(b))) {
    const unsigned char *pa = nullptr, *pb = nullptr;
    int va = 0, vb = 0;
    if (truth_of(a, &pa, &va) && truth_of(b, &pb, &vb)) {
      BoolTemp qa, qb, x;
      copy_bool(pa, va, qa);
      copy_bool(pb, vb, qb);
      if (recording()) CVORXNG_BoolConstructor(&x.v);
      if (g_recording_flag & 1) CVORXNG_BoolXor(&qa.v, &qb.v, &x.v);
      x.v = (qa.v & 1) ^ (qb.v & 1);
      return op == kNotEqual ? bool_result(x) : negated(x);
    }
  }
  DoubleOperand x, y;
  if (!x.classify(a) || !y.classify(b)) return expected_number(name);
  DoubleTemp u, v;
  load_operand(x.address(), x.value, u);
  load_operand(y.address(), y.value, v);
  static const int kCode[] = {bridge::kLT, bridge::kGT, bridge::kLE,
                              bridge::kGE, bridge::kEQ, bridge::kNE};
  BoolTemp c;
  bridge::record_compare_tt(kCode[op], &u.v, &v.v, nullptr, c);
  return bool_result(c);
}

#define VORXPY_CMP(fn, op) \
  PyObject* m_##fn(PyObject*, PyObject* args) { return compare(#fn, op, args); }
VORXPY_CMP(less, kLess)
VORXPY_CMP(greater, kGreater)
VORXPY_CMP(leq, kLeq)
VORXPY_CMP(geq, kGeq)
VORXPY_CMP(equal_to, kEqual)
VORXPY_CMP(not_equal, kNotEqual)

// A TypeError whose text (UTF-8) is formatted with one name.
void raise_type_error(const char* fmt, const char* name) {
  char text[512];
  bounded_format(text, sizeof text, fmt, name);
  PyErr_SetString(PyExc_TypeError, text);
}

// max and min. Passive operands go to the built-ins captured at import;
// two idouble or two integer operands record one selection; every other
// way an active value could reach a built-in comparison is refused.
bool is_scalar_object(PyObject* o) { return is_idouble(o) || is_iint(o) || is_ibool(o); }
bool is_active_iint_object(PyObject* o) {
  return is_iint(o) && recording() &&
         CVORXNG_Ctl_GetVarIdx(&reinterpret_cast<IIntObject*>(o)->payload) != 0;
}
bool is_passive_iint_object(PyObject* o) { return is_iint(o) && !is_active_iint_object(o); }
PyObject* plain_int_of(PyObject* o) {
  return PyLong_FromLongLong(static_cast<long long>(reinterpret_cast<IIntObject*>(o)->payload));
}

PyObject* integer_max_min(bool is_max, IntOperands& t) {
  BoolTemp c;
  IntTemp r;
  if (recording()) {
    CVORXNG_BoolConstructor(&c.v);
    if (is_max)
      CVORXNG_iIntCmpLT(&t.t1, &t.t2, &c.v);
    else
      CVORXNG_iIntCmpLT(&t.t2, &t.t1, &c.v);
    CVORXNG_iIntConstructor(&r.v);
    CVORXNG_iIntIf(&c.v, &t.t2, &t.t1, &r.v);
  }
  c.v = is_max ? t.t1 < t.t2 : t.t2 < t.t1;
  r.v = c.v ? t.t2 : t.t1;
  return int_result_object(r);
}

PyObject* double_max_min(bool is_max, const char* name, PyObject* a, PyObject* b) {
  DoubleOperand p, q;
  if (!p.classify(a) || !q.classify(b)) return expected_number(name);
  DoubleTemp x, y, r;
  load_operand(p.address(), p.value, x);
  load_operand(q.address(), q.value, y);
  if (thread_traced_context() && (bridge::active(&x.v) || bridge::active(&y.v))) {
    bridge::record_max_min_tt(is_max, &x.v, &y.v, capture_source_location(name), r);
    return result_object(r);
  }
  double u = x.v, v = y.v;
  if (recording()) {
    CVORXNG_VarConstructor(&r.v);
    if (p.kind == 1 && q.kind == 1)
      (is_max ? CVORXNG_Maxtt : CVORXNG_Mintt)(p.addr, q.addr, &r.v);
    else if (p.kind == 1)
      (is_max ? CVORXNG_Maxtc : CVORXNG_Mintc)(p.addr, &r.v, v);
    else if (q.kind == 1)
      (is_max ? CVORXNG_Maxct : CVORXNG_Minct)(q.addr, &r.v, u);
  }
  r.v = is_max ? ((u < v) ? v : u) : ((v < u) ? v : u);
  return result_object(r);
}

// A new tuple with passive iints as ints; null with no error when none.
PyObject* replace_passive_iints_in_args(PyObject* args) {
  Py_ssize_t n = PyTuple_Size(args);
  bool any = false;
  for (Py_ssize_t i = 0; i < n && !any; ++i) any = is_passive_iint_object(PyTuple_GetItem(args, i));
  if (!any) return nullptr;
  PyObject* out = PyTuple_New(n);
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* o = PyTuple_GetItem(args, i);
    PyObject* item = is_passive_iint_object(o) ? plain_int_of(o) : (Py_INCREF(o), o);
    if (!item || PyTuple_SetItem(out, i, item) < 0) {
      Py_DECREF(out);
      return nullptr;
    }
  }
  return out;
}

PyObject* replace_passive_iints_in_kwargs(PyObject* kwargs) {
  if (!kwargs || PyDict_Size(kwargs) == 0) return nullptr;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  bool any = false;
  while (!any && PyDict_Next(kwargs, &pos, &key, &value)) any = is_passive_iint_object(value);
  if (!any) return nullptr;
  PyObject* out = PyDict_New();
  if (!out) return nullptr;
  pos = 0;
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    PyObject* item = is_passive_iint_object(value) ? plain_int_of(value) : (Py_INCREF(value), value);
    int rc = item ? PyDict_SetItem(out, key, item) : -1;
    Py_XDECREF(item);
    if (rc < 0) {
      Py_DECREF(out);
      return nullptr;
    }
  }
  return out;
}

// The check of a single iterable argument: 1 to go on (*out a new list when
// passive iints were replaced), 0 with a TypeError.
int reject_active_in_iterable(const char* name, PyObject* obj, PyObject** out) {
  *out = nullptr;
  if (PyIter_Check(obj)) return 1;
  PyObject* list = PySequence_List(obj);
  if (!list) {
    PyErr_Clear();
    return 1;
  }
  bool replaced = false;
  for (Py_ssize_t i = 0, n = PyList_Size(list); i < n; ++i) {
    PyObject* item = PyList_GetItem(list, i);
    if (!is_scalar_object(item)) continue;
    if (is_passive_iint_object(item)) {
      PyObject* v = plain_int_of(item);
      if (!v || PyList_SetItem(list, i, v) < 0) {
        Py_DECREF(list);
        return 0;
      }
      replaced = true;
      continue;
    }
    Py_DECREF(list);
    raise_type_error(
                 "%s: an idouble/iint/ibool INSIDE an iterable is not supported \xe2\x80\x94 the "
                 "builtins-style element comparison would freeze the winner at its record-time "
                 "value (silently wrong derivatives on replay). Use the 2-argument form, "
                 "reducing pairwise (functools.reduce) if needed.",
                 name);
    return 0;
  }
  if (replaced)
    *out = list;
  else
    Py_DECREF(list);
  return 1;
}

PyObject* max_min(bool is_max, PyObject* args, PyObject* kwargs) {
  const char* name = is_max ? "max" : "min";
  Py_ssize_t n = PyTuple_Size(args);
  bool no_keywords = !kwargs || PyDict_Size(kwargs) == 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* o = PyTuple_GetItem(args, i);
    if (!is_active_iint_object(o)) continue;
    if (n == 2 && no_keywords) {
      IntOperands t;
      if (as_iint_operand(PyTuple_GetItem(args, 0), PyTuple_GetItem(args, 1), t))
        return integer_max_min(is_max, t);
    }
    PyErr_Format(PyExc_TypeError,
                 "%s: an ACTIVE iint mixed with a float/idouble operand is not supported (the "
                 "engine deletes std::%s(iint, double), vorx-ng #955). Python's %s returns the "
                 "winning OBJECT, int or float, a type that depends on the record-time values, "
                 "which the tape cannot represent. Convert explicitly: _vorx_ng.math.%s(_vorx_ng.idouble(i), "
                 "x) records a double %s; two iint/int operands record an int %s.",
                 name, name, name, name, name, name);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!is_idouble(PyTuple_GetItem(args, i))) continue;
    if (n != 2 || !no_keywords) {
      PyErr_Format(PyExc_TypeError,
                   "%s: with an idouble operand, exactly two positional arguments are supported "
                   "(no key=/default=)",
                   name);
      return nullptr;
    }
    return double_max_min(is_max, name, PyTuple_GetItem(args, 0), PyTuple_GetItem(args, 1));
  }
  if (!kwargs && n == 2) {
    IntOperands t;
    if (as_iint_operand(PyTuple_GetItem(args, 0), PyTuple_GetItem(args, 1), t))
      return integer_max_min(is_max, t);
  }
  PyObject* args2 = replace_passive_iints_in_args(args);
  if (!args2 && PyErr_Occurred()) return nullptr;
  PyObject* kwargs2 = replace_passive_iints_in_kwargs(kwargs);
  if (!kwargs2 && PyErr_Occurred()) {
    Py_XDECREF(args2);
    return nullptr;
  }
  PyObject* call_args = args2 ? args2 : (Py_INCREF(args), args);
  PyObject* call_kwargs = kwargs2 ? kwargs2 : (Py_XINCREF(kwargs), kwargs);
  PyObject* result = nullptr;
  PyObject* builtin = is_max ? g_builtins_max : g_builtins_min;
  if (n == 1) {
    PyObject* list = nullptr;
    if (!reject_active_in_iterable(name, PyTuple_GetItem(call_args, 0), &list)) goto done;
    if (list) {
      Py_DECREF(call_args);
      call_args = PyTuple_Pack(1, list);
      Py_DECREF(list);
      if (!call_args) goto done;
    }
  }
  if (!builtin) {
    PyErr_Format(PyExc_RuntimeError, "%s: builtins.%s was not captured at module import", name,
                 name);
    goto done;
  }
  result = PyObject_Call(builtin, call_args, call_kwargs);
  if (result && is_scalar_object(result)) {
    Py_CLEAR(result);
    raise_type_error(
                 "%s: the delegated builtins call produced an idouble/iint/ibool \xe2\x80\x94 active "
                 "operands reached a builtins-style comparison (generator, default=, or N-ary "
                 "form), which freezes the winner at its record-time value. Use the 2-argument "
                 "form.",
                 name);
  }
done:
  Py_XDECREF(call_args);
  Py_XDECREF(call_kwargs);
  return result;
}

PyObject* m_max(PyObject*, PyObject* args, PyObject* kwargs) { return max_min(true, args, kwargs); }
PyObject* m_min(PyObject*, PyObject* args, PyObject* kwargs) { return max_min(false, args, kwargs); }

const char kMaxDoc[] =
    "max(...): builtins.max semantics for PASSIVE operands (type-preserving, N-ary, iterable, "
    "key=/default=).\n\nWith idouble operands only max(a, b), which records one entry replayed "
    "as (a < b) ? b : a per lane: on a tie, a signed-zero pair or a NaN the result and its whole "
    "adjoint are the first argument's. An idouble, iint or ibool among three or more arguments, "
    "inside an iterable or as the delegated result raises TypeError; one-shot iterators whose "
    "actives lose to a passive winner, and key= callables returning actives, are not detected "
    "and must not be fed to a recording. The passive path calls the builtin captured at import.";
const char kMinDoc[] =
    "min(...): builtins.min semantics for PASSIVE operands (type-preserving, N-ary, iterable, "
    "key=/default=).\n\nWith idouble operands only min(a, b), which records one entry replayed "
    "as (b < a) ? b : a per lane: on a tie, a signed-zero pair or a NaN the result and its whole "
    "adjoint are the first argument's. An idouble, iint or ibool among three or more arguments, "
    "inside an iterable or as the delegated result raises TypeError; one-shot iterators whose "
    "actives lose to a passive winner, and key= callables returning actives, are not detected "
    "and must not be fed to a recording. The passive path calls the builtin captured at import.";

#define VORXPY_UNARY_ROW(n) {#n, unary<k_##n>, METH_O, nullptr},

}  // namespace

PyMethodDef kMathMethods[] = {
    VORXPY_MATH_UNARY(VORXPY_UNARY_ROW)
    {"add", m_add, METH_VARARGS, nullptr},
    {"subtract", m_subtract, METH_VARARGS, nullptr},
    {"multiply", m_multiply, METH_VARARGS, nullptr},
    {"divide", m_divide, METH_VARARGS, nullptr},
    {"pow", m_pow, METH_VARARGS, nullptr},
    {"atan2", m_atan2, METH_VARARGS, nullptr},
    {"max", VX_KW(m_max),
     METH_VARARGS | METH_KEYWORDS, kMaxDoc},
    {"min", VX_KW(m_min),
     METH_VARARGS | METH_KEYWORDS, kMinDoc},
    {"copysign", m_copysign, METH_VARARGS, nullptr},
    {"equal_to", m_equal_to, METH_VARARGS, nullptr},
    {"not_equal", m_not_equal, METH_VARARGS, nullptr},
    {"less", m_less, METH_VARARGS, nullptr},
    {"greater", m_greater, METH_VARARGS, nullptr},
    {"leq", m_leq, METH_VARARGS, nullptr},
    {"geq", m_geq, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
