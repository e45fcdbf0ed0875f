/* The arm64 side of the emulated kernel tests: a static program, run under
 * qemu, that maps the kernels of an input file read+execute (written first
 * through a separate writable mapping state, never both at once), runs them
 * in order on the value and adjoint tables of the file and writes the tables
 * back.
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
  for (uint64_t k = 0; k < count; ++k) kernels[k](tables, tables + 16);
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
