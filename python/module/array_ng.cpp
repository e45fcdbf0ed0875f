// ArrayNG: the one-dimensional array of active doubles. Owners and views,
// construction, element access, the read-only buffer, NumPy conversion,
// copies, marks, the operand records of the array operations, and the
// registration of the array unit's types and functions.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "array.h"

namespace vorxpy {

unsigned char g_array_recording_flag = 0;
PyTypeObject* g_array_type = nullptr;
PyTypeObject* g_bool_array_type = nullptr;
allocfunc g_array_alloc = nullptr, g_bool_array_alloc = nullptr;
freefunc g_array_free = nullptr, g_bool_array_free = nullptr;

namespace {

void unregister_array_flag() { CVORXNG_Ctl_UnregisterRecordingFlag(&g_array_recording_flag); }

struct ArrayUnitInit {
  ArrayUnitInit() {
    CVORXNG_Ctl_RegisterRecordingFlag(&g_array_recording_flag);
    std::atexit(unregister_array_flag);
  }
} g_array_unit_init;

// The largest element count whose block size fits a signed size.
constexpr int64_t kMaxElements = PY_SSIZE_T_MAX / static_cast<int64_t>(sizeof(double));

}  // namespace

Py_ssize_t array_element_index(PyObject* key, int64_t length, const char* type_name) {
  Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) return -1;
  if (i < 0) i += static_cast<Py_ssize_t>(length);
  if (i < 0 || i >= length) {
    PyErr_Format(PyExc_IndexError, "%s index out of range", type_name);
    return -1;
  }
  return i;
}

bool parse_array_arguments(PyObject* args, PyObject* kwds, PyObject** dtype) {
  static const char* kKeywords[] = {"dtype", "copy", nullptr};
  PyObject* copy = Py_None;
  return PyArg_ParseTupleAndKeywords(args, kwds, "|OO:__array__", const_cast<char**>(kKeywords),
                                     dtype, &copy) != 0;
}

PyObject* join_text(PyObject* pieces) {
  PyObject* empty = PyUnicode_FromString("");
  PyObject* text = empty ? PyUnicode_Join(empty, pieces) : nullptr;
  Py_XDECREF(empty);
  return text;
}

PyObject* array_ng_join(PyObject* const* arrays, Py_ssize_t count) {
  int64_t total = 0;
  for (Py_ssize_t k = 0; k < count; ++k) {
    int64_t n = as_array(arrays[k])->length;
    if (n > kMaxElements - total) return PyErr_NoMemory();
    total += n;
  }
  ArrayNGObject* r = array_ng_alloc(total);
  if (!r) return nullptr;
  double* out = r->data;
  for (Py_ssize_t k = 0; k < count; ++k) {
    const ArrayNGObject* a = as_array(arrays[k]);
    for (int64_t i = 0; i < a->length; ++i, ++out) {
      *out = a->data[i];
      if (array_recording()) CVORXNG_Assign(a->data + i, out, 0);
    }
  }
  return reinterpret_cast<PyObject*>(r);
}

PyObject* array_ng_copy(ArrayNGObject* a) {
  PyObject* one = reinterpret_cast<PyObject*>(a);
  return array_ng_join(&one, 1);
}

PyObject* length_mismatch(int64_t a, int64_t b) {
  PyErr_Format(PyExc_ValueError, "ArrayNG length mismatch (%zd vs %zd)", (Py_ssize_t)a,
               (Py_ssize_t)b);
  return nullptr;
}

PyObject* numpy_module() {
  if (!g_numpy) g_numpy = PyImport_ImportModule("numpy");
  return g_numpy;
}

// ---------------------------------------------------------------------------
// Operand records.

ArrayOperand::~ArrayOperand() {
  if (view_held) PyBuffer_Release(&view);
  Py_XDECREF(converted);
}

