// Argument and Result: immutable handles of a marked input or output,
// holding the VarIdx the core's mark function returned.
#include "module.h"

namespace vorxpy {
namespace {

HandleObject* cast(PyObject* o) { return reinterpret_cast<HandleObject*>(o); }

PyObject* make_handle(PyTypeObject* type, allocfunc alloc, uint64_t idx, uint8_t stamp) {
  PyObject* o = alloc(type, 0);
  if (!o) return nullptr;
  cast(o)->var_idx = idx;
  cast(o)->kind_stamp = stamp;
  return o;
}

const char* bank_kind(uint64_t idx) {
  if (!(idx & kBankDiscrete)) return "double";
  return (idx & kBankInt) ? "int" : "bool";
}

PyObject* argument_new(PyTypeObject* type, PyObject* args, PyObject*) {
  unsigned long long idx = 0;
  if (!PyArg_ParseTuple(args, "|K", &idx)) return nullptr;
  return make_handle(type, reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc)), idx, 0);
}

PyObject* result_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"index", "kind", nullptr};
  unsigned long long idx = 0;
  PyObject* kind = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|KO", const_cast<char**>(kKeywords), &idx, &kind))
    return nullptr;
  uint8_t stamp = 0;
  if (kind != Py_None) {
    if (!PyUnicode_Check(kind)) {
      PyErr_Format(PyExc_TypeError,
                   "Result: kind must be 'double', 'int', 'bool' or None, not %S",
                   reinterpret_cast<PyObject*>(Py_TYPE(kind)));
      return nullptr;
    }
    if (PyUnicode_CompareWithASCIIString(kind, "double") == 0)
      stamp = 1;
    else if (PyUnicode_CompareWithASCIIString(kind, "int") == 0)
      stamp = 2;
    else if (PyUnicode_CompareWithASCIIString(kind, "bool") == 0)
      stamp = 3;
    else {
      PyErr_Format(PyExc_ValueError,
                   "Result: kind must be 'double', 'int', 'bool' or None, not %R", kind);
      return nullptr;
    }
  }
  return make_handle(type, reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc)), idx,
                     stamp);
}

void handle_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* h_index(PyObject* self, PyObject*) {
  return PyLong_FromUnsignedLongLong(cast(self)->var_idx);
}

PyObject* argument_kind(PyObject* self, PyObject*) {
  return PyUnicode_FromString(bank_kind(cast(self)->var_idx));
}

PyObject* result_kind(PyObject* self, PyObject*) {
  uint64_t idx = cast(self)->var_idx;
  if (idx & 15) return PyUnicode_FromString(bank_kind(idx));
  uint8_t s = cast(self)->kind_stamp;
  return PyUnicode_FromString(s <= 1 ? "double" : s == 2 ? "int" : "bool");
}

bool is_diff_bits(uint64_t idx) { return (idx & (kBankDiff | kBankDiscrete)) == kBankDiff; }

PyObject* argument_is_diff(PyObject* self, PyObject*) {
  if (Py_TYPE(self) != g_argument_type) {
    PyErr_Format(PyExc_TypeError, "%s expects an Argument, not %S", "is_diff",
                 reinterpret_cast<PyObject*>(Py_TYPE(self)));
    return nullptr;
  }
  return PyBool_FromLong(is_diff_bits(cast(self)->var_idx));
}

PyObject* argument_is_random(PyObject* self, PyObject*) {
  if (Py_TYPE(self) != g_argument_type) {
    PyErr_Format(PyExc_TypeError, "%s expects an Argument, not %S", "is_random",
                 reinterpret_cast<PyObject*>(Py_TYPE(self)));
    return nullptr;
  }
  return PyBool_FromLong((cast(self)->var_idx & kBankLive) != 0);
}

PyObject* result_is_diff(PyObject* self, PyObject*) {
  if (Py_TYPE(self) != g_result_type && Py_TYPE(self) != g_argument_type) {
    PyErr_Format(PyExc_TypeError, "%s expects a Result or Argument, not %S", "is_diff",
                 reinterpret_cast<PyObject*>(Py_TYPE(self)));
    return nullptr;
  }
  return PyBool_FromLong(is_diff_bits(cast(self)->var_idx));
}

