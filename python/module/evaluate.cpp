// evaluate_core: one kernel replayed for a batch of scenarios, packed into
// the lanes of one workspace kind and split over worker threads in whole
// lane groups, with the interpreter lock released for the whole run.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module.h"

namespace vorxpy {
namespace {

enum ValueKind { kDouble = 0, kInt = 1, kBool = 2 };
const char* const kDtypes[3] = {"float64", "int64", "bool"};

ValueKind kind_of_bank(uint64_t h) {
  if (!(h & kBankDiscrete)) return kDouble;
  return (h & kBankInt) ? kInt : kBool;
}

struct InputRow {
  uint64_t h;
  ValueKind kind;
  const void* data;
  int64_t length;
};

struct RequestRow {
  uint64_t h;
  ValueKind kind;
  std::vector<uint64_t> args;
  void* values;
  std::vector<double*> derivs;
};

struct WorkerStatus {
  bool forward_compiled = false, reverse_compiled = false, reverse_ran = false;
  bool block_failed = false;
  int64_t first_failing = -1;
  int64_t failing = 0;
  bool failed = false;
  std::string error;
  std::string unreplayable;  // a block loaded without its callbacks
};

// What the workers share, read-only.
struct Plan {
  std::shared_ptr<CVORXNG_Tape> tape;
  uint64_t root_block = 0;
  uint64_t all_checks_ok = 0, cb_all_ok = 0;
  std::vector<InputRow> inputs;
  std::vector<RequestRow> requests;
};

// One lane group of a worker: scenarios s .. s + n - 1 in lanes 0 .. n - 1.
struct LaneGroup {
  int64_t s;
  unsigned n;
};

// Inputs of the group; lanes beyond the live ones repeat the last scenario,
// and a column shorter than the batch repeats its last element.
template <class K, class Ws>
void write_inputs(const Plan& plan, const LaneGroup& g, Ws& ws) {
  for (const InputRow& in : plan.inputs)
    for (unsigned i = 0; i < K::lanes; ++i) {
      int64_t p = g.s + (i < g.n ? i : g.n - 1);
      int64_t e = std::min<int64_t>(p, in.length - 1);
      if (in.kind == kDouble)
        ws.setValLane(in.h, i, static_cast<const double*>(in.data)[e]);
      else if (in.kind == kInt)
        ws.setValiLane(in.h, i, static_cast<const int64_t*>(in.data)[e]);
      else
        ws.setValbLane(in.h, i, static_cast<const uint8_t*>(in.data)[e] != 0);
    }
}

// The live lanes whose compute blocks or checks failed in the last forward.
template <class Ws>
void note_failures(const Plan& plan, const LaneGroup& g, Ws& ws, WorkerStatus* st) {
  if (!ws.isAnyError(plan.all_checks_ok, plan.cb_all_ok, -1)) return;
  unreplayable_block(plan.tape.get(), ws.executor(), &st->unreplayable);
  for (unsigned i = 0; i < g.n; ++i)
    if (ws.isAnyError(plan.all_checks_ok, plan.cb_all_ok, static_cast<int>(i))) {
      st->block_failed = true;
      if (st->first_failing < 0) st->first_failing = g.s + i;
      ++st->failing;
    }
}

template <class K, class Ws>
void write_values(const Plan& plan, const LaneGroup& g, Ws& ws) {
  double lane_vals[K::lanes];
  for (const RequestRow& r : plan.requests) {
    if (r.kind == kDouble) {
      ws.valp(r.h, lane_vals);
      for (unsigned i = 0; i < g.n; ++i) static_cast<double*>(r.values)[g.s + i] = lane_vals[i];
    } else if (r.kind == kInt) {
      for (unsigned i = 0; i < g.n; ++i) static_cast<int64_t*>(r.values)[g.s + i] = ws.vali(r.h, i);
    } else {
      for (unsigned i = 0; i < g.n; ++i) static_cast<uint8_t*>(r.values)[g.s + i] = ws.valb(r.h, i);
    }
  }
}

// One reverse sweep per output with requested derivatives, each from cleared
// adjoints; an output without an adjoint plane has zero derivatives.
template <class K, class Ws>
void write_derivatives(const Plan& plan, const LaneGroup& g, Ws& ws, WorkerStatus* st) {
  double lane_vals[K::lanes];
  for (const RequestRow& r : plan.requests) {
    if (r.args.empty()) continue;
    if ((r.h & 0xA) != 2) {
      for (double* d : r.derivs)
        for (unsigned i = 0; i < g.n; ++i) d[g.s + i] = 0.0;
      continue;
    }
    ws.resetDiff();
    ws.setDiff(r.h, 1.0);
    ws.reverseBlock(plan.root_block);
    st->reverse_compiled |= ws.lastReverseUsedCompiled();
    st->reverse_ran = true;
    for (size_t a = 0; a < r.args.size(); ++a) {
      uint64_t h = r.args[a];
      if ((h & 0xA) == 2)
        ws.diff(h, lane_vals);
      else
        std::fill(lane_vals, lane_vals + K::lanes, 0.0);
      for (unsigned i = 0; i < g.n; ++i) r.derivs[a][g.s + i] = lane_vals[i];
    }
    ws.setDiff(r.h, 0.0);
  }
}

// What the workers of one batch share besides the plan: the callbacks'
// errors, and the calling thread's saved state for the worker on it.
struct Batch {
  ReplayErrors errors;
  PyInterpreterState* interp = nullptr;
  PyThreadState* caller = nullptr;
  bool crowded = false;  // more workers than cores
  bool steady = false;   // see steady_stretches
};

// Whether every block under root is a sequence or a leaf that serves the
// scalar kind alone (an external_function's), so that no stretch of replay
// between two callbacks iterates as long as its inputs need, as a solver's
// does.
bool steady_stretches(const CVORXNG_Tape* tape, uint64_t root) {
  for (int64_t n = block_tree_next(tape, root, root); n >= 0;
       n = block_tree_next(tape, static_cast<uint64_t>(n), root)) {
    const uint64_t node = static_cast<uint64_t>(n);
    int32_t sequential = 0;
    if (CVORXNG_Ctl_CBNodeIsSequential(tape, node, &sequential) && sequential) continue;
    uint64_t children = 0;
    uint32_t kinds = 0;
    if (!CVORXNG_Ctl_CBNodeChildCount(tape, node, &children) || children != 0 ||
        !CVORXNG_Ctl_CBNodeSupportedKinds(tape, node, &kinds) || kinds != 1)
      return false;
  }
  return true;
}

// The cores this process may run on.
int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The scenarios [first, end) on a workspace of the worker's own; on_caller:
// the worker runs on the calling thread, which also answers signals. A
// worker stops at the first lane group above a failed scenario, or when
// the batch was stopped.
template <class K>
void run_worker(const Plan& plan, Batch& batch, int64_t first, int64_t end, WorkerStatus* st,
                bool on_caller) {
  CallbackThread thread(&batch.errors, on_caller ? batch.caller : nullptr, batch.interp);
  thread.crowded = batch.crowded;
  thread.may_linger = batch.steady;
  SignalWatch watch(on_caller ? &thread : nullptr);
  try {
    vorxNG::VORXWorkSpace<K, false> ws(plan.tape);
    if (ws.allocationFailed()) throw std::bad_alloc();
    for (int64_t s = first; s < end && !batch.errors.skips(s); s += K::lanes) {
      LaneGroup g{s, static_cast<unsigned>(std::min<int64_t>(end - s, K::lanes))};
      thread.scenario = s;
      write_inputs<K>(plan, g, ws);
      ws.forwardBlock(plan.root_block);
      st->forward_compiled |= ws.lastForwardUsedCompiled();
      note_failures(plan, g, ws, st);
      write_values<K>(plan, g, ws);
      write_derivatives<K>(plan, g, ws, st);
      thread.end_of_group();
      watch.tick();
    }
  } catch (const std::exception& e) {
    st->failed = true;
    st->error = e.what();
  }
}

using WorkerFn = void (*)(const Plan&, Batch&, int64_t, int64_t, WorkerStatus*, bool);
WorkerFn worker_for_row(int row) {
  switch (row) {
    case 0: return run_worker<vorxNG::VORXScalarF64>;
    case 1: return run_worker<vorxNG::VORXAvx2F64>;
    case 2: return run_worker<vorxNG::VORXAvx512F64>;
    default: return run_worker<vorxNG::VORXArm64F64>;
  }
}

// Threads that count themselves done, so that the calling thread can wait
// for them a little at a time and answer signals in between.
struct Finished {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

// Runs the workers; false with a text when a thread could not be started.
bool run_workers(WorkerFn fn, const Plan& plan, Batch& batch, unsigned lanes, int64_t n,
                 int threads, std::vector<WorkerStatus>* status, std::string* error) {
  if (threads == 1) {
    fn(plan, batch, 0, n, &(*status)[0], true);
    return true;
  }
  int64_t groups = (n + lanes - 1) / lanes;
  int64_t chunk = static_cast<int64_t>(lanes) * ((groups + threads - 1) / threads);
  Finished finished;
  std::vector<std::thread> pool;
  bool ok = true;
  for (int i = 0; i < threads; ++i) {
    int64_t first = i * chunk, end = std::min(first + chunk, n);
    if (first >= end) break;
    try {
      pool.emplace_back([&, first, end, i] {
        fn(plan, batch, first, end, &(*status)[i], false);
        std::lock_guard<std::mutex> lock(finished.mutex);
        ++finished.count;
        finished.cv.notify_one();
      });
    } catch (const std::exception& e) {
      *error = e.what();
      ok = false;
      break;
    }
  }
  {
    CallbackThread watcher(&batch.errors, batch.caller, batch.interp);
    std::unique_lock<std::mutex> lock(finished.mutex);
    const int started = static_cast<int>(pool.size());
    while (!finished.cv.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return finished.count == started; })) {
      lock.unlock();
      watcher.poll_signals();
      lock.lock();
    }
  }
  for (auto& t : pool) t.join();
  return ok;
}

// New reference to numpy.<name>(args...), or null.
PyObject* numpy_call(const char* name, PyObject* args) {
  PyObject* f = PyObject_GetAttrString(g_numpy, name);
  if (!f) return nullptr;
  PyObject* r = PyObject_CallObject(f, args);
  Py_DECREF(f);
  return r;
}

// The data address of a NumPy array (its ctypes.data).
void* array_data(PyObject* arr) {
  PyObject* ct = PyObject_GetAttrString(arr, "ctypes");
  if (!ct) return nullptr;
  PyObject* d = PyObject_GetAttrString(ct, "data");
  Py_DECREF(ct);
  if (!d) return nullptr;
  void* p = PyLong_AsVoidPtr(d);
  Py_DECREF(d);
  return p;
}

PyObject* new_array(int64_t n, ValueKind kind) {
  PyObject* args = Py_BuildValue("(Ls)", static_cast<long long>(n), kDtypes[kind]);
  if (!args) return nullptr;
  PyObject* a = numpy_call("empty", args);
  Py_DECREF(args);
  return a;
}

// Owns the Python objects that keep the plan's columns and results alive.
struct Keep {
  std::vector<PyObject*> objects;
  ~Keep() {
    for (PyObject* o : objects) Py_DECREF(o);
  }
  PyObject* hold(PyObject* o) {
    if (o) objects.push_back(o);
    return o;
  }
};

// A scalar input value converted by kind into an owned 8-byte buffer held
// in a capsule.
void free_scalar_capsule(PyObject* c) { PyMem_Free(PyCapsule_GetPointer(c, "vorx.scalar")); }

bool scalar_input(PyObject* value, ValueKind kind, Keep* keep, InputRow* row) {
  void* buf = PyMem_Malloc(8);
  if (!buf) {
    PyErr_NoMemory();
    return false;
  }
  PyObject* cap = PyCapsule_New(buf, "vorx.scalar", free_scalar_capsule);
  if (!cap) {
    PyMem_Free(buf);
    return false;
  }
  keep->hold(cap);
  LaneValue v;
  if (!convert_lane_scalar(value, kind, "evaluate", &v)) return false;
  if (kind == kDouble)
    *static_cast<double*>(buf) = v.d;
  else if (kind == kInt)
    *static_cast<int64_t*>(buf) = v.i;
  else
    *static_cast<uint8_t*>(buf) = v.b ? 1 : 0;
  row->data = buf;
  row->length = 1;
  return true;
}

const char kEmptyColumn[] =
    "evaluate: an input column is empty (length 0); every input needs at least one value";

bool column_input(PyObject* value, ValueKind kind, Keep* keep, InputRow* row) {
  if (kind != kDouble) {
    PyObject* arr = keep->hold(PyObject_CallMethod(g_numpy, "asarray", "(O)", value));
    if (!arr) return false;
    PyObject* size = PyObject_GetAttrString(arr, "size");
    if (!size) return false;
    long long sz = PyLong_AsLongLong(size);
    Py_DECREF(size);
    if (sz == 0) {
      PyErr_SetString(PyExc_ValueError, kEmptyColumn);
      return false;
    }
    PyObject* dtype = PyObject_GetAttrString(arr, "dtype");
    PyObject* dk = dtype ? PyObject_GetAttrString(dtype, "kind") : nullptr;
    Py_XDECREF(dtype);
    if (!dk) return false;
    keep->hold(dk);
    if (PyUnicode_CompareWithASCIIString(dk, "u") != 0 &&
        PyUnicode_CompareWithASCIIString(dk, "i") != 0 &&
        PyUnicode_CompareWithASCIIString(dk, "b") != 0) {
      PyErr_Format(PyExc_TypeError,
                   "evaluate: an %s input takes integer or bool values, not an array of dtype "
                   "kind %R",
                   kind == kInt ? "iint" : "ibool", dk);
      return false;
    }
    if (kind == kInt && PyUnicode_CompareWithASCIIString(dk, "u") == 0) {
      // Compared as a Python int: a NumPy uint64 compared with an int goes
      // through float64, where 2**63 equals 2**63-1.
      PyObject* mx_np = keep->hold(PyObject_CallMethod(arr, "max", nullptr));
      PyObject* mx = mx_np ? keep->hold(PyNumber_Long(mx_np)) : nullptr;
      if (!mx) return false;
      PyObject* limit = keep->hold(PyLong_FromLongLong(9223372036854775807LL));
      int over = limit ? PyObject_RichCompareBool(mx, limit, Py_GT) : -1;
      if (over < 0) return false;
      if (over) {
        PyErr_SetString(PyExc_OverflowError,
                        "evaluate: an iint input value exceeds int64 (unsigned array element > "
                        "2**63-1)");
        return false;
      }
    }
    value = arr;
  }
  PyObject* contiguous = keep->hold(
      PyObject_CallMethod(g_numpy, "ascontiguousarray", "(Os)", value, kDtypes[kind]));
  if (!contiguous) return false;
  PyObject* flat = keep->hold(PyObject_CallMethod(g_numpy, "ravel", "(O)", contiguous));
  if (!flat) return false;
  Py_ssize_t n = PyObject_Size(flat);
  if (n < 0) return false;
  if (n == 0) {
    PyErr_SetString(PyExc_ValueError, kEmptyColumn);
    return false;
  }
  row->data = array_data(flat);
  if (!row->data && PyErr_Occurred()) return false;
  row->length = n;
  return true;
}

// The Argument list of one request value.
PyObject* request_list(PyObject* value, Keep* keep) {
  if (Py_TYPE(value) == g_argument_type) {
    PyObject* one = keep->hold(PyList_New(0));
    return one && PyList_Append(one, value) == 0 ? one : nullptr;
  }
  if (PyList_Check(value) || PyTuple_Check(value)) return keep->hold(PySequence_List(value));
  PyObject* flat = keep->hold(PyObject_CallMethod(g_numpy, "ravel", "(O)", value));
  return flat ? keep->hold(PySequence_List(flat)) : nullptr;
}

const char kBlockFailedText[] =
    "evaluate(): a compute block failed to converge, so the value returned for at least one "
    "scenario is NOT a solution -- a stalled solver hands back the root it recorded with. "
    "Inspect `.scenarios` / `.first_scenario` for which rows, and `.values` / `.derivs` for the "
    "batch as computed. Raise the solver's tolerance (root_scalar's xtol is ABSOLUTE and its "
    "1e-15 default is below one ulp for roots above ~4.5), or replay those scenarios on a "
    "Workspace and read Functions.block_state() and Workspace.errors() to handle them "
    "yourself.";

// The arguments of one call, parsed.
struct Call {
  PyObject *funcs = nullptr, *request = nullptr, *inputs = nullptr;
  int num_threads = 1;
  const char* workspace = nullptr;
  bool workspace_given = false;
};

bool parse_call(PyObject* args, Call* c) {
  c->workspace_given = PyTuple_Size(args) >= 5;
  if (!PyArg_ParseTuple(args, "OOO|iz:evaluate_core", &c->funcs, &c->request, &c->inputs,
                        &c->num_threads, &c->workspace))
    return false;
  if (Py_TYPE(c->funcs) != g_functions_type) {
    PyErr_SetString(PyExc_TypeError, "expected a Functions kernel");
    return false;
  }
  if (!PyDict_Check(c->request) || !PyDict_Check(c->inputs)) {
    PyErr_SetString(PyExc_TypeError, "request and inputs must be dicts");
    return false;
  }
  if (!g_numpy) {
    PyErr_SetString(PyExc_ImportError, "evaluate_core needs NumPy");
    return false;
  }
  return true;
}

// The kind-table row the batch runs on: the given name, else the kind the
// kernel was compiled for when its blocks allow it, else 'auto'.
bool resolve_workspace(const Call& c, const vorxNG::VORXFunctions& fns, int* row) {
  const char* name = c.workspace;
  std::string block;
  if (!c.workspace_given) {
    int ck = as_functions(c.funcs)->compiled_kind;
    name = nullptr;
    if (ck >= 0 && ck < 4 && resolve_kind(fns, kKindRows[ck].name, row, &block) == 0)
      name = kKindRows[ck].name;
  }
  int r = resolve_kind(fns, name, row, &block);
  if (r == -2) {
    PyErr_Format(PyExc_ValueError,
                 "evaluate_core: block '%s' on this tape does not support the '%s' workspace "
                 "kind (use workspace='scalar' or 'auto')",
                 block.c_str(), name);
    return false;
  }
  if (r == -1) {
    PyErr_Format(PyExc_ValueError,
                 "evaluate_core: unknown workspace '%s' (valid: 'auto', 'scalar', 'avx2', "
                 "'avx512', 'arm64')",
                 name);
    return false;
  }
  return true;
}

// The input plan, in dict order; *n becomes the longest column.
bool plan_inputs(PyObject* inputs, const CVORXNG_Tape* tape, Keep* keep, Plan* plan,
                 int64_t* n) {
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(inputs, &pos, &key, &value)) {
    if (Py_TYPE(key) != g_argument_type) {
      PyErr_SetString(PyExc_TypeError, "inputs keys must be Arguments");
      return false;
    }
    uint64_t h = reinterpret_cast<HandleObject*>(key)->var_idx;
    if (!validate_input(tape, "evaluate", key, h)) return false;
    InputRow in{h, kind_of_bank(h), nullptr, 0};
    if ((in.kind == kInt && (h & 15) != 15) || (in.kind == kBool && (h & 15) != 13)) {
      PyErr_Format(PyExc_ValueError,
                   "evaluate: input %R is in bank %s, not a settable vector %s input (IR / BR)",
                   key, kBankNames[h & 15], in.kind == kInt ? "int" : "bool");
      return false;
    }
    bool scalar = PyFloat_Check(value) || PyLong_Check(value);
    if (!(scalar ? scalar_input(value, in.kind, keep, &in)
                 : column_input(value, in.kind, keep, &in)))
      return false;
    *n = std::max(*n, in.length);
    plan->inputs.push_back(in);
  }
  return true;
}

