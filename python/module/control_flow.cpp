// Recorded control flow: the module functions iif, lower_bound, get and
// masked_assign, the branch managers through which the package records
// early returns and if/elif/else chains under the core's path mask, and the
// passive() context manager that pauses the calling thread's recording.
#include <cmath>
#include <vector>

#include "operands.h"

namespace vorxpy {

// Reads an ibool (shared) or the truth value of any object (cleared) into
// a condition byte, unbinding the byte first.
bool as_condition_byte(PyObject* o, unsigned char* byte) {
  if (recording()) CVORXNG_BoolDestructor(byte);
  IBoolOperand c;
  if (!c.classify(o)) {
    PyErr_SetString(PyExc_TypeError, "condition must be ibool or bool");
    return false;
  }
  load_bool(c, byte);
  return true;
}

namespace {

using Loc = const CVORXNG_SourceLocation*;

// ----------------------------------------------------------------- iif
const char kMixedIIntText[] =
    "iif: an ACTIVE iint branch beside a float/idouble branch is not supported (the engine "
    "deletes iIf(cond, iint, double), vorx-ng #955). Convert explicitly: iif(c, "
    "_vorx_ng.idouble(i), x) records the int -> double conversion; two iint/int branches record an "
    "int blend.";

bool active_iint_arm(PyObject* o) {
  return is_iint(o) && recording() &&
         CVORXNG_Ctl_GetVarIdx(&reinterpret_cast<IIntObject*>(o)->payload) != 0;
}

// cond ? a : b on bools: (cond and a) or (not cond and b).
PyObject* iif_bool(const IBoolOperand& cond, const IBoolOperand& x, const IBoolOperand& y) {
  BoolTemp c, a, b, t1, t2, t3, r;
  load_bool(cond, c);
  load_bool(x, a);
  load_bool(y, b);
  bridge::record_bool_binary(bridge::kAnd, &c.v, &a.v, nullptr, t1);
  bridge::record_bool_not(&c.v, nullptr, t2);
  bridge::record_bool_binary(bridge::kAnd, &t2.v, &b.v, nullptr, t3);
  bridge::record_bool_binary(bridge::kOr, &t1.v, &t3.v, nullptr, r);
  return bool_result_object(r);
}

PyObject* m_iif(PyObject*, PyObject* args) {
  PyObject *co, *ao, *bo;
  if (!PyArg_ParseTuple(args, "OOO:iif", &co, &ao, &bo)) return nullptr;
  IBoolOperand cond;
  if (!cond.classify(co)) {
    PyErr_SetString(PyExc_TypeError, "iif condition must be ibool or bool");
    return nullptr;
  }
  if (is_iint(ao) || is_iint(bo)) {
    IntOperand x, y;
    x.classify(ao);
    y.classify(bo);
    if (x.kind != 0 && y.kind != 0) {
      BoolTemp c;
      IntTemp a, b, r;
      load_bool(cond, c);
      load_int(x, a);
      load_int(y, b);
      if (recording()) {
        CVORXNG_iIntConstructor(&r.v);
        CVORXNG_iIntIf(&c.v, &a.v, &b.v, &r.v);
      }
      r.v = c.v ? a.v : b.v;
      return int_result_object(r);
    }
    if (active_iint_arm(ao) || active_iint_arm(bo)) {
      PyErr_SetString(PyExc_TypeError, kMixedIIntText);
      return nullptr;
    }
  }
  if (is_ibool(ao) || is_ibool(bo) || (PyBool_Check(ao) && PyBool_Check(bo))) {
    IBoolOperand x, y;
    if (x.classify(ao) && y.classify(bo)) return iif_bool(cond, x, y);
  }
  const double *xa = nullptr, *ya = nullptr;
  double xv = 0.0, yv = 0.0;
  ConvertedIInt xc, yc;
  if (as_double_operand(ao, &xa, &xv, &xc) == 0 || as_double_operand(bo, &ya, &yv, &yc) == 0) {
    PyErr_SetString(PyExc_TypeError, "iif branches must be numeric scalars");
    return nullptr;
  }
  DoubleTemp a, b, r;
  BoolTemp c;
  load_operand(xa, xv, a);
  load_operand(ya, yv, b);
  load_bool(cond, c);
  Loc loc = thread_traced_context() && recording() ? capture_source_location("iif") : nullptr;
  bridge::record_select(&c.v, &a.v, &b.v, loc, r);
  return result_object(r);
}

// ------------------------------------------------------ flattened arrays
// The elements of a knot or lookup array as contiguous doubles; an idouble
// element shares its binding into its cell. Cells never move: the vector
// is sized before it is filled.
struct KnotVector {
  std::vector<double> cells;
  bool active_knots = false;
  KnotVector() = default;
  KnotVector(const KnotVector&) = delete;
  KnotVector& operator=(const KnotVector&) = delete;
  ~KnotVector() {
    if (recording())
      for (double& c : cells) CVORXNG_VarDestructor(&c);
  }
  const double* data() const { return cells.empty() ? nullptr : cells.data(); }
  int64_t count() const { return static_cast<int64_t>(cells.size()); }
};

// A new list of the elements of a list or tuple, or of numpy.ravel(o).
PyObject* elements_of(PyObject* o) {
  if (PyList_Check(o) || PyTuple_Check(o)) return PySequence_List(o);
  PyObject* numpy = g_numpy;
  if (numpy)
    Py_INCREF(numpy);
  else if (!(numpy = PyImport_ImportModule("numpy")))
    return nullptr;
  PyObject* flat = PyObject_CallMethod(numpy, "ravel", "O", o);
  Py_DECREF(numpy);
  if (!flat) return nullptr;
  // tolist() turns NumPy scalars into Python numbers (object arrays keep
  // their elements).
  PyObject* list = PyObject_HasAttrString(flat, "tolist") ? PyObject_CallMethod(flat, "tolist", nullptr)
                                                          : PySequence_List(flat);
  Py_DECREF(flat);
  if (list && !PyList_Check(list)) {
    PyObject* l = PySequence_List(list);
    Py_DECREF(list);
    list = l;
  }
  return list;
}

bool flatten(PyObject* o, KnotVector& v, bool note_active) {
  PyObject* list = elements_of(o);
  if (!list) return false;
  Py_ssize_t n = PyList_Size(list);
  bool ok = guarded([&] { v.cells.assign(static_cast<size_t>(n), 0.0); });
  for (Py_ssize_t i = 0; ok && i < n; ++i) {
    PyObject* e = PyList_GetItem(list, i);  // borrowed
    const double* addr = nullptr;
    double value = 0.0;
    ConvertedIInt conv;
    if (as_double_operand(e, &addr, &value, &conv) == 0) {
      PyErr_SetString(PyExc_TypeError, "array elements must be numeric");
      ok = false;
      break;
    }
    double* cell = &v.cells[static_cast<size_t>(i)];
    *cell = addr ? *addr : value;
    if (!recording()) continue;
    if (addr)
      CVORXNG_Assign(addr, cell, 0);
    else
      CVORXNG_VarConstructor(cell);
    uint64_t idx = CVORXNG_Ctl_GetVarIdx(cell);
    if (note_active && ((idx & kBankLive) || (idx & (kBankDiff | kBankDiscrete)) == kBankDiff))
      v.active_knots = true;
  }
  Py_DECREF(list);
  return ok;
}

// --------------------------------------------------------- lower_bound
// The first position whose knot is not less than x (binary search).
int64_t lower_bound_value(const KnotVector& v, double x) {
  int64_t lo = 0, hi = v.count();
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (v.cells[static_cast<size_t>(mid)] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

PyObject* lower_bound_one(const KnotVector& v, PyObject* xo) {
  const double* addr = nullptr;
  double value = 0.0;
  ConvertedIInt conv;
  if (as_double_operand(xo, &addr, &value, &conv) == 0) {
    PyErr_SetString(PyExc_TypeError, "lower_bound: x must be numeric");
    return nullptr;
  }
  DoubleTemp x;
  load_operand(addr, value, x);
  if (v.active_knots && CVORXNG_Ctl_IsRecording()) {
    // The number of knots less than x, one comparison and blend per knot.
    IntTemp count(0);
    CVORXNG_iIntConstructor(&count.v);
    for (const double& k : v.cells) {
      IntTemp sel;
      {
        BoolTemp cond;
        CVORXNG_BoolConstructor(&cond.v);
        CVORXNG_CmpLT(&k, &x.v, &cond.v);
        cond.v = k < x.v;
        IntTemp one(1), zero(0);
        CVORXNG_iIntConstructor(&one.v);
        CVORXNG_iIntConstructor(&zero.v);
        CVORXNG_iIntConstructor(&sel.v);
        CVORXNG_iIntIf(&cond.v, &one.v, &zero.v, &sel.v);
        sel.v = cond.v ? 1 : 0;
      }
      IntTemp sum;
      CVORXNG_iIntConstructor(&sum.v);
      CVORXNG_iIntAtt(&count.v, &sel.v, &sum.v);
      sum.v = count.v + sel.v;
      CVORXNG_iIntDestructor(&count.v);
      count.v = sum.v;
      CVORXNG_iIntAssign(&sum.v, &count.v, 1);
    }
    return int_result_object(count);
  }
  IntTemp res(0);
  if (recording()) {
    CVORXNG_iIntConstructor(&res.v);
    CVORXNG_iIntLowerBound(v.data(), 1, v.count(), &x.v, &res.v);
  }
  res.v = lower_bound_value(v, x.v);
  return int_result_object(res);
}

PyObject* m_lower_bound(PyObject*, PyObject* args) {
  PyObject *knots, *xo;
  if (!PyArg_ParseTuple(args, "OO:lower_bound", &knots, &xo)) return nullptr;
  KnotVector v;
  if (!flatten(knots, v, true)) return nullptr;
  if (PyFloat_Check(xo) || PyLong_Check(xo) || is_idouble(xo) || is_iint(xo))
    return lower_bound_one(v, xo);
  PyObject* xs = PySequence_List(xo);
  if (!xs) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "lower_bound: x must be numeric or a sequence");
    return nullptr;
  }
  Py_ssize_t n = PyList_Size(xs);
  PyObject* out = PyList_New(n);
  for (Py_ssize_t i = 0; out && i < n; ++i) {
    PyObject* r = lower_bound_one(v, PyList_GetItem(xs, i));
    if (!r) Py_CLEAR(out);
    else PyList_SetItem(out, i, r);  // steals r
  }
  Py_DECREF(xs);
  return out;
}

// ----------------------------------------------------------------- get
PyObject* m_get(PyObject*, PyObject* args) {
  PyObject *array, *io;
  if (!PyArg_ParseTuple(args, "OO:get", &array, &io)) return nullptr;
  KnotVector v;
  if (!flatten(array, v, false)) return nullptr;
  IntOperand index;
  if (is_iint(io)) {
    index.kind = 1;
    index.addr = &reinterpret_cast<IIntObject*>(io)->payload;
  } else {
    index.classify(io);
  }
  if (index.kind == 0) {
    PyErr_SetString(PyExc_TypeError, "get: index must be iint or int");
    return nullptr;
  }
  IntTemp i;
  load_int(index, i);
  DoubleTemp res(0.0);
  if (recording()) {
    CVORXNG_VarConstructor(&res.v);
    CVORXNG_iIntArrayGetD(v.data(), 1, v.count(), &i.v, &res.v);
  }
  if (v.count() > 0) {
    int64_t at = i.v < 0 ? 0 : i.v >= v.count() ? v.count() - 1 : i.v;
    res.v = v.cells[static_cast<size_t>(at)];
  }
  return result_object(res);
}

// ------------------------------------------------------- masked_assign
PyObject* m_masked_assign(PyObject*, PyObject* args) {
  PyObject *to, *vo;
  if (!PyArg_ParseTuple(args, "OO:masked_assign", &to, &vo)) return nullptr;
  const double *ta = nullptr, *va = nullptr;
  double tv = 0.0, vv = 0.0;
  ConvertedIInt tc, vc;
  if (as_double_operand(to, &ta, &tv, &tc) == 0 || as_double_operand(vo, &va, &vv, &vc) == 0) {
    PyErr_SetString(PyExc_TypeError, "masked_assign expects idouble/float operands");
    return nullptr;
  }
  DoubleTemp tmp;
  load_operand(ta, tv, tmp);
  double old = tmp.v;
  if (va) {
    tmp.v = *va;
    if (recording()) CVORXNG_VarMaskAssign(va, &tmp.v, 0, old);
  } else {
    tmp.v = vv;
    if (recording()) CVORXNG_VarAssignLiteral(&tmp.v, vv, old);
  }
  return idouble_from_slot(&tmp.v);
}

// ------------------------------------------------------ branch managers
// Where a scope was begun: a manager calls the core only for the scope it
// began itself, on that thread and in that recording, so a manager that
// outlives its recording (or is released on another thread) touches no
// other scope.
struct ScopeOwner {
  bool begun = false;
  unsigned long thread = 0;
  uint64_t session = 0;
  void begin() {
    begun = true;
    thread = PyThread_get_thread_ident();
    session = CVORXNG_dbg_session_gen;
  }
  bool current() const {
    return begun && recording() && CVORXNG_Ctl_IsRecording() &&
           thread == PyThread_get_thread_ident() && session == CVORXNG_dbg_session_gen;
  }
};

struct FunctionManagerObject {
  PyObject_HEAD
  CVORXNG_FunctionBranchScope* scope;
  ScopeOwner owner;
};

struct IfChain {
  CVORXNG_FunctionBranchScope* function;
  CVORXNG_IfBranchScope scope;
  ScopeOwner owner;
  unsigned char& taken() { return scope.taken.value; }
};

struct IfManagerObject {
  PyObject_HEAD
  IfChain* chain;
  PyObject* function_manager;
};

PyTypeObject* g_function_manager_type = nullptr;
PyTypeObject* g_if_manager_type = nullptr;
PyTypeObject* g_passive_type = nullptr;

template <class T>
T* as(PyObject* o) {
  return reinterpret_cast<T*>(o);
}

void free_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* alloc_object(PyTypeObject* type) {
  return reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc))(type, 0);
}

