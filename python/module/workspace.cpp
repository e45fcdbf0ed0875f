// Workspace: one replay state of a kernel's sealed tape for one lane kind,
// reached from Python through the abstract NgWsAny so that one type serves
// every kind. Inputs, values and adjoints go in and out one scalar or one
// list of `lanes` values at a time.
#include <cstddef>
#include <cstring>
#include <string>

#include "module.h"
#include "structmember.h"

namespace vorxpy {

// ---------------------------------------------------------------------------
// Workspace-kind table and the host's vector family.
const KindRow kKindRows[4] = {{"scalar", 0, 1, 0}, {"avx2", 1, 4, 2}, {"avx512", 2, 8, 4},
                              {"arm64", 3, 2, 6}};
const char* const kCoreKindNames[8] = {"scalar", "scalar-f32", "avx2",  "avx2-f32",
                                       "avx512", "avx512-f32", "arm64", "arm64-f32"};

#if defined(__aarch64__)
const char kHostWord[] = "arm64";
const int kHostVectorRow = 3;
bool row_of_host_family(int row) { return row == 0 || row == 3; }
#else
const char kHostWord[] = "x86-64";
const int kHostVectorRow = 1;
// Both x86-64 vector kinds: without AVX-512 the 8-lane workspace replays on
// the interpreter's portable build (compiled AVX-512 kernels are refused by
// the compile gate, not here).
bool row_of_host_family(int row) { return row != 3; }
#endif

namespace {

// The first non-sequential block of the tape that does not list the core
// kind, in depth-first pre-order; true when there is none.
bool blocks_support(const CVORXNG_Tape* tape, int32_t core_kind, std::string* name) {
  uint64_t b, e;
  if (!tape || !CVORXNG_Ctl_CBNodeRange(tape, 0, &b, &e)) return true;
  for (int64_t n = 0; n >= 0; n = block_tree_next(tape, static_cast<uint64_t>(n), 0)) {
    uint64_t node = static_cast<uint64_t>(n);
    int32_t seq = 0;
    if (CVORXNG_Ctl_CBNodeIsSequential(tape, node, &seq) && seq) continue;
    uint32_t mask = 0;
    if (!CVORXNG_Ctl_CBNodeSupportedKinds(tape, node, &mask) || !((mask >> core_kind) & 1)) {
      if (name) {
        const char* nm = CVORXNG_Ctl_CBNodeName(tape, node);
        *name = (nm && *nm) ? nm : "?";
      }
      return false;
    }
  }
  return true;
}

}  // namespace

int resolve_kind(const vorxNG::VORXFunctions& fns, const char* name, int* row,
                 std::string* block) {
  const CVORXNG_Tape* tape = fns.tape();
  if (!name || !*name || std::strcmp(name, "auto") == 0) {
    *row = blocks_support(tape, kKindRows[kHostVectorRow].core_kind, nullptr) ? kHostVectorRow
                                                                              : 0;
    return 0;
  }
  for (int r = 0; r < 4; ++r)
    if (std::strcmp(name, kKindRows[r].name) == 0) {
      if (r != 0 && !blocks_support(tape, kKindRows[r].core_kind, block)) return -2;
      *row = r;
      return 0;
    }
  return -1;
}

// ---------------------------------------------------------------------------
// The abstract workspace and its holder over one instantiation.
class NgWsAny {
 public:
  virtual ~NgWsAny() = default;
  virtual int kindId() const = 0;
  virtual unsigned lanes() const = 0;
  virtual void setVal(uint64_t h, double x) = 0;
  virtual void setValLane(uint64_t h, unsigned lane, double x) = 0;
  virtual void setVali(uint64_t h, int64_t n) = 0;
  virtual void setValiLane(uint64_t h, unsigned lane, int64_t n) = 0;
  virtual void setValb(uint64_t h, bool f) = 0;
  virtual void setValbLane(uint64_t h, unsigned lane, bool f) = 0;
  virtual void valp(uint64_t h, double* out) const = 0;
  virtual int64_t vali(uint64_t h, unsigned lane) const = 0;
  virtual bool valb(uint64_t h, unsigned lane) const = 0;
  virtual void setDiff(uint64_t h, double x) = 0;
  virtual void setDiffLane(uint64_t h, unsigned lane, double x) = 0;
  virtual void diff(uint64_t h, double* out) const = 0;
  virtual void resetDiff() = 0;
  virtual uint8_t hasSeed() const = 0;
  virtual void forward(const vorxNG::VORXFunctions& fns) = 0;
  virtual void reverse(const vorxNG::VORXFunctions& fns) = 0;
  virtual bool lastForwardUsedCompiled() const = 0;
  virtual bool lastReverseUsedCompiled() const = 0;
  virtual bool isAnyError(const vorxNG::VORXFunctions& fns, int lane) const = 0;
  // Checks beyond the slot table: whether this workspace's planes hold h,
  // and the tape the workspace was sized for.
  virtual vorxNG::ErrorCheckCursor errorChecks(const vorxNG::VORXFunctions& fns, int lane,
                                               bool failedOnly) const = 0;
  virtual vorxNG::StateMap stateMap(const vorxNG::VORXFunctions& fns, uint64_t block) const = 0;
  virtual bool bound() const = 0;
  virtual bool holdsHandle(uint64_t h) const = 0;
  virtual const CVORXNG_Tape* tape() const = 0;
  virtual bool allocationFailed() const = 0;
  // The execution record of the last replay (null before the first).
  virtual const CVORXNG_CBExec* executor() const = 0;
};

template <class W, class K>
class NgWsHolder final : public NgWsAny {
 public:
  explicit NgWsHolder(const std::shared_ptr<CVORXNG_Tape>& tape)
      : ws_(std::make_shared<W>(tape)) {}
  int kindId() const override { return K::coreKind; }
  unsigned lanes() const override { return K::lanes; }
  void setVal(uint64_t h, double x) override { ws_->setVal(h, x); }
  void setValLane(uint64_t h, unsigned l, double x) override { ws_->setValLane(h, l, x); }
  void setVali(uint64_t h, int64_t n) override { ws_->setVali(h, n); }
  void setValiLane(uint64_t h, unsigned l, int64_t n) override { ws_->setValiLane(h, l, n); }
  void setValb(uint64_t h, bool f) override { ws_->setValb(h, f); }
  void setValbLane(uint64_t h, unsigned l, bool f) override { ws_->setValbLane(h, l, f); }
  void valp(uint64_t h, double* out) const override { ws_->valp(h, out); }
  int64_t vali(uint64_t h, unsigned l) const override { return ws_->vali(h, l); }
  bool valb(uint64_t h, unsigned l) const override { return ws_->valb(h, l); }
  void setDiff(uint64_t h, double x) override { ws_->setDiff(h, x); }
  void setDiffLane(uint64_t h, unsigned l, double x) override { ws_->setDiffLane(h, l, x); }
  void diff(uint64_t h, double* out) const override { ws_->diff(h, out); }
  void resetDiff() override { ws_->resetDiff(); }
  uint8_t hasSeed() const override { return ws_->hasSeed(); }
  void forward(const vorxNG::VORXFunctions& fns) override { ws_->forward(fns); }
  void reverse(const vorxNG::VORXFunctions& fns) override { ws_->reverse(fns); }
  bool lastForwardUsedCompiled() const override { return ws_->lastForwardUsedCompiled(); }
  bool lastReverseUsedCompiled() const override { return ws_->lastReverseUsedCompiled(); }
  bool isAnyError(const vorxNG::VORXFunctions& fns, int lane) const override {
    return ws_->isAnyError(fns, lane);
  }
  vorxNG::ErrorCheckCursor errorChecks(const vorxNG::VORXFunctions& fns, int lane,
                                       bool failedOnly) const override {
    return ws_->errorChecks(fns, lane, failedOnly);
  }
  vorxNG::StateMap stateMap(const vorxNG::VORXFunctions&, uint64_t block) const override {
    return vorxNG::stateMap(*ws_, block);
  }
  bool bound() const override { return ws_->bound(); }
  bool holdsHandle(uint64_t h) const override { return ws_->holdsHandle(h); }
  const CVORXNG_Tape* tape() const override { return ws_->tape().get(); }
  bool allocationFailed() const override { return ws_->allocationFailed(); }
  const CVORXNG_CBExec* executor() const override { return ws_->executor(); }

