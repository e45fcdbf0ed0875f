// BoolArrayNG: the one-dimensional array of active booleans. Construction,
// element reads and views, the recorded logic operators and reductions,
// conversion to lists and NumPy, and its NumPy protocols.
#include <cstring>

#include "array.h"

namespace vorxpy {

using Loc = const CVORXNG_SourceLocation*;

bool classify_bool_operand(PyObject* o, BoolOperand* r) {
  if (is_bool_array(o)) {
    r->kind = BoolOperand::kBoolArray;
    r->array = as_bool_array(o);
    return true;
  }
  if (Py_TYPE(o) == g_ibool_type) {
    r->kind = BoolOperand::kActiveBool;
    r->payload = &reinterpret_cast<IBoolObject*>(o)->payload;
    return true;
  }
  if (PyBool_Check(o)) {
    r->kind = BoolOperand::kBoolConstant;
    r->constant = o == Py_True;
    return true;
  }
  if (PyObject_CheckBuffer(o)) {
    if (PyObject_GetBuffer(o, &r->view, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
      PyErr_Clear();
      return false;
    }
    r->view_held = true;
    const Py_buffer& v = r->view;
    if (!v.format || std::strcmp(v.format, "?") != 0 || v.ndim > 1) return false;
    const unsigned char* start = static_cast<const unsigned char*>(v.buf);
    if (v.ndim == 0) {
      r->kind = BoolOperand::kBoolConstant;
      r->constant = start[0] != 0;
      return true;
    }
    r->kind = BoolOperand::kStridedBool;
    r->elements = start;
    r->count = v.shape ? v.shape[0] : v.len;
    r->stride = v.strides ? v.strides[0] : 1;
    return true;
  }
  if (PyObject_HasAttrString(o, "dtype")) {
    int truth = PyObject_IsTrue(o);
    if (truth < 0) {
      PyErr_Clear();
      return false;
    }
    r->kind = BoolOperand::kBoolConstant;
    r->constant = static_cast<unsigned char>(truth);
    return true;
  }
  return false;
}

namespace {

// A bool temporary holding operand element i: sharing a variable's binding,
// or a constant.
void load_bool(const BoolOperand& o, int64_t i, BoolTemp& t) {
  const unsigned char* a = o.address(i);
  t.v = a ? *a : o.value(i);
  if (!array_recording()) return;
  if (a)
    CVORXNG_BoolAssign(a, &t.v, 0);
  else
    CVORXNG_BoolConstructorConst(&t.v, t.v);
}

// An element or accumulator as Python: an ibool while LIVE, else a bool.
PyObject* bool_object(const unsigned char* b) {
  BoolTemp t(*b);
  if (array_recording()) CVORXNG_BoolAssign(b, &t.v, 0);
  return bool_result_object(t);
}

PyObject* bool_array_new(PyTypeObject*, PyObject* args, PyObject* kwds) {
  if (kwds && PyDict_Size(kwds) != 0) {
    PyErr_SetString(PyExc_TypeError, "BoolArrayNG() takes no keyword arguments");
    return nullptr;
  }
  PyObject* x = nullptr;
  if (!PyArg_ParseTuple(args, "O:BoolArrayNG", &x)) return nullptr;
  PyObject* list = PySequence_List(x);
  if (!list) return nullptr;
  Py_ssize_t n = PyList_Size(list);
  BoolArrayNGObject* a = bool_array_ng_alloc(n);
  if (!a) {
    Py_DECREF(list);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(list, i);  // borrowed
    unsigned char* e = a->data + i;
    if (Py_TYPE(item) == g_ibool_type) {
      const unsigned char* p = &reinterpret_cast<IBoolObject*>(item)->payload;
      *e = *p;
      if (array_recording()) CVORXNG_BoolAssign(p, e, 0);
      continue;
    }
    int truth = PyObject_IsTrue(item);
    if (truth < 0) {
      discard_partial(a, i);
      Py_DECREF(list);
      return nullptr;
    }
    *e = static_cast<unsigned char>(truth);
    if (array_recording()) CVORXNG_BoolConstructorConst(e, truth);
  }
  Py_DECREF(list);
  return reinterpret_cast<PyObject*>(a);
}

PyObject* bool_array_repr(PyObject* self) {
  BoolArrayNGObject* a = as_bool_array(self);
  PyObject* parts = PyList_New(0);
  if (!parts) return nullptr;
  auto add = [&](const char* text) { return append_new(parts, PyUnicode_FromString(text)); };
  bool ok = add("BoolArrayNG([");
  int64_t shown = a->length <= 12 ? a->length : 10;
  for (int64_t i = 0; ok && i < shown; ++i)
    ok = (i == 0 || add(", ")) && add(a->data[i] ? "True" : "False");
  if (ok && a->length > 12) ok = add(", ...");
  ok = ok && add("])");
  PyObject* text = ok ? join_text(parts) : nullptr;
  Py_DECREF(parts);
  return text;
}

PyObject* bool_not(PyObject* self) {
  BoolArrayNGObject* a = as_bool_array(self);
  Loc loc = capture_source_location("logical_not");
  BoolArrayNGObject* r = bool_array_ng_alloc(a->length);
  if (!r) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) bridge::record_bool_not(a->data + i, loc, r->data[i]);
  return reinterpret_cast<PyObject*>(r);
}

PyObject* bool_binary(PyObject* left, PyObject* right, int code) {
  static const char* const kNames[] = {"logical_and", "logical_or", "logical_xor"};
  BoolOperand x, y;
  if (!classify_bool_operand(left, &x) || !classify_bool_operand(right, &y))
    Py_RETURN_NOTIMPLEMENTED;
  const BoolOperand* first = x.array_like() ? &x : y.array_like() ? &y : nullptr;
  if (!first) Py_RETURN_NOTIMPLEMENTED;
  int64_t n = first->size();
  if (first == &x && y.array_like() && y.size() != n) return length_mismatch(n, y.size());
  Loc loc = capture_source_location(kNames[code]);
  BoolArrayNGObject* r = bool_array_ng_alloc(n);
  if (!r) return nullptr;
  for (int64_t i = 0; i < n; ++i) {
    BoolTemp l, rt;
    load_bool(x, i, l);
    load_bool(y, i, rt);
    bridge::record_bool_binary(code, &l.v, &rt.v, loc, r->data[i]);
  }
  return reinterpret_cast<PyObject*>(r);
}

PyObject* bool_and(PyObject* a, PyObject* b) { return bool_binary(a, b, bridge::kAnd); }
PyObject* bool_or(PyObject* a, PyObject* b) { return bool_binary(a, b, bridge::kOr); }
PyObject* bool_xor(PyObject* a, PyObject* b) { return bool_binary(a, b, bridge::kXor); }

// all (and-chain from True) or any (or-chain from False), left to right
// over every element.
PyObject* bool_reduce(BoolArrayNGObject* a, bool is_all) {
  Loc loc = capture_source_location(is_all ? "all" : "any");
  BoolTemp acc(is_all ? 1 : 0);
  if (array_recording()) CVORXNG_BoolConstructorConst(&acc.v, acc.v);
  for (int64_t i = 0; i < a->length; ++i) {
    BoolTemp t;
    bridge::record_bool_binary(is_all ? bridge::kAnd : bridge::kOr, &acc.v, a->data + i, loc, t);
    if (array_recording()) {
      CVORXNG_BoolDestructor(&acc.v);
      acc.v = t.v;
      CVORXNG_BoolAssign(&t.v, &acc.v, 1);
    } else {
      acc.v = t.v;
    }
  }
  return bool_result_object(acc);
}

PyObject* bool_all(PyObject* self, PyObject*) { return bool_reduce(as_bool_array(self), true); }
PyObject* bool_any(PyObject* self, PyObject*) { return bool_reduce(as_bool_array(self), false); }

PyObject* bool_tolist(PyObject* self, PyObject*) {
  BoolArrayNGObject* a = as_bool_array(self);
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    BoolTemp t(a->data[i]);
    if (array_recording()) CVORXNG_BoolAssign(a->data + i, &t.v, 0);
    if (!append_new(list, ibool_from_slot(&t.v))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* bool_to_numpy(PyObject* self, PyObject* args, PyObject* kwds) {
  PyObject* dtype = Py_None;
  if (!parse_array_arguments(args, kwds, &dtype)) return nullptr;
  BoolArrayNGObject* a = as_bool_array(self);
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    if (!append_new(list, PyBool_FromLong(a->data[i] != 0))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  PyObject* np = numpy_module();
  PyObject* r = nullptr;
  if (np) {
    r = dtype != Py_None ? PyObject_CallMethod(np, "array", "OO", list, dtype)
                         : PyObject_CallMethod(np, "array", "Os", list, "bool");
  }
  Py_DECREF(list);
  return r;
}

PyObject* bool_array_ufunc(PyObject*, PyObject* args, PyObject* kwds) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n < 3 || (kwds && PyDict_Size(kwds) != 0)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* method = PyTuple_GetItem(args, 1);
  if (!PyUnicode_Check(method) || PyUnicode_CompareWithASCIIString(method, "__call__") != 0)
    Py_RETURN_NOTIMPLEMENTED;
  PyObject* holder = nullptr;
  const char* name = callable_name(PyTuple_GetItem(args, 0), &holder);
  if (!name) return nullptr;
  PyObject* r = nullptr;
  if (n == 4) {
    PyObject* x = PyTuple_GetItem(args, 2);
    PyObject* y = PyTuple_GetItem(args, 3);
    if (name_is_one_of(name, {"logical_and", "bitwise_and"}))
      r = bool_binary(x, y, bridge::kAnd);
    else if (name_is_one_of(name, {"logical_or", "bitwise_or"}))
      r = bool_binary(x, y, bridge::kOr);
    else if (name_is_one_of(name, {"logical_xor", "bitwise_xor"}))
      r = bool_binary(x, y, bridge::kXor);
  } else if (n == 3) {
    PyObject* x = PyTuple_GetItem(args, 2);
    if (is_bool_array(x) && name_is_one_of(name, {"invert", "logical_not", "bitwise_not"}))
      r = bool_not(x);
  }
  Py_DECREF(holder);
  if (!r && !PyErr_Occurred()) Py_RETURN_NOTIMPLEMENTED;
  return r;
}

PyObject* bool_array_function(PyObject*, PyObject* args) {
  PyObject *func, *types, *fargs, *fkwargs;
  if (!PyArg_ParseTuple(args, "OOOO", &func, &types, &fargs, &fkwargs)) return nullptr;
  PyObject* holder = nullptr;
  const char* name = callable_name(func, &holder);
  if (!name) return nullptr;
  PyObject* r = nullptr;
  bool refused = false;
  if (PyDict_Check(fkwargs)) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(fkwargs, &pos, &key, &value))
      if (value != Py_None && value != Py_False) refused = true;
  }
  Py_ssize_t n = PyTuple_Check(fargs) ? PyTuple_Size(fargs) : 0;
  if (!refused) {
    if (std::strcmp(name, "where") == 0 && n == 3) {
      r = array_ng_where(PyTuple_GetItem(fargs, 0), PyTuple_GetItem(fargs, 1),
                         PyTuple_GetItem(fargs, 2));
    } else if ((std::strcmp(name, "all") == 0 || std::strcmp(name, "any") == 0) && n >= 1 &&
               is_bool_array(PyTuple_GetItem(fargs, 0))) {
      r = bool_reduce(as_bool_array(PyTuple_GetItem(fargs, 0)), name[1] == 'l');
    }
  }
  Py_DECREF(holder);
  if (!r && !PyErr_Occurred()) Py_RETURN_NOTIMPLEMENTED;
  return r;
}

PyMethodDef kBoolArrayMethods[] = {
    {"__array__", VX_KW(bool_to_numpy),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"__array_ufunc__",
     VX_KW(bool_array_ufunc),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"__array_function__", bool_array_function, METH_VARARGS, nullptr},
    {"to_object_list", bool_tolist, METH_NOARGS, "to_object_list() -> list. Alias of tolist()."},
    {"tolist", bool_tolist, METH_NOARGS,
     "tolist() -> list. The elements as ibool objects, bindings shared."},
    {"all", bool_all, METH_NOARGS,
     "all() -> bool. The recorded and of every element: an ibool while LIVE. As a truth value "
     "it decides by the recorded values and does not follow replays; use where_arr() for "
     "decisions that must follow the inputs."},
    {"any", bool_any, METH_NOARGS,
     "any() -> bool. The recorded or of every element: an ibool while LIVE. As a truth value "
     "it decides by the recorded values and does not follow replays; use where_arr() for "
     "decisions that must follow the inputs."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kBoolArrayGetSet[] = {
    {"shape", array_shape<BoolArrayNGObject>, nullptr,
     "shape -> tuple. The 1-tuple of the length.", nullptr},
    {"ndim", array_ndim, nullptr, "ndim -> int. Always 1.", nullptr},
    {"size", array_size<BoolArrayNGObject>, nullptr, "size -> int. The number of elements.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

const char kBoolArrayDoc[] =
    "BoolArrayNG -- an array of ACTIVE booleans.\n\n"
    "Comparing arrays produces it; _vorx_ng.where_arr() and _vorx_ng.masked_assign() select "
    "elementwise without collapsing it. all() and any() answer for the recorded values, not "
    "per replay.";

PyType_Slot kBoolArraySlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(array_dealloc<BoolArrayNGObject>)},
    {Py_tp_new, reinterpret_cast<void*>(bool_array_new)},
    {Py_tp_repr, reinterpret_cast<void*>(bool_array_repr)},
    {Py_tp_methods, kBoolArrayMethods},
    {Py_tp_getset, kBoolArrayGetSet},
    {Py_nb_invert, reinterpret_cast<void*>(bool_not)},
    {Py_nb_and, reinterpret_cast<void*>(bool_and)},
    {Py_nb_or, reinterpret_cast<void*>(bool_or)},
    {Py_nb_xor, reinterpret_cast<void*>(bool_xor)},
    {Py_sq_length, reinterpret_cast<void*>(array_length<BoolArrayNGObject>)},
    {Py_sq_item, reinterpret_cast<void*>(array_item<BoolArrayNGObject, bool_object>)},
    {Py_mp_length, reinterpret_cast<void*>(array_length<BoolArrayNGObject>)},
    {Py_mp_subscript, reinterpret_cast<void*>(array_subscript<BoolArrayNGObject, bool_object>)},
    {Py_tp_doc, const_cast<char*>(kBoolArrayDoc)},
    {0, nullptr}};

}  // namespace

PyType_Spec* bool_array_spec() {
  static PyType_Spec spec = {"_vorx_ng.BoolArrayNG", sizeof(BoolArrayNGObject), 0, 0,
                             kBoolArraySlots};
  return &spec;
}

}  // namespace vorxpy
