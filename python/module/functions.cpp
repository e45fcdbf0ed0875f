// Functions: opens a recording on the calling thread, seals it into a tape
// it owns, and answers the tape's statistics, passive warnings, traced
// leaves and report. The replay side (workspaces) is built elsewhere.
#include <memory>
#include <string>
#include <vector>

#include "module.h"
#include "vorxNG/Solvers"

namespace vorxpy {
namespace {

using KernelState = vorxNG::VORXFunctions;


KernelState& kernel(PyObject* o) { return *functions_kernel(o); }

PyObject* functions_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* o = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc))(type, 0);
  if (!o) return nullptr;
  as_functions(o)->functions = new std::shared_ptr<KernelState>(std::make_shared<KernelState>());
  as_functions(o)->compiled_kind = -1;
  return o;
}

void drop_thread_context_if_owned(PyObject* self) {
  if (thread_traced_owner() == self) {
    free_traced_context(thread_traced_context());
    set_thread_traced_context(nullptr, nullptr);
  }
}

void functions_dealloc(PyObject* self) {
  delete as_functions(self)->functions;
  free_traced_context(as_functions(self)->traced_context);
  drop_thread_context_if_owned(self);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// register_switches: None/False 0, True 3, an int mask, "jump"/"kink", or an
// iterable of those.
bool switch_mask(PyObject* o, uint64_t* mask) {
  if (o == Py_None || o == Py_False) {
    *mask = 0;
    return true;
  }
  if (o == Py_True) {
    *mask = 3;
    return true;
  }
  if (PyLong_Check(o)) {
    unsigned long long v = PyLong_AsUnsignedLongLong(o);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      PyErr_SetString(PyExc_ValueError,
                      "register_switches mask is outside the switch-class bit range "
                      "(SWITCH_JUMP=1 | SWITCH_KINK=2, i.e. 0..3 today): negative and >= 2^64 "
                      "values are not masks");
      return false;
    }
    if (v > 3) {
      PyErr_Format(PyExc_ValueError,
                   "register_switches mask %llu has bits outside the two switch classes "
                   "SWITCH_JUMP (%d) | SWITCH_KINK (%d): any other bit (e.g. the reserved "
                   "CVORXNG_SWITCH_STEP = 4) is rejected by vorx-ng, never silently dropped "
                   "(vorxNG/apiNG, CVORXNG_Ctl_RecordingOptionLegal)",
                   v, 1, 2);
      return false;
    }
    *mask = v;
    return true;
  }
  if (PyUnicode_Check(o)) {
    if (PyUnicode_CompareWithASCIIString(o, "jump") == 0) {
      *mask = 1;
      return true;
    }
    if (PyUnicode_CompareWithASCIIString(o, "kink") == 0) {
      *mask = 2;
      return true;
    }
    PyErr_Format(PyExc_ValueError,
                 "register_switches: unknown switch-class name %R -- expected 'jump' or 'kink' "
                 "(or the SWITCH_JUMP / SWITCH_KINK int constants)",
                 o);
    return false;
  }
  PyObject* it = PyObject_GetIter(o);
  if (!it) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError,
                 "register_switches: expected None, a bool, an int mask, a switch-class name "
                 "('jump'/'kink'), or an iterable of those -- not %R",
                 reinterpret_cast<PyObject*>(Py_TYPE(o)));
    return false;
  }
  uint64_t all = 0;
  while (PyObject* item = PyIter_Next(it)) {
    uint64_t m = 0;
    bool ok = switch_mask(item, &m);
    Py_DECREF(item);
    if (!ok) {
      Py_DECREF(it);
      return false;
    }
    all |= m;
  }
  Py_DECREF(it);
  if (PyErr_Occurred()) return false;
  *mask = all;
  return true;
}

