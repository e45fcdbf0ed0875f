// Switch registry rows: Functions.cmp_switches() turns the rows a recording
// with register_switches kept on the sealed tape into immutable CmpSwitch
// objects, one per recorded comparison (jump) or max/min/abs (kink).
#include <string>
#include <vector>

#include "module.h"

namespace vorxpy {

PyTypeObject* g_cmp_switch_type = nullptr;

namespace {

struct CmpSwitchObject {
  PyObject_HEAD
  PyObject* g;
  PyObject* op;
  PyObject* origin;
  PyObject* source;
  int32_t a_is_const;
  int32_t b_is_const;
  int32_t is_assert;
  double g_record;
  uint64_t result_varidx;
  uint64_t entry_index;
};
CmpSwitchObject* row_cast(PyObject* o) { return reinterpret_cast<CmpSwitchObject*>(o); }

// One row as collected from the tape, before any Python object exists.
struct CollectedRow {
  CVORXNG_CmpSwitch row;
  bool has_source;
  CVORXNG_SourceLocation location;
};

std::vector<CollectedRow> collect_rows(CVORXNG_Tape* tape) {
  std::vector<CollectedRow> rows;
  if (!tape) return rows;
  uint64_t n = CVORXNG_Ctl_TapeCmpSwitchCount(tape);
  rows.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    CollectedRow r{};
    if (!CVORXNG_Ctl_TapeCmpSwitchAt(tape, i, &r.row)) continue;
    r.has_source = CVORXNG_Ctl_TapeCmpSwitchDbgAt(tape, i, &r.location) != 0;
    rows.push_back(r);
  }
  return rows;
}

const char* const kOpNames[9] = {"lt", "le", "gt", "ge", "eq", "ne", "max", "min", "abs"};

PyObject* op_name(int32_t code) {
  return PyUnicode_FromString(code >= 0 && code < 9 ? kOpNames[code] : "?");
}
PyObject* origin_name(int32_t code) {
  return PyUnicode_FromString(code == 1 ? "jump" : code == 2 ? "kink" : "?");
}

// "file:line[:col] (function)", or None without a location.
PyObject* source_text(const CollectedRow& r) {
  if (!r.has_source) Py_RETURN_NONE;
  const CVORXNG_SourceLocation& l = r.location;
  std::string text;
  try {
    text = l.file ? l.file : "<unknown>";
    text += ":" + std::to_string(l.line);
    if (l.column) text += ":" + std::to_string(l.column);
    if (l.function && *l.function) text += std::string(" (") + l.function + ")";
  } catch (const std::exception&) {
    return PyErr_NoMemory();
  }
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* make_row(const CollectedRow& r) {
  PyObject* o = reinterpret_cast<allocfunc>(PyType_GetSlot(g_cmp_switch_type, Py_tp_alloc))(
      g_cmp_switch_type, 0);
  if (!o) return nullptr;
  CmpSwitchObject* s = row_cast(o);
  s->g = result_from_slot(r.row.g, 0);
  s->op = op_name(r.row.op);
  s->origin = origin_name(r.row.origin);
  s->source = source_text(r);
  s->a_is_const = r.row.a_is_const != 0;
  s->b_is_const = r.row.b_is_const != 0;
  s->is_assert = r.row.is_assert & 1;
  s->g_record = r.row.g_record;
  s->result_varidx = r.row.result_varidx;
  s->entry_index = r.row.entry_index;
  if (!s->g || !s->op || !s->origin || !s->source) {
    Py_DECREF(o);
    return nullptr;
  }
  return o;
}


void cmp_switch_dealloc(PyObject* self) {
  CmpSwitchObject* s = row_cast(self);
  Py_XDECREF(s->g);
  Py_XDECREF(s->op);
  Py_XDECREF(s->origin);
  Py_XDECREF(s->source);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyObject* stored(PyObject* o) {
  if (!o) Py_RETURN_NONE;
  Py_INCREF(o);
  return o;
}
PyObject* get_g(PyObject* self, void*) { return stored(row_cast(self)->g); }
PyObject* get_op(PyObject* self, void*) { return stored(row_cast(self)->op); }
PyObject* get_origin(PyObject* self, void*) { return stored(row_cast(self)->origin); }
PyObject* get_source(PyObject* self, void*) { return stored(row_cast(self)->source); }
PyObject* get_a_is_const(PyObject* self, void*) { return PyBool_FromLong(row_cast(self)->a_is_const); }
PyObject* get_b_is_const(PyObject* self, void*) { return PyBool_FromLong(row_cast(self)->b_is_const); }
PyObject* get_is_assert(PyObject* self, void*) { return PyBool_FromLong(row_cast(self)->is_assert); }
PyObject* get_g_record(PyObject* self, void*) { return PyFloat_FromDouble(row_cast(self)->g_record); }
PyObject* get_result_varidx(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(row_cast(self)->result_varidx);
}
PyObject* get_entry_index(PyObject* self, void*) {
  return PyLong_FromUnsignedLongLong(row_cast(self)->entry_index);
}

PyObject* cmp_switch_repr(PyObject* self) {
  CmpSwitchObject* s = row_cast(self);
  PyObject* g_record = PyFloat_FromDouble(s->g_record);
  if (!g_record) return nullptr;
  PyObject* g = stored(s->g);
  PyObject* op = stored(s->op);
  PyObject* origin = stored(s->origin);
  PyObject* source = stored(s->source);
  PyObject* text = PyUnicode_FromFormat(
      "CmpSwitch(op=%R, origin=%R, g=%S, a_is_const=%s, b_is_const=%s, is_assert=%s, "
      "g_record=%S, result_varidx=%llu, entry_index=%llu, source=%R)",
      op, origin, g, s->a_is_const ? "True" : "False", s->b_is_const ? "True" : "False",
      s->is_assert ? "True" : "False", g_record, (unsigned long long)s->result_varidx,
      (unsigned long long)s->entry_index, source);
  Py_DECREF(g_record);
  Py_DECREF(g);
  Py_DECREF(op);
  Py_DECREF(origin);
  Py_DECREF(source);
  return text;
}

PyGetSetDef kCmpSwitchGetSet[] = {
    {"g", get_g, nullptr,
     "Result \xe2\x80\x94 the switch function. ws.val(row.g) after ws.forward() is the signed "
     "distance to the switch surface; ws.set_diff(row.g, 1.0) then ws.reverse() gives its "
     "normal.",
     nullptr},
    {"op", get_op, nullptr,
     "canonical op name: 'lt'/'le'/'gt'/'ge'/'eq'/'ne' for a comparison, 'max'/'min'/'abs' for "
     "a kink.",
     nullptr},
    {"origin", get_origin, nullptr,
     "'jump' (comparison: the payoff can jump) or 'kink' (max/min/abs: the slope jumps).",
     nullptr},
    {"a_is_const", get_a_is_const, nullptr,
     "True when the left operand was a passive value at record time.", nullptr},
    {"b_is_const", get_b_is_const, nullptr,
     "True when the right operand was a passive value at record time.", nullptr},
    {"is_assert", get_is_assert, nullptr,
     "True when the comparison ALSO feeds the condition of an vorx_assert.", nullptr},
    {"g_record", get_g_record, nullptr,
     "g at record time: negative/positive says which side of the switch surface the recording "
     "sat on.",
     nullptr},
    {"result_varidx", get_result_varidx, nullptr,
     "Tape slot of the comparison's bool (or the max/min/abs result).", nullptr},
    {"entry_index", get_entry_index, nullptr, "Tape entry of the switching operation.", nullptr},
    {"source", get_source, nullptr,
     "Source location 'file:line[:col] (function)' of the switching operation as a str, or None "
     "when the recording carried no debug info (rows recorded from Python carry none).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot kCmpSwitchSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(cmp_switch_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(cmp_switch_repr)},
    {Py_tp_getset, kCmpSwitchGetSet},
    {Py_tp_doc, const_cast<char*>("CmpSwitch -- one row of the switch registry "
                                  "Functions.cmp_switches() returns, in recording order.")},
    {0, nullptr}};

}  // namespace

PyObject* functions_cmp_switches(PyObject* self, PyObject*) {
  std::vector<CollectedRow> rows;
  if (!guarded([&] { rows = collect_rows(functions_kernel(self)->tape()); })) return nullptr;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    PyObject* row = make_row(rows[i]);
    if (!row) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), row);
  }
  return list;
}

PyType_Spec* cmp_switch_spec() {
  static PyType_Spec spec = {"_vorx_ng.CmpSwitch", sizeof(CmpSwitchObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                             kCmpSwitchSlots};
  return &spec;
}

}  // namespace vorxpy
