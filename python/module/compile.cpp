// Functions.compile: kernels for every segment of the sealed tape with one
// backend of the core, compiled with the interpreter lock released (the
// reverse kernels of the JIT backends on a second thread), the core's
// standard-error diagnostics captured and collapsed into one reason.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "module.h"

namespace vorxpy {
namespace {

struct BackendRow {
  const char* name;
  int32_t selector;
};
const BackendRow kBackends[] = {{"jit", 13},       {"jit-scalar", 16}, {"avx2", 13},
                                {"avx512", 14},    {"arm64-jit", 15},  {"avx2-c", 1},
                                {"avx512-c", 2},   {"scalar-c", 0}};

#if defined(__aarch64__)
const char kAutoName[] = "arm64-jit";
const int32_t kAutoSelector = 15;
const char* host_reason(int32_t s) {
  switch (s) {
    case 13: case 14: case 16: return "it emits x86-64 machine code and needs an x86-64 host";
    case 1: return "its C kernels are compiled with -mavx2 -mfma and need an x86-64 host";
    case 2: return "its C kernels are compiled with -mavx512f and need an x86-64 host";
    default: return "";
  }
}
#else
const char kAutoName[] = "jit";
const int32_t kAutoSelector = 13;
// The x86-64 vector families are refused by the core's host gate where the
// processor lacks them; the same reason is given on every call, also after
// the core has printed its one notice for the selector.
const char* host_reason(int32_t s) {
  if (s == 15 || s == 17) return "it emits arm64 machine code and needs an arm64 host";
  __builtin_cpu_init();
  if ((s == 14 || s == 2) &&
      !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")))
    return "the CPU has no AVX-512 (its kernels need AVX-512F, VL, DQ and BW)";
  if ((s == 13 || s == 16 || s == 1) &&
      !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
    return "the CPU has no AVX2 and FMA (its kernels need both)";
  return "";
}
#endif

// Workspace kind index a selector sets as the kernel's default, or -1.
int kind_of_selector(int32_t s) {
  static const int kKinds[18] = {0, 1, 2, 1, 2, -1, -1, 3, -1, -1, -1, -1, -1, 1, 2, 3, 0, 0};
  return s >= 0 && s < 18 && ((0x3E09Fu >> s) & 1) ? kKinds[s] : -1;
}

const char kNoReason[] = "the backend could not be installed";
const char kNoMemory[] = "memory ran out while compiling";

// Descriptor 2 redirected into a temporary file for the length of a compile.
struct StderrCapture {
  bool active = false;
  int saved = -1;
  FILE* file = nullptr;
  bool lost = false;

  void begin() {
    fflush(stderr);
    file = tmpfile();
    if (!file) return;
    int fd = fileno(file);
    saved = dup(2);
    if (fd < 0 || saved < 0 || dup2(fd, 2) < 0) {
      if (saved >= 0) close(saved);
      saved = -1;
      fclose(file);
      file = nullptr;
      return;
    }
    active = true;
  }
  std::string end() {
    std::string text;
    if (!active) {
      if (file) fclose(file);
      file = nullptr;
      return text;
    }
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
    active = false;
    const long kMax = 8L << 20;
    if (fseek(file, 0, SEEK_END) != 0) {
      lost = true;
    } else {
      long size = ftell(file);
      if (size < 0) {
        lost = true;
      } else if (size > 0) {
        rewind(file);
        size_t want = static_cast<size_t>(size > kMax ? kMax : size);
        text.resize(want);
        size_t got = fread(&text[0], 1, want, file);
        text.resize(got);
        if (got == 0 || size > kMax) lost = true;
      }
    }
    fclose(file);
    file = nullptr;
    return text;
  }
  ~StderrCapture() {
    if (active || file) end();
  }
};

std::mutex& capture_mutex() {
  static std::mutex m;
  return m;
}

bool env_on(const char* name) {
  const char* v = getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}
bool serial_requested() {
  const char* v = getenv("VORXNG_SERIAL_COMPILE");
  return v && v[0] == '1';
}

struct Counts {
  unsigned long long forward = 0, reverse = 0;
  // The core's error code from a failure inside this compile (memory ran
  // out: kernels were dropped), 0 when none.
  int32_t error = 0;
};

Counts compile_kernel(CVORXNG_Tape* tape, int32_t selector) {
  Counts c;
  if (!tape) return c;
  // The core's error codes are per thread and sticky: one the caller's
  // thread already had says nothing of this compile, and the reverse
  // thread's would end with the thread, so it is read there.
  const bool caller_clear = CVORXNG_Ctl_GetLastError() == 0;
  int32_t reverse_error = 0;
  bool parallel = selector >= 13 && selector <= 17 && !serial_requested();
  bool done = false;
  if (parallel) {
    uint64_t checkpoints = CVORXNG_Ctl_TapeCheckPointCount(tape);
    try {
      std::thread reverse([tape, selector, &reverse_error] {
        CVORXNG_Ctl_TapeCompileReverse(tape, static_cast<uint32_t>(selector));
        reverse_error = CVORXNG_Ctl_GetLastError();
      });
      CVORXNG_Ctl_TapeCompile(tape, 0, checkpoints, selector);
      reverse.join();
      done = true;
    } catch (const std::exception&) {
      // No thread: the serial order below.
    }
  }
  if (!done) {
    CVORXNG_Ctl_TapeCompileAll(tape, selector);
    CVORXNG_Ctl_TapeCompileReverse(tape, static_cast<uint32_t>(selector));
  }
  c.error = caller_clear ? CVORXNG_Ctl_GetLastError() : 0;
  if (!c.error) c.error = reverse_error;
  uint64_t checkpoints = CVORXNG_Ctl_TapeCheckPointCount(tape);
  for (uint64_t i = 0; i <= checkpoints; ++i) c.forward += CVORXNG_Ctl_TapeSegmentCompiled(tape, i) == 1;
  c.reverse = CVORXNG_Ctl_TapeReverseKernelCount(tape);
  return c;
}

// The reason a core notice line gives for refusing a backend: the text
// after "[vorx] " up to the engine version or the "no kernels" tail.
std::string notice_reason(const std::string& line) {
  static const char kNotice[] = "[vorx] ";
  size_t b = line.find(kNotice);
  if (b == std::string::npos) return kNoReason;
  b += sizeof kNotice - 1;
  size_t e = std::min(line.find(" (engine ", b), line.find(" - no kernels were installed", b));
  std::string r = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
  return r.empty() ? kNoReason : r;
}

}  // namespace

// The reason carried by captured diagnostics; false when they hold no
// marker (they are then the caller's to write back).
bool parse_compile_reason(const std::string& text, std::string* reason) {
  static const char kProc[] = "vorxng::processor::";
  static const char kNone[] = "no kernels were installed";
  size_t p = text.find(kProc), q = text.find(kNone);
  size_t first = std::min(p, q);
  if (first == std::string::npos) return false;
  auto line_at = [&](size_t at) {
    size_t b = text.rfind('\n', at);
    b = b == std::string::npos ? 0 : b + 1;
    size_t e = text.find('\n', at);
    return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
  };
  std::string line = line_at(first);
  size_t m = line.find(kProc);
  if (m == std::string::npos) {
    if (p == std::string::npos) {
      *reason = notice_reason(line);
      return true;
    }
    line = line_at(p);
    m = line.find(kProc);
  }
  size_t colon = line.find(": ", m + 19);
  std::string r = colon == std::string::npos ? kNoReason : line.substr(colon + 2);
  while (!r.empty() && (r.back() == '\r' || r.back() == ' ')) r.pop_back();
  if (r.size() > 200) {
    size_t cut = 197;
    while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80) --cut;
    r = r.substr(0, cut) + "...";
  }
  *reason = r.empty() ? kNoReason : r;
  return true;
}

PyObject* compile_method(PyObject* self, PyObject* args, PyObject* kwds) {
  static const char* kKeywords[] = {"backend", nullptr};
  const char* name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|z:compile", const_cast<char**>(kKeywords),
                                   &name))
    return nullptr;
  int32_t selector = -1;
  const char* reported = nullptr;
  if (!name || !*name || std::strcmp(name, "scalar") == 0) {
    selector = CVORXNG_Ctl_HostScalarJitBackend();
    reported = "scalar";
  } else if (std::strcmp(name, "auto") == 0) {
    selector = kAutoSelector;
    reported = kAutoName;
  } else {
    for (const BackendRow& row : kBackends)
      if (std::strcmp(name, row.name) == 0) {
        selector = row.selector;
        reported = row.name;
        break;
      }
  }
  if (!reported) {
    PyErr_Format(PyExc_ValueError,
                 "compile: unknown backend '%s' (valid: 'auto', 'jit', 'jit-scalar', 'avx2', "
                 "'avx512', 'scalar', 'arm64-jit', 'avx2-c', 'avx512-c', 'scalar-c')",
                 name);
    return nullptr;
  }
  if (!has_tape(self, "compile")) return nullptr;
  std::string upfront = host_reason(selector);
  std::shared_ptr<vorxNG::VORXFunctions> fns = functions_kernel(self);
  // The compile's own share of the tape: it outlives a replacement meanwhile.
  std::shared_ptr<CVORXNG_Tape> tape = fns->sharedTape();
  const bool capturing = !env_on("VORX_NG_COMPILE_RAW_STDERR");
  Counts counts;
  std::string captured;
  bool lost = false;
  Py_BEGIN_ALLOW_THREADS
  if (!capturing) {
    counts = compile_kernel(tape.get(), selector);
  } else {
    std::lock_guard<std::mutex> lock(capture_mutex());
    StderrCapture cap;
    cap.begin();
    counts = compile_kernel(tape.get(), selector);
    captured = cap.end();
    lost = cap.lost;
  }
  Py_END_ALLOW_THREADS

