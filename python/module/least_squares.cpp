// least_squares: the Levenberg-Marquardt front end with scipy's interface
// (method='lm'). vorxNG::LMOptimize solves on floats through the core's
// MINPACK solver and, inside a recording, leaves an "lm" block on the tape;
// this unit turns the Python callable into its residual context and the
// result into scipy's dict. A Python exception raised by the callable
// unwinds the solve as a C++ exception that never crosses the core and is
// raised to the caller as itself.
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "module.h"
#include "vorxNG/lm"

namespace vorxpy {
namespace {

using vorxNG::ActiveDoubleVector;

class PyResidualsAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ResidualContext {
  PyObject* fun;
  bool countDeclared = false;
  int64_t expected = -1;
  bool firstDone = false;

  ActiveDoubleVector operator()(const ActiveDoubleVector& x) {
    if (PyErr_Occurred()) throw PyResidualsAbort("the residuals callable raised");
    PyObject* list = PyList_New(0);
    if (!list) throw PyResidualsAbort("failed to build the argument list");
    for (size_t i = 0; i < x.size(); ++i) {
      PyObject* item = vorxNG::sdkRecording() && x.varIdx(i) != 0
                           ? idouble_or_float_bound_to(&x[i])
                           : PyFloat_FromDouble(x[i]);
      if (!append_new(list, item)) {
        Py_DECREF(list);
        throw PyResidualsAbort("failed to wrap a parameter");
      }
    }
    PyObject* r = PyObject_CallFunctionObjArgs(fun, list, nullptr);
    Py_DECREF(list);
    if (!r) throw PyResidualsAbort("the residuals callable raised");
    PyObject* items = PySequence_List(r);
    Py_DECREF(r);
    if (!items) {
      // A number or another non-iterable result is the caller's shape error,
      // not an exception of the callable: it is reported as such.
      if (PyErr_ExceptionMatches(PyExc_TypeError)) PyErr_Clear();
      throw PyResidualsAbort("residuals must return a sequence");
    }
    bool first = !firstDone;
    firstDone = true;
    long long n = static_cast<long long>(PyList_Size(items));
    char text[200];
    if (expected < 0) {
      expected = n;
    } else if (n != expected) {
      Py_DECREF(items);
      if (countDeclared)
        bounded_format(text, sizeof text,
                       "residuals returned %lld values, but num_residuals declared %lld", n,
                       static_cast<long long>(expected));
      else
        bounded_format(text, sizeof text,
                       "residuals returned %lld values, but %lld on the first call -- the "
                       "residual count must not change",
                       n, static_cast<long long>(expected));
      throw PyResidualsAbort(text);
    }
    ActiveDoubleVector out(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) {
      const double* addr = nullptr;
      double value = 0.0;
      ConvertedIInt conv;
      int kind = as_double_operand(PyList_GetItem(items, static_cast<Py_ssize_t>(i)), &addr,
                                   &value, &conv);
      if (kind == 0) {
        Py_DECREF(items);
        bounded_format(text, sizeof text, "residual element %lld is not a number", i);
        throw PyResidualsAbort(text);
      }
      double v = kind == 1 ? *addr : value;
      if (first && !std::isfinite(v)) {
        Py_DECREF(items);
        bounded_format(text, sizeof text,
                       "residual element %lld is not finite (%g) at the initial point", i, v);
        throw PyResidualsAbort(text);
      }
      if (kind == 1)
        out.pushBound(addr);
      else
        out.pushPassive(value);
    }
    Py_DECREF(items);
    return out;
  }
};

// A keyword as a 32-bit integer; false with the error set.
bool int32_keyword(PyObject* kw, const char* key, int32_t* out) {
  PyObject* o = PyDict_GetItemString(kw, key);
  if (!o) return true;
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) return false;
  if (v < INT32_MIN || v > INT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "least_squares: %s=%lld is out of range", key, v);
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}
bool double_keyword(PyObject* kw, const char* key, double* out) {
  PyObject* o = PyDict_GetItemString(kw, key);
  if (!o) return true;
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}
// Whether keyword key, when given, is the str text.
bool text_keyword_is(PyObject* kw, const char* key, const char* text) {
  PyObject* o = PyDict_GetItemString(kw, key);
  if (!o) return true;
  if (!PyUnicode_Check(o)) return false;
  const char* s = PyUnicode_AsUTF8AndSize(o, nullptr);
  if (!s) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(s, text) == 0;
}

PyObject* float_list(const double* v, size_t n) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i)
    if (!append_new(list, PyFloat_FromDouble(v[i]))) {
      Py_DECREF(list);
      return nullptr;
    }
  return list;
}
PyObject* active_list(const ActiveDoubleVector& v) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (size_t i = 0; i < v.size(); ++i)
    if (!append_new(list, idouble_or_float_bound_to(&v[i]))) {
      Py_DECREF(list);
      return nullptr;
    }
  return list;
}

