// The array unit of _vorx_ng: ArrayNG and BoolArrayNG, their operand
// records, kernels and NumPy protocols. Everything here runs under the
// interpreter lock.
#ifndef VORXNG_PYTHON_ARRAY_H
#define VORXNG_PYTHON_ARRAY_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "module.h"

namespace vorxpy {

// Recording flag of the array unit (array_ng.cpp).
extern unsigned char g_array_recording_flag;
inline bool array_recording() { return g_array_recording_flag == 1; }

// One-dimensional arrays whose element addresses are variable identities.
// base null: the array owns its malloc'd block; otherwise a view into the
// block of its owner base, holding one reference to it.
struct ArrayNGObject {
  PyObject_HEAD
  double* data;
  int64_t length;
  PyObject* base;
};
struct BoolArrayNGObject {
  PyObject_HEAD
  unsigned char* data;
  int64_t length;
  PyObject* base;
};

extern PyTypeObject* g_array_type;
extern PyTypeObject* g_bool_array_type;
inline bool is_array(PyObject* o) { return Py_TYPE(o) == g_array_type; }
inline bool is_bool_array(PyObject* o) { return Py_TYPE(o) == g_bool_array_type; }
inline ArrayNGObject* as_array(PyObject* o) { return reinterpret_cast<ArrayNGObject*>(o); }
inline BoolArrayNGObject* as_bool_array(PyObject* o) {
  return reinterpret_cast<BoolArrayNGObject*>(o);
}

extern allocfunc g_array_alloc, g_bool_array_alloc;
extern freefunc g_array_free, g_bool_array_free;

// What the two array types share, by their element type.
template <class A>
struct ArrayTraits;
template <>
struct ArrayTraits<ArrayNGObject> {
  using Element = double;
  static constexpr const char* kName = "ArrayNG";
  static PyTypeObject* type() { return g_array_type; }
  static allocfunc alloc() { return g_array_alloc; }
  static freefunc free() { return g_array_free; }
  static void unbind(double* e) { CVORXNG_VarDestructor(e); }
};
template <>
struct ArrayTraits<BoolArrayNGObject> {
  using Element = unsigned char;
  static constexpr const char* kName = "BoolArrayNG";
  static PyTypeObject* type() { return g_bool_array_type; }
  static allocfunc alloc() { return g_bool_array_alloc; }
  static freefunc free() { return g_bool_array_free; }
  static void unbind(unsigned char* e) { CVORXNG_BoolDestructor(e); }
};

// An empty owner (no block) of the type, or null with the allocator's error.
template <class A>
A* new_array_object() {
  PyObject* o = ArrayTraits<A>::alloc()(ArrayTraits<A>::type(), 0);
  if (!o) return nullptr;
  A* a = reinterpret_cast<A*>(o);
  a->data = nullptr;
  a->length = 0;
  a->base = nullptr;
  return a;
}

// A new owner of n unwritten, unbound elements; null with MemoryError when
// the block cannot be had, also when its byte size would overflow.
template <class A>
A* new_array_owner(int64_t n) {
  using E = typename ArrayTraits<A>::Element;
  A* a = new_array_object<A>();
  if (!a || n <= 0) return a;
  void* block = n <= PY_SSIZE_T_MAX / static_cast<int64_t>(sizeof(E))
                    ? std::malloc(static_cast<size_t>(n) * sizeof(E))
                    : nullptr;
  if (!block) {
    Py_DECREF(a);
    PyErr_NoMemory();
    return nullptr;
  }
  a->data = static_cast<E*>(block);
  a->length = n;
  return a;
}
inline ArrayNGObject* array_ng_alloc(int64_t n) { return new_array_owner<ArrayNGObject>(n); }
inline BoolArrayNGObject* bool_array_ng_alloc(int64_t n) {
  return new_array_owner<BoolArrayNGObject>(n);
}

// Deallocation: an owner unbinds every element while recording and frees its
// block; a view releases its owner.
template <class A>
void array_dealloc(PyObject* self) {
  A* a = reinterpret_cast<A*>(self);
  PyTypeObject* type = Py_TYPE(self);
  if (a->base) {
    Py_DECREF(a->base);
  } else if (a->data) {
    for (int64_t i = 0; i < a->length; ++i)
      if (array_recording()) ArrayTraits<A>::unbind(a->data + i);
    std::free(a->data);
  }
  ArrayTraits<A>::free()(self);
  Py_DECREF(type);
}

// Drops a partly filled owner: its first filled elements lose their
// bindings, then it goes with length 0.
template <class A>
void discard_partial(A* a, int64_t filled) {
  for (int64_t i = 0; i < filled; ++i)
    if (array_recording()) ArrayTraits<A>::unbind(a->data + i);
  a->length = 0;
  Py_DECREF(a);
}

// An index key as an element position (negative counts from the end);
// -1 with IndexError "<type> index out of range" or the conversion's error.
Py_ssize_t array_element_index(PyObject* key, int64_t length, const char* type_name);

// The step-1 view of a slice key; its base is always the owner.
template <class A>
PyObject* array_slice_view(A* a, PyObject* key) {
  const char* name = ArrayTraits<A>::kName;
  if (!PySlice_Check(key)) {
    PyErr_Format(PyExc_TypeError, "%s indices must be int or slice", name);
    return nullptr;
  }
  Py_ssize_t start, stop, step;
  if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
  Py_ssize_t n = PySlice_AdjustIndices(static_cast<Py_ssize_t>(a->length), &start, &stop, step);
  if (step != 1) {
    PyErr_Format(PyExc_ValueError, "%s slices support step 1 only", name);
    return nullptr;
  }
  A* v = new_array_object<A>();
  if (!v) return nullptr;
  v->data = a->data ? a->data + start : nullptr;
  v->length = n;
  v->base = a->base ? a->base : reinterpret_cast<PyObject*>(a);
  Py_INCREF(v->base);
  return reinterpret_cast<PyObject*>(v);
}

// sq_item and mp_subscript of both types: Read gives element i to Python.
template <class A, PyObject* (*Read)(const typename ArrayTraits<A>::Element*)>
PyObject* array_item(PyObject* self, Py_ssize_t i) {
  A* a = reinterpret_cast<A*>(self);
  if (i < 0 || i >= a->length) {
    PyErr_Format(PyExc_IndexError, "%s index out of range", ArrayTraits<A>::kName);
    return nullptr;
  }
  return Read(a->data + i);
}
template <class A, PyObject* (*Read)(const typename ArrayTraits<A>::Element*)>
PyObject* array_subscript(PyObject* self, PyObject* key) {
  A* a = reinterpret_cast<A*>(self);
  if (!PyIndex_Check(key)) return array_slice_view(a, key);
  Py_ssize_t i = array_element_index(key, a->length, ArrayTraits<A>::kName);
  if (i < 0) return nullptr;
  return Read(a->data + i);
}

// The arguments of __array__ (dtype and copy, copy ignored): false with the
// error set.
bool parse_array_arguments(PyObject* args, PyObject* kwds, PyObject** dtype);

template <class A>
Py_ssize_t array_length(PyObject* self) {
  return static_cast<Py_ssize_t>(reinterpret_cast<A*>(self)->length);
}
template <class A>
PyObject* array_shape(PyObject* self, void*) {
  return Py_BuildValue("(n)", static_cast<Py_ssize_t>(reinterpret_cast<A*>(self)->length));
}
template <class A>
PyObject* array_size(PyObject* self, void*) {
  return PyLong_FromSsize_t(static_cast<Py_ssize_t>(reinterpret_cast<A*>(self)->length));
}
inline PyObject* array_ndim(PyObject*, void*) { return PyLong_FromLong(1); }

// Joins text pieces into one str; null on failure.
PyObject* join_text(PyObject* pieces);
// A new owner with the values and bindings of a (an owner or a view).
PyObject* array_ng_copy(ArrayNGObject* a);
// A new owner joining the elements of arrays in order (bindings shared).
PyObject* array_ng_join(PyObject* const* arrays, Py_ssize_t count);

// The operand record of the array operations. Released by its destructor on
// every path.
struct ArrayOperand {
  enum Kind { kNone = 0, kArray = 1, kConstant = 2, kActiveScalar = 3, kStrided = 4 };
  int32_t kind = kNone;
  ArrayNGObject* array = nullptr;   // borrowed
  double constant = 0.0;
  const double* payload = nullptr;  // an idouble's payload, or &temp.v
  ConvertedIInt temp;               // an active iint as a double variable
  Py_buffer view{};
  PyObject* converted = nullptr;    // owned: the astype("float64") result
  const char* elements = nullptr;
  int64_t stride = 0;
  int64_t count = 0;
  bool view_held = false;