// derivs[key][a] for one Argument a of a request list: a repeated Argument
// shares its one array.
bool plan_derivative(PyObject* per, PyObject* a, const CVORXNG_Tape* tape, int64_t n,
                     RequestRow* rr) {
  if (Py_TYPE(a) != g_argument_type) {
    PyErr_SetString(PyExc_TypeError, "request lists must hold Arguments");
    return false;
  }
  uint64_t ah = reinterpret_cast<HandleObject*>(a)->var_idx;
  if (!check_held(tape, "evaluate", a, ah, true)) return false;
  PyObject* d = PyDict_GetItemWithError(per, a);
  if (!d) {
    if (PyErr_Occurred()) return false;
    d = new_array(n, kDouble);
    if (!d) return false;
    int set = PyDict_SetItem(per, a, d);
    Py_DECREF(d);
    if (set < 0) return false;
  }
  double* data = static_cast<double*>(array_data(d));
  if (!data && PyErr_Occurred()) return false;
  rr->args.push_back(ah);
  rr->derivs.push_back(data);
  return true;
}

// The request plan, in dict order, with the result arrays it fills:
// values[key] and, per requested Argument, derivs[key][arg].
bool plan_requests(PyObject* request, const CVORXNG_Tape* tape, int64_t n, Keep* keep,
                   Plan* plan, PyObject* values, PyObject* derivs) {
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(request, &pos, &key, &value)) {
    if (Py_TYPE(key) != g_result_type) {
      PyErr_SetString(PyExc_TypeError, "request keys must be Results");
      return false;
    }
    HandleObject* res = reinterpret_cast<HandleObject*>(key);
    RequestRow rr;
    rr.h = res->var_idx;
    rr.kind = kind_of_bank(rr.h);
    if ((rr.h & 15) == 0)
      rr.kind = res->kind_stamp == 2 ? kInt : res->kind_stamp == 3 ? kBool : kDouble;
    if (!check_held(tape, "evaluate", key, rr.h, false)) return false;
    PyObject* list = request_list(value, keep);
    if (!list) return false;
    PyObject* arr = new_array(n, rr.kind);
    if (!arr) return false;
    int set = PyDict_SetItem(values, key, arr);
    rr.values = array_data(arr);
    Py_DECREF(arr);
    if (set < 0 || (!rr.values && PyErr_Occurred())) return false;
    PyObject* per = PyDict_New();
    if (!per) return false;
    set = PyDict_SetItem(derivs, key, per);
    Py_DECREF(per);
    if (set < 0) return false;
    for (Py_ssize_t i = 0; i < PyList_Size(list); ++i)
      if (!plan_derivative(per, PyList_GetItem(list, i), tape, n, &rr)) return false;
    plan->requests.push_back(std::move(rr));
  }
  return true;
}