PyObject* result_dict(const vorxNG::LMResult& r) {
  PyObject* jac = PyList_New(0);
  if (!jac) return nullptr;
  for (int32_t i = 0; i < r.m; ++i)
    if (!append_new(jac, float_list(r.jac.data() + static_cast<size_t>(i) * r.n,
                                    static_cast<size_t>(r.n)))) {
      Py_DECREF(jac);
      return nullptr;
    }
  PyObject* x = active_list(r.x);
  PyObject* fun = x ? active_list(r.fun) : nullptr;
  PyObject* grad = fun ? float_list(r.grad.data(), r.grad.size()) : nullptr;
  if (!grad) {
    Py_XDECREF(x);
    Py_XDECREF(fun);
    Py_DECREF(jac);
    return nullptr;
  }
  return Py_BuildValue("{s:N,s:N,s:d,s:N,s:N,s:d,s:i,s:i,s:i,s:s,s:O}", "x", x, "fun", fun,
                       "cost", r.cost, "jac", jac, "grad", grad, "optimality", r.optimality,
                       "nfev", r.nfev, "njev", r.njev, "status", r.status, "message",
                       r.message.c_str(), "success", r.success ? Py_True : Py_False);
}

PyObject* least_squares(PyObject*, PyObject* args, PyObject* kwds) {
  PyObject *fun, *x0;
  if (!PyArg_ParseTuple(args, "OO:least_squares", &fun, &x0)) return nullptr;
  if (!PyCallable_Check(fun)) {
    PyErr_SetString(PyExc_TypeError, "least_squares: fun must be callable");
    return nullptr;
  }
  PyObject* empty = nullptr;
  if (!kwds) kwds = empty = PyDict_New();
  if (!kwds) return nullptr;
  struct DropEmpty {
    PyObject* o;
    ~DropEmpty() { Py_XDECREF(o); }
  } drop{empty};
  if (!text_keyword_is(kwds, "method", "lm")) {
    PyErr_SetString(PyExc_ValueError, "least_squares: only method='lm' is supported");
    return nullptr;
  }
  if (PyDict_GetItemString(kwds, "bounds")) {
    PyErr_SetString(PyExc_ValueError,
                    "least_squares: 'bounds' is not supported with method='lm' (scipy rejects "
                    "it too)");
    return nullptr;
  }
  if (!text_keyword_is(kwds, "loss", "linear")) {
    PyErr_SetString(PyExc_ValueError, "least_squares: only loss='linear' is supported");
    return nullptr;
  }
  PyObject* items = PySequence_List(x0);
  if (!items) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "least_squares: x0 must be a sequence");
    return nullptr;
  }
  try {
    ActiveDoubleVector params(static_cast<size_t>(PyList_Size(items)));
    for (Py_ssize_t i = 0; i < PyList_Size(items); ++i) {
      const double* addr = nullptr;
      double value = 0.0;
      ConvertedIInt conv;
      int kind = as_double_operand(PyList_GetItem(items, i), &addr, &value, &conv);
      const char* bad = kind == 0 ? "least_squares: x0 elements must be numbers"
                        : !std::isfinite(kind == 1 ? *addr : value)
                            ? "least_squares: x0 must be finite (scipy parity: `x0` is infeasible)"
                            : nullptr;
      if (bad) {
        Py_DECREF(items);
        PyErr_SetString(kind == 0 ? PyExc_TypeError : PyExc_ValueError, bad);
        return nullptr;
      }
      if (kind == 1)
        params.pushBound(addr);
      else
        params.pushPassive(value);
    }
    Py_DECREF(items);
    items = nullptr;

    vorxNG::LMOptions opt;
    if (!double_keyword(kwds, "ftol", &opt.ftol) || !double_keyword(kwds, "xtol", &opt.xtol) ||
        !double_keyword(kwds, "gtol", &opt.gtol) ||
        !int32_keyword(kwds, "max_nfev", &opt.maxNfev) ||
        !int32_keyword(kwds, "num_residuals", &opt.numResiduals))
      return nullptr;

    ResidualContext ctx{fun};
    ctx.countDeclared = opt.numResiduals >= 0;
    ctx.expected = opt.numResiduals >= 0 ? opt.numResiduals : -1;
    vorxNG::LMResult result;
    try {
      result = vorxNG::LMOptimize(ctx, params, opt);
    } catch (const PyResidualsAbort& e) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "least_squares: %s", e.what());
      return nullptr;
    } catch (const std::exception& e) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, e.what());
      return nullptr;
    } catch (...) {
      if (!PyErr_Occurred())
        PyErr_SetString(PyExc_ValueError, "least_squares: unknown exception from the solve");
      return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return result_dict(result);
  } catch (const std::exception& e) {
    Py_XDECREF(items);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_MemoryError, e.what());
    return nullptr;
  }
}

}  // namespace

PyMethodDef kLeastSquaresModuleMethods[] = {
    {"least_squares", VX_KW(least_squares), METH_VARARGS | METH_KEYWORDS,
     "least_squares(fun, x0, **kw) -> dict\n\n"
     "Minimise 0.5 * sum(fun(x)**2) by Levenberg-Marquardt (scipy.optimize.least_squares with "
     "method='lm'; keywords ftol, xtol, gtol, max_nfev, num_residuals). Returns scipy's fields "
     "x, fun, cost, jac, grad, optimality, nfev, njev, status, message, success. Inside a "
     "recording x holds idoubles bound to the inputs of a new 'lm' block whose replays re-fit "
     "at the new inputs, every lane starting from the record-time solution x (not from x0), so "
     "that inputs far from the recorded ones may reach another local minimum. The block "
     "replays on the 'scalar', 'avx2' and 'arm64' workspace kinds."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