namespace {

constexpr int kStridedFormatRequest = PyBUF_STRIDES | PyBUF_FORMAT;  // 0x1c

bool is_double_format(const char* f) {
  if (!f) return false;
  if (*f == '<' || *f == '=') ++f;
  return std::strcmp(f, "d") == 0;
}

bool accept_view(ArrayOperand* r) {
  const Py_buffer& v = r->view;
  const char* start = static_cast<const char*>(v.buf);
  if (v.ndim == 0) {
    r->kind = ArrayOperand::kConstant;
    std::memcpy(&r->constant, start, sizeof(double));
    return true;
  }
  r->kind = ArrayOperand::kStrided;
  r->elements = start;
  r->count = v.shape ? v.shape[0] : v.len / 8;
  r->stride = v.strides ? v.strides[0] : 8;
  return true;
}

}  // namespace

bool array_operand_get_buffer(PyObject* o, ArrayOperand* r) {
  if (PyObject_GetBuffer(o, &r->view, kStridedFormatRequest) < 0) {
    PyErr_Clear();
    return false;
  }
  r->view_held = true;
  if (is_double_format(r->view.format) && r->view.ndim <= 1) return accept_view(r);
  if ((r->view.format && r->view.format[0] == 'O') || r->view.ndim > 1) return false;
  PyBuffer_Release(&r->view);
  r->view_held = false;
  PyObject* converted = PyObject_CallMethod(o, "astype", "s", "float64");
  if (!converted) {
    PyErr_Clear();
    return false;
  }
  if (PyObject_GetBuffer(converted, &r->view, kStridedFormatRequest) < 0) {
    PyErr_Clear();
    Py_DECREF(converted);
    return false;
  }
  r->converted = converted;
  r->view_held = true;
  if (!(r->view.format && std::strcmp(r->view.format, "d") == 0) || r->view.ndim > 1) return false;
  return accept_view(r);
}

bool classify_array_operand(PyObject* o, ArrayOperand* r) {
  if (is_array(o)) {
    r->kind = ArrayOperand::kArray;
    r->array = as_array(o);
    return true;
  }
  if (is_exact_idouble(o)) {
    r->kind = ArrayOperand::kActiveScalar;
    r->payload = &reinterpret_cast<IDoubleObject*>(o)->payload;
    return true;
  }
  if (PyFloat_Check(o)) {
    r->kind = ArrayOperand::kConstant;
    r->constant = PyFloat_AsDouble(o);
    return true;
  }
  if (PyLong_Check(o)) {
    double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    r->kind = ArrayOperand::kConstant;
    r->constant = v;
    return true;
  }
  if (Py_TYPE(o) == g_iint_type) {
    const int64_t* p = &reinterpret_cast<IIntObject*>(o)->payload;
    if (array_recording() && CVORXNG_Ctl_GetVarIdx(p) != 0) {
      iint_to_double_temp(&r->temp, p);
      r->kind = ArrayOperand::kActiveScalar;
      r->payload = &r->temp.v;
    } else {
      r->kind = ArrayOperand::kConstant;
      r->constant = static_cast<double>(*p);
    }
    return true;
  }
  if (PyObject_CheckBuffer(o)) return array_operand_get_buffer(o, r);
  if (PyObject_HasAttrString(o, "dtype") && PyNumber_Check(o)) {
    PyObject* f = PyNumber_Float(o);
    if (!f) {
      PyErr_Clear();
      return false;
    }
    r->kind = ArrayOperand::kConstant;
    r->constant = PyFloat_AsDouble(f);
    Py_DECREF(f);
    return true;
  }
  return false;
}

namespace {

// ---------------------------------------------------------------------------
// Construction and release.

PyObject* from_size(Py_ssize_t n, double fill) {
  ArrayNGObject* a = array_ng_alloc(n);
  if (!a) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    a->data[i] = fill;
    if (array_recording()) CVORXNG_VarConstructor(a->data + i);
  }
  return reinterpret_cast<PyObject*>(a);
}

