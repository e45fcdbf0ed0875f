// The number protocols of ibool and iint: logic on ibool, 64-bit wrapping
// integer arithmetic and comparisons on iint, conversions of both. An
// operation records when an operand is on the tape; otherwise it gives a
// plain bool, int or float. Operations with non-integers go to idouble's.
#include <cstdint>

#include "operands.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

template <class F>
F idouble_slot(int id) {
  for (PyType_Slot* s = kIDoubleNumberSlots; s->slot; ++s)
    if (s->slot == id) return reinterpret_cast<F>(s->pfunc);
  return nullptr;
}

// ---------------------------------------------------------------- ibool
PyObject* bool_logic(PyObject* a, PyObject* b, int code) {
  static const char* const kName[] = {"__and__", "__or__", "__xor__"};
  IBoolOperand x, y;
  if (!x.classify(a) || !y.classify(b)) Py_RETURN_NOTIMPLEMENTED;
  if (!x.addr && !y.addr) {
    int u = x.value, v = y.value;
    return PyBool_FromLong(code == bridge::kAnd ? (u & v) : code == bridge::kOr ? (u | v) : (u != v));
  }
  BoolTemp u, v, r;
  load_bool(x, u);
  load_bool(y, v);
  Loc loc = thread_traced_context() && recording() ? capture_source_location(kName[code]) : nullptr;
  bridge::record_bool_binary(code, &u.v, &v.v, loc, r);
  return bool_result_object(r);
}

PyObject* ibool_and(PyObject* a, PyObject* b) { return bool_logic(a, b, bridge::kAnd); }
PyObject* ibool_or(PyObject* a, PyObject* b) { return bool_logic(a, b, bridge::kOr); }
PyObject* ibool_xor(PyObject* a, PyObject* b) { return bool_logic(a, b, bridge::kXor); }

PyObject* bool_not(PyObject* self, const char* name) {
  const unsigned char* p = &reinterpret_cast<IBoolObject*>(self)->payload;
  Loc loc = thread_traced_context() && recording() ? capture_source_location(name) : nullptr;
  BoolTemp r;
  bridge::record_bool_not(p, loc, r);
  return bool_result_object(r);
}
PyObject* ibool_invert(PyObject* self) { return bool_not(self, "__invert__"); }

// The module functions iand, ior, ixor and inot.
PyObject* logic_function(PyObject* args, int code) {
  PyObject *a, *b;
  if (!PyArg_ParseTuple(args, "OO", &a, &b)) return nullptr;
  return bool_logic(a, b, code);
}
PyObject* m_iand(PyObject*, PyObject* args) { return logic_function(args, bridge::kAnd); }
PyObject* m_ior(PyObject*, PyObject* args) { return logic_function(args, bridge::kOr); }
PyObject* m_ixor(PyObject*, PyObject* args) { return logic_function(args, bridge::kXor); }
PyObject* m_inot(PyObject*, PyObject* x) {
  if (is_ibool(x)) return bool_not(x, "inot");
  int t = PyObject_IsTrue(x);
  if (t < 0) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "inot expects ibool or bool");
    return nullptr;
  }
  return PyBool_FromLong(!t);
}

unsigned char collapse_ibool(PyObject* self) {
  const unsigned char* p = &reinterpret_cast<IBoolObject*>(self)->payload;
  if (recording() && CVORXNG_Ctl_BoolIsRandom(p) == 1) {
    const char* file = nullptr;
    uint64_t line = 0;
    capture_caller_site(&file, &line);
    unsigned char out = 0;
    CVORXNG_BoolExtractPassive(p, file, line, 0, &out);
  }
  return *p & 1;
}

int ibool_bool(PyObject* self) { return collapse_ibool(self); }
PyObject* ibool_int(PyObject* self) { return PyLong_FromLong(collapse_ibool(self)); }
PyObject* ibool_float(PyObject* self) { return PyFloat_FromDouble(collapse_ibool(self)); }
Py_hash_t ibool_hash(PyObject* self) { return collapse_ibool(self); }