PyObject* function_manager_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = alloc_object(type);
  if (!self) return nullptr;
  FunctionManagerObject* m = as<FunctionManagerObject>(self);
  m->owner = ScopeOwner();
  m->scope = static_cast<CVORXNG_FunctionBranchScope*>(PyMem_Calloc(1, sizeof *m->scope));
  if (!m->scope) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  if (recording() && CVORXNG_Ctl_IsRecording()) {
    CVORXNG_iVarBranchFunctionBegin(m->scope);
    m->owner.begin();
  }
  return self;
}

void function_manager_dealloc(PyObject* self) {
  FunctionManagerObject* m = as<FunctionManagerObject>(self);
  if (m->scope && m->owner.current()) CVORXNG_iVarBranchFunctionEnd(m->scope);
  PyMem_Free(m->scope);
  free_object(self);
}

PyObject* should_return_now(PyObject* self, PyObject*) {
  FunctionManagerObject* m = as<FunctionManagerObject>(self);
  unsigned char answer = 1;
  if (m->owner.current()) CVORXNG_iVarBranchFunctionReturn(m->scope, &answer);
  return PyBool_FromLong(answer & 1);
}

PyObject* if_manager_new(PyTypeObject* type, PyObject* args, PyObject*) {
  PyObject* fbm;
  if (!PyArg_ParseTuple(args, "O:IfBranchManager", &fbm)) return nullptr;
  if (Py_TYPE(fbm) != g_function_manager_type) {
    PyErr_SetString(PyExc_TypeError, "IfBranchManager expects a FunctionBranchManager");
    return nullptr;
  }
  PyObject* self = alloc_object(type);
  if (!self) return nullptr;
  IfManagerObject* m = as<IfManagerObject>(self);
  m->function_manager = nullptr;
  m->chain = static_cast<IfChain*>(PyMem_Calloc(1, sizeof(IfChain)));
  if (!m->chain) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  FunctionManagerObject* f = as<FunctionManagerObject>(fbm);
  m->chain->function = f->scope;
  m->chain->owner = ScopeOwner();
  // A chain is opened only inside a function scope open in this recording.
  if (f->owner.current()) {
    CVORXNG_iVarBranchIfBegin(&m->chain->scope, f->scope);
    m->chain->owner.begin();
  }
  m->chain->taken() = 0;
  Py_INCREF(fbm);
  m->function_manager = fbm;
  return self;
}