PyObject* start_recording(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"trace", "trace_inputs_as_random", "register_switches",
                                    nullptr};
  int trace = 0, inputs_random = 0;
  PyObject* switches = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$ppO:start_recording",
                                   const_cast<char**>(kKeywords), &trace, &inputs_random,
                                   &switches))
    return nullptr;
  if (inputs_random && !trace) {
    PyErr_SetString(PyExc_ValueError,
                    "start_recording(trace_inputs_as_random=True) requires trace=True: the "
                    "traced constructor hook is what mints the leaves this option makes Random, "
                    "so without tracing the option would be silently inert");
    return nullptr;
  }
  uint64_t mask = 0;
  if (!switch_mask(switches, &mask)) return nullptr;
  KernelState& k = kernel(self);
  if (!guarded([&] {
        k.setOption(CVORXNG_RecOpt_SourceTracing, trace);
        k.setOption(CVORXNG_RecOpt_DisableSlotRecycling, trace);
        k.setOption(CVORXNG_RecOpt_TraceInputsAsRandom, inputs_random);
        k.setOption(CVORXNG_RecOpt_RegisterSwitches, mask);
        k.startRecording();
      }))
    return nullptr;
  as_functions(self)->compiled_kind = -1;
  free_traced_context(as_functions(self)->traced_context);
  as_functions(self)->traced_context = nullptr;
  free_traced_context(thread_traced_context());
  set_thread_traced_context(nullptr, nullptr);
  if (trace) set_thread_traced_context(new_traced_context(), self);
  Py_RETURN_NONE;
}

PyObject* stop_recording(PyObject* self, PyObject*) {
  bool mine = thread_traced_context() && thread_traced_owner() == self;
  if (!guarded([&] { kernel(self).stopRecording(); })) {
    if (mine) drop_thread_context_if_owned(self);
    return nullptr;
  }
  if (mine) {
    free_traced_context(as_functions(self)->traced_context);
    as_functions(self)->traced_context = thread_traced_context();
    set_thread_traced_context(nullptr, nullptr);
  }
  Py_RETURN_NONE;
}

// Passive-warning records: the sealed tape's snapshot, else the thread's
// live list.
uint64_t warning_count(const KernelState& k) {
  return k.tape() ? CVORXNG_Ctl_GetTapePassiveWarningsCount(k.tape())
                : CVORXNG_Ctl_GetPassiveWarningsCount();
}
bool warning_at(const void* source, uint64_t i, CVORXNG_PassiveWarning* w) {
  const CVORXNG_Tape* tape = static_cast<const KernelState*>(source)->tape();
  return (tape ? CVORXNG_Ctl_GetTapePassiveWarning(tape, i, w)
               : CVORXNG_Ctl_GetPassiveWarning(i, w)) != 0;
}

PyObject* num_passive_warnings(PyObject* self, PyObject*) {
  return PyLong_FromUnsignedLongLong(warning_count(kernel(self)));
}

PyObject* passive_warnings(PyObject* self, PyObject*) {
  const KernelState& k = kernel(self);
  return passive_warning_rows(&k, warning_count(k), warning_at);
}

PyObject* traced_leaves(PyObject* self, PyObject*) {
  KernelState& k = kernel(self);
  PyObject* list = PyList_New(0);
  if (!list || !k.tape()) return list;
  for (uint64_t bank : {7ull, 6ull}) {
    uint64_t n = CVORXNG_Ctl_TapeMarkCount(k.tape(), bank);
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t v = bank | (i << 4);
      CVORXNG_SourceLocation site{};
      if (!CVORXNG_Ctl_TapeMarkDbgAt(k.tape(), v, &site)) continue;
      bool superseded = traced_context_superseded(as_functions(self)->traced_context, v);
      double value = 0.0;
      PyObject* val = CVORXNG_Ctl_TapeMarkValAt(k.tape(), v, &value) ? PyFloat_FromDouble(value)
                                                                   : (Py_INCREF(Py_None), Py_None);
      PyObject* arg = superseded ? (Py_INCREF(Py_None), Py_None) : argument_from_slot(v);
      if (!val || !arg) {
        Py_XDECREF(val);
        Py_XDECREF(arg);
        Py_DECREF(list);
        return nullptr;
      }
      PyObject* row = Py_BuildValue("{s:z,s:I,s:I,s:z,s:z,s:N,s:N,s:O,s:O}", "file", site.file,
                                    "line", site.line, "col", site.column, "function",
                                    site.function, "name", site.name, "value", val, "arg", arg,
                                    "random", bank == 7 ? Py_True : Py_False, "superseded",
                                    superseded ? Py_True : Py_False);
      if (!append_new(list, row)) {
        Py_DECREF(list);
        return nullptr;
      }
    }
  }
  return list;
}

