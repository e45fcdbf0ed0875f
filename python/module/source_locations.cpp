// Source locations of traced recordings: records built from the Python call
// stack and cached per recording, the per-thread trace scope, superseded
// leaves, and the interned texts (file names of passive-warning sites and of
// error checks).
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "module.h"

namespace vorxpy {

struct TracedRecordingContext {
  struct Entry {
    std::string file, function, op;
    CVORXNG_SourceLocation record{};
  };
  // A deque never moves its elements on push_back: the core keeps pointers
  // to the records and their texts until the recording stops.
  std::deque<Entry> entries;
  std::map<std::tuple<std::string, uint32_t, std::string>, const CVORXNG_SourceLocation*> index;
  std::set<uint64_t> superseded;
};

namespace {

struct TraceScope {
  std::string file, function;
  int32_t line = 0;
};

thread_local TracedRecordingContext* t_context = nullptr;
thread_local PyObject* t_owner = nullptr;  // the Functions object; not a reference
thread_local TraceScope* t_scope = nullptr;

// Interned file names: never removed, so their characters stay valid for the
// life of the process (the core keeps the pointers in passive warnings).
std::mutex& interned_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<std::string>& interned_names() {
  static std::set<std::string>* s = new std::set<std::string>;
  return *s;
}

// UTF-8 bytes of a str attribute of the code object; false on any failure.
bool code_text(PyObject* code, const char* attr, std::string* out) {
  PyObject* v = PyObject_GetAttrString(code, attr);
  if (!v) return false;
  Py_ssize_t n = 0;
  const char* s = PyUnicode_Check(v) ? PyUnicode_AsUTF8AndSize(v, &n) : nullptr;
  if (s) out->assign(s, static_cast<size_t>(n));
  Py_DECREF(v);
  return s != nullptr;
}

PyObject* trace_scope_active(PyObject*, PyObject*) {
  return PyBool_FromLong(t_context != nullptr && t_scope == nullptr);
}

PyObject* trace_scope_push(PyObject*, PyObject* args) {
  if (!t_context || t_scope) Py_RETURN_FALSE;
  const char* file = nullptr;
  const char* function = nullptr;
  int line = 0;
  if (!PyArg_ParseTuple(args, "sis", &file, &line, &function)) return nullptr;
  TraceScope* s = new TraceScope;
  s->file = file;
  s->function = function;
  s->line = line < 0 ? 0 : line;
  t_scope = s;
  Py_RETURN_TRUE;
}

PyObject* trace_scope_pop(PyObject*, PyObject*) {
  delete t_scope;
  t_scope = nullptr;
  Py_RETURN_NONE;
}

}  // namespace

PyMethodDef kTraceScopeMethods[] = {
    {"_trace_scope_active", trace_scope_active, METH_NOARGS, nullptr},
    {"_trace_scope_push", trace_scope_push, METH_VARARGS, nullptr},
    {"_trace_scope_pop", trace_scope_pop, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

TracedRecordingContext* thread_traced_context() { return t_context; }
PyObject* thread_traced_owner() { return t_owner; }
void set_thread_traced_context(TracedRecordingContext* ctx, PyObject* owner) {
  t_context = ctx;
  t_owner = owner;
}
TracedRecordingContext* new_traced_context() { return new TracedRecordingContext; }
void free_traced_context(TracedRecordingContext* ctx) { delete ctx; }
bool traced_context_superseded(const TracedRecordingContext* ctx, uint64_t var_idx) {
  return ctx && ctx->superseded.count(var_idx) != 0;
}

const CVORXNG_SourceLocation* capture_source_location(const char* op_name) {
  TracedRecordingContext* ctx = t_context;
  if (!ctx) return nullptr;
  std::string file, function;
  int line = 0;
  if (t_scope) {
    file = t_scope->file;
    function = t_scope->function;
    line = t_scope->line;
  } else {
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    if (!frame) return nullptr;
    line = PyFrame_GetLineNumber(frame);
    PyCodeObject* code = PyFrame_GetCode(frame);  // new reference
    if (!code) {
      PyErr_Clear();
      return nullptr;
    }
    PyObject* c = reinterpret_cast<PyObject*>(code);
    bool ok = code_text(c, "co_filename", &file) && code_text(c, "co_name", &function);
    Py_DECREF(c);
    if (!ok) {
      PyErr_Clear();
      return nullptr;
    }
  }
  if (line < 0) line = 0;
  auto key = std::make_tuple(file, static_cast<uint32_t>(line), std::string(op_name));
  auto found = ctx->index.find(key);
  if (found != ctx->index.end()) return found->second;
  ctx->entries.emplace_back();
  TracedRecordingContext::Entry& e = ctx->entries.back();
  e.file = std::move(file);
  e.function = std::move(function);
  e.op = op_name;
  e.record.file = e.file.c_str();
  e.record.line = static_cast<uint32_t>(line);
  e.record.column = 0;
  e.record.function = e.function.c_str();
  e.record.name = e.op.c_str();
  ctx->index.emplace(std::move(key), &e.record);
  return &e.record;
}

void capture_caller_site(const char** file, uint64_t* line) {
  *file = nullptr;
  *line = 0;
  PyFrameObject* frame = PyEval_GetFrame();
  if (!frame) return;
  int l = PyFrame_GetLineNumber(frame);
  *line = l < 0 ? 0 : static_cast<uint64_t>(l);
  PyCodeObject* code = PyFrame_GetCode(frame);
  if (!code) {
    PyErr_Clear();
    return;
  }
  std::string name;
  bool ok = code_text(reinterpret_cast<PyObject*>(code), "co_filename", &name);
  Py_DECREF(reinterpret_cast<PyObject*>(code));
  if (!ok) {
    PyErr_Clear();
    return;
  }
  *file = intern_text(std::move(name));
}

const char* intern_text(std::string text) {
  std::lock_guard<std::mutex> lock(interned_mutex());
  return interned_names().insert(std::move(text)).first->c_str();
}

void trace_note_leaf(uint64_t before, uint64_t after) {
  if (before != after && before != 0 && t_context) t_context->superseded.insert(before);
}

}  // namespace vorxpy