void if_manager_dealloc(PyObject* self) {
  IfManagerObject* m = as<IfManagerObject>(self);
  if (m->chain && m->chain->owner.current())
    CVORXNG_iVarBranchIfEnd(m->chain->function, &m->chain->scope);
  PyMem_Free(m->chain);
  Py_XDECREF(m->function_manager);
  free_object(self);
}

PyObject* if_branch(PyObject* self, PyObject* cond) {
  IfChain* ch = as<IfManagerObject>(self)->chain;
  BoolTemp c;
  if (!as_condition_byte(cond, &c.v)) return nullptr;
  unsigned char answer = c.v;
  ch->taken() = c.v;
  if (ch->owner.current()) CVORXNG_iVarBranchIf(&c.v, ch->function, &ch->scope, &answer);
  return PyBool_FromLong(answer & 1);
}

PyObject* elif_branch(PyObject* self, PyObject* cond) {
  IfChain* ch = as<IfManagerObject>(self)->chain;
  BoolTemp c;
  if (!as_condition_byte(cond, &c.v)) return nullptr;
  unsigned char answer = (c.v & 1) && !(ch->taken() & 1);
  if (ch->owner.current()) CVORXNG_iVarBranchIfElse(&c.v, ch->function, &ch->scope, &answer);
  ch->taken() = (c.v | ch->taken()) & 1;
  return PyBool_FromLong(answer & 1);
}