PyObject* recording_stats(PyObject* self, PyObject* args) {
  const char* label = "PYTHON";
  if (!PyArg_ParseTuple(args, "|s:recording_stats", &label)) return nullptr;
  const KernelState& k = kernel(self);
  char text[256];
  bounded_format(text, sizeof text, "%s: tape vars=%llu, error checks=%llu", label,
                 (unsigned long long)(k.tape() ? CVORXNG_Ctl_TapeNumVars(k.tape()) : 0),
                 (unsigned long long)k.errorCheckCount());
  return PyUnicode_FromString(text);
}

PyObject* required_random_variables(PyObject* self, PyObject*) {
  const KernelState& k = kernel(self);
  return PyLong_FromUnsignedLongLong(k.tape() ? CVORXNG_Ctl_TapeBankCount(k.tape(), 7) : 0);
}

PyObject* save_tape(PyObject* self, PyObject*) {
  std::vector<uint8_t> bytes;
  if (!guarded([&] { bytes = kernel(self).saveTape(0); })) return nullptr;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* load_tape(PyObject* self, PyObject* arg) {
  char* data;
  Py_ssize_t n;
  if (!PyBytes_Check(arg)) {
    PyErr_Format(PyExc_TypeError, "load_tape() argument must be bytes, not %S",
                 reinterpret_cast<PyObject*>(Py_TYPE(arg)));
    return nullptr;
  }
  if (PyBytes_AsStringAndSize(arg, &data, &n) < 0) return nullptr;
  KernelState& k = kernel(self);
  if (k.ownsRecording()) {
    PyErr_SetString(PyExc_RuntimeError,
                    "load_tape: this kernel is recording; call stop_recording() first");
    return nullptr;
  }
  CVORXNG_Tape* tape = CVORXNG_Ctl_TapeLoadBytes(data, static_cast<uint64_t>(n));
  if (!tape) {
    CVORXNG_Ctl_ClearError();
    PyErr_SetString(PyExc_RuntimeError,
                    "vorxNG::VORXFunctions::loadTape: stream refused (bad magic / stream or IR "
                    "version mismatch / truncation / malformed section) - a version mismatch "
                    "prints the offending and expected versions on stderr");
    return nullptr;
  }
  if (!guarded([&] { k.loadTape(tape); })) return nullptr;
  free_traced_context(as_functions(self)->traced_context);
  as_functions(self)->traced_context = nullptr;
  as_functions(self)->compiled_kind = -1;
  Py_RETURN_NONE;
}

PyObject* get_error_checks_num(PyObject* self, PyObject*) {
  return PyLong_FromUnsignedLongLong(kernel(self).errorCheckCount());
}
PyObject* last_forward_used_compiled(PyObject* self, PyObject*) {
  return PyBool_FromLong(as_functions(self)->last_forward_used_compiled);
}
PyObject* last_reverse_used_compiled(PyObject* self, PyObject*) {
  return PyBool_FromLong(as_functions(self)->last_reverse_used_compiled);
}

PyMethodDef kFunctionsMethods[] = {
    {"create_workspace",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(create_workspace)),
     METH_VARARGS | METH_KEYWORDS,
     "create_workspace(kind=None) -> Workspace. Allocate the value/adjoint storage for one "
     "replay. ONE PER THREAD -- a Workspace is not thread-safe, and sharing one across threads "
     "is the usual cause of nondeterministic replay results."},
    {"compile", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compile_method)),
     METH_VARARGS | METH_KEYWORDS,
     "compile(backend=None) -> {'forward_kernels': int, 'reverse_kernels': int, 'backend': str, "
     "'unavailable': str | None}\n\nCompiles and installs kernels for every segment of the "
     "sealed tape with one backend; a backend that cannot install leaves the interpreter in "
     "place (identical results) and says why in 'unavailable' and one "
     "BackendUnavailableWarning."},
    {"save_tape", save_tape, METH_NOARGS,
     "serialize the recorded tape to bytes (vorx-ng stream serializer)"},
    {"load_tape", load_tape, METH_O, "adopt a tape from bytes produced by save_tape"},
    {"get_error_checks_num", get_error_checks_num, METH_NOARGS,
     "get_error_checks_num() -> int. The number of recorded error checks."},
    {"last_forward_used_compiled", last_forward_used_compiled, METH_NOARGS,
     "last_forward_used_compiled() -> bool. Whether the last forward replay ran compiled code."},
    {"last_reverse_used_compiled", last_reverse_used_compiled, METH_NOARGS,
     "last_reverse_used_compiled() -> bool. Whether the last reverse replay ran compiled code."},
    {"start_recording", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(start_recording)),
     METH_VARARGS | METH_KEYWORDS,
     "start_recording(trace=False, trace_inputs_as_random=False, register_switches=None) -> "
     "None\n\nOpen a recording on the calling thread."},
    {"stop_recording", stop_recording, METH_NOARGS,
     "stop_recording() -> None. Close the recording.\n\nThe sealed tape is kept by this object."},
    {"num_passive_warnings", num_passive_warnings, METH_NOARGS,
     "num_passive_warnings() -> int. The number of active-to-passive conversion sites."},
    {"passive_warnings", passive_warnings, METH_NOARGS,
     "passive_warnings() -> list. One dict per active-to-passive conversion site."},
    {"traced_leaves", traced_leaves, METH_NOARGS,
     "traced_leaves() -> list. The leaves a traced recording declared, with their sites."},
    {"recording_stats", recording_stats, METH_VARARGS,
     "recording_stats(label='PYTHON') -> str. Tape variables and error checks."},
    {"get_number_of_required_random_variables", required_random_variables, METH_NOARGS,
     "get_number_of_required_random_variables() -> int. Per-lane adjoint-carrying slots."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot kFunctionsSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(functions_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(functions_new)},
    {Py_tp_methods, kFunctionsMethods},
    {Py_tp_doc, const_cast<char*>("Functions() -- the recorder and the replay driver. Also "
                                  "spelled Kernel (same class, two names).")},
    {0, nullptr}};