 private:
  std::shared_ptr<W> ws_;
};

template <class K>
NgWsAny* make_holder(const std::shared_ptr<CVORXNG_Tape>& tape) {
  return new NgWsHolder<vorxNG::VORXWorkSpace<K, false>, K>(tape);
}

NgWsAny* new_workspace(int row, const std::shared_ptr<CVORXNG_Tape>& tape) {
  switch (row) {
    case 0: return make_holder<vorxNG::VORXScalarF64>(tape);
    case 1: return make_holder<vorxNG::VORXAvx2F64>(tape);
    case 2: return make_holder<vorxNG::VORXAvx512F64>(tape);
    default: return make_holder<vorxNG::VORXArm64F64>(tape);
  }
}

namespace {

struct WorkspaceObject {
  PyObject_HEAD
  NgWsAny* holder;
  PyObject* kernel;  // null only once the cycle collector cleared the workspace
  PyObject* weakrefs;
  // Replays under way on this workspace: its callbacks may not replay it or
  // change what the replay reads.
  int replaying;
  // The tape has blocks, so that a replay may call back into Python.
  bool may_call_back;
};
WorkspaceObject* ws_cast(PyObject* o) { return reinterpret_cast<WorkspaceObject*>(o); }
NgWsAny& ws(PyObject* o) { return *ws_cast(o)->holder; }
vorxNG::VORXFunctions& ws_kernel(PyObject* o) { return *functions_kernel(ws_cast(o)->kernel); }

void workspace_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  if (ws_cast(self)->weakrefs) PyObject_ClearWeakRefs(self);
  delete ws_cast(self)->holder;
  Py_XDECREF(ws_cast(self)->kernel);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// The kernel stands for the callables of the blocks on the workspace's
// tape, also after it has replaced its tape (see KernelBlocks, blocks.cpp).
int workspace_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(ws_cast(self)->kernel);
  return 0;
}

int workspace_clear(PyObject* self) {
  Py_CLEAR(ws_cast(self)->kernel);
  return 0;
}


bool is_handle(PyObject* o) {
  return Py_TYPE(o) == g_argument_type || Py_TYPE(o) == g_result_type;
}
uint64_t handle_of(PyObject* o) { return reinterpret_cast<HandleObject*>(o)->var_idx; }

// A callback of this workspace's own replay (an external_function's f or
// df) may read it, but not replay it or change its inputs or adjoints.
bool check_idle(PyObject* self, const char* method) {
  if (!ws_cast(self)->replaying) return true;
  PyErr_Format(PyExc_RuntimeError,
               "Workspace.%s: this workspace is replaying -- a callback of its own replay (an "
               "external_function's f or df) may read it (val, diff) but not replay it or change "
               "its inputs or adjoints; use another workspace of the kernel",
               method);
  return false;
}

// The workspace must replay the tape its kernel holds now.
bool check_current(PyObject* self) {
  if (!ws_cast(self)->kernel) {
    PyErr_SetString(PyExc_RuntimeError, "Workspace: cleared by the cycle collector");
    return false;
  }
  if (ws(self).tape() != ws_kernel(self).tape()) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Workspace: the kernel's tape was replaced (a new recording or load_tape) "
                    "after this workspace was made; create a new workspace for the current tape");
    return false;
  }
  return true;
}