// A float, or an int that is not a bool, as a double.
bool plain_number(PyObject* o, double* v) {
  if (PyFloat_Check(o)) {
    *v = PyFloat_AsDouble(o);
    return true;
  }
  if (PyLong_Check(o) && !PyBool_Check(o)) {
    *v = PyLong_AsDouble(o);
    if (*v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;
  }
  return false;
}

PyObject* ibool_richcompare(PyObject* a, PyObject* b, int op) {
  double number = 0.0;
  PyObject* flag = nullptr;
  bool left = true;
  if (is_ibool(a) && plain_number(b, &number)) {
    flag = a;
  } else if (is_ibool(b) && plain_number(a, &number)) {
    flag = b;
    left = false;
  }
  if (flag) {
    double f = reinterpret_cast<IBoolObject*>(flag)->payload & 1;
    double x = left ? f : number, y = left ? number : f;
    static const int kCode[] = {bridge::kLT, bridge::kLE, bridge::kEQ,
                                bridge::kNE, bridge::kGT, bridge::kGE};
    return PyBool_FromLong(bridge::compare_value(kCode[op], x, y));
  }
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  IBoolOperand x, y;
  if (!x.classify(a) || !y.classify(b)) Py_RETURN_NOTIMPLEMENTED;
  BoolTemp u, v, inner, r;
  load_bool(x, u);
  load_bool(y, v);
  BoolTemp& xored = op == Py_NE ? r : inner;
  if (recording()) {
    CVORXNG_BoolConstructor(&xored.v);
    CVORXNG_BoolXor(&u.v, &v.v, &xored.v);
  }
  xored.v = u.v != v.v;
  if (op == Py_EQ) {
    if (recording()) {
      CVORXNG_BoolConstructor(&r.v);
      CVORXNG_BoolNot(&inner.v, &r.v);
    }
    r.v = inner.v ^ 1;
  }
  return bool_result_object(r);
}

// ---------------------------------------------------------------- iint
int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

PyObject* int_arith(PyObject* a, PyObject* b, int code, int slot) {
  IntOperand x, y;
  x.classify(a);
  y.classify(b);
  if (x.kind == 0 || y.kind == 0) return idouble_slot<binaryfunc>(slot)(a, b);
  uint64_t u = static_cast<uint64_t>(x.val()), v = static_cast<uint64_t>(y.val());
  int64_t value = wrap(code == bridge::kAdd ? u + v : code == bridge::kSub ? u - v : u * v);
  if (x.kind == 2 && y.kind == 2) return PyLong_FromLongLong(value);
  IntTemp s, t, r;
  load_int(x, s);
  load_int(y, t);
  if (recording()) {
    CVORXNG_iIntConstructor(&r.v);
    (code == bridge::kAdd ? CVORXNG_iIntAtt : code == bridge::kSub ? CVORXNG_iIntStt
                                                                   : CVORXNG_iIntMtt)(&s.v, &t.v, &r.v);
  }
  r.v = value;
  return int_result_object(r);
}

PyObject* iint_add(PyObject* a, PyObject* b) { return int_arith(a, b, bridge::kAdd, Py_nb_add); }
PyObject* iint_sub(PyObject* a, PyObject* b) {
  return int_arith(a, b, bridge::kSub, Py_nb_subtract);
}
PyObject* iint_mul(PyObject* a, PyObject* b) {
  return int_arith(a, b, bridge::kMul, Py_nb_multiply);
}
PyObject* iint_truediv(PyObject* a, PyObject* b) {
  return idouble_slot<binaryfunc>(Py_nb_true_divide)(a, b);
}

// Floor division, remainder, divmod, shifts and bit operations: Python's
// int operation on passive integers only.
PyObject* passive_int_op(PyObject* a, PyObject* b, int slot, binaryfunc python_op) {
  IntOperand x, y;
  x.classify(a);
  y.classify(b);
  bool refuse = x.kind == 0 || y.kind == 0 || x.active() || y.active();
  if (refuse) {
    if (slot == Py_nb_floor_divide || slot == Py_nb_remainder || slot == Py_nb_divmod)
      return idouble_slot<binaryfunc>(slot)(a, b);
    Py_RETURN_NOTIMPLEMENTED;
  }
  PyObject* u = PyLong_FromLongLong(x.val());
  PyObject* v = u ? PyLong_FromLongLong(y.val()) : nullptr;
  PyObject* r = v ? python_op(u, v) : nullptr;
  Py_XDECREF(u);
  Py_XDECREF(v);
  return r;
}

#define VORXPY_PASSIVE_INT(fn, slot, op) \
  PyObject* fn(PyObject* a, PyObject* b) { return passive_int_op(a, b, slot, op); }
VORXPY_PASSIVE_INT(iint_floordiv, Py_nb_floor_divide, PyNumber_FloorDivide)
VORXPY_PASSIVE_INT(iint_mod, Py_nb_remainder, PyNumber_Remainder)
VORXPY_PASSIVE_INT(iint_divmod, Py_nb_divmod, PyNumber_Divmod)
VORXPY_PASSIVE_INT(iint_lshift, Py_nb_lshift, PyNumber_Lshift)
VORXPY_PASSIVE_INT(iint_rshift, Py_nb_rshift, PyNumber_Rshift)
VORXPY_PASSIVE_INT(iint_and, Py_nb_and, PyNumber_And)
VORXPY_PASSIVE_INT(iint_or, Py_nb_or, PyNumber_Or)
VORXPY_PASSIVE_INT(iint_xor, Py_nb_xor, PyNumber_Xor)

PyObject* iint_power(PyObject* a, PyObject* b, PyObject* mod) {
  if (mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
  IntOperand x, y;
  x.classify(a);
  y.classify(b);
  if (x.kind == 0 || y.kind == 0 || x.active() || y.active())
    return idouble_slot<ternaryfunc>(Py_nb_power)(a, b, Py_None);
  PyObject* u = PyLong_FromLongLong(x.val());
  PyObject* v = u ? PyLong_FromLongLong(y.val()) : nullptr;
  PyObject* r = v ? PyNumber_Power(u, v, Py_None) : nullptr;
  Py_XDECREF(u);
  Py_XDECREF(v);
  return r;
}

const int64_t* int_payload(PyObject* self) { return &reinterpret_cast<IIntObject*>(self)->payload; }
bool int_active(PyObject* self) {
  return recording() && CVORXNG_Ctl_GetVarIdx(int_payload(self)) != 0;
}

PyObject* iint_invert(PyObject* self) {
  if (int_active(self)) {
    PyErr_SetString(PyExc_TypeError, "~ (invert) is not supported on an ACTIVE iint");
    return nullptr;
  }
  return PyLong_FromLongLong(~*int_payload(self));
}

PyObject* iint_negative(PyObject* self) {
  const int64_t* p = int_payload(self);
  IntTemp zero(0), r;
  if (recording()) {
    CVORXNG_iIntConstructor(&zero.v);
    CVORXNG_iIntConstructor(&r.v);
    CVORXNG_iIntStt(&zero.v, p, &r.v);
  }
  r.v = wrap(0u - static_cast<uint64_t>(*p));
  return int_result_object(r);
}

PyObject* iint_positive(PyObject* self) {
  if (Py_TYPE(self) == g_iint_type && int_active(self)) {
    Py_INCREF(self);
    return self;
  }
  IntTemp t(*int_payload(self));
  if (recording()) CVORXNG_iIntAssign(int_payload(self), &t.v, 0);
  return int_result_object(t);
}

PyObject* iint_absolute(PyObject* self) {
  const int64_t* p = int_payload(self);
  int64_t neg_value = wrap(0u - static_cast<uint64_t>(*p));
  IntTemp zero(0), neg, r;
  BoolTemp cond;
  if (recording()) {
    CVORXNG_iIntConstructor(&zero.v);
    CVORXNG_BoolConstructor(&cond.v);
    CVORXNG_iIntCmpLT(p, &zero.v, &cond.v);
    IntTemp zero2(0);
    CVORXNG_iIntConstructor(&zero2.v);
    CVORXNG_iIntConstructor(&neg.v);
    CVORXNG_iIntStt(&zero2.v, p, &neg.v);
    neg.v = neg_value;
    CVORXNG_iIntConstructor(&r.v);
    CVORXNG_iIntIf(&cond.v, &neg.v, p, &r.v);
  }
  r.v = *p < 0 ? neg_value : *p;
  return int_result_object(r);
}

int64_t collapse_iint(PyObject* self) {
  const int64_t* p = int_payload(self);
  if (int_active(self)) {
    const char* file = nullptr;
    uint64_t line = 0;
    capture_caller_site(&file, &line);
    unsigned char out = 0;
    CVORXNG_iVarExtractPassive(reinterpret_cast<const double*>(p), file, line, 0, 0, &out);
  }
  return *p;
}

int iint_bool(PyObject* self) { return collapse_iint(self) != 0; }
PyObject* iint_int(PyObject* self) { return PyLong_FromLongLong(collapse_iint(self)); }
PyObject* iint_float(PyObject* self) {
  return PyFloat_FromDouble(static_cast<double>(collapse_iint(self)));
}
Py_hash_t iint_hash(PyObject* self) {
  PyObject* v = PyLong_FromLongLong(collapse_iint(self));
  if (!v) return -1;
  Py_hash_t h = PyObject_Hash(v);
  Py_DECREF(v);
  return h;
}

PyObject* iint_richcompare(PyObject* a, PyObject* b, int op) {
  IntOperand x, y;
  x.classify(a);
  y.classify(b);
  if (x.kind == 0 || y.kind == 0) return idouble_slot<richcmpfunc>(Py_tp_richcompare)(a, b, op);
  IntTemp s, t;
  load_int(x, s);
  load_int(y, t);
  // less, less-equal, equal, not-equal, greater, greater-equal
  bool negate = op == Py_LE || op == Py_NE || op == Py_GE;
  BoolTemp inner, r;
  BoolTemp& c = negate ? inner : r;
  if (recording()) {
    CVORXNG_BoolConstructor(&c.v);
    if (op == Py_LT || op == Py_GE)
      CVORXNG_iIntCmpLT(&s.v, &t.v, &c.v);
    else if (op == Py_GT || op == Py_LE)
      CVORXNG_iIntCmpGT(&s.v, &t.v, &c.v);
    else
      CVORXNG_iIntCmpEQ(&s.v, &t.v, &c.v);
  }
  c.v = (op == Py_LT || op == Py_GE) ? s.v < t.v : (op == Py_GT || op == Py_LE) ? s.v > t.v
                                                                                : s.v == t.v;
  if (negate) {
    if (recording()) {
      CVORXNG_BoolConstructor(&r.v);
      CVORXNG_BoolNot(&inner.v, &r.v);
    }
    r.v = inner.v ^ 1;
  }
  return bool_result_object(r);
}

PyObject* int_method(int64_t v, const char* name, PyObject* arg) {
  PyObject* i = PyLong_FromLongLong(v);
  if (!i) return nullptr;
  PyObject* r = arg ? PyObject_CallMethod(i, name, "O", arg) : PyObject_CallMethod(i, name, nullptr);
  Py_DECREF(i);
  return r;
}

PyObject* iint_round(PyObject* self, PyObject* args) {
  PyObject* ndigits = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &ndigits)) return nullptr;
  if (ndigits == Py_None) ndigits = nullptr;
  if (int_active(self)) {
    int keep = 1;
    if (ndigits) {
      keep = 0;
      if (PyLong_Check(ndigits)) {
        PyObject* zero = PyLong_FromLong(0);
        if (!zero) return nullptr;
        keep = PyObject_RichCompareBool(ndigits, zero, Py_GE);
        Py_DECREF(zero);
        if (keep < 0) return nullptr;
      }
    }
    if (keep) {
      Py_INCREF(self);
      return self;
    }
    collapse_iint(self);
  }
  return int_method(*int_payload(self), "__round__", ndigits);
}