  std::string parsed;
  bool have_parsed = false;
  if (capturing && !captured.empty()) {
    have_parsed = parse_compile_reason(captured, &parsed);
    if (!have_parsed) {
      fwrite(captured.data(), 1, captured.size(), stderr);
      fflush(stderr);
    }
  }
  // The reason: the host's, else the core's diagnostics, else a lack of
  // memory (which the core reports through its error code alone).
  std::string message;
  if (have_parsed || counts.error != 0 || (!upfront.empty() && tape))
    message = std::string("the '") + reported + "' backend could not be installed: " +
              (!upfront.empty() ? upfront : have_parsed ? parsed : std::string(kNoMemory));
  if (capturing && !message.empty()) {
    std::string text = message + ". The tape now has " + std::to_string(counts.forward) +
                       " forward / " + std::to_string(counts.reverse) +
                       " reverse kernels installed (this or an earlier compile); uncompiled "
                       "segments replay on the interpreter (identical results, slower)." +
                       " compile('auto') selects the host's vector JIT. Set "
                       "VORX_NG_COMPILE_RAW_STDERR=1 to see the raw toolchain output.";
    if (lost) text += " (Some captured output could not be read back and was lost.)";
    if (!g_backend_unavailable_warning ||
        PyErr_WarnEx(g_backend_unavailable_warning, text.c_str(), 1) < 0) {
      PyErr_Clear();
      fprintf(stderr, "%s\n", text.c_str());
      fflush(stderr);
    }
  } else if (capturing && lost) {
    fputs("vorx: compile() captured stderr but could not read all of it back \xe2\x80\x94 some "
          "library output was lost. Set VORX_NG_COMPILE_RAW_STDERR=1 to bypass the capture.\n",
          stderr);
    fflush(stderr);
  }
  FunctionsObject* fo = as_functions(self);
  int kind = kind_of_selector(selector);
  if (kind >= 0 && fo->compiled_kind < 0 && counts.forward + counts.reverse != 0)
    fo->compiled_kind = kind;

  PyObject* unavailable;
  if (message.empty()) {
    unavailable = Py_None;
    Py_INCREF(unavailable);
  } else {
    unavailable = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                       "strict");
    if (!unavailable) {
      PyErr_Clear();
      unavailable = PyUnicode_FromString(
          "the requested backend could not be installed (the reason was not decodable text)");
      if (!unavailable) return nullptr;
    }
  }
  return Py_BuildValue("{s:K,s:K,s:s,s:N}", "forward_kernels", counts.forward,
                       "reverse_kernels", counts.reverse, "backend", reported, "unavailable",
                       unavailable);
}

// Test seam: the reason parsed from a captured text, or None.
PyObject* parse_reason_for_tests(PyObject*, PyObject* arg) {
  Py_ssize_t n;
  const char* s = PyUnicode_AsUTF8AndSize(arg, &n);
  if (!s) return nullptr;
  std::string reason;
  if (!parse_compile_reason(std::string(s, static_cast<size_t>(n)), &reason)) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(reason.data(), static_cast<Py_ssize_t>(reason.size()), "replace");
}

PyMethodDef kCompileModuleMethods[] = {
    {"_compile_reason", parse_reason_for_tests, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace vorxpy