void raise_not_minted(const char* method, PyObject* handle, uint64_t h, uint64_t count) {
  PyErr_Format(PyExc_ValueError,
               "%s: %R names slot %llu of bank %s, which holds %llu slot(s) on this tape -- not "
               "a handle this kernel minted",
               method, handle, (unsigned long long)(h >> 4), kBankNames[h & 15],
               (unsigned long long)count);
}

bool has_adjoint(uint64_t h) { return (h & 0xA) == 2; }

// Reads and seeds: the handle must name storage of this workspace.
bool check_readable(PyObject* self, const char* method, PyObject* handle, uint64_t h,
                    bool adjoint) {
  return check_current(self) && check_held(ws(self).tape(), method, handle, h, adjoint);
}

}  // namespace

// Every slot of an adjoint bank has an adjoint, read or seeded; a value is
// held where the tape's planes keep one: a frozen leaf from its mark on, a
// frozen temporary only when something recorded read it (its record-time
// value was captured then).
bool check_held(const CVORXNG_Tape* tape, const char* method, PyObject* handle, uint64_t h,
                bool adjoint) {
  const unsigned b = static_cast<unsigned>(h & 15);
  const uint64_t s = h >> 4;
  const uint64_t count = tape ? CVORXNG_Ctl_TapeBankCount(tape, b) : 0;
  const bool slot = h >= 16 && s <= count;
  if (adjoint && has_adjoint(h) ? slot : vorxNG::tapeHoldsHandle(tape, h)) return true;
  if (slot && (b == 2 || b == 6 || b == 8 || b == 10)) {
    PyErr_Format(PyExc_ValueError,
                 "%s: %R is a frozen temporary of bank %s that no recorded operation reads, "
                 "so this tape keeps no record-time value for it",
                 method, handle, kBankNames[b]);
    return false;
  }
  raise_not_minted(method, handle, h, count);
  return false;
}

// Validation of a settable input (also used by batched evaluation).
bool validate_input(const CVORXNG_Tape* tape, const char* method, PyObject* handle, uint64_t h) {
  unsigned b = static_cast<unsigned>(h & 15);
  if (b == 0) {
    PyErr_Format(PyExc_TypeError, "%s: %R is a constants-pool reference, not a settable input",
                 method, handle);
    return false;
  }
  if (!(b & kBankLive)) {
    PyErr_Format(PyExc_ValueError, "%s: %R is not a settable input (bank %s has no Random bit)",
                 method, handle, kBankNames[b]);
    return false;
  }
  uint64_t count = tape ? CVORXNG_Ctl_TapeBankCount(tape, b) : 0;
  if (h < 16 || (h >> 4) > count) {
    raise_not_minted(method, handle, h, count);
    return false;
  }
  return true;
}

PyObject* workspace_owner(PyObject* o) { return ws_cast(o)->kernel; }