template <int N>
PyObject* iint_rounding(PyObject* self, PyObject*) {
  static const char* const kName[] = {"__trunc__", "__floor__", "__ceil__"};
  if (int_active(self)) {
    Py_INCREF(self);
    return self;
  }
  return int_method(*int_payload(self), kName[N], nullptr);
}

}  // namespace

PyMethodDef kLogicModuleMethods[] = {{"iand", m_iand, METH_VARARGS, nullptr},
                                     {"ior", m_ior, METH_VARARGS, nullptr},
                                     {"ixor", m_ixor, METH_VARARGS, nullptr},
                                     {"inot", m_inot, METH_O, nullptr},
                                     {nullptr, nullptr, 0, nullptr}};

PyType_Slot kIBoolNumberSlots[] = {
    {Py_nb_and, reinterpret_cast<void*>(ibool_and)},
    {Py_nb_or, reinterpret_cast<void*>(ibool_or)},
    {Py_nb_xor, reinterpret_cast<void*>(ibool_xor)},
    {Py_nb_invert, reinterpret_cast<void*>(ibool_invert)},
    {Py_nb_bool, reinterpret_cast<void*>(ibool_bool)},
    {Py_nb_int, reinterpret_cast<void*>(ibool_int)},
    {Py_nb_index, reinterpret_cast<void*>(ibool_int)},
    {Py_nb_float, reinterpret_cast<void*>(ibool_float)},
    {Py_tp_hash, reinterpret_cast<void*>(ibool_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(ibool_richcompare)},
    {0, nullptr}};

PyType_Slot kIIntNumberSlots[] = {
    {Py_nb_add, reinterpret_cast<void*>(iint_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(iint_sub)},
    {Py_nb_multiply, reinterpret_cast<void*>(iint_mul)},
    {Py_nb_true_divide, reinterpret_cast<void*>(iint_truediv)},
    {Py_nb_floor_divide, reinterpret_cast<void*>(iint_floordiv)},
    {Py_nb_remainder, reinterpret_cast<void*>(iint_mod)},
    {Py_nb_divmod, reinterpret_cast<void*>(iint_divmod)},
    {Py_nb_lshift, reinterpret_cast<void*>(iint_lshift)},
    {Py_nb_rshift, reinterpret_cast<void*>(iint_rshift)},
    {Py_nb_and, reinterpret_cast<void*>(iint_and)},
    {Py_nb_or, reinterpret_cast<void*>(iint_or)},
    {Py_nb_xor, reinterpret_cast<void*>(iint_xor)},
    {Py_nb_power, reinterpret_cast<void*>(iint_power)},
    {Py_nb_invert, reinterpret_cast<void*>(iint_invert)},
    {Py_nb_negative, reinterpret_cast<void*>(iint_negative)},
    {Py_nb_positive, reinterpret_cast<void*>(iint_positive)},
    {Py_nb_absolute, reinterpret_cast<void*>(iint_absolute)},
    {Py_nb_bool, reinterpret_cast<void*>(iint_bool)},
    {Py_nb_int, reinterpret_cast<void*>(iint_int)},
    {Py_nb_index, reinterpret_cast<void*>(iint_int)},
    {Py_nb_float, reinterpret_cast<void*>(iint_float)},
    {Py_tp_hash, reinterpret_cast<void*>(iint_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(iint_richcompare)},
    {0, nullptr}};

PyMethodDef kIIntRoundingMethods[] = {
    {"__round__", iint_round, METH_VARARGS, nullptr},
    {"__trunc__", iint_rounding<0>, METH_NOARGS, nullptr},
    {"__floor__", iint_rounding<1>, METH_NOARGS, nullptr},
    {"__ceil__", iint_rounding<2>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