// Runs the batch with the interpreter lock released; false with the Python
// error of a callback, of a thread that could not start or of a worker.
bool run_batch(const Plan& plan, int row, int64_t n, int num_threads,
               std::vector<WorkerStatus>* status, ResumeCount* resume) {
  const unsigned lanes = kKindRows[row].lanes;
  int64_t groups = (n + lanes - 1) / lanes;
  int threads = static_cast<int>(std::min<int64_t>(std::max(num_threads, 1), groups));
  status->assign(static_cast<size_t>(threads), WorkerStatus{});
  std::string start_error;
  Batch batch;
  batch.interp = PyInterpreterState_Get();
  batch.crowded = threads > 1 && threads > usable_cores();
  batch.steady = threads > 1 && steady_stretches(plan.tape.get(), plan.root_block);
  give_up_turn();  // a batch in a worker's callback: its workers take turns too
  batch.caller = PyEval_SaveThread();
  const bool started = run_workers(worker_for_row(row), plan, batch, lanes, n, threads, status,
                                   &start_error);
  resume->arm();
  PyEval_RestoreThread(batch.caller);

  // A callback's error, or a signal handler's, comes first.
  if (batch.errors.raise()) return false;
  if (!started) {
    PyErr_SetString(PyExc_RuntimeError, start_error.c_str());
    return false;
  }
  for (const WorkerStatus& st : *status)
    if (st.failed) {
      if (st.error == std::bad_alloc().what())
        PyErr_NoMemory();
      else
        PyErr_SetString(PyExc_RuntimeError, st.error.c_str());
      return false;
    }
  return true;
}