bool workspace_state_map(PyObject* o, uint64_t block, vorxNG::StateMap* out) {
  return check_current(o) && guarded([&] { *out = ws(o).stateMap(ws_kernel(o), block); });
}

namespace {

enum ValueKind { kDouble = 0, kInt = 1, kBool = 2 };
const char* const kKindWords[3] = {"double", "int", "bool"};
ValueKind kind_of(uint64_t h) {
  if (!(h & kBankDiscrete)) return kDouble;
  return (h & kBankInt) ? kInt : kBool;
}

void raise_kind_mismatch(const char* method, uint64_t h, ValueKind got, ValueKind want) {
  PyErr_Format(PyExc_TypeError,
               "%s: handle %s is a %s slot, not %s -- use the matching form (set_val/val for "
               "idouble, set_vali/vali for iint, set_valb/valb for ibool), or the generic "
               "set_val()/val() which dispatch on the handle",
               method, kBankNames[h & 15], kKindWords[got], kKindWords[want]);
}

}  // namespace

bool is_numpy_instance(PyObject* o, const char* name) {
  if (!g_numpy) return false;
  PyObject* t = PyObject_GetAttrString(g_numpy, name);
  if (!t) {
    PyErr_Clear();
    return false;
  }
  int r = PyObject_IsInstance(o, t);
  Py_DECREF(t);
  if (r < 0) PyErr_Clear();
  return r == 1;
}

namespace {

bool is_numpy_bool(PyObject* o) { return is_numpy_instance(o, "bool_"); }
bool is_numpy_generic(PyObject* o) { return is_numpy_instance(o, "generic"); }

// -1 when o has no ndim attribute.
long ndim_of(PyObject* o) {
  PyObject* n = PyObject_GetAttrString(o, "ndim");
  if (!n) {
    PyErr_Clear();
    return -1;
  }
  long v = PyLong_Check(n) ? PyLong_AsLong(n) : -1;
  Py_DECREF(n);
  if (v == -1 && PyErr_Occurred()) PyErr_Clear();
  return v;
}

}  // namespace

bool convert_lane_scalar(PyObject* o, int kind, const char* method, LaneValue* out) {
  if (kind == kDouble) {
    double x = PyFloat_AsDouble(o);
    if (x == -1.0 && PyErr_Occurred()) return false;
    out->d = x;
    return true;
  }
  bool np_bool = is_numpy_bool(o);
  if (kind == kBool && (PyBool_Check(o) || np_bool)) {
    int t = PyObject_IsTrue(o);
    if (t < 0) return false;
    out->b = t != 0;
    return true;
  }
  if (kind == kInt && np_bool) {
    int t = PyObject_IsTrue(o);
    if (t < 0) return false;
    out->i = t;
    return true;
  }
  PyObject* index = PyFloat_Check(o) ? nullptr : PyNumber_Index(o);
  if (!index) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError,
                 kind == kInt ? "%s: an iint input takes an integer value, not %S"
                              : "%s: an ibool input takes a bool or integer value, not %S",
                 method, reinterpret_cast<PyObject*>(Py_TYPE(o)));
    return false;
  }
  if (kind == kInt) {
    long long n = PyLong_AsLongLong(index);
    Py_DECREF(index);
    if (n == -1 && PyErr_Occurred()) return false;
    out->i = n;
  } else {
    int t = PyObject_IsTrue(index);
    Py_DECREF(index);
    if (t < 0) return false;
    out->b = t != 0;
  }
  return true;
}

