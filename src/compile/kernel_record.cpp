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

// Machine code of this host (x86-64): copied into a private writable
// mapping, which is then made executable; never writable and executable at
// once.
int installMachineCode(CompiledKernel& r)
{
  if (!r.code || !r.codeLength) return 0;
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
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  if (r.codeIsMapping) {
    if (mprotect(r.code, r.codeMappingLength, PROT_READ | PROT_EXEC) != 0) {
      std::fputs("vorxng::processor::install_jit_x64: mprotect(R+X) in place failed\n", stderr);
      return 0;
    }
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
    std::fprintf(stderr, "vorxng::processor::install_jit_x64: mmap(%zu) failed\n", length);
    return 0;
  }
  std::memcpy(m, r.code, r.codeLength);
  if (mprotect(m, length, PROT_READ | PROT_EXEC) != 0) {
    std::fputs("vorxng::processor::install_jit_x64: mprotect(R+X) failed\n", stderr);
    munmap(m, length);
    return 0;
  }
  r.entry = reinterpret_cast<KernelFn>(m);
  r.handle = m;
  r.mappingLength = length;
  return 1;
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
      void* h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* e = dlerror();
        std::fprintf(stderr, "vorxng::processor::install: dlopen(%s) failed: %s\n", lib,
                     e ? e : "");
      } else {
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
  if (kindIn(kArm64MachineCodeKinds, r.kind)) {
    if (r.code && r.codeLength)
      std::fputs("vorxng::processor::install: arm64 JIT backend (BinArm64F64) needs an arm64 "
                 "host\n",
                 stderr);
    return 0;
  }
  if (kindIn(kX64MachineCodeKinds, r.kind)) return installMachineCode(r);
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

// Assembly text: written into a fresh private directory, assembled with
// "as --64", linked with "ld -shared", loaded; then every file and the
// directory are removed.
int installAssembly(CompiledKernel& r, const char* who)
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
  if (!writeFileExclusive(paths[0], r.source, r.sourceLength)) {
    std::fprintf(stderr, "vorxng::processor::%s: write %s failed\n", who, paths[0]);
  } else {
    const char* as[] = {"as", "--64", "-o", paths[1], paths[0], nullptr};
    const char* ld[] = {"ld", "-shared", "-o", paths[2], paths[1], nullptr};
    int rc = runTool(as);
    if (rc != 0) {
      std::fprintf(stderr, "vorxng::processor::%s: as failed (rc=%d)\n  cmd: as --64 -o '%s' '%s'\n", who, rc,
                   paths[1], paths[0]);
    } else if ((rc = runTool(ld)) != 0) {
      std::fprintf(stderr, "vorxng::processor::%s: ld failed (rc=%d)\n  cmd: ld -shared -o '%s' '%s'\n", who,
                   rc, paths[2], paths[1]);
    } else {
      void* h = dlopen(paths[2], RTLD_NOW | RTLD_LOCAL);
      void* sym = h ? dlsym(h, r.name) : nullptr;
      if (!sym) {
        const char* e = dlerror();
        std::fprintf(stderr, "vorxng::processor::%s: %s\n", who, e ? e : "symbol not found");
        if (h) dlclose(h);
      } else {
        r.entry = reinterpret_cast<KernelFn>(sym);
        r.handle = h;
        ok = 1;
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    unlink(paths[i]);
    freePath(paths[i]);
  }
  removeDir(dir);
  return ok;
}

}  // namespace

int install_asm(CompiledKernel& r) { return installAssembly(r, "install_asm"); }
int install_asm512(CompiledKernel& r) { return installAssembly(r, "install_asm512"); }
// arm64 text cannot be assembled or run on this host.
int install_asm_arm64(CompiledKernel&) { return 0; }

}  // namespace processor
}  // namespace vorxNG
