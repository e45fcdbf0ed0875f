// Functions reports: the core's Markdown report of the sealed tape, whole,
// as a table of contents, or over a range of entries, with the caller's
// names for marked inputs and outputs.
#include <string>
#include <vector>

#include "module.h"

namespace vorxpy {
namespace {

struct Mark {
  uint64_t var_idx;
  std::string name;
};

// One report request; the mark lists and the title live until the call ends.
struct ReportRequest {
  uint32_t kind = CVORXNG_Report_Full;
  uint32_t detail = 0;
  uint64_t begin = 0, end = 0;
  std::string title;
  std::vector<Mark> inputs, outputs;
};

// {Argument/Result/int: str}; None or absent means no marks.
bool parse_marks(const char* method, PyObject* dict, std::vector<Mark>* out) {
  if (!dict || dict == Py_None) return true;
  if (!PyDict_Check(dict)) {
    PyErr_Format(PyExc_TypeError, "%s expects a dict {Argument/Result: str name}, not %S", method,
                 reinterpret_cast<PyObject*>(Py_TYPE(dict)));
    return false;
  }
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    uint64_t idx;
    if (Py_TYPE(key) == g_argument_type || Py_TYPE(key) == g_result_type) {
      idx = reinterpret_cast<HandleObject*>(key)->var_idx;
    } else if (PyLong_Check(key)) {
      idx = PyLong_AsUnsignedLongLong(key);
      if (idx == static_cast<uint64_t>(-1) && PyErr_Occurred()) return false;
    } else {
      PyErr_Format(PyExc_TypeError,
                   "%s: mark keys must be Argument/Result handles (or their var_idx ints), not %S",
                   method, reinterpret_cast<PyObject*>(Py_TYPE(key)));
      return false;
    }
    if (!PyUnicode_Check(value)) {
      PyErr_Format(PyExc_TypeError, "%s: mark names must be str, not %S", method,
                   reinterpret_cast<PyObject*>(Py_TYPE(value)));
      return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(value, &n);
    if (!s) return false;
    out->push_back({idx, std::string(s, static_cast<size_t>(n))});
  }
  return true;
}

// Fills the marks, detail and title shared by trace_report and trace_range.
bool parse_options(const char* method, const char* title, PyObject* inputs, PyObject* outputs,
                   int math, int source, ReportRequest* r) {
  r->detail = (math ? uint32_t{CVORXNG_ReportDetail_Math} : 0u) |
              (source ? 0u : uint32_t{CVORXNG_ReportDetail_NoSource});
  if (title) r->title = title;
  return parse_marks(method, inputs, &r->inputs) && parse_marks(method, outputs, &r->outputs);
}

// Measures the report, then writes it into a buffer of exactly that size. A
// tape of this object's own recording is reported as recorded from Python,
// whatever its sites' files are called.
PyObject* render(PyObject* self, const char* method, const ReportRequest& r) {
  const CVORXNG_Tape* tape = functions_kernel(self)->tape();
  std::string text;
  try {
    std::vector<CVORXNG_ReportMark> in, out;
    for (const Mark& m : r.inputs) in.push_back({m.var_idx, m.name.c_str()});
    for (const Mark& m : r.outputs) out.push_back({m.var_idx, m.name.c_str()});
    CVORXNG_ReportOptions o{};
    o.size = sizeof(CVORXNG_ReportOptions);
    o.kind = r.kind;
    o.detail = r.detail;
    if (as_functions(self)->recorded_here) o.detail |= CVORXNG_ReportDetail_Python;
    o.range_begin = r.begin;
    o.range_end = r.end;
    o.title = r.title.empty() ? nullptr : r.title.c_str();
    o.input_marks = in.empty() ? nullptr : in.data();
    o.output_marks = out.empty() ? nullptr : out.data();
    o.input_mark_count = in.size();
    o.output_mark_count = out.size();
    uint64_t n = CVORXNG_Ctl_TapeReport(tape, &o, nullptr, 0);
    if (n) {
      text.resize(n);
      uint64_t got = CVORXNG_Ctl_TapeReport(tape, &o, &text[0], n);
      if (got < n) text.resize(got);
    }
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
    return nullptr;
  }
  if (text.empty()) {
    PyErr_Format(PyExc_RuntimeError,
                 "%s: report rendering failed (allocation failure, or the library rejected the "
                 "report options)",
                 method);
    return nullptr;
  }
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace

PyObject* functions_trace_report(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"title", "inputs", "outputs", "math", "source", nullptr};
  const char* method = "trace_report";
  const char* title = nullptr;
  PyObject *inputs = nullptr, *outputs = nullptr;
  int math = 0, source = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|$zOOpp:trace_report",
                                   const_cast<char**>(kKeywords), &title, &inputs, &outputs,
                                   &math, &source))
    return nullptr;
  if (!has_tape(self, method)) return nullptr;
  ReportRequest r;
  if (!parse_options(method, title, inputs, outputs, math, source, &r)) return nullptr;
  return render(self, method, r);
}

PyObject* functions_trace_toc(PyObject* self, PyObject*) {
  if (!has_tape(self, "trace_toc")) return nullptr;
  ReportRequest r;
  r.kind = CVORXNG_Report_Overview;
  return render(self, "trace_toc", r);
}

PyObject* functions_trace_range(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"begin", "end", "title", "inputs", "outputs", "math",
                                    "source", nullptr};
  const char* method = "trace_range";
  unsigned long long begin = 0, end = 0;
  const char* title = nullptr;
  PyObject *inputs = nullptr, *outputs = nullptr;
  int math = 0, source = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "KK|$zOOpp:trace_range",
                                   const_cast<char**>(kKeywords), &begin, &end, &title, &inputs,
                                   &outputs, &math, &source))
    return nullptr;
  if (!has_tape(self, method)) return nullptr;
  ReportRequest r;
  r.kind = CVORXNG_Report_Range;
  r.begin = begin;
  r.end = end;
  if (!parse_options(method, title, inputs, outputs, math, source, &r)) return nullptr;
  return render(self, method, r);
}

}  // namespace vorxpy
