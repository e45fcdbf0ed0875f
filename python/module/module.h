// The main unit of the extension module _vorx_ng: what its source files
// share. Everything here runs under the interpreter lock.
#ifndef VORXNG_PYTHON_MODULE_H
#define VORXNG_PYTHON_MODULE_H

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vorxNG/Solvers"

namespace vorxpy {

// ---------------------------------------------------------------------------
// Recording flag of the main unit (module_init.cpp): 1 while any thread of
// the process records. No core call that binds or records is made while it
// reads anything else.
extern unsigned char g_recording_flag;
inline bool recording() { return g_recording_flag == 1; }

// ---------------------------------------------------------------------------
// Bank bits of a VarIdx and the bank names used by the reprs.
enum : uint64_t { kBankLive = 1, kBankDiff = 2, kBankInt = 2, kBankLane = 4, kBankDiscrete = 8 };
extern const char* const kBankNames[16];

// ---------------------------------------------------------------------------
// Module-wide statics (module_init.cpp), set once at import.
extern PyObject* g_module;
extern PyTypeObject* g_idouble_type;
extern PyTypeObject* g_ibool_type;
extern PyTypeObject* g_iint_type;
extern PyTypeObject* g_argument_type;
extern PyTypeObject* g_result_type;
extern PyTypeObject* g_functions_type;
extern allocfunc g_idouble_alloc, g_ibool_alloc, g_iint_alloc, g_argument_alloc, g_result_alloc;
extern freefunc g_idouble_free, g_ibool_free, g_iint_free, g_argument_free, g_result_free;
extern PyObject* g_backend_unavailable_warning;
extern PyObject* g_unseeded_reverse_warning;
extern PyObject* g_compute_block_error;
extern PyObject* g_builtins_min;
extern PyObject* g_builtins_max;
extern PyObject* g_numpy;
// Whether o is an instance of numpy.<name> (false without NumPy; never an
// error).
bool is_numpy_instance(PyObject* o, const char* name);
// Creates a type from its spec, stores it (with its own reference), keeps
// its tp_alloc and tp_free when alloc is given (failing without them), and
// adds it to the module.
int module_add_type(PyObject* module, PyType_Spec* spec, PyTypeObject** store, allocfunc* alloc,
                    freefunc* freef);

// ---------------------------------------------------------------------------
// Active scalar objects (scalars.cpp).
struct IDoubleObject {
  PyObject_HEAD
  double payload;
};
struct IBoolObject {
  PyObject_HEAD
  unsigned char payload;
};
struct IIntObject {
  PyObject_HEAD
  int64_t payload;
};

inline bool is_exact_idouble(PyObject* o) { return Py_TYPE(o) == g_idouble_type; }
inline bool is_idouble(PyObject* o) { return PyObject_TypeCheck(o, g_idouble_type); }
inline bool is_ibool(PyObject* o) { return PyObject_TypeCheck(o, g_ibool_type); }
inline bool is_iint(PyObject* o) { return PyObject_TypeCheck(o, g_iint_type); }

// New exact objects from a caller's temporary: the value is copied and, while
// recording, the temporary's binding moves onto the payload.
PyObject* idouble_from_slot(double* temp);
PyObject* ibool_from_slot(unsigned char* temp);
PyObject* iint_from_slot(int64_t* temp);
// A float of the value when the temporary is unbound, else idouble_from_slot.
PyObject* idouble_or_float_from_slot(double* temp);
// Records an active-to-passive conversion at the calling Python site.
void collapse_idouble(const double* payload);
// Free-list counts (for tests through the module's diagnostics).
int32_t idouble_free_count();

PyType_Spec* idouble_spec();
PyType_Spec* ibool_spec();
PyType_Spec* iint_spec();
void reset_free_lists();

// Binds a value-handle result to dst while recording (taking over the
// handle's reference); otherwise releases a non-zero handle.
template <class T, void (*AssignG)(uint64_t, T*, int32_t)>
inline void bind_handle(T* dst, uint64_t h) {
  if (recording())
    AssignG(h, dst, 1);
  else if (h)
    CVORXNG_VarGDestructor(h);
}

// RAII owner of a stack temporary of one family: unbound on every exit
// path while the recording flag reads 1. The address never moves.
template <class T, void (*Unbind)(T*), void (*AssignG)(uint64_t, T*, int32_t)>
struct ScopedTemp {
  T v{};
  ScopedTemp() = default;
  explicit ScopedTemp(T x) : v(x) {}
  ScopedTemp(const ScopedTemp&) = delete;
  ScopedTemp& operator=(const ScopedTemp&) = delete;
  ~ScopedTemp() {
    if (recording()) Unbind(&v);
  }
  // Takes a value-handle result: binds the handle (moving its reference).
  void bind(uint64_t h) { bind_handle<T, AssignG>(&v, h); }
};
inline void unbind_double(double* a) { CVORXNG_VarDestructor(a); }

struct DoubleTemp : ScopedTemp<double, unbind_double, CVORXNG_AssignG> {
  using ScopedTemp::ScopedTemp;
  // Clears the address (passive constant) while recording.
  void clear() {
    if (recording()) CVORXNG_VarConstructor(&v);
  }
};
using BoolTemp = ScopedTemp<unsigned char, CVORXNG_BoolDestructor, CVORXNG_BoolAssignG>;
using IntTemp = ScopedTemp<int64_t, CVORXNG_iIntDestructor, CVORXNG_iIntAssignG>;

// Result storage the bridge writes in place: a temporary, or an element of
// an active array. bind as ScopedTemp::bind.
template <class T, class Temp, void (*AssignG)(uint64_t, T*, int32_t)>
struct ResultRef {
  T& v;
  ResultRef(T& x) : v(x) {}
  ResultRef(Temp& t) : v(t.v) {}
  void bind(uint64_t h) const { bind_handle<T, AssignG>(&v, h); }
};
using DoubleOut = ResultRef<double, DoubleTemp, CVORXNG_AssignG>;
using BoolOut = ResultRef<unsigned char, BoolTemp, CVORXNG_BoolAssignG>;

// The result rule: an idouble when the temporary is bound, else a float.
inline PyObject* result_object(DoubleTemp& t) { return idouble_or_float_from_slot(&t.v); }
// An iint when the int temporary is bound, else an int.
inline PyObject* int_result_object(IntTemp& t) {
  if (recording() && CVORXNG_Ctl_GetVarIdx(&t.v) != 0) return iint_from_slot(&t.v);
  return PyLong_FromLongLong(static_cast<long long>(t.v));
}
// An ibool when the bool temporary is bound to a LIVE slot, else True/False.
PyObject* bool_result_object(BoolTemp& t);

// ---------------------------------------------------------------------------
// Argument and Result handles (handles.cpp).
struct HandleObject {
  PyObject_HEAD
  uint64_t var_idx;
  uint8_t kind_stamp;  // Result only: 0 unset, 1 double, 2 int, 3 bool
};
PyObject* argument_from_slot(uint64_t var_idx);
PyObject* result_from_slot(uint64_t var_idx, uint8_t kind_stamp = 0);
PyType_Spec* argument_spec();
PyType_Spec* result_spec();

// ---------------------------------------------------------------------------
// Source locations and traced recordings (source_locations.cpp).
struct TracedRecordingContext;
TracedRecordingContext* thread_traced_context();
PyObject* thread_traced_owner();
void set_thread_traced_context(TracedRecordingContext* ctx, PyObject* owner);
TracedRecordingContext* new_traced_context();
void free_traced_context(TracedRecordingContext* ctx);
bool traced_context_superseded(const TracedRecordingContext* ctx, uint64_t var_idx);
// A location record of the current Python site for the operation, or null.
const CVORXNG_SourceLocation* capture_source_location(const char* op_name);
// The interned file text and line of the innermost Python frame.
void capture_caller_site(const char** file, uint64_t* line);
// A copy of the text kept for the life of the process; equal texts share it.
const char* intern_text(std::string text);
void trace_note_leaf(uint64_t before, uint64_t after);
extern PyMethodDef kTraceScopeMethods[];

// ---------------------------------------------------------------------------
// Scalar recording bridge (bridge.cpp).
namespace bridge {
enum Binary { kAdd = 0, kSub = 1, kMul = 2, kDiv = 3, kPow = 4, kAtan2 = 5 };
enum Compare { kLT = 0, kLE = 1, kGT = 2, kGE = 3, kEQ = 4, kNE = 5 };
enum BoolBinary { kAnd = 0, kOr = 1, kXor = 2 };
enum FpClass { kIsFinite = 0, kIsNan = 1, kIsInf = 2 };
enum Unary { kNegative = 0, kAbs = 21 };

int unary_op_code(const char* name);
int derived_unary_op_code(const char* name);

bool active(const double* x);
void record_binary_tt(int code, const double* x, const double* y,
                      const CVORXNG_SourceLocation* loc, DoubleOut out);
void record_binary_tc(int code, const double* x, const CVORXNG_SourceLocation* loc, double c,
                      DoubleOut out);
void record_binary_ct(int code, const double* y, const CVORXNG_SourceLocation* loc, double c,
                      DoubleOut out);
void record_compare_tt(int code, const double* x, const double* y,
                       const CVORXNG_SourceLocation* loc, BoolOut out);
void record_compare_tc(int code, const double* x, const CVORXNG_SourceLocation* loc, double c,
                       BoolOut out);
void record_compare_ct(int code, const double* y, const CVORXNG_SourceLocation* loc, double c,
                       BoolOut out);
void record_bool_binary(int code, const unsigned char* a, const unsigned char* b,
                        const CVORXNG_SourceLocation* loc, BoolOut out);
void record_bool_not(const unsigned char* a, const CVORXNG_SourceLocation* loc, BoolOut out);
void record_select(const unsigned char* cond, const double* a, const double* b,
                   const CVORXNG_SourceLocation* loc, DoubleOut out);
void record_max_min_tt(int is_max, const double* a, const double* b,
                       const CVORXNG_SourceLocation* loc, DoubleOut out);
void record_unary(int code, const double* x, const CVORXNG_SourceLocation* loc, DoubleOut out);
void record_abs(const double* x, const CVORXNG_SourceLocation* loc, DoubleOut out);
void record_copysign_tt(const double* x, const double* y, const CVORXNG_SourceLocation* loc,
                        DoubleOut out);
void record_copysign_tc(const double* x, const CVORXNG_SourceLocation* loc, double c,
                        DoubleOut out);
void record_derived_unary(int code, const double* x, const CVORXNG_SourceLocation* loc,
                          DoubleOut out);
void record_fp_class(int code, const double* x, const CVORXNG_SourceLocation* loc,
                     BoolOut out);
// The two forms above by operand: each side a variable's address, or (a
// null address) a constant of the value given; at least one an address.
inline void record_binary_any(int code, const double* xa, double xv, const double* ya,
                              double yv, const CVORXNG_SourceLocation* loc, DoubleOut out) {
  if (xa && ya)
    record_binary_tt(code, xa, ya, loc, out);
  else if (xa)
    record_binary_tc(code, xa, loc, yv, out);
  else
    record_binary_ct(code, ya, loc, xv, out);
}
inline void record_compare_any(int code, const double* xa, double xv, const double* ya,
                               double yv, const CVORXNG_SourceLocation* loc, BoolOut out) {
  if (xa && ya)
    record_compare_tt(code, xa, ya, loc, out);
  else if (xa)
    record_compare_tc(code, xa, loc, yv, out);
  else
    record_compare_ct(code, ya, loc, xv, out);
}
// Value computations shared with the protocol.
bool compare_value(int code, double x, double y);
}  // namespace bridge

// ---------------------------------------------------------------------------
// idouble number protocol (idouble_number.cpp).
// A converted active iint: the double temporary and whether it was made.
struct ConvertedIInt {
  double v = 0.0;
  bool constructed = false;
  ConvertedIInt() = default;
  ConvertedIInt(const ConvertedIInt&) = delete;
  ConvertedIInt& operator=(const ConvertedIInt&) = delete;
  ~ConvertedIInt() {
    if (constructed && recording()) CVORXNG_VarDestructor(&v);
  }
};
// 0 not a number, 1 an address of a double, 2 a plain value.
int as_double_operand(PyObject* o, const double** addr, double* value, ConvertedIInt* conv);
void iint_to_double_temp(ConvertedIInt* conv, const int64_t* payload);
bool record_power(const double* x, PyObject** out, double e);
// The product chain of x ** e for an integral |e| <= 16 (x ** 0 a passive
// 1.0, a reciprocal last for e < 0) into acc; false for any other e.
bool record_power_chain(const double* x, const CVORXNG_SourceLocation* loc, double e,
                        DoubleOut acc);
// Moves the value and binding of src into dst, ending dst's old binding.
void move_into(DoubleTemp& src, DoubleOut dst);
extern PyType_Slot kIDoubleNumberSlots[];
// ibool and iint number protocols (ibool_iint_number.cpp).
extern PyType_Slot kIBoolNumberSlots[];
extern PyType_Slot kIIntNumberSlots[];
extern PyMethodDef kIIntRoundingMethods[];
extern PyMethodDef kLogicModuleMethods[];
// Recorded control flow (control_flow.cpp) and error checks
// (error_checks.cpp): their types and module functions.
int add_control_flow(PyObject* module);
int add_error_checks(PyObject* module);
// An ibool shared into the byte, or any object's truth value (cleared);
// TypeError "condition must be ibool or bool" when the truth test raises.
bool as_condition_byte(PyObject* o, unsigned char* byte);

// ---------------------------------------------------------------------------
// idouble methods (idouble_methods.cpp), shared with the math submodule.
// Records the named elementary function (a unary or derived bridge name).
void record_double_function(const char* name, const double* x, const CVORXNG_SourceLocation* loc,
                            DoubleOut out);
// Records the saturating int64 truncation of handle h holding v into out.
void record_trunc_to_iint(uint64_t h, IntTemp& out, double v);
// A double temporary holding an operand (addr, or the constant value).
void load_operand(const double* addr, double value, DoubleTemp& t);
// floor (0), ceil (1) or trunc (2) of x, recorded for a LIVE x.
void record_rounding(int which, const double* x, DoubleOut out);
// A binary code of the bridge, or copysign, on two classified operands
// (an address or a value each); integral pow exponents become products.
constexpr int kCopysignCode = 100;
PyObject* record_binary_operands(int code, const double* xa, double xv, const double* ya,
                                 double yv, const char* name);
// x atan2/pow arg and x copysign arg; NotImplemented for a non-number.
PyObject* record_double_binary(int code, const double* x, PyObject* arg, const char* name);
PyObject* record_double_copysign(const double* x, PyObject* arg);
extern PyMethodDef kIDoubleMathMethods[];
// The function table of the math submodule (math_module.cpp).
extern PyMethodDef kMathMethods[];
extern PyGetSetDef kIDoubleGetSet[];

// ---------------------------------------------------------------------------
// Recording control (functions.cpp).
// The list of passive-warning rows of n records read through get (records
// it refuses are skipped).
using PassiveWarningGetter = bool (*)(const void* source, uint64_t i, CVORXNG_PassiveWarning* out);
PyObject* passive_warning_rows(const void* source, uint64_t n, PassiveWarningGetter get);
// Appends item to list and drops the caller's reference; false on failure
// (also for a null item, whose error is set).
bool append_new(PyObject* list, PyObject* item);
struct KernelBlocks;
struct FunctionsObject {
  PyObject_HEAD
  std::shared_ptr<vorxNG::VORXFunctions>* functions;
  unsigned char last_forward_used_compiled;
  unsigned char last_reverse_used_compiled;
  int32_t compiled_kind;  // kind index of the first installing compile; -1 none
  TracedRecordingContext* traced_context;
  // The tape is this object's own recording (not one adopted by load_tape):
  // its report says that it was recorded from Python.
  unsigned char recorded_here;
  // The external_function blocks it recorded that are alive (blocks.cpp);
  // null before its first recording.
  KernelBlocks* kernel_blocks;
};
inline FunctionsObject* as_functions(PyObject* o) { return reinterpret_cast<FunctionsObject*>(o); }
inline const std::shared_ptr<vorxNG::VORXFunctions>& functions_kernel(PyObject* o) {
  return *as_functions(o)->functions;
}
// True when the Functions object holds a sealed tape; otherwise raises
// RuntimeError naming the method (before stop_recording(), or never recorded).
bool has_tape(PyObject* self, const char* method);
PyType_Spec* functions_spec();
// The kernel's external_function blocks in the cycle collector (blocks.cpp):
// a recording it opened on the calling thread, and closed (the blocks stay
// its own); the visit of their callables, their release by tp_clear, and
// the end of the list when the kernel goes.
void kernel_recording_opened(PyObject* functions);
void kernel_recording_closed(PyObject* functions);
int kernel_blocks_traverse(PyObject* functions, visitproc visit, void* arg);
void kernel_blocks_clear(PyObject* functions);
void kernel_blocks_release(PyObject* functions);
// Workspace kinds (workspace.cpp): the table {name, kind index, lanes,
// core kind}, the resolution of a kind name (0 with the row, -1 unknown,
// -2 a block of the tape refuses the kind, its name in *block), and the
// validation of a settable input handle.
struct KindRow {
  const char* name;
  int kind_index;
  unsigned lanes;
  int32_t core_kind;
};
extern const KindRow kKindRows[4];
int resolve_kind(const vorxNG::VORXFunctions& fns, const char* name, int* row,
                 std::string* block);
bool validate_input(const CVORXNG_Tape* tape, const char* method, PyObject* handle, uint64_t h);
// Whether the tape holds handle h for a read of its value, or (adjoint
// true) of its adjoint; false with a ValueError that says what is wrong.
bool check_held(const CVORXNG_Tape* tape, const char* method, PyObject* handle, uint64_t h,
                bool adjoint);
// Functions.create_workspace (workspace.cpp).
PyObject* create_workspace(PyObject* self, PyObject* args, PyObject* kwds);
PyType_Spec* workspace_spec();
extern PyMethodDef kEvaluateModuleMethods[];
// Functions.compile (compile.cpp).
PyObject* compile_method(PyObject* self, PyObject* args, PyObject* kwds);
extern PyMethodDef kCompileModuleMethods[];
extern PyTypeObject* g_workspace_type;
extern PyMethodDef kFunctionsModuleMethods[];

// The Functions object a workspace was made by (borrowed), and the state a
// block reported on it in the last forward replay (false with a Python
// error; RuntimeError when the kernel's tape was replaced since).
PyObject* workspace_owner(PyObject* workspace);
bool workspace_state_map(PyObject* workspace, uint64_t block, vorxNG::StateMap* out);
// Block-tree queries (block_tree.cpp): the pre-order successor of node
// within the subtree of root, or -1 at its end.
int64_t block_tree_next(const CVORXNG_Tape* tape, uint64_t node, uint64_t root);
// The path of a block as blocks() and block_by_path give it
// ("top/pricer/newton[2]"); empty for a node not in the tree or too deep.
std::string block_path(const CVORXNG_Tape* tape, uint64_t node);
// Whether another block of the tape has the name of node.
bool block_name_shared(const CVORXNG_Tape* tape, uint64_t node);
// Functions methods implemented beside their subject; the type's one
// method table is in functions.cpp. Reports (report.cpp):
PyObject* functions_trace_report(PyObject* self, PyObject* args, PyObject* kwds);
PyObject* functions_trace_toc(PyObject* self, PyObject*);
PyObject* functions_trace_range(PyObject* self, PyObject* args, PyObject* kwds);
// Switch rows (switches.cpp):
PyObject* functions_cmp_switches(PyObject* self, PyObject*);
// Block-tree queries (block_tree.cpp):
PyObject* functions_blocks(PyObject* self, PyObject*);
PyObject* functions_find_block(PyObject* self, PyObject* name);
PyObject* functions_find_blocks(PyObject* self, PyObject* name);
PyObject* functions_block_by_path(PyObject* self, PyObject* path);
PyObject* functions_print_blocks(PyObject* self, PyObject* args);
PyObject* functions_block_state(PyObject* self, PyObject* args);
PyObject* functions_block_states(PyObject* self, PyObject* workspace);
// The CmpSwitch type (switches.cpp).
extern PyTypeObject* g_cmp_switch_type;
PyType_Spec* cmp_switch_spec();
// Publishes the _C_API capsule on the module (capsule.cpp); -1 on failure.
int add_capsule(PyObject* module);

// A METH_VARARGS | METH_KEYWORDS function as a method table's PyCFunction.
#define VX_KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

// Runs fn, turning the SDK's exceptions into Python errors (ValueError for
// invalid_argument, RuntimeError otherwise); false when one was raised.
template <class Fn>
bool guarded(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const std::invalid_argument& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return false;
}

// One input value converted by the handle's kind (0 double, 1 int, 2
// bool) the way workspaces and batches take it (workspace.cpp).
struct LaneValue {
  double d = 0.0;
  int64_t i = 0;
  bool b = false;
};
bool convert_lane_scalar(PyObject* o, int kind, const char* method, LaneValue* out);

// The array unit's types ArrayNG and BoolArrayNG and its module functions
// (array_ng.cpp).
int register_array_types(PyObject* module);
// Compute blocks and solvers (blocks.cpp, root_scalar.cpp, least_squares.cpp):
// their module functions, and an idouble sharing the binding of a bound
// double (a float when it is unbound).
PyObject* idouble_or_float_bound_to(const double* element);
extern PyMethodDef kBlockModuleMethods[];
// Whether the replay of tape whose execution record is exec met a client
// block loaded without its callbacks (an external_function of a saved
// tape), which cannot replay: true with the text naming the block in
// *message, unless *message holds a text already (the first one stays).
// The record's errors are read only when it holds one. Calls no Python:
// evaluate_core's workers call it without the interpreter lock.
bool unreplayable_block(const CVORXNG_Tape* tape, const CVORXNG_CBExec* exec,
                        std::string* message);
// The same raised as a RuntimeError; false when there is none.
bool raise_unreplayable_block(const CVORXNG_Tape* tape, const CVORXNG_CBExec* exec);
extern PyMethodDef kRootScalarModuleMethods[];
extern PyMethodDef kLeastSquaresModuleMethods[];

// ---------------------------------------------------------------------------
// Python callbacks during replays (callbacks.cpp).
// What the Python callbacks of one replaying call (a Workspace.forward or
// reverse, an evaluate_core batch) hand back to it: the error of the lowest
// scenario that failed (its first one), or what stopped the batch. Made,
// raised and destroyed by the call under the interpreter lock; filled by
// callbacks on any thread.
struct FetchedError;

class ReplayErrors {
 public:
  // Why callbacks were skipped without an error of their own.
  enum Stop { kNotStopped = 0, kExiting = 1, kNoThreadState = 2 };
  ReplayErrors() = default;
  ~ReplayErrors();
  ReplayErrors(const ReplayErrors&) = delete;
  ReplayErrors& operator=(const ReplayErrors&) = delete;
  // Whether the callbacks of scenario s are skipped: a lower scenario has
  // failed, or the batch was stopped.
  bool skips(int64_t s) const {
    return stopped_.load(std::memory_order_relaxed) || s > lowest_.load(std::memory_order_relaxed);
  }
  // Parks the current Python error as scenario s's, unless an error of
  // this or a lower scenario is parked already (lock held).
  void fail(int64_t s);
  // Parks the current Python error (a signal handler's) over any other and
  // stops the batch (lock held).
  void interrupt();
  // Stops the batch without an error of a callback (any thread); raise()
  // then says why.
  void stop(Stop why);
  // Restores the parked error, or the error of why the batch was stopped;
  // false when there is none (lock held).
  bool raise();

