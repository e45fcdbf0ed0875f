// The active scalars idouble, ibool and iint: storage, free lists,
// construction, release, copying, pickling, text forms, queries and marks.
// One template serves the three families; only the core functions of each
// family and its Python conversions differ.
#include <vector>

#include "module.h"

namespace vorxpy {
namespace {

struct DoubleFamily {
  using Temp = DoubleTemp;
  using Obj = IDoubleObject;
  using T = double;
  static constexpr const char* kName = "idouble";
  static PyTypeObject* type() { return g_idouble_type; }
  static allocfunc alloc() { return g_idouble_alloc; }
  static freefunc free() { return g_idouble_free; }
  static void clear(T* a) { CVORXNG_VarConstructor(a); }
  static void unbind(T* a) { CVORXNG_VarDestructor(a); }
  static void share(const T* s, T* d) { CVORXNG_Assign(s, d, 0); }
  static void move(T* s, T* d) { CVORXNG_Assign(s, d, 1); }
  static uint64_t var_index(const T* a) { return recording() ? CVORXNG_Ctl_GetVarIdx(a) : 0; }
  static bool is_active(const T* a) {
    if (!recording()) return false;
    uint64_t v = CVORXNG_Ctl_GetVarIdx(a);
    return (v & kBankLive) || ((v & kBankDiff) && !(v & kBankDiscrete));
  }
  static PyObject* to_python(T v) { return PyFloat_FromDouble(v); }
};

struct BoolFamily {
  using Temp = BoolTemp;
  using Obj = IBoolObject;
  using T = unsigned char;
  static constexpr const char* kName = "ibool";
  static PyTypeObject* type() { return g_ibool_type; }
  static allocfunc alloc() { return g_ibool_alloc; }
  static freefunc free() { return g_ibool_free; }
  static void clear(T* a) { CVORXNG_BoolConstructorConst(a, 0); }
  static void unbind(T* a) { CVORXNG_BoolDestructor(a); }
  static void share(const T* s, T* d) { CVORXNG_BoolAssign(s, d, 0); }
  static void move(T* s, T* d) { CVORXNG_BoolAssign(s, d, 1); }
  static uint64_t var_index(const T* a) {
    return CVORXNG_Ctl_IsRecording() ? CVORXNG_Ctl_BoolGetVarIdx(a) : 0;
  }
  static bool is_active(const T* a) { return recording() && CVORXNG_Ctl_BoolIsRandom(a) == 1; }
  static PyObject* to_python(T v) { return PyBool_FromLong(v != 0); }
};

struct IntFamily {
  using Temp = IntTemp;
  using Obj = IIntObject;
  using T = int64_t;
  static constexpr const char* kName = "iint";
  static PyTypeObject* type() { return g_iint_type; }
  static allocfunc alloc() { return g_iint_alloc; }
  static freefunc free() { return g_iint_free; }
  static void clear(T* a) { CVORXNG_iIntConstructorConst(a, 0); }
  static void unbind(T* a) { CVORXNG_iIntDestructor(a); }
  static void share(const T* s, T* d) { CVORXNG_iIntAssign(s, d, 0); }
  static void move(T* s, T* d) { CVORXNG_iIntAssign(s, d, 1); }
  static uint64_t var_index(const T* a) {
    return CVORXNG_Ctl_IsRecording() ? CVORXNG_Ctl_GetVarIdx(a) : 0;
  }
  static bool is_active(const T* a) {
    return recording() && (CVORXNG_Ctl_GetVarIdx(a) & kBankLive) != 0;
  }
  static PyObject* to_python(T v) { return PyLong_FromLongLong(v); }
};

constexpr int32_t kFreeListCapacity = 512;

template <class F>
struct FreeList {
  static PyObject* items[kFreeListCapacity];
  static int32_t count;
};
template <class F>
PyObject* FreeList<F>::items[kFreeListCapacity];
template <class F>
int32_t FreeList<F>::count = 0;

template <class F>
typename F::Obj* cast(PyObject* o) {
  return reinterpret_cast<typename F::Obj*>(o);
}

// An exact object: from the free list, else from the kept allocator.
template <class F>
PyObject* take() {
  using L = FreeList<F>;
  if (L::count > 0) {
    PyObject* o = L::items[--L::count];
    Py_SET_REFCNT(o, 1);
    return o;
  }
  return F::alloc()(F::type(), 0);
}

template <class F>
PyObject* from_slot(typename F::T* temp) {
  PyObject* o = take<F>();
  if (!o) return nullptr;
  cast<F>(o)->payload = *temp;
  if (recording()) F::move(temp, &cast<F>(o)->payload);
  return o;
}

template <class F>
void dealloc(PyObject* self) {
  if (recording()) F::unbind(&cast<F>(self)->payload);
  PyTypeObject* type = Py_TYPE(self);
  if (type == F::type()) {
    using L = FreeList<F>;
    if (L::count <= kFreeListCapacity - 1) {
      L::items[L::count++] = self;  // keeps its type reference
      return;
    }
    F::free()(self);
    Py_DECREF(type);
    return;
  }
  if (PyObject_GC_IsTracked(self)) PyObject_GC_UnTrack(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// A copy sharing the binding of the source payload.
template <class F>
PyObject* copy_of(typename F::T* payload) {
  typename F::Temp t(*payload);
  if (recording()) F::share(payload, &t.v);
  return from_slot<F>(&t.v);
}

// Makes the new value a traced leaf with its declaration site.
void traced_leaf(double* payload) {
  if (!thread_traced_context()) return;
  const CVORXNG_SourceLocation* loc = capture_source_location("idouble");
  if (loc) CVORXNG_VarConstructor_DBG(payload, loc);
}

template <class F>
PyObject* from_value(typename F::T v, bool leaf) {
  typename F::Temp t(v);
  if (recording()) F::clear(&t.v);
  PyObject* o = from_slot<F>(&t.v);
  if (o && leaf) traced_leaf(reinterpret_cast<double*>(&cast<F>(o)->payload));
  return o;
}

// Keywords are refused unless a subclass brings its own __init__.
template <class F>
bool refuse_keywords(PyTypeObject* type, PyObject* kwds) {
  if (!kwds || PyDict_Size(kwds) == 0) return false;
  if (type == F::type() || PyType_GetSlot(type, Py_tp_init) == PyType_GetSlot(F::type(), Py_tp_init)) {
    PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", F::kName);
    return true;
  }
  return false;
}

template <class F>
PyObject* general_alloc(PyTypeObject* type) {
  return reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc))(type, 0);
}

// ---------------------------------------------------------------------------
// Constructors.

PyObject* idouble_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  using F = DoubleFamily;
  Py_ssize_t n = PyTuple_Size(args);
  if (type == g_idouble_type && (!kwds || PyDict_Size(kwds) == 0) && n <= 1) {
    if (n == 0) return from_value<F>(0.0, true);
    PyObject* a = PyTuple_GetItem(args, 0);
    if (PyFloat_CheckExact(a)) return from_value<F>(PyFloat_AsDouble(a), true);
    if (is_exact_idouble(a)) return copy_of<F>(&cast<F>(a)->payload);
    if (PyLong_CheckExact(a)) {
      double v = PyLong_AsDouble(a);
      if (!(v == -1.0 && PyErr_Occurred())) return from_value<F>(v, true);
      PyErr_Clear();
    }
  }
  if (refuse_keywords<F>(type, kwds)) return nullptr;
  PyObject* arg = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &arg)) return nullptr;
  enum { kNone, kCopy, kInteger, kNumber } source = kNone;
  double value = 0.0;
  if (arg) {
    if (is_idouble(arg)) {
      source = kCopy;
    } else if (is_iint(arg)) {
      source = kInteger;
    } else {
      PyObject* f = PyNumber_Float(arg);
      if (!f) return nullptr;
      value = PyFloat_AsDouble(f);
      Py_DECREF(f);
      source = kNumber;
    }
  }
  PyObject* o = general_alloc<F>(type);
  if (!o) return nullptr;
  double* payload = &cast<F>(o)->payload;
  if (source == kCopy) {
    double* src = &cast<F>(arg)->payload;
    *payload = *src;
    if (recording()) F::share(src, payload);
    return o;
  }
  if (source == kInteger) {
    const int64_t* src = &reinterpret_cast<IIntObject*>(arg)->payload;
    *payload = static_cast<double>(*src);
    if (recording()) {
      F::clear(payload);
      CVORXNG_iIntToDouble(src, payload);
      if (CVORXNG_Ctl_GetVarIdx(src)) return o;
    }
  } else {
    *payload = value;
    if (recording()) F::clear(payload);
  }
  traced_leaf(payload);
  return o;
}