  ArrayOperand() = default;
  ArrayOperand(const ArrayOperand&) = delete;
  ArrayOperand& operator=(const ArrayOperand&) = delete;
  ~ArrayOperand();

  bool array_like() const { return kind == kArray || kind == kStrided; }
  int64_t size() const { return kind == kArray ? array->length : count; }
  // The variable behind element i, or null for a constant.
  const double* address(int64_t i) const {
    return kind == kArray ? array->data + i : kind == kActiveScalar ? payload : nullptr;
  }
  // The constant of element i (Constant or Strided).
  double value(int64_t i) const {
    if (kind == kConstant) return constant;
    double v;
    std::memcpy(&v, elements + i * stride, sizeof v);
    return v;
  }
};

// Fills the record from a buffer: Constant (0-d) or Strided (1-d, converted
// to float64 when needed). Never leaves a Python exception set.
bool array_operand_get_buffer(PyObject* o, ArrayOperand* r);
// The classification of every two-operand array operation; never leaves a
// Python exception set.
bool classify_array_operand(PyObject* o, ArrayOperand* r);

// The operand record of bool operations.
struct BoolOperand {
  enum Kind { kNone = 0, kBoolArray = 1, kBoolConstant = 2, kActiveBool = 3, kStridedBool = 4 };
  int32_t kind = kNone;
  BoolArrayNGObject* array = nullptr;  // borrowed
  unsigned char constant = 0;
  const unsigned char* payload = nullptr;
  Py_buffer view{};
  const unsigned char* elements = nullptr;
  int64_t stride = 0;
  int64_t count = 0;
  bool view_held = false;