// The workers' statuses folded into one.
struct BatchOutcome {
  bool forward_compiled = false, reverse_compiled = false, reverse_ran = false;
  bool block_failed = false;
  int64_t first_failing = -1, failing = 0;
  std::string unreplayable;
};

BatchOutcome fold_statuses(const std::vector<WorkerStatus>& status) {
  BatchOutcome o;
  for (const WorkerStatus& st : status) {
    o.forward_compiled |= st.forward_compiled;
    o.reverse_compiled |= st.reverse_compiled;
    o.reverse_ran |= st.reverse_ran;
    if (o.unreplayable.empty()) o.unreplayable = st.unreplayable;
    if (!st.block_failed) continue;
    o.block_failed = true;
    if (o.first_failing < 0 || (st.first_failing >= 0 && st.first_failing < o.first_failing))
      o.first_failing = st.first_failing;
    o.failing += st.failing;
  }
  return o;
}

// Raises ComputeBlockError carrying the batch as computed (a RuntimeError
// for a block that cannot replay at all).
void raise_block_failure(const BatchOutcome& o, PyObject* values, PyObject* derivs) {
  if (!o.unreplayable.empty()) return PyErr_SetString(PyExc_RuntimeError, o.unreplayable.c_str());
  PyObject* exc = PyObject_CallFunction(g_compute_block_error, "(s)", kBlockFailedText);
  if (!exc) return;
  PyObject* first = PyLong_FromLongLong(o.first_failing);
  PyObject* count = PyLong_FromLongLong(o.failing);
  bool ok = first && count && PyObject_SetAttrString(exc, "first_scenario", first) == 0 &&
            PyObject_SetAttrString(exc, "scenarios", count) == 0 &&
            PyObject_SetAttrString(exc, "values", values) == 0 &&
            PyObject_SetAttrString(exc, "derivs", derivs) == 0;
  Py_XDECREF(first);
  Py_XDECREF(count);
  if (ok) PyErr_SetObject(g_compute_block_error, exc);
  Py_DECREF(exc);
}

