// Python compute blocks: external_function records a Python function with a
// user-supplied Jacobian as one client block of the core. Every replay calls
// back into Python (taking the interpreter lock itself, since evaluate_core
// replays on worker threads without it); a Python exception raised there, or
// a result that is not the block's numbers, is parked for the call that
// drove the replay. The kernel that recorded a block shows the block's
// callables to the cycle collector and lets go of them when it is cleared.
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "module.h"

namespace vorxpy {

PyObject* idouble_or_float_bound_to(const double* element) {
  DoubleTemp t(*element);
  if (recording()) {
    CVORXNG_VarConstructor(&t.v);
    CVORXNG_Assign(element, &t.v, 0);
  }
  return result_object(t);
}

namespace {

// An owned reference, dropped on every way out.
struct Ref {
  PyObject* o;
  explicit Ref(PyObject* p = nullptr) : o(p) {}
  ~Ref() { Py_XDECREF(o); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

enum : uint64_t { kDiffNotDiscrete = kBankDiff | kBankDiscrete };

// The block a message names: at replay its tape and node too (at record
// time the block is not on a tape yet, and the name is all there is).
struct Who {
  const char* name;
  const CVORXNG_Tape* tape;
  int64_t node;
};

// The name, or the block's path where another block of the tape has the
// same name. Looked up only when a message is made.
std::string label(const Who& who) {
  if (who.tape && who.node >= 0 && block_name_shared(who.tape, static_cast<uint64_t>(who.node))) {
    std::string path = block_path(who.tape, static_cast<uint64_t>(who.node));
    if (!path.empty()) return path;
  }
  return who.name;
}

// What a callback returned, for its messages: the block, the callback ("f"
// or "df") and the row of df's result being read (-1: the result itself).
struct Place {
  Who who;
  const char* fn;
  Py_ssize_t row;
};

struct Noun {
  const char* one;
  const char* many;
};

// The words for the result or row at `at` (index -1), or its item
// `index`: "f's result", "df's row 1", "f's value 1", "df's row 1 entry 0".
std::string place_words(const Place& at, Py_ssize_t index) {
  std::string w = at.fn;
  if (at.row >= 0) w += "'s row " + std::to_string(at.row);
  if (index >= 0) return w + (at.row >= 0 ? " entry " : "'s value ") + std::to_string(index);
  return at.row >= 0 ? w : w + "'s result";
}

// Sets `type` to "external_function 'B': <place> is <type of o><detail>,
// <why>" ("f returned <type>..." for a result), where `o` is what stands
// at the place.
bool refuse(PyObject* type, const Place& at, Py_ssize_t index, PyObject* o, const char* why,
            const std::string& detail = std::string()) {
  Ref tname(PyType_GetName(Py_TYPE(o)));
  if (!tname.o) return false;
  const std::string subject =
      at.row < 0 && index < 0 ? std::string(at.fn) + " returned" : place_words(at, index) + " is";
  PyErr_Format(type, "external_function '%s': %s %U%s, %s", label(at.who).c_str(),
               subject.c_str(), tname.o, detail.c_str(), why);
  return false;
}

// Adds the note to the exception exc unless it carries it already: an
// exception instance that a callback raises again at every replay gets
// it once. A note that cannot be added is left out.
void add_note_once(PyObject* exc, const std::string& note) {
  Ref text(PyUnicode_DecodeUTF8(note.data(), static_cast<Py_ssize_t>(note.size()), "replace"));
  if (!text.o) {
    PyErr_Clear();
    return;
  }
  Ref notes(PyObject_GetAttrString(exc, "__notes__"));
  if (!notes.o) PyErr_Clear();  // no note yet
  const int has = notes.o && PyList_Check(notes.o) ? PySequence_Contains(notes.o, text.o) : 0;
  if (has == 0) Py_XDECREF(PyObject_CallMethod(exc, "add_note", "O", text.o));
  PyErr_Clear();
}

// The exception that reading the place raised itself (an item's own
// __float__, an iterator, tolist()) stays what it is, with a note naming
// the block and the place.
void add_place_note(const Place& at, Py_ssize_t index) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value) {
    if (tb) PyException_SetTraceback(value, tb);
    add_note_once(value, "external_function '" + label(at.who) + "': raised while reading " +
                             place_words(at, index));
  }
  PyErr_Restore(type, value, tb);
}

// Whether the result at `at` holds the `has` items the block records
// (surplus ones are ignored); false with a ValueError saying what came back.
bool fits(const Place& at, Py_ssize_t got, size_t has, Noun item, Noun part) {
  if (got >= static_cast<Py_ssize_t>(has)) return true;
  const std::string what =
      at.row < 0 ? std::string(at.fn) + " returned" : place_words(at, -1) + " has";
  PyErr_Format(PyExc_ValueError,
               "external_function '%s': %s %zd %s at replay, the block has %zu %s",
               label(at.who).c_str(), what.c_str(), got, got == 1 ? item.one : item.many, has,
               has == 1 ? part.one : part.many);
  return false;
}

// A list or tuple read item by item. An item whose conversion may run
// Python code is taken with a hold of its own (a list that the callback
// kept may change meanwhile).
class Items {
 public:
  Items(PyObject* seq, const Place& at)
      : seq_(seq),
        list_(PyList_Check(seq)),
        count_(list_ ? PyList_Size(seq) : PyTuple_Size(seq)),
        at_(at) {}
  Py_ssize_t count() const { return count_; }
  // Item i borrowed (until Python code runs), or null with the error set.
  PyObject* peek(Py_ssize_t i) const {
    PyObject* o = list_ ? PyList_GetItem(seq_, i) : PyTuple_GetItem(seq_, i);
    return o ? o : changed();
  }
  // Item i as a new reference, or null with the error set.
  PyObject* take(Py_ssize_t i) const {
    PyObject* o = peek(i);
    Py_XINCREF(o);
    return o;
  }