PyObject* tape_stats(PyObject*, PyObject* arg) {
  if (Py_TYPE(arg) != g_functions_type) {
    PyErr_SetString(PyExc_TypeError, "_tape_stats: expected Functions");
    return nullptr;
  }
  const CVORXNG_Tape* tape = kernel(arg).tape();
  return Py_BuildValue("(KK)", (unsigned long long)(tape ? CVORXNG_Ctl_TapeBytes(tape) >> 4 : 0),
                       (unsigned long long)(tape ? CVORXNG_Ctl_TapeNumVars(tape) : 0));
}

}  // namespace

PyMethodDef kFunctionsModuleMethods[] = {{"_tape_stats", tape_stats, METH_O, nullptr},
                                         {nullptr, nullptr, 0, nullptr}};

// The Functions methods of this file followed by those of the other files
// that add to the type; built once, kept for the life of the process.
static PyMethodDef* functions_methods() {
  static PyMethodDef* all = [] {
    const PyMethodDef* const tables[] = {kFunctionsMethods, kReportMethods, kSwitchMethods,
                                         kBlockTreeMethods};
    size_t n = 0;
    for (const PyMethodDef* t : tables)
      for (const PyMethodDef* m = t; m->ml_name; ++m) ++n;
    auto* out = new PyMethodDef[n + 1];
    size_t i = 0;
    for (const PyMethodDef* t : tables)
      for (const PyMethodDef* m = t; m->ml_name; ++m) out[i++] = *m;
    out[i] = {nullptr, nullptr, 0, nullptr};
    return out;
  }();
  return all;
}

PyType_Spec* functions_spec() {
  for (PyType_Slot* s = kFunctionsSlots; s->slot; ++s)
    if (s->slot == Py_tp_methods) s->pfunc = functions_methods();
  static PyType_Spec spec = {"vorx._vorx_ngg.Functions", sizeof(FunctionsObject), 0,
                             Py_TPFLAGS_DEFAULT, kFunctionsSlots};
  return &spec;
}

}  // namespace vorxpy