PyObject* from_sequence(PyObject* x) {
  PyObject* list = PySequence_List(x);
  if (!list) {
    PyErr_SetString(PyExc_TypeError, "ArrayNG: expected int or sequence");
    return nullptr;
  }
  Py_ssize_t n = PyList_Size(list);
  ArrayNGObject* a = array_ng_alloc(n);
  if (!a) {
    Py_DECREF(list);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(list, i);  // borrowed
    double* e = a->data + i;
    if (is_exact_idouble(item)) {
      const double* p = &reinterpret_cast<IDoubleObject*>(item)->payload;
      *e = *p;
      if (array_recording()) CVORXNG_Assign(p, e, 0);
      continue;
    }
    double v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) {
      discard_partial(a, i);
      Py_DECREF(list);
      return nullptr;
    }
    *e = v;
    if (array_recording()) CVORXNG_VarConstructor(e);
  }
  Py_DECREF(list);
  return reinterpret_cast<PyObject*>(a);
}

PyObject* array_new(PyTypeObject*, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"", "fill", nullptr};
  PyObject* x = nullptr;
  PyObject* fill_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O:ArrayNG", const_cast<char**>(kKeywords), &x,
                                   &fill_obj))
    return nullptr;
  double fill = 0.0;
  if (fill_obj) {
    fill = PyFloat_AsDouble(fill_obj);
    if (fill == -1.0 && PyErr_Occurred()) return nullptr;
  }
  if (PyLong_Check(x) || (!PyObject_CheckBuffer(x) && PyIndex_Check(x))) {
    Py_ssize_t n = PyNumber_AsSsize_t(x, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) return nullptr;
    if (n < 0) {
      PyErr_SetString(PyExc_ValueError, "negative size");
      return nullptr;
    }
    return from_size(n, fill);
  }
  if (fill_obj) {
    PyErr_SetString(PyExc_TypeError, "ArrayNG: fill is only valid with an integer size");
    return nullptr;
  }
  if (is_array(x)) return array_ng_copy(as_array(x));
  if (!is_exact_idouble(x) && PyObject_CheckBuffer(x)) {
    ArrayOperand r;
    if (array_operand_get_buffer(x, &r) && r.kind == ArrayOperand::kStrided) {
      ArrayNGObject* a = array_ng_alloc(r.count);
      if (!a) return nullptr;
      for (int64_t i = 0; i < a->length; ++i) {
        a->data[i] = r.value(i);
        if (array_recording()) CVORXNG_VarConstructor(a->data + i);
      }
      return reinterpret_cast<PyObject*>(a);
    }
    PyErr_Clear();
  }
  return from_sequence(x);
}

// ---------------------------------------------------------------------------
// Length, elements and views.

int array_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  ArrayNGObject* a = as_array(self);
  if (!value) {
    PyErr_SetString(PyExc_TypeError, "ArrayNG: cannot delete items");
    return -1;
  }
  if (!PyIndex_Check(key)) {
    PyErr_SetString(PyExc_TypeError, "ArrayNG assignment index must be int");
    return -1;
  }
  Py_ssize_t i = array_element_index(key, a->length, "ArrayNG");
  if (i < 0) return -1;
  double* e = a->data + i;
  double old = *e;
  ArrayOperand r;
  const double* payload = nullptr;
  if (is_exact_idouble(value)) {
    payload = &reinterpret_cast<IDoubleObject*>(value)->payload;
  } else if (classify_array_operand(value, &r) && r.kind == ArrayOperand::kActiveScalar) {
    payload = r.payload;
  } else if (r.kind == ArrayOperand::kConstant) {
    *e = r.constant;
    if (array_recording()) CVORXNG_VarAssignLiteral(e, r.constant, old);
    return 0;
  } else {
    PyErr_SetString(PyExc_TypeError, "ArrayNG item must be idouble or number");
    return -1;
  }
  *e = *payload;
  if (array_recording()) CVORXNG_VarMaskAssign(payload, e, 0, old);
  return 0;
}