PyObject* ibool_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  using F = BoolFamily;
  Py_ssize_t n = PyTuple_Size(args);
  if (type == g_ibool_type && (!kwds || PyDict_Size(kwds) == 0) && n <= 1) {
    if (n == 0) return from_value<F>(0, false);
    PyObject* a = PyTuple_GetItem(args, 0);
    if (a == Py_True || a == Py_False) return from_value<F>(a == Py_True ? 1 : 0, false);
    if (Py_TYPE(a) == g_ibool_type) return copy_of<F>(&cast<F>(a)->payload);
  }
  if (refuse_keywords<F>(type, kwds)) return nullptr;
  PyObject* arg = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &arg)) return nullptr;
  bool copy = arg && is_ibool(arg);
  int truth = 0;
  if (arg && !copy) {
    truth = PyObject_IsTrue(arg);
    if (truth < 0) return nullptr;
  }
  PyObject* o = general_alloc<F>(type);
  if (!o) return nullptr;
  unsigned char* payload = &cast<F>(o)->payload;
  if (copy) {
    *payload = cast<F>(arg)->payload;
    if (recording()) F::share(&cast<F>(arg)->payload, payload);
  } else {
    *payload = truth ? 1 : 0;
    if (recording()) F::clear(payload);
  }
  return o;
}

