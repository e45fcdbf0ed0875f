// NumPy's ufunc and function protocols for ArrayNG: which calls are
// accepted (everything else is NotImplemented, so NumPy reports the type
// error itself), the unary elementwise kernels by ufunc name, the routing of
// two-operand ufuncs, reductions and functions to the array kernels, and the
// module functions _dispatch_ufunc and where_arr.
#include <cstring>
#include <vector>

#include "array.h"

namespace vorxpy {

using Loc = const CVORXNG_SourceLocation*;

const char* callable_name(PyObject* f, PyObject** holder) {
  *holder = PyObject_GetAttrString(f, "__name__");
  if (!*holder) return nullptr;
  const char* s = PyUnicode_AsUTF8AndSize(*holder, nullptr);
  if (!s) Py_CLEAR(*holder);
  return s;
}

namespace {

// The unary ufuncs, by name: recorded functions of the bridge, rounding,
// classification and copies.
enum class UnaryKind { kFunction, kAbsolute, kRounding, kClass, kCopy };
struct UnaryRow {
  const char* name;
  UnaryKind kind;
  int code;  // rounding (0 floor, 1 ceil, 2 trunc) or class (bridge::FpClass)
};
const UnaryRow kUnaryRows[] = {
    {"negative", UnaryKind::kFunction, 0}, {"exp", UnaryKind::kFunction, 0},
    {"exp2", UnaryKind::kFunction, 0},     {"expm1", UnaryKind::kFunction, 0},
    {"log", UnaryKind::kFunction, 0},      {"log2", UnaryKind::kFunction, 0},
    {"log10", UnaryKind::kFunction, 0},    {"log1p", UnaryKind::kFunction, 0},
    {"sqrt", UnaryKind::kFunction, 0},     {"cbrt", UnaryKind::kFunction, 0},
    {"sin", UnaryKind::kFunction, 0},      {"cos", UnaryKind::kFunction, 0},
    {"tan", UnaryKind::kFunction, 0},      {"arcsin", UnaryKind::kFunction, 0},
    {"arccos", UnaryKind::kFunction, 0},   {"arctan", UnaryKind::kFunction, 0},
    {"sinh", UnaryKind::kFunction, 0},     {"cosh", UnaryKind::kFunction, 0},
    {"tanh", UnaryKind::kFunction, 0},     {"arcsinh", UnaryKind::kFunction, 0},
    {"arccosh", UnaryKind::kFunction, 0},  {"arctanh", UnaryKind::kFunction, 0},
    {"erf", UnaryKind::kFunction, 0},      {"erfc", UnaryKind::kFunction, 0},
    {"ndtr", UnaryKind::kFunction, 0},     {"square", UnaryKind::kFunction, 0},
    {"reciprocal", UnaryKind::kFunction, 0}, {"sign", UnaryKind::kFunction, 0},
    {"absolute", UnaryKind::kAbsolute, 0}, {"fabs", UnaryKind::kAbsolute, 0},
    {"floor", UnaryKind::kRounding, 0},    {"ceil", UnaryKind::kRounding, 1},
    {"trunc", UnaryKind::kRounding, 2},    {"isfinite", UnaryKind::kClass, bridge::kIsFinite},
    {"isnan", UnaryKind::kClass, bridge::kIsNan}, {"isinf", UnaryKind::kClass, bridge::kIsInf},
    {"positive", UnaryKind::kCopy, 0},     {"conjugate", UnaryKind::kCopy, 0},
    {"conj", UnaryKind::kCopy, 0},
};

const UnaryRow* unary_row(const char* name) {
  for (const UnaryRow& row : kUnaryRows)
    if (std::strcmp(name, row.name) == 0) return &row;
  return nullptr;
}

}  // namespace

PyObject* array_ng_unary_ufunc(const char* name, PyObject* operand) {
  const UnaryRow* row = unary_row(name);
  if (!is_array(operand) || !row) Py_RETURN_NOTIMPLEMENTED;
  ArrayNGObject* a = as_array(operand);
  if (row->kind == UnaryKind::kCopy) return array_ng_copy(a);
  if (row->kind == UnaryKind::kClass) {
    Loc loc = capture_source_location(name);
    BoolArrayNGObject* r = bool_array_ng_alloc(a->length);
    if (!r) return nullptr;
    for (int64_t i = 0; i < a->length; ++i)
      bridge::record_fp_class(row->code, a->data + i, loc, r->data[i]);
    return reinterpret_cast<PyObject*>(r);
  }
  Loc loc = row->kind == UnaryKind::kRounding
                ? nullptr
                : capture_source_location(row->kind == UnaryKind::kAbsolute ? "absolute" : name);
  ArrayNGObject* r = array_ng_alloc(a->length);
  if (!r) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) {
    const double* x = a->data + i;
    double& out = r->data[i];
    switch (row->kind) {
      case UnaryKind::kAbsolute: bridge::record_abs(x, loc, out); break;
      case UnaryKind::kRounding: record_rounding(row->code, x, out); break;
      default: record_double_function(name, x, loc, out); break;
    }
  }
  return reinterpret_cast<PyObject*>(r);
}