PyObject* else_branch(PyObject* self, PyObject*) {
  IfChain* ch = as<IfManagerObject>(self)->chain;
  unsigned char answer = (ch->taken() & 1) ^ 1;
  if (ch->owner.current()) CVORXNG_iVarBranchElse(ch->function, &ch->scope, &answer);
  return PyBool_FromLong(answer & 1);
}

// ------------------------------------------------------------- passive
struct PassiveObject {
  PyObject_HEAD
  uint32_t paused;
  ScopeOwner owner;  // the pause this object made
};

PyObject* passive_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = alloc_object(type);
  if (!self) return nullptr;
  as<PassiveObject>(self)->paused = 0;
  as<PassiveObject>(self)->owner = ScopeOwner();
  return self;
}

PyObject* passive_enter(PyObject* self, PyObject*) {
  PassiveObject* p = as<PassiveObject>(self);
  if (CVORXNG_Ctl_IsRecording()) {
    p->owner.begin();
    CVORXNG_Ctl_PauseRecording();
    p->paused = 1;
  }
  Py_RETURN_NONE;
}

PyObject* passive_exit(PyObject* self, PyObject*) {
  PassiveObject* p = as<PassiveObject>(self);
  // Resumes only the pause it made: same thread, same recording.
  if (p->paused == 1 && p->owner.thread == PyThread_get_thread_ident() &&
      p->owner.session == CVORXNG_dbg_session_gen)
    CVORXNG_Ctl_ResumeRecording();
  p->paused = 0;
  p->owner = ScopeOwner();
  Py_RETURN_NONE;
}