PyObject* iint_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  using F = IntFamily;
  Py_ssize_t n = PyTuple_Size(args);
  if (type == g_iint_type && (!kwds || PyDict_Size(kwds) == 0) && n <= 1) {
    if (n == 0) return from_value<F>(0, false);
    PyObject* a = PyTuple_GetItem(args, 0);
    if (PyLong_CheckExact(a)) {
      long long v = PyLong_AsLongLong(a);
      if (!(v == -1 && PyErr_Occurred())) return from_value<F>(v, false);
      PyErr_Clear();
    }
    if (Py_TYPE(a) == g_iint_type) return copy_of<F>(&cast<F>(a)->payload);
  }
  if (refuse_keywords<F>(type, kwds)) return nullptr;
  PyObject* arg = nullptr;
  if (!PyArg_ParseTuple(args, "|O", &arg)) return nullptr;
  bool copy = arg && is_iint(arg);
  long long value = 0;
  if (arg && !copy) {
    PyObject* as_int = PyNumber_Long(arg);
    if (!as_int) return nullptr;
    value = PyLong_AsLongLong(as_int);
    Py_DECREF(as_int);
    if (value == -1 && PyErr_Occurred()) return nullptr;
  }
  PyObject* o = general_alloc<F>(type);
  if (!o) return nullptr;
  int64_t* payload = &cast<F>(o)->payload;
  if (copy) {
    *payload = cast<F>(arg)->payload;
    if (recording()) F::share(&cast<F>(arg)->payload, payload);
  } else {
    *payload = value;
    if (recording()) F::clear(payload);
  }
  return o;
}

// ---------------------------------------------------------------------------
// Methods shared by the three types.

template <class F>
PyObject* m_val(PyObject* self, PyObject*) {
  return F::to_python(cast<F>(self)->payload);
}
template <class F>
PyObject* m_is_active(PyObject* self, PyObject*) {
  return PyBool_FromLong(F::is_active(&cast<F>(self)->payload));
}
template <class F>
PyObject* m_var_index(PyObject* self, PyObject*) {
  return PyLong_FromUnsignedLongLong(F::var_index(&cast<F>(self)->payload));
}
template <class F>
PyObject* m_copy(PyObject* self, PyObject*) {
  return copy_of<F>(&cast<F>(self)->payload);
}
template <class F>
PyObject* m_deepcopy(PyObject* self, PyObject*) {
  return copy_of<F>(&cast<F>(self)->payload);
}
template <class F>
PyObject* m_reduce(PyObject* self, PyObject*) {
  PyObject* v = F::to_python(cast<F>(self)->payload);
  if (!v) return nullptr;
  return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(Py_TYPE(self)), v);
}
template <class F>
PyObject* m_format(PyObject* self, PyObject* args) {
  PyObject* spec = nullptr;
  if (!PyArg_ParseTuple(args, "U:__format__", &spec)) return nullptr;
  PyObject* v = F::to_python(cast<F>(self)->payload);
  if (!v) return nullptr;
  PyObject* r = PyObject_Format(v, spec);
  Py_DECREF(v);
  return r;
}