PyObject* array_ng_binary_ufunc(const char* name, PyObject* left, PyObject* right) {
  using Kernel = PyObject* (*)(PyObject*, PyObject*);
  static const struct {
    const char* name;
    Kernel kernel;
  } kRows[] = {{"add", array_ng_add},
               {"subtract", array_ng_subtract},
               {"multiply", array_ng_multiply},
               {"true_divide", array_ng_true_divide},
               {"divide", array_ng_true_divide},
               {"maximum", array_ng_maximum},
               {"fmax", array_ng_maximum},
               {"minimum", array_ng_minimum},
               {"fmin", array_ng_minimum},
               {"arctan2", array_ng_arctan2},
               {"copysign", array_ng_copysign},
               {"matmul", array_ng_dot}};
  for (const auto& row : kRows)
    if (std::strcmp(name, row.name) == 0) return row.kernel(left, right);
  if (name_is_one_of(name, {"power", "float_power"})) return array_ng_power(left, right, Py_None);
  static const struct {
    const char* name;
    int code;
  } kComparisons[] = {{"equal", bridge::kEQ},     {"not_equal", bridge::kNE},
                      {"less", bridge::kLT},      {"less_equal", bridge::kLE},
                      {"greater", bridge::kGT},   {"greater_equal", bridge::kGE}};
  for (const auto& row : kComparisons)
    if (std::strcmp(name, row.name) == 0) return array_ng_compare(left, right, row.code);
  Py_RETURN_NOTIMPLEMENTED;
}

namespace {

// The keyword arguments a ufunc call may carry: None for out, axis, dtype,
// where and initial, False for keepdims, 0 for axis. -1 with an error set
// when a key is no str, 0 for a refused argument, 1 when all are accepted.
int ufunc_keywords_accepted(PyObject* kwds) {
  if (!kwds) return 1;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwds, &pos, &key, &value)) {
    const char* k = PyUnicode_AsUTF8AndSize(key, nullptr);
    if (!k) return -1;
    bool ok = false;
    if (value == Py_None && name_is_one_of(k, {"out", "axis", "dtype", "where", "initial"}))
      ok = true;
    else if (value == Py_False && std::strcmp(k, "keepdims") == 0)
      ok = true;
    else if (std::strcmp(k, "axis") == 0 && PyLong_Check(value))
      ok = PyLong_AsLong(value) == 0 && !PyErr_Occurred();
    PyErr_Clear();
    if (!ok) return 0;
  }
  return 1;
}

// Every value of a function's keyword arguments is None, False or the int 0.
bool function_keywords_accepted(PyObject* kwargs) {
  if (!PyDict_Check(kwargs)) return true;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    if (value == Py_None || value == Py_False) continue;
    if (!PyLong_Check(value)) return false;
    long v = PyLong_AsLong(value);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    if (v != 0) return false;
  }
  return true;
}

PyObject* reduce_by_name(const char* name, ArrayNGObject* a) {
  if (std::strcmp(name, "add") == 0) return array_ng_reduce_sum(a);
  if (std::strcmp(name, "multiply") == 0) return array_ng_reduce_prod(a);
  if (name_is_one_of(name, {"maximum", "fmax"})) return array_ng_reduce_min_max(a, 1);
  if (name_is_one_of(name, {"minimum", "fmin"})) return array_ng_reduce_min_max(a, 0);
  Py_RETURN_NOTIMPLEMENTED;
}

// concatenate and hstack of a sequence of ArrayNG.
PyObject* concatenate(PyObject* first) {
  PyObject* list = PySequence_List(first);
  if (!list) return nullptr;
  Py_ssize_t n = PyList_Size(list);
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (!is_array(PyList_GetItem(list, k))) {
      Py_DECREF(list);
      Py_RETURN_NOTIMPLEMENTED;
    }
  }
  std::vector<PyObject*> items(static_cast<size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) items[static_cast<size_t>(k)] = PyList_GetItem(list, k);
  PyObject* r = array_ng_join(items.data(), n);
  Py_DECREF(list);
  return r;
}

// Whether every positional argument from index start on is None.
bool rest_is_none(PyObject* args, Py_ssize_t start) {
  for (Py_ssize_t i = start; i < PyTuple_Size(args); ++i)
    if (PyTuple_GetItem(args, i) != Py_None) return false;
  return true;
}