 private:
  PyObject* changed() const {
    PyErr_Clear();
    PyErr_Format(PyExc_RuntimeError, "external_function '%s': %s changed while it was read",
                 label(at_.who).c_str(), place_words(at_, -1).c_str());
    return nullptr;
  }
  PyObject* seq_;
  bool list_;
  Py_ssize_t count_;
  const Place& at_;
};

// Mappings and sets: they iterate over keys or in an order of their own,
// not over one value per output. 1 for one, 0 for none, -1 with the error
// that the check raised set.
int unordered(PyObject* o) {
  if (PyDict_Check(o) || PyAnySet_Check(o)) return 1;
  static PyObject* kinds = nullptr;  // (Mapping, Set), under the interpreter lock
  if (!kinds) {
    Ref abc(PyImport_ImportModule("collections.abc"));
    PyObject* made = abc.o ? Py_BuildValue("(NN)", PyObject_GetAttrString(abc.o, "Mapping"),
                                           PyObject_GetAttrString(abc.o, "Set"))
                           : nullptr;
    if (!made) {
      PyErr_Clear();
      return 0;
    }
    if (kinds)
      Py_DECREF(made);
    else
      kinds = made;
  }
  return PyObject_IsInstance(o, kinds);
}

// The first `limit` items of the iterator `it` (all for limit -1) as a new
// list, or null with the error set.
PyObject* first_items(PyObject* it, Py_ssize_t limit) {
  Ref list(PyList_New(0));
  if (!list.o) return nullptr;
  for (Py_ssize_t n = 0; limit < 0 || n < limit; ++n) {
    PyObject* x = PyIter_Next(it);
    if (!x) break;
    if (!append_new(list.o, x)) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  PyObject* r = list.o;
  list.o = nullptr;
  return r;
}

// A NumPy array's dtype (a new reference in *dtype) and its kind char
// ('f', 'M', ...); 0 with the error set when asking raised.
Py_UCS4 dtype_kind(PyObject* array, Ref* dtype) {
  static PyObject* dtype_name = nullptr;  // interned, under the interpreter lock
  static PyObject* kind_name = nullptr;
  if (!dtype_name) dtype_name = PyUnicode_InternFromString("dtype");
  if (!kind_name) kind_name = PyUnicode_InternFromString("kind");
  if (!dtype_name || !kind_name) return 0;
  dtype->o = PyObject_GetAttr(array, dtype_name);
  Ref kind(dtype->o ? PyObject_GetAttr(dtype->o, kind_name) : nullptr);
  if (!kind.o) return 0;
  return PyUnicode_Check(kind.o) && PyUnicode_GetLength(kind.o) == 1
             ? PyUnicode_ReadChar(kind.o, 0)
             : '?';
}

// Bool, integer and floating dtypes: items that are real numbers.
bool real_kind(Py_UCS4 kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

// " of dtype <str(dtype)>" for a message.
std::string of_dtype(PyObject* dtype) {
  Ref shown(PyObject_Str(dtype));
  const char* dt = shown.o ? PyUnicode_AsUTF8AndSize(shown.o, nullptr) : nullptr;
  if (!dt) PyErr_Clear();
  return std::string(" of dtype ") + (dt ? dt : "?");
}

// Whether the NumPy array `o` at `at` may be read through tolist(): a
// real dtype, or the object dtype (whose items are then read one by one);
// false with the error set otherwise. Dates and time spans would come out
// as raw counts, so they are refused with strings, bytes, complex and
// structured arrays before any conversion.
bool readable_array(PyObject* o, const Place& at, const char* of) {
  Ref dtype;
  const Py_UCS4 kind = dtype_kind(o, &dtype);
  if (real_kind(kind) || kind == 'O') return true;
  if (!kind) {
    add_place_note(at, -1);
    return false;
  }
  const std::string why = std::string("not a sequence of ") + of;
  return refuse(PyExc_TypeError, at, -1, o, why.c_str(), of_dtype(dtype.o));
}

// The items of `o` (a callback's result, or a row of df's) in their order,
// as a new list or tuple of them, or null with the error set: a sequence of
// `of` ("numbers" or "rows") is wanted, of which the first `limit` are read
// (all for limit -1). Lists and tuples are taken as they are, NumPy arrays
// of a real or the object dtype through tolist() (their rows become lists,
// their items Python numbers or the objects held), any other iterable but
// a mapping, a set, str, bytes or bytearray through iteration (a subclass
// of list or tuple too, as it iterates).
PyObject* ordered_items(PyObject* o, const Place& at, const char* of, Py_ssize_t limit) {
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
    Py_INCREF(o);
    return o;
  }
  std::string why = std::string("not a sequence of ") + of;
  if (is_numpy_instance(o, "ndarray")) {
    if (!readable_array(o, at, of)) return nullptr;
    Ref items(PyObject_CallMethod(o, "tolist", nullptr));
    if (!items.o) add_place_note(at, -1);
    if (!items.o || PyList_Check(items.o)) {
      PyObject* r = items.o;
      items.o = nullptr;
      return r;
    }
    why += " (a 0-d array)";
  } else if (!(PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o))) {
    const int u = unordered(o);
    if (u == 0) {
      Ref it(PyObject_GetIter(o));
      PyObject* items = it.o ? first_items(it.o, limit) : nullptr;
      if (items) return items;
      // An error of o's own iteration stays; a type that does not iterate
      // is refused below.
      if (it.o || !PyErr_ExceptionMatches(PyExc_TypeError) ||
          PyType_GetSlot(Py_TYPE(o), Py_tp_iter)) {
        add_place_note(at, -1);
        return nullptr;
      }
      PyErr_Clear();
      // A bare number: say what the shape is.
      if (PyNumber_Check(o))
        why = at.row >= 0 ? "a number, not a row: df returns one row per output, each with one "
                            "partial per input, also for a block of one output ([[d/dx0, d/dx1, "
                            "...]])"
              : at.fn[0] == 'f'
                  ? why + " (one per output: [y] for one output)"
                  : why + " (one row per output: [[dy/dx]] for one output of one input)";
    } else if (u < 0) {
      add_place_note(at, -1);
      return nullptr;
    }
  }
  refuse(PyExc_TypeError, at, -1, o, why.c_str());
  return nullptr;
}

// 1 when o has a length (a container, not a number), 0 when it has none,
// -1 with the error set when asking raised something else.
int sized(PyObject* o) {
  if (PyObject_Size(o) >= 0) return 1;
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return -1;
  PyErr_Clear();
  return 0;
}

// Whether o's type converts to a number itself (its own __float__ or
// __index__), so that an error of the conversion is o's own. NumPy's
// scalars all have the slots; one that does not convert (a date, a time
// span) is simply not a number.
bool converts(PyObject* o) {
  return (PyType_GetSlot(Py_TYPE(o), Py_nb_float) || PyType_GetSlot(Py_TYPE(o), Py_nb_index)) &&
         !is_numpy_instance(o, "generic");
}

// Whether o is an int that converts as an int does (not through a
// __float__ of its own), so that an overflow is its value's.
bool int_value(PyObject* o) {
  return PyLong_Check(o) &&
         PyType_GetSlot(Py_TYPE(o), Py_nb_float) == PyType_GetSlot(&PyLong_Type, Py_nb_float);
}

bool real_number(PyObject* item, const Place& at, Py_ssize_t index, double* out);

// A 0-d NumPy array as item `index`: of a bool, int or float dtype it is
// its number, of the object dtype its one element is read as the item; one
// of any other dtype (strings, dates, complex) is refused.
bool zero_d_item(PyObject* item, const Place& at, Py_ssize_t index, double* out) {
  Ref dtype;
  const Py_UCS4 kind = dtype_kind(item, &dtype);
  if (!kind) {
    add_place_note(at, index);
    return false;
  }
  if (real_kind(kind)) {
    *out = PyFloat_AsDouble(item);
    if (*out == -1.0 && PyErr_Occurred()) {
      add_place_note(at, index);
      return false;
    }
    return true;
  }
  if (kind == 'O') {
    Ref inner(PyObject_CallMethod(item, "item", nullptr));
    if (!inner.o) {
      add_place_note(at, index);
      return false;
    }
    if (!is_numpy_instance(inner.o, "ndarray")) return real_number(inner.o, at, index, out);
  }
  const std::string why = "not a number (a 0-d array" + of_dtype(dtype.o) + ")";
  return refuse(PyExc_TypeError, at, index, item, why.c_str());
}

// Item `index` of the result or row at `at` as a double, or false with the
// error set: a real number is wanted (a float, an int, a NumPy real scalar
// or 0-d array, or anything else that converts to a float and is neither
// complex nor a container). An error the item's own conversion raises
// stays as raised, with a note naming the place.
bool real_number(PyObject* item, const Place& at, Py_ssize_t index, double* out) {
  const bool plain = PyFloat_Check(item) || PyLong_Check(item);  // bool is an int
  if (!plain) {
    if (PyComplex_Check(item) || is_numpy_instance(item, "complexfloating"))
      return refuse(PyExc_TypeError, at, index, item, "not a number");
    const int s = sized(item);
    if (s < 0) {
      add_place_note(at, index);
      return false;
    }
    if (s) return refuse(PyExc_TypeError, at, index, item, "not a number");
    if (is_numpy_instance(item, "ndarray")) return zero_d_item(item, at, index, out);
  }
  *out = PyFloat_AsDouble(item);
  if (!(*out == -1.0 && PyErr_Occurred())) return true;
  // What the conversion raised is set aside while the item is looked at.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  const bool overflow = int_value(item) && PyErr_GivenExceptionMatches(type, PyExc_OverflowError);
  if (overflow ||
      !(plain || converts(item) || !PyErr_GivenExceptionMatches(type, PyExc_TypeError))) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return overflow ? refuse(PyExc_ValueError, at, index, item, "beyond the range of a double")
                    : refuse(PyExc_TypeError, at, index, item, "not a number");
  }
  PyErr_Restore(type, value, tb);
  add_place_note(at, index);
  return false;
}

// The first `want` numbers of the result or row `o` at `at` (all of them
// for want -1) appended to *out, or false with the error set. A result
// short of `want` is a ValueError; `item` and `part` name what it counts
// and what the block has.
bool read_numbers(PyObject* o, const Place& at, Py_ssize_t want, Noun item, Noun part,
                  std::vector<double>* out) {
  Ref seq(ordered_items(o, at, "numbers", want));
  if (!seq.o) return false;
  const Items items(seq.o, at);
  if (want < 0)
    want = items.count();
  else if (!fits(at, items.count(), static_cast<size_t>(want), item, part))
    return false;
  for (Py_ssize_t i = 0; i < want; ++i) {
    PyObject* number = items.peek(i);
    if (!number) return false;
    double x;
    if (PyFloat_CheckExact(number)) {
      x = PyFloat_AsDouble(number);  // runs no Python code, so needs no hold
    } else {
      Py_INCREF(number);
      const Ref held(number);
      if (!real_number(number, at, i, &x)) return false;
    }
    out->push_back(x);
  }
  return true;
}

class PyExtFuncBlock;
void join_recording_kernel(PyExtFuncBlock* block);
void leave_kernel(PyExtFuncBlock* block);

}  // namespace

