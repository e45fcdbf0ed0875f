#include "compile/kernel_record.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recording/mem.h"
#include "recording/thread_state.h"
#include "recording/unit_flag.h"

VORXNG_UNIT_FLAG()

namespace vorxNG {
namespace processor {

namespace {

uint32_t tempCounter = 0;
uint64_t chunkOverride = 0;
uint64_t chunkEnvValue = 0;
uint8_t chunkEnvRead = 0;

// Null after a failed allocation (reported as thread error 1).
char* copyText(const char* s)
{
  size_t n = std::strlen(s);
  char* r = static_cast<char*>(memAlloc(n + 1));
  if (!r) {
    abortRecording();
    return nullptr;
  }
  std::memcpy(r, s, n + 1);
  return r;
}

// Null after a failed allocation, or when dir is null.
char* joinPath(const char* dir, const char* base)
{
  if (!dir) return nullptr;
  size_t n = std::strlen(dir) + std::strlen(base) + 2;
  char* r = static_cast<char*>(memAlloc(n));
  if (!r) {
    abortRecording();
    return nullptr;
  }
  std::snprintf(r, n, "%s/%s", dir, base);
  return r;
}

void freePath(char*& p)
{
  memFree(p);
  p = nullptr;
}

void removeDir(char*& dir)
{
  if (!dir) return;
  rmdir(dir);
  freePath(dir);
}

}  // namespace

uint32_t nextTempId() { return __atomic_add_fetch(&tempCounter, 1u, __ATOMIC_RELAXED); }

CompiledKernel::CompiledKernel(CompiledKernel&& src) { moveAssign(src); }

void CompiledKernel::unload()
{
  if (handle) {
    if (kindIn(kMachineCodeKinds, kind)) {
      munmap(handle, mappingLength);
      mappingLength = 0;
    } else {
      dlclose(handle);
    }
    entry = nullptr;
    handle = nullptr;
  }
  if (sourcePath) {
    unlink(sourcePath);
    freePath(sourcePath);
  }
  if (libraryPath) {
    unlink(libraryPath);
    freePath(libraryPath);
  }
}

void CompiledKernel::destroy()
{
  unload();
  memFree(source);
  source = nullptr;
  if (code) {
    if (codeIsMapping) munmap(code, codeMappingLength);
    else memFree(code);
    code = nullptr;
  }
  codeIsMapping = 0;
  codeMappingLength = 0;
  memFree(flags);
  flags = nullptr;
}

void CompiledKernel::moveAssign(CompiledKernel& src)
{
  if (&src == this) return;
  destroy();
  sourceLength = 0;
  codeLength = 0;
  std::memcpy(static_cast<void*>(this), &src, sizeof *this);
  src.source = nullptr;
  src.sourceLength = 0;
  src.code = nullptr;
  src.codeLength = 0;
  src.codeMappingLength = 0;
  src.codeIsMapping = 0;
  src.codeOffsets[0] = src.codeOffsets[1] = 0;
  src.entry = nullptr;
  src.handle = nullptr;
  src.mappingLength = 0;
  src.sourcePath = nullptr;
  src.libraryPath = nullptr;
  src.flags = nullptr;
}

uint64_t kernelChunkBytes()
{
  if (chunkOverride) return chunkOverride;
  if (!__atomic_load_n(&chunkEnvRead, __ATOMIC_ACQUIRE)) {
    const char* s = std::getenv("VORXNG_KERNEL_CHUNK_BYTES");
    uint64_t v = 0;
    if (s)
      for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + uint64_t(*s - '0');
    __atomic_store_n(&chunkEnvValue, v, __ATOMIC_RELAXED);
    __atomic_store_n(&chunkEnvRead, uint8_t(1), __ATOMIC_RELEASE);
  }
  uint64_t v = __atomic_load_n(&chunkEnvValue, __ATOMIC_RELAXED);
  return v ? v : 10485760;
}

void setKernelChunkBytes(uint64_t bytes) { chunkOverride = bytes; }

char* tempDir()
{
  const char* t = std::getenv("TMPDIR");
  return copyText(t && *t ? t : "/tmp");
}

char* makePrivateDir()
{
  char* base = tempDir();
  char* tmpl = joinPath(base, "vorxng_XXXXXX");
  memFree(base);
  if (!tmpl) return nullptr;
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "vorxng::processor::install: mkdtemp(%s) failed: %s\n", tmpl,
                 std::strerror(errno));
    memFree(tmpl);
    return nullptr;
  }
  return tmpl;
}