// The handle of a mark; the handle's allocation failing leaves the mark.
template <uint64_t (*Mark)(double*), uint8_t Stamp, bool IsResult>
PyObject* m_mark_double(PyObject* self, PyObject*) {
  double* payload = &cast<DoubleFamily>(self)->payload;
  uint64_t idx = 0;
  if (recording()) {
    uint64_t old = CVORXNG_Ctl_GetVarIdx(payload);
    idx = Mark(payload);
    trace_note_leaf(old, idx);
  }
  return IsResult ? result_from_slot(idx, Stamp) : argument_from_slot(idx);
}
template <class F, uint64_t (*Mark)(typename F::T*), uint8_t Stamp, bool IsResult>
PyObject* m_mark(PyObject* self, PyObject*) {
  uint64_t idx = recording() ? Mark(&cast<F>(self)->payload) : 0;
  return IsResult ? result_from_slot(idx, Stamp) : argument_from_slot(idx);
}

// repr: the value, and the bank and slot while the value is on a bank.
PyObject* repr_with_slot(const char* name, PyObject* value_text, uint64_t idx) {
  if (!value_text) return nullptr;
  PyObject* r;
  if (idx == 0 || (idx & 15) == 0)
    r = PyUnicode_FromFormat("%s(%U)", name, value_text);
  else
    r = PyUnicode_FromFormat("%s(%U, %s[%llu])", name, value_text, kBankNames[idx & 15],
                             (unsigned long long)(idx >> 4));
  Py_DECREF(value_text);
  return r;
}

PyObject* idouble_repr(PyObject* self) {
  double* p = &cast<DoubleFamily>(self)->payload;
  PyObject* f = PyFloat_FromDouble(*p);
  if (!f) return nullptr;
  PyObject* text = PyObject_Repr(f);
  Py_DECREF(f);
  return repr_with_slot("idouble", text, DoubleFamily::var_index(p));
}
PyObject* idouble_str(PyObject* self) {
  PyObject* f = PyFloat_FromDouble(cast<DoubleFamily>(self)->payload);
  if (!f) return nullptr;
  PyObject* s = PyObject_Str(f);
  Py_DECREF(f);
  return s;
}
PyObject* ibool_repr(PyObject* self) {
  unsigned char* p = &cast<BoolFamily>(self)->payload;
  return repr_with_slot("ibool", PyUnicode_FromString(*p ? "True" : "False"),
                        BoolFamily::var_index(p));
}
PyObject* ibool_str(PyObject* self) {
  return PyUnicode_FromString(cast<BoolFamily>(self)->payload ? "True" : "False");
}
PyObject* iint_repr(PyObject* self) {
  int64_t* p = &cast<IntFamily>(self)->payload;
  return repr_with_slot("iint", PyUnicode_FromFormat("%lld", (long long)*p),
                        IntFamily::var_index(p));
}
PyObject* iint_str(PyObject* self) {
  return PyUnicode_FromFormat("%lld", (long long)cast<IntFamily>(self)->payload);
}

using D = DoubleFamily;
using B = BoolFamily;
using I = IntFamily;