// The live external_function blocks that a Functions object recorded: on
// its tape, on older tapes that its workspaces still replay, and in its open
// recording. The cycle collector sees their callables through that object
// alone. A tape is shared by its kernel and every workspace made from it,
// but each workspace holds its kernel, so the kernel stands for the tape's
// references once (a visit per reference a block holds, where a visit from
// every holder of the tape would count each several times). The lists, the
// blocks' places in them and the open recordings are kept under
// kernel_blocks_mutex(), which is never held while Python code runs or the
// interpreter lock is awaited: a block freed on any thread, or while the
// interpreter shuts down, leaves its list.
struct KernelBlocks {
  std::vector<PyExtFuncBlock*> blocks;
  uint64_t session = 0;  // the session id of the kernel's open recording; 0 none
};

namespace {

class PyExtFuncBlock : public vorxNG::ComputeBlockT<PyExtFuncBlock> {
 public:
  std::vector<uint64_t> inputs;
  std::vector<uint64_t> outputs;
  PyObject* forwardFn = nullptr;
  PyObject* jacobianFn = nullptr;

  // The kernel that recorded the block (its list, and the block's place in
  // it) while that kernel lives: see KernelBlocks.
  KernelBlocks* kernelBlocks = nullptr;
  size_t kernelSlot = 0;