int array_ass_item(PyObject* self, Py_ssize_t i, PyObject* value) {
  if (i < 0 || i >= as_array(self)->length) {
    PyErr_SetString(PyExc_IndexError, "ArrayNG index out of range");
    return -1;
  }
  PyObject* key = PyLong_FromSsize_t(i);
  if (!key) return -1;
  int rc = array_ass_subscript(self, key, value);
  Py_DECREF(key);
  return rc;
}

// ---------------------------------------------------------------------------
// The read-only buffer.

int array_getbuffer(PyObject* self, Py_buffer* view, int flags) {
  ArrayNGObject* a = as_array(self);
  if (flags & PyBUF_WRITABLE) {
    view->obj = nullptr;
    PyErr_SetString(PyExc_BufferError, "ArrayNG buffer is read-only");
    return -1;
  }
  Py_ssize_t bytes = static_cast<Py_ssize_t>(a->length) * 8;
  if ((flags & 0xf8) == PyBUF_STRIDES) {
    Py_ssize_t* dims = static_cast<Py_ssize_t*>(PyMem_Malloc(2 * sizeof(Py_ssize_t)));
    if (!dims) {
      view->obj = nullptr;
      PyErr_NoMemory();
      return -1;
    }
    dims[0] = static_cast<Py_ssize_t>(a->length);
    dims[1] = 8;
    view->buf = a->data;
    view->obj = self;
    Py_INCREF(self);
    view->len = bytes;
    view->itemsize = 8;
    view->readonly = 1;
    view->ndim = 1;
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("d") : nullptr;
    view->shape = dims;
    view->strides = dims + 1;
    view->suboffsets = nullptr;
    view->internal = dims;
    return 0;
  }
  return PyBuffer_FillInfo(view, self, a->data, bytes, 1, flags);
}

