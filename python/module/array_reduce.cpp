// Reductions of ArrayNG (sum, product, minimum, maximum, mean), the dot
// product and the elementwise select behind where. Sums and dot products
// are pairwise trees of n-1 additions, the other reductions left-to-right
// chains; every one is recorded through the scalar bridge.
#include <cmath>

#include "array.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

// Blocks of up to this many elements are one left-to-right chain.
constexpr int64_t kChainBlock = 8;

// The pairwise sum of n >= 1 consecutive variables into out.
void pairwise_sum(const double* e, int64_t n, Loc loc, DoubleOut out) {
  if (n == 1) {
    out.v = e[0];
    if (array_recording()) CVORXNG_Assign(e, &out.v, 0);
    return;
  }
  if (n > kChainBlock) {
    int64_t h = n / 2;
    DoubleTemp left, right;
    pairwise_sum(e, h, loc, left);
    pairwise_sum(e + h, n - h, loc, right);
    bridge::record_binary_tt(bridge::kAdd, &left.v, &right.v, loc, out);
    return;
  }
  bridge::record_binary_tt(bridge::kAdd, e, e + 1, loc, out);
  for (int64_t i = 2; i < n; ++i) {
    DoubleTemp t;
    bridge::record_binary_tt(bridge::kAdd, &out.v, e + i, loc, t);
    move_into(t, out);
  }
}

// The pairwise dot product of n >= 1 pairs of variables into out.
void pairwise_dot(const double* x, const double* y, int64_t n, Loc loc, DoubleOut out) {
  if (n == 1) {
    bridge::record_binary_tt(bridge::kMul, x, y, loc, out);
    return;
  }
  if (n > kChainBlock) {
    int64_t h = n / 2;
    DoubleTemp left, right;
    pairwise_dot(x, y, h, loc, left);
    pairwise_dot(x + h, y + h, n - h, loc, right);
    bridge::record_binary_tt(bridge::kAdd, &left.v, &right.v, loc, out);
    return;
  }
  {
    DoubleTemp p0, p1;
    bridge::record_binary_tt(bridge::kMul, x, y, loc, p0);
    bridge::record_binary_tt(bridge::kMul, x + 1, y + 1, loc, p1);
    bridge::record_binary_tt(bridge::kAdd, &p0.v, &p1.v, loc, out);
  }
  for (int64_t i = 2; i < n; ++i) {
    DoubleTemp t;
    {
      DoubleTemp p;
      bridge::record_binary_tt(bridge::kMul, x + i, y + i, loc, p);
      bridge::record_binary_tt(bridge::kAdd, &out.v, &p.v, loc, t);
    }
    move_into(t, out);
  }
}

// acc starts as element 0 of a, sharing its binding.
void start_chain(const ArrayNGObject* a, DoubleTemp& acc) {
  acc.v = a->data[0];
  if (array_recording()) CVORXNG_Assign(a->data, &acc.v, 0);
}

}  // namespace

PyObject* array_ng_reduce_sum(ArrayNGObject* a) {
  if (a->length == 0) return PyFloat_FromDouble(0.0);
  DoubleTemp r;
  pairwise_sum(a->data, a->length, capture_source_location("sum"), r);
  return result_object(r);
}

PyObject* array_ng_reduce_prod(ArrayNGObject* a) {
  if (a->length == 0) return PyFloat_FromDouble(1.0);
  Loc loc = capture_source_location("prod");
  DoubleTemp acc;
  start_chain(a, acc);
  for (int64_t i = 1; i < a->length; ++i) {
    DoubleTemp t;
    bridge::record_binary_tt(bridge::kMul, &acc.v, a->data + i, loc, t);
    move_into(t, acc);
  }
  return result_object(acc);
}

PyObject* array_ng_reduce_min_max(ArrayNGObject* a, int is_max) {
  if (a->length == 0) {
    PyErr_SetString(PyExc_ValueError, "min/max of empty ArrayNG");
    return nullptr;
  }
  Loc loc = capture_source_location(is_max ? "max" : "min");
  DoubleTemp acc;
  start_chain(a, acc);
  for (int64_t i = 1; i < a->length; ++i) {
    const double* x = a->data + i;
    DoubleTemp t;
    {
      // maximum takes x when acc < x, minimum when x < acc.
      BoolTemp c;
      bridge::record_compare_tt(bridge::kLT, is_max ? &acc.v : x, is_max ? x : &acc.v, loc, c);
      bridge::record_select(&c.v, x, &acc.v, loc, t);
    }
    move_into(t, acc);
  }
  return result_object(acc);
}

