// Error checks from Python: the VORXErrorCheck type, the registration of
// one check or of one check per element of an array of conditions with
// their message arguments, and named contexts around checks.
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "module.h"

namespace vorxpy {
namespace {

// The core stores a check's item count in one byte.
constexpr size_t kMaxMessageItems = 255;

struct ErrorCheckObject {
  PyObject_HEAD
  unsigned char* condition;  // heap byte: its address carries the binding
  const char* file;          // interned
  int32_t line;
  uint64_t context;
};

// The site handed to the core, followed by the check's context value
// (which the core does not read).
#pragma pack(push, 1)
struct CheckRecord {
  CVORXNG_ErrorCheckSite site;
  uint64_t context;
};
#pragma pack(pop)
static_assert(sizeof(CheckRecord) == 27, "a check record is 27 packed bytes");

PyTypeObject* g_error_check_type = nullptr;

// What one registration collects: the items and what they point at. The
// deques keep their elements in place while more are added; the core copies
// texts and resolves double addresses during the call.
struct Request {
  std::vector<CVORXNG_ErrorCheckItem> items;
  std::deque<std::string> texts;
  std::deque<double> doubles;
  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (recording())
      for (double& d : doubles) CVORXNG_VarDestructor(&d);
  }
  void add(uint8_t type, uint64_t payload) { items.push_back(CVORXNG_ErrorCheckItem{type, payload}); }
  void add_text(std::string text) {
    texts.push_back(std::move(text));
    add(CVORXNG_ErrItem_TextCopy, reinterpret_cast<uint64_t>(texts.back().c_str()));
  }
};

// One message item for one argument; false with the error set.
bool capture_arg(PyObject* a, Request& req) {
  if (is_idouble(a)) {
    const double* p = &reinterpret_cast<IDoubleObject*>(a)->payload;
    req.doubles.push_back(*p);
    double* copy = &req.doubles.back();
    if (recording()) CVORXNG_Assign(p, copy, 0);
    req.add(CVORXNG_ErrItem_VarAddr, reinterpret_cast<uint64_t>(copy));
    return true;
  }
  if (PyFloat_Check(a)) {
    double v = PyFloat_AsDouble(a);
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    req.add(CVORXNG_ErrItem_Double, bits);
    return true;
  }
  if (PyLong_Check(a)) {
    long long v = PyLong_AsLongLong(a);
    if (v == -1 && PyErr_Occurred()) return false;
    req.add(CVORXNG_ErrItem_Int, static_cast<uint64_t>(v));
    return true;
  }
  PyObject* s = PyObject_Str(a);
  if (!s) return false;
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(s, &n);
  if (text) req.add_text(std::string(text, static_cast<size_t>(n)));
  Py_DECREF(s);
  return text != nullptr;
}

// Runs fn (false: a Python error is set); a failed allocation becomes
// MemoryError.
template <class Fn>
bool out_of_memory_guard(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
}

bool too_many_items(size_t count) {
  if (count <= kMaxMessageItems) return false;
  PyErr_Format(PyExc_ValueError,
               "an error check takes at most %d message items (index prefix included), got %zu",
               static_cast<int>(kMaxMessageItems), count);
  return true;
}

// Registers one check on the condition byte: a stack copy shares its
// binding for the call.
void register_check(const unsigned char* condition, const char* file, long line,
                    uint64_t context, Request& req) {
  BoolTemp c(*condition);
  if (recording()) CVORXNG_BoolAssign(condition, &c.v, 0);
  CheckRecord record{};
  record.site.reserved = 0;
  record.site.condition = &c.v;
  record.site.file = file;
  record.site.line = static_cast<uint16_t>(static_cast<unsigned long>(line) & 0xFFFFu);
  record.context = context;
  CVORXNG_RegisterErrorCheck(&record.site, static_cast<uint32_t>(req.items.size()),
                             req.items.empty() ? nullptr : req.items.data());
}

// ---------------------------------------------------------- VORXErrorCheck
PyObject* error_check_new(PyTypeObject* type, PyObject* args, PyObject*) {
  PyObject* cond;
  const char* file;
  int line;
  unsigned long long context = 0;
  if (!PyArg_ParseTuple(args, "Osi|K:VORXErrorCheck", &cond, &file, &line, &context))
    return nullptr;
  BoolTemp c(0);
  if (!as_condition_byte(cond, &c.v)) return nullptr;
  PyObject* self = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc))(type, 0);
  if (!self) return nullptr;
  ErrorCheckObject* e = reinterpret_cast<ErrorCheckObject*>(self);
  e->condition = static_cast<unsigned char*>(PyMem_Malloc(1));
  if (!e->condition) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  *e->condition = c.v;
  if (recording()) CVORXNG_BoolAssign(&c.v, e->condition, 1);
  e->file = intern_text(file);
  e->line = line;
  e->context = context;
  return self;
}

