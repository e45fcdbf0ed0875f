// Python compute blocks: external_function records a Python function with a
// user-supplied Jacobian as one client block of the core. Every replay calls
// back into Python (taking the interpreter lock itself, since evaluate_core
// replays on worker threads without it); a Python exception raised there, or
// a result shorter than the block records, is parked for the call that drove
// the replay.
#include <deque>
#include <string>
#include <vector>

#include "module.h"

namespace vorxpy {

PyObject* idouble_or_float_bound_to(const double* element) {
  DoubleTemp t(*element);
  if (recording()) {
    CVORXNG_VarConstructor(&t.v);
    CVORXNG_Assign(element, &t.v, 0);
  }
  return result_object(t);
}

namespace {

// Holds the interpreter lock for its lifetime, from any thread.
class GilScope {
 public:
  GilScope() : state_(PyGILState_Ensure()) {}
  ~GilScope() { PyGILState_Release(state_); }
  GilScope(const GilScope&) = delete;
  GilScope& operator=(const GilScope&) = delete;

 private:
  PyGILState_STATE state_;
};

// An owned reference, dropped on every way out.
struct Ref {
  PyObject* o;
  explicit Ref(PyObject* p = nullptr) : o(p) {}
  ~Ref() { Py_XDECREF(o); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

enum : uint64_t { kDiffNotDiscrete = kBankDiff | kBankDiscrete };

class PyExtFuncBlock : public vorxNG::ComputeBlockT<PyExtFuncBlock> {
 public:
  std::vector<uint64_t> inputs;
  std::vector<uint64_t> outputs;
  PyObject* forwardFn = nullptr;
  PyObject* jacobianFn = nullptr;

  PyExtFuncBlock() {
    name = "py_ext_func";
    supportedKinds = 1;  // the scalar f64 workspace only
  }
  // The tape may be freed on any thread; after interpreter shutdown the
  // callables are left alone.
  ~PyExtFuncBlock() override {
    if ((forwardFn || jacobianFn) && Py_IsInitialized()) {
      GilScope gil;
      Py_CLEAR(forwardFn);
      Py_CLEAR(jacobianFn);
    }
  }

  void open(const std::shared_ptr<PyExtFuncBlock>& self, const char* blockName) {
    name = blockName ? blockName : "";
    if (!CVORXNG_Ctl_IsRecording()) return;
    nodeIndex = attachClientVTable(self, name.c_str());
    uint64_t b = 0, e = 0;
    if (nodeIndex != -1 &&
        CVORXNG_Ctl_CBNodeRange(nullptr, static_cast<uint64_t>(nodeIndex), &b, &e)) {
      begin = b;
      end = e;
    } else {
      begin = end = CVORXNG_CheckPoint() + 1;
    }
  }

  template <class W>
  void forwardBody(W& ws, std::shared_ptr<void>&, const CVORXNG_CBSelfFrame&) {
    GilScope gil;
    {
      Ref items(call_on_inputs(ws, forwardFn));
      if (items.o && fits(PyList_Size(items.o), outputs.size(), "f", {"value", "values"},
                          {"output", "outputs"})) {
        for (size_t i = 0; i < outputs.size(); ++i) {
          double x = PyFloat_AsDouble(PyList_GetItem(items.o, static_cast<Py_ssize_t>(i)));
          if (x == -1.0 && PyErr_Occurred()) break;
          ws.storeValLane(outputs[i], 0, x);  // frozen outputs keep their values
        }
      }
    }
    if (PyErr_Occurred()) park_pending_exception();
  }

  // Every partial is read before the first is added, so a Jacobian short of
  // a row or an entry adds nothing.
  template <class W>
  void reverseBody(W& ws, unsigned lane, const CVORXNG_CBSelfFrame&) {
    GilScope gil;
    {
      std::vector<double> partials;
      if (read_jacobian(ws, &partials))
        for (size_t i = 0; i < outputs.size(); ++i)
          for (size_t j = 0; j < inputs.size(); ++j)
            accumulate(ws, lane, partials[i * inputs.size() + j], outputs[i], inputs[j]);
    }
    if (PyErr_Occurred()) park_pending_exception();
  }

 private:
  struct Noun {
    const char* one;
    const char* many;
  };

  // Whether the result of callback `fn` (row `row` of it, when not -1)
  // holds the `has` items the block records (surplus ones are ignored);
  // false with a ValueError saying what came back.
  bool fits(Py_ssize_t got, size_t has, const char* fn, Noun item, Noun part,
            Py_ssize_t row = -1) const {
    if (got >= static_cast<Py_ssize_t>(has)) return true;
    const std::string what =
        std::string(fn) + (row < 0 ? " returned" : "'s row " + std::to_string(row) + " has");
    PyErr_Format(PyExc_ValueError,
                 "external_function '%s': %s %zd %s at replay, the block has %zu %s", name.c_str(),
                 what.c_str(), got, got == 1 ? item.one : item.many, has,
                 has == 1 ? part.one : part.many);
    return false;
  }

  // df's rows as the partials of output i by input j at i * inputs + j, or
  // false with the error set.
  template <class W>
  bool read_jacobian(const W& ws, std::vector<double>* partials) const {
    Ref rows(call_on_inputs(ws, jacobianFn));
    if (!rows.o || !fits(PyList_Size(rows.o), outputs.size(), "df", {"row", "rows"},
                         {"output", "outputs"}))
      return false;
    partials->reserve(outputs.size() * inputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      Ref row(PySequence_List(PyList_GetItem(rows.o, static_cast<Py_ssize_t>(i))));
      if (!row.o ||
          !fits(PyList_Size(row.o), inputs.size(), "df", {"entry", "entries"},
                {"input", "inputs"}, static_cast<Py_ssize_t>(i)))
        return false;
      for (size_t j = 0; j < inputs.size(); ++j) {
        double x = PyFloat_AsDouble(PyList_GetItem(row.o, static_cast<Py_ssize_t>(j)));
        if (x == -1.0 && PyErr_Occurred()) return false;
        partials->push_back(x);
      }
    }
    return true;
  }

  // fn(list of the inputs' current values) as a new list, or null with the
  // error set.
  template <class W>
  PyObject* call_on_inputs(const W& ws, PyObject* fn) const {
    Ref args(input_list(ws));
    Ref result(args.o ? PyObject_CallFunctionObjArgs(fn, args.o, nullptr) : nullptr);
    return result.o ? PySequence_List(result.o) : nullptr;
  }
  // The inputs' current values as a new list of floats, or null with the
  // error set; a foreign frozen handle throws (the block's error 1002).
  template <class W>
  PyObject* input_list(const W& ws) const {
    Ref list(PyList_New(0));
    if (!list.o) return nullptr;
    double lanes[W::kLanes];
    for (uint64_t h : inputs) {
      ws.valp(h, lanes);
      if (!append_new(list.o, PyFloat_FromDouble(lanes[0]))) return nullptr;
    }
    PyObject* out = list.o;
    list.o = nullptr;
    return out;
  }

  // The partial x from output o into input n: only for an input with an
  // adjoint and an output whose adjoint this sweep touched.
  template <class W>
  static void accumulate(W& ws, unsigned lane, double x, uint64_t o, uint64_t n) {
    if ((n & kDiffNotDiscrete) != kBankDiff || !ws.diffTouched(o)) return;
    ws.accumulateDiffLane(n, lane, x * ws.diffLane(o, lane));
  }
};

// The elements the core binds by address during the call: a deque never
// moves them. Every element is unbound when the store goes.
struct Store {
  std::deque<double> items;
  ~Store() {
    if (recording())
      for (double& d : items) CVORXNG_VarDestructor(&d);
  }
  double* push(double x) {
    items.push_back(x);
    double* e = &items.back();
    if (recording()) CVORXNG_VarConstructor(e);
    return e;
  }
};

PyObject* external_function_impl(PyObject* args) {
  PyObject *inputs_obj, *f, *df;
  const char* name = "py_ext_func";
  if (!PyArg_ParseTuple(args, "OOO|s", &inputs_obj, &f, &df, &name)) return nullptr;
  if (!CVORXNG_Ctl_IsRecording()) {
    PyErr_SetString(PyExc_RuntimeError, "external_function requires an active recording");
    return nullptr;
  }
  Ref items(PySequence_List(inputs_obj));
  if (!items.o) return nullptr;
  auto block = std::make_shared<PyExtFuncBlock>();
  Store in, out;
  Py_ssize_t count = PyList_Size(items.o);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(items.o, i);
    const double* addr = nullptr;
    double value = 0.0;
    ConvertedIInt conv;
    int kind = as_double_operand(item, &addr, &value, &conv);
    if (kind == 0) {
      PyErr_SetString(PyExc_TypeError, "external_function inputs must be numeric");
      return nullptr;
    }
    double* e = in.push(kind == 1 ? *addr : value);
    if (kind == 1 && recording()) CVORXNG_Assign(addr, e, 0);
  }
  block->inputs.resize(static_cast<size_t>(count), 0);
  for (size_t j = 0; j < in.items.size(); ++j)
    block->inputs[j] = recording() ? CVORXNG_MarkAsOutput(&in.items[j]) : 0;
  Py_INCREF(f);
  block->forwardFn = f;
  Py_INCREF(df);
  block->jacobianFn = df;
  block->open(block, name);

  Ref values(PyList_New(0));
  if (!values.o) return nullptr;
  for (double d : in.items)
    if (!append_new(values.o, PyFloat_FromDouble(d))) return nullptr;
  Ref result(PyObject_CallFunctionObjArgs(f, values.o, nullptr));
  if (!result.o) return nullptr;
  Ref outs(PySequence_List(result.o));
  if (!outs.o) return nullptr;
  Py_ssize_t m = PyList_Size(outs.o);
  uint64_t u = 0;
  for (uint64_t h : block->inputs) u |= h & 15;
  block->outputs.resize(static_cast<size_t>(m), 0);
  Ref list(PyList_New(0));
  if (!list.o) return nullptr;
  for (Py_ssize_t j = 0; j < m; ++j) {
    double x = PyFloat_AsDouble(PyList_GetItem(outs.o, j));
    if (x == -1.0 && PyErr_Occurred()) return nullptr;
    double* e = out.push(x);
    uint64_t h = 0;
    if (recording()) {
      if (u & kBankLive) {
        h = CVORXNG_MarkAsInputWithFlags(e, u & 7);
      } else if (u & kBankDiff) {
        h = (u & kBankLane) ? CVORXNG_MarkAsDiff(e) : CVORXNG_MarkAsDiffScalar(e);
      } else {
        h = CVORXNG_MarkAsInput(e);
      }
    }
    block->outputs[static_cast<size_t>(j)] = h;
    if (!append_new(list.o, idouble_or_float_bound_to(e))) return nullptr;
  }
  PyObject* r = list.o;
  list.o = nullptr;
  return r;
}

PyObject* external_function(PyObject*, PyObject* args) {
  try {
    return external_function_impl(args);
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

}  // namespace

PyMethodDef kBlockModuleMethods[] = {
    {"external_function", external_function, METH_VARARGS,
     "external_function(inputs, f, df, name='py_ext_func') -> list\n\n"
     "Record a Python function with its own Jacobian as one block called name, on a sequence of "
     "numeric inputs, in the open recording. f is called once now on the inputs' values (a list "
     "of floats): the block gets one output per value it returns, and the outputs are returned as "
     "a list. Every forward replay calls f again on the inputs' current values and every reverse "
     "calls df on them: f returns at least one value per output (a list, a tuple or a 1-D NumPy "
     "array), df at least one row per output with at least one entry per input, row i entry j "
     "being the partial of output i by input j (lists or tuples of rows, or a 2-D NumPy array). "
     "Surplus values, rows and entries are ignored. A shorter result writes none of the block's "
     "outputs (a reverse adds none of its partials), and the call that drove the replay "
     "(forward(), reverse(), evaluate_core) raises a ValueError naming the block and the counts, "
     "as it raises an exception of f or df (the first one raised wins). The block replays on the "
     "'scalar' workspace kind only."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