PyObject* evaluate_core(PyObject*, PyObject* args) {
  ResumeCount resume;  // ends last, after every Python object of the call is released
  Call call;
  if (!parse_call(args, &call) || !has_tape(call.funcs, "evaluate_core")) return nullptr;
  std::shared_ptr<vorxNG::VORXFunctions> fns = functions_kernel(call.funcs);
  int row = 0;
  if (!resolve_workspace(call, *fns, &row)) return nullptr;

  Plan plan;
  plan.tape = fns->sharedTape();
  plan.root_block = static_cast<uint64_t>(fns->rootBlock());
  plan.all_checks_ok = fns->allChecksOk();
  plan.cb_all_ok = fns->cbAllOk();
  Keep keep;
  int64_t n = 1;
  if (!plan_inputs(call.inputs, plan.tape.get(), &keep, &plan, &n)) return nullptr;
  PyObject* values = keep.hold(PyDict_New());
  PyObject* derivs = keep.hold(PyDict_New());
  if (!values || !derivs ||
      !plan_requests(call.request, plan.tape.get(), n, &keep, &plan, values, derivs))
    return nullptr;

  std::vector<WorkerStatus> status;
  if (!run_batch(plan, row, n, call.num_threads, &status, &resume)) return nullptr;
  BatchOutcome outcome = fold_statuses(status);
  FunctionsObject* fo = as_functions(call.funcs);
  fo->last_forward_used_compiled = outcome.forward_compiled;
  if (outcome.reverse_ran) fo->last_reverse_used_compiled = outcome.reverse_compiled;
  if (outcome.block_failed) {
    raise_block_failure(outcome, values, derivs);
    return nullptr;
  }
  return PyTuple_Pack(2, values, derivs);
}

}  // namespace