  PyExtFuncBlock() {
    name = "py_ext_func";
    supportedKinds = 1;  // the scalar f64 workspace only
  }
  // The tape may be freed on any thread; after interpreter shutdown the
  // callables are left alone. Out of its kernel's list, the block is out of
  // the collector's reach: no one else reads or clears its callables.
  ~PyExtFuncBlock() override {
    leave_kernel(this);
    if ((forwardFn || jacobianFn) && Py_IsInitialized()) {
      const PyGILState_STATE gil = PyGILState_Ensure();
      Py_CLEAR(forwardFn);
      Py_CLEAR(jacobianFn);
      PyGILState_Release(gil);
    }
  }

  void open(const std::shared_ptr<PyExtFuncBlock>& self, const char* blockName) {
    name = blockName ? blockName : "";
    if (!CVORXNG_Ctl_IsRecording()) return;
    nodeIndex = attachClientVTable(self, name.c_str());
    if (nodeIndex != -1) join_recording_kernel(this);
    uint64_t b = 0, e = 0;
    if (nodeIndex != -1 &&
        CVORXNG_Ctl_CBNodeRange(nullptr, static_cast<uint64_t>(nodeIndex), &b, &e)) {
      begin = b;
      end = e;
    } else {
      begin = end = CVORXNG_CheckPoint() + 1;
    }
  }

