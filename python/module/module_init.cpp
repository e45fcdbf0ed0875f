// Module start-up of _vorx_ng: the main unit's recording flag, the module
// object with its types, constants, warning and exception classes, the math
// submodule, the cached builtins and NumPy, and the module functions
// is_recording, recording_passive_warnings, clear_recording_passive_warnings
// and version.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module.h"

namespace vorxpy {

unsigned char g_recording_flag = 0;

namespace {
void unregister_flag() { CVORXNG_Ctl_UnregisterRecordingFlag(&g_recording_flag); }

// Runs at load, before any Python code: registers the flag (the core sets it
// to the current state) and empties the free lists.
struct UnitInit {
  UnitInit() {
    CVORXNG_Ctl_RegisterRecordingFlag(&g_recording_flag);
    std::atexit(unregister_flag);
    reset_free_lists();
  }
} g_unit_init;
}  // namespace

const char* const kBankNames[16] = {"c", "r", "d",  "rd", "C", "R", "D",  "RD",
                                    "b", "br", "i", "ir", "B", "BR", "I", "IR"};

PyObject* g_module = nullptr;
PyTypeObject* g_idouble_type = nullptr;
PyTypeObject* g_ibool_type = nullptr;
PyTypeObject* g_iint_type = nullptr;
PyTypeObject* g_argument_type = nullptr;
PyTypeObject* g_result_type = nullptr;
PyTypeObject* g_functions_type = nullptr;
PyTypeObject* g_workspace_type = nullptr;
allocfunc g_idouble_alloc = nullptr, g_ibool_alloc = nullptr, g_iint_alloc = nullptr,
          g_argument_alloc = nullptr, g_result_alloc = nullptr;
freefunc g_idouble_free = nullptr, g_ibool_free = nullptr, g_iint_free = nullptr,
         g_argument_free = nullptr, g_result_free = nullptr;
PyObject* g_backend_unavailable_warning = nullptr;
PyObject* g_unseeded_reverse_warning = nullptr;
PyObject* g_compute_block_error = nullptr;
PyObject* g_builtins_min = nullptr;
PyObject* g_builtins_max = nullptr;
PyObject* g_numpy = nullptr;

int bounded_format(char* buffer, size_t size, const char* fmt, ...) {
  if (size == 0) return 0;
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, size, fmt, args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  return n;
}

namespace {

const char* const kPassiveKindNames[7] = {"IDOUBLE2INT",    "IDOUBLE2UINT",
                                          "IDOUBLE2BOOL",   "IDOUBLE2DOUBLE",
                                          "IDOUBLE_PTR2DOUBLE_PTR", "IBOOL2BOOL",
                                          "STALE_NGG_HANDLE"};

PyObject* is_recording(PyObject*, PyObject*) {
  return PyBool_FromLong(CVORXNG_Ctl_IsRecording() != 0);
}

PyObject* recording_passive_warnings(PyObject*, PyObject*);

PyObject* clear_recording_passive_warnings(PyObject*, PyObject*) {
  CVORXNG_Ctl_ClearPassiveWarnings();
  Py_RETURN_NONE;
}

PyObject* version(PyObject*, PyObject*) {
  char text[128];
  const char* core = CVORXNG_Ctl_Version();
  bounded_format(text, sizeof text, "vorx-ng abi3 C-API binding, C API v%s", core ? core : "");
  return PyUnicode_FromString(text);
}

PyMethodDef kModuleMethods[] = {
    {"is_recording", is_recording, METH_NOARGS,
     "is_recording() -> bool. True while a Functions.start_recording() is open.\n\n"
     "False on other threads and inside a passive() block."},
    {"recording_passive_warnings", recording_passive_warnings, METH_NOARGS,
     "recording_passive_warnings() -> list. The active-to-passive conversions of the\n"
     "calling thread's open recording, one dict per site."},
    {"clear_recording_passive_warnings", clear_recording_passive_warnings, METH_NOARGS,
     "clear_recording_passive_warnings() -> None. Forget the conversions of the\n"
     "calling thread's open recording."},
    {"version", version, METH_NOARGS,
     "version() -> str. The binding's and the core library's version."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModuleDef = {PyModuleDef_HEAD_INIT,
                          "_vorx_ng",
                          "VORX-NG core binding \xe2\x80\x94 hand-written abi3 C-API "
                          "(idouble/ibool/iint)",
                          -1,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

PyModuleDef kMathDef = {PyModuleDef_HEAD_INIT, "_vorx_ng.math", "AD-aware math functions (vorx-ng)",
                        -1, kMathMethods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Creates a type from its spec, stores it, keeps its allocator and
// deallocator when asked, and adds it to the module.
int module_add_type(PyObject* module, PyType_Spec* spec, PyTypeObject** store, allocfunc* alloc,
                    freefunc* freef) {
  PyObject* type = PyType_FromSpec(spec);
  if (!type) return -1;
  *store = reinterpret_cast<PyTypeObject*>(type);
  if (alloc) {
    *alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(*store, Py_tp_alloc));
    *freef = reinterpret_cast<freefunc>(PyType_GetSlot(*store, Py_tp_free));
    if (!*alloc || !*freef) {
      PyErr_SetString(PyExc_SystemError, "type without tp_alloc or tp_free");
      Py_DECREF(type);
      *store = nullptr;
      return -1;
    }
  }
  const char* dot = strrchr(spec->name, '.');
  // PyModule_AddObject steals the reference on success.
  if (PyModule_AddObject(module, dot ? dot + 1 : spec->name, type) < 0) {
    Py_DECREF(type);
    *store = nullptr;
    return -1;
  }
  Py_INCREF(type);  // the static's own reference
  return 0;
}

namespace {

int add_exception(PyObject* module, const char* attr, const char* qualified, PyObject* base,
                  const char* doc, PyObject** store) {
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified, doc, base, nullptr);
  if (!cls) return -1;
  *store = cls;
  Py_INCREF(cls);
  if (PyModule_AddObject(module, attr, cls) < 0) {
    Py_DECREF(cls);
    Py_CLEAR(*store);
    return -1;
  }
  return 0;
}

const char kComputeBlockErrorDoc[] =
    "A compute block (a solver, typically) failed to converge during evaluate(), so the value "
    "returned for at least one scenario is not a solution of the problem posed.\n\n"
    "Attributes: first_scenario (the lowest failing batch index), scenarios (how many "
    "scenarios failed), values and derivs (the batch as computed).";

PyObject* init_module() {
  PyObject* m = PyModule_Create2(&kModuleDef, 3);
  if (!m) return nullptr;
  g_module = m;
  if (module_add_type(m, idouble_spec(), &g_idouble_type, &g_idouble_alloc, &g_idouble_free) < 0 ||
      module_add_type(m, ibool_spec(), &g_ibool_type, &g_ibool_alloc, &g_ibool_free) < 0 ||
      module_add_type(m, iint_spec(), &g_iint_type, &g_iint_alloc, &g_iint_free) < 0 ||
      module_add_type(m, argument_spec(), &g_argument_type, &g_argument_alloc,
                      &g_argument_free) < 0 ||
      module_add_type(m, result_spec(), &g_result_type, &g_result_alloc, &g_result_free) < 0 ||
      module_add_type(m, functions_spec(), &g_functions_type, nullptr, nullptr) < 0 ||
      module_add_type(m, workspace_spec(), &g_workspace_type, nullptr, nullptr) < 0 ||
      module_add_type(m, cmp_switch_spec(), &g_cmp_switch_type, nullptr, nullptr) < 0 ||
      register_array_types(m) < 0)
    return nullptr;
  // Kernel: the same class under its second name.
  Py_INCREF(reinterpret_cast<PyObject*>(g_functions_type));
  if (PyModule_AddObject(m, "Kernel", reinterpret_cast<PyObject*>(g_functions_type)) < 0) {
    Py_DECREF(reinterpret_cast<PyObject*>(g_functions_type));
    return nullptr;
  }

  if (PyModule_AddIntConstant(m, "SWITCH_JUMP", 1) < 0 ||
      PyModule_AddIntConstant(m, "SWITCH_KINK", 2) < 0)
    return nullptr;

  PyObject* kinds = PyDict_New();
  if (!kinds) return nullptr;
  for (int code = 0; code < 7; ++code) {
    PyObject* v = PyLong_FromLong(code);
    if (!v || PyDict_SetItemString(kinds, kPassiveKindNames[code], v) < 0) {
      Py_XDECREF(v);
      Py_DECREF(kinds);
      return nullptr;
    }
    Py_DECREF(v);
  }
  if (PyModule_AddObject(m, "PASSIVE_WARNING_KINDS", kinds) < 0) {
    Py_DECREF(kinds);
    return nullptr;
  }

  if (add_exception(m, "BackendUnavailableWarning", "_vorx_ng.BackendUnavailableWarning",
                    PyExc_RuntimeWarning, nullptr, &g_backend_unavailable_warning) < 0 ||
      add_exception(m, "UnseededReverseWarning", "_vorx_ng.UnseededReverseWarning",
                    PyExc_RuntimeWarning, nullptr, &g_unseeded_reverse_warning) < 0 ||
      add_exception(m, "ComputeBlockError", "_vorx_ng.ComputeBlockError", PyExc_RuntimeError,
                    kComputeBlockErrorDoc, &g_compute_block_error) < 0)
    return nullptr;

  if (PyModule_AddFunctions(m, kTraceScopeMethods) < 0 ||
      PyModule_AddFunctions(m, kModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kFunctionsModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kEvaluateModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kCompileModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kLogicModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kRootScalarModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kBlockModuleMethods) < 0 ||
      PyModule_AddFunctions(m, kLeastSquaresModuleMethods) < 0 || add_control_flow(m) < 0 ||
      add_error_checks(m) < 0 || register_replay_exit_hook(m) < 0)
    return nullptr;

  PyObject* math = PyModule_Create2(&kMathDef, 3);
  if (!math) return nullptr;
  if (PyModule_AddObject(m, "math", math) < 0) {
    Py_DECREF(math);
    return nullptr;
  }

  PyObject* builtins = PyImport_ImportModule("builtins");
  if (!builtins) return nullptr;
  g_builtins_min = PyObject_GetAttrString(builtins, "min");
  g_builtins_max = g_builtins_min ? PyObject_GetAttrString(builtins, "max") : nullptr;
  Py_DECREF(builtins);
  if (!g_builtins_min || !g_builtins_max) {
    Py_CLEAR(g_builtins_min);
    Py_CLEAR(g_builtins_max);
    return nullptr;
  }

  g_numpy = PyImport_ImportModule("numpy");
  if (!g_numpy) PyErr_Clear();
  if (add_capsule(m) < 0) return nullptr;
  return m;
}

PyObject* passive_warning_row(const CVORXNG_PassiveWarning& w) {
  const char* name = w.kind < 7 ? kPassiveKindNames[w.kind] : "UNKNOWN";
  return Py_BuildValue("{s:s,s:K,s:K,s:K,s:i,s:s}", "file", w.file ? w.file : "<unknown>", "line",
                       (unsigned long long)w.line, "col", (unsigned long long)w.col, "count",
                       (unsigned long long)w.count, "kind", (int)w.kind, "kind_name", name);
}

bool live_warning(const void*, uint64_t i, CVORXNG_PassiveWarning* out) {
  return CVORXNG_Ctl_GetPassiveWarning(i, out) != 0;
}

PyObject* recording_passive_warnings(PyObject*, PyObject*) {
  return passive_warning_rows(nullptr, CVORXNG_Ctl_GetPassiveWarningsCount(), live_warning);
}

}  // namespace

bool append_new(PyObject* list, PyObject* item) {
  if (!item) return false;
  int rc = PyList_Append(list, item);
  Py_DECREF(item);
  return rc == 0;
}

PyObject* passive_warning_rows(const void* source, uint64_t n, PassiveWarningGetter get) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (uint64_t i = 0; i < n; ++i) {
    CVORXNG_PassiveWarning w{};
    if (!get(source, i, &w)) continue;
    if (!append_new(list, passive_warning_row(w))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace vorxpy

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vorx_ng(void) {
  return vorxpy::init_module();
}