 private:
  void park(PyObject** type, PyObject** value, PyObject** tb);
  void interrupt_locked(FetchedError* e);
  std::mutex mutex_;
  std::atomic<int64_t> lowest_{INT64_MAX};
  std::atomic<bool> stopped_{false};
  std::atomic<Stop> why_{kNotStopped};
  int64_t parked_scenario_ = INT64_MAX;
  bool interrupted_ = false;
  PyObject *type_ = nullptr, *value_ = nullptr, *tb_ = nullptr;
};

// The replay under way on this thread, for its callbacks: whose errors they
// feed, the scenario replayed, and how to take the interpreter lock. One
// lives on the stack of each replaying call or worker; a replay nested in a
// callback has its own, and the outer one is current again after it.
class CallbackThread {
 public:
  // On a thread that holds the lock (a Workspace replay).
  explicit CallbackThread(ReplayErrors* errors);
  // On a thread without the lock: the thread state to take it with (the
  // calling thread's own, saved), or null for a worker thread, which makes
  // one at its first callback and deletes it when this ends.
  CallbackThread(ReplayErrors* errors, PyThreadState* state, PyInterpreterState* interp);
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;
  static CallbackThread* current();
  ReplayErrors& errors() const { return *errors_; }
  // Takes the lock for one callback, at the place key (the block and the
  // direction); false when the interpreter exits: the batch stops (a thread
  // that holds the lock gives it up and parks).
  bool acquire(uint64_t key);
  void release();
  // Gives up the lock kept after a callback (see lingering_), if it is.
  void stop_lingering() {
    if (lingering_) hand_on();
  }
  // Once per lane group: a lock kept longer than the stretch it was kept
  // for is given up.
  void end_of_group() {
    if (lingering_) check_lingering();
  }
  // On the main thread without the lock: runs Python's signal handlers, and
  // stops the batch with what they raise.
  void poll_signals();
  int64_t scenario = 0;
  // More workers than the cores they may run on.
  bool crowded = false;
  // The replay between two callbacks takes about as long every time (no
  // block iterates as long as its inputs need): a worker may keep the lock
  // through a short one.
  bool may_linger = false;