  // Every value is read before the first is stored, so a result that is
  // short or not all numbers writes none of the outputs.
  template <class W>
  void forwardBody(W& ws, std::shared_ptr<void>&, const CVORXNG_CBSelfFrame& frame) {
    CallbackLock lock(frame, false);
    if (!lock.held()) return;
    {
      std::vector<double> values;
      values.reserve(outputs.size());
      Ref result(call_on_inputs(ws, forwardFn));
      if (result.o && read_numbers(result.o, Place{who(ws), "f", -1},
                                   static_cast<Py_ssize_t>(outputs.size()), {"value", "values"},
                                   {"output", "outputs"}, &values))
        for (size_t i = 0; i < outputs.size(); ++i)
          ws.storeValLane(outputs[i], 0, values[i]);  // frozen outputs keep their values
    }
    if (PyErr_Occurred()) lock.fail();
  }

  // Every partial is read before the first is added, so a Jacobian short of
  // a row or an entry, or not all numbers, adds nothing.
  template <class W>
  void reverseBody(W& ws, unsigned lane, const CVORXNG_CBSelfFrame& frame) {
    CallbackLock lock(frame, true);
    if (!lock.held()) return;
    {
      std::vector<double> partials;
      if (read_jacobian(ws, &partials))
        for (size_t i = 0; i < outputs.size(); ++i)
          for (size_t j = 0; j < inputs.size(); ++j)
            accumulate(ws, lane, partials[i * inputs.size() + j], outputs[i], inputs[j]);
    }
    if (PyErr_Occurred()) lock.fail();
  }

 private:
  // The block as its replay's messages name it.
  template <class W>
  Who who(const W& ws) const {
    return Who{name.c_str(), ws.tape().get(), nodeIndex};
  }

  // df's rows as the partials of output i by input j at i * inputs + j, or
  // false with the error set.
  template <class W>
  bool read_jacobian(const W& ws, std::vector<double>* partials) const {
    Ref result(call_on_inputs(ws, jacobianFn));
    if (!result.o) return false;
    const Place whole{who(ws), "df", -1};
    Ref seq(ordered_items(result.o, whole, "rows", static_cast<Py_ssize_t>(outputs.size())));
    if (!seq.o) return false;
    const Items rows(seq.o, whole);
    if (!fits(whole, rows.count(), outputs.size(), {"row", "rows"}, {"output", "outputs"}))
      return false;
    partials->reserve(outputs.size() * inputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      Ref row(rows.take(static_cast<Py_ssize_t>(i)));
      if (!row.o || !read_numbers(row.o, Place{who(ws), "df", static_cast<Py_ssize_t>(i)},
                                  static_cast<Py_ssize_t>(inputs.size()), {"entry", "entries"},
                                  {"input", "inputs"}, partials))
        return false;
    }
    return true;
  }

  // fn(list of the inputs' current values), or null with the error set.
  // A null fn is a callback that the cycle collector released with the
  // kernel that recorded the block. fn is held for the call: building the
  // list may run the collector.
  template <class W>
  PyObject* call_on_inputs(const W& ws, PyObject* fn) const {
    if (!fn) {
      PyErr_Format(PyExc_RuntimeError,
                   "external_function '%s': the block's callbacks were released when the "
                   "kernel that recorded it was collected",
                   name.c_str());
      return nullptr;
    }
    Py_INCREF(fn);
    const Ref held(fn);
    Ref args(input_list(ws));
    return args.o ? PyObject_CallFunctionObjArgs(fn, args.o, nullptr) : nullptr;
  }
  // The inputs' current values as a new list of floats, or null with the
  // error set; a foreign frozen handle throws (the block's error 1002).
  template <class W>
  PyObject* input_list(const W& ws) const {
    Ref list(PyList_New(0));
    if (!list.o) return nullptr;
    double lanes[W::kLanes];
    for (uint64_t h : inputs) {
      ws.valp(h, lanes);
      if (!append_new(list.o, PyFloat_FromDouble(lanes[0]))) return nullptr;
    }
    PyObject* out = list.o;
    list.o = nullptr;
    return out;
  }