PyObject* function_by_name(const char* name, PyObject* args) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n == 0) Py_RETURN_NOTIMPLEMENTED;
  PyObject* first = PyTuple_GetItem(args, 0);
  if (name_is_one_of(name, {"sum", "prod", "mean", "amax", "max", "amin", "min", "ravel", "copy"}) &&
      is_array(first) && rest_is_none(args, 1)) {
    ArrayNGObject* a = as_array(first);
    if (std::strcmp(name, "sum") == 0) return array_ng_reduce_sum(a);
    if (std::strcmp(name, "prod") == 0) return array_ng_reduce_prod(a);
    if (std::strcmp(name, "mean") == 0) return array_ng_reduce_mean(a);
    if (name_is_one_of(name, {"amax", "max"})) return array_ng_reduce_min_max(a, 1);
    if (name_is_one_of(name, {"amin", "min"})) return array_ng_reduce_min_max(a, 0);
    return array_ng_copy(a);
  }
  if (std::strcmp(name, "dot") == 0 && n >= 2 && rest_is_none(args, 2))
    return array_ng_dot(first, PyTuple_GetItem(args, 1));
  if (std::strcmp(name, "where") == 0 && n == 3)
    return array_ng_where(first, PyTuple_GetItem(args, 1), PyTuple_GetItem(args, 2));
  if (name_is_one_of(name, {"concatenate", "hstack"}) && rest_is_none(args, 1))
    return concatenate(first);
  Py_RETURN_NOTIMPLEMENTED;
}

PyObject* dispatch_ufunc(PyObject*, PyObject* args) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n != 2 && n != 3) Py_RETURN_NOTIMPLEMENTED;
  const char* name = PyUnicode_AsUTF8AndSize(PyTuple_GetItem(args, 0), nullptr);
  if (!name) return nullptr;
  return n == 2 ? array_ng_unary_ufunc(name, PyTuple_GetItem(args, 1))
                : array_ng_binary_ufunc(name, PyTuple_GetItem(args, 1), PyTuple_GetItem(args, 2));
}

PyObject* where_arr(PyObject*, PyObject* args) {
  PyObject *cond, *a, *b;
  if (!PyArg_ParseTuple(args, "OOO:where_arr", &cond, &a, &b)) return nullptr;
  return array_ng_where(cond, a, b);
}

}  // namespace

PyObject* array_ng_array_ufunc(PyObject*, PyObject* args, PyObject* kwds) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n < 3) Py_RETURN_NOTIMPLEMENTED;
  int accepted = ufunc_keywords_accepted(kwds);
  if (accepted < 0) return nullptr;
  if (accepted == 0) Py_RETURN_NOTIMPLEMENTED;
  const char* method = PyUnicode_AsUTF8AndSize(PyTuple_GetItem(args, 1), nullptr);
  if (!method) return nullptr;
  PyObject* holder = nullptr;
  const char* name = callable_name(PyTuple_GetItem(args, 0), &holder);
  if (!name) return nullptr;
  PyObject* r;
  if (std::strcmp(method, "__call__") == 0 && n == 4)
    r = array_ng_binary_ufunc(name, PyTuple_GetItem(args, 2), PyTuple_GetItem(args, 3));
  else if (std::strcmp(method, "__call__") == 0 && n == 3)
    r = array_ng_unary_ufunc(name, PyTuple_GetItem(args, 2));
  else if (std::strcmp(method, "reduce") == 0 && n == 3 && is_array(PyTuple_GetItem(args, 2)))
    r = reduce_by_name(name, as_array(PyTuple_GetItem(args, 2)));
  else
    r = Py_NewRef(Py_NotImplemented);
  Py_DECREF(holder);
  return r;
}

PyObject* array_ng_array_function(PyObject*, PyObject* args) {
  PyObject *func, *types, *fargs, *fkwargs;
  if (!PyArg_ParseTuple(args, "OOOO", &func, &types, &fargs, &fkwargs)) return nullptr;
  PyObject* holder = nullptr;
  const char* name = callable_name(func, &holder);
  if (!name) return nullptr;
  PyObject* r = function_keywords_accepted(fkwargs) && PyTuple_Check(fargs)
                    ? function_by_name(name, fargs)
                    : Py_NewRef(Py_NotImplemented);
  Py_DECREF(holder);
  return r;
}

PyMethodDef kArrayModuleMethods[] = {
    {"_dispatch_ufunc", dispatch_ufunc, METH_VARARGS, nullptr},
    {"where_arr", where_arr, METH_VARARGS,
     "where_arr(cond, a, b) -> ArrayNG. The elementwise select, recorded per element: cond is a "
     "BoolArrayNG (or a bool), and both arms are recorded so that each replay picks per element "
     "by its own condition. NumPy's where over active arrays reaches the same implementation "
     "through __array_function__."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