namespace {

// One scalar (*count 1) or exactly `lanes` values (*count lanes).
bool lane_values(PyObject* value, ValueKind kind, unsigned lanes, const char* method,
                 LaneValue* out, unsigned* count) {
  *count = 1;
  bool scalar = lanes == 1 || PyUnicode_Check(value) || PyBytes_Check(value) ||
                PyFloat_Check(value) || PyLong_Check(value) || is_numpy_bool(value) ||
                is_numpy_generic(value);
  long nd = scalar ? -1 : ndim_of(value);
  if (nd == 0) scalar = true;
  if (!scalar && (PySequence_Check(value) || PyIter_Check(value))) {
    if (nd > 1) {
      PyObject* shape = PyObject_GetAttrString(value, "shape");
      if (!shape) return false;
      PyErr_Format(PyExc_ValueError,
                   "%s: this workspace has %u lanes; a per-lane value must be 1-d with exactly "
                   "%u entries, got an array of shape %R (pass a scalar to broadcast)",
                   method, lanes, lanes, shape);
      Py_DECREF(shape);
      return false;
    }
    PyObject* list = PySequence_List(value);
    if (!list) return false;
    Py_ssize_t n = PyList_Size(list);
    if (n != static_cast<Py_ssize_t>(lanes)) {
      PyErr_Format(PyExc_ValueError,
                   "%s: this workspace has %u lanes; a per-lane value needs exactly %u entries, "
                   "got %zd (pass a scalar to broadcast)",
                   method, lanes, lanes, n);
      Py_DECREF(list);
      return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i)
      if (!convert_lane_scalar(PyList_GetItem(list, i), kind, method, &out[i])) {
        Py_DECREF(list);
        return false;
      }
    Py_DECREF(list);
    *count = lanes;
    return true;
  }
  return convert_lane_scalar(value, kind, method, &out[0]);
}

PyObject* set_value(PyObject* self, PyObject* args, const char* method, int want) {
  PyObject *arg, *value;
  if (!PyArg_ParseTuple(args, "OO", &arg, &value)) return nullptr;
  if (Py_TYPE(arg) != g_argument_type) {
    PyErr_Format(PyExc_TypeError, "%s expects an Argument, not %S", method,
                 reinterpret_cast<PyObject*>(Py_TYPE(arg)));
    return nullptr;
  }
  uint64_t h = handle_of(arg);
  if (!check_idle(self, method) || !check_current(self) ||
      !validate_input(ws(self).tape(), method, arg, h))
    return nullptr;
  ValueKind kind = kind_of(h);
  if (want >= 0 && kind != want) {
    raise_kind_mismatch(method, h, kind, static_cast<ValueKind>(want));
    return nullptr;
  }
  NgWsAny& w = ws(self);
  LaneValue vals[16];
  unsigned count;
  if (!lane_values(value, kind, w.lanes(), method, vals, &count)) return nullptr;
  if (!guarded([&] {
        if (count == 1) {
          if (kind == kDouble) w.setVal(h, vals[0].d);
          else if (kind == kInt) w.setVali(h, vals[0].i);
          else w.setValb(h, vals[0].b);
          return;
        }
        for (unsigned l = 0; l < count; ++l) {
          if (kind == kDouble) w.setValLane(h, l, vals[l].d);
          else if (kind == kInt) w.setValiLane(h, l, vals[l].i);
          else w.setValbLane(h, l, vals[l].b);
        }
      }))
    return nullptr;
  Py_RETURN_NONE;
}

PyObject* set_val(PyObject* self, PyObject* args) { return set_value(self, args, "set_val", -1); }
PyObject* set_vali(PyObject* self, PyObject* args) {
  return set_value(self, args, "set_vali", kInt);
}
PyObject* set_valb(PyObject* self, PyObject* args) {
  return set_value(self, args, "set_valb", kBool);
}

// One lane's value as a float, int or bool; a list on a vector workspace.
PyObject* lanes_object(unsigned lanes, PyObject* (*make)(const void*, unsigned),
                       const void* data) {
  if (lanes == 1) return make(data, 0);
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (unsigned l = 0; l < lanes; ++l)
    if (!append_new(list, make(data, l))) {
      Py_DECREF(list);
      return nullptr;
    }
  return list;
}
PyObject* make_float(const void* d, unsigned l) {
  return PyFloat_FromDouble(static_cast<const double*>(d)[l]);
}
PyObject* make_int(const void* d, unsigned l) {
  return PyLong_FromLongLong(static_cast<const int64_t*>(d)[l]);
}
PyObject* make_bool(const void* d, unsigned l) {
  return PyBool_FromLong(static_cast<const uint8_t*>(d)[l]);
}

PyObject* read_value(PyObject* self, PyObject* handle, const char* method, int want) {
  if (!is_handle(handle)) {
    PyErr_Format(PyExc_TypeError, "%s expects a Result or Argument, not %S", method,
                 reinterpret_cast<PyObject*>(Py_TYPE(handle)));
    return nullptr;
  }
  uint64_t h = handle_of(handle);
  ValueKind kind = kind_of(h);
  if ((h & 15) == 0) {
    uint8_t stamp = Py_TYPE(handle) == g_result_type
                        ? reinterpret_cast<HandleObject*>(handle)->kind_stamp
                        : 0;
    kind = stamp == 2 ? kInt : stamp == 3 ? kBool : kDouble;
    if (want >= 0) kind = static_cast<ValueKind>(want);
  } else if (want >= 0 && kind != want) {
    raise_kind_mismatch(method, h, kind, static_cast<ValueKind>(want));
    return nullptr;
  }
  if (!check_readable(self, method, handle, h, false)) return nullptr;
  NgWsAny& w = ws(self);
  double d[16];
  int64_t n[16];
  uint8_t b[16];
  if (!guarded([&] {
        if (kind == kDouble) w.valp(h, d);
        for (unsigned l = 0; l < w.lanes(); ++l) {
          if (kind == kInt) n[l] = w.vali(h, l);
          if (kind == kBool) b[l] = w.valb(h, l);
        }
      }))
    return nullptr;
  if (kind == kInt) return lanes_object(w.lanes(), make_int, n);
  if (kind == kBool) return lanes_object(w.lanes(), make_bool, b);
  return lanes_object(w.lanes(), make_float, d);
}

PyObject* val(PyObject* self, PyObject* h) { return read_value(self, h, "val", -1); }
PyObject* vali(PyObject* self, PyObject* h) { return read_value(self, h, "vali", kInt); }
PyObject* valb(PyObject* self, PyObject* h) { return read_value(self, h, "valb", kBool); }

PyObject* set_diff(PyObject* self, PyObject* args) {
  PyObject *res, *seed;
  if (!PyArg_ParseTuple(args, "OO", &res, &seed)) return nullptr;
  if (Py_TYPE(res) != g_result_type) {
    PyErr_Format(PyExc_TypeError, "%s expects a Result, not %S", "set_diff",
                 reinterpret_cast<PyObject*>(Py_TYPE(res)));
    return nullptr;
  }
  if (!check_idle(self, "set_diff")) return nullptr;
  NgWsAny& w = ws(self);
  LaneValue vals[16];
  unsigned count;
  if (!lane_values(seed, kDouble, w.lanes(), "set_diff", vals, &count)) return nullptr;
  uint64_t h = handle_of(res);
  if (!has_adjoint(h)) Py_RETURN_NONE;
  if (!check_readable(self, "set_diff", res, h, true)) return nullptr;
  if (!guarded([&] {
        if (count == 1) {
          w.setDiff(h, vals[0].d);
          return;
        }
        for (unsigned l = 0; l < count; ++l) w.setDiffLane(h, l, vals[l].d);
      }))
    return nullptr;
  Py_RETURN_NONE;
}

PyObject* diff(PyObject* self, PyObject* arg) {
  if (Py_TYPE(arg) != g_argument_type) {
    PyErr_Format(PyExc_TypeError, "%s expects an Argument, not %S", "diff",
                 reinterpret_cast<PyObject*>(Py_TYPE(arg)));
    return nullptr;
  }
  NgWsAny& w = ws(self);
  double d[16] = {};
  uint64_t h = handle_of(arg);
  if (has_adjoint(h)) {
    if (!check_readable(self, "diff", arg, h, true)) return nullptr;
    w.diff(h, d);
  }
  return lanes_object(w.lanes(), make_float, d);
}

PyObject* reset_diff(PyObject* self, PyObject*) {
  if (!check_idle(self, "reset_diff")) return nullptr;
  ws(self).resetDiff();
  Py_RETURN_NONE;
}

// One replay of the workspace, its callbacks' errors raised after it.
template <class Fn>
bool replay(PyObject* self, Fn&& fn) {
  if (!ws_cast(self)->may_call_back) return guarded([&] { fn(ws(self), ws_kernel(self)); });
  // The kernel's own share: a callback may replace the kernel's tape.
  const std::shared_ptr<vorxNG::VORXFunctions> kernel = functions_kernel(ws_cast(self)->kernel);
  ReplayErrors errors;
  bool ok;
  {
    CallbackThread thread(&errors);
    ++ws_cast(self)->replaying;
    ok = guarded([&] { fn(ws(self), *kernel); });
    --ws_cast(self)->replaying;
  }
  // A callback's error comes before an error of the SDK's that it led to.
  if (errors.raise()) return false;
  return ok;
}

PyObject* forward(PyObject* self, PyObject*) {
  if (!check_idle(self, "forward") || !check_current(self)) return nullptr;
  NgWsAny& w = ws(self);
  bool ok = replay(self, [](NgWsAny& w, const vorxNG::VORXFunctions& k) { w.forward(k); });
  as_functions(ws_cast(self)->kernel)->last_forward_used_compiled = w.lastForwardUsedCompiled();
  if (!ok) return nullptr;
  if (ws_cast(self)->may_call_back && raise_unreplayable_block(w.tape(), w.executor()))
    return nullptr;
  Py_RETURN_NONE;
}

const char kUnseededText[] =
    "reverse(): no adjoint seed reached the tape, so this pass propagates nothing and every "
    "diff() will read 0.0. Either no set_diff() was called, or the seeded handle has no adjoint "
    "plane (an iint/ibool result, or a double that never became random -- set_diff() no-ops on "
    "those). Seed a differentiable output first: ws.set_diff(result, 1.0). Note a seed is live "
    "only until the next forward() or reverse(). Silence with "
    "warnings.filterwarnings('ignore', category=_vorx_ng.UnseededReverseWarning).";

PyObject* reverse(PyObject* self, PyObject*) {
  NgWsAny& w = ws(self);
  if (!check_idle(self, "reverse") || !check_current(self)) return nullptr;
  if (w.hasSeed() != 1 && g_unseeded_reverse_warning &&
      PyErr_WarnEx(g_unseeded_reverse_warning, kUnseededText, 1) < 0)
    return nullptr;
  bool ok = replay(self, [](NgWsAny& w, const vorxNG::VORXFunctions& k) { w.reverse(k); });
  as_functions(ws_cast(self)->kernel)->last_reverse_used_compiled = w.lastReverseUsedCompiled();
  if (!ok) return nullptr;
  if (ws_cast(self)->may_call_back && raise_unreplayable_block(w.tape(), w.executor()))
    return nullptr;
  Py_RETURN_NONE;
}

// None: every lane on a vector workspace, lane 0 on a scalar one.
bool parse_lane(PyObject* o, unsigned lanes, const char* method, int* lane) {
  if (!o || o == Py_None) {
    *lane = lanes == 1 ? 0 : -1;
    return true;
  }
  if (PyFloat_Check(o) || PyBool_Check(o) || is_numpy_bool(o)) {
    PyErr_Format(PyExc_TypeError, "%s: lane must be an int or None", method);
    return false;
  }
  PyObject* index = PyNumber_Index(o);
  if (!index) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "%s: lane must be an int or None", method);
    return false;
  }
  long v = PyLong_AsLong(index);
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) return false;
  if (v < 0 || v >= static_cast<long>(lanes)) {
    PyErr_Format(PyExc_ValueError, "%s: lane %ld is out of range for a %u-lane workspace",
                 method, v, lanes);
    return false;
  }
  *lane = static_cast<int>(v);
  return true;
}