  // The partial x from output o into input n: only for an input with an
  // adjoint and an output whose adjoint this sweep touched.
  template <class W>
  static void accumulate(W& ws, unsigned lane, double x, uint64_t o, uint64_t n) {
    if ((n & kDiffNotDiscrete) != kBankDiff || !ws.diffTouched(o)) return;
    ws.accumulateDiffLane(n, lane, x * ws.diffLane(o, lane));
  }
};

// Never destroyed, as a block may be freed while the process exits.
std::mutex& kernel_blocks_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// The kernels recording now, by their recordings' session ids (a thread's
// recording keeps its id from start to seal): a block attached on a thread
// joins the kernel that opened the thread's recording.
std::vector<std::pair<uint64_t, KernelBlocks*>>& open_recordings() {
  static auto* open = new std::vector<std::pair<uint64_t, KernelBlocks*>>;
  return *open;
}

void forget_recording(KernelBlocks* list) {
  auto& open = open_recordings();
  for (auto& entry : open)
    if (entry.second == list) {
      entry = open.back();
      open.pop_back();
      break;
    }
  list->session = 0;
}

// A block that cannot join (no kernel opened the recording, or no memory)
// stays out of the collector's sight, as every block was before.
void join_recording_kernel(PyExtFuncBlock* block) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  for (const auto& [session, list] : open_recordings())
    if (session == CVORXNG_dbg_session_gen) {
      try {
        list->blocks.push_back(block);
      } catch (const std::bad_alloc&) {
        return;
      }
      block->kernelBlocks = list;
      block->kernelSlot = list->blocks.size() - 1;
      return;
    }
}

void leave_kernel(PyExtFuncBlock* block) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  KernelBlocks* list = block->kernelBlocks;
  if (!list) return;
  PyExtFuncBlock* last = list->blocks.back();
  list->blocks[block->kernelSlot] = last;
  last->kernelSlot = block->kernelSlot;
  list->blocks.pop_back();
  block->kernelBlocks = nullptr;
}

// The elements the core binds by address during the call: a deque never
// moves them. Every element is unbound when the store goes.
struct Store {
  std::deque<double> items;
  ~Store() {
    if (recording())
      for (double& d : items) CVORXNG_VarDestructor(&d);
  }
  double* push(double x) {
    items.push_back(x);
    double* e = &items.back();
    if (recording()) CVORXNG_VarConstructor(e);
    return e;
  }
};

// Null with "external_function 'B': input i is <type>, not a number" set
// (for an int beyond the range of a double a ValueError saying so).
PyObject* refuse_input(const char* block, Py_ssize_t i, PyObject* item) {
  Ref tname(PyType_GetName(Py_TYPE(item)));
  if (!tname.o) return nullptr;
  const bool huge = PyLong_Check(item);
  PyErr_Format(huge ? PyExc_ValueError : PyExc_TypeError,
               "external_function '%s': input %zd is %U, %s", block, i, tname.o,
               huge ? "beyond the range of a double" : "not a number");
  return nullptr;
}

PyObject* external_function_impl(PyObject* args) {
  PyObject *inputs_obj, *f, *df;
  const char* name = "py_ext_func";
  if (!PyArg_ParseTuple(args, "OOO|s", &inputs_obj, &f, &df, &name)) return nullptr;
  if (!CVORXNG_Ctl_IsRecording()) {
    PyErr_SetString(PyExc_RuntimeError, "external_function requires an active recording");
    return nullptr;
  }
  for (auto [fn, arg] : {std::pair<const char*, PyObject*>{"f", f}, {"df", df}})
    if (!PyCallable_Check(arg)) {
      Ref tname(PyType_GetName(Py_TYPE(arg)));
      if (tname.o)
        PyErr_Format(PyExc_TypeError, "external_function '%s': %s must be callable, not %U", name,
                     fn, tname.o);
      return nullptr;
    }
  Ref items(PySequence_List(inputs_obj));
  if (!items.o) return nullptr;
  Store in, out;
  Py_ssize_t count = PyList_Size(items.o);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(items.o, i);
    const double* addr = nullptr;
    double value = 0.0;
    ConvertedIInt conv;
    int kind = as_double_operand(item, &addr, &value, &conv);
    if (kind == 0) return refuse_input(name, i, item);
    double* e = in.push(kind == 1 ? *addr : value);
    if (kind == 1 && recording()) CVORXNG_Assign(addr, e, 0);
  }

  // f runs on the record-time values before anything reaches the tape, so
  // an exception of f, or a result that is not numbers, leaves no block.
  std::vector<double> values;
  {
    Ref args_list(PyList_New(0));
    if (!args_list.o) return nullptr;
    for (double d : in.items)
      if (!append_new(args_list.o, PyFloat_FromDouble(d))) return nullptr;
    Ref result(PyObject_CallFunctionObjArgs(f, args_list.o, nullptr));
    if (!result.o || !read_numbers(result.o, Place{Who{name, nullptr, -1}, "f", -1}, -1,
                                   {"value", "values"}, {"output", "outputs"}, &values))
      return nullptr;
  }
  Ref list(PyList_New(0));
  if (!list.o) return nullptr;

  auto block = std::make_shared<PyExtFuncBlock>();
  block->inputs.resize(static_cast<size_t>(count), 0);
  for (size_t j = 0; j < in.items.size(); ++j)
    block->inputs[j] = recording() ? CVORXNG_MarkAsOutput(&in.items[j]) : 0;
  Py_INCREF(f);
  block->forwardFn = f;
  Py_INCREF(df);
  block->jacobianFn = df;
  block->open(block, name);

  uint64_t u = 0;
  for (uint64_t h : block->inputs) u |= h & 15;
  block->outputs.resize(values.size(), 0);
  for (size_t j = 0; j < values.size(); ++j) {
    double* e = out.push(values[j]);
    uint64_t h = 0;
    if (recording()) {
      if (u & kBankLive) {
        h = CVORXNG_MarkAsInputWithFlags(e, u & 7);
      } else if (u & kBankDiff) {
        h = (u & kBankLane) ? CVORXNG_MarkAsDiff(e) : CVORXNG_MarkAsDiffScalar(e);
      } else {
        h = CVORXNG_MarkAsInput(e);
      }
    }
    block->outputs[j] = h;
    if (!append_new(list.o, idouble_or_float_bound_to(e))) return nullptr;
  }
  PyObject* r = list.o;
  list.o = nullptr;
  return r;
}