void error_check_dealloc(PyObject* self) {
  ErrorCheckObject* e = reinterpret_cast<ErrorCheckObject*>(self);
  if (e->condition) {
    if (recording()) CVORXNG_BoolDestructor(e->condition);
    PyMem_Free(e->condition);
  }
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// ------------------------------------------------------- module functions
PyObject* register_error_with_args(PyObject*, PyObject* args) {
  Py_ssize_t n = PyTuple_Size(args);
  if (n < 1) {
    PyErr_SetString(PyExc_TypeError, "register_error_with_args(check, *args)");
    return nullptr;
  }
  PyObject* check = PyTuple_GetItem(args, 0);
  if (Py_TYPE(check) != g_error_check_type) {
    PyErr_SetString(PyExc_TypeError, "expected an VORXErrorCheck");
    return nullptr;
  }
  if (!CVORXNG_Ctl_IsRecording()) Py_RETURN_NONE;
  if (too_many_items(static_cast<size_t>(n - 1))) return nullptr;
  ErrorCheckObject* e = reinterpret_cast<ErrorCheckObject*>(check);
  bool ok = out_of_memory_guard([&] {
    Request req;
    for (Py_ssize_t i = 1; i < n; ++i)
      if (!capture_arg(PyTuple_GetItem(args, i), req)) return false;
    register_check(e->condition, e->file, e->line, e->context, req);
    return true;
  });
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

// "[i, j]: " for element t over shape, the last dimension varying fastest.
std::string index_prefix(Py_ssize_t t, const std::vector<long>& shape) {
  std::vector<long> index(shape.size());
  long v = static_cast<long>(t);
  for (size_t k = shape.size(); k-- > 0;) {
    long d = shape[k];
    if (d == 0) {
      index[k] = v;
      v = 0;
    } else if (d == -1) {
      index[k] = 0;
      v = -v;
    } else {
      index[k] = v % d;
      v = v / d;
    }
  }
  std::string s = "[";
  for (size_t k = 0; k < index.size(); ++k) {
    if (k) s += ", ";
    s += std::to_string(index[k]);
  }
  return s + "]: ";
}

PyObject* register_error_array_with_args(PyObject*, PyObject* args) {
  Py_ssize_t n_args = PyTuple_Size(args);
  if (n_args < 4) {
    PyErr_SetString(PyExc_TypeError,
                    "register_error_array_with_args(conds, shape, file, line, *args)");
    return nullptr;
  }
  if (!CVORXNG_Ctl_IsRecording()) Py_RETURN_NONE;
  PyObject* file_obj = PyTuple_GetItem(args, 2);
  const char* file_text = PyUnicode_AsUTF8AndSize(file_obj, nullptr);
  if (!file_text) return nullptr;
  const char* file = intern_text(file_text);
  long line = PyLong_AsLong(PyTuple_GetItem(args, 3));
  if (line == -1 && PyErr_Occurred()) return nullptr;
  PyObject* conds = PySequence_List(PyTuple_GetItem(args, 0));
  if (!conds) return nullptr;
  Py_ssize_t n = PyList_Size(conds);
  std::vector<long> shape;
  PyObject* shape_list = PySequence_List(PyTuple_GetItem(args, 1));
  bool ok = shape_list != nullptr;
  for (Py_ssize_t k = 0; ok && k < PyList_Size(shape_list); ++k) {
    long d = PyLong_AsLong(PyList_GetItem(shape_list, k));
    if (d == -1 && PyErr_Occurred())
      ok = false;
    else
      shape.push_back(d);
  }
  Py_XDECREF(shape_list);
  // Every list argument gives one element per condition: check them all
  // before the first check is registered.
  if (ok && n > 0) ok = !too_many_items(static_cast<size_t>(n_args - 4) + 1);
  for (Py_ssize_t i = 4; ok && i < n_args; ++i) {
    PyObject* a = PyTuple_GetItem(args, i);
    if (PyList_Check(a) && PyList_Size(a) < n) {
      PyErr_Format(PyExc_IndexError,
                   "register_error_array_with_args: message argument %zd is a list of %zd "
                   "elements, shorter than the %zd conditions",
                   i - 4, PyList_Size(a), n);
      ok = false;
    }
  }
  for (Py_ssize_t t = 0; ok && t < n; ++t) {
    BoolTemp c(0);
    if (!as_condition_byte(PyList_GetItem(conds, t), &c.v)) {
      ok = false;
      break;
    }
    ok = out_of_memory_guard([&] {
      Request req;
      req.add_text(index_prefix(t, shape));
      for (Py_ssize_t i = 4; i < n_args; ++i) {
        PyObject* a = PyTuple_GetItem(args, i);
        if (!capture_arg(PyList_Check(a) ? PyList_GetItem(a, t) : a, req)) return false;
      }
      register_check(&c.v, file, line, 0, req);
      return true;
    });
  }
  Py_DECREF(conds);
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

PyObject* context_begin(PyObject*, PyObject* name) {
  const char* text = PyUnicode_AsUTF8AndSize(name, nullptr);
  if (!text) return nullptr;
  if (!CVORXNG_Ctl_IsRecording()) return PyLong_FromLong(0);
  std::string copy(text);
  CVORXNG_ErrorCheckItem item{CVORXNG_ErrItem_TextCopy, reinterpret_cast<uint64_t>(copy.c_str())};
  return PyLong_FromUnsignedLongLong(CVORXNG_RegisterErrorCheckContextBegin(1, &item));
}

PyObject* context_end(PyObject*, PyObject* id) {
  unsigned long long v = PyLong_AsUnsignedLongLong(id);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  if (CVORXNG_Ctl_IsRecording()) CVORXNG_RegisterErrorCheckContextEnd(v);
  Py_RETURN_NONE;
}

const char kErrorCheckDoc[] =
    "VORXErrorCheck -- one validity check recorded on the tape.\n\n"
    "VORXErrorCheck(condition, file, line, context=0). Registered with "
    "register_error_with_args(check, *message), the check is evaluated again on every "
    "replay, in every lane; the lanes where the condition fails surface through "
    "Workspace.errors(), Workspace.is_any_error() and the package's error buffer.";

PyType_Slot kErrorCheckSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(error_check_dealloc)},
                                  {Py_tp_new, reinterpret_cast<void*>(error_check_new)},
                                  {Py_tp_doc, const_cast<char*>(kErrorCheckDoc)},
                                  {0, nullptr}};
PyType_Spec kErrorCheckSpec = {"_vorx_ng.VORXErrorCheck", sizeof(ErrorCheckObject), 0,
                               Py_TPFLAGS_DEFAULT, kErrorCheckSlots};

PyMethodDef kErrorCheckMethods[] = {
    {"register_error_with_args", register_error_with_args, METH_VARARGS, nullptr},
    {"register_error_array_with_args", register_error_array_with_args, METH_VARARGS, nullptr},
    {"_context_begin", context_begin, METH_O, nullptr},
    {"_context_end", context_end, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int add_error_checks(PyObject* module) {
  if (module_add_type(module, &kErrorCheckSpec, &g_error_check_type, nullptr, nullptr) < 0)
    return -1;
  return PyModule_AddFunctions(module, kErrorCheckMethods);
}

}  // namespace vorxpy