// ---------------------------------------------------------------- types
PyMethodDef kFunctionManagerMethods[] = {
    {"should_return_now", should_return_now, METH_NOARGS,
     "should_return_now() -> bool. Whether the function is to return here.\n\n"
     "False while the return depends on a LIVE condition: the function then goes on "
     "recording its remaining code under a mask that switches off the scenarios that "
     "returned."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kIfManagerMethods[] = {
    {"if_", if_branch, METH_O,
     "if_(cond) -> bool. Open the first recorded arm; True when its code is to run "
     "(always, for a LIVE cond)."},
    {"elif_", elif_branch, METH_O,
     "elif_(cond) -> bool. Open a further recorded arm. True when its code is to run."},
    {"else_", else_branch, METH_NOARGS,
     "else_() -> bool. Open the fallback arm. True when its code is to run."},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kPassiveMethods[] = {
    {"__enter__", passive_enter, METH_NOARGS, "Pause the calling thread's recording."},
    {"__exit__", passive_exit, METH_VARARGS,
     "Resume the recording this block paused; exceptions propagate."},
    {nullptr, nullptr, 0, nullptr}};

const char kFunctionManagerDoc[] =
    "FunctionBranchManager -- the machinery behind vorx's @branching_function.\n\n"
    "Made at entry of a function whose exits depend on active conditions; its "
    "IfBranchManagers record every arm of the function's if/elif/else chains, and "
    "should_return_now() records early returns. Replays select per scenario (per lane) by "
    "the conditions as evaluated then. Releasing it closes the function's scope.";
const char kIfManagerDoc[] =
    "IfBranchManager -- recorded if/elif/else over active conditions.\n\n"
    "IfBranchManager(fbm) opens one chain in the function scope of fbm. if_, elif_ and "
    "else_ answer whether the arm's Python code is to run: under a LIVE condition every arm "
    "runs and is recorded under the path mask, so assignments that outlive an arm go through "
    "masked_assign. Releasing it closes the chain.";
const char kPassiveDoc[] =
    "passive() -- a CONTEXT MANAGER that suspends recording.\n\n"
    "Inside the with block is_recording() answers False and operations on active values "
    "append nothing to the tape; the recording resumes when the block ends.";

PyType_Slot kFunctionManagerSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(function_manager_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(function_manager_new)},
    {Py_tp_methods, kFunctionManagerMethods},
    {Py_tp_doc, const_cast<char*>(kFunctionManagerDoc)},
    {0, nullptr}};
PyType_Slot kIfManagerSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(if_manager_dealloc)},
                                 {Py_tp_new, reinterpret_cast<void*>(if_manager_new)},
                                 {Py_tp_methods, kIfManagerMethods},
                                 {Py_tp_doc, const_cast<char*>(kIfManagerDoc)},
                                 {0, nullptr}};