PyObject* external_function(PyObject*, PyObject* args) {
  try {
    return external_function_impl(args);
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
}

}  // namespace

void kernel_recording_opened(PyObject* functions) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  KernelBlocks*& list = as_functions(functions)->kernel_blocks;
  if (!list) list = new (std::nothrow) KernelBlocks;
  if (!list) return;
  forget_recording(list);
  try {
    open_recordings().emplace_back(CVORXNG_dbg_session_gen, list);
  } catch (const std::bad_alloc&) {
    return;
  }
  list->session = CVORXNG_dbg_session_gen;
}

void kernel_recording_closed(PyObject* functions) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  if (KernelBlocks* list = as_functions(functions)->kernel_blocks) forget_recording(list);
}

int kernel_blocks_traverse(PyObject* functions, visitproc visit, void* arg) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  if (const KernelBlocks* list = as_functions(functions)->kernel_blocks)
    for (const PyExtFuncBlock* b : list->blocks) {
      Py_VISIT(b->forwardFn);
      Py_VISIT(b->jacobianFn);
    }
  return 0;
}

// Every callable is taken from its block before the first is released:
// releasing one may run Python code that frees blocks of the list. Without
// the memory to take them, nothing is released (the collector tries again).
void kernel_blocks_clear(PyObject* functions) {
  std::vector<PyObject*> taken;
  {
    const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
    const KernelBlocks* list = as_functions(functions)->kernel_blocks;
    if (!list) return;
    try {
      taken.reserve(2 * list->blocks.size());
    } catch (const std::bad_alloc&) {
      return;
    }
    for (PyExtFuncBlock* b : list->blocks)
      for (PyObject** fn : {&b->forwardFn, &b->jacobianFn})
        if (*fn) {
          taken.push_back(*fn);
          *fn = nullptr;
        }
  }
  for (PyObject* fn : taken) Py_DECREF(fn);
}

// Blocks that outlive the kernel (on a tape held outside Python) keep their
// callables, and nothing stands for them in the collector.
void kernel_blocks_release(PyObject* functions) {
  const std::lock_guard<std::mutex> lock(kernel_blocks_mutex());
  KernelBlocks*& list = as_functions(functions)->kernel_blocks;
  if (!list) return;
  forget_recording(list);
  for (PyExtFuncBlock* b : list->blocks) b->kernelBlocks = nullptr;
  delete list;
  list = nullptr;
}

bool unreplayable_block(const CVORXNG_Tape* tape, const CVORXNG_CBExec* exec,
                        std::string* message) {
  if (!exec || CVORXNG_Ctl_CBExecError(exec) == 0 || !message->empty()) return false;
  const uint64_t count = CVORXNG_Ctl_CBExecErrorCount(exec);
  for (uint64_t i = 0; i < count; ++i) {
    if (CVORXNG_Ctl_CBExecErrorAtCode(exec, i) != CVORXNG_CBErr_NoClientTable) continue;
    const int64_t node = CVORXNG_Ctl_CBExecErrorAtBlock(exec, i);
    const char* name =
        node >= 0 ? CVORXNG_Ctl_CBNodeName(tape, static_cast<uint64_t>(node)) : nullptr;
    *message = "block '" + label(Who{name ? name : "", tape, node}) +
               "' cannot replay: it comes from a loaded tape, and an external_function's f and "
               "df (any client block's callbacks) are not saved with a tape; record the "
               "function again";
    return true;
  }
  return false;
}

