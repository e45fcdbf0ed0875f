// root_scalar: Newton's method on a scalar Python function. Outside a
// recording a plain solver; inside one it solves at record time without
// recording, then records the objective once inside a core Newton block, so
// that replays re-solve per lane (every lane from the record-time x0) and
// differentiate the root through the implicit-function theorem.
#include <cmath>
#include <cstring>
#include <limits>

#include "module.h"

namespace vorxpy {
namespace {

// The objective of one call; after the first failure every later
// evaluation gives NaN without calling f.
struct Objective {
  PyObject* f;
  bool failed = false;

  // f at x (a bound double at addr, or the plain value x), into out.
  void operator()(const double* addr, double x, DoubleTemp& out) {
    out.v = std::numeric_limits<double>::quiet_NaN();
    out.clear();
    if (failed) return;
    PyObject* arg = addr ? idouble_or_float_bound_to(addr) : PyFloat_FromDouble(x);
    PyObject* r = arg ? PyObject_CallFunctionObjArgs(f, arg, nullptr) : nullptr;
    Py_XDECREF(arg);
    if (!r) {
      failed = true;
      return;
    }
    const double* raddr = nullptr;
    double value = 0.0;
    ConvertedIInt conv;
    int kind = as_double_operand(r, &raddr, &value, &conv);
    if (kind == 1) {
      out.v = *raddr;
      if (recording()) CVORXNG_Assign(raddr, &out.v, 0);
    } else if (kind == 2) {
      out.v = value;
    } else {
      PyErr_SetString(PyExc_TypeError, "root_scalar: objective must return an idouble or a number");
      failed = true;
    }
    Py_DECREF(r);
  }
  double value(double x) {
    DoubleTemp t;
    (*this)(nullptr, x, t);
    return t.v;
  }
};

// How a Newton solve ended, and where (kNotAsked: a limit of no iterations,
// which returns the starting point as it is).
struct NewtonOutcome {
  enum Stop { kConverged, kFlat, kExhausted, kNotAsked } stop = kExhausted;
  double x = 0.0;  // the last iterate, converged or not
};

// Newton's method on values with a central-difference derivative.
NewtonOutcome newton(Objective& obj, double x, double xtol, int maxiter) {
  NewtonOutcome out;
  if (maxiter <= 0) out.stop = NewtonOutcome::kNotAsked;
  for (int k = 0; k < maxiter; ++k) {
    double fx = obj.value(x);
    double fp = obj.value(x + 1e-8);
    double fm = obj.value(x - 1e-8);
    double d = (fp - fm) / 2e-8;
    if (fx == 0.0) {
      out.stop = NewtonOutcome::kConverged;
      break;
    }
    if (std::fabs(d) < 2.220446049250313e-16) {
      out.stop = NewtonOutcome::kFlat;
      break;
    }
    double step = fx / d;
    x -= step;
    if (std::fabs(step) < xtol) {
      out.stop = NewtonOutcome::kConverged;
      break;
    }
  }
  out.x = x;
  return out;
}

// A RuntimeWarning saying why the solve stopped short of a root (none when
// it was asked for no iteration); false when the warning was turned into an
// error.
bool warn_unconverged(const NewtonOutcome& o, double xtol, int maxiter) {
  if (o.stop == NewtonOutcome::kConverged || o.stop == NewtonOutcome::kNotAsked) return true;
  char text[240];
  if (o.stop == NewtonOutcome::kFlat)
    bounded_format(text, sizeof text,
                   "root_scalar: did not converge: the objective is flat at x = %.17g (zero "
                   "slope); that last iterate is returned and is not a root",
                   o.x);
  else
    bounded_format(text, sizeof text,
                   "root_scalar: did not converge: %d iterations exhausted before a step fell "
                   "below xtol = %g; the last iterate x = %.17g is returned",
                   maxiter, xtol, o.x);
  return PyErr_WarnEx(PyExc_RuntimeWarning, text, 1) == 0;
}

PyObject* root_scalar(PyObject*, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"f", "x0", "method", "xtol", "maxiter", nullptr};
  PyObject* f;
  double x0 = 0.0, xtol = 1e-15;
  const char* method = "newton";
  int maxiter = 100;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|$dsdi:root_scalar",
                                   const_cast<char**>(kKeywords), &f, &x0, &method, &xtol,
                                   &maxiter))
    return nullptr;
  if (!PyCallable_Check(f)) {
    PyErr_SetString(PyExc_TypeError, "root_scalar: f must be callable");
    return nullptr;
  }
  if (std::strcmp(method, "newton") != 0) {
    PyErr_SetString(PyExc_ValueError, "method must be 'newton'");
    return nullptr;
  }
  Objective obj{f};
  DoubleTemp guess(x0);
  guess.clear();
  DoubleTemp root(x0);
  NewtonOutcome solved;
  try {
    if (!CVORXNG_Ctl_IsRecording()) {
      solved = newton(obj, x0, xtol, maxiter);
      root.v = solved.x;
    } else {
      CVORXNG_Ctl_PauseRecording();
      solved = newton(obj, x0, xtol, maxiter);
      CVORXNG_Ctl_ResumeRecording();
      double r = solved.x;

      auto block = std::make_shared<vorxNG::NewtonRootSolverBlock>();
      block->guessVar = recording() ? CVORXNG_MarkAsOutput(&guess.v) : 0;
      block->recordRoot = r;
      block->xtol = xtol;
      block->maxIter = maxiter;
      block->xStorage = r;
      {
        vorxNG::BlockScope scope;
        vorxNG::NewtonRootSolverBlock::open(scope, "newton", block);
        block->xVar = recording() ? CVORXNG_MarkAsInput(&block->xStorage) : 0;
        {
          DoubleTemp fx;
          obj(&block->xStorage, r, fx);
          block->fVar = recording() ? CVORXNG_MarkAsOutput(&fx.v) : 0;
        }
        vorxNG::closeBlock(scope);
      }
      block->configureCore();
      root.v = r;
      if (recording()) {
        CVORXNG_VarConstructor(&root.v);
        CVORXNG_Assign(&block->xStorage, &root.v, 0);
      }
    }
  } catch (const std::exception& e) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  if (obj.failed || PyErr_Occurred()) {
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_RuntimeError, "root_scalar: objective evaluation failed");
    return nullptr;
  }
  if (!warn_unconverged(solved, xtol, maxiter)) return nullptr;
  return result_object(root);
}

}  // namespace

PyMethodDef kRootScalarModuleMethods[] = {
    {"root_scalar", VX_KW(root_scalar), METH_VARARGS | METH_KEYWORDS,
     "root_scalar(f, *, x0=0.0, method='newton', xtol=1e-15, maxiter=100) -> idouble\n\n"
     "A root of f by Newton's method from x0 (central-difference slope). Outside a recording "
     "it returns a float. Inside one it solves once without recording, then records f once "
     "inside a 'newton' block and returns an idouble bound to the block's root: replays "
     "re-solve per lane, every lane of every replay from x0 as it was at record time (a "
     "float: an idouble is read as its value then), and the reverse passes adjoints through "
     "the root by the implicit-function theorem. The block replays on the 'scalar', 'avx2' "
     "and 'arm64' workspace kinds. xtol is an absolute step tolerance."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