int writeFileExclusive(const char* path, const void* bytes, uint64_t length)
{
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, p + done, size_t(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint64_t(n);
  }
  int ok = close(fd) == 0 && done == length;
  return ok;
}

namespace {

struct CommandBuffer {
  char* data;
  size_t length, capacity;
  bool failed;
  void put(const char* s, size_t n)
  {
    if (failed) return;
    if (length + n + 1 > capacity) {
      size_t c = capacity;
      while (length + n + 1 > c) c *= 2;
      char* d = static_cast<char*>(memRealloc(data, c));
      if (!d) {
        abortRecording();
        failed = true;
        return;
      }
      data = d;
      capacity = c;
    }
    std::memcpy(data + length, s, n);
    length += n;
    data[length] = 0;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  // A path: as it is when it holds only characters that no shell treats
  // specially (so a template may quote its own placeholders), otherwise a
  // single-quoted shell word in which every ' becomes '\''.
  void path(const char* s)
  {
    bool plain = *s != 0;
    for (const char* p = s; *p && plain; ++p)
      plain = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
              std::strchr("_./+-", *p) != nullptr;
    if (plain) {
      put(s);
      return;
    }
    put("'", 1);
    for (; *s; ++s) {
      if (*s == '\'') put("'\\''", 4);
      else put(s, 1);
    }
    put("'", 1);
  }
};

}  // namespace

char* expandToolchainTemplate(const char* tmpl, const char* in, const char* out,
                              const char* flags)
{
  CommandBuffer b{static_cast<char*>(memAlloc(256)), 0, 256, false};
  if (!b.data) {
    abortRecording();
    return nullptr;
  }
  b.data[0] = 0;
  for (const char* s = tmpl; *s;) {
    if (!std::strncmp(s, "{FLAGS}", 7)) {
      if (flags) b.put(flags);
      s += 7;
    } else if (!std::strncmp(s, "{OUT}", 5)) {
      b.path(out);
      s += 5;
    } else if (!std::strncmp(s, "{IN}", 4)) {
      b.path(in);
      s += 4;
    } else {
      b.put(s, 1);
      ++s;
    }
  }
  if (b.failed) {
    memFree(b.data);
    return nullptr;
  }
  return b.data;
}

void keepAsmCopy(const CompiledKernel& record, const char* path)
{
  const char* keep = std::getenv("VORXNG_ASM_KEEP_DIR");
  if (!keep || !*keep || !record.source) return;
  const char* slash = std::strrchr(path, '/');
  char* target = joinPath(keep, slash ? slash + 1 : path);
  if (!target) return;
  FILE* f = std::fopen(target, "wb");
  if (f) {
    std::fwrite(record.source, 1, record.sourceLength, f);
    std::fclose(f);
  }
  memFree(target);
}

namespace {

#if defined(__aarch64__)
const char* const kJitInstaller = "install_jit_arm64";
#else
const char* const kJitInstaller = "install_jit_x64";
#endif

// The instruction cache over freshly written code (nothing to do on x86-64).
void flushInstructionCache(void* code, uint64_t length)
{
  char* p = static_cast<char*>(code);
  __builtin___clear_cache(p, p + length);
}

// Machine code of this host: copied into a private writable mapping (or a
// writable mapping that the processor filled), which is then made readable
// and executable; never writable and executable at once.
int installExecutable(CompiledKernel& r)
{
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  if (r.codeIsMapping) {
    if (mprotect(r.code, r.codeMappingLength, PROT_READ | PROT_EXEC) != 0) {
      std::fprintf(stderr, "vorxng::processor::%s: mprotect(R+X) in place failed\n", kJitInstaller);
      return 0;
    }
    flushInstructionCache(r.code, r.codeLength);
    r.entry = reinterpret_cast<KernelFn>(r.code);
    r.handle = r.code;
    r.mappingLength = r.codeMappingLength;
    r.code = nullptr;
    r.codeIsMapping = 0;
    r.codeMappingLength = 0;
    return 1;
  }
  size_t length = size_t((r.codeLength + uint64_t(page) - 1) / uint64_t(page) * uint64_t(page));
  void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    std::fprintf(stderr, "vorxng::processor::%s: mmap(%zu) failed\n", kJitInstaller, length);
    return 0;
  }
  std::memcpy(m, r.code, r.codeLength);
  if (mprotect(m, length, PROT_READ | PROT_EXEC) != 0) {
    std::fprintf(stderr, "vorxng::processor::%s: mprotect(R+X) failed\n", kJitInstaller);
    munmap(m, length);
    return 0;
  }
  flushInstructionCache(m, r.codeLength);
  r.entry = reinterpret_cast<KernelFn>(m);
  r.handle = m;
  r.mappingLength = length;
  return 1;
}

// Machine code of another processor family is refused (with a message when
// there is code); this host's runs where the processor has what it needs.
int installMachineCode(CompiledKernel& r)
{
  const bool hasCode = r.code && r.codeLength;
#if defined(__aarch64__)
  if (kindIn(kX64MachineCodeKinds, r.kind)) {
    if (hasCode)
      std::fputs("vorxng::processor::install: x86-64 JIT backend (BinX64F64 / BinX64ScalarF64) needs "
                 "an x86-64 host\n",
                 stderr);
    return 0;
  }
  return hasCode ? installExecutable(r) : 0;
#else
  if (kindIn(kArm64MachineCodeKinds, r.kind)) {
    if (hasCode)
      std::fputs("vorxng::processor::install: arm64 JIT backend (BinArm64F64) needs an arm64 "
                 "host\n",
                 stderr);
    return 0;
  }
  if (!hasCode) return 0;
  // The kernels are AVX2 and FMA code (the scalar kind included), or
  // AVX-512 code (kinds 19 and 25).
  if (!hostRunsX64Jit()) {
    std::fputs("vorxng::processor::install_jit_x64: this host does not run AVX2 and FMA code\n", stderr);
    return 0;
  }
  if ((r.kind == 19 || r.kind == 25) && !hostRunsAvx512Jit()) {
    std::fputs("vorxng::processor::install_jit_x64: this host does not run AVX-512 code\n", stderr);
    return 0;
  }
  return installExecutable(r);
#endif
}

// The loader's failure text says whether memory ran out: that failure
// also sets the thread's allocation-failure error, as a failed allocation
// of the compile would (the kernel is dropped either way, the segment stays
// on the interpreter). Besides the texts that say so, the loader's "cannot
// create shared object descriptor" means that it could not allocate the
// library's record. Other allocations of the loader end in texts that
// other refusals give too (a bare "cannot open shared object file"): those
// keep their notice alone. The loader allocates through the C library,
// which the armed test failure does not reach, so loading counts as one
// allocation point of its own and fails there as the loader fails without
// memory.
void* loadLibrary(const char* path, const char* who)
{
  const bool injected = memInjectedFailure();
  if (void* h = injected ? nullptr : dlopen(path, RTLD_NOW | RTLD_LOCAL)) return h;
  const char* noMemory = std::strerror(ENOMEM);
  const char* e = injected ? noMemory : dlerror();
  if (!e) e = "";
  std::fprintf(stderr, "vorxng::processor::%s: dlopen(%s) failed: %s\n", who, path, e);
  if (std::strstr(e, noMemory) || std::strstr(e, "out of memory") ||
      std::strstr(e, "cannot create shared object descriptor"))
    abortRecording();
  return nullptr;
}

// Source text: written into a fresh private directory, built there by the
// user's compiler command, loaded, and then every file and the directory are
// removed: the loaded library stays mapped without its file.
int installToolchain(CompiledKernel& r)
{
  char* dir = makePrivateDir();
  if (!dir) return 0;
  uint32_t id = nextTempId();
  char base[64];
  std::snprintf(base, sizeof base, "vorxng_proc_%u_%u%s", unsigned(getpid()), id,
                r.isCpp ? ".cpp" : ".c");
  char* src = joinPath(dir, base);
  std::snprintf(base, sizeof base, "vorxng_proc_%u_%u.so", unsigned(getpid()), id);
  char* lib = joinPath(dir, base);
  int ok = 0;
  if (!src || !lib) {
    // the allocation failure is reported; the kernel stays uncompiled
  } else if (!writeFileExclusive(src, r.source, r.sourceLength)) {
    std::fprintf(stderr, "vorxng::processor::install: write %s failed\n", src);
  } else {
    const char* var = r.isCpp ? "VORXNG_PROC_CXX" : "VORXNG_PROC_CC";
    const char* tmpl = std::getenv(var);
    if (!tmpl || !*tmpl)
      tmpl = r.isCpp ? "c++ -O2 -std=c++14 -shared -fPIC {FLAGS} -o {OUT} {IN} -lm"
                     : "cc -O2 -shared -fPIC {FLAGS} -o {OUT} {IN} -lm";
    char* cmd = expandToolchainTemplate(tmpl, src, lib, r.flags);
    int rc = cmd ? std::system(cmd) : -1;
    if (!cmd) {
      // the allocation failure is reported; the kernel stays uncompiled
    } else if (rc != 0) {
      std::fprintf(stderr, "vorxng::processor::install: toolchain failed (rc=%d)\n  cmd: %s\n",
                   rc, cmd);
    } else {
      void* h = loadLibrary(lib, "install");
      if (h) {
        void* sym = dlsym(h, r.name);
        if (!sym) {
          const char* e = dlerror();
          std::fprintf(stderr, "vorxng::processor::install: dlsym(%s) failed: %s\n", r.name,
                       e ? e : "");
          dlclose(h);
        } else {
          r.entry = reinterpret_cast<KernelFn>(sym);
          r.handle = h;
          ok = 1;
        }
      }
    }
    memFree(cmd);
  }
  // Nothing stays behind: a failed tool run may also have left a partial
  // library, and the loaded library no longer needs its file.
  if (src) unlink(src);
  if (lib) unlink(lib);
  freePath(src);
  freePath(lib);
  removeDir(dir);
  return ok;
}

}  // namespace