PyObject* is_any_error(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"lane", nullptr};
  PyObject* lane_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:is_any_error", const_cast<char**>(kKeywords),
                                   &lane_obj))
    return nullptr;
  int lane;
  if (!parse_lane(lane_obj, ws(self).lanes(), "is_any_error", &lane) || !check_current(self))
    return nullptr;
  return PyBool_FromLong(ws(self).isAnyError(ws_kernel(self), lane));
}

PyObject* errors(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"all_checks", "lane", nullptr};
  int all_checks = 0;
  PyObject* lane_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|pO:errors", const_cast<char**>(kKeywords),
                                   &all_checks, &lane_obj))
    return nullptr;
  int lane;
  if (!parse_lane(lane_obj, ws(self).lanes(), "errors", &lane) || !check_current(self))
    return nullptr;
  PyObject* list = PyList_New(0);
  // Before the first replay the check bools hold nothing yet.
  if (!list || !ws(self).bound()) return list;
  try {
    for (vorxNG::ErrorCheckCursor c = ws(self).errorChecks(ws_kernel(self), lane, !all_checks);
         !c.atEnd(); c.advance()) {
      vorxNG::ErrorCheckCursor::Report r = c.report();
      PyObject* row = Py_BuildValue("(sisNs)", r.file.c_str(), static_cast<int>(r.line),
                                    r.message.c_str(), PyBool_FromLong(r.failed),
                                    r.context.c_str());
      if (!append_new(list, row)) {
        Py_DECREF(list);
        return nullptr;
      }
    }
  } catch (const std::exception& e) {
    Py_DECREF(list);
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  return list;
}