bool raise_unreplayable_block(const CVORXNG_Tape* tape, const CVORXNG_CBExec* exec) {
  if (!exec || CVORXNG_Ctl_CBExecError(exec) == 0) return false;  // a replay without errors
  std::string message;
  bool found = false;
  if (!guarded([&] { found = unreplayable_block(tape, exec, &message); })) return true;
  if (found) PyErr_SetString(PyExc_RuntimeError, message.c_str());
  return found;
}

PyMethodDef kBlockModuleMethods[] = {
    {"external_function", external_function, METH_VARARGS,
     "external_function(inputs, f, df, name='py_ext_func') -> list\n\n"
     "Record a Python function with its own Jacobian as one block called name, on a sequence of "
     "numeric inputs, in the open recording. f is called once now on the inputs' values (a list "
     "of floats): the block gets one output per value it returns, and the outputs are returned as "
     "a list. Every forward replay calls f again on the inputs' current values and every reverse "
     "calls df on them.\n\n"
     "f and df must be callable (a TypeError naming the argument otherwise). An input that is not "
     "a number (a float, an int, an idouble or iint) is a TypeError naming the block, the "
     "position and the type, e.g. \"external_function 'ext': input 1 is str, not a number\", an "
     "int beyond the range of a double a ValueError. f returns an ordered sequence of real "
     "numbers, at least one per output: a list, a tuple, a 1-D NumPy array of a real dtype, or "
     "another iterable in order such as a generator or an array.array; the items are floats, "
     "ints, NumPy real scalars or 0-d arrays, or other objects that convert to a float and are "
     "not containers (a 1-element array is one). df returns an ordered sequence of at least one "
     "row per output, each such a sequence of at least one entry per input, row i entry j being "
     "the partial of output i by input j (a list or tuple of rows, also for one output, or a 2-D "
     "NumPy array). Surplus values, rows and entries are ignored; an iterator is read only as far "
     "as the block needs at replay. A mapping, a set, str, bytes or bytearray as the result or a "
     "row, a NumPy array (result or row) of a dtype other than bool, integer, floating or object "
     "(dates, time spans, strings, bytes, complex, structured), or an item that is not a real "
     "number (None, a string, a container, a complex number, a 0-d array of another dtype) is a "
     "TypeError, a shorter result or an int beyond the range of a double a ValueError, each "
     "naming the block, the callback and the position, e.g. \"external_function 'ext': f's value "
     "1 is NoneType, not a number\", \"external_function 'ext': f returned ndarray of dtype "
     "datetime64[ns], not a sequence of numbers\" (an object array's items are read one by "
     "one). An exception that reading a result raises itself (an item's own __float__, a "
     "generator, a result's own __iter__) stays what it is, with a note naming the block and the "
     "position, added once however often the same exception is raised. Where another block of "
     "the tape has the same name (two blocks left with the default name, say), a replay's "
     "messages name the block by its path as blocks() gives it, e.g. 'top/py_ext_func[1]'."
     "\n\n"
     "At record time an exception of f, or such a result, is raised by this call and leaves no "
     "block on the tape; the recording goes on. At replay such a result writes none of the "
     "block's outputs (a reverse adds none of its partials), and the call that drove the replay "
     "(forward(), reverse(), evaluate_core) raises the error, as it raises an exception of f or "
     "df: that call alone, never another call on this thread or another, nor a replay nested in "
     "a callback (which keeps its own). A workspace raises the first error of its replay, "
     "evaluate_core the error of the lowest failing scenario, and it calls back for no higher "
     "scenario after it. A callback may read the workspace that replays it (val, diff) but not "
     "replay it or change it (forward, reverse, set_val, set_diff, reset_diff raise "
     "RuntimeError).\n\n"
     "evaluate_core's worker threads call f and df concurrently (their calls interleave wherever "
     "Python hands the interpreter lock on), so callbacks that keep state between calls guard it "
     "with a lock of their own; each worker keeps one Python thread state for its share of a "
     "batch, so a threading.local lives on its worker through one batch. The block replays on "
     "the 'scalar' workspace kind only. The kernel that recorded the block holds f and df for the "
     "cycle collector: an object that keeps its kernel and passes its own methods as f and df "
     "is collected like any other cycle. A tape saved and loaded (save_tape(), load_tape()) keeps "
     "the block but not f and df: forward(), reverse() and evaluate_core on it raise a "
     "RuntimeError naming the block, which cannot replay; record the function again."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