 private:
  void hand_on();
  void check_lingering();

  ReplayErrors* errors_;
  CallbackThread* previous_ = nullptr;
  PyThreadState* state_ = nullptr;
  PyInterpreterState* interp_ = nullptr;
  bool holds_lock_ = false;
  bool made_state_ = false;
  // A worker keeps the lock and its turn after a callback (lingers) through
  // the replay up to its next callback where that stretch was short the last
  // time: shorter than what handing the lock to another worker costs the
  // callback that takes it (the lock and the objects the callbacks touch
  // move to another core). stretches_: how long the replay ran after a
  // callback of a place (key_: the place of the last callback). The calling
  // thread, the only worker of its batch, hands nothing on.
  bool lingering_ = false;
  struct Stretch {
    uint64_t key = ~uint64_t{0};
    int64_t took = 0;  // in ticks (see callbacks.cpp)
  };
  Stretch stretches_[4];
  uint64_t key_ = ~uint64_t{0};
  int64_t took_turn_ = 0, released_at_ = 0;
};

// Gives up this thread's turn at the interpreter lock among the workers, if
// it holds it: a batch that releases the lock on this thread lets its own
// workers take turns.
void give_up_turn();

// The interpreter lock for one callback of a block, on whatever thread
// replays. held() false: skip the callback (a lower scenario failed, the
// batch stopped, the interpreter exits).
class CallbackLock {
 public:
  // reverse: a callback of the block's reverse (df), else of its forward.
  CallbackLock(const CVORXNG_CBSelfFrame& frame, bool reverse);
  ~CallbackLock();
  CallbackLock(const CallbackLock&) = delete;
  CallbackLock& operator=(const CallbackLock&) = delete;
  bool held() const { return held_; }
  // Hands the current Python error to the call that drove the replay.
  void fail();

