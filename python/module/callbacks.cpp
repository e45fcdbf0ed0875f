// Python callbacks during replays: which call a callback's error belongs
// to, how a replaying thread takes the interpreter lock for a callback, and
// how replays keep out of the interpreter once it has begun to exit.
//
// A thread that Python tears down at exit (a daemon thread, or a thread of
// ours holding a thread state) is ended where it next waits for the lock,
// with whatever C++ frames it has on its stack; they would then be unwound
// without the lock. So once the exit hook has run, no thread of a replay
// waits for the lock any more: callbacks are skipped, and a caller that
// would have to take the lock back parks instead. The hook waits (bounded)
// for callbacks under way to end before it lets the exit go on.
#include <pthread.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "module.h"

namespace vorxpy {

namespace {

// Callbacks under way (from taking the lock to giving it back) and the
// calls that must still take the lock back, on every thread.
std::atomic<int> g_in_python{0};
std::atomic<bool> g_exiting{false};
std::atomic<unsigned long> g_exit_thread{0};
unsigned long g_main_thread = 0;  // set at import

// The module is loaded once, at import: its few thread-local words live in
// the static block, as the core's do.
#define VX_THREAD_WORD thread_local __attribute__((tls_model("initial-exec")))
VX_THREAD_WORD CallbackThread* t_current = nullptr;

// The turn of the worker threads at the interpreter lock. A worker that
// waits for the lock inside Python sleeps until the holder wakes it, which
// costs more than a short callback; so workers take turns here first,
// spinning while another worker's callback runs, and then take the lock
// without a wait (unless a thread of Python's own holds it). A turn held
// longer than a worker keeps it (a callback that sleeps or hands the lock
// on, a batch nested in a callback) is not waited for: the worker then
// waits for the lock as Python's threads do.
std::atomic<bool> g_turn{false};
// Whether this thread holds the turn: a batch nested in its callback, on
// the same thread, does not wait for it.
VX_THREAD_WORD bool t_has_turn = false;

// The clock of the stretches between a worker's callbacks, read a few
// times a callback: the time stamp counter where there is one (a third of
// the cost of steady_clock here), in ticks that calibrate_ticks() measures.
int64_t ticks() {
#if defined(__x86_64__)
  return static_cast<int64_t>(__rdtsc());
#elif defined(__aarch64__)
  uint64_t v;
  asm volatile("mrs %0, cntvct_el0" : "=r"(v));
  return static_cast<int64_t>(v);
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

// A worker keeps the lock after a callback where the replay up to its next
// callback took less than this the last time (1 us): less than the next
// callback loses when the lock moves to a worker on another core. And it
// keeps it (with its turn) for at most g_linger_turn from taking it (500 us),
// so that the other workers' callbacks still come in turn. In ticks.
int64_t g_linger_stretch = 1000, g_linger_turn = 500000;
// A worker waiting for the turn waits as long as the holder may keep it
// and 200 us more.
int64_t g_turn_patience = 700000;

void calibrate_ticks() {
  double per_ns = 1.0;
#if defined(__x86_64__)
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const int64_t c0 = ticks();
  auto t1 = t0;
  while (t1 - t0 < std::chrono::microseconds(200)) t1 = clock::now();
  const int64_t c1 = ticks();
  per_ns = static_cast<double>(c1 - c0) /
           std::chrono::duration<double, std::nano>(t1 - t0).count();
#elif defined(__aarch64__)
  uint64_t hz;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(hz));
  per_ns = static_cast<double>(hz) * 1e-9;
#endif
  if (!(per_ns > 0)) per_ns = 1.0;
  g_linger_stretch = std::max<int64_t>(1, static_cast<int64_t>(1000 * per_ns));
  g_linger_turn = std::max<int64_t>(1, static_cast<int64_t>(500000 * per_ns));
  g_turn_patience = std::max<int64_t>(1, static_cast<int64_t>(700000 * per_ns));
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Workers spinning for the turn, and the thread that last gave it up while
// some did (its t_has_turn's address): that thread lets one of them take it
// before it takes it back, or a worker that keeps the lock for a while
// would take the turn back at once, time after time, while another waited.
std::atomic<int> g_turn_waiting{0};
std::atomic<const bool*> g_turn_offered_by{nullptr};
// When the turn was last taken, in ticks.
std::atomic<int64_t> g_turn_since{0};

// waiting: this thread counts among g_turn_waiting.
bool try_turn(bool waiting) {
  if (g_turn.load(std::memory_order_relaxed)) return false;
  if (g_turn_offered_by.load(std::memory_order_relaxed) == &t_has_turn &&
      g_turn_waiting.load(std::memory_order_relaxed) > (waiting ? 1 : 0))
    return false;
  if (g_turn.exchange(true, std::memory_order_acquire)) return false;
  g_turn_offered_by.store(nullptr, std::memory_order_relaxed);
  g_turn_since.store(ticks(), std::memory_order_relaxed);
  t_has_turn = true;
  return true;
}

// Takes the turn unless this thread holds it already. Gives up when the
// holder has had it for longer than a worker keeps it between callbacks
// (a callback that sleeps or hands the lock on, a batch nested in a
// callback): the worker then waits for the lock as Python's threads do.
// crowded: more workers than cores, so that the holder may be waiting for
// this core.
void take_turn(bool crowded) {
  if (t_has_turn || try_turn(false)) return;
  g_turn_waiting.fetch_add(1, std::memory_order_relaxed);
  for (unsigned i = 1;; ++i) {
    if (!crowded || i < 64)
      cpu_relax();
    else
      std::this_thread::yield();  // more threads than cores: let the holder run
    if (try_turn(true)) break;
    if ((i & 15) == 0 &&
        ticks() - g_turn_since.load(std::memory_order_relaxed) > g_turn_patience)
      break;
  }
  g_turn_waiting.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void give_up_turn() {
  if (!t_has_turn) return;
  t_has_turn = false;
  if (g_turn_waiting.load(std::memory_order_relaxed) > 0)
    g_turn_offered_by.store(&t_has_turn, std::memory_order_relaxed);
  g_turn.store(false, std::memory_order_release);
}

namespace {

// Keeps the exit from going on while this thread may wait for the lock;
// false (nothing counted) once the interpreter exits, except on the thread
// that runs the exit, which Python never tears down.
bool enter_python() {
  g_in_python.fetch_add(1);
  if (!g_exiting.load() || PyThread_get_thread_ident() == g_exit_thread.load()) return true;
  g_in_python.fetch_sub(1);
  return false;
}
void leave_python() { g_in_python.fetch_sub(1); }

// Where Python itself would stop the thread: at its next wait for the lock.
[[noreturn]] void park_for_good() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

const char kExitingText[] =
    "external_function: the interpreter is exiting, so the block's Python callbacks were not "
    "called";

// At exit, before Python tears down its threads.
PyObject* exit_hook(PyObject*, PyObject*) {
  g_exit_thread.store(PyThread_get_thread_ident());
  g_exiting.store(true);
  Py_BEGIN_ALLOW_THREADS
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // This thread's own count: a hook run from inside a replay's callback.
  while (g_in_python.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef kExitHook = {"_replay_exit_hook", exit_hook, METH_NOARGS, nullptr};

}  // namespace

// ---------------------------------------------------------------------------
ReplayErrors::~ReplayErrors() {
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(tb_);
}

// The current Python error, taken out of the thread; what it holds when it
// goes is released.
struct FetchedError {
  PyObject *type, *value, *tb;
  FetchedError() { PyErr_Fetch(&type, &value, &tb); }
  ~FetchedError() {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  }
  FetchedError(const FetchedError&) = delete;
  FetchedError& operator=(const FetchedError&) = delete;
};


// The fetched error takes the parked one's place; the one it replaces is
// released after the lock.
void ReplayErrors::fail(int64_t scenario) {
  FetchedError e;
  const std::lock_guard<std::mutex> lock(mutex_);
  // KeyboardInterrupt or SystemExit (Ctrl-C inside a callback) stops the
  // batch, over any error of a callback.
  if (e.type && !PyErr_GivenExceptionMatches(e.type, PyExc_Exception)) {
    interrupt_locked(&e);
    return;
  }
  if (interrupted_ || scenario >= parked_scenario_) return;
  park(&e.type, &e.value, &e.tb);
  parked_scenario_ = scenario;
  lowest_.store(scenario, std::memory_order_relaxed);
}

void ReplayErrors::interrupt() {
  FetchedError e;
  const std::lock_guard<std::mutex> lock(mutex_);
  interrupt_locked(&e);
}

void ReplayErrors::interrupt_locked(FetchedError* e) {
  park(&e->type, &e->value, &e->tb);
  interrupted_ = true;
  stopped_.store(true, std::memory_order_relaxed);
}

void ReplayErrors::park(PyObject** type, PyObject** value, PyObject** tb) {
  std::swap(*type, type_);
  std::swap(*value, value_);
  std::swap(*tb, tb_);
}

void ReplayErrors::stop(Stop why) {
  why_.store(why, std::memory_order_relaxed);
  stopped_.store(true, std::memory_order_relaxed);
}

bool ReplayErrors::raise() {
  // Called once the callbacks are done: nothing failed, nothing stopped.
  if (lowest_.load(std::memory_order_relaxed) == INT64_MAX &&
      !stopped_.load(std::memory_order_relaxed))
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_) {
    PyErr_Restore(type_, value_, tb_);
    type_ = value_ = tb_ = nullptr;
    return true;
  }
  // Callbacks skipped without an error of their own: the outputs they
  // would have written are not the batch's.
  switch (why_.load(std::memory_order_relaxed)) {
    case kExiting: PyErr_SetString(PyExc_RuntimeError, kExitingText); return true;
    case kNoThreadState: PyErr_NoMemory(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
CallbackThread::CallbackThread(ReplayErrors* errors) : errors_(errors), holds_lock_(true) {
  previous_ = t_current;
  t_current = this;
}

CallbackThread::CallbackThread(ReplayErrors* errors, PyThreadState* state,
                               PyInterpreterState* interp)
    : errors_(errors), state_(state), interp_(interp) {
  previous_ = t_current;
  t_current = this;
}

CallbackThread::~CallbackThread() {
  stop_lingering();
  t_current = previous_;
  if (!made_state_) return;
  // After the exit hook the state is left to the interpreter, which clears
  // every thread state it still has.
  if (!enter_python()) return;
  PyEval_RestoreThread(state_);
  PyThreadState_Clear(state_);
  PyEval_ReleaseThread(state_);
  PyThreadState_Delete(state_);
  leave_python();
}

CallbackThread* CallbackThread::current() { return t_current; }

bool CallbackThread::acquire(uint64_t key) {
  if (made_state_) {
    // How long the replay ran since this worker's last callback; a clock
    // that went back (another core's counter) counts as long.
    const int64_t took = ticks() - released_at_;
    stretches_[key_ & 3] = {key_, took < 0 ? INT64_MAX : took};
    key_ = key;
    if (lingering_) {
      // The lock, the turn and the count are still this thread's.
      lingering_ = false;
      return true;
    }
  }
  if (!enter_python()) {
    // A thread that holds the lock gives it up for the exit to go on.
    if (holds_lock_) {
      PyEval_SaveThread();
      park_for_good();
    }
    errors_->stop(ReplayErrors::kExiting);
    return false;
  }
  if (holds_lock_) return true;
  if (!state_) {
    state_ = PyThreadState_New(interp_);
    if (!state_) {
      leave_python();
      errors_->stop(ReplayErrors::kNoThreadState);
      return false;
    }
    made_state_ = true;
  }
  const bool had_turn = t_has_turn;
  take_turn(crowded);
  PyEval_RestoreThread(state_);
  if (!made_state_) return true;  // the calling thread
  key_ = key;
  if (!had_turn) took_turn_ = ticks();
  return true;
}

void CallbackThread::release() {
  if (!made_state_) {  // a thread of the caller's
    if (!holds_lock_) {
      PyEval_SaveThread();
      give_up_turn();
    }
    leave_python();
    return;
  }
  released_at_ = ticks();
  const Stretch& next = stretches_[key_ & 3];
  const int64_t held = released_at_ - took_turn_;
  if (may_linger && t_has_turn && next.key == key_ && next.took < g_linger_stretch &&
      held >= 0 && held < g_linger_turn && !g_exiting.load(std::memory_order_relaxed)) {
    lingering_ = true;
    return;
  }
  hand_on();
}

void CallbackThread::hand_on() {
  lingering_ = false;
  PyEval_SaveThread();
  give_up_turn();
  leave_python();
  released_at_ = ticks();
}

void CallbackThread::check_lingering() {
  const int64_t since = ticks() - released_at_;
  if (since < 0 || since >= g_linger_stretch) hand_on();
}

void CallbackThread::poll_signals() {
  if (holds_lock_ || !state_ || PyThread_get_thread_ident() != g_main_thread) return;
  if (!enter_python()) return;
  PyEval_RestoreThread(state_);
  if (PyErr_CheckSignals() < 0) errors_->interrupt();
  PyEval_SaveThread();
  leave_python();
}

// ---------------------------------------------------------------------------
CallbackLock::CallbackLock(const CVORXNG_CBSelfFrame& frame, bool reverse) : frame_(frame) {
  thread_ = CallbackThread::current();
  if (!thread_) {
    // A replay that no call of this module drives: the lock the usual way,
    // and errors to the unraisable hook, with the block failed.
    if (!enter_python()) {
      CVORXNG_Ctl_CBSetError(&frame_, kUnraisableCallbackError, kExitingText);
      return;
    }
    gil_ = PyGILState_Ensure();
    held_ = true;
    return;
  }
  if (thread_->errors().skips(thread_->scenario)) {
    thread_->stop_lingering();
    return;
  }
  held_ = thread_->acquire(frame.block * 2 + (reverse ? 1 : 0));
}

CallbackLock::~CallbackLock() {
  if (!held_) return;
  if (thread_) {
    thread_->release();
    return;
  }
  PyGILState_Release(gil_);
  leave_python();
}

void CallbackLock::fail() {
  if (thread_) {
    thread_->errors().fail(thread_->scenario);
    return;
  }
  PyErr_WriteUnraisable(nullptr);
  CVORXNG_Ctl_CBSetError(&frame_, kUnraisableCallbackError,
                         "external_function: a Python callback failed in a replay that no call "
                         "of the module drove (reported to the unraisable hook)");
}

// ---------------------------------------------------------------------------
SignalWatch::SignalWatch(CallbackThread* thread) : thread_(thread) {
  if (thread_) last_check_ = last_poll_ = std::chrono::steady_clock::now();
}

void SignalWatch::check() {
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - last_check_;
  // The clock is read about once a millisecond, whatever a group costs.
  if (since < std::chrono::milliseconds(1)) {
    if (stride_ < (1u << 20)) stride_ *= 2;
  } else if (since > std::chrono::milliseconds(4) && stride_ > 1) {
    stride_ /= 2;
  }
  left_ = stride_;
  last_check_ = now;
  if (now - last_poll_ < std::chrono::milliseconds(20)) return;
  last_poll_ = now;
  thread_->poll_signals();
}

void ResumeCount::arm() {
  if (!enter_python()) park_for_good();
  armed_ = true;
}

ResumeCount::~ResumeCount() {
  if (armed_) leave_python();
}

namespace {

// A forked child has only the thread that forked, which Python makes its
// main thread: nothing of the parent's other threads is under way there.
void reset_in_child() {
  g_turn.store(false);
  g_turn_waiting.store(0);
  g_turn_offered_by.store(nullptr);
  t_has_turn = false;
  g_in_python.store(0);
  g_main_thread = PyThread_get_thread_ident();
}

}  // namespace

int register_replay_exit_hook(PyObject* module) {
  calibrate_ticks();
  g_main_thread = PyThread_get_thread_ident();
  pthread_atfork(nullptr, nullptr, reset_in_child);
  PyObject* threading = PyImport_ImportModule("threading");
  if (threading) {
    PyObject* main = PyObject_CallMethod(threading, "main_thread", nullptr);
    PyObject* ident = main ? PyObject_GetAttrString(main, "ident") : nullptr;
    if (ident && PyLong_Check(ident)) g_main_thread = PyLong_AsUnsignedLong(ident);
    Py_XDECREF(ident);
    Py_XDECREF(main);
    Py_DECREF(threading);
  }
  if (PyErr_Occurred()) return -1;
  PyObject* hook = PyCFunction_New(&kExitHook, nullptr);
  PyObject* atexit = hook ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* done = atexit ? PyObject_CallMethod(atexit, "register", "(O)", hook) : nullptr;
  Py_XDECREF(done);
  Py_XDECREF(atexit);
  Py_XDECREF(hook);
  (void)module;
  return done ? 0 : -1;
}

}  // namespace vorxpy
