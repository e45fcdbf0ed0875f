#include "compile/backends.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/unit_flag.h"
#include "vorxNG/apiNG"

VORXNG_UNIT_FLAG()

namespace vorxNG {

namespace {

const char* const kBackendNames[24] = {
    "scalar C",         "AVX2 C",           "AVX-512 C",          "AVX2 assembly",
    "AVX-512 assembly", "AVX2 assembly f32", "AVX-512 assembly f32", "arm64 NEON assembly",
    "arm64 NEON assembly f32", "PTX fp64",  "PTX fp32",           "scalar C (kmask)",
    "AVX2 C (kmask)",   "AVX2 JIT",         "AVX-512 JIT",        "arm64 NEON JIT",
    "x64 scalar JIT",   "arm64 scalar JIT", "scalar C f32",       "AVX2 C f32",
    "AVX-512 C f32",    "AVX2 JIT f32",     "AVX-512 JIT f32",    "arm64 NEON JIT f32",
};

uint8_t maskRead = 0;
uint32_t maskCache = 0;
uint32_t noticeWord = 0;

uint32_t cachedMask()
{
  if (!__atomic_load_n(&maskRead, __ATOMIC_ACQUIRE)) setHostIsaDisableMask(hostIsaDisableMaskFromEnv());
  return __atomic_load_n(&maskCache, __ATOMIC_RELAXED);
}

void printNotice(uint32_t selector, const char* cpuName)
{
  std::fprintf(stderr,
               "[vorx] the %s backend needs a CPU with %s and this host does not have it (engine "
               "%s) - no kernels were installed for it.\n[vorx] Those segments replay on the "
               "interpreter: identical results, slower. Ask CVORXNG_Ctl_HostSupportsBackend() "
               "before selecting a vector backend, or CVORXNG_Ctl_HostScalarJitBackend() for the "
               "one native to this host.\n",
               backendDisplayName(selector), cpuName, CVORXNG_Ctl_Version());
  std::fflush(stderr);
}

// Once per selector: 1 when this call took the selector's notice bit.
bool takeNoticeBit(uint32_t selector)
{
  uint32_t bit = 1u << selector;
  if (__atomic_load_n(&noticeWord, __ATOMIC_RELAXED) & bit) return false;
  return !(__atomic_fetch_or(&noticeWord, bit, __ATOMIC_ACQ_REL) & bit);
}

}  // namespace

const char* backendDisplayName(uint32_t selector)
{
  return selector <= 23 ? kBackendNames[selector] : "this";
}

HostIsaDisableMask hostIsaDisableMaskFromEnv()
{
  const char* s = std::getenv("VORXNG_HOST_ISA_DISABLE");
  if (!s) return 0;
  uint32_t mask = 0;
  while (*s) {
    while (*s == ',' || *s == ' ' || *s == '\t') ++s;
    const char* begin = s;
    while (*s && *s != ',' && *s != ' ' && *s != '\t') ++s;
    size_t n = size_t(s - begin);
    if (n == 4 && !std::strncmp(begin, "avx2", 4)) mask |= kIsaAvx2;
    else if (n == 6 && !std::strncmp(begin, "avx512", 6)) mask |= kIsaAvx512;
    else if (n == 5 && !std::strncmp(begin, "arm64", 5)) mask |= kIsaArm64;
    else if (n == 3 && !std::strncmp(begin, "all", 3)) mask = 7;
  }
  if (mask & kIsaAvx2) mask |= kIsaAvx512;
  return mask;
}

HostIsaDisableMask readHostIsaDisableMask() { return hostIsaDisableMaskFromEnv(); }

void setHostIsaDisableMask(HostIsaDisableMask mask)
{
  __atomic_store_n(&maskCache, mask, __ATOMIC_RELAXED);
  __atomic_store_n(&maskRead, uint8_t(1), __ATOMIC_RELEASE);
}

int hostCpuHasAvx2()
{
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 1 : 0;
#else
  return 0;
#endif
}

int hostCpuHasAvx512()
{
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The processor's feature bits, as the runtime reads them (CPUID with the
  // operating system's XGETBV state: opmask and ZMM registers enabled).
  return hostCpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                 __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")
             ? 1
             : 0;
#else
  return 0;
#endif
}

int hostArm64Enabled() { return (cachedMask() & kIsaArm64) ? 0 : 1; }

#if defined(__aarch64__)
// The host is arm64: the arm64 family runs unless the mask turns it off; x86
// code never runs here.
int hostSupportsBackend(uint32_t selector)
{
  if (selector > 23 || !backendIn(kCompilableBackends, selector) || backendUnavailable(selector))
    return 0;
  if (backendIn(kAvx512Backends, selector) || backendIn(kAvx2Backends, selector)) return 0;
  if (backendIn(kArm64Backends, selector)) return hostArm64Enabled();
  return 1;
}

// The compile-time gate: only the arm64 family is stopped here (when the
// mask turns it off), with one notice per selector. x86 selectors pass to
// compilation, where the installer refuses their machine code and the host
// toolchain stands or falls with their text.
int hostCanCompileBackend(uint32_t selector)
{
  if (selector > 23 || !backendIn(kArm64Backends, selector) || hostArm64Enabled()) return 1;
  if (takeNoticeBit(selector)) printNotice(selector, "AArch64");
  return 0;
}
#else
// The host is x86-64: the AVX2 and AVX-512 families run where the processor
// has them and the mask leaves them on; arm64 code never runs here.
int hostSupportsBackend(uint32_t selector)
{
  if (selector > 23 || !backendIn(kCompilableBackends, selector) || backendUnavailable(selector))
    return 0;
  uint32_t mask = cachedMask();
  if (backendIn(kAvx512Backends, selector))
    return !(mask & kIsaAvx512) && hostCpuHasAvx512() ? 1 : 0;
  if (backendIn(kAvx2Backends, selector)) return !(mask & kIsaAvx2) && hostCpuHasAvx2() ? 1 : 0;
  if (backendIn(kArm64Backends, selector)) return 0;
  return 1;
}

// The compile-time gate: a vector family the host lacks (or the mask turns
// off) is refused with one notice per selector. The arm64 family passes to
// compilation unless the mask turns it off; its code is then refused by the
// installer.
int hostCanCompileBackend(uint32_t selector)
{
  if (selector > 23) return 1;
  const char* cpu = nullptr;
  uint32_t mask = cachedMask();
  if (backendIn(kAvx512Backends, selector) && ((mask & kIsaAvx512) || !hostCpuHasAvx512()))
    cpu = "AVX-512";
  else if (backendIn(kAvx2Backends, selector) && ((mask & kIsaAvx2) || !hostCpuHasAvx2()))
    cpu = "AVX2 and FMA";
  else if (backendIn(kArm64Backends, selector) && (mask & kIsaArm64))
    cpu = "AArch64";
  if (!cpu) return 1;
  if (takeNoticeBit(selector)) printNotice(selector, cpu);
  return 0;
}
#endif

void noticeBackendNeedsCpu(uint32_t selector, const char* cpuName)
{
  if (selector < 32 && !takeNoticeBit(selector)) return;
  printNotice(selector, cpuName);
}

void noticeBackendNotBuilt(uint32_t selector)
{
  if (backendIn(kArm64Backends, selector)) {
    noticeBackendNeedsCpu(selector, "AArch64");
    return;
  }
  if (selector < 32 && !takeNoticeBit(selector)) return;
  std::fprintf(stderr,
               "[vorx] the %s backend is not built into this engine (engine %s) - no kernels were "
               "installed for it.\n[vorx] Those segments replay on the interpreter: identical "
               "results, slower. Ask CVORXNG_Ctl_HostSupportsBackend() before selecting a "
               "backend.\n",
               backendDisplayName(selector), CVORXNG_Ctl_Version());
  std::fflush(stderr);
}

int hostRunsX64Jit()
{
  return !(cachedMask() & kIsaAvx2) && hostCpuHasAvx2() ? 1 : 0;
}

int hostRunsAvx512Jit()
{
  return !(cachedMask() & kIsaAvx512) && hostCpuHasAvx512() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Transcendental constant table
// ---------------------------------------------------------------------------

namespace {

struct RowConst {
  uint32_t slot;
  uint64_t bits;
};
#include "compile/transc_table_data.inc"

double TranscConstTable[kTranscTableSlots];
uint32_t transcReady = 0;
uint64_t transcFingerprint = 0;
pthread_mutex_t transcMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void buildTranscConstTable()
{
  if (__atomic_load_n(&transcReady, __ATOMIC_ACQUIRE)) return;
  pthread_mutex_lock(&transcMutex);
  if (!__atomic_load_n(&transcReady, __ATOMIC_ACQUIRE)) {
    TranscConstTable[0] = 0.0;
    for (const RowConst& c : kRowConsts)
      for (int k = 0; k < 4; ++k) std::memcpy(&TranscConstTable[c.slot + k], &c.bits, 8);
    std::memcpy(&TranscConstTable[1533], kPayneHanek, sizeof kPayneHanek);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TranscConstTable);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < sizeof TranscConstTable; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
    transcFingerprint = h;
    __atomic_store_n(&transcReady, 1u, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&transcMutex);
}

const double* transcConstTablePointer()
{
  buildTranscConstTable();
  return TranscConstTable;
}

uint64_t transcConstTableFingerprint()
{
  buildTranscConstTable();
  return transcFingerprint;
}

}  // namespace vorxNG

extern "C" {

CVORXNG_API int32_t CVORXNG_Ctl_HostSupportsBackend(int32_t backend)
{
  return vorxNG::hostSupportsBackend(uint32_t(backend));
}

// The scalar JIT native to this host when it can run, else the scalar C
// backend.
CVORXNG_API int32_t CVORXNG_Ctl_HostScalarJitBackend(void)
{
#if defined(__aarch64__)
  const int32_t native = CVORXNG_Backend_Arm64ScalarJit;
#else
  // The x86-64 JIT's kernels need AVX2 and FMA.
  const int32_t native = CVORXNG_Backend_X64ScalarJit;
#endif
  return vorxNG::hostSupportsBackend(uint32_t(native)) ? native : CVORXNG_Backend_ScalarC;
}

CVORXNG_API const void* CVORXNG_Ctl_TranscConstTable(void)
{
  return vorxNG::transcConstTablePointer();
}

}  // extern "C"
