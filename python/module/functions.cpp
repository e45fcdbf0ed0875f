// Functions: opens a recording on the calling thread, seals it into a tape
// it owns, and answers the tape's statistics, passive warnings, traced
// leaves and report. The replay side (workspaces) is built elsewhere.
#include <cstdio>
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
  PyObject_GC_UnTrack(self);
  kernel_blocks_release(self);
  delete as_functions(self)->functions;
  free_traced_context(as_functions(self)->traced_context);
  drop_thread_context_if_owned(self);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// What the kernel holds of Python objects: the callables of the
// external_function blocks it recorded, on whichever tape they are.
int functions_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return kernel_blocks_traverse(self, visit, arg);
}

int functions_clear(PyObject* self) {
  kernel_blocks_clear(self);
  return 0;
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
  kernel_recording_opened(self);
  as_functions(self)->compiled_kind = -1;
  as_functions(self)->recorded_here = 0;
  free_traced_context(as_functions(self)->traced_context);
  as_functions(self)->traced_context = nullptr;
  free_traced_context(thread_traced_context());
  set_thread_traced_context(nullptr, nullptr);
  if (trace) set_thread_traced_context(new_traced_context(), self);
  Py_RETURN_NONE;
}

PyObject* stop_recording(PyObject* self, PyObject*) {
  bool mine = thread_traced_context() && thread_traced_owner() == self;
  const bool stopped = guarded([&] { kernel(self).stopRecording(); });
  kernel_recording_closed(self);
  if (!stopped) {
    if (mine) drop_thread_context_if_owned(self);
    return nullptr;
  }
  as_functions(self)->recorded_here = kernel(self).tape() != nullptr;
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

PyObject* print_passive_extract_locations(PyObject* self, PyObject*) {
  const KernelState& k = kernel(self);
  uint64_t n = warning_count(k);
  for (uint64_t i = 0; i < n; ++i) {
    CVORXNG_PassiveWarning w{};
    if (!warning_at(&k, i, &w)) continue;
    std::printf("[vorx-ng] passive extract at %s:%llu:%llu  kind=%d  count=%llu\n",
                w.file ? w.file : "<unknown>", (unsigned long long)w.line,
                (unsigned long long)w.col, static_cast<int>(w.kind), (unsigned long long)w.count);
  }
  std::fflush(stdout);
  Py_RETURN_NONE;
}

// Forgets the records; the replayable tape itself is left alone.
PyObject* clear_passive_warnings(PyObject* self, PyObject*) {
  if (CVORXNG_Tape* tape = kernel(self).tape())
    CVORXNG_Ctl_ClearTapePassiveWarnings(tape);
  else
    CVORXNG_Ctl_ClearPassiveWarnings();
  Py_RETURN_NONE;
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
  as_functions(self)->recorded_here = 0;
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

// Every method of the Functions type, in one table. Methods whose subject
// lives elsewhere (reports, switch rows, block-tree queries) are defined
// beside it and declared in module.h.
PyMethodDef kFunctionsMethods[] = {
    {"create_workspace", VX_KW(create_workspace), METH_VARARGS | METH_KEYWORDS,
     "create_workspace(kind=None) -> Workspace. Allocate the value/adjoint storage for one "
     "replay. ONE PER THREAD -- a Workspace is not thread-safe, and sharing one across threads "
     "is the usual cause of nondeterministic replay results. Without a sealed tape (before "
     "stop_recording(), or never recorded) it raises RuntimeError."},
    {"compile", VX_KW(compile_method), METH_VARARGS | METH_KEYWORDS,
     "compile(backend=None) -> {'forward_kernels': int, 'reverse_kernels': int, 'backend': str, "
     "'unavailable': str | None}\n\nCompiles and installs kernels for every segment of the "
     "sealed tape with one backend; a backend that cannot install, or a compile that runs "
     "out of memory, leaves the interpreter in place (identical results) and says why in "
     "'unavailable' and one "
     "BackendUnavailableWarning. Without a sealed tape (before stop_recording(), or never "
     "recorded) it raises RuntimeError."},
    {"save_tape", save_tape, METH_NOARGS,
     "serialize the recorded tape to bytes (vorx-ng stream serializer)"},
    {"load_tape", load_tape, METH_O, "adopt a tape from bytes produced by save_tape"},
    {"get_error_checks_num", get_error_checks_num, METH_NOARGS,
     "get_error_checks_num() -> int. The number of recorded error checks."},
    {"last_forward_used_compiled", last_forward_used_compiled, METH_NOARGS,
     "last_forward_used_compiled() -> bool. Whether the last forward replay ran compiled code."},
    {"last_reverse_used_compiled", last_reverse_used_compiled, METH_NOARGS,
     "last_reverse_used_compiled() -> bool. Whether the last reverse replay ran compiled code."},
    {"start_recording", VX_KW(start_recording), METH_VARARGS | METH_KEYWORDS,
     "start_recording(trace=False, trace_inputs_as_random=False, register_switches=None) -> "
     "None\n\nOpen a recording on the calling thread."},
    {"stop_recording", stop_recording, METH_NOARGS,
     "stop_recording() -> None. Close the recording.\n\nThe sealed tape is kept by this object."},
    {"num_passive_warnings", num_passive_warnings, METH_NOARGS,
     "num_passive_warnings() -> int. The number of active-to-passive conversion sites."},
    {"passive_warnings", passive_warnings, METH_NOARGS,
     "passive_warnings() -> list. One dict per active-to-passive conversion site."},
    {"print_passive_extract_locations", print_passive_extract_locations, METH_NOARGS,
     "print_passive_extract_locations() -> None. One line per active-to-passive conversion "
     "site, written to the process stdout (C level)."},
    {"clear_passive_warnings", clear_passive_warnings, METH_NOARGS,
     "clear_passive_warnings() -> None. Forget the conversion sites: the sealed tape's record, "
     "or the calling thread's live list before stop_recording(). The replayable tape is not "
     "changed."},
    {"traced_leaves", traced_leaves, METH_NOARGS,
     "traced_leaves() -> list. The leaves a traced recording declared, with their sites."},
    {"recording_stats", recording_stats, METH_VARARGS,
     "recording_stats(label='PYTHON') -> str. Tape variables and error checks."},
    {"get_number_of_required_random_variables", required_random_variables, METH_NOARGS,
     "get_number_of_required_random_variables() -> int. Per-lane adjoint-carrying slots."},
    // Reports (report.cpp).
    {"trace_report", VX_KW(functions_trace_report), METH_VARARGS | METH_KEYWORDS,
     "trace_report(*, title=None, inputs=None, outputs=None, math=False, source=True) -> str\n\n"
     "The Markdown report of the sealed tape. inputs and outputs map handles (Argument, Result "
     "or their var_idx ints) to display names; math=True gives the model description instead "
     "of the per-entry listing; source=False never reads source files."},
    {"trace_toc", functions_trace_toc, METH_NOARGS,
     "trace_toc() -> str\n\nThe table of contents of the sealed tape: the per-function index, "
     "the tape map and the named sections, each with the entry range to pass to trace_range(). "
     "It grows with the number of functions, not with the tape."},
    {"trace_range", VX_KW(functions_trace_range), METH_VARARGS | METH_KEYWORDS,
     "trace_range(begin, end, *, title=None, inputs=None, outputs=None, math=False, source=True) "
     "-> str\n\nThe report of the half-open entry range [begin, end) (a pair out of order or "
     "out of bounds is clamped); the keywords are those of trace_report()."},
    // Switch registry rows (switches.cpp).
    {"cmp_switches", functions_cmp_switches, METH_NOARGS,
     "cmp_switches() -> list of CmpSwitch rows, one per registered switch of the sealed tape, "
     "in recording order.\n\n[] without a sealed tape or when the recording did not pass "
     "register_switches to start_recording(). Rows travel with saved tapes."},
    // Block-tree queries (block_tree.cpp).
    {"blocks", functions_blocks, METH_NOARGS,
     "blocks() -> list of dicts describing the ComputeBlock tree in depth-first PRE-ORDER (a "
     "node, then each child's subtree in record order). Keys: id, name, path, begin, end "
     "(half-open segment span), is_sequential, parent (None for the root), depth, "
     "supported_kinds (the raw kind mask, an int) and kinds (the same mask as the names "
     "print_blocks() shows: 'scalar', 'avx2', 'avx512', 'arm64', 'scalar-f32', ...). A workspace "
     "kind replays the tape only when every non-sequential block lists it.\n\n"
     "The root 'top' is opened with every recording; root_scalar() adds 'newton' blocks, "
     "least_squares() 'lm' blocks and external_function() client blocks. [] before "
     "stop_recording()."},
    {"find_block", functions_find_block, METH_O,
     "find_block(name) -> block id. EXACT name match, first depth-first pre-order hit; raises "
     "KeyError when no block has that name. Duplicate names are legal and matched silently in "
     "pre-order -- use find_blocks() to get every hit."},
    {"find_blocks", functions_find_blocks, METH_O,
     "find_blocks(name) -> [block id, ...]. EVERY exact-name match in depth-first pre-order; [] "
     "when none (or no sealed tape). Two root_scalar() calls record two 'newton' blocks -- this "
     "returns both; blocks() / block_by_path() tell them apart by path."},
    {"block_by_path", functions_block_by_path, METH_O,
     "block_by_path('top/pricer/newton[2]') -> block id; raises KeyError when the path resolves "
     "to no node. Inverse of the 'path' entry of blocks().\n\nA component 'name[k]' is the k-th "
     "child of that name (0-based, in record order); 'name' alone is 'name[0]'."},
    {"print_blocks", functions_print_blocks, METH_VARARGS,
     "print_blocks(root_id=0) -> None. Text dump of the block tree to the process stdout (C "
     "level), one line per node, sequential gaps shown as '(inline [a..b))'.\n\nPrints "
     "'(no block tree)' before stop_recording() or for an id that names no block."},
    {"block_state", functions_block_state, METH_VARARGS,
     "block_state(workspace, block_id) -> dict[str, list[float]].\n\nThe state the block "
     "reported after the last forward() on workspace, which this Functions must have made. A "
     "Newton block reports iterations, solution, dy_dx_at_solution, accuracy, iters_per_lane and "
     "converged, a Brent block the same but converged; a Levenberg-Marquardt block iterations, "
     "solution, jacobian, cost, nfev, njev, status and their *_per_lane forms. {} for a block "
     "that has not run on that workspace, a sequential block, or a block that reports no state. "
     "ValueError for a block id that names no block."},
    {"block_states", functions_block_states, METH_O,
     "block_states(workspace) -> {path: block_state}. block_state() for EVERY non-sequential "
     "block, keyed by its unique path ('top/newton[0]', 'top/newton[1]', ...), in pre-order. A "
     "block that has not run on that workspace yet maps to {}. Same workspace/tape guards as "
     "block_state()."},
    {nullptr, nullptr, 0, nullptr}};

PyType_Slot kFunctionsSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(functions_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(functions_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(functions_clear)},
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

bool has_tape(PyObject* self, const char* method) {
  if (functions_kernel(self)->tape()) return true;
  PyErr_Format(PyExc_RuntimeError, "%s: this Functions has no sealed tape (stop_recording() first)",
               method);
  return false;
}

PyMethodDef kFunctionsModuleMethods[] = {{"_tape_stats", tape_stats, METH_O, nullptr},
                                         {nullptr, nullptr, 0, nullptr}};

PyType_Spec* functions_spec() {
  static PyType_Spec spec = {"_vorx_ng.Functions", sizeof(FunctionsObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, kFunctionsSlots};
  return &spec;
}

}  // namespace vorxpy