  BoolOperand() = default;
  BoolOperand(const BoolOperand&) = delete;
  BoolOperand& operator=(const BoolOperand&) = delete;
  ~BoolOperand() {
    if (view_held) PyBuffer_Release(&view);
  }
  bool array_like() const { return kind == kBoolArray || kind == kStridedBool; }
  int64_t size() const { return kind == kBoolArray ? array->length : count; }
  // The bool variable of element i, or null for a constant.
  const unsigned char* address(int64_t i) const {
    return kind == kBoolArray ? array->data + i : kind == kActiveBool ? payload : nullptr;
  }
  unsigned char value(int64_t i) const {
    return kind == kBoolConstant ? constant : elements[i * stride] != 0;
  }
};
bool classify_bool_operand(PyObject* o, BoolOperand* r);

// Raises the length mismatch ValueError; returns null.
PyObject* length_mismatch(int64_t a, int64_t b);

// Kernels (array_ops.cpp): the arithmetic and the switch kernels.
PyObject* array_ng_add(PyObject* a, PyObject* b);
PyObject* array_ng_subtract(PyObject* a, PyObject* b);
PyObject* array_ng_multiply(PyObject* a, PyObject* b);
PyObject* array_ng_true_divide(PyObject* a, PyObject* b);
PyObject* array_ng_power(PyObject* a, PyObject* b, PyObject* mod);
PyObject* array_ng_arctan2(PyObject* a, PyObject* b);
PyObject* array_ng_negative(PyObject* a);
PyObject* array_ng_absolute(PyObject* a);
PyObject* array_ng_minimum(PyObject* a, PyObject* b);
PyObject* array_ng_maximum(PyObject* a, PyObject* b);
PyObject* array_ng_copysign(PyObject* a, PyObject* b);
// Comparison by bridge code (bridge::Compare).
PyObject* array_ng_compare(PyObject* a, PyObject* b, int code);
PyObject* array_ng_richcompare(PyObject* a, PyObject* b, int op);

// Reductions, dot and where (array_reduce.cpp).
PyObject* array_ng_reduce_sum(ArrayNGObject* a);
PyObject* array_ng_reduce_prod(ArrayNGObject* a);
PyObject* array_ng_reduce_min_max(ArrayNGObject* a, int is_max);
PyObject* array_ng_reduce_mean(ArrayNGObject* a);
PyObject* array_ng_dot(PyObject* x, PyObject* y);
PyObject* array_ng_where(PyObject* cond, PyObject* a, PyObject* b);

// NumPy protocols (array_numpy.cpp).
PyObject* array_ng_array_ufunc(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* array_ng_array_function(PyObject* self, PyObject* args);
PyObject* array_ng_unary_ufunc(const char* name, PyObject* operand);
PyObject* array_ng_binary_ufunc(const char* name, PyObject* left, PyObject* right);
extern PyMethodDef kArrayModuleMethods[];
// The __name__ of a ufunc or function as UTF-8, kept alive by *holder (a
// new reference); null with the error set.
const char* callable_name(PyObject* f, PyObject** holder);
inline bool name_is_one_of(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}
// NumPy, imported on first use; a borrowed reference or null with the
// import error.
PyObject* numpy_module();

// BoolArrayNG (bool_array.cpp).
PyType_Spec* bool_array_spec();

}  // namespace vorxpy

#endif