PyType_Slot kPassiveSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(free_object)},
                               {Py_tp_new, reinterpret_cast<void*>(passive_new)},
                               {Py_tp_methods, kPassiveMethods},
                               {Py_tp_doc, const_cast<char*>(kPassiveDoc)},
                               {0, nullptr}};

PyType_Spec kFunctionManagerSpec = {"_vorx_ng.FunctionBranchManager",
                                    sizeof(FunctionManagerObject), 0, Py_TPFLAGS_DEFAULT,
                                    kFunctionManagerSlots};
PyType_Spec kIfManagerSpec = {"_vorx_ng.IfBranchManager", sizeof(IfManagerObject), 0,
                              Py_TPFLAGS_DEFAULT, kIfManagerSlots};
PyType_Spec kPassiveSpec = {"_vorx_ng.passive", sizeof(PassiveObject), 0,
                            Py_TPFLAGS_DEFAULT, kPassiveSlots};

PyMethodDef kControlFlowMethods[] = {
    {"iif", m_iif, METH_VARARGS,
     "iif(cond, a, b) -> idouble. Recorded selection: a where cond holds, else b.\n\n"
     "Both arms are recorded (Python evaluates both before the call) and every replay, in "
     "every lane of a vector replay, selects by cond as evaluated then; derivatives flow "
     "only through the selected arm. An iint arm beside an iint or int arm gives an iint (an "
     "int when nothing is recorded); an ibool arm, or two bool arms, an ibool (a bool). Every "
     "other pair, two plain int arms included, is numeric and gives an idouble (a float), "
     "which get() does not take as an index: make one arm an iint, iif(c, iint(1), 2), to "
     "select an index."},
    {"lower_bound", m_lower_bound, METH_VARARGS,
     "lower_bound(knots, x) -> iint. The number of knots strictly less than x, recorded.\n\n"
     "For knots 0, 1, 2, 3 and x = 1.7 it is 2; the interval containing x starts at the knot "
     "of that index minus 1. A sequence x gives a list of indices."},
    {"get", m_get, METH_VARARGS,
     "get(array, index) -> idouble. array[index] with the index clamped to the array, kept "
     "on the tape as a data-dependent lookup for an active index."},
    {"masked_assign", m_masked_assign, METH_VARARGS,
     "masked_assign(target, value) -> idouble. The value of an assignment inside a recorded "
     "branch arm: value where the arm's path mask holds, target elsewhere.\n\nReturns the "
     "updated value instead of changing its target."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int add_control_flow(PyObject* module) {
  if (module_add_type(module, &kFunctionManagerSpec, &g_function_manager_type, nullptr, nullptr) < 0 ||
      module_add_type(module, &kIfManagerSpec, &g_if_manager_type, nullptr, nullptr) < 0 ||
      module_add_type(module, &kPassiveSpec, &g_passive_type, nullptr, nullptr) < 0)
    return -1;
  return PyModule_AddFunctions(module, kControlFlowMethods);
}

}  // namespace vorxpy