PyObject* handle_repr(const char* tag, PyObject* self) {
  uint64_t idx = cast(self)->var_idx;
  if (idx == 0) return PyUnicode_FromFormat("%s(0)", tag);
  return PyUnicode_FromFormat("%s(%s[%llu])", tag, kBankNames[idx & 15],
                              (unsigned long long)(idx >> 4));
}
PyObject* argument_repr(PyObject* self) { return handle_repr("Arg", self); }
PyObject* result_repr(PyObject* self) { return handle_repr("Res", self); }

Py_hash_t handle_hash(PyObject* self) {
  uint64_t idx = cast(self)->var_idx;
  if (idx >= UINT64_MAX - 1) return -2;  // would read as -1 or -2
  return static_cast<Py_hash_t>(idx);
}

PyObject* handle_richcompare(PyObject* a, PyObject* b, int op) {
  if (Py_TYPE(a) != Py_TYPE(b)) {
    if (op == Py_EQ) Py_RETURN_FALSE;
    if (op == Py_NE) Py_RETURN_TRUE;
    Py_RETURN_NOTIMPLEMENTED;
  }
  uint64_t x = cast(a)->var_idx, y = cast(b)->var_idx;
  bool r = false;
  switch (op) {
    case Py_LT: r = x < y; break;
    case Py_LE: r = x <= y; break;
    case Py_EQ: r = x == y; break;
    case Py_NE: r = x != y; break;
    case Py_GT: r = x > y; break;
    case Py_GE: r = x >= y; break;
  }
  return PyBool_FromLong(r);
}

PyMethodDef kArgumentMethods[] = {
    {"index", h_index, METH_NOARGS, "index() -> int. The tape slot this handle names."},
    {"var_idx", h_index, METH_NOARGS, "var_idx() -> int. Alias of index()."},
    {"kind", argument_kind, METH_NOARGS,
     "kind() -> 'double' | 'int' | 'bool'. The value kind of this input."},
    {"is_diff", argument_is_diff, METH_NOARGS,
     "is_diff() -> bool. True if an adjoint is propagated to this input (False for "
     "mark_as_input_no_diff())."},
    {"is_random", argument_is_random, METH_NOARGS,
     "is_random() -> bool. True if this argument occupies a per-lane writable tape slot (a "
     "question about the slot kind, not about random numbers)."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kResultMethods[] = {
    {"index", h_index, METH_NOARGS, "index() -> int. The tape slot this handle names."},
    {"var_idx", h_index, METH_NOARGS, "var_idx() -> int. Alias of index()."},
    {"kind", result_kind, METH_NOARGS,
     "kind() -> 'double' | 'int' | 'bool'. The value kind of this output."},
    {"is_diff", result_is_diff, METH_NOARGS,
     "is_diff() -> bool. True if this output carries an adjoint plane, so that set_diff() on it "
     "seeds a reverse pass."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot kArgumentSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(handle_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(argument_new)},
    {Py_tp_repr, reinterpret_cast<void*>(argument_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(handle_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(handle_richcompare)},
    {Py_tp_methods, kArgumentMethods},
    {Py_tp_doc, const_cast<char*>("Argument -- a handle to a recorded INPUT.")},
    {0, nullptr}};

PyType_Slot kResultSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(handle_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(result_new)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(handle_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(handle_richcompare)},
    {Py_tp_methods, kResultMethods},
    {Py_tp_doc, const_cast<char*>("Result -- a handle to a recorded OUTPUT.")},
    {0, nullptr}};

}  // namespace

PyObject* argument_from_slot(uint64_t var_idx) {
  return make_handle(g_argument_type, g_argument_alloc, var_idx, 0);
}
PyObject* result_from_slot(uint64_t var_idx, uint8_t kind_stamp) {
  return make_handle(g_result_type, g_result_alloc, var_idx, kind_stamp);
}

PyType_Spec* argument_spec() {
  static PyType_Spec spec = {"_vorx_ng.Argument", sizeof(HandleObject), 0,
                             Py_TPFLAGS_DEFAULT, kArgumentSlots};
  return &spec;
}
PyType_Spec* result_spec() {
  static PyType_Spec spec = {"_vorx_ng.Result", sizeof(HandleObject), 0, Py_TPFLAGS_DEFAULT,
                             kResultSlots};
  return &spec;
}

}  // namespace vorxpy