PyMethodDef kIDoubleMethods[] = {
    {"val", m_val<D>, METH_NOARGS, "val() -> float. The passive value this idouble holds right now."},
    {"value", m_val<D>, METH_NOARGS, "passive double value"},
    {"passive", m_val<D>, METH_NOARGS,
     "passive() -> float. The passive value, recorded as a CONSTANT from here on."},
    {"is_active", m_is_active<D>, METH_NOARGS,
     "is_active() -> bool. True if this value is connected to the tape -- i.e. it descends from "
     "an input, so a replay can change it."},
    {"var_index", m_var_index<D>, METH_NOARGS,
     "var_index() -> int. The raw tape slot behind this value."},
    {"mark_as_input", m_mark_double<CVORXNG_MarkAsInput, 0, false>, METH_NOARGS,
     "mark_as_input() -> Argument. Declare this value an INPUT of the recording and return its "
     "handle."},
    {"mark_as_input_no_diff", m_mark_double<CVORXNG_MarkAsInputNoDiff, 0, false>, METH_NOARGS,
     "mark_as_input_no_diff() -> Argument.\n\nAn input that a replay can set but that carries no "
     "adjoint."},
    {"mark_as_diff", m_mark_double<CVORXNG_MarkAsDiff, 0, false>, METH_NOARGS,
     "mark_as_diff() -> Argument.\n\nA fixed value whose adjoint a reverse replay accumulates."},
    {"mark_as_output", m_mark_double<CVORXNG_MarkAsOutput, 0, true>, METH_NOARGS,
     "mark_as_output() -> Result. Declare this value an OUTPUT of the recording and return its "
     "handle."},
    {"__copy__", m_copy<D>, METH_NOARGS, nullptr},
    {"__deepcopy__", m_deepcopy<D>, METH_VARARGS, nullptr},
    {"__reduce__", m_reduce<D>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kIBoolMethods[] = {
    {"val", m_val<B>, METH_NOARGS, "val() -> bool."},
    {"value", m_val<B>, METH_NOARGS, "value() -> bool. Alias of val()."},
    {"is_active", m_is_active<B>, METH_NOARGS, "is_active() -> bool."},
    {"var_index", m_var_index<B>, METH_NOARGS, "var_index() -> int. Raw tape slot. Diagnostic."},
    {"mark_as_input", m_mark<B, CVORXNG_BoolMarkAsInput, 0, false>, METH_NOARGS,
     "mark_as_input() -> Argument."},
    {"mark_as_output", m_mark<B, CVORXNG_BoolMarkAsOutput, 3, true>, METH_NOARGS,
     "mark_as_output() -> Result."},
    {"__copy__", m_copy<B>, METH_NOARGS, nullptr},
    {"__deepcopy__", m_deepcopy<B>, METH_VARARGS, nullptr},
    {"__reduce__", m_reduce<B>, METH_NOARGS, nullptr},
    {"__format__", m_format<B>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyMethodDef kIIntMethods[] = {
    {"val", m_val<I>, METH_NOARGS, "val() -> int."},
    {"value", m_val<I>, METH_NOARGS, "value() -> int. Alias of val()."},
    {"is_active", m_is_active<I>, METH_NOARGS, "is_active() -> bool."},
    {"var_index", m_var_index<I>, METH_NOARGS, "var_index() -> int. Raw tape slot. Diagnostic."},
    {"mark_as_input", m_mark<I, CVORXNG_iIntMarkAsInput, 0, false>, METH_NOARGS,
     "mark_as_input() -> Argument."},
    {"mark_as_output", m_mark<I, CVORXNG_iIntMarkAsOutput, 2, true>, METH_NOARGS,
     "mark_as_output() -> Result."},
    {"__copy__", m_copy<I>, METH_NOARGS, nullptr},
    {"__deepcopy__", m_deepcopy<I>, METH_VARARGS, nullptr},
    {"__reduce__", m_reduce<I>, METH_NOARGS, nullptr},
    {"__format__", m_format<I>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

const char kIDoubleDoc[] =
    "idouble(value=0.0) -- an ACTIVE floating-point number.\n\n"
    "While a recording is open, arithmetic on an idouble that descends from an input is "
    "recorded; the result is an idouble only while it is on the tape, a plain float otherwise.";
const char kIBoolDoc[] =
    "ibool(value=False) -- an ACTIVE boolean, the result of comparing active values.";
const char kIIntDoc[] = "iint(value=0) -- an ACTIVE integer.";

constexpr unsigned kScalarFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;

PyType_Slot kIBoolSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc<B>)},
                             {Py_tp_new, reinterpret_cast<void*>(ibool_new)},
                             {Py_tp_repr, reinterpret_cast<void*>(ibool_repr)},
                             {Py_tp_str, reinterpret_cast<void*>(ibool_str)},
                             {Py_tp_methods, kIBoolMethods},
                             {Py_tp_doc, const_cast<char*>(kIBoolDoc)},
                             {0, nullptr}};
PyType_Slot kIIntSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc<I>)},
                            {Py_tp_new, reinterpret_cast<void*>(iint_new)},
                            {Py_tp_repr, reinterpret_cast<void*>(iint_repr)},
                            {Py_tp_str, reinterpret_cast<void*>(iint_str)},
                            {Py_tp_methods, kIIntMethods},
                            {Py_tp_doc, const_cast<char*>(kIIntDoc)},
                            {0, nullptr}};

}  // namespace