void refuseWithoutFlags(CompiledKernel& r)
{
  abortRecording();
  memFree(r.source);
  r.source = nullptr;
  r.sourceLength = 0;
}

int install(CompiledKernel& r)
{
  if (!r.name[0]) return 0;
  if (kindIn(kMachineCodeKinds, r.kind)) return installMachineCode(r);
  if (!r.source || !r.sourceLength) return 0;
  switch (r.kind) {
    case 3:
    case 5: return install_asm(r);
    case 4:
    case 6: return install_asm512(r);
    case 7:
    case 8: return install_asm_arm64(r);
    case 9:
      std::fputs("vorxng::processor::install: PtxF64 must be loaded via ptx::install() (returns "
                 "a CUDA handle, not a CPU fn ptr)\n",
                 stderr);
      return 0;
    default: return installToolchain(r);
  }
}

namespace {

extern "C" char** environ;

// Runs argv[0] from PATH with the arguments as they are (no shell between);
// the exit status, or -1 when it could not be started.
int runTool(const char* const* argv)
{
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tool's command line: the tool and its options as configured (split at
// spaces and tabs, never given to a shell), then the installer's arguments.
struct ToolCommand {
  static constexpr int kMaxWords = 32, kMaxConfigured = 24;
  char* words = nullptr;  // the configured text, split in place
  const char* argv[kMaxWords + 1] = {};
  int argc = 0;

  ToolCommand() = default;
  ToolCommand(const ToolCommand&) = delete;
  ToolCommand& operator=(const ToolCommand&) = delete;
  ~ToolCommand() { memFree(words); }

  void add(const char* w)
  {
    if (argc < kMaxWords) argv[argc++] = w;
  }
  // False when the text has no word or more than kMaxConfigured, or the
  // copy could not be made.
  bool split(const char* text)
  {
    words = copyText(text);
    if (!words) return false;
    for (char* p = words; *p;) {
      while (*p == ' ' || *p == '\t') *p++ = 0;
      if (!*p) break;
      if (argc == kMaxConfigured) return false;
      add(p);
      while (*p && *p != ' ' && *p != '\t') ++p;
    }
    return argc > 0;
  }
  // The line as a shell would take it, for messages; null after a failed
  // allocation.
  char* show() const
  {
    CommandBuffer b{static_cast<char*>(memAlloc(256)), 0, 256, false};
    if (!b.data) {
      abortRecording();
      return nullptr;
    }
    b.data[0] = 0;
    for (int i = 0; i < argc; ++i) {
      if (i) b.put(" ", 1);
      b.path(argv[i]);
    }
    if (b.failed) {
      memFree(b.data);
      return nullptr;
    }
    return b.data;
  }
};

void reportToolFailure(const char* who, const char* tool, int rc, const ToolCommand& c)
{
  char* line = c.show();
  std::fprintf(stderr, "vorxng::processor::%s: %s failed (rc=%d)\n  cmd: %s\n", who, tool, rc,
               line ? line : c.argv[0]);
  memFree(line);
}

// Assembly text: written into a fresh private directory (and copied into
// VORXNG_ASM_KEEP_DIR), assembled ("<as> -o OBJ SRC"), linked ("<ld>
// -shared -o LIB OBJ" and the tail words), loaded; then every file and the
// directory are removed: the loaded library stays mapped without its file.
int installAssembly(CompiledKernel& r, const char* who, ToolCommand& as, ToolCommand& ld,
                    const char* const* ldTail)
{
  char* dir = makePrivateDir();
  if (!dir) return 0;
  uint32_t id = nextTempId();
  char base[64];
  char* paths[3];
  const char* const ext[3] = {".s", ".o", ".so"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(base, sizeof base, "vorxng_proc_%u_%u%s", unsigned(getpid()), id, ext[i]);
    paths[i] = joinPath(dir, base);
  }
  int ok = 0;
  if (!paths[0] || !paths[1] || !paths[2]) {
    // the allocation failure is reported; the kernel stays uncompiled
  } else if (!writeFileExclusive(paths[0], r.source, r.sourceLength)) {
    std::fprintf(stderr, "vorxng::processor::%s: write %s failed\n", who, paths[0]);
  } else {
    keepAsmCopy(r, paths[0]);
    as.add("-o");
    as.add(paths[1]);
    as.add(paths[0]);
    ld.add("-shared");
    ld.add("-o");
    ld.add(paths[2]);
    ld.add(paths[1]);
    for (; *ldTail; ++ldTail) ld.add(*ldTail);
    int rc = runTool(as.argv);
    if (rc != 0) {
      reportToolFailure(who, "as", rc, as);
    } else if ((rc = runTool(ld.argv)) != 0) {
      reportToolFailure(who, "ld", rc, ld);
    } else if (void* h = loadLibrary(paths[2], who)) {
      if (void* sym = dlsym(h, r.name)) {
        r.entry = reinterpret_cast<KernelFn>(sym);
        r.handle = h;
        ok = 1;
      } else {
        const char* e = dlerror();
        std::fprintf(stderr, "vorxng::processor::%s: dlsym(%s) failed: %s\n", who, r.name, e ? e : "");
        dlclose(h);
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (paths[i]) unlink(paths[i]);
    freePath(paths[i]);
  }
  removeDir(dir);
  return ok;
}

// The x86-64 assembler and linker of the host.
int installX86Assembly(CompiledKernel& r, const char* who)
{
  ToolCommand as, ld;
  const char* const tail[] = {nullptr};
  return as.split("as --64") && ld.split("ld") ? installAssembly(r, who, as, ld, tail) : 0;
}

}  // namespace

int install_asm(CompiledKernel& r) { return installX86Assembly(r, "install_asm"); }
int install_asm512(CompiledKernel& r) { return installX86Assembly(r, "install_asm512"); }

#if defined(__aarch64__)
// arm64 text: assembled with VORXNG_ARM64_AS (default "as") and linked with
// VORXNG_ARM64_LD (default "gcc") against the runtime library named by
// VORXNG_ARM64_RUNTIME_PATH, found again at load time through the run path
// of its directory.
int install_asm_arm64(CompiledKernel& r)
{
  const char* who = "install_asm_arm64";
  const char* runtime = std::getenv("VORXNG_ARM64_RUNTIME_PATH");
  if (!runtime || !*runtime) {
    std::fputs("vorxng::processor::install: VORXNG_ARM64_RUNTIME_PATH not set. The AsmArm64 text "
               "backend links each kernel against a runtime library that is not part of the SDK; "
               "set the variable to that library's path, or use the arm64 JIT backend "
               "(BinArm64F64), which needs no runtime.\n",
               stderr);
    return 0;
  }
  const char* asText = std::getenv("VORXNG_ARM64_AS");
  const char* ldText = std::getenv("VORXNG_ARM64_LD");
  ToolCommand as, ld;
  if (!as.split(asText && *asText ? asText : "as") || !ld.split(ldText && *ldText ? ldText : "gcc")) {
    std::fprintf(stderr, "vorxng::processor::%s: VORXNG_ARM64_AS or VORXNG_ARM64_LD is not a command of "
                 "1 to %d words\n", who, ToolCommand::kMaxConfigured);
    return 0;
  }
  // The run-path directory; a comma would split a -Wl option, so such a
  // directory goes to the linker through -Xlinker.
  const char* slash = std::strrchr(runtime, '/');
  char* runDir = slash ? static_cast<char*>(memAlloc(size_t(slash - runtime) + 1)) : copyText(".");
  if (!runDir) {
    if (slash) abortRecording();
    return 0;
  }
  if (slash) {
    std::memcpy(runDir, runtime, size_t(slash - runtime));
    runDir[slash - runtime] = 0;
  }
  char* rpath = nullptr;
  int ok = 0;
  if (!std::strchr(runDir, ',')) {
    static const char kOption[] = "-Wl,-rpath,";
    rpath = static_cast<char*>(memAlloc(sizeof kOption + std::strlen(runDir)));
    if (!rpath) {
      abortRecording();
    } else {
      std::snprintf(rpath, sizeof kOption + std::strlen(runDir), "%s%s", kOption, runDir);
      const char* const tail[] = {runtime, rpath, nullptr};
      ok = installAssembly(r, who, as, ld, tail);
    }
  } else {
    const char* const tail[] = {runtime, "-Xlinker", "-rpath", "-Xlinker", runDir, nullptr};
    ok = installAssembly(r, who, as, ld, tail);
  }
  memFree(rpath);
  memFree(runDir);
  return ok;
}
#else
// arm64 text cannot be assembled or run on this host.
int install_asm_arm64(CompiledKernel&) { return 0; }
#endif

}  // namespace processor
}  // namespace vorxNG