PyObject* array_ng_reduce_mean(ArrayNGObject* a) {
  if (a->length == 0) {
    PyErr_SetString(PyExc_ValueError, "mean of empty ArrayNG");
    return nullptr;
  }
  Loc loc = capture_source_location("mean");
  DoubleTemp s, r;
  pairwise_sum(a->data, a->length, loc, s);
  bridge::record_binary_tc(bridge::kDiv, &s.v, loc, static_cast<double>(a->length), r);
  return result_object(r);
}

PyObject* array_ng_dot(PyObject* x, PyObject* y) {
  ArrayOperand u;
  ArrayOperand v;
  if (!classify_array_operand(x, &u) || !classify_array_operand(y, &v)) Py_RETURN_NOTIMPLEMENTED;
  Loc loc = capture_source_location("dot");
  if (u.kind == ArrayOperand::kArray && v.kind == ArrayOperand::kArray) {
    int64_t n = u.size();
    if (v.size() != n) return length_mismatch(n, v.size());
    if (n == 0) return PyFloat_FromDouble(0.0);
    DoubleTemp r;
    pairwise_dot(u.array->data, v.array->data, n, loc, r);
    return idouble_or_float_bound_to(&r.v);
  }
  const ArrayOperand* arr = u.kind == ArrayOperand::kArray ? &u : &v;
  const ArrayOperand* buf = arr == &u ? &v : &u;
  if (arr->kind != ArrayOperand::kArray || buf->kind != ArrayOperand::kStrided)
    Py_RETURN_NOTIMPLEMENTED;
  int64_t n = arr->size();
  if (buf->size() != n) return length_mismatch(n, buf->size());
  if (n == 0) return PyFloat_FromDouble(0.0);
  // The products live in an owner of n elements, bound in place; its
  // deallocation unbinds them.
  ArrayNGObject* products = array_ng_alloc(n);
  if (!products) return nullptr;
  for (int64_t i = 0; i < n; ++i)
    bridge::record_binary_tc(bridge::kMul, arr->array->data + i, loc, buf->value(i),
                             products->data[i]);
  PyObject* result;
  {
    DoubleTemp r;
    pairwise_sum(products->data, n, loc, r);
    result = idouble_or_float_bound_to(&r.v);
  }
  Py_DECREF(products);
  return result;
}

namespace {

bool is_active_iint_branch(PyObject* o) {
  if (PyFloat_Check(o) || is_exact_idouble(o) || PyLong_Check(o) || !is_iint(o)) return false;
  return array_recording() && CVORXNG_Ctl_GetVarIdx(&reinterpret_cast<IIntObject*>(o)->payload);
}

}  // namespace

PyObject* array_ng_where(PyObject* cond, PyObject* a, PyObject* b) {
  if (is_active_iint_branch(a) || is_active_iint_branch(b)) {
    PyErr_SetString(PyExc_TypeError,
                    "where: an ACTIVE iint branch is not supported (the engine deletes "
                    "iIf(cond, iint, double), vorx-ng #955). Convert explicitly with "
                    "_vorx_ng.idouble(i).");
    return nullptr;
  }
  Loc loc = capture_source_location("where");
  BoolOperand c;
  ArrayOperand x;
  ArrayOperand y;
  if (!classify_bool_operand(cond, &c) || !classify_array_operand(a, &x) ||
      !classify_array_operand(b, &y))
    Py_RETURN_NOTIMPLEMENTED;
  int64_t n = -1;
  const int64_t sizes[] = {c.array_like() ? c.size() : -1, x.array_like() ? x.size() : -1,
                           y.array_like() ? y.size() : -1};
  for (int64_t s : sizes) {
    if (s < 0) continue;
    if (n < 0)
      n = s;
    else if (s != n)
      return length_mismatch(n, s);
  }
  if (n < 0) Py_RETURN_NOTIMPLEMENTED;
  ArrayNGObject* r = array_ng_alloc(n);
  if (!r) return nullptr;
  for (int64_t i = 0; i < n; ++i) {
    DoubleTemp ta, tb;
    load_operand(x.address(i), x.address(i) ? 0.0 : x.value(i), ta);
    load_operand(y.address(i), y.address(i) ? 0.0 : y.value(i), tb);
    double* e = r->data + i;
    const unsigned char* cv = c.address(i);
    bool pick_a = cv ? *cv != 0 : c.value(i) != 0;
    if (cv && array_recording() && CVORXNG_Ctl_BoolIsRandom(cv) == 1) {
      bridge::record_select(cv, &ta.v, &tb.v, loc, *e);
      continue;
    }
    const double* chosen = pick_a ? &ta.v : &tb.v;
    *e = *chosen;
    if (array_recording()) CVORXNG_Assign(chosen, e, 0);
  }
  return reinterpret_cast<PyObject*>(r);
}

}  // namespace vorxpy
