/* The arm64 side of the emulated kernel tests: a static program, run under
 * qemu, that maps the kernels of an input file read+execute (written first
 * through a separate writable mapping state, never both at once), runs them
 * in order on the value and adjoint tables of the file, with every register a
 * kernel may use scrambled before each, and writes the tables back.
 *
 *   arm64_runner IN OUT
 *
 * IN: "VXA64RUN", kernel count, then per kernel its byte length and code
 * (padded to 8 bytes), then 32 tables (v banks 0-15, d banks 0-15), each its
 * byte length and bytes (padded to 8). OUT: the 32 tables in the same form.
 * All counts are little-endian 64-bit words. Exit status 0 on success. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

typedef void (*Kernel)(void* const* v, void* const* d);

static uint64_t word(FILE* f)
{
  uint64_t w = 0;
  if (fread(&w, 8, 1, f) != 1) {
    fprintf(stderr, "arm64_runner: truncated input\n");
    exit(2);
  }
  return w;
}

static void* block(FILE* f, uint64_t n)
{
  uint64_t padded = (n + 7) & ~(uint64_t)7;
  if (n > ((uint64_t)1 << 32)) {
    fprintf(stderr, "arm64_runner: block too long\n");
    exit(2);
  }
  unsigned char* p = calloc(padded ? padded : 8, 1);
  if (!p || (padded && fread(p, 1, padded, f) != padded)) {
    fprintf(stderr, "arm64_runner: truncated input\n");
    exit(2);
  }
  return p;
}

/* One kernel call with every vector register and the general temporaries
 * holding garbage before it, so that a kernel (or a chunk) that relies on
 * registers a previous one left fails; afterwards the low halves of v8-v15
 * (callee-saved) must hold what they held. Returns 0 when they do. */
static uint64_t callScrambled(Kernel k, void* const* v, void* const* d)
{
  uint64_t changed;
  register uint64_t fn __asm__("x19") = (uint64_t)k;
  register uint64_t vt __asm__("x20") = (uint64_t)v;
  register uint64_t dt __asm__("x21") = (uint64_t)d;
  __asm__ volatile(
      "mov x2, #0x7ff4\n"
      "dup v0.8h, w2\n"
      "mov v1.16b, v0.16b\n mov v2.16b, v0.16b\n mov v3.16b, v0.16b\n"
      "mov v4.16b, v0.16b\n mov v5.16b, v0.16b\n mov v6.16b, v0.16b\n mov v7.16b, v0.16b\n"
      "mov v8.16b, v0.16b\n mov v9.16b, v0.16b\n mov v10.16b, v0.16b\n mov v11.16b, v0.16b\n"
      "mov v12.16b, v0.16b\n mov v13.16b, v0.16b\n mov v14.16b, v0.16b\n mov v15.16b, v0.16b\n"
      "mov v16.16b, v0.16b\n mov v17.16b, v0.16b\n mov v18.16b, v0.16b\n mov v19.16b, v0.16b\n"
      "mov v20.16b, v0.16b\n mov v21.16b, v0.16b\n mov v22.16b, v0.16b\n mov v23.16b, v0.16b\n"
      "mov v24.16b, v0.16b\n mov v25.16b, v0.16b\n mov v26.16b, v0.16b\n mov v27.16b, v0.16b\n"
      "mov v28.16b, v0.16b\n mov v29.16b, v0.16b\n mov v30.16b, v0.16b\n mov v31.16b, v0.16b\n"
      "mov x3, x2\n mov x4, x2\n mov x5, x2\n mov x6, x2\n mov x7, x2\n mov x8, x2\n"
      "mov x9, x2\n mov x10, x2\n mov x11, x2\n mov x12, x2\n mov x13, x2\n mov x14, x2\n"
      "mov x15, x2\n mov x16, x2\n mov x17, x2\n"
      "mov x0, x20\n mov x1, x21\n blr x19\n"
      "fmov x0, d8\n fmov x1, d9\n fmov x2, d10\n fmov x3, d11\n"
      "fmov x4, d12\n fmov x5, d13\n fmov x6, d14\n fmov x7, d15\n"
      "orr x8, x0, x1\n orr x9, x2, x3\n orr x10, x4, x5\n orr x11, x6, x7\n"
      "and x0, x0, x1\n and x2, x2, x3\n and x4, x4, x5\n and x6, x6, x7\n"
      "and x0, x0, x2\n and x4, x4, x6\n and x0, x0, x4\n"
      "orr x8, x8, x9\n orr x10, x10, x11\n orr x8, x8, x10\n"
      "eor x8, x8, x0\n"                    /* all eight equal: and == or */
      "mov x1, #0x7ff4\n movk x1, #0x7ff4, lsl #16\n movk x1, #0x7ff4, lsl #32\n movk x1, #0x7ff4, lsl #48\n"
      "eor x0, x0, x1\n orr %0, x0, x8\n"
      : "=r"(changed)
      : "r"(fn), "r"(vt), "r"(dt)
      : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15",
        "x16", "x17", "x30", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12",
        "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
        "v27", "v28", "v29", "v30", "v31", "cc", "memory");
  return changed;
}

int main(int argc, char** argv)
{
  if (argc != 3) {
    fprintf(stderr, "usage: arm64_runner IN OUT\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    perror("arm64_runner: input");
    return 2;
  }
  char magic[8];
  if (fread(magic, 1, 8, in) != 8 || memcmp(magic, "VXA64RUN", 8) != 0) {
    fprintf(stderr, "arm64_runner: not a runner input\n");
    return 2;
  }
  uint64_t count = word(in);
  if (count > 100000) return 2;
  Kernel* kernels = calloc(count ? count : 1, sizeof(Kernel));
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t n = word(in);
    void* code = block(in, n);
    size_t len = (size_t)((n + 4095) & ~(uint64_t)4095);
    if (!len) len = 4096;
    void* m = mmap(NULL, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return 3;
    memcpy(m, code, n);
    free(code);
    if (mprotect(m, len, PROT_READ | PROT_EXEC) != 0) return 3;
    __builtin___clear_cache((char*)m, (char*)m + len);
    kernels[k] = (Kernel)m;
  }
  void* tables[32];
  uint64_t sizes[32];
  for (int b = 0; b < 32; ++b) {
    sizes[b] = word(in);
    tables[b] = block(in, sizes[b]);
    if (!sizes[b]) {
      free(tables[b]);
      tables[b] = NULL;
    }
  }
  fclose(in);
  for (uint64_t k = 0; k < count; ++k) {
    if (callScrambled(kernels[k], tables, tables + 16) != 0) {
      fprintf(stderr, "arm64_runner: kernel %llu changed the callee-saved d8-d15\n", (unsigned long long)k);
      return 4;
    }
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror("arm64_runner: output");
    return 2;
  }
  static const unsigned char zeros[8];
  for (int b = 0; b < 32; ++b) {
    uint64_t padded = (sizes[b] + 7) & ~(uint64_t)7;
    fwrite(&sizes[b], 8, 1, out);
    if (sizes[b]) fwrite(tables[b], 1, sizes[b], out);
    fwrite(zeros, 1, padded - sizes[b], out);
  }
  return fclose(out) == 0 ? 0 : 2;
}