PyMethodDef kEvaluateModuleMethods[] = {
    {"evaluate_core", evaluate_core, METH_VARARGS,
     "evaluate_core(funcs, request, inputs, num_threads=1, workspace='auto') -> (values, "
     "derivs)\n\nReplays the kernel once per scenario (element k of every input column). "
     "Scenarios are packed into the lanes of a vector workspace (auto: the host's vector kind "
     "when every block of the tape supports it, else scalar); threads split the batch across "
     "lane groups. An explicit vector kind on a tape with a scalar-only block raises "
     "ValueError. The thread count changes no bit. Kinds give the same bits too, but for what "
     "the README lists under 'What \"the same bits\" means': after a lookup into a list of "
     "variables (vx.get), the sign of a zero derivative and the quiet bit of a signalling NaN "
     "may differ between kinds of different lane counts; compiled kernels add the other rows "
     "listed there (among them the order of a lane-shared sum and, on the C kernels, the sign "
     "and payload of a NaN).\n\n"
     "An external_function callback's error is raised by this call alone: the error of the lowest "
     "scenario whose callback failed, whatever the thread count; no worker calls back for a "
     "higher scenario once one has failed. Each worker that calls back keeps one Python thread "
     "state for its share of the batch (with one thread, the calling thread's own). Called from "
     "the main thread, the call answers Ctrl-C: the workers stop at their next lane group and "
     "KeyboardInterrupt (or what another signal handler raises) is raised."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