 private:
  const CVORXNG_CBSelfFrame& frame_;
  CallbackThread* thread_ = nullptr;
  PyGILState_STATE gil_{};
  bool held_ = false;
};
// The block error of a callback that failed where no call of the module
// drove the replay.
constexpr int32_t kUnraisableCallbackError = 1006;

// Answers signals on the main thread while a batch replays there without
// the lock: tick() once per lane group.
class SignalWatch {
 public:
  explicit SignalWatch(CallbackThread* thread);  // null: watches nothing
  void tick() {
    if (thread_ && --left_ == 0) check();
  }

 private:
  void check();
  CallbackThread* thread_;
  uint32_t stride_ = 1, left_ = 1;
  std::chrono::steady_clock::time_point last_check_, last_poll_;
};

// A call that released the lock for a replay takes it back after arm():
// counted until the call ends, so that the exit waits for it, or parked for
// good once the interpreter exits (Python would end the thread there).
class ResumeCount {
 public:
  ResumeCount() = default;
  ~ResumeCount();
  ResumeCount(const ResumeCount&) = delete;
  ResumeCount& operator=(const ResumeCount&) = delete;
  void arm();

 private:
  bool armed_ = false;
};

// Registers the exit hook with atexit; -1 with the error set.
int register_replay_exit_hook(PyObject* module);

// Formats into a fixed buffer, always bounded and terminated.
int bounded_format(char* buffer, size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vorxpy

#endif