PyObject* ws_kind(PyObject* self, void*) {
  int id = ws(self).kindId();
  return PyUnicode_FromString(id >= 0 && id < 8 ? kCoreKindNames[id] : "?");
}
PyObject* ws_lanes(PyObject* self, void*) { return PyLong_FromUnsignedLong(ws(self).lanes()); }

PyMethodDef kWorkspaceMethods[] = {
    {"set_val", set_val, METH_VARARGS,
     "set_val(arg, value) -> None. Write an input for the next replay.\n\nA scalar writes every "
     "lane; a sequence of exactly `lanes` values writes one per lane."},
    {"set_vali", set_vali, METH_VARARGS,
     "set_vali(arg, value) -> None. iint form of set_val(); raises TypeError on a handle that is "
     "not an iint input. Same scalar / per-lane rule as set_val()."},
    {"set_valb", set_valb, METH_VARARGS,
     "set_valb(arg, value) -> None. ibool form of set_val(); raises TypeError on a handle that "
     "is not an ibool input. Same scalar / per-lane rule as set_val()."},
    {"val", val, METH_O,
     "val(handle) -> float, int or bool (a list of `lanes` on a vector workspace)."},
    {"vali", vali, METH_O,
     "vali(handle) -> int (list of int on a vector workspace). iint form of val(); raises "
     "TypeError on a handle that is not an iint slot."},
    {"valb", valb, METH_O,
     "valb(handle) -> bool (list of bool on a vector workspace). ibool form of val(); raises "
     "TypeError on a handle that is not an ibool slot."},
    {"set_diff", set_diff, METH_VARARGS,
     "set_diff(res, seed) -> None. SEED the adjoint of an output before reverse()."},
    {"diff", diff, METH_O,
     "diff(arg) -> float (list of `lanes` floats on a vector workspace). Read d(seeded "
     "outputs)/d(this input) after reverse()."},
    {"reset_diff", reset_diff, METH_NOARGS,
     "reset_diff() -> None. Clear every adjoint in this workspace."},
    {"forward", forward, METH_NOARGS,
     "forward() -> None. Replay the recorded graph with the currently-set inputs, filling in "
     "every value (every lane at once on a vector workspace). Raises what the replay's "
     "external_function callbacks raised (the first of them); a callback of this replay may read "
     "the workspace but not replay or change it (RuntimeError)."},
    {"reverse", reverse, METH_NOARGS,
     "reverse() -> None. Propagate adjoints backwards from the seeded outputs to every "
     "differentiable input. Requires a prior forward() on the same workspace. Raises what the "
     "replay's external_function callbacks raised, as forward() does."},
    {"is_any_error", VX_KW(is_any_error), METH_VARARGS | METH_KEYWORDS,
     "is_any_error(lane=None) -> bool. True if any vorx_assert / error check failed during the "
     "last replay."},
    {"errors", VX_KW(errors), METH_VARARGS | METH_KEYWORDS,
     "errors(all_checks=False, lane=None) -> list of tuples.\n\nThe recorded checks of the last "
     "replay as (file, line, message, failed, context): only the failed ones unless all_checks. "
     "On a vector workspace lane=None reports across lanes (failed in any lane; a streamed value "
     "renders as the bracketed per-lane list) and lane=k one lane."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef kWorkspaceGetSet[] = {
    {"kind", ws_kind, nullptr, "The workspace kind's name.", nullptr},
    {"lanes", ws_lanes, nullptr, "Scenarios replayed at once.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef kWorkspaceMembers[] = {
    {"__weaklistoffset__", T_PYSSIZET, offsetof(WorkspaceObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot kWorkspaceSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(workspace_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(workspace_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(workspace_clear)},
    {Py_tp_members, kWorkspaceMembers},
    {Py_tp_methods, kWorkspaceMethods},
    {Py_tp_getset, kWorkspaceGetSet},
    {Py_tp_doc, const_cast<char*>("Workspace -- the values and adjoints of ONE replay of a "
                                  "kernel.")},
    {0, nullptr}};

}  // namespace

PyObject* create_workspace(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"kind", nullptr};
  const char* name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|z:create_workspace",
                                   const_cast<char**>(kKeywords), &name) ||
      !has_tape(self, "create_workspace"))
    return nullptr;
  const std::shared_ptr<vorxNG::VORXFunctions>& fns = functions_kernel(self);
  bool defaulted = name == nullptr;
  if (defaulted) {
    int ck = as_functions(self)->compiled_kind;
    name = ck >= 0 && ck < 4 ? kKindRows[ck].name : "scalar";
  }
  if (!*name) {
    PyErr_SetString(PyExc_ValueError,
                    "create_workspace: kind must be one of 'scalar', 'avx2', 'avx512', 'arm64', "
                    "'auto' (got '')");
    return nullptr;
  }
  for (int r = 1; r < 4; ++r)
    if (std::strcmp(name, kKindRows[r].name) == 0 && !row_of_host_family(r)) {
      PyErr_Format(PyExc_ValueError,
                   "create_workspace: kind '%s' is not available here (host: %s; use "
                   "kind='auto' for the host's vector kind)",
                   name, kHostWord);
      return nullptr;
    }
  int row = 0;
  std::string block;
  int r = resolve_kind(*fns, name, &row, &block);
  if (r == -2 && defaulted) r = resolve_kind(*fns, "scalar", &row, &block);
  if (r == -2) {
    PyErr_Format(PyExc_ValueError,
                 "create_workspace: block '%s' on this tape does not support the '%s' workspace "
                 "kind (use kind='scalar' or 'auto')",
                 block.c_str(), name);
    return nullptr;
  }
  if (r == -1) {
    PyErr_Format(PyExc_ValueError,
                 "create_workspace: unknown kind '%s' (valid: 'scalar', 'avx2', 'avx512', "
                 "'arm64', 'auto')",
                 name);
    return nullptr;
  }
  PyObject* o = reinterpret_cast<allocfunc>(PyType_GetSlot(g_workspace_type, Py_tp_alloc))(
      g_workspace_type, 0);
  if (!o) return nullptr;
  try {
    ws_cast(o)->holder = new_workspace(row, fns->sharedTape());
  } catch (const std::exception& e) {
    Py_DECREF(o);
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  Py_INCREF(self);
  ws_cast(o)->kernel = self;
  uint64_t blocks = 0;
  ws_cast(o)->may_call_back =
      CVORXNG_Ctl_CBNodeChildCount(fns->tape(), 0, &blocks) && blocks > 0;
  if (ws_cast(o)->holder->allocationFailed()) {
    Py_DECREF(o);
    return PyErr_NoMemory();
  }
  return o;
}

PyType_Spec* workspace_spec() {
  static PyType_Spec spec = {"_vorx_ng.Workspace", sizeof(WorkspaceObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                                 Py_TPFLAGS_HAVE_GC,
                             kWorkspaceSlots};
  return &spec;
}

}  // namespace vorxpy