void array_releasebuffer(PyObject*, Py_buffer* view) {
  if (view->internal) {
    PyMem_Free(view->internal);
    view->internal = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Text, conversion, copies and marks.

PyObject* array_repr(PyObject* self) {
  ArrayNGObject* a = as_array(self);
  PyObject* parts = PyList_New(0);
  if (!parts) return nullptr;
  auto add = [&](const char* text) { return append_new(parts, PyUnicode_FromString(text)); };
  bool ok = add("ArrayNG([");
  auto element = [&](int64_t i, const char* prefix) {
    char buffer[64];
    bounded_format(buffer, sizeof buffer, "%s%.6g", prefix, a->data[i]);
    return add(buffer);
  };
  int64_t n = a->length;
  if (n <= 8) {
    for (int64_t i = 0; ok && i < n; ++i) ok = element(i, i ? ", " : "");
  } else {
    for (int64_t i = 0; ok && i < 6; ++i) ok = element(i, i ? ", " : "");
    ok = ok && add(", ..., ") && element(n - 1, "");
  }
  ok = ok && add("])");
  PyObject* text = ok ? join_text(parts) : nullptr;
  Py_DECREF(parts);
  return text;
}

PyObject* array_to_numpy(PyObject* self, PyObject* args, PyObject* kwds) {
  PyObject* dtype = Py_None;
  if (!parse_array_arguments(args, kwds, &dtype)) return nullptr;
  PyObject* np = numpy_module();
  if (!np) return nullptr;
  PyObject* view = PyMemoryView_FromObject(self);
  if (!view) return nullptr;
  PyObject* r = dtype != Py_None ? PyObject_CallMethod(np, "array", "OO", view, dtype)
                                 : PyObject_CallMethod(np, "array", "O", view);
  Py_DECREF(view);
  return r;
}

PyObject* array_tolist(PyObject* self, PyObject*) {
  ArrayNGObject* a = as_array(self);
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    DoubleTemp t(a->data[i]);
    if (array_recording()) CVORXNG_Assign(a->data + i, &t.v, 0);
    if (!append_new(list, idouble_from_slot(&t.v))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* array_copy_method(PyObject* self, PyObject*) { return array_ng_copy(as_array(self)); }

template <uint64_t (*Mark)(double*), bool IsResult>
PyObject* array_mark_all(PyObject* self, PyObject*) {
  ArrayNGObject* a = as_array(self);
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    double* e = a->data + i;
    uint64_t old = array_recording() ? CVORXNG_Ctl_GetVarIdx(e) : 0;
    uint64_t idx = array_recording() ? Mark(e) : 0;
    trace_note_leaf(old, idx);
    if (!append_new(list, IsResult ? result_from_slot(idx, 0) : argument_from_slot(idx))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* array_is_active(PyObject* self, PyObject*) {
  ArrayNGObject* a = as_array(self);
  for (int64_t i = 0; i < a->length; ++i) {
    if (!array_recording()) break;
    uint64_t v = CVORXNG_Ctl_GetVarIdx(a->data + i);
    if ((v & kBankLive) || ((v & kBankDiff) && !(v & kBankDiscrete))) Py_RETURN_TRUE;
  }
  Py_RETURN_FALSE;
}

PyObject* array_sum_method(PyObject* self, PyObject*) { return array_ng_reduce_sum(as_array(self)); }
PyObject* array_mean_method(PyObject* self, PyObject*) {
  return array_ng_reduce_mean(as_array(self));
}

PyObject* get_transpose(PyObject* self, void*) {
  Py_INCREF(self);
  return self;
}
PyObject* get_dtype(PyObject*, void*) {
  PyObject* np = numpy_module();
  return np ? PyObject_CallMethod(np, "dtype", "s", "float64") : nullptr;
}

PyObject* array_positive(PyObject* self) { return array_ng_copy(as_array(self)); }
PyObject* array_power_slot(PyObject* a, PyObject* b, PyObject* mod) {
  return array_ng_power(a, b, mod);
}

PyMethodDef kArrayMethods[] = {
    {"__array__", VX_KW(array_to_numpy),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"__array_ufunc__",
     VX_KW(array_ng_array_ufunc),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"__array_function__", array_ng_array_function, METH_VARARGS, nullptr},
    {"mark_as_input", array_mark_all<CVORXNG_MarkAsInput, false>, METH_NOARGS,
     "mark_as_input() -> array of Argument. Declares every element an input of the recording and "
     "returns their handles in array order."},
    {"mark_as_input_no_diff", array_mark_all<CVORXNG_MarkAsInputNoDiff, false>, METH_NOARGS,
     "mark_as_input_no_diff() -> array of Argument. Inputs that a replay sets, without an "
     "adjoint."},
    {"mark_as_diff", array_mark_all<CVORXNG_MarkAsDiff, false>, METH_NOARGS,
     "mark_as_diff() -> array of Argument. Fixed values whose adjoints a reverse replay "
     "accumulates; a replay cannot set them."},
    {"mark_as_output", array_mark_all<CVORXNG_MarkAsOutput, true>, METH_NOARGS,
     "mark_as_output() -> array of Result. Declares every element an output of the recording."},
    {"to_object_list", array_tolist, METH_NOARGS,
     "to_object_list() -> list. Alias of tolist()."},
    {"tolist", array_tolist, METH_NOARGS,
     "tolist() -> list. The elements as idouble objects (not floats), bindings shared."},
    {"copy", array_copy_method, METH_NOARGS, "copy() -> ArrayNG. An owning copy; stays active."},
    {"flatten", array_copy_method, METH_NOARGS,
     "flatten() -> ArrayNG. A copy: the array is already one-dimensional."},
    {"ravel", array_copy_method, METH_NOARGS,
     "ravel() -> ArrayNG. A copy: the array is already one-dimensional."},
    {"__copy__", array_copy_method, METH_NOARGS, nullptr},
    {"__deepcopy__", reinterpret_cast<PyCFunction>(array_copy_method), METH_VARARGS, nullptr},
    {"is_active", array_is_active, METH_NOARGS,
     "is_active() -> bool. Whether any element is connected to the tape."},
    {"sum", array_sum_method, METH_NOARGS,
     "sum() -> idouble. The recorded sum: n-1 additions in a pairwise tree, the count of an "
     "explicit loop without its Python overhead."},
    {"mean", array_mean_method, METH_NOARGS,
     "mean() -> idouble. The recorded pairwise sum divided by the length."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kArrayGetSet[] = {
    {"shape", array_shape<ArrayNGObject>, nullptr, "shape -> tuple. The 1-tuple of the length.",
     nullptr},
    {"ndim", array_ndim, nullptr, "ndim -> int. Always 1.", nullptr},
    {"size", array_size<ArrayNGObject>, nullptr, "size -> int. The number of elements.", nullptr},
    {"T", get_transpose, nullptr, "T -> ArrayNG. The array itself.", nullptr},
    {"dtype", get_dtype, nullptr, "dtype -> numpy dtype. float64.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

const char kArrayDoc[] =
    "ArrayNG -- a contiguous array of ACTIVE doubles, on the tape.\n\n"
    "NumPy ufuncs and functions dispatch to this type, so np.exp, np.sum, slicing and mixing "
    "with plain ndarrays work; elementwise work still records one entry per element, with the "
    "loops run here instead of in Python. Construct it with ArrayNG(values) from a sequence "
    "or a NumPy array, or ArrayNG(n, fill=0.0) for n copies of one value.";

PyType_Slot kArraySlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(array_dealloc<ArrayNGObject>)},
    {Py_tp_new, reinterpret_cast<void*>(array_new)},
    {Py_tp_repr, reinterpret_cast<void*>(array_repr)},
    {Py_tp_methods, kArrayMethods},
    {Py_tp_getset, kArrayGetSet},
    {Py_tp_richcompare, reinterpret_cast<void*>(array_ng_richcompare)},
    {Py_nb_add, reinterpret_cast<void*>(array_ng_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(array_ng_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(array_ng_multiply)},
    {Py_nb_true_divide, reinterpret_cast<void*>(array_ng_true_divide)},
    {Py_nb_power, reinterpret_cast<void*>(array_power_slot)},
    {Py_nb_negative, reinterpret_cast<void*>(array_ng_negative)},
    {Py_nb_positive, reinterpret_cast<void*>(array_positive)},
    {Py_nb_absolute, reinterpret_cast<void*>(array_ng_absolute)},
    {Py_sq_length, reinterpret_cast<void*>(array_length<ArrayNGObject>)},
    {Py_sq_item, reinterpret_cast<void*>(array_item<ArrayNGObject, idouble_or_float_bound_to>)},
    {Py_sq_ass_item, reinterpret_cast<void*>(array_ass_item)},
    {Py_mp_length, reinterpret_cast<void*>(array_length<ArrayNGObject>)},
    {Py_mp_subscript, reinterpret_cast<void*>(array_subscript<ArrayNGObject, idouble_or_float_bound_to>)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(array_ass_subscript)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(array_getbuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void*>(array_releasebuffer)},
    {Py_tp_doc, const_cast<char*>(kArrayDoc)},
    {0, nullptr}};

PyType_Spec kArraySpec = {"_vorx_ng.ArrayNG", sizeof(ArrayNGObject), 0, 0, kArraySlots};

}  // namespace

int register_array_types(PyObject* m) {
  if (module_add_type(m, &kArraySpec, &g_array_type, &g_array_alloc, &g_array_free) < 0 ||
      module_add_type(m, bool_array_spec(), &g_bool_array_type, &g_bool_array_alloc,
                      &g_bool_array_free) < 0)
    return -1;
  return PyModule_AddFunctions(m, kArrayModuleMethods);
}

}  // namespace vorxpy