PyType_Spec* idouble_spec() {
  static std::vector<PyType_Slot> slots;
  static std::vector<PyMethodDef> methods;
  if (slots.empty()) {
    for (PyMethodDef* m = kIDoubleMethods; m->ml_name; ++m) methods.push_back(*m);
    for (PyMethodDef* m = kIDoubleMathMethods; m->ml_name; ++m) methods.push_back(*m);
    methods.push_back({nullptr, nullptr, 0, nullptr});
    slots = {{Py_tp_dealloc, reinterpret_cast<void*>(dealloc<D>)},
             {Py_tp_new, reinterpret_cast<void*>(idouble_new)},
             {Py_tp_repr, reinterpret_cast<void*>(idouble_repr)},
             {Py_tp_str, reinterpret_cast<void*>(idouble_str)},
             {Py_tp_methods, methods.data()},
             {Py_tp_getset, kIDoubleGetSet},
             {Py_tp_doc, const_cast<char*>(kIDoubleDoc)}};
    for (PyType_Slot* s = kIDoubleNumberSlots; s->slot; ++s) slots.push_back(*s);
    slots.push_back({0, nullptr});
  }
  static PyType_Spec spec = {"_vorx_ng.idouble", sizeof(IDoubleObject), 0, kScalarFlags,
                             slots.data()};
  return &spec;
}
// The slots of a type: its own, then those of its number protocol.
static std::vector<PyType_Slot> joined_slots(const PyType_Slot* own, const PyType_Slot* number) {
  std::vector<PyType_Slot> slots;
  for (const PyType_Slot* s = own; s->slot; ++s) slots.push_back(*s);
  for (const PyType_Slot* s = number; s->slot; ++s) slots.push_back(*s);
  slots.push_back({0, nullptr});
  return slots;
}

PyType_Spec* ibool_spec() {
  static std::vector<PyType_Slot> slots = joined_slots(kIBoolSlots, kIBoolNumberSlots);
  static PyType_Spec spec = {"_vorx_ng.ibool", sizeof(IBoolObject), 0, kScalarFlags,
                             slots.data()};
  return &spec;
}
PyType_Spec* iint_spec() {
  static std::vector<PyMethodDef> methods;
  static std::vector<PyType_Slot> slots;
  if (slots.empty()) {
    for (PyMethodDef* m = kIIntMethods; m->ml_name; ++m) methods.push_back(*m);
    for (PyMethodDef* m = kIIntRoundingMethods; m->ml_name; ++m) methods.push_back(*m);
    methods.push_back({nullptr, nullptr, 0, nullptr});
    slots = joined_slots(kIIntSlots, kIIntNumberSlots);
    for (PyType_Slot& s : slots)
      if (s.slot == Py_tp_methods) s.pfunc = methods.data();
  }
  static PyType_Spec spec = {"_vorx_ng.iint", sizeof(IIntObject), 0, kScalarFlags,
                             slots.data()};
  return &spec;
}

void reset_free_lists() {
  FreeList<D>::count = 0;
  FreeList<B>::count = 0;
  FreeList<I>::count = 0;
}
int32_t idouble_free_count() { return FreeList<D>::count; }

PyObject* idouble_from_slot(double* temp) { return from_slot<D>(temp); }
PyObject* ibool_from_slot(unsigned char* temp) { return from_slot<B>(temp); }
PyObject* iint_from_slot(int64_t* temp) { return from_slot<I>(temp); }

PyObject* idouble_or_float_from_slot(double* temp) {
  if (!recording() || CVORXNG_Ctl_GetVarIdx(temp) == 0) return PyFloat_FromDouble(*temp);
  return from_slot<D>(temp);
}

PyObject* bool_result_object(BoolTemp& t) {
  if (recording() && CVORXNG_Ctl_BoolIsRandom(&t.v) == 1) return from_slot<B>(&t.v);
  return PyBool_FromLong(t.v != 0);
}

void collapse_idouble(const double* payload) {
  if (!recording() || CVORXNG_Ctl_GetVarIdx(payload) == 0) return;
  const char* file = nullptr;
  uint64_t line = 0;
  capture_caller_site(&file, &line);
  unsigned char out = 0;
  CVORXNG_iVarExtractPassive(payload, file, line, 0, 0, &out);
}

}  // namespace vorxpy
