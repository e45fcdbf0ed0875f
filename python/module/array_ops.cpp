// The elementwise kernels of ArrayNG: arithmetic, power and arctan2, the
// negation and absolute value, and the switch kernels minimum, maximum,
// copysign and the comparisons. Each computes its values here and records one
// operation per element through the scalar bridge, writing the result
// element in place.
#include "array.h"

namespace vorxpy {

namespace {

using Loc = const CVORXNG_SourceLocation*;

// Runs step(x address, x value, y address, y value, loc, result element) for
// every element of an accepted operand pair; a null address means the side
// is a constant of the value given. NotImplemented for a pair that is not
// accepted, null with ValueError for a length mismatch.
template <class R, class Step>
PyObject* binary_kernel(PyObject* left, PyObject* right, const char* name, Step step) {
  Loc loc = capture_source_location(name);
  ArrayOperand x;
  ArrayOperand y;
  if (!classify_array_operand(left, &x) || !classify_array_operand(right, &y))
    Py_RETURN_NOTIMPLEMENTED;
  int64_t n = 0;
  if (x.kind == ArrayOperand::kArray) {
    n = x.size();
    if (y.array_like() && y.size() != n) return length_mismatch(n, y.size());
  } else if (y.kind == ArrayOperand::kArray) {
    n = y.size();
    if (x.kind == ArrayOperand::kStrided && x.size() != n) return length_mismatch(x.size(), n);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  R* r = new_array_owner<R>(n);
  if (!r) return nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const double* xa = x.address(i);
    const double* ya = y.address(i);
    step(xa, xa ? 0.0 : x.value(i), ya, ya ? 0.0 : y.value(i), loc, r->data[i]);
  }
  return reinterpret_cast<PyObject*>(r);
}

// x op y by bridge code, a constant on either side.
PyObject* arithmetic(PyObject* a, PyObject* b, int code, const char* name) {
  return binary_kernel<ArrayNGObject>(
      a, b, name,
      [code](const double* xa, double xv, const double* ya, double yv, Loc loc, double& out) {
        bridge::record_binary_any(code, xa, xv, ya, yv, loc, out);
      });
}

// A constant operand as a passive variable for the recorders that take two
// addresses.
struct ConstantSide {
  DoubleTemp t;
  const double* addr;
  ConstantSide(const double* a, double v) : t(v), addr(a) {
    if (!addr) {
      t.clear();
      addr = &t.v;
    }
  }
};

}  // namespace

PyObject* array_ng_add(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kAdd, "__add__");
}
PyObject* array_ng_subtract(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kSub, "__sub__");
}
PyObject* array_ng_multiply(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kMul, "__mul__");
}
PyObject* array_ng_true_divide(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kDiv, "__truediv__");
}
PyObject* array_ng_arctan2(PyObject* a, PyObject* b) {
  return arithmetic(a, b, bridge::kAtan2, "arctan2");
}

PyObject* array_ng_power(PyObject* a, PyObject* b, PyObject* mod) {
  if (mod && mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
  return binary_kernel<ArrayNGObject>(
      a, b, "power",
      [](const double* xa, double xv, const double* ya, double yv, Loc loc, double& out) {
        if (xa && ya) {
          bridge::record_binary_tt(bridge::kPow, xa, ya, loc, out);
        } else if (xa) {
          // Integral exponents up to 16 become product chains.
          if (record_power_chain(xa, loc, yv, out)) return;
          ConstantSide e(nullptr, yv);
          bridge::record_binary_tt(bridge::kPow, xa, e.addr, loc, out);
        } else {
          bridge::record_binary_ct(bridge::kPow, ya, loc, xv, out);
        }
      });
}

namespace {

template <int Code>
PyObject* unary_kernel(PyObject* operand, const char* name) {
  ArrayNGObject* a = as_array(operand);
  Loc loc = capture_source_location(name);
  ArrayNGObject* r = array_ng_alloc(a->length);
  if (!r) return nullptr;
  for (int64_t i = 0; i < a->length; ++i) bridge::record_unary(Code, a->data + i, loc, r->data[i]);
  return reinterpret_cast<PyObject*>(r);
}

}  // namespace

PyObject* array_ng_negative(PyObject* a) { return unary_kernel<bridge::kNegative>(a, "__neg__"); }
PyObject* array_ng_absolute(PyObject* a) { return unary_kernel<bridge::kAbs>(a, "__abs__"); }

namespace {

PyObject* min_max(PyObject* a, PyObject* b, int is_max) {
  return binary_kernel<ArrayNGObject>(
      a, b, is_max ? "maximum" : "minimum",
      [is_max](const double* xa, double xv, const double* ya, double yv, Loc loc, double& out) {
        ConstantSide x(xa, xv), y(ya, yv);
        bridge::record_max_min_tt(is_max, x.addr, y.addr, loc, out);
      });
}

}  // namespace

PyObject* array_ng_minimum(PyObject* a, PyObject* b) { return min_max(a, b, 0); }
PyObject* array_ng_maximum(PyObject* a, PyObject* b) { return min_max(a, b, 1); }

PyObject* array_ng_copysign(PyObject* a, PyObject* b) {
  return binary_kernel<ArrayNGObject>(
      a, b, "copysign",
      [](const double* xa, double xv, const double* ya, double yv, Loc loc, double& out) {
        if (!ya) {
          bridge::record_copysign_tc(xa, loc, yv, out);
          return;
        }
        ConstantSide x(xa, xv);
        bridge::record_copysign_tt(x.addr, ya, loc, out);
      });
}

PyObject* array_ng_compare(PyObject* a, PyObject* b, int code) {
  static const char* const kNames[] = {"__lt__", "__le__", "__gt__",
                                       "__ge__", "__eq__", "__ne__"};
  return binary_kernel<BoolArrayNGObject>(
      a, b, kNames[code],
      [code](const double* xa, double xv, const double* ya, double yv, Loc loc,
             unsigned char& out) { bridge::record_compare_any(code, xa, xv, ya, yv, loc, out); });
}

PyObject* array_ng_richcompare(PyObject* a, PyObject* b, int op) {
  static const int kCode[] = {bridge::kLT, bridge::kLE, bridge::kEQ,
                              bridge::kNE, bridge::kGT, bridge::kGE};
  if (op < 0 || op > 5) Py_RETURN_NOTIMPLEMENTED;
  return array_ng_compare(a, b, kCode[op]);
}

}  // namespace vorxpy
